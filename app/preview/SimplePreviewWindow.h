#pragma once
// The first walking path: a window that shows a document opened by the document controller as
// the preview page the processor front end builds (metadata and processor lines honoured, the
// built-in style, file includes expanded). The document watches its files and asks for each
// render; the render runs here on the main thread. Deliberately small: the real window and
// the render operation take its place.
#include <QMainWindow>
#include <QPointer>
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

// Makes the walking path the way documents are shown: its windows for the document controller
// and its render for every document. Idempotent.
void installSimplePreview();
// Opens the file (or folder) through the document controller and returns its window; null
// when it could not be opened.
class SimplePreviewWindow;
SimplePreviewWindow* openSimplePreview(const QString& path);

class SimplePreviewWindow : public QMainWindow, public VTDocumentWindow {
    Q_OBJECT
  public:
    explicit SimplePreviewWindow(MarkdownDocument* document, QWidget* parent = nullptr);
    ~SimplePreviewWindow() override;

    MarkdownDocument* document() const;
    QString path() const;
    platform::WebView* webView() const { return m_view; }

    // VTDocumentWindow
    platform::WebView* previewWebView() override { return m_view; }
    QWidget* windowWidget() override { return this; }
    void setDocumentTitle(const QString& title) override;
    void showStatusMessage(const QString& message, const QString& verboseMessage) override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QPointer<MarkdownDocument> m_document;
    platform::WebView* m_view = nullptr;
    bool m_firstLoad = true;
    friend class SimplePreviewServices;
};
