#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace platform {

// Brings the window's size, and when `place` its place too, inside the screen's available area.
void fitWindow(QWidget* window, bool place);

namespace {

// Set while a shown window waits for the window manager's first word on where it is and how
// large its frame is.
constexpr const char* kAwaitingPlacement = "vtScreenFitAwaitingPlacement";

bool isFitted(const QWidget* w) {
    if (!w || !w->isWindow() || !w->isVisible()) return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        break;
    }
    if (w->testAttribute(Qt::WA_DontShowOnScreen)) return false;
    return !(w->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
}

QMargins marginsOf(const QWidget* w) {
    if (const QWindow* handle = w->windowHandle()) {
        const QMargins m = handle->frameMargins();
        if (!m.isNull()) return m;
    }
    if (w->windowFlags() & Qt::FramelessWindowHint) return {};
    // Not yet framed by the window manager: as large as the frame of a window it has framed.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == w || !other->isVisible() || !other->windowHandle()) continue;
        if (other->windowFlags() & Qt::FramelessWindowHint) continue;
        const QMargins m = other->windowHandle()->frameMargins();
        if (!m.isNull()) return m;
    }
    return {};
}

class ScreenFitFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow()) return false;
        if (type == QEvent::Show) {
            // A window nobody has placed yet is left to be placed (a dialog centres itself over
            // its window after this, the window manager places the others): moved now, it
            // would stay in the screen's corner. Only its size is brought within the screen.
            fitWindow(w, w->testAttribute(Qt::WA_Moved));
            w->setProperty(kAwaitingPlacement, true);
            // Code that places its window just after showing it is followed too, and so is a
            // dialog, which by then has placed itself.
            QPointer<QWidget> held(w);
            QTimer::singleShot(0, w, [held] {
                if (held) fitWindow(held, held->testAttribute(Qt::WA_Moved) || qobject_cast<QDialog*>(held));
            });
        } else if (event->spontaneous() && w->property(kAwaitingPlacement).toBool()) {
            // The window manager has placed and framed the window: once more with its frame.
            w->setProperty(kAwaitingPlacement, QVariant());
            QPointer<QWidget> held(w);
            QTimer::singleShot(0, w, [held] {
                if (held) fitWindowOnScreen(held);
            });
        }
        return false;
    }
};

}  // namespace

QRect frameFittedToArea(const QRect& frame, const QMargins& margins, const QRect& area) {
    if (area.isEmpty()) return frame;
    const int minimumWidth = margins.left() + margins.right() + 1;
    const int minimumHeight = margins.top() + margins.bottom() + 1;
    const int width = std::max(std::min(frame.width(), area.width()), minimumWidth);
    const int height = std::max(std::min(frame.height(), area.height()), minimumHeight);
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - width));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

QRect frameBesideWindow(const QRect& window, const QSize& panel, int gap, const QRect& area) {
    const int left = window.x() - gap - panel.width();
    const int right = window.x() + window.width() + gap;
    int x = left;
    if (!area.isEmpty() && left < area.left()) {
        const int roomLeft = window.x() - area.left();
        const int roomRight = area.right() + 1 - (window.x() + window.width());
        if (right + panel.width() <= area.right() + 1 || roomRight > roomLeft) x = right;
    }
    return frameFittedToArea(QRect(QPoint(x, window.y()), panel), {}, area);
}

QRect availableAreaOf(const QWidget* window) {
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void fitWindowOnScreen(QWidget* window) {
    fitWindow(window, true);
}

void fitWindow(QWidget* window, bool place) {
    if (!isFitted(window)) return;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins margins = marginsOf(window);
    const QRect client = window->geometry();
    const QRect frame = client.marginsAdded(margins);
    const QRect fitted = frameFittedToArea(frame, margins, screen->availableGeometry());
    if (fitted == frame) return;
    const QRect fittedClient = fitted.marginsRemoved(margins);
    if (fittedClient.size() != client.size()) {
        // A window whose smallest size is larger than the screen gives way to the screen.
        window->setMinimumSize(window->minimumSize().boundedTo(fittedClient.size()));
        if (!place) window->resize(fittedClient.size());
    }
    // Placed by its client area: move() takes a frame position but knows the frame only once
    // the window manager has drawn one, and before that it would put the client where the
    // frame belongs, the title bar above the screen's edge.
    if (place) window->setGeometry(fittedClient);
}

void keepOffScreen(QWidget* window) {
    if (!window) return;
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    window->move(-32000, -32000);
}

void installScreenFitting() {
    static QPointer<ScreenFitFilter> filter;
    if (filter || !qApp) return;
    filter = new ScreenFitFilter(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace platform
