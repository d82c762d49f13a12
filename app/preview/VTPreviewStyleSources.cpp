// Where a style change comes from (the popup and menus, a name, metadata and rules, the saved
// state, a refresh) and how the chosen stylesheet reaches the render: pinned under the
// document lock and taken once by the next render.
#include <QAction>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

using namespace VTPreviewStyleSupport;

namespace {

constexpr qint64 kNone = processing::StyleManager::kNoneTag;
constexpr qint64 kNotFound = MarkdownDocument::kStyleNotFound;

}  // namespace

void MarkdownDocument::previewStyleChanged(const QAction* sender) {
    auto environment = VTDocumentStyleEnvironment::shared();
    if (environment->teleprompterActive(*this) || environment->deckActive(*this)) return;
    if (isHTML() || m_suppressPreviewStyleChanged) {
        DDLogWarn(QStringLiteral("[PreviewStyle] previewStyleChanged IGNORED suppress=%1 isHTML=%2 "
                                 "sender=%3")
                      .arg(int(m_suppressPreviewStyleChanged))
                      .arg(int(isHTML()))
                      .arg(sender ? sender->text() : QStringLiteral("(nil)")));
        return;
    }
    m_oldText = QStringLiteral("");
    const qint64 n = styleIndexFromStyleChangeSender(sender);
    DDLogWarn(QStringLiteral("[PreviewStyle] previewStyleChanged applying index %1").arg(n));
    if (n >= 0 && n != kNotFound) applyPreviewStyleChangeWithIndex(n);
}

void MarkdownDocument::applyPreviewStyleChangeWithIndex(qint64 n) {
    if (n < 0) return;
    // Menus and scripting come here directly: the running teleprompter keeps its style.
    if (VTDocumentStyleEnvironment::shared()->teleprompterActive(*this)) return;
    m_isApplyingPreviewStyleChange = true;
    setVeryFirstLoad(true);
    m_pendingStyleFullHTMLLoad = true;
    setFirstLoad(true);
    setShouldReload(true);
    m_oldText = QStringLiteral("");
    m_lastDiffHTML.clear();

    m_activePreviewStyleIndex = n;
    const QVariantMap entry = (n >= 0 && n <= 999) ? styles()->entryAtIndex(n) : QVariantMap();
    const QString identifier = entryString(entry, "identifier");
    if (!identifier.isEmpty()) setActivePreviewStyleIdentifier(identifier);

    const QString p = cssPathFromStyleEntry(entry);
    if (!p.isEmpty()) setProcessorPreviewCSSPath(p);
    ensurePreviewStyleMenuIsBuilt();
    setPreviewStyle(n);
    if (!p.isEmpty() && (cssPath().isEmpty() || standardized(cssPath()) != standardized(p)) &&
        !isFountainDocument())
        setCssPath(p);
    syncPreviewStyleButtonSelectionForStyleNum(n);
    if (p.isEmpty()) setProcessorPreviewCSSPath(cssPath());
    DDLogDebug(QStringLiteral("[PreviewStyle] applyPreviewStyleChange index %1 id %2 pinned CSS: %3")
                   .arg(n)
                   .arg(activePreviewStyleIdentifier(), processorPreviewCSSPath()));
    VTDocumentWindowState::of(*this).savePreviewStyleForStyleNum(n);
    refreshPreview(nullptr);
    VTDocumentStyleEnvironment::shared()->rebuildApplicationStyleMenu();
    m_isApplyingPreviewStyleChange = false;
}

bool MarkdownDocument::applyPreviewStyleNamed(const QString& name) {
    const qint64 n = previewStyleIndexForName(name);
    if (n == kNotFound) return false;
    applyPreviewStyleChangeWithIndex(n);
    return true;
}

void MarkdownDocument::previewSetEmbeddedStyle(const QString& name) {
    const QString s = name.toLower().trimmed();
    if (s.isEmpty()) return;
    QPointer<MarkdownDocument> self(this);
    if (s == QLatin1String("vthelpstyle")) {
        DDLogInfo(QStringLiteral("[PreviewStyle] Loading internal help style"));
        const QString help = bundleStylesheetPath(QStringLiteral("vthelpstyle"));
        if (!help.isEmpty()) {
            std::lock_guard<QRecursiveMutex> guard(m_lock);
            m_cssPath = help;
            m_processorPreviewCSSPath = help;
            m_pendingStyleFullHTMLLoad = true;
        }
        platform::dispatchMainAsync([self] {
            if (self) self->setPreviewStyle(kHelpStyleTag);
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

void MarkdownDocument::pinEmbeddedPreviewStyleAtIndex(qint64 n) {
    const QVariantMap entry = n >= 0 ? styles()->entryAtIndex(n) : QVariantMap();
    QString p;
    {
        // The render's worker calls this: every style field changes under the lock.
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        if (n < 0 || entry.isEmpty()) return;
        if (n == m_activePreviewStyleIndex && !m_pendingStyleFullHTMLLoad) return;
        m_activePreviewStyleIndex = n;
        const QString identifier = entryString(entry, "identifier");
        if (!identifier.isEmpty()) setActivePreviewStyleIdentifier(identifier);
        p = cssPathFromStyleEntry(entry);
        if (!p.isEmpty()) {
            m_cssPath = p;
            m_processorPreviewCSSPath = p;
        }
        m_pendingStyleFullHTMLLoad = true;
    }
    DDLogDebug(QStringLiteral("[PreviewStyle] Pinned embedded style index %1 CSS %2")
                   .arg(n)
                   .arg(p.isEmpty() ? QStringLiteral("(none)") : p));
    QPointer<MarkdownDocument> self(this);
    // The popup belongs to the main thread: always posted there.
    platform::dispatchMainAsync([self, n] {
        if (!self || !self->previewStyleButton()) return;
        const bool was = self->m_suppressPreviewStyleChanged;
        self->m_suppressPreviewStyleChanged = true;
        self->previewStyleButton()->selectItemWithTag(n);
        self->syncPreviewStyleButtonSelectionForStyleNum(n);
        self->m_suppressPreviewStyleChanged = was;
    });
}

void MarkdownDocument::previewPinPreviewStyleForRestoreWithIndex(qint64 n,
                                                                 const QString& identifier,
                                                                 const QString& persistedPath) {
    if (!identifier.isEmpty()) setActivePreviewStyleIdentifier(identifier);
    QString path;
    if (!persistedPath.isEmpty())
        path = VTPath::expandingTildeInPath(persistedPath);
    else if (n != kNotFound)
        path = VTPath::expandingTildeInPath(cssPathFromStyleEntry(styles()->entryAtIndex(n)));
    if (!path.isEmpty()) setCssPath(path);
    m_pendingStyleFullHTMLLoad = true;
    setPreviewStyle(n);
    if (!cssPath().isEmpty()) setProcessorPreviewCSSPath(cssPath());
}

void MarkdownDocument::refreshPreviewAfterCustomRulesChange() {
    // The mark has a small lock of its own: the main thread never waits for a rule run, which
    // may itself wait for the main thread.
    processing::frontEndServices()->tessaryController->setCssURL(QUrl());
    if (m_tessaryRuleOverridePreviewStyle) {
        setPreviewStyle(m_savedPreviewStyleBeforeTessaryRule);
        m_tessaryRuleOverridePreviewStyle = false;
    } else {
        prepareActivePreviewStyleForFullReload();
    }
    setVeryFirstLoad(true);
    setFirstLoad(true);
    m_oldText = QStringLiteral("");
    m_oldText2 = QString();
    m_lastDiffHTML.clear();
    m_lastProcessedSourceTextForDiff.clear();
    m_lastScrivenerCompiledMarkdownForDiff.clear();
    refreshPreview(nullptr);
}

void MarkdownDocument::previewRefreshPreview(QObject* sender) {
    logPreviewStyleState(QStringLiteral("refreshPreview:begin"));
    if (sender || spellingShowing()) setVeryFirstLoad(true);
    if (!m_pendingStyleFullHTMLLoad && !isFountainDocument() && cssPathUsesFountainStylesheet()) {
        const qint64 n = m_savedPreviewStyleBeforeFountain >= 0
                             ? m_savedPreviewStyleBeforeFountain
                             : styles()->resolvedDefaultPreviewStyleIndex();
        DDLogWarn(QStringLiteral("[PreviewStyle] refreshPreview Fountain restore -> "
                                 "setPreviewStyle(%1)")
                      .arg(n));
        setPreviewStyle(n);
    }
    if (!m_pendingStyleFullHTMLLoad) prepareActivePreviewStyleForFullReload();
    logPreviewStyleState(QStringLiteral("refreshPreview:afterPrepare"));
    setShowingError(false);
    setFirstLoad(true);
    if (VTPreviewWindow* window = VTPreviewWindow::forDocument(this)) {
        window->showPreviewTab();
        window->storeScrollPoint();
    }
    loadFromBaseURL();
}

void MarkdownDocument::prepareActivePreviewStyleForFullReload() {
    if (isFountainDocument() || isHTML()) return;
    m_pendingStyleFullHTMLLoad = true;
    const qint64 n = resolvedActivePreviewStyleIndex();
    const QVariantMap entry = n != kNotFound ? styles()->entryAtIndex(n) : QVariantMap();
    if (!entry.isEmpty()) {
        m_activePreviewStyleIndex = n;
        const QString identifier = entryString(entry, "identifier");
        if (!identifier.isEmpty()) setActivePreviewStyleIdentifier(identifier);
        QString p = cssPathFromStyleEntry(entry);
        if (p.isEmpty()) p = cssPath();
        if (!p.isEmpty()) {
            setCssPath(p);
            setProcessorPreviewCSSPath(p);
        }
        logPreviewStyleState(QStringLiteral("prepareActivePreviewStyleForFullReload:entry"));
        return;
    }
    if (!cssPath().isEmpty()) setProcessorPreviewCSSPath(cssPath());
    logPreviewStyleState(QStringLiteral("prepareActivePreviewStyleForFullReload:fallback"));
}

bool MarkdownDocument::previewMatchesActiveOrPinnedPreviewCSSPath(const QString& path) const {
    const QString wanted = standardized(path);
    if (wanted.isEmpty()) return false;
    const QString css = standardized(cssPath());
    if (!css.isEmpty() && css == wanted) return true;
    const QString pinned = standardized(processorPreviewCSSPath());
    return !pinned.isEmpty() && pinned == wanted;
}
