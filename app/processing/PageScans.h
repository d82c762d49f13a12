#pragma once
// Scans of the converted page (and of its source) for the few places the finishing passes act
// on. A page of a large document is mostly "<", ">", quotes and letters: each scan jumps
// between occurrences of a character that is rare in a page, or reads the page sixteen
// characters at a time for characters that rarely stand together, and looks around them, with
// the same answer as the search or pattern it stands for.
#include <QLatin1StringView>
#include <QStringView>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/processing/VTTextScan.h"
#include "app/processing/TextSearch.h"

namespace pagescan {

#if defined(__SSE2__)
// Sixteen characters from `at` as bytes: one past Latin-1 becomes 255 (0 from U+8000 on),
// which is none of the ASCII characters the scans compare with.
inline __m128i bytesAt(const char16_t* text, qsizetype at) {
    return _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 8)));
}
inline __m128i bytesEqual(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
#endif

// Whether the page holds `markdown="`: one pass sixteen characters at a time for its "kd".
inline bool holdsMarkdownAttribute(QStringView html) {
    static constexpr QLatin1StringView kAttribute("markdown=\"");
    const qsizetype n = html.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(html.utf16());
    const auto attributeAt = [&](qsizetype k) {  // (k: the place of its "k")
        return k >= 3 && k - 3 + kAttribute.size() <= n && html.mid(k - 3, kAttribute.size()) == kAttribute;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 17 <= n; i += 16) {
        const __m128i hits = _mm_and_si128(bytesEqual(bytesAt(p, i), 'k'), bytesEqual(bytesAt(p, i + 1), 'd'));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1)
            if (attributeAt(i + __builtin_ctz(mask))) return true;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == u'k' && attributeAt(i)) return true;
    return false;
}

// The next `<h1 id="` .. `<h6 id="` at or after from, or -1: one pass over the page sixteen
// characters at a time for a "<h" (a page's "=" stand in every attribute).
inline qsizetype nextHeadingWithId(QStringView html, qsizetype from) {
    const qsizetype n = html.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(html.utf16());
    const auto headingAt = [p](qsizetype i) {  // (i + 8 <= n)
        return p[i] == u'<' && p[i + 1] == u'h' && p[i + 2] >= u'1' && p[i + 2] <= u'6' &&
               p[i + 3] == u' ' && p[i + 4] == u'i' && p[i + 5] == u'd' && p[i + 6] == u'=' &&
               p[i + 7] == u'"';
    };
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    for (; i + 24 <= n; i += 16) {
        const __m128i hits = _mm_and_si128(bytesEqual(bytesAt(p, i), '<'), bytesEqual(bytesAt(p, i + 1), 'h'));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1)
            if (headingAt(i + __builtin_ctz(mask))) return i + __builtin_ctz(mask);
    }
#endif
    for (; i + 8 <= n; ++i)
        if (headingAt(i)) return i;
    return -1;
}

using processing::visitEachOf;

// Whether a tag's name may start "link" or "style" in any case, as Qt compares without case.
// One pass over the page sixteen characters at a time for a "<" with the "y" three on or the
// "k" four on that such a name must have (the Kelvin sign also folds to "k", and comes out of
// the bytes as 255); the other letters are compared by Qt.
inline bool mayHoldStylesheetTag(QStringView html) {
    const qsizetype n = html.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(html.utf16());
    const auto nameAt = [&](qsizetype lt) {
        const QStringView name = html.mid(lt + 1, 5);
        return name.startsWith(u"link", Qt::CaseInsensitive) ||
               name.startsWith(u"style", Qt::CaseInsensitive);
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 20 <= n; i += 16) {
        const __m128i k = bytesAt(p, i + 4);
        const __m128i anchors =
            _mm_or_si128(_mm_or_si128(bytesEqual(_mm_or_si128(k, caseBit), 'k'), bytesEqual(k, char(0xFF))),
                         bytesEqual(_mm_or_si128(bytesAt(p, i + 3), caseBit), 'y'));
        const __m128i hits = _mm_and_si128(bytesEqual(bytesAt(p, i), '<'), anchors);
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1)
            if (nameAt(i + __builtin_ctz(mask))) return true;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == u'<' && nameAt(i)) return true;
    return false;
}

// Whether an HTML comment (from "<!-" to its first ">") may be a pause or a table-of-contents
// marker: their word must follow the dashes and blanks (a "\s" is ASCII up to 0x20 or outside
// ASCII), and neither word starts with a letter that anything outside ASCII folds to.
inline bool mayOpenWithPauseOrTOC(QStringView comment) {
    qsizetype j = 3;
    while (j < comment.size() && (comment[j] == u'-' || comment[j].unicode() <= 0x20 ||
                                  comment[j].unicode() >= 0x80))
        ++j;
    if (j >= comment.size()) return false;
    const char16_t c = comment[j].unicode() | 0x20;
    return c == u'p' || c == u't';
}

// Whether three backticks or tildes (in any mix) stand together: every code fence starts so.
inline bool holdsFenceRun(QStringView text) {
    static constexpr char16_t fences[] = {u'`', u'~'};
    const auto fence = [&](qsizetype i) { return text[i] == u'`' || text[i] == u'~'; };
    return visitEachOf(text, 0, fences, [&](qsizetype i) {
               return i + 2 < text.size() && fence(i + 1) && fence(i + 2);
           }) >= 0;
}

inline constexpr QLatin1StringView kSpaceComment("<!--VTSPACE-->");
inline constexpr QLatin1StringView kEmptyHiddenSpan("<span style=\"display:none\"></span>");

// What the processor's finishing steps remove from its HTML, found in one pass: markdown
// attributes (by their "k"), space comments and empty hidden spans (by their ":"). A space
// comment is compared as Qt compares without case; only letters have other case forms, so it
// is looked for at each "<!-", found by its "!" (most, such as the held code's placeholders,
// end at their ASCII letters). Sixteen characters at a time, each mark's character only where
// the character after it that the mark must have stands as well (a page of notes has a ":" in
// every note's link, and a "k" in many words).
struct FinishingMarks {
    bool markdownAttribute = false;
    bool spaceComment = false;
    bool emptyHiddenSpan = false;
};

inline FinishingMarks findFinishingMarks(QStringView html) {
    FinishingMarks found;
    const qsizetype n = html.size();
    const char16_t* p = reinterpret_cast<const char16_t*>(html.utf16());
    const auto visit = [&](qsizetype i) {
        const char16_t c = p[i];
        if (c == u'k') {
            if (!found.markdownAttribute && i >= 3 && i - 3 + 10 <= n &&
                html.mid(i - 3, 10) == QLatin1StringView("markdown=\""))
                found.markdownAttribute = true;
        } else if (c == u'!') {
            const qsizetype lt = i - 1;
            if (!found.spaceComment && lt >= 0 && i + 1 < n && p[lt] == u'<' && p[i + 1] == u'-' &&
                lt + kSpaceComment.size() <= n &&
                processing::asciiMayMatchAt(html, lt, kSpaceComment) &&
                html.mid(lt, kSpaceComment.size()).compare(kSpaceComment, Qt::CaseInsensitive) == 0)
                found.spaceComment = true;
        } else if (c == u':') {
            if (!found.emptyHiddenSpan && i >= 20 && i - 20 + kEmptyHiddenSpan.size() <= n &&
                html.mid(i - 20, kEmptyHiddenSpan.size()) == kEmptyHiddenSpan)
                found.emptyHiddenSpan = true;
        }
        return found.markdownAttribute && found.spaceComment && found.emptyHiddenSpan;
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 17 <= n; i += 16) {
        const __m128i x = bytesAt(p, i), after = bytesAt(p, i + 1);
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(bytesEqual(x, 'k'), bytesEqual(after, 'd')),
                         _mm_and_si128(bytesEqual(x, '!'), bytesEqual(after, '-'))),
            _mm_and_si128(bytesEqual(x, ':'), bytesEqual(after, 'n')));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hits)); mask; mask &= mask - 1)
            if (visit(i + __builtin_ctz(mask))) return found;
    }
#endif
    for (; i < n; ++i)
        if (visit(i)) return found;
    return found;
}

}  // namespace pagescan
