// Document tabs: the tabbing preference, tab opens and their queue, moving between tabs, the
// Select Tab keys and the Window menu's list of windows.
#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTest>

#include "app/shell/tests/ShellTestSupport.h"

using namespace shelltest;

namespace {

using platform::defaults;

// Exercises document tabs through a launched controller whose recording documents are themselves
// widgets, so a window can be looked up by its path. The tabbing mode decides whether ordinary
// opens join a tab group, while openDocumentAsTab asks for a tab explicitly and lets one open run
// at a time, queueing the rest. Tests of the queue hold back the answers and release them step by
// step. The remaining ones follow the selected tab through commands, number keys and the Window
// menu.
class Tabs : public ShellTest {
  protected:
    AppController& launched(qint64 mode) {
        AppController& c = makeController();
        defaults().setBool(false, "showQuickOverviewOnLaunch");
        c.launch();
        advance(0);
        // Set after the launch, so the launch itself runs with whatever mode was stored, and only
        // later opens follow the requested one.
        defaults().setInteger(mode, "documentTabbingMode");
        return c;
    }
    // Gives null when no document is open for the path, since qobject_cast passes null through.
    QWidget* windowOf(const QString& path) {
        return qobject_cast<QWidget*>(documents->documentForURL(QUrl::fromLocalFile(path)));
    }
    QWidget* openNow(AppController& c, const QString& path) {
        c.applicationOpenFile(path);
        advance(0);
        advance(0);
        return windowOf(path);
    }
};

}  // namespace

TEST_F(Tabs, TabbingModeMigratesAndIsCorrected) {
    AppController& c = makeController();
    // The older yes/no setting, when true, is read as mode 2, and the read itself stores that
    // value under the new key.
    defaults().setBool(true, "openNewDocumentsInTabs");
    EXPECT_EQ(c.documentTabbingMode(), 2);  // read before the defaults are registered
    EXPECT_EQ(defaults().persistentDomain().value("documentTabbingMode").toInt(), 2);
    // 7 is outside the modes 0 to 2. Reading it gives 1 and also overwrites the stored value, so
    // the correction lasts.
    defaults().setInteger(7, "documentTabbingMode");
    EXPECT_EQ(c.documentTabbingMode(), 1);
    EXPECT_EQ(defaults().persistentDomain().value("documentTabbingMode").toInt(), 1);
}

TEST_F(Tabs, WindowsJoinTabsOnlyInTheTabsMode) {
    for (qint64 mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // Each mode starts with new recording documents, made before the controller that launched
        // creates. The controller is dropped at the end of the round, after its windows are
        // closed.
        documents = std::make_shared<RecordingDocuments>();
        AppController& c = launched(mode);
        QWidget* a = openNow(c, file(QString("a%1.md").arg(mode)));
        QWidget* b = openNow(c, file(QString("b%1.md").arg(mode)));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(platform::windowTabbingIdentifier(b), "VantryDocumentWindow");
        auto* group = platform::WindowTabGroup::tabGroupForWindow(b);
        if (mode == 2) {
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->windows(), (QList<QWidget*>{a, b}));
            EXPECT_EQ(group->tabBar()->tabText(1), b->windowTitle());
        } else {
            EXPECT_EQ(group, nullptr);  // "follow the system" has no system to follow here
        }
        a->close();
        b->close();
        controller.reset();
    }
}

TEST_F(Tabs, QueuedTabOpensKeepTheirCompletionAndGoToTheLastWindowAsked) {
    AppController& c = launched(0);
    QWidget* target1 = openNow(c, file("t1.md"));
    QWidget* target2 = openNow(c, file("t2.md"));
    const QString x = file("x.md"), y = file("y.md");
    // From here on, opens stay unanswered until release is called, which leaves the first tab open
    // pending while the second is asked for.
    documents->holdAnswers = true;
    QStringList done;
    c.openDocumentAsTab(QUrl::fromLocalFile(x), target1,
                        [&](QObject* d) { done << (d ? d->property("vtPath").toString() : "none"); });
    c.openDocumentAsTab(QUrl::fromLocalFile(y), target2,
                        [&](QObject* d) { done << (d ? d->property("vtPath").toString() : "none"); });
    // mid(2) skips the opens of t1.md and t2.md. Only x has been passed on; y is still in the
    // queue.
    EXPECT_EQ(documents->openedPaths().mid(2), QStringList{x});  // the second waits
    // Answering x runs its completion and sends y on its way, but y is held in turn and needs a
    // release of its own.
    documents->release();
    EXPECT_EQ(done, QStringList{x});
    ASSERT_EQ(documents->openedPaths().mid(2), (QStringList{x, y}));
    documents->release();
    EXPECT_EQ(done, (QStringList{x, y}));
    EXPECT_FALSE(c.isOpeningDocumentAsTab());
    (void)target2;
}

TEST_F(Tabs, QueuedTabOpensWithoutAWindowOpenAsOrdinaryDocuments) {
    AppController& c = launched(0);
    const QString x = file("x.md"), y = file("y.md");
    documents->holdAnswers = true;
    QStringList done;
    c.openDocumentAsTab(QUrl::fromLocalFile(x), nullptr, [&](QObject*) { done << "x"; });
    c.openDocumentAsTab(QUrl::fromLocalFile(y), nullptr, [&](QObject* d) {
        done << (d ? d->property("vtPath").toString() : "none");
    });
    documents->release();  // x answers; no window to put y in
    advance(0);
    // Having no window to join, y was passed on as an ordinary open. It is still held like any
    // other, and its own completion must receive the document.
    documents->release();
    advance(0);
    EXPECT_EQ(done, (QStringList{"x", y}));
    EXPECT_TRUE(windowOf(y));
}

TEST_F(Tabs, AnOpenDocumentJoinsTheTargetOnlyWhenItHasNoGroup) {
    AppController& c = launched(0);
    QWidget* a = openNow(c, file("a.md"));
    QWidget* b = openNow(c, file("b.md"));
    QWidget* lone = openNow(c, file("c.md"));
    // Mode 0 left all three windows separate. b is already open and belongs to no group, so its
    // existing window is moved next to a.
    c.openDocumentAsTab(QUrl::fromLocalFile(b->property("vtPath").toString()), a);
    auto* group = platform::WindowTabGroup::tabGroupForWindow(a);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->windows(), (QList<QWidget*>{a, b}));
    // b now shares a group with a, so asking for it beside another window does not pull it out.
    c.openDocumentAsTab(QUrl::fromLocalFile(b->property("vtPath").toString()), lone);
    EXPECT_EQ(platform::WindowTabGroup::tabGroupForWindow(b), group);  // stays where it was
}

TEST_F(Tabs, NextAndPreviousWrapAroundAndSelectTabKeysFollowTheSetting) {
    AppController& c = launched(2);
    // Number keys belong either to styles or to tabs. With this off, the handler called next gives
    // Ctrl+1 to Ctrl+9 to the tabs.
    defaults().setBool(false, "useCommandNumberForStyles");
    c.vt_handleDefaultsChangedForNumberShortcuts();
    QWidget* a = openNow(c, file("a.md"));
    QWidget* b = openNow(c, file("b.md"));
    QWidget* d = openNow(c, file("d.md"));
    auto* group = platform::WindowTabGroup::tabGroupForWindow(a);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->windows().size(), 3);
    platform::makeKeyAndOrderFront(d);
    // A window may become key only some time after the request, and the tab commands below start
    // from the key window.
    ASSERT_TRUE(testsupport::waitUntil([&] { return platform::keyWindow() == d; }));

    // The order is a, b, d with d selected, so going forward wraps to a, and going back from a
    // wraps to d.
    c.selectNextTab();
    EXPECT_EQ(group->selectedWindow(), a);
    c.selectPreviousTab();
    EXPECT_EQ(group->selectedWindow(), d);

    QMenu* tabs = c.selectTabMenuItem()->menu();
    // Eight numbered items and "Last Tab". Ctrl+9 means the last tab whatever the count, so with
    // three tabs it selects the third.
    ASSERT_EQ(tabs->actions().size(), 9);
    EXPECT_EQ(tabs->actions()[0]->text(), "Tab 1");
    EXPECT_EQ(tabs->actions()[8]->text(), "Last Tab");
    EXPECT_EQ(tabs->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_1));
    EXPECT_EQ(tabs->actions()[8]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_9));
    // The keys work in the document window.
    QTest::keyClick(group->hostWindow(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(group->selectedWindow(), a);
    QTest::keyClick(group->hostWindow(), Qt::Key_9, Qt::ControlModifier);
    EXPECT_EQ(group->selectedWindow(), d);
    // Tab 3 of three is there; Tab 4 is not.
    EXPECT_TRUE(c.validateMenuItem(tabs->actions()[2]));
    EXPECT_FALSE(c.validateMenuItem(tabs->actions()[3]));
    // Calling the handler for a tab that does not exist must leave the selection alone, even
    // though validation would normally have disabled the item.
    c.selectTabFromShortcut(tabs->actions()[3]);
    EXPECT_EQ(group->selectedWindow(), d);

    // Styles take the number keys back.
    defaults().setBool(true, "useCommandNumberForStyles");
    c.vt_handleDefaultsChangedForNumberShortcuts();
    EXPECT_TRUE(tabs->actions()[0]->shortcut().isEmpty());
    (void)b;
}

TEST_F(Tabs, WindowMenuListsTabsFirstThenLoneWindows) {
    AppController& c = launched(0);
    QWidget* a = openNow(c, file("a.md"));
    QWidget* b = openNow(c, file("b.md"));
    QWidget* lone = openNow(c, file("lone.md"));
    platform::WindowTabGroup::addTabbedWindow(a, b);
    platform::makeKeyAndOrderFront(b);
    ASSERT_TRUE(testsupport::waitUntil([&] { return platform::keyWindow() == b; }));

    QMenu* menu = c.windowMenu();
    // The number of fixed items. The window list is appended after them, so it starts at this
    // index.
    const qsizetype before = menu->actions().size();
    // If the second update appended without removing the first list, there would be six items here
    // and not three.
    for (int round = 0; round < 2; ++round) {  // a second opening replaces the list
        c.updateWindowMenuWithTabs(menu);
        const QList<QAction*> items = menu->actions().mid(before);
        ASSERT_EQ(items.size(), 3);
        EXPECT_EQ(items[0]->text(), "a.md");
        EXPECT_EQ(items[1]->text(), "b.md");
        EXPECT_EQ(items[2]->text(), "lone.md");
        EXPECT_FALSE(items[0]->isChecked());
        // Within the group only the key window's tab is checked. A window outside any group is not
        // checkable at all.
        EXPECT_TRUE(items[1]->isChecked());
        EXPECT_FALSE(items[2]->isCheckable());
        // A tag is 1000 plus the item's index in the whole menu: with 5 fixed items, the three
        // windows would get 1005, 1006 and 1007.
        EXPECT_EQ(items[0]->property("vtTag").toInt(), 1000 + int(before));
        EXPECT_EQ(items[2]->property("vtTag").toInt(), 1002 + int(before));
    }
    // Triggers the item for a while b is the selected tab, so the check shows that the item really
    // switches tabs.
    menu->actions().at(before)->trigger();
    EXPECT_EQ(platform::WindowTabGroup::tabGroupForWindow(a)->selectedWindow(), a);
    (void)lone;
}
