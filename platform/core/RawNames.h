#pragma once
// File names as the system holds them: bytes. A name whose bytes are not UTF-8 cannot be kept in
// a QString (each stray byte becomes U+FFFD), and the name it turns into may be another file's.
#include <QByteArray>
#include <QString>

namespace platform {

// Why the name cannot be opened as given, naming it (whole characters as they are, each stray
// byte as \xNN); empty when its bytes are UTF-8.
QString unkeptNameReason(const QByteArray& rawName);

}  // namespace platform
