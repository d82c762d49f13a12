#pragma once
// Fast checks for whether a long text holds a literal, used to skip whole passes that cannot
// match. QString's own case-insensitive search folds every character; these look for an
// uncased character of the literal first and compare around it.
#include <QLatin1String>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/document/TextPresence.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/TextScanning.h"

namespace processing {

// The first place of needle at or after from (0 or more), or -1; many times faster than the
// general substring search for short needles (see vtscan::find).
inline qsizetype indexOfLiteral(QStringView text, QStringView needle, qsizetype from = 0) {
    return vtscan::find(text, needle, from);
}

// Calls visit(i) at each place i from `from` on where one of the characters stands, in text
// order, until it answers true; then gives that place, or -1. One pass over the text (eight
// characters at a time where SSE2 is there) instead of one search for each character.
template <size_t N, typename Visit>
inline qsizetype visitEachOf(QStringView text, qsizetype from, const char16_t (&chars)[N],
                             Visit visit) {
    const qsizetype n = text.size();
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    __m128i keys[N];
    for (size_t k = 0; k < N; ++k) keys[k] = _mm_set1_epi16(short(chars[k]));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hit = _mm_cmpeq_epi16(v, keys[0]);
        for (size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(v, keys[k]));
        // Two mask bits for each character.
        for (unsigned mask = unsigned(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
            const qsizetype at = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;
            if (visit(at)) return at;
        }
    }
#endif
    for (; i < n; ++i)
        for (const char16_t c : chars)
            if (data[i] == c && visit(i)) return i;
    return -1;
}

// Where the literal has an ASCII letter other than "k" and "s", the place of the rarest one in
// English text and markup, else -1. No character outside ASCII folds to those letters (only the
// Kelvin sign and the long s fold to ASCII letters, to "k" and "s"), so a match has that letter
// in one of its two cases there.
inline qsizetype rareLetterIn(QLatin1StringView literal) {
    static constexpr char kRarestFirst[] = "qzxjywvfgbmuphcdlrnoiate";
    for (const char letter : kRarestFirst) {
        if (letter == '\0') break;
        for (qsizetype i = 0; i < literal.size(); ++i) {
            const char c = literal.at(i).toLatin1();
            if (c == letter || c == letter - 32) return i;
        }
    }
    return -1;
}

inline bool containsIgnoringCase(const QString& text, QLatin1String literal) {
    const qsizetype n = text.size(), m = literal.size();
    if (const qsizetype at = rareLetterIn(literal); at >= 0 && m > 0) {
        // Both cases of the letter, found in one vector pass.
        const char16_t lower = char16_t(literal.at(at).toLatin1() | 0x20);
        const char16_t cases[] = {lower, char16_t(lower - 32)};
        bool past = false;
        const qsizetype found = visitEachOf(text, at, cases, [&](qsizetype i) {
            const qsizetype start = i - at;
            if (start + m > n) return past = true;
            return asciiMayMatchAt(text, start, literal) &&
                   QStringView(text).mid(start, m).compare(literal, Qt::CaseInsensitive) == 0;
        });
        return found >= 0 && !past;
    }
    qsizetype anchor = 0;
    while (anchor < literal.size() && QChar(literal.at(anchor)).isLetter()) ++anchor;
    if (anchor == literal.size()) return text.contains(literal, Qt::CaseInsensitive);
    // Any character without case will do; "=" and '"' are rarer in a page than "<".
    for (const char rare : {'=', '"'}) {
        const qsizetype at = QLatin1StringView(literal).indexOf(QLatin1Char(rare));
        if (at >= 0) {
            anchor = at;
            break;
        }
    }
    const QChar c = QChar(literal.at(anchor));
    for (qsizetype i = text.indexOf(c, anchor); i >= 0; i = text.indexOf(c, i + 1)) {
        const qsizetype start = i - anchor;
        if (start + literal.size() > text.size()) return false;
        if (!asciiMayMatchAt(text, start, literal)) continue;
        if (QStringView(text).mid(start, literal.size()).compare(literal, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the text may hold `label` (lower-case ASCII letters and a final ':', such as
// "style:") in any case, as a case-insensitive pattern would find it. Each ':' is checked
// backwards against the letters; a character outside ASCII on the way counts as a possible
// hit, since some fold to ASCII letters (the long s, the sharp s, ligatures). A false answer
// is certain; a true one only says the full pattern is worth running.
inline bool mayHoldLabel(QStringView text, QLatin1StringView label) {
    const qsizetype letters = label.size() - 1;
    for (qsizetype i = text.indexOf(u':'); i >= 0; i = text.indexOf(u':', i + 1)) {
        for (qsizetype k = 1;; ++k) {
            if (k > letters) return true;
            if (i - k < 0) break;
            const char16_t c = text[i - k].unicode();
            if (c >= 0x80) return true;
            const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            if (lower != label[letters - k].unicode()) break;
        }
    }
    return false;
}

// Whether the text holds `word` (lower-case ASCII letters) in any case, as Qt's
// case-insensitive comparison finds it: each place of an anchor letter with no other case form
// but its ASCII pair is compared around.
inline bool containsWordIgnoringCase(QStringView text, QLatin1StringView word, qsizetype anchor) {
    const char16_t lower = word[anchor].unicode();
    const char16_t cases[] = {lower, char16_t(lower - 32)};
    const qsizetype last = text.size() - (word.size() - anchor);  // the last place for the anchor
    // The places of either case form, found in one vector pass (a letter common in a page is
    // met too often for one search per place).
    bool past = false;
    const qsizetype found = visitEachOf(text, anchor, cases, [&](qsizetype i) {
        if (i > last) return past = true;
        return asciiMayMatchAt(text, i - anchor, word) &&
               text.mid(i - anchor, word.size()).compare(word, Qt::CaseInsensitive) == 0;
    });
    return found >= 0 && !past;
}

// The first "<!-" at or after from, or -1.
inline qsizetype nextCommentOpening(QStringView text, qsizetype from) {
    return vtscan::indexOf(text, QLatin1StringView("<!-"), std::max<qsizetype>(from, 0));
}

// Whether the text may hold an HTML comment that opens with `word` (lower-case ASCII letters)
// in any case, such as "<!-- MORE -->": after each "<!-", dashes, blanks and anything outside
// ASCII (where other spaces lie) are passed over before the word is compared. A false answer
// is certain.
inline bool mayHoldCommentWord(QStringView text, QLatin1StringView word) {
    for (qsizetype i = nextCommentOpening(text, 0); i >= 0; i = nextCommentOpening(text, i + 1)) {
        qsizetype j = i + 3;
        while (j < text.size() &&
               (text[j] == u'-' || text[j].unicode() <= 0x20 || text[j].unicode() >= 0x80))
            ++j;
        if (j + word.size() > text.size()) continue;
        qsizetype k = 0;
        while (k < word.size()) {
            const char16_t c = text[j + k].unicode();
            const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            if (lower != word[k].unicode()) break;
            ++k;
        }
        if (k == word.size()) return true;
    }
    return false;
}

// The line starts that may open a code fence ("^[ \t]*[`~]{3,}"), for allMatchesAt: before
// each run of three or more backticks or tildes, the spaces and tabs in front of it passed
// back over. Whether the place is a line start is left to the pattern.
inline qsizetype nextFenceOpening(const QString& text, qsizetype from) {
    const char16_t* t = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    auto isFence = [t](qsizetype i) { return t[i] == u'`' || t[i] == u'~'; };
    const auto openingAt = [&](qsizetype i) -> qsizetype {
        if (!isFence(i) || !isFence(i + 1) || !isFence(i + 2)) return -1;
        if (i > 0 && isFence(i - 1)) return -1;
        qsizetype start = i;
        while (start > 0 && (t[start - 1] == u' ' || t[start - 1] == u'\t')) --start;
        return start >= from ? start : -1;
    };
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    // Most of a text holds no fence character at all: only the places where three stand in a
    // row, found eight at a time, are looked at.
    const __m128i ticks = _mm_set1_epi16(short(u'`')), tildes = _mm_set1_epi16(short(u'~'));
    const auto fences = [&](qsizetype at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + at));
        return _mm_or_si128(_mm_cmpeq_epi16(v, ticks), _mm_cmpeq_epi16(v, tildes));
    };
    for (; i + 10 <= n; i += 8) {
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(fences(i), fences(i + 1)), fences(i + 2))));
        for (; mask; mask &= mask - 1) {
            const qsizetype at = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;  // two mask bits for each place
            if (const qsizetype start = openingAt(at); start >= 0) return start;
        }
    }
#endif
    for (; i + 2 < n; ++i)
        if (const qsizetype start = openingAt(i); start >= 0) return start;
    return -1;
}

// The places where any of a few literals starts, in text order: the candidates
// platform::Regex::allMatchesAt tries a pattern at, for a pattern whose matches all begin with
// one of them. Each literal is searched for once per occurrence, however often it is asked.
class LiteralStarts {
  public:
    LiteralStarts(const QString& text, std::initializer_list<QStringView> literals) {
        for (QStringView literal : literals) m_finders.emplace_back(text, literal.toString());
    }
    qsizetype operator()(qsizetype from) {
        qsizetype best = -1;
        for (VTNSString::scanning::ForwardFinder& finder : m_finders) {
            const qsizetype at = finder.next(from);
            if (at >= 0 && (best < 0 || at < best)) best = at;
        }
        return best;
    }

  private:
    std::vector<VTNSString::scanning::ForwardFinder> m_finders;
};

// What a pass found out about the last text it read (whether it holds a comment, a marker),
// held with that text: a later pass asked about the very same text (its buffer, not equal
// characters elsewhere) answers without reading it again. Holding the text keeps its buffer
// from being freed and another text made in its place. Any thread.
template <typename Fact>
class HeldTextFact {
  public:
    std::optional<Fact> of(const QString& text) const {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_text.isNull() && m_text.constData() == text.constData() && m_text.size() == text.size()) return m_fact;
        return std::nullopt;
    }
    void remember(const QString& text, Fact fact) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_text = text;
        m_fact = fact;
    }
    void forget() { remember(QString(), Fact{}); }

  private:
    mutable std::mutex m_lock;
    QString m_text;
    Fact m_fact{};
};

}  // namespace processing
