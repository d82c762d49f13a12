/*
 * Checks paragraph wrapping, the passes that move marks and headings around links, and the
 * escaping of line starts. Wrapping and the link passes are first held to fixed examples. The link
 * passes and the footnote arrow removal are then run on random text beside the regular expressions
 * they stand for, and the two outputs must be identical. The escaping test uses the same method to
 * compare two spellings of a pattern.
 */
#include <gtest/gtest.h>

#include <random>

#include "internal.h"
#include "textifier/textifier.h"

namespace textifier {
namespace {

// A new Textifier for each call keeps one case from affecting the next.
std::string wrap(std::string_view text, int64_t width) {
    Textifier t;
    t.body_width = width;
    return t.wrap_paragraphs(text);
}

TEST(WrapParagraphs, CutsAtExactWidthsAndKeepsBlockLines) {
    // Width counts characters, not bytes or code points: six "e" plus accent pairs split as five
    // and one. Cuts ignore word ends, so "-- dash text" breaks after "-- da". A wrapped paragraph
    // ends in two line feeds, a kept line in one.
    const std::pair<const char*, const char*> cases[] = {
        {"abcdefghijkl", "abcde\nfghij\nkl\n\n"},
        {"abc", "abc\n\n"},
        {"    code line", "    code line\n"},
        {"\tcode line", "\tcode line\n"},
        {"- item text", "- item text\n"},
        {"* item text", "* item text\n"},
        {"12. item text", "12. item text\n"},
        {"--- rule", "--- rule\n"},
        {"-- dash text", "-- da\nsh te\nxt\n\n"},  // a dash used as punctuation wraps
        {"abcdefg  ", "abcde\nfg    \n"},         // a hard break stays a hard break
        {"    a\n\n\nb", "    a\n\nb\n\n"},        // blank lines after a kept line: one
        {"ab\n\n\ncd", "ab\n\ncd\n\n"},            // after a wrapped paragraph: none
        {"     ", ""},                             // a kept line of spaces goes
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "e\u0301e\u0301e\u0301e\u0301e\u0301\ne\u0301\n\n"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(wrap(in, 5), out) << in;
    // A width of 0 or less turns wrapping off, and the text comes back without the closing line
    // feeds.
    EXPECT_EQ(wrap("abcdefghijkl", 0), "abcdefghijkl");
    EXPECT_EQ(wrap("abcdefghijkl", -3), "abcdefghijkl");
}

TEST(LinkPasses, MarksAndHeadingsMoveIntoLinks) {
    // Only the opening mark moves inside the bracket; the closing mark stays behind the target.
    const std::pair<const char*, const char*> emphasis[] = {
        {"**[Title](page)**", "[**Title](page)**"},
        {"**[A](a)** and __[B][1]__", "[**A](a)** and [__B][1]__"},
        {"`[c](x)`", "[`c](x)`"},
        // Only brackets that a target follows are links.
        {"  *[HTML]: HyperText", "  *[HTML]: HyperText"},
        {"**[^1]**", "**[^1]**"},
        {"_[draft]_ text", "_[draft]_ text"},
    };
    for (auto [in, out] : emphasis) EXPECT_EQ(Textifier::move_emphasis_into_link(in), out) << in;

    // The heading marks must come before the bracket to begin the line, and the line feeds around
    // the title are dropped: "[\n\n## Title\n\n](page)" becomes "## [Title](page)".
    const std::pair<const char*, const char*> headings[] = {
        {"[\n\n## Title\n\n](page)", "## [Title](page)"},
        {"x [## T\n][1] y", "x ## [T][1] y"},
        {"## Plain heading\n", "## Plain heading\n"},
    };
    for (auto [in, out] : headings) EXPECT_EQ(Textifier::move_heading_into_link(in), out) << in;
}

// The linear scanners must find exactly what their regular expressions find. The alphabets hold
// the pieces of the patterns, so that matches (and near misses) are frequent.
struct Differential {
    const char* pattern;
    std::vector<std::string> alphabet;
    // Receives the captures of one match, with g[1] the first parenthesised group.
    std::function<std::string(const std::vector<std::string>&)> replacement;
    std::function<std::string(std::string_view)> scanner;
};

void expect_same_as_pattern(const Differential& d) {
    // The fixed seed makes a failure repeatable. Taking the raw generator output modulo the size,
    // instead of using a standard distribution, gives the same texts on every standard library.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 24);
        for (int i = 0; i < length; ++i) text += d.alphabet[rng() % d.alphabet.size()];
        const std::string want = detail::replace_matches(d.pattern, text, d.replacement);
        // ASSERT leaves only this function at the first mismatch, so the caller still goes on to
        // the next scanner.
        ASSERT_EQ(d.scanner(text), want) << "text: " << ::testing::PrintToString(text);
    }
}

TEST(LinkPasses, ScannersMatchTheirPatterns) {
    // The \1 demands that the blanks before the mark appear again before the closing bracket: "
    // *[a ](" has group 1 = " " and becomes " [*a ](". The alphabet therefore has wide blanks and
    // ready-made pairs such as " *[" and "a ]".
    expect_same_as_pattern(
        {"(\\s*)(`|[\\*_]+)\\[([^\\]]+\\1\\])(?=[\\[\\(])",
         {" ", "\t", "\n", "\u00a0", "\u2028", "*", "_", "`", "[", "]", "(", "a", "b", " *[",
          "a ]", "  ](", "\u00a0](", "**[", "][", "]("},
         [](const auto& g) { return g[1] + "[" + g[2] + g[3]; },
         [](std::string_view t) { return Textifier::move_emphasis_into_link(t); }});
    // The opening bracket is optional, so "## T\n](x)" also becomes "## [T](x)". Several kinds of
    // line end are in the alphabet because "." stops at them.
    expect_same_as_pattern(
        {"(?:\\[\\n*)?(#+) \\[?(.*?)\\n+\\]([\\[\\(].*?[\\]\\)])",
         {"[", "]", "(", ")", "#", " ", "\n", "\r", "\u2028", "\u0085", "\f", "a", "[\n", "## ",
          "# ", "\n]", "\n](", "](x)", "][1]", "\n\n", "T"},
         [](const auto& g) { return g[1] + " [" + g[2] + "]" + g[3]; },
         [](std::string_view t) { return Textifier::move_heading_into_link(t); }});
    expect_same_as_pattern(
        {"(\\[\\^(.*?)\\]\\: (.*?)) \u21a9",
         {"[", "^", "]", ":", " ", "\u21a9", "\n", "\r", "\u2029", "a", "[^", "]: ", " \u21a9",
          "x"},
         [](const auto& g) { return g[1]; },
         [](std::string_view t) { return detail::remove_footnote_arrows(t); }});
}

TEST(EscapeTextMarkup, LineStartPatternsMatchTheirPlainForms) {
    // The escaping patterns keep their blanks within one line; they must escape exactly what
    // the plain forms that let blanks span lines escape.
    const std::vector<std::string> alphabet = {" ", "\n", "\r", "\t", "\v", "\u0085", "\u2028",
                                               "\u00a0", "1", "2", ".", "+", "a"};
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 20);
        for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
        // In the template a backslash escapes the next one, so a single backslash is written: "1.
        // a" becomes "1\. a". The plain form may begin its match on an earlier blank line, but $1
        // puts those blanks back, so the resulting texts can be compared directly.
        ASSERT_EQ(re::replace(Textifier::md_dot_matcher, "$1\\\\$2", text),
                  re::replace("(?m)^(\\s*\\d+)(\\.)(?=\\s)", "$1\\\\$2", text))
            << ::testing::PrintToString(text);
        ASSERT_EQ(re::replace(Textifier::md_plus_matcher, "$1\\\\$2", text),
                  re::replace("(?m)^(\\s*)(\\+)(?=\\s)", "$1\\\\$2", text))
            << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace textifier
