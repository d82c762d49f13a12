#pragma once
// What a live document needs of the rest of the application: the render operation, the
// preview window, the importers, the reading modes, text analysis, styles, settings and the
// workspace. Each call has a default that stands until its subsystem is built (noted at each
// call); a subsystem fills its calls by installing a subclass (MarkdownDocument::setServices).
// The defaults that reach a feature subsystem (marked "features'") are the features' own
// services (app/reading/VTFeatureDocumentServices), which this layer cannot see: they forward
// to featureDefaults(), installed at start-up, and do nothing without it.
//
// Beside it, VTDocumentWindow is what one document asks of the window that shows it.
// Everything here is called on the main thread unless a comment says otherwise.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

#include "platform/ui/Workspace.h"

class MarkdownDocument;
class QWidget;

namespace platform {
class WebView;
}

class VTDocumentServices {
  public:
    virtual ~VTDocumentServices();

    // The features' services the marked defaults forward to (null until installed).
    static std::shared_ptr<VTDocumentServices> featureDefaults();
    static void setFeatureDefaults(std::shared_ptr<VTDocumentServices> defaults);
    // The services every document uses (MarkdownDocument::services() forwards here); null
    // restores the defaults. Any thread.
    static std::shared_ptr<VTDocumentServices> current();
    static void install(std::shared_ptr<VTDocumentServices> services);

    // ---- Render pipeline ----
    // Starts the render that loadFromBaseURL prepared. Default: one render operation is added
    // to the document's "Processing" queue.
    virtual void startRender(MarkdownDocument& document);
    // A render the services run themselves is active (the document also asks its queue).
    // Default: false.
    virtual bool isProcessorOperationActive(const MarkdownDocument& document) const;
    // The source of a file read by its kind. Default: the document's own reader.
    virtual std::optional<QString> tryOpenFileAtURL(MarkdownDocument& document, const QUrl& url);
    // Preprocessing of the document's current text and reading of its metadata. Default: the
    // document's preprocessing stage.
    virtual void preprocessTextAndMetadata(MarkdownDocument& document);
    // One poll of the streaming pasteboard (fromTimer false: forced). Default: the document's.
    virtual void checkPasteboard(MarkdownDocument& document, bool fromTimer);

    // A custom processor or preprocessor can run: an enabled rule of its phase, or the
    // configured program exists.
    virtual bool customProcessorAvailable();
    virtual bool customPreprocessorAvailable();

    // ---- Importers ----
    // Coalesced reload of a Scrivener, RTF or PDF-import source. Default: the document's own
    // (0.4 s after the last request the source converts again and renders).
    virtual void scheduleWatchReloadForExternalDocument(MarkdownDocument& document);
    // Default (features'): the document's PDF import answers (false, "", false without one);
    // false.
    virtual bool isPDFImportCachePath(const MarkdownDocument& document, const QString& path) const;
    virtual QString pdfImportSourcePath(const MarkdownDocument& document) const;
    virtual bool pdfImportConversionInProgress(const MarkdownDocument& document) const;
    virtual bool scrivenerCoalescedReloadRefreshing(const MarkdownDocument& document) const;

    // ---- Preview window ----
    // Puts the document's rendered html into its window. Default: the window's own update,
    // else the page is loaded whole.
    virtual void updatePreviewWindow(MarkdownDocument& document);
    // The program's own task-checkbox write to the path is being absorbed. Default
    // (features'): the document's write-back state (VTTaskCheckboxWriteBack) answers.
    virtual bool taskCheckboxWatchIsSuppressedForPath(const MarkdownDocument& document,
                                                      const QString& path) const;
    // Replaces the stylesheet inside the loaded page. Default: the document's in-place reload.
    virtual void reloadPrimaryCSSInPreviewFromDisk(MarkdownDocument& document);
    // A fresh backlinks scan (any thread). Default (features'): the preview's scan
    // (VTBacklinks).
    virtual void updateBacklinksData(MarkdownDocument& document);
    // Raises or floats the window after a file update. Default: the document's window does it.
    virtual void handleWindowVisibilityOnFileUpdate(MarkdownDocument& document);
    // Applies the light, dark or high-contrast look. Default: nothing.
    virtual void updateHighContrastOnChange(MarkdownDocument& document);
    // The preferences changed. Default: the document's handler (restyle and re-render).
    virtual void preferenceUpdateHandler(MarkdownDocument& document);
    // Default: the document rebuilds its style menus.
    virtual void refreshStyleMenu(MarkdownDocument& document);
    // A full re-render. Default: the document's refreshPreview (style re-read, full load).
    virtual void refreshPreview(MarkdownDocument& document);
    // Opens the file in its editor application. Default (features'): the preview's Open in
    // Editor.
    virtual void openFileInEditor(MarkdownDocument& document, const QString& path);
    // Restores the style kept for the document; true when one was applied. Default: the
    // document's own restore from its stored state.
    virtual bool restoreSavedPreviewStyleIfNeeded(MarkdownDocument& document);
    // Applies the default preview style. Default: the document's, when it has no stylesheet.
    virtual void applyDefaultPreviewStyle(MarkdownDocument& document);

    // ---- Reading, review and presentation modes ----
    // Default (features'): the folder review's and the reading tools' answers.
    virtual bool isReviewModeActive(const MarkdownDocument& document) const;
    virtual bool openFirstReviewFile(MarkdownDocument& document);
    virtual void reviewQueueDidChange(MarkdownDocument& document);
    virtual void mergePendingTextBundleHighlightsIfNeeded(MarkdownDocument& document);
    virtual void repaintOrphanedReadingHighlights(MarkdownDocument& document);
    // Ends a deck presentation, a teleprompter recording and voice following before the
    // document goes away. Default (features'): the teleprompter's.
    virtual void teardownForClose(MarkdownDocument& document);

    // ---- Text analysis and proofing ----
    // Default (features'): the proofing's, the statistics' and the language detection's; the
    // spell checker's document tags.
    virtual void enableProofingMenuItems(MarkdownDocument& document, bool enabled);
    // The document's statistics store, created with its readability switch.
    virtual void createStatisticsStore(MarkdownDocument& document, bool analyzeReadability);
    // A defaults key the statistics follow changed ("analyzeReadability", "readingSpeed" after
    // its 0.2 s pause, the three "exclude…FromCounts" keys).
    virtual void statisticsSettingChanged(MarkdownDocument& document, const QString& key,
                                          const QVariant& value);
    virtual void cancelStatistics(MarkdownDocument& document);
    virtual void releaseSpellDocumentTag(qint64 tag);
    virtual qint64 uniqueSpellDocumentTag();
    virtual std::optional<QString> detectedLanguage(const QString& text);

    // ---- Settings ----
    // Default: nothing.
    virtual void validateCustomStyles();
    // The commands of the reading modes (teleprompter, deck), taken before any window command;
    // true when one took it. Default (features'): theirs.
    virtual bool performModeCommand(MarkdownDocument& document, const QString& command,
                                    const QVariant& argument);
    // Commands that open windows of later subsystems (settings, external editors, keyword
    // panel, source view). Default (features'): the subsystem that knows the command runs it;
    // any other is logged, nothing done.
    virtual void performWindowCommand(MarkdownDocument& document, const QString& command,
                                      const QVariant& argument);

    // ---- Workspace (default: the desktop's, through platform::Workspace) ----
    // The name of the application that opens the file by default ("" when none is known).
    virtual QString defaultApplicationNameForFile(const QString& path);
    // The file's MIME type, and the application that opens it by default (its desktop entry's
    // id, name and program; an empty id when none).
    virtual QString contentTypeForFile(const QString& path);
    virtual platform::ApplicationInfo defaultApplicationForFile(const QString& path);
    virtual bool openFileWithDefaultApplication(const QString& path);
    virtual bool openURL(const QUrl& url);
    virtual bool revealInFileManager(const QString& path);
};

// What a document asks of the window that shows it. The defaults do nothing.
class VTDocumentWindow {
  public:
    virtual ~VTDocumentWindow();

    virtual platform::WebView* previewWebView() = 0;
    virtual QWidget* windowWidget() = 0;

    virtual void setDocumentTitle(const QString& title);
    virtual void showStatusMessage(const QString& message, const QString& verboseMessage);
    // A colour as hexadecimal digits, or "clear", "default" or "reset".
    virtual void colorStatusMessage(const QString& color);
    virtual void setExportEnabled(bool enabled);
    // An HTML document has no style pop-up, word count, export or keyword drawer buttons.
    virtual void hideHTMLInterfaceElements();
    virtual void startSpinner();
    virtual void stopSpinner();
    virtual void updateCurrentHeaderBarVisibility();
    // The status bar's rule-override button follows the document's overrides.
    virtual void updateTessaryStatusIndicator();
    // Raises, brings forward or floats the window after an update of its file.
    virtual void handleWindowVisibilityOnFileUpdate();
    virtual void toolbarVisibilityChanged();
    virtual void updateStatusBarCountDisplay();
    // The page of a render, on its way to the preview: true when the window took care of it
    // (an in-place update, or nothing to send); false when the document loads the page whole,
    // as the window may have rewritten it. Default: false.
    virtual bool loadHTMLInPreview(QString& html, QUrl& baseURL);
    // The document's rendered page (its html) into the preview, with everything the window
    // shows beside it (source tab, spinner): true when the window did it. Default: false, and
    // the document loads the page itself.
    virtual bool updatePreviewWindow();
};
