// Starting a render on the document's "Processing" queue, the updating state, and the two
// callbacks that hand a finished render back on the main thread: stale results (the window
// closed, a folder-watch switch, a newer import compile) are dropped; current ones reach the
// preview and the after-render bookkeeping.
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
#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTFirstChangeMarker.h"
#include "app/pipeline/VTKeptPageText.h"
#include "app/pipeline/VTOpenElementClosing.h"
#include "app/pipeline/VTProcessorOperation.h"
#include "app/processing/Titles.h"
#include "app/processing/mmd/SegmentCache.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/UserDefaults.h"

namespace {

QString pathOrNil(const QUrl& url) {
    const QString path = VTPath::pathOfURL(url);
    return path.isEmpty() ? QStringLiteral("(nil)") : path;
}

QString orNil(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(nil)") : text;
}

const QString kBlankCheckKey = QStringLiteral("checkAndFixBlankPreview");
const QString kUpdatePreviewKey = QStringLiteral("updatePreviewWindow");
const QString kStatisticsAfterPageKey = QStringLiteral("statisticsAfterPageUpdate");
constexpr const char* kStatisticsWaitProperty = "vtStatisticsWaitingForPage";
// How long a render's count waits for the page's answer, and at most for its paint after it.
constexpr int kStatisticsPageAnswerBoundMs = 4000;
constexpr qsizetype kStatisticsAfterPaintMaxMs = 1000;

constexpr qint64 kNoStyleIndex = std::numeric_limits<qint64>::max();

}  // namespace

// ---- Scheduling ----

void MarkdownDocument::pipelineLoadFromBaseURL() {
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->loadFromBaseURL();
        });
        return;
    }
    if (m_isDeallocating) return;
    auto neighbours = services();
    const VTRenderServices render = VTRenderServices::current();

    // 1. An import compiles and queues its own render.
    if (isScrivenerDocument() || m_isRTFDocument || m_isPDFImportDocument) {
        const bool refreshing =
            m_scrivenerCoalescedReloadRefreshing || neighbours->scrivenerCoalescedReloadRefreshing(*this);
        const bool converting = neighbours->pdfImportConversionInProgress(*this);
        if (refreshing || converting) {
            const QString kind = m_isPDFImportDocument ? QStringLiteral("PDF")
                                 : m_isRTFDocument     ? QStringLiteral("RTF")
                                                       : QStringLiteral("Scrivener");
            DDLogDebug(QStringLiteral("Skipping loadFromBaseURL while %1 import reload is in flight")
                           .arg(kind));
            return;
        }
    }

    // 2. A watched folder's root: the folder watch picks the file to show.
    const QString basePath = baseURLPath();
    if ((isFolder() || m_origDocIsFolder) && !isScrivenerDocument() && !m_isDuverDocument &&
        !vt_isPackageTextBundle() && !basePath.isEmpty() && QFileInfo(basePath).isDir()) {
        DDLogDebug(QStringLiteral(
            "[LinkNav] loadFromBaseURL: deferring folder root to beginFolderWatchPreview"));
        const QString root = folderWatchRootPath();
        if (!m_folderWatchInitialOpenInProgress && !root.isEmpty() &&
            VTPath::standardizingPath(basePath) == root)
            beginFolderWatchPreview();
        return;
    }

    // 3. The user chose to start fresh after a crash.
    if (auto controller = VTApplicationController::shared();
        controller && controller->shouldSuppressDocumentRestoration()) {
        DDLogDebug(QStringLiteral("[MarkdownDocument] SAFE MODE: Closing document window for %1")
                       .arg(basePath));
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self] {
            if (self && self->documentWindow()) self->documentWindow()->windowWidget()->close();
        });
        return;
    }

    // 4.
    setProcessedTextPackIncludes(false);
    m_shouldReload = true;
    m_previewWatchArmedThisLoad = false;
    if (m_pendingStyleFullHTMLLoad) {
        DDLogWarn(QStringLiteral("[PreviewStyle] loadFromBaseURL kept pinned CSS (pendingFullHTML=YES)"));
    } else {
        setProcessorPreviewCSSPath(QString());
        DDLogWarn(
            QStringLiteral("[PreviewStyle] loadFromBaseURL cleared pinned CSS (pendingFullHTML=NO)"));
    }
    render.logPreviewStyleState(*this, QStringLiteral("loadFromBaseURL"));
    // This render counts its text when it finishes (a render that fails counts the text it
    // leaves shown).
    platform::cancelPrevious(this, kStatisticsAfterPageKey);
    setProperty(kStatisticsWaitProperty, QVariant());
    neighbours->createStatisticsStore(
        *this, platform::UserDefaults::standardUserDefaults().boolForKey(
                   QStringLiteral("analyzeReadability")));
    const QUrl file = fileURL();
    if (!file.isEmpty()) {
        const std::optional<QString> keywords =
            DocumentStateManager::sharedManager().syncPanelTempKeywordsForDocumentURL(file);
        render.applyPanelTempKeywordsFromSavedState(*this, keywords.value_or(QStringLiteral("")));
    }
    const int cancelled = m_processingOperations->operationCount();
    m_processingOperations->cancelAllOperations();
    m_watchReloadGenerationForPendingFinish = incrementWatchReloadGeneration();
    m_miniMapOperations->cancelAllOperations();
    setDocumentIsUpdating(true);
    neighbours->startRender(*this);
    DDLogDebug(QStringLiteral("[LinkNav] loadFromBaseURL: baseURL=%1 fileURL=%2 pin=%3 gen=%4 "
                              "cancelledOps=%5 queuedOps=%6 forcedReload=%7 isFolder=%8 "
                              "origDocIsFolder=%9")
                   .arg(pathOrNil(baseURL()), pathOrNil(file),
                        orNil(m_folderWatchPinnedPreviewPath))
                   .arg(m_watchReloadGeneration.load())
                   .arg(cancelled)
                   .arg(m_processingOperations->operationCount())
                   .arg(m_fileWatchForcedReload ? 1 : 0)
                   .arg(isFolder() ? 1 : 0)
                   .arg(m_origDocIsFolder ? 1 : 0));
    // The page holds its far layout back until the update comes (see awaitUpdate).
    runJavascript(QStringLiteral("Vantry.message.clear(); Vantry.position.awaitUpdate()"));
    if (!file.isEmpty()) render.reconcilePanelTempKeywordsFromSavedDocumentState(*this);
}

void MarkdownDocument::addRenderOperation() {
    auto operation = std::make_shared<VTProcessorOperation>(m_renderAnchor);
    operation->setQueuePriority(platform::QueuePriority::VeryHigh);
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        m_lastRenderOperation = operation;
    }
    m_processingOperations->addOperation(operation);
}

void MarkdownDocument::queueProcessorReloadFromCompiledText() {
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->queueProcessorReloadFromCompiledText();
        });
        return;
    }
    if (m_isDeallocating) return;
    m_shouldReload = true;
    m_processingOperations->cancelAllOperations();
    m_miniMapOperations->cancelAllOperations();
    services()->startRender(*this);
    QPointer<MarkdownDocument> self(this);
    platform::dispatchMainAsync([self] {
        if (self && !self->m_isDeallocating) self->startMonitoringFile();
    });
    // The page holds its far layout back until the update comes (see awaitUpdate).
    runJavascript(QStringLiteral("Vantry.message.clear(); Vantry.position.awaitUpdate()"));
    if (!fileURL().isEmpty())
        VTRenderServices::current().reconcilePanelTempKeywordsFromSavedDocumentState(*this);
}

void MarkdownDocument::pipelineSetDocumentIsUpdating(bool updating) {
    QPointer<MarkdownDocument> self(this);
    auto work = [self, updating] {
        if (!self) return;
        self->m_isUpdating = updating;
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

bool MarkdownDocument::pipelineIsProcessorOperationActive() const {
    if (services()->isProcessorOperationActive(*this)) return true;
    std::shared_ptr<VTProcessorOperation> operation;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        operation = m_lastRenderOperation.lock();
    }
    // Every render start cancels the operations before it, so only the newest can be live.
    return operation && !operation->isCancelled() && !operation->isFinished() &&
           !operation->platform::Operation::isFinished();
}

// ---- Completion ----

void MarkdownDocument::vtProcessorOperationDidFinish(bool current, bool cancelled) {
    if (!current) {
        setDocumentIsUpdating(false);
        return;
    }
    completeRender(true, cancelled);
}

void MarkdownDocument::completeRender(bool finished, bool cancelledSince) {
    const QString htmlNow = html();
    DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: finished=%1 cancelled=%2 "
                              "baseURL=%3 pendingGen=%4 currentGen=%5 htmlLen=%6 isUpdating=%7 "
                              "processorActive=%8 opCount=%9")
                   .arg(finished ? 1 : 0)
                   .arg(cancelledSince ? 1 : 0)
                   .arg(pathOrNil(baseURL()))
                   .arg(m_watchReloadGenerationForPendingFinish.load())
                   .arg(m_watchReloadGeneration.load())
                   .arg(htmlNow.size())
                   .arg(m_isUpdating ? 1 : 0)
                   .arg(isProcessorOperationActive() ? 1 : 0)
                   .arg(m_processingOperations->operationCount()));
    // 2.
    if (m_isDeallocating || VTApplicationIsTerminating()) {
        DDLogDebug(QStringLiteral("Ignoring processor finish during shutdown"));
        return;
    }
    auto neighbours = services();
    const VTRenderServices render = VTRenderServices::current();
    // 3.
    if (finished && m_isPDFImportDocument && neighbours->pdfImportConversionInProgress(*this)) {
        DDLogInfo(QStringLiteral("PDF import: deferring preview update until conversion finishes"));
        m_isUpdating = true;
        if (VTDocumentWindow* window = documentWindow()) window->startSpinner();
        updateStatusMessage(VTLocalizedTipString(QStringLiteral("tip.converting")), QString());
        VTDocumentStatus::of(*this).colorStatusMessage(QStringLiteral("clear"));
        return;
    }
    // 4, 5, 6.
    setDocumentIsUpdating(false);
    const bool convertedSource = isScrivenerDocument() || m_isRTFDocument || m_isPDFImportDocument;
    if (!finished) {
        // A render that failed ends the external reload that started it too.
        if (convertedSource) m_scrivenerCoalescedReloadRefreshing = false;
        DDLogWarn(QStringLiteral("Unfinished load"));
        if (m_statsNeedUpdate && !m_isDeallocating && !text().isEmpty()) render.queueStatistics(*this, text());
        return;
    }
    DDLogInfo(QStringLiteral("Done loading from baseURL"));
    // 7, 8.
    const bool compiledImport = isScrivenerDocument() || m_isRTFDocument || m_isPDFImportDocument;
    if (compiledImport) {
        if (m_scrivenerProcessorGenerationForPendingFinish != m_scrivenerPreviewProcessGeneration) {
            DDLogInfo(QStringLiteral("Skipping stale %1 processor UI update (gen %2 vs %3)")
                          .arg(m_isPDFImportDocument ? QStringLiteral("PDF")
                               : m_isRTFDocument     ? QStringLiteral("RTF")
                                                     : QStringLiteral("Scrivener"))
                          .arg(m_scrivenerProcessorGenerationForPendingFinish.load())
                          .arg(m_scrivenerPreviewProcessGeneration.load()));
            return;
        }
    } else if (m_watchReloadGenerationForPendingFinish != m_watchReloadGeneration) {
        const bool active = isProcessorOperationActive();
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: stale watch gen "
                                  "(pending=%1 current=%2) processorActive=%3 htmlLen=%4")
                       .arg(m_watchReloadGenerationForPendingFinish.load())
                       .arg(m_watchReloadGeneration.load())
                       .arg(active ? 1 : 0)
                       .arg(htmlNow.size()));
        DDLogInfo(QStringLiteral("Skipping stale file-watch processor UI update (gen %1 vs %2)")
                      .arg(m_watchReloadGenerationForPendingFinish.load())
                      .arg(m_watchReloadGeneration.load()));
        if (!active) {
            if (!htmlNow.isEmpty()) {
                DDLogInfo(QStringLiteral("Applying preview update after superseded processor finish"));
                updatePreviewWindow();
            } else if (!text().isEmpty()) {
                DDLogInfo(QStringLiteral("Stale finish with text but no HTML — scheduling reload"));
                m_fileWatchForcedReload = true;
                m_hardRefresh = true;
                loadFromBaseURL();
            }
        }
        return;
    }
    // 9, 10.
    // The external reload of a converted source ends with the render it started (RTF and
    // comments-only PDF imports have no conversion completion that would clear it).
    if (convertedSource) m_scrivenerCoalescedReloadRefreshing = false;
    if (cancelledSince) {
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: operation cancelled, "
                                  "skipping updatePreviewWindow (baseURL=%1 gen=%2)")
                       .arg(pathOrNil(baseURL()))
                       .arg(m_watchReloadGeneration.load()));
        setOldText(QStringLiteral(""));
        return;
    }
    // 11, 12.
    DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: calling updatePreviewWindow "
                              "for %1")
                   .arg(pathOrNil(baseURL())));
    updatePreviewWindow();
    if (htmlNow.contains(QLatin1String("diff-marker")))
        runJavascript(QStringLiteral(
            "if (Vantry.document && Vantry.document.normalizeDiffMarkers) { "
            "Vantry.document.normalizeDiffMarkers({ reset: true }); } if (Vantry.document && "
            "Vantry.document.toggleDiffMarkers && Vantry.config && Vantry.config.showDiffMarkers) { "
            "Vantry.document.toggleDiffMarkers(true); }"));
    // 13, 14, 15, 16.
    if (!compiledImport && !isMEDocument() && !m_isSkimDocument && !isVPDocument()) {
        // The file is stamped as it was when this render read it: a save that landed during
        // the render still counts as changed and is rendered by its watch event.
        std::optional<ReadStamp> read;
        {
            std::lock_guard<QRecursiveMutex> guard(m_lock);
            read.swap(m_renderReadStamp);
        }
        if (read && read->generation == m_watchReloadGenerationForPendingFinish) {
            updateTimestampForPath(read->path, read->stamp.time, read->stamp.hash);
            m_shownStamp = read;
        } else {
            updateTimestampForBaseURL();
            m_shownStamp.reset();
        }
    }
    m_fileWatchForcedReload = false;
    setTessaryOverrideForcedReload(false);
    m_primaryAtomicSavePending = false;
    VTDocumentViewCoordinator::environment()->updateTessaryStatusIndicator(this);
    applyPendingCSSWatchUpdateIfNeeded();
    // 17.
    const qint64 activeStyle = activePreviewStyleIndex();
    if (activeStyle != kNoStyleIndex || !activePreviewStyleIdentifier().isEmpty()) {
        render.ensurePreviewStyleMenuIsBuilt(*this);
        const qint64 style =
            activeStyle != kNoStyleIndex ? activeStyle : render.selectedPreviewStyleTag(*this);
        DDLogWarn(QStringLiteral("[PreviewStyle] processorFinished syncing popup to index %1")
                      .arg(style));
        render.syncPreviewStyleButtonSelection(*this, style);
        render.logPreviewStyleState(*this, QStringLiteral("processorFinished:afterSync"));
        if (VTApplicationController::shared()) render.rebuildStyleMenu();
    }
    // 18.
    if (m_isInitializing) {
        DDLogDebug(QStringLiteral("[DEBUG] Document finished loading, clearing initialization flag"));
        m_isInitializing = false;
    }
    // 19, 20.
    const QString source = text();
    if (m_statsNeedUpdate && !source.isEmpty() && !m_isDeallocating) {
        // The count takes cores and memory bandwidth that the page's update of a large text
        // needs: it starts once the page has run the update sent above (the page runs its
        // calls in order) and had a moment to lay it out and paint, or after a bound when
        // the page does not answer. A later render's count replaces one still waiting.
        QPointer<MarkdownDocument> self(this);
        static quint64 s_lastStatisticsWait = 0;  // main thread only
        const quint64 wait = ++s_lastStatisticsWait;
        setProperty(kStatisticsWaitProperty, wait);
        const auto waiting = [self, wait] {
            return self && !self->m_isDeallocating && self->property(kStatisticsWaitProperty).toULongLong() == wait;
        };
        const auto count = [self, waiting] {
            if (!waiting()) return;
            self->setProperty(kStatisticsWaitProperty, QVariant());
            platform::cancelPrevious(self, kStatisticsAfterPageKey);
            VTRenderServices::current().queueStatistics(*self, self->text());
            VTKeptPageText::bringUpToDateWhenIdle(*self);
        };
        platform::cancelPrevious(this, kStatisticsAfterPageKey);
        platform::performAfterDelay(this, kStatisticsAfterPageKey, kStatisticsPageAnswerBoundMs, count);
        const int paintMs = int(std::min<qsizetype>(kStatisticsAfterPaintMaxMs, 20 + source.size() / 20000));
        runJavascript(QStringLiteral("0"), [self, waiting, paintMs, count](const QString&) {
            if (!waiting()) return;
            platform::cancelPrevious(self, kStatisticsAfterPageKey);
            platform::performAfterDelay(self, kStatisticsAfterPageKey, paintMs, count);
        });
    }
    if (!source.isEmpty() && !compiledImport) {
        QPointer<MarkdownDocument> self(this);
        platform::performAfterDelay(this, kBlankCheckKey,
                                    m_blankPreviewRefreshAttempts == 0 ? 500 : 1500, [self] {
                                        if (self) self->checkAndFixBlankPreview();
                                    });
    }
    // An included file that changed while this render ran is rendered now.
    if (m_pendingIncludeReload) {
        const bool outline = m_pendingIncludeReloadIsOutline;
        m_pendingIncludeReload = false;
        m_pendingIncludeReloadIsOutline = false;
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMainAsync([self, outline] {
            if (!self || self->m_isDeallocating) return;
            if (outline)
                self->scheduleCoalescedIncludedMindMapReload();
            else
                self->loadFromBaseURL();
        });
    }
}

void MarkdownDocument::pipelineOperationEnsure(VTProcessorOperation* operation) {
    setDocumentIsUpdating(false);
    if (operation && operation->isCancelled()) {
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationEnsure: cancelled load (baseURL=%1 "
                                  "gen=%2)")
                       .arg(pathOrNil(baseURL()))
                       .arg(m_watchReloadGeneration.load()));
        DDLogWarn(QStringLiteral("Cancelled load"));
    } else {
        DDLogInfo(QStringLiteral("Finished processor operation"));
    }
    QPointer<MarkdownDocument> self(this);
    platform::dispatchMainAsync([self] {
        if (self && !self->m_isDeallocating)
            VTRenderServices::current().addZoomLevelToWindowTitle(*self);
    });
}

void MarkdownDocument::updatePreviewWindow() {
    if (m_isDeallocating || VTApplicationIsTerminating()) return;
    if (isProcessorOperationActive()) {
        // A newer render is coming; its page replaces this one.
        platform::cancelPrevious(this, kUpdatePreviewKey);
        QPointer<MarkdownDocument> self(this);
        platform::performAfterDelay(this, kUpdatePreviewKey, 50, [self] {
            if (self) self->updatePreviewWindow();
        });
        return;
    }
    if (!html().isEmpty()) {
        m_blankPreviewRefreshAttempts = 0;
        m_blankPreviewLoadWaitAttempts = 0;
    }
    services()->updatePreviewWindow(*this);
}

// ---- Memory of closed documents ----

void MarkdownDocument::releaseMemoryOfClosedDocuments() {
    forgetCachedPageScans();
    // The segments of a closed text would stay until the next render of another one; while
    // other documents are open they are theirs too, and a render would convert its text whole.
    if (vtdocument::liveDocumentCount() == 0) mmd::detail::clearSegmentCache();
    VTForgetKeptWrapperFacts();
    VTForgetOpenElementScan();
    platform::releaseFreeHeapMemory();
}

// ---- The render operation ----

bool MarkdownDocument::pipelineIsRenderCancelled() const {
    std::shared_ptr<VTProcessorOperation> operation;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        operation = m_lastRenderOperation.lock();
    }
    // A conversion outside a render (an export) is never cancelled by one.
    return operation && operation->isCancelled() && !operation->isFinished();
}

// ---- The stylesheet of a render ----

QString MarkdownDocument::cssPathForProcessorOperation() {
    QString path;
    QString css;
    {
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        if (!m_processorPreviewCSSPath.isEmpty()) {
            path = m_processorPreviewCSSPath;
            m_processorPreviewCSSPath.clear();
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
    if (m_isDuverDocument && !m_noteTitle.isEmpty()) return m_noteTitle;
    const QString bundleTitle = textBundleWindowTitle();
    if (!bundleTitle.isEmpty()) return bundleTitle;
    const QString location = originalFileLocation();
    const QString name = VTDisplayNameForDocumentPath(location);
    if (!location.endsWith(QLatin1String(".vttransient"))) return name;
    if (name == QLatin1String("Clipboard Preview")) {
        if (metaValue(QStringLiteral("title"), QString()).isEmpty()) {
            const QString head = text().left(60);
            const std::optional<QString> guessed =
                VTNSString::stringByGuessingTitleWithMaxLength(head, 60);
            if (guessed && !guessed->isEmpty()) return *guessed;
        }
        return name;
    }
    const QString print = printTitle();
    if (!print.isEmpty()) return print;
    if (!m_noteTitle.isEmpty()) return m_noteTitle;
    return name;
}
