#pragma once
// The named system colours the editor's presentation uses: fixed sRGB values for the accent
// colours (a light and a dark set), palette roles for the label and text colours. The dark set
// applies when the palette's window colour is darker than lightness 128.
#include <QColor>
#include <QPalette>
#include <QString>
#include <optional>

namespace MarkdownEditing {

enum class SystemColor {
    systemBlue, systemBrown, systemCyan, systemGray, systemGreen, systemIndigo, systemMint,
    systemOrange, systemPink, systemPurple, systemRed, systemTeal, systemYellow, label,
    secondaryLabel, tertiaryLabel, quaternaryLabel, text, textBackground, controlText, black,
    white
};

// The application palette's colour.
QColor systemColor(SystemColor color);
QColor systemColor(SystemColor color, const QPalette& palette);
bool isDarkPalette(const QPalette& palette);
// The colour a theme names ("systemblue", "labelcolor", ... compared lower-cased), or none.
std::optional<SystemColor> systemColorNamed(const QString& lowercased);

}  // namespace MarkdownEditing
