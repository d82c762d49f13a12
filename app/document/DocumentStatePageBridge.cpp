/*
 * Installs the page object and then sets the document's URL on it, an order the second script
 * needs, and turns each flush into a queued poll by the manager, which goes on answering until no
 * request is left. Both paths start from the host's current web view and do nothing without one.
 */
#include "app/document/DocumentStatePageBridge.h"

#include <QPointer>

#include "app/document/DocumentStateManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Json.h"
#include "platform/ui/WebView.h"

DocumentStatePageBridge::DocumentStatePageBridge(DocumentStatePageHost& host,
                                                 DocumentStateManager& manager, QObject* parent)
    : QObject(parent), m_host(host), m_manager(manager) {}

void DocumentStatePageBridge::registerJavaScriptStateManagement() {
    platform::WebView* webView = m_host.documentWebView();
    if (!webView) return;
    m_manager.registerJavaScriptMethodsWithWebView(webView);
    const QUrl url = m_host.documentFileURL();
    const QString absolute = url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
    // JSON gives a quoted, escaped string that also serves as a script literal; a document without
    // a file sets an empty string.
    const auto literal = platform::json::generate(QVariant(absolute));
    webView->runJavaScript(
        QStringLiteral(
            "if(window.documentStateManager){window.documentStateManager.documentURL=%1;}")
            .arg(QString::fromUtf8(literal.value.value_or(QByteArray("\"\"")))));
}

void DocumentStatePageBridge::flushDocumentStateQueue() {
    if (m_host.isDeallocating()) return;
    QPointer<platform::WebView> webView(m_host.documentWebView());
    if (!webView) return;
    const QUrl documentURL = m_host.documentFileURL();
    // The manager is captured instead of the bridge, which may be gone when the queued call runs.
    DocumentStateManager* manager = &m_manager;
    platform::dispatchMainAsync([webView, documentURL, manager] {
        if (webView) manager->processPendingCallbacksForWebView(webView, documentURL);
    });
}
