/*
 * Turns stored preference values into what a control shows and, for colours and images, back
 * again. No state is shared between calls, so order does not matter. Input of the wrong type
 * yields an empty result, and colours go back through VTJSONValueForPreferenceValue, so the text
 * matches that of an exported file.
 */
#include "app/settings/VTPreferenceValueTransformers.h"

#include <QBuffer>
#include <cmath>

#include "app/settings/AppPrefsWindowController.h"

namespace PercentageTransform {

QString transformedValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("0%");
    const float fraction = value.toFloat();
    // The product is rounded in single precision before the cut: 0.29 gives 29.0 and "29%",
    // whereas double arithmetic would give 28.999… and "28%".
    return QStringLiteral("%1%").arg(qint64(std::trunc(double(fraction * 100.0f))));
}

}  // namespace PercentageTransform

namespace VTColorUnarchiveTransformer {

std::optional<QColor> transformedValue(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QColor) return stored.value<QColor>();
    if (stored.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = stored.toString().trimmed();
    if (!text.startsWith(u'#') || (text.size() != 7 && text.size() != 9)) return std::nullopt;
    bool ok = false;
    // "#FF800040" parses to 0xFF800040, so red is the top byte; in the seven-character form red
    // sits at bit 16.
    const uint rgba = text.mid(1).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    if (text.size() == 7) return QColor::fromRgb((rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
    return QColor::fromRgb((rgba >> 24) & 0xFF, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
}

QVariant reverseTransformedValue(const std::optional<QColor>& color) {
    if (!color || !color->isValid()) return QVariant();
    return VTJSONValueForPreferenceValue(QVariant::fromValue(*color));
}

}  // namespace VTColorUnarchiveTransformer

namespace VTImageDataTransformer {

QVariant transformedValue(const QImage& image) {
    if (image.isNull()) return QVariant();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return QVariant();
    return bytes;
}

std::optional<QImage> reverseTransformedValue(const QVariant& data) {
    if (data.typeId() != QMetaType::QByteArray) return std::nullopt;
    QImage image;
    if (!image.loadFromData(data.toByteArray())) return std::nullopt;
    return image;
}

}  // namespace VTImageDataTransformer
