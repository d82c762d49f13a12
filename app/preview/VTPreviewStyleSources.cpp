// Where a style change comes from (the popup and menus, a name, metadata and rules, the saved
// state, a refresh) and how the chosen stylesheet reaches the render: pinned under the
// document lock and taken once by the next render.
#include <QAction>
#include <QPointer>

#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTProofingSwitches.h"
#include "app/pipeline/RenderServices.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

using namespace VTPreviewStyleSupport;

namespace {

constexpr qint64 kNone = processing::StyleManager::kNoneTag;
constexpr qint64 kNotFound = VTPreviewStyleState::kStyleNotFound;

}  // namespace

// Turns a menu or popup action into a style index and hands it to
// applyPreviewStyleChangeWithIndex. A running teleprompter or deck ends it silently; an HTML
// document or the suppress flag ends it with a log line, before any state is touched.
void VTDocumentPreviewStyle::previewStyleChanged(const QAction* sender) {
    auto environment = VTDocumentStyleEnvironment::shared();
    if (environment->teleprompterActive(m_document) || environment->deckActive(m_document)) return;
    // The suppress flag stands while pinEmbeddedPreviewStyleAtIndex moves the popup from code, so
    // that such a selection is not taken for a choice of the user's.
    if (m_document.isHTML() || m_suppressPreviewStyleChanged) {
        DDLogWarn(QStringLiteral("[PreviewStyle] previewStyleChanged IGNORED suppress=%1 isHTML=%2 "
                                 "sender=%3")
                      .arg(int(m_suppressPreviewStyleChanged))
                      .arg(int(m_document.isHTML()))
                      .arg(sender ? sender->text() : QStringLiteral("(nil)")));
        return;
    }
    m_document.renderTexts().m_oldText = QStringLiteral("");
    const qint64 n = styleIndexFromStyleChangeSender(sender);
    DDLogWarn(QStringLiteral("[PreviewStyle] previewStyleChanged applying index %1").arg(n));
    // applyPreviewStyleChangeWithIndex itself turns away only negative numbers, so the not-found
    // value is tested here as well.
    if (n >= 0 && n != kNotFound) applyPreviewStyleChangeWithIndex(n);
}

// Applies a style chosen by index: records index and identifier, pins the stylesheet, lets
// setPreviewStyle do its part, settles the paths it left, then saves the choice and refreshes.
// Call it on a change the reader should see at once; the pin methods below leave the load to
// others.
void VTDocumentPreviewStyle::applyPreviewStyleChangeWithIndex(qint64 n) {
    if (n < 0) return;
    // Menus and scripting come here directly: the running teleprompter keeps its style.
    if (VTDocumentStyleEnvironment::shared()->teleprompterActive(m_document)) return;
    // Stays set until the last line. Nothing returns in between, and an early return added there
    // would leave it set.
    m_isApplyingPreviewStyleChange = true;
    m_document.setVeryFirstLoad(true);
    // With this flag or the very first load set, VTPreviewWindow::loadHTMLInPreview does not patch
    // the page in place but loads it whole, and clears both once that load has begun.
    m_document.renderTexts().m_pendingStyleFullHTMLLoad = true;
    m_document.flags().setFirstLoad(true);
    m_document.flags().setShouldReload(true);
    m_document.renderTexts().m_oldText = QStringLiteral("");
    m_document.renderTexts().m_lastDiffHTML.clear();

    VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex = n;
    // Only 0 to 999 are looked up. For 1000 the entry is empty, so the earlier identifier stays
    // and the pinned path comes from the state further down.
    const QVariantMap entry = (n >= 0 && n <= 999) ? styles()->entryAtIndex(n) : QVariantMap();
    const QString identifier = entryString(entry, "identifier");
    if (!identifier.isEmpty())
        VTPreviewStyleState::of(m_document).setActivePreviewStyleIdentifier(identifier);

    const QString p = cssPathFromStyleEntry(entry);
    if (!p.isEmpty()) m_document.renderTexts().setProcessorPreviewCSSPath(p);
    ensurePreviewStyleMenuIsBuilt();
    setPreviewStyle(n);
    // The entry's path wins over what setPreviewStyle left when the two differ once standardised;
    // mere differences of spelling change nothing. A Fountain document keeps the path it was
    // given.
    if (!p.isEmpty() &&
        (VTPreviewStyleState::of(m_document).cssPath().isEmpty() ||
         standardized(VTPreviewStyleState::of(m_document).cssPath()) != standardized(p)) &&
        !m_document.isFountainDocument())
        VTPreviewStyleState::of(m_document).setCssPath(p);
    syncPreviewStyleButtonSelectionForStyleNum(n);
    // An entry without a stylesheet pins whatever path the state holds after setPreviewStyle.
    if (p.isEmpty())
        m_document.renderTexts().setProcessorPreviewCSSPath(
            VTPreviewStyleState::of(m_document).cssPath());
    DDLogDebug(
        QStringLiteral("[PreviewStyle] applyPreviewStyleChange index %1 id %2 pinned CSS: %3")
            .arg(n)
            .arg(VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier(),
                 m_document.renderTexts().processorPreviewCSSPath()));
    VTDocumentWindowState::of(m_document).savePreviewStyleForStyleNum(n);
    // While the pending full load set above stands, refreshPreview skips its Fountain restore and
    // does not resolve the style again, so the index chosen here is kept.
    refreshPreview(nullptr);
    VTDocumentStyleEnvironment::shared()->rebuildApplicationStyleMenu();
    m_isApplyingPreviewStyleChange = false;
}

// The result says whether the name was found, not whether the page changed: with the teleprompter
// running the style stays as it is and the answer is still true.
bool VTDocumentPreviewStyle::applyPreviewStyleNamed(const QString& name) {
    const qint64 n = previewStyleIndexForName(name);
    if (n == kNotFound) return false;
    applyPreviewStyleChangeWithIndex(n);
    return true;
}

// Takes a style named by the document. The name is trimmed and lower-cased first, so " VTHelpStyle
// " reaches the help branch; an empty or unknown name leaves the current style alone.
void VTDocumentPreviewStyle::setEmbeddedStyle(const QString& name) {
    const QString s = name.toLower().trimmed();
    if (s.isEmpty()) return;
    QPointer<MarkdownDocument> self(&m_document);
    if (s == QLatin1String("vthelpstyle")) {
        DDLogInfo(QStringLiteral("[PreviewStyle] Loading internal help style"));
        const QString help = bundleStylesheetPath(QStringLiteral("vthelpstyle"));
        if (!help.isEmpty()) {
            // Both paths and the pending flag change under one hold of the lock, so code that
            // takes it cannot see the new path without the flag.
            std::lock_guard<QRecursiveMutex> guard(m_document.m_lock);
            VTPreviewStyleState::of(m_document).m_cssPath = help;
            m_document.renderTexts().m_processorPreviewCSSPath = help;
            m_document.renderTexts().m_pendingStyleFullHTMLLoad = true;
        }
        // Posted even when the help stylesheet was not found; the pointer is tested because the
        // document may be gone by the time this runs.
        platform::dispatchMainAsync([self] {
            if (self) VTDocumentPreviewStyle::of(*self).setPreviewStyle(kHelpStyleTag);
        });
        return;
    }
    const qint64 n = previewStyleIndexForEmbeddedStyle(s);
    if (n == kNotFound) {
        DDLogWarn(QStringLiteral("[PreviewStyle] Embedded style '%1' not found in style manager")
                      .arg(s));
        return;
    }
    pinEmbeddedPreviewStyleAtIndex(n);
}

// Pins a style for the coming load without starting one: the fields change under the lock, then
// the popup is brought into line on the main thread. A negative index or an empty entry changes
// nothing.
void VTDocumentPreviewStyle::pinEmbeddedPreviewStyleAtIndex(qint64 n) {
    const QVariantMap entry = n >= 0 ? styles()->entryAtIndex(n) : QVariantMap();
    QString p;
    {
        // The render's worker calls this: every style field changes under the lock.
        std::lock_guard<QRecursiveMutex> guard(m_document.m_lock);
        if (n < 0 || entry.isEmpty()) return;
        // Keeps a document that names its style from reloading whole at each render. If it names
        // index 4, the first render pins 4 and sets the pending flag; once that load has cleared
        // the flag, the next render with 4 stops here and can be patched in place.
        if (n == VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex &&
            !m_document.renderTexts().m_pendingStyleFullHTMLLoad)
            return;
        VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex = n;
        const QString identifier = entryString(entry, "identifier");
        if (!identifier.isEmpty())
            VTPreviewStyleState::of(m_document).setActivePreviewStyleIdentifier(identifier);
        p = cssPathFromStyleEntry(entry);
        // An entry without a stylesheet leaves both earlier paths standing, though the index and
        // the pending flag still change.
        if (!p.isEmpty()) {
            VTPreviewStyleState::of(m_document).m_cssPath = p;
            m_document.renderTexts().m_processorPreviewCSSPath = p;
        }
        m_document.renderTexts().m_pendingStyleFullHTMLLoad = true;
    }
    DDLogDebug(QStringLiteral("[PreviewStyle] Pinned embedded style index %1 CSS %2")
                   .arg(n)
                   .arg(p.isEmpty() ? QStringLiteral("(none)") : p));
    QPointer<MarkdownDocument> self(&m_document);
    // The popup belongs to the main thread: always posted there.
    platform::dispatchMainAsync([self, this, n] {
        // The document is tested before any member is touched, since this object works on a
        // reference to it.
        if (!self || !previewStyleButton()) return;
        // The earlier value is put back rather than false, so a suppression already in force
        // outlasts this block.
        const bool was = m_suppressPreviewStyleChanged;
        m_suppressPreviewStyleChanged = true;
        previewStyleButton()->selectItemWithTag(n);
        syncPreviewStyleButtonSelectionForStyleNum(n);
        m_suppressPreviewStyleChanged = was;
    });
}

// Puts back a saved style without refreshing; the pending flag makes the next load a whole one.
// The index may be the not-found value, and then only a persisted path can supply a stylesheet
// here.
void VTDocumentPreviewStyle::pinPreviewStyleForRestoreWithIndex(qint64 n,
                                                                 const QString& identifier,
                                                                 const QString& persistedPath) {
    if (!identifier.isEmpty())
        VTPreviewStyleState::of(m_document).setActivePreviewStyleIdentifier(identifier);
    QString path;
    // The persisted path goes before the entry's, so a saved "~/Styles/a.css" is used, with its
    // tilde expanded, even if the index now leads to another file.
    if (!persistedPath.isEmpty())
        path = VTPath::expandingTildeInPath(persistedPath);
    else if (n != kNotFound)
        path = VTPath::expandingTildeInPath(cssPathFromStyleEntry(styles()->entryAtIndex(n)));
    if (!path.isEmpty()) VTPreviewStyleState::of(m_document).setCssPath(path);
    m_document.renderTexts().m_pendingStyleFullHTMLLoad = true;
    setPreviewStyle(n);
    // Read back after setPreviewStyle, so the pinned path follows whatever path that call left in
    // the state.
    if (!VTPreviewStyleState::of(m_document).cssPath().isEmpty())
        m_document.renderTexts().setProcessorPreviewCSSPath(
            VTPreviewStyleState::of(m_document).cssPath());
}

void VTDocumentPreviewStyle::refreshPreviewAfterCustomRulesChange() {
    // The mark has a small lock of its own: the main thread never waits for a rule run, which
    // may itself wait for the main thread.
    processing::frontEndServices()->tessaryController->setCssURL(QUrl());
    // A rule had replaced the reader's style: the style saved before it comes back, and the mark
    // is cleared so that it is restored once.
    if (VTPreviewStyleState::of(m_document).m_tessaryRuleOverridePreviewStyle) {
        setPreviewStyle(VTPreviewStyleState::of(m_document).m_savedPreviewStyleBeforeTessaryRule);
        VTPreviewStyleState::of(m_document).m_tessaryRuleOverridePreviewStyle = false;
    } else {
        // This sets the pending flag, so the refresh below does not resolve the style a second
        // time; Fountain and HTML documents pass through it unchanged.
        prepareActivePreviewStyleForFullReload();
    }
    m_document.setVeryFirstLoad(true);
    m_document.flags().setFirstLoad(true);
    // The texts kept from the last render are dropped, as changed rules can give another result
    // from the same source.
    m_document.renderTexts().m_oldText = QStringLiteral("");
    m_document.renderTexts().m_oldText2 = QString();
    m_document.renderTexts().m_lastDiffHTML.clear();
    m_document.renderTexts().m_lastProcessedSourceTextForDiff.clear();
    VTScrivenerPreviewState::of(m_document).setLastScrivenerCompiledMarkdownForDiff(QString());
    refreshPreview(nullptr);
}

// Settles which stylesheet is in force, then loads the document again. A sender, or spelling marks
// on show, also makes it a very first load, which rules out patching the page in place.
void VTDocumentPreviewStyle::refreshPreview(QObject* sender) {
    logPreviewStyleState(QStringLiteral("refreshPreview:begin"));
    if (sender || VTProofingSwitches::of(m_document).spellingShowing()) m_document.setVeryFirstLoad(true);
    // A document that is no longer Fountain but still has that stylesheet gets its earlier style
    // back, unless a style change is already pending.
    if (!m_document.renderTexts().m_pendingStyleFullHTMLLoad && !m_document.isFountainDocument() && cssPathUsesFountainStylesheet()) {
        const qint64 saved = VTDocumentWindowState::of(m_document).savedPreviewStyleBeforeFountain();
        // A saved index of 3 gives 3; a saved -1 means there is none, and the default style is
        // resolved instead.
        const qint64 n = saved >= 0 ? saved : styles()->resolvedDefaultPreviewStyleIndex();
        DDLogWarn(QStringLiteral("[PreviewStyle] refreshPreview Fountain restore -> "
                                 "setPreviewStyle(%1)")
                      .arg(n));
        setPreviewStyle(n);
    }
    if (!m_document.renderTexts().m_pendingStyleFullHTMLLoad) prepareActivePreviewStyleForFullReload();
    logPreviewStyleState(QStringLiteral("refreshPreview:afterPrepare"));
    // Must be cleared before the load: while it is set, VTPreviewWindow takes the page handed to
    // it for the error page.
    m_document.flags().setShowingError(false);
    m_document.flags().setFirstLoad(true);
    if (VTPreviewWindow* window = VTPreviewWindow::forDocument(&m_document)) {
        window->showPreviewTab();
        // Asked of the old page before the load replaces it.
        window->storeScrollPoint();
    }
    m_document.loadFromBaseURL();
}

// Resolves the active style afresh and pins its stylesheet for a whole load. Without an entry, the
// index and identifier stay and the state's own path is pinned; with no path either, the earlier
// pin stands.
void VTDocumentPreviewStyle::prepareActivePreviewStyleForFullReload() {
    if (m_document.isFountainDocument() || m_document.isHTML()) return;
    m_document.renderTexts().m_pendingStyleFullHTMLLoad = true;
    const qint64 n = resolvedActivePreviewStyleIndex();
    const QVariantMap entry = n != kNotFound ? styles()->entryAtIndex(n) : QVariantMap();
    if (!entry.isEmpty()) {
        VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex = n;
        const QString identifier = entryString(entry, "identifier");
        if (!identifier.isEmpty())
            VTPreviewStyleState::of(m_document).setActivePreviewStyleIdentifier(identifier);
        QString p = cssPathFromStyleEntry(entry);
        if (p.isEmpty()) p = VTPreviewStyleState::of(m_document).cssPath();
        if (!p.isEmpty()) {
            VTPreviewStyleState::of(m_document).setCssPath(p);
            m_document.renderTexts().setProcessorPreviewCSSPath(p);
        }
        logPreviewStyleState(QStringLiteral("prepareActivePreviewStyleForFullReload:entry"));
        return;
    }
    if (!VTPreviewStyleState::of(m_document).cssPath().isEmpty())
        m_document.renderTexts().setProcessorPreviewCSSPath(
            VTPreviewStyleState::of(m_document).cssPath());
    logPreviewStyleState(QStringLiteral("prepareActivePreviewStyleForFullReload:fallback"));
}

// The state's path and the pinned one are both tried because they can differ, as when a Fountain
// document keeps its own path while a chosen style is pinned. An empty path matches neither, even
// if both are empty.
bool VTDocumentPreviewStyle::matchesActiveOrPinnedPreviewCSSPath(const QString& path) const {
    const QString wanted = standardized(path);
    if (wanted.isEmpty()) return false;
    const QString css = standardized(VTPreviewStyleState::of(m_document).cssPath());
    if (!css.isEmpty() && css == wanted) return true;
    const QString pinned = standardized(m_document.renderTexts().processorPreviewCSSPath());
    return !pinned.isEmpty() && pinned == wanted;
}
