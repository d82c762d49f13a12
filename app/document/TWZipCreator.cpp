#include "app/document/TWZipCreator.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <minizip/zip.h>
#include <zlib.h>

#include "app/document/SupportFolders.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"

namespace {

zipFile handle(void* p) {
    return static_cast<zipFile>(p);
}

// General-purpose flag bit 11: the entry name is UTF-8.
constexpr uLong kUtf8NameFlag = 1 << 11;

// Removes the item at the path without following a symbolic link there.
bool removeItem(const QString& path) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::lstat(native.constData(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return QDir(path).removeRecursively();
    return ::unlink(native.constData()) == 0;
}

QStringList deepRelativePaths(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const qsizetype prefix = folder.endsWith(QLatin1Char('/')) ? folder.size() : folder.size() + 1;
    while (it.hasNext()) paths << it.next().mid(prefix);
    return paths;
}

}  // namespace

std::unique_ptr<TWZipCreator> TWZipCreator::zipCreatorWithFile(const QString& path) {
    std::unique_ptr<TWZipCreator> creator(new TWZipCreator);
    if (!creator->initWithFile(path)) return nullptr;
    return creator;
}

bool TWZipCreator::initWithFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QString folder = VTPath::deletingLastPathComponent(path);
    if (!folder.isEmpty()) QDir().mkpath(folder);
    if (!removeItem(path)) return false;
    const QByteArray native = QFile::encodeName(path);
    zipFile zf = zipOpen64(native.constData(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    m_zipFile = zf;
    m_path = path;
    return true;
}

TWZipCreator::~TWZipCreator() {
    commitToFile();
}

void TWZipCreator::addData(const std::optional<QByteArray>& data, const QString& entryName,
                           bool compress) {
    if (!data || !m_zipFile || entryName.isEmpty()) return;
    if (data->size() > kMaxEntrySize) {
        DDLogError(QStringLiteral("Zip entry %1 is too large to store (%2 bytes)")
                       .arg(entryName)
                       .arg(data->size()));
        return;
    }
    zip_fileinfo info{};
    const QDateTime now = QDateTime::currentDateTime();
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    const QByteArray name = entryName.toUtf8();
    const int rc = zipOpenNewFileInZip4_64(
        handle(m_zipFile), name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, compress ? Z_DEFLATED : 0,
        compress ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
        nullptr, 0, 0, kUtf8NameFlag, 0);
    if (rc != ZIP_OK) return;
    zipWriteInFileInZip(handle(m_zipFile), data->constData(), unsigned(data->size()));
    zipCloseFileInZip(handle(m_zipFile));
}

void TWZipCreator::addFile(const QString& path, const QString& entryName, bool /*compress*/) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return;
    if (info.size() > kMaxEntrySize) {
        DDLogError(QStringLiteral("%1 is too large to add to a zip archive").arg(path));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DDLogWarn(QStringLiteral("Could not read %1 for the zip archive: %2")
                      .arg(path, file.errorString()));
        return;
    }
    QByteArray bytes = file.readAll();
    if (bytes.isNull()) bytes = QByteArray("");  // an empty file is an empty entry
    addData(bytes, entryName, true);
}

void TWZipCreator::addFolder(const QString& folderPath, const QString& entryFolderName) {
    for (const QString& relative : deepRelativePaths(folderPath)) {
        const QString full = VTPath::appendingPathComponent(folderPath, relative);
        if (TW::isFolder(full)) continue;
        addFile(full, VTPath::appendingPathComponent(entryFolderName, relative),
                pathExtensionIsWorthCompressing(full));
    }
}

void TWZipCreator::commitToFile() {
    if (!m_zipFile) return;
    const int rc = zipClose(handle(m_zipFile), nullptr);
    m_zipFile = nullptr;
    if (rc != ZIP_OK) {
        DDLogError(
            QStringLiteral("Could not finish the zip archive %1 (error %2)").arg(m_path).arg(rc));
        QFile::remove(m_path);
    }
}

bool TWZipCreator::pathExtensionIsWorthCompressing(const QString&) {
    return true;
}

void TWZipCreator::zipFolder(const QString& folderPath, const QString& archivePath,
                             const ProgressBlock& progressBlock) {
    const QString folder = VTPath::standardizingPath(folderPath);
    auto zip = zipCreatorWithFile(archivePath);
    if (!zip) return;
    const QString archive = VTPath::standardizingPath(archivePath);
    for (const QString& relative : deepRelativePaths(folder)) {
        const QString full = VTPath::appendingPathComponent(folder, relative);
        if (TW::isFolder(full)) continue;
        if (relative == QLatin1String(".DS_Store")) continue;
        if (full == archive) continue;  // the archive being written may lie inside the folder
        if (progressBlock) {
            bool skip = false;
            progressBlock(full, skip);
            if (skip) continue;
        }
        zip->addFile(full, relative, true);
    }
    zip->commitToFile();
}

void TWZipCreator::zipFileWrapper(const TWFileWrapper& wrapper, const QString& archivePath) {
    auto zip = zipCreatorWithFile(archivePath);
    if (!zip) return;
    recurseFileWrapper(wrapper, QString(), *zip);
    zip->commitToFile();
}

void TWZipCreator::recurseFileWrapper(const TWFileWrapper& wrapper, const QString& path,
                                      TWZipCreator& zip) {
    if (wrapper.kind != TWFileWrapper::Kind::Directory) return;
    for (const TWFileWrapper& child : wrapper.fileWrappers) {
        const QString childPath = VTPath::appendingPathComponent(path, child.filename);
        if (child.kind == TWFileWrapper::Kind::Directory) {
            recurseFileWrapper(child, childPath, zip);
        } else if (child.kind == TWFileWrapper::Kind::RegularFile) {
            zip.addData(
                child.regularFileContents.isNull() ? QByteArray("") : child.regularFileContents,
                childPath, true);
        }
    }
}
