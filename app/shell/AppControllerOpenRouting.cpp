// Open routing of the application delegate: requests of the running instance's socket, the
// command line and the Open dialog reach the documents through here, coalesced and without
// duplicates.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/shell/AppController.h"
#include "platform/core/Log.h"
#include "platform/core/RawNames.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/SystemLog.h"
#include "platform/core/VolumeLookup.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

// The waits of vt_scheduleRuntimeOpenForPath: 1000 ms normally, 200 ms when externalOpenBehavior
// is 1. Each new path starts the wait afresh.
constexpr int kRuntimeCoalesceMs = 1000;
constexpr int kRuntimeCoalesceReplaceMs = 200;
constexpr int kURLCoalesceMs = 50;
// In seconds, unlike the millisecond values around it, because it is compared with a difference of
// absoluteTime() values.
constexpr double kDuplicateOpenWindowSeconds = 0.5;
constexpr int kSequentialOpenDelayMs = 80;
// Used by both the speed-read and the heading retries. With 25 attempts the document is looked up
// from 0 to 4.8 seconds after the first try, and then the request is dropped.
constexpr int kSpeedReadRetryMs = 200;

QString pathsText(const QStringList& paths) {
    return QStringLiteral("(") + paths.join(QStringLiteral(", ")) + QStringLiteral(")");
}

using vtlocalized::special;

// An empty list is a subset of anything. The duplicate check that uses this returns early on empty
// input, so an empty request is not mistaken for a repeated one.
bool isSubset(const QStringList& paths, const QStringList& of) {
    const QSet<QString> set(of.begin(), of.end());
    for (const QString& path : paths)
        if (!set.contains(path)) return false;
    return true;
}

}  // namespace

void VTOpenTrace(const QString& text) {
    platform::systemLog(QStringLiteral("[VTOpenTrace] ") + text);
}

// Turns a colon path into a slash path. "/a/b" comes back unchanged, ":Users:me" becomes
// "/Users/me", and "Disk:docs:a.md" is looked up as "docs/a.md" on the volume "Disk". Plain words,
// a volume without a path, and relative text that mixes colons and slashes give an empty string,
// meaning this is no colon path.
QString VTPosixPathFromOpenDocumentsString(const QString& text) {
    if (text.isEmpty()) return QString();
    if (text.startsWith(u'/')) return text;
    if (!text.contains(u':') || text.contains(u'/')) return QString();
    if (text.startsWith(u':')) {
        QString rest = text.mid(1);
        rest.replace(u':', u'/');
        return QStringLiteral("/") + rest;
    }
    const qsizetype colon = text.indexOf(u':');
    const QString volume = text.left(colon);
    QString rest = text.mid(colon + 1);
    if (rest.isEmpty()) return QString();
    rest.replace(u':', u'/');
    return platform::posixPathForVolumePath(volume, rest);
}

// Gives the first reason why a name in the URL's path or query cannot be kept, or an empty string
// when there is none. Both callers' later steps work with decoded names, so the check belongs
// before them.
QString VTUnkeptURLNameReason(const QString& urlText) {
    const QUrl url(urlText);
    for (const QString& part : {url.path(QUrl::FullyEncoded), url.query(QUrl::FullyEncoded)}) {
        // The escapes are decoded to bytes, not to a QString, so a sequence such as %FF reaches
        // the check as it is and is not already replaced by a substitute character. The fully
        // encoded form is plain ASCII, so toLatin1 loses nothing.
        const QString reason = platform::unkeptNameReason(QByteArray::fromPercentEncoding(part.toLatin1()));
        if (!reason.isEmpty()) return reason;
    }
    return QString();
}

// Only the accepting branches set kind; a refusal fills in reason and leaves kind at its initial
// value. The order of tests matters: an absolute path is accepted before the scheme test, so
// "/tmp/a:b.md" is a path and is not parsed as a URL.
VTOpenArgument VTClassifyOpenArgument(const QString& argument) {
    VTOpenArgument result;
    if (argument.isEmpty()) {
        result.reason = QStringLiteral("an empty argument");
        return result;
    }
    // System calls end a path at the first NUL, so the file opened would not be the one the full
    // argument names.
    if (argument.contains(QChar(0))) {
        result.reason = QStringLiteral("an argument with a NUL character");
        return result;
    }
    if (argument.startsWith(u'/')) {
        result.kind = VTOpenArgument::Kind::Path;
        result.path = argument;
        return result;
    }
    if (argument.startsWith(u'-')) {
        result.reason = QStringLiteral("options are not accepted: %1").arg(argument);
        return result;
    }
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto match = scheme.match(argument);
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        const QUrl url(argument, QUrl::StrictMode);
        // Runs before the scheme is looked at, so a file URL and a command URL are held to the
        // same rule and the refusal carries the exact reason.
        if (const QString unkept = VTUnkeptURLNameReason(argument); !unkept.isEmpty()) {
            result.reason = unkept;
            return result;
        }
        if (name == u"file") {
            if (url.isValid() && (url.host().isEmpty() || url.host() == u"localhost") &&
                url.path().startsWith(u'/')) {
                // The host is removed first because toLocalFile would otherwise put it into the
                // result, as in "//localhost/tmp/a.md".
                QUrl local = url;
                local.setHost(QString());
                result.kind = VTOpenArgument::Kind::Path;
                result.path = local.toLocalFile();
                return result;
            }
            result.reason = QStringLiteral("not a local file URL: %1").arg(argument);
            return result;
        }
        if (name == u"x-vantry-3" || name == u"x-vantry" || name == u"vantry") {
            if (url.isValid()) {
                result.kind = VTOpenArgument::Kind::VantryURL;
                result.url = url;
                return result;
            }
            result.reason = QStringLiteral("not a valid URL: %1").arg(argument);
            return result;
        }
    }
    result.reason = QStringLiteral("not an absolute path, a file URL or a Vantry URL: %1").arg(argument);
    return result;
}

// Relative names are resolved against the given folder, since another process would resolve them
// against its own. With "/home/u" as cwd, "docs/../a.md" becomes "/home/u/a.md". Empty arguments,
// options, absolute paths and URLs pass through unchanged for VTClassifyOpenArgument to judge.
QString VTAbsoluteCommandLineArgument(const QString& argument, const QString& cwd) {
    if (argument.isEmpty() || argument.startsWith(u'-') || argument.startsWith(u'/'))
        return argument;
    // A foreign scheme counts only when "://" follows, so a file called "notes:today.md" is still
    // made absolute. The application's own schemes and "file" need just the colon, in any letter
    // case.
    static const QRegularExpression url(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    static const QRegularExpression ours(QStringLiteral("^(x-vantry-3|x-vantry|vantry|file):"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (url.match(argument).hasMatch() || ours.match(argument).hasMatch()) return argument;
    return QDir::cleanPath(QDir(cwd).absoluteFilePath(argument));
}

// ---------------------------------------------------------------------------------------------
// Requests of the running instance

void AppController::handleInstanceRequest(const QStringList& arguments,
                                          platform::instance::InstanceServer::Respond respond) {
    // Passes a null string, not merely an empty one: a URL request derives hasText from isNull(),
    // so the two mean different things.
    handleInstanceRequest(arguments, QString(), std::move(respond));
}

// Sorts the arguments first and opens nothing until each has been accepted, so one refused
// argument fails the whole request without leaving half of it open. Once the request is taken,
// each way out answers respond exactly once, because the sending command waits for its result.
void AppController::handleInstanceRequest(const QStringList& arguments, const QString& text,
                                          platform::instance::InstanceServer::Respond respond) {
    // Open requests wait until launch takes them.
    if (!m_openHandlersInstalled) {
        // The responder moves into the held request, so the sender gets no answer yet and the
        // request can be replayed with its text.
        m_heldRequests << HeldRequest{arguments, text, std::move(respond)};
        return;
    }
    QStringList paths;
    QList<QUrl> urls;
    QStringList urlTexts;
    for (const QString& argument : arguments) {
        const VTOpenArgument classified = VTClassifyOpenArgument(argument);
        switch (classified.kind) {
        case VTOpenArgument::Kind::Path:
            paths << vt_pathFromOpenDocumentsItem(classified.path, true);
            break;
        case VTOpenArgument::Kind::VantryURL:
            urls << classified.url;
            urlTexts << argument;
            break;
        case VTOpenArgument::Kind::Refused:
            DDLogWarn(QStringLiteral("[AppController] refused a request: %1").arg(classified.reason));
            respond(Reply::Failure, classified.reason);
            return;
        }
    }
    // Tested before the empty-argument case, so while restoration is suppressed even a bare second
    // start is answered with the safe-mode message.
    if (m_shouldSuppressDocumentRestoration) {
        respond(Reply::Cancel, QString::fromLatin1(kSafeModeMessage));
        return;
    }
    if (arguments.isEmpty()) {
        // A second start without arguments brings the running one forward.
        if (QWidget* window = foregroundMarkdownWindow())
            platform::makeKeyAndOrderFront(window);
        else if (m_isFinishedLaunching && !m_currentOpenPanel)
            openNewDocumentIfNeeded();
        respond(Reply::Success, QString());
        return;
    }

    // Collects one answer for files and URLs together. A failure in one part does not stop the
    // others; it only changes the final reply and adds its reason.
    Reply overall = Reply::Success;
    QStringList reasons;
    if (!paths.isEmpty()) {
        Reply documentsReply = Reply::Success;
        bool replied = false;
        // The callback writes to local variables by reference. That works only because
        // handleOpenDocumentsEvent answers before it returns; the member is cleared right after,
        // so no later reply can reach variables that no longer exist.
        m_pendingOpenReply = [&documentsReply, &replied](Reply reply) {
            documentsReply = reply;
            replied = true;
        };
        m_currentEventPaths = paths;
        handleOpenDocumentsEvent(paths);
        m_currentEventPaths.clear();
        m_pendingOpenReply = nullptr;
        // One command's files arrive in one request, a batch already: it opens on the next
        // turn rather than after the wait for more opens (requests read in the same turn still
        // join it), so a handed-over file shows as fast as a first start.
        if (!m_runtimeOpenCoalescePaths.isEmpty()) {
            platform::cancelPrevious(this, QStringLiteral("vt_fireRuntimeOpenCoalesce"));
            platform::performAfterDelay(this, QStringLiteral("vt_fireRuntimeOpenCoalesce"), 0,
                                        [this] { vt_fireRuntimeOpenCoalesce(); });
        }
        if (replied && documentsReply != Reply::Success) {
            overall = documentsReply;
            reasons << QStringLiteral("the files could not be opened");
        }
        // A file that is not there is still handed on (the window tells the user as it does for
        // any open), and the command that named it fails with its name.
        QStringList missing;
        for (const QString& path : std::as_const(paths))
            if (!QFileInfo::exists(path)) missing << path;
        if (!missing.isEmpty()) {
            overall = Reply::Failure;
            // Caps the joined names at 2000 characters, so a long list of missing files does not
            // bloat the reply.
            reasons << QStringLiteral("no such file: %1").arg(missing.join(QStringLiteral(", ")).left(2000));
        }
    }
    // URLs run in the order given, and the request's text goes with each of them. The newer
    // request handler is preferred; the plain URL handler gets neither text nor origin. Neither is
    // called before m_getURLHandlerInstalled is set.
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl& url = urls[i];
        VTURLEventReply reply;
        if (m_services.handleURLRequest && m_getURLHandlerInstalled) {
            VTURLRequest request;
            request.urlText = urlTexts[i];
            // Whoever ran `vantry URL` may be a browser handing over any web page's link.
            request.origin = VTURLOrigin::Outside;
            request.text = text;
            request.hasText = !text.isNull();
            reply = m_services.handleURLRequest(request);
        } else if (m_services.handleGetURLEvent && m_getURLHandlerInstalled) {
            reply = m_services.handleGetURLEvent(url);
        } else {
            reply.reply = Reply::Failure;
            reply.reason = QStringLiteral("URL commands are not available: %1").arg(url.toString());
        }
        if (reply.reply != Reply::Success) {
            // A failure is final: Cancel followed by Failure ends as Failure, and Failure followed
            // by Cancel stays Failure.
            if (overall != Reply::Failure) overall = reply.reply;
            if (!reply.reason.isEmpty()) reasons << reply.reason;
        }
    }
    respond(overall, reasons.join(QStringLiteral("; ")));
}

void AppController::replyToOpenOrPrint(Reply reply) {
    // The callback is taken out of the member before it is called, so a request is answered at
    // most once, and a further reply triggered from inside it finds nothing. With no request
    // waiting this does nothing.
    if (OpenReply pending = std::exchange(m_pendingOpenReply, nullptr)) pending(reply);
}

// A path of a request: a colon path of older programs is converted, but a file that exists
// under its own name (colons are ordinary characters in Linux file names) is taken as it is.
QString AppController::vt_pathFromOpenDocumentsItem(const QString& filePathOrText,
                                                     bool isFileURL) const {
    // Text that did not come from a file URL must be a colon path or an absolute path; otherwise
    // the result is empty.
    if (!isFileURL) return VTPosixPathFromOpenDocumentsString(filePathOrText);
    const QString p = filePathOrText;
    if (p.isEmpty()) return QString();
    QString q = VTPosixPathFromOpenDocumentsString(p);
    if (q.isEmpty()) q = p;
    const QString last = QFileInfo(q).fileName();
    // Conversion is tried only when the path holds a colon part and names no existing file.
    // "/home/u/:Users:me:a.md" is first read from its "/:" on, as "/Users/me/a.md", and then by
    // its last component. If neither guess exists on disk, the path is returned as given, so a
    // later message names what the user asked for.
    if ((q.contains(QStringLiteral("/:")) || last.contains(u':')) && !QFileInfo::exists(q)) {
        auto usable = [](const QString& candidate) {
            return !candidate.isEmpty() && QFileInfo::exists(candidate);
        };
        const qsizetype at = q.indexOf(QStringLiteral("/:"));
        if (at >= 0) {
            const QString converted = VTPosixPathFromOpenDocumentsString(q.mid(at + 1));
            if (usable(converted)) return converted;
        }
        const QString converted = VTPosixPathFromOpenDocumentsString(last);
        if (usable(converted)) return converted;
    }
    return q;
}

// During launch the paths are only noted, afterwards they join the runtime batch. Each branch
// replies before it returns, which handleInstanceRequest depends on. Success here means the paths
// were accepted, not that documents have opened.
void AppController::handleOpenDocumentsEvent(const QStringList& paths) {
    VTOpenTrace(QStringLiteral("handleOpenDocumentsEvent: %1 paths").arg(paths.size()));
    if (paths.isEmpty()) {
        replyToOpenOrPrint(Reply::Failure);
        return;
    }
    if (!m_isFinishedLaunching) {
        vt_noteIncomingDocumentPaths(paths, QStringLiteral("appleEvent-odoc"));
        replyToOpenOrPrint(Reply::Success);
        return;
    }
    replyToOpenOrPrint(Reply::Success);
    for (const QString& path : paths)
        vt_scheduleRuntimeOpenForPath(path, QStringLiteral("appleEvent-odoc"));
}

void AppController::vt_noteIncomingDocumentPaths(const QStringList& paths, const QString& source) {
    if (paths.isEmpty()) return;
    VTOpenTrace(QStringLiteral("noting %1 incoming paths from %2").arg(paths.size()).arg(source));
    for (const QString& path : paths) appendPendingFileToOpen(path);
    m_launchIncludesUserSelectedFiles = true;
}

// Keeps the order of arrival and drops empty paths and duplicates, so a file named by several
// launch events is queued once.
void AppController::appendPendingFileToOpen(const QString& path) {
    if (path.isEmpty() || m_pendingFilesToOpen.contains(path)) return;
    m_pendingFilesToOpen << path;
    m_launchIncludesUserSelectedFiles = true;
}

// ---------------------------------------------------------------------------------------------
// The platform's open calls and the router

void AppController::applicationOpenURLs(const QList<QUrl>& urls) {
    QStringList paths;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
    VTOpenTrace(QStringLiteral("application:openURLs: %1 urls -> %2 paths: %3")
                    .arg(urls.size())
                    .arg(paths.size())
                    .arg(pathsText(paths)));
    if (paths.isEmpty()) return;
    if (!m_isFinishedLaunching) {
        vt_noteIncomingDocumentPaths(paths, QStringLiteral("openURLs"));
        return;
    }
    if (vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled(paths)) return;
    vt_openDocumentPaths(paths, true, true, true);
}

void AppController::applicationOpenFiles(const QStringList& files) {
    VTOpenTrace(QStringLiteral("application:openFiles: %1 files: %2")
                    .arg(files.size())
                    .arg(pathsText(files)));
    // The platform can report the same files that were just opened by another route. This check
    // drops such a repeat before it starts a second opening.
    if (vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled(files)) return;
    vt_openDocumentPaths(files, true, true, true);
}

// The gate the open routes share. Suppressed restoration drops the paths, an unfinished launch
// queues them, and otherwise openStep runs on a later turn of the main loop. reply answers a
// waiting request, clear empties the runtime batch, and external lets a single file replace the
// front document.
void AppController::vt_openDocumentPaths(const QStringList& paths, bool reply, bool clear,
                                         bool external) {
    if (paths.isEmpty()) return;
    if (clear) vt_cancelRuntimeOpenCoalesce();
    VTOpenTrace(QStringLiteral("vt_openDocumentPaths: %1 files (suppressed=%2, "
                               "finishedLaunching=%3, reply=%4): %5")
                    .arg(paths.size())
                    .arg(int(m_shouldSuppressDocumentRestoration))
                    .arg(int(m_isFinishedLaunching))
                    .arg(int(reply))
                    .arg(pathsText(paths)));
    if (m_shouldSuppressDocumentRestoration) {
        VTOpenTrace(QStringLiteral("vt_openDocumentPaths: EXIT - safe mode suppressed"));
        if (reply) replyToOpenOrPrint(Reply::Cancel);
        return;
    }
    if (!m_isFinishedLaunching) {
        VTOpenTrace(QStringLiteral(
            "vt_openDocumentPaths: EXIT - queued pending (not finished launching)"));
        for (const QString& path : paths) appendPendingFileToOpen(path);
        if (reply) replyToOpenOrPrint(Reply::Success);
        return;
    }
    // The request in hand is answered now, before anything has opened (the open step would
    // answer the same); its sender does not wait for the documents.
    if (reply) replyToOpenOrPrint(Reply::Success);
    QPointer<AppController> self(this);
    platform::dispatchMainAsync([self, paths, external] {
        // Between posting and running, the controller may have been deleted or the application may
        // have begun to quit; opening windows then would be wrong.
        if (self && !self->m_terminated) self->openStep(paths, external);
    });
}

namespace {

// The page a file of the help book stands for ("" for any other file): the book's own pages
// open in the help window, where their links stay in the book.
QString helpBookPageOfPath(const QString& path) {
    // Accepts only .html files lying directly in the book folder or its "de" subfolder, and
    // returns the name without extension: "index.html" gives "index" from either folder. Canonical
    // paths are compared, so a link to the book still matches. A file that does not exist has no
    // canonical path and gives an empty string.
    const QString resources = platform::ResourceLocator::resourcesFolder();
    if (resources.isEmpty() || !path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)) return QString();
    const QString book = QFileInfo(resources + QStringLiteral("/Vantry Help.help")).canonicalFilePath();
    const QFileInfo file(path);
    const QString canonical = file.canonicalFilePath();
    if (book.isEmpty() || canonical.isEmpty()) return QString();
    const QString folder = file.canonicalPath();
    if (folder != book && folder != book + QStringLiteral("/de")) return QString();
    return file.completeBaseName();
}

}  // namespace

// Sorts the paths into settings files, help pages and documents, and handles them in that order.
// Only documents are subject to the burst question and the progress panel. The preferences test
// comes first, so a settings file is imported and not shown as text.
void AppController::openStep(const QStringList& paths, bool external) {
    QStringList preferences;
    QStringList documents;
    QStringList helpPages;
    for (const QString& path : paths) {
        const QUrl normalized = m_documents->normalizedDocumentOpenURL(QUrl::fromLocalFile(path));
        const QString normalizedPath = normalized.isLocalFile() ? normalized.toLocalFile() : path;
        // Without a help service no path counts as a help page, so the book's files open as
        // ordinary documents. The call in the loop further down relies on this and does not test
        // the service again.
        const QString helpPage = m_services.openHelpToPage ? helpBookPageOfPath(normalizedPath) : QString();
        if (m_services.isVantryPreferencesFileURL && m_services.isVantryPreferencesFileURL(normalized))
            preferences << normalizedPath;
        else if (!helpPage.isEmpty())
            helpPages << helpPage;
        else
            documents << normalizedPath;
    }
    for (const QString& path : preferences)
        if (m_services.importPreferencesFromExternalURL)
            m_services.importPreferencesFromExternalURL(QUrl::fromLocalFile(path));
    for (const QString& page : helpPages) m_services.openHelpToPage(page);
    // When only settings or help pages came, the application still comes forward, but none of the
    // document state below is touched.
    if (documents.isEmpty()) {
        if (!preferences.isEmpty() || !helpPages.isEmpty()) activateApplication();
        return;
    }
    // False means the paths were refused or are held for the user's answer. In the second case
    // openBurstAnswered calls this method again with them.
    if (!admitsOpenBurst(documents, external)) return;
    VTOpenTrace(QStringLiteral("vt_openDocumentPaths: proceeding to open %1 files")
                    .arg(documents.size()));
    activateApplication();
    m_openingFilesPanelFirstDocumentOpened = false;
    m_openingFilesPanelPendingCount = quint64(documents.size());
    if (documents.size() >= 2) showOpeningFilesPanel(documents.size());
    const bool savedSuppress = m_suppressOpenDialog;
    m_suppressOpenDialog = true;
    // While this list is set, vt_shouldBatchRuntimeOpenForURL and the duplicate check recognise
    // these paths as already opening. It must be filled before the first open starts.
    m_openDocumentPathsInFlight = documents;
    closeAnyOpenPanel();
    if (documents.size() == 1) {
        // A single file from outside may take over the front document. When that is declined,
        // which is also the answer for a missing file or a folder, it goes the normal way.
        if (!(external && vt_replaceFrontmostDocumentWithPath(documents.first())))
            applicationOpenFile(documents.first());
        if (m_openDocumentPathsInFlight.size() <= 1) m_openDocumentPathsInFlight.clear();
    } else {
        vt_openDocumentPathsSequentially(documents, 0);
    }
    m_suppressOpenDialog = savedSuppress;
    // Starts the half-second window in which a second report of the same files is skipped.
    vt_markODocHandlerOpenedPaths(documents);
    VTOpenTrace(QStringLiteral("vt_openDocumentPaths: dispatched %1 files").arg(documents.size()));
}

// Decides whether a batch may open, and asks the user when it would lead to many windows. The
// answer then holds for further batches until none has come for kOpenBurstQuietMs. While the
// question is up, new paths are held, without duplicates, and share its answer.
bool AppController::admitsOpenBurst(const QStringList& documents, bool external) {
    if (m_openBurstAnswer == OpenBurstAnswer::OpenAll || m_openBurstAnswer == OpenBurstAnswer::Cancel)
        noteOpenBurstActivity();  // the burst goes on
    switch (m_openBurstAnswer) {
    case OpenBurstAnswer::OpenAll:
        return true;
    case OpenBurstAnswer::Cancel:
        VTOpenTrace(QStringLiteral("open burst: %1 files not opened, as the user chose").arg(documents.size()));
        return false;
    case OpenBurstAnswer::Asking:
        for (const QString& path : documents)
            if (!m_openBurstHeldPaths.contains(path)) m_openBurstHeldPaths << path;
        return false;
    case OpenBurstAnswer::None:
        break;
    }
    // Files already open need no new window and are not counted. With 5 documents open and a batch
    // of 4 of which 1 is open, newWindows is 3 and total is 8; the question comes only if 8 is
    // more than kManyWindows.
    qsizetype newWindows = 0;
    for (const QString& path : documents)
        if (!vt_documentExistsAtURL(QUrl::fromLocalFile(path))) ++newWindows;
    const qsizetype total = m_documents->documents().size() + newWindows;
    // A single file never asks, however many windows are open.
    if (newWindows < 2 || total <= kManyWindows) return true;
    // Set before the alert appears, so a batch arriving while it is up takes the Asking branch
    // above and does not raise a second question.
    m_openBurstAnswer = OpenBurstAnswer::Asking;
    m_openBurstHeldPaths = documents;
    m_openBurstHeldExternal = external;
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Open %1 Documents?").arg(newWindows);
    alert.informativeText =
        QStringLiteral("This opens %1 new windows, %2 in all. So many windows at once take much of the computer's "
                       "memory. Files handed over in the next moments follow the same choice.")
            .arg(newWindows)
            .arg(total);
    alert.buttons = {QStringLiteral("Open All"), QStringLiteral("Cancel")};
    alert.style = VTAlertRequest::Style::Warning;
    QPointer<AppController> self(this);
    // The alert reports through a callback, so this method returns false at once and the held
    // paths continue from openBurstAnswered.
    VTSharedAccessPrompter()->showAlert(alert, nullptr, [self](int answer) {
        if (self) self->openBurstAnswered(answer);
    });
    return false;
}

void AppController::openBurstAnswered(int answer) {
    // An answer counts only while a question is open; a repeated one is ignored and cannot change
    // the choice already made.
    if (m_openBurstAnswer != OpenBurstAnswer::Asking) return;
    const bool open = answer == kAlertFirstButtonReturn;
    // The state changes before openStep runs again. admitsOpenBurst then lets the held files
    // through on OpenAll, where it would otherwise count them and ask again.
    m_openBurstAnswer = open ? OpenBurstAnswer::OpenAll : OpenBurstAnswer::Cancel;
    const QStringList held = std::exchange(m_openBurstHeldPaths, {});
    VTOpenTrace(QStringLiteral("open burst: the user chose %1 for %2 files").arg(open ? "Open All" : "Cancel").arg(held.size()));
    noteOpenBurstActivity();
    if (!open || held.isEmpty()) return;
    QPointer<AppController> self(this);
    const bool external = m_openBurstHeldExternal;
    platform::dispatchMainAsync([self, held, external] {
        if (self && !self->m_terminated) self->openStep(held, external);
    });
}

void AppController::noteOpenBurstActivity() {
    // Each call replaces the running timer under the same key, so the burst ends only after a full
    // quiet period, counted from the latest batch or from the answer itself.
    platform::cancelPrevious(this, QStringLiteral("endOpenBurst"));
    platform::performAfterDelay(this, QStringLiteral("endOpenBurst"), kOpenBurstQuietMs, [this] {
        // The timer does not end an open question; only the user's answer does.
        if (m_openBurstAnswer != OpenBurstAnswer::Asking) m_openBurstAnswer = OpenBurstAnswer::None;
    });
}

// Returns true on every route, also when the file was dropped or queued: the request was taken,
// not necessarily opened. Errors come later, through the callback, and are logged there.
bool AppController::applicationOpenFile(const QString& path) {
    VTOpenTrace(QStringLiteral("application:openFile: %1 (suppressed=%2, finishedLaunching=%3)")
                    .arg(path)
                    .arg(int(m_shouldSuppressDocumentRestoration))
                    .arg(int(m_isFinishedLaunching)));
    if (m_shouldSuppressDocumentRestoration) {
        VTOpenTrace(QStringLiteral("application:openFile: EXIT - safe mode suppressed"));
        return true;
    }
    if (!m_isFinishedLaunching) {
        VTOpenTrace(QStringLiteral(
            "application:openFile: EXIT - queued pending (not finished launching)"));
        appendPendingFileToOpen(path);
        return true;
    }
    const bool savedSuppress = m_suppressOpenDialog;
    m_suppressOpenDialog = true;
    closeAnyOpenPanel();
    // Counts openings that have not reported back. While it is above zero,
    // vt_shouldBatchRuntimeOpenForURL sends nothing to the batch queue. The callback must lower it
    // again for failed openings too.
    ++m_activeDocumentOpenRequests;
    QPointer<AppController> self(this);
    m_documents->openDocument(
        QUrl::fromLocalFile(path), true, [self, path](const VTShellDocuments::OpenResult& result) {
            if (!self) return;
            AppController& c = *self;
            if (result.document && !result.error) {
                c.vt_bringDocumentToFront(result.document);
                VTOpenTrace(QStringLiteral("application:openFile: completed %1 wasAlreadyOpen=%2")
                                .arg(path)
                                .arg(int(result.wasAlreadyOpen)));
                // The panel goes away with the first document that appears, not the last, so it
                // does not cover what the user is waiting for.
                if (c.m_openingFilesPanel && !c.m_openingFilesPanelFirstDocumentOpened) {
                    c.m_openingFilesPanelFirstDocumentOpened = true;
                    c.hideOpeningFilesPanel();
                }
            } else if (result.error) {
                DDLogError(
                    QStringLiteral("[AppController] application:openFile: error opening document: %1")
                        .arg(result.error.message));
            }
            // Lowered without going below zero, so a count of 1 or 0 both end at 0.
            c.m_activeDocumentOpenRequests =
                c.m_activeDocumentOpenRequests < 2 ? 0 : c.m_activeDocumentOpenRequests - 1;
            // The last opening to finish clears the list of paths in flight. With tabs on and two
            // or more paths it is left alone, because the sequential run still needs it and clears
            // it at its own end.
            if (c.m_activeDocumentOpenRequests == 0 &&
                (c.m_openDocumentPathsInFlight.size() < 2 || !c.shouldOpenInTabs()))
                c.m_openDocumentPathsInFlight.clear();
            if (c.m_openingFilesPanelPendingCount > 0) --c.m_openingFilesPanelPendingCount;
            if (c.m_openingFilesPanel && c.m_openingFilesPanelPendingCount == 0)
                c.hideOpeningFilesPanel();
            c.scheduleSessionSave();
        });
    m_suppressOpenDialog = savedSuppress;
    return true;
}

// Opens one file, waits for its callback and a further 80 ms, then calls itself with the next
// index. For three files it runs with index 0, 1 and 2, and the call with 3 does the clean-up. The
// chain hangs on openDocument calling back, since nothing else starts the next step.
void AppController::vt_openDocumentPathsSequentially(const QStringList& paths, int index) {
    if (index >= paths.size()) {
        VTOpenTrace(QStringLiteral("vt_openDocumentPathsSequentially: opened %1 files")
                        .arg(paths.size()));
        m_openDocumentPathsInFlight.clear();
        hideOpeningFilesPanel();
        m_openingFilesPanelPendingCount = 0;
        return;
    }
    const QString path = paths.at(index);
    const QUrl url = m_documents->normalizedDocumentOpenURL(QUrl::fromLocalFile(path));
    VTOpenTrace(QStringLiteral("vt_openDocumentPathsSequentially: file %1 of %2: %3")
                    .arg(index + 1)
                    .arg(paths.size())
                    .arg(path));
    ++m_activeDocumentOpenRequests;
    QPointer<AppController> self(this);
    m_documents->openDocument(url, true, [self, paths, index, path](
                                             const VTShellDocuments::OpenResult& result) {
        if (!self) return;
        AppController& c = *self;
        // Lowered before the result is examined, so a failed file does not leave the counter
        // raised.
        c.m_activeDocumentOpenRequests =
            c.m_activeDocumentOpenRequests < 2 ? 0 : c.m_activeDocumentOpenRequests - 1;
        if (result.document && !result.error) {
            c.vt_bringDocumentToFront(result.document);
            if (c.m_openingFilesPanel && !c.m_openingFilesPanelFirstDocumentOpened) {
                c.m_openingFilesPanelFirstDocumentOpened = true;
                c.hideOpeningFilesPanel();
            }
        } else if (result.error) {
            DDLogError(QStringLiteral(
                           "[AppController] vt_openDocumentPathsSequentially: error opening %1: %2")
                           .arg(path, result.error.message));
        }
        if (c.m_openingFilesPanelPendingCount > 0) --c.m_openingFilesPanelPendingCount;
        if (c.m_openingFilesPanel && c.m_openingFilesPanelPendingCount == 0)
            c.hideOpeningFilesPanel();
        c.scheduleSessionSave();
        // Scheduled for success and failure alike, so one unreadable file does not keep the rest
        // from opening. The list is captured by value and outlives the caller's copy.
        platform::performAfterDelay(kSequentialOpenDelayMs, [self, paths, index] {
            if (self && !self->m_terminated) self->vt_openDocumentPathsSequentially(paths, index + 1);
        });
    });
}

void AppController::showOpeningFilesPanel(qsizetype count) {
    // Removes a panel left from an earlier batch; otherwise the member would be overwritten and
    // the old window would stay on the screen.
    hideOpeningFilesPanel();
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFixedSize(280, 70);
    panel->setWindowTitle(special(QStringLiteral("Opening Files")));
    auto* label = new QLabel(panel);
    QString format = special(QStringLiteral("Opening %lu files…"));
    // The localized text carries the C placeholder %lu, which QString::arg does not know, so the
    // number is put in by plain replacement.
    label->setText(format.replace(QStringLiteral("%lu"), QString::number(count)));
    // 70 - 28 - 20 is 22, so the 20-pixel label runs from 22 to 42 and leaves 28 pixels below it.
    label->setGeometry(20, 70 - 28 - 20, 240, 20);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    m_openingFilesPanel = panel;
    m_openingFilesLabel = label;
    panel->show();
    panel->raise();
}

void AppController::hideOpeningFilesPanel() {
    if (m_openingFilesPanel) {
        m_openingFilesPanel->hide();
        // Deleted later and not at once, as this runs from open callbacks and may be reached
        // during the panel's own event handling. The members are cleared right away, so other code
        // sees no panel from here on. The label is a child and goes with it.
        m_openingFilesPanel->deleteLater();
    }
    m_openingFilesPanel = nullptr;
    m_openingFilesLabel = nullptr;
}

QString AppController::openingFilesPanelText() const {
    return m_openingFilesLabel ? m_openingFilesLabel->text() : QString();
}

void AppController::activateApplication() {
    VTSharedAccessPrompter()->activateApplication();
}

// Shows the file in the front document's window and returns true, or returns false to have it
// opened normally. It declines when the setting is off, and for settings files, missing files,
// folders, files already open, and a front document that does not support moving between sibling
// files.
bool AppController::vt_replaceFrontmostDocumentWithPath(const QString& path) {
    if (!externalOpenBehavior() || path.isEmpty()) return false;
    const QUrl url = m_documents->normalizedDocumentOpenURL(QUrl::fromLocalFile(path));
    if (m_services.isVantryPreferencesFileURL && m_services.isVantryPreferencesFileURL(url))
        return false;
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return false;
    // A file that is already open has its own document; loading it here as well would show it
    // twice.
    if (vt_documentExistsAtURL(url)) return false;
    QWidget* front = foregroundMarkdownWindow();
    QObject* document = front ? m_documents->documentForWindow(front) : nullptr;
    if (!document || !m_documents->isMarkdownDocument(document) ||
        !m_documents->supportsSiblingFileNavigation(document))
        return false;
    DDLogDebug(QStringLiteral("[AppController] replacing frontmost document with %1").arg(path));
    if (!m_documents->openMarkdownDocumentInWindow(document, path)) return false;
    // Looked up again by URL because the window may now belong to a different document object. If
    // none is found, the one that was replaced is brought forward.
    QObject* shown = m_documents->documentForURL(url);
    vt_bringDocumentToFront(shown ? shown : document);
    return true;
}

// Rejects the visible file dialogs before documents open, so no dialog is left waiting in front of
// them. For the panel of showFileOpenDialog it also ends the suppression of restoration, which
// would otherwise make the router refuse the files about to open.
void AppController::closeAnyOpenPanel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog || !dialog->isVisible()) continue;
        if (m_currentOpenPanel) {
            m_shouldSuppressDocumentRestoration = false;
            m_currentOpenPanel = false;
            DDLogDebug(QStringLiteral("[AppController] Auto-closed crash recovery File Open dialog "
                                      "- reset shouldSuppressDocumentRestoration to NO"));
        }
        dialog->reject();
    }
}

namespace {
// Whether a window of the application is on the screen (its own dialogs, tool tips and menus
// aside).
bool applicationWindowOnScreen() {
    // A widget with WA_DontShowOnScreen reports itself visible although nothing is displayed, so
    // isVisible() alone would not do.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !qobject_cast<QFileDialog*>(w) && w->windowType() != Qt::ToolTip &&
            w->windowType() != Qt::Popup && !w->testAttribute(Qt::WA_DontShowOnScreen))
            return true;
    return false;
}
}  // namespace

void AppController::showFileOpenDialog() {
    QPointer<AppController> self(this);
    platform::dispatchMainAsync([self] {
        if (!self || self->m_terminated) return;
        VTOpenPanelRequest request;
        request.title = QStringLiteral("Open Document");
        request.prompt = QStringLiteral("Open");
        request.message = QStringLiteral("Open files or folders. Opening a folder watches for the "
                                         "most recently edited text file inside it.");
        request.canChooseFiles = true;
        request.canChooseDirectories = true;
        request.allowsMultipleSelection = true;
        // Marks the panel as up for handleInstanceRequest, which then starts no new document, and
        // for closeAnyOpenPanel.
        self->m_currentOpenPanel = true;
        const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
        // The panel runs while events go on being handled, so the controller may have been deleted
        // by the time it returns.
        if (!self) return;
        self->m_currentOpenPanel = false;
        if (!result.chosen) {
            DDLogDebug(QStringLiteral("[AppController] User cancelled file open dialog"));
            // Cleared on cancel too. If it stayed set, files opened later from elsewhere would be
            // turned away as in safe mode.
            self->m_shouldSuppressDocumentRestoration = false;
            DDLogDebug(QStringLiteral("[AppController] Reset shouldSuppressDocumentRestoration to "
                                      "NO after dialog cancellation"));
            // Never a running application without a window (and so without its menus): with
            // nothing open, the Welcome window comes back; closing it then quits.
            if (self->m_documents->documents().isEmpty() && !self->isWelcomeOverviewVisible() &&
                self->m_services.showOverview && !applicationWindowOnScreen()) {
                self->m_welcomeAfterCancelledOpen = true;
                self->m_services.showOverview();
            }
            return;
        }
        QStringList paths;
        for (const QUrl& url : result.urls)
            if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths << url.toLocalFile();
        // Has to come before vt_openDocumentPaths, which opens nothing while this flag is set.
        self->m_shouldSuppressDocumentRestoration = false;
        DDLogDebug(QStringLiteral("[AppController] Reset shouldSuppressDocumentRestoration to NO "
                                  "for manual document opening"));
        if (!paths.isEmpty()) self->vt_openDocumentPaths(paths);
    });
}

// ---------------------------------------------------------------------------------------------
// Runtime open batching

bool AppController::vt_shouldBatchRuntimeOpenForURL(const QUrl& url, bool display) {
    // Tells whether an opening should wait in the runtime batch. The router's own openings raise
    // the counter or set m_suppressOpenDialog, and both are refused here; batching them would send
    // a file back to the queue it has just left.
    if (!display) return false;
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return false;
    if (m_activeDocumentOpenRequests > 0) return false;
    if (m_suppressOpenDialog) return false;
    const QString path = url.toLocalFile();
    if (vt_documentExistsAtURL(url)) {
        VTOpenTrace(QStringLiteral("not batching %1: document already in memory").arg(path));
        return false;
    }
    if (m_openDocumentPathsInFlight.contains(path)) {
        VTOpenTrace(QStringLiteral("not batching %1: path already opening").arg(path));
        return false;
    }
    if (m_runtimeOpenCoalesceSet.contains(path)) {
        VTOpenTrace(QStringLiteral("not batching %1: path already queued").arg(path));
        return false;
    }
    return true;
}

// Adds the path and starts the wait afresh. With the 1000 ms wait, paths arriving at 0 and 600 ms
// open together at 1600 ms. The list keeps the order and the set answers the duplicate test, so
// both must change together.
void AppController::vt_scheduleRuntimeOpenForPath(const QString& path, const QString& source) {
    if (path.isEmpty()) return;
    if (!m_runtimeOpenCoalesceSet.contains(path)) {
        m_runtimeOpenCoalesceSet.insert(path);
        m_runtimeOpenCoalescePaths << path;
    }
    platform::cancelPrevious(this, QStringLiteral("vt_fireRuntimeOpenCoalesce"));
    // One path from an open event marks the whole batch as external, and the mark stays until the
    // batch fires or is cancelled.
    if (source.startsWith(QStringLiteral("appleEvent-odoc")) ||
        source.startsWith(QStringLiteral("carbonEvent-odoc")))
        m_runtimeOpenCoalesceExternal = true;
    const int delay = defaults().integerForKey(QStringLiteral("externalOpenBehavior")) == 1
                          ? kRuntimeCoalesceReplaceMs
                          : kRuntimeCoalesceMs;
    platform::performAfterDelay(this, QStringLiteral("vt_fireRuntimeOpenCoalesce"), delay,
                                [this] { vt_fireRuntimeOpenCoalesce(); });
}

void AppController::vt_scheduleRuntimeOpenFromCurrentEventIncludingPath(const QString& path,
                                                                        const QString& source) {
    // The other files of the event being handled are queued first, so they land in the same batch
    // as this path. A path that is among them is not added twice.
    for (const QString& eventPath : m_currentEventPaths) vt_scheduleRuntimeOpenForPath(eventPath, source);
    if (!path.isEmpty()) vt_scheduleRuntimeOpenForPath(path, source);
}

// Timer, list, set and external mark are cleared as one. A set left behind would make later
// openings of the same paths look queued already, and they would not be added.
void AppController::vt_cancelRuntimeOpenCoalesce() {
    platform::cancelPrevious(this, QStringLiteral("vt_fireRuntimeOpenCoalesce"));
    m_runtimeOpenCoalescePaths.clear();
    m_runtimeOpenCoalesceSet.clear();
    m_runtimeOpenCoalesceExternal = false;
}

void AppController::vt_fireRuntimeOpenCoalesce() {
    // The batch is moved out of the members before anything opens, so a path that arrives
    // meanwhile begins a new batch with its own timer.
    const QStringList paths = std::exchange(m_runtimeOpenCoalescePaths, {});
    m_runtimeOpenCoalesceSet.clear();
    const bool external = std::exchange(m_runtimeOpenCoalesceExternal, false);
    VTOpenTrace(QStringLiteral("runtime open batch: %1 paths (external=%2)")
                    .arg(paths.size())
                    .arg(int(external)));
    // No reply is sent, since the request was answered when its paths were scheduled, and there is
    // no batch left to clear.
    if (!paths.isEmpty()) vt_openDocumentPaths(paths, false, false, external);
}

// ---------------------------------------------------------------------------------------------
// Duplicate-open suppression

void AppController::vt_markODocHandlerOpenedPaths(const QStringList& paths) {
    m_odocHandledPaths = paths;
    m_odocHandledAt = platform::absoluteTime();
}

// Recognises a second report of the same files in two ways: they are still being opened, or they
// were handled at most half a second ago and show a window. After opening a and b, a report of a
// alone 0.3 seconds later is skipped; at 0.6 seconds it opens as usual.
bool AppController::vt_shouldSkipDelegateOpenBecauseODocHandlerRecentlyHandled(
    const QStringList& paths) {
    if (paths.isEmpty()) return false;
    if (!m_openDocumentPathsInFlight.isEmpty() && isSubset(paths, m_openDocumentPathsInFlight)) {
        VTOpenTrace(QStringLiteral("skipping delegate open: paths already opening %1")
                        .arg(pathsText(paths)));
        return true;
    }
    if (!m_odocHandledPaths.isEmpty()) {
        const double elapsed = platform::absoluteTime() - m_odocHandledAt;
        if (elapsed > kDuplicateOpenWindowSeconds) return false;
        if (!isSubset(paths, m_odocHandledPaths)) return false;
        // A file whose window is not visible, perhaps because it was closed in the meantime, has
        // to open again, and the whole request goes ahead with it.
        for (const QString& path : paths)
            if (!vt_documentAtPathHasVisibleWindow(path)) return false;
        VTOpenTrace(QStringLiteral("skipping delegate open: handled %1 ms ago %2")
                        .arg(qRound64(elapsed * 1000))
                        .arg(pathsText(paths)));
        return true;
    }
    return false;
}

bool AppController::vt_documentAtPathHasVisibleWindow(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    for (QObject* document : m_documents->documents()) {
        const QUrl fileURL = m_documents->fileURL(document);
        // Either form of match is enough, since the stored URL may differ from a freshly built one
        // while the path is the same. The first document that matches decides, and later ones are
        // not looked at.
        if (fileURL != url && fileURL.toLocalFile() != path) continue;
        for (QWidget* window : m_documents->windows(document))
            if (platform::isWindowVisible(window)) return true;
        return false;
    }
    return false;
}

bool AppController::vt_documentExistsAtURL(const QUrl& url) {
    for (QObject* document : m_documents->documents())
        if (m_documents->fileURL(document) == url) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// URL-command opens and background opens

void AppController::vt_queueURLOpenPaths(const QStringList& paths, bool startSpeedRead,
                                         const QString& headingId, bool activate) {
    if (paths.isEmpty()) return;
    const bool wasEmpty = m_urlOpenCoalescePaths.isEmpty();
    for (const QString& path : paths) {
        if (m_urlOpenCoalesceSet.contains(path)) continue;
        m_urlOpenCoalesceSet.insert(path);
        m_urlOpenCoalescePaths << path;
    }
    // The first call of a batch sets the value; after that it can only be turned off. Calls with
    // true, false and true therefore end as false.
    if (wasEmpty)
        m_urlOpenCoalesceActivate = activate;
    else if (!activate)
        m_urlOpenCoalesceActivate = false;
    if (startSpeedRead) m_urlOpenCoalesceSpeedRead = true;
    if (!headingId.isEmpty()) m_urlOpenCoalesceHeadingId = headingId;
    platform::cancelPrevious(this, QStringLiteral("vt_fireURLOpenCoalesce"));
    platform::performAfterDelay(this, QStringLiteral("vt_fireURLOpenCoalesce"), kURLCoalesceMs,
                                [this] { vt_fireURLOpenCoalesce(); });
}

void AppController::vt_fireURLOpenCoalesce() {
    // Takes over the batch and resets each member to its starting value, with activation back to
    // true, before anything opens. The next batch then inherits nothing from this one.
    const QStringList paths = std::exchange(m_urlOpenCoalescePaths, {});
    m_urlOpenCoalesceSet.clear();
    const bool speedRead = std::exchange(m_urlOpenCoalesceSpeedRead, false);
    const bool activate = std::exchange(m_urlOpenCoalesceActivate, true);
    const QString headingId = std::exchange(m_urlOpenCoalesceHeadingId, QString());
    if (paths.isEmpty()) return;
    if (activate)
        vt_openDocumentPaths(paths, false, true);
    else
        vt_openPathsWithoutActivating(paths);
    // The documents are not open yet at this point, because both routes above only post their
    // work. That is why speed reading and scrolling keep retrying. Speed reading is requested for
    // each path, the heading only for the first.
    if (speedRead)
        for (const QString& path : paths) startSpeedReadForDocumentAtPathWhenAvailable(path, 25);
    if (!headingId.isEmpty()) vt_scrollDocumentAtPath(paths.first(), headingId, 25);
}

// Looks for the document every 200 ms until it is there or the attempts are used up, and then
// gives up silently. The first look happens at once.
void AppController::startSpeedReadForDocumentAtPathWhenAvailable(const QString& path, int attempts) {
    if (path.isEmpty() || attempts <= 0) return;
    if (QObject* document = m_documents->documentForURL(QUrl::fromLocalFile(path))) {
        startSpeedReadForDocumentIfPossible(document);
        return;
    }
    QPointer<AppController> self(this);
    platform::performAfterDelay(kSpeedReadRetryMs, [self, path, attempts] {
        if (self) self->startSpeedReadForDocumentAtPathWhenAvailable(path, attempts - 1);
    });
}

void AppController::vt_scrollDocumentAtPath(const QString& path, const QString& headingId,
                                            int attempts) {
    if (path.isEmpty() || attempts <= 0 || headingId.isEmpty()) return;
    // Resolves links and tidies the path, so that two spellings of one file compare as equal. A
    // path that cannot be resolved gives an empty string and skips the slow comparison below.
    auto canonicalOf = [](const QString& p) {
        const QString resolved = VTPath::resolvingSymlinksInPath(p);
        return resolved.isEmpty() ? QString() : VTPath::standardizingPath(resolved);
    };
    const QString canonical = canonicalOf(path);
    QObject* document =
        m_documents->documentForURL(QUrl::fromLocalFile(canonical.isEmpty() ? path : canonical));
    // The direct lookup fails when the document was opened through a link and keeps that address.
    // Then each Markdown document's own path is resolved and compared.
    if ((!document || !m_documents->isMarkdownDocument(document)) && !canonical.isEmpty()) {
        document = nullptr;
        for (QObject* candidate : m_documents->documents()) {
            if (m_documents->isMarkdownDocument(candidate) &&
                canonicalOf(m_documents->fileURL(candidate).toLocalFile()) == canonical) {
                document = candidate;
                break;
            }
        }
    }
    if (document && m_documents->isMarkdownDocument(document)) {
        // A document that jumps by itself does; the others get the page script.
        if (!m_documents->scrollToHeading(document, headingId)) vt_scrollDocument(document, headingId);
        return;
    }
    QPointer<AppController> self(this);
    platform::performAfterDelay(kSpeedReadRetryMs, [self, path, headingId, attempts] {
        if (self) self->vt_scrollDocumentAtPath(path, headingId, attempts - 1);
    });
}

// Opens files without bringing the application forward. The dialog stays suppressed until the last
// document has reported back, not just until the loop ends, so the bookkeeping is shared by the
// callbacks.
void AppController::vt_openPathsWithoutActivating(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QPointer<AppController> self(this);
    platform::dispatchMainAsync([self, paths] {
        if (!self || self->m_terminated) return;
        AppController& c = *self;
        const bool saved = c.m_suppressOpenDialog;
        c.m_suppressOpenDialog = true;
        c.closeAnyOpenPanel();
        struct Count {
            int remaining = 0;
            bool loopDone = false;
        };
        // Held by shared pointer because callbacks may come long after this function has returned.
        auto count = std::make_shared<Count>();
        count->remaining = int(paths.size());
        // One step is due for each path, whether it was imported, opened or failed. Two files that
        // report inside the loop bring remaining to 0 while loopDone is still false, and the line
        // after the loop restores the flag; if they report later, the second callback restores it.
        auto step = [self, count, saved] {
            --count->remaining;
            if (self && count->loopDone && count->remaining < 1) self->m_suppressOpenDialog = saved;
        };
        for (const QString& path : paths) {
            const QUrl url = c.m_documents->normalizedDocumentOpenURL(QUrl::fromLocalFile(path));
            if (c.m_services.isVantryPreferencesFileURL && c.m_services.isVantryPreferencesFileURL(url)) {
                if (c.m_services.importPreferencesFromExternalURL)
                    c.m_services.importPreferencesFromExternalURL(url);
                step();
                continue;
            }
            ++c.m_activeDocumentOpenRequests;
            // The false argument keeps openDocument from displaying the window; the callback then
            // orders it front without activating the application.
            c.m_documents->openDocument(url, false, [self, path, step](
                                                        const VTShellDocuments::OpenResult& result) {
                if (self) {
                    self->m_activeDocumentOpenRequests =
                        std::max<qint64>(0, self->m_activeDocumentOpenRequests - 1);
                    if (result.document && !result.error)
                        self->vt_orderDocumentFrontWithoutActivating(result.document);
                    else if (result.error)
                        DDLogError(QStringLiteral("[AppController] background open failed for %1: %2")
                                       .arg(path, result.error.message));
                    self->scheduleSessionSave();
                }
                step();
            });
        }
        // Until this is set, a step cannot restore the flag, so callbacks that come during the
        // loop do not lift the suppression while further files are still being started.
        count->loopDone = true;
        if (count->remaining < 1) c.m_suppressOpenDialog = saved;
    });
}

// ---------------------------------------------------------------------------------------------
// Window ordering

QWidget* AppController::vt_windowForDocument(QObject* document) {
    // Gives the document's first window, or null for no document or no windows; the callers test
    // for null.
    if (!document) return nullptr;
    const QList<QWidget*> windows = m_documents->windows(document);
    return windows.isEmpty() ? nullptr : windows.first();
}

void AppController::vt_orderDocumentFrontWithoutActivating(QObject* document) {
    QWidget* window = vt_windowForDocument(document);
    if (!window) return;
    // With one of our windows active the user is already in the application, so the window may
    // take the keyboard. Otherwise it is only put on top and the focus stays with the other
    // program.
    if (QApplication::activeWindow())
        platform::makeKeyAndOrderFront(window);
    else
        platform::orderFrontRegardless(window);
}

void AppController::vt_orderDocumentVisibleWithoutKey(QObject* document) {
    if (QWidget* window = vt_windowForDocument(document)) platform::orderFrontRegardless(window);
}

void AppController::vt_bringDocumentToFront(QObject* document) {
    if (!document) return;
    QWidget* window = vt_windowForDocument(document);
    if (window && platform::isWindowVisible(window)) {
        platform::makeKeyAndOrderFront(window);
        return;
    }
    // The document may have no window yet, or only a hidden one. showWindows can create it, so the
    // window is fetched again afterwards and the earlier pointer is not used.
    m_documents->showWindows(document);
    if (QWidget* shown = vt_windowForDocument(document)) platform::makeKeyAndOrderFront(shown);
}
