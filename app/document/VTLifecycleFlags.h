#pragma once
// The lifecycle flags of one document, reached as doc.flags(). Each is an atomic, so a render's
// worker may read them while the main thread sets them; the document's own files also set the
// fields directly.
#include <atomic>

struct VTLifecycleFlags {
    bool isInitializing() const { return m_isInitializing; }
    void setIsInitializing(bool v) { m_isInitializing = v; }
    // Set once close() or the destructor has begun.
    bool isDeallocating() const { return m_isDeallocating; }
    bool firstLoad() const { return m_firstLoad; }
    void setFirstLoad(bool v) { m_firstLoad = v; }
    bool shouldReload() const { return m_shouldReload; }
    void setShouldReload(bool v) { m_shouldReload = v; }
    bool hardRefresh() const { return m_hardRefresh; }
    void setHardRefresh(bool v) { m_hardRefresh = v; }
    bool isUpdating() const { return m_isUpdating; }
    void setIsUpdating(bool v) { m_isUpdating = v; }
    bool showingError() const { return m_showingError; }
    void setShowingError(bool v) { m_showingError = v; }
    bool statsNeedUpdate() const { return m_statsNeedUpdate; }
    void setStatsNeedUpdate(bool v) { m_statsNeedUpdate = v; }

    std::atomic<bool> m_isInitializing{false};
    std::atomic<bool> m_isDeallocating{false};
    std::atomic<bool> m_firstLoad{true};
    std::atomic<bool> m_shouldReload{true};
    std::atomic<bool> m_hardRefresh{true};
    std::atomic<bool> m_isUpdating{false};
    std::atomic<bool> m_showingError{false};
    std::atomic<bool> m_statsNeedUpdate{true};
};
