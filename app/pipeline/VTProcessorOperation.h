#pragma once
// One render of one document, run on the document's "Processing" queue. The operation holds
// its document weakly (through the document's render anchor), registers itself with its
// worker thread while the body runs, so that any pipeline step can ask whether its render was
// cancelled, and reports back on the main thread: vtProcessorOperationDidFinish for a run
// that was not cancelled, then vtProcessorOperationEnsure for every run whose body started.
#include <QString>
#include <vector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/document/VTRenderAnchor.h"
#include "platform/core/OperationQueue.h"

class MarkdownDocument;
class VTProcessorOperation;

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

    // Main-thread work the body leaves for after its report: it runs once the document has
    // been told the render finished (and has shown its page), ahead of
    // vtProcessorOperationEnsure, whether or not the run was cancelled.
    void afterReport(std::function<void()> work);

  protected:
    void main() override;

  private:
    void finished();
    std::vector<std::function<void()>> takeAfterReport();

    mutable std::mutex m_mutex;
    std::weak_ptr<VTRenderAnchor> m_delegate;
    std::vector<std::function<void()>> m_afterReport;
    std::atomic<bool> m_isExecuting{false};
    std::atomic<bool> m_isFinished{false};
};
