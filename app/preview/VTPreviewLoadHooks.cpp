/*
 * Keeps one process-wide list of feature hooks and runs it for each step of a page load. Adding
 * and copying take the same mutex; the hooks themselves run on a copy, in the order added, so one
 * added during a run is first called in the next.
 */
#include "app/preview/VTPreviewLoadHooks.h"

#include <mutex>
#include <vector>

namespace {

std::mutex& hooksMutex() {
    static std::mutex m;
    return m;
}

std::vector<VTPreviewLoadHooks>& registeredHooks() {
    // Built on first use, so a hook registered while another source file initialises its statics
    // finds a constructed list.
    static std::vector<VTPreviewLoadHooks> hooks;
    return hooks;
}

// A copy, so that a hook may add hooks or load a page without holding the lock.
std::vector<VTPreviewLoadHooks> hooksInForce() {
    std::lock_guard lock(hooksMutex());
    return registeredHooks();
}

}  // namespace

namespace VTPreviewLoad {

void addHooks(const VTPreviewLoadHooks& hooks) {
    std::lock_guard lock(hooksMutex());
    registeredHooks().push_back(hooks);
}

// Stops at the first hook that answers true, whereas the notifications below go to every hook.
bool pageWillLoad(MarkdownDocument& document, const QString& html) {
    for (const VTPreviewLoadHooks& hooks : hooksInForce())
        if (hooks.pageWillLoad && hooks.pageWillLoad(document, html)) return true;
    return false;
}

void pageDidUpdateInPlace(MarkdownDocument& document) {
    for (const VTPreviewLoadHooks& hooks : hooksInForce())
        if (hooks.pageDidUpdateInPlace) hooks.pageDidUpdateInPlace(document);
}

void pageDidStartFullLoad(MarkdownDocument& document, const QString& html, const QUrl& baseURL) {
    for (const VTPreviewLoadHooks& hooks : hooksInForce())
        if (hooks.pageDidStartFullLoad) hooks.pageDidStartFullLoad(document, html, baseURL);
}

void firstShowNeedsStatistics(MarkdownDocument& document) {
    for (const VTPreviewLoadHooks& hooks : hooksInForce())
        if (hooks.firstShowNeedsStatistics) hooks.firstShowNeedsStatistics(document);
}

}  // namespace VTPreviewLoad
