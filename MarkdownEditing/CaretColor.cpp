/*
 * Converts caret colours to and from QColor, going through sRGB components in both directions.
 */
#include "MarkdownEditing/CaretColor.h"

#include "MarkdownEditing/ColorComponents.h"

namespace MarkdownEditing {

CaretColor CaretColor::fromQColor(const QColor& color) {
    const RGBAComponents c = sRGBComponents(color);
    return CaretColor(c.red, c.green, c.blue, c.alpha);
}

QColor CaretColor::toQColor() const {
    // fromRgbF takes floats, so the stored doubles lose some precision here.
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

}  // namespace MarkdownEditing
