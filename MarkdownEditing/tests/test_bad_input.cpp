// Hostile input: huge lines, runs of brackets, pipes and backticks, lone surrogates, odd line
// breaks. Every reader answers as usual and stays linear: each call below would take minutes
// if it were quadratic, and finishes in well under a second when it is not.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>

#include "MarkdownEditing/CodeSpelling.h"
#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/MarkdownKeyChord.h"
#include "MarkdownEditing/ReferenceLabels.h"
#include "MarkdownEditing/TableEditing.h"
#include "MarkdownEditing/TableLayout.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;

namespace {

// Counted in UTF-16 code units: 1,048,576 of them, which take twice as many bytes in a QString.
constexpr qsizetype kMegabyte = 1 << 20;
constexpr qint64 kBoundMs = testsupport::kEndsWithinMillis;  // quadratic means hours

// The time is checked only once fn has returned, so a slow call is reported under its name and not
// cut short. A fatal assertion inside fn leaves only the lambda, and the test goes on with the
// next group.
void expectFast(const char* what, const std::function<void()>& fn) {
    QElapsedTimer timer;
    timer.start();
    fn();
    EXPECT_LT(timer.elapsed(), kBoundMs) << what;
}

}  // namespace

TEST(EditingBadInput, OneMegabyteLines) {
    const QString spaces(kMegabyte, u' ');
    expectFast("fence followed by spaces", [&] {
        // Trailing spaces alone leave a valid fence, but text with a space inside it, as in "x y",
        // does not. The answer depends on what stands after the long run, so the run has to be
        // crossed.
        EXPECT_FALSE(LineHelpers::codeFence("```" + spaces + "x y"));
        EXPECT_TRUE(LineHelpers::codeFence("```" + spaces));
        EXPECT_FALSE(LineHelpers::codeFence(QString(kMegabyte, u'`') + "x y"));
    });
    expectFast("list items", [&] {
        // A run of digits without a delimiter after it is no list marker, however long it is.
        EXPECT_FALSE(LineHelpers::listMatch(QString(kMegabyte, u'9') + "x"));
        EXPECT_TRUE(LineHelpers::listMatch("- [ ]" + spaces + "x"));
        EXPECT_EQ(LineHelpers::listMatch(spaces + "- a")->content, "a");
    });
    const QString line = "- " + QString(kMegabyte, u'a');
    expectFast("line walks", [&] {
        EXPECT_EQ(LineHelpers::lineInfo(line, line.size() / 2).range, TextRange(0, line.size()));
        EXPECT_FALSE(LineHelpers::isInsideFencedCode(line, line.size()));
        // This line has no indentation to take a unit from, and a tab is the answer expected then.
        EXPECT_EQ(LineHelpers::detectIndentUnit(line, line.size() / 2), "\t");
        EXPECT_EQ(LineHelpers::nextOrderedNumber(line, line.size(), "", 4), 1);
        EXPECT_TRUE(LineHelpers::blockquotePrefix(">" + spaces + ">x"));
        EXPECT_TRUE(LineHelpers::isBlank(spaces));
    });
}

TEST(EditingBadInput, RunsOfBrackets) {
    expectFast("unclosed brackets", [] {
        // Each opening bracket could start its own search for a closing one. Searching to the end
        // every time would take about n²/2 steps, or some 550 billion for this string.
        const QString open(kMegabyte, u'[');
        EXPECT_TRUE(ReferenceLabels::shortcutReferences(open).isEmpty());
        EXPECT_TRUE(ReferenceLabels::referenceLabels(open, 0, false).usages.isEmpty());
        EXPECT_TRUE(ReferenceLabels::footnoteLabels(QString("[^").repeated(kMegabyte / 2), 0,
                                                    false)
                        .usages.isEmpty());
        EXPECT_TRUE(ReferenceLabels::referenceLabels("[a][" + open, 0, false).usages.isEmpty());
    });
    expectFast("many closed labels after a long marker", [] {
        // Reading the marker of 524,288 digits again for each of the 100,000 labels would cost
        // over 50 billion steps.
        const QString line = QString(kMegabyte / 2, u'1') + ". " + QString("[x] ").repeated(100000);
        EXPECT_EQ(ReferenceLabels::shortcutReferences(line).size(), 99999);  // the first is a box
    });
}

TEST(EditingBadInput, TenThousandPipes) {
    // One leading pipe and 10,000 times "a|" make 10,001 pipes, which enclose 10,000 cells.
    const QString pipes = "|" + QString("a|").repeated(10000);
    expectFast("rows, spans, blocks and formatting", [&] {
        const auto row = TableLayout::row(pipes);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->cells.size(), 10000);
        const QString table = pipes + "\n" + "|" + QString("-|").repeated(10000) + "\n" + pipes;
        // Offset 5 in "|a|a|a|" lies just before the third "a", which is column 2 counted from
        // zero.
        const auto block = TableEditing::findBlock(EditingContext(table, TextRange(5, 0)));
        ASSERT_TRUE(block);
        EXPECT_EQ(block->rows.size(), 3);
        EXPECT_EQ(block->column, 2);
        const QString formatted = TableLayout::format(block->rows);
        // Three rows are joined by two line breaks, with none after the last row.
        EXPECT_EQ(formatted.count(u'\n'), 2);
        // Splitting keeps the empty pieces outside the first and last pipe, so 10,000 pipes give
        // 10,001 pieces. Backslashes without a pipe leave a single piece.
        EXPECT_EQ(TableLayout::splitCells(QString(10000, u'|')).size(), 10001);
        EXPECT_EQ(TableLayout::splitCells(QString(kMegabyte, u'\\')).size(), 1);
    });
    expectFast("a long table with a fence far above", [] {
        // Whether a row is code depends on the fences above it. This fence is closed, so the table
        // counts, but looking for it again from each of the 20,000 rows would be quadratic.
        QString text = "```\nx\n```\n";
        for (int i = 0; i < 20000; ++i) text += "| a | b |\n";
        // A row has ten characters with its line break, so five from the end is inside the second
        // cell of the last row.
        const auto block = TableEditing::findBlock(EditingContext(text, TextRange(text.size() - 5, 0)));
        ASSERT_TRUE(block);
        EXPECT_EQ(block->rows.size(), 20000);
    });
}

TEST(EditingBadInput, BackticksAndFences) {
    expectFast("code ranges", [] {
        EXPECT_TRUE(CodeSpelling::codeRanges("`" + QString(kMegabyte, u'a')).isEmpty());
        EXPECT_EQ(CodeSpelling::codeRanges(QString(kMegabyte, u'`')).size(), 1);  // a fence line
        QString fences;
        // The fence lines open and close in turn, so every second "`a`" is inside a block and the
        // others are inline code. The 100,000 lines give as many ranges.
        for (int i = 0; i < 50000; ++i) fences += "```\n`a`\n";
        EXPECT_EQ(CodeSpelling::codeRanges(fences).size(), 100000);
        EXPECT_FALSE(CodeSpelling::rangeIntersectsCode(TextRange(0, 0), QString(kMegabyte, u'x')));
    });
}

TEST(EditingBadInput, OddCharactersAndLineBreaks) {
    // Lone surrogates, NUL and the Unicode separators are characters like others.
    const QString lone = QString::fromUtf16(u"\xDC00- [x] \xD800 |\xD800|\u2028`\xDFFF`");
    // Runs from one before the start to one past the end, and the ranges reach further still. The
    // results are dropped: what counts is that each call returns for any such position.
    for (qsizetype i = -1; i <= lone.size() + 1; ++i) {
        (void)LineHelpers::lineInfo(lone, i);
        (void)LineHelpers::isInsideFencedCode(lone, i);
        (void)TableEditing::block(EditingContext(lone, TextRange(i, 1)));
        (void)CodeSpelling::rangeIntersectsCode(TextRange(i, 2), lone);
    }
    EXPECT_EQ(LineHelpers::listMatch(QString::fromUtf16(u"- \xD800"))->content,
              QString::fromUtf16(u"\xD800"));
    EXPECT_EQ(TableLayout::row(QString::fromUtf16(u"|\xD800|"))->cells.size(), 1);
    QString nul = "| a |";
    // Index 2 is the "a". A QString carries its length, so a NUL must come back as cell content
    // and not end the text.
    nul[2] = QChar(0);
    EXPECT_EQ(TableLayout::row(nul)->cells[0].content, QString(QChar(0)));

    QString crOnly;
    // A lone CR ends a line. The text finishes with one, and the expected count of 100,000 shows
    // that no empty line is reported after it.
    for (int i = 0; i < 100000; ++i) crOnly += "- item\r";
    expectFast("CR-only text", [&] {
        int lines = 0;
        LineHelpers::forEachLine(crOnly, [&](const LineInfo&) { ++lines; });
        EXPECT_EQ(lines, 100000);
        EXPECT_FALSE(LineHelpers::isInsideFencedCode(crOnly, crOnly.size()));
        EXPECT_EQ(LineHelpers::nextOrderedNumber(crOnly, crOnly.size(), "", 4), 1);
    });
}

TEST(EditingBadInput, HugeChordStrings) {
    expectFast("chord lists", [] {
        // All three malformed lists are about 100 KB long: 12,800 times the eight characters of
        // "command+" is 102,400. In the third the fault is at the very end, after all the
        // modifiers.
        EXPECT_FALSE(MarkdownKeyChord::parseList(QString(100 * 1024, u'+')));
        EXPECT_FALSE(MarkdownKeyChord::parseList(QString(100 * 1024, u',')));
        EXPECT_FALSE(MarkdownKeyChord::parseList(QString("command+").repeated(12800) + "xy"));
        // Repeated chords are kept, so 10,000 equal ones and "f6" make 10,001.
        EXPECT_EQ(MarkdownKeyChord::parseList(QString("command+b,").repeated(10000) + "f6")->size(),
                  10001);
        EXPECT_FALSE(MarkdownKeyChord::fromText(QString(100 * 1024, u'a')));
    });
}
