#pragma once
// Whether a text may hold the word "svg" in any case, as a case-insensitive comparison finds it:
// some "v" or "V" with a character before it that may fold to "s" and one after it that may
// fold to "g" (the ASCII pair, or anything outside ASCII). A false answer is certain. One wide
// pass: the fenced-SVG drawing asks it of every page the code put-back makes, and most hold no
// "svg" at all.
#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vtsvgscan {

inline bool mayFoldTo(char16_t u, char16_t lower) {
    return u >= 0x80 || u == lower || u == char16_t(lower - 32);
}

inline bool svgAround(const char16_t* p, qsizetype n, qsizetype i) {
    return i >= 1 && i + 1 < n && mayFoldTo(p[i - 1], u's') && mayFoldTo(p[i + 1], u'g');
}

}  // namespace vtsvgscan

inline bool VTMayHoldSVGWord(QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi16(0x20), v = _mm_set1_epi16(u'v');
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(units, caseBit), v));
        while (mask != 0) {
            const int lane = __builtin_ctz(unsigned(mask)) / 2;
            if (vtsvgscan::svgAround(p, n, i + lane)) return true;
            mask &= ~(3 << (lane * 2));
        }
    }
#endif
    for (; i < n; ++i)
        if ((p[i] | 0x20) == u'v' && vtsvgscan::svgAround(p, n, i)) return true;
    return false;
}
