#pragma once
// Whether one document's loaded page is ready: a whole page shown is not until it holds its
// wrapper and the images it is to show (asked again every 0.1 s, at most 50 times); then the
// watch list is synced to it and the in-page updates kept for it are made. A component of the
// document (made with it). The two switches are atomic: the render reads them on its worker
// and clears the armed one at each render. Its code is in MarkdownDocumentPage.cpp.
#include <atomic>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTPageReadiness : public VTDocumentComponent {
  public:
    explicit VTPageReadiness(MarkdownDocument& document);
    ~VTPageReadiness() override;
    static VTPageReadiness& of(const MarkdownDocument& document);

    // Any thread (posted to the main thread); the delayed checks have the document as target.
    void markPreviewContentLoadedIfReady();
    bool previewContentLoaded() const;
    bool previewWatchArmedThisLoad() const;
    int previewContentReadyAttempts() const;
    // Main thread: an in-place update made the watch list from the render just ended, so the
    // render's own re-arm after it has nothing left to do.
    void watchListMadeForUpdate();
    // A new whole page is coming: the one shown is no longer ready, and its late answers are
    // not taken.
    void pageComing();

  private:
    // The document resets them for every whole page it shows and every render; the ready
    // step sets them; the image updates compare the page generation.
    friend class MarkdownDocument;
    friend struct MarkdownDocumentSteps;
    friend class VTPageImageUpdates;

    MarkdownDocument& m_document;
    std::atomic<bool> m_previewContentLoaded{false};
    std::atomic<bool> m_previewWatchArmedThisLoad{false};
    int m_previewContentReadyAttempts = 0;
    int m_pageGeneration = 0;  // grows with every whole page shown
};
