// The parser's shared helpers: name tests, identifier decoding and escaping, interpolation
// building and the structural checks.
#include <gtest/gtest.h>

#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;
using lirra::ast::IfCondition;

namespace {

// These tests call the parser's small helpers directly, without parsing a stylesheet.
// Interpolations are built by hand from short strings, where a leading "$" makes a variable
// expression and other strings become text pieces. Several checks look at the number of pieces
// besides the dump, since the dump joins neighbouring text. The last test builds condition trees
// and checks which mixtures of Sass and raw parts are accepted.
ast::Interpolation pieces(std::initializer_list<const char*> texts) {
    ast::Interpolation out;
    for (const char* t : texts) {
        // The name is stored without its "$". An empty string falls through to the text branch,
        // because its first character is the terminator.
        if (t[0] == '$')
            out.pieces.push_back({ast::Expression(ast::Expression::Variable{t + 1, 0, 0})});
        else
            out.pieces.push_back({util::SharedString(t)});
    }
    return out;
}

// A vendor prefix is one dash, a word and a second dash, and the cut is made after that second
// dash: "-a-b-c" leaves "b-c". Without a second dash, or with two dashes at the start, the name is
// returned unchanged.
TEST(ParseShared, NameTests) {
    EXPECT_EQ(parser::unvendor("-moz-"), "");
    EXPECT_EQ(parser::unvendor("--a-b"), "--a-b");
    EXPECT_EQ(parser::unvendor("-webkit"), "-webkit");
    EXPECT_EQ(parser::unvendor("-webkit-calc"), "calc");
    EXPECT_EQ(parser::unvendor("-a-b-c"), "b-c");
    EXPECT_EQ(parser::unvendor("x"), "x");
    EXPECT_TRUE(parser::is_url_name("URL"));
    EXPECT_TRUE(parser::is_url_name("-webkit-url"));
    EXPECT_FALSE(parser::is_url_name("urls"));
    EXPECT_TRUE(parser::is_progid_name("-ms-PROGID"));
    EXPECT_FALSE(parser::is_progid_name("progids"));
}

TEST(ParseShared, IdentifierPrefixes) {
    // Returns the decoded name and the index at which it ended, counted in code points of the
    // source and not of the result.
    auto decode = [](std::string_view text) {
        std::vector<char32_t> chars = util::collect_chars(text);
        auto [ident, end] = parser::decode_identifier_prefix(chars, 0);
        return ident + "|" + std::to_string(end);
    };
    // Six source code points give three letters: the escape with its closing space takes four and
    // becomes "A".
    EXPECT_EQ(decode("a\\41 b"), "aAb|6");
    EXPECT_EQ(decode("\\110000x"), "\xEF\xBF\xBDx|8");
    EXPECT_EQ(decode("a\\.b c"), "a.b|4");
    // A backslash at the end is consumed but adds nothing, so the index is 2 for a one-letter
    // name.
    EXPECT_EQ(decode("a\\"), "a|2");
    // The carriage return and line feed after the digits are both consumed as one separator. If
    // just the first were, the name would end before "b".
    EXPECT_EQ(decode("\\41\r\nb"), "Ab|6");
    EXPECT_EQ(decode("(a"), "|0");
}

TEST(ParseShared, EscapedCodePoints) {
    struct Case {
        char32_t c;
        bool first;
        const char* expected;
    };
    // The flag says the code point opens the identifier. A digit there needs a hex escape with a
    // closing space, as a plain backslash before it would itself read as hex. A dash takes a
    // simple backslash, and later in the name both stand as they are. Control characters are
    // hex-escaped in later positions as well.
    for (const Case& c : std::initializer_list<Case>{{'1', true, "\\31 "},
                                                     {'-', true, "\\-"},
                                                     {'.', true, "\\."},
                                                     {'1', false, "1"},
                                                     {'-', false, "-"},
                                                     {'\t', false, "\\9 "},
                                                     {0x7F, false, "\\7f "},
                                                     {'a', true, "a"},
                                                     {0xE9, true, "\xC3\xA9"}}) {
        std::string out;
        parser::push_escaped_code_point(out, c.c, c.first);
        EXPECT_EQ(out, c.expected) << static_cast<uint32_t>(c.c);
    }
}

TEST(ParseShared, InterpolationHelpers) {
    EXPECT_EQ(dump(parser::trim_interpolation(pieces({" a ", "$x", " "}))), "a #{$x}");
    // The last piece is blank and is removed, not kept as empty text, leaving two.
    EXPECT_EQ(parser::trim_interpolation(pieces({" a ", "$x", " "})).pieces.size(), 2u);
    EXPECT_TRUE(parser::trim_interpolation(pieces({" \n "})).empty());
    // Just the outer ends are trimmed, so the space after the leading expression stays.
    EXPECT_EQ(dump(parser::trim_interpolation(pieces({"$x", " a"}))), "#{$x} a");

    ast::Interpolation built;
    parser::interpolation_push_char(built.pieces, 'a');
    parser::interpolation_push_char(built.pieces, 'b');
    // The second character joins the existing text piece. After an expression a new piece is
    // started, as the dump below shows.
    EXPECT_EQ(built.pieces.size(), 1u);
    built.pieces.push_back({ast::Expression(ast::Expression::Null{})});
    parser::interpolation_push_char(built.pieces, 'c');
    EXPECT_EQ(dump(built), "ab#{null}c");

    std::string buffer = "xy";
    ast::InterpolationPiece piece = parser::flush_text_piece(buffer);
    EXPECT_EQ(piece.text()->view(), "xy");
    // The buffer is left empty, so a caller can go on filling it for the next piece.
    EXPECT_TRUE(buffer.empty());

    EXPECT_EQ(parser::interpolation_as_plain_text(pieces({"a", "b"})), "ab");
    EXPECT_FALSE(parser::interpolation_as_plain_text(pieces({"a", "$b"})));
    EXPECT_TRUE(parser::is_custom_property_name(
        ast::Expression(ast::Expression::UnquotedString{pieces({"--x"})})));
    // A single dash is too short, and the quoted "--x" below fails because the name must be an
    // unquoted string.
    EXPECT_FALSE(parser::is_custom_property_name(
        ast::Expression(ast::Expression::UnquotedString{pieces({"-"})})));
    EXPECT_FALSE(parser::is_custom_property_name(
        ast::Expression(ast::Expression::QuotedString{pieces({"--x"})})));
}

TEST(ParseShared, BlankRunsAndRangeOperators) {
    auto blank = [](std::string_view text) {
        std::vector<char32_t> chars = util::collect_chars(text);
        return parser::is_blank_or_comments(chars);
    };
    EXPECT_TRUE(blank(""));
    // A line comment ends at its newline and an unclosed block comment runs to the end, so nothing
    // but blanks and comments remains.
    EXPECT_TRUE(blank(" /* a */ // b\n /* open"));
    EXPECT_FALSE(blank(" / "));
    EXPECT_FALSE(blank("/**/x"));
    // Two operators may form one range when they point the same way, whether or not either
    // includes equality. "=" cannot be paired with itself.
    EXPECT_TRUE(parser::range_operators_compatible("<", "<="));
    EXPECT_TRUE(parser::range_operators_compatible(">=", ">"));
    EXPECT_FALSE(parser::range_operators_compatible("<", ">"));
    EXPECT_FALSE(parser::range_operators_compatible("=", "="));
}

TEST(ParseShared, IfConditionMix) {
    auto sass = [] {
        return IfCondition(IfCondition::Sass{ast::Expression(ast::Expression::Null{})});
    };
    auto raw = [](bool sequence) { return IfCondition(IfCondition::Raw{{}, sequence}); };
    // The operands are moved into the vector one by one, because an initializer list would copy
    // them.
    auto both = [](IfCondition a, IfCondition b) {
        std::vector<IfCondition> operands;
        operands.push_back(std::move(a));
        operands.push_back(std::move(b));
        return operands;
    };
    // A Sass condition next to a bare raw sequence is refused. Wrapping the sequence in
    // parentheses, as in the next check, makes the pair acceptable.
    EXPECT_FALSE(
        parser::check_if_condition_mix(IfCondition(IfCondition::And{both(sass(), raw(true))})));
    EXPECT_TRUE(parser::check_if_condition_mix(IfCondition(
        IfCondition::And{both(IfCondition(IfCondition::Parenthesized{raw(true)}), sass())})));
    EXPECT_TRUE(parser::check_if_condition_mix(IfCondition(IfCondition::Not{raw(true)})));
    EXPECT_TRUE(parser::check_if_condition_mix(sass()));
    EXPECT_TRUE(parser::check_if_condition_mix(raw(true)));
    // Unlike parentheses, "not" does not shield the sequence it holds, so the mixture is still
    // refused.
    EXPECT_FALSE(parser::check_if_condition_mix(
        IfCondition(IfCondition::Or{both(IfCondition(IfCondition::Not{raw(true)}), sass())})));
    Result<std::pair<bool, bool>> r = parser::check_if_condition_mix(raw(true));
    // Success carries two flags, so a caller must not take a true Result as a true answer. A bare
    // raw sequence yields false and true.
    EXPECT_EQ(r.value(), std::make_pair(false, true));
}

}  // namespace
