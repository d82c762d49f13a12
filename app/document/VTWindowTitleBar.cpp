/*
 * Places a view in a window's top strip and, when it sits in the right half, attaches an event
 * filter that moves it on each resize.
 */
#include "app/document/VTWindowTitleBar.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace {

// Keeps the view's distance from the window's right edge as the window resizes.
class RightAnchor : public QObject {
  public:
    // Parented to the view, so the anchor is destroyed along with it.
    RightAnchor(QWidget* window, QWidget* view, int rightMargin)
        : QObject(view), m_window(window), m_view(view), m_rightMargin(rightMargin) {
        window->installEventFilter(this);
    }
    // The margin runs from the view's left edge: x 700 in an 800-wide window gives 100, so at
    // width 1000 the view moves to 900. Returning false lets the window handle the resize too.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Resize && m_view)
            m_view->move(m_window->width() - m_rightMargin, m_view->y());
        return false;
    }

  private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_view;
    int m_rightMargin;
};

}  // namespace

namespace VTWindowTitleBar {

int heightOfTitleBar(const QWidget* window) {
    if (!window) return 0;
    return std::max(0, window->frameGeometry().height() - window->geometry().height());
}

void addViewToTitleBar(QWidget* window, QWidget* view, int x) {
    if (!window || !view) return;
    for (QObject* child : view->children())
        if (dynamic_cast<RightAnchor*>(child)) delete child;
    view->setParent(window);
    const int strip = std::max(heightOfTitleBar(window), view->height());
    view->move(x, (strip - view->height()) / 2);
    if (x > window->width() / 2) new RightAnchor(window, view, window->width() - x);
    view->raise();
    // Needed because setParent hides a widget.
    view->show();
}

}  // namespace VTWindowTitleBar
