/*
 * Turns positions in a QTextDocument into x coordinates and lines, and points or rectangles back
 * into text offsets. Index queries find their line through one lookup that lays out the block
 * first. Point queries ask the document layout for a hit, then pick the line in that block by
 * height and the character by x. Vertical moves go from a line to its neighbour and fall back to
 * counting characters when no line is found. No state is kept between calls. The text passed along
 * must use the same offsets as the document, since positions from one index the other.
 */
#include "MarkdownEditing/MultiCursorGeometry.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextLine>
#include <algorithm>

#include "platform/core/TextBreaks.h"

namespace MarkdownEditing::MultiCursorGeometry {

namespace {

// The block and line are light handles into the document's layout, so a value serves within one
// call and must not be kept across an edit or a new layout.
struct LinePosition {
    QTextBlock block;
    QTextLine line;
    QPointF origin;  // the block layout's position in document coordinates
};

// Lays the block out (the document layout works lazily) and gives its layout's origin.
QPointF layOut(const QTextDocument& document, const QTextBlock& block) {
    // The returned rectangle is dropped; the call is made for its effect and has to come before
    // the position is read.
    document.documentLayout()->blockBoundingRect(block);
    return block.layout() ? block.layout()->position() : QPointF();
}

// Finds the visual line holding an index, clamping the index first; none when the block has no
// layout or no lines.
std::optional<LinePosition> lineAt(qsizetype index, const QTextDocument& document) {
    // characterCount includes the final block separator, so "abc" counts 4 and the last caret
    // position is 3; an empty document gives 0.
    const int last = std::max(0, document.characterCount() - 1);
    const int position = int(std::clamp<qsizetype>(index, 0, last));
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid() || !block.layout()) return std::nullopt;
    const QPointF origin = layOut(document, block);
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0) return std::nullopt;
    QTextLine line = layout->lineForTextPosition(position - block.position());
    if (!line.isValid()) line = layout->lineAt(layout->lineCount() - 1);
    return LinePosition{block, line, origin};
}

QRectF lineRect(const LinePosition& at) { return at.line.rect().translated(at.origin); }

// The next or previous visible line in layout order.
std::optional<LinePosition> neighbour(const LinePosition& at, bool down,
                                      const QTextDocument& document) {
    const int number = at.line.lineNumber();
    const QTextLayout* layout = at.block.layout();
    if (down && number + 1 < layout->lineCount())
        return LinePosition{at.block, layout->lineAt(number + 1), at.origin};
    if (!down && number > 0) return LinePosition{at.block, layout->lineAt(number - 1), at.origin};
    // At the edge of the block the search goes on in the nearest visible block, entering at its
    // first line when moving down and at its last when moving up.
    QTextBlock block = down ? at.block.next() : at.block.previous();
    while (block.isValid() && !block.isVisible()) block = down ? block.next() : block.previous();
    if (!block.isValid() || !block.layout()) return std::nullopt;
    const QPointF origin = layOut(document, block);
    const QTextLayout* next = block.layout();
    if (next->lineCount() == 0) return std::nullopt;
    return LinePosition{block, next->lineAt(down ? 0 : next->lineCount() - 1), origin};
}

// The index of the line at the x; at or past the middle of a character, the index after it.
qsizetype indexOnLine(const LinePosition& at, double x, const QString& text, bool withFraction) {
    const qsizetype length = text.size();
    // Line coordinates are relative to the block's layout, so the document x is shifted by the
    // origin before it is compared.
    const double local = x - at.origin.x();
    const int relative = at.line.xToCursor(local, QTextLine::CursorOnCharacter);
    qsizetype i = at.block.position() + relative;
    // A line break is not stepped over, however far right the x lies, because the index after it
    // belongs to the next line.
    if (withFraction && i >= 0 && i < length && text.at(i) != u'\n' && text.at(i) != u'\r') {
        // Stepping by composed character keeps the caret out of the middle of a cluster; the i + 1
        // guarantees progress whatever boundary comes back.
        const qsizetype next = std::min<qsizetype>(
            length, std::max<qsizetype>(i + 1, platform::TextBreaks::following(
                                                     text, i, platform::TextBreaks::Unit::Character)));
        const int lineEnd = at.line.textStart() + at.line.textLength();
        if (next - at.block.position() <= lineEnd) {
            const double left = at.line.cursorToX(int(i - at.block.position()));
            const double right = at.line.cursorToX(int(next - at.block.position()));
            const double width = right - left;
            // Dividing by the signed width serves both directions. Left to right, edges 10 and 20
            // with x 16 give 0.6, so the next index; right to left, edges 20 and 10 with x 14 give
            // -6 / -10, also 0.6.
            if (width != 0 && (local - left) / width >= 0.5) i = next;
        }
    }
    return std::clamp<qsizetype>(i, 0, length);
}

TextRange lineCharacters(const LinePosition& at) {
    return TextRange(at.block.position() + at.line.textStart(), at.line.textLength());
}

}  // namespace

double insertionPointX(qsizetype index, const QTextDocument& document) {
    const std::optional<LinePosition> at = lineAt(index, document);
    // Without a line, the document margin stands in for the x.
    if (!at) return document.documentMargin();
    const int last = std::max(0, document.characterCount() - 1);
    const int position = int(std::clamp<qsizetype>(index, 0, last));
    return at->origin.x() + at->line.cursorToX(position - at->block.position());
}

std::optional<LineFragment> fragmentAt(qsizetype index, const QTextDocument& document) {
    const std::optional<LinePosition> at = lineAt(index, document);
    if (!at) return std::nullopt;
    return LineFragment{lineRect(*at), at->line.naturalTextRect().translated(at->origin),
                        lineCharacters(*at), at->origin.y() + at->line.y() + at->line.ascent()};
}

qsizetype verticalTarget(qsizetype position, double x, bool down, const QTextDocument& document,
                         const QString& text) {
    const qsizetype length = text.size();
    const qsizetype p = std::clamp<qsizetype>(position, 0, length);
    const std::optional<LinePosition> current = lineAt(p, document);
    // Without a laid-out line the x is of no use, so the move keeps the character column instead.
    if (!current) return textualLineMove(p, down, text);
    const std::optional<LinePosition> target = neighbour(*current, down, document);
    if (!target) return down ? length : 0;
    qsizetype i = indexOnLine(*target, x, text, true);
    // Never behind the line's break.
    const TextRange characters = lineCharacters(*target);
    if (characters.length > 0) {
        // The limit is the furthest end among the line's pieces. It starts at the line's first
        // character, so an empty list of pieces would hold the caret there.
        qsizetype limit = characters.location;
        for (const TextRange& piece : MultiCursorEngine::lineSegments(characters, text))
            limit = std::max(limit, piece.end());
        i = std::min(i, limit);
    }
    return std::clamp<qsizetype>(i, 0, length);
}

qsizetype textualLineMove(qsizetype from, bool down, const QString& text) {
    const qsizetype length = text.size();
    if (length == 0) return 0;
    const qsizetype p = std::clamp<qsizetype>(from, 0, length);
    // Moving down from the end stays there, and moving up from 0 stays at 0; the steps below can
    // then assume a line to measure from.
    if (down && from >= length) return length;
    if (!down && p == 0) return 0;
    // Line starts: the line holding p, and its neighbour.
    const auto lineStart = [&](qsizetype at) {
        qsizetype s = std::min(at, length);
        while (s > 0 && text.at(s - 1) != u'\n' && text.at(s - 1) != u'\r' &&
               text.at(s - 1) != QChar(0x2028) && text.at(s - 1) != QChar(0x2029) &&
               text.at(s - 1) != QChar(0x85))
            --s;
        return s;
    };
    const auto lineEnd = [&](qsizetype start) {  // after the terminator
        qsizetype e = start;
        while (e < length) {
            const QChar c = text.at(e);
            // The pair is tested before the single terminators, otherwise "\r\n" would count as
            // two line ends.
            if (c == u'\r' && e + 1 < length && text.at(e + 1) == u'\n') return e + 2;
            if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85))
                return e + 1;
            ++e;
        }
        return e;
    };
    const auto contentEnd = [&](qsizetype start) {
        qsizetype e = lineEnd(start);
        while (e > start && (text.at(e - 1) == u'\n' || text.at(e - 1) == u'\r')) --e;
        return e;
    };
    // "\r\n": the position between the two belongs to the line the pair ends.
    qsizetype start = lineStart(p);
    // In "ab\r\ncd" with p = 3, lineStart(3) stops right after the "\r" and gives 3, an empty
    // line. Starting from p - 1 gives 0 and column 3.
    if (p > 0 && p < length && text.at(p - 1) == u'\r' && text.at(p) == u'\n') start = lineStart(p - 1);
    const qsizetype column = p - start;
    qsizetype target = 0;
    if (down) {
        const qsizetype next = lineEnd(start);
        // Either p is on the last line, or the line below is the empty one after a final
        // terminator, whose sole position is the length too.
        if (next >= length) return length;
        target = next;
    } else {
        if (start == 0) return 0;
        target = lineStart(start - 1);
        // start - 1 lies between "\r" and "\n" here, where lineStart would stop at once. In
        // "ab\r\ncd" from 6, start is 4, so the search begins at 2 and finds 0.
        if (start >= 2 && text.at(start - 1) == u'\n' && text.at(start - 2) == u'\r')
            target = lineStart(start - 2);
    }
    // A shorter target line cuts the column: in "abcd\nx" moving down from 3, the target is 5 and
    // its content ends at 6, so the result is min(6, 8) = 6.
    return std::min(contentEnd(target), target + column);
}

qsizetype insertionIndex(const QPointF& point, const QTextDocument& document, const QString& text) {
    const qsizetype length = text.size();
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (!layout) return length;
    const int hit = layout->hitTest(point, Qt::FuzzyHit);
    if (hit < 0) return length;
    std::optional<LinePosition> at = lineAt(hit, document);
    if (!at) return std::clamp<qsizetype>(hit, 0, length);
    // The fuzzy hit finds the block; the line is the one at the point's height.
    const QTextLayout* blockLayout = at->block.layout();
    // The first line whose bottom is below the point wins, so a point above the block takes its
    // first line and one beneath it takes its last. Only the line is replaced; block and origin
    // stay valid for it.
    for (int n = 0; n < blockLayout->lineCount(); ++n) {
        const QTextLine line = blockLayout->lineAt(n);
        const QRectF r = line.rect().translated(at->origin);
        if (point.y() < r.bottom() || n + 1 == blockLayout->lineCount()) {
            at->line = line;
            break;
        }
    }
    return indexOnLine(*at, point.x(), text, true);
}

std::optional<qsizetype> characterIndex(const QPointF& point, const QTextDocument& document,
                                        const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (!layout) return std::nullopt;
    const int hit = layout->hitTest(point, Qt::FuzzyHit);
    // A miss falls back to the start of the document, whereas insertionIndex answers a miss with
    // the text's length.
    std::optional<LinePosition> at = lineAt(std::max(hit, 0), document);
    if (!at) return std::nullopt;
    const QTextLayout* blockLayout = at->block.layout();
    for (int n = 0; n < blockLayout->lineCount(); ++n) {
        const QTextLine line = blockLayout->lineAt(n);
        if (point.y() < line.rect().translated(at->origin).bottom() || n + 1 == blockLayout->lineCount()) {
            at->line = line;
            break;
        }
    }
    // No rounding at the middle here: the character under the point is wanted, not the nearest
    // gap. The bound turns the end position into the last character, and the early return for
    // empty text keeps it from becoming -1.
    return std::min(text.size() - 1, indexOnLine(*at, point.x(), text, false));
}

QList<MultiCursorFragment> lineFragments(const QRectF& rect, const QTextDocument& document,
                                         const QString& text) {
    QList<MultiCursorFragment> fragments;
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (!layout) return fragments;
    // Start a block above the rectangle's top, so a line partly above it is not missed.
    const int hit = layout->hitTest(QPointF(rect.left(), rect.top()), Qt::FuzzyHit);
    QTextBlock block = document.findBlock(std::max(hit, 0));
    if (block.previous().isValid()) block = block.previous();
    for (; block.isValid(); block = block.next()) {
        if (!block.isVisible() || !block.layout()) continue;
        const QPointF origin = layOut(document, block);
        const QTextLayout* blockLayout = block.layout();
        bool below = false;
        for (int n = 0; n < blockLayout->lineCount(); ++n) {
            const QTextLine line = blockLayout->lineAt(n);
            QRectF used = line.naturalTextRect().translated(origin);
            // The natural rectangle supplies the horizontal extent, the full line the vertical
            // one. setTop keeps the bottom edge and so changes the height, which is why the height
            // is set after it.
            used.setTop(line.rect().translated(origin).top());
            used.setHeight(line.height());
            // Lines come top to bottom, so the first one wholly below ends the whole search. Both
            // comparisons are strict: a line from 20 to 40 is still included when the rectangle
            // ends at 20 or begins at 40. They rely on the rectangle's top not lying below its
            // bottom.
            if (rect.bottom() < used.top()) {
                below = true;
                break;
            }
            if (rect.top() > used.bottom()) continue;
            const TextRange characters(block.position() + line.textStart(), line.textLength());
            const QList<TextRange> pieces = MultiCursorEngine::lineSegments(characters, text);
            // When there are no pieces the line's own range is used, so an empty line still gets a
            // fragment and can hold a caret.
            fragments.append({used, pieces.isEmpty() ? characters : pieces.first()});
        }
        if (below) break;
    }
    return fragments;
}

int fragmentIndex(double y, const QList<MultiCursorFragment>& fragments) {
    for (qsizetype i = 0; i < fragments.size(); ++i)
        if (fragments.at(i).usedRect.top() <= y && y < fragments.at(i).usedRect.bottom()) return int(i);
    // A y above the first fragment or in a gap also ends up at the last one. The 0 for an empty
    // list is not a valid index, so callers must check the list before using it.
    return fragments.isEmpty() ? 0 : int(fragments.size()) - 1;
}

}  // namespace MarkdownEditing::MultiCursorGeometry
