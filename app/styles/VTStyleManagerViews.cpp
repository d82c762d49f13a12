/*
 * Turns mouse, key and drag events in the style manager window into calls on a delegate or on the
 * window controller, and paints the feedback. The table judges a drag on enter and on each move,
 * keeps the accepted gap in m_dropRow for paintEvent, and clears it when the drag leaves, is
 * dropped or ends. With its own data source it encodes and moves a single row itself; otherwise
 * the delegate supplies the drag data and decides about drops. Drags that reach the window go
 * through an event filter to the controller, which is also told when to hide the overlay.
 */
#include "app/styles/VTStyleManagerViews.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleManagerWindowController.h"

namespace {

// Caps Lock in the native modifier state (X11 and xkb both use bit 1).
constexpr quint32 kNativeLockMask = 0x2;

}  // namespace

// ---- the table ---------------------------------------------------------------------------------

VTStyleManagerTableView::VTStyleManagerTableView(QWidget* parent) : QTableView(parent) {
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(false);  // drawn here, at the gap the drop would use
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllowsRowReordering(true);
}

std::set<int> VTStyleManagerTableView::selectedRowSet() const {
    std::set<int> rows;
    if (!selectionModel()) return rows;
    // selectedIndexes() holds one index per cell, so three selected rows of five columns give
    // fifteen indexes. The set folds them into three rows in ascending order, and startDrag relies
    // on that order when it takes the first.
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.insert(index.row());
    return rows;
}

int VTStyleManagerTableView::dropRowForPosition(const QPoint& pos) const {
    const int count = model() ? model()->rowCount() : 0;
    const int row = rowAt(pos.y());
    // rowAt() gives -1 below the last row. With 5 rows, a pointer over row 2 yields gap 2 and one
    // in the empty space under the rows yields 5, the append position.
    return row < 0 ? count : row;
}

void VTStyleManagerTableView::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier |
                              Qt::MetaModifier);
    const QModelIndex hit = indexAt(event->position().toPoint());
    // A drag that starts on an unselected row drags that row alone.
    if (held == Qt::NoModifier && hit.isValid() && selectionModel() &&
        !selectionModel()->isRowSelected(hit.row(), QModelIndex()))
        selectRow(hit.row());
    // The base class sees the press after the row is selected, because startDrag reads the
    // selection. A press on a row that is already selected changes nothing above, so several
    // selected rows can be dragged together.
    QTableView::mousePressEvent(event);
}

void VTStyleManagerTableView::keyPressEvent(QKeyEvent* event) {
    // Qt's modifiers do not report Caps Lock, hence the look at the native state. Space with any
    // modifier, during cell editing or without a delegate falls through to the normal table
    // handling.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        !(event->nativeModifiers() & kNativeLockMask) && m_delegate && state() != EditingState) {
        m_delegate->styleManagerTableViewDidRequestToggleSelectionEnabled(this);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

int VTStyleManagerTableView::ownDraggedRow(const QMimeData* data) const {
    if (!data || !data->hasText()) return -1;
    bool ok = false;
    // The whole trimmed text must be one number: "3" gives 3, while "0,3", "abc" and "-1" all give
    // -1, which the callers treat as no row.
    const int row = data->text().trimmed().toInt(&ok);
    return ok && row >= 0 ? row : -1;
}

void VTStyleManagerTableView::startDrag(Qt::DropActions) {
    const std::set<int> rows = selectedRowSet();
    if (rows.empty()) return;
    QMimeData* data = nullptr;
    if (m_ownDataSource) {
        data = new QMimeData();
        data->setText(QString::number(*rows.begin()));
    } else if (m_delegate) {
        data = m_delegate->dragDataForRows(this, rows);
    }
    // Null data means there is no source for the drag or the delegate refused it, so no drag
    // starts.
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // exec() returns when the drag is over. The drop line is cleared after it as well, so that
    // none stays behind however the drag ended.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    m_dropRow = -1;
    viewport()->update();
}

void VTStyleManagerTableView::judgeDrag(QDropEvent* event) {
    const int row = dropRowForPosition(event->position().toPoint());
    if (m_ownDataSource) {
        const int dragged = ownDraggedRow(event->mimeData());
        // The gaps directly above and below the dragged row leave it where it is. For row 2 these
        // are gaps 2 and 3, so both are refused and show no line.
        if (dragged < 0 || row == dragged || row == dragged + 1) {
            m_dropRow = -1;
            event->ignore();
        } else {
            m_dropRow = row;
            event->setDropAction(Qt::MoveAction);
            event->accept();
        }
        viewport()->update();
        return;
    }
    const Qt::DropAction action =
        m_delegate ? m_delegate->validateDrop(this, event->mimeData(), row) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        m_dropRow = -1;
        event->ignore();
    } else {
        // The line marks a gap between rows, so it appears for dragged style rows alone. Another
        // kind of drag the delegate accepts, such as one without the row type, is accepted without
        // a line.
        m_dropRow = event->mimeData()->hasFormat(QString::fromLatin1(kStyleRowDragType)) ? row : -1;
        event->setDropAction(action);
        event->accept();
    }
    viewport()->update();
}

void VTStyleManagerTableView::dragEnterEvent(QDragEnterEvent* event) {
    judgeDrag(event);
}

void VTStyleManagerTableView::dragMoveEvent(QDragMoveEvent* event) {
    judgeDrag(event);
}

void VTStyleManagerTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dropRow = -1;
    viewport()->update();
    if (m_delegate) m_delegate->dragExited(this);
    event->accept();
}

bool VTStyleManagerTableView::moveOwnRow(int dragged, int row) {
    // Repeats the test of judgeDrag, because this method is public and can be called without a
    // drag. A negative `dragged` is also how ownDraggedRow reports foreign data.
    if (dragged < 0 || row < 0 || row == dragged || row == dragged + 1) return false;
    if (m_delegate) m_delegate->tableViewDidReorderRows(this, {dragged}, row);
    // reset() discards the view's selection, so the row is selected after it and not before.
    reset();
    selectRow(row);
    VTStyleManager::postStyleMenuUpdated();
    return true;
}

void VTStyleManagerTableView::dropEvent(QDropEvent* event) {
    const int row = dropRowForPosition(event->position().toPoint());
    m_dropRow = -1;
    viewport()->update();
    if (m_ownDataSource) {
        if (moveOwnRow(ownDraggedRow(event->mimeData()), row)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    // The verdict from the drag is not reused: acceptDrop gets the data and gap again and has the
    // last word.
    const bool accepted = m_delegate && m_delegate->acceptDrop(this, event->mimeData(), row);
    if (accepted) {
        // The model already moved the rows; nothing for the source to remove.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VTStyleManagerTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (m_dropRow < 0 || !model()) return;
    const int count = model()->rowCount();
    int y = 0;
    // A gap equal to the row count has no row to sit above, so the line goes to the bottom edge of
    // the last row: with 5 unscrolled rows of 30 pixels, 120 + 30 = 150. An empty table keeps y at
    // 0.
    if (m_dropRow < count)
        y = rowViewportPosition(m_dropRow);
    else if (count > 0)
        y = rowViewportPosition(count - 1) + rowHeight(count - 1);
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}

// ---- the buttons of a row ----------------------------------------------------------------------

VTStyleActionCellView::VTStyleActionCellView(bool withRevealButton, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    const auto make = [this, layout](const QString& glyph, const char* name) {
        auto* button = new QToolButton(this);
        button->setText(glyph);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        layout->addWidget(button);
        return button;
    };
    editButton = make(QStringLiteral("✎"), "editButton");
    duplicateButton = make(QStringLiteral("❐"), "duplicateButton");
    deleteButton = make(QStringLiteral("✕"), "deleteButton");
    restoreButton = make(QStringLiteral("↺"), "restoreButton");
    // Without the reveal button the member stays null, so code that wires up the buttons has to
    // check it.
    if (withRevealButton) revealButton = make(QStringLiteral("⌕"), "revealButton");
    layout->addStretch();
}

// ---- the drop overlay --------------------------------------------------------------------------

VTDragOverlayView::VTDragOverlayView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a system background the translucent fill blends with the widgets below instead of
    // with a freshly erased area.
    setAttribute(Qt::WA_NoSystemBackground);
}

void VTDragOverlayView::setOverlayText(const QString& text) {
    m_overlayText = text;
    update();
}

void VTDragOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.55 * 255)));
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter,
                     m_overlayText.isEmpty() ? QStringLiteral("Drop Files") : m_overlayText);
}

// ---- the window's drop target ------------------------------------------------------------------

VTStyleManagerDropView::VTStyleManagerDropView(VTStyleManagerWindowController* controller,
                                               QWidget* host)
    : QObject(host), m_controller(controller), m_host(host) {
    host->setAcceptDrops(true);
    host->installEventFilter(this);
}

bool VTStyleManagerDropView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_host) return false;
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const Qt::DropAction action =
                m_controller->dragOperationForExternalDraggingInfo(drag->mimeData());
            if (action == Qt::IgnoreAction) {
                drag->ignore();
            } else {
                drag->setDropAction(action);
                drag->accept();
            }
            // True ends the handling here, so the host's own drag handlers do not run and cannot
            // overrule the answer.
            return true;
        }
        case QEvent::DragLeave:
            m_controller->hideDragOverlay();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const bool done = m_controller->performExternalDragOperation(drop->mimeData());
            // A drop is not followed by a leave event, so the overlay has to be hidden here too,
            // whether or not the import worked.
            m_controller->hideDragOverlay();
            if (done) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            return false;
    }
}
