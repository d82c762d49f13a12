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
#include "app/document/VTDocumentCommands.h"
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

// Returns the first visible top-level widget of the given type, or null if there is none. Hidden
// windows are skipped, so a panel that was closed but still exists is not found. With two such
// windows open the result depends on Qt's order, so a test keeps one open at a time.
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
    // Both the window's chrome and its statistics panels must exist before the commands below can
    // be expected to show anything.
    ASSERT_TRUE(window->chrome() && VTStatisticsPanels::forWindow(window));

    // The menu items' commands, as the main menu forwards them to the front document.
    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("showDetailedStats"));
    VTDetailedStatsSheet* sheet = shownWindow<VTDetailedStatsSheet>();
    ASSERT_TRUE(sheet);
    // The heading counts as well: 1 word there and 7 in the sentence make 8. The sheet is
    // refreshed on each try because the figures may be ready later than the window.
    EXPECT_TRUE(waitUntil([&] { sheet->refresh(); return sheet->fieldText("readabilityWords").contains(u'8'); }, testsupport::kEndsWithin))
        << sheet->fieldText("readabilityWords").toStdString();
    // The same command closes what it opened. The sheet is read through the old pointer right
    // after, so closing hides it and does not delete it on the spot.
    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("showDetailedStats"));
    EXPECT_FALSE(sheet->isVisible());

    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("showMiniDetails"));
    // There is no wait here: the panel has to be visible by the time the command returns.
    VTMiniStatsPanel* mini = shownWindow<VTMiniStatsPanel>();
    ASSERT_TRUE(mini);
    // The lower-case initial tells the two possible sources apart: the file is "essay", the
    // heading is "Essay".
    EXPECT_EQ(mini->documentTitle(), "essay");  // the note title: the file name
    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("showMiniDetails"));
    EXPECT_FALSE(mini->isVisible());
    window->close();
}

// A save's figures come after its page: they still arrive in the statistics window, and they
// are the figures a fresh open of the saved text shows.
TEST(StatisticsWindows, ASavesFiguresArriveAndAreAFreshOpensFigures) {
    ASSERT_TRUE(g_schemes);
    MultiMarkdown::VTInstallProcessorServices();
    const QByteArray opened = "# Essay\n\nOne two three four five six seven.\n";
    // By the same count this text has 1 + 11 + 7 = 19 words against 8 before, and more sentences
    // and paragraphs, so the old figures cannot be mistaken for the new ones.
    const QByteArray saved =
        "# Essay\n\nOne two three. Four five six seven eight, nine ten eleven!\n\nA second paragraph "
        "with considerably longer vocabulary.\n";
    const QStringList keys = {"readabilityWords", "readabilityCharacters", "readabilitySentences",
                              "readabilityParagraphs"};
    // Refreshes the sheet, then joins the fields as "key=text" pairs into one string, so that one
    // comparison covers the whole set and a mismatch shows which field differs.
    const auto figures = [&keys](VTDetailedStatsSheet* sheet) {
        sheet->refresh();
        QStringList all;
        for (const QString& key : keys) all << key + "=" + sheet->fieldText(key);
        return all.join(u' ');
    };
    // Opens the text's window with its statistics window shown.
    const auto openWithSheet = [](const QString& path) -> std::pair<VTPreviewWindow*, VTDetailedStatsSheet*> {
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        // The lambda returns a value, so it cannot use the fatal ASSERT macros. It reports failure
        // through null pointers instead: both null if nothing opened, the sheet alone null if the
        // page did not finish loading or no sheet appeared. The caller asserts on the pair.
        if (!window) return {nullptr, nullptr};
        window->show();
        if (!waitUntil([&] { return window->document() && !window->isPreviewLoading(); }, 30s)) return {window, nullptr};
        VTDocumentCommands::performWindowCommand(*window->document(), QStringLiteral("showDetailedStats"));
        return {window, shownWindow<VTDetailedStatsSheet>()};
    };

    const auto [fresh, freshOpened] = openWithSheet(testsupport::writeFile(testsupport::scratchDir() + "/fresh.md", saved));
    // The waits below capture this pointer in a lambda, which C++17 does not allow for a
    // structured binding, so it is copied into a plain variable.
    VTDetailedStatsSheet* const freshSheet = freshOpened;
    ASSERT_TRUE(fresh && freshSheet);
    // There is no refresh in this wait: the figures must reach the open sheet by themselves before
    // the expected text is taken from it.
    ASSERT_TRUE(waitUntil([&] { return !freshSheet->fieldText("readabilityParagraphs").isEmpty(); }, 30s));
    const QString expected = figures(freshSheet);
    // This sheet is hidden before the second window opens; otherwise the search for a visible
    // sheet could return this one again.
    VTDocumentCommands::performWindowCommand(*fresh->document(), QStringLiteral("showDetailedStats"));
    fresh->close();

    const QString path = testsupport::writeFile(testsupport::scratchDir() + "/essay.md", opened);
    const auto [window, shownSheet] = openWithSheet(path);
    VTDetailedStatsSheet* const sheet = shownSheet;
    ASSERT_TRUE(window && sheet);
    // The first text's figures must have arrived before the file is rewritten. A late first result
    // could otherwise land after the save and blur what the next wait observes.
    ASSERT_TRUE(waitUntil([&] { return sheet->fieldText("readabilityWords").contains(u'8'); }, 30s));
    testsupport::writeFile(path, saved);  // the file watch alone picks it up
    EXPECT_TRUE(waitUntil([&] { return figures(sheet) == expected; }, 30s));
    // Repeats the comparison on plain strings so that a failure prints both sets of figures; the
    // wait above can only say that time ran out.
    EXPECT_EQ(figures(sheet).toStdString(), expected.toStdString());
    VTDocumentCommands::performWindowCommand(*window->document(), QStringLiteral("showDetailedStats"));
    window->close();
}
