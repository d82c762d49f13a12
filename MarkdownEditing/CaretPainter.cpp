/*
 * Decides what a caret looks like at one moment without keeping any state. paint first settles
 * whether Qt draws the caret or nothing is drawn, then works out the opacity from shape and
 * motion, and takes the geometry from rect. The caller supplies the blink state and the phase, so
 * timing stays outside.
 */
#include "MarkdownEditing/CaretPainter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MarkdownEditing {

double CaretPaint::effectiveAlpha() const {
    return std::clamp(opacity * color.alpha, 0.0, 1.0);
}

namespace CaretPainter {

QRectF rect(CaretStyle::Shape shape, const CaretLayout& layout) {
    const double h = layout.fragment.height();
    const double top = layout.fragment.top();
    const double x = layout.insertionX;
    switch (shape) {
        case CaretStyle::Shape::system:
        case CaretStyle::Shape::bar:
            return QRectF(x, top, 1, h);
        case CaretStyle::Shape::underline: {
            // An eighth of the line height but at least 2: a height of 20 gives 2.5, rounded to 3.
            // The bar's lower edge rests on the baseline.
            const double height = std::max(std::round(h * 0.125), 2.0);
            const double y = layout.baseline - height;
            double w;
            if (layout.nextInsertionX) {
                w = *layout.nextInsertionX - x;
            } else {
                // At the end of a line there is no next character to span, so a space's width is
                // used, or 1 if that is too small.
                if (layout.spaceWidth <= 1) return QRectF(x, y, 1, height);
                w = layout.spaceWidth;
            }
            if (w < 0) {
                // Right-to-left text: the next character lies to the left.
                const double width = std::max(1.0, std::abs(w));
                return QRectF(x - width, y, width, height);
            }
            return QRectF(x, y, std::max(1.0, w), height);
        }
        case CaretStyle::Shape::halfBlock:
        case CaretStyle::Shape::block: {
            // For a height of 20 the block is 5 wide and the half block 3, whatever the width of
            // the character.
            double c = std::max(std::round(h * 0.25), 4.0);
            if (shape == CaretStyle::Shape::halfBlock) c = std::max(std::round(c * 0.5), 2.0);
            // Without a next insertion point x + 1 stands in, which makes the block extend to the
            // right.
            const double next = layout.nextInsertionX.value_or(x + 1);
            return QRectF(next < x ? x - c : x, top, c, h);
        }
    }
    return QRectF(x, top, 1, h);
}

CaretPaint paint(const CaretStyle& style, const CaretLayout& layout, bool isActive, bool blinkOn,
                 bool reduceMotion, const CaretColor& fallbackColor, double phase) {
    // Tested before the focus check, so the system caret is left to Qt even in an inactive view.
    if (style.isSystemDefault()) return CaretPaint::appKit();
    if (!isActive) return CaretPaint::none();
    // Written as a negated comparison so that a NaN height is rejected as well.
    if (!(layout.fragment.height() > 0)) return CaretPaint::none();
    double opacity = 1;
    if (style.shape == CaretStyle::Shape::halfBlock || style.shape == CaretStyle::Shape::block)
        opacity = 0.5;
    CaretStyle::Motion motion = style.motion;
    if (motion == CaretStyle::Motion::pulse && reduceMotion) motion = CaretStyle::Motion::steady;
    switch (motion) {
        case CaretStyle::Motion::blink:
            if (!blinkOn) return CaretPaint::none();
            break;
        case CaretStyle::Motion::steady:
            break;
        case CaretStyle::Motion::pulse:
            // Swings between 1 and 0.45 of the base opacity, one full cycle per unit of phase; a
            // block therefore moves between 0.5 and 0.225.
            opacity *= 0.725 + 0.275 * std::cos(2 * std::numbers::pi * phase);
            break;
    }
    const QRectF r = rect(style.shape, layout);
    if (!(r.width() > 0) || !(r.height() > 0)) return CaretPaint::none();
    return CaretPaint::fill(r, style.color.value_or(fallbackColor), opacity);
}

}  // namespace CaretPainter
}  // namespace MarkdownEditing
