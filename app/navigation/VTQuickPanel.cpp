/*
 * Lays out a search field above a table and turns keys, mouse moves and clicks into a selected row
 * and a hovered row. presentPanel places the window and installs the panel as an event filter on
 * the whole application, and hidePanel takes that filter off; in between, keys bound for the panel
 * reach the subclass's handlers before the focused widget sees them. The two row numbers are kept
 * beside the table's own selection, and the delegate asks the panel which rows to highlight, so a
 * change to either number needs a repaint of the viewport.
 */
#include "app/navigation/VTQuickPanel.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/ui/KeyEventTarget.h"

VTQuickPanel::VTQuickPanel(const QString& accessibleName, const QString& placeholder)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    // The panel outlives a close, so the same object can be presented again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAccessibleName(accessibleName);
    setWindowTitle(accessibleName);
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(4);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(placeholder);
    m_search->setAccessibleName(placeholder);
    m_search->setFixedHeight(28);
    layout->addWidget(m_search);
    m_table = new QTableWidget(this);
    m_table->setAccessibleName(accessibleName + QStringLiteral(" list"));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without focus on the table, a click on a row leaves the caret in the search field and typing
    // goes on filtering.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setAlternatingRowColors(false);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setItemDelegate(new VTQuickPanelDelegate(this));
    // Tracking delivers moves with no button held; hovering in eventFilter depends on it.
    m_table->viewport()->setMouseTracking(true);
    m_table->viewport()->installEventFilter(this);
    layout->addWidget(m_table, 1);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { searchTextChanged(text); });
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { rowClicked(row); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        // An emptied selection leaves m_selectedRow as it was, since whoever clears the table sets
        // that number itself.
        const auto rows = m_table->selectionModel()->selectedRows();
        if (!rows.isEmpty()) m_selectedRow = rows.first().row();
        refreshRowAppearance();
    });
    m_focusConnection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) {
        // A null window means that no window of this application has the focus, and that does not
        // count as resigning to another one.
        if (isVisible() && w && w != windowHandle()) panelDidResignKey();
    });
}

VTQuickPanel::~VTQuickPanel() {
    if (m_monitorInstalled) qApp->removeEventFilter(this);
}

void VTQuickPanel::presentPanel(QWidget* host) {
    QWidget* hostWindow = host ? host->window() : nullptr;
    winId();  // makes the native window, so that it can be attached
    QRect frame(QPoint(), size());
    if (hostWindow) {
        hostWindow->winId();
        windowHandle()->setTransientParent(hostWindow->windowHandle());
        const QRect h = hostWindow->frameGeometry();
        // Centres on the host with its frame included: a host at x 100 and 1200 wide puts the 520
        // wide panel at 100 + 680 / 2 = 440.
        frame.moveTopLeft(QPoint(h.x() + (h.width() - width()) / 2, h.y() + (h.height() - height()) / 2));
    } else {
        windowHandle()->setTransientParent(nullptr);
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect v = screen ? screen->availableGeometry() : QRect();
        frame.moveTopLeft(QPoint(v.x() + (v.width() - width()) / 2, v.y() + (v.height() - height()) / 2));
    }
    m_presentedOver = hostWindow;
    move(frame.topLeft());
    show();
    raise();
    activateWindow();
    m_search->setFocus(Qt::OtherFocusReason);
    // Presenting a panel that is already shown comes through here again, so the old filter goes
    // before the new one is added.
    if (m_monitorInstalled) qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    m_monitorInstalled = true;
}

void VTQuickPanel::hidePanel() {
    m_hoveredRow = -1;
    // Read before hide(), because a hidden window is no longer the active one.
    const bool hadKeys = isActiveWindow();
    hide();
    // The keys go back to the window the panel served, as they would from any child window.
    if (hadKeys && m_presentedOver && m_presentedOver->isVisible()) m_presentedOver->activateWindow();
    if (windowHandle()) windowHandle()->setTransientParent(nullptr);
    if (m_monitorInstalled) {
        qApp->removeEventFilter(this);
        m_monitorInstalled = false;
    }
}

void VTQuickPanel::changeEvent(QEvent* event) {
    // Typing goes to the search field whenever the panel gets the keys.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isVisible() && !m_search->hasFocus())
        m_search->setFocus(Qt::ActiveWindowFocusReason);
    QWidget::changeEvent(event);
}

void VTQuickPanel::setHoveredRowValue(qint64 row) {
    if (row == m_hoveredRow) return;
    m_hoveredRow = row;
    refreshRowAppearance();
}

bool VTQuickPanel::rowIsHighlighted(int row) const {
    return row == m_selectedRow || row == m_hoveredRow;
}

void VTQuickPanel::refreshRowAppearance() {
    m_table->viewport()->update();
}

bool VTQuickPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            // rowAt gives -1 below the last row. That, a row past the subclass's count and a row
            // that may not be highlighted all clear the hover.
            const int row = m_table->rowAt(static_cast<QMouseEvent*>(event)->position().toPoint().y());
            setHoveredRowValue(row >= 0 && row < rowCount() && rowIsHighlightable(row) ? row : -1);
        } else if (event->type() == QEvent::Leave) {
            setHoveredRowValue(-1);
        }
        return QWidget::eventFilter(watched, event);
    }
    // From here on the events come through the application filter, which sees those of every
    // object, so anything but a key for a widget inside this window is passed on untouched.
    if (!m_monitorInstalled || !isVisible()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    QWidget* widget = platform::keyEventTarget(watched);
    if (!widget || widget->window() != this) return false;
    if (type == QEvent::ShortcutOverride) {
        // Keys pressed in the panel reach it as key presses, never as some window's shortcut.
        event->accept();
        return false;
    }
    if (type == QEvent::KeyRelease) return handleKeyRelease(static_cast<QKeyEvent*>(event));
    return handleKeyEvent(static_cast<QKeyEvent*>(event));
}

void VTQuickPanelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    painter->save();
    const QPalette& pal = option.palette;
    // The highlight comes from the panel and not from the option's state, so selected and hovered
    // rows look the same and a subclass can mark others by overriding rowIsHighlighted.
    const bool highlighted = m_panel->rowIsHighlighted(index.row());
    if (highlighted) painter->fillRect(option.rect, pal.color(QPalette::Highlight));
    const QColor main = highlighted ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    QColor dim = main;
    dim.setAlphaF(0.6);
    QFont font = option.font;
    font.setBold(index.data(kVTBoldRole).toBool());
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(kVTSubtitleRole).toString();
    const int alignment = index.data(Qt::TextAlignmentRole).isValid()
                              ? index.data(Qt::TextAlignmentRole).toInt()
                              : int(Qt::AlignLeft | Qt::AlignVCenter);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    QRect r = option.rect.adjusted(8, 2, -8, -2);
    if (!icon.isNull()) {
        icon.paint(painter, QRect(r.x(), r.y() + (r.height() - 28) / 2, 28, 28));
        // 34 is the 28 pixel icon plus a gap of 6 before the text.
        r.setLeft(r.left() + 34);
    }
    painter->setFont(font);
    painter->setPen(main);
    if (subtitle.isEmpty()) {
        painter->drawText(r, alignment, title);
    } else {
        // The title gets the larger share: a 36 pixel row leaves 32 inside the margins, split into
        // 18 for the title and 14 for the subtitle.
        const QRect top(r.x(), r.y(), r.width(), r.height() / 2 + 2);
        const QRect bottom(r.x(), r.y() + r.height() / 2 + 2, r.width(), r.height() / 2 - 2);
        painter->drawText(top, Qt::AlignLeft | Qt::AlignBottom, title);
        QFont small = option.font;
        // A font sized in pixels reports a point size of -1, so the floor of 6 also covers that
        // case.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
        painter->setFont(small);
        painter->setPen(dim);
        painter->drawText(bottom, Qt::AlignLeft | Qt::AlignTop, subtitle);
    }
    painter->restore();
}

// Stores the row before touching the table. For a real row the table's signals are blocked, so the
// itemSelectionChanged handler does not run and the repaint is asked for here. For -1 that handler
// does run, finds no selected rows and keeps the -1.
void VTQuickPanel::showSelectedRow(qint64 row) {
    setSelectedRowValue(row);
    if (row < 0) {
        m_table->clearSelection();
    } else {
        const QSignalBlocker block(m_table);
        m_table->selectRow(int(row));
        m_table->scrollToItem(m_table->item(int(row), 0));
    }
    refreshRowAppearance();
}

void VTQuickPanel::updateSelection(qint64 row) {
    const qint64 n = rowCount();
    // Moves stop at the ends: with 5 rows, Down on row 4 asks for 5 and stays on 4, and Up with
    // nothing selected asks for -2 and lands on 0. The empty list is split off because clamp needs
    // an upper bound that is not below the lower one.
    showSelectedRow(n == 0 ? -1 : std::clamp<qint64>(row, 0, n - 1));
}

// Three answers: true for a key that was used, false for Return without a valid row, and no value
// for other keys, which the caller may then treat itself. The arrows go through the virtual
// updateSelection, so a subclass's own way of choosing rows applies to them too.
std::optional<bool> VTQuickPanel::handleArrowsAndReturn(int key) {
    switch (key) {
    case Qt::Key_Up:
        updateSelection(m_selectedRow - 1);
        return true;
    case Qt::Key_Down:
        updateSelection(m_selectedRow + 1);
        return true;
    case Qt::Key_Return:
        if (m_selectedRow >= 0 && m_selectedRow < rowCount()) {
            triggerOptionAtIndex(m_selectedRow);
            return true;
        }
        return false;
    default:
        return std::nullopt;
    }
}
