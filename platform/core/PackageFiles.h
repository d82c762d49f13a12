#pragma once
// Files inside a package that comes from outside: a folder that a document is made of, such as
// a Scrivener project, a TextBundle, an RTFD document or a Duver project. Such a package may
// hold symbolic links; one is followed only when where it leads stays inside the package, so a
// package never makes the application read a file outside itself. Where a path leads is read
// from the descriptor it opened as (what the kernel says that descriptor is), not from the
// path, so a link swapped in between a check and the read is caught by the read itself.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// Whether the path, its links resolved, names a file or folder inside the package (or the
// package itself). A path that leads outside is logged once here, naming the entry; a path
// that does not exist is not inside.
bool staysInsidePackage(const QString& path, const QString& packageRoot);

// Opens the file for reading (close-on-exec, non-blocking, never as a controlling terminal)
// when the opened file lies inside the package; -1 otherwise (a path that leads outside is
// logged as above). The caller closes the descriptor.
int openInsidePackage(const QString& path, const QString& packageRoot);

// The bytes of a regular file inside the package, read from the descriptor that was checked;
// nullopt when it leads outside, is no regular file, cannot be read or holds more than
// `maxBytes`.
std::optional<QByteArray> readFileInsidePackage(const QString& path, const QString& packageRoot,
                                                qint64 maxBytes);

}  // namespace platform
