#pragma once
// Writes a document in each export format. Stateless; reached through its shared instance,
// which tests may replace to record the calls.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/VTError.h"

class MarkdownDocument;

class MarkdownExportController {
  public:
    static constexpr const char* kErrorDomain = "MarkdownExportControllerErrorDomain";

    static MarkdownExportController& sharedController();
    // Null restores the built-in controller.
    static void setSharedController(std::shared_ptr<MarkdownExportController> controller);

    virtual ~MarkdownExportController() = default;

    virtual bool exportMarkdownFromDocument(MarkdownDocument& document, const QUrl& url,
                                            VTError* error);
    virtual bool exportHTMLFromDocument(MarkdownDocument& document, const QUrl& url,
                                        VTError* error);
    virtual bool exportContinuousPDFFromDocument(MarkdownDocument& document, const QUrl& url,
                                                 VTError* error);
    // Returns once the PDF is written, or after the export timeout (600 s).
    virtual bool exportPaginatedPDFFromDocument(MarkdownDocument& document, const QUrl& url,
                                                VTError* error);
    // Returns at once; `completion` runs once on the main thread. A progress panel shows
    // unless a script runs the export. Without a completion nothing happens.
    using PDFCompletion = std::function<void(bool ok, const VTError& error)>;
    void exportPaginatedPDFFromDocument(MarkdownDocument& document, const QUrl& url,
                                        PDFCompletion completion);
    virtual bool exportEPUBFromDocument(MarkdownDocument& document, const QUrl& url,
                                        VTError* error);
    virtual bool exportDOCXFromDocument(MarkdownDocument& document, const QUrl& url,
                                        VTError* error);
    // EPUB with a completion: answers true at once, runs the generator on a worker and
    // reports on the main thread. Without a completion: synchronous.
    using ExportCompletion = std::function<void(bool ok, const VTError& error)>;
    bool exportEPUBFromDocumentWithCompletion(MarkdownDocument& document, const QUrl& url,
                                              VTError* error, ExportCompletion completion);
    bool exportEPUBFromDocumentWithCompletion(MarkdownDocument& document, const QUrl& url,
                                              ExportCompletion completion);
    // One PNG path per diagram the preview shows, in page order ("" for one that failed).
    static QStringList exportMermaidDiagramPNGPaths(MarkdownDocument& document);
    // The same from any evaluator of page script (the preview's by default).
    static QStringList exportMermaidDiagramPNGPaths(const std::function<QString(const QString&)>& evaluate);
    // What the DOCX export hands the converter, and the export page of EPUB and DOCX.
    static QVariantMap docxPropertiesForDocument(MarkdownDocument& document, const QString& title);
    static QString exportPageForDocument(MarkdownDocument& document, const QString& title,
                                         const QString& previewHTML);
    static QString exportTitleForDocument(MarkdownDocument& document);
    // The EPUB creator: author metadata, else the epubAuthor setting, else the user's name.
    static QString epubCreatorForDocument(MarkdownDocument& document);
    // The cover named by the metadata, resolved; none when unnamed or missing.
    static std::optional<QString> epubCoverPathForDocument(MarkdownDocument& document);
    virtual bool exportODTFromDocument(MarkdownDocument& document, const QUrl& url,
                                       VTError* error);
    virtual bool exportTextBundleFromDocument(MarkdownDocument& document, const QUrl& url,
                                              VTError* error);
    virtual bool exportTextPackFromDocument(MarkdownDocument& document, const QUrl& url,
                                            VTError* error);
    virtual bool exportRTFFromDocument(MarkdownDocument& document, const QUrl& url,
                                       VTError* error);
    virtual bool exportRTFDFromDocument(MarkdownDocument& document, const QUrl& url,
                                        VTError* error);
    virtual bool exportOPMLFromDocument(MarkdownDocument& document, const QUrl& url,
                                        VTError* error);
    // DOC through LibreOffice, as ODT goes through our own writer (the rich-text save
    // commands use it).
    virtual bool exportDOCFromDocument(MarkdownDocument& document, const QUrl& url,
                                       VTError* error);

    // By format name (any case); an unknown name fails with code 9.
    bool exportDocument(MarkdownDocument& document, const QUrl& url, const QString& type,
                        VTError* error);
    static QStringList supportedExportTypes();
    static QString fileExtensionForExportType(const QString& type);

    // Sets the document's stylesheet (VTPreviewStyleState's cssPath) to the one of the style
    // chosen for output.
    void applySelectedStyleForDocument(MarkdownDocument& document);
    // The CSS of EPUB, DOCX, RTF and RTFD: selected style, syntax theme, export stylesheet.
    QString exportCSSForDocument(MarkdownDocument& document);

    // "markup", "original" or "edited" from the criticExportType setting.
    static QString criticExportTypeName();
    // "export", "export-outline" or "export-leanpub".
    static QString exportStylesheetName(MarkdownDocument& document);
    // The path of a stylesheet shipped with the program (resources/styles first).
    static QString bundleStylesheetPath(const QString& name);
    // The stylesheet's text (Sass compiled); a null string with the error when unreadable.
    static QString stylesheetTextAtPath(const QString& path, VTError* error);

    // The page fragments of the exported HTML.
    static QString looseDollarMathFunction();
    static QString mathJaxBlock();
    static QString mathJaxStylesheetLink();
    static QString katexBlock();
    static QString katexStylesheetLink();
    static QString highlightResources(const QString& theme, bool lineNumbers);

    // Fails with the reason when the document's preview shows the "too large" page in place of
    // its text: a format made from that page would write the notice as the document.
    static bool refusesTooLargePreview(MarkdownDocument& document, const QString& format, VTError* error);
    // Waits (on the main thread, within a bound) for the page the newest render makes: a render
    // under way would replace the page an export reads, and lose its scripts' answers, midway.
    // False, with the reason, when the document went away meanwhile.
    static bool waitForSettledPreview(MarkdownDocument& document, VTError* error);
    // Fails with the reason when the page is more than a PDF export lays out
    // (kVTMaxPDFPageCharacters); `pageCharacters` < 0 takes the last render's page.
    static bool refusesPageTooLargeForPDF(MarkdownDocument& document, qsizetype pageCharacters, VTError* error);

    // Whether a page script got no answer since `mark` (VTExportServices::unansweredPageScripts):
    // then the export made from the page fails with that reason, before anything is written.
    static bool pageGaveNoAnswerSince(quint64 mark, const QString& format, VTError* error);

    // Writes beside the target and renames into place: a failure leaves the old file intact.
    static bool writeFileAtomically(const QString& path, const QByteArray& bytes, VTError* error);

    // The page's diagrams as the pictures the page draws of them (labels and all), as the Word
    // export has them: a diagram's own SVG holds HTML labels no rich-text reader draws, and
    // markup a book's judge refuses.
    static QString htmlWithDiagramsAsPictures(MarkdownDocument& document, const QString& html);

    // The page's HTML (as readHTML reads it) with its typeset formulas (MathJax's, KaTeX's) as
    // the pictures the page draws of them, each carrying its MathML copy (data-vt-mathml) for
    // the formats that hold formulas of their own (ODT); RTF keeps the picture. Null, with the
    // reason, when a formula cannot be drawn.
    static QString htmlWithFormulasAsPictures(MarkdownDocument& document, const std::function<QString()>& readHTML,
                                              VTError* error);

    // The preview's rendered body ("Vantry.document.getHTML()") as exports take it: without the
    // preview's own markers, paths and placeholders.
    static QString previewHTMLForExport(MarkdownDocument& document);

    // The preview page as this system's web archive: its HTML after the export rendering,
    // images as data URLs; empty when there is no page (or, with the reason, when its formulas
    // cannot be drawn).
    static QByteArray previewWebArchive(MarkdownDocument& document, VTError* error = nullptr);
    // Moves a converted file or folder from the temporary folder to the target (replacing
    // it only once the new one is complete) and removes the source in every case.
    static bool moveConvertedItemIntoPlace(const QString& source, const QString& target, VTError* error);

  protected:
    // The Word conversion itself: on a worker thread while this thread keeps serving events
    // (the diagram fallback needs the main thread). Tests replace it.
    virtual bool runWordConversion(const QString& page, const QString& css, const QString& outputPath,
                                   const QVariantMap& properties, VTError* error, const QString& baseDir,
                                   const QString& styleFilePath);
    bool exportThroughWebArchive(MarkdownDocument& document, const QUrl& url, const QString& format,
                                 VTError* error);
    bool exportRichText(MarkdownDocument& document, const QUrl& url, bool package, VTError* error);
    void runRevealStep(const QString& path);
};

// Loads the bundle's html2canvas script into the preview before an RTF or RTFD export.
void VTInjectHtml2CanvasIfNeeded(MarkdownDocument& document);

// Rendered math already in a page (case-sensitive tests).
bool VTHTMLContainsRenderedMathJax(const QString& html);
bool VTHTMLContainsRenderedKaTeX(const QString& html);
QString VTMathStylesheetLinksForHTML(const QString& html);
// The page's MathJax rules with the bundle's MathJax fonts inside as data URLs.
QString VTMathJaxRulesWithBundledFonts(const QString& css);
