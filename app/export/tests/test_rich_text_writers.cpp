/*
 * Checks the rich-text writers by reading their output back with something else: RTF with the
 * platform's reader or LibreOffice, ODT by unzipping the package and running XPath over its XML,
 * DOC with LibreOffice. Pages are mostly small HTML strings with images embedded as data URLs, so
 * they need no other files. The DOC tests first put a shell script in LibreOffice's place on the
 * search path to see the command line, the failures and the timeout, and then use the real
 * program. The last tests cover notes, formulas and ruby, where the result must be the format's
 * own construct and no text may be lost or doubled.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <csignal>
#include <sys/stat.h>

#include "app/document/TWZipReader.h"
#include "app/export/RTFConversion.h"
#include "ExportTestSupport.h"
#include "app/export/tests/ExportJudges.h"
#include "platform/core/RTFReader.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

// Base64 is plain ASCII, so the Latin-1 conversion loses nothing and the image bytes can later be
// compared exactly.
QString dataImage(const QByteArray& png) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// A character beyond Latin-1 would be lost in this conversion, so the round trip works only if the
// writer has escaped such characters.
platform::RTFReadResult readBack(const QString& rtf) { return platform::RTFReader::readRTF(rtf.toLatin1()); }

// The name and compression method of the archive's first entry, from its local header.
std::pair<QString, int> firstEntry(const QByteArray& zip) {
    // The fixed part of a local header is 30 bytes. Anything shorter or without the signature
    // gives an empty name and method 0, which is also the number for "stored", so a caller must
    // check the name as well as the method.
    if (zip.size() < 30 || !zip.startsWith("PK\x03\x04")) return {};
    // Zip numbers are little-endian: the bytes 08 00 give 8. The cast to uchar keeps a byte of
    // 0x80 or more from turning negative.
    auto u16 = [&](int at) { return int(uchar(zip[at])) | (int(uchar(zip[at + 1])) << 8); };
    const int method = u16(8);
    const int nameLength = u16(26);
    // The name follows the fixed header directly. For an entry called mimetype the length is 8,
    // and bytes 30 to 37 are read.
    return {QString::fromUtf8(zip.mid(30, nameLength)), method};
}

// The texts the XPath expression selects in an XML document (ODF namespaces bound).
QStringList xpathTexts(const QByteArray& xml, const char* expression) {
    // An XML error gives a list holding one marker text, so it cannot be mistaken for an
    // expression that matched nothing, which gives an empty list.
    QStringList out;
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "content.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return {"<parse error>"};
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // XPath knows a prefix only once it is registered here, whatever the document declares. An
    // expression with an unregistered prefix fails to evaluate and would look like no match.
    xmlXPathRegisterNs(context, BAD_CAST "text", BAD_CAST "urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    xmlXPathRegisterNs(context, BAD_CAST "table", BAD_CAST "urn:oasis:names:tc:opendocument:xmlns:table:1.0");
    xmlXPathRegisterNs(context, BAD_CAST "draw", BAD_CAST "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
    xmlXPathRegisterNs(context, BAD_CAST "xlink", BAD_CAST "http://www.w3.org/1999/xlink");
    xmlXPathRegisterNs(context, BAD_CAST "manifest", BAD_CAST "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression, context);
    if (result && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            // The content of an element includes the text of its descendants, so a paragraph with
            // bold spans comes back as one string. Attribute nodes work the same way. The returned
            // copy belongs to the caller and is freed below.
            xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            out << QString::fromUtf8(reinterpret_cast<const char*>(text));
            xmlFree(text);
        }
    }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return out;
}

}  // namespace

TEST(RTFWriter, ParagraphReadsBackWithItsBoldWord) {
    const std::optional<QString> rtf = NSString_RTF::rtfFromHTML("<p>a <b>b</b> c</p>");
    ASSERT_TRUE(rtf);
    EXPECT_TRUE(rtf->startsWith("{\\rtf1")) << rtf->left(40).toStdString();
    const platform::RTFReadResult back = readBack(*rtf);
    ASSERT_TRUE(back.ok) << back.error.toStdString();
    EXPECT_EQ(back.plainText, "a b c");
    EXPECT_TRUE(back.html.contains("<b>b</b>")) << back.html.toStdString();
    // Bold must start at the word itself: the paragraph's first letter may not be inside the bold
    // run.
    EXPECT_FALSE(back.html.contains("<b>a")) << back.html.toStdString();
}

TEST(RTFWriter, FormattingListsTablesAndLinksReadBack) {
    // One page fragment with what must survive the trip to RTF and back, once as plain text and
    // once as markup.
    struct Row {
        const char* html;
        const char* plain;      // the text read back
        const char* markup;     // found in the HTML read back
    };
    const Row rows[] = {
        {"<p><i>it</i></p>", "it", "<i>it</i>"},
        {"<p><u>under</u></p>", "under", "<u>under</u>"},
        {"<p><s>gone</s></p>", "gone", "<s>gone</s>"},
        {"<p>x<sup>2</sup></p>", "x2", "2"},
        {"<p>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 {braces} back\\slash</p>",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 {braces} back\\slash", "{braces}"},
        {"<p><a href=\"https://example.org/a?b=1\">site</a></p>", "site", "<a href=\"https://example.org/a?b=1\">"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo", "<ul>\n<li>one</li>\n<li>two</li></ul>"},
        {"<ol><li>first</li><li>second</li></ol>", "first\nsecond", "<ol>\n<li>first"},
        {"<table><tr><td>a1</td><td>b1</td></tr><tr><td>a2</td><td>b2</td></tr></table>", "a1\tb1\t\na2\tb2",
         "<tr><td>a1</td><td>b1</td></tr>"},
        {"<p>one<br>two</p>", "one\ntwo", "one<br>two"},
    };
    for (const Row& row : rows) {
        const std::optional<QString> rtf = NSString_RTF::rtfFromHTML(QString::fromUtf8(row.html));
        ASSERT_TRUE(rtf) << row.html;
        const platform::RTFReadResult back = readBack(*rtf);
        // Both sides are trimmed and only the beginning is compared, because the reader may end
        // the text with separators. In the table row each cell is followed by a tab, and the tab
        // after b2 is not part of the expected text.
        EXPECT_TRUE(back.plainText.trimmed().startsWith(QString::fromUtf8(row.plain).trimmed()))
            << row.html << "\n" << back.plainText.toStdString();
        EXPECT_TRUE(back.html.contains(QString::fromUtf8(row.markup)))
            << row.html << "\n" << back.html.toStdString() << "\n" << rtf->toStdString();
    }
}

TEST(RTFWriter, SizeColourAndAlignmentAreWritten) {
    const std::optional<QString> rtf = NSString_RTF::rtfFromHTML(
        "<p align=\"center\"><span style=\"font-size:18pt; color:#ff0000\">big red</span></p>"
        "<p align=\"right\">right</p>");
    ASSERT_TRUE(rtf);
    EXPECT_TRUE(rtf->contains("\\red255\\green0\\blue0;")) << rtf->toStdString();
    // RTF gives font sizes in half-points, so 18pt is written as fs36.
    EXPECT_TRUE(rtf->contains("\\fs36")) << rtf->toStdString();
    // Colour 1 is the first entry of the colour table after the automatic one. The space in the
    // pattern keeps cf10 or cf12 from matching.
    EXPECT_TRUE(rtf->contains("\\cf1 ")) << rtf->toStdString();
    EXPECT_TRUE(rtf->contains("\\qc")) << rtf->toStdString();
    EXPECT_TRUE(rtf->contains("\\qr")) << rtf->toStdString();
    EXPECT_TRUE(rtf->contains("{\\fonttbl{\\f0")) << rtf->toStdString();
    // A heading is larger than the text and bold.
    const std::optional<QString> heading = NSString_RTF::rtfFromHTML("<h1>Big</h1><p>small</p>");
    ASSERT_TRUE(heading);
    // Captures the size that stands directly before the bold switch, in the same group as the word
    // Big: the pattern does not cross a closing brace, so a size from an earlier group cannot be
    // taken.
    const QRegularExpression size(QStringLiteral("\\\\fs(\\d+)\\\\b [^}]*Big"));
    const QRegularExpressionMatch match = size.match(*heading);
    ASSERT_TRUE(match.hasMatch()) << heading->toStdString();
    // The captured number is in half-points, so the heading must be larger than 12 points.
    EXPECT_GT(match.captured(1).toInt(), 24);
}

// A Hebrew or Arabic paragraph reads back right to left, whether the page marks it so or its
// letters alone do; a Latin paragraph beside it stays left to right.
TEST(RTFWriter, RightToLeftParagraphsReadBackRightToLeft) {
    // The first paragraph has no dir attribute and holds some Latin, so its Hebrew letters must
    // decide. The second is marked and opens with a number in brackets. The third must not take
    // over the direction of its neighbours.
    const std::optional<QString> rtf = NSString_RTF::rtfFromHTML(QString::fromUtf8(
        "<p>\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d, hello.</p>"
        "<p dir=\"rtl\">(1) \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7</p><p>Latin words.</p>"));
    ASSERT_TRUE(rtf);
    const QString scratch = scratchDir("rtl-rtf");
    const QString path = writeFile(scratch + "/rtl.rtf", rtf->toLatin1());
    const QString html = exporttest::libreOfficeHTML(path, scratch);
    QStringList directions;
    static const QRegularExpression paragraph(QStringLiteral("<p([^>]*)>"));
    // Collects one direction for each paragraph tag in document order. A tag without the rtl
    // attribute counts as left to right.
    for (auto it = paragraph.globalMatch(html); it.hasNext();)
        directions << (it.next().captured(1).contains(QLatin1String("dir=\"rtl\"")) ? "rtl" : "ltr");
    EXPECT_EQ(directions, (QStringList{"rtl", "rtl", "ltr"})) << html.toStdString() << "\n" << rtf->toStdString();
    EXPECT_TRUE(html.contains(QString::fromUtf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"))) << html.toStdString();
}

TEST(RTFWriter, ImageBecomesAnEmbeddedPNGPicture) {
    const QByteArray png = exporttest::pngBytes(Qt::green);
    const std::optional<QString> rtf =
        NSString_RTF::rtfFromHTML(QStringLiteral("<p>pic <img src=\"%1\"> end</p>").arg(dataImage(png)));
    ASSERT_TRUE(rtf);
    EXPECT_TRUE(rtf->contains("{\\pict\\pngblip")) << rtf->left(400).toStdString();
    const platform::RTFReadResult back = readBack(*rtf);
    const QString marker = "src=\"data:image/png;base64,";
    const qsizetype at = back.html.indexOf(marker);
    // The slicing below counts from this position, so the test stops here if no picture was read
    // back.
    ASSERT_GE(at, 0) << back.html.toStdString();
    const qsizetype end = back.html.indexOf('"', at + marker.size());
    // Takes what lies between the marker and the closing quote and decodes it. Equality with the
    // source shows that the PNG was embedded byte for byte and not encoded again.
    const QByteArray bytes = QByteArray::fromBase64(back.html.mid(at + marker.size(), end - at - marker.size()).toLatin1());
    EXPECT_EQ(bytes, png);
}

TEST(RTFWriter, HugePageIsRefused) {
    // One character over 64 MiB between the tags. The writer must return no value at all, not a
    // shortened document.
    const QString page = QStringLiteral("<p>") + QString(64 * 1024 * 1024 + 1, QLatin1Char('x')) + QStringLiteral("</p>");
    EXPECT_FALSE(NSString_RTF::rtfFromHTML(page).has_value());
}

TEST(RTFWriter, RTFDPackageHoldsTheTextAndItsAttachment) {
    const QByteArray png = exporttest::pngBytes(Qt::blue);
    VTError error;
    // For this format the returned path is a folder, which is why it is listed below and removed
    // recursively.
    const std::optional<QString> path = NSString_RTF::rtfFromWebArchive(
        QStringLiteral("<p>see <img src=\"%1\"></p>").arg(dataImage(png)).toUtf8(), "RTFD", &error);
    ASSERT_TRUE(path) << error.message.toStdString();
    EXPECT_TRUE(path->startsWith(platform::privateTempFolder()));
    // The exact list also rules out stray files. The text must name the image just as the file is
    // called, since the picture is found through that name.
    EXPECT_EQ(QDir(*path).entryList(QDir::Files, QDir::Name), QStringList({"TXT.rtf", "image1.png"}));
    EXPECT_EQ(readFile(*path + "/image1.png"), png);
    EXPECT_TRUE(readFile(*path + "/TXT.rtf").contains("\\NeXTGraphic image1.png"));
    const platform::RTFReadResult back = platform::RTFReader::readRTFD(*path);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.plainText.startsWith("see"));
    EXPECT_TRUE(back.html.contains("<img")) << back.html.toStdString();
    QDir(*path).removeRecursively();
}

TEST(ODFWriter, PackageStartsWithStoredMimetypeAndParses) {
    const QByteArray png = exporttest::pngBytes(Qt::red);
    // Holds the awkward parts on purpose: an entity in the title, space runs and tabs both in
    // normal and in pre-wrap text, a nested list, and a control character.
    const QString html = QStringLiteral(
                             "<html><head><title>T &amp; U</title></head><body><h1>Heading</h1>"
                             "<p>first <b>bold</b> &amp; <i>it</i>   spaced\ttab</p>"
                             "<ul><li>one</li><li>two<ul><li>deep</li></ul></li></ul>"
                             "<table><tr><td>c1</td><td>c2</td></tr></table>"
                             "<p style=\"white-space:pre-wrap\">pre   kept\tt</p>"
                             "<p><a href=\"https://example.org/\">link</a> <img src=\"%1\"> \x01</p></body></html>")
                             .arg(dataImage(png));
    VTError error;
    const std::optional<QString> path = NSString_RTF::rtfFromWebArchive(html.toUtf8(), "odt", &error);
    ASSERT_TRUE(path) << error.message.toStdString();
    const QByteArray zip = readFile(*path);
    const auto [name, method] = firstEntry(zip);
    EXPECT_EQ(name, "mimetype");
    // The OpenDocument package format wants the mimetype entry first and uncompressed, so that a
    // program can recognise the file from its first bytes.
    EXPECT_EQ(method, 0);  // stored
    auto reader = TWZipReader::zipReaderWithFile(*path);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->extractFile("mimetype").value_or(""), "application/vnd.oasis.opendocument.text");
    const QByteArray content = reader->extractFile("content.xml").value_or("");
    // XML 1.0 does not allow the control character from the last paragraph. Had it reached
    // content.xml, parsing would fail and this would return the error marker in place of the
    // heading.
    EXPECT_EQ(xpathTexts(content, "//text:h"), QStringList({"Heading"}));
    const QStringList paragraphs = xpathTexts(content, "//text:p");
    ASSERT_FALSE(paragraphs.isEmpty()) << content.toStdString();
    EXPECT_TRUE(paragraphs.first().startsWith("first bold & it")) << paragraphs.first().toStdString();
    // OpenDocument readers collapse plain spaces, so the three kept ones are written as one space
    // and an element that counts 2. The single match also shows that the run in the normal
    // paragraph was collapsed, as a browser does.
    EXPECT_EQ(xpathTexts(content, "//text:s/@text:c"), QStringList({"2"})) << content.toStdString();
    // The same holds for tabs: the one in pre-wrap text becomes an element, the one in the normal
    // paragraph is mere white space.
    EXPECT_EQ(xpathTexts(content, "//text:tab").size(), 1);
    // The three items come in document order. The next check shows that "deep" alone sits in a
    // list within a list, so the nesting was not flattened.
    EXPECT_EQ(xpathTexts(content, "//text:list/text:list-item/text:p"), QStringList({"one", "two", "deep"}));
    EXPECT_EQ(xpathTexts(content, "//text:list//text:list//text:p"), QStringList({"deep"}));
    EXPECT_EQ(xpathTexts(content, "//table:table-cell/text:p"), QStringList({"c1", "c2"}));
    EXPECT_EQ(xpathTexts(content, "//text:a/@xlink:href"), QStringList({"https://example.org/"}));
    const QStringList pictures = xpathTexts(content, "//draw:image/@xlink:href");
    ASSERT_EQ(pictures.size(), 1);
    // The link in the text must name a real entry of the package with the image's own bytes, and
    // the manifest must list that same entry.
    EXPECT_EQ(reader->extractFile(pictures.first()).value_or(""), png);
    const QByteArray manifest = reader->extractFile("META-INF/manifest.xml").value_or("");
    EXPECT_TRUE(xpathTexts(manifest, "//manifest:file-entry/@manifest:full-path").contains(pictures.first()));
    // The XPath picks the root element, whatever it is called. A part that is absent becomes empty
    // input, which does not parse either, so this check covers both absence and bad XML.
    for (const char* part : {"styles.xml", "meta.xml"})
        EXPECT_NE(xpathTexts(reader->extractFile(part).value_or(""), "/*").value(0), "<parse error>") << part;
    EXPECT_TRUE(reader->extractFile("meta.xml").value_or("").contains("T &amp; U"));
    QFile::remove(*path);
}

TEST(RichTextConverter, ConvertedFilesHaveUniqueNamesAndUnknownFormatsFail) {
    VTError error;
    // The same page and format twice: the second conversion must not reuse, and so overwrite, the
    // first one's file.
    const auto first = NSString_RTF::rtfFromWebArchive("<p>a</p>", "rtf", &error);
    const auto second = NSString_RTF::rtfFromWebArchive("<p>a</p>", "rtf", &error);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // The folder that holds the file must not be readable by group or others.
    EXPECT_EQ(QFileInfo(QFileInfo(*first).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    QFile::remove(*first);
    QFile::remove(*second);
    EXPECT_FALSE(NSString_RTF::rtfFromWebArchive("<p>a</p>", "pages", &error));
    // The code tells a format that is not supported from a conversion that was tried and failed.
    EXPECT_EQ(error.code, NSString_RTF::UnsupportedFormat);
}

TEST(RichTextConverter, ProofingClassList) {
    // These are the process's shared settings, so each expectation below depends on the values set
    // just before it, and the order of the steps matters.
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setBool(true, QStringLiteral("inverseColors"));
    EXPECT_TRUE(NSString_RTF::proofingClassList(false).startsWith("inverted exported proofing"));
    d.setBool(false, QStringLiteral("inverseColors"));
    EXPECT_TRUE(NSString_RTF::proofingClassList(false).startsWith("normal exported proofing"));
    d.setBool(true, QStringLiteral("showDiffs"));
    // Passing true adds highlightavoid. The diff class comes from showDiffs, which here wins over
    // the edit-marker setting.
    EXPECT_EQ(NSString_RTF::proofingClassList(true), "normal exported proofing highlightavoid showDiffMarkers");
    d.setBool(false, QStringLiteral("showDiffs"));
    EXPECT_EQ(NSString_RTF::proofingClassList(false), "normal exported proofing hideEditMarker");
    // Never set: the edit-marker setting decides.
    d.removeObjectForKey(QStringLiteral("showDiffs"));
    // Removing the key may still leave a value from a default. In that case the fallback to
    // showEditMarker cannot be seen, and the checks are skipped.
    if (!d.objectForKey(QStringLiteral("showDiffs")).isValid()) {
        d.setBool(true, QStringLiteral("showEditMarker"));
        EXPECT_TRUE(NSString_RTF::proofingClassList(false).endsWith(" showDiffMarkers"));
        d.setBool(false, QStringLiteral("showEditMarker"));
        EXPECT_TRUE(NSString_RTF::proofingClassList(false).endsWith(" hideEditMarker"));
    }
    // The title is plain text and must be escaped, whereas the body is already HTML and must go in
    // unchanged.
    const QString page = NSString_RTF::proofingPage("de", "A <T>", "<p>x</p>", "normal exported proofing");
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>\n<html lang=\"de\">"));
    EXPECT_TRUE(page.contains("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\">"));
    EXPECT_TRUE(page.contains("<title>A &lt;T&gt;</title>"));
    EXPECT_TRUE(page.contains("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">"));
    EXPECT_TRUE(page.contains("<body class=\"normal exported proofing\">\n<div id=\"wrapper\">\n<p>x</p>\n</div>"));
}

// ---- DOC through LibreOffice ----

namespace {

// A folder holding an executable "soffice" with the given shell body; PATH points only there.
QString installFakeOffice(const QByteArray& body) {
    const QString folder = scratchDir("bin");
    const QString path = writeFile(folder + "/soffice", "#!/bin/sh\n" + body);
    ::chmod(QFile::encodeName(path).constData(), 0755);
    // The fake's folder comes first, so its soffice is found before an installed one. The system
    // folders stay on the path because the scripts call tools such as dirname, basename and sleep.
    qputenv("PATH", QFile::encodeName(folder) + ":/usr/bin:/bin");
    return folder;
}

// Every case puts the search path back as it found it.
class OfficeConverter : public ::testing::Test {
  protected:
    void SetUp() override { m_path = qgetenv("PATH"); }
    void TearDown() override {
        qputenv("PATH", m_path);
        // The timeout outlives a test, so it is set back here too, in case a test that lowered it
        // ends early.
        NSString_RTF::setOfficeConversionTimeout(std::chrono::seconds(120));
    }

  private:
    QByteArray m_path;
};

}  // namespace

TEST_F(OfficeConverter, WithoutLibreOfficeTheFormatIsUnavailable) {
    // The search path is one empty folder, so no soffice can be found even on a machine that has
    // LibreOffice.
    qputenv("PATH", QFile::encodeName(scratchDir("empty")));
    VTError error;
    EXPECT_FALSE(NSString_RTF::docFromWebArchive("<p>a</p>", &error));
    EXPECT_EQ(error.message, "DOC export needs LibreOffice (libreoffice-writer-nogui), which is not installed.");
    EXPECT_EQ(error.code, NSString_RTF::ConverterUnavailable);
}

TEST_F(OfficeConverter, ArgumentListAndOutput) {
    // Records its arguments, then writes the output named after the input.
    const QString folder = installFakeOffice(
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
        "while [ $# -gt 1 ]; do [ \"$1\" = --outdir ] && out=\"$2\"; shift; done\n"
        "base=$(basename \"$1\")\nprintf 'DOCBYTES' > \"$out/${base%.*}.doc\"\n");
    VTError error;
    const std::optional<QString> path = NSString_RTF::docFromWebArchive("<p>a</p>", &error);
    ASSERT_TRUE(path) << error.message.toStdString();
    // The file is still readable although the conversion's folder is gone by now, as checked
    // below, so the result must have been moved out of it.
    EXPECT_EQ(readFile(*path), "DOCBYTES");
    EXPECT_TRUE(path->startsWith(platform::privateTempFolder()));
    const QStringList args = QString::fromUtf8(readFile(folder + "/args")).split('\n', Qt::SkipEmptyParts);
    // The lines below index into the list, so a wrong count has to stop the test. The count also
    // shows that no extra option was added.
    ASSERT_EQ(args.size(), 7) << args.join('|').toStdString();
    EXPECT_EQ(args[0], "--headless");
    // The LibreOffice profile lies in the private temp folder, so the conversion neither uses nor
    // locks the user's own profile.
    EXPECT_TRUE(args[1].startsWith("-env:UserInstallation=file://" + platform::privateTempFolder()));
    // The page goes as our own ODT (its notes real notes), written by the named filter.
    EXPECT_EQ(args[2], "--convert-to");
    EXPECT_EQ(args[3], "doc:MS Word 97");
    EXPECT_EQ(args[4], "--outdir");
    EXPECT_TRUE(args[6].endsWith(".odt"));
    // The conversion's own folder is gone afterwards.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(args[6]).path()));
    EXPECT_EQ(NSString_RTF::officeConversionTarget("docx"), "docx:MS Word 2007 XML");
    QFile::remove(*path);
}

TEST_F(OfficeConverter, FailingOrSilentConverterIsAnError) {
    struct Row {
        const char* body;
        const char* message;
    };
    // The first converter reports a failure. The second claims success but writes nothing, so the
    // exit status alone must not be taken as proof of a result.
    const Row rows[] = {
        {"echo broken >&2\nexit 3\n", "exit status 3"},
        {"exit 0\n", "wrote no DOC file"},
    };
    for (const Row& row : rows) {
        installFakeOffice(row.body);
        VTError error;
        EXPECT_FALSE(NSString_RTF::docFromWebArchive("<p>a</p>", &error)) << row.body;
        EXPECT_EQ(error.code, NSString_RTF::ConversionFailed);
        EXPECT_TRUE(error.message.contains(row.message)) << error.message.toStdString();
    }
}

TEST_F(OfficeConverter, HangingConverterIsEndedWithItsGroup) {
    // The script starts a child, writes down its process id and waits for it. Ending just the
    // shell would leave the sleep running, and that is what this test looks for.
    const QString folder = installFakeOffice("sleep 60 &\necho $! > \"$(dirname \"$0\")/child\"\nwait\n");
    // Long enough for the script to write the child's id, and far below the 60 seconds it would
    // sleep.
    NSString_RTF::setOfficeConversionTimeout(std::chrono::milliseconds(1500));
    VTError error;
    EXPECT_FALSE(NSString_RTF::docFromWebArchive("<p>a</p>", &error));
    NSString_RTF::setOfficeConversionTimeout(std::chrono::seconds(120));
    EXPECT_EQ(error.code, NSString_RTF::ConversionFailed);
    EXPECT_TRUE(error.message.contains("did not finish")) << error.message.toStdString();
    const pid_t child = readFile(folder + "/child").trimmed().toInt();
    // A file that is missing or empty reads as 0, and kill with 0 addresses the test's own process
    // group, which always exists, so the wait below would never succeed.
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and just asks whether the process exists. The call fails once the
    // child is gone, which can take a moment after the conversion has returned.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ::kill(child, 0) != 0; }, testsupport::kEndsWithin));
}

TEST_F(OfficeConverter, RealLibreOfficeWritesADocFileThatItReadsBack) {
    // A missing LibreOffice is a failure here, not a reason to skip.
    ASSERT_FALSE(NSString_RTF::officeConverterPath().isEmpty()) << "LibreOffice belongs to the product";
    VTError error;
    const std::optional<QString> path = NSString_RTF::docFromWebArchive(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>T</title></head>"
        "<body><h1>Heading</h1><p>hello doc, καλημέρα</p></body></html>",
        &error);
    ASSERT_TRUE(path) << error.message.toStdString();
    const QString judge = scratchDir("judge");
    const QString html = exporttest::libreOfficeHTML(*path, judge);
    EXPECT_TRUE(html.contains("<h1")) << html.toStdString();
    // The Greek words show that text outside Latin-1 survives the way through the ODT and the DOC
    // file.
    EXPECT_TRUE(exporttest::textOfHTML(html).contains(QString::fromUtf8("hello doc, καλημέρα"))) << html.toStdString();
    QFile::remove(*path);
}

TEST(RichTextWriters, NotesAreTheFormatsOwnNotesAndNoNoteTextIsLost) {
    // The shape the Markdown processors write: a reference that carries a name, a list item
    // that links back to it; the second note is referred to only from inside the first.
    const QString html = QStringLiteral(
        "<html><body><p>Body text<a href=\"#fn:1\" id=\"fnref:1\" class=\"footnote\">1</a> goes on.</p>"
        "<div class=\"footnotes\"><hr/><ol>"
        "<li id=\"fn:1\"><p>First note text<a href=\"#fn:2\" id=\"fnref:2\">2</a>. "
        "<a href=\"#fnref:1\" class=\"reversefootnote\">&#8617;</a></p></li>"
        "<li id=\"fn:2\"><p>Nested note text. <a href=\"#fnref:2\" class=\"reversefootnote\">&#8617;</a></p></li>"
        "</ol></div></body></html>");
    VTError error;
    const std::optional<QString> odt = NSString_RTF::rtfFromWebArchive(html.toUtf8(), "odt", &error);
    ASSERT_TRUE(odt) << error.message.toStdString();
    auto reader = TWZipReader::zipReaderWithFile(*odt);
    ASSERT_TRUE(reader);
    const QByteArray content = reader->extractFile("content.xml").value_or("");
    // The note's text keeps the reference to the second note as a plain "2", since that reference
    // sits inside a note, and loses the arrow that leads back. One entry in the list means that
    // one real note was made.
    EXPECT_EQ(xpathTexts(content, "//text:note/text:note-body"), QStringList({"First note text2. "})) << content.toStdString();
    EXPECT_EQ(xpathTexts(content, "//text:note/text:note-citation"), QStringList({"1"}));
    const QString all = xpathTexts(content, "/*").value(0);
    // The second note has no reference in the body, so it does not become a note. Its text must
    // still be somewhere in the document.
    EXPECT_TRUE(all.contains("Nested note text")) << content.toStdString();
    // A count of one shows that the text was moved into the note and not also left in the list at
    // the end.
    EXPECT_EQ(all.count("First note text"), 1);
    EXPECT_FALSE(all.contains(QChar(0x21A9))) << "the way back into the text stays out of the note";
    QFile::remove(*odt);

    const std::optional<QString> rtf = NSString_RTF::rtfFromWebArchive(html.toUtf8(), "rtf", &error);
    ASSERT_TRUE(rtf) << error.message.toStdString();
    const QString text = QString::fromLatin1(readFile(*rtf));
    EXPECT_EQ(text.count("{\\footnote"), 1) << text.toStdString();
    // Expects the note group to hold the raised automatic number first and then a group with the
    // text. The number is a control word, so the reading program counts the notes itself.
    EXPECT_TRUE(text.contains(QRegularExpression("\\{\\\\footnote[^}]*\\{\\\\super\\\\chftn\\}[^}]*\\{[^}]*First note text")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Nested note text"));
    EXPECT_EQ(text.count("First note text"), 1);
    EXPECT_FALSE(text.contains("fnref")) << "the way back into the text stays out of the notes";
    QFile::remove(*rtf);

    // A bracketed, raised mark ("[1]", as the footnote brackets setting writes it): the note's
    // own number stands for all of it, nothing of the mark is left in the text.
    for (const char* mark : {"[1]", "<sup>[1]</sup>", "<sup>1</sup>"}) {
        SCOPED_TRACE(mark);
        QString marked = html;
        // Replaces just the mark of the first reference. The reference inside the note has no
        // footnote class, so it does not match and keeps its "2".
        marked.replace("class=\"footnote\">1</a>", QStringLiteral("class=\"footnote\">%1</a>").arg(QLatin1String(mark)));
        const std::optional<QString> bracketed = NSString_RTF::rtfFromWebArchive(marked.toUtf8(), "rtf", &error);
        ASSERT_TRUE(bracketed) << error.message.toStdString();
        const QString judge = scratchDir("notes-judge");
        const QString read = exporttest::textOfHTML(exporttest::libreOfficeHTML(*bracketed, judge));
        EXPECT_TRUE(read.contains("Body text")) << read.toStdString();
        // LibreOffice puts its own number where the note is anchored. A bracket beside the 1, or a
        // second 1 after "Body text", would mean that part of the page's mark had stayed behind.
        EXPECT_FALSE(read.contains("1]") || read.contains("[1") || read.contains("Body text1 1")) << read.toStdString();
        QFile::remove(*bracketed);
    }
}

TEST(RichTextWriters, ANoteOfSeveralParagraphsIsOneRealNote) {
    // The way back to the text ends the note's last paragraph, not its first.
    const QString html = QStringLiteral(
        "<html><body><p>Body text<a href=\"#fn:1\" id=\"fnref:1\" class=\"footnote\">1</a> goes on.</p>"
        "<p>Closing words.</p><div class=\"footnotes\"><hr/><ol>"
        "<li id=\"fn:1\"><p>First paragraph of the note.</p>"
        "<p>Second paragraph of the note. <a href=\"#fnref:1\" class=\"reversefootnote\">&#8617;</a></p></li>"
        "</ol></div></body></html>");
    VTError error;
    const std::optional<QString> odt = NSString_RTF::rtfFromWebArchive(html.toUtf8(), "odt", &error);
    ASSERT_TRUE(odt) << error.message.toStdString();
    auto reader = TWZipReader::zipReaderWithFile(*odt);
    ASSERT_TRUE(reader);
    const QByteArray content = reader->extractFile("content.xml").value_or("");
    const QStringList bodies = xpathTexts(content, "//text:note/text:note-body");
    // Two bodies would mean the note was split at its paragraphs, and none that it was not
    // recognised because its first paragraph has no link back.
    ASSERT_EQ(bodies.size(), 1) << content.toStdString();
    EXPECT_TRUE(bodies[0].contains("First paragraph") && bodies[0].contains("Second paragraph")) << content.toStdString();
    const QString all = xpathTexts(content, "/*").value(0);
    // Each paragraph occurs once in the whole document, so nothing of the note is left behind at
    // the end of the text.
    EXPECT_EQ(all.count("First paragraph"), 1);
    EXPECT_EQ(all.count("Second paragraph"), 1);
    EXPECT_TRUE(all.contains("Closing words"));
    QFile::remove(*odt);
}

TEST(RichTextWriters, AFormulaObjectHoldsOnlyMathMLsOwnMarkup) {
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray png;
    {
        // The inner scope closes the buffer before the bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // One formula source with what the embedded object must hold and what must not appear in
    // either the object or the text.
    struct Case {
        const char* mathml;
        const char* kept;     // in the object, "" when there is to be no object
        const char* leftOut;  // never in the package
    };
    const Case cases[] = {
        {"<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi><mo>+</mo><mn>1</mn></math>",
         "<mi>x</mi><mo>+</mo><mn>1</mn>", ""},
        // Links, foreign markup and scripts stay out; the rest of the formula stays.
        {"<math xmlns=\"http://www.w3.org/1998/Math/MathML\" xmlns:x=\"http://www.w3.org/1999/xlink\">"
         "<mi href=\"file:///etc/passwd\" x:href=\"http://127.0.0.1/\" onclick=\"go()\" mathvariant=\"bold\">y</mi>"
         "<script xmlns=\"http://www.w3.org/1999/xhtml\">go()</script><mtext>keep</mtext></math>",
         "<mi mathvariant=\"bold\">y</mi><mtext>keep</mtext>", "passwd"},
        // A document type (and its entities) is no formula: the picture stays, with no object.
        {"<!DOCTYPE math [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><math><mi>&e;</mi></math>", "", "passwd"},
        {"<p>not maths</p>", "", "not maths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mathml);
        // The MathML travels as the value of a quoted attribute, so its quotes and angle brackets
        // have to be escaped or they would end the attribute early.
        const QString html = "<html><body><p>Before <img src=\"" + dataImage(png) + "\" width=\"20\" height=\"10\" alt=\"\"" +
                             " data-vt-mathml=\"" + QString(c.mathml).toHtmlEscaped() + "\"> after.</p></body></html>";
        VTError error;
        const std::optional<QString> odt = NSString_RTF::rtfFromWebArchive(html.toUtf8(), "odt", &error);
        ASSERT_TRUE(odt) << error.message.toStdString();
        auto reader = TWZipReader::zipReaderWithFile(*odt);
        ASSERT_TRUE(reader);
        const QString content = QString::fromUtf8(reader->extractFile("content.xml").value_or(""));
        // With no object in the package this is an empty string, which the checks below can still
        // handle.
        const QString object = QString::fromUtf8(reader->extractFile("Object 1/content.xml").value_or(""));
        // The picture must be there in each case, with or without an object, so a rejected formula
        // still shows.
        EXPECT_TRUE(content.contains("Before") && content.contains("after.") && content.contains("<draw:image"));
        // An empty expectation means that no object may be made. This line has to decide it,
        // because the next one holds for any text when the expected part is empty.
        EXPECT_EQ(content.contains("<draw:object "), *c.kept != 0) << content.toStdString();
        EXPECT_TRUE(object.contains(c.kept)) << object.toStdString();
        // An empty string is contained in every string, so the check would fail for a case that
        // has nothing to leave out.
        if (*c.leftOut) {
            EXPECT_FALSE(object.contains(c.leftOut) || content.contains(c.leftOut)) << object.toStdString();
        }
        EXPECT_FALSE(object.contains("href") || object.contains("script") || object.contains("onclick")) << object.toStdString();
        QFile::remove(*odt);
    }
}

TEST(RichTextWriters, RubyIsOpenDocumentsOwnAndTheReadingFollowsTheBaseInRTF) {
    struct Case {
        const char* body;
        QStringList bases, readings;  // the ODT's rubies
        const char* rtfText;          // the RTF's text
    };
    // In the first case one ruby element holds two bases, each with its own reading, and must give
    // two rubies. In the second the page brings its own brackets in rp elements, and the RTF must
    // show one pair, not two.
    const Case cases[] = {
        {"<p>a <ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby> b</p>", {"漢", "字"}, {"かん", "じ"}, "a 漢(かん)字(じ) b"},
        {"<p><b><ruby>mkbase<rp>(</rp><rt>mk<i>reading</i></rt><rp>)</rp></ruby></b> after</p>", {"mkbase"},
         {"mkreading"}, "mkbase(mkreading) after"},
        // Only ruby elements: not one without a reading, one in a comment or code's text.
        {"<p><ruby>alone</ruby> <!-- <ruby>x<rt>y</rt></ruby> --><code>&lt;ruby&gt;z&lt;rt&gt;w</code></p>", {}, {},
         "alone <ruby>z<rt>w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const QString html = QStringLiteral("<html><head><title>Ruby</title></head><body>%1</body></html>")
                                 .arg(QString::fromUtf8(c.body));
        VTError error;
        const std::optional<QString> odt = NSString_RTF::rtfFromWebArchive(html.toUtf8(), "odt", &error);
        ASSERT_TRUE(odt) << error.message.toStdString();
        auto reader = TWZipReader::zipReaderWithFile(*odt);
        ASSERT_TRUE(reader);
        const QByteArray content = reader->extractFile("content.xml").value_or("");
        // The whole lists are compared, so an extra ruby made from the comment or from the code
        // text would show up as an additional entry.
        EXPECT_EQ(xpathTexts(content, "//text:ruby/text:ruby-base"), c.bases) << content.toStdString();
        EXPECT_EQ(xpathTexts(content, "//text:ruby/text:ruby-text"), c.readings);
        // Nothing of the way the document found them is left in the text.
        EXPECT_FALSE(QString::fromUtf8(content).contains(QRegularExpression("[0-9a-f]{32}[BTE]"))) << content.toStdString();
        QFile::remove(*odt);
        const std::optional<QString> rtf = NSString_RTF::rtfFromHTML(html);
        ASSERT_TRUE(rtf);
        // The reader gives plain text, so the reading must follow its base in brackets, as in
        // 漢(かん)字(じ). A ruby without a reading gives its base alone, with no empty brackets.
        EXPECT_EQ(readBack(*rtf).plainText.trimmed(), QString::fromUtf8(c.rtfText));
    }
}

