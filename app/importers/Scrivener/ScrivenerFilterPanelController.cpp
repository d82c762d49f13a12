/*
 * Shows the binder as a tree with checkboxes and reports changes of the choice to the document.
 * Sections and selection come in through setBinderSections(), which rebuilds the rows; the check
 * marks are then worked out from m_mutableSelectedUUIDs. A click changes that set and not the row,
 * after which selectionChanged() publishes the set, redraws the marks and tells the document.
 * While code changes rows m_reloading must be set, or the tree's signals would be taken for
 * clicks. The rows point to items that m_binderSections keeps alive.
 */
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/document/VTDocumentLookups.h"
#include "app/importers/Scrivener/VTScrivenerDocument.h"

namespace {

// Both roles are used on column 0. The first holds the address of the row's item, the second the
// section index, which only section roots carry.
constexpr int kItemRole = Qt::UserRole + 1;
constexpr int kSectionRole = Qt::UserRole + 2;

// Null for a missing row or one without an item. The pointer is borrowed and valid only while the
// sections that own the item are held.
const ScrivenerBinderItem* itemOfRow(const QTreeWidgetItem* row) {
    return row ? reinterpret_cast<const ScrivenerBinderItem*>(row->data(0, kItemRole).value<quintptr>())
               : nullptr;
}

// The panel window: its close button hides it through the controller.
class FilterPanelWindow : public QWidget {
  public:
    explicit FilterPanelWindow(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

  protected:
    // The event is refused so that Qt does not close the window itself. The callback leads to
    // dismiss(), which hides it and also tells the document.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (m_onClose) m_onClose();
    }

  private:
    std::function<void()> m_onClose;
};

}  // namespace

ScrivenerFilterPanelController::ScrivenerFilterPanelController() { buildUI(); }

// Once presented, the panel is a child of the document window and is deleted along with it. The
// pointer is then null and the delete does nothing.
ScrivenerFilterPanelController::~ScrivenerFilterPanelController() {
    if (m_parentWindow) m_parentWindow->removeEventFilter(this);
    delete m_panel.data();
}

void ScrivenerFilterPanelController::buildUI() {
    m_panel = new FilterPanelWindow([this] { dismiss(); });
    m_panel->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                            Qt::WindowCloseButtonHint);
    m_panel->setWindowTitle(QStringLiteral("Scrivener Filter"));
    m_panel->resize(kPanelWidth, kPanelHeight);
    m_panel->setMinimumSize(240, 280);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QWidget(m_panel);
    bar->setFixedHeight(28);
    auto* selectAllButton = new QPushButton(QStringLiteral("Select All"), bar);
    selectAllButton->setGeometry(8, 4, 80, 22);
    selectAllButton->setObjectName(QStringLiteral("selectAll"));
    auto* deselectAllButton = new QPushButton(QStringLiteral("Deselect All"), bar);
    // Select All starts at 8 and is 80 wide, so with a gap of 8 this button starts at 96.
    deselectAllButton->setGeometry(96, 4, 90, 22);
    deselectAllButton->setObjectName(QStringLiteral("deselectAll"));
    connect(selectAllButton, &QPushButton::clicked, this, [this] { selectAll(); });
    connect(deselectAllButton, &QPushButton::clicked, this, [this] { deselectAll(); });
    layout->addWidget(bar);
    m_outline = new QTreeWidget(m_panel);
    m_outline->setColumnCount(2);
    m_outline->setHeaderHidden(true);
    m_outline->setTreePosition(1);  // the disclosure triangles go with the titles
    m_outline->setIndentation(14);
    m_outline->setAlternatingRowColors(true);
    // Rows cannot be highlighted or focused; the check marks alone show what is chosen.
    m_outline->setSelectionMode(QAbstractItemView::NoSelection);
    m_outline->setFocusPolicy(Qt::NoFocus);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outline->header()->setStretchLastSection(true);
    // The checkbox column keeps its 28 pixels while the title column takes up the rest of the
    // width.
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_outline->setColumnWidth(0, 28);
    connect(m_outline, &QTreeWidget::itemChanged, this, &ScrivenerFilterPanelController::onItemChanged);
    layout->addWidget(m_outline, 1);
}

void ScrivenerFilterPanelController::setTargetDocument(MarkdownDocument* document) { m_target = vtdocument::asObject(document); }

MarkdownDocument* ScrivenerFilterPanelController::targetDocument() const {
    return vtdocument::documentFromObject(m_target.data());
}

// Does not call selectionChanged(), because the selection comes from the caller: reporting it back
// would save it and schedule a render although nobody clicked.
void ScrivenerFilterPanelController::setBinderSections(
    const QList<std::shared_ptr<ScrivenerBinderItem>>& sections, const QSet<QString>& selected) {
    m_binderSections = sections;
    m_mutableSelectedUUIDs = selected;
    m_selectedUUIDs = m_mutableSelectedUUIDs;
    reloadOutline();
}

void ScrivenerFilterPanelController::addRows(QTreeWidgetItem* parent, const ScrivenerBinderItem* item,
                                             int sectionIndex) {
    auto* row = new QTreeWidgetItem(parent);
    row->setData(0, kItemRole, QVariant::fromValue(quintptr(item)));
    // A section root gets no checkbox even if it is selectable; its header has the All and None
    // buttons instead.
    const bool checkable = item->isSelectable && !item->isBinderSectionRoot;
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (checkable) flags |= Qt::ItemIsUserCheckable;
    row->setFlags(flags);
    if (item->isBinderSectionRoot) {
        row->setData(0, kSectionRole, sectionIndex);
        row->setSizeHint(1, QSize(200, 26));
    } else {
        row->setText(1, item->title);
        row->setSizeHint(1, QSize(-1, 22));
        const QPalette palette = m_outline->palette();
        QColor colour = palette.color(QPalette::Text);
        // Being left out of the compile is tested first, so an item that is both excluded and not
        // selectable gets the disabled colour, not the placeholder one.
        if (!item->includeInCompile) colour = palette.color(QPalette::Disabled, QPalette::Text);
        else if (!item->isSelectable) colour = palette.color(QPalette::PlaceholderText);
        row->setForeground(1, colour);
    }
    for (const auto& child : item->children)
        if (child) addRows(row, child.get(), sectionIndex);
}

void ScrivenerFilterPanelController::reloadOutline() {
    m_reloading = true;
    m_outline->clear();
    for (int i = 0; i < m_binderSections.size(); ++i) {
        const ScrivenerBinderItem* section = m_binderSections[i].get();
        if (!section) continue;
        addRows(m_outline->invisibleRootItem(), section, i);
        // Fetches the row just added as the last one at the top. The index i would point to the
        // wrong row once a null section has been skipped.
        QTreeWidgetItem* top = m_outline->topLevelItem(m_outline->topLevelItemCount() - 1);
        if (section->isBinderSectionRoot) {
            auto* header = new QWidget;
            auto* label = new QLabel(section->title, header);
            label->setGeometry(0, 2, 110, 18);
            QFont small = header->font();
            small.setPointSize(10);
            auto* all = new QPushButton(QStringLiteral("All"), header);
            all->setObjectName(QStringLiteral("vtSectionAll"));
            all->setGeometry(112, 1, 36, 20);
            all->setFont(small);
            auto* none = new QPushButton(QStringLiteral("None"), header);
            none->setObjectName(QStringLiteral("vtSectionNone"));
            none->setGeometry(150, 1, 44, 20);
            none->setFont(small);
            // The index is captured by value and counts positions in m_binderSections, null
            // entries included. The buttons are rebuilt whenever that list is replaced, so it
            // keeps matching.
            connect(all, &QPushButton::clicked, this, [this, i] { sectionSelectAll(i); });
            connect(none, &QPushButton::clicked, this, [this, i] { sectionDeselectAll(i); });
            // The tree takes ownership of the header, so clearing the rows also deletes it and its
            // buttons.
            m_outline->setItemWidget(top, 1, header);
        }
        // Sections open one level; their folders stay closed.
        top->setExpanded(true);
    }
    m_reloading = false;
    refreshStates();
}

// Redraws all the marks, because one text can change the state of every folder above it. Setting a
// mark emits itemChanged, which the flag makes onItemChanged() ignore.
void ScrivenerFilterPanelController::refreshStates() {
    m_reloading = true;
    for (QTreeWidgetItemIterator it(m_outline); *it; ++it) {
        const ScrivenerBinderItem* item = itemOfRow(*it);
        // The same condition as in addRows(). Setting a state on another row would make a checkbox
        // appear there.
        if (item && item->isSelectable && !item->isBinderSectionRoot)
            (*it)->setCheckState(0, checkboxStateForItem(item));
    }
    m_reloading = false;
}

// Compares addresses and not uuids, so the row found belongs to exactly this item. Gives null if
// the item is not in the tree.
QTreeWidgetItem* ScrivenerFilterPanelController::rowForItem(const ScrivenerBinderItem* item) const {
    for (QTreeWidgetItemIterator it(m_outline); *it; ++it)
        if (itemOfRow(*it) == item) return *it;
    return nullptr;
}

// Qt has already flipped the mark when this runs, but the new mark is not read. The item is
// toggled in the set, and refreshStates() then overwrites the mark with the result.
void ScrivenerFilterPanelController::onItemChanged(QTreeWidgetItem* row, int column) {
    if (m_reloading || column != 0) return;
    checkboxClicked(itemOfRow(row));
}

bool ScrivenerFilterPanelController::isVisible() const { return m_panel && m_panel->isVisible(); }

void ScrivenerFilterPanelController::placeBesideParent() {
    if (!m_parentWindow || !m_panel) return;
    // Frames on both sides: the panel's right edge 8 points left of the window, tops level.
    const QRect frame = m_parentWindow->frameGeometry();
    // With the window at x = 500 and a panel frame 280 wide, the panel moves to 500 - 280 - 8 =
    // 212.
    m_panel->move(frame.x() - m_panel->frameGeometry().width() - 8, frame.y());
}

void ScrivenerFilterPanelController::presentLeftOfWindow(QWidget* window) {
    if (!m_panel || !window) return;
    // The filter moves from the old window to the new one, so only one window is followed. The
    // flags are passed to setParent() again because without them the panel would become an
    // embedded child widget. Changing the parent also hides it, so show() has to come later.
    if (m_parentWindow != window) {
        if (m_parentWindow) m_parentWindow->removeEventFilter(this);
        m_parentWindow = window;
        // A tool window with a parent stays above it; the filter keeps it beside it.
        m_panel->setParent(window, m_panel->windowFlags());
        window->installEventFilter(this);
    }
    placeBesideParent();
    m_panel->show();
    // The frame is known once the panel is shown.
    placeBesideParent();
    m_panel->raise();
    m_panel->activateWindow();
}

// Only watches: the base class returns false, so the window still handles its own move or resize.
bool ScrivenerFilterPanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_parentWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeBesideParent();
    return QObject::eventFilter(watched, event);
}

void ScrivenerFilterPanelController::dismiss() {
    // A panel that is already hidden is not reported again. It is hidden before the document is
    // told, so scrivenerFilterPanelIsVisible() already answers false during that call.
    if (!isVisible()) return;
    m_panel->hide();
    if (MarkdownDocument* target = targetDocument()) VTScrivenerDocument::of(*target).scrivenerFilterPanelDidClose();
}

// ---- The choice ----

Qt::CheckState ScrivenerFilterPanelController::checkboxStateForItem(const ScrivenerBinderItem* item) const {
    if (!item || !item->isSelectable) return Qt::Unchecked;
    if (item->isFolder) {
        // A folder's state comes from the texts below it that have a uuid. Of 3 such texts, 1
        // chosen gives a partial mark and 3 a full one; a folder without any stays unchecked.
        // Subfolders are not counted, since their own uuid says nothing about their texts.
        int n = 0, k = 0;
        for (const ScrivenerBinderItem* d : item->flattenedDescendantSelectableItems()) {
            if (d->isFolder || d->uuid.isEmpty()) continue;
            ++n;
            if (m_mutableSelectedUUIDs.contains(d->uuid)) ++k;
        }
        if (n == 0 || k == 0) return Qt::Unchecked;
        return k == n ? Qt::Checked : Qt::PartiallyChecked;
    }
    return !item->uuid.isEmpty() && m_mutableSelectedUUIDs.contains(item->uuid) ? Qt::Checked : Qt::Unchecked;
}

bool ScrivenerFilterPanelController::folderHasAnySelectedTextDescendant(const ScrivenerBinderItem* folder) const {
    for (const ScrivenerBinderItem* d : folder->flattenedDescendantSelectableItems())
        if (!d->isFolder && !d->uuid.isEmpty() && m_mutableSelectedUUIDs.contains(d->uuid)) return true;
    return false;
}

// Changes only the set. The caller has to follow with selectionChanged() to redraw the marks and
// inform the document.
void ScrivenerFilterPanelController::setCheckboxState(bool on, const ScrivenerBinderItem* folder) {
    for (const ScrivenerBinderItem* d : folder->flattenedDescendantSelectableItems()) {
        if (d->isFolder || d->uuid.isEmpty()) continue;
        if (on) m_mutableSelectedUUIDs.insert(d->uuid);
        else m_mutableSelectedUUIDs.remove(d->uuid);
    }
}

void ScrivenerFilterPanelController::toggleBinderItem(const ScrivenerBinderItem* item) {
    if (item->isFolder) {
        // One chosen text is enough for a click to clear the folder. With 1 of 3 chosen, the first
        // click leaves 0 and the next selects all 3.
        setCheckboxState(!folderHasAnySelectedTextDescendant(item), item);
        // The folder's own uuid may have been put in by selectAll(). It is taken out because the
        // texts alone decide the folder's state.
        m_mutableSelectedUUIDs.remove(item->uuid);
    } else if (!item->uuid.isEmpty()) {
        if (m_mutableSelectedUUIDs.contains(item->uuid)) m_mutableSelectedUUIDs.remove(item->uuid);
        else m_mutableSelectedUUIDs.insert(item->uuid);
    }
}

void ScrivenerFilterPanelController::checkboxClicked(const ScrivenerBinderItem* item) {
    if (!item || !item->isSelectable || item->isBinderSectionRoot) return;
    toggleBinderItem(item);
    selectionChanged();
}

// In binder order, with folders included and also section roots that are selectable.
QList<const ScrivenerBinderItem*> ScrivenerFilterPanelController::allSelectableItems() const {
    QList<const ScrivenerBinderItem*> all;
    for (const auto& section : m_binderSections)
        if (section) all << section->flattenedSelectableItems();
    return all;
}

void ScrivenerFilterPanelController::selectAll() {
    // Adds folder uuids as well as those of texts, unlike a click on a folder. Items without a
    // uuid cannot be recorded and are skipped.
    for (const ScrivenerBinderItem* item : allSelectableItems())
        if (!item->uuid.isEmpty()) m_mutableSelectedUUIDs.insert(item->uuid);
    selectionChanged();
}

void ScrivenerFilterPanelController::deselectAll() {
    // Clears the whole set, including uuids that have no item in the present tree.
    m_mutableSelectedUUIDs.clear();
    selectionChanged();
}

void ScrivenerFilterPanelController::selectAllInSection(const ScrivenerBinderItem* section) {
    if (!section) return;
    for (const ScrivenerBinderItem* item : section->flattenedDescendantSelectableItems())
        if (!item->uuid.isEmpty()) m_mutableSelectedUUIDs.insert(item->uuid);
    // Only what lies below the section is chosen. The root's own uuid is removed in case
    // selectAll() added it earlier.
    m_mutableSelectedUUIDs.remove(section->uuid);
    selectionChanged();
}

void ScrivenerFilterPanelController::deselectAllInSection(const ScrivenerBinderItem* section) {
    if (!section) return;
    // Folders are covered too, so uuids added by either of the select-all methods go away.
    // Removing one that is not in the set does nothing.
    for (const ScrivenerBinderItem* item : section->flattenedDescendantSelectableItems())
        m_mutableSelectedUUIDs.remove(item->uuid);
    m_mutableSelectedUUIDs.remove(section->uuid);
    selectionChanged();
}

// An index out of range is ignored, and a null section is caught by selectAllInSection().
void ScrivenerFilterPanelController::sectionSelectAll(int index) {
    if (index >= 0 && index < m_binderSections.size()) selectAllInSection(m_binderSections[index].get());
}

void ScrivenerFilterPanelController::sectionDeselectAll(int index) {
    if (index >= 0 && index < m_binderSections.size()) deselectAllInSection(m_binderSections[index].get());
}

// Every user change ends here. The published copy is updated first, because it is what the
// document receives; the document then saves it and schedules the render. Without a target only
// the marks change.
void ScrivenerFilterPanelController::selectionChanged() {
    m_selectedUUIDs = m_mutableSelectedUUIDs;
    refreshStates();
    if (MarkdownDocument* target = targetDocument()) VTScrivenerDocument::of(*target).scrivenerFilterSelectionDidChange(m_selectedUUIDs);
}
