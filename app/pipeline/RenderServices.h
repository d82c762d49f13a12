#pragma once
// What a render needs of subsystems that are built later: the importers that compile
// Scrivener, RTF and Duver sources and read PDF imports and Skim notes, slide-deck mode, repeated-word
// highlighting and statistics, the preview window's style controls, progress display, tab
// switcher and task-checkbox bookkeeping, and the application shell's transient previews.
//
// Every member has a default that stands until its subsystem installs its own
// (VTRenderServices::install): importers compile nothing, deck mode has no source, statistics
// and window controls do nothing, task checkboxes are left as the processor wrote them, and
// the shell writes no transient preview (logged). Members may be called from the render's
// worker thread unless noted.
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/processing/Metadata.h"

class MarkdownDocument;

// The deck made from a document's Markdown (VTDeckSource, VTDeckSlide).
#include "app/pipeline/VTDeckSource.h"

struct VTRenderServices {
    // ---- Importers (Scrivener, RTF, Duver) ----
    // Each compiles synchronously into the document's text. Default: nothing compiled.
    std::function<void(MarkdownDocument& document, const QUrl& placeholder)>
        renderScrivenerDocumentToURL;
    std::function<void(MarkdownDocument& document, const QUrl& placeholder)> renderRTFDocumentToURL;
    std::function<void(MarkdownDocument& document)> renderDuverDocument;
    // ---- PDF imports and the Skim-notes preview (the importers' per-document objects) ----
    // Main thread: the document's import made when missing and its Skim-notes question
    // settled; false when it has none. Default: false (nothing is read).
    std::function<bool(MarkdownDocument& document)> preparePDFImport;
    // Whether the import shows the Skim notes alone (the document keeps its base URL).
    std::function<bool(MarkdownDocument& document)> pdfImportShowsNotesOnly;
    // The converted Markdown file's path ("" when none).
    std::function<QString(MarkdownDocument& document)> pdfImportConvertedFilePath;
    // Reads the converted text (or the notes) into the document.
    std::function<void(MarkdownDocument& document)> readPDFImportForRender;
    // Main thread: the Skim notes as the Skim preview shows them. Default: "".
    std::function<QString(MarkdownDocument& document)> readSkimNotesForRender;
    // The applications registered for a bundle identifier (MarsEdit, VoodooPad). Default: none.
    std::function<bool(const QString& bundleIdentifier)> applicationExistsForBundleIdentifier;
    // The shared group container of an application group ("" when none).
    std::function<QString(const QString& group)> groupContainerPath;

    // ---- Slide-deck mode ----
    // Default: the deck parse and its per-slide sections.
    std::function<std::shared_ptr<VTDeckSource>(
        const QString& markdown, const std::optional<MultiMarkdown::MetadataDictionary>& metadata)>
        deckSourceFromMarkdown;
    // (body fragment or null, page) per slide, the slides' start lines and the fallback page.
    std::function<QString(const QList<QPair<QString, QString>>& results,
                          const QList<int>& startLines, const QString& fallbackDocument)>
        previewHTMLFromSlideProcessorResults;
    std::function<void(MarkdownDocument& document)> saveDeckState;

    // ---- Text analysis ----
    // Repeated words of the document's text highlighted by the scope its proofing chose (1
    // paragraph, 2 sentence, other whole text); nothing on failure; may throw. Default: nothing
    // (highlighting is switched off).
    std::function<std::optional<QString>(MarkdownDocument& document, const QString& text)>
        highlightRepeatedWords;
    // Queues a statistics run of the text at low priority on the document's statistics queue.
    // Main thread. Default: nothing.
    std::function<void(MarkdownDocument& document, const QString& text)> queueStatistics;
    // Main thread.
    std::function<void(MarkdownDocument& document, const QString& keywords)>
        applyPanelTempKeywordsFromSavedState;
    std::function<void(MarkdownDocument& document)> reconcilePanelTempKeywordsFromSavedDocumentState;

    // ---- Preview window (main thread unless noted) ----
    std::function<void(MarkdownDocument& document, const QString& styleName)> setEmbeddedStyle;
    std::function<void(MarkdownDocument& document, qint64 styleNumber)> setPreviewStyle;
    std::function<void(MarkdownDocument& document)> ensurePreviewStyleMenuIsBuilt;
    std::function<qint64(MarkdownDocument& document)> selectedPreviewStyleTag;
    std::function<void(MarkdownDocument& document, qint64 styleNumber)>
        syncPreviewStyleButtonSelection;
    std::function<void(MarkdownDocument& document, const QString& tag)> logPreviewStyleState;
    // Default: the built-in "Fountain" stylesheet.
    std::function<QString(MarkdownDocument& document)> resolvedFountainStylesheetPath;
    std::function<void(MarkdownDocument& document, bool fountain)> setIsFountainDocument;
    std::function<void(MarkdownDocument& document, bool hidden)> setPreviewStyleButtonHidden;
    std::function<void(MarkdownDocument& document, bool shown)> setTabSwitcherShown;
    std::function<void(MarkdownDocument& document, const QVariantMap& progress)> setProgress;
    std::function<void(MarkdownDocument& document)> addZoomLevelToWindowTitle;
    // The preview's web view is loading a page. Default: false.
    std::function<bool(MarkdownDocument& document)> previewIsLoading;
    std::function<void(MarkdownDocument& document)> showHTMLFilesOnlyItem;
    std::function<void(MarkdownDocument& document, const QUrl& fileURL)> showQuickLookForFile;

    // ---- Application shell (main thread) ----
    // Writes the text as the transient preview file "<window>__<identifier>.vttransient" and
    // opens or refreshes its document. Default: nothing written (logged); false.
    std::function<bool(const QString& text, const QString& windowName, const QString& identifier,
                       const QString& base)>
        tempFileWithText;
    std::function<void()> showStreamingPreviewPlaceholder;
    std::function<void()> rebuildStyleMenu;
    // Default: legacy names kept, "" becomes "github".
    std::function<QString(const QString& name)> normalizedSyntaxStyleName;
    // The default preview style's number. Default: 0.
    std::function<qint64()> resolvedDefaultPreviewStyleIndex;

    // The services in force (members never empty). Thread-safe.
    static VTRenderServices current();
    // Empty members keep their defaults.
    static void install(const VTRenderServices& services);
    // Installs the members and makes them the defaults that reset() returns to: what a
    // subsystem above provides from the program's start (statistics queue behind each render).
    static void installDefaults(const VTRenderServices& services);
    static void reset();
};

// The stylesheet a document shows until a style is chosen for it: the style list's default
// preview style, else the built-in one; "" when the user chose no style. Any thread.
QString VTDefaultPreviewStylesheetPath();

// Makes every MarkdownDocument the processing sender of its own render in the processor
// front end's services (includes, dimmed links). Run when a document is created; keeps the
// other members as installed.
void VTInstallRenderFrontEndServices();
