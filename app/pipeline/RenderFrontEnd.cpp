// The processor front end's questions about the document it renders, answered by the
// document through its sender (VTDocumentSender), which the first-change markers read too.
#include "app/document/DocumentCreationHooks.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTDocumentSettings.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTDocumentSender.h"
#include "app/processing/FrontEndServices.h"

namespace {

// Gives null for a null sender and for one of another class, so the callers below test the result
// before they use it.
MarkdownDocument* documentOf(VTProcessingSender* sender) {
    return VTDocumentSender::documentOf(sender);
}

// From the program's start, every new document: the front end asks it about its own render
// (installed again only when another set of services has replaced the one that does).
const bool g_documentsSendTheirRenders = [] {
    // Runs for each new document and compares the sender that the current services give with the
    // document's own. With the services below in place the two pointers match and nothing is
    // installed. If another set has replaced them, the next new document puts them back; documents
    // already open do not trigger the test themselves.
    VTDocumentCreation::addHook([](MarkdownDocument& document) {
        if (processing::frontEndServices()->processingSenderForDocument(&document) !=
            &VTDocumentSender::of(document))
            VTInstallRenderFrontEndServices();
    });
    return true;
}();

}  // namespace

void VTInstallRenderFrontEndServices() {
    // Works on a copy of the services in force, so the functions not replaced below keep their
    // present answers. Starting from an empty set instead would lose them. Running this twice is
    // harmless, as the same four entries are simply set again.
    processing::FrontEndServices front = *processing::frontEndServices();
    front.processingSenderForDocument = [](MarkdownDocument* document) -> VTProcessingSender* {
        // A null document gives a null sender, which documentOf later turns back into a null
        // document.
        return document ? &VTDocumentSender::of(*document) : nullptr;
    };
    front.documentDimsLinks = [](VTProcessingSender* sender) {
        const MarkdownDocument* document = documentOf(sender);
        // Without a document of this kind behind the sender, the answer is false.
        return document && VTProofingSwitches::of(*document).dimLinks();
    };
    front.insertIncludedFiles = [](VTProcessingSender* sender, const QString& text,
                                   bool willProcess) {
        MarkdownDocument* document = documentOf(sender);
        // With no document there is nothing to resolve includes against, so the text goes back
        // unchanged.
        if (!document) return text;
        // Built anew for each call, so the includes work from the facts and services the document
        // gives at that moment, not from those of an earlier render.
        VTDocumentIncludes includes(*document, document->includeSourceFacts(),
                                    document->includeServices());
        return includes.insertIncludedFiles(text, QUrl(), willProcess);
    };
    front.insertIncludedCode = [](VTProcessingSender* sender, const QString& text) {
        MarkdownDocument* document = documentOf(sender);
        if (!document) return text;
        VTDocumentIncludes includes(*document, document->includeSourceFacts(),
                                    document->includeServices());
        return includes.insertIncludedCode(text, QUrl());
    };
    // The front end sees the replaced functions only from here on; the assignments above touched
    // the local copy alone.
    processing::setFrontEndServices(front);
}

// ---- The document as its render's sender (VTDocumentSender) ----

VTDocumentSender::VTDocumentSender(MarkdownDocument& document) : m_document(document) {}

// The sender refers to its document without owning it, so destroying the sender leaves the
// document alone, and the sender must not be used after the document is gone.
VTDocumentSender::~VTDocumentSender() = default;

// Must return the same object each time for one document, because the creation hook compares the
// address with the one the services return. It accepts a const document yet gives a sender that
// can be changed, so code holding only a const reference can still reach the setters.
VTDocumentSender& VTDocumentSender::of(const MarkdownDocument& document) {
    return obtainComponent<VTDocumentSender>(document);
}

MarkdownDocument* VTDocumentSender::documentOf(VTProcessingSender* sender) {
    // The cast yields null both for a null pointer and for a sender of another class, so one test
    // covers the two cases.
    auto* own = dynamic_cast<VTDocumentSender*>(sender);
    return own ? &own->m_document : nullptr;
}

// The optional always holds a value here, even for a document without a file. In that case only
// processCriticMarkup is filled in and fileURL keeps its default, so a reader must test the URL
// separately.
std::optional<OstrelDocumentValues> VTDocumentSender::ostrelDocumentValues() const {
    OstrelDocumentValues values;
    values.processCriticMarkup = VTDocumentSettings::of(m_document).processCriticMarkup();
    const QUrl url = m_document.fileURL();
    if (!url.isEmpty()) values.fileURL = url;
    return values;
}

void VTDocumentSender::setPreviewStylesheetPath(const QString& path) {
    // An empty path is ignored and the earlier path stays, so this call cannot be used to clear
    // the stylesheet.
    if (!path.isEmpty()) VTPreviewStyleState::of(m_document).setCssPath(path);
}

// From here on the sender keeps no copies: each call goes straight to the document or to one of
// its state objects. Two reads during one render can therefore differ if the document changed
// between them.
QVariantMap VTDocumentSender::perDocumentProcessors() const {
    return m_document.renderTexts().perDocumentProcessors();
}
void VTDocumentSender::setLastPassUsedCustomProc(bool used) {
    m_document.renderTexts().setLastPassUsedCustomProc(used);
}
bool VTDocumentSender::useCustomPreprocessor() const { return m_document.useCustomPreprocessor(); }
bool VTDocumentSender::isPlayground() const { return m_document.kind().isPlayground; }
QString VTDocumentSender::origDoc() const { return m_document.origDoc(); }
bool VTDocumentSender::rendersOutsideText() const { return m_document.rendersOutsideText(); }
QWidget* VTDocumentSender::windowForSheet() const { return m_document.windowForSheet(); }
bool VTDocumentSender::isRenderCancelled() const { return m_document.isRenderCancelled(); }
void VTDocumentSender::updateStatusMessage(const QString& message, const QString& verboseMessage) {
    m_document.updateStatusMessage(message, verboseMessage);
}
// Only sets the context. Nothing in the sender clears it later, so the caller has to make the
// matching clear call on each of its ways out.
void VTDocumentSender::vt_setTessaryProcessingContextOnController() {
    m_document.vt_setTessaryProcessingContextOnController();
}
void VTDocumentSender::vt_clearTessaryProcessingContextOnController() {
    m_document.vt_clearTessaryProcessingContextOnController();
}
bool VTDocumentSender::tessaryRuleOverridePreviewStyle() const {
    return VTPreviewStyleState::of(m_document).tessaryRuleOverridePreviewStyle();
}
void VTDocumentSender::setTessaryRuleOverridePreviewStyle(bool overridden) {
    VTPreviewStyleState::of(m_document).setTessaryRuleOverridePreviewStyle(overridden);
}
qint64 VTDocumentSender::selectedPreviewStyleTag() const {
    return VTPreviewStyleState::of(m_document).selectedPreviewStyleTag();
}
// Stores the tag it is given and does not look up the current one. A caller that wants to keep the
// present style must read selectedPreviewStyleTag before changing it and pass that value here.
void VTDocumentSender::setSavedPreviewStyleBeforeTessaryRule(qint64 tag) {
    VTPreviewStyleState::of(m_document).setSavedPreviewStyleBeforeTessaryRule(tag);
}
// Unlike setPreviewStylesheetPath, this passes an empty name on as it is.
void VTDocumentSender::setEmbeddedStyle(const QString& name) {
    VTPreviewStyleState::of(m_document).setEmbeddedStyle(name);
}
bool VTDocumentSender::matchesActiveOrPinnedPreviewCSSPath(const QString& path) const {
    return VTPreviewStyleState::of(m_document).matchesActiveOrPinnedPreviewCSSPath(path);
}
bool VTDocumentSender::isHTML() const { return m_document.isHTML(); }
bool VTDocumentSender::isScrivenerDocument() const { return m_document.isScrivenerDocument(); }
bool VTDocumentSender::isRTFDocument() const { return m_document.isRTFDocument(); }
bool VTDocumentSender::isPDFImportDocument() const { return m_document.isPDFImportDocument(); }
bool VTDocumentSender::isStreamingPreviewDocument() const {
    return m_document.vt_isStreamingPreviewDocument();
}
bool VTDocumentSender::highlightRepeats() const { return m_document.highlightRepeats(); }
bool VTDocumentSender::pendingStyleFullHTMLLoad() const {
    return m_document.renderTexts().pendingStyleFullHTMLLoad();
}
bool VTDocumentSender::includedFileChanged() const { return m_document.includedFileChanged(); }
bool VTDocumentSender::veryFirstLoad() const { return m_document.veryFirstLoad(); }
// Returns the present number only. To notice a reload during its work, a caller must keep the
// number read at the start and compare it with a later one.
quint64 VTDocumentSender::watchReloadGeneration() const {
    return m_document.watchReloadGeneration();
}
quint64 VTDocumentSender::scrivenerPreviewProcessGeneration() const {
    return VTScrivenerPreviewState::of(m_document).scrivenerPreviewProcessGeneration();
}
// A separate question from isRenderCancelled above: this one asks about the current processor
// operation, so the two answers should not be taken as interchangeable.
bool VTDocumentSender::isCurrentProcessorOperationCancelled() const {
    return m_document.isCurrentProcessorOperationCancelled();
}
QString VTDocumentSender::sourceText() const { return m_document.renderTexts().sourceText(); }
QString VTDocumentSender::html() const { return m_document.renderTexts().html(); }
void VTDocumentSender::setHtml(const QString& html) { m_document.renderTexts().setHtml(html); }
// Uses the same setter as setHtml, with true as the second argument. What html() returns is a
// plain string, which does not tell a reader which of the two calls stored it.
void VTDocumentSender::setMarkedHtml(const QString& html) {
    m_document.renderTexts().setHtml(html, true);
}
QString VTDocumentSender::oldText2() const { return m_document.renderTexts().oldText2(); }
void VTDocumentSender::setOldText2(const QString& text) { m_document.renderTexts().setOldText2(text); }
QString VTDocumentSender::lastDiffHTML() const { return m_document.renderTexts().lastDiffHTML(); }
void VTDocumentSender::setLastDiffHTML(const QString& html) { m_document.renderTexts().setLastDiffHTML(html); }
QString VTDocumentSender::lastProcessedSourceTextForDiff() const {
    return m_document.renderTexts().lastProcessedSourceTextForDiff();
}
void VTDocumentSender::setLastProcessedSourceTextForDiff(const QString& text) {
    m_document.renderTexts().setLastProcessedSourceTextForDiff(text);
}
// Kept apart from oldText2: each has its own getter and setter, and the sender does not update one
// when the other is set.
QString VTDocumentSender::oldText() const { return m_document.renderTexts().oldText(); }
void VTDocumentSender::setOldText(const QString& text) { m_document.renderTexts().setOldText(text); }
// Read-only through the sender, whereas the last and prior compiles below can also be set.
QString VTDocumentSender::scrivenerCompiledMarkdownForDiff() const {
    return VTScrivenerPreviewState::of(m_document).scrivenerCompiledMarkdownForDiff();
}
QString VTDocumentSender::lastScrivenerCompiledMarkdownForDiff() const {
    return VTScrivenerPreviewState::of(m_document).lastScrivenerCompiledMarkdownForDiff();
}
void VTDocumentSender::setLastScrivenerCompiledMarkdownForDiff(const QString& text) {
    VTScrivenerPreviewState::of(m_document).setLastScrivenerCompiledMarkdownForDiff(text);
}
QString VTDocumentSender::scrivenerPriorCompileForDiff() const {
    return VTScrivenerPreviewState::of(m_document).scrivenerPriorCompileForDiff();
}
// The sender does not shift texts between the last and prior compiles. A caller moving one into
// the other must read the old text before overwriting it.
void VTDocumentSender::setScrivenerPriorCompileForDiff(const QString& text) {
    VTScrivenerPreviewState::of(m_document).setScrivenerPriorCompileForDiff(text);
}
