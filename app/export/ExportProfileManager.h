#pragma once
// Named snapshots of the export settings, kept in "ExportProfiles.plist" in the support folder.
// One profile is current; every change of an export setting is saved into it at once. There is
// always a "Default" profile. Main thread only.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "platform/core/NotificationCenter.h"
#include "platform/core/VTError.h"

class ExportProfileManager {
  public:
    static constexpr const char* kErrorDomain = "ExportProfileManagerErrorDomain";
    static constexpr const char* kDidChangeNotification = "ExportProfileDidChange";
    static constexpr const char* kDidSaveNotification = "ExportProfileDidSave";
    static constexpr const char* kDefaultProfileName = "Default";
    static constexpr const char* kFileName = "ExportProfiles.plist";

    static ExportProfileManager& sharedManager();
    ~ExportProfileManager();

    QStringList profileNames() const { return m_profiles.keys(); }
    // Case-insensitive.
    bool profileExistsWithName(const QString& name) const;
    // The stored spelling of a name that exists in any case; a null string otherwise.
    QString storedNameForProfile(const QString& name) const;

    bool createProfileWithName(const QString& name, VTError* error = nullptr);
    bool deleteProfileWithName(const QString& name, VTError* error = nullptr);
    bool renameProfile(const QString& oldName, const QString& newName, VTError* error = nullptr);
    bool duplicateProfile(const QString& source, const QString& newName, VTError* error = nullptr);
    bool saveCurrentPreferencesToProfile(const QString& name, VTError* error = nullptr);
    bool loadProfile(const QString& name, VTError* error = nullptr);
    // Makes the profile current and applies it, so that a later change of an unrelated setting
    // cannot write the previous profile's values into it.
    bool activateProfileWithName(const QString& name, VTError* error = nullptr);

    QString descriptionForProfile(const QString& name) const;
    void setDescriptionForProfile(const QString& description, const QString& name);
    QVariantMap preferencesForProfile(const QString& name) const;  // empty when none

    QString currentProfileName() const;
    void setCurrentProfileName(const QString& name);

    static const QStringList& exportPreferenceKeys();
    static const QStringList& defaultSnapshotKeys();
    QVariantMap currentExportPreferences() const;
    static QVariantMap filteredPreferencesFromProfileData(const QVariantMap& data);
    bool hasUnsavedChangesForCurrentProfile() const;
    void applyPreferences(const QVariantMap& preferences);
    bool applyingProfilePreferences() const { return m_applying; }

    void setupDefaultProfileIfNeeded();
    void resetToProfileDefaults();
    void loadCurrentProfile();

    // While suspended (counted), changes of the settings are not saved into the current
    // profile: one-off values of an export stay out of it.
    void suspendAutoSave() { ++m_autoSaveSuspended; }
    void resumeAutoSave() {
        if (m_autoSaveSuspended > 0) --m_autoSaveSuspended;
    }

    // A property-list value, or a null QVariant: colours become "#RRGGBB" (or "#RRGGBBAA")
    // text; keyed archives of another platform are not kept.
    static QVariant userDefaultsSafeValueFromProfileValue(const QVariant& value);
    static bool isPropertyListSafeObject(const QVariant& value);
    static QVariantMap normalizedPreferencesDictionary(const QVariantMap& preferences);

    static QString profilesFilePath();

  private:
    ExportProfileManager();
    void loadProfilesFromDisk();
    void initializeCurrentProfileWithoutApplying();
    void createInitialDefaultProfile();
    QVariantMap generateInitialDefaultProfile() const;
    void saveProfilesToDisk();
    void handleUserDefaultsDidChange();
    void autoSaveCurrentProfileIfNeeded();

    QMap<QString, QVariant> m_profiles;  // name -> profile dictionary
    QString m_profileName;               // null: none stored
    bool m_applying = false;
    int m_autoSaveSuspended = 0;
    platform::NotificationCenter::Token m_observer = 0;
};
