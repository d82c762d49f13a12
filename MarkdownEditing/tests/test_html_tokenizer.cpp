// The HTML paste's tokenizer: the tree it builds from forgiving input, attributes, character
// references, and hostile input (deep nesting, huge fragments, unterminated constructs).
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "MarkdownEditing/HTMLPaste.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::HTMLPaste;

namespace {

// A compact form of a tree: elements as name[attr=value ...](children), text as "text".
QString dump(const HTMLNode& node) {
    if (node.isText()) return u'"' + node.text + u'"';
    QString out = node.name;
    if (!node.attrs.isEmpty()) {
        QStringList attrs;
        for (auto it = node.attrs.cbegin(); it != node.attrs.cend(); ++it)
            attrs.append(it.key() + u'=' + it.value());
        out += u'[' + attrs.join(u' ') + u']';
    }
    if (!node.children.empty()) {
        QStringList children;
        for (const HTMLNode& child : node.children) children.append(dump(child));
        out += u'(' + children.join(u',') + u')';
    }
    return out;
}

int depthOf(const HTMLNode& node) {
    int depth = 0;
    const HTMLNode* n = &node;
    while (!n->children.empty()) {
        n = &n->children.back();
        ++depth;
    }
    return depth;
}

}  // namespace

TEST(HTMLTokenizer, TreeOfForgivingInput) {
    struct Case {
        QString html;
        QString tree;
    };
    const Case cases[] = {
        {"<script>x</script><h1>A</h1>", R"(root(h1("A")))"},
        {"<STYLE>p{}</Style >b", R"(root("b"))"},
        {"<script>never closed <h1>x</h1>", "root"},
        {"<!-- c --><hr>", "root(hr)"},
        {"a<!-- never closed <b>x</b>", R"(root("a"))"},
        {"<!DOCTYPE html><?xml x?>t", R"(root("t"))"},
        {"<ul><li>a<li>b</ul>", R"(root(ul(li("a",li("b")))))"},
        {"<P CLASS=x>", "root(p[class=x])"},
        {"<input disabled>", "root(input[disabled=])"},
        {"<a href=/docs/a.html>", R"(root(a[a= docs= href=],".html>"))"},
        {"<br></br>", "root(br)"},
        {"<b>x</i>y</b>z", R"(root(b("x","y"),"z"))"},
        {"<div><p>a<span>b</div>c", R"(root(div(p("a",span("b"))),"c"))"},
        {"<p>a</root>b", R"(root(p("a"),"b"))"},
        {"a < b", R"(root("a ",b))"},
        {"x<=y", R"(root("x","=y"))"},
        {"x< >y", R"(root("x","y"))"},
        {"x<", R"(root("x"))"},
        {"<a \"x\">t</a>", R"(root(a(""x">t")))"},
        {"<p/>t", R"(root(p,"t"))"},
        {"<a title='x>y' b=\"1\">t</a>", R"(root(a[b=1 title=x>y]("t")))"},
        {"</a title='>'>t", R"(root("t"))"},
        {"  <hr>  ", R"(root("  ",hr,"  "))"},
        // A "<" or ">" that carries a combining mark is text, not markup.
        {QString::fromUtf16(u"a<\u0338b>c"), QString::fromUtf16(u"root(\"a<\u0338b>c\")")},
        {QString::fromUtf16(u"<b>x</b\u0301>y"), QString::fromUtf16(u"root(b(\"x\",\"y\"))")},
    };
    for (const Case& c : cases) EXPECT_EQ(dump(parse(c.html)), c.tree) << c.html.toStdString();
}

TEST(HTMLTokenizer, Attributes) {
    const QString tag = R"( Href = "a&amp;b"  data-x=1 Title='q' flag/>rest)";
    const Attributes a = parseAttributes(tag, 0);
    EXPECT_EQ(a.attrs.value("href"), "a&b");
    EXPECT_EQ(a.attrs.value("data-x"), "1");
    EXPECT_EQ(a.attrs.value("title"), "q");
    EXPECT_TRUE(a.attrs.contains("flag"));
    EXPECT_TRUE(a.selfClosing);
    EXPECT_EQ(a.position, tag.indexOf('>') + 1);

    const Attributes repeated = parseAttributes("a=1 a=2>", 0);
    EXPECT_EQ(repeated.attrs.value("a"), "2");
    const Attributes unterminated = parseAttributes("a=\"open", 0);
    EXPECT_EQ(unterminated.attrs.value("a"), "open");
    EXPECT_EQ(unterminated.position, 7);
    const Attributes punctuation = parseAttributes(" =x>", 0);
    EXPECT_TRUE(punctuation.attrs.isEmpty());
    EXPECT_EQ(punctuation.position, 1);  // stops at "=", which becomes text
}

TEST(HTMLTokenizer, CharacterReferences) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"no references", "no references"},
        {"&lt;b&gt; &quot;q&quot; &apos;s&apos; a&amp;b", "<b> \"q\" 's' a&b"},
        {"a&nbsp;b", "a b"},  // a plain space
        {"&amp;lt;", "&lt;"},
        {"&amp;#60;", "&#60;"},  // what a reference gives is not read again
        {"&#38;#x41; &#x26;amp;", "&#x41; &amp;"},
        {"&#65;&#x42;&#x6a;", "ABj"},
        {QString("&#x1F600;"), QString::fromUtf16(u"\U0001F600")},
        {"&#55296;", "&#55296;"},          // a surrogate stays as written
        {"&#X41;", "&#X41;"},              // capital X is no reference
        {"&#1114112;", "&#1114112;"},      // past the last code point
        {"&#99999999999999999999;", "&#99999999999999999999;"},  // overflows 32 bits
        {"&#0;", QString::fromUtf16(u"\uFFFD")},                  // never a NUL in the text
        {"&#;&#x;&#12", "&#;&#x;&#12"},
        {"&#38;#65;", "&#65;"},            // one pass: the result is not decoded again
        {"&LT;", "&LT;"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeEntities(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(dump(parse("<a title=\"&lt;x&gt;\">&amp;</a>")), R"(root(a[title=<x>]("&")))");
}

TEST(HTMLTokenizer, DeepNestingIsCutAtAFixedDepth) {
    const int levels = 100000;
    const QString html =
        QString("<div>").repeated(levels) + "deep" + QString("</div>").repeated(levels) + "after";
    QElapsedTimer timer;
    timer.start();
    const HTMLNode root = parse(html);
    EXPECT_EQ(depthOf(root.children.front()), kMaxDepth);
    EXPECT_EQ(root.children.size(), 2u);  // closing tags still close what they opened
    EXPECT_EQ(root.children.back().text, "after");
    // Markup past the limit is flattened into the deepest element: its text stays.
    const QString rendered = markdown("<hr>" + html, "-").value_or(QString());
    EXPECT_EQ(rendered, "---\n\ndeep\n\nafter");
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);

    // Mismatched closing tags under a deep stack stay linear.
    const QString mismatched = QString("<b>").repeated(levels) + QString("</i>").repeated(levels);
    timer.restart();
    EXPECT_EQ(depthOf(parse(mismatched)), kMaxDepth);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(HTMLTokenizer, HugeAndUnterminatedInputStaysLinear) {
    const qsizetype megabytes20 = 20 << 20;
    struct Case {
        const char* what;
        QString html;
    };
    const Case cases[] = {
        {"paragraphs", QString("<p>Some <b>bold</b> &amp; text</p>\n").repeated(megabytes20 / 36)},
        {"open comments", QString("<!--").repeated(100000) + QString(1 << 20, u'x')},
        {"open tags", QString("<a b=\"").repeated(100000)},
        {"open scripts", QString("<script>").repeated(100000)},
        {"references", QString("&#").repeated(1 << 20) + QString("&amp;").repeated(1 << 18)},
    };
    for (const Case& c : cases) {
        QElapsedTimer timer;
        timer.start();
        parse(c.html);
        // Quadratic work on these inputs would take hours; the bound leaves room for a loaded
        // machine running the whole suite in parallel.
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis) << c.what;
    }
}
