/*
 * Checks the string functions that compare and take apart a rendered page, and the preview
 * window's static request filter and text helpers, without opening a window. Small pages are built
 * from a head and a body, so a pair can differ in one place while the rest stays equal. The
 * functions are called straight on such strings and their answers compared. The filter test also
 * writes image files, because its verdict on local PNGs depends on what they contain.
 */
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include "app/pipeline/VTPreviewPages.h"
#include "app/preview/VTPreviewWindow.h"
#include "tests/support/TestSupport.h"

using namespace VTPreviewPages;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Head and body go in verbatim, without escaping. The default body is the same for each call, so
// two pages made from different heads differ in nothing else.
QString page(const QString& head, const QString& body = "<p>x</p>") {
    return "<html><head>" + head + "</head><body class=\"mmd\">\n<div id=\"wrapper\">\n" + body +
           "\n<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>";
}

}  // namespace

TEST(PreviewPages, StylesheetSignatureIgnoresCacheBustingOnly) {
    struct Case {
        QString a, b;
        bool same;
    };
    // In the first pair ?1 and ?22 differ in digits alone and count as equal. A changed path,
    // changed inline style text or a dropped class on a style element makes the signatures differ.
    const QList<Case> cases = {
        {page("<link rel=\"stylesheet\" href=\"/s/a.css?1\">"),
         page("<link rel=\"stylesheet\" href=\"/s/a.css?22\">"), true},
        {page("<link rel=\"stylesheet\" href=\"/s/a.css\">"),
         page("<link rel=\"stylesheet\" href=\"/s/b.css\">"), false},
        {page("<style>p{}</style>"), page("<style>p{x:1}</style>"), false},
        {page("<style class=\"primaryCSS\">p{}</style>"), page("<style>p{}</style>"), false},
        // Links that are not stylesheets, and the body, do not count.
        {page("<link rel=\"icon\" href=\"/a.png\">"), page("<link rel=\"icon\" href=\"/b.png\">"), true},
        {page("", "<style>p{}</style>"), page("", "<style>q{}</style>"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTStylesheetSignature(c.a) == VTStylesheetSignature(c.b), c.same)
            << c.a.toStdString() << " / " << c.b.toStdString();
    EXPECT_EQ(VTStylesheetSignature(""), "");
}

TEST(PreviewPages, HeadScriptsCompareWithoutCacheBusting) {
    EXPECT_TRUE(VTHeadScriptsEqual(page("<script src=\"/v.js?1\"></script>"),
                                   page("<script src=\"/v.js?9\"></script>")));
    EXPECT_FALSE(VTHeadScriptsEqual(page("<script src=\"/v.js\"></script>"),
                                    page("<script src=\"/w.js\"></script>")));
    EXPECT_FALSE(VTHeadScriptsEqual(page("<script>a=1</script>"), page("<script>a=2</script>")));
    // A null page does not equal a page with an empty head, although neither has a script to
    // compare.
    EXPECT_FALSE(VTHeadScriptsEqual(QString(), page("")));
    // The number ?12 is cut and the word ?x stays, so a query that carries meaning survives. The
    // two attributes also use different quote marks.
    EXPECT_EQ(VTStripCacheBustingQueries("<img src='a.png?12'> <a href=\"b?x\">"),
              "<img src='a.png'> <a href=\"b?x\">");
}

TEST(PreviewPages, BodyTitleClassesAndNavigationMarker) {
    const QString html = "<html><head><title>A &amp; B</title></head><body class=\"mmd critic\">"
                         "\n<div id=\"wrapper\">\n<p>inner</p>\n<!-- ##END VANTRY WRAPPER## -->\n"
                         "</div></body></html>";
    EXPECT_TRUE(VTPreviewBodyFromHTML(html).contains("<p>inner</p>"));
    // The wrapper's end marker is left out of the body text along with the markup around it.
    EXPECT_FALSE(VTPreviewBodyFromHTML(html).contains("END VANTRY"));
    EXPECT_EQ(VTPreviewBodyFromHTML("plain"), "plain");
    // With the paragraph removed and a script added after the closing html tag, the body comes
    // back as white space at most, so such a script does not make an empty page look filled.
    QString empty = html;
    empty.replace("\n<p>inner</p>", "");
    EXPECT_EQ(VTPreviewBodyFromHTML(empty + "\n<script src=\"/tmp/page.js\"></script>").trimmed(), "");
    // The title is returned as it stands in the source: the entity is not decoded. A title element
    // outside the head gives null.
    EXPECT_EQ(VTPageTitleFromHTML(html), "A &amp; B");
    EXPECT_TRUE(VTPageTitleFromHTML("<body><title>x</title></body>").isNull());
    EXPECT_EQ(VTBodyClassesFromHTML(html), "mmd critic");
    // The path gains a trailing slash. Two calls with the same path must still give unequal URLs,
    // so the vtnav value has to change from call to call.
    const QUrl fresh = VTFileURLWithNavigationMarker("/tmp/a b", true);
    EXPECT_EQ(fresh.path(), "/tmp/a b/");
    EXPECT_TRUE(fresh.query().startsWith("vtnav="));
    EXPECT_NE(fresh, VTFileURLWithNavigationMarker("/tmp/a b", true));
    EXPECT_FALSE(VTFileURLWithNavigationMarker("/tmp/a b", false).hasQuery());
    EXPECT_TRUE(VTFileURLWithNavigationMarker("", true).isEmpty());
    EXPECT_TRUE(VTPreviewPagesEquivalent(page("<link href=\"a.css?1\">"), page("<link href=\"a.css?2\">")));
    EXPECT_FALSE(VTPreviewPagesEquivalent(page("", "<p>a</p>"), page("", "<p>b</p>")));
    EXPECT_EQ(VTBlankPreviewRecoveryKind(0, true, false, false), 2);
    EXPECT_EQ(VTBlankPreviewRecoveryKind(10, false, true, false), 1);
    EXPECT_EQ(VTBlankPreviewRecoveryKind(10, false, false, false), 0);
}

TEST(ResourceFilter, RefusesTrackersAndBrokenLocalPNGs) {
    const QString folder = scratchDir("images");
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(folder + "/good.png"));
    writeFile(folder + "/empty.png", "");
    // The content starts with the PNG signature and goes on as plain text, so a check of the first
    // bytes alone would let it pass.
    writeFile(folder + "/broken.png", "\x89PNG\r\n\x1a\nnot really");
    writeFile(folder + "/broken.jpg", "not a jpeg");
    struct Case {
        QString url;
        bool allowed;
    };
    // Query names decide the first cases: utm_source and ref_id are refused, while resource passes
    // although it ends in the same word as utm_source. A broken JPEG is allowed where a broken PNG
    // is not. The last case shows that a vantry-page URL is checked against the local file too.
    // The folder must start with a slash for these URLs to have no host.
    const QList<Case> cases = {
        {"https://example.com/pic.png?utm_source=x", false},
        {"https://example.com/pic.png", true},
        {"https://example.com/pic.png?resource=1&x_gallery=2", true},
        {"https://example.com/pic.png?ref_id=4", false},
        {"https://www.googletagmanager.com/gtm.js", false},
        {"https://example.com/photos/123", true},
        {"file://" + folder + "/good.png", true},
        {"file://" + folder + "/empty.png", false},
        {"file://" + folder + "/broken.png", false},
        {"file://" + folder + "/broken.jpg", true},
        {"https://example.com/remote.png", true},
        {"vantry-page://v1" + folder + "/empty.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTPreviewWindow::allowRequest(QUrl(c.url)), c.allowed) << c.url.toStdString();
    // No file extension is needed: the /photos/ address counts as an image and /page does not.
    EXPECT_TRUE(VTPreviewWindow::isImageURL(QUrl("https://example.com/photos/123")));
    EXPECT_FALSE(VTPreviewWindow::isImageURL(QUrl("https://example.com/page")));
}

TEST(ResourceFilter, SignificantTextOfAFragment) {
    // The heading is chosen over the paragraph and loses its inner tags. An empty paragraph is
    // passed over, and text outside such elements is found and trimmed.
    EXPECT_EQ(VTPreviewWindow::findSignificantElementInText("<div><h2>Title <em>x</em></h2><p>p</p></div>"),
              "Title x");
    EXPECT_EQ(VTPreviewWindow::findSignificantElementInText("<p></p><pre>code</pre>"), "code");
    EXPECT_EQ(VTPreviewWindow::findSignificantElementInText("<span>\n  \n  loose text \n</span>"),
              "loose text");
    EXPECT_EQ(VTPreviewWindow::stripHTMLTags("<b>a</b><i>b</i>"), "ab");
}
