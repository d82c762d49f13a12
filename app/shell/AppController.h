#pragma once
// The application delegate: brings the application up and down, detects a run that did not end
// cleanly, registers the default settings, routes every request to open documents (the running
// instance's socket, the command line, the Open dialog) into the documents, coalesces opens that
// arrive close together, opens documents as tabs and keeps the Window menu's tab items.
//
// One instance per process, made by the program entry; everything runs on the main thread.
// Documents are reached only through VTShellDocuments; steps that belong to other parts of the
// application go through AppServices.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/shell/AppServices.h"
#include "app/shell/VTShellDocuments.h"
#include "platform/core/Dispatch.h"
#include "platform/core/InstanceChannel.h"
#include "platform/core/UserDefaults.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QWidget;

// Writes "[VTOpenTrace] <text>" to the system log, whatever the logging level.
void VTOpenTrace(const QString& text);

// The colon path of older programs ("Disk:Users:me:a.md") as a POSIX path, or "" when the
// text is no path at all. A leading "/" is returned as it is.
QString VTPosixPathFromOpenDocumentsString(const QString& text);

// What an outside argument (a request's or the command line's) asks for.
struct VTOpenArgument {
    enum class Kind { Path, VantryURL, Refused };
    Kind kind = Kind::Refused;
    QString path;  // Path: absolute POSIX path
    QUrl url;      // VantryURL
    QString reason;  // Refused: why
};
// Absolute paths and "file:" URLs are paths, URLs of the schemes "x-vantry-3", "x-vantry" and
// "vantry" are commands; options, relative paths and every other scheme are refused.
VTOpenArgument VTClassifyOpenArgument(const QString& argument);
// The command line's argument as it is sent: a relative path made absolute against `cwd`; a URL
// of any scheme, and an option, unchanged (the running instance judges them).
QString VTAbsoluteCommandLineArgument(const QString& argument, const QString& cwd);

class AppController : public QObject {
    Q_OBJECT
  public:
    using Reply = platform::instance::Reply;
    using OpenReply = std::function<void(Reply reply)>;
    using DocumentCompletion = std::function<void(QObject* document)>;

    static constexpr const char* kCrashMarkerName = "last_run_incomplete";
    static constexpr const char* kSessionFileName = "session.plist";
    static constexpr const char* kTabbingIdentifier = "VantryDocumentWindow";
    static constexpr const char* kSafeModeMessage =
        "Vantry is in safe mode after a crash; choose the files in its Open dialog";
    static constexpr const char* kRestorationFinishedNotification =
        "NSApplicationDidFinishRestoringWindowsNotification";

    // Null documents: the document controller and its VTPreviewWindow windows.
    explicit AppController(std::shared_ptr<VTShellDocuments> documents = nullptr,
                           AppServices services = {}, QObject* parent = nullptr);
    ~AppController() override;

    static AppController* shared();  // the instance in use, or null

    VTShellDocuments& documents() const { return *m_documents; }
    std::shared_ptr<VTShellDocuments> documentsPointer() const { return m_documents; }
    void setDocuments(std::shared_ptr<VTShellDocuments> documents);
    AppServices& services() { return m_services; }

    // ---- launch and quit
    // What the process was started with: paths to open and URLs of the application's schemes.
    void setLaunchArguments(const QStringList& paths, const QList<QUrl>& urls);
    // Requests of later `vantry` processes come through this server.
    void setInstanceServer(platform::instance::InstanceServer* server);
    // The whole launch: will-finish steps, window restoration, did-finish steps.
    void launch();
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // The first half of the quit, before any window closes: the terminating flag and the saved
    // session. Idempotent.
    void prepareForQuit();
    // The quit: prepareForQuit(), then the quit steps. Idempotent.
    void terminate();
    void applicationShouldTerminate();
    void applicationWillTerminate();
    bool applicationShouldRestoreApplicationState();
    bool applicationShouldSaveApplicationState();
    bool applicationShouldOpenUntitledFile() const;
    bool shouldPresentQuickOverviewOnLaunch() const;
    void openNewDocumentIfNeeded();
    void welcomeOverviewDidClose();
    void sanitizeEmptyCustomProcessorPreferences();

    static bool runningInMacAppStoreSandbox();
    static QString rsPathToNativeHomeDirectory();
    static QStringList syntaxStyles();
    static QStringList mathjaxConfigs();
    static QString crashMarkerPath();
    static QString sessionFilePath();

    bool isFinishedLaunching() const { return m_isFinishedLaunching; }
    bool shouldSuppressDocumentRestoration() const { return m_shouldSuppressDocumentRestoration; }
    bool isRestoringFromCrash() const { return m_isRestoringFromCrash; }
    bool suppressOpenDialog() const { return m_suppressOpenDialog; }
    void setSuppressOpenDialog(bool on) { m_suppressOpenDialog = on; }
    bool deferUntitledDocumentForQuickOverview() const { return m_deferUntitledDocument; }
    QStringList pendingFilesToOpen() const { return m_pendingFilesToOpen; }
    bool launchIncludesUserSelectedFiles() const { return m_launchIncludesUserSelectedFiles; }
    qint64 activeDocumentOpenRequests() const { return m_activeDocumentOpenRequests; }
    QStringList openDocumentPathsInFlight() const { return m_openDocumentPathsInFlight; }
    QString currentLogFilePath() const { return m_currentLogFilePath; }
    QMenuBar* mainMenu() const { return m_mainMenu; }
    QMenu* windowMenu() const { return m_windowMenu; }

    // ---- crash recovery and window restoration
    void showCrashRecoveryDialog();
    void suppressDocumentRestorationAndCleanup();
    void discardRestorableSessionState();
    bool restoreWindowsOnLaunchPreference() const;
    void syncQuitKeepsWindowsWithPreference();
    void restoreUserQuitWindowPreferenceIfNeeded();
    void ensureWindowRestorationEnabledAfterCleanLaunch();
    void handleWindowRestorationComplete();
    void clearCrashRestorationFlagIfNeeded();
    void clearCrashRestorationFlag();
    // Writes the open documents, their frames and tab groups to the session file.
    bool saveSessionState();
    // Opens what the session file names; calls `done` when every open has answered.
    void restoreSessionState(std::function<void()> done);
    // Started security-scoped access that quit stops again.
    void noteStartedAccess(const QUrl& url);
    // Saves the session a moment after the window set changed.
    void scheduleSessionSave();

    // ---- open routing
    void applicationOpenURLs(const QList<QUrl>& urls);
    void applicationOpenFiles(const QStringList& files);
    bool applicationOpenFile(const QString& path);
    void vt_openDocumentPaths(const QStringList& paths, bool reply = true, bool clear = true,
                              bool external = false);
    void appendPendingFileToOpen(const QString& path);
    bool vt_replaceFrontmostDocumentWithPath(const QString& path);
    void closeAnyOpenPanel();
    void showFileOpenDialog();
    // The open-documents request in hand answers through this (once).
    void replyToOpenOrPrint(Reply reply);

    // One request of the running instance's socket.
    void handleInstanceRequest(const QStringList& arguments,
                               platform::instance::InstanceServer::Respond respond);
    void handleOpenDocumentsEvent(const QStringList& paths);
    QString vt_pathFromOpenDocumentsItem(const QString& filePathOrText, bool isFileURL) const;
    void vt_noteIncomingDocumentPaths(const QStringList& paths, const QString& source);

    bool vt_shouldBatchRuntimeOpenForURL(const QUrl& url, bool display);
    void vt_scheduleRuntimeOpenForPath(const QString& path, const QString& source);
    void vt_scheduleRuntimeOpenFromCurrentEventIncludingPath(const QString& path,
                                                             const QString& source);
    void vt_cancelRuntimeOpenCoalesce();
    void vt_fireRuntimeOpenCoalesce();
    QStringList runtimeOpenCoalescePaths() const { return m_runtimeOpenCoalescePaths; }

    void vt_markODocHandlerOpenedPaths(const QStringList& paths);
    bool vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled(const QStringList& paths);
    bool vt_documentAtPathHasVisibleWindow(const QString& path);
    bool vt_documentExistsAtURL(const QUrl& url);

    void vt_queueURLOpenPaths(const QStringList& paths, bool startSpeedRead,
                              const QString& headingId, bool activate);
    void vt_fireURLOpenCoalesce();
    void vt_openPathsWithoutActivating(const QStringList& paths);
    void startSpeedReadForDocumentAtPathWhenAvailable(const QString& path, int attempts);
    void vt_scrollDocumentAtPath(const QString& path, const QString& headingId, int attempts);

    void vt_bringDocumentToFront(QObject* document);
    QWidget* vt_windowForDocument(QObject* document);
    void vt_orderDocumentFrontWithoutActivating(QObject* document);
    void vt_orderDocumentVisibleWithoutKey(QObject* document);

    // The "Opening Files" panel while it is shown, else null.
    QWidget* openingFilesPanel() const { return m_openingFilesPanel; }
    QString openingFilesPanelText() const;

    // ---- tabs and the Window menu
    qint64 documentTabbingMode();
    bool shouldOpenInTabs();
    bool externalOpenBehavior() const;
    bool commandNumberSelectsStyles();
    void applyDocumentTabbingPreferenceToWindow(QWidget* window);
    void applyDocumentTabbingPreferenceToAllWindows();
    bool isMarkdownDocumentWindow(const QWidget* window) const;
    QWidget* foregroundMarkdownWindow() const;
    bool vt_isPerformingBatchDocumentOpen() const { return m_openDocumentPathsInFlight.size() > 1; }
    void vt_openDocumentPathsSequentially(const QStringList& paths, int index);
    QObject* vt_documentForStandardizedPath(const QString& path) const;
    void openDocumentAsTab(const QUrl& url, QWidget* window, DocumentCompletion completion = {});
    void vt_processNextPendingTabOpen();
    bool isOpeningDocumentAsTab() const { return m_isOpeningDocumentAsTab; }
    void vt_openTabPaths(const QStringList& paths, QWidget* window, std::function<void()> completion);
    void vt_openPathsAsTabsWhenReady(const QStringList& paths, const QString& anchorPath,
                                     int attempts);
    QString vt_titleStringForMarkdownDocument(const QObject* document) const;
    void vt_forceWindowTabTitle(const QString& title, QWidget* window);
    void vt_resyncTabGroupTitlesForWindow(QWidget* window);
    void vt_syncWindowTitleForDocument(QObject* document);
    void vt_scheduleTabGroupTitleResync(QWidget* window);
    void selectPreviousTab();
    void selectNextTab();
    QList<QWidget*> vt_tabWindowsForShortcut() const;
    void selectTabFromShortcut(QAction* item);
    void vt_updateTabSelectionMenu();
    void vt_handleDefaultsChangedForNumberShortcuts();
    void updateWindowMenuWithTabs(QMenu* menu);
    void switchToTab(QAction* item);
    void switchToWindow(QAction* item);
    bool validateMenuItem(QAction* item);
    static QAction* menuItemWithAction(const QString& action, QMenu* menu);
    QAction* selectTabMenuItem() const { return m_selectTabMenuItem; }

    // ---- custom Word styles (DOCX reference styles)
    static constexpr const char* kWordStylesBookmarkKey = "customWordStylesSecurityBookmark";
    static constexpr const char* kWordStylesPromptDeclinedKey =
        "customWordStylesFolderPromptDeclined";
    static constexpr const char* kLastSelectedDOCXStyleKey = "lastSelectedDOCXStyle";
    // The item data of the DOCX pop-up's item that asks for the folder.
    static constexpr const char* kChooseWordStylesFolderAction = "chooseCustomWordStylesFolder:";
    static QString nativeHomeDirectoryPath();
    static void retainCustomWordStylesFolderURL(const QUrl& url);
    static bool storeCustomWordStylesFolderURL(const QUrl& url);
    static QString grantedCustomWordStylesFolderPath();
    static QString customWordStylesDirectory();
    static QStringList customWordStyleSearchDirectories();
    // The style file of that name without its ".xml" extension ("" when none); a built-in
    // style wins over a custom file of the same name.
    static QString wordStylePathForName(const QString& name);
    // Every style name, built-in and custom, once each, sorted without regard to case.
    static QStringList wordStyles();
    // The DOCX style pop-up's items: the style names, then (in the sandbox only) a separator
    // and the item that asks for the folder.
    static void fillWordStyleMenu(QComboBox* popUp);
    bool presentCustomWordStylesFolderPanelRecordingCancel(bool recordCancel);
    void requestCustomWordStylesFolderIfNeeded();
    void chooseCustomWordStylesFolder();
    void revealCustomWordStylesFolderAtPath(const QString& path);
    void openCustomWordStylesFolder();
    void refreshOpenWordStyleMenus();

  private:
    struct PendingTabOpen {
        QUrl url;
        DocumentCompletion completion;
    };
    struct HeldRequest {
        QStringList arguments;
        platform::instance::InstanceServer::Respond respond;
    };

    platform::UserDefaults& defaults() const;
    void openStep(const QStringList& paths, bool external);
    void showOpeningFilesPanel(qsizetype count);
    void hideOpeningFilesPanel();
    void activateApplication();
    void installOpenDocumentsHandlers();
    void processHeldRequests();
    void runLaunchRestoration();
    void writeCrashMarker();
    void setUpLogging();
    void setDebugLevel();
    void normalizeProcessorName();
    void migrateLegacyFolderExtensions();
    void registerDefaultsTable();
    void checkAnnouncements();
    void copyExampleStylesheetIfNeeded();
    void presentQuickOverviewIfNeeded();
    void openPendingFilesAtLaunch();
    void installDefaultsObservers();
    void removeDefaultsObservers();
    void removeWebInspectorMenuItem();
    static QString standardizedPathOf(const QString& path);
    QString customStylesFolder() const;
    QString customWordStylesFolder() const;

    std::shared_ptr<VTShellDocuments> m_documents;
    AppServices m_services;
    QPointer<platform::instance::InstanceServer> m_instanceServer;
    QStringList m_launchPaths;
    QList<QUrl> m_launchURLs;
    bool m_launched = false;
    bool m_terminated = false;
    bool m_quitPrepared = false;

    // Launch, restoration and crash recovery.
    bool m_isFinishedLaunching = false;
    bool m_betaMode = false;
    bool m_isRestoringFromCrash = false;
    bool m_shouldSuppressDocumentRestoration = false;
    bool m_deferUntitledDocument = false;
    QStringList m_pendingFilesToOpen;
    bool m_launchIncludesUserSelectedFiles = false;
    platform::PerformHandle m_crashRestorationTimeoutTimer = 0;
    QString m_currentLogFilePath;
    bool m_openHandlersInstalled = false;
    bool m_getURLHandlerInstalled = false;
    QList<HeldRequest> m_heldRequests;
    QList<QUrl> m_startedAccesses;
    bool m_isOstrelDefault = false;
    bool m_isMultiMarkdownDefault = true;
    QList<platform::UserDefaults::ObserverToken> m_defaultsObservers;
    QList<quint64> m_notificationObservers;
    bool m_sessionDirty = false;

    // Opening.
    bool m_suppressOpenDialog = false;
    qint64 m_activeDocumentOpenRequests = 0;
    QStringList m_openDocumentPathsInFlight;
    QStringList m_odocHandledPaths;
    double m_odocHandledAt = 0;
    bool m_currentOpenPanel = false;
    QPointer<QWidget> m_openingFilesPanel;
    QPointer<QLabel> m_openingFilesLabel;
    bool m_openingFilesPanelFirstDocumentOpened = false;
    quint64 m_openingFilesPanelPendingCount = 0;
    QStringList m_runtimeOpenCoalescePaths;
    QSet<QString> m_runtimeOpenCoalesceSet;
    bool m_runtimeOpenCoalesceExternal = false;
    QStringList m_urlOpenCoalescePaths;
    QSet<QString> m_urlOpenCoalesceSet;
    bool m_urlOpenCoalesceSpeedRead = false;
    bool m_urlOpenCoalesceActivate = true;
    QString m_urlOpenCoalesceHeadingId;
    bool m_isOpeningDocumentAsTab = false;
    QList<PendingTabOpen> m_pendingTabOpens;
    bool m_hasPendingTabOpens = false;
    QPointer<QWidget> m_pendingTabOpenTargetWindow;
    OpenReply m_pendingOpenReply;      // the open request in hand
    QStringList m_currentEventPaths;   // the paths of that request

    // Menus.
    QMenuBar* m_mainMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QAction* m_selectTabMenuItem = nullptr;
    qint64 m_commandNumberMode = -1;
};
