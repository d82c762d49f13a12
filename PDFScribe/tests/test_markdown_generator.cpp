/*
 * Checks how text runs become Markdown and how font sizes split into body and headings, on
 * elements built by hand instead of read from a PDF. The first suite passes runs and a set of
 * heading sizes to generateMarkdown and compares the whole output, so a stray blank or line break
 * fails too. The second suite tests analyzeFontSizes, which returns heading sizes as the same kind
 * of set. The tests share only the run helper and keep no state between them.
 */
#include "PDFScribe/MarkdownGenerator.h"
#include "PDFScribe/PDFPageProcessor.h"

#include <gtest/gtest.h>

using namespace PDFScribe;

namespace {

// Every run starts at x = 72 with a box as high as its font size, so page and y decide the order,
// and runs at equal height come out in the order given. A larger y lies higher on the page.
PDFElement run(std::string text, double y, double size = 11, bool bold = false, bool italic = false,
               std::int64_t page = 0) {
    TextElement t;
    t.text = std::move(text);
    t.bounds = {72, y, 100, size};
    t.fontSize = size;
    t.isBold = bold;
    t.isItalic = italic;
    t.pageIndex = page;
    return t;
}

}  // namespace

// Gaps are measured from one run to the next, not from the start of the paragraph: 700, 695, 690
// spans 10, but each step is 5.0, so all three join. Heading sizes rank from the largest down
// although the set is stored ascending: with {14, 18, 24}, 24 gets #, 18 gets ## and 14 gets ###.
TEST(MarkdownGenerator, LayoutRules) {
    struct Case {
        const char* name;
        std::vector<PDFElement> elements;
        std::set<double> headings;
        std::string expected;
    } cases[] = {
        {"empty", {}, {}, ""},
        {"heading then body", {run("Title", 700, 18, true), run("Body", 660)}, {18}, "# **Title**\n\nBody"},
        {"5.0 joins with a space", {run("A", 700), run("B", 695), run("C", 690)}, {}, "A B C"},
        {"5.01 breaks the paragraph before the run", {run("A", 700), run("B", 694.99), run("C", 694.99)}, {}, "A\n\nB C"},
        {"a bold run inside a paragraph stays in it",
         {run("Before.", 730), run("Some", 700), run("strong", 700, 11, true), run("words in a paragraph.", 700)},
         {}, "Before.\n\nSome **strong** words in a paragraph."},
        {"emphasis", {run("b", 700, 11, true), run("i", 700, 11, false, true), run("bi", 700, 11, true, true)}, {}, "**b** *i* ***bi***"},
        {"page rule", {run("one", 700), run("two", 700, 11, false, false, 1)}, {}, "one\n\n---\n\ntwo"},
        {"reading order by page then height", {run("low", 100), run("two", 700, 11, false, false, 1), run("high", 700)}, {}, "high\n\nlow\n\n---\n\ntwo"},
        {"levels by size, largest first", {run("H1", 700, 24), run("H2", 650, 18), run("H3", 600, 14)}, {14, 18, 24}, "# H1\n\n## H2\n\n### H3"},
        {"size must match exactly", {run("Near", 700, 18.001)}, {18}, "Near"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generateMarkdown(c.elements, c.headings, std::nullopt, "doc"), c.expected) << c.name;
}

// A PDF's text is its words: no tag, character reference, include or transclusion comes to
// life from it, also where a run goes on from the one before. The word joiner (U+2060) is
// invisible.
TEST(MarkdownGenerator, TextStaysText) {
    const std::string wj = "\xE2\x81\xA0";
    // Escaping goes no further than needed: "&copy and &" stays as it is while "&amp;" gains an
    // escape, and > is left alone. The joiner goes in only before a brace; << before [ or ( gets
    // none. A later "Key: value" or second --- stays unchanged.
    struct Case {
        const char* name;
        std::vector<PDFElement> elements;
        std::string expected;
    } cases[] = {
        {"a tag", {run("<img src=x onerror=alert(1)>", 700)}, "&lt;img src=x onerror=alert(1)>"},
        {"references", {run("&amp; &#60; &copy and &", 700)}, "&amp;amp; &amp;#60; &copy and &"},
        {"a raw include", {run("<<{statement.txt}", 700)}, "&lt;&lt;" + wj + "{statement.txt}"},
        {"a Markdown and a code include", {run("<<[a.md] <<(b.c)", 700)}, "&lt;&lt;[a.md] &lt;&lt;(b.c)"},
        {"a transclusion", {run("{{tax.txt}}", 700)}, "{" + wj + "{tax.txt}}"},
        {"a guillemet include", {run("\xC2\xAB{x}", 700)}, "\xC2\xAB" + wj + "{x}"},
        {"across runs", {run("see <<", 700), run("{x}", 700, 11, true)}, "see &lt;&lt; **{x}**"},
        // A first line that would open the document's metadata shows as written instead.
        {"a metadata line", {run("CSS: http://x.test/a.css", 700), run("Key: value", 600)},
         "CSS&#58; http&#58;//x.test/a.css\n\nKey: value"},
        {"a title line", {run("% Title", 700)}, "&#37; Title"},
        {"a YAML block", {run("---", 700), run("title: x", 680), run("---", 660)}, "&#45;--\n\ntitle: x\n\n---"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(generateMarkdown(c.elements, {}, std::nullopt, "doc"), c.expected) << c.name;
}

TEST(MarkdownGenerator, PicturesWithoutAssetsPathLeaveNoTrace) {
    ImageElement picture;
    // The 12 bytes fill 2 x 2 x 3. The picture lies below the text, so a leftover separator would
    // show after "Text".
    picture.image = std::make_shared<const Bitmap>(Bitmap{2, 2, 3, std::vector<std::uint8_t>(12, 0)});
    picture.bounds = {0, 0, 2, 2};
    EXPECT_EQ(generateMarkdown({run("Text", 700), picture}, {}, std::nullopt, "doc"), "Text");
}

// The most frequent size is the body size, so a single uniform size leaves no heading. An empty
// list falls back to 12.
TEST(FontSizeStatistics, BodyAndHeadingSizes) {
    std::vector<PDFElement> all11;
    for (int i = 0; i < 10; ++i) all11.push_back(run("x", 700 - i, 11));
    const auto uniform = analyzeFontSizes(all11);
    EXPECT_DOUBLE_EQ(uniform.bodySize, 11);
    EXPECT_TRUE(uniform.headingSizes.empty());

    EXPECT_DOUBLE_EQ(analyzeFontSizes({}).bodySize, 12);

    // 100 elements: a size used 5 times is not above 100/20, 6 times is.
    std::vector<PDFElement> mixed;
    for (int i = 0; i < 89; ++i) mixed.push_back(run("x", 0, 10));
    for (int i = 0; i < 5; ++i) mixed.push_back(run("x", 0, 14));
    for (int i = 0; i < 6; ++i) mixed.push_back(run("x", 0, 16));
    // 14 misses the headings but keeps its count: the filter does not alter the tally.
    const auto stats = analyzeFontSizes(mixed);
    EXPECT_DOUBLE_EQ(stats.bodySize, 10);
    EXPECT_EQ(stats.headingSizes, (std::set<double>{16}));
    EXPECT_EQ(stats.sizeCounts.at(14), 5);
}

TEST(FontSizeStatistics, AtMostThreeHeadingSizes) {
    // The counts add up to 100, and 10 leads with 50. 18 is used 5 times, which is not above
    // 100/20, so 12, 14 and 16 remain.
    std::vector<PDFElement> elements;
    const double sizes[] = {10, 12, 14, 16, 18};
    const int counts[] = {50, 20, 15, 10, 5};
    for (int s = 0; s < 5; ++s)
        for (int i = 0; i < counts[s]; ++i) elements.push_back(run("x", 0, sizes[s]));
    EXPECT_EQ(analyzeFontSizes(elements).headingSizes, (std::set<double>{12, 14, 16}));
}
