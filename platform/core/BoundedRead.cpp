#include "platform/core/BoundedRead.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QByteArray readAtMost(QIODevice& device, qint64 maxBytes) {
    QByteArray bytes;
    if (maxBytes <= 0 || !device.isReadable()) return bytes;
    constexpr qint64 kPiece = 64 * 1024;
    // Room for what the file says it holds and one byte more, which is where a read ends.
    const qint64 left = device.isSequential() ? 0 : device.size() - device.pos();
    if (left > 0) bytes.reserve(qsizetype(std::min(left, maxBytes - 1) + 1));
    while (bytes.size() < maxBytes) {
        const qint64 room = bytes.capacity() - bytes.size();
        const qint64 want = std::min(maxBytes - bytes.size(), room > 0 ? room : kPiece);
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(want));
        const qint64 got = device.read(bytes.data() + at, want);
        bytes.resize(at + qsizetype(std::max<qint64>(0, got)));
        if (got <= 0) break;
    }
    return bytes;
}

bool openRegularFile(QFile& file, const QString& path, QString* why) {
    auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("it is not a regular file"));
    }
    // The descriptor stays non-blocking: a file on disk ignores the flag, but some of the
    // system's files are regular files whose reads wait for an event (/proc/kmsg waits for the
    // next kernel message), and a read of one would hold its thread for good.
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

}  // namespace platform
