/*
 * Checks, decodes, encodes, searches and trims UTF-8 text, and steps through lists of names.
 * next_char is the decoder the rest builds on: it moves a byte position over one code point, and
 * collect_chars, advance_chars and the Unicode trims call it in loops. It does not validate, so
 * bytes of unknown origin have to pass is_valid_utf8 first. Encoding runs the other way, from
 * string_from_chars through push_chars to push_multibyte_char. The trims return views into the
 * caller's bytes, which must outlive them.
 */
#include "util/text.h"

#include <string.h>

#include <algorithm>

namespace lirra::util {

// Beyond the bit patterns, this rejects a code point written in more bytes than it needs,
// surrogates and values above 0x10FFFF. For example C0 80 decodes to 0, below the two-byte minimum
// of 0x80, and fails. Empty text is valid.
bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // Fast path over ASCII words.
        while (i + 8 <= n) {
            uint64_t w;
            __builtin_memcpy(&w, s + i, 8);
            // A set high bit in any of the eight bytes means a non-ASCII byte is among them, so
            // the byte-wise code below takes over until it has passed it.
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t min;
        char32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            // A continuation byte in lead position, or a lead of F8 and above, starts no sequence.
            return false;
        }
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::optional<char32_t> next_char(std::string_view text, size_t& pos) {
    if (pos >= text.size()) return std::nullopt;
    auto c = static_cast<unsigned char>(text[pos]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // Clamping to the text size keeps a truncated last sequence from being read past the end. For
    // C3 A9 the loop gives (3 << 6) | 0x29 = 0xE9 and pos moves by 2.
    size_t end = std::min(text.size(), pos + len);
    for (size_t k = pos + 1; k < end; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    pos = end;
    return cp;
}

std::vector<char32_t> collect_chars(std::string_view text) {
    std::vector<char32_t> out;
    // The byte count is an upper bound on the code points, so the vector does not grow in the
    // loop.
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            out.push_back(c);
            ++pos;
        } else {
            out.push_back(*next_char(text, pos));
        }
    }
    return out;
}

size_t count_chars(std::string_view text) {
    size_t n = 0;
    // Every byte except a continuation byte (10xxxxxx) starts a code point, so counting those
    // needs no decoding.
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Expects cp of at least 0x80, as push_char handles ASCII itself. For example 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void push_multibyte_char(std::string& out, char32_t cp) {
    if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void push_chars(std::string& out, std::span<const char32_t> cps) {
    for (char32_t cp : cps) push_char(out, cp);
}

std::string string_from_chars(std::span<const char32_t> cps) {
    std::string out;
    // One byte per code point is the least the result can need; non-ASCII text makes the string
    // grow further.
    out.reserve(cps.size());
    push_chars(out, cps);
    return out;
}

size_t advance_chars(std::string_view text, size_t& pos, size_t n) {
    while (n > 0) {
        // When the text runs out, pos stays at its end and n still holds the steps not taken.
        if (!next_char(text, pos)) return n;
        --n;
    }
    return 0;
}

size_t find_text(std::string_view text, std::string_view needle, size_t from) {
    if (from > text.size()) return std::string_view::npos;
    if (needle.empty()) return from;
    // Also keeps an empty text's null data away from memmem.
    if (text.size() - from < needle.size()) return std::string_view::npos;
    // glibc's memmem searches long needles by the two-way algorithm. It is handed windows that
    // double, each overlapping the last by the needle less a byte, so that a search costs what
    // lies before the match rather than the whole rest of the text (memmem may read all it is
    // given, and a split searches again after each separator).
    size_t window = std::max<size_t>(2 * needle.size(), 256);
    for (size_t start = from;;) {
        const size_t length = std::min(window, text.size() - start);
        const void* at = memmem(text.data() + start, length, needle.data(), needle.size());
        if (at) return static_cast<size_t>(static_cast<const char*>(at) - text.data());
        if (length == text.size() - start) return std::string_view::npos;
        // The last needle.size() - 1 bytes are searched again, as a match may straddle the
        // boundary. With a 4-byte needle the first window covers offsets 0 to 255 and the next
        // starts at 253. Since a window is at least twice the needle, start moves on each time.
        start += length - (needle.size() - 1);
        window *= 2;
    }
}

bool is_unicode_whitespace(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

namespace {
// An ASCII byte decides by itself (white space is 0x09-0x0D and 0x20 there).
bool is_ascii_space_byte(unsigned char b) {
    return (b >= 0x09 && b <= 0x0D) || b == 0x20;
}
}  // namespace

std::string_view trim_start_whitespace(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            if (!is_ascii_space_byte(b)) break;
            ++pos;
            continue;
        }
        // Decoding moves a copy of the position, so a character that is not white space stays in
        // the result.
        size_t next = pos;
        auto cp = next_char(text, next);
        if (!is_unicode_whitespace(*cp)) break;
        pos = next;
    }
    return text.substr(pos);
}

std::string_view trim_end_whitespace(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        const auto b = static_cast<unsigned char>(text[end - 1]);
        if (b < 0x80) {
            if (!is_ascii_space_byte(b)) break;
            --end;
            continue;
        }
        // Going backwards, the lead byte has to be found before decoding: for E3 80 80 (U+3000)
        // this steps back over two continuation bytes to E3.
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        size_t p = start;
        auto cp = next_char(text, p);
        if (!is_unicode_whitespace(*cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_whitespace(std::string_view text) {
    return trim_end_whitespace(trim_start_whitespace(text));
}

// Uses the narrower ASCII set, so a vertical tab (0x0B) stays here although trim_whitespace
// removes it.
std::string_view trim_ascii_whitespace(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && is_ascii_whitespace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && is_ascii_whitespace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string_view trim_matches_char(std::string_view text, char ch) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ch) ++b;
    while (e > b && text[e - 1] == ch) --e;
    return text.substr(b, e - b);
}

std::string_view trim_end_chars(std::string_view text, char a, char b, char c) {
    size_t e = text.size();
    while (e > 0 && (text[e - 1] == a || text[e - 1] == b || text[e - 1] == c)) --e;
    return text.substr(0, e);
}

std::optional<std::pair<size_t, size_t>> split_once_of(std::string_view text) {
    size_t at = text.find(" of ");
    if (at == std::string_view::npos) return std::nullopt;
    // The second value is a length, not an end: "2n of a" gives (2, 4), so the text after the
    // separator starts at 6.
    return std::make_pair(at, size_t{4});
}

// Reverses code points, not bytes, so multi-byte characters stay intact, but a combining mark ends
// up before its base character.
std::string reverse_string(std::string_view text) {
    std::vector<char32_t> cps = collect_chars(text);
    std::reverse(cps.begin(), cps.end());
    return string_from_chars(cps);
}

std::string str_replace_with_char(std::string_view text, std::string_view pattern, char ch) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A pattern of any other length matches nothing and the text is copied as it is. Matches
        // do not overlap: with pattern "aa", "aaa" becomes ch followed by "a".
        if (pattern.size() == 2 && i + 1 < text.size() && text[i] == pattern[0] &&
            text[i + 1] == pattern[1]) {
            out += ch;
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string underscores_to_hyphens(std::string_view name) {
    std::string out(name);
    if (name.find('_') == std::string_view::npos) return out;
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

std::string to_ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::optional<size_t> find_single_quote(std::string_view text) {
    size_t at = text.find('\'');
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

void string_pop(std::string& s) {
    if (s.empty()) return;
    // Backs up to the lead byte so that a whole code point goes, not just its last byte.
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    s.erase(start);
}

std::optional<std::string> WhitespaceWords::next() {
    while (pos_ < text_.size()) {
        while (pos_ < text_.size() && is_ascii_whitespace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        size_t start = pos_;
        while (pos_ < text_.size() && !is_ascii_whitespace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        // An empty span means that trailing white space ran to the end, so the outer loop then
        // stops and the result is none.
        if (pos_ == start) continue;
        std::string_view word = text_.substr(start, pos_ - start);
        // The order matters: "'a'" with double quotes outside loses both kinds, while '"a"' with
        // single quotes outside keeps its double quotes. A word made of quotes alone comes back as
        // an empty string, not as none.
        word = trim_matches_char(word, '"');
        word = trim_matches_char(word, '\'');
        return to_ascii_lowercase(word);
    }
    return std::nullopt;
}

std::optional<size_t> str_find_range(std::string_view text, uint64_t line, uint64_t column) {
    if (line == 0) return std::nullopt;
    size_t start = 0;
    for (uint64_t l = 1; l < line; ++l) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) return std::nullopt;
        start = nl + 1;
    }
    size_t end = text.find('\n', start);
    std::string_view this_line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t pos = 0;
    advance_chars(this_line, pos, column > 0 ? column - 1 : 0);
    return start + pos;
}

std::optional<std::string_view> next_absent_name(std::span<const std::string> names, size_t& index,
                                                 std::span<const std::string> excluded) {
    while (index < names.size()) {
        // The index moves before the test, so the next call resumes after this name whether it was
        // excluded or returned. The view handed back points into names.
        const std::string& n = names[index++];
        if (std::find(excluded.begin(), excluded.end(), n) == excluded.end())
            return std::string_view(n);
    }
    return std::nullopt;
}

// The index carries over between calls, so a later search does not see earlier names; after a
// failed search it equals names.size().
bool position_of_name(std::span<const std::string> names, size_t& index, std::string_view name) {
    while (index < names.size()) {
        if (names[index++] == name) return true;
    }
    return false;
}

std::optional<size_t> index_of_name(std::span<const std::string> names, std::string_view name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return i;
    return std::nullopt;
}

}  // namespace lirra::util
