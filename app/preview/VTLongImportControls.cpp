// The status bar's Cancel for a long import of the window's document (a PDF's conversion):
// shown while one runs, and Esc in the window does the same. The import's own progress line is
// the document's status message.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QStatusBar>
#include <QToolButton>
#include <memory>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTLongImport.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "platform/ui/WebView.h"

namespace {

// Cancels the window's running import on Esc, wherever the focus is in the window; every other
// key goes on.
class VTEscapeCancelsImport : public QObject {
  public:
    VTEscapeCancelsImport(MarkdownDocument* document, VTPreviewWindow* window)
        : QObject(window), m_document(document), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool key = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
        if (!key) return false;
        // The receiver is only compared, never asked: keys also pass the web engine's own items,
        // whose types this program cannot see.
        QWidget* widget = nullptr;
        if (QWidget* focus = QApplication::focusWidget(); focus && watched == focus)
            widget = focus;
        else if (watched == m_window)
            widget = m_window;
        else if (QWidget* view = m_window->webView(); view && watched == view)
            widget = view;
        if (widget && widget->window() == m_window) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && m_document) {
                const std::shared_ptr<VTLongImport> running = VTLongImport::runningFor(m_document);
                if (running && !running->isCancelled()) {
                    // The override claims the key so no shortcut takes it; the press cancels.
                    if (event->type() == QEvent::KeyPress) running->cancel();
                    event->accept();
                    return event->type() == QEvent::KeyPress;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<MarkdownDocument> m_document;
    VTPreviewWindow* m_window;
};

void installCancelControls(VTWindowChrome& chrome) {
    MarkdownDocument* doc = chrome.document();
    VTPreviewWindow* window = chrome.window();
    if (!doc || !window) return;
    QStatusBar* bar = window->statusBar();
    auto* button = new QToolButton(bar);
    button->setObjectName(QStringLiteral("cancelImportButton"));
    button->setText(QStringLiteral("Cancel"));
    button->setToolTip(QStringLiteral("Cancel the import (Esc)"));
    button->setAutoRaise(true);
    button->hide();
    bar->addPermanentWidget(button);
    QPointer<MarkdownDocument> document(doc);
    QObject::connect(button, &QToolButton::clicked, button, [document] {
        if (!document) return;
        if (const std::shared_ptr<VTLongImport> running = VTLongImport::runningFor(document))
            running->cancel();
    });
    // The status line says how far the import is while it runs, and goes with it.
    auto shown = std::make_shared<QString>();
    const auto refresh = [button, document, shown](const MarkdownDocument* changed) {
        if (!document || changed != document.data()) return;
        const std::shared_ptr<VTLongImport> running = VTLongImport::runningFor(document);
        button->setVisible(running && !running->isCancelled());
        VTDocumentStatus& status = VTDocumentStatus::of(*document);
        if (running && !running->isCancelled() && running->total() > 0) {
            *shown = running->progressText();
            document->updateStatusMessage(*shown, *shown);
        } else if (!running && !shown->isEmpty() && status.fullStatusMessage() == *shown) {
            shown->clear();
            status.clearHTMLNotification();
        }
    };
    QObject::connect(&VTLongImportSignals::shared(), &VTLongImportSignals::changed, button, refresh);
    refresh(doc);
    auto* escape = new VTEscapeCancelsImport(doc, window);
    qApp->installEventFilter(escape);
}

const bool g_longImportControls = [] {
    VTWindowChrome::addPartInstaller(VTWindowChrome::kStatusButtonRank, &installCancelControls);
    return true;
}();

}  // namespace
