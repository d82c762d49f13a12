// Main-thread dispatch and cancellable delayed calls.
#include <QObject>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Dispatch.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::spin;
using testsupport::waitUntil;

TEST(Dispatch, KnowsTheMainThread) {
    EXPECT_TRUE(isMainThread());
    bool onWorker = true;
    // join() comes before the read, so a plain bool is enough here.
    std::thread([&] { onWorker = isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

TEST(Dispatch, DispatchMainRunsInlineOnMainAndQueuedFromWorkers) {
    // Filled with the step numbers in the order they run, so the vector itself tells inline from
    // queued: 3 is handed over before 2 is pushed, yet ends up behind it.
    std::vector<int> order;
    dispatchMain([&] { order.push_back(1); });
    EXPECT_EQ(order, std::vector<int>{1});  // already ran

    dispatchMainAsync([&] { order.push_back(3); });
    order.push_back(2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));  // queued even on the main thread
    // The queued call gets its turn while this waits; nothing before it lets the main thread
    // handle queued work.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }, 60s));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    std::atomic<bool> ran{false}, ranOnMain{false}, workerReturned{false};
    std::thread worker([&] {
        dispatchMain([&] {
            ranOnMain = isMainThread();
            ran = true;
        });
        workerReturned = true;  // did not wait for the main thread
    });
    // The main thread is blocked in join() and cannot run the call meanwhile, which is why ran
    // must still be false afterwards. If dispatchMain() waited for its call, this line would
    // deadlock.
    worker.join();
    EXPECT_TRUE(workerReturned);
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }, 60s));
    EXPECT_TRUE(ranOnMain);
}

TEST(Dispatch, DispatchMainSyncWaitsForTheMainThread) {
    int value = 0;
    dispatchMainSync([&] { value = 1; });  // inline on main: no deadlock
    EXPECT_EQ(value, 1);

    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    std::thread worker([&] {
        // onMain and value need no atomics: the worker stands still in dispatchMainSync() while
        // the main thread writes them, and reads them after it has returned.
        bool onMain = false;
        dispatchMainSync([&] {
            onMain = isMainThread();
            value = 2;
        });
        // -1 marks a call that ran on the wrong thread, so the single check for 2 below covers
        // both the thread and the value.
        seen = onMain ? value : -1;  // the write is visible once the call returns
        done = true;
    });
    // Must come before join(): the worker is waiting for the main thread, and joining first would
    // leave each waiting for the other.
    ASSERT_TRUE(waitUntil([&] { return done.load(); }, 60s));
    worker.join();
    EXPECT_EQ(seen, 2);
}

TEST(Dispatch, PerformAfterDelayRunsLaterAndCanBeCancelled) {
    QStringList fired;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration elapsed{};
    performAfterDelay(60, [&] {
        fired << "late";
        // Taken inside the call, so the time the polling below adds cannot hide a call that fired
        // too early.
        elapsed = std::chrono::steady_clock::now() - start;
    });
    performAfterDelay(0, [&] { fired << "soon"; });
    PerformHandle cancelled = performAfterDelay(20, [&] { fired << "cancelled"; });
    // 0 does not stand for a pending call, so it can serve as the "no handle" value, as toCancel
    // does in the next test.
    EXPECT_NE(cancelled, 0u);
    EXPECT_TRUE(fired.empty());  // never inline
    EXPECT_TRUE(cancelPerform(cancelled));
    // The second cancel finds nothing pending and says so with false.
    EXPECT_FALSE(cancelPerform(cancelled));

    ASSERT_TRUE(waitUntil([&] { return fired.size() == 2; }, 60s));
    EXPECT_EQ(fired, (QStringList{"soon", "late"}));
    EXPECT_GE(elapsed, 60ms);
    // By now the cancelled call's 20 ms are over; the extra time would let it show up if it were
    // still armed.
    spin(40ms);
    EXPECT_EQ(fired.size(), 2);
}

TEST(Dispatch, DelayedCallsFromWorkersRunOnMainAndCancelFromAnyThread) {
    std::atomic<int> ran{0};
    std::atomic<bool> onMain{false};
    PerformHandle toCancel = 0;
    // The thread has ended before either delay runs out, so the calls cannot depend on a timer or
    // an event loop of the thread that made them.
    std::thread([&] {
        performAfterDelay(10, [&] {
            onMain = isMainThread();
            ++ran;
        });
        // Adds 100 so that a cancelled call that ran anyway is recognisable: ran would be 101
        // instead of 1.
        toCancel = performAfterDelay(10, [&] { ran += 100; });
        EXPECT_TRUE(cancelPerform(toCancel));
    }).join();
    ASSERT_TRUE(waitUntil([&] { return ran.load() > 0; }, 60s));
    spin(30ms);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(onMain);
}

TEST(Dispatch, CancelPreviousMatchesTargetAndKey) {
    QObject a, b;
    QStringList fired;
    // A burst re-armed per event fires once, after the last one.
    for (int i = 0; i < 5; ++i) {
        // Each round drops the call armed by the round before, so of i = 0 to 4 just "a.reload4"
        // is left. The same key on b and the other key on a must survive this.
        cancelPrevious(&a, "reload");
        performAfterDelay(&a, "reload", 30,
                          [&fired, i] { fired << "a.reload" + QString::number(i); });
    }
    performAfterDelay(&a, "other", 30, [&] { fired << "a.other"; });
    performAfterDelay(&b, "reload", 30, [&] { fired << "b.reload"; });
    EXPECT_EQ(cancelPrevious(&a, "missing"), 0);

    ASSERT_TRUE(waitUntil([&] { return fired.size() == 3; }, 60s));
    spin(40ms);
    // The three calls share a delay of 30 ms; sorting keeps the check independent of the order in
    // which they fire.
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (QStringList{"a.other", "a.reload4", "b.reload"}));

    performAfterDelay(&a, "x", 10, [&] { fired << "x"; });
    performAfterDelay(&a, "y", 10, [&] { fired << "y"; });
    // Without a key every call of the target matches, and the result is the number cancelled: "x"
    // and "y" make 2.
    EXPECT_EQ(cancelPrevious(&a), 2);
    spin(40ms);
    EXPECT_EQ(fired.size(), 3);
}

TEST(Dispatch, DestroyingTheTargetCancelsItsCalls) {
    bool fired = false;
    // A probe for the lifetime of the closure: after shared.reset() the copy captured by the
    // pending call is the last owner, so watch expires at the moment that call is destroyed.
    auto shared = std::make_shared<int>(0);
    std::weak_ptr<int> watch = shared;
    {
        QObject target;
        performAfterDelay(&target, "k", 10, [&fired, shared] { fired = true; });
        shared.reset();
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());  // the call and what it holds are released at once
    // A new object at the same address is not affected by the old one's calls.
    QObject next;
    bool nextFired = false;
    performAfterDelay(&next, "k", 10, [&] { nextFired = true; });
    ASSERT_TRUE(waitUntil([&] { return nextFired; }, 60s));
    EXPECT_FALSE(fired);
}

TEST(Dispatch, TestClockRunsDelayedCallsInDueOrderOnlyWhenAdvanced) {
    setTestClockEnabled(true);
    QStringList fired;
    QObject target;
    const double start = absoluteTime();
    performAfterDelay(200, [&] { fired << "b200"; });
    performAfterDelay(100, [&] {
        fired << "a100";
        // Made while the clock advances: due at 150, inside the same advance.
        performAfterDelay(50, [&] { fired << "c150"; });
    });
    // Shares its due time with a100, so an entry that survived the cancel would show up in the
    // list checked after the advance.
    performAfterDelay(&target, "k", 100, [&] { fired << "d100-cancelled"; });
    EXPECT_EQ(cancelPrevious(&target, "k"), 1);
    performAfterDelay(200, [&] { fired << "e200"; });
    spin(30ms);
    EXPECT_TRUE(fired.isEmpty());  // real time does not move the test clock
    // b200, a100 and e200 are pending; c150 does not exist until a100 runs.
    EXPECT_EQ(testClockPendingCount(), 3);
    EXPECT_EQ(testClockPendingCount(&target), 0);  // its one call was cancelled

    advanceTestClock(99);
    EXPECT_TRUE(fired.isEmpty());
    // 99 + 101 reaches 200 exactly, and calls due at that moment are included. a100 runs first and
    // adds c150, which comes next; b200 and e200 are due together and keep the order in which they
    // were made.
    advanceTestClock(101);
    EXPECT_EQ(fired, (QStringList{"a100", "c150", "b200", "e200"}));
    // Delays and advances are in milliseconds, absoluteTime() is in seconds: 200 ms is 0.2.
    EXPECT_DOUBLE_EQ(absoluteTime() - start, 0.2);

    // Turning the clock off hands what is left to real timers.
    bool late = false;
    performAfterDelay(20, [&] { late = true; });
    setTestClockEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return late; }, 60s));
}
