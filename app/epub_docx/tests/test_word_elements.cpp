// The element walk: paragraphs, inline runs, lists, tables, quotes, callouts, code, notes,
// comments, links and bookmarks, read back as parsed WordprocessingML.
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/epub_docx/tests/WordTestSupport.h"
#include "tests/support/TestSupport.h"

using wordtest::convertFragment;
using wordtest::wrapBody;
using wordtest::Xml;

namespace {

// The fragment parsed; every fragment must be well-formed and keep runs out of runs and
// paragraphs out of paragraphs.
std::unique_ptr<Xml> parsed(const QString& fragment) {
    // The checks below are EXPECTs, so a broken rule is reported with the fragment that caused it
    // and the document still goes back to the caller.
    auto xml = std::make_unique<Xml>(wrapBody(fragment));
    EXPECT_TRUE(xml->ok()) << fragment.toStdString();
    EXPECT_EQ(xml->count("//w:r//w:r"), 0) << fragment.toStdString();
    EXPECT_EQ(xml->count("//w:p//w:p"), 0) << fragment.toStdString();
    // A hyperlink belongs beside runs as a child of the paragraph. Likewise w:jc is a paragraph
    // property and has no place among run properties.
    EXPECT_EQ(xml->count("//w:r//w:hyperlink"), 0) << fragment.toStdString();
    EXPECT_EQ(xml->count("//w:rPr/w:jc"), 0) << fragment.toStdString();
    // This marker string must not reach the finished XML.
    EXPECT_FALSE(fragment.contains("__VTWORDCOMMENT__")) << fragment.toStdString();
    return xml;
}

}  // namespace

TEST(WordElements, ParagraphsAndBreaks) {
    // A br element and a bare newline in the source give the same result: one paragraph, two texts
    // and one w:br between them.
    for (const char* html : {"<p>one<br>two</p>", "<p>one\ntwo</p>"}) {
        auto xml = parsed(convertFragment(html));
        EXPECT_EQ(xml->count("/w:document/w:body/w:p"), 1) << html;
        EXPECT_EQ(xml->string("//w:p/w:pPr/w:pStyle/@w:val"), "Normal");
        EXPECT_EQ(xml->strings("//w:t"), QStringList({"one", "two"}));
        EXPECT_EQ(xml->count("//w:r/w:br"), 1);
    }
    // A class that names a style is the paragraph's style only as a whole.
    EXPECT_EQ(parsed(convertFragment("<p class=\"Quote\">q</p>"))->string("//w:pStyle/@w:val"), "Quote");
    EXPECT_EQ(parsed(convertFragment("<p class=\"Quote big\">q</p>"))->string("//w:pStyle/@w:val"), "Normal");
    // An element that converts to nothing writes nothing.
    EXPECT_EQ(convertFragment("<svg><text>x</text></svg>"), "");
}

TEST(WordElements, BlankLinesSwitch) {
    // Passing false as the last argument of convertFragment keeps the state set up here. A plain
    // call starts afresh, which is why list numbers and bookmark names begin again from one call
    // to the next.
    VTWordConverter::resetCounters();
    VTWordConverter::state().addBlankLines = false;
    EXPECT_EQ(convertFragment("<p></p><div>\n</div>", nullptr, false), "");
    // With the switch off, a div still passes its list through; only blank content is dropped.
    EXPECT_EQ(parsed(convertFragment("<div><ul><li>x</li></ul></div>", nullptr, false))->count("//w:numPr"), 1);
    // The reset also turns addBlankLines back on, so the same empty paragraph is now written, with
    // a single space as its text.
    VTWordConverter::resetCounters();
    auto xml = parsed(convertFragment("<p></p>", nullptr, false));
    EXPECT_EQ(xml->strings("//w:t"), QStringList({" "}));
}

TEST(WordElements, InlineRunsAreFlatSiblings) {
    auto xml = parsed(convertFragment("<p><strong>a <em>b</em> c</strong></p>"));
    // The indexed paths below need exactly three runs, so a wrong count ends the test here.
    ASSERT_EQ(xml->count("//w:p/w:r"), 3);
    EXPECT_EQ(xml->string("//w:p/w:r[1]/w:t"), "a ");
    EXPECT_EQ(xml->count("//w:p/w:r[1]/w:rPr/w:b"), 1);
    EXPECT_EQ(xml->string("//w:p/w:r[2]/w:t"), "b");
    EXPECT_EQ(xml->count("//w:p/w:r[2]/w:rPr/w:i"), 1);
    EXPECT_EQ(xml->count("//w:p/w:r[2]/w:rPr/w:b"), 0);
    EXPECT_EQ(xml->string("//w:p/w:r[3]/w:t"), " c");
    EXPECT_EQ(xml->count("//w:p/w:r[3]/w:rPr"), 0);

    // A link inside emphasis stays a hyperlink beside the runs.
    auto linked = parsed(convertFragment("<p><em>see <a href=\"https://example.com/?a=1&amp;b=\">it</a></em></p>"));
    EXPECT_EQ(linked->count("//w:p/w:hyperlink/w:r/w:t"), 1);
    // The first relationship id given out after a reset is rId10. The image and link tests rely on
    // the same starting number.
    EXPECT_EQ(linked->string("//w:hyperlink/@r:id"), "rId10");

    // An empty inline element still leaves one run that holds its formatting and no text. The raw
    // string is searched, so the exact spelling of that run matters.
    EXPECT_EQ(convertFragment("<p><em></em></p>").count("<w:r><w:rPr><w:i/></w:rPr></w:r>"), 1);
}

TEST(WordElements, InlineStyles) {
    // Each span has its own text, so a path such as w:r[w:t='x'] picks out its run wherever it
    // stands in the paragraph.
    auto xml = parsed(convertFragment(
        "<p><span style=\"color: #f00; background-color: #FFA500; font-weight: 800; font-family: 'Gill Sans', sans\">x</span>"
        "<span style=\"font-weight: 600\">y</span><code> z </code><span class=\"mmd-mark vthighlight green\">g</span>"
        "<span class=\"vthighlight\">n</span><span class=\"mmd-mark crit\">c</span></p>"));
    // The short colour #f00 is written out in six digits. The orange background becomes "yellow"
    // because w:highlight accepts just a fixed set of colour names.
    EXPECT_EQ(xml->string("//w:r[w:t='x']/w:rPr/w:color/@w:val"), "FF0000");
    EXPECT_EQ(xml->string("//w:r[w:t='x']/w:rPr/w:highlight/@w:val"), "yellow");
    EXPECT_EQ(xml->count("//w:r[w:t='x']/w:rPr/w:b"), 1);
    // The first family in the list is taken, without its quotes.
    EXPECT_EQ(xml->string("//w:r[w:t='x']/w:rPr/w:rFonts/@w:ascii"), "Gill Sans");
    // Weight 600 is not bold here while 800 is, so the threshold lies between them.
    EXPECT_EQ(xml->count("//w:r[w:t='y']/w:rPr/w:b"), 0);
    // The path compares the whole text, so finding 'z' shows that the spaces inside the code
    // element were removed.
    EXPECT_EQ(xml->string("//w:r[w:t='z']/w:rPr/w:rStyle/@w:val"), "CodeChar");
    // The mmd-mark class switches the highlight on and a colour class chooses its colour. A mark
    // with no colour gets yellow, and vthighlight alone gives no highlight.
    EXPECT_EQ(xml->string("//w:r[w:t='g']/w:rPr/w:highlight/@w:val"), "green");
    EXPECT_EQ(xml->count("//w:r[w:t='n']/w:rPr/w:highlight"), 0);
    EXPECT_EQ(xml->string("//w:r[w:t='c']/w:rPr/w:highlight/@w:val"), "yellow");
}

TEST(WordElements, EncodeXMLText) {
    EXPECT_EQ(VTWordConverter::encodeXMLText("<a & 'b'>"), "&lt;a &amp; &apos;b&apos;&gt;");
    // In a QString this emoji is two surrogate halves. A valid pair must pass unchanged, while the
    // lone half added below must go.
    const QString emoji = QString::fromUtf8("smile \xF0\x9F\x98\x80");
    EXPECT_EQ(VTWordConverter::encodeXMLText(emoji), emoji);
    // XML 1.0 allows the tab but not a lone surrogate, U+FFFE or U+0001, so those three vanish.
    // The no-break space stays, as the numeric reference &#160;.
    QString bad = QStringLiteral("a\tb");
    bad += QChar(0xD800);  // a lone half
    bad += QChar(0xFFFE);
    bad += QChar(0x0001);
    bad += QChar(0x00A0);
    EXPECT_EQ(VTWordConverter::encodeXMLText(bad), "a\tb&#160;");
    EXPECT_EQ(VTWordConverter::encodeXMLText(QString()), "");
}

TEST(WordElements, Lists) {
    // Two separate lists take two numbers, so the second counts from its own start and does not
    // carry on from the first.
    auto two = parsed(convertFragment("<ol><li>a</li></ol><ol><li>b</li></ol>"));
    EXPECT_EQ(two->strings("//w:numId/@w:val"), QStringList({"1", "2"}));

    // An inner list of the same kind shares the outer number and moves one level down. The text
    // after it, "b", becomes a further paragraph back at level 0.
    auto nested = parsed(convertFragment("<ul><li>a<ul><li>x</li></ul>b</li></ul>"));
    EXPECT_EQ(nested->strings("//w:t"), QStringList({"a", "x", "b"}));
    EXPECT_EQ(nested->strings("//w:ilvl/@w:val"), QStringList({"0", "1", "0"}));
    EXPECT_EQ(nested->strings("//w:numId/@w:val"), QStringList({"1", "1", "1"}));

    // A bulleted list holding a numbered one needs two definitions, so the inner list gets a
    // number of its own.
    auto mixed = parsed(convertFragment("<ul><li>a<ol><li>x</li></ol></li></ul>"));
    EXPECT_EQ(mixed->strings("//w:numId/@w:val"), QStringList({"1", "2"}));
    // The state still describes the last conversion, so it has to be read before the next
    // convertFragment call.
    EXPECT_EQ(VTWordConverter::state().abstractNumberings.size(), 2);

    QString deep;
    // The first loop leaves its elements open and the second closes them, which puts item l0 at
    // depth 0 and l11 at depth 11.
    for (int i = 0; i < 12; ++i) deep += "<ul><li>l" + QString::number(i);
    for (int i = 0; i < 12; ++i) deep += "</li></ul>";
    auto levels = parsed(convertFragment(deep));
    QStringList ilvls = levels->strings("//w:ilvl/@w:val");
    // first() and last() need a list that is not empty, so the size is asserted before they are
    // called.
    ASSERT_EQ(ilvls.size(), 12);
    EXPECT_EQ(ilvls.first(), "0");
    // Word has nine list levels, 0 to 8. The innermost item, at depth 11, is held at 8.
    EXPECT_EQ(ilvls.last(), "8");

    // A loose item: one paragraph, the soft-break separator between its paragraphs.
    VTWordConverter::resetCounters();
    // Blank lines are switched off so that the paragraph count below covers the items alone.
    VTWordConverter::state().addBlankLines = false;
    auto loose = parsed(convertFragment("<ul><li><p>one</p><p>two</p></li><li><ul><li>only</li></ul></li></ul>", nullptr, false));
    // One paragraph is the joined "one" and "two", the other is "only". The second outer item has
    // nothing but a list inside and adds no paragraph of its own.
    EXPECT_EQ(loose->count("//w:p"), 2);
    EXPECT_EQ(loose->count("//w:p[1]/w:r/w:br"), 1);
}

TEST(WordElements, HeadingsAndBookmarks) {
    auto xml = parsed(convertFragment("<h2>Intro</h2><h2>Intro</h2><h2>Intro</h2><h3 id=\"my-id\">Other</h3>"));
    // A repeated name gets a counter, from _1 on. An id given in the HTML wins over the heading's
    // text, with its hyphen turned into an underscore.
    EXPECT_EQ(xml->strings("//w:bookmarkStart/@w:name"), QStringList({"intro", "intro_1", "intro_2", "my_id"}));
    // Bookmark ids count up from 1 through the document, whatever the heading level.
    EXPECT_EQ(xml->strings("//w:bookmarkStart/@w:id"), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(xml->string("//w:p[1]/w:pPr/w:pStyle/@w:val"), "Heading2");
    // The next conversion names them alike.
    auto again = parsed(convertFragment("<h2>Intro</h2><h2>Intro</h2>"));
    EXPECT_EQ(again->strings("//w:bookmarkStart/@w:name"), QStringList({"intro", "intro_1"}));

    // Letters go to lower case and tags are dropped. A stretch of other characters becomes one
    // underscore and those at the ends disappear, so " & " gives "_" and the final "!" gives
    // nothing. A name that would start with a digit gets "b_" in front, and "---", which leaves
    // nothing, falls back to "bookmark".
    const struct {
        const char* text;
        const char* name;
    } names[] = {{"2024 Plans & Goals!", "b_2024_plans_goals"}, {"---", "bookmark"}, {"Section-Two", "section_two"},
                 {"a <b>bold</b> move", "a_bold_move"}};
    for (const auto& n : names) EXPECT_EQ(VTWordConverter::normalizeBookmarkName(QString::fromUtf8(n.text)), n.name) << n.text;
    // A missing name gets the same fallback as one with no usable characters.
    EXPECT_EQ(VTWordConverter::normalizeBookmarkName(std::nullopt), "bookmark");
    // Word limits a bookmark name to 40 characters, so sixty are cut to that length.
    EXPECT_EQ(VTWordConverter::normalizeBookmarkName(QString(60, u'x')).size(), 40);
}

TEST(WordElements, FootnoteIds) {
    // The leading "#" is optional, the prefix may be fn or fnref, and a colon, a hyphen or nothing
    // may come before the number. A value with no number after the prefix gives an empty id, as
    // does text with no such prefix.
    const struct {
        const char* value;
        const char* id;
    } cases[] = {{"#fn:3", "3"}, {"fn-3", "3"}, {"fn3", "3"}, {"fnx", ""},  {"fnref:", ""},
                 {"#fnref:7", "7"}, {"fn:", ""},  {"", ""},    {"note", ""}};
    for (const auto& c : cases) EXPECT_EQ(VTWordConverter::footnoteIdFromReference(c.value), QLatin1String(c.id)) << c.value;

    auto xml = parsed(convertFragment("<p>a<sup><a href=\"#fn:2\" id=\"fnref:2\">1</a></sup> b<a href=\"#fnref:2\" class=\"footnote-backref\">back</a></p>"));
    // The source calls this note 2, yet the reference is written with id 1, so the number in the
    // href is not copied through.
    EXPECT_EQ(xml->strings("//w:footnoteReference/@w:id"), QStringList({"1"}));
    EXPECT_EQ(xml->count("//w:hyperlink"), 1);  // the back-reference is an ordinary internal link here
}

TEST(WordElements, Hyperlinks) {
    auto xml = parsed(convertFragment("<p><a href=\"http://a.test/?x=1&amp;y=&quot;\">one</a> <a href=\"http://a.test/?x=1&amp;y=&quot;\">two</a>"
                                      "<a href=\"#Section-Two\">s</a><a href=\"#\">t</a><a href=\"http://b.test\"> </a></p>"));
    // Both links to the same address share one relationship. The last link, whose text is a single
    // space, writes no hyperlink at all.
    EXPECT_EQ(xml->strings("//w:hyperlink/@r:id"), QStringList({"rId10", "rId10"}));
    // Anchors go through the same naming as heading bookmarks, so "#Section-Two" reaches a
    // bookmark called section_two. A bare "#" leads to the top bookmark.
    EXPECT_EQ(xml->strings("//w:hyperlink/@w:anchor"), QStringList({"section_two", "top"}));
    EXPECT_EQ(xml->string("//w:hyperlink[1]/w:r/w:rPr/w:rStyle/@w:val"), "Hyperlink");
    // One target also shows that the blank link to the second host was not registered.
    ASSERT_EQ(VTWordConverter::state().hyperlinkTargets.size(), 1);
    // The relationships are built from the targets that the conversion above left in the state, so
    // no other conversion may come in between.
    const QString rels = VTWordConverter::wordDocumentRelsTemplate();
    // The ampersand and the quote must be escaped inside the Target attribute, or the part would
    // not parse.
    EXPECT_TRUE(rels.contains("Target=\"http://a.test/?x=1&amp;y=&quot;\""));
    EXPECT_TRUE(Xml(rels.toUtf8()).ok());
}

TEST(WordElements, Tables) {
    auto xml = parsed(convertFragment(
        "<table><thead><tr><th>A</th><th>B</th><th>C</th></tr></thead>"
        "<tbody><tr><td colspan=\"2\">wide</td><td rowspan=\"2\">tall</td></tr><tr><td>1</td><td></td></tr>"
        "<tr><th>side</th><td colspan=\"100\">x</td><td colspan=\"-1\">y</td></tr></tbody>"
        "<tbody><tr><td>more</td></tr></tbody><tfoot><tr><td>foot</td></tr></tfoot></table>"));
    // The colspan of 100 further down must not widen the grid, which stays at three columns.
    EXPECT_EQ(xml->count("//w:tblGrid/w:gridCol[@w:w='2500']"), 3);
    EXPECT_EQ(xml->string("//w:tblStyle/@w:val"), "TableGrid");
    // One head row, three rows in the first body, one in the second and one foot row make six.
    EXPECT_EQ(xml->count("//w:tr"), 6);
    EXPECT_EQ(xml->count("//w:tr[1]/w:tc/w:tcPr/w:shd[@w:fill='DEDEDE']"), 3);
    EXPECT_EQ(xml->count("//w:tr[1]/w:tc/w:p/w:pPr/w:jc[@w:val='center']"), 3);
    EXPECT_EQ(xml->string("//w:tr[2]/w:tc[1]/w:tcPr/w:gridSpan/@w:val"), "2");
    // WordprocessingML has no row span. The top cell opens a vertical merge with "restart", and
    // the rows below need a cell of their own that continues it.
    EXPECT_EQ(xml->string("//w:tr[2]/w:tc[2]/w:tcPr/w:vMerge/@w:val"), "restart");
    // The covered cell in the next row continues the merge.
    EXPECT_EQ(xml->count("//w:tr[3]/w:tc[3]/w:tcPr/w:vMerge[not(@w:val)]"), 1);
    // An empty cell is filled with a single space. It is still the second cell of the row, because
    // the continued merge takes the third place.
    EXPECT_EQ(xml->strings("//w:tr[3]/w:tc[2]//w:t"), QStringList({" "}));
    // Neither the span of 100 nor the span of -1 is written out as a gridSpan.
    EXPECT_EQ(xml->count("//w:tr[4]//w:gridSpan"), 0);
    // These words come from a row header, a second body and the foot. Each must appear once,
    // neither lost nor doubled. The UTF-8 bytes of the path are a temporary that lives until the
    // call has returned.
    for (const char* word : {"side", "more", "foot"})
        EXPECT_EQ(xml->count(QStringLiteral("//w:tc//w:t[.='%1']").arg(QLatin1String(word)).toUtf8().constData()), 1) << word;
    // Every cell ends with a paragraph.
    EXPECT_EQ(xml->count("//w:tc[not(w:p)]"), 0);
}

TEST(WordElements, CellsHoldParagraphsAndLists) {
    auto xml = parsed(convertFragment("<table><tr><td>intro<ul><li>one</li><li>two</li></ul><pre>code</pre></td></tr></table>"));
    // The text "intro", the two list items and the code block make four paragraphs.
    EXPECT_EQ(xml->count("//w:tc/w:p"), 4);
    EXPECT_EQ(xml->count("//w:tc/w:p/w:pPr/w:numPr"), 2);
    EXPECT_EQ(xml->string("//w:tc/w:p[last()]/w:pPr/w:pStyle/@w:val"), "Code");
    auto two = parsed(convertFragment("<table><tr><td><p>a</p><p>b</p></td></tr></table>"));
    // Plain paragraphs in a cell are joined into one, unlike the mix of text, list and code above.
    EXPECT_EQ(two->count("//w:tc/w:p"), 1);
    EXPECT_EQ(two->strings("//w:t"), QStringList({"a", "b"}));
}

TEST(WordElements, Blockquotes) {
    auto xml = parsed(convertFragment("<blockquote>\n<p>one</p>\n<blockquote><p>two</p></blockquote>text <em>em</em> more</blockquote>"));
    // The indents stand in document order. The inner quote is moved in by 720 twips, half an inch,
    // and the outer quote's text after it returns to 0.
    EXPECT_EQ(xml->strings("//w:p/w:pPr/w:ind/@w:left"), QStringList({"0", "720", "0", "0", "0"}));
    EXPECT_EQ(xml->count("//w:pStyle[@w:val='Quote']"), 5);
}

TEST(WordElements, Callouts) {
    // The result for a null node is joined in front of the real callout. The title must still be
    // the first paragraph and the total five, so a null node may add no paragraph.
    auto xml = parsed(VTWordConverter::processCalloutElement(nullptr, nullptr, {}) +
                      [] {
                          // This calls the converter directly and not through convertFragment, so
                          // it has to reset the state itself.
                          VTWordConverter::resetCounters();
                          xmlDocPtr doc = VTWordConverter::parseHTML(
                              "<div class=\"callout\" data-callout=\"warning\"><div class=\"callout-title\">"
                              "<span class=\"callout-icon\">svg</span><span class=\"callout-title-inner\">Careful &amp; slow</span></div>"
                              "<div class=\"callout-content\"><p>one</p><p>two</p><ul><li>a</li><li>b</li></ul></div></div>");
                          // The root is html, its first child body and the next step the div. This
                          // holds because the markup starts with the div and has no text or head
                          // before it.
                          xmlNode* div = xmlDocGetRootElement(doc)->children->children;
                          const QString out = VTWordConverter::processCalloutElement(div, nullptr, {});
                          // The div belongs to this document, so the tree is freed only after the
                          // output string has been built.
                          xmlFreeDoc(doc);
                          return out;
                      }());
    EXPECT_EQ(xml->string("//w:p[1]/w:pPr/w:pStyle/@w:val"), "Heading3");
    EXPECT_EQ(xml->string("//w:p[1]/w:pPr/w:shd/@w:fill"), "E8E8E8");
    // The icon's own content, "svg", is replaced by a plain "!", and a space run parts it from the
    // title. The ampersand is compared after parsing, in its unescaped form.
    EXPECT_EQ(xml->strings("//w:p[1]//w:t"), QStringList({"!", " ", "Careful & slow"}));
    // The two list items share one paragraph and one text, "ab". The spacer at the end adds no
    // text.
    EXPECT_EQ(xml->strings("//w:p[position()>1]//w:t"), QStringList({"one", "two", "ab"}));
    EXPECT_EQ(xml->count("//w:p"), 5);  // title, three content paragraphs, spacer
}

TEST(WordElements, CodeBlocks) {
    auto xml = parsed(convertFragment("<pre><code>a\nx = <span style=\"color: rgb(255, 0, 0)\">5</span>;\n"
                                      "<span style=\"font-weight: bold\">b\nc</span>\n</code></pre>"));
    EXPECT_EQ(xml->string("//w:pStyle/@w:val"), "Code");
    // Newlines end a text and so do style changes, so the second line comes out as three texts.
    EXPECT_EQ(xml->strings("//w:t"), QStringList({"a", "x = ", "5", ";", "b", "c"}));
    // Each newline gives a break: after "a", after ";", inside the bold span and after it.
    EXPECT_EQ(xml->count("//w:br"), 4);
    EXPECT_EQ(xml->string("//w:r[w:t='5']/w:rPr/w:color/@w:val"), "FF0000");
    // The colour ends with its span, so the semicolon after it carries no properties.
    EXPECT_EQ(xml->count("//w:r[w:t=';']/w:rPr"), 0);
    // The bold span runs over a newline, and both halves must keep its formatting.
    EXPECT_EQ(xml->count("//w:r[w:t='b' or w:t='c']/w:rPr/w:b"), 2);
}

TEST(WordElements, DefinitionLists) {
    auto xml = parsed(convertFragment("<dl><dt>Term <em>one</em></dt><dd>plain</dd><dd><p>p1</p><p>p2</p></dd></dl>"));
    EXPECT_EQ(xml->strings("//w:p[1]//w:t"), QStringList({"Term ", "one"}));
    // The term is bold throughout, so the run from the em element has w:b as well.
    EXPECT_EQ(xml->count("//w:p[1]/w:r/w:rPr/w:b"), 2);
    EXPECT_EQ(xml->string("//w:p[2]/w:pPr/w:ind/@w:left"), "720");
    // The term, "plain", "p1" and "p2" each get a paragraph, so paragraphs inside a definition are
    // not joined as they are in a table cell.
    EXPECT_EQ(xml->count("//w:p"), 4);
}

TEST(WordElements, CommentsAndRevisions) {
    auto xml = parsed(convertFragment(
        "<h2>Head <span class=\"critic comment criticcomment\">first 2024-05-01 10:20:30</span></h2>"
        "<ul><li>item <ins class=\"crit\" data-comment=\"why\">new <em>bits</em></ins><del class=\"crit\">old <b>bold</b></del></li></ul>"
        "<table><tr><td><span class=\"criticcomment inline\" data-comment=\"inline\">x</span></td></tr></table>"));
    // Comments found in a heading, a list item and a table cell share one counter, in document
    // order.
    EXPECT_EQ(xml->strings("//w:commentRangeStart/@w:id"), QStringList({"1", "2", "3"}));
    EXPECT_EQ(xml->strings("//w:commentReference/@w:id"), QStringList({"1", "2", "3"}));
    // Insertions and deletions count together, separately from comments, which is why id 1 can
    // occur in both.
    EXPECT_EQ(xml->string("//w:ins/@w:id"), "1");
    EXPECT_EQ(xml->string("//w:del/@w:id"), "2");
    EXPECT_EQ(xml->strings("//w:ins//w:t"), QStringList({"new ", "bits"}));
    EXPECT_EQ(xml->strings("//w:del//w:delText"), QStringList({"old ", "bold"}));
    // Deleted text has to be in w:delText, so no w:t may be left inside a deletion.
    EXPECT_EQ(xml->count("//w:del//w:t"), 0);
    // This is a reference to the live state, valid for these checks as long as no reset comes
    // first.
    const WordConversionState& s = VTWordConverter::state();
    ASSERT_EQ(s.comments.size(), 3);
    // The date and time at the end of the comment are cut from its text.
    EXPECT_EQ(s.comments[0].text, "first");
    // Only the shape of the date is checked here, not its value.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(s.comments[0].date).hasMatch());
    // The comment carried by the ins element has a different author from the two that come from
    // spans.
    EXPECT_EQ(s.comments[1].author, "CriticMarkup");
    EXPECT_EQ(s.comments[2].text, "inline");
    Xml comments(VTWordConverter::commentsXML().value_or(QString()).toUtf8());
    ASSERT_TRUE(comments.ok());
    EXPECT_EQ(comments.strings("//w:comment/@w:author"), QStringList({"Comment", "CriticMarkup", "Comment"}));
}

TEST(WordElements, DeepNestingIsFlattened) {
    QString html;
    // This opens 10,000 elements. The text at the bottom must come out exactly once, and parsed
    // also checks that no paragraph or run ended up inside another.
    for (int i = 0; i < 5000; ++i) html += "<div><span>";
    html += "deep text";
    for (int i = 0; i < 5000; ++i) html += "</span></div>";
    auto xml = parsed(convertFragment(html));
    EXPECT_EQ(xml->count("//w:t[contains(., 'deep text')]"), 1);
}

TEST(WordElements, SmallOperations) {
    // The sizes start at -1 so that a call that wrote nothing would show up.
    long long w = -1, h = -1;
    const QImage image(100, 50, QImage::Format_RGB32);
    VTWordConverter::wordExportEMUSizeForImage(image, true, &w, &h);
    // There are 914,400 EMU to the inch, so the width is 6.5 inches. The height is half of it, as
    // 50 is half of 100.
    EXPECT_EQ(w, 5943600);
    EXPECT_EQ(h, 2971800);
    VTWordConverter::wordExportEMUSizeForImage(image, false, &w, &h);
    // At its own size a pixel is 9,525 EMU, or 1/96 inch: 100 pixels give 952,500 and 50 give
    // 476,250.
    EXPECT_EQ(w, 952500);
    EXPECT_EQ(h, 476250);
    VTWordConverter::wordExportEMUSizeForImage(QImage(), false, &w, &h);
    EXPECT_EQ(w, 0);
    // A diagram 3.5 times as tall as wide fills the page's height, not its width.
    VTWordConverter::wordExportEMUSizeForImage(QImage(200, 700, QImage::Format_RGB32), true, &w, &h);
    // A point is 12,700 EMU, so 648 points are 8,229,600. At the full width of 5,943,600 this
    // image would be 20,802,600 high, so the height sets the scale and the width comes down to
    // 2,351,314.
    EXPECT_EQ(h, 648 * 12700);
    EXPECT_EQ(w, std::llround(648 * 12700 * 200.0 / 700.0));

    EXPECT_TRUE(VTWordConverter::wordParagraphXMLIsWhitespaceOnly("<w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>"));
    // A bookmark counts as content even without text, since removing its paragraph would take away
    // the target of a link.
    EXPECT_FALSE(VTWordConverter::wordParagraphXMLIsWhitespaceOnly("<w:p><w:bookmarkStart w:id=\"1\"/></w:p>"));
    EXPECT_FALSE(VTWordConverter::wordParagraphXMLIsWhitespaceOnly("<w:r><w:t>x</w:t></w:r>"));
    // Both breaks at the end go, while the newline that stood between them stays.
    EXPECT_EQ(VTWordConverter::stripTrailingSoftBreaksFromParagraphContent("<w:r><w:t>a</w:t></w:r><w:r><w:br/></w:r>\n<w:r><w:br/></w:r>"),
              "<w:r><w:t>a</w:t></w:r>\n");

    // Each file once, however its path is written.
    VTWordConverter::resetCounters();
    EXPECT_EQ(VTWordConverter::addImageWithPath("/tmp/my%20pic.png", QString("png")), "rId10");
    // The first path is decoded, %20 to a space, before it is looked up, so both spellings find
    // the same entry and the same id.
    EXPECT_EQ(VTWordConverter::addImageWithPath("/tmp/my pic.png", QString("png")), "rId10");
    EXPECT_EQ(VTWordConverter::state().imageMap.size(), 1);
    // A percent sign with no two hex digits after it is not an escape, and the path comes back as
    // it was.
    EXPECT_EQ(VTWordConverter::decodeURLEncodedPath(QString("/a/100%")).value_or(""), "/a/100%");
}

TEST(WordElements, NoBlankParagraphAtTheBodysStartOrEnd) {
    const QString target = testsupport::scratchDir("word-edges") + "/edges.docx";
    VTError error;
    // This runs the whole conversion to a saved package. The source has an empty paragraph, a
    // break and a paragraph with just a no-break space around its real content.
    ASSERT_TRUE(VTWordConverter::convertHTMLToWord("\n<p> </p>\n<br>\n<h1>Title</h1>\n<p>Body text.</p>\n<p>&nbsp;</p>\n<br>\n",
                                                   std::nullopt, target, {}, &error, QString(), QString()))
        << error.message.toStdString();
    const wordtest::Xml xml(wordtest::readPackage(target).value("word/document.xml"));
    ASSERT_TRUE(xml.ok());
    // Finding the title in the first paragraph shows that nothing blank was left in front of it.
    EXPECT_EQ(xml.count("/w:document/w:body/w:p[1][contains(., 'Title')]"), 1);
    // The top bookmark stays, in the first paragraph.
    EXPECT_EQ(xml.count("/w:document/w:body/w:p[1]/w:bookmarkStart[@w:name='top']"), 1);
    // last() counts paragraphs alone, so a section element after them would not change the result.
    EXPECT_EQ(xml.count("/w:document/w:body/w:p[last()][contains(., 'Body text.')]"), 1);
}

TEST(WordElements, RubyIsWordsOwnRubyAndNestedListsKeepTheirStarts) {
    // Each base with its reading, the fallback parentheses left out; text around them plain.
    struct Case {
        const char* html;
        QStringList bases, readings, plain;
    };
    // The last case has a base with no reading and a reading with no base. Neither makes a ruby,
    // and their text is kept as plain runs.
    const Case cases[] = {
        {"<p>a <ruby>漢<rt>かん</rt>字<rt>じ</rt></ruby> b</p>", {"漢", "字"}, {"かん", "じ"}, {"a ", " b"}},
        {"<p><b><ruby>mkbase<rp>(</rp><rt>mkreading</rt><rp>)</rp></ruby></b></p>", {"mkbase"}, {"mkreading"}, {}},
        {"<p><ruby>alone</ruby> <ruby><rt>over nothing</rt></ruby></p>", {}, {}, {"alone", " ", "over nothing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // The helper parsed cannot be used here: Word's ruby sits in a run and holds runs for its
        // base and reading, which breaks the rule that no run lies inside another.
        Xml xml(wrapBody(convertFragment(QString::fromUtf8(c.html))));
        ASSERT_TRUE(xml.ok());
        EXPECT_EQ(xml.strings("//w:ruby/w:rubyBase//w:t"), c.bases);
        EXPECT_EQ(xml.strings("//w:ruby/w:rt//w:t"), c.readings);
        EXPECT_EQ(xml.strings("//w:t[not(ancestor::w:ruby)]"), c.plain);
        EXPECT_EQ(xml.count("//w:ruby/w:rubyPr/w:lid"), c.bases.size());
    }

    // Two inner lists, each from its own number, over the outer list's definition.
    VTWordConverter::resetCounters();
    convertFragment("<ol start=\"3\"><li>a<ol start=\"7\"><li>b</li></ol></li><li>c<ol start=\"2\"><li>d</li>"
                    "</ol></li><li>e<ol><li>f</li></ol></li></ol>",
                    nullptr, false);
    const WordConversionState& s = VTWordConverter::state();
    // All the numbered lists share one definition. An instance overrides the start at its own
    // level: 3 at level 0 for the outer list, then 7 and 2 at level 1. The list around "f" has no
    // start and adds no instance.
    EXPECT_EQ(s.abstractNumberings.size(), 1);
    EXPECT_EQ(s.numberingInstances,
              QStringList({"<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
                           "<w:startOverride w:val=\"3\"/></w:lvlOverride></w:num>",
                           "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"1\">"
                           "<w:startOverride w:val=\"7\"/></w:lvlOverride></w:num>",
                           "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"1\">"
                           "<w:startOverride w:val=\"2\"/></w:lvlOverride></w:num>"}));
}
