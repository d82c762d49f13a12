#pragma once
// Whether a long text holds some ASCII literals in any case, in one pass, so that a pass over a
// page can be skipped when its trigger is not there. Kept in namespace processing beside the
// other fast searches of processing/TextSearch.h, which includes it.
#include <QLatin1StringView>
#include <QStringView>
#include <algorithm>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace processing {

// Whether the literal may stand at `start`: an ASCII character of the text folds to ASCII only,
// so one that differs from the literal's without case rules the place out; anything else is
// left to the full comparison. Most places of a common anchor end here, without its call.
inline bool asciiMayMatchAt(QStringView text, qsizetype start, QLatin1StringView literal) {
    const auto lower = [](char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; };
    for (qsizetype k = 0; k < literal.size() && start + k < text.size(); ++k) {
        const char16_t u = text[start + k].unicode();
        if (u >= 0x80) break;
        if (lower(u) != lower(char16_t(uchar(literal.at(k).toLatin1())))) return false;
    }
    return true;
}

// Which of up to four ASCII literals the text holds in any case (bit k for literals[k]), each answer
// what containsIgnoringCase gives, from one pass over the text: eight places at a time, a place
// is a candidate for a literal when its first and last characters are there in a form that can
// fold to them, and only candidates are compared. The long s and the Kelvin sign, the only
// characters outside ASCII that fold to ASCII letters, count as "s" and "k".
inline unsigned holdsEachIgnoringCase(QStringView text, std::initializer_list<QLatin1StringView> literals) {
    struct Key {
        QLatin1StringView literal;
        char16_t first[3], last[3];
        qsizetype lastAt;
    };
    const auto forms = [](char c, char16_t (&out)[3]) {
        const char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        const bool letter = lower >= 'a' && lower <= 'z';
        out[0] = char16_t(uchar(lower));
        out[1] = letter ? char16_t(lower - 32) : out[0];
        out[2] = lower == 's' ? char16_t(0x017F) : lower == 'k' ? char16_t(0x212A) : out[0];
    };
    Key keys[4];
    size_t count = 0;
    unsigned found = 0, wanted = 0;
    for (QLatin1StringView literal : literals) {
        if (count == 4) break;
        const unsigned bit = 1u << count;
        Key& key = keys[count++];
        key.literal = literal;
        if (literal.isEmpty()) {
            found |= bit;
            continue;
        }
        if (literal.size() > text.size()) continue;
        forms(literal.front().toLatin1(), key.first);
        forms(literal.back().toLatin1(), key.last);
        key.lastAt = literal.size() - 1;
        wanted |= bit;
    }
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    const auto matchesAt = [&](const Key& key, qsizetype i) {
        return i + key.literal.size() <= n && asciiMayMatchAt(text, i, key.literal) &&
               text.mid(i, key.literal.size()).compare(key.literal, Qt::CaseInsensitive) == 0;
    };
    const auto isOneOf = [](char16_t c, const char16_t (&of)[3]) {
        return c == of[0] || c == of[1] || c == of[2];
    };
    qsizetype lastAt = 0;  // the vector pass stops where the furthest last character would pass the end
    for (size_t k = 0; k < count; ++k)
        if (wanted & (1u << k)) lastAt = std::max(lastAt, keys[k].lastAt);
    qsizetype i = 0;
#if defined(__SSE2__)
    // The forms as vectors, made once; a character without case has one form, a letter two
    // (three for "s" and "k"), and only distinct forms are compared.
    struct Forms {
        __m128i first[3], last[3];
        int firsts = 1, lasts = 1;
    };
    Forms vectors[4];
    const auto distinct = [](const char16_t (&of)[3], __m128i (&out)[3]) {
        int used = 0;
        for (int f = 0; f < 3; ++f) {
            bool seen = false;
            for (int g = 0; g < f; ++g) seen = seen || of[g] == of[f];
            if (!seen) out[used++] = _mm_set1_epi16(short(of[f]));
        }
        return used;
    };
    for (size_t k = 0; k < count; ++k) {
        if (!(wanted & (1u << k))) continue;
        vectors[k].firsts = distinct(keys[k].first, vectors[k].first);
        vectors[k].lasts = distinct(keys[k].last, vectors[k].last);
    }
    for (; (wanted & ~found) && i + lastAt + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        for (size_t k = 0; k < count; ++k) {
            const unsigned bit = 1u << k;
            if (!(wanted & bit) || (found & bit)) continue;
            const Key& key = keys[k];
            const Forms& v = vectors[k];
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + key.lastAt));
            __m128i fa = _mm_cmpeq_epi16(a, v.first[0]);
            for (int f = 1; f < v.firsts; ++f) fa = _mm_or_si128(fa, _mm_cmpeq_epi16(a, v.first[f]));
            if (_mm_movemask_epi8(fa) == 0) continue;
            __m128i fb = _mm_cmpeq_epi16(b, v.last[0]);
            for (int f = 1; f < v.lasts; ++f) fb = _mm_or_si128(fb, _mm_cmpeq_epi16(b, v.last[f]));
            // Two mask bits for each place.
            for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(fa, fb))); mask; mask &= mask - 1) {
                const qsizetype at = i + __builtin_ctz(mask) / 2;
                mask &= mask - 1;
                if (matchesAt(key, at)) {
                    found |= bit;
                    break;
                }
            }
        }
    }
#endif
    for (size_t k = 0; k < count; ++k) {
        const unsigned bit = 1u << k;
        if (!(wanted & bit) || (found & bit)) continue;
        const Key& key = keys[k];
        for (qsizetype j = i; j + key.literal.size() <= n; ++j)
            if (isOneOf(p[j], key.first) && isOneOf(p[j + key.lastAt], key.last) && matchesAt(key, j)) {
                found |= bit;
                break;
            }
    }
    return found;
}

}  // namespace processing
