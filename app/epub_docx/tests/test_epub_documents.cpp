// The package document, the navigation document, the style sheet and the XHTML check.
#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/epub_docx/tests/EPUBTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace epubtest;

// The working folder is the generator's input here: the manifest is built from the files lying in
// OEBPS/images below tempDir, so the test lays them out by hand and never makes a whole book.
TEST(EPUBDocuments, PackageDocumentLines) {
    const QString work = testsupport::scratchDir("work");
    const QString images = work + "/OEBPS/images";
    QDir().mkpath(images);
    // One-letter contents are not real pictures, so the media types expected below can come from
    // the file names alone. PHOTO.PNG must give image/png although its extension is in capitals.
    testsupport::writeFile(images + "/cover.jpg", "c");
    testsupport::writeFile(images + "/PHOTO.PNG", "p");
    testsupport::writeFile(images + "/.hidden", "h");
    QVariantMap meta = metadata();
    meta.insert("title", "Fish & <Chips>");
    meta.insert("identifier", "ID-1");
    meta.insert("date", "2020-01-02");
    const QVariantMap options{{"tempDir", work}, {"version", "3.0"}};
    // The cover is named relative to OEBPS, in the same form as the manifest's href values. That
    // match lets the generator recognise cover.jpg in the folder listing as the cover.
    const QString withCover = VTEPUBGenerator::generateContentOPF(meta, "content.xhtml", QStringLiteral("images/cover.jpg"), options);
    // The comparison ends just before the modification time, which changes with every run. The
    // given date "2020-01-02" is passed through as it stands, and the title is escaped once.
    EXPECT_TRUE(withCover.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package version=\"3.0\"\n     xmlns=\"http://www.idpf.org/2007/opf\"\n"
        "     xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n     xmlns:dcterms=\"http://purl.org/dc/terms/\"\n"
        "     xmlns:epub=\"http://www.idpf.org/2007/ops\"\n     xmlns:rendition=\"http://www.idpf.org/2013/rendition\"\n"
        "     xmlns:schema=\"http://schema.org/\"\n     unique-identifier=\"BookId\"\n     xml:lang=\"en\">\n\n  <metadata>\n"
        "    <dc:identifier id=\"BookId\">ID-1</dc:identifier>\n    <dc:title>Fish &amp; &lt;Chips&gt;</dc:title>\n"
        "    <dc:creator>An Author</dc:creator>\n    <dc:language>en</dc:language>\n    <dc:date>2020-01-02</dc:date>\n"
        "    <meta property=\"dcterms:modified\">"))
        << withCover.toStdString();
    // One unbroken string from the cover entry to the closing tag also proves what is absent. The
    // cover is not listed a second time, takes no number from the others (PHOTO.PNG is img-1), and
    // .hidden has no item, since nothing stands between img-1 and the end of the manifest.
    EXPECT_TRUE(withCover.contains(
        "    <meta name=\"cover\" content=\"cover-image\"/>\n  </metadata>\n\n  <manifest>\n"
        "    <item id=\"content\" href=\"content.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        "    <item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
        "    <item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n"
        "    <item id=\"cover-image\" href=\"images/cover.jpg\" media-type=\"image/jpeg\" properties=\"cover-image\"/>\n"
        "    <item id=\"img-1\" href=\"images/PHOTO.PNG\" media-type=\"image/png\"/>\n  </manifest>\n\n  <spine>\n"
        "    <itemref idref=\"content\" linear=\"yes\" properties=\"rendition:layout-reflowable rendition:spread-none\"/>\n"
        "  </spine>\n\n  <guide>\n    <reference type=\"toc\" title=\"Table of Contents\" href=\"nav.xhtml\"/>\n"
        "    <reference type=\"cover\" title=\"Cover\" href=\"content.xhtml\"/>\n  </guide>\n</package>"))
        << withCover.toStdString();
    EXPECT_TRUE(withCover.contains(QRegularExpression("<meta property=\"dcterms:modified\">\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</meta>")));

    // With no cover given, cover.jpg is a picture like the others and gets a number. Capitals sort
    // before small letters, so PHOTO.PNG is img-1 and cover.jpg img-2; an order that ignores case
    // would swap them.
    const QString noCover = VTEPUBGenerator::generateContentOPF(metadata(), "content.xhtml", std::nullopt, options);
    EXPECT_FALSE(noCover.contains("cover-image"));
    EXPECT_FALSE(noCover.contains("type=\"cover\""));
    EXPECT_TRUE(noCover.contains("<item id=\"img-1\" href=\"images/PHOTO.PNG\" media-type=\"image/png\"/>\n"
                                 "    <item id=\"img-2\" href=\"images/cover.jpg\" media-type=\"image/jpeg\"/>\n"));
    // No identifier is set here, so one is generated: a UUID in capitals without the braces that
    // QUuid writes by default.
    EXPECT_TRUE(noCover.contains(QRegularExpression("<dc:identifier id=\"BookId\">[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}<")));
    EXPECT_TRUE(noCover.contains(QRegularExpression("<dc:date>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</dc:date>")));

    QVariantMap svg = options;
    // EPUB 3 wants a chapter with inline SVG declared as such in the manifest. The generator
    // learns of it from the "content" option; without that option, as above, the item has no
    // properties.
    svg.insert("content", "<p><svg viewBox=\"0 0 1 1\"></svg></p>");
    EXPECT_TRUE(VTEPUBGenerator::generateContentOPF(metadata(), "content.xhtml", std::nullopt, svg)
                    .contains("<item id=\"content\" href=\"content.xhtml\" media-type=\"application/xhtml+xml\" properties=\"svg\"/>"));
}

TEST(EPUBDocuments, NavigationTreeFromHeadings) {
    // The levels jump on purpose. Nesting follows the order of the headings, not their absolute
    // level: the h4 after the h1 goes one list deeper, not three, and the h1 after an h2 stays in
    // the same outer list. The h4 without an id has no link target and is left out.
    QVariantMap options{{"content", "<h2 id=\"a\">A <em>one</em> &amp; two</h2><h3 id=\"b\">B</h3><h4>no id</h4>"
                                    "<h2 id=\"c\">C</h2><h1 id=\"d\">D</h1><h4 id=\"e\">E</h4>"}};
    QVariantMap meta = metadata();
    meta.insert("title", "T & U");
    const QString nav = VTEPUBGenerator::generateNavigationDocument(meta, "content.xhtml", options);
    EXPECT_TRUE(nav.contains("  <title>T &amp; U</title>\n"));
    // The first link leads to the chapter as a whole and is there whatever the headings are. In
    // the link text the em tags are dropped and the ampersand stays escaped once.
    EXPECT_TRUE(nav.contains(
        "    <h1>T &amp; U</h1>\n    <ol>\n      <li><a href=\"content.xhtml\">Content</a></li>\n"
        "      <li><a href=\"content.xhtml#a\">A one &amp; two</a>\n        <ol>\n"
        "          <li><a href=\"content.xhtml#b\">B</a>\n          </li>\n        </ol>\n      </li>\n"
        "      <li><a href=\"content.xhtml#c\">C</a>\n      </li>\n"
        "      <li><a href=\"content.xhtml#d\">D</a>\n        <ol>\n"
        "          <li><a href=\"content.xhtml#e\">E</a>\n          </li>\n        </ol>\n      </li>\n    </ol>\n  </nav>\n"))
        << nav.toStdString();
    EXPECT_TRUE(nav.contains("  <style>\n    body {\n      font-family: Georgia, serif;\n"));
    EXPECT_TRUE(nav.contains("      color: #000;\n    }\n  </style>\n</head>\n\n<body epub:type=\"frontmatter\">\n"));
    EXPECT_TRUE(nav.endsWith("  </nav>\n</body>\n\n</html>"));
    EXPECT_TRUE(Xml(nav.toUtf8()).ok());
}

// Order matters because a later CSS rule wins over an earlier one of equal weight: custom styles
// can change the base rules, while the footnote and code block rules come after them.
TEST(EPUBDocuments, StyleSheetOrder) {
    const QString plain = VTEPUBGenerator::generateStyleCSS({});
    EXPECT_TRUE(plain.startsWith("@charset \"UTF-8\";\n\nbody {\n  font-family: Georgia, serif;\n"));
    EXPECT_FALSE(plain.contains("/* Custom styles */"));
    // Without custom styles the place where they would go is left as two blank lines.
    EXPECT_TRUE(plain.contains("  display: block;\n}\n\n\n/* Footnote markers and end-note numbers */\na.footnote, sup.footnote {\n"));
    EXPECT_TRUE(plain.contains("  padding: 0;\n}\n\n/* Wrap code blocks to the page */\npre {\n"));
    EXPECT_TRUE(plain.endsWith("  overflow-wrap: anywhere !important;\n}\n"));
    EXPECT_TRUE(plain.contains("}\npre code, pre tt, pre > code {\n"));
    const QString custom = VTEPUBGenerator::generateStyleCSS({{"customCSS", "q { x: y; }"}});
    EXPECT_TRUE(custom.contains("  display: block;\n}\n\n/* Custom styles */\nq { x: y; }\n\n/* Footnote markers"));
}

TEST(EPUBDocuments, ValidatorReportsLineColumnAndExcerpt) {
    EXPECT_TRUE(VTEPUBGenerator::validateXHTML("<?xml version=\"1.0\"?>\n<html><body><p>x</p></body></html>", nullptr).isEmpty());
    const QString broken = "<html>\n<body>\n<div>\n\t<p>x</p>\n</body>\n</html>";
    VTEPUBError error;
    const QStringList errors = VTEPUBGenerator::validateXHTML(broken, &error);
    ASSERT_EQ(errors.size(), 1);
    // The column is left open, and the caret line is checked for at least the width of the line
    // number in front of the text.
    EXPECT_TRUE(errors[0].contains(QRegularExpression(" on line 5, column \\d+\n   3\\| <div>\n   4\\| \t<p>x</p>\n   5\\| </body>\n"
                                                      " {5,}\\^\n   6\\| </html>\n$")))
        << errors[0].toStdString();
    EXPECT_EQ(error.code, 16);
    EXPECT_TRUE(error.message.startsWith("XHTML validation found 1 error(s):\n"));
    EXPECT_EQ(error.validationErrors, errors);

    EXPECT_EQ(VTEPUBGenerator::extractErrorContext("a\n\tbc\nd", 2, 3), QStringLiteral("   1| a\n   2| \tbc\n     \t ^\n   3| d\n"));
    // Lines count from 1, so both 2 and 0 lie outside a text of one line and give no excerpt.
    EXPECT_EQ(VTEPUBGenerator::extractErrorContext("a", 2, 1), std::nullopt);
    EXPECT_EQ(VTEPUBGenerator::extractErrorContext("a", 0, 1), std::nullopt);
    // An entity the chapter does not define is an error, never looked up elsewhere.
    const QStringList entity =
        VTEPUBGenerator::validateXHTML("<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n<html><p>&undefined;</p></html>", nullptr);
    EXPECT_EQ(entity.size(), 1);
}
