#pragma once
// Windows that open on the screen: each window the application shows is kept, frame and all,
// inside the available area of its screen (smaller when the screen is small, moved in when it
// would open past an edge). Windows that are not on a screen (rendered offscreen, full screen,
// maximised, popups and tooltips) are left as they are.
#include <QMargins>
#include <QRect>

class QWidget;

namespace platform {

// A window that only renders for the program (a page laid out for a PDF) and is never to be
// seen: shown on no screen, taking no input and no focus. On X11 a window holding a web view is
// mapped even when told not to show, so it is also kept far outside every screen. Call before
// showing it.
void keepOffScreen(QWidget* window);

// Installs the application-wide watch once; later calls do nothing.
void installScreenFitting();

// Brings one window inside the available area of its screen now.
void fitWindowOnScreen(QWidget* window);

// The frame rectangle a window of frame `frame` (decorations `margins`) takes to lie inside
// `area`: no larger than the area, moved in by the least distance.
QRect frameFittedToArea(const QRect& frame, const QMargins& margins, const QRect& area);

// Where a panel of frame size `panel` opens beside a window of frame `window`: at its left,
// `gap` away, top edges level, when the area has room there; else at its right; else as near
// as the area allows. Always inside `area`.
QRect frameBesideWindow(const QRect& window, const QSize& panel, int gap, const QRect& area);

// The available area of the screen a window is on (the primary screen's when it has none).
QRect availableAreaOf(const QWidget* window);

}  // namespace platform
