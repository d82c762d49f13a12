// The parser's input state and the low-level readers all parsers share: the cursor over the
// decoded code points with its line and column (only a line feed starts a line), the mode flags and
// counters the statement and expression parsers set for each other, white-space and comment
// skipping, identifiers and escapes, and code-point positions turned into UTF-8 byte lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "util/result.h"
#include "util/shared.h"

namespace lirra {

struct Scanner {
    std::vector<char32_t> chars;  // decoded after an optional byte-order mark
    size_t position = 0;          // index into `chars`
    uint64_t line = 1;
    uint64_t column = 1;
    bool ascii_only = false;  // byte count equals code-point count: positions are byte offsets

    // Filled by the interpolated-text reader while `record_interpolation_spans` is set.
    std::vector<ast::InterpolationSpan> interpolation_spans;
    uint32_t calculation_depth = 0;  // calc() arguments enclosing the cursor
    uint32_t block_depth = 0;        // "{ ... }" blocks enclosing the cursor
    bool force_next_element = false;
    bool record_interpolation_spans = false;
    bool saw_non_module_statement = false;
    bool plain_css = false;
    bool interpolation_in_plain_css = false;
    bool from_indented = false;
    bool inside_rule_body = false;

    // Units already made for this source, shared by every number that repeats them.
    std::vector<util::SharedString> unit_cache;
    // Charge height of the operand parsed last (the depth guard's tree height).
    uint64_t guard_height = 0;
    // Look-ahead attempts that already came back empty at a position; a second attempt there
    // would come back empty again, so it is skipped (keeps nested retries linear).
    std::unordered_set<uint64_t> failed_attempts;

    // Decodes `source`, skipping a leading UTF-8 byte-order mark.
    static Scanner from_source(std::string_view source);

    // A saved cursor: index, line and column restored together.
    struct Mark {
        size_t position = 0;
        uint64_t line = 1;
        uint64_t column = 1;
    };
    Mark mark() const { return {position, line, column}; }
    void reset(const Mark& m) {
        position = m.position;
        line = m.line;
        column = m.column;
    }

    bool at_end() const { return position >= chars.size(); }
    // The code point `ahead` places after the cursor, or -1 past the end.
    int32_t peek(size_t ahead = 0) const {
        size_t i = position + ahead;
        return i < chars.size() ? static_cast<int32_t>(chars[i]) : -1;
    }
};

namespace scanner {

// Character classes (a negative value is the end of input and belongs to none).
inline bool is_whitespace(int32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool is_line_break(int32_t c) {
    return c == '\n' || c == '\f' || c == '\r';
}
inline bool is_digit(int32_t c) {
    return c >= '0' && c <= '9';
}
inline bool is_hex_digit(int32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_letter(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_non_ascii(int32_t c) {
    return c >= 0x80;
}
// ASCII letters, digits, "-", "_" and every code point from U+0080 up.
inline bool is_name_char(int32_t c) {
    return is_ascii_letter(c) || is_digit(c) || c == '-' || c == '_' || is_non_ascii(c);
}
inline int hex_value(int32_t c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

size_t byte_length_since(const Scanner& s, size_t start);
// As `byte_length_since`, without the trailing Unicode white space (never back past `start`).
size_t trimmed_end(const Scanner& s, size_t start);
void advance(Scanner& s);
// Consumes `n` code points.
void advance_by(Scanner& s, size_t n);
// True (and consumed) when the next code points are exactly `text` (ASCII).
bool scan_text(Scanner& s, std::string_view text);
// True when the next code points are exactly `text` (ASCII); nothing consumed.
bool looking_at(const Scanner& s, std::string_view text);

// A parse error at the cursor (length 0), or at a saved position.
CompileError error_here(const Scanner& s, std::string_view message);
CompileError error_at(const Scanner::Mark& at, std::string_view message, uint64_t length = 0);

// White space and comments; "//" is a comment only outside plain CSS. True when anything was
// skipped.
bool skip_whitespace_and_comments(Scanner& s);
// White space, "/* */" and "//" comments in every mode.
void skip_whitespace_and_all_comments(Scanner& s);
bool skip_whitespace_and_all_comments_reporting(Scanner& s);

Result<std::string> read_identifier(Scanner& s);
// An identifier with every "_" turned into "-" (names read after "$").
Result<std::string> read_normalized_name(Scanner& s);
// The cursor stands on the "\\".
Result<char32_t> read_identifier_escape(Scanner& s);
Result<char32_t> read_escape(Scanner& s);
// The cursor stands on "/*"; the text is copied with its delimiters.
std::string read_block_comment(Scanner& s);

}  // namespace scanner
}  // namespace lirra
