#pragma once
// The documents as the application shell reaches them: the document controller's open, the open
// documents, and what the shell asks of a document and its windows. Every open of the shell goes
// through here.
//
// The default, VTDocumentControllerDocuments, reaches the documents through VTDocumentController;
// tests install recording documents with AppController::setDocuments().
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include "platform/core/VTError.h"

class AppController;
class QAction;
class QComboBox;

class VTShellDocuments {
  public:
    struct OpenResult {
        QObject* document = nullptr;  // null with an error, or when the open was deferred
        bool wasAlreadyOpen = false;
        VTError error;
    };
    using OpenCompletion = std::function<void(const OpenResult& result)>;

    virtual ~VTShellDocuments() = default;

    // The URL an open should use (the document controller's normalisation). The default makes
    // a file URL absolute, clean and link-resolved when the file exists.
    virtual QUrl normalizedDocumentOpenURL(const QUrl& url) const;
    // Opens the file (brings an already open document forward); the completion runs later, on
    // the main thread, exactly once.
    virtual void openDocument(const QUrl& url, bool display, OpenCompletion completion) = 0;
    // The same for a script: a file that cannot be opened is only the completion's error (no
    // alert waits for a user). Default: openDocument.
    virtual void openDocumentForScript(const QUrl& url, bool display, OpenCompletion completion) {
        openDocument(url, display, std::move(completion));
    }
    // The open documents, in the controller's order.
    virtual QList<QObject*> documents() const = 0;
    // The open document whose file URL equals the URL (after normalisation), or null.
    virtual QObject* documentForURL(const QUrl& url) const;
    // The controller's current document (the one in front), or null.
    virtual QObject* currentDocument() const { return nullptr; }
    // Runs the controller's Open command (the Open panel).
    virtual void runOpenCommand(AppController& controller);

    virtual QUrl fileURL(const QObject* document) const = 0;
    // The name shown in titles and tabs; the default is the file name.
    virtual QString displayName(const QObject* document) const;
    virtual bool isMarkdownDocument(const QObject* document) const {
        return document != nullptr;
    }
    // The windows of the document's window controllers, the first controller's first; makes
    // them when the document has none.
    virtual QList<QWidget*> windows(QObject* document) = 0;
    // The document of a window (its controller's document), or null.
    virtual QObject* documentForWindow(const QWidget* window) const;
    // Shows the document's windows.
    virtual void showWindows(QObject* document) = 0;
    // What the saved session keeps of a document's window besides its frame (its
    // "scrollPosition" {"x", "y"}); empty when there is nothing to keep.
    virtual QVariantMap windowRestorationState(QObject* document) {
        (void)document;
        return {};
    }
    // The saved state of the window the next open of the URL makes, applied before its first
    // page loads; an empty state forgets it.
    virtual void setPendingWindowRestorationState(const QUrl& url, const QVariantMap& state) {
        (void)url;
        (void)state;
    }
    // A plain file that exists (not a folder, bundle or streaming preview): the window can
    // switch to another file.
    virtual bool supportsSiblingFileNavigation(const QObject* document) const;
    // Shows another file in the document's window instead of a new one; false when it cannot.
    virtual bool openMarkdownDocumentInWindow(QObject* document, const QString& path) {
        (void)document;
        (void)path;
        return false;
    }
    virtual QString textBundleDirectoryPath(const QObject* document) const {
        (void)document;
        return QString();
    }
    virtual void refreshWindowTitle(QObject* document) { (void)document; }
    // The title the document's window carries (numbered while other views of its file are
    // open); the display name where there is no more to say.
    virtual QString windowTitle(const QObject* document) const { return displayName(document); }
    // The Window menu's title of the document's window: the given one, numbered while other
    // views of the same file are open.
    virtual QString windowListTitle(const QObject* document, const QString& title) const {
        (void)document;
        return title;
    }
    // Starts speed reading in the document's preview.
    virtual void startSpeedRead(QObject* document) { (void)document; }
    // Scrolls the preview to the heading; false when the page has no such heading (yet).
    virtual bool scrollToHeading(QObject* document, const QString& headingId) {
        (void)document;
        (void)headingId;
        return false;
    }
    virtual void closeDocument(QObject* document);

    // ---- What URL commands and positioned opens ask of a document's preview
    // Runs page script in the preview (the result is dropped); the default does nothing.
    virtual void runJavascript(QObject* document, const QString& script) {
        (void)document;
        (void)script;
    }
    // Runs it once the page script's namespace exists. Default: runJavascript().
    virtual void safeExecuteJavaScript(QObject* document, const QString& script) {
        runJavascript(document, script);
    }
    // The heading the page jumps to once it is ready (the page clears it). Default: kept as
    // the object's "vtPendingDeepLinkHeadingId" property.
    virtual void setPendingDeepLinkHeadingId(QObject* document, const QString& headingId);
    virtual QString pendingDeepLinkHeadingId(const QObject* document) const;
    // Calls `done` with true once the preview can be scripted, or false after `seconds`.
    // Default: true on the next turn of the main loop.
    virtual void waitForPreviewReady(QObject* document, double seconds,
                                     std::function<void(bool ready)> done);
    // The style named for the next renders (a URL's `style` command); default: nothing.
    virtual void setEmbeddedStyle(QObject* document, const QString& styleName) {
        (void)document;
        (void)styleName;
    }
    // Brings the window up after its next update; default: nothing.
    virtual void raiseAfterUpdate(QObject* document) { (void)document; }

    // The document window's DOCX style pop-up, or null when it has none.
    virtual QComboBox* wordStyleButton(QObject* document) {
        (void)document;
        return nullptr;
    }

    // ---- What scripting asks of a document (defaults: as stated)
    // Runs page script and gives its answer as text: null without a page. Default: null, on
    // the next turn of the main loop.
    virtual void evaluatePageScript(QObject* document, const QString& script,
                                    std::function<void(const QString& answer)> done);
    // Re-renders the document (default: nothing).
    virtual void refreshPreview(QObject* document) { (void)document; }
    // Default: the desktop's file manager shows the file.
    virtual void revealInFinder(QObject* document);
    // The document's copy commands: HTML and rich text (default: nothing).
    virtual void copyHTML(QObject* document) { (void)document; }
    virtual void copyRTF(QObject* document) { (void)document; }
    // The keyword highlighter in the preview (default: nothing).
    virtual void runKeywordHighlighter(QObject* document) { (void)document; }
    // The processor choice the last render took from the text ("processor", "preprocessor").
    virtual QVariantMap perDocumentProcessors(const QObject* document) const {
        (void)document;
        return {};
    }
    // The scripting overrides of the processor choice, kept with the document object (not
    // saved). Defaults: properties of the object.
    virtual QString scriptingProcessorOverride(const QObject* document) const;
    virtual QString scriptingPreprocessorOverride(const QObject* document) const;
    virtual void setScriptingProcessorOverrides(QObject* document, const QString& processor,
                                                const QString& preprocessor);
    // Whether the document renders CriticMarkup. Default: a property of the object.
    virtual bool processCriticMarkup(const QObject* document) const;
    virtual void setProcessCriticMarkup(QObject* document, bool on);
    // Switches the preview to the named style; false when no style has the name.
    virtual bool applyPreviewStyleNamed(QObject* document, const QString& name) {
        (void)document;
        (void)name;
        return false;
    }
    // The stylesheet the document shows ("" when none).
    virtual QString cssPath(const QObject* document) const {
        (void)document;
        return QString();
    }
    // Selects a style number for the document (default: applyPreviewStyleChange).
    virtual bool setPreviewStyle(QObject* document, qint64 number) {
        return applyPreviewStyleChange(document, number);
    }

    // ---- What the menus ask of a document
    // Sends a menu action ("toggleReadingMode:") with its item to the document.
    virtual void performDocumentAction(QObject* document, const QString& action, QAction* sender) {
        (void)document;
        (void)action;
        (void)sender;
    }
    // The document's own validation of a menu item; it may set the item's check state.
    virtual bool validateDocumentMenuItem(QObject* document, QAction* item) {
        (void)document;
        (void)item;
        return true;
    }
    virtual bool isHTML(const QObject* document) const {
        (void)document;
        return false;
    }
    // A file shown only as a preview ("Not a Markdown File"): nothing exports it.
    virtual bool isPreviewOnly(const QObject* document) const {
        (void)document;
        return false;
    }
    virtual QString text(const QObject* document) const {
        (void)document;
        return QString();
    }
    virtual QUrl baseURL(const QObject* document) const {
        (void)document;
        return QUrl();
    }
    virtual bool isTransient(const QObject* document) const {
        (void)document;
        return false;
    }
    virtual bool isScrivenerDocument(const QObject* document) const {
        (void)document;
        return false;
    }
    // Relative links and images of the document resolve against the URL from now on.
    virtual void updateBaseURL(QObject* document, const QUrl& url) {
        (void)document;
        (void)url;
    }
    // A Scrivener project, an RTF document or a PDF import: its text is a conversion.
    virtual bool isImported(const QObject* document) const {
        (void)document;
        return false;
    }
    // The text with the document's held blocks (code, comments, math, screenplay snippets)
    // put back; the text itself when there is nothing to restore.
    virtual QString restoreHeldBlocks(QObject* document, const QString& text) {
        (void)document;
        return text;
    }

    // ---- Folder review (the document's side of the review queue)
    // The folder the document reviews, or an empty URL.
    virtual QUrl reviewFolderURL(const QObject* document) const {
        (void)document;
        return QUrl();
    }
    virtual bool isReviewModeActive(const QObject* document) const {
        (void)document;
        return false;
    }
    virtual void setReviewModeActive(QObject* document, bool active) {
        (void)document;
        (void)active;
    }
    // An existing plain file (or reviewable package): its folder can be reviewed.
    virtual bool supportsFolderReview(const QObject* document) const;
    virtual QUrl currentReviewFileURL(const QObject* document) const {
        (void)document;
        return QUrl();
    }
    virtual void openFirstReviewFile(QObject* document) { (void)document; }
    virtual void markCurrentFileReviewedAndAdvance(QObject* document) { (void)document; }
    virtual void markCurrentFileUnreviewed(QObject* document) { (void)document; }
    virtual void reviewQueueDidChange(QObject* document) { (void)document; }
    virtual void updateReviewSidebarVisibility(QObject* document) { (void)document; }

    // The recent documents, newest first.
    virtual QList<QUrl> recentDocumentURLs() const { return {}; }

    // ---- The document's preview style (the Style menu)
    // Its style number; the largest qint64 when it has none. Default: the MarkdownDocument's.
    virtual qint64 selectedPreviewStyleTag(const QObject* document) const;
    // Applies and records a style number; false when the document takes none. Default: the
    // MarkdownDocument's applyPreviewStyleChangeWithIndex.
    virtual bool applyPreviewStyleChange(QObject* document, qint64 number);
};

// The default: the document controller's documents, each shown in its window (for now the
// VTPreviewWindow). The document is the MarkdownDocument.
class VTDocumentControllerDocuments : public QObject, public VTShellDocuments {
    Q_OBJECT
  public:
    explicit VTDocumentControllerDocuments(AppController* controller = nullptr);

    QUrl normalizedDocumentOpenURL(const QUrl& url) const override;
    void openDocument(const QUrl& url, bool display, OpenCompletion completion) override;
    void openDocumentForScript(const QUrl& url, bool display, OpenCompletion completion) override;
    QList<QObject*> documents() const override;
    QObject* documentForURL(const QUrl& url) const override;
    QUrl fileURL(const QObject* document) const override;
    QString displayName(const QObject* document) const override;
    QList<QWidget*> windows(QObject* document) override;
    void showWindows(QObject* document) override;
    QVariantMap windowRestorationState(QObject* document) override;
    void setPendingWindowRestorationState(const QUrl& url, const QVariantMap& state) override;
    void refreshWindowTitle(QObject* document) override;
    QString windowTitle(const QObject* document) const override;
    QString windowListTitle(const QObject* document, const QString& title) const override;
    void closeDocument(QObject* document) override;
    void runJavascript(QObject* document, const QString& script) override;
    void safeExecuteJavaScript(QObject* document, const QString& script) override;
    void setPendingDeepLinkHeadingId(QObject* document, const QString& headingId) override;
    QString pendingDeepLinkHeadingId(const QObject* document) const override;
    void waitForPreviewReady(QObject* document, double seconds,
                             std::function<void(bool ready)> done) override;
    void setEmbeddedStyle(QObject* document, const QString& styleName) override;
    void raiseAfterUpdate(QObject* document) override;
    QObject* currentDocument() const override;
    bool supportsSiblingFileNavigation(const QObject* document) const override;
    bool openMarkdownDocumentInWindow(QObject* document, const QString& path) override;
    void performDocumentAction(QObject* document, const QString& action, QAction* sender) override;
    bool validateDocumentMenuItem(QObject* document, QAction* item) override;
    bool isHTML(const QObject* document) const override;
    bool isPreviewOnly(const QObject* document) const override;
    QString text(const QObject* document) const override;
    QUrl baseURL(const QObject* document) const override;
    bool isTransient(const QObject* document) const override;
    bool isImported(const QObject* document) const override;
    bool isScrivenerDocument(const QObject* document) const override;
    void updateBaseURL(QObject* document, const QUrl& url) override;
    QString restoreHeldBlocks(QObject* document, const QString& text) override;
    QList<QUrl> recentDocumentURLs() const override;
    void evaluatePageScript(QObject* document, const QString& script,
                            std::function<void(const QString& answer)> done) override;
    void refreshPreview(QObject* document) override;
    void revealInFinder(QObject* document) override;
    void copyHTML(QObject* document) override;
    void copyRTF(QObject* document) override;
    void runKeywordHighlighter(QObject* document) override;
    QVariantMap perDocumentProcessors(const QObject* document) const override;
    void setScriptingProcessorOverrides(QObject* document, const QString& processor,
                                        const QString& preprocessor) override;
    bool processCriticMarkup(const QObject* document) const override;
    void setProcessCriticMarkup(QObject* document, bool on) override;
    bool applyPreviewStyleNamed(QObject* document, const QString& name) override;
    QString cssPath(const QObject* document) const override;
    bool setPreviewStyle(QObject* document, qint64 number) override;
    // Folder review: the document's review side (app/reading).
    QUrl reviewFolderURL(const QObject* document) const override;
    bool isReviewModeActive(const QObject* document) const override;
    void setReviewModeActive(QObject* document, bool active) override;
    bool supportsFolderReview(const QObject* document) const override;
    QUrl currentReviewFileURL(const QObject* document) const override;
    void openFirstReviewFile(QObject* document) override;
    void markCurrentFileReviewedAndAdvance(QObject* document) override;
    void markCurrentFileUnreviewed(QObject* document) override;
    void reviewQueueDidChange(QObject* document) override;
    void updateReviewSidebarVisibility(QObject* document) override;

  private:
    void open(const QUrl& url, bool display, OpenCompletion completion, bool quietly);
    QPointer<AppController> m_controller;
    // Saved window states waiting for their window, by normalised file URL.
    QHash<QUrl, QVariantMap> m_pendingRestorationStates;
};
