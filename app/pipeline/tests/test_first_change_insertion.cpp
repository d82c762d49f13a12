// Putting a marker into page HTML without breaking it.
#include "test_first_change_support.h"

#include <gtest/gtest.h>

using firstchange::q;

TEST(FirstChangeInsertion, MarkerLandsWhereItCannotBreakTheHTML) {
    struct Case {
        const char* name;
        const char* html;
        qsizetype index;
        const char* expected;
    };
    const Case cases[] = {
        {"plain text", "abc", 1, "a|bc"},
        {"very start", "abc", 0, "|abc"},
        {"very end", "abc", 3, "abc|"},
        {"past the end", "abc", 99, "abc|"},
        {"inside pre", "<p>x</p><pre><code>a b</code></pre>", 22,
         "<p>x</p>|<pre><code>a b</code></pre>"},
        {"pre with attributes", "<pre class=\"c\">code</pre>", 17, "|<pre class=\"c\">code</pre>"},
        {"after a closed pre", "<pre>a</pre><p>bc</p>", 16, "<pre>a</pre><p>b|c</p>"},
        {"inside style", "<p>t</p><style>p{color:red}</style>", 20,
         "<p>t</p>|<style>p{color:red}</style>"},
        {"inside STYLE", "<STYLE>p{}</STYLE>", 8, "|<STYLE>p{}</STYLE>"},
        {"inside an open script", "<p>t</p><script>var a = 1;</script>", 20,
         "<p>t</p>|<script>var a = 1;</script>"},
        {"inside SCRIPT", "<SCRIPT>var a;</SCRIPT>", 10, "|<SCRIPT>var a;</SCRIPT>"},
        {"after a closed script", "<script>x()</script><p>ab</p>", 24,
         "<script>x()</script><p>a|b</p>"},
        {"inside an entity", "a &amp; b", 4, "a &amp;| b"},
        {"before an entity's semicolon", "a &amp; b", 6, "a &amp;| b"},
        {"between entities", "&nbsp;&nbsp;x", 2, "&nbsp;|&nbsp;x"},
        {"ampersand in prose", "AT&T rocks\nx;", 4, "AT&T| rocks\nx;"},
        {"inside a start tag", "<p class=\"a\">text</p>", 5, "<p class=\"a\">|text</p>"},
        {"inside a tag's attribute", "<a href=\"x\">y</a>", 9, "<a href=\"x\">|y</a>"},
        {"inside the last tag", "<p>t</p>\n<img src=\"b.png\">", 19,
         "<p>t</p>\n<img src=\"b.png\">|"},
        {"inside a closing tag", "<p>t</p>", 6, "<p>t</p>|"},
        {"between tags", "<p>t</p><p>u</p>", 8, "<p>t</p>|<p>u</p>"},
        {"inside a formula", "<p>a <span class=\"math\">\\(E=mc^2\\)</span></p>", 30,
         "<p>a |<span class=\"math\">\\(E=mc^2\\)</span></p>"},
        {"inside a formula's tag", "<p><span class=\"math\">\\[x\\]</span></p>", 10,
         "<p>|<span class=\"math\">\\[x\\]</span></p>"},
        {"after a formula", "<p><span class=\"math\">\\(x\\)</span> ab</p>", 36,
         "<p><span class=\"math\">\\(x\\)</span> a|b</p>"},
        {"inside a dollar formula", "<p>so $a^2 + b^2$ is</p>", 10, "<p>so |$a^2 + b^2$ is</p>"},
        {"inside display maths", "$$\\sum_i i$$\n<p>x</p>", 5, "|$$\\sum_i i$$\n<p>x</p>"},
        {"inside a bracketed formula", "<p>\\[x+y\\] z</p>", 7, "<p>|\\[x+y\\] z</p>"},
        {"after a dollar formula", "<p>$x$ and y</p>", 10, "<p>$x$ and| y</p>"},
        {"prices are prose", "<p>costs $5 and $10 now</p>", 14, "<p>costs $5 an|d $10 now</p>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringBySafelyInsertingDiffMarker(q("|"), q(c.html), c.index), q(c.expected))
            << c.name;
    }
}

TEST(FirstChangeInsertion, SurrogatePairsStayWhole) {
    const QString html = q("a😀b");
    EXPECT_EQ(stringBySafelyInsertingDiffMarker(q("|"), html, 2), q("a|😀b"));
    EXPECT_EQ(stringBySafelyInsertingDiffMarker(q("|"), html, 3), q("a😀|b"));
}

TEST(FirstChangeInsertion, EmptyMarkerOrHTMLChangesNothing) {
    EXPECT_EQ(stringBySafelyInsertingDiffMarker(QString(), q("<p>x</p>"), 2), q("<p>x</p>"));
    EXPECT_EQ(stringBySafelyInsertingDiffMarker(q("|"), QString(), 0), QString());
}

TEST(FirstChangeInsertion, MarkerElementCarriesItsNumber) {
    EXPECT_EQ(VTDiffMarkerString(3),
              q("<ins class=\"diff-marker\" data-counter=\"3\">\u200B</ins>"));
}
