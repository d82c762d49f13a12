// The Scrivener side of a document: the compile entry with its import token, the importer's
// callbacks, the binder filter state with its debounced re-render, and the panel.
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <mutex>

#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTLongImport.h"
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"
#include "app/importers/Scrivener/VTScrivenerDocument.h"
#include "app/preview/VTMenuValidation.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {
constexpr const char* kCompileCancelledText =
    "## Compile Cancelled\n\nThe compile of this project was cancelled. Change the filter or open "
    "the project again to compile it.\n";
const QString kNoSelectionText =
    QStringLiteral("No selection, use the [Filter Panel](x-vantry://scrivenerfilter) to select documents.\n");
const QString kApplyFilterKey = QStringLiteral("applyScrivenerFilterRender");

// The filter panel's menu item is checked while the panel shows, from the program's start.
[[maybe_unused]] const bool g_filterPanelReportedToMenus = [] {
    // The kind of document is tested first because of() makes the component on first use; other
    // documents would otherwise each get one just by having their menus validated.
    VTMenuValidation::addStateReporter([](MarkdownDocument& document, VTMenuValidation::State& s) {
        if (document.isScrivenerDocument())
            s.scrivenerFilterPanelVisible = VTScrivenerDocument::of(document).scrivenerFilterPanelIsVisible();
    });
    return true;
}();

}  // namespace

VTScrivenerDocument::VTScrivenerDocument(MarkdownDocument& document) : m_document(document) {}

VTScrivenerDocument::~VTScrivenerDocument() = default;

// The state is mutable, so const getters can lock it and callers can change it through the
// returned reference. Whoever uses that reference takes the lock for the guarded fields.
VTScrivenerDocumentState& VTScrivenerDocument::scrivenerState() const { return m_state; }

VTScrivenerDocument& VTScrivenerDocument::of(const MarkdownDocument& document) {
    return obtainComponent<VTScrivenerDocument>(document);
}

// Hands out a shared owner copied under the lock, so the importer stays alive for the caller even
// if a new compile replaces it meanwhile.
std::shared_ptr<ScrivenerImporter> VTScrivenerDocument::scrivImporter() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.importer;
}

// The token is atomic and needs no lock, so a running compile can compare it cheaply with its own.
quint64 VTScrivenerDocument::scrivenerImportToken() const { return scrivenerState().importToken.load(); }

QString VTScrivenerDocument::scrivenerProjectIdentifier() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.projectIdentifier;
}

// The list is a copy, but its items are shared with the stored list; a change to an item shows in
// both.
QList<std::shared_ptr<ScrivenerBinderItem>> VTScrivenerDocument::scrivenerBinderSections() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.binderSections;
}

// No value means the filter has not been loaded, while an empty set means it was loaded and
// nothing is selected. loadScrivenerFilterStateIfNeeded() depends on the difference.
std::optional<QSet<QString>> VTScrivenerDocument::scrivenerSelectedUUIDs() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.selectedUUIDs;
}

// The lock is not recursive, so neither this setter nor the getters above may be called while
// holding it.
void VTScrivenerDocument::setScrivenerSelectedUUIDs(const std::optional<QSet<QString>>& selection) {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    s.selectedUUIDs = selection;
}

// Returns a bare pointer without locking, because the panel belongs to the main thread. It is null
// until the panel is first shown.
ScrivenerFilterPanelController* VTScrivenerDocument::scrivenerFilterPanel() const {
    return scrivenerState().panel.get();
}

// ---- The compile ----

void VTScrivenerDocument::renderScrivenerDocumentToURL(const QUrl& url) {
    // Runs one compile from start to finish on the calling thread. Each compile takes a new token
    // and installs its own importer; after the blocking call it touches the document only if its
    // token is still the current one, so the newest of several overlapping compiles decides the
    // text.
    auto hooks = VTImportDocumentHooks::current();
    VTScrivenerDocumentState& s = scrivenerState();
    // 1.
    loadScrivenerFilterStateIfNeeded();
    const QSet<QString> selection = scrivenerSelectedUUIDs().value_or(QSet<QString>());
    // 2.
    if (selection.isEmpty()) {
        // Without a selection there is nothing to compile: the hint with the panel link becomes
        // the text, and this branch asks for the refresh itself before leaving.
        m_document.setText(kNoSelectionText);
        m_document.flags().setShouldReload(true);
        hooks->clearHTMLNotification(m_document);
        hooks->refreshPreview(m_document);
        return;
    }
    // 3.
    const quint64 token = ++s.importToken;
    hooks->showHTMLNotification(m_document, VTLocalizedTipString(QStringLiteral("tip.compiling")), QStringLiteral("clear"));
    hooks->setProgress(m_document, {{QStringLiteral("bar"), QStringLiteral("both")}, {QStringLiteral("amount"), QStringLiteral("0")}});
    DDLogInfo(QStringLiteral("Rendering Scrivener document to URL: %1").arg(url.toString()));
    m_document.flags().setShouldReload(true);
    // 4. The caller keeps its importer alive while it compiles, whatever replaces it.
    auto importer = std::make_shared<ScrivenerImporter>();
    std::shared_ptr<ScrivenerImporter> previous;
    {
        // Reading the old importer and storing the new one happen under one lock, so two compiles
        // starting together cannot both take the same predecessor and leave one uncancelled.
        std::lock_guard guard(s.lock);
        previous = s.importer;
        s.importer = importer;
    }
    // Cancelled after the lock is released, so a callback that asks for scrivImporter() would not
    // meet a lock already held by this thread.
    if (previous) previous->cancelPendingImport();
    importer->setDelegate(this, &m_document);
    importer->selectedUUIDs = selection;
    // The Markdown comes back as a return value and is put into the document below, so the finish
    // callback, which would set the text and refresh as well, is held off during this call.
    importer->suppressFinishDelegate = true;
    // 5.
    const QVariant headers = platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("scrivenerHeaders"));
    // A preference that was never set counts as true; headers are left out only when it is stored
    // as false.
    const bool useHeaders = !headers.isValid() || headers.toBool();
    // The window shows the sections done and offers a Cancel; quitting cancels it too.
    const std::shared_ptr<VTLongImport> running =
        VTLongImport::start(&m_document, QStringLiteral("Compiling"), QStringLiteral("document"));
    // The callback shares ownership of the progress object and returns false once the user has
    // cancelled. Clearing it after the compile drops that share, so the importer does not keep the
    // progress object alive.
    importer->setSectionProgress([running](int done, int total) {
        running->setProgress(done, total);
        return !running->isCancelled();
    });
    QString assets;
    // Blocks until the compile ends. A URL that is not a local file is passed on as an empty
    // destination path.
    const QString markdown = importer->markdownForScrivenerProjectAtPath(
        m_document.originalFileLocation(), useHeaders, url.isLocalFile() ? url.toLocalFile() : QString(), &assets);
    importer->suppressFinishDelegate = false;
    importer->setSectionProgress({});
    // A stop counts as the user's cancel only while the token is unchanged. If this compile holds
    // token 5 and a newer one has raised it to 6, the stop came with a replacement: this branch is
    // passed over and the next test leaves without touching the text.
    if (importer->compileWasStopped() && s.importToken.load() == token) {
        m_document.setText(QString::fromLatin1(kCompileCancelledText));
        m_document.flags().setShouldReload(true);
        hooks->clearHTMLNotification(m_document);
        // The compile may run on a worker thread, so the status message is posted to the main
        // thread; the guarded pointer covers a document closed before it arrives.
        QPointer<MarkdownDocument> self(&m_document);
        platform::dispatchMainAsync([self] {
            if (self) self->updateStatusMessage(QStringLiteral("Compile cancelled"), QStringLiteral("Compile cancelled"));
        });
        return;
    }
    // 6.
    if (s.importToken.load() != token) {
        // This must come before the asset path and text are set, or a slow old compile could
        // overwrite what a newer selection produced.
        DDLogInfo(QStringLiteral("Scrivener import superseded by newer filter selection"));
        return;
    }
    if (!assets.isEmpty()) m_document.setDocxAssetPath(assets);
    // An empty result leaves the present text standing instead of blanking the document.
    if (!markdown.isEmpty()) {
        m_document.setText(markdown);
        DDLogInfo(QStringLiteral("Scrivener import completed synchronously, markdown length: %1").arg(markdown.size()));
        hooks->clearHTMLNotification(m_document);
    } else {
        DDLogWarn(QStringLiteral("Scrivener import returned empty markdown"));
    }
}

// The fraction becomes a whole percentage as text: 0.42 gives "42".
void VTScrivenerDocument::scrivenerImporterDidUpdateProgress(ScrivenerImporter*, float fraction) {
    VTImportDocumentHooks::current()->setProgress(
        m_document, {{QStringLiteral("bar"), QStringLiteral("both")},
                {QStringLiteral("amount"), QString::number(double(fraction) * 100.0, 'f', 0)}});
}

void VTScrivenerDocument::scrivenerImporterDidFinish(ScrivenerImporter* importer, const QString& markdown,
                                                  const QString& destinationPath) {
    auto hooks = VTImportDocumentHooks::current();
    // Compares addresses only. An importer that has since been replaced may still report, and its
    // result must not reach the document.
    if (importer != scrivImporter().get()) {
        DDLogInfo(QStringLiteral("DELEGATE: ignoring stale Scrivener import"));
        return;
    }
    hooks->clearHTMLNotification(m_document);
    // With nothing selected the text is the hint to use the panel, which a late result must not
    // replace.
    if (scrivenerSelectedUUIDs().value_or(QSet<QString>()).isEmpty()) return;
    if (!destinationPath.isEmpty()) m_document.setBaseURL(QUrl::fromLocalFile(destinationPath));
    bool setIt = true;
    // The flag works once: both branches clear it. If it was set and the new Markdown equals the
    // present text, neither text nor preview is touched. If the document is still empty, the
    // result is taken and shown in any case.
    if (VTScrivenerPreviewState::of(m_document).scrivenerCoalescedReloadRefreshing() && !m_document.text().isEmpty()) {
        VTScrivenerPreviewState::of(m_document).setScrivenerCoalescedReloadRefreshing(false);
        if (markdown == m_document.text()) {
            DDLogInfo(QStringLiteral("DELEGATE: skipping duplicate refreshPreview after coalesced watch reload (length: %1)")
                          .arg(markdown.size()));
            setIt = false;
        }
    } else {
        VTScrivenerPreviewState::of(m_document).setScrivenerCoalescedReloadRefreshing(false);
    }
    if (setIt) m_document.setText(markdown);
    if (!markdown.isEmpty()) {
        // The blank-preview counters start again whenever there is content, even when the refresh
        // itself is skipped as a duplicate.
        VTBlankPreviewState::of(m_document).setBlankPreviewRefreshAttempts(0);
        VTBlankPreviewState::of(m_document).setBlankPreviewLoadWaitAttempts(0);
    }
    if (setIt) {
        m_document.flags().setShouldReload(true);
        hooks->refreshPreview(m_document);
    }
}

void VTScrivenerDocument::scrivenerImporterDidFail(ScrivenerImporter*, const VTError& error) {
    DDLogError(QStringLiteral("Import failed: %1").arg(error.message));
    QPointer<MarkdownDocument> self(&m_document);
    // Copied because the error is only a reference and the alert runs later on the main thread,
    // after this call may have returned.
    const QString message = error.message;
    platform::dispatchMainAsync([self, message] {
        if (self) VTImportDocumentHooks::current()->showImportErrorAlert(*self, message);
    });
}

// ---- The filter state ----

QString VTScrivenerDocument::scrivenerFilterDefaultsKey() const {
    // The key falls back from the project's identifier to its path and then to a fixed word.
    // Without an identifier, "/p/Novel.scriv" gives "scrivenerFilterSelection_/p/Novel.scriv". The
    // identifier must therefore be stored before a selection is loaded or saved, or the two would
    // use different keys.
    QString id = scrivenerProjectIdentifier();
    if (id.isEmpty()) id = m_document.originalFileLocation();
    if (id.isEmpty()) id = QStringLiteral("unknown");
    return QStringLiteral("scrivenerFilterSelection_%1").arg(id);
}

void VTScrivenerDocument::loadScrivenerFilterStateIfNeeded() {
    // 1.
    if (!m_document.isScrivenerDocument() || m_document.originalFileLocation().isEmpty()) return;
    VTScrivenerDocumentState& s = scrivenerState();
    {
        std::lock_guard guard(s.lock);
        // Both parts must be present to skip the work; a project that yielded no sections is read
        // again on the next call.
        if (!s.binderSections.isEmpty() && s.selectedUUIDs) return;
    }
    const QString project = m_document.originalFileLocation();
    // 2, 3.
    const QString identifier = ScrivenerImporter::projectIdentifierForScrivenerPath(project).value_or(QString());
    // A reader of its own, so listing the binder neither replaces nor cancels the importer of a
    // running compile. The project is read outside the lock, so getters on the main thread do not
    // wait for the disk.
    ScrivenerImporter reader;
    const auto sections = reader.binderSectionsForProjectPath(project, VTScrivenerPreviewState::of(m_document).scrivenerFilterDraftOnly())
                              .value_or(QList<std::shared_ptr<ScrivenerBinderItem>>());
    {
        // The block ends before the defaults key is built, because that takes the same lock and
        // needs the identifier stored here.
        std::lock_guard guard(s.lock);
        s.projectIdentifier = identifier;
        s.binderSections = sections;
    }
    // 4.
    const QVariantList saved = platform::UserDefaults::standardUserDefaults().arrayForKey(scrivenerFilterDefaultsKey());
    QSet<QString> selection;
    for (const QVariant& v : saved)
        if (v.typeId() == QMetaType::QString) selection.insert(v.toString());
    // An empty saved list looks the same as none, so a filter saved with nothing selected opens
    // with the default selection next time.
    if (selection.isEmpty()) selection = ScrivenerImporter::defaultSelectedUUIDsForBinderSections(sections);
    setScrivenerSelectedUUIDs(selection);
    // 5.
    QPointer<MarkdownDocument> self(&m_document);
    // The load may run on the compile's thread, so the panel is looked up and filled on the main
    // thread, from copies of the sections and selection.
    platform::dispatchMainAsync([self, sections, selection] {
        if (!self) return;
        if (ScrivenerFilterPanelController* panel = VTScrivenerDocument::of(*self).scrivenerFilterPanel())
            panel->setBinderSections(sections, selection);
    });
}

void VTScrivenerDocument::saveScrivenerFilterSelection() {
    if (!m_document.isScrivenerDocument()) return;
    QVariantList list;
    for (const QString& id : scrivenerSelectedUUIDs().value_or(QSet<QString>())) list << id;
    platform::UserDefaults::standardUserDefaults().setObject(list, scrivenerFilterDefaultsKey());
}

void VTScrivenerDocument::scrivenerFilterSelectionDidChange(const std::optional<QSet<QString>>& selection) {
    // No value is stored as an empty set, so the state still counts as loaded and a later load
    // does not put the saved or default selection back.
    setScrivenerSelectedUUIDs(selection.value_or(QSet<QString>()));
    saveScrivenerFilterSelection();
    // A burst of clicks ends in one compile, 0.4 s after the last.
    platform::cancelPrevious(&m_document, kApplyFilterKey);
    QPointer<MarkdownDocument> self(&m_document);
    // Each change cancels the render still waiting: clicks at 0, 300 and 500 ms lead to one
    // compile at 900 ms. The selection is already stored and saved by then, so the compile sees
    // the last one.
    platform::performAfterDelay(&m_document, kApplyFilterKey, 400, [self] {
        if (self) VTScrivenerDocument::of(*self).applyScrivenerFilterRender();
    });
}

void VTScrivenerDocument::applyScrivenerFilterRender() {
    // Tested again because this runs from a timer, some time after the change that asked for it.
    if (!m_document.isScrivenerDocument()) return;
    performWatchReloadForExternalDocument();
}

// ---- The panel ----

void VTScrivenerDocument::showScrivenerFilterPanel() {
    if (!m_document.isScrivenerDocument()) return;
    loadScrivenerFilterStateIfNeeded();
    VTScrivenerDocumentState& s = scrivenerState();
    // The panel is made on first showing and kept in the state afterwards, so later showings reuse
    // it.
    if (!s.panel) {
        s.panel = std::make_unique<ScrivenerFilterPanelController>();
        s.panel->setTargetDocument(&m_document);
    }
    // Filled here in every case, because loading returns early when the state is already there and
    // otherwise only posts its update for later.
    s.panel->setBinderSections(scrivenerBinderSections(), scrivenerSelectedUUIDs().value_or(QSet<QString>()));
    auto hooks = VTImportDocumentHooks::current();
    QWidget* window = hooks->windowForFilterPanel(m_document);
    // With no window to attach to, the panel stays prepared but hidden, and the next call tries
    // again.
    if (!window) return;
    s.panel->presentLeftOfWindow(window);
    hooks->updateMainMenu();
}

void VTScrivenerDocument::toggleScrivenerFilterPanel(QObject*) {
    if (!m_document.isScrivenerDocument()) return;
    if (scrivenerFilterPanelIsVisible()) {
        scrivenerFilterPanel()->dismiss();
    } else {
        showScrivenerFilterPanel();
        // Showing can end early without a window, so the menu is brought up to date here in that
        // case too.
        VTImportDocumentHooks::current()->updateMainMenu();
    }
}

bool VTScrivenerDocument::scrivenerFilterPanelIsVisible() const {
    // The null test covers the time before the panel is first made, when the menu reporter may
    // already be asking.
    return scrivenerFilterPanel() && scrivenerFilterPanel()->isVisible();
}

void VTScrivenerDocument::scrivenerFilterPanelDidClose() { VTImportDocumentHooks::current()->updateMainMenu(); }
