#include "platform/core/SaveFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

bool SaveFile::commit() {
    if (!isOpen()) return QSaveFile::commit();
    QString why;
    if (error() != QFileDevice::NoError) {
        why = errorString();
    } else if (!flush()) {
        why = errorString();
    } else if (handle() >= 0 && ::fsync(handle()) != 0 && errno != EINVAL) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (why.isEmpty()) return QSaveFile::commit();
    cancelWriting();
    QSaveFile::commit();  // removes the temporary file; the original stays
    setErrorString(why);
    return false;
}

bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* why) {
    SaveFile file(path);
    // A short write records its error, which commit() sees.
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    file.write(bytes.data(), bytes.size()) == bytes.size() && file.commit();
    if (!ok && why) *why = file.errorString();
    return ok;
}

VTError writeFileAtomicallyError(const QString& path, QByteArrayView bytes) {
    QString why;
    if (writeFileAtomically(path, bytes, &why)) return VTError();
    return VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                   QStringLiteral("The file \"%1\" couldn't be saved: %2")
                       .arg(QFileInfo(path).fileName(), why));
}

}  // namespace platform
