/*
 * Paints the document panel's background, the capsule behind its question field and its round send
 * button, and builds the arrow and copy symbols. Each palette function asks the dark test again at
 * the moment of the call and returns one of two fixed colours, so a repaint picks up a new
 * appearance without further work. A colour already written into a style sheet or drawn into a
 * symbol image stays as it was until it is made again; the root view's block tells its owner when
 * that is due.
 */
#include "app/analysis/VTDocumentIntelligenceViews.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Level and alpha run from 0 to 1, not 0 to 255.
QColor grey(double level, double alpha = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor rgb(double r, double g, double b) {
    return QColor::fromRgbF(float(r), float(g), float(b));
}

}  // namespace

// Lightness runs from 0 (black) to 255 (white): a window colour of (50, 50, 50) counts as dark,
// and 128 is already light.
bool VTDocumentIntelligenceUsesDarkAppearance() {
    return QApplication::palette().color(QPalette::Window).lightness() < 128;
}

// cssTextColor() repeats this pair as literals of its own (0.92 × 255 is about 235), so a change
// here does not reach the style sheet until it is made there too.
QColor VTDocumentIntelligenceTextColor() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? grey(0.92) : rgb(0.14, 0.14, 0.13);
}

namespace VTDocumentIntelligencePalette {

QColor panelBackground() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? grey(0.13) : rgb(0.949, 0.941, 0.914);
}
QColor presetButtonBackground() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? grey(0.22) : rgb(0.93, 0.92, 0.89);
}
QColor copyButtonBackground() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? grey(0.22, 0.88) : grey(1.0, 0.82);
}
QColor capsuleFill() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? grey(0.2) : rgb(0.98, 0.976, 0.965);
}
QColor sendButtonCircle() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? rgb(0.82, 0.48, 0.28) : rgb(0.72, 0.38, 0.18);
}
QString cssTextColor() {
    return VTDocumentIntelligenceUsesDarkAppearance() ? QStringLiteral("rgb(235, 235, 232)")
                                                      : QStringLiteral("rgb(36, 36, 34)");
}
// The alpha is written with three decimals and a point in every locale, as a style sheet needs:
// the light copy button, grey(1.0, 0.82), gives "rgba(255, 255, 255, 0.820)".
QString css(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

}  // namespace VTDocumentIntelligencePalette

// ---- Root view ----

VTDocumentIntelligenceChromeView::VTDocumentIntelligenceChromeView(QWidget* parent) : QWidget(parent) {}

// The block runs after the base class has handled the event. A block that changed this view's own
// palette would raise the event again and re-enter here.
void VTDocumentIntelligenceChromeView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // This view's palette is never set by the panel (it paints its own background), so a change
    // of it is the application's appearance changing.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange) && m_onChanged)
        m_onChanged();
}

void VTDocumentIntelligenceChromeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), VTDocumentIntelligencePalette::panelBackground());
}

// ---- Capsule ----

VTDocumentIntelligenceRoundedBackgroundView::VTDocumentIntelligenceRoundedBackgroundView(QWidget* parent)
    : QWidget(parent) {}

void VTDocumentIntelligenceRoundedBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pulled in by half a pixel, so that the thin outline is centred on the outermost pixels
    // instead of lying half outside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height turns the short ends into semicircles. At height 36 the bounds are 35 high,
    // and Qt limits the radius of 18 to 17.5.
    const double radius = height() / 2.0;
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    painter.fillPath(path, VTDocumentIntelligencePalette::capsuleFill());
    if (!VTDocumentIntelligenceUsesDarkAppearance()) {
        // A soft shadow falling one point below the outline, then the outline itself.
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.06f), 2.0));
        painter.drawPath(path.translated(0, 1));
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.04f), 0.5));
        painter.drawPath(path);
    }
}

// ---- Send button ----

VTDocumentIntelligenceSendButton::VTDocumentIntelligenceSendButton(QWidget* parent)
    : QAbstractButton(parent) {
    // A click must not take the keyboard focus away from the field being typed in.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
}

void VTDocumentIntelligenceSendButton::setImage(const QImage& image) {
    m_image = image;
    update();
}

// The largest centred circle less one pixel, moved to whole pixels: a button of 30 by 28 gives a
// diameter of 27 at (1, 0).
QRectF VTDocumentIntelligenceSendButton::circleRect() const {
    const double d = std::min(width(), height()) - 1;
    return QRectF(std::floor((width() - d) / 2), std::floor((height() - d) / 2), d, d);
}

void VTDocumentIntelligenceSendButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void VTDocumentIntelligenceSendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = circleRect();
    QColor colour = VTDocumentIntelligencePalette::sendButtonCircle();
    // The disabled look comes first, so a disabled button is faded and not darkened even if it is
    // still held down.
    if (!isEnabled()) {
        colour.setAlphaF(0.45f);
    } else if (isDown()) {
        colour = QColor::fromRgbF(colour.redF() * 0.88f, colour.greenF() * 0.88f, colour.blueF() * 0.88f);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(circle);
    // A null image measures 0 by 0; leaving here keeps its size out of the division below.
    if (m_image.isNull()) return;
    const QSizeF size = m_image.deviceIndependentSize();
    // The symbol's longer side takes 42 percent of the circle and the shorter one keeps the
    // proportion: in a circle of 27 an image of 32 by 16 is drawn about 11.3 by 5.7.
    const double s = circle.width() * 0.42 / std::max(size.width(), size.height());
    const QSizeF drawn(size.width() * s, size.height() * s);
    const QRectF target(circle.center().x() - drawn.width() / 2, circle.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.drawImage(target, m_image);
}

// ---- Symbols ----

QImage VTDocumentIntelligenceArrowSymbol(int size) {
    // Every measure is a share of the size. At 20 the stem runs from (10, 17) up to (10, 3), and
    // the two wings end at (4, 10) and (16, 10).
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.92f), size * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const double c = size / 2.0;
    painter.drawLine(QPointF(c, size * 0.85), QPointF(c, size * 0.15));
    painter.drawLine(QPointF(c, size * 0.15), QPointF(size * 0.2, size * 0.5));
    painter.drawLine(QPointF(c, size * 0.15), QPointF(size * 0.8, size * 0.5));
    return image;
}

QImage VTDocumentIntelligenceCopySymbol(int size, const QColor& color) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = size * 0.62;
    painter.setPen(QPen(color, std::max(1.0, size / 12.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(size * 0.08, size * 0.08, side, side), 2, 2);
    // The filled square is drawn last, so it covers the corner of the outlined one. At size 16
    // both sides are 9.92 long, starting at 1.28 and at 4.8.
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(size - side - size * 0.08, size - side - size * 0.08, side, side), 2, 2);
    return image;
}
