#pragma once
// Typing in pipe tables: Return goes to (or makes) the next row, Tab and Shift-Tab move between
// cells (Tab in the last column adds one, Tab on a line that begins with a lone pipe starts a
// table), rows are inserted below or above the current one and columns move left or right.
// Every operation re-aligns the whole table and leaves a caret in a cell.
#include <QList>
#include <optional>

#include "MarkdownEditing/EditingContext.h"
#include "MarkdownEditing/TableEditing.h"
#include "MarkdownEditing/TableLayout.h"
#include "MarkdownEditing/TextEdit.h"

namespace MarkdownEditing::TableEditing {

// Return inside the table of the block.
TextEdit newlineEdit(const EditingContext& context, const Block& block);
// Tab (backward false) or Shift-Tab; outside a table Tab may start one, Shift-Tab gives none.
std::optional<TextEdit> moveToCell(const EditingContext& context, bool backward);
// "| text" with the caret on it becomes the two-cell row "| text |  |".
std::optional<TextEdit> startTable(const EditingContext& context);
// An empty row below or above the caret's row, keeping the header above the delimiter row.
TextEdit insertRow(const EditingContext& context, const Block& block, bool above);
// Swaps the caret's column with its right or left neighbour in every row; a caret move when
// there is no neighbour.
std::optional<TextEdit> moveColumn(const EditingContext& context, bool right);

// A row with the indentation of row t and as many empty cells as the widest row.
TableLayout::Row emptyRow(int t, const QList<TableLayout::Row>& rows);
// Inserts the row at the index and answers the edit with the caret in its first cell.
TextEdit insertRowEdit(const TableLayout::Row& row, int index, QList<TableLayout::Row> rows,
                       const Block& block, const EditingContext& context);

// Entry points that find the block themselves.
std::optional<TextEdit> returnEdit(const EditingContext& context);
std::optional<TextEdit> tabEdit(const EditingContext& context, bool backward);
std::optional<TextEdit> moveColumnEdit(const EditingContext& context, bool right);
std::optional<TextEdit> insertRowBelowEdit(const EditingContext& context);
std::optional<TextEdit> insertRowEdit(const EditingContext& context, bool above);

}  // namespace MarkdownEditing::TableEditing
