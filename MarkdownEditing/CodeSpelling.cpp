/*
 * Finds code in two stages: codeRanges passes the lines through collectFencedLine, which carries
 * the fence state from call to call, then searches for inline spans and drops those that touch a
 * fenced line. rangeIntersectsCode tests a caret or range against that list, built anew on each
 * call.
 */
#include "MarkdownEditing/CodeSpelling.h"

#include "MarkdownEditing/LineHelpers.h"
#include "platform/core/Regex.h"

namespace MarkdownEditing::CodeSpelling {

namespace {

const platform::Regex& inlineCodePattern() {
    static const platform::Regex re(QStringLiteral("`[^`\\n]+`"));
    return re;
}

}  // namespace

// The caller owns inFence and fence, starts them at false and 0 and passes the lines in text
// order. A fence of another character inside a block is recorded as content. A block that is never
// closed runs to the end of the text.
void collectFencedLine(const LineInfo& line, bool& inFence, char16_t& fence,
                       QList<TextRange>& ranges) {
    const auto f = LineHelpers::codeFence(line.content);
    if (f) {
        const char16_t first = f->fence[0].unicode();
        if (!inFence) {
            inFence = true;
            fence = first;
        } else if (first == fence) {
            // Length and info word play no part: three backticks close a block of four.
            inFence = false;
            fence = 0;
        }
        ranges.append(line.range);
    } else if (inFence) {
        ranges.append(line.range);
    }
}

QList<TextRange> codeRanges(const QString& text) {
    QList<TextRange> ranges;
    if (text.isEmpty()) return ranges;
    bool inFence = false;
    char16_t fence = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const LineInfo line = LineHelpers::lineInfo(text, position);
        collectFencedLine(line, inFence, fence, ranges);
        // A line that does not advance the position would repeat for ever.
        if (line.range.end() <= position) break;
        position = line.range.end();
    }
    // Taken before inline spans join the same list, so the search below looks at fenced lines
    // alone.
    const qsizetype fencedCount = ranges.size();
    // Both lists are in text order, so one pass over the fenced lines skips the spans inside.
    qsizetype next = 0;
    inlineCodePattern().enumerate(text, [&](const platform::RegexMatch& m) {
        const TextRange span(m.start(), m.length());
        while (next < fencedCount && ranges[next].end() <= span.location) ++next;
        bool inBlock = false;
        for (qsizetype k = next; k < fencedCount && ranges[k].location < span.end(); ++k) {
            if (ranges[k].intersects(span)) {
                inBlock = true;
                break;
            }
        }
        if (!inBlock) ranges.append(span);
        return true;
    });
    return ranges;
}

bool rangeIntersectsCode(const TextRange& range, const QString& text) {
    if (range.location < 0 || range.location == TextRange::NotFound || range.length < 0)
        return false;
    for (const TextRange& code : codeRanges(text)) {
        // A caret has no length to overlap with, so it is tested by position.
        if (range.length == 0 ? code.contains(range.location) : code.intersects(range))
            return true;
    }
    return false;
}

}  // namespace MarkdownEditing::CodeSpelling
