/*
 * Locates fence lines by their first character and works out which block is open at a given line.
 * forEachFence jumps from one backtick or tilde to the next with findAny, drops those in mid-line
 * through lineStartBefore and passes real fences to a callback, which openFenceAt uses to fold
 * them into one open character. Tracker applies the same open and close rule for callers that
 * already go line by line, so a change to the rule must be made in both.
 */
#include "MarkdownEditing/FenceLines.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MarkdownEditing::FenceLines {

bool mayBeFence(const QString& text, qsizetype lineStart) {
    qsizetype i = lineStart;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return i < text.size() && (text[i] == u'`' || text[i] == u'~');
}

std::optional<LineHelpers::CodeFence> fenceAt(const QString& text, qsizetype lineStart) {
    // Spares most lines the cost of lineInfo and the pattern.
    if (!mayBeFence(text, lineStart)) return std::nullopt;
    return LineHelpers::codeFence(LineHelpers::lineInfo(text, lineStart).content);
}

qsizetype nextLineStart(const QString& text, qsizetype lineStart) {
    // The end of lineRange, found with one comparison for most units.
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = std::max<qsizetype>(lineStart, 0); i < n; ++i) {
        const char16_t c = data[i];
        // Ordinary ASCII from the space up leaves here; only control characters and units from
        // 0x85 on reach the exact tests.
        if (c > u'\r' && c < 0x85) continue;
        if (c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029) return i + 1;
        // CR LF is one break: from 0 in "a\r\nb" the next line starts at 3.
        if (c == u'\r') return i + 1 < n && data[i + 1] == u'\n' ? i + 2 : i + 1;
    }
    return n;
}

// In "x\n  ~~~" position 4 gives 2, the start of the indentation; in "a ~" position 2 gives -1,
// because a letter precedes the space.
qsizetype lineStartBefore(const QString& text, qsizetype position) {
    if (position < 0 || position > text.size()) return -1;
    qsizetype i = position;
    while (i > 0 && (text[i - 1] == u' ' || text[i - 1] == u'\t')) --i;
    if (i == 0) return 0;
    const char16_t before = text[i - 1].unicode();
    // The units lineRange ends a line at; a CR before an LF never stands just before a
    // space, tab or fence character.
    if (before == u'\n' || before == u'\r' || before == 0x85 || before == 0x2028 ||
        before == 0x2029)
        return i;
    return -1;
}

qsizetype findAny(const QString& text, qsizetype from, qsizetype to, char16_t a, char16_t b,
                  char16_t c) {
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype i = std::max<qsizetype>(from, 0);
    to = std::min(to, text.size());
#if defined(__SSE2__)
    // Only equality is tested, so the sign a unit may gain in the cast to short does not matter.
    const __m128i va = _mm_set1_epi16(short(a));
    const __m128i vb = _mm_set1_epi16(short(b));
    const __m128i vc = _mm_set1_epi16(short(c));
    // A block is loaded only when all eight units lie before to; the plain loop below takes the
    // remainder.
    for (; i + 8 <= to; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)), _mm_cmpeq_epi16(v, vc));
        const int mask = _mm_movemask_epi8(hit);
        // The mask has one bit per byte, two per unit, so the lowest set bit is halved: a hit in
        // the third unit sets bits 4 and 5, and 4 >> 1 is 2.
        if (mask != 0) return i + (__builtin_ctz(unsigned(mask)) >> 1);
    }
#endif
    for (; i < to; ++i) {
        const char16_t u = data[i];
        if (u == a || u == b || u == c) return i;
    }
    return -1;
}

void forEachFence(const QString& text, qsizetype from, qsizetype to,
                  const std::function<bool(qsizetype, const LineHelpers::CodeFence&)>& fn) {
    to = std::min(to, text.size());
    qsizetype position = std::max<qsizetype>(from, 0);
    while (position < to) {
        // A fence character first on its line can only stand before `to` when its line does.
        const qsizetype c = findAny(text, position, text.size(), u'`', u'~', u'~');
        if (c < 0) return;
        const qsizetype start = lineStartBefore(text, c);
        if (start >= to) return;
        // Drops the -1 of a character in mid-line, and also a line that began before from when the
        // walk starts inside its indentation.
        if (start >= from) {
            if (const auto fence = LineHelpers::codeFence(LineHelpers::lineInfo(text, start).content))
                if (!fn(start, *fence)) return;
        }
        // The other characters of a fence run are found in turn and dropped, since the one before
        // them is neither indentation nor a line break.
        position = c + 1;
    }
}

// Changes the state, so each line must be fed exactly once and in order.
Tracker::Role Tracker::feed(const QString& content) {
    qsizetype i = 0;
    while (i < content.size() && (content[i] == u' ' || content[i] == u'\t')) ++i;
    const bool candidate = i < content.size() && (content[i] == u'`' || content[i] == u'~');
    const auto fence = candidate ? LineHelpers::codeFence(content) : std::nullopt;
    if (!fence) return m_fence ? Role::code : Role::text;
    const char16_t c = fence->fence[0].unicode();
    if (!m_fence) {
        m_fence = c;
        return Role::fence;
    }
    // With a backtick block open, a tilde fence falls through to code and leaves the block open.
    if (c == m_fence) {
        m_fence = 0;
        return Role::fence;
    }
    return Role::code;
}

char16_t openFenceAt(const QString& text, qsizetype lineStart) {
    char16_t open = 0;
    // Stops short of lineStart, so a fence on that very line is not counted. The walk starts at
    // the top of the text on each call, so the cost grows with the position.
    forEachFence(text, 0, lineStart, [&](qsizetype, const LineHelpers::CodeFence& fence) {
        const char16_t c = fence.fence[0].unicode();
        if (!open)
            open = c;
        else if (c == open)
            open = 0;
        // Goes on to the last fence, as any later one can still change the answer.
        return true;
    });
    return open;
}

}  // namespace MarkdownEditing::FenceLines
