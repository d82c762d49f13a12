// Document tabs and the Window menu of the application delegate.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

#include "app/document/VTLocalizedStrings.h"
#include "app/shell/AppController.h"
#include "app/publishing/VTMenuItemProperties.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

using vtmenu::kActionProperty;
using vtmenu::kTagProperty;
constexpr const char* kWindowProperty = "vtWindow";
// Entries of the window list carry tags from here up, and updateWindowMenuWithTabs removes old
// entries by that range alone. Any other item placed directly in the Window menu must therefore
// keep its tag below 1000.
constexpr int kWindowListTagBase = 1000;

using vtlocalized::special;

// An item without a tag reads as 0, the same as the first tab. Callers that must tell the two
// apart have to test the property itself.
int tagOf(const QAction* item) {
    return item->property(kTagProperty).toInt();
}

// Gives null for an item that carries no window, which switchToTab relies on to ignore it.
QWidget* windowOf(const QAction* item) {
    return qobject_cast<QWidget*>(item->property(kWindowProperty).value<QObject*>());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The preference

qint64 AppController::documentTabbingMode() {
    // The result is 0, 1 or 2: tabs disallowed, automatic, or tabs preferred. A missing value is
    // worked out once from the older switch and stored, so later calls no longer consult that
    // switch.
    auto& d = defaults();
    const QString key = QStringLiteral("documentTabbingMode");
    if (!d.objectForKey(key).isValid()) {
        // Never set, not registered yet: from the older switch.
        const qint64 mode = d.boolForKey(QStringLiteral("openNewDocumentsInTabs")) ? 2 : 0;
        d.setInteger(mode, key);
        d.synchronize();
        return mode;
    }
    const qint64 mode = d.integerForKey(key);
    // A stored value out of range is replaced by automatic and written back: 7 is read once,
    // becomes 1 and stays 1. A missing value never reaches this point, having become 0 or 2 above.
    if (mode < 0 || mode > 2) {
        d.setInteger(1, key);
        return 1;
    }
    return mode;
}

// Only mode 2 counts. Automatic is not enough, in line with
// applyDocumentTabbingPreferenceToWindow, where it keeps windows apart.
bool AppController::shouldOpenInTabs() {
    return documentTabbingMode() == 2;
}

bool AppController::externalOpenBehavior() const {
    return defaults().integerForKey(QStringLiteral("externalOpenBehavior")) == 1;
}

// The number keys serve either the styles or the tabs. The styles get them when the user asked for
// it, and also in mode 0, where tabs are disallowed and the keys would have little to select.
bool AppController::commandNumberSelectsStyles() {
    return defaults().boolForKey(QStringLiteral("useCommandNumberForStyles")) ||
           documentTabbingMode() == 0;
}

// Can be repeated on the same window: the mode is simply set again, and a Select Tab action is
// added only if the window lacks it. Before vt_updateTabSelectionMenu has built the submenu there
// are no actions to add, so that method applies the preference to all windows again at its end.
void AppController::applyDocumentTabbingPreferenceToWindow(QWidget* window) {
    if (!window) return;
    platform::setWindowTabbingIdentifier(window, QString::fromLatin1(kTabbingIdentifier));
    // There is no system tab preference to follow here: automatic keeps windows apart.
    const qint64 mode = documentTabbingMode();
    platform::setWindowTabbingMode(window, mode == 2 ? platform::WindowTabbingMode::Preferred
                                           : mode == 1 ? platform::WindowTabbingMode::Automatic
                                                       : platform::WindowTabbingMode::Disallowed);
    // The Select Tab keys work in every document window.
    if (m_selectTabMenuItem && m_selectTabMenuItem->menu())
        for (QAction* item : m_selectTabMenuItem->menu()->actions())
            if (!window->actions().contains(item)) window->addAction(item);
}

void AppController::applyDocumentTabbingPreferenceToAllWindows() {
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        for (QWidget* window : m_documents->windows(document))
            applyDocumentTabbingPreferenceToWindow(window);
    }
}

bool AppController::isMarkdownDocumentWindow(const QWidget* window) const {
    QObject* document = window ? m_documents->documentForWindow(window) : nullptr;
    return document && m_documents->isMarkdownDocument(document);
}

// The key window wins if it shows a document. Otherwise, say with a settings window in front, the
// first visible document window in window order is taken. Callers must expect null when there is
// none.
QWidget* AppController::foregroundMarkdownWindow() const {
    QWidget* key = platform::keyWindow();
    if (key && isMarkdownDocumentWindow(key)) return key;
    for (QWidget* window : platform::orderedWindows())
        if (isMarkdownDocumentWindow(window) && platform::isWindowVisible(window)) return window;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Finding a document by path

QObject* AppController::vt_documentForStandardizedPath(const QString& path) const {
    // Compares two spellings of the wanted path, the cleaned one and the one the document store
    // normalizes it to, with two paths of each document, its file and its text bundle directory.
    // Either match is enough, so a bundle's directory also finds the document opened from it.
    if (path.isEmpty()) return nullptr;
    const QString p = standardizedPathOf(path);
    const QUrl normalized = m_documents->normalizedDocumentOpenURL(QUrl::fromLocalFile(path));
    // Stays empty when normalizing gives no local file. The comparisons below therefore test it
    // first.
    const QString n = normalized.isLocalFile() ? standardizedPathOf(normalized.toLocalFile()) : QString();
    for (QObject* document : m_documents->documents()) {
        const QString own = standardizedPathOf(m_documents->fileURL(document).toLocalFile());
        if (!own.isEmpty() && (own == p || (!n.isEmpty() && own == n))) return document;
        const QString bundle = standardizedPathOf(m_documents->textBundleDirectoryPath(document));
        if (!bundle.isEmpty() && (bundle == p || (!n.isEmpty() && bundle == n))) return document;
    }
    // Nothing matched by text, so the store's own lookup has the last word, with the normalized
    // spelling preferred.
    return m_documents->documentForURL(QUrl::fromLocalFile(n.isEmpty() ? p : n));
}

// Works on the text only: "/a/b/../c//d" becomes "/a/c/d", without touching the disk or following
// symbolic links. Empty stays empty, which callers read as having no path.
QString AppController::standardizedPathOf(const QString& path) {
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

// ---------------------------------------------------------------------------------------------
// Opening as tabs

void AppController::openDocumentAsTab(const QUrl& url, QWidget* window, DocumentCompletion completion) {
    // One open runs at a time. While A is loading, calls for B and C join the queue and return at
    // once; vt_processNextPendingTabOpen starts B after A has reported, and C after B.
    if (m_isOpeningDocumentAsTab) {
        // Waits for the current one, completion and all.
        m_pendingTabOpens << PendingTabOpen{url, std::move(completion)};
        // The queue shares a single target window, so the window of the latest call replaces that
        // of the earlier ones.
        m_pendingTabOpenTargetWindow = window;
        return;
    }
    m_isOpeningDocumentAsTab = true;
    m_pendingTabOpenTargetWindow = window;
    QPointer<QWidget> target(window);

    // A document already open is not loaded again. Its window joins the target's tabs only if it
    // belongs to no tab group yet; a window already in a group stays there and is just brought
    // forward.
    if (QObject* existing = m_documents->documentForURL(url)) {
        if (QWidget* own = vt_windowForDocument(existing)) {
            if (target && own != target.data() && !platform::WindowTabGroup::tabGroupForWindow(own))
                platform::WindowTabGroup::addTabbedWindow(target, own);
            platform::makeKeyAndOrderFront(own);
            vt_syncWindowTitleForDocument(existing);
        }
        // The flag drops before the completion runs, because vt_openTabPaths starts its next path
        // from inside that completion. With the flag still up, that path would be queued behind
        // the others instead of starting directly.
        m_isOpeningDocumentAsTab = false;
        if (completion) completion(existing);
        vt_processNextPendingTabOpen();
        return;
    }

    // The document may arrive much later. If the controller is gone by then, nothing more happens
    // and the completion is not called.
    QPointer<AppController> self(this);
    m_documents->openDocument(url, true, [self, completion](const VTShellDocuments::OpenResult& r) {
        if (!self) return;
        QObject* document = nullptr;
        if (r.error) {
            DDLogError(QStringLiteral("Error opening document as tab: %1").arg(r.error.message));
        } else if (r.document) {
            document = r.document;
            // A new window gets the tabbing mode and the Select Tab keys before it is brought
            // forward. One that was already open keeps its place.
            if (!r.wasAlreadyOpen) {
                if (QWidget* own = self->vt_windowForDocument(document)) {
                    self->applyDocumentTabbingPreferenceToWindow(own);
                    platform::makeKeyAndOrderFront(own);
                }
            }
            self->vt_syncWindowTitleForDocument(document);
        }
        // A failed open also comes through here, with a null document. The completion is still
        // called and the queue still advances, so one unreadable file does not hold up the files
        // behind it.
        self->m_isOpeningDocumentAsTab = false;
        if (completion) completion(document);
        self->scheduleSessionSave();
        self->vt_processNextPendingTabOpen();
    });
}

// Runs after each finished open and takes the queue one step further. The opening flag must be
// down when it gets here, or openDocumentAsTab would put the request straight back in the queue.
void AppController::vt_processNextPendingTabOpen() {
    if (m_pendingTabOpens.isEmpty()) {
        m_isOpeningDocumentAsTab = false;
        m_pendingTabOpenTargetWindow = nullptr;
        return;
    }
    // The target may have been closed while the last document was loading. The tabs then go to the
    // foremost document window.
    QWidget* window = m_pendingTabOpenTargetWindow ? m_pendingTabOpenTargetWindow.data()
                                                   : foregroundMarkdownWindow();
    PendingTabOpen next = m_pendingTabOpens.takeFirst();
    if (!window) {
        // No window to put them in: they open as ordinary documents, each completion still
        // told of its document.
        m_isOpeningDocumentAsTab = false;
        m_pendingTabOpenTargetWindow = nullptr;
        // The queue is moved to a local list before anything is opened, so requests arriving
        // during these opens start a new queue and do not disturb the loop. The request already
        // taken goes back in front to keep the order.
        QList<PendingTabOpen> rest = std::exchange(m_pendingTabOpens, {});
        rest.prepend(std::move(next));
        for (PendingTabOpen& open : rest) {
            QPointer<AppController> self(this);
            const QString path = open.url.toLocalFile();
            applicationOpenFile(path);
            if (open.completion) {
                DocumentCompletion completion = std::move(open.completion);
                // applicationOpenFile hands back no document here, so the completion is posted for
                // later and looks the document up by path. It gets null if the document is not
                // open by then.
                platform::dispatchMainAsync([self, path, completion] {
                    if (self) completion(self->vt_documentForStandardizedPath(path));
                });
            }
        }
        return;
    }
    openDocumentAsTab(next.url, window, std::move(next.completion));
}

// Opens the paths strictly in order by calling itself from each completion. For a, b and c it
// opens a with b and c left over, then b with c, then c, and only then calls the completion, once.
// A file that fails to open is passed over, since the callback ignores the document.
void AppController::vt_openTabPaths(const QStringList& paths, QWidget* window,
                                    std::function<void()> completion) {
    if (paths.isEmpty()) {
        if (completion) completion();
        return;
    }
    QPointer<AppController> self(this);
    // Held weakly because the window may close between two files; the next call then receives
    // null.
    QPointer<QWidget> target(window);
    const QStringList rest = paths.mid(1);
    openDocumentAsTab(QUrl::fromLocalFile(paths.first()), window,
                      [self, rest, target, completion](QObject*) {
                          if (!self) return;
                          if (rest.isEmpty()) {
                              if (completion) completion();
                          } else {
                              self->vt_openTabPaths(rest, target, completion);
                          }
                      });
}

// Waits for the anchor document's window by looking every 50 ms. With 20 attempts that is about
// 1000 ms at most; with 0 it looks once. When the attempts run out the paths open as ordinary
// documents, so none of them is dropped.
void AppController::vt_openPathsAsTabsWhenReady(const QStringList& paths, const QString& anchorPath,
                                                int attempts) {
    if (paths.isEmpty()) return;
    QObject* anchor = vt_documentForStandardizedPath(anchorPath);
    if (QWidget* window = anchor ? vt_windowForDocument(anchor) : nullptr) {
        vt_openTabPaths(paths, window, nullptr);
        return;
    }
    if (attempts <= 0) {
        for (const QString& path : paths) applicationOpenFile(path);
        return;
    }
    QPointer<AppController> self(this);
    platform::performAfterDelay(50, [self, paths, anchorPath, attempts] {
        if (self) self->vt_openPathsAsTabsWhenReady(paths, anchorPath, attempts - 1);
    });
}

// ---------------------------------------------------------------------------------------------
// Titles

QString AppController::vt_titleStringForMarkdownDocument(const QObject* document) const {
    if (!document) return QString();
    return m_documents->windowTitle(document);
}

// An empty title is ignored, so a tab never goes blank through this method.
void AppController::vt_forceWindowTabTitle(const QString& title, QWidget* window) {
    if (!window || title.isEmpty()) return;
    window->setWindowTitle(title);
    if (platform::WindowTabGroup::tabGroupForWindow(window)) {
        // Qt does nothing when a window is given the title it already has. Emptying it first makes
        // the second call a real change, which the tab group can pick up.
        window->setWindowTitle(QString());
        window->setWindowTitle(title);
    }
}

// Refreshes every document tab in the window's group, or just the window if it has no group. Tabs
// that show something other than a Markdown document keep their titles.
void AppController::vt_resyncTabGroupTitlesForWindow(QWidget* window) {
    if (!window) return;
    auto* group = platform::WindowTabGroup::tabGroupForWindow(window);
    const QList<QWidget*> windows = group ? group->windows() : QList<QWidget*>{window};
    for (QWidget* w : windows) {
        QObject* document = m_documents->documentForWindow(w);
        if (document && m_documents->isMarkdownDocument(document))
            vt_forceWindowTabTitle(vt_titleStringForMarkdownDocument(document), w);
    }
}

void AppController::vt_syncWindowTitleForDocument(QObject* document) {
    if (!document || !m_documents->isMarkdownDocument(document)) return;
    QWidget* window = vt_windowForDocument(document);
    if (!window) return;
    // The store's title is refreshed first because vt_titleStringForMarkdownDocument reads it from
    // there; in the other order the old title would be put back.
    auto sync = [this](QObject* doc, QWidget* win) {
        m_documents->refreshWindowTitle(doc);
        vt_forceWindowTabTitle(vt_titleStringForMarkdownDocument(doc), win);
        if (platform::WindowTabGroup::tabGroupForWindow(win)) vt_resyncTabGroupTitlesForWindow(win);
    };
    sync(document, window);
    const QUrl url = m_documents->fileURL(document);
    QPointer<AppController> self(this);
    QPointer<QObject> doc(document);
    // A second pass catches titles that change shortly after the first. It is dropped if the
    // address noted now no longer leads to the same document by then. The sync lambda holds a
    // plain pointer to the controller, so the weak one must be tested before it is called.
    platform::performAfterDelay(150, [self, doc, url, sync] {
        if (!self || !doc || self->m_documents->documentForURL(url) != doc.data()) return;
        if (QWidget* win = self->vt_windowForDocument(doc)) sync(doc, win);
    });
}

// Sets the titles three times: now, after 200 ms and after 500 ms, for tab groups that are still
// settling. The later passes do nothing once the window or the controller is gone.
void AppController::vt_scheduleTabGroupTitleResync(QWidget* window) {
    if (!window) return;
    vt_resyncTabGroupTitlesForWindow(window);
    QPointer<AppController> self(this);
    QPointer<QWidget> weak(window);
    for (int delay : {200, 500})
        platform::performAfterDelay(delay, [self, weak] {
            if (self && weak) self->vt_resyncTabGroupTitlesForWindow(weak);
        });
}

// ---------------------------------------------------------------------------------------------
// Moving between tabs

void AppController::tellNoOtherTab() {
    tellUser(QStringLiteral("No other tab"),
             QStringLiteral("This window has no other tab to go to. Documents open as tabs of one window "
                            "when Settings › General › Open documents in is set to Tabs."));
}

void AppController::selectPreviousTab() {
    QWidget* key = platform::keyWindow();
    auto* group = platform::WindowTabGroup::tabGroupForWindow(key);
    const QList<QWidget*> windows = group ? group->windows() : QList<QWidget*>();
    if (windows.size() < 2) {
        tellNoOtherTab();
        return;
    }
    // Wraps at the start: of three tabs, 0 leads to 2 and 2 leads to 1. A key window not found in
    // its group gives -1 and also lands on the last tab.
    const qsizetype i = windows.indexOf(key);
    platform::makeKeyAndOrderFront(windows.at(i <= 0 ? windows.size() - 1 : i - 1));
}

void AppController::selectNextTab() {
    QWidget* key = platform::keyWindow();
    auto* group = platform::WindowTabGroup::tabGroupForWindow(key);
    const QList<QWidget*> windows = group ? group->windows() : QList<QWidget*>();
    if (windows.size() < 2) {
        tellNoOtherTab();
        return;
    }
    // Wraps at the end: of three tabs, 1 leads to 2 and 2 leads to 0. A key window not found in
    // its group lands on the first.
    const qsizetype i = windows.indexOf(key);
    platform::makeKeyAndOrderFront(windows.at(i < 0 || i + 1 >= windows.size() ? 0 : i + 1));
}

// Empty when the key window shows no document, a single window when it has no tab group.
// selectTabFromShortcut treats both as nothing to choose from.
QList<QWidget*> AppController::vt_tabWindowsForShortcut() const {
    QWidget* key = platform::keyWindow();
    if (!key || !isMarkdownDocumentWindow(key)) return {};
    if (auto* group = platform::WindowTabGroup::tabGroupForWindow(key)) return group->windows();
    return {key};
}

// Tags 0 to 7 are tab positions and -1 is the last tab, however many there are. Tag 5 with three
// tabs open selects nothing. Unlike the previous and next commands, a choice that leads nowhere
// passes without a message.
void AppController::selectTabFromShortcut(QAction* item) {
    if (!item) return;
    const QList<QWidget*> windows = vt_tabWindowsForShortcut();
    if (windows.size() <= 1) return;
    const int tag = tagOf(item);
    QWidget* chosen = nullptr;
    if (tag == -1)
        chosen = windows.last();
    else if (tag >= 0 && tag < windows.size())
        chosen = windows.at(tag);
    if (!chosen || chosen == platform::keyWindow()) return;
    platform::makeKeyAndOrderFront(chosen);
}

// Searches depth first, each item before its own submenu, and returns the first match. The name
// must match exactly, trailing colon included.
QAction* AppController::menuItemWithAction(const QString& action, QMenu* menu) {
    if (!menu) return nullptr;
    for (QAction* item : menu->actions()) {
        if (item->property(kActionProperty).toString() == action) return item;
        if (QAction* found = menuItemWithAction(action, item->menu())) return found;
    }
    return nullptr;
}

// Builds the Select Tab submenu on the first call only. Later calls just hand out or withdraw the
// number keys and apply the tabbing preference to the document windows again.
void AppController::vt_updateTabSelectionMenu() {
    if (!platform::isMainThread()) {
        QPointer<AppController> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->vt_updateTabSelectionMenu();
        });
        return;
    }
    if (!m_windowMenu) return;
    if (!m_selectTabMenuItem) {
        const QString title = special(QStringLiteral("Select Tab"));
        auto* submenu = new QMenu(title, m_windowMenu);
        auto add = [this, submenu](const QString& text, int tag) {
            QAction* item = submenu->addAction(text);
            item->setProperty(kActionProperty, QStringLiteral("selectTabFromShortcut:"));
            item->setProperty(kTagProperty, tag);
            // With this context the key works only in windows that hold the action, which is why
            // applyDocumentTabbingPreferenceToWindow adds these items to each document window.
            item->setShortcutContext(Qt::WindowShortcut);
            connect(item, &QAction::triggered, this, [this, item] { selectTabFromShortcut(item); });
        };
        // QString::arg does not know %ld, so the placeholder is replaced as text. For i = 2 the
        // item reads "Tab 3" in the untranslated form and carries tag 2.
        const QString tabFormat = special(QStringLiteral("Tab %ld"));
        for (int i = 0; i < 8; ++i)
            add(QString(tabFormat).replace(QStringLiteral("%ld"), QString::number(i + 1)), i);
        add(special(QStringLiteral("Last Tab")), -1);
        // Tabs come and go without this menu being told, so the items are checked each time it is
        // about to open.
        connect(submenu, &QMenu::aboutToShow, this, [this, submenu] {
            for (QAction* item : submenu->actions()) item->setEnabled(validateMenuItem(item));
        });
        m_selectTabMenuItem = submenu->menuAction();
        // The submenu goes directly after the next tab command. That command may be missing, last
        // in the menu or inside another submenu, where indexOf gives -1; in those cases the
        // submenu is appended.
        QAction* next = menuItemWithAction(QStringLiteral("selectNextTab:"), m_windowMenu);
        const QList<QAction*> items = m_windowMenu->actions();
        const qsizetype at = next ? items.indexOf(next) : -1;
        if (at >= 0 && at + 1 < items.size())
            m_windowMenu->insertMenu(items.at(at + 1), submenu);
        else
            m_windowMenu->addMenu(submenu);
    }
    const bool styles = commandNumberSelectsStyles();
    // Recorded for vt_handleDefaultsChangedForNumberShortcuts, which compares against it to see
    // whether the keys have to change hands.
    m_commandNumberMode = styles ? 1 : 0;
    for (QAction* item : m_selectTabMenuItem->menu()->actions()) {
        const int tag = tagOf(item);
        // Tags 0 to 7 become digits 1 to 8, and -1 becomes 9 for the last tab, so tag 2 gets
        // Ctrl+3. Any other tag gives 0, meaning no key. When the styles own the digits every item
        // loses its key, or both menus would claim the same ones.
        const int number = tag >= 0 ? tag + 1 : tag == -1 ? 9 : 0;
        if (styles || number < 1)
            item->setShortcut(QKeySequence());
        else
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + number)));
    }
    // Comes last because the submenu must exist: windows opened before it was built receive its
    // actions here.
    applyDocumentTabbingPreferenceToAllWindows();
}

// Meant to be called for any change of the defaults, so it returns early unless the answer of
// commandNumberSelectsStyles differs from the one recorded.
void AppController::vt_handleDefaultsChangedForNumberShortcuts() {
    if (!platform::isMainThread()) {
        QPointer<AppController> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->vt_handleDefaultsChangedForNumberShortcuts();
        });
        return;
    }
    const qint64 mode = commandNumberSelectsStyles() ? 1 : 0;
    if (mode == m_commandNumberMode) return;
    // Stored before the menus are rebuilt, so a further call during the rebuild finds nothing
    // changed and returns.
    m_commandNumberMode = mode;
    if (m_services.rebuildStyleMenu) m_services.rebuildStyleMenu();
    vt_updateTabSelectionMenu();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("styleMenuUpdatedNotification"));
}

// ---------------------------------------------------------------------------------------------
// The window list of the Window menu

void AppController::updateWindowMenuWithTabs(QMenu* menu) {
    // Replaces the list at the end of the menu in four steps: drop the old entries, collect the
    // visible document windows, sort them into tab groups and lone windows, then add the groups
    // first and the lone ones after.
    if (!menu) return;
    for (QAction* item : menu->actions()) {
        if (item->property(kTagProperty).isValid() && tagOf(item) >= kWindowListTagBase) {
            menu->removeAction(item);
            // Deleted later, not at once, because the entry may be the one whose trigger led to
            // this update.
            item->deleteLater();
        }
    }
    QList<QWidget*> collected;
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        // A window reported by more than one document is listed once.
        for (QWidget* window : m_documents->windows(document))
            if (platform::isWindowVisible(window) && !collected.contains(window)) collected << window;
    }
    QList<QList<QWidget*>> groups;
    QList<QWidget*> lone;
    // Keeps a group from being listed again for each of its tabs. With A, B and C collected and A
    // and C sharing a group, A brings in both, B is lone and C is skipped.
    QSet<QWidget*> placed;
    for (QWidget* window : collected) {
        if (placed.contains(window)) continue;
        auto* group = platform::WindowTabGroup::tabGroupForWindow(window);
        // A group holding a single window is listed as a lone window, without a tick.
        if (group && group->windows().size() >= 2) {
            QList<QWidget*> members;
            // Follows the order of the tabs, not that of the documents, and leaves out members
            // that were not collected, such as hidden windows.
            for (QWidget* w : group->windows())
                if (collected.contains(w)) {
                    members << w;
                    placed.insert(w);
                }
            if (!members.isEmpty()) groups << members;
        } else {
            lone << window;
            placed.insert(window);
        }
    }
    // Numbering goes on from the items left in the menu: with six remaining, the entries get tags
    // 1006, 1007 and so on. Each is unique and falls in the range the next update removes.
    int position = int(menu->actions().size());
    QWidget* key = platform::keyWindow();
    auto insert = [&](QWidget* window, const QString& action, bool checkable) {
        QObject* document = m_documents->documentForWindow(window);
        const QUrl url = document ? m_documents->fileURL(document) : QUrl();
        const QString title = url.isEmpty() ? QStringLiteral("Untitled")
                                             : m_documents->windowListTitle(document, QFileInfo(url.path()).fileName());
        auto* item = new QAction(title, menu);
        item->setProperty(kActionProperty, action);
        item->setProperty(kTagProperty, position + kWindowListTagBase);
        // Stored as a QObject pointer because windowOf reads back exactly that type from the
        // variant.
        item->setProperty(kWindowProperty, QVariant::fromValue(static_cast<QObject*>(window)));
        if (checkable) {
            item->setCheckable(true);
            item->setChecked(window == key);
        }
        if (action == u"switchToTab:")
            connect(item, &QAction::triggered, this, [this, item] { switchToTab(item); });
        else
            connect(item, &QAction::triggered, this, [this, item] { switchToWindow(item); });
        menu->addAction(item);
        ++position;
    };
    for (const QList<QWidget*>& group : groups)
        for (QWidget* window : group) insert(window, QStringLiteral("switchToTab:"), true);
    for (QWidget* window : lone) insert(window, QStringLiteral("switchToWindow:"), false);
}

// Selects the window within its group before bringing it forward; a lone window is only brought
// forward. Handles both kinds of list entry, since switchToWindow calls it too.
void AppController::switchToTab(QAction* item) {
    QWidget* window = item ? windowOf(item) : nullptr;
    if (!window) return;
    if (auto* group = platform::WindowTabGroup::tabGroupForWindow(window);
        group && group->windows().size() >= 2 && group->selectedWindow() != window)
        group->setSelectedWindow(window);
    platform::makeKeyAndOrderFront(window);
}

void AppController::switchToWindow(QAction* item) {
    switchToTab(item);
}
