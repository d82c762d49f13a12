// The scanner's readers: identifiers, escapes, comments and positions.
#include <gtest/gtest.h>

#include "test_parse_support.h"

using namespace lirra;
using namespace lirra::testing;

namespace {

// These tests run the scanner's low-level readers on short strings and check the value returned,
// the error position and where the scanner stands afterwards. Two helpers turn either outcome into
// text, so success and failure are compared the same way. Tests that care about the position keep
// the scanner and look at its next character, line or column after the call.
std::string identifier(std::string_view text) {
    Scanner s = scan(text);
    Result<std::string> r = scanner::read_identifier(s);
    return r ? r.value() : error_text(r.error());
}

// The flag picks between two escape readers that differ on bad and unfinished escapes. The decoded
// code point is returned as UTF-8.
std::string escape(std::string_view text, bool identifier_form) {
    Scanner s = scan(text);
    Result<char32_t> r =
        identifier_form ? scanner::read_identifier_escape(s) : scanner::read_escape(s);
    if (!r) return error_text(r.error());
    std::string out;
    util::push_char(out, r.value());
    return out;
}

TEST(ParseScanner, Identifiers) {
    EXPECT_EQ(identifier("--foo"), "--foo");
    // A leading digit is accepted at this level. The parser's interpolated identifier reader
    // refuses one.
    EXPECT_EQ(identifier("2x"), "2x");
    EXPECT_EQ(identifier("\\41 B"), "AB");
    EXPECT_EQ(identifier("a\xC3\xA9-b_c d"), "a\xC3\xA9-b_c");
    EXPECT_EQ(identifier(" a"), "error: expected an identifier @1:1");
    // The backslash is consumed first, so the error is at column 3, on the line break.
    EXPECT_EQ(identifier("a\\\r\n"), "error: Expected escape sequence. @1:3");
    Scanner s = scan("$a_b-c");
    scanner::advance(s);
    // Underscores become hyphens, which makes $a_b and $a-b the same name. The "$" has to be
    // skipped first, as the reader starts at the name.
    EXPECT_EQ(scanner::read_normalized_name(s).value(), "a-b-c");
}

TEST(ParseScanner, Escapes) {
    const std::string replacement = "\xEF\xBF\xBD";
    EXPECT_EQ(escape("\\110000 ", true), replacement);
    // A value above 10FFFF is an error in this form when more input follows the digits. At the end
    // of input, two lines down, it gives the replacement character. The identifier form replaces
    // it in both cases.
    EXPECT_EQ(escape("\\110000 ", false), "error: Invalid Unicode code point. @1:1");
    EXPECT_EQ(escape("\\110000", true), replacement);
    EXPECT_EQ(escape("\\110000", false), replacement);
    EXPECT_EQ(escape("\\D800 ", true), replacement);
    EXPECT_EQ(escape("\\D800 ", false), replacement);
    // A backslash at the end of input gives the replacement character here but is an error for the
    // identifier form.
    EXPECT_EQ(escape("\\", false), replacement);
    EXPECT_EQ(escape("\\", true), "error: Expected escape sequence. @1:2");
    EXPECT_EQ(escape("\\\n", false), "error: Expected escape sequence. @1:2");
    EXPECT_EQ(escape("\\x", false), "x");

    // A carriage return and line feed after the digits: one white-space code point for the
    // identifier form, only the carriage return for the string form.
    Scanner a = scan("\\41\r\nb");
    EXPECT_TRUE(scanner::read_identifier_escape(a));
    EXPECT_EQ(a.peek(), 'b');
    Scanner b = scan("\\41\r\nb");
    EXPECT_TRUE(scanner::read_escape(b));
    EXPECT_EQ(b.peek(), '\n');
}

TEST(ParseScanner, WhitespaceAndComments) {
    Scanner open = scan("  /* never closed");
    // An unclosed block comment runs to the end of input without an error, and true reports that
    // something was skipped.
    EXPECT_TRUE(scanner::skip_whitespace_and_comments(open));
    EXPECT_TRUE(open.at_end());

    Scanner plain = scan(" // x", true);
    EXPECT_TRUE(scanner::skip_whitespace_and_comments(plain));
    // In plain CSS the space is skipped but "//" is left for the caller, which can then report it.
    // The call that skips all comments takes it even in this mode.
    EXPECT_EQ(plain.peek(), '/');
    scanner::skip_whitespace_and_all_comments(plain);
    EXPECT_TRUE(plain.at_end());

    Scanner none = scan("a");
    EXPECT_FALSE(scanner::skip_whitespace_and_comments(none));

    Scanner comment = scan("/* a */b");
    EXPECT_EQ(scanner::read_block_comment(comment), "/* a */");
    EXPECT_EQ(comment.peek(), 'b');
}

TEST(ParseScanner, LinesAndColumns) {
    Scanner crlf = scan("a\r\nb");
    scanner::advance_by(crlf, 3);
    EXPECT_EQ(crlf.peek(), 'b');
    // A carriage return with a line feed is two steps for advance_by but one new line.
    EXPECT_EQ(crlf.line, 2u);
    EXPECT_EQ(crlf.column, 1u);

    Scanner cr = scan("a\rb");
    scanner::advance_by(cr, 2);
    // A lone carriage return starts no new line. It just takes up a column.
    EXPECT_EQ(cr.line, 1u);
    EXPECT_EQ(cr.column, 3u);

    // Columns count code points, lengths count UTF-8 bytes.
    EXPECT_EQ(parse_dump("\xC3\xA9 {\n  a: b;\n  \xE2\x82\xAC"),
              "error: expected \":\" in declaration @3:4");
    // Parsed directly because the error's column and length fields are needed. The interpolation
    // starts at code point 9, which would be byte 10, and the length covers the four bytes of
    // "#{1}".
    Result<ast::Stylesheet> r = parser::parse_stylesheet("a { b: \xC3\xA9#{1}}", true, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().column, 9u);
    EXPECT_EQ(r.error().length, 4u);
}

}  // namespace
