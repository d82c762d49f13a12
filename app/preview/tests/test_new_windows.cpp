// New document windows fit the screen's available area and open a step apart.
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WebSchemesAtStart.h"

namespace {

using testsupport::g_schemes;

}  // namespace

TEST(NewWindows, FitTheAvailableAreaAndCascade) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QList<VTPreviewWindow*> windows;
    // The windows stay open together until the checks are done, since a step between positions
    // means something just for windows shown side by side.
    for (const char* name : {"one.md", "two.md", "three.md"}) {
        const QString path = testsupport::writeFile(testsupport::scratchDir() + "/" + name, "# Window\n");
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        window->show();
        windows << window;
    }
    // geometry() leaves out the window frame, so this checks the content area against the space
    // the desktop leaves free.
    for (VTPreviewWindow* w : windows)
        EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y() << " "
                                                  << w->width() << "x" << w->height();
    // Each window is compared with the one opened just before it: the second with the first, then
    // the third with the second.
    for (int i = 1; i < windows.size(); ++i) EXPECT_NE(windows[i]->pos(), windows[i - 1]->pos()) << i;
    for (VTPreviewWindow* w : windows) w->close();
}
