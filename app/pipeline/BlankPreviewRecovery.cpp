// The check that runs after a render: a preview that shows nothing although the source has
// text is loaded again (or rendered again), up to three times, then replaced by an error page.
// The live page is probed asynchronously; the check continues in the probe's answer.
#include <QPointer>

#include "app/document/VTDocumentCommands.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/MediaTags.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTBlankPreviewRecovery.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace {

// The attempt count is compared before a new try, so counts 0, 1 and 2 each allow one more reload,
// and the check that finds 3 shows the error page instead.
constexpr int kMaxRefreshAttempts = 3;
// At 500 ms a wait this bounds the waiting to about 15 s. The waits before the probe and those
// after it share one counter, so both together get 30.
constexpr int kMaxLoadWaits = 30;
// Counted in UTF-16 units over the trimmed markup, tags included, not over the visible text. A
// page of 199 units counts as blank even if it holds a paragraph, because this test comes before
// the one for content tags.
constexpr int kMinContentLength = 200;
const QString kBlankCheckKey = QStringLiteral("checkAndFixBlankPreview");

// Compiled at the first call and then kept. A hit proves that such a tag is there, not that it has
// text: an empty "<p></p>" is enough to pass the markup test.
const Regex& contentTagPattern() {
    static const Regex pattern(
        QStringLiteral("<p[^>]*>|<h[1-6][^>]*>|<li[^>]*>|<blockquote[^>]*>|<pre[^>]*>|"
                       "<(?:img|figure|picture|svg|video|audio|canvas|iframe|object|embed)\\b"),
        platform::RegexCaseInsensitive);
    return pattern;
}

// The wrapper is empty when its markup would be all white space: no element or comment, and
// text of white space only (a no-break space is written out as "&nbsp;", so it counts). The
// children are looked at, not the markup: writing out a large page costs hundreds of ms.
const QString kPageProbe = QStringLiteral(
    "(function(){try{var w=document.getElementById('wrapper');if(!w)return'no-wrapper';"
    "for(var n=w.firstChild;n;n=n.nextSibling){if(n.nodeType!==3||/[^\\s]|\\u00a0/.test(n.data))"
    "return'wrapper-nonempty';}return'wrapper-empty';}catch(e){return'error';}})()");

// The timer may fire when the document is gone or is being torn down. The QPointer covers the
// first case, the isDeallocating flag the second, where the object still exists.
void scheduleCheck(MarkdownDocument* document, int delayMs) {
    QPointer<MarkdownDocument> self(document);
    platform::performAfterDelay(document, kBlankCheckKey, delayMs, [self] {
        if (self && !self->flags().isDeallocating())
            VTBlankPreviewRecovery::checkAndFixBlankPreview(*self);
    });
}

// Declared ahead because the check calls them before their definitions, which stand in the
// reopened unnamed namespace at the end.
void waitForInFlightLoad(MarkdownDocument& document, bool loading, bool active);
void continueBlankPreviewCheck(MarkdownDocument& document, bool blank, bool pendingSwitch,
                               const QString& probe, bool domBlank);

}  // namespace

// Two verdicts decide. The markup is judged here at once, the live page later by the script, and
// either one can make the preview blank. A page whose markup is already blank goes on without a
// probe unless a file switch is pending. Each repair or wait schedules this function again, so it
// must bear being entered many times for one page; the two counters in VTBlankPreviewState are
// what ends that chain.
void VTBlankPreviewRecovery::checkAndFixBlankPreview(MarkdownDocument& document) {
    VTBlankPreviewState& blankPreview = VTBlankPreviewState::of(document);
    // 1, 2.
    if (document.flags().isDeallocating() || document.flags().isUpdating()) return;
    // The extension is lowercased first, so "Plan.SVG" is left alone too.
    if (VTPath::pathExtension(VTPath::pathOfURL(document.baseURL())).toLower() ==
        QLatin1String("svg"))
        return;
    // With no source text an empty preview is right. The counters stay as they are on this way
    // out.
    const QString source = document.text();
    if (source.isEmpty()) return;
    // 3.
    if (blankPreview.blankPreviewRefreshAttempts() >= kMaxRefreshAttempts) {
        // No recheck is scheduled on this path, so the chain ends with the error page.
        DDLogError(QStringLiteral("Blank preview persists after %1 refresh attempts. Showing error "
                                  "message.")
                       .arg(blankPreview.blankPreviewRefreshAttempts()));
        VTDocumentCommands::showErrorNib(document, QStringLiteral("Preview Generation Failed"),
                     QStringLiteral("Unable to generate preview"),
                     QStringLiteral("The %1 contains content, but Vantry was unable to generate a "
                                    "preview after multiple attempts.")
                         .arg(QStringLiteral("document")),
                     QStringLiteral("This may indicate an issue with the file format or content."),
                     QStringLiteral("Please try:"),
                     QStringLiteral("• Save and reopen the file\n"
                                    "• Check if the file opens correctly in its original "
                                    "application\n"
                                    "• Try exporting to plain Markdown and opening that instead\n"
                                    "• Contact support if the issue persists"));
        return;
    }
    // 4.
    const QString page = document.renderTexts().html();
    // A page or source with a media tag may rightly hold next to no text, so it counts as shown.
    // Both counters go back to zero, which gives a later blank page its full number of tries.
    if (VTHoldsMediaTag(page) || VTHoldsMediaTag(source)) {
        blankPreview.setBlankPreviewRefreshAttempts(0);
        blankPreview.setBlankPreviewLoadWaitAttempts(0);
        return;
    }
    // 5.
    bool blank = false;
    // The empty test below looks at the untrimmed page. A page of white space only is therefore
    // not "empty" but falls into the next branch, with a trimmed size of 0.
    const QString trimmed = page.trimmed();
    if (page.isEmpty()) {
        blank = true;
        DDLogInfo(QStringLiteral("Blank preview detected: HTML is nil or empty but text has content "
                                 "(length: %1, attempt: %2)")
                      .arg(source.size())
                      .arg(blankPreview.blankPreviewRefreshAttempts()));
    } else if (trimmed.size() < kMinContentLength) {
        blank = true;
        DDLogInfo(QStringLiteral("Blank preview detected: HTML is too short to contain content "
                                 "(length: %1, text length: %2, attempt: %3)")
                      .arg(trimmed.size())
                      .arg(source.size())
                      .arg(blankPreview.blankPreviewRefreshAttempts()));
    } else if (!contentTagPattern().firstMatch(trimmed)) {
        // Reached by pages of 200 units or more with none of the listed tags, for instance text in
        // plain div elements. With the tags taken out, "<div>Hi</div>" leaves "Hi" and is not
        // blank, while "<div> </div>" leaves nothing and is.
        const QString body = VTPreviewPages::VTPreviewBodyFromHTML(page);
        static const Regex tag(QStringLiteral("<[^>]+>"));
        if (body.isEmpty()) {
            blank = true;
            DDLogInfo(QStringLiteral("Blank preview detected: HTML appears to be skeleton only "
                                     "(text length: %1, attempt: %2)")
                          .arg(source.size())
                          .arg(blankPreview.blankPreviewRefreshAttempts()));
        } else if (tag.replaceAll(body, QString()).trimmed().isEmpty() &&
                   !VTHoldsMediaTag(body)) {
            blank = true;
            DDLogInfo(QStringLiteral("Blank preview detected: HTML wrapper exists but contains no "
                                     "meaningful content (text length: %1, attempt: %2)")
                          .arg(source.size())
                          .arg(blankPreview.blankPreviewRefreshAttempts()));
        }
    }
    // 6.
    const bool pendingSwitch = document.watch().isChangedFileInFolder() &&
                               !VTPageReadiness::of(document).previewContentLoaded();
    // 7.
    qint64 size = 0;
    bool hasSource = false;
    {
        // The lock covers just the two reads and is released before the page is probed or a timer
        // is set.
        std::lock_guard<QRecursiveMutex> guard(document.documentLock());
        size = document.renderTexts().fileSize();
        hasSource = !document.renderTexts().sourceText().isEmpty();
    }
    // The probe is for a page whose markup looks fine, or for a pending switch. Without either, a
    // blank verdict from the markup needs no second opinion.
    if ((size >= 1 || hasSource) && (!blank || pendingSwitch)) {
        // A page still loading has no wrapper yet: the probe waits for the load to finish.
        if (VTRenderServices::current().previewIsLoading(document) &&
            blankPreview.blankPreviewLoadWaitAttempts() < kMaxLoadWaits) {
            // After the wait the whole check starts again from the top, with the text and page as
            // they are then.
            waitForInFlightLoad(document, true, document.isProcessorOperationActive());
            return;
        }
        QPointer<MarkdownDocument> self(&document);
        const qsizetype textLength = source.size();
        // A page shown as it is (an HTML file) has no content wrapper of ours to look into.
        static const Regex wrapperTag(QStringLiteral("\\bid\\s*=\\s*[\"']wrapper[\"']"),
                                      platform::RegexCaseInsensitive);
        // Looked up in the markup now, so that the answer "no-wrapper" can be read later: in a
        // page that never had a wrapper it is normal, in one that should have it the page did not
        // arrive.
        const bool pageHasWrapper = wrapperTag.firstMatch(page).has_value();
        document.runJavascript(kPageProbe, [self, blank, pendingSwitch, textLength,
                                            pageHasWrapper](const QString& state) {
            if (!self || self->flags().isDeallocating()) return;
            bool domBlank = false;
            if (state == QLatin1String("no-wrapper") && !pageHasWrapper) {
                DDLogInfo(QStringLiteral("Page shown as it is has no content wrapper: not blank"));
            } else if (state.isEmpty() || state == QLatin1String("no-wrapper") ||
                       state == QLatin1String("wrapper-empty") || state == QLatin1String("error")) {
                // Each path of the script returns a word, so an empty answer means that the script
                // gave none. That counts as blank, as does a caught script error.
                domBlank = true;
                DDLogInfo(QStringLiteral("Blank preview detected via DOM inspection (state=%1, text "
                                         "length: %2, attempt: %3)")
                              .arg(state, QString::number(textLength))
                              .arg(VTBlankPreviewState::of(*self).blankPreviewRefreshAttempts()));
            }
            continueBlankPreviewCheck(*self, blank || domBlank, pendingSwitch, state, domBlank);
        });
        return;
    }
    // No probe ran here, so the markup's verdict and the pending switch decide alone.
    continueBlankPreviewCheck(document, blank, pendingSwitch, QString(), false);
}

namespace {

// One more 0.5 s wait of the check for a load still in flight.
void waitForInFlightLoad(MarkdownDocument& document, bool loading, bool active) {
    VTBlankPreviewState& blankPreview = VTBlankPreviewState::of(document);
    // Raised before the log line, so the first wait is logged as 1. The limit is tested by the
    // callers, not here.
    blankPreview.setBlankPreviewLoadWaitAttempts(blankPreview.blankPreviewLoadWaitAttempts() + 1);
    DDLogInfo(QStringLiteral("Blank preview check waiting for in-flight load (wait %1, "
                             "webViewLoading=%2, processorActive=%3)")
                  .arg(blankPreview.blankPreviewLoadWaitAttempts())
                  .arg(loading ? 1 : 0)
                  .arg(active ? 1 : 0));
    scheduleCheck(&document, 500);
}

// The check after the page probe answered.
void continueBlankPreviewCheck(MarkdownDocument& document, bool blank, bool pendingSwitch,
                               const QString& probe, bool domBlank) {
    VTBlankPreviewState& blankPreview = VTBlankPreviewState::of(document);
    (void)probe;
    // 8.
    const bool loading = VTRenderServices::current().previewIsLoading(document);
    const bool active = document.isProcessorOperationActive();
    // A blank page that is still loading or being processed may simply not be ready, so it costs a
    // wait and not one of the three attempts. A pending switch alone does not wait.
    if ((loading || active) && (blank || domBlank) &&
        blankPreview.blankPreviewLoadWaitAttempts() < kMaxLoadWaits) {
        waitForInFlightLoad(document, loading, active);
        return;
    }
    // 9, 10.
    blankPreview.setBlankPreviewLoadWaitAttempts(0);
    // The page is shown: the attempts start from zero next time, and no recheck is scheduled.
    if (!blank && !domBlank && !pendingSwitch) {
        blankPreview.setBlankPreviewRefreshAttempts(0);
        return;
    }
    // Counted before the reload, so the delay and the next check see this attempt. The first
    // recheck comes after 500 ms, the second and third after 1500 ms.
    blankPreview.setBlankPreviewRefreshAttempts(blankPreview.blankPreviewRefreshAttempts() + 1);
    const int delay = blankPreview.blankPreviewRefreshAttempts() == 1 ? 500 : 1500;
    // Read afresh, because the page may have changed while the probe was under way.
    const QString page = document.renderTexts().html();
    if (page.isEmpty()) {
        // 11.
        DDLogInfo(QStringLiteral("Triggering refresh to fix blank preview for %1 document (attempt "
                                 "%2)")
                      .arg(QString())
                      .arg(blankPreview.blankPreviewRefreshAttempts()));
        // There is no markup to show again, so the document is loaded from its source. The flags
        // come first so that the load finds them set.
        document.flags().setShouldReload(true);
        document.watch().setFileWatchForcedReload(true);
        document.setVeryFirstLoad(true);
        document.loadFromBaseURL();
    } else {
        // 12.
        DDLogInfo(QStringLiteral("[LinkNav] Reloading existing HTML into preview (attempt %1, "
                                 "pendingSwitch=%2)")
                      .arg(blankPreview.blankPreviewRefreshAttempts())
                      .arg(pendingSwitch ? 1 : 0));
        // The markup exists and only its display failed, so it is handed to the preview again
        // without a new render.
        document.setVeryFirstLoad(true);
        document.flags().setHardRefresh(true);
        document.loadHTMLInPreview(page, document.baseURL());
    }
    // The recheck's timer is keyed to the document and dies with it: a closed document is
    // never checked again.
    scheduleCheck(&document, delay);
}

}  // namespace
