#pragma once
// A joinable thread whose stack size is chosen, not inherited from the process's limit (which
// may be small, or unlimited and then platform-chosen). Work that recurses deeply, such as
// compiling a stylesheet, runs on these.
#include <cstddef>
#include <functional>
#include <pthread.h>

namespace platform {

class SizedThread {
  public:
    static constexpr std::size_t kDefaultStackBytes = std::size_t(8) * 1024 * 1024;

    SizedThread() = default;
    // Starts `body` at once. A thread that cannot be started runs nothing and is not joinable
    // (logged).
    explicit SizedThread(std::function<void()> body, std::size_t stackBytes = kDefaultStackBytes);
    // A thread still joinable here is joined.
    ~SizedThread();
    SizedThread(SizedThread&& other) noexcept;
    SizedThread& operator=(SizedThread&& other) noexcept;
    SizedThread(const SizedThread&) = delete;
    SizedThread& operator=(const SizedThread&) = delete;

    bool joinable() const { return m_joinable; }
    void join();

  private:
    pthread_t m_thread{};
    bool m_joinable = false;
};

// Bytes of stack left below the caller's frame on the calling thread; 0 when unknown.
std::size_t currentThreadStackRemaining();

}  // namespace platform
