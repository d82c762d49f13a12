/*
 * Keeps the unsaved-changes state of the settings by comparing the current defaults with a
 * snapshot of them. Setting a snapshot starts the comparison. After an edit the flag is computed
 * again, and saving posts an update notification, takes a new snapshot and clears the flag. The
 * export windows reach this state through hooks installed during static initialization, and a
 * notification about changed rules sets the flag directly. The remaining methods open helper
 * windows, reset warnings, tidy the stored style list and store the choice of external
 * applications.
 */
#include "app/settings/AppPrefsWindowController.h"

#include <QFileInfo>

#include "app/export/VTExportSettingsHooks.h"
#include "app/preview/VTExternalApplications.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "app/settings/AppPrefsDelegate.h"
#include "app/settings/VTInstalledApps.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "app/settings/VTSettingsWindowController.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {
using platform::defaults;
}  // namespace

AppPrefsWindowController& AppPrefsWindowController::sharedPrefsWindowController() {
    return platform::sharedInstance<AppPrefsWindowController>([] { return new AppPrefsWindowController(); });
}

AppPrefsWindowController::AppPrefsWindowController() {
    m_rulesObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("tessaryRulesChanged"), [this](const platform::Notification&) { tessaryRulesChanged(); });
}

// The rules callback captures this, so its registration has to end with the object. A token of 0
// means that the observer was never registered.
AppPrefsWindowController::~AppPrefsWindowController() {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (m_rulesObserver) center.removeObserver(m_rulesObserver);
    if (m_styleMenuObserver) center.removeObserver(m_styleMenuObserver);
    if (m_defaultsColorObserver) center.removeObserver(m_defaultsColorObserver);
}

void AppPrefsWindowController::storeWindowState(const QVariant& value, const QString& key) {
    // Also into the snapshot, so that showing a pane or moving a window never counts as a
    // change that needs a refresh.
    defaults().setObject(value, key);
    if (!m_hasOrigDefaults) return;
    // Reads the value back instead of inserting the argument, so the snapshot holds the form the
    // defaults return and later comparisons match.
    m_origDefaults.insert(key, defaults().objectForKey(key));
}

void AppPrefsWindowController::setOrigDefaults(const QVariantMap& snapshot) {
    m_origDefaults = snapshot;
    m_hasOrigDefaults = true;
}

namespace {

// The export windows flag changed preferences and open the Settings through these, from the
// program's start.
const bool g_exportWindowsAskTheSettings = [] {
    // The constant exists only so that its initializer installs the hooks. Each lambda asks for
    // the shared controller when it is called, so installing them does not construct it.
    VTExportSettingsHooks hooks;
    hooks.setPreferencesDirty = [](bool dirty) {
        AppPrefsWindowController::sharedPrefsWindowController().setIsDirty(dirty);
    };
    hooks.togglePreferencesDirty = [] {
        AppPrefsWindowController::sharedPrefsWindowController().togglePrefsDirty();
    };
    hooks.observePreferencesDirty = [](QObject* receiver, std::function<void(bool)> changed) {
        // The receiver is the connection's context object, so Qt drops the connection when the
        // receiver is destroyed.
        return QObject::connect(&AppPrefsWindowController::sharedPrefsWindowController(),
                                &AppPrefsWindowController::isDirtyChanged, receiver,
                                std::move(changed));
    };
    hooks.presentSettingsSection = [](const QString& section) {
        VTSettingsWindowController::shared().presentWithSectionPage(section);
    };
    VTExportSettingsHooks::install(hooks);
    return true;
}();

}  // namespace

// The signal goes out only on a real change, and after the flag is stored, so a slot that calls
// isDirty() sees the new value.
void AppPrefsWindowController::setIsDirty(bool dirty) {
    if (m_isDirty == dirty) return;
    m_isDirty = dirty;
    Q_EMIT isDirtyChanged(dirty);
}

const QSet<QString>& AppPrefsWindowController::preferenceKeysThatDoNotRequirePreviewRefresh() {
    static const QSet<QString> keys = {
        QStringLiteral("restoreWindowsOnLaunch"),      QStringLiteral("NSQuitAlwaysKeepsWindows"),
        QStringLiteral("VantryUserKeepsWindowsPref"),  QStringLiteral("VantryUserKeepsWindowsPrefWasUnset"),
        QStringLiteral("returnFocusToPreviousAppOnUpdate"), QStringLiteral("bringUpdatedDocumentToFront"),
        QStringLiteral("raiseWindowOnUpdate"),         QStringLiteral("transparentInBackground"),
        QStringLiteral("alphaLevel")};
    return keys;
}

// Ignored keys are removed from both maps, so adding, changing or deleting one makes no
// difference. If only "alphaLevel" goes from 1.0 to 0.8, the maps stay equal and the result is
// false; a changed "customCSS" gives true, and restoring its old value gives false again.
bool AppPrefsWindowController::currentDefaultsRequirePreviewRefresh() {
    const auto& shared = sharedPrefsWindowController();
    if (!shared.m_hasOrigDefaults) return false;
    QVariantMap before = shared.m_origDefaults;
    QVariantMap now = defaults().dictionaryRepresentation();
    for (const QString& key : preferenceKeysThatDoNotRequirePreviewRefresh()) {
        before.remove(key);
        now.remove(key);
    }
    return before != now;
}

// Does not flip the flag but computes it afresh, so undoing an edit by hand also clears it.
void AppPrefsWindowController::togglePrefsDirty() {
    sharedPrefsWindowController().setIsDirty(currentDefaultsRequirePreviewRefresh());
}

void AppPrefsWindowController::tessaryRulesChanged() {
    sharedPrefsWindowController().setIsDirty(true);
}

void AppPrefsWindowController::sendPreferenceUpdateNotification() {
    // Ends an edit in progress in this window first.
    if (isWindowLoaded() && window()->focusWidget()) window()->focusWidget()->clearFocus();
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("preferencesUpdatedNotification"));
}

// The snapshot is read after the notification is posted, so defaults changed by then count as
// saved. Clearing the flag comes last, once snapshot and defaults agree.
void AppPrefsWindowController::savePrefsAndRefresh() {
    defaults().synchronize();
    sendPreferenceUpdateNotification();
    setOrigDefaults(defaults().dictionaryRepresentation());
    setIsDirty(false);
}

void AppPrefsWindowController::resetAlerts() {
    auto& d = defaults();
    d.setBool(false, QStringLiteral("openFileInFinderWithoutAsking"));
    d.setBool(false, QStringLiteral("neverOpenFileInFinder"));
    d.setBool(true, QStringLiteral("warnAboutFileSize"));
    d.setObject(QStringLiteral("ask"), QStringLiteral("openMDLinksInNewWindow"));
    MultiMarkdown::taskCheckboxResetAlertsInDefaults(d);
}

void AppPrefsWindowController::openTessaryWindow() {
    togglePrefsDirty();
    if (const auto& show = VTSettingsEnv().showTessaryWindow)
        show();
    else
        DDLogInfo(QStringLiteral("[Settings] The rules window is not available in this build"));
}

// The manager is created on first use and the same one is shown again afterwards.
void AppPrefsWindowController::openStyleManagerWindow() {
    if (!m_styleManager) m_styleManager = new VTStyleManagerWindowController(this);
    m_styleManager->showWindow();
}

// Off the main thread the work is queued there and the call returns before the list is cleaned. A
// missing value stays missing, while a value of another type becomes an empty list.
void AppPrefsWindowController::validateCustomStyles() {
    if (!platform::isMainThread()) {
        platform::dispatchMainAsync([] { validateCustomStyles(); });
        return;
    }
    auto& d = defaults();
    const QVariant stored = d.objectForKey(QStringLiteral("customCSS"));
    if (!stored.isValid()) return;
    if (stored.typeId() != QMetaType::QVariantList) {
        d.setObject(QVariantList(), QStringLiteral("customCSS"));
        return;
    }
    QVariantList cleaned;
    for (const QVariant& element : stored.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = element.toMap();
        const QVariant path = entry.value(QStringLiteral("path"));
        // The type is tested first, so a number or a missing path is dropped before the file
        // system is asked.
        if (path.typeId() != QMetaType::QString || path.toString().isEmpty() || !QFileInfo::exists(path.toString()))
            continue;
        const QVariant name = entry.value(QStringLiteral("name"));
        // Without a usable name the file name stands in: "/styles/plain.css" is shown as
        // "plain.css".
        const QString shown = name.typeId() == QMetaType::QString && !name.toString().isEmpty()
                                  ? name.toString()
                                  : QFileInfo(path.toString()).fileName();
        // Building the entry anew drops any keys other than these two. Order and duplicates are
        // kept.
        cleaned.append(QVariantMap{{QStringLiteral("path"), path.toString()}, {QStringLiteral("name"), shown}});
    }
    // Writes only when something was dropped or altered, so a list already in order causes no
    // change to the defaults.
    if (cleaned != stored.toList()) d.setObject(cleaned, QStringLiteral("customCSS"));
}

void AppPrefsWindowController::clearExternalAppPreferenceForKey(const QString& key) {
    VTInstalledApps::clearExternalAppPreferenceKey(key);
    defaults().synchronize();
    togglePrefsDirty();
}

void AppPrefsWindowController::applyExternalAppSelection(const QString& application, int role) {
    // An empty choice leaves the stored application as it is; removing one goes through
    // clearExternalAppPreferenceForKey.
    if (application.isEmpty()) return;
    VTInstalledApps::setExternalAppPreferenceKey(VTInstalledApps::preferenceKeyForRole(role), application);
    togglePrefsDirty();
}
