// The drawer panes, the detailed sheet and the mini window, offscreen.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatisticsPanels.h"
#include "app/analysis/VTStatisticsViews.h"
#include "platform/core/UserDefaults.h"
#include "app/analysis/tests/AnalysisTestEvents.h"

namespace {

using analysistest::drain;

// A set of panels over a store that already has counts. panels points to stats and main, so it is
// declared after them and destroyed before them. The modifier source captures this, so a Window
// must stay in place.
struct Window {
    QWidget main;
    VTDocumentStatistics stats{nullptr};
    VTStatisticsPanels panels{&stats, &main};
    Qt::KeyboardModifiers held = Qt::NoModifier;
    Window() {
        main.resize(600, 400);
        // Replaces the real keyboard: a test sets held, and the panels read it whenever they ask
        // for the modifiers.
        panels.setModifierSource([this] { return held; });
        stats.mainStats()->setThreadSafeHasStats(true);
        // Only counts are fed in, no readability figures. The tests find the 12 words again in the
        // detailed sheet.
        stats.updateStatisticsWithJSObject(R"({"words":12,"characters":60,"sentences":2,"paragraphs":1})");
        drain();
    }
};

TEST(StatisticsPanels, DrawerPanesFollowTheCountButton) {
    Window w;
    QPushButton exportButton;
    // A button that isn't checkable ignores setChecked, so this has to come first or the later
    // check of the export button would prove nothing.
    exportButton.setCheckable(true);
    exportButton.setChecked(true);
    QWidget exportIcons;
    w.panels.setExportPane(&exportButton, &exportIcons);
    VTDrawerView* drawer = w.panels.drawerView();

    // One handler picks the pane by its modifiers: none for the counts, Option for readability,
    // and Option with Command for the detailed sheet. Qt reports Command as ControlModifier on
    // macOS.
    w.panels.statsButtonHandler(Qt::NoModifier);
    drain();
    EXPECT_TRUE(w.stats.statsShowing());
    // main is never shown, and a child of an unshown window doesn't count as visible. isHidden
    // tells instead whether the drawer itself was hidden.
    EXPECT_FALSE(drawer->isHidden());
    EXPECT_EQ(drawer->height(), VTStatisticsPanels::kDrawerHeight);
    EXPECT_EQ(drawer->customText(), w.stats.textStatistics());
    // Opening the counts unchecks the export button, as the two panes share the drawer.
    EXPECT_FALSE(exportButton.isChecked());

    // Option switches panes at once, without reopening.
    w.panels.statsButtonHandler(Qt::AltModifier);
    EXPECT_TRUE(w.stats.readabilityShowing());
    EXPECT_FALSE(w.stats.statsShowing());
    // No readability figures have arrived for this store, so the pane shows its placeholder.
    EXPECT_EQ(drawer->customText(), "Calculating...");
    // Option again closes the drawer.
    w.panels.statsButtonHandler(Qt::AltModifier);
    drain();
    EXPECT_FALSE(w.stats.readabilityShowing());
    EXPECT_TRUE(drawer->isHidden());
    // Option-Command opens the sheet; again closes it.
    w.panels.statsButtonHandler(Qt::AltModifier | Qt::ControlModifier);
    EXPECT_TRUE(w.panels.detailedStatsWindow()->isVisible());
    EXPECT_EQ(w.panels.detailedStatsWindow()->fieldText("readabilityWords"), "12");
    w.panels.showDetailedStats();
    EXPECT_FALSE(w.panels.detailedStatsWindow()->isVisible());

    // With readability analysis off the readability pane does nothing.
    w.stats.mainStats()->setThreadSafeShouldAnalyzeReadability(false);
    w.panels.showReadability();
    drain();
    EXPECT_FALSE(w.stats.readabilityShowing());
}

TEST(StatisticsPanels, WordsPerMinuteFieldLocksAfterEditing) {
    Window w;
    // The stored speed starts at 200, so the 250 read back below can only come from the edit.
    platform::UserDefaults::standardUserDefaults().setInteger(200, "readingSpeed");
    w.panels.showDetailedStats();
    VTDetailedStatsSheet* sheet = w.panels.detailedStatsWindow();
    EXPECT_FALSE(sheet->wpmTextField()->isEnabled());
    // A disabled field gets no clicks, so the overlay button takes the click and then unlocks the
    // field.
    EXPECT_FALSE(sheet->wpmOverlayButton()->isHidden());
    sheet->wpmOverlayButton()->click();
    EXPECT_TRUE(sheet->wpmTextField()->isEnabled());
    EXPECT_FALSE(sheet->wpmTextField()->isReadOnly());
    EXPECT_TRUE(sheet->wpmOverlayButton()->isHidden());
    sheet->wpmTextField()->setText("250");
    // setText doesn't emit this signal, so it is sent by hand in place of Return or a loss of
    // focus. It stores the speed and locks the field again.
    Q_EMIT sheet->wpmTextField()->editingFinished();
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().integerForKey("readingSpeed"), 250);
    EXPECT_FALSE(sheet->wpmTextField()->isEnabled());
    EXPECT_FALSE(sheet->wpmOverlayButton()->isHidden());
}

TEST(StatisticsPanels, MiniWindowSizesAndBackButton) {
    Window w;
    // Option has to be held before the panel opens, because the image of the back button is read
    // right after and must already be the pencil.
    w.held = Qt::AltModifier;
    w.panels.showMiniDetails();
    VTMiniStatsPanel* panel = w.panels.miniStatsPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(w.panels.hasMiniStatsMonitor());
    EXPECT_EQ(w.panels.miniStatsBackButtonImageName(), "pencil");
    drain();
    EXPECT_EQ(panel->height(), VTMiniStatsPanel::kBaseHeight);  // opened expanded, then base
    const int top = panel->geometry().top();
    // Expanding should add exactly the height of the details view, so it is measured once the
    // panel has settled at its base size.
    const int d = panel->detailsView()->height();

    w.panels.toggleMiniStatsDetails();
    drain();
    EXPECT_EQ(panel->height(), VTMiniStatsPanel::kBaseHeight + d);
    EXPECT_EQ(panel->geometry().top(), top);  // grows downward
    w.panels.toggleMiniStatsDetails();
    drain();
    EXPECT_EQ(panel->height(), VTMiniStatsPanel::kBaseHeight);

    // Readability off: the details only ever close.
    w.stats.mainStats()->setThreadSafeShouldAnalyzeReadability(false);
    w.panels.toggleMiniStatsDetails();
    drain();
    EXPECT_EQ(panel->height(), VTMiniStatsPanel::kBaseHeight);

    // The keyboard is polled while the panel shows: releasing Option shows the arrow.
    w.held = Qt::NoModifier;
    QElapsedTimer t;
    t.start();
    // The loop also ends after three seconds without the arrow. The check after it then fails, so
    // a missing poll doesn't hang the test.
    while (t.elapsed() < 3000 && w.panels.miniStatsBackButtonImageName() != "left")
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(w.panels.miniStatsBackButtonImageName(), "left");

    QStringList opened;
    // Collects the paths instead of opening them, so no file has to exist.
    w.panels.setFileOpener([&](const QString& p) { opened << p; });
    w.panels.openMainDocumentFromMiniStats(Qt::AltModifier);
    EXPECT_TRUE(opened.isEmpty());  // no source path
    w.panels.setSourcePath("/tmp/doc.md");
    w.panels.openMainDocumentFromMiniStats(Qt::AltModifier);
    EXPECT_EQ(opened, QStringList{"/tmp/doc.md"});

    // The same call that opened the panel closes it when it is showing, and the keyboard monitor
    // ends with it.
    w.panels.showMiniDetails();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(w.panels.hasMiniStatsMonitor());
    EXPECT_EQ(VTStatisticsPanels::findMiniStatsBackButtonInView(panel), panel->backButton());
}

TEST(StatisticsPanels, DrawerViewColoursFollowThePalette) {
    VTDrawerView v;
    EXPECT_EQ(v.customText(), "Words:    Lines:    Characters:");
    QPalette dark = v.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    v.setPalette(dark);
    // The drawer picks a fixed shade and doesn't copy the palette: 30 of 255 would be about 0.12,
    // not 0.2. The expected colour is built with fromRgbF because QColor keeps 16 bits per
    // channel, so an 8-bit colour that looks the same could compare unequal.
    EXPECT_EQ(v.darkColor(), QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    QPalette light = v.palette();
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    v.setPalette(light);
    EXPECT_EQ(v.darkColor(), QColor::fromRgbF(0.94f, 0.94f, 0.94f));
    EXPECT_EQ(v.lightColor(), QColor(Qt::white));
    EXPECT_TRUE(v.description().startsWith("VTDrawerView description:"));
}

}  // namespace
