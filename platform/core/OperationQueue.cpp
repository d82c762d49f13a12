/*
 * Runs work on threads the queues own, in two forms: OperationQueue hands prioritised operations
 * to workers started on demand, and SerialQueue feeds tasks in order to one thread. In both, a
 * mutex guards the lists and flags, and work is taken under it but run without it; methods ending
 * in Locked expect the caller to hold it. An operation moves from waiting_ to runningOps_ and ends
 * in finish(), also when it was cancelled or its body threw. Both destructors set stopping_ first,
 * then wake the threads and join them.
 */
#include "platform/core/OperationQueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "platform/core/Log.h"

namespace platform {
namespace {

// Idle workers linger this long so that bursts of operations reuse their threads.
constexpr auto kWorkerIdleTime = std::chrono::seconds(5);

// The queue whose worker the current thread is, null on other threads. workerLoop() sets it and
// isOwnWorker() compares it.
thread_local const OperationQueue* tl_currentQueue = nullptr;

}  // namespace

// ---- Operation -----------------------------------------------------------------------------

void Operation::main() {
    if (body_) body_();
}

// Set it before the operation can finish: finish() takes the stored function once, and nothing
// calls one stored later.
void Operation::setCompletionBlock(std::function<void()> completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return finished_.load(); });
}

void Operation::finish() {
    std::function<void()> completion;
    {
        // finished_ changes under the mutex, so a thread in waitUntilFinished() cannot check it,
        // miss the notification and then sleep for good.
        std::lock_guard lock(mutex_);
        executing_ = false;
        finished_ = true;
        completion = std::move(completion_);
        completion_ = nullptr;
    }
    finishedCondition_.notify_all();
    // Called without the lock, so the completion may use the operation again. Waiters are woken
    // before it, so waitUntilFinished() can return while the completion still runs.
    if (completion) completion();
}

// ---- OperationQueue ------------------------------------------------------------------------

int OperationQueue::defaultMaxConcurrentOperationCount() {
    // hardware_concurrency() may return 0 when the number is not known; the floor of 2 covers that
    // and single-core machines.
    return std::max(2, int(std::thread::hardware_concurrency()));
}

OperationQueue::OperationQueue(const QString& name)
    : name_(name), maxConcurrent_(defaultMaxConcurrentOperationCount()) {}

OperationQueue::~OperationQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step as the cancelling, so an operation added later sees it and
        // is not queued. It also lifts a suspension in canStartLocked(), which lets workers drain
        // a suspended queue. The lock must be released before the joins, because workers need it
        // to leave their loop.
        stopping_ = true;
        for (auto& op : waiting_) op->cancel();
        for (auto& op : runningOps_) op->cancel();
    }
    workAvailable_.notify_all();
    // Workers drain the cancelled waiting operations (without running them) and exit.
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    // Operations no worker was left to finish, e.g. on a queue that never had a worker.
    std::deque<std::shared_ptr<Operation>> rest;
    {
        std::lock_guard lock(mutex_);
        rest.swap(waiting_);
    }
    for (auto& op : rest) op->finish();
}

QString OperationQueue::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

void OperationQueue::setName(const QString& name) {
    std::lock_guard lock(mutex_);
    name_ = name;
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(mutex_);
    return maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    std::lock_guard lock(mutex_);
    maxConcurrent_ = count < 1 ? defaultMaxConcurrentOperationCount() : count;
    // A raised limit may let waiting operations start now. After a lowered one, running operations
    // go on and canStartLocked() holds back new ones until running_ is below it.
    spawnWorkersLocked();
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
    if (!operation) return;
    // The exchange is atomic, so of two threads adding the same operation just one gets past it.
    // The flag is not cleared again, not even after the operation has finished. The log line calls
    // name(), which locks mutex_, so this must stay ahead of the lock below.
    if (operation->enqueued_.exchange(true)) {
        DDLogError(QStringLiteral("Operation added to a queue twice (queue \"%1\")").arg(name()));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            waiting_.push_back(operation);
            spawnWorkersLocked();
            return;
        }
    }
    // The queue is being torn down: the operation is cancelled at once.
    operation->cancel();
    operation->finish();
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> body,
                                                        QueuePriority priority) {
    auto op = std::make_shared<Operation>(std::move(body));
    op->setQueuePriority(priority);
    addOperation(op);
    return op;
}

void OperationQueue::cancelAllOperations() {
    std::lock_guard lock(mutex_);
    // Only flags are set: waiting operations stay in the list and still count until a worker takes
    // them and finishes them without running main(). On a suspended queue that happens after it is
    // resumed.
    for (auto& op : waiting_) op->cancel();
    for (auto& op : runningOps_) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (isOwnWorker()) {
        DDLogError(QStringLiteral("Queue \"%1\" cannot wait for itself from its own operation")
                       .arg(name()));
        return;
    }
    std::unique_lock lock(mutex_);
    // running_ drops only after run() has returned, so the completions of the operations have run
    // as well. On a suspended queue with waiting operations this blocks until someone resumes it.
    allFinished_.wait(lock, [this] { return waiting_.empty() && running_ == 0; });
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(mutex_);
    return int(waiting_.size()) + running_;
}

bool OperationQueue::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

void OperationQueue::setSuspended(bool suspended) {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
    if (!suspended) spawnWorkersLocked();
}

bool OperationQueue::canStartLocked() const {
    // Suspension is ignored once stopping_ is set, because the destructor needs the waiting
    // operations drained.
    return !waiting_.empty() && running_ < maxConcurrent_ && (!suspended_ || stopping_);
}

void OperationQueue::spawnWorkersLocked() {
    if (stopping_) return;  // the destructor owns the worker list now
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done) {
            // It has left its loop and released the lock for good; joining is immediate.
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    if (!canStartLocked()) return;
    // With a limit of 4, 1 running and 2 waiting, wanted is min(4, 3) = 3; if 2 workers are alive,
    // one is added. Idle workers count as live and are reused.
    const int wanted = std::min<int>(maxConcurrent_, running_ + int(waiting_.size()));
    for (int live = int(workers_.size()); live < wanted; ++live) {
        // workers_ is a list, so the reference the thread keeps stays valid while other workers
        // come and go. The new thread blocks on mutex_ until the caller releases it.
        Worker& w = workers_.emplace_back();
        w.thread = SizedThread([this, &w] { workerLoop(&w); });
    }
    workAvailable_.notify_all();
}

// Needs a waiting operation, which canStartLocked() has checked. Priorities are read at this
// moment, so a change made while waiting counts. The strict comparison keeps the earlier of two
// equals: from Normal, High, High it takes the second.
std::shared_ptr<Operation> OperationQueue::takeNextLocked() {
    // Highest priority first; among equals, the one added first.
    auto best = waiting_.begin();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if ((*it)->queuePriority() > (*best)->queuePriority()) best = it;
    std::shared_ptr<Operation> op = *best;
    waiting_.erase(best);
    return op;
}

void OperationQueue::run(Operation& op) {
    // Cancelled operations skip main() but still reach finish(), without which their waiters would
    // block forever. An exception is logged and the operation counts as finished.
    if (!op.isCancelled()) {
        op.executing_ = true;
        try {
            op.main();
        } catch (const std::exception& e) {
            DDLogError(QStringLiteral("Operation threw: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            DDLogError(QStringLiteral("Operation threw an unknown exception"));
        }
    }
    op.finish();
}

void OperationQueue::workerLoop(Worker* self) {
    tl_currentQueue = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (canStartLocked()) {
            std::shared_ptr<Operation> op = takeNextLocked();
            ++running_;
            // Keeps the operation within reach of cancelAllOperations() while it runs. A list
            // iterator stays valid when other workers insert or erase their own entries.
            auto slot = runningOps_.insert(runningOps_.end(), op);
            lock.unlock();
            run(*op);
            lock.lock();
            runningOps_.erase(slot);
            --running_;
            if (waiting_.empty() && running_ == 0) allFinished_.notify_all();
            // The last reference may go here; an operation's destructor runs unlocked.
            lock.unlock();
            op.reset();
            lock.lock();
            continue;
        }
        // Tested only when nothing can be started, so a stopping queue is drained before its
        // workers leave.
        if (stopping_) break;
        // False means the idle time passed with still nothing to start; the worker then ends, and
        // a later spawnWorkersLocked() joins it and removes its entry.
        if (!workAvailable_.wait_for(lock, kWorkerIdleTime,
                                     [this] { return stopping_ || canStartLocked(); }))
            break;
    }
    // Set with the lock still held, so whoever sees it under the lock knows that this thread has
    // finished with the queue.
    self->done = true;
}

bool OperationQueue::isOwnWorker() const {
    return tl_currentQueue == this;
}

// ---- SerialQueue ---------------------------------------------------------------------------

SerialQueue::SerialQueue(const QString& label) : label_(label) {}

SerialQueue::~SerialQueue() {
    std::deque<Task> dropped;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        std::deque<Task> kept;
        // Tasks a sync() caller waits on are kept in their order and still run; dropping one would
        // leave that caller blocked.
        for (Task& t : tasks_) (t.waitedFor ? kept : dropped).push_back(std::move(t));
        tasks_.swap(kept);
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool SerialQueue::isStopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void SerialQueue::enqueue(Task task) {
    std::lock_guard lock(mutex_);
    if (stopping_ && !task.waitedFor) return;
    tasks_.push_back(std::move(task));
    // The thread starts with the first task, so an unused queue has none. It stays joinable until
    // the destructor, so this happens once.
    if (!thread_.joinable()) thread_ = SizedThread([this] { loop(); });
    wake_.notify_one();
}

void SerialQueue::async(std::function<void()> task) {
    if (task) enqueue(Task{std::move(task), false});
}

void SerialQueue::sync(const std::function<void()>& task) {
    if (!task) return;
    // Waiting here for the queue's own thread would never end, as that thread is the one waiting.
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneCondition;
    bool done = false;
    // Capturing the locals by reference works because sync() does not return before done is set.
    // The notification is sent with doneMutex held: otherwise the caller could wake, return and
    // destroy the condition variable while it is still being notified.
    enqueue(Task{[&] {
                     task();
                     std::lock_guard lock(doneMutex);
                     done = true;
                     doneCondition.notify_all();
                 },
                 true});
    std::unique_lock lock(doneMutex);
    doneCondition.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const {
    // Before the thread starts, threadId_ holds the default id, which equals that of no running
    // thread, so the answer is false.
    return threadId_.load() == std::this_thread::get_id();
}

void SerialQueue::loop() {
    threadId_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) break;  // stopping, nothing left that a caller waits for
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        // An exception from a task is logged and the loop goes on, since one leaving the thread
        // function would end the program.
        try {
            task.fn();
        } catch (const std::exception& e) {
            DDLogError(QStringLiteral("Task on \"%1\" threw: %2")
                           .arg(label_, QString::fromUtf8(e.what())));
        } catch (...) {
            DDLogError(QStringLiteral("Task on \"%1\" threw an unknown exception").arg(label_));
        }
        lock.lock();
    }
}

}  // namespace platform
