/*
 * Tracks which files of a folder have been reviewed. A VTReviewQueue is a snapshot built from a
 * file list and two maps from file name to digest, and it answers questions about state, order and
 * progress. The store keeps one property list per folder, named by the digest of the folder's
 * path, and serves repeated reads from an in-memory cache. Marking and unmarking take a copy of
 * the folder's record, edit it and hand it to saveRecord, which caches, writes and notifies. A
 * queue does not follow such changes: its caller has to build a new one from the store's reviewed
 * hashes and fresh content digests.
 */
#include "app/reading/VTReviewQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include "platform/core/SaveFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "app/document/VTSiblingFileList.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/SystemLog.h"
#include "platform/core/SharedInstance.h"

namespace {

// Keys of a stored record. The value under "reviewed" maps a file name to a small map holding
// contentHash and reviewedAt. Records on disk use these strings, so changing one makes the saved
// value under it invisible to the readers below.
const QString kFolderPath = QStringLiteral("folderPath");
const QString kVolumeUUID = QStringLiteral("folderVolumeUUID");
const QString kFileNumber = QStringLiteral("folderFileNumber");
const QString kReviewMode = QStringLiteral("reviewModeEnabled");
const QString kReviewed = QStringLiteral("reviewed");
const QString kContentHash = QStringLiteral("contentHash");
const QString kReviewedAt = QStringLiteral("reviewedAt");

QString fileNameOf(const QUrl& url) {
    return QFileInfo(url.toLocalFile()).fileName();
}

// The whole path is resolved before its last part is cut off, so a symbolic link belongs to the
// folder of its target.
QString parentCanonicalPath(const QUrl& url) {
    const QString path = review_canonical_path(url);
    if (path.isEmpty()) return QString();
    return QFileInfo(path).path();
}

QString folderOfItem(const QUrl& item) {
    return parentCanonicalPath(item);
}

// A missing value or one of another type reads as an empty map, so callers can insert into the
// result without checking it.
QVariantMap reviewedOf(const QVariantMap& record) {
    const QVariant value = record.value(kReviewed);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QVariantMap entryNow(const QString& hash) {
    return QVariantMap{{kContentHash, hash},
                       {kReviewedAt, QDateTime::currentDateTimeUtc()}};
}

// A digest is valid only while the signature taken from the file equals the one stored beside it.
struct HashEntry {
    QString signature;
    QString digest;
};

// Guards hashCache, because digests may be computed on several threads and QHash does not allow a
// write during another access. A function-local static is built on first use, and C++ makes that
// step thread-safe.
QMutex& hashCacheLock() {
    static QMutex lock;
    return lock;
}

// Keyed by the path of the file whose bytes were read. Hold hashCacheLock for as long as the map
// or an iterator into it is used.
QHash<QString, HashEntry>& hashCache() {
    static QHash<QString, HashEntry> cache;
    return cache;
}

}  // namespace

QString review_canonical_path(const QUrl& url) {
    if (url.isEmpty()) return QString();
    const QString raw = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (raw.isEmpty()) return QString();
    QString clean = QDir::cleanPath(raw);
    // The size test keeps the root "/" from becoming an empty path.
    if (clean.size() > 1 && clean.endsWith(u'/')) clean.chop(1);
    // Resolve the longest existing prefix, then put the missing rest back.
    QString existing = clean;
    // If /a/link points to /b and "new" does not exist there, /a/link/new/x.txt leaves "new" and
    // "x.txt" here. The existing part resolves to /b, and the result is /b/new/x.txt.
    QStringList rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        rest.prepend(info.fileName());
        const QString up = info.path();
        // A root is its own parent, so without this test a path with no existing part would loop
        // forever.
        if (up == existing) break;
        existing = up;
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    // Nothing could be resolved, so the cleaned path stands in, with its links unresolved.
    if (canonical.isEmpty()) return clean;
    for (const QString& part : rest) canonical = QDir(canonical).filePath(part);
    return canonical;
}

QString VTReviewSHA256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// ---- VTReviewQueue ----

VTReviewQueue::VTReviewQueue(const QList<QUrl>& fileURLs, const QHash<QString, QString>& reviewedHashes,
                             const QHash<QString, QString>& currentHashes)
    : m_fileURLs(fileURLs), m_reviewedHashes(reviewedHashes), m_currentHashes(currentHashes) {
    // The reviewed count is taken once, because the list and both maps stay as they are for the
    // life of the queue.
    for (qsizetype i = 0; i < m_fileURLs.size(); ++i) {
        const QString name = fileNameOf(m_fileURLs.at(i));
        // The first of several equal names keeps the index. For a, b, a the name a maps to 0, yet
        // both entries are counted, so the count still fits totalCount.
        if (!m_indexByName.contains(name)) m_indexByName.insert(name, i);
        if (stateForName(name) == VTReviewFileStateReviewed) ++m_reviewedCount;
    }
}

// The stored digest says what was reviewed, the current one what the file holds now. Stored "ab"
// with current "ab" is reviewed, with current "cd" changed, and without a stored digest the file
// is unreviewed whatever it holds.
VTReviewFileState VTReviewQueue::stateForName(const QString& name) const {
    const QString stored = m_reviewedHashes.value(name);
    if (stored.isEmpty()) return VTReviewFileStateUnreviewed;
    const QString current = m_currentHashes.value(name);
    // A missing current digest is no evidence of a change, so the file stays reviewed, for example
    // when it could not be read.
    if (current.isEmpty() || current == stored) return VTReviewFileStateReviewed;
    return VTReviewFileStateChanged;
}

qsizetype VTReviewQueue::indexOfFileURL(const QUrl& url) const {
    const auto it = m_indexByName.constFind(fileNameOf(url));
    if (it == m_indexByName.constEnd()) return kNotFound;
    // The index knows bare names only. Comparing the parent folders rejects a file of the same
    // name from somewhere else.
    if (parentCanonicalPath(m_fileURLs.at(*it)) != parentCanonicalPath(url)) return kNotFound;
    return *it;
}

VTReviewFileState VTReviewQueue::stateForFileURL(const QUrl& url) const {
    // A file outside the queue is unreviewed even if a stored digest exists under its name.
    if (!containsFileURL(url)) return VTReviewFileStateUnreviewed;
    return stateForName(fileNameOf(url));
}

bool VTReviewQueue::isUnreviewedURL(const QUrl& url) const {
    return stateForName(fileNameOf(url)) != VTReviewFileStateReviewed;
}

QUrl VTReviewQueue::firstUnreviewedURL() const {
    for (const QUrl& url : m_fileURLs)
        if (isUnreviewedURL(url)) return url;
    return QUrl();
}

QUrl VTReviewQueue::nextUnreviewedURLAfterURL(const QUrl& url) const {
    const qsizetype i = indexOfFileURL(url);
    // An unknown or empty URL has no position to continue from, so the search starts at the top of
    // the list.
    if (i == kNotFound) return firstUnreviewedURL();
    const qsizetype n = m_fileURLs.size();
    if (n < 2) return QUrl();
    for (qsizetype step = 1; step < n; ++step) {
        // With four files and i = 2 the steps 1 to 3 visit 3, 0 and 1. Stopping before step n
        // leaves out the starting file.
        const QUrl& candidate = m_fileURLs.at((i + step) % n);
        if (isUnreviewedURL(candidate)) return candidate;
    }
    return QUrl();
}

QList<QUrl> VTReviewQueue::fileURLsMatchingFilter(int filter) const {
    if (filter == VTReviewQueueFilterAll) return m_fileURLs;
    QList<QUrl> out;
    for (const QUrl& url : m_fileURLs) {
        const bool reviewed = stateForName(fileNameOf(url)) == VTReviewFileStateReviewed;
        // For the unreviewed filter the left side is true, so files with reviewed == false pass,
        // changed ones included. For the remaining filter values it is false, and the reviewed
        // files pass.
        if ((filter == VTReviewQueueFilterUnreviewed) != reviewed) out << url;
    }
    return out;
}

QString VTReviewQueue::progressString() const {
    return QStringLiteral("%1 / %2").arg(m_reviewedCount).arg(totalCount());
}

// ---- VTReviewQueueStore ----

VTReviewQueueStore& VTReviewQueueStore::sharedStore() {
    return platform::sharedInstance<VTReviewQueueStore>([] {
        return new VTReviewQueueStore(QDir(platform::supportFolder()).filePath(QStringLiteral("ReviewQueues")));
    });
}

VTReviewQueueStore::VTReviewQueueStore(const QString& directory) : m_directory(directory) {}

// The digest turns a path of any length, slashes included, into a plain file name. Callers must
// pass the canonical path, since another spelling of the same folder gives another file.
QString VTReviewQueueStore::plistPathForFolderPath(const QString& folderPath) const {
    return QDir(m_directory).filePath(VTReviewSHA256Hex(folderPath.toUtf8()) + QStringLiteral(".plist"));
}

QString VTReviewQueueStore::volumeUUIDForPath(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    // The file system's UUID is the name of the link under /dev/disk/by-uuid to its device.
    const QDir byUUID(QStringLiteral("/dev/disk/by-uuid"));
    // The entries are links to block devices, which QDir lists only with the System flag. stat
    // follows the link, and st_rdev, the number of the device itself, is compared with st_dev, the
    // device the path lies on.
    for (const QFileInfo& link : byUUID.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        struct stat device {};
        if (::stat(QFile::encodeName(link.absoluteFilePath()).constData(), &device) == 0 &&
            S_ISBLK(device.st_mode) && device.st_rdev == st.st_dev)
            return link.fileName();
    }
    // File systems without such a link, tmpfs for example, are told apart by device number, which
    // may differ after the next mount.
    return QStringLiteral("dev:") + QString::number(quint64(st.st_dev));
}

qint64 VTReviewQueueStore::fileNumberForPath(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_ino);
}

// Looks in the cache, then in the folder's own file, then for a record left under a former path.
// The outcome is cached even when empty, so later calls neither read the file nor repeat the scan.
// The caller gets a copy, and changes to it count only after saveRecord.
QVariantMap VTReviewQueueStore::storedRecordForFolderPath(const QString& folderPath) {
    if (const auto it = m_recordCache.constFind(folderPath); it != m_recordCache.constEnd()) return *it;
    const QString file = plistPathForFolderPath(folderPath);
    QVariantMap record;
    bool found = false;
    if (QFileInfo::exists(file)) {
        const VTResult<QVariant> read = platform::PropertyList::readFile(file);
        if (read.value && read.value->typeId() == QMetaType::QVariantMap) {
            record = read.value->toMap();
            found = true;
        } else {
            // A damaged record goes aside before anything is written over it.
            QString aside = file + QStringLiteral(".damaged");
            // QFile::rename does not overwrite, so a second damaged record needs a name of its
            // own. The first becomes "x.plist.damaged", the next gets the time in milliseconds
            // appended.
            if (QFileInfo::exists(aside))
                aside += QStringLiteral("-") + QString::number(QDateTime::currentMSecsSinceEpoch());
            if (QFile::rename(file, aside))
                DDLogError(QStringLiteral("[ReviewQueue] damaged review record moved to %1").arg(aside));
            else
                DDLogError(QStringLiteral("[ReviewQueue] damaged review record %1 could not be moved aside").arg(file));
        }
    }
    // This also runs after a damaged file was found, so a record under a former path can still
    // take its place.
    if (!found) record = recoverMovedRecordForFolderPath(folderPath);
    m_recordCache.insert(folderPath, record);
    return record;
}

// Guarantees that "reviewed" holds a map and that the path is set, which the marking methods rely
// on. Nothing is stored here.
QVariantMap VTReviewQueueStore::mutableRecordForFolderPath(const QString& folderPath) {
    QVariantMap record = storedRecordForFolderPath(folderPath);
    record.insert(kReviewed, reviewedOf(record));
    record.insert(kFolderPath, folderPath);
    return record;
}

// Logs the message and tells the handler if one is set. The cache is left alone, so the state
// stays usable in this session.
void VTReviewQueueStore::failed(const QString& folderPath, const QString& message) {
    platform::systemLog(message);
    if (m_writeFailure) m_writeFailure(folderPath, message);
}

bool VTReviewQueueStore::writeRecord(const QVariantMap& source, const QString& folderPath) {
    QVariantMap record = source;
    record.insert(kFolderPath, folderPath);
    // The folder's identity is read anew for each write, since recoverMovedRecordForFolderPath
    // later matches on it. A value that cannot be read is removed, so that a stale one cannot
    // match the wrong folder.
    const QString uuid = volumeUUIDForPath(folderPath);
    if (uuid.isEmpty())
        record.remove(kVolumeUUID);
    else
        record.insert(kVolumeUUID, uuid);
    const qint64 number = fileNumberForPath(folderPath);
    if (number < 0)
        record.remove(kFileNumber);
    else
        record.insert(kFileNumber, number);

    if (!QDir().mkpath(m_directory)) {
        failed(folderPath, QStringLiteral("[ReviewQueue] could not create store directory %1 for %2 (state kept in "
                                          "memory only and will not survive relaunch): %3")
                               .arg(m_directory, folderPath, QStringLiteral("mkdir failed")));
        return false;
    }
    const VTResult<QByteArray> bytes = platform::PropertyList::serialize(record);
    if (!bytes.value) {
        failed(folderPath, QStringLiteral("[ReviewQueue] could not serialize review state for %1 (state kept in "
                                          "memory only and will not survive relaunch): %2")
                               .arg(folderPath, bytes.error.message));
        return false;
    }
    platform::SaveFile out(plistPathForFolderPath(folderPath));
    // The tests run from left to right: commit is reached only when the file opened and took all
    // the bytes, so a short write counts as a failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(*bytes.value) != bytes.value->size() || !out.commit()) {
        failed(folderPath, QStringLiteral("[ReviewQueue] could not save review state for %1 (state kept in memory "
                                          "only and will not survive relaunch): %2")
                               .arg(folderPath, out.errorString()));
        return false;
    }
    return true;
}

void VTReviewQueueStore::saveRecord(const QVariantMap& record, const QString& folderPath) {
    QVariantMap copy = record;
    copy.insert(kFolderPath, folderPath);
    // The cache is filled before writing and notifying. Observers that ask the store at once see
    // the new state, and a failed write still leaves it in memory.
    m_recordCache.insert(folderPath, copy);
    writeRecord(copy, folderPath);
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kDidChangeNotification), this,
                                                       QVariantMap{{kFolderPath, folderPath}});
}

// A folder renamed within its file system keeps its inode number. If /a/x with number 42 becomes
// /b/x, the record that names /a/x with number 42 and the same volume is rewritten for /b/x.
QVariantMap VTReviewQueueStore::recoverMovedRecordForFolderPath(const QString& folderPath) {
    const QString uuid = volumeUUIDForPath(folderPath);
    const qint64 number = fileNumberForPath(folderPath);
    // An inode number means something only within one volume, so both values are needed for a
    // match.
    if (uuid.isEmpty() || number < 0) return {};
    const QDir dir(m_directory);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry.suffix() != QLatin1String("plist")) continue;
        const VTResult<QVariant> read = platform::PropertyList::readFile(entry.absoluteFilePath());
        if (!read.value || read.value->typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap old = read.value->toMap();
        const QVariant oldPath = old.value(kFolderPath);
        if (oldPath.typeId() != QMetaType::QString || oldPath.toString() == folderPath) continue;
        if (old.value(kVolumeUUID).typeId() != QMetaType::QString || old.value(kVolumeUUID).toString() != uuid)
            continue;
        const QVariant oldNumber = old.value(kFileNumber);
        bool ok = false;
        // toLongLong sets ok before it is read, because || works from left to right. A failed
        // conversion returns 0, which ok tells apart from a stored number.
        if (!oldNumber.isValid() || oldNumber.toLongLong(&ok) != number || !ok) continue;
        // Inode numbers are reused: the record moves only when its folder is really gone.
        if (QFileInfo::exists(oldPath.toString())) continue;
        QVariantMap updated = old;
        updated.insert(kFolderPath, folderPath);
        // The old file goes only after the new one was written, so a failed write keeps the record
        // on disk. The path comparison keeps the file just written from being removed.
        if (writeRecord(updated, folderPath) && entry.absoluteFilePath() != plistPathForFolderPath(folderPath))
            QFile::remove(entry.absoluteFilePath());
        // A new folder created later at the former path must not get the moved folder's state from
        // the cache.
        m_recordCache.remove(oldPath.toString());
        return updated;
    }
    return {};
}

bool VTReviewQueueStore::isReviewModeEnabledForFolderURL(const QUrl& folder) {
    return storedRecordForFolderPath(review_canonical_path(folder)).value(kReviewMode).toBool();
}

void VTReviewQueueStore::setReviewModeEnabled(bool enabled, const QUrl& folder) {
    const QString path = review_canonical_path(folder);
    if (path.isEmpty()) return;
    QVariantMap record = mutableRecordForFolderPath(path);
    record.insert(kReviewMode, enabled);
    saveRecord(record, path);
}

QHash<QString, QString> VTReviewQueueStore::reviewedHashesForFolderURL(const QUrl& folder) {
    QHash<QString, QString> out;
    const QVariantMap reviewed = reviewedOf(storedRecordForFolderPath(review_canonical_path(folder)));
    for (auto it = reviewed.begin(); it != reviewed.end(); ++it) {
        // Malformed entries and empty digests are left out, so a queue built from this map shows
        // those files as unreviewed.
        if (it.value().typeId() != QMetaType::QVariantMap) continue;
        const QVariant hash = it.value().toMap().value(kContentHash);
        if (hash.typeId() == QMetaType::QString && !hash.toString().isEmpty()) out.insert(it.key(), hash.toString());
    }
    return out;
}

void VTReviewQueueStore::markFileURLReviewed(const QUrl& item, const QString& hash) {
    const QString folder = folderOfItem(item);
    if (folder.isEmpty()) return;
    QVariantMap record = mutableRecordForFolderPath(folder);
    QVariantMap reviewed = record.value(kReviewed).toMap();
    // An earlier entry for the name is replaced, so marking a changed file again makes its new
    // digest the reviewed one.
    reviewed.insert(fileNameOf(item), entryNow(hash));
    record.insert(kReviewed, reviewed);
    saveRecord(record, folder);
}

void VTReviewQueueStore::unmarkFileURL(const QUrl& item) {
    const QString folder = folderOfItem(item);
    if (folder.isEmpty()) return;
    QVariantMap record = mutableRecordForFolderPath(folder);
    QVariantMap reviewed = record.value(kReviewed).toMap();
    // Without an entry to remove there is no write and no notification.
    if (!reviewed.remove(fileNameOf(item))) return;
    record.insert(kReviewed, reviewed);
    saveRecord(record, folder);
}

// The first item decides the folder and the others are stored by name alone, so the items must
// share one folder. The whole batch costs one write and one notification.
void VTReviewQueueStore::markFileURLsReviewed(const QList<QUrl>& items, const QHash<QString, QString>& hashes) {
    if (items.isEmpty()) return;
    const QString folder = folderOfItem(items.first());
    if (folder.isEmpty()) return;
    QVariantMap record = mutableRecordForFolderPath(folder);
    QVariantMap reviewed = record.value(kReviewed).toMap();
    bool changed = false;
    for (const QUrl& item : items) {
        const QString name = fileNameOf(item);
        const QString hash = hashes.value(name);
        // An item without a digest is passed over and keeps the entry it may already have.
        if (name.isEmpty() || hash.isEmpty()) continue;
        reviewed.insert(name, entryNow(hash));
        changed = true;
    }
    if (!changed) return;
    record.insert(kReviewed, reviewed);
    saveRecord(record, folder);
}

void VTReviewQueueStore::unmarkFileURLs(const QList<QUrl>& items) {
    if (items.isEmpty()) return;
    const QString folder = folderOfItem(items.first());
    if (folder.isEmpty()) return;
    QVariantMap record = mutableRecordForFolderPath(folder);
    QVariantMap reviewed = record.value(kReviewed).toMap();
    bool changed = false;
    // remove stands before || so that it runs for each item. The other way round, the first
    // success would skip the rest.
    for (const QUrl& item : items) changed = reviewed.remove(fileNameOf(item)) > 0 || changed;
    if (!changed) return;
    record.insert(kReviewed, reviewed);
    saveRecord(record, folder);
}

// Picks the file to read, asks the cache, and reads the bytes only when the signature is new or
// differs. An empty result means that no digest could be made.
QString VTReviewQueueStore::contentHashForFileURL(const QUrl& item) {
    QString content = item.toLocalFile();
    const QFileInfo info(content);
    if (info.isDir()) {
        QStringList names;
        for (const QString& name : QDir(content).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden))
            if (name.toLower().startsWith(QLatin1String("text."))) names << name;
        if (names.isEmpty()) return QString();
        // Sorting decides which member stands for the package when several names match, whatever
        // their letter case.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return VTSiblingFileList::localizedStandardCompare(a, b) < 0;
        });
        content = QDir(content).filePath(names.first());
    }
    struct stat st {};
    // Stays empty when stat fails. The file is then neither looked up nor cached, and opening it
    // decides the result.
    QString signature;
    if (::stat(QFile::encodeName(content).constData(), &st) == 0) {
        // Only regular files are read: a FIFO or device never blocks the review.
        if (!S_ISREG(st.st_mode)) return QString();
        // A file of 12 bytes, changed at 100 s and 5 ns, with inode 77 gives "12|100|5|77". The
        // inode shows a replacement even if size and time agree.
        signature = QStringLiteral("%1|%2|%3|%4")
                        .arg(qint64(st.st_size))
                        .arg(qint64(st.st_mtim.tv_sec))
                        .arg(qint64(st.st_mtim.tv_nsec))
                        .arg(quint64(st.st_ino));
        // The lock covers the lookup, not the reading below, so a large file does not hold up
        // other threads. Two threads may then hash the same file, and the later insert replaces
        // the earlier one.
        QMutexLocker guard(&hashCacheLock());
        const auto it = hashCache().constFind(content);
        if (it != hashCache().constEnd() && it->signature == signature) return it->digest;
    }
    QFile file(content);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return QString();
    const QString digest = QString::fromLatin1(hash.result().toHex());
    // The signature dates from before the reading. If the file changes in between, the entry
    // carries the old signature, and the next call reads the file again.
    if (!signature.isEmpty()) {
        QMutexLocker guard(&hashCacheLock());
        hashCache().insert(content, HashEntry{signature, digest});
    }
    return digest;
}
