// Finding the table around the caret and the cells of a table line.
#include "MarkdownEditing/TableEditing.h"

#include <algorithm>
#include <vector>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TextScanning.h"

namespace MarkdownEditing::TableEditing {

namespace {

// A parsed line kept with its position: the rows move into the block, while the first line's
// location gives the block its top.
struct TableLine {
    LineInfo line;
    TableLayout::Row row;
};

// The caret offset from a cell's content start, within the content.
qsizetype offsetInCell(qsizetype off, const Span& s) {
    // A caret on the opening pipe or in the leading padding maps to 0, and one in the trailing
    // padding to the content's length, so the result always lies within the content.
    if (off <= s.contentStart) return 0;
    return std::min(off - s.contentStart, s.contentLength);
}

}  // namespace

// Offsets in the spans count from the start of the line. "| a | bc |" gives column 0 from 0 to 4
// with content at 2, length 1, and column 1 from 4 to 9 with content at 6, length 2.
std::optional<RowSpans> rowSpans(const LineInfo& line) {
    const QString& c = line.content;
    auto row = TableLayout::row(c);
    if (!row) return std::nullopt;
    const qsizetype n = c.size();
    qsizetype i = row->indent.size();
    // An indentation of other white space (a no-break space) fails here.
    if (i >= n || c[i] != u'|') return std::nullopt;
    ++i;
    if (i >= n) return std::nullopt;
    QList<Span> spans;
    int column = 0;
    while (i < n) {
        const qsizetype s = i;
        qsizetype close = -1;
        int backslashes = 0;
        for (qsizetype j = i; j < n; ++j) {
            const char16_t ch = c[j].unicode();
            if (ch == u'\\') {
                ++backslashes;
            } else if (ch == u'|') {
                // An even run of backslashes escapes only itself, so the pipe after two
                // backslashes closes the cell, while the pipe after one does not.
                if (backslashes % 2 == 0) {
                    close = j;
                    break;
                }
                backslashes = 0;  // an escaped pipe belongs to the cell
            } else {
                backslashes = 0;
            }
        }
        if (close < 0) break;  // the unclosed rest forms no span
        qsizetype first = s;
        while (first < close && TextScanning::isHorizontalWhitespace(c[first].unicode())) ++first;
        Span span;
        span.column = column++;
        // The span starts on its opening pipe and ends before its closing one, so neighbouring
        // spans meet without a gap.
        span.start = s - 1;
        span.end = close;
        span.contentStart = first < close ? first : s;
        span.contentLength = TextScanning::trimmedHorizontal(c.mid(s, close - s)).size();
        spans.append(span);
        i = close + 1;
    }
    if (spans.isEmpty()) return std::nullopt;
    return RowSpans{*row, spans};
}

std::optional<Span> span(qsizetype offset, const QList<Span>& spans) {
    for (const Span& s : spans)
        if (s.start <= offset && offset < s.end) return s;
    // Spans are half-open, so the last closing pipe would belong to no cell. It counts as the last
    // one: with spans 0 to 4 and 4 to 9, offset 4 is column 1, offset 9 is column 1 too, and
    // offset 10 is none.
    if (!spans.isEmpty() && offset == spans.last().end) return spans.last();
    return std::nullopt;
}

// The strict search: the caret must stand within a cell's span, and a selection must stay in that
// cell. Callers wanting a caret beside the cells accepted use block().
std::optional<Block> findBlock(const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype loc = context.selectedRange.location;
    const qsizetype len = context.selectedRange.length;
    if (LineHelpers::isInsideFencedCode(text, loc)) return std::nullopt;
    const LineInfo caretLine = LineHelpers::lineInfo(text, loc);
    const auto caretSpans = rowSpans(caretLine);
    if (!caretSpans) return std::nullopt;
    const qsizetype lineStart = caretLine.range.location;
    const qsizetype off = loc - lineStart;
    if (off < caretSpans->row.indent.size()) return std::nullopt;
    const auto caretSpan = span(off, caretSpans->spans);
    if (!caretSpan) return std::nullopt;
    if (len > 0) {
        // The last selected unit must sit in the same cell of the same line.
        if (len > text.size() - loc) return std::nullopt;
        // Tests the last unit, not the end: selecting offsets 2 and 3 of "| a | bc |" ends at 4,
        // which already belongs to column 1.
        const qsizetype last = loc + len - 1;
        if (!caretLine.range.contains(last)) return std::nullopt;
        const auto lastSpan = span(last - lineStart, caretSpans->spans);
        if (!lastSpan || lastSpan->column != caretSpan->column) return std::nullopt;
    }

    // One walk from the top of the text gives every line's fenced-code state: the run of table
    // lines right above the caret line, then the table lines below it.
    LineHelpers::FenceTracker fences;
    std::vector<TableLine> above;
    qsizetype position = 0;
    while (position < lineStart) {
        LineInfo line = LineHelpers::lineInfo(text, position);
        // The fence state carries from line to line, so every line must be fed exactly once and in
        // order, table or not. A line that is fenced or no table row empties the run gathered so
        // far.
        const bool inside = fences.feed(line.content);
        auto parsed = inside ? std::nullopt : TableLayout::row(line.content);
        if (parsed)
            above.push_back({line, std::move(*parsed)});
        else
            above.clear();
        if (line.range.end() <= position) break;
        position = line.range.end();
    }
    // Keeps the tracker in step for the lines below.
    fences.feed(caretLine.content);

    Block block;
    for (TableLine& t : above) block.rows.append(std::move(t.row));
    // The number of rows above is also the caret row's index, so it is taken before that row is
    // appended.
    block.row = int(block.rows.size());
    block.rows.append(caretSpans->row);
    const qsizetype top = above.empty() ? lineStart : above.front().line.range.location;
    LineInfo bottom = caretLine;
    position = caretLine.range.end();
    while (position < text.size()) {
        LineInfo line = LineHelpers::lineInfo(text, position);
        // Getting the same line again means no progress, so the walk ends.
        if (line.range.location == bottom.range.location) break;
        const bool inside = fences.feed(line.content);
        if (inside) break;
        auto parsed = TableLayout::row(line.content);
        if (!parsed) break;
        block.rows.append(std::move(*parsed));
        bottom = std::move(line);
        position = bottom.range.end();
    }
    block.range = TextRange(top, bottom.range.end() - top);
    block.trailingNewline = bottom.hasTrailingNewline;
    block.column = caretSpan->column;
    block.offset = offsetInCell(off, *caretSpan);
    return block;
}

// Tries the strict search first, then retries with a bare caret moved to the nearest cell edge of
// its line. In "  | a |" a caret at 0 moves to the pipe at 2, and one at 7 to the pipe at 6. A
// selection across cells also ends up here and is reduced to its start.
std::optional<Block> block(const EditingContext& context) {
    if (auto found = findBlock(context)) return found;
    const QString& text = context.text;
    const qsizetype loc = std::clamp<qsizetype>(context.selectedRange.location, 0, text.size());
    const LineInfo line = LineHelpers::lineInfo(text, loc);
    if (LineHelpers::isInsideFencedCode(text, line.range.location)) return std::nullopt;
    const auto spans = rowSpans(line);
    if (!spans) return std::nullopt;
    qsizetype off = loc - line.range.location;
    off = std::max(off, spans->spans.first().start);
    off = std::min(off, spans->spans.last().end);
    EditingContext moved = context;
    moved.selectedRange = TextRange(line.range.location + off, 0);
    return findBlock(moved);
}

bool isDelimiterRow(int index, const QList<TableLayout::Row>& rows) {
    return index >= 0 && index < rows.size() && TableLayout::isDelimiterRow(rows[index]);
}

}  // namespace MarkdownEditing::TableEditing
