// The multi-cursor engine: normalisation, splitting, moves, extension, column cursors and the
// edits of one keystroke at every cursor.
#include <gtest/gtest.h>

#include "MarkdownEditing/MultiCursorEngine.h"
#include "Printers.h"

using namespace MarkdownEditing;
using E = MultiCursorEngine;
using R = MultiCursorChange::Replacement;

namespace MarkdownEditing {
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// MultiCursor; elsewhere a failed comparison may fall back to a byte dump. A cursor over 0..6 with
// anchor 6 and preferred x 2.0 prints as "Cursor(0, 6 @6 x2)".
inline void PrintTo(const MultiCursor& c, std::ostream* os) {
    *os << "Cursor(" << c.range.location << ", " << c.range.length << " @" << c.anchor;
    // The x part appears only when a value is set, so an unset preferred x can be told apart from
    // 0.
    if (c.preferredX) *os << " x" << *c.preferredX;
    *os << ')';
}
}  // namespace MarkdownEditing

namespace {

// Keeps the given order and any duplicates, because tests pass lists such as {4, 4} and {10, 2,
// 20} to check that the engine sorts and merges them itself.
QList<MultiCursor> carets(std::initializer_list<qsizetype> at) {
    QList<MultiCursor> list;
    for (qsizetype a : at) list.append(MultiCursor::caret(a));
    return list;
}

// Drops length, anchor and preferred x. A comparison made through it does not show whether a
// selection was collapsed; compare whole cursors where that matters.
QList<qsizetype> locations(const QList<MultiCursor>& cursors) {
    QList<qsizetype> list;
    for (const MultiCursor& c : cursors) list.append(c.range.location);
    return list;
}

// Drops anchor and preferred x, for tests that look only at the covered text.
QList<TextRange> ranges(const QList<MultiCursor>& cursors) {
    QList<TextRange> list;
    for (const MultiCursor& c : cursors) list.append(c.range);
    return list;
}

}  // namespace

TEST(MultiCursorEngine, NormalizeMergesTouchingAndOverlappingCursors) {
    const QString text = QStringLiteral("abcdefghij");
    struct Case {
        QList<MultiCursor> input;
        QList<TextRange> expected;
    };
    const Case cases[] = {
        {carets({4, 4}), {TextRange(4, 0)}},
        {{MultiCursor(TextRange(0, 3)), MultiCursor::caret(3)}, {TextRange(0, 3)}},
        {{MultiCursor(TextRange(0, 3)), MultiCursor(TextRange(3, 3))}, {TextRange(0, 6)}},
        {{MultiCursor(TextRange(4, 2)), MultiCursor(TextRange(0, 3))}, {TextRange(0, 3), TextRange(4, 2)}},
        // Past the end: clamped and shortened.
        {{MultiCursor::caret(50), MultiCursor(TextRange(8, 10))}, {TextRange(8, 2)}},
        {{MultiCursor::caret(-3), MultiCursor::caret(20)}, {TextRange(0, 0), TextRange(10, 0)}},
    };
    // The clamped rows are settled before merging: a caret at 50 lands on 10, which touches the
    // end of the selection 8..10 and disappears into it. The selections 0..3 and 4..6 have a gap
    // of one character, so they are only put in order.
    for (const Case& c : cases) EXPECT_EQ(ranges(E::normalize(c.input, 0, text).cursors), c.expected);

    // With no cursors to index, the second argument serves as a text position: 7 gives a caret at
    // 7, and the primary becomes 0.
    const MultiCursorSet empty = E::normalize({}, 7, text);
    EXPECT_EQ(empty.cursors, QList<MultiCursor>{MultiCursor::caret(7)});
    EXPECT_EQ(empty.primary, 0);
}

TEST(MultiCursorEngine, NormalizeCutsSelectionsAtLinesAndKeepsThePrimary) {
    const QString text = QStringLiteral("abcd\nefgh\nijkl");
    // From the middle of line 1 to the middle of line 3; the primary is that selection.
    const MultiCursorSet set =
        E::normalize({MultiCursor::caret(0), MultiCursor(TextRange(2, 10))}, 1, text);
    // The line breaks sit at 4 and 9, so the selection 2..12 is cut into 2..4, 5..9 and 10..12,
    // with neither break included.
    EXPECT_EQ(ranges(set.cursors),
              (QList<TextRange>{TextRange(0, 0), TextRange(2, 2), TextRange(5, 4), TextRange(10, 2)}));
    // The primary selection became three pieces; the index points at the first of them, which
    // follows the caret at 0.
    EXPECT_EQ(set.primary, 1);
    // An empty middle line becomes a caret.
    const QString withEmpty = QStringLiteral("abcd\n\nijkl");
    EXPECT_EQ(ranges(E::normalize({MultiCursor(TextRange(2, 6))}, 0, withEmpty).cursors),
              (QList<TextRange>{TextRange(2, 2), TextRange(5, 0), TextRange(6, 2)}));
}

TEST(MultiCursorEngine, MergedCursorsTakeThePrimarysAnchorAndPreferredX) {
    const QString text = QStringLiteral("abcdefghij");
    // The primary merged through the later piece: its anchor (the merged end) wins.
    const MultiCursorSet set = E::normalize(
        {MultiCursor(TextRange(0, 4), 1.0, 0), MultiCursor(TextRange(2, 4), 2.0, 6)}, 1, text);
    // An assertion that ends the test, since the next line indexes the list.
    ASSERT_EQ(set.cursors.size(), 1);
    EXPECT_EQ(set.cursors[0], MultiCursor(TextRange(0, 6), 2.0, 6));
    EXPECT_EQ(set.primary, 0);
    // Not the primary: the earlier piece's anchor and preferred x.
    const MultiCursorSet other = E::normalize(
        {MultiCursor::caret(9), MultiCursor(TextRange(0, 4), std::nullopt, 4),
         MultiCursor(TextRange(2, 4), 2.0, 6)},
        0, text);
    // Anchor 4 would fall inside the merged range 0..6, so the expected anchor is the end, 6. The
    // earlier piece has no preferred x, and the 2.0 of the later one is kept.
    EXPECT_EQ(other.cursors[0], MultiCursor(TextRange(0, 6), 2.0, 6));
    // Merging also sorts: the primary caret at 9 was first in the input and is now second.
    EXPECT_EQ(other.primary, 1);
}

TEST(MultiCursorEngine, SplitIntoLinesPutsACaretAtTheEndOfEachSelectedPart) {
    const QString text = QStringLiteral("ab\n\ncd");
    // The breaks are at 2 and 3, so the empty second line gets its own caret at 3, and the last
    // line ends at 6 without a break.
    EXPECT_EQ(E::splitIntoLines(TextRange(0, 6), text),
              (QList<TextRange>{TextRange(2, 0), TextRange(3, 0), TextRange(6, 0)}));
    // Ending exactly at a line start: no caret on that line.
    EXPECT_EQ(E::splitIntoLines(TextRange(0, 4), text), (QList<TextRange>{TextRange(2, 0), TextRange(3, 0)}));
    // An empty range is returned as it is, not moved to the end of its line.
    EXPECT_EQ(E::splitIntoLines(TextRange(1, 0), text), QList<TextRange>{TextRange(1, 0)});
    const QString crlf = QStringLiteral("ab\r\ncd");
    // The caret stands before the whole CR LF pair, at 2 and not at 3.
    EXPECT_EQ(E::splitIntoLines(TextRange(0, 6), crlf), (QList<TextRange>{TextRange(2, 0), TextRange(6, 0)}));
    EXPECT_EQ(E::lineSegments(TextRange(0, 6), crlf), (QList<TextRange>{TextRange(0, 2), TextRange(4, 2)}));
    // Only a line terminator selected: the caret at the start.
    EXPECT_EQ(E::lineSegments(TextRange(2, 1), text), QList<TextRange>{TextRange(2, 0)});
}

TEST(MultiCursorEngine, CharacterAndWordMoves) {
    // The emoji takes two UTF-16 units, at 1 and 2, so b is at 3. Stepping by single units would
    // leave a caret at 2, between the surrogates.
    const QString emoji = QStringLiteral("a\U0001F600b");
    EXPECT_EQ(locations(E::moveLeft(carets({3}), 0, emoji).cursors), QList<qsizetype>{1});
    EXPECT_EQ(locations(E::moveRight(carets({1}), 0, emoji).cursors), QList<qsizetype>{3});
    EXPECT_EQ(locations(E::moveLeft(carets({0}), 0, emoji).cursors), QList<qsizetype>{0});
    // A selection collapses to the side of the move instead of stepping on from it: left gives its
    // start, 1, and not 0.
    EXPECT_EQ(locations(E::moveLeft({MultiCursor(TextRange(1, 2))}, 0, emoji).cursors), QList<qsizetype>{1});
    EXPECT_EQ(locations(E::moveRight({MultiCursor(TextRange(1, 2))}, 0, emoji).cursors), QList<qsizetype>{3});

    const QString words = QStringLiteral("hello world");
    // Both carets reach 0, the one at 6 by crossing the space, and merge into one.
    EXPECT_EQ(locations(E::moveWordLeft(carets({3, 6}), 0, words).cursors), QList<qsizetype>{0});
    EXPECT_EQ(locations(E::moveWordRight(carets({5}), 0, words).cursors), QList<qsizetype>{11});
    EXPECT_EQ(locations(E::moveWordRight(carets({11}), 0, words).cursors), QList<qsizetype>{11});
    // The comma and the space belong to no word, hence the gap between 3 and 5.
    EXPECT_EQ(E::wordRanges(QStringLiteral("one, two")), (QList<TextRange>{TextRange(0, 3), TextRange(5, 3)}));
}

TEST(MultiCursorEngine, LineMovesAndDocumentBoundaries) {
    const QString text = QStringLiteral("abc\ndef\n");
    EXPECT_EQ(locations(E::moveToLineStart(carets({2, 6}), 0, text).cursors), (QList<qsizetype>{0, 4}));
    // The text ends with a line break, so offset 8 is an empty last line of its own, and a caret
    // there stays. The other carets stop before their breaks at 3 and 7.
    EXPECT_EQ(locations(E::moveToLineEnd(carets({1, 5, 8}), 0, text).cursors), (QList<qsizetype>{3, 7, 8}));
    EXPECT_EQ(locations(E::moveToLineEnd(carets({1}), 0, QStringLiteral("abc")).cursors), QList<qsizetype>{3});
    EXPECT_EQ(locations(E::moveToLineEnd(carets({0}), 0, QString()).cursors), QList<qsizetype>{0});
    // The end of a selection decides the line.
    EXPECT_EQ(locations(E::moveToLineEnd({MultiCursor(TextRange(1, 5))}, 0, text).cursors), QList<qsizetype>{7});

    // The three carets meet at 0 and merge, so the primary index has to drop from 2 to 0 to remain
    // valid.
    const MultiCursorSet start = E::moveToDocumentBoundary(carets({2, 5, 7}), 2, text, true);
    EXPECT_EQ(start.cursors, QList<MultiCursor>{MultiCursor::caret(0)});
    EXPECT_EQ(start.primary, 0);
    EXPECT_EQ(E::lineBounds(8, text), (E::LineBounds{8, 8}));
    // Offset 3 is the end of the text and still counts as part of the unterminated line.
    EXPECT_EQ(E::lineBounds(3, QStringLiteral("abc")), (E::LineBounds{0, 3}));
}

TEST(MultiCursorEngine, ExtensionStaysOnTheAnchorsLine) {
    const QString text = QStringLiteral("ab cd\nef");
    // Extending right at the content end does not cross the line break.
    EXPECT_EQ(E::extendRight(carets({5}), 0, text).cursors, QList<MultiCursor>{MultiCursor(TextRange(5, 0), std::nullopt, 5)});
    EXPECT_EQ(E::extendRight(carets({1}), 0, text).cursors, QList<MultiCursor>{MultiCursor(TextRange(1, 1), std::nullopt, 1)});
    // Word by word to the right stops at line 1's content end.
    QList<MultiCursor> cursors = carets({1});
    // Only two word ends, 2 and 5, lie ahead on this line. The remaining calls must leave the
    // selection at 1..5 and not run on into "ef".
    for (int i = 0; i < 4; ++i) cursors = E::extendWordRight(cursors, 0, text).cursors;
    EXPECT_EQ(cursors, QList<MultiCursor>{MultiCursor(TextRange(1, 4), std::nullopt, 1)});
    // Back across the anchor: shrinks, then reverses.
    cursors = {MultiCursor(TextRange(2, 1), std::nullopt, 2)};
    cursors = E::extendLeft(cursors, 0, text).cursors;
    // The range is empty but the anchor stays at 2, which lets the next step to the left select
    // 1..2 backwards from it.
    EXPECT_EQ(cursors, QList<MultiCursor>{MultiCursor(TextRange(2, 0), std::nullopt, 2)});
    cursors = E::extendLeft(cursors, 0, text).cursors;
    EXPECT_EQ(cursors, QList<MultiCursor>{MultiCursor(TextRange(1, 1), std::nullopt, 2)});
    EXPECT_EQ(E::extendToLineStart(carets({7}), 0, text).cursors,
              QList<MultiCursor>{MultiCursor(TextRange(6, 1), std::nullopt, 7)});
    EXPECT_EQ(E::extendToLineEnd(carets({6}), 0, text).cursors,
              QList<MultiCursor>{MultiCursor(TextRange(6, 2), std::nullopt, 6)});
}

TEST(MultiCursorEngine, RectangularCursorsFollowTheColumn) {
    // Lines 20 points high, 10 points per character from x 0.
    const QList<MultiCursorFragment> fragments = {
        {QRectF(0, 0, 100, 20), TextRange(0, 10)},   // long line
        {QRectF(0, 20, 20, 20), TextRange(11, 2)},   // short line, ends left of the column
        {QRectF(0, 40, 0, 20), TextRange(14, 0)},    // empty line
        {QRectF(50, 60, 50, 20), TextRange(15, 5)},  // starts right of the column
        {QRectF(0, 100, 100, 20), TextRange(21, 10)},  // below the rectangle
    };
    // Rounds to the nearest character boundary and does not clamp. For x 45 on the short line it
    // gives 11 + 5 = 16, past that line's end at 13, so the engine must keep the result within the
    // content range.
    const auto lookup = [](const MultiCursorFragment& f, double x) {
        return f.contentRange.location + qsizetype((x - f.usedRect.left()) / 10 + 0.5);
    };
    EXPECT_EQ(E::rectangularCursors(fragments, QRectF(30, 5, 15, 70), lookup),
              (QList<TextRange>{TextRange(3, 2), TextRange(13, 0), TextRange(14, 0), TextRange(15, 0)}));
    // Touching counts as crossing.
    EXPECT_EQ(E::rectangularCursors(fragments, QRectF(0, 80, 5, 20), lookup).size(), 2);
}

TEST(MultiCursorEngine, InsertAtEveryCursor) {
    const QString line(30, u'x');
    const MultiCursorChange change = E::insert(QStringLiteral("a"), carets({10, 2, 20}), 0, line);
    // Replacements run from the end of the text to its start, so carrying one out does not shift
    // the offsets of those still to come.
    EXPECT_EQ(change.replacements, (QList<R>{{TextRange(20, 0), "a"}, {TextRange(10, 0), "a"}, {TextRange(2, 0), "a"}}));
    // Cursors are in ascending order and in coordinates of the new text: the caret from 20 moves
    // past three inserted characters to 23.
    EXPECT_EQ(locations(change.cursors), (QList<qsizetype>{3, 12, 23}));
    EXPECT_EQ(change.primaryIndex, 1);  // the caret that was at 10

    const MultiCursorChange over = E::insert(
        QStringLiteral("ZZ"), {MultiCursor(TextRange(0, 2)), MultiCursor(TextRange(5, 3))}, 0, line);
    EXPECT_EQ(over.replacements, (QList<R>{{TextRange(5, 3), "ZZ"}, {TextRange(0, 2), "ZZ"}}));
    // The second selection shrinks from three characters to two and the first keeps its length, so
    // the carets are at 0 + 2 and 5 + 2.
    EXPECT_EQ(locations(over.cursors), (QList<qsizetype>{2, 7}));

    // Empty text at carets changes nothing, so the cursors and the primary index come back as
    // given.
    const MultiCursorChange nothing = E::insert(QString(), carets({1, 4}), 1, line);
    EXPECT_TRUE(nothing.replacements.isEmpty());
    EXPECT_EQ(nothing.cursors, carets({1, 4}));
    EXPECT_EQ(nothing.primaryIndex, 1);
}

// Each cursor yields the range it would delete. Overlapping ranges become one replacement, while
// ranges that merely touch, such as 4..5 and 5..6, stay two, although their carets both end at 4
// and merge. A cursor with nothing to delete, like a backspace at 0, adds no replacement but keeps
// its caret.
TEST(MultiCursorEngine, DeletionsMergeWhereTheyOverlap) {
    const QString text = QStringLiteral("abcdefgh ijkl");
    struct Case {
        const char* name;
        MultiCursorChange change;
        QList<R> replacements;
        QList<qsizetype> carets;
    };
    const Case cases[] = {
        {"backspace 0 and 3", E::deleteBackward(carets({0, 3}), 0, text), {{TextRange(2, 1), ""}}, {0, 2}},
        {"backspace 5 and 6", E::deleteBackward(carets({5, 6}), 0, text),
         {{TextRange(5, 1), ""}, {TextRange(4, 1), ""}}, {4}},
        {"forward at the end", E::deleteForward(carets({13}), 0, text), {}, {13}},
        {"word backward 3 and 4", E::deleteWordBackward(carets({3, 4}), 0, text), {{TextRange(0, 4), ""}}, {0}},
        {"word forward between words", E::deleteWordForward(carets({8}), 0, text), {{TextRange(8, 5), ""}}, {8}},
        {"selection and caret", E::deleteBackward({MultiCursor(TextRange(1, 3)), MultiCursor::caret(4)}, 1, text),
         {{TextRange(1, 3), ""}}, {1}},
    };
    for (const Case& c : cases) {
        // The row's name is added to the message, because a failure in the loop reports the same
        // source line for any row.
        EXPECT_EQ(c.change.replacements, c.replacements) << c.name;
        EXPECT_EQ(locations(c.change.cursors), c.carets) << c.name;
        EXPECT_EQ(c.change.primaryIndex, 0) << c.name;
    }
    const QString emoji = QStringLiteral("a\U0001F600");
    EXPECT_EQ(E::deleteBackward(carets({3}), 0, emoji).replacements, (QList<R>{{TextRange(1, 2), ""}}));
}

TEST(MultiCursorEngine, ClustersAndApplying) {
    // The result has one entry per input range, so both members of a joined cluster report the
    // same leader and members. The last range has the flag false and stays alone, although offset
    // 1 lies inside 0..3.
    const QList<MultiCursorEngine::Cluster> c = E::clusters(
        {TextRange(0, 3), TextRange(2, 3), TextRange(5, 1), TextRange(1, 0)}, {true, true, true, false});
    EXPECT_EQ(c[0].range, TextRange(0, 5));
    EXPECT_EQ(c[1].leader, 0);
    EXPECT_EQ(c[1].members, (QList<int>{0, 1}));
    EXPECT_EQ(c[2].range, TextRange(5, 1));  // touching only: apart
    EXPECT_EQ(c[3].members, QList<int>{3});
    // Offsets refer to the original text, so Y still goes in before d. The replacement at 9 is
    // past the end and is skipped. The list is ascending here, while insert returns a descending
    // one.
    EXPECT_EQ(E::applying({{TextRange(1, 1), "X"}, {TextRange(3, 0), "Y"}, {TextRange(9, 1), "Z"}},
                          QStringLiteral("abcd")),
              QStringLiteral("aXcYd"));
}

// No time limit is asserted; work that grows with the square of the cursor count would show as a
// very long run.
TEST(MultiCursorEngine, HundredThousandLinesStayFast) {
    QString text;
    for (int i = 0; i < 100000; ++i) text += QStringLiteral("line text\n");
    const QList<TextRange> split = E::splitIntoLines(TextRange(0, text.size()), text);
    // The text ends with a line break, and the empty line after it gets no caret, so the count is
    // not 100001.
    ASSERT_EQ(split.size(), 100000); 
    QList<MultiCursor> cursors;
    for (const TextRange& r : split) cursors.append(MultiCursor(r));
    // Carets go from the line ends to the start of "text", for example from 9 to 5. No two meet,
    // so the count must not fall.
    const MultiCursorSet moved = E::moveWordLeft(cursors, int(cursors.size()) - 1, text);
    EXPECT_EQ(moved.cursors.size(), 100000);
    const MultiCursorChange change = E::insert(QStringLiteral("!"), moved.cursors, moved.primary, text);
    EXPECT_EQ(change.replacements.size(), 100000);
    EXPECT_EQ(change.cursors.size(), 100000);
    // The cursors of the first change are positions in the text after the insertion, so that text
    // has to be built before deleting from it.
    const MultiCursorChange removed = E::deleteBackward(change.cursors, change.primaryIndex,
                                                        E::applying(change.replacements, text));
    // The backspaces remove exactly the inserted marks, so the round trip must give back the
    // original text.
    EXPECT_EQ(E::applying(removed.replacements, E::applying(change.replacements, text)), text);
}
