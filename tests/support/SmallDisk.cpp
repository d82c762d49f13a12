/*
 * Gives the program a mount namespace of its own during static initialisation, then mounts a
 * size-limited tmpfs in it for each SmallDisk. A failed namespace step is kept as text, and the
 * constructor reports it instead of mounting. The other methods work on the mounted folder, and
 * the destructor detaches it.
 */
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {
namespace {

// Before main, while the program has one thread: threads made later inherit the namespace,
// which unshare() from a multithreaded program would give the calling thread alone.
QString g_namespaceFailure = [] {
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS): %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    // A new namespace still shares mount events with its parent where / is a shared mount; without
    // this step the tmpfs could show up outside the program.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("making / private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}();

}  // namespace

SmallDisk::SmallDisk(const QString& folder, qint64 bytes) : m_folder(folder) {
    if (!g_namespaceFailure.isEmpty()) {
        m_failure = g_namespaceFailure;
        return;
    }
    QDir().mkpath(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_failure = QStringLiteral("mounting a tmpfs on %1: %2")
                        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk() {
    // A lazy detach works even while a file on the disk is still open, where a plain unmount would
    // fail as busy.
    if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const {
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &st) != 0) return -1;
    // Counts the blocks open to unprivileged users, in units of the fragment size; a failed query
    // gives -1.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// A remount replaces the flags, so nosuid and nodev are given again to keep them.
bool SmallDisk::makeReadOnly() {
    return m_mounted && ::mount(nullptr, QFile::encodeName(m_folder).constData(), nullptr,
                                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

bool SmallDisk::fill(qint64 leaveFree) {
    if (!m_mounted) return false;
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/.filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    const QByteArray block(4096, 'x');
    // Free space is measured again on each pass, since it falls by whole blocks and a write may be
    // short. With 5000 bytes free and 1000 to leave, the next write is 4000 bytes, not 4096.
    while (freeBytes() > leaveFree) {
        const qint64 want = qMin<qint64>(block.size(), freeBytes() - leaveFree);
        if (::write(fd, block.constData(), size_t(want)) <= 0) break;
    }
    ::close(fd);
    return freeBytes() <= leaveFree;
}

}  // namespace testsupport
