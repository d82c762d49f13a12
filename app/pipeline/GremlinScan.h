#pragma once
// Whether a text holds a character the source clean-up removes (a C0 control other than tab,
// line feed and carriage return, DEL or a C1 control), by a wide compare: most texts hold none,
// and this answers many times faster than the clean-up's own walk over a large file.
#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
