/*
 * Keeps one process-wide set of callbacks: install() overwrites the members that the given set
 * fills in, and current() hands out a copy, so a caller that holds on to its copy does not see
 * later installations.
 */
#include "app/export/VTExportSettingsHooks.h"

namespace {

VTExportSettingsHooks& installedSettingsHooks() {
    static VTExportSettingsHooks hooks;
    return hooks;
}

}  // namespace

VTExportSettingsHooks VTExportSettingsHooks::current() {
    return installedSettingsHooks();
}

void VTExportSettingsHooks::install(const VTExportSettingsHooks& hooks) {
    VTExportSettingsHooks& h = installedSettingsHooks();
    if (hooks.setPreferencesDirty) h.setPreferencesDirty = hooks.setPreferencesDirty;
    if (hooks.togglePreferencesDirty) h.togglePreferencesDirty = hooks.togglePreferencesDirty;
    if (hooks.observePreferencesDirty) h.observePreferencesDirty = hooks.observePreferencesDirty;
    if (hooks.presentSettingsSection) h.presentSettingsSection = hooks.presentSettingsSection;
}
