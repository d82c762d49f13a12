/*
 * Resolves a named colour for the light or dark appearance. The one-argument form asks for the
 * desktop's appearance and passes it on; the form with a flag then uses the application palette if
 * that palette has the same appearance, and fixed values if not. Both remaining paths take accent
 * colours from one shared table. Nothing resolved is stored, so a result reflects the appearance
 * and palette at the time of the call.
 */
#include "MarkdownEditing/SystemColors.h"

#include <QGuiApplication>
#include <QHash>

#include "platform/ui/AppearanceSource.h"

namespace MarkdownEditing {

namespace {

struct Accent {
    QRgb light;
    QRgb dark;
};

// Accent colours, light and dark.
Accent accent(SystemColor color) {
    // Both callers handle the label, text, black and white names before they come here, so the
    // default branch only completes the switch. A new enum value needs an entry here or a case in
    // both callers; otherwise it resolves to black, because QColor::fromRgb ignores the zero
    // alpha.
    switch (color) {
    case SystemColor::systemBlue: return {qRgb(0, 122, 255), qRgb(10, 132, 255)};
    case SystemColor::systemBrown: return {qRgb(162, 132, 94), qRgb(172, 142, 104)};
    case SystemColor::systemCyan: return {qRgb(50, 173, 230), qRgb(100, 210, 255)};
    case SystemColor::systemGray: return {qRgb(142, 142, 147), qRgb(152, 152, 157)};
    case SystemColor::systemGreen: return {qRgb(40, 167, 69), qRgb(48, 209, 88)};
    case SystemColor::systemIndigo: return {qRgb(88, 86, 214), qRgb(94, 92, 230)};
    case SystemColor::systemMint: return {qRgb(0, 199, 190), qRgb(99, 230, 226)};
    case SystemColor::systemOrange: return {qRgb(255, 149, 0), qRgb(255, 159, 10)};
    case SystemColor::systemPink: return {qRgb(255, 45, 85), qRgb(255, 55, 95)};
    case SystemColor::systemPurple: return {qRgb(175, 82, 222), qRgb(191, 90, 242)};
    case SystemColor::systemRed: return {qRgb(255, 59, 48), qRgb(255, 69, 58)};
    case SystemColor::systemTeal: return {qRgb(48, 176, 199), qRgb(64, 200, 224)};
    case SystemColor::systemYellow: return {qRgb(255, 204, 0), qRgb(255, 214, 10)};
    default: return {0, 0};
    }
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

}  // namespace

// Judges by the window background alone. Lightness runs from 0 to 255, so a window of (30, 30, 30)
// counts as dark and one of (240, 240, 240) as light.
bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

bool isDarkAppearance() {
    // Without a GUI application, for example under a plain QCoreApplication, the answer is light
    // and the appearance source is not touched.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return platform::AppearanceSource::shared().isDark();
}

QColor systemColor(SystemColor color) { return systemColor(color, isDarkAppearance()); }

QColor systemColor(SystemColor color, bool dark) {
    const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                 ? QGuiApplication::palette()
                                 : QPalette();
    // If dark is asked for while the palette's window is (240, 240, 240), the two disagree and the
    // palette is skipped: its dark label text would be unreadable on a dark background. The label
    // then becomes white, and the secondary label white at 0.55.
    if (isDarkPalette(palette) == dark) return systemColor(color, palette);
    // A desktop that says dark (or light) while the palette is not: its fixed colours.
    const QColor ink = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    switch (color) {
    case SystemColor::label:
    case SystemColor::text:
    case SystemColor::controlText: return ink;
    case SystemColor::secondaryLabel: return withAlpha(ink, 0.55);
    case SystemColor::tertiaryLabel: return withAlpha(ink, 0.26);
    case SystemColor::quaternaryLabel: return withAlpha(ink, 0.1);
    case SystemColor::textBackground: return dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    case SystemColor::black: return QColor(0, 0, 0);
    case SystemColor::white: return QColor(255, 255, 255);
    default: {
        const Accent a = accent(color);
        return QColor::fromRgb(dark ? a.dark : a.light);
    }
    }
}

// Light or dark follows the given palette here, not the desktop, so accents match the window they
// are drawn on.
QColor systemColor(SystemColor color, const QPalette& palette) {
    switch (color) {
    case SystemColor::label: return palette.color(QPalette::WindowText);
    case SystemColor::secondaryLabel: return withAlpha(palette.color(QPalette::WindowText), 0.55);
    case SystemColor::tertiaryLabel: return withAlpha(palette.color(QPalette::WindowText), 0.26);
    case SystemColor::quaternaryLabel: return withAlpha(palette.color(QPalette::WindowText), 0.1);
    case SystemColor::text: return palette.color(QPalette::Text);
    case SystemColor::textBackground: return palette.color(QPalette::Base);
    case SystemColor::controlText: return palette.color(QPalette::ButtonText);
    case SystemColor::black: return QColor(0, 0, 0);
    case SystemColor::white: return QColor(255, 255, 255);
    default: {
        const Accent a = accent(color);
        return QColor::fromRgb(isDarkPalette(palette) ? a.dark : a.light);
    }
    }
}

std::optional<SystemColor> systemColorNamed(const QString& lowercased) {
    // Built once, on the first call, and only read afterwards. The lookup is exact, so the caller
    // must lower-case the name first: "systemBlue" finds nothing.
    static const QHash<QString, SystemColor> table = [] {
        QHash<QString, SystemColor> t;
        const std::pair<const char*, SystemColor> entries[] = {
            {"systemblue", SystemColor::systemBlue}, {"systembrown", SystemColor::systemBrown},
            {"systemcyan", SystemColor::systemCyan}, {"systemgray", SystemColor::systemGray},
            {"systemgreen", SystemColor::systemGreen}, {"systemindigo", SystemColor::systemIndigo},
            {"systemmint", SystemColor::systemMint}, {"systemorange", SystemColor::systemOrange},
            {"systempink", SystemColor::systemPink}, {"systempurple", SystemColor::systemPurple},
            {"systemred", SystemColor::systemRed}, {"systemteal", SystemColor::systemTeal},
            {"systemyellow", SystemColor::systemYellow}, {"labelcolor", SystemColor::label},
            {"secondarylabelcolor", SystemColor::secondaryLabel},
            {"tertiarylabelcolor", SystemColor::tertiaryLabel},
            {"quaternarylabelcolor", SystemColor::quaternaryLabel},
            {"textcolor", SystemColor::text}, {"textbackgroundcolor", SystemColor::textBackground},
            {"controltextcolor", SystemColor::controlText}, {"black", SystemColor::black},
            {"white", SystemColor::white},
        };
        for (const auto& [name, color] : entries) t.insert(QString::fromLatin1(name), color);
        return t;
    }();
    const auto it = table.constFind(lowercased);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace MarkdownEditing
