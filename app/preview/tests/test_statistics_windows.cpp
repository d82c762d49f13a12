// View > Document Statistics and View > Floating Statistics (and their palette entries, which
// run the same menu items) open their windows over a real preview, with the document's figures,
// and close them again.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/analysis/VTStatisticsPanels.h"
#include "app/document/MarkdownDocument.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"

using namespace std::chrono_literals;
using testsupport::waitUntil;

namespace {

using testsupport::g_schemes;

template <typename Window>
Window* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<Window*>(w); found && found->isVisible()) return found;
    return nullptr;
}

}  // namespace

TEST(StatisticsWindows, DocumentAndFloatingStatisticsOpenFromTheirCommandsAndCloseAgain) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/essay.md",
                                                "# Essay\n\nOne two three four five six seven.\n");
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(waitUntil([&] { return window->document() && !window->isPreviewLoading(); }, testsupport::kEndsWithin));
    MarkdownDocument* doc = window->document();
    ASSERT_TRUE(window->chrome() && VTStatisticsPanels::forWindow(window));

    // The menu items' commands, as the main menu forwards them to the front document.
    doc->performWindowCommand(QStringLiteral("showDetailedStats"));
    VTDetailedStatsSheet* sheet = shownWindow<VTDetailedStatsSheet>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(waitUntil([&] { sheet->refresh(); return sheet->fieldText("readabilityWords").contains(u'8'); }, testsupport::kEndsWithin))
        << sheet->fieldText("readabilityWords").toStdString();
    doc->performWindowCommand(QStringLiteral("showDetailedStats"));
    EXPECT_FALSE(sheet->isVisible());

    doc->performWindowCommand(QStringLiteral("showMiniDetails"));
    VTMiniStatsPanel* mini = shownWindow<VTMiniStatsPanel>();
    ASSERT_TRUE(mini);
    EXPECT_EQ(mini->documentTitle(), "essay");  // the note title: the file name
    doc->performWindowCommand(QStringLiteral("showMiniDetails"));
    EXPECT_FALSE(mini->isVisible());
    window->close();
}
