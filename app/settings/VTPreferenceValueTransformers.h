#pragma once
// Conversions between stored preference values and what controls show: a fraction as a
// percentage, a colour kept as "#RRGGBBAA" text, an image kept as PNG bytes. Stateless.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <optional>

namespace PercentageTransform {
// "75%" for 0.75: the single-precision value times 100, cut toward zero; no value gives "0%".
QString transformedValue(const QVariant& value);
inline constexpr bool allowsReverseTransformation = false;
}  // namespace PercentageTransform

namespace VTColorUnarchiveTransformer {
// A stored colour ("#RRGGBB" or "#RRGGBBAA" text, or a colour) as a colour; none for anything
// else. Archived colour data is never decoded.
std::optional<QColor> transformedValue(const QVariant& stored);
// The stored form, "#RRGGBBAA" in sRGB (components rounded, upper-case hexadecimal).
QVariant reverseTransformedValue(const std::optional<QColor>& color);
inline constexpr bool allowsReverseTransformation = true;
}  // namespace VTColorUnarchiveTransformer

namespace VTImageDataTransformer {
// The image as PNG bytes; none for a null image.
QVariant transformedValue(const QImage& image);
// The image read from the bytes (any format Qt reads); none when they are no image.
std::optional<QImage> reverseTransformedValue(const QVariant& data);
inline constexpr bool allowsReverseTransformation = true;
}  // namespace VTImageDataTransformer
