#include "app/Tessary/VTTessaryTextSearch.h"

#include <QStringView>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

QString VTTessaryFoldCase(const QString& text) {
    const qsizetype n = text.size();
    QString out(n, Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            o[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
            if (QChar::requiresSurrogates(folded)) {
                o[i] = QChar::highSurrogate(folded);
                o[i + 1] = QChar::lowSurrogate(folded);
            } else {
                o[i] = c;
                o[i + 1] = in[i + 1];
            }
            ++i;
        } else {
            o[i] = QChar::toCaseFolded(c);
        }
    }
    return out;
}

namespace {

bool containsUnits(const char16_t* h, qsizetype n, const char16_t* k, qsizetype m) {
    if (m == 0) return true;
    if (m > n) return false;
    if (m == 1) return QStringView(h, n).contains(QChar(k[0]));
    const char16_t first = k[0], last = k[m - 1];
    const size_t middle = size_t(m - 2) * sizeof(char16_t);
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight candidate starts at a time: the first and the last unit must both fit before the
    // units between are compared.
    const __m128i firsts = _mm_set1_epi16(short(first));
    const __m128i lasts = _mm_set1_epi16(short(last));
    for (; i + m - 1 + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, lasts))));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (std::memcmp(h + i + bit / 2 + 1, k + 1, middle) == 0) return true;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i + m <= n; ++i)
        if (h[i] == first && h[i + m - 1] == last && std::memcmp(h + i + 1, k + 1, middle) == 0)
            return true;
    return false;
}

}  // namespace

bool VTTessaryContains(const QString& haystack, const QString& needle) {
    return containsUnits(reinterpret_cast<const char16_t*>(haystack.constData()), haystack.size(),
                         reinterpret_cast<const char16_t*>(needle.constData()), needle.size());
}

namespace {

inline uint32_t pairBit(char16_t a, char16_t b) { return (uint32_t(a) * 0x9E37u + uint32_t(b)) & 0xFFFu; }

}  // namespace

VTTessaryTextIndex::VTTessaryTextIndex(const QString& text) : m_text(text) {
    const qsizetype n = text.size();
    m_blocks = (n >> kBlockShift) + 1;
    m_bits.assign(size_t(m_blocks) * kWordsPerBlock, 0);
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const uint32_t bit = pairBit(t[i], t[i + 1]);
        m_bits[size_t(i >> kBlockShift) * kWordsPerBlock + (bit >> 6)] |= uint64_t(1) << (bit & 63);
    }
}

bool VTTessaryTextIndex::contains(const QString& needle) const {
    const qsizetype n = m_text.size(), m = needle.size();
    const char16_t* t = reinterpret_cast<const char16_t*>(m_text.constData());
    const char16_t* k = reinterpret_cast<const char16_t*>(needle.constData());
    const qsizetype block = qsizetype(1) << kBlockShift;
    // Pairs of a match starting in a block start in it or in the next one.
    if (m < 2 || m > n || m - 1 > block) return containsUnits(t, n, k, m);
    std::vector<uint32_t> bits;
    bits.reserve(size_t(m - 1));
    for (qsizetype d = 0; d + 1 < m; ++d) bits.push_back(pairBit(k[d], k[d + 1]));
    auto has = [&](qsizetype b, uint32_t bit) {
        return b < m_blocks &&
               (m_bits[size_t(b) * kWordsPerBlock + (bit >> 6)] >> (bit & 63) & 1) != 0;
    };
    for (qsizetype b = 0; b < m_blocks; ++b) {
        bool candidate = true;
        for (uint32_t bit : bits)
            if (!has(b, bit) && !has(b + 1, bit)) {
                candidate = false;
                break;
            }
        if (!candidate) continue;
        const qsizetype from = b << kBlockShift;
        const qsizetype to = std::min(n, from + block + m - 1);
        if (from < to && containsUnits(t + from, to - from, k, m)) return true;
    }
    return false;
}
