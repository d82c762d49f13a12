// The commands of the application's URL schemes: the host names the command, the query gives
// its parameters and the path more arguments. A URL without a host opens the path it names;
// one whose host is no command opens its text as a file path. After a completed command the
// named windows come forward and control goes back to the caller through "x-success".
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include "platform/core/SaveFile.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSet>
#include <QtConcurrent>

#include <cmath>

#include "app/classic_editor/VTDingusServices.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "app/navigation/VTHelpController.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/LinkRewriting.h"
#include "app/processing/PathHelpers.h"
#include "app/publishing/VTPublishMenuController.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareLoginURL.h"
#include "app/settings/VTSettingsSearch.h"
#include "app/shell/AppController.h"
#include "app/shell/VTClipboardPreview.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/EngineProxy.h"
#include "platform/ui/Workspace.h"

struct AppController::URLCommandRun {
    VTURLRequest request;
    VTURLTextParts parts;
    QString command;
    QHash<QString, QString> parameters;
    QStringList pathArguments;
    QStringList fileList;
    QString fragment;
    QString headingId;
    bool speedRead = false;
    bool raise = false;
    bool activate = true;
    QString successApplication;
    QUrl successURL;
    QRectF windowRect;
    bool completes = false;  // the completion steps follow the command
    QString failure;         // why the command could not do its job (the caller's reply)
};

namespace {

constexpr int kStreamSpeedReadDelayMs = 400;
constexpr int kQuickConfigDelayMs = 2000;
constexpr int kPasteSpeedReadAttempts = 10;
// Tries to find a document a URL opened, 0.2 s apart, before scrolling it to its heading.
constexpr int kURLScrollAttempts = 25;

QString decodedOrSame(const QString& text) {
    return VTURLDecodedOrSame(text);
}

bool boolParameter(const QHash<QString, QString>& parameters, const QString& key, bool fallback) {
    const auto it = parameters.constFind(key);
    return it == parameters.constEnd() ? fallback : VTURLBoolValue(it.value());
}

// Commands a link of a preview page may run. A Scrivener project's page links to its own filter
// panel, which shows only what is open already.
bool pageMayRun(const QString& command) {
    return command == u"open" || command == u"help" || command == u"scrivenerfilter";
}

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https");
}

// The base of a transient preview. From outside only a web page's address: a folder of this
// machine would let the text's page load what lies there as if it were a file of that folder.
QString acceptedBase(const VTURLRequest& request, const QString& base) {
    if (base.isEmpty() || request.origin == VTURLOrigin::Automation) return base;
    if (isWebAddress(QUrl(base, QUrl::StrictMode))) return base;
    DDLogWarn(QStringLiteral("[URL] A base outside the web was not taken from a link: %1").arg(base.left(300)));
    return QString();
}

// Whether a link names the streaming preview as its text's window: that preview's page runs
// the scripts of what the user's own programs stream, and a link's text never runs script.
bool linkTakesTheStreamingPreview(const VTURLRequest& request, const QString& id) {
    if (request.origin == VTURLOrigin::Automation || !id.startsWith(QLatin1String(AppController::kStreamingIdentifier)))
        return false;
    DDLogWarn(QStringLiteral("[URL] A link may not show its text as the streaming preview"));
    return true;
}

// Asks before a link starts a program of its choosing; true for "Open".
bool userAllowsLaunch(const QString& message, const QString& details) {
    VTAlertRequest alert;
    alert.messageText = message;
    alert.informativeText = details;
    alert.buttons = {QStringLiteral("Open"), QStringLiteral("Don't Open")};
    alert.style = VTAlertRequest::Style::Warning;
    return VTSharedAccessPrompter()->runAlert(alert, nullptr) == kAlertFirstButtonReturn;
}

// Whether a link from outside may open these files. A browser hands any web page's link to
// `vantry URL`, and the file may be what that page just made the browser download: so each
// opening is asked about, naming the files. The user's own scripting is not asked, nor a link
// of a preview page (the click on it asked, showing the link), nor a file already open.
bool userAllowsOpening(const VTURLRequest& request, const VTShellDocuments& documents, QStringList* paths) {
    if (request.origin != VTURLOrigin::Outside) return true;
    QStringList asked;
    for (const QString& path : std::as_const(*paths))
        if (!documents.documentForURL(QUrl::fromLocalFile(path))) asked << path;
    if (asked.isEmpty()) return true;
    constexpr qsizetype kShownFiles = 12;
    // Each as the file it is: steps up taken out, and where a symbolic link leads.
    QStringList shown;
    for (const QString& path : asked.mid(0, kShownFiles)) {
        const QString clean = QDir::cleanPath(path);
        const QString target = QFileInfo(clean).canonicalFilePath();
        shown << (target.isEmpty() || target == clean ? clean : QStringLiteral("%1 (which leads to %2)").arg(clean, target));
    }
    if (asked.size() > kShownFiles)
        shown << QStringLiteral("and %1 more files").arg(asked.size() - kShownFiles);
    VTAlertRequest alert;
    alert.messageText = asked.size() == 1
                            ? QStringLiteral("Open “%1” that a link names?").arg(fileNameOf(QDir::cleanPath(asked.first())))
                            : QStringLiteral("Open the %1 files that a link names?").arg(asked.size());
    alert.informativeText =
        QStringLiteral("A link from another program or a web page asks Vantry to open:\n\n%1\n\n"
                       "Open only files you expected, and not one a web page has just saved for you: "
                       "a document can show the files beside it.")
            .arg(shown.join(u'\n'));
    alert.buttons = {QStringLiteral("Open"), QStringLiteral("Don't Open")};
    alert.style = VTAlertRequest::Style::Warning;
    if (VTSharedAccessPrompter()->runAlert(alert, nullptr) == kAlertFirstButtonReturn) return true;
    DDLogInfo(QStringLiteral("[URL] Not opened, the user declined: %1").arg(asked.join(QStringLiteral(", ")).left(1000)));
    for (const QString& path : std::as_const(asked)) paths->removeAll(path);
    return !paths->isEmpty();
}

// Whether a link from outside may restyle open documents with the CSS it carries: a style can
// load pictures and fonts from the web, and its selectors can tell a server what a page holds.
bool userAllowsLinkStyle(const VTURLRequest& request, const QString& css) {
    if (request.origin != VTURLOrigin::Outside) return true;
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Restyle open previews as a link asks?");
    alert.informativeText =
        QStringLiteral("A link from another program or a web page asks Vantry to add this CSS to "
                       "open previews:\n\n%1\n\nA style can load pictures and fonts from the web and "
                       "so tell a server what your documents hold. Allow it only for links you trust.")
            .arg(css.size() > 600 ? css.left(600) + QStringLiteral("\u2026") : css);
    alert.buttons = {QStringLiteral("Restyle"), QStringLiteral("Don't Restyle")};
    alert.style = VTAlertRequest::Style::Warning;
    if (VTSharedAccessPrompter()->runAlert(alert, nullptr) == kAlertFirstButtonReturn) return true;
    DDLogInfo(QStringLiteral("[URL] A link's style was not applied: the user declined"));
    return false;
}

// Whether a link from outside may make Vantry fetch from an address on this machine or a
// private network, which the browser that handed the link over keeps its pages from reaching.
bool userAllowsPrivateFetch(const QUrl& url, const platform::HostReach& reach) {
    const QHostAddress address(reach.address);
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    const bool here = address.isLoopback() || (mapped && QHostAddress(v4).isLoopback());
    VTAlertRequest alert;
    alert.messageText = here ? QStringLiteral("Fetch a page from this computer as a link asks?")
                             : QStringLiteral("Fetch a page from your local network as a link asks?");
    alert.informativeText =
        QStringLiteral("A link from another program or a web page asks Vantry to fetch:\n\n%1\n\n"
                       "Its address, %2, is %3. A web page may not reach such an address itself, "
                       "and a link could make Vantry reach it for the page. Fetch it only if you "
                       "expected this link.")
            .arg(url.toString(QUrl::RemoveUserInfo).left(600), reach.address,
                 here ? QStringLiteral("on this computer") : QStringLiteral("in a private network"));
    alert.buttons = {QStringLiteral("Fetch"), QStringLiteral("Don't Fetch")};
    alert.style = VTAlertRequest::Style::Warning;
    if (VTSharedAccessPrompter()->runAlert(alert, nullptr) == kAlertFirstButtonReturn) return true;
    DDLogInfo(QStringLiteral("[URL] Not fetched, the user declined: %1 (%2)")
                  .arg(url.toString(QUrl::RemoveUserInfo).left(300), reach.address));
    return false;
}

// Tells a waiting caller how a command that ends later ended, once.
void endWaitingCaller(VTURLRequest& request, const QString& error) {
    if (auto done = std::exchange(request.whenDone, {})) done(error);
}

// The host of a link's web address, as whenLinkMayFetch reads it.
QString hostOfLink(const QString& address) {
    QString text = address.trimmed();
    const QString lower = text.left(8).toLower();
    if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://")) text = QStringLiteral("https://") + text;
    return QUrl(text, QUrl::StrictMode).host();
}

// Runs `fetch` once a link's web address may be fetched: at once for the user's own requests;
// for a link from outside after its host was looked up (off the main thread) and, when it leads
// to this machine or a private network, after the user agreed. `fetch` gets the host's
// addresses as judged (none for the user's own requests), which a fetch must keep to: the name
// may lead elsewhere when it is looked up again. A name that leads nowhere (the user is told),
// or one the user would not have reached, is not fetched, and `refused` gets the reason for a
// caller that waits.
void whenLinkMayFetch(const VTURLRequest& request, const QString& address, QPointer<QObject> guard,
                      std::function<void(const QList<QHostAddress>& judged)> fetch,
                      std::function<void(const QString& reason)> refused) {
    if (request.origin != VTURLOrigin::Outside) {
        fetch({});
        return;
    }
    QString text = address.trimmed();
    const QString lower = text.left(8).toLower();
    if (!lower.startsWith(u"http://") && !lower.startsWith(u"https://")) text = QStringLiteral("https://") + text;
    const QUrl url(text, QUrl::StrictMode);
    (void)QtConcurrent::run([guard, url, fetch = std::move(fetch), refused = std::move(refused)] {
        const platform::HostReach reach = platform::whereHostLeads(url);
        platform::dispatchMainAsync([guard, url, reach, fetch, refused] {
            if (!guard) return;
            if (!reach.found || reach.addresses.isEmpty()) {
                // (A name the tests treat as public has no addresses: it is looked up as usual.)
                if (reach.found) {
                    fetch({});
                    return;
                }
                DDLogWarn(QStringLiteral("[URL] Not fetched, the address leads nowhere: %1")
                              .arg(url.toString(QUrl::RemoveUserInfo).left(300)));
                // The user followed the link: it did nothing, and the user hears why.
                VTAlertRequest alert;
                alert.messageText = QStringLiteral("The page a link asks for could not be found");
                alert.informativeText = QStringLiteral("No address was found for “%1”, so %2 was not fetched.")
                                            .arg(url.host().left(300), url.toString(QUrl::RemoveUserInfo).left(600));
                alert.buttons = {QStringLiteral("OK")};
                alert.style = VTAlertRequest::Style::Warning;
                VTSharedAccessPrompter()->runAlert(alert, nullptr);
                if (refused) refused(QStringLiteral("no address was found for %1").arg(url.host().left(300)));
                return;
            }
            if (reach.nonPublic && !userAllowsPrivateFetch(url, reach)) {
                // The user's own answer: a caller that waits hears it.
                const QString page = url.toString(QUrl::RemoveUserInfo).left(600);
                if (refused)
                    refused(QStringLiteral("the user declined to fetch %1 (%2)").arg(page, reach.address));
                return;
            }
            fetch(reach.addresses);
        });
    });
}

QString programDescription(const platform::ApplicationInfo& application, const QString& fallbackId) {
    const QString id = application.id.isEmpty() ? fallbackId : application.id;
    if (application.name.isEmpty()) return QStringLiteral("“%1”").arg(id);
    QString text = QStringLiteral("“%1” (%2").arg(application.name, id);
    if (!application.executable.isEmpty()) text += QStringLiteral(", which runs %1").arg(application.executable);
    return text + u')';
}

}  // namespace

VTURLEventReply AppController::handleGetURLEvent(const QString& urlText, VTURLOrigin origin) {
    VTURLRequest request;
    request.urlText = urlText;
    request.origin = origin;
    return handleGetURLEvent(request);
}

QObject* AppController::firstControllerDocument() const {
    const QList<QObject*> all = m_documents->documents();
    return all.isEmpty() ? nullptr : all.first();
}

QList<QObject*> AppController::vt_documentsForURLFileList(const QStringList& entries) const {
    QList<QObject*> targets;
    QSet<QObject*> seen;
    auto add = [&targets, &seen](QObject* document) {
        if (document && !seen.contains(document)) {
            seen.insert(document);
            targets << document;
        }
    };
    if (entries.size() == 1 && entries.first() == u"all") {
        for (QObject* document : m_documents->documents()) add(document);
        return targets;
    }
    for (const QString& entry : entries) {
        const QString decoded = decodedOrSame(entry);
        if (!decoded.contains(QChar(0))) {
            QObject* byPath = m_documents->documentForURL(QUrl::fromLocalFile(decoded));
            if (byPath && m_documents->isMarkdownDocument(byPath)) {
                add(byPath);
                continue;
            }
        }
        // A name: a case-insensitive pattern found in the file name, under a time limit.
        if (entry.size() > kMaxURLPatternLength) continue;
        const platform::Regex pattern(entry, platform::RegexCaseInsensitive | platform::RegexUserPattern);
        if (!pattern.isValid()) continue;
        for (QObject* document : m_documents->documents()) {
            const QString path = m_documents->fileURL(document).toLocalFile();
            if (pattern.hasMatch(path.mid(path.lastIndexOf(u'/') + 1))) add(document);
        }
    }
    return targets;
}

VTURLEventReply AppController::handleGetURLEvent(const VTURLRequest& request) {
    VTURLEventReply reply;
    reply.reply = Reply::Success;
    if (request.urlText.size() > kMaxURLCommandLength) {
        DDLogWarn(QStringLiteral("[URL] Refused a URL of %1 characters").arg(request.urlText.size()));
        reply.reply = Reply::Failure;
        reply.reason = QStringLiteral("the URL is longer than 64 KB");
        return reply;
    }
    if (request.urlText.contains(QChar(0))) {
        reply.reply = Reply::Failure;
        reply.reason = QStringLiteral("the URL holds a NUL character");
        return reply;
    }

    // 1. The flags stay set while the request is handled and are put back on every exit.
    const bool savedSuppressOpenDialog = m_suppressOpenDialog;
    m_isProcessingURLEvent = true;
    m_suppressOpenDialog = true;
    struct Restore {
        AppController* c;
        bool saved;
        ~Restore() {
            c->m_isProcessingURLEvent = false;
            c->m_suppressOpenDialog = saved;
        }
    } restore{this, savedSuppressOpenDialog};

    auto run = std::make_shared<URLCommandRun>();
    run->request = request;
    QString text = request.urlText;
    run->parts = VTSplitURLText(text);
    if (!run->parts.valid) {
        reply.reply = Reply::Failure;
        reply.reason = QStringLiteral("not a valid URL");
        return reply;
    }

    // 2. The fragment as written.
    run->fragment = VTURLFragmentFromText(text);

    // 3. No host: the path it names, opened.
    if (run->parts.host.isEmpty()) {
        text = VTRewriteEmptyHostURLText(text);
        run->parts = VTSplitURLText(text);
        if (!run->parts.valid) {
            reply.reply = Reply::Failure;
            reply.reason = QStringLiteral("not a valid URL");
            return reply;
        }
    }
    run->command = run->parts.host;
    const bool isCommand = VTURLCommandNames().contains(run->command);
    if (request.origin == VTURLOrigin::PreviewPage && isCommand && !pageMayRun(run->command)) {
        DDLogWarn(QStringLiteral("[URL] A preview page may not run the command \"%1\"").arg(run->command));
        reply.reply = Reply::Failure;
        reply.reason = QStringLiteral("A link in a document may only open files and show help, not run \u201c%1\u201d.")
                           .arg(run->command);
        return reply;
    }

    // 4. and 5. Parameters and the common ones.
    QHash<QString, QString>& p = run->parameters;
    p = VTCreateQueryDictionary(run->parts.query);
    run->speedRead = boolParameter(p, QStringLiteral("speedread"), false);
    for (const char* key : {"id", "hash", "headingId"}) {
        const QString value = p.value(QLatin1String(key));
        if (!value.isEmpty()) {
            run->headingId = value;
            break;
        }
    }
    if (run->headingId.isEmpty()) run->headingId = run->fragment;
    if (run->headingId.isEmpty()) run->headingId = decodedOrSame(run->parts.fragment);
    if (!run->headingId.isEmpty())
        VTOpenTrace(QStringLiteral("URL command heading id: %1").arg(run->headingId.left(300)));
    run->raise = boolParameter(p, QStringLiteral("raise"), false);
    run->activate = boolParameter(p, QStringLiteral("activate"), true);
    if (p.contains(QStringLiteral("x-success"))) {
        const QString success = p.value(QStringLiteral("x-success"));
        if (!success.contains(u':') && VTNSString::isValidBundleIdentifier(success)) {
            run->successApplication = success;
        } else {
            const QUrl url(success, QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty()) run->successURL = url;
        }
    }

    // 6. The window frame.
    if (p.contains(QStringLiteral("frame")))
        run->windowRect = VTWindowFrameForURLCommand(
            p.value(QStringLiteral("frame")), p.value(QStringLiteral("framePosition")),
            p.contains(QStringLiteral("framePosition")), displayFrames());
    run->pathArguments = VTURLPathArguments(run->parts.path);

    // 7. A host that is no command: the text is a file path.
    if (!isCommand) {
        const QString path = VTPath::standardizingPath(VTPlainPathFromURLText(request.urlText));
        // The open itself may answer later (a large file asks first); what is known now is
        // told to the caller: a file that is not there, or a user who said no.
        if (path.isEmpty() || path.contains(QChar(0)) || !QFileInfo::exists(path)) {
            reply.reply = Reply::Failure;
            reply.reason = QStringLiteral("no such file: %1").arg(path);
            return reply;
        }
        // A device, a pipe or a socket is no document: reading one may never end.
        if (!QFileInfo(path).isFile() && !QFileInfo(path).isDir()) {
            reply.reply = Reply::Failure;
            reply.reason = QStringLiteral("not a file or folder: %1").arg(path);
            return reply;
        }
        QStringList named{path};
        if (!userAllowsOpening(request, *m_documents, &named)) {
            reply.reply = Reply::Failure;
            reply.reason = QStringLiteral("open: the user declined");
            return reply;
        }
        const QUrl granted = VASandboxFileAccess::sandboxFileHandle(path, false, QString());
        if (!granted.isEmpty()) VASandboxFileAccess::startAccessingSecurityScopedResource(granted);
        if (openMarkdownDocumentAtURL(QUrl::fromLocalFile(path), run->windowRect, run->speedRead)) {
            completeURLCommand(run);
        } else if (QFileInfo(path).isFile() && !readableForURLCommand(path)) {
            // The user was told; the caller hears it too.
            reply.reply = Reply::Failure;
            reply.reason = QStringLiteral("cannot read: %1").arg(path);
        }
        return reply;
    }

    // 8. to 10. The command.
    if (run->command == u"markdownify" || run->command == u"extract") {
        reply.pending = bool(run->request.whenDone);
        // What fails before a fetch is told to the caller that waits for no later answer.
        const QString failure = runMarkdownifyURLCommand(run);
        if (!failure.isEmpty() && !reply.pending) {
            reply.reply = Reply::Failure;
            reply.reason = failure;
        }
        return reply;
    }
    runURLCommand(*run);
    if (!run->failure.isEmpty()) {
        reply.reply = Reply::Failure;
        reply.reason = run->failure;
    }
    // 11. Completion.
    if (run->completes) completeURLCommand(run);
    return reply;
}

void AppController::runURLCommand(URLCommandRun& run) {
    const QString& c = run.command;
    const QHash<QString, QString>& p = run.parameters;
    const QStringList filePaths = VTFilePathsFromURLFileParameter(p.value(QStringLiteral("file")));
    auto entriesWithPathArguments = [&] { return filePaths + run.pathArguments; };
    auto refreshPreview = [this](QObject* document) {
        m_documents->performDocumentAction(document, QStringLiteral("refreshPreview:"), nullptr);
    };
    auto joinedPathArguments = [&] {
        return decodedOrSame(run.pathArguments.join(u'/')).trimmed();
    };

    if (c == u"open") {
        run.fileList = filePaths;
        if (!run.pathArguments.isEmpty())
            run.fileList << VTURLAbsolutePath(decodedOrSame(run.pathArguments.join(u'/')));
        if (run.fileList.isEmpty()) {
            run.failure = QStringLiteral("open: no file named");
            return;
        }
        QStringList existing, missing, notFiles, unreadable;
        for (const QString& entry : std::as_const(run.fileList)) {
            if (entry.contains(QChar(0))) {
                missing << entry.left(entry.indexOf(QChar(0)));
                continue;
            }
            // Decoded once more only when that names a file and the entry as it stands does not.
            QString path = VTURLAbsolutePath(entry);
            if (!QFileInfo::exists(path)) {
                const auto twice = VTPath::removingPercentEncoding(entry);
                if (!twice || twice->contains(QChar(0)) || !QFileInfo::exists(VTURLAbsolutePath(*twice))) {
                    missing << path;
                    continue;
                }
                path = VTURLAbsolutePath(*twice);
            }
            // A device, a pipe or a socket is no document: reading one may never end.
            if (!QFileInfo(path).isFile() && !QFileInfo(path).isDir()) {
                notFiles << path;
                continue;
            }
            if (QFileInfo(path).isFile() && !readableForURLCommand(path)) unreadable << path;
            if (!existing.contains(path)) existing << path;
        }
        // What is there opens; a name that is not there, or a user who said no, makes the
        // command fail, so that its caller does not go on as if the files were shown.
        const qsizetype named = existing.size();
        const bool declined = !existing.isEmpty() &&
                              (!userAllowsOpening(run.request, *m_documents, &existing) || existing.size() < named);
        if (declined && existing.isEmpty()) {
            run.failure = QStringLiteral("open: the user declined");
            return;
        }
        if (!existing.isEmpty()) {
            QString headingId = run.headingId;
            // A frame is the first file's window: that one opens at once in it (and is
            // scrolled to the heading); the rest are queued as usual.
            if (run.windowRect.width() > 0 && run.windowRect.height() > 0) {
                const QString first = existing.takeFirst();
                openMarkdownDocumentAtURL(QUrl::fromLocalFile(first), run.windowRect, run.speedRead);
                if (!headingId.isEmpty()) vt_scrollDocumentAtPath(first, headingId, kURLScrollAttempts);
                headingId.clear();
            }
            if (!existing.isEmpty()) vt_queueURLOpenPaths(existing, run.speedRead, headingId, run.activate);
        }
        if (declined) {
            run.failure = QStringLiteral("open: the user declined");
            return;
        }
        if (!missing.isEmpty()) {
            run.failure = QStringLiteral("open: no such file: %1").arg(missing.join(QStringLiteral(", ")).left(2000));
            return;
        }
        if (!notFiles.isEmpty()) {
            run.failure =
                QStringLiteral("open: not a file or folder: %1").arg(notFiles.join(QStringLiteral(", ")).left(2000));
            return;
        }
        // Queued all the same: the open asks for access and tells the user when it fails.
        if (!unreadable.isEmpty()) {
            run.failure = QStringLiteral("open: cannot read: %1").arg(unreadable.join(QStringLiteral(", ")).left(2000));
            return;
        }
        run.completes = true;
    } else if (c == u"preview") {
        if (!p.contains(QStringLiteral("text"))) {
            run.failure = QStringLiteral("preview: missing 'text' parameter");
            return;
        }
        if (linkTakesTheStreamingPreview(run.request, p.value(QStringLiteral("id")))) {
            run.failure = QStringLiteral("preview: the id %1 is the streaming preview's own")
                              .arg(QLatin1String(kStreamingIdentifier));
            return;
        }
        // A transient preview like any other: its rendered page is shown without scripts.
        QPointer<AppController> self(this);
        const bool speedRead = run.speedRead;
        // The text is written before the open begins: a failure then is known at once.
        auto returned = std::make_shared<bool>(false);
        auto failedAtOnce = std::make_shared<bool>(false);
        tempFileWithText(p.value(QStringLiteral("text")), p.value(QStringLiteral("window")),
                         p.value(QStringLiteral("id")),
                         acceptedBase(run.request, p.value(QStringLiteral("base"))), run.raise,
                         [self, speedRead, returned, failedAtOnce](QObject* document) {
                             if (!document && !*returned) *failedAtOnce = true;
                             if (self && speedRead) self->startSpeedReadForDocumentIfPossible(document);
                         });
        *returned = true;
        if (*failedAtOnce) {
            run.failure = QStringLiteral("preview: the text's preview could not be written or opened");
            return;
        }
        run.completes = true;
    } else if (c == u"paste" || c == u"clipboard") {
        if (!run.request.hasText) {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            const QStringList formats = data ? data->formats() : QStringList();
            if (!data || (!data->hasText() && VTClipboardPreview::htmlTypeFromFormats(formats).isEmpty() &&
                          VTClipboardPreview::rtfTypeFromFormats(formats).isEmpty())) {
                run.failure = QStringLiteral("%1: the clipboard holds no text").arg(c);
                return;
            }
        }
        // A text handed over with the request is previewed as it is; the clipboard stays.
        const QString path = run.request.hasText ? openClipboardPreviewWithContent(run.request.text)
                                                 : openClipboardPreviewWindow();
        if (run.request.hasText && path.isEmpty()) {
            run.failure = QStringLiteral("%1: the text's preview could not be written").arg(c);
            return;
        }
        if (!path.isEmpty()) {
            run.fileList << path;
            if (run.speedRead) startSpeedReadForDocumentAtPathWhenAvailable(path, kPasteSpeedReadAttempts);
        }
        run.completes = true;
    } else if (c == u"stream") {
        openStreamingClipboardWindow(run.raise);
        if (run.speedRead) {
            QPointer<AppController> self(this);
            platform::performAfterDelay(kStreamSpeedReadDelayMs, [self] {
                if (!self) return;
                QObject* last = nullptr;
                for (QObject* document : self->m_documents->documents())
                    if (self->m_documents->isMarkdownDocument(document) &&
                        fileNameOf(self->m_documents->fileURL(document).toLocalFile())
                            .contains(QLatin1String("Streaming Preview__")))
                        last = document;
                self->startSpeedReadForDocumentIfPossible(last);
            });
        }
        run.completes = true;
    } else if (c == u"do") {
        // Page script runs only for the user's own scripting, and only when the user allowed
        // it; a link (from the command line, a browser or a page) never runs it.
        if (run.request.origin != VTURLOrigin::Automation) {
            DDLogWarn(QStringLiteral("[URL] The do command runs only for scripting over the session bus"));
            run.failure = QStringLiteral("do: runs only for scripting over the session bus");
            return;
        }
        if (!defaults().boolForKey(QLatin1String(kAllowURLScriptCommandsKey))) {
            DDLogWarn(QStringLiteral("[URL] The do command is off (setting %1)")
                          .arg(QLatin1String(kAllowURLScriptCommandsKey)));
            run.failure = QStringLiteral("do: script commands are off (setting %1)")
                              .arg(QLatin1String(kAllowURLScriptCommandsKey));
            return;
        }
        const QString js = p.value(QStringLiteral("js"));
        if (js.isEmpty()) {
            run.failure = QStringLiteral("do: missing 'js' parameter");
            return;
        }
        run.fileList = entriesWithPathArguments();
        QList<QObject*> targets;
        if (!run.fileList.isEmpty())
            targets = vt_documentsForURLFileList(run.fileList);
        else if (QObject* first = firstControllerDocument())
            targets << first;
        // A script that ran nowhere did not do what its caller asked.
        if (targets.isEmpty()) {
            run.failure = QStringLiteral("do: no open document matches");
            return;
        }
        for (QObject* document : std::as_const(targets)) m_documents->runJavascript(document, js);
        run.completes = true;
    } else if (c == u"style") {
        const QString css = p.value(QStringLiteral("css"));
        if (css.isEmpty()) {
            DDLogWarn(QStringLiteral("Missing 'css' parameter"));
            run.failure = QStringLiteral("style: missing 'css' parameter");
            return;
        }
        if (!userAllowsLinkStyle(run.request, css)) {
            run.failure = QStringLiteral("style: the user declined");
            return;
        }
        run.fileList = entriesWithPathArguments();
        const bool all = run.fileList.size() == 1 && run.fileList.first() == u"all";
        int styled = 0;
        if (all) {
            for (QObject* document : m_documents->documents()) {
                m_documents->setEmbeddedStyle(document, css);
                ++styled;
            }
        } else if (!run.fileList.isEmpty()) {
            for (const QString& entry : std::as_const(run.fileList)) {
                QObject* byPath = m_documents->documentForURL(QUrl::fromLocalFile(decodedOrSame(entry)));
                if (byPath && m_documents->isMarkdownDocument(byPath)) {
                    m_documents->setEmbeddedStyle(byPath, css);
                    ++styled;
                    continue;
                }
                for (QObject* document : vt_documentsForURLFileList({entry})) {
                    m_documents->setEmbeddedStyle(document, css);
                    refreshPreview(document);
                    ++styled;
                }
            }
        } else if (QObject* first = firstControllerDocument()) {
            m_documents->setEmbeddedStyle(first, css);
            refreshPreview(first);
            ++styled;
        }
        // A style given to no window did not do what its caller asked.
        if (styled == 0) {
            run.failure = all ? QStringLiteral("style: no document is open")
                              : QStringLiteral("style: no open document matches");
            return;
        }
        run.completes = true;
    } else if (c == u"refresh") {
        const QString style = p.value(QStringLiteral("style"));
        if (!style.isEmpty() && !userAllowsLinkStyle(run.request, style)) {
            run.failure = QStringLiteral("refresh: the user declined");
            return;
        }
        run.fileList = entriesWithPathArguments();
        if (!run.fileList.isEmpty()) {
            const QList<QObject*> targets = vt_documentsForURLFileList(run.fileList);
            if (targets.isEmpty()) {
                run.failure = QStringLiteral("refresh: no open document matches");
                return;
            }
            for (QObject* document : targets) {
                if (!style.isEmpty()) m_documents->setEmbeddedStyle(document, style);
                refreshPreview(document);
            }
        } else {
            if (!style.isEmpty())
                if (QObject* first = firstControllerDocument()) m_documents->setEmbeddedStyle(first, style);
            vt_refreshAllOpenPreviews();
        }
        run.completes = true;
    } else if (c == u"addstyle") {
        runAddStyleURLCommand(run, &run.completes);
    } else if (c == u"defaults") {
        runDefaultsURLCommand(run);
        run.completes = run.failure.isEmpty();
    } else if (c == u"dingus") {
        const QString markdown = p.value(QStringLiteral("text"));
        const QString processor = p.value(QStringLiteral("processor"));
        // The window comes with the text, or alone; a processor needs the bench's own opener.
        const bool opensWithText = m_services.showDingusWithOutsideText || m_services.showDingus;
        const bool available = markdown.isEmpty() ? bool(m_services.showDingusWithProcessor)
                                                  : opensWithText && (processor.isEmpty() || m_services.showDingusWithProcessor);
        if (!available) {
            DDLogInfo(QStringLiteral("[AppController] The Dingus is not available in this build"));
            run.failure = QStringLiteral("dingus: the Dingus is not available in this build");
            return;
        }
        // A name the bench does not know would leave it on another processor than the one asked for.
        if (!processor.isEmpty() && !VTDingusKnowsProcessor(processor)) {
            DDLogWarn(QStringLiteral("[URL] The Dingus knows no processor \"%1\"").arg(processor.left(200)));
            run.failure = QStringLiteral("dingus: there is no processor \u201c%1\u201d").arg(processor.left(200));
            return;
        }
        // The text on the bench takes the place of what is there: what the user typed and has
        // not saved goes only when the user says so.
        if (!markdown.isEmpty() && m_services.dingusHasUnsavedText && m_services.dingusHasUnsavedText()) {
            VTAlertRequest alert;
            alert.messageText = QStringLiteral("Replace your unsaved text in the Dingus?");
            alert.informativeText =
                QStringLiteral("A link or another program asks Vantry to put its own text in the Dingus. The text "
                               "there now has not been saved and would be lost.");
            alert.buttons = {QStringLiteral("Replace Text"), QStringLiteral("Keep My Text")};
            alert.style = VTAlertRequest::Style::Warning;
            if (VTSharedAccessPrompter()->runAlert(alert, nullptr) != kAlertFirstButtonReturn) {
                DDLogInfo(QStringLiteral("[URL] The Dingus keeps its unsaved text: the user declined"));
                run.failure = QStringLiteral("dingus: the user kept the unsaved text");
                return;
            }
        }
        showDingusWithProcessor(nullptr, processor);
        // Text from a URL is outside text: the bench shows its renders without scripts.
        if (!markdown.isEmpty()) {
            if (m_services.showDingusWithOutsideText)
                m_services.showDingusWithOutsideText(markdown);
            else if (m_services.showDingus)
                m_services.showDingus(QUrl(), markdown);
        }
        run.completes = true;
    } else if (c == u"stylestealer" || c == u"steal" || c == u"importurl") {
        QString url = p.value(QStringLiteral("url"));
        if (!p.contains(QStringLiteral("url")) && !run.pathArguments.isEmpty()) url = joinedPathArguments();
        if (c == u"importurl") {
            if (url.isEmpty()) {
                showContentExtractor();
            } else {
                QPointer<AppController> self(this);
                whenLinkMayFetch(
                    run.request, url, this,
                    [self, url](const QList<QHostAddress>& judged) {
                        if (!self || self->m_terminated) return;
                        platform::engineproxy::pinHost(hostOfLink(url), judged);  // the view's engine keeps to it
                        self->showContentExtractorWithURL(url);
                    },
                    {});
            }
        } else if (url.isEmpty()) {
            showStyleStealer();
        } else {
            showStyleStealerWithURL(url);
        }
        run.completes = true;
    } else if (c == u"scrivenerfilter") {
        if (!vt_showScrivenerFilterForFile(p.value(QStringLiteral("file")))) {
            run.failure = QStringLiteral("scrivenerfilter: no open Scrivener project");
            return;
        }
        run.completes = true;
    } else if (c == u"pref") {
        QString page = p.contains(QStringLiteral("page")) ? decodedOrSame(p.value(QStringLiteral("page")))
                                                           : QString();
        if (page.isEmpty() && !run.pathArguments.isEmpty())
            page = decodedOrSame(run.pathArguments.first().trimmed());
        if (page.isEmpty()) page = QStringLiteral("General");
        if (!m_services.presentSettingsSection && !m_services.presentSettings) {
            DDLogInfo(QStringLiteral("[AppController] Settings are not available in this build"));
            run.failure = QStringLiteral("pref: settings are not available in this build");
            return;
        }
        if (m_services.validateCustomStyles) m_services.validateCustomStyles();
        if (m_services.presentSettingsSection)
            m_services.presentSettingsSection(page);
        else
            m_services.presentSettings();
        // The window shows the section it showed last; the caller hears the one it named is none.
        if (!settingsSectionID(page)) {
            run.failure = QStringLiteral("pref: there is no settings page \u201c%1\u201d").arg(page.left(200));
            return;
        }
        run.completes = true;
    } else if (c == u"stylemanager") {
        openStyleManagerWindow();
        if (!m_services.openStyleManagerWindow) {
            run.failure = QStringLiteral("stylemanager: the style manager is not available in this build");
            return;
        }
        run.completes = true;
    } else if (c == u"stylegallery") {
        openGallery();
        run.completes = true;
    } else if (c == u"help") {
        runHelpURLCommand(run);
        run.completes = run.failure.isEmpty();
    } else if (c == u"login") {
        runLoginURLCommand(run);
        run.completes = run.failure.isEmpty();
    }
}

void AppController::runHelpURLCommand(URLCommandRun& run) {
    QString page = run.parameters.value(QStringLiteral("page"));
    if (page.isEmpty() && !run.pathArguments.isEmpty())
        page = decodedOrSame(run.pathArguments.first().trimmed()).replace(u' ', u'_');
    if (page.isEmpty()) page = QStringLiteral("index");
    const QString lower = page.toLower();
    if (lower == u"quick" || lower == u"splash") {
        showOverview();
    } else if (lower == u"quickconfig") {
        showOverview();
        QPointer<AppController> self(this);
        platform::performAfterDelay(kQuickConfigDelayMs, [self] {
            if (self) self->showOverviewQuickConfig();
        });
    } else {
        if (m_services.openHelpToPage)
            m_services.openHelpToPage(page);
        else
            showVantryInternalHelp();
        // The window stays on the page it shows; the caller hears that the one it named is not
        // in the book.
        if (VTHelpController::helpHTMLPathForPage(VTHelpController::parseHelpAddress(page).page).isEmpty())
            run.failure = QStringLiteral("help: there is no help page \u201c%1\u201d").arg(page.left(200));
    }
}

void AppController::runLoginURLCommand(URLCommandRun& run) {
    const QString& text = run.request.urlText;
    if (!m_services.handleLoginURLText && !m_services.handleLoginURL) {
        DDLogInfo(QStringLiteral("[AppController] Publishing sign-in is not available in this build"));
        run.failure = QStringLiteral("login: publishing sign-in is not available in this build");
        return;
    }
    // What the sign-in will refuse is known from the link itself: a link nobody asked for, or
    // one that is no login link of the service. The handler still gets it, to tell the user
    // and to give the scheme back.
    QString refused;
    VTShareError error;
    if (!VTPublishMenuController::loginWasRequested())
        refused = QStringLiteral("login: the link was not requested (choose Connect Account\u2026 first)");
    else if (!VTShareLoginURL::loginURLFromURL(text, VTShareAccount::allowedAPIHosts(), &error))
        refused = QStringLiteral("login: %1").arg(error.message);
    // A link that was accepted connects only once the user agreed and the keyring took it.
    bool stored = false;
    QMetaObject::Connection watch;
    if (refused.isEmpty())
        watch = QObject::connect(&VTShareAccount::sharedAccount(), &VTShareAccount::accountDidChange,
                                 [&stored] { stored = true; });
    if (m_services.handleLoginURLText)
        m_services.handleLoginURLText(text);
    else
        m_services.handleLoginURL(QUrl(text));
    QObject::disconnect(watch);
    if (!refused.isEmpty())
        run.failure = refused;
    else if (!stored)
        run.failure = QStringLiteral("login: the account was not connected (cancelled, or the keyring refused it)");
}

void AppController::runAddStyleURLCommand(URLCommandRun& run, bool* completes) {
    *completes = false;
    const QHash<QString, QString>& p = run.parameters;
    const bool hasFile = p.contains(QStringLiteral("file"));
    const bool hasCSS = p.contains(QStringLiteral("css"));
    const auto ends = [&run](const QString& why) {
        run.failure = QStringLiteral("addstyle: %1").arg(why);
    };
    if (!hasFile && !hasCSS) {
        DDLogWarn(QStringLiteral("Missing both file and css parameter"));
        ends(QStringLiteral("missing both file and css parameter"));
        return;
    }
    QString name = p.value(QStringLiteral("name"));
    if (name.isEmpty() && hasFile) name = QFileInfo(decodedOrSame(p.value(QStringLiteral("file")))).completeBaseName();
    if (name.isEmpty()) {
        DDLogWarn(QStringLiteral("CSS provided but missing 'name' parameter"));
        ends(QStringLiteral("CSS provided but missing 'name' parameter"));
        return;
    }
    // The name becomes a file name inside the custom styles folder, nowhere else.
    if (name.contains(u'/') || name.contains(QLatin1String(".."))) {
        DDLogWarn(QStringLiteral("[URL] Refused the style name \"%1\"").arg(name.left(300)));
        ends(QStringLiteral("a style name may not name a folder"));
        return;
    }
    if (name.endsWith(QLatin1String(".css"), Qt::CaseInsensitive)) name.chop(4);
    QString styleFile;
    if (hasFile) {
        styleFile = VTPath::standardizingPath(decodedOrSame(p.value(QStringLiteral("file"))));
        if (styleFile.contains(QChar(0)) || !QFileInfo(styleFile).isFile()) {
            DDLogError(QStringLiteral("Specified CSS file does not exist (%1)").arg(styleFile.left(1000)));
            ends(QStringLiteral("the CSS file does not exist"));
            return;
        }
        // A style that cannot be read would style nothing.
        if (!readableForURLCommand(styleFile)) {
            DDLogError(QStringLiteral("Specified CSS file cannot be read (%1)").arg(styleFile.left(1000)));
            ends(QStringLiteral("the CSS file cannot be read"));
            return;
        }
    }
    // A new style changes every preview that uses it: a link adds one only when the user says so,
    // and one that would take the place of the user's style of that name says so.
    if (run.request.origin != VTURLOrigin::Automation) {
        const bool replaces =
            !hasFile && QFileInfo::exists(QDir(VTStyleManager::customStylesDirectoryPath())
                                              .filePath(VTNSString::sanitizedForUnixFilename(name) + QStringLiteral(".css")));
        VTAlertRequest alert;
        if (replaces) {
            alert.messageText = QStringLiteral("Replace your preview style with the one a link offers?");
            alert.informativeText =
                QStringLiteral("A link asks Vantry to replace the style “%1” with the CSS it carries. The style "
                               "there now is kept beside it as “%2.css.backup”.")
                    .arg(name, VTNSString::sanitizedForUnixFilename(name));
            alert.buttons = {QStringLiteral("Replace Style"), QStringLiteral("Don't Replace")};
        } else {
            alert.messageText = QStringLiteral("Add the preview style a link offers?");
            alert.informativeText =
                hasFile ? QStringLiteral("A link asks Vantry to add the style “%1” from the file %2.").arg(name, styleFile)
                        : QStringLiteral("A link asks Vantry to add the style “%1” with the CSS it carries.").arg(name);
            alert.buttons = {QStringLiteral("Add Style"), QStringLiteral("Don't Add")};
        }
        if (VTSharedAccessPrompter()->runAlert(alert, nullptr) != kAlertFirstButtonReturn) {
            DDLogInfo(QStringLiteral("[URL] The style \"%1\" was not added: the user declined").arg(name.left(300)));
            ends(QStringLiteral("the user declined"));
            return;
        }
    }
    if (!hasFile) {
        name = VTNSString::sanitizedForUnixFilename(name);
        const QString folder = VTStyleManager::customStylesDirectoryPath();
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(name + QStringLiteral(".css"));
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (canonicalFolder.isEmpty() ||
            QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath() != canonicalFolder ||
            QFileInfo(target).isSymLink()) {
            DDLogError(QStringLiteral("Failure to write custom CSS to '%1'\n%2")
                           .arg(target, QStringLiteral("the file would lie outside the custom styles folder")));
            ends(QStringLiteral("the file would lie outside the custom styles folder"));
            return;
        }
        // The style already there stays in its place until the new text has reached the disk
        // whole: its backup is a copy (a failed copy is no reason to stop).
        if (QFileInfo::exists(target)) {
            const QString backup = target + QStringLiteral(".backup");
            QFile::remove(backup);
            QFile::copy(target, backup);
        }
        platform::SaveFile file(target);
        const QByteArray bytes = p.value(QStringLiteral("css")).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            const QString why = file.errorString();
            DDLogError(QStringLiteral("Failure to write custom CSS to '%1'\n%2").arg(target, why));
            ends(QStringLiteral("could not write %1: %2").arg(target, why));
            // The user who agreed to add it hears that it was not (a script hears it in its reply).
            if (run.request.origin != VTURLOrigin::Automation) {
                VTAlertRequest alert;
                alert.messageText = QStringLiteral("The style “%1” was not added").arg(name);
                alert.informativeText =
                    QStringLiteral("Vantry could not write “%1” in the custom styles folder: %2")
                        .arg(QFileInfo(target).fileName(), why);
                alert.buttons = {QStringLiteral("OK")};
                alert.style = VTAlertRequest::Style::Warning;
                VTSharedAccessPrompter()->runAlert(alert, nullptr);
            }
            return;
        }
        styleFile = target;
    }
    VTStyleManager& manager = VTStyleManager::sharedManager();
    QString identifier;
    const QList<VTStyleEntry> custom = manager.customEntries();
    for (const VTStyleEntry& entry : custom)
        if (entry.path() == styleFile) {
            identifier = entry.identifier();
            break;
        }
    if (identifier.isEmpty())
        for (const VTStyleEntry& entry : custom)
            if (entry.name() == name) {
                identifier = entry.identifier();
                break;
            }
    if (!identifier.isEmpty()) {
        manager.updateEntryWithIdentifier(identifier, [&](VTStyleEntry& entry) {
            entry.setName(name);
            entry.setPath(styleFile);
            entry.setValue(VTStyleEntry::kUpdatedAt, QDateTime::currentDateTime());
        });
    } else {
        manager.createCustomStyleWithName(name, styleFile, manager.count(), true);
    }
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("preferencesUpdatedNotification"));
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("styleMenuUpdatedNotification"));
    *completes = true;
}

void AppController::runDefaultsURLCommand(URLCommandRun& run) {
    platform::UserDefaults& d = defaults();
    bool refresh = true;
    auto listOf = [](const QString& text, bool stripDot) {
        QVariantList list;
        for (QString part : text.split(u',')) {
            part = part.trimmed();
            if (stripDot && part.startsWith(u'.')) part.remove(0, 1);
            list << part;
        }
        return list;
    };
    // What the URL would change, gathered first: a link from outside changes nothing until
    // the user has seen the list and agreed.
    QList<QPair<QString, QVariant>> changes;
    QStringList shown;
    // Keys the command may not or cannot change: the rest is changed, and the caller hears of these.
    QStringList refused;
    for (auto it = run.parameters.cbegin(); it != run.parameters.cend(); ++it) {
        const QString& key = it.key();
        const QString& value = it.value();
        // The parameters every command reads (and the other x-callback ones) are no settings.
        static const QSet<QString> common = {"speedread", "id",         "hash",     "headingId",
                                             "raise",     "activate",   "frame",    "framePosition",
                                             "x-success", "x-error",    "x-cancel", "x-source"};
        if (common.contains(key)) continue;
        if (key == u"refresh") {
            if (!VTURLBoolValue(value)) refresh = false;
        } else if (key == u"processor") {
            const QString lower = value.toLower();
            QString name;
            bool mmd = false, ostrel = false;
            if (lower == u"multimarkdown" || lower == u"mmd") {
                name = QStringLiteral("MultiMarkdown");
                mmd = true;
            } else if (lower == u"discount" || lower == u"gfm") {
                name = QStringLiteral("Discount");
            } else if (lower == u"commonmark" || lower == u"cmark") {
                name = QStringLiteral("CommonMark (GFM)");
            } else if (lower == u"kramdown" || lower == u"kram") {
                name = QStringLiteral("Kramdown");
            } else if (lower == u"ostrel" || lower == u"ostrel-beta" || lower == u"unified" ||
                       lower == u"ostrel (beta)") {
                name = QStringLiteral("Ostrel (beta)");
                ostrel = true;
            }
            if (name.isEmpty()) {
                DDLogWarn(QStringLiteral("[URL] The defaults command knows no processor \"%1\"").arg(value.left(200)));
                refused << QStringLiteral("processor (no processor \u201c%1\u201d)").arg(value.left(200));
                continue;
            }
            changes.append({QStringLiteral("isMultiMarkdownDefault"), mmd});
            changes.append({QStringLiteral("isOstrelDefault"), ostrel});
            changes.append({QStringLiteral("defaultProcessor"), name});
            shown << QStringLiteral("Markdown processor: %1").arg(name);
        } else if (key == u"folderPreviewExtensionsArray" || key == u"outlineModeExtensions") {
            const QVariantList list = listOf(value, true);
            changes.append({key, list});
            QStringList parts;
            for (const QVariant& part : list) parts << part.toString();
            shown << QStringLiteral("%1: %2").arg(key, parts.join(QStringLiteral(", ")));
        } else {
            const QVariant stored = d.objectForKey(key);
            const int type = stored.typeId();
            const bool number = type == QMetaType::Bool || type == QMetaType::Int ||
                                type == QMetaType::LongLong || type == QMetaType::Double ||
                                type == QMetaType::UInt || type == QMetaType::ULongLong;
            // Only display and processing switches: never a command, path, argument or
            // environment setting, and never text or lists from outside.
            if (!stored.isValid() || !number || !VTURLDefaultsKeyIsAllowed(key)) {
                DDLogWarn(QStringLiteral("[URL] The defaults command may not change \"%1\"").arg(key.left(200)));
                refused << key.left(200);
                continue;
            }
            if (type == QMetaType::Bool) {
                const bool on = VTURLBoolValue(value);
                changes.append({key, on});
                shown << QStringLiteral("%1: %2").arg(key, on ? QStringLiteral("on") : QStringLiteral("off"));
                continue;
            }
            // A number stays a number of the kind stored: text that is none changes nothing.
            bool ok = false;
            QVariant parsedValue;
            if (type == QMetaType::Double) {
                const double parsed = value.trimmed().toDouble(&ok);
                ok = ok && std::isfinite(parsed);
                parsedValue = parsed;
            } else if (type == QMetaType::UInt || type == QMetaType::ULongLong) {
                parsedValue = value.trimmed().toULongLong(&ok);
            } else {
                parsedValue = value.trimmed().toLongLong(&ok);
            }
            if (!ok) {
                DDLogWarn(QStringLiteral("[URL] The defaults command needs a number for \"%1\", not \"%2\"")
                              .arg(key.left(200), value.left(200)));
                refused << QStringLiteral("%1 (not a number)").arg(key.left(200));
                continue;
            }
            parsedValue.convert(QMetaType(type));
            changes.append({key, parsedValue});
            shown << QStringLiteral("%1: %2").arg(key, parsedValue.toString());
        }
    }
    if (!changes.isEmpty() && run.request.origin == VTURLOrigin::Outside) {
        constexpr qsizetype kShownSettings = 20;
        QStringList listed = shown.mid(0, kShownSettings);
        for (QString& line : listed)
            if (line.size() > 200) line = line.left(200) + QStringLiteral("\u2026");
        if (shown.size() > kShownSettings)
            listed << QStringLiteral("and %1 more settings").arg(shown.size() - kShownSettings);
        VTAlertRequest alert;
        alert.messageText = QStringLiteral("Change settings as a link asks?");
        alert.informativeText =
            QStringLiteral("A link from another program or a web page asks Vantry to change these "
                           "settings:\n\n%1\n\nChange them only if you expected this link.")
                .arg(listed.join(u'\n'));
        alert.buttons = {QStringLiteral("Change"), QStringLiteral("Don't Change")};
        alert.style = VTAlertRequest::Style::Warning;
        if (VTSharedAccessPrompter()->runAlert(alert, nullptr) != kAlertFirstButtonReturn) {
            DDLogInfo(QStringLiteral("[URL] Settings not changed, the user declined"));
            run.failure = QStringLiteral("defaults: the user declined");
            return;
        }
    }
    for (const auto& [key, value] : std::as_const(changes)) {
        if (value.typeId() == QMetaType::Bool)
            d.setBool(value.toBool(), key);
        else
            d.setObject(value, key);
    }
    // The change holds for this run either way (the settings try the write again, and the user
    // is told it failed); the caller hears that it did not reach the disk.
    refused.sort();  // the parameters come in no fixed order
    if (!changes.isEmpty() && !d.synchronize())
        run.failure = QStringLiteral("defaults: the settings could not be saved");
    else if (!refused.isEmpty())
        run.failure = QStringLiteral("defaults: not changed: %1").arg(refused.join(QStringLiteral(", ")).left(2000));
    if (!refresh) return;
    const bool changed = m_services.defaultsDifferFromSettingsSnapshot
                             ? m_services.defaultsDifferFromSettingsSnapshot()
                             : true;
    if (!changed) return;
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document))
            m_documents->performDocumentAction(document, QStringLiteral("refreshPreview:"), nullptr);
}

QString AppController::runMarkdownifyURLCommand(const std::shared_ptr<URLCommandRun>& run) {
    const QHash<QString, QString>& p = run->parameters;
    const auto failed = [run](const QString& message, bool warning) {
        if (warning)
            DDLogWarn(message);
        else
            DDLogError(message);
        endWaitingCaller(run->request, message);
        return message;
    };
    if (linkTakesTheStreamingPreview(run->request, p.value(QStringLiteral("id"))))
        return failed(QStringLiteral("The id %1 is the streaming preview's own").arg(QLatin1String(kStreamingIdentifier)),
                      true);
    const QString html = p.value(QStringLiteral("html"));
    if (!html.isEmpty()) {
        const QString markdown = markdownFromHTML(html);
        if (markdown.trimmed().isEmpty())
            return failed(QStringLiteral("No markdown produced from html parameter"), true);
        auto returned = std::make_shared<bool>(false);
        auto failedAtOnce = std::make_shared<bool>(false);
        tempFileWithText(markdown, p.value(QStringLiteral("window")), p.value(QStringLiteral("id")),
                         acceptedBase(run->request, p.value(QStringLiteral("base"))), run->raise,
                         [run, returned, failedAtOnce](QObject* document) {
                             if (!document && !*returned) *failedAtOnce = true;
                             endWaitingCaller(run->request, document ? QString()
                                                                     : QStringLiteral("The converted page could not be opened"));
                         });
        *returned = true;
        return *failedAtOnce ? QStringLiteral("The converted page could not be opened") : QString();
    }
    const QString url = p.value(QStringLiteral("url"));
    if (url.isEmpty()) return failed(QStringLiteral("Missing 'url' parameter for extract command"), true);
    const QString lower = url.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return failed(QStringLiteral("URL must start with http:// or https://"), true);
    const QString manual = p.value(QStringLiteral("manual")).toLower();
    const bool manually = manual == u"1" || manual == u"yes" || manual == u"true";
    auto fetch = m_services.processURL;
    if (!manually && !fetch)
        return failed(QStringLiteral("Extract from URL failed: %1").arg(QStringLiteral("the web page service is not available in this build")), false);
    QPointer<AppController> self(this);
    whenLinkMayFetch(
        run->request, url, this,
        [self, run, fetch, url, manually](const QList<QHostAddress>& judged) {
            if (!self || self->m_terminated) return;
            if (manually) {
                platform::engineproxy::pinHost(hostOfLink(url), judged);  // the view's engine keeps to it
                self->showContentExtractorWithURL(url);
                endWaitingCaller(run->request, QString());
            } else {
                self->fetchPageForURLCommand(run, fetch, url, judged);
            }
        },
        [run](const QString& reason) {
            endWaitingCaller(run->request, QStringLiteral("Extract from URL failed: %1").arg(reason));
        });
    return QString();
}

void AppController::fetchPageForURLCommand(const std::shared_ptr<URLCommandRun>& run,
                                           const decltype(AppServices::processURL)& fetch, const QString& url,
                                           const QList<QHostAddress>& judged) {
    // The page is fetched off the main thread; the request finishes when it arrives.
    auto webRun = std::make_shared<VTWebPageRun>();
    if (!judged.isEmpty()) {
        webRun->pinnedHost = QUrl(url, QUrl::StrictMode).host();
        webRun->pinnedAddresses = judged;
    }
    QPointer<AppController> self(this);
    (void)QtConcurrent::run([self, run, fetch, url, webRun] {
        const QVariantMap result = fetch(url, webRun);
        platform::dispatchMainAsync([self, run, result, url] {
            if (!self || self->m_terminated) return;
            // The user asked for the page: a failure is told with its reason, not only logged;
            // to a script that waits for it, as the command's error.
            const auto tell = [run](const QString& message) {
                if (run->request.whenDone) return endWaitingCaller(run->request, message);
                VTAlertRequest alert;
                alert.messageText = message;
                alert.buttons = {QStringLiteral("OK")};
                alert.style = VTAlertRequest::Style::Warning;
                VTSharedAccessPrompter()->runAlert(alert, nullptr);
            };
            const QString error = result.value(QStringLiteral("error")).toString();
            if (!error.isEmpty()) {
                const QString message = QStringLiteral("Extract from URL failed: %1").arg(error);
                DDLogError(message);
                tell(message);
                return;
            }
            const QString markdown = result.value(QStringLiteral("markdown")).toString();
            if (markdown.trimmed().isEmpty()) {
                const QString message = QStringLiteral("No content extracted from URL: %1").arg(url);
                DDLogWarn(message);
                tell(message);
                return;
            }
            const QHash<QString, QString>& q = run->parameters;
            QString window = q.value(QStringLiteral("window"));
            if (window.isEmpty()) window = result.value(QStringLiteral("title")).toString();
            QString base = acceptedBase(run->request, q.value(QStringLiteral("base")));
            if (base.isEmpty()) base = result.value(QStringLiteral("sourceURL")).toString();
            QPointer<AppController> again = self;
            self->tempFileWithText(VTNSString::stringByApplyingQuorlinLinkPreferences(markdown),
                                   window.isEmpty() ? QString() : window, q.value(QStringLiteral("id")),
                                   base.isEmpty() ? QString() : base, run->raise,
                                   [again, run](QObject* document) {
                                       endWaitingCaller(run->request,
                                                        document ? QString()
                                                                 : QStringLiteral("The extracted page could not be opened"));
                                       if (again) again->completeURLCommand(run);
                                   });
        });
    });
}

void AppController::completeURLCommand(const std::shared_ptr<URLCommandRun>& run) {
    if (run->raise) {
        if (!run->fileList.isEmpty()) {
            for (QObject* document : vt_documentsForURLFileList(run->fileList)) {
                QPointer<AppController> self(this);
                QPointer<QObject> target(document);
                platform::dispatchMainAsync([self, target] {
                    if (self && target) self->raiseWindow(self->vt_windowForDocument(target));
                });
            }
        } else {
            for (QObject* document : m_documents->documents())
                if (m_documents->isMarkdownDocument(document)) m_documents->raiseAfterUpdate(document);
        }
    }
    // A web address goes to the browser. Any other scheme, or an application named by its
    // desktop id, starts a program: the user's own scripting may, a link only after a question
    // that names the program.
    const bool trusted = run->request.origin == VTURLOrigin::Automation;
    if (run->successURL.isValid()) {
        const QUrl& url = run->successURL;
        if (isWebAddress(url) || trusted) {
            workspaceOpenURL(url);
            return;
        }
        const QString scheme = url.scheme().toLower();
        const platform::ApplicationInfo handler = m_services.defaultApplicationForScheme
                                                      ? m_services.defaultApplicationForScheme(scheme)
                                                      : platform::Workspace::defaultApplicationForScheme(scheme);
        if (handler.id.isEmpty()) {
            DDLogWarn(QStringLiteral("[URL] x-success of scheme \"%1\" not followed: no application opens it")
                          .arg(scheme.left(40)));
            return;
        }
        const QString shown = url.toString().left(300);
        if (userAllowsLaunch(QStringLiteral("Open the address a link names?"),
                             QStringLiteral("A link asks Vantry to open “%1” when it is done. That starts %2. "
                                            "Open it only if you expected this link to hand you back to it.")
                                 .arg(shown, programDescription(handler, QString()))))
            workspaceOpenURL(url);
        else
            DDLogInfo(QStringLiteral("[URL] x-success %1 not opened: the user declined").arg(shown));
    } else if (!run->successApplication.isEmpty()) {
        const QString id = run->successApplication + QStringLiteral(".desktop");
        if (!trusted) {
            const platform::ApplicationInfo application = m_services.applicationForDesktopId
                                                              ? m_services.applicationForDesktopId(id)
                                                              : platform::Workspace::applicationForId(id);
            if (!userAllowsLaunch(QStringLiteral("Start the application a link names?"),
                                  QStringLiteral("A link asks Vantry to start %1 when it is done. Start it only "
                                                 "if you expected this link to hand you back to it.")
                                      .arg(programDescription(application, id)))) {
                DDLogInfo(QStringLiteral("[URL] x-success %1 not started: the user declined").arg(id));
                return;
            }
        }
        if (m_services.launchApplication)
            m_services.launchApplication(id);
        else
            platform::Workspace::openWithApplication({}, id);
    }
}

bool AppController::readableForURLCommand(const QString& path) const {
    if (m_services.isReadablePath) return m_services.isReadablePath(path);
    return QFileInfo(path).isReadable();
}
