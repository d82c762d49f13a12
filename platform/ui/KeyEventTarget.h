#pragma once
// The widget a key event seen by an application-wide event filter is for.
#include <QApplication>
#include <QWidget>

namespace platform {

// The focus widget (or, with none, the active window) when it is the object the event is
// handed to; else nothing. The object is only compared, never asked anything: the toolkit also
// hands keys to objects it is tearing down (a web view's inner items as the view goes), and
// asking such an object its type crashes.
inline QWidget* keyEventTarget(QObject* watched) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    return target && static_cast<QObject*>(target) == watched ? target : nullptr;
}

}  // namespace platform
