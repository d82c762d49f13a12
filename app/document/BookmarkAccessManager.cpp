/*
 * Obtains access to folders through stored bookmarks and counts the accesses it has started. A
 * request is reduced to a folder and then tries full disk access, the stored bookmark, a panel and
 * finally the plain folder URL, returning the first that works. Bookmark data lives in the user
 * defaults under a key made from the path; the counts live in a map behind a mutex. A caller hands
 * the returned URL back to stopAccessForURL when it is done.
 */
#include "app/document/BookmarkAccessManager.h"

#include <QFileInfo>
#include <QList>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {

// A window above this level floats over everything; it comes back at the modal panel level
// when it belongs to a keep-on-top document, else at the normal level.
constexpr int kRaisedLevelThreshold = 1000;
constexpr int kFloatingLevel = 8;

}  // namespace

// Checking and inserting happen under one lock, so of several threads asking about the same folder
// only one gets true. Claiming works on the standardized path, and nothing here releases a claim,
// so a declined folder is not asked about again through this guard.
bool VTFolderAccessPromptGuard::claimPromptForPath(const QString& path) {
    if (path.isEmpty()) return false;
    const QString standard = VTPath::standardizingPath(path);
    std::lock_guard lock(m_mutex);
    if (m_claimedPaths.contains(standard)) return false;
    m_claimedPaths.insert(standard);
    return true;
}

QSet<QString> VTFolderAccessPromptGuard::claimedPaths() const {
    std::lock_guard lock(m_mutex);
    return m_claimedPaths;
}

BookmarkAccessManager& BookmarkAccessManager::sharedManager() {
    return platform::sharedInstance<BookmarkAccessManager>([] { return new BookmarkAccessManager(); });
}

QHash<QUrl, int> BookmarkAccessManager::startedURLs() const {
    std::lock_guard lock(m_mutex);
    return m_startedURLs;
}

QString BookmarkAccessManager::bookmarkKeyForPath(const QString& path) {
    const QString standard = VTPath::standardizingPath(path);
    // The raw path stands in when standardizing gives nothing, so that the key is not the bare
    // prefix.
    return QLatin1String(kBookmarkKeyPrefix) + (standard.isEmpty() ? path : standard);
}

QUrl BookmarkAccessManager::resolveBookmarkForPath(const QString& path, bool* stale) {
    // Reset first, because the early return below would otherwise leave the caller's old value in
    // place.
    if (stale) *stale = false;
    const QByteArray data =
        platform::UserDefaults::standardUserDefaults().dataForKey(bookmarkKeyForPath(path));
    if (data.isEmpty()) return QUrl();
    VTError error;
    const QUrl url = VASandboxFileAccess::resolveBookmarkData(
        data, VASandboxFileAccess::kLookupResolutionOptions, stale, &error);
    if (error) return QUrl();
    return url;
}

bool BookmarkAccessManager::storeBookmarkForURL(const QUrl& url) {
    return storeBookmarkForURL(url, QString());
}

bool BookmarkAccessManager::storeBookmarkForURL(const QUrl& url, const QString& alsoForPath) {
    const VTResult<QByteArray> data =
        VASandboxFileAccess::bookmarkProvider()->createBookmarkData(url, true);
    if (!data) {
        DDLogError(QStringLiteral("Folder bookmark creation of %1 failed with error: %2")
                       .arg(url.toString(), data.error.message));
        return false;
    }
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString urlPath = VTPath::pathOfURL(url);
    defaults.setObject(*data.value, bookmarkKeyForPath(urlPath));
    // The folder picked may differ from the one asked for. If /a/notes was requested and /a
    // chosen, the same bookmark is stored under both keys, so the next lookup of /a/notes finds
    // it.
    if (!alsoForPath.isEmpty() &&
        VTPath::standardizingPath(alsoForPath) != VTPath::standardizingPath(urlPath))
        defaults.setObject(*data.value, bookmarkKeyForPath(alsoForPath));
    return true;
}

// Counts a start only after the provider has granted it. An empty URL gives false, so callers may
// pass the result of a failed lookup straight in.
bool BookmarkAccessManager::startAndRecord(const QUrl& url) {
    if (url.isEmpty()) return false;
    if (!VASandboxFileAccess::bookmarkProvider()->startAccessingSecurityScopedResource(url))
        return false;
    std::lock_guard lock(m_mutex);
    ++m_startedURLs[url];
    return true;
}

QUrl BookmarkAccessManager::URLByEnsuringAccessToDirectoryAtPath(const QString& path,
                                                                 bool promptIfNeeded) {
    if (path.isEmpty()) return QUrl();
    const QString standard = VTPath::standardizingPath(path);
    const QFileInfo info(standard);
    QString folder;
    // An existing file stands for the folder that holds it. A path that does not exist is taken as
    // a file yet to be made: /notes/new.md gives /notes. A path without a parent of its own stays
    // as it is.
    if (info.exists()) {
        folder = info.isDir() ? standard : VTPath::deletingLastPathComponent(standard);
    } else {
        const QString parent = VTPath::deletingLastPathComponent(standard);
        folder = (parent.isEmpty() || parent == standard) ? standard : parent;
    }
    if (folder.isEmpty()) return QUrl();

    // Nothing is started or counted on this route, as no bookmark is needed.
    if (vtaccess::hasFullDiskAccess()) return QUrl::fromLocalFile(folder);

    bool stale = false;
    QUrl url = resolveBookmarkForPath(folder, &stale);
    // A stale bookmark still resolved, so its URL can be used to write a new one. Resolving again
    // then takes the URL from the renewed data.
    if (!url.isEmpty() && stale) {
        storeBookmarkForURL(url, folder);
        url = resolveBookmarkForPath(folder, &stale);
    }
    if (startAndRecord(url)) return url;

    if (promptIfNeeded) {
        // The panel waits for the user, so it is not shown while a script command is being
        // handled. The plain folder URL is still tried below.
        if (vtaccess::isHandlingScriptCommand()) {
            vtaccess::appleScriptLog(
                QStringLiteral("Skipping wiki-link folder access prompt during Apple Event for %1")
                    .arg(folder));
        } else if (m_promptGuard.claimPromptForPath(folder)) {
            QUrl answer;
            // The calling thread waits here until the panel is closed, which is why answer can be
            // captured by reference. A URL that comes back has already been started and counted.
            platform::dispatchMainSync([&] { answer = promptForWikiFolderAccessAtPath(folder); });
            if (!answer.isEmpty()) return answer;
        }
    }

    const QUrl plain = QUrl::fromLocalFile(folder);
    if (startAndRecord(plain)) return plain;
    // A folder that is merely accessible is returned without a recorded start.
    return VTFileAccess::isAccessible(folder) ? plain : QUrl();
}

void BookmarkAccessManager::stopAccessForURL(const QUrl& url) {
    if (url.isEmpty()) return;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_startedURLs.find(url);
        // A URL with no recorded start ends here, so the provider is not told to stop something
        // this class did not start. Otherwise each call undoes one start: a count of 2 drops to 1,
        // and the entry goes when it reaches 0.
        if (it == m_startedURLs.end()) return;
        if (--it.value() <= 0) m_startedURLs.erase(it);
    }
    VASandboxFileAccess::bookmarkProvider()->stopAccessingSecurityScopedResource(url);
}

QUrl BookmarkAccessManager::promptForWikiFolderAccessAtPath(const QString& folder) {
    QUrl chosen;
    if (runWikiAccessOpenPanel(&chosen, folder) != 1) return QUrl();
    return accessURLFromWikiPanelChoice(chosen, folder);
}

// Returns 1 with the folder in *chosen, or 0 when the panel was dismissed or gave no URL.
int BookmarkAccessManager::runWikiAccessOpenPanel(QUrl* chosen, const QString& folder) {
    auto prompter = VTSharedAccessPrompter();
    // Windows that float (a URL command may have raised one) would cover the panel: lower them
    // for its duration and keep pending delayed restores from raising them again.
    const QList<VTAccessPrompter::RaisedWindow> raised = prompter->raisedWindows();
    for (const auto& w : raised) {
        prompter->setWindowLevel(w.window, 0);
        prompter->cancelPendingLevelRestores(w.window);
    }
    prompter->activateApplication();

    VTOpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.message = vtlocalized::localizedStringFromTable(
        QStringLiteral("Vantry needs access to this folder to scan wiki links."),
        QStringLiteral("Localizable"));
    request.directoryPath = folder;
    request.aboveAllWindows = true;
    const VTOpenPanelResult result = prompter->runOpenPanel(request);

    for (const auto& w : raised) {
        // A window saved at 1000 or above is not raised that high again, because the delayed
        // restore that might have lowered it was cancelled above. Level 1000 becomes 8 for a
        // keep-on-top document and 0 for others, while a saved level of 3 is put back unchanged.
        int level = w.level;
        if (level >= kRaisedLevelThreshold)
            level = prompter->isKeepOnTopDocumentWindow(w.window) ? kFloatingLevel : 0;
        prompter->setWindowLevel(w.window, level);
    }
    if (!result.chosen || result.urls.isEmpty()) return 0;
    if (chosen) *chosen = result.urls.first();
    return 1;
}

QUrl BookmarkAccessManager::accessURLFromWikiPanelChoice(const QUrl& chosen,
                                                         const QString& requestedPath) {
    if (chosen.isEmpty() || !storeBookmarkForURL(chosen, requestedPath)) return QUrl();
    // The bookmark is read back and its resolved URL is started in place of the panel's, so the
    // caller holds the same URL that was counted. The requested path is looked up first, then the
    // chosen folder's own key.
    QUrl url = resolveBookmarkForPath(requestedPath, nullptr);
    if (url.isEmpty()) url = resolveBookmarkForPath(VTPath::pathOfURL(chosen), nullptr);
    if (url.isEmpty()) return QUrl();
    return startAndRecord(url) ? url : QUrl();
}
