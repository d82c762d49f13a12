#include "platform/core/Dispatch.h"
#include "platform/core/DispatchReset.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/core/Log.h"

namespace platform {
namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id g_firstThread = std::this_thread::get_id();

struct PendingCall {
    std::function<void()> fn;
    const QObject* target = nullptr;  // identity only; never dereferenced
    QString key;
    bool onTestClock = false;
    qint64 dueMs = 0;  // on the test clock
};

// Pending delayed calls by handle. The timers themselves are single-shot timers of the main
// thread that look their handle up when they fire, so cancelling is a map erase that works
// from any thread.
struct DelayedCalls {
    std::mutex mutex;
    std::unordered_map<PerformHandle, PendingCall> pending;
    std::unordered_set<const QObject*> watchedTargets;
    std::atomic<PerformHandle> nextHandle{1};
    // The test clock (its state is touched on the main thread only, under the mutex).
    bool testClock = false;
    qint64 testNowMs = 0;
};

DelayedCalls& delayed() {
    static DelayedCalls* calls = new DelayedCalls;  // outlives every static user
    return *calls;
}

void fire(PerformHandle handle) {
    std::function<void()> fn;
    {
        DelayedCalls& d = delayed();
        std::lock_guard lock(d.mutex);
        auto it = d.pending.find(handle);
        if (it == d.pending.end()) return;  // cancelled
        fn = std::move(it->second.fn);
        d.pending.erase(it);
    }
    if (fn) fn();
}

void startTimer(PerformHandle handle, int delayMs) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QTimer::singleShot(std::max(0, delayMs), Qt::PreciseTimer, app, [handle] { fire(handle); });
}

PerformHandle schedule(PendingCall call, int delayMs) {
    if (!QCoreApplication::instance()) {
        DDLogError(QStringLiteral("performAfterDelay called without an application object"));
        return 0;
    }
    DelayedCalls& d = delayed();
    PerformHandle handle = d.nextHandle.fetch_add(1);
    {
        std::lock_guard lock(d.mutex);
        if (d.testClock) {
            call.onTestClock = true;
            call.dueMs = d.testNowMs + std::max(0, delayMs);
            d.pending.emplace(handle, std::move(call));
            return handle;  // advanceTestClock() runs it
        }
        d.pending.emplace(handle, std::move(call));
    }
    // Timers belong to the main thread; start them there. Precise: a delayed call never fires
    // early.
    if (isMainThread())
        startTimer(handle, delayMs);
    else
        dispatchMainAsync([handle, delayMs] { startTimer(handle, delayMs); });
    return handle;
}

int cancelMatching(const QObject* target, const QString* key) {
    std::vector<std::function<void()>> dropped;  // destroyed outside the lock
    int count = 0;
    {
        DelayedCalls& d = delayed();
        std::lock_guard lock(d.mutex);
        for (auto it = d.pending.begin(); it != d.pending.end();) {
            if (it->second.target == target && (!key || it->second.key == *key)) {
                dropped.push_back(std::move(it->second.fn));
                it = d.pending.erase(it);
                ++count;
            } else {
                ++it;
            }
        }
    }
    return count;
}

}  // namespace

double absoluteTime() {
    DelayedCalls& d = delayed();
    {
        std::lock_guard lock(d.mutex);
        if (d.testClock) return double(d.testNowMs) / 1000.0;
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void setTestClockEnabled(bool on) {
    DelayedCalls& d = delayed();
    std::vector<std::pair<PerformHandle, int>> handOver;
    {
        std::lock_guard lock(d.mutex);
        if (d.testClock == on) return;
        if (!on)
            for (auto& [handle, call] : d.pending)
                if (call.onTestClock) {
                    call.onTestClock = false;
                    handOver.emplace_back(handle,
                                          int(std::max<qint64>(0, call.dueMs - d.testNowMs)));
                }
        d.testClock = on;
        // Real timers already running keep running; what is new waits for the test clock.
    }
    for (const auto& [handle, delayMs] : handOver) startTimer(handle, delayMs);
}

void cancelAllDelayedCalls() {
    std::vector<std::function<void()>> dropped;  // destroyed outside the lock
    {
        DelayedCalls& d = delayed();
        std::lock_guard lock(d.mutex);
        for (auto& [handle, call] : d.pending) dropped.push_back(std::move(call.fn));
        d.pending.clear();
        d.testClock = false;
    }
}

bool testClockEnabled() {
    DelayedCalls& d = delayed();
    std::lock_guard lock(d.mutex);
    return d.testClock;
}

int testClockPendingCount(const QObject* target) {
    DelayedCalls& d = delayed();
    std::lock_guard lock(d.mutex);
    if (!d.testClock) return 0;
    int count = 0;
    for (const auto& entry : d.pending)
        if (entry.second.onTestClock && (!target || entry.second.target == target)) ++count;
    return count;
}

void advanceTestClock(int ms) {
    DelayedCalls& d = delayed();
    qint64 target;
    {
        std::lock_guard lock(d.mutex);
        if (!d.testClock) return;
        target = d.testNowMs + std::max(0, ms);
    }
    int quietRounds = 0;
    for (;;) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        std::function<void()> fn;
        {
            std::lock_guard lock(d.mutex);
            auto next = d.pending.end();
            for (auto it = d.pending.begin(); it != d.pending.end(); ++it) {
                if (!it->second.onTestClock || it->second.dueMs > target) continue;
                if (next == d.pending.end() || it->second.dueMs < next->second.dueMs ||
                    (it->second.dueMs == next->second.dueMs && it->first < next->first))
                    next = it;
            }
            if (next == d.pending.end()) {
                // Work posted by the last round may still schedule calls that are due.
                if (++quietRounds < 4) continue;
                d.testNowMs = target;
                break;
            }
            quietRounds = 0;
            d.testNowMs = std::max(d.testNowMs, next->second.dueMs);
            fn = std::move(next->second.fn);
            d.pending.erase(next);
        }
        if (fn) fn();
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

bool isMainThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        return QThread::currentThread() == app->thread();
    return std::this_thread::get_id() == g_firstThread;
}

// Without an application object a call runs inline on the main thread; from another thread it
// is dropped: once the application is gone (a worker finishing at exit) there is no main thread
// left to run it on, and running it on the worker would touch windows and pages off their thread.
void dispatchMain(std::function<void()> fn) {
    if (!fn) return;
    if (isMainThread()) {
        fn();
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void dispatchMainAsync(std::function<void()> fn) {
    if (!fn) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        if (isMainThread()) fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void dispatchMainSync(const std::function<void()>& fn) {
    if (!fn) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (isMainThread()) {
        fn();
        return;
    }
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

PerformHandle performAfterDelay(int delayMs, std::function<void()> fn) {
    if (!fn) return 0;
    return schedule(PendingCall{std::move(fn), nullptr, QString()}, delayMs);
}

bool cancelPerform(PerformHandle handle) {
    std::function<void()> dropped;
    DelayedCalls& d = delayed();
    std::lock_guard lock(d.mutex);
    auto it = d.pending.find(handle);
    if (it == d.pending.end()) return false;
    dropped = std::move(it->second.fn);
    d.pending.erase(it);
    return true;
}

PerformHandle performAfterDelay(QObject* target, const QString& key, int delayMs,
                                std::function<void()> fn) {
    if (!fn) return 0;
    if (!target) return performAfterDelay(delayMs, std::move(fn));
    {
        DelayedCalls& d = delayed();
        std::lock_guard lock(d.mutex);
        if (d.watchedTargets.insert(target).second) {
            // Direct: runs in the destroying thread, before the address can be reused.
            QObject::connect(target, &QObject::destroyed, [target] {
                cancelMatching(target, nullptr);
                DelayedCalls& dc = delayed();
                std::lock_guard l(dc.mutex);
                dc.watchedTargets.erase(target);
            });
        }
    }
    return schedule(PendingCall{std::move(fn), target, key}, delayMs);
}

int cancelPrevious(QObject* target, const QString& key) {
    if (!target) return 0;
    return cancelMatching(target, &key);
}

int cancelPrevious(QObject* target) {
    if (!target) return 0;
    return cancelMatching(target, nullptr);
}

}  // namespace platform
