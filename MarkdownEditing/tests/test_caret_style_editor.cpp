// The caret style editor: every control writes the whole style back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include "MarkdownEditing/CaretStyleEditor.h"

using namespace MarkdownEditing;
using Shape = CaretStyle::Shape;
using Motion = CaretStyle::Motion;

// Drives the editor through its own widgets and compares the last style that styleChanged
// delivered. All steps share one editor and one received style, so each expectation builds on the
// choices made before it and the steps cannot be reordered.
TEST(CaretStyleEditor, ControlsWriteTheStyleBack) {
    const QColor fallback = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f);
    CaretStyleEditor editor(CaretStyle(Shape::bar), fallback);
    CaretStyle last;
    // Every emission overwrites the former value, so a check sees the latest style as a whole.
    QObject::connect(&editor, &CaretStyleEditor::styleChanged, [&last](const CaretStyle& s) { last = s; });

    EXPECT_EQ(editor.shapeBox()->count(), 5);
    EXPECT_EQ(editor.shapeBox()->itemText(3), QStringLiteral("Half block"));
    EXPECT_EQ(editor.shapeBox()->currentIndex(), 1);
    EXPECT_FALSE(editor.customColorBox()->isChecked());
    EXPECT_TRUE(editor.colorButton()->isHidden());
    EXPECT_TRUE(editor.motionButton(Motion::blink)->isChecked());

    // Emitting activated by hand does not move the box's current index, so the editor has to take
    // the shape from the signal's argument.
    editor.shapeBox()->activated(4);
    EXPECT_EQ(last, CaretStyle(Shape::block));

    // A translucent fallback gives a translucent caret colour.
    editor.customColorBox()->click();
    ASSERT_TRUE(last.color);
    EXPECT_NEAR(last.color->alpha, 0.5, 0.01);
    EXPECT_NEAR(last.color->blue, 0.6, 0.01);
    EXPECT_FALSE(editor.colorButton()->isHidden());

    editor.chooseColor(QColor::fromRgbF(1, 0, 0, 0.5f));
    EXPECT_NEAR(last.color->alpha, 0.5, 0.01);
    // The block shape chosen earlier must survive a colour change.
    EXPECT_EQ(last.shape, Shape::block);
    // Off and on again: the fallback, not the earlier colour.
    editor.customColorBox()->click();
    EXPECT_FALSE(last.color);
    editor.customColorBox()->click();
    // The fallback's red is 0.2 and the chosen colour's was 1, so this value tells which one came
    // back.
    EXPECT_NEAR(last.color->red, 0.2, 0.01);

    editor.motionButton(Motion::pulse)->click();
    EXPECT_EQ(last.motion, Motion::pulse);
    EXPECT_FALSE(editor.motionButton(Motion::blink)->isChecked());

    // System, no colour, Blink: the system caret again.
    editor.customColorBox()->click();
    editor.shapeBox()->activated(0);
    editor.motionButton(Motion::blink)->click();
    EXPECT_TRUE(last.isSystemDefault());
}
