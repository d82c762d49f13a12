#pragma once
// Operation queues and serial queues, in place of Foundation's operation queues and serial
// dispatch queues. Each queue owns its worker threads, so one busy queue never starves
// another of threads.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/SizedThread.h"

namespace platform {

enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

class OperationQueue;

// A unit of work. Subclass and override main(), or construct with a body. The body should
// check isCancelled() at convenient points and return early when it is set.
class Operation {
  public:
    Operation() = default;
    explicit Operation(std::function<void()> body) : body_(std::move(body)) {}
    virtual ~Operation() = default;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Sets the cancelled flag. A waiting operation then never runs its body; a running one
    // sees the flag through isCancelled().
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }

    QueuePriority queuePriority() const { return priority_; }
    // Takes effect among the waiting operations of the queue.
    void setQueuePriority(QueuePriority p) { priority_ = p; }

    // Called once the operation has finished, run or cancelled, on a worker thread of its
    // queue (or on the thread that destroys the queue, for operations that never started).
    void setCompletionBlock(std::function<void()> completion);

    // Blocks until the operation has finished. Must not be called from its own body.
    void waitUntilFinished();

  protected:
    virtual void main();

  private:
    friend class OperationQueue;
    void finish();

    std::function<void()> body_;
    std::function<void()> completion_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> enqueued_{false};
    std::atomic<QueuePriority> priority_{QueuePriority::Normal};
    std::mutex mutex_;
    std::condition_variable finishedCondition_;
};

class OperationQueue {
  public:
    // What a queue runs at once unless told otherwise: the number of processor threads.
    static int defaultMaxConcurrentOperationCount();

    explicit OperationQueue(const QString& name = QString());
    // Cancels every operation, lets the running ones return and joins the workers.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    QString name() const;
    void setName(const QString& name);

    int maxConcurrentOperationCount() const;
    // 1 makes the queue serial; values below 1 mean the default.
    void setMaxConcurrentOperationCount(int count);

    // An operation belongs to one queue and runs once; adding it again is refused (logged).
    void addOperation(const std::shared_ptr<Operation>& operation);
    std::shared_ptr<Operation> addOperation(std::function<void()> body,
                                            QueuePriority priority = QueuePriority::Normal);

    void cancelAllOperations();
    // Blocks until no operation waits or runs. Refused (logged) from the queue's own workers.
    void waitUntilAllOperationsAreFinished();
    // Operations waiting or running.
    int operationCount() const;

    bool isSuspended() const;
    // A suspended queue starts no operation; running ones go on.
    void setSuspended(bool suspended);

  private:
    struct Worker {
        SizedThread thread;  // explicit stack: renders compile stylesheets
        std::atomic<bool> done{false};
    };

    void spawnWorkersLocked();
    void workerLoop(Worker* self);
    bool canStartLocked() const;
    std::shared_ptr<Operation> takeNextLocked();
    bool isOwnWorker() const;
    static void run(Operation& op);

    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::condition_variable allFinished_;
    QString name_;
    int maxConcurrent_;
    bool suspended_ = false;
    bool stopping_ = false;
    std::deque<std::shared_ptr<Operation>> waiting_;
    std::list<std::shared_ptr<Operation>> runningOps_;
    int running_ = 0;
    std::list<Worker> workers_;
};

// A serial executor: tasks run one at a time, in the order they were given, on the queue's
// own thread.
class SerialQueue {
  public:
    explicit SerialQueue(const QString& label = QString());
    // Lets a running task return, drops the ones not started, and joins the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString label() const { return label_; }
    void async(std::function<void()> task);
    // Runs task on the queue after the tasks before it and waits for it; runs inline when
    // called from a task of this queue.
    void sync(const std::function<void()>& task);
    // True when called from a task of this queue.
    bool isCurrent() const;
    // True once teardown has begun: tasks given from then on are dropped. Readable while the
    // destructor waits for a running task.
    bool isStopping() const;

  private:
    struct Task {
        std::function<void()> fn;
        bool waitedFor = false;  // a sync() caller waits on it, so it runs even at teardown
    };
    void enqueue(Task task);
    void loop();

    const QString label_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    SizedThread thread_;
    std::atomic<std::thread::id> threadId_{};
};

}  // namespace platform
