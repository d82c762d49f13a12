/*
 * Pins down the exact text of three table steps: building a Markdown table from comma or tab
 * separated lines, padding cell values to given widths, and realigning tables already present in a
 * text. The first step lays out its cells by the same widths that the padding test spells out,
 * while cleaning uses a tighter frame of one blank on each side. Text without a usable table comes
 * back unchanged from both table functions. Both also limit padding, so that one huge cell cannot
 * multiply the size of the output.
 */
#include "app/processing/Tables.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include "tests/support/QtPrinters.h"

using namespace VTNSString;
using VTArrayAdditions::padValuesToWidths;

TEST(MarkdownTables, DelimitedTextBecomesPaddedTable) {
    // A cell is six characters wider than the longest text of its column, and the alignment mark
    // is two wider. "Alice" gives 5, so cells take 11 characters and the mark is a colon with six
    // dashes. Header texts are centred and data is left aligned.
    const QString expected =
        "\n\n\n|   Name    |   Age   |\n| :------ | :---- |\n| Bob       | 42      |\n"
        "| Alice     | 7       |\n[People]\n\n\n";
    EXPECT_EQ(markdownTableWithCaption("Name,Age\nBob,42\nAlice,7", "People"), expected);
    // Line ends of either kind and surrounding line breaks make no difference.
    EXPECT_EQ(markdownTableWithCaption("\r\nName,Age\r\nBob,42\rAlice,7\n\n", "People"), expected);

    const QString noCaption =
        "\n\n\n|   Name   |   Age   |\n| :----- | :---- |\n| Bob      | 42      |\n\n\n";
    // A null caption and an empty one both mean no caption line, rather than an empty pair of
    // brackets.
    EXPECT_EQ(markdownTableWithCaption("Name,Age\nBob,42", QString()), noCaption);
    EXPECT_EQ(markdownTableWithCaption("Name,Age\nBob,42", ""), noCaption);
    EXPECT_EQ(markdownTableWithCaption("a\tb\n1\t2", QString()),
              "\n\n\n|   a   |   b   |\n| :-- | :-- |\n| 1     | 2     |\n\n\n");
}

TEST(MarkdownTables, TextWithoutDataRowsComesBackAsItWas) {
    // The surrounding line breaks are still there in the result, so the text handed back is the
    // one passed in, not a trimmed copy.
    for (const QString& text : {QString("\n\nName,Age\n\n"), QString(""), QString("just one line")})
        EXPECT_EQ(markdownTableWithCaption(text, "C"), text);
}

TEST(MarkdownTables, PaddingByAlignment) {
    struct Case {
        const char* name;
        QVariantList values;
        QList<int> widths;
        QString alignment;
        QStringList expected;
    };
    // Text is padded to its width plus 4 and then framed by one blank on each side. "ab" at width
    // 5 is padded to 9: of the 7 spare blanks 3 go left and 4 right, and the frame makes that 4
    // and 5. Text longer than the width uses up the padding first, so seven characters at width 3
    // get just the frame.
    const QList<Case> cases = {
        {"left pads on the right", {"ab"}, {3}, "left", {" ab      "}},
        {"null alignment is left", {"ab"}, {3}, QString(), {" ab      "}},
        {"alignment ignores case", {"ab"}, {3}, "RIGHT", {"      ab "}},
        {"values are trimmed", {"  ab \n"}, {3}, "left", {" ab      "}},
        {"centre, odd rest goes right", {"ab"}, {5}, "center", {"    ab     "}},
        {"centre, even rest", {"abc"}, {5}, "middle", {"    abc    "}},
        {"text at the padded width is framed only", {"abcdefg"}, {3}, "left", {" abcdefg "}},
        {"non-string values use their text",
         {42, true},
         {2, 4},
         "left",
         {" 42     ", " true     "}},
        {"missing widths count as 0", {"a", "b"}, {1}, "left", {" a     ", " b    "}},
        {"empty text", {""}, {0}, "center", {"      "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(padValuesToWidths(c.values, c.widths, c.alignment), c.expected) << c.name;
}

// A table needs a header line directly above an alignment row, and at least one row below it.
// Lines around that stretch pass through untouched, which is why several cases expect their input
// back.
TEST(MarkdownTables, CleaningRealignsTables) {
    struct Case {
        const char* name;
        QString text, expected;
    };
    // Columns are at least as wide as the alignment cell they came with: :--- makes 4 and :---:
    // makes 5. The new alignment cell has that many dashes plus its colons, so it sticks out by
    // one or two. An entirely empty column gets no padding but still three dashes.
    const QList<Case> cases = {
        {"basic", "| a | bb |\n|---|---|\n| ccc | d |",
         "| a   | bb  |\n| --- | --- |\n| ccc | d   |"},
        {"alignment colons kept, cells one or two wider", "|a|b|c|\n|:---|---:|:---:|\n|1|2|3|",
         "| a    | b    | c     |\n| :---- | ----: | :-----: |\n| 1    | 2    | 3     |"},
        {"short rows get empty cells", "|a|b|c|\n|---|---|---|\n|1|",
         "| a   | b   | c   |\n| --- | --- | --- |\n| 1   |     |     |"},
        {"no outer bars", "a|b\n---|---\n1|2", "| a   | b   |\n| --- | --- |\n| 1   | 2   |"},
        {"text around the table stays", "Intro\n|a|b|\n|---|---|\n|1|2|\nAfter",
         "Intro\n| a   | b   |\n| --- | --- |\n| 1   | 2   |\nAfter"},
        {"a bar line before the header is plain text", "a|b\nc|d\n|---|---|\n|1|2|",
         "a|b\n| c   | d   |\n| --- | --- |\n| 1   | 2   |"},
        {"two dashes group but do not clean", "|a|b|\n|--|--|\n|1|2|", "|a|b|\n|--|--|\n|1|2|"},
        {"header and alignment only", "|a|b|\n|---|---|\nText", "|a|b|\n|---|---|\nText"},
        {"indented lines keep an empty first cell", "  | a |\n  |---|\n  | b |",
         "|  | a   |\n| --- | --- |\n|  | b   |"},
        {"escaped bar is cell text", "| a \\| b | c |\n|---|---|\n| 1 | 2 |",
         "| a \\| b | c   |\n| ------ | --- |\n| 1      | 2   |"},
        {"bar in a code span is cell text", "| `x|y` | c |\n|---|---|\n| 1 | 2 |",
         "| `x|y` | c   |\n| ----- | --- |\n| 1     | 2   |"},
        {"double backtick span", "| ``a|`b`` | c |\n|---|---|\n|1|2|",
         "| ``a|`b`` | c   |\n| -------- | --- |\n| 1        | 2   |"},
        {"an unclosed backtick is text", "| `a | b |\n|---|---|\n|1|2|",
         "| `a  | b   |\n| --- | --- |\n| 1   | 2   |"},
        {"escaped trailing bar is not a border", "| a | b\\|\n|---|---|\n|1|2|",
         "| a   | b\\| |\n| --- | --- |\n| 1   | 2   |"},
        {"carriage returns become line feeds", "|a|\r\n|---|\r\n|1|\r\n",
         "| a   |\n| --- |\n| 1   |\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByCleaningMarkdownTables(c.text), c.expected) << c.name;
}

TEST(MarkdownTables, SingleLinesAndNonTablesStayUntouched) {
    for (const QString& text : {QString("| a | b |"), QString("no bars"), QString(""),
                                QString("a\nb\nc"), QString("|a|\n|b|\n|c|")})
        EXPECT_EQ(stringByCleaningMarkdownTables(text), text);
    // A block is cleaned on its own: blank edge lines go, and an unusable block comes back as is.
    EXPECT_EQ(cleanedMarkdownTableFromBlock("\n  \n|a|\n|---|\n|1|\n\n"),
              "| a   |\n| --- |\n| 1   |");
    // The alignment row stands first here, so no line is left to serve as the header and the block
    // is unusable.
    EXPECT_EQ(cleanedMarkdownTableFromBlock("|---|\n|a|\n|1|"), "|---|\n|a|\n|1|");
    EXPECT_EQ(cleanedMarkdownTableFromBlock("|a|"), "|a|");
    EXPECT_EQ(cleanedMarkdownTableFromBlock(""), "");
}

TEST(MarkdownTables, BrokenSurrogatesAreKeptAsCellText) {
    const QString lone = QString(QChar(0xD800));
    // Unpaired surrogates would be replaced on a round trip through UTF-8, so the cells must stay
    // UTF-16 throughout. The lone one counts as one character: two blanks pad it to 3 and a third
    // is the frame.
    const QString text = "|" + lone + "|b|\n|---|---|\n|1|" + QString(QChar(0xDC00)) + "|";
    const QString cleaned = stringByCleaningMarkdownTables(text);
    EXPECT_TRUE(cleaned.contains(lone));
    EXPECT_TRUE(cleaned.contains(QChar(0xDC00)));
    EXPECT_TRUE(cleaned.startsWith("| " + lone + "   | b   |"));
}

TEST(MarkdownTables, PathologicalRowsStayProportionalToTheInput) {
    QElapsedTimer timer;
    timer.start();

    // One row with a quarter of a million bars above a hundred ordinary rows: aligning would
    // multiply the columns by the rows, so the table is left as written.
    QString manyColumns = QString("|a").repeated(250000) + "|\n|---|---|\n";
    manyColumns += QString("|1|2|\n").repeated(100);
    manyColumns.chop(1);
    EXPECT_EQ(stringByCleaningMarkdownTables(manyColumns), manyColumns);

    // One 1 MB cell above a thousand short rows: padding is capped, nothing is cut.
    const QString wide = QString(1024 * 1024, u'x');
    // Padding each of the thousand short rows to the 1 MB cell would take about a gigabyte,
    // although the input is barely over one megabyte.
    QString tall = "|h|\n|---|\n|" + wide + "|\n" + QString("|y|\n").repeated(1000) + "|z|";
    const QString cleaned = stringByCleaningMarkdownTables(tall);
    EXPECT_TRUE(cleaned.contains("| " + wide + " |"));
    EXPECT_TRUE(cleaned.endsWith(" |"));
    // This bound leaves room for some padding per row but fails as soon as the output grows with
    // rows times widest cell.
    EXPECT_LT(cleaned.size(), 12 * tall.size());

    // The same for delimited text.
    const QString csv = "h,k\n" + wide + ",1\n" + QString("y,2\n").repeated(1000);
    const QString table = markdownTableWithCaption(csv, QString());
    // The letter x occurs nowhere else in the input, so an equal count shows that the wide cell
    // was neither cut nor repeated.
    EXPECT_EQ(table.count(u'x'), wide.size());
    EXPECT_TRUE(table.startsWith("\n\n\n| "));
    EXPECT_LT(table.size(), 12 * csv.size());

    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
