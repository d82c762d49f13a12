#pragma once
// The application delegate: brings the application up and down, detects a run that did not end
// cleanly, registers the default settings, routes every request to open documents (the running
// instance's socket, the command line, the Open dialog) into the documents, coalesces opens that
// arrive close together, opens documents as tabs and keeps the Window menu's tab items.
//
// One instance per process, made by the program entry; everything runs on the main thread.
// Documents are reached only through VTShellDocuments; steps that belong to other parts of the
// application go through AppServices.
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <limits>
#include <memory>

#include "app/preview/AppServices.h"
#include "app/preview/VTAppShell.h"
#include "app/shell/VTScriptCommand.h"
#include "app/shell/VTShellDocuments.h"
#include "app/shell/VTURLCommands.h"
#include "app/shell/VTURLPosition.h"
#include "platform/core/Dispatch.h"
#include "platform/core/InstanceChannel.h"
#include "platform/core/UserDefaults.h"

class QAction;
class QKeyEvent;
class QLabel;
class QMimeData;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QWidget;
namespace platform {
class WebView;
}

// Writes "[VTOpenTrace] <text>" to the system log, whatever the logging level.
void VTOpenTrace(const QString& text);

// The colon path of older programs ("Disk:Users:me:a.md") as a POSIX path, or "" when the
// text is no path at all. A leading "/" is returned as it is.
QString VTPosixPathFromOpenDocumentsString(const QString& text);

// The processor a name means, by the one alias table of presets, URL commands and scripting
// ("MultiMarkdown", "CommonMark (GFM)", "Kramdown", "Discount" or "Ostrel (beta)"; any case,
// "ostrel-beta" and "unified" are Ostrel), or "" for a name it does not know.
QString VTCanonicalProcessorName(const QString& name);

// The "KBShortcuts" table's text for a key, else the built-in English text, else the key.
QString VTKBShortcutsLocalizedString(const QString& key);
// The keyboard-shortcut keys, in order (211), and the built-in English table.
const QStringList& VTKBShortcutsKeys();
const QHash<QString, QString>& VTKBShortcutsEnglishTexts();
// The page at the path with every element marked with a known data-l10n-key whose content
// is plain text given that key's text (HTML-escaped); "" when the file cannot be read.
QString VTLocalizeKBShortcutsHTML(const QString& path);
QString VTLocalizeKBShortcutsHTMLText(const QString& html);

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
// Why a URL's text names a file that cannot be opened as given: its path (or query),
// percent-decoded, is not UTF-8 (platform::unkeptNameReason). Empty when it is whole.
QString VTUnkeptURLNameReason(const QString& urlText);
// The command line's argument as it is sent: a relative path made absolute against `cwd`; a URL
// of any scheme, and an option, unchanged (the running instance judges them).
QString VTAbsoluteCommandLineArgument(const QString& argument, const QString& cwd);

class AppController : public QObject, public VTAppShell {
    Q_OBJECT
  public:
    using Reply = platform::instance::Reply;
    // More windows than this from one burst of files are opened only when the user says so:
    // about 110 MB each, so 30 windows already hold over 3 GB.
    static constexpr int kManyWindows = 30;
    static constexpr int kOpenBurstQuietMs = 3000;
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
    AppServices& services() override { return m_services; }
    QList<QObject*> openDocuments() const override { return m_documents->documents(); }
    bool applyPreviewStyleChange(QObject* document, qint64 number) override {
        return m_documents->applyPreviewStyleChange(document, number);
    }
    QComboBox* wordStyleButton(QObject* document) override {
        return m_documents->wordStyleButton(document);
    }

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
    void welcomeOverviewDidClose() override;
    void sanitizeEmptyCustomProcessorPreferences();

    static QString crashMarkerPath();
    static QString sessionFilePath();

    bool isFinishedLaunching() const { return m_isFinishedLaunching; }
    bool shouldSuppressDocumentRestoration() const { return m_shouldSuppressDocumentRestoration; }
    bool isRestoringFromCrash() const { return m_isRestoringFromCrash; }
    bool suppressOpenDialog() const { return m_suppressOpenDialog; }
    void setSuppressOpenDialog(bool on) override { m_suppressOpenDialog = on; }
    bool deferUntitledDocumentForQuickOverview() const { return m_deferUntitledDocument; }
    QStringList pendingFilesToOpen() const { return m_pendingFilesToOpen; }
    bool launchIncludesUserSelectedFiles() const { return m_launchIncludesUserSelectedFiles; }
    qint64 activeDocumentOpenRequests() const { return m_activeDocumentOpenRequests; }
    QStringList openDocumentPathsInFlight() const { return m_openDocumentPathsInFlight; }
    QString currentLogFilePath() const { return m_currentLogFilePath; }
    QMenuBar* mainMenu() const override { return m_mainMenu; }
    QMenu* windowMenu() const { return m_windowMenu; }

    // ---- crash recovery and window restoration
    // Asks whether to restore the last session after a crash, without a loop of its own: the
    // start goes on (bus name, instance socket, hand-overs) and what waits on the answer (the
    // restoration, the launch's files) runs once it comes.
    void showCrashRecoveryDialog();
    bool isAskingAboutCrash() const { return m_crashQuestionPending; }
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
    void showFileOpenDialog() override;
    // The open-documents request in hand answers through this (once).
    void replyToOpenOrPrint(Reply reply);

    // One request of the running instance's socket; `text` is the request's text member (a
    // null string when it had none).
    void handleInstanceRequest(const QStringList& arguments,
                               platform::instance::InstanceServer::Respond respond);
    void handleInstanceRequest(const QStringList& arguments, const QString& text,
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

    // ---- URL commands (AppControllerURLCommands.cpp)
    // Handles one URL of the application's schemes on the main thread. No command reports a
    // failure to the sender; only a URL refused unread (too long, a NUL) answers Failure.
    VTURLEventReply handleGetURLEvent(const VTURLRequest& request);
    VTURLEventReply handleGetURLEvent(const QString& urlText,
                                      VTURLOrigin origin = VTURLOrigin::Outside);
    static QStringList vt_filePathsFromURLFileParameter(const QString& value) {
        return VTFilePathsFromURLFileParameter(value);
    }
    // The documents a URL command's file list names: "all", documents found by path, else
    // documents whose file name the entry matches as a case-insensitive pattern.
    QList<QObject*> vt_documentsForURLFileList(const QStringList& entries) const;
    static constexpr const char* kAllowURLScriptCommandsKey = "allowURLScriptCommands";

    // ---- Opening at a URL position (AppControllerURLPosition.cpp)
    // Opens the file with a window frame (bottom-up screen coordinates; a frame without width
    // or height leaves the window's own) and optional speed reading, asking for access when
    // the file cannot be read. The document when the open answered at once, else null.
    QObject* openMarkdownDocumentAtURL(const QUrl& url, const QRectF& frame, bool startSpeedRead);
    void openMarkdownDocumentAtURL(const QUrl& url) override;
    static constexpr int kSpeedReadStartDelayMs = 350;
    static constexpr const char* kSpeedReadScript =
        "if (window.Vantry && Vantry.speedread && Vantry.speedread.start) { Vantry.speedread.start(); }";
    void startSpeedReadForDocumentIfPossible(QObject* document);
    // Scrolls the preview to the heading once it is ready (up to 30 s).
    void vt_scrollDocument(QObject* document, const QString& headingId);
    static QString headingScriptForId(const QString& headingId);
    static QHash<QString, QString> createQueryDictionary(const QString& query) {
        return VTCreateQueryDictionary(query);
    }
    QList<QRectF> displayFrames() const;
    QRectF findDisplayForRect(const QRectF& frame) const;
    QRectF findDisplayForOriginX(int x, int width) const;
    static QRectF calculateWindowPositionFromFrame(const QRectF& frame, const QRectF& display,
                                                  const QString& direction) {
        return VTCalculateWindowPositionFromFrame(frame, display, direction);
    }
    // Sets the document's main window to the frame (bottom-up coordinates).
    void setWindowFrameForDocument(QObject* document, const QRectF& frame);
    void showOverview();

    // ---- tabs and the Window menu
    qint64 documentTabbingMode() override;
    bool shouldOpenInTabs();
    bool externalOpenBehavior() const;
    bool commandNumberSelectsStyles() override;
    void applyDocumentTabbingPreferenceToWindow(QWidget* window);
    void applyDocumentTabbingPreferenceToAllWindows() override;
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
    static constexpr const char* kLastSelectedDOCXStyleKey = "lastSelectedDOCXStyle";
    // The DOCX style pop-up's items: the style names, then (in the sandbox only) a separator
    // and the item that asks for the folder.
    static void fillWordStyleMenu(QComboBox* popUp);
    bool presentCustomWordStylesFolderPanelRecordingCancel(bool recordCancel);
    void requestCustomWordStylesFolderIfNeeded();
    void chooseCustomWordStylesFolder();
    void revealCustomWordStylesFolderAtPath(const QString& path);
    void openCustomWordStylesFolder() override;
    void refreshOpenWordStyleMenus();

    // ---- the main menu and the front document
    // One set of menus; every document window's menu bar shows them (a window's own menu of
    // the same title keeps its items first, the main menu's follow after a separator).
    void buildMainMenu();
    void installMainMenuInWindow(QMainWindow* window);
    QMenu* mainMenuNamed(const QString& title) const;
    QMenu* styleMenu() const { return m_styleMenu; }
    QMenu* historyMenu() const { return m_historyMenu; }
    QAction* historyItemsMenuItem() const { return m_historyItemsMenuItem; }
    QAction* debugMenuItem() const { return m_debugMenuItem; }
    QAction* debugLevelMenuItem() const { return m_debugLevelMenuItem; }
    QAction* invertMenuItem() const { return m_invertMenuItem; }
    QAction* openInEditorMenuItem() const { return m_openInEditorMenuItem; }
    QAction* useSelectionForFindMenuItem() const { return m_useSelectionForFindMenuItem; }
    // The first item of the main menu (depth first) with the action, or null.
    QAction* mainMenuItemWithAction(const QString& action) const;
    // The menu item's action name ("toggleReadingMode:"), or "".
    static QString actionOf(const QAction* item);
    // Runs a menu action by name with its item; false for a name nobody answers.
    bool performAction(const QString& action, QAction* sender = nullptr);
    // The focused widget, or the nearest of its parents, that answers the Markdown editor's
    // action (a name such as "markdownCleanupFull"), or null.
    static QObject* markdownActionTarget(const QString& name);

    // The document menu commands apply to: the key window's, else the main window's (the last
    // active document window), else the controller's current document, else the first one.
    QObject* currentMarkdownDocument() const override;
    QWidget* mainWindow() const;
    // Sends the action to the front document, or beeps when there is none.
    void forwardToCurrentDocument(const QString& action, QAction* sender);
    static const QStringList& frontDocumentForwarders();
    void openInDingus();
    // The beep (replaceable for tests).
    void beep() override;
    int beepCount() const { return m_beepCount; }

    // Menu callbacks, run from each menu's aboutToShow and aboutToHide.
    void menuNeedsUpdate(QMenu* menu);
    // The MarsEdit items of the menu shown only while MarsEdit is found.
    void showMarsEditItemsIn(QMenu* menu);
    void menuWillOpen(QMenu* menu);
    void menuDidClose(QMenu* menu);
    bool isModifierMonitorInstalled() const { return !m_modifierMonitor.isNull(); }
    void hideShowReviewPromptDebugMenuItemInMenu(QMenu* menu);
    // The validation of the application's items (13 rules); enables and may check or hide.
    bool validateUserInterfaceItem(const QAction* item);
    // The modifier state menu validation reads (replaceable for tests).
    void setModifierStateForTesting(std::function<Qt::KeyboardModifiers()> state);

    // ---- Dock actions, hot keys, logging (the desktop entry's actions take the Dock menu)
    QMenu* applicationDockMenu();
    QString vt_dockMenuTitleForAction(const QString& action, const QString& fallback) const;
    void installPerWindowScrollToEditMenuItem();
    void setDebugLevelFromMenu(QAction* item);
    void commandEisOpenInEditor(bool openInEditor);
    // Binds the "globalHotkey" (bring the application forward) and "globalRaiseHotkey" (float
    // the front document) shortcuts, each stored as portable key-sequence text.
    void bindGlobalHotkeys();
    quint64 globalHotkeyId() const { return m_globalHotkeyId; }
    quint64 globalRaiseHotkeyId() const { return m_globalRaiseHotkeyId; }
    void activateApplicationFromHotkey() override;
    void raiseFrontDocumentFromHotkey();
    void checkForAnnouncementsCommand();

    // ---- History, folder review and sibling files
    void updateHistoryMenu();
    void goBack();
    void goForward();
    void openDocumentFromHistory(QAction* item);
    void vt_handleReviewQueueDidChange(const QString& folderPath);
    void toggleFolderReviewMode();
    void vt_toggleFolderReviewModeForDocument(QObject* document) override;
    void markReviewedAndOpenNext();
    void markUnreviewed();
    void toggleReviewSidebar();
    void openNextFileInFolder() { vt_openSiblingFileWithOffset(1); }
    void openPreviousFileInFolder() { vt_openSiblingFileWithOffset(-1); }
    void vt_openSiblingFileWithOffset(qint64 offset);
    void saveHTML(QAction* sender);
    static QString canonicalFolderPath(const QString& path);

    // ---- Application actions
    void openMostRecent();
    void openDirectoryForWatching();
    // File > Import…: a book, Word document, PDF, outline, mind map or project chosen in an
    // open panel opens as its converted Markdown, as opening the file does.
    void importDocument();
    static bool isImportablePath(const QString& path);
    void toggleStatusBars();
    void toggleTitleBars();
    void closeAllDocuments();
    void openPreferences() override;
    // The older preferences window, on the pane the item's tag names (else the last one shown).
    void openOlderPreferences(QAction* sender);
    void invertColors();
    void updateHighContrastOnChange();
    void newEmptyFile();
    void openStreamingClipboard();
    void openClipboardPreview();
    void updateWindowsWithNewPreferences();
    void showTempKeywordsHUD();
    void highlightAction();
    void clearTempWords();
    QWidget* tempKeywordsHUD() const { return m_tempKeywordsHUD; }
    QString description() const;
    bool betaMode() const { return m_betaMode; }
    void setBetaMode(bool on) { m_betaMode = on; }
    QVariantMap baseURLs() const { return m_baseURLs; }
    void setBaseURLs(const QVariantMap& urls) { m_baseURLs = urls; }

    // ---- Quick setup, overview hooks and closing
    // Preset name -> {"settings": key -> value, "description": ordered [title, state] pairs}.
    struct Preset {
        QList<QPair<QString, QVariant>> settings;
        QList<QPair<QString, QVariant>> description;
    };
    static const QList<QPair<QString, Preset>>& settingsDictionary();
    // Writes the preset's settings; returns its description.
    QList<QPair<QString, QVariant>> processSettingsDictionary(const Preset& preset);
    void writePresetSetting(const QString& key, const QVariant& value);
    QString quickSetup(const QString& name) override;
    QString settingsJSONFor(const QString& name) const;
    QString quickConfigPresetsInjectionScript() const override;
    bool isWelcomeOverviewVisible() const;
    void welcomeOverviewWillPresent() override;
    void showOverviewQuickConfig();
    void closeOverview();
    // True lets the window close; asks first when the window reports unsaved changes.
    bool windowShouldClose(QWidget* window);
    // Older preference files fill keys the user has not set (once, behind its flag).
    void migratePreferencesFromSandbox();
    // Fills the keys the user has not set from an older preference file; never replaces the
    // domain. False when the file is missing, empty or not a dictionary.
    static bool fillPreferencesFromFile(const QString& path);
    void migratePreferencesFromPreviousIdentifer();
    void checkForUpdates();
    static constexpr const char* kProductWebPage = "https://vantry.app";

    // ---- Help panels
    void showMarkdownHelp();
    void showKeyboardShortcuts();
    void showVantryInternalHelp();
    void showVantryHelp();
    QWidget* guidePanel() const { return m_guidePanel; }
    QWidget* kbShortcutsPanel() const { return m_kbShortcutsPanel; }
    platform::WebView* kbShortcutsView() const;
    // The help book's page as a file URL.
    static QUrl vantryHelpURL();

    // ---- Palettes, quick open, content extractor, document intelligence
    void showQuickActionPalette();
    void showTabQuickOpen();
    void prepareMenusForQuickActionPalette();
    QAction* quickActionPaletteMenuItem() const;
    // The stored palette shortcut (portable key-sequence text), or an empty sequence.
    static QKeySequence actionPaletteShortcutFromDefaults();
    bool eventIsActionPaletteShortcut(const QKeyEvent* event) const override;
    void updateQuickActionPaletteMenuShortcut();
    void showContentExtractor();
    void showContentExtractorWithURL(const QString& url);
    void contentExtractorWindowDidClose() override;
    void styleStealerWindowDidClose();
    void showDocumentIntelligencePanel();
    void updateDocumentIntelligenceMenuVisibility();
    static void applyDocumentIntelligenceMenuVisibility(bool visible, QMenu* menu);
    void installCliTool();

    // ---- System-wide commands: "com.quenfield.vantry.<word>" posted over the session bus
    static constexpr const char* kDarwinNotificationPrefix = "com.quenfield.vantry.";
    // The 13 command words, in order.
    static const QStringList& darwinCommandWords();
    // Listens once per run; `busAddress` names another bus than the session's (tests).
    void vt_registerDarwinNotifications(const QString& busAddress = QString());
    bool vt_darwinNotifyRegistered() const { return m_darwinNotifyRegistered; }
    bool isListeningForDarwinNotifications() const;
    void vt_handleDarwinNotificationNamed(const QString& name);
    void vt_performDarwinCommand(const QString& word);
    // Linux cannot hand the focus back to another application: nothing is noted, so the
    // hand-back does nothing and background windows come forward without activating.
    void vt_noteFrontmostApplicationForDarwinCommand();
    void vt_restoreActivationAfterDarwinCommand();
    void vt_beginBackgroundDocumentCommand();
    void vt_finishBackgroundDocument(QObject* document);
    bool vt_backgroundAutomation() const { return m_backgroundDepth > 0; }
    bool vt_backgroundAutomationAwaitingDocument() const { return m_backgroundAwaitingDocument; }
    QObject* vt_backgroundAutomationDocument() const { return m_backgroundDocument; }
    bool isProcessingURLEvent() const { return m_isProcessingURLEvent; }
    void setProcessingURLEvent(bool on) { m_isProcessingURLEvent = on; }
    void vt_refreshAllOpenPreviews();
    // False when no open document shows a Scrivener project's filter panel.
    bool vt_showScrivenerFilterForFile(const QString& path);
    // Above every other window for 2.0 s, then back to the modal-panel level (8) when it was
    // there, else to the normal level (0).
    static constexpr int kRaiseMs = 2000;
    void raiseWindow(QWidget* window);
    void restoreModalWindowLevel(QWidget* window);
    void restoreWindowLevel(QWidget* window);
    static int windowLevel(const QWidget* window);

    // ---- Transient previews: text without a file of its own, as a watched file in the
    // cache folder's "Watchers"
    static QString transientFolderPath();
    // "<window>__<id>.vttransient" ("Clipboard Preview__<unique>.vttransient" for a null
    // window name); a null id is a fresh unique string. "" when the name cannot be a file
    // inside the folder ("..", NUL or control characters, a path separator in the id).
    static QString transientFileName(const QString& windowName, const QString& identifier);
    // Writes the text and opens (or finds) its document. The document when it is already
    // open, or when the open answered at once; otherwise null and `completion` gets it.
    // Null arguments are absent ones.
    QObject* tempFileWithText(const QString& text, const QString& windowName, const QString& identifier,
                              const QString& base, bool raise, DocumentCompletion completion = {});
    // Writes only (a fresh unique id); the path, or "" (empty content or a failed write).
    QString writeTransientPreviewWithContent(const QString& content, const QString& windowName,
                                             const QString& base, VTError* error = nullptr);
    // Transient path -> the first base recorded for it.
    QHash<QString, QString> transientBaseURLs() const;

    // ---- Clipboard and streaming previews
    // Previews the clipboard; the preview file's path, or "" (nothing usable, the user chose
    // to convert the addresses, or a failed write).
    QString openClipboardPreviewWindow();
    // Markdown converted from the clipboard's HTML, else its RTF; null when neither gives text.
    QString stringFromClipboardForPreview(const QMimeData* data);
    QString openClipboardPreviewWithContent(const QString& text);
    void openStreamingClipboardWindow(bool raise);
    void showStreamingPreviewPlaceholder(bool raise);
    static QString streamingPreviewPlaceholderText();
    static constexpr const char* kStreamingWindowName = "Streaming Preview";
    static constexpr const char* kStreamingIdentifier = "vantry.streamingpreview";

    // ---- Web pages to Markdown previews
    void markdownifyURL(const QString& url, bool newWindow, QObject* document);
    void markdownifyURLs(const QStringList& urls, bool newWindow, QObject* document);
    void convertClipboardURLsToMarkdownPreview(const QStringList& urls);
    // Cancels the run of the sender's progress window (only that run) and closes the window.
    void cancelClipboardURLMarkdownConversion(QObject* sender);
    static QString markdownContentFromPellixResult(const QVariantMap& result);
    void openPellixResult(const QVariantMap& result, bool newWindow, QObject* document);
    // The progress windows of the runs under way.
    QList<QWidget*> webPageProgressWindows() const;

    // ---- New files
    void createAndSaveNewFile();
    // Creates the empty file and opens it. Without `replaceExisting` (the wiki-link route) an
    // existing file is never touched and nothing opens.
    void createAndSaveNewFileAtURL(const QUrl& url, bool replaceExisting = false);
    // 1 this window, 2 new window, 6 cancelled (asked when "mdLinkBehavior" is 0).
    qint64 openInNewWindow();
    // The editor path from "externalEditorURL": a string value only ("" otherwise, logged).
    static QString resolvedExternalEditorPath(const QVariant& value);
    static constexpr int kNewFileFinishMs = 500;

    // ---- MarsEdit and Skim previews, the blog book
    void startMarsEditWatcher();
    void startSkimWatcher();
    void newBookFromMarsEditBlog();
    static constexpr qsizetype kMaxPreviewedBookLength = 500000;
    // The progress window of the book run under way, else null.
    QWidget* bookProgressWindow() const { return m_bookProgressWindow; }

    // ---- Full Disk Access (Linux has no such permission: always yes)
    static bool hasFullDiskAccess();
    void postFullDiskAccessStatus(bool enabled);
    void grantPermissions();

    // ---- Configuration archive, issue reports, support links
    static constexpr const char* kExportedPreferencesFileName = "VantryPreferences.vantryprefs";
    static constexpr const char* kSupportSite = "https://vantry.app/support";
    static constexpr const char* kSupportEmail = "support@vantry.app";
    static constexpr const char* kAppStorePage = "https://vantry.app/download";
    static const QStringList& configurationSummaryKeys();
    static const QStringList& issueReportKeys();
    // The archive's path in the private temporary folder, or "".
    QString createConfigurationZip();
    QString generateConfigurationSummary();
    void reportIssue();
    void sendEmailWithConfiguration();
    void sendEmailWithConfigurationDirect();
    void createEmailWithAttachment(const QString& archivePath);
    void createMailtoURL();
    void reportIssueLegacy();
    void openReporterWithString(const QString& text, const QString& description);
    void logToReportView(const QString& text);
    void updateLogReportView(const QString& text);
    void copyIssueReport();
    QWidget* reportIssueWindow() const { return m_reportIssueWindow; }
    QString reportIssueText() const;
    void openSupportSite();
    void createSupportIssue();
    void openWebsite();
    void rateVantry();

    // ---- Logs
    void showDebugLog();
    void showProcessorLog();
    void openDebugLog();
    void setCurrentLogFilePath(const QString& path) { m_currentLogFilePath = path; }
    // ---- The Style menu and the style windows (AppControllerStyles.cpp)
    static constexpr qint64 kStyleNotFound = std::numeric_limits<qint64>::max();
    static constexpr const char* kStyleItemAction = "setPreviewStyleFromMenu:";
    void rebuildStyleMenu() override;
    void refreshStyleMenuSelection() override;
    void handleStyleMenuUpdated() override { rebuildStyleMenu(); }
    qint64 selectedStyleTagForDocument(QObject* document) const;
    void setPreviewStyleFromMenu(QAction* sender);
    void openGallery() override;
    void openStyleGenerator();
    void openStyleGeneratorForEditingStyleAtPath(const QString& path, const QString& name) override;
    void openStyleManagerWindow();
    void openStyleShare();
    void openBrowserExtensions();
    void showStyleStealer() { showStyleStealerWithURL(QString()); }
    void showStyleStealerWithURL(const QString& url);
    void showDingus(QAction* sender) { showDingusWithProcessor(sender, QString()); }
    void showDingusWithProcessor(QAction* sender, const QString& processor);
    void dingusLoad(QAction* sender);
    QWidget* styleGalleryWindow() const { return m_styleGalleryWindow; }
    QWidget* styleGeneratorWindow() const { return m_styleGeneratorWindow; }
    QObject* styleStealerController() const { return m_styleStealerController; }

    // ---- Scripting over the session bus (AppControllerScripting.cpp, VTScriptingObjects)
    // The application object's commands. Each finishes its command, now or later.
    void handleOpenScriptCommand(const VTScriptCommandPtr& command);
    // "open location": a URL command run for the user's own scripting (trusted as automation).
    void handleOpenLocationScriptCommand(const VTScriptCommandPtr& command);
    void handlePrintScriptCommand(const VTScriptCommandPtr& command);
    void handleSaveScriptCommand(const VTScriptCommandPtr& command);
    void handleQuitScriptCommand(const VTScriptCommandPtr& command);
    void handleCloseScriptCommand(const VTScriptCommandPtr& command);
    void handleCreateProfileScriptCommand(const VTScriptCommandPtr& command);
    void handleUpdateProfileScriptCommand(const VTScriptCommandPtr& command);
    void handleGetProfileScriptCommand(const VTScriptCommandPtr& command);
    // The one export command behind the ten export types ("markdown" ... "opml").
    void handleExportScriptCommand(const VTScriptCommandPtr& command, const QString& type);
    static const QStringList& scriptExportTypes();
    void handleOpenStreamingPreviewScriptCommand(const VTScriptCommandPtr& command);
    void handleOpenMarkdownScriptCommand(const VTScriptCommandPtr& command);
    void handlePreviewClipboardScriptCommand(const VTScriptCommandPtr& command);
    void handleCloseAllScriptCommand(const VTScriptCommandPtr& command);
    // The document an object stands for: a document itself, or a window's (brought to front).
    QObject* documentForScriptObject(QObject* object);
    // The Markdown document windows, front to back.
    QList<QWidget*> scriptingWindowsFrontToBack() const;
    // Every window activation is noted for the front-to-back order.
    void noteWindowActivated(QWidget* window);

    // Application properties.
    QStringList availableProcessors() const;
    QStringList previewStyleNames() const;
    // The name of the default preview style ("Default" when it has none).
    QString defaultStyle() const;
    // The setters leave everything as it was when the name matches nothing, and say why (no
    // error on success), so that a script hears of a style that was not applied.
    VTScriptCommandResult setDefaultStyle(const QString& name);
    // The key window's stylesheet name, else "Alpine".
    QString style() const;
    VTScriptCommandResult setStyle(const QString& name);
    // A window's style: the name of its document's selected style ("" when none).
    QString styleOfWindow(QWidget* window) const;
    VTScriptCommandResult setStyleOfWindow(QWidget* window, const QString& name);

    // Export profiles for scripts: the readers answer a fallback, never a scripting error;
    // choosing a profile that is not there is one.
    QString exportProfile() const;
    VTScriptCommandResult setExportProfile(const QString& name);
    QStringList profiles() const;
    QStringList getProfilesList() const;
    // {"name", "preferences"} with script values, or none.
    std::optional<QVariantMap> getProfileByName(const QString& name) const;
    QVariantMap getProfileInfo(const QString& name) const;
    QString getProfilePreference(const QString& key, const QString& profile) const;
    QString getPref(const QString& key, const QString& profile) const { return getProfilePreference(key, profile); }
    QVariant getPreference(const QString& key, const QString& profile) const;
    QString getPreferenceValue(const QString& key) const;
    // Stored values as a script holds them: booleans stay booleans, numbers numbers, reals
    // reals; data, colours and images a placeholder text; dates UTC text; lists and records
    // converted item by item.
    static QVariant convertValueForAppleScript(const QVariant& value);
    static QString textFormOfPreference(const QVariant& value);
    // Records keyed by four-character text: {"pnam": name, "pref": preferences record}.
    static QVariantMap createProfileRecordDescriptor(const QString& name, const QVariantMap& preferences);
    static QVariantMap createPreferencesRecordDescriptor(const QVariantMap& preferences);
    static QVariant createValueDescriptor(const QVariant& value);

    // The command-line utility's help page on the maker's site, in the browser; why it could
    // not be opened ("" when it was).
    QString installCommandLineTool();
    // The popover with the four MathJax package switches, below the sender.
    void showMathJaxPackages(QWidget* sender);
    QWidget* mathJaxPackagesPopover() const { return m_mathJaxPackagesPopover; }
    QObject* scriptingObjects() const { return m_scriptingObjects; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The Close and Minimize keys for a window that has no menu bar of its own.
    void addWindowShortcutsTo(QWidget* window);
    void addMenuBarKeysTo(QMainWindow* window);

  private:
    struct PendingTabOpen {
        QUrl url;
        DocumentCompletion completion;
    };
    struct HeldRequest {
        QStringList arguments;
        QString text;
        platform::instance::InstanceServer::Respond respond;
    };

    platform::UserDefaults& defaults() const;
    void openStep(const QStringList& paths, bool external);
    // A burst of files that would bring the windows past kManyWindows asks the user once; the
    // answer holds for every file of the burst, which ends when no files came for
    // kOpenBurstQuietMs. False while the files wait for the answer or were declined.
    bool admitsOpenBurst(const QStringList& documents, bool external);
    void openBurstAnswered(int answer);
    void noteOpenBurstActivity();
    void showOpeningFilesPanel(qsizetype count);
    void hideOpeningFilesPanel();
    void activateApplication();
    void installOpenDocumentsHandlers();
    void processHeldRequests();
    void runLaunchRestoration();
    // With nothing shown or on its way, the untitled document (its Open command).
    void openUntitledIfNothingShown();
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
    bool m_crashQuestionPending = false;
    bool m_restorationAwaitsCrashAnswer = false;
    bool m_launchFilesAwaitCrashAnswer = false;
    void crashRecoveryAnswered(int answer);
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
    // The launch's windows of the last session are on their way.
    bool m_restoringLaunchSession = false;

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
    enum class OpenBurstAnswer { None, Asking, OpenAll, Cancel };
    OpenBurstAnswer m_openBurstAnswer = OpenBurstAnswer::None;
    QStringList m_openBurstHeldPaths;
    bool m_openBurstHeldExternal = false;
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
    struct URLCommandRun;
    void runURLCommand(URLCommandRun& run);
    void completeURLCommand(const std::shared_ptr<URLCommandRun>& run);
    // Why the command failed at once ("" when it went on or finished).
    QString runMarkdownifyURLCommand(const std::shared_ptr<URLCommandRun>& run);
    void fetchPageForURLCommand(const std::shared_ptr<URLCommandRun>& run,
                                const decltype(AppServices::processURL)& fetch, const QString& url,
                                const QList<QHostAddress>& judged);
    void runAddStyleURLCommand(URLCommandRun& run, bool* completes);
    void runDefaultsURLCommand(URLCommandRun& run);
    void runHelpURLCommand(URLCommandRun& run);
    void runLoginURLCommand(URLCommandRun& run);
    bool readableForURLCommand(const QString& path) const;
    QObject* firstControllerDocument() const;
    QStringList m_currentEventPaths;   // the paths of that request

    // Menus.
    QMenuBar* m_mainMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QAction* m_selectTabMenuItem = nullptr;
    qint64 m_commandNumberMode = -1;
    QList<QMenu*> m_mainMenus;
    QMenu* m_styleMenu = nullptr;
    // A rebuild asked for while one runs (loading the style list posts its own update) runs
    // after it instead of adding a second set of items.
    bool m_rebuildingStyleMenu = false;
    bool m_styleMenuRebuildPending = false;
    void rebuildStyleMenuItems();
    QMenu* m_historyMenu = nullptr;
    QMenu* m_previewMenu = nullptr;
    QAction* m_historyItemsMenuItem = nullptr;
    QAction* m_debugMenuItem = nullptr;
    QAction* m_debugLevelMenuItem = nullptr;
    QAction* m_invertMenuItem = nullptr;
    QAction* m_openInEditorMenuItem = nullptr;
    QAction* m_useSelectionForFindMenuItem = nullptr;
    QPointer<QMenu> m_modifierMonitor;
    std::function<Qt::KeyboardModifiers()> m_modifierState;
    QPointer<QWidget> m_mainWindow;
    int m_beepCount = 0;
    QPointer<QMenu> m_dockMenu;
    quint64 m_globalHotkeyId = 0;
    quint64 m_globalRaiseHotkeyId = 0;
    QVariantMap m_baseURLs;

    // Panels.
    QPointer<QWidget> m_tempKeywordsHUD;
    QPointer<QPlainTextEdit> m_tempWordsField;
    QPointer<QPushButton> m_highlightButton;
    QPointer<QWidget> m_guidePanel;
    QPointer<platform::WebView> m_guideView;
    QPointer<QWidget> m_kbShortcutsPanel;
    QPointer<platform::WebView> m_kbShortcutsView;
    bool m_welcomeOpenDialogSuppressionPreviousState = false;
    bool m_welcomeAfterCancelledOpen = false;  // the Welcome window shown again after a cancelled Open dialog
    bool m_contentExtractorOpen = false;
    QPointer<QWidget> m_styleGalleryWindow;
    QPointer<QWidget> m_styleGeneratorWindow;
    QPointer<QObject> m_styleStealerController;
    quint64 m_styleStealerCloseObserver = 0;
    void insertStyleMenuFixedItems();

    // System-wide commands, transient previews and the other previews.
    bool workspaceOpenURL(const QUrl& url);
    // Opens a web page in the desktop's browser; says why when there is none to hand it to
    // (no handler, or one that is a file manager and would show a folder instead).
    void openWebPage(const QUrl& url);
    // A message the user reads, answered with OK.
    void tellUser(const QString& message, const QString& details);
    void tellNoOtherTab();
    bool workspaceRevealFile(const QString& path);
    QString runSavePanel(const VTSavePanelRequest& request);
    QString markdownFromHTML(const QString& html);
    void runWindowCommand(const std::function<void()>& open);
    void finishNewFile(const QString& path);
    void saveConfigurationArchive(QString& finalPath);
    void openPellixResults(const QList<QVariantMap>& results, bool newWindow, QPointer<QObject> document);
    bool m_darwinNotifyRegistered = false;
    QPointer<QObject> m_sessionBus;
    QPointer<QObject> m_scriptingObjects;
    QPointer<QWidget> m_mathJaxPackagesPopover;
    QList<QPointer<QWidget>> m_windowActivationOrder;  // most recent first
    void installScriptingObjects(QObject* bus);
    QPointer<QWidget> m_automationPreviousApplication;  // never set on Linux
    int m_backgroundDepth = 0;
    bool m_backgroundAwaitingDocument = false;
    QPointer<QObject> m_backgroundDocument;
    bool m_savedSuppressOpenDialog = false;
    bool m_savedProcessingURLEvent = false;
    bool m_isProcessingURLEvent = false;
    QList<QPointer<QWidget>> m_webPageProgressWindows;
    QPointer<QWidget> m_bookProgressWindow;
    QPointer<QLabel> m_bookStatusLabel;
    QPointer<QWidget> m_bookProgressIndicator;
    QPointer<QWidget> m_reportIssueWindow;
    QPointer<QWidget> m_reportIssueField;
    QPointer<QLabel> m_reportIssueDescriptionText;

    void buildMenuItems();
    QAction* addItem(QMenu* menu, const QString& title, const QString& action,
                     const QKeySequence& shortcut = QKeySequence(), int tag = 0);
    void validateMenu(QMenu* menu);
    void syncMergedMenu(QMenu* windowMenu, QMenu* mainMenu);
};
