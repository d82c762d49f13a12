/*
 * Keeps one atomic flag, so threads can set and read it without a lock.
 */
#include "app/document/VTApplicationState.h"

#include <atomic>

namespace {
std::atomic<bool> g_terminating{false};
}

void VTSetApplicationTerminating(bool terminating) {
    g_terminating.store(terminating);
}
bool VTApplicationIsTerminating() {
    return g_terminating.load();
}
