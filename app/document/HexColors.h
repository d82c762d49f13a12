#pragma once
// Colours from hexadecimal text and their CSS form.
#include <QColor>
#include <QString>
#include <optional>

namespace NSColor_HexRGB {

// Reads a hexadecimal number at the start of the text (leading white space skipped, an
// optional "0x" accepted, no "#"): red bits 16-23, green 8-15, blue 0-7; opaque. Absent or
// unreadable text gives black.
QColor colorFromHexRGB(const std::optional<QString>& text);
// The low 8 bits of the hexadecimal number divided by 255; 0 for absent or unreadable text.
double floatFromHex(const std::optional<QString>& text);
// "rgb(R, G, B)" with each component times 255, rounded.
QString HTMLRGBString(const QColor& color);

}  // namespace NSColor_HexRGB
