// Hostile input for the behaviours: huge lines and lists, unclosed fences and comments, runs
// of tags, brackets, quotes and backticks, odd line breaks. Answers as usual, in linear time:
// each call below would take minutes if it were quadratic.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <functional>

#include "MarkdownEditing/BlockquoteBehavior.h"
#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/CleanupCommands.h"
#include "MarkdownEditing/EmphasisBehavior.h"
#include "MarkdownEditing/HTMLTagClosing.h"
#include "MarkdownEditing/IndentBehavior.h"
#include "MarkdownEditing/ListMarkerCycle.h"
#include "MarkdownEditing/ListRenumber.h"
#include "MarkdownEditing/MoveBlock.h"
#include "MarkdownEditing/NewlineBehavior.h"
#include "MarkdownEditing/SemanticSelection.h"
#include "MarkdownEditing/SentenceNavigation.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;

namespace {

constexpr qsizetype kMegabyte = 1 << 20;
constexpr qint64 kBoundMs = testsupport::kEndsWithinMillis;  // quadratic means hours

// Runs fn to its end and then compares the time taken with the bound. Setting the environment
// variable to any value, even an empty one, also prints each timing.
void expectFast(const char* what, const std::function<void()>& fn) {
    QElapsedTimer timer;
    timer.start();
    fn();
    EXPECT_LT(timer.elapsed(), kBoundMs) << what;
    if (qEnvironmentVariableIsSet("VANTRY_TIMINGS")) qInfo("%s: %lld ms", what, timer.elapsed());
}

// Reserving the full size first keeps the building of long inputs cheap, which matters because
// most of them are built inside the timed functions.
QString repeated(const QString& piece, qsizetype times) {
    QString out;
    out.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i) out += piece;
    return out;
}

EditingContext caretAtEnd(const QString& text) {
    return EditingContext(text, TextRange(text.size(), 0));
}

// With every option on, each newline rule gets its chance to look at the huge texts.
const NewlineBehavior::Options kAllNewline{true, true, true, true, true, true};

}  // namespace

TEST(BehaviourBadInput, TagClosingScans) {
    expectFast("10,000 open divs", [] {
        // The text ends in the "<" already typed, and "/" is the key now pressed. The replacement
        // holds the whole closing tag, including that "<".
        const EditingContext ctx = caretAtEnd(repeated("<div>", 10000) + "<");
        EXPECT_EQ(HTMLTagClosing::edit("/", ctx)->replacement, "</div>");
    });
    expectFast("unmatched closing tags over a deep stack", [] {
        // A closing tag that matches nothing must leave the open divs as they are. Searching all
        // 10,000 of them for each of the 100,000 spans would take a billion steps.
        const EditingContext ctx =
            caretAtEnd(repeated("<div>", 10000) + repeated("</span>", 100000) + "<");
        EXPECT_EQ(HTMLTagClosing::edit("/", ctx)->replacement, "</div>");
    });
    expectFast("unfinished tags", [] {
        // These tags never reach a ">", so none of them counts as open and "p" stays the innermost
        // element. The danger is that each one is followed to the end of the text before it is
        // given up.
        const EditingContext ctx = caretAtEnd("<p>" + repeated("<a b ", 200000) + "<");
        EXPECT_EQ(HTMLTagClosing::edit("/", ctx)->replacement, "</p>");
        const EditingContext quoted = caretAtEnd("<p>" + repeated("<a b='' ", 100000) + "<");
        // Each tag runs to the caret; the scan goes on after the last closed quote.
        EXPECT_EQ(HTMLTagClosing::edit("/", quoted)->replacement, "</p>");
        // Declarations have no ">" here either, and go through the same check with a different
        // opening.
        const EditingContext declarations = caretAtEnd("<p>" + repeated("<!x ", 200000) + "<");
        EXPECT_EQ(HTMLTagClosing::edit("/", declarations)->replacement, "</p>");
    });
    expectFast("backtick runs that never close", [] {
        QString text = "<p>";
        // Each run has a length of its own, from 1 to 1,399, so none finds a closing run of equal
        // length and nothing becomes code. The runs add up to 979,300 backticks, too many to
        // search again from each run.
        for (int n = 1; n < 1400; ++n) text += QString(n, u'`') + u' ';
        EXPECT_EQ(HTMLTagClosing::edit("/", caretAtEnd(text + "<"))->replacement, "</p>");
    });
    expectFast("unclosed comment and fence", [] {
        // Inside a comment that is still open, tags are plain text and nothing is offered.
        EXPECT_FALSE(HTMLTagClosing::edit("/", caretAtEnd("<p><!--" + QString(kMegabyte, u'-') + "<")));
        // The same holds inside an open fence: neither the "<a>" lines nor the "<p>" above it may
        // be closed from there.
        EXPECT_FALSE(HTMLTagClosing::edit(
            "/", caretAtEnd("<p>\n```\n" + repeated("<a>\n", 200000) + "<")));
        // These comments are all closed, but no element is open, so there is nothing to close.
        EXPECT_FALSE(HTMLTagClosing::edit("/", caretAtEnd(repeated("<!-- x -->", 100000) + "<")));
    });
    expectFast("many fences", [] {
        // Every fence is closed, so the caret is outside code and the "<p>" above them all still
        // counts as open.
        const EditingContext ctx = caretAtEnd("<p>\n" + repeated("```\nx\n```\n", 50000) + "<");
        EXPECT_EQ(HTMLTagClosing::edit("/", ctx)->replacement, "</p>");
    });
}

TEST(BehaviourBadInput, ReturnOnHugeText) {
    expectFast("a 1 MB line", [] {
        const QString line = "- " + QString(kMegabyte, u'a');
        EXPECT_TRUE(NewlineBehavior::edit(caretAtEnd(line), kAllNewline));
        EXPECT_TRUE(NewlineBehavior::edit(EditingContext(line, TextRange(line.size() / 2, 0)),
                                          kAllNewline));
    });
    expectFast("a heading pattern on a long run of spaces", [] {
        // This line must not match as a heading. A pattern that tried every way of splitting the
        // long run of spaces before failing would take quadratic time.
        const QString heading = "#" + QString(kMegabyte, u' ') + "\f" + "a\fb";
        EXPECT_FALSE(NewlineBehavior::headingText(heading));
        EXPECT_TRUE(NewlineBehavior::edit(caretAtEnd("## " + QString(kMegabyte, u' ')), kAllNewline));
    });
    expectFast("a 20,000-row table and 50,000 fences above the caret", [] {
        // The caret is at the end of the last row, so finding the table means walking up through
        // 20,000 rows to its header.
        const QString table = "| a | b |\n|---|---|\n" + repeated("| 1 | 2 |\n", 20000) + "| 3 | 4 |";
        EXPECT_TRUE(NewlineBehavior::edit(caretAtEnd(table), kAllNewline));
        // The fences above pair up, which leaves "```js" as a new opening fence. Return then adds
        // an empty line and the closing fence; one miscounted fence above would turn the answer
        // round.
        const QString fences = repeated("```\nx\n```\n", 50000) + "```js";
        EXPECT_EQ(NewlineBehavior::edit(caretAtEnd(fences), kAllNewline)->replacement, "\n\n```");
    });
    expectFast("the largest item number", [] {
        // This is the largest signed 64-bit number. The next item is one higher and no longer fits
        // that type, so it must not wrap to a negative number; the ")" is kept as well.
        const auto edit =
            NewlineBehavior::edit(caretAtEnd("9223372036854775807) x"), kAllNewline);
        EXPECT_EQ(edit->replacement, "\n9223372036854775808) ");
    });
}

TEST(BehaviourBadInput, PairingAndEmphasisOnHugeLines) {
    const QString brackets(100000, u'[');
    const CharacterPairing::Options all(true, true, true, true, true, true);
    expectFast("100,000 brackets", [&] {
        // A bracket already stands before the caret, so the typed one is the second of a pair:
        // replacing with "[]]" completes "[[]]".
        EXPECT_EQ(CharacterPairing::edit("[", caretAtEnd(brackets), all)->replacement, "[]]");
        EXPECT_TRUE(SemanticSelection::expand(EditingContext(brackets, TextRange(50000, 0))));
        // The text has 300,000 characters, and 150,000 is a multiple of three, so the caret sits
        // between two closed labels.
        EXPECT_TRUE(SemanticSelection::expand(
            EditingContext(repeated("[a]", 100000), TextRange(150000, 0))));
    });
    expectFast("a 1 MB word and a 1 MB heading mark", [] {
        const QString word(kMegabyte, u'w');
        // Without a selection the edit covers the whole word around the caret, so both ends of the
        // megabyte must be found from offset 10.
        const TextEdit bold = EmphasisBehavior::bold(EditingContext(word, TextRange(10, 0)));
        EXPECT_EQ(bold.range, TextRange(0, kMegabyte));
        const QString marks(kMegabyte, u'#');
        // Heading levels stop at six, so raising a line of a million marks gives six and a space.
        EXPECT_EQ(EmphasisBehavior::adjustHeadingLevel(caretAtEnd(marks), 1).replacement, "###### ");
    });
    expectFast("a 1 MB selection wrapped in a fence", [&] {
        const QString lines = repeated("line\n", 200000);
        const EditingContext ctx(lines, TextRange(0, lines.size()));
        EXPECT_TRUE(CharacterPairing::edit("`", ctx, all));
    });
}

TEST(BehaviourBadInput, LineWiseCommandsOnLongSelections) {
    // The selection covers all 50,000 lines, 350,000 characters. Copying the whole text once per
    // line would move over 17 billion characters.
    const QString lines = repeated("- item\n", 50000);
    const EditingContext all(lines, TextRange(0, lines.size()));
    expectFast("quote levels", [&] { EXPECT_TRUE(BlockquoteBehavior::adjustLevel(all, 1)); });
    expectFast("indentation", [&] {
        EXPECT_TRUE(IndentBehavior::shiftLines(all, false));
        // The caret is on a continuation line, and the item that owns it is 100,001 lines further
        // up.
        const QString indented = "- a\n" + repeated("  more\n", 100000) + "  la";
        EXPECT_TRUE(IndentBehavior::isInListItem(caretAtEnd(indented)));
    });
    expectFast("list markers", [&] { EXPECT_TRUE(ListMarkerCycle::cycle(all)); });
    expectFast("renumbering", [] {
        // Every item says 1, so the last must become 50,000: the numbers are counted through the
        // list and not taken from the text.
        const QString numbered = repeated("1. item\n", 50000);
        const auto edit = ListRenumber::renumberedText(numbered, 4);
        ASSERT_TRUE(edit);
        EXPECT_TRUE(edit->replacement.endsWith("50000. item\n"));
        // The fence is never closed, so it runs to the end. Its numbered lines are code, and there
        // is nothing to renumber.
        const QString fenced = "```\n" + repeated("1. code\n", 50000);
        EXPECT_FALSE(ListRenumber::renumberedText(fenced, 4));
    });
    expectFast("block moves", [] {
        // The caret is in "- a", which owns the 50,000 nested items. Moving down carries them
        // along past "- b", so the result starts with "- b" and then "- a".
        const QString item = "- a\n" + repeated("  - sub\n", 50000) + "- b\n";
        const auto edit = MoveBlock::move(EditingContext(item, TextRange(1, 0)), true);
        ASSERT_TRUE(edit);
        EXPECT_TRUE(edit->replacement.startsWith("- b\n- a\n"));
        const QString fences = repeated("```\nx\n```\n", 20000) + "last";
        EXPECT_TRUE(MoveBlock::move(caretAtEnd(fences), false));
    });
}

TEST(BehaviourBadInput, CleanupsOnHugeText) {
    expectFast("paragraphs, tables and typography", [] {
        // One text gives several cleanups work at once: wrapped prose with extra blank lines, a
        // table with tight cells, and curly quotes with ellipses.
        const QString prose = repeated("soft wrapped line\n", 20000) + "\n\n\n" +
                              "| a | b |\n|---|---|\n" + repeated("|1|2|\n", 10000) +
                              repeated("\u201Cq\u201D\u2026 ", 10000);
        EXPECT_TRUE(CleanupCommands::cleanupFull(EditingContext(prose, TextRange(0, 0))));
        EXPECT_TRUE(CleanupCommands::cleanupLists(
            EditingContext(repeated("-\tx\n", 30000), TextRange(0, 0))));
    });
    expectFast("an unclosed fence", [] {
        // The open fence makes everything below it code, so the curly quotes and the line breaks
        // must stay, and no edit is returned.
        const QString code = "```\n" + repeated("\u201Ccode\u201D\n", 50000);
        EXPECT_FALSE(CleanupCommands::cleanupSmartTypography(EditingContext(code, TextRange(0, 0))));
        EXPECT_FALSE(CleanupCommands::cleanupParagraphs(EditingContext(code, TextRange(0, 0))));
    });
}

TEST(BehaviourBadInput, SelectionAndSentencesOnHugeText) {
    expectFast("semantic selection", [] {
        // There is no line break in it: 70,000 pieces of 15 characters make a single line of
        // 1,050,000.
        const QString line = repeated("word (x) `c` | ", 70000);
        EXPECT_TRUE(SemanticSelection::expand(EditingContext(line, TextRange(line.size() / 2, 0))));
        const QString block = repeated("non-blank line\n", 70000);
        const auto structure =
            SemanticSelection::structureRange(block.size() / 2, block);
        // With no blank line to stop at, the structure reaches from the start to the end of the
        // text, final line break included.
        EXPECT_EQ(structure, TextRange(0, block.size()));
        const QString nested = "- a\n" + repeated("  more\n", 200000);
        EXPECT_TRUE(SemanticSelection::listItemLine(nested.size() - 1, nested));
    });
    expectFast("sentences", [] {
        const QString text = repeated("A sentence. ", 90000);
        // Each sentence takes 12 characters with its space, so the middle, 540,000, is exactly on
        // a boundary with 45,000 sentences on either side.
        const EditingContext middle(text, TextRange(text.size() / 2, 0));
        EXPECT_TRUE(SentenceNavigation::nextSentence(middle));
        EXPECT_TRUE(SentenceNavigation::previousSentence(middle));
    });
}

TEST(BehaviourBadInput, SurrogatesAndOddBreaks) {
    // Lone surrogate halves and every kind of line break pass through untouched.
    const QString odd = QString::fromUtf16(u"\xD800- a\r\n\xDC00> b\r- c\u2028d\u0085");
    const CharacterPairing::Options all(true, true, true, true, true, true);
    // Every caret position is tried, including the one between CR and LF and the ones beside the
    // lone surrogates. The results are dropped, since the loop only asks that each call returns.
    for (qsizetype i = 0; i <= odd.size(); ++i) {
        const EditingContext ctx(odd, TextRange(i, 0));
        for (const QString typed : {"(", "[", "`", " ", "\"", "/"}) {
            CharacterPairing::edit(typed, ctx, all);
            HTMLTagClosing::edit(typed, ctx);
        }
        CharacterPairing::deletePairEdit(ctx, true, true);
        NewlineBehavior::edit(ctx, kAllNewline);
        NewlineBehavior::commandReturn(ctx, kAllNewline);
        IndentBehavior::edit(ctx, false, true);
        IndentBehavior::edit(ctx, true, true);
        BlockquoteBehavior::adjustLevel(ctx, -1);
        EmphasisBehavior::italic(ctx);
        EmphasisBehavior::adjustHeadingLevel(ctx, 1);
        ListMarkerCycle::cycle(ctx);
        MoveBlock::move(ctx, true);
        MoveBlock::move(ctx, false);
        SemanticSelection::expand(ctx);
        SentenceNavigation::nextSentence(ctx);
        SentenceNavigation::previousSentence(ctx);
    }
    EXPECT_TRUE(CleanupCommands::cleanupFull(EditingContext(odd, TextRange(0, 0))));
    // Out-of-range selections are clamped or refused, never read.
    for (const TextRange range : {TextRange(-5, 0), TextRange(500, 3), TextRange(2, -4)}) {
        const EditingContext ctx(odd, range);
        CharacterPairing::edit("(", ctx, all);
        NewlineBehavior::edit(ctx, kAllNewline);
        IndentBehavior::edit(ctx, false, true);
        BlockquoteBehavior::adjustLevel(ctx, 1);
        EmphasisBehavior::bold(ctx);
        ListMarkerCycle::cycle(ctx);
        MoveBlock::move(ctx, true);
        SemanticSelection::expand(ctx);
        CleanupCommands::cleanupFull(ctx);
        SentenceNavigation::nextSentence(ctx);
    }
}
