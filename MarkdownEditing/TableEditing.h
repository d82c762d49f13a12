#pragma once
// The pipe table around the caret: which lines form it, which row and cell hold the caret, and
// where each cell of a line begins and ends. A table line is one TableLayout::row accepts; a
// table block is a maximal run of such lines outside fenced code (one line is enough).
#include <QList>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/LineInfo.h"
#include "MarkdownEditing/TableLayout.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing::TableEditing {

// One cell of one line; offsets in UTF-16 units from the start of the line.
struct Span {
    int column = 0;
    qsizetype start = 0;         // the pipe that opens the cell
    qsizetype end = 0;           // the pipe that closes it (the next cell's opening pipe)
    qsizetype contentStart = 0;  // first non-blank unit; just after the pipe for a blank cell
    qsizetype contentLength = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

struct RowSpans {
    TableLayout::Row row;
    QList<Span> spans;  // at least one
    friend bool operator==(const RowSpans&, const RowSpans&) = default;
};

struct Block {
    TextRange range;  // first table line to the end of the last, its line break included
    QList<TableLayout::Row> rows;  // as parsed, not filled up
    bool trailingNewline = false;
    int row = 0;     // the caret's line
    int column = 0;  // the caret's cell
    qsizetype offset = 0;  // caret distance from the cell content's start, within the content
    friend bool operator==(const Block&, const Block&) = default;
};

// The line's row and the spans of its closed cells, or none.
std::optional<RowSpans> rowSpans(const LineInfo& line);
// The span holding the offset: start <= offset < end, the last span also at its end.
std::optional<Span> span(qsizetype offset, const QList<Span>& spans);
// The table holding the caret (or a selection inside one cell); none elsewhere.
std::optional<Block> findBlock(const EditingContext& context);
// findBlock, or else, with the caret in the indentation, after the final pipe or with a
// selection across cells, the block of the caret line with the caret moved into its cells.
std::optional<Block> block(const EditingContext& context);
// The row exists, has a cell, and every cell is a delimiter cell.
bool isDelimiterRow(int index, const QList<TableLayout::Row>& rows);

}  // namespace MarkdownEditing::TableEditing
