/*
 * Feeds a Qt table view from a copy of the rule list and turns edits and drags into calls to the
 * window. reload() takes the list in and works out which rules name missing files, and data()
 * answers from those copies. A drag starts in mimeData(); a drop is checked by canDropMimeData()
 * before dropMimeData() hands it to the moveRow callback. The model does not reorder its rows
 * itself, so they change place at the next reload(). A rename is kept here as well as passed on
 * through renameRow.
 */
#include "app/Tessary/VTTessaryRuleListModel.h"

#include <QColor>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QUuid>

#include "app/document/VTLocalizedStrings.h"

namespace VTTessaryReorder {

// `dropRow` numbers the gaps, from 0 above the first row to `count` below the last, while the
// result is the row's index once it has left its old place. With 4 rows, row 1 dropped in gap 3
// ends at 2, because the row between moves up; row 3 dropped in gap 1 ends at 1. Row 2 stays put
// in gaps 2 and 3, so both are refused.
std::optional<int> destinationForDrop(qint64 source, int dropRow, int count) {
    if (source < 0 || source >= count || dropRow < 0 || dropRow > count) return std::nullopt;
    if (source == dropRow || source == qint64(dropRow) - 1) return std::nullopt;
    return source < dropRow ? dropRow - 1 : dropRow;
}

QMimeData* mimeDataForRow(int row, const QString& tableIdentity) {
    auto* data = new QMimeData;
    data->setText(QString::number(row));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // draggedRow() reads these back in the same order and with the same types, so the two
    // functions must change together.
    out << tableIdentity << qint64(row);
    data->setData(QString::fromLatin1(kRowMimeType), bytes);
    return data;
}

std::optional<qint64> draggedRow(const QMimeData* data, const QString& tableIdentity) {
    if (!data || !data->hasFormat(QString::fromLatin1(kRowMimeType))) return std::nullopt;
    QDataStream in(data->data(QString::fromLatin1(kRowMimeType)));
    QString identity;
    qint64 row = -1;
    in >> identity >> row;
    if (in.status() != QDataStream::Ok || identity != tableIdentity) return std::nullopt;
    // The plain-text row must agree with the table's own record of it.
    bool ok = false;
    const qint64 text = data->text().toLongLong(&ok);
    if (!ok || text != row) return std::nullopt;
    return row;
}

}  // namespace VTTessaryReorder

// The random identity is made per model, so a drag from another model is refused even when both
// show the same rules.
VTTessaryRuleListModel::VTTessaryRuleListModel(QObject* parent)
    : QAbstractTableModel(parent), m_identity(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

QStringList VTTessaryRuleListModel::columnIdentifiers() {
    return {QStringLiteral("RuleName"), QStringLiteral("Preprocessor"), QStringLiteral("Processor"),
            QStringLiteral("RuleEnabled")};
}

void VTTessaryRuleListModel::reload(const QList<VTTessaryRule>& rules) {
    const int before = int(m_rules.size()), after = int(rules.size());
    // The begin and end calls must enclose the change of m_rules, or the view's row count goes out
    // of step. Growing from 3 rules to 5 announces rows 3 to 4; shrinking from 5 to 3 removes
    // them, whichever rules really went. The closing dataChanged refreshes the rows that stay.
    if (after > before) beginInsertRows(QModelIndex(), before, after - 1);
    if (after < before) beginRemoveRows(QModelIndex(), after, before - 1);
    m_rules = rules;
    // Kept parallel to m_rules, one entry per row, so data() can index both with the same row. The
    // orange colour and tooltip therefore change only with a reload.
    m_missing.clear();
    for (const VTTessaryRule& rule : m_rules) m_missing << rule.missingFilePaths();
    if (after > before) endInsertRows();
    if (after < before) endRemoveRows();
    if (!m_rules.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(int(m_rules.size()) - 1, RuleEnabled));
}

void VTTessaryRuleListModel::setHighlightedRows(const QSet<int>& rows) {
    // The whole table is refreshed because rows that lose the highlight must be redrawn too.
    m_highlighted = rows;
    if (!m_rules.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(int(m_rules.size()) - 1, RuleEnabled));
}

int VTTessaryRuleListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rules.size());
}

int VTTessaryRuleListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant VTTessaryRuleListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rules.size()) return QVariant();
    const VTTessaryRule& rule = m_rules[index.row()];
    if (role == HighlightRole) return m_highlighted.contains(index.row());
    if (role == RuleIDRole) return rule.ruleID;
    if (index.column() != RuleName) return QVariant();
    const QStringList& missing = m_missing[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return rule.name.isNull() ? QString(QLatin1String("")) : rule.name;
        case Qt::ForegroundRole:
            return missing.isEmpty() ? QVariant() : QVariant(QColor(255, 149, 0));  // system orange
        case Qt::ToolTipRole:
            if (missing.isEmpty()) return QVariant();
            return vtlocalized::localizedStringFromTable(QStringLiteral("File not found: %@"), QStringLiteral("SpecialWindows"))
                .replace(QLatin1String("%@"), missing.join(QLatin1Char('\n')));
        default: return QVariant();
    }
}

QVariant VTTessaryRuleListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    static const char* titles[] = {"Rule", "Preprocessor", "Processor", "Enabled"};
    return vtlocalized::localizedStringFromTable(QString::fromLatin1(titles[section]), QStringLiteral("SpecialWindows"));
}

Qt::ItemFlags VTTessaryRuleListModel::flags(const QModelIndex& index) const {
    // The gaps between rows belong to the invalid root index, so only that accepts drops; no row
    // can be dropped onto another.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == RuleName) f |= Qt::ItemIsEditable;
    return f;
}

bool VTTessaryRuleListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != RuleName ||
        index.row() >= m_rules.size())
        return false;
    m_rules[index.row()].name = value.toString();
    if (renameRow) renameRow(index.row(), value.toString());
    Q_EMIT dataChanged(index, index);
    return true;
}

QStringList VTTessaryRuleListModel::mimeTypes() const {
    return {QString::fromLatin1(VTTessaryReorder::kRowMimeType), QStringLiteral("text/plain")};
}

QMimeData* VTTessaryRuleListModel::mimeData(const QModelIndexList& indexes) const {
    // A selected row yields an index per column, so the first valid one is enough; one row is
    // carried per drag.
    for (const QModelIndex& i : indexes)
        if (i.isValid()) return VTTessaryReorder::mimeDataForRow(i.row(), m_identity);
    return nullptr;
}

bool VTTessaryRuleListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                             int, const QModelIndex& parent) const {
    // Only between rows, and only a row of this table.
    if (action != Qt::MoveAction || parent.isValid() || row < 0) return false;
    const std::optional<qint64> source = VTTessaryReorder::draggedRow(data, m_identity);
    return source && VTTessaryReorder::destinationForDrop(*source, row, rowCount()).has_value();
}

bool VTTessaryRuleListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                          int column, const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    // Both optionals hold a value here, since canDropMimeData() has just worked them out from the
    // same data, row and count.
    const qint64 source = *VTTessaryReorder::draggedRow(data, m_identity);
    const int to = *VTTessaryReorder::destinationForDrop(source, row, rowCount());
    // The window moves the rule and reloads the list; the model has no removeRows, so the view's
    // clean-up after a move removes nothing.
    if (moveRow) moveRow(int(source), to);
    return true;
}
