// HTML from the clipboard rendered as Markdown.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <random>

#include "MarkdownEditing/HTMLPaste.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"
#include "platform/core/Regex.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::HTMLPaste;

namespace {

QString md(const QString& html, const QString& bullet = "*") {
    return markdown(html, bullet).value_or("<none>");
}

}  // namespace

// Without one of the gate's block tags there is no conversion at all, whatever inline markup the
// fragment holds. Once past the gate, blocks are separated by a blank line, and loose text between
// them forms a paragraph of its own.
TEST(HTMLPaste, BlocksAndTheBlockTagGate) {
    struct Case {
        QString html;
        QString markdown;
    };
    // Passing the gate does not guarantee a result: "<ul></ul>" renders to nothing and gives no
    // value instead of an empty string. Empty quotes and paragraphs vanish, while an empty heading
    // keeps its hashes. Inside a quote the blank line carries the "> " prefix too, since a bare
    // one would end the quote.
    const Case cases[] = {
        {"<b>bold</b> text", "<none>"},
        {"<p>One</p><p>Two</p>", "<none>"},  // "p" alone does not convert
        {"<h2>T</h2><p>One</p><p>Two</p>", "## T\n\nOne\n\nTwo"},
        {"<H1>Title</H1>", "# Title"},
        {"< / TABLE>text", "text"},  // a closing tag passes the gate too
        {"<hr>", "---"},
        {"  \n <hr>\n  ", "---"},
        {"<h3></h3><hr>", "### \n\n---"},  // an empty heading is still a block
        {"<hr><blockquote><p>a</p><p>b</p></blockquote>", "---\n\n> a\n> \n> b"},
        {"<blockquote>a<blockquote>b</blockquote></blockquote>", "> a\n> \n> > b"},
        {"<blockquote></blockquote><hr>", "---"},
        {"<hr><div>one</div><div>two</div>", "---\n\none\n\ntwo"},
        {"<hr>loose <b>text</b><p>para</p>tail", "---\n\nloose **text**\n\npara\n\ntail"},
        {"<script>x</script><h1>A</h1>", "# A"},
        {"<head><title>Page</title></head><h1>A</h1>", "# A"},
        {"<!-- c --><hr>", "---"},
        // Markdown in the text stays Markdown; a tag in it stays text.
        {"<hr><p>&lt;b&gt; *not* escaped_</p>", "---\n\n&lt;b> *not* escaped_"},
        {"<h1>only whitespace</h1>", "# only whitespace"},
        {"<hr><p> </p>", "---"},
        {"<ul></ul>", "<none>"},  // renders to nothing
    };
    for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html.toStdString();
}

TEST(HTMLPaste, Inline) {
    struct Case {
        QString html;
        QString markdown;
    };
    // The fence of a code span is one backtick longer than the longest run inside: one in "a`b"
    // gives two, two in "`x``" give three. Spaces are added when the code begins or ends with a
    // backtick, which would otherwise merge with the fence. The link scheme is compared without
    // regard to case, leading spaces or an embedded tab, so " JaVa&#x09;Script:" is still
    // recognised.
    const Case cases[] = {
        {"<p>a <i> </i> b</p>", "a b"},
        {"<p><b> x</b></p>", "** x**"},
        {"<p><strong>s</strong> <em>e</em> <i>i</i><b></b></p>", "**s** *e* *i*"},
        {"<p>one<br>two</p>", "one\ntwo"},
        {"<p>a  \t b\n   c</p>", "a b\n   c"},
        {"<p><img src=x.png>pic <span>span</span> <u>u</u></p>", "pic span u"},
        {"<p><a href=\"https://x.org/a\">link</a></p>", "[link](https://x.org/a)"},
        {"<p><a href=\"\">empty</a> <a>none</a></p>", "empty none"},
        {"<p><code>a  b</code></p>", "`a b`"},  // code spans are collapsed with the paragraph
        {"<p><code></code></p>", "``"},
        // Backticks inside a code span: a longer run around it.
        {"<p><code>a`b</code></p>", "``a`b``"},
        {"<p><code>`x``</code></p>", "``` `x`` ```"},
        // Destinations a bare link cannot hold go between angle brackets.
        {"<p><a href=\"a b.html\">x</a></p>", "[x](<a b.html>)"},
        {"<p><a href=\"f(1).html\">x</a></p>", "[x](<f(1).html>)"},
        {"<p><a href=\"a b<c>.html\">x</a></p>", "[x](<a b%3Cc%3E.html>)"},
        // Script links from the clipboard keep only their text.
        {"<p><a href=\"javascript:alert(1)\">x</a></p>", "x"},
        {"<p><a href=\" JaVa&#x09;Script:alert(1)\">x</a></p>", "x"},
        {"<p><a href=\"vbscript:msgbox\">x</a> <a href=\"DATA:text/html,x\">y</a></p>", "x y"},
        {"<p><a href=\"mailto:a@b.c\">mail</a></p>", "[mail](mailto:a@b.c)"},
    };
    // The "<hr>" in front gets each inline fragment past the block tag gate, and its "---" then
    // heads each result.
    for (const Case& c : cases)
        EXPECT_EQ(md("<hr>" + c.html), "---\n\n" + c.markdown) << c.html.toStdString();
}

// Each nesting level adds two spaces and uses its own kind of marker. Numbers count the list items
// from 1, whatever the start attribute says; text or paragraphs placed directly in the list are
// skipped without using up a number.
TEST(HTMLPaste, Lists) {
    struct Case {
        QString html;
        QString bullet;
        QString markdown;
    };
    // An item without content is the bare marker, with no space after it. A second "<li>" before
    // the first is closed is nested in it, so the two give one item, "ab". Blocks inside an item
    // are flattened into its line.
    const Case cases[] = {
        {"<ul><li>a</li><li>b<ul><li>c</li></ul></li></ul>", "-", "- a\n- b\n  - c"},
        {"<ol><li>x</li><li></li></ol>", "*", "1. x\n2."},
        {"<ul><li>a<li>b</ul>", "-", "- ab"},
        {"<ul><li></li></ul><hr>", "+", "+\n\n---"},
        {"<ol start=5>text<li>a</li><p>skip</p><li>b</li></ol>", "*", "1. a\n2. b"},
        {"<ul><li><p>one</p><p>two</p></li></ul>", "*", "* onetwo"},
        {"<ul><li>a<br><br>b</li></ul>", "*", "* a\n\nb"},
        {"<ol><li>x<ol><li>y<ul><li>z</li></ul></li></ol></li></ol>", "-", "1. x\n  1. y\n    - z"},
        {"<ul><li><h2>head</h2> <pre>code</pre></li></ul>", "-", "- head code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(md(c.html, c.bullet), c.markdown) << c.html.toStdString();
}

TEST(HTMLPaste, CodeBlocks) {
    struct Case {
        QString html;
        QString markdown;
    };
    // The text is kept as it is, except for one line break after the opening tag and one before
    // the closing tag, with CR LF counting as one. The class of the pre element is asked before
    // that of the code inside it: "lang-py" wins over "language-js". A language containing a
    // backtick is dropped, since it would spoil the fence line.
    const Case cases[] = {
        {"<pre><code class=\"hljs language-json\">{\"a\": 1}\n</code></pre>",
         "```json\n{\"a\": 1}\n```"},
        {"<pre>\r\nA\r\n</pre>", "```\nA\n```"},
        {"<pre>\n\nA\n\n</pre>", "```\n\nA\n\n```"},
        {"<pre class=\"lang-py x\"><code class=\"language-js\">x</code></pre>", "```py\nx\n```"},
        {"<pre class=\"language-\"><span>a  <b>b</b></span></pre>", "```\na  b\n```"},
        {"<pre><code class=\"x\">1</code><code class=\"lang-c\">2</code></pre>", "```c\n12\n```"},
        // Fences inside the code: a longer fence around it.
        {"<pre>```\nx\n```</pre>", "````\n```\nx\n```\n````"},
        {"<pre class=\"language-a`b\">x</pre>", "```\nx\n```"},
    };
    for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html.toStdString();
    // A prefix with no name after it does not end the search; the next class is tried.
    EXPECT_EQ(codeLanguage({{"class", "  lang-  language-rust "}}, {}), "rust");
}

TEST(HTMLPaste, Tables) {
    struct Case {
        QString html;
        QString markdown;
    };
    // The first row becomes the header, whether or not it is marked as one. Rows are filled up to
    // the widest: two header cells above three data cells give an empty third header. Pipes are
    // escaped, because they would start a new cell, and rows without cells are left out.
    const Case cases[] = {
        {"<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>a|b</td><td>3</td></tr></table>",
         "| A | B |  |\n| --- | --- | --- |\n| 1 | a\\|b | 3 |"},
        {"<table><thead><tr><td>h</td></tr></thead><tbody><tr><td></td></tr>"
         "<tr></tr><tr><td>x</td></tr></tbody></table>",
         "| h |\n| --- |\n|  |\n| x |"},
        {"<table><tbody><tr><td>h</td></tr><tr><td><table><tr><td>in</td></tr></table></td></tr>"
         "</tbody></table>",
         "| h |\n| --- |\n| in |"},
        {"<table><tbody><table><tr><td>no</td></tr></table></tbody></table><hr>", "---"},
        {"<table><table><tr><td>yes</td></tr></table></table>", "| yes |\n| --- |"},
        {"<table></table><hr>", "---"},
        {"<table><tr><td><b>b</b>  x</td></tr></table>", "| **b** x |\n| --- |"},
    };
    for (const Case& c : cases) EXPECT_EQ(md(c.html), c.markdown) << c.html.toStdString();
}

// Runs of spaces and tabs inside a line shrink to one space, and those before a line break
// disappear. Blanks at the start of a line stay, so "a\n  b" keeps its indentation.
TEST(HTMLPaste, CollapsingWhitespace) {
    struct Case {
        QString in;
        QString out;
    };
    // A space followed by a combining mark forms one character with it and is therefore not
    // treated as a blank.
    const Case cases[] = {
        {"  a   b  ", "  a b"},
        {"\n\na \nb\n\n", "a\nb"},
        {"a\n  b", "a\n  b"},
        {"a \t\n\t b", "a\n\t b"},
        {"a\r\nb", "a\r\nb"},       // CR LF is an ordinary character here
        {"\r\na\r", "a"},           // leading and trailing CR and LF go
        {QString::fromUtf16(u"a \u0301 b"), QString::fromUtf16(u"a \u0301 b")},  // a space with a mark
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(collapseWhitespace(c.in), c.out) << c.in.toStdString();
}

// The block-tag gate is written out instead of searched with its pattern; on random text of
// the characters that matter both must agree.
TEST(HTMLPaste, BlockTagGateAgreesWithItsPattern) {
    const platform::Regex pattern(
        QStringLiteral("<[\\s/]*(h[1-6]|ul|ol|blockquote|pre|table|hr)\\b"),
        platform::RegexCaseInsensitive);
    // An unusable pattern would make the whole comparison worthless, so the test stops here.
    ASSERT_TRUE(pattern.isValid());
    // The pieces can build near misses as well as tags. "h" and "7" make no heading, and "_" right
    // after a name removes the word boundary, so "<hr_" does not match while "<hr-" does.
    const QStringList pieces = {"<",  "/",  " ",  "\t", "\n", "h",  "H", "1",  "7",
                                "ul", "OL", "l",  "blockquote", "BlocKquote", "pre",
                                "table", "hr", "r", "x", "_", "-", ">",
                                QString::fromUtf16(u"\u212A"),   // Kelvin sign, folds to k
                                QString::fromUtf16(u"\u0301"),   // combining mark
                                QString::fromUtf16(u"\u200D"),   // zero-width joiner
                                QString::fromUtf16(u"\u00A0"), QString::fromUtf16(u"\u0085"),
                                QString::fromUtf16(u"\u000B"), QString::fromUtf16(u"\u00E9")};
    std::mt19937 random(64);
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        QString html;
        // One to eight pieces, so the text is not empty.
        const int length = int(random() % 8) + 1;
        for (int i = 0; i < length; ++i) html += pieces[int(random() % pieces.size())];
        const bool expected = pattern.hasMatch(html);
        matches += expected;
        ASSERT_EQ(hasBlockTag(html), expected) << html.toStdString();
    }
    // Most random texts contain no block tag. The minimum makes sure that agreement was also
    // tested on texts that do.
    EXPECT_GT(matches, 200);
}

TEST(HTMLPaste, HugeFragmentsStayLinear) {
    const QString unit =
        "<h2>Heading</h2><p>Some <b>bold</b>, <i>italic</i> and <a href=\"https://x.org\">a "
        "link</a>.</p><ul><li>one</li><li>two <code>x</code></li></ul>"
        "<table><tr><td>a</td><td>b</td></tr></table><pre class=\"language-c\">int x;</pre>\n";
    // Whole copies of the unit, up to 20 * 2^20 = 20971520 UTF-16 units, so headings, links,
    // lists, tables and code are all rendered at that size.
    const QString html = unit.repeated((20 << 20) / unit.size());
    testsupport::ThreadCpuTimer timer;
    timer.start();
    const auto out = markdown(html, "-");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->startsWith("## Heading\n\nSome **bold**, *italic* and [a link](https://x.org)."));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);

    // No block tag: one pass, never cut short by a match limit.
    const QString inline20 = QString("<b>x</b> <").repeated(2 << 20) + "<hr>";
    // Restarting gives the scan below the full time limit, without the cost of the conversion
    // above.
    timer.restart();
    // The ten-unit piece is repeated 2097152 times, and each "<" in it starts a candidate that
    // fails. The one block tag stands at the very end, so the answer is true only if the scan gets
    // through the whole text.
    EXPECT_TRUE(hasBlockTag(inline20));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
