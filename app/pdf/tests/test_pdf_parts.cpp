/*
 * Checks the building blocks of PDF export one at a time, without laying out a real page. Plain
 * inputs go into the outline builder, link classifier, phase timer, media-query rewriter and cache
 * comparison, and the returned values are compared directly. The band tests work differently: they
 * write into the process-wide UserDefaults, then read a band setup back from those defaults and a
 * document. Within such a test each read builds on the settings made before it, so the order of
 * the statements matters.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/VTPDFExportPhaseTimer.h"
#include "app/pdf/VTPDFHeaderFooter.h"
#include "app/pdf/VTPDFLinks.h"
#include "app/pdf/VTPDFOutlineBuilder.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {
// Produces a heading entry with the keys the outline builder reads. The x is fixed at 5, so a test
// can tell the left offset that gets added to it: with an offset of 30 the outline entry must land
// at 35.
QJsonObject heading(const char* id, int level, const char* title, int page = 0, double y = 10) {
    return QJsonObject{{"id", id}, {"level", level}, {"title", title}, {"pageIndex", page}, {"x", 5}, {"y", y}};
}
}  // namespace

TEST(PDFOutline, NestsByLevel) {
    // 1, 3, 2: one top entry with two children; a skipped level nests directly.
    auto roots = VTPDFOutlineBuilder::outlineForHeadings(
        QJsonArray{heading("a", 1, "One"), heading("b", 3, "Three"), heading("c", 2, "Two")}, 800, 50, 30, 3);
    // Heading "Three" goes under "One" although level 2 is absent. "Two" is shallower than
    // "Three", so it cannot nest there and becomes its sibling.
    ASSERT_EQ(roots.size(), 1u);
    ASSERT_EQ(roots[0].children.size(), 2u);
    EXPECT_EQ(roots[0].children[0].title, "Three");
    EXPECT_EQ(roots[0].children[1].title, "Two");
    // 2, 1: two top entries.
    roots = VTPDFOutlineBuilder::outlineForHeadings(QJsonArray{heading("a", 2, "A"), heading("b", 1, "B")}, 800, 50, 30, 3);
    EXPECT_EQ(roots.size(), 2u);
}

TEST(PDFOutline, NormalisesEntries) {
    // Six inputs leave two rows. The second "a" is dropped because the first entry with an id
    // wins, and the blank title, the missing id and the bare number are dropped too. Values out of
    // range are clamped rather than refused: level 0 becomes 1, level 9 becomes 6 and page -2
    // becomes 0.
    const QJsonArray input{heading("a", 0, "  First  ", -2, 900), heading("a", 1, "Duplicate"),
                           heading("b", 9, "Deep", 7), QJsonObject{{"id", "c"}, {"title", "   "}},
                           QJsonObject{{"title", "no id"}}, QJsonValue(3)};
    const auto rows = VTPDFOutlineBuilder::normalizeHeadingEntries(input);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "First");
    EXPECT_EQ(rows[0].level, 1);
    EXPECT_EQ(rows[0].pageIndex, 0);
    EXPECT_EQ(rows[1].level, 6);
    // The last argument is the number of drawn pages. With 2 pages, index 7 ends up on page 2,
    // while index 0 becomes page 1 because outline page numbers count from one. "Deep" at level 6
    // still nests directly under "First" at level 1.
    const auto roots = VTPDFOutlineBuilder::outlineForHeadings(input, 800, 50, 30, 2);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].pageNumber, 1);
    EXPECT_EQ(roots[0].y, 50);  // below the content area: its bottom
    EXPECT_EQ(roots[0].x, 35);
    ASSERT_EQ(roots[0].children.size(), 1u);
    EXPECT_EQ(roots[0].children[0].pageNumber, 2);  // beyond the drawn pages: the last one
    // A value that is not an array gives an empty result, not an error.
    EXPECT_TRUE(VTPDFOutlineBuilder::normalizeHeadingEntries(QJsonValue("x")).empty());
}

TEST(PDFLinks, InDocumentLinksAndFragments) {
    // A link counts as in-document only when it has a non-empty fragment and is either relative or
    // a file URL. A fragment on a web or mail address does not qualify.
    EXPECT_FALSE(VTPDFHrefIsInDocumentLink(""));
    EXPECT_FALSE(VTPDFHrefIsInDocumentLink("#"));
    EXPECT_TRUE(VTPDFHrefIsInDocumentLink("#sec"));
    EXPECT_TRUE(VTPDFHrefIsInDocumentLink("other.md#sec"));
    EXPECT_TRUE(VTPDFHrefIsInDocumentLink("file:///x/doc.md#sec"));
    EXPECT_FALSE(VTPDFHrefIsInDocumentLink("https://example.org/x#y"));
    EXPECT_FALSE(VTPDFHrefIsInDocumentLink("mailto:a@b.c#x"));
    EXPECT_EQ(VTPDFFragmentIDForLink("#sec2", ""), "sec2");
    // The text after the last # is taken, and a fragment passed in explicitly takes precedence
    // over the one in the link. With neither, the result must be a null string, not merely an
    // empty one.
    EXPECT_EQ(VTPDFFragmentIDForLink("a.md#b#c", ""), "c");
    EXPECT_EQ(VTPDFFragmentIDForLink("#x", "given"), "given");
    EXPECT_TRUE(VTPDFFragmentIDForLink("#", "").isNull());
    EXPECT_EQ(VTPDFDestinationNameForAnchorID("pdf-anchor-intro"), "intro");
    EXPECT_EQ(VTPDFDestinationNameForAnchorID("intro"), "intro");
}

TEST(PDFLinks, OnlySafeSchemesOpen) {
    using K = VTPDFLinkAction::Kind;
    // Each row gives a link, the flag saying whether the caller regards it as internal, and the
    // expected action. The flag does not decide alone: "notes.md#part" becomes a GoTo without it,
    // and a javascript link yields nothing even with it.
    struct Case {
        const char* href;
        bool internal;
        K kind;
        const char* value;
    } cases[] = {
        {"#sec2", true, K::GoTo, "sec2"},
        {"notes.md#part", false, K::GoTo, "part"},
        {"file:///home/u/doc.md#sec", false, K::GoTo, "sec"},
        {"#caf%C3%A9", true, K::GoTo, "caf\u00e9"},
        {"https://example.org/x", false, K::URI, "https://example.org/x"},
        {"http://example.org/a#b", false, K::URI, "http://example.org/a#b"},
        {"mailto:me@example.org", false, K::URI, "mailto:me@example.org"},
        {"tel:+123", false, K::URI, "tel:+123"},
        {"javascript:alert('#x')", false, K::None, ""},
        {"javascript:alert(1)", true, K::None, ""},
        {"file:///etc/passwd", false, K::None, ""},
        {"data:text/html,hi", false, K::None, ""},
        {"ftp://example.org/f", false, K::None, ""},
        {"#", true, K::None, ""},
    };
    for (const Case& c : cases) {
        // GoTo values are percent-decoded fragments, so "#caf%C3%A9" must arrive as "café". URI
        // values keep the whole link, including any fragment.
        const VTPDFLinkAction a = VTPDFActionForLink(QString::fromUtf8(c.href), QString(), c.internal);
        EXPECT_EQ(int(a.kind), int(c.kind)) << c.href;
        // The value is compared only for links that do something; for None the kind alone is
        // checked.
        if (c.kind != K::None) {
            EXPECT_EQ(a.value, QString::fromUtf8(c.value)) << c.href;
        }
    }
}

TEST(PDFPhaseTimer, LinesAndTerminalResult) {
    double now = 100;
    QStringList lines;
    // The clock is injected, so durations come from changes to now and the expected text is exact.
    VTPDFExportPhaseTimer timer(7, [&now] { return now; });
    timer.setLogSink([&lines](const QString& l) { lines << l; });
    // Ending a phase when none has begun must log nothing.
    timer.endPhase();
    EXPECT_TRUE(lines.isEmpty());
    timer.beginPhase("Setup / WebView create");
    now += 0.5;
    // Beginning a phase closes the one still open, and that is when its line is written. This is
    // why one line exists here although two phases have begun.
    timer.beginPhase("WebView HTML load");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], "[PDF Timer] Operation 7 | Setup / WebView create | 0.50s | total 0.50s");
    // The duration is passed in and does not move the clock, so the completion line below still
    // reports 0.50s. Zero pages must print 0ms/page instead of dividing by zero.
    timer.logRenderSummaryWithPageCount(0, 1.0);
    EXPECT_EQ(lines.last(), "[PDF Timer] Operation 7 | PDF rendering | 1.00s | 0 pages, 0ms/page");
    timer.logComplete();
    EXPECT_EQ(lines.last(), "[PDF Timer] Operation 7 | Complete | 0.50s");
    // Completion is terminal: a later cancel or failure must add no second outcome to the log.
    const int count = lines.size();
    timer.logCancelled();
    timer.logFailedWithReason("x");
    EXPECT_EQ(lines.size(), count);
}

TEST(PDFGeneratorCache, DigestAndMatching) {
    EXPECT_EQ(HTMLToPDFGenerator::pdfHTMLDigestForString(""), "");
    // The digest is the input's length, a colon and the SHA-256 in hex. An empty input gives an
    // empty digest instead of the hash of nothing.
    EXPECT_EQ(HTMLToPDFGenerator::pdfHTMLDigestForString("abc"),
              "3:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Page sizes match within a tolerance, so rounded A4 points still count as A4. The width
    // differs by 0.28 in the first comparison and by 1.72 in the second.
    EXPECT_TRUE(HTMLToPDFGenerator::pageSizeMatches({595.28, 841.89}, {595, 842}));
    EXPECT_FALSE(HTMLToPDFGenerator::pageSizeMatches({595.28, 841.89}, {597, 842}));
    // Margins tolerate small differences, but not against zero: 1.3 matches 1, while 0.3 does not
    // match 0 although the gap is the same. A gap of 0.6 is too large either way.
    const VTPDFMargins zero, point3{0.3, 0, 0, 0}, one{1, 1, 1, 1}, one3{1.3, 1, 1, 1}, two{1.6, 1, 1, 1};
    EXPECT_FALSE(HTMLToPDFGenerator::marginsMatch(point3, zero));
    EXPECT_TRUE(HTMLToPDFGenerator::marginsMatch(zero, zero));
    EXPECT_TRUE(HTMLToPDFGenerator::marginsMatch(one3, one));
    EXPECT_FALSE(HTMLToPDFGenerator::marginsMatch(two, one));

    HTMLToPDFGenerator generator;
    // Reuse requires page size, margins, title and HTML all to match the recorded run. The checks
    // below change one of them at a time, and invalidating must then refuse even the exact match.
    generator.recordGeneratedPDFCache("%PDF-fake", {595, 842}, one, "T", "<p>x</p>");
    EXPECT_TRUE(generator.canReuseCachedPDFData({595, 842}, one3, "T", "<p>x</p>"));
    EXPECT_FALSE(generator.canReuseCachedPDFData({595, 842}, one, "U", "<p>x</p>"));
    EXPECT_FALSE(generator.canReuseCachedPDFData({595, 842}, one, "T", "<p>y</p>"));
    EXPECT_FALSE(generator.canReuseCachedPDFData({595, 844}, one, "T", "<p>x</p>"));
    generator.invalidateGeneratedPDFCache();
    EXPECT_FALSE(generator.canReuseCachedPDFData({595, 842}, one, "T", "<p>x</p>"));
}

TEST(PDFMedia, RewritesMediaQueriesOfInlineStyles) {
    // The sample has a print rule, a conditional screen rule, a list of both, a media attribute
    // outside the style element and ordinary text that only looks like a rule.
    const QString page =
        "<style>@media print { .p{a:b} } @media screen and (max-width: 9px) { .s{} } "
        "@media print, screen { .b{} }</style><link rel=stylesheet media=\"print\" href=x.css>"
        "<p>@media print in the text stays</p>";
    const QString printed = VTPDFRewriteMediaQueries(page, "print");
    // The chosen medium becomes "all" and the other becomes "not all", so the page applies the
    // right rules whatever medium the renderer reports. Lists are rewritten item by item.
    EXPECT_TRUE(printed.contains("@media all {")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("@media not all {"));
    EXPECT_TRUE(printed.contains("@media all, not all {"));
    EXPECT_TRUE(printed.contains("media=\"all\""));
    EXPECT_TRUE(printed.contains("<p>@media print in the text stays</p>"));
    const QString screen = VTPDFRewriteMediaQueries(page, "screen");
    EXPECT_TRUE(screen.contains("@media not all {"));
    // A condition attached to the matching medium survives. For print the same rule collapses to
    // "not all" and loses its condition.
    EXPECT_TRUE(screen.contains("@media all and (max-width: 9px) {"));
    EXPECT_TRUE(screen.contains("media=\"not all\""));
}

TEST(PDFBands, HeightsFirstPagesAndSuppression) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    MarkdownDocument document;
    VTPDFBandSetup s = VTReadPDFBandSetup(&document);
    EXPECT_EQ(s.headerHeight, 0);  // no slot text: no band
    EXPECT_EQ(s.footerHeight, 0);
    d.setObject(QStringLiteral("Left"), "printHeaderTopLeft");
    d.setObject(QStringLiteral("%page"), "printHeaderBottomRight");
    s = VTReadPDFBandSetup(&document);
    // The band is one text line plus 8 points; turning on the border further down adds 5 more,
    // giving 13.
    EXPECT_NEAR(s.headerHeight, s.lineHeight + 8, 0.001);
    EXPECT_GT(s.lineHeight, 8);
    // Bands skip the first page unless a setting asks for them there.
    EXPECT_FALSE(s.headerOnPage(1));
    EXPECT_TRUE(s.headerOnPage(2));
    EXPECT_FALSE(s.footerOnPage(1));
    d.setBool(true, "printBorderBelowHeader");
    d.setBool(true, "printFooterFirstPage");
    s = VTReadPDFBandSetup(&document);
    EXPECT_NEAR(s.headerHeight, s.lineHeight + 13, 0.001);
    EXPECT_TRUE(s.footerOnPage(1));
    // Metadata wins slot by slot.
    document.renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"printheaderleft", "From metadata"}});
    EXPECT_EQ(VTReadPDFBandSetup(&document).header[0].text, "From metadata");
    // Screenplays get no bands.
    for (const char* name : {"/tmp/a.fdx", "/tmp/a.highland", "/tmp/a.Fountain"}) {
        // The slot texts set above are still in the defaults, so a height of 0 here comes from the
        // suppression. The mixed-case ".Fountain" shows that the extension is matched regardless
        // of case.
        MarkdownDocument screenplay;
        screenplay.setBaseURL(QUrl::fromLocalFile(QString::fromLatin1(name)));
        EXPECT_TRUE(VTShouldSuppressVantryPDFHeadersAndFooters(&screenplay)) << name;
        EXPECT_EQ(VTReadPDFBandSetup(&screenplay).headerHeight, 0) << name;
    }
    EXPECT_FALSE(VTShouldSuppressVantryPDFHeadersAndFooters(&document));
    // The document's kind flag suppresses bands by itself, without any file name. A null document
    // is accepted and suppresses nothing.
    MarkdownDocument flagged;
    flagged.kind().isFountainDocument = true;
    EXPECT_TRUE(VTShouldSuppressVantryPDFHeadersAndFooters(&flagged));
    EXPECT_FALSE(VTShouldSuppressVantryPDFHeadersAndFooters(nullptr));
    // Switching the export setting off gives a zero height even though the slots still hold text.
    d.setBool(false, "includeHeadersAndFootersInExport");
    EXPECT_EQ(VTReadPDFBandSetup(&document).headerHeight, 0);
}

TEST(PDFBands, LogoSniffingAndSetting) {
    // Samples containing a zero byte need an explicit length, since the constructor would
    // otherwise stop at it. Anything unrecognised, such as the two-byte "GI", falls back to PNG.
    struct Case {
        QByteArray bytes;
        const char* type;
    } cases[] = {{QByteArray("GIF89a"), "image/gif"},          {QByteArray("II*\0x", 5), "image/tiff"},
                 {QByteArray("MM\0*", 4), "image/tiff"},        {QByteArray("\xFF\xD8\xFF\xE0"), "image/jpeg"},
                 {QByteArray("\x89PNG"), "image/png"},          {QByteArray("GI"), "image/png"}};
    for (const Case& c : cases) EXPECT_EQ(VTPDFLogoMIMEType(c.bytes), c.type) << c.type;

    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // A path to a file that does not exist gives no data, and the read itself clears the setting.
    // Reading the logo can therefore change the defaults.
    d.setObject(QStringLiteral("/no/such/logo.png"), "headerFooterLogo");
    EXPECT_TRUE(VTHeaderFooterLogoData(d).isEmpty());
    EXPECT_FALSE(d.objectForKey("headerFooterLogo").isValid());  // an unusable logo is removed

    // A logo 200 high is drawn 50 high: the band is max(line + 8, 60).
    QImage tall(40, 200, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tall.save(&buffer, "PNG");
    d.setObject(png, "headerFooterLogo");
    d.setObject(QStringLiteral("%logo"), "printHeaderTopCenter");
    MarkdownDocument document;
    const VTPDFBandSetup s = VTReadPDFBandSetup(&document);
    EXPECT_EQ(s.headerHeight, std::max(s.lineHeight + 8, 60.0));
    // The %logo placeholder turns into a flag on the centre slot and leaves no text behind to be
    // drawn.
    EXPECT_TRUE(s.header[1].logo);
    EXPECT_TRUE(s.header[1].text.isEmpty());
    EXPECT_TRUE(VTPDFPageInfoScript(1, 2, s).contains("Vantry.print.info['logo'] = 'data:image/png;base64,"));
}

TEST(PDFBands, ColourAndPageInformation) {
    EXPECT_EQ(VTHeaderFooterColorFromSetting(QStringLiteral("#336699")), QColor(0x33, 0x66, 0x99));
    // The alpha is the last pair of digits here, whereas Qt's own eight-digit notation puts it
    // first. Colour names and unset values fall back to black.
    EXPECT_EQ(VTHeaderFooterColorFromSetting(QStringLiteral("#33669980")).alpha(), 0x80);
    EXPECT_EQ(VTHeaderFooterColorFromSetting(QStringLiteral("red")), QColor(Qt::black));
    EXPECT_EQ(VTHeaderFooterColorFromSetting(QVariant()), QColor(Qt::black));

    VTPDFBandSetup s;
    s.title = QStringLiteral("Say \"hi\" \\ 'there'");
    const QString script = VTPDFPageInfoScript(3, 9, s);
    // The page count is stored only if none is locked yet, so scripts run for later pages cannot
    // replace the first count.
    EXPECT_TRUE(script.startsWith("Vantry.print.info['currentPage'] = 3; if (!Vantry.print.info.lockedPageCount) "
                                  "{ Vantry.print.info.lockedPageCount = 9; }"));
    // The title goes into a double-quoted script string, so double quotes and backslashes must be
    // escaped while single quotes stay as they are.
    EXPECT_TRUE(script.contains("Vantry.print.info['title'] = \"Say \\\"hi\\\" \\\\ 'there'\";"));
    EXPECT_TRUE(script.contains("Vantry.print.info['path'] = \"\";"));
    EXPECT_TRUE(script.endsWith("Vantry.print.info['logo'] = '';"));
}
