/*
 * Saves bytes so that a failure is noticed and reported, either by replacing a file through a
 * temporary one or by creating a new file directly. writeFileAtomically writes through SaveFile,
 * whose commit lets the rename happen only after the flush and fsync succeed, and
 * writeFileAtomicallyError wraps it for callers that want a VTError. writeNewFile uses system
 * calls instead and removes its own file when a step fails.
 */
#include "platform/core/SaveFile.h"

#include <QDateTime>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstring>
#include <unistd.h>

namespace platform {

// QSaveFile::commit() is not virtual, so these checks run only when the call is made on a
// SaveFile, not through a QSaveFile pointer or reference.
bool SaveFile::commit() {
    if (!isOpen()) return QSaveFile::commit();
    QString why;
    // The order matters: flush() hands Qt's buffer to the system, and only then can fsync push
    // those bytes to the disk. EINVAL is let through because it means the file does not support
    // syncing.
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
    // Set last, because cancelWriting() puts its own message in place of the real reason.
    setErrorString(why);
    return false;
}

bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* why) {
    SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (why) *why = file.errorString();
        return false;
    }
    // A write cut short (a full disk) reports no error of its own: the next write of the rest
    // fails with the reason, which the message then gives.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += n;
    }
    if (written < bytes.size()) {
        // When writing stopped with no recorded error, a full disk is given as the reason.
        const QString reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                                   : QString::fromLocal8Bit(std::strerror(ENOSPC));
        file.cancelWriting();
        if (why) *why = reason;
        return false;
    }
    if (!file.commit()) {
        if (why) *why = file.errorString();
        return false;
    }
    return true;
}

// Only chooses a name; the damaged file itself is not moved here. If the stamped name is taken,
// "-2" is tried next, then "-3".
QString damagedAsidePath(const QString& path) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    return aside;
}

bool writeNewFile(const QString& path, QByteArrayView bytes, int mode, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail if anything has this name, even a dangling link. Returning at
    // once on failure leaves that other file alone.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        if (why) *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const char* at = bytes.data();
    qsizetype left = bytes.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t wrote = ::write(fd, at, size_t(left));
        if (wrote < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        // Without this, a write that takes nothing would repeat forever.
        if (wrote == 0) {
            failure = ENOSPC;
            break;
        }
        at += wrote;
        left -= wrote;
    }
    // The mode as asked, whatever the process's umask.
    if (!failure && ::fchmod(fd, mode_t(mode)) != 0) failure = errno;
    // Each step runs only while failure is 0, so the first error is the one reported.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    // Closing happens even after a failure so the descriptor is not leaked.
    if (::close(fd) != 0 && !failure && errno != EINTR) failure = errno;
    if (failure) {
        ::unlink(name.constData());
        if (why) *why = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    return true;
}

VTError writeFileAtomicallyError(const QString& path, QByteArrayView bytes) {
    QString why;
    if (writeFileAtomically(path, bytes, &why)) return VTError();
    return VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                   QStringLiteral("The file \"%1\" couldn't be saved: %2")
                       .arg(QFileInfo(path).fileName(), why));
}

}  // namespace platform
