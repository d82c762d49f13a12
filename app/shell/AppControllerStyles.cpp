// The application's Style menu and the openers of the style windows: the web style gallery
// and generator, the style manager, the style stealer and the Dingus.
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <mutex>

#include "app/document/VTLocalizedStrings.h"
#include "app/preview/VTStyleMenus.h"
#include "app/shell/AppController.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleStealerController.h"
#include "app/styles/VTStyleWebWindows.h"
#include "app/publishing/VTMenuItemProperties.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"

namespace {

using vtmenu::kActionProperty;
using vtmenu::kTagProperty;
// Written on the items rebuildStyleMenuItems creates. isStyleItem does not look at it: it goes by
// the action name alone.
constexpr const char* kGeneratedProperty = "vtStyleMenuItem";

QString noneTitle() {
    const QString key = QStringLiteral("setting.previewStyle.none");
    return vtlocalized::lookup(key, QStringLiteral("Settings"), {{key, QStringLiteral("None")}});
}

// Matches on the action name, so the None item counts as a style item too and is cleared and
// refreshed along with the others. Null gives false.
bool isStyleItem(const QAction* item) {
    return item && item->property(kActionProperty).toString() ==
                       QLatin1String(AppController::kStyleItemAction);
}

// The tick goes to the item whose tag equals the selected one: with 2 selected, only the item
// tagged 2 is ticked. Without a document an item is both unticked and disabled, whatever its tag.
// It is made checkable first because an action that is not checkable shows no tick.
void setItemState(QAction* item, bool hasDocument, qint64 selected) {
    item->setCheckable(true);
    item->setChecked(hasDocument && item->property(kTagProperty).toLongLong() == selected);
    item->setEnabled(hasDocument);
}

}  // namespace

// Having no document is answered with kStyleNotFound here, so the menu code can call this before
// testing for one.
qint64 AppController::selectedStyleTagForDocument(QObject* document) const {
    if (!document) return kStyleNotFound;
    return m_documents->selectedPreviewStyleTag(document);
}

// Adds the items that stay in the menu for good. The styles are not among them:
// rebuildStyleMenuItems inserts those from position 0, which puts them above the first separator.
void AppController::insertStyleMenuFixedItems() {
    if (!m_styleMenu) return;
    m_styleMenu->addSeparator();
    addItem(m_styleMenu, QStringLiteral("Style Stealer…"), QStringLiteral("showStyleStealer:"));
    addItem(m_styleMenu, QStringLiteral("Style Gallery…"), QStringLiteral("openGallery:"));
    addItem(m_styleMenu, QStringLiteral("Style Generator…"), QStringLiteral("openStyleGenerator:"));
    addItem(m_styleMenu, QStringLiteral("Manage Styles…"), QStringLiteral("openStyleManagerWindow:"));
    m_styleMenu->addSeparator();
    addItem(m_styleMenu, QStringLiteral("Share Your Styles…"), QStringLiteral("openStyleShare:"));
    addItem(m_styleMenu, QStringLiteral("Browser Extensions…"), QStringLiteral("openBrowserExtensions:"));
}

// Can be called from another thread or from within a running rebuild. The first case is posted to
// the main thread, with a weak pointer in case the controller is gone by then; the second only
// leaves a note for the loop below.
void AppController::rebuildStyleMenu() {
    if (!m_styleMenu) return;
    if (QThread::currentThread() != thread()) {
        QPointer<AppController> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->rebuildStyleMenu();
        });
        return;
    }
    // A nested pass would remove items the outer pass is still placing. Several calls during one
    // pass share the flag, so three of them cost one further pass, not three.
    if (m_rebuildingStyleMenu) {
        m_styleMenuRebuildPending = true;
        return;
    }
    m_rebuildingStyleMenu = true;
    do {
        // Cleared before the pass, not after it, so that a request arriving while the items are
        // being built is still seen by the loop's test.
        m_styleMenuRebuildPending = false;
        rebuildStyleMenuItems();
    } while (m_styleMenuRebuildPending);
    m_rebuildingStyleMenu = false;
}

// Throws away every style item and builds new ones from the style manager, leaving the fixed items
// in place. Call it through rebuildStyleMenu, which checks the menu and the thread and keeps
// passes from nesting.
void AppController::rebuildStyleMenuItems() {
    for (QAction* item : m_styleMenu->actions())
        if (isStyleItem(item)) {
            // It may be the item being triggered, so it goes later; its key goes now, or it
            // would clash with the new item's until then (and in any menu it was merged into).
            item->setShortcut(QKeySequence());
            // removeAction takes the item out of this menu only. Hiding it keeps it from showing
            // elsewhere until the event loop deletes it.
            item->setVisible(false);
            m_styleMenu->removeAction(item);
            item->deleteLater();
        }

    QObject* document = currentMarkdownDocument();
    const qint64 selected = selectedStyleTagForDocument(document);
    const bool hasDocument = document != nullptr;
    VTStyleManager& styles = VTStyleManager::sharedManager();

    // Moves an item from wherever addItem put it to the given position. It is taken out first so
    // that the position counts only the other items. With two styles placed, position 2 names the
    // first item after them; a position past the end gives null, which makes insertAction append.
    auto insertAt = [this](QAction* item, qsizetype position) {
        m_styleMenu->removeAction(item);
        const QList<QAction*> actions = m_styleMenu->actions();
        m_styleMenu->insertAction(actions.value(position, nullptr), item);
    };
    // Counts the items really placed, not the entries read, so a skipped entry leaves no gap in
    // the menu or in the positions handed out for shortcuts.
    qsizetype position = 0;
    for (const VTStyleEntry& entry : styles.enabledEntries()) {
        const QString identifier = entry.identifier();
        if (identifier.isEmpty()) continue;
        // The tag is the style manager's index, which can differ from the menu position. If the
        // entries listed have indexes 0 and 2, the second item sits at position 1 but carries tag
        // 2.
        const qint64 index = styles.indexForEntryWithIdentifier(identifier);
        if (index == VTStyleManager::kNotFound) continue;
        const QString title = entry.name().isEmpty() ? QStringLiteral("Style") : entry.name();
        QAction* item = addItem(m_styleMenu, title, QLatin1String(kStyleItemAction));
        item->setProperty(kTagProperty, index);
        item->setProperty(kGeneratedProperty, true);
        // setPreviewStyleFromMenu tries this identifier before the tag, so a choice still finds
        // its style if the indexes have moved since the menu was built.
        item->setData(identifier);
        VTStyleMenus::applyShortcutForMenuItem(item, position);
        setItemState(item, hasDocument, selected);
        insertAt(item, position);
        ++position;
    }
    // After the loop the position equals the number of styles placed, so None lands directly below
    // the last one. It is added even when there are no styles, and it gets no shortcut here.
    QAction* none = addItem(m_styleMenu, noneTitle(), QLatin1String(kStyleItemAction));
    none->setProperty(kTagProperty, VTStyleManager::kPreviewStyleNoneTag);
    none->setProperty(kGeneratedProperty, true);
    none->setData(QString::fromLatin1(VTStyleManager::kPreviewStyleNoneIdentifier));
    setItemState(none, hasDocument, selected);
    insertAt(none, position);

    // These open windows or pages of their own, so they are enabled even when no document is open
    // and the style items are disabled.
    static const QStringList openers = {"showStyleStealer:", "openGallery:",
                                        "openStyleGenerator:", "openStyleShare:"};
    for (QAction* item : m_styleMenu->actions())
        if (openers.contains(actionOf(item))) item->setEnabled(true);
    m_styleMenu->menuAction()->setVisible(true);
}

// The cheap update: ticks and enabled states change but the items stay. A finished rebuild leaves
// at least the None item, so finding no style item means the menu has yet to be filled, and a full
// rebuild is done instead.
void AppController::refreshStyleMenuSelection() {
    if (!m_styleMenu) return;
    QList<QAction*> items;
    for (QAction* item : m_styleMenu->actions())
        if (isStyleItem(item)) items << item;
    if (items.isEmpty()) {
        rebuildStyleMenu();
        return;
    }
    QObject* document = currentMarkdownDocument();
    const qint64 selected = selectedStyleTagForDocument(document);
    for (QAction* item : items) setItemState(item, document != nullptr, selected);
}

// Turns the chosen item into a style number in two tries, first by identifier and then by tag, and
// applies it to the current document. With no document, or no number found, it beeps and leaves
// everything as it was.
void AppController::setPreviewStyleFromMenu(QAction* sender) {
    if (!sender) return;
    QObject* document = currentMarkdownDocument();
    if (!document) {
        beep();
        return;
    }
    VTStyleManager& styles = VTStyleManager::sharedManager();
    qint64 number = kStyleNotFound;
    const QString identifier = sender->data().toString();
    if (!identifier.isEmpty()) {
        // None is no entry of the style manager, so it gets its own tag instead of an index
        // lookup.
        number = VTStyleManager::isPreviewStyleNoneIdentifier(identifier)
                     ? VTStyleManager::kPreviewStyleNoneTag
                     : styles.indexForEntryWithIdentifier(identifier);
    }
    // The tag is the second try and must be a valid index: with five styles, 0 to 4 are accepted
    // and 5 is refused.
    if (number == kStyleNotFound) {
        const qint64 tag = sender->property(kTagProperty).toLongLong();
        if (tag >= 0 && tag < styles.count()) number = tag;
    }
    // A choice that names no style changes nothing.
    if (number == kStyleNotFound) {
        beep();
        return;
    }
    // The style is applied before the rebuild because the rebuild asks the document for its tag
    // again to place the tick.
    m_documents->applyPreviewStyleChange(document, number);
    rebuildStyleMenu();
}

// ---------------------------------------------------------------------------------------------
// The style windows

namespace {

// Centres the window on each call, even if it is already open and the user has moved it. The frame
// rectangle, title bar included, is what gets centred: an 800 by 600 frame on a 1920 by 1040 area
// starting at 0,0 goes to 560,220. Without a valid screen area it is shown where it is.
void showInFront(QWidget* window) {
    if (!window) return;
    if (QWidget* screenWindow = window->window()) {
        const QRect available = screenWindow->screen() ? screenWindow->screen()->availableGeometry()
                                                       : QRect();
        if (available.isValid()) {
            QRect frame = screenWindow->frameGeometry();
            frame.moveCenter(available.center());
            screenWindow->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

// The window is made on first use and reused while the member holds it. If creation fails the
// member stays unset, so the next call tries again.
void AppController::openGallery() {
    if (!m_styleGalleryWindow) {
        QWidget* window = VTCreateStyleGalleryWindow();
        if (!window) return;
        m_styleGalleryWindow = window;
    }
    showInFront(m_styleGalleryWindow);
}

// Made once and reused like the gallery window. The event filter goes on at creation only, so
// calls for an existing window leave it alone.
void AppController::openStyleGenerator() {
    if (!m_styleGeneratorWindow) {
        QWidget* window = VTCreateStyleGeneratorWindow();
        if (!window) return;
        m_styleGeneratorWindow = window;
        // Closing asks first while the generator holds unsaved CSS (our event filter).
        window->installEventFilter(this);
    }
    showInFront(m_styleGeneratorWindow);
}

// The generator must exist before a style can be loaded into it, and opening it may have failed,
// hence the second test of the member. It is brought forward again only when the style was
// accepted for editing.
void AppController::openStyleGeneratorForEditingStyleAtPath(const QString& path,
                                                            const QString& name) {
    openStyleGenerator();
    if (m_styleGeneratorWindow &&
        VTBeginEditingStyleInGeneratorWindow(m_styleGeneratorWindow, path, name))
        showInFront(m_styleGeneratorWindow);
}

// The custom styles are validated before the settings section and the manager are presented. Each
// step is an optional service and is skipped if not set; the application is activated in every
// case.
void AppController::openStyleManagerWindow() {
    if (m_services.validateCustomStyles) m_services.validateCustomStyles();
    if (m_services.presentSettingsSection)
        m_services.presentSettingsSection(QStringLiteral("Style"));
    if (m_services.openStyleManagerWindow)
        m_services.openStyleManagerWindow();
    else
        DDLogInfo(QStringLiteral("[AppController] The style manager is not available in this build"));
    activateApplication();
}

// An empty address means no maker site is configured; the user is then told so and no page is
// opened. openBrowserExtensions follows the same path with its own page.
void AppController::openStyleShare() {
    const QUrl url = makerSiteURL(QStringLiteral("styleshare/"));
    if (url.isEmpty()) {
        DDLogInfo(QStringLiteral("[AppController] No maker site is set (%1)").arg(kMakerSiteBaseURLKey));
        tellUser(QStringLiteral("Share Your Styles is not available"),
                 QStringLiteral("No web site of Vantry's maker is set in this copy of Vantry, so its Share Your Styles "
                                "page cannot be opened."));
        return;
    }
    openWebPage(url);
}

void AppController::openBrowserExtensions() {
    const QUrl url = makerSiteURL(QStringLiteral("extensions/"));
    if (url.isEmpty()) {
        DDLogInfo(QStringLiteral("[AppController] No maker site is set (%1)").arg(kMakerSiteBaseURLKey));
        tellUser(QStringLiteral("Browser Extensions is not available"),
                 QStringLiteral("No web site of Vantry's maker is set in this copy of Vantry, so its Browser Extensions "
                                "page cannot be opened."));
        return;
    }
    openWebPage(url);
}

// Always starts a fresh stealer: an existing one is closed and deleted first, so at most one is
// held at a time. A non-empty url is entered once the new window is up.
void AppController::showStyleStealerWithURL(const QString& url) {
    DDLogDebug(QStringLiteral("[AppController] ===== SHOW STYLE STEALER CALLED ====="));
    if (m_styleStealerController) {
        DDLogDebug(QStringLiteral("[AppController] Closing existing Style Stealer controller"));
        // The member is cleared before close() so that a close notification sent from inside it no
        // longer matches and the observer below ignores it. The weak pointer then tells whether
        // the old controller survived its own closing and still has to be deleted.
        QPointer<QObject> old = m_styleStealerController;
        m_styleStealerController = nullptr;
        if (auto* stealer = qobject_cast<VTStyleStealerController*>(old.data())) stealer->close();
        if (old) old->deleteLater();
    }
    m_suppressOpenDialog = true;
    DDLogDebug(QStringLiteral("[AppController] Creating new Style Stealer controller"));
    auto* stealer = new VTStyleStealerController(this);
    m_styleStealerController = stealer;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The previous observer was tied to the previous stealer. Leaving it registered would have two
    // handlers answering one close.
    if (m_styleStealerCloseObserver) center.removeObserver(m_styleStealerCloseObserver);
    QPointer<VTStyleStealerController> current(stealer);
    m_styleStealerCloseObserver = center.addObserver(
        QLatin1String(VTStyleStealerController::kWindowDidCloseNotification),
        [this, current](const platform::Notification&) {
            // Only the close of the stealer in hand ends it.
            if (current && current != m_styleStealerController) return;
            styleStealerWindowDidClose();
            platform::NotificationCenter::defaultCenter().removeObserver(m_styleStealerCloseObserver);
            m_styleStealerCloseObserver = 0;
            if (m_styleStealerController) m_styleStealerController->deleteLater();
            m_styleStealerController = nullptr;
        });
    DDLogDebug(QStringLiteral("[AppController] Showing Style Stealer window"));
    stealer->showWindow();
    // Needs the window to have been shown and a field to exist. urlChanged is called explicitly
    // after the text is set, so the stealer takes note of the new address; an empty url leaves the
    // field untouched.
    if (!url.isEmpty() && stealer->urlField()) {
        stealer->urlField()->setText(url);
        stealer->urlChanged();
    }
}

void AppController::showDingusWithProcessor(QAction* sender, const QString& processor) {
    (void)sender;
    if (!m_services.showDingusWithProcessor) {
        DDLogInfo(QStringLiteral("[AppController] The Dingus is not available in this build"));
        return;
    }
    m_services.showDingusWithProcessor(processor);
}

// Opens the Dingus with no processor named, then asks it to load. The two services are tested
// separately, so a missing first one is logged and the load is still requested if its service is
// set.
void AppController::dingusLoad(QAction* sender) {
    showDingusWithProcessor(sender, QString());
    if (m_services.dingusLoad) m_services.dingusLoad();
}
