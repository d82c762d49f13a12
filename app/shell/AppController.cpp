// Launch and quit of the application delegate.
#include "app/shell/AppController.h"
#include "app/shell/VTURLCommands.h"

#include <cstdio>
#include <QWindow>
#include <QApplication>
#include <utility>
#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/importers/ImporterFiles.h"
#include "app/document/LogFormatter.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/processing/TextFileReading.h"
#include "app/processing/Ostrel.h"
#include "app/shell/VTRegisteredDefaults.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/StartupNotices.h"
#include "platform/core/Version.h"
#include "platform/ui/AppearanceSource.h"
#include "platform/ui/GlobalShortcuts.h"

namespace {

// The controller built last. The constructor sets it, and the destructor clears it only while it
// still points to the one being destroyed.
AppController* gShared = nullptr;

// Reads a bundled text resource; "" when it is missing (the defaults table never gets an
// empty slot, only an empty text).
QString resourceText(const QString& name, const QString& type) {
    const QString path = platform::ResourceLocator::resourcePath(name, type);
    if (path.isEmpty()) return QString();
    const auto read = VTTextFileReading::readDetectingEncoding(path);
    // A file that was found but could not be read also ends as empty text, so callers see no
    // difference between missing and unreadable.
    return read.text.value_or(QString());
}

// Returns true only when the file was opened, took every byte and was committed. A short write is
// cancelled, so part of the text is not committed under the path.
bool writeTextAtomically(const QString& path, const QByteArray& bytes) {
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

// AppControllerTransient.cpp: what the document core and the render ask of the delegate.
void VTInstallShellApplicationController(AppController* controller);
void VTRemoveShellApplicationController(AppController* controller);

// Sets up what has to exist before launch(): the document access, the shared pointer, the menus
// and the hooks into the application object. Restoration, logging and the defaults table wait for
// launch().
AppController::AppController(std::shared_ptr<VTShellDocuments> documents, AppServices services,
                             QObject* parent)
    : QObject(parent), m_documents(std::move(documents)), m_services(std::move(services)) {
    if (!m_documents) m_documents = std::make_shared<VTDocumentControllerDocuments>(this);
    // Set before the menus are built, so code reached from there that asks for shared() finds this
    // controller.
    gShared = this;
    setShared(this);
    // The state a new delegate starts in.
    m_betaMode = false;
    m_isFinishedLaunching = false;
    m_isRestoringFromCrash = false;
    // Registered here rather than during launch, because runLaunchRestoration() can only report to
    // observers that already exist. The token is kept for the destructor.
    m_notificationObservers << platform::NotificationCenter::defaultCenter().addObserver(
        kRestorationFinishedNotification,
        [this](const platform::Notification&) { handleWindowRestorationComplete(); });

    // The main menu the menus are built in; the Window menu holds the tab items.
    m_mainMenu = new QMenuBar(nullptr);
    m_windowMenu = m_mainMenu->addMenu(QStringLiteral("Window"));
    buildMainMenu();
    // Each recorded document rebuilds the History menu (the call moves to the main thread).
    QPointer<AppController> history(this);
    AppNavigationHistoryManager::sharedManager().setHistoryMenuUpdater([history] {
        // The pointer is tested inside the queued call, since the controller can be destroyed
        // between the queuing and the run.
        platform::dispatchMainAsync([history] {
            if (history) history->updateHistoryMenu();
        });
    });
    // The main window (the last active document window) is followed through activations.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    // Closing the last window leaves the application running; quitting is a separate decision,
    // such as the one in welcomeOverviewDidClose(). The cast gives null under a plain
    // QCoreApplication or with no application object, and then there is nothing to set.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    VTInstallShellApplicationController(this);
}

// Takes back every registration whose callback could still reach this object, then deletes the
// menus and panels. It does not rely on terminate() having run: the observer removal is repeated
// here and does nothing the second time.
AppController::~AppController() {
    VTRemoveShellApplicationController(this);
    // These handlers capture a bare this, so a notification after destruction would call into
    // freed memory.
    for (quint64 token : m_notificationObservers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    removeDefaultsObservers();
    if (m_crashRestorationTimeoutTimer) platform::cancelPerform(m_crashRestorationTimeoutTimer);
    // Drops delayed calls still waiting for this object, such as the half-second one of
    // presentQuickOverviewIfNeeded(), which also holds a bare this.
    platform::cancelPrevious(this);
    AppNavigationHistoryManager::sharedManager().setHistoryMenuUpdater(nullptr);
    if (m_globalHotkeyId) platform::GlobalShortcuts::shared().unregisterShortcut(m_globalHotkeyId);
    if (m_globalRaiseHotkeyId)
        platform::GlobalShortcuts::shared().unregisterShortcut(m_globalRaiseHotkeyId);
    // Deleting a null pointer does nothing, so panels that were not created need no test.
    delete m_dockMenu.data();
    delete m_tempKeywordsHUD.data();
    delete m_guidePanel.data();
    delete m_kbShortcutsPanel.data();
    // The menu bar was made without a parent, so nothing else deletes it. The Window menu goes
    // with it, as addMenu() made it a child of the bar.
    delete m_mainMenu;
    if (m_openingFilesPanel) delete m_openingFilesPanel.data();
    // A newer controller may have taken the shared place already; it must not be cleared by the
    // older one's end.
    if (gShared == this) gShared = nullptr;
    removeShared(this);
}

AppController* AppController::shared() {
    return gShared;
}

// A null argument keeps the present object. Together with the constructor's fallback this means
// m_documents can be used without a test elsewhere.
void AppController::setDocuments(std::shared_ptr<VTShellDocuments> documents) {
    if (documents) m_documents = std::move(documents);
}

platform::UserDefaults& AppController::defaults() const {
    return platform::UserDefaults::standardUserDefaults();
}

// Only stores the arguments. They are read by applicationWillFinishLaunching(), so this has to be
// called before launch().
void AppController::setLaunchArguments(const QStringList& paths, const QList<QUrl>& urls) {
    m_launchPaths = paths;
    m_launchURLs = urls;
}

void AppController::setInstanceServer(platform::instance::InstanceServer* server) {
    m_instanceServer = server;
    if (!server) return;
    QPointer<AppController> self(this);
    server->setRequestHandler([self](const platform::instance::DecodedRequest& request,
                                     platform::instance::InstanceServer::Respond respond) {
        // The server can outlive the controller. The caller still gets an answer then, instead of
        // waiting for one.
        if (!self) {
            respond(platform::instance::Reply::Failure, QStringLiteral("Vantry is quitting"));
            return;
        }
        // Keeps "no text" apart from "empty text": without text a null string is passed, with an
        // empty text a string that is empty but not null, otherwise the text itself. Testing
        // isEmpty() alone further on would merge the first two.
        self->handleInstanceRequest(request.arguments,
                                    !request.hasText       ? QString()
                                    : request.text.isNull() ? QStringLiteral("")
                                                            : request.text,
                                    std::move(respond));
    });
}

QString AppController::crashMarkerPath() {
    return platform::supportFolder() + QLatin1Char('/') + QLatin1String(kCrashMarkerName);
}

QString AppController::sessionFilePath() {
    return platform::supportFolder() + QLatin1Char('/') + QLatin1String(kSessionFileName);
}

// The service's folder wins when one is set. It is asked on each call rather than kept, so callers
// should not assume the path stays the same between calls.
QString AppController::customStylesFolder() const {
    if (m_services.customStylesDirectory) return m_services.customStylesDirectory();
    return platform::supportFolder() + QStringLiteral("/Custom CSS Styles");
}

QString AppController::customWordStylesFolder() const {
    if (m_services.customWordStylesDirectory) return m_services.customWordStylesDirectory();
    return customWordStylesDirectory();
}

// ---------------------------------------------------------------------------------------------
// Launch

void AppController::launch() {
    // Launch runs once; a second call would register the observers and hooks again.
    if (m_launched) return;
    m_launched = true;
    applicationWillFinishLaunching();
    // Has to stand between the two callbacks: it reads the crash question and the launch files
    // noted by the first, and the flag it sets is tested by the untitled-document check queued
    // below.
    runLaunchRestoration();
    applicationDidFinishLaunching();
    // What was found before any window could say it: a damaged settings file put aside, a home
    // folder that could not be used. Each is told once, without holding the start.
    const auto tell = [](const platform::StartupNotice& notice) {
        // The notice also goes to standard error, so a start from a terminal shows it there too.
        // The alert has no parent window because none need exist yet.
        std::fprintf(stderr, "vantry: %s\n", qPrintable(notice.text));
        VTAlertRequest alert;
        alert.messageText = notice.title;
        alert.informativeText = notice.text;
        alert.style = VTAlertRequest::Style::Warning;
        VTSharedAccessPrompter()->showAlert(alert, nullptr, {});
    };
    for (const platform::StartupNotice& notice : platform::takeStartupNotices()) tell(notice);
    // Files first read later (the rules at the first render) are told as they are found.
    QPointer<AppController> alive(this);
    // The handler stays registered with the platform after launch() returns, so it holds a guarded
    // pointer and stays quiet once the controller has terminated. terminate() takes it away.
    platform::setStartupNoticeHandler([alive, tell](const platform::StartupNotice& notice) {
        if (alive && !alive->m_terminated) tell(notice);
    });
    // With nothing to show, the document controller's untitled document: its Open command.
    QPointer<AppController> self(this);
    // Queued so that it runs after the launch steps. If a session is being restored it returns at
    // once, and the end of the restoration asks again.
    platform::dispatchMainAsync([self] {
        if (self) self->openUntitledIfNothingShown();
    });
}

// Called from launch() and again when a restoration ends. It may run more than once, as each call
// looks at the present state and opens something only when nothing is shown or on its way.
void AppController::openUntitledIfNothingShown() {
    // The restored windows decide once they are in (after the crash question, when asked).
    if (m_terminated || m_restoringLaunchSession || m_crashQuestionPending || m_restorationAwaitsCrashAnswer) return;
    // Documents that are still being opened are not in documents() yet, so the open requests, the
    // paths in flight and a visible Open panel count as well. Otherwise an untitled document could
    // appear beside the file the user asked for.
    if (!m_documents->documents().isEmpty() || m_activeDocumentOpenRequests > 0 ||
        !m_openDocumentPathsInFlight.isEmpty() || !m_runtimeOpenCoalescePaths.isEmpty() ||
        m_currentOpenPanel)
        return;
    if (applicationShouldOpenUntitledFile()) openNewDocumentIfNeeded();
}

void AppController::applicationWillFinishLaunching() {
    // Not finished until the last launch step.
    m_isFinishedLaunching = false;

    // The files the process was started with.
    vt_noteIncomingDocumentPaths(m_launchPaths, QStringLiteral("willFinishLaunching-odoc"));

    // The support folder, and whether the last run ended cleanly.
    const QString support = platform::supportFolder();
    QDir().mkpath(support);
    const QString marker = crashMarkerPath();
    // The marker is deleted near the end of a clean quit, so finding it means the last run did not
    // get that far. It must be read before applicationDidFinishLaunching() writes this run's own
    // marker, or each launch would look like one after a crash.
    const bool markerExists = QFileInfo::exists(marker);
    DDLogDebug(QStringLiteral("[AppController] Crash marker path: %1").arg(marker));
    DDLogDebug(QStringLiteral("[AppController] Crash marker exists: %1")
                   .arg(markerExists ? QStringLiteral("YES") : QStringLiteral("NO")));

    // Safe mode is off unless the crash dialog turns it on.
    m_shouldSuppressDocumentRestoration = false;

    if (markerExists) {
        // While the answer is open, m_crashQuestionPending makes the later steps hold back:
        // restoration and the launch files only note that they are waiting.
        showCrashRecoveryDialog();
    } else {
        ensureWindowRestorationEnabledAfterCleanLaunch();
        if (!restoreWindowsOnLaunchPreference()) {
            discardRestorableSessionState();
            DDLogDebug(QStringLiteral("[AppController] restoreWindowsOnLaunch=NO; discarded "
                                      "leftover session state (Open Recent preserved)"));
        } else {
            DDLogDebug(QStringLiteral(
                "[AppController] No crash detected, shouldSuppressDocumentRestoration set to NO"));
        }
    }

    // URL commands are taken from now on.
    m_getURLHandlerInstalled = true;

    // Open requests are taken from now on; the ones that waited are handled.
    installOpenDocumentsHandlers();

    // The URLs the process was started with reach the URL handler like a request: a URL that
    // names a file there opens it as a link from outside does, after the question that names
    // the file (a browser starts `vantry URL` for any web page's link).
    if (!m_launchURLs.isEmpty()) {
        QStringList urls;
        // Fully encoded, so a file name with a space travels as %20 and is not changed on its way
        // through the text arguments.
        for (const QUrl& url : m_launchURLs) urls << url.toString(QUrl::FullyEncoded);
        // No other process waits for this reply, so a failure can only be logged.
        handleInstanceRequest(urls, [](Reply reply, const QString& reason) {
            if (reply != Reply::Success)
                DDLogWarn(QStringLiteral("[AppController] launch URL not handled: %1").arg(reason));
        });
    }
}

// The flag is raised before the waiting requests are replayed, so they run in the state where open
// requests are taken.
void AppController::installOpenDocumentsHandlers() {
    m_openHandlersInstalled = true;
    processHeldRequests();
}

void AppController::processHeldRequests() {
    // The list is emptied before the loop. A request that is held again while these run lands in a
    // fresh list, and the one being walked does not change.
    const QList<HeldRequest> held = std::exchange(m_heldRequests, {});
    for (const HeldRequest& request : held)
        handleInstanceRequest(request.arguments, request.text, request.respond);
}

// The platform's window restoration, between the two launch callbacks.
void AppController::runLaunchRestoration() {
    // What to restore is the crash question's to say.
    if (m_crashQuestionPending) {
        // Noted so that the restoration can be taken up after the answer. Until then it also stops
        // openUntitledIfNothingShown().
        m_restorationAwaitsCrashAnswer = true;
        return;
    }
    const bool keepWindows = defaults().boolForKey(QStringLiteral("NSQuitAlwaysKeepsWindows"));
    if (!keepWindows || !QFileInfo::exists(sessionFilePath()) ||
        !applicationShouldRestoreApplicationState()) {
        // The notification is posted even when there is nothing to restore, because
        // handleWindowRestorationComplete() waits for it in that case too. Queuing it lets the
        // rest of launch() run first.
        platform::dispatchMainAsync([] {
            platform::NotificationCenter::defaultCenter().post(kRestorationFinishedNotification);
        });
        return;
    }
    // The windows open once launching has finished: their first render then reads the
    // registered defaults and the style list, as any other open does.
    m_restoringLaunchSession = true;
    QPointer<AppController> self(this);
    platform::dispatchMainAsync([self] {
        // The order matters: the flag is lowered first, since openUntitledIfNothingShown() returns
        // while it is set. The pointer is tested again after the post, because observers run in
        // between.
        const auto finished = [self] {
            if (self) self->m_restoringLaunchSession = false;
            platform::NotificationCenter::defaultCenter().post(kRestorationFinishedNotification);
            if (self) self->openUntitledIfNothingShown();
        };
        // A controller that is gone or has terminated restores nothing, but observers are still
        // told that the restoration is over.
        if (!self || self->m_terminated) {
            finished();
            return;
        }
        self->restoreSessionState(finished);
    });
}

// The main launch step, and one that depends on its order: observers and the crash marker first,
// then logging, the folders and the defaults table, and the waiting files only near the end, when
// a first render finds all of this in place.
void AppController::applicationDidFinishLaunching() {
    auto& d = defaults();

    // Menu items of the document commands.
    installPerWindowScrollToEditMenuItem();
    // A service that was not supplied is skipped, here and at the other calls through m_services,
    // so the controller can launch with only some of them.
    if (m_services.installPerWindowScrollToEditMenuItem)
        m_services.installPerWindowScrollToEditMenuItem();

    // The scripting diagnostic line.
    if (d.boolForKey(QStringLiteral("debugMode")))
        vtaccess::appleScriptLog(QStringLiteral("Vantry AppleScript ready pid=%1 bundle=%2")
                                     .arg(QString::number(getpid()),
                                          QCoreApplication::applicationDirPath()));

    if (m_shouldSuppressDocumentRestoration)
        DDLogDebug(QStringLiteral("[AppController] Launching in safe mode"));

    // Old processor names.
    normalizeProcessorName();

    // Observers of the style list, the review queues and every defaults change.
    auto& center = platform::NotificationCenter::defaultCenter();
    m_notificationObservers << center.addObserver(
        QStringLiteral("styleMenuUpdatedNotification"), [this](const platform::Notification&) {
            if (m_services.handleStyleMenuUpdated) m_services.handleStyleMenuUpdated();
        });
    m_notificationObservers << center.addObserver(
        QStringLiteral("VTReviewQueueDidChangeNotification"),
        [this](const platform::Notification& n) {
            vt_handleReviewQueueDidChange(n.userInfo.value("folderPath").toString());
        });
    m_notificationObservers << center.addObserver(
        QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
        [this](const platform::Notification&) { vt_handleDefaultsChangedForNumberShortcuts(); });

    // The Style menu and the Select Tab items.
    if (m_services.rebuildStyleMenu) m_services.rebuildStyleMenu();
    vt_updateTabSelectionMenu();

    // High contrast follows the desktop's appearance while "darkModeMatchSystem" is on.
    connect(&platform::AppearanceSource::shared(), &platform::AppearanceSource::appearanceChanged, this,
            [this](bool) { updateHighContrastOnChange(); });

    // Every activation refreshes the document-intelligence menu.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A style item's key acts only while the item is enabled, which follows the front
        // document: the items follow the window in front, not only the menu's opening.
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow*) {
            if (m_services.refreshStyleMenuSelection) m_services.refreshStyleMenuSelection();
        });
        connect(app, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    // The signal also reports the application becoming inactive or hidden; only
                    // becoming active is of interest.
                    if (state != Qt::ApplicationActive) return;
                    if (m_services.refreshDocumentIntelligenceAvailability)
                        m_services.refreshDocumentIntelligenceAvailability();
                    updateDocumentIntelligenceMenuVisibility();
                });
    }
    QPointer<AppController> self(this);
    // Also done once without waiting for an activation, since the application may have become
    // active before the connection was made.
    platform::dispatchMainAsync([self] {
        if (!self) return;
        if (self->m_services.refreshDocumentIntelligenceAvailability)
            self->m_services.refreshDocumentIntelligenceAvailability();
        self->updateDocumentIntelligenceMenuVisibility();
    });

    // The marker exists for the whole run; only a clean quit deletes it.
    writeCrashMarker();

    // Logging, then its level.
    setUpLogging();
    removeWebInspectorMenuItem();
    // Asks whether debugMode was stored at all, which boolForKey() cannot tell from a stored
    // false. With nothing stored, only errors are logged.
    if (d.persistentDomain().contains(QStringLiteral("debugMode")))
        setDebugLevel();
    else
        platform::log::configure(false, platform::log::Level::Error);

    if (m_services.loadStyleList) m_services.loadStyleList();
    checkAnnouncements();
    if (m_services.preloadHelpWindow) m_services.preloadHelpWindow();
    installDefaultsObservers();

    // Once per user.
    if (!d.boolForKey(QStringLiteral("prefsMigratedFromSandbox"))) {
        migratePreferencesFromSandbox();
        // Set after the migration, so a run that dies in the middle of it tries again at the next
        // launch.
        d.setBool(true, QStringLiteral("prefsMigratedFromSandbox"));
        DDLogDebug(QStringLiteral("Preferences migrated from Sandbox"));
    }

    // The lists written as real values, the style folders, the example stylesheet and the
    // word lists, then the defaults table.
    const QStringList syntax = syntaxStyles();
    const QStringList mathjax = mathjaxConfigs();
    // Made before the example stylesheet is copied, which is written into the first of these
    // folders.
    QDir().mkpath(customStylesFolder());
    QDir().mkpath(customWordStylesFolder());
    const QStringList word = m_services.wordStyles ? m_services.wordStyles() : wordStyles();
    copyExampleStylesheetIfNeeded();
    d.setObject(QVariant(syntax), QStringLiteral("syntaxStyles"));
    d.setObject(QVariant(word), QStringLiteral("wordStyles"));
    d.setObject(QVariant(mathjax), QStringLiteral("mathjaxConfigs"));
    // From here on, a key the user has not stored reads as its registered default. The checks that
    // follow, such as the one for the quick overview, count on that.
    registerDefaultsTable();

    sanitizeEmptyCustomProcessorPreferences();
    if (m_services.applyDefaultExternalAppsIfNeeded) m_services.applyDefaultExternalAppsIfNeeded();

    // The stored syntax style under its current name.
    if (m_services.normalizedSyntaxStyleName) {
        const QString stored = d.stringForKey(QStringLiteral("defaultSyntaxStyle"));
        // The service may return an empty name or the same one. Neither is stored, which spares
        // the setting from being blanked and the observers from a change that is none.
        const QString normalized = m_services.normalizedSyntaxStyleName(stored);
        if (!normalized.isEmpty() && normalized != stored)
            d.setObject(normalized, QStringLiteral("defaultSyntaxStyle"));
    }

    migrateLegacyFolderExtensions();
    d.setBool(false, QStringLiteral("WebKitDeveloperExtras"));
    presentQuickOverviewIfNeeded();

    bindGlobalHotkeys();
    if (m_services.bindGlobalHotkeys) m_services.bindGlobalHotkeys();
    updateQuickActionPaletteMenuShortcut();

    m_isFinishedLaunching = true;
    d.setBool(false, QStringLiteral("firstRun"));

    if (m_services.migrateOldProcessorSettings) m_services.migrateOldProcessorSettings();
    if (m_services.installViewFeatureMenus) m_services.installViewFeatureMenus();
    if (m_services.registerRuleShortcuts) m_services.registerRuleShortcuts();

    // Late on purpose: the styles, the defaults and the menus are ready, so the files open as they
    // would at any later time.
    openPendingFilesAtLaunch();
    // With a crash question open the flag must stay, because
    // applicationShouldRestoreApplicationState() still has to know that the user chose files for
    // this launch.
    if (!m_crashQuestionPending) m_launchIncludesUserSelectedFiles = false;

    if (m_services.installPublishMenu) m_services.installPublishMenu();
    // One or the other, not both: a supplied service replaces the built-in registration.
    if (m_services.registerDarwinNotifications)
        m_services.registerDarwinNotifications();
    else
        vt_registerDarwinNotifications();
}

// Only the marker's existence is tested at launch, not its content. When it cannot be written the
// run goes on with a warning, and a crash in this run would then go unnoticed at the next start.
void AppController::writeCrashMarker() {
    QDir().mkpath(platform::supportFolder());
    if (!writeTextAtomically(crashMarkerPath(), QByteArrayLiteral("1")))
        DDLogWarn(QStringLiteral("[AppController] Could not write the crash marker"));
}

void AppController::setUpLogging() {
    platform::log::setFormatter(std::make_shared<DDVTLogFormatter>());
    platform::log::setLogFolder(platform::log::defaultLogFolder());
    platform::log::setConsoleEnabled(true);
    // Asked for after the folder is set, since the path depends on it. setDebugLevel() asks again
    // once the level has been configured.
    m_currentLogFilePath = platform::log::currentLogFile();
}

void AppController::setDebugLevel() {
    auto& d = defaults();
    platform::log::configureFromDefaults(d.boolForKey(QStringLiteral("debugMode")),
                                         int(d.integerForKey(QStringLiteral("debugLevel"))));
    m_currentLogFilePath = platform::log::currentLogFile();
}

// Maps two old names to the present ones: "CommonMark" becomes "CommonMark (GFM)", and "Discount
// (GFM)" becomes "Discount". The new names match neither test, so running this again changes
// nothing. The two flags are written even when the name stayed, so they cannot disagree with it.
void AppController::normalizeProcessorName() {
    auto& d = defaults();
    const QString stored = d.stringForKey(QStringLiteral("defaultProcessor"));
    QString name = stored;
    if (name == u"CommonMark")
        name = QStringLiteral("CommonMark (GFM)");
    else if (name == u"Discount (GFM)")
        name = QStringLiteral("Discount");
    if (name != stored) d.setObject(name, QStringLiteral("defaultProcessor"));
    m_isOstrelDefault = VTIsOstrelProcessorName(name);
    m_isMultiMarkdownDefault = name == u"MultiMarkdown";
    d.setBool(m_isOstrelDefault, QStringLiteral("isOstrelDefault"));
    d.setBool(m_isMultiMarkdownDefault, QStringLiteral("isMultiMarkdownDefault"));
}

void AppController::removeWebInspectorMenuItem() {
    // Looks only at the items directly inside each top menu, not in deeper submenus, and stops at
    // the first match. The text is compared exactly.
    for (QAction* top : m_mainMenu->actions()) {
        QMenu* menu = top->menu();
        if (!menu) continue;
        for (QAction* item : menu->actions()) {
            if (item->text() == u"Show Web Inspector") {
                menu->removeAction(item);
                return;
            }
        }
    }
}

void AppController::checkAnnouncements() {
    auto& d = defaults();
    const QString version = platform::applicationVersion();
    const QString last = d.stringForKey(QStringLiteral("LastRunAppVersion"));
    // A first run has no earlier version stored, so it does not count as a change. The old value
    // has to be read before the next line overwrites it.
    const bool changed = !version.isEmpty() && !last.isEmpty() && version != last;
    if (!version.isEmpty()) d.setObject(version, QStringLiteral("LastRunAppVersion"));
    if (changed)
        DDLogDebug(QStringLiteral(
                       "[AppController] App version changed (%1 -> %2); forcing announcement check")
                       .arg(last, version));
    if (m_services.checkForAnnouncements) m_services.checkForAnnouncements(changed);
}

void AppController::copyExampleStylesheetIfNeeded() {
    auto& d = defaults();
    const QString target = customStylesFolder() + QStringLiteral("/Custom Example.css");
    // Either condition is enough. The stored key means a user who deletes the example does not get
    // it back at the next launch, and the file test keeps an existing file of that name from being
    // overwritten.
    if (QFileInfo::exists(target) ||
        d.persistentDomain().contains(QStringLiteral("customCSSCreated")))
        return;
    const QString css = resourceText(QStringLiteral("custom"), QStringLiteral("css"));
    // Whole or not at all: a cut copy would be a style, and marked as made it would stay cut.
    QString why;
    // The key is set only after a complete write, so a missing resource or a failed write is tried
    // again at the next launch. With a missing resource the logged reason is empty.
    if (!css.isEmpty() && platform::writeFileAtomically(target, css.toUtf8(), &why)) {
        d.setBool(true, QStringLiteral("customCSSCreated"));
    } else {
        DDLogError(QStringLiteral("Failure to write custom CSS to '%1': %2").arg(target, why));
    }
}

void AppController::registerDefaultsTable() {
    VTRegisteredDefaultsInputs inputs;
    inputs.customStylesFolder = customStylesFolder();
    inputs.avoidWords = resourceText(QStringLiteral("defaultAvoidWords"), QStringLiteral("txt"));
    inputs.alternateWords =
        resourceText(QStringLiteral("defaultAlternateWords"), QStringLiteral("txt"));
    // The MathJax copy among the resources, never a public server.
    const QString mathjax = platform::ResourceLocator::resourcesFolder() + QStringLiteral("/MathJax/es5/");
    // A base address in the file scheme. The slash at the end of the path matters: without it,
    // relative names would be resolved against the parent folder and lose "es5".
    inputs.mathJaxBase = QUrl::fromLocalFile(mathjax).toString();
    defaults().registerDefaults(VTRegisteredDefaultsForLaunch(inputs));
}

// Turns off a custom processor that is switched on without a path. A path of spaces only counts as
// empty, because it is trimmed first. The "default" flag is cleared along with the "use" flag, and
// the two processors are judged separately.
void AppController::sanitizeEmptyCustomProcessorPreferences() {
    auto& d = defaults();
    const QString processor = d.stringForKey(QStringLiteral("customMarkdownProcessor")).trimmed();
    const QString preprocessor = d.stringForKey(QStringLiteral("customPreprocessor")).trimmed();
    bool changed = false;
    if (d.boolForKey(QStringLiteral("useCustomMarkdownProcessor")) && processor.isEmpty()) {
        d.setBool(false, QStringLiteral("useCustomMarkdownProcessor"));
        d.setBool(false, QStringLiteral("customProcessorDefault"));
        changed = true;
    }
    if (d.boolForKey(QStringLiteral("useCustomPreprocessor")) && preprocessor.isEmpty()) {
        d.setBool(false, QStringLiteral("useCustomPreprocessor"));
        d.setBool(false, QStringLiteral("customPreprocessorDefault"));
        changed = true;
    }
    if (changed)
        DDLogInfo(QStringLiteral("Disabled custom processor/preprocessor prefs that had empty paths"));
}

void AppController::migrateLegacyFolderExtensions() {
    auto& d = defaults();
    const QString old = d.stringForKey(QStringLiteral("folderPreviewExtensions"));
    // The old key doubles as the mark that the move is done, so a list the user edits later is not
    // replaced by the old text.
    if (old == u"DEPRECATED") return;
    // " md , txt " is trimmed to "md , txt", loses the spaces around the comma to become "md,txt",
    // and gives the list md and txt.
    QString text = old.trimmed();
    text.replace(QRegularExpression(QStringLiteral("\\s*,\\s*")), QStringLiteral(","));
    QVariantList list;
    // An empty old text names no extension at all.
    if (!text.isEmpty())
        for (const QString& extension : text.split(u',')) list << extension;
    d.setObject(list, QStringLiteral("folderPreviewExtensionsArray"));
    // Written after the new list: if the run ends between the two writes, the next launch repeats
    // the move with the same result.
    d.setObject(QStringLiteral("DEPRECATED"), QStringLiteral("folderPreviewExtensions"));
}

// Someone who started the application with files wants to see those, so both the launch flag and
// the waiting files rule the overview out.
bool AppController::shouldPresentQuickOverviewOnLaunch() const {
    return defaults().boolForKey(QStringLiteral("showQuickOverviewOnLaunch")) &&
           !m_launchIncludesUserSelectedFiles && m_pendingFilesToOpen.isEmpty();
}

void AppController::presentQuickOverviewIfNeeded() {
    if (!shouldPresentQuickOverviewOnLaunch()) return;
    // Set now and not after the delay, because the untitled-document check queued by launch() runs
    // before the half second is over.
    m_deferUntitledDocument = true;
    platform::performAfterDelay(this, QStringLiteral("quickOverview"), 500, [this] {
        // Asked after the delay, since restored windows or opened files may have arrived
        // meanwhile; then no overview is shown.
        if (m_documents->documents().isEmpty()) {
            if (m_services.showOverview)
                m_services.showOverview();
            else {
                welcomeOverviewWillPresent();  // no welcome window: as if closed at once
                welcomeOverviewDidClose();
            }
        } else {
            // No overview will close later and lift the hold, so it is lifted here.
            m_deferUntitledDocument = false;
        }
    });
}

void AppController::welcomeOverviewDidClose() {
    m_deferUntitledDocument = false;
    // Goes back to the value saved for the time before the overview, which may itself have been
    // true.
    m_suppressOpenDialog = m_welcomeOpenDialogSuppressionPreviousState;
    // The Welcome window that came back after a cancelled Open dialog: closed with nothing
    // open, the user is done.
    const bool afterCancelledOpen = std::exchange(m_welcomeAfterCancelledOpen, false);
    QPointer<AppController> self(this);
    // The decision waits for the main queue and looks at the documents again there, because the
    // overview may have closed just as it opened one.
    platform::dispatchMainAsync([self, afterCancelledOpen] {
        if (!self || self->m_terminated || !self->m_documents->documents().isEmpty()) return;
        if (afterCancelledOpen) {
            DDLogInfo(QStringLiteral("[AppController] Welcome closed after a cancelled Open dialog, nothing open: quitting"));
            QApplication::quit();
            return;
        }
        // Safe mode starts with nothing open, so closing the overview does not bring up the Open
        // command either.
        if (self->m_shouldSuppressDocumentRestoration) return;
        self->openNewDocumentIfNeeded();
    });
}

void AppController::openNewDocumentIfNeeded() {
    m_documents->runOpenCommand(*this);
}

// Opens the files noted before the launch was complete. With a crash question open it only records
// that they wait, and in safe mode they stay in the list.
void AppController::openPendingFilesAtLaunch() {
    if (m_crashQuestionPending) {
        m_launchFilesAwaitCrashAnswer = true;
        return;
    }
    if (m_pendingFilesToOpen.isEmpty() || m_shouldSuppressDocumentRestoration) return;
    // The list is emptied before the opening starts, so the same files cannot be opened twice and
    // no longer count as pending.
    const QStringList pending = std::exchange(m_pendingFilesToOpen, {});
    VTOpenTrace(QStringLiteral("applicationDidFinishLaunching: opening %1 pending files")
                    .arg(pending.size()));
    vt_openDocumentPaths(pending);
}

bool AppController::applicationShouldOpenUntitledFile() const {
    // The first flag holds only while the overview is due or showing; the second lasts as long as
    // safe mode is on.
    return !m_deferUntitledDocument && !m_shouldSuppressDocumentRestoration;
}

// Says no for three reasons in turn: the user chose files for this launch, the preference is off,
// or safe mode is on. The file list is tested besides the flag, since either can be set without
// the other.
bool AppController::applicationShouldRestoreApplicationState() {
    if (m_launchIncludesUserSelectedFiles || !m_pendingFilesToOpen.isEmpty()) {
        VTOpenTrace(QStringLiteral("shouldRestoreApplicationState: NO "
                                   "(launchIncludesUserSelectedFiles=%1 pending=%2)")
                        .arg(int(m_launchIncludesUserSelectedFiles))
                        .arg(m_pendingFilesToOpen.size()));
        return false;
    }
    if (!restoreWindowsOnLaunchPreference()) {
        VTOpenTrace(QStringLiteral("shouldRestoreApplicationState: NO (restoreWindowsOnLaunch=NO)"));
        return false;
    }
    return !m_shouldSuppressDocumentRestoration;
}

// In safe mode nothing is saved, so a run that left the old windows out does not record its own
// over them.
bool AppController::applicationShouldSaveApplicationState() {
    return restoreWindowsOnLaunchPreference() && !m_shouldSuppressDocumentRestoration;
}

void AppController::installDefaultsObservers() {
    auto& d = defaults();
    auto level = [this](const QString& key, const QVariant&, const QVariant& newValue) {
        if (key == u"debugMode" && !newValue.toBool())
            platform::log::configure(false, platform::log::Level::Error);
        setDebugLevel();
    };
    m_defaultsObservers << d.addObserver(QStringLiteral("debugMode"), level);
    m_defaultsObservers << d.addObserver(QStringLiteral("debugLevel"), level);
    m_defaultsObservers << d.addObserver(
        QStringLiteral("swapCommandE"), [this](const QString&, const QVariant&, const QVariant& v) {
            // The stored value and the argument are opposites: with swapCommandE on, the method is
            // called with false.
            commandEisOpenInEditor(!v.toBool());
        });
    m_defaultsObservers << d.addObserver(
        QStringLiteral("globalActionPaletteKey"), [this](const QString&, const QVariant&,
                                                         const QVariant&) {
            updateQuickActionPaletteMenuShortcut();
        });
    // Changed hot keys are bound again at once.
    for (const char* key : {"globalHotkey", "globalRaiseHotkey"})
        m_defaultsObservers << d.addObserver(
            QString::fromLatin1(key),
            [this](const QString&, const QVariant&, const QVariant&) { bindGlobalHotkeys(); });
    m_defaultsObservers << d.addObserver(
        QStringLiteral("restoreWindowsOnLaunch"),
        [this](const QString&, const QVariant&, const QVariant&) {
            syncQuitKeepsWindowsWithPreference();
        });
}

void AppController::removeDefaultsObservers() {
    // Taking the list out first makes a second call do nothing. That is needed, as both
    // applicationWillTerminate() and the destructor call this.
    for (auto token : std::exchange(m_defaultsObservers, {}))
        platform::UserDefaults::standardUserDefaults().removeObserver(token);
}

// ---------------------------------------------------------------------------------------------
// Quit

void AppController::prepareForQuit() {
    // terminate() calls this as well, perhaps after the toolkit has closed the windows. A second
    // save would then put an empty session over the good one.
    if (m_quitPrepared) return;
    m_quitPrepared = true;
    applicationShouldTerminate();
    // While the windows are still there: the toolkit closes them on its way out.
    if (applicationShouldSaveApplicationState()) saveSessionState();
}

// Ends the run once. Startup notices are cut off first so that no alert comes up during the quit,
// then the session is saved, and only then is the rest cleaned up. m_terminated is what calls
// still waiting in the main queue test before they act.
void AppController::terminate() {
    if (m_terminated) return;
    platform::setStartupNoticeHandler(nullptr);
    prepareForQuit();
    applicationWillTerminate();
    m_terminated = true;
}

void AppController::applicationShouldTerminate() {
    VTSetApplicationTerminating(true);
}

void AppController::noteStartedAccess(const QUrl& url) {
    // Each address is kept once, so the access is stopped once however often it was noted.
    if (!url.isEmpty() && !m_startedAccesses.contains(url)) m_startedAccesses << url;
}

void AppController::applicationWillTerminate() {
    // Only the accesses this delegate started; stored grants are never resolved at quit.
    for (const QUrl& url : std::exchange(m_startedAccesses, {}))
        VASandboxFileAccess::stopAccessingSecurityScopedResource(url);
    // Removed before the steps below, so a preference written there sets off no handler in the
    // middle of the quit.
    removeDefaultsObservers();
    restoreUserQuitWindowPreferenceIfNeeded();
    syncQuitKeepsWindowsWithPreference();
    // With the preference off, session state left from earlier must not come back at the next
    // launch.
    if (!restoreWindowsOnLaunchPreference()) discardRestorableSessionState();
    // Deleted only after the session and preference steps, so a crash in one of those still shows
    // at the next launch as an unclean end.
    QFile::remove(crashMarkerPath());
    // The conversions' pictures and unpacked bundles are made again when their documents open.
    importers::removeConversionCaches();
    if (m_services.closeHelpWindow) m_services.closeHelpWindow();
    // Last, so that preference changes made during the quit are written out too.
    defaults().synchronize();
}
