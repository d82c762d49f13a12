/*
 * Drives the command palette through real windows and simulated keys and clicks. A Fixture
 * supplies a host window and four menu commands that log their names when run; each test hands
 * actions to the controller, presents it and checks selection, closing and what ran. Choosing a
 * row closes the palette first, runs the command on a later turn of the event loop and records the
 * use in the shared counts, which also affect the order at the next opening. Windows appear and
 * take focus asynchronously, so tests wait for that before they send keys.
 */
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/navigation/QuickActionPanelController.h"
#include "app/navigation/tests/NavigationTestSupport.h"
#include "tests/support/KeyFocus.h"

using testsupport::waitUntil;

namespace {

// Builds the action the way the collector would key it, but takes the item's text as it is,
// without stripping mnemonics.
VTQuickAction menuAction(QAction* item, const QString& breadcrumb = QString()) {
    VTQuickAction a;
    a.title = item->text();
    a.sourceMenuItem = item;
    a.identityKey = VTQuickActionCollector::identityKeyForMenuItem(item);
    a.breadcrumb = breadcrumb;
    return a;
}

// The menu owns the actions and items holds plain pointers to them. The lambdas capture this, so a
// Fixture must stay where it was constructed.
struct Fixture {
    QWidget host;
    QMenu menu;
    QList<QAction*> items;
    QStringList ran;
    Fixture() {
        host.resize(900, 700);
        host.move(100, 80);
        host.show();
        navtest::settle(&host);
        for (const char* name : {"Open", "Print", "Reload", "Save"}) {
            QAction* a = menu.addAction(QString::fromUtf8(name));
            // The lower-case name with a colon acts as the selector. No tag is set and it reads as
            // 0, so "Reload" gets the key "reload:|0".
            a->setObjectName(QString::fromUtf8(name).toLower() + u':');
            QObject::connect(a, &QAction::triggered, [this, a] { ran << a->text(); });
            items << a;
        }
    }
    VTQuickActionList actions() const {
        VTQuickActionList list;
        for (QAction* a : items) list << menuAction(a, QStringLiteral("File"));
        return list;
    }
};

}  // namespace

TEST(QuickActionPanel, OpensCentredOnItsWindowAttachedToIt) {
    Fixture f;
    QuickActionPanelController palette;
    palette.setQuickActions(f.actions());
    palette.presentForWindow(&f.host);
    ASSERT_TRUE(waitUntil([&] { return palette.isVisible(); }));
    EXPECT_EQ(palette.size(), QSize(520, 420));
    const QRect h = f.host.frameGeometry();
    // Centring uses the frame, decorations included. With a frame of 900 by 700 the offsets are
    // (900 - 520) / 2 = 190 and (700 - 420) / 2 = 140.
    EXPECT_EQ(palette.pos(), QPoint(h.x() + (h.width() - 520) / 2, h.y() + (h.height() - 420) / 2));
    ASSERT_NE(palette.windowHandle(), nullptr);
    EXPECT_EQ(palette.windowHandle()->transientParent(), f.host.windowHandle());
    // The key monitor exists only while the palette is open; dismissing has to remove it again.
    EXPECT_TRUE(palette.hasKeyMonitor());
    EXPECT_EQ(palette.tableView()->rowCount(), 4);
    EXPECT_EQ(palette.selectedRow(), 0);
    navtest::expectScreenshot(&palette, {QStringLiteral("Command Palette"), QStringLiteral("Search actions\u2026")});
    palette.dismiss();
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(palette.hasKeyMonitor());
    // Without a window it opens centred on the screen and belongs to nobody.
    palette.presentForWindow(nullptr);
    // The same palette was attached to the host a moment ago, so presenting without a window must
    // also clear the old parent.
    EXPECT_EQ(palette.windowHandle()->transientParent(), nullptr);
}

TEST(QuickActionPanel, KeysMoveTheSelectionWithoutWrappingAndCtrlPNComeFirst) {
    Fixture f;
    QuickActionPanelController palette;
    palette.setQuickActions(f.actions());
    palette.presentForWindow(&f.host);
    QLineEdit* field = palette.searchField();
    ASSERT_TRUE(testsupport::waitForKeys(field));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(palette.selectedRow(), 0);
    QTest::keyClick(field, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette.selectedRow(), 2);
    QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(palette.selectedRow(), 1);
    // More presses than there are rows: from row 1 the selection reaches 3, the last of four, and
    // stays there.
    for (int i = 0; i < 6; ++i) QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette.selectedRow(), 3);
    EXPECT_TRUE(palette.isVisible());
    // Every change of the text selects the first row of the new list; no match empties it.
    QTest::keyClicks(field, QStringLiteral("zzzq"));
    EXPECT_EQ(palette.filteredOptions().size(), 0);
    EXPECT_EQ(palette.selectedRow(), -1);
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // With no row selected there is nothing to run, so the event is reported as not handled and
    // the palette stays open.
    EXPECT_FALSE(palette.handleKeyEvent(&ret));  // passed on to the field
    field->clear();
    EXPECT_EQ(palette.selectedRow(), 0);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(palette.isVisible());
}

TEST(QuickActionPanel, ReturnRunsTheMenuCommandAfterClosingAndCountsTheUse) {
    Fixture f;
    QuickActionPanelController palette;
    palette.setQuickActions(f.actions());
    palette.presentForWindow(&f.host);
    ASSERT_TRUE(testsupport::waitForKeys(palette.searchField()));
    QTest::keyClicks(palette.searchField(), QStringLiteral("rel"));
    ASSERT_EQ(palette.filteredOptions().first().title, QStringLiteral("Reload"));
    QTest::keyClick(palette.searchField(), Qt::Key_Return);
    EXPECT_FALSE(palette.isVisible());
    // Checked before the event loop turns again; running the command inside the key handler would
    // fail here.
    EXPECT_TRUE(f.ran.isEmpty());  // runs on the next turn, with the palette gone
    ASSERT_TRUE(waitUntil([&] { return !f.ran.isEmpty(); }));
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("Reload")});
    EXPECT_EQ(VTQuickActionCollector::lastUsedQuickActionIdentityKey(), QStringLiteral("reload:|0"));
    // A click runs a row at once.
    palette.setQuickActions(f.actions());
    palette.presentForWindow(&f.host);
    const int row = 0;
    // visualItemRect returns viewport coordinates, so the click must go to the viewport and not to
    // the table.
    QTest::mouseClick(palette.tableView()->viewport(), Qt::LeftButton, {},
                      palette.tableView()->visualItemRect(palette.tableView()->item(row, 0)).center());
    ASSERT_TRUE(waitUntil([&] { return f.ran.size() == 2; }));
    EXPECT_EQ(f.ran.last(), QStringLiteral("Reload"));  // the last used comes first
}

TEST(QuickActionPanel, GoneMenuItemsAndDocumentlessPreviewActionsRunNothingButCount) {
    Fixture f;
    int scripts = 0;
    VTQuickActionPaletteHost host;
    // A null document stands for no open document: the preview action must then not reach
    // runScript.
    host.currentDocument = [] { return static_cast<QObject*>(nullptr); };
    host.runScript = [&](QObject*, const QString&) { ++scripts; };
    QuickActionPanelController palette(host);
    VTQuickAction preview;
    preview.title = QStringLiteral("Jump to Top");
    preview.identityKey = QStringLiteral("preview|jump to top");
    preview.previewJavaScript = QStringLiteral("1;");
    VTQuickAction gone = menuAction(f.items[0]);
    palette.setQuickActions({preview, gone});
    // Deleted after the palette took its list, so the stored action now refers to a menu item that
    // no longer exists.
    delete f.items.takeFirst();
    palette.presentForWindow(&f.host);
    for (qint64 i = 0; i < 2; ++i) {
        palette.presentForWindow(&f.host);
        // "Jump to Top" sorts before "Open" and, once used, stays in front as the last used. Index
        // 1 is therefore the other action, and two different keys are counted.
        palette.triggerOptionAtIndex(i);
        EXPECT_FALSE(palette.isVisible());
    }
    // Commands run on a later turn, so the loop needs time to run before the checks that nothing
    // happened mean anything.
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(scripts, 0);
    EXPECT_TRUE(f.ran.isEmpty());
    EXPECT_EQ(VTQuickActionCollector::quickActionUsageCounts().size(), 2);
}

TEST(QuickActionPanel, OwnShortcutClosesAndOtherCtrlKeysReachTheWindowBeneath) {
    Fixture f;
    int hostShortcut = 0;
    auto* hostAction = new QAction(&f.host);
    hostAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    // A shortcut only works once its action is added to a widget; being a child of the host is not
    // enough.
    f.host.addAction(hostAction);
    QObject::connect(hostAction, &QAction::triggered, [&] { ++hostShortcut; });
    QuickActionPanelController palette;
    palette.setQuickActions(f.actions());
    palette.presentForWindow(&f.host);
    ASSERT_TRUE(testsupport::waitForKeys(palette.searchField()));
    // With Shift added the key closes the palette, whereas Ctrl+P alone moves the selection up.
    QTest::keyClick(palette.searchField(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(palette.isVisible());
    testsupport::spin(std::chrono::milliseconds(30));
    EXPECT_EQ(hostShortcut, 0);
    palette.presentForWindow(&f.host);
    ASSERT_TRUE(testsupport::waitForKeys(palette.searchField()));
    // The palette does not use Ctrl+R, so it closes and the key goes on to the host, whose action
    // fires once a little later.
    QTest::keyClick(palette.searchField(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(palette.isVisible());
    ASSERT_TRUE(waitUntil([&] { return hostShortcut == 1; }));
}

TEST(QuickActionPanel, AnotherWindowTakingTheFocusClosesIt) {
    Fixture f;
    QuickActionPanelController palette;
    palette.setQuickActions(f.actions());
    palette.presentForWindow(&f.host);
    // The palette must hold the focus first, otherwise there is no loss of focus for it to react
    // to.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == palette.windowHandle(); }));
    QWidget other;
    other.show();
    other.activateWindow();
    other.raise();
    ASSERT_TRUE(waitUntil([&] { return !palette.isVisible(); }));
}

// Shortcuts are written out on this desktop ("Ctrl+Shift+}"): the column shows each whole.
TEST(QuickActionPanel, TheShortcutColumnShowsEveryShortcutWhole) {
    Fixture f;
    VTQuickActionList list = f.actions();
    // One long and one short shortcut, with the other two rows left as they are, so the column has
    // to fit the widest text and not the first or an average one.
    list[0].shortcutDisplay = QStringLiteral("Ctrl+Alt+Shift+}");
    list[1].shortcutDisplay = QStringLiteral("Ctrl+P");
    QuickActionPanelController palette;
    palette.setQuickActions(list);
    palette.presentForWindow(&f.host);
    ASSERT_TRUE(waitUntil([&] { return palette.isVisible(); }));
    QTableWidget* table = palette.tableView();
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 1);
        // Rows without a shortcut must still have an item in the second column.
        ASSERT_TRUE(item);
        const QRect cell = table->visualItemRect(item);
        // The 8 pixels leave room for the cell's padding; a cell as wide as the bare text could
        // still cut it short.
        EXPECT_GE(cell.width(), metrics.horizontalAdvance(item->text()) + 8) << item->text().toStdString();
        EXPECT_LE(cell.right(), table->viewport()->width()) << item->text().toStdString();
    }
    // The titles keep most of the row.
    EXPECT_GT(table->columnWidth(0), table->columnWidth(1));
}
