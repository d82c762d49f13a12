// Growing the selection: word, delimiter pairs (code spans and table cells respected),
// sentence, cell, line, block, list, document.
#include <gtest/gtest.h>

#include "MarkdownEditing/SemanticSelection.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::context;
using SemanticSelection::Level;

namespace {

// The marked selections that expanding again and again passes through, with their levels.
QStringList expansions(const char* marked, int steps) {
    // Only the selection moves from step to step; the text stays as context() read it, so each
    // result depends on the range the step before it gave. Each entry is the level's number, a
    // colon and the marked text, and a refused expansion ends the list with kNone, which the
    // chains write as ∅.
    EditingContext ctx = context(QString(marked));
    QStringList out;
    for (int i = 0; i < steps; ++i) {
        const auto next = SemanticSelection::expand(ctx);
        if (!next) {
            out.append(MarkedText::kNone);
            break;
        }
        ctx.selectedRange = next->first;
        out.append(QString::number(int(next->second)) + ":" +
                   MarkedText::mark(ctx.text, next->first));
    }
    return out;
}

}  // namespace

// The number before each colon is the raw value of the level that produced the range. A level that
// would add nothing is passed over, which is why the first chain goes from 2 straight to 5 and
// then stops: its only line is already the whole document.
TEST(SemanticSelection, ExpansionChains) {
    struct Case {
        const char* marked;
        QStringList chain;
    };
    const Case cases[] = {
        {"f(a, [‸b])", {"1:f(a, [⟨b⟩])", "2:f(a, ⟨[b]⟩)", "2:f⟨(a, [b])⟩", "5:⟨f(a, [b])⟩", "∅"}},
        {"One. Tw‸o! Three?", {"1:One. ⟨Two⟩! Three?", "3:One.⟨ Two!⟩ Three?"}},
        {"hello-wor‸ld_2 x", {"1:⟨hello-world_2⟩ x"}},
        {"a  ‸  b", {"5:⟨a    b⟩"}},
        {"end.‸", {"5:⟨end.⟩"}},  // the word before the full stop does not hold the caret
        {"x (a)‸ y", {"5:⟨x (a) y⟩"}},
        {"x ‸(a) y", {"2:x ⟨(a)⟩ y"}},
        {"(a\nb‸)", {"1:(a\n⟨b⟩)", "5:(a\n⟨b)⟩"}},  // pairs never span lines
        {"`a (b` c‸)", {"1:`a (b` ⟨c⟩)", "5:⟨`a (b` c)⟩"}},  // the "(" is inside the code span
        {"| (a | b‸) |", {"1:| (a | ⟨b⟩) |", "4:| (a |⟨ b) ⟩|"}},
        {"| a | b. c‸ |", {"1:| a | b. ⟨c⟩ |", "3:| a | b.⟨ c ⟩|"}},
        {"**bo‸ld**", {"1:**⟨bold⟩**", "5:⟨**bold**⟩"}},
        {"- item\n  more te‸xt\n  - sub\n- sibling\n\nafter",
         {"1:- item\n  more ⟨text⟩\n  - sub\n- sibling\n\nafter",
          "5:- item\n⟨  more text\n⟩  - sub\n- sibling\n\nafter",
          "6:⟨- item\n  more text\n  - sub\n⟩- sibling\n\nafter",
          "7:⟨- item\n  more text\n  - sub\n- sibling\n⟩\nafter",
          "8:⟨- item\n  more text\n  - sub\n- sibling\n\nafter⟩", "∅"}},
        {"para one\npara t‸wo\n\nnext", {"1:para one\npara ⟨two⟩\n\nnext",
                                         "5:para one\n⟨para two\n⟩\nnext",
                                         "6:⟨para one\npara two\n⟩\nnext"}},
        {"", {"∅"}},
    };
    for (const Case& c : cases) {
        // The number of steps comes from the expected chain, so a chain without a closing ∅ checks
        // just the first ranges and says nothing about what would follow them.
        const QStringList got = expansions(c.marked, c.chain.size());
        EXPECT_EQ(got, c.chain) << c.marked;
    }
}

TEST(SemanticSelection, ExpandThenShrinkRetracesTheSteps) {
    // The caller shrinks by going back through the ranges it passed; expanding from any of
    // them again gives the same next range.
    const EditingContext start = context("- a (b c‸) d\n- e");
    // The caret goes in first, so after four expansions the stack holds five ranges and each one's
    // successor sits one place above it.
    QList<TextRange> stack{start.selectedRange};
    EditingContext ctx = start;
    for (int i = 0; i < 4; ++i) {
        const auto next = SemanticSelection::expand(ctx);
        ASSERT_TRUE(next);
        stack.append(next->first);
        ctx.selectedRange = next->first;
    }
    // Starts at the last but one range, because nothing was recorded after the top one. The index
    // is signed, so the loop can end by falling below zero.
    for (qsizetype i = stack.size() - 2; i >= 0; --i) {
        ctx.selectedRange = stack[i];
        EXPECT_EQ(SemanticSelection::expand(ctx)->first, stack[i + 1]) << i;
    }
}

TEST(SemanticSelection, Readers) {
    const QString text = "a `b c` d\n`x`";
    // The mask has one flag for each UTF-16 unit, line breaks included. The ones at 3 to 5 and at
    // 11 are the code's content; the backticks around it stay 0.
    const std::vector<bool> mask = SemanticSelection::inlineCodeMask(text);
    QString flags;
    for (bool f : mask) flags += f ? '1' : '0';
    EXPECT_EQ(flags, "0001110000010");
    // The row starts at offset 2, so its pipes are at 2, 6 and 10. The pipes of the fenced row
    // give no boundary.
    EXPECT_EQ(SemanticSelection::tableCellBoundaries("x\n| a | b |\n```\n| c |\n```"),
              (QList<qsizetype>{2, 6, 10}));
    // The anchor is the middle of the selection: 2 plus half of 5, rounded down, is 4. The next
    // two lines show that a range running past the text, or starting before it, still gives an
    // offset within it.
    EXPECT_EQ(SemanticSelection::anchor(TextRange(2, 5), "0123456789"), 4);
    EXPECT_EQ(SemanticSelection::anchor(TextRange(8, 9), "0123456789"), 9);
    EXPECT_EQ(SemanticSelection::anchor(TextRange(-3, 0), "0123"), 0);
    // The caret stands before an emoji, which takes two UTF-16 units. It is no word character, so
    // the result is an empty range at the caret and not half of the pair.
    EXPECT_EQ(SemanticSelection::wordRange(3, "ab \U0001F600"), TextRange(3, 0));
    EXPECT_FALSE(SemanticSelection::sentenceRange(2, "no terminator here"));
    EXPECT_FALSE(SemanticSelection::cellRange(3, "```\n| a |\n```"));
    EXPECT_EQ(SemanticSelection::levelFromRawValue(8), Level::document);
    EXPECT_FALSE(SemanticSelection::levelFromRawValue(9));
    EXPECT_EQ(SemanticSelection::allLevels().size(), 9);
    // An offset past the end is pulled back to the text's length, here 3.
    EXPECT_EQ(SemanticSelection::range(Level::caret, 99, {}, "abc"), TextRange(3, 0));
}
