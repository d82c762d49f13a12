#pragma once
// The images swapped inside a loaded page when their files change, instead of a new render.
// An image the page does not show yet (its update came before the page had it) is kept and
// tried again every 0.15 s, at most 50 times; a new page starts the list over. A component of
// the document (made on first use); main thread.
#include <QSet>
#include <QString>
#include <functional>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

namespace platform {
class WebView;
}  // namespace platform

class VTPageImageUpdates : public VTDocumentComponent {
  public:
    explicit VTPageImageUpdates(MarkdownDocument& document);
    ~VTPageImageUpdates() override;
    static VTPageImageUpdates& of(const MarkdownDocument& document);

    // Swaps one image inside the loaded page (always on a later turn of the main loop).
    void updateWebView(platform::WebView* webView, const QString& imagePath);
    // Asks the page to refresh its images of the file; `done` gets how many it refreshed.
    void applyImageUpdateForPath(const QString& path, std::function<void(int count)> done);
    void flushPendingImageReloads();
    // The page is ready: what was kept for the page before it is dropped.
    void clearPendingImageReloadPaths() { m_pendingImageReloadPaths.clear(); }
    // A whole page is being shown: nothing kept and no retry waiting.
    void pageWillLoad();
    QSet<QString> pendingImageReloadPaths() const { return m_pendingImageReloadPaths; }
    int pendingImageReloadRetryAttempts() const { return m_pendingImageReloadRetryAttempts; }
    // Whether the page is to show images (an included file is a watchable image); its
    // readiness then waits for them in the page.
    bool documentExpectsPreviewImages() const;
    void previewImageCountInDOM(std::function<void(int count)> done);

  private:
    void flushPendingImageReloadsNow();

    MarkdownDocument& m_document;
    int m_pendingImageReloadRetryAttempts = 0;
    QSet<QString> m_pendingImageReloadPaths;
    bool m_flushInFlight = false;
};
