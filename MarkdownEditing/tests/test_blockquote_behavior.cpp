// Raising and lowering quote levels over the selected lines, with the selection mapped.
#include <gtest/gtest.h>

#include "MarkdownEditing/BlockquoteBehavior.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

// Each row is a marked text, the number of levels to add (negative to remove) and the expected
// text. Markers go in after a line's indentation. Lowering takes off one marker per level, with
// its space if it has one, and stops when none is left, so -5 on three levels gives plain text.
TEST(BlockquoteBehavior, AdjustLevel) {
    struct Case {
        const char* marked;
        int delta;
        const char* expected;
    };
    const Case cases[] = {
        {"te‸xt", 1, "> te‸xt"},
        {"> te‸xt", -1, "te‸xt"},
        {"  - it‸em", 1, "  > - it‸em"},
        {"> > tw‸o", -1, "> tw‸o"},
        {">dire‸ct", -1, "dire‸ct"},
        {"> a‸", 2, "> > > a‸"},
        {"> > > a‸", -5, "a‸"},
        {"⟨> a\nb\n> c⟩", -1, "⟨a\nb\nc⟩"},
        {"⟨a\nb⟩", -1, "∅"},
        {"⟨a\n\nb⟩", 1, "> ⟨a\n> \n> b⟩"},  // the start moves with the text
        {"⟨a\n⟩b", 1, "> ⟨a\n⟩b"},  // a selection ending at a line start leaves that line
        {"a\n‸", 1, "a\n> ‸"},
        {"‸", 1, "> ‸"},
        {"‸  x", 1, "‸  > x"},  // a caret inside the indentation stays
        {"> ‸x", -1, "‸x"},
        {">‸ x", -1, "‸x"},
        {"a‸", 0, "∅"},
        {"> a‸\r\nb", -1, "a‸\r\nb"},
        {"⟨a\r\nb\r\n⟩c", 1, "> ⟨a\r\n> b\r\n⟩c"},
        {"a\rb‸\rc", 1, "a\r> b‸\rc"},
        {"a\u2028b‸", 1, "a\u2028> b‸"},
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, BlockquoteBehavior::adjustLevel(ctx, c.delta)),
                  QString(c.expected))
            << c.marked << " by " << c.delta;
    }
}

TEST(BlockquoteBehavior, IncreaseThenDecreaseRestores) {
    const EditingContext start = context("⟨one\n  two\nthree⟩\nfour");
    // The selection starts as (0, 15) and becomes (2, 19): the first marker pushes the start
    // along, and the two markers inside add four characters.
    const auto up = BlockquoteBehavior::adjustLevel(start, 1);
    ASSERT_TRUE(up);
    const EditingContext raised = MarkedText::after(start, *up);
    EXPECT_EQ(MarkedText::mark(raised.text, raised.selectedRange),
              "> ⟨one\n  > two\n> three⟩\nfour");
    // Lowering starts from the raised text and its mapped selection, so the comparison proves that
    // the text and both selection ends come back.
    const auto down = BlockquoteBehavior::adjustLevel(raised, -1);
    ASSERT_TRUE(down);
    EXPECT_EQ(applied(raised, down), "⟨one\n  two\nthree⟩\nfour");
}
