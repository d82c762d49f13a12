/*
 * Builds the Publish submenu in the File menu, routes its commands, and keeps the account's
 * collections and folders cached in memory and on disk. Each item carries a command name as a
 * property; a click goes through performAction, which sends document commands to the front
 * document and handles the rest here. Menus are drawn from the caches, while fetches refresh them
 * for the next opening and account changes refill or clear them. Connecting opens a web page and
 * starts a timer; handleLoginURL accepts the returning link only while that timer is within its
 * window, then asks the user before storing the login.
 */
#include "app/publishing/VTPublishMenuController.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QMutex>
#include <QSysInfo>
#include <QUrlQuery>

#include "app/document/VTDocumentLookups.h"
#include "app/publishing/VTDocumentPublishing.h"
#include "app/publishing/VTPublishedLibraryWindowController.h"
#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareHTTPAPIClient.h"
#include "app/publishing/VTShareLibraryPath.h"
#include "app/publishing/VTShareLoginURL.h"
#include "app/preview/VTAppShell.h"
#include "app/publishing/VTMenuItemProperties.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

using vtmenu::kActionProperty;
constexpr const char* kPublishMenuProperty = "vtPublishMenu";

// Guards the two caches below. It isn't recursive, so it must be released before calling a
// function that takes it again, such as cachedCollections.
QMutex g_cacheMutex;
// Unset means nothing has been loaded yet, while clearing the cache leaves an empty list; the menu
// shows both as no collections.
std::optional<QList<VTShareCollection>> g_collections;
std::optional<QStringList> g_folders;
// The program that handled our link scheme before Connect took it over, kept until it is given
// back.
std::optional<QString> g_previousHandler;
// Runs from the latest Connect; unset means no login link is expected.
std::optional<QElapsedTimer> g_loginRequested;
std::function<MarkdownDocument*()> g_frontDocument;

QString actionOf(const QAction* item) {
    return item ? item->property(kActionProperty).toString() : QString();
}

using platform::defaults;

// A missing or unreadable file gives empty bytes, which the cache loaders take as no cache.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The commands that need a front document. performAction and validateMenuItem both consult this
// list, so a new document command has to be added here to reach VTDocumentPublishing.
const QStringList& documentActions() {
    static const QStringList names = {"publishToVantryShare:", "publishToCollection:", "postToMicroblog:",
                                      "copyVantryShareLink:", "openVantryShareURL:"};
    return names;
}

QAction* addItem(QMenu* menu, const QString& title, const QString& action) {
    QAction* item = menu->addAction(title);
    item->setProperty(kActionProperty, action);
    // The command is read from the item at click time. With the menu as context object, the
    // connection ends when the menu is destroyed.
    QObject::connect(item, &QAction::triggered, menu, [item] {
        VTPublishMenuController::performAction(actionOf(item), item);
    });
    return item;
}

bool menuHoldsAction(const QMenu* menu, const QString& action) {
    if (!menu) return false;
    for (QAction* item : menu->actions())
        if (actionOf(item) == action) return true;
    return false;
}

}  // namespace

VTPublishMenuController& VTPublishMenuController::sharedInstance() {
    // Never deleted, so it can serve as the receiver of account and menu signals for the whole
    // run.
    static VTPublishMenuController* instance = new VTPublishMenuController;
    return *instance;
}

// ---------------------------------------------------------------------------------------------
// Menu

QMenu* VTPublishMenuController::fileMenuFromMainMenu(QMenuBar* menuBar) {
    // The File menu is recognised by the commands it holds, not by its title, so a renamed or
    // translated menu is still found. Submenus are searched one level deep, which covers save
    // commands grouped under an item.
    if (!menuBar) return nullptr;
    for (QAction* top : menuBar->actions()) {
        QMenu* menu = top->menu();
        if (!menu) continue;
        for (QAction* item : menu->actions()) {
            const QString a = actionOf(item);
            if (a == u"openDocument:" || a == u"saveMarkdown:" || a == u"performClose:") return menu;
            if (menuHoldsAction(item->menu(), QStringLiteral("saveMarkdown:")) ||
                menuHoldsAction(item->menu(), QStringLiteral("saveHTML:")))
                return menu;
        }
    }
    return nullptr;
}

void VTPublishMenuController::installIntoMainMenu() {
    VTAppShell* app = VTAppShell::shared();
    installIntoMainMenu(app ? app->mainMenu() : nullptr);
}

void VTPublishMenuController::installIntoMainMenu(QMenuBar* menuBar) {
    // The disk caches come first, so the menu has entries to show before the account or the
    // network has answered.
    loadCachedCollectionsFromDisk();
    loadCachedFoldersFromDisk();
    VTPublishMenuController& shared = sharedInstance();
    VTShareAccount& account = VTShareAccount::sharedAccount();
    // Dropping the old connection first keeps a repeated install from handling each account change
    // twice.
    QObject::disconnect(&account, &VTShareAccount::accountDidChange, &shared, nullptr);
    QObject::connect(&account, &VTShareAccount::accountDidChange, &shared,
                     [&shared](VTShareAccount* a) { shared.shareAccountDidChange(a); });
    // The keyring answers in its own time; the menu is built meanwhile.
    QObject::disconnect(&account, &VTShareAccount::credentialsLoaded, &shared, nullptr);
    QObject::connect(&account, &VTShareAccount::credentialsLoaded, &shared, [](VTShareAccount* a) {
        if (a && a->isConnected()) fetchCollectionsWithCompletion(nullptr);
    }, Qt::SingleShotConnection);
    // On true the waiting handler is dropped and the account is checked right here, so a later
    // credentialsLoaded doesn't start another fetch. On false the handler above does the work when
    // the signal comes.
    if (account.loadInBackground()) {
        QObject::disconnect(&account, &VTShareAccount::credentialsLoaded, &shared, nullptr);
        if (account.isConnected()) fetchCollectionsWithCompletion(nullptr);
    }

    QMenu* file = fileMenuFromMainMenu(menuBar);
    // The account connections above stay in place even without a File menu, so the caches are
    // still kept up to date.
    if (!file) return;
    for (QAction* item : file->actions()) {
        // Installing twice must not add a second submenu. An item counts as ours by its command,
        // by the title "Publish", or by a submenu holding the publish command.
        if (actionOf(item) == u"publishToVantryShare:" || item->text() == u"Publish" ||
            menuHoldsAction(item->menu(), QStringLiteral("publishToVantryShare:")))
            return;
    }
    auto* publish = new QMenu(QStringLiteral("Publish"), file);
    publish->setProperty(kPublishMenuProperty, true);
    addItem(publish, QStringLiteral("Publish…"), QStringLiteral("publishToVantryShare:"));
    auto* collections = new QMenu(QStringLiteral("Publish to Collection"), publish);
    publish->addMenu(collections);
    // The submenu is refilled at each opening, so it follows the account and the cache without
    // being told about changes.
    QObject::connect(collections, &QMenu::aboutToShow, &shared, [collections] {
        sharedInstance().menuNeedsUpdate(collections);
    });
    addItem(publish, QStringLiteral("Post to Micro.blog…"), QStringLiteral("postToMicroblog:"));
    addItem(publish, QStringLiteral("Copy Share Link"), QStringLiteral("copyVantryShareLink:"));
    addItem(publish, QStringLiteral("Open on Web"), QStringLiteral("openVantryShareURL:"));
    publish->addSeparator();
    addItem(publish, QStringLiteral("Published Documents…"), QStringLiteral("showVantrySharePublishedLibrary:"));
    publish->addSeparator();
    addItem(publish, QStringLiteral("Connect Account…"), QStringLiteral("connectVantryShare:"));
    addItem(publish, QStringLiteral("Disconnect Account…"), QStringLiteral("disconnectVantryShare:"));
    // Titles and enabled states are worked out when the menu opens. The collections submenu has no
    // command of its own, so this loop skips it and it stays enabled.
    QObject::connect(publish, &QMenu::aboutToShow, publish, [publish] {
        for (QAction* item : publish->actions())
            if (!item->isSeparator() && !actionOf(item).isEmpty()) item->setEnabled(validateMenuItem(item));
    });
    file->addSeparator();
    QAction* holder = file->addMenu(publish);
    holder->setText(QStringLiteral("Publish"));
}

void VTPublishMenuController::setFrontDocumentResolver(std::function<MarkdownDocument*()> resolver) {
    g_frontDocument = std::move(resolver);
}

MarkdownDocument* VTPublishMenuController::frontDocument() {
    // A resolver that is set has the last word: if it returns null, the application shell isn't
    // asked.
    if (g_frontDocument) return g_frontDocument();
    VTAppShell* app = VTAppShell::shared();
    return app ? vtdocument::documentFromObject(app->currentMarkdownDocument()) : nullptr;
}

void VTPublishMenuController::performAction(const QString& action, QAction* sender) {
    if (documentActions().contains(action)) {
        MarkdownDocument* document = frontDocument();
        if (!document) {
            // The front document may have closed since the menu was validated, so its absence is
            // checked again at the click.
            VTPublishingServices::prompter().beep();
            return;
        }
        VTDocumentPublishing::perform(*document, action, sender);
        return;
    }
    if (action == u"showVantrySharePublishedLibrary:") showVantrySharePublishedLibrary();
    else if (action == u"connectVantryShare:") connectVantryShare();
    else if (action == u"disconnectVantryShare:") disconnectVantryShare();
    else if (action == u"openCreateCollectionURL:") openCreateCollectionURL();
    else if (action == u"openManageCollectionsURL:") openManageCollectionsURL();
    else if (action == u"openManageDomainsURL:") openManageDomainsURL();
}

// Besides the enabled state, this rewrites the titles of the account items, so it has to run
// before they are shown. Commands not named here are enabled.
bool VTPublishMenuController::validateMenuItem(QAction* item) {
    const QString action = actionOf(item);
    if (documentActions().contains(action)) {
        MarkdownDocument* document = frontDocument();
        return document && VTDocumentPublishing::validateMenuItem(*document, item);
    }
    VTShareAccount& account = VTShareAccount::sharedAccount();
    const bool connected = account.isConnected();
    const QString label = connected ? account.label() : QString();
    if (action == u"disconnectVantryShare:") {
        item->setText(connected && !label.isEmpty() ? QStringLiteral("Disconnect \"%1\"…").arg(label)
                                                    : QStringLiteral("Disconnect Account…"));
        return connected;
    }
    if (action == u"connectVantryShare:") {
        // Connect stays available while connected, because it then serves to switch accounts; the
        // label appears in the title only when there is one.
        if (!connected) item->setText(QStringLiteral("Connect Account…"));
        else if (!label.isEmpty()) item->setText(QStringLiteral("Switch Account (Connected as %1)…").arg(label));
        else item->setText(QStringLiteral("Switch Account…"));
        return true;
    }
    if (action == u"openCreateCollectionURL:" || action == u"openManageCollectionsURL:" ||
        action == u"openManageDomainsURL:")
        return connected;
    return true;
}

void VTPublishMenuController::menuNeedsUpdate(QMenu* menu) {
    // clear also deletes the items this menu owns, so no pointer to an item may be kept from one
    // opening to the next.
    menu->clear();
    if (!VTShareAccount::sharedAccount().isConnected()) {
        menu->addAction(QStringLiteral("Connect Account to View Collections"))->setEnabled(false);
        return;
    }
    const std::optional<QList<VTShareCollection>> collections = cachedCollections();
    if (collections && !collections->isEmpty()) {
        for (const VTShareCollection& c : *collections) {
            QAction* item = addItem(menu, c.displayTitle(), QStringLiteral("publishToCollection:"));
            // The id tells the publish command which collection was chosen; the index is the
            // position in the cached list this menu was filled from.
            item->setData(QVariant::fromValue(c.collectionID));
            item->setProperty("vtCollectionIndex", int(collections->indexOf(c)));
        }
    } else {
        menu->addAction(QStringLiteral("No Collections Found"))->setEnabled(false);
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("Create New Collection…"), QStringLiteral("openCreateCollectionURL:"));
    addItem(menu, QStringLiteral("Manage Collections…"), QStringLiteral("openManageCollectionsURL:"));
    addItem(menu, QStringLiteral("Manage Domains…"), QStringLiteral("openManageDomainsURL:"));
    // The Publish menu's own validation covers just its direct items, so the ones created here are
    // validated now.
    for (QAction* item : menu->actions())
        if (!item->isSeparator() && !actionOf(item).isEmpty()) item->setEnabled(validateMenuItem(item));
    // The answer updates the cache, not the menu already filled, so a collection added on the web
    // appears at the next opening. If the account has gone, this clears the cache instead.
    fetchCollectionsWithCompletion(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Account

void VTPublishMenuController::connectVantryShare() {
    const QUrl url = VTShareLoginURLHandler::connectURL();
    if (url.isEmpty()) {
        VTPublishingServices::showNotSetUpAlert();
        return;
    }
    VTSchemeHandlerRunner& runner = VTPublishingServices::schemeRunner();
    const QString mime = QString::fromLatin1(kSchemeMimeType);
    const QString self = QString::fromLatin1(VTPublishingServices::kApplicationDesktopId);
    // Without an installed desktop entry the system has nothing to register as handler, so the
    // scheme's current handler is left alone and the page still opens.
    if (runner.applicationEntryInstalled()) {
        const QString current = runner.defaultHandler(mime);
        // Our own id is never remembered, and an earlier value isn't replaced. If Connect is
        // chosen twice, the second pass finds us as the handler and keeps the program noted the
        // first time.
        if (!g_previousHandler && !current.isEmpty() && current != self) g_previousHandler = current;
        runner.setDefaultHandler(self, mime);
    }
    // The clock starts before the browser opens, so even an immediate answer finds a pending
    // request. Choosing Connect again restarts the window.
    QElapsedTimer timer;
    timer.start();
    g_loginRequested = timer;
    VTPublishingServices::openWebURL(url);
}

void VTPublishMenuController::restorePreviousXVantryHandler() {
    // The note is taken and cleared before the handler is set back, so a second call does nothing
    // and the next Connect can record a fresh one.
    const std::optional<QString> previous = g_previousHandler;
    g_previousHandler.reset();
    if (previous && !previous->isEmpty())
        VTPublishingServices::schemeRunner().setDefaultHandler(*previous, QString::fromLatin1(kSchemeMimeType));
}

// False when Connect was never chosen or the request was forgotten. The limit itself still counts
// as in time: with a window of N seconds, an answer at exactly N * 1000 ms is accepted.
bool VTPublishMenuController::loginWasRequested() {
    return g_loginRequested && g_loginRequested->elapsed() <= qint64(kLoginRequestWindowSeconds) * 1000;
}

void VTPublishMenuController::forgetLoginRequest() {
    g_loginRequested.reset();
}

// Resets the state held in memory, including the front document resolver; the cache files and the
// stored library path stay.
void VTPublishMenuController::resetForTesting() {
    QMutexLocker lock(&g_cacheMutex);
    g_collections.reset();
    g_folders.reset();
    g_previousHandler.reset();
    g_loginRequested.reset();
    g_frontDocument = nullptr;
}

void VTPublishMenuController::disconnectVantryShare() {
    VTPublishAlert alert;
    alert.message = QStringLiteral("Disconnect from Vantry Share?");
    alert.informativeText =
        QStringLiteral("Vantry will forget this computer's credentials. Documents you've already published stay "
                       "online, and this computer's access stays valid until you revoke it at %1.")
            .arg(VTPublishingServices::serviceHost());
    alert.buttons = {QStringLiteral("Disconnect"), QStringLiteral("Cancel")};
    if (VTPublishingServices::prompter().runAlert(alert).button == 1000) VTShareAccount::sharedAccount().disconnect();
}

void VTPublishMenuController::showVantrySharePublishedLibrary() {
    VTPublishedLibraryWindowController::showLibraryWindow();
}

void VTPublishMenuController::openCreateCollectionURL() {
    VTPublishingServices::openWebURL(VTPublishingServices::serviceWebURL(QStringLiteral("/library/collections/new")));
}
void VTPublishMenuController::openManageCollectionsURL() {
    VTPublishingServices::openWebURL(VTPublishingServices::serviceWebURL(QStringLiteral("/library/collections")));
}
void VTPublishMenuController::openManageDomainsURL() {
    VTPublishingServices::openWebURL(VTPublishingServices::serviceWebURL(QStringLiteral("/settings/custom_domains")));
}

// A null account means the shared one. On disconnect both caches go, in memory and on disk, so the
// next account doesn't start with this one's collections and folders.
void VTPublishMenuController::shareAccountDidChange(VTShareAccount* account) {
    VTShareAccount& a = account ? *account : VTShareAccount::sharedAccount();
    if (a.isConnected()) {
        fetchCollectionsWithCompletion(nullptr);
        fetchFoldersWithCompletion(nullptr);
    } else {
        clearCachedCollections();
        clearCachedFolders();
    }
}

// ---------------------------------------------------------------------------------------------
// Caches

QString VTPublishMenuController::collectionsCacheFilePath() {
    return QDir(VTPublishingServices::dataFolder()).filePath(QStringLiteral("share-collections-cache.json"));
}

QString VTPublishMenuController::foldersCacheFilePath() {
    return QDir(VTPublishingServices::dataFolder()).filePath(QStringLiteral("share-folders-cache.json"));
}

void VTPublishMenuController::loadCachedCollectionsFromDisk() {
    const QByteArray bytes = readFile(collectionsCacheFilePath());
    if (bytes.isEmpty()) return;
    // The file is read with the parser used for server answers, so what
    // saveCachedCollectionsToDisk writes must stay in a form that parser accepts. An empty result
    // leaves the memory cache as it was.
    const QList<VTShareCollection> list = VTShareHTTPAPIClient::collectionsFromResponseData(bytes);
    if (list.isEmpty()) return;
    QMutexLocker lock(&g_cacheMutex);
    g_collections = list;
}

void VTPublishMenuController::saveCachedCollectionsToDisk(const QList<VTShareCollection>& collections) {
    QJsonArray array;
    for (const VTShareCollection& c : collections) array.append(c.dictionaryRepresentation());
    VTWriteJSONFileAtomically(collectionsCacheFilePath(), QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// Leaves a known empty list rather than an unset cache. The lock covers the assignment alone, so
// the file is removed without holding up readers.
void VTPublishMenuController::clearCachedCollections() {
    {
        QMutexLocker lock(&g_cacheMutex);
        g_collections = QList<VTShareCollection>();
    }
    QFile::remove(collectionsCacheFilePath());
}

void VTPublishMenuController::loadCachedFoldersFromDisk() {
    const QByteArray bytes = readFile(foldersCacheFilePath());
    // An empty array is a valid cache here, meaning the account has no folders, so the test is for
    // an array and not for a non-empty list as with collections.
    if (bytes.isEmpty() || !QJsonDocument::fromJson(bytes).isArray()) return;
    QMutexLocker lock(&g_cacheMutex);
    g_folders = VTShareLibraryPath::pathsFromResponseData(bytes);
}

void VTPublishMenuController::saveCachedFoldersToDisk(const QStringList& paths) {
    VTWriteJSONFileAtomically(foldersCacheFilePath(),
                              QJsonDocument(QJsonArray::fromStringList(paths)).toJson(QJsonDocument::Indented));
}

// Folders go back to unset, which lets cachedFolderPaths tell "not known" from "no folders". The
// last used library path is dropped too, as it points into the folders being forgotten.
void VTPublishMenuController::clearCachedFolders() {
    {
        QMutexLocker lock(&g_cacheMutex);
        g_folders.reset();
    }
    QFile::remove(foldersCacheFilePath());
    setLastLibraryPath(std::nullopt);
}

// Returns a copy taken under the lock, so the caller can walk through it while a fetch replaces
// the cache.
std::optional<QList<VTShareCollection>> VTPublishMenuController::cachedCollections() {
    QMutexLocker lock(&g_cacheMutex);
    return g_collections;
}

std::optional<QStringList> VTPublishMenuController::cachedFolderPaths() {
    QMutexLocker lock(&g_cacheMutex);
    return g_folders;
}

// The completion always gets a list. Without an account it is empty and arrives before this
// function returns; after a failed request it is whatever the cache still holds. A caller
// therefore can't tell an old list from a new one.
void VTPublishMenuController::fetchCollectionsWithCompletion(std::function<void(QList<VTShareCollection>)> completion) {
    VTShareAccount& account = VTShareAccount::sharedAccount();
    if (!account.isConnected()) {
        clearCachedCollections();
        if (completion) completion({});
        return;
    }
    auto client = VTShareHTTPAPIClient::create(account);
    // Capturing the client keeps it alive until its answer arrives, since nothing else here holds
    // it.
    client->listCollections([client, completion](std::optional<QList<VTShareCollection>> list, VTShareError) {
        if (list) {
            {
                // The inner block ends the lock before the file is written and before
                // cachedCollections locks the same mutex again; holding it that far would
                // deadlock.
                QMutexLocker lock(&g_cacheMutex);
                g_collections = *list;
            }
            saveCachedCollectionsToDisk(*list);
        }
        if (completion) completion(cachedCollections().value_or(QList<VTShareCollection>()));
    });
}

// Works like the collections fetch, but the completion may get nullopt: without an account, or
// when the request fails and no folders were cached before.
void VTPublishMenuController::fetchFoldersWithCompletion(std::function<void(std::optional<QStringList>)> completion) {
    VTShareAccount& account = VTShareAccount::sharedAccount();
    if (!account.isConnected()) {
        clearCachedFolders();
        if (completion) completion(std::nullopt);
        return;
    }
    auto client = VTShareHTTPAPIClient::create(account);
    client->listFolders([client, completion](std::optional<QStringList> paths, VTShareError error) {
        // An answer that carries an error doesn't replace the cache, even if it also has paths.
        if (paths && !error) {
            {
                QMutexLocker lock(&g_cacheMutex);
                g_folders = *paths;
            }
            saveCachedFoldersToDisk(*paths);
        }
        if (completion) completion(cachedFolderPaths());
    });
}

// Lets a newly created folder show up without another fetch. An invalid or already known path
// changes nothing; with no cache yet, the list starts with this one path. The next successful
// fetch replaces the whole list.
void VTPublishMenuController::noteCreatedFolderPath(const QString& path) {
    if (!VTShareLibraryPath::isValidFolderPath(path)) return;
    QStringList paths = cachedFolderPaths().value_or(QStringList());
    if (paths.contains(path)) return;
    paths << path;
    {
        QMutexLocker lock(&g_cacheMutex);
        g_folders = paths;
    }
    saveCachedFoldersToDisk(paths);
}

std::optional<QString> VTPublishMenuController::lastLibraryPath() {
    const QVariant value = defaults().objectForKey(QStringLiteral("VTShareLastLibraryPath"));
    // A missing key or a value of another type counts as no path, so a damaged setting isn't
    // converted into a folder name.
    if (value.metaType().id() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

// Passing nullopt removes the key, so lastLibraryPath then also returns nullopt.
void VTPublishMenuController::setLastLibraryPath(const std::optional<QString>& path) {
    if (path) defaults().setObject(*path, QStringLiteral("VTShareLastLibraryPath"));
    else defaults().removeObjectForKey(QStringLiteral("VTShareLastLibraryPath"));
}

// ---------------------------------------------------------------------------------------------
// Login hand-off

namespace VTShareLoginURLHandler {

// Prefers the readable name in /etc/machine-info and falls back to the host name when the file,
// the entry or its value is missing. For example, PRETTY_HOSTNAME="Office PC" gives Office PC.
QString computerName() {
    QFile info(QStringLiteral("/etc/machine-info"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : info.readAll().split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("PRETTY_HOSTNAME=")) continue;
            // 16 is the length of "PRETTY_HOSTNAME=", so mid keeps what follows the equals sign.
            QString value = QString::fromUtf8(line.mid(16)).trimmed();
            // Quotes are stripped only as a matching pair; a value with a quote at one end keeps
            // it.
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty()) return value;
        }
    }
    return QSysInfo::machineHostName();
}

QString deviceLabel() {
    const QString name = computerName();
    QString label = QStringLiteral("Vantry on %1").arg(name.isEmpty() ? QStringLiteral("Linux") : name);
    // The limit covers the whole label. "Vantry on " takes 10 characters, so a name of 70 is cut
    // to its first 50.
    if (label.size() > 60) label.truncate(60);
    return label;
}

QUrl connectURL() {
    QUrl url = VTPublishingServices::serviceWebURL(QStringLiteral("/auth/vantry"));
    if (url.isEmpty()) return url;
    // Both values are percent-encoded so that characters such as & or / in them can't break up the
    // query; "Office PC" becomes "Office%20PC". They must go into one arg call: chained calls
    // would take the %3 and %2 in the encoded "x-vantry-3%3A%2F%2Flogin" for placeholders.
    url.setQuery(QStringLiteral("return_to=%1&label=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("x-vantry-3://login"))),
                          QString::fromLatin1(QUrl::toPercentEncoding(deviceLabel()))),
                 QUrl::StrictMode);
    return url;
}

namespace {
// An empty text selects the general message about an invalid link.
void showCouldNotConnect(const QString& text) {
    VTPublishAlert alert;
    alert.message = QStringLiteral("Couldn't connect to Vantry Share");
    alert.informativeText =
        text.isEmpty() ? QStringLiteral("That connection link wasn't valid. Try connecting again from Vantry.") : text;
    alert.buttons = {QStringLiteral("OK")};
    VTPublishingServices::prompter().runAlert(alert);
}
}  // namespace

// Checks in a fixed order: a pending request, a well-formed link for an allowed host, the user's
// consent, then storing. Each way out gives the link scheme back to its previous handler.
void handleLoginURL(const QString& urlText) {
    // The link carries the login itself, so the log gets its redacted form.
    DDLogInfo(QStringLiteral("Vantry Share login callback: %1").arg(VTShareLoginURL::redactedStringForURL(urlText)));
    // Any page or program can open a link of our scheme: only the answer to our own Connect counts.
    if (!VTPublishMenuController::loginWasRequested()) {
        DDLogError(QStringLiteral("Vantry Share login rejected: the link was not requested"));
        showCouldNotConnect(QStringLiteral(
            "This connection link was not requested from Vantry. Choose Connect Account… in the Publish menu and "
            "try again."));
        VTPublishMenuController::restorePreviousXVantryHandler();
        return;
    }
    VTShareError error;
    const std::optional<VTShareLoginURL> login =
        VTShareLoginURL::loginURLFromURL(urlText, VTShareAccount::allowedAPIHosts(), &error);
    if (!login) {
        // The request isn't forgotten here, so after a malformed link the genuine answer can still
        // be accepted within the window.
        DDLogError(QStringLiteral("Vantry Share login rejected: %1").arg(error.message));
        showCouldNotConnect(error.message);
        VTPublishMenuController::restorePreviousXVantryHandler();
        return;
    }
    // The request is used up before the question is shown, so one Connect admits one login: a
    // second link arriving meanwhile is refused, and after Cancel the user has to choose Connect
    // again.
    VTPublishMenuController::forgetLoginRequest();
    VTShareAccount& account = VTShareAccount::sharedAccount();
    VTPublishAlert confirm;
    // When an account is already connected, the question names both labels, so the user sees which
    // connection would be replaced.
    if (account.isConnected()) {
        confirm.message = QStringLiteral("Replace your Vantry Share connection?");
        confirm.informativeText =
            QStringLiteral("This computer is already connected as \"%1\". Connecting as \"%2\" will replace it.")
                .arg(account.label(), login->label);
    } else {
        confirm.message = QStringLiteral("Connect this computer to Vantry Share?");
        confirm.informativeText = QStringLiteral("Vantry will publish documents to %1 as \"%2\".")
                                      .arg(login->apiBase.host(), login->label);
    }
    confirm.buttons = {QStringLiteral("Connect"), QStringLiteral("Cancel")};
    if (VTPublishingServices::prompter().runAlert(confirm).button != 1000) {
        VTPublishMenuController::restorePreviousXVantryHandler();
        return;
    }
    if (account.storeLogin(&*login)) {
        // The handler is given back before the message appears, so it doesn't wait for the user to
        // close it.
        VTPublishMenuController::restorePreviousXVantryHandler();
        VTPublishAlert done;
        done.message = QStringLiteral("Connected to Vantry Share");
        done.informativeText = QStringLiteral("This computer is connected as \"%1\".").arg(login->label);
        done.buttons = {QStringLiteral("OK")};
        VTPublishingServices::prompter().runAlert(done);
        return;
    }
    // Reached when the login could not be stored. The request is already used up, so trying again
    // means starting from Connect.
    VTPublishAlert failed;
    failed.message = QStringLiteral("Couldn't save your Vantry Share credentials");
    failed.informativeText = QStringLiteral(
        "Vantry could not write to the desktop's keyring. Check that a keyring service is running and unlocked, "
        "and try connecting again.");
    failed.buttons = {QStringLiteral("OK")};
    VTPublishingServices::prompter().runAlert(failed);
    VTPublishMenuController::restorePreviousXVantryHandler();
}

}  // namespace VTShareLoginURLHandler
