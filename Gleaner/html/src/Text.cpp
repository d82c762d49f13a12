/*
 * Counts, trims, decodes and repairs UTF-8 text. graphemeLength counts plain ASCII itself and
 * gives only the stretches around other characters to an ICU iterator kept per thread.
 * trimWhitespace works inward from both ends through decodeUtf8, while validUtf8 replaces each
 * ill-formed sequence that wellFormedAt finds.
 */
#include "gleaner/html/Text.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace gleaner::html {

namespace {

// A break iterator holds its text and position, so each thread has its own, made on first use. If
// creation fails, null is kept for that thread and countWithIcu falls back to code points.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) b.reset();
        return b;
    }();
    return it.get();
}

size_t countWithIcu(std::string_view s) {
    icu::BreakIterator* breaks = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (!breaks || U_FAILURE(status)) {
        utext_close(text);
        // Without ICU, count code points.
        size_t n = 0;
        // Each code point has exactly one byte that is not of the form 10xxxxxx.
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;
        return n;
    }
    breaks->setText(text, status);
    size_t n = 0;
    // Every boundary after the first closes one grapheme.
    for (int32_t p = breaks->first(); (p = breaks->next()) != icu::BreakIterator::DONE;) ++n;
    // The iterator keeps a shallow reference to the text; give it an empty one before closing.
    UErrorCode ignored = U_ZERO_ERROR;
    UText* empty = utext_openUTF8(nullptr, "", 0, &ignored);
    breaks->setText(empty, ignored);
    utext_close(text);
    utext_close(empty);
    return n;
}

bool ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

size_t graphemeLength(std::string_view s) {
    // Between two ASCII characters there is always a break (save CR LF), and no rule looks
    // across such a break; only the stretches around other characters need ICU.
    const size_t n = s.size();
    size_t count = 0;
    size_t i = 0;
    while (i < n) {
        // An ASCII character before a non-ASCII one is not counted here, since a combining mark
        // may attach to it. CR LF counts as one.
        if (ascii(s[i]) && (i + 1 >= n || ascii(s[i + 1]))) {
            if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
            ++count;
            ++i;
            continue;
        }
        const size_t start = i;
        size_t end = n;
        for (size_t j = start + 1; j < n; ++j) {
            if (!ascii(s[j])) continue;
            if (j + 1 >= n) break;
            // The stretch ends after an ASCII character that has another behind it. In "aé b" it
            // covers "aé " and ICU counts 3; the b is then counted alone, making 4.
            if (ascii(s[j + 1]) && !(s[j] == '\r' && s[j + 1] == '\n')) {
                end = j + 1;
                break;
            }
        }
        count += countWithIcu(s.substr(start, end - start));
        i = end;
    }
    return count;
}

bool isUnicodeWhitespace(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Needs i below the size of s. It always moves i forward by at least one byte, so loops over it
// end.
char32_t decodeUtf8(std::string_view s, size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte: for C3 A9 the mask is 0x1F, leaving 3, and the next
    // byte brings it to 0xE9.
    char32_t c = b0 & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return c;
}

std::string_view trimWhitespace(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t j = start;
        if (!isUnicodeWhitespace(decodeUtf8(s, j))) break;
        start = j;
    }
    size_t end = s.size();
    while (end > start) {
        // Steps back over continuation bytes to find where the last character starts. For "x" and
        // a no-break space, end goes from 3 to 1.
        size_t lead = end - 1;
        while (lead > start && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
        size_t j = lead;
        if (!isUnicodeWhitespace(decodeUtf8(s, j))) break;
        end = lead;
    }
    return s.substr(start, end - start);
}

namespace {

// Length of the well-formed sequence at i, or 0 with *bad set to the length of its maximal
// ill-formed prefix.
size_t wellFormedAt(std::string_view s, size_t i, size_t* bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len;
    // Bounds for the second byte only. The narrowed ones shut out overlong forms after E0 and F0,
    // surrogates after ED and values above 10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        *bad = 1;
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        // Text cut short counts as one bad sequence: E2 82 at the end gives 2 and so a single
        // replacement.
        if (i + k >= s.size()) {
            *bad = k;
            return 0;
        }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            *bad = k;
            return 0;
        }
    }
    return len;
}

}  // namespace

std::string validUtf8(std::string_view s) {
    std::string out;
    size_t copied = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (ascii(s[i])) {
            ++i;
            continue;
        }
        size_t bad = 0;
        const size_t len = wellFormedAt(s, i, &bad);
        if (len) {
            i += len;
            continue;
        }
        if (out.empty()) out.reserve(s.size() + 16);
        out.append(s.substr(copied, i - copied));
        out.append("\xEF\xBF\xBD");
        i += bad;
        copied = i;
    }
    // Each replacement moves copied past at least one byte, so zero means that nothing was
    // replaced.
    if (copied == 0) return std::string(s);
    out.append(s.substr(copied));
    return out;
}

}  // namespace gleaner::html
