// Keeping ordered lists consecutive: counters per indentation width, every list counted from
// 1, fenced code left alone.
#include <gtest/gtest.h>

#include "MarkdownEditing/ListRenumber.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;

namespace {

// The renumbered text, or "∅" when nothing changes.
QString renumbered(const QString& text, int tabWidth = 4) {
    // The optional is empty when the numbers are already right, which lets a row tell "no edit"
    // from an edit that repeats the same text.
    const auto edit = ListRenumber::renumberedText(text, tabWidth);
    if (!edit) return MarkedText::kNone;
    // These two checks run for every row that changes: the edit replaces the whole text and not
    // single numbers, and without a context the selection is simply the start.
    EXPECT_EQ(edit->range, TextRange(0, text.size()));
    EXPECT_EQ(edit->selectedRange, TextRange(0, 0));
    return edit->replacement;
}

}  // namespace

// A deeper list keeps its own count and does not disturb the outer one. An indented paragraph
// between inner items restarts only the inner list, and the outer item after it still becomes 2.
// Numbers are compared by value, so "01." and "02." are left alone.
TEST(ListRenumber, RenumberedText) {
    const std::pair<const char*, const char*> cases[] = {
        {"1. a\n1. b\n1. c", "1. a\n2. b\n3. c"},
        {"3. a\n4. b\n5. c", "1. a\n2. b\n3. c"},  // every list counts from 1
        {"3. a\n3. b\n7. c", "1. a\n2. b\n3. c"},
        {"1) a\n1) b", "1) a\n2) b"},
        {"1. a\n1) b", "1. a\n2) b"},  // both delimiters count together
        {"1. a\n\n1. b", "1. a\n\n2. b"},
        {"1. a\npara\n5. b", "1. a\npara\n1. b"},  // a paragraph ends the list; the next starts at 1
        {"1. a\npara\n1. b\n1. c", "1. a\npara\n1. b\n2. c"},
        {"1. a\n   1. x\n   1. y\n1. b", "1. a\n   1. x\n   2. y\n2. b"},
        {"1. a\n   more\n1. b", "1. a\n   more\n2. b"},
        {"1. a\n   1. x\n   para\n   1. y\n1. b", "1. a\n   1. x\n   para\n   1. y\n2. b"},
        {"1. a\n- b\n1. c\n1. d", "1. a\n- b\n1. c\n2. d"},
        {"1. a\n1.  two spaces", "1. a\n2.  two spaces"},
        {"1. a\n1.", "1. a\n2. "},
        {"1. a\n\t1. x\n    1. y", "1. a\n\t1. x\n    2. y"},  // tab width 4: one counter
        {"1. a\n```\n1. b\n```\n1. c", "∅"},  // code untouched; the fence ends the list
        {"1. a\n1. b\n```\n1. x\n1. y", "1. a\n2. b\n```\n1. x\n1. y"},
        {"~~~\n1. a\n```\n1. b\n~~~\n1. c\n1. d", "~~~\n1. a\n```\n1. b\n~~~\n1. c\n2. d"},
        {"1. a\r\n1. b\r\n1. c", "1. a\r\n2. b\r\n3. c"},
        {"1. a\r1. b", "1. a\r2. b"},
        {"9223372036854775807. a\n1. b", "1. a\n2. b"},
        {"01. a\n02. b", "∅"},
        {"plain\n- bullets", "∅"},
        {"", "∅"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(renumbered(QString(text)), QString(expected)) << text;
    // With a tab width of 2 the tab is as wide as the two spaces, so both items share a counter
    // and the second becomes 2.
    EXPECT_EQ(renumbered("1. a\n\t1. x\n  1. y", 2), "1. a\n\t1. x\n  2. y");
}

TEST(ListRenumber, RenumberKeepsTheSelection) {
    // The range (7, 2) covers " b" in the second line. "1" and "2" are equally long, so the
    // selection stays where it is.
    const EditingContext ctx("1. a\n1. b", TextRange(7, 2));
    const auto edit = ListRenumber::renumber(ctx);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->range, TextRange(0, 9));
    EXPECT_EQ(edit->replacement, "1. a\n2. b");
    EXPECT_EQ(edit->selectedRange, TextRange(7, 2));
    // Location 50 lies beyond the 9 characters. The location is brought back to 9 and the length
    // drops to 0.
    const EditingContext beyond("1. a\n1. b", TextRange(50, 3));
    EXPECT_EQ(ListRenumber::renumber(beyond)->selectedRange, TextRange(9, 0));
    // The list is already consecutive, so there is nothing to replace.
    EXPECT_FALSE(ListRenumber::renumber(EditingContext("1. a\n2. b", TextRange(0, 0))));
}
