#pragma once
// Main-thread dispatch and delayed calls. The main thread is the thread of the application
// object; everything that touches a window or a document's state runs there.
#include <QString>
#include <cstdint>
#include <functional>

class QObject;

namespace platform {

// True on the application's main thread (the thread of the application object; before one
// exists, the thread that started the process).
bool isMainThread();

// Runs fn at once when called on the main thread, else queues it there without waiting.
void dispatchMain(std::function<void()> fn);
// Always queues fn on the main thread, even when called there.
void dispatchMainAsync(std::function<void()> fn);
// Runs fn on the main thread and waits for it; runs inline when already on the main thread.
// Must not be called while the main thread itself waits on the caller. Without an
// application object there is no loop to queue on: on the main thread all three run fn
// inline, from any other thread fn is dropped (the application is gone).
void dispatchMainSync(const std::function<void()>& fn);

// A pending delayed call; 0 is never a valid handle.
using PerformHandle = std::uint64_t;

// Calls fn on the main thread after delayMs milliseconds (may be called from any thread).
PerformHandle performAfterDelay(int delayMs, std::function<void()> fn);
// Cancels a pending delayed call. True when it was still pending.
bool cancelPerform(PerformHandle handle);

// Delayed call bound to a target object and a key (the selector and its argument, as a
// string): cancelPrevious(target, key) cancels every pending call with that target and key.
// Destroying the target cancels all of its pending calls.
PerformHandle performAfterDelay(QObject* target, const QString& key, int delayMs,
                                std::function<void()> fn);
// Cancels the pending calls of target with this key; returns how many were cancelled.
int cancelPrevious(QObject* target, const QString& key);
// Cancels every pending call of target.
int cancelPrevious(QObject* target);

// Seconds on a monotonic clock: the test clock's own time while it is on.
double absoluteTime();

// The test clock. While it is on, delayed calls do not wait for real time: they run when
// advanceTestClock() moves the clock past their due time, in due-time order (calls due at the
// same time in the order they were made), with the main thread's posted events processed before
// each call and at the end. Main thread only. Turning the clock off hands the calls still
// pending to real timers with their remaining delay.
void setTestClockEnabled(bool on);
bool testClockEnabled();
void advanceTestClock(int ms);
// Number of delayed calls still pending on the test clock; with a target, only that target's
// (other parts of a running application may have their own calls pending).
int testClockPendingCount(const QObject* target = nullptr);

}  // namespace platform
