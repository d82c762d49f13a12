// The debounced reload of converted sources (Scrivener projects, RTF files, PDF imports) and
// the RTF render, with the hooks that reach the render queue, the window and the PDF import.
#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/FileContentsHash.h"
#include "app/importers/Scrivener/VTScrivenerDocument.h"
#include <QDateTime>
#include "app/importers/Duver/DuverCompiler.h"
#include "app/importers/Duver/VTDuverDocument.h"
#include "app/importers/PDF/VTDocumentPDFImport.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"
#include "app/pipeline/RenderServices.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/AppServices.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace {

// Names the delayed reload for both cancelPrevious and performAfterDelay. The two calls must use
// the same key, or a new event would no longer cancel the reload already waiting.
const QString kPerformReloadKey = QStringLiteral("performWatchReloadForExternalDocument");

std::mutex& hooksLock() {
    static std::mutex m;
    return m;
}
// Returns a reference to the shared slot, so callers must hold hooksLock while they use it. The
// slot starts with a default object and install never stores null, so current has hooks to return
// from the first call on.
std::shared_ptr<VTImportDocumentHooks>& installedHooks() {
    static std::shared_ptr<VTImportDocumentHooks> hooks = std::make_shared<VTImportDocumentHooks>();
    return hooks;
}

// Runs `fn` at once on the main thread, otherwise queues it and returns before it has run. A
// queued `fn` must own what it uses, so the callers capture by value. If the document is deleted
// in the meantime, the QPointer is null and the call is dropped.
void onMain(MarkdownDocument& document, std::function<void(MarkdownDocument&)> fn) {
    if (platform::isMainThread()) {
        fn(document);
        return;
    }
    QPointer<MarkdownDocument> doc(&document);
    platform::dispatchMainAsync([doc, fn] {
        if (doc) fn(*doc);
    });
}

}  // namespace

// ---- Hooks ----

std::shared_ptr<VTImportDocumentHooks> VTImportDocumentHooks::current() {
    // The caller gets its own shared pointer, so its hooks stay alive even when install replaces
    // them in the middle of a reload.
    std::lock_guard guard(hooksLock());
    return installedHooks();
}

// Null puts the default hooks back.
void VTImportDocumentHooks::install(std::shared_ptr<VTImportDocumentHooks> hooks) {
    std::lock_guard guard(hooksLock());
    installedHooks() = hooks ? std::move(hooks) : std::make_shared<VTImportDocumentHooks>();
}

void VTImportDocumentHooks::refreshPreview(MarkdownDocument& document) {
    onMain(document, [](MarkdownDocument& d) { d.refreshPreview(nullptr); });
}
void VTImportDocumentHooks::queueProcessorReloadFromCompiledText(MarkdownDocument& document) {
    document.queueProcessorReloadFromCompiledText();
}
void VTImportDocumentHooks::cancelPendingLoadFromBaseURL(MarkdownDocument& document) {
    platform::cancelPrevious(&document, QStringLiteral("loadFromBaseURL"));
    platform::cancelPrevious(&document, QStringLiteral("performCoalescedPrimaryFileReload"));
}
bool VTImportDocumentHooks::setupAndStartStream(MarkdownDocument& document) {
    bool watching = false;
    // Waits for the main thread, unlike onMain: `watching` is captured by reference and has to be
    // filled in before the return.
    platform::dispatchMainSync([&] {
        document.watch().vt_ensureFolderStreamRunning();
        watching = document.watch().watching();
    });
    return watching;
}
void VTImportDocumentHooks::setProgress(MarkdownDocument& document, const QVariantMap& progress) {
    onMain(document, [progress](MarkdownDocument& d) { VTRenderServices::current().setProgress(d, progress); });
}
void VTImportDocumentHooks::showHTMLNotification(MarkdownDocument& document, const QString& text,
                                                 const QString& color) {
    onMain(document, [text, color](MarkdownDocument& d) {
        d.updateStatusMessage(text, text);
        VTDocumentStatus::of(d).colorStatusMessage(color);
    });
}
void VTImportDocumentHooks::clearHTMLNotification(MarkdownDocument& document) {
    onMain(document, [](MarkdownDocument& d) { VTDocumentStatus::of(d).clearHTMLNotification(); });
}
void VTImportDocumentHooks::storeScrollPoint(MarkdownDocument& document) {
    // Synchronous, so that the scroll position is stored before the caller goes on to replace the
    // text.
    platform::dispatchMainSync([&] {
        if (VTPreviewWindow* window = VTPreviewWindow::forDocument(&document)) window->storeScrollPoint();
    });
}
void VTImportDocumentHooks::refreshWindowTitle(MarkdownDocument& document) {
    onMain(document, [](MarkdownDocument& d) { d.refreshWindowTitle(); });
}
void VTImportDocumentHooks::updateMainMenu() {}
QWidget* VTImportDocumentHooks::windowForFilterPanel(MarkdownDocument& document) {
    // A window offered for sheets comes first, then the document's own window. The result is null
    // when there is neither.
    if (QWidget* sheet = document.windowForSheet()) return sheet;
    VTDocumentWindow* window = document.documentWindow();
    return window ? window->windowWidget() : nullptr;
}
void VTImportDocumentHooks::showImportErrorAlert(MarkdownDocument& document, const QString& message) {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Import Error");
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = VTAlertRequest::Style::Warning;
    VTSharedAccessPrompter()->runAlert(alert, windowForFilterPanel(document));
}
QString VTImportDocumentHooks::pdfImportSourcePath(MarkdownDocument& document) {
    // Without an import for this document the path is empty, which
    // performWatchReloadForExternalDocument turns into an empty stamp.
    VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document, false);
    return import ? import->pdfImport().pdfImportSourcePath() : QString();
}
bool VTImportDocumentHooks::pdfImportConversionInProgress(MarkdownDocument& document) {
    VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document, false);
    return import && import->pdfImport().pdfImportConversionInProgress();
}
QUrl VTImportDocumentHooks::pdfConvertedFileURL(MarkdownDocument& document) {
    VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document);
    if (!import) return {};
    // The changed content has a cache folder of its own.
    const QString file = import->pdfImport().convertedFilePath();
    // The folder's name follows the PDF's content, so after a change it may not exist yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    return QUrl::fromLocalFile(file);
}
void VTImportDocumentHooks::renderPDFDocumentToURL(MarkdownDocument& document, const QUrl& url) {
    VTDocumentPDFImport* import = VTDocumentPDFImport::forDocument(&document);
    if (!import) return;
    // The assets folder lies beside the converted file: /w/PDF/12/report.md gives
    // /w/PDF/12/assets.
    document.setDocxAssetPath(QDir(QFileInfo(url.toLocalFile()).absolutePath()).filePath(QStringLiteral("assets")));
    import->pdfImport().renderPDFDocumentToURL(url);
}

void VTInstallScrivenerImportServices(AppServices* shell) {
    VTRenderServices render;
    render.renderScrivenerDocumentToURL = [](MarkdownDocument& d, const QUrl& url) { VTScrivenerDocument::of(d).renderScrivenerDocumentToURL(url); };
    render.renderRTFDocumentToURL = [](MarkdownDocument& d, const QUrl& url) { VTScrivenerDocument::of(d).renderRTFDocumentToURL(url); };
    render.renderDuverDocument = [](MarkdownDocument& d) { VTDuverDocument::of(d).renderDuverDocument(); };
    VTRenderServices::install(render);
    // Without a shell only the render services are installed. The panel function returns false for
    // an object that isn't a Scrivener document, and otherwise whether the panel is visible after
    // the call.
    if (shell)
        shell->showScrivenerFilterPanel = [](QObject* object) {
            auto* document = qobject_cast<MarkdownDocument*>(object);
            if (!document || !document->isScrivenerDocument()) return false;
            VTScrivenerDocument::of(*document).showScrivenerFilterPanel();
            return VTScrivenerDocument::of(*document).scrivenerFilterPanelIsVisible();
        };
}

// ---- The reload ----

void VTScrivenerDocument::scheduleWatchReloadForExternalDocument(MarkdownDocument& document) {
    if (!(document.isScrivenerDocument() || document.isRTFDocument() ||
          document.isPDFImportDocument()))
        return;
    // Each event restarts the wait, so a burst of saves gives one reload: events at 0, 100 and 300
    // ms lead to a single run at 700 ms. The QPointer covers a document that is closed before
    // then.
    platform::cancelPrevious(&document, kPerformReloadKey);
    QPointer<MarkdownDocument> self(&document);
    platform::performAfterDelay(&document, kPerformReloadKey, 400, [self] {
        if (self) VTScrivenerDocument::of(*self).performWatchReloadForExternalDocument();
    });
}

// Picks the Markdown file for Scrivener and RTF sources; a PDF gets its file from
// pdfConvertedFileURL.
QString VTScrivenerDocument::convertedFilePathForExternalDocument() const {
    QString name = m_document.noteTitle();
    if (name.isEmpty()) {
        const QString base = VTPath::lastPathComponent(VTPath::pathOfURL(m_document.baseURL()));
        const QString extension = VTPath::pathExtension(base);
        // The extension and its dot are cut off: for Draft.rtf, 9 - 3 - 1 keeps the 5 characters
        // of Draft.
        name = extension.isEmpty() ? base : base.left(base.size() - extension.size() - 1);
    }
    QString folder = m_document.watcherFolder();
    if (folder.isEmpty()) folder = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    return QDir(folder).filePath(name + QStringLiteral(".md"));
}

// The order of the steps matters: the text for the diff and the scroll point have to be saved
// before the render replaces what they describe. An RTF render has set its text by the time it
// returns, while a PDF's text arrives later, when its conversion ends.
void VTScrivenerDocument::performWatchReloadForExternalDocument() {
    auto hooks = VTImportDocumentHooks::current();
    // 1, 2.
    if (m_document.flags().isDeallocating()) return;
    const bool pdf = m_document.isPDFImportDocument(), rtf = m_document.isRTFDocument(), scrivener = m_document.isScrivenerDocument();
    if (!(pdf || rtf || scrivener)) return;
    // 3.
    if (pdf) {
        // Returns before the stamp is stored, so a change that arrives during a conversion isn't
        // marked as converted and a later event for it still goes through.
        if (hooks->pdfImportConversionInProgress(m_document)) {
            DDLogDebug(QStringLiteral("Skipping coalesced PDF reload while conversion is in flight"));
            return;
        }
        // The event that scheduled this reload already passed the document's change test (which
        // records the new stamp), so the test here is against the source as it was at the last
        // reload's conversion: the same date and content convert once.
        const QString source = hooks->pdfImportSourcePath(m_document);
        // The stamp joins the modification time in milliseconds with the content hash, so a
        // changed date alone also counts as a change. A missing file gives an empty stamp, which
        // is never treated as unchanged.
        const QFileInfo info(source);
        const QString stamp = source.isEmpty() || !info.isFile()
                                  ? QString()
                                  : QStringLiteral("%1|%2").arg(info.lastModified().toMSecsSinceEpoch())
                                        .arg(VTNSString::hashedContents(source));
        VTScrivenerDocumentState& state = scrivenerState();
        bool unchanged = false;
        {
            // Compare and store happen under one lock, so two reloads can't both see the same
            // stamp as new. It is stored before the conversion starts, whatever the outcome of
            // that conversion.
            std::lock_guard guard(state.lock);
            unchanged = !stamp.isEmpty() && stamp == state.convertedPDFStamp;
            if (!unchanged) state.convertedPDFStamp = stamp;
        }
        if (unchanged) {
            DDLogDebug(QStringLiteral("Skipping coalesced PDF reload; source file unchanged"));
            return;
        }
    }
    // 4, 5.
    VTScrivenerPreviewState::of(m_document).setScrivenerCoalescedReloadRefreshing(true);
    hooks->cancelPendingLoadFromBaseURL(m_document);
    // 6.
    const QUrl url = pdf ? hooks->pdfConvertedFileURL(m_document) : QUrl::fromLocalFile(convertedFilePathForExternalDocument());
    if (!pdf) QDir().mkpath(QFileInfo(url.toLocalFile()).absolutePath());
    // 7.
    const QString kind = pdf ? QStringLiteral("PDF") : rtf ? QStringLiteral("RTF") : QStringLiteral("Scrivener");
    DDLogInfo(QStringLiteral("Coalesced %1 reload to %2").arg(kind, url.toString()));
    // 8.
    m_document.flags().setShouldReload(true);
    VTScrivenerPreviewState::of(m_document).incrementScrivenerPreviewProcessGeneration();
    // 9.
    const QString last = VTScrivenerPreviewState::of(m_document).lastScrivenerCompiledMarkdownForDiff();
    // The last compiled text is the first choice for the diff, then the document's present text,
    // then an empty string that clears an older entry. This has to come before step 11, where
    // renderRTFDocumentToURL, for one, replaces the text.
    if (!last.isEmpty()) VTScrivenerPreviewState::of(m_document).setScrivenerPriorCompileForDiff(last);
    else if (!m_document.text().isEmpty()) VTScrivenerPreviewState::of(m_document).setScrivenerPriorCompileForDiff(m_document.text());
    else VTScrivenerPreviewState::of(m_document).setScrivenerPriorCompileForDiff(QString());
    // 10.
    hooks->storeScrollPoint(m_document);
    // 11.
    if (scrivener) renderScrivenerDocumentToURL(url);
    else if (pdf) hooks->renderPDFDocumentToURL(m_document, url);
    else renderRTFDocumentToURL(url);
    // 12.
    m_document.setBaseURL(url);
    hooks->clearHTMLNotification(m_document);
    // 13. The flag marks only the time until the render it starts has ended (the render's
    // completion clears it); with nothing to render it is cleared here.
    const bool empty = m_document.text().isEmpty();
    // A PDF gets no reload from here, because the import queues one itself when the conversion has
    // ended with new text. For the other two kinds the reload is queued at once.
    if (pdf) {
        if (empty) VTScrivenerPreviewState::of(m_document).setScrivenerCoalescedReloadRefreshing(false);
    } else if (!empty) {
        hooks->queueProcessorReloadFromCompiledText(m_document);
    } else {
        VTScrivenerPreviewState::of(m_document).setScrivenerCoalescedReloadRefreshing(false);
    }
}

// ---- RTF ----

void VTScrivenerDocument::renderRTFDocumentToURL(const QUrl& url) {
    auto hooks = VTImportDocumentHooks::current();
    // 1.
    DDLogInfo(QStringLiteral("Rendering RTF document to URL: %1").arg(url.toString()));
    m_document.flags().setShouldReload(true);
    hooks->showHTMLNotification(m_document, VTLocalizedTipString(QStringLiteral("tip.converting")), QStringLiteral("clear"));
    // 2.
    ScrivenerImporter importer;
    QString assets;
    VTError error;
    // The importer works before this method returns, so the text is in place when the caller
    // decides whether to queue a render. A URL that isn't local passes an empty destination path.
    const QString markdown = importer.markdownFromRTFDocumentAtPath(
        m_document.originalFileLocation(), url.isLocalFile() ? url.toLocalFile() : QString(), &assets, &error);
    // 3, 4.
    if (!assets.isEmpty()) m_document.setDocxAssetPath(assets);
    // An error is only logged: the text is still set to what the importer returned, which may be
    // empty, and the notification is cleared as after a success.
    if (error) DDLogError(QStringLiteral("RTF conversion error: %1").arg(error.message));
    // 5, 6, 7.
    m_document.setText(markdown);
    hooks->clearHTMLNotification(m_document);
    // New content sets the blank-preview counters back to 0; an empty result leaves both as they
    // are.
    if (!markdown.isEmpty()) {
        VTBlankPreviewState::of(m_document).setBlankPreviewRefreshAttempts(0);
        VTBlankPreviewState::of(m_document).setBlankPreviewLoadWaitAttempts(0);
    }
}
