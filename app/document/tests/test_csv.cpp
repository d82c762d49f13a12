/*
 * Checks the CSV reader from the bottom up: the splitting of one line into cells, the digit and
 * boolean tests, the choice of a separator, the building of rows and columns, and loading from a
 * file. Tables are built from literal text, with a separator either given or left to detection.
 * That choice matters beyond splitting, because a quoted line break is folded into its cell when
 * none is given. The tests share no state, and the last one works on real files.
 */
#include <QUrl>

#include <gtest/gtest.h>

#include "app/document/VTCSVTable.h"
#include "app/document/VTNonStringHandling.h"
#include "tests/support/TestSupport.h"

using VTNonStringHandling::columnsSeparatedByString;

TEST(CSVCells, SplittingOneLine) {
    struct Case {
        QString line, separator;
        QStringList cells;
    };
    // The cell count is the number of separators outside matched quotes plus one. That is why a
    // trailing comma yields a last empty cell and an empty line yields one empty cell, not an
    // empty list.
    const QList<Case> cases = {
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {"\"x,y\",z", ",", {"x,y", "z"}},
        {"\"say \"\"hi\"\"\",2", ",", {"say \"\"hi", "2"}},  // quotes at both ends go
        {"a\tb c", "\t", {"a", "b c"}},
        {"a;b", ";;", {"a", "b"}},  // only the first character counts
        {"1|2|3", "|", {"1", "2", "3"}},
        {"", ",", {""}},
        {"\"open,b", ",", {"open", "b"}},  // an unmatched quote splits like any character
    };
    for (const Case& c : cases)
        EXPECT_EQ(columnsSeparatedByString(c.line, c.separator), c.cells) << c.line.toStdString();
}

TEST(CSVCells, DigitAndBooleanTests) {
    for (const char* yes : {"", "0", "0123456789"}) EXPECT_TRUE(VTNonStringHandling::isDigit(yes));
    // The last string is an Arabic-Indic digit: a character that Unicode calls a digit still
    // fails, as 0 to 9 alone count. The empty string passes above, having no character to fail on.
    for (const char* no : {"1.5", "-1", " 1", "١"}) EXPECT_FALSE(VTNonStringHandling::isDigit(no));
    for (const char* yes : {"YES", "NO", "yes", "no", "TRUE", "FALSE", "true", "false"})
        EXPECT_TRUE(VTNonStringHandling::isBoolean(yes));
    // The word must be all capitals or all small letters, and surrounding space is not trimmed.
    for (const char* no : {"Yes", "True", "1", "", " yes"})
        EXPECT_FALSE(VTNonStringHandling::isBoolean(no));
}

TEST(CSVTable, SeparatorDetection) {
    struct Case {
        QString text, separator;
        qsizetype headerCount;
    };
    // The header and the 38 lines after it have two cells, the other 61 have four. Were those 61
    // scored as well, the semicolon counts would disagree and it would lose its score, as the
    // comma does in the third case.
    QString hundred = "a;b\n";
    for (int i = 2; i <= 39; ++i) hundred += "1;2\n";
    for (int i = 40; i <= 100; ++i) hundred += "1;2;3;4\n";  // beyond the sample
    const QList<Case> cases = {
        {"a,b\n1,2\n3,4", ",", 2},
        {"a b,c\n1 2,3\nx", ",", 2},  // comma and space tie at 2; comma comes first
        {"a,b\n1,2,3\nx", "\t", 1},   // comma has no score; tab is first of those scoring 1
        {"a\tb\tc\n1\t2\t3", "\t", 3},
        {"a:b:c\n1:2:3\n", ":", 3},
        {"only,a,header", ",", 3},
        {hundred, ";", 2},
    };
    for (const Case& c : cases) {
        const VTCSVTable table(c.text);
        EXPECT_EQ(table.columnSeperator(), c.separator) << c.text.left(30).toStdString();
        EXPECT_EQ(table.headers().size(), c.headerCount) << c.text.left(30).toStdString();
    }
}

TEST(CSVTable, RowsAndColumns) {
    // The blank lines at both ends vanish, but the one between pear and the quoted line stays as a
    // row of empty cells. A short line is padded with empty cells, and a cell beyond the headers,
    // here extra, is dropped.
    const VTCSVTable table("\n\nname,qty\napple,3\nname,qty\npear\n\n\"big, red\",7,extra\n\n",
                           ",");
    EXPECT_EQ(table.headers(), QStringList({"name", "qty"}));
    ASSERT_EQ(table.rows().size(), 4);  // the repeated header line is not a row
    EXPECT_EQ(table.rows()[0], (VTCSVTable::Row{{"name", "apple"}, {"qty", "3"}}));
    EXPECT_EQ(table.rows()[1], (VTCSVTable::Row{{"name", "pear"}, {"qty", ""}}));
    EXPECT_EQ(table.rows()[2], (VTCSVTable::Row{{"name", ""}, {"qty", ""}}));  // empty line
    EXPECT_EQ(table.rows()[3], (VTCSVTable::Row{{"name", "big, red"}, {"qty", "7"}}));
    // A column has one entry per row in row order, padding included, so index i in it matches
    // rows()[i].
    EXPECT_EQ(table.columns().value("qty"), QStringList({"3", "", "", "7"}));
    EXPECT_EQ(table.rowsOfValue("pear", "name").size(), 1);
    EXPECT_TRUE(table.rowsOfValue("Pear", "name").isEmpty());
    EXPECT_TRUE(table.rowsOfValue("pear", "nope").isEmpty());

    const VTCSVTable headerOnly("a,b");
    EXPECT_TRUE(headerOnly.rows().isEmpty());
    EXPECT_EQ(headerOnly.columns(),
              (QMap<QString, QStringList>{{"a", QStringList()}, {"b", QStringList()}}));

    const VTCSVTable duplicate("k,k\n1,2", ",");
    EXPECT_EQ(duplicate.rows()[0].value("k"), "2");  // the later cell wins
}

TEST(CSVTable, QuotedLineBreaksFoldIntoOneCell) {
    const VTCSVTable table("title,notes\nA,\"line one\nline two\"\nB,\"he said \"\"no\"\"\"");
    ASSERT_EQ(table.rows().size(), 2);
    EXPECT_EQ(table.rows()[0].value("notes"), "line one<br>line two");
    // The cell closes with three quotes in a row and all three go, while the pair before no is
    // kept as written.
    EXPECT_EQ(table.rows()[1].value("notes"), "he said \"\"no");  // doubled quotes inside stay

    // With a given separator nothing is folded: the line break becomes a space.
    const VTCSVTable plain("t,n\nA,\"x\ny\"", ",");
    ASSERT_EQ(plain.rows().size(), 1);
    EXPECT_EQ(plain.rows()[0].value("n"), "x y");
}

TEST(CSVTable, ReadingFiles) {
    const QString dir = testsupport::scratchDir();
    const QString csv = testsupport::writeFile(dir + "/t.csv", "\r\na;b\n1;2\n\n");
    const auto semicolon = VTCSVTable::initWithContentsOfURL(QUrl::fromLocalFile(csv), ";");
    EXPECT_EQ(semicolon.headers(), QStringList({"a", "b"}));
    EXPECT_EQ(semicolon.rows().size(), 1);
    // Loading without a separator does not detect one: the semicolon text comes back under the
    // single header a;b.
    const auto comma = VTCSVTable::initWithContentsOfURL(QUrl::fromLocalFile(csv));
    EXPECT_EQ(comma.headers(), QStringList({"a;b"}));

    // A lone E9 byte is not valid UTF-8. The load then gives a wholly empty table, as it does for
    // a missing file, instead of cells with replacement characters.
    const QString latin1 = testsupport::writeFile(dir + "/l.csv", "caf\xe9,b\n1,2");
    const auto bad = VTCSVTable::initWithContentsOfURL(QUrl::fromLocalFile(latin1));
    EXPECT_TRUE(bad.headers().isEmpty());
    EXPECT_TRUE(bad.rows().isEmpty());
    EXPECT_TRUE(bad.columns().isEmpty());
    EXPECT_TRUE(VTCSVTable::initWithContentsOfURL(QUrl::fromLocalFile(dir + "/none.csv"))
                    .headers()
                    .isEmpty());
}
