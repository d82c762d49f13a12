#pragma once
// The named system colours the editor's presentation uses: fixed sRGB values for the accent
// colours (a light and a dark set), palette roles for the label and text colours. The dark set
// applies in the desktop's dark appearance (platform::AppearanceSource).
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

// The colour in the desktop's current appearance (light or dark, as the appearance source
// says), which a later switch changes: resolve it again when the appearance changes.
QColor systemColor(SystemColor color);
// In a given appearance: the palette's roles when the palette is of that appearance, else
// fixed values of it.
QColor systemColor(SystemColor color, bool dark);
QColor systemColor(SystemColor color, const QPalette& palette);
// Whether the desktop's appearance is dark now.
bool isDarkAppearance();
bool isDarkPalette(const QPalette& palette);
// The colour a theme names ("systemblue", "labelcolor", ... compared lower-cased), or none.
std::optional<SystemColor> systemColorNamed(const QString& lowercased);

}  // namespace MarkdownEditing
