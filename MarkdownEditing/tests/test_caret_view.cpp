// Carets painted by the text view, offscreen: which timers run for which style and cursors,
// where the carets are, and one grab of a custom block caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "MarkdownEditing/CaretPainter.h"
#include "MarkdownEditing/MarkdownTextView.h"
#include "MarkdownEditing/QTextEditAdapter.h"

using namespace MarkdownEditing;
using Shape = CaretStyle::Shape;
using Motion = CaretStyle::Motion;

namespace {

// The constructor brings a fresh view to the shown, active and focused state that caret painting
// needs. A case then sets text and caret, then a style, and reads back timers, layouts or pixels.
// The layout makes the view a child of the window, so the window member destroys it.
struct Window {
    Window() {
        auto* layout = new QVBoxLayout(&window);
        view = new MarkdownTextView;
        layout->addWidget(view);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        (void)QTest::qWaitForWindowExposed(&window, 60000);
        // A window a former case left open may hold the activation: take it.
        if (!QTest::qWaitForWindowActive(&window, 5000)) QApplication::setActiveWindow(&window);
        // Focus comes last because setFocus takes full effect only in an active window.
        view->setFocus();
    }
    // Replacing the text resets the cursor, so the caret is placed afterwards. textCursor returns
    // a copy, and the new position counts once setTextCursor hands it back.
    void setText(const QString& text, int caret) {
        view->setPlainText(text);
        QTextCursor c = view->textCursor();
        c.setPosition(caret);
        view->setTextCursor(c);
    }
    // The refresh follows at once, so timers and cursor width fit the new style without a turn of
    // the event loop.
    void setStyle(const CaretStyle& style) {
        view->configuration()->setCaretStyle(style);
        view->refreshCaretPresentation();
    }
    QWidget window;
    MarkdownTextView* view = nullptr;
};

}  // namespace

// Walks one view from the system caret through several cursors to pulse, steady and blink; each
// stage starts from the timers the former one left running.
TEST(CaretView, TimersFollowTheStyleTheCursorsAndReduceMotion) {
    Window w;
    w.setText(QStringLiteral("abc def"), 1);
    EXPECT_FALSE(w.view->drawsOwnCarets());  // Qt's own caret
    EXPECT_EQ(w.view->cursorWidth(), 1);
    EXPECT_FALSE(w.view->isCaretBlinkTimerRunning());

    // Several cursors with the system style: every caret painted, on one blink timer.
    w.view->markdownController().toggleCursor(5);
    EXPECT_TRUE(w.view->drawsOwnCarets());
    // Width 0 hides Qt's own caret, which would otherwise be drawn on top of the painted one.
    EXPECT_EQ(w.view->cursorWidth(), 0);
    EXPECT_TRUE(w.view->isCaretBlinkTimerRunning());
    // The cursor just toggled at 5 comes before the original at 1, so the list is not in text
    // order.
    EXPECT_EQ(w.view->caretLocations(), (QList<qsizetype>{5, 1}));
    w.view->markdownController().clearExtraCursors();
    EXPECT_FALSE(w.view->isCaretBlinkTimerRunning());
    EXPECT_EQ(w.view->cursorWidth(), 1);

    bool reduce = false;
    // The lambda reads the local flag at call time, so flipping the flag and refreshing is enough
    // to change the answer.
    w.view->setReduceMotionQuery([&reduce] { return reduce; });
    w.setStyle(CaretStyle(Shape::block, std::nullopt, Motion::pulse));
    EXPECT_TRUE(w.view->isCaretPulseTimerRunning());
    EXPECT_FALSE(w.view->isCaretBlinkTimerRunning());
    reduce = true;
    w.view->refreshCaretPresentation();
    EXPECT_FALSE(w.view->isCaretPulseTimerRunning());
    reduce = false;
    w.view->refreshCaretPresentation();
    EXPECT_TRUE(w.view->isCaretPulseTimerRunning());

    w.setStyle(CaretStyle(Shape::underline, std::nullopt, Motion::steady));
    EXPECT_FALSE(w.view->isCaretPulseTimerRunning());
    EXPECT_FALSE(w.view->isCaretBlinkTimerRunning());
    // With no timer running, nothing would switch the caret back on, so a steady caret has to rest
    // in the on phase.
    EXPECT_TRUE(w.view->caretBlinkOn());
    w.setStyle(CaretStyle(Shape::bar));
    EXPECT_TRUE(w.view->isCaretBlinkTimerRunning());
}

// Position 1 lies between a and b and has an insertion point to its right on the same line.
// Position 2 lies before the line break and has none, so callers must check the optional before
// reading it.
TEST(CaretView, LayoutOfACaretBeforeALineBreakHasNoNextInsertionPoint) {
    Window w;
    w.setText(QStringLiteral("ab\ncd"), 1);
    const std::optional<CaretLayout> inside = w.view->caretLayout(1);
    ASSERT_TRUE(inside);
    ASSERT_TRUE(inside->nextInsertionX);
    EXPECT_GT(*inside->nextInsertionX, inside->insertionX);
    EXPECT_GT(inside->fragment.height(), 0);
    EXPECT_GT(inside->baseline, inside->fragment.top());
    EXPECT_LT(inside->baseline, inside->fragment.bottom());
    const std::optional<CaretLayout> end = w.view->caretLayout(2);
    ASSERT_TRUE(end);
    EXPECT_FALSE(end->nextInsertionX);
    // Its cell is one space wide.
    const QRectF cell = w.view->caretDirtyRect(*end);
    EXPECT_GE(cell.width(), end->spaceWidth);
}

TEST(CaretView, ACustomBlockCaretIsPaintedAtHalfAlphaAndQtPaintsNone) {
    Window w;
    ASSERT_TRUE(w.view->isCaretActive()) << "the offscreen window did not become active";
    // Spaces have no ink, so the sampled pixels hold background and caret colour alone.
    w.setText(QStringLiteral("    "), 0);
    w.setStyle(CaretStyle(Shape::block, CaretColor(1, 0, 0, 1), Motion::steady));
    EXPECT_EQ(w.view->cursorWidth(), 0);
    const std::optional<CaretLayout> layout = w.view->caretLayout(0);
    ASSERT_TRUE(layout);
    const QRectF block = CaretPainter::rect(Shape::block, *layout);
    // At 4 pixels or more, the left edge and the centre are distinct columns.
    ASSERT_GE(block.width(), 4);

    const QImage image = w.view->viewport()->grab().toImage();
    // The reference pixel is on the same row, 20 pixels beyond the block.
    const QPoint background(int(block.right()) + 20, int(block.center().y()));
    const QColor base = image.pixelColor(background);
    // Qt's caret would sit at the insertion x itself: that column is the blend too.
    for (const int x : {int(block.left()), int(block.center().x())}) {
        const QColor c = image.pixelColor(x, int(block.center().y()));
        // The style's alpha is 1, so the half comes from the painting. Over a white base, red
        // stays 255 while green and blue drop to about 127; the tolerance of 3 absorbs rounding.
        EXPECT_NEAR(c.red(), (255 + base.red()) / 2, 3) << x;
        EXPECT_NEAR(c.green(), base.green() / 2, 3) << x;
        EXPECT_NEAR(c.blue(), base.blue() / 2, 3) << x;
    }
    // Without focus nothing is painted.
    w.view->clearFocus();
    const QImage unfocused = w.view->viewport()->grab().toImage();
    EXPECT_EQ(unfocused.pixelColor(int(block.center().x()), int(block.center().y())), base);
}
