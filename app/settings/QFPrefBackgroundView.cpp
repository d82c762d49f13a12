/*
 * Paints plain backgrounds straight from the widget's rectangle and keeps no drawing state between
 * repaints. The first view asks the shared appearance source for dark or light each time it paints
 * and passes the answer to two static colour helpers, so scheduling a repaint is enough to follow
 * a theme change. The second uses fixed colours and paints in layers, each over the last.
 */
#include "app/settings/QFPrefBackgroundView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/AppearanceSource.h"

QColor QFPrefBackgroundView::fillColor(bool dark) {
    return QColor::fromRgbF(1, 1, 1, dark ? 0.03f : 0.5f);
}

QColor QFPrefBackgroundView::accentLineColor(bool dark, const QColor& accent) {
    QColor color = accent;
    // Replaces whatever alpha the accent came with; the two are not multiplied.
    color.setAlphaF(dark ? 0.4f : 0.3f);
    return color;
}

void QFPrefBackgroundView::paintEvent(QPaintEvent*) {
    const bool dark = platform::AppearanceSource::shared().isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath card;
    card.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    painter.fillPath(card, fillColor(dark));
    // The desktop's highlight colour stands in for the accent colour.
    painter.setPen(QPen(accentLineColor(dark, palette().color(QPalette::Highlight)), kAccentLineWidth));
    // The pen is 2 wide and centred on x 0.5, so it covers -0.5 to 1.5 and the widget's edge clips
    // the rest.
    painter.drawLine(QPointF(bounds.left() + 0.5, bounds.bottom()), QPointF(bounds.left() + 0.5, bounds.top()));
}

void QFPrefBackgroundView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
}

void QFPrefPanelBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF bounds(rect());
    painter.fillRect(bounds, QColor::fromHsvF(0, 0, 0.93f));
    painter.setPen(QPen(QColor(Qt::lightGray), 0.5));
    painter.drawRect(bounds);
    // A panel 200 high gets its band from 140 to 200.
    const QRectF band(bounds.left(), bounds.bottom() - kBandHeight, bounds.width(), kBandHeight);
    painter.fillRect(band, QColor::fromRgbF(1, 1, 1, 0.314f));
    // The inner shadow along the band's top edge.
    painter.save();
    painter.setClipRect(band);
    QLinearGradient shadow(band.topLeft(), band.topLeft() + QPointF(0, 4));
    shadow.setColorAt(0, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.46f));
    shadow.setColorAt(1, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0));
    painter.fillRect(QRectF(band.left(), band.top(), band.width(), 4), shadow);
    painter.restore();
}
