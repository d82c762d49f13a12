#pragma once
// The rule list of the rules window: one row per rule of the rule set, in list order, with the
// columns "RuleName" (editable), "Preprocessor", "Processor" and "RuleEnabled" (the lights are
// cell widgets of the window). Rows are dragged within their own table only: a drag carries the
// row as a decimal string together with the identity of the table it came from, and a drop
// whose row is not a row of this list, or that comes from elsewhere, is refused.
#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/Tessary/VTTessaryRule.h"

class QMimeData;

namespace VTTessaryReorder {

inline constexpr const char* kRowMimeType = "application/x-vantry-tessary-row";

// Where the row from `source` ends when dropped in the gap above `dropRow` of a list of
// `count` rows; nothing when the drop is refused (an index outside the list, a gap outside
// it, or a drop that leaves the row where it is).
std::optional<int> destinationForDrop(qint64 source, int dropRow, int count);
// The drag's content: the row as "%ld" text and, under kRowMimeType, the table and the row.
QMimeData* mimeDataForRow(int row, const QString& tableIdentity);
// The dragged row when the drag came from this table; nothing otherwise.
std::optional<qint64> draggedRow(const QMimeData* data, const QString& tableIdentity);

}  // namespace VTTessaryReorder

class VTTessaryRuleListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { RuleName = 0, Preprocessor = 1, Processor = 2, RuleEnabled = 3 };
    enum Role { HighlightRole = Qt::UserRole + 1, RuleIDRole };

    explicit VTTessaryRuleListModel(QObject* parent = nullptr);

    static QStringList columnIdentifiers();

    // Shows these rules; rows that stay keep their cells (a change of count inserts or removes
    // rows at the end).
    void reload(const QList<VTTessaryRule>& rules);
    const QList<VTTessaryRule>& rules() const { return m_rules; }
    // The rows drawn with the green bar of a file test.
    void setHighlightedRows(const QSet<int>& rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The window does the work: a rename of a row and a move of a row.
    std::function<void(int row, const QString& name)> renameRow;
    std::function<void(int from, int to)> moveRow;

    QString tableIdentity() const { return m_identity; }

  private:
    QList<VTTessaryRule> m_rules;
    QList<QStringList> m_missing;
    QSet<int> m_highlighted;
    QString m_identity;
};
