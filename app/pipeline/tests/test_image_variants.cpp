/*
 * Checks how image references are matched with the files that exist for them, in dark and
 * double-resolution variants. One group works in a catalog, a folder ending in .docc, where a bare
 * name such as "logo" is looked up under Resources; the other starts from an image's path in an
 * ordinary folder. Both have a Markdown and an HTML pass, which write a picture element for a
 * light image that has a dark variant. The folders are made on disk first, and the Markdown passes
 * can also report the files they used through an optional set.
 */
#include "app/document/ImageVariants.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// A catalog folder holding the given files under "Resources".
QString catalogWith(const QStringList& resources) {
    const QString catalog = scratchDir("Guide.docc");
    QDir().mkpath(catalog + "/Resources");
    // The content is three letters, not image data, so the expected results rest on file names
    // alone.
    for (const QString& file : resources) writeFile(catalog + "/Resources/" + file, "img");
    return catalog;
}

QString folderWith(const QStringList& files) {
    const QString dir = scratchDir("doc");
    for (const QString& file : files) writeFile(dir + "/" + file, "img");
    return dir;
}

// The order matters: a browser takes the first source that fits, and the plain one fits in either
// colour scheme. Placed first, it would keep the dark image from ever showing.
const QString kLogoPicture = QStringLiteral(
    "<picture>\n"
    "  <source media=\"(prefers-color-scheme: dark)\" srcset=\"Resources/logo~dark.png 1x\">\n"
    "  <source srcset=\"Resources/logo.png 1x\">\n"
    "  <img src=\"Resources/logo.png\" alt=\"Logo\">\n"
    "</picture>");

}  // namespace

TEST(DocCCatalog, FoundAtOrAboveThePath) {
    const QString dir = scratchDir();
    writeFile(dir + "/Guide.docc/Articles/intro.md", "i");
    writeFile(dir + "/Other.DOCC/page.md", "p");
    writeFile(dir + "/x.docc", "a file, not a catalog");
    EXPECT_EQ(VTDocCImageResolver::doccCatalogRootForPath(dir + "/Guide.docc/Articles/intro.md"),
              dir + "/Guide.docc");
    EXPECT_EQ(VTDocCImageResolver::doccCatalogRootForPath(dir + "/Other.DOCC/page.md"),
              dir + "/Other.DOCC");
    // The ending alone is not enough: a catalog must be a folder. The match ignores case, as the
    // .DOCC folder above shows.
    EXPECT_EQ(VTDocCImageResolver::doccCatalogRootForPath(dir + "/x.docc"), QString());
    EXPECT_EQ(VTDocCImageResolver::doccCatalogRootForPath(QString()), QString());
    // The first address leads to the plain file x.docc and the second is empty, so the catalog is
    // found from the folder given last, one level above Articles.
    EXPECT_EQ(VTDocCImageResolver::doccCatalogRootForBaseURL(QUrl::fromLocalFile(dir + "/x.docc"),
                                                             QUrl(), dir + "/Guide.docc/Articles"),
              dir + "/Guide.docc");
}

TEST(DocCCatalog, MarkdownNamesBecomeVariants) {
    struct Case {
        const char* name;
        QStringList resources;
        QString markdown;
        // A null string stands for the picture element, which the loop fills in; the other cases
        // spell out their result.
        QString expected;
    };
    // A single variant needs no picture element, so the Markdown image stays and only its path is
    // filled in, even if that file is the @2x one. With several variants but no light 1x image for
    // the img tag, the reference is left alone.
    const QList<Case> cases = {
        {"light and dark", {"logo.png", "images/logo~dark.png"}, "![Logo](logo)", QString()},
        {"one variant", {"logo@2x.png"}, "![Logo](logo)", "![Logo](Resources/logo@2x.png)"},
        {"no 1x image to fall back on",
         {"logo@2x.png", "logo~dark@2x.png"},
         "![Logo](logo)",
         "![Logo](logo)"},
        {"a path is no bare name",
         {"logo.png", "logo~dark.png"},
         "![Logo](logo.png)",
         "![Logo](logo.png)"},
        {"unknown name", {"logo.png"}, "![X](other)", "![X](other)"},
        {"blank in a folder name",
         {"my images/logo@2x.png"},
         "![Logo](logo)",
         "![Logo](Resources/my%20images/logo@2x.png)"},
        {"reference definition kept",
         {"logo.png", "logo~dark.png"},
         "![Logo][l]\n\n[l]: logo\n",
         kLogoPicture + "\n\n[l]: logo\n"},
    };
    for (const Case& c : cases) {
        const QString catalog = catalogWith(c.resources);
        QString expected = c.expected;
        // The replacement works on a copy because QString::replace changes the string it is called
        // on. Only the dark path moves to the images subfolder, which shows that Resources is
        // searched below its top level.
        if (expected.isNull())
            expected = QString(kLogoPicture)
                           .replace("Resources/logo~dark.png", "Resources/images/logo~dark.png");
        EXPECT_EQ(
            VTDocCImageResolver::resolveDocCImageReferencesInMarkdown(c.markdown, catalog, nullptr),
            expected)
            << c.name;
        // Removing the files keeps one case's logo.png from turning up as a variant in the next,
        // whatever folder that one is given.
        QDir(catalog).removeRecursively();
    }
}

TEST(DocCCatalog, WatchedFilesAndMissingResources) {
    const QString catalog = catalogWith({"logo.png", "logo~dark.png", "notes.txt"});
    QSet<QString> watched;
    VTDocCImageResolver::resolveDocCImageReferencesInMarkdown("![Logo](logo)", catalog, &watched);
    // The set holds full paths of the variants used; notes.txt lies in the same folder but is not
    // among them.
    EXPECT_EQ(watched, (QSet<QString>{catalog + "/Resources/logo.png",
                                      catalog + "/Resources/logo~dark.png"}));

    // This catalog has no Resources folder. The text comes back unchanged, and the entry already
    // in the caller's set shows that the set is not cleared on the way.
    const QString bare = scratchDir("Bare.docc");
    QSet<QString> untouched{"keep"};
    EXPECT_EQ(VTDocCImageResolver::resolveDocCImageReferencesInMarkdown("![Logo](logo)", bare,
                                                                        &untouched),
              "![Logo](logo)");
    EXPECT_EQ(untouched, QSet<QString>{"keep"});
}

TEST(DocCCatalog, HTMLImagesOfBareNames) {
    const QString catalog = catalogWith({"logo.png", "logo~dark.png", "icon.png"});
    // The logo has two variants and becomes a picture that keeps its alt text. The icon has one,
    // so only the value of src changes: the single quotes, the class and the closing slash stay.
    EXPECT_EQ(VTDocCImageResolver::resolveDocCImageReferencesInHTML(
                  "<p><img alt=\"Logo\" src=\"logo\"> <img src='icon' class=\"i\"/></p>", catalog,
                  nullptr),
              "<p>" + kLogoPicture + " <img src='Resources/icon.png' class=\"i\"/></p>");
}

TEST(ImageVariants, PictureElementsForVariantsBesideTheImage) {
    const QString dir = folderWith(
        {"shot.png", "shot~dark.png", "img/two.png", "img/two@2x.png", "img/two~dark.png"});
    QSet<QString> watched;
    // There is no dark @2x file for the second image, so its dark source lists 1x only while the
    // light source lists both sizes.
    EXPECT_EQ(VTImageVariantResolver::resolveDarkVariantsInMarkdown(
                  "![Shot](shot.png) and ![Two](img/two.png)", dir, &watched),
              "<picture>\n"
              "  <source media=\"(prefers-color-scheme: dark)\" srcset=\"shot~dark.png 1x\">\n"
              "  <source srcset=\"shot.png 1x\">\n"
              "  <img src=\"shot.png\" alt=\"Shot\">\n"
              "</picture> and <picture>\n"
              "  <source media=\"(prefers-color-scheme: dark)\" srcset=\"img/two~dark.png 1x\">\n"
              "  <source srcset=\"img/two.png 1x, img/two@2x.png 2x\">\n"
              "  <img src=\"img/two.png\" alt=\"Two\">\n"
              "</picture>");
    // Two files belong to the first image and three to the second, the @2x one included.
    EXPECT_EQ(watched.size(), 5);
    EXPECT_TRUE(watched.contains(dir + "/img/two@2x.png"));

    // Left as written are a path that already names the dark variant, a remote address, inline
    // data and a file that does not exist. Passing null for the set is allowed.
    for (const QString& unchanged :
         {QString("![Shot](shot~dark.png)"), QString("![R](https://x.org/shot.png)"),
          QString("![D](data:image/png;base64,AAAA)"), QString("![Alone](img/none.png)")})
        EXPECT_EQ(VTImageVariantResolver::resolveDarkVariantsInMarkdown(unchanged, dir, nullptr),
                  unchanged);
}

TEST(ImageVariants, HTMLPassSkipsImagesAlreadyInAPicture) {
    const QString dir = folderWith({"a.png", "a~dark.png"});
    // This image has a dark variant on disk too, so without the check for the surrounding picture
    // it would be wrapped a second time.
    const QString inside = "<picture><source srcset=\"x\"><img src=\"a.png\"></picture>";
    // The alt text moves from single to double quotes, so its own double quotes must be escaped or
    // they would end the attribute early.
    const QString out = VTImageVariantResolver::resolveDarkVariantsInHTML(
        inside + "<img alt='A & \"B\" <c' src=\"a.png\">", dir, nullptr);
    EXPECT_EQ(out,
              inside +
                  "<picture>\n"
                  "  <source media=\"(prefers-color-scheme: dark)\" srcset=\"a~dark.png 1x\">\n"
                  "  <source srcset=\"a.png 1x\">\n"
                  "  <img src=\"a.png\" alt=\"A &amp; &quot;B&quot; &lt;c\">\n"
                  "</picture>");
}

TEST(ImageVariants, FileNamesCannotBreakOutOfAttributes) {
    const QString dir = folderWith({"q\"x.png", "q\"x~dark.png"});
    // A raw quote from the file name would close srcset or src. It is written as %22, which still
    // names the same file.
    const QString out =
        VTImageVariantResolver::resolveDarkVariantsInMarkdown("![Q](q\"x.png)", dir, nullptr);
    EXPECT_TRUE(out.contains("srcset=\"q%22x~dark.png 1x\"")) << out.toStdString();
    EXPECT_TRUE(out.contains("<img src=\"q%22x.png\"")) << out.toStdString();
}

TEST(ImageVariants, VariantLookupFallsBackOneStep) {
    // In the keys the first digit is 1 for dark and the second is 1 for 2x. "1:0" is missing on
    // purpose: asking for dark at 1x then gives "l1", the light image of the same size.
    const VTImageVariantMap map{{"0:0", "l1"}, {"0:1", "l2"}, {"1:1", "d2"}};
    struct Case {
        bool dark, is2x;
        const char* path;
    };
    for (const Case& c : {Case{false, false, "l1"}, Case{false, true, "l2"}, Case{true, true, "d2"},
                          Case{true, false, "l1"}})
        EXPECT_EQ(VTImageVariantResolver::relativePathForVariantMap(map, c.dark, c.is2x),
                  QString(c.path));
    // From "1:1" to "0:0" both digits would have to change, which is more than one step, so the
    // result is empty.
    EXPECT_EQ(VTImageVariantResolver::relativePathForVariantMap({{"0:0", "l1"}}, true, true),
              QString());
    // Each size is looked up by itself: dark 1x falls back to the light "l1", while dark 2x has
    // its own "d2".
    EXPECT_EQ(VTImageVariantResolver::srcsetFromVariantMap(map, true), "l1 1x, d2 2x");
}
