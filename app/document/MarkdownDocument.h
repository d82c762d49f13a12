#pragma once
// The document behind one preview window: it reads a source, watches it and shows it rendered,
// and never edits or saves its file. Its code is spread by feature over the MarkdownDocument*.cpp
// files. It owns its watching (watch()) and its render's hand-offs (renderTexts()); the rest
// is kept or done by other subsystems, most as a component of the document (`X::of(doc)`, see
// components()); README.md lists which, and where each lives.
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/document/VTDocumentComponents.h"
#include "app/document/VTLifecycleFlags.h"
#include "app/document/VTRenderAnchor.h"

class QWidget;
class VTDocumentServices;
class VTDocumentWatch;
class VTDocumentWindow;
class VTProcessorOperation;
class VTRenderTexts;
struct MarkdownDocumentState;
struct MarkdownDocumentSteps;
struct VTSourceKind;
struct VTIncludeSourceFacts;
struct VTIncludeServices;

namespace platform {
class OperationQueue;
class WebView;
}  // namespace platform

class MarkdownDocument : public QObject, public VTProcessorOperationDelegate {
    Q_OBJECT

  public:
    explicit MarkdownDocument(QObject* parent = nullptr);
    ~MarkdownDocument() override;

    // The document's own lock (recursive, like an object monitor). It guards the watch's stamps
    // and the source fields below; no file is read while it is held.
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
    // Forwards to VTIncludeState, for the fuzz targets that start each render over.
    void setFileLoadCount(const QStringList& entries);

    // A transient preview (text shown without a file of its own).
    bool isTransient() const;
    void setTransient(bool transient);
    // The next page load is a first load (no in-place update).
    void setVeryFirstLoad(bool veryFirstLoad);

    // The render hands the view's rule overrides to the rules through these.
    // Set by an override change; the render it starts treats the text as changed and clears it.
    bool tessaryOverrideForcedReload() const;
    void setTessaryOverrideForcedReload(bool forced);
    void vt_setTessaryProcessingContextOnController();
    void vt_clearTessaryProcessingContextOnController();

    // ---- Source reading (render pipeline) ----
    // The source text the render works on (under the document lock: the main thread reads it
    // while a render runs).
    QString text() const;
    void setText(const QString& text);
    // Folder of the images extracted from a Word file.
    QString docxAssetPath() const;
    void setDocxAssetPath(const QString& path);
    // The user's home folder from the password database (not $HOME), unless set.
    QString homeDir() const;
    void setHomeDir(const QString& path);
    // The source's kind (VTSourceKind.h), set when the document is read; the flags most
    // callers ask for also have their own getters.
    const VTSourceKind& kind() const;
    VTSourceKind& kind();
    bool isFolder() const;

    // ======== The live document (created, read, shown and closed on the main thread) ========

    // The neighbours of every document (see VTDocumentServices); null restores the defaults.
    static std::shared_ptr<VTDocumentServices> services();
    static void setServices(std::shared_ptr<VTDocumentServices> services);
    // What other subsystems keep for this document (made on first use, destroyed with it).
    VTDocumentComponents& components() const { return m_components; }

    // True registers every observer (none once the document is being destroyed), false removes.
    void addObservers(bool add);
    // Stops every delayed call, render and statistics run of the document.
    void cancelBackgroundAnalysis();
    void rerollLoadVersion();
    // A diagnostic line (only while "debugMode" is on) naming the shown file and the caller.
    void logger(const QString& message, const QString& sender) const;
    // The window is closing: drops results in flight, cancels background work, stops watching.
    void close();

    // The lifecycle flags (safe to read from a render's worker).
    VTLifecycleFlags& flags() const { return m_flags; }
    // 99999 plus a random number below 10000.
    qint64 loadVersion() const;
    // Grows with every render; a result of an older generation is dropped.
    quint64 incrementWatchReloadGeneration();

    // The three operation queues: "Processing" and "MiniMap processing" run one operation at
    // a time, "Statistics and Readability" as many as the machine has threads.
    platform::OperationQueue& processingOperations();
    platform::OperationQueue& miniMapOperations();
    platform::OperationQueue& readabilityOperations();

    // The processors ask these of the document (the settings are VTDocumentSettings').
    bool useCustomPreprocessor() const;
    QVariantMap statsProgress() const;
    QString watcherFolder() const;

    // ---- Reading by source kind (file types and names: DocumentFileTypes.h, DocumentNames.h) ----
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
    bool vt_isStreamingPreviewDocument() const;
    // Render state reset for the first load of another file shown in this window (the
    // preview's in-place switch).
    void vt_resetRenderStateForNewFile();

    QUrl oldBaseURL() const;
    bool origDocIsFolder() const;
    void setOrigDocIsFolder(bool v);
    QString watchFolderTitle() const;
    QString noteTitle() const;
    // False while a clipboard or transient preview has text that no file holds.
    bool clipboardSaved() const;
    void setClipboardSaved(bool saved);
    void setNoteTitle(const QString& title);
    bool isFountainDocument() const;
    bool shouldShowCriticToolbar() const;

    // Change detection, the watch list, watch events, coalesced reloads, the folder stream.
    VTDocumentWatch& watch() const { return *m_watch; }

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
    void refreshWindowTitle();
    void stopSpinner();
    // The processors' way to the status message.
    void updateStatusMessage(const QString& message, const QString& verboseMessage);
    // Whether the document can read the path now, after starting security-scoped access.
    bool openAccessFor(const QString& path);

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
    quint64 watchReloadGenerationForPendingFinish() const;
    // The render anchor the operations hold weakly.
    std::weak_ptr<VTRenderAnchor> renderAnchor() const;

    // The body (worker thread) and the two callbacks (main thread).
    void readAndProcessMarkdown() override;
    void vtProcessorOperationDidFinish(VTProcessorOperation* operation) override;
    void vtProcessorOperationEnsure(VTProcessorOperation* operation) override;

    // Preprocessing stage (worker thread or an export's thread).
    void preprocessTextAndMetadata();

    // What a render hands on (environment, processed body, print title, metadata, pinned
    // stylesheet, processor choice, source size, first-change texts).
    VTRenderTexts& renderTexts();
    const VTRenderTexts& renderTexts() const;
    // The page script reports the page's first level-one heading (main thread).
    void setPrintTitle(const QString& title);
    QString getNoteTitle() const;
    static QString VTDisplayNameForDocumentPath(const QString& path);
    void updateDuverDocumentFlag();
    bool highlightRepeats() const;

    // What the front end and the first-change markers ask through VTDocumentSender (app/pipeline).
    // A transient preview other than the streaming one (whose pasteboard only the user's own
    // programs can write).
    bool rendersOutsideText() const;
    QString origDoc() const;
    QWidget* windowForSheet() const;
    bool isRenderCancelled() const;
    bool isHTML() const;
    bool isScrivenerDocument() const;
    bool isRTFDocument() const;
    bool isPDFImportDocument() const;
    bool isStreamingPreviewDocument() const { return vt_isStreamingPreviewDocument(); }
    bool includedFileChanged() const;
    bool veryFirstLoad() const;
    quint64 watchReloadGeneration() const;
    bool isCurrentProcessorOperationCancelled() const;

    // Puts the document's html into its preview (postponed while a newer render is coming).
    void updatePreviewWindow();

    // What the include passes need of the document for one render.
    VTIncludeSourceFacts includeSourceFacts() const;
    VTIncludeServices includeServices();

    // A full re-render with the chosen preview style (main thread; VTDocumentPreviewStyle's,
    // which the document layer calls through VTDocumentPreviewCalls).
    void refreshPreview(QObject* sender);

  protected:
    // A deferred deletion waits for a render body that still uses the document.
    bool event(QEvent* event) override;

  Q_SIGNALS:
    // The document is going away (close() ran); windows let go of it.
    void documentWillClose();

  private:
    // The render body works on the document's fields directly.
    friend class VTRenderPass;
    friend class VTDocumentPreviewStyle;
    friend class VTFolderWatchDisplay;
    friend class VTStreamingPasteboard;
    friend class VTDocumentPDFImport;
    friend class VTProofingSwitches;
    friend class VTDocumentSettings;
    friend class VTDocumentWatch;
    // The layers above fill the document's calls to them (VTDocumentLayerCalls) with these.
    friend struct VTPipelineDocumentCalls;
    friend struct VTPreviewDocumentCalls;
    // The document's own steps that nothing outside its files calls (MarkdownDocumentState.h).
    friend struct MarkdownDocumentSteps;
    // The render's ends of members the document forwards (app/pipeline).
    void pipelineLoadFromBaseURL();
    bool pipelineIsProcessorOperationActive() const;
    bool pipelineIsRenderCancelled() const;
    // False once a newer render has started (the operation may have ended before it could be
    // cancelled).
    bool pipelineIsNewestRender(const VTProcessorOperation* operation) const;
    // Declared first, so it outlives everything below.
    mutable VTLifecycleFlags m_flags;
    // What subsystems keep for the document (see VTDocumentComponents).
    mutable VTDocumentComponents m_components;
    QString baseURLPath() const;

    mutable QRecursiveMutex m_lock;
    void observeDefaultsChange(const QString& key, const QVariant& oldValue,
                               const QVariant& newValue);
    // The document's fields (MarkdownDocumentState.h): only its own files and the friends
    // above include that header, so a change there rebuilds them alone.
    std::unique_ptr<MarkdownDocumentState> m_state;
    // Declared after the fields it reads, so it goes first.
    std::unique_ptr<VTDocumentWatch> m_watch;
};
