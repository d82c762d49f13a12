#pragma once
// The style manager's table contents: one row per shown style, in the window controller's
// visible order. Names are edited in place; the check box and button cells are widgets the
// controller makes for each row.
#include <QAbstractTableModel>
#include <QStringList>

class VTStyleManagerWindowController;

class VTStyleTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    VTStyleTableModel(VTStyleManagerWindowController* controller, QObject* parent = nullptr);

    // The column identifiers in column order.
    static QStringList columnIdentifiers();
    static int columnOf(const QString& identifier);
    void reload();
    void localizeHeaders();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::DropActions supportedDropActions() const override;

  private:
    VTStyleManagerWindowController* m_controller;
    QStringList m_headers;
};
