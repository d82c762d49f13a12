/*
 * Provides the Settings rows that need more than a plain control: pop-ups for styles, fonts and
 * export profiles, buttons for the preferences file, and a picker for outside applications. The
 * widgets store no settings themselves; they read from and write to the shared preferences bridge.
 * In the pop-ups, reload fills the list from the bridge, and a user's choice is written back
 * before onSelectionChange is called, so a listener reads the new value. The style and profile
 * views also reload on a notification, and so keep an observer for as long as they live.
 */
#include "app/settings/VTSettingsSpecialControls.h"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsPreferencesBridge.h"

namespace {
VTSettingsPreferencesBridge& bridge() {
    return VTSettingsPreferencesBridge::shared();
}

// Installs the layout on the view and clears its margins, so the control lines up with the edges
// of its settings row.
QHBoxLayout* rowLayout(QWidget* view, int spacing) {
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QComboBox* makePopup(QWidget* view) {
    auto* popup = new QComboBox(view);
    popup->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return popup;
}

// Takes the keys of the title and the tooltip, not the texts; both are localized here.
QPushButton* makeButton(const QString& titleKey, const QString& tooltipKey, QWidget* parent) {
    auto* button = new QPushButton(VTLocalizedSettingsString(titleKey), parent);
    button->setToolTip(VTLocalizedSettingsString(tooltipKey));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}
}  // namespace

// ---- Preview style

VTSettingsPreviewStylePopupView::VTSettingsPreviewStylePopupView(QWidget* parent)
    : QWidget(parent), m_popup(makePopup(this)) {
    rowLayout(this, 0)->addWidget(m_popup);
    // The activated signal comes from the user's action and not from setCurrentIndex, so filling
    // the pop-up does not write a setting back.
    connect(m_popup, &QComboBox::activated, this, &VTSettingsPreviewStylePopupView::selectionChanged);
    reload();
    // The notification center holds the callback outside the widget, so the callback carries a
    // guarded pointer that turns null once the widget is gone.
    QPointer<VTSettingsPreviewStylePopupView> self(this);
    m_styleMenuObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("styleMenuUpdatedNotification"), [self](const platform::Notification&) {
            if (self) self->reload();
        });
}

VTSettingsPreviewStylePopupView::~VTSettingsPreviewStylePopupView() {
    // Ends the registration made in the constructor; without this the center would keep a callback
    // for each view ever opened.
    platform::NotificationCenter::defaultCenter().removeObserver(m_styleMenuObserver);
}

// Rebuilds the pop-up from the style menu. Each entry keeps its menu tag as data, because skipped
// actions make row numbers and tags differ: tags 0 and 1, a separator, -1 and 9999 give three
// rows, with 9999 in row 2.
void VTSettingsPreviewStylePopupView::reload() {
    // Clearing and refilling moves the current index several times; listeners should not hear of
    // these steps.
    QSignalBlocker blocker(m_popup);
    m_popup->clear();
    // The menu is owned here and deleted on return, so text and tag are copied into the pop-up. A
    // null menu leaves the pop-up empty.
    std::unique_ptr<QMenu> menu(bridge().defaultPreviewStyleMenu());
    for (QAction* action : menu ? menu->actions() : QList<QAction*>{}) {
        const QVariant tag = action->property("tag");
        // The settings menu has no separator and no item for managing styles.
        if (action->isSeparator() || !tag.isValid() || tag.toLongLong() < 0) continue;
        // The entry with this tag gets the settings' own localized title in place of the menu's
        // text.
        const bool none = tag.toLongLong() == 9999;
        m_popup->addItem(none ? VTLocalizedSettingsString(QStringLiteral("setting.previewStyle.none")) : action->text(),
                         tag.toLongLong());
    }
    // Looks for the tag, not the row. If it is not offered, the first row is shown, or none when
    // the list is empty; the stored setting is not changed by that.
    const int index = m_popup->findData(bridge().resolvedDefaultPreviewStyleIndex());
    m_popup->setCurrentIndex(index >= 0 ? index : (m_popup->count() ? 0 : -1));
}

// Passes on the tag kept with the row, not the row number.
void VTSettingsPreviewStylePopupView::selectionChanged(int index) {
    if (index < 0) return;
    bridge().setDefaultPreviewStyleTag(m_popup->itemData(index).toLongLong());
    if (onSelectionChange) onSelectionChange();
}

// ---- Name pop-ups

VTSettingsNamePopupView::VTSettingsNamePopupView(QWidget* parent) : QWidget(parent), m_popup(makePopup(this)) {
    // Only the frame is set up here. The subclasses fill the pop-up in their own constructors,
    // once m_popup exists.
    rowLayout(this, 0)->addWidget(m_popup);
    connect(m_popup, &QComboBox::activated, this, &VTSettingsNamePopupView::selectionChanged);
}

// Fills a pop-up with names and selects the current one; the export profile view uses it as well.
// With "A" and "B" offered and "C" stored, insertMissing gives C, A, B with C selected; without it
// the list stays A, B and A is shown. Nothing is written to the settings in either case.
void VTSettingsNamePopupView::fillNamePopup(QComboBox* popup, const QStringList& names, const QString& current,
                                            bool insertMissing) {
    QSignalBlocker blocker(popup);
    popup->clear();
    // The name is stored as data besides being the label, and the selection handlers read the
    // data.
    for (const QString& name : names) popup->addItem(name, name);
    // Rows were added one for one, so the position in names is also the row. The comparison is
    // exact, case included.
    const int index = names.indexOf(current);
    if (index >= 0) {
        popup->setCurrentIndex(index);
    } else if (!current.isEmpty() && insertMissing) {
        // A stored name that is no longer offered stays visible and selected.
        popup->insertItem(0, current, current);
        popup->setCurrentIndex(0);
    } else {
        // Reached when no name is stored or a missing one may not be added: the first row is
        // shown, or no row if there are none.
        popup->setCurrentIndex(popup->count() ? 0 : -1);
    }
}

// Common to the name pop-ups: the subclass's store decides which setting is written, and the
// listener is called after it.
void VTSettingsNamePopupView::selectionChanged(int index) {
    const QVariant name = index >= 0 ? m_popup->itemData(index) : QVariant();
    // An index of -1 leaves an invalid variant, and this test rejects it together with rows that
    // carry no name.
    if (name.typeId() != QMetaType::QString) return;
    store(name.toString());
    if (onSelectionChange) onSelectionChange();
}

VTSettingsSyntaxStylePopupView::VTSettingsSyntaxStylePopupView(QWidget* parent) : VTSettingsNamePopupView(parent) {
    reload();
}

// Asks the bridge for the offered names as well as the current one, so a call after either has
// changed brings the pop-up up to date.
void VTSettingsSyntaxStylePopupView::reload() {
    fillNamePopup(m_popup, bridge().syntaxStyleNames(), bridge().resolvedDefaultSyntaxStyleName());
}

void VTSettingsSyntaxStylePopupView::store(const QString& name) {
    bridge().setDefaultSyntaxStyleName(name);
}

VTSettingsHeaderFooterFontPopupView::VTSettingsHeaderFooterFontPopupView(QWidget* parent)
    : VTSettingsNamePopupView(parent) {
    reload();
}

// Works as for the syntax styles, with the fonts for headers and footers.
void VTSettingsHeaderFooterFontPopupView::reload() {
    fillNamePopup(m_popup, bridge().headerFooterFontNames(), bridge().resolvedHeaderFooterFontName());
}

void VTSettingsHeaderFooterFontPopupView::store(const QString& name) {
    bridge().setHeaderFooterFontName(name);
}

// ---- Export profiles

VTSettingsExportProfileView::VTSettingsExportProfileView(QWidget* parent)
    : QWidget(parent),
      m_popup(makePopup(this)),
      m_newButton(makeButton(QStringLiteral("setting.exportProfile.new"), QStringLiteral("tooltip.exportProfile.new"), this)),
      m_manageButton(makeButton(QStringLiteral("setting.exportProfile.manage"),
                                QStringLiteral("tooltip.exportProfile.manage"), this)) {
    QHBoxLayout* layout = rowLayout(this, 8);
    layout->addWidget(m_popup, 1);
    layout->addWidget(m_newButton);
    layout->addWidget(m_manageButton);
    connect(m_popup, &QComboBox::activated, this, &VTSettingsExportProfileView::profileChanged);
    // The two buttons just start the bridge's action and do not touch the pop-up. A changed list
    // arrives through the notification observed below.
    connect(m_newButton, &QPushButton::clicked, this, [] { bridge().createNewExportProfile(); });
    connect(m_manageButton, &QPushButton::clicked, this, [] { bridge().manageExportProfiles(); });
    reload();
    QPointer<VTSettingsExportProfileView> self(this);
    // Kept so that the destructor can remove the observer; the guarded pointer covers a callback
    // that outlives the view.
    m_profileObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("ExportProfileDidChange"), [self](const platform::Notification&) {
            if (self) self->reload();
        });
}

VTSettingsExportProfileView::~VTSettingsExportProfileView() {
    platform::NotificationCenter::defaultCenter().removeObserver(m_profileObserver);
}

// Passing false means that a current profile which is not among the names is not added as a row;
// the first profile is shown instead.
void VTSettingsExportProfileView::reload() {
    VTSettingsNamePopupView::fillNamePopup(m_popup, bridge().exportProfileNames(), bridge().currentExportProfileName(),
                                           false);
}

// Switches the pop-up and both buttons together. reload leaves this state alone, so a disabled
// view stays disabled when the profiles change.
void VTSettingsExportProfileView::setControlsEnabled(bool enabled) {
    m_popup->setEnabled(enabled);
    m_newButton->setEnabled(enabled);
    m_manageButton->setEnabled(enabled);
}

// The name kept with the row selects the profile; an entry without one is ignored.
void VTSettingsExportProfileView::profileChanged(int index) {
    const QVariant name = index >= 0 ? m_popup->itemData(index) : QVariant();
    if (name.typeId() != QMetaType::QString) return;
    bridge().selectExportProfileWithName(name.toString());
    if (onSelectionChange) onSelectionChange();
}

// ---- Preferences file

VTSettingsPreferencesBackupView::VTSettingsPreferencesBackupView(QWidget* parent) : QWidget(parent) {
    // Two buttons that hand over to the bridge. There is no value to show, so this view has
    // neither a reload nor an observer.
    QHBoxLayout* layout = rowLayout(this, 8);
    auto* exportButton = makeButton(QStringLiteral("setting.settingsBackup.export"),
                                    QStringLiteral("tooltip.settingsBackup.export"), this);
    auto* importButton = makeButton(QStringLiteral("setting.settingsBackup.import"),
                                    QStringLiteral("tooltip.settingsBackup.import"), this);
    layout->addWidget(exportButton);
    layout->addWidget(importButton);
    // The stretch takes up the spare width and keeps the fixed-size buttons together at the
    // leading edge.
    layout->addStretch(1);
    connect(exportButton, &QPushButton::clicked, this, [] { bridge().exportPreferences(); });
    connect(importButton, &QPushButton::clicked, this, [] { bridge().importPreferences(); });
}

// ---- Outside applications

VTSettingsExternalAppPickerView::VTSettingsExternalAppPickerView(const QString& preferenceKey, QWidget* parent)
    : QWidget(parent), m_key(preferenceKey), m_button(new QPushButton(this)), m_clearButton(new QToolButton(this)) {
    // One class serves several applications: the preference key given here selects the stored
    // choice, the picker's target and the tooltip.
    QHBoxLayout* layout = rowLayout(this, 6);
    m_button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_clearButton->setAutoRaise(true);
    // The second theme icon stands in when the theme has no "edit-clear".
    m_clearButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"), QIcon::fromTheme(QStringLiteral("window-close"))));
    if (m_clearButton->icon().isNull()) m_clearButton->setText(QStringLiteral("✕"));  // no icon theme
    m_clearButton->setProperty("symbolName", QStringLiteral("xmark.circle"));
    // Drawn at full strength while there is something to clear, dimmed otherwise.
    m_clearOpacity = new QGraphicsOpacityEffect(m_clearButton);
    // The button takes ownership of the effect; m_clearOpacity is kept so that reload can change
    // its strength.
    m_clearButton->setGraphicsEffect(m_clearOpacity);
    m_clearButton->setFixedSize(20, 20);
    m_clearButton->setToolTip(clearButtonToolTip());
    layout->addWidget(m_button, 1);
    layout->addWidget(m_clearButton);
    connect(m_button, &QPushButton::clicked, this, &VTSettingsExternalAppPickerView::showPicker);
    connect(m_clearButton, &QToolButton::clicked, this, &VTSettingsExternalAppPickerView::clearSelection);
    // Comes last because reload uses both buttons and the opacity effect.
    reload();
}

// Two keys have a wording of their own; any other key gets the one for a text editor.
QString VTSettingsExternalAppPickerView::clearButtonToolTip() const {
    if (m_key == QLatin1String("externalImageEditor"))
        return VTLocalizedSettingsString(QStringLiteral("setting.externalApp.clear.tooltip.imageEditor"));
    if (m_key == QLatin1String("externalMarkupEditor"))
        return VTLocalizedSettingsString(QStringLiteral("setting.externalApp.clear.tooltip.markupEditor"));
    return VTLocalizedSettingsString(QStringLiteral("setting.externalApp.clear.tooltip.textEditor"));
}

// Asks the bridge afresh instead of reading the button's text, which shows a prompt when nothing
// is chosen.
bool VTSettingsExternalAppPickerView::hasSelection() const {
    return !bridge().externalAppDisplayNameForPreferenceKey(m_key).isEmpty();
}

// One empty or filled name decides everything: the button shows the prompt or the application, and
// the clear button is dimmed and disabled or full and usable.
void VTSettingsExternalAppPickerView::reload() {
    const QString name = bridge().externalAppDisplayNameForPreferenceKey(m_key);
    m_button->setText(name.isEmpty() ? VTLocalizedSettingsString(QStringLiteral("setting.externalApp.chooseApp")) : name);
    m_clearButton->setEnabled(!name.isEmpty());
    m_clearOpacity->setOpacity(name.isEmpty() ? 0.35 : 1.0);
}

// Opens the picker at the button and updates the view after the bridge calls back. The view may
// have been closed by then, hence the guarded pointer.
void VTSettingsExternalAppPickerView::showPicker() {
    QPointer<VTSettingsExternalAppPickerView> self(this);
    bridge().presentExternalAppPickerForPreferenceKey(m_key, m_button, [self] {
        // Waits for the next turn of the event loop, so reload and the listener run after the
        // picker's callback has returned. The application is the timer's context, so the guarded
        // pointer has to be tested again when it fires.
        QTimer::singleShot(0, qApp, [self] {
            if (!self) return;
            self->reload();
            if (self->onSelectionChange) self->onSelectionChange();
        });
    });
}

// Clears the stored choice first, so that reload finds no name and shows the prompt; the listener
// is told last.
void VTSettingsExternalAppPickerView::clearSelection() {
    bridge().clearExternalAppPreferenceForPreferenceKey(m_key);
    reload();
    if (onSelectionChange) onSelectionChange();
}
