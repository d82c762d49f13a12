/*
 * Keeps one process-wide, mutex-guarded list of function pointers and calls them on a document in
 * the order they were added.
 */
#include "app/document/DocumentCreationHooks.h"

#include <mutex>
#include <vector>

namespace {

struct CreationHooks {
    std::mutex mutex;
    std::vector<void (*)(MarkdownDocument&)> entries;
};

// Built on first use, so a hook added from another file's namespace-scope initialiser finds the
// list ready whatever the initialisation order.
CreationHooks& creationHooks() {
    static CreationHooks registry;
    return registry;
}

}  // namespace

namespace VTDocumentCreation {

void addHook(void (*hook)(MarkdownDocument& document)) {
    if (!hook) return;
    CreationHooks& registry = creationHooks();
    std::lock_guard lock(registry.mutex);
    registry.entries.push_back(hook);
}

void runHooks(MarkdownDocument& document) {
    CreationHooks& registry = creationHooks();
    std::vector<void (*)(MarkdownDocument&)> entries;
    {
        // A copy, so that a hook runs without the lock held.
        std::lock_guard lock(registry.mutex);
        entries = registry.entries;
    }
    for (auto hook : entries) hook(document);
}

}  // namespace VTDocumentCreation
