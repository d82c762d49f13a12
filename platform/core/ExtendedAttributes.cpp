/*
 * Reads, writes, removes and lists a file's extended attributes through the Linux xattr calls,
 * adding the "user." prefix on the way in and stripping it on the way out.
 */
#include "platform/core/ExtendedAttributes.h"

#include <QFile>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/core/Log.h"

namespace platform::xattr {
namespace {

QByteArray fullName(const QString& name) {
    return "user." + name.toUtf8();
}

}  // namespace

// Asks for the size first, then reads into a buffer of that size. After four reads that all found
// the value grown it gives up and returns nothing.
std::optional<QByteArray> get(const QString& path, const QString& name) {
    const QByteArray p = QFile::encodeName(path), n = fullName(name);
    // The value can change between the size query and the read; retry a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = ::getxattr(p.constData(), n.constData(), nullptr, 0);
        if (size < 0) return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        ssize_t got = ::getxattr(p.constData(), n.constData(), value.data(), size_t(size));
        if (got >= 0) {
            // The value may have shrunk since the size query, so the unused tail is cut off.
            value.truncate(qsizetype(got));
            return value;
        }
        // ERANGE means the value has outgrown the buffer, and only that is worth another round.
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}

bool set(const QString& path, const QString& name, const QByteArray& value) {
    if (::setxattr(QFile::encodeName(path).constData(), fullName(name).constData(),
                   value.constData(), size_t(value.size()), 0) == 0)
        return true;
    DDLogWarn(QStringLiteral("Could not set attribute %1 on %2: %3")
                  .arg(name, path, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

bool remove(const QString& path, const QString& name) {
    return ::removexattr(QFile::encodeName(path).constData(), fullName(name).constData()) == 0;
}

// An error and a file without attributes both give an empty list.
QStringList list(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    ssize_t size = ::listxattr(p.constData(), nullptr, 0);
    if (size <= 0) return {};
    QByteArray buf(qsizetype(size), Qt::Uninitialized);
    size = ::listxattr(p.constData(), buf.data(), size_t(size));
    if (size <= 0) return {};
    QStringList names;
    // The kernel ends each name with a NUL, so "user.a\0user.b\0" splits into "user.a", "user.b"
    // and an empty piece, which the prefix test drops.
    for (const QByteArray& entry : buf.left(qsizetype(size)).split('\0'))
        if (entry.startsWith("user.")) names << QString::fromUtf8(entry.mid(5));
    return names;
}

}  // namespace platform::xattr
