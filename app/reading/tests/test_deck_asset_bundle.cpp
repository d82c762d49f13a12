/*
 * Checks deck export in two halves: bundling a page's local files into a new folder, and building
 * the player page from a slide fragment. The bundling tests write real files into a scratch
 * folder, pass HTML with a resolver that maps references to paths, then compare the rewritten
 * HTML, the files on disk and the list of missing references. Refused exports are checked through
 * the error's code and message. The player page test needs no files, since it compares pieces of
 * the returned string.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <sys/stat.h>

#include "app/reading/VTDeckAssetBundle.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Hidden files are included so that a stray dot file fails a comparison too. Sorting matters
// because directory iteration has no fixed order; it is case-sensitive, so "Photo" comes before
// "asset".
QStringList filesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

// References resolve against `base` when relative.
VTDeckAssetBundle::Resolver resolverFor(const QString& base) {
    // The lambda holds its own copy of base, so it can outlive the argument. Absolute references
    // skip base altogether, which lets files outside the document folder resolve; an empty result
    // means not found.
    return [base](const QString& reference) {
        const QString path = reference.startsWith(u'/') ? reference : base + u'/' + reference;
        return QFileInfo::exists(path) ? path : QString();
    };
}

}  // namespace

TEST(DeckAssetBundle, FolderNames) {
    // The extension is matched without regard to case and after trimming, so " Talk.HTM " gives
    // "Talk". An unrelated extension stays, and a name with nothing left becomes "Deck".
    const std::vector<std::pair<QString, QString>> cases = {
        {"Talk.html", "Talk"}, {" Talk.HTM ", "Talk"}, {"Talk.xhtml", "Talk"}, {".html", "Deck"},
        {"", "Deck"},          {"Talk", "Talk"},       {"Talk.pdf", "Talk.pdf"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(VTDeckAssetBundle::folderNameForExportName(in), out) << in.toStdString();
}

TEST(DeckAssetBundle, CopiesRenamesAndRewrites) {
    const QString root = scratchDir("bundle");
    const QString docs = root + "/docs";
    // This name becomes Photo-1.JPG, which differs from b/photo-1.jpg only in case. The second
    // file therefore gets the suffix -2, so both survive on a file system that ignores case.
    writeFile(docs + "/a/Photo 1.JPG", "one");
    writeFile(docs + "/b/photo-1.jpg", "two");
    writeFile(docs + "/é.png", "three");
    writeFile(docs + "/-x", "four");
    writeFile(docs + "/demo.html", "<p>demo</p>");
    const QString outside = scratchDir("elsewhere");
    writeFile(outside + "/secret.js", "steal()");
    // Unlike the script beside it, this video is copied although it lies outside the document
    // folder.
    writeFile(outside + "/clip.mp4", "video");
    // Photo 1.JPG is referenced twice, once through "./a/../a/", and clip.mp4 serves both poster
    // and src; each must yield a single asset. Remote and data URLs, srcset and link targets must
    // come back unchanged.
    const QString html =
        "<img src=\"a/Photo 1.JPG\"><img src='b/photo-1.jpg'><img SRC=\"./a/../a/Photo 1.JPG\">"
        "<img src=\"é.png\"><img src=\"-x\"><video poster=\"" + outside + "/clip.mp4\" src=\"" +
        outside + "/clip.mp4\"></video><iframe src=\"demo.html\"></iframe>"
        "<script src=\"" + outside + "/secret.js\"></script><img src=\"HTTPS://x/y.png\">"
        "<img src=\"data:image/png;base64,AA\"><img srcset=\"a/Photo 1.JPG\"><a href=\"b/photo-1.jpg\">";
    VTDeckAssetBundleError error;
    const auto result = VTDeckAssetBundle::bundleHTML(html, root + "/Talk", resolverFor(docs), docs, &error);
    ASSERT_TRUE(result.has_value()) << error.message.toStdString();
    EXPECT_EQ(filesUnder(root + "/Talk"),
              (QStringList{"assets/Photo-1.JPG", "assets/asset.png", "assets/clip.mp4", "assets/demo.html",
                           "assets/photo-1-2.jpg", "assets/x"}));
    // Reading the content proves that the suffixed name holds the second photo, not the first.
    EXPECT_EQ(readFile(root + "/Talk/assets/photo-1-2.jpg"), "two");
    EXPECT_EQ(result->html,
              "<img src=\"assets/Photo-1.JPG\"><img src='assets/photo-1-2.jpg'><img SRC=\"assets/Photo-1.JPG\">"
              "<img src=\"assets/asset.png\"><img src=\"assets/x\"><video poster=\"assets/clip.mp4\" "
              "src=\"assets/clip.mp4\"></video><iframe src=\"assets/demo.html\"></iframe>"
              "<script src=\"" + outside + "/secret.js\"></script><img src=\"HTTPS://x/y.png\">"
              "<img src=\"data:image/png;base64,AA\"><img srcset=\"a/Photo 1.JPG\"><a href=\"b/photo-1.jpg\">");
    // A script from outside the document's folder stays as written and is reported.
    EXPECT_EQ(result->missing, QStringList{outside + "/secret.js"});
}

TEST(DeckAssetBundle, OnlyRegularFilesAndMissingList) {
    const QString root = scratchDir("fifo");
    const QString fifo = root + "/pipe.png";
    // A pipe passes the resolver's existence check, so the bundler itself has to turn it down by
    // file type. Opening one to read would normally block until a writer appears.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString html = "<img src=\"pipe.png\">";
    for (int i = 1; i <= 12; ++i) html += QStringLiteral("<img src=\"gone%1.png\">").arg(i);
    html += "<img src=\"gone1.png\">";  // listed once
    VTDeckAssetBundleError error;
    const auto result = VTDeckAssetBundle::bundleHTML(html, root + "/Out", resolverFor(root), root, &error);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->html, html);
    EXPECT_FALSE(QFileInfo::exists(root + "/Out/assets"));
    // The pipe plus twelve distinct missing names make 13; the repeated gone1.png adds nothing.
    ASSERT_EQ(result->missing.size(), 13);
    const QString message = VTDeckAssetBundle::missingFilesMessage(result->missing);
    EXPECT_TRUE(message.startsWith("These local files could not be found and were left unchanged:\npipe.png\n"
                                   "gone1.png\n"));
    // Eight names are shown: pipe.png and gone1 to gone7. That leaves 13 - 8 = 5.
    EXPECT_TRUE(message.endsWith("gone7.png\nand 5 more"));
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) twelve << QStringLiteral("m%1").arg(i);
    EXPECT_TRUE(VTDeckAssetBundle::missingFilesMessage(twelve).endsWith("m8\nand 4 more"));
    EXPECT_EQ(VTDeckAssetBundle::missingFilesMessage({}), "");
}

TEST(DeckAssetBundle, ExistingFolderOrNoPathWritesNothing) {
    const QString root = scratchDir("exists");
    writeFile(root + "/Talk/keep.txt", "mine");
    writeFile(root + "/img.png", "png");
    VTDeckAssetBundleError error;
    EXPECT_FALSE(VTDeckAssetBundle::bundleHTML("<img src=\"img.png\">", root + "/Talk", resolverFor(root), root,
                                               &error));
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.message, "A folder named Talk is already in that location.");
    EXPECT_EQ(filesUnder(root + "/Talk"), QStringList{"keep.txt"});
    // The HTML has no references, so the refusal comes from the null path alone. The reused error
    // must change from code 2 to 1.
    EXPECT_FALSE(VTDeckAssetBundle::bundleHTML("x", QString(), resolverFor(root), root, &error));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, "The export folder is missing.");
}

TEST(DeckPlayerPage, TemplateAndEscapes) {
    // The ratio "21:9" and appearance "sepia" are expected to fall back to "16:9" and "auto",
    // while theme and transition pass through.
    QJsonObject fragment{{"slides", "<section data-vt-slide=\"0\" data-line=\"1\">100%</section>"},
                         {"style", "p{color:red}</style><script>"},
                         {"theme", "night"},
                         {"appearance", "sepia"},
                         {"ratio", "21:9"},
                         {"transition", "fade"}};
    VTDeckAssetBundle::PlayerInputs in;
    in.title = "Say \"hi\" <now> & then";
    in.deckCSS = "body{}";
    // An HTML parser ends a script at the first closing tag, even inside a string literal. Writing
    // it as <\/script> avoids that, and JavaScript still reads the same string.
    in.playerScript = "var s='</script>';";
    const QString page = VTDeckAssetBundle::playerPage(fragment, in);
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(page.contains("<title>Say &quot;hi&quot; &lt;now&gt; &amp; then</title>\n"));
    EXPECT_TRUE(page.contains("<style id=\"vt-deck-style\">\np{color:red}<\\/style><script>\n</style>\n</head>\n"));
    EXPECT_TRUE(page.contains("<body class=\"vtdeck\" data-deck-theme=\"night\" data-deck-appearance=\"auto\" "
                              "data-deck-transition=\"fade\" data-overview-label=\"Overview\">\n"));
    EXPECT_TRUE(page.contains("<div id=\"vt-deck-frame\" data-ratio=\"16:9\">\n<section data-vt-slide=\"0\" "
                              "data-line=\"1\">100%</section>\n</div></div>\n"));
    EXPECT_TRUE(page.contains("<script>\nvar s='<\\/script>';\n</script>\n</body>\n</html>\n"));
    EXPECT_FALSE(page.contains("vt-deck-syntax"));
    in.syntaxCSS = ".hljs{}";
    EXPECT_TRUE(VTDeckAssetBundle::playerPage(fragment, in)
                    .contains("</style>\n<style id=\"vt-deck-syntax\">\n.hljs{}\n</style>\n</head>"));
}
