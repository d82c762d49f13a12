// Where the layer wrote otherwise than MultiMarkdown-6 does: note titles by language, quotes
// beside code, maths delimiters with a space inside, row spans. Each row is a small input and
// the HTML MultiMarkdown writes for it, compared after folding white space and references.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

namespace remainingdifferences {

// Smart typography is added here because many rows below expect curly quotes.
constexpr unsigned long kSmart = kPreview | mmd::EXT_SMART;

// Both sides are folded before comparing, so a row cannot pin down exact white space. The failure
// message prints the unfolded HTML, and that second conversion runs only when a row fails.
void expectRows(std::initializer_list<Case> rows, unsigned long flags = kSmart) {
    for (const Case& c : rows) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(folded(html(text, flags)), folded(QString::fromUtf8(c.expected)))
            << c.text << "\n"
            << html(text, flags).toStdString();
    }
}

}  // namespace remainingdifferences

using namespace remainingdifferences;

// The language key changes the titles of the note links, while the quotes language key changes the
// quote marks. In the Dutch and Spanish rows only the double quotes differ from the English ones.
TEST(MmdRemainingDifferences, NoteTitlesAndQuotesByLanguage) {
    expectRows({
        {"language: es\n\nText[^1].\n\n[^1]: Note.\n",
         "<p>Text<a href=\"#fn:1\" id=\"fnref:1\" title=\"Ver nota a pie de página\" "
         "class=\"footnote\">1</a>.</p>\n<div class=\"footnotes\">\n<hr />\n<ol>\n<li id=\"fn:1\">\n"
         "<p>Note. <a href=\"#fnref:1\" title=\"Regresar al texto\" "
         "class=\"reversefootnote\">&#160;&#8617;&#xfe0e;</a></p>\n</li>\n</ol>\n</div>"},
        {"quotes language: dutch\n\n'single' and \"double\"",
         "<p>‘single’ and „double”</p>"},
        {"quotes language: spanish\n\n'single' and \"double\"",
         "<p>‘single’ and «double»</p>"},
    });
}

// An apostrophe right after a code span must close, although no letter stands before it in the
// text. Inside the span it stays straight.
TEST(MmdRemainingDifferences, QuotesBesideCode) {
    expectRows({
        {"`foo`'s", "<p><code>foo</code>’s</p>"},
        {"`foo'`", "<p><code>foo'</code></p>"},
    });
}

// A quote at the start of the text or after a space, bracket, asterisk or another opening quote
// opens even when punctuation follows. The exception is a quote directly before a closing bracket:
// ['] gives the closing mark.
TEST(MmdRemainingDifferences, SingleQuotesOpenBeforePunctuation) {
    expectRows({
        {"'%' and '#'", "<p>‘%’ and ‘#’</p>"},
        {"('%') and ['#']", "<p>(‘%’) and [‘#’]</p>"},
        {"*'%'* and \"'#'\"", "<p><em>‘%’</em> and “‘#’”</p>"},
        // Apostrophes and closing quotes after punctuation stay as they were.
        {"(it's) and [']", "<p>(it’s) and [’]</p>"},
        {"(\"end.'\")", "<p>(“end.’”)</p>"},
    });
}

// A space just inside either delimiter keeps the dollars as text, but a line break there is
// allowed, or display math on lines of its own would be lost.
TEST(MmdRemainingDifferences, MathDelimitersWithASpaceInside) {
    expectRows({
        {"$$ x$$", "<p>$$ x$$</p>"},
        {"$$x $$", "<p>$$x $$</p>"},
        {"$$x$$", "<p><span class=\"math\">\\[x\\]</span></p>"},
        {"$$\nx\n$$", "<p><span class=\"math\">\\[\nx\n\\]</span></p>"},
    });
}
// Outer spaces of a code span are dropped, except that a span of nothing but a space keeps it. A
// backslash in code is literal and does not protect the space after it.
TEST(MmdRemainingDifferences, CodeRawSourceScriptsAndExtendedColumns) {
    // Raw source marked {=*} passes through unconverted, so its asterisks make no emphasis. A plus
    // at the end of a table's alignment cell adds the "extended" class to that column and leaves
    // its alignment alone.
    expectRows({
        {"`  foo  `", "<p><code>foo</code></p>"},
        {"`foo\\ `", "<p><code>foo\\</code></p>"},
        {"` `", "<p><code> </code></p>"},
        {"`*foo*`{=*}", "<p>*foo*</p>"},
        {"Na^+^ and x^-^", "<p>Na<sup>+</sup> and x<sup>-</sup></p>"},
        {"CH~3~CH~2~CH~3~", "<p>CH<sub>3</sub>CH<sub>2</sub>CH<sub>3</sub></p>"},
        {"| a | b |\n|:---+|---|\n| 1 | 2 |\n",
         "<table>\n<colgroup>\n<col style=\"text-align:left;\" class=\"extended\"/>\n<col/>\n"
         "</colgroup>\n<thead>\n<tr>\n<th style=\"text-align:left;\">a</th>\n<th>b</th>\n</tr>\n"
         "</thead>\n<tbody>\n<tr>\n<td style=\"text-align:left;\">1</td>\n<td>2</td>\n</tr>\n"
         "</tbody>\n</table>"},
    });
}

// A hyphenated label marks nothing, yet its definition line still disappears from the output. The
// second row shows that other abbreviations in the same text keep working.
TEST(MmdRemainingDifferences, HyphenatedAbbreviationsStayAsWritten) {
    expectRows({
        {"f-o-o and foo\n\n[>f-o-o]: F-O-O\n", "<p>f-o-o and foo</p>"},
        {"HTML and f-o-o\n\n[>HTML]: Hyper Text\n[>f-o-o]: F-O-O\n",
         "<p>Hyper Text (<abbr title=\"Hyper Text\">HTML</abbr>) and f-o-o</p>"},
    });
}

// The caption comes from the alt text, so an empty alt gives a figure without figcaption. The id
// is the reference label, and width=10px is written as width="10".
TEST(MmdRemainingDifferences, APictureWithoutAltTextButWithAttributesIsAFigure) {
    expectRows({
        {"![][pic]\n\n[pic]: pic.png width=10px\n",
         "<figure>\n<img src=\"pic.png\" alt=\"\" id=\"pic\" width=\"10\" />\n</figure>"},
        {"![](pic.png)\n", "<p><img src=\"pic.png\" alt=\"\" /></p>"},
        {"![A][pic]\n\n[pic]: pic.png width=10px\n",
         "<figure>\n<img src=\"pic.png\" alt=\"A\" id=\"pic\" width=\"10\" />\n"
         "<figcaption>A</figcaption>\n</figure>"},
    });
}

// Only the list item's own indentation is removed from the code: of the two tabs before bar one
// stays, and of three spaces before b one stays. Without a list the tab makes indented code, so
// the fence characters are content.
TEST(MmdRemainingDifferences, FencedCodeInAListIndentedByATab) {
    expectRows({
        {"- a\n\n\t```\n\tfoo\n\t\tbar\n\t```\n",
         "<ul><li><p>a</p><pre><code>foo\n\tbar\n</code></pre></li></ul>"},
        {"* a\n\n  ```\n   b\n  ```\n", "<ul><li><p>a</p><pre><code> b\n</code></pre></li></ul>"},
        {"\t```\n\tfoo\n", "<pre><code>```\nfoo\n</code></pre>"},
    });
}

// The continuation line may be indented by a tab or by spaces, and its attributes reach the
// element just as they would on the address line. The last row has a title with no indentation at
// all.
TEST(MmdRemainingDifferences, ATitleAndAttributesOnTheLineAfterTheAddress) {
    expectRows({
        {"![A][pic]\n\n[pic]: pic.png \n\t\"Title\" width=10px\n",
         "<figure>\n<img src=\"pic.png\" alt=\"A\" id=\"pic\" title=\"Title\" width=\"10\" />\n"
         "<figcaption>A</figcaption>\n</figure>"},
        {"[b][bar]\n\n[bar]: http://bar.net/\n    \"Title\" class=x\n",
         "<p><a href=\"http://bar.net/\" title=\"Title\" class=\"x\">b</a></p>"},
        // A title alone on the next line is CommonMark's.
        {"[b][bar]\n\n[bar]: http://bar.net/\n    \"Title\"\n",
         "<p><a href=\"http://bar.net/\" title=\"Title\">b</a></p>"},
        {"[c][baz]\n\n[baz]: /baz\n\"T\"\n", "<p><a href=\"/baz\" title=\"T\">c</a></p>"},
    });
}
