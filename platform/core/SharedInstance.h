#pragma once
// The application's shared objects (sharedManager(), shared(), ...): each made on its first
// use, on any thread, and kept for the whole run. The test harness retires them after each
// test, so that the next test meets them new, as a fresh process would; the application
// itself never does. A retired object is not deleted: work still under way (a reply on its
// way, a queued call) may hold it, so it stays alive, unreachable through its accessor.
#include <atomic>
#include <functional>
#include <mutex>

namespace platform {
namespace detail {
std::recursive_mutex& sharedInstanceMutex();
void addSharedInstanceEnd(std::function<void()> end);
// Keeps a retired object alive (and reachable) until the program ends.
void keepRetired(const void* object);
}  // namespace detail

// Retires every shared object made so far. Main thread.
void endSharedInstances();

// The one object of this call site, made by make() (which returns a new T) on first use.
template <typename T, typename Make>
T& sharedInstance(Make make) {
    static std::atomic<T*> instance{nullptr};
    if (T* p = instance.load(std::memory_order_acquire)) return *p;
    std::lock_guard lock(detail::sharedInstanceMutex());
    if (T* p = instance.load(std::memory_order_relaxed)) return *p;
    T* made = make();
    instance.store(made, std::memory_order_release);
    detail::addSharedInstanceEnd([] { detail::keepRetired(instance.exchange(nullptr)); });
    return *made;
}

template <typename T>
T& sharedInstance() {
    return sharedInstance<T>([] { return new T(); });
}

}  // namespace platform
