/*
 * Runs small pages through the inline conversion and compares the complete Markdown, grouped by
 * the kind of tag: blocks, emphasis, lists, tables and parts that produce no text. The expected
 * strings include leading and trailing line ends, because tags ask for breaks that are written
 * only when the next text arrives. A change to break handling can therefore fail many cases at
 * once. Options are changed through a function handed to expect_all, which applies to the whole
 * group of cases.
 */
#include <gtest/gtest.h>

#include "helpers.h"

namespace textifier {
namespace {

using testing::inline_conversion;

// Holds bare pointers, so the cases must be built from literals or other strings that outlive the
// call.
struct Case {
    const char* html;
    const char* markdown;
};

void expect_all(std::initializer_list<Case> cases,
                const std::function<void(Textifier&)>& tweak = {}) {
    // EXPECT_EQ lets the loop go on after a mismatch, and the page is printed to show which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(inline_conversion(c.html, tweak), c.markdown) << c.html;
}

TEST(ProcessTag, Blocks) {
    // The heading level is the digit in the tag name and is not capped at six, so h9 writes nine
    // marks. Quoted blocks repeat their prefix on the blank line between paragraphs, which keeps
    // both in one quote.
    expect_all({
        {"<p>Hello</p><p>World</p>", "\n\nHello\n\nWorld\n"},
        {"<h2>Title</h2><p>x</p>", "\n\n## Title\n\nx\n"},
        {"<h2>A <em>b</em></h2>", "\n\n## A _b_\n"},
        {"<h9>deep</h9>", "\n\n######### deep\n"},
        {"<p>a<br>b</p>", "\n\na__BR__\nb\n"},
        {"<p>a</p><hr><p>b</p>", "\n\na\n\n* * *\n\nb\n"},
        {"<blockquote><p>a</p><p>b</p></blockquote>", "\n\n> a\n> \n> b\n"},
        {"<blockquote><blockquote><p>x</p></blockquote></blockquote>", "\n\n> > x\n"},
        {"<dl><dt>T</dt><dd>D</dd></dl>", "\n\nT\n: D\n\n"},
    });
}

TEST(ProcessTag, EmphasisCodeAndStrikeout) {
    // Underlined text is treated as emphasis. Code inside pre gets no backticks, since its
    // indentation already marks it as code, and struck text keeps its HTML tags.
    expect_all({
        {"<p><em>a</em> <strong>b</strong> <code>c</code></p>", "\n\n_a_ **b** `c`\n"},
        {"<p><i>a</i> <b>b</b> <u>c</u> <tt>d</tt></p>", "\n\n_a_ **b** _c_ `d`\n"},
        {"<pre><code>x</code></pre>", "\n    \n    \n    x\n"},
        {"<p><del>a</del> <s>b</s> <strike>c</strike></p>",
         "\n\n<del>a</del> <s>b</s> <strike>c</strike>\n"},
    });
    // Only the emphasis marks go; code keeps its backticks.
    expect_all({{"<p><em>a</em> <strong>b</strong> <code>c</code></p>", "\n\na b `c`\n"}},
               [](Textifier& t) { t.ignore_emphasis = true; });
}

TEST(ProcessTag, Lists) {
    // Each level of nesting adds four spaces, so the third level starts after eight. The start
    // attribute sets the first number and later items count up from there, up to the largest
    // signed 64-bit value.
    expect_all({
        {"<ul><li>a</li><li>b</li></ul>", "\n- a\n- b\n"},
        {"<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li></ul>",
         "\n- a\n    - b\n        - c\n"},
        {"<ol><li>a</li><li>b</li></ol>", "\n1. a\n2. b\n"},
        {"<ol start=\"5\"><li>a</li><li>b</li></ol>", "\n5. a\n6. b\n"},
        {"<li>x</li>", "\n- x\n"},  // an item outside any list gets a bullet
        {"<p>a</p><ul><li>b</li></ul><p>c</p>", "\n\na\n\n- b\n\nc\n"},
        // The counter saturates instead of overflowing.
        {"<ol start=\"9223372036854775807\"><li>a</li><li>b</li></ol>",
         "\n9223372036854775807. a\n9223372036854775807. b\n"},
    });
    expect_all({{"<ul><li>a</li></ul>", "\n* a\n"}}, [](Textifier& t) { t.bullet_mark = "*"; });
}

TEST(ProcessTag, Tables) {
    // Padding follows the earlier rows: the last row has one cell where the row before had two, so
    // an empty cell is added.
    expect_all({
        {"<table><thead><tr><th>a</th><th>b</th></tr></thead>"
         "<tbody><tr><td>1</td><td>2</td></tr></tbody></table>",
         "\n\n\n| a | b | \n| ---- | ----  |\n| 1 | 2 | \n"},
        // Without a head a placeholder separator comes first; a shorter row is padded.
        {"<table><tr><td>a</td></tr><tr><td>b</td><td>c</td></tr><tr><td>d</td></tr></table>",
         "\n\n\n| ----- |\n| a | \n| b | c | \n| d |  |\n"},
    });
}

TEST(ProcessTag, QuietPartsAndTextNodes) {
    // Only a number straight after a footnote mark is dropped; "note" in the same place stays, and
    // so does a paragraph that holds just "1".
    expect_all({
        {"<head><title>T</title><style>p{}</style></head><body><p>x</p>"
         "<script>var a = '<p>y</p>';</script></body>",
         "\n\nx\n"},
        // The number that a footnote mark's link shows is dropped after the mark.
        {"<p>x<sup id=\"fnref:1\"><a href=\"#fn:1\">1</a></sup> y</p>", "\n\nx[^1] y\n"},
        {"<p>x<sup id=\"fnref:a\">note</sup></p>", "\n\nx[^a]note\n"},
        {"<p>1</p><p>2</p>", "\n\n1\n\n2\n"},
        {"<p><unknown-tag>x</unknown-tag><!-- c --></p>", "\n\nx\n"},
    });
}

}  // namespace
}  // namespace textifier
