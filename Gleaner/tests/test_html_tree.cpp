/*
 * Parses small pages and checks the resulting tree by its serialised markup, its normalised text
 * and its node links. Each test builds its own Document through page() and then works on raw node
 * pointers taken from it, so the document has to stay alive for the whole test. The later tests
 * change the tree in place and read it back after each step, which makes the order of their
 * statements part of the check.
 */
#include <gtest/gtest.h>

#include "gleaner/html/Node.h"

namespace gleaner::html {
namespace {

// ASSERT macros need a function that returns void, so a failed parse is recorded here with EXPECT
// and the pointer is returned either way.
std::unique_ptr<Document> page(std::string_view html) {
    auto doc = Document::parse(html);
    EXPECT_TRUE(doc);
    return doc;
}

TEST(HtmlTree, ParseMakesTheHtml5Tree) {
    // The html, head, body and tbody tags and several end tags are left out on purpose: the parser
    // has to supply them, and the second p has to close the first.
    auto doc = page("<!DOCTYPE html><title>T</title><table><tr><td>x</table><p>a<p>b");
    ASSERT_TRUE(doc->head());
    ASSERT_TRUE(doc->body());
    EXPECT_EQ(doc->head()->innerHTML(), "<title>T</title>");
    EXPECT_EQ(doc->body()->innerHTML(),
              "<table><tbody><tr><td>x</td></tr></tbody></table><p>a</p><p>b</p>");
    EXPECT_EQ(doc->title(), "T");
    EXPECT_EQ(doc->outerHTML(),
              "<!DOCTYPE html><html><head><title>T</title></head><body><table><tbody><tr><td>x"
              "</td></tr></tbody></table><p>a</p><p>b</p></body></html>");
    // Script and style contents are data nodes; comments are kept.
    auto d2 = page("<p>t</p><!--c--><script>if (a<b) x()</script>");
    auto scripts = d2->getElementsByTag("script");
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_TRUE(scripts[0]->firstChild());
    // A data node means the "<b" in "a<b" was not read as a tag; the serialiser must then write it
    // back unescaped.
    EXPECT_EQ(scripts[0]->firstChild()->type(), NodeType::Data);
    EXPECT_EQ(scripts[0]->firstChild()->nodeName(), "#data");
    EXPECT_EQ(d2->body()->firstChild()->nextSibling()->type(), NodeType::Comment);
    EXPECT_EQ(d2->body()->innerHTML(), "<p>t</p><!--c--><script>if (a<b) x()</script>");
}

TEST(HtmlTree, SerializationRoundTrips) {
    const char* cases[] = {
        "<p class=\"a\">x &amp; y<br></p>",
        "<p title=\"a &quot;q&quot; &amp; &lt;b&gt;\">&lt;tag&gt; &nbsp;</p>",
        "<div><img src=\"a.png\" alt=\"\"><hr><input type=\"text\"></div>",
        "<ul><li>one</li><li>two <em>2</em></li></ul>",
        "<pre>\n\nfirst line kept</pre>",
        "<textarea>\nx &lt;y&gt;</textarea>",
        "<div><!-- a comment --><span>s</span></div>",
        "<svg viewBox=\"0 0 1 1\"><path d=\"M0\"></path></svg>",
    };
    for (const char* html : cases) {
        auto doc = page(html);
        // The first output is compared with the output of parsing it again, not with the input, so
        // a case may be normalised once but must be stable after that.
        const std::string once = doc->body()->innerHTML();
        auto again = page(once);
        EXPECT_EQ(again->body()->innerHTML(), once) << html;
    }
    auto doc = page("<p class=\"a\">x &amp; y<br></p>");
    EXPECT_EQ(doc->body()->firstChild()->outerHTML(), "<p class=\"a\">x &amp; y<br></p>");
    // With nothing before it, the style lands in the head. Its content is raw text, so "&amp;" is
    // neither decoded on the way in nor escaped on the way out.
    auto raw = page("<style>a > b { c: \"&amp;\" }</style>");
    EXPECT_EQ(raw->head()->innerHTML(), "<style>a > b { c: \"&amp;\" }</style>");
    // The parser drops one line break right after the pre tag, so the tree holds a single one. The
    // serialiser has to add one back, or each round trip would lose another.
    auto pre = page("<pre>\n\nx</pre>");
    EXPECT_EQ(pre->body()->innerHTML(), "<pre>\n\nx</pre>");
}

TEST(HtmlTree, NormalisedText) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>  a \n\t b  </p>", "a b"},
        {"<p>a</p><p>b</p>", "a b"},
        {"a<br>b", "a b"},
        {"a<b>b</b>c", "abc"},
        {"<div>a<div>b</div>c</div>", "a b c"},
        {"<table><tr><td>1</td><td>2</td></tr></table>", "1 2"},
        {"x<script>var y;</script><!-- z -->w", "xw"},
        {"a&nbsp;&nbsp;b", "a\u00a0\u00a0b"},
        {"   ", ""},
    };
    // Block edges, cells and br each give one space, inline tags give none, and scripts and
    // comments vanish without a gap. No-break spaces are not collapsed.
    for (auto [html, text] : cases) EXPECT_EQ(page(html)->body()->text(), text) << html;
}

TEST(HtmlTree, EditsMoveNodesAndRefuseCycles) {
    auto doc = page("<div id=a><p id=p1>1</p><p id=p2>2</p></div><div id=b></div>");
    Element* a = doc->selectFirst("#a");
    Element* b = doc->selectFirst("#b");
    Element* p1 = doc->selectFirst("#p1");
    Element* p2 = doc->selectFirst("#p2");

    // There is no remove() beforehand: appending takes the node out of its old parent.
    ASSERT_EQ(b->appendChild(p1), p1);  // moves
    EXPECT_EQ(a->innerHTML(), "<p id=\"p2\">2</p>");
    EXPECT_EQ(p1->parent(), b);

    // A refused edit returns nullptr and leaves the tree as it was, which the check of b's parent
    // confirms.
    EXPECT_EQ(p1->appendChild(b), nullptr);  // b is p1's parent: refused
    EXPECT_EQ(p1->appendChild(p1), nullptr);
    EXPECT_EQ(b->parent(), doc->body());
    // The root element contains the body, so this would be a cycle through a more distant
    // ancestor.
    EXPECT_EQ(doc->body()->appendChild(doc->documentElement()), nullptr);

    auto other = page("<i>x</i>");
    EXPECT_EQ(b->appendChild(other->selectFirst("i")), nullptr);  // another document's node

    // The node to insert comes first and the reference child second; p1 comes back from b in the
    // same call.
    ASSERT_TRUE(a->insertAfter(p1, p2));
    EXPECT_EQ(a->innerHTML(), "<p id=\"p2\">2</p><p id=\"p1\">1</p>");
    // The tag name is given in upper case and serialises as "span".
    Element* span = doc->createElement("SPAN");
    // setText() takes plain text, not markup, so "&" only becomes "&amp;" when the element is
    // serialised.
    span->setText("s & t");
    ASSERT_TRUE(a->replaceChild(span, p2));
    EXPECT_EQ(a->innerHTML(), "<span>s &amp; t</span><p id=\"p1\">1</p>");
    EXPECT_FALSE(p2->parent());
    EXPECT_FALSE(p2->replaceWith(span).ok);  // p2 is detached now

    // The copy is deep and starts detached. Changing its id and removing its first child must not
    // show in the element it came from.
    Node* copy = a->clone();
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->parent());
    EXPECT_EQ(copy->outerHTML(), a->outerHTML());
    copy->asElement()->setAttr("id", "copy");
    copy->firstChild()->remove();
    EXPECT_EQ(a->innerHTML(), "<span>s &amp; t</span><p id=\"p1\">1</p>");

    // The second call returns false because the node no longer has a parent to leave.
    EXPECT_TRUE(p1->remove());
    EXPECT_FALSE(p1->remove());
    // A removed node stays usable.
    EXPECT_EQ(p1->outerHTML(), "<p id=\"p1\">1</p>");
}

TEST(HtmlTree, AttributesAndLookups) {
    auto doc = page("<div class=' x  Y ' data-k=v><a href=u>1</a><A HREF=w class=x>2</A></div>");
    Element* div = doc->body()->children().at(0);
    // The value ' x  Y ' splits at its spaces into two class names, and they are compared with
    // case.
    EXPECT_TRUE(div->hasClass("x"));
    EXPECT_TRUE(div->hasClass("Y"));
    EXPECT_FALSE(div->hasClass("y"));
    EXPECT_EQ(div->attrOr("DATA-K"), "v");
    // Attribute names ignore case, so this overwrites data-k; the count stays at two, class and
    // data-k.
    div->setAttr("Data-K", "w");
    EXPECT_EQ(div->attributes().size(), 2u);
    EXPECT_EQ(*div->attr("data-k"), "w");
    EXPECT_TRUE(div->removeAttr("data-k"));
    EXPECT_FALSE(div->hasAttr("data-k"));
    EXPECT_EQ(div->getElementsByTag("A").size(), 2u);
    EXPECT_EQ(doc->getElementsByClass("x").size(), 2u);  // div and the second link
    EXPECT_EQ(div->getElementsByAttribute("href").size(), 2u);
    // The element itself is the first entry of its own list.
    EXPECT_EQ(div->allElements().front(), div);
    div->setTagName("SECTION");
    EXPECT_EQ(div->tagName(), "section");
}

TEST(HtmlTree, FragmentsParseInTheirElementsContext) {
    auto doc = page("<table><tr id=row></tr></table><div id=d></div><script id=s></script>");
    Element* row = doc->selectFirst("#row");
    Element* div = doc->selectFirst("#d");
    // The context element decides how the text is parsed: a row keeps the td, while the div below
    // drops the tag and keeps only "cell".
    ASSERT_TRUE(row->setInnerHTML("<td>cell</td>"));
    EXPECT_EQ(row->innerHTML(), "<td>cell</td>");
    ASSERT_TRUE(div->setInnerHTML("<td>cell</td><p>a<p>b"));
    EXPECT_EQ(div->innerHTML(), "cell<p>a</p><p>b</p>");
    ASSERT_TRUE(div->appendHTML("<i>c</i>"));
    EXPECT_EQ(div->innerHTML(), "cell<p>a</p><p>b</p><i>c</i>");
    Element* script = doc->selectFirst("#s");
    // Inside a script the fragment is raw text, so "<b>" stays as characters in one data node.
    ASSERT_TRUE(script->setInnerHTML("a<b>c"));
    EXPECT_EQ(script->firstChild()->type(), NodeType::Data);
    EXPECT_EQ(script->innerHTML(), "a<b>c");
    Element* i = div->selectFirst("i");
    // Both new elements take the place of i in its parent, and i itself ends up detached.
    ASSERT_TRUE(i->setOuterHTML("<b>1</b><b>2</b>"));
    EXPECT_EQ(div->innerHTML(), "cell<p>a</p><p>b</p><b>1</b><b>2</b>");
    EXPECT_FALSE(i->parent());
}

}  // namespace
}  // namespace gleaner::html
