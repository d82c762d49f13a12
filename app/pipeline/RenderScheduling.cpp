// Starting a render on the document's "Processing" queue, the updating state, and the two
// callbacks that hand a finished render back on the main thread (the completion itself is
// VTRenderCompletion's).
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
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTFirstChangeMarker.h"
#include "app/pipeline/VTOpenElementClosing.h"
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

QString pathOrNil(const QUrl& url) {
    const QString path = VTPath::pathOfURL(url);
    return path.isEmpty() ? QStringLiteral("(nil)") : path;
}

QString orNil(const QString& text) {
    return text.isEmpty() ? QStringLiteral("(nil)") : text;
}

const QString kUpdatePreviewKey = QStringLiteral("updatePreviewWindow");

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
        VTFolderWatchDisplay& display = VTFolderWatchDisplay::of(*this);
        const QString root = display.folderWatchRootPath();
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
    VTRenderCompletion::cancelStatisticsWait(*this);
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
                        orNil(VTFolderWatchDisplay::of(*this).folderWatchPinnedPreviewPath()))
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
    VTRenderCompletion::of(*this).completeRender(true, cancelled);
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
        VTBlankPreviewState::of(*this).setBlankPreviewRefreshAttempts(0);
        VTBlankPreviewState::of(*this).setBlankPreviewLoadWaitAttempts(0);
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
