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

// Where in an ASCII literal its rarest character in a page stands: a letter by its rank in
// English text and markup, any other character (no case, one form) before the letters but for
// those that fill markup ("<", ">", "=", quotes, "/", spaces), "s" and "k" (three forms each, the
// long s and the Kelvin sign folding to them) after all.
inline qsizetype rarestPlaceIn(QLatin1StringView literal) {
    static constexpr char kLettersRarestFirst[] = "qzxjywvfgbmuphcdlrnoiate";
    const auto rank = [](char c) -> int {
        const char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        if (lower == 's' || lower == 'k') return 100;
        for (int r = 0; kLettersRarestFirst[r]; ++r)
            if (kLettersRarestFirst[r] == lower) return 10 + r;
        if (lower >= 'a' && lower <= 'z') return 99;
        for (const char common : {'<', '>', '=', '"', '\'', '/', ' '})
            if (lower == common) return 60;
        return 0;
    };
    qsizetype best = 0;
    for (qsizetype k = 1; k < literal.size(); ++k)
        if (rank(literal.at(k).toLatin1()) < rank(literal.at(best).toLatin1())) best = k;
    return best;
}

// Which of up to four ASCII literals the text holds in any case (bit k for literals[k]), each answer
// what containsIgnoringCase gives, from one pass over the text: each literal is looked for at its
// rarest character (rarestPlaceIn), whose forms that can fold to it (two for a letter, three for
// "s" and "k": the long s and the Kelvin sign, the only characters outside ASCII that fold to
// ASCII letters) are compared with eight places at a time, those of every literal still looked
// for at once; only the places where one stands are compared whole.
inline unsigned holdsEachIgnoringCase(QStringView text, std::initializer_list<QLatin1StringView> literals) {
    struct Key {
        QLatin1StringView literal;
        char16_t forms[3];
        qsizetype anchor;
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
        key.anchor = rarestPlaceIn(literal);
        const char c = literal.at(key.anchor).toLatin1();
        const char lower = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        const bool letter = lower >= 'a' && lower <= 'z';
        key.forms[0] = char16_t(uchar(lower));
        key.forms[1] = letter ? char16_t(lower - 32) : key.forms[0];
        key.forms[2] = lower == 's' ? char16_t(0x017F) : lower == 'k' ? char16_t(0x212A) : key.forms[0];
        wanted |= bit;
    }
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    // Whether a literal still looked for stands with its rarest character at j.
    const auto visit = [&](qsizetype j) {
        const char16_t c = p[j];
        for (size_t k = 0; k < count; ++k) {
            const unsigned bit = 1u << k;
            if (!(wanted & bit) || (found & bit)) continue;
            const Key& key = keys[k];
            if (c != key.forms[0] && c != key.forms[1] && c != key.forms[2]) continue;
            const qsizetype start = j - key.anchor;
            if (start >= 0 && start + key.literal.size() <= n && asciiMayMatchAt(text, start, key.literal) &&
                text.mid(start, key.literal.size()).compare(key.literal, Qt::CaseInsensitive) == 0)
                found |= bit;
        }
    };
    qsizetype j = 0;
#if defined(__SSE2__)
    // The distinct forms of the literals still looked for, as vectors; remade when one is found.
    __m128i forms[12];
    int formCount = 0;
    const auto gather = [&] {
        char16_t seen[12];
        formCount = 0;
        for (size_t k = 0; k < count; ++k) {
            if (!(wanted & (1u << k)) || (found & (1u << k))) continue;
            for (const char16_t f : keys[k].forms) {
                bool known = false;
                for (int g = 0; g < formCount; ++g) known = known || seen[g] == f;
                if (known) continue;
                seen[formCount] = f;
                forms[formCount++] = _mm_set1_epi16(short(f));
            }
        }
    };
    gather();
    for (; (wanted & ~found) && j + 8 <= n; j += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
        __m128i hit = _mm_cmpeq_epi16(v, forms[0]);
        for (int f = 1; f < formCount; ++f) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, forms[f]));
        unsigned mask = unsigned(_mm_movemask_epi8(hit));
        if (mask == 0) continue;
        const unsigned before = found;
        // Two mask bits for each place.
        for (; mask; mask &= mask - 1) {
            visit(j + __builtin_ctz(mask) / 2);
            mask &= mask - 1;
        }
        if (found != before) gather();
    }
#endif
    for (; (wanted & ~found) && j < n; ++j) visit(j);
    return found;
}

}  // namespace processing
