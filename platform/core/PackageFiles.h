#pragma once
// Files inside a package that comes from outside: a folder that a document is made of, such as
// a Scrivener project, a TextBundle, an RTFD document or a Duver project. Such a package may
// hold symbolic links; one is followed only when where it leads stays inside the package, so a
// package never makes the application read a file outside itself.
#include <QString>

namespace platform {

// Whether the path, its links resolved, names a file or folder inside the package (or the
// package itself). A path that leads outside is logged once here, naming the entry; a path
// that does not exist is not inside.
bool staysInsidePackage(const QString& path, const QString& packageRoot);

}  // namespace platform
