/*
 * Reveals a hidden toolbar while the pointer is at a strip along the bottom of this view, and
 * hides it again after a delay. Pointer events become enter and leave steps through pointerAt(),
 * leaveEvent() or, for a followed bar, eventFilter(). Entering reveals through the delegate;
 * leaving only starts the timer, whose handler decides whether to hide. The mask and mouse
 * transparency are derived from the hidden and revealed states, so rebuildTracking() must run
 * after either changes.
 */
#include "app/document/VTCollapseToolbarView.h"

#include <algorithm>

#include <QCursor>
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

// A view lower than the reveal zone counts as a whole: max() keeps the top at 0 and min() limits
// the height.
QRect VTCollapseToolbarView::trackingRect() const {
    if (vt_toolbarPreferenceHidden() && !m_hoverRevealed)
        return QRect(0, std::max(0, height() - kRevealZoneHeight), width(),
                     std::min(height(), kRevealZoneHeight));
    return rect();
}

void VTCollapseToolbarView::rebuildTracking() {
    // Outside the reveal zone clicks reach the views below: the mask limits where this view
    // takes the pointer.
    const bool collapsed = vt_toolbarPreferenceHidden() && !m_hoverRevealed;
    if (collapsed) setMask(QRegion(trackingRect()));
    else clearMask();
    // With the bar to follow, the strip is only the reveal zone: revealed, the bar itself takes
    // the pointer.
    if (m_content) {
        setAttribute(Qt::WA_TransparentForMouseEvents, !collapsed);
        if (collapsed) raise();
    }
    update();
}

// Enter and move events both land here. Only a change of side goes on, so moving about within the
// strip does not restart anything.
void VTCollapseToolbarView::pointerAt(const QPointF& pos) {
    const bool inside = trackingRect().contains(pos.toPoint());
    if (inside == m_inside) return;
    m_inside = inside;
    if (inside) mouseEntered();
    else mouseExited();
}

void VTCollapseToolbarView::mouseEntered() {
    // A hidden deck also counts as a hidden toolbar, so it needs its own check to keep hovering
    // from revealing the bar.
    if (!vt_toolbarPreferenceHidden() || m_deckHidden) return;
    m_hideTimer.stop();
    const bool wasRevealed = m_hoverRevealed;
    m_hoverRevealed = true;
    if (m_delegate) m_delegate->showToolbar();
    // Revealed: the whole strip now counts as inside.
    rebuildTracking();
    // The bar slides in under a pointer that may already have gone: the hide step checks where
    // the pointer is, and the bar's own enter cancels it.
    if (!wasRevealed && m_content) m_hideTimer.start();
}

void VTCollapseToolbarView::mouseExited() {
    if (!vt_toolbarPreferenceHidden() || !m_hoverRevealed) return;
    m_hideTimer.stop();
    m_hideTimer.start();
}

bool VTCollapseToolbarView::pointerOverContent() const {
    if (!m_content || !m_content->isVisible()) return false;
    return m_content->rect().contains(m_content->mapFromGlobal(QCursor::pos()));
}

void VTCollapseToolbarView::vt_hideToolbarFromHover() {
    // The pointer is still on the bar, so it stays and no timer is started. The bar's next Leave
    // event starts the delay again.
    if (m_hoverRevealed && pointerOverContent()) {
        m_inside = true;
        return;
    }
    m_hoverRevealed = false;
    m_inside = false;
    // The preference is read again because it may have been switched during the delay; a toolbar
    // now meant to show is not hidden.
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
    // While the bar is revealed by hover and the preference still hides it, neither branch runs,
    // so a pending hide goes on.
    if (!vt_toolbarPreferenceHidden()) {
        m_hoverRevealed = false;
        m_hideTimer.stop();
    } else if (!m_hoverRevealed) {
        m_hideTimer.stop();
    }
    rebuildTracking();
}

void VTCollapseToolbarView::setRevealedContent(QWidget* content) {
    if (m_content == content) return;
    if (m_content) m_content->removeEventFilter(this);
    m_content = content;
    if (m_content) m_content->installEventFilter(this);
    rebuildTracking();
}

bool VTCollapseToolbarView::eventFilter(QObject* watched, QEvent* event) {
    // Only watches: the bar still gets its events. The pointer is over the bar rather than this
    // view, so m_inside is set directly instead of through pointerAt().
    if (watched == m_content && m_hoverRevealed) {
        if (event->type() == QEvent::Enter) {
            m_inside = true;
            mouseEntered();
        } else if (event->type() == QEvent::Leave) {
            m_inside = false;
            mouseExited();
        }
    }
    return QWidget::eventFilter(watched, event);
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
    // A bar that is followed draws itself.
    if (m_content) return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - kBandHeight, width(), kBandHeight), palette().color(QPalette::Window));
}

void VTCollapseToolbarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The strip is measured from the bottom edge, so the old mask would sit in the wrong place
    // after a change of height.
    rebuildTracking();
}

void VTCollapseToolbarView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}
