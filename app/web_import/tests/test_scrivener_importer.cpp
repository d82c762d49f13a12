/*
 * Checks RTF-to-Markdown conversion end to end, and also the separate string passes for tags,
 * comments, footnotes, headings and HTML clean-up. The end-to-end cases write bytes to a scratch
 * file, convert it, and compare the Markdown, the error values and the image copies left on disk.
 * The other cases feed literal text to static functions or to an importer whose maps the test has
 * filled in. An importer object carries state from call to call, such as its comments and the
 * anchors it has given out, so the order of calls on one object can matter.
 */
#include "app/importers/Scrivener/ScrivenerImporter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/pipeline/tests/include_fixture.h"
#include "tests/support/QtPrinters.h"
#include "app/web_import/tests/StreamQString.h"
#include "app/importers/Scrivener/RTFDocumentImporters.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

// \'93 and \'94 are the curly double quotes of Windows-1252, the code page \ansicpg1252 declares.
// Each escape takes just two hex digits, so the q between them is plain text. The bold ends with
// its group, before the quotes.
const QByteArray kHello =
    "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 Helvetica;}\\f0 Hello {\\b world}\\'93q\\'94\\par}";

// One conversion's outcome. The assets folder is kept because the links in the Markdown contain
// its path, and a test needs it to build the expected text and to find the copies.
struct Converted {
    std::optional<ScrivenerImporter::ConversionResult> result;
    VTError error;
    QString assets;
};

// The importer is taken by value and is new by default, so no comments or anchors carry over
// between conversions.
Converted convertFile(const QString& path, ScrivenerImporter importer = {}) {
    Converted c;
    c.assets = testsupport::scratchDir("assets");
    // The same folder goes in for both folder arguments, so a test can look for one path in the
    // links and on disk.
    c.result = importer.convertRTFAtPath(path, c.assets, c.assets, false, nullptr, QString(),
                                         QString(), &c.error);
    return c;
}

// Returns an empty string when the conversion fails. An EXPECT is used because gtest's ASSERT
// macros return without a value and so don't compile in a function that returns a QString.
QString converted(const QByteArray& rtf, const char* name = "doc.rtf") {
    const QString path = testsupport::writeFile(testsupport::scratchDir("rtf") + '/' + name, rtf);
    const Converted c = convertFile(path);
    EXPECT_TRUE(c.result.has_value()) << c.error.message.toStdString();
    return c.result ? c.result->markdown : QString();
}

// A 1×1 PNG.
QByteArray pngBytes() {
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
}

}  // namespace

TEST(ScrivenerImporter, ConvertsRTFToMarkdown) {
    EXPECT_EQ(converted(kHello).trimmed(), QStringLiteral("Hello **world**“q”"));
    // Headings by size, lists, links, tables.
    const QString md = converted(
        "{\\rtf1{\\fonttbl\\f0 Helvetica;}\\f0\\fs48 Title\\par\\fs24 Body one\\par Body two\\par"
        "\\pard\\ls1 {\\listtext \\'95 }item\\par\\pard "
        "{\\field{\\*\\fldinst{HYPERLINK \"https://x.org\"}}{\\fldrslt site}}\\par"
        "\\trowd\\pard\\intbl A\\cell B\\cell\\row\\trowd\\pard\\intbl 1\\cell 2\\cell\\row\\pard\\par}");
    // Only the font size marks the heading: \fs counts half-points, so the title is 24 pt over a
    // 12 pt body, and it comes out at level three.
    EXPECT_TRUE(md.contains(QLatin1String("### Title"))) << md;
    // The \listtext group holds the bullet as drawn text (\'95 in Windows-1252); the Markdown
    // marker takes its place.
    EXPECT_TRUE(md.contains(QLatin1String("- item"))) << md;
    EXPECT_TRUE(md.contains(QLatin1String("[site](https://x.org)"))) << md;
    // RTF has no header cells: the header row is empty.
    EXPECT_TRUE(md.contains(QLatin1String("|||\n| --- | --- |\n| A | B |\n| 1 | 2 |"))) << md;
}

// The two failures carry different codes: 1 for a path that isn't there, 2 for a package that is
// there but can't be read.
TEST(ScrivenerImporter, MissingAndUnreadableFiles) {
    const Converted missing = convertFile(QStringLiteral("/nonexistent/file.rtf"));
    EXPECT_FALSE(missing.result);
    EXPECT_EQ(missing.error.domain, QStringLiteral("ScrivenerImporter"));
    EXPECT_EQ(missing.error.code, 1);
    EXPECT_EQ(missing.error.message, QStringLiteral("RTF file does not exist."));

    // An RTFD document is a folder with its text in TXT.rtf. Making only the folder gets past the
    // check for existence and fails at the reading step.
    const QString emptyRTFD = testsupport::scratchDir("rtfd") + QStringLiteral("/Empty.rtfd");
    QDir().mkpath(emptyRTFD);
    const Converted rtfd = convertFile(emptyRTFD);
    EXPECT_FALSE(rtfd.result);
    EXPECT_EQ(rtfd.error.code, 2);
    EXPECT_EQ(rtfd.error.message, QStringLiteral("Could not read RTFD document."));
}

TEST(ScrivenerImporter, ReadsEncodingsInOrder) {
    const QString dir = testsupport::scratchDir("enc");
    const QString text = QString::fromUtf8("{\\rtf1 caf\xC3\xA9\\par}");
    // FF FE is the little-endian byte order mark, so the low byte of each unit follows first: é
    // (U+00E9) is written E9 00.
    QByteArray utf16 = QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // This one has no byte order mark, so the order has to be worked out from the bytes: the
    // opening brace is 00 7B.
    QByteArray utf16be;
    for (const QChar c : text) utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    // No case names its encoding. In the last one, 0x8E alone is not valid UTF-8; it is é in Mac
    // Roman but Ž in Windows-1252, so the expected word tells those two apart.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"utf8.rtf", text.toUtf8(), "café"},
        {"utf16.rtf", utf16, "café"},
        {"utf16be.rtf", utf16be, "café"},
        {"roman.rtf", QByteArray("{\\rtf1 caf\x8e\\par}"), "café"},
    };
    for (const auto& c : cases) {
        const Converted r = convertFile(testsupport::writeFile(dir + '/' + c.name, c.bytes));
        // ASSERT leaves the whole test at the first encoding that fails, since the next line reads
        // the result; the file name in the message says which one it was.
        ASSERT_TRUE(r.result) << c.name;
        EXPECT_EQ(r.result->markdown.trimmed(), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST(ScrivenerImporter, EmbeddedAndLinkedImages) {
    const QByteArray hex = pngBytes().toHex();
    const QString path = testsupport::writeFile(
        testsupport::scratchDir("emb") + "/e.rtf",
        "{\\rtf1 See {\\*\\shppict {\\pict {\\*\\picprop filename image 1.png}\\picw1\\pich1\\pngblip " +
            hex + "}}\n after\\par}");
    const Converted c = convertFile(path);
    ASSERT_TRUE(c.result);
    const QString md = c.result->markdown;
    const QString assets = c.assets;
    // The alt text keeps the picture's name as given, while the file name has its space turned
    // into an underscore and gets an extension of its own, even after a name that already ends in
    // .png.
    EXPECT_TRUE(md.contains(QStringLiteral("![image 1.png](%1/image_1.png.png)").arg(assets))) << md;
    QFile written(assets + QStringLiteral("/image_1.png.png"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), pngBytes());

    ScrivenerImporter importer;
    const QString package = testsupport::scratchDir("linked");
    const QString source = testsupport::writeFile(package + "/pic.png", pngBytes());
    const QString notImage = testsupport::writeFile(package + "/fake.png", "text");
    const QString cache = testsupport::scratchDir("cache");
    // Both files lie in the package and end in .png, but only the first holds picture data. The
    // two-argument arg() fills both places in one pass, so a percent sign in the first path can't
    // be taken for a place marker.
    const QString out = importer.extractImagesFromRTF(
        QStringLiteral("\\{$SCRImageLink[w:1;h:1]=%1\\}\\n and \\{$SCRImageLink[w:1;h:1]=%2\\}")
            .arg(source, notImage),
        cache, cache, package);
    EXPECT_TRUE(out.startsWith(QStringLiteral("![pic](%1/pic.png)\n\n").arg(cache))) << out;
    // The placeholder of the file that is no picture stays in the text, so the reference isn't
    // lost, and nothing is copied for it.
    EXPECT_TRUE(out.contains(QLatin1String("SCRImageLink[w:1;h:1]=") + notImage)) << out;
    EXPECT_FALSE(QFileInfo::exists(cache + QStringLiteral("/fake.png")));

    // The line break is skipped and digits are taken in pairs: "ab" gives the byte AB and the c
    // left over is dropped. A single digit therefore gives no bytes.
    EXPECT_EQ(ScrivenerImporter::dataFromHexString(QStringLiteral("ab\nc")), QByteArray("\xAB", 1));
    EXPECT_TRUE(ScrivenerImporter::dataFromHexString(QStringLiteral("4")).isEmpty());
}

// A picture held in the text itself whose copy cannot be written (here the pictures' folder is
// a file) stays in the document inline, where it came back as a link to a file not there.
TEST(ScrivenerImporter, APictureThatCannotBeCopiedOutStaysInline) {
    // A regular file where a folder is wanted makes the write fail for every user, root included,
    // which taking away permissions would not do.
    const QString blocked = testsupport::writeFile(testsupport::scratchDir("blocked") + "/assets", "a file");
    const QByteArray png = pngBytes();

    ScrivenerImporter importer;
    const QString md = importer.extractImagesFromRTF(
        "See {\\*\\shppict {\\pict {\\*\\picprop filename shot}\\picw1\\pich1\\pngblip " +
            QString::fromLatin1(png.toHex()) + "}}\n after",
        blocked, blocked, QString());
    // The whole string is compared, so the text around the picture must come through unchanged
    // too. The hex of the RTF is encoded again as base64 for the data URI.
    EXPECT_EQ(md, "See ![shot](data:image/png;base64," + QString::fromLatin1(png.toBase64()) + ")\n after");

    const QString html = "<p><img src=\"data:image/png;base64," + QString::fromLatin1(png.toBase64()) + "\"></p>";
    // The HTML pass keeps the same rule: if the copy can't be written, the source stays as it was.
    EXPECT_EQ(ScrivenerImporter::rewriteImageSourcesInHTML(html, blocked, QString()), html);
}

// Numbering starts at 1 in each call, so two documents sharing one assets folder would both write
// image-1.gif. The prefix in the last argument keeps the second from replacing the first.
TEST(ScrivenerImporter, NumberedImageNamesArePerFile) {
    const QString assets = testsupport::scratchDir("shared");
    const QString html = QStringLiteral("<p><img src=\"data:image/gif;base64,R0lGOA==\"></p>");
    const QString a = ScrivenerImporter::rewriteImageSourcesInHTML(html, assets, QString(), QStringLiteral("aaaa"));
    const QString b = ScrivenerImporter::rewriteImageSourcesInHTML(html, assets, QString(), QStringLiteral("bbbb"));
    EXPECT_TRUE(a.contains(assets + QStringLiteral("/aaaa-image-1.gif"))) << a;
    EXPECT_TRUE(b.contains(assets + QStringLiteral("/bbbb-image-1.gif"))) << b;
    // A picture on the web keeps its address; only the embedded data above is turned into a file.
    EXPECT_EQ(ScrivenerImporter::rewriteImageSourcesInHTML(QStringLiteral("<img src=\"http://x/a.png\">"),
                                                           assets, QString()),
              QStringLiteral("<img src=\"http://x/a.png\">"));
}

TEST(ScrivenerImporter, CommentsAndFootnotes) {
    ScrivenerImporter importer;
    importer.comments.insert(QStringLiteral("A1"),
                             QVariantMap{{QStringLiteral("text"), QStringLiteral("Capital.")},
                                         {QStringLiteral("isFootnote"), true},
                                         {QStringLiteral("number"), QStringLiteral("3")}});
    importer.comments.insert(QStringLiteral("C2"),
                             QVariantMap{{QStringLiteral("text"), QStringLiteral("<b>Check</b> this")},
                                         {QStringLiteral("isFootnote"), false}});
    // The footnote takes the number stored with it, 3 here, and isn't counted afresh from 1. The
    // linked words stay in place and the definition goes to the end of the text.
    const QString md = importer.processAnnotationsAndComments(QStringLiteral("[Paris](scrivcmt://A1)"));
    EXPECT_TRUE(md.startsWith(QLatin1String("Paris[^3]"))) << md;
    EXPECT_TRUE(md.endsWith(QLatin1String("\n\n[^3]: Capital.\n\n"))) << md;
    // A comment that is no footnote becomes a span right after the linked words. Its text is
    // escaped, so tags typed in a comment show as characters and don't become markup.
    EXPECT_EQ(importer.processAnnotationsAndComments(QStringLiteral("[Lyon](scrivcmt://C2)")),
              QStringLiteral("Lyon<span class=\"vtscriv_annotation\">&lt;b&gt;Check&lt;/b&gt; this</span>"));
    // An id with no entry in the map leaves the link exactly as it was.
    EXPECT_EQ(importer.processAnnotationsAndComments(QStringLiteral("[x](scrivcmt://none)")),
              QStringLiteral("[x](scrivcmt://none)"));
    EXPECT_EQ(importer.processAnnotationsAndComments(
                  QStringLiteral("\\Scrv_annot \\color=red \\text={\\b Note}\\end_Scrv_annot")),
              QStringLiteral("<span class=\"vtscriv_annotation inline\">Note</span>"));

    importer.comments.insert(QStringLiteral("U"), QStringLiteral("caf\\u233 au lait"));
    EXPECT_EQ(importer.commentTextForUUID(QStringLiteral("U")), QStringLiteral("café au lait"));
    importer.comments.insert(QStringLiteral("V"), QStringLiteral("\\'93Hi\\'94 Tom &amp; Jerry   x"));
    // Quote escapes and HTML entities are both decoded, and the run of three spaces shrinks to
    // one.
    EXPECT_EQ(importer.commentTextForUUID(QStringLiteral("V")), QStringLiteral("“Hi” Tom & Jerry x"));

    QStringList notes;
    // References are numbered in the order the groups stand. The definitions aren't put into the
    // text but go to the caller's list in the same order, so its first entry belongs to [^fn1].
    const QString rtf = ScrivenerImporter::extractInlineFootnotesFromRTF(
        QStringLiteral("a{\\Scrv_fn=one\\end_Scrv_fn} b{\\Scrv_fn=two\\end_Scrv_fn}"), &notes);
    EXPECT_EQ(rtf, QStringLiteral("a[^fn1] b[^fn2]"));
    EXPECT_EQ(notes, QStringList({QStringLiteral("[^fn1]: one"), QStringLiteral("[^fn2]: two")}));

    // The italics are closed before the span and opened again after it. The span loses its
    // "inline" class on the way, and the bold element holding only a space disappears.
    EXPECT_EQ(ScrivenerImporter::moveAnnotationSpansOutsideFormatting(
                  QStringLiteral("<i>see <span class=\"vtscriv_annotation inline\">n</span> here</i><b> </b>")),
              QStringLiteral("<i>see </i><span class=\"vtscriv_annotation\">n</span><i> here</i>"));
}

// An RTF file opened on its own shows its footnotes (Word's, LibreOffice's, TextEdit's
// "{\footnote ...}" groups) as notes after its text, each referenced where it stood; the RTF
// reader leaves the groups out, so their words were gone from the preview.
TEST(ScrivenerImporter, AnRTFFilesFootnotesFollowItsText) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl\\f0 Times;}\\f0 A note here{\\super\\chftn}{\\footnote\\pard\\plain"
        "{\\super\\chftn} The note \\'93text\\'94 \\{braced\\} caf\\u233?.} and more.\\par"
        "\\trowd\\pard\\intbl In a cell{\\*\\footnote Cell note.}\\cell B\\cell\\row\\pard\\par "
        "Not a group: \\footnotes words.{\\footnote {}}\\par}";
    const QString path = testsupport::writeFile(testsupport::scratchDir("rtf") + QStringLiteral("/Notes.rtf"), rtf);
    ScrivenerImporter importer;
    QString assets;
    VTError error;
    const QString md = importer.markdownFromRTFDocumentAtPath(path, QString(), &assets, &error);
    EXPECT_FALSE(error) << error.message;
    EXPECT_TRUE(md.contains(QLatin1String("A note here[^rtf1] and more."))) << md;
    // The note's text must leave the cell and only its reference stay, or the table row would
    // break up.
    EXPECT_TRUE(md.contains(QLatin1String("| In a cell[^rtf2] | B |"))) << md;
    // \footnotes only begins like \footnote, so the whole control word has to be compared.
    EXPECT_TRUE(md.contains(QLatin1String("Not a group: words."))) << md;
    // The end of the text is matched exactly, so the empty footnote group may not add a third
    // definition.
    EXPECT_TRUE(md.endsWith(QStringLiteral("\n\n[^rtf1]: The note \u201Ctext\u201D {braced} caf\u00E9.\n[^rtf2]: Cell note.\n"))) << md;
}

TEST(ScrivenerImporter, HeadingsPlaceholdersAndAnchors) {
    ScrivenerImporter importer;
    EXPECT_EQ(importer.slugifyAnchor(QStringLiteral("Chapter One: The Start!")), QStringLiteral("chapter-one-the-start"));
    // Case and punctuation are gone from both titles, so they give the same slug, and the second
    // gets "-2". The importer remembers what it has handed out; swapping these two calls would
    // swap the results.
    EXPECT_EQ(importer.slugifyAnchor(QString::fromUtf8("Chapter One \xE2\x80\x94 The Start")),
              QStringLiteral("chapter-one-the-start-2"));
    EXPECT_EQ(ScrivenerImporter::urlSafeString(QStringLiteral("My File: Draft?")), QStringLiteral("My-File_-Draft"));
    // A blank title still gives a usable name.
    EXPECT_EQ(ScrivenerImporter::urlSafeString(QStringLiteral("  ")), QStringLiteral("document"));
    // The slash is replaced so that the name stays a single path component.
    EXPECT_EQ(ScrivenerImporter::urlSafeString(QStringLiteral("a/b")), QStringLiteral("a_b"));

    const struct {
        const char* tag;
        const char* out;
    } tags[] = {{"<$Scr_H::3>", "### "}, {"<$Scr_H::0>", "# "}, {"<$Scr_H::9>", "# "},
                {"<$Scr_Cs::1>", "\n"},  {"<$Scr_Xx>", ""},     {"<$unknown>", ""}};
    // Heading tags 0 and 9 have no Markdown level and fall back to one. Tags that aren't
    // recognised leave nothing behind.
    for (const auto& t : tags)
        EXPECT_EQ(importer.processScrivenerTag(QString::fromUtf8(t.tag), nullptr, QString(), QString()),
                  QString::fromUtf8(t.out));

    const QString project = testsupport::scratchDir("project") + QStringLiteral("/Book.scriv");
    QDir().mkpath(project + QStringLiteral("/parts"));
    testsupport::writeFile(project + QStringLiteral("/parts/a.txt"), "included");
    const QString outside = testsupport::writeFile(testsupport::scratchDir("secret") + "/s.txt", "secret");
    EXPECT_EQ(importer.processScrivenerTag(QStringLiteral("<$include:parts/a.txt>"), nullptr, project, QString()),
              QStringLiteral("included"));
    // Paths that leave the project or cache folder are refused.
    EXPECT_EQ(importer.processScrivenerTag(QStringLiteral("<$include:../../secret/s.txt>"), nullptr, project, QString()),
              QString());
    // The file exists and can be read, so the empty answer comes from the refusal and not from a
    // failed read.
    EXPECT_EQ(importer.processScrivenerTag(QStringLiteral("<$include:%1>").arg(outside), nullptr, project, QString()),
              QString());
    const QVariantMap info{{QStringLiteral("title"), QStringLiteral("Sec")},
                           {QStringLiteral("customMeta"), QVariantMap{{QStringLiteral("genre"), QStringLiteral("Noir")}}}};
    // The tag says Genre and the key is genre, so the lookup must not depend on case.
    EXPECT_EQ(importer.processScrivenerTag(QStringLiteral("<$custom:Genre>"), &info, project, QString()),
              QStringLiteral("Noir"));

    // Two levels are added: 1 becomes 3, while 6 stays at 6, the deepest there is. Underlined
    // headings count as levels 1 and 2, become 3 and 4, and lose their underline. "#NoSpace" is no
    // heading and stays.
    EXPECT_EQ(ScrivenerImporter::adjustMarkdownHeadings(QStringLiteral("# Intro\n###### Deep\nTitle\n=====\nSub\n---\n#NoSpace"), 2),
              QStringLiteral("### Intro\n###### Deep\n### Title\n#### Sub\n#NoSpace"));
    EXPECT_EQ(ScrivenerImporter::adjustMarkdownHeadings(QStringLiteral("## **Bold**"), 3), QStringLiteral("##### Bold"));
    // A value of 1 shifts nothing, although 2 adds two levels and 3 adds three.
    EXPECT_EQ(ScrivenerImporter::adjustMarkdownHeadings(QStringLiteral("# Intro"), 1), QStringLiteral("# Intro"));
}

TEST(ScrivenerImporter, SourcePreprocessingAndCleanUp) {
    ScrivenerImporter importer;
    // The link below finds its anchor by this id, so the entry has to be there before the text is
    // processed.
    importer.uuidToAnchorMap.insert(QStringLiteral("AB-1"), QStringLiteral("chapter-one"));
    const QString link = QStringLiteral(
        "{\\field{\\*\\fldinst{HYPERLINK \"x-scrivener-item://AB-1\"}}{\\fldrslt Chapter One}}");
    EXPECT_EQ(importer.preprocessRTF(link, nullptr, QString(), QString(), true), QStringLiteral("[Chapter One](#chapter-one)"));
    // With the last argument false the same field comes back unchanged.
    EXPECT_EQ(importer.preprocessRTF(link, nullptr, QString(), QString(), false), link);
    EXPECT_EQ(importer.preprocessRTF(QString::fromUtf8("it\xE2\x80\x99s \xE2\x80\x94 \\page x"), nullptr, QString(), QString(), true),
              QStringLiteral("it's --- \n\n<!--BREAK-->\n\nx"));
    // Both spaces after \i survive, so the words don't run together; the one after the codes at
    // the start goes.
    EXPECT_EQ(ScrivenerImporter::cleanRTFCodesFromString(QStringLiteral("\\f0\\fs24 Hello\\i  world\\i0")),
              QStringLiteral("Hello  world"));

    // A fence stuck to the text before it gets its own line, both forms of br become two spaces
    // and a line break, and five line breaks shrink to two.
    EXPECT_EQ(ScrivenerImporter::postprocessMarkdown(QStringLiteral("a```\nx\n```<br>b<br />c\n\n\n\n\nd")),
              QStringLiteral("a\n```\nx\n```  \nb  \nc\n\nd"));
    EXPECT_EQ(ScrivenerImporter::postprocessMarkdown(QStringLiteral("$$x$$")), QStringLiteral("\n$$x\n$$\n"));
}

TEST(ScrivenerImporter, UnrtfFallback) {
    const auto html = ScrivenerImporter::htmlFromUnrtf(
        testsupport::writeFile(testsupport::scratchDir("unrtf") + "/a.rtf", kHello));
    // Only one word is looked for, since the markup around it is up to the converter.
    ASSERT_TRUE(html.has_value());
    EXPECT_TRUE(html->contains(QLatin1String("world"))) << html->toStdString();
    EXPECT_FALSE(ScrivenerImporter::htmlFromUnrtf(QStringLiteral("/nonexistent.rtf")).has_value());
}

TEST(ScrivenerImporter, HostileRTFFilesConvertInLinearTime) {
    QElapsedTimer timer;
    timer.start();
    const QByteArray cases[] = {
        "{\\rtf1 unbalanced {{{\\b x",
        "{\\rtf1 a\\bin999999999999 b}",
        QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + "}",
        "{\\rtf1\\uc99999 \\u233 broken\\uc-1 \\u233 x}",
        "{\\rtf1 \xC3\x28 invalid \xFF utf8}",
    };
    // The helper expects a result, so broken input too must give a document and not an error.
    for (const QByteArray& rtf : cases) converted(rtf);
    EXPECT_TRUE(converted(cases[2]).contains(QLatin1String("deep")));
    // One limit covers all six conversions, the deeply nested case being converted twice.
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(ScrivenerImporter, SingleDocumentKeepsItsAssetsFolder) {
    const QString path = testsupport::writeFile(testsupport::scratchDir("single") + "/My Doc.rtf", kHello);
    const QString destination = testsupport::scratchDir("single") + "/out.md";
    ScrivenerImporter importer;
    QString first, second;
    const QString md = importer.markdownFromRTFDocumentAtPath(path, destination, &first);
    importer.markdownFromRTFDocumentAtPath(path, QString(), &second);
    EXPECT_EQ(md.trimmed(), QStringLiteral("Hello **world**“q”"));
    // The assets folder is the same with and without a destination, so it doesn't depend on where
    // the Markdown goes.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.endsWith(QLatin1String("-My-Doc-assets"))) << first.toStdString();
    QFile out(destination);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // The file must equal the returned text exactly, trailing whitespace included.
    EXPECT_EQ(QString::fromUtf8(out.readAll()), md);
}

TEST(RTFDocumentImporters, RTFIncludeRendersThroughTheInstalledImporter) {
    // This sets an importer shared by the whole process, which the last line of the test takes
    // away again.
    VTRTFDocumentImporters::install();
    IncludeFixture f;
    f.write("part.rtf", kHello);
    f.open("main.md", "Intro\n<<[part.rtf]\nOutro\n");
    const QString out = f.markdownPass(f.facts.text);
    EXPECT_TRUE(out.contains(QStringLiteral("Hello **world**“q”"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("vterrormsg"))) << out.toStdString();
    // The checks above are EXPECTs, so this line is reached even when they fail, and later tests
    // don't find the importer still installed.
    VTDocumentImporters::setShared(nullptr);
}

TEST(ScrivenerImporter, RTFDPackageWithAttachment) {
    const QString dir = testsupport::scratchDir("pkg") + QStringLiteral("/Note.rtfd");
    QDir().mkpath(dir);
    testsupport::writeFile(dir + QStringLiteral("/TXT.rtf"),
                           "{\\rtf1 Pic {{\\NeXTGraphic a.png \\width1 \\height1}\\'ac} end\\par}");
    testsupport::writeFile(dir + QStringLiteral("/a.png"), pngBytes());
    const Converted c = convertFile(dir);
    ASSERT_TRUE(c.result) << c.error.message.toStdString();
    EXPECT_TRUE(c.result->markdown.contains(QLatin1String("Pic ![]("))) << c.result->markdown;
    // The copy's name starts with a prefix the test doesn't know, so it is found by its ending and
    // the link is then compared with the name found.
    const QStringList copies = QDir(c.assets).entryList({QStringLiteral("*-image-1.png")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(c.result->markdown.contains(c.assets + QLatin1Char('/') + copies.first()));
}
