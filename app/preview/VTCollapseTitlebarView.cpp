/*
 * Gives a window its own close, minimise and zoom buttons and a centred title, shown while the
 * pointer is over the strip. Enter and leave events switch these four child widgets together.
 * Presses and releases that reach the strip go through hitTest, which chooses between a button,
 * the heading bar and the strip itself. What belongs to the heading bar is sent on as a translated
 * copy, and a left press the bar leaves alone starts a system move of the window. The window and
 * the bar are held as QPointer, so either may be destroyed before the strip.
 */
#include "app/preview/VTCollapseTitlebarView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "app/preview/VTCurrentHeaderBar.h"

namespace {

// A round window button in the desktop-neutral colours of close, minimise and zoom.
QToolButton* windowButton(QWidget* parent, const QColor& colour, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setFixedSize(14, 14);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    // The radius of 7 is half the 14 pixel side, which turns the square into a circle. The size is
    // repeated as a plain 14 in resizeEvent, so all of these change together.
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:7px;background:%1;}"
                                         "QToolButton:pressed{background:%2;}")
                              .arg(colour.name(), colour.darker(130).name()));
    return button;
}

}  // namespace

VTCollapseTitlebarView::VTCollapseTitlebarView(QWidget* window, QWidget* parent)
    : QWidget(parent), m_window(window) {
    setObjectName(QStringLiteral("VTCollapseTitlebarView"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    m_close = windowButton(this, QColor(0xff, 0x5f, 0x57), QStringLiteral("Close"));
    m_minimize = windowButton(this, QColor(0xfe, 0xbc, 0x2e), QStringLiteral("Minimize"));
    m_zoom = windowButton(this, QColor(0x28, 0xc8, 0x40), QStringLiteral("Zoom"));
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_window) m_window->close();
    });
    connect(m_minimize, &QToolButton::clicked, this, [this] {
        if (m_window) m_window->showMinimized();
    });
    connect(m_zoom, &QToolButton::clicked, this, [this] {
        // The pointer becomes null once the window is destroyed, and a click then does nothing.
        if (!m_window) return;
        if (m_window->isMaximized())
            m_window->showNormal();
        else
            m_window->showMaximized();
    });
    resize(400, kHeight);
    hideTitlebarButtons();
}

void VTCollapseTitlebarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // At the strip height of 28 the buttons sit at y = 7, with x = 8, 28 and 48, so the last one
    // ends at 62. The title starts at 80 and gives up 160 in all, the same room on both sides,
    // which keeps it centred on the window: 400 wide leaves it 240.
    const int y = (height() - 14) / 2;
    m_close->move(8, y);
    m_minimize->move(8 + 14 + 6, y);
    m_zoom->move(8 + 2 * (14 + 6), y);
    m_title->setGeometry(80, 0, std::max(0, width() - 160), height());
}

void VTCollapseTitlebarView::setTitle(const QString& title) {
    m_title->setText(title);
}

void VTCollapseTitlebarView::showTitlebarButtons() {
    m_close->show();
    m_minimize->show();
    m_zoom->show();
    m_title->show();
}

void VTCollapseTitlebarView::hideTitlebarButtons() {
    m_close->hide();
    m_minimize->hide();
    m_zoom->hide();
    m_title->hide();
}

bool VTCollapseTitlebarView::buttonsShown() const {
    // isHidden reads the button's own flag, so the answer holds even while the window itself is
    // not on screen.
    return !m_close->isHidden();
}

void VTCollapseTitlebarView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    showTitlebarButtons();
}

void VTCollapseTitlebarView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hideTitlebarButtons();
}

QWidget* VTCollapseTitlebarView::hitTest(const QPoint& point) const {
    QWidget* child = childAt(point);
    // The title counts as empty strip, so a press on it can still drag the window.
    if (child && child != m_title) return child;
    if (m_headerBar && m_headerBar->isVisible()) {
        // The bar need not share a parent with the strip, so the point travels through global
        // coordinates.
        const QPoint inBar = m_headerBar->mapFromGlobal(mapToGlobal(point));
        if (m_headerBar->rect().contains(inBar)) return m_headerBar;
    }
    return const_cast<VTCollapseTitlebarView*>(this);
}

void VTCollapseTitlebarView::forwardToHeaderBar(QMouseEvent* event) {
    const QPointF inBar = m_headerBar->mapFromGlobal(event->globalPosition());
    // The copy carries the position in the bar's coordinates. Its accepted flag is written back to
    // the original event, because mousePressEvent decides by it whether to move the window.
    QMouseEvent copy(event->type(), inBar, event->scenePosition(), event->globalPosition(),
                     event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(m_headerBar, &copy);
    event->setAccepted(copy.isAccepted());
}

void VTCollapseTitlebarView::mousePressEvent(QMouseEvent* event) {
    QWidget* target = hitTest(event->position().toPoint());
    if (target == m_headerBar && m_headerBar) {
        forwardToHeaderBar(event);
        // A click the bar does not take (over the window buttons' room) moves the window.
        if (event->isAccepted()) return;
    }
    // windowHandle is null until the window has a native counterpart, and the system move is
    // started on that QWindow.
    if (event->button() == Qt::LeftButton && m_window && m_window->windowHandle()) {
        m_window->windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VTCollapseTitlebarView::mouseReleaseEvent(QMouseEvent* event) {
    if (hitTest(event->position().toPoint()) == m_headerBar && m_headerBar) {
        forwardToHeaderBar(event);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VTCollapseTitlebarView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (hitTest(event->position().toPoint()) == this && m_window) {
        // Going through the button keeps the choice between maximised and normal in one place.
        m_zoom->click();
        return;
    }
    // The default handler calls mousePressEvent, so a double click over the heading bar is still
    // forwarded to it.
    QWidget::mouseDoubleClickEvent(event);
}
