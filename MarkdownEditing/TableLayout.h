#pragma once
// The pipe-table model: one line as a row of cells, delimiter cells ("---", ":---", "---:",
// ":---:"), ragged rows filled up, and rows written back as an aligned table. Widths count
// user-perceived characters (a wide character, an emoji sequence and a tab count one each).
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace MarkdownEditing::TableLayout {

enum class ColumnAlignment { left, center, right };

struct Separator {
    bool leftColon = false;
    bool rightColon = false;
    friend bool operator==(const Separator&, const Separator&) = default;
};

struct Cell {
    QString content;                     // trimmed; escaped pipes kept as written
    std::optional<Separator> separator;  // present exactly for a delimiter cell
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Row {
    QString indent;  // the spaces and tabs that begin the line
    QList<Cell> cells;
    friend bool operator==(const Row&, const Row&) = default;
};

// Splits the inside of a row (outer pipes removed) at every "|" not escaped by an odd run of
// backslashes. Never empty.
QStringList splitCells(const QString& inside);
// The delimiter form of a trimmed cell: one or more hyphens with an optional colon on either
// side; none otherwise.
std::optional<Separator> separator(const QString& cell);
// A line that, trimmed, begins and ends with "|" (at least two characters).
std::optional<Row> row(const QString& line);
// A line containing "|" with outer pipes optional; at least two cells. The indent is empty.
std::optional<Row> lenientRow(const QString& line);
// A cell made as the parsers make one: trimmed, then its separator read.
Cell makeCell(const QString& text);

// At least one cell, and every cell a delimiter cell.
bool isDelimiterRow(const Row& row);
// Every row filled up to the longest: with "---" cells in a delimiter row, empty cells else.
QList<Row> normalizedRows(const QList<Row>& rows);
// The widest cell of each column. A delimiter cell of a delimiter row counts at least three
// hyphens plus its colons; in a content row a cell such as "-" is plain text.
QList<int> columnWidths(const QList<Row>& rows);
// From the first delimiter row that has a cell in the column: both colons centre, a right
// colon alone right, otherwise left.
QList<ColumnAlignment> columnAlignments(const QList<Row>& rows, int count);
// The cell's text with one space on each side: a delimiter cell rebuilt from its colons and
// hyphens to the width, any other cell padded by the alignment.
QString formatCell(const Cell& cell, int width, ColumnAlignment alignment);
// The rows as an aligned table, one line per row joined by "\n", no line break at the end.
// Only the cells of delimiter rows are written as delimiters.
QString format(const QList<Row>& rows);

}  // namespace MarkdownEditing::TableLayout
