// Moving lines, list items with their nested lines, and fenced blocks up and down.
#include <gtest/gtest.h>

#include "MarkdownEditing/MoveBlock.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

TEST(MoveBlock, UpAndDown) {
    struct Case {
        const char* marked;
        bool down;
        const char* expected;
    };
    const Case cases[] = {
        {"one\ntw‸o\nthree", true, "one\nthree\n⟨two⟩"},
        {"one\ntw‸o\nthree", false, "⟨two\n⟩one\nthree"},
        {"on‸e\ntwo", false, "∅"},
        {"one\ntw‸o", true, "∅"},
        {"a\nb‸\nc\n", true, "a\nc\n⟨b\n⟩"},
        {"a\nb\nc‸", false, "a\n⟨c\n⟩b"},
        {"a\n⟨b\nc⟩\nd", true, "a\nc\n⟨b\n⟩d"},  // only the block at the start moves
        // List items move with their nested lines and sub-items.
        {"- o‸ne\n  more\n  - sub\n- two\n  - sub2\nend", true,
         "- two\n  - sub2\n⟨- one\n  more\n  - sub\n⟩end"},
        {"- one\n\n  para\n- t‸wo", false, "- one\n\n⟨- two\n⟩  para"},
        {"- o‸ne\n\n- two", true, "\n⟨- one\n⟩- two"},
        // Fenced blocks move whole, from the caret inside or on a fence line.
        {"before\n```\nco‸de\n```\nafter", false, "⟨```\ncode\n```\n⟩before\nafter"},
        {"before\n```‸\ncode\n```\nafter", true, "before\nafter\n⟨```\ncode\n```⟩"},
        {"x\n```\na\n```\n- it‸em", false, "x\n⟨- item\n⟩```\na\n```"},
        // Unpaired fences: the neighbour would overlap the block or leave a gap.
        {"~~~\n```‸\nx\n~~~\nb", true, "∅"},
        {"~~~\n```\nx\n~~~‸\nb", false, "∅"},
        {"p\n```\nx‸\ny", true, "∅"},
        {"p\n```\nx‸\ny", false, "⟨```\n⟩p\nx\ny"},  // an unclosed fence moves alone
        // Line breaks of other kinds.
        {"a\r\nb‸\r\nc", true, "a\r\nc\r\n⟨b⟩"},
        {"a\rb\rc‸", false, "a\r⟨c\r⟩b"},
        {"‸", true, "∅"},
        {"a\n‸", false, "∅"},
    };
    for (const Case& c : cases) {
        const EditingContext ctx = context(QString(c.marked));
        EXPECT_EQ(applied(ctx, MoveBlock::move(ctx, c.down)), QString(c.expected))
            << c.marked << (c.down ? " down" : " up");
    }
}

TEST(MoveBlock, DownThenUpRestores) {
    const EditingContext start = context("- a\n  - a1\n- b‸\n  - b1\ntail");
    const auto down = MoveBlock::move(start, true);
    ASSERT_TRUE(down);
    const EditingContext moved = MarkedText::after(start, *down);
    EXPECT_EQ(moved.text, "- a\n  - a1\ntail\n- b\n  - b1");
    const auto up = MoveBlock::move(moved, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(MarkedText::textAfter(moved, up), start.text);
}
