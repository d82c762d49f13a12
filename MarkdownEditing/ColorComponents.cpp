#include "MarkdownEditing/ColorComponents.h"

#include <algorithm>

namespace MarkdownEditing {

RGBAComponents sRGBComponents(const QColor& color) {
    if (!color.isValid()) return {};
    // QColor's Rgb model is sRGB; extended RGB may step outside 0...1 and is clamped.
    const QColor rgb = color.toRgb();
    auto clamp = [](float v) { return std::clamp(double(v), 0.0, 1.0); };
    return {clamp(rgb.redF()), clamp(rgb.greenF()), clamp(rgb.blueF()), clamp(rgb.alphaF())};
}

}  // namespace MarkdownEditing
