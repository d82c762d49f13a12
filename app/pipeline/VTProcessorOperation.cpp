/*
 * Runs one render body on a worker thread and reports its end on the main thread. main() registers
 * the operation with its thread, enters the body through the weakly held anchor and catches what
 * the body throws. A run that did not throw goes to finished(), which queues the finish report
 * unless the run was cancelled, and then the after-report work with the ensure call; a run that
 * threw queues only that second part. The mutex guards the delegate and the work list, and the
 * state flags are atomic.
 */
#include "app/pipeline/VTProcessorOperation.h"

#include <exception>
#include <utility>

#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"

namespace {

// The operation whose body runs on this thread (one render per worker at a time).
thread_local VTProcessorOperation* tl_currentOperation = nullptr;

// Clears the thread's registration however the body ends.
struct ThreadRegistration {
    explicit ThreadRegistration(VTProcessorOperation* operation) { tl_currentOperation = operation; }
    ~ThreadRegistration() { tl_currentOperation = nullptr; }
    ThreadRegistration(const ThreadRegistration&) = delete;
    ThreadRegistration& operator=(const ThreadRegistration&) = delete;
};

// Counts the body out of the anchor however it ends.
struct BodyLease {
    // Holding its own shared pointer keeps the anchor alive until leaveBody() has been called on
    // it.
    explicit BodyLease(std::shared_ptr<VTRenderAnchor> anchor) : anchor(std::move(anchor)) {}
    ~BodyLease() {
        if (anchor) anchor->leaveBody();
    }
    BodyLease(const BodyLease&) = delete;
    BodyLease& operator=(const BodyLease&) = delete;
    std::shared_ptr<VTRenderAnchor> anchor;
};

}  // namespace

// ---- VTProcessorOperation ----

VTProcessorOperation::VTProcessorOperation(std::weak_ptr<VTRenderAnchor> delegate)
    : m_delegate(std::move(delegate)) {}

VTProcessorOperation::~VTProcessorOperation() = default;

std::weak_ptr<VTRenderAnchor> VTProcessorOperation::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void VTProcessorOperation::setDelegate(std::weak_ptr<VTRenderAnchor> delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

bool VTProcessorOperation::isCurrentProcessorOperationCancelled() {
    return tl_currentOperation && tl_currentOperation->isCancelled();
}

VTProcessorOperation* VTProcessorOperation::current() {
    return tl_currentOperation;
}

void VTProcessorOperation::afterReport(std::function<void()> work) {
    std::lock_guard lock(m_mutex);
    m_afterReport.push_back(std::move(work));
}

// Empties the list under the lock and hands it over, so the work runs with the mutex free, may
// itself call afterReport, and runs only once.
std::vector<std::function<void()>> VTProcessorOperation::takeAfterReport() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_afterReport, {});
}

QString VTProcessorOperation::description() const {
    const auto anchor = delegate().lock();
    const QString delegateText =
        anchor && !anchor->isCleared()
            ? QStringLiteral("MarkdownDocument(0x%1)").arg(quintptr(anchor->delegate()), 0, 16)
            : QStringLiteral("(null)");
    return QStringLiteral("VTProcessorOperation description:\n%1 delegate: %2\nisExecuting: %3\n"
                          "isFinished: %4\n")
        .arg(QStringLiteral("<VTProcessorOperation: 0x%1>").arg(quintptr(this), 0, 16),
             delegateText)
        .arg(isExecuting() ? 1 : 0)
        .arg(isFinished() ? 1 : 0);
}

void VTProcessorOperation::main() {
    setIsExecuting(true);
    setIsFinished(false);
    bool failed = false;
    {
        // The registration ends with this block, so current() is null on this thread again before
        // any report is queued.
        ThreadRegistration registration(this);
        if (!isCancelled()) {
            std::shared_ptr<VTRenderAnchor> anchor = delegate().lock();
            // A null body means that the document cannot be entered now. No lease is made then, so
            // leaveBody() is called only for an entry that succeeded.
            VTProcessorOperationDelegate* body = anchor ? anchor->enterBody() : nullptr;
            if (body) {
                BodyLease lease(anchor);
                try {
                    body->readAndProcessMarkdown();
                } catch (const std::exception& e) {
                    failed = true;
                    DDLogError(QStringLiteral("Render failed: %1").arg(QString::fromUtf8(e.what())));
                } catch (...) {
                    failed = true;
                    DDLogError(QStringLiteral("Render failed with an unknown exception"));
                }
            }
        }
    }
    if (failed) {
        // The clean-up still reaches the document, so its spinner does not run forever.
        setIsExecuting(false);
        setIsFinished(true);
        std::weak_ptr<VTRenderAnchor> weak = delegate();
        // The queued call passes a raw pointer, so it shares ownership of the operation until it
        // has run. The operation must therefore be held by a shared_ptr. The document stays weak
        // and may be gone by then.
        std::shared_ptr<VTProcessorOperation> self = shared_from_this();
        platform::dispatchMainAsync([weak, self] {
            for (auto& work : self->takeAfterReport()) work();
            if (auto anchor = weak.lock())
                if (auto* d = anchor->delegate()) d->vtProcessorOperationEnsure(self.get());
        });
        return;
    }
    finished();
}

// Reached also when the body never ran, because the run was cancelled beforehand or had no
// document to enter.
void VTProcessorOperation::finished() {
    setIsExecuting(false);
    setIsFinished(true);
    std::weak_ptr<VTRenderAnchor> weak = delegate();
    std::shared_ptr<VTProcessorOperation> self = shared_from_this();
    // Read once, on the worker: a cancel that comes later does not withdraw a report already
    // queued.
    if (isCancelled()) {
        DDLogDebug(QStringLiteral("[LinkNav] VTProcessorOperation finished cancelled (delegate will "
                                  "not receive vtProcessorOperationDidFinish)"));
    } else {
        platform::dispatchMainAsync([weak, self] {
            if (auto anchor = weak.lock())
                if (auto* d = anchor->delegate()) d->vtProcessorOperationDidFinish(self.get());
        });
    }
    // Queued after the finish report, so that the work finds the page already shown. The work runs
    // even when the document is gone; only the ensure call needs it.
    platform::dispatchMainAsync([weak, self] {
        for (auto& work : self->takeAfterReport()) work();
        if (auto anchor = weak.lock())
            if (auto* d = anchor->delegate()) d->vtProcessorOperationEnsure(self.get());
    });
}
