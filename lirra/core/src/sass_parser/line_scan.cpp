/*
 * Scans pieces of indented-syntax source without parsing them: it finds where strings, comments,
 * interpolations and url() calls end, and answers questions about a line from that. The skip
 * functions move a shared TextCursor past one construct and leave it at the end of the text if the
 * construct is not closed. BalanceScanner and ColonScanner do similar work as state machines that
 * remember their position, so a statement that grows by appended lines is not read again from its
 * start. Offsets are in bytes, and an escape is passed over as a backslash and one byte.
 */
#include "sass_parser/line_scan.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "parser/parser.h"
#include "scanner/scanner.h"
#include "util/text.h"

namespace lirra::sass_parser {
namespace {

bool is_quote(int c) {
    return c == '"' || c == '\'';
}

// Only `a` is folded, so `b` has to be given in lower case.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

// Saturates, since a plain narrowing could turn a huge count into a small one or flip its sign.
int32_t clamp_depth(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool whitespace_at(std::string_view text, size_t at) {
    size_t p = at;
    std::optional<char32_t> c = util::next_char(text, p);
    return c && util::is_unicode_whitespace(*c);
}

// Looks at the character that ends just before `at`. Its continuation bytes (10xxxxxx) are stepped
// over back to the lead byte, so that multi-byte whitespace is recognized as well.
bool whitespace_before(std::string_view text, size_t at) {
    if (at == 0 || at > text.size()) return false;
    size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return whitespace_at(text, start);
}

bool is_blank(std::string_view text) {
    return util::trim_whitespace(text).empty();
}

// The cursor must stand on the opening quote; it ends after the closing one, which is returned.
// None means the string is still open at the end of the text. Line breaks do not end a string
// here.
std::optional<char> skip_quoted_string(TextCursor& cursor) {
    const char quote = cursor.text[cursor.index];
    ++cursor.index;
    while (cursor.index < cursor.text.size()) {
        char c = cursor.text[cursor.index];
        if (c == '\\') {
            // Passing both bytes keeps an escaped quote from closing the string.
            cursor.index += 2;
            continue;
        }
        ++cursor.index;
        if (c == quote) return quote;
    }
    // A backslash as the last byte moves the index one past the end, so it is pulled back here.
    cursor.index = cursor.text.size();
    return std::nullopt;
}

// The cursor must stand on "#{". Inner braces are counted, and those in strings are passed over:
// in "#{a{b}c}d" the depth goes 1, 2, 1, 0 and the cursor stops at "d".
void skip_interpolation(TextCursor& cursor) {
    cursor.index += 2;
    int64_t depth = 1;
    while (cursor.index < cursor.text.size()) {
        char c = cursor.text[cursor.index];
        if (is_quote(c)) {
            skip_quoted_string(cursor);
            continue;
        }
        if (c == '\\') {
            cursor.index += 2;
            continue;
        }
        ++cursor.index;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth < 1) return;
        }
    }
    cursor.index = cursor.text.size();
}

bool skip_block_comment(TextCursor& cursor) {
    size_t close = cursor.text.find("*/", cursor.index + 2);
    if (close == std::string_view::npos) {
        cursor.index = cursor.text.size();
        return false;
    }
    cursor.index = close + 2;
    return true;
}

// `count` is the number of bytes up to and including the opening parenthesis, which is what
// url_call_at returns. The result is false when the parenthesis, or a string inside it, is never
// closed.
bool skip_parenthesized(TextCursor& cursor, size_t count) {
    cursor.index += count;
    int64_t depth = 1;
    while (cursor.index < cursor.text.size()) {
        char c = cursor.text[cursor.index];
        if (is_quote(c)) {
            if (!skip_quoted_string(cursor)) return false;
            continue;
        }
        if (c == '\\') {
            cursor.index += 2;
            continue;
        }
        ++cursor.index;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return true;
        }
    }
    cursor.index = cursor.text.size();
    return false;
}

// Returns the decoded name and the byte offset where it ends in `text`. The two lengths can
// differ, because an escape takes more bytes than the character it stands for.
std::pair<std::string, size_t> identifier_at(std::string_view text, size_t start) {
    // Collect just the code points the identifier reader may consume, with their byte offsets.
    std::vector<char32_t> chars;
    std::vector<size_t> offsets;
    size_t pos = start;
    auto peek = [&]() -> std::optional<char32_t> {
        size_t p = pos;
        return util::next_char(text, p);
    };
    auto take = [&] {
        offsets.push_back(pos);
        chars.push_back(*util::next_char(text, pos));
    };
    for (;;) {
        std::optional<char32_t> c = peek();
        if (!c) break;
        if (scanner::is_name_char(static_cast<int32_t>(*c))) {
            take();
            continue;
        }
        if (*c != '\\') break;
        take();
        std::optional<char32_t> e = peek();
        if (!e) break;
        take();
        if (!scanner::is_hex_digit(static_cast<int32_t>(*e))) continue;
        // A hex escape has up to six digits. The first has been taken already, so at most five
        // more follow.
        for (int n = 1; n < 6; ++n) {
            std::optional<char32_t> h = peek();
            if (!h || !scanner::is_hex_digit(static_cast<int32_t>(*h))) break;
            take();
        }
        std::optional<char32_t> w = peek();
        // One whitespace character after a hex escape belongs to the escape, and a CR LF pair
        // counts as one.
        if (w && scanner::is_whitespace(static_cast<int32_t>(*w))) {
            take();
            std::optional<char32_t> lf = peek();
            if (*w == '\r' && lf && *lf == '\n') take();
        }
    }
    // One offset more than there are characters, so that an end behind the last character also
    // maps to a byte position.
    offsets.push_back(pos);
    auto [name, end] = parser::decode_identifier_prefix(chars, 0);
    return {std::move(name), offsets[std::min(end, offsets.size() - 1)]};
}

// Returns the byte count from the cursor through the "(" when a url call starts here, 4 for
// "url(". It moves nothing; callers advance by the result themselves.
std::optional<size_t> url_call_at(const TextCursor& cursor) {
    const std::string_view t = cursor.text;
    const size_t i = cursor.index;
    int c = cursor.peek();
    if (!(is_name_byte(c) || c == '\\')) return std::nullopt;
    if (i > 0) {
        int before = static_cast<unsigned char>(t[i - 1]);
        // A position inside a word is refused, so the "url(" within "curl(" is not taken for a
        // call.
        if (is_name_byte(before) || before == '\\') return std::nullopt;
    }
    size_t j = i;
    while (j < t.size() && is_name_byte(static_cast<unsigned char>(t[j]))) ++j;
    if (j < t.size() && t[j] == '\\') {
        auto [name, end] = identifier_at(t, i);
        // The length comes from the source bytes and not from the decoded name: "\75 rl(" reads as
        // "url(" but gives 7.
        if (end < t.size() && t[end] == '(' && parser::is_url_name(name)) return end - i + 1;
        return std::nullopt;
    }
    if (j >= t.size() || t[j] != '(') return std::nullopt;
    const size_t length = j - i;
    // Cheap tests first: this runs at the start of every word.
    if (length < 3 || !ascii_iequals(t.substr(j - 3, 3), "url")) return std::nullopt;
    // A longer name ending in "url" can qualify only with a leading "-", as a vendor prefix has;
    // "curl" is dropped here without calling the parser.
    if (length > 3 && t[i] != '-') return std::nullopt;
    if (!parser::is_url_name(t.substr(i, length))) return std::nullopt;
    return length + 1;
}

// Continues where the last call stopped, so `text` must be the earlier text with more appended at
// its end. Mode, quote and counts carry over, which lets a string or comment run across calls.
void BalanceScanner::scan(std::string_view text) {
    while (index_ < text.size()) {
        const char c = text[index_];
        switch (mode_) {
            case Mode::Stopped:
                index_ = text.size();
                return;
            case Mode::String:
                if (c == '\\') {
                    // If the backslash is the last byte so far, the index ends one past the text,
                    // and the next call then leaves out the first appended byte as the escaped
                    // one.
                    index_ += 2;
                    break;
                }
                ++index_;
                if (c == quote_) {
                    mode_ = Mode::Normal;
                    quote_ = 0;
                }
                break;
            case Mode::Comment: {
                size_t close = text.find("*/", index_);
                if (close == std::string_view::npos) {
                    // A "*" at the very end may still be closed by what is appended.
                    index_ = std::max(index_, text.size() - (text.back() == '*' ? 1 : 0));
                    return;
                }
                index_ = close + 2;
                mode_ = Mode::Normal;
                break;
            }
            case Mode::Url:
                if (quote_ != 0) {
                    if (c == '\\') {
                        index_ += 2;
                        break;
                    }
                    ++index_;
                    if (c == quote_) quote_ = 0;
                    break;
                }
                if (is_quote(c)) {
                    quote_ = c;
                    ++index_;
                    break;
                }
                if (c == '\\') {
                    index_ += 2;
                    break;
                }
                ++index_;
                if (c == '(') {
                    ++url_depth_;
                } else if (c == ')' && --url_depth_ == 0) {
                    mode_ = Mode::Normal;
                }
                break;
            case Mode::Normal: {
                if (std::optional<size_t> n = url_call_at(TextCursor{text, index_})) {
                    index_ += *n;
                    mode_ = Mode::Url;
                    url_depth_ = 1;
                    quote_ = 0;
                    break;
                }
                const int next = index_ + 1 < text.size() ? text[index_ + 1] : -1;
                if (is_quote(c)) {
                    mode_ = Mode::String;
                    quote_ = c;
                    ++index_;
                } else if (c == '#' && next == '{') {
                    ++interpolations_;
                    index_ += 2;
                } else if (c == '/' && next == '*') {
                    mode_ = Mode::Comment;
                    index_ += 2;
                } else if (c == '/' && next == '/') {
                    // The mode stays Stopped, so later calls pass over whatever has been appended.
                    mode_ = Mode::Stopped;
                    index_ = text.size();
                    return;
                } else if (c == '\\') {
                    index_ += 2;
                } else {
                    ++index_;
                    // A brace counts only inside an interpolation, so the braces of a block leave
                    // the count at 0. "#{a{b}" goes 1, 2, 1 and is still open.
                    if (c == '{' && interpolations_ > 0) ++interpolations_;
                    if (c == '}' && interpolations_ > 0) --interpolations_;
                    // Round and square brackets share one count without being matched by kind, and
                    // surplus closers make it negative.
                    if (c == '(' || c == '[') ++depth_;
                    if (c == ')' || c == ']') --depth_;
                }
                break;
            }
        }
    }
}

BracketBalance BalanceScanner::result() const {
    BracketBalance b;
    b.depth = clamp_depth(depth_);
    switch (mode_) {
        case Mode::Url:
            // The parenthesis of the open url() is not in depth_, so it is added here: "a(url(x"
            // has depth_ 1 and reports 2.
            b.depth = clamp_depth(depth_ + 1);
            b.url_open = true;
            break;
        case Mode::String:
            b.string_open = true;
            break;
        case Mode::Comment:
            b.comment_open = true;
            break;
        case Mode::Normal:
        case Mode::Stopped:
            b.interpolation_open = interpolations_ > 0;
            break;
    }
    return b;
}

BracketBalance bracket_balance(std::string_view text) {
    BalanceScanner scanner;
    scanner.scan(text);
    return scanner.result();
}

// Finds the first colon outside strings, interpolations, parentheses and brackets, as an offset
// into the whole text. In "#{a:b}: (c:d)" that is 6. Once found it is remembered; until then the
// next call goes on from the stored position, so the text may only grow at its end.
std::optional<size_t> ColonScanner::scan(std::string_view text) {
    if (found_) return found_;
    while (index_ < text.size()) {
        const char c = text[index_];
        switch (mode_) {
            case Mode::String:
            case Mode::InterpolationString:
                if (c == '\\') {
                    index_ += 2;
                    break;
                }
                ++index_;
                // A closed string returns to the mode it was opened in, so a quote within "#{...}"
                // does not end the interpolation.
                if (c == quote_) mode_ = mode_ == Mode::String ? Mode::Normal : Mode::Interpolation;
                break;
            case Mode::Interpolation:
                if (is_quote(c)) {
                    quote_ = c;
                    mode_ = Mode::InterpolationString;
                    ++index_;
                    break;
                }
                if (c == '\\') {
                    index_ += 2;
                    break;
                }
                ++index_;
                if (c == '{') ++interpolation_depth_;
                if (c == '}' && --interpolation_depth_ < 1) mode_ = Mode::Normal;
                break;
            case Mode::Normal:
                if (is_quote(c)) {
                    quote_ = c;
                    mode_ = Mode::String;
                    ++index_;
                    break;
                }
                if (c == '#' && index_ + 1 < text.size() && text[index_ + 1] == '{') {
                    mode_ = Mode::Interpolation;
                    interpolation_depth_ = 1;
                    index_ += 2;
                    break;
                }
                if (c == '\\') {
                    index_ += 2;
                    break;
                }
                if (c == ':' && parens_ == 0 && brackets_ == 0) {
                    found_ = index_;
                    return found_;
                }
                if (c == '(') ++parens_;
                if (c == ')') --parens_;
                if (c == '[') ++brackets_;
                if (c == ']') --brackets_;
                ++index_;
                break;
        }
    }
    return std::nullopt;
}

std::optional<size_t> find_top_level_colon(std::string_view text) {
    ColonScanner scanner;
    return scanner.scan(text);
}

// Gives the at-rule name in lower case and maps the shorthands "=" to "mixin" and "+" to
// "include". The text must begin with the rule itself, as leading whitespace yields none.
std::optional<std::string> rule_keyword(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text[0] == '@') {
        std::string name = identifier_at(text, 1).first;
        if (name.empty()) return std::nullopt;
        return util::to_ascii_lowercase(name);
    }
    if (text[0] == '=') return std::string("mixin");
    if (text[0] == '+' && text.size() > 1) {
        int c = static_cast<unsigned char>(text[1]);
        // The name must follow the "+" directly, either plain, interpolated or escaped. "+ a" is a
        // selector with a combinator and is not an include.
        if (is_name_byte(c) || c == '#' || c == '\\') return std::string("include");
    }
    return std::nullopt;
}

// Cuts at the first "//" outside url(), strings, interpolations and block comments, and trims the
// end in either case. `a: "//" // b` becomes `a: "//"`. Block comments are stepped over but stay
// in the result.
std::string strip_line_comment(std::string_view text) {
    TextCursor cursor{text, 0};
    while (!cursor.at_end()) {
        // Tested first so that the "//" in an unquoted address is not cut off.
        if (std::optional<size_t> n = url_call_at(cursor)) {
            skip_parenthesized(cursor, *n);
            continue;
        }
        int c = cursor.peek();
        int next = cursor.peek(1);
        if (is_quote(c)) {
            skip_quoted_string(cursor);
        } else if (c == '#' && next == '{') {
            skip_interpolation(cursor);
        } else if (c == '/' && next == '*') {
            skip_block_comment(cursor);
        } else if (c == '/' && next == '/') {
            return std::string(util::trim_end_whitespace(text.substr(0, cursor.index)));
        } else if (c == '\\') {
            cursor.index += 2;
        } else {
            ++cursor.index;
        }
    }
    return std::string(util::trim_end_whitespace(text));
}

std::string_view strip_trailing_block_comments(std::string_view text) {
    std::string_view t = util::trim_end_whitespace(text);
    while (t.ends_with("*/")) {
        size_t open = t.rfind("/*");
        if (open == std::string_view::npos || open + 2 > t.size() - 2) break;
        t = util::trim_end_whitespace(t.substr(0, open));
    }
    return t;
}

// Tells whether the line breaks off after a backslash, an operator character or a word that needs
// something after it.
bool ends_with_continuation(std::string_view text) {
    std::string_view t = util::trim_end_whitespace(text);
    if (t.empty()) return false;
    const char last = t.back();
    if (last == '\\') return true;
    // Must come before the operator test, which would take the star for a multiplication; in `@use
    // "a" as *` the statement is complete.
    if (t.ends_with("as *")) return false;
    if (std::string_view("%*+-/:<=>").find(last) != std::string_view::npos) return true;
    // The whole last word is compared, so "auto" does not match "to". After a character such as
    // ")" the word is empty and matches nothing.
    size_t start = t.size();
    while (start > 0 && is_name_byte(static_cast<unsigned char>(t[start - 1]))) --start;
    std::string word = util::to_ascii_lowercase(t.substr(start));
    static constexpr std::string_view kWords[] = {"to",   "in",    "or",     "as",   "if",
                                                  "and",  "not",   "from",   "with", "show",
                                                  "hide", "using", "through"};
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Looks for "using" in any letter case as a whole word, outside strings, parentheses and square
// brackets.
bool has_using_keyword(std::string_view text) {
    TextCursor cursor{text, 0};
    int64_t parens = 0;
    int64_t brackets = 0;
    while (!cursor.at_end()) {
        int c = cursor.peek();
        if (is_quote(c)) {
            skip_quoted_string(cursor);
        } else if (c == '\\') {
            cursor.index += 2;
        } else if (is_name_byte(c)) {
            size_t start = cursor.index;
            while (is_name_byte(cursor.peek())) ++cursor.index;
            // A run of name bytes can also begin in mid-word, after an escape: in "\xusing" the
            // first two bytes are passed over and the run "using" has the "x" before it, so it
            // does not count.
            bool word_start =
                start == 0 || !is_name_byte(static_cast<unsigned char>(text[start - 1]));
            if (parens == 0 && brackets == 0 && word_start &&
                ascii_iequals(text.substr(start, cursor.index - start), "using"))
                return true;
        } else {
            if (c == '(') ++parens;
            if (c == ')') --parens;
            if (c == '[') ++brackets;
            if (c == ']') --brackets;
            ++cursor.index;
        }
    }
    return false;
}

// The search includes `from` itself, and a start at or beyond the end gives none.
std::optional<size_t> next_nonblank_line(std::span<const IndentedLine> lines, size_t from) {
    for (size_t k = from; k < lines.size(); ++k)
        if (!is_blank(lines[k].content)) return k;
    return std::nullopt;
}

// Places `piece` on its source line so that positions in the joined statement still match the
// source. With first_line 3 and one line break in the statement the current line is 4; a target of
// 6 adds two line breaks and the indentation.
void append_on_line(std::string& statement, uint64_t first_line, uint64_t target_line,
                    std::string_view indentation, std::string_view piece) {
    uint64_t current =
        first_line + static_cast<uint64_t>(std::count(statement.begin(), statement.end(), '\n'));
    if (current < target_line) {
        statement.append(target_line - current, '\n');
        // If the target line is already reached or passed, the piece stays on the current line,
        // parted by one space unless the statement is empty or ends in whitespace.
        statement += indentation;
    } else if (!statement.empty() && !whitespace_before(statement, statement.size())) {
        statement += ' ';
    }
    statement += piece;
}

}  // namespace lirra::sass_parser
