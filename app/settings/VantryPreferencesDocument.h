#pragma once
// A preferences file (".vantryprefs") that reaches the open-file machinery is handed to the
// preferences import instead of opening as a document; it never shows a window and cannot be
// saved. Also the wiring of the settings subsystem into the document controller and the
// application shell.
#include <QString>
#include <QUrl>

#include "app/document/VTApplicationController.h"
#include "platform/core/VTError.h"

struct AppServices;

class VantryPreferencesDocument {
  public:
    static bool autosavesInPlace() { return false; }
    static bool canConcurrentlyReadDocumentsOfType(const QString&) { return true; }
    // Hands the file to the import on the main thread; true.
    static bool readFromURL(const QUrl& url, const QString& type = QString(), VTError* error = nullptr);
    // Refuses: domain "VantryPreferencesDocument", code 1.
    static bool writeToURL(const QUrl& url, const QString& type = QString(), VTError* error = nullptr);
};

// The document controller's preferences import, routed to the settings subsystem.
class VTSettingsPreferencesImport : public VTPreferencesImport {
  public:
    void importPreferencesFromExternalURL(const QUrl& url) override;
};

// Installs the import above and fills the shell's settings steps (preferences files, default
// outside applications, the legacy style list check).
void VTInstallSettingsServices(AppServices& services);
