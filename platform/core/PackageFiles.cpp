/*
 * Keeps reads inside a package by asking the kernel where an opened descriptor really is. Each
 * public function opens first and judges afterwards: descriptorInside compares the real path of
 * the descriptor with that of the package root, both taken from /proc/self/fd.
 * readFileInsidePackage builds on openInsidePackage and goes on using the same descriptor, so what
 * was checked is what is read.
 */
#include "platform/core/PackageFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Log.h"

namespace platform {

namespace {

// Where an open descriptor's file is, as the kernel knows it.
QString pathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating zero; the spare byte leaves room for it after a full PATH_MAX
    // bytes.
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(link, target, PATH_MAX);
    if (n <= 0) return QString();
    target[n] = '\0';
    return QFile::decodeName(target);
}

// The root needs the same lookup, since a root reached through a link would not match the resolved
// paths of its entries.
QString realRoot(const QString& packageRoot) {
    const int fd = ::open(QFile::encodeName(packageRoot).constData(), O_PATH | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return QString();
    const QString real = pathOfDescriptor(fd);
    ::close(fd);
    return real;
}

// Whether the descriptor's file is the package or lies in it; logs an entry that leads out.
bool descriptorInside(int fd, const QString& path, const QString& packageRoot) {
    const QString root = realRoot(packageRoot);
    const QString real = pathOfDescriptor(fd);
    // The slash keeps a sibling out: with root /a/pkg, /a/pkg2/x does not start with /a/pkg/.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!root.isEmpty() && !real.isEmpty() && (real == root || real.startsWith(prefix))) return true;
    DDLogWarn(QStringLiteral("Skipped %1: it leads outside its package %2").arg(path, packageRoot));
    return false;
}

}  // namespace

bool staysInsidePackage(const QString& path, const QString& packageRoot) {
    if (path.isEmpty() || packageRoot.isEmpty()) return false;
    // O_PATH only locates the file, so no read permission is needed and a FIFO does not block.
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    const bool inside = descriptorInside(fd, path, packageRoot);
    ::close(fd);
    return inside;
}

int openInsidePackage(const QString& path, const QString& packageRoot) {
    if (path.isEmpty() || packageRoot.isEmpty()) return -1;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (!descriptorInside(fd, path, packageRoot)) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EACCES;
        return -1;
    }
    return fd;
}

std::optional<QByteArray> readFileInsidePackage(const QString& path, const QString& packageRoot,
                                                qint64 maxBytes) {
    const int fd = openInsidePackage(path, packageRoot);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || qint64(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The size is tested again while reading, as the file may have grown since fstat.
        if (n < 0 || bytes.size() + n > maxBytes) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, qsizetype(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace platform
