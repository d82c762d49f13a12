#pragma once
// The end of one render, back on the main thread: stale results (the window closed, a
// folder-watch switch, a newer import compile) are dropped; a current one reaches the preview,
// the file is stamped as shown, the style popup is brought in step, and the statistics, the
// blank-preview check and an include reload that waited for the render follow. A component of
// the document (made on first use), its code in RenderScheduling.cpp; main thread.
#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class VTProcessorOperation;

class VTRenderCompletion : public VTDocumentComponent {
  public:
    explicit VTRenderCompletion(MarkdownDocument& document);
    ~VTRenderCompletion() override;
    static VTRenderCompletion& of(const MarkdownDocument& document);

    void completeRender(bool finished, bool cancelledSince);
    // A render that ran without an operation finished (`current` false: it was superseded).
    void vtProcessorOperationDidFinish(bool current, bool cancelled = false);
    // The operation's last call, finished or cancelled (the document's
    // vtProcessorOperationEnsure).
    static void operationEnsure(MarkdownDocument& document, VTProcessorOperation* operation);
    // Sets isUpdating and the window's spinner (posted to the main thread from elsewhere; the
    // document's setDocumentIsUpdating).
    static void setDocumentIsUpdating(MarkdownDocument& document, bool updating);
    // A new render supersedes the statistics run still waiting for the page of the last one.
    static void cancelStatisticsWait(MarkdownDocument& document);

  private:
    MarkdownDocument& m_document;
};

namespace vtpipeline {

// Once closed documents are gone: drops what the process keeps of their pages (the main
// thread's page scans, the converter's segment cache) and returns the freed heap to the
// system. Runs on its own a moment after a document's queues are released.
void releaseMemoryOfClosedDocuments();

}  // namespace vtpipeline
