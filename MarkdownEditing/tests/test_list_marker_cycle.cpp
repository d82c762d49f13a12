// Cycling lines through plain text, bullets and numbers.
#include <gtest/gtest.h>

#include "MarkdownEditing/ListMarkerCycle.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

// A line goes from plain to bullet, from bullet to number and from number to plain. A new number
// continues the list above at the same indentation ("3." leads to "4."), and a deeper line starts
// at 1. A task box goes away with its bullet. Counting on from 9223372036854775807 gives a number
// that no longer fits a signed 64-bit integer, so it must not wrap.
TEST(ListMarkerCycle, OneLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"pla‸in", "* pla‸in"},
        {"  pla‸in", "  * pla‸in"},
        {"3. a\n- b‸", "3. a\n4. b‸"},
        {"3. a\n  - b‸", "3. a\n  1. b‸"},
        {"- b‸", "1. b‸"},
        {"- [x] ta‸sk", "1. ta‸sk"},
        {"12. it‸em", "it‸em"},
        {"  1) it‸em", "  it‸em"},
        {"‸", "* ‸"},
        {"a\n   ‸\nb", "a\n   * ‸\nb"},
        {"‸12. item", "‸item"},  // the caret is kept inside the line
        {"9223372036854775807. a\n- b‸", "9223372036854775807. a\n9223372036854775808. b‸"},
        {"pla‸in\r\nnext", "* pla‸in\r\nnext"},
    };
    for (const auto& [marked, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        EXPECT_EQ(applied(ctx, ListMarkerCycle::cycle(ctx)), QString(expected)) << marked;
    }
    // The rows above show "*" as the default bullet; this checks that the style of the context is
    // used instead.
    MarkdownEditingStyle dash;
    dash.unorderedBullet = MarkdownEditingStyle::UnorderedBullet::dash;
    const EditingContext styled = context("x‸", dash);
    EXPECT_EQ(applied(styled, ListMarkerCycle::cycle(styled)), "- x‸");
}

// The selected lines move together. A mix of plain and bulleted lines becomes plain, nested lines
// keep a count of their own, and blank or continuation lines stay as they are. A selection holding
// only blank lines gives no edit.
TEST(ListMarkerCycle, SeveralLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"⟨- a\n  - b\n  - c\n- d⟩", "⟨1. a\n  1. b\n  2. c\n2. d⟩"},
        {"⟨para\n- item⟩", "⟨para\nitem⟩"},
        {"⟨- item\n    more\n\n- next⟩", "⟨1. item\n    more\n\n2. next⟩"},
        {"⟨\n  \n⟩", "∅"},
        {"⟨1. a\n2. b⟩", "⟨a\nb⟩"},
        {"4. x\n⟨- a\n- b⟩", "4. x\n⟨5. a\n6. b⟩"},
        {"⟨a\r\nb⟩", "⟨* a\r\n* b⟩"},
    };
    for (const auto& [marked, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        EXPECT_EQ(applied(ctx, ListMarkerCycle::cycle(ctx)), QString(expected)) << marked;
    }
}

TEST(ListMarkerCycle, ThreeStepsComeBack) {
    EditingContext ctx = context("⟨one\ntwo\nthree⟩");
    const char* steps[] = {"⟨* one\n* two\n* three⟩", "⟨1. one\n2. two\n3. three⟩",
                           "⟨one\ntwo\nthree⟩"};
    for (const char* expected : steps) {
        const auto edit = ListMarkerCycle::cycle(ctx);
        // Has to be an assertion, since the next line dereferences the edit.
        ASSERT_TRUE(edit);
        // The result of one step, text and selection, is the input of the next, so the selection
        // must still cover the three lines.
        ctx = MarkedText::after(ctx, *edit);
        EXPECT_EQ(MarkedText::mark(ctx.text, ctx.selectedRange), QString(expected));
    }
}
