/*
 * Routes an export requested by format name to the exporter for that format, and supplies steps
 * that exporters can share: size refusals, the wait for the preview, the stylesheet text, the file
 * write and the reveal in the file browser. CSS is built in a chain: exportCSSForDocument has
 * applySelectedStyleForDocument store a path in the document's VTPreviewStyleState, reads that
 * path back, and appends the syntax theme and export sheet to its text. The boolean steps differ
 * in sense: true from a "refuses" check means stop with the error filled in, while true from the
 * preview wait means carry on. Settings are read from the user defaults at the time of the call,
 * and the only state held here is the mutex-guarded controller pointer.
 */
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTPDFExport.h"
#include "app/document/VTRenderTexts.h"

#include <QLocale>

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include "platform/core/SaveFile.h"
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/export/VTExportServices.h"
#include "app/processing/CSSHelpers.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/BoundedWait.h"

namespace {

// Guards the pointer below, both its lazy creation and its replacement, but not the work done
// through the controller.
QMutex g_controllerMutex;
std::shared_ptr<MarkdownExportController> g_controller;

using platform::defaults;

}  // namespace

MarkdownExportController& MarkdownExportController::sharedController() {
    QMutexLocker lock(&g_controllerMutex);
    if (!g_controller) g_controller = std::make_shared<MarkdownExportController>();
    // The lock ends with this return and the caller gets no share in ownership, so the reference
    // is good only while this controller stays installed; fetch it anew rather than storing it.
    return *g_controller;
}

void MarkdownExportController::setSharedController(
    std::shared_ptr<MarkdownExportController> controller) {
    QMutexLocker lock(&g_controllerMutex);
    // After a null is stored, the next sharedController() call finds the pointer empty and builds
    // the default controller then.
    g_controller = std::move(controller);
}

// Continuous and paginated PDF: MarkdownExportControllerPDF.cpp; EPUB and DOCX:
// MarkdownExportControllerPackages.cpp.

QStringList MarkdownExportController::supportedExportTypes() {
    // Each name here is also matched in exportDocument and fileExtensionForExportType, so a new
    // format has to be added in all three. Names are lower case because both of those lower the
    // request before comparing.
    return {"markdown", "md", "html", "htm", "epub", "docx", "odt", "rtf",
            "rtfd", "opml", "textbundle", "textpack", "continuous pdf", "continuouspdf",
            "paginated pdf", "paginatedpdf"};
}

// Ignores case and accepts both PDF spellings: "Paginated PDF" is lowered to "paginated pdf" and
// gives "pdf". An unknown name gives "txt" rather than an error, so the result does not show that
// a type can be exported.
QString MarkdownExportController::fileExtensionForExportType(const QString& type) {
    const QString name = type.toLower();
    if (name == QLatin1String("markdown") || name == QLatin1String("md")) return "md";
    if (name == QLatin1String("html") || name == QLatin1String("htm")) return "html";
    if (name == QLatin1String("rtf") || name == QLatin1String("rtfd")) return "rtf";
    for (const char* same : {"epub", "docx", "odt", "opml", "textbundle", "textpack"})
        if (name == QLatin1String(same)) return name;
    for (const char* pdf : {"continuous pdf", "continuouspdf", "paginated pdf", "paginatedpdf"})
        if (name == QLatin1String(pdf)) return "pdf";
    return "txt";
}

// Passes on the chosen exporter's result and error unchanged. The exporters named here are
// virtual, so an installed subclass receives these calls too. An unknown name fails before the
// document is touched, and the message quotes the name as the caller typed it.
bool MarkdownExportController::exportDocument(MarkdownDocument& document, const QUrl& url,
                                              const QString& type, VTError* error) {
    const QString name = type.toLower();
    if (name == QLatin1String("markdown") || name == QLatin1String("md"))
        return exportMarkdownFromDocument(document, url, error);
    if (name == QLatin1String("html") || name == QLatin1String("htm"))
        return exportHTMLFromDocument(document, url, error);
    if (name == QLatin1String("epub")) return exportEPUBFromDocument(document, url, error);
    if (name == QLatin1String("docx")) return exportDOCXFromDocument(document, url, error);
    if (name == QLatin1String("odt")) return exportODTFromDocument(document, url, error);
    if (name == QLatin1String("rtf")) return exportRTFFromDocument(document, url, error);
    // An RTFD request is answered as a package, not as plain RTF.
    if (name == QLatin1String("rtfd")) return exportRTFDFromDocument(document, url, error);
    if (name == QLatin1String("opml")) return exportOPMLFromDocument(document, url, error);
    if (name == QLatin1String("textbundle"))
        return exportTextBundleFromDocument(document, url, error);
    if (name == QLatin1String("textpack")) return exportTextPackFromDocument(document, url, error);
    if (name == QLatin1String("continuous pdf") || name == QLatin1String("continuouspdf"))
        return exportContinuousPDFFromDocument(document, url, error);
    if (name == QLatin1String("paginated pdf") || name == QLatin1String("paginatedpdf"))
        return exportPaginatedPDFFromDocument(document, url, error);
    if (error)
        *error = VTError(QString::fromLatin1(kErrorDomain), 9,
                         QStringLiteral("Unsupported export type: %1").arg(type));
    return false;
}

// ---- shared steps ----

bool MarkdownExportController::refusesPageTooLargeForPDF(MarkdownDocument& document, qsizetype pageCharacters,
                                                         VTError* error) {
    if (pageCharacters < 0) pageCharacters = document.renderTexts().html().size();
    // The limit is inclusive: a page of exactly kVTMaxPDFPageCharacters is accepted, one character
    // more is refused.
    if (pageCharacters <= kVTMaxPDFPageCharacters) return false;
    // The message is English text, so its numbers are grouped the English way whatever the system
    // locale: 1234567 reads "1,234,567".
    const QLocale english(QLocale::English);
    if (error)
        *error = VTError(QString::fromLatin1(kErrorDomain), 11,
                         QStringLiteral("The document is too large for a PDF: its page holds %1 characters, more than "
                                        "the %2 a PDF export lays out. Export it as HTML or EPUB instead.")
                             .arg(english.toString(pageCharacters), english.toString(kVTMaxPDFPageCharacters)));
    return true;
}

bool MarkdownExportController::refusesTooLargePreview(MarkdownDocument& document, const QString& format,
                                                      VTError* error) {
    const QString reason = VTExportProcessing::previewTooLargeReason(document);
    // The test is for null, not for empty: any non-null reason refuses the export.
    if (reason.isNull()) return false;
    // With "DOCX" the message begins "The document is too large to export as DOCX:"; with an empty
    // format the " as " goes too. Both values go in through one arg() call, so a "%1" inside the
    // reason would stay as text.
    if (error)
        *error = VTError(QString::fromLatin1(kErrorDomain), 10,
                         QStringLiteral("The document is too large to export%1: its preview could not be made, and "
                                        "this format is made from the preview. %2")
                             .arg(format.isEmpty() ? QString() : QStringLiteral(" as ") + format, reason));
    return true;
}

bool MarkdownExportController::waitForSettledPreview(MarkdownDocument& document, VTError* error) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no web view, no application object, or a caller off the main thread, there is no wait
    // and the answer is true. True therefore means the export may go on, not that the preview has
    // settled.
    if (!document.webView() || !app || QThread::currentThread() != app->thread()) return true;
    // The document can be destroyed during the wait, so from here on it is reached through this
    // guarded pointer and not through the reference.
    QPointer<MarkdownDocument> alive(&document);
    const auto settled = [alive] {
        // A vanished document counts as settled, which ends the wait early instead of using up the
        // full minute. Otherwise the processor must be idle and the page content loaded.
        return !alive || (!alive->isProcessorOperationActive() && VTPageReadiness::of(*alive).previewContentLoaded());
    };
    // The outcome of the wait is not examined: if 60 seconds pass and the document is still there,
    // the export goes ahead with the page as it stands.
    if (!settled()) platform::waitUntilOnMainThread(settled, std::chrono::seconds(60));
    if (alive) return true;
    if (error)
        *error = VTError(QString::fromLatin1(kErrorDomain), 11,
                         QStringLiteral("The document was closed before its preview could be exported."));
    return false;
}

QString MarkdownExportController::criticExportTypeName() {
    // Only 1 and 2 select another type; 0 and any other number fall through to "markup".
    const qint64 index = defaults().integerForKey(QStringLiteral("criticExportType"));
    if (index == 1) return QStringLiteral("original");
    if (index == 2) return QStringLiteral("edited");
    return QStringLiteral("markup");
}

QString MarkdownExportController::exportStylesheetName(MarkdownDocument& document) {
    QString name = QStringLiteral("export");
    if (VTSharedExportServices().outlineMode(document)) name = QStringLiteral("export-outline");
    // Checked last so that it wins over outline mode: with the setting on, a file named "Book.txt"
    // gets "export-leanpub" even when outlined.
    if (defaults().boolForKey(QStringLiteral("bookTxtIsLeanpub")) &&
        QFileInfo(document.baseURL().path()).fileName().compare(QLatin1String("book.txt"),
                                                                 Qt::CaseInsensitive) == 0)
        name = QStringLiteral("export-leanpub");
    return name;
}

QString MarkdownExportController::bundleStylesheetPath(const QString& name) {
    QString path = platform::ResourceLocator::resourcePath(name, QStringLiteral("css"),
                                                           QStringLiteral("styles"));
    // Second try without the subfolder; the result is empty when neither place has the sheet, and
    // callers test for that.
    if (path.isEmpty()) path = platform::ResourceLocator::resourcePath(name, QStringLiteral("css"));
    return path;
}

QString MarkdownExportController::stylesheetTextAtPath(const QString& path, VTError* error) {
    if (VTSassCompiler::pathUsesSass(path)) {
        VTError sassError;
        const std::optional<QString> css = VTSassCompiler::cssForStylesheetAtPath(path, &sassError);
        if (!css && error) *error = sassError;
        // A failed compile returns the fallback string, which is not null, so the error is what
        // tells this case apart. An unreadable plain stylesheet returns null instead.
        return css.value_or(QString(QLatin1String("")));
    }
    const VTResult<QString> read = VTStyleManager::readStylesheetText(path);
    if (!read.hasValue()) {
        if (error) *error = read.error;
        return {};
    }
    return *read.value;
}

void MarkdownExportController::applySelectedStyleForDocument(MarkdownDocument& document) {
    auto& services = VTSharedExportServices();
    if (document.isFountainDocument()) {
        // Fountain documents take their own stylesheet, and the style tags below play no part.
        VTPreviewStyleState::of(document).setCssPath(
            services.resolvedFountainStylesheetPath(document));
        return;
    }
    qint64 tag = services.outputStyleTag(document);
    // A negative output tag means no separate style was chosen for output, so the preview's style
    // is used.
    if (tag < 0) tag = services.previewStyleTag(document);
    if (VTStyleManager::isPreviewStyleNoneTag(tag)) {
        // An empty path stands for "no style"; exportCSSForDocument then reads no style sheet but
        // still adds the theme and export sheet.
        VTPreviewStyleState::of(document).setCssPath(QString());
        return;
    }
    auto& styles = VTStyleManager::sharedManager();
    VTStyleEntry entry = styles.entryAtIndex(tag);
    // A tag that matches no style falls back to the first entry; the entry is still null below
    // only if that one is null too.
    if (entry.isNull()) entry = styles.entryAtIndex(0);
    const VTStyleEntry first = styles.entryAtIndex(0);
    // Used when a style kept in its own file has lost that file: the first style's bundled sheet
    // is taken, or "alpine" if the first style names no bundle resource.
    auto firstBundle = [&] {
        const QString resource = first.bundleResource();
        return bundleStylesheetPath(resource.isEmpty() ? QStringLiteral("alpine") : resource);
    };
    QString path;
    if (entry.isNull()) {
        path = bundleStylesheetPath(QStringLiteral("alpine"));
    } else if (entry.isBuiltin()) {
        path = bundleStylesheetPath(entry.bundleResource());
    } else if (!entry.path().isEmpty() && QFileInfo::exists(entry.path())) {
        path = entry.path();
    } else {
        path = firstBundle();
    }
    // The path stays set on the document after the export; nothing here puts the earlier one back.
    VTPreviewStyleState::of(document).setCssPath(path);
}

QString MarkdownExportController::exportCSSForDocument(MarkdownDocument& document) {
    // Must come before cssPath() is read, or the CSS would come from whatever path was set
    // earlier.
    applySelectedStyleForDocument(document);
    QString css;
    const QString cssPath = VTPreviewStyleState::of(document).cssPath();
    if (!cssPath.isEmpty()) {
        VTError error;
        css = stylesheetTextAtPath(cssPath, &error);
        // An unreadable style is logged and left out, and the export continues with the remaining
        // sheets.
        if (css.isNull()) {
            DDLogError(QStringLiteral("Error reading contents of %1: %2").arg(cssPath, error.message));
            css.clear();
        }
    }
    if (defaults().boolForKey(QStringLiteral("includeSyntaxHighlightInExport"))) {
        const QString theme = VTSharedExportServices().normalizedSyntaxStyleName(
            defaults().stringForKey(QStringLiteral("defaultSyntaxStyle")));
        const auto read = platform::ResourceLocator::readResource(theme, QStringLiteral("css"),
                                                                 QStringLiteral("syntax"));
        // Order matters: between CSS rules of equal weight the later one wins, so the theme can
        // override the style, and the export sheet appended below can override both. A theme or
        // export sheet that cannot be read is skipped without a log entry.
        if (read.hasValue()) css += QString::fromUtf8(*read.value);
    }
    const QString exportSheet = bundleStylesheetPath(exportStylesheetName(document));
    if (!exportSheet.isEmpty()) {
        const VTResult<QString> read = VTStyleManager::readStylesheetText(exportSheet);
        if (read.hasValue()) css += *read.value;
    }
    // Runs on the joined text so that all three parts go through the same font replacement.
    return VTNSString::toSystemFonts(css);
}

void MarkdownExportController::runRevealStep(const QString& path) {
    if (!defaults().boolForKey(QStringLiteral("revealSavedFileInFinder"))) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Returns at once; the reveal runs two seconds later on the application's thread, and is
    // dropped if the application object is gone by then. The path is captured by copy because the
    // caller's string may no longer exist.
    QTimer::singleShot(2000, app, [path] { VTSharedExportServices().revealFileInFinder(path); });
}

bool MarkdownExportController::writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                   VTError* error) {
    VTError failure = platform::writeFileAtomicallyError(path, bytes);
    // A VTError that tests false means success; the caller's error is then left as it was.
    if (!failure) return true;
    if (error) *error = failure;
    return false;
}
