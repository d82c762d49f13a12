/*
 * Lets the user pick, save, create, rename, describe, copy and delete export profiles, through a
 * pop-up with two buttons and a separate table window. Both widgets take their data from the
 * shared ExportProfileManager and keep no profile contents of their own. After a change they
 * either reload directly or react to a notification, which rebuilds the pop-up or the table from
 * the manager. In the table window, row numbers are indexes into m_profileNames, so the table and
 * that list must be refilled together. Steps that ask for a name go through one replaceable
 * prompt, and failures end in an alert.
 */
#include "app/export/ExportProfileManagementWindowController.h"

#include <QCloseEvent>
#include <algorithm>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/document/VTAccessPrompter.h"
#include "app/export/ExportProfileManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

// A function-local static is built on first use, so a replacement prompt can be installed from
// anywhere without depending on the order in which statics are initialised. While it holds an
// empty function it tests false, and the input dialog is used.
VTProfileNamePrompt& namePrompt() {
    static VTProfileNamePrompt prompt;
    return prompt;
}

// Marks a description cell whose text is only a hint. Qt::UserRole itself holds the column
// identifiers on the header items, hence the next role up.
constexpr int kPlaceholderRole = Qt::UserRole + 1;

void alert(const QString& title, const QString& message, QWidget* anchor, VTAlertRequest::Style style) {
    VTAlertRequest request;
    request.messageText = title;
    request.informativeText = message;
    request.buttons = {QStringLiteral("OK")};
    request.style = style;
    // A hidden or null anchor is replaced by null, so the alert is never tied to a window that is
    // not on screen.
    VTSharedAccessPrompter()->runAlert(request, anchor && anchor->isVisible() ? anchor : nullptr);
}

}  // namespace

void VTSetProfileNamePrompt(VTProfileNamePrompt prompt) { namePrompt() = std::move(prompt); }

std::optional<QString> VTAskForProfileName(const QString& title, const QString& informative, const QString& initial,
                                           const QString& okButton, QWidget* parent) {
    // The replacement gets no parent widget, and its answer is returned unchanged.
    if (namePrompt()) return namePrompt()(title, informative, initial, okButton);
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(informative);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(okButton);
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Accepting with an empty field returns an empty string, which is not the same as the empty
    // optional of a cancel. Callers therefore check twice: first for an answer at all, then for
    // text left after trimming.
    return dialog.textValue();
}

// ---- The management window

ExportProfileManagementWindowController::ExportProfileManagementWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Export Profiles"));
    resize(560, 360);
    auto* layout = new QVBoxLayout(this);
    profilesTableView = new QTableWidget(0, 2, this);
    auto* nameHeader = new QTableWidgetItem(QStringLiteral("Name"));
    // The identifier travels with the header item, and columnWithIdentifier searches for it there.
    // The filling and committing code relies on this lookup instead of fixed column numbers, so a
    // column created without its identifier would not be found.
    nameHeader->setData(Qt::UserRole, QString::fromLatin1(kNameColumn));
    auto* descriptionHeader = new QTableWidgetItem(QStringLiteral("Description"));
    descriptionHeader->setData(Qt::UserRole, QString::fromLatin1(kDescriptionColumn));
    profilesTableView->setHorizontalHeaderItem(0, nameHeader);
    profilesTableView->setHorizontalHeaderItem(1, descriptionHeader);
    profilesTableView->horizontalHeader()->setStretchLastSection(true);
    profilesTableView->verticalHeader()->hide();
    profilesTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    profilesTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    profilesTableView->setAlternatingRowColors(true);
    profilesTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                       QAbstractItemView::SelectedClicked);
    layout->addWidget(profilesTableView, 1);
    auto* buttons = new QHBoxLayout;
    addButton = new QPushButton(QStringLiteral("Add"), this);
    removeButton = new QPushButton(QStringLiteral("Remove"), this);
    duplicateButton = new QPushButton(QStringLiteral("Duplicate"), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addWidget(duplicateButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);

    connect(addButton, &QPushButton::clicked, this, &ExportProfileManagementWindowController::addProfile);
    connect(removeButton, &QPushButton::clicked, this, &ExportProfileManagementWindowController::removeProfile);
    connect(duplicateButton, &QPushButton::clicked, this, &ExportProfileManagementWindowController::duplicateProfile);
    connect(closeButton, &QPushButton::clicked, this, &ExportProfileManagementWindowController::closeWindow);
    connect(profilesTableView, &QTableWidget::itemSelectionChanged, this,
            &ExportProfileManagementWindowController::updateButtonStates);
    // Putting an item into the table also raises itemChanged. Without the m_filling test, each
    // refresh would be taken for user edits and sent back to the manager as renames and new
    // descriptions.
    connect(profilesTableView, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling) commitItem(item);
    });
    // An edit left without a change ends the name editing too.
    connect(profilesTableView->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { m_isEditingProfileName = false; });

    // Runs before the observers are registered, so a change announced here does not reach this
    // window while it is being built. The refresh that ends the constructor reads the result.
    ExportProfileManager::sharedManager().setupDefaultProfileIfNeeded();
    QPointer<ExportProfileManagementWindowController> self(this);
    // Refilling replaces the table items, which would pull the cell from under an open name
    // editor, so notifications are ignored during a name edit. A committed name queues its own
    // refresh in commitItem and catches up on what was skipped.
    auto refresh = [self](const platform::Notification&) {
        if (self && !self->m_isEditingProfileName) self->refreshProfileList();
    };
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(QString::fromLatin1(ExportProfileManager::kDidChangeNotification), refresh));
    m_observers.push_back(center.addObserver(QString::fromLatin1(ExportProfileManager::kDidSaveNotification), refresh));
    refreshProfileList();
}

ExportProfileManagementWindowController::~ExportProfileManagementWindowController() {
    // The tokens are the only link back to the registrations, so each one given out in the
    // constructor must be stored in m_observers and returned here.
    for (quint64 token : m_observers) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The table closes its editor as it goes, after this destructor: it must not reach back.
    if (profilesTableView) {
        profilesTableView->itemDelegate()->disconnect(this);
        profilesTableView->disconnect(this);
    }
}

int ExportProfileManagementWindowController::columnWithIdentifier(const QString& identifier) const {
    for (int c = 0; c < profilesTableView->columnCount(); ++c)
        if (profilesTableView->horizontalHeaderItem(c)->data(Qt::UserRole).toString() == identifier) return c;
    return -1;
}

void ExportProfileManagementWindowController::showWindow() {
    show();
    raise();
    activateWindow();
    // The owner sets shouldCreateNewProfile before calling this. The window is shown first because
    // the new name is then edited in the visible table.
    if (shouldCreateNewProfile) createNewProfileAndEdit();
}

// Rebuilds all rows from the manager. Items are replaced, not updated, so pointers to old items
// are invalid afterwards; this is why commitItem only queues this call.
void ExportProfileManagementWindowController::refreshProfileList() {
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    m_profileNames = manager.profileNames();
    const int nameColumn = columnWithIdentifier(QString::fromLatin1(kNameColumn));
    const int descriptionColumn = columnWithIdentifier(QString::fromLatin1(kDescriptionColumn));
    // Read before the row count changes, since shrinking the table can move the current row.
    const int selected = profilesTableView->currentRow();
    m_filling = true;
    profilesTableView->setRowCount(int(m_profileNames.size()));
    for (int row = 0; row < m_profileNames.size(); ++row) {
        const QString& name = m_profileNames[row];
        auto* nameItem = new QTableWidgetItem(name);
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        // The name "Default" is compared exactly, and that row gets no editable flag, so its name
        // cannot be changed in place. Its description stays editable like the others.
        nameItem->setFlags(name == QLatin1String("Default") ? flags : flags | Qt::ItemIsEditable);
        profilesTableView->setItem(row, nameColumn, nameItem);
        const QString description = manager.descriptionForProfile(name);
        auto* descriptionItem = new QTableWidgetItem;
        if (description.isEmpty()) {
            descriptionItem->setText(name == QLatin1String("Default") ? QStringLiteral("System default export settings")
                                                                      : QStringLiteral("Click to add description"));
            // The role lets commitItem tell the hint from a description the user really typed,
            // even if the two have the same wording. It survives an edit, because the editor only
            // changes the text.
            descriptionItem->setData(kPlaceholderRole, true);
            descriptionItem->setForeground(palette().color(QPalette::PlaceholderText));
        } else {
            descriptionItem->setText(description);
        }
        descriptionItem->setFlags(flags | Qt::ItemIsEditable);
        profilesTableView->setItem(row, descriptionColumn, descriptionItem);
    }
    m_filling = false;
    // The selection is restored by position, not by name. With three profiles and row 1 removed,
    // row 1 is selected again and now holds the profile that used to be in row 2. If the last row
    // was removed, its old number is out of range and is not selected again.
    if (selected >= 0 && selected < profilesTableView->rowCount()) profilesTableView->selectRow(selected);
    updateButtonStates();
}

void ExportProfileManagementWindowController::updateButtonStates() {
    const int row = profilesTableView->currentRow();
    // A table can keep a current row while nothing is selected, so both are tested. The range test
    // also guards the lookup in the next statement, which is reached only when selected is true.
    const bool selected = row >= 0 && row < m_profileNames.size() && !profilesTableView->selectedItems().isEmpty();
    removeButton->setEnabled(selected && m_profileNames[row] != QLatin1String("Default"));
    duplicateButton->setEnabled(selected);
    addButton->setEnabled(true);
    closeButton->setEnabled(true);
}

// Compares without regard to case, so a name differing only in capitals counts as taken. With "new
// profile" and "New Profile 2" present, the base name is taken, n = 2 is taken, and "New Profile
// 3" is returned. The list is finite, so the loop finds a free number.
QString ExportProfileManagementWindowController::generateUniqueProfileName() const {
    const QStringList names = ExportProfileManager::sharedManager().profileNames();
    auto exists = [&names](const QString& candidate) {
        return std::any_of(names.begin(), names.end(),
                           [&candidate](const QString& n) { return n.compare(candidate, Qt::CaseInsensitive) == 0; });
    };
    const QString base = QStringLiteral("New Profile");
    if (!exists(base)) return base;
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(base).arg(n);
        if (!exists(candidate)) return candidate;
    }
}

void ExportProfileManagementWindowController::addProfile() {
    const QString name = generateUniqueProfileName();
    VTError error;
    if (!ExportProfileManager::sharedManager().createProfileWithName(name, &error)) {
        showError(QStringLiteral("Failed to Create Profile"), error.message);
        return;
    }
    // The table must contain the new name before editing is scheduled, because the row is later
    // looked up in m_profileNames.
    refreshProfileList();
    selectNewProfileForEditing(name);
}

// Unlike addProfile, this also stores the current settings in the new profile. Creating and saving
// are two steps, so if the save fails the new profile is deleted again and no half-made entry
// stays in the list.
void ExportProfileManagementWindowController::createNewProfileAndEdit() {
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    const QString name = generateUniqueProfileName();
    VTError error;
    if (manager.createProfileWithName(name, &error)) {
        if (manager.saveCurrentPreferencesToProfile(name)) {
            refreshProfileList();
            selectNewProfileForEditing(name);
        } else {
            manager.deleteProfileWithName(name);
            showError(QStringLiteral("Profile Creation Failed"), QStringLiteral("Failed to save current settings to new profile."));
        }
    } else {
        showError(QStringLiteral("Profile Creation Failed"),
                  error.message.isEmpty() ? QStringLiteral("Failed to create profile.") : error.message);
    }
    // Cleared on success and on failure alike, so showing the window again does not create another
    // profile unless the owner asks anew.
    shouldCreateNewProfile = false;
}

void ExportProfileManagementWindowController::selectNewProfileForEditing(const QString& name) {
    QPointer<ExportProfileManagementWindowController> self(this);
    // Two later turns: the table is reloaded before the cell is edited.
    QTimer::singleShot(0, this, [self, name] {
        if (!self) return;
        // Listeners hear of the profile one turn before editing starts, so a reload they trigger
        // is done by then.
        Q_EMIT self->profileManagementWindowDidCreateProfile(name);
        QTimer::singleShot(0, self, [self, name] {
            if (!self) return;
            // The row is looked up only now, since a reload in between may have moved the profile.
            // If it has gone, indexOf gives -1 and no editor is opened.
            const int row = int(self->m_profileNames.indexOf(name));
            if (row >= 0) self->startEditingProfileNameAtRow(row);
        });
    });
}

void ExportProfileManagementWindowController::startEditingProfileNameAtRow(int row) {
    if (row < 0 || row >= m_profileNames.size()) return;
    profilesTableView->selectRow(row);
    // Set before the editor opens, so that a notification arriving from here on cannot rebuild the
    // table beneath it. It is cleared when the editor closes or the name is committed.
    m_isEditingProfileName = true;
    int column = columnWithIdentifier(QString::fromLatin1(kNameColumn));
    if (column < 0) column = 0;
    QTableWidgetItem* item = profilesTableView->item(row, column);
    profilesTableView->setCurrentItem(item);
    profilesTableView->editItem(item);
    // The editor is a child of the table's viewport, not of the item, so it has to be searched for
    // there. With its text selected, the first key typed replaces the generated name.
    for (QLineEdit* editor : profilesTableView->viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible()) editor->selectAll();
}

// Handles a finished edit of either column. The list still holds the old name at this row, and
// that is how the manager is told which profile is meant. Refreshes are queued with a zero timer,
// because rebuilding at once would delete the item whose change is still being signalled.
void ExportProfileManagementWindowController::commitItem(QTableWidgetItem* item) {
    const int row = item->row(), column = item->column();
    if (row < 0 || row >= m_profileNames.size()) return;
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    const QString oldName = m_profileNames[row];
    const QString text = item->text().trimmed();
    if (column == columnWithIdentifier(QString::fromLatin1(kNameColumn))) {
        const bool wasEditing = m_isEditingProfileName;
        m_isEditingProfileName = false;
        // Nothing is renamed, but the cell may show blanks or stray spaces, so the refresh writes
        // the stored name back. Typing " Web " over "Web" trims to the old name and ends here;
        // typing "web" differs and goes on to the manager.
        if (text.isEmpty() || text == oldName) {
            QTimer::singleShot(0, this, &ExportProfileManagementWindowController::refreshProfileList);
            return;
        }
        VTError error;
        if (manager.renameProfile(oldName, text, &error)) {
            QTimer::singleShot(0, this, &ExportProfileManagementWindowController::refreshProfileList);
            Q_EMIT profileManagementWindowDidUpdateProfiles();
        } else {
            showError(QStringLiteral("Rename Failed"), error.message);
            // The cell still shows the rejected text, and this refresh puts the old name back.
            QTimer::singleShot(0, this, &ExportProfileManagementWindowController::refreshProfileList);
        }
        (void)wasEditing;
        return;
    }
    if (column == columnWithIdentifier(QString::fromLatin1(kDescriptionColumn))) {
        // The placeholder text is not a description.
        if (item->data(kPlaceholderRole).toBool()) {
            const QString placeholder = oldName == QLatin1String("Default") ? QStringLiteral("System default export settings")
                                                                              : QStringLiteral("Click to add description");
            if (text == placeholder) return;
        }
        // An emptied description is stored as empty text, and the refresh then shows the hint in
        // its place.
        manager.setDescriptionForProfile(text, oldName);
        QTimer::singleShot(0, this, &ExportProfileManagementWindowController::refreshProfileList);
        Q_EMIT profileManagementWindowDidUpdateProfiles();
    }
}

void ExportProfileManagementWindowController::removeProfile() {
    const int row = profilesTableView->currentRow();
    if (row < 0 || row >= m_profileNames.size()) return;
    // Taken as a copy, so the question and the deletion concern the same profile even if the list
    // is reloaded while the alert is open.
    const QString name = m_profileNames[row];
    // Removing cannot be undone: ask first.
    VTAlertRequest request;
    request.messageText = QStringLiteral("Remove the profile \u201C%1\u201D?").arg(name);
    request.informativeText = QStringLiteral("Its export settings are deleted. This cannot be undone.");
    request.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    request.style = VTAlertRequest::Style::Warning;
    // Remove is the first button, so only that answer continues. Any other result leaves the
    // profile alone.
    if (VTSharedAccessPrompter()->runAlert(request, isVisible() ? this : nullptr) != kAlertFirstButtonReturn) return;
    VTError error;
    if (ExportProfileManager::sharedManager().deleteProfileWithName(name, &error)) {
        refreshProfileList();
        Q_EMIT profileManagementWindowDidUpdateProfiles();
    } else {
        showError(QStringLiteral("Failed to Remove Profile"), error.message);
    }
}

void ExportProfileManagementWindowController::duplicateProfile() {
    const int row = profilesTableView->currentRow();
    if (row < 0 || row >= m_profileNames.size()) return;
    // Copied before the prompt, because the dialog runs its own event loop and the list may be
    // refilled meanwhile. The suggested name is built from it: "Web" offers "Web Copy".
    const QString source = m_profileNames[row];
    const std::optional<QString> answer =
        VTAskForProfileName(QStringLiteral("Duplicate Profile"), QStringLiteral("Enter a name for the copy of '%1':").arg(source),
                            QStringLiteral("%1 Copy").arg(source), QStringLiteral("Duplicate"), this);
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) {
        showError(QStringLiteral("Invalid Profile Name"), QStringLiteral("Profile name cannot be empty."));
        return;
    }
    VTError error;
    if (ExportProfileManager::sharedManager().duplicateProfile(source, name, &error)) {
        refreshProfileList();
        Q_EMIT profileManagementWindowDidUpdateProfiles();
    } else {
        showError(QStringLiteral("Failed to Duplicate Profile"), error.message);
    }
}

void ExportProfileManagementWindowController::closeWindow() {
    Q_EMIT profileManagementWindowClosed();
    close();
}

void ExportProfileManagementWindowController::closeEvent(QCloseEvent* event) {
    Q_EMIT profileManagementWindowClosed();
    QWidget::closeEvent(event);
}

void ExportProfileManagementWindowController::showError(const QString& title, const QString& message) {
    alert(title, message, this, VTAlertRequest::Style::Critical);
}

// ---- The pop-up controls

ExportProfileViewController::ExportProfileViewController(QWidget* parent) : QWidget(parent) {
    // The store first: made, it announces its first profile, which this must not hear half-built.
    ExportProfileManager::sharedManager();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    profilePopupButton = new QComboBox(this);
    saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveAsButton = new QPushButton(QStringLiteral("Save As…"), this);
    layout->addWidget(profilePopupButton, 1);
    layout->addWidget(saveButton);
    layout->addWidget(saveAsButton);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex.
    // Refreshing the pop-up or moving its selection in code therefore does not load a profile.
    connect(profilePopupButton, qOverload<int>(&QComboBox::activated), this, &ExportProfileViewController::profileSelectionChanged);
    connect(saveButton, &QPushButton::clicked, this, &ExportProfileViewController::saveProfile);
    connect(saveAsButton, &QPushButton::clicked, this, &ExportProfileViewController::showSaveAsDialog);
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    QPointer<ExportProfileViewController> self(this);
    // On the main thread, whichever thread posts.
    const auto onMain = [self](void (*step)(ExportProfileViewController&)) {
        if (platform::isMainThread()) {
            if (self) step(*self);
        } else {
            platform::dispatchMainAsync([self, step] {
                if (self) step(*self);
            });
        }
    };
    // A profile added, removed or chosen elsewhere shows here at once.
    m_observers.push_back(center.addObserver(QString::fromLatin1(ExportProfileManager::kDidChangeNotification),
                                             [onMain](const platform::Notification&) {
                                                 onMain([](ExportProfileViewController& c) {
                                                     c.refreshProfileList();
                                                     c.updateSaveButtonStates();
                                                 });
                                             }));
    // A settings change can alter whether there is something to save, but not the list of
    // profiles, so only the buttons are updated.
    m_observers.push_back(center.addObserver(QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
                                             [onMain](const platform::Notification&) {
                                                 onMain([](ExportProfileViewController& c) { c.updateSaveButtonStates(); });
                                             }));
    refreshProfileList();
    updateSaveButtonStates();
}

ExportProfileViewController::~ExportProfileViewController() {
    for (quint64 token : m_observers) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The management window was created without a parent, so Qt does not delete it with this
    // widget. The guarded pointer is null if the window was never made or is already gone, and
    // deleting null does nothing.
    delete m_management.data();
}

void ExportProfileViewController::refreshProfileList() {
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    const QSignalBlocker block(profilePopupButton);
    profilePopupButton->clear();
    const QStringList names = manager.profileNames();
    for (const QString& name : names) profilePopupButton->addItem(name);
    if (!names.isEmpty()) profilePopupButton->insertSeparator(profilePopupButton->count());
    // Actions carry item data, while profile entries have none, and that is how the two are told
    // apart. With two profiles, entries 0 and 1 are profiles, 2 is the separator, 3 is "add" and 4
    // is "manage".
    profilePopupButton->addItem(QStringLiteral("Add Profile..."), QStringLiteral("add"));
    profilePopupButton->addItem(QStringLiteral("Manage Profiles..."), QStringLiteral("manage"));
    selectProfile(manager.currentProfileName());
}

void ExportProfileViewController::selectProfile(const QString& name) {
    for (int i = 0; i < profilePopupButton->count(); ++i) {
        // Requiring null data keeps a profile that happens to be called "Add Profile..." from
        // being confused with the action. The text must match exactly; if nothing matches, the
        // selection stays as it is.
        if (profilePopupButton->itemData(i).isNull() && profilePopupButton->itemText(i) == name) {
            const QSignalBlocker block(profilePopupButton);
            profilePopupButton->setCurrentIndex(i);
            return;
        }
    }
}

void ExportProfileViewController::updateSaveButtonStates() {
    // Both buttons follow the same test, so Save As is also disabled while the settings match the
    // current profile.
    const bool changed = ExportProfileManager::sharedManager().hasUnsavedChangesForCurrentProfile();
    saveButton->setEnabled(changed);
    saveAsButton->setEnabled(changed);
}

void ExportProfileViewController::profileSelectionChanged(int index) {
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    const QString action = profilePopupButton->itemData(index).toString();
    if (!action.isEmpty()) {
        // The pop-up already shows the action as its choice, so the current profile is put back
        // first. Otherwise "Add Profile..." would stay displayed if the user cancelled.
        selectProfile(manager.currentProfileName());
        if (action == QLatin1String("add")) addProfile();
        else showProfileManagementWindow();
        return;
    }
    const QString title = profilePopupButton->itemText(index);
    // Choosing the current profile again does not reload it, so unsaved settings are not
    // overwritten.
    if (title.isEmpty() || title == manager.currentProfileName()) return;
    VTError error;
    if (manager.loadProfile(title, &error)) {
        QPointer<ExportProfileViewController> self(this);
        platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(ExportProfileManager::kDidChangeNotification));
        // Observers run arbitrary code during the post and may delete this controller, so no
        // member is touched and no signal sent until the pointer has been checked.
        if (!self) return;
        Q_EMIT profileViewControllerDidSelectProfile(title);
        updateSaveButtonStates();
    } else {
        alert(QStringLiteral("Failed to Load Profile"), error.message.isEmpty() ? QStringLiteral("Unknown error.") : error.message,
              this, VTAlertRequest::Style::Warning);
        // Loading failed, but the pop-up already shows the rejected choice, so it is set back to
        // the profile still in use.
        selectProfile(manager.currentProfileName());
    }
}

void ExportProfileViewController::saveProfile() {
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    const QString name = manager.currentProfileName();
    VTError error;
    if (manager.saveCurrentPreferencesToProfile(name, &error)) {
        // Done before the posts, after which this object may no longer exist.
        updateSaveButtonStates();
        QPointer<ExportProfileViewController> self(this);
        const QVariantMap info{{QStringLiteral("profileName"), name}};
        auto& center = platform::NotificationCenter::defaultCenter();
        center.post(QString::fromLatin1(ExportProfileManager::kDidChangeNotification), nullptr, info);
        center.post(QString::fromLatin1(ExportProfileManager::kDidSaveNotification), nullptr, info);
        if (!self) return;
        Q_EMIT profileViewControllerDidSaveProfile(name);
        Q_EMIT profileViewControllerDidUpdateProfiles();
    } else {
        alert(QStringLiteral("Failed to Save Profile"), error.message.isEmpty() ? QStringLiteral("Unknown error.") : error.message,
              this, VTAlertRequest::Style::Warning);
    }
}

void ExportProfileViewController::showSaveAsDialog() {
    const std::optional<QString> answer = VTAskForProfileName(
        QStringLiteral("Save Profile As"), QStringLiteral("Enter a name for the new profile:"), QString(), QStringLiteral("Save"), this);
    if (!answer) return;
    const QString name = answer->trimmed();
    if (name.isEmpty()) {
        alert(QStringLiteral("Invalid Profile Name"), QStringLiteral("Profile name cannot be empty."), this, VTAlertRequest::Style::Warning);
        return;
    }
    ExportProfileManager& manager = ExportProfileManager::sharedManager();
    VTError error;
    if (!manager.createProfileWithName(name, &error)) {
        alert(QStringLiteral("Failed to Create Profile"), error.message.isEmpty() ? QStringLiteral("Unknown error.") : error.message,
              this, VTAlertRequest::Style::Warning);
        return;
    }
    // The new profile becomes current before the change is announced, so observers that read the
    // current name, as this pop-up does when refreshing, find the new one.
    manager.activateProfileWithName(name);
    QPointer<ExportProfileViewController> self(this);
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(ExportProfileManager::kDidChangeNotification));
    if (!self) return;
    refreshProfileList();
    // selectProfile compares exact text, so it is given the name as the manager stores it, not as
    // it was typed.
    selectProfile(manager.storedNameForProfile(name));
    updateSaveButtonStates();
    Q_EMIT profileViewControllerDidUpdateProfiles();
}

void ExportProfileViewController::addProfile() {
    if (addProfileCommand)
        addProfileCommand();
    else
        showSaveAsDialog();
}

void ExportProfileViewController::showProfileManagementWindow() {
    if (manageProfilesCommand) {
        manageProfilesCommand();
        return;
    }
    ExportProfileManager::sharedManager().setupDefaultProfileIfNeeded();
    // One window is kept and reused; a new one is made only if there was none or it has been
    // deleted. Its observers stay registered while it is hidden, so its table keeps following
    // changes and is not reloaded here.
    if (!m_management) m_management = new ExportProfileManagementWindowController;
    m_management->showWindow();
    m_management->raise();
    m_management->activateWindow();
}
