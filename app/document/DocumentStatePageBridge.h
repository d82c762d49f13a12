#pragma once
// The document's side of the page's window.documentStateManager: installs the page object in
// every page of the document's preview and answers the page's "flushDocumentStateQueue"
// calls. The document reaches it through DocumentStatePageHost; in the preview the call
// arrives on the document's bridge object (window.Cocoa), which forwards it here.
#include <QObject>
#include <QUrl>

class DocumentStateManager;

namespace platform {
class WebView;
}

// What the bridge needs of its document.
class DocumentStatePageHost {
  public:
    virtual ~DocumentStatePageHost() = default;
    // The document's file URL; empty when it has none.
    virtual QUrl documentFileURL() const = 0;
    // The preview web view, or nothing before the window is set up.
    virtual platform::WebView* documentWebView() const = 0;
    // True while the document is closing.
    virtual bool isDeallocating() const = 0;
};

class DocumentStatePageBridge : public QObject {
    Q_OBJECT
  public:
    // `host` and `manager` must outlive the bridge.
    DocumentStatePageBridge(DocumentStatePageHost& host, DocumentStateManager& manager,
                            QObject* parent = nullptr);

    // Installs a fresh page object and tells it the document's URL. Run it whenever the
    // preview's main frame has a new window object (each page load).
    void registerJavaScriptStateManagement();

  public Q_SLOTS:
    // Called by the page when it has made a request current: the request is taken on the
    // next turn of the main loop, bound to this document's file.
    void flushDocumentStateQueue();

  private:
    DocumentStatePageHost& m_host;
    DocumentStateManager& m_manager;
};
