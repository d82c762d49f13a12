/*
 * Runs a function on a POSIX thread whose stack size the caller picks. The function travels to the
 * new thread as a heap copy that threadEntry() takes over, while m_joinable alone records whether
 * there is a thread left to join, so joining, moving and destroying go by it. A separate helper
 * measures how much stack the calling thread has left.
 */
#include "platform/core/SizedThread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/core/Log.h"

namespace platform {
namespace {

void* threadEntry(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

}  // namespace

SizedThread::SizedThread(std::function<void()> body, std::size_t stackBytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        DDLogError(QStringLiteral("Could not prepare a thread"));
        return;
    }
    // pthread_attr_setstacksize() refuses sizes below this minimum, and the thread would then
    // start with the default size.
    stackBytes = std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attributes, stackBytes);
    auto* argument = new std::function<void()>(std::move(body));
    const int rc = pthread_create(&m_thread, &attributes, threadEntry, argument);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        // No thread took the copy over, so it is freed here.
        delete argument;
        DDLogError(QStringLiteral("Could not start a thread: %1").arg(QString::fromLocal8Bit(std::strerror(rc))));
        return;
    }
    m_joinable = true;
}

SizedThread::~SizedThread() {
    join();
}

SizedThread::SizedThread(SizedThread&& other) noexcept
    : m_thread(other.m_thread), m_joinable(other.m_joinable) {
    other.m_joinable = false;
}

SizedThread& SizedThread::operator=(SizedThread&& other) noexcept {
    if (this != &other) {
        // The thread held so far is joined first, since overwriting its handle would leave nothing
        // to join it by; the assignment can therefore block.
        join();
        m_thread = other.m_thread;
        m_joinable = other.m_joinable;
        other.m_joinable = false;
    }
    return *this;
}

void SizedThread::join() {
    if (!m_joinable) return;
    m_joinable = false;
    pthread_join(m_thread, nullptr);
}

std::size_t currentThreadStackRemaining() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attributes, &low, &size);
    pthread_attr_destroy(&attributes);
    if (rc != 0 || !low) return 0;
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    // The stack grows downwards, so what is left is the distance from this frame to the lowest
    // address.
    return here > bottom ? std::size_t(here - bottom) : 0;
}

}  // namespace platform
