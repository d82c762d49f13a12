// The document's side of a Scrivener project: the compile entry with its import token, the
// importer's callbacks, the binder filter state with its debounced re-render, and the panel.
#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"
#include "app/importers/Scrivener/VTImportDocumentHooks.h"
#include "app/importers/Scrivener/VTScrivenerDocumentState.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {
// Becomes the document's text when the selection is empty, so the preview tells the reader how to
// choose documents.
const QString kNoSelectionText =
    QStringLiteral("No selection, use the [Filter Panel](x-vantry://scrivenerfilter) to select documents.\n");
// Names the delayed render. The cancel and the new schedule must use this same key, or the earlier
// timer would still fire.
const QString kApplyFilterKey = QStringLiteral("applyScrivenerFilterRender");

// One mutex serves all documents and is held only while a state is looked up or created. The
// function-local static is set up on first use, which C++ makes thread-safe.
std::mutex& stateCreationLock() {
    static std::mutex m;
    return m;
}
}  // namespace

// Creates the state on first use; the lock makes two threads that ask at once get the same object.
// The state needs a non-const pointer back to its document, hence the cast in a const method.
VTScrivenerDocumentState& MarkdownDocument::scrivenerState() const {
    std::lock_guard guard(stateCreationLock());
    if (!m_scrivenerState)
        m_scrivenerState = std::make_shared<VTScrivenerDocumentState>(const_cast<MarkdownDocument*>(this));
    return *m_scrivenerState;
}

// Returns a counted copy taken under the lock, so the importer stays alive for the caller even if
// another render replaces it right afterwards.
std::shared_ptr<ScrivenerImporter> MarkdownDocument::scrivImporter() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.importer;
}

quint64 MarkdownDocument::scrivenerImportToken() const { return scrivenerState().importToken.load(); }

QString MarkdownDocument::scrivenerProjectIdentifier() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.projectIdentifier;
}

// The list is copied under the lock, but its items are shared with the state and the panel, so
// callers must only read them.
QList<std::shared_ptr<ScrivenerBinderItem>> MarkdownDocument::scrivenerBinderSections() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.binderSections;
}

// No value means that no selection has been loaded yet, while an empty set means that nothing is
// chosen. loadScrivenerFilterStateIfNeeded() relies on the difference.
std::optional<QSet<QString>> MarkdownDocument::scrivenerSelectedUUIDs() const {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    return s.selectedUUIDs;
}

void MarkdownDocument::setScrivenerSelectedUUIDs(const std::optional<QSet<QString>>& selection) {
    VTScrivenerDocumentState& s = scrivenerState();
    std::lock_guard guard(s.lock);
    s.selectedUUIDs = selection;
}

// Null until showScrivenerFilterPanel() has created the panel, so callers test it first. The state
// owns the panel and the pointer is only borrowed.
ScrivenerFilterPanelController* MarkdownDocument::scrivenerFilterPanel() const {
    return scrivenerState().panel.get();
}

// ---- The compile ----

void MarkdownDocument::renderScrivenerDocumentToURL(const QUrl& url) {
    auto hooks = VTImportDocumentHooks::current();
    VTScrivenerDocumentState& s = scrivenerState();
    // 1.
    loadScrivenerFilterStateIfNeeded();
    // The load has to come first: in a newly opened document the selection has no value until the
    // saved or default one is filled in, and it would be taken for empty here.
    const QSet<QString> selection = scrivenerSelectedUUIDs().value_or(QSet<QString>());
    // 2.
    if (selection.isEmpty()) {
        // Nothing is compiled in this case, so no importer callback will follow and the preview
        // has to be refreshed here.
        setText(kNoSelectionText);
        setShouldReload(true);
        hooks->clearHTMLNotification(*this);
        hooks->refreshPreview(*this);
        return;
    }
    // 3.
    const quint64 token = ++s.importToken;
    // From here on this run holds the newest token. A later call raises the counter again and so
    // marks this run as outdated.
    hooks->showHTMLNotification(*this, VTLocalizedTipString(QStringLiteral("tip.compiling")), QStringLiteral("clear"));
    hooks->setProgress(*this, {{QStringLiteral("bar"), QStringLiteral("both")}, {QStringLiteral("amount"), QStringLiteral("0")}});
    DDLogInfo(QStringLiteral("Rendering Scrivener document to URL: %1").arg(url.toString()));
    setShouldReload(true);
    // 4. The caller keeps its importer alive while it compiles, whatever replaces it.
    auto importer = std::make_shared<ScrivenerImporter>();
    std::shared_ptr<ScrivenerImporter> previous;
    {
        // The new importer goes in and the old one comes out in a single locked step. Cancelling
        // waits until the lock is released, so code that runs in response can take it.
        std::lock_guard guard(s.lock);
        previous = s.importer;
        s.importer = importer;
    }
    // The old importer has already been replaced at this point, so a finish callback it still
    // sends fails the identity check in scrivenerImporterDidFinish().
    if (previous) previous->cancelPendingImport();
    importer->setDelegate(&s.delegate, this);
    importer->selectedUUIDs = selection;
    // Set only around the synchronous call below. Its result is taken from the return value and
    // has to pass the token check before it becomes the text.
    importer->suppressFinishDelegate = true;
    // 5.
    const QVariant headers = platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("scrivenerHeaders"));
    // Headers are on unless the user default says otherwise: a missing value gives true, a stored
    // false gives false.
    const bool useHeaders = !headers.isValid() || headers.toBool();
    QString assets;
    // A URL that is not a local file is passed as an empty destination path.
    const QString markdown = importer->markdownForScrivenerProjectAtPath(
        originalFileLocation(), useHeaders, url.isLocalFile() ? url.toLocalFile() : QString(), &assets);
    importer->suppressFinishDelegate = false;
    // 6.
    if (s.importToken.load() != token) {
        // Say this run took token 4 and a newer one raised the counter to 5 in the meantime: 5
        // differs from 4, so this result is dropped and cannot overwrite the newer text.
        DDLogInfo(QStringLiteral("Scrivener import superseded by newer filter selection"));
        return;
    }
    if (!assets.isEmpty()) setDocxAssetPath(assets);
    if (!markdown.isEmpty()) {
        setText(markdown);
        DDLogInfo(QStringLiteral("Scrivener import completed synchronously, markdown length: %1").arg(markdown.size()));
        hooks->clearHTMLNotification(*this);
    } else {
        // The text already in the document is left in place.
        DDLogWarn(QStringLiteral("Scrivener import returned empty markdown"));
    }
}

void VTScrivenerDocumentDelegate::scrivenerImporterDidUpdateProgress(ScrivenerImporter* importer, float fraction) {
    m_document->scrivenerImporterDidUpdateProgress(importer, fraction);
}
void VTScrivenerDocumentDelegate::scrivenerImporterDidFinish(ScrivenerImporter* importer, const QString& markdown,
                                                             const QString& destinationPath) {
    m_document->scrivenerImporterDidFinish(importer, markdown, destinationPath);
}
void VTScrivenerDocumentDelegate::scrivenerImporterDidFail(ScrivenerImporter* importer, const VTError& error) {
    m_document->scrivenerImporterDidFail(importer, error);
}

// The fraction is turned into a whole percentage as text, so 0.426 is shown as 43.
void MarkdownDocument::scrivenerImporterDidUpdateProgress(ScrivenerImporter*, float fraction) {
    VTImportDocumentHooks::current()->setProgress(
        *this, {{QStringLiteral("bar"), QStringLiteral("both")},
                {QStringLiteral("amount"), QString::number(double(fraction) * 100.0, 'f', 0)}});
}

void MarkdownDocument::scrivenerImporterDidFinish(ScrivenerImporter* importer, const QString& markdown,
                                                  const QString& destinationPath) {
    auto hooks = VTImportDocumentHooks::current();
    // Only the importer now held in the state may deliver. The addresses are just compared, so it
    // does not matter that the shared pointer is a temporary.
    if (importer != scrivImporter().get()) {
        DDLogInfo(QStringLiteral("DELEGATE: ignoring stale Scrivener import"));
        return;
    }
    hooks->clearHTMLNotification(*this);
    // If everything was deselected while the import ran, the late result must not replace the hint
    // text.
    if (scrivenerSelectedUUIDs().value_or(QSet<QString>()).isEmpty()) return;
    if (!destinationPath.isEmpty()) setBaseURL(QUrl::fromLocalFile(destinationPath));
    bool setIt = true;
    // The flag works once, as both branches clear it. Only when it was set and the document
    // already has text is an identical result skipped; otherwise even unchanged markdown is set
    // and refreshed.
    if (scrivenerCoalescedReloadRefreshing() && !text().isEmpty()) {
        setScrivenerCoalescedReloadRefreshing(false);
        if (markdown == text()) {
            DDLogInfo(QStringLiteral("DELEGATE: skipping duplicate refreshPreview after coalesced watch reload (length: %1)")
                          .arg(markdown.size()));
            setIt = false;
        }
    } else {
        setScrivenerCoalescedReloadRefreshing(false);
    }
    if (setIt) setText(markdown);
    // The counters start again whenever content has arrived, even if it was a duplicate that was
    // not set again.
    if (!markdown.isEmpty()) {
        setBlankPreviewRefreshAttempts(0);
        setBlankPreviewLoadWaitAttempts(0);
    }
    if (setIt) {
        setShouldReload(true);
        hooks->refreshPreview(*this);
    }
}

void MarkdownDocument::scrivenerImporterDidFail(ScrivenerImporter*, const VTError& error) {
    DDLogError(QStringLiteral("Import failed: %1").arg(error.message));
    // The alert is shown later on the main thread. The QPointer turns null if the document is
    // deleted before then, and the message is copied because the error is only a reference.
    QPointer<MarkdownDocument> self(this);
    const QString message = error.message;
    platform::dispatchMainAsync([self, message] {
        if (self) VTImportDocumentHooks::current()->showImportErrorAlert(*self, message);
    });
}

// ---- The filter state ----

QString MarkdownDocument::scrivenerFilterDefaultsKey() const {
    // Falls back from the identifier to the path and then to a fixed word, so the key never ends
    // empty. An identifier of ABC gives scrivenerFilterSelection_ABC. Loading and saving must see
    // the same identifier to find the same entry.
    QString id = scrivenerProjectIdentifier();
    if (id.isEmpty()) id = originalFileLocation();
    if (id.isEmpty()) id = QStringLiteral("unknown");
    return QStringLiteral("scrivenerFilterSelection_%1").arg(id);
}

void MarkdownDocument::loadScrivenerFilterStateIfNeeded() {
    // 1.
    if (!isScrivenerDocument() || originalFileLocation().isEmpty()) return;
    VTScrivenerDocumentState& s = scrivenerState();
    {
        std::lock_guard guard(s.lock);
        // Both parts must be present to skip the work. A set with nothing in it counts as loaded,
        // but a project whose binder gave no sections is read again on the next call.
        if (!s.binderSections.isEmpty() && s.selectedUUIDs) return;
    }
    const QString project = originalFileLocation();
    // 2, 3.
    const QString identifier = ScrivenerImporter::projectIdentifierForScrivenerPath(project).value_or(QString());
    // A short-lived importer reads the binder, so the one used for compiling is not disturbed. The
    // reading is done without the lock, so the getters do not wait for it.
    ScrivenerImporter reader;
    const auto sections = reader.binderSectionsForProjectPath(project, scrivenerFilterDraftOnly())
                              .value_or(QList<std::shared_ptr<ScrivenerBinderItem>>());
    {
        std::lock_guard guard(s.lock);
        // Must be stored before the saved selection is looked up, because
        // scrivenerFilterDefaultsKey() builds the key from it.
        s.projectIdentifier = identifier;
        s.binderSections = sections;
    }
    // 4.
    const QVariantList saved = platform::UserDefaults::standardUserDefaults().arrayForKey(scrivenerFilterDefaultsKey());
    QSet<QString> selection;
    for (const QVariant& v : saved)
        if (v.typeId() == QMetaType::QString) selection.insert(v.toString());
    // A saved list that is empty is treated like a missing one: both lead to the default
    // selection.
    if (selection.isEmpty()) selection = ScrivenerImporter::defaultSelectedUUIDsForBinderSections(sections);
    setScrivenerSelectedUUIDs(selection);
    // 5.
    QPointer<MarkdownDocument> self(this);
    // The block carries its own copies of the sections and the selection. A panel exists by then
    // only if it has been shown before.
    platform::dispatchMainAsync([self, sections, selection] {
        if (self && self->scrivenerFilterPanel()) self->scrivenerFilterPanel()->setBinderSections(sections, selection);
    });
}

void MarkdownDocument::saveScrivenerFilterSelection() {
    if (!isScrivenerDocument()) return;
    QVariantList list;
    // A QSet has no fixed order, so the saved list may be ordered differently each time. Loading
    // turns it back into a set, where order does not matter.
    for (const QString& id : scrivenerSelectedUUIDs().value_or(QSet<QString>())) list << id;
    platform::UserDefaults::standardUserDefaults().setObject(list, scrivenerFilterDefaultsKey());
}

// A missing value is stored as an empty set, so it counts as a choice of nothing and not as an
// unloaded state. The choice is kept and saved at once; only the render waits.
void MarkdownDocument::scrivenerFilterSelectionDidChange(const std::optional<QSet<QString>>& selection) {
    setScrivenerSelectedUUIDs(selection.value_or(QSet<QString>()));
    saveScrivenerFilterSelection();
    // A burst of clicks ends in one compile, 0.4 s after the last.
    platform::cancelPrevious(this, kApplyFilterKey);
    QPointer<MarkdownDocument> self(this);
    // Clicks at 0.0, 0.2 and 0.5 s cancel the first two timers and render once, at 0.9 s.
    platform::performAfterDelay(this, kApplyFilterKey, 400, [self] {
        if (self) self->applyScrivenerFilterRender();
    });
}

void MarkdownDocument::applyScrivenerFilterRender() {
    if (!isScrivenerDocument()) return;
    performWatchReloadForExternalDocument();
}

// ---- The panel ----

void MarkdownDocument::showScrivenerFilterPanel() {
    if (!isScrivenerDocument()) return;
    loadScrivenerFilterStateIfNeeded();
    VTScrivenerDocumentState& s = scrivenerState();
    // The panel is created once and reused, since closing it only hides it.
    if (!s.panel) {
        s.panel = std::make_unique<ScrivenerFilterPanelController>();
        s.panel->setTargetDocument(this);
    }
    // Handed over on each showing, so a reused panel starts from the document's current selection.
    s.panel->setBinderSections(scrivenerBinderSections(), scrivenerSelectedUUIDs().value_or(QSet<QString>()));
    auto hooks = VTImportDocumentHooks::current();
    QWidget* window = hooks->windowForFilterPanel(*this);
    if (!window) return;
    s.panel->presentLeftOfWindow(window);
    hooks->updateMainMenu();
}

void MarkdownDocument::toggleScrivenerFilterPanel(QObject*) {
    if (!isScrivenerDocument()) return;
    if (scrivenerFilterPanelIsVisible()) {
        // Hiding updates the menu by way of scrivenerFilterPanelDidClose(), which dismiss() calls,
        // so only the other branch asks for the update itself.
        scrivenerFilterPanel()->dismiss();
    } else {
        showScrivenerFilterPanel();
        VTImportDocumentHooks::current()->updateMainMenu();
    }
}

bool MarkdownDocument::scrivenerFilterPanelIsVisible() const {
    return scrivenerFilterPanel() && scrivenerFilterPanel()->isVisible();
}

void MarkdownDocument::scrivenerFilterPanelDidClose() { VTImportDocumentHooks::current()->updateMainMenu(); }
