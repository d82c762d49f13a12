/*
 * Drives the PDF generator from HTML to finished bytes and checks the result from outside, with
 * command-line tools that read pages, words, fonts, links and outlines. Most tests follow one
 * path: write settings to the shared UserDefaults, set bounds, run a request through generate or
 * generateFile, save the bytes and question the saved file. Settings and document metadata must be
 * in place before the request, because the bands are drawn from them. The later tests call the
 * layout passes directly on views built here and compare the callback versions with the blocking
 * ones, reading the page's own DOM to see where content landed.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTimer>
#include <memory>
#include <optional>

#include "PDFTestSupport.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/VTPDFHeaderFooter.h"
#include "app/preview/VTDocumentScripts.h"
#include "app/preview/VTPageBridge.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace pdftest;

namespace {

// Page size in points, the unit pdfinfo reports. The footer check further down writes the print
// width as kA4.width() - 60, so a change to the side margins needs that number changed too.
const QSizeF kA4(595.28, 841.89);
const VTPDFMargins kMargins{30, 30, 20, 30};

// Two forced breaks make exactly three pages, whatever the fonts do. The four links are one of
// each kind: a fragment, a web address, a script and a local file. The heading levels run 1, 3, 2
// to exercise outline nesting, and the third page starts with a plain paragraph, so it adds no
// outline entry.
QString threeSections() {
    return printPage(
        "<h1 id=\"sec1\">Section one</h1>"
        "<p>First part. <a href=\"#sec2\">Go to two</a> and <a href=\"https://example.org/x\">the web</a>, "
        "<a href=\"javascript:alert(1)\">a script</a>, <a href=\"file:///etc/passwd\">a file</a>.</p>"
        "<h3 id=\"detail\">Detail</h3><p>More of the first part.</p>"
        "<h2 id=\"sec2\" style=\"break-before: page\">Section two</h2><p>Second part.</p>"
        "<p id=\"third\" style=\"break-before: page\">Section three begins here.</p>");
}

// Numbers start at 1, and the word after each number is part of what tests search for: "Paragraph
// 1 of" does not match inside "Paragraph 15 of", so each paragraph can be counted exactly.
QString longDocument(int paragraphs) {
    QString body;
    for (int i = 0; i < paragraphs; ++i)
        body += QStringLiteral("<p>Paragraph %1 of a long document, with enough words to fill a line "
                               "or two of the page and wrap once more at its end.</p>")
                    .arg(i + 1);
    return printPage(body);
}

}  // namespace

TEST(HTMLToPDFGenerator, ThreeSectionsAtA4WithInfoLinksAndOutline) {
    // The author comes from this setting, since the document below is left empty; it has to be
    // stored before the request runs.
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("Ann Author"), "pdfAuthor");
    MarkdownDocument document;
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    const GenerationRun run = generate(g, threeSections(), kA4, kMargins, "Three Sections", &document);
    // Checked before the bytes, so that a request that never ended is told apart from one that
    // ended with an error.
    ASSERT_TRUE(run.finished);
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    const QString path = save(run.pdf);

    const QString info = tool("pdfinfo", {path});
    // The newline in the pattern ends the number: without it a file of 30 pages would match as
    // well.
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595.28 x 841.89 pts"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Three Sections\\n")));
    EXPECT_TRUE(info.contains(QRegularExpression("Author:\\s+Ann Author\\n")));
    EXPECT_FALSE(info.contains("Producer:"));
    EXPECT_FALSE(info.contains("Creator:"));

    EXPECT_TRUE(pageText(path, 1).contains("Section one"));
    // The link on page 1 reads "Go to two", not "Section two", so it cannot trip this check; a
    // match would mean the break before the second heading was lost.
    EXPECT_FALSE(pageText(path, 1).contains("Section two"));
    EXPECT_TRUE(pageText(path, 2).contains("Section two"));
    EXPECT_TRUE(pageText(path, 3).contains("Section three"));

    const QString dests = tool("pdfinfo", {"-dests", path});
    EXPECT_TRUE(dests.contains("\"sec2\"")) << dests.toStdString();
    EXPECT_TRUE(dests.contains("\"detail\""));  // headings are destinations too
    const QString objects = objectsText(path);
    EXPECT_TRUE(objects.contains("/URI (https://example.org/x)")) << objects.left(2000).toStdString();
    // The in-document link points to a destination by name, so it works only if the same name is
    // in the destination list checked above.
    EXPECT_TRUE(objects.contains("/D (sec2)"));
    EXPECT_EQ(objects.count("/Subtype /Link"), 2);  // javascript: and file: add nothing
    EXPECT_FALSE(objects.contains("javascript"));
    EXPECT_FALSE(objects.contains("/etc/passwd"));

    // Headings 1, 3, 2: one top entry with two children.
    const QJsonObject json =
        QJsonDocument::fromJson(tool("qpdf", {"--json", "--json-key=outlines", path}).toUtf8()).object();
    // The jump from level 1 to level 3 adds no empty entry between them. The level 2 heading that
    // follows closes the level 3 one and joins it under the level 1 entry, so kids 0 is "Detail"
    // and kids 1 is "Section two".
    const QJsonArray outlines = json.value("outlines").toArray();
    ASSERT_EQ(outlines.size(), 1) << QJsonDocument(json).toJson().toStdString();
    EXPECT_EQ(outlines.at(0).toObject().value("title").toString(), "Section one");
    const QJsonArray kids = outlines.at(0).toObject().value("kids").toArray();
    ASSERT_EQ(kids.size(), 2);
    EXPECT_EQ(kids.at(1).toObject().value("title").toString(), "Section two");

    // Progress: the page count once known, and (n, n) once when the PDF arrives.
    ASSERT_FALSE(run.progress.empty());
    // Each pair is (pages done, pages in all). Being last here and counted once below, (3, 3) can
    // be taken by a caller as the sign that the PDF has arrived.
    EXPECT_EQ(run.progress.back(), std::make_pair(qint64(3), qint64(3)));
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), std::make_pair(qint64(1), qint64(3))),
              run.progress.end());
    EXPECT_EQ(std::count(run.progress.begin(), run.progress.end(), std::make_pair(qint64(3), qint64(3))), 1);
    // Layout starting, then pages laid out, reported step by step.
    EXPECT_NE(std::find(run.progress.begin(), run.progress.end(), std::make_pair(qint64(0), qint64(0))),
              run.progress.end());
    // A negative second value marks a report made during layout, when the total is not yet known;
    // the first value then counts the pages laid out so far.
    EXPECT_TRUE(std::any_of(run.progress.begin(), run.progress.end(),
                            [](const auto& p) { return p.second < 0 && p.first >= 1; }));

    // Page 1 rendered is not blank.
    const QString png = QDir(testsupport::scratchDir("png")).filePath("page");
    // With -singlefile the tool adds just ".png" to the given name and no page number, which is
    // why the image is opened as png + ".png". At 40 dots per inch an A4 page is about 331 by 468
    // pixels, quick to scan and still sharp enough for text to leave dark pixels.
    tool("pdftoppm", {"-png", "-r", "40", "-f", "1", "-l", "1", "-singlefile", path, png});
    QImage image(png + ".png");
    ASSERT_FALSE(image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    // About 155,000 pixels are scanned, so 50 dark ones are a low bar: the heading alone should
    // pass it, while an empty white page gives none.
    EXPECT_GT(dark, 50);
}

TEST(HTMLToPDFGenerator, HeaderSkipsPageOneAndSitsInItsBand) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // %page and %total are filled in for each page, so page 2 of 3 reads "Running head 2 of 3".
    d.setObject(QStringLiteral("Running head %page of %total"), "printHeaderTopLeft");
    d.setBool(false, "printHeaderFirstPage");
    // The footer's text sits under a key that begins with printHeader, while its first-page switch
    // below begins with printFooter. The two switches are set opposite ways to show that they act
    // independently.
    d.setObject(QStringLiteral("Folio %page"), "printHeaderBottomCenter");
    d.setBool(true, "printFooterFirstPage");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile("/tmp/notes/report.md"));
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    const GenerationRun run = generate(g, threeSections(), kA4, kMargins, "T", &document);
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    const QString path = save(run.pdf);
    EXPECT_FALSE(pageText(path, 1).contains("Running"));
    EXPECT_TRUE(pageText(path, 2).contains("Running head 2 of 3")) << pageText(path, 2).toStdString();

    // The band heights are worked out from the same settings and document the generator used, so
    // neither may change between the request and this call. A height of 0 would make the band
    // checks below meaningless, hence the assertion.
    const double HH = VTReadPDFBandSetup(&document).headerHeight;
    ASSERT_GT(HH, 0);
    // The position checks sit inside a loop that skips other words; without this flag the test
    // would pass when the header is missing altogether.
    bool found = false;
    for (const Word& w : words(path, 2)) {
        if (w.text != "Running") continue;
        found = true;
        // The band (L, PH − T − HH, W, HH), read from the top: T to T + HH.
        EXPECT_GE(w.xMin, kMargins.left - 0.5);
        EXPECT_LE(w.xMax, kA4.width() - kMargins.right + 0.5);
        // Word boxes are measured from the top of the page, whereas PDF coordinates start at the
        // bottom. Half a point of slack absorbs rounding in the tool's output.
        EXPECT_GE(w.yMin, kMargins.top - 0.5);
        EXPECT_LE(w.yMax, kMargins.top + HH + 0.5);
    }
    EXPECT_TRUE(found);
    // The footer, centred in three columns, sits in (L, B, W, FH) on every page, page 1 too.
    const double FH = VTReadPDFBandSetup(&document).footerHeight;
    for (int page : {1, 3}) {
        EXPECT_TRUE(pageText(path, page).contains(QStringLiteral("Folio %1").arg(page)));
        for (const Word& w : words(path, page)) {
            if (w.text != "Folio") continue;
            // Measured from the top, the footer band runs from page height − B − FH down to page
            // height − B, so its lower edge rests on the bottom margin.
            EXPECT_GE(w.yMin, kA4.height() - kMargins.bottom - FH - 0.5);
            EXPECT_LE(w.yMax, kA4.height() - kMargins.bottom + 0.5);
            // A column is (595.28 − 60) / 3 = 178.43 points wide, so the middle one starts that
            // far past the left margin. Taking off 40 points allows for a wide word yet still
            // rejects one set at the start of the left column.
            EXPECT_GT(w.xMin, kMargins.left + (kA4.width() - 60) / 3 - 40);  // near the middle
        }
    }
    // The content starts below the band.
    for (const Word& w : words(path, 2))
        if (w.text == "Section") {
            // On page 2 this word belongs to the heading "Section two". If the layout did not set
            // the header's height aside, the heading would start at the top margin and run into
            // the band.
            EXPECT_GE(w.yMin, kMargins.top + HH - 0.5);
        }
}

// The document's "headerfont" and "headerfontsize" metadata set the bands' type over the
// settings; a font this system lacks leaves the setting's.
TEST(HTMLToPDFGenerator, HeaderFontMetadataSetsTheBandsType) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setObject(QStringLiteral("Running head"), "printHeaderTopLeft");
    d.setBool(true, "printHeaderFirstPage");
    d.setObject(QStringLiteral("DejaVu Sans"), "headerFooterFont");
    d.setObject(10, "headerFooterFontSize");
    // One row per combination of metadata; an empty string means the key is left out of the
    // document altogether.
    struct Case {
        const char* font;
        const char* size;
        const char* embedded;  // the font pdffonts names for the band
        bool larger;           // the head is set larger than 10 points
    };
    // The order matters: the first row, with no metadata, supplies the height the later rows are
    // measured against. In the last row neither value can be used, the size because "x" is not a
    // number, so both settings stay in force.
    const Case cases[] = {{"", "", "DejaVuSans", false},
                          {"Liberation Serif", "20", "LiberationSerif", true},
                          {"No Such Font Anywhere", "x", "DejaVuSans", false}};
    double tenPointHeight = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.font);
        MarkdownDocument document;
        document.setFileURL(QUrl::fromLocalFile("/tmp/notes/report.md"));
        MultiMarkdown::MetadataDictionary meta;
        // Inserted only when there is a value, so the first row tests an absent key rather than an
        // empty one.
        if (*k.font) meta.insert("headerfont", QString::fromLatin1(k.font));
        if (*k.size) meta.insert("headerfontsize", QString::fromLatin1(k.size));
        document.renderTexts().setMetadata(meta);
        HTMLToPDFGenerator g;
        g.setBounds(testBounds());
        const GenerationRun run = generate(g, printPage("<p>Body text.</p>"), kA4, kMargins, "T", &document);
        ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
        const QString path = save(run.pdf);
        // Embedded font names have no spaces and may carry a subset tag in front, as in
        // ABCDEF+LiberationSerif, so the name is searched for within the output instead of being
        // compared whole.
        EXPECT_TRUE(tool("pdffonts", {path}).contains(QLatin1String(k.embedded))) << tool("pdffonts", {path}).toStdString();
        double height = 0;
        for (const Word& w : words(path, 1))
            if (w.text == "Running") height = w.yMax - w.yMin;
        // A height still at 0 means that the word was not found on the page, which would make the
        // comparisons below pointless.
        ASSERT_GT(height, 0) << pageText(path, 1).toStdString();
        if (!*k.font) tenPointHeight = height;
        // Going from 10 to 20 points should double the word's height. The factor 1.6 leaves room
        // for the two fonts having different ascents and descents; the rows that keep 10 points
        // must stay within a fifth of the first height.
        if (k.larger) EXPECT_GT(height, tenPointHeight * 1.6);
        else EXPECT_NEAR(height, tenPointHeight, tenPointHeight * 0.2);
    }
}

// The base URL's extension is what marks the document as a screenplay. The header is switched on
// for page 1 as well, so its absence there comes from the document's kind and not from a setting.
TEST(HTMLToPDFGenerator, ScreenplaysGetNoBands) {
    platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("Running head"), "printHeaderTopLeft");
    platform::UserDefaults::standardUserDefaults().setBool(true, "printHeaderFirstPage");
    for (const char* name : {"/tmp/play.fdx", "/tmp/play.highland", "/tmp/play.fountain"}) {
        MarkdownDocument document;
        document.setBaseURL(QUrl::fromLocalFile(QString::fromLatin1(name)));
        HTMLToPDFGenerator g;
        g.setBounds(testBounds());
        // The false leaves the print script out of the page. An ordinary document fails with code
        // 1 in that case, as a later test shows, but a screenplay still gets its PDF, so it does
        // not depend on that script's page packing.
        const GenerationRun run = generate(g, printPage("<p>INT. HOUSE - DAY</p>", false), kA4, kMargins, "Play", &document);
        ASSERT_FALSE(run.pdf.isEmpty()) << name << ": " << run.error.message.toStdString();
        const QString text = pageText(save(run.pdf), 1);
        EXPECT_TRUE(text.contains("INT. HOUSE")) << name;
        EXPECT_FALSE(text.contains("Running")) << name;
    }
}

// With no document passed there are no settings-made bands to draw; the pages then carry the
// request's title and a "Page 2 of 3" label.
TEST(HTMLToPDFGenerator, WithoutADocumentPagesCarryTheirLabel) {
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    const GenerationRun run = generate(g, threeSections(), kA4, kMargins, "Plain Title");
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    const QString path = save(run.pdf);
    EXPECT_TRUE(pageText(path, 2).contains("Page 2 of 3"));
    EXPECT_TRUE(pageText(path, 1).contains("Plain Title"));
}

// Both margin changes here are 0.3 points, yet one keeps the previewed layout and the other does
// not. The comparison is therefore not a plain tolerance: leaving a margin of 0 counts as a new
// layout.
TEST(HTMLToPDFGenerator, FileRequestReusesThePreviewOnlyForTheSameLayout) {
    MarkdownDocument document;
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    const QString html = threeSections();
    const GenerationRun preview = generate(g, html, kA4, VTPDFMargins{1, 1, 1, 1}, "T", &document);
    ASSERT_FALSE(preview.pdf.isEmpty());
    const QString path = QDir(testsupport::scratchDir("file")).filePath("saved.pdf");

    // 1 → 1.3 pt: the previewed bytes, with one (n, n).
    FileGenerationRun saved = generateFile(g, html, kA4, VTPDFMargins{1.3, 1, 1, 1}, "T", path, &document);
    ASSERT_TRUE(saved.ok) << saved.error.message.toStdString();
    EXPECT_EQ(testsupport::readFile(path), preview.pdf);
    // The length of the progress list tells reuse from a fresh layout. Reused bytes give the
    // single closing report, while a new run reports its layout steps first and so gives more than
    // one, as the second half checks.
    ASSERT_EQ(saved.progress.size(), 1u);
    EXPECT_EQ(saved.progress[0], std::make_pair(qint64(3), qint64(3)));

    // Margins 0 → 0.3 pt: laid out again.
    const GenerationRun zero = generate(g, html, kA4, VTPDFMargins{0, 0, 0, 0}, "T", &document);
    ASSERT_FALSE(zero.pdf.isEmpty());
    saved = generateFile(g, html, kA4, VTPDFMargins{0.3, 0, 0, 0}, "T", path, &document);
    ASSERT_TRUE(saved.ok);
    EXPECT_GT(saved.progress.size(), 1u);

    // A failed request leaves the saved file as it was.
    const QByteArray before = testsupport::readFile(path);
    // Leaving out the print script is a simple way to make layout fail. The path already holds the
    // PDF saved just above, so equal bytes afterwards show that the failed request neither emptied
    // nor replaced it.
    saved = generateFile(g, printPage("<p>x</p>", false), kA4, kMargins, "T", path, &document);
    EXPECT_FALSE(saved.ok);
    EXPECT_EQ(testsupport::readFile(path), before);
}

// A failure still ends the request: the callback comes with empty bytes and a filled-in error.
// Domain, code and message are compared whole, so rewording the message in the generator means
// changing it here.
TEST(HTMLToPDFGenerator, PageWithoutThePrintScriptFailsWithCode1) {
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    MarkdownDocument document;
    const GenerationRun run = generate(g, printPage("<p>No script here.</p>", false), kA4, kMargins, "T", &document);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.pdf.isEmpty());
    EXPECT_EQ(run.error.domain, "HTMLToPDFGenerator");
    EXPECT_EQ(run.error.code, 1);
    EXPECT_EQ(run.error.message, "Vantry.print.buildPdfPackedPages is not available in the WebView.");
}

TEST(HTMLToPDFGenerator, HungPageScriptAndStalledLoadFailWithinTheirBounds) {
    HTMLToPDFGenerator g;
    HTMLToPDFGenerator::Bounds bounds = testBounds();
    // Two separate limits are tested: this one covers a script call that gets no answer, and
    // loadMs covers a page that does not finish loading. Each has its own error code, 8 and 4,
    // checked below.
    bounds.evaluationMs = 1500;
    bounds.loadMs = 2000;
    g.setBounds(bounds);
    // The document's own scripts, files beside it (inline scripts never run): one that hangs
    // the page once it has loaded, one that never lets it finish loading.
    const QString folder = testsupport::scratchDir("hung-document");
    // The timer inside the load handler matters: it lets the load event finish before the endless
    // loop starts, so loading succeeds and the hang is met by the next script call.
    testsupport::writeFile(folder + "/hang-later.js",
                           "window.addEventListener('load',function(){setTimeout(function(){for(;;){}},0);});");
    // This one loops while the page is still being parsed. A plain script element blocks the
    // parser, so the load event never comes and the load limit applies instead.
    testsupport::writeFile(folder + "/hang-now.js", "for(;;){}");
    // The user allowed this folder's scripts: otherwise they are held back and nothing hangs.
    ASSERT_TRUE(VTDocumentScripts::allow(folder));
    // A failed ASSERT returns from the test at once, so the permission is withdrawn by a guard
    // that runs on every way out. It captures folder by reference, which works because folder is
    // declared earlier and outlives it.
    const auto revoke = qScopeGuard([&] { VTDocumentScripts::revoke(folder); });
    MarkdownDocument document;
    // The base URL places the document in the allowed folder; the permission is given for the
    // folder, not for the document.
    document.setBaseURL(QUrl::fromLocalFile(folder + "/hung.md"));
    const QString hostile = printPage("<p>x</p><script src=\"" + folder + "/hang-later.js\"></script>");
    QElapsedTimer clock;
    clock.start();
    GenerationRun run = generate(g, hostile, kA4, kMargins, "T", &document);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.pdf.isEmpty());
    EXPECT_EQ(run.error.code, 8) << run.error.message.toStdString();
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);

    // A page whose script never lets it finish loading.
    run = generate(g, printPage("<p>x</p><script src=\"" + folder + "/hang-now.js\"></script>"), kA4,
                   kMargins, "T", &document);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.pdf.isEmpty());
    EXPECT_EQ(run.error.code, 4) << run.error.message.toStdString();
    // The clock was not restarted after the first request, so the limit covers both runs together.
    // Using the same generator again also shows that a hung page does not spoil the next request.
    EXPECT_LT(clock.elapsed(), 2 * testsupport::kEndsWithinMillis);
}

TEST(HTMLToPDFGenerator, ImagesThatNeverArriveOrBreakDoNotHoldThePDF) {
    HTMLToPDFGenerator g;
    HTMLToPDFGenerator::Bounds bounds = testBounds();
    // Limits the wait for images. The first image stays pending for as long as the server holds
    // the connection, and the second breaks at once because there is no such file; neither may
    // turn into an error for the whole request.
    bounds.imagesMs = 2000;
    g.setBounds(bounds);
    MarkdownDocument document;
    SilentServer server;
    const GenerationRun run = generate(
        g,
        printPage(QStringLiteral("<p>Before</p><img src=\"%1\"><img src=\"missing.png\"><p>After</p>")
                      .arg(server.url("/never.png"))),
        kA4, kMargins, "T", &document);
    ASSERT_TRUE(run.finished);
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    EXPECT_TRUE(pageText(save(run.pdf), 1).contains("After"));
}

TEST(HTMLToPDFGenerator, LongDocumentKeepsItsTextAndPageBoxes) {
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    MarkdownDocument document;
    const GenerationRun run = generate(g, longDocument(150), kA4, kMargins, "Long", &document);
    ASSERT_FALSE(run.pdf.isEmpty()) << run.error.message.toStdString();
    const QString path = save(run.pdf);
    const QString all = tool("pdftotext", {path, "-"});
    // Every paragraph printed once: nothing lost at a page break, nothing doubled.
    for (int i : {1, 37, 75, 112, 150})
        EXPECT_EQ(all.count(QStringLiteral("Paragraph %1 of").arg(i)), 1) << i;
    const QString info = tool("pdfinfo", {path});
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    ASSERT_TRUE(m.hasMatch());
    EXPECT_GE(m.captured(1).toInt(), 4);
    // The number of pages reported last has to agree with the number of pages actually in the
    // file, here counted by pdfinfo.
    EXPECT_EQ(run.progress.back().first, m.captured(1).toInt());
}

TEST(HTMLToPDFGenerator, CancellingDropsTheRequest) {
    HTMLToPDFGenerator g;
    g.setBounds(testBounds());
    MarkdownDocument document;
    bool called = false;
    // This call returns before the PDF exists, leaving a live view behind and the callback still
    // to come; that gap is what makes a cancellation possible here.
    g.generatePDFDataForPreview(threeSections(), kA4, kMargins, "T", &document, {},
                                [&called](const QByteArray&, const VTError&) { called = true; });
    ASSERT_NE(g.webView(), nullptr);
    g.cancelGeneration();
    // Cancelling drops the view at once, without waiting for a turn of the event loop.
    EXPECT_EQ(g.webView(), nullptr);
    // The event loop has to run for a while, or a callback that was wrongly left queued would have
    // no chance to show itself.
    testsupport::spin(std::chrono::milliseconds(1500));
    EXPECT_FALSE(called);
    // The generator goes on with the next request.
    const GenerationRun run = generate(g, threeSections(), kA4, kMargins, "T", &document);
    EXPECT_FALSE(run.pdf.isEmpty());
}

// The screenplay print style: Courier 12 px in the screenplay's columns, the print bands gone,
// and the page's height after layout as the answer; nothing without a view.
TEST(HTMLToPDFGenerator, ScreenplayLayoutFixSetsTheScriptsColumns) {
    // The start value of −1 cannot be a height, so a 0 proves that the callback ran. No event loop
    // runs between the call and the check, so without a view the answer has to come before the
    // call returns.
    double none = -1;
    HTMLToPDFGenerator::applyFountainPDFLayoutFixToWebView(nullptr, [&none](double h) { none = h; });
    EXPECT_EQ(none, 0);

    platform::WebView view;
    view.resize(800, 600);
    bool loaded = false;
    QObject::connect(&view, &platform::WebView::loadFinished, [&loaded](bool) { loaded = true; });
    view.loadHtml(QStringLiteral(
                      "<html><head></head><body class='vtprinting fountain'>"
                      "<div class='print-header'>Head</div><div id='wrapper'><article><section>"
                      "<p class='scene-heading'>INT. HOUSE - DAY</p><p class='character'>ANNA</p>"
                      "<p class='dialogue'>Hello there.</p><p class='page-break'></p>"
                      "<p class='action'>She leaves.</p></section></article></div>"
                      "<div class='print-footer'>Foot</div></body></html>"),
                  QUrl::fromLocalFile(testsupport::scratchDir("fountain") + "/script.fountain"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded; }, std::chrono::seconds(60)));
    // Again −1 stands for "no answer yet". With a real view the height arrives later through the
    // event loop, so the test waits until it is no longer negative.
    double height = -1;
    HTMLToPDFGenerator::applyFountainPDFLayoutFixToWebView(&view, [&height](double h) { height = h; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return height >= 0; }, std::chrono::seconds(60)));
    EXPECT_GT(height, 0);
    const QVariant facts = platform::runJavaScriptSync(
        &view,
        QStringLiteral("(function(){var c=getComputedStyle(document.querySelector('.character'));"
                       "var d=getComputedStyle(document.querySelector('.dialogue'));"
                       "return [c.width, c.fontSize, d.width, d.paddingRight,"
                       "document.querySelectorAll('.print-header,.print-footer').length,"
                       "document.querySelectorAll('#vt-fountain-pdf-layout-fix').length];})()"),
        std::chrono::seconds(60)).value_or(QVariant());
    // The first four values are computed styles, given by the browser in pixels. The last two are
    // counts: both print bands are gone from the page, and exactly one element carries the fix's
    // id.
    EXPECT_EQ(facts.toList(), (QVariantList{"151px", "12px", "234px", "37.74px", 0.0, 1.0}));
}

namespace {

// A print page with the shipped page script in a view of the caller's, prepared as the
// generator prepares its own, laid out at 700 px per page.
constexpr double kStride = 700;

// Waits in two steps, since a finished load does not by itself mean that the page script has set
// up its functions. Returns null when either step takes longer than a minute, so callers must
// check the result before using it.
std::unique_ptr<platform::WebView> loadedPrintPage(const QString& html) {
    auto view = std::make_unique<platform::WebView>();
    VTPageBridge::prepareDocumentView(*view);
    // Has to be set before show(): the view then counts as visible and is laid out at its real
    // size, but no window appears.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(600, int(kStride));
    view->show();
    // The flag is shared with the handler because the connection lives as long as the view, which
    // the caller receives. A plain local captured by reference would dangle if the view loaded
    // again later.
    auto loaded = std::make_shared<bool>(false);
    QObject::connect(view.get(), &platform::WebView::loadFinished, [loaded](bool) { *loaded = true; });
    // The slash at the end makes relative addresses resolve inside the resources folder; without
    // it they would resolve beside it.
    view->loadHtml(html, QUrl::fromLocalFile(platform::ResourceLocator::resourcesFolder() + "/"));
    if (!testsupport::waitUntil([loaded] { return *loaded; }, std::chrono::seconds(60))) return nullptr;
    const bool ready = testsupport::waitUntil(
        [&view] {
            // Each step is tested before the next is touched, so a page where Vantry does not
            // exist yet answers false instead of throwing. A call that gets no answer in time
            // counts as false as well, and the loop asks again.
            return platform::runJavaScriptSync(view.get(),
                                               "typeof Vantry!=='undefined'&&!!Vantry.print&&typeof "
                                               "Vantry.print.beginPaginateEntireDocument==='function'",
                                               std::chrono::seconds(10))
                .value_or(false)
                .toBool();
        },
        std::chrono::seconds(60));
    if (!ready) return nullptr;
    return view;
}

// A block of the page grows once the page is laid out, as a diagram drawn late does.
QString growingPage() {
    QString body;
    for (int i = 1; i <= 30; ++i)
        body += QStringLiteral("<p>Paragraph %1 with words enough to wrap once at the end of its line.</p>").arg(i);
    // Goes in straight before paragraph 4, so paragraph 3 is the last text ahead of it;
    // boxesOfGrownBlock relies on that. The spacer is empty at first, which makes the block short
    // when the page is laid out.
    body.insert(body.indexOf("<p>Paragraph 4 "), "<div id=\"grow\"><p>Grown start</p><div id=\"spacer\"></div><p>Grown end</p></div>");
    return printPage(body);
}

void growLate(platform::WebView* view) {
    // At 900 px the spacer alone is taller than the 700 px page, so the block overflows its box
    // wherever it started. Changing the style does not run the layout again; the repair pass has
    // to notice it.
    platform::runJavaScriptSync(view, "document.getElementById('spacer').style.height='900px'; 'ok'",
                                std::chrono::seconds(10));
}

// The page box of `id`'s element and of the last paragraph before it.
std::pair<int, int> boxesOfGrownBlock(platform::WebView* view) {
    // Gives each element's page number from the packed page around it, or −1 when it is in none.
    // The space after the 3 in the search text keeps paragraph 30 from matching.
    const QVariantList boxes =
        platform::runJavaScriptSync(
            view,
            "(function(){function box(e){var b=e.closest('.vt-pdf-packed-page');"
            "return b?Number(b.getAttribute('data-vt-pdf-page')):-1;}"
            "var g=document.getElementById('grow');var p=[].slice.call(document.querySelectorAll('p'))"
            ".filter(function(x){return x.textContent.indexOf('Paragraph 3 ')===0;})[0];"
            "return [box(g), box(p)];})()",
            std::chrono::seconds(10))
            .value_or(QVariant())
            .toList();
    // The pair of −2 stands for a script that gave no list. It cannot satisfy the later check that
    // the block is one page past the paragraph.
    return boxes.size() == 2 ? std::pair{boxes[0].toInt(), boxes[1].toInt()} : std::pair{-2, -2};
}

}  // namespace

// The blocking layout passes answer what the asynchronous ones do: the same page count, and
// the same repairs of a page whose content grew past its box after layout.
TEST(HTMLToPDFGenerator, BlockingLayoutPassesAnswerAsTheAsynchronousOnes) {
    HTMLToPDFGenerator g;
    // Each pass rewrites the page it works on, so the two versions get separate views made from
    // the same HTML; otherwise the second would start from the first one's result.
    const auto async = loadedPrintPage(growingPage()), blocking = loadedPrintPage(growingPage());
    ASSERT_TRUE(async && blocking);

    // An empty optional means that no answer has come yet, which keeps it apart from an answer of
    // 0 pages.
    std::optional<qint64> asyncPages;
    g.runAsyncSteppedPaginateEntireDocument(async.get(), 0, kStride, nullptr, g.currentOperationID(),
                                            [&asyncPages](qint64 n) { asyncPages = n; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return asyncPages.has_value(); }, std::chrono::seconds(90)));
    const qint64 pages = g.runSteppedPaginateEntireDocument(blocking.get(), 0, kStride);
    EXPECT_GE(pages, 2);
    EXPECT_EQ(pages, *asyncPages);

    // Both pages must be laid out before the block grows. Growing it earlier would let pagination
    // allow for the full height and leave the repair pass nothing to do.
    for (platform::WebView* view : {async.get(), blocking.get()}) {
        growLate(view);
        const auto [grown, before] = boxesOfGrownBlock(view);
        EXPECT_EQ(grown, before);  // the block first shares its box with the text before it
    }
    std::optional<qint64> asyncRepairs;
    g.runAsyncPostPaginationPdfClipPass(async.get(), 0, kStride, *asyncPages, nullptr,
                                        [&asyncRepairs](qint64 n) { asyncRepairs = n; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return asyncRepairs.has_value(); }, std::chrono::seconds(90)));
    const qint64 repairs = g.runPostPaginationPdfClipPass(blocking.get(), 0, kStride, pages);
    // Requiring at least one repair keeps the comparison below from passing with two zeros.
    EXPECT_GE(repairs, 1);
    EXPECT_EQ(repairs, *asyncRepairs);
    for (platform::WebView* view : {async.get(), blocking.get()}) {
        const auto [grown, before] = boxesOfGrownBlock(view);
        EXPECT_EQ(grown, before + 1);  // moved on to the next box whole
    }
    // Nothing to do without a page, a height or pages.
    EXPECT_EQ(g.runSteppedPaginateEntireDocument(nullptr, 0, kStride), 0);
    EXPECT_EQ(g.runPostPaginationPdfClipPass(nullptr, 0, kStride, pages), 0);
    EXPECT_EQ(g.runPostPaginationPdfClipPass(blocking.get(), 0, 0, pages), 0);
    EXPECT_EQ(g.runPostPaginationPdfClipPass(blocking.get(), 0, kStride, 0), 0);
}

// A cancellation while a blocking pass runs ends it: no pages, no repairs, the page as it was.
TEST(HTMLToPDFGenerator, CancellingEndsTheBlockingLayoutPasses) {
    struct Case {
        const char* name;
        bool clipPass;
    };
    for (const Case& c : {Case{"stepped pagination", false}, Case{"slice repair", true}}) {
        SCOPED_TRACE(c.name);
        const auto view = loadedPrintPage(growingPage());
        ASSERT_TRUE(view);
        HTMLToPDFGenerator g;
        qint64 pages = 0;
        if (c.clipPass) {
            // The repair pass works on a page already laid out, so pagination runs here in full,
            // before the cancellation is queued; otherwise the cancellation would strike this call
            // instead of the one under test.
            pages = g.runSteppedPaginateEntireDocument(view.get(), 0, kStride);
            ASSERT_GE(pages, 2);
            growLate(view.get());
        }
        // Cancelled at the pass's first turn of the event loop, before the page answers.
        QTimer::singleShot(0, &g, [&g] { g.cancelGeneration(); });
        const qint64 result = c.clipPass ? g.runPostPaginationPdfClipPass(view.get(), 0, kStride, pages)
                                         : g.runSteppedPaginateEntireDocument(view.get(), 0, kStride);
        EXPECT_EQ(result, 0);
        if (c.clipPass) {
            // The grown block still shares its box with paragraph 3: the cancelled repair has not
            // moved it, where a completed one would have put it on the next page.
            const auto [grown, before] = boxesOfGrownBlock(view.get());
            EXPECT_EQ(grown, before);
        }
    }
}

TEST(HTMLToPDFGenerator, APageBusyPastTheBoundIsWaitedForWhileItReportsItsProgress) {
    HTMLToPDFGenerator g;
    HTMLToPDFGenerator::Bounds bounds = testBounds();
    bounds.evaluationMs = 1500;
    g.setBounds(bounds);
    // The document's own script keeps the page busy for twice the bound, three times over,
    // reporting its progress all the while (as a long layout step does on a loaded machine).
    const QString folder = testsupport::scratchDir("busy-document");
    // Three rounds of 3000 ms add up to about 9 seconds of work against a bound of 1500 ms. Inside
    // a round the loop sends a progress event roughly every 200 ms, the first one at once because
    // beat starts at 0, and the zero timer between rounds gives the page a moment to handle other
    // work.
    testsupport::writeFile(folder + "/busy.js",
                           "window.addEventListener('load',function(){var rounds=0;(function busy(){"
                           "var start=Date.now(),beat=0;while(Date.now()-start<3000){if(Date.now()-beat>200){"
                           "beat=Date.now();document.dispatchEvent(new CustomEvent('vantrypdfprogress',"
                           "{detail:'[\"beat\"]'}));}}if(++rounds<3)setTimeout(busy,0);})();});");
    MarkdownDocument document;
    document.setBaseURL(QUrl::fromLocalFile(folder + "/busy.md"));
    const GenerationRun run =
        generate(g, printPage("<p>Busy words.</p><script src=\"" + folder + "/busy.js\"></script>"), kA4, kMargins,
                 "T", &document);
    ASSERT_TRUE(run.finished);
    EXPECT_FALSE(run.pdf.isEmpty()) << run.error.code << " " << run.error.message.toStdString();
}
