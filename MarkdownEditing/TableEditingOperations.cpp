/*
 * Turns Return, Tab and the row and column commands into text edits that rewrite the whole table.
 * An operation takes the block around the caret, pads its rows to equal length, changes that copy,
 * and passes it to tableEdit with the row and cell the caret should reach. There the rows are
 * formatted and the caret is found by parsing the formatted line again, so a Target has to index
 * the rows as they are after the change. Starting a table from a single line builds its edit
 * directly, because no block exists yet. No state is kept between calls; all input comes from the
 * context and the block.
 */
#include "MarkdownEditing/TableEditingOperations.h"

#include <QStringList>
#include <algorithm>

#include "MarkdownEditing/LineHelpers.h"

namespace MarkdownEditing::TableEditing {

namespace {

using TableLayout::Cell;
using TableLayout::Row;

int widestRow(const QList<Row>& rows) {
    qsizetype widest = 0;
    for (const Row& r : rows) widest = std::max(widest, r.cells.size());
    return int(widest);
}

Row delimiterRow(int t, const QList<Row>& rows) {
    Row row;
    if (t >= 0 && t < rows.size()) row.indent = rows[t].indent;
    const int m = std::max(1, widestRow(rows));
    for (int k = 0; k < m; ++k) row.cells.append(TableLayout::makeCell(QStringLiteral("---")));
    return row;
}

// False for an index outside the rows as well as for a delimiter row, so callers may probe past
// either end.
bool isContentRow(int index, const QList<Row>& rows) {
    return index >= 0 && index < rows.size() && !isDelimiterRow(index, rows);
}

// The first content row below index, or -1.
int contentRowBelow(int index, const QList<Row>& rows) {
    for (int k = index + 1; k < rows.size(); ++k)
        if (isContentRow(k, rows)) return k;
    return -1;
}

bool hasDelimiterRow(const QList<Row>& rows) {
    for (int k = 0; k < rows.size(); ++k)
        if (isDelimiterRow(k, rows)) return true;
    return false;
}

// Where the caret goes: a cell of a row, at the start of its content or at an offset in it.
struct Target {
    int row = 0;
    int column = 0;
    qsizetype offset = 0;
};

// The rows written as the block's new text and the caret placed in the target cell.
TextEdit tableEdit(const QList<Row>& rows, const Block& block, const EditingContext& context,
                   const Target& target) {
    // Formatting comes first because re-alignment can shift every cell; offsets taken from the old
    // text would no longer fit.
    const QString formatted = TableLayout::format(rows);
    const QString table = block.trailingNewline ? formatted + u'\n' : formatted;
    const QStringList lines = formatted.split(u'\n');
    qsizetype lineOffset = 0;
    // Each line above the target adds its length plus one for the line break: with lines of 9
    // units, row 2 begins at offset 20.
    for (int k = 0; k < target.row && k < lines.size(); ++k) lineOffset += lines[k].size() + 1;
    qsizetype inLine = 0;
    if (target.row >= 0 && target.row < lines.size()) {
        const auto spans = rowSpans(LineHelpers::lineInfo(lines[target.row], 0));
        if (spans && !spans->spans.isEmpty()) {
            const Span& s = target.column < spans->spans.size() ? spans->spans[target.column]
                                                                : spans->spans.last();
            // The offset is held within the content, so a caret offset of 5 in a cell with 3 units
            // of content lands right behind that content and not in the padding.
            inLine = s.contentStart + std::min(s.contentLength, std::max<qsizetype>(0, target.offset));
        }
    }
    // Text before the block is untouched, so the block's old location still holds after the
    // replacement.
    const qsizetype caret = block.range.location + lineOffset + inLine;
    const bool unchanged =
        QStringView(context.text).mid(block.range.location, block.range.length) == table;
    // A table that is already aligned needs only a caret move. With a selection the full edit is
    // returned even for equal text, and it leaves a collapsed caret.
    if (unchanged && context.selectedRange.length == 0) return TextEdit::moveCaret(caret);
    return TextEdit(block.range, table, TextRange(caret, 0));
}

}  // namespace

Row emptyRow(int t, const QList<Row>& rows) {
    Row row;
    if (t >= 0 && t < rows.size()) row.indent = rows[t].indent;
    const int m = std::max(1, widestRow(rows));
    row.cells = QList<Cell>(m, Cell{});
    return row;
}

TextEdit insertRowEdit(const Row& row, int index, QList<Row> rows, const Block& block,
                       const EditingContext& context) {
    // The clamped index also serves as the caret's row, so an index past the end appends the row
    // and the caret still lands in it.
    index = std::clamp<int>(index, 0, int(rows.size()));
    rows.insert(index, row);
    return tableEdit(rows, block, context, Target{index, 0, 0});
}

TextEdit newlineEdit(const EditingContext& context, const Block& block) {
    // Padding keeps the number and order of the rows, so the caret's row index from the block
    // stays valid here.
    QList<Row> rows = TableLayout::normalizedRows(block.rows);
    const int c = block.row;
    // A delimiter row is never split or repeated: the caret goes to the next content row, or to a
    // new one appended at the end.
    if (isDelimiterRow(c, rows)) {
        const int below = contentRowBelow(c, rows);
        if (below >= 0) return tableEdit(rows, block, context, Target{below, 0, 0});
        return insertRowEdit(emptyRow(c, rows), int(rows.size()), rows, block, context);
    }
    // The first content row of a table without delimiter row is its header.
    if (!hasDelimiterRow(rows) && c == contentRowBelow(-1, rows)) {
        // For the single line "| a | b |" with c = 0, the delimiter row goes in at 1, no content
        // row is found below it, and an empty row is added at 2 with the caret in it.
        rows.insert(c + 1, delimiterRow(c, rows));
        const int below = contentRowBelow(c + 1, rows);
        if (below >= 0) return tableEdit(rows, block, context, Target{below, 0, 0});
        return insertRowEdit(emptyRow(c, rows), c + 2, rows, block, context);
    }
    // Return in an empty row only re-aligns the table and goes to the first cell, so repeated
    // Return doesn't pile up empty rows. The header case is handled before this, so an empty
    // header still gets its delimiter row.
    const bool empty = c >= 0 && c < rows.size() &&
                       std::all_of(rows[c].cells.cbegin(), rows[c].cells.cend(),
                                   [](const Cell& cell) { return cell.content.isEmpty(); });
    if (empty) return tableEdit(rows, block, context, Target{c, 0, 0});
    const int below = contentRowBelow(c, rows);
    if (below >= 0) return tableEdit(rows, block, context, Target{below, 0, 0});
    return insertRowEdit(emptyRow(c, rows), int(rows.size()), rows, block, context);
}

std::optional<TextEdit> moveToCell(const EditingContext& context, bool backward) {
    // This lookup is stricter than block(): a caret in the indentation or after the final pipe
    // counts as outside the table and falls through to startTable.
    const auto block = findBlock(context);
    if (!block) {
        if (backward) return std::nullopt;
        return startTable(context);
    }
    const int m = widestRow(block->rows);
    const int r = block->row;
    const int c = block->column;
    QList<Row> rows = TableLayout::normalizedRows(block->rows);
    if (!backward) {
        // With two columns and the caret in column 1, every row gains a cell and the caret moves
        // to the new column 2. Delimiter rows get "---", since one blank cell would make them
        // count as content rows.
        if (c + 1 >= m) {
            for (int k = 0; k < rows.size(); ++k) {
                rows[k].cells.append(isDelimiterRow(k, rows)
                                         ? TableLayout::makeCell(QStringLiteral("---"))
                                         : Cell{});
            }
        }
        return tableEdit(rows, *block, context, Target{r, c + 1, 0});
    }
    if (c > 0) return tableEdit(rows, *block, context, Target{r, c - 1, 0});
    // There is no cell to the left, so the caret keeps its place in the content and the table is
    // only re-aligned; Shift-Tab does not go up a row.
    return tableEdit(rows, *block, context, Target{r, 0, block->offset});
}

std::optional<TextEdit> startTable(const EditingContext& context) {
    const QString& text = context.text;
    const qsizetype caret = context.selectedRange.location;
    if (context.selectedRange.length != 0 || caret < 0 || caret > text.size()) return std::nullopt;
    if (LineHelpers::isInsideFencedCode(text, caret)) return std::nullopt;
    const LineInfo line = LineHelpers::lineInfo(text, caret);
    const QString& content = line.content;
    const qsizetype indent = line.indent.size();
    // A caret inside the indentation does not start a table.
    if (caret - line.range.location < indent) return std::nullopt;
    if (indent >= content.size() || content[indent] != u'|' || indent + 1 >= content.size())
        return std::nullopt;
    const QStringView rest = QStringView(content).mid(indent + 1);
    int backslashes = 0;
    bool substance = false;
    for (QChar ch : rest) {
        const char16_t u = ch.unicode();
        // An even run of backslashes leaves the pipe unescaped: "| a\|b" can still start a table,
        // while "| a\\|b" already has a second cell border and is refused.
        if (u == u'|' && backslashes % 2 == 0) return std::nullopt;  // a second, unescaped pipe
        backslashes = u == u'\\' ? backslashes + 1 : 0;
        // Blanks and backslashes alone are not enough to make a first cell.
        if (u != u'\\' && !ch.isSpace()) substance = true;
    }
    if (!substance) return std::nullopt;
    Row row;
    row.indent = line.indent;
    row.cells = {TableLayout::makeCell(rest.toString()), Cell{}};
    const QString formatted = TableLayout::format({row});
    const QString replacement = line.hasTrailingNewline ? formatted + u'\n' : formatted;
    qsizetype target = line.range.location;
    // The caret goes to the second, empty cell. "| text" becomes "| text |  |", whose second cell
    // opens at 7, so the caret lands at 8.
    if (const auto spans = rowSpans(LineHelpers::lineInfo(formatted, 0));
        spans && spans->spans.size() >= 2)
        target += spans->spans[1].contentStart;
    if (QStringView(text).mid(line.range.location, line.range.length) == replacement)
        return TextEdit::moveCaret(target);
    return TextEdit(line.range, replacement, TextRange(target, 0));
}

TextEdit insertRow(const EditingContext& context, const Block& block, bool above) {
    QList<Row> rows = TableLayout::normalizedRows(block.rows);
    const int c = block.row;
    bool contentAbove = false;
    for (int k = 0; k < c; ++k) contentAbove = contentAbove || isContentRow(k, rows);
    // Above a delimiter row with no content over it there is no header to precede, so the new row
    // goes below. Delimiter rows that follow are skipped: with the header at 0 and the delimiter
    // at 1, a row below the header is inserted at 2.
    if (!above || (isDelimiterRow(c, rows) && !contentAbove)) {
        int k = c + 1;
        while (k < rows.size() && isDelimiterRow(k, rows)) ++k;
        return insertRowEdit(emptyRow(c, rows), k, rows, block, context);
    }
    int t = c;
    // On a delimiter row, "above" refers to the nearest content row over it; the check before has
    // made sure that one exists.
    if (!isContentRow(t, rows)) {
        while (t > 0 && !isContentRow(t, rows)) --t;
    }
    bool onlyDelimitersAbove = true;
    for (int k = 0; k < t; ++k) onlyDelimitersAbove = onlyDelimitersAbove && isDelimiterRow(k, rows);
    if (onlyDelimitersAbove && isDelimiterRow(t + 1, rows)) {
        // A new header: the empty row goes above the old one, the delimiter rows that followed
        // the old header follow the new one, and the old header becomes the first body row.
        const Row fresh = emptyRow(t, rows);
        // For header, delimiter, body with t = 0, end becomes 2 and the result is empty,
        // delimiter, header, body.
        int end = t + 1;
        while (end < rows.size() && isDelimiterRow(end, rows)) ++end;
        QList<Row> reordered = rows.mid(0, t);
        reordered.append(fresh);
        reordered.append(rows.mid(t + 1, end - t - 1));
        reordered.append(rows[t]);
        reordered.append(rows.mid(end));
        return tableEdit(reordered, block, context, Target{t, 0, 0});
    }
    return insertRowEdit(emptyRow(t, rows), t, rows, block, context);
}

std::optional<TextEdit> moveColumn(const EditingContext& context, bool right) {
    EditingContext collapsed = context;
    // Collapsing the selection lets one that spans several cells count as the cell where it
    // starts.
    collapsed.selectedRange.length = 0;
    const auto block = findBlock(collapsed);
    if (!block) return std::nullopt;
    const qsizetype start = context.selectedRange.location;
    const int m = widestRow(block->rows);
    const int c = block->column;
    const int t = right ? c + 1 : c - 1;
    if (t < 0 || t >= m) return TextEdit::moveCaret(start);
    QList<Row> rows = TableLayout::normalizedRows(block->rows);
    // Delimiter cells are swapped too, so a column takes its alignment along. Padding beforehand
    // gives short rows both cells.
    for (Row& row : rows)
        if (c < row.cells.size() && t < row.cells.size()) row.cells.swapItemsAt(c, t);
    return tableEdit(rows, *block, context, Target{block->row, t, block->offset});
}

std::optional<TextEdit> returnEdit(const EditingContext& context) {
    const auto block = findBlock(context);
    if (!block) return std::nullopt;
    return newlineEdit(context, *block);
}

std::optional<TextEdit> tabEdit(const EditingContext& context, bool backward) {
    return moveToCell(context, backward);
}

std::optional<TextEdit> moveColumnEdit(const EditingContext& context, bool right) {
    return moveColumn(context, right);
}

std::optional<TextEdit> insertRowBelowEdit(const EditingContext& context) {
    return insertRowEdit(context, false);
}

std::optional<TextEdit> insertRowEdit(const EditingContext& context, bool above) {
    // Uses the wider lookup, so rows can also be inserted with the caret in the indentation or
    // behind the final pipe.
    const auto found = block(context);
    if (!found) return std::nullopt;
    return insertRow(context, *found, above);
}

}  // namespace MarkdownEditing::TableEditing
