#pragma once
// File names as the system holds them: bytes. A name whose bytes are not UTF-8 cannot be kept in
// a QString (each stray byte becomes U+FFFD), and the name it turns into may be another file's.
#include <QByteArray>
#include <QString>

namespace platform {

// Why the name cannot be opened as given, naming it (whole characters as they are, each stray
// byte as \xNN); empty when its bytes are UTF-8.
QString unkeptNameReason(const QByteArray& rawName);
// For a path whose last name holds U+FFFD: the reason above when its folder holds a name that
// is not UTF-8 and reads as that name (the file the user picked from a list of names made
// text); empty otherwise. Writing or opening the path would reach another file.
QString lossyPathReason(const QString& path);

}  // namespace platform
