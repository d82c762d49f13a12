// Return, Tab, row insertion and column moves in pipe tables.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "MarkdownEditing/TableEditingOperations.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::TableEditing;

namespace {

// "@" marks the caret; "{" and "}" the selection.
EditingContext contextOf(QString marked) {
    // Both marks are located before either is removed. In "| {a} | b |" they stand at 2 and 4, and
    // the context becomes "| a | b |" with the range (2, 1). A text with "{" is read as a
    // selection, so an "@" in it would stay as text.
    const qsizetype open = marked.indexOf(u'{');
    if (open >= 0) {
        const qsizetype close = marked.indexOf(u'}');
        // The later mark goes first, so that open still points at its own brace. The length then
        // leaves out the opening brace: close - open - 1.
        marked.remove(close, 1);
        marked.remove(open, 1);
        return EditingContext(marked, TextRange(open, close - open - 1));
    }
    // The index of the mark is also the caret's location once the mark is gone. A text without a
    // brace needs an "@", as indexOf gives -1 otherwise and that is no caret position.
    const qsizetype caret = marked.indexOf(u'@');
    marked.remove(caret, 1);
    return EditingContext(marked, TextRange(caret, 0));
}

QString applied(const EditingContext& context, const std::optional<TextEdit>& edit) {
    if (!edit) return "<none>";
    // Even an edit made from a selection has to end in a bare caret. EXPECT is used because the
    // ASSERT macros need a function that returns void.
    EXPECT_EQ(edit->selectedRange.length, 0);
    QString text = context.text;
    text.replace(edit->range.location, edit->range.length, edit->replacement);
    return text.insert(edit->selectedRange.location, u'@');
}

enum class Op { ret, tab, shiftTab, rowBelow, rowAbove, right, left };

// Gives the table cases one way to name an operation. The flag of tabEdit is true for Shift-Tab,
// that of insertRowEdit for a row above, and that of moveColumnEdit for a move to the right.
std::optional<TextEdit> run(Op op, const EditingContext& c) {
    switch (op) {
        case Op::ret: return returnEdit(c);
        case Op::tab: return tabEdit(c, false);
        case Op::shiftTab: return tabEdit(c, true);
        case Op::rowBelow: return insertRowBelowEdit(c);
        case Op::rowAbove: return insertRowEdit(c, true);
        case Op::right: return moveColumnEdit(c, true);
        case Op::left: return moveColumnEdit(c, false);
    }
    // Each enumerator returns inside the switch, so this only gives the function a value on its
    // last path.
    return std::nullopt;
}

struct Case {
    Op op;
    QString before;
    QString after;
};

// The same context goes to the operation and to applied, because the edit's offsets count in the
// text without its marks.
void check(const QList<Case>& cases) {
    for (const Case& c : cases) {
        const EditingContext context = contextOf(c.before);
        EXPECT_EQ(applied(context, run(c.op, context)), c.after) << c.before.toStdString();
    }
}

// The content cells are one wide and the delimiter cells three, so an edit that formats the block
// also pads the rows the caret never touches.
const QString kTable = "| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n";

// Puts the caret before the character at the given offset. It works on a copy, so the shared table
// keeps its text.
QString marked(const QString& text, qsizetype at) {
    QString s = text;
    return s.insert(at, u'@');
}

}  // namespace

// Return in a lone header adds a delimiter row and an empty row. With a row below, it moves to the
// first cell of the next row that is no delimiter row; on the last row it appends one, unless that
// row is already empty. In an empty cell the caret stands right after the pipe.
TEST(TableEditing, Return) {
    check({
        {Op::ret, "| Name | Qty@ |", "| Name | Qty |\n| ---- | --- |\n|@      |     |"},
        {Op::ret, "| Na@me | Qty |\n", "| Name | Qty |\n| ---- | --- |\n|@      |     |\n"},
        {Op::ret, "| h |\n| x@ |\nafter", "| h |\n| x |\n|@   |\nafter"},  // the header is above
        {Op::ret, "| a | b |\n| --- | --- |\n| 1 | 2@ |",
         "| a   | b   |\n| --- | --- |\n| 1   | 2   |\n|@     |     |"},
        {Op::ret, marked(kTable, kTable.indexOf("1")),
         "| a   | b   |\n| --- | --- |\n| 1   | 2   |\n| @3   | 4   |\n"},
        {Op::ret, "| a | b |\n| --- | --- |\n|  @ |   |",
         "| a   | b   |\n| --- | --- |\n|@     |     |"},
        {Op::ret, "| a | b |\n| -@-- | --- |\n| 1 | 2 |",
         "| a   | b   |\n| --- | --- |\n| @1   | 2   |"},
        {Op::ret, "| a | b |\n| -@-- | --- |", "| a   | b   |\n| --- | --- |\n|@     |     |"},
        {Op::ret, "| a | b |@ ", "<none>"},          // after the final pipe
        {Op::ret, "| a | b |\n| --- | --- |\n| 1 | 2 |@", "<none>"},
        {Op::ret, "```\n| a |@\n```", "<none>"},
        // An aligned table where Return only moves down: a pure caret move.
        {Op::ret, "| a   |\n| --- |\n| b@   |\n| c   |", "| a   |\n| --- |\n| b   |\n| @c   |"},
        // CR LF line ends are rewritten with LF.
        {Op::ret, "| a |\r\n| --- |\r\n| b@ |\r\n", "| a   |\n| --- |\n| b   |\n|@     |\n"},
        // A selection inside a cell is not deleted.
        {Op::ret, "| a | b |\n| --- | --- |\n| {xy} | 2 |",
         "| a   | b   |\n| --- | --- |\n| xy  | 2   |\n|@     |     |"},
        // New rows take the indentation of the row they are modelled on.
        {Op::ret, "  | a |\n| --- |\n  | b@ |", "  | a   |\n| --- |\n  | b   |\n  |@     |"},
    });
    const EditingContext plain = contextOf("| a | b |@ ");
    EXPECT_FALSE(findBlock(plain));
}

// On an unclosed line with one filled cell, Tab closes that cell and opens an empty one; an
// escaped pipe does not count as a second cell. Inside a table Tab goes to the next cell, and from
// the last header cell it adds a column, filling "| 1 |" up to three cells. Shift-Tab in the first
// cell formats the table but leaves the caret at its place in the content.
TEST(TableEditing, TabAndShiftTab) {
    check({
        {Op::tab, "| Name@", "| Name |@  |"},
        {Op::tab, "  | Name@\nnext", "  | Name |@  |\nnext"},
        {Op::tab, "|@", "<none>"},
        {Op::tab, "| @", "<none>"},
        {Op::tab, "| a | b@", "<none>"},
        {Op::tab, "| a \\| b@", "| a \\| b |@  |"},
        {Op::tab, "| \\\\@", "<none>"},
        {Op::tab, " @ | a", "<none>"},  // the caret in the indentation
        {Op::shiftTab, "| Name@", "<none>"},
        {Op::tab, "| a@ | b |\n| --- | --- |", "| a   | @b   |\n| --- | --- |"},
        {Op::tab, "| a | b@ |\n| --- | --- |\n| 1 |",
         "| a   | b   |@     |\n| --- | --- | --- |\n| 1   |     |     |"},
        {Op::shiftTab, "| a | b@ |\n| --- | --- |", "| @a   | b   |\n| --- | --- |"},
        {Op::shiftTab, "| abc | b@ |", "| @abc | b |"},
        {Op::shiftTab, "| ab@c | b |\n| - |", "| ab@c | b   |\n| --- | --- |"},
        {Op::tab, "| a | b |\n| --- | --- |\n| {1} | 2 |",
         "| a   | b   |\n| --- | --- |\n| 1   | @2   |"},
    });
}

// A new row must not come between the header and its delimiter rows. Below the header therefore
// means below the delimiter, and above it makes the new row the header while "h" moves under every
// delimiter row that follows, two of them in the ":-:" case. A caret on the delimiter row acts
// like one in the header.
TEST(TableEditing, RowInsertion) {
    const QString header = "| h@ |\n| --- |\n| b |";
    check({
        {Op::rowBelow, header, "| h   |\n| --- |\n|@     |\n| b   |"},
        {Op::rowAbove, header, "|@     |\n| --- |\n| h   |\n| b   |"},
        {Op::rowAbove, "| h |\n| -@-- |\n| b |", "|@     |\n| --- |\n| h   |\n| b   |"},
        {Op::rowBelow, "| h |\n| -@-- |\n| b |", "| h   |\n| --- |\n|@     |\n| b   |"},
        {Op::rowBelow, "| h |\n| --- |\n| b@ |", "| h   |\n| --- |\n| b   |\n|@     |"},
        {Op::rowAbove, "| h |\n| --- |\n| b@ |", "| h   |\n| --- |\n|@     |\n| b   |"},
        {Op::rowAbove, "| h |\n| --- |\n| :-: |\n| b |\n| c@ |",
         "| h     |\n| ----- |\n| :---: |\n| b     |\n|@       |\n| c     |"},
        {Op::rowAbove, "| h@ |\n| --- |\n| :-: |\n| b |",
         "|@       |\n| ----- |\n| :---: |\n| h     |\n| b     |"},
        // The forgiving block: the caret after the final pipe or in the indentation.
        {Op::rowBelow, "| a |@\n| --- |", "| a   |\n| --- |\n|@     |"},
        {Op::rowBelow, " @ | a |", "  | a |\n  |@   |"},
        {Op::rowBelow, "no table@", "<none>"},
        {Op::rowBelow, "| a | b |\n| -- |\n| {1 | 2} |",
         "| a   | b   |\n| --- | --- |\n| 1   | 2   |\n|@     |     |"},
    });
}

// A column moves with its delimiter cell, so its alignment goes along, and the caret stays with
// its content. At the outer edge the result is an edit that leaves the text alone, not a missing
// edit, so the key still counts as handled.
TEST(TableEditing, ColumnMoves) {
    check({
        {Op::right, "| a@ | bb |\n| :-- | --: |\n| 1 | 2 |",
         "|   bb | a@    |\n| ---: | :--- |\n|    2 | 1    |"},
        {Op::left, "| a | bb@ |\n| :-- | --: |", "|   bb@ | a    |\n| ---: | :--- |"},
        {Op::right, "| a | b@ |", "| a | b@ |"},  // no neighbour: handled, nothing changes
        {Op::left, "| a@ | b |", "| a@ | b |"},
        {Op::left, "| {a} | b |", "| @a | b |"},   // a selection collapses to its start
        {Op::right, "| {a} | b |", "| b | @a |"},
        {Op::right, "| a |@ b", "<none>"},
    });
}

TEST(TableEditing, EmptyRowAndInsertion) {
    QList<TableLayout::Row> rows = {TableLayout::row("  | a | b | c |").value(),
                                    TableLayout::row("| x |").value()};
    // The index names the row to model on. Row 1 has no indentation, so the two blanks of row 0
    // must not show up, yet the new row gets three cells although row 1 has one.
    const TableLayout::Row empty = emptyRow(1, rows);
    EXPECT_EQ(empty.indent, "");
    EXPECT_EQ(empty.cells.size(), 3);
    // Without any rows there is still one cell, which gives a caret somewhere to stand.
    EXPECT_EQ(emptyRow(0, {}).cells.size(), 1);
    const EditingContext context = contextOf("| a@ |\n| b |");
    const auto block = findBlock(context);
    ASSERT_TRUE(block);
    // This overload takes a finished row and the index it will have: 1 puts it between "a" and
    // "b". Without a delimiter row the column stays one wide, so the empty cell is three blanks.
    EXPECT_EQ(applied(context, insertRowEdit(emptyRow(0, block->rows), 1, block->rows, *block,
                                             context)),
              "| a |\n|@   |\n| b |");
}

// The prose is 1,110,000 units long and the table has 5,003 rows. Work that went back to the start
// of the text for each row would read over five billion units, which the time bound is there to
// catch.
TEST(TableEditing, TablesAtTheEndOfALongTextStayLinear) {
    const QString prose = QString("Some prose line that is not a table.\n").repeated(30000);
    const QString table = "| a | b |\n| --- | --- |\n" + QString("| 1 | 2 |\n").repeated(5000);
    const QString text = prose + table + "| x | y |";
    QElapsedTimer timer;
    timer.start();
    // Five units before the end is offset 4 of "| x | y |", which belongs to column 1. The column
    // move to the left thus has a neighbour and must swap cells in every row.
    const EditingContext atEnd(text, TextRange(text.size() - 5, 0));
    EXPECT_TRUE(returnEdit(atEnd));
    EXPECT_TRUE(tabEdit(atEnd, false));
    EXPECT_TRUE(insertRowEdit(atEnd, true));
    EXPECT_TRUE(moveColumnEdit(atEnd, false));
    // One bound covers all four edits together; building the long text is not timed.
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
