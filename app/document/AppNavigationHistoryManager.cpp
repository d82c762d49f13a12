/*
 * Moves a position through a list of document URLs and finds a document's neighbours in its
 * folder. The list, the index and the current URL change together in blocks run synchronously on
 * one serial queue, and answers are copied out through captured locals. An opened document enters
 * through documentDidOpen, which records it and then posts the menu updater to the main thread;
 * going back or forward only moves the position. The sibling lookup uses none of this state: it
 * borrows access to the folder, lists it and gives the access back.
 */
#include "app/document/AppNavigationHistoryManager.h"

#include "app/document/BookmarkAccessManager.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTSiblingFileList.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/SharedInstance.h"

AppNavigationHistoryManager& AppNavigationHistoryManager::sharedManager() {
    return platform::sharedInstance<AppNavigationHistoryManager>([] { return new AppNavigationHistoryManager(); });
}

AppNavigationHistoryManager::AppNavigationHistoryManager()
    : m_historyQueue(std::make_unique<platform::SerialQueue>(kHistoryQueueLabel)) {}

AppNavigationHistoryManager::~AppNavigationHistoryManager() = default;

// Call this only from a block already running on the history queue; it does no queueing itself.
// The index follows its entry: with [A, B, C] at index 2, removing A gives index 1, still C.
// Removing the current entry moves the index to the one before it, or to 0. The current URL is
// left alone, and an emptied list ends with index 0, so callers must put both right.
void AppNavigationHistoryManager::removeLocked(const QUrl& url) {
    const qsizetype at = m_navigationHistory.indexOf(url);
    if (at < 0) return;
    m_navigationHistory.removeAt(at);
    if (m_currentHistoryIndex >= at)
        m_currentHistoryIndex = qMax<qint64>(0, m_currentHistoryIndex - 1);
}

void AppNavigationHistoryManager::addToHistory(const QUrl& url) {
    if (url.isEmpty()) return;
    m_historyQueue->sync([&] {
        // After goBack or goForward the current URL is already the one being opened, so returning
        // here keeps the forward entries.
        if (url == m_currentDocumentURL) return;
        removeLocked(url);
        // The index has already been adjusted for the removal. With [A, B, C] at B, adding A first
        // gives [B, C] at index 0, then [B], and finally [B, A] at index 1.
        if (m_currentHistoryIndex >= 0 && m_currentHistoryIndex < m_navigationHistory.size() - 1)
            m_navigationHistory.resize(m_currentHistoryIndex + 1);
        m_navigationHistory.append(url);
        m_currentHistoryIndex = m_navigationHistory.size() - 1;
        m_currentDocumentURL = url;
        DDLogDebug(QStringLiteral("App Navigation: Added to history: %1 (index: %2)")
                       .arg(url.toString())
                       .arg(m_currentHistoryIndex));
    });
}

void AppNavigationHistoryManager::removeFromHistory(const QUrl& url) {
    if (url.isEmpty()) return;
    m_historyQueue->sync([&] {
        // Without this check, removing an unknown URL would still be logged as a removal.
        if (!m_navigationHistory.contains(url)) return;
        removeLocked(url);
        // When the current document goes, its predecessor becomes current: [A, B, C] at B turns
        // into [A, C] with A current. If it was the first entry, the next one takes its place at
        // index 0.
        if (url == m_currentDocumentURL) {
            if (m_navigationHistory.isEmpty()) {
                m_currentHistoryIndex = -1;
                m_currentDocumentURL = QUrl();
            } else {
                m_currentHistoryIndex =
                    qMin<qint64>(m_currentHistoryIndex, m_navigationHistory.size() - 1);
                m_currentDocumentURL = m_navigationHistory.at(m_currentHistoryIndex);
            }
        } else if (m_navigationHistory.isEmpty()) {
            m_currentHistoryIndex = -1;
        }
        DDLogDebug(QStringLiteral("App Navigation: Removed from history: %1").arg(url.toString()));
    });
}

void AppNavigationHistoryManager::clearHistory() {
    m_historyQueue->sync([&] {
        m_navigationHistory.clear();
        m_currentHistoryIndex = -1;
        m_currentDocumentURL = QUrl();
        DDLogDebug(QStringLiteral("App Navigation: History cleared"));
    });
}

bool AppNavigationHistoryManager::canGoBack() const {
    bool answer = false;
    // Index 0 is the oldest entry and -1 means an empty history, so neither has anything behind
    // it.
    m_historyQueue->sync([&] { answer = m_currentHistoryIndex > 0; });
    return answer;
}

bool AppNavigationHistoryManager::canGoForward() const {
    bool answer = false;
    m_historyQueue->sync([&] {
        answer =
            m_currentHistoryIndex >= 0 && m_currentHistoryIndex < m_navigationHistory.size() - 1;
    });
    return answer;
}

QUrl AppNavigationHistoryManager::goBack() {
    QUrl answer;
    m_historyQueue->sync([&] {
        if (m_currentHistoryIndex <= 0) return;
        --m_currentHistoryIndex;
        m_currentDocumentURL = m_navigationHistory.at(m_currentHistoryIndex);
        answer = m_currentDocumentURL;
    });
    return answer;
}

QUrl AppNavigationHistoryManager::goForward() {
    QUrl answer;
    m_historyQueue->sync([&] {
        if (m_currentHistoryIndex < 0 || m_currentHistoryIndex >= m_navigationHistory.size() - 1)
            return;
        ++m_currentHistoryIndex;
        m_currentDocumentURL = m_navigationHistory.at(m_currentHistoryIndex);
        answer = m_currentDocumentURL;
    });
    return answer;
}

void AppNavigationHistoryManager::goToHistoryItemAtIndex(qint64 index) {
    m_historyQueue->sync([&] {
        if (index < 0 || index >= m_navigationHistory.size()) return;
        // Only the position moves. Later entries stay in the list, so goForward still reaches
        // them.
        m_currentHistoryIndex = index;
        m_currentDocumentURL = m_navigationHistory.at(index);
    });
}

QList<QUrl> AppNavigationHistoryManager::historyItems() const {
    QList<QUrl> items;
    m_historyQueue->sync([&] { items = m_navigationHistory; });
    return items;
}

qint64 AppNavigationHistoryManager::currentHistoryIndex() const {
    qint64 index = -1;
    m_historyQueue->sync([&] { index = m_currentHistoryIndex; });
    return index;
}

QUrl AppNavigationHistoryManager::currentDocumentURL() const {
    QUrl url;
    m_historyQueue->sync([&] { url = m_currentDocumentURL; });
    return url;
}

void AppNavigationHistoryManager::documentWillClose(const QUrl& url) {
    (void)url;  // closed documents stay in the history
}

void AppNavigationHistoryManager::documentDidOpen(const QUrl& url) {
    addToHistory(url);
    std::function<void()> updater;
    {
        std::lock_guard lock(m_updaterMutex);
        // The copy lets the lock go before dispatching, and a rebuild already queued keeps its
        // updater even if another is set meanwhile. The rebuild is queued even when addToHistory
        // changed nothing.
        updater = m_historyMenuUpdater;
    }
    if (updater) platform::dispatchMainAsync(std::move(updater));
}

void AppNavigationHistoryManager::setHistoryMenuUpdater(std::function<void()> updater) {
    std::lock_guard lock(m_updaterMutex);
    m_historyMenuUpdater = std::move(updater);
}

QList<QUrl> AppNavigationHistoryManager::siblingDocumentURLsForURL(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    const QString path = url.toLocalFile();
    const QString folder = VTPath::deletingLastPathComponent(path);
    if (path.isEmpty() || folder.isEmpty()) return {};
    BookmarkAccessManager& access = BookmarkAccessManager::sharedManager();
    // Passing true allows the user to be asked for the folder, so this call can block until a
    // panel is answered.
    const QUrl folderURL = access.URLByEnsuringAccessToDirectoryAtPath(folder, true);
    if (folderURL.isEmpty()) return {};
    const QList<QUrl> siblings =
        VTSiblingFileList::documentURLsInDirectoryAtURL(folderURL, VTPath::pathExtension(path));
    // Access is given up only after the folder has been listed. The returned URLs come without any
    // access of their own.
    access.stopAccessForURL(folderURL);
    return siblings;
}

QUrl AppNavigationHistoryManager::siblingDocumentURLForURL(const QUrl& url, qint64 offset) {
    const QList<QUrl> siblings = siblingDocumentURLsForURL(url);
    // Zero must leave before the loop: the countdown would go from 0 to -1 and never meet its end
    // condition.
    if (offset == 0) return QUrl();
    // Binary files named like documents are passed over; only the files walked past are read.
    const qint64 step = offset > 0 ? 1 : -1;
    qint64 remaining = offset > 0 ? offset : -offset;
    // The distance counts every place in the list, while remaining counts only files that are not
    // binary. For offset 2 with a binary file, C and D following, distance 1 is skipped, distance
    // 2 leaves one to go, and distance 3 returns D. An empty sibling ends the walk at either end
    // of the list.
    for (qint64 distance = step;; distance += step) {
        const QUrl sibling = VTSiblingFileList::siblingInURLs(siblings, url, distance);
        if (sibling.isEmpty()) return QUrl();
        if (VTFileAccess::holdsBinaryData(sibling.toLocalFile())) continue;
        if (--remaining == 0) return sibling;
    }
}
