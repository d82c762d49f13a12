/*
 * Shows the stored stylesheet entries in a one-column table and turns edits and drags into
 * requests that others carry out. The model keeps the entries as stored and a copy in display
 * order, which arrange() rebuilds inside a model reset; row numbers refer to the copy. A rename
 * leaves as a signal and a drop goes to the canDrop and drop callbacks, so neither changes the
 * model here. A drag carries its row number as text from the press to the drop.
 */
#include "app/settings/VTLegacyStyleList.h"

#include <QCollator>
#include <QLineF>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

#include "platform/core/UserDefaults.h"

VTLegacyStyleListModel::VTLegacyStyleListModel(QObject* parent) : QAbstractTableModel(parent) {
    reload();
}

void VTLegacyStyleListModel::reload() {
    beginResetModel();
    m_stored.clear();
    const QVariant stored = platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("customCSS"));
    if (stored.typeId() == QMetaType::QVariantList)
        for (const QVariant& entry : stored.toList())
            if (entry.typeId() == QMetaType::QVariantMap) m_stored.append(entry);
    arrange();
    endResetModel();
}

void VTLegacyStyleListModel::arrange() {
    // Sorting starts from the stored order each time, so clearing the sort brings that order back.
    m_arranged = m_stored;
    if (!m_sortOrder) return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const bool ascending = *m_sortOrder == Qt::AscendingOrder;
    std::stable_sort(m_arranged.begin(), m_arranged.end(), [&](const QVariant& a, const QVariant& b) {
        const int c = collator.compare(a.toMap().value(QStringLiteral("name")).toString(),
                                       b.toMap().value(QStringLiteral("name")).toString());
        // Descending flips the comparison instead of reversing the result, so entries with equal
        // names keep their stored order both ways.
        return ascending ? c < 0 : c > 0;
    });
}

QVariantMap VTLegacyStyleListModel::entryAtRow(int row) const {
    return row >= 0 && row < m_arranged.size() ? m_arranged.at(row).toMap() : QVariantMap();
}

void VTLegacyStyleListModel::clearSort() {
    if (!m_sortOrder) return;
    beginResetModel();
    m_sortOrder.reset();
    arrange();
    endResetModel();
}

bool VTLegacyStyleListModel::reorderedEntries(QVariantList& entries, int from, int to, int* movedTo) {
    const int count = int(entries.size());
    // A `to` equal to `from` or `from + 1` names the gap on either side of the entry, where
    // nothing would move.
    if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1) return false;
    const QVariant moved = entries.takeAt(from);
    // Taking the entry out shifts the later ones up by one. With A B C D, from 0 to 3 inserts at 2
    // and gives B C A D; from 3 to 1 inserts at 1 and gives A D B C.
    const int insertAt = from < to ? to - 1 : to;
    entries.insert(insertAt, moved);
    if (movedTo) *movedTo = insertAt;
    return true;
}

int VTLegacyStyleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_arranged.size());
}

int VTLegacyStyleListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant VTLegacyStyleListModel::data(const QModelIndex& index, int role) const {
    const QVariantMap entry = entryAtRow(index.row());
    if (entry.isEmpty()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return entry.value(QStringLiteral("name")).toString();
    if (role == Qt::ToolTipRole) return entry.value(QStringLiteral("path")).toString();
    return {};
}

QVariant VTLegacyStyleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole) return QStringLiteral("Name");
    return {};
}

Qt::ItemFlags VTLegacyStyleListModel::flags(const QModelIndex& index) const {
    // Only the root takes drops; the rows themselves do not.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

bool VTLegacyStyleListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || index.column() != 0 || index.row() < 0 || index.row() >= m_arranged.size())
        return false;
    // True only reports that the request was sent: the shown name stays the same until the new one
    // is stored and reload() runs.
    Q_EMIT renameRequested(index.row(), value.toString());
    return true;
}

void VTLegacyStyleListModel::sort(int column, Qt::SortOrder order) {
    if (column != 0) return;
    beginResetModel();
    m_sortOrder = order;
    arrange();
    endResetModel();
}

// ---- The table

VTLegacyStyleTableView::VTLegacyStyleTableView(QWidget* parent) : VTStyleManagerTableView(parent) {
    setStyleManagerDelegate(this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

int VTLegacyStyleTableView::draggedRowFromMimeData(const QMimeData* data) {
    if (!data || !data->hasText()) return -1;
    bool ok = false;
    const int row = data->text().trimmed().toInt(&ok);
    return ok && row >= 0 ? row : -1;
}

Qt::DropAction VTLegacyStyleTableView::validateDrop(QTableView*, const QMimeData* data, int row) {
    const int dragged = draggedRowFromMimeData(data);
    return dragged >= 0 && canDrop && canDrop(dragged, row) ? Qt::MoveAction : Qt::IgnoreAction;
}

bool VTLegacyStyleTableView::acceptDrop(QTableView*, const QMimeData* data, int row) {
    const int dragged = draggedRowFromMimeData(data);
    return dragged >= 0 && drop && drop(dragged, row);
}

QMimeData* VTLegacyStyleTableView::dragDataForRows(QTableView*, const std::set<int>& rows) {
    if (rows.empty()) return nullptr;
    auto* data = new QMimeData;
    data->setText(QString::number(*rows.begin()));
    return data;
}

void VTLegacyStyleTableView::mousePressEvent(QMouseEvent* event) {
    m_pressPoint = event->position().toPoint();
    // Another button, or a press below the last row, gives -1, which rules out a drag for this
    // press.
    m_pressRow = event->button() == Qt::LeftButton ? rowAt(m_pressPoint.y()) : -1;
    VTStyleManagerTableView::mousePressEvent(event);
}

void VTLegacyStyleTableView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is a straight line: 2 across and 2 down is about 2.83 and starts nothing, 3
    // across starts the drag. While a cell is being edited, moves go to the base class.
    if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 && state() != EditingState &&
        QLineF(m_pressPoint, event->position()).length() >= kDragThreshold) {
        selectRow(m_pressRow);
        // Cleared before the drag starts, so further moves of the same press cannot start a second
        // one.
        m_pressRow = -1;
        startDrag(Qt::MoveAction);
        return;
    }
    VTStyleManagerTableView::mouseMoveEvent(event);
}
