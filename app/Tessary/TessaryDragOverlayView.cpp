/*
 * Dims the widget and draws either one centred text or two halves with a divider. The halves are
 * computed while painting, and both setSplitMode and a resize mark them as unknown. Until the next
 * split paint, dropZoneForPoint therefore answers 0 for any point. Changes to the mode or to the
 * highlight in split mode ask for a redraw and are counted.
 */
#include "app/Tessary/TessaryDragOverlayView.h"

#include <QPainter>
#include <QResizeEvent>

#include "app/document/VTLocalizedStrings.h"

namespace {

using vtlocalized::special;

QFont boldFont(const QFont& base, int pixels) {
    QFont f = base;
    f.setBold(true);
    f.setPixelSize(pixels);
    return f;
}

// Set the painter's font before the call, since the box is measured with it. Text wider than the
// area sticks out evenly on both sides: 140 pixels in an area of 100 start 20 to the left of it.
void drawCentred(QPainter& p, const QString& text, const QRect& area) {
    const QFontMetrics fm(p.font());
    const QSize size(fm.horizontalAdvance(text), fm.height());
    const QRect box(area.left() + (area.width() - size.width()) / 2,
                    area.top() + (area.height() - size.height()) / 2, size.width(), size.height());
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

TessaryDragOverlayView::TessaryDragOverlayView(QWidget* parent) : QWidget(parent) {
    // Mouse events go on to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("TessaryDragOverlayView"));
}

void TessaryDragOverlayView::setSplitMode(bool split, const QString& leftText, const QString& rightText) {
    m_split = split;
    m_left = leftText;
    m_right = rightText;
    m_zonesKnown = false;
    ++m_redraws;
    update();
}

void TessaryDragOverlayView::computeZones() {
    // The right half takes the odd pixel: a width of 101 gives a left half of 50 and a right half
    // of 51, with no gap or overlap at the divider.
    const int m = width() / 2;
    m_leftZone = QRect(0, 0, m, height());
    m_rightZone = QRect(m, 0, width() - m, height());
    m_zonesKnown = true;
}

int TessaryDragOverlayView::dropZoneForPoint(const QPoint& point) const {
    if (!m_split || !m_zonesKnown) return 0;
    if (m_leftZone.contains(point)) return 1;
    if (m_rightZone.contains(point)) return 2;
    return 0;
}

void TessaryDragOverlayView::highlightDropZone(int zone) {
    m_zone = zone;
    // The zone is remembered outside split mode, but the single form does not show it, so no
    // redraw is needed.
    if (!m_split) return;
    ++m_redraws;
    update();
}

void TessaryDragOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_zonesKnown = false;
}

void TessaryDragOverlayView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), QColor(0, 0, 0, int(0.7 * 255)));
    if (m_split)
        drawSplitOverlay(p);
    else
        drawSingleOverlay(p);
}

void TessaryDragOverlayView::drawSingleOverlay(QPainter& p) {
    p.setFont(boldFont(font(), 18));
    p.setPen(Qt::white);
    // Only a null text selects the default; an empty one that is not null draws nothing.
    drawCentred(p, m_left.isNull() ? special(QStringLiteral("Test rules against file")) : m_left, rect());
}

void TessaryDragOverlayView::drawSplitOverlay(QPainter& p) {
    // Must come first, as the highlight and both texts below use the zones.
    computeZones();
    const int m = width() / 2;
    p.setPen(QPen(QColor(255, 255, 255, int(0.3 * 255)), 2));
    p.drawLine(m, 0, m, height());
    p.setFont(boldFont(font(), 16));
    p.setPen(Qt::white);
    // The active half is drawn a little lighter.
    if (m_zone == 1 || m_zone == 2)
        p.fillRect(m_zone == 1 ? m_leftZone : m_rightZone, QColor(255, 255, 255, 20));
    // The texts are drawn after the highlight so that it does not tint them.
    drawCentred(p, m_left.isNull() ? special(QStringLiteral("Test File")) : m_left, m_leftZone);
    drawCentred(p, m_right.isNull() ? special(QStringLiteral("Add Action")) : m_right, m_rightZone);
}
