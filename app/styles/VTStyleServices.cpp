/*
 * Connects the style list to the page builder and to the application shell. An adapter turns style
 * entries into plain variant maps and strings, so the page builder reads the list through its own
 * interface. Replaceable hooks for appearance, workspace, window openers and beep sit in one
 * mutex-guarded store, which the getters and setters below share. VTFillStyleAppServices ties this
 * together: it installs the desktop workspace and the openers at once, and fills the service table
 * with callbacks that do their work when called. The page builder gets its adapter only once
 * loadStyleList or VTInstallStyleServices has run.
 */
#include "app/styles/VTStyleServices.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <mutex>

#include "app/processing/FrontEndServices.h"
#include "app/preview/VTAppShell.h"
#include "app/preview/AppServices.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "platform/ui/Workspace.h"
#include "platform/core/SharedInstance.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Log.h"
#include "platform/ui/AppearanceSource.h"

namespace {

// The replaceable parts, guarded by `mutex`. A null appearance or workspace means that the getter
// makes the default one on its next call; an empty beep means the toolkit's own sound.
struct Hooks {
    std::mutex mutex;
    std::shared_ptr<VTStyleAppearance> appearance;
    std::shared_ptr<VTStyleWorkspace> workspace;
    VTStyleWindowOpeners openers;
    std::function<void()> beep;
};

// The store is allocated once and never deleted, so code that runs while static objects are being
// destroyed can still use the hooks. The static local makes the first call thread-safe.
Hooks& hooks() {
    static Hooks* h = new Hooks();
    return *h;
}

// The style list as the page builder reads it.
class FrontEndStyleList : public processing::StyleManager {
  public:
    QVariantList orderedEntries() override {
        QVariantList out;
        // A local list, not a reference into the manager, is walked here, one map per entry and in
        // the manager's order.
        const QList<VTStyleEntry> entries = VTStyleManager::sharedManager().orderedEntries();
        out.reserve(entries.size());
        for (const VTStyleEntry& entry : entries) out << entry.values();
        return out;
    }
    // No CSS and empty CSS look the same to the caller: both arrive as an empty string.
    QString cssContentsForEntryIdentifier(const QString& identifier) override {
        return VTStyleManager::sharedManager().cssContentsForEntryIdentifier(identifier).value_or(
            QString());
    }
    // Has three outcomes that callers must keep apart: an empty string when the user's choice is
    // no style at all, nullopt when the chosen style can't be resolved to a file, and otherwise
    // the path. Merging the first two would turn "no style" into the fallback style.
    std::optional<QString> defaultStylesheetPath() override {
        VTStyleManager& list = VTStyleManager::sharedManager();
        const qint64 index = VTStyleManager::resolvedDefaultPreviewStyleIndex();
        // Tested before the lookup, because the "none" tag is a choice of its own and not an entry
        // to fetch.
        if (VTStyleManager::isPreviewStyleNoneTag(index)) return QString("");
        const VTStyleEntry entry = list.entryAtIndex(index);
        if (entry.isNull()) return std::nullopt;
        // A built-in entry is located by its resource name, so its own path is not consulted; only
        // custom entries reach the file check below.
        if (entry.isBuiltin()) {
            const QString path = VTStyleManager::builtinStylesheetPath(entry.bundleResource());
            if (path.isEmpty()) return std::nullopt;
            return path;
        }
        // A custom style whose file is gone falls back to the built-in style.
        if (entry.path().isEmpty() || !QFileInfo(entry.path()).isFile()) return std::nullopt;
        return entry.path();
    }
    bool isStylesheetPath(const QString& path) override {
        return VTSassCompiler::isStylesheetPath(path);
    }
    QVariantList enabledEntries() override {
        return maps(VTStyleManager::sharedManager().enabledEntries());
    }
    QVariantList builtinEntries() override {
        return maps(VTStyleManager::sharedManager().builtinEntries());
    }
    QVariantMap entryAtIndex(qint64 index) override {
        return VTStyleManager::sharedManager().entryAtIndex(index).values();
    }
    qint64 indexForEntryWithIdentifier(const QString& identifier) override {
        return VTStyleManager::sharedManager().indexForEntryWithIdentifier(identifier);
    }
    QVariantMap styleEntryWithIdentifier(const QString& identifier) override {
        return VTStyleManager::sharedManager().styleEntryWithIdentifier(identifier).values();
    }
    QVariantMap entryForLegacyStyleNumber(qint64 number) override {
        return VTStyleManager::sharedManager().entryForLegacyStyleNumber(number).values();
    }
    qint64 resolvedDefaultPreviewStyleIndex() override {
        return VTStyleManager::resolvedDefaultPreviewStyleIndex();
    }
    bool isPreviewStyleNoneIdentifier(const QString& identifier) override {
        return VTStyleManager::isPreviewStyleNoneIdentifier(identifier);
    }
    QString builtinStylesheetPath(const QString& bundleResource) override {
        return VTStyleManager::builtinStylesheetPath(bundleResource);
    }
    bool pathUsesSass(const QString& path) override { return VTSassCompiler::pathUsesSass(path); }
    // `error` may be null and is written only on failure. After a success it keeps its former
    // content, so callers should judge by the returned optional.
    std::optional<QString> cssForStylesheetAtPath(const QString& path, QString* error) override {
        VTError failure;
        std::optional<QString> css = VTSassCompiler::cssForStylesheetAtPath(path, &failure);
        if (!css && error) *error = failure.message;
        return css;
    }
    QString lastErrorMessageForPath(const QString& path) override {
        return VTSassCompiler::lastErrorMessageForPath(path);
    }

  private:
    static QVariantList maps(const QList<VTStyleEntry>& entries) {
        QVariantList out;
        out.reserve(entries.size());
        for (const VTStyleEntry& entry : entries) out << entry.values();
        return out;
    }
};

}  // namespace

// The widget is ignored here: the answer is the same for every window. An override may use it.
bool VTStyleAppearance::systemPrefersDarkAppearance(const QWidget* /*widget*/) {
    // The same answer the preview pages get: the desktop portal's colour scheme, else the palette.
    return platform::AppearanceSource::shared().isDark();
}

// The base workspace opens nothing: it logs the path and reports false, so callers work before a
// real workspace is installed.
bool VTStyleWorkspace::revealFile(const QString& path) {
    DDLogInfo(QStringLiteral("[Style Manager] No workspace to reveal %1").arg(path));
    return false;
}

bool VTStyleWorkspace::openFileWithDefaultApplication(const QString& path) {
    DDLogInfo(QStringLiteral("[Style Manager] No workspace to open %1").arg(path));
    return false;
}

// Returns a shared pointer, so a caller can go on using its object even if another one is set
// meanwhile. Never returns null.
std::shared_ptr<VTStyleAppearance> VTStyleAppearanceSource() {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    if (!h.appearance) h.appearance = std::make_shared<VTStyleAppearance>();
    return h.appearance;
}

// Passing null brings back the default, which the getter creates on its next call.
void VTSetStyleAppearanceSource(std::shared_ptr<VTStyleAppearance> appearance) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    h.appearance = std::move(appearance);
}

std::shared_ptr<VTStyleWorkspace> VTStyleWorkspaceInUse() {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    if (!h.workspace) h.workspace = std::make_shared<VTStyleWorkspace>();
    return h.workspace;
}

void VTSetStyleWorkspace(std::shared_ptr<VTStyleWorkspace> workspace) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    h.workspace = std::move(workspace);
}

// Hands out a copy, so the openers run without the lock held. Members that were never set are
// empty functions, which a caller must test before calling.
VTStyleWindowOpeners VTStyleOpeners() {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    return h.openers;
}

void VTSetStyleOpeners(VTStyleWindowOpeners openers) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    h.openers = std::move(openers);
}

void VTStyleBeep() {
    // Copied under the lock and called after its release: the mutex is not recursive, so a beep
    // function that itself used one of these hooks would deadlock if called inside the block.
    std::function<void()> beep;
    {
        Hooks& h = hooks();
        std::lock_guard lock(h.mutex);
        beep = h.beep;
    }
    if (beep)
        beep();
    else
        QApplication::beep();
}

void VTSetStyleBeep(std::function<void()> beep) {
    Hooks& h = hooks();
    std::lock_guard lock(h.mutex);
    h.beep = std::move(beep);
}

// Copies the current services, replaces only the style manager and sets the result, so the other
// services stay as they were. Calling it again merely installs a fresh adapter, which holds no
// state.
void VTInstallStyleServices() {
    processing::FrontEndServices services = *processing::frontEndServices();
    services.styleManager = std::make_shared<FrontEndStyleList>();
    processing::setFrontEndServices(services);
}

namespace {

// The desktop's own file manager and default applications.
class VTDesktopStyleWorkspace : public VTStyleWorkspace {
  public:
    bool revealFile(const QString& path) override {
        if (platform::Workspace::revealFile(path)) return true;
        DDLogWarn(QStringLiteral("[Style Manager] Could not reveal %1").arg(path));
        return false;
    }
    bool openFileWithDefaultApplication(const QString& path) override {
        if (platform::Workspace::openFile(path)) return true;
        DDLogWarn(QStringLiteral("[Style Manager] No application opened %1").arg(path));
        return false;
    }
};

}  // namespace

// Replaces whatever workspace was set before, so a custom one must be set after this call.
void VTInstallDesktopStyleWorkspace() {
    VTSetStyleWorkspace(std::make_shared<VTDesktopStyleWorkspace>());
}

void VTFillStyleAppServices(AppServices& services) {
    // Open Folder, Reveal and Edit of the style windows reach the desktop.
    VTInstallDesktopStyleWorkspace();
    // The adapter is installed before the list is loaded.
    services.loadStyleList = [] {
        VTInstallStyleServices();
        VTStyleManager::sharedManager().ensureLoaded();
    };
    services.customStylesDirectory = [] { return VTStyleManager::customStylesDirectoryPath(); };
    // The shell is looked up at each call instead of being captured, so this table can be filled
    // before a shell exists; without one the call does nothing. The other shell callbacks follow
    // the same pattern.
    services.rebuildStyleMenu = [] {
        if (VTAppShell* controller = VTAppShell::shared()) controller->rebuildStyleMenu();
    };
    services.refreshStyleMenuSelection = [] {
        if (VTAppShell* controller = VTAppShell::shared())
            controller->refreshStyleMenuSelection();
    };
    services.handleStyleMenuUpdated = [] {
        if (VTAppShell* controller = VTAppShell::shared()) controller->handleStyleMenuUpdated();
    };
    // Uses a static function, so it needs no shell and always gives an answer.
    services.normalizedSyntaxStyleName = [](const QString& name) {
        return VTAppShell::normalizedSyntaxStyleName(name);
    };
    services.openStyleManagerWindow = [] {
        // One style manager window for the run, made on first request. Not a child of the
        // application object: its widgets would go after the toolkit when the program ends.
        platform::sharedInstance<VTStyleManagerWindowController>([] {
            return new VTStyleManagerWindowController();
        }).showWindow();
    };
    VTStyleWindowOpeners openers;
    openers.openStyleGallery = [] {
        if (VTAppShell* controller = VTAppShell::shared()) controller->openGallery();
    };
    openers.openStyleGeneratorForEditingStyleAtPath = [](const QString& path, const QString& name) {
        if (VTAppShell* controller = VTAppShell::shared())
            controller->openStyleGeneratorForEditingStyleAtPath(path, name);
    };
    // Replaces the whole set of openers, not just the two filled in above: any other opener set
    // earlier is dropped.
    VTSetStyleOpeners(openers);
}
