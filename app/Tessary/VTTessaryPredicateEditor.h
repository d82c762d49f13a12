#pragma once
// The condition editor of the rules window, over the row templates of
// VTTessaryPredicateEditing.h: one row per comparison (a file fact, an operator and a value),
// "Any", "All" or "None" rows over nested rows, and the constant rows "Any File" and
// "Manually enabled" (shown by its title only). A condition no template describes is shown as
// a read-only row and kept as it is.
//
// Every edit by the user emits predicateChanged(); setting the value does not.
#include <QWidget>
#include <memory>

#include "app/Tessary/VTPredicate.h"

class QVBoxLayout;
class QPushButton;

class VTTessaryPredicateEditor : public QWidget {
    Q_OBJECT
  public:
    explicit VTTessaryPredicateEditor(QWidget* parent = nullptr);
    ~VTTessaryPredicateEditor() override;

    // Null: the editor is empty.
    VTPredicateRef objectValue() const;
    void setObjectValue(const VTPredicateRef& predicate);

    // Rows shown (compound rows included).
    int numberOfRows() const;

    // What the user can do to a row, by its place in the order shown (for the window's tests
    // and keyboard users alike).
    bool selectLeftItem(int row, const QString& displayName);
    bool selectOperator(int row, int operatorType);
    bool setRowValue(int row, const QVariant& value);
    bool setCompoundType(int row, int compoundType);
    bool addRowAfter(int row, bool group = false);
    bool removeRow(int row);
    // The left popup's titles of a row.
    QStringList leftItems(int row) const;
    QStringList operatorItems(int row) const;
    QWidget* rowWidget(int row) const;

  Q_SIGNALS:
    void predicateChanged();

  private:
    struct Node;
    void rebuild();
    void buildRows(Node& node, int depth);
    void userEdited(bool structural);
    Node* nodeAt(int row) const;

    std::unique_ptr<Node> m_root;
    QList<Node*> m_order;
    QList<QWidget*> m_rowWidgets;
    QVBoxLayout* m_layout = nullptr;
    QPushButton* m_addFirst = nullptr;
};
