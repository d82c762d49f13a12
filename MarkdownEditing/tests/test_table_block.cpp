// The table around the caret and the cells of a table line.
#include <gtest/gtest.h>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TableEditing.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::TableEditing;

namespace {

std::optional<RowSpans> spansOf(const QString& line) {
    return rowSpans(LineHelpers::lineInfo(line, 0));
}

EditingContext at(const QString& text, qsizetype location, qsizetype length = 0) {
    return EditingContext(text, TextRange(location, length));
}

}  // namespace

TEST(TableBlock, SpansOfALine) {
    struct Case {
        QString line;
        QList<Span> spans;  // empty: no spans
    };
    const Case cases[] = {
        {"|  x  |", {{0, 0, 6, 3, 1}}},
        {"||", {{0, 0, 1, 1, 0}}},
        {"| a | b |", {{0, 0, 4, 2, 1}, {1, 4, 8, 6, 1}}},
        {QString::fromUtf16(u"| \U0001F600 |"), {{0, 0, 5, 2, 2}}},  // UTF-16 offsets
        {R"(| a \| b |)", {{0, 0, 9, 2, 6}}},             // an escaped pipe stays in the cell
        {R"(| a \\| b |)", {{0, 0, 6, 2, 4}, {1, 6, 10, 8, 1}}},
        {R"(| a \|)", {}},   // the final pipe is escaped: a row, but no closed cell
        {"  | a |", {{0, 2, 6, 4, 1}}},
        {QString::fromUtf16(u"\u00A0| a |"), {}},  // indented with a no-break space
        {"| a | b", {}},  // no row
    };
    for (const Case& c : cases) {
        const auto spans = spansOf(c.line);
        if (c.spans.isEmpty()) {
            EXPECT_FALSE(spans) << c.line.toStdString();
        } else {
            ASSERT_TRUE(spans) << c.line.toStdString();
            EXPECT_EQ(spans->spans, c.spans) << c.line.toStdString();
        }
    }
}

TEST(TableBlock, SpanAtAnOffset) {
    const QList<Span> spans = spansOf("| a | b |")->spans;
    for (qsizetype off = 0; off <= 10; ++off) {
        const auto s = span(off, spans);
        const int expected = off <= 3 ? 0 : off <= 8 ? 1 : -1;
        EXPECT_EQ(s ? s->column : -1, expected) << off;
    }
}

TEST(TableBlock, FindBlockAroundTheCaret) {
    const QString text =
        "intro\n"          // 0-5
        "| a | b |\n"      // 6-15
        "|---|---|\n"      // 16-25
        "  | c | d |\n"    // 26-37: its own indentation is fine as a neighbour
        "\n"               // 38
        "| e |";           // 39-43
    const auto b = findBlock(at(text, 6 + 6));  // in cell "b"
    ASSERT_TRUE(b);
    EXPECT_EQ(b->range, TextRange(6, 32));
    EXPECT_EQ(b->rows.size(), 3);
    EXPECT_TRUE(b->trailingNewline);
    EXPECT_EQ(b->row, 0);
    EXPECT_EQ(b->column, 1);
    EXPECT_EQ(b->offset, 0);

    const auto middle = findBlock(at(text, 16 + 1));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->row, 1);
    EXPECT_TRUE(isDelimiterRow(1, middle->rows));
    EXPECT_FALSE(isDelimiterRow(0, middle->rows));
    EXPECT_FALSE(isDelimiterRow(7, middle->rows));

    // A single line is a block of one row, with no line break after it.
    const auto single = findBlock(at(text, 41));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->range, TextRange(39, 5));
    EXPECT_EQ(single->rows.size(), 1);
    EXPECT_FALSE(single->trailingNewline);

    EXPECT_FALSE(findBlock(at(text, 2)));        // not a table line
    EXPECT_FALSE(findBlock(at(text, 6 + 9)));    // after the final pipe
    EXPECT_FALSE(findBlock(at(text, 26 + 1)));   // in the indentation
    EXPECT_FALSE(findBlock(at(text, 38)));       // the blank line
}

TEST(TableBlock, CaretOffsetInsideTheCell) {
    const QString line = "|  x  |";
    EXPECT_EQ(findBlock(at(line, 1))->offset, 0);
    EXPECT_EQ(findBlock(at(line, 3))->offset, 0);
    EXPECT_EQ(findBlock(at(line, 4))->offset, 1);
    EXPECT_EQ(findBlock(at(line, 5))->offset, 1);  // after the content
}

TEST(TableBlock, SelectionsStayInOneCell) {
    const QString text = "| abc | def |";
    EXPECT_TRUE(findBlock(at(text, 2, 3)));    // inside "abc"
    EXPECT_FALSE(findBlock(at(text, 2, 6)));   // into the next cell
    EXPECT_FALSE(findBlock(at(text + "\n| x |", 2, 14)));  // onto the next line
    EXPECT_FALSE(findBlock(at(text, 2, TextRange::NotFound)));
}

TEST(TableBlock, FencesAndNeighbours) {
    const QString text =
        "| a |\n"    // 0-5
        "```\n"      // 6-9
        "| b |\n"    // 10-15
        "| c |\n"    // 16-21
        "```\n"      // 22-25
        "| d |\n"    // 26-31
        R"(| e \|)" "\n"  // 32-38: no spans, but a row
        "| f |";     // 39-43
    EXPECT_FALSE(findBlock(at(text, 12)));  // table lines in fenced code form no block
    const auto top = findBlock(at(text, 2));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->range, TextRange(0, 6));  // the fence line ends it
    const auto bottom = findBlock(at(text, 41));
    ASSERT_TRUE(bottom);
    EXPECT_EQ(bottom->rows.size(), 3);  // "| d |", the escaped row, "| f |"
    EXPECT_EQ(bottom->row, 2);
    EXPECT_EQ(bottom->range, TextRange(26, 18));
    EXPECT_FALSE(findBlock(at(text, 34)));  // the caret on the row without spans
    EXPECT_FALSE(block(at(text, 34)));
}

TEST(TableBlock, ForgivingBlockMovesTheCaretIntoTheCells) {
    const QString text = "  | a | b |\n| c | d |";
    EXPECT_FALSE(findBlock(at(text, 1)));
    const auto indented = block(at(text, 1));  // caret in the indentation
    ASSERT_TRUE(indented);
    EXPECT_EQ(indented->column, 0);
    EXPECT_EQ(indented->rows.size(), 2);
    const auto after = block(at(text, 21));  // after the final pipe, at the end of the text
    ASSERT_TRUE(after);
    EXPECT_EQ(after->row, 1);
    EXPECT_EQ(after->column, 1);
    const auto across = block(at(text, 4, 5));  // a selection across cells
    ASSERT_TRUE(across);
    EXPECT_EQ(across->column, 0);
    EXPECT_FALSE(block(at("```\n| a |\n```", 5)));
    EXPECT_FALSE(block(at("no table", 3)));
    EXPECT_TRUE(block(at(text, -7)));  // clamped to the start
}
