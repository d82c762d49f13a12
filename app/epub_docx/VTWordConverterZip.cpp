// The package folder packed into one zip archive (minizip, deflate level 6, UTF-8 names).
#include "app/epub_docx/VTWordConverter.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <minizip/zip.h>
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/core/Log.h"

namespace {

// General-purpose flag bit 11: the entry name is UTF-8.
constexpr uLong kUtf8NameFlag = 1 << 11;

// All failures but the final chmod use this domain: 1007 for a missing source folder, 1 for
// opening the archive, 2 for reading a file, 3 for adding an entry, 4 for finalizing.
VTError zipError(int code, const QString& message) {
    return VTError(kVTWordConverterErrorDomain, code, message);
}

// The system's reason for the failed call (a full or read-only disk), after the writer's text.
QString withReason(const QString& message, int savedErrno) {
    // Zero means no system reason was recorded, so the text goes out without a suffix.
    if (savedErrno == 0) return message;
    return message + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(savedErrno));
}

}  // namespace

// Returns true only once the archive is closed and its mode is set. The error pointer may be null;
// the result then tells of failure alone.
bool VTWordConverter::createZipArchiveAtPath(const QString& archivePath, const QString& directory, VTError* error) {
    auto fail = [&](int code, const QString& message) {
        if (error) *error = zipError(code, message);
        return false;
    };
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: Starting - outputPath: %1, directory: %2").arg(archivePath, directory));
    // Checked before zipOpen64, so a wrong source path creates no archive file.
    if (!QFileInfo(directory).isDir()) {
        DDLogError(QStringLiteral("createZipArchiveAtPath: Source directory does not exist: %1").arg(directory));
        return fail(1007, QStringLiteral("Source directory does not exist: %1").arg(directory));
    }
    const QByteArray nativePath = QFile::encodeName(archivePath);
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: Initializing zip writer for path: %1").arg(archivePath));
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: UTF-8 path length: %1").arg(archivePath.toUtf8().size()));
    // Successful calls need not reset errno, so an old value could pass for the reason of this
    // failure. It is saved right after the call, before logging or file checks can change it.
    errno = 0;
    zipFile zf = zipOpen64(nativePath.constData(), APPEND_STATUS_CREATE);
    const int openErrno = errno;
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: mz_zip_writer_init_file returned: %1").arg(zf ? 1 : 0));
    if (!zf) {
        DDLogError(QStringLiteral("createZipArchiveAtPath: Failed to initialize zip archive"));
        // The cause is worked out only after the open has failed. Existence is tested first
        // because a missing folder would also count as not writable.
        const QFileInfo folder(QFileInfo(archivePath).absolutePath());
        if (!folder.isDir())
            return fail(1, QStringLiteral("Failed to initialize zip archive: Output directory does not exist: %1")
                               .arg(folder.filePath()));
        if (!folder.isWritable())
            return fail(1, withReason(QStringLiteral("Failed to initialize zip archive: No write permission for directory: %1")
                                          .arg(folder.filePath()),
                                      openErrno));
        return fail(1, withReason(QStringLiteral("Failed to initialize zip archive at path: %1").arg(archivePath), openErrno));
    }
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: Zip archive initialized successfully"));

    // Entries in name order, so the same package always zips alike.
    QStringList entries;
    // Names are relative to this root, with forward slashes as zip expects. The archive file
    // exists by now, so archivePath must lie outside the folder or it would be listed as its own
    // entry.
    const QString root = QDir(directory).absolutePath();
    // Hidden is needed for dot files such as _rels/.rels, which a docx package requires. Empty
    // folders get no entry.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir()) continue;
        entries << QDir(root).relativeFilePath(path);
    }
    // Comparison is by character code: "[Content_Types].xml" comes before "_rels/.rels", and that
    // before "word/document.xml".
    std::sort(entries.begin(), entries.end());

    // Read once, so all entries carry the same time.
    const QDateTime now = QDateTime::currentDateTime();
    long count = 0;
    for (const QString& entry : entries) {
        QFile file(QDir(root).filePath(entry));
        if (!file.open(QIODevice::ReadOnly)) {
            DDLogError(QStringLiteral("createZipArchiveAtPath: Failed to read file: %1").arg(entry));
            // After a successful open, every early return must close the handle first.
            zipClose(zf, nullptr);
            return fail(2, QStringLiteral("Failed to read file: %1").arg(entry));
        }
        const QByteArray data = file.readAll();
        // readAll returns whatever it got, so only this check tells a broken read from an empty
        // file.
        if (file.error() != QFileDevice::NoError) {
            DDLogError(QStringLiteral("createZipArchiveAtPath: Failed to read file: %1").arg(entry));
            zipClose(zf, nullptr);
            return fail(2, QStringLiteral("Failed to read file: %1").arg(entry));
        }
        zip_fileinfo info{};
        info.tmz_date.tm_sec = uInt(now.time().second());
        info.tmz_date.tm_min = uInt(now.time().minute());
        info.tmz_date.tm_hour = uInt(now.time().hour());
        info.tmz_date.tm_mday = uInt(now.date().day());
        // Months count from 0 here and from 1 in QDate: January is 0.
        info.tmz_date.tm_mon = uInt(now.date().month() - 1);
        info.tmz_date.tm_year = uInt(now.date().year());
        // The Unix mode, regular file rw-r--r--, sits in the upper 16 bits. The 3 << 8 passed
        // below marks the entry as made on Unix, so that readers interpret it this way.
        info.external_fa = (0100644u << 16);
        const QByteArray name = entry.toUtf8();
        // The 32-bit size value 0xFFFFFFFF is itself the zip64 marker, hence >= and not >.
        const bool large = data.size() >= 0xFFFFFFFFLL;
        // Negative window bits give raw deflate without a zlib header, as zip entries need.
        int rc = zipOpenNewFileInZip4_64(zf, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                         -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8,
                                         kUtf8NameFlag, large ? 1 : 0);
        errno = 0;
        qsizetype offset = 0;
        // The length parameter is an unsigned int, so data goes in pieces of at most 1 GiB: 2.5
        // GiB takes three passes. An empty file skips the loop and still gets its entry.
        while (rc == ZIP_OK && offset < data.size()) {
            const unsigned chunk = unsigned(std::min<qsizetype>(data.size() - offset, 1 << 30));
            rc = zipWriteInFileInZip(zf, data.constData() + offset, chunk);
            offset += chunk;
        }
        if (rc == ZIP_OK) rc = zipCloseFileInZip(zf);
        if (rc != ZIP_OK) {
            // Only ZIP_ERRNO points to errno; other codes are minizip's own.
            const int writeErrno = rc == ZIP_ERRNO ? errno : 0;
            DDLogError(QStringLiteral("createZipArchiveAtPath: Failed to add file to zip: %1").arg(entry));
            zipClose(zf, nullptr);
            return fail(3, withReason(QStringLiteral("Failed to add file to zip: %1").arg(entry), writeErrno));
        }
        ++count;
    }
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: Processed %1 files, finalizing archive").arg(count));
    errno = 0;
    // Closing writes the central directory, without which readers can't find the entries, so a
    // failure here fails the whole archive.
    if (zipClose(zf, nullptr) != ZIP_OK) {
        const int closeErrno = errno;
        DDLogError(QStringLiteral("createZipArchiveAtPath: Failed to finalize zip archive"));
        return fail(4, withReason(QStringLiteral("Failed to finalize zip archive"), closeErrno));
    }
    // Sets rw-r--r-- whatever the umask gave. Failure reports errno as the code, in the POSIX
    // domain.
    if (::chmod(nativePath.constData(), 0644) != 0) {
        if (error)
            *error = VTError(QStringLiteral("NSPOSIXErrorDomain"), errno,
                             QStringLiteral("Could not set the permissions of %1").arg(archivePath));
        return false;
    }
    DDLogDebug(QStringLiteral("createZipArchiveAtPath: Zip archive creation completed successfully"));
    return true;
}
