/*
 * Keeps per-document view state in property-list files named by a hash of the document's path and
 * modification time, with an index of bookmarks and paths through which a state is found again
 * once that hash changes. Tasks of one document run in order on its lane; the index in memory is
 * touched only on the bookmarks queue, and bookmarks are resolved on the service's resolution
 * queue. A load tries the file of the current hash first and then the index; a save records a
 * bookmark and writes under the hash of that moment. Completions of queued work are posted to the
 * main thread.
 */
#include "app/document/DocumentStateManager.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/core/SaveFile.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document/VASandboxFileAccess.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/SharedInstance.h"

namespace {

constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";

VTError posixError(int code, const QString& path) {
    return VTError(QString::fromLatin1(kPosixErrorDomain), code,
                   QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
}

// Uses lstat, so a symbolic link is described itself and a dangling one still counts as present.
// An empty path fails without a system call.
bool lstatPath(const QString& path, struct stat& st) {
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Seconds since 1970 of the item's own modification (a symbolic link's, not its target's).
std::optional<qint64> modificationSeconds(const QString& path) {
    struct stat st {};
    if (!lstatPath(path, st)) return std::nullopt;
    // Fractions of a second are dropped, so two modifications within the same second give the same
    // value and therefore the same state hash.
    return qint64(st.st_mtim.tv_sec);
}

// The date as the hash text has it: "2025-03-01 14:22:05 +0000", "(null)" without one.
QString dateDescription(const std::optional<qint64>& seconds) {
    // A missing file still gets a fixed text, so its hash depends on the path alone until the file
    // appears.
    if (!seconds) return QStringLiteral("(null)");
    // UTC keeps the text, and with it the name of the state file, unchanged when the machine's
    // time zone changes.
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" +0000");
}

// Trailing slashes are dropped so that "/a/b/" and "/a/b" hash alike; the size check keeps the
// root "/" from becoming empty.
QString urlPath(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
}

bool usableDocumentURL(const QUrl& url) {
    return url.isValid() && url.isLocalFile() && !urlPath(url).isEmpty();
}

bool isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap;
}

// A string list is held under a type identifier of its own, so both are accepted; toList() then
// works on either.
bool isList(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

// Strings are refused even when they spell a number, although QVariant itself would convert them.
bool isNumberOrBool(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

// A file that cannot be examined does not count as old, so a failed lstat never leads to a
// deletion. A file exactly at the limit is kept too.
bool olderThanStaleAge(const QString& path) {
    const auto seconds = modificationSeconds(path);
    return seconds &&
           *seconds < QDateTime::currentSecsSinceEpoch() - DocumentStateManager::kStaleAgeSeconds;
}

// True when the document's file is plainly gone: its folder is there and holds other
// entries, so the volume it lives on is mounted. A missing or empty folder may be an
// unmounted drive or share, whose documents come back.
bool documentPlainlyGone(const QString& path) {
    // Hidden and system entries count as contents, so a folder holding nothing but a dot file is
    // not taken for an empty mount point.
    const QDir folder(QFileInfo(path).absolutePath());
    return folder.exists() &&
           !folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The state files of the folder: ".plist" files that are not hidden.
QFileInfoList plistFiles(const QString& folder) {
    // An empty name would make QDir list the current directory, whose property lists have nothing
    // to do with this store.
    if (folder.isEmpty()) return {};
    QDir dir(folder);
    return dir.entryInfoList({QStringLiteral("*.plist")}, QDir::Files | QDir::NoDotAndDotDot,
                             QDir::Name);
}

// A bookmark that is merely stale may come with a null error, so the caller supplies the text to
// log in that case.
QString entryError(const VTError& error, const char* fallback) {
    return error.isNull() || error.message.isEmpty() ? QString::fromLatin1(fallback)
                                                     : error.message;
}

// The platform's bookmarks, as access grants use them: resolutions run under their time
// limit, on their shared queue.
class SandboxBookmarks final : public DocumentStateBookmarks {
  public:
    VTResult<QByteArray> createBookmark(const QUrl& documentURL) override {
        return VASandboxFileAccess::bookmarkProvider()->createBookmarkData(documentURL, true);
    }
    Resolution resolveBookmark(const QByteArray& data) override {
        Resolution r;
        r.url = VASandboxFileAccess::resolveBookmarkData(
            data, VASandboxFileAccess::kLookupResolutionOptions, &r.stale, &r.error);
        return r;
    }
    platform::SerialQueue& resolutionQueue() override {
        return VASandboxFileAccess::bookmarkResolutionQueue();
    }
};

// Key of the lane whose tasks this thread is running, null outside a lane. Lanes::sync compares it
// to recognise a call made from within the same lane.
thread_local const QString* t_currentLane = nullptr;

}  // namespace

std::shared_ptr<DocumentStateBookmarks> DocumentStateBookmarks::sandboxBookmarks() {
    static std::shared_ptr<DocumentStateBookmarks> shared = std::make_shared<SandboxBookmarks>();
    return shared;
}

// One serial lane per document: tasks of one key run one at a time in order, tasks of
// different keys run side by side on a small pool. A lane exists only while it has work.
struct DocumentStateManager::Lanes {
    platform::OperationQueue pool{QStringLiteral("com.vantry.DocumentStateManager.lanes")};
    std::mutex mutex;
    // A key is present exactly while a drain for it is running or about to be started, which makes
    // a separate busy flag unnecessary.
    std::map<QString, std::deque<std::function<void()>>> lanes;
    // Atomic because drains on the pool's threads read it without holding the mutex. Once it is
    // set, tasks still queued are removed without being run.
    std::atomic<bool> stopping{false};

    // At most four operations run at once, background work included; a fifth document's lane waits
    // until one of them ends.
    Lanes() { pool.setMaxConcurrentOperationCount(4); }
    ~Lanes() {
        // The flag goes up before the wait so that a running drain skips its remaining tasks. The
        // wait itself is needed because drains use the mutex and the map, which are destroyed
        // right after.
        stopping = true;
        pool.cancelAllOperations();
        pool.waitUntilAllOperationsAreFinished();
    }

    void async(const QString& key, std::function<void()> task) {
        bool start = false;
        {
            std::lock_guard lock(mutex);
            auto& lane = lanes[key];
            // An empty lane means that no drain is active, so this call has to start one. If A and
            // then B are queued under one key, A finds the lane empty and starts the drain, while
            // B finds A still queued and is picked up by that same drain. Check and push share one
            // lock; otherwise two drains could run for one key and break the order.
            start = lane.empty();
            lane.push_back(std::move(task));
        }
        if (start) pool.addOperation([this, key] { drain(key); });
    }

    void sync(const QString& key, const std::function<void()>& task) {
        // A task of this lane asks for more work on it: waiting in the queue would mean waiting
        // for itself, so the work runs in place.
        if (t_currentLane && *t_currentLane == key) {
            task();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        // References are enough here, since the caller's frame stays in place at the wait below
        // until the task has run.
        async(key, [&task, &done] {
            task();
            done.set_value();
        });
        finished.wait();
    }

    // Runs outside the lanes, so it has no order relative to any document's tasks.
    void background(std::function<void()> task) { pool.addOperation(std::move(task)); }

  private:
    void drain(const QString& key) {
        const QString* previous = t_currentLane;
        // Points at the key captured by the pool operation, which lives as long as this drain
        // does. The earlier value is put back at the end because pool threads are reused.
        t_currentLane = &key;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex);
                task = lanes[key].front();  // stays queued while it runs: the lane is busy
            }
            // Runs without the mutex held, so that a task can queue further work and other lanes
            // can move on.
            if (!stopping) task();
            // Removing the task and dropping the empty lane happen under one lock. A concurrent
            // async() therefore either finds the lane still busy and leaves its task to this
            // drain, or finds it gone and starts a new one.
            std::lock_guard lock(mutex);
            auto& lane = lanes[key];
            lane.pop_front();
            if (lane.empty()) {
                lanes.erase(key);
                break;
            }
        }
        t_currentLane = previous;
    }
};

// ---- Start-up ----

DocumentStateManager& DocumentStateManager::sharedManager() {
    return platform::sharedInstance<DocumentStateManager>([] { return new DocumentStateManager(platform::supportFolder()); });
}

DocumentStateManager::DocumentStateManager(const QString& supportFolder,
                                           std::shared_ptr<DocumentStateBookmarks> bookmarks)
    : m_bookmarkService(bookmarks ? std::move(bookmarks)
                                  : DocumentStateBookmarks::sandboxBookmarks()),
      m_bookmarksQueue(
          std::make_unique<platform::SerialQueue>(QString::fromLatin1(kBookmarksQueueLabel))),
      m_bookmarkCreationQueue(std::make_unique<platform::SerialQueue>(
          QString::fromLatin1(kBookmarkCreationQueueLabel))),
      m_lanes(std::make_unique<Lanes>()) {
    // The order matters: the first call sets the paths that loading reads, and pruning is queued
    // only after the index has been loaded.
    setupStorageDirectory(supportFolder);
    loadBookmarks();
    pruneOrphanedBookmarks();
}

DocumentStateManager::~DocumentStateManager() {
    // Raised first, so that pruning and migration steps still queued return at once instead of
    // starting further hops.
    m_stopping = true;
    // The lanes go before the queues because their tasks use every one of them; resetting waits
    // for the tasks that are running.
    m_lanes.reset();
    // Work hops between the bookmarks queue and the resolution queue; once both have run
    // dry with the flag set, nothing refers to this store any more.
    m_bookmarksQueue->sync([] {});
    m_bookmarkService->resolutionQueue().sync([] {});
    // Goes before the bookmarks queue, since bookmark creation posts its finished entries there.
    m_bookmarkCreationQueue.reset();
    m_bookmarksQueue.reset();
}

void DocumentStateManager::setupStorageDirectory(const QString& supportFolder) {
    // Without a support folder both paths stay empty, which the other methods take as storage
    // being off: saves report failure and loads find nothing.
    if (supportFolder.isEmpty()) return;
    m_stateStorageDirectory =
        QDir::cleanPath(supportFolder + QLatin1Char('/') + QLatin1String(kStatesFolderName));
    // A failure is only logged. The paths are set all the same, so a later write reports an error
    // of its own.
    if (!QDir().mkpath(m_stateStorageDirectory))
        DDLogError(QStringLiteral("Failed to create state storage directory: %1")
                       .arg(posixError(errno, m_stateStorageDirectory).message));
    m_bookmarksFile =
        m_stateStorageDirectory + QLatin1Char('/') + QLatin1String(kBookmarksFileName);
}

void DocumentStateManager::loadBookmarks() {
    QVariantMap loaded;
    if (!m_bookmarksFile.isEmpty() && QFileInfo::exists(m_bookmarksFile)) {
        const auto r = platform::PropertyList::readFile(m_bookmarksFile);
        if (r.value && isMap(*r.value)) loaded = r.value->toMap();
    }
    // The file is read on the calling thread and only the assignment goes to the queue. It is
    // synchronous, so anything queued later sees the loaded index.
    m_bookmarksQueue->sync([this, &loaded] { m_bookmarks = loaded; });
}

void DocumentStateManager::saveBookmarks() {
    QVariantMap copy;
    // Callers come both from the bookmarks queue and from elsewhere. On the queue itself a sync
    // would wait for itself, so the copy is taken directly.
    if (m_bookmarksQueue->isCurrent())
        copy = m_bookmarks;
    else
        m_bookmarksQueue->sync([this, &copy] { copy = m_bookmarks; });
    if (m_bookmarksFile.isEmpty()) return;
    const auto data = platform::PropertyList::serialize(copy);
    if (!data.value) {
        DDLogError(
            QStringLiteral("Failed to serialize bookmarks to PLIST: %1").arg(data.error.message));
        return;
    }
    // A short write counts as a failure and skips the commit, so a truncated index does not
    // replace the existing one.
    platform::SaveFile file(m_bookmarksFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data.value) != data.value->size() ||
        !file.commit())
        DDLogError(QStringLiteral("Could not save the bookmarks to %1 (the old file is kept): %2")
                       .arg(m_bookmarksFile, file.errorString()));
}

// Must run on the bookmarks queue, because it changes the index without further protection. An
// entry already held for the hash is replaced, and the whole index is written out each time.
void DocumentStateManager::storeBookmarkEntry(const QVariantMap& entry,
                                              const QString& filenameHash) {
    m_bookmarks.insert(filenameHash, entry);
    saveBookmarks();
}

QVariantMap DocumentStateManager::bookmarks() const {
    QVariantMap copy;
    // Makes no check for the current queue, unlike saveBookmarks(), so this is meant for callers
    // outside the bookmarks queue.
    m_bookmarksQueue->sync([this, &copy] { copy = m_bookmarks; });
    return copy;
}

void DocumentStateManager::pruneOrphanedBookmarks() {
    // Queued, so that constructing the manager does not wait for a file check per entry. An entry
    // whose document exists goes only when its state file is missing; one whose document is gone
    // goes together with its state, unless the document may just be out of reach.
    m_bookmarksQueue->async([this] {
        if (m_stopping) return;
        bool removed = false;
        // The loop removes entries from the map, so it walks a copy of the keys.
        const QStringList keys = m_bookmarks.keys();
        for (const QString& hash : keys) {
            const QString path = standardizedPath(
                pathFromBookmarkEntry(m_bookmarks.value(hash)).value_or(QString()));
            const QString stateFile = stateFileURLForFilenameHash(hash);
            const bool stateExists = QFileInfo::exists(stateFile);
            // An entry without a path cannot be checked against the disk. It is treated like one
            // whose document exists, which leaves it for the migration below.
            if (path.isEmpty() || QFileInfo::exists(path)) {
                if (!stateExists) {
                    m_bookmarks.remove(hash);
                    removed = true;
                }
                continue;
            }
            // The document's file is not there. Its state goes at once only when the file is
            // plainly gone; a document on a drive that is not mounted keeps its state until
            // the state has aged out.
            if (stateExists && !documentPlainlyGone(path) && !olderThanStaleAge(stateFile)) {
                // With /Volumes/Disk/a.md and the disk unplugged, the folder /Volumes/Disk is
                // missing, so the document is not plainly gone and a recent state survives. An
                // entry that has no state file does not get here, as there is nothing to preserve.
                DDLogDebug(QStringLiteral("Keeping document state of %1: its folder is not "
                                          "there (a drive that is not mounted?)")
                               .arg(path));
                continue;
            }
            m_bookmarks.remove(hash);
            removed = true;
            // Only the main view's file is named by the bare hash. Files of alternate views carry
            // a suffix and are left to cleanupStaleData(), which goes by age.
            if (stateExists && ::unlink(QFile::encodeName(stateFile).constData()) != 0)
                DDLogWarn(QStringLiteral("Failed to remove orphaned state file %1: %2")
                              .arg(stateFile, posixError(errno, stateFile).message));
            DDLogInfo(QStringLiteral("Pruned document bookmark for missing file: %1").arg(path));
        }
        if (removed) {
            saveBookmarks();
            DDLogInfo(QStringLiteral("Pruned orphaned document state bookmarks (%1 remaining)")
                          .arg(m_bookmarks.size()));
        }
        // Comes after the pruning so that no bookmark is resolved for an entry that has just been
        // dropped.
        migrateLegacyBookmarkPathsIfNeeded();
    });
}

void DocumentStateManager::migrateLegacyBookmarkPathsIfNeeded() {
    // Gives a path to entries that hold only bookmark data, so that later lookups can match them
    // without resolving. The work hops from the bookmarks queue to the resolution queue and back,
    // which keeps the index usable while bookmarks are being resolved.
    m_bookmarksQueue->async([this] {
        if (m_stopping) return;
        QStringList legacy;
        for (auto it = m_bookmarks.cbegin(); it != m_bookmarks.cend(); ++it)
            if (bookmarkDataFromEntry(it.value()) && !pathFromBookmarkEntry(it.value()))
                legacy.append(it.key());
        if (legacy.isEmpty()) return;
        // The resolution queue must not read the live index, so it works on this copy.
        const QVariantMap snapshot = m_bookmarks;
        m_bookmarkService->resolutionQueue().async([this, legacy, snapshot] {
            if (m_stopping) return;
            QStringList unrestorable;
            for (const QString& hash : legacy) {
                // Dereferencing is fine: the hashes were chosen from this same snapshot precisely
                // because their entries hold bookmark data.
                const QByteArray data = *bookmarkDataFromEntry(snapshot.value(hash));
                const auto r = m_bookmarkService->resolveBookmark(data);
                if (!r.error.isNull() || r.stale || r.url.isEmpty()) {
                    unrestorable.append(hash);
                    DDLogWarn(
                        QStringLiteral("Dropping unrestorable legacy document bookmark %1: %2")
                            .arg(hash, entryError(r.error, "stale/missing")));
                    continue;
                }
                QVariantMap entry;
                entry.insert(QStringLiteral("bookmark"), data);
                entry.insert(QStringLiteral("path"), standardizedPath(urlPath(r.url)));
                // The entry is checked again because a save or a lookup may have replaced or
                // removed it while the bookmark was being resolved; a newer entry must not be
                // overwritten with the older data.
                m_bookmarksQueue->sync([this, &hash, &entry] {
                    const QVariant now = m_bookmarks.value(hash);
                    if (bookmarkDataFromEntry(now) && !pathFromBookmarkEntry(now))
                        m_bookmarks.insert(hash, entry);
                });
            }
            // Upgraded entries have so far changed only in memory. One save at the end writes them
            // out together with the removals.
            m_bookmarksQueue->async([this, unrestorable] {
                for (const QString& hash : unrestorable) m_bookmarks.remove(hash);
                saveBookmarks();
                if (!unrestorable.isEmpty())
                    DDLogInfo(QStringLiteral("Removed %1 unrestorable legacy document bookmarks")
                                  .arg(unrestorable.size()));
                else
                    DDLogInfo(QStringLiteral("Migrated legacy document state bookmark paths"));
            });
        });
    });
}

// ---- Names and entries ----

QString DocumentStateManager::SHA256Hash(const QByteArray& data) {
    // The result is 64 lower-case hexadecimal digits, which can serve as a file name unchanged.
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// For /a/b.md last modified on 2025-03-01 at 14:22:05 UTC the hashed text is "/a/b.md_2025-03-01
// 14:22:05 +0000". Modifying the document thus moves it to a new state file, and the earlier one
// is reached through the path in the index. The date is read from disk on each call, so two calls
// can give different hashes.
QString DocumentStateManager::hashForURL(const QUrl& documentURL) {
    const QString path = urlPath(documentURL);
    return SHA256Hash(
        (path + QLatin1Char('_') + dateDescription(modificationSeconds(path))).toUtf8());
}

QString DocumentStateManager::storageKeyForDocumentURL(const QUrl& documentURL,
                                                       const QString& viewInstanceID,
                                                       bool isAlternateView) {
    const QString hash = hashForURL(documentURL);
    // Both conditions are needed: an alternate view without an identity shares the main view's
    // file. With the identity "view-2" the key becomes the hash followed by "_view-2".
    if (isAlternateView && !viewInstanceID.isEmpty())
        return hash + QLatin1Char('_') + viewInstanceID;
    return hash;
}

QString DocumentStateManager::stateFileURLForDocumentURL(const QUrl& documentURL,
                                                         const QString& viewInstanceID,
                                                         bool isAlternateView) const {
    if (m_stateStorageDirectory.isEmpty()) return QString();
    return m_stateStorageDirectory + QLatin1Char('/') +
           storageKeyForDocumentURL(documentURL, viewInstanceID, isAlternateView) +
           QStringLiteral(".plist");
}

QString DocumentStateManager::stateFileURLForFilenameHash(const QString& filenameHash) const {
    // An empty result means that storage is off; the existence checks on it then simply find no
    // file.
    if (m_stateStorageDirectory.isEmpty()) return QString();
    return m_stateStorageDirectory + QLatin1Char('/') + filenameHash + QStringLiteral(".plist");
}

QString DocumentStateManager::standardizedPath(const QString& path) {
    if (path.isEmpty()) return QString();
    QString expanded = path;
    // Only the user's own home is expanded: with the home /Users/me, "~/a/../b.md" becomes
    // "/Users/me/b.md", while "~other/x" stays as it is. The clean-up is purely textual, so
    // symbolic links are not followed and the path need not exist.
    if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return QDir::cleanPath(expanded);
}

// Entries come in two forms, bare bookmark data or a map with "bookmark" and "path". Anything else
// counts as having no data, so a malformed entry is passed over.
std::optional<QByteArray> DocumentStateManager::bookmarkDataFromEntry(const QVariant& entry) {
    if (entry.typeId() == QMetaType::QByteArray) return entry.toByteArray();
    if (isMap(entry)) {
        const QVariant data = entry.toMap().value(QStringLiteral("bookmark"));
        if (data.typeId() == QMetaType::QByteArray) return data.toByteArray();
    }
    return std::nullopt;
}

// No value marks the older form, which the migration looks for. A path that is present but empty
// is returned as such and does not count as the older form.
std::optional<QString> DocumentStateManager::pathFromBookmarkEntry(const QVariant& entry) {
    if (!isMap(entry)) return std::nullopt;
    const QVariant path = entry.toMap().value(QStringLiteral("path"));
    if (path.typeId() == QMetaType::QString) return path.toString();
    return std::nullopt;
}

// Writes the map form that the two readers above expect. The path is standardised here because
// lookups compare standardised paths.
QVariantMap DocumentStateManager::bookmarkEntryForURL(const QUrl& documentURL,
                                                      const QByteArray& bookmark) {
    QVariantMap entry;
    entry.insert(QStringLiteral("bookmark"), bookmark);
    entry.insert(QStringLiteral("path"), standardizedPath(urlPath(documentURL)));
    return entry;
}

// ---- Reading and writing state files ----

DocumentStateManager::Stored DocumentStateManager::loadStateFromFile(const QString& path) {
    Stored stored;
    if (path.isEmpty() || !QFileInfo::exists(path)) return stored;
    const auto r = platform::PropertyList::readFile(path);
    if (!r.value) {
        // The kind of failure decides what a later save may do with the file: unreadable ones are
        // not written over, damaged ones are moved aside first.
        switch (r.error.code) {
            // The file was there a moment ago but vanished before it could be read, so it is
            // treated as absent.
            case platform::PropertyList::FileNotFound:
                return stored;
            case platform::PropertyList::ReadFailed:
                // No error is set here, so an update carries on with an empty state until
                // writeStateFile() refuses to write. The contents, perhaps intact, are left alone.
                stored.found = StoredFile::Unreadable;
                return stored;
            default:
                stored.found = StoredFile::Damaged;
                // The parse error travels with the result, and updateState() stops on it before
                // anything is written.
                stored.error = r.error;
                return stored;
        }
    }
    if (!isMap(*r.value)) {
        // A readable property list whose root is not a dictionary. No error is attached, so an
        // update goes ahead from an empty state, and the save moves this file aside before writing
        // the new one.
        stored.found = StoredFile::Damaged;
        return stored;
    }
    stored.found = StoredFile::Sound;
    stored.state = r.value->toMap();
    return stored;
}

std::optional<QVariantMap> DocumentStateManager::dictionaryFromStateFileURL(const QString& path) {
    return loadStateFromFile(path).state;
}

VTError DocumentStateManager::writeStateFile(const QString& path, const QVariantMap& state,
                                             std::optional<StoredFile> found) {
    // Serialising comes first, so a state that cannot be stored leaves the existing file untouched
    // and in its place.
    const auto data = platform::PropertyList::serialize(state);
    if (!data.value) return data.error;
    // A caller that has just loaded the file passes on what it found, which spares a second read;
    // the others leave it to be determined here.
    const StoredFile existing = found ? *found : loadStateFromFile(path).found;
    if (existing == StoredFile::Unreadable) {
        DDLogError(
            QStringLiteral("State file %1 cannot be read; it is not written over").arg(path));
        return posixError(EACCES, path);
    }
    if (existing == StoredFile::Damaged) {
        // The damaged file is renamed rather than replaced, so its contents stay available. If the
        // rename fails, nothing is written.
        const QString aside = platform::damagedAsidePath(path);
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) !=
            0) {
            const VTError error = posixError(errno, path);
            DDLogError(QStringLiteral("Damaged state file %1 could not be moved aside (%2); it "
                                      "is not written over")
                           .arg(path, error.message));
            return error;
        }
        DDLogWarn(QStringLiteral("State file %1 is damaged; moved it to %2").arg(path, aside));
    }
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data.value) != data.value->size() ||
        !file.commit())
        return VTError(QString::fromLatin1(platform::PropertyList::kErrorDomain),
                       platform::PropertyList::WriteFailed,
                       QStringLiteral("%1: %2").arg(path, file.errorString()));
    // A default error is null, which callers read as success.
    return {};
}

// ---- Index lookups ----

QStringList DocumentStateManager::candidateFilenameHashesForDocumentURL(
    const QUrl& documentURL, const QVariantMap& snapshot) const {
    // Lists the hashes under which a state of this document may be stored, best first. If the
    // document now hashes to H3 and the index holds H1 and H2 for its path, the result is H3, H2,
    // H1 when the state file of H2 is the newer one.
    const QString documentPath = standardizedPath(urlPath(documentURL));
    const QString current = hashForURL(documentURL);
    struct Candidate {
        QString hash;
        qint64 modified;
    };
    std::vector<Candidate> samePath;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        // The current hash is put in front below; taking it here as well would list it twice.
        if (it.key() == current) continue;
        const QString path =
            standardizedPath(pathFromBookmarkEntry(it.value()).value_or(QString()));
        // Entries of the older form have no path to compare, so they become candidates only
        // through the current hash.
        if (path.isEmpty() || path != documentPath) continue;
        // A candidate whose state file is missing gets -1 and so sorts behind those with an
        // ordinary date.
        samePath.push_back(
            {it.key(), modificationSeconds(stateFileURLForFilenameHash(it.key())).value_or(-1)});
    }
    // The newest state first: the document's latest save is the one to carry forward.
    std::stable_sort(samePath.begin(), samePath.end(), [](const Candidate& a, const Candidate& b) {
        return a.modified > b.modified;
    });
    // The current hash leads even when the index does not hold it; resolvableCandidateHashes()
    // then filters it out.
    QStringList candidates{current};
    for (const Candidate& c : samePath) candidates.append(c.hash);
    return candidates;
}

QStringList DocumentStateManager::resolvableCandidateHashes(const QStringList& candidates,
                                                            const QVariantMap& snapshot) {
    // Keeps the order of the candidates. After the document was modified its current hash is
    // usually not in the index yet, and this is where it drops out.
    QStringList resolvable;
    for (const QString& hash : candidates)
        if (snapshot.contains(hash) && bookmarkDataFromEntry(snapshot.value(hash)))
            resolvable.append(hash);
    return resolvable;
}

std::optional<QVariantMap> DocumentStateManager::stateForResolvedBookmarkHash(
    const QString& filenameHash, const QUrl& documentURL, const QVariantMap& snapshot) {
    const QVariant entry = snapshot.value(filenameHash);
    const auto data = bookmarkDataFromEntry(entry);
    if (!data) return std::nullopt;
    const QString documentPath = standardizedPath(urlPath(documentURL));
    const QString entryPath = standardizedPath(pathFromBookmarkEntry(entry).value_or(QString()));
    // A matching path settles the question without resolving the bookmark, which is the usual
    // course for entries that have one.
    if (!entryPath.isEmpty() && entryPath == documentPath)
        return dictionaryFromStateFileURL(stateFileURLForFilenameHash(filenameHash));

    const auto r = m_bookmarkService->resolveBookmark(*data);
    if (!r.error.isNull() || r.stale || r.url.isEmpty()) {
        const QString why = entryError(r.error, "stale");
        // This runs on the resolution queue, so the change to the index is handed to the bookmarks
        // queue. The hash is looked up again there, because another task may have removed it
        // already, and then no save is needed.
        m_bookmarksQueue->async([this, filenameHash, why] {
            if (!m_bookmarks.contains(filenameHash)) return;
            m_bookmarks.remove(filenameHash);
            saveBookmarks();
            DDLogInfo(QStringLiteral("Removed unrestorable document bookmark %1 (%2)")
                          .arg(filenameHash, why));
        });
        return std::nullopt;
    }
    // The bookmark leads to a different file, so the state is not this document's. The entry
    // stays, since it may still serve that other file.
    if (standardizedPath(urlPath(r.url)) != documentPath) return std::nullopt;
    // The bookmark has just been proven to lead to this document, so its path is recorded and the
    // next lookup can skip the resolution.
    if (!pathFromBookmarkEntry(entry)) {
        QVariantMap upgraded;
        upgraded.insert(QStringLiteral("bookmark"), *data);
        upgraded.insert(QStringLiteral("path"), documentPath);
        m_bookmarksQueue->async(
            [this, upgraded, filenameHash] { storeBookmarkEntry(upgraded, filenameHash); });
    }
    return dictionaryFromStateFileURL(stateFileURLForFilenameHash(filenameHash));
}

std::optional<QVariantMap> DocumentStateManager::findStateByBookmarkForDocumentSync(
    const QUrl& documentURL) {
    if (standardizedPath(urlPath(documentURL)).isEmpty()) return std::nullopt;
    QVariantMap snapshot;
    QStringList candidates;
    // The snapshot and the candidates are taken in one step on the queue, so both describe the
    // same moment of the index.
    m_bookmarksQueue->sync([&] {
        snapshot = m_bookmarks;
        candidates = resolvableCandidateHashes(
            candidateFilenameHashesForDocumentURL(documentURL, snapshot), snapshot);
    });
    if (candidates.isEmpty()) return std::nullopt;
    std::optional<QVariantMap> found;
    // The two queues are entered one after the other, never nested. The migration waits for the
    // bookmarks queue from the resolution queue, so waiting here while holding the bookmarks queue
    // could deadlock.
    m_bookmarkService->resolutionQueue().sync([&] {
        for (const QString& hash : candidates) {
            found = stateForResolvedBookmarkHash(hash, documentURL, snapshot);
            // A candidate without a usable state file yields nothing and the next is tried; as the
            // newest come first after the current hash, the first hit is the one to use.
            if (found) break;
        }
    });
    return found;
}

void DocumentStateManager::findStateByBookmarkForDocument(const QUrl& documentURL,
                                                          LoadCompletion completion) {
    m_lanes->async(laneKey(documentURL), [this, documentURL, completion] {
        const auto state = findStateByBookmarkForDocumentSync(documentURL);
        platform::dispatchMainAsync([completion, state] {
            // Finding nothing is not a failure: the completion then gets no state along with a
            // default error.
            if (completion) completion(state, VTError());
        });
    });
}

// ---- Lanes ----

QString DocumentStateManager::laneKey(const QUrl& documentURL) const {
    // Keyed by the path and not by the hash, so a document keeps its lane when it is modified. Its
    // main and alternate views share the lane, and so do spellings such as "/a/./b.md" and
    // "/a/b.md".
    return standardizedPath(urlPath(documentURL));
}

VTResult<QVariantMap> DocumentStateManager::loadOnLane(const QUrl& documentURL,
                                                       const QString& viewInstanceID,
                                                       bool isAlternateView, StoredFile& found) {
    // Set before the early return, as the callers pass in an uninitialised variable.
    found = StoredFile::Missing;
    if (m_stateStorageDirectory.isEmpty() || !usableDocumentURL(documentURL)) return {};
    const Stored stored =
        loadStateFromFile(stateFileURLForDocumentURL(documentURL, viewInstanceID, isAlternateView));
    found = stored.found;
    // A file under the current name ends the search even when it is damaged or unreadable.
    // Otherwise an older state from the index would quietly take its place.
    if (stored.found != StoredFile::Missing)
        return VTResult<QVariantMap>{stored.state, stored.error};
    // Index entries lead to files named by the bare hash, which hold the main view's state, so an
    // alternate view does not fall back on them.
    if (isAlternateView) return {};
    // The file's status stays Missing although a state may be found, because that state lies under
    // another hash. The save that follows creates the file for the current one.
    return VTResult<QVariantMap>{findStateByBookmarkForDocumentSync(documentURL), {}};
}

std::optional<QVariantMap> DocumentStateManager::syncReadOnLane(const QUrl& documentURL,
                                                                const QString& viewInstanceID,
                                                                bool isAlternateView) {
    StoredFile found;
    // Both the error and the file's status are dropped, so the caller cannot tell a damaged file
    // from an absent one.
    return loadOnLane(documentURL, viewInstanceID, isAlternateView, found).value;
}

void DocumentStateManager::saveOnLane(const QVariantMap& state, const QUrl& documentURL,
                                      const QString& viewInstanceID, bool isAlternateView,
                                      std::optional<StoredFile> found,
                                      const SaveCompletion& completion) {
    // The bookmark is keyed by the filename hash alone, for alternate views too.
    m_bookmarkCreationQueue->sync([&] {
        const auto bookmark = m_bookmarkService->createBookmark(documentURL);
        if (!bookmark.value) {
            // Losing the bookmark does not stop the save. The state is still found under its
            // current hash, but this save adds no index entry to find it by once the document
            // changes.
            DDLogWarn(
                QStringLiteral("Document state bookmark failed for %1: %2 — continuing with write")
                    .arg(urlPath(documentURL), bookmark.error.message));
            return;
        }
        const QVariantMap entry = bookmarkEntryForURL(documentURL, *bookmark.value);
        const QString hash = hashForURL(documentURL);
        // Captured by value, since the task may run after this frame has gone.
        m_bookmarksQueue->async([this, entry, hash] { storeBookmarkEntry(entry, hash); });
    });
    // The name is taken now, so a document modified meanwhile is saved under its new hash.
    const QString file = stateFileURLForDocumentURL(documentURL, viewInstanceID, isAlternateView);
    // The outcome of the file write alone decides what the completion is told; a failed bookmark
    // is only logged.
    const VTError error = writeStateFile(file, state, found);
    platform::dispatchMainAsync([completion, error] {
        if (completion) completion(error.isNull(), error);
    });
}

// ---- Asynchronous operations ----

void DocumentStateManager::saveState(const QVariantMap& state, const QUrl& documentURL,
                                     SaveCompletion completion) {
    saveState(state, documentURL, QString(), false, std::move(completion));
}

void DocumentStateManager::saveState(const QVariantMap& state, const QUrl& documentURL,
                                     const QString& viewInstanceID, bool isAlternateView,
                                     SaveCompletion completion) {
    // A refusal calls the completion at once, on the caller's thread and before this returns,
    // whereas queued saves report on the main thread. The error is a default one, so callers
    // should go by the flag.
    if (!usableDocumentURL(documentURL) || m_stateStorageDirectory.isEmpty()) {
        if (completion) completion(false, VTError());
        return;
    }
    m_lanes->async(laneKey(documentURL), [=, this] {
        // Replaces the stored state as a whole; updateState() is the one that keeps other keys.
        saveOnLane(state, documentURL, viewInstanceID, isAlternateView, std::nullopt, completion);
    });
}

void DocumentStateManager::loadStateForDocument(const QUrl& documentURL,
                                                LoadCompletion completion) {
    loadStateForDocument(documentURL, QString(), false, std::move(completion));
}

void DocumentStateManager::loadStateForDocument(const QUrl& documentURL,
                                                const QString& viewInstanceID, bool isAlternateView,
                                                LoadCompletion completion) {
    // There is no check up front as in saveState(): loadOnLane() handles an unusable URL, and the
    // completion still arrives on the main thread, without a state.
    m_lanes->async(laneKey(documentURL), [=, this] {
        StoredFile found;
        const auto r = loadOnLane(documentURL, viewInstanceID, isAlternateView, found);
        platform::dispatchMainAsync([completion, r] {
            if (completion) completion(r.value, r.error);
        });
    });
}

void DocumentStateManager::updateState(const QVariantMap& updates, const QUrl& documentURL,
                                       SaveCompletion completion) {
    // Empty options mean a shallow merge, in which an updated key replaces its old value entirely.
    updateState(updates, documentURL, QString(), false, QVariantMap(), std::move(completion));
}

void DocumentStateManager::updateState(const QVariantMap& updates, const QUrl& documentURL,
                                       const QString& viewInstanceID, bool isAlternateView,
                                       SaveCompletion completion) {
    updateState(updates, documentURL, viewInstanceID, isAlternateView, QVariantMap(),
                std::move(completion));
}

void DocumentStateManager::updateState(const QVariantMap& updates, const QUrl& documentURL,
                                       const QVariantMap& mergeOptions, SaveCompletion completion) {
    updateState(updates, documentURL, QString(), false, mergeOptions, std::move(completion));
}

void DocumentStateManager::updateState(const QVariantMap& updates, const QUrl& documentURL,
                                       const QString& viewInstanceID, bool isAlternateView,
                                       const QVariantMap& mergeOptions, SaveCompletion completion) {
    if (!usableDocumentURL(documentURL) || m_stateStorageDirectory.isEmpty()) {
        if (completion) completion(false, VTError());
        return;
    }
    // Load, merge and save on the document's lane, so overlapping updates never lose one
    // another's changes.
    m_lanes->async(laneKey(documentURL), [=, this] {
        StoredFile found;
        const auto loaded = loadOnLane(documentURL, viewInstanceID, isAlternateView, found);
        // Going on would merge into an empty state and save nothing but the updated keys, so the
        // update ends with the parse error instead.
        if (!loaded.error.isNull()) {
            const VTError error = loaded.error;
            platform::dispatchMainAsync([completion, error] {
                if (completion) completion(false, error);
            });
            return;
        }
        // The loaded state may come from an older hash through the index. Saving the merged result
        // under the current hash is what carries it forward after the document was modified.
        QVariantMap merged = loaded.value.value_or(QVariantMap());
        mergeState(updates, merged, mergeOptions);
        saveOnLane(merged, documentURL, viewInstanceID, isAlternateView, found, completion);
    });
}

void DocumentStateManager::deleteStateForDocument(const QUrl& documentURL,
                                                  SaveCompletion completion) {
    m_lanes->async(laneKey(documentURL), [this, documentURL, completion] {
        // Taken once, so the file and the index entry removed belong together even if the document
        // is modified in between.
        const QString hash = hashForURL(documentURL);
        const QString file = stateFileURLForFilenameHash(hash);
        VTError error;
        if (file.isEmpty())
            error = posixError(ENOENT, QString::fromLatin1(kStatesFolderName));
        else if (::unlink(QFile::encodeName(file).constData()) != 0)
            error = posixError(errno, file);
        // The entry goes even when the file could not be removed. The index is written out only if
        // there was an entry to drop.
        m_bookmarksQueue->async([this, hash] {
            if (m_bookmarks.remove(hash) > 0) saveBookmarks();
        });
        platform::dispatchMainAsync([completion, error] {
            if (completion) completion(error.isNull(), error);
        });
    });
}

void DocumentStateManager::createBookmarkForDocument(const QUrl& documentURL,
                                                     BookmarkCompletion completion) {
    // Adds an index entry but writes no state file. Unless a save creates one, the entry lasts
    // only until the next start, when pruning drops entries without a state. The completion may
    // run before the entry has been stored.
    m_bookmarkCreationQueue->async([this, documentURL, completion] {
        const auto bookmark = m_bookmarkService->createBookmark(documentURL);
        if (bookmark.value) {
            const QVariantMap entry = bookmarkEntryForURL(documentURL, *bookmark.value);
            const QString hash = hashForURL(documentURL);
            m_bookmarksQueue->async([this, entry, hash] { storeBookmarkEntry(entry, hash); });
        }
        platform::dispatchMainAsync([completion, bookmark] {
            if (completion) completion(bookmark.value, bookmark.error);
        });
    });
}

void DocumentStateManager::resolveBookmark(const QByteArray& bookmark,
                                           ResolveCompletion completion) {
    // The task holds the service itself and not this manager, so a resolution still queued does
    // not depend on the manager's lifetime.
    auto service = m_bookmarkService;
    service->resolutionQueue().async([service, bookmark, completion] {
        const auto r = service->resolveBookmark(bookmark);
        // A stale bookmark is reported with an empty URL and false as the last argument, even if
        // the resolution produced a location and no error.
        const bool usable = !r.stale && r.error.isNull();
        const QUrl url = usable ? r.url : QUrl();
        platform::dispatchMainAsync([completion, url, r] {
            if (completion) completion(url, r.error, !r.stale);
        });
    });
}

// ---- Single-key operations ----

void DocumentStateManager::updateScrollPosition(const QVariant& position, const QUrl& documentURL,
                                                SaveCompletion completion) {
    updateState({{QStringLiteral("scrollPosition"), position}}, documentURL, std::move(completion));
}

void DocumentStateManager::updateSearchKeywords(const QString& keywords, const QUrl& documentURL,
                                                SaveCompletion completion) {
    // A null string is turned into an empty one, so cleared keywords are stored as an ordinary
    // empty string.
    updateState(
        {{QStringLiteral("searchKeywords"), keywords.isNull() ? QStringLiteral("") : keywords}},
        documentURL, std::move(completion));
}

void DocumentStateManager::updateBookmarks(const QVariantList& bookmarks, const QUrl& documentURL,
                                           SaveCompletion completion) {
    updateState({{QStringLiteral("bookmarks"), bookmarks}}, documentURL, std::move(completion));
}

void DocumentStateManager::updateUIState(const QVariantMap& uiState, const QUrl& documentURL,
                                         SaveCompletion completion) {
    updateState({{QStringLiteral("uiState"), uiState}}, documentURL, std::move(completion));
}

namespace {
QVariantMap historyState(const QList<QUrl>& history, qint64 currentIndex) {
    QVariantList strings;
    // Fully encoded, because loading parses these strings in strict mode, which rejects unencoded
    // characters such as spaces.
    for (const QUrl& url : history) strings.append(url.toString(QUrl::FullyEncoded));
    return {{QStringLiteral("navigationHistory"), strings},
            {QStringLiteral("currentHistoryIndex"), currentIndex}};
}
}  // namespace

void DocumentStateManager::saveNavigationHistory(const QList<QUrl>& history, qint64 currentIndex,
                                                 const QUrl& documentURL,
                                                 SaveCompletion completion) {
    // Goes through saveState(), so the history becomes the entire stored state.
    // updateNavigationHistory() leaves the other keys in place.
    saveState(historyState(history, currentIndex), documentURL, std::move(completion));
}

void DocumentStateManager::updateNavigationHistory(const QList<QUrl>& history, qint64 currentIndex,
                                                   const QUrl& documentURL,
                                                   SaveCompletion completion) {
    updateState(historyState(history, currentIndex), documentURL, std::move(completion));
}

void DocumentStateManager::clearNavigationHistoryForDocument(const QUrl& documentURL,
                                                             SaveCompletion completion) {
    // Merging can set keys but not remove them, so clearing stores an empty list and the index -1.
    updateState(historyState({}, -1), documentURL, std::move(completion));
}

void DocumentStateManager::loadNavigationHistoryForDocument(const QUrl& documentURL,
                                                            HistoryCompletion completion) {
    loadStateForDocument(
        documentURL, [completion](const std::optional<QVariantMap>& state, const VTError& error) {
            if (!completion) return;
            // No list at all tells the caller that nothing was stored or that loading failed, as
            // opposed to an empty list, which stands for a stored but empty history.
            if (!error.isNull() || !state) return completion(std::nullopt, -1, error);
            const QVariant history = state->value(QStringLiteral("navigationHistory"));
            if (!isList(history)) return completion(std::nullopt, -1, VTError());
            QList<QUrl> urls;
            for (const QVariant& item : history.toList()) {
                // Items of another type, like strings that do not parse as URLs below, are left
                // out instead of failing the whole load.
                if (item.typeId() != QMetaType::QString) continue;
                const QUrl url(item.toString(), QUrl::StrictMode);
                if (url.isValid() && !url.isEmpty()) urls.append(url);
            }
            const QVariant index = state->value(QStringLiteral("currentHistoryIndex"));
            // A missing index, or one that is not a number, is reported as -1, the same value that
            // clearing stores.
            completion(urls, isNumberOrBool(index) ? index.toLongLong() : -1, VTError());
        });
}

void DocumentStateManager::cleanupStaleData() {
    // The task gets its own copy of the folder name and so needs nothing else from the manager.
    const QString folder = m_stateStorageDirectory;
    m_lanes->background([folder] {
        for (const QFileInfo& info : plistFiles(folder)) {
            // The index lies in the same folder and may go unwritten for long, so its age says
            // nothing about its use.
            if (info.fileName() == QLatin1String(kBookmarksFileName)) continue;
            // The age is that of the state file and not of the document. Index entries left
            // without a file are dropped by the pruning at the next start.
            if (olderThanStaleAge(info.filePath()))
                ::unlink(QFile::encodeName(info.filePath()).constData());
        }
    });
}

// ---- Synchronous operations ----

std::optional<QVariantMap> DocumentStateManager::syncPerDocumentUIStateForDocumentURL(
    const QUrl& documentURL) {
    return syncPerDocumentUIStateForDocumentURL(documentURL, QString(), false);
}

std::optional<QVariantMap> DocumentStateManager::syncPerDocumentUIStateForDocumentURL(
    const QUrl& documentURL, const QString& viewInstanceID, bool isAlternateView) {
    if (!usableDocumentURL(documentURL) || m_stateStorageDirectory.isEmpty()) return std::nullopt;
    std::optional<QVariantMap> state;
    // Blocks until the tasks queued earlier for this document are done, so saves already requested
    // are reflected. Called from the document's own lane, it runs in place.
    m_lanes->sync(laneKey(documentURL),
                  [&] { state = syncReadOnLane(documentURL, viewInstanceID, isAlternateView); });
    return state;
}

bool DocumentStateManager::saveStateUpdatesSynchronously(const QVariantMap& updates,
                                                         const QUrl& documentURL) {
    return saveStateUpdatesSynchronously(updates, documentURL, QString(), false, QVariantMap());
}

bool DocumentStateManager::saveStateUpdatesSynchronously(const QVariantMap& updates,
                                                         const QUrl& documentURL,
                                                         const QString& viewInstanceID,
                                                         bool isAlternateView) {
    return saveStateUpdatesSynchronously(updates, documentURL, viewInstanceID, isAlternateView,
                                         QVariantMap());
}

bool DocumentStateManager::saveStateUpdatesSynchronously(const QVariantMap& updates,
                                                         const QUrl& documentURL,
                                                         const QString& viewInstanceID,
                                                         bool isAlternateView,
                                                         const QVariantMap& mergeOptions) {
    // Empty updates return false as well, without touching the file, so false does not necessarily
    // mean that a write failed.
    if (!usableDocumentURL(documentURL) || updates.isEmpty() || m_stateStorageDirectory.isEmpty())
        return false;
    bool written = false;
    m_lanes->sync(laneKey(documentURL), [&] {
        // Reading, merging and writing form one task on the lane, so no queued save can slip in
        // between. A damaged file counts as no state here, and writeStateFile() moves it aside
        // before the new one is written.
        QVariantMap state =
            syncReadOnLane(documentURL, viewInstanceID, isAlternateView).value_or(QVariantMap());
        if (!mergeOptions.isEmpty())
            mergeState(updates, state, mergeOptions);
        else
            for (auto it = updates.cbegin(); it != updates.cend(); ++it)
                state.insert(it.key(), it.value());
        if (!isAlternateView) {
            const auto bookmark = m_bookmarkService->createBookmark(documentURL);
            if (bookmark.value) {
                const QVariantMap entry = bookmarkEntryForURL(documentURL, *bookmark.value);
                const QString hash = hashForURL(documentURL);
                // Synchronous, unlike in saveOnLane(), so the attempt to write the index has
                // finished by the time the caller goes on.
                m_bookmarksQueue->sync([&] { storeBookmarkEntry(entry, hash); });
            }
        }
        const QString file =
            stateFileURLForDocumentURL(documentURL, viewInstanceID, isAlternateView);
        // Only the state file decides the result; a bookmark that could not be created does not
        // turn it into a failure.
        written = writeStateFile(file, state, std::nullopt).isNull();
    });
    return written;
}

std::optional<QString> DocumentStateManager::syncPanelTempKeywordsForDocumentURL(
    const QUrl& documentURL) {
    const auto state = syncPerDocumentUIStateForDocumentURL(documentURL);
    if (!state) return std::nullopt;
    const QVariant keywords = state->value(QStringLiteral("panelTempKeywords"));
    // A value of another type counts as no keywords, since toString() would otherwise turn a
    // number into text.
    if (keywords.typeId() != QMetaType::QString) return std::nullopt;
    return keywords.toString();
}

// ---- Merging ----

void DocumentStateManager::mergeState(const QVariantMap& updates, QVariantMap& target,
                                      const QVariantMap& mergeOptions) {
    const QVariant deepValue = mergeOptions.value(QStringLiteral("deepMerge"));
    // Only a non-zero number or true switches deep merging on; a string such as "true" does not.
    const bool deep = isNumberOrBool(deepValue) && deepValue.toDouble() != 0.0;
    // Append is also what an unknown or misspelt strategy falls back to.
    QString strategy = QStringLiteral("append");
    const QVariant strategyValue = mergeOptions.value(QStringLiteral("arrayMergeStrategy"));
    if (strategyValue.typeId() == QMetaType::QString &&
        (strategyValue.toString() == QLatin1String("replace") ||
         strategyValue.toString() == QLatin1String("prepend")))
        strategy = strategyValue.toString();

    // Take a target {a: {x: 1}, l: [1, 2]} and updates {a: {y: 2}, l: [3]}. A shallow merge gives
    // {a: {y: 2}, l: [3]}, a deep one with append {a: {x: 1, y: 2}, l: [1, 2, 3]}. Keys that the
    // updates do not mention stay as they are in both cases.
    for (auto it = updates.cbegin(); it != updates.cend(); ++it) {
        const QVariant& value = it.value();
        if (!deep) {
            target.insert(it.key(), value);
            continue;
        }
        const QVariant existing = target.value(it.key());
        if (isMap(existing) && isMap(value)) {
            // toMap() returns a copy, so the merged map has to be put back under its key. The
            // options go along, so lists at any depth follow the same strategy.
            QVariantMap nested = existing.toMap();
            mergeState(value.toMap(), nested, mergeOptions);
            target.insert(it.key(), nested);
        } else if (isList(existing) && isList(value)) {
            // For an existing [1, 2] and an update [3], replace gives [3], prepend [3, 1, 2] and
            // append [1, 2, 3]. Duplicates are kept, so applying the same update twice lengthens
            // the list twice.
            if (strategy == QLatin1String("replace"))
                target.insert(it.key(), value.toList());
            else if (strategy == QLatin1String("prepend"))
                target.insert(it.key(), value.toList() + existing.toList());
            else
                target.insert(it.key(), existing.toList() + value.toList());
        } else {
            // Reached when the key is new or the two values are not both maps or both lists; the
            // new value then wins.
            target.insert(it.key(), value);
        }
    }
}

// ---- Listing ----

QVariantList DocumentStateManager::allStoredStates() const {
    QVariantList states;
    // Reads on the calling thread and outside the lanes, so saves still queued are not reflected.
    // The order follows the file names, which says nothing about age.
    for (const QFileInfo& info : plistFiles(m_stateStorageDirectory)) {
        const auto r = platform::PropertyList::readFile(info.filePath());
        // Files that cannot be read are skipped, and the root is not checked for being a
        // dictionary, so callers must test the type of each item.
        if (r.value) states.append(*r.value);
    }
    return states;
}

QVariantMap DocumentStateManager::getStorageStats() const {
    qint64 count = 0;
    qint64 total = 0;
    for (const QFileInfo& info : plistFiles(m_stateStorageDirectory)) {
        // Files that cannot be read are left out of both figures, so the total in bytes always
        // belongs to the files counted.
        if (!info.isReadable()) continue;
        ++count;
        total += info.size();
    }
    return {{QStringLiteral("fileCount"), count}, {QStringLiteral("totalSize"), total}};
}
