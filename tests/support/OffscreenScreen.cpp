#include "tests/support/OffscreenScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <qpa/qwindowsysteminterface.h>

namespace testsupport {

// The screen keeps its identity (windows stay on it): only the size Qt knows of it changes,
// told as the window system tells a screen's new size.
OffscreenScreen::OffscreenScreen(int width, int height) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::platformName() != QLatin1String("offscreen") || !screen) {
        m_problem = QStringLiteral("the platform is not the offscreen one");
        return;
    }
    m_previous = screen->geometry();
    const QRect wanted(m_previous.topLeft(), QSize(width, height));
    QWindowSystemInterface::handleScreenGeometryChange(screen, wanted, wanted);
    QWindowSystemInterface::flushWindowSystemEvents();
    if (screen->geometry() != wanted || screen->availableGeometry() != wanted)
        m_problem = QStringLiteral("the offscreen screen did not take the size");
}

OffscreenScreen::~OffscreenScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (m_previous.isEmpty() || !screen) return;
    QWindowSystemInterface::handleScreenGeometryChange(screen, m_previous, m_previous);
    QWindowSystemInterface::flushWindowSystemEvents();
}

}  // namespace testsupport
