/*
 * Shows the rows of the shared library controller in a list with a search field and a banner, and
 * turns clicks into opening, importing, posting or forgetting. State flows one way: a method asks
 * the controller for work, then refreshUI copies rows, loading flag and banner kind into the
 * widgets. Typing goes through a debounce timer, while opening the window and Retry run the same
 * search at once. Row actions look records up by index, so the list and the row copy must keep the
 * same order. Later callbacks hold a QPointer, since the window controller may be gone.
 */
#include "app/publishing/VTPublishedLibraryWindowController.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "app/publishing/VTDocumentPublishing.h"
#include "app/publishing/VTPublishMenuController.h"
#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareHTTPAPIClient.h"

namespace {

// Set by the first showLibraryWindow and cleared by the destructor, so existing() gives null
// before the first show and after deletion, and the next show builds a fresh window.
VTPublishedLibraryWindowController* g_shared = nullptr;

// The window's own widget: its owner goes with it at shut-down, the view first.
class LibraryWindow : public QWidget {
  public:
    using QWidget::QWidget;
};

}  // namespace

VTPublishedLibraryWindowController* VTPublishedLibraryWindowController::existing() {
    return g_shared;
}

// The cached rows go up first so the list has content while the service answers; reloadLibrary
// then starts the fetch. On a later call the search field still holds its text, so that search is
// run again rather than the full list.
VTPublishedLibraryWindowController& VTPublishedLibraryWindowController::showLibraryWindow() {
    if (!g_shared) g_shared = new VTPublishedLibraryWindowController;
    g_shared->m_controller.loadCachedRows();
    g_shared->refreshUI();
    g_shared->reloadLibrary();
    g_shared->m_window->show();
    g_shared->m_window->raise();
    g_shared->m_window->activateWindow();
    return *g_shared;
}

VTPublishedLibraryWindowController::VTPublishedLibraryWindowController()
    : m_controller(VTPublishedLibraryController::sharedController()) {
    m_window = new LibraryWindow;
    m_window->setWindowTitle(QStringLiteral("Published Documents"));
    m_window->resize(560, 360);
    connect(&VTShareAccount::sharedAccount(), &VTShareAccount::accountDidChange, this,
            [this](VTShareAccount* a) { shareAccountDidChange(a); });

    auto* stack = new QVBoxLayout(m_window);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* searchBar = new QWidget(m_window);
    searchBar->setFixedHeight(32);
    auto* searchLayout = new QHBoxLayout(searchBar);
    searchLayout->setContentsMargins(10, 0, 10, 0);
    m_searchField = new QLineEdit(searchBar);
    m_searchField->setPlaceholderText(QStringLiteral("Search published documents…"));
    m_searchField->setClearButtonEnabled(true);
    searchLayout->addWidget(m_searchField);
    // textEdited fires for the user's edits but not for setText, so code that fills the field must
    // start the search itself.
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { searchFieldDidChange(); });

    m_banner = new QWidget(m_window);
    m_banner->setFixedHeight(36);
    auto* bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(10, 0, 10, 0);
    bannerLayout->setSpacing(8);
    m_progress = new QProgressBar(m_banner);
    // An equal minimum and maximum turns the bar into a busy indicator, as no measure of progress
    // is available.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(60);
    m_bannerLabel = new QLabel(m_banner);
    // Ignoring the text's own width lets the label shrink, so a long message can't force the
    // window wider or push the button out.
    m_bannerLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_bannerButton = new QPushButton(QStringLiteral("Retry"), m_banner);
    connect(m_bannerButton, &QPushButton::clicked, this, [this] { performBannerAction(); });
    bannerLayout->addWidget(m_progress);
    bannerLayout->addWidget(m_bannerLabel, 1);
    bannerLayout->addWidget(m_bannerButton);

    m_table = new QListWidget(m_window);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QListWidget::itemDoubleClicked, this, [this] {
        // A double click also makes its row the current one, so clearing the clicked row lets
        // recordForClickedRow fall back to exactly that row.
        m_clickedRow = -1;
        openSelectedDocument();
    });

    m_contextMenu = new QMenu(m_window);
    // The action string is the key by which validateMenuItem recognises the item. An item whose
    // string has no branch there stays enabled all the time.
    auto add = [this](const QString& title, void (VTPublishedLibraryWindowController::*fn)(), const char* action) {
        QAction* item = m_contextMenu->addAction(title);
        item->setProperty("vtAction", QString::fromLatin1(action));
        connect(item, &QAction::triggered, this, fn);
    };
    add(QStringLiteral("Open"), &VTPublishedLibraryWindowController::openSelectedDocument, "openSelectedDocument:");
    add(QStringLiteral("Import from Vantry Share…"), &VTPublishedLibraryWindowController::importSelectedDocument,
        "importSelectedDocument:");
    add(QStringLiteral("Open on Web"), &VTPublishedLibraryWindowController::openSelectedOnWeb, "openSelectedOnWeb:");
    add(QStringLiteral("Post to Micro.blog…"), &VTPublishedLibraryWindowController::postSelectedToMicroblog,
        "postSelectedToMicroblog:");
    add(QStringLiteral("Open on Micro.blog"), &VTPublishedLibraryWindowController::openSelectedOnMicroblog,
        "openSelectedOnMicroblog:");
    m_contextMenu->addSeparator();
    add(QStringLiteral("Forget"), &VTPublishedLibraryWindowController::forgetSelectedAssociation,
        "forgetSelectedAssociation:");
    // Enabled states are worked out afresh at each opening, since they depend on the row under the
    // pointer and on whether the account is connected.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [this] {
        for (QAction* item : m_contextMenu->actions())
            if (!item->isSeparator()) item->setEnabled(validateMenuItem(item));
    });
    connect(m_table, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = m_table->itemAt(at);
        // Must be set before exec, because aboutToShow fires inside it and validates the items
        // against this row. A click below the last row gives -1.
        m_clickedRow = item ? m_table->row(item) : -1;
        m_contextMenu->exec(m_table->viewport()->mapToGlobal(at));
        // exec returns only after the menu has closed and the chosen action has run, so the action
        // still saw the clicked row. Clearing it now keeps a later action from using a stale
        // index.
        m_clickedRow = -1;
    });

    stack->addWidget(searchBar);
    stack->addWidget(m_banner);
    stack->addWidget(m_table, 1);
    // Comes last because refreshUI touches the list, banner, label, button and progress bar, which
    // must all exist by then.
    refreshUI();
}

VTPublishedLibraryWindowController::~VTPublishedLibraryWindowController() {
    // m_window is a QPointer, so it reads null if the widget was already destroyed elsewhere and
    // nothing is deleted twice.
    if (m_window) delete m_window.data();
    if (g_shared == this) g_shared = nullptr;
}

// Rebuilds the whole list, which drops the selection. m_rows is replaced in the same step as the
// items, so item n shows m_rows[n]; anything that changes one without the other would make row
// actions hit the wrong record.
void VTPublishedLibraryWindowController::refreshUI() {
    m_rows = m_controller.rows();
    m_table->clear();
    for (const VTPublishedLibraryRow& row : m_rows) {
        // A row with a snippet shows it in place of the detail line.
        const QString second = row.snippet.isEmpty() ? row.detail : row.snippet;
        // Giving the list as parent appends the item and hands over its ownership.
        auto* item = new QListWidgetItem(row.title + u'\n' + second, m_table);
        item->setSizeHint(QSize(540, 38));
    }
    const bool loading = m_controller.isLoading();
    m_progress->setVisible(loading);
    const int kind = m_controller.bannerKind();
    // Indexed by VTPublishedLibraryBannerKind, so the order must match the enum: kind 2,
    // VTBannerLoadFailed, picks the third text.
    static const char* labels[] = {"", "Couldn't refresh — showing last known list",
                                   "Couldn't load your published documents", "Vantry Share disconnected"};
    m_bannerLabel->setText(QString::fromUtf8(labels[qBound(0, kind, 3)]));
    m_bannerButton->setText(kind == VTBannerDisconnected ? QStringLiteral("Reconnect…") : QStringLiteral("Retry"));
    m_bannerButton->setEnabled(!loading);
    m_bannerLabel->setVisible(kind != VTBannerNone);
    m_bannerButton->setVisible(kind != VTBannerNone);
    // The banner has two independent reasons to show. Loading with kind 0 shows just the progress
    // bar, a failure at rest shows text and button, loading with a failure kind shows all three
    // with the button disabled, and neither hides the banner.
    m_banner->setVisible(!(kind == VTBannerNone && !loading));
}

bool VTPublishedLibraryWindowController::searchPending() const {
    return m_searchDebounceTimer && m_searchDebounceTimer->isActive();
}

// start() on a running timer begins the wait again, so keys typed at 0, 100 and 200 ms lead to one
// search at about 450 ms. The timer is created on the first edit and reused, which is why
// searchPending checks for null.
void VTPublishedLibraryWindowController::searchFieldDidChange() {
    if (!m_searchDebounceTimer) {
        m_searchDebounceTimer = new QTimer(this);
        m_searchDebounceTimer->setSingleShot(true);
        connect(m_searchDebounceTimer, &QTimer::timeout, this, [this] { performSearchFromTimer(); });
    }
    m_searchDebounceTimer->start(250);
}

// Also called directly by reloadLibrary. Stopping the timer first means an edit still waiting is
// covered by this search, which reads the field's current text, and doesn't start a second one.
void VTPublishedLibraryWindowController::performSearchFromTimer() {
    if (m_searchDebounceTimer) m_searchDebounceTimer->stop();
    QPointer<VTPublishedLibraryWindowController> self(this);
    m_controller.searchWithQuery(m_searchField->text(), [self] {
        if (self) self->refreshUI();
    });
    // Shows the loading state that searchWithQuery has just set, without waiting for the
    // completion, which refreshes again with the outcome.
    refreshUI();
}

void VTPublishedLibraryWindowController::reloadLibrary() {
    performSearchFromTimer();
}

void VTPublishedLibraryWindowController::performBannerAction() {
    if (m_controller.bannerKind() == VTBannerDisconnected)
        VTPublishMenuController::connectVantryShare();
    else
        reloadLibrary();
}

// A null account means the shared one. Both branches wait for the event loop, so the list is not
// rebuilt and no search is started from inside the account's signal. A disconnected account needs
// only a redraw, as there is nothing to fetch with.
void VTPublishedLibraryWindowController::shareAccountDidChange(VTShareAccount* account) {
    VTShareAccount& a = account ? *account : VTShareAccount::sharedAccount();
    if (!a.isConnected()) {
        QTimer::singleShot(0, this, [this] { refreshUI(); });
        return;
    }
    QTimer::singleShot(0, this, [this] { reloadLibrary(); });
}

// A right-clicked row wins over the selected one: with row 0 selected and row 2 right-clicked, the
// record of row 2 is returned. With no clicked row the current row counts, and an index outside
// m_rows, such as -1 in an empty list, gives nullopt. The result is a copy, so a later refresh
// doesn't change it.
std::optional<VTPublishRecord> VTPublishedLibraryWindowController::recordForClickedRow() const {
    const int row = m_clickedRow >= 0 ? m_clickedRow : m_table->currentRow();
    if (row < 0 || row >= m_rows.size()) return std::nullopt;
    return m_rows.at(row).record;
}

void VTPublishedLibraryWindowController::openSelectedDocument() {
    const std::optional<VTPublishRecord> record = recordForClickedRow();
    if (!record) return;
    if (const std::optional<QString> local = VTPublishedLibraryOpener::existingLocalFileForRecord(*record))
        VTPublishingServices::prompter().openDocument(*local);
    else
        presentMissingLocalOptionsForRecord(*record);
}

// Offers import or reconnecting as the first choice. A record with a local path once had a file
// here, one without never did, and the message differs accordingly.
void VTPublishedLibraryWindowController::presentMissingLocalOptionsForRecord(const VTPublishRecord& record) {
    const bool hasPath = record.documentPath && !record.documentPath->isEmpty();
    // Read once before the alert, so the first button does what its title said even if the
    // connection changes while the alert is open.
    const bool connected = VTShareAccount::sharedAccount().isConnected();
    VTPublishAlert a;
    a.message = hasPath ? QStringLiteral("Local file missing") : QStringLiteral("Document not on this computer");
    a.informativeText =
        (hasPath ? QStringLiteral("Vantry can't find the file that was published from this computer.")
                 : QStringLiteral("This published document wasn't created on this computer.")) +
        (connected ? QStringLiteral(" You can import a copy from Vantry Share, or open it on the web.")
                   : QStringLiteral(" Connect to Vantry Share to import a copy, or open it on the web."));
    a.buttons = {connected ? QStringLiteral("Import…") : QStringLiteral("Reconnect…"), QStringLiteral("Open on Web"),
                 QStringLiteral("Cancel")};
    const int button = VTPublishingServices::prompter().runAlert(a).button;
    // Answers count from 1000 in the order of the button list: 1000 is Import or Reconnect, 1001
    // is Open on Web, and 1002, Cancel, falls through and does nothing.
    if (button == 1000) {
        if (connected) importRecord(record);
        else VTPublishMenuController::connectVantryShare();
    } else if (button == 1001) {
        openOnWebForRecord(record);
    }
}

// Without a connection no download can start, so the user gets the alert whose first button
// reconnects.
void VTPublishedLibraryWindowController::importSelectedDocument() {
    const std::optional<VTPublishRecord> record = recordForClickedRow();
    if (!record) return;
    if (VTShareAccount::sharedAccount().isConnected()) importRecord(*record);
    else presentMissingLocalOptionsForRecord(*record);
}

// Asks for a destination, downloads there, then links the copy to the record and opens it. Path
// and record are captured by value because the row they came from may be replaced before the
// download ends.
void VTPublishedLibraryWindowController::importRecord(const VTPublishRecord& record) {
    const QString path = VTPublishingServices::prompter().runSavePanel(
        QStringLiteral("Import Published Document"), VTPublishedLibraryOpener::defaultImportFilenameForRecord(record),
        QStringLiteral("textpack"));
    // An empty path means the save panel was cancelled.
    if (path.isEmpty()) return;
    m_bannerButton->setEnabled(false);
    QPointer<VTPublishedLibraryWindowController> self(this);
    m_controller.downloadTextPackForRecord(record, path, [self, path, record](VTShareError error) {
        // Passing through the event loop moves the alerts and widget changes out of the client's
        // callback. The pointer is checked again inside because the window controller may have
        // been deleted meanwhile.
        QTimer::singleShot(0, self.data(), [self, path, record, error] {
            if (!self) return;
            // While a search is running the button has to stay disabled; the refreshUI at the end
            // of that search enables it.
            if (!self->m_controller.isLoading()) self->m_bannerButton->setEnabled(true);
            if (error) {
                VTPublishAlert a;
                a.message = QStringLiteral("Couldn't import document");
                a.informativeText = error.message;
                a.buttons = {QStringLiteral("OK")};
                VTPublishingServices::prompter().runAlert(a);
                return;
            }
            QString why;
            const bool linked = self->m_controller.linkLocalFileAtPath(path, record, &why);
            // Run even when linking failed, so the rows and the banner button match the
            // controller's state before any alert opens.
            self->refreshUI();
            if (!linked) {
                // The copy is there and opens; only the library's note of where it is went missing.
                VTPublishAlert a;
                a.message = QStringLiteral("Imported, but not linked");
                a.informativeText =
                    QStringLiteral("The copy was saved as %1, but Vantry could not add it to this computer's list "
                                   "of published documents: %2")
                        .arg(path, why);
                a.buttons = {QStringLiteral("OK")};
                VTPublishingServices::prompter().runAlert(a);
            }
            // Reached with or without a link, since the downloaded file exists either way.
            VTPublishingServices::prompter().openDocument(path);
        });
    });
}

void VTPublishedLibraryWindowController::openOnWebForRecord(const VTPublishRecord& record) {
    if (!record.url.isEmpty()) VTPublishingServices::openWebURL(record.url);
}

void VTPublishedLibraryWindowController::openSelectedOnWeb() {
    if (const auto record = recordForClickedRow()) openOnWebForRecord(*record);
}

// Asks for full text or excerpt, posts through a new client, and stores the post's address in the
// registry so that Open on Micro.blog becomes available for the record.
void VTPublishedLibraryWindowController::postSelectedToMicroblog() {
    const std::optional<VTPublishRecord> record = recordForClickedRow();
    if (!record) return;
    VTShareAccount& account = VTShareAccount::sharedAccount();
    if (!account.isConnected()) {
        VTPublishMenuController::connectVantryShare();
        return;
    }
    VTPublishAlert a;
    a.message = QStringLiteral("Post to Micro.blog");
    a.informativeText = QStringLiteral("Post \"%1\" to your connected Micro.blog account:")
                            .arg(record->title.isEmpty() ? QStringLiteral("Untitled") : record->title);
    a.buttons = {QStringLiteral("Post"), QStringLiteral("Cancel")};
    a.popupItems = {QStringLiteral("Full Document"), QStringLiteral("Summary Excerpt with Link")};
    const VTPublishAlertAnswer answer = VTPublishingServices::prompter().runAlert(a);
    // Only the first button, Post, answers 1000; Cancel answers 1001.
    if (answer.button != 1000) return;
    auto client = VTShareHTTPAPIClient::create(account);
    QPointer<VTPublishedLibraryWindowController> self(this);
    // The completion needs its own copy, as it runs after this method has returned.
    const VTPublishRecord chosen = *record;
    // Popup index 0 is the full document and index 1 the excerpt, so the order of popupItems must
    // not change without this test. The completion captures the client to keep its handle for as
    // long as the request may still call back.
    client->postToMicroblog(chosen.privateID, answer.popupIndex == 0 ? QStringLiteral("full") : QStringLiteral("excerpt"),
                            [client, self, chosen](QUrl url, VTShareError error) {
                                QTimer::singleShot(0, self.data(), [self, chosen, url, error] {
                                    if (!self) return;
                                    if (!error && !url.isEmpty()) {
                                        VTPublishRecord copy = chosen;
                                        copy.microblogPostURL = url;
                                        copy.microblogPublishedAt = QDateTime::currentDateTimeUtc();
                                        // Saved before the reload, so the registry already holds
                                        // the post's address when the new search starts.
                                        VTPublishRegistry::sharedRegistry().saveRecord(copy);
                                        self->reloadLibrary();
                                    }
                                    // Runs for success and failure alike, with the error passed on
                                    // for the message.
                                    VTDocumentPublishing::presentMicroblogResult(std::nullopt, url, error);
                                });
                            });
}

void VTPublishedLibraryWindowController::openSelectedOnMicroblog() {
    const std::optional<VTPublishRecord> record = recordForClickedRow();
    if (record && !record->microblogPostURL.isEmpty()) VTPublishingServices::openWebURL(record->microblogPostURL);
}

// Acts on a right-clicked row only and does not fall back to the selection. A record without a
// private ID is left alone, because that ID is the key for the forgetting.
void VTPublishedLibraryWindowController::forgetSelectedAssociation() {
    if (m_clickedRow < 0 || m_clickedRow >= m_rows.size()) return;
    const VTPublishRecord record = m_rows.at(m_clickedRow).record;
    if (record.privateID.isEmpty()) return;
    m_controller.forgetLocalAssociationForPrivateID(record.privateID);
    refreshUI();
}

// Each branch mirrors what its action needs: opening and importing need just a record, the web
// items a non-empty address, posting a connection, and Forget a local path to remove. A record
// never shared to Micro.blog therefore has Open on Micro.blog greyed out.
bool VTPublishedLibraryWindowController::validateMenuItem(QAction* item) const {
    const QString action = item->property("vtAction").toString();
    const std::optional<VTPublishRecord> record = recordForClickedRow();
    if (action == u"openSelectedDocument:" || action == u"importSelectedDocument:") return record.has_value();
    if (action == u"openSelectedOnWeb:") return record && !record->url.isEmpty();
    if (action == u"postSelectedToMicroblog:") return record && VTShareAccount::sharedAccount().isConnected();
    if (action == u"openSelectedOnMicroblog:") return record && !record->microblogPostURL.isEmpty();
    if (action == u"forgetSelectedAssociation:") return record && record->documentPath && !record->documentPath->isEmpty();
    return true;
}
