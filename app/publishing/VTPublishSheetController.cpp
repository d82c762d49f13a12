/*
 * Lets the user edit a copy of the publish options in a dialog that does not block its caller, and
 * also asks what to do when the published copy has changed. presentForWindow makes the controller
 * on the heap, build() fills the dialog from the options, and the user's choices in the boxes run
 * the "Changed" methods, which keep visibility, collection and folder in agreement. The controls
 * hold the edited values until finish() reads them through result(), gives them to the completion
 * and queues the controller for deletion. That happens once per sheet, whichever button or signal
 * ends it.
 */
#include "app/publishing/VTPublishSheetController.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/publishing/VTPublishMenuController.h"
#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareHTTPAPIClient.h"
#include "app/publishing/VTShareLibraryPath.h"

namespace {

// Holds each controller from presentForWindow() until finish() takes it out. The list does not own
// them: a controller deletes itself through finish().
QList<VTPublishSheetController*>& showing() {
    static QList<VTPublishSheetController*> list;
    return list;
}

// The represented object of "New Folder…", told apart from every folder path.
const QVariant& newFolderMarker() {
    static const QVariant marker = QVariant::fromValue(QStringLiteral("\x01vtNewFolder"));
    return marker;
}

// Works because a QComboBox uses a QStandardItemModel unless it is given another model; with any
// other model the call does nothing.
void setItemEnabled(QComboBox* box, int index, bool enabled) {
    if (auto* model = qobject_cast<QStandardItemModel*>(box->model()))
        if (QStandardItem* item = model->item(index)) item->setEnabled(enabled);
}

// Holds an entry's index in m_options.availableCollections. Entries without this role ("None", the
// separator and "Create New Collection…") therefore read as no collection.
constexpr int kCollectionRole = Qt::UserRole + 1;

}  // namespace

// The controller has no QObject parent, and its constructor and destructor are private, so it must
// be ended through finish() and not deleted by the caller. The returned pointer goes stale soon
// after that.
VTPublishSheetController* VTPublishSheetController::presentForWindow(QWidget* window, const VTPublishOptions& options,
                                                                     Completion completion) {
    auto* controller = new VTPublishSheetController(window, options, std::move(completion));
    showing().append(controller);
    return controller;
}

QList<VTPublishSheetController*> VTPublishSheetController::showingSheets() {
    return showing();
}

VTPublishSheetController::VTPublishSheetController(QWidget* window, const VTPublishOptions& options,
                                                   Completion completion)
    : m_options(options), m_completion(std::move(completion)) {
    build(window);
}

// The dialog is a child of the window, which may destroy it first; the QPointer is then null and
// nothing is deleted twice. Deleting the dialog also deletes the controls that the raw member
// pointers refer to.
VTPublishSheetController::~VTPublishSheetController() {
    if (m_dialog) delete m_dialog.data();
}

void VTPublishSheetController::build(QWidget* window) {
    m_dialog = new QDialog(window ? window->window() : nullptr);
    m_dialog->setWindowTitle(QStringLiteral("Publish to Vantry Share"));
    if (window) m_dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(m_dialog);
    auto* heading = new QLabel(QStringLiteral("<b>Publish to Vantry Share</b>"), m_dialog);
    auto* info = new QLabel(QStringLiteral("Unlisted documents are reachable by anyone with the link, but are not "
                                           "listed publicly. Reading style suggests how the document looks on Share; "
                                           "readers can still override it."),
                            m_dialog);
    info->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(info);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    layout->addLayout(form);

    m_title = new QLineEdit(m_options.title, m_dialog);
    m_title->setPlaceholderText(QStringLiteral("Untitled"));
    form->addRow(QStringLiteral("Title:"), m_title);

    m_visibility = new QComboBox(m_dialog);
    m_visibility->addItems({QStringLiteral("Private"), QStringLiteral("Unlisted"), QStringLiteral("Public")});
    // Options outside 0 to 2 are pulled to the nearest entry, so 7 shows Public. The box order
    // Private, Unlisted, Public is the numeric meaning of visibility here and must not change
    // alone.
    m_visibility->setCurrentIndex(int(qBound(qint64(0), m_options.visibility, qint64(2))));
    m_lastUserVisibility = m_options.visibility;
    // activated fires for choices made by the user and not for setCurrentIndex(), so the changes
    // that updateVisibilityState() makes are not mistaken for the user's own.
    connect(m_visibility, &QComboBox::activated, this, [this] { visibilityChanged(); });
    form->addRow(QStringLiteral("Visibility:"), m_visibility);

    if (m_options.folderControlAvailable) {
        // m_folder stays null when the options offer no folder control; the folder code tests for
        // that, and result() then returns no library path at all.
        m_folder = new QComboBox(m_dialog);
        m_folderPaths = m_options.availableFolderPaths;
        rebuildFolderPopupSelectingPath(m_options.libraryPath.value_or(QString()));
        connect(m_folder, &QComboBox::activated, this, [this] { folderChanged(); });
        form->addRow(QStringLiteral("Folder:"), m_folder);
    }

    m_collection = new QComboBox(m_dialog);
    m_collection->addItem(QStringLiteral("None"));
    int selected = 0;
    for (const VTShareCollection& c : m_options.availableCollections) {
        m_collection->addItem(c.displayTitle());
        // Stores the position in the options' list, not the position in the box, which is one
        // higher because "None" comes first.
        m_collection->setItemData(m_collection->count() - 1, int(m_options.availableCollections.indexOf(c)), kCollectionRole);
        if (m_options.collectionID && *m_options.collectionID == c.collectionID) selected = m_collection->count() - 1;
    }
    m_collection->insertSeparator(m_collection->count());
    m_collection->addItem(QStringLiteral("Create New Collection…"));
    m_collection->setCurrentIndex(selected);
    connect(m_collection, &QComboBox::activated, this, [this](int index) {
        // The last entry is an action, not a collection. It opens the web page and the box goes
        // back to "None", so the visibility lock must be worked out again just below.
        if (index == m_collection->count() - 1) {
            openCreateCollectionURL();
            m_collection->setCurrentIndex(0);
        }
        collectionChanged();
    });
    form->addRow(QStringLiteral("Collection:"), m_collection);
    // Has to come after the collection box is filled and its entry selected, since it reads that
    // selection. A document already in a public collection thus opens with Public locked in.
    updateVisibilityState();

    m_readingStyle = new QComboBox(m_dialog);
    m_readingStyle->addItems(VTShareReadingStyle::menuTitles());
    m_readingStyle->setCurrentIndex(int(qBound(qint64(0), m_options.readingStyleSelection, qint64(5))));
    form->addRow(QStringLiteral("Reading style:"), m_readingStyle);

    m_highlights = new QCheckBox(QStringLiteral("Include highlights and comments"), m_dialog);
    m_highlights->setChecked(m_options.includeHighlights);
    form->addRow(QString(), m_highlights);
    m_remix = new QCheckBox(QStringLiteral("Allow others to remix"), m_dialog);
    m_remix->setChecked(m_options.allowRemix);
    form->addRow(QString(), m_remix);

    auto* buttons = new QDialogButtonBox(m_dialog);
    QPushButton* publish = buttons->addButton(QStringLiteral("Publish"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    publish->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { finish(true); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { finish(false); });
    // Covers Escape and closing the dialog, which do not go through the button box. finish()
    // ignores a second call, so overlapping signals do no harm.
    connect(m_dialog, &QDialog::rejected, this, [this] { finish(false); });
    layout->addWidget(buttons);
    m_dialog->open();
}

std::optional<VTShareCollection> VTPublishSheetController::selectedCollection() const {
    const QVariant index = m_collection->currentData(kCollectionRole);
    if (!index.isValid()) return std::nullopt;
    const int i = index.toInt();
    if (i < 0 || i >= m_options.availableCollections.size()) return std::nullopt;
    return m_options.availableCollections.at(i);
}

// A public collection forces Public and greys out the other two entries; anything else frees all
// three and brings back the user's own choice. For example, with Unlisted (1) chosen, picking a
// public collection stores 1 and shows 2, and going back to "None" shows 1 again.
void VTPublishSheetController::updateVisibilityState() {
    const std::optional<VTShareCollection> c = selectedCollection();
    if (c && c->visibility == u"public") {
        // When the box already shows Public, the stored choice is left alone. Otherwise moving
        // from one public collection to another would replace the remembered 1 with the forced 2.
        if (m_visibility->currentIndex() != 2) m_lastUserVisibility = m_visibility->currentIndex();
        m_visibility->setCurrentIndex(2);
        for (int i = 0; i < 3; ++i) setItemEnabled(m_visibility, i, i == 2);
        m_visibility->setToolTip(QStringLiteral("Public collections require documents to have Public visibility."));
    } else {
        for (int i = 0; i < 3; ++i) setItemEnabled(m_visibility, i, true);
        m_visibility->setToolTip(QString());
        m_visibility->setCurrentIndex(int(qBound(qint64(0), m_lastUserVisibility, qint64(2))));
    }
}

void VTPublishSheetController::collectionChanged() {
    updateVisibilityState();
}

// While a public collection is selected the box shows a forced value, so it is not recorded as the
// user's choice.
void VTPublishSheetController::visibilityChanged() {
    const std::optional<VTShareCollection> c = selectedCollection();
    if (!(c && c->visibility == u"public")) m_lastUserVisibility = m_visibility->currentIndex();
}

// Refills the box from m_folderPaths and selects the path, where an empty path means "Library".
// Indexes from before the call are no longer valid, so m_lastFolderIndex is set again at the end.
void VTPublishSheetController::rebuildFolderPopupSelectingPath(const QString& path) {
    if (!m_folder) return;
    m_rebuilding = true;
    m_folder->clear();
    m_folder->addItem(QStringLiteral("Library"), QString());
    QStringList paths = m_folderPaths;
    // Gives a path that the list does not know an entry of its own for this rebuild, so that it
    // can still be selected. m_folderPaths itself is not changed.
    if (!path.isEmpty() && !VTShareLibraryPath::folderPathIsKnownInPaths(path, paths)) paths << path;
    // -1 stands for a path not yet found. If no node matches, the box stays on "Library", which
    // became current as the first item added.
    int selected = path.isEmpty() ? 0 : -1;
    for (const VTShareLibraryFolderNode& node : VTShareLibraryPath::menuNodesFromPaths(paths)) {
        // Two spaces per level show the nesting, so a node of depth 2 is indented by four. The
        // full path travels as item data, because the visible text holds only the padded name.
        m_folder->addItem(QString(int(node.depth) * 2, u' ') + node.name, node.path);
        if (node.path == path) selected = m_folder->count() - 1;
    }
    m_folder->insertSeparator(m_folder->count());
    m_folder->addItem(QStringLiteral("New Folder…"), newFolderMarker());
    if (selected >= 0) m_folder->setCurrentIndex(selected);
    m_lastFolderIndex = m_folder->currentIndex();
    m_rebuilding = false;
}

void VTPublishSheetController::folderChanged() {
    if (m_rebuilding) return;
    // "New Folder…" is an action, so the box returns to the last real folder before the prompt
    // appears. Cancelling the prompt or failing to create the folder then leaves the earlier
    // choice in place.
    if (m_folder->currentData() == newFolderMarker()) {
        qint64 index = m_lastFolderIndex;
        if (index < 0 || index >= m_folder->count()) index = 0;
        QPointer<VTPublishSheetController> self(this);
        // Waits for the next turn of the event loop, so that the box has finished handling the
        // user's choice before it is changed and a prompt is run from it.
        QTimer::singleShot(0, this, [self, index] {
            if (!self) return;
            self->m_folder->setCurrentIndex(int(index));
            self->promptForNewFolder();
        });
        return;
    }
    m_lastFolderIndex = m_folder->currentIndex();
}

// Runs from prompt to result in one call: ask for a path, check it, send the request, then wait in
// a local event loop behind a "Creating Folder…" box that can be cancelled. Only a successful
// answer changes the folder list.
void VTPublishSheetController::promptForNewFolder() {
    VTPublishAlert ask;
    ask.message = QStringLiteral("New Folder");
    ask.informativeText = QStringLiteral(
        "Create a folder in your Vantry Share library. Nested folders use slashes, like Work/Client A.");
    ask.textFieldPlaceholder = QStringLiteral("Work/Client A");
    ask.buttons = {QStringLiteral("Create"), QStringLiteral("Cancel")};
    const VTPublishAlertAnswer answer = VTPublishingServices::prompter().runAlert(ask);
    // Alert buttons are numbered from 1000 in the order given, so 1000 is "Create" and any other
    // answer ends here.
    if (answer.button != 1000) return;
    const QString path = answer.text.trimmed();
    auto showFolderAlert = [](const QString& message, const QString& info) {
        VTPublishAlert a;
        a.message = message;
        a.informativeText = info;
        a.buttons = {QStringLiteral("OK")};
        VTPublishingServices::prompter().runAlert(a);
    };
    if (!VTShareLibraryPath::isValidFolderPath(path)) {
        showFolderAlert(QStringLiteral("Invalid Folder Path"),
                        QStringLiteral("Use a name like Work or Work/Client A. Paths cannot start or end with a slash, "
                                       "and cannot contain \\, . or .."));
        return;
    }
    struct Outcome {
        bool done = false;
        bool cancelled = false;
        std::optional<QString> created;
        VTShareError error;
    };
    // Shared between this function and the reply, because the reply may arrive after Cancel has
    // already ended the function and its local variables are gone.
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QMessageBox progress(m_dialog);
    progress.setText(QStringLiteral("Creating Folder…"));
    progress.setInformativeText(path);
    platform::showAsPlainText(progress);
    progress.setStandardButtons(QMessageBox::Cancel);
    connect(&progress, &QMessageBox::finished, &loop, [&loop, outcome] {
        if (!outcome->done) outcome->cancelled = true;
        loop.quit();
    });
    // The loop lives on the stack; the weak pointer turns null when it goes, so a late reply does
    // not call quit() on a dead loop.
    QPointer<QEventLoop> weakLoop(&loop);
    auto client = VTShareHTTPAPIClient::create(VTShareAccount::sharedAccount());
    // The callback holds the client as well, which keeps it alive for as long as the request holds
    // the callback.
    client->createFolder(path, [client, outcome, weakLoop](std::optional<QString> created, VTShareError error) {
        // An answer that comes after Cancel is dropped and the folder list stays as it was.
        if (outcome->cancelled) return;
        outcome->created = created;
        outcome->error = error;
        outcome->done = true;
        if (weakLoop) weakLoop->quit();
    });
    // The reply may already have come during createFolder(). Its quit() would then have been lost,
    // and exec() would wait until the user pressed Cancel.
    if (!outcome->done) {
        progress.open();
        loop.exec();
        progress.hide();
        if (!outcome->done) {
            outcome->cancelled = true;
            return;
        }
    }
    if (!outcome->error && outcome->created && !outcome->created->isEmpty()) {
        // Uses the path from the reply, not the one typed, for the menu, the folder list and the
        // selection alike.
        VTPublishMenuController::noteCreatedFolderPath(*outcome->created);
        if (!m_folderPaths.contains(*outcome->created)) m_folderPaths << *outcome->created;
        rebuildFolderPopupSelectingPath(*outcome->created);
        return;
    }
    showFolderAlert(QStringLiteral("Could Not Create Folder"),
                    outcome->error.message.isEmpty() ? QStringLiteral("Vantry Share could not create that folder.")
                                                     : outcome->error.message);
}

void VTPublishSheetController::openCreateCollectionURL() {
    VTPublishingServices::openWebURL(VTPublishingServices::serviceWebURL(QStringLiteral("/library/collections/new")));
}

// Starts from the original options, so fields without a control in the sheet pass through
// unchanged. Visibility is worked out from the collection again, so a public collection gives 2
// whatever the box shows.
VTPublishOptions VTPublishSheetController::result() const {
    VTPublishOptions o = m_options;
    o.title = m_title->text();
    const std::optional<VTShareCollection> c = selectedCollection();
    o.visibility = c && c->visibility == u"public" ? 2 : m_visibility->currentIndex();
    o.collectionID = c ? std::optional<qint64>(c->collectionID) : std::nullopt;
    o.readingStyleSelection = m_readingStyle->currentIndex();
    o.includeHighlights = m_highlights->isChecked();
    o.allowRemix = m_remix->isChecked();
    if (m_folder) {
        o.folderControlAvailable = true;
        const QVariant chosen = m_folder->currentData();
        // "Library" yields an empty string, while a sheet without a folder box yields no value;
        // the two stay distinct for the receiver. The separator and "New Folder…" count as
        // "Library".
        o.libraryPath = chosen.metaType().id() == QMetaType::QString && chosen != newFolderMarker() ? chosen.toString() : QString();
    } else {
        o.folderControlAvailable = false;
        o.libraryPath.reset();
    }
    return o;
}

// The order matters: the options are read while the controls still exist, and the completion is
// moved out and called last, when the sheet is hidden and no longer listed. deleteLater() leaves
// the object alive until control returns to the event loop.
void VTPublishSheetController::finish(bool publish) {
    if (m_finished) return;
    m_finished = true;
    std::optional<VTPublishOptions> chosen;
    if (publish) chosen = result();
    showing().removeAll(this);
    if (m_dialog) m_dialog->hide();
    Completion completion = std::move(m_completion);
    deleteLater();
    if (completion) completion(chosen);
}

namespace VTPublishConflictAlert {

QString messageForDeviceLabel(const QString& label) {
    return QStringLiteral("This document was updated from %1. Overwrite with this computer's version?")
        .arg(label.isEmpty() ? QStringLiteral("another device") : label);
}

// Any index other than 0 or 1, negative ones included, means Cancel, so an unexpected answer never
// overwrites the published copy.
int choiceForButtonIndex(qint64 index) {
    if (index == 0) return Overwrite;
    if (index == 1) return OpenOnWeb;
    return Cancel;
}

void presentForWindow(QWidget* window, const QString& deviceLabel, std::function<void(int choice)> completion) {
    VTPublishAlert a;
    a.message = QStringLiteral("Published copy has changed");
    a.informativeText = messageForDeviceLabel(deviceLabel);
    a.buttons = {QStringLiteral("Overwrite"), QStringLiteral("Open on Web"), QStringLiteral("Cancel")};
    a.window = window;
    const int button = VTPublishingServices::prompter().runAlert(a).button;
    // Turns the button number into an index: 1001 becomes 1, which is OpenOnWeb.
    if (completion) completion(choiceForButtonIndex(button - 1000));
}

}  // namespace VTPublishConflictAlert
