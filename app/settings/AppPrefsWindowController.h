#pragma once
// The older preferences window's controller. Its window comes later; what both settings
// windows share lives here already: the snapshot of the defaults taken when an editing period
// starts (`origDefaults`), the unsaved-changes flag (`isDirty`, set only for changes that need
// a preview refresh), saving with a refresh of open previews, the preferences file's export
// and import, and the openers both windows use. One shared instance. Main thread.
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "platform/core/VTError.h"

class VTStyleManagerWindowController;

class AppPrefsWindowController : public QObject {
    Q_OBJECT
  public:
    static AppPrefsWindowController& sharedPrefsWindowController();

    // ---- Unsaved changes
    QVariantMap origDefaults() const { return m_origDefaults; }
    bool hasOrigDefaults() const { return m_hasOrigDefaults; }
    void setOrigDefaults(const QVariantMap& snapshot);
    bool isDirty() const { return m_isDirty; }
    void setIsDirty(bool dirty);

    // The nine keys whose changes alone never make the state dirty.
    static const QSet<QString>& preferenceKeysThatDoNotRequirePreviewRefresh();
    // False without a snapshot; else whether snapshot and current defaults differ outside the
    // nine keys.
    static bool currentDefaultsRequirePreviewRefresh();
    void togglePrefsDirty();
    // "tessaryRulesChanged": the rules changed, previews must refresh.
    void tessaryRulesChanged();
    // Writes the defaults, posts "preferencesUpdatedNotification", takes a new snapshot and
    // clears the flag.
    void savePrefsAndRefresh();
    void sendPreferenceUpdateNotification();

    // ---- Openers and resets both windows use
    void resetAlerts();
    void openTessaryWindow();
    void openStyleManagerWindow();
    VTStyleManagerWindowController* styleManagerWindowController() const { return m_styleManager; }
    // Cleans the legacy list "customCSS" (entries of existing files, {"path", "name"} only).
    static void validateCustomStyles();
    // The role's choice is removed and not chosen again automatically.
    void clearExternalAppPreferenceForKey(const QString& key);
    // Stores a chosen application for the role; nothing without one.
    void applyExternalAppSelection(const QString& application, int role);

    // ---- Preferences file
    static QString exportedPreferencesFileName();  // "VantryPreferences.vantryprefs"
    static bool isVantryPreferencesFileURL(const QUrl& url);
    // Brings the Settings window forward on "Advanced", then imports.
    static void importPreferencesFromExternalURL(const QUrl& url);
    // False only for "defaultPreviewStyle" holding the no-stylesheet tag.
    static bool shouldImportPreferenceValue(const QVariant& value, const QString& key);

    void exportPreferences();
    void importPreferences();
    void exportPreferencesToURL(const QUrl& url);
    void importPreferencesFromURL(const QUrl& url);
    std::optional<QByteArray> exportedPreferencesJSONData(VTError* error = nullptr) const;

  Q_SIGNALS:
    void isDirtyChanged(bool dirty);

  private:
    AppPrefsWindowController();
    QVariantMap m_origDefaults;
    bool m_hasOrigDefaults = false;
    bool m_isDirty = false;
    VTStyleManagerWindowController* m_styleManager = nullptr;
    quint64 m_rulesObserver = 0;
};

// The key filter of the preferences file: software-update keys ("SU", "SPU", "SSU") and the
// keys that hold approvals, digests and access grants never leave or enter through it.
bool VTPreferenceKeyIsExportable(const QString& key);
// A stored value as the file's JSON value (data as Base64, dates as text, colours as
// "#RRGGBBAA", containers converted element by element).
QVariant VTJSONValueForPreferenceValue(const QVariant& value);
// The keys that name programs or paths: imported only when the user ticks them.
const QSet<QString>& VTPreferenceKeysNamingPrograms();
