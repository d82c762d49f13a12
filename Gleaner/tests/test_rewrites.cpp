// The scanners that stand in for the extractor's rewrite patterns give exactly what the
// patterns give, and stay linear where the patterns are not.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "Rewrites.h"
#include "gleaner/StringHelpers.h"
#include "helpers.h"

namespace gleaner::detail {
namespace {

// Pairs a hand-written scanner with the pattern and replacement that define its result. A change
// to one side needs the same change on the other, or the comparison below fails.
struct Rewrite {
    const char* name;
    std::string (*scan)(std::string_view);
    const char* pattern;
    const char* replacement;
};

const Rewrite kRewrites[] = {
    {"spans", unwrapWhitespaceSpans, "/<span[^>]*?>([\\n\\t ]+)<\\/span>/", "$1"},
    {"replaceBrs", breakRunsToParagraphs, "/(<br[^>]*>[ \\n\\r\\t]*){2,}/i", "</p><p>"},
    {"replaceFonts", fontsToSpans, "/<(/?)font[^>]*>/i", "<$1span>"},
    {"killBreaks", collapseBreakRuns, "/(<br\\s*/?>(\\s|&nbsp;?)*){1,}/", "<br />"},
    {"breakBeforeP", dropBreaksBeforeParagraphs, "/<br[^>]*>\\s*<p/i", "<p"},
};

TEST(Rewrites, AgreeWithTheirPatterns) {
    // The pieces are mostly halves of tags, so joining them gives whole, broken and overlapping
    // ones. "&nbsp" and ";" are separate because the pattern makes the semicolon optional, and the
    // wide spaces test what counts as white space.
    const char* pieces[] = {"<br",      "<BR",    "<bR ",   ">",      "/",
                            " ",        "\n",     "\t",     "\r",     "&nbsp",
                            ";",        "<p",     "<P",     "<span",  "<span class=x",
                            "</span>",  "<font",  "</FONT", "<fontx", "x",
                            "<",        "\u00a0", "\u2028", "\u3000", "\u00e9",
                            "=\"a>b\"", "<p>"};
    // A fixed seed makes every run try the same strings, so a failure can be repeated.
    std::mt19937 rng(12210);
    for (const Rewrite& r : kRewrites) {
        for (int round = 0; round < 4000; ++round) {
            std::string s;
            // Gives 1 to 14 pieces, so the empty string is not tried.
            const int n = 1 + static_cast<int>(rng() % 14);
            for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
            ASSERT_EQ(r.scan(s), strings::patternReplace(r.pattern, s, r.replacement))
                << r.name << ": " << s;
        }
    }
}

// Word lists such as the class-name patterns are searched without ICU where that is exact;
// the answers must be ICU's, case folding of other scripts included.
TEST(Rewrites, WordListPatternsAgreeWithIcu) {
    // Joined pieces can spell the words, as "side" and "bar" do. The special letters fold to plain
    // ones, sometimes to two: "ß" folds to "ss", which matters for "rss".
    const char* pieces[] = {"side", "bar", "SIDE", "Bar", "com",     "-",    "ment",  "r",
                            "ss",   "ß",   "ſ",    "K",   "ad-brea", "k",    "po",    "st",
                            "ﬆ",    "x",   " ",    "İ",   "i",       "_nav", "story", "é"};
    const std::string patterns[] = {"sidebar|comment|rss|ad-break|post|_nav", "Story|com-"};
    std::mt19937 rng(7);
    for (const std::string& expression : patterns) {
        for (int round = 0; round < 4000; ++round) {
            std::string s;
            const int n = 1 + static_cast<int>(rng() % 6);
            for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
            for (bool ci : {false, true}) {
                // The same expression with a group around it never takes the literal path.
                ASSERT_EQ(strings::expressionMatches(expression, ci, s),
                          strings::expressionMatches("(?:" + expression + ")", ci, s))
                    << expression << " " << ci << " " << s;
            }
        }
    }
}

TEST(Rewrites, FixedCases) {
    EXPECT_EQ(unwrapWhitespaceSpans("a<span class=\"x\"> </span>b<span>\n\t</span>"), "a b\n\t");
    // The three breaks in a row become one paragraph change, while the single one later on stays.
    EXPECT_EQ(breakRunsToParagraphs("one<br><BR/>\n<br class=x>two<br>three"),
              "one</p><p>two<br>three");
    EXPECT_EQ(fontsToSpans("<font face=\"Arial\" size=2>t</FONT>"), "<span>t</span>");
    // An entity without its semicolon is still part of the run, so everything between "a" and "b"
    // becomes one break.
    EXPECT_EQ(collapseBreakRuns("a<br>&nbsp; <br />&nbsp\n<br>b"), "a<br />b");
    // Only the text from the break up to "<P" is replaced, by a lower-case "<p"; the end tag keeps
    // its case, and the break before the div stays.
    EXPECT_EQ(dropBreaksBeforeParagraphs("a<br>\n <P>b</P><br><div>"), "a<p>b</P><br><div>");
}

TEST(Rewrites, UnfinishedTagsStayLinear) {
    // The first text opens a tag that never closes. The second has 100000 starts of each tag and a
    // single ">" near the end, so a scanner that searched for the end afresh from each start would
    // do quadratic work. The long runs of spaces do the same for white-space matching.
    const std::string hostile[] = {
        std::string(100000, 'x').insert(0, "<br") + std::string(30000, ' '),
        [] {
            std::string s;
            for (int i = 0; i < 100000; ++i) s += "<br<span<font ";
            return s + ">" + std::string(100000, ' ');
        }(),
    };
    for (const std::string& s : hostile) {
        const auto started = std::chrono::steady_clock::now();
        // The results are dropped because only the total time of all five scanners counts here.
        for (const Rewrite& r : kRewrites) r.scan(s);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                  60.0 * testing::kSlowdown);  // only a hang or quadratic work reaches it
    }
}

}  // namespace
}  // namespace gleaner::detail
