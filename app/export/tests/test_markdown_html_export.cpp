/*
 * Exports documents to HTML and Markdown and checks the files written. For HTML that means the
 * page frame, styles, math scripts and the removal of what a preview page leaves in code and
 * paths; for Markdown, the folder of copied pictures and its names. The exporter is steered
 * through the shared user defaults, which are not all put back, so a new test must set every
 * switch it relies on. Some checks call VTExportProcessing directly, others go through
 * MarkdownExportController to a file on disk, and loopback servers stand for the web.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <atomic>
#include <QFileInfo>
#include <QLocale>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportProcessing.h"
#include "ExportTestSupport.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

using platform::defaults;

// Returns the file as read back from disk, so callers judge what was written and not a string in
// memory. EXPECT is used because gtest's ASSERT needs a function returning void; after a failed
// export the caller goes on with whatever the file holds.
QString exportHTML(MarkdownDocument& document, const QString& path) {
    VTError error;
    EXPECT_TRUE(MarkdownExportController::sharedController().exportHTMLFromDocument(
        document, QUrl::fromLocalFile(path), &error))
        << error.message.toStdString();
    return QString::fromUtf8(readFile(path));
}

}  // namespace

TEST(HTMLExport, FullAndBarePages) {
    // A default-constructed QLocale copies the current default, kept here to be put back at the
    // end. The fixed en_US is what makes lang read en-US on a machine of any locale.
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QString dir = scratchDir("html");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(dir + "/Notes.md"));
    document.setOriginalFileLocation(dir + "/Notes.md");
    document.setText("<p>Body $x$</p>");
    defaults().setBool(true, "includePreviewTemplateInOutput");
    defaults().setBool(true, "includeMathJaxInExport");
    defaults().setBool(true, "includeSyntaxHighlightInExport");
    defaults().setObject("github", "defaultSyntaxStyle");

    const QString full = exportHTML(document, dir + "/full.html");
    EXPECT_TRUE(full.startsWith("<!DOCTYPE html>\n<html lang=\"en-US\">\n<head>\n  <meta charset=\"utf-8\">\n"
                                "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                                "  <title>Notes</title>\n"))
        << full.left(300).toStdString();
    EXPECT_TRUE(full.contains("<body class=\"export\">\n  <div id=\"wrapper\"><p>Body $x$</p></div>"));
    EXPECT_TRUE(full.contains("<style type=\"text/css\">\n"));
    // The script is pinned to a version and carries an integrity hash, so a browser refuses it if
    // the served file differs.
    EXPECT_TRUE(full.contains("mathjax@3.2.2/es5/tex-mml-chtml.js\" integrity=\"sha384-"));
    EXPECT_TRUE(full.contains("function vantryRewriteLooseDollarMath"));
    EXPECT_FALSE(full.contains("%%LOOSE_DOLLAR_MATH%%"));
    EXPECT_FALSE(full.contains("polyfill"));
    EXPECT_TRUE(full.contains("cdn-release@11.11.1/build/styles/github.min.css"));
    EXPECT_TRUE(full.contains("highlightjs-line-numbers.js@2.9.0"));
    EXPECT_TRUE(full.contains(".hljs-keyword"));  // the syntax theme joined the CSS
    EXPECT_TRUE(full.endsWith("</div>\n  \n</body>\n</html>"));

    // The math and highlighting switches stay on, so the bare page shows which parts depend on the
    // template: styles and the highlighter go, the math script stays.
    defaults().setBool(false, "includePreviewTemplateInOutput");
    const QString bare = exportHTML(document, dir + "/bare.html");
    EXPECT_TRUE(bare.startsWith("<!DOCTYPE html>\n<html lang=\"en-US\">\n<head>\n  <meta charset=\"utf-8\">\n"
                                "  <title>Notes</title>\n"));
    EXPECT_FALSE(bare.contains("<style"));
    EXPECT_TRUE(bare.contains("tex-mml-chtml.js"));
    EXPECT_FALSE(bare.contains("highlight.min.js"));
    EXPECT_TRUE(bare.endsWith("</head>\n<body class=\"\">\n<p>Body $x$</p>\n</body>\n</html>"));
    // The document's own language comes first.
    document.renderTexts().setMetadata(MultiMarkdown::MetadataDictionary{{"language", "de-CH"}});
    // The en_US default is still in force, so de-CH here can come only from the metadata.
    EXPECT_TRUE(exportHTML(document, dir + "/de.html").startsWith("<!DOCTYPE html>\n<html lang=\"de-CH\">"));
    QLocale::setDefault(before);
}

TEST(HTMLExport, CodeIsTheSameWhetherOrNotThePageHadHighlightedIt) {
    struct Row {
        const char* plain;
        const char* highlighted;
    };
    // Highlighting is undone by taking out the hljs class, the data-highlighted mark and the
    // spans, while escaped characters stay escaped. The class "python hljs language-python"
    // returns to "python", since language-python was added; "language-js hljs" keeps language-js,
    // its only language name. Line number cells vanish and the rows are joined by a line break,
    // with none after the last.
    const Row rows[] = {
        // MultiMarkdown's class, and the one the highlighter adds beside it.
        {"<pre><code class=\"python\">def x():\n    return &quot;1&quot;</code></pre>",
         "<pre><code class=\"python hljs language-python\" data-highlighted=\"yes\"><span class=\"hljs-keyword\">def</span> "
         "<span class=\"hljs-title function_\">x</span>():\n    <span class=\"hljs-keyword\">return</span> "
         "<span class=\"hljs-string\">&quot;1&quot;</span></code></pre>"},
        // CommonMark's class, kept; nested spans.
        {"<p>a</p><pre><code class=\"language-js\">f(&lt;b&gt;)</code></pre>",
         "<p>a</p><pre><code class=\"language-js hljs\" data-highlighted=\"yes\"><span class=\"hljs-title\"><span "
         "class=\"hljs-built_in\">f</span></span>(&lt;b&gt;)</code></pre>"},
        // Numbered lines.
        {"<pre><code>one\ntwo</code></pre>",
         "<pre><code class=\"hljs\" data-highlighted=\"yes\"><table class=\"hljs-ln\"><tbody><tr><td class=\"hljs-ln-line "
         "hljs-ln-numbers\">1</td><td class=\"hljs-ln-line hljs-ln-code\">one</td></tr><tr><td class=\"hljs-ln-line "
         "hljs-ln-numbers\">2</td><td class=\"hljs-ln-line hljs-ln-code\">two</td></tr></tbody></table></code></pre>"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(VTExportProcessing::unhighlightedCode(QString::fromUtf8(row.highlighted)), QString::fromUtf8(row.plain));
        // Code that was never highlighted must come through unchanged, so an export need not know
        // which state the page was in.
        EXPECT_EQ(VTExportProcessing::unhighlightedCode(QString::fromUtf8(row.plain)), QString::fromUtf8(row.plain));
    }
}

// The page names a file of another folder by the page scheme's name for that folder; an export
// names it by its real path again, wherever a tag's attribute names it (quoted either way or not,
// in a picture's set of sources, as an address of the preview's page), and nowhere else.
TEST(HTMLExport, ServedNamesInThePageAreRealPathsInTheExport) {
    // The space in the folder name makes the two spellings of the real path differ: %20 in an
    // address, a plain space on disk. No picture is created, as only names are compared.
    const QString folder = testsupport::scratchDir("served-names") + "/My Notes";
    const QString served = platform::servedPathOfFile(folder + "/pic.png");
    ASSERT_TRUE(served.startsWith(platform::kServedFoldersRoot));
    const QString name = served.mid(0, served.lastIndexOf('/'));  // "/~vantry/fN"
    const QString encoded = QString(name).replace("~", "%7E");
    const QString real = QString(folder).replace(" ", "%20");
    struct Row {
        QString page, exported;
    };
    // Whatever follows the name stays: ?v=3 and #p2 are kept. An attribute without quotes gains
    // them, and an address of the preview's page loses its scheme and host too.
    const QList<Row> rows = {
        {"<img src=\"" + encoded + "/pic.png?v=3\" alt=\"a\">", "<img src=\"" + real + "/pic.png?v=3\" alt=\"a\">"},
        {"<IMG SRC='" + name + "/pic.png'>", "<IMG SRC='" + real + "/pic.png'>"},
        {"<img src=" + encoded + "/pic.png>", "<img src=\"" + real + "/pic.png\">"},
        {"<a href=\"vantry-page://v3" + encoded + "/paper.pdf#p2\">p</a>", "<a href=\"" + real + "/paper.pdf#p2\">p</a>"},
        {"<img srcset=\"" + encoded + "/a.png 1x, " + encoded + "/b.png 2x\">",
         "<img srcset=\"" + real + "/a.png 1x, " + real + "/b.png 2x\">"},
        {"<video poster=\"" + encoded + "/p.png\"></video>", "<video poster=\"" + real + "/p.png\"></video>"},
        // Text, comments, scripts and other attributes say what they say; a name for no folder
        // stays as written.
        {"<p title=\"" + encoded + "/pic.png\">" + encoded + "/pic.png</p>", "<p title=\"" + encoded + "/pic.png\">" + encoded + "/pic.png</p>"},
        {"<!-- <img src=\"" + encoded + "/pic.png\"> -->", "<!-- <img src=\"" + encoded + "/pic.png\"> -->"},
        {"<script>var s = '<img src=\"" + encoded + "/pic.png\">';</script>", "<script>var s = '<img src=\"" + encoded + "/pic.png\">';</script>"},
        {"<img src=\"/%7Evantry/nosuchname/pic.png\">", "<img src=\"/%7Evantry/nosuchname/pic.png\">"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(VTExportProcessing::cleanedPageHTML(row.page).toStdString(), row.exported.toStdString());
    // A render's Markdown (what "Copy Markdown" and a Markdown export without a readable source
    // take) names them by the real paths as well, never in code.
    const QList<Row> markdown = {
        {"![a](" + encoded + "/pic.png)", "![a](" + real + "/pic.png)"},
        {"[the paper](" + encoded + "/paper.pdf) and ![b](<" + encoded + "/pic.png>)",
         "[the paper](" + real + "/paper.pdf) and ![b](<" + folder + "/pic.png>)"},
        {"![c][r]\n\n[r]: " + encoded + "/pic.png", "![c][r]\n\n[r]: " + real + "/pic.png"},
        {"<img src=\"" + encoded + "/pic.png\">", "<img src=\"" + real + "/pic.png\">"},
        {"`![d](" + encoded + "/pic.png)` and `<img src=\"" + encoded + "/pic.png\">`",
         "`![d](" + encoded + "/pic.png)` and `<img src=\"" + encoded + "/pic.png\">`"},
    };
    // Round brackets take the encoded path, because a space would end the destination there; angle
    // brackets allow spaces, so they get the plain folder name. An HTML tag inside the Markdown
    // takes the encoded form as well.
    for (const Row& row : markdown)
        EXPECT_EQ(VTExportProcessing::markdownWithRealPathsOfServedNames(row.page).toStdString(), row.exported.toStdString());
}

TEST(HTMLExport, MathResourcesFollowSettingsAndRenderedMath) {
    const QString dir = scratchDir("math");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(dir + "/m.md"));
    defaults().setBool(false, "includePreviewTemplateInOutput");
    defaults().setBool(false, "includeMathJaxInExport");
    defaults().setBool(false, "includeKatexInExport");
    // All switches are off, yet math already rendered in the text still needs its style sheets;
    // scripts are not needed, as nothing is left to render.
    document.setText("<mjx-container>x</mjx-container><span class=\"katex\">y</span>");
    QString page = exportHTML(document, dir + "/a.html");
    EXPECT_TRUE(page.contains("es5/output/chtml.css"));
    EXPECT_TRUE(page.contains("katex.min.css"));
    EXPECT_FALSE(page.contains("<script"));

    defaults().setBool(true, "includeMathJaxInExport");
    defaults().setBool(true, "includeKatexInExport");
    document.setText("plain");
    page = exportHTML(document, dir + "/b.html");
    // One copy comes with each engine: the switches alone bring the scripts in, though this text
    // holds no math.
    EXPECT_EQ(page.count("function vantryRewriteLooseDollarMath"), 2);
    EXPECT_TRUE(page.contains("katex@0.16.8/dist/contrib/auto-render.min.js\" integrity=\"sha384-"));

    // The name alone, in upper case and outside a tag, is not rendered math, while a class in
    // single or double quotes is recognised.
    EXPECT_FALSE(VTHTMLContainsRenderedMathJax("MJX-CONTAINER"));
    EXPECT_TRUE(VTHTMLContainsRenderedMathJax("<span class='MathJax_Display'>"));
    EXPECT_TRUE(VTHTMLContainsRenderedKaTeX("<span class=\"katex-display\">"));
    EXPECT_FALSE(VTHTMLContainsRenderedKaTeX(""));
}

TEST(HTMLExport, UnreadableStyleExportsWithoutCSSAndFailedWriteKeepsTheOldFile) {
    const QString dir = scratchDir("nocss");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(dir + "/n.md"));
    document.setText("<p>x</p>");
    defaults().setBool(true, "includePreviewTemplateInOutput");
    // The syntax theme would add CSS of its own and hide whether the preview style is missing.
    defaults().setBool(false, "includeSyntaxHighlightInExport");
    VTPreviewStyleState::of(document).setActivePreviewStyleIndex(9999);  // no style
    const QString page = exportHTML(document, dir + "/n.html");
    EXPECT_FALSE(page.contains("<style"));

    // A write that fails half-way: an error, the old file intact, nothing left beside it.
    const QString old = writeFile(dir + "/n.html", "old page");
    VTError error;
    {
        // The inner block ends the lock's life before the folder is listed and the file read.
        exporttest::LockedFolder lock(dir);
        if (!lock.locked()) GTEST_SKIP() << "the file system cannot lock a folder";
        EXPECT_FALSE(MarkdownExportController::sharedController().exportHTMLFromDocument(
            document, QUrl::fromLocalFile(old), &error));
    }
    EXPECT_FALSE(error.message.isEmpty());
    // Hidden files are listed as well, so a leftover temporary file with a leading dot would show
    // up.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"n.html"}));
    EXPECT_EQ(readFile(old), "old page");
}

TEST(MarkdownExport, AssetsFolderMathAndRemoteNames) {
    struct Row {
        const char* output;
        const char* folder;
    };
    // Accents are dropped, each run of other characters becomes one hyphen and hyphens at the ends
    // go: (draft)_v2 gives draft-v2. Names with nothing left, such as (((, fall back to
    // "document".
    const Row rows[] = {{"/x/Ünïcode Notes (draft)_v2.md", "Unicode-Notes-draft-v2_assets"},
                        {"/x/   .md", "document_assets"},
                        {"", "document_assets"},
                        {"/x/(((.md", "document_assets"},
                        {"/x/a--b__c.md", "a-b-c_assets"}};
    for (const Row& row : rows)
        EXPECT_EQ(VTExportProcessing::assetsFolderNameForOutputPath(QString::fromUtf8(row.output)), row.folder)
            << row.output;

    // The C++ literals double each backslash: the Markdown itself has two before each bracket, and
    // these pairs become $$x$$ or $y$. Four backslashes with no bracket stay, as does everything
    // in a code span or fence.
    EXPECT_EQ(VTExportProcessing::rewriteMathDelimitersOutsideCode(
                  "a \\\\[x\\\\] b \\\\(y\\\\) c \\\\\\\\ d `\\\\(k\\\\)`\n```\n\\\\[z\\\\]\n```\n"),
              "a $$x$$ b $y$ c \\\\\\\\ d `\\\\(k\\\\)`\n```\n\\\\[z\\\\]\n```\n");
    // Refusal is a null string; a separator of either kind, a parent step, a leading dot or no
    // name at all leads to it.
    for (const char* unsafe : {"../x.png", "a/b.png", "..", ".hidden.png", "a\\b.png", ""})
        EXPECT_TRUE(VTExportProcessing::safeRemoteFileName(QString::fromLatin1(unsafe)).isNull()) << unsafe;
    EXPECT_EQ(VTExportProcessing::safeRemoteFileName("pic.png"), "pic.png");
}

TEST(MarkdownExport, CopiesAssetsAndFetchesSafeRemoteNames) {
    exporttest::LoopbackServer server;
    const QString src = scratchDir("src");
    writeFile(src + "/img one.png", exporttest::pngBytes());
    // Two pictures share the name pic.png in different folders and differ in colour, so a mix-up
    // of their copies can be seen.
    writeFile(src + "/a/pic.png", exporttest::pngBytes(Qt::blue));
    writeFile(src + "/b/pic.png", exporttest::pngBytes(Qt::green));
    writeFile(src + "/notes.txt", "not media");
    const QString out = scratchDir("out");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    document.setOrigDoc(src + "/doc.md");
    defaults().setBool(true, "downloadRemoteImages");
    defaults().setBool(true, "exportMarkdownLinksInline");
    // All three addresses go into one arg call, which fills the markers in a single pass. Chained
    // calls would read the %2F inside the first address as marker %2. The %20 in the first picture
    // survives because the three lowest markers take the values.
    document.setText(QStringLiteral(
        "![one](img%20one.png \"Title\")\n![a](a/pic.png) ![b](<b/pic.png>)\n"
        "![missing](nothere.png)\n[text]: notes.txt\n"
        "![r](%1) ![r2](%2) ![nx](%3)\n<video src=\"a/pic.png\"></video>\n")
                         .arg(server.url("/..%2F..%2Fx.png"), server.url("/missing.png"), server.url("/noext")));
    const QString target = out + QString::fromUtf8("/Ünïcode Notes (draft)_v2.md");
    VTError error;
    ASSERT_TRUE(MarkdownExportController::sharedController().exportMarkdownFromDocument(
        document, QUrl::fromLocalFile(target), &error))
        << error.message.toStdString();
    const QString text = QString::fromUtf8(readFile(target));
    const QString folder = "Unicode-Notes-draft-v2_assets";
    // A name with a space stays one destination.
    EXPECT_TRUE(text.contains("![one](" + folder + "/img%20one.png \"Title\")")) << text.toStdString();
    EXPECT_TRUE(text.contains("![a](" + folder + "/pic.png)"));
    EXPECT_TRUE(text.contains("![b](<" + folder + "/pic-2.png>)"));
    EXPECT_TRUE(text.contains("![missing](nothere.png)"));
    EXPECT_TRUE(text.contains("[text]: notes.txt"));
    EXPECT_TRUE(text.contains("<video src=\"" + folder + "/pic.png\">"));
    EXPECT_TRUE(text.contains(server.url("/missing.png")));
    EXPECT_TRUE(text.contains(server.url("/noext")));
    EXPECT_EQ(server.count("/noext"), 0);
    const QStringList files = QDir(out + "/" + folder).entryList(QDir::Files);
    // The four are "img one.png", pic.png, pic-2.png and the one remote picture: a/pic.png is used
    // by an image and a video but copied once.
    EXPECT_EQ(files.size(), 4) << files.join(",").toStdString();
    // The remote address decodes to ../../x.png, a name of the kind safeRemoteFileName refuses;
    // the picture is stored instead under a name that starts with remote- and keeps the extension.
    QString remoteName;
    for (const QString& f : files)
        if (f.startsWith("remote-")) remoteName = f;
    EXPECT_TRUE(remoteName.endsWith(".png")) << files.join(",").toStdString();
    EXPECT_TRUE(text.contains(folder + "/" + remoteName));
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1);  // nothing escaped the folder
    // The picture from b is met second, so it gets the number, and green shows that pic-2.png
    // holds its bytes and not those of a/pic.png.
    EXPECT_EQ(readFile(out + "/" + folder + "/pic-2.png"), exporttest::pngBytes(Qt::green));
}

// A picture's name is looked up once and downloaded only from what it was judged by: a name
// that answers a public address (the test's resolver, with the server on ::1 standing for it)
// and this computer's 127.0.0.1 afterwards never reaches the 127.0.0.1 listener, and the
// export still carries the picture.
TEST(MarkdownExport, ARemotePictureIsDownloadedOnlyFromTheAddressItsNameWasJudgedBy) {
    testsupport::LoopbackListener here;
    // Both listeners use the same port, so the address chosen for localhost alone decides which of
    // them a download reaches.
    exporttest::LoopbackServer judged(QHostAddress::LocalHostIPv6, here.port());
    ASSERT_TRUE(judged.server.isListening());
    std::atomic<int> lookups{0};
    platform::setNameResolverForTests([&lookups](const QString& name) {
        if (name != QLatin1String("localhost")) return QList<QHostAddress>();
        return ++lookups == 1 ? QList<QHostAddress>{QHostAddress::LocalHostIPv6}
                              : QList<QHostAddress>{QHostAddress::LocalHost};
    });
    const QString src = scratchDir("judged-src");
    const QString out = scratchDir("judged-out");
    MarkdownDocument document;
    document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
    document.setOrigDoc(src + "/doc.md");
    const bool download = defaults().boolForKey("downloadRemoteImages");
    defaults().setBool(true, "downloadRemoteImages");
    document.setText(QStringLiteral("![r](http://localhost:%1/ok.png)\n").arg(here.port()));
    VTError error;
    const bool exported = MarkdownExportController::sharedController().exportMarkdownFromDocument(
        document, QUrl::fromLocalFile(out + "/judged.md"), &error);
    // Put back before the ASSERT, which would leave the test early. The resolver also refers to
    // the local counter and must not outlive it.
    defaults().setBool(download, "downloadRemoteImages");
    platform::setNameResolverForTests({});
    ASSERT_TRUE(exported) << error.message.toStdString();
    EXPECT_EQ(judged.count("/ok.png"), 1);
    EXPECT_EQ(lookups.load(), 1);
    EXPECT_EQ(here.connectionCount(), 0) << here.received().toStdString();
    const QStringList files = QDir(out + "/judged_assets").entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << QDir(out).entryList().join(",").toStdString();
    EXPECT_EQ(readFile(out + "/judged_assets/" + files.at(0)), exporttest::pngBytes());
}

// A Markdown export with nothing to copy beside it (no pictures, only missing ones, only
// pictures from the web when they are not fetched) makes no assets folder.
TEST(MarkdownExport, NothingToCopyMakesNoAssetsFolder) {
    const QString src = scratchDir("bare-src");
    const QString out = scratchDir("bare-out");
    const char* const texts[] = {"# Plain\n\nNo pictures.\n", "![missing](nothere.png)\n",
                                 "![web](http://127.0.0.1:9/pic.png)\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        MarkdownDocument document;
        document.setFileURL(QUrl::fromLocalFile(src + "/doc.md"));
        document.setOrigDoc(src + "/doc.md");
        // With downloads off the web address is not to be contacted, so it needs no server.
        defaults().setBool(false, "downloadRemoteImages");
        document.setText(QString::fromUtf8(text));
        VTError error;
        ASSERT_TRUE(MarkdownExportController::sharedController().exportMarkdownFromDocument(
            document, QUrl::fromLocalFile(out + "/bare.md"), &error))
            << error.message.toStdString();
        EXPECT_FALSE(readFile(out + "/bare.md").contains("_assets")) << readFile(out + "/bare.md").toStdString();
        // All three texts export into one folder, so an assets folder made by an earlier one would
        // still be found here.
        EXPECT_EQ(QDir(out).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }
}
