#pragma once
// Views in a window's title strip. Linux title bars belong to the window manager and take no
// views, so a view "added to the title bar" goes into the window's own top strip, anchored
// the same way: placed at x and centred in the strip's height, it keeps its distance from
// the right edge when x lies in the right half of the window and from the left edge
// otherwise.
class QWidget;

namespace VTWindowTitleBar {

// The height of the window's decoration above its client area (0 where none is known).
int heightOfTitleBar(const QWidget* window);

// The strip's height: the title bar's when the window manager reports one, else the view's
// own height (the view sits at the top).
void addViewToTitleBar(QWidget* window, QWidget* view, int x);

}  // namespace VTWindowTitleBar
