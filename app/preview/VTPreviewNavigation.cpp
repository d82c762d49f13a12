/*
 * Decides what becomes of each navigation the preview's web view asks for and carries out the ones
 * that lead elsewhere. A clicked link passes through the policy, which refuses the load in the
 * view and instead opens a document, another application or the browser. Documents opened in the
 * same window go through switchInPlace, which resets the render state, loads the new file and then
 * polls until its page is ready to scroll to a heading. The same path resolution serves the
 * context menu's commands on the current element, and the last part checks links and reports their
 * status to the page. Test hooks, the application's link handler and the check's time limit are
 * shared by all windows.
 */
#include "app/document/VTCurrentElement.h"
#include "app/preview/VTPreviewNavigation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QRegularExpression>
#include <QTimer>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/document/DocumentNames.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/VTDocumentUniqueID.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPrintHeadersAndFooters.h"
#include "app/preview/VTExternalApplications.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewOutline.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/document/VTDocumentPaths.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/Dispatch.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/Workspace.h"

namespace {

using platform::defaults;

// One set for the whole process, built on first use. An empty member means the real desktop call
// is made, so each use tests the member first.
VTPreviewNavigation::Hooks& hooks() {
    static VTPreviewNavigation::Hooks h;
    return h;
}

// The handler returns an empty string when the link was followed, otherwise the reason, which is
// shown to the user.
std::function<QString(const QUrl&)>& applicationURLHandler() {
    static std::function<QString(const QUrl&)> handler;
    return handler;
}

int& linkCheckTimeoutMs() {
    static int ms = 30000;
    return ms;
}

void linkLog(const QString& message) {
    DDLogDebug(QStringLiteral("[LinkNav] ") + message);
}

// Compares exactly, so the caller passes the scheme in lower case.
bool isOwnScheme(const QString& scheme) {
    return scheme == QLatin1String("x-vantry-3") || scheme == QLatin1String("x-vantry") ||
           scheme == QLatin1String("vantry");
}

bool openURLWithDesktop(const QUrl& url, bool background) {
    if (hooks().openURL) return hooks().openURL(url, background);
    // The desktop cannot be asked to open a URL without raising its application.
    return platform::Workspace::openURL(url);
}

QString percentDecodedOrSame(const QString& text) {
    const auto decoded = VTPath::removingPercentEncoding(text);
    // When decoding yields nothing the text stands as given, so a name holding a bare percent sign
    // is still usable as a path.
    return decoded ? *decoded : text;
}

QString encodedForQuery(const QString& text) {
    // The characters allowed in a URL query stay; the rest (and the separators of our own
    // parameters) are encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "/:@!$'()*+,;?-._~"));
}

}  // namespace

QString VTLinkURLForFileAndHeading(const QString& path, const QString& headingId) {
    // A document without a path has no link; callers test for the empty string.
    if (path.isEmpty()) return QStringLiteral("");
    QString link = QStringLiteral("x-vantry-3://open?file=") + encodedForQuery(path);
    if (!headingId.isEmpty()) {
        const QString heading = encodedForQuery(headingId);
        link += QStringLiteral("&id=") + heading + u'#' + heading;
    }
    return link;
}

QString VTDisplayNameForDocumentPath(const QString& path) {
    const QString source = vtdocument::VTTransientDocumentSourceName(path);
    if (!source.isEmpty()) return source;
    // Drops the last suffix only, so "/n/notes.v2.md" is shown as "notes.v2".
    return QFileInfo(VTPath::lastPathComponent(path)).completeBaseName();
}

// ---- Life ----

VTPreviewNavigation::VTPreviewNavigation(VTPreviewWindow* window) : QObject(window), m_window(window) {
    if (platform::WebView* view = window->webView()) {
        // The view keeps this callback, so it holds a guarded pointer that turns null when the
        // navigation object is destroyed.
        QPointer<VTPreviewNavigation> self(this);
        view->setNavigationPolicy([self](const platform::WebView::NavigationRequest& request) {
            return self ? self->decidePolicyForNavigation(request) : true;
        });
    }
}

VTPreviewNavigation::~VTPreviewNavigation() = default;

VTPreviewNavigation* VTPreviewNavigation::forDocument(const MarkdownDocument* document) {
    VTPreviewWindow* window = VTPreviewWindow::forDocument(document);
    // Finds the object as a direct child of the window, which works because the constructor makes
    // the window its QObject parent. Null when the document has no window or the window no
    // navigation object.
    return window ? window->findChild<VTPreviewNavigation*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

MarkdownDocument* VTPreviewNavigation::document() const {
    return m_window ? m_window->document() : nullptr;
}

void VTPreviewNavigation::setHooksForTesting(const Hooks& h) {
    hooks() = h;
}

void VTPreviewNavigation::setApplicationURLHandler(std::function<QString(const QUrl& url)> handler) {
    applicationURLHandler() = std::move(handler);
}

void VTPreviewNavigation::setLinkCheckTimeoutForTesting(int milliseconds) {
    // Zero or a negative number brings back the default of 30 seconds.
    linkCheckTimeoutMs() = milliseconds > 0 ? milliseconds : 30000;
}

// ---- The policy ----

bool VTPreviewNavigation::isDocumentLikeExtension(const QString& extension) {
    static const QStringList known = {"wiki", "md",   "mdown",    "mmdown",        "mmd",
                                      "mkdn", "txt",  "text",     "markdown",      "multimarkdown"};
    if (known.contains(extension)) return true;
    const QVariant wiki = defaults().objectForKey(QStringLiteral("wikiLinkDefaultExtension"));
    // The setting has to be a non-empty string; otherwise an empty setting would equal the empty
    // extension and make every file without a suffix document-like.
    return wiki.typeId() == QMetaType::QString && !wiki.toString().isEmpty() &&
           wiki.toString() == extension;
}

QUrl VTPreviewNavigation::linkURLForPageURL(const QUrl& url) {
    if (url.scheme() != QLatin1String(platform::kPageScheme)) return url;
    // The page's scheme stands for files on disk; the path is mapped back to the real one, and
    // other URLs pass unchanged. The fragment is copied in its encoded form so that escapes in a
    // heading id survive until the caller decodes them.
    QUrl file = QUrl::fromLocalFile(VTPageBridge::realPathOfPagePath(url.path(QUrl::FullyDecoded)));
    if (url.hasFragment()) file.setFragment(url.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return file;
}

// True lets the web view load the URL itself; false refuses it, even where the link has been acted
// on here. The order of the tests matters: own loads and frames first, then in-page jumps, files,
// the check against the document's links, and last the schemes.
bool VTPreviewNavigation::decidePolicyForNavigation(const platform::WebView::NavigationRequest& request) {
    using Type = platform::WebView::NavigationType;
    MarkdownDocument* doc = document();
    // 1. The document's own loads (and what frames load for themselves).
    if (request.ownLoad) return true;
    if (!request.isMainFrame && !request.newWindow && request.type != Type::LinkClicked) return true;
    // A document being torn down must not open windows or alerts, so nothing below runs for it.
    if (!doc || doc->flags().isDeallocating()) return false;
    // A page that navigates on its own (its script, a refresh, a window it opens) goes nowhere:
    // only the user's click on a link leaves the page.
    if (!request.userGesture && (request.isMainFrame || request.newWindow)) {
        DDLogWarn(QStringLiteral("[LinkNav] Refused a navigation the page made without the user: %1")
                      .arg(request.url.toString().left(300)));
        return false;
    }
    if (!request.url.isValid()) {
        DDLogWarn(QStringLiteral("[LinkNav] Ignored a link that is not a valid URL: %1")
                      .arg(request.url.toString().left(200)));
        return false;
    }
    // Qt reports the Command key as ControlModifier on macOS, and the Control key elsewhere. The
    // flag asks for the browser to open in the background.
    const bool commandClick = request.modifiers.testFlag(Qt::ControlModifier);

    // 2. An in-page jump: the page scrolls itself.
    const QUrl pageURL = m_window && m_window->webView() ? m_window->webView()->url() : QUrl();
    if (request.url.hasFragment() && !request.url.fragment().isEmpty()) {
        if (request.url.adjusted(QUrl::RemoveFragment) == pageURL.adjusted(QUrl::RemoveFragment))
            return false;
        // A fragment link may also arrive as the document's folder plus the fragment: for a
        // document at /n/a.md, as /n#intro. This has to be caught before the file branch, where a
        // folder counts as document-like and would be opened.
        const QUrl asFile = linkURLForPageURL(request.url);
        const QString folder = VTPath::deletingLastPathComponent(VTPath::pathOfURL(doc->baseURL()));
        if (asFile.isLocalFile() &&
            VTPath::standardizingPath(asFile.toLocalFile()) == VTPath::standardizingPath(folder))
            return false;
    }

    const QUrl url = linkURLForPageURL(request.url);
    const QString scheme = url.scheme().toLower();
    // 3. Files.
    if (url.isLocalFile()) {
        // From here on the path on disk decides, not the URL the page used; the clicked URL is
        // still passed along for the external editor.
        const QString path = VTNSString::absolutePath(url.toLocalFile());
        const QFileInfo info(path);
        if (!info.exists()) {
            linkLog(QStringLiteral("ignored a link to a missing file %1").arg(path));
            return false;
        }
        const QString extension = info.suffix();
        // A folder, a known text extension, or the extension of the open document itself counts as
        // a document. With a.rst open, a link to b.rst opens as a document although rst is not in
        // the list.
        const bool documentLike = isDocumentLikeExtension(extension) || info.isDir() ||
                                  (!extension.isEmpty() &&
                                   extension == VTPath::pathExtension(VTPath::pathOfURL(doc->baseURL())));
        // Other files, such as a PDF or an archive, are not loaded into the preview; the document
        // command deals with them.
        if (!documentLike) {
            VTDocumentCommands::openFileInFinder(*doc, QUrl::fromLocalFile(path), false);
            return false;
        }
        // The fragment is still percent-encoded here, while heading ids are compared in plain
        // form: "caf%C3%A9" becomes "café".
        const QString heading = percentDecodedOrSame(url.fragment(QUrl::FullyEncoded));
        openWithPolicyBehaviour(path, request.url, heading);
        return false;
    }
    // What leaves for the browser or the desktop is a link the document holds: a click does
    // not carry a page script's own address out (the gesture may be the user's, the URL not).
    if (m_window && m_window->bridge() &&
        !m_window->bridge()->documentLinks().contains(VTPageBridge::normalizedLink(url))) {
        DDLogWarn(QStringLiteral("[LinkNav] Refused a link the document does not hold: %1")
                      .arg(url.toString().left(300)));
        return false;
    }
    // 4. The web.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        openBrowserURL(url, commandClick);
        return false;
    }
    // 5. Everything else goes to the desktop; our own commands only after a question.
    if (scheme == QLatin1String("javascript") || scheme == QLatin1String("data") ||
        scheme == QLatin1String("blob") || scheme == QLatin1String("about") ||
        scheme == QLatin1String(platform::kPageScheme) || scheme.isEmpty()) {
        // These schemes carry content or script, or name the page itself, so no other program is
        // asked to open them. An empty scheme is a URL that was left relative.
        DDLogWarn(QStringLiteral("[LinkNav] Ignored a link of scheme \"%1\"").arg(scheme.left(40)));
        return false;
    }
    if (isOwnScheme(scheme)) {
        VTAlertRequest alert;
        alert.messageText = QStringLiteral("Follow this Vantry link?");
        alert.informativeText = url.toString().left(2000);
        alert.buttons = {QStringLiteral("Follow Link"), QStringLiteral("Cancel")};
        alert.style = VTAlertRequest::Style::Warning;
        QWidget* anchor = m_window ? static_cast<QWidget*>(m_window.data()) : nullptr;
        QPointer<VTPreviewNavigation> self(this);
        // Asked after the web view has its answer.
        platform::dispatchMainAsync([self, alert, anchor, url] {
            if (!self) return;
            if (VTSharedAccessPrompter()->runAlert(alert, anchor) != kAlertFirstButtonReturn) return;
            // Without a handler the link goes to the desktop, which can route it to whichever
            // application has registered the scheme.
            const auto& handler = applicationURLHandler();
            if (!handler) {
                openURLWithDesktop(url, false);
                return;
            }
            // The user chose to follow it: a link that led nowhere (a file that is not there)
            // says so rather than doing nothing.
            const QString why = handler(url);
            if (why.isEmpty()) return;
            VTAlertRequest failed;
            failed.messageText = QStringLiteral("The link could not be followed");
            failed.informativeText = why.left(2000);
            failed.style = VTAlertRequest::Style::Warning;
            VTSharedAccessPrompter()->runAlert(failed, anchor);
        });
        return false;
    }
    // Mail links are opened without the question below, so this test has to stay ahead of it.
    if (scheme == QLatin1String("mailto")) {
        openURLWithDesktop(url, false);
        return false;
    }
    // Any other scheme starts the program the desktop keeps for it, with what the link says:
    // asked at each click, naming that program.
    const platform::ApplicationInfo handler = hooks().applicationForScheme
                                                  ? hooks().applicationForScheme(scheme)
                                                  : platform::Workspace::defaultApplicationForScheme(scheme);
    // Without an application there is nothing to ask about, so the click ends in a log entry.
    if (handler.id.isEmpty()) {
        DDLogInfo(QStringLiteral("[LinkNav] No application opens %1 links").arg(scheme.left(40)));
        return false;
    }
    const QString name = handler.name.isEmpty() ? handler.id : handler.name;
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Open this %1 link in “%2”?").arg(scheme.left(40), name);
    // The four texts go into one arg() call, which fills the placeholders in a single pass. With
    // chained calls an escape in the link, such as %20, would be taken for a placeholder by the
    // next call.
    alert.informativeText =
        QStringLiteral("The link starts “%1” (%2%3) with:\n\n%4\n\nA document's link can start "
                       "a program this way. Open it only if you trust the document.")
            .arg(name, handler.id,
                 handler.executable.isEmpty() ? QString() : QStringLiteral(", which runs %1").arg(handler.executable),
                 url.toString().left(2000));
    alert.buttons = {QStringLiteral("Open Link"), QStringLiteral("Cancel")};
    alert.style = VTAlertRequest::Style::Warning;
    QWidget* anchor = m_window ? static_cast<QWidget*>(m_window.data()) : nullptr;
    QPointer<VTPreviewNavigation> self(this);
    // Asked after the web view has its answer.
    platform::dispatchMainAsync([self, alert, anchor, url] {
        // The anchor is a plain pointer to the window. The window is the parent of this object, so
        // finding self alive here also means that the window still exists.
        if (!self) return;
        if (VTSharedAccessPrompter()->runAlert(alert, anchor) != kAlertFirstButtonReturn) {
            DDLogInfo(QStringLiteral("[LinkNav] Not opened, the user declined: %1").arg(url.toString().left(300)));
            return;
        }
        openURLWithDesktop(url, false);
    });
    return false;
}

void VTPreviewNavigation::openWithPolicyBehaviour(const QString& path, const QUrl& clicked,
                                                  const QString& headingId) {
    MarkdownDocument* doc = document();
    if (!doc) return;
    // The user's setting picks the action: 1 this window, 2 a new window, 3 the file's default
    // application, 4 the file manager, 5 the external editor.
    const int behaviour = VTDocumentCommands::openInNewWindow(*doc);
    linkLog(QStringLiteral("link to %1 (heading \"%2\"), behaviour %3").arg(path, headingId).arg(behaviour));
    switch (behaviour) {
        case 1: {
            // The switch replaces the page in the very view that is waiting for the policy's
            // answer, so it is put off until that answer has been given. The document is tested
            // again in the posted call because it may have closed in between.
            if (m_window && m_window->webView()) m_window->webView()->stop();
            QPointer<VTPreviewNavigation> self(this);
            const QString p = path, h = headingId;
            platform::dispatchMainAsync([self, p, h] {
                if (self && self->document() && !self->document()->flags().isDeallocating())
                    self->openMarkdownDocument(p, false, h);
            });
            break;
        }
        case 2:
            openMarkdownDocument(path, true, headingId);
            break;
        case 3: {
            // An empty id means the desktop knows no application for the file; the last branch
            // then shows it in the file manager.
            const QString app = getDefaultAppForFile(path);
            if (hooks().openWithApplication)
                hooks().openWithApplication(path, app);
            else if (!app.isEmpty())
                platform::Workspace::openWithApplication({QUrl::fromLocalFile(path)}, app);
            else
                platform::Workspace::revealFile(path);  // no application: the file manager
            break;
        }
        case 4:
            if (hooks().reveal)
                hooks().reveal(path);
            else
                doc->services()->revealInFileManager(path);
            break;
        case 5: {
            // Four outcomes, tried in this order: the built-in editor choice, a usable external
            // editor, a setting that is present but incomplete (the user chooses again, then the
            // file is opened), and no setting at all, which brings up the picker.
            const QString editor =
                VTExternalApplications::validExternalEditorURLPathForType(QStringLiteral("externalEditor"));
            if (VTExternalApplications::isDingusEditorPreference(editor)) {
                VTExternalApplications::openFileAtPathInMarkdownDingus(path);
            } else if (!editor.isEmpty()) {
                const QUrl target = linkURLForPageURL(clicked);
                VTExternalApplications::openFileWithApplication(
                    target.isLocalFile() ? target.toLocalFile() : path, editor);
            } else if (VTExternalApplications::externalEditorPreferenceIsIncompleteForType(
                           QStringLiteral("externalEditor"))) {
                // Choosing an editor may outlast the document, so the callback holds a guarded
                // pointer and does nothing once it is null.
                QPointer<MarkdownDocument> weak(doc);
                VTExternalApplications::requestReselectExternalEditorOfType(
                    QStringLiteral("externalEditor"), [weak, path] {
                        if (weak) weak->services()->openFileInEditor(*weak, path);
                    });
            } else {
                VTExternalApplications::presentExternalAppPickerForRole(*doc, 0, path, {});
            }
            break;
        }
        default:
            break;  // 6 (Cancel) and unknown values do nothing
    }
}

void VTPreviewNavigation::openMarkdownDocument(const QString& pathIn, bool inNewWindow,
                                               const QString& headingIn) {
    MarkdownDocument* doc = document();
    if (!doc || doc->flags().isDeallocating()) return;
    // 1. A fragment in the path is the heading unless one was given.
    QString path = pathIn;
    QString heading = headingIn;
    // "/n/a.md#intro" is split into "/n/a.md" and "intro". A heading passed by the caller wins
    // over the one in the path.
    const qsizetype hash = path.indexOf(u'#');
    if (hash >= 0) {
        const QString fragment = percentDecodedOrSame(path.mid(hash + 1));
        path = path.left(hash);
        if (heading.isEmpty()) heading = fragment;
    }
    // 2.
    QString target = resolvedFilesystemPathForReference(path);
    if (target.isEmpty()) target = path.startsWith(u'~') ? VTNSString::absolutePath(path) : path;
    // A reference made of a fragment alone, such as "#intro", leaves no path and ends here.
    if (target.isEmpty()) return;

    // 3. A new window.
    if (inNewWindow) {
        const QUrl url = QUrl::fromLocalFile(target);
        if (hooks().openInNewWindow) {
            hooks().openInNewWindow(url, heading);
            return;
        }
        // The application's controller is tried first; when it is absent or does not open the
        // file, the document controller below takes over.
        auto controller = VTApplicationController::shared();
        if (controller && controller->openMarkdownDocumentAtURL(url)) {
            if (!heading.isEmpty()) controller->vt_scrollDocumentAtPathToHeadingId(target, heading, 25);
            return;
        }
        const QString h = heading;
        // The opened document has its own window and navigation object, so the scroll is started
        // on that one and not on this.
        VTDocumentController::shared().openDocumentWithContentsOfURL(
            url, true, [h](MarkdownDocument* opened, bool, const VTError&) {
                if (!opened || h.isEmpty()) return;
                if (VTPreviewNavigation* nav = forDocument(opened)) nav->scrollToHeadingWhenReady(h);
            });
        return;
    }
    switchInPlace(target, heading);
}

// The steps depend on their order: old state saved, the document's paths changed, new state
// restored, render state reset, file loaded, heading sought. The caller must have checked that
// document() is not null.
void VTPreviewNavigation::switchInPlace(const QString& target, const QString& heading) {
    MarkdownDocument& doc = *document();
    linkLog(QStringLiteral("switching in place to %1").arg(target));
    // 4.
    if (!heading.isEmpty()) m_pendingDeepLinkHeadingId = heading;
    // 5. The state of the file being left.
    VTDocumentWindowState::of(doc).savePerDocumentUIState();
    // 6. Review folders belong to the reading modes; without them the file is the file.
    doc.setFileURL(QUrl::fromLocalFile(target));
    // 7.
    doc.setBaseURL(QUrl::fromLocalFile(target));
    // The flag is worked out again for the new file, after its URLs are set and before it is read.
    doc.updateDuverDocumentFlag();
    if (doc.kind().isDuverDocument) {
        // Clearing both folder marks sends such a document through the single-file branch of step
        // 9.
        doc.kind().isFolder = false;
        doc.setOrigDocIsFolder(false);
    }
    // 8.
    doc.setNoteTitle(VTDisplayNameForDocumentPath(target));
    // 9.
    if (doc.isFolder() || doc.origDocIsFolder()) {
        // While a folder is being watched, the folder stays the origin and the new file becomes
        // the pinned one. Watching /n and switching to /n/b.md leaves origDoc at /n, and the
        // pinned path and fake base URL become /n/b.md.
        QString watched;
        if (QFileInfo(doc.origDoc()).isDir())
            watched = doc.origDoc();
        else if (QFileInfo(doc.originalFileLocation()).isDir())
            watched = doc.originalFileLocation();
        if (watched.isEmpty()) {
            // Neither remembered location is a directory now, so the file itself takes their
            // place.
            doc.setOrigDoc(target);
            doc.setOriginalFileLocation(target);
        } else {
            doc.setOriginalFileLocation(watched);
        }
        VTFolderWatchDisplay::of(doc).setFolderWatchPinnedPreviewPath(target);
        doc.setFakeBaseURL(target);
    } else {
        // A single file is its own origin, and traces of an earlier folder watch are cleared so
        // that they do not steer later reloads.
        doc.setOrigDoc(target);
        doc.setOriginalFileLocation(target);
        VTFolderWatchDisplay::of(doc).setFolderWatchPinnedPreviewPath(QString());
        doc.setFakeBaseURL(QString());
        doc.kind().isFolder = false;
        doc.setOrigDocIsFolder(false);
    }
    // 10. The new file's own state, in the window as it stands.
    VTDocumentWindowState::of(doc).restorePerDocumentUIStateKeepingWindowFrame();
    VTPreviewOutline::of(doc).testForOutlineExtension();
    if (m_window) m_window->clearSavedScrollOrigin();
    doc.refreshWindowTitle();
    // 11.
    VTDocumentUniqueID::of(doc).clearUniqueDocID();
    VTDocumentUniqueID::of(doc).getUniqueDocID();
    // 12. and 13.
    doc.vt_resetRenderStateForNewFile();
    // 14.
    AppNavigationHistoryManager::sharedManager().documentDidOpen(doc.fileURL());
    // 15.
    doc.watch().stopMonitoringFile();
    // Has to follow the reset: the reset empties the rendered text, so running it after the load
    // could wipe what the load had just produced.
    doc.loadFromBaseURL();
    // 16.
    if (!heading.isEmpty()) scrollToHeadingWhenReady(heading);
    // 17.
    auto services = MarkdownDocument::services();
    // In review mode the folder stream has to be running for the new file's location, and the
    // queue is told that the current file has changed.
    if (services->isReviewModeActive(doc)) {
        doc.watch().vt_ensureFolderStreamRunning();
        services->reviewQueueDidChange(doc);
    }
}

void MarkdownDocument::vt_resetRenderStateForNewFile() {
    // Returns the document to the state of one that has rendered nothing. The flags ask for a
    // reload and a first load, and the emptied texts leave nothing of the former file to compare
    // the new source with.
    flags().m_shouldReload = true;
    m_watch->m_fileWatchForcedReload = true;
    flags().m_firstLoad = true;
    setVeryFirstLoad(true);
    renderTexts().m_oldText = QStringLiteral("");
    renderTexts().m_lastProcessedSourceTextForDiff.clear();
    renderTexts().m_lastDiffHTML.clear();
    m_state->m_text.clear();
    // Empty rendered text is also the sign by which scrollToHeadingWhenReady knows that the new
    // file has not been rendered yet.
    renderTexts().setHtml(QString());
    // The page showing is the former file's until the new one has loaded: a heading asked for
    // must wait for that page, not be sought (and dropped) in the old one.
    VTPageReadiness::of(*this).pageComing();
    flags().m_hardRefresh = true;
    VTBlankPreviewState& blankPreview = VTBlankPreviewState::of(*this);
    // The attempt counters start again, so retries used up on the former file do not count against
    // the new one.
    blankPreview.setBlankPreviewRefreshAttempts(0);
    blankPreview.setBlankPreviewLoadWaitAttempts(0);
    blankPreview.setAutomaticInitialRefreshDone(false);
    // The included files and their timestamps belong to the former file; kept, they would set off
    // reloads for files the new one may not include.
    setIncludedFiles({});
    m_watch->removeAllTimestamps();
    m_watch->m_isChangedFileInFolder = true;
    setHTMLBaseURL(QString());
    VTIncludeState::of(*this).setMetaBaseURL(QUrl());
    // The former file's metadata names another document: a new file without a header of its
    // own must not export, print or title itself with it.
    renderTexts().setMetadata(std::nullopt);
    {
        // The lock is held for the print title alone; the braces release it before the calls
        // below.
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        renderTexts().m_printTitle.clear();
    }
    VTPrintHeadersAndFooters::of(*this).setMetadataHeadersAndFooters({});
    // Reloads already queued were meant for the former file and would otherwise fire after the
    // switch.
    platform::cancelPrevious(this, QStringLiteral("performCoalescedPrimaryFileReload"));
    platform::cancelPrevious(this, QStringLiteral("performCoalescedIncludedMindMapReload"));
}

// Stepping to a neighbouring file makes sense for one plain file on disk. Folders, bundles and
// streamed previews are ruled out, as is a file that no longer exists.
bool VTPreviewNavigation::vt_supportsSiblingFileNavigation() const {
    MarkdownDocument* doc = document();
    if (!doc) return false;
    const QUrl url = doc->fileURL();
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return false;
    if (doc->isFolder() || doc->origDocIsFolder() || doc->kind().isDuverDocument || doc->kind().isTextBundle ||
        doc->vt_isStreamingPreviewDocument())
        return false;
    const QFileInfo info(url.toLocalFile());
    return info.exists() && !info.isDir();
}

void VTPreviewNavigation::scrollToHeadingWhenReady(const QString& headingId) {
    if (headingId.isEmpty()) return;
    m_pendingDeepLinkHeadingId = headingId;
    // Each call takes a new number, and an older chain stops when it sees that its own is out of
    // date. If heading A starts as 1 and heading B as 2, A's next check finds 1 against 2 and
    // ends.
    const int generation = ++m_scrollGeneration;
    QPointer<VTPreviewNavigation> self(this);
    // Up to 30 s: the page is ready once the document says its content loaded.
    auto attempt = std::make_shared<std::function<void(int)>>();
    // The pending call holds the attempt; the attempt itself holds only a weak reference, so the
    // chain is freed when it ends.
    std::weak_ptr<std::function<void(int)>> weakAttempt = attempt;
    *attempt = [self, generation, headingId, weakAttempt](int tries) {
        if (!self || generation != self->m_scrollGeneration) return;
        MarkdownDocument* doc = self->document();
        if (!doc) return;
        // A document switched in place has no page of its own until its first render: the
        // page still showing (and loaded) is the former file's, which lacks the heading.
        const bool ready = !doc->renderTexts().html().isEmpty() &&
                           VTPageReadiness::of(*doc).previewContentLoaded() && self->m_window &&
                           self->m_window->webView() && !self->m_window->webView()->isLoading();
        if (!ready) {
            // Checks are 200 ms apart, so 150 repeats make the 30 seconds.
            if (tries >= 150) return;
            if (auto again = weakAttempt.lock())
                platform::performAfterDelay(200, [again, tries] { (*again)(tries + 1); });
            return;
        }
        if (self->m_pendingDeepLinkHeadingId != headingId) return;  // cleared or replaced
        // Cleared before the jump, so that the same request is not carried out twice.
        self->m_pendingDeepLinkHeadingId.clear();
        // The id is passed as a JSON string literal, so quotes and backslashes in a heading id
        // stay part of the text and do not end the script's argument.
        doc->runJavascript(QStringLiteral("Vantry.document.jumpToHeading(%1);")
                               .arg(VTNSString::jsonStringLiteral(headingId)));
    };
    platform::performAfterDelay(200, [attempt] { (*attempt)(0); });
}

// ---- Browser and application links ----

void VTPreviewNavigation::openBrowserURL(const QUrl& url, bool commandClick) {
    if (url.isEmpty()) return;
    // Either the modifier key or the setting is enough to ask for the background.
    const bool background = commandClick || defaults().boolForKey(QStringLiteral("openLinksInBackground"));
    openURLWithDesktop(url, background);
}

// The result says whether the text was a usable absolute URL, not whether a browser opened. Strict
// parsing refuses malformed text, and "example.org/a" fails for want of a scheme.
bool VTPreviewNavigation::openInBrowser(const QString& text, bool commandClick) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return false;
    openBrowserURL(url, commandClick);
    return true;
}

void VTPreviewNavigation::openCurrentLinkInBrowser() {
    MarkdownDocument* doc = document();
    if (!doc) return;
    const QVariant path = VTCurrentElement::of(*doc).currentElement().value(QStringLiteral("path"));
    if (path.typeId() == QMetaType::QString && !path.toString().isEmpty())
        openInBrowser(path.toString(), false);
}

QString VTPreviewNavigation::getDefaultBrowser(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return QString();
    const QList<platform::ApplicationInfo> apps = platform::Workspace::applicationsForContentType(
        QStringLiteral("x-scheme-handler/") + url.scheme().toLower());
    if (apps.isEmpty() || apps.first().name.isEmpty()) return QString();
    return apps.first().name;
}

QString VTPreviewNavigation::getDefaultAppForFile(const QString& path) {
    // This is the application's id, not its display name, and callers test it for being empty
    // before launching.
    return platform::Workspace::defaultApplicationForFile(path).id;
}

QString VTPreviewNavigation::vantryLinkForHeading(const QString& headingId) const {
    MarkdownDocument* doc = document();
    return VTLinkURLForFileAndHeading(doc ? doc->filePath() : QString(), headingId);
}

void VTPreviewNavigation::copyVantryLinkToHeading(const QString& headingId) {
    const QString link = vantryLinkForHeading(headingId);
    // An unsaved document gives an empty link, and the pasteboard then keeps what it holds.
    if (!link.isEmpty()) platform::GeneralPasteboard::shared().setString(link);
}

// ---- References ----

QString VTPreviewNavigation::resolvedFilesystemPathForReference(const QString& reference) const {
    if (reference.isEmpty()) return QString();
    MarkdownDocument* doc = document();
    // Decoding comes before the tests on the first character, so an encoded leading slash is
    // recognised too. With the base /n, "img/a%20b.png" ends as /n/img/a b.png.
    QString ref = percentDecodedOrSame(reference);
    ref.remove(QStringLiteral("file://"));
    QString path;
    if (ref.startsWith(QLatin1String("~/"))) {
        path = VTPath::expandingTildeInPath(ref);
    } else if (ref.startsWith(u'/')) {
        path = ref;
    } else {
        // The base for a relative reference is the document's link directory, failing that the
        // folder of its base URL, failing that the folder of the original document. A location
        // that is itself a directory is used as it stands.
        QString base;
        if (doc) {
            base = VTDocumentPaths::of(*doc).documentBaseDirectoryForLinks();
            if (base.isEmpty()) {
                const QString basePath = VTPath::pathOfURL(doc->baseURL());
                if (!basePath.isEmpty())
                    base = QFileInfo(basePath).isDir() ? basePath : VTPath::deletingLastPathComponent(basePath);
            }
            if (base.isEmpty() && !doc->origDoc().isEmpty())
                base = QFileInfo(doc->origDoc()).isDir() ? doc->origDoc()
                                                         : VTPath::deletingLastPathComponent(doc->origDoc());
        }
        path = base.isEmpty() ? VTNSString::absolutePath(ref) : VTPath::appendingPathComponent(base, ref);
    }
    // Standardised at the end, so that ".." parts are folded away for absolute and joined paths
    // alike.
    return VTPath::standardizingPath(path);
}

QString VTPreviewNavigation::resolvedFilesystemPathForCurrentElement() const {
    MarkdownDocument* doc = document();
    if (!doc) return QString();
    const QVariant path = VTCurrentElement::of(*doc).currentElement().value(QStringLiteral("path"));
    if (path.typeId() != QMetaType::QString) return QString();
    return resolvedFilesystemPathForReference(path.toString());
}

QUrl VTPreviewNavigation::resolveFilePath(const QString& reference) const {
    if (reference.isEmpty()) return QUrl();
    // Cuts a trailing fragment only if no dot follows the hash: "a.md#intro" becomes "a.md", while
    // a file called "C#.md" keeps its name.
    static const QRegularExpression fragment(QStringLiteral("#[^\\.]*$"));
    QString ref = reference;
    ref.remove(fragment);
    const QString path = resolvedFilesystemPathForReference(ref);
    // Access to the folder is obtained before the file is looked at, since a file in an unreadable
    // folder could not be told from a missing one. Directories give an empty URL as well.
    if (path.isEmpty() || !ensureParentDirectoryAccessForFilePath(path) || !QFileInfo(path).isFile())
        return QUrl();
    return QUrl::fromLocalFile(path);
}

bool VTPreviewNavigation::ensureParentDirectoryAccessForFilePath(const QString& path) const {
    if (path.isEmpty()) return false;
    const QString parent = VTPath::deletingLastPathComponent(path);
    // The usual case: the folder can already be read, and the user is not asked.
    if (parent.isEmpty() || QFileInfo(parent).isReadable()) return true;
    MarkdownDocument* doc = document();
    if (!doc) return false;
    // Access to this folder has already been opened once, so the answer is its present state and
    // not a second request.
    if (VTIncludeState::of(*doc).openSecurityBookmarks().contains(parent))
        return QFileInfo(parent).isReadable();
    return doc->openAccessFor(parent);
}

QString VTPreviewNavigation::normalizedPreviewAnchorURLString(const QString& text) {
    if (text.isEmpty()) return text;
    QUrl url(text);
    url = linkURLForPageURL(url);
    if (!url.isLocalFile() || url.fragment().isEmpty()) return text;
    const bool marked = QUrlQuery(url).hasQueryItem(QStringLiteral("vtnav"));
    // MathJax names its equation anchors with the prefix mjx-eqn, so such a fragment points into
    // the page shown whatever the path says.
    if (marked || url.fragment().startsWith(QLatin1String("mjx-eqn")) ||
        QFileInfo(url.toLocalFile()).isDir())
        return u'#' + url.fragment();
    return text;
}

void VTPreviewNavigation::syncCurrentElementFromContextMenu(
    const platform::WebView::ContextMenuRequest& request) {
    MarkdownDocument* doc = document();
    if (!doc) return;
    const QVariant existing = VTCurrentElement::of(*doc).currentElement().value(QStringLiteral("path"));
    // An element that already has a path is kept: the page's record also holds text and class
    // names, which the web view's request cannot supply.
    if (existing.typeId() == QMetaType::QString && !existing.toString().isEmpty()) return;
    auto text = [](const QUrl& url) {
        if (url.isEmpty()) return QString();
        return linkURLForPageURL(url).toString(QUrl::FullyEncoded);
    };
    // For a picture inside a link both addresses are present, and the picture wins: the element
    // becomes an IMG with the media's address.
    const QString image = request.isImage ? text(request.mediaUrl) : QString();
    const QString link = normalizedPreviewAnchorURLString(text(request.linkUrl));
    const QString path = image.isEmpty() ? link : image;
    if (path.isEmpty()) return;
    VTCurrentElement::of(*doc).setCurrentElement({{QStringLiteral("type"), image.isEmpty() ? QStringLiteral("A") : QStringLiteral("IMG")},
                            {QStringLiteral("path"), path},
                            {QStringLiteral("text"), QStringLiteral("")},
                            {QStringLiteral("context"), QStringLiteral("")},
                            {QStringLiteral("classNames"), QVariantList()}});
}

bool VTPreviewNavigation::currentContextMenuElementIsImage() const {
    MarkdownDocument* doc = document();
    if (!doc) return false;
    const QVariant type = VTCurrentElement::of(*doc).currentElement().value(QStringLiteral("type"));
    return type.typeId() == QMetaType::QString &&
           type.toString().compare(QLatin1String("IMG"), Qt::CaseInsensitive) == 0;
}

void VTPreviewNavigation::openCurrentElementInApp() {
    MarkdownDocument* doc = document();
    if (!doc) return;
    const QString path = resolvedFilesystemPathForCurrentElement();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Tracking starts before the application is launched, so that a quick save there is
        // already being watched for.
        if (currentContextMenuElementIsImage()) doc->watch().trackPendingExternalImageEditForPath(path);
        const QString app = getDefaultAppForFile(path);
        bool ok;
        if (hooks().openWithApplication)
            ok = hooks().openWithApplication(path, app);
        else
            ok = app.isEmpty() ? platform::Workspace::openFile(path)
                               : platform::Workspace::openWithApplication({QUrl::fromLocalFile(path)}, app);
        if (ok)
            DDLogInfo(QStringLiteral("File opened successfully"));
        else
            DDLogWarn(QStringLiteral("Failed to open file: %1").arg(path));
    }
    // Cleared whether or not the file opened. A leftover path would make
    // syncCurrentElementFromContextMenu keep this element at the next right-click.
    VTCurrentElement::of(*doc).setCurrentElement({});
}

void VTPreviewNavigation::revealCurrentElementInFinder() {
    MarkdownDocument* doc = document();
    if (!doc) return;
    const QString path = resolvedFilesystemPathForCurrentElement();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        if (hooks().reveal)
            hooks().reveal(path);
        else
            platform::Workspace::revealFile(path);
    }
    VTCurrentElement::of(*doc).setCurrentElement({});
}

namespace {

// Shared by the image and markup editors. The key names the setting to read, the role tells the
// picker which editor is being chosen, and track asks for the file to be watched for the edits to
// come.
void editCurrentElement(VTPreviewNavigation& nav, const QString& key, int role, bool track) {
    MarkdownDocument* doc = nav.document();
    if (!doc) return;
    const QString path = nav.resolvedFilesystemPathForCurrentElement();
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    const QString editor = VTExternalApplications::validExternalEditorURLPathForType(key);
    // The built-in editor choice is not accepted for these roles and falls through to the picker.
    if (!editor.isEmpty() && !VTExternalApplications::isDingusEditorPreference(editor)) {
        if (track) doc->watch().trackPendingExternalImageEditForPath(path);
        VTExternalApplications::openFileWithApplication(path, editor);
        return;
    }
    QPointer<VTPreviewNavigation> self(&nav);
    if (VTExternalApplications::externalEditorPreferenceIsIncompleteForType(key)) {
        // Runs the whole method again once an editor has been chosen, so the setting and the
        // element's path are read afresh.
        VTExternalApplications::requestReselectExternalEditorOfType(key, [self, key, role, track] {
            if (self) editCurrentElement(*self, key, role, track);
        });
        return;
    }
    VTExternalApplications::presentExternalAppPickerForRole(*doc, role, path, {});
}

}  // namespace

void VTPreviewNavigation::editCurrentElementInImageEditor() {
    // Images are tracked so that the preview can pick up an edit made outside; the markup editor
    // below passes false.
    editCurrentElement(*this, QStringLiteral("externalImageEditor"), 1, true);
}

void VTPreviewNavigation::editCurrentElementInMarkupEditor() {
    editCurrentElement(*this, QStringLiteral("externalMarkupEditor"), 2, false);
}

bool VTPreviewNavigation::isMarkdownifiableHTTPURL(const QString& url) const {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

void VTPreviewNavigation::markdownifyURL(const QString& url) {
    MarkdownDocument* doc = document();
    if (!doc || !isMarkdownifiableHTTPURL(url)) return;
    const int behaviour = VTDocumentCommands::openInNewWindow(*doc);
    // 6 is Cancel. Of the other values, 1 reuses this window and the rest ask for a new one, so 3
    // gives newWindow = true.
    if (behaviour == 6) return;
    // Converting web pages belongs to the web-import windows of the application shell.
    VTDocumentCommands::performWindowCommand(*doc, QStringLiteral("markdownifyURL"),
                                             QVariantMap{{QStringLiteral("url"), url},
                                                         {QStringLiteral("newWindow"), behaviour != 1}});
}

void VTPreviewNavigation::markdownifyCurrentLinkURL() {
    MarkdownDocument* doc = document();
    if (doc) markdownifyURL(VTCurrentElement::of(*doc).currentElement().value(QStringLiteral("path")).toString());
}

// ---- Missing files ----

QString VTPreviewNavigation::newFilePathForLink(const QString& pathIn) const {
    MarkdownDocument* doc = document();
    if (!doc || pathIn.isEmpty()) return QString();
    QString path = percentDecodedOrSame(pathIn);
    path.remove(QStringLiteral("file://"));
    // A link without an extension, such as a wiki link, gets the configured one, with or without
    // its leading dot in the setting, or md when none is set: "ideas" becomes "ideas.md".
    if (VTPath::pathExtension(path).isEmpty()) {
        QString extension = defaults().stringForKey(QStringLiteral("wikiLinkDefaultExtension"));
        if (extension.startsWith(u'.')) extension.remove(0, 1);
        if (extension.isEmpty()) extension = QStringLiteral("md");
        path += u'.' + extension;
    }
    const QString basePath = VTPath::pathOfURL(doc->baseURL());
    const QString folder =
        QFileInfo(basePath).isDir() ? basePath : VTPath::deletingLastPathComponent(basePath);
    if (!path.startsWith(u'/')) path = VTPath::appendingPathComponent(folder, path);
    // Has to come before the containment test, which must see the path with its ".." parts folded.
    // From /n/a.md, "sub/b" gives /n/sub/b.md, while "../b" gives /b.md and is refused with an
    // empty string.
    path = VTPath::standardizingPath(path);
    // Only inside the document's folder: a page cannot make files elsewhere.
    if (folder.isEmpty() || !VTPath::isPathWithin(path, folder) ||
        VTPath::standardizingPath(folder) == path)
        return QString();
    return path;
}

// True means that the user agreed and the creation is under way, not that the file exists: the
// work is posted, and a failure there is only logged. An existing file, a refused path or Cancel
// gives false.
bool VTPreviewNavigation::createNewFile(const QString& link) {
    const QString path = newFilePathForLink(link);
    if (path.isEmpty()) {
        DDLogWarn(QStringLiteral("[LinkNav] Refused to create %1 outside the document's folder")
                      .arg(link.left(500)));
        return false;
    }
    if (QFileInfo::exists(path)) return false;
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Create New File");
    alert.informativeText = QStringLiteral("Create %1?").arg(path);
    alert.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    if (VTSharedAccessPrompter()->runAlert(alert, m_window) != kAlertFirstButtonReturn) return false;
    const QUrl url = QUrl::fromLocalFile(path);
    platform::dispatchMainAsync([url] {
        // With the hook set, neither the file nor the document is created here.
        if (hooks().createAndOpenFile) {
            hooks().createAndOpenFile(url);
            return;
        }
        QFile file(url.toLocalFile());
        // NewOnly: never truncates a file that appeared meanwhile.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            DDLogWarn(QStringLiteral("Could not create %1: %2").arg(url.toLocalFile(), file.errorString()));
            return;
        }
        // Closed while still empty, so that the document opens a finished file that no handle of
        // ours holds.
        file.close();
        VTDocumentController::shared().openDocumentWithContentsOfURL(url, true, {});
    });
    return true;
}

// ---- The link check ----

QString VTPreviewNavigation::finishValidationScript(const QJsonObject& record) {
    // The page learns the status of its link, never where it led.
    QJsonObject shown = record;
    shown.remove(QStringLiteral("destination"));
    // The record is encoded twice, first as JSON and then as a string literal, so the page
    // receives one string to parse: status 200 arrives as "{\"status\":200}".
    const QString json = QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
    return QStringLiteral("Vantry.url.finishValidation(%1);").arg(VTNSString::jsonStringLiteral(json));
}

namespace {

// The name is looked up once, for HEAD and the GET that may follow it alike; each hop is
// judged by those addresses and connects only to them, with no redirect from https to http nor
// from a public address into this machine or a private network.
void checkWebLink(VTPreviewNavigation* navigation, const QJsonObject& record, const QUrl& url, bool secondTry,
                  const platform::HTTPFetchPin& pin) {
    platform::HTTPFetchLimits limits;
    // Both limits have the same value, so a server that answers and then stalls is cut off at the
    // same moment as one that does not answer.
    limits.connectAndFirstByteMs = linkCheckTimeoutMs();
    limits.totalMs = linkCheckTimeoutMs();
    platform::HTTPFetchOptions options;
    // A GET only needs the status line: the body is not read.
    options.method = secondTry ? QByteArrayLiteral("GET") : QByteArrayLiteral("HEAD");
    options.statusOnly = true;
    QPointer<VTPreviewNavigation> self(navigation);
    platform::fetchAsync(url, navigation, [self, record, secondTry, url](const platform::HTTPFetchResult& reply) {
        if (!self) return;
        const bool answered = reply.outcome == platform::HTTPFetchResult::Outcome::Response;
        // A redirect that was not followed counts by its own status.
        const int status = answered ? reply.httpStatus : reply.refusedRedirectStatus;
        // Some servers refuse HEAD for pages they do serve, so these three statuses are tried once
        // more with GET. The second run passes secondTry as true, which ends the chain, and reuses
        // the addresses already looked up.
        if (!secondTry && (status == 403 || status == 404 || status == 405)) {
            checkWebLink(self, record, url, true, reply.pin);
            return;
        }
        QJsonObject result = record;
        // A status of 0 means no answer at all. It is still reported, because the page is waiting
        // for a result for this link.
        result.insert(QStringLiteral("status"), status);
        // A redirect that was not followed names no destination of its own.
        const QUrl destination = answered ? reply.finalUrl : QUrl(record.value(QStringLiteral("url")).toString());
        result.insert(QStringLiteral("destination"), status ? destination.toString() : QStringLiteral(""));
        if (status == 0)
            DDLogDebug(QStringLiteral("[LinkCheck] No answer from %1: %2")
                           .arg(reply.finalUrl.isEmpty() ? url.toString() : reply.finalUrl.toString(), reply.errorDescription));
        // The page gets the record without the destination; listeners of linkChecked get it whole.
        if (MarkdownDocument* doc = self->document()) doc->runJavascript(VTPreviewNavigation::finishValidationScript(result));
        Q_EMIT self->linkChecked(result);
    }, limits, options, pin);
}

}  // namespace

void VTPreviewNavigation::validateLinks(const QJsonArray& records) {
    // Entries that are not objects are skipped. The web checks run side by side, so results may
    // arrive in another order than the records.
    for (const QJsonValue& record : records)
        if (record.isObject()) checkLink(record.toObject(), false);
}

void VTPreviewNavigation::checkLink(const QJsonObject& record, bool secondTry) {
    const QUrl url(record.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return;  // nothing is reported for it
    const QString scheme = url.scheme().toLower();
    // A link to a file beside the document: there when the file (or folder) is.
    if (scheme == QLatin1String("file") || scheme == QLatin1String(platform::kPageScheme)) {
        const QString path = VTPageBridge::linkedFilePath(url);
        // No file path can be drawn from the link, and it ends without a report, as an invalid URL
        // does.
        if (path.isEmpty()) return;
        QJsonObject result = record;
        // HTTP's codes are borrowed, so the page treats a missing file like a missing web page.
        // The destination stays empty, since a file has no redirect to follow.
        result.insert(QStringLiteral("status"), QFileInfo::exists(path) ? 200 : 404);
        result.insert(QStringLiteral("destination"), QStringLiteral(""));
        QPointer<VTPreviewNavigation> self(this);
        // Answered after the page has the count of links to wait for, as a web link is.
        platform::dispatchMainAsync([self, result] {
            if (!self) return;
            if (MarkdownDocument* doc = self->document()) doc->runJavascript(finishValidationScript(result));
            Q_EMIT self->linkChecked(result);
        });
        return;
    }
    // Mail links and other schemes have nothing to fetch and bring no report.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return;
    checkWebLink(this, record, url, secondTry, {});
}
