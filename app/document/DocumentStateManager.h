#pragma once
// The shared store of per-document state: one XML property list per document (and per
// alternate view) in "DocumentStates" inside the support folder, named by a SHA-256 hash of
// the document's path and modification date, plus an index ("bookmarks.plist") that finds a
// document's earlier state by its path after its file has changed.
//
// Every operation on one document runs on that document's own serial lane, so an update's
// read, merge and write never interleave with another update, save, load or delete of the
// same document. Asynchronous completions arrive on the main thread; the synchronous forms
// are for the main thread and wait for the document's lane.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/VTError.h"

namespace platform {
class SerialQueue;
class WebView;
}  // namespace platform

// How the store makes and follows bookmarks of documents; tests substitute their own to show
// moved files and failing resolutions.
class DocumentStateBookmarks {
  public:
    struct Resolution {
        QUrl url;            // empty when the bookmark could not be resolved
        bool stale = false;  // also set on a time-out
        VTError error;
    };

    virtual ~DocumentStateBookmarks() = default;
    virtual VTResult<QByteArray> createBookmark(const QUrl& documentURL) = 0;
    // May block for a while; the store calls it only on resolutionQueue().
    virtual Resolution resolveBookmark(const QByteArray& data) = 0;
    // The shared queue bookmark resolutions run on, one at a time.
    virtual platform::SerialQueue& resolutionQueue() = 0;

    // The bookmarks of VASandboxFileAccess (on Linux the data is the file's path): each
    // resolution waits at most 2.5 s, on its shared bookmark resolution queue.
    static std::shared_ptr<DocumentStateBookmarks> sandboxBookmarks();
};

class DocumentStateManager {
  public:
    using SaveCompletion = std::function<void(bool success, const VTError& error)>;
    using LoadCompletion =
        std::function<void(const std::optional<QVariantMap>& state, const VTError& error)>;
    using BookmarkCompletion =
        std::function<void(const std::optional<QByteArray>& bookmark, const VTError& error)>;
    using ResolveCompletion =
        std::function<void(const QUrl& url, const VTError& error, bool notStale)>;
    using HistoryCompletion = std::function<void(const std::optional<QList<QUrl>>& urls,
                                                 qint64 currentIndex, const VTError& error)>;
    // Completions of the page bridge's entry points: the error as its message (null: none).
    using BridgeSaveCompletion = std::function<void(bool success, const QString& errorMessage)>;
    using BridgeLoadCompletion =
        std::function<void(const std::optional<QVariantMap>& state, const QString& errorMessage)>;

    static constexpr const char* kStatesFolderName = "DocumentStates";
    static constexpr const char* kBookmarksFileName = "bookmarks.plist";
    static constexpr const char* kBookmarksQueueLabel =
        "com.vantry.DocumentStateManager.bookmarksQueue";
    static constexpr const char* kBookmarkCreationQueueLabel =
        "com.vantry.DocumentStateManager.bookmarkCreation";
    // State files older than this are removed by cleanupStaleData(), and states of documents
    // that cannot be found (a drive that is not mounted, say) are pruned only at this age.
    static constexpr qint64 kStaleAgeSeconds = 2592000;  // 30 days

    // The one store of the process, over the support folder.
    static DocumentStateManager& sharedManager();

    // A store in `supportFolder`/DocumentStates; an empty folder means no state folder (every
    // write fails, every read finds nothing). Loads the index, then prunes and upgrades it in
    // the background.
    explicit DocumentStateManager(const QString& supportFolder,
                                  std::shared_ptr<DocumentStateBookmarks> bookmarks = nullptr);
    // Lets running work finish; work not started is dropped.
    ~DocumentStateManager();
    DocumentStateManager(const DocumentStateManager&) = delete;
    DocumentStateManager& operator=(const DocumentStateManager&) = delete;

    // ---- Page bridge (native side of window.documentStateManager) ----

    // Installs a fresh window.documentStateManager in the page (dropping an earlier one).
    void registerJavaScriptMethodsWithWebView(platform::WebView* webView);
    // Takes the request the page holds in hand and performs it. Requests are bound to
    // `documentURL`, the file of the document that owns the web view: a request naming any
    // other document is refused.
    void processPendingCallbacksForWebView(platform::WebView* webView, const QUrl& documentURL);
    void executeCallback(const QString& callbackId, const QVariantMap& callback,
                         platform::WebView* webView, const QUrl& documentURL);
    void saveDocumentState(const QVariantMap& state, const QString& documentURL,
                           BridgeSaveCompletion completion);
    void loadDocumentState(const QString& documentURL, BridgeLoadCompletion completion);
    void updateDocumentState(const QVariantMap& updates, const QString& documentURL,
                             BridgeSaveCompletion completion);
    void updateDocumentState(const QVariantMap& updates, const QString& documentURL,
                             const QVariantMap& mergeOptions, BridgeSaveCompletion completion);
    // Answer a request on a later turn of the main loop, then poll for the next one (still
    // bound to `documentURL`). The store must outlive the web view's pending answers, as the
    // shared one does.
    void callJavaScriptCallback(const QString& callbackId, bool success,
                                const QString& errorMessage, platform::WebView* webView,
                                const QUrl& documentURL);
    void callJavaScriptCallback(const QString& callbackId, const std::optional<QVariantMap>& state,
                                const QString& errorMessage, platform::WebView* webView,
                                const QUrl& documentURL);

    // ---- Asynchronous operations (completions on the main thread) ----

    // Replaces the whole state. Without a URL or a state folder the completion runs at once,
    // on the caller's thread, with false.
    void saveState(const QVariantMap& state, const QUrl& documentURL, SaveCompletion completion);
    void saveState(const QVariantMap& state, const QUrl& documentURL, const QString& viewInstanceID,
                   bool isAlternateView, SaveCompletion completion);
    void loadStateForDocument(const QUrl& documentURL, LoadCompletion completion);
    void loadStateForDocument(const QUrl& documentURL, const QString& viewInstanceID,
                              bool isAlternateView, LoadCompletion completion);
    // Load, merge and save as one step of the document's lane. A stored state that cannot be
    // parsed fails the update with the parse error and is left as it is.
    void updateState(const QVariantMap& updates, const QUrl& documentURL,
                     SaveCompletion completion);
    void updateState(const QVariantMap& updates, const QUrl& documentURL,
                     const QString& viewInstanceID, bool isAlternateView,
                     SaveCompletion completion);
    void updateState(const QVariantMap& updates, const QUrl& documentURL,
                     const QVariantMap& mergeOptions, SaveCompletion completion);
    void updateState(const QVariantMap& updates, const QUrl& documentURL,
                     const QString& viewInstanceID, bool isAlternateView,
                     const QVariantMap& mergeOptions, SaveCompletion completion);
    // Deletes the state file of the current hash and its index entry.
    void deleteStateForDocument(const QUrl& documentURL, SaveCompletion completion);
    // Creates the document's bookmark and records it in the index.
    void createBookmarkForDocument(const QUrl& documentURL, BookmarkCompletion completion);
    void resolveBookmark(const QByteArray& bookmark, ResolveCompletion completion);
    // The index lookup by path, as loads use it when the current file name has no state.
    void findStateByBookmarkForDocument(const QUrl& documentURL, LoadCompletion completion);

    void updateScrollPosition(const QVariant& position, const QUrl& documentURL,
                              SaveCompletion completion);
    void updateSearchKeywords(const QString& keywords, const QUrl& documentURL,
                              SaveCompletion completion);
    void updateBookmarks(const QVariantList& bookmarks, const QUrl& documentURL,
                         SaveCompletion completion);
    void updateUIState(const QVariantMap& uiState, const QUrl& documentURL,
                       SaveCompletion completion);
    void saveNavigationHistory(const QList<QUrl>& history, qint64 currentIndex,
                               const QUrl& documentURL, SaveCompletion completion);
    void loadNavigationHistoryForDocument(const QUrl& documentURL, HistoryCompletion completion);
    void updateNavigationHistory(const QList<QUrl>& history, qint64 currentIndex,
                                 const QUrl& documentURL, SaveCompletion completion);
    void clearNavigationHistoryForDocument(const QUrl& documentURL, SaveCompletion completion);

    // Removes state files not modified for kStaleAgeSeconds, in the background.
    void cleanupStaleData();

    // ---- Synchronous operations (never from the store's own queues) ----

    std::optional<QVariantMap> syncPerDocumentUIStateForDocumentURL(const QUrl& documentURL);
    std::optional<QVariantMap> syncPerDocumentUIStateForDocumentURL(const QUrl& documentURL,
                                                                    const QString& viewInstanceID,
                                                                    bool isAlternateView);
    bool saveStateUpdatesSynchronously(const QVariantMap& updates, const QUrl& documentURL);
    bool saveStateUpdatesSynchronously(const QVariantMap& updates, const QUrl& documentURL,
                                       const QString& viewInstanceID, bool isAlternateView);
    bool saveStateUpdatesSynchronously(const QVariantMap& updates, const QUrl& documentURL,
                                       const QString& viewInstanceID, bool isAlternateView,
                                       const QVariantMap& mergeOptions);
    std::optional<QString> syncPanelTempKeywordsForDocumentURL(const QUrl& documentURL);
    std::optional<QVariantMap> findStateByBookmarkForDocumentSync(const QUrl& documentURL);

    // Merges `updates` into `target` ("deepMerge", "arrayMergeStrategy").
    static void mergeState(const QVariantMap& updates, QVariantMap& target,
                           const QVariantMap& mergeOptions);

    // File names.
    static QString SHA256Hash(const QByteArray& data);
    static QString hashForURL(const QUrl& documentURL);
    static QString storageKeyForDocumentURL(const QUrl& documentURL, const QString& viewInstanceID,
                                            bool isAlternateView);
    QString stateFileURLForDocumentURL(const QUrl& documentURL, const QString& viewInstanceID,
                                       bool isAlternateView) const;
    QString stateFileURLForFilenameHash(const QString& filenameHash) const;

    // Index entries.
    static QString standardizedPath(const QString& path);
    static std::optional<QByteArray> bookmarkDataFromEntry(const QVariant& entry);
    static std::optional<QString> pathFromBookmarkEntry(const QVariant& entry);
    static QVariantMap bookmarkEntryForURL(const QUrl& documentURL, const QByteArray& bookmark);

    // The parsed contents of every state file, and {"fileCount", "totalSize"} of them.
    QVariantList allStoredStates() const;
    QVariantMap getStorageStats() const;

    QString stateStorageDirectory() const { return m_stateStorageDirectory; }
    QString bookmarksFile() const { return m_bookmarksFile; }
    // A copy of the index, taken on the bookmarks queue.
    QVariantMap bookmarks() const;

  private:
    struct Lanes;

    void answerPage(const QString& script, platform::WebView* webView, const QUrl& documentURL);

    // Start-up.
    void setupStorageDirectory(const QString& supportFolder);
    void loadBookmarks();
    void pruneOrphanedBookmarks();
    void migrateLegacyBookmarkPathsIfNeeded();
    // Index; called on the bookmarks queue (saveBookmarks from anywhere).
    void saveBookmarks();
    void storeBookmarkEntry(const QVariantMap& entry, const QString& filenameHash);

    // Lookups through the index; stateForResolvedBookmarkHash runs on the resolution queue.
    QStringList candidateFilenameHashesForDocumentURL(const QUrl& documentURL,
                                                      const QVariantMap& snapshot) const;
    static QStringList resolvableCandidateHashes(const QStringList& candidates,
                                                 const QVariantMap& snapshot);
    std::optional<QVariantMap> stateForResolvedBookmarkHash(const QString& filenameHash,
                                                            const QUrl& documentURL,
                                                            const QVariantMap& snapshot);
    static std::optional<QVariantMap> dictionaryFromStateFileURL(const QString& path);

    // Lane work.
    enum class StoredFile { Missing, Sound, Unreadable, Damaged };
    struct Stored {
        StoredFile found = StoredFile::Missing;
        std::optional<QVariantMap> state;
        VTError error;  // a parse error
    };
    static Stored loadStateFromFile(const QString& path);
    QString laneKey(const QUrl& documentURL) const;
    // The stored state as a load sees it, and what was found at the state file's place.
    VTResult<QVariantMap> loadOnLane(const QUrl& documentURL, const QString& viewInstanceID,
                                     bool isAlternateView, StoredFile& found);
    std::optional<QVariantMap> syncReadOnLane(const QUrl& documentURL,
                                              const QString& viewInstanceID, bool isAlternateView);
    void saveOnLane(const QVariantMap& state, const QUrl& documentURL,
                    const QString& viewInstanceID, bool isAlternateView,
                    std::optional<StoredFile> found, const SaveCompletion& completion);
    // Writes atomically. An existing file that does not parse as a state is moved aside
    // first; one that cannot be read is never written over.
    VTError writeStateFile(const QString& path, const QVariantMap& state,
                           std::optional<StoredFile> found);

    QString m_stateStorageDirectory;
    QString m_bookmarksFile;
    std::shared_ptr<DocumentStateBookmarks> m_bookmarkService;
    QVariantMap m_bookmarks;              // only on m_bookmarksQueue
    std::atomic<bool> m_stopping{false};  // set by the destructor: start no further work

    // Destroyed in reverse order: lanes first, since their work waits on the queues.
    std::unique_ptr<platform::SerialQueue> m_bookmarksQueue;
    std::unique_ptr<platform::SerialQueue> m_bookmarkCreationQueue;
    std::unique_ptr<Lanes> m_lanes;
};
