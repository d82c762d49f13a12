/*
 * Checks which rows the quick-open panel lists, how they are filtered and what choosing one does.
 * The Fixture stands in for the application: its source() returns callbacks that read the test's
 * lists of windows, tab groups and recent files and log what the panel asks for. Rows come as
 * grouped windows, single windows, a header, recent files and a last row for opening something
 * else, and the header is counted in the row numbers but cannot be chosen.
 */
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/navigation/TabQuickOpenPanelController.h"
#include "app/navigation/tests/NavigationTestSupport.h"
#include "tests/support/KeyFocus.h"

namespace {

// The callbacks capture this and read the lists when called, so the Fixture has to outlive the
// panel, and a changed list shows up at the next collection.
struct Fixture {
    std::vector<std::unique_ptr<QWidget>> windows;
    QList<VTQuickOpenWindow> open;
    QList<QList<QWidget*>> groups;
    QList<QUrl> recent;
    QStringList opened;
    int openPanels = 0;
    QList<QWidget*> activated;

    // The vector owns the widgets and the other lists only point to them. An empty path gives an
    // empty URL, as for a document without a file.
    QWidget* addWindow(const QString& title, const QString& path) {
        windows.push_back(std::make_unique<QWidget>());
        QWidget* w = windows.back().get();
        w->show();
        open << VTQuickOpenWindow{w, nullptr, title, path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path)};
        return w;
    }
    VTQuickOpenSource source() {
        VTQuickOpenSource s;
        s.openWindows = [this] { return open; };
        s.tabGroupWindows = [this](QWidget* w) {
            for (const QList<QWidget*>& g : groups)
                if (g.contains(w)) return g;
            // An empty list means the window belongs to no tab group.
            return QList<QWidget*>();
        };
        s.recentDocumentURLs = [this] { return recent; };
        // Decides by the path's text alone, so none of the test's files has to exist on disk.
        s.isOpenableRecentDocumentURL = [](const QUrl& url) { return !url.path().contains(QStringLiteral("gone")); };
        s.openURL = [this](const QUrl& url, std::function<void(const QString&)> done) {
            opened << url.toLocalFile();
            // Answers before openURL returns, so a test can check the result without waiting.
            done(QString());
        };
        s.runOpenPanel = [this] { ++openPanels; };
        s.activateWindow = [this](QWidget* w) { activated << w; };
        return s;
    }
};

QStringList rowTitles(const TabQuickOpenPanelController& p) {
    QStringList out;
    for (const VTTabQuickOpenOption& o : p.filteredOptions()) out << o.title;
    return out;
}

}  // namespace

TEST(TabQuickOpen, TabGroupsComeFirstThenWindowsThenRecentsUnderAHeader) {
    Fixture f;
    QWidget* single = f.addWindow(QStringLiteral("single.md"), QStringLiteral("/w/single.md"));
    QWidget* a = f.addWindow(QStringLiteral("a.md"), QStringLiteral("/w/a.md"));
    QWidget* b = f.addWindow(QString(), QString());
    QWidget* c = f.addWindow(QStringLiteral("c.md"), QStringLiteral("/w/c.md"));
    // The group's order differs from the order of creation, which shows that rows follow the tabs.
    // The window without a title appears as "Untitled".
    f.groups << QList<QWidget*>{c, a, b};
    (void)single;
    for (int i = 0; i < 15; ++i) f.recent << QUrl::fromLocalFile(QStringLiteral("/r/notes%1.md").arg(i));
    f.recent.prepend(QUrl::fromLocalFile(QStringLiteral("/w/a.md")));    // open: only its window row
    f.recent.insert(3, QUrl::fromLocalFile(QStringLiteral("/r/gone.md")));  // not openable
    TabQuickOpenPanelController panel(f.source());
    const QStringList titles = rowTitles(panel);
    // Four windows, the header, ten recents and the last row make 16. Of the 17 recent URLs, a.md
    // is already open, gone.md is refused, and the remaining 15 are cut to ten.
    ASSERT_EQ(titles.size(), 4 + 1 + 10 + 1);
    EXPECT_EQ(titles.mid(0, 5), (QStringList{"c.md", "a.md", "Untitled", "single.md", "Recent Documents"}));
    EXPECT_EQ(titles.at(5), QStringLiteral("notes0.md"));
    EXPECT_EQ(titles.last(), QStringLiteral("Open Other\u2026"));
    EXPECT_EQ(panel.subtitleForRow(0), QStringLiteral("Window with 3 tabs"));
    EXPECT_EQ(panel.subtitleForRow(3), QStringLiteral("Window"));
    EXPECT_EQ(panel.subtitleForRow(5), QStringLiteral("Recent"));
    EXPECT_EQ(panel.selectedRow(), 0);
}

TEST(TabQuickOpen, WithoutWindowsTheRecentsFollowDirectlyAndOnlyOpenOtherRemainsOtherwise) {
    Fixture f;
    f.recent << QUrl::fromLocalFile(QStringLiteral("/r/x.md"));
    TabQuickOpenPanelController panel(f.source());
    // With no window rows above them the recents get no header, so row 0 can be selected.
    EXPECT_EQ(rowTitles(panel), (QStringList{"x.md", "Open Other\u2026"}));
    EXPECT_EQ(panel.selectedRow(), 0);
    f.recent.clear();
    // Changing the list does not update the panel by itself; the rows have to be collected again.
    panel.collectDocuments();
    EXPECT_EQ(rowTitles(panel), QStringList{"Open Other\u2026"});
    EXPECT_EQ(panel.selectedRow(), 0);
}

TEST(TabQuickOpen, FilteringKeepsOpenOtherLastAndShowsHomeAsTilde) {
    Fixture f;
    const QString home = QDir::homePath();
    f.addWindow(QStringLiteral("Plan"), home + QStringLiteral("/x"));
    f.addWindow(QStringLiteral("NOTES today"), QStringLiteral("/tmp/a.md"));
    // "b.md" can match "notes" only through its folder, and "NOTES today" through its title, both
    // regardless of case.
    f.recent << QUrl::fromLocalFile(QStringLiteral("/srv/Notes/b.md")) << QUrl::fromLocalFile(QStringLiteral("/srv/c.md"));
    TabQuickOpenPanelController panel(f.source());
    navtest::settle();
    panel.presentForWindow(nullptr);
    ASSERT_TRUE(testsupport::waitForKeys(panel.searchField()));
    QTest::keyClicks(panel.searchField(), QStringLiteral("notes"));
    EXPECT_EQ(rowTitles(panel), (QStringList{"NOTES today", "b.md", "Open Other\u2026"}));
    panel.searchField()->setText(QStringLiteral("nothing-matches"));
    EXPECT_EQ(rowTitles(panel), QStringList{"Open Other\u2026"});
    panel.searchField()->clear();
    // Only a path inside the home folder is shortened; other paths and an empty one come back as
    // they were.
    EXPECT_EQ(TabQuickOpenPanelController::pathWithTilde(home + QStringLiteral("/x")), QStringLiteral("~/x"));
    EXPECT_EQ(TabQuickOpenPanelController::pathWithTilde(QStringLiteral("/etc/x")), QStringLiteral("/etc/x"));
    EXPECT_EQ(TabQuickOpenPanelController::pathWithTilde(QString()), QString());
    // Holding Ctrl shows the paths; releasing it brings the window titles back.
    QTest::keyPress(panel.searchField(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(panel.commandKeyPressed());
    EXPECT_EQ(panel.subtitleForRow(0), QStringLiteral("~/x"));
    // The last row has no path to show, so it keeps its hint while Ctrl is held.
    EXPECT_EQ(panel.subtitleForRow(int(panel.filteredOptions().size()) - 1), QStringLiteral("Open a file or folder"));
    QTest::keyRelease(panel.searchField(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(panel.commandKeyPressed());
    EXPECT_EQ(panel.subtitleForRow(0), QStringLiteral("Window"));
    navtest::expectScreenshot(&panel, {QStringLiteral("Quick Open"), QStringLiteral("Search open documents\u2026")});
}

TEST(TabQuickOpen, KeysSkipTheHeaderWithoutWrappingAndChooseRows) {
    Fixture f;
    QWidget* w = f.addWindow(QStringLiteral("w.md"), QStringLiteral("/w/w.md"));
    f.recent << QUrl::fromLocalFile(QStringLiteral("/r/r.md"));
    // The rows are 0 the window, 1 the header, 2 the recent file and 3 the row for opening
    // something else.
    TabQuickOpenPanelController panel(f.source());
    navtest::settle(w);
    panel.presentForWindow(w);
    QLineEdit* field = panel.searchField();
    ASSERT_TRUE(testsupport::waitForKeys(field));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(panel.selectedRow(), 0);
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);  // across the header
    EXPECT_EQ(panel.selectedRow(), 2);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(panel.selectedRow(), 3);
    // Going up skips the header too: 3 to 2, then 2 to 0.
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(panel.selectedRow(), 0);
    QKeyEvent ctrlAltN(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    // Ctrl+N counts only without further modifiers; with Alt the event is left unhandled.
    EXPECT_FALSE(panel.handleKeyEvent(&ctrlAltN));
    panel.triggerOptionAtIndex(1);  // the header does nothing
    EXPECT_TRUE(panel.isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.activated, QList<QWidget*>{w});
    EXPECT_FALSE(panel.isVisible());
    // Choosing a row closes the panel, so it is presented again before each further choice.
    panel.presentForWindow(w);
    panel.triggerOptionAtIndex(2);
    EXPECT_EQ(f.opened, QStringList{QStringLiteral("/r/r.md")});
    panel.presentForWindow(w);
    panel.triggerOptionAtIndex(3);
    EXPECT_FALSE(panel.isVisible());
    // The open panel is asked for after the quick-open panel has closed, on a later turn, so this
    // check has to wait where the earlier ones did not.
    ASSERT_TRUE(testsupport::waitUntil([&] { return f.openPanels == 1; }));
}
