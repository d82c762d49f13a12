#pragma once
// Wall-clock bounds of the tests that check a pass stays linear on large or hostile input. Code
// built with a sanitizer runs several times slower, so there every bound stretches by
// kSlowBuildFactor; ordinary builds keep the bound as written.
#include <cstdint>
#include <ctime>

namespace testsupport {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTRY_SANITIZED_TEST_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTRY_SANITIZED_TEST_BUILD 1
#endif
#endif

#ifdef VANTRY_SANITIZED_TEST_BUILD
inline constexpr int64_t kSlowBuildFactor = 8;
#else
inline constexpr int64_t kSlowBuildFactor = 1;
#endif

constexpr int64_t timeBoundMillis(int64_t millis) {
    return millis * kSlowBuildFactor;
}

// The calling thread's CPU time, for bounds on work done on that thread alone: what other
// processes do on a loaded machine does not count against it, as it does on a wall clock.
class ThreadCpuTimer {
public:
    ThreadCpuTimer() { start(); }
    void start() { m_start = now(); }
    void restart() { start(); }
    int64_t nsecsElapsed() const { return now() - m_start; }
    int64_t elapsed() const { return nsecsElapsed() / 1000000; }

private:
    static int64_t now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    int64_t m_start = 0;
};

}  // namespace testsupport
