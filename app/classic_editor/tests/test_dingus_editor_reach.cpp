// The Dingus editor as the user reaches it: the Edit menu's clean-up and CriticMarkup items,
// spelling marks while typing, the Options menu's caret editor and the source pane's glide.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "DingusTestSupport.h"
#include "MarkdownEditing/CaretStyleEditor.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "app/preview/RKSyntaxView.h"
#include "app/shell/AppController.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/UserDefaults.h"

using testsupport::waitUntil;
using MarkdownEditing::CaretStyle;

namespace {

// Keyboard focus needs an active window. Where the platform does not activate it within five
// seconds, the application is told to treat it as active, and the result says whether that worked.
bool reachActivate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window, 5000)) QApplication::setActiveWindow(window);
    return waitUntil([window] { return QApplication::activeWindow() == window->window(); });
}

// The first setPosition moves anchor and caret together, the second moves only the caret. The end
// is exclusive: 12 to 16 selects the four characters 12 to 15 and leaves the caret at 16.
void reachSelect(QTextEdit* editor, int from, int to) {
    QTextCursor c = editor->textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
}

QString reachText(QTextEdit* editor) {
    return MarkdownEditing::QTextEditAdapter::documentText(*editor->document());
}

// Whether the editor paints a red mark between the two positions of its text.
bool paintsRedBetween(QTextEdit* editor, int from, int to) {
    const QImage shot = editor->viewport()->grab().toImage();
    // Cursor rectangles are in logical pixels but the image is in device pixels, so each
    // coordinate is scaled: at a ratio of 2, x = 10 reads column 20.
    const qreal scale = shot.devicePixelRatio();
    QTextCursor a(editor->document()), b(editor->document());
    a.setPosition(from);
    b.setPosition(to);
    // Both positions must lie on one visual line, since only the left rectangle gives the rows to
    // scan.
    const QRect left = editor->cursorRect(a), right = editor->cursorRect(b);
    // Three rows below the caret rectangle are included, because an underline can sit lower than
    // the text's own line.
    for (int y = left.top(); y <= left.bottom() + 3; ++y)
        for (int x = left.left() + 1; x < right.left(); ++x) {
            const QColor c = shot.pixelColor(int(x * scale), int(y * scale));
            // Light text does not count as red: a grey of 232, 232, 232 passes the red limit but
            // fails the green and blue ones.
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90) return true;
        }
    return false;
}

// How many pixel columns at the caret of an empty editor differ from the editor's ground.
int caretColumns(QTextEdit* editor) {
    const QImage shot = editor->viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const QRect at = editor->cursorRect();
    // The ground colour is sampled near the right edge on the caret's own row, which holds only
    // while no text reaches that far.
    const QColor ground = shot.pixelColor(shot.width() - 2, int(at.center().y() * scale));
    int columns = 0;
    // Scans 27 logical columns, from 3 left of the caret to 23 right of it; the start is clamped
    // at 0 when the caret is close to the edge.
    for (int x = std::max(0, at.left() - 3); x < at.left() + 24; ++x) {
        bool differs = false;
        // One differing pixel is enough to count a column, so the inner loop stops there. If no
        // caret is painted at that moment the result is 0, which is why callers poll.
        for (int y = at.top(); y <= at.bottom() && !differs; ++y)
            differs = shot.pixelColor(int(x * scale), int(y * scale)) != ground;
        columns += differs ? 1 : 0;
    }
    return columns;
}

}  // namespace

TEST(DingusEditorReach, TheEditMenusCleanUpAndCriticMarkupItemsEditTheFocusedEditor) {
    ::Bench bench(true);
    ASSERT_TRUE(reachActivate(bench.dingus->window()));
    auto documents = std::make_shared<shelltest::RecordingDocuments>();
    AppController controller(documents);
    VTDingusMarkdownEditor* editor = bench.editor();
    // The tab after each dash gives the clean-up something to change: it has to become a single
    // space.
    bench.putText(QStringLiteral("-\tone\n-\ttwo\n\nA rough word.\n"));
    // The menu items act on the widget with the focus, as the line edit at the end of this test
    // shows, so nothing may be triggered before the focus has arrived.
    editor->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == editor; }));

    QAction* cleanUp = controller.mainMenuItemWithAction(QStringLiteral("markdownCleanupFull:"));
    QAction* addition = controller.mainMenuItemWithAction(QStringLiteral("markdownCriticAddition:"));
    QAction* acceptAll = controller.mainMenuItemWithAction(QStringLiteral("markdownAcceptAllCritic:"));
    QAction* rejectAll = controller.mainMenuItemWithAction(QStringLiteral("markdownRejectAllCritic:"));
    ASSERT_TRUE(cleanUp && addition && acceptAll && rejectAll);
    // These items are only checked for being in the menu; they are not triggered here.
    for (const char* action : {"markdownCriticDeletion:", "markdownCriticHighlight:", "markdownCriticComment:",
                               "markdownCriticSubstitution:", "markdownAcceptCritic:", "markdownRejectCritic:",
                               "markdownCleanupLists:", "markdownCleanupParagraphs:", "markdownCleanupTables:",
                               "markdownCleanupSmartTypography:"})
        EXPECT_NE(controller.mainMenuItemWithAction(QString::fromLatin1(action)), nullptr) << action;
    EXPECT_TRUE(controller.validateMenuItem(cleanUp));

    cleanUp->trigger();
    EXPECT_TRUE(reachText(editor).startsWith(QStringLiteral("- one\n- two\n"))) << reachText(editor).toStdString();

    // Taken after the clean-up, so it is the exact text that accepting the addition must restore.
    const QString before = reachText(editor);
    const int word = int(before.indexOf(QStringLiteral("rough")));
    reachSelect(editor, word, word + 5);
    addition->trigger();
    EXPECT_TRUE(reachText(editor).contains(QStringLiteral("A {++rough++} word."))) << reachText(editor).toStdString();
    // Rejecting drops the added word but keeps the spaces on both sides, hence the two spaces in
    // "A  word.".
    rejectAll->trigger();
    EXPECT_TRUE(reachText(editor).contains(QStringLiteral("A  word."))) << reachText(editor).toStdString();
    // A single undo must bring back {++rough++}, so rejecting has to be one undo step; otherwise
    // accepting below could not give the earlier text.
    editor->undo();
    acceptAll->trigger();
    EXPECT_EQ(reachText(editor), before);

    // Without a Markdown editor in focus the items are off and do nothing.
    auto* field = new QLineEdit(bench.dingus->window());
    // A child added to a window that is already visible stays hidden until shown, and a hidden
    // widget cannot take the focus.
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_FALSE(controller.validateMenuItem(cleanUp));
    EXPECT_FALSE(controller.validateMenuItem(addition));
}

TEST(DingusEditorReach, MisspelledWordsAreMarkedWhileTyping) {
    ::Bench bench(true);
    ASSERT_TRUE(reachActivate(bench.dingus->window()));
    VTDingusMarkdownEditor* editor = bench.editor();
    bench.putText(QString());
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("A mispelled wrod"));
    ASSERT_EQ(reachText(editor), QStringLiteral("A mispelled wrod"));
    // Each range is a start and a length: "mispelled" begins at 2 with 9 letters, "wrod" at 12
    // with 4. No space follows the last word, so it must be marked even with the caret still at
    // its end.
    const QList<MarkdownEditing::TextRange> expected{{2, 9}, {12, 4}};
    auto marked = [&] {
        QList<MarkdownEditing::TextRange> ranges;
        for (const auto& mark : editor->spellingMarks()) ranges << mark.range;
        return ranges;
    };
    // Marks may arrive after the keystrokes, so the test polls; the comparison also expects them
    // in text order.
    ASSERT_TRUE(waitUntil([&] { return marked() == expected; })) << marked().size();
    editor->viewport()->repaint();
    // The end is start plus length, 2 + 9 = 11. The correctly spelled "A" at 0 to 1 is the control
    // that must show no red.
    EXPECT_TRUE(paintsRedBetween(editor, 2, 11));
    EXPECT_TRUE(paintsRedBetween(editor, 12, 16));
    EXPECT_FALSE(paintsRedBetween(editor, 0, 1));
    // Put right, the mark goes.
    reachSelect(editor, 12, 16);
    // Typing replaces the selected word with one of the same length, and the first mark has to
    // stay at 2 with 9 letters.
    QTest::keyClicks(editor, QStringLiteral("word"));
    EXPECT_TRUE(waitUntil([&] { return marked() == QList<MarkdownEditing::TextRange>{{2, 9}}; }));
}

TEST(DingusEditorReach, TheOptionsMenusCaretEditorSetsTheCaretAndItIsKept) {
    {
        ::Bench bench(true);
        ASSERT_TRUE(reachActivate(bench.dingus->window()));
        bench.putText(QString());
        bench.editor()->setFocus();
        EXPECT_EQ(bench.editor()->caretStyle().shape, CaretStyle::Shape::bar);
        QAction* item = nullptr;
        for (QAction* a : bench.dingus->editorOptionsMenu()->actions())
            if (a->text() == QStringLiteral("Caret...")) item = a;
        ASSERT_NE(item, nullptr);
        item->trigger();
        QDialog* panel = bench.dingus->caretStylePanel();
        ASSERT_TRUE(panel && panel->isVisible());
        auto* editor = panel->findChild<MarkdownEditing::CaretStyleEditor*>();
        ASSERT_NE(editor, nullptr);
        // The panel must open showing the caret in use, not a default of its own.
        EXPECT_EQ(editor->style(), bench.editor()->caretStyle());
        // Chosen as the user does, from the keyboard: End picks the last shape, Block.
        ASSERT_EQ(editor->shapeBox()->itemText(editor->shapeBox()->count() - 1), QStringLiteral("Block"));
        QTest::keyClick(editor->shapeBox(), Qt::Key_End);
        EXPECT_EQ(bench.editor()->caretStyle().shape, CaretStyle::Shape::block);
        editor->motionButton(CaretStyle::Motion::steady)->click();
        EXPECT_EQ(bench.editor()->caretStyle().motion, CaretStyle::Motion::steady);
        // Changing the motion must keep the shape picked just before it.
        EXPECT_EQ(bench.editor()->caretStyle().shape, CaretStyle::Shape::block);
        // What is painted: a block a character wide, where the bar is a line.
        panel->accept();
        bench.editor()->setFocus();
        // The limits leave a gap: a block needs at least 5 columns and a bar at most 3, so a width
        // of 4 passes as neither.
        ASSERT_TRUE(waitUntil([&] { return caretColumns(bench.editor()) >= 5; })) << caretColumns(bench.editor());
        // The panel and editor pointers from the first opening are used again below, so the item
        // has to reopen the same panel rather than build another.
        item->trigger();
        QTest::keyClick(editor->shapeBox(), Qt::Key_Home);
        // Home goes to the first shape and Down to the second, which the next line confirms is the
        // bar.
        QTest::keyClick(editor->shapeBox(), Qt::Key_Down);
        ASSERT_EQ(bench.editor()->caretStyle().shape, CaretStyle::Shape::bar);
        panel->accept();
        bench.editor()->setFocus();
        // The count is kept in n so that both limits are tested against the same grab.
        EXPECT_TRUE(waitUntil([&] { const int n = caretColumns(bench.editor()); return n >= 1 && n <= 3; }))
            << caretColumns(bench.editor());
        // Calling the signal directly notifies its listeners as a user's choice would, but does
        // not move the box's own current index.
        editor->shapeBox()->activated(editor->shapeBox()->count() - 1);  // Block again, for the next Dingus
    }
    // The next Dingus starts with the chosen caret.
    ::Bench again;
    // The first bench is destroyed at the end of its block, so this caret can only come from what
    // was stored.
    EXPECT_EQ(again.editor()->caretStyle().shape, CaretStyle::Shape::block);
    EXPECT_EQ(again.editor()->caretStyle().motion, CaretStyle::Motion::steady);
    // A damaged setting gives the usual caret.
    platform::UserDefaults::standardUserDefaults().setObject(QVariantMap{{"shape", "star"}},
                                                            QString::fromLatin1(VTDingusController::kCaretStyleKey));
    ::Bench damaged;
    // "star" names no shape and the stored map has no motion entry. The bench is built after the
    // write because a new bench picks up the stored caret.
    EXPECT_EQ(damaged.editor()->caretStyle().shape, CaretStyle::Shape::bar);
}

TEST(DingusEditorReach, TheSourcePaneGlidesToItsNewPlace) {
    ::Bench bench(true);
    bench.dingus->window()->resize(900, 500);
    QString markdown;
    // The blank line after each entry makes 400 separate paragraphs, enough to give both panes a
    // long scroll range.
    for (int i = 0; i < 400; ++i) markdown += QStringLiteral("Line %1 of the bench.\n\n").arg(i);
    bench.putText(markdown);
    ASSERT_TRUE(bench.waitForIdle());
    QScrollBar* source = bench.dingus->sourceTextView()->verticalScrollBar();
    QScrollBar* editor = bench.editor()->verticalScrollBar();
    // Both ranges must be long before the move, or the glide would have too little room for places
    // in between.
    ASSERT_TRUE(waitUntil([&] { return source->maximum() > 1000 && editor->maximum() > 1000; }));
    QList<int> values;
    // Connected only once the panes have settled, so the list does not collect scrolling from the
    // setup.
    QObject::connect(source, &QScrollBar::valueChanged, [&](int v) { values << v; });
    // The editor itself jumps to the end in one step; only the source pane that follows it is
    // expected to glide.
    editor->setValue(editor->maximum());
    ASSERT_TRUE(waitUntil([&] { return source->value() == source->maximum(); }));
    // It passed through places in between, each further on, rather than jumping.
    ASSERT_GE(values.size(), 3) << values.size();
    // Equal neighbours are allowed, but any step back fails. A plain jump would have recorded the
    // maximum as its first value, which the next check rules out.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_LT(values.first(), source->maximum());
    EXPECT_EQ(values.last(), source->maximum());
}
