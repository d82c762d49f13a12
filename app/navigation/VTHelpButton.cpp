/*
 * Draws a small help button and sends its presses to the help window. A press works out the page
 * address and the frame of the surrounding window, then hands both to the opener if one is set,
 * else to the shared help controller. The opener is one static value, so every button shares it.
 * Hovering only fades the button's opacity effect between its resting and hover values.
 */
#include "app/navigation/VTHelpButton.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include "app/navigation/VTHelpController.h"
#include "platform/core/Log.h"
#include "platform/ui/HelpButtonImages.h"

namespace {

VTHelpButton::Opener& openerSlot() {
    static VTHelpButton::Opener opener;
    return opener;
}

}  // namespace

void VTHelpButton::setOpener(Opener opener) {
    openerSlot() = std::move(opener);
}

VTHelpButton::VTHelpButton(const QRect& frame, QWidget* parent) : QPushButton(parent) {
    const int h = frame.height();
    // The default 16 high frame therefore gives a 10 × 10 button; the frame's width is ignored.
    const int side = h < 20 ? 10 : (h > 20 ? 30 : 20);
    setGeometry(frame.x(), frame.y(), side, side);
    setFixedSize(side, side);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Help"));
    setToolTip(QStringLiteral("Help"));
    if (h < 20) {
        m_imageName = QStringLiteral("HelpButton");
        m_alternateImageName = QStringLiteral("HelpButtonHighlight");
    } else if (h > 20) {
        m_imageName = QStringLiteral("HelpButtonLarge");
        m_alternateImageName = QStringLiteral("HelpButtonLargeHighlight");
    }
    if (!m_imageName.isEmpty()) {
        setIcon(platform::helpButtonImage(m_imageName));
        setIconSize(QSize(side, side));
    }
    setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0;background:transparent;}"));
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(kRestingOpacity);
    setGraphicsEffect(m_opacity);
}

double VTHelpButton::restingOpacity() const {
    return m_opacity ? m_opacity->opacity() : 1.0;
}

void VTHelpButton::setAllowsMixedState(bool allows) {
    if (allows) DDLogError(QStringLiteral("VTHelpButton does not support mixed state."));
}

// May return an empty string, which the help controller reads as the index page.
QString VTHelpButton::helpAddress() const {
    if (!m_helpURL.isEmpty()) return m_helpURL;
    const QString identifier = property("identifier").toString();
    return identifier.isEmpty() ? objectName() : identifier;
}

void VTHelpButton::mousePressEvent(QMouseEvent* event) {
    const QString address = helpAddress();
    // A button that is its own top-level window has nothing to be placed beside, so it passes an
    // empty frame.
    const QRect frame = window() && window() != this ? window()->frameGeometry() : QRect();
    if (openerSlot()) {
        openerSlot()(address, frame);
    } else {
        VTHelpController* help = VTHelpController::sharedHelpController();
        help->showHelpPage(address);
        // Placed after the page is shown, because the controller moves its window as it stands
        // then.
        help->positionWindowRelativeToFrame(frame);
    }
    QPushButton::mousePressEvent(event);
}

void VTHelpButton::animateOpacity(double to) {
    if (!m_opacity) return;
    // With no start value, the fade begins at the current opacity, so leaving halfway through a
    // fade causes no jump.
    auto* animation = new QPropertyAnimation(m_opacity, "opacity", this);
    animation->setDuration(150);
    animation->setEndValue(to);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VTHelpButton::enterEvent(QEnterEvent* event) {
    animateOpacity(kHoverOpacity);
    QPushButton::enterEvent(event);
}

void VTHelpButton::leaveEvent(QEvent* event) {
    animateOpacity(kRestingOpacity);
    QPushButton::leaveEvent(event);
}
