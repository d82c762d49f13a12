// Wrapping the selection in an HTML comment.
#include <gtest/gtest.h>

#include "MarkdownEditing/HTMLComment.h"
#include "Printers.h"

using namespace MarkdownEditing;

TEST(HTMLComment, WrapsTheSelectionOrInsertsAnEmptyComment) {
    struct Case {
        QString text;
        TextRange selection;
        TextEdit edit;
    };
    // A selection moves right by 4, the length of "<!--", and keeps its length. An empty one gets
    // two spaces with the caret between them, at 4 + 1 = 5. A negative length is taken as 0, so
    // (1, -1) ends at 1 + 5 = 6.
    const Case cases[] = {
        {"", {0, 0}, {{0, 0}, "<!--  -->", {5, 0}}},
        {"say hello", {4, 5}, {{4, 5}, "<!--hello-->", {8, 5}}},
        {"<!--x-->", {0, 8}, {{0, 8}, "<!--<!--x-->-->", {4, 8}}},
        {"a\nb", {0, 3}, {{0, 3}, "<!--a\nb-->", {4, 3}}},
        {"ab", {1, 5}, {{1, 5}, "<!---->", {5, 5}}},  // past the end: refused when applied
        {"ab", {1, -1}, {{1, 0}, "<!--  -->", {6, 0}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HTMLComment::insert(EditingContext(c.text, c.selection)), c.edit)
            << c.text.toStdString();
}
