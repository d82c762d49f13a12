/*
 * Makes PDFs through live web views, the paginated generator or Qt's own writer, then checks the
 * files with pdfinfo, pdftotext and qpdf, and the margin rules by their numbers. A stub page
 * records the calls it gets, which shows the order in which the continuous export drives a page;
 * other tests load the shipped page script and look for the text in the result. Settings go
 * through the one shared UserDefaults object and the paginated deadline through a free function,
 * so both can outlast the test that sets them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTPDFExport.h"
#include "app/export/VTPrintMargins.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/preview/VTPageBridge.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

using namespace std::chrono_literals;

// Gives back standard output alone: the exit code and the error stream are not looked at. A tool
// that cannot be started gives an empty string, so a machine without pdfinfo, pdftotext or qpdf
// shows up as a failed text check in the calling test.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(testsupport::kEndsWithinMillis);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString scriptTag() {
    // A browser does not run a script of this type by itself, so the page needs a host that does,
    // as viewWithPage sets up with asPreview. The slash is kept out of the percent-encoding so
    // that the path still has its separators, while a space in a folder name becomes %20.
    return QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1\"></script>")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(platform::ResourceLocator::resourcePath("vantry.min", "js"), "/")));
}

// A live preview stand-in: a shown (off-screen) view with the page loaded.
// A view over `html`; as the preview's (`asPreview`), where the page script runs in the
// application's own world, or a plain one for the stub pages below.
std::unique_ptr<platform::WebView> viewWithPage(const QString& html, bool asPreview = false) {
    auto view = std::make_unique<platform::WebView>();
    if (asPreview) VTPageBridge::prepareDocumentView(*view);
    view->resize(900, 700);
    // The widget counts as shown, and so gets laid out at 900 by 700, without a window appearing
    // on the screen.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    bool loaded = false;
    // Connected before loadHtml so that the signal cannot be missed. The flag it carries is
    // ignored: the wait ends when loading is over, whatever its outcome.
    QObject::connect(view.get(), &platform::WebView::loadFinished, [&loaded](bool) { loaded = true; });
    // The second argument is the page's base address, a doc.md in a scratch folder, against which
    // relative addresses in the page are resolved.
    view->loadHtml(html, QUrl::fromLocalFile(QDir(testsupport::scratchDir("page")).filePath("doc.md")));
    testsupport::waitUntil([&loaded] { return loaded; }, 60s);
    return view;
}

// The page script's answers for the native side: prepared height 0, measured height 1000.
const char* kStubPage = R"(<!DOCTYPE html><html><head><style>body{margin:0}</style></head><body>
<div id="wrapper"><div style="height:1000px">Tall content</div></div><script>
window.calls = [];
window.Vantry = {print: {
  preparePrintOperation: function (on, critic, quiet) {
    calls.push('prepare:' + critic + (quiet ? ':quiet' : '')); return true; },
  prepareForContinuousPDFOperation: function (w, f) { calls.push('continuous:' + w + ',' + f); return 0; },
  clearChromeForContinuousPDF: function () { calls.push('chrome'); return 'chrome-cleared'; },
  measureContinuousPDFHeight: function () { return '1000'; },
  setContinuousPDFPageSize: function (w, h) { calls.push('size:' + w + 'x' + h); return 'ok'; },
  endContinuousPDFOperation: function () { calls.push('end'); return true; },
  localPictureAddresses: function () { return '[]'; }
}};
</script></body></html>)";

QString pdfInfo(const QString& path) { return run("pdfinfo", {path}); }

}  // namespace

// Traces the size arithmetic. A width setting of 0 becomes 800 CSS pixels, which at 72 points to
// 96 pixels is 600 points. The stub's prepared height of 0 is passed over for the measured 1000,
// the page is set to 1008 pixels, and 1008 × 0.75 gives 756 points.
TEST(ContinuousPDF, WidthZeroAndAnUnansweredPreparedHeightGiveOne600By756Page) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(0, "continuousPDFOutputWidth");
    auto view = viewWithPage(kStubPage);
    // The header-and-footer setting comes back as it was: set either way, or never set.
    for (const QVariant& before : {QVariant(true), QVariant(false), QVariant()}) {
        // An invalid QVariant stands for a setting that was never made, so the key is removed
        // instead of being written.
        if (before.isValid()) d.setObject(before, "includeHeadersAndFootersInExport");
        else d.removeObjectForKey("includeHeadersAndFootersInExport");
        const QString path = QDir(testsupport::scratchDir("cont")).filePath("out.pdf");
        VTContinuousPDFRequest request;
        request.criticType = "edited";
        VTError error;
        ASSERT_TRUE(VTExportContinuousPDFFromView(view.get(), path, request, &error)) << error.message.toStdString();
        const QString info = pdfInfo(path);
        EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
        EXPECT_TRUE(info.contains("600 x 756 pts")) << info.toStdString();
        // In the third round this asks for an absent key, not for one that holds false: an export
        // that put back false would fail here.
        EXPECT_EQ(d.persistentDomain().value("includeHeadersAndFootersInExport"), before);
    }
    // One view serves all three rounds, so the page's list holds the calls of three exports, one
    // after another. Comparing the start checks the first round's order: prepare, lay out, clear
    // the chrome, set the size, end.
    const auto calls = platform::runJavaScriptSync(view.get(), "calls.join('|')", 60s);
    ASSERT_TRUE(calls.has_value());
    EXPECT_TRUE(calls->toString().startsWith("prepare:edited:quiet|continuous:800,null|chrome|size:800x1008|end"))
        << calls->toString().toStdString();
}

// The 80 paragraphs run well past the view's 700 pixels, so finding both number 1 and number 80
// shows that the export takes the whole page and not just the visible part. The width of 500
// pixels comes out as 500 × 0.75 = 375 points.
TEST(ContinuousPDF, TheShippedPageScriptGivesOnePageWithAllOfTheText) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(500, "continuousPDFOutputWidth");
    QString body;
    for (int i = 1; i <= 80; ++i) body += QString("<p>Paragraph number %1 of the long page.</p>").arg(i);
    auto view = viewWithPage("<!DOCTYPE html><html><head></head><body><div id=\"wrapper\">" + body + "</div>" +
                             scriptTag() + "</body></html>", true);
    // The target already holds bytes that are no PDF, so pdfinfo can only answer if the export
    // replaced them.
    const QString path = testsupport::writeFile(QDir(testsupport::scratchDir("real")).filePath("out.pdf"), "old bytes");
    VTError error;
    ASSERT_TRUE(VTExportContinuousPDFFromView(view.get(), path, {}, &error)) << error.message.toStdString();
    const QString info = pdfInfo(path);
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+375(\\.\\d+)? x "))) << info.toStdString();
    const QString text = run("pdftotext", {path, "-"});
    EXPECT_TRUE(text.contains("Paragraph number 1 of")) << text.toStdString();
    EXPECT_TRUE(text.contains("Paragraph number 80 of")) << text.toStdString();
    // The page is back as it was.
    EXPECT_EQ(platform::runJavaScriptSync(view.get(), "String(!!document.getElementById('vt-continuous-pdf'))", 60s)->toString(),
              "false");
}

// A missing view is reported through the return value and the error; callers can tell it from
// other failures by the domain and the code together.
TEST(ContinuousPDF, NoPreviewFailsWithCode7) {
    VTError error;
    EXPECT_FALSE(VTExportContinuousPDFFromView(nullptr, "/tmp/never.pdf", {}, &error));
    EXPECT_EQ(error.domain, "MarkdownExportControllerErrorDomain");
    EXPECT_EQ(error.code, 7);
}

QByteArray pdfOfSize(QSizeF points) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // ExactMatch keeps Qt from swapping the size for a standard paper size close to it, which
    // would upset the exact box compared later.
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    p.drawText(QPointF(100, 100), "Top of the tall page");
    // Ending the painter finishes the document. Without it the bytes returned would lack the end
    // of the PDF.
    p.end();
    return bytes;
}

// A height of 20000 points gets a user unit of 2, and the box is divided by it: 600 / 2 = 300 and
// 20000 / 2 = 10000. Multiplied by the unit, the page keeps its real size.
TEST(ContinuousPDF, PagesTallerThanReadersShowGetAUserUnit) {
    const QByteArray bytes = pdfOfSize(QSizeF(600, 20000));
    const QByteArray out = VTApplyPDFUserUnitIfNeeded(bytes);
    const QString path = testsupport::writeFile(QDir(testsupport::scratchDir("tall")).filePath("tall.pdf"), out);
    const QString qdf = path + ".qdf";
    // Rewrites the PDF with its objects uncompressed and outside object streams, so that the
    // page's dictionary can be searched as plain text.
    run("qpdf", {"--qdf", "--object-streams=disable", path, qdf});
    const QString objects = QString::fromLatin1(testsupport::readFile(qdf));
    EXPECT_TRUE(objects.contains(QRegularExpression("/UserUnit 2(\\.0*)?\\b"))) << objects.left(2000).toStdString();
    const QRegularExpressionMatch box = QRegularExpression("/MediaBox\\s*\\[([^\\]]*)\\]").match(objects);
    ASSERT_TRUE(box.hasMatch());
    QList<double> sides;
    // The four numbers may be parted by spaces or line breaks, also next to the brackets; skipping
    // empty parts keeps stray zeros out of the list.
    for (const QString& n : box.captured(1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) sides << n.toDouble();
    EXPECT_EQ(sides, (QList<double>{0, 0, 300, 10000})) << box.captured(0).toStdString();
    EXPECT_TRUE(run("pdftotext", {path, "-"}).contains("Top of the tall page"));
    // A page within the limit is left alone.
    const QByteArray small = pdfOfSize(QSizeF(600, 14000));
    // Compared byte for byte: under the limit the input comes back unchanged, not merely as an
    // equal page written anew.
    EXPECT_EQ(VTApplyPDFUserUnitIfNeeded(small), small);
}

TEST(PaginatedPDF, SynchronousExportPastItsDeadlineFailsWithCode8) {
    // The deadline is not tied to the generator, so the last line of the test sets it to 600
    // seconds again. The checks between are EXPECTs, which let the test run on to that line even
    // when one fails.
    VTSetPaginatedPDFExportTimeout(200ms);
    HTMLToPDFGenerator g;
    const QString path = QDir(testsupport::scratchDir("sync")).filePath("late.pdf");
    const QString html = "<!DOCTYPE html><html><body><div id=\"wrapper\"><p>Hi</p></div>" + scriptTag() + "</body></html>";
    VTError error;
    EXPECT_FALSE(VTRunPaginatedPDFGeneratorAndWait(g, html, "T", path, nullptr, QSizeF(595, 842), {36, 36, 36, 36}, &error));
    EXPECT_EQ(error.code, 8);
    // Code 8 also stands for the refusal of HTML documents further down, so the message is what
    // tells a timeout apart.
    EXPECT_EQ(error.message, "Paginated PDF export timed out while generating pages");
    EXPECT_EQ(g.webView(), nullptr);  // cancelled and cleaned up
    // Gives work still under way time to finish: a cancelled run that wrote its file late would be
    // caught by the next check.
    testsupport::spin(500ms);
    EXPECT_FALSE(QFile::exists(path));
    VTSetPaginatedPDFExportTimeout(600s);
}

TEST(PaginatedPDF, SynchronousExportWritesThePDF) {
    HTMLToPDFGenerator g;
    HTMLToPDFGenerator::Bounds bounds;
    bounds.postLoadDelayMs = 100;
    g.setBounds(bounds);
    // As the file starts out holding "old", pdftotext finds the words only if the export wrote
    // over it.
    const QString path = testsupport::writeFile(QDir(testsupport::scratchDir("sync")).filePath("ok.pdf"), "old");
    const QString html = "<!DOCTYPE html><html><body><div id=\"wrapper\"><p>Written page</p></div>" + scriptTag() + "</body></html>";
    VTError error;
    ASSERT_TRUE(VTRunPaginatedPDFGeneratorAndWait(g, html, "T", path, nullptr, QSizeF(595, 842), {36, 36, 36, 36}, &error))
        << error.message.toStdString();
    EXPECT_TRUE(run("pdftotext", {path, "-"}).contains("Written page"));
}

TEST(PaginatedPDF, HTMLDocumentsAndMissingCompletionsAreRefused) {
    MarkdownDocument document;
    document.kind().isHTML = true;
    VTError error;
    auto& controller = MarkdownExportController::sharedController();
    EXPECT_FALSE(controller.exportPaginatedPDFFromDocument(document, QUrl::fromLocalFile("/tmp/x.pdf"), &error));
    EXPECT_EQ(error.code, 8);
    EXPECT_EQ(error.message, "Paginated PDF export is not available for HTML preview documents");

    // Turns true only when the completion arrives with ok false, so waiting for it checks the
    // refusal as well as the call.
    bool called = false;
    VTError asyncError;
    controller.exportPaginatedPDFFromDocument(document, QUrl::fromLocalFile("/tmp/x.pdf"),
                                              [&](bool ok, const VTError& e) {
                                                  called = !ok;
                                                  asyncError = e;
                                              });
    EXPECT_FALSE(called);  // queued on the main thread
    // The completion writes to locals by reference, so the test must not go on to its end before
    // it has run.
    testsupport::waitUntil([&called] { return called; }, 60s);
    EXPECT_EQ(asyncError.code, 8);

    const QString untouched = testsupport::writeFile(QDir(testsupport::scratchDir("none")).filePath("keep.pdf"), "keep");
    // With the HTML mark taken off, the refusal checked above no longer applies; what remains to
    // stop the export is the empty completion.
    document.kind().isHTML = false;
    controller.exportPaginatedPDFFromDocument(document, QUrl::fromLocalFile(untouched), MarkdownExportController::PDFCompletion());
    // The refusal has no one to report to, so the test lets queued work run and then looks at the
    // file.
    testsupport::spin(200ms);
    EXPECT_EQ(testsupport::readFile(untouched), "keep");
}

TEST(PrintMargins, MetadataTextsWithAndWithoutUnits) {
    struct Row {
        const char* text;
        std::optional<std::array<double, 4>> margins;  // top, right, bottom, left
    };
    // Values fill the sides as in CSS: two give top and bottom, then right and left; with three,
    // left copies right; a fifth is ignored. Bare numbers are points, and units are converted:
    // 2.54cm is one inch, so 72, and 0.5in is 36. A negative length ends up as 1, while text
    // without a number gives no margins at all.
    const Row rows[] = {
        {"72", std::array<double, 4>{72, 72, 72, 72}},
        {"36 72", std::array<double, 4>{36, 72, 36, 72}},
        {"10 20 30", std::array<double, 4>{10, 20, 30, 20}},
        {"1 2 3 4 5", std::array<double, 4>{1, 2, 3, 4}},
        {"1in", std::array<double, 4>{72, 72, 72, 72}},
        {"2.54cm 0.5in", std::array<double, 4>{72, 36, 72, 36}},
        {"-1in", std::array<double, 4>{1, 1, 1, 1}},
        {"wide", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& r : rows) {
        const auto m = VTPrintMarginsFromText(r.text);
        ASSERT_EQ(m.has_value(), r.margins.has_value()) << r.text;
        // Past the ASSERT both sides agree, so a row that expects nothing ends here and the values
        // read below exist.
        if (!m) continue;
        EXPECT_NEAR(m->top, (*r.margins)[0], 1e-6) << r.text;
        EXPECT_NEAR(m->right, (*r.margins)[1], 1e-6) << r.text;
        EXPECT_NEAR(m->bottom, (*r.margins)[2], 1e-6) << r.text;
        EXPECT_NEAR(m->left, (*r.margins)[3], 1e-6) << r.text;
    }
}

TEST(PrintMargins, FudgeScreenplaysAndTheSettings) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setDouble(30, "topPrintMargin");
    d.setDouble(20, "bottomPrintMargin");
    d.setDouble(25, "leftPrintMargin");
    d.setDouble(35, "rightPrintMargin");
    MarkdownDocument document;
    document.renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"margins", "36"}});
    // Top and bottom get 5 points on top of the margin, 36 + 5 = 41, while left stays at 36. The
    // metadata wins over the settings written above.
    auto m = VTPrintMarginsForDocument(document, true);
    EXPECT_EQ(m.top, 41);
    EXPECT_EQ(m.bottom, 41);
    EXPECT_EQ(m.left, 36);
    MarkdownDocument plain;
    // Without metadata the settings count, with the same addition: top is 30 + 5 = 35, and right
    // and left stay at 35 and 25.
    m = VTPrintMarginsForDocument(plain, true);
    EXPECT_EQ(m.top, 35);
    EXPECT_EQ(m.right, 35);
    EXPECT_EQ(m.left, 25);
    MarkdownDocument screenplay;
    screenplay.kind().isFountainDocument = true;
    // A screenplay takes 72 whatever the settings say, and without the 5 points added.
    m = VTPrintMarginsForDocument(screenplay, true);
    EXPECT_EQ(m.top, 72);
    EXPECT_EQ(m.left, 72);
    // A4 is 595.28 by 841.89 points upright; orientation 1 swaps the two. The margins do not turn
    // with the page, so left is still 25.
    d.setObject(QStringLiteral("A4"), "printPageSize");
    d.setInteger(1, "printPageOrientation");
    const VTPaginatedPDFLayout layout = VTPaginatedPDFLayoutForDocument(plain);
    EXPECT_NEAR(layout.pageSize.width(), 841.89, 0.5);
    EXPECT_NEAR(layout.pageSize.height(), 595.28, 0.5);
    EXPECT_EQ(layout.margins.left, 25);
}
