// The small scanners the indented-syntax translator runs over raw line text before any parsing:
// bracket balance, the first top-level colon, rule keywords, line and trailing block comments,
// header continuation words. All of them respect quoted strings, "#{...}", block comments,
// url( calls with unquoted arguments and backslash escapes; none of them fails, and where a
// construct is left open they say so. Positions are byte offsets. They work on UTF-8 bytes: every
// delimiter is ASCII, and every byte of a non-ASCII code point counts as a name character, so no
// decoding is needed except for names with escapes and for Unicode white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace lirra::sass_parser {

// One source line of the indented syntax.
struct IndentedLine {
    std::string_view indentation;  // leading spaces and tabs, as written
    std::string_view content;      // the rest of the line, not trimmed at its end
    uint64_t number = 0;           // 1-based
    size_t width = 0;              // characters in the indentation (a tab counts one)
};

struct BracketBalance {
    int32_t depth = 0;  // opening minus closing parentheses and brackets
    bool interpolation_open = false;
    bool comment_open = false;
    bool string_open = false;
    bool url_open = false;

    bool any_open() const { return interpolation_open || comment_open || string_open || url_open; }
};

// A cursor over one piece of text; `index` is a byte offset.
struct TextCursor {
    std::string_view text;
    size_t index = 0;

    bool at_end() const { return index >= text.size(); }
    // The byte `ahead` places after the index, or -1 past the end.
    int peek(size_t ahead = 0) const {
        size_t i = index + ahead;
        return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
    }
};

// ASCII letters and digits, "-", "_" and (every byte of) non-ASCII code points.
inline bool is_name_byte(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c >= 0x80;
}

// Cursor skips: each starts on the construct's first character and leaves the index past it.
// The quote that closed the string, or none when the text ended first (index at the end).
std::optional<char> skip_quoted_string(TextCursor& cursor);
// From "#{" to just past the "}" that closes it, or to the end of the text.
void skip_interpolation(TextCursor& cursor);
// From "/*" to just past the next "*/"; false (index at the end) when there is none.
bool skip_block_comment(TextCursor& cursor);
// A url( call whose name and "(" take `count` bytes; false when the text ends before it closes.
bool skip_parenthesized(TextCursor& cursor, size_t count);
// When a url( call (also vendor-prefixed, also with escapes in the name) starts at the index: the
// bytes of its name and "(". The cursor does not move.
std::optional<size_t> url_call_at(const TextCursor& cursor);

// The identifier that starts at byte `start`, escapes decoded, and the byte offset just past it.
std::pair<std::string, size_t> identifier_at(std::string_view text, size_t start);

// Bracket balance that can be continued when text is appended: `scan` is called with the whole
// text each time, and the text seen before must be unchanged. The result equals a fresh scan of
// the whole text.
class BalanceScanner {
  public:
    void scan(std::string_view text);
    BracketBalance result() const;

  private:
    enum class Mode : uint8_t { Normal, String, Comment, Url, Stopped };
    Mode mode_ = Mode::Normal;
    size_t index_ = 0;
    int64_t depth_ = 0;
    int64_t interpolations_ = 0;
    int64_t url_depth_ = 0;
    char quote_ = 0;  // the open string's quote (also inside a url( call); 0: none
};

BracketBalance bracket_balance(std::string_view text);

// The first top-level colon, found incrementally like `BalanceScanner`.
class ColonScanner {
  public:
    std::optional<size_t> scan(std::string_view text);

  private:
    enum class Mode : uint8_t { Normal, String, Interpolation, InterpolationString };
    Mode mode_ = Mode::Normal;
    size_t index_ = 0;
    int64_t parens_ = 0;
    int64_t brackets_ = 0;
    int64_t interpolation_depth_ = 0;
    char quote_ = 0;
    std::optional<size_t> found_;
};

// The first ":" at parenthesis and bracket depth 0, outside quoted strings and interpolations.
std::optional<size_t> find_top_level_colon(std::string_view text);

// The lower-case at-rule name after a leading "@" ("mixin" for "=", "include" for "+" followed by
// a name start or "#"); none otherwise.
std::optional<std::string> rule_keyword(std::string_view text);

// The text cut at its first "//" outside strings, interpolations, comments and url( calls, then
// trimmed at its end.
std::string strip_line_comment(std::string_view text);
// The text trimmed at its end with every trailing "/* ... */" removed.
std::string_view strip_trailing_block_comments(std::string_view text);
// The text ends with an operator, a backslash or a keyword after which a header must go on.
bool ends_with_continuation(std::string_view text);
// The word "using" (any letter case) at depth 0, outside strings.
bool has_using_keyword(std::string_view text);

// The first line at or after `from` whose content is not blank.
std::optional<size_t> next_nonblank_line(std::span<const IndentedLine> lines, size_t from);
// Appends a piece of a continuation line so that it stands on its own source line: line feeds up
// to the target line and its indentation, or one space when the statement is already there.
void append_on_line(std::string& statement, uint64_t first_line, uint64_t target_line,
                    std::string_view indentation, std::string_view piece);

// Unicode white space at byte `at`, and just before byte `at`.
bool whitespace_at(std::string_view text, size_t at);
bool whitespace_before(std::string_view text, size_t at);
bool is_blank(std::string_view text);

}  // namespace lirra::sass_parser
