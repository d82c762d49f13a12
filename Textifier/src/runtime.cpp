/*
 * Provides the converter's text primitives on top of ICU: regular expression replacement, matching
 * and splitting, and operations that count, cut and compare by user-visible character instead of
 * by byte. The regex functions turn UTF-8 into UTF-16, run a matcher and append the results as
 * UTF-8 again. Matchers and the break iterator are kept per thread and point at a call's text just
 * while it runs, so each function that uses one sets it back to a shared empty string at the end.
 * ICU errors are not reported to callers: they get a fallback value, such as the unchanged text or
 * an empty result.
 */
#include "textifier/runtime.h"

#include "internal.h"

#include <memory>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace textifier {

namespace {

using icu::UnicodeString;

// What a cached matcher points at between calls.
const UnicodeString kNoText;

UnicodeString to_utf16(std::string_view s) {
    return UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

void append_utf8(std::string& out, const UnicodeString& s, int32_t start, int32_t end) {
    // The guard makes an empty range a no-op. The temporary substring aliases the buffer of s, so
    // no text is copied before the conversion.
    if (end > start) s.tempSubStringBetween(start, end).toUTF8String(out);
}

// Member order matters: members are destroyed in reverse, so the matcher goes before the pattern
// it refers to.
struct CompiledPattern {
    std::unique_ptr<icu::RegexPattern> pattern;  // null when the pattern does not compile
    std::unique_ptr<icu::RegexMatcher> matcher;
};

// Compiling once per thread keeps results identical to compiling on every call: ICU patterns are
// immutable and each thread owns its matchers.
CompiledPattern* compiled(std::string_view pattern) {
    thread_local std::unordered_map<std::string, CompiledPattern> cache;
    auto it = cache.find(std::string(pattern));
    if (it != cache.end()) return &it->second;
    // The cache is emptied as a whole when it reaches 256 patterns, which ends the life of each
    // entry handed out before on this thread. Take the pointer anew for each operation and do not
    // store it.
    if (cache.size() >= 256) cache.clear();
    CompiledPattern entry;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(to_utf16(pattern), 0, parse_error, status));
    if (U_SUCCESS(status) && p) {
        std::unique_ptr<icu::RegexMatcher> m(p->matcher(status));
        if (U_SUCCESS(status) && m) {
            // Backtracking state lives on the heap; the default 8 MB is small for long lines.
            m->setStackLimit(64 * 1024 * 1024, status);
            entry.pattern = std::move(p);
            entry.matcher = std::move(m);
        }
    }
    // A pattern that failed is stored as well, with a null matcher, so it is not compiled again;
    // callers have to test matcher. Rehashing leaves map elements in place, so the pointer holds
    // until the cache is cleared.
    return &cache.emplace(std::string(pattern), std::move(entry)).first->second;
}

// One piece of a replacement template: literal text, or a group number.
struct TemplatePiece {
    UnicodeString literal;
    int32_t group = -1;
};

// "$n" inserts group n (further digits are taken while they still name a group), a backslash
// makes the next character literal, any other "$" is itself.
std::vector<TemplatePiece> parse_template(const UnicodeString& t, int32_t group_count) {
    std::vector<TemplatePiece> pieces;
    UnicodeString literal;
    // Ends the current run of literal text; it has to run before a group is added, or the text
    // would land after it.
    auto flush = [&] {
        if (!literal.isEmpty()) {
            pieces.push_back({literal, -1});
            literal.remove();
        }
    };
    int32_t i = 0;
    const int32_t n = t.length();
    while (i < n) {
        // Steps by code point, so a surrogate pair is not split.
        UChar32 c = t.char32At(i);
        int32_t next = t.moveIndex32(i, 1);
        // A backslash at the very end has nothing to escape and falls through to be copied as
        // itself.
        if (c == '\\' && next < n) {
            literal.append(t.char32At(next));
            i = t.moveIndex32(next, 1);
            continue;
        }
        if (c == '$' && next < n && t.charAt(next) >= '0' && t.charAt(next) <= '9') {
            // With one group "$12" means group 1 followed by a literal "2"; with twelve groups it
            // means group 12. The first digit is taken unchecked, and re::replace writes nothing
            // for a number above the group count.
            int32_t number = t.charAt(next) - '0';
            int32_t j = next + 1;
            while (j < n && t.charAt(j) >= '0' && t.charAt(j) <= '9') {
                int32_t longer = number * 10 + (t.charAt(j) - '0');
                if (longer > group_count) break;
                number = longer;
                ++j;
            }
            flush();
            pieces.push_back({UnicodeString(), number});
            i = j;
            continue;
        }
        literal.append(c);
        i = next;
    }
    flush();
    return pieces;
}

// UTF-8 character iteration with a per-thread grapheme break iterator.
icu::BreakIterator* grapheme_iterator() {
    // The initializer runs once per thread. On failure it leaves null, which for_each_character
    // answers with its code point fallback.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> bi(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(bi) : nullptr;
    }();
    return it.get();
}

bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Calls f(start, end) for each character's byte range; f returns false to stop.
template <typename F>
void for_each_character(std::string_view s, F&& f) {
    if (s.empty()) return;
    if (is_ascii(s)) {
        size_t i = 0;
        while (i < s.size()) {
            // In ASCII text CR LF is the one pair that forms a single character, so no break
            // iterator is needed: "a\r\nb" gives the ranges 0-1, 1-3 and 3-4.
            size_t end = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? i + 2 : i + 1;
            if (!f(i, end)) return;
            i = end;
        }
        return;
    }
    icu::BreakIterator* bi = grapheme_iterator();
    UErrorCode status = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, s.data(), static_cast<int64_t>(s.size()), &status);
    if (!bi || U_FAILURE(status)) {
        // No break data: fall back to one character per code point.
        size_t i = 0;
        while (i < s.size()) {
            // U8_NEXT moves end past at least one byte even on ill-formed input, so the loop
            // always advances.
            size_t end = i;
            UChar32 c;
            U8_NEXT(s.data(), end, s.size(), c);
            (void)c;
            if (!f(i, end)) break;
            i = end;
        }
        utext_close(&ut);
        return;
    }
    bi->setText(&ut, status);
    // Over a UTF-8 UText the boundaries are byte offsets, so they can be passed to f as they are.
    int32_t start = bi->first();
    for (int32_t end = bi->next(); end != icu::BreakIterator::DONE; end = bi->next()) {
        if (!f(static_cast<size_t>(start), static_cast<size_t>(end))) break;
        start = end;
    }
    // Drop the iterator's reference to this text before it goes away.
    bi->setText(kNoText);
    utext_close(&ut);
}

bool in_blank_set(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == 0x11 || c == 0x12 || c == ' ';
}

}  // namespace

// --- re --------------------------------------------------------------------------------------

std::string re::replace(std::string_view pattern, std::string_view templ, std::string_view text) {
    // Lets a template name groups as "\1" as well as "$1": "\1-$2" becomes "$1-$2". A backslash
    // before anything but a digit is left for parse_template, which takes the next character
    // literally.
    std::string t(templ);
    for (char d = '0'; d <= '9'; ++d) {
        const char from[3] = {'\\', d, 0};
        const char to[3] = {'$', d, 0};
        size_t at = 0;
        while ((at = t.find(from, at, 2)) != std::string::npos) {
            t.replace(at, 2, to, 2);
            at += 2;
        }
    }
    CompiledPattern* cp = compiled(pattern);
    if (!cp->matcher) return std::string(text);
    icu::RegexMatcher* m = cp->matcher.get();
    // A named local because the matcher keeps a reference to it instead of a copy; it has to live
    // until the matcher is reset to kNoText.
    const UnicodeString input = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    m->reset(input);
    const auto pieces = parse_template(to_utf16(t), m->groupCount());
    std::string out;
    int32_t last = 0;
    bool any = false;
    while (m->find(status) && U_SUCCESS(status)) {
        any = true;
        int32_t start = m->start(status);
        int32_t end = m->end(status);
        append_utf8(out, input, last, start);
        for (const auto& piece : pieces) {
            if (piece.group < 0) {
                piece.literal.toUTF8String(out);
            } else if (piece.group <= m->groupCount()) {
                int32_t gs = m->start(piece.group, status);
                // A negative start means the group took no part in this match, and it adds
                // nothing.
                if (gs >= 0) append_utf8(out, input, gs, m->end(piece.group, status));
            }
        }
        last = end;
    }
    m->reset(kNoText);
    // An error in mid-search, such as reaching the stack limit, discards the partial output and
    // returns the text as it came.
    if (U_FAILURE(status) || !any) return std::string(text);
    append_utf8(out, input, last, input.length());
    return out;
}

RegularExpressionMatch re::collect(std::string_view pattern, std::string_view text) {
    if (pattern.empty()) return RegularExpressionMatch();
    CompiledPattern* cp = compiled(pattern);
    if (!cp->matcher) return RegularExpressionMatch();
    icu::RegexMatcher* m = cp->matcher.get();
    const UnicodeString input = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    m->reset(input);
    // A flat list in which each match fills groups + 1 neighbouring places, the whole match first.
    // With two groups, group 1 of the second match is at index 4.
    std::vector<std::string> texts;
    const int32_t groups = m->groupCount();
    while (m->find(status) && U_SUCCESS(status)) {
        for (int32_t g = 0; g <= groups; ++g) {
            std::string piece;
            int32_t gs = m->start(g, status);
            if (gs >= 0) append_utf8(piece, input, gs, m->end(g, status));
            // Pushed even when the group took no part, as a skipped place would shift all later
            // ones.
            texts.push_back(std::move(piece));
        }
    }
    m->reset(kNoText);
    if (U_FAILURE(status)) return RegularExpressionMatch();
    return RegularExpressionMatch(std::move(texts));
}

std::vector<std::string> re::splitText(std::string_view pattern, std::string_view text) {
    // An empty pattern gives the whole text as one piece, while a pattern that does not compile
    // gives no pieces at all.
    if (pattern.empty()) return {std::string(text)};
    CompiledPattern* cp = compiled(pattern);
    if (!cp->matcher) return {};

    // Separators are kept when a capturing group opens: "\(" and "(?" do not count.
    std::string probe(pattern);
    for (std::string_view drop : {std::string_view("\\("), std::string_view("(?")}) {
        size_t at;
        while ((at = probe.find(drop)) != std::string::npos) probe.erase(at, drop.size());
    }
    const bool retain = position(probe, "(") != -1;

    icu::RegexMatcher* m = cp->matcher.get();
    const UnicodeString input = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    m->reset(input);
    std::vector<std::string> pieces;
    int32_t cursor = 0;
    // Minus one means no match so far. The last separator is held back until the next piece or the
    // end.
    int32_t prev_start = -1, prev_end = -1;
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t start = m->start(status);
        int32_t end = m->end(status);
        // What is kept is the whole match, not the captured group. "a,b" split by "(,)" gives "a",
        // "," and "b"; split by "," it gives "a" and "b".
        if (retain && prev_start >= 0) {
            std::string sep;
            append_utf8(sep, input, prev_start, prev_end);
            pieces.push_back(std::move(sep));
        }
        std::string piece;
        append_utf8(piece, input, cursor, start);
        pieces.push_back(std::move(piece));
        cursor = end;
        prev_start = start;
        prev_end = end;
    }
    m->reset(kNoText);
    if (U_FAILURE(status)) return {};
    if (retain && prev_start >= 0) {
        std::string sep;
        append_utf8(sep, input, prev_start, prev_end);
        pieces.push_back(std::move(sep));
    }
    std::string rest;
    append_utf8(rest, input, cursor, input.length());
    // Pushed even when empty, so "a," split by "," ends with an empty piece; splitOnWhitespace
    // filters such pieces out.
    pieces.push_back(std::move(rest));
    return pieces;
}

std::string detail::replace_matches(
    std::string_view pattern, std::string_view text,
    const std::function<std::string(const std::vector<std::string>&)>& fn) {
    CompiledPattern* cp = compiled(pattern);
    if (!cp->matcher) return std::string(text);
    icu::RegexMatcher* m = cp->matcher.get();
    const UnicodeString input = to_utf16(text);
    UErrorCode status = U_ZERO_ERROR;
    m->reset(input);
    std::string out;
    int32_t last = 0;
    // One vector serves all matches and is overwritten for the next, so fn has to copy what it
    // wants to keep.
    std::vector<std::string> groups(static_cast<size_t>(m->groupCount()) + 1);
    while (m->find(status) && U_SUCCESS(status)) {
        for (int32_t g = 0; g <= m->groupCount(); ++g) {
            groups[g].clear();
            int32_t gs = m->start(g, status);
            if (gs >= 0) append_utf8(groups[g], input, gs, m->end(g, status));
        }
        append_utf8(out, input, last, m->start(status));
        // fn runs while this thread's matcher is in mid-search; a call from it that uses the same
        // pattern would reset that search.
        out += fn(groups);
        last = m->end(status);
    }
    m->reset(kNoText);
    if (U_FAILURE(status)) return std::string(text);
    append_utf8(out, input, last, input.length());
    return out;
}

// --- text operations -------------------------------------------------------------------------

std::vector<std::string_view> characters(std::string_view text) {
    // The views point into text and are valid just as long as its storage.
    std::vector<std::string_view> out;
    for_each_character(text, [&](size_t b, size_t e) {
        out.push_back(text.substr(b, e - b));
        return true;
    });
    return out;
}

std::vector<std::string> splitOn(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    size_t piece_start = 0;
    auto cut = [&](size_t end) {
        // Empty pieces are left out, so "a,,b" split at "," gives "a" and "b".
        if (end > piece_start) pieces.emplace_back(text.substr(piece_start, end - piece_start));
    };
    for_each_character(text, [&](size_t b, size_t e) {
        // The separator is compared with one character at a time, so one of several characters
        // does not match, except CR LF, which counts as one.
        if (same_text(text.substr(b, e - b), separator)) {
            cut(b);
            piece_start = e;
        }
        return true;
    });
    cut(text.size());
    return pieces;
}

std::vector<std::string> splitOnWhitespace(std::string_view text) {
    std::vector<std::string> out;
    for (auto& piece : re::splitText(kBlankClass, text))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

std::string repeated(std::string_view text, int64_t count) {
    std::string out;
    // Zero and negative counts give an empty string, so callers may pass a difference without
    // testing it. The check also has to precede the cast to an unsigned size.
    if (count <= 0 || text.empty()) return out;
    out.reserve(text.size() * static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) out.append(text);
    return out;
}

std::string repeated(int64_t count, std::string_view text) { return repeated(text, count); }

std::string characterFor(int64_t codepoint) {
    // U8_APPEND_UNSAFE checks nothing, so surrogates and values outside Unicode are replaced by
    // U+FFFD first. The four bytes of buf hold the longest valid sequence.
    if (codepoint < 0 || codepoint > 0x10FFFF || (codepoint >= 0xD800 && codepoint <= 0xDFFF))
        codepoint = 0xFFFD;
    char buf[4];
    int32_t len = 0;
    U8_APPEND_UNSAFE(buf, len, static_cast<UChar32>(codepoint));
    return std::string(buf, static_cast<size_t>(len));
}

// The result counts characters, not bytes, and is -1 when the needle is absent. In "éa" the needle
// "a" is at 1, though its byte offset is 2 when "é" is one code point.
int64_t position(std::string_view text, std::string_view needle) {
    if (needle.empty()) return 0;
    const auto hay = characters(text);
    const auto want = characters(needle);
    if (want.size() > hay.size()) return -1;
    for (size_t i = 0; i + want.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < want.size() && same_text(hay[i + k], want[k])) ++k;
        if (k == want.size()) return static_cast<int64_t>(i);
    }
    return -1;
}

bool same_text(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Normalization leaves ASCII as it is, so two ASCII strings with different bytes cannot be
    // equivalent, and the costly path is skipped.
    if (is_ascii(a) && is_ascii(b)) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    UnicodeString na = nfc->normalize(to_utf16(a), status);
    UnicodeString nb = nfc->normalize(to_utf16(b), status);
    return U_SUCCESS(status) && na == nb;
}

int64_t character_count(std::string_view text) {
    int64_t n = 0;
    for_each_character(text, [&](size_t, size_t) {
        ++n;
        return true;
    });
    return n;
}

std::string_view first_characters(std::string_view text, int64_t n) {
    if (n <= 0) return text.substr(0, 0);
    // Stays at the full size when the text has fewer than n characters, so the whole text is
    // returned. For "a\r\nb" and n = 2 the cut is at byte 3, after the CR LF.
    size_t cut = text.size();
    int64_t seen = 0;
    for_each_character(text, [&](size_t, size_t e) {
        if (++seen == n) {
            cut = e;
            return false;
        }
        return true;
    });
    return text.substr(0, cut);
}

std::string_view after_first_characters(std::string_view text, int64_t n) {
    if (n <= 0) return text;
    size_t cut = std::string_view::npos;
    int64_t seen = 0;
    for_each_character(text, [&](size_t, size_t e) {
        if (++seen == n) {
            cut = e;
            return false;
        }
        return true;
    });
    // A text with fewer than n characters comes back whole, not empty: "ab" with n = 3 gives "ab",
    // while "abc" gives "".
    return cut == std::string_view::npos ? text : text.substr(cut);
}

bool begins_with(std::string_view text, std::string_view prefix) {
    if (prefix.empty()) return true;
    // Different bytes can still be the same characters in another canonical spelling, so a
    // mismatch is final just when both sides are ASCII.
    if (text.substr(0, prefix.size()) != prefix) {
        // Canonically equivalent spellings are rare; compare characters only when needed.
        if (is_ascii(text.substr(0, prefix.size())) && is_ascii(prefix)) return false;
        auto want = characters(prefix);
        return same_text(first_characters(text, static_cast<int64_t>(want.size())), prefix);
    }
    if (text.size() == prefix.size()) return true;
    unsigned char next = static_cast<unsigned char>(text[prefix.size()]);
    // After ASCII the only cluster that spans two characters is CR LF.
    if (next < 0x80 && !(prefix.back() == '\r' && next == '\n')) return true;
    // The bytes match, but the prefix may end inside a character. "e" plus a combining acute
    // accent does not begin with "e": its first character is 3 bytes long and the prefix 1.
    auto want = characters(prefix);
    return first_characters(text, static_cast<int64_t>(want.size())).size() == prefix.size();
}

bool ends_with_line_feed(std::string_view text) {
    // CR LF is a single character and not a line feed, so a text that ends with it gives false.
    return !text.empty() && text.back() == '\n' &&
           !(text.size() >= 2 && text[text.size() - 2] == '\r');
}

std::string_view trim_leading_blanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && in_blank_set(static_cast<unsigned char>(text[i]))) ++i;
    return text.substr(i);
}

std::string_view trim_trailing_blanks(std::string_view text) {
    // Going byte by byte cannot cut a UTF-8 sequence, because the blanks are all ASCII and bytes
    // of longer sequences are 0x80 or above.
    size_t n = text.size();
    while (n > 0 && in_blank_set(static_cast<unsigned char>(text[n - 1]))) --n;
    return text.substr(0, n);
}

std::string_view trim_blanks(std::string_view text) {
    return trim_trailing_blanks(trim_leading_blanks(text));
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const char* s = text.data();
    const int64_t n = static_cast<int64_t>(text.size());
    int64_t i = 0;
    while (i < n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            out.push_back(s[i++]);
            continue;
        }
        // Kept because U8_NEXT moves i. A well-formed sequence is copied from here unchanged; an
        // ill-formed one yields a negative c and is replaced by one U+FFFD, so "a", 0xFF, "b"
        // becomes "a", U+FFFD, "b".
        int64_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0)
            out.append("\xEF\xBF\xBD");
        else
            out.append(s + start, static_cast<size_t>(i - start));
    }
    return out;
}

}  // namespace textifier
