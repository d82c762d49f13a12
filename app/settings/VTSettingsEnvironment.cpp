/*
 * Keeps one process-wide table of replaceable window functions, built empty on first use and
 * replaced whole by the setter.
 */
#include "app/settings/VTSettingsEnvironment.h"

namespace {
VTSettingsEnvironment& environment() {
    static VTSettingsEnvironment env;
    return env;
}
}  // namespace

const VTSettingsEnvironment& VTSettingsEnv() {
    return environment();
}

void VTSetSettingsEnvironment(VTSettingsEnvironment env) {
    environment() = std::move(env);
}
