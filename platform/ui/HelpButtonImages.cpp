/*
 * Paints a white "?" on a grey disc for the names it knows and returns a null icon for the rest.
 */
#include "platform/ui/HelpButtonImages.h"

#include <QPainter>
#include <QPixmap>

namespace platform {

QIcon helpButtonImage(const QString& name) {
    const bool large = name.startsWith(QLatin1String("HelpButtonLarge"));
    const QString plain = large ? QStringLiteral("HelpButtonLarge") : QStringLiteral("HelpButton");
    const bool highlighted = name == plain + QLatin1String("Highlight");
    // The match is exact: a longer name that merely starts with "HelpButton" or "HelpButtonLarge"
    // is refused.
    if (!highlighted && name != plain) return QIcon();
    // The pixmaps are 20 and 60 pixels a side, with glyphs of 14 and 42 pixels.
    const int size = large ? 30 : 10;
    // Drawn at twice the size, so it stays sharp on a high-density screen.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(highlighted ? QColor(90, 90, 90) : QColor(150, 150, 150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, size * 2 - 2, size * 2 - 2));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(int(size * 1.4));
    p.setFont(f);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    return QIcon(pixmap);
}

}  // namespace platform
