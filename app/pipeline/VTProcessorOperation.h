#pragma once
// One render of one document, run on the document's "Processing" queue. The operation holds
// its document weakly (through the document's render anchor), registers itself with its
// worker thread while the body runs, so that any pipeline step can ask whether its render was
// cancelled, and reports back on the main thread: vtProcessorOperationDidFinish for a run
// that was not cancelled, then vtProcessorOperationEnsure for every run whose body started.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/core/OperationQueue.h"

class MarkdownDocument;
class VTProcessorOperation;

// What the render operation needs of its document: the body, and the two callbacks that the
// main thread receives.
class VTProcessorOperationDelegate {
  public:
    virtual ~VTProcessorOperationDelegate() = default;
    virtual void readAndProcessMarkdown() = 0;
    virtual void vtProcessorOperationDidFinish(VTProcessorOperation* operation) = 0;
    virtual void vtProcessorOperationEnsure(VTProcessorOperation* operation) = 0;
};

// The document's side of the weak reference. The document owns it and clears it when it goes;
// a render body counts itself in while it runs, so that the document is destroyed only once no
// body uses it (the main thread never waits for that: the deletion is deferred, see
// MarkdownDocument::event).
class VTRenderAnchor {
  public:
    // `release` posts the deferred deletion of the document to the main thread.
    VTRenderAnchor(VTProcessorOperationDelegate* delegate, std::function<void()> release)
        : m_delegate(delegate), m_release(std::move(release)) {}

    // Counts a body in and gives the delegate, or null once the document is going.
    VTProcessorOperationDelegate* enterBody();
    // Counts the body out; when the document asked to go meanwhile, its deletion is posted.
    void leaveBody();
    // The delegate for a main-thread callback (null once the document is going).
    VTProcessorOperationDelegate* delegate() const;

    // The document wants to go. False while a body runs: the deletion is then deferred to the
    // body's end. True: the anchor is cleared and the document may be destroyed now.
    bool requestRelease();
    // The document is being destroyed whatever runs (a direct delete).
    void clear();
    bool isCleared() const;
    int activeBodies() const;

  private:
    mutable std::mutex m_mutex;
    VTProcessorOperationDelegate* m_delegate;
    int m_activeBodies = 0;
    bool m_releasePending = false;
    std::function<void()> m_release;
};

class VTProcessorOperation : public platform::Operation,
                             public std::enable_shared_from_this<VTProcessorOperation> {
  public:
    explicit VTProcessorOperation(std::weak_ptr<VTRenderAnchor> delegate);
    ~VTProcessorOperation() override;

    std::weak_ptr<VTRenderAnchor> delegate() const;
    void setDelegate(std::weak_ptr<VTRenderAnchor> delegate);

    // The state fields of the operation's own record; they follow the base class's flags.
    bool isExecuting() const { return m_isExecuting; }
    void setIsExecuting(bool executing) { m_isExecuting = executing; }
    bool isFinished() const { return m_isFinished; }
    void setIsFinished(bool finished) { m_isFinished = finished; }

    // True when a render body runs on this thread and its operation is cancelled. False on
    // the main thread and on every thread outside a render.
    static bool isCurrentProcessorOperationCancelled();
    // The operation whose body runs on this thread (null outside a render).
    static VTProcessorOperation* current();

    QString description() const;

  protected:
    void main() override;

  private:
    void finished();

    mutable std::mutex m_mutex;
    std::weak_ptr<VTRenderAnchor> m_delegate;
    std::atomic<bool> m_isExecuting{false};
    std::atomic<bool> m_isFinished{false};
};
