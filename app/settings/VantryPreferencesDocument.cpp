/*
 * Connects preferences files and the settings subsystem to the application: both the document
 * controller's import and the shell's service end in readFromURL, which passes the file to the
 * preferences controller on the main thread.
 */
#include "app/settings/VantryPreferencesDocument.h"

#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/VTInstalledApps.h"
#include "app/settings/VTSettingsWindowController.h"
#include "app/preview/AppServices.h"
#include "platform/core/Dispatch.h"

bool VantryPreferencesDocument::readFromURL(const QUrl& url, const QString&, VTError*) {
    // The lambda holds its own copy of the URL, so it does not depend on the caller's reference.
    // The result true means only that the file was handed over, not that the import succeeded.
    platform::dispatchMain([url] { AppPrefsWindowController::importPreferencesFromExternalURL(url); });
    return true;
}

bool VantryPreferencesDocument::writeToURL(const QUrl&, const QString&, VTError* error) {
    if (error)
        *error = VTError(QStringLiteral("VantryPreferencesDocument"), 1,
                         QStringLiteral("Saving .vantryprefs files is not supported"));
    return false;
}

void VTSettingsPreferencesImport::importPreferencesFromExternalURL(const QUrl& url) {
    if (url.isEmpty()) return;
    VantryPreferencesDocument::readFromURL(url);
}

void VTInstallSettingsServices(AppServices& services) {
    VTInstallSettingsWindowServices(services);
    VTPreferencesImport::setShared(std::make_shared<VTSettingsPreferencesImport>());
    services.isVantryPreferencesFileURL = [](const QUrl& url) {
        return AppPrefsWindowController::isVantryPreferencesFileURL(url);
    };
    services.importPreferencesFromExternalURL = [](const QUrl& url) {
        VantryPreferencesDocument::readFromURL(url);
    };
    services.applyDefaultExternalAppsIfNeeded = [] { VTInstalledApps::applyDefaultExternalAppsIfNeeded(); };
    // Only this entry respects a value set earlier; the other services assigned in this function
    // replace whatever was there.
    if (!services.validateCustomStyles)
        services.validateCustomStyles = [] { AppPrefsWindowController::validateCustomStyles(); };
    services.openTessaryWindow = [] {
        AppPrefsWindowController::sharedPrefsWindowController().openTessaryWindow();
    };
}
