#pragma once
// How a test checks that a pass stays linear on large or hostile input without holding a
// wall clock to a constant: it runs the same work at two sizes in the same process and checks
// how much more the larger one costs. Each side is timed on the calling thread's CPU clock (so
// other processes on a loaded machine do not count), repeated until it has run long enough
// for the clock's grain not to matter, and taken as the best of a few rounds. Linear work
// costs about `factor` times more at `factor` times the size, quadratic work about factor².
// Plain C++ (no Qt), for every module's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <sstream>

namespace testsupport {

// The calling thread's CPU time: what other processes do does not count against it, as it
// does on a wall clock.
class ThreadCpuTimer {
  public:
    ThreadCpuTimer() { start(); }
    void start() { m_start = now(); }
    void restart() { start(); }
    int64_t nsecsElapsed() const { return now() - m_start; }
    int64_t elapsed() const { return nsecsElapsed() / 1000000; }

    static int64_t now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

  private:
    int64_t m_start = 0;
};

struct CostGrowth {
    int64_t smallNanos = 0;  // one run of work(n)
    int64_t largeNanos = 0;  // one run of work(n * factor)
    int factor = 1;
    double ratio() const { return double(largeNanos) / double(std::max<int64_t>(smallNanos, 1)); }
};

// The cost of one run of work(size): best of `rounds`, each round repeating the work until it
// has taken at least 20 ms of CPU time.
inline int64_t cpuCostOf(const std::function<void(int)>& work, int size, int rounds) {
    constexpr int64_t kRoundNanos = 20 * 1000 * 1000;
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int round = 0; round < rounds; ++round) {
        int runs = 0;
        const int64_t start = ThreadCpuTimer::now();
        int64_t spent = 0;
        do {
            work(size);
            ++runs;
            spent = ThreadCpuTimer::now() - start;
        } while (spent < kRoundNanos && runs < 1000);
        best = std::min(best, spent / runs);
    }
    return best;
}

// The two sizes are measured in alternating rounds, so that a spell of load on the machine
// (other processes taking the shared caches and memory bandwidth) weighs on both sides alike
// instead of on whichever side happened to run during it.
inline CostGrowth measureCostGrowth(const std::function<void(int)>& work, int n, int factor = 16) {
    work(n);  // warms caches and one-time set-up, which would weigh on the small side only
    CostGrowth g;
    g.factor = factor;
    g.smallNanos = g.largeNanos = std::numeric_limits<int64_t>::max();
    for (int round = 0; round < 5; ++round) {
        g.smallNanos = std::min(g.smallNanos, cpuCostOf(work, n, 1));
        g.largeNanos = std::min(g.largeNanos, cpuCostOf(work, n * factor, 1));
    }
    return g;
}

// Passes when work(n * factor) costs at most four times what linear growth allows: wide
// slack for caches and allocation, and still far below a quadratic pass (factor² times).
inline ::testing::AssertionResult growsLinearly(const std::function<void(int)>& work, int n,
                                                int factor = 16) {
    const CostGrowth g = measureCostGrowth(work, n, factor);
    std::ostringstream what;
    what << "size " << n << " costs " << g.smallNanos / 1000 << " us, size " << n * factor
         << " costs " << g.largeNanos / 1000 << " us: " << g.ratio() << " times for " << factor
         << " times the input";
    if (g.ratio() <= 4.0 * factor) return ::testing::AssertionSuccess() << what.str();
    return ::testing::AssertionFailure() << what.str();
}

}  // namespace testsupport
