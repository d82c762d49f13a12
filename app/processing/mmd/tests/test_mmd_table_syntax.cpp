// MultiMarkdown's tables beyond cmark-gfm's: spans, header rows, bodies, tables without a
// header row, tab-separated cells and labelled captions.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

namespace {

// Default column group for two columns without alignment. The blank line at its end is part of the
// expected output, since the tests compare the whole HTML as exact text.
const char* const kCols2 = "<colgroup>\n<col/>\n<col/>\n</colgroup>\n\n";

// Puts the column group straight after the opening tag, so inner must hold the head and bodies and
// end with its own newline. A table with another column count, or with aligned columns, has to
// pass its own colgroup.
QString table(const QString& inner, const char* colgroup = kCols2) {
    return "<table>\n" + QString::fromUtf8(colgroup) + inner + "</table>\n";
}

}  // namespace

TEST(MmdTableSyntax, RowsSpansHeadersAndBodies) {
    // The expected HTML is a QString because it is joined at run time from table() and head, while
    // the input stays a plain literal.
    struct TableCase {
        const char* text;
        QString expected;
    };
    // Shared by the cases whose header is a plain a and b. The blank line at its end separates the
    // head from the first body.
    const QString head = "<thead>\n<tr>\n\t<th>a</th>\n\t<th>b</th>\n</tr>\n</thead>\n\n";
    // A span moves later cells along: in "| wide || x |" the first cell fills columns one and two,
    // so x falls in column three and gets no style, not the right alignment of column two. In "w
    // ||" the closing pipes alone make the span of two.
    for (const TableCase& c : {
             // No outer pipes.
             TableCase{
                 "a | b\n--|--\n1 | 2",
                 table(head + "<tbody>\n<tr>\n\t<td>1</td>\n\t<td>2</td>\n</tr>\n</tbody>\n")},
             // "||" spans two columns, keeping the column's alignment.
             TableCase{"| a | b | c |\n|:--|--:|---|\n| wide || x |\n| 1 | 2 | 3 |",
                       table("<thead>\n<tr>\n\t<th style=\"text-align:left;\">a</th>\n"
                             "\t<th style=\"text-align:right;\">b</th>\n\t<th>c</th>\n</tr>\n"
                             "</thead>\n\n<tbody>\n<tr>\n\t<td style=\"text-align:left;\" "
                             "colspan=\"2\">wide</td>\n\t<td>x</td>\n</tr>\n<tr>\n"
                             "\t<td style=\"text-align:left;\">1</td>\n"
                             "\t<td style=\"text-align:right;\">2</td>\n\t<td>3</td>\n</tr>\n"
                             "</tbody>\n",
                             "<colgroup>\n<col style=\"text-align:left;\"/>\n"
                             "<col style=\"text-align:right;\"/>\n<col/>\n</colgroup>\n\n")},
             // Both at once: no outer pipes and a span.
             TableCase{"a | b | c\n--|--|--\nwide || x",
                       table("<thead>\n<tr>\n\t<th>a</th>\n\t<th>b</th>\n\t<th>c</th>\n</tr>\n"
                             "</thead>\n\n<tbody>\n<tr>\n\t<td colspan=\"2\">wide</td>\n"
                             "\t<td>x</td>\n</tr>\n</tbody>\n",
                             "<colgroup>\n<col/>\n<col/>\n<col/>\n</colgroup>\n\n")},
             // Two header rows, two bodies.
             TableCase{
                 "| a | b |\n| c | d |\n|---|---|\n| 1 | 2 |\n\n| 3 | 4 |",
                 table("<thead>\n<tr>\n\t<th>a</th>\n\t<th>b</th>\n</tr>\n<tr>\n\t<th>c</th>\n"
                       "\t<th>d</th>\n</tr>\n</thead>\n\n<tbody>\n<tr>\n\t<td>1</td>\n"
                       "\t<td>2</td>\n</tr>\n</tbody>\n\n<tbody>\n<tr>\n\t<td>3</td>\n"
                       "\t<td>4</td>\n</tr>\n</tbody>\n")},
             // No header row; a row shorter than the table keeps only its cells.
             TableCase{"|---|---|\n| 1 | 2 |\n| 3 |",
                       table("<tbody>\n<tr>\n\t<td>1</td>\n\t<td>2</td>\n</tr>\n<tr>\n"
                             "\t<td>3</td>\n</tr>\n</tbody>\n")},
             // Inside a block quote, with the quote's blank line between two bodies.
             TableCase{"> a | b\n> --|--\n> w ||\n>\n> 1 | 2",
                       "<blockquote>\n" +
                           table(head + "<tbody>\n<tr>\n\t<td colspan=\"2\">w</td>\n</tr>\n"
                                        "</tbody>\n\n<tbody>\n<tr>\n\t<td>1</td>\n\t<td>2</td>\n"
                                        "</tr>\n</tbody>\n") +
                           "</blockquote>\n"},
             // Tab-separated cells.
             TableCase{
                 "a\tb\n---\t---\n1\t2",
                 table(head + "<tbody>\n<tr>\n\t<td>1</td>\n\t<td>2</td>\n</tr>\n</tbody>\n")},
         }) {
        // A mismatch does not stop the loop, so the input is printed to tell which case failed.
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

// The caption is written after the last row in the source but comes out first inside the table,
// ahead of the column group.
TEST(MmdTableSyntax, CaptionsWithLabels) {
    // Holds only the head and body, because table() writes an opening tag with no id and leaves no
    // place for a caption.
    const QString rows =
        "<thead>\n<tr>\n\t<th>a</th>\n\t<th>b</th>\n</tr>\n</thead>\n\n"
        "<tbody>\n<tr>\n\t<td>1</td>\n\t<td>2</td>\n</tr>\n</tbody>\n";
    // The label names the table.
    EXPECT_EQ(html("| a | b |\n|---|---|\n| 1 | 2 |\n[Prices *now*][prices]"),
              "<table id=\"prices\">\n<caption style=\"caption-side: bottom;\">Prices "
              "<em>now</em></caption>\n" +
                  QString::fromUtf8(kCols2) + rows + "</table>\n");
    // The id is the label in lower case without its space: "Tbl 1" gives "tbl1".
    EXPECT_EQ(html("a | b\n--|--\n1 | 2\n[Below][Tbl 1]\n"),
              "<table id=\"tbl1\">\n<caption style=\"caption-side: bottom;\">Below</caption>\n" +
                  QString::fromUtf8(kCols2) + rows + "</table>\n");
}

// Pipes alone do not make a table; such text must come out unchanged in a paragraph.
TEST(MmdTableSyntax, NoTableWithoutAnAlignmentRow) {
    for (const Case& c : {
             // The second line has no dashes, so both lines stay one paragraph.
             Case{"a | b\nc | d", "<p>a | b\nc | d</p>\n"},
             Case{"|---|", "<p>|---|</p>\n"},
             Case{"---\n\n| x |", "<hr />\n<p>| x |</p>\n"},

         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}
