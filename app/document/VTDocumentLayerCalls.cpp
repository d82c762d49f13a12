// The tables of VTDocumentLayerCalls.h, and the document's members that forward to them: the
// virtual ones (its answers to the render operation, the processor front end and the
// first-change markers) and those the document's own code calls.
#include "app/document/VTDocumentLayerCalls.h"

#include "app/document/MarkdownDocument.h"
#include "app/document/VTOtherAppSources.h"
#include "app/document/VTPreviewStyleState.h"

namespace {
// Constant-initialised, so that a library loaded before the layers above finds the defaults.
constinit VTDocumentRenderCalls g_renderCalls{};
// The empty braces give each entry its default lambda, so no pointer starts out null. The
// forwarding members below call without a test, so an installed table must not hold a null entry
// either.
constinit VTDocumentPreviewCalls g_previewCalls{};
}  // namespace

// Returns the live table, not a copy: the members below fetch it at each call and so use whatever
// was installed last.
const VTDocumentRenderCalls& VTDocumentRenderCalls::current() {
    return g_renderCalls;
}

// Copies every entry, so the caller's table may be a temporary. An entry the caller left out goes
// back to its default, even if an earlier install had set it. There is no lock, so this must not
// overlap with calls from a worker thread.
void VTDocumentRenderCalls::install(const VTDocumentRenderCalls& calls) {
    g_renderCalls = calls;
}

const VTDocumentPreviewCalls& VTDocumentPreviewCalls::current() {
    return g_previewCalls;
}

void VTDocumentPreviewCalls::install(const VTDocumentPreviewCalls& calls) {
    g_previewCalls = calls;
}

// ---- The render ----

void MarkdownDocument::loadFromBaseURL() {
    VTDocumentRenderCalls::current().loadFromBaseURL(*this);
}

void MarkdownDocument::setDocumentIsUpdating(bool updating) {
    VTDocumentRenderCalls::current().setDocumentIsUpdating(*this, updating);
}

bool MarkdownDocument::isProcessorOperationActive() const {
    return VTDocumentRenderCalls::current().isProcessorOperationActive(*this);
}

bool MarkdownDocument::isRenderCancelled() const {
    return VTDocumentRenderCalls::current().isRenderCancelled(*this);
}

// Passes no document, so the answer cannot depend on which document was asked.
bool MarkdownDocument::isCurrentProcessorOperationCancelled() const {
    return VTDocumentRenderCalls::current().isCurrentProcessorOperationCancelled();
}

void MarkdownDocument::readAndProcessMarkdown() {
    VTDocumentRenderCalls::current().readAndProcessMarkdown(*this);
}

void MarkdownDocument::vtProcessorOperationDidFinish(VTProcessorOperation* operation) {
    VTDocumentRenderCalls::current().operationDidFinish(*this, operation);
}

// The operation pointer is handed on unexamined, as in the finish call above.
void MarkdownDocument::vtProcessorOperationEnsure(VTProcessorOperation* operation) {
    VTDocumentRenderCalls::current().operationEnsure(*this, operation);
}

// With the default entry the result is a null string, for which isEmpty() is true.
QString VTOtherAppSources::getMarsEditPost(MarkdownDocument& document) {
    return VTDocumentRenderCalls::current().getMarsEditPost(document);
}

// ---- The preview ----

void MarkdownDocument::refreshWindowTitle() {
    VTDocumentPreviewCalls::current().refreshWindowTitle(*this);
}

// The style state hands over its document rather than itself.
void VTPreviewStyleState::setEmbeddedStyle(const QString& name) {
    VTDocumentPreviewCalls::current().setEmbeddedStyle(m_document, name);
}

// The default entry answers 0, so 0 alone does not prove that the preview layer replied.
qint64 VTPreviewStyleState::selectedPreviewStyleTag() const {
    return VTDocumentPreviewCalls::current().selectedPreviewStyleTag(m_document);
}

bool VTPreviewStyleState::matchesActiveOrPinnedPreviewCSSPath(const QString& path) const {
    return VTDocumentPreviewCalls::current().matchesActiveOrPinnedPreviewCSSPath(m_document, path);
}

void MarkdownDocument::refreshPreview(QObject* sender) {
    VTDocumentPreviewCalls::current().refreshPreview(*this, sender);
}

