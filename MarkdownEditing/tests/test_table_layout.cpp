// Pipe tables: splitting, delimiter cells, strict and lenient rows, filling and formatting.
#include <gtest/gtest.h>

#include "MarkdownEditing/TableLayout.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::TableLayout;

namespace {

// A missing row gives an empty list, whereas the row "||" gives a list with one empty string.
QStringList contents(const std::optional<Row>& row) {
    QStringList out;
    if (row) {
        for (const Cell& c : row->cells) out.append(c.content);
    }
    return out;
}

// Each line has to be a strict row, since the optional is dereferenced unchecked.
QString formatLines(const QStringList& lines) {
    QList<Row> rows;
    for (const QString& line : lines) rows.append(*row(line));
    return format(rows);
}

}  // namespace

// The input is the text between the outer pipes, and n splitting pipes give n + 1 cells, so even
// an empty text has one. A pipe splits after an even number of backslashes: none or two split, one
// or three do not. The pieces keep their blanks and their backslashes.
TEST(TableLayout, SplitCellsKeepsEscapedPipes) {
    struct Case {
        QString inside;
        QStringList cells;
    };
    const Case cases[] = {
        {"", {""}},
        {"a|b", {"a", "b"}},
        {"a|", {"a", ""}},
        {R"(a \| b)", {R"(a \| b)"}},
        {R"(a \\| b)", {R"(a \\)", " b"}},
        {R"(a \\\| b)", {R"(a \\\| b)"}},
        {"`x|y`", {"`x", "y`"}},  // code spans get no special treatment
        {"||", {"", "", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCells(c.inside), c.cells) << c.inside.toStdString();
}

// A delimiter cell is at least one hyphen with an optional colon at either end. The first flag
// stands for the colon on the left, the second for the one on the right.
TEST(TableLayout, SeparatorCells) {
    struct Case {
        QString cell;
        std::optional<Separator> separator;
    };
    const Case cases[] = {
        {"-", Separator{false, false}},      {"---", Separator{false, false}},
        {":-", Separator{true, false}},      {"-:", Separator{false, true}},
        {":-:", Separator{true, true}},      {":---:", Separator{true, true}},
        {":", std::nullopt},                 {"::", std::nullopt},
        {"- -", std::nullopt},               {"--a", std::nullopt},
        {":--::", std::nullopt},             {"", std::nullopt},
        {"\u2212\u2212\u2212", std::nullopt},  // minus signs are no hyphens
    };
    for (const Case& c : cases) EXPECT_EQ(separator(c.cell), c.separator) << c.cell.toStdString();
}

// A strict row needs a pipe at both ends, and one cell is enough. A lenient row may lack the outer
// pipes but needs two cells, so "| a | b" passes while "||" and "a |" do not. An escaped pipe does
// not separate cells for either.
TEST(TableLayout, StrictAndLenientRows) {
    struct Case {
        QString line;
        std::optional<QStringList> strict;
        std::optional<QStringList> lenient;
    };
    const Case cases[] = {
        {"|", std::nullopt, std::nullopt},
        {"||", QStringList{""}, std::nullopt},
        {"| a | b", std::nullopt, QStringList{"a", "b"}},
        {"a | b", std::nullopt, QStringList{"a", "b"}},
        {"a |", std::nullopt, std::nullopt},
        {"plain text", std::nullopt, std::nullopt},
        {R"(| a \| b |)", QStringList{R"(a \| b)"}, std::nullopt},
        {R"(| a \\| b |)", QStringList{R"(a \\)", "b"}, QStringList{R"(a \\)", "b"}},
        {R"(| a \|)", QStringList{R"(a \)"}, std::nullopt},  // the last pipe closes the row
        {"|  a  |   |", QStringList{"a", ""}, QStringList{"a", ""}},
        {"\t  | x | y |  ", QStringList{"x", "y"}, QStringList{"x", "y"}},
        {"\u00A0| x |", QStringList{"x"}, std::nullopt},  // trimmed of every space separator
    };
    for (const Case& c : cases) {
        const auto strict = row(c.line);
        // Presence is compared first, and the contents only when both sides have a value, so a
        // mismatch is reported without dereferencing an empty optional.
        EXPECT_EQ(strict.has_value(), c.strict.has_value()) << c.line.toStdString();
        if (strict && c.strict) {
            EXPECT_EQ(contents(strict), *c.strict) << c.line.toStdString();
        }
        const auto lenient = lenientRow(c.line);
        EXPECT_EQ(lenient.has_value(), c.lenient.has_value()) << c.line.toStdString();
        if (lenient && c.lenient) {
            EXPECT_EQ(contents(lenient), *c.lenient) << c.line.toStdString();
            // Lenient rows drop the indentation, even for the line that starts with a tab, while
            // the strict row below keeps it.
            EXPECT_EQ(lenient->indent, "");
        }
    }
    EXPECT_EQ(row("\t  | x |")->indent, "\t  ");
    // The parentheses keep the comma inside the braces from splitting the macro's arguments. The
    // separator belongs to the single cell, so its neighbour "b" has none.
    EXPECT_EQ(row("| :-: | b |")->cells[0].separator, (Separator{true, true}));
    EXPECT_FALSE(row("| :-: | b |")->cells[1].separator);
}

// A column is as wide as its widest content, but a delimiter cell needs three hyphens plus one
// place per colon. In the first example "Qty" is three wide and "--:" needs four, so the column is
// four. Without a delimiter row there is no such minimum, and single letters stay one wide. A lone
// "-" beside text is content and is not stretched.
TEST(TableLayout, FormatAlignsColumns) {
    struct Case {
        const char* what;
        QStringList lines;
        QString expected;
    };
    const Case cases[] = {
        {"the example", {"| Name | Qty |", "|:--|--:|", "| Apple | 3 |"},
         "| Name  |  Qty |\n| :---- | ---: |\n| Apple |    3 |"},
        {"delimiter wider than content", {"| a |", "|-|"}, "| a   |\n| --- |"},
        {"centred", {"| ab | c |", "|:-:|:--:|", "| x | yyyyy |"},
         "|  ab   |   c   |\n| :---: | :---: |\n|   x   | yyyyy |"},
        {"wide characters count one", {"| 日本 | x |", "|--|--|", "| ab | y |"},
         "| 日本  | x   |\n| --- | --- |\n| ab  | y   |"},
        {"each row keeps its indent", {"  | a |", "|---|"}, "  | a   |\n| --- |"},
        {"a body cell - is text", {"| Item | Qty |", "|---|--:|", "| Apple | - |"},
         "| Item  |  Qty |\n| ----- | ---: |\n| Apple |    - |"},
        {"alignment from the first delimiter row", {"| a |", "|--:|", "|:--|", "| b |"},
         "|    a |\n| ---: |\n| :--- |\n|    b |"},
        {"ragged rows render their own cells", {"| a | b | c |", "| d |"},
         "| a | b | c |\n| d |"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatLines(c.lines), c.expected) << c.what;
    // No rows give an empty text; the line breaks only stand between rows.
    EXPECT_EQ(format({}), "");
}

// Rows are filled up to the widest one, which may be the delimiter row, as it is here with three
// cells. Body rows get empty cells without a separator.
TEST(TableLayout, NormalizedRowsWidthsAndAlignments) {
    const QList<Row> rows = {*row("| a | b |"), *row("| :- | -: | --- |"), *row("| c |")};
    const QList<Row> filled = normalizedRows(rows);
    // The lines below index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(filled.size(), 3);
    for (const Row& r : filled) EXPECT_EQ(r.cells.size(), 3);
    EXPECT_EQ(contents(filled[0]), (QStringList{"a", "b", ""}));
    EXPECT_EQ(contents(filled[2]), (QStringList{"c", "", ""}));
    EXPECT_FALSE(filled[2].cells[2].separator);

    // A short delimiter row is filled with "---" and not with empty cells, so that it still counts
    // as a delimiter row and is formatted as one.
    const QList<Row> shortDelimiter = normalizedRows({*row("| a | b | c |"), *row("|---|")});
    EXPECT_EQ(contents(shortDelimiter[1]), (QStringList{"---", "---", "---"}));
    EXPECT_TRUE(isDelimiterRow(shortDelimiter[1]));
    EXPECT_EQ(format(shortDelimiter), "| a   | b   | c   |\n| --- | --- | --- |");

    // The widths come from the unfilled rows: ":-" and "-:" each need three hyphens and a colon,
    // which makes 4, and "---" needs 3. A delimiter without colons aligns left.
    EXPECT_EQ(columnWidths(rows), (QList<int>{4, 4, 3}));
    EXPECT_EQ(columnAlignments(rows, 3),
              (QList<ColumnAlignment>{ColumnAlignment::left, ColumnAlignment::right,
                                      ColumnAlignment::left}));
    EXPECT_TRUE(normalizedRows({}).isEmpty());
    // A row without cells has no cell that fails the test for a delimiter, so this case has to be
    // ruled out separately.
    EXPECT_FALSE(isDelimiterRow(Row{}));
}

// The width leaves out the one blank on each side, so "ab" at width 5 gives seven characters.
// Content wider than the width is never cut. A delimiter cell keeps to its own colons whatever
// alignment is passed, and grows to its minimum: ":-" at width 2 becomes ":---".
TEST(TableLayout, FormatCellPadsByAlignment) {
    const Cell ab = makeCell("ab");
    EXPECT_EQ(formatCell(ab, 5, ColumnAlignment::center), "  ab   ");  // one before, two after
    EXPECT_EQ(formatCell(ab, 5, ColumnAlignment::right), "    ab ");
    EXPECT_EQ(formatCell(ab, 1, ColumnAlignment::left), " ab ");
    EXPECT_EQ(formatCell(makeCell(":-"), 2, ColumnAlignment::right), " :--- ");
    EXPECT_EQ(formatCell(makeCell("-:"), 6, ColumnAlignment::left), " -----: ");
}
