/*
 * Shows the actions of one rule as a table of live cell widgets and writes every change back into
 * the window's rule set. The model holds nothing but a row count; the controller builds one cell
 * per action on each reload and keeps a list of action identities parallel to the rows. Cell
 * edits, popover text, removals and drops find their rule by ID and their action by identity
 * inside updateRules, and saving follows only when the target was found. Adding, removing and
 * moving reload the table before they save. The keyboard order is laid down once the last row of a
 * reload is in place.
 */
#include "app/Tessary/VTTessaryActionsTableView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/Tessary/VTTessaryPredicateEditor.h"
#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/document/VTLocalizedStrings.h"

namespace {

using vtlocalized::special;

// Used for a row with no entry in the height cache, that is, until its cell has reported a height
// through actionCellViewDidUpdateHeight.
constexpr double kDefaultRowHeight = 24;

// The last widget of `container` that Tab reaches, in the window's focus order.
QWidget* lastTabStopIn(QWidget* container) {
    if (!container) return nullptr;
    QWidget* last = nullptr;
    // The focus chain is a ring through the whole window. Starting at the window and going round
    // once makes "last" mean last in the window's order, wherever the container sits in it.
    QWidget* start = container->window();
    QWidget* w = start;
    do {
        // The policy is tested by bit: Qt::StrongFocus contains TabFocus and matches,
        // Qt::ClickFocus does not. Disabled widgets are passed over because Tab skips them.
        if (w != container && container->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled())
            last = w;
        w = w->nextInFocusChain();
    } while (w && w != start);
    // With no Tab stop inside, the container itself still gives the caller a widget to link the
    // next one to.
    return last ? last : container;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Model

VTTessaryActionsModel::VTTessaryActionsModel(VTTessaryActionsTableController* controller)
    : QAbstractTableModel(controller), m_controller(controller) {}

// A model reset makes the view drop its index widgets and its selection, so whoever calls this has
// to install the cells again, as reloadData does.
void VTTessaryActionsModel::reset(int rows) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Empty for all roles, since each row is covered by its cell widget and the view has nothing to
// paint from the model.
QVariant VTTessaryActionsModel::data(const QModelIndex& index, int role) const {
    (void)index;
    (void)role;
    return {};
}

Qt::ItemFlags VTTessaryActionsModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the table's root. A drop between two rows or below the last one
    // is addressed to it, so without this flag only drops onto a row would be accepted.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QString VTTessaryActionsModel::tableIdentity() { return QStringLiteral("actionsTableView"); }

QStringList VTTessaryActionsModel::mimeTypes() const {
    return {QString::fromLatin1(VTTessaryReorder::kRowMimeType), QStringLiteral("text/plain")};
}

QMimeData* VTTessaryActionsModel::mimeData(const QModelIndexList& indexes) const {
    if (indexes.isEmpty()) return nullptr;
    // The first index is enough: the table has one column and single selection, so a drag holds
    // one row. The identity lets draggedRow check that the data came from this table.
    return VTTessaryReorder::mimeDataForRow(indexes.first().row(), tableIdentity());
}

std::optional<int> VTTessaryActionsModel::destination(const QMimeData* data, int row, const QModelIndex& parent) const {
    // A drop without a string is not a row of this table.
    if (!data || !data->hasText()) return std::nullopt;
    const std::optional<qint64> source = VTTessaryReorder::draggedRow(data, tableIdentity());
    if (!source) return std::nullopt;
    // Qt gives a row of 0 or more for a drop between rows, and -1 for a drop on an item or on
    // empty space. With 4 rows, a drop on row 2 arrives as row -1 with a parent at 2 and yields 2;
    // one on empty space has no parent and yields 4, the end.
    const int dropRow = row >= 0 ? row : (parent.isValid() ? parent.row() : m_rows);
    return VTTessaryReorder::destinationForDrop(*source, dropRow, m_rows);
}

bool VTTessaryActionsModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                            const QModelIndex& parent) const {
    (void)column;
    return action == Qt::MoveAction && destination(data, row, parent).has_value();
}

bool VTTessaryActionsModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                         const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // canDropMimeData has just shown that both optionals hold a value for the same arguments, so
    // they can be dereferenced here.
    const int from = int(*VTTessaryReorder::draggedRow(data, tableIdentity()));
    const int to = *destination(data, row, parent);
    // After the drop the view is done with the dragged rows' widgets; the table is built anew.
    QMetaObject::invokeMethod(m_controller, [c = m_controller, from, to] { c->moveAction(from, to); }, Qt::QueuedConnection);
    // The view is told that the model took nothing, so it has no finished move to tidy up after;
    // the queued moveAction does the whole move. The controller is the context of that call, so
    // the call is dropped if the controller is destroyed first.
    return false;
}

// ---------------------------------------------------------------------------------------------
// Table view

VTTessaryActionsTableView::VTTessaryActionsTableView(VTTessaryActionsTableController* controller, QWidget* parent)
    : QTableView(parent), m_controller(controller) {}

void VTTessaryActionsTableView::keyPressEvent(QKeyEvent* event) {
    // Keys typed in a row's fields come here too when the field leaves them: only the table's own.
    if (hasFocus()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_controller->addAction();
            // Accepting and returning keeps the key from the base view and from the parent
            // widgets, where Return could set off something else.
            event->accept();
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            m_controller->removeAction();
            event->accept();
            return;
        default:
            break;
        }
    }
    QTableView::keyPressEvent(event);
}

// The first resize only records the width, as m_lastWidth starts at -1. Widths are whole pixels,
// so the 0.5 threshold lets any real change through, while a resize that changes only the height
// costs no pass over the rows.
void VTTessaryActionsTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    const int width = viewport()->width();
    if (m_lastWidth >= 0 && std::abs(width - m_lastWidth) > 0.5) m_controller->requeryAllRowHeights();
    m_lastWidth = width;
}

// ---------------------------------------------------------------------------------------------
// Controller

VTTessaryActionsTableController::VTTessaryActionsTableController(VTTessaryWindowController* window, QWidget* area)
    : QObject(window), m_window(window) {
    QLayout* layout = area->layout();
    if (!layout) layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new VTTessaryActionsModel(this);
    m_table = new VTTessaryActionsTableView(this, area);
    m_table->setObjectName(QStringLiteral("actionsTableView"));
    m_table->setAccessibleName(special(QStringLiteral("Actions")));
    m_table->setModel(m_model);
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    // Fixed sections change their height through setRowHeight alone, which keeps the controller's
    // cached heights in charge. The minimum of 1 stops the style's own minimum from enlarging low
    // rows.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setMinimumSectionSize(1);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cells carry their own permanent fields, so the view must not open an editor over them.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);  // Tab follows the rows' own keyboard order
    m_table->setShowGrid(false);
    m_table->setDragEnabled(true);
    m_table->setAcceptDrops(true);
    m_table->setDropIndicatorShown(true);
    m_table->setDragDropMode(QAbstractItemView::InternalMove);
    m_table->setDefaultDropAction(Qt::MoveAction);
    // A table view by default treats a drop as replacing the cell under it. Turned off, the view
    // also offers positions between rows, which destination() turns into a target row.
    m_table->setDragDropOverwriteMode(false);
    // Rows differ in height and may be tall, so scrolling by whole rows would jump.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(m_table);

    auto* buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QStringLiteral("+"), area);
    m_addButton->setObjectName(QStringLiteral("addActionButton"));
    m_addButton->setAccessibleName(special(QStringLiteral("Add Action")));
    // In a dialog, an auto-default button can be pressed by Return typed in another field; adding
    // or removing an action must not happen that way.
    m_addButton->setAutoDefault(false);
    m_removeButton = new QPushButton(QStringLiteral("\u2212"), area);
    m_removeButton->setObjectName(QStringLiteral("removeActionButton"));
    m_removeButton->setAccessibleName(special(QStringLiteral("Remove Action")));
    m_removeButton->setAutoDefault(false);
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    if (auto* box = qobject_cast<QBoxLayout*>(layout)) box->addLayout(buttons);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addAction(); });
    connect(m_removeButton, &QPushButton::clicked, this, [this] { removeAction(); });

    if (QWidget* w = area->window()) w->installEventFilter(this);
}

VTTessaryActionsTableController::~VTTessaryActionsTableController() {
    // The callback captures this controller. Clearing it keeps a popover that closes later from
    // calling into a destroyed object.
    if (m_popover) m_popover->didClose = nullptr;
}

bool VTTessaryActionsTableController::eventFilter(QObject* watched, QEvent* event) {
    // The lists the rows offer are made once per opening of the window.
    if (event->type() == QEvent::Show && watched == m_table->window()) m_choices.reset();
    // The filter only watches: the event goes on to the window as usual. An emptied m_choices is
    // filled again by the next reloadData.
    return QObject::eventFilter(watched, event);
}

VTTessaryRuleSet& VTTessaryActionsTableController::ruleSet() const { return m_window->ruleSet(); }

// Returns the rule by value, so changing the result does not reach the store. Changes go through
// updateRules. Empty when no rule is shown or the ID is no longer in the set.
std::optional<VTTessaryRule> VTTessaryActionsTableController::shownRule() const {
    if (m_ruleID.isEmpty()) return std::nullopt;
    return ruleSet().ruleWithID(m_ruleID);
}

void VTTessaryActionsTableController::save() { m_window->saveRules(); }

// Runs `edit` on the stored action itself, inside updateRules, and reports whether it was reached.
// Identity 0 stands for "no action", the value m_popoverIdentity has while no popover is open.
// Callers save only on true, so a change to an action that has gone leaves the file alone.
bool VTTessaryActionsTableController::editAction(const QString& ruleID, quint64 identity,
                                                 const std::function<void(VTTessaryAction&)>& edit) {
    if (ruleID.isEmpty() || identity == 0) return false;
    bool found = false;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules) {
            if (rule.ruleID != ruleID) continue;
            for (VTTessaryAction& action : rule.actions)
                if (action.identity() == identity) {
                    edit(action);
                    found = true;
                    return;
                }
            // The rule was found but not the action; no other rule is searched, so an identity
            // counts only within its own rule.
            return;
        }
    });
    return found;
}

// Counts the actions in the rule set, not the rows on screen. The two can differ between a change
// to the rules and the next reload.
int VTTessaryActionsTableController::numberOfRows() const {
    const std::optional<VTTessaryRule> rule = shownRule();
    return rule ? int(rule->actions.size()) : 0;
}

VTTessaryActionCellView* VTTessaryActionsTableController::cellAt(int row) const {
    return qobject_cast<VTTessaryActionCellView*>(m_table->indexWidget(m_model->index(row, 0)));
}

double VTTessaryActionsTableController::heightOfRow(int row) const { return m_heightCache.value(row, kDefaultRowHeight); }

// Applies the cached heights again; it does not ask the cells to measure. Heights are rounded up
// so that a cell needing 37.2 gets 38 and is not cut off. The counter goes up per row, so one
// width change with 3 rows adds 3.
void VTTessaryActionsTableController::requeryAllRowHeights() {
    for (int row = 0; row < m_model->rowCount(); ++row) {
        ++m_heightRequeries;
        m_table->setRowHeight(row, int(std::ceil(heightOfRow(row))));
    }
}

void VTTessaryActionsTableController::reloadForRule(const QString& ruleID, int selectRow) {
    // Has to be set first, because reloadData finds its rule through m_ruleID. An empty ID leaves
    // the table without rows.
    m_ruleID = ruleID;
    reloadData(selectRow);
}

// Passes the phase to the cells that exist without rebuilding them. Cells built later take it from
// the rule in viewForRow.
void VTTessaryActionsTableController::setPhase(const QString& phase) {
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (VTTessaryActionCellView* cell = cellAt(row)) cell->setPhase(phase);
}

// Rebuilds all rows from one copy of the rule, so the identities, the row count and the cells
// agree. The chaining flag and the counter are reset before the loop because didAddRowView relies
// on them. The default selectRow of -1 leaves nothing selected, as does a row past the end.
void VTTessaryActionsTableController::reloadData(int selectRow) {
    m_needsTabOrderChaining = true;
    m_rowViewsAdded = 0;
    const std::optional<VTTessaryRule> rule = shownRule();
    const int rows = rule ? int(rule->actions.size()) : 0;
    m_shownIdentities.clear();
    if (rule)
        for (const VTTessaryAction& a : rule->actions) m_shownIdentities << a.identity();
    // The new count must be in place before the cells are built: setIndexWidget needs valid
    // indexes, and a height reported during building is applied only to a row within the count.
    m_model->reset(rows);
    if (!m_choices) m_choices = VTTessaryActionChoices::make();
    for (int row = 0; row < rows; ++row) {
        m_table->setRowHeight(row, int(std::ceil(heightOfRow(row))));
        VTTessaryActionCellView* cell = viewForRow(row, *rule);
        // The view takes ownership of the cell here and deletes it when it is replaced or the
        // model is reset.
        m_table->setIndexWidget(m_model->index(row, 0), cell);
        didAddRowView(row);
    }
    if (selectRow >= 0 && selectRow < rows) {
        m_table->selectionModel()->setCurrentIndex(m_model->index(selectRow, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

// Builds the cell for one row. Delegate, row, rule and choices are set before
// updateFieldsForAction fills the fields. The width has a floor of 200, so a viewport that is
// still 0 wide does not make the fields wrap to nothing.
VTTessaryActionCellView* VTTessaryActionsTableController::viewForRow(int row, const VTTessaryRule& rule) {
    auto* cell = new VTTessaryActionCellView;
    cell->setDelegate(this);
    cell->setActionRowIndex(row);
    cell->setPhase(rule.phase);
    cell->setOwningRuleID(rule.ruleID);
    cell->setRuleSet(&ruleSet());
    cell->setChoices(m_choices);
    // The row wraps its fields to the width it will have.
    cell->resize(std::max(m_table->viewport()->width(), 200), int(heightOfRow(row)));
    const VTTessaryAction& action = rule.actions[row];
    cell->updateFieldsForAction(action);
    // What building normalised belongs to the action, as the row shows it.
    if (cell->hasAction() && !(cell->action() == action)) {
        const VTTessaryAction built = cell->action();
        // Changes the rule set in memory without saving; the result reaches the file with the next
        // save. `action` belongs to the caller's copy of the rule, so it stays valid while the
        // stored one is edited.
        editAction(rule.ruleID, action.identity(), [&](VTTessaryAction& a) {
            a.setType(built.type());
            if (built.parameters()) a.setParameters(*built.parameters());
        });
    }
    return cell;
}

// Counts the rows of a reload and lays down the keyboard order at the last one, because the chain
// needs all cells to exist. With 3 actions the third call does it; with none this is not called
// and the flag stays set.
void VTTessaryActionsTableController::didAddRowView(int row) {
    (void)row;
    if (!m_needsTabOrderChaining) return;
    ++m_rowViewsAdded;
    if (m_rowViewsAdded >= numberOfRows()) {
        m_needsTabOrderChaining = false;
        chainActionCellTabOrder();
    }
}

void VTTessaryActionsTableController::addAction() {
    if (m_ruleID.isEmpty() || !shownRule()) return;
    const QString name = special(QStringLiteral("New Action"));
    VTTessaryAction action(VTTessaryActionTypeSetMetadata, QVariantMap{{QStringLiteral("name"), name}});
    action.setName(name);
    bool added = false;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules)
            if (rule.ruleID == m_ruleID) {
                // New actions go to the end of the list. The name is held both as a parameter and
                // on the action itself.
                rule.actions << action;
                added = true;
                return;
            }
    });
    if (!added) return;
    reloadData();
    save();
}

void VTTessaryActionsTableController::removeAction() {
    const QModelIndexList selected = m_table->selectionModel() ? m_table->selectionModel()->selectedRows() : QModelIndexList();
    if (selected.isEmpty()) return;
    const int row = selected.first().row();
    // The row must exist both in the identities of the last reload and in the rule as it is now;
    // otherwise the selection is out of date and nothing is removed.
    if (row < 0 || row >= m_shownIdentities.size() || row >= numberOfRows()) return;
    const quint64 identity = m_shownIdentities[row];
    bool removed = false;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules)
            if (rule.ruleID == m_ruleID) {
                removed = rule.actions.removeIf([&](const VTTessaryAction& a) { return a.identity() == identity; }) > 0;
                return;
            }
    });
    if (!removed) return;
    reloadData();
    save();
}

void VTTessaryActionsTableController::moveAction(int from, int to) {
    if (from < 0 || from >= m_shownIdentities.size()) return;
    const quint64 identity = m_shownIdentities[from];
    int at = -1;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules)
            if (rule.ruleID == m_ruleID) {
                for (int i = 0; i < rule.actions.size(); ++i)
                    if (rule.actions[i].identity() == identity) {
                        const VTTessaryAction moved = rule.actions.takeAt(i);
                        // `to` counts in the list without the moved action, and the bound is taken
                        // after takeAt. With 3 actions, moving 0 to 5 leaves 2, clamps to 2 and
                        // appends.
                        at = int(std::clamp<qsizetype>(to, 0, rule.actions.size()));
                        rule.actions.insert(at, moved);
                        return;
                    }
                return;
            }
    });
    // -1 means that the rule or the action was not found. Otherwise `at` is also the row to select
    // after the reload.
    if (at < 0) return;
    reloadData(at);
    save();
}

void VTTessaryActionsTableController::chainActionCellTabOrder() {
    // Qt moves the second widget of each pair behind the first, so the whole order is laid
    // down from its start: the condition editor's last stop, every row's controls, the button.
    const int n = m_model->rowCount();
    VTTessaryActionCellView* first = n > 0 ? cellAt(0) : nullptr;
    QWidget* editor = m_window->predicateEditor();
    // Null when row 0 has no editable field or there is no editor. The chain then starts at the
    // first row control, which keeps its present place.
    QWidget* previous = first && first->firstEditableField() && editor ? lastTabStopIn(editor) : nullptr;
    bool anyRow = false;
    for (int row = 0; row < n; ++row) {
        VTTessaryActionCellView* cell = cellAt(row);
        if (!cell || !cell->firstEditableField() || !cell->lastEditableField()) continue;
        for (QWidget* w : cell->keyViewChain()) {
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
        anyRow = true;
    }
    if (anyRow && previous && m_addButton) QWidget::setTabOrder(previous, m_addButton);
}

void VTTessaryActionsTableController::setupPredicateToActionsTabOrder() {
    // Linking the editor to row 0 moves that row's first control: the rest follows it again.
    chainActionCellTabOrder();
}

// ---------------------------------------------------------------------------------------------
// Row delegate

void VTTessaryActionsTableController::actionCellViewDidUpdateParameter(VTTessaryActionCellView* cell,
                                                                       const QString& key, const QVariant& value) {
    if (!cell || !cell->hasAction()) return;
    // Only the changed entry goes into the stored action: what a popover of the window wrote
    // there meanwhile stays.
    const bool found = editAction(cell->owningRuleID(), cell->action().identity(), [&](VTTessaryAction& a) {
        // The type travels through the same callback as the parameters, under the reserved key
        // "type", and is not put into the parameter map.
        if (key == QLatin1String("type")) {
            a.setType(value.toULongLong());
            return;
        }
        QVariantMap parameters = a.parameters().value_or(QVariantMap());
        // An invalid value means "remove this entry". An empty string is valid and is stored.
        if (value.isValid())
            parameters.insert(key, value);
        else
            parameters.remove(key);
        a.setParameters(parameters);
    });
    if (found) save();
}

// Writes changes that arrive with a rule ID and identity instead of a cell. The entries are
// merged: keys not named in `changes` keep their values, and none is removed.
void VTTessaryActionsTableController::actionCellViewDetachedUpdate(const QString& ruleID, quint64 actionIdentity,
                                                                   const QVariantMap& changes) {
    const bool found = editAction(ruleID, actionIdentity, [&](VTTessaryAction& a) {
        QVariantMap parameters = a.parameters().value_or(QVariantMap());
        for (auto it = changes.begin(); it != changes.end(); ++it) parameters.insert(it.key(), it.value());
        a.setParameters(parameters);
    });
    if (found) save();
}

void VTTessaryActionsTableController::actionCellViewDidUpdateHeight(VTTessaryActionCellView* cell, double height,
                                                                    int row) {
    (void)cell;
    const auto cached = m_heightCache.constFind(row);
    // Differences of up to 1 are ignored, so that setting a height and measuring it again cannot
    // go back and forth. With 40 cached, 40.8 changes nothing, while 41.5 is cached and makes the
    // row 42 high.
    if (cached != m_heightCache.constEnd() && std::abs(height - *cached) <= 1) return;
    m_heightCache.insert(row, height);
    if (row >= 0 && row < m_model->rowCount()) m_table->setRowHeight(row, int(std::ceil(height)));
}

bool VTTessaryActionsTableController::actionCellDidRequestEditPopup(VTTessaryActionCellView* cell, QWidget* sender) {
    if (!cell || !sender) return true;
    // The sender carries its row in the "vtTag" property; -1 stands for none. The row serves as a
    // range check and for currentPopoverRow, while the identity decides which action is written.
    const int tag = sender->property("vtTag").isValid() ? sender->property("vtTag").toInt() : -1;
    const std::optional<VTTessaryRule> rule = shownRule();
    if (tag < 0 || !rule || tag >= rule->actions.size()) return true;
    // The popover edits the action of the row that asked, wherever it moves meanwhile.
    const quint64 identity = cell->action().identity();
    QString text;
    for (const VTTessaryAction& a : rule->actions)
        if (a.identity() == identity) {
            const QVariant stored = a.parameter(QStringLiteral("insertText"));
            // A missing or non-string value opens an empty editor.
            text = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
        }
    if (m_popover) {
        m_popover->close();
        // close() can run popoverDidClose, which clears m_popover, so the pointer is tested again.
        if (m_popover) m_popover->releaseWhenIdle();
    }
    auto* popover = new VTTessaryPopover(m_table->window());
    popover->setObjectName(QStringLiteral("insertTextPopover"));
    auto* content = new QWidget;
    content->setFixedSize(300, 200);
    auto* textView = new QPlainTextEdit(content);
    textView->setObjectName(QStringLiteral("insertTextView"));
    textView->setAccessibleName(special(QStringLiteral("Text to Insert")));
    textView->setGeometry(10, 10, 280, 180);
    textView->setPlainText(text);
    m_popover = popover;
    m_popoverText = textView;
    m_popoverRow = tag;
    m_popoverRuleID = cell->owningRuleID();
    m_popoverIdentity = identity;
    // Installed after the m_popover fields are filled, since popoverDidClose reads them to know
    // where the text belongs.
    popover->didClose = [this] { popoverDidClose(); };
    popover->showContent(content, QSize(300, 200), sender);
    textView->setFocus();
    return true;
}

void VTTessaryActionsTableController::popoverDidClose() {
    // After the first call the row is -1, so a second one writes nothing. m_popoverText is a
    // QPointer and turns null if the text view was destroyed, in which case there is no text to
    // store.
    if (m_popoverText && m_popoverRow >= 0) {
        const QString text = m_popoverText->toPlainText();
        // Written to the action the popover was opened for; when it is gone, nowhere.
        if (editAction(m_popoverRuleID, m_popoverIdentity, [&](VTTessaryAction& a) {
                QVariantMap parameters = a.parameters().value_or(QVariantMap());
                parameters.insert(QStringLiteral("insertText"), text.isNull() ? QString(QLatin1String("")) : text);
                a.setParameters(parameters);
            }))
            save();
    }
    if (m_popover) m_popover->releaseWhenIdle();
    m_popover = nullptr;
    m_popoverText = nullptr;
    m_popoverRow = -1;
    m_popoverRuleID.clear();
    m_popoverIdentity = 0;
}
