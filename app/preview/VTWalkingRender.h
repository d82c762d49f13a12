#pragma once
// The render that stands in until the render operation lands: the document's base file read
// and rendered by the processor front end on the main thread (metadata and processor lines
// honoured, the built-in style, file includes expanded), the page handed to the preview
// window. The render operation replaces SimplePreviewServices.
#include <QString>

#include "app/document/VTDocumentServices.h"

class MarkdownDocument;
class SimplePreviewSender;

namespace platform {
class WebView;
}  // namespace platform

// The preview page for the Markdown file at `path`, or a page that says clearly why the file
// cannot be shown. Invalid UTF-8 comes out as U+FFFD. `firstLoad` marks the first render of
// a window.
QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad = false);
// The same with a sender of its own.
QString simplePreviewPage(const QString& path);

// The walking render: the document's base file read on the main thread, its includes expanded
// (and watched), the page shown in the document's window.
class SimplePreviewServices : public VTDocumentServices {
  public:
    void startRender(MarkdownDocument& document) override;
};

// Makes the walking render the way documents are rendered. Idempotent.
void installSimplePreview();
