/*
 * Finds one installed family that is truly fixed-pitch and builds fonts from it, going from the
 * system's choice through known names to any such family.
 */
#include "platform/ui/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace platform {
namespace {

// QFont holds only what was asked for; QFontInfo describes the font actually matched, which may be
// a proportional substitute.
bool reallyFixed(const QFont& font) {
    return QFontInfo(font).fixedPitch();
}

QString chooseFamily() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (reallyFixed(system)) return QFontInfo(system).family();
    QFont generic(QStringLiteral("monospace"));
    generic.setStyleHint(QFont::Monospace);
    if (reallyFixed(generic)) return QFontInfo(generic).family();
    const QStringList installed = QFontDatabase::families();
    for (const char* name : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono",
                             "Ubuntu Mono", "Courier New", "FreeMono"}) {
        const QString family = QString::fromLatin1(name);
        if (installed.contains(family) && QFontDatabase::isFixedPitch(family)) return family;
    }
    for (const QString& family : installed)
        if (!QFontDatabase::isPrivateFamily(family) && QFontDatabase::isFixedPitch(family)) return family;
    return system.family();  // no fixed-pitch face at all: the theme's choice
}

}  // namespace

QString fixedPitchFamily() {
    // Chosen once, at the first call, which needs the application object; fonts installed later go
    // unnoticed.
    static const QString family = chooseFamily();
    return family;
}

QFont fixedPitchFont(qreal pointSize) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFamilies({fixedPitchFamily()});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Zero or a negative size keeps the system font's own.
    if (pointSize > 0) font.setPointSizeF(pointSize);
    return font;
}

}  // namespace platform
