#pragma once
// The document's watching: which files it follows (the primary source, the stylesheet and its
// Sass siblings, included files and the page's local images), what was last seen of them, what
// a change means for the preview and the folder event stream of sources the file watcher
// cannot follow alone. One per document, reached as doc.watch(): made with the document and
// destroyed before the document's fields, so that its connections (the watcher's and the
// stream's events) are gone before what they read. Delayed calls keep the document as their
// target, so cancelling the document's delayed calls cancels these too. Main thread unless
// noted.
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <optional>

class MarkdownDocument;

namespace platform {
class FileWatcher;
class FolderEventStream;
struct Notification;
}  // namespace platform

// What was last seen of a watched file: its modification date and, when one could be taken,
// a hash of its contents.
struct WatchStamp {
    QDateTime time;
    std::optional<quint64> hash;  // absent: no hash was available
};

class VTDocumentWatch : public QObject {
  public:
    explicit VTDocumentWatch(MarkdownDocument& document);
    ~VTDocumentWatch() override;

    // ---- Change detection. Stamps are keyed by canonical watch path ----
    // The stamps are guarded by the document lock.
    QString canonicalWatchPath(const QString& path) const;
    // The item's own modification date (a symbolic link's, not its target's); invalid when the
    // attributes cannot be read.
    QDateTime getFileModificationDate(const QString& path) const;
    // True when the file changed since its stamp; records a fresh stamp for paths other than
    // the primary file.
    bool fileIsChanged(const QString& path);
    void updateTimestampForPath(const QString& path, const QDateTime& date,
                                std::optional<quint64> hash);
    void updateTimestampForPath(const QString& path);
    void updateTimestampForBaseURL();
    bool vt_watchModificationDateUnchanged(const QString& path) const;
    // The file as it is now, when it has a stamp to compare with, and whether it is no longer as
    // stamped (its date, or its contents where the stamp keeps their hash); records nothing.
    struct StampCheck {
        WatchStamp now;
        bool changed = false;
    };
    std::optional<StampCheck> vt_checkStamp(const QString& path) const;
    // A copy of the stamp store.
    QHash<QString, WatchStamp> timestamps() const;
    // Empties the store (the window switched to another file).
    void removeAllTimestamps();

    // ---- Watch list ----
    // The paths it admits and the events' names are DocumentWatchPaths.h' (vtdocument::).
    platform::FileWatcher* fileWatcher() const;
    void initFileWatcher();
    // One event of the watcher: reported once per kind, in table order.
    void fileWatcherEvent(const QString& path, uint32_t events, const QString& previousPath);
    // The notification of one event kind for the path, handed to fwHandler.
    void watcherDelegateCallback(uint32_t kind, const QString& path);
    // Rebuilds the whole watch list.
    void startMonitoringFile();
    // Watches the primary file alone, as a render starts and before it reads the file.
    void watchPrimaryFileBeforeRead();
    void stopMonitoringFile();
    void vt_addPathToFileWatcher(const QString& path);
    void vt_addSiblingSassWatchesForStylePath(const QString& stylePath, QStringList& list);
    void syncImageWatchListFromHTML();
    void collectImagePathsFromContent(const QString& text, const QString& basePath,
                                      QStringList* filesToInclude);
    // Paths the page reports, comma-separated (page name "monitor").
    void monitorAdditionalFiles(const QString& paths);
    QUrl presentedItemURL() const;
    void presentedItemDidMoveToURL(const QUrl& newURL);
    void presentedItemDidChange() {}
    void trackPendingExternalImageEditForPath(const QString& path);
    void checkPendingExternalImageEdit();
    void applicationDidBecomeActiveForImageEdit();
    QString pendingExternalImageEditPath() const;
    QStringList adjustedImages() const;

    // ---- Watch events and coalesced reloads ----
    void fwHandler(const platform::Notification& notification);
    void scheduleCoalescedPrimaryFileReload();
    void performCoalescedPrimaryFileReload();
    void scheduleCoalescedIncludedMindMapReload();
    void performCoalescedIncludedMindMapReload();
    // The stamp (date and content hash) of the file a render reads, taken just before it reads
    // it, for the render of the given watch generation (any thread). That render's completion
    // records it as what the page shows, so a save landing while the render runs never counts
    // as shown.
    void recordRenderReadStamp(const QString& path, quint64 generation);
    // Takes the render's stamp as what the page shows (the stamp of the base file when the
    // render took none of its generation).
    void recordShownStampOfRender();
    // Whether the primary file is byte for byte what the page was last rendered from.
    bool primaryFileIsAsShown() const;
    bool primaryAtomicSavePending() const;
    void setPrimaryAtomicSavePending(bool v);
    bool fileWatchForcedReload() const;
    void setFileWatchForcedReload(bool v);
    void setIncludedFileChanged(bool v);
    // An included file changed while a render ran; it is rendered once that render is done.
    bool pendingIncludeReload() const;
    // Clears it; whether an outline or mind map was among the changed files.
    bool takePendingIncludeReload();

    // ---- Folder, import and pasteboard watching ----
    platform::FolderEventStream* stream() const;
    bool watching() const;
    void setupStream();
    void vt_ensureFolderStreamRunning();
    void fileChangedCB(const QStringList& eventPaths);
    // Which file a watched folder shows is VTFolderWatchDisplay's.
    bool isChangedFileInFolder() const;
    // The streaming pasteboard and its poll are VTStreamingPasteboard's, the outline menu's
    // command VTPreviewOutline's (app/preview).

  private:
    friend class MarkdownDocument;
    friend struct MarkdownDocumentSteps;
    friend class VTFolderWatchDisplay;

    void handleChangedFile(const QString& kind, const QString& path);
    // A followed rename of the primary file: a save by backup or a move (see the .cpp).
    void primaryFileRenamed(const QString& primary, const QString& movedTo);
    quint64 m_primaryRenameSerial = 0;
    // The rename being decided: the primary path it left and the path the watch followed it
    // to (both empty when none is).
    QString m_pendingPrimaryMoveFrom, m_pendingPrimaryMoveTo;
    // The file the watch list's primary entry follows, by the document's kind.
    QString primaryWatchPath() const;
    bool isPrimaryPath(const QString& path) const;
    // The events a watched file is followed for (images not for attributes or links).
    static uint32_t watchEventsFor(const QString& path);
    // The vanished-file wait: a few checks a second apart before the file counts as gone.
    void fwHandlerAfterVanishCheck(const QString& kind, const QString& path, int attempt);
    void showGonePage(const QString& path);
    void showAccessRevokedPage(const QString& path);
    void vt_primaryChangedWhileUnwatched(const QString& primaryPath);
    bool vt_finishingRenderReadFileAsItIs(const QString& primaryPath) const;

    MarkdownDocument& m_doc;

    QHash<QString, WatchStamp> m_timestamps;  // under the document lock
    // What a renewal of the watches last handed on as a write, by path: a file is handed on
    // once for each state, even where the handling does not stamp it.
    QHash<QString, WatchStamp> m_handedOnWhileRenewed;
    struct ReadStamp {
        QString path;  // canonical
        WatchStamp stamp;
        quint64 generation = 0;
    };
    std::optional<ReadStamp> m_renderReadStamp;  // under the document lock
    std::optional<ReadStamp> m_shownStamp;       // main thread

    platform::FileWatcher* m_kqueue = nullptr;        // the document's child
    platform::FolderEventStream* m_stream = nullptr;  // the document's child
    quint64 m_lastFSEvent = 0;
    bool m_watching = false;
    QStringList m_adjustedImages;
    QString m_pendingExternalImageEditPath;
    std::atomic<bool> m_primaryAtomicSavePending{false};
    std::atomic<bool> m_fileWatchForcedReload{false};
    std::atomic<bool> m_includedFileChanged{false};
    bool m_pendingIncludeReload = false;
    bool m_pendingIncludeReloadIsOutline = false;
    bool m_isChangedFileInFolder = false;
};
