/*
 * Feeds RTF text to RTFReader and compares the HTML and plain text it returns, covering
 * formatting, character sets, lists, tables, pictures, RTFD folders and malformed input. Most
 * checks go through two helpers: body cuts the generated page down to the markup after its style
 * sheet, and text keeps only the plain text. Tests that need the ok flag or the style rules call
 * the reader themselves. Only the RTFD test touches the disk, using a scratch folder.
 */
#include "app/web_import/RTFReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "app/web_import/tests/StreamQString.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

// Expects both tags to be present in the result; without them the cut would fall in the wrong
// place. A failed read is reported with the reader's error, but the test goes on.
QString body(const char* rtf) {
    const RTFReadResult r = RTFReader::readRTF(QByteArray(rtf));
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    const qsizetype style = r.html.indexOf(QLatin1String("</style>"));
    const qsizetype end = r.html.indexOf(QLatin1String("</body>"));
    // The closing style tag has eight characters; the ninth skipped is the line break after it.
    return r.html.mid(style + 9, end - style - 9);
}

// Drops the ok flag, so damaged documents can be compared by what was recovered from them.
QString text(const QByteArray& rtf) {
    return RTFReader::readRTF(rtf).plainText;
}

}  // namespace

TEST(RTFReader, ParagraphsFormattingAndCodepages) {
    const char* rtf =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 Helvetica;}\\f0\\fs24 Hello {\\b world}\\'93q\\'94\\par}";
    EXPECT_EQ(body(rtf), QStringLiteral("<p class=\"p1\">Hello <b>world</b>“q”</p>\n"));
    const RTFReadResult r = RTFReader::readRTF(rtf);
    // RTF gives font sizes in half points, so \fs24 appears as 12 in the rule.
    EXPECT_TRUE(r.html.contains(QLatin1String("p.p1 {margin: 0.0px 0.0px 0.0px 0.0px; font: 12.0px Helvetica}")));
    EXPECT_EQ(r.plainText, QStringLiteral("Hello world“q”"));

    const struct {
        const char* rtf;
        const char* html;
    } cases[] = {
        {"{\\rtf1 {\\i a}{\\ul b}{\\strike c}{\\super 2}{\\sub x}\\b d\\b0 e\\par}",
         "<p class=\"p1\"><i>a</i><u>b</u><s>c</s><sup>2</sup><sub>x</sub><b>d</b>e</p>\n"},
        {"{\\rtf1 a\\line b\\tab c\\par}",
         "<p class=\"p1\">a<br>b<span class=\"Apple-tab-span\">\t</span>c</p>\n"},
        {"{\\rtf1 caf\\u233 e\\par}", "<p class=\"p1\">café</p>\n"},
        {"{\\rtf1\\uc0 \\u8364 x\\uc2 \\u8364 ??y\\par}", "<p class=\"p1\">€x€y</p>\n"},
        {"{\\rtf1 \\u-10179 ?\\u-8704 ?\\par}", "<p class=\"p1\">\xF0\x9F\x98\x80</p>\n"},
        // A pair's halves unsigned, the fallback count set between them (LibreOffice writes so).
        {"{\\rtf1 a \\uc0 \\u55356\\uc1 \\u57225\\'3f, b\\par}", "<p class=\"p1\">a \xF0\x9F\x8E\x89, b</p>\n"},
        {"{\\rtf1\\ansicpg1251 \\'cf\\'f0\\'e8\\par}", "<p class=\"p1\">При</p>\n"},
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset128 MS Gothic;}}\\f1 \\'93\\'fa\\par}", "<p class=\"p1\">日</p>\n"},
        {"{\\rtf1\\mac \\'8e\\par}", "<p class=\"p1\">é</p>\n"},
        {"{\\rtf1 1 < 2 & \\{x\\}\\par}", "<p class=\"p1\">1 &lt; 2 &amp; {x}</p>\n"},
        {"{\\rtf1 a\\par\\par b\\page c\\par}",
         "<p class=\"p1\">a</p>\n<p class=\"p1\"><br></p>\n<p class=\"p1\">b</p>\n<div class=\"page-break\"></div>\n<p class=\"p1\">c</p>\n"},
        {"{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://x.org/?a=1&b\"}}{\\fldrslt {\\b site}}} end\\par}",
         "<p class=\"p1\"><a href=\"https://x.org/?a=1&amp;b\"><b>site</b></a> end</p>\n"},
        {"{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"javascript:alert(1)\"}}{\\fldrslt x}}\\par}",
         "<p class=\"p1\">x</p>\n"},
        {"{\\rtf1 {\\*\\unknown hidden}{\\info{\\title T}}{\\colortbl;\\red0;}shown\\par}",
         "<p class=\"p1\">shown</p>\n"},
        {"{\\rtf1{\\fonttbl\\f0 Helvetica;}\\f0\\fs48 Big\\par\\fs24 small\\par}",
         "<p class=\"p1\">Big</p>\n<p class=\"p2\">small</p>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(body(c.rtf), QString::fromUtf8(c.html)) << c.rtf;
}

TEST(RTFReader, ListsAndTables) {
    // The \listtext groups are not printed, yet they decide the kind of list: a bullet gives ul
    // and "1." gives ol. The item at \ilvl1 is nested inside the still open item "two", and the
    // plain \pard closes both lists.
    const QString list = body(
        "{\\rtf1 \\pard\\ls1\\ilvl0 {\\listtext \\'95 }one\\par{\\listtext \\'95 }two\\par"
        "\\pard\\ls2\\ilvl1 {\\listtext 1. }sub\\par\\pard after\\par}");
    EXPECT_EQ(list, QStringLiteral("<ul>\n<li>one</li>\n<li>two<ol>\n<li>sub</li></ol>\n</li></ul>\n"
                                   "<p class=\"p1\">after</p>\n"));
    // The second row declares no cell edges and still joins the same table, and its empty cell is
    // kept so that the columns line up.
    const QString table = body(
        "{\\rtf1 \\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
        "\\trowd\\pard\\intbl 1\\cell \\cell\\row\\pard after\\par}");
    EXPECT_EQ(table, QStringLiteral("<table>\n<tbody>\n<tr><td>A</td><td>B</td></tr>\n"
                                    "<tr><td>1</td><td></td></tr>\n</tbody>\n</table>\n"
                                    "<p class=\"p1\">after</p>\n"));
}

TEST(RTFReader, PicturesBecomeDataImages) {
    // The line break within the hexadecimal digits must be ignored. Six bytes are not a complete
    // PNG, so this also shows that the data is passed on without being decoded as an image.
    const QString png = body("{\\rtf1 {\\pict\\pngblip\\picw1\\pich1 89504e47\n0d0a}\\par}");
    EXPECT_EQ(png, QStringLiteral("<p class=\"p1\"><img src=\"data:image/png;base64,") +
                       QString::fromLatin1(QByteArray::fromHex("89504e470d0a").toBase64()) +
                       QStringLiteral("\"></p>\n"));
    // Pictures of other kinds are left out.
    EXPECT_EQ(body("{\\rtf1 a{\\pict\\wmetafile8 0102}\\par}"), QStringLiteral("<p class=\"p1\">a</p>\n"));
}

TEST(RTFReader, RTFDFolderWithAttachment) {
    // An RTFD document is a folder, with its text in TXT.rtf and the attachments beside it.
    const QString dir = testsupport::scratchDir("rtfd") + QStringLiteral("/Note.rtfd");
    QDir().mkpath(dir);
    testsupport::writeFile(dir + QStringLiteral("/TXT.rtf"),
                           "{\\rtf1 Pic {{\\NeXTGraphic a.png \\width100 \\height100}\\'ac} end\\par}");
    testsupport::writeFile(dir + QStringLiteral("/a.png"), QByteArray::fromHex("89504e470d0a1a0a"));
    const RTFReadResult r = RTFReader::readRTFD(dir);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.html.contains(QStringLiteral("<img src=\"%1/a.png\" alt=\"a.png\">").arg(dir))) << r.html;
    // The two spaces are those before and after the attachment group; its placeholder \'ac leaves
    // no character.
    EXPECT_EQ(r.plainText, QStringLiteral("Pic  end"));
    EXPECT_FALSE(RTFReader::readRTFD(dir + QStringLiteral("-missing")).ok);
}

TEST(RTFReader, HostileInputGivesAResultInLinearTime) {
    QElapsedTimer timer;
    // Started before the first input, so the limit at the end covers all the reads together.
    timer.start();
    // Not RTF at all, and truncated or unbalanced documents.
    EXPECT_FALSE(RTFReader::readRTF("plain text").ok);
    EXPECT_FALSE(RTFReader::readRTF("").ok);
    // Groups still open at the end of input are closed silently and their text is kept.
    EXPECT_EQ(text("{\\rtf1 cut {\\b off"), QStringLiteral("cut off"));
    // The first brace closes the document group, and everything after it is ignored.
    EXPECT_EQ(text("{\\rtf1 a}}}} b"), QStringLiteral("a"));
    // A picture or an attachment that is the document group's own ends with the document.
    EXPECT_EQ(text("{\\rtf1 a\\pict 00}\\pict}b"), QStringLiteral("a"));
    EXPECT_EQ(text("{\\rtf1 a\\NeXTGraphic x.png}\\NeXTGraphic}b"), QStringLiteral("a"));
    EXPECT_EQ(text("{\\rtf1 x\\"), QStringLiteral("x"));
    EXPECT_EQ(text("{\\rtf1 x\\'"), QStringLiteral("x"));
    // A single hexadecimal digit is still taken as a value, so \'4 yields the character with code
    // 4; the left(1) call leaves just "x".
    EXPECT_EQ(text("{\\rtf1 x\\'4"), QStringLiteral("x@").left(1) + QChar(4));
    // Huge parameters and \bin runs.
    EXPECT_EQ(text("{\\rtf1 a\\fs99999999999999999999 b\\uc99999999999 \\u99999999999 c\\bin99999999999 zz}"),
              QStringLiteral("ab\uFFFD"));
    // The three bytes "{}}" are raw data, so their braces must not close the group; b is still
    // read as text.
    EXPECT_EQ(text("{\\rtf1 a\\bin3 {}}b}"), QStringLiteral("ab"));
    // Broken \uc and a lone surrogate.
    EXPECT_EQ(text("{\\rtf1\\uc-5 \\u233 x\\u-10179 y}"), QStringLiteral("éx\uFFFDy"));
    // Invalid UTF-8 is read in the document's codepage.
    EXPECT_EQ(text("{\\rtf1 \xff\xfe}"), QStringLiteral("ÿþ"));
    // 100,000 nested groups.
    QByteArray deep = "{\\rtf1 ";
    // A reader that called itself once per group could run out of stack at this depth.
    deep += QByteArray(100000, '{') + "\\b deep" + QByteArray(100000, '}') + " after}";
    EXPECT_EQ(text(deep), QStringLiteral("deep after"));
    // A 50 MB hexadecimal picture.
    QByteArray big = "{\\rtf1 {\\pict\\pngblip ";
    // The letter a is a valid hexadecimal digit, so all of this counts as picture data, and none
    // of it may reach the plain text.
    big += QByteArray(50 * 1024 * 1024, 'a');
    big += "} tail}";
    const RTFReadResult r = RTFReader::readRTF(big);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.plainText, QStringLiteral(" tail"));
    // A time limit catches work that grows with the square of the input, which the small cases
    // would not reveal.
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
