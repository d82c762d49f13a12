/*
 * Turns a selection into whole lines by stepping from the line of its start to the line of its
 * last unit, and recovers a line's break from the gap between its content and its range.
 */
#include "MarkdownEditing/SelectedLines.h"

#include <algorithm>

#include "MarkdownEditing/LineHelpers.h"

namespace MarkdownEditing {

QList<LineInfo> selectedLines(const QString& text, const TextRange& selection) {
    const qsizetype length = text.size();
    const qsizetype start = std::clamp<qsizetype>(selection.location, 0, length);
    // For "ab", a line feed and "cd", the selection (0, 3) has its last unit at 2, the line feed,
    // so "cd" is not taken.
    const qsizetype last =
        selection.length > 0 ? std::clamp<qsizetype>(selection.end() - 1, start, length) : start;
    const qsizetype lastStart = LineHelpers::lineRange(text, last).location;
    QList<LineInfo> lines;
    qsizetype position = LineHelpers::lineRange(text, start).location;
    while (position < length) {
        LineInfo line = LineHelpers::lineInfo(text, position);
        if (line.range.end() <= position) break;
        const qsizetype lineStart = line.range.location;
        position = line.range.end();
        lines.append(std::move(line));
        if (lineStart >= lastStart) break;
    }
    // The loop adds nothing when position already equals length.
    if (lines.isEmpty()) lines.append(LineHelpers::lineInfo(text, start));
    return lines;
}

QString lineBreak(const QString& text, const LineInfo& line) {
    const qsizetype contentEnd = line.range.location + line.content.size();
    return text.mid(contentEnd, line.range.end() - contentEnd);
}

}  // namespace MarkdownEditing
