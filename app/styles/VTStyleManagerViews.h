#pragma once
// The views of the style manager window: its table (row drags, the space bar), the cell with a
// row's buttons, the overlay shown while files are dragged over the window, and the drop target
// that covers the window.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>
#include <set>

class QAbstractButton;
class QMimeData;
class QToolButton;
class VTStyleManagerWindowController;

// The drag type of style rows: the dragged rows as "0,3,4".
inline constexpr const char* kStyleRowDragType = "com.quenfield.vantry.style-row";

class VTStyleManagerTableViewDelegate {
  public:
    virtual ~VTStyleManagerTableViewDelegate() = default;
    // Rows were dropped above `toRow`.
    virtual void tableViewDidReorderRows(QTableView* table, const std::set<int>& rows, int toRow) {
        (void)table;
        (void)rows;
        (void)toRow;
    }
    // The space bar was pressed.
    virtual void styleManagerTableViewDidRequestToggleSelectionEnabled(QTableView* table) {
        (void)table;
    }
    // What a drag over the gap above `row` would do (`row` may equal the row count).
    virtual Qt::DropAction validateDrop(QTableView* table, const QMimeData* data, int row) {
        (void)table;
        (void)data;
        (void)row;
        return Qt::IgnoreAction;
    }
    virtual bool acceptDrop(QTableView* table, const QMimeData* data, int row) {
        (void)table;
        (void)data;
        (void)row;
        return false;
    }
    // The drag data for rows being dragged; null refuses the drag.
    virtual QMimeData* dragDataForRows(QTableView* table, const std::set<int>& rows) {
        (void)table;
        (void)rows;
        return nullptr;
    }
    virtual void dragExited(QTableView* table) { (void)table; }
};

class VTStyleManagerTableView : public QTableView {
    Q_OBJECT
  public:
    explicit VTStyleManagerTableView(QWidget* parent = nullptr);

    VTStyleManagerTableViewDelegate* styleManagerDelegate() const { return m_delegate; }
    void setStyleManagerDelegate(VTStyleManagerTableViewDelegate* delegate) { m_delegate = delegate; }
    bool allowsRowReordering() const { return m_allowsRowReordering; }
    void setAllowsRowReordering(bool on) { m_allowsRowReordering = on; }
    // A table that moves its own rows (no window controller behind it): a drag carries the
    // first selected row as plain text, and a drop above another gap sends the delegate
    // tableViewDidReorderRows() with that row, then reloads, selects the target row and posts
    // "styleMenuUpdatedNotification".
    bool usesOwnDataSource() const { return m_ownDataSource; }
    void setUsesOwnDataSource(bool on) { m_ownDataSource = on; }

    // The gap a drag at `pos` (viewport coordinates) targets: above the row under it, or the
    // row count below the last row.
    int dropRowForPosition(const QPoint& pos) const;
    std::set<int> selectedRowSet() const;
    // The drop of an own row `dragged` above `row` (see setUsesOwnDataSource); false when it
    // would not move.
    bool moveOwnRow(int dragged, int row);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void judgeDrag(QDropEvent* event);

    int ownDraggedRow(const QMimeData* data) const;

    VTStyleManagerTableViewDelegate* m_delegate = nullptr;
    bool m_allowsRowReordering = true;
    bool m_ownDataSource = false;
    int m_dropRow = -1;  // where the drop line is drawn while a drag is over the table
};

// The buttons of one row; the reveal button is optional.
class VTStyleActionCellView : public QWidget {
    Q_OBJECT
  public:
    explicit VTStyleActionCellView(bool withRevealButton = true, QWidget* parent = nullptr);
    QToolButton* editButton = nullptr;
    QToolButton* duplicateButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* restoreButton = nullptr;
    QToolButton* revealButton = nullptr;
};

// Translucent black over the window with a centred text ("Drop Files" when none is set).
class VTDragOverlayView : public QWidget {
    Q_OBJECT
  public:
    explicit VTDragOverlayView(QWidget* parent = nullptr);
    QString overlayText() const { return m_overlayText; }
    void setOverlayText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_overlayText;
};

// Takes file drags anywhere on the window (child widgets that do not take drops pass them up
// to it); clicks, scrolling and typing never reach it.
class VTStyleManagerDropView : public QObject {
    Q_OBJECT
  public:
    VTStyleManagerDropView(VTStyleManagerWindowController* controller, QWidget* host);
    VTStyleManagerWindowController* controller() const { return m_controller; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    VTStyleManagerWindowController* m_controller;
    QPointer<QWidget> m_host;
};
