// The rows of the style manager's table and what is done through them: renaming, enabling,
// duplicating, editing, revealing, restoring, removing and reordering by drag.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QToolButton>

#include <algorithm>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "app/styles/VTStyleServices.h"
#include "app/styles/VTStyleTableModel.h"

namespace {

// Builds the style table's cell widgets and carries out what the user does with a row, from
// renaming to drag reordering. Two kinds of position run through the code: visible rows, which
// index m_visibleStyleEntries, and model indexes, which index m_styleEntries;
// modelIndexForVisibleRow leads from the first to the second. A cell's controls carry their model
// index as a property, and the action methods read it back from the sender. Changes go to the
// shared VTStyleManager, mostly by identifier, after which refreshStyleData and
// postStyleMenuUpdated run. Dropped files are handed to the import methods, while dropped rows
// travel as a comma-separated list of visible rows.
QString sw(const char* english) {
    return vtlocalized::localizedStringFromTable(QString::fromUtf8(english),
                                                 QStringLiteral("SpecialWindows"));
}

}  // namespace

// ---- cells -------------------------------------------------------------------------------------

QString VTStyleManagerWindowController::localizedSourceLabelForEntry(const VTStyleEntry& entry) {
    // The source text is itself the lookup key in the string table; an entry without a source gets
    // an empty label and no lookup.
    const QString source = entry.source();
    return source.isEmpty() ? QString()
                            : vtlocalized::localizedStringFromTable(source,
                                                                    QStringLiteral("SpecialWindows"));
}

void VTStyleManagerWindowController::localizeActionButtonsInCellView(VTStyleActionCellView* cell) {
    if (!cell) return;
    if (cell->duplicateButton) cell->duplicateButton->setToolTip(sw("Duplicate"));
    if (cell->deleteButton) cell->deleteButton->setToolTip(sw("Delete"));
    if (cell->revealButton) cell->revealButton->setToolTip(sw("Reveal in Finder"));
    if (cell->editButton) cell->editButton->setToolTip(sw("Edit in default editor"));
}

// Gives a new, parentless widget for the enabled and actions columns, which the caller has to take
// over, and nullptr for other columns or a row out of range. Calling it again for the same row
// builds a second widget rather than reusing the first.
QWidget* VTStyleManagerWindowController::tableViewViewForColumn(const QString& column, int row) {
    if (row < 0 || row >= m_visibleStyleEntries.size()) return nullptr;
    const VTStyleEntry& entry = m_visibleStyleEntries[row];
    const qint64 m = modelIndexForVisibleRow(row);
    const bool valid = m != kNotFound && m < m_styleEntries.size();
    // A visible row with no usable model index is tagged -1. Its controls are disabled, and
    // modelIndexOfSender would turn the tag down as well, so such a row can be seen but not acted
    // on.
    const qint64 tag = valid ? m : -1;
    if (column == QLatin1String(kEnabledColumn)) {
        auto* cell = new QWidget();
        cell->setObjectName(QStringLiteral("enabledCell"));
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(cell);
        layout->addWidget(box, 0, Qt::AlignCenter);
        box->setChecked(entry.enabled());
        box->setProperty(kTagProperty, tag);
        box->setEnabled(valid);
        // clicked is emitted for user action and not by setChecked, so filling in the initial
        // state writes nothing to the style list. The box is passed along because the handler
        // needs both its tag and its new state.
        connect(box, &QCheckBox::clicked, this, [this, box] { toggleSelectedStyleEnabled(box); });
        return cell;
    }
    if (column == QLatin1String(kActionsColumn)) {
        auto* cell = new VTStyleActionCellView(true);
        localizeActionButtonsInCellView(cell);
        const bool builtin = entry.isBuiltin();
        // One row per button: the widget, the method it calls and whether it may be used. Editing,
        // deleting and revealing need a custom style; duplicating works for both kinds.
        const struct {
            QToolButton* button;
            void (VTStyleManagerWindowController::*action)(QObject*);
            bool enabled;
        } buttons[] = {
            {cell->editButton, &VTStyleManagerWindowController::editStyle, valid && !builtin},
            {cell->duplicateButton, &VTStyleManagerWindowController::duplicateSelectedStyle, valid},
            {cell->deleteButton, &VTStyleManagerWindowController::deleteSelectedStyle,
             valid && !builtin},
            {cell->restoreButton, &VTStyleManagerWindowController::restoreSelectedStyle, valid},
            {cell->revealButton, &VTStyleManagerWindowController::revealSelectedStyle,
             valid && !builtin},
        };
        for (const auto& b : buttons) {
            if (!b.button) continue;
            b.button->setProperty(kTagProperty, tag);
            b.button->setEnabled(b.enabled);
            // The lambda outlives this loop and the local array, so the button and the method
            // pointer are copied out of b instead of capturing the reference.
            QToolButton* button = b.button;
            const auto action = b.action;
            connect(button, &QToolButton::clicked, this, [this, button, action] {
                (this->*action)(button);
            });
        }
        // Restoring applies to built-in styles only, so custom rows hide the button although the
        // table above leaves it enabled for them.
        cell->restoreButton->setVisible(builtin);
        return cell;
    }
    return nullptr;
}

// Turns the control that was clicked back into an index of m_styleEntries, or -1 if it is no
// button, has no numeric tag or its tag is out of range. The range test keeps the indexing legal,
// but it can't tell whether another entry has since moved to that index, so cells must be rebuilt
// when the order changes.
qint64 VTStyleManagerWindowController::modelIndexOfSender(QObject* sender) const {
    if (!qobject_cast<QAbstractButton*>(sender)) return -1;
    bool ok = false;
    const qint64 tag = sender->property(kTagProperty).toLongLong(&ok);
    if (!ok || tag < 0 || tag >= m_styleEntries.size()) return -1;
    return tag;
}

// ---- row drag strings --------------------------------------------------------------------------

QString VTStyleManagerWindowController::pasteboardStringForRowIndexes(const std::set<int>& rows) {
    if (rows.empty()) return QString();
    QStringList parts;
    // A std::set iterates in ascending order, so rows 3 and 1 become "1,3" whatever the order of
    // selection.
    for (int row : rows)
        if (row >= 0) parts << QString::number(row);
    return parts.join(u',');
}

// Reads the string written by pasteboardStringForRowIndexes. Blank parts and negative numbers are
// dropped and repeats collapse, so "4, ,2,4,-1" gives {2, 4}.
std::set<int> VTStyleManagerWindowController::rowIndexesFromPasteboardString(const QString& text) {
    std::set<int> rows;
    if (text.isEmpty()) return rows;
    for (const QString& part : text.split(u',')) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty()) continue;
        const int value = trimmed.toInt();  // not a number: 0
        if (value >= 0) rows.insert(value);
    }
    return rows;
}

// ---- row controls ------------------------------------------------------------------------------

void VTStyleManagerWindowController::toggleSelectedStyleEnabled(QObject* sender) {
    const qint64 m = modelIndexOfSender(sender);
    if (m < 0) return;
    // The static cast relies on modelIndexOfSender, which gives -1 for a sender that is not a
    // QAbstractButton. The check box has already changed when clicked arrives, so isChecked is the
    // state the user wants.
    const bool on = static_cast<QAbstractButton*>(sender)->isChecked();
    VTStyleManager::sharedManager().updateEntryWithIdentifier(
        m_styleEntries[m].identifier(), [on](VTStyleEntry& entry) { entry.setEnabled(on); });
    refreshStyleData();
    postStyleMenuUpdated();
}

void VTStyleManagerWindowController::styleManagerTableViewDidRequestToggleSelectionEnabled(
    QTableView* table) {
    // Requests from a table other than the controller's own are ignored, since the selection is
    // read from m_tableView.
    if (table != m_tableView) return;
    toggleEnabledStateForVisibleRowIndexes(m_tableView->selectedRowSet());
}

// Sets all the chosen styles to one state instead of flipping each: if at least one is off, all go
// on, and only a fully enabled selection goes off. With on, off, on, allEnabled ends up false and
// all three are enabled; a second call then disables them.
void VTStyleManagerWindowController::toggleEnabledStateForVisibleRowIndexes(
    const std::set<int>& rows) {
    if (rows.empty()) {
        VTStyleBeep();
        return;
    }
    // Identifiers are gathered before anything is changed, because the new state depends on the
    // whole selection. Rows out of range or without an identifier count neither as enabled nor as
    // disabled.
    QStringList identifiers;
    bool allEnabled = true;
    for (int row : rows) {
        if (row < 0 || row >= m_visibleStyleEntries.size()) continue;
        const VTStyleEntry& entry = m_visibleStyleEntries[row];
        if (entry.identifier().isEmpty()) continue;
        identifiers << entry.identifier();
        allEnabled = allEnabled && entry.enabled();
    }
    if (identifiers.isEmpty()) {
        VTStyleBeep();
        return;
    }
    VTStyleManager& list = VTStyleManager::sharedManager();
    {
        // The batch covers the whole loop, and its block ends before refreshStyleData, so the
        // batch is closed by the time the table is refreshed.
        VTStyleManager::BatchScope batch(list);
        for (const QString& identifier : identifiers)
            list.updateEntryWithIdentifier(
                identifier, [allEnabled](VTStyleEntry& entry) { entry.setEnabled(!allEnabled); });
    }
    refreshStyleData();
    postStyleMenuUpdated();
}

void VTStyleManagerWindowController::duplicateSelectedStyle(QObject* sender) {
    const qint64 m = modelIndexOfSender(sender);
    if (m < 0) return;
    // Passing m + 1 asks for the place right after the source, so a copy of the style at index 2
    // is requested at index 3.
    const VTStyleEntry copy = VTStyleManager::sharedManager().duplicateEntryWithIdentifier(
        m_styleEntries[m].identifier(), m + 1);
    if (copy.isNull()) {
        VTStyleBeep();
        return;
    }
    refreshStyleData();
    selectStyleWithIdentifier(copy.identifier());
    postStyleMenuUpdated();
}

void VTStyleManagerWindowController::editStyle(QObject* sender) {
    const qint64 m = modelIndexOfSender(sender);
    if (m < 0) return;
    // Copied rather than referenced, because alerts run before the path and name are used and
    // m_styleEntries may be refilled meanwhile.
    const VTStyleEntry entry = m_styleEntries[m];
    if (entry.isBuiltin()) {
        runAlert(sw("Built-in styles are read-only."),
                 sw("Duplicate the style to create an editable copy."), {sw("OK")});
        return;
    }
    if (entry.path().isEmpty()) {
        runAlert(sw("This style has no editable file on disk."),
                 sw("Import or duplicate a style with a file path to edit its contents."),
                 {sw("OK")});
        return;
    }
    if (!QFileInfo::exists(entry.path())) {
        runAlert(sw("Style file not found on disk."),
                 sw("Duplicate or import the style again to recreate the file before editing."),
                 {sw("OK")});
        return;
    }
    // The style generator is offered once there is one to open.
    const auto generator = VTStyleOpeners().openStyleGeneratorForEditingStyleAtPath;
    QStringList buttons;
    if (generator) buttons << sw("Style Generator");
    buttons << sw("Default Editor") << sw("Cancel");
    const int answer = runAlert(sw("Open style in…"),
                                sw("Choose how you want to edit this style's CSS."), buttons);
    if (answer < 0 || answer >= buttons.size()) return;
    // The answer is matched by title because the optional generator button shifts the positions:
    // "Default Editor" is index 1 with it and 0 without. Cancel matches neither branch and does
    // nothing.
    const QString chosen = buttons[answer];
    if (chosen == sw("Default Editor")) {
        VTStyleWorkspaceInUse()->openFileWithDefaultApplication(entry.path());
    } else if (generator && chosen == sw("Style Generator")) {
        generator(entry.path(), entry.name().isEmpty() ? QStringLiteral("Vantry Style")
                                                       : entry.name());
    }
}

void VTStyleManagerWindowController::revealSelectedStyle(QObject* sender) {
    const qint64 m = modelIndexOfSender(sender);
    if (m < 0) return;
    const QString path = m_styleEntries[m].path();
    // An entry with no path only beeps, while one whose file has disappeared gets an alert saying
    // how to recreate it.
    if (path.isEmpty()) {
        VTStyleBeep();
        return;
    }
    if (QFileInfo::exists(path)) {
        VTStyleWorkspaceInUse()->revealFile(path);
        return;
    }
    runAlert(sw("The style file could not be found."),
             sw("Duplicate or re-import the style to recreate it."), {sw("OK")});
}

void VTStyleManagerWindowController::restoreSelectedStyle(QObject* sender) {
    const qint64 m = modelIndexOfSender(sender);
    if (m < 0) return;
    // The copy is needed because its identifier is used again after refreshStyleData, to select
    // the restored row.
    const VTStyleEntry entry = m_styleEntries[m];
    if (!entry.isBuiltin()) return;
    VTStyleManager::sharedManager().restoreBuiltinEntryWithIdentifier(entry.identifier());
    refreshStyleData();
    selectStyleWithIdentifier(entry.identifier());
    postStyleMenuUpdated();
}

// Asks whether to drop only the list entry or to trash the file too, then leaves the work to
// removeStyleEntry. Built-in styles are refused with a beep, even though their delete button is
// already disabled.
void VTStyleManagerWindowController::deleteSelectedStyle(QObject* sender) {
    const qint64 m = modelIndexOfSender(sender);
    if (m < 0) return;
    const VTStyleEntry entry = m_styleEntries[m];
    if (entry.isBuiltin()) {
        VTStyleBeep();
        return;
    }
    const bool hasPath = !entry.path().isEmpty();
    QStringList buttons{sw("Remove Reference")};
    if (hasPath) buttons << sw("Move to Trash");
    buttons << sw("Cancel");
    // The controller can be destroyed while the alert is up; the QPointer then becomes null, and
    // the check after the alert returns before any member is used.
    QPointer<VTStyleManagerWindowController> self(this);
    const int answer = runAlert(
        sw("Remove “%@”?").replace(QStringLiteral("%@"),
                                   entry.name().isEmpty() ? sw("Style") : entry.name()),
        hasPath ? sw("Choose “Remove Reference” to keep the CSS file, or “Move to Trash” to delete "
                     "the file from disk.")
                : sw("The CSS file for this style cannot be found. Removing the reference will "
                     "detach it from Vantry."),
        buttons, true);
    if (!self || answer < 0 || answer >= buttons.size()) return;
    if (answer == 0)
        removeStyleEntry(entry, false, m);
    else if (hasPath && answer == 1)
        removeStyleEntry(entry, true, m);
}

// Removes the entry from the list and, when trash is set, tries to move its file to the trash
// first. The list entry goes in each case, whether the file was trashed, kept for another style or
// could not be moved; the alerts tell the user which. modelIndex serves only to choose the next
// selection.
void VTStyleManagerWindowController::removeStyleEntry(const VTStyleEntry& entry, bool trash,
                                                      qint64 modelIndex) {
    if (trash && !entry.path().isEmpty()) {
        // A file that another style lists as well stays: that style would name a file that is
        // gone.
        const QString identity = VTStyleManager::fileIdentityForPath(entry.path());
        // Files are compared by identity rather than by path text, so a second entry that reaches
        // the same file through a link is noticed too. The identifier test keeps the entry from
        // matching itself.
        for (const VTStyleEntry& other : VTStyleManager::sharedManager().orderedEntries()) {
            if (other.identifier() == entry.identifier() || other.path().isEmpty() ||
                VTStyleManager::fileIdentityForPath(other.path()) != identity)
                continue;
            runAlert(sw("The CSS file was kept."),
                     sw("The style “%@” uses the same file, so it stays where it is.")
                         .replace(QStringLiteral("%@"),
                                  other.name().isEmpty() ? sw("Style") : other.name()),
                     {sw("OK")});
            completeStyleEntryRemovalWithIdentifier(entry.identifier(), modelIndex);
            return;
        }
        ensureUserWritablePermissionsForStyleAtPath(entry.path());
        QFile file(entry.path());
        if (!file.moveToTrash()) {
            const QString reason = file.errorString();
            runAlert(sw("Couldn’t move the CSS file to Trash."),
                     reason.isEmpty() ? sw("Unknown error.") : reason, {sw("OK")}, true);
        }
    }
    completeStyleEntryRemovalWithIdentifier(entry.identifier(), modelIndex);
}

void VTStyleManagerWindowController::completeStyleEntryRemovalWithIdentifier(
    const QString& identifier, qint64 modelIndex) {
    if (identifier.isEmpty()) return;
    VTStyleManager::sharedManager().removeEntryWithIdentifier(identifier);
    refreshStyleData();
    if (!m_styleEntries.isEmpty()) {
        // Selects whatever now stands where the removed entry was, or the last entry if it was at
        // the end. Removing index 4 of five leaves four, so min(4, 3) selects index 3; removing
        // index 1 selects the entry that moved up to 1. The size has to be read after
        // refreshStyleData.
        const qint64 at = std::min<qint64>(modelIndex, m_styleEntries.size() - 1);
        if (at >= 0) selectStyleWithIdentifier(m_styleEntries[at].identifier());
    }
    postStyleMenuUpdated();
}

void VTStyleManagerWindowController::updateStyleNameAtRow(qint64 modelIndex, const QString& name) {
    if (modelIndex < 0 || modelIndex >= m_styleEntries.size()) return;
    // One line of a sane length: a pasted line break or a page of text is no menu title.
    const QString trimmed = VTStyleManager::sanitizedDisplayName(name);
    if (trimmed.isEmpty()) return;
    // Taken by value before the update, since it is needed after refreshStyleData to select the
    // row again. A name that is empty once cleaned up leaves the old one in place.
    const QString identifier = m_styleEntries[modelIndex].identifier();
    if (identifier.isEmpty()) return;
    VTStyleManager::sharedManager().updateEntryWithIdentifier(
        identifier, [trimmed](VTStyleEntry& entry) { entry.setName(trimmed); });
    refreshStyleData();
    selectStyleWithIdentifier(identifier);
    postStyleMenuUpdated();
}

void VTStyleManagerWindowController::tableViewSetObjectValue(const QVariant& value,
                                                             const QString& column, int row) {
    // Only text typed in the name column is stored; edits to other columns and values that are not
    // strings are ignored.
    if (column != QLatin1String(kNameColumn) || value.typeId() != QMetaType::QString) return;
    const qint64 m = modelIndexForVisibleRow(row);
    if (m == kNotFound) return;
    updateStyleNameAtRow(m, value.toString());
}

// ---- reordering --------------------------------------------------------------------------------

QMimeData* VTStyleManagerWindowController::dragDataForRows(QTableView*, const std::set<int>& rows) {
    const QString text = pasteboardStringForRowIndexes(rows);
    if (text.isEmpty()) return nullptr;
    auto* data = new QMimeData();
    data->setData(QString::fromLatin1(kStyleRowDragType), text.toUtf8());
    return data;
}

Qt::DropAction VTStyleManagerWindowController::validateDrop(QTableView*, const QMimeData* data,
                                                            int row) {
    // File URLs are looked at first and go to the import check, which manages the overlay itself.
    // For other drags the overlay is hidden, so it can't linger from an earlier file drag.
    if (data && data->hasUrls()) return dragOperationForExternalDraggingInfo(data);
    hideDragOverlay();
    if (!data || !data->hasFormat(QString::fromLatin1(kStyleRowDragType))) return Qt::IgnoreAction;
    const std::set<int> rows = rowIndexesFromPasteboardString(
        QString::fromUtf8(data->data(QString::fromLatin1(kStyleRowDragType))));
    if (rows.empty()) return Qt::IgnoreAction;
    // A block dropped on its own place does not move.
    return row < *rows.begin() || row > *rows.rbegin() + 1 ? Qt::MoveAction : Qt::IgnoreAction;
}

// Carries out the drop using the same row test as validateDrop, and the two must stay in step or a
// drop shown as possible would be refused. A drop of files reports true whatever the import added.
bool VTStyleManagerWindowController::acceptDrop(QTableView*, const QMimeData* data, int row) {
    if (data && data->hasUrls()) {
        importStylesFromFilePaths(filePathsFromPasteboard(data));
        hideDragOverlay();
        return true;
    }
    hideDragOverlay();
    if (!data || !data->hasFormat(QString::fromLatin1(kStyleRowDragType))) return false;
    const std::set<int> rows = rowIndexesFromPasteboardString(
        QString::fromUtf8(data->data(QString::fromLatin1(kStyleRowDragType))));
    if (rows.empty() || !(row < *rows.begin() || row > *rows.rbegin() + 1)) return false;
    tableViewDidReorderRows(m_tableView, rows, std::min<int>(row, int(m_styleEntries.size())));
    return true;
}

void VTStyleManagerWindowController::tableViewDidReorderRows(QTableView*, const std::set<int>& rows,
                                                             int toRow) {
    // Dragged rows are translated to model indexes, because the shown rows may be only part of the
    // list; rows without one are left out.
    std::set<qint64> indexes;
    for (int row : rows) {
        const qint64 m = modelIndexForVisibleRow(row);
        if (m != kNotFound) indexes.insert(m);
    }
    if (indexes.empty()) return;
    // Above a shown row: just before that row's entry; below the last shown row: the very end
    // of the whole list.
    const qint64 target = toRow < m_visibleStyleEntries.size() &&
                                  modelIndexForVisibleRow(toRow) != kNotFound
                              ? modelIndexForVisibleRow(toRow)
                              : qint64(m_styleEntries.size());
    VTStyleManager::sharedManager().moveEntriesAtIndexes(indexes, target);
    refreshStyleData();
    postStyleMenuUpdated();
}

// A drag that leaves the table ends without acceptDrop, so the overlay has to be taken down here.
void VTStyleManagerWindowController::dragExited(QTableView*) {
    hideDragOverlay();
}
