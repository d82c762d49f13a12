#pragma once
// The older window's list of custom stylesheets ("customCSS": {"path", "name"} entries): a
// table model over the entries in the order shown (sorted by name when the user sorts, else
// as stored), and the table that renames on double-click and reorders by dragging one row
// (the row number travels as text). Main thread.
#include <QAbstractTableModel>
#include <QVariantList>
#include <functional>
#include <optional>

#include "app/styles/VTStyleManagerViews.h"

class VTLegacyStyleListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit VTLegacyStyleListModel(QObject* parent = nullptr);

    // Reads "customCSS" again (only dictionaries are shown; a value that is no list shows
    // nothing), keeping the sort.
    void reload();
    // The entries in the order shown; a row outside it gives an empty entry.
    QVariantList arrangedObjects() const { return m_arranged; }
    QVariantMap entryAtRow(int row) const;
    bool isSorted() const { return m_sortOrder.has_value(); }
    void clearSort();
    // Moves the entry of `from` above the entry now at `to` (0 ... count); false when either is
    // outside the list or nothing would move. Answers the moved entry's new row in `movedTo`.
    static bool reorderedEntries(QVariantList& entries, int from, int to, int* movedTo);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order) override;

  Q_SIGNALS:
    // A row was renamed to a new name (the model has not stored it).
    void renameRequested(int row, const QString& name);

  private:
    void arrange();
    QVariantList m_stored;
    QVariantList m_arranged;
    std::optional<Qt::SortOrder> m_sortOrder;
};

class VTLegacyStyleTableView : public VTStyleManagerTableView, public VTStyleManagerTableViewDelegate {
    Q_OBJECT
  public:
    explicit VTLegacyStyleTableView(QWidget* parent = nullptr);
    // Decisions of the drag, answered by the preferences controller.
    std::function<bool(int dragged, int row)> canDrop;
    std::function<bool(int dragged, int row)> drop;
    // A drag starts after this many pixels.
    static constexpr int kDragThreshold = 3;
    static int draggedRowFromMimeData(const QMimeData* data);

    Qt::DropAction validateDrop(QTableView* table, const QMimeData* data, int row) override;
    bool acceptDrop(QTableView* table, const QMimeData* data, int row) override;
    QMimeData* dragDataForRows(QTableView* table, const std::set<int>& rows) override;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPoint m_pressPoint;
    int m_pressRow = -1;
};
