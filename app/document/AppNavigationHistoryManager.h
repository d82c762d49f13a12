#pragma once
// The application-wide back and forward history of opened documents (one list for all
// windows, shown in the History menu), and the previous and next document in a file's folder.
//
// Every read and change of the history runs synchronously on one serial queue, so it may be
// called from any thread and changes never interleave.
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class SerialQueue;
}

class AppNavigationHistoryManager {
  public:
    static constexpr const char* kHistoryQueueLabel = "com.vantry.navigationHistory";

    static AppNavigationHistoryManager& sharedManager();

    AppNavigationHistoryManager();
    ~AppNavigationHistoryManager();
    AppNavigationHistoryManager(const AppNavigationHistoryManager&) = delete;
    AppNavigationHistoryManager& operator=(const AppNavigationHistoryManager&) = delete;

    // Makes the URL the newest entry (an empty URL and the current URL change nothing): an
    // earlier entry of it is removed and the entries after the current one are dropped.
    void addToHistory(const QUrl& url);
    void removeFromHistory(const QUrl& url);
    void clearHistory();

    bool canGoBack() const;
    bool canGoForward() const;
    // The URL moved to, or an empty URL (nothing changes) when there is none. The caller opens
    // it; its later documentDidOpen() leaves the position alone.
    QUrl goBack();
    QUrl goForward();
    // An index outside the history is ignored.
    void goToHistoryItemAtIndex(qint64 index);

    QList<QUrl> historyItems() const;
    // -1 exactly when nothing is current.
    qint64 currentHistoryIndex() const;
    QUrl currentDocumentURL() const;

    void documentWillClose(const QUrl& url);
    // Records the open, then queues the History menu rebuild on the main thread.
    void documentDidOpen(const QUrl& url);

    // The application controller's History menu rebuild.
    void setHistoryMenuUpdater(std::function<void()> updater);

    // The navigable documents of the URL's folder in file-browser order; empty when the
    // folder cannot be reached or holds none. Asks for folder access (and gives it back).
    static QList<QUrl> siblingDocumentURLsForURL(const QUrl& url);
    // The document `offset` places away in that list (-1 previous, +1 next), binary files not
    // counted; empty at either end (no wrapping) and for an offset of 0.
    static QUrl siblingDocumentURLForURL(const QUrl& url, qint64 offset);

  private:
    void removeLocked(const QUrl& url);

    std::unique_ptr<platform::SerialQueue> m_historyQueue;
    // Touched only on the history queue.
    QList<QUrl> m_navigationHistory;
    qint64 m_currentHistoryIndex = -1;
    QUrl m_currentDocumentURL;

    std::mutex m_updaterMutex;
    std::function<void()> m_historyMenuUpdater;
};
