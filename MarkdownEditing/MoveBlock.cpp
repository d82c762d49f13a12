#include "MarkdownEditing/MoveBlock.h"

#include <algorithm>

#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"

namespace MarkdownEditing::MoveBlock {

namespace {

constexpr int kTabWidth = 4;

bool isFenceLine(const LineInfo& line) {
    return LineHelpers::codeFence(line.content).has_value();
}

// From the fence line that opens the closed block holding the position to the end of the
// line that closes it; otherwise the nearest fence line at or above the position (an
// unclosed fence moves as its opening line alone).
TextRange fencedBlockRange(qsizetype position, const QString& text) {
    const LineInfo own = LineHelpers::lineInfo(text, position);
    TextRange fallback = own.range;
    for (qsizetype start = own.range.location;;) {
        const LineInfo line = LineHelpers::lineInfo(text, start);
        if (isFenceLine(line)) {
            fallback = line.range;
            break;
        }
        if (start == 0) break;
        start = LineHelpers::lineRange(text, start - 1).location;
    }
    qsizetype opening = -1;
    std::optional<TextRange> closed;
    FenceLines::forEachFence(text, 0, text.size(), [&](qsizetype at, const LineHelpers::CodeFence&) {
        // No block opened at or above the position: none later can hold it.
        if (opening < 0 && at > position) return false;
        if (opening < 0) {
            opening = at;
            return true;
        }
        const qsizetype next = FenceLines::nextLineStart(text, at);
        if (position >= opening && position < next) {
            closed = TextRange(opening, next - opening);
            return false;
        }
        opening = -1;
        return true;
    });
    return closed.value_or(fallback);
}

TextRange listItemRange(const LineInfo& item, const QString& text) {
    const qsizetype width = LineHelpers::indentWidth(item.indent, kTabWidth);
    qsizetype end = item.range.end();
    qsizetype position = end;
    while (position < text.size()) {
        const LineInfo line = LineHelpers::lineInfo(text, position);
        if (line.range.end() <= position) break;
        const qsizetype w = LineHelpers::indentWidth(line.indent, kTabWidth);
        if (LineHelpers::isBlank(line.content)) {
            // A blank line belongs to the item only when what follows it still does.
            if (line.range.end() >= text.size()) break;
            const LineInfo after = LineHelpers::lineInfo(text, line.range.end());
            const bool continues =
                LineHelpers::isBlank(after.content) ||
                LineHelpers::indentWidth(after.indent, kTabWidth) > width;
            if (!continues) break;
        } else if (LineHelpers::listMatch(line.content)) {
            if (w <= width) break;
        } else if (w < width || (w == width && line.indent.size() <= item.indent.size())) {
            break;
        }
        end = line.range.end();
        position = end;
    }
    return TextRange(item.range.location, end - item.range.location);
}

// The line break that ends the block ("\n", "\r\n" or "\r"), or "".
QString finalBreak(const QString& block) {
    if (block.isEmpty()) return QString();
    const LineInfo last = LineHelpers::lineInfo(block, block.size() - 1);
    return block.mid(last.range.location + last.content.size());
}

}  // namespace

TextRange blockRange(qsizetype position, const QString& text) {
    const qsizetype p = std::clamp<qsizetype>(position, 0, text.size());
    const LineInfo line = LineHelpers::lineInfo(text, p);
    if (isFenceLine(line) || LineHelpers::isInsideFencedCode(text, p)) return fencedBlockRange(p, text);
    if (LineHelpers::listMatch(line.content)) return listItemRange(line, text);
    return line.range;
}

std::optional<TextEdit> move(const EditingContext& context, bool down) {
    const QString& text = context.text;
    const TextRange b = blockRange(context.selectedRange.location, text);
    if (b.length == 0) return std::nullopt;
    TextRange earlier;
    TextRange later;
    if (down) {
        if (b.end() >= text.size()) return std::nullopt;
        const TextRange n = blockRange(b.end(), text);
        // Unpaired fences can make the neighbour overlap the block or leave a gap; swapping
        // would then repeat or drop text.
        if (n.length == 0 || !n.fitsIn(text.size()) || n.location != b.end()) return std::nullopt;
        earlier = b;
        later = n;
    } else {
        if (b.location <= 0) return std::nullopt;
        const TextRange q = blockRange(b.location - 1, text);
        if (q.length == 0 || q.location >= b.location || q.end() != b.location) return std::nullopt;
        earlier = q;
        later = b;
    }
    QString first = text.mid(earlier.location, earlier.length);
    QString second = text.mid(later.location, later.length);
    // The later block ends the text without a line break: once it comes first it takes the
    // earlier block's break, and that block, now last, ends the text without one.
    if (later.end() == text.size() && finalBreak(second).isEmpty()) {
        QString moved = finalBreak(first);
        if (moved.isEmpty()) moved = QStringLiteral("\n");
        first.chop(finalBreak(first).size());
        second += moved;
    }
    const QString replacement = second + first;
    const TextRange range(earlier.location, later.end() - earlier.location);
    const TextRange moved = down ? TextRange(earlier.location + second.size(), first.size())
                                 : TextRange(earlier.location, second.size());
    return TextEdit(range, replacement, moved);
}

}  // namespace MarkdownEditing::MoveBlock
