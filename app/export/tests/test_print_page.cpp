/*
 * Checks the text helpers behind the print page and the HTML that MarkdownDocumentPrint puts
 * together, without a web view. PrintPage stands in for the preview: it is installed as the export
 * services, answers each script from a map and notes what was asked. A test fills in answers,
 * settings and the document's kind, builds the page and compares pieces of the HTML, spaces
 * included. The services and UserDefaults are shared, so what one test leaves there can reach the
 * next.
 */
#include <gtest/gtest.h>

#include <QMap>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/export/MarkdownDocumentPrint.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTPDFPrintText.h"
#include "platform/core/UserDefaults.h"

namespace {

// The preview page as the print page builder sees it: canned answers per call.
class PrintPage : public VTExportServices {
  public:
    // Kept in the order asked, so that a test can check which script came last, or that none was
    // run.
    QStringList scripts;
    // The keys must match the script character for character; one that is not listed gets an empty
    // answer, as from a page that has nothing to say.
    QMap<QString, QString> answers;
    QString evaluatePageScript(MarkdownDocument&, const QString& script) override {
        scripts << script;
        return answers.value(script);
    }
    void revealFileInFinder(const QString&) override {}
};

struct Fixture {
    std::shared_ptr<PrintPage> page = std::make_shared<PrintPage>();
    MarkdownDocument document;
    Fixture() {
        VTSetExportServices(page);
        page->answers["Vantry.document.getHead()"] = "<head><title>T</title></head>";
        page->answers["Vantry.document.getHTMLForPDFExport()"] =
            "<h1 id=\"a\">Title</h1><p>The live body with all of its text.</p>";
    }
    // The services are set globally, so without this the next test would go on talking to this
    // fixture's page.
    ~Fixture() { VTSetExportServices(nullptr); }
};

// Only the length matters to the tail test, so any letter will do.
QString repeat(int n) { return QString(n, QLatin1Char('x')); }

}  // namespace

TEST(PrintText, PlainTextAndTailSnippet) {
    // Style and script go with their contents, and runs of white space, the non-breaking one
    // included, shrink to one space. Entities have to be decoded after the tags are stripped: the
    // other way round, <c> would be taken for a tag and lost.
    EXPECT_EQ(VTPDFPlainTextFromHTML("<style>p{}</style><p>A&nbsp;&amp; <b>B</b></p>\n<script>x</script> &lt;c&gt;"),
              "A & B <c>");
    EXPECT_EQ(VTPDFTailSnippet("<p>Short Text</p>"), "short text");
    // The text is 8 × 23 + 5 = 189 characters, more than the 80 a snippet may have, so it must be
    // cut at the front and keep its last word.
    const QString words = QStringLiteral("<p>") + QString("alpha beta gamma delta ").repeated(8) + QStringLiteral("omega</p>");
    const QString snippet = VTPDFTailSnippet(words);
    EXPECT_LE(snippet.size(), 80);
    EXPECT_TRUE(snippet.endsWith("omega"));
    EXPECT_FALSE(snippet.startsWith(" "));
    // The search ignores case, which it must, since snippets are in lower case. An empty snippet
    // counts as found, so a body without text is not taken for a cut one.
    EXPECT_TRUE(VTPDFHTMLTextContains("<p>The END</p>", "the end"));
    EXPECT_TRUE(VTPDFHTMLTextContains("<p>x</p>", ""));
    EXPECT_FALSE(VTPDFHTMLTextContains("<p>x</p>", "y"));
}

// The first text has to be longer both in proportion and in number. Against 10000 characters, 1400
// more is let pass and 1600 more counts as a loss; 250 against 100 is two and a half times as long
// but only 150 characters more. An empty first text gives nothing to compare with.
TEST(PrintText, TailLossTest) {
    EXPECT_FALSE(VTPDFLiveBodyLostTail(repeat(11400), repeat(10000)));
    EXPECT_TRUE(VTPDFLiveBodyLostTail(repeat(11600), repeat(10000)));
    EXPECT_FALSE(VTPDFLiveBodyLostTail(repeat(250), repeat(100)));  // fewer than 201 longer
    EXPECT_FALSE(VTPDFLiveBodyLostTail("", repeat(100)));
}

TEST(PrintText, CriticClassesAndMarkers) {
    EXPECT_EQ(VTPDFCriticBodyClass(true, 7), "criticmarkup");
    EXPECT_EQ(VTPDFCriticBodyClass(true, 1), "criticoriginal");
    EXPECT_EQ(VTPDFCriticBodyClass(true, 2), "criticedited");
    // With CriticMarkup off the class is empty, whatever view is chosen.
    EXPECT_EQ(VTPDFCriticBodyClass(false, 2), "");
    EXPECT_EQ(VTPDFCriticViewName(7), "markup");
    EXPECT_EQ(VTPDFBodyClassAddingCritic("a critic b", true), "a critic b");
    EXPECT_EQ(VTPDFBodyClassAddingCritic("", true), "critic");
    EXPECT_EQ(VTPDFBodyClassAddingCritic("a", false), "a");
    // The marker classes are dropped but critic stays, and the double space and the line break
    // become single spaces.
    EXPECT_EQ(VTPDFFilterBodyClasses("a  showDiffMarkers\n critic hideEditMarker"), "a critic");
    // An insertion is a marker by its class or by its id, in either case of letters and with
    // either kind of quotes. It goes together with its contents, even across a line break.
    EXPECT_EQ(VTPDFStripDiffMarkers("<p>a<ins class=\"x diff-marker\">m</ins>b<INS id='firstdiff'>\nf</INS>c</p>"),
              "<p>abc</p>");
}

TEST(PrintPage, HTMLDocumentIsReturnedAsItIs) {
    Fixture f;
    f.document.kind().isHTML = true;
    f.document.setText("<html><body>raw</body></html>");
    EXPECT_EQ(MarkdownDocumentPrint::getHTMLForPDFPreview(f.document), "<html><body>raw</body></html>");
    // The early return comes before any question to the page, so an HTML document needs no preview
    // answers.
    EXPECT_TRUE(f.page->scripts.isEmpty());
}

TEST(PrintPage, AssemblesHeadClassesBodyAndScripts) {
    Fixture f;
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, "hrefAfterLinkTextforPrint");
    d.setBool(true, "exportShowComments");
    d.setBool(false, "allowPageBreakInCode");
    // View 7 shows up twice in the result: as the wrapper's criticmarkup class and as 'markup' in
    // the call that puts the page into its print state. The body's critic class needs the
    // document's own switch on the next line.
    d.setInteger(7, "criticExportType");
    VTDocumentSettings::of(f.document).setProcessCriticMarkup(true);
    const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(f.document);
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>  <html lang=\"US\"><head><script src=\"")) << html.left(200).toStdString();
    EXPECT_TRUE(html.contains("head.min.js\"></script><style>html,body{overflow:visible !important;}"));
    EXPECT_TRUE(html.contains("font-size:10pt!important"));  // the export print size
    EXPECT_TRUE(html.contains("id=\"vt-export-comments-css\""));
    EXPECT_TRUE(html.contains("<body class=\"vtprinting bandw firstload hrefafterlinktext vtexportcomments "
                              "nocodebreak critic\">"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<div id=\"wrapper\" class=\"criticmarkup\"><h1 id=\"a\">Title</h1>"));
    EXPECT_TRUE(html.contains("<script type=\"text/x-vantry-world\" id=\"mainJS\" src=\""));
    EXPECT_TRUE(html.endsWith("vantry.min.js\"></script>\n</body></html>"));
    // jQuery, a file of its own, just before the page script.
    EXPECT_TRUE(html.contains("jquery.min.js\"></script>\n<script type=\"text/x-vantry-world\" id=\"mainJS\""));
    // The page went into its print state and out again, with the markup view.
    EXPECT_TRUE(f.page->scripts.contains("Vantry.print.makeBandW(true, 'pdf', 'markup')"));
    // Must come last: the body and the head are read while the page is in its print state, and the
    // live preview would stay in it otherwise.
    EXPECT_EQ(f.page->scripts.last(), "Vantry.print.makeBandW(false)");
    EXPECT_TRUE(f.page->scripts.contains("Vantry.callouts.expandAll()"));
    // These keys would add classes to the pages that later tests build.
    for (const char* key : {"hrefAfterLinkTextforPrint", "exportShowComments", "allowPageBreakInCode", "criticExportType"})
        d.removeObjectForKey(QLatin1String(key));
}

// The whole rendered page is shorter than 201 characters, so the length rule of
// VTPDFLiveBodyLostTail cannot be what rejects the live body here; it is turned down although the
// difference is small.
TEST(PrintPage, ShortLiveBodyFallsBackToTheRenderedOne) {
    Fixture f;
    f.page->answers["Vantry.document.getHTMLForPDFExport()"] = "<p>cut</p>";
    f.document.renderTexts().setHtml("<html><body><div id=\"wrapper\">\n<p>The rendered body, whole.</p>\n"
                       "<!-- ##END VANTRY WRAPPER## -->\n</div></body></html>");
    const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(f.document);
    EXPECT_TRUE(html.contains("The rendered body, whole.")) << html.toStdString();
    EXPECT_FALSE(html.contains("<p>cut</p>"));
}

TEST(PrintPage, TableOfContentsAndFontSizes) {
    Fixture f;
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, "printTOC");
    f.page->answers["Vantry.toc.fetchHTML()"] = "<div id=\"generated-toc-clone\">TOC</div>";
    // The contents list belongs after the wrapper's closing tag, not inside it.
    EXPECT_TRUE(MarkdownDocumentPrint::getHTMLForPDFPreview(f.document).contains("</div>  <div id=\"generated-toc-clone\">TOC</div>"));
    // A size of 0 counts as not chosen and gives 10. With the override off the answer is 0, yet a
    // screenplay still gets 11, because it overrides the size regardless of that setting.
    d.setInteger(0, "defaultPrintFontSize");
    EXPECT_EQ(MarkdownDocumentPrint::exportPrintFontSizePoints(f.document), 10);
    d.setBool(false, "overrideBaseFontSize");
    EXPECT_EQ(MarkdownDocumentPrint::exportPrintFontSizePoints(f.document), 0);
    f.document.kind().isFountainDocument = true;
    EXPECT_EQ(MarkdownDocumentPrint::exportPrintFontSizePoints(f.document), 11);
    EXPECT_TRUE(MarkdownDocumentPrint::shouldOverrideExportPrintFontSize(f.document));
}

TEST(PrintPage, ScreenplayPage) {
    Fixture f;
    f.document.kind().isFountainDocument = true;
    // With no head from the page, the builder has to open one itself, and the style comes first in
    // it without head.min.js.
    f.page->answers.remove("Vantry.document.getHead()");
    f.page->answers["document.body.className"] = "vtprinting screen  fountain";
    f.page->answers["Vantry.document.getHTMLForPDFExport()"] = "<article>INT. HOUSE</article>";
    const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(f.document);
    EXPECT_TRUE(html.contains("<head><style>html,body{overflow:visible"));
    EXPECT_FALSE(html.contains("head.min.js"));
    // The classes come from the live body: vtprinting is dropped, the double space shrinks, and
    // two screenplay classes are added at the end.
    EXPECT_TRUE(html.contains("<body class=\"screen fountain vtstyle--fountain vtfountain-pdf-export\">"))
        << html.toStdString();
    EXPECT_TRUE(html.contains("<script id=\"vt-fountain-pdf-js\">"));
    // The restoring call belongs to the ordinary print state, which a screenplay does not go
    // through.
    EXPECT_FALSE(f.page->scripts.contains("Vantry.print.makeBandW(false)"));
}

TEST(PrintPage, PrintToFileAsksForThePathAndNeverTakesOneFromThePage) {
    struct Dialog : PrintPage {
        int asked = 0;
        QString choosePDFSavePath(MarkdownDocument&, const QString& suggested) override {
            ++asked;
            EXPECT_TRUE(suggested.endsWith("report.pdf")) << suggested.toStdString();
            return QString();  // cancelled
        }
    };
    auto dialog = std::make_shared<Dialog>();
    VTSetExportServices(dialog);
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile("/tmp/x/report.md"));
    // Starts with a value the code would not pass, so that an empty path handed to the callback
    // can be told from a callback that was not called.
    QString written = "unset";
    MarkdownDocumentPrint::runPrintOperationForPath(document, [&written](const QString& p) { written = p; });
    EXPECT_EQ(dialog->asked, 1);
    EXPECT_EQ(written, "");
    EXPECT_TRUE(dialog->scripts.isEmpty());  // cancelled before the page was touched
    // There is no Fixture here to take the services away again.
    VTSetExportServices(nullptr);
}

TEST(PrintPage, CommentStyleOnceAndCriticOff) {
    Fixture f;
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, "exportShowComments");
    // The view is set but the document's CriticMarkup switch is not, which shows that the setting
    // alone adds no classes.
    d.setInteger(7, "criticExportType");
    f.page->answers["Vantry.document.getHead()"] =
        "<head><style id=\"vt-export-comments-css\">x</style></head>";
    const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(f.document);
    // The head already holds the style, so it must not be added again, while the body still gets
    // its class.
    EXPECT_EQ(html.count("id=\"vt-export-comments-css\""), 1);
    EXPECT_TRUE(html.contains(" vtexportcomments"));
    // CriticMarkup off: no wrapper class and no "critic".
    EXPECT_TRUE(html.contains("<div id=\"wrapper\"><h1"));
    EXPECT_FALSE(html.contains(" critic\""));
}
