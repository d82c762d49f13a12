/*
 * Keeps one process-wide set of hooks behind a mutex. Installing merges the non-empty members, and
 * current returns a copy, so callers run the hooks without holding the lock.
 */
#include "app/pdf/VTPDFGeneratorHooks.h"

#include <mutex>

namespace {

std::mutex& generatorHooksMutex() {
    static std::mutex m;
    return m;
}

// Use the returned reference only while holding generatorHooksMutex.
VTPDFGeneratorHooks& installedGeneratorHooks() {
    static VTPDFGeneratorHooks hooks;
    return hooks;
}

}  // namespace

VTPDFGeneratorHooks VTPDFGeneratorHooks::current() {
    std::lock_guard lock(generatorHooksMutex());
    return installedGeneratorHooks();
}

void VTPDFGeneratorHooks::install(const VTPDFGeneratorHooks& hooks) {
    std::lock_guard lock(generatorHooksMutex());
    VTPDFGeneratorHooks& h = installedGeneratorHooks();
    if (hooks.titleFieldText) h.titleFieldText = hooks.titleFieldText;
    if (hooks.isScriptedExportRunning) h.isScriptedExportRunning = hooks.isScriptedExportRunning;
    if (hooks.appleScriptLog) h.appleScriptLog = hooks.appleScriptLog;
}
