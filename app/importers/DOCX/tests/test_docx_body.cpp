// Paragraphs and runs, headings, lists, links, fields, pictures, footnotes and rules.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <QCoreApplication>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTRenderTexts.h"
#include "app/importers/DOCX/tests/DOCXTestSupport.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TimeBounds.h"

using namespace docxtest;

namespace {

// The same part name that convertBody uses; tests that add styles, relationships or notes beside
// the body pair it with document() themselves and go through convertParts.
const QString kDoc = QStringLiteral("word/document.xml");
const QString B = QStringLiteral("<w:b/>");
const QString I = QStringLiteral("<w:i/>");

QString hl(const char* color) { return QStringLiteral("<w:highlight w:val=\"%1\"/>").arg(QLatin1String(color)); }
// Paragraph style for the second argument of p(). Character styles sit in w:rStyle instead, and
// the cases write those out by hand as run properties.
QString style(const char* id) { return QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(QLatin1String(id)); }

// Every case here is a package with nothing but a main part, so styles such as Code, CodeBlock and
// InlineCODE have to be recognised by their id alone. r() inserts its text as it is, which is why
// the cases write &lt; and &amp; themselves.
TEST(DOCXRuns, Marks) {
    // Delimiters grow with the content: the longest run of backticks in "a`b ``c" is two, so the
    // span uses three, and a line of three backticks inside a code paragraph gives a fence of
    // four. "x`" ends in a backtick, so its two-backtick span is padded with spaces. Marks of
    // neighbouring runs are merged before writing, hence **xy** and not **x****y**. A colour that
    // is not known falls back to yellow, and a highlight that opens the document gets a hidden
    // empty span in front of it.
    expectCases({
        {"bold between plain", p(r("a ") + r("b", B) + r(" c")), "a **b** c"},
        {"bold at the end", p(r("a ") + r("b", B)), "a **b**"},
        {"adjacent bold runs", p(r("x", B) + r("y", B) + r(" z")), "**xy** z"},
        {"bold italic then plain", p(r("bi", B + I) + r(" p")), "_**bi**_ p"},
        {"w:b off", p(r("a", "<w:b w:val=\"0\"/>") + r("b", "<w:b w:val=\"false\"/>") + r("c", "<w:i w:val=\"off\"/>")), "abc"},
        {"yellow then green",
         p(r("y", hl("yellow")) + r("g", hl("green"))),
         "<span style=\"display:none\"></span><mark class=\"vthighlight yellow\">y</mark><mark "
         "class=\"vthighlight green\">g</mark>"},
        {"unknown colour", p(r("t ") + r("u", hl("puce"))), "t <mark class=\"vthighlight yellow\">u</mark>"},
        {"inline code", p(r("call ") + r("f()", "<w:rStyle w:val=\"InlineCODE\"/>")), "call `f()`"},
        {"code paragraph", p(r("x &lt; 1 &amp;&amp; y") + "<w:r><w:br/></w:r>" + r("z", "<w:rStyle w:val=\"Code\"/>"), style("CodeBlock")),
         "```\nx < 1 && y\nz\n```"},
        {"a break inside a run of code", p("<w:r><w:t>one</w:t><w:br/><w:t>two</w:t></w:r>", style("Code")),
         "```\none\ntwo\n```"},
        // Code holds its own delimiters: a longer span, a longer fence.
        {"backticks in inline code", p(r("a`b ``c", "<w:rStyle w:val=\"Code\"/>")), "```a`b ``c```"},
        {"a backtick at the end of inline code", p(r("x`", "<w:rStyle w:val=\"Code\"/>")), "`` x` ``"},
        {"bold inline code", p(r("f()", B + "<w:rStyle w:val=\"Code\"/>")), "**`f()`**"},
        {"a fence line in a code paragraph", p(r("```") + "<w:r><w:br/></w:r>" + r("x"), style("Code")),
         "````\n```\nx\n````"},
        {"a code paragraph in a list is escaped text",
         p(r("&lt;b&gt;"), style("Code") + "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"),
         "- &lt;b>"},
        {"text is escaped", p(r("a &lt;b&gt; &amp; c")), "a &lt;b> &amp; c"},
        // (As the document's first line it would read as metadata: its colon is a reference.)
        {"a footnote label is text", p(r("a") + "<w:r><w:footnoteReference w:id=\"1]: &lt;b&gt;\"/></w:r>"),
         "a[^1]&#58; &lt;b>]\n\n\n[^1]: &lt;b>]: "},
        {"link text is escaped", p("<w:hyperlink r:id=\"none\">" + r("&lt;i&gt;", "<w:rStyle w:val=\"Code\"/>") + "</w:hyperlink>"),
         "&lt;i>"},
        {"old properties of a change", p(r("plain", "<w:rPrChange w:author=\"A\"><w:rPr><w:b/></w:rPr></w:rPrChange>")), "plain"},
        // Tabs, breaks and non-breaking hyphens part the words they stand between; a tab stop
        // of the paragraph's properties is no text.
        {"tabs, breaks and hyphens",
         p("<w:r><w:t>Tab</w:t><w:tab/><w:t>eta</w:t><w:br/><w:t>after</w:t><w:br w:type=\"page\"/><w:t>page</w:t>"
           "<w:noBreakHyphen/><w:t>long</w:t><w:cr/><w:t>end</w:t></w:r>",
           "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>"),
         "Tab eta after page\u2011long end"},
        // Marks hug their words, white space at a run's ends outside them.
        {"bold before a break", p("<w:r><w:rPr><w:b/></w:rPr><w:t>Name</w:t><w:br/></w:r>" + r("Street")), "**Name** Street"},
        {"white space at a bold run's ends", p(r("a") + r(" b ", B) + r(" ", I) + r("c ", I)), "a **b**  _c_ "},
        {"a tab in code", p("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>", style("Code")), "```\na\tb\n```"},
        {"only the choice of alternate content",
         p("<mc:AlternateContent><mc:Choice Requires=\"wps\">" + r("once") +
           "</mc:Choice><mc:Fallback>" + r("twice") + "</mc:Fallback></mc:AlternateContent>"),
         "once"},
    });
}

// A heading can come from the style id, from the name the styles part gives that id, or from an
// outline level. Each row puts one such property on the same one-word paragraph.
TEST(DOCXParagraphs, Headings) {
    // The id berschrift2 says nothing by itself and becomes a heading through its name, "heading
    // 2". Heading3Char has a heading name too, but it is a character style, so a paragraph that
    // points at it must stay plain.
    const QByteArray styles =
        "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"berschrift2\"><w:name w:val=\"heading 2\"/>"
        "</w:style><w:style w:type=\"character\" w:styleId=\"Heading3Char\"><w:name w:val=\"heading 3\"/>"
        "</w:style></w:styles>";
    // Outline levels count from zero: 0 gives one hash, 6 would be a seventh level and is held at
    // six hashes, as is 8, while 9 means body text. The style id Heading7 is not held at six but
    // gives plain text. Ids match whatever their case or spaces, and a style inside w:pPrChange is
    // the former one and does not count.
    const struct {
        const char* props;
        const char* markdown;
    } cases[] = {
        {"<w:pStyle w:val=\"Heading2\"/>", "## Title"},
        {"<w:pStyle w:val=\"heading 2\"/>", "## Title"},
        {"<w:pStyle w:val=\"HEADING2\"/>", "## Title"},
        {"<w:pStyle w:val=\"berschrift2\"/>", "## Title"},
        {"<w:pStyle w:val=\"Heading3Char\"/>", "Title"},
        {"<w:pStyle w:val=\"Heading7\"/>", "Title"},
        {"<w:outlineLvl w:val=\"0\"/>", "# Title"},
        {"<w:outlineLvl w:val=\"6\"/>", "###### Title"},
        {"<w:outlineLvl w:val=\"8\"/>", "###### Title"},
        {"<w:outlineLvl w:val=\"9\"/>", "Title"},
        {"<w:pPrChange><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr></w:pPrChange>", "Title"},
    };
    // A new package for each row, so no row can lean on another; the property string is printed on
    // failure because the rows have no names.
    for (const auto& c : cases) {
        const Outcome o = convertParts({{QStringLiteral("word/styles.xml"), styles},
                                        {kDoc, document(p(r("Title"), QLatin1String(c.props)))}});
        EXPECT_EQ(o.markdown(), QLatin1String(c.markdown)) << c.props;
    }
    // Without a styles part the Heading form of ids is still found.
    EXPECT_EQ(convertBody(p(r("T"), style("Heading1"))), QStringLiteral("# T"));
}

// Constructs that break a paragraph apart or stand on lines of their own: border lines, text boxes
// and display equations.
TEST(DOCXParagraphs, RulesAndTextBoxes) {
    const QString border = QStringLiteral("<w:pBdr><w:bottom w:val=\"single\"/></w:pBdr>");
    // A bottom border turns into a rule after the paragraph's text, or into the rule alone when
    // the paragraph is empty. A text box splits the paragraph around it: the heading mark stays
    // with "before " and does not come back for "after", which follows as plain text. The $$ marks
    // of an equation paragraph move to their own lines.
    expectCases({
        {"empty bordered paragraph", p(r("A")) + p("", border) + p(r("B")), "A\n\n\n* * *\n\n\nB"},
        {"bordered paragraph with text", p(r("Above the line"), border), "Above the line\n\n\n* * *"},
        {"text box inside a paragraph",
         p(r("before ") + "<w:r><w:drawing><w:txbxContent>" + p(r("inside")) +
               "</w:txbxContent></w:drawing></w:r>" + r("after"),
           style("Heading1")),
         "# before \n\n\ninside\n\nafter"},
        {"display equation paragraph", p(r("$$x$$")), "$$\nx\n$$"},
    });
}

// Checks how a list item finds its marker and its indent, through both the numbering part and the
// fallback without one.
TEST(DOCXLists, NumberingAndLevels) {
    // An item's number id leads to a w:num, that to an abstract definition, and that to the format
    // of the item's level. The ids differ at each hop (1 to 10, 2 to 20), so a lookup that skipped
    // the middle step would find nothing.
    const QByteArray numbering =
        "<w:numbering>"
        "<w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl><w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"lowerLetter\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"20\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"20\"/></w:num>"
        "</w:numbering>";
    // Builds one list paragraph. A negative level leaves w:ilvl out altogether, which is not the
    // same input as level 0 even though both come out without an indent.
    const auto item = [](const char* text, int num, int level) {
        const QString lvl = level < 0 ? QString() : QStringLiteral("<w:ilvl w:val=\"%1\"/>").arg(level);
        return p(r(QLatin1String(text)), QStringLiteral("<w:numPr>%1<w:numId w:val=\"%2\"/></w:numPr>").arg(lvl).arg(num));
    };
    // Two lists run straight into each other, with opposite formats at levels 0 and 1, so a mix-up
    // of the definitions shows at once. Level 2 of the first list is lowerLetter, which comes out
    // as a dash and not as a number. Number id 0 has no w:num in the part and still gives a
    // bullet.
    const QString body = item("one", 1, 0) + item("sub", 1, 1) + item("letter", 1, 2) +
                         item("bullet", 2, 0) + item("numbered", 2, 1) +
                         // No level of its own: looked up at level 0 and not indented.
                         item("no level", 2, -1) + item("off", 0, 0) + p(r("after"));
    const Outcome o = convertParts({{QStringLiteral("word/numbering.xml"), numbering}, {kDoc, document(body)}});
    // Each level indents by four spaces, so "letter" at level 2 has eight. Items follow each other
    // after a single newline, while the plain paragraph that ends the list is set off by three.
    EXPECT_EQ(o.markdown(), QStringLiteral("1. one\n    - sub\n        - letter\n- bullet\n    1. numbered\n"
                                           "- no level\n- off\n\n\nafter"));
    // Without a numbering part every item is bulleted.
    EXPECT_EQ(convertBody(item("a", 1, 0) + item("b", 1, 0)), QStringLiteral("- a\n- b"));
}

// Links reach the converter in two ways, as w:hyperlink elements that name a relationship and as
// fields that carry the address in their instruction. Both must end in the same Markdown form.
TEST(DOCXLinks, HyperlinksAndFields) {
    // The first relationship has the full type address and the second just its last word. The
    // second holds a script address, which must not reach the output as a link.
    const QByteArray rels = relationships(
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"https://example.com/a\" TargetMode=\"External\"/>"
        "<Relationship Id=\"rId2\" Type=\"hyperlink\" Target=\"javascript:alert(1)\"/>");
    // Adds the relationships part to every body, since convertBody writes a main part alone and
    // rId1 would then lead nowhere.
    const auto convert = [&](const QString& body) {
        return convertParts({{QStringLiteral("word/_rels/document.xml.rels"), rels}, {kDoc, document(body)}}).markdown();
    };
    // A field is spread over separate runs: the instruction stands between begin and separate, the
    // result between separate and end.
    const QString fieldBegin = QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>");
    const QString fieldSep = QStringLiteral("<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>");
    const QString fieldEnd = QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
    // Marks go outside the link, so bold text followed by a bold link shares one pair of
    // asterisks: **x [l](...)**. A link without a usable target, such as a bare anchor or the
    // script address, keeps its words and loses the link. A PAGE field leaves its stored result,
    // 7.
    const struct {
        const char* name;
        QString body;
        QString markdown;
    } cases[] = {
        {"link", p(r("see ") + "<w:hyperlink r:id=\"rId1\">" + r("the site") + "</w:hyperlink>"), "see [the site](https://example.com/a)"},
        {"bold link", p("<w:hyperlink r:id=\"rId1\">" + r("bold", B) + "</w:hyperlink>"), "**[bold](https://example.com/a)**"},
        {"bold link in bold text", p(r("x ", B) + "<w:hyperlink r:id=\"rId1\">" + r("l", B) + "</w:hyperlink>"), "**x [l](https://example.com/a)**"},
        {"anchor", p("<w:hyperlink w:anchor=\"top\">" + r("to top") + "</w:hyperlink>"), "to top"},
        {"script link", p("<w:hyperlink r:id=\"rId2\">" + r("click") + "</w:hyperlink>"), "click"},
        {"hyperlink field",
         p(fieldBegin + "<w:r><w:instrText xml:space=\"preserve\"> HYPERLINK \"https://example.org/f\" </w:instrText></w:r>" +
           fieldSep + r("field link") + fieldEnd),
         "[field link](https://example.org/f)"},
        {"page field", p(r("page ") + fieldBegin + "<w:r><w:instrText> PAGE </w:instrText></w:r>" + fieldSep + r("7") + fieldEnd), "page 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert(c.body), c.markdown) << c.name;
}

// The least markup that counts as a picture: a blip whose r:embed names a relationship. The
// relationship's target is relative to the word folder, so media/a.png means the part
// word/media/a.png.
QString drawing(const char* relId) {
    return QStringLiteral("<w:r><w:drawing><a:graphic><a:graphicData><a:blip r:embed=\"%1\"/>"
                          "</a:graphicData></a:graphic></w:drawing></w:r>").arg(QLatin1String(relId));
}

// Follows pictures from relationship to part to a file in the assets folder, with name clashes,
// repeated use and targets that lead to no picture.
TEST(DOCXPictures, AreCopiedIntoTheAssetsFolder) {
    // i1 and i2 share a file name in different folders, so one of them has to be renamed. The
    // target of i3 ends in ".." and names no file, and i4 points at a part the package does not
    // hold.
    const QByteArray rels = relationships(
        "<Relationship Id=\"i1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/my pic(1).png\"/>"
        "<Relationship Id=\"i2\" Type=\"image\" Target=\"media/other/my pic(1).png\"/>"
        "<Relationship Id=\"i3\" Type=\"image\" Target=\"media/..\"/>"
        "<Relationship Id=\"i4\" Type=\"image\" Target=\"media/missing.png\"/>");
    // i1 is used twice, on either side of other pictures, to show that a second use refers to the
    // file already copied.
    const Outcome o = convertParts({
        {QStringLiteral("word/_rels/document.xml.rels"), rels},
        {QStringLiteral("word/media/my pic(1).png"), QByteArray("first")},
        {QStringLiteral("word/media/other/my pic(1).png"), QByteArray("second")},
        {kDoc, document(p(drawing("i1")) + p(drawing("i2")) + p(drawing("i1")) + p(drawing("i3")) + p(drawing("i4")))},
    });
    // Must hold before o.result is dereferenced below. Tests that compare o.markdown() can do
    // without this check, as that returns "<failed>" for an empty result.
    ASSERT_TRUE(o.result);
    const QString first = QDir(o.assetPath).filePath(QStringLiteral("my pic(1).png"));
    // The clashing name gets its number before the extension, so the file keeps its type.
    const QString second = QDir(o.assetPath).filePath(QStringLiteral("my pic(1)-2.png"));
    EXPECT_EQ(testsupport::readFile(first), QByteArray("first"));
    EXPECT_EQ(testsupport::readFile(second), QByteArray("second"));
    // Builds the expected link target. Spaces are encoded, the characters in the second argument
    // stay as they are, and parentheses are encoded by force because a bare one could end the
    // Markdown target early.
    const auto ref = [](const QString& path) {
        return QStringLiteral("![image](") +
               QString::fromLatin1(QUrl::toPercentEncoding(path, "!$&'*+,/:;=?@", "()")) + QLatin1Char(')');
    };
    // The paragraphs of i3 and i4 leave no trace, not even the blank lines that would part them
    // from the text before.
    EXPECT_EQ(o.result->markdown, ref(first) + "\n\n\n" + ref(second) + "\n\n\n" + ref(first));
    // Pins the encoding to a value written by hand, so the check does not rest on the ref helper
    // alone.
    EXPECT_TRUE(o.result->markdown.contains(QStringLiteral("my%20pic%281%29.png")));
    // Two files for three references: the repeated picture was not copied again.
    EXPECT_EQ(QDir(o.assetPath).entryList(QDir::Files).size(), 2);
}

// A picture's name may be longer than a file system takes (a package's names may run to 64 kB):
// it is copied under a shorter name with its extension, never left out or failing the import.
TEST(DOCXPictures, ANameTooLongForTheDiskIsShortened) {
    // 304 characters with the extension, well over the 255 bytes that common file systems allow
    // for a name.
    const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".png");
    // The picture is used twice, so the shortened name has to be remembered for the second
    // reference and not made anew.
    const Outcome o = convertParts({
        {QStringLiteral("word/_rels/document.xml.rels"),
         relationships("<Relationship Id=\"i1\" Type=\"image\" Target=\"media/" + longName + "\"/>")},
        {QStringLiteral("word/media/") + longName, QByteArray("long")},
        {kDoc, document(p(drawing("i1")) + p(drawing("i1")))},
    });
    ASSERT_TRUE(o.result);
    const QStringList files = QDir(o.assetPath).entryList(QDir::Files);
    // Fatal on purpose, because first() below needs a list that is not empty.
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().endsWith(QStringLiteral(".png")));
    // Measured in UTF-8 bytes and not in characters, as that is how the limit on file names is
    // counted on common file systems.
    EXPECT_LE(files.first().toUtf8().size(), 255);
    EXPECT_EQ(testsupport::readFile(QDir(o.assetPath).filePath(files.first())), QByteArray("long"));
    // Both references must use the name the file really has on disk, not the one from the package.
    EXPECT_EQ(o.result->markdown.count(files.first()), 2) << o.result->markdown.toStdString();
}

// The cap counts different pictures, not the places where they are used.
TEST(DOCXPictures, BeyondTheCapAreLeftOut) {
    const QByteArray rels = relationships(
        "<Relationship Id=\"i1\" Type=\"image\" Target=\"media/a.png\"/>"
        "<Relationship Id=\"i2\" Type=\"image\" Target=\"media/b.png\"/>");
    // The other limits keep their defaults. convertParts takes no limits, so this test writes the
    // package and converts it in two steps.
    DOCXToMarkdownConverter::Limits one;
    one.maxPictures = 1;
    const Outcome o = convertPackage(
        writePackage({{QStringLiteral("word/_rels/document.xml.rels"), rels},
                      {QStringLiteral("word/media/a.png"), QByteArray("a")},
                      {QStringLiteral("word/media/b.png"), QByteArray("b")},
                      {kDoc, document(p(drawing("i1")) + p(drawing("i2")) + p(drawing("i1")))}}),
        one);
    ASSERT_TRUE(o.result);
    // The second use of i1 comes after the cap has already turned i2 away, and it still shows,
    // since its file was copied before.
    EXPECT_EQ(o.result->markdown.count(QStringLiteral("a.png")), 2);
    EXPECT_FALSE(o.result->markdown.contains(QStringLiteral("b.png")));
    // Said, not dropped in silence.
    EXPECT_EQ(o.result->notice, QStringLiteral("Left out of this Word document: 1 picture (a document may have at most 1)."));
}

// Tests the naming helper directly, without a package, for sequences that are awkward to set up
// with pictures.
TEST(DOCXPictures, DistinctNamesCountOnPerName) {
    importers::DistinctFileNames names;
    // The claims inside the braces run from left to right, so the order matters. The second p.png
    // becomes p-2.png; the real p-2.png then finds its name taken and becomes p-2-2.png; the next
    // p.png skips the used 2 and becomes p-3.png. A name without an extension gets the number at
    // its end.
    const QStringList got{names.claim("p.png"), names.claim("p.png"), names.claim("p-2.png"),
                          names.claim("p.png"), names.claim("x"), names.claim("x")};
    EXPECT_EQ(got, (QStringList{"p.png", "p-2.png", "p-2-2.png", "p-3.png", "x", "x-2"}));
}

// The definitions at the end follow the order in which the text first refers to them, whatever
// their ids or their order in the footnotes part.
TEST(DOCXFootnotes, AreListedOnceInOrderOfFirstReference) {
    // Note -1 is the separator and is never referred to, so it must not be listed. Note 1 has its
    // own number mark, split runs and two paragraphs; note 2 is empty.
    const QByteArray footnotes =
        "<w:footnotes><w:footnote w:id=\"-1\"><w:p><w:r><w:t>separator</w:t></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"1\"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t>One &amp; </w:t></w:r><w:r><w:t>only</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>second para</w:t></w:r></w:p></w:footnote>"
        "<w:footnote w:id=\"2\"><w:p/></w:footnote></w:footnotes>";
    const QString ref1 = QStringLiteral("<w:r><w:footnoteReference w:id=\"1\"/></w:r>");
    const QString ref2 = QStringLiteral("<w:r><w:footnoteReference w:id=\"2\"/></w:r>");
    // Note 2 is met first, then note 1, then note 2 again, which must not add a second definition.
    const Outcome o = convertParts({{QStringLiteral("word/footnotes.xml"), footnotes},
                                    {kDoc, document(p(r("a") + ref2 + r(" b") + ref1) + p(r("c") + ref2))}});
    // An empty note still gets its definition, so that its reference leads somewhere. The two
    // paragraphs of note 1 are joined by a space, which keeps the definition on one line.
    EXPECT_EQ(o.markdown(), QStringLiteral("a[^2] b[^1]\n\n\nc[^2]\n\n\n[^2]: \n[^1]: One &amp; only second para"));
}

// Endnotes come from a part of their own and share the list at the end with the footnotes.
TEST(DOCXFootnotes, EndnotesAreNotesToo) {
    const QByteArray footnotes = "<w:footnotes><w:footnote w:id=\"1\"><w:p><w:r><w:t>A footnote</w:t></w:r></w:p></w:footnote></w:footnotes>";
    // Both parts use id 1, so the ids alone would clash; the endnote is told apart by an "e"
    // before its number.
    const QByteArray endnotes =
        "<w:endnotes><w:endnote w:id=\"0\" w:type=\"separator\"><w:p><w:r><w:separator/></w:r></w:p></w:endnote>"
        "<w:endnote w:id=\"1\"><w:p><w:r><w:t>An endnote</w:t><w:tab/><w:t>apart</w:t></w:r></w:p></w:endnote></w:endnotes>";
    // The endnote is referred to first and is therefore listed first: one order runs through both
    // kinds of note.
    const Outcome o = convertParts({{QStringLiteral("word/footnotes.xml"), footnotes},
                                    {QStringLiteral("word/endnotes.xml"), endnotes},
                                    {kDoc, document(p(r("a") + "<w:r><w:endnoteReference w:id=\"1\"/></w:r>" + r(" b") +
                                                      "<w:r><w:footnoteReference w:id=\"1\"/></w:r>"))}});
    EXPECT_EQ(o.markdown(), QStringLiteral("a[^e1] b[^1]\n\n\n[^e1]: An endnote apart\n[^1]: A footnote"));
}

// A reference inside a run of text stands where it is in the run, after the words before it.
TEST(DOCXFootnotes, AReferenceInsideARunFollowsItsText) {
    // One note serves both halves of the test, the body paragraph and the table cell.
    const QByteArray footnotes = "<w:footnotes><w:footnote w:id=\"1\"><w:p><w:r><w:t>Note</w:t></w:r></w:p></w:footnote></w:footnotes>";
    // A single run with text, reference and text as children. Gathering the run's text first and
    // adding the reference afterwards would give "word next[^1]".
    const QString run = QStringLiteral("<w:r><w:t>word</w:t><w:footnoteReference w:id=\"1\"/><w:t xml:space=\"preserve\"> next</w:t></w:r>");
    const Outcome body = convertParts({{QStringLiteral("word/footnotes.xml"), footnotes}, {kDoc, document(p(run))}});
    EXPECT_EQ(body.markdown(), QStringLiteral("word[^1] next\n\n\n[^1]: Note"));
    // The same run in a table cell, where the order must hold as well. The cell's text is 13
    // characters wide, and the line under it is padded to match.
    const Outcome cell = convertParts({{QStringLiteral("word/footnotes.xml"), footnotes},
                                       {kDoc, document("<w:tbl><w:tr><w:tc>" + p(run) + "</w:tc></w:tr></w:tbl>")}});
    EXPECT_EQ(cell.markdown(), QStringLiteral("| word[^1] next |\n| ---           |\n\n\n[^1]: Note"));
}

// The three markers as functions, each in a run of its own, so that the tests below can place them
// freely: in different paragraphs, nested, or with one left out.
QString fieldBegin() { return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"); }
QString fieldSeparator() { return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"); }
QString fieldEnd() { return QStringLiteral("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"); }
// The text goes into the XML as it is, so an ampersand or angle bracket would have to be escaped
// by the caller; quotes are fine here.
QString instruction(const QString& text) {
    return QStringLiteral("<w:r><w:instrText xml:space=\"preserve\">%1</w:instrText></w:r>").arg(text);
}
// A whole field. The code is plain text, but the result is ready-made run markup, which is what
// lets one field be the result of another.
QString field(const QString& code, const QString& result) {
    return fieldBegin() + instruction(code) + fieldSeparator() + result + fieldEnd();
}

// Fields nest: a table of contents is one field around a link field per entry, each holding a
// page-number field; an IF field holds fields in its instruction. What a field shows is its
// result, in place; its instruction never shows.
TEST(DOCXLinks, NestedFieldsShowTheirResultsInPlace) {
    // One line of a table of contents: a link field whose result holds the title, a tab and a
    // page-number field. Its link has a place in the document but no address, so only words
    // remain, and the tab becomes a space: "Introduction 1".
    const auto entry = [](const QString& title, const QString& page) {
        return field(QStringLiteral(" HYPERLINK \\l \"_Toc%1\" ").arg(page),
                     r(title) + "<w:r><w:tab/></w:r>" + field(QStringLiteral(" PAGEREF _Toc%1 \\h ").arg(page), r(page)));
    };
    // The outer field begins in the first paragraph and ends in the third, so its state has to
    // outlive a paragraph. The third holds nothing but the end marker and must not leave an empty
    // paragraph behind.
    const QString toc = p(fieldBegin() + instruction(" TOC \\o \"1-3\" \\h \\z \\u ") + fieldSeparator() +
                          entry("Introduction", "1")) +
                        p(entry("Methods", "2")) + p(fieldEnd()) + p(r("Body"));
    // The IF case puts a full field inside an instruction: "inner" is a result, yet it must stay
    // hidden because the field around it has not reached its separator. A deleted field shows its
    // old result as a deletion with the author's name, without the instruction. A field with no
    // separator shows nothing, and one that is never closed must not swallow the paragraphs after
    // it.
    expectCases({
        {"a table of contents", toc, "Introduction 1\n\n\nMethods 2\n\n\nBody"},
        {"fields inside an instruction",
         p(r("Say ") + fieldBegin() + instruction(" IF ") + field(" MERGEFIELD x ", r("inner")) +
           instruction(" = \"a\" \"yes\" \"no\" ") + fieldSeparator() + r("yes") + fieldEnd() + r(" now")),
         "Say yes now"},
        {"a result over two paragraphs", p(r("Cross ") + fieldBegin() + instruction(" REF x ") + fieldSeparator() + r("first")) +
                                              p(r("second") + fieldEnd() + r(" after")),
         "Cross first\n\n\nsecond after"},
        {"a result keeps its marks", p(r("It is ") + field(" DATE ", r("today", B)) + r(" now")), "It is **today** now"},
        {"a deleted field's instruction", p(r("Kept") + "<w:del w:author=\"Ann\">" + fieldBegin() +
                                            "<w:r><w:delInstrText> PAGE </w:delInstrText></w:r>" + fieldSeparator() +
                                            "<w:r><w:delText>3</w:delText></w:r>" + fieldEnd() + "</w:del>"),
         "Kept{--3--}{>>Deleted by @Ann<<}"},
        {"a field without result", p(r("Index") + fieldBegin() + instruction(" XE \"entry\" ") + fieldEnd() + r(" here")),
         "Index here"},
        {"a field that never ends keeps the text after it", p(r("a ") + fieldBegin() + instruction(" PAGE ")) + p(r("b")), "a \n\n\nb"},
    });
}

// Covers the ways a link field can be written, each of which has to give an ordinary Markdown link
// or plain text.
TEST(DOCXLinks, LinkFieldsInEveryForm) {
    // The address stands in the middle of three instruction runs and its quotes in the outer two,
    // so the pieces must be joined before they are parsed. The tip after \o does not appear in the
    // output.
    const QString split = fieldBegin() + instruction(" HYPERLINK \"") + instruction("https://example.com/split") +
                          instruction("\" \\o \"tip\" ") + fieldSeparator() + r("split") + fieldEnd();
    // A place given with \l is added to the address after a hash. A simple field keeps its
    // instruction in an attribute, with its quotes escaped, and its result as children. A Markdown
    // link cannot run across a paragraph break, so a field over two paragraphs gives one link in
    // each, both with the same address.
    expectCases({
        {"an instruction in pieces", p(split + r(" done")), "[split](https://example.com/split) done"},
        {"a place in a page", p(field(" HYPERLINK \"https://example.com/p\" \\l \"part\" ", r("part"))),
         "[part](https://example.com/p#part)"},
        {"a simple field", p("<w:fldSimple w:instr=\" HYPERLINK &quot;https://example.com/s&quot; \">" + r("simple") +
                             "</w:fldSimple>" + r(" and ") + "<w:fldSimple w:instr=\" PAGE \">" + r("4") + "</w:fldSimple>"),
         "[simple](https://example.com/s) and 4"},
        {"a script address keeps its text", p(field(" HYPERLINK \"javascript:alert(1)\" ", r("click"))), "click"},
        {"a link over two paragraphs keeps each part in its paragraph",
         p(fieldBegin() + instruction(" HYPERLINK \"https://example.com/two\" ") + fieldSeparator() + r("one")) +
             p(r("two") + fieldEnd()),
         "[one](https://example.com/two)\n\n\n[two](https://example.com/two)"},
    });
}

// A phonetic guide (ruby) reads its base: "base(reading)", never "readingbase".
TEST(DOCXRuns, APhoneticGuideFollowsItsBase) {
    // The markup holds the reading before the base, so output in document order would be the wrong
    // way round. The two differ only in case, which makes a swap easy to see.
    const QString ruby = QStringLiteral("<w:ruby><w:rubyPr/><w:rt>") + r("kan") + QStringLiteral("</w:rt><w:rubyBase>") +
                         r("KAN") + QStringLiteral("</w:rubyBase></w:ruby>");
    // Checked in a cell too, since the order has to hold in tables as well as in body paragraphs.
    expectCases({{"in a paragraph", p(r("Read ") + ruby + r(" now")), "Read KAN(kan) now"},
                 {"in a cell", "<w:tbl><w:tr><w:tc>" + p(ruby) + "</w:tc></w:tr></w:tbl>", "| KAN(kan) |\n| ---      |"}});
}

}  // namespace

// Opened as a document, a Word file whose pictures were left out says how many and why in the
// window's status bar (here two that the package does not hold, beside one it does).
TEST(DOCXPictures, WhatWasLeftOutIsNamedInTheStatusBar) {
    // Two of the three targets have no part in the package written below, which is where the count
    // of two in the message comes from.
    const QByteArray rels = relationships(
        "<Relationship Id=\"i1\" Type=\"image\" Target=\"media/a.png\"/>"
        "<Relationship Id=\"i2\" Type=\"image\" Target=\"media/gone.png\"/>"
        "<Relationship Id=\"i3\" Type=\"image\" Target=\"media/lost.png\"/>");
    const QString path = writePackage({{QStringLiteral("word/_rels/document.xml.rels"), rels},
                                       {QStringLiteral("word/media/a.png"), QByteArray("a")},
                                       {kDoc, document(p(drawing("i1")) + p(drawing("i2")) + p(drawing("i3")) +
                                                       p(r(QStringLiteral("The end."))))}},
                                      QStringLiteral("album.docx"));
    // The services are set before the document is created and opened, and the shared pointer here
    // keeps them alive until the test ends.
    auto services = std::make_shared<VTDocumentServices>();
    MarkdownDocument::setServices(services);
    MultiMarkdown::VTInstallProcessorServices();
    auto doc = std::make_unique<MarkdownDocument>();
    ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(path)));
    doc->loadFromBaseURL();
    // The page arrives some time after loadFromBaseURL, so the test waits for the last words of
    // the document, which stand after all three pictures.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return doc->renderTexts().html().contains(QStringLiteral("The end.")); },
        std::chrono::milliseconds(testsupport::kEndsWithinMillis)));
    // A wait of its own, as the page being there does not prove that the status message has been
    // set.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return !VTDocumentStatus::of(*doc).fullStatusMessage().isEmpty(); },
        std::chrono::milliseconds(testsupport::kEndsWithinMillis)));
    EXPECT_EQ(VTDocumentStatus::of(*doc).fullStatusMessage().toStdString(), "Some of the Word document was left out");
    EXPECT_EQ(VTDocumentStatus::of(*doc).statusMessageVerbose().toStdString(),
              "Left out of this Word document: 2 pictures that could not be read or were larger than 256 MB.");
    // The picture that could be read still shows; the missing ones do not cost the page its good
    // one.
    EXPECT_TRUE(doc->renderTexts().html().contains(QStringLiteral("a.png")));
    doc->close();
    // Ownership passes from the unique_ptr to Qt's deferred deletion, and the QPointer turns null
    // once the object is gone. Up to here the unique_ptr would have destroyed the document if an
    // assertion had left the test early.
    QPointer<MarkdownDocument> watched(doc.release());
    watched->deleteLater();
    // Deferred deletions are sent by hand, because ordinary event processing does not carry them
    // out outside a running event loop.
    testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        testsupport::kEndsWithin);
}

// A picture that cannot be saved beside the document (the disk is full) fails the import with
// the reason, never a page whose picture points at a file that is not there.
TEST(DOCXPictures, OnAFullDiskTheImportSaysWhyAndLeavesNothing) {
    // The folder that the small disk takes over, and the one looked through at the end for
    // leftovers.
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    // 600 << 10 is 614400 bytes, more than twice what the small disk below can hold.
    QByteArray noise(600 << 10, '\0');
    // Varied bytes that are the same on every run. For i = 8, 63352 ends in the byte 120, and the
    // exclusive or with 8 >> 3 = 1 makes it 121.
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + i / 251) ^ (i >> 3));
    const QString path = writePackage(
        {{QStringLiteral("word/_rels/document.xml.rels"),
          relationships("<Relationship Id=\"i1\" Type=\"image\" Target=\"media/big.png\"/>")},
         {QStringLiteral("word/media/big.png"), noise},
         {kDoc, document(p(r(QStringLiteral("Short words."))) + p(drawing("i1")))}},
        QStringLiteral("full.docx"));
    // Set up after the package has been written, so that writing it cannot run into the limit, and
    // before the document is opened. 256 * 1024 is 262144 bytes, too little for the picture.
    testsupport::SmallDisk disk(watchers, 256 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    auto services = std::make_shared<VTDocumentServices>();
    MarkdownDocument::setServices(services);
    MultiMarkdown::VTInstallProcessorServices();
    auto doc = std::make_unique<MarkdownDocument>();
    // Opening succeeds even here. The failure of the conversion shows later, through the status
    // message.
    ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(path)));
    doc->loadFromBaseURL();
    // Ends on either outcome. If the import went through after all, the page text would stop the
    // wait and the checks below would fail at once, without running into the time limit.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return !VTDocumentStatus::of(*doc).fullStatusMessage().isEmpty() ||
                   doc->renderTexts().html().contains(QStringLiteral("Short words."));
        },
        std::chrono::milliseconds(testsupport::kEndsWithinMillis)));
    EXPECT_EQ(VTDocumentStatus::of(*doc).fullStatusMessage().toStdString(), "Could not read Word document");
    const QString why = VTDocumentStatus::of(*doc).statusMessageVerbose();
    // Just the beginning is compared, since the place the picture was to be saved to differs from
    // run to run.
    EXPECT_TRUE(why.startsWith(QStringLiteral("The picture word/media/big.png could not be saved to "))) << why.toStdString();
    // The system's own words for a full disk, so the user learns the cause and not merely that
    // saving failed.
    EXPECT_TRUE(why.contains(QStringLiteral("No space left on device"))) << why.toStdString();
    // The words of the document could be read without trouble, but an import that fails gives no
    // partial text.
    EXPECT_FALSE(doc->text().contains(QStringLiteral("Short words.")));
    // Nothing may stay behind, neither a half-written picture nor a folder made for it.
    EXPECT_EQ(QDir(watchers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    doc->close();
    // The document is destroyed before the small disk, which was declared earlier and goes away at
    // the end of the test.
    QPointer<MarkdownDocument> watched(doc.release());
    watched->deleteLater();
    testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        },
        testsupport::kEndsWithin);
}

// A symbol inserted from the Symbol font comes in as the letter it shows; one of a picture
// font, which no letter stands for, is named in the notice instead of being dropped unsaid.
TEST(DOCXSymbols, ComeInAsLettersOrAreNamedInTheNotice) {
    // Font and code are filled in by one arg call with two values, so neither can be mistaken for
    // a placeholder of the other.
    const auto sym = [](const char* font, const char* code) {
        return QStringLiteral("<w:r><w:sym w:font=\"%1\" w:char=\"%2\"/></w:r>").arg(QLatin1String(font), QLatin1String(code));
    };
    // A symbol inside a note, to show that notes get the same treatment as the body: F071 becomes
    // θ.
    const QByteArray footnotes = "<w:footnotes><w:footnote w:id=\"1\"><w:p><w:r><w:t xml:space=\"preserve\">angle </w:t>"
                                 "<w:sym w:font=\"Symbol\" w:char=\"F071\"/></w:r></w:p></w:footnote></w:footnotes>";
    // The code may be written with or without its F0 prefix, and the font name in any case: F061
    // gives α and plain 62 in "symbol" gives β. For Calibri the code is an ordinary character, so
    // 2192 is the arrow itself. The two Wingdings codes and F0E6 in Symbol have no letter.
    const QString body = p(r("a ") + sym("Symbol", "F061") + r(" + ") + sym("symbol", "62") + r(" ") +
                           sym("Symbol", "F0AE") + r(" ") + sym("Symbol", "F0A5") + r(" ") + sym("Symbol", "F05F") +
                           "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") +
                         p(r("done ") + sym("Wingdings", "F0FC") + r(" ") + sym("Wingdings", "F0FB") + r(" ") +
                           sym("Calibri", "2192") + sym("Symbol", "F0E6"));
    const Outcome o = convertParts({{QStringLiteral("word/footnotes.xml"), footnotes}, {kDoc, document(body)}});
    ASSERT_TRUE(o.result) << o.error.message.toStdString();
    // A symbol that is left out takes nothing with it: the spaces around the two Wingdings marks
    // remain, which is why three stand between "done" and the arrow.
    EXPECT_EQ(o.markdown().toStdString(), "a α + β → ∞ _[^1]\n\n\ndone   →\n\n\n[^1]: angle θ");
    // The count covers every symbol left out, two from Wingdings and one from Symbol, while each
    // font is named once, in the order in which it was first met.
    EXPECT_EQ(o.result->notice.toStdString(),
              "Left out of this Word document: 3 symbols in the fonts Wingdings, Symbol that Vantry cannot read as letters.");
}
