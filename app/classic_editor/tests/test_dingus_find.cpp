/*
 * Tests the find bar by filling its fields and calling the controller's find and replace actions,
 * then reading the editor's selection, its text and the count label. FindBench places the text and
 * waits for the bench to settle, so that pending updates and the unsaved flag seen later come from
 * the action under test. Most tests refresh the count directly through search(); one types into
 * the field and waits for the count that follows. Selections are compared as start and length, not
 * as start and end.
 */
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "DingusTestSupport.h"

using testsupport::waitUntil;

namespace {

struct FindBench : Bench {
    explicit FindBench(const QString& text) : Bench(true) {
        putText(text);
        waitForIdle();
    }
    // Setting the text from code is followed by an explicit recount, so the label can be read at
    // once instead of after the delay that follows typing.
    void search(const QString& needle) {
        dingus->findSearchField()->setText(needle);
        dingus->updateFindCount();
    }
    // The anchor goes to the start and the caret to the end; a length of 0 leaves a bare caret.
    void select(int start, int length) {
        QTextCursor cursor = editor()->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        editor()->setTextCursor(cursor);
    }
    std::pair<int, int> selection() const {
        const QTextCursor cursor = editor()->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }
    QString count() const { return dingus->findCountLabel()->text(); }
};

}  // namespace

TEST(DingusFind, CountsLiteralCaseInsensitiveMatchesWithoutOverlap) {
    struct Case { const char* text; const char* needle; const char* label; };
    // In "aaa" the first match takes positions 0 and 1 and the search goes on at 2, where a single
    // a is left, hence one match. The dot and the parentheses show that the needle is not a
    // regular expression. An empty needle clears the label instead of reporting no matches.
    const Case cases[] = {{"aaa", "aa", "1 match"},
                          {"Dingus DINGUS dingus", "dingus", "3 matches"},
                          {"a.b axb", "a.b", "1 match"},
                          {"(x) (x)", "(x)", "2 matches"},
                          {"nothing here", "zebra", "No matches"},
                          {"anything", "", ""}};
    for (const Case& c : cases) {
        FindBench bench(c.text);
        bench.search(c.needle);
        EXPECT_EQ(bench.count(), c.label) << c.text << " / " << c.needle;
    }
}

TEST(DingusFind, NextAndPreviousWrapAndPreviousCountsOverlaps) {
    FindBench bench("aaa");
    bench.search("aa");
    // From the end, the nearest match backwards starts at 1. A forward count without overlap only
    // knows the one at 0, so the label still says one match while the selection is at 1.
    bench.select(3, 0);
    bench.dingus->dingusFindPrevious();
    EXPECT_EQ(bench.selection(), std::make_pair(1, 2));
    EXPECT_EQ(bench.count(), "1 match");

    FindBench words("one two one two");
    words.search("two");
    // The words start at 0, 4, 8 and 12. Nothing follows the match at 12, so Find Next wraps to 4,
    // and Find Previous from the very start wraps to 12.
    words.select(12, 3);  // the last occurrence
    words.dingus->dingusFindNext();
    EXPECT_EQ(words.selection(), std::make_pair(4, 3));
    words.select(0, 0);
    words.dingus->dingusFindPrevious();
    EXPECT_EQ(words.selection(), std::make_pair(12, 3));
    EXPECT_TRUE(words.dingus->editorTextViewCanPerformFindNext(words.editor()));
    // With nothing to look for, both directions have to be unavailable.
    words.search("");
    EXPECT_FALSE(words.dingus->editorTextViewCanPerformFindNext(words.editor()));
    EXPECT_FALSE(words.dingus->editorTextViewCanPerformFindPrevious(words.editor()));
}

TEST(DingusFind, TypingInTheFieldJumpsAndCountsLater) {
    FindBench bench("alpha beta alpha");
    bench.dingus->editorTextViewShowFindBar(bench.editor());
    EXPECT_TRUE(bench.dingus->findBarVisible());
    EXPECT_EQ(bench.dingus->findBarContainer()->maximumHeight(), 56);
    ASSERT_TRUE(waitUntil([&] { return bench.dingus->findSearchField()->hasFocus(); }));
    // The search starts from the caret, so it is put at the start to make the first match the
    // expected one.
    bench.select(0, 0);
    // Every key searches again. The match has to grow in place from "a" to "alpha"; a search that
    // began behind the current selection would have jumped to the second word at 11.
    QTest::keyClicks(bench.dingus->findSearchField(), "alpha");
    EXPECT_EQ(bench.selection(), std::make_pair(0, 5));
    EXPECT_TRUE(waitUntil([&] { return bench.count() == "2 matches"; }));
    bench.dingus->hideFindBar();
    EXPECT_FALSE(bench.dingus->findBarContainer()->isVisible());
    EXPECT_TRUE(waitUntil([&] { return bench.editor()->hasFocus(); }));
    // Hiding the bar keeps the search text, so it is there again when the bar is reopened.
    bench.dingus->editorTextViewShowFindBar(bench.editor());
    EXPECT_EQ(bench.dingus->findSearchField()->text(), "alpha");
}

TEST(DingusFind, ReplaceNeedsASelectedOccurrence) {
    FindBench bench("cat dog cat");
    bench.search("cat");
    bench.dingus->replaceTextField()->setText("bird");
    // A bare caret is not a selected match, so Replace must change nothing, not even the unsaved
    // flag.
    bench.select(0, 0);
    bench.dingus->dingusReplace();
    EXPECT_EQ(bench.editor()->toPlainText(), "cat dog cat");
    EXPECT_FALSE(bench.dingus->hasUnsavedChanges());

    bench.dingus->dingusFindNext();
    EXPECT_EQ(bench.selection(), std::make_pair(0, 3));
    bench.dingus->dingusReplace();
    EXPECT_EQ(bench.editor()->toPlainText(), "bird dog cat");
    // Replace goes straight on to the next match. It stood at 8 and moved to 9, because "bird" is
    // one letter longer than "cat".
    EXPECT_EQ(bench.selection(), std::make_pair(9, 3));
    EXPECT_TRUE(bench.dingus->hasUnsavedChanges());
    EXPECT_TRUE(bench.dingus->isUpdatePending());
    // Replace recounts by itself, without a call to updateFindCount().
    EXPECT_EQ(bench.count(), "1 match");
}

TEST(DingusFind, ARefusedReplaceIsNoEdit) {
    FindBench bench("cat dog cat");
    // The veto turns down every change. The flag and the preview update must depend on whether the
    // text changed, not on the attempt.
    bench.editor()->setChangeVeto([](const MarkdownEditing::TextRange&, const QString&) { return false; });
    bench.search("cat");
    bench.dingus->replaceTextField()->setText("bird");
    bench.select(0, 3);
    bench.dingus->dingusReplace();
    bench.dingus->dingusReplaceAll();
    EXPECT_EQ(bench.editor()->toPlainText(), "cat dog cat");
    EXPECT_FALSE(bench.dingus->hasUnsavedChanges());
    EXPECT_FALSE(bench.dingus->isUpdatePending());
}

TEST(DingusFind, ReplaceAllReplacesEveryOccurrenceOrNothing) {
    FindBench bench("Cat dog CAT");
    bench.search("cat");
    // Matches are found regardless of case, but the replacement goes in as typed: "CAT" becomes
    // "cow", not "COW".
    bench.dingus->replaceTextField()->setText("cow");
    bench.dingus->dingusReplaceAll();
    EXPECT_EQ(bench.editor()->toPlainText(), "cow dog cow");
    EXPECT_TRUE(bench.dingus->hasUnsavedChanges());
    EXPECT_EQ(bench.count(), "No matches");

    // With no match there is no edit, and the document must not become unsaved.
    FindBench none("dog");
    none.search("cat");
    none.dingus->dingusReplaceAll();
    EXPECT_EQ(none.editor()->toPlainText(), "dog");
    EXPECT_FALSE(none.dingus->hasUnsavedChanges());
}

// Replace All leaves the writer where they were in a long text: the caret moves with the
// replacements before it, and Undo brings the text and the caret
// back (the caret went to the end of the text, and Undo showed the end).
TEST(DingusFind, ReplaceAllKeepsTheWritersPlace) {
    QString text;
    for (int i = 0; i < 400; ++i) text += QStringLiteral("Paragraph %1 has a cat.\n\n").arg(i);
    FindBench bench(text);
    // Three characters into the word, so a caret that was moved to the start of a line or word
    // would be noticed.
    const int caret = int(text.indexOf(QStringLiteral("Paragraph 200 "))) + 3;
    bench.select(caret, 0);
    bench.editor()->ensureCursorVisible();
    QScrollBar* scroll = bench.editor()->verticalScrollBar();
    const int scrolled = scroll->value();
    // If the view were still at the top, the later checks that it did not move would prove
    // nothing.
    ASSERT_GT(scrolled, 0);
    bench.search("cat");
    bench.dingus->replaceTextField()->setText("tiger");
    bench.dingus->dingusReplaceAll();
    const QString replaced = QString(text).replace(QStringLiteral("cat"), QStringLiteral("tiger"));
    ASSERT_EQ(bench.editor()->toPlainText(), replaced);
    // The 200 paragraphs before this one, numbers 0 to 199, each grow by two letters from "cat" to
    // "tiger", so the caret must have moved by 400.
    const int moved = int(replaced.indexOf(QStringLiteral("Paragraph 200 "))) + 3;
    EXPECT_EQ(bench.selection(), std::make_pair(moved, 0));
    EXPECT_EQ(scroll->value(), scrolled);

    bench.editor()->setFocus();
    // A single Undo has to take back all 400 replacements, so they must form one step.
    QTest::keyClick(bench.editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(bench.editor()->toPlainText(), text);
    EXPECT_EQ(bench.selection(), std::make_pair(caret, 0));
    EXPECT_EQ(scroll->value(), scrolled);

    // A caret inside a match goes to the end of its replacement.
    FindBench inside("a cat sat");
    // The match covers 2 to 5 and the caret sits inside it. The replacement covers 2 to 7, so the
    // caret ends at 7.
    inside.select(3, 0);
    inside.search("cat");
    inside.dingus->replaceTextField()->setText("tiger");
    inside.dingus->dingusReplaceAll();
    EXPECT_EQ(inside.editor()->toPlainText(), "a tiger sat");
    EXPECT_EQ(inside.selection(), std::make_pair(7, 0));
}
