// Math spans, superscripts and subscripts, and the escapes that keep them as text.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

// The rows double their backslashes for C++: "\\\\(a_1\\\\)" reaches the converter as two
// backslashes before each bracket, and one comes back out. Single dollars and round brackets give
// \( \), double dollars and square brackets give \[ \], so both spellings must end in the same
// span. The comparison is exact, down to the closing newline.
TEST(MmdMath, SpansWithTheDelimitersMathJaxKnows) {
    for (const Case& c : {
             Case{"$x$", "<p><span class=\"math\">\\(x\\)</span></p>\n"},
             // No Markdown inside, HTML escaped.
             Case{"$a_1 * b_2 < c$ and $$x*y*z$$",
                  "<p><span class=\"math\">\\(a_1 * b_2 &lt; c\\)</span> and "
                  "<span class=\"math\">\\[x*y*z\\]</span></p>\n"},
             Case{"\\\\(a_1\\\\) and \\\\[b_2\\\\]",
                  "<p><span class=\"math\">\\(a_1\\)</span> and "
                  "<span class=\"math\">\\[b_2\\]</span></p>\n"},
             // Display math over several lines of a paragraph.
             Case{"$$\n\\sum_k k_i\n$$",
                  "<p><span class=\"math\">\\[\n\\sum_k k_i\n\\]</span></p>\n"},
             Case{"> $$\n> a > b\n> $$",
                  "<blockquote>\n<p><span class=\"math\">\\[\na &gt; b\n\\]</span></p>\n"
                  "</blockquote>\n"},
             // Prices are no math; unclosed or escaped delimiters stay.
             Case{"$5 and $6, $ x$ and $x $.", "<p>$5 and $6, $ x$ and $x $.</p>\n"},
             Case{"Open $x and $$y and \\\\(z, \\$x$.", "<p>Open $x and $$y and \\(z, $x$.</p>\n"},
             // Code keeps the text as written.
             Case{"`$x$` and\n\n    $y$",
                  "<p><code>$x$</code> and</p>\n<pre><code>$y$\n</code></pre>\n"},
             Case{"<http://a.com/$b$> [l](http://x/$c$)",
                  "<p><a href=\"http://a.com/$b$\">http://a.com/$b$</a> "
                  "<a href=\"http://x/$c$\">l</a></p>\n"},
         }) {
        // The source text is the failure message, since the rows share this one line and would
        // otherwise be hard to tell apart.
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

// A script may be closed by a second sign or left open. Closing it lets a letter follow directly,
// as in H~2~O, where the O is outside the subscript.
TEST(MmdScripts, SuperscriptsAndSubscripts) {
    for (const Case& c : {
             // Left open, the superscript takes the 2 and ends before the full stop.
             Case{"x^2.", "<p>x<sup>2</sup>.</p>\n"},
             Case{"x^2^ y~i~ 2^10 e^-1 H~2~O e^iπ",
                  "<p>x<sup>2</sup> y<sub>i</sub> 2<sup>10</sup> e<sup>-1</sup> "
                  "H<sub>2</sub>O e<sup>iπ</sup></p>\n"},
             // Signs that start nothing stay.
             Case{"a ^b ~/path a ~ b x^ y x^(2) a~~b~~ {~~a~>b~~} \\^x",
                  "<p>a ^b ~/path a ~ b x^ y x^(2) a~~b~~ {~~a~&gt;b~~} ^x</p>\n"},
             Case{"`x^2` and [^]", "<p><code>x^2</code> and [^]</p>\n"},
         }) {
        // One row holds π, so input and expectation are both decoded explicitly as UTF-8.
        EXPECT_EQ(html(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.text;
    }
    // With the compatibility flag the caret is plain text, so the same kind of input gives no sup
    // element.
    EXPECT_EQ(html("x^2", mmd::EXT_COMPATIBILITY | mmd::EXT_SNIPPET), "<p>x^2</p>\n");
}
