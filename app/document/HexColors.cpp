/*
 * Turns hexadecimal text into colours or fractions, and colours into CSS text. Both readers share
 * scanHexInt and take a failed scan as 0.
 */
#include "app/document/HexColors.h"

#include <cmath>
#include <limits>

#include "platform/core/HexDigits.h"

namespace NSColor_HexRGB {
namespace {

// A hexadecimal scan as the platform's scanner does it: a value that overflows saturates.
std::optional<quint32> scanHexInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    // The prefix is skipped only when a hexadecimal digit follows it; otherwise "0x" is read as
    // the digit 0, ending at the "x".
    if (i + 1 < text.size() && text.at(i) == QLatin1Char('0') &&
        (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X')) &&
        i + 2 < text.size() && platform::hexDigitValue(text.at(i + 2).unicode()) >= 0)
        i += 2;
    quint64 value = 0;
    // The overflow flag stays set, so the result saturates even if many more digits wrap the
    // 64-bit value.
    bool any = false, overflow = false;
    for (; i < text.size(); ++i) {
        const int d = platform::hexDigitValue(text.at(i).unicode());
        if (d < 0) break;
        any = true;
        value = value * 16 + quint64(d);
        if (value > std::numeric_limits<quint32>::max()) overflow = true;
    }
    if (!any) return std::nullopt;
    return overflow ? std::numeric_limits<quint32>::max() : quint32(value);
}

}  // namespace

QColor colorFromHexRGB(const std::optional<QString>& text) {
    const quint32 value = text ? scanHexInt(*text).value_or(0) : 0;
    // "FF8000" gives red 255, green 128 and blue 0; bits above 23 are ignored.
    return QColor::fromRgbF(float((value >> 16) & 0xFF) / 255.0f,
                            float((value >> 8) & 0xFF) / 255.0f, float(value & 0xFF) / 255.0f,
                            1.0f);
}

double floatFromHex(const std::optional<QString>& text) {
    if (!text) return 0;
    return double(scanHexInt(*text).value_or(0) & 0xFF) / 255.0;
}

QString HTMLRGBString(const QColor& color) {
    // Converted first because the colour may be held in another model, such as HSV.
    const QColor rgb = color.toRgb();
    return QStringLiteral("rgb(%1, %2, %3)")
        .arg(std::lround(rgb.redF() * 255.0))
        .arg(std::lround(rgb.greenF() * 255.0))
        .arg(std::lround(rgb.blueF() * 255.0));
}

}  // namespace NSColor_HexRGB
