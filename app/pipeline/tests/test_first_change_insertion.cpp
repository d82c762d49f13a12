// Putting a marker into page HTML without breaking it.
#include "test_first_change_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using firstchange::q;

// The marker is a single bar here, so the expected text shows directly where it went. Inside pre,
// style, script or a formula it moves back to just before the whole construct; inside a tag or an
// entity it moves forward to just behind it.
TEST(FirstChangeInsertion, MarkerLandsWhereItCannotBreakTheHTML) {
    struct Case {
        const char* name;
        const char* html;
        // Counted in UTF-16 units of the unmarked text. It may lie beyond the end, in which case
        // the marker is appended: 99 in "abc" gives the same result as 3.
        qsizetype index;
        const char* expected;
    };
    // For "a &amp; b" both 4 and 6 fall between the "&" at 2 and the ";" at 6, so both end up at
    // 7, behind the entity. An "&" isn't enough by itself: in "AT&T rocks" a space and a line
    // break come before the next ";", so the position stays. In the same way the two dollar signs
    // of the prices don't make a formula.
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
    // The emoji takes units 1 and 2, so position 2 would separate its halves and leave two invalid
    // characters. The marker moves back to 1, while 3 is already behind the pair and stays.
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

// Several markers put in while the text is copied once land where putting them in one after
// another lands them: in tags, entities, pre, style and script elements, formulas, beside each
// other, one moved back before the one before, after long stretches without a tag, and in
// random texts of those pieces.
TEST(FirstChangeInsertion, MarkersPutInAtOnceLandAsOneAfterAnother) {
    // This is the reference: it puts the markers in singly with the function tested above. The
    // positions refer to the unmarked text, so each is moved on by the length of the markers
    // already in, which is right only if the positions are in ascending order.
    const auto oneByOne = [](const QString& inner, const QList<qsizetype>& markers) {
        QString marked = inner;
        qsizetype inserted = 0;
        for (qsizetype k = 0; k < markers.size(); ++k) {
            const QString marker = VTDiffMarkerString(k + 1);
            // The limit keeps positions beyond the end at the end of the text as it stands, with
            // the earlier markers included, so several of them line up in order.
            marked = stringBySafelyInsertingDiffMarker(marker, marked, std::min(markers[k] + inserted, marked.size()));
            inserted += marker.size();
        }
        return marked;
    };
    const auto atOnce = [](const QString& inner, const QList<qsizetype>& markers) {
        // The output already holds five characters, so the function has to append to it and must
        // not count positions from the start of the output. They are cut off again before
        // comparing.
        QString out = q("head|");
        VTAppendWithDiffMarkers(out, inner, markers);
        return out.mid(5);
    };
    // Long enough to put the next tag, or the end of a tag, thousands of characters away from a
    // marker, where a search limited to the neighbourhood of the marker would miss it.
    const QString longText(9000, u'x');
    struct Case {
        const char* name;
        QString inner;
        QList<qsizetype> markers;
    };
    // Several rows have markers that meet. In "x&amp;y" the first stays at 1, before the entity,
    // and the second moves from 3 to 6, behind it. All three in the open pre move back to 8, where
    // they must still follow each other in the order of their numbers. The look-alike tags must
    // not be taken for style, script or span elements.
    const QList<Case> cases = {
        {"in text", q("<p>abcdefghij</p>"), {4, 8, 11}},
        {"at one place", q("<p>abcdef</p>"), {5, 5, 5}},
        {"in tags", q("<p class=\"a\">x</p><p class=\"b\">y</p>"), {5, 20, 22}},
        {"in entities beside each other", q("a &amp;&amp; b &lt;"), {4, 8, 17}},
        {"an entity after the marker before", q("x&amp;y"), {1, 3}},
        {"moved back into an open pre", q("<p>a</p><pre>code and more code</pre>"), {15, 20, 25}},
        {"style and script", q("<style>p{}</style><p>t</p><script>var a = 1;</script>"), {9, 22, 40}},
        {"formulas and a math span", q("<p>see $a+b$ and <span class=\"math\">x+y</span>.</p>"), {9, 38, 40}},
        {"a surrogate pair", q("a😀b😀c"), {2, 5}},
        {"at and past the end", q("<p>t</p>"), {8, 20, 30}},
        {"a tag whose end is far", q("<p title=\"") + longText + q("\">t</p>"), {5, 100, 9005}},
        {"a long text before the next tag", q("<p>") + longText + q("</p><p title=\"a\">b</p>"), {50, 9010, 9015}},
        {"a long text to the end", q("<p>a</p>") + longText, {2, 4000, 8000}},
        {"style and script in capitals", q("<STYLE>p{}</Style><p>t</p><sCrIpT>var a = 1;"), {9, 22, 40}},
        {"openings that only look like them", q("<stype>a</stype><strong>b</strong><scripp>c<sup>1</sup>"), {3, 30, 50}},
        {"one marker after an open script far along",
         q("<p>a</p>") + longText + q("<script>x ") + longText + q("</p>"), {9000 + 8 + 10 + 4000}},
        {"openings far past the markers", q("<p>a</p>") + longText + q("<pre><style><script>") + longText, {2, 5}},
        {"no markers", q("<p>t</p>"), {}},
        {"nothing to put them into", QString(), {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(atOnce(c.inner, c.markers), oneByOne(c.inner, c.markers)) << c.name;
    // Random texts of the pieces the places are found by.
    const QStringList pieces = {q("<p>"), q("</p>"), q("<pre>"), q("</pre>"), q("<style>"), q("</style>"),
                                q("<script>"), q("</script>"), q("&amp;"), q("&"), q(";"), q(" "), q("ab"),
                                q("$"), q("\\("), q("\\)"), q("<span class=\"math\">"), q("</span>"), q("<a href=\"u\">"),
                                q("😀"), q("\n"), q(">"), q("<"), QString(300, u'y'), q("<STYLE>"), q("</STYLE>"),
                                q("<sCript>"), q("</SCRIPT>"), q("<stype>"), q("<strong>")};
    // The seed is fixed, and the generator is used directly with a remainder because its sequence
    // is laid down by the C++ standard, unlike the results of the standard distributions. The same
    // texts come up on every platform.
    std::mt19937 random(97);
    for (int round = 0; round < 300; ++round) {
        QString inner;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) inner += pieces[qsizetype(random() % pieces.size())];
        QList<qsizetype> markers;
        const int many = 1 + int(random() % 4);
        // Adding 2 lets a position reach one beyond the end, and keeps the divisor above zero when
        // no pieces were drawn and the text is empty.
        for (int k = 0; k < many; ++k) markers.append(qsizetype(random() % (inner.size() + 2)));
        // Both ways of inserting are given ascending positions. Unsorted ones would make the
        // running offset of the reference wrong.
        std::sort(markers.begin(), markers.end());
        EXPECT_EQ(atOnce(inner, markers), oneByOne(inner, markers)) << round;
    }
}
