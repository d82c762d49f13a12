#include "app/document/TWZipReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <minizip/unzip.h>
#include <zlib.h>

#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace {

constexpr unsigned kChunkSize = 4096;
const QLatin1String kMacOSXFolder("__MACOSX");

unzFile handle(void* p) {
    return static_cast<unzFile>(p);
}

bool isSymbolicLinkItem(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names that must not be placed on disk: absolute, climbing with "..", or holding a NUL.
bool isUnsafeEntryName(const QString& name) {
    if (name.startsWith(QLatin1Char('/')) || name.contains(QChar(0))) return true;
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String("..")) return true;
    return false;
}

// A symbolic link below `root` on the way to `path` (the path itself included) would send the
// write somewhere else.
bool passesThroughSymbolicLink(const QString& path, const QString& root) {
    const QString base = VTPath::standardizingPath(root);
    const QString target = VTPath::standardizingPath(path);
    if (!VTPath::isPathWithin(target, base) || target == base) return false;
    QString current = base;
    const QString rest = target.mid(base == QLatin1String("/") ? 1 : base.size() + 1);
    for (const QString& part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        current = VTPath::appendingPathComponent(current, part);
        if (isSymbolicLinkItem(current)) return true;
    }
    return false;
}

int createTemporarySibling(const QString& destination, QString* tempPath) {
    const QString folder = VTPath::deletingLastPathComponent(destination);
    const QString name = VTPath::lastPathComponent(destination);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = VTPath::appendingPathComponent(
            folder, QStringLiteral(".%1.vtzip-%2")
                        .arg(name)
                        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *tempPath = candidate;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

struct TWZipReader::CurrentEntry {
    unz_file_info64 info{};
    QString name;
    bool isSymbolicLink = false;
};

std::unique_ptr<TWZipReader> TWZipReader::zipReaderWithFile(const QString& path) {
    std::unique_ptr<TWZipReader> reader(new TWZipReader);
    if (!reader->initWithFile(path)) return nullptr;
    return reader;
}

std::unique_ptr<TWZipReader> TWZipReader::zipReaderWithData(const QByteArray& data) {
    const QString folder = platform::privateTempFolder();
    const QString path = VTPath::appendingPathComponent(
        folder, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        DDLogError(QStringLiteral("Could not write zip data to %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return nullptr;
    }
    const bool written = writeAll(fd, data.constData(), data.size());
    ::close(fd);
    if (!written) {
        ::unlink(QFile::encodeName(path).constData());
        return nullptr;
    }
    std::unique_ptr<TWZipReader> reader(new TWZipReader);
    if (!reader->initWithVolatileFile(path)) {
        ::unlink(QFile::encodeName(path).constData());
        return nullptr;
    }
    return reader;
}

bool TWZipReader::initWithFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    unzFile zf = unzOpen64(native.constData());
    if (!zf) return false;
    unz_global_info64 global{};
    unzGetGlobalInfo64(zf, &global);
    m_unzFile = zf;
    m_extractedFilePaths.clear();
    return true;
}

bool TWZipReader::initWithVolatileFile(const QString& path) {
    m_volatilePath = path;
    if (initWithFile(path)) return true;
    m_volatilePath.clear();
    return false;
}

TWZipReader::~TWZipReader() {
    if (m_unzFile) {
        if (m_current) unzCloseCurrentFile(handle(m_unzFile));
        unzClose(handle(m_unzFile));
    }
    if (!m_volatilePath.isEmpty()) ::unlink(QFile::encodeName(m_volatilePath).constData());
}

void TWZipReader::recurseWithBlock(const EntryBlock& block) {
    if (!m_unzFile || !block) return;
    unzFile zf = handle(m_unzFile);
    if (unzGoToFirstFile(zf) != UNZ_OK) return;
    m_walkInflated = 0;
    qint64 walked = 0;
    bool stop = false;
    do {
        if (++walked > m_limits.maxEntries) {
            DDLogWarn(QStringLiteral("Zip archive has more than %1 entries; the rest is ignored")
                          .arg(m_limits.maxEntries));
            break;
        }
        if (unzOpenCurrentFile(zf) != UNZ_OK) break;
        auto entry = std::make_unique<CurrentEntry>();
        if (readEntryHeader(*entry)) {
            const QString name = entry->name;
            m_current = std::move(entry);
            block(*this, name, stop);
        }
        unzCloseCurrentFile(zf);
        m_current.reset();
    } while (!stop && unzGoToNextFile(zf) == UNZ_OK);
}

bool TWZipReader::readEntryHeader(CurrentEntry& entry) {
    unzFile zf = handle(m_unzFile);
    if (unzGetCurrentFileInfo64(zf, &entry.info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    QByteArray nameBytes(qsizetype(entry.info.size_filename) + 1, '\0');
    if (unzGetCurrentFileInfo64(zf, &entry.info, nameBytes.data(), uLong(nameBytes.size()), nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return false;
    nameBytes.truncate(qsizetype(entry.info.size_filename));
    auto name = VTPath::decodeUtf8Strict(nameBytes);
    if (!name || name->isEmpty()) return false;
    entry.name = name->replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (entry.name.endsWith(QLatin1Char('/'))) return false;
    // Unix archivers keep the file mode in the high half of the external attributes.
    const unsigned mode = unsigned(entry.info.external_fa >> 16);
    entry.isSymbolicLink = (entry.info.version >> 8) == 3 && S_ISLNK(mode);
    return true;
}

bool TWZipReader::openIndexedEntry(const QString& entryName) {
    if (!m_unzFile) return false;
    unzFile zf = handle(m_unzFile);
    if (!m_index) {
        // The central directory only: no entry is opened while the names are read.
        m_index.emplace();
        qint64 walked = 0;
        if (unzGoToFirstFile(zf) == UNZ_OK) {
            do {
                if (++walked > m_limits.maxEntries) {
                    DDLogWarn(QStringLiteral("Zip archive has more than %1 entries; the rest is ignored")
                                  .arg(m_limits.maxEntries));
                    break;
                }
                CurrentEntry entry;
                if (!readEntryHeader(entry) || entry.isSymbolicLink || entry.name.contains(kMacOSXFolder) ||
                    m_index->contains(entry.name))
                    continue;
                unz64_file_pos position{};
                if (unzGetFilePos64(zf, &position) != UNZ_OK) break;
                m_index->insert(entry.name, {quint64(position.pos_in_zip_directory), quint64(position.num_of_file)});
            } while (unzGoToNextFile(zf) == UNZ_OK);
        }
    }
    const auto found = m_index->constFind(entryName);
    if (found == m_index->cend()) return false;
    unz64_file_pos position{};
    position.pos_in_zip_directory = ZPOS64_T(found->directoryOffset);
    position.num_of_file = ZPOS64_T(found->fileNumber);
    auto entry = std::make_unique<CurrentEntry>();
    if (unzGoToFilePos64(zf, &position) != UNZ_OK || !readEntryHeader(*entry) || unzOpenCurrentFile(zf) != UNZ_OK) {
        m_lastReadFailed = true;
        DDLogWarn(QStringLiteral("Zip entry %1 could not be opened").arg(entryName));
        return false;
    }
    m_current = std::move(entry);
    // One entry asked for is a walk of its own, as far as the limits go.
    m_walkInflated = 0;
    return true;
}

bool TWZipReader::readCurrentEntry(const std::function<bool(const char*, qsizetype)>& sink) {
    m_lastReadFailed = true;
    if (!m_unzFile || !m_current) return false;
    const unz_file_info64& info = m_current->info;
    m_lastDeclaredSize = qint64(std::min<quint64>(info.uncompressed_size, quint64(INT64_MAX)));
    if (qint64(info.uncompressed_size) > m_limits.maxEntrySize ||
        m_walkInflated + qint64(info.uncompressed_size) > m_limits.maxTotalSize) {
        DDLogWarn(QStringLiteral("Zip entry %1 is too large to extract (%2 bytes)")
                      .arg(m_current->name)
                      .arg(qulonglong(info.uncompressed_size)));
        return false;
    }
    char buffer[kChunkSize];
    qint64 total = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (;;) {
        const int n = unzReadCurrentFile(handle(m_unzFile), buffer, kChunkSize);
        if (n < 0) {
            DDLogWarn(QStringLiteral("Zip entry %1 could not be read (error %2)")
                          .arg(m_current->name)
                          .arg(n));
            return false;
        }
        if (n == 0) break;
        total += n;
        m_walkInflated += n;
        // Count what really comes out of the inflater, whatever the header claimed.
        if (total > m_limits.maxEntrySize || m_walkInflated > m_limits.maxTotalSize) {
            DDLogWarn(
                QStringLiteral("Zip entry %1 expands beyond the size limit").arg(m_current->name));
            return false;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), uInt(n));
        if (!sink(buffer, n)) return false;
    }
    if (quint64(total) != quint64(info.uncompressed_size) || crc != info.crc) {
        DDLogWarn(QStringLiteral("Zip entry %1 is damaged (size or checksum mismatch)")
                      .arg(m_current->name));
        return false;
    }
    m_lastReadFailed = false;
    return true;
}

QByteArray TWZipReader::extractCurrentEntry() {
    QByteArray data;
    const bool ok = readCurrentEntry([&](const char* bytes, qsizetype n) {
        data.append(bytes, n);
        return true;
    });
    return ok ? data : QByteArray();
}

qint64 TWZipReader::extractCurrentEntryToFile(const QString& destinationPath) {
    return writeCurrentEntry(destinationPath, QString());
}

qint64 TWZipReader::writeCurrentEntry(const QString& destinationPath,
                                      const QString& extractionRoot) {
    if (destinationPath.isEmpty() || destinationPath.contains(kMacOSXFolder)) return 0;
    if (!m_current) return 0;
    if (m_current->isSymbolicLink) {
        DDLogWarn(
            QStringLiteral("Zip entry %1 is a symbolic link; not extracted").arg(m_current->name));
        return 0;
    }
    if (isSymbolicLinkItem(destinationPath) ||
        (!extractionRoot.isEmpty() && passesThroughSymbolicLink(destinationPath, extractionRoot))) {
        DDLogWarn(QStringLiteral("Not extracting %1: a symbolic link stands in the way")
                      .arg(destinationPath));
        return 0;
    }
    const QString folder = VTPath::deletingLastPathComponent(destinationPath);
    if (!folder.isEmpty()) {
        if (!m_extractedFilePaths.contains(folder)) m_extractedFilePaths << folder;
        QDir().mkpath(folder);
    }
    QString tempPath;
    const int fd = createTemporarySibling(destinationPath, &tempPath);
    if (fd < 0) return 0;
    qint64 written = 0;
    bool ok = readCurrentEntry([&](const char* bytes, qsizetype n) {
        if (!writeAll(fd, bytes, n)) return false;
        written += n;
        return true;
    });
    if (::close(fd) != 0) ok = false;
    const QByteArray nativeTemp = QFile::encodeName(tempPath);
    if (ok &&
        ::rename(nativeTemp.constData(), QFile::encodeName(destinationPath).constData()) != 0) {
        DDLogWarn(QStringLiteral("Could not put extracted file at %1: %2")
                      .arg(destinationPath, QString::fromLocal8Bit(std::strerror(errno))));
        ok = false;
    }
    if (!ok) {
        ::unlink(nativeTemp.constData());
        return 0;
    }
    return written;
}

std::optional<QByteArray> TWZipReader::extractFile(const QString& entryName) {
    if (!openIndexedEntry(entryName)) {
        if (m_lastReadFailed && m_index && m_index->contains(entryName)) return QByteArray();
        return std::nullopt;
    }
    const QByteArray data = extractCurrentEntry();
    unzCloseCurrentFile(handle(m_unzFile));
    m_current.reset();
    return data;
}

qint64 TWZipReader::extractFile(const QString& entryName, const QString& intoPath) {
    if (!openIndexedEntry(entryName)) return 0;
    const qint64 written = extractCurrentEntryToFile(intoPath);
    unzCloseCurrentFile(handle(m_unzFile));
    m_current.reset();
    return written;
}

qint64 TWZipReader::extractFilesIntoFolder(const QString& folderPath) {
    qint64 count = 0;
    const QString root = VTPath::standardizingPath(folderPath);
    recurseWithBlock([&](TWZipReader& reader, const QString& name, bool&) {
        ++count;
        if (isUnsafeEntryName(name)) {
            DDLogWarn(QStringLiteral("Zip entry %1 would land outside %2; not extracted")
                          .arg(name, folderPath));
            return;
        }
        const QString destination =
            VTPath::standardizingPath(VTPath::appendingPathComponent(root, name));
        if (!VTPath::isPathWithin(destination, root) || destination == root) return;
        reader.writeCurrentEntry(destination, root);
    });
    return count;
}

qint64 TWZipReader::extractFilesFrom(const QString& archivePath, const QString& folderPath) {
    auto reader = zipReaderWithFile(archivePath);
    return reader ? reader->extractFilesIntoFolder(folderPath) : 0;
}

qint64 TWZipReader::extractFilesFromData(const QByteArray& data, const QString& folderPath) {
    auto reader = zipReaderWithData(data);
    return reader ? reader->extractFilesIntoFolder(folderPath) : 0;
}
