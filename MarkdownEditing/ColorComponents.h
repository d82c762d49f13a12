#pragma once
// The sRGB components of a colour, each in 0...1.
#include <QColor>

namespace MarkdownEditing {

struct RGBAComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
    friend bool operator==(const RGBAComponents&, const RGBAComponents&) = default;
};

// Converts the colour to sRGB (from HSV, HSL, CMYK or extended RGB) and returns its four
// components, clamped to 0...1. An invalid colour has none to read and gives all zeros.
RGBAComponents sRGBComponents(const QColor& color);

}  // namespace MarkdownEditing
