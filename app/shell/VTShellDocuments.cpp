/*
 * Answers the shell's questions about open documents and carries out its commands on them, in two
 * layers. The base class works from generic QObject documents, their file URLs and dynamic
 * properties, and gives plain answers where there is no page to ask. The derived class casts each
 * object to MarkdownDocument and passes the call to the shared document controller, the preview
 * window or the per-document helper concerned, falling back to the base or to an empty answer when
 * the cast fails. Constructing the derived class installs the window factory in the shared
 * controller, and that factory consumes scroll positions stored beforehand for session
 * restoration. Completions of opening, and the fallback answers, are posted to the main queue, so
 * callers may finish their own work before being called back.
 */
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/VTPreprocessingStage.h"
#include "app/pipeline/VTScrollToEdit.h"
#include "app/shell/VTShellDocuments.h"

#include "app/export/MarkdownDocumentExportProfiles.h"

#include <QDir>
#include <QAction>
#include <QFileInfo>
#include <QPointF>

#include <cmath>
#include <memory>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTDocumentController.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTMenuValidation.h"
#include "app/preview/VTPageCommands.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/preview/VTWindowTitle.h"
#include "app/reading/VTFolderReview.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "app/export/MarkdownDocumentCopy.h"
#include "platform/core/Log.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/Workspace.h"

// Gives different spellings of one file a single URL to compare by. An existing file gets its
// canonical path, with symbolic links resolved. QFileInfo returns an empty canonical path for a
// missing file, so then only the text is cleaned: "/notes/a/../b.md" becomes "/notes/b.md". Remote
// URLs and empty paths come back unchanged.
QUrl VTShellDocuments::normalizedDocumentOpenURL(const QUrl& url) const {
    if (!url.isLocalFile()) return url;
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return url;
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                                   : canonical);
}

// A document matches when its own URL equals either the URL as given or its normalized form. The
// document's URL is not normalized here, so one held through a symbolic link is found only by that
// same spelling. The first match in list order wins.
QObject* VTShellDocuments::documentForURL(const QUrl& url) const {
    const QUrl normalized = normalizedDocumentOpenURL(url);
    for (QObject* document : documents()) {
        const QUrl own = fileURL(document);
        if (own == url || own == normalized) return document;
    }
    return nullptr;
}

void VTShellDocuments::runOpenCommand(AppController& controller) {
    controller.showFileOpenDialog();
}

// The last path component with its extension, taken from the virtual fileURL(); a document without
// a local file gives an empty name.
QString VTShellDocuments::displayName(const QObject* document) const {
    return QFileInfo(fileURL(document).toLocalFile()).fileName();
}

// Compares widget pointers with the windows that windows() lists, so a child widget inside such a
// window finds nothing. The const_cast is there because windows() is not a const method.
QObject* VTShellDocuments::documentForWindow(const QWidget* window) const {
    if (!window) return nullptr;
    for (QObject* document : documents())
        for (QWidget* w : const_cast<VTShellDocuments*>(this)->windows(document))
            if (w == window) return document;
    return nullptr;
}

// Asks the disk at each call: a document whose file has been deleted or moved, or whose URL is a
// folder, has no siblings to step through.
bool VTShellDocuments::supportsSiblingFileNavigation(const QObject* document) const {
    const QFileInfo info(fileURL(document).toLocalFile());
    return info.exists() && info.isFile();
}

// The loop walks the list windows() returned by value, so a window that goes away while closing
// does not disturb the iteration.
void VTShellDocuments::closeDocument(QObject* document) {
    for (QWidget* window : windows(document)) window->close();
}

// The base class keeps its per-document values as dynamic properties on the object itself, so they
// end with the document and need no cleanup. Setter and getter must use the same property name, as
// a misspelt one would read back as an empty text without any error.
void VTShellDocuments::setPendingDeepLinkHeadingId(QObject* document, const QString& headingId) {
    if (document) document->setProperty("vtPendingDeepLinkHeadingId", headingId);
}

QString VTShellDocuments::pendingDeepLinkHeadingId(const QObject* document) const {
    return document ? document->property("vtPendingDeepLinkHeadingId").toString() : QString();
}

// There is no page to wait for here, so the time-out is ignored and the answer comes on a later
// turn of the main queue. "Ready" means only that the document still exists by then; a null
// document therefore answers false.
void VTShellDocuments::waitForPreviewReady(QObject* document, double seconds,
                                           std::function<void(bool ready)> done) {
    (void)seconds;
    // The document may be deleted before the posted call runs; QPointer then turns null, and the
    // lambda never touches the object itself.
    QPointer<QObject> guard(document);
    platform::dispatchMainAsync([guard, done] {
        if (done) done(!guard.isNull());
    });
}

// Without a page the answer is an empty text, still delivered later, so callers see the same order
// of events as with a real page.
void VTShellDocuments::evaluatePageScript(QObject* document, const QString& script,
                                          std::function<void(const QString& answer)> done) {
    (void)document;
    (void)script;
    if (done) platform::dispatchMainAsync([done] { done(QString()); });
}

void VTShellDocuments::revealInFinder(QObject* document) {
    const QString path = fileURL(document).toLocalFile();
    if (!path.isEmpty()) platform::Workspace::revealFile(path);
}

// An override that was never set reads as an empty text, the same as one set to empty, so callers
// cannot tell these two apart.
QString VTShellDocuments::scriptingProcessorOverride(const QObject* document) const {
    return document ? document->property("vtScriptingProcessorOverride").toString() : QString();
}

QString VTShellDocuments::scriptingPreprocessorOverride(const QObject* document) const {
    return document ? document->property("vtScriptingPreprocessorOverride").toString() : QString();
}

// Both values are written together: passing an empty text for one of them clears it and does not
// keep its earlier value.
void VTShellDocuments::setScriptingProcessorOverrides(QObject* document, const QString& processor,
                                                      const QString& preprocessor) {
    if (!document) return;
    document->setProperty("vtScriptingProcessorOverride", processor);
    document->setProperty("vtScriptingPreprocessorOverride", preprocessor);
}

bool VTShellDocuments::processCriticMarkup(const QObject* document) const {
    return document && document->property("vtProcessCriticMarkup").toBool();
}

void VTShellDocuments::setProcessCriticMarkup(QObject* document, bool on) {
    if (document) document->setProperty("vtProcessCriticMarkup", on);
}

// The path must exist. A plain file qualifies, and so does a folder whose suffix is "textbundle"
// in any case: the folder "Notes.TextBundle" passes, while the folder "Notes" does not.
bool VTShellDocuments::supportsFolderReview(const QObject* document) const {
    const QFileInfo info(fileURL(document).toLocalFile());
    return info.exists() && (info.isFile() || info.suffix().compare(QLatin1String("textbundle"),
                                                                     Qt::CaseInsensitive) == 0);
}

// ---------------------------------------------------------------------------------------------

namespace {
// The one place where a generic document becomes a MarkdownDocument. It returns null for a null
// pointer and for objects of another class, and the methods below rely on that for their
// fallbacks. The const_cast lets const queries reach accessors that need a non-const document, so
// those queries must not change it.
MarkdownDocument* markdownDocument(const QObject* document) {
    return qobject_cast<MarkdownDocument*>(const_cast<QObject*>(document));
}
}  // namespace

// The controller pointer is kept for the shell, and the factory set here makes the preview window
// for a document the shared controller displays.
VTDocumentControllerDocuments::VTDocumentControllerDocuments(AppController* controller)
    : m_controller(controller) {
    // The factory is held by the shared controller and could be called after either object is
    // gone. Guarded pointers let it still build a window then, just without restored scrolling or
    // the session and menu work.
    QPointer<AppController> owner = controller;
    QPointer<VTDocumentControllerDocuments> self(this);
    // The shell's window factory: the controller's windows follow the tabbing preference and
    // changes to the set of windows (and where they are scrolled to) keep the saved session
    // current.
    VTDocumentController::shared().setWindowFactory([owner, self](MarkdownDocument* document) {
        auto* window = new VTPreviewWindow(document);
        // The window frees itself when closed. The destroyed signal connected below then fires,
        // which is how a closed window reaches the saved session.
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (self) {
            // A window of the last session opens where its reader left it.
            const QVariantMap restored = self->m_pendingRestorationStates.take(
                self->normalizedDocumentOpenURL(document->fileURL()));
            const QVariant scroll = restored.value(QStringLiteral("scrollPosition"));
            // The saved state is loosely typed data. A missing map, a coordinate that is no
            // number, or an infinite or NaN value leaves the window at its default position.
            // Negative values are raised to zero: x = -12 and y = 340 restore to (0, 340).
            if (scroll.canConvert<QVariantMap>()) {
                const QVariantMap point = scroll.toMap();
                bool xOK = false, yOK = false;
                const double x = point.value(QStringLiteral("x")).toDouble(&xOK);
                const double y = point.value(QStringLiteral("y")).toDouble(&yOK);
                if (xOK && yOK && std::isfinite(x) && std::isfinite(y))
                    window->restoreScrollOrigin(QPointF(std::max(0.0, x), std::max(0.0, y)));
            }
        }
        if (owner) {
            // Tabbing and the menu are set up before the window is brought to the front below, so
            // it already follows the preference when it appears.
            owner->applyDocumentTabbingPreferenceToWindow(window);
            owner->installMainMenuInWindow(window);
            // The application controller is the context object of this connection, so Qt drops the
            // connection when the controller is destroyed.
            QObject::connect(window, &QObject::destroyed, owner.data(),
                             [owner] { if (owner) owner->scheduleSessionSave(); });
            // The last position seen is shared by later calls of the lambda. It starts at (-1,
            // -1), which no page at its top or scrolled down reports, so even a first valid state
            // of (0, 0) counts as a change and schedules a save.
            auto last = std::make_shared<QPointF>(-1, -1);
            VTPageBridge* bridge = window->bridge();
            QObject::connect(bridge, &VTPageBridge::pageStateChanged, owner.data(), [owner, bridge, last] {
                const VTPageState state = bridge->pageState();
                const QPointF now(state.scrollX, state.scrollY);
                // Page states also change for reasons other than scrolling. Only a valid state
                // with a new position gets through, so those other changes do not schedule a
                // session save.
                if (!owner || !state.valid || now == *last) return;
                *last = now;
                owner->scheduleSessionSave();
            });
        }
        // The window is shown first and the content loaded after it, so the load already has a
        // window to report to. The closing session save then records the new window.
        platform::orderFrontNewWindow(window, true);
        document->loadFromBaseURL();
        if (owner) owner->scheduleSessionSave();
    });
}

// Uses the controller's own rule in place of the base one, so that keys and lookups here agree
// with how the controller identifies its documents.
QUrl VTDocumentControllerDocuments::normalizedDocumentOpenURL(const QUrl& url) const {
    return VTDocumentController::normalizedDocumentOpenURL(url);
}

void VTDocumentControllerDocuments::openDocument(const QUrl& url, bool display,
                                                 OpenCompletion completion) {
    open(url, display, std::move(completion), false);
}

void VTDocumentControllerDocuments::openDocumentForScript(const QUrl& url, bool display,
                                                          OpenCompletion completion) {
    open(url, display, std::move(completion), true);
}

// Shared body of both ways to open. The flag picks one of two controller methods by member
// pointer, which works only as long as both keep the same signature.
void VTDocumentControllerDocuments::open(const QUrl& url, bool display, OpenCompletion completion, bool quietly) {
    QPointer<VTDocumentControllerDocuments> self(this);
    const auto opening = quietly ? &VTDocumentController::openDocumentQuietlyWithContentsOfURL
                                 : &VTDocumentController::openDocumentWithContentsOfURL;
    (VTDocumentController::shared().*opening)(
        url, display,
        [self, completion](MarkdownDocument* document, bool alreadyOpen, const VTError& error) {
            OpenResult result;
            // On an error the result carries no document, even if the controller handed one over,
            // so a completion can take a non-null document as success.
            result.document = error.isNull() ? document : nullptr;
            result.wasAlreadyOpen = alreadyOpen;
            result.error = error;
            // Between the controller's answer and the posted completion the document may be
            // closed. The guarded pointer notices this, and the result's raw pointer is cleared
            // before the completion can see it.
            QPointer<MarkdownDocument> opened(document);
            // The controller may answer at once; the shell's completions always run later.
            platform::dispatchMainAsync([self, completion, result, opened]() mutable {
                // If this object has been destroyed in the meantime the completion is dropped, not
                // called with an error; callers must not count on it during shutdown.
                if (!self || !completion) return;
                if (!opened) result.document = nullptr;
                completion(result);
            });
        });
}

QList<QObject*> VTDocumentControllerDocuments::documents() const {
    QList<QObject*> list;
    for (MarkdownDocument* document : VTDocumentController::shared().documents()) list << document;
    return list;
}

// Normalizes before asking, so a path through a symbolic link can find the document already open
// under its real path.
QObject* VTDocumentControllerDocuments::documentForURL(const QUrl& url) const {
    return VTDocumentController::shared().documentForURL(normalizedDocumentOpenURL(url));
}

QUrl VTDocumentControllerDocuments::fileURL(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? markdown->fileURL() : QUrl();
}

QString VTDocumentControllerDocuments::displayName(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? markdown->displayName() : QString();
}

// Gives a list of one window or an empty one, never a null entry, so callers loop without checks.
// A document that has no window, or whose window has no widget yet, gives the empty list.
QList<QWidget*> VTDocumentControllerDocuments::windows(QObject* document) {
    MarkdownDocument* markdown = markdownDocument(document);
    VTDocumentWindow* window = markdown ? markdown->documentWindow() : nullptr;
    if (!window || !window->windowWidget()) return {};
    return {window->windowWidget()};
}

void VTDocumentControllerDocuments::showWindows(QObject* document) {
    for (QWidget* window : windows(document)) platform::orderFrontNewWindow(window, true);
}

// The counterpart of the window factory: it writes {"scrollPosition": {"x": ..., "y": ...}}, the
// exact keys the factory reads, so a change on one side needs the same change on the other.
// Without a preview window the map is empty, which setPendingWindowRestorationState() takes as
// nothing to restore.
QVariantMap VTDocumentControllerDocuments::windowRestorationState(QObject* document) {
    MarkdownDocument* markdown = markdownDocument(document);
    const VTPreviewWindow* window = markdown ? VTPreviewWindow::forDocument(markdown) : nullptr;
    if (!window) return {};
    const QPointF at = window->readingPosition();
    return {{QStringLiteral("scrollPosition"),
             QVariantMap{{QStringLiteral("x"), at.x()}, {QStringLiteral("y"), at.y()}}}};
}

// Must be called before the document's window is made, since the factory looks the state up only
// once, while building it. An empty state removes an earlier entry for the same file, and a second
// state for that file replaces the first.
void VTDocumentControllerDocuments::setPendingWindowRestorationState(const QUrl& url,
                                                                     const QVariantMap& state) {
    const QUrl key = normalizedDocumentOpenURL(url);
    if (state.isEmpty())
        m_pendingRestorationStates.remove(key);
    else
        m_pendingRestorationStates.insert(key, state);
}

// Sets the title again from windowTitle(), which computes it from the document's present state; a
// document without a window is left alone.
void VTDocumentControllerDocuments::refreshWindowTitle(QObject* document) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown) return;
    if (VTDocumentWindow* window = markdown->documentWindow()) window->setDocumentTitle(windowTitle(document));
}

QString VTDocumentControllerDocuments::windowTitle(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? VTDocumentWindowTitle::of(*markdown).windowTitle() : QString();
}

// Lets the title helper add the view number to the caller's own text; for an object that is no
// MarkdownDocument the text comes back as given.
QString VTDocumentControllerDocuments::windowListTitle(const QObject* document, const QString& title) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? VTDocumentWindowTitle::of(*markdown).titleWithViewNumber(title) : title;
}

void VTDocumentControllerDocuments::closeDocument(QObject* document) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown) return;
    // Closing the window may delete the document. The guard is then null and the direct close
    // below is skipped, which would otherwise use a dangling pointer.
    QPointer<MarkdownDocument> guard(markdown);
    // Closing the window closes its document; a document without a window is closed directly.
    for (QWidget* window : windows(markdown)) window->close();
    if (guard) VTDocumentController::shared().closeDocument(guard);
}

void VTDocumentControllerDocuments::runJavascript(QObject* document, const QString& script) {
    if (MarkdownDocument* markdown = markdownDocument(document)) markdown->runJavascript(script);
}

void VTDocumentControllerDocuments::safeExecuteJavaScript(QObject* document, const QString& script) {
    if (MarkdownDocument* markdown = markdownDocument(document)) markdown->safeExecuteJavaScript(script);
}

// Here the heading id lives in the document's navigation object and not in the dynamic property
// the base class uses. The getter below reads the same object; overriding only one of the two
// would lose the id.
void VTDocumentControllerDocuments::setPendingDeepLinkHeadingId(QObject* document,
                                                                const QString& headingId) {
    if (VTPreviewNavigation* navigation = VTPreviewNavigation::forDocument(markdownDocument(document)))
        navigation->setPendingDeepLinkHeadingId(headingId);
}

QString VTDocumentControllerDocuments::pendingDeepLinkHeadingId(const QObject* document) const {
    VTPreviewNavigation* navigation = VTPreviewNavigation::forDocument(markdownDocument(document));
    return navigation ? navigation->getPendingDeepLinkHeadingId() : QString();
}

// Only a real preview window can wait for its page. Without one the answer is false, posted to the
// main queue; with one, the time-out and the callback are handed over to the window.
void VTDocumentControllerDocuments::waitForPreviewReady(QObject* document, double seconds,
                                                        std::function<void(bool ready)> done) {
    MarkdownDocument* markdown = markdownDocument(document);
    auto* window = markdown ? dynamic_cast<VTPreviewWindow*>(markdown->documentWindow()) : nullptr;
    if (!window) {
        if (done) platform::dispatchMainAsync([done] { done(false); });
        return;
    }
    window->waitForPreviewReadyForExportWithTimeout(seconds, std::move(done));
}

void VTDocumentControllerDocuments::setEmbeddedStyle(QObject* document, const QString& styleName) {
    if (MarkdownDocument* markdown = markdownDocument(document))
        VTPreviewStyleState::of(*markdown).setEmbeddedStyle(styleName);
}

void VTDocumentControllerDocuments::raiseAfterUpdate(QObject* document) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (auto* window = markdown ? dynamic_cast<VTPreviewWindow*>(markdown->documentWindow()) : nullptr)
        if (VTWindowChrome* chrome = window->chrome()) chrome->raiseAfterUpdate();
}

// Null when the key window belongs to no document, for example when a settings window is in front.
// The active window is asked for at each call and nothing is remembered.
QObject* VTDocumentControllerDocuments::currentDocument() const {
    // The document of the active window, when it is one of ours.
    for (MarkdownDocument* document : VTDocumentController::shared().documents())
        for (QWidget* window : const_cast<VTDocumentControllerDocuments*>(this)->windows(document))
            if (window == platform::keyWindow()) return document;
    return nullptr;
}

// When the document has a navigation object its answer is final, even when it is false. The base
// class's check of the file on disk is used only when there is none.
bool VTDocumentControllerDocuments::supportsSiblingFileNavigation(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    if (auto* navigation = markdown ? VTPreviewNavigation::forDocument(markdown) : nullptr)
        return navigation->vt_supportsSiblingFileNavigation();
    return VTShellDocuments::supportsSiblingFileNavigation(document);
}

// True means the request reached the document's navigation, not that the file could be opened;
// false means there was no navigation to ask.
bool VTDocumentControllerDocuments::openMarkdownDocumentInWindow(QObject* document,
                                                                 const QString& path) {
    MarkdownDocument* markdown = markdownDocument(document);
    auto* navigation = markdown ? VTPreviewNavigation::forDocument(markdown) : nullptr;
    if (!navigation) return false;
    navigation->openMarkdownDocument(path, false);
    return true;
}

// Routes a menu action by name, and the order of the tests matters: first the table of page
// commands, then the names handled here one by one, then the export commands, and last the window
// commands, which receive whatever nobody before them took. A name added to an earlier group hides
// the same name in a later one.
void VTDocumentControllerDocuments::performDocumentAction(QObject* document, const QString& action,
                                                          QAction* sender) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown) return;
    QString name = action;
    // Action names may carry a trailing colon, as in "zoomIn:", and the tests below use the bare
    // name. Only one colon is removed.
    if (name.endsWith(u':')) name.chop(1);
    // The document's own menu commands (zoom, the page's table of contents and sections,
    // link checks, revealing the file, the selection as what to find).
    using Command = void (VTPageCommands::*)();
    // Built once, at the first call, and shared by all documents. It holds member pointers and no
    // objects, so the command runs on the VTPageCommands of the document passed in.
    static const QHash<QString, Command> commands = {
        {QStringLiteral("zoomIn"), &VTPageCommands::zoomIn},
        {QStringLiteral("zoomOut"), &VTPageCommands::zoomOut},
        {QStringLiteral("zoomReset"), &VTPageCommands::zoomReset},
        {QStringLiteral("toggleTOC"), &VTPageCommands::toggleTOC},
        {QStringLiteral("collapseAllSections"), &VTPageCommands::collapseAllSections},
        {QStringLiteral("expandAllSections"), &VTPageCommands::expandAllSections},
        {QStringLiteral("checkAllLinks"), &VTPageCommands::checkAllLinks},
        {QStringLiteral("revealInFinder"), &VTPageCommands::revealInFinder},
        {QStringLiteral("useSelectionForFind"), &VTPageCommands::findWithSelection},
    };
    // Commands that take no argument run straight from the table; the sender is not looked at for
    // them.
    if (const auto command = commands.constFind(name); command != commands.cend()) {
        (VTPageCommands::of(*markdown).*command.value())();
    } else if (name == u"toggleIncludesChart") {
        VTPageCommands::of(*markdown).toggleIncludesChart();
    } else if (name == u"copyMarkdown") {
        MarkdownDocumentCopy::copyMarkdown(*markdown);
    } else if (name == u"copySource") {
        MarkdownDocumentCopy::copySource(*markdown);
    } else if (name == u"copyRTF") {
        MarkdownDocumentCopy::copyRTF(*markdown);
    } else if (name == u"toggleStatusBar" || name == u"toggleTitlebar") {
        // View › Show or Hide Status Bars / Title Bars reach each document window's chrome.
        if (VTPreviewWindow* window = VTPreviewWindow::forDocument(markdown); window && window->chrome()) {
            // The action was already narrowed to two names, so whatever is not the status bar is
            // the title bar. A further name added to the outer test would end up in the title bar
            // branch unless this test grows too.
            if (name == u"toggleStatusBar")
                window->chrome()->toggleStatusBar();
            else
                window->chrome()->toggleTitlebar();
        }
    } else if (name == u"toggleScrollToEditForWindow") {
        VTScrollToEdit::of(*markdown).toggleScrollToEditForWindow();
    } else if (name == u"refreshPreview") {
        // The menu item's sender asks for a whole new page (kept at the reader's place).
        markdown->refreshPreview(sender);
    } else if (VTDocumentExportCommands::performCommand(
                   *markdown, name, sender ? (sender->property("vtTag").isValid() ? sender->property("vtTag")
                                                                                    : sender->data())
                                           : QVariant())) {
        // The export commands (save panels, the export palette).
    } else {
        // The document's window commands (reading modes, deck, highlights, Save HTML):
        // each subsystem answers its own through the document's services.
        // The deck's theme and appearance items are told apart by their tags.
        const bool byTag = name == u"deckTheme" || name == u"deckAppearance";
        // For the two deck items the value passed on is the "vtTag" property; for other names it
        // is the action's data. Without a sender an invalid QVariant goes along, so a command
        // called from elsewhere carries no choice.
        VTDocumentCommands::performWindowCommand(
            *markdown, name, sender ? (byTag ? sender->property("vtTag") : sender->data()) : QVariant());
    }
}

// Returns whether the item is enabled and, as a side effect, updates its check mark and
// visibility. False for an object that is no MarkdownDocument or for a missing item, which is then
// left untouched.
bool VTDocumentControllerDocuments::validateDocumentMenuItem(QObject* document, QAction* item) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown || !item) return false;
    // The document's table decides, and sets the check marks: an item checked once by its own
    // click would otherwise stay checked after the mode ends in the page.
    const QVariant tag = item->property("vtTag").isValid() ? item->property("vtTag") : item->property("tag");
    // When neither tag property is set the variant is invalid and toInt() gives 0, so an untagged
    // item is validated with tag 0.
    const VTMenuValidation::Result r =
        VTMenuValidation::validate(AppController::actionOf(item), tag.toInt(),
                                   VTMenuValidation::stateForDocument(markdown, VTPreviewWindow::forDocument(markdown)));
    // An action the table does not know stays enabled, with its check mark and visibility as they
    // were.
    if (!r.known) return true;
    // The check state is optional: an unset one leaves the item as it is, while a set false does
    // clear the mark. The item is made checkable first because a QAction counts as checked only
    // while it is checkable.
    if (r.checked) {
        item->setCheckable(true);
        item->setChecked(*r.checked);
    }
    // Visibility too changes only when the table has an opinion. A set false shows the item again,
    // so one hidden for an earlier document can come back.
    if (r.hidden) item->setVisible(!*r.hidden);
    return r.enabled;
}

bool VTDocumentControllerDocuments::isHTML(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown && markdown->isHTML();
}

bool VTDocumentControllerDocuments::isPreviewOnly(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown && markdown->kind().isQuickLookPreview;
}

QString VTDocumentControllerDocuments::text(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? markdown->text() : QString();
}

QUrl VTDocumentControllerDocuments::baseURL(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? markdown->baseURL() : QUrl();
}

bool VTDocumentControllerDocuments::isTransient(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown && markdown->isTransient();
}

bool VTDocumentControllerDocuments::isScrivenerDocument(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown && markdown->isScrivenerDocument();
}

void VTDocumentControllerDocuments::updateBaseURL(QObject* document, const QUrl& url) {
    if (MarkdownDocument* markdown = markdownDocument(document)) vtdocument::updateBaseURL(*markdown, url);
}

// Imported means the text came from a Scrivener, RTF or PDF import; other documents, HTML ones
// included, answer false here.
bool VTDocumentControllerDocuments::isImported(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown && (markdown->isScrivenerDocument() || markdown->isRTFDocument() ||
                        markdown->isPDFImportDocument());
}

// Puts the blocks held back during processing into the text again. Each pass works on the result
// of the one before, so text that an earlier pass inserts is still seen by the later ones but not
// the other way round; keep the order when adding a pass. Without a MarkdownDocument the text is
// returned unchanged.
QString VTDocumentControllerDocuments::restoreHeldBlocks(QObject* document, const QString& text) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown) return text;
    QString restored = text;
    VTHeldBlocks& held = VTHeldBlocks::of(*markdown);
    restored = held.replaceFencedCodeBlocks(restored);
    restored = held.replaceHTMLComments(restored);
    restored = held.replaceMathBlocks(restored);
    restored = held.replaceHeldScrippets(restored);
    return restored;
}

QList<QUrl> VTDocumentControllerDocuments::recentDocumentURLs() const {
    return VTDocumentController::shared().recentDocumentURLs();
}

// The largest 64-bit value stands for an object that is no MarkdownDocument. Zero would not do as
// well, since it could be mistaken for the tag of a real style.
qint64 VTShellDocuments::selectedPreviewStyleTag(const QObject* document) const {
    if (const auto* markdown = qobject_cast<const MarkdownDocument*>(document))
        return VTPreviewStyleState::of(*markdown).selectedPreviewStyleTag();
    return std::numeric_limits<qint64>::max();
}

// The result tells only whether there was a document to apply the change to; it does not say
// whether the number names a style.
bool VTShellDocuments::applyPreviewStyleChange(QObject* document, qint64 number) {
    auto* markdown = qobject_cast<MarkdownDocument*>(document);
    if (!markdown) return false;
    VTDocumentPreviewStyle::of(*markdown).applyPreviewStyleChangeWithIndex(number);
    return true;
}

// ---- What scripting asks of a document

void VTDocumentControllerDocuments::evaluatePageScript(QObject* document, const QString& script,
                                                       std::function<void(const QString& answer)> done) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown) {
        // The base version posts an empty answer, so the callback runs for these objects too and a
        // waiting script is not left hanging.
        VTShellDocuments::evaluatePageScript(document, script, std::move(done));
        return;
    }
    // The wrapper allows an empty callback: the script still runs in the page and its answer is
    // dropped.
    markdown->runJavascript(script, [done](const QString& answer) {
        if (done) done(answer);
    });
}

// Passes no sender, unlike the menu's refresh in performDocumentAction(), which hands its item on.
void VTDocumentControllerDocuments::refreshPreview(QObject* document) {
    if (MarkdownDocument* markdown = markdownDocument(document)) markdown->refreshPreview(nullptr);
}

void VTDocumentControllerDocuments::revealInFinder(QObject* document) {
    if (MarkdownDocument* markdown = markdownDocument(document)) VTPageCommands::of(*markdown).revealInFinder();
}

// Runs the same copy as the "copySource" menu action, so a change to that command also changes
// what a script copies.
void VTDocumentControllerDocuments::copyHTML(QObject* document) {
    if (MarkdownDocument* markdown = markdownDocument(document)) MarkdownDocumentCopy::copySource(*markdown);
}

void VTDocumentControllerDocuments::copyRTF(QObject* document) {
    if (MarkdownDocument* markdown = markdownDocument(document)) MarkdownDocumentCopy::copyRTF(*markdown);
}

void VTDocumentControllerDocuments::runKeywordHighlighter(QObject* document) {
    // The keyword highlighter of the text analysis has not landed: the command is logged.
    (void)document;
    DDLogInfo(QStringLiteral("[AppleScript] show highlights: the keyword highlighter is not available"));
}

QVariantMap VTDocumentControllerDocuments::perDocumentProcessors(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? markdown->renderTexts().perDocumentProcessors() : QVariantMap();
}

// Writes to two places. The base call stores the properties that scriptingProcessorOverride() and
// scriptingPreprocessorOverride() of the base class read back; the second call hands the values to
// the document's own override object. Leaving out either would let the two disagree.
void VTDocumentControllerDocuments::setScriptingProcessorOverrides(QObject* document, const QString& processor,
                                                                   const QString& preprocessor) {
    VTShellDocuments::setScriptingProcessorOverrides(document, processor, preprocessor);
    if (MarkdownDocument* markdown = markdownDocument(document))
        VTScriptingProcessorOverrides::of(*markdown).setScriptingProcessorOverrides(processor, preprocessor);
}

// A MarkdownDocument keeps this switch in its settings, other objects in the base class's
// property. Getter and setter choose by the same test, so a value is read from where it was
// written.
bool VTDocumentControllerDocuments::processCriticMarkup(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? VTDocumentSettings::of(*markdown).processCriticMarkup() : VTShellDocuments::processCriticMarkup(document);
}

void VTDocumentControllerDocuments::setProcessCriticMarkup(QObject* document, bool on) {
    if (MarkdownDocument* markdown = markdownDocument(document)) VTDocumentSettings::of(*markdown).setProcessCriticMarkup(on);
    else VTShellDocuments::setProcessCriticMarkup(document, on);
}

// False both when there is no MarkdownDocument and when the style helper reports that it did not
// apply the name.
bool VTDocumentControllerDocuments::applyPreviewStyleNamed(QObject* document, const QString& name) {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown && VTDocumentPreviewStyle::of(*markdown).applyPreviewStyleNamed(name);
}

QString VTDocumentControllerDocuments::cssPath(const QObject* document) const {
    MarkdownDocument* markdown = markdownDocument(document);
    return markdown ? VTPreviewStyleState::of(*markdown).cssPath() : QString();
}

// As in applyPreviewStyleChange(), true confirms the document and not the number.
bool VTDocumentControllerDocuments::setPreviewStyle(QObject* document, qint64 number) {
    MarkdownDocument* markdown = markdownDocument(document);
    if (!markdown) return false;
    VTDocumentPreviewStyle::of(*markdown).setPreviewStyle(number);
    return true;
}

// ---- Folder review ----

namespace {
// May give null, so the review commands below test it first and then do nothing; asking for the
// current file gives an empty URL in that case.
VTFolderReview* folderReview(const QObject* document) {
    return VTFolderReview::forDocument(markdownDocument(document));
}
}  // namespace

QUrl VTDocumentControllerDocuments::reviewFolderURL(const QObject* document) const {
    return VTFolderReview::reviewFolderURLForDocument(markdownDocument(document));
}

bool VTDocumentControllerDocuments::isReviewModeActive(const QObject* document) const {
    return VTFolderReview::isReviewModeActiveForDocument(markdownDocument(document));
}

void VTDocumentControllerDocuments::setReviewModeActive(QObject* document, bool active) {
    if (VTFolderReview* review = folderReview(document)) review->setReviewModeActive(active);
}

// Either answer is enough: a review object that declines does not rule out the base class's check,
// which accepts an existing file or text bundle. This differs from
// supportsSiblingFileNavigation(), where the helper's refusal is final.
bool VTDocumentControllerDocuments::supportsFolderReview(const QObject* document) const {
    VTFolderReview* review = folderReview(document);
    return (review && review->supportsFolderReview()) || VTShellDocuments::supportsFolderReview(document);
}

QUrl VTDocumentControllerDocuments::currentReviewFileURL(const QObject* document) const {
    VTFolderReview* review = folderReview(document);
    return review ? review->currentReviewFileURL() : QUrl();
}

void VTDocumentControllerDocuments::openFirstReviewFile(QObject* document) {
    if (VTFolderReview* review = folderReview(document)) review->openFirstReviewFile();
}

void VTDocumentControllerDocuments::markCurrentFileReviewedAndAdvance(QObject* document) {
    if (VTFolderReview* review = folderReview(document)) review->markCurrentFileReviewedAndAdvance();
}

void VTDocumentControllerDocuments::markCurrentFileUnreviewed(QObject* document) {
    if (VTFolderReview* review = folderReview(document)) review->markCurrentFileUnreviewed();
}

void VTDocumentControllerDocuments::reviewQueueDidChange(QObject* document) {
    if (VTFolderReview* review = folderReview(document)) review->reviewQueueDidChange();
}

void VTDocumentControllerDocuments::updateReviewSidebarVisibility(QObject* document) {
    if (VTFolderReview* review = folderReview(document)) review->updateReviewSidebarVisibility();
}
