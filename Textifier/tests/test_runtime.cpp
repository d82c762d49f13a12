#include <gtest/gtest.h>

#include "textifier/runtime.h"

namespace textifier {
namespace {

using Texts = std::vector<std::string>;

struct ReplaceCase {
    const char* pattern;
    const char* templ;
    const char* text;
    const char* expected;
};

TEST(SupportRuntime, ReplaceExpandsGroupsAndSwallowsBadPatterns) {
    const ReplaceCase cases[] = {
        {"a(b)", "\\1\\1", "xaby", "xbby"},        // backslash group references
        {"a(b)", "$1$1", "xaby", "xbby"},          // the same with dollar references
        {"a(", "z", "xa(y", "xa(y"},               // does not compile: text unchanged
        {"q", "z", "abc", "abc"},                  // no match: unchanged
        {"b", "\\$1", "abc", "a$1c"},              // a backslash makes the next character literal
        {"b", "$", "abc", "a$c"},                  // a dollar without a digit is itself
        {"(b)", "[$2]", "abc", "a[]c"},            // a group that does not exist gives nothing
        {"(b)|(x)", "<$2>", "abc", "a<>c"},        // a group that did not take part gives nothing
        {"(a)", "$10", "a", "a0"},                 // digits are taken while they name a group
        {"^x", "y", "ax\nx", "ax\nx"},             // "^" is not multi-line
        {"a.b", "-", "a\nb a b", "a\nb -"},        // "." stops at a line end
        {"A", "-", "a", "a"},                      // case-sensitive
        {"\u00e9", "e", "caf\u00e9", "cafe"},      // over Unicode text
    };
    for (const auto& c : cases)
        EXPECT_EQ(re::replace(c.pattern, c.templ, c.text), c.expected) << c.pattern;
}

struct CollectCase {
    const char* pattern;
    const char* text;
    Texts expected;
};

TEST(SupportRuntime, CollectListsWholeMatchesThenGroups) {
    const CollectCase cases[] = {
        {"(a)|(b)", "ab", {"a", "a", "", "b", "", "b"}},
        {"a.", "a1a2", {"a1", "a2"}},  // no groups: index 1 is the second match
        {"", "abc", {}},
        {"z", "abc", {}},
        {"(", "abc", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(re::collect(c.pattern, c.text).matchedStrings, c.expected) << c.pattern;
}

TEST(SupportRuntime, SplitTextKeepsEmptyPiecesAndCapturedSeparators) {
    const CollectCase cases[] = {
        {"-", "a-b--c", {"a", "b", "", "c"}},
        {"(-)", "a-b", {"a", "-", "b"}},
        {"(-+)", "a--b-c", {"a", "--", "b", "-", "c"}},
        {"\\(", "a(b", {"a", "b"}},      // an escaped parenthesis keeps no separators
        {"(?:-)", "a-b", {"a", "b"}},    // nor does a non-capturing group
        {"", "abc", {"abc"}},
        {"-", "-a-", {"", "a", ""}},
        {"-", "abc", {"abc"}},
        {"(", "a(b", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(re::splitText(c.pattern, c.text), c.expected) << c.pattern;
}

TEST(SupportRuntime, SplitsCountWholeCharacters) {
    EXPECT_EQ(splitOn(";a;;b;", ";"), (Texts{"a", "b"}));
    EXPECT_EQ(splitOn("a\r\nb\nc", "\n"), (Texts{"a\r\nb", "c"}));  // CR LF is one character
    EXPECT_EQ(splitOn("a;\u0301b;c", ";"), (Texts{"a;\u0301b", "c"}));  // ";" + mark is not ";"
    EXPECT_EQ(splitOn("", ";"), Texts{});
    EXPECT_EQ(splitOnWhitespace(" a\tb\n"), (Texts{"a", "b"}));
    EXPECT_EQ(splitOnWhitespace("a\x11" "b\x12" "c\rd"), (Texts{"a", "b", "c", "d"}));
    EXPECT_EQ(splitOnWhitespace("a\vb\fc"), Texts{"a\vb\fc"});  // VT and FF are not blanks
}

TEST(SupportRuntime, TextOperations) {
    EXPECT_EQ(repeated("ab", 3), "ababab");
    EXPECT_EQ(repeated(2, "x"), "xx");
    EXPECT_EQ(repeated("ab", 0), "");
    EXPECT_EQ(repeated(-2, "ab"), "");

    EXPECT_EQ(characterFor(0xE9), "\u00e9");
    EXPECT_EQ(characterFor(0x1F600), "\U0001F600");
    for (int64_t bad : {int64_t{-1}, int64_t{0xD800}, int64_t{0xDFFF}, int64_t{0x110000},
                        int64_t{1} << 40})
        EXPECT_EQ(characterFor(bad), "\uFFFD") << bad;

    EXPECT_EQ(position("abc", "c"), 2);
    EXPECT_EQ(position("abc", ""), 0);
    EXPECT_EQ(position("abc", "x"), -1);
    EXPECT_EQ(position("ab", "abc"), -1);
    EXPECT_EQ(position("e\u0301x", "x"), 1);            // counted in characters
    EXPECT_EQ(position("cafe\u0301", "\u00e9"), 3);     // canonically equivalent
    EXPECT_EQ(position("a\r\nb", "\n"), -1);            // LF inside CR LF is no character
}

TEST(SupportRuntime, CharacterHelpers) {
    EXPECT_TRUE(same_text("\u00e9", "e\u0301"));
    EXPECT_TRUE(same_text("\u212A", "K"));  // the Kelvin sign is canonically K
    EXPECT_FALSE(same_text("a", "b"));
    EXPECT_EQ(character_count("a\r\nbe\u0301"), 4);  // a, CR LF, b, e + mark
    EXPECT_EQ(first_characters("e\u0301xy", 1), "e\u0301");
    EXPECT_EQ(after_first_characters("fn:2", 3), "2");
    EXPECT_EQ(after_first_characters("fn", 3), "fn");   // fewer characters: whole
    EXPECT_EQ(after_first_characters("fn:", 3), "");
    EXPECT_TRUE(begins_with("#fn1", "#fn"));
    EXPECT_FALSE(begins_with("#f\u0301n", "#f"));       // "f" + mark is another character
    EXPECT_TRUE(ends_with_line_feed("a\n"));
    EXPECT_FALSE(ends_with_line_feed("a\r\n"));
    EXPECT_EQ(trim_blanks("\t\x11 a b\x12\r\n"), "a b");
    EXPECT_EQ(trim_blanks("\va\f"), "\va\f");
    EXPECT_EQ(valid_utf8("a\xff\xc3(\xe2\x82"), "a\uFFFD\uFFFD(\uFFFD");
}

}  // namespace
}  // namespace textifier
