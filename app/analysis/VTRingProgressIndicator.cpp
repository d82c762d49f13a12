/*
 * Paints a full background ring and over it an arc that is either a share of the circle or a
 * spinning quarter. The running timer is itself the indeterminate state, so starting or stopping
 * it decides which arc paintEvent draws. Changes to the ring's colours, thickness or radius go
 * through rebuild, which also tells the layout that the size hint may differ.
 */
#include "app/analysis/VTRingProgressIndicator.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

VTRingProgressIndicator::VTRingProgressIndicator(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    m_timer.setInterval(30);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 30 ms make a full turn in 30 ticks, about 900 ms.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void VTRingProgressIndicator::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void VTRingProgressIndicator::setRingColor(const QColor& ring, const QColor& backgroundRing) {
    m_ring = ring;
    m_backgroundRing = backgroundRing;
    rebuild();
}

void VTRingProgressIndicator::setRingThickness(qreal thickness) {
    if (thickness == m_thickness) return;
    m_thickness = thickness;
    rebuild();
}

void VTRingProgressIndicator::setRingRadius(qreal radius) {
    if (radius == m_radius) return;
    m_radius = radius;
    rebuild();
}

void VTRingProgressIndicator::rebuild() {
    ++m_builds;
    updateGeometry();
    update();
}

void VTRingProgressIndicator::showProgress(double fraction) {
    m_progress = fraction;
    // Zero, a negative value or NaN leaves a spinning ring spinning.
    if (fraction > 0) m_timer.stop();
    update();
}

void VTRingProgressIndicator::setIndeterminate(bool on) {
    if (on) m_timer.start();
    else m_timer.stop();
    update();
}

double VTRingProgressIndicator::displayedProgress() const {
    // Without this test std::min(1.0, NaN) would give 1.0 and draw a full ring.
    if (!(m_progress == m_progress)) return 0.01;  // NaN
    return std::max(0.01, std::min(1.0, m_progress));
}

QSize VTRingProgressIndicator::sizeHint() const {
    // The outer edge lies at radius plus thickness, with one spare pixel on each side: the default
    // sizes give 2 * (10 + 8) + 2 = 38.
    const int side = int(2 * (m_radius + m_thickness)) + 2;
    return {side, side};
}

void VTRingProgressIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_background.alpha() > 0) p.fillRect(rect(), m_background);
    const QPointF centre = QRectF(rect()).center();
    // The ring's centre line lies at the radius plus half the thickness.
    const qreal r = m_radius + m_thickness / 2;
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QPen pen(m_backgroundRing, m_thickness);
    // Flat caps end the arc exactly at its angle; other caps would lengthen it by half the pen
    // width at each end.
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawEllipse(box);
    pen.setColor(m_ring);
    p.setPen(pen);
    if (isIndeterminate()) {
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 90
        // is the top and a negative span runs clockwise.
        p.drawArc(box, (90 - m_angle) * 16, -90 * 16);
        return;
    }
    // A progress of 0.25 gives a span of -1440, a quarter turn clockwise.
    p.drawArc(box, 90 * 16, int(-displayedProgress() * 360 * 16));
}
