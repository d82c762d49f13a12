// The main menu: the front document and its forwarders, the History menu, the validation of
// the application's items, the menus' update as they open, and how a window shows the menus.
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QMainWindow>
#include <QMenuBar>

#include "app/importers/MarsEdit/VTMarsEditBooks.h"
#include "app/shell/tests/MenuTestSupport.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

using namespace shelltest;

namespace {
using platform::defaults;
}  // namespace

// With no window shown, a forwarded action is answered by one beep and reaches nobody. Once a
// document is up, a tool panel in front of it doesn't count as the main window, so each forwarder
// still lands on the document and the beep count stays at 1.
TEST_F(MenuTest, ForwardersBeepWithoutADocumentAndReachTheMainWindowsDocumentBehindAPanel) {
    AppController& c = makeController();
    c.installPerWindowScrollToEditMenuItem();
    c.forwardToCurrentDocument("toggleReadingMode:", item("toggleReadingMode:"));
    EXPECT_EQ(c.beepCount(), 1);
    EXPECT_TRUE(menuDocuments->sent.empty());

    QWidget* doc = menuDocuments->show(file("a.md"));
    ASSERT_TRUE(activate(doc));
    QWidget panel(nullptr, Qt::Tool);
    panel.resize(100, 100);
    ASSERT_TRUE(activate(&panel));
    EXPECT_EQ(c.mainWindow(), doc);
    EXPECT_EQ(c.currentMarkdownDocument(), doc);
    for (const QString& action : AppController::frontDocumentForwarders())
        item(action)->trigger();
    // The whole lists are compared, so this checks order and number as well as arrival: a
    // forwarder sent twice, or one left out, fails here.
    EXPECT_EQ(menuDocuments->actionsSentTo(doc), AppController::frontDocumentForwarders());
    EXPECT_EQ(c.beepCount(), 1);
}

TEST_F(MenuTest, FindZoomAndViewItemsReachTheFrontDocumentWithTheirKeys) {
    AppController& c = makeController();
    // The order of the rows matters, because the actions are triggered in this order and the list
    // the document received is compared with it at the end. An empty QKeySequence states that the
    // item must have no shortcut, not that the shortcut goes unchecked.
    const QList<QPair<QString, QKeySequence>> commands = {
        {"showSearchField:", QKeySequence("Ctrl+F")}, {"doFindNext:", QKeySequence("Ctrl+G")},
        {"doFindReverse:", QKeySequence("Ctrl+Shift+G")}, {"zoomIn:", QKeySequence("Ctrl++")},
        {"zoomOut:", QKeySequence("Ctrl+-")}, {"zoomReset:", QKeySequence("Ctrl+0")},
        {"switchTabs:", QKeySequence()}, {"refreshPreview:", QKeySequence()},
        {"toggleTOC:", QKeySequence()}, {"collapseAllSections:", QKeySequence()},
        {"expandAllSections:", QKeySequence()}, {"checkAllLinks:", QKeySequence()},
        {"revealInFinder:", QKeySequence()}};
    // Without a document they are off.
    for (const auto& [action, key] : commands) {
        SCOPED_TRACE(action.toStdString());
        ASSERT_TRUE(item(action));
        EXPECT_EQ(item(action)->shortcut(), key);
        EXPECT_FALSE(c.validateMenuItem(item(action)));
    }
    QWidget* doc = menuDocuments->show(file("a.md"));
    ASSERT_TRUE(activate(doc));
    QStringList sent;
    for (const auto& [action, key] : commands) {
        // Validation comes before the trigger in each round, as it does when a menu opens. A
        // disabled QAction ignores trigger(), so an item left off would also be missing from the
        // list compared below.
        EXPECT_TRUE(c.validateMenuItem(item(action))) << action.toStdString();
        item(action)->trigger();
        sent << action;
    }
    EXPECT_EQ(menuDocuments->actionsSentTo(doc), sent);
    // The window's own commands act on the front window.
    EXPECT_EQ(item("performClose:")->shortcut(), QKeySequence("Ctrl+W"));
    EXPECT_EQ(item("toggleFullScreen:")->shortcut(), QKeySequence(Qt::Key_F11));
    // Closing comes last because it takes away the front document that the steps above depend on.
    // The window may go only after control returns to the event loop, hence the wait.
    item("performClose:")->trigger();
    EXPECT_TRUE(waitUntil([&] { return !doc->isVisible(); }));
    EXPECT_EQ(c.beepCount(), 0);
}

TEST_F(MenuTest, ProofingItemsAreTheFrontDocumentsToValidateAndPerform) {
    AppController& c = makeController();
    const QStringList commands = {"vt_toggleSpellingFromMenu:", "vt_toggleGrammarFromMenu:",
                                  "nextSpellingError:", "prevSpellingError:", "toggleProofing:",
                                  "checkWordRepetition:", "highlightAvoidWords:", "showTempKeywords:"};
    for (const QString& action : commands) {
        ASSERT_TRUE(item(action)) << action.toStdString();
        EXPECT_FALSE(c.validateMenuItem(item(action))) << action.toStdString();
    }
    QWidget* doc = menuDocuments->show(file("a.md"));
    ASSERT_TRUE(activate(doc));
    for (const QString& action : commands) {
        // The answer is not asserted here. What counts is that asking leaves the item able to
        // fire, since a disabled action would ignore the trigger() that follows and be missing
        // from the list.
        c.validateMenuItem(item(action));
        item(action)->trigger();
    }
    EXPECT_EQ(menuDocuments->actionsSentTo(doc), commands);
    EXPECT_EQ(c.beepCount(), 0);
    // The keywords item asks as a menu item does: with its tag, 1.
    EXPECT_EQ(item("showTempKeywords:")->data().toInt(), 1);
}

// Three steps are tried in order: the main window, the document controller's current document,
// then the first document. Expecting b while a was shown earlier proves that the current one goes
// before the first; clearing it leaves a.
TEST_F(MenuTest, FrontDocumentFallsBackToTheControllersCurrentThenTheFirstDocument) {
    AppController& c = makeController();
    QWidget* a = menuDocuments->show(file("a.md"));
    QWidget* b = menuDocuments->show(file("b.md"));
    QWidget panel(nullptr, Qt::Tool);
    // The panel takes the focus before the documents are hidden, so an active window remains but
    // it is no document, and the search has to go past it.
    ASSERT_TRUE(activate(&panel));
    // The document windows put away: no main window.
    a->hide();
    b->hide();
    menuDocuments->current = b;
    EXPECT_EQ(c.currentMarkdownDocument(), b);
    menuDocuments->current = nullptr;
    EXPECT_EQ(c.currentMarkdownDocument(), a);
}

// The manager keeps its entries oldest first while the menu lists them in reverse. No window is
// activated here, so Back has to find its target among the visible windows.
TEST_F(MenuTest, HistoryListsNewestFirstAndBackShowsTheEntryInTheFirstVisibleWindow) {
    AppController& c = makeController();
    auto& history = AppNavigationHistoryManager::sharedManager();
    const QString a = file("A.md"), b = file("B.md"), cc = file("C.md");
    QWidget* window = menuDocuments->show(a);
    for (const QString& path : {a, b, cc}) history.documentDidOpen(QUrl::fromLocalFile(path));
    // The entries are not taken to be recorded when documentDidOpen() returns. The menu is rebuilt
    // only once the three are there, or it could list fewer.
    ASSERT_TRUE(waitUntil([&] { return history.historyItems().size() == 3; }));
    c.updateHistoryMenu();
    QStringList titles;
    for (QAction* entry : c.historyItemsMenuItem()->menu()->actions()) titles << entry->text();
    EXPECT_EQ(titles, (QStringList{"C.md", "B.md", "A.md"}));

    // The position starts at C, the last one opened, so Back goes one step to B. From there both
    // directions stay open: C lies ahead and A behind, which the two checks after the menu's
    // update confirm.
    item("goBack:")->trigger();
    // This is an ASSERT and not an EXPECT because the next lines index the list; going on with an
    // empty one would be undefined behaviour.
    ASSERT_EQ(menuDocuments->shownInWindow.size(), 1u);
    EXPECT_EQ(menuDocuments->shownInWindow[0].first, window);
    EXPECT_EQ(menuDocuments->shownInWindow[0].second, b);
    c.menuNeedsUpdate(c.historyMenu());
    EXPECT_TRUE(item("goForward:")->isEnabled());
    EXPECT_TRUE(item("goBack:")->isEnabled());

    // Showing A again drops C and moves A to the end.
    history.documentDidOpen(QUrl::fromLocalFile(a));
    ASSERT_TRUE(waitUntil([&] { return history.historyItems().size() == 2; }));
    EXPECT_EQ(history.historyItems(), (QList<QUrl>{QUrl::fromLocalFile(b), QUrl::fromLocalFile(a)}));
}

// Both windows are visible and the first was shown earlier, so a search for the first visible
// window would pick the wrong one. From C, Back gives B and Forward gives C again, both in the
// focused window.
TEST_F(MenuTest, BackAndForwardActOnTheFocusedWindowNotTheFirstOne) {
    AppController& c = makeController();
    auto& history = AppNavigationHistoryManager::sharedManager();
    const QString a = file("A.md"), b = file("B.md"), cc = file("C.md");
    QWidget* first = menuDocuments->show(a);
    QWidget* second = menuDocuments->show(b);
    ASSERT_TRUE(activate(second));
    for (const QString& path : {a, b, cc}) history.documentDidOpen(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return history.historyItems().size() == 3; }));
    c.updateHistoryMenu();
    item("goBack:")->trigger();
    item("goForward:")->trigger();
    ASSERT_EQ(menuDocuments->shownInWindow.size(), 2u);
    for (const auto& [window, path] : menuDocuments->shownInWindow) EXPECT_EQ(window, second) << path.toStdString();
    EXPECT_EQ(menuDocuments->shownInWindow[0].second, b);
    EXPECT_EQ(menuDocuments->shownInWindow[1].second, cc);
    // The window behind is left as it was.
    EXPECT_TRUE(menuDocuments->actionsSentTo(first).isEmpty());
}

TEST_F(MenuTest, AHistoryEntryWithoutAVisibleWindowOpensANewOne) {
    AppController& c = makeController();
    const QString a = file("A.md");
    // The action belongs to the menu, which deletes it. The full path travels in the action's data
    // as a URL, since the title holds only the file name.
    auto* entry = new QAction("A.md", c.historyItemsMenuItem()->menu());
    entry->setData(QUrl::fromLocalFile(a));
    c.openDocumentFromHistory(entry);
    ASSERT_TRUE(waitUntil([&] { return !menuDocuments->opens.empty(); }));
    EXPECT_EQ(menuDocuments->opens[0].path, a);
    EXPECT_TRUE(menuDocuments->shownInWindow.empty());
}

TEST_F(MenuTest, ValidationOfTheApplicationsItems) {
    bool dingusInFront = false;
    AppServices services;
    QWidget dingus;
    dingus.resize(100, 100);
    // The lambda captures by reference, so setting dingusInFront later changes the answer at once.
    // A plain widget can thus act as the dingus window in one case and as an unrelated window in
    // the next, with the same controller.
    services.isDingusWindow = [&](const QWidget* w) { return dingusInFront && w == &dingus; };
    AppController& c = makeController(services);

    // No document: the document-bound items are off and unchecked.
    QAction* reading = item("toggleReadingMode:");
    // The item is checked first so that the unchecked state seen after validation can only come
    // from validation clearing it.
    reading->setChecked(true);
    EXPECT_FALSE(c.validateMenuItem(reading));
    EXPECT_FALSE(reading->isChecked());
    EXPECT_FALSE(c.validateMenuItem(item("openMostRecent:")));
    QAction* intelligence = item("showDocumentIntelligencePanel:");
    EXPECT_FALSE(c.validateMenuItem(intelligence));
    EXPECT_FALSE(intelligence->isVisible());

    // Three tabbed windows.
    QWidget* first = menuDocuments->show(file("1.md"));
    QWidget* second = menuDocuments->show(file("2.md"));
    QWidget* third = menuDocuments->show(file("3.md"));
    // The third window joins through the second, not the first, and must still end up in the same
    // group, which is what makes tags 0 to 2 valid below.
    platform::WindowTabGroup::addTabbedWindow(first, second);
    platform::WindowTabGroup::addTabbedWindow(second, third);
    platform::makeKeyAndOrderFront(first);
    // The tab menu is built for the key window's group, and the window system may grant the focus
    // late, so the menu is updated only after the wait.
    ASSERT_TRUE(waitUntil([&] { return platform::keyWindow() == first; }));
    c.vt_updateTabSelectionMenu();
    QMenu* tabs = c.selectTabMenuItem()->menu();
    for (QAction* tab : tabs->actions()) {
        const int tag = tab->property("vtTag").toInt();
        // With three tabs, tags 0, 1 and 2 are on, and so is -1. A tag of 3 or more stands for a
        // tab that isn't there, so that item has to be off.
        EXPECT_EQ(c.validateMenuItem(tab), tag == -1 || (tag >= 0 && tag <= 2)) << tag;
    }
    EXPECT_TRUE(c.validateMenuItem(reading));

    struct Case {
        const char* action;
        bool dingus;
        bool enabled;
    };
    // Several actions appear twice, once for each kind of front window: saveHTML: is on with a
    // document in front and off with the dingus, while dingusSave: is the other way round.
    // dingusLoad: is on in both. markReviewedAndOpenNext: is off here because the document isn't
    // in review mode yet.
    const Case cases[] = {
        {"saveHTML:", false, true},         {"printPreview:", false, true},
        {"dingusSave:", false, false},      {"dingusSaveAs:", false, false},
        {"dingusLoad:", false, true},       {"openNextFileInFolder:", false, true},
        {"saveHTML:", true, false},         {"printPreview:", true, false},
        {"goBack:", true, false},           {"showDetailedStats:", true, false},
        {"dingusSave:", true, true},        {"dingusOpenInVantry:", true, true},
        {"dingusLoad:", true, true},        {"openNextFileInFolder:", true, false},
        {"markReviewedAndOpenNext:", false, false},
    };
    for (const Case& k : cases) {
        dingusInFront = k.dingus;
        if (k.dingus) ASSERT_TRUE(activate(&dingus));
        else ASSERT_TRUE(activate(first->window()));
        // The probe sits in no menu and carries nothing but the action name, so the answer has to
        // come from the vtAction property and the front window. A new one for each case keeps the
        // enabled or checked state from carrying over.
        QAction probe;
        probe.setProperty("vtAction", QString::fromLatin1(k.action));
        EXPECT_EQ(c.validateMenuItem(&probe), k.enabled) << k.action << " dingus " << k.dingus;
    }

    // Review items follow the document's review mode.
    dingusInFront = false;
    ASSERT_TRUE(activate(first->window()));
    first->setProperty("vtReview", true);
    EXPECT_TRUE(c.validateMenuItem(item("markReviewedAndOpenNext:")));
    QAction* sidebar = item("toggleReviewSidebar:");
    // The stored flag means hidden and the check mark means shown, so the two are opposites: with
    // the flag true the item is enabled but unchecked.
    defaults().setBool(true, "reviewQueueSidebarHidden");
    EXPECT_TRUE(c.validateMenuItem(sidebar));
    EXPECT_FALSE(sidebar->isChecked());

    // An HTML document: Save HTML stays a menu item but not a toolbar item.
    first->setProperty("vtHTML", true);
    QAction toolbarSave;
    toolbarSave.setProperty("vtAction", QStringLiteral("saveHTML:"));
    EXPECT_FALSE(c.validateUserInterfaceItem(&toolbarSave));
}

TEST_F(MenuTest, DocumentIntelligenceItemsFollowTheModelsAvailabilityAtAnyDepth) {
    bool available = false;
    AppServices services;
    services.documentIntelligenceMenuVisible = [&] { return available; };
    AppController& c = makeController(services);
    // The item sits three menus deep, outer, inner, deeper, so a search that stops at direct
    // submenus would miss it. addMenu(&inner) does not take ownership, which is why both menus can
    // live on the stack.
    QMenu outer, inner;
    QMenu* deepest = inner.addMenu("deeper");
    QAction* deep = deepest->addAction("Intelligence");
    deep->setProperty("vtAction", QStringLiteral("showDocumentIntelligencePanel:"));
    outer.addMenu(&inner);
    AppController::applyDocumentIntelligenceMenuVisibility(false, &outer);
    EXPECT_FALSE(deep->isVisible());
    AppController::applyDocumentIntelligenceMenuVisibility(true, &outer);
    EXPECT_TRUE(deep->isVisible());
    // The static call above is told the visibility, while this one asks the service. The service
    // reads the local flag by reference, so the same controller hides the item first and shows it
    // after the flag changes.
    c.updateDocumentIntelligenceMenuVisibility();
    EXPECT_FALSE(item("showDocumentIntelligencePanel:")->isVisible());
    available = true;
    c.updateDocumentIntelligenceMenuVisibility();
    EXPECT_TRUE(item("showDocumentIntelligencePanel:")->isVisible());
}

TEST_F(MenuTest, DebugItemsShowWithDebugModeAndTheLogLevelOnlyWhileOptionIsHeld) {
    AppController& c = makeController();
    Qt::KeyboardModifiers held = Qt::NoModifier;
    // The modifier state is read through this function, so the test decides whether Option is down
    // and the real keyboard has no say. Option is Qt::AltModifier here.
    c.setModifierStateForTesting([&] { return held; });
    QMenu* debug = c.debugMenuItem()->menu();

    defaults().setBool(false, "debugMode");
    // Option is held but debug mode is off, and the menu stays hidden: the key alone isn't enough.
    // With debug mode on and the key still held, both the menu and its level item show.
    held = Qt::AltModifier;
    c.menuNeedsUpdate(debug);
    EXPECT_FALSE(c.debugMenuItem()->isVisible());

    defaults().setBool(true, "debugMode");
    // menuWillOpen() and menuDidClose() are a pair: the first installs the modifier monitor and
    // the second removes it. In between, a key change has to reach the open menu without another
    // menuNeedsUpdate().
    c.menuWillOpen(debug);
    EXPECT_TRUE(c.isModifierMonitorInstalled());
    c.menuNeedsUpdate(debug);
    EXPECT_TRUE(c.debugMenuItem()->isVisible());
    EXPECT_TRUE(c.debugLevelMenuItem()->isVisible());
    // Option let go while the menu is open.
    held = Qt::NoModifier;
    // The held state is changed before the event is sent, so the function and the event both say
    // that Option is up, whichever of them the monitor goes by.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(debug, &release);
    EXPECT_FALSE(c.debugLevelMenuItem()->isVisible());
    c.menuDidClose(debug);
    EXPECT_FALSE(c.isModifierMonitorInstalled());
    // The review prompt's debug item never shows.
    EXPECT_FALSE(item("showReviewPromptNowForDebug:")->isVisible());
}

TEST_F(MenuTest, LogLevelMenuStoresTheLevelAndWarningsAreLoggedAtLevelTwo) {
    AppController& c = makeController();
    QMenu* levels = c.debugLevelMenuItem()->menu();
    auto tagged = [&](int tag) {
        for (QAction* a : levels->actions())
            if (a->property("vtTag").toInt() == tag) return a;
        // A lambda with a deduced return type needs the same type in each return statement. The
        // cast turns the null pointer into a QAction*, matching the return in the loop.
        return static_cast<QAction*>(nullptr);
    };
    // One click writes two settings. Level 2 stores debugLevel 2 and turns debugMode on, which
    // lets errors and warnings through but not info or debug. Level 0 turns debugMode off again,
    // and then even errors are not logged.
    tagged(2)->trigger();
    EXPECT_TRUE(defaults().boolForKey("debugMode"));
    EXPECT_EQ(defaults().integerForKey("debugLevel"), 2);
    EXPECT_TRUE(platform::log::enabled(platform::log::Level::Error));
    EXPECT_TRUE(platform::log::enabled(platform::log::Level::Warning));
    EXPECT_FALSE(platform::log::enabled(platform::log::Level::Info));
    EXPECT_FALSE(platform::log::enabled(platform::log::Level::Debug));
    tagged(0)->trigger();
    EXPECT_FALSE(defaults().boolForKey("debugMode"));
    EXPECT_EQ(defaults().integerForKey("debugLevel"), 0);
    EXPECT_FALSE(platform::log::enabled(platform::log::Level::Error));
}

TEST_F(MenuTest, DockTitlesComeFromTheMainMenuBreadthFirst) {
    AppController& c = makeController();
    QMenu* menu = c.applicationDockMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "Clipboard Preview");
    EXPECT_EQ(menu->actions()[1]->text(), "Streaming Preview");
    // A translated title wins; an untitled item or a separator with the action does not.
    QMenu* file = c.mainMenuNamed("File");
    item("openClipboardPreview:")->setText("Vorschau der Zwischenablage");
    // The second argument is the fallback. It is used when no titled item carries the action:
    // below, the clipboard item's title is emptied, and the streaming action is left with an
    // untitled item and a separator, so both calls return the text passed in.
    EXPECT_EQ(c.vt_dockMenuTitleForAction("openClipboardPreview:", "Clipboard Preview"),
              "Vorschau der Zwischenablage");
    item("openClipboardPreview:")->setText(QString());
    QAction* separator = file->addSeparator();
    separator->setProperty("vtAction", QStringLiteral("openStreamingClipboard:"));
    item("openStreamingClipboard:")->setText(QString());
    EXPECT_EQ(c.vt_dockMenuTitleForAction("openClipboardPreview:", "Clipboard Preview"),
              "Clipboard Preview");
    EXPECT_EQ(c.vt_dockMenuTitleForAction("openStreamingClipboard:", "Streaming Preview"),
              "Streaming Preview");
}

// Installing is done twice on purpose of the count: the second call must find the item already
// there. The place is checked by position, right after toggleBookMode:, and the number by going
// through the whole View menu.
TEST_F(MenuTest, ScrollToEditItemGoesRightAfterBookModeOnce) {
    AppController& c = makeController();
    c.installPerWindowScrollToEditMenuItem();
    c.installPerWindowScrollToEditMenuItem();
    QAction* book = item("toggleBookMode:");
    QMenu* view = c.mainMenuNamed("View");
    const QList<QAction*> items = view->actions();
    const qsizetype at = items.indexOf(book);
    // indexOf() gives -1 when the item is missing. Without this stop, at + 1 would be 0 and the
    // next check would look at the menu's first item instead.
    ASSERT_GE(at, 0);
    EXPECT_EQ(AppController::actionOf(items.value(at + 1)), "toggleScrollToEditForWindow:");
    int count = 0;
    for (QAction* a : items) count += AppController::actionOf(a) == u"toggleScrollToEditForWindow:";
    EXPECT_EQ(count, 1);
}

// Both items are checked in both states, since the two shortcuts trade places and must not
// collide. The key stays E: with false, Find has Ctrl+E and the editor Ctrl+Alt+E; with true it is
// the reverse.
TEST_F(MenuTest, CommandESwapMovesOnlyTheModifiers) {
    AppController& c = makeController();
    c.commandEisOpenInEditor(false);
    EXPECT_EQ(c.useSelectionForFindMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(c.openInEditorMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    c.commandEisOpenInEditor(true);
    EXPECT_EQ(c.openInEditorMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(c.useSelectionForFindMenuItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
}

TEST_F(MenuTest, PaletteShortcutFromTheDefaults) {
    AppController& c = makeController();
    struct Case {
        QVariant stored;
        QKeySequence shown;
    };
    // A missing key, text that is no key sequence and a value of the wrong type, the number 42,
    // all lead to the default Ctrl+Shift+P. A readable sequence such as Ctrl+Alt+K replaces it.
    const Case cases[] = {
        {QVariant(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {QString("Ctrl+Alt+K"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K)},
        {QString("Ctrl+Bogus+%%"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {QVariant(42), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {QString(""), QKeySequence()},
    };
    for (const Case& k : cases) {
        // An invalid QVariant stands for no stored value. The key is then removed outright,
        // because writing something in its place would test a different case.
        if (k.stored.isValid()) defaults().setObject(k.stored, "globalActionPaletteKey");
        else defaults().removeObjectForKey("globalActionPaletteKey");
        c.updateQuickActionPaletteMenuShortcut();
        EXPECT_EQ(c.quickActionPaletteMenuItem()->shortcut(), k.shown) << k.stored.toString().toStdString();
    }
    defaults().setObject(QString("Ctrl+Alt+K"), "globalActionPaletteKey");
    // Modifiers must match exactly, apart from the keypad flag, which says where the key sits and
    // not what is held. An extra Shift makes it another shortcut. The menu's shortcut is not
    // updated after the write above, so the answer must not depend on that call.
    QKeyEvent same(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier);
    QKeyEvent more(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(c.eventIsActionPaletteShortcut(&same));
    EXPECT_FALSE(c.eventIsActionPaletteShortcut(&more));
}

TEST_F(MenuTest, PaletteTogglesAndPreparesTheMenusFirst) {
    bool visible = false;
    int presented = 0, rebuilt = 0;
    AppServices services;
    services.isQuickActionPaletteVisible = [&] { return visible; };
    services.dismissQuickActionPalette = [&] { visible = false; };
    services.presentQuickActionPalette = [&](QWidget*) {
        ++presented;
        visible = true;
    };
    services.rebuildStyleMenu = [&] { ++rebuilt; };
    makeController(services);
    item("showQuickActionPalette:")->trigger();
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(rebuilt, 1);
    item("showQuickActionPalette:")->trigger();
    EXPECT_FALSE(visible);
    EXPECT_EQ(presented, 1);
}

TEST_F(MenuTest, EachItemOfTheViewMenuIsThereOnceAndTitlesReadAsWritten) {
    AppController& c = makeController();
    c.installPerWindowScrollToEditMenuItem();
    QMenu* view = c.mainMenuNamed("View");
    ASSERT_TRUE(view);
    QStringList titles;
    for (QAction* a : view->actions())
        if (!a->isSeparator()) titles << a->text();
    EXPECT_EQ(titles.count("Speed Read"), 1) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.count("Scroll to Edit"), 1) << titles.join(" | ").toStdString();
    EXPECT_EQ(titles.removeDuplicates(), 0);
    // Titles written with non-ASCII characters in the code read as written.
    QStringList previewAs;
    // The submenu has no accessor used here, so it is reached from one of its items: a QMenu is
    // the parent of the actions it creates.
    for (QAction* a : qobject_cast<QMenu*>(item("saveRTFHack:")->parent())->actions()) previewAs << a->text();
    EXPECT_EQ(previewAs, (QStringList{"RTFD\u2026", "DOC\u2026", "DOCX\u2026", "ODT\u2026", "RTF\u2026"}));
}

TEST_F(MenuTest, EditMenuUndoCutCopyPasteAndSelectAllActOnTheFocusedField) {
    makeController();
    // Redo is compared with a fixed Ctrl+Shift+Z and not with QKeySequence::Redo, whose first
    // binding is Ctrl+Y on some platforms. The other rows use the platform's standard keys.
    const QList<QPair<QString, QKeySequence>> expected = {
        {"undo:", QKeySequence::Undo}, {"redo:", QKeySequence("Ctrl+Shift+Z")},
        {"cut:", QKeySequence::Cut},   {"copy:", QKeySequence::Copy},
        {"paste:", QKeySequence::Paste}, {"selectAll:", QKeySequence::SelectAll}};
    for (const auto& [action, keys] : expected) {
        ASSERT_TRUE(item(action));
        EXPECT_EQ(item(action)->shortcut(), keys) << action.toStdString();
    }
    // The clipboard is shared with the rest of the desktop, so its text is kept here and put back
    // at the end of the test.
    const QString clipboard = QGuiApplication::clipboard()->text();
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    ASSERT_TRUE(activate(&window));
    field->setFocus();
    // The items act on whichever field has the focus, so nothing is triggered until the focus has
    // really arrived.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, "draft");
    item("selectAll:")->trigger();
    EXPECT_EQ(field->selectedText(), "draft");
    item("cut:")->trigger();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "draft");
    item("undo:")->trigger();
    EXPECT_EQ(field->text(), "draft");
    // Redo empties the field again, so the two pastes that follow go into an empty field and give
    // exactly "draftdraft". Selecting 5 characters from 0 then picks the first "draft" for the
    // copy.
    item("redo:")->trigger();
    EXPECT_EQ(field->text(), "");
    item("paste:")->trigger();
    item("paste:")->trigger();
    EXPECT_EQ(field->text(), "draftdraft");
    field->setSelection(0, 5);
    item("copy:")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "draft");
    // The other field was never touched, and the items follow the focus.
    EXPECT_EQ(other->text(), "");
    other->setFocus();
    ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
    // The second field is empty and has no edits, so there is nothing to copy or undo, although
    // the first field still has an undo history. Paste is on because the clipboard holds "draft".
    EXPECT_FALSE(controller->validateMenuItem(item("copy:")));
    EXPECT_FALSE(controller->validateMenuItem(item("undo:")));
    EXPECT_TRUE(controller->validateMenuItem(item("paste:")));
    item("paste:")->trigger();
    EXPECT_EQ(other->text(), "draft");
    EXPECT_EQ(field->text(), "draftdraft");
    QGuiApplication::clipboard()->setText(clipboard);
}

TEST_F(MenuTest, AWindowsOwnMenuKeepsItsItemsFirstAndTheMainMenusFollow) {
    AppController& c = makeController();
    QMainWindow window;
    QMenu* own = window.menuBar()->addMenu("Preview");
    QAction* outline = own->addAction("Outline Mode");
    // The call is made twice to show that repeating it adds nothing. The window's own Preview menu
    // takes the place of the main one in the bar, so Preview appears once and in its usual
    // position.
    c.installMainMenuInWindow(&window);
    c.installMainMenuInWindow(&window);
    QStringList titles;
    for (QAction* a : window.menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, (QStringList{"Vantry", "File", "Edit", "View", "Preview", "Style", "History",
                                   "Window", "Help"}));
    QList<QAction*> items = own->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0], outline);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(AppController::actionOf(items[2]), "openInEditor:");
    // Opening it again shows the main menu's items once.
    Q_EMIT own->aboutToShow();
    int editors = 0;
    for (QAction* a : own->actions()) editors += AppController::actionOf(a) == u"openInEditor:";
    EXPECT_EQ(editors, 1);
    // The shared shortcuts reach the window.
    EXPECT_TRUE(window.actions().contains(item("openInEditor:")));
}

TEST_F(MenuTest, TheFileMenuListsPreviewsOfOtherProgramsOnlyWhenTheProgramIsFound) {
    // The MarsEdit service finds MarsEdit or not; Skim has no version here.
    struct Books : VTMarsEditBooks {
        bool found = false;
        bool isMarsEditAvailable() override { return found; }
        void fetchBlogs(std::function<void(const QStringList&, const VTError&)>) override {}
        std::optional<VTMarsEditBookRequest> runBookDialog(const QStringList&) override { return std::nullopt; }
        bool generateBook(const VTMarsEditBookRequest&, Progress, Completion, QString*) override { return false; }
    };
    // The test keeps its own shared pointer, so it can still change the answer after the services
    // have been moved into the controller.
    auto books = std::make_shared<Books>();
    AppServices services;
    services.marsEditBooks = books;
    AppController& c = makeController(std::move(services));
    QMenu* file = nullptr;
    for (QAction* a : c.mainMenu()->actions())
        if (a->menu() && a->text() == "File") file = a->menu();
    ASSERT_TRUE(file);
    // The last false matters: it shows that the items are hidden again when the program goes away,
    // and not only revealed once. The answer is asked anew at each aboutToShow.
    for (const bool found : {false, true, false}) {
        SCOPED_TRACE(found);
        books->found = found;
        Q_EMIT file->aboutToShow();
        QStringList shown;
        for (QAction* a : file->actions())
            if (a->isVisible() && !a->isSeparator()) shown << a->text();
        EXPECT_EQ(shown.contains("MarsEdit Preview"), found);
        EXPECT_EQ(shown.contains(QString::fromUtf8("New Book from MarsEdit Blog…")), found);
        EXPECT_FALSE(shown.contains("Skim Preview"));
        EXPECT_TRUE(shown.contains("Clipboard Preview"));
    }
}

TEST_F(MenuTest, NextFileBeepsAtTheEndAndSwitchesTheWindowOtherwise) {
    AppController& c = makeController();
    const QString a = file("a.md"), b = file("b.md");
    QWidget* window = menuDocuments->show(b);
    ASSERT_TRUE(activate(window));
    // Of the two files b.md is the last, so Next has nowhere to go and beeps, with no wrap to
    // a.md. Previous then shows a.md in the same window.
    c.openNextFileInFolder();
    EXPECT_EQ(c.beepCount(), 1);
    c.openPreviousFileInFolder();
    ASSERT_EQ(menuDocuments->shownInWindow.size(), 1u);
    EXPECT_EQ(menuDocuments->shownInWindow[0].second, a);
    // Already open in another window: that window comes forward.
    QWidget* other = menuDocuments->show(a);
    ASSERT_TRUE(activate(window));
    // The test's documents only record the earlier switch, so this window still stands at b.md and
    // Previous leads to a.md again. Now a.md has a window of its own, so no second switch is
    // recorded.
    c.openPreviousFileInFolder();
    EXPECT_EQ(menuDocuments->shownInWindow.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return platform::keyWindow() == other; }));
}

TEST_F(MenuTest, NextAndPreviousFilePassOverBinaryFiles) {
    AppController& c = makeController();
    QByteArray noise(4000, '\0');
    // The bytes are fixed, so the test gives the same result on each run. As 251 is prime and
    // doesn't divide 7919, each run of 251 bytes holds the values 0 to 250 once, with a zero byte
    // at 0, 251, 502 and so on.
    for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) % 251);
    // d.md is not valid UTF-8, as 0xE9 would need continuation bytes and a line feed follows. It
    // must still count as text, so failing to decode as UTF-8 is not enough to pass over a file.
    const QString a = file("a.md"), d = file("d.md", "Caf\xe9\n"), e = file("e.md", "\xff\xfew\0\n\0");
    file("b.md", noise);
    // The length is given because the data has zero bytes, at the first of which the constructor
    // would otherwise stop. The literal is split after \x7f because E is a hex digit and would be
    // read as part of the escape.
    file("c.md", QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0", 20));
    const struct {
        QString from;
        bool next;
        QString to;  // "" for a beep
    } cases[] = {{a, true, d}, {d, false, a}, {d, true, e}, {e, true, ""}};
    // Windows are kept from step to step, which decides the expected outcome. Going from a.md,
    // d.md isn't open yet and is shown in place; going back from d.md, a.md already has a window,
    // which comes forward; e.md is new again; after it comes the beep.
    QHash<QString, QWidget*> windows;
    for (const auto& step : cases) {
        SCOPED_TRACE(step.from.toStdString());
        menuDocuments->shownInWindow.clear();
        if (!windows.contains(step.from)) windows.insert(step.from, menuDocuments->show(step.from));
        QWidget* window = windows.value(step.from);
        ASSERT_TRUE(window);
        ASSERT_TRUE(activate(window));
        // The controller is shared by the steps, so the beep is counted from here and not from
        // zero.
        const int beeps = c.beepCount();
        step.next ? c.openNextFileInFolder() : c.openPreviousFileInFolder();
        if (step.to.isEmpty()) {
            EXPECT_EQ(c.beepCount(), beeps + 1);
            EXPECT_TRUE(menuDocuments->shownInWindow.empty());
        } else if (windows.contains(step.to)) {
            // Open in another window: that window comes forward.
            EXPECT_TRUE(menuDocuments->shownInWindow.empty());
            EXPECT_TRUE(waitUntil([&] { return platform::keyWindow() == windows.value(step.to); }));
        } else {
            ASSERT_EQ(menuDocuments->shownInWindow.size(), 1u);
            EXPECT_EQ(menuDocuments->shownInWindow[0].second, step.to);
        }
    }
}

TEST_F(MenuTest, ReviewChangesReachTheDocumentsOfThatFolderOnly) {
    AppController& c = makeController();
    QWidget* inFolder = menuDocuments->show(file("a.md"));
    QWidget* elsewhere = menuDocuments->show(file("b.md"));
    inFolder->setProperty("vtReviewFolder", docsDir);
    elsewhere->setProperty("vtReviewFolder", testsupport::scratchDir("other"));
    c.vt_handleReviewQueueDidChange(AppController::canonicalFolderPath(docsDir));
    // An empty folder must match no document. The single size check below covers both calls: one
    // notice from the first, none from this one.
    c.vt_handleReviewQueueDidChange(QString());
    ASSERT_EQ(menuDocuments->reviewChanged.size(), 1u);
    EXPECT_EQ(menuDocuments->reviewChanged[0], inFolder);
}

TEST_F(MenuTest, HighContrastAndTheKeywordsPanel) {
    AppController& c = makeController();
    int posted = 0;
    const quint64 token = platform::NotificationCenter::defaultCenter().addObserver(
        "highContrastUpdated", [&](const platform::Notification&) { ++posted; });
    defaults().setBool(true, "darkModeMatchSystem");
    defaults().setBool(true, "inverseColors");
    // Both settings start on. Inverting by hand turns off the following of the system as well, or
    // the system's setting could override the choice, and flips inverseColors to false. The
    // observer hears of it once.
    c.invertColors();
    EXPECT_FALSE(defaults().boolForKey("darkModeMatchSystem"));
    EXPECT_FALSE(defaults().boolForKey("inverseColors"));
    EXPECT_FALSE(c.invertMenuItem()->isChecked());
    EXPECT_EQ(posted, 1);
    c.updateHighContrastOnChange();  // not following the system: nothing
    EXPECT_EQ(posted, 1);
    // The observer writes to a local counter by reference, so it has to be removed before the test
    // returns; a later notification would write to a variable that is gone.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    c.showTempKeywordsHUD();
    ASSERT_NE(c.tempKeywordsHUD(), nullptr);
    EXPECT_TRUE(c.tempKeywordsHUD()->isVisible());
    // The same call opens and closes the panel: shown, hidden, shown. It is left open for the last
    // step, so the words are cleared while the panel is visible.
    c.showTempKeywordsHUD();
    EXPECT_FALSE(c.tempKeywordsHUD()->isVisible());
    c.showTempKeywordsHUD();
    EXPECT_TRUE(c.tempKeywordsHUD()->isVisible());
    defaults().setObject(QString("alpha"), "tempWords");
    c.clearTempWords();
    EXPECT_EQ(defaults().stringForKey("tempWords"), "");
}

TEST_F(MenuTest, OpenInDingusTakesTheFilesTextUnlessTransientImportedOrHuge) {
    QUrl sentURL;
    QString sentText;
    int calls = 0;
    AppServices services;
    services.showDingus = [&](const QUrl& url, const QString& text) {
        sentURL = url;
        sentText = text;
        ++calls;
    };
    AppController& c = makeController(services);
    c.openInDingus();
    EXPECT_EQ(c.beepCount(), 1);
    EXPECT_EQ(calls, 0);

    const QString path = file("notes.md", "# On disk\n");
    QWidget* doc = menuDocuments->show(path);
    ASSERT_TRUE(activate(doc));
    // The document's text differs from the file's on purpose of the comparison: the text that
    // arrives tells whether it was read from the disk or taken from the window.
    doc->setProperty("vtText", "processed");
    struct Case {
        const char* name;
        bool transient, imported;
        int length;  // 0: the property text
        QString text;
        bool hasURL;
    };
    // Only the plain file is read from disk. The transient preview hands over its own text without
    // a URL, and the import its own text with one. The text of 100001 characters passes unchanged,
    // without the suffix that the import gets. That row must stay last, as it overwrites vtText
    // and a later row with length 0 would see the long text.
    const Case cases[] = {
        {"plain file", false, false, 0, "# On disk\n+restored", true},
        {"clipboard preview", true, false, 0, "processed", false},
        {"RTF import", false, true, 0, "processed+restored", true},
        {"huge", false, true, 100001, QString(100001, u'x'), true},
    };
    for (const Case& k : cases) {
        doc->setProperty("vtTransient", k.transient);
        doc->setProperty("vtImported", k.imported);
        if (k.length) doc->setProperty("vtText", QString(k.length, u'x'));
        item("openInDingus:")->trigger();
        EXPECT_EQ(sentText, k.text) << k.name;
        EXPECT_EQ(sentURL.isEmpty(), !k.hasURL) << k.name;
    }
}

TEST_F(MenuTest, FolderReviewStoresTheFolderAndOpensItThenTogglesInTheFolderWindow) {
    QStringList stored;
    AppServices services;
    // Only switching on is recorded, so the list tells which folders were enabled and how often.
    services.setReviewModeEnabled = [&](const QString& folder, bool on) {
        if (on) stored << folder;
    };
    AppController& c = makeController(services);
    c.toggleFolderReviewMode();  // no document
    EXPECT_EQ(c.beepCount(), 1);
    QWidget* doc = menuDocuments->show(file("a.md"));
    ASSERT_TRUE(activate(doc));
    item("toggleFolderReviewMode:")->trigger();
    EXPECT_EQ(stored, QStringList{AppController::canonicalFolderPath(docsDir)});
    // The folder may still be waiting in the queue or have been opened already, depending on how
    // far the opening has got, so either place will do.
    EXPECT_TRUE(c.pendingFilesToOpen().contains(QDir::cleanPath(docsDir)) ||
                menuDocuments->openedPaths().contains(QDir::cleanPath(docsDir)));
    // In the folder's own window the command switches review mode.
    doc->setProperty("vtReviewFolder", docsDir);
    item("toggleFolderReviewMode:")->trigger();
    EXPECT_TRUE(doc->property("vtReview").toBool());
    item("toggleFolderReviewMode:")->trigger();
    EXPECT_FALSE(doc->property("vtReview").toBool());
    // Still 1: switching review mode in the folder's own window changed the document's state and
    // did not enable the folder again through the service.
    EXPECT_EQ(stored.size(), 1);
}

TEST_F(MenuTest, FileImportOpensTheChosenBookAsADocument) {
    AppController& c = makeController();
    QAction* import = item("importDocument:");
    ASSERT_TRUE(import);
    EXPECT_EQ(import->text(), QStringLiteral("Import…"));
    EXPECT_TRUE(c.validateMenuItem(import));
    const QString book = file("novel.epub", "PK\x03\x04");
    // The answer is queued before the trigger because the panel is answered from this queue as
    // soon as the command asks.
    prompter->panelAnswers.push_back(VTOpenPanelResult{true, {QUrl::fromLocalFile(book)}});
    import->trigger();
    ASSERT_EQ(prompter->panels.size(), 1u);
    const VTOpenPanelRequest& panel = prompter->panels.back();
    EXPECT_EQ(panel.title, QStringLiteral("Import"));
    // The callback is checked before it is called. It judges by the name, without regard to case:
    // report.DOCX passes, though this test creates no such file.
    ASSERT_TRUE(panel.shouldEnableURL);
    // What a converter reads can be chosen (folders are walked through); a Markdown file is
    // opened, not imported.
    for (const char* name : {"novel.epub", "report.DOCX", "scan.pdf", "outline.opml", "map.itmz"})
        EXPECT_TRUE(panel.shouldEnableURL(QUrl::fromLocalFile(docsDir + "/" + name))) << name;
    EXPECT_FALSE(panel.shouldEnableURL(QUrl::fromLocalFile(file("notes.md"))));
    // The document is opened some time after the panel has been answered, so the list is read only
    // once it has an entry.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !documents->opens.empty(); }));
    EXPECT_EQ(documents->opens.front().path, book);
    EXPECT_TRUE(documents->opens.front().display);
    EXPECT_EQ(c.beepCount(), 0);
}
