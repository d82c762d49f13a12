// The classic editor view through a writer's keys: what each key leaves, and that every Undo
// gives back exactly the text before it and the writer's place.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "app/classic_editor/VTMarkdownEditorTextView.h"
#include "tests/support/TestSupport.h"

using VTClassicEditing::Range;

// A footnote made at the caret replaces the rest of the text; its Undo put the
// caret at the end of the text.
TEST(ClassicWritersDay, UndoOfAMagicLinkKeepsTheCaret) {
    VTMarkdownEditorTextView view;
    view.show();
    const QString text = "| Name | Age |\n|---|---|\n| Ann | 3 |\n";
    const std::pair<Qt::Key, qsizetype> cases[] = {
        {Qt::Key_F7, 0}, {Qt::Key_F7, 6}, {Qt::Key_F7, 14}};
    for (const auto& [key, caret] : cases) {
        {
            view.setPlainText(text);
            view.setSelection({caret, 0});
            QTest::keyClick(&view, key);
            ASSERT_NE(view.text(), text) << key << " at " << caret;
            QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(view.text(), text);
            EXPECT_EQ(view.selection(), (Range{caret, 0})) << key << " at " << caret;
        }
    }
}

// The numbers a list gets after an edit belong to that edit: one Undo takes back both (it took
// back the numbers alone).
TEST(ClassicWritersDay, OneUndoTakesBackAnEditAndItsRenumbering) {
    VTMarkdownEditorTextView view;
    view.show();
    view.setPlainText("1. one\n2. two\n3. three");
    view.setSelection({6, 0});
    QTest::keyClick(&view, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(view.text(), QString("1. one\n2. \n3. two\n4. three"), 60000);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.text(), "1. one\n2. two\n3. three");
    EXPECT_EQ(view.selection(), (Range{6, 0}));
}
