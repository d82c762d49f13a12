// The raw-text scanners the indented-syntax translator decides with, and the selector texts of a
// style rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sass_parser/line_scan.h"
#include "selector/list_text.h"
#include "selector/parse.h"

namespace lirra {
namespace {

using namespace sass_parser;

// Depth comes first, then the open states in a fixed order, so "0 string" means that the brackets
// balance but a quote is still open.
std::string balance_text(const BracketBalance& b) {
    std::string out = std::to_string(b.depth);
    if (b.interpolation_open) out += " interpolation";
    if (b.comment_open) out += " comment";
    if (b.string_open) out += " string";
    if (b.url_open) out += " url";
    return out;
}

// An interpolation is reported by its flag and adds nothing to the depth, while an open url(
// counts as one bracket and sets its flag too: "(url(a" gives 2. The name is recognised through a
// vendor prefix and through escapes (\72 is "r"), but "burl(" is an ordinary function. A surplus
// closer takes the depth below zero. Brackets in comments, in strings or behind a backslash are
// not counted.
TEST(IndentedScanning, BracketBalance) {
    const std::pair<const char*, const char*> cases[] = {
        {"f(a, (b)", "1"},
        {"a)", "-1"},
        {"#{a", "0 interpolation"},
        {"#{a{b}", "0 interpolation"},
        {"'abc", "0 string"},
        {"url(a", "1 url"},
        {"(url(a", "2 url"},
        {"-webkit-url(a", "1 url"},
        {"url(a)", "0"},
        {"u\\72l(a", "1 url"},
        {"burl(a", "1"},
        {"a // (", "0"},
        {"a /* ( */ b", "0"},
        {"a /* (", "0 comment"},
        {"'(' \\( [", "1"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(balance_text(bracket_balance(text)), expected) << text;
}

// Scanning a growing text piece by piece gives what a fresh scan of the whole text gives, also
// when a string, comment, url( call or escape is open across the join.
TEST(IndentedScanning, ContinuedBalanceEqualsAFreshScan) {
    const std::vector<std::vector<std::string>> texts = {
        {"a: 'b", "\n  c' + (", "\n  d)"}, {"a: /* (", "\n  ) */ (", " x"},
        {"a: url(b", "\n  'c)'", "\n  )"}, {"a: \\", "\n(", "\n"},
        {"a: #{b", "\n  {c}", "\n  }"},    {"a: (b", "\n// c (", "\n  ("},
    };
    // The comparison runs after each piece, not just at the end, so a state that goes wrong at one
    // join and recovers at the next still fails.
    for (const auto& pieces : texts) {
        BalanceScanner continued;
        std::string text;
        for (const std::string& piece : pieces) {
            text += piece;
            // The scanner is handed the whole text so far, not the new piece alone; text may
            // therefore grow at its end but must not change before it.
            continued.scan(text);
            EXPECT_EQ(balance_text(continued.result()), balance_text(bracket_balance(text)))
                << text;
        }
    }
}

// Offsets are zero-based: in "a[b:c]:d" the colon at 3 is inside brackets, so the answer is 6. An
// unclosed bracket hides what follows it, and so does a closer without an opener. In "#{'}'}:x"
// the quoted brace does not end the interpolation, which leaves the colon at 6.
TEST(IndentedScanning, TopLevelColon) {
    const std::pair<const char*, std::optional<size_t>> cases[] = {
        {"a[b:c]:d", 6},         {"#{a:b}", std::nullopt}, {"'a:b'", std::nullopt},
        {"a(b:c", std::nullopt}, {"a):b", std::nullopt},   {"a\\:b: c", 4},
        {"#{'}'}:x", 6},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(find_top_level_colon(text), expected) << text;
}

// Keywords come back in lower case with escapes resolved: \69 is "i" and the space after it ends
// the escape, so the name is "if". The shorthands "+" and "=" stand for include and mixin, but "+"
// needs a name or an interpolation right behind it; with a space between them there is no keyword.
TEST(IndentedScanning, RuleKeyword) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"@MEDIA screen", "media"}, {"@ x", std::nullopt}, {"+foo", "include"},
        {"+ foo", std::nullopt},    {"=foo", "mixin"},     {"@-moz-keyframes x", "-moz-keyframes"},
        {"@\\69 f $a", "if"},       {"+#{$m}", "include"}, {"a", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(rule_keyword(text), expected) << text;
}

TEST(IndentedScanning, CommentStripping) {
    // Two slashes start a comment only outside strings, url( calls, block comments and
    // interpolations. Blanks at the end go too, even when there is no comment to cut.
    const std::pair<const char*, const char*> line_comments[] = {
        {"a: 'x//y' // z", "a: 'x//y'"},
        {"url(a//b)", "url(a//b)"},
        {"a /* // */ b", "a /* // */ b"},
        {"a: #{'//'} // b", "a: #{'//'}"},
        {"a: b  ", "a: b"},
    };
    for (const auto& [text, expected] : line_comments)
        EXPECT_EQ(strip_line_comment(text), expected) << text;

    const std::pair<const char*, const char*> block_comments[] = {
        {"a: b /* c */ /* d */", "a: b"},
        {"a: b /*/", "a: b /*/"},
        {"a: b */", "a: b */"},
        {"/* a */", ""},
    };
    for (const auto& [text, expected] : block_comments)
        EXPECT_EQ(strip_trailing_block_comments(text), expected) << text;
}

// A word counts only when it stands alone: "$a: b and" goes on, "$a: band" does not. Letter case
// is ignored, as "FROM" shows. The star in "as *" is a complete namespace and not a
// multiplication, so that header ends there.
TEST(IndentedScanning, HeaderContinuationWords) {
    const std::pair<const char*, bool> cases[] = {
        {"$a: b +", true},          {"$a: b and", true},
        {"@include x using", true}, {"@use 'a' as *", false},
        {"$a: b", false},           {"$a: b \\", true},
        {"@for $i FROM", true},     {"@if a", false},
        {"$a: band", false},        {"", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ends_with_continuation(text), expected) << text;

    // "using" has to be a word of its own outside brackets and strings; in "foo-using" it is part
    // of a longer identifier.
    const std::pair<const char*, bool> using_cases[] = {
        {"foo using ($a)", true}, {"foo(using)", false}, {"foo-using", false},
        {"foo 'using'", false},   {"foo USING", true},
    };
    for (const auto& [text, expected] : using_cases)
        EXPECT_EQ(has_using_keyword(text), expected) << text;
}

TEST(IndentedScanning, AppendOnLine) {
    // The first number is the line on which the text starts, the second the line on which the
    // addition must stand. From 4 to 5 takes one line break, followed by the indent.
    std::string below = "$x:";
    append_on_line(below, 4, 5, "  ", "1px");
    EXPECT_EQ(below, "$x:\n  1px");

    // On the same line the indent is not used; a single space separates the parts, and the next
    // case shows that a space already there is not doubled.
    std::string same = "$x:";
    append_on_line(same, 4, 4, "  ", "1px");
    EXPECT_EQ(same, "$x: 1px");

    std::string spaced = "$x: ";
    append_on_line(spaced, 4, 4, "  ", "1px");
    EXPECT_EQ(spaced, "$x: 1px");

    std::string two_down = "@if a\n";
    append_on_line(two_down, 1, 4, "\t", "b");
    EXPECT_EQ(two_down, "@if a\n\n\n\tb");
}

// A selector list that renders fixed texts.
class FixedList final : public RenderableSelectorList {
  public:
    explicit FixedList(std::vector<std::string> texts) : texts_(std::move(texts)) {}
    // Hands out a copy, so rendering leaves the list itself unchanged.
    std::vector<std::string> to_strings() const override { return texts_; }

  private:
    std::vector<std::string> texts_;
};

TEST(SelectorListText, RendersParsedListsAndTakesStoredTexts) {
    CssSelector empty;
    empty.list = std::make_shared<FixedList>(std::vector<std::string>{});
    EXPECT_TRUE(selector::selector_list_to_strings_b(std::move(empty)).empty());

    CssSelector parsed;
    parsed.list = std::make_shared<FixedList>(std::vector<std::string>{"a > b", ".c"});
    EXPECT_EQ(selector::selector_list_to_strings_b(std::move(parsed)),
              (std::vector<std::string>{"a > b", ".c"}));

    // A real parsed list is written with the complex-selector writer.
    CssSelector model;
    model.list = std::make_shared<selector::ParsedSelectorList>(
        *selector::parse_selector("a>b,  .c  ~ d"));
    // Combinators are written with one space on either side however the source spaced them, and
    // the comma separates the entries without appearing in them.
    EXPECT_EQ(selector::selector_list_to_strings_b(std::move(model)),
              (std::vector<std::string>{"a > b", ".c ~ d"}));

    // Texts held only by the record are moved out: the string buffers stay where they were.
    auto own = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"  A  B with a long enough text to live on the heap", ".x"});
    // Taken before the move, so that the address can be compared afterwards. A short text could be
    // stored inside the string object itself, and its address would then say nothing about a heap
    // buffer.
    const char* buffer = (*own)[0].data();
    CssSelector raw;
    raw.texts = std::move(own);
    std::vector<std::string> taken = selector::selector_list_to_strings_b(std::move(raw));
    EXPECT_EQ(taken, (std::vector<std::string>{
                         "  A  B with a long enough text to live on the heap", ".x"}));
    EXPECT_EQ(taken[0].data(), buffer);
    // The record has given up its pointer as well, not just the strings behind it.
    EXPECT_FALSE(raw.texts);

    // Shared texts are copied and the other holder keeps them unchanged.
    auto shared = std::make_shared<std::vector<std::string>>(std::vector<std::string>{".y"});
    CssSelector held;
    held.texts = shared;
    EXPECT_EQ(selector::selector_list_to_strings_b(std::move(held)),
              (std::vector<std::string>{".y"}));
    EXPECT_EQ(*shared, (std::vector<std::string>{".y"}));
    // The record is still in scope here, so a count of 1 shows that the call released its share
    // rather than leaving that to the destructor.
    EXPECT_EQ(shared.use_count(), 1);
}

}  // namespace
}  // namespace lirra
