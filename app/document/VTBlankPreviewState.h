#pragma once
// The counters of the blank-preview check of one document: how often a preview that showed
// nothing was loaded or rendered again, and how often the check waited for a page still on its
// way. Reading a file and a page with content reset them; the check itself is the render's
// (app/pipeline/BlankPreviewRecovery.cpp). A component of the document (made on first use);
// main thread. Header-only: it needs nothing of the document but its component store.
#include <memory>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTBlankPreviewState : public VTDocumentComponent {
  public:
    static VTBlankPreviewState& of(const MarkdownDocument& document) {
        return componentsOf(document).obtain<VTBlankPreviewState>(
            [] { return std::make_unique<VTBlankPreviewState>(); });
    }

    int blankPreviewRefreshAttempts() const { return m_blankPreviewRefreshAttempts; }
    void setBlankPreviewRefreshAttempts(int n) { m_blankPreviewRefreshAttempts = n; }
    int blankPreviewLoadWaitAttempts() const { return m_blankPreviewLoadWaitAttempts; }
    void setBlankPreviewLoadWaitAttempts(int n) { m_blankPreviewLoadWaitAttempts = n; }
    void setAutomaticInitialRefreshDone(bool done) { m_automaticInitialRefreshDone = done; }

  private:
    int m_blankPreviewRefreshAttempts = 0;
    int m_blankPreviewLoadWaitAttempts = 0;
    bool m_automaticInitialRefreshDone = false;
};
