// Style menus of the window's popup and the export panels, their shortcuts, keeping the popups
// in step with the active style, and the notifications that rebuild or re-render.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/preview/VTStyleMenus.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

using namespace VTPreviewStyleSupport;

namespace {

constexpr qint64 kNone = processing::StyleManager::kNoneTag;
constexpr qint64 kNotFound = VTPreviewStyleState::kStyleNotFound;
const QLatin1String kPreviewStyleChanged("previewStyleChanged:");
const QLatin1String kOpenStylePreferences("openStylePreferencesFromMenu:");

QString settingsText(const QString& key, const QString& english) {
    return vtlocalized::lookup(key, QStringLiteral("Settings"), {{key, english}});
}

// Programmatic selection never reaches previewStyleChanged.
class SuppressScope {
  public:
    // The former value is saved before the flag is set, and the destructor restores it instead of
    // writing false. Scopes can therefore nest: refreshStyleMenu holds one while
    // syncPreviewStyleButtonSelectionForStyleNum opens another, and the flag stays true when the
    // inner one ends.
    explicit SuppressScope(VTDocumentPreviewStyle& document)
        : m_document(document), m_was(document.suppressPreviewStyleChanged()) {
        document.setSuppressPreviewStyleChanged(true);
    }
    ~SuppressScope() { m_document.setSuppressPreviewStyleChanged(m_was); }

  private:
    VTDocumentPreviewStyle& m_document;
    bool m_was;
};

}  // namespace

// Each style item carries its list index as "tag", its identifier as data and the action name as
// "vtAction". The popup code below finds items by identifier first and by tag second, so these
// have to stay in step with the list. With a null parent the caller has to see to the menu's
// lifetime.
QMenu* VTStyleMenus::styleMenu(const QString& action, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Style"), parent);
    auto list = styles();
    qsizetype count = 0;
    for (const QVariant& item : list->enabledEntries()) {
        const QVariantMap entry = item.toMap();
        const QString identifier = entryString(entry, "identifier");
        const qint64 index = list->indexForEntryWithIdentifier(identifier);
        if (index == kNotFound) continue;
        const QString name = entryString(entry, "name");
        QAction* styleItem = menu->addAction(name.isEmpty() ? QStringLiteral("Style") : name);
        // The tag is the style list's own index, not the position in this menu, which differs as
        // soon as an entry is left out.
        styleItem->setProperty("tag", index);
        styleItem->setProperty("vtAction", action);
        styleItem->setData(identifier);
        // The counter moves only for items that were added, so a skipped entry leaves no gap in
        // the shortcuts.
        applyShortcutForMenuItem(styleItem, count++);
        // The application's Style menu holds the same keys; here they only label the items
        // (and act while this menu is open), or a press would be ambiguous and do nothing.
        styleItem->setShortcutContext(Qt::WidgetShortcut);
    }
    QAction* none = menu->addAction(settingsText(QStringLiteral("setting.previewStyle.none"),
                                                 QStringLiteral("None")));
    none->setProperty("tag", kNone);
    none->setProperty("vtAction", action.isEmpty() ? QString(kPreviewStyleChanged) : action);
    // None has a string identifier too, so a menu without a single style still counts as built in
    // previewStyleMenuNeedsRebuild.
    none->setData(QString::fromLatin1(processing::StyleManager::kNoneIdentifier));
    // Only a menu made for previewStyleChanged gets the manage item. It has no identifier as data,
    // so a lookup by identifier does not land on it.
    if (action == kPreviewStyleChanged) {
        menu->addSeparator();
        QAction* manage = menu->addAction(settingsText(QStringLiteral("setting.manageStyles.menu"),
                                                       QStringLiteral("Manage Styles…")));
        manage->setProperty("tag", qint64(-1));
        manage->setProperty("vtAction", QString(kOpenStylePreferences));
    }
    return menu;
}

QMenu* VTStyleMenus::wordStyleMenu(const QString& action, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("DOCX Style"), parent);
    auto environment = VTDocumentStyleEnvironment::shared();
    const QStringList names = environment->wordStyles();
    for (qsizetype i = 0; i < names.size(); ++i) {
        QAction* item = menu->addAction(names.at(i));
        item->setProperty("tag", qint64(i));
        item->setProperty("vtAction", action);
    }
    // Only a sandboxed build has a folder to choose; Linux has none, so this never shows.
    if (environment->isMacAppStoreSandboxed()) {
        if (!names.isEmpty()) menu->addSeparator();
        QAction* choose = menu->addAction(QStringLiteral("Choose Custom Word Styles Folder…"));
        choose->setProperty("vtAction", QStringLiteral("chooseCustomWordStylesFolder:"));
    }
    return menu;
}

// The stored preference wins. Otherwise the tabbing mode has to be known and be 0; with no shell
// to ask, the answer is false.
bool VTStyleMenus::commandNumberSelectsStyles() {
    if (defaults().boolForKey(QStringLiteral("useCommandNumberForStyles"))) return true;
    const std::optional<qint64> mode = VTDocumentStyleEnvironment::shared()->documentTabbingMode();
    return mode && *mode == 0;
}

// Walks the groups, taking each group's size off the index until it fits. With plain Ctrl digits
// allowed, indexes 0 to 8 get Ctrl+1 to Ctrl+9, 9 to 18 get Ctrl+Alt+1 to Ctrl+Alt+0, and 19 to 28
// get Ctrl+Meta in the same way. Without them the Alt group starts at 0 and the Meta group at 10,
// so index 20 is the first without a shortcut.
void VTStyleMenus::applyShortcutForMenuItem(QAction* item, qsizetype index) {
    if (!item) return;
    // Command is Ctrl, Option is Alt, Control is Meta.
    struct Group {
        int keys;
        Qt::KeyboardModifiers modifiers;
    };
    static const QString tenKeys = QStringLiteral("1234567890");
    QList<Group> groups;
    if (commandNumberSelectsStyles()) groups << Group{9, Qt::ControlModifier};
    groups << Group{10, Qt::AltModifier | Qt::ControlModifier}
           << Group{10, Qt::MetaModifier | Qt::ControlModifier};
    qsizetype i = index;
    for (const Group& group : groups) {
        if (i >= 0 && i < group.keys) {
            // Qt's digit key codes equal the character codes, so the character converts directly.
            // The zero stands last in the string, which gives it to the tenth item of a group.
            const Qt::Key key = Qt::Key(tenKeys.at(i).unicode());
            item->setShortcut(QKeySequence(group.modifiers | key));
            return;
        }
        i -= group.keys;
    }
    // An index past the last group, or a negative one, clears whatever shortcut the item had.
    item->setShortcut(QKeySequence());
}

void VTDocumentPreviewStyle::openStylePreferencesFromMenu() {
    VTDocumentStyleEnvironment::shared()->openSettingsSection(QStringLiteral("Style"));
}

// The menu counts as built once one item holds a string identifier. Without a popup button there
// is nothing to build, so the answer is false.
bool VTDocumentPreviewStyle::previewStyleMenuNeedsRebuild() const {
    if (!previewStyleButton()) return false;
    for (QAction* item : previewStyleButton()->items()) {
        if (item->isSeparator() || item->property("vtAction").toString() == kOpenStylePreferences)
            continue;
        if (item->data().typeId() == QMetaType::QString) return false;
    }
    return true;
}

void VTDocumentPreviewStyle::ensurePreviewStyleMenuIsBuilt() {
    if (!previewStyleMenuNeedsRebuild()) return;
    // Installing a menu can change the popup's selection, which must not be taken for a choice by
    // the user.
    SuppressScope suppress(*this);
    previewStyleButton()->setStyleMenu(VTStyleMenus::styleMenu(kPreviewStyleChanged));
}

// The document's active identifier takes precedence over n, which is used to find an identifier
// only when there is none. For example, n = 3 with no active identifier looks up entry 3 and
// selects the item with its identifier; if the popup has no such item, the item tagged 3 is tried.
// Numbers from 0 to 999 are taken as list indexes, and kNone is handled apart.
void VTDocumentPreviewStyle::syncPreviewStyleButtonSelectionForStyleNum(qint64 n) {
    SuppressScope suppress(*this);
    QString identifier = VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier();
    if (identifier.isEmpty() && n == kNone)
        identifier = QString::fromLatin1(processing::StyleManager::kNoneIdentifier);
    else if (identifier.isEmpty() && n >= 0 && n <= 999)
        identifier = entryString(styles()->entryAtIndex(n), "identifier");
    if (!identifier.isEmpty() && previewStyleButton()) {
        if (QAction* item = previewStyleButton()->itemWithRepresentedObject(identifier)) {
            previewStyleButton()->selectItem(item);
            return;
        }
        DDLogWarn(QStringLiteral("[PreviewStyle] Popup has no item for identifier %1 (index %2); "
                                 "falling back to tag lookup")
                      .arg(identifier)
                      .arg(n));
    }
    if (n == kNone) {
        if (previewStyleButton()) previewStyleButton()->selectItemWithTag(kNone);
    } else if (n >= 0 && n <= 999 && previewStyleButton()) {
        if (!previewStyleButton()->selectItemWithTag(n)) {
            // When selecting by tag fails, the item's position is tried before the failure is
            // logged.
            const qsizetype index = previewStyleButton()->indexOfItemWithTag(n);
            if (index >= 0)
                previewStyleButton()->selectItemAtIndex(index);
            else
                DDLogWarn(QStringLiteral("[PreviewStyle] Failed to sync popup to style index %1")
                              .arg(n));
        }
    }
}

// Rebuilds the popup's menu later on the main queue and then selects the active style again.
void VTDocumentPreviewStyle::refreshStyleMenu() {
    if (!m_document.flags().shouldReload()) return;
    QString identifier = VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier();
    // Taken now, before the rebuild replaces the items: with no active identifier in the state,
    // the popup's present selection is the only record of the choice.
    if (identifier.isEmpty() && previewStyleButton() && previewStyleButton()->selectedItem() &&
        previewStyleButton()->selectedItem()->data().typeId() == QMetaType::QString)
        identifier = previewStyleButton()->selectedItem()->data().toString();
    QPointer<MarkdownDocument> self(&m_document);
    platform::dispatchMainAsync([self, this, identifier] {
        // The document may be gone by the time this runs. The captured this is used only after the
        // check, which relies on this object living as long as its document.
        if (!self) return;
        MarkdownDocument& d = *self;
        SuppressScope suppress(*this);
        if (VTStylePopupButton* popup = previewStyleButton()) {
            popup->setStyleMenu(VTStyleMenus::styleMenu(kPreviewStyleChanged));
            QAction* match = identifier.isEmpty() ? nullptr : popup->itemWithRepresentedObject(identifier);
            if (match) {
                popup->selectItem(match);
            } else if (!popup->items().isEmpty()) {
                // Reached when the new menu has no item for the remembered identifier. The stored
                // index comes first, then the entry whose file is the active stylesheet, and last
                // the selected tag. If none of them gives a style, the selection is left as the
                // new menu set it.
                if (VTPreviewStyleState::of(d).m_activePreviewStyleIndex != kNotFound) {
                    syncPreviewStyleButtonSelectionForStyleNum(
                        VTPreviewStyleState::of(d).m_activePreviewStyleIndex);
                } else {
                    qint64 found = kNotFound;
                    const QString css = standardized(VTPreviewStyleState::of(d).cssPath());
                    auto list = styles();
                    for (const QVariant& item : list->orderedEntries()) {
                        const QVariantMap entry = item.toMap();
                        // A built-in entry's stylesheet path is worked out by
                        // cssPathFromStyleEntry, while other entries state theirs under "path".
                        const QString own = entryBool(entry, "isBuiltin")
                                                ? cssPathFromStyleEntry(entry)
                                                : entryString(entry, "path");
                        // Empty paths are passed over on both sides, or a document without a
                        // stylesheet could match an entry without a path.
                        if (css.isEmpty() || own.isEmpty() || standardized(own) != css) continue;
                        found = list->indexForEntryWithIdentifier(entryString(entry, "identifier"));
                        // A matching entry that has no index does not end the search; a later one
                        // with the same path may have one.
                        if (found != kNotFound) break;
                    }
                    if (found == kNotFound)
                        found = VTPreviewStyleState::of(d).selectedPreviewStyleTag();
                    if (found != kNotFound) syncPreviewStyleButtonSelectionForStyleNum(found);
                }
            }
        }
    });
}

// Makes the next render start afresh by clearing the remembered texts and setting the first-load
// and hard-refresh flags. The two old texts are cleared even when the document should not reload,
// while everything else depends on shouldReload(). The flags have to be set before the folder
// reload or preview refresh further down.
void VTDocumentPreviewStyle::preferenceUpdateHandler(const platform::Notification& notification) {
    if (notification.name != QLatin1String("preferencesUpdatedNotification")) return;
    m_document.renderTexts().m_oldText = QStringLiteral("");
    m_document.renderTexts().m_oldText2 = QString();
    if (m_document.flags().shouldReload()) {
        m_document.flags().setHardRefresh(true);
        m_document.setVeryFirstLoad(true);
        m_document.flags().setFirstLoad(true);
        m_document.renderTexts().m_pendingStyleFullHTMLLoad = true;
        m_document.renderTexts().m_lastDiffHTML.clear();
        m_document.renderTexts().m_lastProcessedSourceTextForDiff.clear();
        VTScrivenerPreviewState::of(m_document).setLastScrivenerCompiledMarkdownForDiff(QString());
        // The guard keeps a preference update that arrives during a style change from starting
        // another one. Negative tags are not applied.
        if (!m_document.isHTML() && !m_isApplyingPreviewStyleChange) {
            const qint64 n = selectedPreviewStyleTag();
            if (n >= 0) setPreviewStyle(n);
        }
        if (m_document.isFolder()) {
            VTFolderWatchDisplay::of(m_document).reloadFolder();
        } else {
            if (m_document.isScrivenerDocument() && !m_document.baseURL().isEmpty()) {
                DDLogInfo(QStringLiteral("Preference update for Scrivener document, re-rendering "
                                         "with new preferences"));
                m_document.setText(QString());
            }
            // The raise after this re-render is held back in memory; the user's switches
            // ("raiseWindowOnUpdate", "bringUpdatedDocumentToFront") stay as stored.
            m_suppressWindowRaiseOnUpdate = true;
            refreshPreview(&m_document);
        }
        DDLogDebug(QStringLiteral("Preference update"));
        // Comes after setPreviewStyle, because refreshStyleMenu reads the active identifier at
        // once and only the rebuild is queued.
        refreshStyleMenu();
    }
}

// Acts only when the saved path and the document's stylesheet are the same file after
// standardizing, so saving another style does not render this document again. A notification
// without a non-empty string path is ignored.
void VTDocumentPreviewStyle::styleFileSaved(const platform::Notification& notification) {
    const QVariant saved = notification.userInfo.value(QStringLiteral("path"));
    if (saved.typeId() != QMetaType::QString || saved.toString().isEmpty()) return;
    const QString css = VTPreviewStyleState::of(m_document).cssPath();
    if (css.isEmpty() || standardized(css) != standardized(saved.toString())) return;
    refreshPreview(nullptr);
}

// The title is refreshed from the main queue, not inside the notifying call, and the guarded
// pointer turns this into a no-op if the document is gone by then.
void VTDocumentPreviewStyle::userDefaultsDidChange() {
    QPointer<MarkdownDocument> self(&m_document);
    platform::dispatchMainAsync([self] {
        if (self) self->refreshWindowTitle();
    });
}
