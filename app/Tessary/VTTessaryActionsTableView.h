#pragma once
// The actions table of the rules window: one VTTessaryActionCellView per action of the selected
// rule, with add and remove buttons, drag reordering, row heights cached per row, the keyboard
// order from the condition editor through every row to the add button, and the text popover of
// Insert Text actions. Every change is written into the rule it was made for (the action found
// by its identity, never by a row number) and saved at once. Main thread only.
#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QTableView>
#include <memory>
#include <optional>

#include "app/Tessary/VTTessaryActionCellView.h"
#include "app/Tessary/VTTessaryWindowController.h"

#include <QPlainTextEdit>
class QPushButton;
class VTTessaryActionsTableController;

// One row per shown action; drags carry the row (as text) within this table only.
class VTTessaryActionsModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit VTTessaryActionsModel(VTTessaryActionsTableController* controller);
    void reset(int rows);
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    static QString tableIdentity();

  private:
    std::optional<int> destination(const QMimeData* data, int row, const QModelIndex& parent) const;
    VTTessaryActionsTableController* m_controller;
    int m_rows = 0;
};

class VTTessaryActionsTableView : public QTableView {
    Q_OBJECT
  public:
    explicit VTTessaryActionsTableView(VTTessaryActionsTableController* controller, QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    VTTessaryActionsTableController* m_controller;
    int m_lastWidth = -1;
};

class VTTessaryActionsTableController : public QObject,
                                        public VTTessaryActionsTableSeam,
                                        public VTTessaryActionCellViewDelegate {
    Q_OBJECT
  public:
    // Builds the table into `area` (the window's place for it).
    VTTessaryActionsTableController(VTTessaryWindowController* window, QWidget* area);
    ~VTTessaryActionsTableController() override;

    // ---- The window's seam
    void reloadForRule(const QString& ruleID, int selectRow) override;
    void setPhase(const QString& phase) override;

    // ---- Table
    VTTessaryActionsTableView* actionsTableView() const { return m_table; }
    QPushButton* addActionButton() const { return m_addButton; }
    QPushButton* removeActionButton() const { return m_removeButton; }
    QString shownRuleID() const { return m_ruleID; }
    int numberOfRows() const;
    VTTessaryActionCellView* cellAt(int row) const;
    double heightOfRow(int row) const;
    const QHash<int, double>& actionRowHeightCache() const { return m_heightCache; }
    // How many row heights were asked again after a width change (for the table's observers).
    int heightRequeries() const { return m_heightRequeries; }
    bool needsTabOrderChaining() const { return m_needsTabOrderChaining; }
    int actionsRowViewsAdded() const { return m_rowViewsAdded; }

    // ---- Actions
    void addAction();
    void removeAction();
    // Moves the action shown at `from` to `to` (a drop) and selects it.
    void moveAction(int from, int to);
    void requeryAllRowHeights();

    // ---- Keyboard order
    void chainActionCellTabOrder();
    void setupPredicateToActionsTabOrder();

    // ---- Insert Text popover
    VTTessaryPopover* currentPopover() const { return m_popover; }
    QPlainTextEdit* currentPopoverTextView() const { return m_popoverText; }
    int currentPopoverRow() const { return m_popoverRow; }
    void popoverDidClose();

    // ---- Row delegate
    bool actionCellDidRequestEditPopup(VTTessaryActionCellView* cell, QWidget* sender) override;
    void actionCellViewDidUpdateParameter(VTTessaryActionCellView* cell, const QString& key,
                                          const QVariant& value) override;
    void actionCellViewDidUpdateHeight(VTTessaryActionCellView* cell, double height, int row) override;
    void actionCellViewDetachedUpdate(const QString& ruleID, quint64 actionIdentity,
                                      const QVariantMap& changes) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    VTTessaryRuleSet& ruleSet() const;
    std::optional<VTTessaryRule> shownRule() const;
    void reloadData(int selectRow = -1);
    VTTessaryActionCellView* viewForRow(int row, const VTTessaryRule& rule);
    void didAddRowView(int row);
    // Changes the action with the identity in the rule; false when either is gone.
    bool editAction(const QString& ruleID, quint64 identity, const std::function<void(VTTessaryAction&)>& edit);
    void save();

    VTTessaryWindowController* m_window;
    VTTessaryActionsTableView* m_table = nullptr;
    VTTessaryActionsModel* m_model = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QString m_ruleID;
    QList<quint64> m_shownIdentities;
    QHash<int, double> m_heightCache;
    int m_heightRequeries = 0;
    bool m_needsTabOrderChaining = false;
    int m_rowViewsAdded = 0;
    std::shared_ptr<const VTTessaryActionChoices> m_choices;

    QPointer<VTTessaryPopover> m_popover;
    QPointer<QPlainTextEdit> m_popoverText;
    int m_popoverRow = -1;
    QString m_popoverRuleID;
    quint64 m_popoverIdentity = 0;
};
