/*
 * Runs two HTML clean-up passes over emphasis elements with one const parser: merging of
 * neighbouring or nested elements of the same kind, and moving of trailing white space out of an
 * element. Results are compared as whole strings, so the exact spelling of the output counts too.
 */
#include "app/web_import/EmphasisMergingParser.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "app/web_import/tests/StreamQString.h"

TEST(EmphasisMergingParser, MergesAndFlattens) {
    const EmphasisMergingParser parser;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<BR>", "<br/>"},
        {"<img src=\"a.png\">", "<img src=\"a.png\"/>"},
        {"<br/>", "<br/>"},
        // The white space between the two stays inside the joined element.
        {"<em>a</em> <em>b</em>", "<em>a b</em>"},
        {"<b>x<b>y</b>z</b>", "<b>xyz</b>"},
        {"<em class=\"x\">a</em><em>b</em>", "<em class=\"x\">ab</em>"},
        {"<em>a</em><em class=\"x\">b</em>", "<em>a</em><em class=\"x\">b</em>"},
        {"<b><i>a</i></b><b><i>b</i></b>", "<b><i>a</i><i>b</i></b>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parser.mergeAdjacentEmphasisTagsInHTML(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
    EXPECT_EQ(parser.moveTrailingWhitespaceOutsideEmphasis(QStringLiteral("<em>a </em>b")),
              QStringLiteral("<em>a</em> b"));
    // A newline and a tab inside the element come out behind it as one plain space.
    EXPECT_EQ(parser.moveTrailingWhitespaceOutsideEmphasis(QStringLiteral("<em>a\n\t</em>b")),
              QStringLiteral("<em>a</em> b"));
}
