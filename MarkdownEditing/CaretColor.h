#pragma once
// A caret colour: four sRGB components in 0...1.
#include <QColor>

namespace MarkdownEditing {

struct CaretColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    CaretColor() = default;
    CaretColor(double red, double green, double blue, double alpha)
        : red(red), green(green), blue(blue), alpha(alpha) {}
    // The colour's components after conversion to sRGB.
    static CaretColor fromQColor(const QColor& color);
    // A colour made from the four components in sRGB.
    QColor toQColor() const;

    friend bool operator==(const CaretColor&, const CaretColor&) = default;
};

}  // namespace MarkdownEditing
