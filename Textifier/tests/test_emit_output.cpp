#include <gtest/gtest.h>

#include "helpers.h"
#include "textifier/textifier.h"

namespace textifier {
namespace {

using Chunks = std::vector<std::string>;

Textifier& writer() {
    static thread_local std::unique_ptr<Textifier> t;
    t = std::make_unique<Textifier>();
    t->gdoc_mode = false;
    return *t;
}

TEST(EmitOutput, CollapsesSpaceAndKeepsItPending) {
    Textifier& t = writer();
    t.emit_output(" hello  world ", true);
    EXPECT_EQ(t.output_chunks, (Chunks{" ", "hello world "}));
    EXPECT_FALSE(t.space);
    EXPECT_EQ(t.outcount, 1);

    Textifier& nl = writer();
    nl.append_chunk("\n");
    nl.emit_output(" hello  world ", true);  // the leading space is not written after a line end
    EXPECT_EQ(nl.output_chunks, (Chunks{"\n", "hello world "}));
}

TEST(EmitOutput, BreaksCarryTheBlockquotePrefix) {
    Textifier& t = writer();
    t.blockquote = 1;
    t.want_paragraph_break();
    t.emit_output("x");
    EXPECT_EQ(t.output_chunks, (Chunks{"\n> \n> ", "x"}));

    // The quote's own "> " gets the bare prefix, so a nested quote line reads ">> ".
    Textifier& n = writer();
    n.blockquote = 1;
    n.want_paragraph_break();
    n.emit_output("> ", false, ForceMode::forced);
    EXPECT_EQ(n.output_chunks, (Chunks{"\n>\n>", "> "}));
}

TEST(EmitOutput, PreformattedLinesAreIndentedPerList) {
    Textifier& t = writer();
    t.pre = true;
    t.emit_output("a\nb");
    EXPECT_EQ(t.output_chunks, Chunks{"a\n    b"});

    Textifier& l = writer();
    l.pre = true;
    l.list = {{"ul", 0}, {"ol", 0}};
    l.emit_output("a\nb");
    EXPECT_EQ(l.output_chunks, Chunks{"a\n        b"});
}

TEST(EmitOutput, PendingStateAndTheFinalWrite) {
    Textifier& t = writer();
    t.append_chunk("x\n");
    t.space = true;
    t.emit_output("y");
    EXPECT_EQ(t.output_chunks, (Chunks{"x\n", "y"}));  // no space after a line end
    EXPECT_FALSE(t.space);

    Textifier& e = writer();
    e.want_line_break();
    e.space = true;
    e.emit_output("");  // an empty write leaves everything pending
    EXPECT_EQ(e.pending_breaks, 1);
    EXPECT_TRUE(e.space);
    e.pending_breaks = 0;
    e.space = false;
    e.emit_output("", false, ForceMode::end);
    EXPECT_EQ(e.output_chunks, (Chunks{"\n", ""}));

    Textifier& s = writer();
    s.want_paragraph_break();
    s.space = true;
    s.start = true;  // a list item's text follows its mark directly
    s.emit_output("z");
    EXPECT_EQ(s.output_chunks, Chunks{"z"});

    Textifier& b = writer();
    b.want_soft_break();
    b.emit_output("w");
    EXPECT_EQ(b.output_chunks, (Chunks{"__BR__\n", "w"}));
    EXPECT_EQ(b.br_toggle, "");
}

TEST(EmitOutput, QuietDropsTextButAnOpenAbbreviationCollectsIt) {
    Textifier& t = writer();
    t.quiet = true;
    t.abbr_data = std::string();
    t.emit_output("hidden");
    EXPECT_TRUE(t.output_chunks.empty());
    EXPECT_EQ(*t.abbr_data, "hidden");
}

TEST(EscapeTextMarkup, ListLikeLineStartsAndBackslashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"1. word", "1\\. word"},
        {"  3. x", "  3\\. x"},
        {"x\n 8. y", "x\n 8\\. y"},
        {"\n\n  7. x", "\n\n  7\\. x"},     // after blank lines
        {"2.5 and 3.", "2.5 and 3."},       // a full stop not followed by white space
        {"a 4. b", "a 4. b"},               // not at a line start
        {"- item", "\\- item"},
        {"-- x", "\\-- x"},
        {"a - b", "a - b"},
        {"x\n- y", "x\n- y"},               // the hyphen rule is for the text's start only
        {"+ y", "\\+ y"},
        {"x\n + y", "x\n \\+ y"},
        {"a\\*", "a\\\\*"},
        {"a\\b", "a\\b"},
        {"*_[x]", "*_[x]"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(Textifier::escape_text_markup(in, false), out) << in;
    EXPECT_EQ(Textifier::escape_text_markup("*_[x]`{}()#!", true),
              "\\*\\_\\[x\\]\\`\\{\\}\\(\\)\\#\\!");
}

TEST(EscapeTextMarkup, LinkTextAndHtmlSyntax) {
    EXPECT_EQ(Textifier::escape_link_text("a[b](c)\\d"), "a\\[b\\]\\(c\\)\\\\d");
    const std::pair<const char*, const char*> cases[] = {
        {"a<b>c", "a&lt;b&gt;c"},
        {"&amp; &#60; &#x3C;", "&amp;amp; &amp;#60; &amp;#x3C;"},
        {"AT&T & b; &#; &1;", "AT&T & b; &#; &1;"},  // nothing a processor would decode
        {"&vt_nbsp_placeholder;", "&vt_nbsp_placeholder;"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(Textifier::escape_html_text(in), out) << in;
}

TEST(ProcessText, PageTextNeverBecomesMarkup) {
    using testing::inline_conversion;
    // What a page shows as text stays text; code keeps its characters.
    const std::pair<const char*, const char*> cases[] = {
        {"<p>a &lt;b&gt; c</p>", "\n\na &lt;b&gt; c\n"},
        {"<p>&lt;img src=x onerror=alert(1)&gt;</p>", "\n\n&lt;img src=x onerror=alert(1)&gt;\n"},
        {"<p>&amp;lt;</p>", "\n\n&amp;lt;\n"},
        {"<p><code>a&lt;b</code></p>", "\n\n`a<b`\n"},
        {"<pre>a&lt;b</pre>", "\n    \n    \n    a<b\n"},
        {"<p><code>`&lt;img&gt;`</code></p>", "\n\n``&lt;img&gt;``\n"},
        // In a list the first preformatted line is code, the next ones are a paragraph.
        {"<ul><li><pre>&lt;x&gt;\n&lt;y&gt;</pre></li></ul>", "\n-     <x>\n    &lt;y&gt;\n"},
    };
    for (auto [html, md] : cases) EXPECT_EQ(inline_conversion(html), md) << html;
    EXPECT_EQ(testing::main_conversion("<p>@@VANTRY_FN:1:#fn1@@ x</p>"),
              "\n\n@@VANTRY_FN:1:#fn1@@ x\n");
}

// Text that Markdown would read as syntax gets the fewest backslashes that keep it text; a
// sentence without such text, and the text of code, come out as they were.
TEST(ProcessText, TextThatReadsAsSyntaxIsEscapedMinimally) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>It costs 2 * 3 (or so), says snake_case - twice.</p>", "\n\nIt costs 2 * 3 (or so), says snake_case - twice.\n"},
        {"<p>***</p>", "\n\n\\*\\*\\*\n"},
        {"<p> * item</p>", "\n\n\\* item\n"},
        {"<p>*a* _b_ a*b*c __d__</p>", "\n\n\\*a\\* \\_b\\_ a\\*b\\*c \\_\\_d\\_\\_\n"},
        {"<p>[x](y) ![i](j) [^1] `c` a|b</p>", "\n\n\\[x](y) !\\[i](j) \\[\\^1] \\`c\\` a\\|b\n"},
        {"<p># h</p><p>###### h</p><p>#tag</p><p>####### h</p>", "\n\n\\# h\n\n\\###### h\n\n#tag\n\n####### h\n"},
        {"<p>1) x</p><p>a 1) x</p>", "\n\n1\\) x\n\na 1) x\n"},
        {"<p>T<br>===</p><p>a = b</p><p>T<br>: d</p>", "\n\nT__BR__\n\\===\n\na = b\n\nT__BR__\n\\: d\n"},
        {"<p>a\\~ b\\* c\\. d\\q</p>", "\n\na\\\\~ b\\\\\\* c\\\\. d\\q\n"},
        {"<p>{{f}} &lt;&lt;{f} \u00AB{f} {f}</p>", "\n\n{\u2060{f}} &lt;&lt;\u2060{f} \u00AB\u2060{f} {f}\n"},
        {"<p><a href=\"u\">a]b</a></p>", "\n\n[a\\]b](u)\n"},
        {"<p><code>*a* [b] | 1) x</code></p>", "\n\n`*a* [b] | 1) x`\n"},
    };
    for (auto [html, md] : cases) EXPECT_EQ(testing::inline_conversion(html), md) << html;
    // The fetch service's fallback conversion writes the same.
    EXPECT_EQ(testing::gdoc_conversion("<p>*a* [b]</p>"), "__BR__\n\\*a\\* \\[b]\n");
}

// Superscript and subscript marks before a word, and a tilde fence, are the page's words.
TEST(ProcessText, SuperscriptAndSubscriptMarksStayText) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p>x^2 and H~2~O, a ^ b ~ c</p>", "\n\nx\\^2 and H\\~2\\~O, a ^ b ~ c\n"},
        {"<p>~~~ f</p>", "\n\n\\~\\~~ f\n"},
        {"<p>n^</p>", "\n\nn\\^\n"},
    };
    for (auto [html, md] : cases) EXPECT_EQ(testing::inline_conversion(html), md) << html;
}

TEST(CharacterReferences, DecodeNamedAndNumeric) {
    Textifier t;
    EXPECT_EQ(t.numeric_reference_text("x41"), "A");
    EXPECT_EQ(t.numeric_reference_text("X41"), "A");
    EXPECT_EQ(t.numeric_reference_text("8217"), "\u2019");
    EXPECT_EQ(t.named_reference_text("mdash"), "\u2014");
    EXPECT_EQ(t.named_reference_text("apos"), "'");
    EXPECT_EQ(t.named_reference_text("bogus"), "&bogus;");  // unknown: unchanged
    EXPECT_EQ(t.numeric_reference_text("zz"), "&#zz;");
    EXPECT_EQ(t.numeric_reference_text(""), "&#;");
    for (const char* beyond : {"x110000", "55296", "xDFFF", "99999999999999999999999"})
        EXPECT_EQ(t.numeric_reference_text(beyond), "\uFFFD") << beyond;
    t.unicode_literal = false;
    EXPECT_EQ(t.numeric_reference_text("8217"), "'");
    EXPECT_EQ(t.named_reference_text("eacute"), "e");
    EXPECT_EQ(t.named_reference_text("nbsp"), "&vt_nbsp_placeholder;");
    EXPECT_EQ(t.named_reference_text("euro"), "\u20ac");  // no fallback: the character

    Textifier d;
    EXPECT_EQ(d.decode_references("a &amp; &#65; &#x42; &x41; &bogus;"), "a & A B &x41; &bogus;");
    EXPECT_EQ(Textifier::decode_references_in("&rsquo;&copy;", false), "'(C)");
    d.emit_named_reference("copy");
    EXPECT_EQ(d.output_chunks.back(), "\u00a9");
}

}  // namespace
}  // namespace textifier
