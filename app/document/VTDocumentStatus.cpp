// The status bar's message and the export switch of one document's window.
#include "app/document/VTDocumentStatus.h"

#include <QPointer>
#include <memory>

#include "app/document/VTDocumentComponents.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTDocumentServices.h"
#include "platform/core/Dispatch.h"

VTDocumentStatus::VTDocumentStatus(MarkdownDocument& document) : m_document(document) {}

VTDocumentStatus::~VTDocumentStatus() = default;

VTDocumentStatus& VTDocumentStatus::of(const MarkdownDocument& document) {
    // The component keeps a mutable reference to its document, so the const is cast away here;
    // this lets code that holds only a const document reach its status.
    auto& mutableDocument = const_cast<MarkdownDocument&>(document);
    return componentsOf(document).obtain<VTDocumentStatus>(
        [&] { return std::make_unique<VTDocumentStatus>(mutableDocument); });
}

void VTDocumentStatus::clearHTMLNotification() {
    // The stored message goes at once, on the calling thread, so a window given before the posted
    // block runs is not handed the old text by applyToWindow().
    clearStatusMessage();
    // The block holds a weak pointer and does not capture this, since the document, and this
    // component with it, may be gone when it runs. The window is looked up only then, for the same
    // reason.
    QPointer<QObject> self(vtdocument::asObject(&m_document));
    platform::dispatchMain([self] {
        MarkdownDocument* document = vtdocument::documentFromObject(self.data());
        if (document && vtdocument::documentWindowOf(*document))
            vtdocument::documentWindowOf(*document)->showStatusMessage(QString(), QString());
    });
}

void VTDocumentStatus::applyToWindow(VTDocumentWindow& window) const {
    // An empty message or colour is skipped, which leaves what the window already shows; a verbose
    // text without a short one is therefore not passed on.
    if (!m_fullStatusMessage.isEmpty())
        window.showStatusMessage(m_fullStatusMessage, m_statusMessageVerbose);
    if (!m_statusMessageColor.isEmpty()) window.colorStatusMessage(m_statusMessageColor);
    window.setExportEnabled(m_exportEnabled);
    // This goes one way: a false flag does not bring hidden elements back.
    if (m_htmlInterfaceHidden) window.hideHTMLInterfaceElements();
}

void VTDocumentStatus::updateStatusMessage(const QString& message, const QString& verboseMessage) {
    // Stored before the window is looked up, so a message set while there is no window waits for
    // applyToWindow().
    m_fullStatusMessage = message;
    m_statusMessageVerbose = verboseMessage;
    if (VTDocumentWindow* window = vtdocument::documentWindowOf(m_document))
        window->showStatusMessage(message, verboseMessage);
}

void VTDocumentStatus::colorStatusMessage(const QString& color) {
    m_statusMessageColor = color;
    if (VTDocumentWindow* window = vtdocument::documentWindowOf(m_document)) window->colorStatusMessage(color);
}

void VTDocumentStatus::clearStatusMessage() {
    // The colour is kept, so a window given later still receives the last one set.
    m_fullStatusMessage.clear();
    m_statusMessageVerbose.clear();
}

void VTDocumentStatus::setExportEnabled(bool enabled) {
    m_exportEnabled = enabled;
    if (VTDocumentWindow* window = vtdocument::documentWindowOf(m_document)) window->setExportEnabled(enabled);
}
