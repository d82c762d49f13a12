#include "app/document/FileContentsHash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"

namespace {

constexpr qint64 kWindow = 65536;
// No text larger than this is read to be shown, so a larger file needs no hash of every byte
// and gets the sampled one below (its size, first and last 64 KB); a sparse 3 GB file would
// otherwise be read whole at each look.
constexpr qint64 kWholeHashLimit = qint64(256) * 1024 * 1024;

// Opens a regular file for reading without blocking on FIFOs or devices.
int openRegularFile(const QString& path, struct stat* st) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

qint64 preadFully(int fd, char* buf, qint64 want, qint64 offset) {
    qint64 got = 0;
    while (got < want) {
        const ssize_t n = ::pread(fd, buf + got, size_t(want - got), off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += n;
    }
    return got;
}

// Incremental UTF-8 check: rejects stray continuation bytes, overlong forms, surrogates and
// code points above U+10FFFF, and a sequence cut off at the end.
class Utf8Validator {
  public:
    bool feed(const unsigned char* p, qsizetype n) {
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char b = p[i];
            if (m_need == 0) {
                if (b < 0x80) {
                    // Runs of ASCII, most of a Markdown file, eight bytes at a time.
                    while (i + 9 <= n) {
                        quint64 w;
                        std::memcpy(&w, p + i + 1, 8);
                        if (w & 0x8080808080808080ULL) break;
                        i += 8;
                    }
                    continue;
                }
                if (b >= 0xC2 && b <= 0xDF) {
                    m_need = 1, m_lo = 0x80, m_hi = 0xBF;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    m_need = 2;
                    m_lo = b == 0xE0 ? 0xA0 : 0x80;
                    m_hi = b == 0xED ? 0x9F : 0xBF;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    m_need = 3;
                    m_lo = b == 0xF0 ? 0x90 : 0x80;
                    m_hi = b == 0xF4 ? 0x8F : 0xBF;
                } else {
                    return false;
                }
                continue;
            }
            if (b < m_lo || b > m_hi) return false;
            m_lo = 0x80, m_hi = 0xBF;
            --m_need;
        }
        return true;
    }
    bool complete() const { return m_need == 0; }

  private:
    int m_need = 0;
    unsigned char m_lo = 0x80, m_hi = 0xBF;
};

// A multiply-xor hash over the whole file, eight bytes at a time (a byte at a time costs
// milliseconds on a long file at every save), while checking that it is valid UTF-8. Each step
// is one-to-one in the hash so far, so files of one length that differ in one word never
// collide. Nothing when it is not UTF-8 or cannot be read to its end.
std::optional<quint64> utf8TextHash(const QString& path) {
    struct stat st {};
    const int fd = openRegularFile(path, &st);
    if (fd < 0) return std::nullopt;
    // What the file held at the open: one still being written (or written without end) is
    // not followed past it; its next change is looked at again.
    const qint64 size = qint64(st.st_size);
    if (size > kWholeHashLimit) {
        ::close(fd);
        return std::nullopt;
    }
    Utf8Validator validator;
    quint64 h = 14695981039346656037ULL;
    qint64 total = 0;
    QByteArray buf(qsizetype(kWindow), Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        // Each window is filled whole, so the words fall at the same places however the
        // system splits the reads.
        const ssize_t window = ssize_t(std::min<qint64>(kWindow, size - total));
        ssize_t n = 0;
        while (n < window) {
            const ssize_t got = ::read(fd, buf.data() + n, size_t(window - n));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) ok = false;
            if (got <= 0) break;
            n += got;
        }
        if (!ok || n == 0) break;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buf.constData());
        if (!validator.feed(bytes, n)) {
            ok = false;
            break;
        }
        // The window is a multiple of eight bytes: only a file's last window ends in a part word.
        ssize_t i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, bytes + i, 8);
            h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
            h ^= h >> 29;
        }
        for (; i < n; ++i) h = (h ^ quint64(bytes[i])) * 1099511628211ULL;
        total += n;
    }
    ::close(fd);
    if (!ok || !validator.complete()) return std::nullopt;
    if (total == 0) return 0;  // the empty text has no hash
    h = (h ^ quint64(total)) * 0x9E3779B97F4A7C15ULL;
    return h == 0 ? 1 : h;
}

}  // namespace

quint64 VTFileContentsHash(const QString& path) {
    struct stat st {};
    const int fd = openRegularFile(path, &st);
    if (fd < 0) return 0;
    const qint64 size = qint64(st.st_size);
    if (size <= 0) {
        ::close(fd);
        return 0;
    }
    quint64 h = quint64(size);
    QByteArray buf(qsizetype(kWindow), Qt::Uninitialized);
    auto mix = [&](qint64 offset) {
        const qint64 got = preadFully(fd, buf.data(), qMin(size, kWindow), offset);
        for (qint64 i = 0; i < got; ++i) h = (h * 33) ^ quint64(static_cast<unsigned char>(buf[i]));
    };
    mix(0);
    if (size > kWindow) mix(size - kWindow);
    ::close(fd);
    return h;
}

namespace VTNSString {

quint64 hashedContents(const QString& path) {
    if (!VTFileAccess::isAccessible(path)) return 0;
    if (!QFileInfo(path).isReadable()) return 0;
    if (auto text = utf8TextHash(path)) return *text;
    return VTFileContentsHash(path);
}

QString absolutePath(const QString& path) {
    if (path.startsWith(QLatin1Char('/'))) return path;
    if (!path.isEmpty() && QFileInfo::exists(path)) return path;
    QString rest = path;
    if (rest.startsWith(QLatin1String("~/"))) rest.remove(0, 2);
    QString home = QDir::homePath();
    // A sandbox container's home lies inside the real one's Library folder.
    const qsizetype library = home.indexOf(QLatin1String("/Library/"));
    if (library > 0) home.truncate(library);
    return home + QLatin1Char('/') + rest;
}

}  // namespace VTNSString
