#pragma once
// Wide checks (eight code units at a time) that let a pass over a page-sized text be skipped
// when its trigger is absent, each pinned by its tests to the slower test it stands in for.
#include <QStringView>

#include <algorithm>
#include <cstring>

#include "app/processing/TextSearch.h"
#include "app/processing/VTTextScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Whether a text holds a character the source clean-up removes (a C0 control other than tab,
// line feed and carriage return, DEL or a C1 control): most texts hold none, and this answers
// many times faster than the clean-up's own walk over a large file.
inline bool VTIsGremlin(char16_t u) {
    return (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || (u >= 0x7F && u <= 0x9F);
}

inline bool VTMayHoldGremlins(QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Unsigned compares by flipping the sign bit: u < 0x20, and u - 0x7F < 0x21.
    const __m128i sign = _mm_set1_epi16(short(0x8000));
    const __m128i below = _mm_set1_epi16(short(0x20 ^ 0x8000)), c1Span = _mm_set1_epi16(short(0x21 ^ 0x8000));
    const __m128i tab = _mm_set1_epi16(0x09), feed = _mm_set1_epi16(0x0A), ret = _mm_set1_epi16(0x0D);
    const __m128i del = _mm_set1_epi16(0x7F);
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i allowed =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, tab), _mm_cmpeq_epi16(v, feed)),
                         _mm_cmpeq_epi16(v, ret));
        const __m128i c0 = _mm_andnot_si128(allowed, _mm_cmplt_epi16(_mm_xor_si128(v, sign), below));
        const __m128i c1 = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, del), sign), c1Span);
        if (_mm_movemask_epi8(_mm_or_si128(c0, c1)) != 0) return true;
    }
#endif
    for (; i < n; ++i)
        if (VTIsGremlin(p[i])) return true;
    return false;
}

// Whether a text may hold the word "svg" in any case, as a case-insensitive comparison finds it:
// some "v" or "V" with a character before it that may fold to "s" and one after it that may
// fold to "g" (the ASCII pair, or anything outside ASCII). A false answer is certain. One wide
// pass: the fenced-SVG drawing asks it of every page the code put-back makes, and most hold no
// "svg" at all.
namespace vtsvgscan {

inline bool mayFoldTo(char16_t u, char16_t lower) {
    return u >= 0x80 || u == lower || u == char16_t(lower - 32);
}

inline bool svgAround(const char16_t* p, qsizetype n, qsizetype i) {
    return i >= 1 && i + 1 < n && mayFoldTo(p[i - 1], u's') && mayFoldTo(p[i + 1], u'g');
}

}  // namespace vtsvgscan

inline bool VTMayHoldSVGWord(QStringView text) {
    static constexpr char16_t vees[] = {u'v', u'V'};
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    return processing::visitEachOf(text, 0, vees, [&](qsizetype i) { return vtsvgscan::svgAround(p, n, i); }) >= 0;
}

// Where `part` stands whole in `text`, or -1, also when it does not stand at the first few
// places its start does, or is too short to be worth finding (reading it costs about as much).
// A render's page holds its body as it stands: a check of the one can answer for the other.
inline qsizetype VTPlaceOfPart(QStringView text, QStringView part) {
    constexpr qsizetype kLeastPart = 4096;
    if (part.size() < kLeastPart || part.size() > text.size()) return -1;
    const QStringView start = part.first(32);
    qsizetype at = vtscan::find(text, start, 0);
    for (int tries = 0; at >= 0 && at + part.size() <= text.size(); ++tries) {
        // Compared as bytes: many times fewer instructions than QStringView's comparison.
        if (std::memcmp(text.utf16() + at, part.utf16(), size_t(part.size()) * sizeof(char16_t)) == 0)
            return at;
        at = tries < 3 ? vtscan::find(text, start, at + 1) : -1;
    }
    return -1;
}

// The last text a whole-text check read, with its answer, for a check that answers whether the
// text holds something at some place (as VTMayHoldSVGWord and containsIgnoringCase do): every
// place of a text that stands whole inside one it answered false for is a place of that one,
// so the check answers false for it too without reading it.
struct VTCheckedText {
    QString text;
    bool holds = true;
    bool excludes(QStringView part) const { return !holds && VTPlaceOfPart(text, part) >= 0; }
};

// The first "src=" at or after `from` in any case ("s" also as the long s, which folds to it),
// or -1: each "=" whose character before is a "c" or "C" is found eight places at a time (a
// page is full of "=" in other attributes), then the two before it are compared.
inline qsizetype VTNextSourceAttribute(QStringView text, qsizetype from) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    const auto sourceAt = [p](qsizetype i) {  // p[i] is "=", p[i - 1] is "c" or "C"
        const char16_t s = p[i - 3], r = p[i - 2];
        return (s == u's' || s == u'S' || s == 0x017F) && (r == u'r' || r == u'R');
    };
    qsizetype i = std::max<qsizetype>(from, 0) + 3;
#if defined(__SSE2__)
    const __m128i equals = _mm_set1_epi16(u'='), caseBit = _mm_set1_epi16(0x20),
                  c = _mm_set1_epi16(u'c');
    for (; i + 8 <= n; i += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
        int mask = _mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi16(here, equals), _mm_cmpeq_epi16(_mm_or_si128(before, caseBit), c)));
        while (mask != 0) {
            const int lane = __builtin_ctz(unsigned(mask)) / 2;
            if (sourceAt(i + lane)) return i + lane - 3;
            mask &= ~(3 << (lane * 2));
        }
    }
#endif
    for (; i < n; ++i)
        if (p[i] == u'=' && (p[i - 1] | 0x20) == u'c' && sourceAt(i)) return i - 3;
    return -1;
}

// The first "<div id=\"wrapper\">" (ASCII letters in any case) that starts at or after `from`
// and fits in the text, or -1: as vtscan::indexOfAround(text, it, 7, from, true) finds it, but
// a page is full of "=" in attributes, so only the places where a "<" stands with "=" seven
// after it and "w" or "W" nine after it are compared, eight at a time.
inline qsizetype VTNextWrapperOpening(QStringView text, qsizetype from) {
    static constexpr QLatin1StringView kOpening("<div id=\"wrapper\">");
    const char16_t* p = text.utf16();
    const qsizetype n = text.size(), m = kOpening.size();
    const auto at = [&](qsizetype i) {
        for (qsizetype k = 0; k < m; ++k)
            if (vtscan::asciiLower(p[i + k]) != char16_t(kOpening[k].unicode())) return false;
        return true;
    };
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    const __m128i open = _mm_set1_epi16(short(u'<')), equals = _mm_set1_epi16(short(u'='));
    const __m128i w = _mm_set1_epi16(short(u'w')), caseBit = _mm_set1_epi16(0x20);
    for (; i + 8 + m <= n; i += 8) {
        const __m128i lt = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), open);
        const __m128i eq = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 7)), equals);
        const __m128i wee = _mm_cmpeq_epi16(
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 9)), caseBit), w);
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(lt, eq), wee))); mask;
             mask &= mask - 1) {
            const qsizetype place = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            if (at(place)) return place;
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (p[i] == u'<' && at(i)) return i;
    return -1;
}

// How many code units a and b share at their start (n at most), eight at a time: for the many
// short stretches an incremental scan compares, where a block compare leaves most to its tail.
inline qsizetype VTSharedStartLength(const char16_t* a, const char16_t* b, qsizetype n) {
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const unsigned same = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)))));
        if (same != 0xFFFFu) return i + __builtin_ctz(~same) / 2;
    }
#endif
    while (i < n && a[i] == b[i]) ++i;
    return i;
}
