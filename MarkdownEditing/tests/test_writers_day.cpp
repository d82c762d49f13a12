// A writer's ordinary editing on the real view, key by key: what each key leaves in the text,
// where the caret stands, and that every Undo gives back exactly the text before it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextBlock>
#include <QVBoxLayout>

#include "FakeTextView.h"
#include "MarkdownEditing/CharacterPairing.h"
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MarkdownTextView.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "Printers.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;

namespace {

struct Editor {
    Editor() {
        auto* layout = new QVBoxLayout(&window);
        view = new MarkdownTextView;
        layout->addWidget(view);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window, 60000);
        if (!QTest::qWaitForWindowActive(&window, 5000)) QApplication::setActiveWindow(&window);
        view->setFocus();
    }
    QString text() const { return QTextEditAdapter::documentText(*view->document()); }
    TextRange selection() const {
        const QTextCursor c = view->textCursor();
        return TextRange(c.selectionStart(), c.selectionEnd() - c.selectionStart());
    }
    // "‸" marks the caret; it is not part of the text.
    void setMarked(const QString& marked) {
        const qsizetype caret = marked.indexOf(u'‸');
        QString plain = marked;
        if (caret >= 0) plain.remove(caret, 1);
        view->setPlainText(plain);
        QTextCursor c = view->textCursor();
        c.setPosition(int(caret >= 0 ? caret : plain.size()));
        view->setTextCursor(c);
    }
    QString marked() const {
        QString t = text();
        const TextRange s = selection();
        if (s.length == 0) return t.insert(s.location, u'‸');
        t.insert(s.end(), u'⟩');
        return t.insert(s.location, u'⟨');
    }
    // Typed characters; outside ASCII each user-perceived character arrives as one key's text,
    // as a keyboard layout sends it.
    void type(const QString& keys) {
        bool ascii = true;
        for (QChar c : keys) ascii = ascii && c.unicode() < 0x80;
        if (ascii) return QTest::keyClicks(view, keys);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, keys);
        qsizetype from = 0;
        for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
            const QString piece = keys.mid(from, to - from);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, piece);
            QApplication::sendEvent(view, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, piece);
            QApplication::sendEvent(view, &release);
            from = to;
        }
    }
    // Text an input method commits (CJK composition).
    void commit(const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(view, &event);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view, k, m); }
    void undo() { key(Qt::Key_Z, Qt::ControlModifier); }
    void redo() { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }

    QWidget window;
    MarkdownTextView* view = nullptr;
};

}  // namespace

// Each Undo of a command gives back the text before it and the writer's place: after two line
// moves, the moved line; after a footnote made at the caret, the caret (it went to the end).
TEST(WritersDay, UndoOfCommandsGivesBackTheTextAndThePlace) {
    Editor e;
    e.setMarked(QStringLiteral("one\ntwo\nthr‸ee\nfour\n"));
    e.key(Qt::Key_Up, Qt::ControlModifier | Qt::MetaModifier);
    const QString afterFirst = e.text();
    EXPECT_EQ(afterFirst, QStringLiteral("one\nthree\ntwo\nfour\n"));
    e.key(Qt::Key_Up, Qt::ControlModifier | Qt::MetaModifier);
    EXPECT_EQ(e.text(), QStringLiteral("three\none\ntwo\nfour\n"));
    e.undo();
    EXPECT_EQ(e.marked(), QStringLiteral("one\n‸three\ntwo\nfour\n"));
    e.undo();
    EXPECT_EQ(e.marked(), QStringLiteral("one\ntwo\nthr‸ee\nfour\n"));

    const char* places[] = {
        "| Name‸ | Age |\n|---|---|\n| Ann | 3 |\n",
        "‸| Name | Age |\n|---|---|\n| Ann | 3 |\n",
        "A note‸ here.\n\n[^1]: old\n",
    };
    for (const Qt::Key key : {Qt::Key_F7, Qt::Key_F6}) {
        for (const char* place : places) {
            e.setMarked(QString::fromUtf8(place));
            e.key(key);
            ASSERT_NE(e.marked(), QString::fromUtf8(place)) << place;
            e.undo();
            EXPECT_EQ(e.marked(), QString::fromUtf8(place)) << key;
        }
    }
}

// The numbers a list gets after an edit belong to that edit: one Undo takes back both. It took
// back the numbers alone, leaving a list numbered 1, 2, 2, 3 or 1, 3, 2.
TEST(WritersDay, OneUndoTakesBackAnEditAndItsRenumbering) {
    struct Case {
        const char* marked;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* renumbered;
    };
    const Case cases[] = {
        {"1. one‸\n2. two\n3. three", Qt::Key_Return, Qt::NoModifier, "1. one\n2. \n3. two\n4. three"},
        {"1. one\n2. two\n3. thr‸ee", Qt::Key_Up, Qt::ControlModifier | Qt::MetaModifier, "1. one\n2. three\n3. two"},
        {"1. one\n2. two\n3. th‸ree", Qt::Key_Tab, Qt::NoModifier, "1. one\n2. two\n\t1. three"},
    };
    Editor e;
    for (const Case& c : cases) {
        e.setMarked(QString::fromUtf8(c.marked));
        e.key(c.key, c.modifiers);
        QTRY_COMPARE_WITH_TIMEOUT(e.text(), QString::fromUtf8(c.renumbered), testsupport::kEndsWithinMillis);
        e.undo();
        EXPECT_EQ(e.marked(), QString::fromUtf8(c.marked));
        e.redo();
        EXPECT_EQ(e.text(), QString::fromUtf8(c.renumbered));
    }
}

// What a key costs over the whole text: ordinary keys near the top of a text (letters, spaces,
// digits, Backspace, Shift-Backspace) read no more of it in a long text than in a short one. Each
// read the whole text three times (the typing, link-completion and selection checks).
TEST(WritersDay, OrdinaryKeysReadNoMoreOfALongerText) {
    const auto unitsPerKey = [](int paragraphs) {
        QString text;
        for (int i = 0; i < paragraphs; ++i)
            text += QStringLiteral("## Part %1\n\nSome *words* and a [link](x) with `code`.\n\n- item\n\n").arg(i);
        Editor e;
        e.view->setPlainText(text);
        QTextCursor c = e.view->textCursor();
        c.setPosition(11);
        e.view->setTextCursor(c);
        QCoreApplication::processEvents();
        const quint64 before = QTextEditAdapter::wholeTextUnitsRead();
        int keys = 0;
        for (const QString& word : {QStringLiteral("Hello "), QStringLiteral("there, "), QStringLiteral("1999. ")}) {
            e.type(word);
            keys += int(word.size());
            QCoreApplication::processEvents();
        }
        for (int i = 0; i < 3; ++i, ++keys) e.key(Qt::Key_Backspace);
        e.key(Qt::Key_Backspace, Qt::ShiftModifier);
        ++keys;
        QCoreApplication::processEvents();
        const double units = double(QTextEditAdapter::wholeTextUnitsRead() - before) / keys;
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("## Part 0\n\nHello there, 19Some"))) << e.text().left(40).toStdString();
        return units;
    };
    const double small = unitsPerKey(100);
    const double large = unitsPerKey(1600);
    EXPECT_LE(large, small + 1) << "units read per key: " << small << " then " << large;
}




// The shortcut ordinary keys take: wherever typing or Backspace has an answer over the whole
// text, it has one over the caret's neighbourhood too, so no edit is ever skipped by it. Random
// short texts of pair characters, letters, spaces, line breaks and surrogate pairs.
TEST(WritersDay, TheCaretNeighbourhoodMissesNoEdit) {
    const QString units = QStringLiteral("()[]{}<>\"'`*_=~/ a\n\u2028");
    const QStringList typed = {"(", ")", "[", "]", "{", "}", "<", ">", "\"", "'", "`", "*", "_",
                               "=", "~", " ", "a", "/", "\u1FEF"};
    const CharacterPairing::Options all(true, true, true, true, true, true);
    quint32 seed = 20240611;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    MarkdownEditingController controller(nullptr);
    int edits = 0;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = int(next(8));
        for (int i = 0; i < length; ++i) {
            if (next(12) == 0) {
                text += QStringLiteral("\U0001F600");
            } else {
                text += units[int(next(quint32(units.size())))];
            }
        }
        const qsizetype caret = next(quint32(text.size() + 1));
        const auto view = std::make_shared<MarkdownEditing::testing::FakeTextView>(text, TextRange(caret, 0));
        controller.attach(view);
        const std::optional<EditingContext> whole = controller.editingContext();
        const std::optional<EditingContext> near = controller.caretNeighbourhood();
        ASSERT_TRUE(whole && near);
        const QString& t = typed[int(next(quint32(typed.size())))];
        if (CharacterPairing::edit(t, *whole, all)) {
            ++edits;
            EXPECT_TRUE(CharacterPairing::edit(t, *near, all)) << text.toStdString() << " at " << caret << " typed " << t.toStdString();
        }
        if (CharacterPairing::deletePairEdit(*whole, true, true)) {
            EXPECT_TRUE(CharacterPairing::deletePairEdit(*near, true, true)) << text.toStdString() << " at " << caret;
        }
    }
    EXPECT_GT(edits, 400);
}
