/*
 * Keeps the app's file-access grants as bookmark data in two dictionaries of the user defaults,
 * one secure and one regular, keyed by absolute path, and asks the user for a grant when none is
 * stored. A request goes through sandboxFileHandle: existence, direct access, then a stored grant
 * found by walking up the path's folders, and last an open panel whose answer is stored and looked
 * up again. A replaceable provider makes and resolves the data, and resolution runs on worker
 * threads under a time limit because it may stall. Paths are normalised and their symbolic links
 * resolved before they serve as keys, so storing and looking up must use the same forms. Changes
 * to the dictionaries are made under one mutex, while lookups read a copy without it.
 */
#include "app/document/VASandboxFileAccess.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/HTMLEntityEscaping.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"

namespace {

constexpr const char* kBookmarkDataDomain = "VTBookmarkData";

// The default provider, whose bookmark data is just the absolute path in UTF-8. It carries no
// rights of its own, so secure and regular bookmarks come out the same and a moved file is not
// followed.
class PathBookmarkProvider : public VASandboxBookmarkProvider {
  public:
    VTResult<QByteArray> createBookmarkData(const QUrl& url, bool) override {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        const QFileInfo info(path);
        // exists() follows symbolic links and is false for a dangling one, so isSymLink() is asked
        // too and such a link can still be bookmarked.
        if (path.isEmpty() || !path.startsWith('/') || (!info.exists() && !info.isSymLink()))
            return VTResult<QByteArray>::fail(
                {kBookmarkDataDomain, 1,
                 QStringLiteral("Cannot make a bookmark of %1: nothing exists there")
                     .arg(url.toString())});
        return VTResult<QByteArray>::ok(path.toUtf8());
    }

    // Checks the form of the data only: it must be strict UTF-8 and start with "/". Whether the
    // file is still there is not tested, and the result is not marked stale, so a grant for a
    // deleted file still resolves to its path.
    Resolution resolveBookmarkData(const QByteArray& data) override {
        Resolution r;
        const auto path = VTPath::decodeUtf8Strict(data);
        if (!path || !path->startsWith('/')) {
            r.error = {kBookmarkDataDomain, 2, QStringLiteral("The bookmark data is not a path")};
            return r;
        }
        r.url = QUrl::fromLocalFile(*path);
        return r;
    }

    // Nothing is acquired here; the answer only says whether the path can be reached now. That is
    // why the matching stop has nothing to release.
    bool startAccessingSecurityScopedResource(const QUrl& url) override {
        return url.isLocalFile() && VTFileAccess::isAccessible(url.toLocalFile());
    }
    void stopAccessingSecurityScopedResource(const QUrl&) override {}
};

// State shared by all threads. The mutex guards the provider pointer; the time limit is atomic and
// is read without the mutex.
struct Shared {
    std::mutex mutex;
    std::shared_ptr<VASandboxBookmarkProvider> provider =
        VASandboxBookmarkProvider::pathBookmarks();
    std::atomic<int> timeLimitMs{VASandboxFileAccess::kResolutionTimeLimitMs};
};

Shared& shared() {
    static Shared* s = new Shared;  // lives for the process, like the queues
    return *s;
}

// Serialises the read-copy-change-write of the two grant dictionaries, so concurrent stores
// and prunes never lose each other's grants.
std::mutex& grantsMutex() {
    // Not recursive: code that holds it must not call removeGrantKeys, storeSecurityBookmarkData,
    // pruneUnrestorableBookmarks or another function here that locks it.
    static std::mutex m;
    return m;
}

// The two slots resolutions run in (the workers outlive any stalled resolution).
platform::OperationQueue& resolutionSlots() {
    // Allocated once and not deleted, so a worker stuck in a resolution does not find its queue
    // destroyed while the process exits.
    static platform::OperationQueue* q = [] {
        auto* queue =
            new platform::OperationQueue(QStringLiteral("com.vantry.bookmarkResolution.slots"));
        queue->setMaxConcurrentOperationCount(VASandboxFileAccess::kConcurrentResolutions);
        return queue;
    }();
    return *q;
}

using platform::defaults;

// The English text is itself the key into the table, so changing a wording here also changes the
// key it is looked up by.
QString L(const QString& text) {
    return vtlocalized::localizedStringFromTable(text, QStringLiteral("Localizable"));
}

// Puts the value in place of the first "%@" only. The value is inserted as it is, so a file name
// that itself contains "%@" or "%1" is not expanded again; a format without the mark comes back
// unchanged.
QString fill(QString format, const QString& value) {
    const qsizetype at = format.indexOf(QLatin1String("%@"));
    if (at >= 0) format.replace(at, 2, value);
    return format;
}

// One line for the log, such as: VTBookmarkData 2 "The bookmark data is not a path".
QString describe(const VTError& error) {
    return QStringLiteral("%1 %2 \"%3\"").arg(error.domain).arg(error.code).arg(error.message);
}

// Symbolic links resolved; for a path that does not exist (yet), the links of its deepest
// existing ancestor are resolved and the rest kept.
QString resolved(const QString& path) {
    if (path.isEmpty()) return path;
    const QString standard = VTPath::standardizingPath(path);
    const QString direct = VTPath::resolvingSymlinksInPath(standard);
    if (!direct.isEmpty()) return direct;
    // Climbs one folder at a time, keeping the names passed over. With /a a link to /x and /a/b
    // missing, /a/b/c gives the tail b, c and the head /a, which resolves to /x, so the answer is
    // /x/b/c.
    QString head = standard;
    QStringList tail;
    while (head.size() > 1) {
        tail.prepend(VTPath::lastPathComponent(head));
        head = VTPath::deletingLastPathComponent(head);
        const QString real = VTPath::resolvingSymlinksInPath(head);
        if (!real.isEmpty()) {
            QString out = real;
            for (const QString& part : tail) out = VTPath::appendingPathComponent(out, part);
            return out;
        }
    }
    // No ancestor could be resolved, so the standardised path is kept rather than an empty one,
    // which callers take to mean "no path".
    return standard;
}

// True for a dangling symbolic link as well, and false for an empty path.
bool existsAt(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && (info.exists() || info.isSymLink());
}

// The home folder from the user database, which does not depend on the HOME variable. The record
// belongs to the C library and may be overwritten by a later call, so its text is converted to a
// QString at once. Without a usable record, the platform's expansion of "~" serves.
QString realHomeFolder() {
    const struct passwd* pw = ::getpwuid(::getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) return QFile::decodeName(pw->pw_dir);
    return VTPath::expandingTildeInPath(QStringLiteral("~"));
}

// Removes keys of a grant dictionary whose data is still `data` (a grant stored again
// meanwhile is kept). True when something was removed.
bool removeGrantKeys(const char* dictionaryKey, const QStringList& keys, const QByteArray& data) {
    // The dictionary is read again under the lock, since the caller's copy was taken before a
    // resolution that may have lasted seconds.
    std::lock_guard lock(grantsMutex());
    QVariantMap dict = defaults().dictionaryForKey(dictionaryKey);
    bool removed = false;
    for (const QString& key : keys) {
        auto it = dict.find(key);
        // Comparing the data, not just the key, is what keeps a grant that another thread stored
        // under this key during the failed resolution.
        if (it == dict.end() || it->toByteArray() != data) continue;
        dict.erase(it);
        removed = true;
    }
    if (!removed) return false;
    defaults().setObject(dict, dictionaryKey);
    defaults().synchronize();
    return true;
}

}  // namespace

std::shared_ptr<VASandboxBookmarkProvider> VASandboxBookmarkProvider::pathBookmarks() {
    return std::make_shared<PathBookmarkProvider>();
}

// Hands out a shared pointer, so a caller in the middle of an operation keeps its provider alive
// even when setBookmarkProvider replaces it.
std::shared_ptr<VASandboxBookmarkProvider> VASandboxFileAccess::bookmarkProvider() {
    std::lock_guard lock(shared().mutex);
    return shared().provider;
}

// A null provider restores the default one, so bookmarkProvider() does not return null.
void VASandboxFileAccess::setBookmarkProvider(std::shared_ptr<VASandboxBookmarkProvider> provider) {
    std::lock_guard lock(shared().mutex);
    shared().provider = provider ? std::move(provider) : VASandboxBookmarkProvider::pathBookmarks();
}

void VASandboxFileAccess::setResolutionTimeLimitForTesting(std::chrono::milliseconds limit) {
    // Zero or a negative limit brings back the default.
    shared().timeLimitMs = limit.count() > 0 ? int(limit.count()) : kResolutionTimeLimitMs;
}

// Made at first use and not deleted. resolveBookmarkData does not use this queue; its work goes to
// resolutionSlots().
platform::SerialQueue& VASandboxFileAccess::bookmarkResolutionQueue() {
    static platform::SerialQueue* q = new platform::SerialQueue(kResolutionQueueLabel);
    return *q;
}

// Blocks the calling thread until the provider answers or the time limit passes. An empty URL
// comes back on empty data, on a timeout, or when the provider gives none; the two out-parameters,
// both optional, tell these cases apart.
QUrl VASandboxFileAccess::resolveBookmarkData(const QByteArray& data, int options, bool* isStale,
                                              VTError* error) {
    (void)options;  // the provider always resolves without interface and with scope
    // Both outputs are reset first, so the early return for empty data reports neither a stale
    // bookmark nor an error.
    if (isStale) *isStale = false;
    if (error) *error = VTError();
    if (data.isEmpty()) return QUrl();

    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        VASandboxBookmarkProvider::Resolution result;
    };
    // Shared between the waiting caller and the worker. After a timeout the caller leaves, and the
    // worker may still finish much later; its own reference keeps the mutex, condition and result
    // alive for it.
    auto pending = std::make_shared<Pending>();
    auto provider = bookmarkProvider();
    resolutionSlots().addOperation([pending, provider, data] {
        // Run before the lock is taken: holding the mutex through a stalled call would keep the
        // caller from waking at its time limit, because the wait must take the mutex again before
        // it returns.
        VASandboxBookmarkProvider::Resolution r = provider->resolveBookmarkData(data);
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(r);
        pending->finished = true;
        pending->done.notify_all();
    });

    const int limitMs = shared().timeLimitMs;
    std::unique_lock lock(pending->mutex);
    // The time counts from the queueing, so waiting for a free slot uses up the limit too: with
    // both slots held by stalled resolutions, a third one times out without having started. The
    // predicate covers a worker that finished before the wait began, and spurious wake-ups.
    if (!pending->done.wait_for(lock, std::chrono::milliseconds(limitMs),
                                [&] { return pending->finished; })) {
        DDLogError(QStringLiteral("Timed out after %1s resolving security-scoped bookmark (likely "
                                  "a deleted or moved file; ScopedBookmarkAgent stalled)")
                       .arg(limitMs / 1000.0, 0, 'f', 1));
        // A timeout is reported as stale as well as an error, so a caller that tests either one
        // rejects the bookmark.
        if (isStale) *isStale = true;
        if (error)
            *error = VTError(kErrorDomain, kResolutionTimedOutCode,
                             QStringLiteral("Timed out resolving security-scoped bookmark"));
        return QUrl();
    }
    // The wait returned with the mutex held again, so the result is read under it.
    if (isStale) *isStale = pending->result.stale;
    if (error) *error = pending->result.error;
    return pending->result.url;
}

// Finds the folder that holds all the items, given as strings or URLs; items of another type are
// skipped. Each item is first reduced to a folder, then the folders' common start is cut back to a
// whole component. Empty when no item gives a folder.
QString VASandboxFileAccess::getParentPath(const QVariantList& items) {
    QStringList folders;
    for (const QVariant& item : items) {
        QString path;
        if (item.typeId() == QMetaType::QString)
            path = item.toString();
        else if (item.typeId() == QMetaType::QUrl)
            path = VTPath::pathOfURL(item.toUrl());
        else
            continue;
        // Entities are unescaped first, since they could hide the "~" or other characters of the
        // path, and links are resolved last so that items reached by different links can share a
        // start.
        path = resolved(sandboxExpandTildeInPath(VTHTMLEntities::stringByUnescapingFromHTML(path)));
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        QString folder;
        if (info.exists()) {
            folder = info.isDir() ? path : VTPath::deletingLastPathComponent(path);
        } else {
            // A missing item counts as a file and stands for its parent folder. The root is its
            // own parent and gives nothing here.
            const QString parent = VTPath::deletingLastPathComponent(path);
            folder = (parent.isEmpty() || parent == path) ? QString() : parent;
        }
        if (!folder.isEmpty()) folders << folder;
    }
    if (folders.isEmpty()) return QString();
    if (folders.size() == 1) return folders.first();

    // The comparison goes by character, so the common start may end inside a name: /a/bin and
    // /a/bar leave /a/b, which the steps below cut to /a.
    QString prefix = folders.first();
    for (const QString& folder : folders.mid(1)) {
        qsizetype n = 0;
        while (n < prefix.size() && n < folder.size() && prefix[n] == folder[n]) ++n;
        prefix.truncate(n);
        if (prefix.isEmpty()) return QString();
    }
    const qsizetype slash = prefix.lastIndexOf('/');
    // A common start that ends in "/" already stops between components and is returned with that
    // slash: /usr/bin and /usr/lib give /usr/.
    if (slash < 0 || slash == prefix.size() - 1) return prefix;
    if (slash == 0) {
        // "/a" is the parent of "/a/x" but not of "/ab": only a whole first component stays.
        for (const QString& folder : folders)
            if (!VTPath::isPathWithin(folder, prefix)) return QStringLiteral("/");
        return prefix;
    }
    return prefix.left(slash);
}

bool VASandboxFileAccess::addSecurityBookmark(const QUrl& url) {
    return addSecurityBookmark(url, {});
}

// Makes one bookmark and stores it under the URL's own path and the additional keys, so that later
// lookups by those other paths find the same grant. False when the URL is empty or the provider
// cannot make the data.
bool VASandboxFileAccess::addSecurityBookmark(const QUrl& url,
                                              const QStringList& additionalStorageKeys) {
    if (url.isEmpty()) return false;
    auto provider = bookmarkProvider();
    // A refused start is only logged and creation is still tried. The stop below must follow only
    // a start that succeeded, to keep the two calls balanced.
    const bool started = provider->startAccessingSecurityScopedResource(url);
    if (!started)
        DDLogWarn(QStringLiteral("Could not start security-scoped access for %1 before creating "
                                 "bookmark")
                      .arg(url.toString()));
    const VTResult<QByteArray> data = provider->createBookmarkData(url, true);
    if (started) provider->stopAccessingSecurityScopedResource(url);
    if (!data) {
        DDLogError(QStringLiteral("Secure bookmark creation of %1 failed with error: %2")
                       .arg(url.toString(), describe(data.error)));
        return false;
    }
    storeSecurityBookmarkData(*data.value, VTPath::pathOfURL(url), additionalStorageKeys);
    DDLogInfo(QStringLiteral("Stored security bookmark for %1").arg(url.toString()));
    return true;
}

// Makes the bookmarks first and writes them in one go, so the mutex is not held during the
// provider's work and the defaults are synchronised once. A URL that fails is logged and skipped
// without stopping the rest.
int VASandboxFileAccess::addSecurityBookmarks(const QList<QUrl>& urls) {
    auto provider = bookmarkProvider();
    QList<std::pair<QString, QByteArray>> grants;
    int count = 0;
    for (const QUrl& url : urls) {
        if (url.isEmpty()) continue;
        const bool started = provider->startAccessingSecurityScopedResource(url);
        const VTResult<QByteArray> data = provider->createBookmarkData(url, true);
        if (started) provider->stopAccessingSecurityScopedResource(url);
        if (!data) {
            DDLogError(QStringLiteral("Secure bookmark creation of %1 failed with error: %2")
                           .arg(url.toString(), describe(data.error)));
            continue;
        }
        const QString normal = normalizedAbsolutePath(VTPath::pathOfURL(url));
        if (normal.isEmpty()) continue;
        grants.append({normal, *data.value});
        // A path reached through a link is stored under both forms. The result still counts URLs,
        // not keys: one URL with two keys adds 1.
        const QString link = resolved(normal);
        if (!link.isEmpty() && link != normal) grants.append({link, *data.value});
        ++count;
    }
    if (grants.isEmpty()) return 0;
    std::lock_guard lock(grantsMutex());
    QVariantMap dict = defaults().dictionaryForKey(kSecureBookmarksKey);
    for (const auto& [key, data] : grants) dict.insert(key, data);
    defaults().setObject(dict, kSecureBookmarksKey);
    defaults().synchronize();
    return count;
}

// Stores the same data under several paths, replacing what those keys held. Nothing is written
// when no usable key remains.
void VASandboxFileAccess::storeSecurityBookmarkData(const QByteArray& data, const QString& urlPath,
                                                    const QStringList& additionalStorageKeys) {
    QStringList keys;
    // Each path gives up to two keys, as written and with links resolved; for a path without links
    // the two are equal and one is kept.
    auto addForms = [&keys](const QString& path) {
        if (path.isEmpty()) return;
        const QString normal = normalizedAbsolutePath(path);
        for (const QString& key : {normal, resolved(normal)})
            if (!key.isEmpty() && !keys.contains(key)) keys << key;
    };
    addForms(urlPath);
    for (const QString& extra : additionalStorageKeys) addForms(extra);
    if (keys.isEmpty()) return;

    std::lock_guard lock(grantsMutex());
    QVariantMap dict = defaults().dictionaryForKey(kSecureBookmarksKey);
    for (const QString& key : keys) dict.insert(key, data);
    defaults().setObject(dict, kSecureBookmarksKey);
    defaults().synchronize();
}

// Ties what the user chose to the path that was asked for. If /opt/bin was chosen for
// /opt/bin/tool, the folder's data is stored under both paths, so a lookup of the tool finds it
// directly.
bool VASandboxFileAccess::storeSecurityBookmarkForExecutableGrant(
    const QUrl& chosenURL, const QString& requestedAbsolutePath,
    const QStringList& additionalStorageKeys) {
    QStringList keys = additionalStorageKeys;
    const QString requested = normalizedAbsolutePath(requestedAbsolutePath);
    if (!requested.isEmpty()) keys << requested << resolved(requested);
    if (addSecurityBookmark(chosenURL, keys)) return true;

    const QString chosenPath = VTPath::pathOfURL(chosenURL);
    if (QFileInfo(chosenPath).isDir()) return addSecurityBookmark(chosenURL, keys);

    // The chosen file could not be bookmarked, so its folder is tried instead. The keys still
    // include the requested path, whose lookup then resolves to the folder's URL, not to the
    // file's.
    const QString parent = resolved(VTPath::deletingLastPathComponent(chosenPath));
    if (parent.isEmpty()) return false;
    DDLogInfo(
        QStringLiteral("File bookmark failed for %1; storing parent directory bookmark for %2")
            .arg(chosenPath, parent));
    return addSecurityBookmark(QUrl::fromLocalFile(parent), keys << parent);
}

bool VASandboxFileAccess::addRegularBookmark(const QUrl& url) {
    if (url.isEmpty()) return false;
    const VTResult<QByteArray> data = bookmarkProvider()->createBookmarkData(url, false);
    if (!data) {
        DDLogError(QStringLiteral("Regular bookmark creation of %1 failed with error: %2")
                       .arg(url.toString(), describe(data.error)));
        return false;
    }
    // Stored under the resolved path alone, the form foundBookmarkForPath looks for.
    const QString key = resolved(VTPath::pathOfURL(url));
    if (key.isEmpty()) return false;
    std::lock_guard lock(grantsMutex());
    QVariantMap dict = defaults().dictionaryForKey(kRegularBookmarksKey);
    dict.insert(key, *data.value);
    defaults().setObject(dict, kRegularBookmarksKey);
    defaults().synchronize();
    return true;
}

// Asks the user with an open panel and stores the grant for the choice. Blocks until the panel
// closes and returns the chosen URL, or an empty one on cancel. The choice may be a folder or
// another file than the one requested, so callers must not take it for the requested path.
QUrl VASandboxFileAccess::punchHoleInSandboxForPath(const QString& path, const QString& denyNotice,
                                                    bool forceDirectory) {
    // Both forms are kept: the resolved one names the real target, and the literal one opens the
    // panel where the user expects the file and becomes a key of its own.
    const QString normal = normalizedAbsolutePath(path);
    const QString real = resolved(normal);
    DDLogDebug(QStringLiteral("Punching hole in %1 (from %2)").arg(real, path));

    const QString name = VTPath::lastPathComponent(real);
    VTOpenPanelRequest request;
    request.prompt = L(QStringLiteral("Allow Access"));
    request.title = fill(L(QStringLiteral("Vantry needs permission to access %@")), name);
    request.allowsMultipleSelection = false;
    request.showsHiddenFiles = true;
    request.canCreateDirectories = false;
    request.extensionHidden = false;

    const QFileInfo realInfo(real);
    // A path that does not exist counts as a file unless the caller forces a folder.
    const bool folderRequest = forceDirectory || (realInfo.exists() && realInfo.isDir());
    if (folderRequest) {
        request.title += L(QStringLiteral(" folder"));
        request.canChooseFiles = false;
        request.canChooseDirectories = true;
        request.directoryPath = real;
        request.nameFieldValue = name;
    } else {
        request.title +=
            L(QStringLiteral(". Select the executable, or the bin folder that contains it."));
        request.canChooseFiles = true;
        request.canChooseDirectories = true;
        // The panel's filter holds the delegate by shared pointer, so it lives as long as some
        // copy of the request does.
        auto delegate = std::make_shared<VTExecutableSandboxOpenPanelDelegate>();
        delegate->setResolvedTarget(real);
        delegate->setLiteralTarget(normal);
        request.shouldEnableURL = [delegate](const QUrl& url) {
            return delegate->shouldEnableURL(url);
        };
        const QString parent = VTPath::deletingLastPathComponent(normal);
        if (!parent.isEmpty()) request.directoryPath = parent;
    }

    VTOpenPanelResult result;
    // The panel has to run on the main thread. The lambda writes to a local by reference, which
    // works only because this call waits for it.
    platform::dispatchMainSync([&] { result = VTSharedAccessPrompter()->runOpenPanel(request); });

    QUrl answer;
    if (result.chosen && !result.urls.isEmpty()) {
        answer = result.urls.first();
        const QString chosenPath = VTPath::pathOfURL(answer);
        if (QFileInfo(chosenPath).isDir())
            DDLogInfo(QStringLiteral("User granted access to folder %1 for executable %2")
                          .arg(chosenPath, real));
        else if (resolved(chosenPath) == real)
            DDLogDebug(QStringLiteral("User selected matching file: %1").arg(chosenPath));
        else
            DDLogWarn(QStringLiteral("User selected file %1 but requested %2. Using selected file "
                                     "anyway.")
                          .arg(chosenPath, real));
        QStringList extra;
        if (!normal.isEmpty() && normal != real) extra << normal;
        // When no secure bookmark can be made, even for the parent folder, the choice is at least
        // recorded as a regular one, under its own resolved path.
        if (!storeSecurityBookmarkForExecutableGrant(answer, normal, extra))
            addRegularBookmark(answer);
    } else {
        DDLogInfo(QStringLiteral("User cancelled access request for %1").arg(real));
        if (!denyNotice.isEmpty()) {
            VTAlertRequest alert;
            alert.messageText = denyNotice;
            alert.buttons = {L(QStringLiteral("OK"))};
            alert.style = VTAlertRequest::Style::Critical;
            // Posted without waiting, so the function returns before the notice is answered; the
            // alert is therefore captured by value.
            platform::dispatchMain([alert] { VTSharedAccessPrompter()->runAlert(alert, nullptr); });
        }
    }
    DDLogDebug(QStringLiteral("punchHoleInSandboxForPath returning: %1 for path: %2")
                   .arg(answer.toString(), path));
    return answer;
}

// Returns a URL for the path, asking the user only when nothing cheaper settles it. A non-empty
// answer does not prove access: the plain URL also comes back for a missing file and after a
// cancelled panel.
QUrl VASandboxFileAccess::sandboxFileHandle(const QString& path, bool forced,
                                            const QString& denyNotice, bool promptIfNotVisible) {
    (void)promptIfNotVisible;
    const QString real = resolved(normalizedAbsolutePath(path));
    const QUrl plain = real.isEmpty() ? QUrl() : QUrl::fromLocalFile(real);
    if (!existsAt(real)) {
        DDLogDebug(QStringLiteral("Not requesting sandbox access, %1 does not exist or is not "
                                  "visible to Vantry")
                       .arg(real));
        return plain;
    }
    if (vtaccess::hasFullDiskAccess()) return plain;
    // `forced` skips this shortcut, so a path that is readable now still gets a stored grant.
    if (VTFileAccess::isAccessible(real) && !forced) return plain;
    const QUrl granted = getSecurityBookmark(plain);
    if (!granted.isEmpty()) return granted;
    // A forced request is content with a recorded bookmark, even one that gave no URL above;
    // otherwise the user would be asked again each time.
    if (forced && foundBookmarkForPath(path)) return plain;

    platform::dispatchMainSync([&] { punchHoleInSandboxForPath(real, denyNotice, false); });
    // The panel's answer is ignored in favour of a new lookup, which also finds a grant given for
    // an enclosing folder.
    const QUrl after = getSecurityBookmark(plain);
    return after.isEmpty() ? plain : after;
}

// Looks for the exact resolved path in both dictionaries; a grant on an enclosing folder does not
// count. Pruning comes first, so an unreachable regular bookmark is not reported as found.
bool VASandboxFileAccess::foundBookmarkForPath(const QString& path) {
    pruneUnrestorableBookmarks();
    const QString real = resolved(sandboxExpandTildeInPath(path));
    if (real.isEmpty()) return false;
    return defaults().dictionaryForKey(kRegularBookmarksKey).contains(real) ||
           defaults().dictionaryForKey(kSecureBookmarksKey).contains(real);
}

// "~" can mean two folders when the platform's home differs from the one in the user database. The
// platform's form wins only if something exists there; otherwise the user's real home is used,
// even for a file not yet made.
QString VASandboxFileAccess::sandboxExpandTildeInPath(const QString& path) {
    if (!path.startsWith('~')) return path;
    const QString platformForm = VTPath::expandingTildeInPath(path);
    // "~user/..." names another user's folder, which the platform expansion already finds.
    if (path.size() > 1 && path[1] != '/') return platformForm;
    // Only the "~" is dropped, so the slash stays: "~/x" becomes the home folder followed by "/x",
    // and "~" alone the home folder itself.
    const QString realForm = realHomeFolder() + path.mid(1);
    if (platformForm == realForm) return realForm;
    if (existsAt(platformForm)) return platformForm;
    DDLogInfo(QStringLiteral("Notice : expanded %1 to %2 , the stringByExpandingTildeInPath "
                             "sandbox expansion is to non-existant %3")
                  .arg(path, realForm, platformForm));
    return realForm;
}

// The form used for keys: tilde expanded, outer spaces trimmed, standardised. A relative path is
// anchored at the root, not at the working directory, so usr/bin becomes /usr/bin. Links are left
// as they are.
QString VASandboxFileAccess::normalizedAbsolutePath(const QString& path) {
    if (path.isEmpty()) return path;
    QString p = sandboxExpandTildeInPath(path).trimmed();
    if (p.isEmpty()) return QStringLiteral("");
    if (!p.startsWith('/')) p.prepend('/');
    return VTPath::standardizingPath(p);
}

// Tries the path, then each parent, so the closest grant wins: for /a/b/c with keys /a and /a/b
// the answer is /a/b. Going by whole components keeps /a/b from matching /a/bc. The root itself is
// not tried.
QString VASandboxFileAccess::nearestBookmarkKeyForPath(const QString& path,
                                                       const QStringList& keys) {
    if (path.isEmpty() || keys.isEmpty()) return QString();
    QString candidate = path;
    while (candidate.size() >= 2) {
        if (keys.contains(candidate)) return candidate;
        const QString parent = VTPath::deletingLastPathComponent(candidate);
        if (parent == candidate) break;
        candidate = parent;
    }
    return QString();
}

// Finds the closest grant and resolves it, giving the URL of the granted item, which may be a
// folder above the one asked for. A grant that fails is removed; a timeout counts as a failure
// too, so a stalled resolution also costs the grant.
QUrl VASandboxFileAccess::getSecurityBookmark(const QUrl& url) {
    const QString path = resolved(VTPath::pathOfURL(url));
    if (path.isEmpty()) return QUrl();
    const QVariantMap grants = defaults().dictionaryForKey(kSecureBookmarksKey);
    const QString key = nearestBookmarkKeyForPath(path, grants.keys());
    if (key.isEmpty()) return QUrl();
    if (key != path) DDLogDebug(QStringLiteral("Using folder grant %1 for %2").arg(key, path));

    const QByteArray data = grants.value(key).toByteArray();
    bool stale = false;
    VTError error;
    const QUrl answer = resolveBookmarkData(data, kLookupResolutionOptions, &stale, &error);
    if (!stale && !error && !answer.isEmpty()) return answer;

    // The data read earlier goes along, so only entries that still hold the failed bookmark are
    // removed.
    QStringList doomed{key};
    if (path != key) doomed << path;
    removeGrantKeys(kSecureBookmarksKey, doomed, data);
    DDLogDebug(QStringLiteral("Secure bookmark was pruned, resolution of %1 failed with error: %2")
                   .arg(key, error ? describe(error) : QStringLiteral("stale bookmark")));
    return QUrl();
}

// Tries the resolved path first, then the path as written, each with its enclosing folders. An
// empty result means that no stored grant resolved.
QUrl VASandboxFileAccess::getSecurityBookmarkForPath(const QString& path) {
    if (path.isEmpty()) return QUrl();
    const QString normal = normalizedAbsolutePath(path);
    const QString real = resolved(normal);
    if (!real.isEmpty()) {
        const QUrl viaReal = getSecurityBookmark(QUrl::fromLocalFile(real));
        if (!viaReal.isEmpty()) return viaReal;
    }
    if (!normal.isEmpty() && normal != real) {
        const QUrl viaNormal = getSecurityBookmark(QUrl::fromLocalFile(normal));
        if (!viaNormal.isEmpty()) return viaNormal;
    }
    const QVariantMap grants = defaults().dictionaryForKey(kSecureBookmarksKey);
    // Last, exact keys only, including the caller's own spelling, which the normalised lookups
    // would miss. Failed entries are passed over here without being removed.
    for (const QString& key : {normal, real, path}) {
        if (key.isEmpty() || !grants.contains(key)) continue;
        bool stale = false;
        VTError error;
        const QUrl answer = resolveBookmarkData(grants.value(key).toByteArray(),
                                                kLookupResolutionOptions, &stale, &error);
        if (!stale && !error && !answer.isEmpty()) return answer;
    }
    return QUrl();
}

void VASandboxFileAccess::startAccessingSecurityScopedResource(const QUrl& url) {
    if (url.isEmpty()) return;
    bookmarkProvider()->startAccessingSecurityScopedResource(url);
}

void VASandboxFileAccess::stopAccessingSecurityScopedResource(const QUrl& url) {
    if (url.isEmpty()) return;
    bookmarkProvider()->stopAccessingSecurityScopedResource(url);
}

// Saves the regular bookmarks whose files still exist, as file URLs. The key is left out of the
// state when there are none.
void VASandboxFileAccess::willEncodeRestorableState(QVariantMap& state) {
    QVariantList urls;
    const QVariantMap regular = defaults().dictionaryForKey(kRegularBookmarksKey);
    for (auto it = regular.constBegin(); it != regular.constEnd(); ++it)
        if (existsAt(it.key())) urls << QUrl::fromLocalFile(it.key());
    if (!urls.isEmpty()) state.insert(kRegularBookmarksKey, urls);
}

void VASandboxFileAccess::didDecodeRestorableState(const QVariantMap& state) {
    (void)state;  // grants come back from the defaults, not from the window state
}

// Drops regular bookmarks whose path cannot be reached now. Secure grants are not touched; those
// go when getSecurityBookmark fails to resolve them.
void VASandboxFileAccess::pruneUnrestorableBookmarks() {
    std::lock_guard lock(grantsMutex());
    QVariantMap dict = defaults().dictionaryForKey(kRegularBookmarksKey);
    bool removed = false;
    for (auto it = dict.begin(); it != dict.end();) {
        if (VTFileAccess::isAccessible(it.key())) {
            ++it;
            continue;
        }
        DDLogDebug(QStringLiteral("Pruned regular bookmark for %1").arg(it.key()));
        // erase() gives the next position, so the loop advances only in the other branch. The key
        // is logged before this, while the iterator is still valid.
        it = dict.erase(it);
        removed = true;
    }
    if (!removed) return;
    defaults().setObject(dict, kRegularBookmarksKey);
    defaults().synchronize();
}

// Asks first, then sets the mode. Returns at once, as the work is queued on the main thread; the
// completion runs there after the chmod attempt, and not when the user declines.
void VASandboxFileAccess::makeFileExecutable(const QString& path, QWidget* sender,
                                             std::function<void()> completion) {
    // The widget may be destroyed before the queued block runs; the guarded pointer then turns
    // null instead of dangling.
    QPointer<QWidget> anchor(sender);
    platform::dispatchMain([path, anchor, completion = std::move(completion)] {
        VTAlertRequest alert;
        alert.messageText = L(QStringLiteral("Make executable?"));
        alert.informativeText =
            fill(L(QStringLiteral("%@ has improper permissions set. Click OK to have Vantry set "
                                  "this automatically.")),
                 VTPath::lastPathComponent(path));
        alert.buttons = {L(QStringLiteral("OK")), L(QStringLiteral("Cancel"))};
        alert.style = VTAlertRequest::Style::Informational;
        const int response = VTSharedAccessPrompter()->runAlert(alert, anchor.data());
        if (response != kAlertFirstButtonReturn) return;
        const QByteArray native = QFile::encodeName(path);
        // Replaces all the permission bits: the owner may read, write and run the file, everyone
        // else may read and run it.
        if (::chmod(native.constData(), 0755) != 0)
            DDLogWarn(QStringLiteral("Could not make %1 executable").arg(path));
        if (completion) completion();
    });
}

// Decides what can be picked in the panel: folders, the target under either of its names, and
// files beside it. For /opt/bin/tool, /opt/bin/other is enabled and /opt/lib/x is not.
bool VTExecutableSandboxOpenPanelDelegate::shouldEnableURL(const QUrl& url) const {
    const QString path = VTPath::pathOfURL(url);
    // Folders stay enabled wherever they are, since the user has to move through them and may
    // choose the one that holds the executable.
    if (QFileInfo(path).isDir()) return true;
    if (!m_resolvedTarget.isEmpty() && resolved(path) == m_resolvedTarget) return true;
    if (!m_literalTarget.isEmpty() && path == m_literalTarget) return true;
    const QString parent = resolved(VTPath::deletingLastPathComponent(path));
    if (parent.isEmpty()) return false;
    return (!m_resolvedTarget.isEmpty() &&
            parent == VTPath::deletingLastPathComponent(m_resolvedTarget)) ||
           (!m_literalTarget.isEmpty() &&
            parent == VTPath::deletingLastPathComponent(m_literalTarget));
}
