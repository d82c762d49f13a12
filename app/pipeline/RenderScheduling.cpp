// Starting a render on the document's "Processing" queue, the updating state, and the two
// callbacks that hand a finished render back on the main thread: stale results (the window
// closed, a folder-watch switch, a newer import compile) are dropped; current ones reach the
// preview and the after-render bookkeeping (the document's component VTRenderCompletion).
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/document/LiveDocuments.h"
#include "app/document/DocumentStateManager.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/VTTextBundle.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPageStylesheetUpdate.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTBlankPreviewRecovery.h"
#include "app/pipeline/VTFirstChangeMarker.h"
#include "app/pipeline/VTKeptPageText.h"
#include "app/pipeline/VTOpenElementClosing.h"
#include "app/processing/Directives.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/pipeline/VTRenderCompletion.h"
#include "app/processing/Titles.h"
#include "app/processing/mmd/SegmentCache.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/UserDefaults.h"

namespace {

// Used for log lines: an empty path is printed as "(nil)", so a document without a URL can be told
// from a message that lost its value.
QString pathOrNil(const QUrl& url) {
    const QString path = VTPath::pathOfURL(url);
    return path.isEmpty() ? QStringLiteral("(nil)") : path;
}

QString orNil(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(nil)") : text;
}

// These keys name delayed work per document. Scheduling and cancelPrevious must use the same
// document and the same key, otherwise a waiting call is not withdrawn and runs beside its
// replacement.
const QString kBlankCheckKey = QStringLiteral("checkAndFixBlankPreview");
const QString kUpdatePreviewKey = QStringLiteral("updatePreviewWindow");
const QString kStatisticsAfterPageKey = QStringLiteral("statisticsAfterPageUpdate");
// This dynamic property holds the number of the statistics wait that may still count. When it is
// unset it reads as 0, and the numbers handed out start at 1, so a cleared property matches no
// wait.
constexpr const char* kStatisticsWaitProperty = "vtStatisticsWaitingForPage";
// How long a render's count waits for the page's answer, and at most for its paint after it.
constexpr int kStatisticsPageAnswerBoundMs = 4000;
constexpr qsizetype kStatisticsAfterPaintMaxMs = 1000;

// Stands for "no index known". A document can still have a style by identifier then, so both must
// be tested before concluding that none was chosen.
constexpr qint64 kNoStyleIndex = std::numeric_limits<qint64>::max();

}  // namespace

// ---- Scheduling ----

void MarkdownDocument::pipelineLoadFromBaseURL() {
    // The rest touches the window, the page and the queues, so a call from a worker is posted to
    // the main thread. The QPointer turns the posted call into nothing when the document is gone
    // by then.
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->loadFromBaseURL();
        });
        return;
    }
    if (flags().m_isDeallocating) return;
    auto neighbours = services();
    const VTRenderServices render = VTRenderServices::current();

    // 1. An import compiles and queues its own render.
    if (isScrivenerDocument() || m_state->m_kind.isRTFDocument || m_state->m_kind.isPDFImportDocument) {
        // The refreshing state is kept in two places, the document's preview state and the
        // services, and either one is enough to hold this load back. Returning here comes before
        // the cancelling and the new generation below, so the import under way is left
        // undisturbed.
        const bool refreshing =
            VTScrivenerPreviewState::of(*this).scrivenerCoalescedReloadRefreshing() || neighbours->scrivenerCoalescedReloadRefreshing(*this);
        const bool converting = neighbours->pdfImportConversionInProgress(*this);
        if (refreshing || converting) {
            const QString kind = m_state->m_kind.isPDFImportDocument ? QStringLiteral("PDF")
                                 : m_state->m_kind.isRTFDocument     ? QStringLiteral("RTF")
                                                       : QStringLiteral("Scrivener");
            DDLogDebug(QStringLiteral("Skipping loadFromBaseURL while %1 import reload is in flight")
                           .arg(kind));
            return;
        }
    }

    // 2. A watched folder's root: the folder watch picks the file to show.
    const QString basePath = baseURLPath();
    // The kinds excluded here go on to a normal render even when their base path is a directory.
    // For the others a directory is not something to read, so this branch returns without a render
    // whether or not the folder watch is started.
    if ((isFolder() || m_state->m_origDocIsFolder) && !isScrivenerDocument() &&
        !m_state->m_kind.isDuverDocument && !VTTextBundle::of(*this).vt_isPackageTextBundle() &&
        !basePath.isEmpty() && QFileInfo(basePath).isDir()) {
        DDLogDebug(QStringLiteral(
            "[LinkNav] loadFromBaseURL: deferring folder root to beginFolderWatchPreview"));
        VTFolderWatchDisplay& display = VTFolderWatchDisplay::of(*this);
        const QString root = display.folderWatchRootPath();
        // The preview begins only when the base path, once standardized, is the watched root
        // itself, and not while the initial open is still choosing a file. A subfolder of the
        // root, or a document without a root, starts nothing.
        if (!display.folderWatchInitialOpenInProgress() && !root.isEmpty() &&
            VTPath::standardizingPath(basePath) == root)
            display.beginFolderWatchPreview();
        return;
    }

    // 3. The user chose to start fresh after a crash.
    if (auto controller = VTApplicationController::shared();
        controller && controller->shouldSuppressDocumentRestoration()) {
        DDLogDebug(QStringLiteral("[MarkdownDocument] SAFE MODE: Closing document window for %1")
                       .arg(basePath));
        // The close is posted, so it happens after this call and its callers have returned. The
        // document and its window are looked up again at that point because either may have gone
        // in between.
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self] {
            if (self && self->documentWindow()) self->documentWindow()->windowWidget()->close();
        });
        return;
    }

    // 4.
    // The page holds its far layout and the intake of its rest back until the update comes
    // (see awaitUpdate): told first, before the work below, so that no batch or run begins on
    // the page while this render gets under way.
    runJavascript(QStringLiteral("Vantry.message.clear(); Vantry.position.awaitUpdate()"));
    VTIncludeState::of(*this).setProcessedTextPackIncludes(false);
    flags().m_shouldReload = true;
    VTPageReadiness::of(*this).m_previewWatchArmedThisLoad = false;
    // A pinned stylesheet path survives only while a full page load for a style is pending. In the
    // other case it is dropped, so that cssPathForProcessorOperation falls back to the document's
    // own path and an old choice does not leak into this render.
    if (renderTexts().m_pendingStyleFullHTMLLoad) {
        DDLogWarn(QStringLiteral("[PreviewStyle] loadFromBaseURL kept pinned CSS (pendingFullHTML=YES)"));
    } else {
        renderTexts().setProcessorPreviewCSSPath(QString());
        DDLogWarn(
            QStringLiteral("[PreviewStyle] loadFromBaseURL cleared pinned CSS (pendingFullHTML=NO)"));
    }
    render.logPreviewStyleState(*this, QStringLiteral("loadFromBaseURL"));
    // This render counts its text when it finishes (a render that fails counts the text it
    // leaves shown).
    VTRenderCompletion::cancelStatisticsWait(*this);
    neighbours->createStatisticsStore(
        *this, platform::UserDefaults::standardUserDefaults().boolForKey(
                   QStringLiteral("analyzeReadability")));
    const QUrl file = fileURL();
    if (!file.isEmpty()) {
        // A document without saved keywords passes an empty string on instead of skipping the
        // call. The saved state is read by file URL, so an untitled document has none to apply.
        const std::optional<QString> keywords =
            DocumentStateManager::sharedManager().syncPanelTempKeywordsForDocumentURL(file);
        render.applyPanelTempKeywordsFromSavedState(*this, keywords.value_or(QStringLiteral("")));
    }
    // Counted before the cancelling because only the log needs it. The older operations must be
    // cancelled before the new one starts: pipelineIsProcessorOperationActive looks at the newest
    // operation alone and relies on the earlier ones being dead.
    const int cancelled = m_state->m_processingOperations->operationCount();
    m_state->m_processingOperations->cancelAllOperations();
    // The new generation is also noted as the one this render will finish for. If the counter goes
    // from 4 to 5, the render expects 5; should a folder-watch switch raise it to 6 meanwhile,
    // completeRender sees 5 against 6 and treats the result as stale.
    m_state->m_watchReloadGenerationForPendingFinish = incrementWatchReloadGeneration();
    m_state->m_miniMapOperations->cancelAllOperations();
    setDocumentIsUpdating(true);
    // The watch has to be in place before the render reads the file. A save that lands during the
    // render is left to its watch event (see recordShownStampOfRender in completeRender), so an
    // event missed here would leave the old text on show.
    m_watch->watchPrimaryFileBeforeRead();
    neighbours->startRender(*this);
    DDLogDebug(QStringLiteral("[LinkNav] loadFromBaseURL: baseURL=%1 fileURL=%2 pin=%3 gen=%4 "
                              "cancelledOps=%5 queuedOps=%6 forcedReload=%7 isFolder=%8 "
                              "origDocIsFolder=%9")
                   .arg(pathOrNil(baseURL()), pathOrNil(file),
                        orNil(VTFolderWatchDisplay::of(*this).folderWatchPinnedPreviewPath()))
                   .arg(m_state->m_watchReloadGeneration.load())
                   .arg(cancelled)
                   .arg(m_state->m_processingOperations->operationCount())
                   .arg(m_watch->m_fileWatchForcedReload ? 1 : 0)
                   .arg(isFolder() ? 1 : 0)
                   .arg(m_state->m_origDocIsFolder ? 1 : 0));
    if (!file.isEmpty()) render.reconcilePanelTempKeywordsFromSavedDocumentState(*this);
}

// Queues one render operation at very high priority. The document keeps only a weak reference to
// it, so m_lastRenderOperation does not prolong its life and may be empty once the operation has
// ended.
void MarkdownDocument::addRenderOperation() {
    auto operation = std::make_shared<VTProcessorOperation>(m_state->m_renderAnchor);
    operation->setQueuePriority(platform::QueuePriority::VeryHigh);
    {
        // The operation is recorded before it is queued, because a worker may start it at once. In
        // the other order its first question to pipelineIsNewestRender could be answered with the
        // operation before it. The lock is released before the queue is touched.
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        m_state->m_lastRenderOperation = operation;
    }
    m_state->m_processingOperations->addOperation(operation);
}

// Starts a render for text that is already compiled. Unlike pipelineLoadFromBaseURL it neither
// raises the watch generation nor clears the pinned stylesheet; for compiled imports
// completeRender compares the import's own generation instead.
void MarkdownDocument::queueProcessorReloadFromCompiledText() {
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->queueProcessorReloadFromCompiledText();
        });
        return;
    }
    if (flags().m_isDeallocating) return;
    flags().m_shouldReload = true;
    m_state->m_processingOperations->cancelAllOperations();
    m_state->m_miniMapOperations->cancelAllOperations();
    services()->startRender(*this);
    QPointer<MarkdownDocument> self(this);
    // Monitoring starts in a later turn of the main loop, after this call has returned. The
    // document may begin to close before that, so the flag is tested again.
    platform::dispatchMainAsync([self] {
        if (self && !self->flags().m_isDeallocating) self->watch().startMonitoringFile();
    });
    // The page holds its far layout back until the update comes (see awaitUpdate).
    runJavascript(QStringLiteral("Vantry.message.clear(); Vantry.position.awaitUpdate()"));
    if (!fileURL().isEmpty())
        VTRenderServices::current().reconcilePanelTempKeywordsFromSavedDocumentState(*this);
}

// The flag and the spinner change together on the main thread. Called there, the change is done on
// return; called from a worker it is only posted, so the worker must not expect to read the new
// flag straight afterwards.
void VTRenderCompletion::setDocumentIsUpdating(MarkdownDocument& document, bool updating) {
    QPointer<MarkdownDocument> self(&document);
    auto work = [self, updating] {
        if (!self) return;
        self->flags().setIsUpdating(updating);
        if (VTDocumentWindow* window = self->documentWindow()) {
            if (updating)
                window->startSpinner();
            else
                window->stopSpinner();
        }
    };
    if (platform::isMainThread())
        work();
    else
        platform::dispatchMainAsync(work);
}

// True while the services report work or the newest render is still live. The shared pointer is
// copied under the lock and questioned after it, which keeps the operation alive for the tests
// below without holding the document lock during them. Both the operation's own finished state and
// that of its base class count as an end.
bool MarkdownDocument::pipelineIsProcessorOperationActive() const {
    if (services()->isProcessorOperationActive(*this)) return true;
    std::shared_ptr<VTProcessorOperation> operation;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        operation = m_state->m_lastRenderOperation.lock();
    }
    // Every render start cancels the operations before it, so only the newest can be live.
    return operation && !operation->isCancelled() && !operation->isFinished() &&
           !operation->platform::Operation::isFinished();
}

// ---- Completion ----

void VTRenderCompletion::vtProcessorOperationDidFinish(bool current, bool cancelled) {
    // A render that is no longer the current one clears the updating state and nothing more. Its
    // text and generations must not go through completeRender, which would stamp the file and
    // reset flags on behalf of another render.
    if (!current) {
        m_document.setDocumentIsUpdating(false);
        return;
    }
    completeRender(true, cancelled);
}

VTRenderCompletion::VTRenderCompletion(MarkdownDocument& document) : m_document(document) {}

VTRenderCompletion::~VTRenderCompletion() = default;

VTRenderCompletion& VTRenderCompletion::of(const MarkdownDocument& document) {
    return obtainComponent<VTRenderCompletion>(document);
}

// Both steps are needed. The first withdraws a timer that is already set; the page's answer cannot
// be withdrawn, so the second makes its callback find no matching number and set no new timer.
void VTRenderCompletion::cancelStatisticsWait(MarkdownDocument& document) {
    platform::cancelPrevious(&document, kStatisticsAfterPageKey);
    document.setProperty(kStatisticsWaitProperty, QVariant());
}

// Takes a render from its end to the preview, on the main thread. A false `finished` means the
// render failed: the state is reset and the remaining text counted. With `cancelledSince` true the
// result passes the same stale tests but the preview is not updated. The early returns matter,
// because each one leaves the steps after it, such as clearing the forced-reload flags, to a later
// render.
void VTRenderCompletion::completeRender(bool finished, bool cancelledSince) {
    MarkdownDocument& d = m_document;
    const QString htmlNow = d.renderTexts().html();
    DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: finished=%1 cancelled=%2 "
                              "baseURL=%3 pendingGen=%4 currentGen=%5 htmlLen=%6 isUpdating=%7 "
                              "processorActive=%8 opCount=%9")
                   .arg(finished ? 1 : 0)
                   .arg(cancelledSince ? 1 : 0)
                   .arg(pathOrNil(d.baseURL()))
                   .arg(d.watchReloadGenerationForPendingFinish())
                   .arg(d.watchReloadGeneration())
                   .arg(htmlNow.size())
                   .arg(d.flags().isUpdating() ? 1 : 0)
                   .arg(d.isProcessorOperationActive() ? 1 : 0)
                   .arg(d.processingOperations().operationCount()));
    // 2.
    if (d.flags().isDeallocating() || VTApplicationIsTerminating()) {
        DDLogDebug(QStringLiteral("Ignoring processor finish during shutdown"));
        return;
    }
    auto neighbours = MarkdownDocument::services();
    const VTRenderServices render = VTRenderServices::current();
    // 3.
    if (finished && d.isPDFImportDocument() && neighbours->pdfImportConversionInProgress(d)) {
        DDLogInfo(QStringLiteral("PDF import: deferring preview update until conversion finishes"));
        // The conversion is still running and its result is yet to come, so the updating state is
        // switched on again and this return skips the place below that would clear it.
        d.flags().setIsUpdating(true);
        if (VTDocumentWindow* window = d.documentWindow()) window->startSpinner();
        d.updateStatusMessage(VTLocalizedTipString(QStringLiteral("tip.converting")), QString());
        VTDocumentStatus::of(d).colorStatusMessage(QStringLiteral("clear"));
        return;
    }
    // 4, 5, 6.
    d.setDocumentIsUpdating(false);
    const bool convertedSource = d.isScrivenerDocument() || d.isRTFDocument() || d.isPDFImportDocument();
    if (!finished) {
        // A render that failed ends the external reload that started it too.
        if (convertedSource) VTScrivenerPreviewState::of(d).setScrivenerCoalescedReloadRefreshing(false);
        DDLogWarn(QStringLiteral("Unfinished load"));
        // No page update was sent for a failed render, so there is no page work to wait for and
        // the count is queued at once.
        if (d.flags().statsNeedUpdate() && !d.flags().isDeallocating() && !d.text().isEmpty())
            render.queueStatistics(d, d.text());
        return;
    }
    DDLogInfo(QStringLiteral("Done loading from baseURL"));
    // 7, 8.
    const bool compiledImport = d.isScrivenerDocument() || d.isRTFDocument() || d.isPDFImportDocument();
    if (compiledImport) {
        // Compiled imports are matched by the generation of their compile, not by the watch
        // generation. If a compile started as 7 and 8 has begun since, the result of 7 is dropped.
        // The refreshing flag is left set by this return, so pipelineLoadFromBaseURL goes on
        // holding loads back for the newer compile.
        if (VTScrivenerPreviewState::of(d).scrivenerProcessorGenerationForPendingFinish() != VTScrivenerPreviewState::of(d).scrivenerPreviewProcessGeneration()) {
            DDLogInfo(QStringLiteral("Skipping stale %1 processor UI update (gen %2 vs %3)")
                          .arg(d.isPDFImportDocument() ? QStringLiteral("PDF")
                               : d.isRTFDocument()     ? QStringLiteral("RTF")
                                                     : QStringLiteral("Scrivener"))
                          .arg(VTScrivenerPreviewState::of(d).scrivenerProcessorGenerationForPendingFinish())
                          .arg(VTScrivenerPreviewState::of(d).scrivenerPreviewProcessGeneration()));
            return;
        }
    } else if (d.watchReloadGenerationForPendingFinish() != d.watchReloadGeneration()) {
        // If another operation is live, it will deliver its own page and this finish can be
        // dropped. If none is, dropping it could leave the preview without content, so the HTML at
        // hand is shown after all.
        const bool active = d.isProcessorOperationActive();
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: stale watch gen "
                                  "(pending=%1 current=%2) processorActive=%3 htmlLen=%4")
                       .arg(d.watchReloadGenerationForPendingFinish())
                       .arg(d.watchReloadGeneration())
                       .arg(active ? 1 : 0)
                       .arg(htmlNow.size()));
        DDLogInfo(QStringLiteral("Skipping stale file-watch processor UI update (gen %1 vs %2)")
                      .arg(d.watchReloadGenerationForPendingFinish())
                      .arg(d.watchReloadGeneration()));
        if (!active) {
            if (!htmlNow.isEmpty()) {
                DDLogInfo(QStringLiteral("Applying preview update after superseded processor finish"));
                d.updatePreviewWindow();
            } else if (!d.text().isEmpty()) {
                DDLogInfo(QStringLiteral("Stale finish with text but no HTML — scheduling reload"));
                // There is text but no page for it, so a complete reload is forced. The flags are
                // set before loadFromBaseURL so that the new render finds them; that load also
                // makes the pending generation equal to the current one again.
                d.watch().setFileWatchForcedReload(true);
                d.flags().setHardRefresh(true);
                d.loadFromBaseURL();
            }
        }
        return;
    }
    // 9, 10.
    // The external reload of a converted source ends with the render it started (RTF and
    // comments-only PDF imports have no conversion completion that would clear it).
    if (convertedSource) VTScrivenerPreviewState::of(d).setScrivenerCoalescedReloadRefreshing(false);
    if (cancelledSince) {
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: operation cancelled, "
                                  "skipping updatePreviewWindow (baseURL=%1 gen=%2)")
                       .arg(pathOrNil(d.baseURL()))
                       .arg(d.watchReloadGeneration()));
        d.renderTexts().setOldText(QStringLiteral(""));
        return;
    }
    // 11, 12.
    DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: calling updatePreviewWindow "
                              "for %1")
                   .arg(pathOrNil(d.baseURL())));
    d.updatePreviewWindow();
    // Sent after updatePreviewWindow because the page runs its calls in order, and the markers
    // belong to the new content. The script tests for each function first, so it does nothing on a
    // page that does not define them.
    if (d.renderTexts().htmlCarriesDiffMarkers())
        d.runJavascript(QStringLiteral(
            "if (Vantry.document && Vantry.document.normalizeDiffMarkers) { "
            "Vantry.document.normalizeDiffMarkers({ reset: true }); } if (Vantry.document && "
            "Vantry.document.toggleDiffMarkers && Vantry.config && Vantry.config.showDiffMarkers) { "
            "Vantry.document.toggleDiffMarkers(true); }"));
    // 13, 14, 15, 16.
    if (!compiledImport && !d.kind().isMEDocument && !d.kind().isSkimDocument && !d.kind().isVPDocument) {
        // The file is stamped as it was when this render read it: a save that landed during
        // the render still counts as changed and is rendered by its watch event.
        d.watch().recordShownStampOfRender();
    }
    // The reasons that forced this render are cleared only now that its result was handed over.
    // The failed, stale and cancelled paths return earlier and so keep them for the next render.
    d.watch().setFileWatchForcedReload(false);
    d.setTessaryOverrideForcedReload(false);
    d.watch().setPrimaryAtomicSavePending(false);
    VTDocumentViewCoordinator::environment()->updateTessaryStatusIndicator(&d);
    VTPageStylesheetUpdate::of(d).applyPendingCSSWatchUpdateIfNeeded();
    // 17.
    const qint64 activeStyle = VTPreviewStyleState::of(d).activePreviewStyleIndex();
    if (activeStyle != kNoStyleIndex ||
        !VTPreviewStyleState::of(d).activePreviewStyleIdentifier().isEmpty()) {
        render.ensurePreviewStyleMenuIsBuilt(d);
        // A style may be known by its identifier alone while the index is still kNoStyleIndex. The
        // index is then taken from selectedPreviewStyleTag, after the menu has been ensured. A
        // document with neither leaves the popup as it is.
        const qint64 style =
            activeStyle != kNoStyleIndex ? activeStyle : render.selectedPreviewStyleTag(d);
        DDLogWarn(QStringLiteral("[PreviewStyle] processorFinished syncing popup to index %1")
                      .arg(style));
        render.syncPreviewStyleButtonSelection(d, style);
        render.logPreviewStyleState(d, QStringLiteral("processorFinished:afterSync"));
        if (VTApplicationController::shared()) render.rebuildStyleMenu();
    }
    // 18.
    if (d.flags().isInitializing()) {
        // The first render that gets this far ends the initialization. One that failed, was
        // cancelled or went stale has returned before, so the document still counts as
        // initializing.
        DDLogDebug(QStringLiteral("[DEBUG] Document finished loading, clearing initialization flag"));
        d.flags().setIsInitializing(false);
    }
    // 19, 20.
    const QString source = d.text();
    if (d.flags().statsNeedUpdate() && !source.isEmpty() && !d.flags().isDeallocating()) {
        // The count takes cores and memory bandwidth that the page's update of a large text
        // needs: it starts once the page has run the update sent above (the page runs its
        // calls in order) and had a moment to lay it out and paint, or after a bound when
        // the page does not answer. A later render's count replaces one still waiting.
        QPointer<MarkdownDocument> self(&d);
        // Shared by all documents, so each wait gets a number of its own. It is raised before use:
        // the first wait is 1, and 0 stays free for "no wait".
        static quint64 s_lastStatisticsWait = 0;  // main thread only
        const quint64 wait = ++s_lastStatisticsWait;
        d.setProperty(kStatisticsWaitProperty, wait);
        // A later render writes its own number over the property. The callbacks of the earlier
        // wait then compare, say, 3 with 4 and give up.
        const auto waiting = [self, wait] {
            return self && !self->flags().isDeallocating() &&
                   self->property(kStatisticsWaitProperty).toULongLong() == wait;
        };
        // Reached from the bound's timer or from the timer set after the page's answer. The
        // property is cleared first, so an answer that arrives late finds no wait and the text is
        // not counted twice. The text is read afresh here, because it may have changed since the
        // render finished.
        const auto count = [self, waiting] {
            if (!waiting()) return;
            self->setProperty(kStatisticsWaitProperty, QVariant());
            platform::cancelPrevious(self, kStatisticsAfterPageKey);
            VTRenderServices::current().queueStatistics(*self, self->text());
            VTKeptPageText::bringUpToDateWhenIdle(*self);
            // What the render and the page's update freed goes back (again after the page
            // text, when it is brought up).
            platform::releaseFreeHeapMemorySoon(self->text().size());
        };
        platform::cancelPrevious(&d, kStatisticsAfterPageKey);
        // The bound is set before the page is asked, so a count follows even if no answer comes.
        // The answer reuses the same key to replace this timer with the shorter paint delay.
        platform::performAfterDelay(&d, kStatisticsAfterPageKey, kStatisticsPageAnswerBoundMs, count);
        // The delay is 20 ms plus 1 ms for each full 20,000 characters. A text of 400,000 gives 20
        // + 20 = 40 ms, and the limit of 1000 ms is reached at 19,600,000.
        const int paintMs = int(std::min<qsizetype>(kStatisticsAfterPaintMaxMs, 20 + source.size() / 20000));
        // The script itself does nothing. Its answer is what counts: it shows that the page has
        // worked through the calls sent before it, the update among them.
        d.runJavascript(QStringLiteral("0"), [self, waiting, paintMs, count](const QString&) {
            if (!waiting()) return;
            platform::cancelPrevious(self, kStatisticsAfterPageKey);
            platform::performAfterDelay(self, kStatisticsAfterPageKey, paintMs, count);
        });
    }
    if (!source.isEmpty() && !compiledImport) {
        QPointer<MarkdownDocument> self(&d);
        // The first check comes after 500 ms; once refresh attempts have been counted it waits
        // 1500 ms. updatePreviewWindow sets that count back to 0 when it has HTML to show. The key
        // keeps the check apart from the other delayed work of the document.
        platform::performAfterDelay(&d, kBlankCheckKey,
                                    VTBlankPreviewState::of(d).blankPreviewRefreshAttempts() == 0 ? 500 : 1500, [self] {
                                        if (self) VTBlankPreviewRecovery::checkAndFixBlankPreview(*self);
                                    });
    }
    // An included file that changed while this render ran is rendered now.
    if (d.watch().pendingIncludeReload()) {
        // The kind of reload is taken now and copied into the posted work, which runs after this
        // completion is over. An outline goes through the coalesced mind map reload, other
        // documents through a full load.
        const bool outline = d.watch().takePendingIncludeReload();
        QPointer<MarkdownDocument> self(&d);
        platform::dispatchMainAsync([self, outline] {
            if (!self || self->flags().isDeallocating()) return;
            if (outline)
                self->watch().scheduleCoalescedIncludedMindMapReload();
            else
                self->loadFromBaseURL();
        });
    }
}

// Closes an operation whatever its outcome, and shows no result itself. A null operation is logged
// as finished, since only an existing one can be cancelled. The window title is posted because it
// belongs to the main thread.
void VTRenderCompletion::operationEnsure(MarkdownDocument& document,
                                         VTProcessorOperation* operation) {
    document.setDocumentIsUpdating(false);
    if (operation && operation->isCancelled()) {
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationEnsure: cancelled load (baseURL=%1 "
                                  "gen=%2)")
                       .arg(pathOrNil(document.baseURL()))
                       .arg(document.watchReloadGeneration()));
        DDLogWarn(QStringLiteral("Cancelled load"));
    } else {
        DDLogInfo(QStringLiteral("Finished processor operation"));
    }
    QPointer<MarkdownDocument> self(&document);
    platform::dispatchMainAsync([self] {
        if (self && !self->flags().isDeallocating())
            VTRenderServices::current().addZoomLevelToWindowTitle(*self);
    });
}

void MarkdownDocument::updatePreviewWindow() {
    if (flags().m_isDeallocating || VTApplicationIsTerminating()) return;
    // While a render is live this call puts itself off by 50 ms and looks again. The earlier timer
    // is cancelled first, so a burst of calls leaves one waiting update instead of one per call.
    if (isProcessorOperationActive()) {
        // A newer render is coming; its page replaces this one.
        platform::cancelPrevious(this, kUpdatePreviewKey);
        QPointer<MarkdownDocument> self(this);
        platform::performAfterDelay(this, kUpdatePreviewKey, 50, [self] {
            if (self) self->updatePreviewWindow();
        });
        return;
    }
    // Only an update with content starts the blank-page attempts afresh. Resetting them for an
    // empty page too would let the recovery begin again from zero without having shown anything.
    if (!renderTexts().html().isEmpty()) {
        VTBlankPreviewState::of(*this).setBlankPreviewRefreshAttempts(0);
        VTBlankPreviewState::of(*this).setBlankPreviewLoadWaitAttempts(0);
    }
    services()->updatePreviewWindow(*this);
}

// ---- Memory of closed documents ----

void vtpipeline::releaseMemoryOfClosedDocuments() {
    // These are caches outside the documents, which can be built again at the cost of time. The
    // heap is released last because only then have the calls before it freed their memory.
    vtdocument::forgetCachedPageScans();
    includes::forgetLastPageRead();
    // The segments of a closed text would stay until the next render of another one; while
    // other documents are open they are theirs too, and a render would convert its text whole.
    if (vtdocument::liveDocumentCount() == 0) mmd::detail::clearSegmentCache();
    VTForgetKeptWrapperFacts();
    VTForgetOpenElementScan();
    VTNSString::VTForgetCommentOpeningAnswer();
    platform::releaseFreeHeapMemory();
}

// ---- The render operation ----

bool MarkdownDocument::pipelineIsRenderCancelled() const {
    // Asks the newest render. No operation gives false, and so does a cancelled one that has
    // already finished: otherwise an export started after a cancelled render would stop at once.
    std::shared_ptr<VTProcessorOperation> operation;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        operation = m_state->m_lastRenderOperation.lock();
    }
    // A conversion outside a render (an export) is never cancelled by one.
    return operation && operation->isCancelled() && !operation->isFinished();
}

// Compared by address under the lock. When the recorded render is gone the weak reference yields
// null, which matches no existing operation.
bool MarkdownDocument::pipelineIsNewestRender(const VTProcessorOperation* operation) const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_state->m_lastRenderOperation.lock().get() == operation;
}

// ---- The stylesheet of a render ----

QString VTPreviewStyleState::cssPathForProcessorOperation() {
    // The pinned path serves one render: it is taken and cleared under the lock, so two callers
    // cannot both get it. With A pinned and B as the document's own path, the first call returns A
    // and the next one B. The fallback also writes the default into m_cssPath, so later readers of
    // that field see the style actually in use.
    QString path;
    QString css;
    {
        std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
        VTRenderTexts& texts = m_document.renderTexts();
        if (!texts.processorPreviewCSSPath().isEmpty()) {
            path = texts.processorPreviewCSSPath();
            texts.setProcessorPreviewCSSPath(QString());
        }
        // A document no style was chosen for shows the default one.
        if (m_cssPath.isEmpty()) m_cssPath = VTDefaultPreviewStylesheetPath();
        css = m_cssPath;
        if (path.isEmpty()) path = css;
    }
    DDLogInfo(QStringLiteral("[PreviewStyle] cssPathForProcessorOperation -> %1 (cssPath=%2)")
                  .arg(path, css));
    return path;
}

// ---- Titles ----

QString MarkdownDocument::getNoteTitle() const {
    // The order decides the result: a note title on this kind of document wins over a bundle
    // title, and both win over names derived from the location.
    if (m_state->m_kind.isDuverDocument && !m_state->m_noteTitle.isEmpty()) return m_state->m_noteTitle;
    const QString bundleTitle = VTTextBundle::of(*this).textBundleWindowTitle();
    if (!bundleTitle.isEmpty()) return bundleTitle;
    const QString location = originalFileLocation();
    const QString name = VTDisplayNameForDocumentPath(location);
    // An ordinary file is known by its display name. The steps below are for transient locations,
    // whose name says little about the content, and that name remains the last resort.
    if (!location.endsWith(QLatin1String(".vttransient"))) return name;
    if (name == QLatin1String("Clipboard Preview")) {
        if (renderTexts().metaValue(QStringLiteral("title"), QString()).isEmpty()) {
            // Only the first 60 characters are looked at, so a long text costs no more than a
            // short one. The guess is made when the metadata holds no title; an empty guess falls
            // back to the name.
            const QString head = text().left(60);
            const std::optional<QString> guessed =
                VTNSString::stringByGuessingTitleWithMaxLength(head, 60);
            if (guessed && !guessed->isEmpty()) return *guessed;
        }
        return name;
    }
    const QString print = renderTexts().printTitle();
    if (!print.isEmpty()) return print;
    if (!m_state->m_noteTitle.isEmpty()) return m_state->m_noteTitle;
    return name;
}
