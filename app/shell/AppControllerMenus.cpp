// The main menu of the application delegate: its menus and items, how they reach every
// document window, their update and validation when they open, the front document and the
// commands that forward to it, the Dock actions, the global hot keys and the log level menu.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QStringDecoder>

#include <deque>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/pipeline/VTScrollToEdit.h"
#include "app/navigation/VTWelcomeWindowController.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/settings/VTSettingsWindowController.h"
#include "app/web_import/VTContentExtractorController.h"
#include "app/shell/AppController.h"
#include "app/importers/MarsEdit/VTMarsEditBooks.h"
#include "app/publishing/VTMenuItemProperties.h"
#include "app/reading/VTDeckMode.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/GlobalShortcuts.h"
#include "platform/ui/StandardEditActions.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

using vtmenu::kActionProperty;
using vtmenu::kTagProperty;
// Set on a menu once buildMainMenu() has connected its opening and closing signals. The hook
// returns early on a marked menu, so a menu reached twice is still updated and validated once per
// opening.
constexpr const char* kHookedProperty = "vtMenuHooked";
// Set on a window that has received the shared menu bar. It makes installMainMenuInWindow() run
// once per window, and it tells the Show branch of eventFilter() that the window needs no separate
// close and minimize shortcuts.
constexpr const char* kMergedProperty = "vtMergedFromMainMenu";
// Set on a window that has received its Escape action. A window can be shown many times, and a
// second Escape action would make the key ambiguous.
constexpr const char* kEscapeClosesProperty = "vtEscapeCloses";
// Marks the opener actions that addMenuBarKeysTo() creates, so that a later call can find and
// replace its own actions and leave the window's other actions alone.
constexpr const char* kMenuBarKeyProperty = "vtMenuBarKey";

// Command is Ctrl, Option is Alt, Control is Meta.
constexpr auto kCommand = Qt::ControlModifier;
constexpr auto kOption = Qt::AltModifier;
constexpr auto kControl = Qt::MetaModifier;
constexpr auto kShift = Qt::ShiftModifier;

// Builds a one-chord shortcut: keys(kCommand | kShift, Qt::Key_O) is Ctrl+Shift+O. With
// Qt::NoModifier it gives the bare key, as the F11 item uses.
QKeySequence keys(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeySequence(QKeyCombination(modifiers, key));
}

using Handler = std::function<void(AppController&, QAction*)>;

// The delegate's own actions; everything else goes down the responder chain.
const QHash<QString, Handler>& actionTable() {
    // The table is built on the first call and then shared. Handlers receive the controller as an
    // argument instead of capturing one, so the static table holds no pointer to a particular
    // AppController.
    static const QHash<QString, Handler> table = [] {
        QHash<QString, Handler> t;
        // For commands that need nothing from their menu item: the stored handler drops the
        // QAction. The lambda takes `t` by reference because it runs only while the table is being
        // built, whereas the stored handler copies `fn`, which must outlive this block.
        auto plain = [&t](const char* name, void (AppController::*fn)()) {
            t.insert(QString::fromLatin1(name), [fn](AppController& c, QAction*) { (c.*fn)(); });
        };
        // For commands that read something from the item that was triggered, such as its tag.
        // These methods can be handed whatever sender performAction() was given.
        auto item = [&t](const char* name, void (AppController::*fn)(QAction*)) {
            t.insert(QString::fromLatin1(name), [fn](AppController& c, QAction* a) { (c.*fn)(a); });
        };
        // Being in the table, these commands reach the front document directly: performAction()
        // finds them here before it looks for a method of the same name on the key window. The
        // name is captured with its trailing colon, which is the form performDocumentAction() is
        // given.
        for (const QString& name : AppController::frontDocumentForwarders())
            t.insert(name, [name](AppController& c, QAction* a) { c.forwardToCurrentDocument(name, a); });
        plain("openInDingus:", &AppController::openInDingus);
        item("selectTabFromShortcut:", &AppController::selectTabFromShortcut);
        plain("selectNextTab:", &AppController::selectNextTab);
        plain("selectPreviousTab:", &AppController::selectPreviousTab);
        item("setDebugLevelFromMenu:", &AppController::setDebugLevelFromMenu);
        plain("checkForAnnouncements:", &AppController::checkForAnnouncementsCommand);
        plain("goBack:", &AppController::goBack);
        plain("goForward:", &AppController::goForward);
        item("openDocumentFromHistory:", &AppController::openDocumentFromHistory);
        plain("toggleFolderReviewMode:", &AppController::toggleFolderReviewMode);
        plain("markReviewedAndOpenNext:", &AppController::markReviewedAndOpenNext);
        plain("markUnreviewed:", &AppController::markUnreviewed);
        plain("toggleReviewSidebar:", &AppController::toggleReviewSidebar);
        plain("openNextFileInFolder:", &AppController::openNextFileInFolder);
        plain("openPreviousFileInFolder:", &AppController::openPreviousFileInFolder);
        item("saveHTML:", &AppController::saveHTML);
        plain("openMostRecent:", &AppController::openMostRecent);
        plain("openDirectoryForWatching:", &AppController::openDirectoryForWatching);
        plain("importDocument:", &AppController::importDocument);
        plain("toggleStatusBars:", &AppController::toggleStatusBars);
        plain("toggleTitleBars:", &AppController::toggleTitleBars);
        plain("closeAllDocuments:", &AppController::closeAllDocuments);
        plain("openPreferences:", &AppController::openPreferences);
        item("openOlderPreferences:", &AppController::openOlderPreferences);
        plain("invertColors:", &AppController::invertColors);
        plain("newEmptyFile:", &AppController::newEmptyFile);
        plain("openStreamingClipboard:", &AppController::openStreamingClipboard);
        plain("openClipboardPreview:", &AppController::openClipboardPreview);
        plain("updateWindowsWithNewPreferences:", &AppController::updateWindowsWithNewPreferences);
        plain("showTempKeywordsHUD:", &AppController::showTempKeywordsHUD);
        plain("highlightAction:", &AppController::highlightAction);
        plain("clearTempWords:", &AppController::clearTempWords);
        plain("showOverviewQuickConfig:", &AppController::showOverviewQuickConfig);
        plain("closeOverviewWindow:", &AppController::closeOverview);
        plain("checkForUpdates:", &AppController::checkForUpdates);
        plain("showMarkdownHelp:", &AppController::showMarkdownHelp);
        plain("showKeyboardShortcuts:", &AppController::showKeyboardShortcuts);
        plain("showVantryInternalHelp:", &AppController::showVantryInternalHelp);
        plain("showVantryHelp:", &AppController::showVantryHelp);
        plain("showQuickActionPalette:", &AppController::showQuickActionPalette);
        plain("showTabQuickOpen:", &AppController::showTabQuickOpen);
        plain("showContentExtractor:", &AppController::showContentExtractor);
        plain("showDocumentIntelligencePanel:", &AppController::showDocumentIntelligencePanel);
        plain("installCliTool:", &AppController::installCliTool);
        plain("grantPermissions:", &AppController::grantPermissions);
        plain("reportIssue:", &AppController::reportIssue);
        plain("sendEmailWithConfiguration:", &AppController::sendEmailWithConfiguration);
        plain("sendEmailWithConfigurationDirect:", &AppController::sendEmailWithConfigurationDirect);
        plain("reportIssueLegacy:", &AppController::reportIssueLegacy);
        plain("copyIssueReport:", &AppController::copyIssueReport);
        plain("openSupportSite:", &AppController::openSupportSite);
        plain("createSupportIssue:", &AppController::createSupportIssue);
        plain("openWebsite:", &AppController::openWebsite);
        plain("rateVantry:", &AppController::rateVantry);
        plain("showDebugLog:", &AppController::showDebugLog);
        plain("showProcessorLog:", &AppController::showProcessorLog);
        plain("openDebugLog:", &AppController::openDebugLog);
        plain("startMarsEditWatcher:", &AppController::startMarsEditWatcher);
        plain("startSkimWatcher:", &AppController::startSkimWatcher);
        plain("newBookFromMarsEditBlog:", &AppController::newBookFromMarsEditBlog);
        // The Style menu and the style windows.
        item("setPreviewStyleFromMenu:", &AppController::setPreviewStyleFromMenu);
        plain("openGallery:", &AppController::openGallery);
        plain("openStyleGenerator:", &AppController::openStyleGenerator);
        plain("openStyleManagerWindow:", &AppController::openStyleManagerWindow);
        plain("openStyleShare:", &AppController::openStyleShare);
        plain("openBrowserExtensions:", &AppController::openBrowserExtensions);
        plain("showStyleStealer:", &AppController::showStyleStealer);
        item("showDingus:", &AppController::showDingus);
        item("dingusLoad:", &AppController::dingusLoad);
        t.insert(QStringLiteral("openDocument:"),
                 [](AppController& c, QAction*) { c.documents().runOpenCommand(c); });
        t.insert(QStringLiteral("terminate:"), [](AppController&, QAction*) { QApplication::quit(); });
        // The front window's own commands.
        t.insert(QStringLiteral("performClose:"), [](AppController& c, QAction*) {
            if (QWidget* key = platform::keyWindow()) key->close();
            else c.beep();
        });
        // Close, minimize and full screen act on the key window at the moment of the call, not on
        // a window remembered from when the item was made. This is what lets one shared item serve
        // every window.
        t.insert(QStringLiteral("performMiniaturize:"), [](AppController& c, QAction*) {
            if (QWidget* key = platform::keyWindow()) key->showMinimized();
            else c.beep();
        });
        t.insert(QStringLiteral("toggleFullScreen:"), [](AppController& c, QAction*) {
            QWidget* key = platform::keyWindow();
            if (!key) return c.beep();
            if (key->isFullScreen()) key->showNormal();
            else key->showFullScreen();
        });
        return t;
    }();
    return table;
}

// The view an Edit command acts on: the focused view; in a preview window whose focus is on no
// view that edits (a button, the window itself), its page, which takes Select All and Copy.
QWidget* standardEditTarget(platform::StandardEdit edit) {
    // Both performAction() and validateMenuItem() choose the target here, so an Edit item is
    // enabled for the same view that the command will act on.
    QWidget* focus = QApplication::focusWidget();
    if (platform::takesStandardEdits(focus)) return focus;
    // The fallback to the page covers Select All and Copy. For the other edits the focused view is
    // returned even though it takes no standard edits, and it may be null when nothing has the
    // focus.
    if (edit != platform::StandardEdit::SelectAll && edit != platform::StandardEdit::Copy) return focus;
    auto* window = qobject_cast<VTPreviewWindow*>(platform::keyWindow());
    // A key window of another kind leaves `window` null, so there is no page. The visibility test
    // below is relative to the window: a page hidden behind another view of it is not used.
    platform::WebView* page = window ? window->webView() : nullptr;
    return page && page->isVisibleTo(window) ? page : focus;
}

bool hasModifier(Qt::KeyboardModifiers state, Qt::KeyboardModifier m) {
    // Compares against `m` instead of testing for non-zero, so that a combination of modifiers
    // counts only when all of them are held. With Ctrl|Alt asked for and only Alt down, the result
    // is Alt, which differs, and the answer is false.
    return (state & m) == m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building the menus

void AppController::addWindowShortcutsTo(QWidget* window) {
    // Gives a window that lacks the shared menu bar the few keys it should still obey.
    // eventFilter() calls this at each Show of such a window, so every step below has to be
    // harmless when repeated. Short-lived window types leave at once.
    switch (window->windowType()) {
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Desktop:
            return;
        default:
            break;
    }
    // Widgets that are never put on screen, and menus whose window type slipped past the switch,
    // get no shortcuts.
    if (window->testAttribute(Qt::WA_DontShowOnScreen) || qobject_cast<QMenu*>(window)) return;
    // Escape closes the windows that act as the application's panels (Settings, the Welcome
    // and Install Command Line Tool window, the Content Extractor), as it closes a dialog; a
    // field that takes Escape for itself (an open list, a completion) keeps it.
    if (!window->property(kEscapeClosesProperty).toBool() && !qobject_cast<QDialog*>(window) &&
        (qobject_cast<VTSettingsWindow*>(window) || qobject_cast<VTContentExtractorController*>(window) ||
         window == VTWelcomeWindowController::sharedController().window())) {
        window->setProperty(kEscapeClosesProperty, true);
        // The window is the parent of the action, so the action goes away with it. The window
        // context makes Escape work from any child that does not consume the key itself.
        auto* escape = new QAction(window);
        escape->setShortcut(QKeySequence(Qt::Key_Escape));
        escape->setShortcutContext(Qt::WindowShortcut);
        // The guarded pointer turns null when the window is destroyed, so the handler does not
        // close a window that no longer exists.
        QPointer<QWidget> closing(window);
        connect(escape, &QAction::triggered, window, [closing] {
            if (closing) closing->close();
        });
        window->addAction(escape);
    }
    // The main menu's own QAction objects are added to the window, not copies. A changed shortcut
    // therefore applies here too, and triggering the item takes the same path through
    // performAction().
    for (const char* action : {"performClose:", "performMiniaturize:"}) {
        QAction* item = mainMenuItemWithAction(QString::fromLatin1(action));
        // Skips an item that does not exist yet because the menus are not built, one without a
        // key, and one that an earlier Show has already added.
        if (!item || item->shortcut().isEmpty() || window->actions().contains(item)) continue;
        // A window that has its own action for the key keeps it (two would make the key do nothing).
        bool taken = false;
        // Looks through the actions owned anywhere below the window, since a child's action can
        // hold the same key. The next loop covers actions that were added to the window but belong
        // to another object.
        for (const QAction* own : window->findChildren<QAction*>())
            if (own != item && own->shortcuts().contains(item->shortcut())) taken = true;
        for (const QAction* own : window->actions())
            if (own != item && own->shortcuts().contains(item->shortcut())) taken = true;
        if (!taken) window->addAction(item);
    }
}

QObject* AppController::markdownActionTarget(const QString& name) {
    // Finds the object that should run a Markdown editor command, or null. Callers remove the
    // trailing colon first: "markdownCleanupLists:" arrives as "markdownCleanupLists" and is
    // looked up as the slot "markdownCleanupLists()".
    if (!name.startsWith(QLatin1String("markdown"))) return nullptr;
    const QByteArray signature = name.toLatin1() + "()";
    // Walks from the focused widget up through its parents, so focus on an inner child of the
    // editor still finds it, and the nearest object with the slot wins. The method has to be
    // declared as a slot without parameters to be found by indexOfSlot().
    for (QObject* o = QApplication::focusWidget(); o; o = o->parent())
        if (o->metaObject()->indexOfSlot(signature.constData()) >= 0) return o;
    return nullptr;
}

// Moves and, where it must, shrinks a shown window so that its frame (title bar included)
// lies inside its screen's free area; a window that cannot get smaller keeps its top left
// corner on the screen.
static void fitWindowInsideItsScreen(QWidget* window) {
    // Maximized and full screen windows take their size from the window system, so they are left
    // alone, as is a window that was hidden again before the delayed call ran.
    if (!window->isVisible() || window->isMaximized() || window->isFullScreen()) return;
    QScreen* screen = window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // A frame that already fits is neither moved nor resized, so a position the user chose inside
    // the screen is kept.
    if (area.isEmpty() || area.contains(frame)) return;
    const QRect inner = window->geometry();
    // The space the frame adds around the content. resize() takes the content size while the
    // screen limit applies to the frame, so this difference has to be subtracted before sizing and
    // added back for placing.
    const int extraWidth = frame.width() - inner.width(), extraHeight = frame.height() - inner.height();
    // Shrinks to the free area but not below the minimum size. With a 1920x1080 area, content of
    // 1990x1060 and a frame adding 10 and 40, the result is 1910x1040, provided the minimum size
    // is no larger. A window that is small enough keeps its size, because the smaller value is
    // taken.
    const QSize wanted(std::max(window->minimumWidth(), std::min(inner.width(), area.width() - extraWidth)),
                       std::max(window->minimumHeight(), std::min(inner.height(), area.height() - extraHeight)));
    QRect moved(frame.topLeft(), QSize(wanted.width() + extraWidth, wanted.height() + extraHeight));
    // Right and bottom are corrected before left and top on purpose. When the window is still
    // larger than the area, the later two corrections win, and the top left corner with the title
    // bar stays reachable. For a 1920 wide frame at x = 100 in a 1920 wide area, moveRight(1919)
    // brings the left edge to 0.
    if (moved.right() > area.right()) moved.moveRight(area.right());
    if (moved.bottom() > area.bottom()) moved.moveBottom(area.bottom());
    if (moved.left() < area.left()) moved.moveLeft(area.left());
    if (moved.top() < area.top()) moved.moveTop(area.top());
    if (wanted != inner.size()) window->resize(wanted);
    // move() places the frame, not the content, so the top left corner of the computed frame is
    // passed as it is.
    window->move(moved.topLeft());
}

// The menu bar from the keyboard: F10 opens its first menu, Alt and a menu's letter opens that
// menu (the letters a writer expects for File, Edit, View and Help; the first free one for the
// others). Pressed in the page as well: the page takes neither key.
void AppController::addMenuBarKeysTo(QMainWindow* window) {
    // Can be called again after the menu bar changes: openers from an earlier call are removed
    // first, since two actions on the same key would be ambiguous. The letters are then worked out
    // from the menus now in the bar.
    QMenuBar* bar = window->menuBar();
    for (QAction* old : window->actions())
        if (old->property(kMenuBarKeyProperty).toBool()) {
            window->removeAction(old);
            old->deleteLater();
        }
    static const QHash<QString, QChar> preferred = {
        {QStringLiteral("File"), u'F'},    {QStringLiteral("Edit"), u'E'},  {QStringLiteral("View"), u'V'},
        {QStringLiteral("Help"), u'H'},    {QStringLiteral("Window"), u'W'}, {QStringLiteral("Preview"), u'P'},
        {QStringLiteral("Style"), u'S'},   {QStringLiteral("History"), u'Y'}, {QStringLiteral("Vantry"), u'A'},
    };
    // Letters are given out in two passes. The first serves the menus with a preferred letter, so
    // that a menu without one cannot take F or E merely by standing further left in the bar.
    QSet<QChar> used;
    QList<std::pair<QAction*, QChar>> letters;
    const QList<QAction*> menus = bar->actions();
    for (QAction* menu : menus) {
        const QString title = menu->text();
        // A title that is not in the table gives a null QChar, which marks it for the second pass.
        const QChar letter = preferred.value(title);
        if (!letter.isNull() && !used.contains(letter)) {
            used.insert(letter);
            letters.append({menu, letter});
        }
    }
    for (QAction* menu : menus) {
        const QString title = menu->text();
        // Skips bar entries without a menu, and titles whose preferred letter was given out in the
        // first pass.
        if (!menu->menu() || (preferred.contains(title) && used.contains(preferred.value(title)))) continue;
        // Takes the first letter of the title that is still free. With File in the bar, a menu
        // called "Format" finds F used and gets O, so Alt+O opens it. If no letter is free, the
        // menu gets no Alt key.
        for (const QChar c : title) {
            const QChar letter = c.toUpper();
            // The restriction to ASCII matters because the character code is later cast to
            // Qt::Key, and the two agree for the capital letters A to Z.
            if (letter.isLetter() && letter.unicode() < 128 && !used.contains(letter)) {
                used.insert(letter);
                letters.append({menu, letter});
                break;
            }
        }
    }
    // The openers belong to the window and can outlive the bar or a single menu, so both are held
    // through guarded pointers and tested when the key is pressed.
    QPointer<QMenuBar> weakBar(bar);
    const auto add = [&](const QKeySequence& key, QAction* menu) {
        auto* opener = new QAction(window);
        opener->setProperty(kMenuBarKeyProperty, true);
        opener->setShortcut(key);
        opener->setShortcutContext(Qt::WindowShortcut);
        QPointer<QAction> target(menu);
        connect(opener, &QAction::triggered, window, [weakBar, target] {
            // Visibility is tested at the key press, not when the opener is made, because menus
            // such as Style are shown and hidden while the program runs.
            if (!weakBar || !target || !target->isVisible() || !weakBar->isVisible()) return;
            weakBar->setActiveAction(target);
        });
        window->addAction(opener);
    };
    for (const auto& [menu, letter] : letters)
        add(QKeySequence(Qt::ALT | Qt::Key(letter.unicode())), menu);
    // F10 goes to the first entry that has a menu and is visible at the time of this call. The
    // loop stops there, so the key has a single opener.
    for (QAction* menu : menus)
        if (menu->menu() && menu->isVisible()) {
            add(QKeySequence(Qt::Key_F10), menu);
            break;
        }
}

QString AppController::actionOf(const QAction* item) {
    // The action name is a property of the QAction and serves as the identity of a menu item
    // throughout the class. A null item or one without the property gives an empty string, which
    // callers read as "not one of ours".
    return item ? item->property(kActionProperty).toString() : QString();
}

QAction* AppController::addItem(QMenu* menu, const QString& title, const QString& action,
                                const QKeySequence& shortcut, int tag) {
    // Makes one item of the shared menus. The name stored here is what performAction(),
    // validateMenuItem() and the searches over the menus go by, so an item made without it would
    // be neither validated nor found.
    QAction* item = menu->addAction(title);
    item->setProperty(kActionProperty, action);
    item->setProperty(kTagProperty, tag);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    // Shortcuts of the shared items work in every window the menu bar is in.
    item->setShortcutContext(Qt::WindowShortcut);
    // The name is read when the item is triggered, not captured now, so a later change of the
    // property takes effect. The item itself is passed on as the sender, for handlers that read
    // its tag.
    connect(item, &QAction::triggered, this, [this, item] { performAction(actionOf(item), item); });
    return item;
}

void AppController::buildMainMenu() {
    // Builds once: buildMenuItems() fills m_mainMenus at its end, so a filled list means the work
    // is done. installMainMenuInWindow() can therefore call this for every window.
    if (!m_mainMenus.isEmpty()) return;
    buildMenuItems();
    // Every menu (and submenu) of the main menu reports its opening and closing to us.
    std::function<void(QMenu*)> hook = [this, &hook](QMenu* menu) {
        if (!menu || menu->property(kHookedProperty).toBool()) return;
        // Marked before the recursion below. The recursion covers the submenus that exist at this
        // moment; a submenu added later is not connected by this code.
        menu->setProperty(kHookedProperty, true);
        // Validation comes last because the two steps before it can add items or change which are
        // visible, and new items must be validated before they appear. The handler captures the
        // menu and not `hook`, which is a local variable that is gone by the time a menu opens.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            menuNeedsUpdate(menu);
            menuWillOpen(menu);
            validateMenu(menu);
        });
        connect(menu, &QMenu::aboutToHide, this, [this, menu] { menuDidClose(menu); });
        for (QAction* item : menu->actions()) hook(item->menu());
    };
    for (QMenu* menu : m_mainMenus) hook(menu);
}

void AppController::buildMenuItems() {
    // Creates the items in menu order. Nothing is enabled, disabled or checked by document state
    // here; that happens each time a menu opens. The new menus have m_mainMenu as their parent,
    // which therefore owns them.
    const QString window = QStringLiteral("Window");
    // The Window menu exists from the start (the tab items live in it).
    m_mainMenu->removeAction(m_windowMenu->menuAction());

    QMenu* app = new QMenu(QStringLiteral("Vantry"), m_mainMenu);
    addItem(app, QStringLiteral("Quick Setup…"), QStringLiteral("showOverviewQuickConfig:"));
    addItem(app, QStringLiteral("Check for Updates…"), QStringLiteral("checkForUpdates:"));
    addItem(app, QStringLiteral("Announcements…"), QStringLiteral("checkForAnnouncements:"));
    app->addSeparator();
    addItem(app, QStringLiteral("Settings…"), QStringLiteral("openPreferences:"),
            keys(kCommand, Qt::Key_Comma));
    addItem(app, QStringLiteral("Older Preferences…"), QStringLiteral("openOlderPreferences:"));
    addItem(app, QStringLiteral("Install Command Line Tool…"), QStringLiteral("installCliTool:"));
    app->addSeparator();
    addItem(app, QStringLiteral("Quit Vantry"), QStringLiteral("terminate:"), keys(kCommand, Qt::Key_Q));

    QMenu* file = new QMenu(QStringLiteral("File"), m_mainMenu);
    addItem(file, QStringLiteral("New File"), QStringLiteral("newEmptyFile:"), keys(kCommand, Qt::Key_N));
    addItem(file, QStringLiteral("Open…"), QStringLiteral("openDocument:"), keys(kCommand, Qt::Key_O));
    addItem(file, QStringLiteral("Reopen Last"), QStringLiteral("openMostRecent:"),
            keys(kCommand | kShift, Qt::Key_O));
    addItem(file, QStringLiteral("Open Folder for Watching…"), QStringLiteral("openDirectoryForWatching:"));
    addItem(file, QStringLiteral("Import…"), QStringLiteral("importDocument:"));
    file->addSeparator();
    addItem(file, QStringLiteral("Clipboard Preview"), QStringLiteral("openClipboardPreview:"),
            keys(kCommand | kShift, Qt::Key_V));
    addItem(file, QStringLiteral("Streaming Preview"), QStringLiteral("openStreamingClipboard:"));
    addItem(file, QStringLiteral("Extract from URL…"), QStringLiteral("showContentExtractor:"));
    // Previews that follow another program are listed only while the program is found (see
    // menuNeedsUpdate); Skim has no version on this system.
    addItem(file, QStringLiteral("MarsEdit Preview"), QStringLiteral("startMarsEditWatcher:"));
    addItem(file, QStringLiteral("Skim Preview"), QStringLiteral("startSkimWatcher:"))->setVisible(false);
    addItem(file, QStringLiteral("New Book from MarsEdit Blog…"), QStringLiteral("newBookFromMarsEditBlog:"));
    // Sets the first visibility of the MarsEdit items now, so they are right even before the menu
    // has been opened and menuNeedsUpdate() has run.
    showMarsEditItemsIn(file);
    file->addSeparator();
    addItem(file, QStringLiteral("Save HTML…"), QStringLiteral("saveHTML:"), keys(kCommand | kOption, Qt::Key_S));
    // The export commands go to the front document (its save panels and export window).
    QMenu* exportMenu = file->addMenu(QStringLiteral("Export"));
    addItem(exportMenu, QStringLiteral("Export Palette…"), QStringLiteral("showExportPalette:"));
    exportMenu->addSeparator();
    addItem(exportMenu, QStringLiteral("Markdown…"), QStringLiteral("saveMarkdown:"));
    addItem(exportMenu, QStringLiteral("PDF…"), QStringLiteral("saveContinuousPDFWithProfile:"));
    addItem(exportMenu, QStringLiteral("Paginated PDF…"), QStringLiteral("savePaginatedPDFWithProfile:"));
    addItem(exportMenu, QStringLiteral("EPUB…"), QStringLiteral("saveEPUB:"));
    addItem(exportMenu, QStringLiteral("DOCX…"), QStringLiteral("saveDOCX:"));
    addItem(exportMenu, QStringLiteral("ODT…"), QStringLiteral("saveODT:"));
    addItem(exportMenu, QStringLiteral("RTF…"), QStringLiteral("saveRTF:"));
    addItem(exportMenu, QStringLiteral("RTFD…"), QStringLiteral("saveRTFD:"));
    addItem(exportMenu, QStringLiteral("TextBundle…"), QStringLiteral("saveTextBundle:"));
    addItem(exportMenu, QStringLiteral("OPML…"), QStringLiteral("saveOPML:"));
    addItem(exportMenu, QStringLiteral("DOC…"), QStringLiteral("saveDocHack:"));
    QMenu* previewAs = exportMenu->addMenu(QStringLiteral("Save Preview As"));
    // The titles contain an ellipsis, which is not Latin-1, hence fromUtf8() below. The five
    // formats share one action and differ by their tag: RTFD is 10, DOC 11, DOCX 12, ODT 13 and
    // RTF 14. Reordering the array changes the tag each format sends.
    const char* previewFormats[] = {"RTFD…", "DOC…", "DOCX…", "ODT…", "RTF…"};
    for (int i = 0; i < 5; ++i)
        addItem(previewAs, QString::fromUtf8(previewFormats[i]), QStringLiteral("saveRTFHack:"), QKeySequence(), 10 + i);
    exportMenu->addSeparator();
    addItem(exportMenu, QStringLiteral("Save Clipboard Preview…"), QStringLiteral("saveClipboardPreviewToFile:"));
    addItem(file, QStringLiteral("Print…"), QStringLiteral("printPreview:"), keys(kCommand, Qt::Key_P));
    QMenu* dingus = file->addMenu(QStringLiteral("Dingus"));
    addItem(dingus, QStringLiteral("Open in Dingus"), QStringLiteral("openInDingus:"));
    addItem(dingus, QStringLiteral("Load Document"), QStringLiteral("dingusLoad:"));
    addItem(dingus, QStringLiteral("Save"), QStringLiteral("dingusSave:"));
    addItem(dingus, QStringLiteral("Save As…"), QStringLiteral("dingusSaveAs:"));
    addItem(dingus, QStringLiteral("Open Dingus in Vantry"), QStringLiteral("dingusOpenInVantry:"));
    file->addSeparator();
    addItem(file, QStringLiteral("Close All"), QStringLiteral("closeAllDocuments:"),
            keys(kCommand | kOption, Qt::Key_W));

    QMenu* edit = new QMenu(QStringLiteral("Edit"), m_mainMenu);
    // The desktop's standard editing commands, for the view that has the focus.
    addItem(edit, QStringLiteral("Undo"), QStringLiteral("undo:"), QKeySequence(QKeySequence::Undo));
    addItem(edit, QStringLiteral("Redo"), QStringLiteral("redo:"), keys(kCommand | kShift, Qt::Key_Z));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Cut"), QStringLiteral("cut:"), QKeySequence(QKeySequence::Cut));
    addItem(edit, QStringLiteral("Copy"), QStringLiteral("copy:"), QKeySequence(QKeySequence::Copy));
    addItem(edit, QStringLiteral("Paste"), QStringLiteral("paste:"), QKeySequence(QKeySequence::Paste));
    addItem(edit, QStringLiteral("Select All"), QStringLiteral("selectAll:"),
            QKeySequence(QKeySequence::SelectAll));
    edit->addSeparator();
    // The front document, or the part selected in its preview, as Markdown, HTML or rich text.
    addItem(edit, VTPreviewContextMenuLocalizedString(QStringLiteral("menu.copyMarkdown")),
            QStringLiteral("copyMarkdown:"));
    addItem(edit, VTPreviewContextMenuLocalizedString(QStringLiteral("menu.copyHTML")), QStringLiteral("copySource:"));
    addItem(edit, VTPreviewContextMenuLocalizedString(QStringLiteral("menu.copyRichText")),
            QStringLiteral("copyRTF:"));
    edit->addSeparator();
    // Command-E opens the editor until "swapCommandE" says otherwise.
    m_useSelectionForFindMenuItem = addItem(edit, QStringLiteral("Use Selection for Find"),
                                            QStringLiteral("useSelectionForFind:"),
                                            keys(kCommand | kOption, Qt::Key_E));
    addItem(edit, QStringLiteral("Highlight Keywords…"), QStringLiteral("showTempKeywordsHUD:"),
            keys(kCommand | kShift, Qt::Key_K));
    edit->addSeparator();
    addItem(edit, QStringLiteral("Find…"), QStringLiteral("showSearchField:"), keys(kCommand, Qt::Key_F));
    addItem(edit, QStringLiteral("Find Next"), QStringLiteral("doFindNext:"), keys(kCommand, Qt::Key_G));
    addItem(edit, QStringLiteral("Find Previous"), QStringLiteral("doFindReverse:"),
            keys(kCommand | kShift, Qt::Key_G));
    edit->addSeparator();
    // The Markdown editor's review marks and clean-ups, for the editor that has the focus.
    QMenu* critic = edit->addMenu(QStringLiteral("CriticMarkup"));
    const char* const criticItems[][2] = {
        {"Addition", "markdownCriticAddition:"},      {"Deletion", "markdownCriticDeletion:"},
        {"Highlight", "markdownCriticHighlight:"},    {"Comment", "markdownCriticComment:"},
        {"Substitution", "markdownCriticSubstitution:"}, {nullptr, nullptr},
        {"Accept Change", "markdownAcceptCritic:"},   {"Reject Change", "markdownRejectCritic:"},
        {"Accept All Changes", "markdownAcceptAllCritic:"}, {"Reject All Changes", "markdownRejectAllCritic:"}};
    // A pair of null pointers in the table stands for a separator. The action names must begin
    // with "markdown", because validation and dispatch recognise the editor's commands by that
    // prefix.
    for (const auto& entry : criticItems) {
        if (!entry[0]) critic->addSeparator();
        else addItem(critic, QString::fromLatin1(entry[0]), QString::fromLatin1(entry[1]));
    }
    QMenu* cleanup = edit->addMenu(QStringLiteral("Clean Up"));
    const char* const cleanupItems[][2] = {
        {"Lists", "markdownCleanupLists:"},           {"Paragraphs", "markdownCleanupParagraphs:"},
        {"Tables", "markdownCleanupTables:"},         {"Smart Typography", "markdownCleanupSmartTypography:"},
        {nullptr, nullptr},                           {"Clean Up All", "markdownCleanupFull:"}};
    for (const auto& entry : cleanupItems) {
        if (!entry[0]) cleanup->addSeparator();
        else addItem(cleanup, QString::fromLatin1(entry[0]), QString::fromLatin1(entry[1]));
    }
    QMenu* proofingMenu = edit->addMenu(QStringLiteral("Proofing"));
    // addItem() returns the new item, so making it checkable can be wrapped around the call. The
    // checkmark itself is set during validation, not here.
    auto checkable = [](QAction* a) {
        a->setCheckable(true);
        return a;
    };
    checkable(addItem(proofingMenu, QStringLiteral("Check Spelling"), QStringLiteral("vt_toggleSpellingFromMenu:")));
    checkable(addItem(proofingMenu, QStringLiteral("Check Grammar"), QStringLiteral("vt_toggleGrammarFromMenu:")));
    addItem(proofingMenu, QStringLiteral("Next Spelling Error"), QStringLiteral("nextSpellingError:"));
    addItem(proofingMenu, QStringLiteral("Previous Spelling Error"), QStringLiteral("prevSpellingError:"));
    proofingMenu->addSeparator();
    checkable(addItem(proofingMenu, QStringLiteral("Proofing Mode"), QStringLiteral("toggleProofing:")));
    addItem(proofingMenu, QStringLiteral("Word Repetition"), QStringLiteral("checkWordRepetition:"));
    addItem(proofingMenu, QStringLiteral("Highlight Avoid Words"), QStringLiteral("highlightAvoidWords:"));
    // The front document's temporary keywords panel; the item (tag 1) opens and closes it.
    QAction* keywords = checkable(addItem(proofingMenu, QStringLiteral("Temporary Keywords"),
                                          QStringLiteral("showTempKeywords:"), QKeySequence(), 1));
    // The value is stored as the item's data in addition to the tag property that addItem()
    // writes, so it can be read through QAction::data() as well.
    keywords->setData(1);

    QMenu* view = new QMenu(QStringLiteral("View"), m_mainMenu);
    // Ctrl+= is the same key as Ctrl++ on most layouts.
    addItem(view, QStringLiteral("Increase Text Size"), QStringLiteral("zoomIn:"), keys(kCommand, Qt::Key_Plus))
        ->setShortcuts({keys(kCommand, Qt::Key_Plus), keys(kCommand, Qt::Key_Equal)});
    addItem(view, QStringLiteral("Decrease Text Size"), QStringLiteral("zoomOut:"), keys(kCommand, Qt::Key_Minus));
    addItem(view, QStringLiteral("Reset Text Size"), QStringLiteral("zoomReset:"), keys(kCommand, Qt::Key_0));
    view->addSeparator();
    addItem(view, QStringLiteral("Toggle Source View"), QStringLiteral("switchTabs:"));
    addItem(view, QStringLiteral("Reload Preview"), QStringLiteral("refreshPreview:"));
    addItem(view, QStringLiteral("Table of Contents"), QStringLiteral("toggleTOC:"));
    addItem(view, QStringLiteral("Collapse All Sections"), QStringLiteral("collapseAllSections:"));
    addItem(view, QStringLiteral("Expand All Sections"), QStringLiteral("expandAllSections:"));
    addItem(view, QStringLiteral("Validate URLs"), QStringLiteral("checkAllLinks:"));
    addItem(view, QStringLiteral("Full Screen"), QStringLiteral("toggleFullScreen:"),
            keys(Qt::NoModifier, Qt::Key_F11));
    view->addSeparator();
    addItem(view, QStringLiteral("Show or Hide Status Bars"), QStringLiteral("toggleStatusBars:"));
    addItem(view, QStringLiteral("Show or Hide Title Bars"), QStringLiteral("toggleTitleBars:"));
    m_invertMenuItem = addItem(view, QStringLiteral("High Contrast"), QStringLiteral("invertColors:"),
                               keys(kCommand | kOption | kControl, Qt::Key_I));
    m_invertMenuItem->setCheckable(true);
    view->addSeparator();
    auto check = [](QAction* a) {
        a->setCheckable(true);
        return a;
    };
    check(addItem(view, QStringLiteral("Reading Mode"), QStringLiteral("toggleReadingMode:"),
                  keys(kControl | kOption, Qt::Key_R)));
    check(addItem(view, QStringLiteral("Book Mode"), QStringLiteral("toggleBookMode:")));
    check(addItem(view, QStringLiteral("Speed Read"), QStringLiteral("toggleSpeedRead:"),
                  keys(kControl | kOption, Qt::Key_S)));
    check(addItem(view, QStringLiteral("Teleprompter"), QStringLiteral("toggleTeleprompter:")));
    check(addItem(view, QStringLiteral("Follow Voice"), QStringLiteral("toggleFollowVoice:")));
    QMenu* deck = view->addMenu(QStringLiteral("Slide Deck"));
    check(addItem(deck, QStringLiteral("Slide Deck Mode"), QStringLiteral("toggleDeck:")));
    addItem(deck, QStringLiteral("Present Deck"), QStringLiteral("presentDeck:"));
    // One item for each theme and appearance, its tag counting from 1; 0 is the document's own.
    for (const bool appearance : {false, true}) {
        QMenu* looks = deck->addMenu(appearance ? QStringLiteral("Appearance") : QStringLiteral("Theme"));
        const QString action = appearance ? QStringLiteral("deckAppearance:") : QStringLiteral("deckTheme:");
        check(addItem(looks, QStringLiteral("Document Default"), action, {}, 0));
        looks->addSeparator();
        const QStringList titles = VTDeckMode::lookMenuTitles(appearance);
        for (int i = 0; i < titles.size(); ++i) check(addItem(looks, titles.at(i), action, {}, i + 1));
    }
    QMenu* highlights = view->addMenu(QStringLiteral("Reading Highlights"));
    addItem(highlights, QStringLiteral("Copy Highlights as CriticMarkup"),
            QStringLiteral("copyHighlightsAsCriticMarkup:"));
    addItem(highlights, QStringLiteral("Export Highlights…"), QStringLiteral("exportReadingHighlights:"));
    addItem(highlights, QStringLiteral("Import Highlights…"), QStringLiteral("importReadingHighlights:"));
    addItem(highlights, QStringLiteral("Write Highlights into Document"),
            QStringLiteral("injectHighlightsIntoDocument:"));
    view->addSeparator();
    check(addItem(view, VTPreviewContextMenuLocalizedString(QStringLiteral("menu.showIncludeBoundaries")),
                  QStringLiteral("toggleIncludesChart:"), keys(kCommand | kControl, Qt::Key_B)));
    check(addItem(view, VTPreviewContextMenuLocalizedString(QStringLiteral("menu.showComments")),
                  QStringLiteral("toggleShowComments:")));
    addItem(view, QStringLiteral("Document Statistics"), QStringLiteral("showDetailedStats:"));
    addItem(view, QStringLiteral("Floating Statistics"), QStringLiteral("showMiniDetails:"));
    addItem(view, QStringLiteral("Readability Statistics"), QStringLiteral("showReadability:"));
    // Starts hidden. It becomes visible through updateDocumentIntelligenceMenuVisibility() or
    // during validation, when the service reports that it should be shown.
    addItem(view, QStringLiteral("Document Intelligence…"), QStringLiteral("showDocumentIntelligencePanel:"))
        ->setVisible(false);

    m_previewMenu = new QMenu(QStringLiteral("Preview"), m_mainMenu);
    // This item and the Use Selection for Find item are kept in members because
    // commandEisOpenInEditor() exchanges their modifiers. The two initial shortcuts, Ctrl+E here
    // and Ctrl+Alt+E there, must stay different.
    m_openInEditorMenuItem = addItem(m_previewMenu, QStringLiteral("Open in Editor"),
                                     QStringLiteral("openInEditor:"), keys(kCommand, Qt::Key_E));
    addItem(m_previewMenu, QStringLiteral("Open in Dingus"), QStringLiteral("openInDingus:"));
    addItem(m_previewMenu, QStringLiteral("Reveal in File Manager"), QStringLiteral("revealInFinder:"));
    // A Scrivener project's binder filter; checked while the panel shows.
    check(addItem(m_previewMenu, QStringLiteral("Scrivener Filter"), QStringLiteral("toggleScrivenerFilterPanel:")));

    m_styleMenu = new QMenu(QStringLiteral("Style"), m_mainMenu);
    insertStyleMenuFixedItems();

    m_historyMenu = new QMenu(QStringLiteral("History"), m_mainMenu);
    addItem(m_historyMenu, QStringLiteral("Back"), QStringLiteral("goBack:"), keys(kCommand, Qt::Key_BracketLeft));
    addItem(m_historyMenu, QStringLiteral("Forward"), QStringLiteral("goForward:"),
            keys(kCommand, Qt::Key_BracketRight));
    QMenu* items = m_historyMenu->addMenu(QStringLiteral("History"));
    // Kept so that the submenu can be reached through its item when the history is updated.
    m_historyItemsMenuItem = items->menuAction();
    m_historyMenu->addSeparator();
    addItem(m_historyMenu, QStringLiteral("Next File in Folder"), QStringLiteral("openNextFileInFolder:"),
            keys(kOption, Qt::Key_PageDown));
    // Alt and Page Down / Up: Ctrl+Alt and the arrows switch desktops in most Linux desktops.
    addItem(m_historyMenu, QStringLiteral("Previous File in Folder"),
            QStringLiteral("openPreviousFileInFolder:"), keys(kOption, Qt::Key_PageUp));
    m_historyMenu->addSeparator();
    check(addItem(m_historyMenu, QStringLiteral("Review Folder"), QStringLiteral("toggleFolderReviewMode:")));
    addItem(m_historyMenu, QStringLiteral("Mark Reviewed and Open Next"),
            QStringLiteral("markReviewedAndOpenNext:"), keys(kCommand | kOption, Qt::Key_Return));
    addItem(m_historyMenu, QStringLiteral("Mark Unreviewed"), QStringLiteral("markUnreviewed:"));
    check(addItem(m_historyMenu, QStringLiteral("Show Review Sidebar"), QStringLiteral("toggleReviewSidebar:")));

    // menuWillOpen() recognises a Window menu by this property as well as by pointer, which lets a
    // menu object other than m_windowMenu take part if it carries the same value.
    m_windowMenu->setProperty("identifier", QStringLiteral("window"));
    m_windowMenu->setTitle(window);
    addItem(m_windowMenu, QStringLiteral("Quick Open…"), QStringLiteral("showTabQuickOpen:"),
            keys(kCommand | kOption, Qt::Key_O));
    addItem(m_windowMenu, QStringLiteral("Previous Tab"), QStringLiteral("selectPreviousTab:"),
            keys(kCommand | kShift, Qt::Key_BraceLeft));
    addItem(m_windowMenu, QStringLiteral("Next Tab"), QStringLiteral("selectNextTab:"),
            keys(kCommand | kShift, Qt::Key_BraceRight));
    m_windowMenu->addSeparator();
    addItem(m_windowMenu, QStringLiteral("Close"), QStringLiteral("performClose:"), keys(kCommand, Qt::Key_W));
    addItem(m_windowMenu, QStringLiteral("Minimize"), QStringLiteral("performMiniaturize:"),
            keys(kCommand, Qt::Key_M));
    m_windowMenu->addSeparator();

    QMenu* help = new QMenu(QStringLiteral("Help"), m_mainMenu);
    addItem(help, QStringLiteral("Quick Actions…"), QStringLiteral("showQuickActionPalette:"),
            keys(kCommand | kShift, Qt::Key_P));
    addItem(help, QStringLiteral("Markdown Reference"), QStringLiteral("showMarkdownHelp:"));
    addItem(help, QStringLiteral("Keyboard Shortcuts"), QStringLiteral("showKeyboardShortcuts:"));
    addItem(help, QStringLiteral("Vantry Help"), QStringLiteral("showVantryHelp:"));
    addItem(help, QStringLiteral("Built-in Help"), QStringLiteral("showVantryInternalHelp:"));
    help->addSeparator();
    addItem(help, QStringLiteral("Report an Issue…"), QStringLiteral("reportIssue:"));
    addItem(help, QStringLiteral("Support Site"), QStringLiteral("openSupportSite:"));
    addItem(help, QStringLiteral("Vantry Website"), QStringLiteral("openWebsite:"));
    help->addSeparator();
    QMenu* debug = help->addMenu(QStringLiteral("Debug"));
    addItem(debug, QStringLiteral("Show Debug Log"), QStringLiteral("showDebugLog:"));
    addItem(debug, QStringLiteral("Show Processor Log"), QStringLiteral("showProcessorLog:"));
    addItem(debug, QStringLiteral("Open Log File"), QStringLiteral("openDebugLog:"));
    // Both the Debug submenu and the Log Level submenu below are kept as items, since
    // menuNeedsUpdate() hides or shows them as a whole through their menu actions.
    m_debugMenuItem = debug->menuAction();
    QMenu* level = debug->addMenu(QStringLiteral("Log Level"));
    m_debugLevelMenuItem = level->menuAction();
    const char* levels[] = {"Off", "Errors", "Errors and Warnings", "Everything"};
    // The tag is the level that setDebugLevelFromMenu() stores: 0 for Off, 1 for Errors, 2 for
    // Errors and Warnings and 3 for Everything. The order of the array is therefore part of the
    // stored setting.
    for (int tag = 0; tag < 4; ++tag)
        addItem(level, QString::fromLatin1(levels[tag]), QStringLiteral("setDebugLevelFromMenu:"),
                QKeySequence(), tag);
    // Created with the others but hidden again by hideShowReviewPromptDebugMenuItemInMenu()
    // whenever a menu that contains it is updated.
    addItem(debug, QStringLiteral("Show Review Prompt"), QStringLiteral("showReviewPromptNowForDebug:"));

    // This order is the order in the menu bar and also the order in which the searches go through
    // the menus. Filling the list is what marks the main menu as built, so it comes after the
    // items have been created.
    m_mainMenus = {app, file, edit, view, m_previewMenu, m_styleMenu, m_historyMenu, m_windowMenu, help};
    for (QMenu* menu : m_mainMenus) m_mainMenu->addMenu(menu);
    // The Style menu shows once something fills it.
    m_styleMenu->menuAction()->setVisible(!m_styleMenu->isEmpty());
}

QMenu* AppController::mainMenuNamed(const QString& title) const {
    // Compares with the title as displayed, so renaming a menu breaks callers that look it up by
    // the old title. Returns null when no menu matches.
    for (QMenu* menu : m_mainMenus)
        if (menu->title() == title) return menu;
    return nullptr;
}

QAction* AppController::mainMenuItemWithAction(const QString& action) const {
    // Goes through the menus in bar order and returns the first match. When the same action stands
    // in two menus, as "openInDingus:" does in File and Preview, callers get one of the two items.
    // Returns null before the menus are built.
    for (QMenu* menu : m_mainMenus)
        if (QAction* found = menuItemWithAction(action, menu)) return found;
    return nullptr;
}

void AppController::installMainMenuInWindow(QMainWindow* window) {
    // Merges the shared menus into a window's own menu bar. The shared QMenu and QAction objects
    // are used directly in every window, so a change to an item shows in all of them; only menus
    // whose title the window already uses need the copying done by syncMergedMenu().
    if (!window || window->property(kMergedProperty).toBool()) return;
    buildMainMenu();
    window->setProperty(kMergedProperty, true);
    QMenuBar* bar = window->menuBar();
    // Collected before the bar is emptied below. Menus are taken out of this list as they are
    // matched, so what remains at the end are the window's menus with no counterpart in the main
    // menu.
    QList<QMenu*> own;
    for (QAction* a : bar->actions())
        if (a->menu()) own << a->menu();
    // The final order of the bar: the main menu's sequence, in which a window's own menu takes the
    // place of the shared one with the same title.
    QList<QAction*> ordered;
    for (QMenu* menu : m_mainMenus) {
        QMenu* mine = nullptr;
        for (QMenu* m : own)
            if (m->title() == menu->title()) mine = m;
        if (!mine) {
            ordered << menu->menuAction();
            continue;
        }
        // The window's own menu of that title: its items first, then the main menu's. The
        // window's rule submenus and other per-window items stay in its own part.
        own.removeOne(mine);
        ordered << mine->menuAction();
        // The handler guards the shared menu because the connection does not end when that menu is
        // destroyed. `mine` can be captured plainly: it is the sender, and its connection ends
        // with it.
        QPointer<QMenu> main(menu);
        connect(mine, &QMenu::aboutToShow, this, [this, mine, main] {
            if (!main) return;
            // The shared menu never opens in this window, so its own aboutToShow handler does not
            // run for it here. This handler does that work instead. Updating and validating come
            // before the sync so that the items carried over already have their current state.
            menuNeedsUpdate(main);
            menuNeedsUpdate(mine);
            validateMenu(main);
            syncMergedMenu(mine, main);
            menuWillOpen(mine);
        });
        connect(mine, &QMenu::aboutToHide, this, [this, mine] { menuDidClose(mine); });
        // Fills the menu once now, so the shared items are there before its first opening.
        syncMergedMenu(mine, menu);
    }
    // The window's menus that match no shared title follow after the shared ones.
    for (QMenu* m : own) ordered << m->menuAction();
    for (QAction* a : bar->actions()) bar->removeAction(a);
    bar->addActions(ordered);
    // Must come after the bar has been refilled, because the letters and the F10 target are chosen
    // from the bar's actions.
    addMenuBarKeysTo(window);
    // The shared shortcuts in this window.
    for (QMenu* menu : m_mainMenus) {
        // Adds each shared item that has a key to the window itself. This makes the shortcut work
        // in this window while the menu is closed. Submenus are followed recursively; the check
        // for an item already present avoids adding it twice.
        std::function<void(QMenu*)> add = [&](QMenu* m) {
            for (QAction* item : m->actions()) {
                if (item->menu()) add(item->menu());
                else if (!item->shortcut().isEmpty() && !window->actions().contains(item))
                    window->addAction(item);
            }
        };
        add(menu);
    }
}

void AppController::syncMergedMenu(QMenu* windowMenu, QMenu* mainMenu) {
    // Replaces the shared part at the end of a window's own menu. The window keeps a list of what
    // the last sync appended, so exactly those entries are removed and the window's own items
    // above them stay as they are.
    const QList<QObject*> previous = windowMenu->property("vtMergedItems").value<QList<QObject*>>();
    for (QObject* o : previous)
        if (auto* a = qobject_cast<QAction*>(o)) {
            // A shared item is only taken out of this menu, since it belongs to the main menu and
            // is in use by other windows. The separator was created with this menu as its parent,
            // so the parent test picks it out for deletion; without that, one separator would be
            // left over per opening.
            windowMenu->removeAction(a);
            if (a->parent() == windowMenu) a->deleteLater();
        }
    QList<QObject*> added;
    // For example, a window menu with 3 items and a shared menu with 5 ends up with 9 entries, of
    // which 6 are recorded. The next sync removes those 6 and appends 6 again, so the menu does
    // not grow.
    QAction* separator = new QAction(windowMenu);
    separator->setSeparator(true);
    windowMenu->addAction(separator);
    added << separator;
    for (QAction* a : mainMenu->actions()) {
        windowMenu->addAction(a);
        added << a;
    }
    windowMenu->setProperty("vtMergedItems", QVariant::fromValue(added));
}

void AppController::validateMenu(QMenu* menu) {
    if (!menu) return;
    for (QAction* item : menu->actions()) {
        // Entries without an action name, such as submenus and items the window added by itself,
        // keep the enabled state they have. Submenus with hooks of their own are validated when
        // they open.
        if (item->isSeparator() || actionOf(item).isEmpty()) continue;
        item->setEnabled(validateMenuItem(item));
    }
}

// ---------------------------------------------------------------------------------------------
// Actions

bool AppController::performAction(const QString& action, QAction* sender) {
    // Sends a command to the first taker in a fixed order: standard edits, the delegate's table,
    // the focused Markdown editor, the key window, the front document. The result says whether
    // something took the command; a standard edit counts as taken even when it could only beep.
    platform::StandardEdit edit;
    if (platform::standardEditForAction(action, &edit)) {
        if (!platform::performStandardEdit(standardEditTarget(edit), edit)) beep();
        return true;
    }
    const auto& table = actionTable();
    // The table is searched with the full name including the colon, as its keys are written.
    // Method lookups further down need the name without it.
    auto it = table.constFind(action);
    if (it != table.cend()) {
        it.value()(*this, sender);
        return true;
    }
    // The responder chain: the key window, then the front document.
    QString name = action;
    if (name.endsWith(u':')) name.chop(1);
    // The Markdown editor's actions go to the editor that has the focus.
    if (QObject* editor = markdownActionTarget(name))
        return QMetaObject::invokeMethod(editor, name.toLatin1().constData());
    if (QWidget* key = platform::keyWindow()) {
        const QByteArray method = name.toLatin1();
        // The window is asked through its meta-object, so any window class can take a menu command
        // by declaring a slot or invokable method of that name. For "refreshPreview:" the
        // signatures tried are "refreshPreview(QAction*)" and then "refreshPreview()"; a class
        // that declares both gets the form with the sender.
        const QMetaObject* meta = key->metaObject();
        if (meta->indexOfMethod(QByteArray(method + "(QAction*)").constData()) >= 0)
            return QMetaObject::invokeMethod(key, method.constData(), Q_ARG(QAction*, sender));
        if (meta->indexOfMethod(QByteArray(method + "()").constData()) >= 0)
            return QMetaObject::invokeMethod(key, method.constData());
    }
    if (QObject* document = currentMarkdownDocument()) {
        // The document receives the original name with its colon. Having passed it on counts as
        // handled, whatever the document does with it.
        m_documents->performDocumentAction(document, action, sender);
        return true;
    }
    beep();
    return false;
}

void AppController::beep() {
    ++m_beepCount;
    QApplication::beep();
}

// ---------------------------------------------------------------------------------------------
// The front document

QWidget* AppController::mainWindow() const {
    return m_mainWindow;
}

QObject* AppController::currentMarkdownDocument() const {
    // Looks for the front Markdown document in order of closeness to the user. With Settings as
    // the key window, the first step finds no document and the main window, the last active
    // document window, answers instead. Commands and validation both use this, so they agree on
    // the document.
    QWidget* key = platform::keyWindow();
    if (key) {
        QObject* document = m_documents->documentForWindow(key);
        if (document && m_documents->isMarkdownDocument(document)) return document;
    }
    QWidget* main = m_mainWindow;
    // Skips the main window when it is the key window, already tried above, and when it is no
    // longer visible, so a hidden window does not receive commands.
    if (main && main != key && platform::isWindowVisible(main)) {
        QObject* document = m_documents->documentForWindow(main);
        if (document && m_documents->isMarkdownDocument(document)) return document;
    }
    if (QObject* current = m_documents->currentDocument();
        current && m_documents->isMarkdownDocument(current))
        return current;
    // Last resort: the first Markdown document in the list. Null is returned only when no Markdown
    // document is open, and callers must handle that.
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document)) return document;
    return nullptr;
}

const QStringList& AppController::frontDocumentForwarders() {
    // These names become handlers in actionTable(). Each of them is also listed in `rule7` of
    // validateMenuItem(); a name added here but not there would be enabled without any document
    // and then only beep.
    static const QStringList names = {
        "toggleSpeedRead:",        "toggleIncludesChart:",         "toggleFollowVoice:",
        "toggleTeleprompter:",     "toggleDeck:",                  "presentDeck:",
        "deckTheme:",              "deckAppearance:",              "toggleReadingMode:",
        "toggleScrollToEditForWindow:", "toggleBookMode:",         "copyHighlightsAsCriticMarkup:",
        "exportReadingHighlights:", "importReadingHighlights:",    "injectHighlightsIntoDocument:"};
    return names;
}

void AppController::forwardToCurrentDocument(const QString& action, QAction* sender) {
    QObject* document = currentMarkdownDocument();
    if (!document) {
        beep();
        return;
    }
    m_documents->performDocumentAction(document, action, sender);
}

void AppController::openInDingus() {
    QObject* document = currentMarkdownDocument();
    if (!document) {
        beep();
        return;
    }
    // Starts with the document's processed text, which is kept when no better version is found by
    // the two steps below.
    QString text = m_documents->text(document);
    // The base URL comes first and the file URL is used only when there is none. The result serves
    // as the file to read and as the source that is passed to the Dingus.
    QUrl source = m_documents->baseURL(document);
    if (source.isEmpty()) source = m_documents->fileURL(document);
    const QString name = source.isEmpty() ? QString() : QFileInfo(source.path()).fileName();
    const QString displayName = m_documents->displayName(document);
    // Any one of the four signs is enough. The last compares the file suffix without regard to
    // case, so a name ending in ".VTTRANSIENT" counts as well.
    const bool transient = m_documents->isTransient(document) ||
                           name.startsWith(QLatin1String("Clipboard Preview__")) ||
                           displayName.startsWith(QLatin1String("Clipboard Preview")) ||
                           QFileInfo(name).suffix().compare(QLatin1String("vttransient"),
                                                            Qt::CaseInsensitive) == 0;
    const bool imported = m_documents->isImported(document);
    const bool html = m_documents->isHTML(document);
    // Reading from disk makes sense only when the local file holds the very text the document was
    // made from. Imported and HTML documents keep the document's text, because their source file
    // is in another form.
    if (source.isLocalFile() && !transient && !imported && !html) {
        // The file's current contents rather than the processed text.
        QFile file(source.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // The explicit QString matters: decode() returns an object that does the conversion
            // when it is turned into a string, and hasError() below is only meaningful after that.
            const QString read = decoder.decode(bytes);
            // A file that is not valid UTF-8, or is empty, leaves the document's text in place, as
            // does a file that cannot be opened.
            if (!decoder.hasError() && !read.isEmpty()) text = read;
        }
    }
    // The limit counts UTF-16 units, so a text of exactly 100000 is still processed and one of
    // 100001 is passed on unchanged.
    if (!transient && text.size() <= 100000 && !html && !text.isEmpty()) {
        const QString restored = m_documents->restoreHeldBlocks(document, text);
        // A null string means there is no replacement. An empty but non-null string is a real
        // result and does replace the text, which is why isNull() is tested and not isEmpty().
        if (!restored.isNull()) text = restored;
    }
    if (!m_services.showDingus) {
        DDLogInfo(QStringLiteral("[AppController] The Dingus is not available in this build"));
        return;
    }
    // A transient preview's text came from elsewhere: the bench shows it without scripts.
    if (transient && m_services.showDingusWithOutsideText)
        m_services.showDingusWithOutsideText(text);
    else
        m_services.showDingus(transient ? QUrl() : source, text);
}

// ---------------------------------------------------------------------------------------------
// Menu callbacks

void AppController::setModifierStateForTesting(std::function<Qt::KeyboardModifiers()> state) {
    // Replaces the keyboard query in menuNeedsUpdate(). Passing an empty function restores the
    // real one.
    m_modifierState = std::move(state);
}

void AppController::showMarsEditItemsIn(QMenu* menu) {
    // The service is asked at most once per call, on meeting the first of the two items, and not
    // at all for menus without them. That matters because menuNeedsUpdate() calls this for every
    // menu it updates. Without a service the items are hidden.
    bool found = false, asked = false;
    for (QAction* item : menu->actions()) {
        const QString action = actionOf(item);
        if (action != u"startMarsEditWatcher:" && action != u"newBookFromMarsEditBlog:") continue;
        // The MarsEdit service's own test: a MarsEdit application it can reach.
        if (!asked) found = m_services.marsEditBooks && m_services.marsEditBooks->isMarsEditAvailable();
        asked = true;
        item->setVisible(found);
    }
}

void AppController::menuNeedsUpdate(QMenu* menu) {
    // Brings a menu's content and visibility up to date before it opens, and again while it is
    // open when a modifier key changes. It therefore has to be repeatable. In a merged window it
    // runs once for the shared menu and once for the window's own, as some tests below go by
    // pointer and others by title.
    if (!menu) return;
    showMarsEditItemsIn(menu);
    if (m_styleMenu && menu == m_styleMenu) {
        if (m_services.refreshStyleMenuSelection) m_services.refreshStyleMenuSelection();
    }
    if (m_windowMenu && menu == m_windowMenu) vt_updateTabSelectionMenu();
    const QString title = menu->title();
    if (title == u"Preview" ||
        title == VTPreviewContextMenuLocalizedString(QStringLiteral("menu.enableCustomRule")) ||
        title == VTPreviewContextMenuLocalizedString(QStringLiteral("menu.customRuleOverride"))) {
        if (m_services.updateTessaryPreviewMenusForCurrentDocument)
            m_services.updateTessaryPreviewMenusForCurrentDocument(menu);
    }
    auto& d = defaults();
    // The Debug submenu follows the stored "debugMode" setting. These two items are updated on the
    // opening of every menu, not just Help, since they are reached through members.
    if (m_debugMenuItem) m_debugMenuItem->setVisible(d.boolForKey(QStringLiteral("debugMode")));
    if (m_debugLevelMenuItem) {
        // Log Level shows only while Alt is held. The keyboard is queried directly because no key
        // event has reached the open menu yet when Alt was pressed before opening it.
        const Qt::KeyboardModifiers state =
            m_modifierState ? m_modifierState() : QGuiApplication::queryKeyboardModifiers();
        m_debugLevelMenuItem->setVisible(hasModifier(state, Qt::AltModifier));
    }
    hideShowReviewPromptDebugMenuItemInMenu(menu);
    if (m_historyMenu && menu == m_historyMenu) updateHistoryMenu();
    auto& history = AppNavigationHistoryManager::sharedManager();
    for (QAction* item : menu->actions()) {
        const QString action = actionOf(item);
        if (action == u"goBack:") item->setEnabled(history.canGoBack());
        else if (action == u"goForward:") item->setEnabled(history.canGoForward());
    }
}

void AppController::menuWillOpen(QMenu* menu) {
    if (!menu) return;
    // While a menu is open, modifier changes bring it up to date (the log level item).
    m_modifierMonitor = menu;
    // Fills in the tabs for the shared Window menu, or for a window's own menu that carries the
    // "window" identifier.
    if (menu == m_windowMenu || menu->property("identifier").toString() == u"window")
        updateWindowMenuWithTabs(menu);
}

void AppController::menuDidClose(QMenu* menu) {
    (void)menu;
    // Ends the modifier tracking, so that eventFilter() no longer touches a menu after it has
    // closed.
    if (!m_modifierMonitor) return;
    m_modifierMonitor = nullptr;
}

void AppController::hideShowReviewPromptDebugMenuItemInMenu(QMenu* menu) {
    if (!menu) return;
    // Goes through submenus as well, because the item sits in Debug, below Help, while the menu
    // being updated may be Help itself.
    for (QAction* item : menu->actions()) {
        if (actionOf(item) == u"showReviewPromptNowForDebug:") item->setVisible(false);
        if (item->menu()) hideShowReviewPromptDebugMenuItemInMenu(item->menu());
    }
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
    // Watches window and key events and, apart from a refused close, lets all of them continue to
    // their receiver. The cases end in `break` so that the base class still gets its turn.
    switch (event->type()) {
        case QEvent::WindowActivate: {
            // The main window: the last document window that was active.
            QWidget* key = platform::keyWindow();
            if (key && isMarkdownDocumentWindow(key)) m_mainWindow = key;
            break;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // Without an open menu there is nothing to refresh, so ordinary typing costs only this
            // test.
            if (!m_modifierMonitor) break;
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Other keys cannot change what the menu shows. Both press and release are handled, so
            // the Log Level item appears when Alt goes down and disappears when it comes up.
            if (key == Qt::Key_Alt || key == Qt::Key_Shift || key == Qt::Key_Control ||
                key == Qt::Key_Meta || key == Qt::Key_AltGr) {
                QMenu* menu = m_modifierMonitor;
                menuNeedsUpdate(menu);
                validateMenu(menu);
            }
            break;
        }
        case QEvent::Show: {
            // A window without the menu bar (help, panels, logs, the extractor) still closes
            // and minimises by the menu's keys, as a window with the menu bar does.
            auto* widget = qobject_cast<QWidget*>(watched);
            // A window with the merged menu bar received these shortcuts from
            // installMainMenuInWindow(). Show events also arrive for child widgets, which
            // isWindow() filters out.
            if (widget && widget->isWindow() && !widget->property(kMergedProperty).toBool())
                addWindowShortcutsTo(widget);
            // A window restored with the frame it had on a larger screen, or opened larger
            // than this one, is brought inside the screen once the frame it got is known.
            if (widget && widget->isWindow() && !qobject_cast<QMenu*>(widget) &&
                widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip &&
                !widget->testAttribute(Qt::WA_DontShowOnScreen)) {
                QPointer<QWidget> shownWindow(widget);
                // A zero delay runs the fitting after the current event has been handled, when the
                // window has its frame. Using the widget as context cancels the call if the widget
                // is destroyed first.
                QTimer::singleShot(0, widget, [shownWindow] {
                    if (shownWindow) fitWindowInsideItsScreen(shownWindow);
                });
            }
            break;
        }
        case QEvent::Close: {
            // Windows that report unsaved changes (the style generator's CSS) ask first.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || !widget->isWindow()) break;
            const QMetaObject* meta = widget->metaObject();
            // A window can report its state through a property or through an invokable method.
            // Windows that offer neither close without a question.
            if (!widget->property("hasUnsavedChanges").isValid() &&
                meta->indexOfMethod("hasUnsavedChanges()") < 0)
                break;
            if (!windowShouldClose(widget)) {
                // Both steps are needed: ignoring the event makes QWidget::close() report that the
                // window stayed open, and returning true keeps the event from the window's own
                // close handler.
                event->ignore();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Validation

bool AppController::validateMenuItem(QAction* item) {
    // Decides whether an item is enabled and, for some items, also sets the checkmark or
    // visibility. The rules are tried from top to bottom and the first that returns wins, so
    // moving a rule can change the result for actions that a later one names too.
    if (!item) return false;
    const QString action = actionOf(item);
    const int tag = item->property(kTagProperty).toInt();
    QWidget* key = platform::keyWindow();
    const bool dingusInFront = key && m_services.isDingusWindow && m_services.isDingusWindow(key);
    QObject* document = currentMarkdownDocument();
    static const QSet<QString> rule3 = {"showDetailedStats:", "showMiniDetails:", "showReadability:", "saveHTML:",
                                        "printPreview:", "goBack:", "goForward:"};
    static const QSet<QString> dingusItems = {"dingusSave:", "dingusSaveAs:", "dingusOpenInVantry:"};
    static const QSet<QString> rule7 = {
        "toggleShowComments:", "toggleSpeedRead:", "toggleScrollToEditForWindow:",
        "toggleFollowVoice:", "toggleTeleprompter:", "toggleDeck:", "presentDeck:", "deckTheme:",
        "deckAppearance:", "toggleReadingMode:", "toggleBookMode:", "toggleIncludesChart:",
        "copyHighlightsAsCriticMarkup:", "exportReadingHighlights:", "importReadingHighlights:",
        "injectHighlightsIntoDocument:", "vt_toggleSpellingFromMenu:", "vt_toggleGrammarFromMenu:",
        "nextSpellingError:", "prevSpellingError:", "toggleProofing:", "checkWordRepetition:",
        "highlightAvoidWords:", "showTempKeywords:", "toggleScrivenerFilterPanel:"};

    // Uses the same target function as performAction(), so the item is enabled exactly for the
    // view that would be edited.
    if (platform::StandardEdit edit; platform::standardEditForAction(action, &edit))
        return platform::canPerformStandardEdit(standardEditTarget(edit), edit);
    // The Markdown editor's items, while such an editor has the focus.
    if (action.startsWith(QLatin1String("markdown"))) return markdownActionTarget(action.chopped(1)) != nullptr;
    if (action == u"selectTabFromShortcut:") {
        // Switching needs at least two tabs. Tags count from 0: with three tabs the tags 0, 1 and
        // 2 are enabled and 3 is not. A negative tag passes whatever the count.
        const qsizetype count = vt_tabWindowsForShortcut().size();
        return count >= 2 && (tag < 0 || tag < count);
    }
    if (action == u"openMostRecent:") return !m_documents->recentDocumentURLs().isEmpty();
    if (action == QLatin1String(kStyleItemAction)) return document != nullptr;
    // Sets the checkmark only and does not return; the item stays enabled through the final
    // return.
    if (action == u"invertColors:") item->setChecked(defaults().boolForKey(QStringLiteral("inverseColors")));
    if (dingusInFront && rule3.contains(action)) return false;
    if (dingusInFront && dingusItems.contains(action)) return true;
    if (!dingusInFront && dingusItems.contains(action)) return false;
    if (!dingusInFront && action == u"dingusLoad:") return true;
    if (rule7.contains(action)) {
        // Without a document, an item could keep the checkmark of the document that was in front
        // before, so it is cleared before the item is disabled. With a document, the decision is
        // the document's.
        if (!document) {
            if (item->isCheckable()) item->setChecked(false);
            return false;
        }
        return m_documents->validateDocumentMenuItem(document, item);
    }
    // The front document's commands; a Dingus in front keeps its own find and zoom.
    static const QSet<QString> documentCommands = {
        "showSearchField:", "doFindNext:", "doFindReverse:", "zoomIn:", "zoomOut:", "zoomReset:",
        "switchTabs:", "refreshPreview:", "toggleTOC:", "collapseAllSections:", "expandAllSections:",
        "checkAllLinks:", "revealInFinder:"};
    if (documentCommands.contains(action)) return !dingusInFront && document != nullptr;
    if (action == u"copyMarkdown:")
        return !dingusInFront && document && m_documents->validateDocumentMenuItem(document, item);
    if (action == u"copySource:" || action == u"copyRTF:") return !dingusInFront && document != nullptr;
    if (action == u"performClose:" || action == u"performMiniaturize:" || action == u"toggleFullScreen:")
        return key != nullptr;
    if (action == u"showDocumentIntelligencePanel:") {
        const bool visible = m_services.documentIntelligenceMenuVisible &&
                             m_services.documentIntelligenceMenuVisible();
        // Visibility is set on every validation, so a change in the service's answer takes effect
        // the next time the menu opens, without a call to
        // updateDocumentIntelligenceMenuVisibility().
        item->setVisible(visible);
        if (!visible) return false;
        return document && m_documents->validateDocumentMenuItem(document, item);
    }
    if (action == u"openNextFileInFolder:" || action == u"openPreviousFileInFolder:")
        return !dingusInFront && document && m_documents->supportsSiblingFileNavigation(document);
    if (action == u"toggleFolderReviewMode:") {
        // The checkmark is set before the enabled state is decided, so it stays correct even when
        // the item is disabled because a Dingus is in front.
        if (item->isCheckable()) item->setChecked(document && m_documents->isReviewModeActive(document));
        return !dingusInFront && document && m_documents->supportsFolderReview(document);
    }
    if (action == u"markReviewedAndOpenNext:" || action == u"markUnreviewed:")
        return !dingusInFront && document && m_documents->isReviewModeActive(document) &&
               !m_documents->currentReviewFileURL(document).isEmpty();
    if (action == u"toggleReviewSidebar:") {
        if (item->isCheckable())
            item->setChecked(!defaults().boolForKey(QStringLiteral("reviewQueueSidebarHidden")));
        return !dingusInFront && document && m_documents->isReviewModeActive(document);
    }
    // Actions that no rule names stay enabled. If nothing can take such a command, performAction()
    // beeps.
    return true;
}

bool AppController::validateUserInterfaceItem(const QAction* item) {
    // A shorter set of rules than validateMenuItem(): it reads the item's action and leaves its
    // state alone, which the const parameter reflects. The first rule turns these commands off for
    // HTML documents and when there is no document.
    const QString action = actionOf(item);
    if (action == u"saveHTML:" || action == u"toggleSpeedRead:" || action == u"toggleIncludesChart:") {
        QObject* document = currentMarkdownDocument();
        return document && !m_documents->isHTML(document);
    }
    if (action == u"goBack:") return AppNavigationHistoryManager::sharedManager().canGoBack();
    if (action == u"goForward:") return AppNavigationHistoryManager::sharedManager().canGoForward();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Dock actions, scroll-to-edit item, log level, command-E

QMenu* AppController::applicationDockMenu() {
    // Built anew on every call.
    if (m_dockMenu) delete m_dockMenu.data();
    // The menu has no parent and is held in m_dockMenu until the next call deletes it. A caller
    // must not keep the pointer from an earlier call.
    auto* menu = new QMenu;
    m_dockMenu = menu;
    auto add = [this, menu](const QString& action, const QString& fallback) {
        // Takes the title from the main menu so that both places show the same wording. The
        // fallback is used before the main menu is built or when no item has the action.
        QAction* item = menu->addAction(vt_dockMenuTitleForAction(action, fallback));
        item->setProperty(kActionProperty, action);
        connect(item, &QAction::triggered, this, [this, action, item] { performAction(action, item); });
    };
    add(QStringLiteral("openClipboardPreview:"), QStringLiteral("Clipboard Preview"));
    add(QStringLiteral("openStreamingClipboard:"), QStringLiteral("Streaming Preview"));
    return menu;
}

QString AppController::vt_dockMenuTitleForAction(const QString& action, const QString& fallback) const {
    // Breadth first over the main menu.
    std::deque<QMenu*> work(m_mainMenus.cbegin(), m_mainMenus.cend());
    // All items of one level are seen before those of the next, so a title in a top level menu
    // wins over one in a submenu. Items without text are passed over.
    while (!work.empty()) {
        QMenu* menu = work.front();
        work.pop_front();
        for (QAction* item : menu->actions()) {
            if (!item->isSeparator() && actionOf(item) == action && !item->text().isEmpty())
                return item->text();
            if (item->menu()) work.push_back(item->menu());
        }
    }
    return fallback;
}

void AppController::installPerWindowScrollToEditMenuItem() {
    // Adds the scroll-to-edit item right after Book Mode, wherever that item stands. The main menu
    // must be built first: with no menus, `target` stays null and nothing happens. Calling it
    // again is harmless, because the menu is checked for the item before it is added.
    QAction* book = nullptr;
    QMenu* target = nullptr;
    // Searches depth first and stores both the item and the menu that holds it, because inserting
    // needs the menu. Returning true stops the search at all levels.
    std::function<bool(QMenu*)> find = [&](QMenu* menu) {
        for (QAction* item : menu->actions()) {
            if (actionOf(item) == u"toggleBookMode:") {
                book = item;
                target = menu;
                return true;
            }
            if (item->menu() && find(item->menu())) return true;
        }
        return false;
    };
    for (QMenu* menu : m_mainMenus)
        if (find(menu)) break;
    if (!target || menuItemWithAction(QStringLiteral("toggleScrollToEditForWindow:"), target)) return;
    auto* item = new QAction(VTScrollToEdit::scrollToEditPreferenceMenuTitle(m_mainMenu), target);
    item->setToolTip(VTScrollToEdit::scrollToEditPreferenceToolTip());
    item->setProperty(kActionProperty, QStringLiteral("toggleScrollToEditForWindow:"));
    item->setCheckable(true);
    connect(item, &QAction::triggered, this, [this, item] { performAction(actionOf(item), item); });
    const QList<QAction*> items = target->actions();
    const qsizetype at = items.indexOf(book);
    // insertAction() places an item before another one, so the item after Book Mode is given: in
    // the View menu as built above that is Speed Read. If Book Mode is the last entry there is no
    // such item, and the new one is appended.
    if (at >= 0 && at + 1 < items.size())
        target->insertAction(items.at(at + 1), item);
    else
        target->addAction(item);
}

void AppController::setDebugLevelFromMenu(QAction* item) {
    // A null item counts as level 0, which is Off. Choosing Off also clears "debugMode", so
    // menuNeedsUpdate() hides the Debug submenu at the next opening of a menu.
    const int tag = item ? item->property(kTagProperty).toInt() : 0;
    auto& d = defaults();
    d.setBool(tag > 0, QStringLiteral("debugMode"));
    d.setInteger(tag, QStringLiteral("debugLevel"));
    // Called without a level, so both settings have to be stored before this point.
    setDebugLevel();
}

void AppController::commandEisOpenInEditor(bool openInEditor) {
    if (m_services.commandEisOpenInEditor) m_services.commandEisOpenInEditor(openInEditor);
    // The service is told even when the menu items do not exist yet. From here on both items are
    // needed, as the shortcuts are only meaningful as a pair.
    if (!m_openInEditorMenuItem || !m_useSelectionForFindMenuItem) return;
    // Only the modifiers change; both keep their key.
    auto withModifiers = [](QAction* item, Qt::KeyboardModifiers modifiers) {
        const QKeySequence current = item->shortcut();
        // Reads the key from the current shortcut so that a changed key survives the exchange; E
        // is used when the item has none. For a sequence of several chords only the first is kept.
        const Qt::Key key = current.isEmpty() ? Qt::Key_E : current[0].key();
        item->setShortcut(QKeySequence(QKeyCombination(modifiers, key)));
    };
    if (openInEditor) {
        withModifiers(m_openInEditorMenuItem, kCommand);
        withModifiers(m_useSelectionForFindMenuItem, kCommand | kOption);
    } else {
        // With `openInEditor` false and the keys as built, Ctrl+E becomes Use Selection for Find
        // and Ctrl+Alt+E becomes Open in Editor. The two items always receive different modifiers,
        // so they do not compete for one shortcut.
        withModifiers(m_useSelectionForFindMenuItem, kCommand);
        withModifiers(m_openInEditorMenuItem, kCommand | kOption);
    }
}

void AppController::checkForAnnouncementsCommand() {
    if (m_services.showLatestAnnouncement)
        m_services.showLatestAnnouncement();
    else
        DDLogInfo(QStringLiteral("[AppController] There are no announcements in this build"));
}

// ---------------------------------------------------------------------------------------------
// Global hot keys

namespace {

QKeySequence storedSequence(const QString& key) {
    // Reads a shortcut from the settings in Qt's portable text form, such as "Ctrl+Shift+P".
    // Anything that is missing, not a string or not readable as a key gives an empty sequence, so
    // callers need just one test, and indexing [0] is valid when it is not empty.
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(key);
    if (stored.typeId() != QMetaType::QString) return QKeySequence();
    const QKeySequence sequence = QKeySequence::fromString(stored.toString(), QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown) return QKeySequence();
    return sequence;
}

}  // namespace

void AppController::bindGlobalHotkeys() {
    auto& shortcuts = platform::GlobalShortcuts::shared();
    // Old registrations are dropped before the settings are read, so clearing a shortcut in the
    // settings and calling this again removes it. An id of 0 means not registered; std::exchange()
    // resets the member in the same step, which prevents a second removal of the same id.
    if (m_globalHotkeyId) shortcuts.unregisterShortcut(std::exchange(m_globalHotkeyId, 0));
    if (m_globalRaiseHotkeyId) shortcuts.unregisterShortcut(std::exchange(m_globalRaiseHotkeyId, 0));
    const QKeySequence activate = storedSequence(QStringLiteral("globalHotkey"));
    const QKeySequence raise = storedSequence(QStringLiteral("globalRaiseHotkey"));
    if (activate.isEmpty() && raise.isEmpty()) return;
    if (!shortcuts.isAvailable()) return;  // logged once by the layer
    // The callbacks are held by the shared shortcut layer and could be called after this
    // controller is gone, so they test a guarded pointer.
    QPointer<AppController> self(this);
    auto bind = [&](const QKeySequence& sequence, const char* name, std::function<void()> fn,
                    quint64& id) {
        if (sequence.isEmpty()) return;
        // A shortcut that cannot be registered is logged and its id stays 0. The other shortcut is
        // still tried.
        const auto registration = shortcuts.registerShortcut(sequence, std::move(fn));
        if (registration)
            id = registration.id;
        else
            DDLogWarn(QStringLiteral("[AppController] The %1 shortcut %2 cannot be used: %3")
                          .arg(QLatin1String(name), sequence.toString(QKeySequence::NativeText),
                               registration.error));
    };
    bind(activate, "globalHotkey", [self] { if (self) self->activateApplicationFromHotkey(); },
         m_globalHotkeyId);
    bind(raise, "globalRaiseHotkey", [self] { if (self) self->raiseFrontDocumentFromHotkey(); },
         m_globalRaiseHotkeyId);
}

void AppController::activateApplicationFromHotkey() {
    // When the service is set it replaces the whole behaviour below, including the choice of the
    // window.
    if (m_services.activateApplication) {
        m_services.activateApplication();
        return;
    }
    activateApplication();
    // In front of the other applications: our front window (a document window first), shown,
    // raised and active.
    QWidget* front = nullptr;
    // Stops at the first document window. Meanwhile the first other visible window is remembered
    // and used if there is no document window: with the order Settings, document, log, the
    // document is raised.
    for (QWidget* window : platform::orderedWindows()) {
        if (isMarkdownDocumentWindow(window)) {
            front = window;
            break;
        }
        if (!front && window->isWindow() && window->isVisible()) front = window;
    }
    if (front) platform::makeKeyAndOrderFront(front);
}

void AppController::raiseFrontDocumentFromHotkey() {
    // The front document of the ordered list, when it is a Markdown document.
    for (QWidget* window : platform::orderedWindows()) {
        // Windows without a document are skipped. The first that has one ends the search even when
        // its document is not Markdown, so a document further back is not raised in its place.
        QObject* document = m_documents->documentForWindow(window);
        if (!document) continue;
        // The action is sent with no menu item, since a hot key has none; performDocumentAction()
        // is given a null sender here.
        if (vtdocument::documentFromObject(document) || m_documents->isMarkdownDocument(document))
            m_documents->performDocumentAction(document, QStringLiteral("floatWindow"), nullptr);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// The command palette's shortcut and the document-intelligence items

QKeySequence AppController::actionPaletteShortcutFromDefaults() {
    return storedSequence(QStringLiteral("globalActionPaletteKey"));
}

bool AppController::eventIsActionPaletteShortcut(const QKeyEvent* event) const {
    if (!event) return false;
    // Tells whether a key press is the palette's own shortcut. A setting stored as an empty string
    // also reads as empty here; the menu item then has no shortcut either once
    // updateQuickActionPaletteMenuShortcut() has run, and the result is false.
    QKeySequence stored = actionPaletteShortcutFromDefaults();
    // Nothing stored: the key the menu item shows (its default) closes the palette too.
    if (stored.isEmpty())
        if (QAction* item = quickActionPaletteMenuItem()) stored = item->shortcut();
    if (stored.isEmpty()) return false;
    // Only these four modifiers are compared. Others that Qt may report, such as the keypad flag,
    // would otherwise make a correct key press fail. Ctrl+P does not match Ctrl+Shift+P, because
    // Shift is part of the comparison.
    const Qt::KeyboardModifiers relevant =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return event->key() == stored[0].key() &&
           (event->modifiers() & relevant) == (stored[0].keyboardModifiers() & relevant);
}

QAction* AppController::quickActionPaletteMenuItem() const {
    return mainMenuItemWithAction(QStringLiteral("showQuickActionPalette:"));
}

void AppController::updateQuickActionPaletteMenuShortcut() {
    if (m_services.updateQuickActionPaletteMenuShortcut)
        m_services.updateQuickActionPaletteMenuShortcut();
    // The item is looked up after the service was called and may be missing when the menus have
    // not been built; the settings are then simply not applied to a menu.
    QAction* item = quickActionPaletteMenuItem();
    if (!item) return;
    // Reads the raw value because storedSequence() cannot tell an empty string from a missing
    // value. The first means that the user wants no shortcut, the second that the default applies.
    const QVariant stored = defaults().objectForKey(QStringLiteral("globalActionPaletteKey"));
    if (stored.typeId() == QMetaType::QString && stored.toString().isEmpty()) {
        // Stored without a key: no shortcut.
        item->setShortcut(QKeySequence());
        return;
    }
    const QKeySequence sequence = actionPaletteShortcutFromDefaults();
    // A missing or unreadable setting falls back to Ctrl+Shift+P, the same keys buildMenuItems()
    // gives the item. Both places must be changed together.
    item->setShortcut(sequence.isEmpty() ? keys(kCommand | kShift, Qt::Key_P) : sequence);
}

void AppController::updateDocumentIntelligenceMenuVisibility() {
    if (m_services.updateDocumentIntelligenceMenuVisibility)
        m_services.updateDocumentIntelligenceMenuVisibility();
    // Asked after the update call above, so that the answer reflects its result. Without the
    // service the item counts as hidden.
    const bool visible =
        m_services.documentIntelligenceMenuVisible && m_services.documentIntelligenceMenuVisible();
    for (QMenu* menu : m_mainMenus) applyDocumentIntelligenceMenuVisibility(visible, menu);
}

void AppController::applyDocumentIntelligenceMenuVisibility(bool visible, QMenu* menu) {
    if (!menu) return;
    // Goes through all submenus, so the item is found wherever it stands in the main menu, and
    // every item with this action is set.
    for (QAction* item : menu->actions()) {
        if (actionOf(item) == u"showDocumentIntelligencePanel:") item->setVisible(visible);
        if (item->menu()) applyDocumentIntelligenceMenuVisibility(visible, item->menu());
    }
}
