// Operation queues (concurrency, priorities, cancellation, teardown) and serial queues.
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/OperationQueue.h"
#include "tests/support/TimeBounds.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A one-shot gate that operations wait on, with a bound so a broken queue fails instead
// of hanging.
class Gate {
  public:
    // Nothing clears the flag, so a thread that calls wait() after open() returns at once. Tests
    // therefore need not care which of the two comes first.
    void open() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Returns false when the bound runs out with the gate still closed. The predicate is checked
    // under the lock before sleeping and after each wake-up, so a spurious wake-up does not count
    // as an opening.
    bool wait(std::chrono::milliseconds bound = testsupport::kEndsWithin) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, bound, [this] { return open_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Polls pred about once a millisecond. After the deadline it is asked once more, so a condition
// that became true while the thread slept still counts. pred runs many times and must be free of
// side effects.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds bound = testsupport::kEndsWithin) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return pred();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Counts how many bodies run at once.
struct Overlap {
    std::atomic<int> now{0}, peak{0};
    void enter() {
        int n = ++now;
        int p = peak.load();
        // A failed exchange reloads p with the current peak, so the loop ends as soon as another
        // thread has stored n or more. With peak 1 and threads at n = 2 and n = 3, peak ends at 3
        // in whichever order they store.
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
    }
    void leave() { --now; }
};

}  // namespace

TEST(OperationQueue, MaxOneRunsInOrderOneAtATime) {
    OperationQueue queue("Processing");
    queue.setMaxConcurrentOperationCount(1);
    EXPECT_EQ(queue.name(), "Processing");
    EXPECT_EQ(queue.maxConcurrentOperationCount(), 1);
    Overlap overlap;
    std::mutex m;
    std::vector<int> order;
    // Each body has its own copy of i but refers to the test's locals. These are declared after
    // queue and so destroyed before it, which makes the wait below necessary: no body may still be
    // running when the test returns.
    for (int i = 0; i < 20; ++i)
        queue.addOperation([&, i] {
            overlap.enter();
            // The pause widens the time between enter and leave, so a second worker would be
            // caught as a peak of 2.
            std::this_thread::sleep_for(100us);
            {
                std::lock_guard l(m);
                order.push_back(i);
            }
            overlap.leave();
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0);
    EXPECT_EQ(overlap.peak, 1);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(OperationQueue, EachQueueReachesItsOwnConcurrency) {
    // Two queues that each need four bodies running at once to make progress: they only
    // finish when neither starves the other of threads.
    constexpr int kWidth = 4;
    OperationQueue q1("one"), q2("two");
    q1.setMaxConcurrentOperationCount(kWidth);
    q2.setMaxConcurrentOperationCount(kWidth);
    std::atomic<int> arrived{0};
    std::atomic<int> timedOut{0};
    Overlap overlap1;
    for (OperationQueue* q : {&q1, &q2})
        for (int i = 0; i < kWidth; ++i)
            q->addOperation([&, q] {
                if (q == &q1) overlap1.enter();
                ++arrived;
                // Each body holds its thread until eight have arrived, four from either queue. If
                // the two queues shared only six threads, arrived would stay at 6 and the waiting
                // bodies would time out and be counted.
                if (!eventually([&] { return arrived.load() == 2 * kWidth; })) ++timedOut;
                if (q == &q1) overlap1.leave();
            });
    q1.waitUntilAllOperationsAreFinished();
    q2.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(overlap1.peak, kWidth);
}

TEST(OperationQueue, HigherPriorityWaitingOperationsRunFirst) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    // Suspending first lets the seven operations queue up before one is picked; otherwise "low"
    // could start at once, ahead of the rest.
    queue.setSuspended(true);
    EXPECT_TRUE(queue.isSuspended());
    std::mutex m;
    std::vector<QString> order;
    auto add = [&](const QString& name, QueuePriority p) {
        return queue.addOperation(
            [&, name] {
                std::lock_guard l(m);
                order.push_back(name);
            },
            p);
    };
    add("low", QueuePriority::Low);
    add("normal1", QueuePriority::Normal);
    add("veryHigh", QueuePriority::VeryHigh);
    auto raised = add("raised", QueuePriority::VeryLow);
    add("normal2", QueuePriority::Normal);
    add("veryLow", QueuePriority::VeryLow);
    add("high", QueuePriority::High);
    // "raised" now ties with "high" and is expected before it because it was queued earlier: among
    // equal priorities the order of adding decides, as with normal1 and normal2.
    raised->setQueuePriority(QueuePriority::High);  // while it waits
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(order.empty());  // suspended: nothing starts
    EXPECT_EQ(queue.operationCount(), 7);

    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<QString>{"veryHigh", "raised", "high", "normal1", "normal2",
                                           "low", "veryLow"}));
}

TEST(OperationQueue, CancelAllStopsTheRunningOneAndSkipsTheWaiting) {
    OperationQueue queue("Processing");
    queue.setMaxConcurrentOperationCount(1);
    Gate started;
    std::atomic<bool> sawCancel{false};
    std::atomic<int> completions{0};

    // The running body polls its own flag, as a render does.
    std::shared_ptr<Operation> op;
    // op is captured by reference because it is still null while the body is being built; a copy
    // would stay null. The assignment is done before addOperation, so the body finds the finished
    // pointer.
    op = std::make_shared<Operation>([&] {
        started.open();
        sawCancel = eventually([&] { return op->isCancelled(); });
    });
    op->setCompletionBlock([&] { ++completions; });
    queue.addOperation(op);

    std::atomic<int> waitingRan{0};
    std::vector<std::shared_ptr<Operation>> waiting;
    for (int i = 0; i < 5; ++i) {
        auto w = queue.addOperation([&] { ++waitingRan; });
        w->setCompletionBlock([&] { ++completions; });
        waiting.push_back(w);
    }
    // Cancelling before the body has started would skip it like the waiting ones, and sawCancel
    // would stay false.
    ASSERT_TRUE(started.wait());
    EXPECT_TRUE(op->isExecuting());
    EXPECT_FALSE(op->isFinished());
    EXPECT_EQ(queue.operationCount(), 6);

    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(waitingRan, 0);
    EXPECT_EQ(completions, 6);  // cancelled operations finish too
    EXPECT_EQ(queue.operationCount(), 0);
    for (auto& w : waiting) {
        EXPECT_TRUE(w->isCancelled());
        EXPECT_TRUE(w->isFinished());
        EXPECT_FALSE(w->isExecuting());
    }
    EXPECT_FALSE(op->isExecuting());
    EXPECT_TRUE(op->isFinished());

    // The queue goes on with new work after a cancel.
    std::atomic<bool> after{false};
    queue.addOperation([&] { after = true; })->waitUntilFinished();
    EXPECT_TRUE(after);
}

TEST(OperationQueue, SubclassesOverrideMainAndOperationsRunOnce) {
    struct Counting : Operation {
        std::atomic<int> runs{0};
        void main() override { ++runs; }
    };
    OperationQueue queue;
    auto op = std::make_shared<Counting>();
    queue.addOperation(op);
    queue.addOperation(op);  // refused: already queued
    op->waitUntilFinished();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(op->runs, 1);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, DestructionCancelsAndJoins) {
    Gate started;
    std::atomic<bool> bodyReturned{false};
    std::atomic<int> waitingRan{0};
    std::shared_ptr<Operation> longOne, waitingOne;
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        longOne = std::make_shared<Operation>([&] {
            started.open();
            // Nothing in the test cancels longOne, so this wait ends early only if the queue's
            // destructor sets the flag. The handle is declared outside the block to be readable
            // after the queue is gone.
            eventually([&] { return longOne->isCancelled(); });
            bodyReturned = true;
        });
        queue.addOperation(longOne);
        waitingOne = queue.addOperation([&] { ++waitingRan; });
        ASSERT_TRUE(started.wait());
    }  // must neither hang nor leave a thread running
    // The body sets this flag as its last act, so finding it true right after the block shows that
    // the destructor waited for the body.
    EXPECT_TRUE(bodyReturned);
    EXPECT_TRUE(longOne->isFinished());
    EXPECT_TRUE(waitingOne->isFinished());
    EXPECT_EQ(waitingRan, 0);

    // A suspended queue that never ran anything tears down too.
    auto never = std::make_shared<Operation>([] {});
    {
        OperationQueue queue;
        queue.setSuspended(true);
        queue.addOperation(never);
    }
    EXPECT_TRUE(never->isCancelled());
    EXPECT_TRUE(never->isFinished());
}

TEST(OperationQueue, WaitingFromItsOwnOperationDoesNotDeadlock) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<bool> returned{false};
    // The body counts as unfinished while it runs, so a wait for all operations would wait for
    // itself. The call has to return instead, or the outer wait below would not end either.
    queue.addOperation([&] {
        queue.waitUntilAllOperationsAreFinished();  // refused, logged
        returned = true;
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(returned);
}

TEST(OperationQueue, SerialQueueRunsTasksInOrderAndSyncWaits) {
    SerialQueue queue("bookmarks");
    std::vector<int> order;  // touched on the queue's thread only, read after sync
    Overlap overlap;
    std::vector<std::thread> producers;
    for (int i = 0; i < 50; ++i)
        queue.async([&, i] {
            overlap.enter();
            order.push_back(i);
            overlap.leave();
        });
    int result = 0;
    bool onQueue = false;
    queue.sync([&] {
        result = int(order.size());  // runs after everything queued before it
        onQueue = queue.isCurrent();
    });
    EXPECT_EQ(result, 50);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(overlap.peak, 1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);

    // sync from inside the queue runs inline instead of deadlocking.
    bool inner = false;
    // The inner task would otherwise be queued behind the outer one, which cannot end until the
    // inner one is done.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);

    // Many threads calling sync at once each get their turn.
    std::atomic<int> total{0};
    for (int t = 0; t < 8; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) queue.sync([&] { ++total; });
        });
    for (auto& p : producers) p.join();
    EXPECT_EQ(total, 160);
}

TEST(OperationQueue, SerialQueueTeardownFinishesTheRunningTaskAndDropsTheRest) {
    Gate started, release;
    std::atomic<bool> firstDone{false};
    std::atomic<int> laterRan{0};
    auto queue = std::make_unique<SerialQueue>("q");
    queue->async([&] {
        started.open();
        release.wait();
        firstDone = true;
    });
    for (int i = 0; i < 10; ++i) queue->async([&] { ++laterRan; });
    ASSERT_TRUE(started.wait());
    // unique_ptr::reset clears the pointer before it deletes the object, so queue cannot be used
    // for polling once the destroyer runs. The plain pointer still reaches the object while its
    // destructor waits for the held task.
    SerialQueue* raw = queue.get();
    std::thread destroyer([&] { queue.reset(); });
    // The running task returns only once the destructor has begun (it cannot end before then).
    bool began = false;
    for (int i = 0; i < 20000 && !began; ++i) {
        began = raw->isStopping();
        if (!began) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(began);
    // The gate opens only now for a reason: released before the destructor began, the worker could
    // go on to the ten queued tasks and laterRan would not be 0.
    release.open();
    destroyer.join();
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(laterRan, 0);
}
