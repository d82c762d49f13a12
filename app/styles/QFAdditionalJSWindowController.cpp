/*
 * Runs a window for editing a list of local script files, a block of script references and a block
 * of raw script, all kept in the user defaults. The controller holds the list, and the table model
 * reads it straight from there, keeping no rows of its own. Edits, moves, removals, additions and
 * drops build a changed copy and hand it to setEntries, which stores it and resets the model. The
 * two text blocks are stored only when the window closes, through the event filter. A drag carries
 * just a row number as text, which the controller checks again before it moves anything.
 */
#include "app/styles/QFAdditionalJSWindowController.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/document/VTAccessPrompter.h"
#include "app/styles/VTStyleServices.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::defaults;

// The position in this list is the table column and the string is the key in each entry, so the
// order must agree with headerData. setValueForCell also uses it to turn away unknown keys.
const QStringList& columns() {
    static const QStringList names = {QStringLiteral("name"), QStringLiteral("path")};
    return names;
}

}  // namespace

// The table's view of the list: one row per entry, a column per key.
class QFAdditionalJSModel : public QAbstractTableModel {
  public:
    // The controller is the model's parent, so the model lives until after the controller's
    // destructor body has deleted the window and the view that uses it.
    explicit QFAdditionalJSModel(QFAdditionalJSWindowController* controller)
        : QAbstractTableModel(controller), m_controller(controller) {}
    // A full reset makes the view read everything again. It also drops the selection without a
    // selectionChanged signal, so code that wants a row selected must select it again afterwards.
    void reload() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override {
        // The table is flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : int(m_controller->entries().size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(columns().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
        // Each value() call tolerates a miss, so a row past the end, an entry that is not a map or
        // an absent key gives an empty variant rather than a failure.
        return m_controller->entries()
            .value(index.row())
            .toMap()
            .value(columns().value(index.column()));
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid()) return false;
        // No dataChanged signal is sent from here, because the controller's setEntries resets the
        // whole model after a change.
        m_controller->setValueForCell(index.row(), columns().value(index.column()),
                                      value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // The invalid index stands for the empty area around the rows. It must accept drops so
        // that a row can be dropped below the last one.
        if (!index.isValid()) return Qt::ItemIsDropEnabled;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable |
               Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QStringLiteral("Name") : QStringLiteral("Path");
    }

  private:
    QFAdditionalJSWindowController* m_controller;
};

namespace {

// Rows move only inside this table, one at a time.
class LocalJSTableView : public QTableView {
  public:
    explicit LocalJSTableView(QFAdditionalJSWindowController* controller, QWidget* parent)
        : QTableView(parent), m_controller(controller) {
        setAcceptDrops(true);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragDrop);
        setDropIndicatorShown(true);
    }

  protected:
    // Replaces Qt's own drag, which would encode the cells and remove the source rows after a
    // move. Here the controller reorders the list during the drop, so nothing is left to remove.
    // The drag takes ownership of the mime data.
    void startDrag(Qt::DropActions) override {
        QList<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
        std::sort(rows.begin(), rows.end());
        if (rows.isEmpty()) return;
        auto* drag = new QDrag(this);
        drag->setMimeData(m_controller->dragDataForRows(rows));
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    }
    void dragEnterEvent(QDragEnterEvent* event) override { judge(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { judge(event); }
    void dropEvent(QDropEvent* event) override {
        // rowAt gives -1 below the last row. That becomes the list size, so with three entries a
        // drop in the empty area asks for position 3, the end.
        const int row = rowAt(event->position().toPoint().y());
        const int target = row < 0 ? int(m_controller->entries().size()) : row;
        if (m_controller->acceptDrop(event->mimeData(), target, event->source() == this)) {
            event->setDropAction(Qt::CopyAction);  // already moved; nothing for the source to do
            event->accept();
        } else {
            event->ignore();
        }
    }

  private:
    // Shared by drag enter and drag move, so the cursor shows whether a drop would be taken before
    // the button is released. Comparing the source with this table shuts out drags from other
    // widgets, even if their text is a number.
    void judge(QDropEvent* event) {
        if (m_controller->validateDrop(event->mimeData(), event->source() == this)) {
            event->setDropAction(Qt::MoveAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
    QFAdditionalJSWindowController* m_controller;
};

}  // namespace

QFAdditionalJSWindowController::QFAdditionalJSWindowController(QObject* parent) : QObject(parent) {
    buildWindow();
}

// The window has no parent widget, so it has to be deleted here. The filter goes first, so that no
// event from the dying window reaches this half-destroyed object. The check covers a window that
// is already gone.
QFAdditionalJSWindowController::~QFAdditionalJSWindowController() {
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void QFAdditionalJSWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(QStringLiteral("AdditionalJSWindow"));
    w->setWindowTitle(QStringLiteral("Additional JavaScript"));
    w->resize(720, 560);
    m_window = w;
    auto* layout = new QVBoxLayout(w);

    layout->addWidget(new QLabel(QStringLiteral("Local script files"), w));
    // The model must be set before the code below uses the selection model, since setModel
    // installs a new one and a connection to an earlier one would be lost.
    m_model = new QFAdditionalJSModel(this);
    m_tableView = new LocalJSTableView(this, w);
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The row order is the stored order and row numbers index m_entries directly, so sorting in
    // the view would break every action that works by row.
    m_tableView->setSortingEnabled(false);
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionsMovable(true);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setColumnWidth(0, 180);
    layout->addWidget(m_tableView, 2);

    auto* buttons = new QHBoxLayout();
    auto* add = new QPushButton(QStringLiteral("Add…"), w);
    m_removeLocalJSButton = new QPushButton(QStringLiteral("Remove"), w);
    m_moveUpButton = new QPushButton(QStringLiteral("Move Up"), w);
    m_moveDownButton = new QPushButton(QStringLiteral("Move Down"), w);
    auto* reveal = new QPushButton(QStringLiteral("Reveal"), w);
    for (QPushButton* b : {add, m_removeLocalJSButton, m_moveUpButton, m_moveDownButton, reveal})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    layout->addWidget(new QLabel(QStringLiteral("Script references"), w));
    m_cdnTextField = new QPlainTextEdit(w);
    // Long references scroll sideways rather than wrap.
    m_cdnTextField->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_cdnTextField->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_cdnTextField, 1);
    layout->addWidget(new QLabel(QStringLiteral("Raw script"), w));
    m_rawJSTextField = new QPlainTextEdit(w);
    layout->addWidget(m_rawJSTextField, 1);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    m_closeButton = new QPushButton(QStringLiteral("Close"), w);
    bottom->addWidget(m_closeButton);
    layout->addLayout(bottom);

    connect(add, &QPushButton::clicked, this, [this] { selectLocalJSFile(); });
    connect(m_removeLocalJSButton, &QPushButton::clicked, this, [this] { deleteLocalJS(); });
    connect(m_moveUpButton, &QPushButton::clicked, this, [this] { moveRowUp(); });
    connect(m_moveDownButton, &QPushButton::clicked, this, [this] { moveRowDown(); });
    connect(reveal, &QPushButton::clicked, this, [this] { revealJS(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
    connect(m_tableView, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { editJS(index.row()); });
    // Listeners are told of the change before the buttons are updated. Model resets do not come
    // through here.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        platform::NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kSelectionNotification));
        updateButtonStates();
    });

    // What the window shows when it opens.
    m_entries = storedLocalJS();
    // The entries were assigned directly rather than through setEntries, so opening the window
    // writes nothing back to the defaults.
    m_model->reload();
    m_cdnTextField->setPlainText(defaults().stringForKey(QString::fromLatin1(kAdditionalJSKey)));
    m_rawJSTextField->setPlainText(
        defaults().stringForKey(QString::fromLatin1(kAdditionalRawJSKey)));
    // Installed once the text fields exist and are filled, because a close event makes
    // windowWillClose read both of them.
    w->installEventFilter(this);
    updateButtonStates();
}

void QFAdditionalJSWindowController::showWindow() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Saves while the widgets still exist, then returns false so that the close goes ahead as usual.
bool QFAdditionalJSWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) windowWillClose();
    return false;
}

// A missing value or one of another type gives an empty list, so callers need no type check of
// their own.
QVariantList QFAdditionalJSWindowController::storedLocalJS() {
    const QVariant stored = defaults().objectForKey(QString::fromLatin1(kLocalJSKey));
    return stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
}

// Works on the stored list alone and leaves m_entries and the table as they are. Entries whose
// path is empty or no longer exists are dropped. The others are rebuilt with path and, if present,
// name, so any further keys are lost: an entry with path, name and a third key keeps the first
// two.
void QFAdditionalJSWindowController::validateLocalJS() {
    QVariantList kept;
    for (const QVariant& item : storedLocalJS()) {
        const QVariantMap entry = item.toMap();
        const QString path = entry.value(QStringLiteral("path")).toString();
        if (path.isEmpty() || !QFileInfo::exists(path)) continue;
        QVariantMap rebuilt{{QStringLiteral("path"), path}};
        if (entry.contains(QStringLiteral("name")))
            rebuilt.insert(QStringLiteral("name"), entry.value(QStringLiteral("name")));
        kept << rebuilt;
    }
    defaults().setObject(kept, QString::fromLatin1(kLocalJSKey));
    defaults().synchronize();
}

// The common route for changes to the list. m_entries must be replaced before the reload, because
// the model reads it through the controller. The reset clears the selection, so a row number
// wanted later has to be read before this call.
void QFAdditionalJSWindowController::setEntries(const QVariantList& entries) {
    m_entries = entries;
    defaults().setObject(m_entries, QString::fromLatin1(kLocalJSKey));
    m_model->reload();
}

// Gives -1 when nothing is selected, which the callers test for. Single selection mode means that
// the first row is the only one.
int QFAdditionalJSWindowController::selectedRow() const {
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the list clears the selection. The buttons are updated explicitly because
// selecting a row that is already selected emits no signal, though the list around it may have
// changed.
void QFAdditionalJSWindowController::selectRow(int row) {
    if (row < 0 || row >= m_entries.size()) {
        m_tableView->clearSelection();
    } else {
        m_tableView->selectionModel()->select(
            m_model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    updateButtonStates();
}

// With three entries, row 0 allows Move Down but not Move Up, row 2 the reverse, and row 1 both.
// With no selection the row is -1 and all three buttons are off.
void QFAdditionalJSWindowController::updateButtonStates() {
    const int row = selectedRow();
    m_moveUpButton->setEnabled(row > 0);
    m_moveDownButton->setEnabled(row >= 0 && row < m_entries.size() - 1);
    m_removeLocalJSButton->setEnabled(row >= 0);
}

// An unknown column or a row outside the list changes nothing. Otherwise one key is replaced in a
// copy of the entry, the rest of the entry is kept, and the row is selected again because
// setEntries resets the table.
void QFAdditionalJSWindowController::setValueForCell(int row, const QString& column,
                                                     const QString& value) {
    if (row < 0 || row >= m_entries.size() || !columns().contains(column)) return;
    QVariantList entries = m_entries;
    QVariantMap entry = entries[row].toMap();
    entry.insert(column, value);
    entries[row] = entry;
    setEntries(entries);
    selectRow(row);
}

void QFAdditionalJSWindowController::selectLocalJSFile() {
    VTOpenPanelRequest request;
    request.prompt = QStringLiteral("Select");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    // Directories stay enabled so that the user can browse into them, although they cannot be
    // chosen. The suffix test takes "js" and "JS" but not "Js".
    request.shouldEnableURL = [](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        return info.isDir() || info.suffix() == u"js" || info.suffix() == u"JS";
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen) return;
    // Starts from the stored list rather than m_entries, so entries that were changed in the
    // defaults since the window loaded are kept.
    QVariantList entries = storedLocalJS();
    for (const QUrl& url : result.urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty()) continue;
        // Only the last suffix is cut from the name: "tool.min.js" becomes "tool.min". URLs that
        // are not local files give an empty path and are skipped above.
        const QVariantMap entry{{QStringLiteral("path"), path},
                                {QStringLiteral("name"), QFileInfo(path).completeBaseName()}};
        // Compares path and name together, so choosing the same file twice adds one entry, while
        // an entry whose name was edited no longer counts as equal.
        if (!entries.contains(entry)) entries << entry;
    }
    setEntries(entries);
    defaults().setBool(true, QString::fromLatin1(kHasLocalJSPathKey));
    sendPreferenceUpdateNotification();
}

void QFAdditionalJSWindowController::deleteLocalJS() {
    const int row = selectedRow();
    if (row < 0) return;
    QVariantList entries = m_entries;
    entries.removeAt(row);
    setEntries(entries);
    // The reset has dropped the selection without a signal, so the buttons would otherwise keep
    // the state of the removed row.
    updateButtonStates();
}

void QFAdditionalJSWindowController::moveRowUp() {
    const int row = selectedRow();
    // Covers both no selection (-1) and the first row (0), which has nowhere to go.
    if (row <= 0) return;
    QVariantList entries = m_entries;
    entries.move(row, row - 1);
    setEntries(entries);
    // Selecting the new position lets repeated clicks carry the same entry further up.
    selectRow(row - 1);
}

void QFAdditionalJSWindowController::moveRowDown() {
    const int row = selectedRow();
    // With three entries, row 2 stops here. Going on would move it to index 3, outside the list.
    if (row < 0 || row >= m_entries.size() - 1) return;
    QVariantList entries = m_entries;
    entries.move(row, row + 1);
    setEntries(entries);
    selectRow(row + 1);
}

void QFAdditionalJSWindowController::editJS(int clickedRow) {
    if (clickedRow < 0 || clickedRow >= m_entries.size()) return;
    const QString path = m_entries[clickedRow].toMap().value(QStringLiteral("path")).toString();
    if (!path.isEmpty()) VTStyleWorkspaceInUse()->openFileWithDefaultApplication(path);
}

// Takes the row from the table but the path from the stored list. The two can differ in length if
// the defaults were changed elsewhere, hence the second range check.
void QFAdditionalJSWindowController::revealJS() {
    const int row = selectedRow();
    if (row < 0) return;
    const QVariantList stored = storedLocalJS();
    if (row >= stored.size()) return;
    const QString path = stored[row].toMap().value(QStringLiteral("path")).toString();
    if (!path.isEmpty()) VTStyleWorkspaceInUse()->revealFile(path);
}

void QFAdditionalJSWindowController::closeWindow() {
    if (m_window) m_window->close();
}

void QFAdditionalJSWindowController::sendPreferenceUpdateNotification(const void* object) {
    // Ends any edit in progress first, so that it is stored.
    if (m_tableView && m_tableView->currentIndex().isValid())
        m_tableView->closePersistentEditor(m_tableView->currentIndex());
    if (m_window) m_window->setFocus();
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kPreferencesUpdatedNotification), object);
}

// The two text fields are not stored while the user types, so this is where their contents reach
// the defaults. The file list needs no saving here, as setEntries stores each change at once.
void QFAdditionalJSWindowController::windowWillClose() {
    defaults().setObject(m_cdnTextField->toPlainText(), QString::fromLatin1(kAdditionalJSKey));
    defaults().setObject(m_rawJSTextField->toPlainText(), QString::fromLatin1(kAdditionalRawJSKey));
    defaults().synchronize();
}

// Only the first row is carried. An empty list yields data without text, which validateDrop
// refuses. The caller takes over the returned object.
QMimeData* QFAdditionalJSWindowController::dragDataForRows(const QList<int>& rows) const {
    auto* data = new QMimeData();
    if (!rows.isEmpty()) data->setText(QString::number(rows.first()));
    return data;
}

// The text could be anything, and toInt returns 0 on failure, so without the ok flag a bad text
// would pass as row 0. The range check is what lets acceptDrop call takeAt with this index.
bool QFAdditionalJSWindowController::validateDrop(const QMimeData* data, bool fromThisTable) const {
    if (!fromThisTable || !data || !data->hasText()) return false;
    bool ok = false;
    const int index = data->text().toInt(&ok);
    return ok && index >= 0 && index < m_entries.size();
}

bool QFAdditionalJSWindowController::acceptDrop(const QMimeData* data, int row, bool fromThisTable) {
    if (!validateDrop(data, fromThisTable)) return false;
    const int old = data->text().toInt();
    QVariantList entries = m_entries;
    const QVariant moving = entries.takeAt(old);
    // The row was counted before the entry was taken out, so targets below it shift up by one.
    // With A B C D, dropping row 0 on row 3 gives target 2 and B C A D; dropping row 3 on row 1
    // keeps target 1 and gives A D B C. A drop of row 1 past the end asks for 4, becomes 3 and
    // lands last.
    const int target = row <= old ? row : row - 1;
    entries.insert(std::clamp(target, 0, int(entries.size())), moving);
    setEntries(entries);
    return true;
}
