#pragma once
// The launch and quit steps of AppController that belong to other parts of the application
// (styles, announcements, help, rules, settings, publishing, menus, URL commands, system-wide
// notifications). Each is a replaceable function; a service nobody installed does nothing, or
// gives the empty answer stated beside it, so that launch runs every step with or without the
// parts that fill them.
#include <QHostAddress>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/Workspace.h"

class QMenu;
class QObject;
class QWidget;
class VTMarsEditBooks;

// One conversion run of web pages: Cancel sets its flag, and only its own fetches stop.
struct VTWebPageRun {
    std::atomic<bool> cancelled{false};
    // Set before the run starts, for a URL handed over from outside: the addresses its host was
    // judged by, which its fetches of that host connect to (see platform::HTTPFetchPin).
    QString pinnedHost;
    QList<QHostAddress> pinnedAddresses;
};

// What a save panel asks.
struct VTSavePanelRequest {
    QString title;
    QString nameFieldValue;
    QString directoryPath;
    QStringList allowedExtensions;  // without dots, in order
    bool canCreateDirectories = true;
    bool extensionHidden = false;
};

#include "app/preview/VTURLRequest.h"
#include "platform/core/InstanceChannel.h"

struct VTURLEventReply {
    platform::instance::Reply reply = platform::instance::Reply::Failure;
    QString reason;
    bool pending = false;  // the request's whenDone tells how the command ended
};

struct AppServices {
    // Menus.
    std::function<void()> installPerWindowScrollToEditMenuItem;
    std::function<void()> rebuildStyleMenu;
    // Marks the active style in the Style menu as it opens.
    std::function<void()> refreshStyleMenuSelection;
    std::function<void()> handleStyleMenuUpdated;
    std::function<void()> installViewFeatureMenus;
    std::function<void()> installPublishMenu;
    std::function<void()> updateQuickActionPaletteMenuShortcut;
    // The command-E assignment (true: command-E opens the external editor).
    std::function<void(bool openInEditor)> commandEisOpenInEditor;

    // Styles. Unset: nothing loaded, AppController::wordStyles(), the support folder's "Custom
    // CSS Styles" and "Custom Word Styles", and the name unchanged.
    std::function<void()> loadStyleList;
    std::function<QStringList()> wordStyles;
    std::function<QString()> customStylesDirectory;
    std::function<QString()> customWordStylesDirectory;
    std::function<QString(const QString& name)> normalizedSyntaxStyleName;

    // Onboarding and help. Unset `showOverview`: there is no welcome window, so the launch
    // goes on as if it had been closed at once.
    std::function<void(bool versionChanged)> checkForAnnouncements;
    std::function<void()> preloadHelpWindow;
    std::function<void()> closeHelpWindow;
    std::function<void()> showOverview;

    // Document intelligence.
    std::function<void()> refreshDocumentIntelligenceAvailability;
    std::function<void()> updateDocumentIntelligenceMenuVisibility;

    // Settings, rules and hot keys.
    std::function<void()> migratePreferencesFromSandbox;
    std::function<void()> applyDefaultExternalAppsIfNeeded;
    std::function<void()> migrateOldProcessorSettings;
    std::function<void()> registerRuleShortcuts;
    std::function<void()> bindGlobalHotkeys;
    // Unset: no file is a preferences file.
    std::function<bool(const QUrl& url)> isVantryPreferencesFileURL;
    std::function<void(const QUrl& url)> importPreferencesFromExternalURL;

    // Outside commands.
    std::function<void(const QString& folderPath)> reviewQueueDidChange;
    std::function<void()> registerDarwinNotifications;
    // A URL of the application's schemes. Unset: refused ("URL commands are not available").
    std::function<VTURLEventReply(const QUrl& url)> handleGetURLEvent;
    // The same with the URL's text as written, its origin and a text handed over beside it
    // (VTInstallURLCommandServices sets both). Unset: `handleGetURLEvent`.
    std::function<VTURLEventReply(const VTURLRequest& request)> handleURLRequest;
    // The publishing service's sign-in URL ("login" command). Unset: logged, nothing happens.
    std::function<void(const QUrl& url)> handleLoginURL;
    // The same with the URL's text as it arrived (a parsed URL lower-cases its host); preferred
    // over `handleLoginURL` when set.
    std::function<void(const QString& urlText)> handleLoginURLText;
    // The visible frames of the screens, bottom-up, the primary first. Unset: the screens.
    std::function<QList<QRectF>()> displayFrames;
    // Starts an application by its desktop entry id, without arguments (a URL command's
    // "x-success"). Unset: the desktop's launcher.
    std::function<bool(const QString& desktopId)> launchApplication;
    // What the question before such a start names: the application of a desktop id, and the
    // one that opens links of a scheme (empty id: none). Unset: the desktop's answers.
    std::function<platform::ApplicationInfo(const QString& desktopId)> applicationForDesktopId;
    std::function<platform::ApplicationInfo(const QString& scheme)> defaultApplicationForScheme;
    // Whether the stored settings differ from the snapshot the settings window took (a URL's
    // "defaults" refreshes the previews only then). Unset: they differ.
    std::function<bool()> defaultsDifferFromSettingsSnapshot;
    // Whether the process may read the path. Unset: the system's answer.
    std::function<bool(const QString& path)> isReadablePath;

    // ---- What the menus reach (unset: the stated default).
    // The Dingus. Unset `showDingus`: "Open in Dingus" logs that the bench is not available;
    // unset `isDingusWindow`: no window is the Dingus.
    std::function<void(const QUrl& sourceURL, const QString& markdown)> showDingus;
    // The same for text from elsewhere (a URL command's, a transient preview's): the bench
    // shows its renders without scripts. Unset: `showDingus`.
    std::function<void(const QString& markdown)> showDingusWithOutsideText;
    // Whether the bench holds text the user typed and has not saved. Unset: it holds none.
    std::function<bool()> dingusHasUnsavedText;
    std::function<bool(const QWidget* window)> isDingusWindow;
    // The Dingus window shown (with that processor chosen when the name is not empty), and
    // its load action. Unset: logged, nothing opens.
    std::function<void(const QString& processor)> showDingusWithProcessor;
    std::function<void()> dingusLoad;
    // The style manager window (unset: logged, nothing opens) and the Settings window on a
    // section (unset: presentSettings).
    std::function<void()> openStyleManagerWindow;
    std::function<void(const QString& section)> presentSettingsSection;
    // The rule items of the Preview menu and its rule submenus for the front document. Unset:
    // the menus keep their items.
    std::function<void(QMenu* menu)> updateTessaryPreviewMenusForCurrentDocument;
    // Quick navigation: the command palette (unset: not offered, a beep), quick open, the
    // welcome window's pages and the built-in help window (unset: the help book).
    std::function<bool()> isQuickActionPaletteVisible;
    std::function<void()> dismissQuickActionPalette;
    std::function<void(QWidget* window)> presentQuickActionPalette;
    std::function<void(QWidget* window)> presentTabQuickOpen;
    std::function<void()> presentOverviewQuickConfig;
    std::function<void()> closeWelcome;
    std::function<bool()> isWelcomeOverviewVisible;
    std::function<void()> presentCLIInstructions;
    std::function<void()> showInternalHelp;
    std::function<void()> showLatestAnnouncement;
    // Settings. Unset `presentSettings`: logged, nothing opens. `openTessaryWindow` is the
    // rules window as the Settings' button opens it (unset: nothing opens).
    std::function<void()> validateCustomStyles;
    std::function<void()> presentSettings;
    std::function<void()> openTessaryWindow;
    // The review queue's store: review mode for a folder. Unset: logged, nothing stored.
    std::function<void(const QString& canonicalFolderPath, bool enabled)> setReviewModeEnabled;
    // The content extractor (unset: logged, nothing opens); `url` may be empty.
    std::function<void(const QString& url)> showContentExtractor;
    // The language model: whether a backend is configured (unset: none, the menu items stay
    // hidden) and a fresh look at it.
    std::function<bool()> documentIntelligenceMenuVisible;
    // New files, clipboard and streaming previews (unset: logged, nothing opens).
    std::function<void()> newEmptyFile;
    std::function<void()> openClipboardPreview;
    std::function<void(bool raise)> openStreamingClipboardWindow;
    // Brings the application in front of the others (unset: the front window is activated).
    std::function<void()> activateApplication;

    // ---- Previews of rich text, web pages and other applications (unset: the stated default)
    // HTML to Markdown. Unset: the program's HTMLToMarkdownConverter, a new one per call.
    std::function<QString(const QString& html)> markdownFromHTML;
    // An HTML page (UTF-8 text) from RTF bytes; nullopt when the reader refuses them. Unset:
    // the program's RTF reader.
    std::function<std::optional<QString>(const QByteArray& rtf)> htmlFromRTF;
    // The web-page fetch service: fetches one page and converts its main content, blocking
    // the calling background thread; {"title", "markdown", "sourceURL"} and, on failure,
    // "error". Once `run` is cancelled it gives an empty result; it never cancels another
    // run. Unset: no service, every page gives an empty result with "error" (logged).
    std::function<QVariantMap(const QString& url, const std::shared_ptr<VTWebPageRun>& run)>
        processURL;
    // MarsEdit's blogs and the book generator. Unset: MarsEdit is never running.
    std::shared_ptr<VTMarsEditBooks> marsEditBooks;

    // ---- Windows the system-wide commands open (unset: logged, nothing opens)
    // "stylemanager", "stylegallery" or "stylestealer"; false when not available. Unset: the
    // application's own Style menu openers.
    std::function<bool(const QString& window)> openStyleWindow;
    // The built-in help at a page. Unset: the help book.
    std::function<void(const QString& page)> openHelpToPage;
    // The document's Scrivener filter panel; false when it has none.
    std::function<bool(QObject* document)> showScrivenerFilterPanel;

    // ---- Diagnostics
    // The settings' preferences export (JSON). Unset: the stored settings as a JSON object.
    std::function<std::optional<QByteArray>(QString* error)> exportedPreferencesJSONData;

    // ---- The desktop (unset: platform::Workspace)
    std::function<bool(const QUrl& url)> workspaceOpenURL;
    std::function<bool(const QString& path)> workspaceOpenFile;
    std::function<bool(const QString& path)> workspaceRevealFile;
    // A desktop entry's path or a program's path.
    std::function<bool(const QString& path, const QString& application)> workspaceOpenFileWithApplication;
    // A save panel; the chosen path, or "" when cancelled. Unset: the toolkit's dialog.
    std::function<QString(const VTSavePanelRequest& request)> runSavePanel;
};
