#pragma once
// What every scripting handler shares: the scripting log, the flag of a running scripted
// export, the export-properties record turned into export-preference overrides, path checks,
// processor names, and the services scripting reaches (export, profiles, statistics), which
// tests replace with recording ones.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/export/ExportProperties.h"
#include "app/export/ExportTypes.h"
#include "platform/core/VTError.h"

// "[AppleScript] <message>" at information level and to the system log, only while the
// "debugMode" setting is on.
void VTAppleScriptLog(const QString& message);

// The "style" of an export-properties record when it is a non-empty text, else "".
QString VTExportPropertiesStyleName(const QVariantMap& properties);
// The first key of a properties record that names no export setting once read as overrides
// ("" when every key does). A script's properties shape one export or profile; they never set
// a processor's command line or any other setting.
QString VTPropertyThatIsNoExportSetting(const QVariantMap& properties);

// The scripted-export flag: set while a scripted export runs.
void VTSetScriptedExportRunning();
void VTClearScriptedExportRunning();
bool VTIsScriptedExportRunning();
// A caller on the bus sets its own reply time-out, so there is nothing to reset: no-op.
void VTResetAppleEventTimeoutIfScripting();

// Whether the path lies in the folder (or is it), compared by whole path components after
// both are cleaned: "/a/bc" is not inside "/a/b".
bool VTPathIsWithinFolder(const QString& path, const QString& folder);
// A script's path: POSIX paths unchanged, colon paths converted, anything else "".
QString VTPOSIXPathFromScriptPath(const QString& path);

// The processor names scripting knows, in order.
const QStringList& VTAvailableProcessorNames();
// A script's processor name as one of the known names, "custom" (the user's configured
// processor) or "" when it names no known processor: "mmd", "cm", names beginning with "common"
// or "kram", and every alias of the shared processor-name table are known.
QString VTNormalizedProcessorName(const QString& name);
// "true" or "false" for a preprocessor switch written as true, yes, custom, false or no (any
// case, trimmed); "" for an empty text (clears the override); none for anything else.
std::optional<QString> VTNormalizedPreprocessorValue(const QString& value);

// The names of the enabled styles, in list order, empty names left out.
QStringList VTEnabledPreviewStyleNames();

// The statistics record of a script from a store's counts and readability.
QVariantMap VTScriptingStatisticsRecord(const QVariantMap& stats, const QVariantMap& readability);

// The four-character keyword of a key ('null' for an empty key; shorter keys padded with
// spaces), and its text.
quint32 fourCharCodeFromString(const QString& key);
QString fourCharCodeText(quint32 code);

// ---------------------------------------------------------------------------------------------
// The services scripting reaches. The defaults are the application's own (the export engine,
// the export profile manager, the statistics store); tests install recording ones.
class VTScriptingServices {
  public:
    virtual ~VTScriptingServices() = default;

    // ---- export
    // Whether the object is a document that exports (default: a MarkdownDocument).
    virtual bool isExportableDocument(QObject* document);
    // Exports the document (an empty URL: its default export location) with the profile (empty:
    // the current settings) and one-off overrides; the written URL, or empty with the error.
    virtual QUrl exportDocument(QObject* document, const QUrl& target, ExportType type,
                                const QString& profile, const QVariantMap& overrides, VTError* error);
    // DOC of the document (LibreOffice converts the preview), with the profile and one-off
    // overrides as exportDocument takes them; the overrides hold for this export only.
    virtual QUrl exportDOC(QObject* document, const QUrl& target, const QString& profile,
                           const QVariantMap& overrides, VTError* error);
    // Paginated PDF of the document; `done` runs once, later, on the main thread.
    virtual void exportPaginatedPDF(QObject* document, const QUrl& target,
                                    std::function<void(bool ok, const VTError& error)> done);
    // Prints the document's preview with the current settings.
    virtual void printDocument(QObject* document);

    // ---- export settings and profiles
    virtual QStringList profileNames();
    virtual bool profileExists(const QString& name);  // any case
    // The stored preferences under exactly that name; none when there is no such profile.
    virtual std::optional<QVariantMap> preferencesForProfile(const QString& name);
    virtual QString descriptionForProfile(const QString& name);
    virtual QString currentProfileName();
    virtual void setCurrentProfileName(const QString& name);
    virtual bool loadProfile(const QString& name, VTError* error);
    // Stores the current export settings with the overrides laid over as a new profile.
    virtual bool createProfile(const QString& name, const QVariantMap& overrides, VTError* error);
    // Lays the overrides over the stored profile and saves it.
    virtual bool updateProfile(const QString& name, const QVariantMap& overrides, VTError* error);
    // Lays the overrides over the current export settings (other settings stay as they are,
    // and the current profile does not take them in); returns what restores them.
    virtual std::function<void()> applyExportOverrides(const QVariantMap& overrides);

    // ---- statistics
    // {"stats": counts, "readability": values} of the text; empty maps when it has none.
    virtual QVariantMap statisticsForText(const QString& text);
};

VTScriptingServices& VTSharedScriptingServices();
void VTSetSharedScriptingServices(std::shared_ptr<VTScriptingServices> services);  // null: default
