// Caret styles, rectangles and paint decisions.
#include <gtest/gtest.h>

#include "MarkdownEditing/CaretPainter.h"

using namespace MarkdownEditing;
using Shape = CaretStyle::Shape;
using Motion = CaretStyle::Motion;

namespace {

// For height 17 the baseline is at 100 + 17 − 3 = 114. "next" is the x of the next insertion
// point, absent at the end of a line, where "space" supplies the width. The default of 18 gives a
// glyph 8 wide.
CaretLayout layout(double height, std::optional<double> next = 18.0, double space = 5) {
    // Caret at x 10 on a line whose fragment starts at y 100; baseline 3 points above its foot.
    return CaretLayout(10, QRectF(0, 100, 300, height), 100 + height - 3, next, space);
}

const CaretColor kFallback(0, 0, 1, 1);
// Half transparent, so that the colour's own alpha can be told apart from the opacity that the
// shape and the motion add.
const CaretColor kRed(1, 0, 0, 0.5);

}  // namespace

TEST(CaretPainter, RectanglesFollowTheShapeAndTheLineHeight) {
    struct Case {
        Shape shape;
        CaretLayout layout;
        QRectF expected;
    };
    // An underline is as wide as the distance to the next insertion point and starts at the
    // smaller x: 10 and 4 give x 4, width 6. A block is a quarter of the height, rounded and at
    // least 4, so height 8 gives 4 and not 2. Right-to-left, a block ends at the caret: 10 − 8 =
    // 2. Half blocks have half that width.
    const Case cases[] = {
        {Shape::system, layout(17), QRectF(10, 100, 1, 17)},
        {Shape::bar, layout(17), QRectF(10, 100, 1, 17)},
        // 17 × 0.125 = 2.125 rounds to 2, sitting on the baseline, as wide as the next glyph.
        {Shape::underline, layout(17), QRectF(10, 112, 8, 2)},
        {Shape::underline, layout(40), QRectF(10, 132, 8, 5)},
        // End of line: as wide as a space, or 1 point when the space is that narrow.
        {Shape::underline, layout(17, std::nullopt, 5), QRectF(10, 112, 5, 2)},
        {Shape::underline, layout(17, std::nullopt, 1), QRectF(10, 112, 1, 2)},
        // Right-to-left: the next insertion point is to the left.
        {Shape::underline, layout(17, 4.0), QRectF(4, 112, 6, 2)},
        {Shape::block, layout(17), QRectF(10, 100, 4, 17)},       // 4.25 rounds to 4
        {Shape::halfBlock, layout(17), QRectF(10, 100, 2, 17)},
        {Shape::block, layout(30), QRectF(10, 100, 8, 30)},       // 7.5 rounds to 8
        {Shape::halfBlock, layout(30), QRectF(10, 100, 4, 30)},
        {Shape::block, layout(30, 2.0), QRectF(2, 100, 8, 30)},   // right-to-left
        {Shape::block, layout(8, std::nullopt), QRectF(10, 100, 4, 8)},  // at least 4
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaretPainter::rect(c.shape, c.layout), c.expected) << int(c.shape);
}

TEST(CaretPainter, PaintDecisions) {
    struct Case {
        const char* what;
        CaretStyle style;
        CaretLayout layout;
        bool active;
        bool blinkOn;
        bool reduceMotion;
        double phase;
        CaretPaint expected;
    };
    // Only the untouched system style is left to the platform, active or not; a colour or another
    // motion makes it a painted caret. Custom carets vanish when inactive or on an empty fragment.
    // The steady and pulse rows pass blinkOn as false and still paint, because only blinking
    // styles heed it. Reduced motion holds the pulse at full strength, even at phase 0.5.
    const Case cases[] = {
        {"system caret", CaretStyle::systemCaret(), layout(17), true, true, false, 0,
         CaretPaint::appKit()},
        {"system caret, inactive", CaretStyle::systemCaret(), layout(17), false, true, false, 0,
         CaretPaint::appKit()},
        {"system shape with a colour", CaretStyle(Shape::system, kRed), layout(17), true, true,
         false, 0, CaretPaint::fill(QRectF(10, 100, 1, 17), kRed, 1)},
        {"steady system shape", CaretStyle(Shape::system, std::nullopt, Motion::steady),
         layout(17), true, false, false, 0, CaretPaint::fill(QRectF(10, 100, 1, 17), kFallback, 1)},
        {"inactive custom", CaretStyle(Shape::bar, kRed), layout(17), false, true, false, 0,
         CaretPaint::none()},
        {"blink off", CaretStyle(Shape::bar, kRed), layout(17), true, false, false, 0,
         CaretPaint::none()},
        {"empty fragment", CaretStyle(Shape::bar, kRed), layout(0), true, true, false, 0,
         CaretPaint::none()},
        {"block at half opacity", CaretStyle(Shape::block, kRed, Motion::steady), layout(17), true,
         false, false, 0, CaretPaint::fill(QRectF(10, 100, 4, 17), kRed, 0.5)},
        {"pulse at 0", CaretStyle(Shape::bar, kRed, Motion::pulse), layout(17), true, false, false,
         0, CaretPaint::fill(QRectF(10, 100, 1, 17), kRed, 1)},
        {"pulse at 1 s", CaretStyle(Shape::block, kRed, Motion::pulse), layout(17), true, false,
         false, 1, CaretPaint::fill(QRectF(10, 100, 4, 17), kRed, 0.5)},
        {"pulse with reduce motion", CaretStyle(Shape::bar, kRed, Motion::pulse), layout(17), true,
         false, true, 0.5, CaretPaint::fill(QRectF(10, 100, 1, 17), kRed, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaretPainter::paint(c.style, c.layout, c.active, c.blinkOn, c.reduceMotion,
                                      kFallback, c.phase),
                  c.expected)
            << c.what;
    }
    // Pulse at half a second: 0.45 times the base opacity.
    const CaretPaint half = CaretPainter::paint(CaretStyle(Shape::halfBlock, kRed, Motion::pulse),
                                                layout(17), true, true, false, kFallback, 0.5);
    // Checked as fatal, because the opacity below is only of interest for a filled caret.
    ASSERT_EQ(half.kind, CaretPaint::Kind::fill);
    // The half block's base opacity is 0.5, so the result is 0.225. The effective alpha also takes
    // in the colour's 0.5, which gives 0.1125.
    EXPECT_NEAR(half.opacity, 0.45 * 0.5, 1e-12);
    EXPECT_NEAR(half.effectiveAlpha(), 0.45 * 0.5 * 0.5, 1e-12);
}

TEST(CaretStyle, ValuesAndColours) {
    // The default holds only while shape, colour and motion are all unchanged; setting either of
    // the last two is enough to lose it.
    EXPECT_TRUE(CaretStyle().isSystemDefault());
    EXPECT_FALSE(CaretStyle(Shape::system, kRed).isSystemDefault());
    EXPECT_FALSE(CaretStyle(Shape::system, std::nullopt, Motion::steady).isSystemDefault());

    // With custom colours on, the style's own colour wins and the fallback fills in only when
    // there is none. With them off, the colour is dropped but the shape stays.
    const CaretStyle own(Shape::bar, kRed);
    EXPECT_EQ(own.withCustomColor(true, kFallback).color, kRed);
    EXPECT_EQ(CaretStyle(Shape::bar).withCustomColor(true, kFallback).color, kFallback);
    EXPECT_EQ(own.withCustomColor(false, kFallback).color, std::nullopt);
    EXPECT_EQ(own.withCustomColor(false, kFallback).shape, Shape::bar);

    EXPECT_EQ(caretShapeFromRawValue("halfBlock"), Shape::halfBlock);
    // Raw names are case-sensitive, and an unknown one gives no value instead of a default shape.
    EXPECT_FALSE(caretShapeFromRawValue("HalfBlock"));
    EXPECT_EQ(caretMotionFromRawValue("pulse"), Motion::pulse);
    EXPECT_EQ(allCaretShapes().size(), 5);

    // Qt's 0 to 255 channels become fractions of 1, so 128 is about 0.502. The tolerance allows
    // for rounding in the conversion.
    const CaretColor fromQt = CaretColor::fromQColor(QColor(255, 0, 0, 128));
    EXPECT_DOUBLE_EQ(fromQt.red, 1);
    EXPECT_NEAR(fromQt.alpha, 128 / 255.0, 1e-6);
    EXPECT_EQ(CaretColor(0, 1, 0, 1).toQColor(), QColor(0, 255, 0));
}
