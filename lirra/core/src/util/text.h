// Text and code-point routines shared by the parser, evaluation, built-ins and diagnostics.
// Texts are UTF-8; code points are unsigned 32-bit scalar values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirra::util {

bool is_valid_utf8(std::string_view text);

// A text a thread keeps between uses, for text that is built and then copied out (a lookup key,
// an interpolated string): a use takes it emptied, and a nested use, finding it taken, writes
// into a string of its own. Grown past `keep_capacity` bytes, it is given back when its use ends.
struct KeptText {
    std::string text;
    bool taken = false;
};

class KeptTextUse {
  public:
    KeptTextUse(KeptText& kept, size_t keep_capacity)
        : kept_(kept.taken ? nullptr : &kept), keep_capacity_(keep_capacity) {
        if (!kept_) return;
        kept_->taken = true;
        kept_->text.clear();
    }
    ~KeptTextUse() {
        if (!kept_) return;
        kept_->taken = false;
        if (kept_->text.capacity() > keep_capacity_) std::string().swap(kept_->text);
    }
    KeptTextUse(const KeptTextUse&) = delete;
    KeptTextUse& operator=(const KeptTextUse&) = delete;
    std::string& text() { return kept_ ? kept_->text : own_; }

  private:
    KeptText* kept_;
    size_t keep_capacity_;
    std::string own_;
};


// UTF-8 length of one code point.
inline size_t utf8_length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// `util::next_char`: decodes the code point at `pos` (1 to 4 bytes) and advances `pos`; none at
// the end. The text is taken to be valid UTF-8.
std::optional<char32_t> next_char(std::string_view text, size_t& pos);
std::vector<char32_t> collect_chars(std::string_view text);
size_t count_chars(std::string_view text);
// Appends the UTF-8 bytes of a code point (ASCII inline, the longer forms out of line).
void push_multibyte_char(std::string& out, char32_t cp);
inline void push_char(std::string& out, char32_t cp) {
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else
        push_multibyte_char(out, cp);
}
void push_chars(std::string& out, std::span<const char32_t> cps);
std::string string_from_chars(std::span<const char32_t> cps);
// Steps `n` code points forward from `pos`; returns 0, or how many were still to skip when the
// text ended first.
size_t advance_chars(std::string_view text, size_t& pos, size_t n);

// The first place of `needle` in `text` at or after `from`, or npos, in time linear in the
// lengths (a search of a long needle in a long text by `find` can take their product).
size_t find_text(std::string_view text, std::string_view needle, size_t from = 0);

// White space: the Unicode White_Space set, and ASCII white space without vertical tab.
bool is_unicode_whitespace(char32_t cp);
inline bool is_ascii_whitespace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trim_whitespace(std::string_view text);
std::string_view trim_start_whitespace(std::string_view text);
std::string_view trim_end_whitespace(std::string_view text);
std::string_view trim_ascii_whitespace(std::string_view text);
std::string_view trim_matches_char(std::string_view text, char ch);
std::string_view trim_end_chars(std::string_view text, char a, char b, char c);
// Byte range (start, length 4) of the first " of ".
std::optional<std::pair<size_t, size_t>> split_once_of(std::string_view text);
std::string reverse_string(std::string_view text);

// Every non-overlapping occurrence of a two-byte pattern, left to right, becomes `ch`.
std::string str_replace_with_char(std::string_view text, std::string_view pattern, char ch);
std::string underscores_to_hyphens(std::string_view name);
// The same as a view: `name` itself when it has no "_" (the common case, with nothing copied),
// else the copy made in `scratch`.
inline std::string_view underscores_to_hyphens_view(std::string_view name, std::string& scratch) {
    if (name.find('_') == std::string_view::npos) return name;
    scratch = underscores_to_hyphens(name);
    return scratch;
}
std::string to_ascii_lowercase(std::string_view text);
inline bool str_contains(std::string_view needle, std::string_view haystack) {
    return haystack.find(needle) != std::string_view::npos;
}
std::optional<size_t> find_single_quote(std::string_view text);
void string_pop(std::string& s);

// `util::split_whitespace_next`: words of at-rule query text, split on ASCII white space, with
// leading and trailing double quotes, then single quotes, stripped and ASCII letters lower-cased.
class WhitespaceWords {
  public:
    explicit WhitespaceWords(std::string_view text) : text_(text) {}
    std::optional<std::string> next();

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

// `util::str_find_range`: byte offset of a 1-based line (lines end at line feeds) and a 1-based
// column in code points (at most the line's end); none when the text has fewer lines or line is 0.
std::optional<size_t> str_find_range(std::string_view text, uint64_t line, uint64_t column);

// Name-list iteration steps.
// Next name at or after `index` that is not in `excluded`; advances `index` past it.
std::optional<std::string_view> next_absent_name(std::span<const std::string> names, size_t& index,
                                                 std::span<const std::string> excluded);
// Moves `index` past the first name equal to `name`; tells whether it was found.
bool position_of_name(std::span<const std::string> names, size_t& index, std::string_view name);
std::optional<size_t> index_of_name(std::span<const std::string> names, std::string_view name);

}  // namespace lirra::util
