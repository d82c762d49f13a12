// Multiple cursors in the text view, offscreen: Ctrl+click, Alt+drag, typing, moves, undo and
// redo, task boxes, and the controller's refusals (read-only, stale cursors).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <functional>

#include "FakeTextView.h"
#include "MarkdownEditing/MarkdownTextView.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "Printers.h"
#include "platform/ui/StandardEditActions.h"

using namespace MarkdownEditing;
using F = MarkdownEditingFeature;

namespace {

struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&window);
        view = new MarkdownTextView;
        layout->addWidget(view);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window, 2000);
        (void)QTest::qWaitForWindowActive(&window, 2000);
        view->setFocus();
    }
    MarkdownEditingController& controller() const { return view->markdownController(); }
    QString text() const { return QTextEditAdapter::documentText(*view->document()); }
    void setText(const QString& text, qsizetype caret) {
        view->setPlainText(text);
        QTextCursor c = view->textCursor();
        c.setPosition(int(caret));
        view->setTextCursor(c);
    }
    QList<TextRange> ranges() const { return controller().multiCursorRanges(); }
    QList<qsizetype> carets() const {
        QList<qsizetype> list;
        for (const TextRange& r : controller().multiCursorRanges()) list.append(r.location);
        return list;
    }
    TextRange selection() const {
        const QTextCursor c = view->textCursor();
        return TextRange(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    }
    // The viewport point of an insertion position (the caret rectangle's middle).
    QPoint pointAt(int position) const {
        QTextCursor c(view->document());
        c.setPosition(position);
        return view->cursorRect(c).center();
    }
    void ctrlClick(int position) {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, pointAt(position));
    }
    void moveMouse(QPoint at, Qt::KeyboardModifiers modifiers) {
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(view->viewport(), &move);
    }

    QWidget window;
    MarkdownTextView* view = nullptr;
};

}  // namespace

TEST(MultiCursorView, CtrlClickTypingUndoRedoAndEscape) {
    Window w;
    w.setText(QStringLiteral("one\ntwo\n"), 1);
    w.ctrlClick(5);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 5}));
    EXPECT_EQ(w.controller().multiCursorPrimary(), 1);
    EXPECT_EQ(w.selection(), TextRange(5, 0));  // the view's own caret is the primary

    QTest::keyClicks(w.view, QStringLiteral("xyz"));
    EXPECT_EQ(w.text(), QStringLiteral("oxyzne\ntxyzwo\n"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{4, 11}));

    // One undo step for the three keys, cursors included.
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("one\ntwo\n"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 5}));
    EXPECT_EQ(w.selection(), TextRange(5, 0));
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w.text(), QStringLiteral("oxyzne\ntxyzwo\n"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{4, 11}));

    // Backspace ends the typing burst: its own undo step.
    QTest::keyClick(w.view, Qt::Key_Backspace);
    EXPECT_EQ(w.text(), QStringLiteral("oxyne\ntxywo\n"));
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("oxyzne\ntxyzwo\n"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{4, 11}));
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.text(), QStringLiteral("one\ntwo\n"));

    QTest::keyClick(w.view, Qt::Key_Escape);
    EXPECT_TRUE(w.ranges().isEmpty());
    EXPECT_EQ(w.selection(), TextRange(5, 0));
}

TEST(MultiCursorView, CtrlClickTogglesAndPlainClickEndsTheMode) {
    Window w;
    w.setText(QStringLiteral("abcdef"), 1);
    w.ctrlClick(1);  // at the only caret: the two merge, no mode
    EXPECT_TRUE(w.ranges().isEmpty());
    w.ctrlClick(3);
    w.ctrlClick(5);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 3, 5}));
    w.ctrlClick(5);  // removing the primary: the nearest one takes over
    EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 3}));
    EXPECT_EQ(w.controller().multiCursorPrimary(), 1);
    EXPECT_EQ(w.selection(), TextRange(3, 0));
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, Qt::NoModifier, w.pointAt(4));
    EXPECT_TRUE(w.ranges().isEmpty());
    EXPECT_EQ(w.selection(), TextRange(4, 0));

    w.view->configuration()->setEnabled(F::multipleCursors, false);
    w.ctrlClick(2);  // an ordinary click now
    EXPECT_TRUE(w.ranges().isEmpty());
}

TEST(MultiCursorView, AltDragMakesAColumnWithThePrimaryUnderThePointer) {
    Window w;
    w.setText(QStringLiteral("abcdef\nabcdef\nabcdef\n"), 0);
    const QPoint from = w.pointAt(1);
    const QPoint to = w.pointAt(14 + 3);
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, Qt::AltModifier, from);
    w.moveMouse((from + to) / 2, Qt::AltModifier);
    w.moveMouse(to, Qt::AltModifier);
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, Qt::AltModifier, to);
    EXPECT_EQ(w.ranges(), (QList<TextRange>{TextRange(1, 2), TextRange(8, 2), TextRange(15, 2)}));
    EXPECT_EQ(w.controller().multiCursorPrimary(), 2);
    EXPECT_EQ(w.selection(), TextRange(15, 2));
    QTest::keyClicks(w.view, QStringLiteral("Z"));
    EXPECT_EQ(w.text(), QStringLiteral("aZdef\naZdef\naZdef\n"));

    // Dragging below the last line reaches the empty last line.
    w.setText(QStringLiteral("abc\nabc\n"), 0);
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, Qt::AltModifier, w.pointAt(0));
    const QPoint below = w.pointAt(8) + QPoint(0, 40);
    w.moveMouse(below, Qt::AltModifier);
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, Qt::AltModifier, below);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{0, 4, 8}));

    // Released exactly where it was pressed: a single caret there.
    w.setText(QStringLiteral("abcdef\nabcdef\n"), 0);
    const QPoint at = w.pointAt(2);
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, Qt::AltModifier, at);
    w.moveMouse(w.pointAt(9), Qt::AltModifier);
    w.moveMouse(at, Qt::AltModifier);
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, Qt::AltModifier, at);
    EXPECT_TRUE(w.ranges().isEmpty());
    EXPECT_EQ(w.selection(), TextRange(2, 0));
}

TEST(MultiCursorView, ClickOnATaskBoxTogglesItWithoutMovingTheCaret) {
    Window w;
    w.setText(QStringLiteral("- [ ] x"), 7);
    w.view->configuration()->setEnabled(F::checkboxClick, true);
    QTextCursor c(w.view->document());
    c.setPosition(2);
    const QRect box = w.view->cursorRect(c);
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, Qt::NoModifier, box.center() + QPoint(2, 0));
    EXPECT_EQ(w.text(), QStringLiteral("- [x] x"));
    EXPECT_EQ(w.selection(), TextRange(7, 0));
}

TEST(MultiCursorView, MovesKeysAndSplitAtEveryCursor) {
    Window w;
    w.setText(QStringLiteral("abcdef\nab\nabcdef"), 0);
    QTextCursor all(w.view->document());
    all.setPosition(4);
    all.setPosition(14, QTextCursor::KeepAnchor);  // line 1 from 4 to line 3 at 4
    w.view->setTextCursor(all);
    ASSERT_TRUE(w.view->markdownSplitSelectionIntoLines());
    EXPECT_EQ(w.carets(), (QList<qsizetype>{6, 9, 14}));
    EXPECT_EQ(w.controller().multiCursorPrimary(), 2);

    QTest::keyClick(w.view, Qt::Key_Left);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{5, 8, 13}));
    QTest::keyClick(w.view, Qt::Key_Home);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{0, 7, 10}));
    QTest::keyClick(w.view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(w.ranges(), (QList<TextRange>{TextRange(0, 1), TextRange(7, 1), TextRange(10, 1)}));
    QTest::keyClick(w.view, Qt::Key_Delete);
    EXPECT_EQ(w.text(), QStringLiteral("bcdef\nb\nbcdef"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{0, 6, 8}));

    // Down keeps each caret's column across a short line.
    w.setText(QStringLiteral("abcdef\nab\nabcdef"), 5);
    w.ctrlClick(0);
    QTest::keyClick(w.view, Qt::Key_Down);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{7, 9}));
    QTest::keyClick(w.view, Qt::Key_Down);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{10, 15}));

    // Soft tabs at two carets; Return is a plain line feed even in a list.
    w.setText(QStringLiteral("- a\n- b"), 3);
    w.ctrlClick(7);
    w.view->configuration()->setEnabled(F::softTabs, true);
    QTest::keyClick(w.view, Qt::Key_Return);
    EXPECT_EQ(w.text(), QStringLiteral("- a\n\n- b\n"));
    QTest::keyClick(w.view, Qt::Key_Tab);
    EXPECT_EQ(w.text().count(u' '), 2 + 2 * w.controller().editingContext()->style.tabWidth);

    // A page key collapses to the primary first.
    QTest::keyClick(w.view, Qt::Key_PageDown);
    EXPECT_TRUE(w.ranges().isEmpty());
}

TEST(MultiCursorView, ReadOnlyViewChangesNothing) {
    Window w;
    w.setText(QStringLiteral("abc abc"), 1);
    w.ctrlClick(5);
    w.view->setReadOnly(true);
    const int steps = w.view->document()->availableUndoSteps();
    EXPECT_FALSE(w.controller().multiCursorInsert(QStringLiteral("x")));
    EXPECT_FALSE(w.controller().isMultiCursorBurstOpen());
    EXPECT_EQ(w.text(), QStringLiteral("abc abc"));
    EXPECT_EQ(w.view->document()->availableUndoSteps(), steps);
    EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 5}));
}

TEST(MultiCursorController, StaleCursorsAreRefusedWhole) {
    auto view = std::make_shared<MarkdownEditing::testing::FakeTextView>(QStringLiteral("abcdef"), TextRange(1, 0));
    MarkdownEditingController controller(nullptr);
    controller.attach(view);
    ASSERT_TRUE(controller.toggleCursor(5));
    EXPECT_EQ(controller.cursorCount(), 2);
    MultiCursorChange change;
    change.replacements = {{TextRange(5, 0), "x"}, {TextRange(9, 1), "y"}};
    change.cursors = {MultiCursor::caret(1)};
    EXPECT_FALSE(controller.applyMultiCursorChange(change, true));
    EXPECT_EQ(view->text(), QStringLiteral("abcdef"));
    EXPECT_EQ(controller.cursorCount(), 2);
    // Without layout, vertical moves go by characters.
    view->setSelectedRange(TextRange(1, 0));
    auto lines = std::make_shared<MarkdownEditing::testing::FakeTextView>(QStringLiteral("abcd\nab\nabcd\n"), TextRange(3, 0));
    MarkdownEditingController other(nullptr);
    other.attach(lines);
    other.toggleCursor(1);
    ASSERT_TRUE(other.multiCursorMove(MultiCursorMove::down));
    EXPECT_EQ(other.multiCursorRanges(), (QList<TextRange>{TextRange(6, 0), TextRange(7, 0)}));
    ASSERT_TRUE(other.multiCursorMove(MultiCursorMove::down));
    EXPECT_EQ(other.multiCursorRanges(), (QList<TextRange>{TextRange(9, 0), TextRange(10, 0)}));
}

TEST(MultiCursorView, PasteCtrlClickOutsideASelectionAndTheFeatureSwitch) {
    Window w;
    w.setText(QStringLiteral("ab\ncd"), 0);
    w.ctrlClick(3);
    QApplication::clipboard()->setText(QStringLiteral("[p]"));
    w.view->paste();
    EXPECT_EQ(w.text(), QStringLiteral("[p]ab\n[p]cd"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{3, 9}));
    QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);  // one step of its own
    EXPECT_EQ(w.text(), QStringLiteral("ab\ncd"));

    // The paste keys paste at every cursor too, and one undo brings the text back whole.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_V),
                                     QKeySequence(Qt::SHIFT | Qt::Key_Insert)}) {
        w.setText(QStringLiteral("ab\ncd"), 1);
        w.ctrlClick(4);
        QApplication::clipboard()->setText(QStringLiteral("X\u00e9"));
        QTest::keySequence(w.view, keys);
        EXPECT_EQ(w.text(), QStringLiteral("aX\u00e9b\ncX\u00e9d")) << keys.toString().toStdString();
        EXPECT_EQ(w.carets(), (QList<qsizetype>{3, 8}));
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.text(), QStringLiteral("ab\ncd"));
        QTest::keyClick(w.view, Qt::Key_Escape);
    }

    // A selection over three lines and a Ctrl+click outside it: three pieces and the new caret,
    // which is the primary.
    w.setText(QStringLiteral("abc\ndef\nghi\nxyz"), 0);
    QTextCursor c(w.view->document());
    c.setPosition(1);
    c.setPosition(9, QTextCursor::KeepAnchor);
    w.view->setTextCursor(c);
    w.ctrlClick(14);
    EXPECT_EQ(w.ranges(), (QList<TextRange>{TextRange(1, 2), TextRange(4, 3), TextRange(8, 1),
                                            TextRange(14, 0)}));
    EXPECT_EQ(w.controller().multiCursorPrimary(), 3);

    // Switched off: the next Return drops the cursors and acts once, at the selection.
    w.setText(QStringLiteral("abc"), 1);
    w.ctrlClick(2);
    w.view->configuration()->setEnabled(F::multipleCursors, false);
    QTest::keyClick(w.view, Qt::Key_Return);
    EXPECT_EQ(w.text(), QStringLiteral("ab\nc"));
    EXPECT_TRUE(w.ranges().isEmpty());
}

// Copy and Cut at several cursors take every selection, in text order and one per line, by
// each of the user's ways in (keys, the Edit menu, the context menu); Cut removes them all in one undo step and keeps every caret.
TEST(MultiCursorView, CopyAndCutTakeEverySelection) {
    Window w;
    const QString text = QStringLiteral("x\U0001F44D\U0001F3FDy \u4E2D\u6587\n\u05E9\u05DC\u05D5\u05DD\ne\u0301z");
    // A selection over the skin-toned thumb and two carets made by Ctrl+click at line starts;
    // Shift+Right at every cursor takes in "y", the Hebrew letter and the accented e.
    const auto makeSelections = [&] {
        w.setText(text, 1);
        QTest::keyClick(w.view, Qt::Key_Right, Qt::ShiftModifier);
        w.ctrlClick(10);
        w.ctrlClick(15);
        ASSERT_EQ(w.carets(), (QList<qsizetype>{1, 10, 15}));
        QTest::keyClick(w.view, Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(w.ranges(), (QList<TextRange>{TextRange(1, 5), TextRange(10, 1), TextRange(15, 2)}));
    };
    const QString taken = QStringLiteral("\U0001F44D\U0001F3FDy\n\u05E9\ne\u0301");
    const QString afterCut = QStringLiteral("x \u4E2D\u6587\n\u05DC\u05D5\u05DD\nz");

    struct Way {
        const char* name;
        std::function<void()> run;
        bool cuts;
        bool byMenu;
    };
    const auto keys = [&](QKeySequence k) { return [&w, k] { QTest::keySequence(w.view, k); }; };
    const auto menu = [&](platform::StandardEdit e) {
        return [&w, e] {
            ASSERT_TRUE(platform::canPerformStandardEdit(w.view, e));
            ASSERT_TRUE(platform::performStandardEdit(w.view, e));
        };
    };
    const auto contextMenu = [&](const char* entry) {
        return [&w, entry] {
            const QPoint at = w.pointAt(0);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.view->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w.view->viewport(), &event);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* action = menu->findChild<QAction*>(QLatin1String(entry));
            ASSERT_NE(action, nullptr);
            EXPECT_TRUE(action->isEnabled());
            action->trigger();
            menu->close();
        };
    };
    const Way ways[] = {
        {"Ctrl+C", keys(QKeySequence(Qt::CTRL | Qt::Key_C)), false, false},
        {"Ctrl+Insert", keys(QKeySequence(Qt::CTRL | Qt::Key_Insert)), false, false},
        {"menu Copy", menu(platform::StandardEdit::Copy), false, true},
        {"Ctrl+X", keys(QKeySequence(Qt::CTRL | Qt::Key_X)), true, false},
        {"Shift+Delete", keys(QKeySequence(Qt::SHIFT | Qt::Key_Delete)), true, false},
        {"menu Cut", menu(platform::StandardEdit::Cut), true, true},
        {"context menu Copy", contextMenu("edit-copy"), false, false},
        {"context menu Cut", contextMenu("edit-cut"), true, false},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        makeSelections();
        QApplication::clipboard()->setText(QStringLiteral("old"));
        way.run();
        EXPECT_EQ(QApplication::clipboard()->text(), taken);
        if (!way.cuts) {
            EXPECT_EQ(w.text(), text);
            EXPECT_EQ(w.ranges(), (QList<TextRange>{TextRange(1, 5), TextRange(10, 1), TextRange(15, 2)}));
            continue;
        }
        EXPECT_EQ(w.text(), afterCut);
        EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 5, 9}));
        // One undo step, which brings back the selections too; the menu's Undo and Redo alike.
        if (way.byMenu)
            platform::performStandardEdit(w.view, platform::StandardEdit::Undo);
        else
            QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.text(), text);
        EXPECT_EQ(w.ranges(), (QList<TextRange>{TextRange(1, 5), TextRange(10, 1), TextRange(15, 2)}));
        EXPECT_EQ(w.selection(), TextRange(15, 2));
        if (way.byMenu)
            platform::performStandardEdit(w.view, platform::StandardEdit::Redo);
        else
            QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(w.text(), afterCut);
        EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 5, 9}));
        QTest::keyClick(w.view, Qt::Key_Escape);
    }

    // A read-only view gives its selections to Copy and keeps them at Cut; with nothing
    // selected at any cursor the clipboard keeps what it held.
    makeSelections();
    w.view->setReadOnly(true);
    QApplication::clipboard()->setText(QStringLiteral("old"));
    QTest::keySequence(w.view, QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(w.text(), text);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("old"));
    w.view->setReadOnly(false);
    w.setText(text, 1);
    w.ctrlClick(10);
    QTest::keySequence(w.view, QKeySequence(Qt::CTRL | Qt::Key_X));
    EXPECT_EQ(w.text(), text);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("old"));
    EXPECT_EQ(w.carets(), (QList<qsizetype>{1, 10}));
}

// Backspace at one caret takes the whole user-perceived character, as at several carets, and
// a run of Backspaces is still one undo step; Delete takes the character after the caret.
TEST(MultiCursorView, BackspaceAndDeleteTakeWholeCharactersAtOneCaretAsAtSeveral) {
    Window w;
    const QString characters[] = {
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),  // family
        QStringLiteral("\U0001F1E9\U0001F1EA"),                                        // flag
        QStringLiteral("e\u0301\u0323"),                                               // two marks
        QStringLiteral("\U0001F44D\U0001F3FD"),                                        // skin tone
        QStringLiteral("1\uFE0F\u20E3"),                                               // keycap
        QStringLiteral("\U00020000"),                                                  // CJK ext. B
        QStringLiteral("\u05E9\u05C1"),                                                // shin, dot
    };
    for (const QString& c : characters) {
        SCOPED_TRACE(c.toStdString());
        const QString text = QStringLiteral("ab") + c + QStringLiteral("\nab") + c;
        const qsizetype n = c.size();
        const qsizetype first = 2 + n, second = 2 * first + 1;
        // One caret, Backspace twice: the character, then "b"; one undo brings both back.
        w.setText(text, first);
        QTest::keyClick(w.view, Qt::Key_Backspace);
        EXPECT_EQ(w.text(), QStringLiteral("ab\nab") + c);
        EXPECT_EQ(w.selection(), TextRange(2, 0));
        QTest::keyClick(w.view, Qt::Key_Backspace);
        EXPECT_EQ(w.text(), QStringLiteral("a\nab") + c);
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.text(), text);
        // Delete before the character.
        w.setText(text, 2);
        QTest::keyClick(w.view, Qt::Key_Delete);
        EXPECT_EQ(w.text(), QStringLiteral("ab\nab") + c);
        // Two carets at the line ends (End moves both): the same character goes at each.
        w.setText(text, 0);
        w.ctrlClick(int(first + 1));
        QTest::keyClick(w.view, Qt::Key_End);
        ASSERT_EQ(w.carets(), (QList<qsizetype>{first, second}));
        QTest::keyClick(w.view, Qt::Key_Backspace);
        EXPECT_EQ(w.text(), QStringLiteral("ab\nab"));
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.text(), text);
        // Shift held from a capital: Shift+Backspace does the same, at one caret and at both.
        QTest::keyClick(w.view, Qt::Key_Backspace, Qt::ShiftModifier);
        EXPECT_EQ(w.text(), QStringLiteral("ab\nab"));
        EXPECT_EQ(w.carets(), (QList<qsizetype>{2, 5}));
        QTest::keyClick(w.view, Qt::Key_Escape);
        w.setText(text, first);
        QTest::keyClick(w.view, Qt::Key_Backspace, Qt::ShiftModifier);
        EXPECT_EQ(w.text(), QStringLiteral("ab\nab") + c);
    }
}

// Undo and redo of a change made over several selections bring the selections back, the
// view's own included, not a bare caret where Qt's undo ends.
TEST(MultiCursorView, UndoOverSelectionsBringsThemBack) {
    Window w;
    const QString text = QStringLiteral("\u4E2D\u6587 def\n\U0001F1E9\U0001F1EA jkl");
    const QList<TextRange> selections{TextRange(0, 1), TextRange(7, 4)};
    const struct {
        const char* name;
        QKeySequence keys;
        QString after;
    } cases[] = {
        {"typing", QKeySequence(Qt::Key_X), QStringLiteral("x\u6587 def\nx jkl")},
        {"Backspace", QKeySequence(Qt::Key_Backspace), QStringLiteral("\u6587 def\n jkl")},
        {"Delete", QKeySequence(Qt::Key_Delete), QStringLiteral("\u6587 def\n jkl")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.setText(text, 0);
        w.ctrlClick(7);
        QTest::keyClick(w.view, Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(w.ranges(), selections);
        QTest::keySequence(w.view, c.keys);
        EXPECT_EQ(w.text(), c.after);
        const QList<TextRange> after = w.ranges();
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.text(), text);
        EXPECT_EQ(w.ranges(), selections);
        EXPECT_EQ(w.selection(), TextRange(7, 4));
        QTest::keyClick(w.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(w.text(), c.after);
        EXPECT_EQ(w.ranges(), after);
        QTest::keyClick(w.view, Qt::Key_Escape);
    }
}
