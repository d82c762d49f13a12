#include "app/document/VTCollapseToolbarView.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "platform/core/UserDefaults.h"

VTCollapseToolbarView::VTCollapseToolbarView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, [this] { vt_hideToolbarFromHover(); });
    rebuildTracking();
}

bool VTCollapseToolbarView::vt_toolbarPreferenceHidden() const {
    return m_deckHidden ||
           platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("toolbarHidden"));
}

QRect VTCollapseToolbarView::trackingRect() const {
    if (vt_toolbarPreferenceHidden() && !m_hoverRevealed)
        return QRect(0, 0, width(), kRevealZoneHeight);
    return rect();
}

void VTCollapseToolbarView::rebuildTracking() {
    // Outside the reveal zone clicks reach the views below: the mask limits where this view
    // takes the pointer.
    if (vt_toolbarPreferenceHidden() && !m_hoverRevealed) setMask(QRegion(trackingRect()));
    else clearMask();
    update();
}

void VTCollapseToolbarView::pointerAt(const QPointF& pos) {
    const bool inside = trackingRect().contains(pos.toPoint());
    if (inside == m_inside) return;
    m_inside = inside;
    if (inside) mouseEntered();
    else mouseExited();
}

void VTCollapseToolbarView::mouseEntered() {
    if (!vt_toolbarPreferenceHidden() || m_deckHidden) return;
    m_hideTimer.stop();
    m_hoverRevealed = true;
    if (m_delegate) m_delegate->showToolbar();
    // Revealed: the whole strip now counts as inside.
    rebuildTracking();
}

void VTCollapseToolbarView::mouseExited() {
    if (!vt_toolbarPreferenceHidden() || !m_hoverRevealed) return;
    m_hideTimer.stop();
    m_hideTimer.start();
}

void VTCollapseToolbarView::vt_hideToolbarFromHover() {
    m_hoverRevealed = false;
    m_inside = false;
    if (vt_toolbarPreferenceHidden() && m_delegate) m_delegate->hideToolbar();
    rebuildTracking();
}

void VTCollapseToolbarView::setDeckHidden(bool hidden) {
    if (hidden == m_deckHidden) return;
    m_deckHidden = hidden;
    if (hidden) {
        m_hoverRevealed = false;
        m_hideTimer.stop();
    }
    rebuildTracking();
}

void VTCollapseToolbarView::vt_toolbarVisibilityDidChange() {
    if (!vt_toolbarPreferenceHidden()) {
        m_hoverRevealed = false;
        m_hideTimer.stop();
    } else if (!m_hoverRevealed) {
        m_hideTimer.stop();
    }
    rebuildTracking();
}

void VTCollapseToolbarView::enterEvent(QEnterEvent* event) {
    pointerAt(event->position());
    QWidget::enterEvent(event);
}

void VTCollapseToolbarView::leaveEvent(QEvent* event) {
    if (m_inside) {
        m_inside = false;
        mouseExited();
    }
    QWidget::leaveEvent(event);
}

void VTCollapseToolbarView::mouseMoveEvent(QMouseEvent* event) {
    pointerAt(event->position());
    QWidget::mouseMoveEvent(event);
}

void VTCollapseToolbarView::paintEvent(QPaintEvent*) {
    if (vt_toolbarPreferenceHidden() && !m_hoverRevealed) return;
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kBandHeight), palette().color(QPalette::Window));
}

void VTCollapseToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    rebuildTracking();
}

void VTCollapseToolbarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}
