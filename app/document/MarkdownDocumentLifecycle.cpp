// The document object itself: creation, the observers it registers, cancelling its background
// work, closing and destruction.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <mutex>

#include "app/document/DocumentCreationHooks.h"
#include "app/document/LocaleRegion.h"
#include "app/document/VTDocumentUniqueID.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/VTDocumentLayerCalls.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/SupportFolders.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTStreamingPasteboard.h"
#include "platform/core/Dispatch.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/FolderEventStream.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/ProcessMemory.h"
#include "app/document/LiveDocuments.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AppearanceSource.h"
#include "platform/ui/Pasteboard.h"

namespace {

using platform::defaults;

// Spells a flag as a JavaScript literal for the script strings built in observeDefaultsChange:
// true for showDiffs ends up as Vantry.document.toggleDiffMarkers(true);.
QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The 26 display keys whose change the page reads through its configuration.
const QStringList& pageConfigurationKeys() {
    // observeDefaultsChange tests this list first and returns after handling a match, so a key
    // placed here never reaches the per-key branches further down. Extra work for such a key has
    // to sit inside that first branch, as it does for showCurrentHeaderInPreview and
    // toolbarHidden.
    static const QStringList keys = {"collapsibleHeadlines",
                                     "disablePopover",
                                     "detectRTL",
                                     "requireCmdToCollapse",
                                     "scrollToEdit",
                                     "showPageBreaksInPreview",
                                     "showSelectionWordCount",
                                     "showEditMarker",
                                     "TOCTracksPosition",
                                     "showCurrentHeaderInPreview",
                                     "showHeaderLinkIcons",
                                     "toolbarHidden",
                                     "showReadingHighlightsWhenIdle",
                                     "readingHighlightSignature",
                                     "includeReadingHighlightsInPrint",
                                     "firstH1IsPageBreak",
                                     "h1IsPageBreak",
                                     "h2IsPageBreak",
                                     "hrIsPageBreak",
                                     "breakBeforeFootnotes",
                                     "footnotesAtPageBottom",
                                     "fixWidows",
                                     "fixOrphans",
                                     "autoHyphenate",
                                     "limitTextWidth",
                                     "limitTextWidthPixels"};
    return keys;
}

// Keys whose change means the document must be rendered again.
const QStringList& rerenderKeys() {
    // A change to one of these sets m_shouldReload and, once the document is past initialization,
    // queues loadFromBaseURL().
    static const QStringList keys = {"includeMermaid",
                                     "panZoomMermaid",
                                     "renderFencedSVG",
                                     "embediThoughtsAsMermaid",
                                     "embedFerventMindAsMermaid",
                                     "embedOPMLAsMermaid",
                                     "embedBikeAsMermaid",
                                     "embedTreeOutlinerAsMermaid",
                                     "treeOutlinerHeadingLevel"};
    return keys;
}

// The remaining keys are told apart one by one in observeDefaultsChange. A key added here also
// needs a branch there, otherwise its change is observed and then ignored; only names starting
// with "exclude" are picked up by prefix.
const QStringList& otherObservedKeys() {
    static const QStringList keys = {"previewBaseFontSize",
                                     "titlebarHidden",
                                     "showDiffs",
                                     "reverseDiffOrder",
                                     "readingSpeed",
                                     "inverseColors",
                                     "debugMode",
                                     "debugLevel",
                                     "analyzeReadability",
                                     "excludeBlockQuotesFromCounts",
                                     "excludeFootnotesFromCounts",
                                     "excludeVerbatimFromCounts",
                                     "defaultSyntaxStyle",
                                     "includeMathJax",
                                     "includeKatex",
                                     "showFullPathInWindowTitle",
                                     "statusBarShowsCharacterCount"};
    return keys;
}

}  // namespace

// The three lists share no key, and must stay that way: registerDefaultsObservers adds one
// observer per entry, so a key in two lists would have each change handled twice, both times by
// the first branch that matches.
QStringList vtdocument::observedDefaultsKeys() {
    return pageConfigurationKeys() + rerenderKeys() + otherObservedKeys();
}

// Returned as a shared pointer, so a caller that keeps its copy holds the same set of services to
// the end of its work even if setServices() installs another meanwhile.
std::shared_ptr<VTDocumentServices> MarkdownDocument::services() {
    return VTDocumentServices::current();
}

void MarkdownDocument::setServices(std::shared_ptr<VTDocumentServices> services) {
    VTDocumentServices::install(std::move(services));
}

namespace {
// Raised in the constructor and lowered at the start of the destructor. It is atomic, so
// liveDocumentCount() can read it without a lock.
std::atomic<int> g_liveDocuments{0};
}  // namespace

// A document that has been closed but not yet deleted still counts here, because close() leaves
// the counter alone.
int vtdocument::liveDocumentCount() {
    return g_liveDocuments.load();
}

// Relies on m_settings, which the constructor sets in its first statement, before any observer or
// creation hook can ask for it.
VTDocumentSettings& VTDocumentSettings::of(const MarkdownDocument& document) {
    return *document.m_state->m_settings;
}

bool MarkdownDocument::useCustomPreprocessor() const {
    return m_state->m_settings->m_useCustomPreprocessor;
}

bool MarkdownDocument::highlightRepeats() const {
    return m_state->m_settings->m_highlightRepeats;
}

// The render texts are handed the document's own mutex instead of one of their own, so that mutex
// has to outlive this state object.
MarkdownDocumentState::MarkdownDocumentState(QRecursiveMutex& documentLock)
    : m_renderTexts(documentLock) {}

MarkdownDocumentState::~MarkdownDocumentState() = default;

// The order of the steps matters: settings, render anchor, observers, creation hooks, operation
// queues, then the starting values of the fields. Two steps, the home folder and the custom style
// check, are only posted to the main thread here and run after construction. Preferences copied
// into settings are a snapshot taken at this moment.
MarkdownDocument::MarkdownDocument(QObject* parent)
    : QObject(parent),
      m_state(std::make_unique<MarkdownDocumentState>(m_lock)),
      m_watch(std::make_unique<VTDocumentWatch>(*this)) {
    // First: what runs below (observers, creation hooks) may read the settings.
    m_state->m_settings = &m_components.obtain<VTDocumentSettings>(
        [] { return std::make_unique<VTDocumentSettings>(); });
    VTDocumentSettings& settings = *m_state->m_settings;
    ++g_liveDocuments;
    auto& d = defaults();
    // This one copy serves the whole constructor and is also captured by the posted style check
    // below.
    auto neighbours = services();
    // What a document's renders free goes back to the system when its window closes.
    platform::keepHeapsTrimmed();

    // Renders hold the document through this anchor; a deletion they defer is posted back to
    // the main thread by the last of them.
    m_state->m_renderAnchor = std::make_shared<VTRenderAnchor>(this, [this] { deleteLater(); });
    // From here on notifications and preference changes can reach the document, although the
    // queues do not exist yet; cancelBackgroundAnalysis() tests each queue for null for such early
    // calls.
    addObservers(true);
    // The layers above prepare for the document (the render front end, once per set of its
    // services).
    VTDocumentCreation::runHooks(*this);

    m_state->m_readabilityOperations =
        std::make_unique<platform::OperationQueue>(QStringLiteral("Statistics and Readability"));
    m_state->m_miniMapOperations =
        std::make_unique<platform::OperationQueue>(QStringLiteral("MiniMap processing"));
    // With a limit of one, mini map operations never overlap. The processing queue gets the same
    // limit, while the readability queue keeps its default.
    m_state->m_miniMapOperations->setMaxConcurrentOperationCount(1);
    m_state->m_processingOperations =
        std::make_unique<platform::OperationQueue>(QStringLiteral("Processing"));
    m_state->m_processingOperations->setMaxConcurrentOperationCount(1);

    settings.m_processCriticMarkup = d.boolForKey(QStringLiteral("shouldLoadCritic"));
    // Both conditions must hold: with the preference on but no custom processor available, the
    // flag stays false. The preprocessor below follows the same rule, and neither preference is
    // among observedDefaultsKeys(), so a later change does not arrive through
    // observeDefaultsChange.
    settings.m_useCustomProcessor = d.boolForKey(QStringLiteral("customProcessorDefault")) &&
                           neighbours->customProcessorAvailable();
    settings.m_useCustomPreprocessor = d.boolForKey(QStringLiteral("customPreprocessorDefault")) &&
                              neighbours->customPreprocessorAvailable();
    settings.m_highlightMarkupErrors = d.boolForKey(QStringLiteral("shouldHighlightMarkupErrors"));

    setIncludedFiles({});
    m_watch->m_adjustedImages.clear();
    m_watch->removeAllTimestamps();
    VTPageReadiness& readiness = VTPageReadiness::of(*this);
    readiness.m_previewContentLoaded = false;
    readiness.m_previewWatchArmedThisLoad = false;

    m_watch->initFileWatcher();

    flags().m_firstLoad = true;
    flags().m_statsNeedUpdate = true;
    flags().m_showingError = false;
    setVeryFirstLoad(true);
    flags().m_shouldReload = true;
    renderTexts().setFileSize(0);
    m_state->m_clipboardSaved = true;

    // The flag starts as false whatever the preference says; the stored analyzeReadability value
    // is passed to createStatisticsStore further down.
    settings.m_analyzeReadability = false;
    VTProofingSwitches::of(*this).m_grammarShowing =
        d.boolForKey(QStringLiteral("shouldCheckGrammar"));
    settings.m_proofing = false;
    neighbours->enableProofingMenuItems(*this, d.boolForKey(QStringLiteral("proofingEnabled")));

    settings.m_highlightRepeats = false;
    m_watch->m_isChangedFileInFolder = m_watch->m_watching = false;
    flags().m_hardRefresh = true;

    flags().m_isUpdating = false;
    // Both entries exist from the start with empty text, so a reader of statsProgress() finds the
    // two keys before any statistics have run.
    m_state->m_statsProgress = {{QStringLiteral("progress"), QString()},
                                {QStringLiteral("title"), QString()}};
    m_state->m_strippedString.clear();

    // The real home folder, not a sandbox's (the application controller knows it).
    QPointer<MarkdownDocument> self(this);
    // The document may be deleted before this block runs, so it holds a QPointer, which turns null
    // on deletion, and not a bare this. If there is no controller or the path is empty, the home
    // folder is left as it was.
    platform::dispatchMainAsync([self] {
        if (!self) return;
        if (auto controller = VTApplicationController::shared()) {
            const QString home = controller->rsPathToNativeHomeDirectory();
            if (!home.isEmpty()) self->setHomeDir(home);
        }
    });

    // Captures the services and not the document, so the check still runs, on a live object, when
    // the document is gone by then.
    platform::dispatchMainAsync([neighbours] { neighbours->validateCustomStyles(); });

    const std::optional<QString> caches = TW::applicationCacheDirectory();
    m_state->m_watcherFolder =
        VTPath::appendingPathComponent(caches.value_or(QString()), QStringLiteral("Watchers"));
    {
        // The list of open bookmarks is guarded by the document lock;
        // stopSecurityScopedAccessOnClose takes the same lock to copy it.
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        VTIncludeState::of(*this).m_openSecurityBookmarks.clear();
    }
    rerollLoadVersion();

    VTStreamingPasteboard& streaming = VTStreamingPasteboard::of(*this);
    streaming.m_isWatchingClipboard = false;
    streaming.m_pasteboard =
        std::make_unique<platform::NamedPasteboard>(QStringLiteral("vtStreamingPreview"));

    setHTMLBaseURL(QString());
    settings.m_outlineMode = settings.m_outlineModeAPA = settings.m_outlineModeDecimal = false;
    VTPreviewStyleState& style = VTPreviewStyleState::of(*this);
    // The largest qint64 cannot match a real position in a list, as 0 could. Together with the
    // cleared identifier it means that no preview style is active yet.
    style.m_activePreviewStyleIndex = std::numeric_limits<qint64>::max();
    style.m_activePreviewStyleIdentifier.clear();

    settings.m_highlightNewDocuments = d.boolForKey(QStringLiteral("alwaysHighlightNewDocuments"));

    VTIncludeState::of(*this).setMetaBaseURL(QUrl());
    settings.m_nonLatin = false;

    neighbours->createStatisticsStore(*this, d.boolForKey(QStringLiteral("analyzeReadability")));
    // The tag belongs to this document until the destructor gives it back through
    // releaseSpellDocumentTag.
    settings.m_spellTag = neighbours->uniqueSpellDocumentTag();

    // Uses find and tests the result, so the identifier is cleared only if that component already
    // exists, for example because a creation hook made it.
    if (auto* uniqueID = components().find<VTDocumentUniqueID>()) uniqueID->clearUniqueDocID();
    // Holds only the region part of the locale, such as US for en_US, not the language.
    settings.m_mainLocale = vtdocument::getLocale();
    setOriginalFileLocation(QString());
}

// Repeats much of close(), because a document can be deleted without having been closed. After a
// close the repeated steps find little to do: the token lists, for example, are already empty.
// Everything that needs the document's state runs in this body, since the members are destroyed
// only after it ends.
MarkdownDocument::~MarkdownDocument() {
    --g_liveDocuments;
    auto neighbours = services();
    neighbours->teardownForClose(*this);
    DDLogInfo(QStringLiteral("[MarsEdit Book] MarkdownDocument dealloc called for: %1, fileURL: %2")
                  .arg(QStringLiteral("MarkdownDocument(0x%1)").arg(quintptr(this), 0, 16),
                       fileURL().toString()));
    // Set before the observers are removed: addObservers(true) returns at once while this flag is
    // on, so nothing called during teardown can register the document again.
    flags().m_isDeallocating = true;
    cancelBackgroundAnalysis();
    flags().m_shouldReload = false;
    neighbours->releaseSpellDocumentTag(m_state->m_settings->m_spellTag);
    defaults().synchronize();
    addObservers(false);
    m_watch->stopMonitoringFile();
    VTStreamingPasteboard::of(*this).stopCheckingPasteboard();
    VTDocumentViewCoordinator::sharedCoordinator().unregisterDocument(this);
    // Has to come while the include state still exists, as that is where the list of opened paths
    // is kept.
    MarkdownDocumentSteps::stopSecurityScopedAccessOnClose(*this);
    if (m_state->m_renderAnchor) {
        // The wait blocks the deleting thread and looks again every 5 ms until the count of
        // running bodies reaches zero. Only then is the anchor cleared, so a running render keeps
        // its document until it has finished.
        if (m_state->m_renderAnchor->activeBodies() > 0) {
            // Only a direct delete gets here with a render running (closing defers the
            // deletion); the body must not outlive the fields it uses.
            DDLogError(QStringLiteral("Document deleted while its render runs; waiting for it"));
            while (m_state->m_renderAnchor->activeBodies() > 0) QThread::msleep(5);
        }
        m_state->m_renderAnchor->clear();
    }
    // The queues are cancelled and joined on a thread of their own.
    MarkdownDocumentSteps::releaseQueuesOffMainThread(*this);
}

// Balances the file access opened while the document was in use. Each entry in the list is stopped
// once, so a path listed twice is stopped twice. The destructor calls this; close() does not.
void MarkdownDocumentSteps::stopSecurityScopedAccessOnClose(MarkdownDocument& doc) {
    QStringList paths;
    {
        // The list is copied under the lock and worked through without it, so other threads are
        // not held up while bookmarks are looked up and access is stopped.
        std::lock_guard<QRecursiveMutex> guard(doc.m_lock);
        paths = VTIncludeState::of(doc).m_openSecurityBookmarks;
    }
    // Looked up without any prompt: a closing window must never ask for access.
    for (const QString& path : paths) {
        DDLogDebug(QStringLiteral("Closing secure access to %1").arg(path));
        QUrl handle = VASandboxFileAccess::getSecurityBookmarkForPath(path);
        if (handle.isEmpty()) handle = QUrl::fromLocalFile(path);
        VASandboxFileAccess::stopAccessingSecurityScopedResource(handle);
    }
    // Access to the root folder is tied to this preference and not to the list above, so it is
    // stopped separately, with the same fallback to a file URL.
    if (defaults().boolForKey(QStringLiteral("permissionGranted"))) {
        QUrl handle = VASandboxFileAccess::getSecurityBookmarkForPath(QStringLiteral("/"));
        if (handle.isEmpty()) handle = QUrl::fromLocalFile(QStringLiteral("/"));
        VASandboxFileAccess::stopAccessingSecurityScopedResource(handle);
    }
}

// Stops whatever could still call into the document, then announces the closing. Deletion is a
// separate, later step.
void MarkdownDocument::close() {
    // A second call returns here, so documentWillClose is emitted at most once.
    if (m_state->m_closed) return;
    m_state->m_closed = true;
    flags().m_isDeallocating = true;
    // Moves the generation on, so a watch reload that kept an earlier number can see that it is
    // out of date.
    incrementWatchReloadGeneration();
    cancelBackgroundAnalysis();
    flags().m_shouldReload = false;
    addObservers(false);
    m_watch->stopMonitoringFile();
    VTStreamingPasteboard::of(*this).stopCheckingPasteboard();
    // Emitted last, so slots find a document whose observers are gone, whose file monitoring has
    // stopped and whose background work has been cancelled.
    Q_EMIT documentWillClose();
}

// bounded(10000) yields 0 to 9999, so the version lies between 99999 and 109998. The number is
// random and not counted up: two rolls can give the same value, and a larger one is not a newer
// one.
void MarkdownDocument::rerollLoadVersion() {
    m_state->m_loadVersion = 99999 + qint64(QRandomGenerator::global()->bounded(10000));
}

// Removes everything up to the last underscore, because \S+ takes as much as it can: en_US gives
// US and zh_Hant_TW gives TW. An identifier without an underscore, such as C, comes back
// unchanged.
QString vtdocument::regionOfLocaleIdentifier(const QString& identifier) {
    static const QRegularExpression prefix(QStringLiteral("\\S+_"));
    QString region = identifier;
    region.replace(prefix, QString());
    return region;
}

QString vtdocument::getLocale() {
    return vtdocument::regionOfLocaleIdentifier(QLocale().name());
}

// Returns a copy made under the document lock, so a reader on another thread cannot meet the
// string halfway through setCssPath().
QString VTPreviewStyleState::cssPath() const {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    return m_cssPath;
}

void VTPreviewStyleState::setCssPath(const QString& path) {
    std::lock_guard<QRecursiveMutex> guard(m_document.documentLock());
    m_cssPath = path;
}

// ---- Background work ----

void MarkdownDocument::cancelBackgroundAnalysis() {
    // Drops the delayed calls registered for this object. The readingSpeed refresh in
    // observeDefaultsChange captures a bare this, so it must not stay pending once the document
    // goes away.
    platform::cancelPrevious(this);
    auto neighbours = services();
    neighbours->cancelStatistics(*this);
    // The queues are created in the constructor after the observers and creation hooks, so a
    // cancel coming from one of those finds null pointers here.
    if (m_state->m_processingOperations) m_state->m_processingOperations->cancelAllOperations();
    if (m_state->m_miniMapOperations) m_state->m_miniMapOperations->cancelAllOperations();
    if (m_state->m_readabilityOperations) m_state->m_readabilityOperations->cancelAllOperations();
}

// ---- Observers ----

void MarkdownDocument::addObservers(bool add) {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!add) {
        // Removal does not look at m_observersAdded. On empty lists the loops do nothing, which
        // lets both close() and the destructor call it.
        for (const quint64 token : std::as_const(m_state->m_notificationTokens))
            center.removeObserver(token);
        m_state->m_notificationTokens.clear();
        for (const quint64 token : std::as_const(m_state->m_defaultsTokens))
            defaults().removeObserver(token);
        m_state->m_defaultsTokens.clear();
        for (const QMetaObject::Connection& c : std::as_const(m_state->m_connections))
            disconnect(c);
        m_state->m_connections.clear();
        // Allows a later addObservers(true) to register afresh, unless m_isDeallocating has been
        // set in the meantime.
        m_state->m_observersAdded = false;
        return;
    }
    // A second registration would add another set of tokens, and each notification would then be
    // handled twice.
    if (flags().m_isDeallocating || m_state->m_observersAdded) return;
    m_state->m_observersAdded = true;

    QPointer<MarkdownDocument> self(this);
    // Registers one handler and keeps its token for removal. The wrapper checks the QPointer and
    // passes the document in as a reference, so the handlers below capture nothing and are skipped
    // once the document is gone. Those that need the services ask for them when the notification
    // arrives.
    auto on = [&](const char* name, const void* sender, auto handler) {
        m_state->m_notificationTokens << center.addObserver(
            QLatin1String(name), sender, [self, handler](const platform::Notification& n) {
                if (self) handler(*self, n);
            });
    };
    on("preferencesUpdatedNotification", nullptr,
       [](MarkdownDocument& d, const platform::Notification&) {
           services()->preferenceUpdateHandler(d);
       });
    on("styleMenuUpdatedNotification", nullptr,
       [](MarkdownDocument& d, const platform::Notification&) { services()->refreshStyleMenu(d); });
    on("styleFileSavedNotification", nullptr,
       [](MarkdownDocument& d, const platform::Notification& n) {
           VTDocumentPreviewCalls::current().styleFileSaved(d, n);
       });
    on("highContrastUpdated", nullptr, [](MarkdownDocument& d, const platform::Notification&) {
        services()->updateHighContrastOnChange(d);
    });
    // The sender given here is this document, where the other registrations pass nullptr. The
    // handler empties the readability queue of its own document.
    on("PDFExportCancelled", this, [](MarkdownDocument& d, const platform::Notification&) {
        d.readabilityOperations().cancelAllOperations();
    });
    on(platform::kUserDefaultsDidChangeNotification, nullptr,
       [](MarkdownDocument& d, const platform::Notification&) {
           QPointer<MarkdownDocument> doc(&d);
           // The reference d is valid only during the handler, so the posted block carries a new
           // QPointer and tests it again when it runs.
           platform::dispatchMainAsync([doc] {
               if (doc) doc->refreshWindowTitle();
           });
       });

    // The desktop's dark or light appearance.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Made only when the application object is a QGuiApplication; under a plain
        // QCoreApplication these two connections do not exist. Passing this as the context lets Qt
        // drop them with the document, which is why the lambdas can capture it directly.
        m_state->m_connections << connect(
            &platform::AppearanceSource::shared(), &platform::AppearanceSource::appearanceChanged,
            this, [this](bool) { services()->updateHighContrastOnChange(*this); });
        m_state->m_connections << connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                          [this](Qt::ApplicationState state) {
                                              if (state == Qt::ApplicationActive)
                                                  m_watch->applicationDidBecomeActiveForImageEdit();
                                          });
    }
    MarkdownDocumentSteps::registerDefaultsObservers(*this);
}

// Adds one observer per key and stores each token in m_defaultsTokens, 26 + 9 + 17 = 52 for a
// document. addObservers(false) removes them all.
void MarkdownDocumentSteps::registerDefaultsObservers(MarkdownDocument& doc) {
    QPointer<MarkdownDocument> self(&doc);
    for (const QString& key : vtdocument::observedDefaultsKeys()) {
        doc.m_state->m_defaultsTokens << defaults().addObserver(
            key, [self](const QString& k, const QVariant& oldValue, const QVariant& newValue) {
                if (self) self->observeDefaultsChange(k, oldValue, newValue);
            });
    }
}

// Sorts a change by key: page configuration first, then keys that need a new render, then single
// keys. The first two groups return early. Most page and window work is posted through onMain,
// while some branches act directly in the call.
void MarkdownDocument::observeDefaultsChange(const QString& key, const QVariant& oldValue,
                                             const QVariant& newValue) {
    (void)oldValue;
    auto& d = defaults();
    // The queued connection posts the work to the document's thread even when the caller is
    // already on it, so it runs after the current preference change has been delivered. With the
    // document as context, Qt discards the call if the document is destroyed first.
    auto onMain = [this](std::function<void(MarkdownDocument&)> fn) {
        QMetaObject::invokeMethod(
            this, [this, fn] { fn(*this); }, Qt::QueuedConnection);
    };
    if (pageConfigurationKeys().contains(key)) {
        DDLogWarn(QStringLiteral("Updating preference for %1").arg(key));
        onMain([key](MarkdownDocument& doc) {
            doc.safeExecuteJavaScript(QStringLiteral("Vantry.config.update()"));
            // Without a window only the page is told; the two header and toolbar updates are
            // skipped.
            if (VTDocumentWindow* w = doc.documentWindow()) {
                if (key == QLatin1String("showCurrentHeaderInPreview"))
                    w->updateCurrentHeaderBarVisibility();
                if (key == QLatin1String("toolbarHidden")) w->toolbarVisibilityChanged();
            }
        });
        return;
    }
    if (rerenderKeys().contains(key)) {
        // Set at once, even during initialization, when no load is queued: the wish to reload is
        // recorded although nothing starts here.
        flags().m_shouldReload = true;
        if (!flags().m_isInitializing) onMain([](MarkdownDocument& doc) { doc.loadFromBaseURL(); });
        return;
    }
    // Only meaningful for the on/off keys. A removed preference arrives as an invalid QVariant,
    // which converts to false.
    const bool on = newValue.toBool();
    if (key == QLatin1String("previewBaseFontSize")) {
        onMain([](MarkdownDocument& doc) {
            // The script tests for previewFontSize before calling it, so a page that has not
            // defined it ignores the change without an error.
            doc.safeExecuteJavaScript(
                QStringLiteral("if (window.Vantry && Vantry.previewFontSize) { "
                               "Vantry.previewFontSize.apply(); }"));
        });
    } else if (key == QLatin1String("titlebarHidden")) {
        onMain([](MarkdownDocument& doc) {
            if (VTDocumentWindow* w = doc.documentWindow()) w->updateCurrentHeaderBarVisibility();
        });
    } else if (key == QLatin1String("showDiffs")) {
        onMain([on](MarkdownDocument& doc) {
            doc.safeExecuteJavaScript(
                QStringLiteral("Vantry.document.toggleDiffMarkers(%1);").arg(boolText(on)));
        });
    } else if (key == QLatin1String("reverseDiffOrder")) {
        onMain([on](MarkdownDocument& doc) {
            doc.safeExecuteJavaScript(
                QStringLiteral("Vantry.document.setReverseDiffOrder(%1);").arg(boolText(on)));
        });
    } else if (key == QLatin1String("readingSpeed")) {
        // Cancelling the pending refresh before scheduling a new one merges a burst of changes:
        // with changes at 0, 50 and 100 ms only one refresh runs, at about 300 ms. The same name
        // must be used in both calls, as it is what pairs them.
        platform::cancelPrevious(this, QStringLiteral("refreshStatisticsForReadingSpeedChange"));
        platform::performAfterDelay(
            this, QStringLiteral("refreshStatisticsForReadingSpeedChange"), 200, [this] {
                // The speed is read from the preferences when the delay ends, so the last value of
                // a burst is the one used.
                services()->statisticsSettingChanged(*this, QStringLiteral("readingSpeed"),
                                                     defaults().objectForKey("readingSpeed"));
            });
    } else if (key == QLatin1String("inverseColors")) {
        services()->updateHighContrastOnChange(*this);
    } else if (key == QLatin1String("debugMode")) {
        // Switching debug mode on sends the stored level, switching it off sends 0. With a stored
        // level of 3 the page gets setDebug(3) and later setDebug(0).
        const qint64 level = on ? d.integerForKey(QStringLiteral("debugLevel")) : 0;
        safeExecuteJavaScript(QStringLiteral("Vantry.config.setDebug(%1)").arg(level));
    } else if (key == QLatin1String("debugLevel")) {
        safeExecuteJavaScript(QStringLiteral("Vantry.config.setDebug(%1)").arg(newValue.toLongLong()));
    } else if (key == QLatin1String("analyzeReadability") ||
               key.startsWith(QLatin1String("exclude"))) {
        services()->statisticsSettingChanged(*this, key, newValue);
    } else if (key == QLatin1String("defaultSyntaxStyle")) {
        // Converted to text before posting, so the queued call carries its own copy. The script
        // template has no quotes around its placeholder because jsonStringLiteral supplies the
        // quoted, escaped form.
        const QString style = newValue.toString();
        onMain([style](MarkdownDocument& doc) {
            doc.safeExecuteJavaScript(
                QStringLiteral("Vantry.theme.setSyntaxStyle(%1);").arg(VTNSString::jsonStringLiteral(style)));
        });
    } else if (key == QLatin1String("includeMathJax") || key == QLatin1String("includeKatex")) {
        // The two are exclusive.
        if (on) {
            // Switching one on switches the other off; switching one off changes nothing else, so
            // both can be off.
            const QString other = key == QLatin1String("includeMathJax")
                                      ? QStringLiteral("includeKatex")
                                      : QStringLiteral("includeMathJax");
            // The write brings this method back for the other key, now with on false, so it ends
            // there and the two cannot keep toggling each other. The test spares further open
            // documents the write once the first has made it.
            if (d.boolForKey(other)) d.setBool(false, other);
        }
    } else if (key == QLatin1String("showFullPathInWindowTitle")) {
        onMain([](MarkdownDocument& doc) { doc.refreshWindowTitle(); });
    } else if (key == QLatin1String("statusBarShowsCharacterCount")) {
        onMain([](MarkdownDocument& doc) {
            if (VTDocumentWindow* w = doc.documentWindow()) w->updateStatusBarCountDisplay();
        });
    }
}

// Plain reads and writes of the document's fields.
qint64 MarkdownDocument::loadVersion() const {
    return m_state->m_loadVersion;
}
// Returns the number after the increase, so a caller can keep it and later compare it with the
// current one to learn whether its work has been overtaken.
quint64 MarkdownDocument::incrementWatchReloadGeneration() {
    return ++m_state->m_watchReloadGeneration;
}
// This and the two accessors below dereference without a test. They may be called only after the
// constructor has created the queues and before the destructor hands them over for release.
platform::OperationQueue& MarkdownDocument::processingOperations() {
    return *m_state->m_processingOperations;
}
platform::OperationQueue& MarkdownDocument::miniMapOperations() {
    return *m_state->m_miniMapOperations;
}
platform::OperationQueue& MarkdownDocument::readabilityOperations() {
    return *m_state->m_readabilityOperations;
}
// Hands out a copy; changing it does not alter the document's own progress values.
QVariantMap MarkdownDocument::statsProgress() const {
    return m_state->m_statsProgress;
}
