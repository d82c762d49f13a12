/*
 * Builds the HTML a document is printed from and feeds it to a PDF generator, ending either in a
 * file the user chose or in bytes handed to the print service. The HTML is assembled from the live
 * preview's head and body, with the print settings laid over them and converted text standing in
 * when the live copy is unusable. Reading an ordinary document switches its preview into a print
 * state for a moment; once generation reports back, the preview is refreshed. Requests from the
 * page enter through bridge handlers registered during static initialisation and start on a timer.
 * Because generation can outlast a document, its callbacks hold the document by QPointer and stop
 * if it is gone.
 */
#include "app/export/MarkdownDocumentPrint.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"
#include <QTimer>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTProofingSwitches.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTPDFPrintText.h"
#include "app/importers/Fountain/FountainProcessing.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/PageSize.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewStyleCSS.h"
#include "app/processing/PrintStyles.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/WikiLinks.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace MarkdownDocumentPrint {

namespace {
// The title a printed page carries: the metadata's, else (with "Use the first heading as
// title") the first heading, else the document's print title.
QString printTitleOf(MarkdownDocument& document) {
    if (document.renderTexts().metaValue(QStringLiteral("title"), QString()).isEmpty() &&
        platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("useFirstH1AsPrintTitle"))) {
        // An empty heading is not an answer: it falls through to the print title below.
        const QString heading = VTExportProcessing::firstHeadingTitle(document);
        if (!heading.isEmpty()) return heading;
    }
    return document.renderTexts().printTitle();
}
}  // namespace

namespace {

using platform::defaults;

// Looks at the stored object before asking for a bool, because a bool alone cannot tell an unset
// key from a stored false. An unset key yields the caller's fallback, so defaults that are on,
// such as overrideBaseFontSize, hold until the user turns them off.
bool setting(const char* key, bool fallback) {
    const QVariant v = defaults().objectForKey(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? defaults().boolForKey(QString::fromLatin1(key)) : fallback;
}

long criticExportType() { return long(defaults().integerForKey(QStringLiteral("criticExportType"))); }

// Runs a script in the document's preview page and hands back its result as text. Several callers
// test for an empty or very short result and then build the content another way.
QString page(MarkdownDocument& document, const QString& script) {
    return VTSharedExportServices().evaluatePageScript(document, script);
}

// A bundle script referenced at its own path: the page scheme serves local files, so nothing
// has to be copied anywhere.
QString scriptPath(const QString& name) {
    // An unfound script gives an empty string, and callers then leave out the script tag. The
    // encoding keeps slashes as separators but escapes the rest of the special characters, so a
    // space becomes %20 and a double quote becomes %22, which cannot end the src attribute early.
    const QString path = platform::ResourceLocator::resourcePath(name, QStringLiteral("js"));
    if (path.isEmpty()) return QString();
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

}  // namespace

// Every selector starts from body.vtexportcomments, so the block has no effect until that class is
// on the body. The id on the style tag is what getHTMLForPDFPreview searches for to avoid adding
// the block twice; change both together.
QString exportCommentsStyleBlock() {
    return QStringLiteral(
        "<style id=\"vt-export-comments-css\">body.vtexportcomments .criticcomment,body."
        "vtexportcomments .vtscriv_annotation,body.vtexportcomments .vtfountain-note,body."
        "vtexportcomments .vtfountain-synopsis,body.vtexportcomments span.critic.comment{display:"
        "inline!important;width:auto!important;height:auto!important;overflow:visible!important;"
        "color:#000!important;font-size:inherit!important;line-height:inherit!important;opacity:1!"
        "important;position:static!important;background:rgba(255,224,71,0.9)!important;border-"
        "radius:3px;padding:0 0.15em;}body.vtexportcomments #sidebar,body.vtexportcomments "
        "#comment-lines,body.vtexportcomments .sidebar-comment{display:none!important;}</style>");
}

bool shouldOverrideExportPrintFontSize(const MarkdownDocument& document) {
    return document.isFountainDocument() || setting("overrideBaseFontSize", true);
}

// The value is a float widened to double, so it is not exactly equal to the double 11.346; avoid
// comparing it for equality with that literal.
double fountainPDFExportFontSizePixels() { return double(11.346f); }

// Screenplays ignore the user's setting and get 11.346 rounded to 11. For other documents 0 means
// the override is off, and it cannot be confused with a size: an unset preference gives 10, and a
// stored 0 or -3 is also turned into 10.
long exportPrintFontSizePoints(const MarkdownDocument& document) {
    if (document.isFountainDocument()) return std::lround(fountainPDFExportFontSizePixels());
    if (!setting("overrideBaseFontSize", true)) return 0;
    const QVariant v = defaults().objectForKey(QStringLiteral("defaultPrintFontSize"));
    long size = v.isValid() ? long(defaults().integerForKey(QStringLiteral("defaultPrintFontSize"))) : 10;
    return size <= 0 ? 10 : size;
}

// Converts the screenplay from its source text, for use when the preview page returns no body. If
// taking out the scripts leaves no text at all, the full source is converted instead.
QString fountainHTMLForPDFExport(const MarkdownDocument& document) {
    const QVariantMap parts = VTHeldBlocks::extractScripts(document.text());
    QString clean = parts.value(QStringLiteral("cleanText")).toString();
    if (clean.isEmpty()) clean = document.text();
    QString html = Screenplay::stringWithProcessedFountain(clean);
    // Removes header and footer bands, whatever their letter case and even across several lines.
    // The match is lazy and ends at the first closing div, so it relies on a band holding no
    // nested div. The pattern is static so that it is compiled once.
    static const QRegularExpression bands(QStringLiteral(
        "(?is)<div[^>]*class=['\"][^'\"]*\\bprint-header\\b[^'\"]*['\"][^>]*>.*?</div>|<div[^>]*"
        "class=['\"][^'\"]*\\bprint-footer\\b[^'\"]*['\"][^>]*>.*?</div>"));
    html.remove(bands);
    return html;
}

QString fountainPrintHeadHTMLForPDFExport() {
    // Both values go into a single arg call, which fills the placeholders in one pass. With
    // chained calls, a sequence such as %2 inside the stylesheet would itself be taken for a
    // placeholder.
    return QStringLiteral("<head><meta charset=\"utf-8\">%1%2</head>")
        .arg(MultiMarkdown::printStylesForFountainDocument(),
             MultiMarkdown::fountainPDFPaginationScriptTag());
}

// Returns the complete print page. An HTML document is returned as it stands, before any script is
// run. For other non-screenplay documents the preview is changed by makeBandW(true) and put back
// by makeBandW(false) just before the return, so an early return added between the two would leave
// the preview in its print state.
QString getHTMLForPDFPreview(MarkdownDocument& document) {
    if (document.isHTML()) return document.text();
    const bool screenplay = document.isFountainDocument();

    // Head.
    QString head;
    // Stays empty for screenplays and when the size override is off; the style inserted further
    // down then simply carries no font rule.
    QString printFontCSS;
    if (screenplay) {
        head = page(document, QStringLiteral("Vantry.document.getHead()"));
        // The skeleton supplies the literal head tags that the later replacements search for; with
        // an empty string those styles would have nowhere to go.
        if (head.isEmpty()) head = QStringLiteral("<head><meta charset=\"utf-8\"></head>");
    } else {
        head = page(document, QStringLiteral("Vantry.document.getHead()"));
        head = VTPreviewStyleCSS::of(document).headStringByRefreshingPrimaryCSSFromDisk(head);
        head = VTPreviewStyleCSS::of(document).headStringByRefreshingPrintStyles(head);
        if (shouldOverrideExportPrintFontSize(document))
            printFontCSS = VTExportFontSize::cssWithPoints(exportPrintFontSizePoints(document), true);
    }

    // Body classes.
    QString classes;
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    if (screenplay) {
        QStringList tokens;
        // Starts from the live page's own classes, minus vtprinting and repeats. For example,
        // "fountain vtprinting fountain dark" becomes "fountain dark", and the next loop adds the
        // two export classes still lacking.
        for (const QString& t : page(document, QStringLiteral("document.body.className")).split(ws, Qt::SkipEmptyParts))
            if (t != QLatin1String("vtprinting") && !tokens.contains(t)) tokens << t;
        for (const char* add : {"fountain", "vtstyle--fountain", "vtfountain-pdf-export"})
            if (!tokens.contains(QLatin1String(add))) tokens << QString::fromLatin1(add);
        classes = tokens.join(QLatin1Char(' '));
    } else {
        // Ordinary documents do not take over the live classes but start from a fixed set; bandw
        // is left out only when backgrounds are to be printed.
        classes = setting("printBackgrounds", false) ? QStringLiteral("vtprinting firstload")
                                                     : QStringLiteral("vtprinting bandw firstload");
    }
    // Puts a space before each class, which works because both branches above leave at least one
    // class in the string. It does not look for repeats, which is harmless in a class attribute,
    // since a browser treats it as a set.
    auto add = [&classes](const char* c) { classes += QLatin1Char(' ') + QString::fromLatin1(c); };
    if (!VTDocumentPreviewStyle::of(document).cssPathIsBuiltinBundleStyle() &&
        !VTPreviewStyleState::of(document).cssPath().isEmpty())
        add("vtcustompreview");
    if (setting("hrefAfterLinkTextforPrint", false)) add("hrefafterlinktext");
    if (setting("suppressPrintLinks", false)) add("suppressprintlinks");
    if (setting("codeIsPoetry", false)) add("poetry");
    // This switch and allowPageBreakInCode work the other way round from their neighbours: they
    // are on by default, and the class is added when they are off.
    if (!setting("includeReadingHighlightsInPrint", true)) add("vt-hide-reading-highlights");
    // Exporting comments takes precedence: showComments is consulted only when this is off, so the
    // two classes are not both added here.
    if (setting("exportShowComments", false)) {
        add("vtexportcomments");
        if (!head.contains(QLatin1String("id=\"vt-export-comments-css\""))) {
            // Inserted just before the closing tag so that the block follows the styles already in
            // the head; a head without that tag gets it at the end.
            const qsizetype end = head.indexOf(QLatin1String("</head>"));
            if (end >= 0) head.insert(end, exportCommentsStyleBlock());
            else head += exportCommentsStyleBlock();
        }
    } else if (setting("showComments", false)) {
        add("vtshowcomments");
    }
    if (VTProofingSwitches::of(document).dimLinks()) add("vtdimlinks");
    const QString outline = document.renderTexts().env().value(QStringLiteral("OUTLINE"));
    if (outline == QLatin1String("DECIMAL")) add("vtoutlinestyle");
    else if (outline == QLatin1String("APA")) add("vtoutlinestyle vtoutlinestyle-apa");
    if (!setting("allowPageBreakInCode", true)) add("nocodebreak");
    if (setting("breakAfterTOC", false)) add("breakAfterTOC");
    if (setting("autoHyphenate", false)) add("autoHyphenate");
    if (setting("alwaysWrapCode", false)) add("alwayswrapcode");

    // Screenplay styles.
    if (screenplay) {
        const QString exportCSS = MultiMarkdown::fountainVtfountainExportCSSFromStylesheet();
        // Uses the exact pixel size, not the rounded 11 from exportPrintFontSizePoints. Both
        // pieces then go in at the end of the head, where they win over earlier rules of equal
        // weight.
        const QString font = MultiMarkdown::fountainPDFExportFontOverrideCSSWithSizePx(fountainPDFExportFontSizePixels());
        QString styles;
        if (!exportCSS.isEmpty()) styles = QStringLiteral("<style id=\"vt-fountain-pdf-export\">%1</style>").arg(exportCSS);
        if (!font.isEmpty()) styles += font;
        if (!styles.isEmpty()) head.replace(QLatin1String("</head>"), styles + QStringLiteral("</head>"));
    }
    // Goes directly after the opening tag, ahead of the document's own sheets, so those win
    // wherever the weights are equal and !important is absent. Only the exact text <head> matches;
    // a tag with attributes would be left alone.
    head.replace(QLatin1String("<head>"),
                 QStringLiteral("<head><style>html,body{overflow:visible !important;}::-webkit-"
                                "scrollbar{display:none !important;}#vtdbuttons,#criticnav,#sidebar{"
                                "display:none;}%1</style>")
                     .arg(printFontCSS));
    if (!screenplay) {
        // Inserted at the same spot after the style above, and therefore ends up in front of it.
        const QString headScript = scriptPath(QStringLiteral("head.min"));
        if (!headScript.isEmpty())
            head.replace(QLatin1String("<head>"),
                         QStringLiteral("<head><script src=\"%1\"></script>").arg(headScript));
    }

    // Trailing scripts.
    QString trailing;
    if (screenplay) {
        trailing = MultiMarkdown::fountainPDFPaginationScriptTag();
    } else {
        // jQuery, a library file of its own, then the page script, as the preview loads them.
        const QString jquery = scriptPath(QStringLiteral("jquery.min"));
        const QString mainScript = scriptPath(QStringLiteral("vantry.min"));
        // jQuery is written only when the page script was found, and ahead of it, since order in
        // the page is load order. A browser does not run scripts of this custom type by itself;
        // they wait for whatever handles that type.
        if (!mainScript.isEmpty()) {
            if (!jquery.isEmpty())
                trailing = QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1\"></script>\n").arg(jquery);
            trailing += QStringLiteral("<script type=\"text/x-vantry-world\" id=\"mainJS\" src=\"%1\"></script>\n").arg(mainScript);
        }
        DDLogDebug(QStringLiteral("PDFPROOF pdfJS=%1").arg(mainScript));
    }

    // Body content.
    QString body, toc;
    if (screenplay) {
        body = page(document, QStringLiteral("Vantry.document.getHTMLForPDFExport()"));
        if (body.isEmpty()) body = fountainHTMLForPDFExport(document);
    } else {
        // Must come before the body is read, so that the copy is taken in the print state and with
        // the critic view picked by criticExportType. The callouts are expanded ahead of the copy
        // for the same reason.
        page(document, QStringLiteral("Vantry.print.makeBandW(true, 'pdf', '%1')")
                           .arg(VTPDFCriticViewName(criticExportType())));
        page(document, QStringLiteral("Vantry.callouts.expandAll()"));
        const QString live = page(document, QStringLiteral("Vantry.document.getHTMLForPDFExport()"));
        // The render serves as the yardstick for the live copy: the checks below look for its
        // ending in the live body to detect a copy that was cut short.
        const QString rendered = VTPreviewPages::VTPreviewBodyFromHTML(document.renderTexts().html());
        const bool lostTail = VTPDFLiveBodyLostTail(rendered, live);
        // Typeset maths and highlighted code read otherwise in the live page than in the
        // render: the probe of the live page's end is the text after the last of them, so a
        // page that ends in maths or code prints as the preview shows it.
        static const QRegularExpression typeset(
            QStringLiteral("<span class=\"math\">.*?</span>|<div class=\"math\">.*?</div>|<pre\\b.*?</pre>"),
            QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
        // The notes block is rewritten by the page (its back links, popovers), so the probe is
        // the text's end before it.
        const qsizetype notesAt = std::max(rendered.lastIndexOf(QLatin1String("<div class=\"footnotes\"")),
                                           rendered.lastIndexOf(QLatin1String("<section class=\"footnotes\"")));
        // A missing block gives -1 and the later of the two forms counts. With "<p>End</p>"
        // followed by a notes div, notesAt is 10 and the probe sees just that paragraph. A render
        // that starts with its notes, at position 0, is probed whole.
        const QString probed = notesAt > 0 ? rendered.left(notesAt) : rendered;
        qsizetype afterTypeset = -1;
        // Each match overwrites the previous one, leaving the end of the last. In
        // "<p>a</p><pre>x</pre><p>b</p>" that is 20, so the snippet is taken from "<p>b</p>". With
        // no match the value stays -1 and the whole probe is used.
        for (const QRegularExpressionMatch& m : typeset.globalMatch(probed)) afterTypeset = m.capturedEnd();
        const QString snippet = VTPDFTailSnippet(afterTypeset >= 0 ? probed.mid(afterTypeset) : probed);
        const bool hasEnd = VTPDFHTMLTextContains(live, snippet);
        DDLogDebug(QStringLiteral("PDFPROOF tailProbe cloneHasEnd=%1 snippetLen=%2 htmlLen=%3 "
                                  "freshLen=%4 cloneLen=%5")
                       .arg(hasEnd ? 1 : 0)
                       .arg(snippet.size())
                       .arg(document.renderTexts().html().size())
                       .arg(rendered.size())
                       .arg(live.size()));
        // The live body is preferred because it looks like the preview. The render replaces it
        // when the copy is under 32 characters, has lost its tail or lacks the expected ending,
        // but an empty render never does: then the live body is kept even if short.
        if (!rendered.isEmpty() && (live.size() < 32 || lostTail || !hasEnd)) {
            body = rendered;
            DDLogDebug(QStringLiteral("PDFPROOF liveCloneFallback using converted HTML"));
        } else {
            body = live;
        }
        // Fetched only if the body does not already contain a replaced table of contents, which
        // would otherwise be printed twice.
        if (setting("printTOC", false) && !body.contains(QLatin1String("id=\"vtreplaced-toc\"")))
            toc = page(document, QStringLiteral("Vantry.toc.fetchHTML()"));
    }
    // The print page's pictures are checked by their real paths before they are printed.
    body = VTExportProcessing::withRealPathsOfServedNames(VTPDFStripDiffMarkers(body));
    toc = VTExportProcessing::withRealPathsOfServedNames(VTPDFStripDiffMarkers(toc));

    // The critic class is added first and the filter runs last, so the filter sees every body
    // class, including that one.
    classes = VTPDFFilterBodyClasses(VTPDFBodyClassAddingCritic(classes, VTDocumentSettings::of(document).processCriticMarkup()));
    const QString wrapperClass = VTPDFCriticBodyClass(VTDocumentSettings::of(document).processCriticMarkup(), criticExportType());
    const QString wrapperOpen = wrapperClass.isEmpty()
                                    ? QStringLiteral("<div id=\"wrapper\">")
                                    : QStringLiteral("<div id=\"wrapper\" class=\"%1\">").arg(wrapperClass);
    // The table of contents sits outside the wrapper, and the trailing scripts come last so that
    // the content is already parsed when they are reached.
    QString html = QStringLiteral("<!DOCTYPE html>  <html lang=\"US\">") + head +
                   QStringLiteral("<body class=\"") + classes + QStringLiteral("\">  ") +
                   wrapperOpen + body + QStringLiteral("</div>  ") + toc + QStringLiteral("  ") +
                   trailing + QStringLiteral("</body></html>");
    // Works on the whole assembled page, so addresses in the head and the script tags are covered
    // as well as those in the body.
    html = VTNSString::removeQueryStrings(html);

    // The diagnostic copy stays in the private folder, and only while debugging.
    if (setting("debugMode", false)) {
        const QString path = QDir(platform::privateTempFolder()).filePath(QStringLiteral("vantry-last-pdf.html"));
        platform::SaveFile file(path);
        QString error;
        // The checks short-circuit: a failed open skips the write, and a failed write skips the
        // commit. An error is only logged and the export carries on. The copy is taken before the
        // missing-file cleanup below, so it can differ from what is returned.
        if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0 || !file.commit())
            error = file.errorString();
        DDLogDebug(QStringLiteral("PDFPROOF htmlDump path=%1 len=%2 err=%3").arg(path).arg(html.size()).arg(error));
    }
    html = VTNSString::removeMissingFileSpans(html);
    // Runs after the body and the table of contents have been read, under the same condition as
    // the call that switched the print state on.
    if (!screenplay) page(document, QStringLiteral("Vantry.print.makeBandW(false)"));
    return html;
}

namespace {

// Reloads the preview after a print run, successful or not. The first-load flag has to be set
// before the refresh for the refresh to see it.
[[gnu::noinline]] void restorePreview(MarkdownDocument& document) {
    document.flags().setFirstLoad(true);
    document.refreshPreview(nullptr);
}

// Only the last extension is dropped, so a display name of "notes.v2.md" suggests "notes.v2.pdf",
// and ".md" alone becomes "Untitled.pdf". The folder is the document's own, or the home folder
// when it has no local file.
QString suggestedPDFName(const MarkdownDocument& document) {
    QString name = QFileInfo(document.displayName()).completeBaseName();
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    const QUrl file = document.fileURL();
    const QString folder = file.isLocalFile() ? QFileInfo(file.toLocalFile()).absolutePath() : QDir::homePath();
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

// One print run at a time per document; the generator lives as long as its run.
HTMLToPDFGenerator* runGenerator(MarkdownDocument& document) {
    // The object name is the key by which a later run finds the generator, so it must match the
    // name set below. An existing one is cancelled and reused; a new one is parented to the
    // document and is destroyed with it.
    auto* generator = document.findChild<HTMLToPDFGenerator*>(QStringLiteral("vtPrintGenerator"),
                                                              Qt::FindDirectChildrenOnly);
    if (generator) generator->cancelGeneration();
    else {
        generator = new HTMLToPDFGenerator(&document);
        generator->setObjectName(QStringLiteral("vtPrintGenerator"));
    }
    return generator;
}

}  // namespace

// Exports to a PDF file. The done callback may be empty; it receives the path on success and an
// empty string on cancel or failure. If the document is destroyed during the run, it is not called
// at all.
void runPrintOperationForPath(MarkdownDocument& document, const std::function<void(const QString&)>& done) {
    // Asked before anything else, so that cancelling the dialog leaves the preview untouched and
    // needs no wait sheet closed.
    const QString path = VTSharedExportServices().choosePDFSavePath(document, suggestedPDFName(document));
    if (path.isEmpty()) {
        if (done) done(QString());
        return;
    }
    const QString html = getHTMLForPDFPreview(document);
    const VTPageSetup setup = VTCurrentPageSetup();
    VTSharedExportServices().beginPDFWaitSheet(document, QStringLiteral("Exporting PDF"),
                                               QStringLiteral("Please wait while Vantry generates your PDF."));
    QPointer<MarkdownDocument> doc(&document);
    HTMLToPDFGenerator* generator = runGenerator(document);
    generator->generatePDF(
        html, setup.paperPoints, setup.margins, printTitleOf(document), path, &document, {},
        [doc, path, done](bool ok, const VTError& error) {
            // The wait sheet, the preview and the done callback are all skipped once the document
            // is gone, because the reference taken at the start would then dangle.
            if (!doc) return;
            VTSharedExportServices().endPDFWaitSheet(*doc);
            if (!ok) DDLogError(QStringLiteral("Printing to PDF failed: %1").arg(error.message));
            restorePreview(*doc);
            if (ok && setting("revealSavedFileInFinder", false))
                QTimer::singleShot(2000, doc, [path] { VTSharedExportServices().revealFileInFinder(path); });
            if (done) done(ok ? path : QString());
        });
}

void printOperationPrepared(MarkdownDocument& document) {
    QPointer<MarkdownDocument> doc(&document);
    // Returns at once and prints a second later. The document is also the timer's context, so
    // destroying it in the meantime drops the print.
    QTimer::singleShot(1000, &document, [doc] {
        if (doc) executePrintOperation(*doc);
    });
}

// Prints through memory: no path is asked for and no wait sheet is shown. The title is worked out
// once and captured, so the PDF and the print job carry the same one.
void executePrintOperation(MarkdownDocument& document) {
    const QString html = getHTMLForPDFPreview(document);
    const VTPageSetup setup = VTCurrentPageSetup();
    QPointer<MarkdownDocument> doc(&document);
    const QString title = printTitleOf(document);
    runGenerator(document)->generatePDFDataForPreview(
        html, setup.paperPoints, setup.margins, title, &document, {},
        [doc, title](const QByteArray& pdf, const VTError& error) {
            if (!doc) return;
            // Success is judged by the data alone: empty bytes mean failure and nothing is sent to
            // the printer.
            if (pdf.isEmpty()) DDLogError(QStringLiteral("Printing failed: %1").arg(error.message));
            else VTSharedExportServices().printPDFData(*doc, pdf, title);
            // The page's flag is cleared before the preview is refreshed, and this happens even
            // when generation failed.
            if (VTDocumentSettings::of(*doc).proofing()) page(*doc, QStringLiteral("hasProofingChanges=false;"));
            restorePreview(*doc);
        });
}

}  // namespace MarkdownDocumentPrint

namespace {

// The page's print calls, from the program's start. The PDF file's path always comes from a
// save dialog, never from the page (its argument is not read); the runs start after the
// bridge call has returned.
const bool g_printAnswersPages = [] {
    VTPageBridge::addHandlerInstaller([](VTPageBridge& bridge) {
        bridge.setHandler(QStringLiteral("printPrepared"), [&bridge](const QJsonArray&) {
            // The document is looked up while the call is being handled but used on a later pass
            // of the event loop, so it is held weakly and checked again there.
            QPointer<MarkdownDocument> document(bridge.document());
            QTimer::singleShot(0, [document] {
                if (document) MarkdownDocumentPrint::printOperationPrepared(*document);
            });
            return QJsonValue(QJsonValue::Null);
        });
        bridge.setHandler(QStringLiteral("runPrintOperationForPath"), [&bridge](const QJsonArray&) {
            QPointer<MarkdownDocument> document(bridge.document());
            QTimer::singleShot(0, [document] {
                // Called without a done callback, and the page has already received null, so it is
                // told neither the path nor the outcome.
                if (document) MarkdownDocumentPrint::runPrintOperationForPath(*document);
            });
            return QJsonValue(QJsonValue::Null);
        });
    });
    return true;
}();

}  // namespace
