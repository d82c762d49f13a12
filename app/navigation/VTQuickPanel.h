#pragma once
// The frame the command palette, the export palette and the quick-open panel share: a
// 520 × 420 frameless tool window with a search field above a table, centred on the window it
// serves and attached to it, with a key monitor that acts only while the panel has the focus
// and goes away when the panel closes. Subclasses fill the table and decide what keys do.
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

class QKeyEvent;
class QLineEdit;
class QTableWidget;

class VTQuickPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 420;

    explicit VTQuickPanel(const QString& accessibleName, const QString& placeholder);
    ~VTQuickPanel() override;

    QLineEdit* searchField() const { return m_search; }
    QTableWidget* tableView() const { return m_table; }
    qint64 selectedRow() const { return m_selectedRow; }
    qint64 hoveredRow() const { return m_hoveredRow; }
    bool isPanelVisible() const { return isVisible(); }
    bool hasKeyMonitor() const { return m_monitorInstalled; }

    // Places, shows and focuses the panel over `host` (centred on the screen without one).
    void presentPanel(QWidget* host);
    // Hides it, detaches it and removes the key monitor.
    void hidePanel();

    // Selects a row (clamped into the list, no wrapping; -1 for an empty list) and shows it.
    virtual void updateSelection(qint64 row);
    virtual void triggerOptionAtIndex(qint64 index) = 0;

    // Keys that reach any widget of the panel while it is shown; true consumes the event.
    virtual bool handleKeyEvent(QKeyEvent* event) = 0;
    virtual bool handleKeyRelease(QKeyEvent*) { return false; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void setSelectedRowValue(qint64 row) { m_selectedRow = row; }
    void setHoveredRowValue(qint64 row);
    // The row count the panel shows.
    virtual qint64 rowCount() const = 0;
    // Another window took the focus.
    virtual void panelDidResignKey() {}
    virtual void searchTextChanged(const QString& text) = 0;
    virtual void rowClicked(int row) = 0;
    // Whether a row can be highlighted by hovering (header rows cannot).
    virtual bool rowIsHighlightable(int) const { return true; }
    // Whether a row is shown highlighted (selected, hovered, or otherwise marked).
    virtual bool rowIsHighlighted(int row) const;
    void refreshRowAppearance();
    // Up and Down move the selection, Return runs the selected row: whether the key was one of
    // them and consumed (Return with no row selected is passed on).
    std::optional<bool> handleArrowsAndReturn(int key);
    // Selects exactly `row` (or nothing for -1) and scrolls to it.
    void showSelectedRow(qint64 row);

  private:
    friend class VTQuickPanelDelegate;
    QLineEdit* m_search = nullptr;
    QTableWidget* m_table = nullptr;
    qint64 m_selectedRow = -1;
    qint64 m_hoveredRow = -1;
    bool m_monitorInstalled = false;
    QMetaObject::Connection m_focusConnection;
    QPointer<QWidget> m_presentedOver;  // the window the panel serves, which gets the keys back
};

// Paints a row: the title line, with a second, smaller and dimmer line when the item holds
// one (Qt::UserRole + 1), and the highlight the panel asks for.
class VTQuickPanelDelegate : public QStyledItemDelegate {
  public:
    explicit VTQuickPanelDelegate(VTQuickPanel* panel) : QStyledItemDelegate(panel), m_panel(panel) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    VTQuickPanel* m_panel;
};

inline constexpr int kVTSubtitleRole = Qt::UserRole + 1;
inline constexpr int kVTBoldRole = Qt::UserRole + 2;
