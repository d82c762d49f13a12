#include "app/styles/VTUserGestureWatch.h"

#include <QChildEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

VTUserGestureWatch::VTUserGestureWatch(QWidget* watched) : QObject(watched) {
    if (watched) watch(watched);
}

void VTUserGestureWatch::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType()) watch(child);
}

bool VTUserGestureWatch::has() const {
    return m_since.isValid() && m_since.elapsed() <= kLifetimeMs;
}

bool VTUserGestureWatch::take() {
    const bool had = has();
    m_since.invalidate();
    return had;
}

bool VTUserGestureWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            // The web view makes its input widget later.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) watch(child);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchBegin:
            m_since.start();
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            if (!key->isAutoRepeat() && k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt &&
                k != Qt::Key_Meta && k != Qt::Key_AltGr)
                m_since.start();
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
