/*
 * Groups the live documents by the path of their file and derives from each group the number of
 * views, the next free ordinal and the window title. Views reach the rules, the document
 * controller and the state store through a replaceable environment; until one is set, a built-in
 * one forwards to the shared objects and to callbacks installed by higher layers. The registry,
 * the environment and the callbacks each have their own mutex, and the callbacks are called with
 * none of these held. Registering and unregistering both take the key from the document's current
 * URL, so an entry is found again only while that URL has the same key.
 */
#include "app/document/VTDocumentViewCoordinator.h"

#include <QFileInfo>
#include <QSet>

#include "app/document/DocumentStateManager.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTDocumentWindowState.h"

namespace {

std::mutex& viewDefaultsMutex() {
    // A static inside a function is made on first call, so defaults can be installed during static
    // initialisation of other code, whatever its order.
    static std::mutex m;
    return m;
}

VTDocumentViewDefaults& installedViewDefaults() {
    static VTDocumentViewDefaults d;
    return d;
}

// Returns a copy so that the caller runs a callback after the lock is released. The mutex is not
// recursive, so a callback that installed defaults while it was held would deadlock. The lock is
// needed because the render's worker reads these as well as the main thread.
VTDocumentViewDefaults currentViewDefaults() {
    std::lock_guard lock(viewDefaultsMutex());
    return installedViewDefaults();
}

// Until the application provides its own: the shared rule set's rules, the document
// controller, the shared state store and the document's own refresh; no menus to update.
class DetachedEnvironment : public VTDocumentViewEnvironment {
  public:
    QList<TessaryRule> tessaryRules() override {
        // Looked up on each call, so rules installed after this environment was made are still
        // seen.
        const auto rules = currentViewDefaults().tessaryRules;
        return rules ? rules() : QList<TessaryRule>();
    }
    void setTessaryProcessingContext(const std::optional<QVariantMap>& context) override {
        if (const auto set = currentViewDefaults().setTessaryProcessingContext) set(context);
    }
    bool hasDocumentController() override { return true; }
    QUrl bypassDuplicateOpenForURL() override {
        return VTDocumentController::shared().bypassDuplicateOpenForURL();
    }
    quint64 pendingAlternateViewOrdinal() override {
        return VTDocumentController::shared().pendingAlternateViewOrdinal();
    }
    void openAlternateViewForDocument(MarkdownDocument* document) override {
        VTDocumentController::shared().openAlternateViewForDocument(document);
    }
    bool saveStateUpdatesSynchronously(const QVariantMap& updates, const QUrl& url,
                                       const QString& viewInstanceID,
                                       bool isAlternateView) override {
        return DocumentStateManager::sharedManager().saveStateUpdatesSynchronously(
            updates, url, viewInstanceID, isAlternateView);
    }
    bool shouldPersistPerDocumentUIState(MarkdownDocument* document) override {
        return document && VTDocumentWindowState::of(*document).shouldPersistPerDocumentUIState();
    }
    // Every window has its own Preview menu: each rebuilds its submenus for its document.
    void updateTessaryPreviewMenusForCurrentDocument() override {
        for (MarkdownDocument* document : VTDocumentController::shared().documents())
            updateTessaryStatusIndicator(document);
    }
    // Each window rebuilds its own rule submenus whenever they open and with its indicator.
    void updateTessaryStatusIndicator(MarkdownDocument* document) override {
        if (!document) return;
        if (VTDocumentWindow* window = document->documentWindow())
            window->updateTessaryStatusIndicator();
    }
    void refreshPreview(MarkdownDocument* document) override {
        if (document) document->refreshPreview(nullptr);
    }
    std::optional<bool> isStreamingPreviewDocument(MarkdownDocument* document) override {
        // Only a null document gives nullopt here; a real one always yields true or false.
        if (!document) return std::nullopt;
        return document->vt_isStreamingPreviewDocument();
    }
    QPair<QString, QString> streamingPreviewValues(MarkdownDocument* document) override {
        if (!document) return {};
        const auto values = currentViewDefaults().streamingPreviewValues;
        return values ? values(document->text()) : QPair<QString, QString>();
    }
};

std::mutex& environmentMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<VTDocumentViewEnvironment>& currentEnvironment() {
    // Starts with a working environment, and setEnvironment() replaces null with a new one, so
    // callers of environment() need no null check.
    static std::shared_ptr<VTDocumentViewEnvironment> e = std::make_shared<DetachedEnvironment>();
    return e;
}

}  // namespace

VTDocumentViewCoordinator& VTDocumentViewCoordinator::sharedCoordinator() {
    // Never deleted, so documents destroyed late in the program's exit can still unregister.
    static VTDocumentViewCoordinator* coordinator = new VTDocumentViewCoordinator;  // whole run
    return *coordinator;
}

std::shared_ptr<VTDocumentViewEnvironment> VTDocumentViewCoordinator::environment() {
    std::lock_guard lock(environmentMutex());
    // The returned shared pointer keeps the environment alive for the caller even if another one
    // is set during the call.
    return currentEnvironment();
}

void VTDocumentViewCoordinator::setEnvironment(
    std::shared_ptr<VTDocumentViewEnvironment> environment) {
    std::lock_guard lock(environmentMutex());
    currentEnvironment() =
        environment ? std::move(environment) : std::make_shared<DetachedEnvironment>();
}

void VTDocumentViewCoordinator::installDefaults(const VTDocumentViewDefaults& defaults) {
    std::lock_guard lock(viewDefaultsMutex());
    VTDocumentViewDefaults& d = installedViewDefaults();
    // Merged member by member: a layer that installs only streamingPreviewValues leaves the rule
    // callbacks of another layer in place.
    if (defaults.tessaryRules) d.tessaryRules = defaults.tessaryRules;
    if (defaults.setTessaryProcessingContext)
        d.setTessaryProcessingContext = defaults.setTessaryProcessingContext;
    if (defaults.streamingPreviewValues) d.streamingPreviewValues = defaults.streamingPreviewValues;
}

QString VTDocumentViewCoordinator::keyForURL(const QUrl& url) {
    if (!url.isLocalFile()) return QString();
    const QString path = url.path();
    return path.isEmpty() ? url.toString() : path;
}

// The caller must hold m_mutex. The list comes back in order of registration and holds raw
// pointers, valid only as long as the documents live.
QList<MarkdownDocument*> VTDocumentViewCoordinator::liveDocumentsLocked(const QString& key) const {
    QList<MarkdownDocument*> out;
    auto it = m_documentsByPath.find(key);
    if (it == m_documentsByPath.end()) return out;
    // Entries of destroyed documents have turned null and are dropped here, during a lookup; this
    // is why the map is mutable in a const method.
    it->removeIf([](const QPointer<MarkdownDocument>& p) { return p.isNull(); });
    if (it->isEmpty()) {
        m_documentsByPath.erase(it);
        return out;
    }
    for (const auto& p : *it) out << p.data();
    return out;
}

void VTDocumentViewCoordinator::registerDocument(MarkdownDocument* document) {
    if (!document) return;
    const QString key = keyForURL(document->fileURL());
    if (key.isEmpty()) return;
    std::lock_guard lock(m_mutex);
    // Creates the list when the key is new. It cannot stay empty, because the early return below
    // needs an entry that matches.
    auto& list = m_documentsByPath[key];
    // Registering the same document twice under one key has no effect, so it is not counted as two
    // views.
    for (const auto& p : list)
        if (p.data() == document) return;
    list.append(QPointer<MarkdownDocument>(document));
}

void VTDocumentViewCoordinator::unregisterDocument(MarkdownDocument* document) {
    if (!document) return;
    // Must run while the document still has the URL it was registered with; after a change the old
    // entry would stay under the old key until the document is destroyed.
    const QString key = keyForURL(document->fileURL());
    if (key.isEmpty()) return;
    std::lock_guard lock(m_mutex);
    auto it = m_documentsByPath.find(key);
    if (it == m_documentsByPath.end()) return;
    it->removeIf([document](const QPointer<MarkdownDocument>& p) {
        return p.isNull() || p.data() == document;
    });
    if (it->isEmpty()) m_documentsByPath.erase(it);
}

QList<MarkdownDocument*> VTDocumentViewCoordinator::documentsForFileURL(const QUrl& url) const {
    const QString key = keyForURL(url);
    if (key.isEmpty()) return {};
    std::lock_guard lock(m_mutex);
    return liveDocumentsLocked(key);
}

quint64 VTDocumentViewCoordinator::alternateViewCountForFileURL(const QUrl& url) const {
    return quint64(documentsForFileURL(url).size());
}

quint64 VTDocumentViewCoordinator::nextViewOrdinalForFileURL(const QUrl& url) const {
    QSet<quint64> taken;
    // The registry lock is already released when the ordinals are read, so it is never held
    // together with the lock that guards a document's view fields.
    for (MarkdownDocument* document : documentsForFileURL(url))
        taken.insert(VTDocumentViews::of(*document).viewOrdinal());
    // With views 1 and 3 open the result is 2; with none it is 1. Nothing is reserved: a second
    // call before the new view is registered with its ordinal returns the same number.
    quint64 ordinal = 1;
    while (taken.contains(ordinal)) ++ordinal;
    return ordinal;
}

bool VTDocumentViewCoordinator::canOpenAlternateViewForDocument(MarkdownDocument* document) const {
    if (!document) return false;
    const QUrl url = document->fileURL();
    if (url.isEmpty() || !url.isLocalFile()) return false;
    if (document->isTransient()) return false;
    // An environment that gives no answer counts as not streaming.
    if (environment()->isStreamingPreviewDocument(document).value_or(false)) return false;
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // The disk is asked last, after the checks that need only the document. QFileInfo follows
    // symbolic links, so a broken link or a link to a folder is refused too.
    return info.exists() && !info.isDir();
}

QString VTDocumentViewCoordinator::displayTitleForDocument(MarkdownDocument* document,
                                                           const QString& title) const {
    // The default view is numbered as well: once a second view is registered, "Notes" becomes
    // "Notes — View 1" beside "Notes — View 2". A document whose URL has no key finds no views and
    // keeps its plain title.
    if (!document || documentsForFileURL(document->fileURL()).size() <= 1) return title;
    return QStringLiteral("%1 — View %2")
        .arg(title)
        .arg(VTDocumentViews::of(*document).viewOrdinal());
}
