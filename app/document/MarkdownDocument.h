#pragma once
// The document behind one preview window. It never edits or saves its file: it reads a
// source, watches it and shows it rendered. Its operations are spread over several files by
// feature: the source fields, the document lock, change detection and path resolution, the
// live document (lifecycle, reading by kind, watching, in-page updates, commands), and the
// render pipeline's source reading and held blocks. What a subsystem keeps for the document
// lives in that subsystem's component (see components()), not here.
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "app/document/RenderValueMaps.h"
#include "app/document/VTDocumentComponents.h"
#include "app/document/VTRenderAnchor.h"
#include "platform/core/NotificationCenter.h"

class QAction;
class QMenu;
class QWidget;
class VTDocumentServices;
class VTDocumentSettings;
class VTDocumentWindow;
class VTProcessorOperation;
struct VTIncludeSourceFacts;
struct VTIncludeServices;

namespace platform {
class FileWatcher;
class FolderEventStream;
class OperationQueue;
class WebView;
}  // namespace platform

// What was last seen of a watched file: its modification date and, when one could be taken,
// a hash of its contents.
struct WatchStamp {
    QDateTime time;
    std::optional<quint64> hash;  // absent: no hash was available
};

class MarkdownDocument : public QObject, public VTProcessorOperationDelegate {
    Q_OBJECT

  public:
    explicit MarkdownDocument(QObject* parent = nullptr);
    ~MarkdownDocument() override;

    // The document's own lock (recursive, like an object monitor). It guards `timestamps` and
    // the source fields below; no file is read while it is held.
    QRecursiveMutex& documentLock() const { return m_lock; }

    // Source and kind.
    QUrl baseURL() const;
    void setBaseURL(const QUrl& url);
    // The platform document's own file URL.
    QUrl fileURL() const;
    void setFileURL(const QUrl& url);
    // The path as opened.
    void setOrigDoc(const QString& path);
    QString originalFileLocation() const;
    void setOriginalFileLocation(const QString& path);
    // The file actually shown in a folder watch.
    QString fakeBaseURL() const;
    void setFakeBaseURL(const QString& path);
    // A base given by the document's metadata.
    QString HTMLBaseURL() const;
    void setHTMLBaseURL(const QString& base);
    // Files pulled in by includes (paths or file URLs).
    QStringList includedFiles() const;
    void setIncludedFiles(const QStringList& files);
    // Appends the path unless it is listed already; true when it was added.
    bool addIncludedFile(const QString& path);
    // The same for many paths at once; the ones added, in order.
    QStringList addIncludedFiles(const QStringList& paths);

    // Include state of one render. `fileLoadCount` lists the files loaded through includes
    // (and the merge flag "ALREADYMERGED"); the render empties it at its start.
    QStringList fileLoadCount() const;
    void setFileLoadCount(const QStringList& entries);
    bool fileLoadCountContains(const QString& entry) const;
    void appendFileLoadCount(const QString& entry);
    // An include base folder named by the document (substitute base or metadata), or empty.
    QUrl metaBaseURL() const;
    void setMetaBaseURL(const QUrl& url);
    // The bundle asset paths were made absolute in this render.
    bool processedTextPackIncludes() const;
    void setProcessedTextPackIncludes(bool processed);
    // Folders for which access was already sought.
    bool hasOpenSecurityBookmark(const QString& path) const;
    void addOpenSecurityBookmark(const QString& path);

    // Change detection. Stamps are keyed by canonical watch path.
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
    // A copy of the stamp store.
    QHash<QString, WatchStamp> timestamps() const;
    // Empties the store (the window switched to another file).
    void removeAllTimestamps();

    // Path resolution.
    QString documentBaseDirectoryForLinks() const;
    QString htmlBasePathForPreviewResources() const;
    std::optional<QString> normalizedFilesystemPathForImageReference(const QString& reference,
                                                                     const QString& basePath) const;
    std::optional<QString> resolvedFilesystemPathForImageReference(const QString& reference) const;
    // The same against a link folder already worked out (many references in a row).
    std::optional<QString> resolvedFilesystemPathForImageReference(
        const QString& reference, const QString& linkBase, const QStringList& includedFiles) const;
    QString documentRelativePathForFilesystemPath(const QString& path) const;

    // A transient preview (text shown without a file of its own).
    bool isTransient() const;
    void setTransient(bool transient);
    // The next page load is a first load (no in-place update).
    void setVeryFirstLoad(bool veryFirstLoad);

    // Views of one file (see VTDocumentViewCoordinator). The identity keys the view's stored
    // state: a default view's is a random UUID made on first read (its state is the file's
    // own); an alternate view's is "view-<ordinal>".
    QString viewInstanceID() const;
    void setViewInstanceID(const QString& identity);
    bool isAlternateView() const;
    void setIsAlternateView(bool alternate);
    quint64 viewOrdinal() const;  // 1 for the default view
    void setViewOrdinal(quint64 ordinal);
    bool canOpenAlternateView();
    // Menu action: asks the document controller for another view of this file.
    void openAlternateView(QObject* sender = nullptr);
    // Gives a document being opened as an alternate view its identity before its state is read.
    void vt_applyPendingAlternateViewIdentityIfNeeded();

    // The per-view rule overrides are VTTessaryViewOverrides'; the render hands them to the
    // rules through these.
    // Set by an override change; the render it starts treats the text as changed and clears it.
    bool tessaryOverrideForcedReload() const;
    void setTessaryOverrideForcedReload(bool forced);
    void vt_setTessaryProcessingContextOnController();
    void vt_clearTessaryProcessingContextOnController();

    // ---- Source reading and held blocks (render pipeline) ----
    // The source text the render works on; written by the render's worker without a lock.
    // Read and written under the document lock: the main thread reads it while a render runs.
    QString text() const;
    void setText(const QString& text);
    // Folder of the images extracted from a Word file.
    QString docxAssetPath() const { return m_docxAssetPath; }
    void setDocxAssetPath(const QString& path) { m_docxAssetPath = path; }
    // The user's home folder from the password database (not $HOME), unless set.
    QString homeDir() const;
    void setHomeDir(const QString& path) { m_homeDir = path; }
    // Kind flags, set when the document is read.
    void setIsHTML(bool v) { m_isHTML = v; }
    bool isFolder() const { return m_isFolder; }
    void setIsFolder(bool v) { m_isFolder = v; }
    void setIsScrivenerDocument(bool v) { m_isScrivenerDocument = v; }
    bool isVPDocument() const { return m_isVPDocument; }  // a VoodooPad page
    void setIsVPDocument(bool v) { m_isVPDocument = v; }
    bool isMEDocument() const { return m_isMEDocument; }  // a MarsEdit post
    void setIsMEDocument(bool v) { m_isMEDocument = v; }
    bool isiThoughtsDocument() const { return m_isiThoughtsDocument; }
    void setIsiThoughtsDocument(bool v) { m_isiThoughtsDocument = v; }
    bool isFerventMindDocument() const { return m_isFerventMindDocument; }
    void setIsFerventMindDocument(bool v) { m_isFerventMindDocument = v; }
    bool isDOCXDocument() const { return m_isDOCXDocument; }
    void setIsDOCXDocument(bool v) { m_isDOCXDocument = v; }
    bool isBikeDocument() const { return m_isBikeDocument; }
    void setIsBikeDocument(bool v) { m_isBikeDocument = v; }

    // Reading the source by its kind is VTSourceReading's (app/pipeline).
    // The post open in MarsEdit as Markdown, or a Markdown message saying why there is none.
    QString getMarsEditPost();

    // The blocks held out of processing and their put-back are VTHeldBlocks' (app/pipeline).
    // ---- end of source reading and held blocks ----

    // ======== The live document ========
    // Creation (in the constructor), observers, lifecycle and destruction. The document is
    // created, read, shown and closed on the main thread.

    // The neighbours of every document (see VTDocumentServices); null restores the defaults.
    static std::shared_ptr<VTDocumentServices> services();
    static void setServices(std::shared_ptr<VTDocumentServices> services);
    // The components other subsystems keep for this document (made on first use, destroyed
    // with it).
    VTDocumentComponents& components() const { return m_components; }

    // YES registers every observer (nothing once the document is being destroyed); NO removes
    // them all.
    void addObservers(bool add);
    // Stops every delayed call, render and statistics run of the document.
    void cancelBackgroundAnalysis();
    void rerollLoadVersion();
    // The platform's fixed questions (save, autosave, edited, close) are VTDocumentDuties'.
    // A diagnostic line (only while "debugMode" is on) naming the shown file and the caller.
    void logger(const QString& message, const QString& sender) const;
    // The window is closing: results in flight are dropped, background work cancelled and the
    // watchers stopped.
    void close();

    // Lifecycle flags (safe to read from a render's worker).
    bool isInitializing() const { return m_isInitializing; }
    void setIsInitializing(bool v) { m_isInitializing = v; }
    bool isDeallocating() const { return m_isDeallocating; }
    bool firstLoad() const { return m_firstLoad; }
    void setFirstLoad(bool v) { m_firstLoad = v; }
    bool shouldReload() const { return m_shouldReload; }
    void setShouldReload(bool v) { m_shouldReload = v; }
    bool hardRefresh() const { return m_hardRefresh; }
    void setHardRefresh(bool v) { m_hardRefresh = v; }
    bool isUpdating() const { return m_isUpdating; }
    void setIsUpdating(bool v) { m_isUpdating = v; }
    bool showingError() const { return m_showingError; }
    void setShowingError(bool v) { m_showingError = v; }
    bool runSilently() const { return m_runSilently; }
    bool statsNeedUpdate() const { return m_statsNeedUpdate; }
    void setStatsNeedUpdate(bool v) { m_statsNeedUpdate = v; }
    // 99999 plus a random number below 10000.
    qint64 loadVersion() const { return m_loadVersion; }
    // Grows with every render; a result of an older generation is dropped.
    quint64 incrementWatchReloadGeneration() { return ++m_watchReloadGeneration; }

    // The three operation queues: "Processing" and "MiniMap processing" run one operation at
    // a time, "Statistics and Readability" as many as the machine has threads.
    platform::OperationQueue& processingOperations() { return *m_processingOperations; }
    platform::OperationQueue& miniMapOperations() { return *m_miniMapOperations; }
    platform::OperationQueue& readabilityOperations() { return *m_readabilityOperations; }

    // Settings taken at creation and later switches are VTDocumentSettings'; the processors
    // read two of them through the document.
    bool useCustomPreprocessor() const;
    QVariantMap statsProgress() const { return m_statsProgress; }
    // The text zoom is VTTextSize's, the page's own storage VTDocumentWindowState's.
    QString watcherFolder() const { return m_watcherFolder; }
    // The style chosen for the document: its index (the largest 64-bit value until a style has
    // been applied) and identifier.
    // A metadata style changes them on the render's worker: the identifier is read and
    // written under the document lock, the index is atomic.
    qint64 activePreviewStyleIndex() const { return m_activePreviewStyleIndex; }
    void setActivePreviewStyleIndex(qint64 index) { m_activePreviewStyleIndex = index; }
    QString activePreviewStyleIdentifier() const {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        return m_activePreviewStyleIdentifier;
    }
    void setActivePreviewStyleIdentifier(const QString& identifier) {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        m_activePreviewStyleIdentifier = identifier;
    }
    QString cssPath() const;
    void setCssPath(const QString& path);
    QString oldHTML() const { return m_oldHTML; }
    qint64 fileSize() const;
    void setFileSize(qint64 size);
    // The metadata's header and footer texts are VTPrintHeadersAndFooters'.

    // ---- Reading a document by source kind ----
    // File types and the names shown for a path need no document: DocumentFileTypes.h,
    // DocumentNames.h (vtdocument::).
    // Fixes the source kind, title and folder state. False only when nothing exists at the
    // URL. May run off the main thread; what touches the window is queued there.
    bool readFromURL(const QUrl& url, const QString& typeName = QString());
    // Sets the kind flags from the lower-cased extension, the file name and the type
    // identifier, in their table order.
    void setKindFlags(const QString& extension, const QString& fileName, const QString& path,
                      const QString& typeIdentifier);
    QString displayName() const;
    QString filePath() const;
    void updateRecentDocument();
    // The page open in VoodooPad is VTOtherAppSources'.
    // Waiting for closed documents' queues at exit is vtdocument::waitForReleasedQueues, the
    // memory they leave vtpipeline::releaseMemoryOfClosedDocuments.
    bool vt_isStreamingPreviewDocument() const;
    // Render state reset for the first load of another file shown in this window (the
    // preview's in-place switch).
    void vt_resetRenderStateForNewFile();
    bool vt_isPackageTextBundle() const;
    QString textBundleWindowTitle() const;
    QString textBundleDirectoryPath() const;

    QUrl oldBaseURL() const;
    bool origDocIsFolder() const { return m_origDocIsFolder; }
    void setOrigDocIsFolder(bool v) { m_origDocIsFolder = v; }
    QString watchFolderTitle() const { return m_watchFolderTitle; }
    QString noteTitle() const { return m_noteTitle; }
    // False while a clipboard or transient preview has text that no file holds.
    bool clipboardSaved() const { return m_clipboardSaved; }
    void setClipboardSaved(bool saved) { m_clipboardSaved = saved; }
    void setNoteTitle(const QString& title) { m_noteTitle = title; }
    QString textBundleTitle() const { return m_textBundleTitle; }
    bool isQuickLookPreview() const { return m_isQuickLookPreview; }
    void setIsQuickLookPreview(bool v) { m_isQuickLookPreview = v; }
    bool isBearNote() const { return m_isBearNote; }
    void setIsBearNote(bool v) { m_isBearNote = v; }
    bool isDraftsNote() const { return m_isDraftsNote; }
    void setIsDraftsNote(bool v) { m_isDraftsNote = v; }
    bool isOPMLDocument() const { return m_isOPMLDocument; }
    bool isDuverDocument() const { return m_isDuverDocument; }
    bool isMEDocumentFirstOpen() const { return m_isMEDocumentFirstOpen; }
    bool isSkimDocument() const { return m_isSkimDocument; }
    bool isMindNodeDocument() const { return m_isMindNodeDocument; }
    bool isHighlandDocument() const { return m_isHighlandDocument; }
    bool isTextPack() const { return m_isTextPack; }
    bool isTextBundle() const { return m_isTextBundle; }
    bool isFountainDocument() const { return m_isFountainDocument; }
    bool shouldShowCriticToolbar() const { return m_shouldShowCriticToolbar; }

    // ---- Watch list ----
    // The paths it admits and the events' names are DocumentWatchPaths.h' (vtdocument::).
    platform::FileWatcher* fileWatcher() const { return m_kqueue; }
    void initFileWatcher();
    // One event of the watcher: reported once per kind, in table order.
    void fileWatcherEvent(const QString& path, uint32_t events, const QString& previousPath);
    // The notification of one event kind for the path, handed to fwHandler.
    void watcherDelegateCallback(uint32_t kind, const QString& path);
    // Rebuilds the whole watch list.
    void startMonitoringFile();
    void stopMonitoringFile();
    void vt_addPathToFileWatcher(const QString& path);
    void vt_addSiblingSassWatchesForStylePath(const QString& stylePath, QStringList& list);
    void syncImageWatchListFromHTML();
    void collectImagePathsFromContent(const QString& text, const QString& basePath,
                                      QStringList* filesToInclude);
    // Paths the page reports, comma-separated (page name "monitor").
    void monitorAdditionalFiles(const QString& paths);
    QUrl presentedItemURL() const { return fileURL(); }
    void presentedItemDidMoveToURL(const QUrl& newURL);
    void presentedItemDidChange() {}
    void trackPendingExternalImageEditForPath(const QString& path);
    void checkPendingExternalImageEdit();
    void applicationDidBecomeActiveForImageEdit();
    QString pendingExternalImageEditPath() const { return m_pendingExternalImageEditPath; }
    QStringList adjustedImages() const { return m_adjustedImages; }

    // ---- Watch events and coalesced reloads ----
    void fwHandler(const platform::Notification& notification);
    void scheduleCoalescedPrimaryFileReload();
    void performCoalescedPrimaryFileReload();
    void scheduleCoalescedIncludedMindMapReload();
    void performCoalescedIncludedMindMapReload();
    // The stamp (date and content hash) of the file a render reads, taken just before it reads
    // it, for the render of the given watch generation. That render's completion records it as
    // what the page shows, so a save landing while the render runs never counts as shown.
    void recordRenderReadStamp(const QString& path, quint64 generation);
    // Takes the render's stamp as what the page shows (the stamp of the base file when the
    // render took none of its generation).
    void recordShownStampOfRender();
    // Whether the primary file is byte for byte what the page was last rendered from.
    bool primaryFileIsAsShown() const;
    bool primaryAtomicSavePending() const { return m_primaryAtomicSavePending; }
    void setPrimaryAtomicSavePending(bool v) { m_primaryAtomicSavePending = v; }
    bool fileWatchForcedReload() const { return m_fileWatchForcedReload; }
    void setFileWatchForcedReload(bool v) { m_fileWatchForcedReload = v; }
    void setIncludedFileChanged(bool v) { m_includedFileChanged = v; }
    // An included file changed while a render ran; it is rendered once that render is done.
    bool pendingIncludeReload() const { return m_pendingIncludeReload; }
    // Clears it; whether an outline or mind map was among the changed files.
    bool takePendingIncludeReload();

    // ---- Render hand-offs: see "The render" below ----

    // ---- Folder, import and pasteboard watching ----
    platform::FolderEventStream* stream() const { return m_stream; }
    bool watching() const { return m_watching; }
    void setupStream();
    void vt_ensureFolderStreamRunning();
    void fileChangedCB(const QStringList& eventPaths);
    // Which file a watched folder shows is VTFolderWatchDisplay's.
    bool isChangedFileInFolder() const { return m_isChangedFileInFolder; }
    // The streaming pasteboard and its poll are VTStreamingPasteboard's, the outline menu's
    // command VTPreviewOutline's (app/preview).

    // ---- In-page image and stylesheet updates ----
    // The images swapped inside the page (and their count in it) are VTPageImageUpdates', the
    // stylesheet replaced inside it VTPageStylesheetUpdate's.
    void markPreviewContentLoadedIfReady();
    bool previewContentLoaded() const { return m_previewContentLoaded; }
    bool previewWatchArmedThisLoad() const { return m_previewWatchArmedThisLoad; }
    int previewContentReadyAttempts() const { return m_previewContentReadyAttempts; }

    // ---- The window and its page ----
    // The window showing the document (null: none). The window tells the document when it
    // goes away.
    void setDocumentWindow(VTDocumentWindow* window);
    VTDocumentWindow* documentWindow() const;
    platform::WebView* webView() const;
    // Runs script in the preview's page; `done` gets the result as text (null without a
    // page, a script or while closing).
    void runJavascript(const QString& script, std::function<void(const QString&)> done = {});
    // Runs the script once the page's Vantry object exists, trying again every 0.1 s.
    void safeExecuteJavaScript(const QString& script);
    // Shows a whole page: the page is not ready until it says so.
    void loadHTMLInPreview(const QString& html, const QUrl& baseURL);
    // The window's page finished loading.
    void webViewDidFinishLoad(bool ok);
    // The window title is VTDocumentWindowTitle's (app/preview); this asks it for a refresh.
    void refreshWindowTitle();
    void stopSpinner();
    // The status message, its colour and the export switch are VTDocumentStatus'; this is the
    // processors' way to it.
    void updateStatusMessage(const QString& message, const QString& verboseMessage);

    // ---- Menu commands, links and the error page ----
    // The menu commands, the links that leave the preview and the error pages are
    // VTDocumentCommands', the element under the pointer VTCurrentElement's, the error page's
    // HTML VTDocumentPageText's, the folder reload VTFolderWatchDisplay's, the status message's
    // clearing VTDocumentStatus' and the unique identifier VTDocumentUniqueID's.
    // Whether the document can read the path now, after starting security-scoped access.
    bool openAccessFor(const QString& path);
    QStringList openSecurityBookmarks() const;


    // ======== The render (app/pipeline) ========
    // Scheduling (main thread; calls from elsewhere are re-posted there). loadFromBaseURL
    // supersedes every earlier render and queues a new one; queueProcessorReloadFromCompiledText
    // renders text an importer already compiled, without touching the generations.
    void loadFromBaseURL();
    void queueProcessorReloadFromCompiledText();
    // Adds one render operation at very-high priority to "Processing" (the render entry of
    // VTDocumentServices::startRender).
    void addRenderOperation();
    // Sets isUpdating and the spinner (posted to the main thread from elsewhere).
    void setDocumentIsUpdating(bool updating);
    // A render operation of "Processing" is neither cancelled nor finished. Any thread.
    bool isProcessorOperationActive() const;
    quint64 watchReloadGenerationForPendingFinish() const {
        return m_watchReloadGenerationForPendingFinish;
    }
    // The import generations and the compiled texts are VTScrivenerPreviewState's; the
    // first-change markers' questions below forward to it.
    // The render anchor the operations hold weakly.
    std::weak_ptr<VTRenderAnchor> renderAnchor() const { return m_renderAnchor; }

    // The body (worker thread) and the two callbacks (main thread).
    void readAndProcessMarkdown() override;
    void vtProcessorOperationDidFinish(VTProcessorOperation* operation) override;
    void vtProcessorOperationEnsure(VTProcessorOperation* operation) override;
    // The end of a render that ran without an operation is VTRenderCompletion's.

    // Preprocessing stage (worker thread or an export's thread). The includes expanded first,
    // whether a custom processor or preprocessor can be used, the processor switch and the
    // scripting command's processors are VTPreprocessingStage's (app/pipeline).
    void preprocessTextAndMetadata();

    // The render's processing environment (replaced at every render).
    VTProcessingEnvironment env() const;
    void setEnv(const VTProcessingEnvironment& environment);
    void setEnvValue(const QString& key, const QString& value);
    // The processed body of the last render (under the lock).
    QString sourceText() const;
    void setSourceText(const QString& text);
    QString printTitle() const;
    // The page script reports the page's first level-one heading (main thread).
    void setPrintTitle(const QString& title);
    std::optional<MultiMarkdown::MetadataDictionary> metadata() const;
    void setMetadata(const std::optional<MultiMarkdown::MetadataDictionary>& metadata);
    // The value stored under exactly that key, else the fallback.
    QString metaValue(const QString& key, const QString& fallback) const;
    // Under the lock: the stylesheet pinned for the next render.
    QString processorPreviewCSSPath() const;
    void setProcessorPreviewCSSPath(const QString& path);
    // Takes the pinned stylesheet (clearing it), else the document's own.
    QString cssPathForProcessorOperation();
    bool pendingStyleFullHTMLLoad() const { return m_pendingStyleFullHTMLLoad; }
    void setPendingStyleFullHTMLLoad(bool v) { m_pendingStyleFullHTMLLoad = v; }
    // The page for a text and its body are VTPreviewPageForText's (app/pipeline).
    QString getNoteTitle() const;
    static QString VTDisplayNameForDocumentPath(const QString& path);
    void updateDuverDocumentFlag();
    bool highlightRepeats() const;
    bool fountainFormatDeclaredByComment() const { return m_fountainFormatDeclaredByComment; }
    void setIsFountainDocumentFlag(bool v) { m_isFountainDocument = v; }
    QString appliedPreviewFormat() const { return m_appliedPreviewFormat; }
    bool lastPassUsedCustomProc() const { return m_lastPassUsedCustomProc; }

    // The page's script head, its staged page script and extra script sources are
    // VTPreviewPages' (app/pipeline).

    // Blank-preview recovery is VTBlankPreviewRecovery's (app/pipeline), its counters
    // VTBlankPreviewState's; the streaming pasteboard's poll is VTStreamingPreviewPoll's.
    void setPreviewContentLoaded(bool v) { m_previewContentLoaded = v; }

    // Scroll-to-edit is VTScrollToEdit's (app/pipeline).

    // What the processor front end asks of the document; it asks through VTDocumentSender
    // (app/pipeline), which also answers the first-change markers from the members below.
    QVariantMap perDocumentProcessors() const;
    void setPerDocumentProcessors(const QVariantMap& choice);
    void setLastPassUsedCustomProc(bool used) { m_lastPassUsedCustomProc = used; }
    bool isPlayground() const { return m_isPlayground; }
    // A transient preview other than the streaming one (whose pasteboard only the user's own
    // programs can write).
    bool rendersOutsideText() const;
    QString origDoc() const;
    QWidget* windowForSheet() const;
    bool isRenderCancelled() const;
    void setEmbeddedStyle(const QString& name);

    // What the first-change markers read and write of the render.
    bool isHTML() const { return m_isHTML; }
    bool isScrivenerDocument() const { return m_isScrivenerDocument; }
    bool isRTFDocument() const { return m_isRTFDocument; }
    bool isPDFImportDocument() const { return m_isPDFImportDocument; }
    bool isStreamingPreviewDocument() const { return vt_isStreamingPreviewDocument(); }
    bool includedFileChanged() const { return m_includedFileChanged; }
    bool veryFirstLoad() const;
    quint64 watchReloadGeneration() const { return m_watchReloadGeneration; }
    bool isCurrentProcessorOperationCancelled() const;
    QString html() const;
    void setHtml(const QString& html);
    QString oldText2() const;
    void setOldText2(const QString& text);
    QString lastDiffHTML() const;
    void setLastDiffHTML(const QString& html);
    QString lastProcessedSourceTextForDiff() const;
    void setLastProcessedSourceTextForDiff(const QString& text);
    QString oldText() const;
    void setOldText(const QString& text);
    quint64 scrivenerPreviewProcessGeneration() const;
    QString scrivenerCompiledMarkdownForDiff() const;
    QString lastScrivenerCompiledMarkdownForDiff() const;
    void setLastScrivenerCompiledMarkdownForDiff(const QString& text);
    QString scrivenerPriorCompileForDiff() const;
    void setScrivenerPriorCompileForDiff(const QString& text);

    // Puts the document's html into its preview (postponed while a newer render is coming).
    void updatePreviewWindow();

    // What the include passes need of the document for one render.
    VTIncludeSourceFacts includeSourceFacts() const;
    VTIncludeServices includeServices();
    // The file task checkboxes write to is VTTaskCheckboxWriteBack's, the error page for a
    // source that could not be read VTOpenFailurePage's (app/pipeline).

  protected:
    // A deferred deletion waits for a render body that still uses the document.
    bool event(QEvent* event) override;

  public:
    // ======== Preview style, outline mode and window state ========
    // The style popups, menus, the style change and its sources are VTDocumentPreviewStyle's
    // (app/preview; the document layer reaches them through VTDocumentPreviewCalls), the style
    // kept from before a screenplay VTDocumentWindowState's; the document keeps the chosen
    // style the render reads. Main thread unless noted.
    static constexpr qint64 kStyleNotFound = std::numeric_limits<qint64>::max();

    qint64 selectedPreviewStyleTag() const;
    bool tessaryRuleOverridePreviewStyle() const { return m_tessaryRuleOverridePreviewStyle; }
    void setTessaryRuleOverridePreviewStyle(bool v) { m_tessaryRuleOverridePreviewStyle = v; }
    qint64 savedPreviewStyleBeforeTessaryRule() const {
        return m_savedPreviewStyleBeforeTessaryRule;
    }
    void setSavedPreviewStyleBeforeTessaryRule(qint64 n) {
        m_savedPreviewStyleBeforeTessaryRule = n;
    }
    // setEmbeddedStyle (declared with the render's calls) is safe on the render's worker: style
    // fields change under the document lock, the popup on main.
    void refreshPreview(QObject* sender);
    // The render's worker takes the pin once through cssPathForProcessorOperation.
    bool matchesActiveOrPinnedPreviewCSSPath(const QString& path) const;

    // ---- Outline mode and the screenplay switch are VTPreviewOutline's (app/preview) ----

    // The window's state is VTDocumentWindowState's, deck mode VTDeckMode's (app/reading) and
    // the deck's render state VTDeckRenderState's, the reload and render of Scrivener, RTF and
    // Duver sources VTScrivenerDocument's and VTDuverDocument's (app/importers) and their
    // preview's generations and compiled texts VTScrivenerPreviewState's.

  Q_SIGNALS:
    // The document is going away (close() ran); windows let go of it.
    void documentWillClose();

  private:
    // The render body works on the document's fields directly.
    friend class VTRenderPass;
    friend class VTDocumentWindowState;
    friend class VTPreviewOutline;
    friend class VTDocumentPreviewStyle;
    friend class VTFolderWatchDisplay;
    friend class VTStreamingPasteboard;
    friend class VTDocumentPDFImport;
    friend class VTProofingSwitches;
    friend class VTPageImageUpdates;
    friend class VTDocumentSettings;
    // The layers above fill the document's calls to them (VTDocumentLayerCalls) with these.
    friend struct VTPipelineDocumentCalls;
    friend struct VTPreviewDocumentCalls;
    // The render's ends of members the document forwards (app/pipeline).
    void pipelineLoadFromBaseURL();
    bool pipelineIsProcessorOperationActive() const;
    bool pipelineIsRenderCancelled() const;
    // What subsystems keep for the document (see VTDocumentComponents).
    mutable VTDocumentComponents m_components;
    void releaseQueuesOffMainThread();
    QString baseURLPath() const;
    // Where relative image references resolve when the document has no link folder.
    QString imageReferenceFallbackBase() const;

    mutable QRecursiveMutex m_lock;
    QHash<QString, WatchStamp> m_timestamps;
    struct ReadStamp {
        QString path;  // canonical
        WatchStamp stamp;
        quint64 generation = 0;
    };
    std::optional<ReadStamp> m_renderReadStamp;  // under m_lock
    std::optional<ReadStamp> m_shownStamp;       // main thread

    QUrl m_baseURL;
    QUrl m_fileURL;
    QString m_origDoc;
    QString m_originalFileLocation;
    QString m_fakeBaseURL;
    QString m_HTMLBaseURL;
    QStringList m_includedFiles;
    QStringList m_fileLoadCount;
    QUrl m_metaBaseURL;
    bool m_processedTextPackIncludes = false;
    QStringList m_openSecurityBookmarks;  // in the order access was started

    bool m_isTransient = false;
    bool m_veryFirstLoad = true;
    mutable QString m_viewInstanceID;
    bool m_isAlternateView = false;
    quint64 m_viewOrdinal = 1;
    bool m_tessaryOverrideForcedReload = false;

    // Source reading and held blocks.
    QString m_text;
    QString m_docxAssetPath;
    QString m_homeDir;
    bool m_isHTML = false;
    bool m_isFolder = false;
    bool m_isScrivenerDocument = false;
    bool m_isVPDocument = false;
    bool m_isMEDocument = false;
    bool m_isiThoughtsDocument = false;
    bool m_isFerventMindDocument = false;
    bool m_isDOCXDocument = false;
    bool m_isBikeDocument = false;

    // ======== The live document ========
    void registerDefaultsObservers();
    void observeDefaultsChange(const QString& key, const QVariant& oldValue,
                               const QVariant& newValue);
    void stopSecurityScopedAccessOnClose();
    void fwHandlerAfterVanishCheck(const QString& kind, const QString& path, int attempt);
    void handleChangedFile(const QString& kind, const QString& path);
    void showGonePage(const QString& path);
    void showAccessRevokedPage(const QString& path);
    void runSafely(const QString& script, int attempt);
    void markPreviewContentLoadedStep(int generation);
    void vt_primaryChangedWhileUnwatched(const QString& primaryPath);
    bool vt_finishingRenderReadFileAsItIs(const QString& primaryPath) const;

    // Lifecycle.
    std::atomic<bool> m_isInitializing{false};
    std::atomic<bool> m_isDeallocating{false};
    std::atomic<bool> m_firstLoad{true};
    std::atomic<bool> m_shouldReload{true};
    std::atomic<bool> m_hardRefresh{true};
    std::atomic<bool> m_isUpdating{false};
    std::atomic<bool> m_showingError{false};
    std::atomic<bool> m_runSilently{false};
    std::atomic<bool> m_statsNeedUpdate{true};
    std::atomic<qint64> m_loadVersion{99999};
    std::atomic<quint64> m_watchReloadGeneration{0};
    bool m_observersAdded = false;
    bool m_closed = false;
    std::unique_ptr<platform::OperationQueue> m_readabilityOperations;
    std::unique_ptr<platform::OperationQueue> m_miniMapOperations;
    std::unique_ptr<platform::OperationQueue> m_processingOperations;
    QList<quint64> m_notificationTokens;
    QList<quint64> m_defaultsTokens;
    QList<QMetaObject::Connection> m_connections;

    // Settings and switches: most are VTDocumentSettings' (made first, reached through this).
    VTDocumentSettings* m_settings = nullptr;
    bool m_clipboardSaved = true;
    qint64 m_fileSize = 0;  // under the document lock
    std::atomic<qint64> m_activePreviewStyleIndex{std::numeric_limits<qint64>::max()};
    QString m_activePreviewStyleIdentifier;
    QString m_cssPath;  // under the document lock
    QString m_html;     // under the document lock
    QString m_oldHTML;
    QString m_oldText;
    QString m_lastDiffHTML;
    QString m_strippedString;
    QVariantMap m_statsProgress;

    // Source and kind.
    QUrl m_oldBaseURL;
    bool m_origDocIsFolder = false;
    QString m_watchFolderTitle;
    QString m_noteTitle;
    QString m_textBundleTitle;
    bool m_isQuickLookPreview = false;
    bool m_isBearNote = false;
    bool m_isDraftsNote = false;
    bool m_isOPMLDocument = false;
    bool m_isDuverDocument = false;
    bool m_isMEDocumentFirstOpen = false;
    bool m_isSkimDocument = false;
    bool m_isRTFDocument = false;
    bool m_isMindNodeDocument = false;
    bool m_isHighlandDocument = false;
    bool m_isTextPack = false;
    bool m_isTextBundle = false;
    bool m_isFountainDocument = false;
    bool m_isPDFImportDocument = false;
    bool m_isPlayground = false;
    bool m_savedAtBottom = false;
    bool m_shouldShowCriticToolbar = false;

    // Watching.
    platform::FileWatcher* m_kqueue = nullptr;
    platform::FolderEventStream* m_stream = nullptr;
    quint64 m_lastFSEvent = 0;
    bool m_watching = false;
    QString m_watcherFolder;
    QStringList m_adjustedImages;
    QString m_pendingExternalImageEditPath;
    std::atomic<bool> m_primaryAtomicSavePending{false};
    std::atomic<bool> m_fileWatchForcedReload{false};
    std::atomic<bool> m_includedFileChanged{false};
    bool m_pendingIncludeReload = false;
    bool m_pendingIncludeReloadIsOutline = false;
    bool m_isChangedFileInFolder = false;

    // Page readiness and in-page updates.
    std::atomic<bool> m_previewContentLoaded{false};
    std::atomic<bool> m_previewWatchArmedThisLoad{false};
    int m_previewContentReadyAttempts = 0;
    int m_pageGeneration = 0;  // grows with every whole page shown

    // The first-change baseline (the streaming preview clears it at each start of its poll).
    QString m_lastProcessedSourceTextForDiff;  // under the document lock


    // The render.
    std::shared_ptr<VTRenderAnchor> m_renderAnchor;
    std::weak_ptr<VTProcessorOperation> m_lastRenderOperation;  // under the document lock
    std::atomic<quint64> m_watchReloadGenerationForPendingFinish{0};
    VTProcessingEnvironment m_env;             // under the document lock
    QString m_sourceText;                      // under the document lock
    QString m_printTitle;                      // under the document lock
    QString m_processorPreviewCSSPath;         // under the document lock
    QString m_oldText2;                        // under the document lock
    std::optional<MultiMarkdown::MetadataDictionary> m_metadata;  // under the document lock
    QVariantMap m_perDocumentProcessors;       // under the document lock
    QString m_appliedPreviewFormat;
    bool m_hasAppliedPreviewFormat = false;
    std::atomic<bool> m_pendingStyleFullHTMLLoad{false};
    std::atomic<bool> m_lastPassUsedCustomProc{false};
    bool m_fountainFormatDeclaredByComment = false;

    // The window.
    VTDocumentWindow* m_window = nullptr;
    QPointer<QWidget> m_windowWidget;
    // Preview style, outline and window state.
    bool m_tessaryRuleOverridePreviewStyle = false;
    qint64 m_savedPreviewStyleBeforeTessaryRule = -1;
};
