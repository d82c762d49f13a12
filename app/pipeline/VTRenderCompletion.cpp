// The end of one render on the main thread, for the document's render operation.
#include "app/pipeline/VTRenderCompletion.h"

#include <QPointer>
#include <algorithm>
#include <limits>
#include <memory>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTKeptPageText.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"

namespace {

QString completionPathOrNil(const QUrl& url) {
    const QString path = VTPath::pathOfURL(url);
    return path.isEmpty() ? QStringLiteral("(nil)") : path;
}

const QString kCompletionBlankCheckKey = QStringLiteral("checkAndFixBlankPreview");
const QString kStatisticsAfterPageKey = QStringLiteral("statisticsAfterPageUpdate");
// Holds the number of the wait whose count is still due. An unset property reads as 0, which no
// wait uses.
constexpr const char* kStatisticsWaitProperty = "vtStatisticsWaitingForPage";
// How long a render's count waits for the page's answer, and at most for its paint after it.
constexpr int kStatisticsPageAnswerBoundMs = 4000;
constexpr qsizetype kStatisticsAfterPaintMaxMs = 1000;

// The index value that means no style is set by index; completeRender then falls back on the style
// menu's selection.
constexpr qint64 kCompletionNoStyleIndex = std::numeric_limits<qint64>::max();

}  // namespace

VTRenderCompletion::VTRenderCompletion(MarkdownDocument& document) : m_document(document) {}

VTRenderCompletion::~VTRenderCompletion() = default;

// The component is made on first use, which changes the document, so the const is cast away for
// callers that only hold a const reference.
VTRenderCompletion& VTRenderCompletion::of(const MarkdownDocument& document) {
    auto& self = const_cast<MarkdownDocument&>(document);
    return self.components().obtain<VTRenderCompletion>(
        [&] { return std::make_unique<VTRenderCompletion>(self); });
}

// Cancelling the delayed call is not enough, since the page's answer may still arrive. With the
// property cleared, that answer finds no wait with its number and does nothing.
void VTRenderCompletion::cancelStatisticsWait(MarkdownDocument& document) {
    platform::cancelPrevious(&document, kStatisticsAfterPageKey);
    document.setProperty(kStatisticsWaitProperty, QVariant());
}

// A row of early returns decides what a finished render may still do: shutdown, a PDF conversion
// in progress, an unfinished run, a stale generation and a late cancel each stop it. Only a run
// that passes them all updates the window, resets the reload flags and starts the statistics and
// the blank-page check. The order matters, because the stale case may start a new load while the
// cancelled case only leaves.
void VTRenderCompletion::completeRender(bool finished, bool cancelledSince) {
    MarkdownDocument& d = m_document;
    const QString htmlNow = d.html();
    DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: finished=%1 cancelled=%2 "
                              "baseURL=%3 pendingGen=%4 currentGen=%5 htmlLen=%6 isUpdating=%7 "
                              "processorActive=%8 opCount=%9")
                   .arg(finished ? 1 : 0)
                   .arg(cancelledSince ? 1 : 0)
                   .arg(completionPathOrNil(d.baseURL()))
                   .arg(d.watchReloadGenerationForPendingFinish())
                   .arg(d.watchReloadGeneration())
                   .arg(htmlNow.size())
                   .arg(d.isUpdating() ? 1 : 0)
                   .arg(d.isProcessorOperationActive() ? 1 : 0)
                   .arg(d.processingOperations().operationCount()));
    // 2.
    if (d.isDeallocating() || VTApplicationIsTerminating()) {
        DDLogDebug(QStringLiteral("Ignoring processor finish during shutdown"));
        return;
    }
    auto neighbours = MarkdownDocument::services();
    const VTRenderServices render = VTRenderServices::current();
    // 3.
    if (finished && d.isPDFImportDocument() && neighbours->pdfImportConversionInProgress(d)) {
        DDLogInfo(QStringLiteral("PDF import: deferring preview update until conversion finishes"));
        // This return comes before the updating state is cleared below, so the document still
        // counts as updating, with its spinner, while the conversion runs.
        d.setIsUpdating(true);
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
        if (convertedSource) d.setScrivenerCoalescedReloadRefreshing(false);
        DDLogWarn(QStringLiteral("Unfinished load"));
        // No page update was sent, so there is none to wait for and the count is queued at once.
        if (d.statsNeedUpdate() && !d.isDeallocating() && !d.text().isEmpty()) render.queueStatistics(d, d.text());
        return;
    }
    DDLogInfo(QStringLiteral("Done loading from baseURL"));
    // 7, 8.
    const bool compiledImport = d.isScrivenerDocument() || d.isRTFDocument() || d.isPDFImportDocument();
    // Converted sources are checked against their own process generation, all three kinds sharing
    // the Scrivener counter; other documents are checked against the file-watch generation below.
    if (compiledImport) {
        // With 4 pending and 5 current, a newer process has begun since this render started, and
        // its result must not reach the window.
        if (d.scrivenerProcessorGenerationForPendingFinish() != d.scrivenerPreviewProcessGeneration()) {
            DDLogInfo(QStringLiteral("Skipping stale %1 processor UI update (gen %2 vs %3)")
                          .arg(d.isPDFImportDocument() ? QStringLiteral("PDF")
                               : d.isRTFDocument()     ? QStringLiteral("RTF")
                                                     : QStringLiteral("Scrivener"))
                          .arg(d.scrivenerProcessorGenerationForPendingFinish())
                          .arg(d.scrivenerPreviewProcessGeneration()));
            return;
        }
    } else if (d.watchReloadGenerationForPendingFinish() != d.watchReloadGeneration()) {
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
        // While another render is active, its own finish will bring the page up to date. With none
        // active nobody else would, so the stale finish has to show something itself.
        if (!active) {
            if (!htmlNow.isEmpty()) {
                DDLogInfo(QStringLiteral("Applying preview update after superseded processor finish"));
                d.updatePreviewWindow();
            } else if (!d.text().isEmpty()) {
                DDLogInfo(QStringLiteral("Stale finish with text but no HTML — scheduling reload"));
                // There is text but no page to show, so a fresh render is asked for. The flags are
                // set first, so that they hold when the load begins.
                d.setFileWatchForcedReload(true);
                d.setHardRefresh(true);
                d.loadFromBaseURL();
            }
        }
        return;
    }
    // 9, 10.
    // The external reload of a converted source ends with the render it started (RTF and
    // comments-only PDF imports have no conversion completion that would clear it).
    if (convertedSource) d.setScrivenerCoalescedReloadRefreshing(false);
    if (cancelledSince) {
        DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: operation cancelled, "
                                  "skipping updatePreviewWindow (baseURL=%1 gen=%2)")
                       .arg(completionPathOrNil(d.baseURL()))
                       .arg(d.watchReloadGeneration()));
        // The HTML of this run is not shown, and the old text is emptied along with that.
        d.setOldText(QStringLiteral(""));
        return;
    }
    // 11, 12.
    DDLogDebug(QStringLiteral("[LinkNav] vtProcessorOperationDidFinish: calling updatePreviewWindow "
                              "for %1")
                   .arg(completionPathOrNil(d.baseURL())));
    d.updatePreviewWindow();
    // Sent after the page update, as the page runs its calls in order. The test uses the HTML read
    // at the start, and the script looks for each function before calling it, so a page without
    // them is left alone.
    if (htmlNow.contains(QLatin1String("diff-marker")))
        d.runJavascript(QStringLiteral(
            "if (Vantry.document && Vantry.document.normalizeDiffMarkers) { "
            "Vantry.document.normalizeDiffMarkers({ reset: true }); } if (Vantry.document && "
            "Vantry.document.toggleDiffMarkers && Vantry.config && Vantry.config.showDiffMarkers) { "
            "Vantry.document.toggleDiffMarkers(true); }"));
    // 13, 14, 15, 16.
    if (!compiledImport && !d.isMEDocument() && !d.isSkimDocument() && !d.isVPDocument()) {
        // The file is stamped as it was when this render read it: a save that landed during
        // the render still counts as changed and is rendered by its watch event.
        d.recordShownStampOfRender();
    }
    // The flags are reset only for a run that reached the window. The returns above leave them as
    // they are, or set the forced reload for the load they start.
    d.setFileWatchForcedReload(false);
    d.setTessaryOverrideForcedReload(false);
    d.setPrimaryAtomicSavePending(false);
    VTDocumentViewCoordinator::environment()->updateTessaryStatusIndicator(&d);
    d.applyPendingCSSWatchUpdateIfNeeded();
    // 17.
    const qint64 activeStyle = d.activePreviewStyleIndex();
    // A style may be known by its index or only by its identifier, and either one is reason enough
    // to bring the popup into line.
    if (activeStyle != kCompletionNoStyleIndex || !d.activePreviewStyleIdentifier().isEmpty()) {
        // The menu has to exist before its selected tag is read, which happens when there is an
        // identifier but no index.
        render.ensurePreviewStyleMenuIsBuilt(d);
        const qint64 style =
            activeStyle != kCompletionNoStyleIndex ? activeStyle : render.selectedPreviewStyleTag(d);
        DDLogWarn(QStringLiteral("[PreviewStyle] processorFinished syncing popup to index %1")
                      .arg(style));
        render.syncPreviewStyleButtonSelection(d, style);
        render.logPreviewStyleState(d, QStringLiteral("processorFinished:afterSync"));
        if (VTApplicationController::shared()) render.rebuildStyleMenu();
    }
    // 18.
    if (d.isInitializing()) {
        DDLogDebug(QStringLiteral("[DEBUG] Document finished loading, clearing initialization flag"));
        d.setIsInitializing(false);
    }
    // 19, 20.
    const QString source = d.text();
    if (d.statsNeedUpdate() && !source.isEmpty() && !d.isDeallocating()) {
        // The count takes cores and memory bandwidth that the page's update of a large text
        // needs: it starts once the page has run the update sent above (the page runs its
        // calls in order) and had a moment to lay it out and paint, or after a bound when
        // the page does not answer. A later render's count replaces one still waiting.
        QPointer<MarkdownDocument> self(&d);
        // One counter serves all documents. It is raised before use, so the first wait is 1 and
        // never equals the 0 of an unset property.
        static quint64 s_lastStatisticsWait = 0;  // main thread only
        const quint64 wait = ++s_lastStatisticsWait;
        d.setProperty(kStatisticsWaitProperty, wait);
        // False once the document is gone or closing, a later render has taken over the property,
        // or the count has already run.
        const auto waiting = [self, wait] {
            return self && !self->isDeallocating() && self->property(kStatisticsWaitProperty).toULongLong() == wait;
        };
        // Both the time bound and the page's answer can lead here. Clearing the property first
        // makes whichever comes second do nothing.
        const auto count = [self, waiting] {
            if (!waiting()) return;
            self->setProperty(kStatisticsWaitProperty, QVariant());
            platform::cancelPrevious(self, kStatisticsAfterPageKey);
            // Takes the document's text as it is now, not the text captured when the wait began,
            // so edits made meanwhile are counted.
            VTRenderServices::current().queueStatistics(*self, self->text());
            VTKeptPageText::bringUpToDateWhenIdle(*self);
        };
        platform::cancelPrevious(&d, kStatisticsAfterPageKey);
        // The bound is set before the page is asked, so a page that never answers still gets its
        // count.
        platform::performAfterDelay(&d, kStatisticsAfterPageKey, kStatisticsPageAnswerBoundMs, count);
        // 20 ms plus 1 ms for each 20,000 characters: 400,000 characters wait 40 ms, and the cap
        // of 1000 ms is reached at 19,600,000.
        const int paintMs = int(std::min<qsizetype>(kStatisticsAfterPaintMaxMs, 20 + source.size() / 20000));
        // The script itself does nothing. Its answer is what counts, since it can only come after
        // the update sent before it.
        d.runJavascript(QStringLiteral("0"), [self, waiting, paintMs, count](const QString&) {
            if (!waiting()) return;
            platform::cancelPrevious(self, kStatisticsAfterPageKey);
            // Uses the key of the bound cancelled just above, so one delayed count at most is
            // pending for a document.
            platform::performAfterDelay(self, kStatisticsAfterPageKey, paintMs, count);
        });
    }
    if (!source.isEmpty() && !compiledImport) {
        QPointer<MarkdownDocument> self(&d);
        // The first check comes after half a second; once refreshes have been tried, the page gets
        // 1.5 seconds before it is judged again. The guarded pointer covers a document that closes
        // in between.
        platform::performAfterDelay(&d, kCompletionBlankCheckKey,
                                    VTBlankPreviewState::of(d).blankPreviewRefreshAttempts() == 0 ? 500 : 1500, [self] {
                                        if (self) self->checkAndFixBlankPreview();
                                    });
    }
    // An included file that changed while this render ran is rendered now.
    if (d.pendingIncludeReload()) {
        // The value taken tells the kind of reload: true goes to the coalesced mind map reload,
        // false to a plain load.
        const bool outline = d.takePendingIncludeReload();
        QPointer<MarkdownDocument> self(&d);
        // Put off to a later turn of the main thread, so that the new load does not start inside
        // the completion of this one.
        platform::dispatchMainAsync([self, outline] {
            if (!self || self->isDeallocating()) return;
            if (outline)
                self->scheduleCoalescedIncludedMindMapReload();
            else
                self->loadFromBaseURL();
        });
    }
}

