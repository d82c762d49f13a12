/*
 * Shows the window controller's visible style entries in a Qt table without keeping a copy: row
 * counts and cell texts are read from the controller whenever the view asks. Columns go by string
 * identifiers, and a column's number is its place in the identifier list, so reading, editing and
 * flags turn the number into an identifier first. Edits are handed back to the controller. Since
 * the rows live there, whoever changes them has to call the reload afterwards, or views keep
 * working with stale indexes. The header texts are held here and start as the bare identifiers
 * until they are localized.
 */
#include "app/styles/VTStyleTableModel.h"

#include "app/document/VTLocalizedStrings.h"
#include "app/styles/VTStyleManagerWindowController.h"

namespace {

// Headers by column identifier; a column not listed keeps the one it has.
QString headerForColumn(const QString& identifier) {
    static const QHash<QString, QString> headers = {
        {QString::fromLatin1(VTStyleManagerWindowController::kOrderColumn), QStringLiteral("Order")},
        {QStringLiteral("name"), QStringLiteral("Name")},
        {QStringLiteral("source"), QStringLiteral("Source")},
        {QStringLiteral("enabled"), QStringLiteral("Enabled")},
        {QStringLiteral("actions"), QStringLiteral("Controls")}};
    const auto it = headers.constFind(identifier);
    // The empty string tells localizeHeaders to leave that column's header as it is.
    if (it == headers.constEnd()) return QString();
    return vtlocalized::localizedStringFromTable(*it, QStringLiteral("SpecialWindows"));
}

}  // namespace

VTStyleTableModel::VTStyleTableModel(VTStyleManagerWindowController* controller, QObject* parent)
    : QAbstractTableModel(parent), m_controller(controller), m_headers(columnIdentifiers()) {}

QStringList VTStyleTableModel::columnIdentifiers() {
    return {QString::fromLatin1(VTStyleManagerWindowController::kOrderColumn),
            QString::fromLatin1(VTStyleManagerWindowController::kNameColumn),
            QString::fromLatin1(VTStyleManagerWindowController::kSourceColumn),
            QString::fromLatin1(VTStyleManagerWindowController::kEnabledColumn),
            QString::fromLatin1(VTStyleManagerWindowController::kActionsColumn)};
}

int VTStyleTableModel::columnOf(const QString& identifier) {
    // An identifier that is not a column gives -1.
    return int(columnIdentifiers().indexOf(identifier));
}

void VTStyleTableModel::reload() {
    // Nothing happens between the two calls because the data is not held here; the pair makes
    // attached views drop their indexes and ask again.
    beginResetModel();
    endResetModel();
}

void VTStyleTableModel::localizeHeaders() {
    const QStringList identifiers = columnIdentifiers();
    for (int c = 0; c < identifiers.size(); ++c) {
        const QString header = headerForColumn(identifiers[c]);
        if (!header.isEmpty()) m_headers[c] = header;
    }
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(identifiers.size()) - 1);
}

int VTStyleTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_controller->visibleStyleEntries().size());
}

int VTStyleTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columnIdentifiers().size());
}

QVariant VTStyleTableModel::data(const QModelIndex& index, int role) const {
    const auto& rows = m_controller->visibleStyleEntries();
    // The row is checked against the current list, since an index can be older than the last
    // change of the entries.
    if (!index.isValid() || index.row() >= rows.size()) return {};
    const QString column = columnIdentifiers().value(index.column());
    const VTStyleEntry& entry = rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (column == u"name") return entry.name();
        if (column == u"source")
            return VTStyleManagerWindowController::localizedSourceLabelForEntry(entry);
        if (column == QLatin1String(VTStyleManagerWindowController::kOrderColumn) &&
            role == Qt::DisplayRole)
            return QStringLiteral("≡");  // the drag handle; the row's place is its order
    }
    if (role == Qt::TextAlignmentRole &&
        column == QLatin1String(VTStyleManagerWindowController::kOrderColumn))
        return int(Qt::AlignCenter);
    return {};
}

bool VTStyleTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    m_controller->tableViewSetObjectValue(value, columnIdentifiers().value(index.column()),
                                          index.row());
    return true;
}

Qt::ItemFlags VTStyleTableModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the table itself. Rows lack the drop flag, so a drop lands
    // between rows and not on one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // A row whose entry the list does not know cannot be renamed.
    if (columnIdentifiers().value(index.column()) == u"name" &&
        m_controller->modelIndexForVisibleRow(index.row()) !=
            VTStyleManagerWindowController::kNotFound)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant VTStyleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return m_headers.value(section);
}

Qt::DropActions VTStyleTableModel::supportedDropActions() const {
    return Qt::MoveAction | Qt::CopyAction;
}
