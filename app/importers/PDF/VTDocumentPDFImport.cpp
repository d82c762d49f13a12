/*
 * Gives each open document one object that owns its PDF import and Skim-notes preview and answers
 * their questions from the live document. Render workers come in through hooks that a static
 * initializer installs as the render services' defaults. The hooks find the object in a registry
 * keyed by document pointer and guarded by one mutex, since workers and the main thread both look
 * there. A changed PDF is converted again through reconvertChangedPDF(), which prepares the
 * document's paths and flags and leaves the result to the import's completion on the main thread.
 */
#include "app/importers/PDF/VTDocumentPDFImport.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <mutex>

#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentServices.h"
#include "app/pipeline/RenderServices.h"
#include "platform/core/Log.h"
#include "platform/core/Dispatch.h"

namespace {

// Every document's object, so that a render's worker can find it without walking the
// document's children (which the main thread may be changing).
std::mutex& registryMutex() {
    // Built on first use, so it is ready whatever order static objects are initialized in.
    static std::mutex m;
    return m;
}
QHash<MarkdownDocument*, VTDocumentPDFImport*>& registry() {
    // Neither side of an entry is owned here. The constructor inserts, the destructor removes, and
    // each access needs registryMutex() held.
    static QHash<MarkdownDocument*, VTDocumentPDFImport*> r;
    return r;
}

// Puts two spellings of a folder into one form for comparing, so "/a/b/../c/" becomes "/a/c". The
// work is on the text of the path: symbolic links are not followed.
QString standardizedFolder(const QString& path) {
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QWidget* windowOf(MarkdownDocument* document) {
    VTDocumentWindow* window = document ? document->documentWindow() : nullptr;
    return window ? window->windowWidget() : nullptr;
}

// A render reads PDF imports and Skim notes through the document's object, from the program's
// start.
const bool g_pdfImportsReadByRenders = [] {
    // The constant's value carries no meaning; initializing it is what runs this lambda.
    VTRenderServices services;
    // Settles the Skim-notes mode before the other hooks ask for it. From a worker this can wait
    // for an answer given on the main thread, so the main thread must not be waiting for that
    // worker.
    services.preparePDFImport = [](MarkdownDocument& document) {
        VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document);
        if (import) import->pdfImport().vt_resolveSkimNotesMode();
        return import != nullptr;
    };
    services.pdfImportShowsNotesOnly = [](MarkdownDocument& document) {
        // Looks without creating: a document that has no object yet, or whose mode is still
        // undecided, answers false.
        VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document, false);
        return import && import->pdfImport().skimNotesMode() == VTPDFImport::CommentsOnly;
    };
    services.pdfImportConvertedFilePath = [](MarkdownDocument& document) {
        VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document, false);
        return import ? import->pdfImport().convertedFilePath() : QString();
    };
    services.readPDFImportForRender = [](MarkdownDocument& document) {
        // The returned text is dropped because readForRender() has already put it into the
        // document.
        if (VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document, false))
            import->pdfImport().readForRender();
    };
    services.readSkimNotesForRender = [](MarkdownDocument& document) {
        VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document);
        return import ? import->skimPreview().readForRender() : QString();
    };
    VTRenderServices::installDefaults(services);
    return true;
}();

}  // namespace

// The check and the creation are two separate steps, yet they cannot make two objects for one
// document, because creation is confined to the main thread.
VTDocumentPDFImport* VTDocumentPDFImport::forDocument(MarkdownDocument* document, bool create) {
    if (!document) return nullptr;
    {
        // The lock ends with this block. The constructor takes the same non-recursive mutex, so
        // holding it as far as the `new` below would deadlock.
        std::lock_guard lock(registryMutex());
        if (VTDocumentPDFImport* existing = registry().value(document)) return existing;
    }
    if (!create) return nullptr;
    if (!platform::isMainThread()) {
        DDLogError(QStringLiteral("PDF import: the document's import can only be created on the main thread"));
        return nullptr;
    }
    // Nobody keeps this pointer for deletion: the document is the QObject parent and deletes it,
    // and the constructor enters it in the registry.
    return new VTDocumentPDFImport(document);
}

// The import gets *this as its host while this object is still being built. That works because its
// constructor stores the reference and asks the host nothing.
VTDocumentPDFImport::VTDocumentPDFImport(MarkdownDocument* document)
    : QObject(document), m_document(document), m_import(*this), m_skim(*this) {
    m_import.setPagedConverter(VTPDFImport::defaultPagedConverter());
    // Registered as the last step, so another thread cannot find the object before its import is
    // set up.
    std::lock_guard lock(registryMutex());
    registry().insert(document, this);
}

VTDocumentPDFImport::~VTDocumentPDFImport() {
    std::lock_guard lock(registryMutex());
    // The document is used purely as a key here. When it deletes this child it is already partly
    // destroyed, so nothing may be called on it.
    registry().remove(m_document);
}

void VTDocumentPDFImport::reconvertChangedPDF() {
    if (m_document->flags().isDeallocating() || !m_document->isPDFImportDocument()) return;
    if (m_import.pdfImportConversionInProgress()) {
        DDLogDebug(QStringLiteral("Skipping coalesced PDF reload while conversion is in flight"));
        return;
    }
    // Set before the conversion starts, since completeConversion() reads it to compare the new
    // text with the shown one and skip a reload that would change nothing.
    VTScrivenerPreviewState::of(*m_document).setScrivenerCoalescedReloadRefreshing(true);
    // The changed content has its own cache folder.
    const QString file = m_import.convertedFilePath();
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QUrl url = QUrl::fromLocalFile(file);
    DDLogInfo(QStringLiteral("Coalesced PDF reload to %1").arg(url.toString()));
    m_document->flags().setShouldReload(true);
    VTScrivenerPreviewState::of(*m_document).incrementScrivenerPreviewProcessGeneration();
    // Unless only comments are shown, this just starts the work. Completion is queued to the main
    // thread, so the base URL, asset path and flag below are settled before it runs.
    m_import.renderPDFDocumentToURL(url);
    m_document->setBaseURL(url);
    m_document->setDocxAssetPath(QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("assets")));
    // With no text on show there is nothing to compare against, so completion should take its
    // ordinary path.
    if (m_document->text().isEmpty()) VTScrivenerPreviewState::of(*m_document).setScrivenerCoalescedReloadRefreshing(false);
}

// ---- The import's questions ----

bool VTDocumentPDFImport::isPDFImportDocument() const { return m_document->isPDFImportDocument(); }
QString VTDocumentPDFImport::originalFileLocation() const { return m_document->originalFileLocation(); }
QString VTDocumentPDFImport::origDoc() const { return m_document->origDoc(); }
QString VTDocumentPDFImport::watcherFolder() const { return m_document->watcherFolder(); }
QString VTDocumentPDFImport::noteTitle() const { return m_document->noteTitle(); }
QString VTDocumentPDFImport::text() const { return m_document->text(); }
void VTDocumentPDFImport::setText(const QString& text) { m_document->setText(text); }
QUrl VTDocumentPDFImport::baseURL() const { return m_document->baseURL(); }
void VTDocumentPDFImport::setBaseURL(const QUrl& url) { m_document->setBaseURL(url); }
void VTDocumentPDFImport::setOldBaseURL(const QUrl& url) { m_document->m_state->m_oldBaseURL = url; }
void VTDocumentPDFImport::setDocxAssetPath(const QString& path) { m_document->setDocxAssetPath(path); }
void VTDocumentPDFImport::setShouldReload(bool reload) {
    m_document->flags().setShouldReload(reload);
}
bool VTDocumentPDFImport::isWatching() const { return m_document->watch().watching(); }

bool VTDocumentPDFImport::setupAndStartStream() {
    m_document->watch().vt_ensureFolderStreamRunning();
    // Read back from the watch, so the caller learns its state after the start and not merely that
    // a start was requested.
    return m_document->watch().watching();
}

bool VTDocumentPDFImport::scrivenerCoalescedReloadRefreshing() const {
    return VTScrivenerPreviewState::of(*m_document).scrivenerCoalescedReloadRefreshing();
}
void VTDocumentPDFImport::setScrivenerCoalescedReloadRefreshing(bool refreshing) {
    VTScrivenerPreviewState::of(*m_document).setScrivenerCoalescedReloadRefreshing(refreshing);
}

void VTDocumentPDFImport::resetBlankPreviewAttempts() {
    VTBlankPreviewState::of(*m_document).setBlankPreviewRefreshAttempts(0);
    VTBlankPreviewState::of(*m_document).setBlankPreviewLoadWaitAttempts(0);
}

void VTDocumentPDFImport::queueProcessorReloadFromCompiledText() {
    m_document->queueProcessorReloadFromCompiledText();
}
void VTDocumentPDFImport::updateTimestampForPath(const QString& path) {
    m_document->watch().updateTimestampForPath(path);
}
void VTDocumentPDFImport::showStatusMessage(const QString& message) {
    m_document->updateStatusMessage(message, message);
}
void VTDocumentPDFImport::showNotice(const QString& headline, const QString& notice) {
    m_document->updateStatusMessage(headline, notice);
}
void VTDocumentPDFImport::clearStatusMessage() { VTDocumentStatus::of(*m_document).clearHTMLNotification(); }
void VTDocumentPDFImport::stopSpinner() { m_document->stopSpinner(); }

void VTDocumentPDFImport::showErrorPage(const QString& title, const QString& headline,
                                        const QString& subhead, const QString& subhead2,
                                        const QString& suggestion, const QString& suggestion2) {
    VTDocumentCommands::showErrorNib(*m_document, title, headline, subhead, subhead2, suggestion, suggestion2);
}

void VTDocumentPDFImport::showWarningAlert(const QString& message, const QString& informative) {
    VTAlertRequest alert;
    alert.messageText = message;
    alert.informativeText = informative;
    alert.style = VTAlertRequest::Style::Warning;
    VTSharedAccessPrompter()->runAlert(alert, windowOf(m_document));
}

// Shows the alert directly, so it belongs on the main thread; vt_resolveSkimNotesMode() brings it
// there.
int VTDocumentPDFImport::askSkimNotesMode() {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("This PDF has Skim notes");
    alert.informativeText = QStringLiteral(
        "Comments Only shows the notes. PDF with Comments converts the PDF and adds the notes after it.");
    alert.buttons = {QStringLiteral("Comments Only"), QStringLiteral("PDF with Comments"),
                     QStringLiteral("PDF Only")};
    // Turns the return code into a button index, so the tests below depend on the order of the
    // buttons above. The third button gives kAlertFirstButtonReturn + 2, hence 2 and PDFOnly; an
    // answer other than 1 or 2 falls back to CommentsOnly.
    const int answer = VTSharedAccessPrompter()->runAlert(alert, windowOf(m_document)) - kAlertFirstButtonReturn;
    if (answer == 1) return VTPDFImport::PDFWithComments;
    if (answer == 2) return VTPDFImport::PDFOnly;
    return VTPDFImport::CommentsOnly;
}

// Asked before an old cache folder is deleted. A document uses a folder when its base URL names a
// file directly inside it: "/c/PDF/12/Note.md" uses "/c/PDF/12".
bool VTDocumentPDFImport::cacheFolderInUseByAnotherDocument(const QString& folder) const {
    const QString wanted = standardizedFolder(folder);
    // Held for the whole walk so that no entry comes or goes meanwhile. Nothing called in the loop
    // may use forDocument(), which takes the same mutex.
    std::lock_guard lock(registryMutex());
    for (auto it = registry().cbegin(); it != registry().cend(); ++it) {
        if (it.value() == this || !it.key()->isPDFImportDocument()) continue;
        // Empty for a base URL that is not a local file; such a document uses no cache folder.
        const QString shown = it.key()->baseURL().toLocalFile();
        if (!shown.isEmpty() && standardizedFolder(QFileInfo(shown).absolutePath()) == wanted) return true;
    }
    return false;
}

// ---- The Skim preview's questions ----

bool VTDocumentPDFImport::isSkimDocument() const { return m_document->kind().isSkimDocument; }
// The same flag makes reconvertChangedPDF() return early.
bool VTDocumentPDFImport::isBeingTornDown() const {
    return m_document->flags().isDeallocating();
}
bool VTDocumentPDFImport::isUpdating() const {
    return m_document->flags().isUpdating();
}
bool VTDocumentPDFImport::isProcessorOperationActive() const {
    return m_document->isProcessorOperationActive();
}
