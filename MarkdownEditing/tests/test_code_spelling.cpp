// Code ranges of a Markdown text and whether a caret or a range touches code.
#include <gtest/gtest.h>

#include "MarkdownEditing/CodeSpelling.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::CodeSpelling;

// Finds code as ranges of offset and length, then asks whether a caret, a range of length 0, or a
// longer range touches one. A caret counts from the span's start through its last character, so 5
// and 12 touch and 13 does not. A longer range has to overlap: 0 to 5 stops short, one more
// character reaches the backtick. Negative and NotFound locations touch nothing.
TEST(CodeSpelling, InlineSpansAndTheCaret) {
    const QString text = "call `printf` now";  // span 5-12, backticks included
    struct Case {
        TextRange range;
        bool touches;
    };
    const Case cases[] = {
        {{5, 0}, true},   // right before the opening backtick
        {{8, 0}, true},   // inside
        {{12, 0}, true},  // on the closing backtick
        {{13, 0}, false}, // right after it
        {{0, 5}, false},  // ends where the span begins
        {{0, 6}, true},
        {{12, 3}, true},
        {{-1, 0}, false},
        {{TextRange::NotFound, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rangeIntersectsCode(c.range, text), c.touches)
            << c.range.location << "," << c.range.length;
    // Six letters and two backticks make the length 8.
    EXPECT_EQ(codeRanges(text), QList<TextRange>{TextRange(5, 8)});
}

TEST(CodeSpelling, WhatIsNotInlineCode) {
    EXPECT_TRUE(codeRanges("two `` ticks").isEmpty());
    EXPECT_TRUE(codeRanges("`a\nb`").isEmpty());
    EXPECT_TRUE(codeRanges("").isEmpty());
    EXPECT_FALSE(rangeIntersectsCode(TextRange(0, 0), ""));
}

// A block yields one range per line, line break included: the closed block has 4, 5 and 4
// characters, and a CR LF fence line has 5. A fence needs the same character to close it, but not
// the same length.
TEST(CodeSpelling, FencedBlocks) {
    struct Case {
        const char* what;
        QString text;
        QList<TextRange> ranges;
    };
    const Case cases[] = {
        {"a closed block", "```\ncode\n```\nafter", {{0, 4}, {4, 5}, {9, 4}}},
        {"tildes are not closed by backticks", "~~~\na\n```\nb",
         {{0, 4}, {4, 2}, {6, 4}, {10, 1}}},
        {"three backticks close four", "````\na\n```\nb", {{0, 5}, {5, 2}, {7, 4}}},
        {"an unclosed fence runs to the end", "x\n```\na\nb", {{2, 4}, {6, 2}, {8, 1}}},
        {"backticks inside a block give no span", "```\n`x` y\n```\n`z`",
         {{0, 4}, {4, 6}, {10, 4}, {14, 3}}},
        {"CR LF lines", "```\r\nx\r\n```\r\n", {{0, 5}, {5, 3}, {8, 5}}},
    };
    for (const Case& c : cases) EXPECT_EQ(codeRanges(c.text), c.ranges) << c.what;
    // The closing fence covers 9 to 12, so 13 is already the first letter after the block, while
    // 12 is the fence's own line break.
    EXPECT_FALSE(rangeIntersectsCode(TextRange(13, 0), "```\ncode\n```\nafter"));
    EXPECT_TRUE(rangeIntersectsCode(TextRange(12, 0), "```\ncode\n```\nafter"));
}
