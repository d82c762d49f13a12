#pragma once
// Literal searches for short needles in page-sized texts. Qt's general substring search is slow
// for needles of a few characters, and so is jumping between occurrences of the first character
// when that is as common in a page as "<": these look for places where both the first and the
// last character of the needle stand (eight places at a time) and compare only those.
#include <QLatin1StringView>
#include <QStringView>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtscan {

inline char16_t asciiLower(char16_t u) {
    return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
}

inline char16_t unitOf(char c) { return char16_t(uchar(c)); }  // Latin-1
inline char16_t unitOf(char16_t c) { return c; }

// First position of the m characters at needle in text[0, n) at or after from (counted from the
// end when negative, as QString::indexOf counts it), or -1.
template <typename NeedleChar>
inline qsizetype find(const char16_t* text, qsizetype n, const NeedleChar* needle, qsizetype m,
                      qsizetype from) {
    if (from < 0) from = std::max<qsizetype>(from + n, 0);
    if (m == 0) return from <= n ? from : -1;
    if (m > n || from > n - m) return -1;
    const char16_t first = unitOf(needle[0]), last = unitOf(needle[m - 1]);
    const auto restEqual = [&](qsizetype at) {
        for (qsizetype k = 1; k + 1 < m; ++k)
            if (text[at + k] != unitOf(needle[k])) return false;
        return true;
    };
    const qsizetype lastStart = n - m;
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(short(first)), lasts = _mm_set1_epi16(short(last));
    for (; i + 7 <= lastStart; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1));
        // Two mask bits for each place.
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, lasts))));
        for (; mask; mask &= mask - 1) {
            const qsizetype at = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            if (restEqual(at)) return at;
        }
    }
#endif
    for (; i <= lastStart; ++i)
        if (text[i] == first && text[i + m - 1] == last && restEqual(i)) return i;
    return -1;
}

inline qsizetype find(QStringView text, QStringView needle, qsizetype from = 0) {
    return find(reinterpret_cast<const char16_t*>(text.utf16()), text.size(),
                reinterpret_cast<const char16_t*>(needle.utf16()), needle.size(), from);
}

// First position of needle at or after from, or -1.
inline qsizetype indexOf(QStringView text, QLatin1StringView needle, qsizetype from = 0) {
    return find(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), needle.data(),
                needle.size(), from);
}

// Same, for needles whose first character is common in running text: jumps between occurrences
// of needle[pivot] (a rare character without case, such as "=") instead. With ignoreCase, ASCII
// letters are compared without case and needle is lower-case.
inline qsizetype indexOfAround(QStringView text, QLatin1StringView needle, qsizetype pivot,
                               qsizetype from = 0, bool ignoreCase = false) {
    const qsizetype n = text.size(), m = needle.size();
    const QChar key = QLatin1Char(needle[pivot]);
    for (qsizetype i = text.indexOf(key, std::max<qsizetype>(from, 0) + pivot); i >= 0;
         i = text.indexOf(key, i + 1)) {
        const qsizetype start = i - pivot;
        if (start + m > n) return -1;
        qsizetype k = 0;
        while (k < m && (ignoreCase ? asciiLower(text[start + k].unicode())
                                    : text[start + k].unicode()) == char16_t(needle[k].unicode()))
            ++k;
        if (k == m) return start;
    }
    return -1;
}

inline bool contains(QStringView text, QLatin1StringView needle) {
    return indexOf(text, needle) >= 0;
}

// Same, with ASCII letters compared without case; needle is lower-case and starts with a
// character that has no case.
inline qsizetype indexOfNoCase(QStringView text, QLatin1StringView needle, qsizetype from = 0) {
    const qsizetype n = text.size(), m = needle.size();
    if (m == 0) return from <= n ? from : -1;
    const QChar first = QLatin1Char(needle[0]);
    for (qsizetype i = text.indexOf(first, from); i >= 0 && i + m <= n;
         i = text.indexOf(first, i + 1)) {
        qsizetype k = 1;
        while (k < m && asciiLower(text[i + k].unicode()) == char16_t(needle[k].unicode())) ++k;
        if (k == m) return i;
    }
    return -1;
}

// Last position of needle (lower-case, first character without case) ignoring ASCII case.
inline qsizetype lastIndexOfNoCase(QStringView text, QLatin1StringView needle) {
    const qsizetype m = needle.size();
    const QChar first = QLatin1Char(needle[0]);
    for (qsizetype i = text.lastIndexOf(first); i >= 0;
         i = i > 0 ? text.lastIndexOf(first, i - 1) : -1) {
        if (i + m > text.size()) continue;
        qsizetype k = 1;
        while (k < m && asciiLower(text[i + k].unicode()) == char16_t(needle[k].unicode())) ++k;
        if (k == m) return i;
    }
    return -1;
}

}  // namespace vtscan
