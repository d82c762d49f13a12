/*
 * Shows a review queue as a list of files with check boxes, a progress label, a filter and a box
 * for all files. Data comes in through updateWithQueue, which keeps the queue and rebuilds the
 * rows, and user actions go out to the delegate. Review state is never changed here: after a click
 * the boxes are set back to what the current queue says until a new one arrives. Row numbers index
 * m_displayed, the filtered list, so they hold only until the next reloadRows.
 */
#include "app/reading/VTReviewQueueSidebar.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include "app/document/VTLocalizedStrings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"

namespace {

const QString kFilterKey = QStringLiteral("reviewQueueSidebarFilter");

using vtlocalized::special;

int storedFilter() {
    const qint64 v = platform::UserDefaults::standardUserDefaults().integerForKey(kFilterKey);
    // The range is checked on the 64-bit value before it is narrowed. Anything outside 0 to 2, the
    // values of VTReviewQueueFilter, falls back to showing all files.
    return v >= 0 && v <= 2 ? int(v) : 0;
}

}  // namespace

VTReviewQueueRowView::VTReviewQueueRowView(QWidget* parent) : QWidget(parent) {
    setFixedHeight(22);
    m_checkbox = new QCheckBox(this);
    // The third state stands for a file that changed after its review.
    m_checkbox->setTristate(true);
    m_checkbox->setGeometry(4, 2, 18, 18);
    m_label = new QLabel(this);
    m_label->setGeometry(26, 3, qMax(0, width() - 30), 16);
}

// Returns a reference to one function shared by all controllers, so assigning to it replaces the
// way files are revealed everywhere.
std::function<bool(const QString&)>& VTReviewQueueSidebarController::revealer() {
    static std::function<bool(const QString&)> reveal = [](const QString& path) {
        return platform::Workspace::revealFile(path);
    };
    return reveal;
}

VTReviewQueueSidebarController::VTReviewQueueSidebarController(VTReviewQueueSidebarDelegate* delegate, QObject* parent)
    : QObject(parent), m_delegate(delegate), m_filter(storedFilter()) {
    buildView();
}

VTReviewQueueSidebarController::~VTReviewQueueSidebarController() {
    // The container is created without a parent, so the controller deletes it. Deleting a null
    // pointer does nothing.
    delete m_container.data();
}

void VTReviewQueueSidebarController::buildView() {
    m_container = new QWidget();
    m_container->setObjectName(QStringLiteral("VTReviewSidebar"));
    m_container->resize(kWidth, 400);
    m_container->setAutoFillBackground(true);
    m_progress = new QLabel(m_container);
    QFont bold = m_progress->font();
    bold.setBold(true);
    m_progress->setFont(bold);
    m_all = new QCheckBox(special("All"), m_container);
    m_all->setTristate(true);
    m_all->setEnabled(false);
    // clicked is emitted for user actions and not by setCheckState, so syncing the box from the
    // queue does not call back here.
    connect(m_all, &QCheckBox::clicked, this, [this] { allCheckboxClicked(); });
    m_filterPopup = new QComboBox(m_container);
    // The order must follow VTReviewQueueFilter, because the index of an entry is used directly as
    // the filter value.
    m_filterPopup->addItems({special("All Files"), special("Unreviewed"), special("Reviewed")});
    m_filterPopup->setCurrentIndex(m_filter);
    // activated fires on a user's choice only, so the setCurrentIndex call inside setFilter does
    // not start it again.
    connect(m_filterPopup, &QComboBox::activated, this, [this](int index) { setFilter(index); });
    m_list = new QListWidget(m_container);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_list->itemAt(at);
        // Below the last row there is no item; row -1 then gives no titles, and no actions are
        // added.
        const qsizetype row = item ? m_list->row(item) : -1;
        QMenu menu;
        const QStringList titles = contextMenuTitlesForRow(row);
        if (!titles.isEmpty()) {
            menu.addAction(titles.at(0), this, [this, row] { openInNewWindowForRow(row); });
            menu.addAction(titles.at(1), this, [this, row] { revealInFileManagerForRow(row); });
        }
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // The flag mutes the changes reloadRows makes itself, so only a selection made outside a
        // reload reaches the delegate. Row -1 means that no row is current.
        if (m_updatingSelection || row < 0 || row >= m_displayed.size()) return;
        if (m_delegate) m_delegate->reviewSidebarDidSelectFileURL(m_displayed.at(row));
    });
    m_container->installEventFilter(this);
    // The resize above came before the event filter was installed, so the first layout is done
    // directly.
    layoutSubviews();
}

bool VTReviewQueueSidebarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_container && event->type() == QEvent::Resize) layoutSubviews();
    // The event is only observed; returning false lets the container handle it as usual.
    return false;
}

void VTReviewQueueSidebarController::layoutSubviews() {
    if (!m_container) return;
    // Top-down coordinates: the top inset is the part under a title bar.
    const int w = m_container->width();
    const int h = m_container->height();
    const int top = int(m_topInset);
    // With w = 260 and cw = 40 the box starts at 208 and the label runs from 12 to 200, which
    // leaves a gap of 8. The qMax calls keep widths and heights from going negative in a small
    // window.
    const int cw = qMax(40, m_all->sizeHint().width());
    m_all->setGeometry(w - 12 - cw, top + 8, cw, 18);
    m_progress->setGeometry(12, top + 8, qMax(0, w - 32 - cw), 18);
    m_filterPopup->setGeometry(8, top + 28, qMax(0, w - 16), 22);
    m_list->setGeometry(0, top + 56, w, qMax(0, h - top - 56));
}

void VTReviewQueueSidebarController::setTopInset(double inset) {
    m_topInset = qMax(0.0, inset);
    layoutSubviews();
}

QString VTReviewQueueSidebarController::progressText() const {
    return m_progress->text();
}

void VTReviewQueueSidebarController::updateWithQueue(std::shared_ptr<const VTReviewQueue> queue, const QUrl& current) {
    // Queue and current file are stored first, because the two calls at the end read them. A null
    // queue is allowed and gives "0 / 0", a disabled box and no rows.
    m_queue = std::move(queue);
    m_current = current;
    const QString progress = m_queue ? m_queue->progressString() : QStringLiteral("0 / 0");
    // The translated text marks its place with %@, which QString::arg does not know, hence the
    // replacement by hand.
    m_progress->setText(special("%@ reviewed").replace(QLatin1String("%@"), progress));
    syncAllCheckbox();
    reloadRows();
}

// Changed files are not in the reviewed count, so 11 reviewed files and one changed out of 12 give
// the partial state.
Qt::CheckState VTReviewQueueSidebarController::allReviewedState() const {
    if (!m_queue || m_queue->totalCount() == 0 || m_queue->reviewedCount() == 0) return Qt::Unchecked;
    return m_queue->reviewedCount() >= m_queue->totalCount() ? Qt::Checked : Qt::PartiallyChecked;
}

void VTReviewQueueSidebarController::syncAllCheckbox() {
    m_all->setCheckState(allReviewedState());
    m_all->setEnabled(m_queue && m_queue->totalCount() > 0);
}

void VTReviewQueueSidebarController::toggleAllReviewed() {
    if (m_queue && m_queue->totalCount() > 0 && m_delegate)
        m_delegate->reviewSidebarSetAllFileURLsReviewed(m_queue->fileURLs(), allReviewedState() != Qt::Checked);
    syncAllCheckbox();
}

// Qt has already moved the box to its next state when clicked arrives, so it is put back to the
// queue's state.
void VTReviewQueueSidebarController::allCheckboxClicked() {
    toggleAllReviewed();
    m_all->setCheckState(allReviewedState());
}

QWidget* VTReviewQueueSidebarController::rowWidget(qsizetype row) const {
    if (row < 0 || row >= m_list->count()) return nullptr;
    return m_list->itemWidget(m_list->item(int(row)));
}

void VTReviewQueueSidebarController::reloadRows() {
    // Clearing the list and setting the current row both emit currentRowChanged. The flag must
    // stay set until the selection is restored, or a refresh would look like the user opening a
    // file.
    m_updatingSelection = true;
    // Filled before the rows are made, since checkboxStateForRow looks up its file here.
    m_displayed = m_queue ? m_queue->fileURLsMatchingFilter(m_filter) : QList<QUrl>();
    m_list->clear();
    for (qsizetype row = 0; row < m_displayed.size(); ++row) {
        auto* item = new QListWidgetItem(m_list);
        item->setSizeHint(QSize(kWidth, 22));
        auto* cell = new VTReviewQueueRowView(m_list);
        const QString name = QFileInfo(m_displayed.at(row).toLocalFile()).fileName();
        cell->label()->setText(name);
        cell->label()->setGeometry(26, 3, qMax(0, kWidth - 30), 16);
        const Qt::CheckState state = checkboxStateForRow(row);
        cell->checkbox()->setCheckState(state);
        cell->checkbox()->setAccessibleName(name);
        cell->setToolTip(state == Qt::PartiallyChecked ? special("This file changed after it was set as reviewed.")
                                                       : QString());
        // The row is searched for at click time instead of being captured as a number. The weak
        // pointer turns null when a reload has deleted the cell.
        QPointer<VTReviewQueueRowView> weak(cell);
        connect(cell->checkbox(), &QCheckBox::clicked, this, [this, weak] {
            if (!weak) return;
            for (int r = 0; r < m_list->count(); ++r)
                if (m_list->itemWidget(m_list->item(r)) == weak) {
                    checkboxClickedForRow(r);
                    return;
                }
        });
        // The list takes ownership of the cell, so clear() above also deletes the old cells.
        m_list->setItemWidget(item, cell);
    }
    const qsizetype current = rowForFileURL(m_current);
    // The current file may be hidden by the filter; then nothing is selected.
    if (current != VTReviewQueue::kNotFound) {
        m_list->setCurrentRow(int(current));
        m_list->scrollToItem(m_list->item(int(current)));
    } else {
        m_list->setCurrentRow(-1);
        m_list->clearSelection();
    }
    m_updatingSelection = false;
}

// Canonical paths are compared, so different spellings of one file match. The value for no match
// is kNotFound, a very large number and not -1, so test against the constant.
qsizetype VTReviewQueueSidebarController::rowForFileURL(const QUrl& url) const {
    if (url.isEmpty()) return VTReviewQueue::kNotFound;
    const QString path = review_canonical_path(url);
    for (qsizetype i = 0; i < m_displayed.size(); ++i)
        if (review_canonical_path(m_displayed.at(i)) == path) return i;
    return VTReviewQueue::kNotFound;
}

void VTReviewQueueSidebarController::setFilter(int filter) {
    // An unknown value becomes 0 before it is stored, shown and used.
    m_filter = filter >= 0 && filter <= 2 ? filter : 0;
    platform::UserDefaults::standardUserDefaults().setInteger(m_filter, kFilterKey);
    m_filterPopup->setCurrentIndex(m_filter);
    reloadRows();
}

Qt::CheckState VTReviewQueueSidebarController::checkboxStateForRow(qsizetype row) const {
    if (!m_queue || row < 0 || row >= m_displayed.size()) return Qt::Unchecked;
    switch (m_queue->stateForFileURL(m_displayed.at(row))) {
    case VTReviewFileStateReviewed: return Qt::Checked;
    case VTReviewFileStateChanged: return Qt::PartiallyChecked;
    default: return Qt::Unchecked;
    }
}

void VTReviewQueueSidebarController::toggleReviewedForRow(qsizetype row) {
    if (!m_queue || row < 0 || row >= m_displayed.size() || !m_delegate) return;
    // The URL is copied because a delegate that supplies a new queue at once replaces m_displayed.
    // A changed file is sent as reviewed, since only the reviewed state is switched off.
    const QUrl item = m_displayed.at(row);
    m_delegate->reviewSidebarSetFileURLReviewed(item, m_queue->stateForFileURL(item) != VTReviewFileStateReviewed);
}

void VTReviewQueueSidebarController::checkboxClickedForRow(qsizetype row) {
    if (row < 0 || row >= m_displayed.size()) return;
    toggleReviewedForRow(row);
    // The delegate's change arrives as a new queue; until then the box shows the queue's state.
    if (auto* cell = qobject_cast<VTReviewQueueRowView*>(rowWidget(row)))
        cell->checkbox()->setCheckState(checkboxStateForRow(row));
}

QStringList VTReviewQueueSidebarController::contextMenuTitlesForRow(qsizetype row) const {
    if (row < 0 || row >= m_displayed.size()) return {};
    // The context menu binds its actions by position, opening first and revealing second, so the
    // order must stay.
    return {special("Open in New Window"), special("Show in File Manager")};
}

void VTReviewQueueSidebarController::openInNewWindowForRow(qsizetype row) {
    if (row >= 0 && row < m_displayed.size() && m_delegate)
        m_delegate->reviewSidebarOpenFileURLInNewWindow(m_displayed.at(row));
}

void VTReviewQueueSidebarController::revealInFileManagerForRow(qsizetype row) {
    // The replaceable function may have been set to an empty one, and calling that would throw.
    if (row >= 0 && row < m_displayed.size() && revealer()) revealer()(m_displayed.at(row).toLocalFile());
}

void VTReviewQueueSidebarController::selectRow(qsizetype row) {
    // The mute flag is not set here, so a change of row is reported to the delegate like a user's
    // selection.
    m_list->setCurrentRow(int(row));
}
