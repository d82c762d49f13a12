/*
 * Counts running render bodies under one mutex and holds the document's release back until none is
 * left. A body that got a delegate from enterBody must call leaveBody; one that got null was not
 * counted. A refused requestRelease leaves a mark, which the last leaveBody turns into a single
 * release call, unless clear came first.
 */
#include "app/document/VTRenderAnchor.h"

VTProcessorOperationDelegate* VTRenderAnchor::enterBody() {
    std::lock_guard lock(m_mutex);
    if (!m_delegate) return nullptr;
    ++m_activeBodies;
    return m_delegate;
}

void VTRenderAnchor::leaveBody() {
    // Called after the lock is dropped: the mutex is not recursive, so a callback returning to
    // this anchor would deadlock.
    std::function<void()> release;
    {
        std::lock_guard lock(m_mutex);
        if (m_activeBodies > 0) --m_activeBodies;
        if (m_activeBodies == 0 && m_releasePending && m_delegate) {
            m_releasePending = false;
            release = m_release;
        }
    }
    if (release) release();
}

VTProcessorOperationDelegate* VTRenderAnchor::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

bool VTRenderAnchor::requestRelease() {
    std::lock_guard lock(m_mutex);
    if (m_activeBodies > 0) {
        m_releasePending = true;
        return false;
    }
    m_delegate = nullptr;
    return true;
}

void VTRenderAnchor::clear() {
    std::lock_guard lock(m_mutex);
    m_delegate = nullptr;
}

bool VTRenderAnchor::isCleared() const {
    std::lock_guard lock(m_mutex);
    return m_delegate == nullptr;
}

int VTRenderAnchor::activeBodies() const {
    std::lock_guard lock(m_mutex);
    return m_activeBodies;
}
