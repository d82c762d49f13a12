#include "scanner/scanner.h"

#include <algorithm>

#include "util/text.h"

namespace lirra {

Scanner Scanner::from_source(std::string_view source) {
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
    Scanner s;
    bool ascii = std::all_of(source.begin(), source.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        s.chars.assign(source.begin(), source.end());
    else
        s.chars = util::collect_chars(source);
    s.ascii_only = s.chars.size() == source.size();
    return s;
}

namespace scanner {
namespace {
size_t utf8_span(const Scanner& s, size_t from, size_t to) {
    if (s.ascii_only) return to - from;
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i) bytes += util::utf8_length(s.chars[i]);
    return bytes;
}

constexpr char32_t kReplacement = 0xFFFD;

bool is_surrogate(uint32_t v) {
    return v >= 0xD800 && v <= 0xDFFF;
}

// Up to six hexadecimal digits at the cursor.
uint32_t read_hex_digits(Scanner& s) {
    uint32_t value = 0;
    for (int i = 0; i < 6 && is_hex_digit(s.peek()); ++i) {
        value = value * 16 + static_cast<uint32_t>(hex_value(s.peek()));
        advance(s);
    }
    return value;
}

void skip_line_comment(Scanner& s) {
    while (!s.at_end() && s.peek() != '\n') advance(s);
}

void skip_block_comment(Scanner& s) {
    advance_by(s, 2);
    while (!s.at_end()) {
        if (s.peek() == '*' && s.peek(1) == '/') {
            advance_by(s, 2);
            return;
        }
        advance(s);
    }
}
}  // namespace

size_t byte_length_since(const Scanner& s, size_t start) {
    size_t end = std::min(s.position, s.chars.size());
    size_t from = std::min(start, s.chars.size());
    if (from >= end) return 0;
    return utf8_span(s, from, end);
}

size_t trimmed_end(const Scanner& s, size_t start) {
    size_t end = std::min(s.position, s.chars.size());
    size_t from = std::min(start, s.chars.size());
    while (end > from && util::is_unicode_whitespace(s.chars[end - 1])) --end;
    if (from >= end) return 0;
    return utf8_span(s, from, end);
}

void advance(Scanner& s) {
    if (s.position >= s.chars.size()) return;
    char32_t cp = s.chars[s.position++];
    if (cp == '\n') {
        ++s.line;
        s.column = 1;
    } else {
        ++s.column;
    }
}

void advance_by(Scanner& s, size_t n) {
    for (size_t i = 0; i < n; ++i) advance(s);
}

bool looking_at(const Scanner& s, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (s.peek(i) != static_cast<unsigned char>(text[i])) return false;
    return true;
}

bool scan_text(Scanner& s, std::string_view text) {
    if (!looking_at(s, text)) return false;
    advance_by(s, text.size());
    return true;
}

CompileError error_here(const Scanner& s, std::string_view message) {
    return diag::error_at(message, {s.line, s.column, 0});
}

CompileError error_at(const Scanner::Mark& at, std::string_view message, uint64_t length) {
    return diag::error_at(message, {at.line, at.column, length});
}

bool skip_whitespace_and_comments(Scanner& s) {
    size_t start = s.position;
    for (;;) {
        while (is_whitespace(s.peek())) advance(s);
        if (s.peek() == '/' && s.peek(1) == '*') {
            skip_block_comment(s);
            continue;
        }
        if (s.peek() == '/' && s.peek(1) == '/' && !s.plain_css) {
            skip_line_comment(s);
            continue;
        }
        break;
    }
    return s.position != start;
}

bool skip_whitespace_and_all_comments_reporting(Scanner& s) {
    size_t start = s.position;
    for (;;) {
        while (is_whitespace(s.peek())) advance(s);
        if (s.peek() == '/' && s.peek(1) == '*') {
            skip_block_comment(s);
            continue;
        }
        if (s.peek() == '/' && s.peek(1) == '/') {
            skip_line_comment(s);
            continue;
        }
        break;
    }
    return s.position != start;
}

void skip_whitespace_and_all_comments(Scanner& s) {
    skip_whitespace_and_all_comments_reporting(s);
}

Result<std::string> read_identifier(Scanner& s) {
    std::string out;
    for (;;) {
        int32_t c = s.peek();
        if (c == '\\') {
            Result<char32_t> e = read_identifier_escape(s);
            if (!e) return std::move(e).error();
            util::push_char(out, e.value());
        } else if (is_name_char(c)) {
            util::push_char(out, static_cast<char32_t>(c));
            advance(s);
        } else {
            break;
        }
    }
    if (out.empty()) return error_here(s, "expected an identifier");
    return out;
}

Result<std::string> read_normalized_name(Scanner& s) {
    Result<std::string> name = read_identifier(s);
    if (name) std::replace(name.value().begin(), name.value().end(), '_', '-');
    return name;
}

Result<char32_t> read_identifier_escape(Scanner& s) {
    advance(s);
    if (s.at_end() || is_line_break(s.peek())) return error_here(s, "Expected escape sequence.");
    if (is_hex_digit(s.peek())) {
        uint32_t value = read_hex_digits(s);
        if (is_whitespace(s.peek())) {
            bool cr = s.peek() == '\r';
            advance(s);
            if (cr && s.peek() == '\n') advance(s);
        }
        if (value > 0x10FFFF || is_surrogate(value)) return kReplacement;
        return static_cast<char32_t>(value);
    }
    char32_t c = static_cast<char32_t>(s.peek());
    advance(s);
    return c;
}

Result<char32_t> read_escape(Scanner& s) {
    Scanner::Mark backslash = s.mark();
    advance(s);
    if (s.at_end()) return kReplacement;
    if (is_line_break(s.peek())) return error_here(s, "Expected escape sequence.");
    if (is_hex_digit(s.peek())) {
        uint32_t value = read_hex_digits(s);
        if (s.at_end()) {
            if (value > 0x10FFFF || is_surrogate(value)) return kReplacement;
            return static_cast<char32_t>(value);
        }
        if (is_whitespace(s.peek())) advance(s);
        if (value > 0x10FFFF) return error_at(backslash, "Invalid Unicode code point.");
        if (is_surrogate(value)) return kReplacement;
        return static_cast<char32_t>(value);
    }
    char32_t c = static_cast<char32_t>(s.peek());
    advance(s);
    return c;
}

std::string read_block_comment(Scanner& s) {
    std::string out = "/*";
    advance_by(s, 2);
    while (!s.at_end()) {
        if (s.peek() == '*' && s.peek(1) == '/') {
            out += "*/";
            advance_by(s, 2);
            break;
        }
        util::push_char(out, static_cast<char32_t>(s.peek()));
        advance(s);
    }
    return out;
}

}  // namespace scanner
}  // namespace lirra
