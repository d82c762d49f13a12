#pragma once
// Keys sent the way a user types them: to the widget that holds the keyboard focus in the
// active window, never to a widget that merely exists.
#include <QApplication>
#include <QWidget>

#include "tests/support/TestSupport.h"

namespace testsupport {

// Where a user's keys go now: the focus widget, else the active window.
inline QWidget* keyReceiver() {
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus : QApplication::activeWindow();
}

// Waits until the keys reach `widget` (a panel that takes the focus once it is up).
inline bool waitForKeys(QWidget* widget) {
    return waitUntil([widget] { return keyReceiver() == widget; });
}

// Makes `widget` the one the keys reach, as a click into it would (its window active, the
// widget focused), and waits until it is; given a window, only makes it the active one (the
// keys then go to whatever holds the focus inside it). Returns the widget the keys now reach.
inline QWidget* focusForKeys(QWidget* widget) {
    QWidget* window = widget->window();
    if (QApplication::activeWindow() != window) {
        window->raise();
        window->activateWindow();
        waitUntil([&] { return QApplication::activeWindow() == window; });
    }
    if (widget != window) {
        widget->setFocus(Qt::MouseFocusReason);
        waitUntil([&] { return keyReceiver() == widget; });
    }
    return keyReceiver();
}

}  // namespace testsupport
