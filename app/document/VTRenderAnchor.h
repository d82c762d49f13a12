#pragma once
// The document's side of its render operations (see app/pipeline/VTProcessorOperation.h).
#include <functional>
#include <mutex>
#include <utility>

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
