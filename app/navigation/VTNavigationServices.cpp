/*
 * Fills the shell's service slots with closures for the command palette, quick open, help, the
 * welcome window and announcements. Installing them registers one default and stores the closures;
 * a controller is reached when its slot is called. In the other direction, host structs hand the
 * palette, the welcome window and the announcement manager callbacks into the shell. Callbacks
 * that need the shell look up VTAppShell::shared() on each call and do nothing, or return an empty
 * value, when it is null.
 */
#include "app/navigation/VTNavigationServices.h"

#include <QMenu>
#include <QMenuBar>

#include "app/document/VTDocumentLookups.h"
#include "app/navigation/QuickActionPanelController.h"
#include "app/navigation/TabQuickOpenPanelController.h"
#include "app/navigation/VTAnnouncementManager.h"
#include "app/navigation/VTHelpController.h"
#include "app/navigation/VTWelcomeWindowController.h"
#include "app/preview/VTAppShell.h"
#include "app/preview/AppServices.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

// Built on the first call and never deleted, so the controller and the host closures passed to it
// last until the process ends and no destructor runs at exit.
QuickActionPanelController& palette() {
    static QuickActionPanelController* p = [] {
        VTQuickActionPaletteHost host;
        host.isPaletteShortcut = [](const QKeyEvent* e) {
            VTAppShell* app = VTAppShell::shared();
            return app && app->eventIsActionPaletteShortcut(e);
        };
        host.currentDocument = [] {
            VTAppShell* app = VTAppShell::shared();
            return app ? app->currentMarkdownDocument() : nullptr;
        };
        host.runScript = [](QObject* document, const QString& script) {
            // An object that does not resolve to a document is skipped and the script is dropped.
            if (auto* doc = vtdocument::documentFromObject(document)) vtdocument::runJavascript(*doc, script);
        };
        return new QuickActionPanelController(host);
    }();
    return *p;
}

TabQuickOpenPanelController& quickOpen() {
    static TabQuickOpenPanelController* p = new TabQuickOpenPanelController();
    return *p;
}

// Returns a new host by value for each presentation. Its closures hold no pointer to the shell, so
// a host may be kept longer than the call that made it.
VTWelcomeHost welcomeHost() {
    VTWelcomeHost host;
    host.welcomeOverviewWillPresent = [] {
        if (VTAppShell* app = VTAppShell::shared()) app->welcomeOverviewWillPresent();
    };
    host.welcomeOverviewDidClose = [] {
        if (VTAppShell* app = VTAppShell::shared()) app->welcomeOverviewDidClose();
    };
    host.quickConfigPresetsInjectionScript = [] {
        VTAppShell* app = VTAppShell::shared();
        return app ? app->quickConfigPresetsInjectionScript() : QString();
    };
    host.quickSetup = [](const QString& key) {
        VTAppShell* app = VTAppShell::shared();
        return app ? app->quickSetup(key) : QString();
    };
    // Shared by the two settings callbacks. Custom styles are validated first, before either way
    // of opening the settings. A named section needs the presentSettingsSection slot; with no
    // section, or with that slot unset, the general preferences open instead.
    auto settings = [](const QString& section) {
        VTAppShell* app = VTAppShell::shared();
        if (!app) return;
        AppServices& s = app->services();
        if (s.validateCustomStyles) s.validateCustomStyles();
        if (!section.isEmpty() && s.presentSettingsSection)
            s.presentSettingsSection(section);
        else
            app->openPreferences();
    };
    // The helper is captured by value because it is a local of this function; a reference would
    // dangle as soon as the host is returned.
    host.openSettings = [settings] { settings(QString()); };
    host.openProcessorSettings = [settings] { settings(QStringLiteral("Processor")); };
    host.openTessary = [] {
        VTAppShell* app = VTAppShell::shared();
        if (app && app->services().openTessaryWindow) app->services().openTessaryWindow();
    };
    host.handleApplicationURL = [](const QUrl& url) {
        VTAppShell* app = VTAppShell::shared();
        if (app && app->services().handleGetURLEvent)
            app->services().handleGetURLEvent(url);
        else
            DDLogInfo(QStringLiteral("[Welcome] URL commands are not available: %1").arg(url.toString()));
    };
    return host;
}

// The host is set inside the static initializer, so it is in place before the first check or
// presentation made through this function, and it is set only once here.
VTAnnouncementManager& announcements() {
    static VTAnnouncementManager* manager = [] {
        VTAnnouncementManager* m = &VTAnnouncementManager::sharedManager();
        VTAnnouncementHost host;
        host.setSuppressOpenDialog = [](bool on) {
            if (VTAppShell* app = VTAppShell::shared()) app->setSuppressOpenDialog(on);
        };
        host.showFileOpenDialogIfNoDocuments = [] {
            VTAppShell* app = VTAppShell::shared();
            if (app && app->openDocuments().isEmpty()) app->showFileOpenDialog();
        };
        m->setHost(host);
        return m;
    }();
    return *manager;
}

}  // namespace

QMenu* VTPreviewGearMenuForDocument(QObject* document) {
    if (!document) return nullptr;
    // An unset property, or one holding something other than a QMenu, yields null here and falls
    // through to the search of the window's children.
    if (auto* menu = qobject_cast<QMenu*>(document->property("previewGearMenu").value<QObject*>())) return menu;
    if (auto* doc = vtdocument::documentFromObject(document))
        if (QWidget* window = vtdocument::windowForSheetOf(*doc))
            return window->findChild<QMenu*>(QStringLiteral("previewGearMenu"));
    return nullptr;
}

void VTInstallNavigationServices(AppServices& services) {
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        {{QString::fromLatin1(VTAnnouncementManager::kBaseURLSetting), QString()}});

    // The command palette and quick open.
    services.isQuickActionPaletteVisible = [] { return palette().isPaletteVisible(); };
    services.dismissQuickActionPalette = [] { palette().dismiss(); };
    // The action list is collected again each time the palette is presented, so it follows the
    // current menus and document. Without a shell both the menu entries and the document stay
    // empty, and the palette is still presented.
    services.presentQuickActionPalette = [](QWidget* window) {
        VTAppShell* app = VTAppShell::shared();
        VTQuickActionSource source;
        if (app && app->mainMenu()) source.mainMenuEntries = app->mainMenu()->actions();
        QObject* document = app ? app->currentMarkdownDocument() : nullptr;
        // This flag decides whether the collector adds the gear menu and the preview commands at
        // all; a null document leaves just the main menu's actions.
        source.hasDocument = document != nullptr;
        source.gearMenu = VTPreviewGearMenuForDocument(document);
        palette().setQuickActions(VTQuickActionCollector::collectActions(source));
        palette().presentForWindow(window);
    };
    services.presentTabQuickOpen = [](QWidget* window) { quickOpen().presentForWindow(window); };

    // The built-in help.
    services.preloadHelpWindow = [] { VTHelpController::sharedHelpController()->window(); };
    services.closeHelpWindow = [] {
        // Uses the existing controller only, so closing help does nothing when there is none.
        if (VTHelpController* help = VTHelpController::existingSharedHelpController()) help->closeWindow();
    };
    services.showInternalHelp = [] {
        VTHelpController* help = VTHelpController::sharedHelpController();
        // Passes the controller its own current page, so help reopens where it was rather than at
        // a fixed page.
        help->showHelpPage(help->page());
    };
    services.openHelpToPage = [](const QString& page) {
        VTHelpController::sharedHelpController()->showHelpPage(page);
    };

    // The welcome window.
    services.showOverview = [] { VTWelcomeWindowController::sharedController().presentOverview(welcomeHost()); };
    services.presentOverviewQuickConfig = [] {
        VTWelcomeWindowController::sharedController().presentOverviewQuickConfig(welcomeHost());
    };
    services.presentCLIInstructions = [] {
        VTWelcomeWindowController::sharedController().presentCLIInstructions(welcomeHost());
    };
    services.closeWelcome = [] { VTWelcomeWindowController::sharedController().closeWelcome(); };
    services.isWelcomeOverviewVisible = [] { return VTWelcomeWindowController::sharedController().isVisible(); };

    // Announcements.
    services.checkForAnnouncements = [](bool versionChanged) {
        if (versionChanged)
            announcements().forceCheckForAnnouncements();
        else
            announcements().checkForAnnouncementsIfNeeded();
    };
    services.showLatestAnnouncement = [] { announcements().showLatestAnnouncement(); };
}
