#pragma once
// What the export windows ask of the Settings above them: the flag that says the preferences
// changed since the preview was made, and the Settings window's sections. The settings install
// them from the program's start; an unset one does nothing (no flag, no window). Main thread.
#include <QMetaObject>
#include <QString>
#include <functional>

class QObject;

struct VTExportSettingsHooks {
    std::function<void(bool dirty)> setPreferencesDirty;
    // Sets the flag to whether the current preferences need the preview made again.
    std::function<void()> togglePreferencesDirty;
    // Calls `changed` in the receiver's context whenever the flag changes.
    std::function<QMetaObject::Connection(QObject* receiver, std::function<void(bool dirty)> changed)>
        observePreferencesDirty;
    std::function<void(const QString& section)> presentSettingsSection;

    static VTExportSettingsHooks current();
    // Empty members keep what was installed before.
    static void install(const VTExportSettingsHooks& hooks);
};
