/*
 * Keeps one process-wide set of callbacks behind a mutex; install merges into it and current
 * returns a copy, so the lock is already released when a caller invokes the pointers.
 */
#include "app/preview/VTReadingState.h"

#include <mutex>

namespace {

std::mutex& readingStateMutex() {
    static std::mutex m;
    return m;
}

VTReadingState& installedReadingState() {
    static VTReadingState state;
    return state;
}

}  // namespace

VTReadingState VTReadingState::current() {
    std::lock_guard lock(readingStateMutex());
    return installedReadingState();
}

void VTReadingState::install(const VTReadingState& state) {
    std::lock_guard lock(readingStateMutex());
    VTReadingState& s = installedReadingState();
    // A null pointer cannot uninstall a callback here.
    if (state.teleprompterActive) s.teleprompterActive = state.teleprompterActive;
    if (state.reviewTitleSuffix) s.reviewTitleSuffix = state.reviewTitleSuffix;
}
