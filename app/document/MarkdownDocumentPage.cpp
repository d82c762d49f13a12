// The document's page: running script in it, showing whole pages, and the updates made inside
// a loaded page (an image swapped, the stylesheet replaced) instead of a new render. Page
// script answers by callback; each step goes on from there.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include "app/document/JSStringEscaping.h"
#include "app/document/DocumentWatchPaths.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTPageImageUpdates.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPageStylesheetUpdate.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTProofingSwitches.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

// Page readiness is polled at this interval, both while #wrapper is missing and while expected
// images are missing.
constexpr int kReadyRetryDelayMs = 100;
// The counter starts at 0 and is compared with <=, so the values 0 to 49 each allow a retry: 50
// retries at 100 ms, about five seconds for one page.
constexpr int kReadyRetryLimit = 49;
// Attempts 0 to 99 each schedule another wait, so a script can be held back for about ten seconds
// plus the time the page takes to answer.
constexpr int kSafeRunDelayMs = 100;
// A page that never defines its script object stops being asked after this many tries.
constexpr int kSafeRunLimit = 100;

// Shared by both retry sites and by loadHTMLInPreview, so a new load can cancel a look that was
// scheduled for the page it replaces.
const QString kReadyKey = QStringLiteral("markPreviewContentLoadedIfReady");

// A page answer as text, the way a script result reads as a string.
QString resultText(const QVariant& value) {
    // An undefined or null answer becomes empty text, so a callback can't tell it from a script
    // that returned an empty string or one that was not run.
    if (!value.isValid() || value.isNull()) return QString();
    switch (value.metaType().id()) {
        // The words match what page script would print; runSafely compares its answer with "true".
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::Double: {
            const double d = value.toDouble();
            // Whole numbers go through qint64 because QString::number on a double keeps six
            // significant digits: 1234567.0 would come out as "1.23457e+06" instead of "1234567".
            // A value such as 2.5 takes the next line.
            if (d == double(qint64(d))) return QString::number(qint64(d));
            return QString::number(d);
        }
        case QMetaType::QString:
            return value.toString();
        default:
            break;
    }
    // Arrays and maps become compact JSON, for example [1,2]. A value that can't form a JSON
    // document gives a null one and falls through to its plain text.
    const QJsonDocument json = QJsonDocument::fromVariant(value);
    if (!json.isNull()) return QString::fromUtf8(json.toJson(QJsonDocument::Compact));
    return value.toString();
}

// Parses as a double and drops the fraction, so "3" and "3.7" both give 3. Empty or non-numeric
// text gives 0, which makes an unanswered image count look the same as a page without images.
int integerOf(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? int(value) : 0;
}

bool isStylesheetPath(const QString& path) {
    const QString ext = VTPath::pathExtension(path).toLower();
    return ext == QLatin1String("css") || ext == QLatin1String("scss") ||
           ext == QLatin1String("sass");
}

// Tells apart stylesheets that can be built from several files, for which a change in a
// neighbouring file may matter too.
bool usesSass(const QString& path) {
    const QString ext = VTPath::pathExtension(path).toLower();
    return ext == QLatin1String("scss") || ext == QLatin1String("sass");
}

}  // namespace

// ---- The window ----

void MarkdownDocument::setDocumentWindow(VTDocumentWindow* window) {
    // The window and its widget are stored together, and passing null clears both. The status
    // gathered earlier is applied to the new window before its title is refreshed.
    m_state->m_window = window;
    m_state->m_windowWidget = window ? window->windowWidget() : nullptr;
    if (!window) return;
    // What reading decided before the window existed.
    VTDocumentStatus::of(*this).applyToWindow(*window);
    refreshWindowTitle();
}

// A window counts as present only while its widget pointer is set as well, so callers get null
// once either is gone. Ask again after an asynchronous step instead of keeping the result.
VTDocumentWindow* MarkdownDocument::documentWindow() const {
    if (!m_state->m_window || !m_state->m_windowWidget) return nullptr;
    return m_state->m_window;
}

platform::WebView* MarkdownDocument::webView() const {
    VTDocumentWindow* window = documentWindow();
    return window ? window->previewWebView() : nullptr;
}

// refreshWindowTitle: app/preview/VTWindowTitle.cpp.

void MarkdownDocument::stopSpinner() {
    if (VTDocumentWindow* window = documentWindow()) window->stopSpinner();
}

void MarkdownDocument::updateStatusMessage(const QString& message, const QString& verboseMessage) {
    VTDocumentStatus::of(*this).updateStatusMessage(message, verboseMessage);
}

// ---- Page script ----

void MarkdownDocument::runJavascript(const QString& script,
                                     std::function<void(const QString&)> done) {
    // When the script can't be run, done is still called, at once and with empty text, so a chain
    // of steps isn't left waiting. Callers must therefore cope with done running before this
    // method returns.
    platform::WebView* view = webView();
    if (script.isEmpty() || !view || flags().m_isDeallocating || VTApplicationIsTerminating()) {
        if (done) done(QString());
        return;
    }
    QPointer<MarkdownDocument> self(this);
    // A call into the page script made while the page has none yet (the loading page, a page
    // still being parsed) does nothing instead of throwing in the page.
    static const QRegularExpression unguarded(QStringLiteral("^\\s*(?:if\\s*\\(\\s*)?Vantry\\."));
    // Matches scripts that begin with "Vantry." or "if (Vantry.". The newline before the closing
    // brace keeps a trailing // comment in the script from swallowing the brace.
    const QString guarded = unguarded.match(script).hasMatch()
                                ? QStringLiteral("if (typeof Vantry !== 'undefined') {\n") + script + QStringLiteral("\n}")
                                : script;
    // If the document is destroyed before the page answers, done is dropped without being called,
    // so it must not be the sole place where something is released.
    view->runJavaScript(guarded, [self, done](const QVariant& value) {
        if (self && done) done(resultText(value));
    });
}

// For scripts that must wait for the page's script object: runJavascript would skip such a call
// when the object is missing, while this one asks repeatedly until it exists. Nothing is reported
// back to the caller.
void MarkdownDocument::safeExecuteJavaScript(const QString& script) {
    if (script.isEmpty() || !webView()) return;
    MarkdownDocumentSteps::runSafely(*this, script, 0);
}

// One round of the wait: ask the page whether Vantry exists, run the script on "true", otherwise
// schedule the next round with attempt + 1. The question starts with "typeof", so runJavascript's
// guard doesn't wrap it and its boolean result comes back.
void MarkdownDocumentSteps::runSafely(MarkdownDocument& doc, const QString& script, int attempt) {
    QPointer<MarkdownDocument> self(&doc);
    doc.runJavascript(
        QStringLiteral("typeof Vantry !== 'undefined' && Vantry !== null"),
        [self, script, attempt](const QString& answer) {
            if (!self) return;
            if (answer == QLatin1String("true")) {
                self->runJavascript(script);
                return;
            }
            // An empty answer also lands here, for example after the web view has gone; then there
            // is no page to wait for and the script is given up at once.
            if (attempt >= kSafeRunLimit || !self->webView()) {
                DDLogWarn(QStringLiteral("The page never defined Vantry; not running %1")
                              .arg(script.left(80)));
                return;
            }
            // Earlier waits under this key are not cancelled, because several different scripts
            // may be waiting at the same time, each with its own attempt count.
            platform::performAfterDelay(self, QStringLiteral("safeExecuteJavaScript"),
                                        kSafeRunDelayMs, [self, script, attempt] {
                                            if (self)
                                                MarkdownDocumentSteps::runSafely(*self, script,
                                                                                 attempt + 1);
                                        });
        });
}

void MarkdownDocument::loadHTMLInPreview(const QString& html, const QUrl& baseURL) {
    // The preview window decides between an update inside the loaded page and a full load.
    QString page = html;
    QUrl base = baseURL;
    // A true result means the window has dealt with the page itself. The readiness state and page
    // generation are then left as they were here, since the steps below are for a full load.
    if (VTDocumentWindow* window = documentWindow())
        if (window->loadHTMLInPreview(page, base)) return;
    // The state is reset before loadHtml, so an answer still on its way from the old page carries
    // an outdated generation and can't mark the new page as loaded.
    VTPageReadiness::of(*this).pageComing();
    VTPageImageUpdates::of(*this).pageWillLoad();
    platform::cancelPrevious(this, kReadyKey);
    if (platform::WebView* view = webView()) view->loadHtml(page, base);
}

// The load result is not consulted: whether the page is usable is decided by looking for #wrapper
// in it. The readiness check answers by callback, so the lines after it can't assume that the page
// is already marked as loaded.
void MarkdownDocument::webViewDidFinishLoad(bool ok) {
    (void)ok;
    if (flags().m_isDeallocating) return;
    VTPageReadiness::of(*this).markPreviewContentLoadedIfReady();
    // A new page starts without marks; the switches that are on apply to it as well.
    VTProofingSwitches& switches = VTProofingSwitches::of(*this);
    if (switches.spellingShowing() || switches.grammarShowing()) switches.sendSpellcheckState();
    if (vt_isStreamingPreviewDocument()) VTStreamingPasteboard::of(*this).startCheckingPasteboard();
    VTDocumentViewCoordinator::environment()->updateTessaryStatusIndicator(this);
}

// ---- Images inside the page ----

bool VTPageImageUpdates::documentExpectsPreviewImages() const {
    for (const QString& entry : m_document.includedFiles())
        if (vtdocument::pathIsWatchableImage(entry)) return true;
    return false;
}

// Counts img elements inside #wrapper, whether or not their files have finished loading. If the
// script can't run, done receives 0.
void VTPageImageUpdates::previewImageCountInDOM(std::function<void(int)> done) {
    m_document.runJavascript(QStringLiteral("String(document.querySelectorAll('#wrapper img').length)"),
                  [done](const QString& answer) { done(integerOf(answer)); });
}

VTPageReadiness::VTPageReadiness(MarkdownDocument& document) : m_document(document) {}

VTPageReadiness::~VTPageReadiness() = default;

VTPageReadiness& VTPageReadiness::of(const MarkdownDocument& document) {
    return obtainComponent<VTPageReadiness>(document);
}

// Entry point for the load signal and for the retries. It may be called from another thread, in
// which case it repeats itself on the main thread and looks the component up again there, as the
// document may be gone by then.
void VTPageReadiness::markPreviewContentLoadedIfReady() {
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(&m_document);
        platform::dispatchMainAsync([self] {
            if (self) VTPageReadiness::of(*self).markPreviewContentLoadedIfReady();
        });
        return;
    }
    if (m_document.flags().isDeallocating()) return;
    // The setup has already been done for this page, so what remains is to carry out image reloads
    // that were queued meanwhile.
    if (m_previewContentLoaded) {
        VTPageImageUpdates::of(m_document).flushPendingImageReloads();
        return;
    }
    MarkdownDocumentSteps::markPreviewContentLoadedStep(m_document, m_pageGeneration);
}

// Works in up to three stages, each starting from the page's previous answer: find #wrapper, wait
// for images if the document expects them, then run finish. The page argument is the generation
// the question was asked for.
void MarkdownDocumentSteps::markPreviewContentLoadedStep(MarkdownDocument& doc, int page) {
    QPointer<MarkdownDocument> self(&doc);
    // Every answer looks the component up again: the document may be gone by then.
    doc.runJavascript(
        QStringLiteral("document.getElementById('wrapper') ? 'YES' : 'NO'"),
        [self, page](const QString& wrapper) {
            if (!self || self->flags().m_isDeallocating) return;
            VTPageReadiness& readiness = VTPageReadiness::of(*self);
            // Drops late answers. If the question was asked for generation 4 and a load has since
            // moved it to 5, the answer describes a page that is gone. The second test keeps two
            // overlapping checks from both running the setup.
            if (page != readiness.m_pageGeneration || readiness.m_previewContentLoaded) return;
            if (wrapper != QLatin1String("YES")) {
                DDLogDebug(
                    QStringLiteral("[WatchSetup] Preview frame loaded without #wrapper; "
                                   "deferring image watch setup"));
                // A busy page can answer before its new document is in place: look again a
                // bounded number of times.
                if (readiness.m_previewContentReadyAttempts <= kReadyRetryLimit) {
                    // When the retries run out without #wrapper, the page stays unloaded and no
                    // watch is started, unlike the image wait below, which goes ahead after its
                    // limit.
                    ++readiness.m_previewContentReadyAttempts;
                    // Cancelling first leaves one pending look per document, even if several
                    // checks fail close together.
                    platform::cancelPrevious(self, kReadyKey);
                    platform::performAfterDelay(self, kReadyKey, kReadyRetryDelayMs, [self] {
                        if (self) VTPageReadiness::of(*self).markPreviewContentLoadedIfReady();
                    });
                }
                return;
            }
            // Runs synchronously from callbacks that have just tested self, which is why it
            // dereferences self without a test. Calling it later would need a new check.
            auto finish = [self] {
                MarkdownDocument& d = *self;
                VTPageReadiness& ready = VTPageReadiness::of(d);
                ready.m_previewContentReadyAttempts = 0;
                VTPageImageUpdates::of(d).clearPendingImageReloadPaths();
                DDLogInfo(
                    QStringLiteral("[WatchSetup] Preview DOM ready -> syncing image watch list"));
                // Must be set before the pending stylesheet update below, which returns without
                // doing anything while the page is not marked as loaded.
                ready.m_previewContentLoaded = true;
                ready.m_previewWatchArmedThisLoad = true;
                d.flags().m_firstLoad = false;
                d.m_watch->m_isChangedFileInFolder = false;
                d.m_watch->startMonitoringFile();
                VTPageStylesheetUpdate::of(d).applyPendingCSSWatchUpdateIfNeeded();
                d.m_watch->checkPendingExternalImageEdit();
                if (!d.isHTML()) {
                    MarkdownDocument::services()->mergePendingTextBundleHighlightsIfNeeded(d);
                    MarkdownDocument::services()->repaintOrphanedReadingHighlights(d);
                }
            };
            VTPageImageUpdates& images = VTPageImageUpdates::of(*self);
            // A document without images finishes now; otherwise a page of plain text would sit
            // through the whole image wait before its files were watched.
            if (!images.documentExpectsPreviewImages()) {
                finish();
                return;
            }
            images.previewImageCountInDOM([self, page, finish](int count) {
                if (!self || self->flags().m_isDeallocating) return;
                VTPageReadiness& again = VTPageReadiness::of(*self);
                if (page != again.m_pageGeneration || again.m_previewContentLoaded) return;
                if (count == 0) {
                    // The counter is shared with the #wrapper wait, so 20 retries spent there
                    // leave 30 for the images. A retry starts again from the #wrapper question.
                    if (again.m_previewContentReadyAttempts <= kReadyRetryLimit) {
                        ++again.m_previewContentReadyAttempts;
                        platform::cancelPrevious(self, kReadyKey);
                        platform::performAfterDelay(self, kReadyKey, kReadyRetryDelayMs, [self] {
                            if (self) VTPageReadiness::of(*self).markPreviewContentLoadedIfReady();
                        });
                        return;
                    }
                    DDLogWarn(
                        QStringLiteral("[WatchSetup] Timed out waiting for preview images in DOM"));
                }
                // Reached with images present or with the wait used up. Images that never appear,
                // such as ones the page leaves out, don't hold back file watching for good.
                finish();
            });
        });
}

// ---- The stylesheet inside the page ----

VTPageStylesheetUpdate::VTPageStylesheetUpdate(MarkdownDocument& document)
    : m_document(document) {}

VTPageStylesheetUpdate::~VTPageStylesheetUpdate() = default;

VTPageStylesheetUpdate& VTPageStylesheetUpdate::of(const MarkdownDocument& document) {
    return obtainComponent<VTPageStylesheetUpdate>(document);
}

// Decides whether a changed file affects the preview's stylesheet. Both sides are compared as
// canonical watch paths, so different spellings of one file can match, and an empty canonical path
// never counts as a match.
bool VTPageStylesheetUpdate::vt_stylesheetChangeShouldRefreshPreview(const QString& path) const {
    const QString css = VTPreviewStyleState::of(m_document).cssPath();
    if (!isStylesheetPath(path) || css.isEmpty()) return false;
    const QString changed = m_document.watch().canonicalWatchPath(path);
    if (!changed.isEmpty() && changed == m_document.watch().canonicalWatchPath(css)) return true;
    // A Sass stylesheet may import its neighbours. With theme/main.scss in use, a change to
    // theme/_colors.scss counts, but one to theme/parts/_colors.scss doesn't, because the folders
    // must be equal. Plain CSS needs the very same file.
    if (usesSass(css) && usesSass(path)) {
        const QString folder =
            m_document.watch().canonicalWatchPath(VTPath::deletingLastPathComponent(css));
        return !folder.isEmpty() &&
               folder == m_document.watch().canonicalWatchPath(VTPath::deletingLastPathComponent(path));
    }
    return false;
}

void VTPageStylesheetUpdate::applyPendingCSSWatchUpdateIfNeeded() {
    // While the page isn't ready the request stays queued; finish in markPreviewContentLoadedStep
    // calls this again once it is.
    if (!m_pendingCSSWatchUpdate || !VTPageReadiness::of(m_document).previewContentLoaded()) return;
    if (m_document.flags().isDeallocating() || VTApplicationIsTerminating()) return;
    // Cleared before the preference is read, so with trackCustomCSS off the queued update is
    // discarded rather than kept for later.
    m_pendingCSSWatchUpdate = false;
    if (platform::UserDefaults::standardUserDefaults().boolForKey("trackCustomCSS")) {
        MarkdownDocument::services()->reloadPrimaryCSSInPreviewFromDisk(m_document);
        DDLogInfo(QStringLiteral("Applying queued CSS update after processing"));
    }
}

// Call this before each full load. Raising the generation is what makes outstanding page answers
// stale, and resetting the attempts gives the new page its full waiting time.
void VTPageReadiness::pageComing() {
    m_previewContentLoaded = false;
    m_previewWatchArmedThisLoad = false;
    m_previewContentReadyAttempts = 0;
    ++m_pageGeneration;
}

bool VTPageReadiness::previewContentLoaded() const {
    return m_previewContentLoaded;
}
bool VTPageReadiness::previewWatchArmedThisLoad() const {
    return m_previewWatchArmedThisLoad;
}
// Marks the watch list as made without a page load; whether the content is loaded and the page
// generation stay untouched.
void VTPageReadiness::watchListMadeForUpdate() {
    m_previewWatchArmedThisLoad = true;
}
int VTPageReadiness::previewContentReadyAttempts() const {
    return m_previewContentReadyAttempts;
}
