/*
 * Turns a URL into an open document, keeps the list of open documents and maintains the stored
 * list of recent files. An open first normalises the URL, then hands back a document that already
 * shows the file or leaves the open to the application controller's batching. What remains goes on
 * to a tab or a plain open if the file is there and outside the Trash, and otherwise to the
 * handling of unavailable files. The quiet-open counts and the duplicate bypass are member state
 * that steps further down the path read, so they must be set before the open starts. The
 * application controller may be null, and most steps have a branch for that.
 */
#include "app/document/VTDocumentController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/RawNames.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/VolumeLookup.h"
#include "platform/core/SharedInstance.h"

namespace {

using platform::defaults;

// An empty string stands for a URL that is not a local file.
QString pathOf(const QUrl& url) {
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// The path with its symbolic links resolved, or as it stands when nothing is there.
QString resolvedPath(const QUrl& url) {
    const QString path = pathOf(url);
    if (path.isEmpty()) return path;
    const QString resolved = VTPath::resolvingSymlinksInPath(path);
    return resolved.isEmpty() ? path : resolved;
}

void trace(const QString& line) {
    DDLogDebug(line);
}

// The POSIX path of a classic colon path in the URL's path; "" when there is none.
QString colonPathFromURLPath(const QString& path) {
    QString candidate;
    // Two forms are accepted: a colon path after a slash, as in "/home/u/:tmp:a.md", which gives
    // ":tmp:a.md", and a last component with colons, as in "/home/u/Disk:Docs:a.md", which gives
    // "Disk:Docs:a.md".
    const qsizetype slashColon = path.indexOf(QLatin1String("/:"));
    if (slashColon >= 0) {
        candidate = path.mid(slashColon + 1);
    } else {
        const QString last = VTPath::lastPathComponent(path);
        if (last.contains(QLatin1Char(':'))) candidate = last;
    }
    // A slash left in the candidate means that the colon belongs to an ordinary path, such as
    // "/:a/b.md", so nothing is converted.
    if (!candidate.contains(QLatin1Char(':')) || candidate.contains(QLatin1Char('/')))
        return QString();
    // A leading colon stands for the root and no volume is looked up: ":tmp:a.md" becomes
    // "/tmp/a.md".
    if (candidate.startsWith(QLatin1Char(':'))) {
        QString rest = candidate.mid(1);
        rest.replace(QLatin1Char(':'), QLatin1Char('/'));
        return QStringLiteral("/") + rest;
    }
    const qsizetype colon = candidate.indexOf(QLatin1Char(':'));
    // A name such as "Disk:" has a volume but no file after it.
    if (colon == candidate.size() - 1) return QString();
    // "Disk:Docs:a.md" splits at its first colon into the volume "Disk" and the rest "Docs/a.md";
    // the volume lookup joins them.
    const QString volume = candidate.left(colon);
    QString rest = candidate.mid(colon + 1);
    rest.replace(QLatin1Char(':'), QLatin1Char('/'));
    return platform::posixPathForVolumePath(volume, rest);
}

// The same failure can arrive under either error domain. In the POSIX domain code 2 is ENOENT.
bool isNoSuchFileError(const VTError& error) {
    if (error.domain == QLatin1String(VTDocumentController::kCocoaErrorDomain))
        return error.code == VTDocumentController::kFileReadNoSuchFileError ||
               error.code == VTDocumentController::kFileNoSuchFileError;
    return error.domain == QLatin1String(VTDocumentController::kPOSIXErrorDomain) &&
           error.code == 2;
}

}  // namespace

VTDocumentController& VTDocumentController::shared() {
    return platform::sharedInstance<VTDocumentController>([] { return new VTDocumentController(); });  // whole run
}

// ---- URL normalisation and tests ----

QUrl VTDocumentController::normalizedDocumentOpenURL(const QUrl& url) {
    // Remote and empty URLs pass through untouched, so callers can normalise whatever they are
    // given.
    if (url.isEmpty() || !url.isLocalFile()) return url;
    QUrl result = url;
    const QString path = url.toLocalFile();
    // A colon is an ordinary character of a Linux file name ("Meeting 10:30.md"): only a path
    // that names no file as it stands is read as a classic volume path.
    const QFileInfo asNamed(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too: a
    // broken link with a colon in its name keeps its name and is not read as a volume path.
    if (!path.isEmpty() && path.contains(QLatin1Char(':')) && !asNamed.exists() && !asNamed.isSymLink()) {
        const QString posix = colonPathFromURLPath(path);
        if (!posix.isEmpty()) result = QUrl::fromLocalFile(posix);
    }
    // Resolving links gives one URL for a file however it was reached, which the search for an
    // already open document depends on. An empty result keeps the path as it was.
    const QString resolved = VTPath::resolvingSymlinksInPath(result.toLocalFile());
    if (!resolved.isEmpty()) result = QUrl::fromLocalFile(resolved);

    const QString resultPath = result.toLocalFile();
    const QString parent = VTPath::deletingLastPathComponent(resultPath);
    const QString parentExt = VTPath::pathExtension(parent).toLower();
    // The text file inside a bundle stands for the bundle itself: "/a/Note.textbundle/text.md"
    // becomes "/a/Note.textbundle". Letter case is ignored in both names.
    if ((parentExt == QLatin1String("textbundle") || parentExt == QLatin1String("biked")) &&
        VTPath::lastPathComponent(resultPath).toLower().startsWith(QLatin1String("text.")))
        return QUrl::fromLocalFile(parent);
    return result;
}

bool VTDocumentController::isInTrash(const QUrl& url) {
    if (url.isEmpty() || !url.isLocalFile()) return false;
    // Links are resolved first, so a link outside the Trash that points to a file inside it counts
    // as being in the Trash.
    const QString path = VTPath::standardizingPath(resolvedPath(url));
    // Matches the per-user trash folder at the top of a volume: ".Trash-1000" matches,
    // ".Trash-old" does not.
    static const QRegularExpression volumeTrash(QStringLiteral("^\\.Trash-\\d+$"));
    // Whole components are compared, so a file called "my.Trash.md" is not taken for one in the
    // Trash.
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QLatin1String(".Trash") || component == QLatin1String(".Trashes") ||
            volumeTrash.match(component).hasMatch())
            return true;
    }
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, and the default data folder is used.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    // The tested path has its links resolved, so the trash folder is tried both as written and
    // resolved; with a linked data folder the first form alone would not match.
    for (const QString& trash :
         {dataHome + QStringLiteral("/Trash"),
          VTPath::resolvingSymlinksInPath(dataHome + QStringLiteral("/Trash"))}) {
        if (!trash.isEmpty() && VTPath::isPathWithin(path, trash)) return true;
    }
    return false;
}

// Links are followed and folders count as existing. For an empty or remote URL the function
// returns before it writes isFolder, so the caller must give that variable a value beforehand.
bool VTDocumentController::fileExists(const QUrl& url, bool* isFolder) {
    if (url.isEmpty() || !url.isLocalFile()) return false;
    const QFileInfo info(resolvedPath(url));
    if (isFolder) *isFolder = info.isDir();
    return info.exists();
}

bool VTDocumentController::isOpenableRecentDocumentURL(const QUrl& url) {
    if (url.isEmpty() || !url.isLocalFile()) return false;
    const QString path = resolvedPath(url);
    if (path.isEmpty() || isInTrash(url) || !fileExists(url)) return false;
    // Existence is not enough: the process must also be able to read the file now. access() gets
    // the name in the file system's encoding.
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

// Goes by the extension alone, in either letter case; the file need not exist.
bool VTDocumentController::isTransientOrPreferencesFile(const QUrl& url) {
    if (url.isEmpty() || !url.isLocalFile()) return false;
    const QString ext = VTPath::pathExtension(url.toLocalFile()).toLower();
    return ext == QLatin1String("vttransient") || ext == QLatin1String("vantryprefs");
}

// The domain and code chosen here are among those that isNoSuchFileError recognises.
VTError VTDocumentController::unavailableFileError(bool inTrash) {
    return VTError(QLatin1String(kCocoaErrorDomain), kFileNoSuchFileError,
                   inTrash ? QStringLiteral("The file is in the Trash.")
                           : QStringLiteral("The file could not be found."));
}

// Tells why a path that exists as a name cannot be followed. An empty string means there is no
// special reason, and the callers then use their general "could not be found" wording.
QString VTDocumentController::unfollowableReason(const QUrl& url) {
    if (url.isEmpty() || !url.isLocalFile()) return QString();
    const QByteArray native = QFile::encodeName(url.toLocalFile());
    struct stat link {};
    struct stat target {};
    // lstat looks at the link itself and stat below at its target, so a broken link passes here
    // and fails there. If even the name cannot be found, the path's own text may explain it.
    if (::lstat(native.constData(), &link) != 0) return platform::lossyPathReason(url.toLocalFile());
    if (!S_ISLNK(link.st_mode)) return QString();
    if (::stat(native.constData(), &target) == 0) return QString();
    // errno is saved at once, because the calls that build the message may change it.
    const int error = errno;
    // A missing target gets its own wording; other failures, such as a loop of links or a folder
    // without access, use the system's text.
    if (error == ENOENT) return QStringLiteral("it is a link to a file that is not there");
    return QString::fromLocal8Bit(std::strerror(error));
}

VTError VTDocumentController::unavailableFileError(bool inTrash, const QUrl& url) {
    // The Trash takes precedence: for a trashed file no link reason is sought and the plain
    // message is used.
    const QString reason = inTrash ? QString() : unfollowableReason(url);
    if (reason.isEmpty()) return unavailableFileError(inTrash);
    return VTError(QLatin1String(kCocoaErrorDomain), kFileNoSuchFileError,
                   QStringLiteral("The file cannot be opened: %1.").arg(reason));
}

// ---- Opening ----

MarkdownDocument* VTDocumentController::vt_existingDocumentForURL(const QUrl& url) const {
    // During a bypass the answer is "not open", which lets a second document be made for the same
    // file.
    if (url.isEmpty() || vt_isBypassingDuplicateOpenForURL(url)) return nullptr;
    const QUrl normalized = normalizedDocumentOpenURL(url);
    for (MarkdownDocument* document : m_documents) {
        const QUrl file = document->fileURL();
        // Both forms are compared, since a document may hold its URL either normalised or as it
        // was given.
        if (file == normalized || file == url) return document;
        const QString package = VTTextBundle::of(*document).textBundleDirectoryPath();
        // A text bundle is matched by its folder, because normalising reduces the text file inside
        // it to that folder.
        if (!package.isEmpty() && package == pathOf(normalized)) return document;
    }
    return nullptr;
}

bool VTDocumentController::vt_isBypassingDuplicateOpenForURL(const QUrl& url) const {
    if (m_bypassDuplicateOpenForURL.isEmpty()) return false;
    // Local URLs are compared by path as well, so two spellings of a URL that name the same path
    // both match.
    return m_bypassDuplicateOpenForURL == url ||
           (url.isLocalFile() && m_bypassDuplicateOpenForURL.isLocalFile() &&
            m_bypassDuplicateOpenForURL.toLocalFile() == url.toLocalFile());
}

// Narrower than vt_existingDocumentForURL: it compares the exact URL, without normalising and
// without looking at bundles.
MarkdownDocument* VTDocumentController::documentForURL(const QUrl& url) const {
    if (vt_isBypassingDuplicateOpenForURL(url)) return nullptr;
    for (MarkdownDocument* document : m_documents)
        if (document->fileURL() == url) return document;
    return nullptr;
}

void VTDocumentController::openDocumentWithContentsOfURL(const QUrl& givenURL, bool display,
                                                         CompletionHandler handler) {
    const QUrl url = normalizedDocumentOpenURL(givenURL);
    auto app = VTApplicationController::shared();
    trace(QStringLiteral("[VTOpenTrace] VTDocumentController openDocumentWithContentsOfURL: %1 "
                         "display=%2 activeOpens=%3")
              .arg(pathOf(url))
              .arg(display ? 1 : 0)
              .arg(app ? app->activeDocumentOpenRequests() : 0));

    // A preferences file is imported and makes no document, so the handler gets a null document
    // with an empty error. A null document alone therefore does not mean failure.
    if (VTPreferencesImport::isVantryPreferencesFileURL(url)) {
        VTPreferencesImport::shared()->importPreferencesFromExternalURL(url);
        if (handler) handler(nullptr, false, VTError());
        return;
    }

    if (MarkdownDocument* existing = vt_existingDocumentForURL(url)) {
        trace(QStringLiteral("[VTOpenTrace] VTDocumentController reopening in-memory document: %1")
                  .arg(pathOf(url)));
        if (display && app) app->vt_bringDocumentToFront(existing);
        if (handler) handler(existing, true, VTError());
        return;
    }

    // When the application controller gathers several opens into one batch, this call only hands
    // over the path. The handler is then answered with a null document and alreadyOpen true,
    // posted so that it runs after this call has returned.
    if (app && app->vt_shouldBatchRuntimeOpenForURL(url, display)) {
        trace(QStringLiteral("[VTOpenTrace] VTDocumentController deferring runtime open to "
                             "coalesce: %1")
                  .arg(pathOf(url)));
        app->vt_scheduleRuntimeOpenFromCurrentEventIncludingPath(
            pathOf(url), QStringLiteral("VTDocumentController"));
        if (handler) platform::dispatchMainAsync([handler] { handler(nullptr, true, VTError()); });
        return;
    }

    const bool inTrash = isInTrash(url);
    const bool exists = fileExists(url);
    if (exists && !inTrash) {
        vt_continueOpenDocumentWithContentsOfURL(url, display, std::move(handler));
        return;
    }
    // While windows are being restored after a crash a file may be missing for the moment, so the
    // handler gets the error directly, with no alert and no change to the recent list.
    if (app && app->isRestoringFromCrash()) {
        DDLogDebug(QStringLiteral("[VTDocumentController] Unavailable URL during crash restoration "
                                  "(not pruning Recent): %1")
                       .arg(pathOf(url)));
        if (handler) handler(nullptr, false, unavailableFileError(inTrash, url));
        return;
    }
    // The posted call runs later on the main thread, so it holds the controller through a guarded
    // pointer.
    QPointer<VTDocumentController> self(this);
    platform::dispatchMainAsync([self, url, inTrash, handler] {
        if (self) self->vt_handleUnavailableRecentDocumentURL(url, inTrash, handler);
    });
}

void VTDocumentController::openDocumentQuietlyWithContentsOfURL(const QUrl& url, bool display,
                                                                CompletionHandler handler) {
    const QUrl key = normalizedDocumentOpenURL(url);
    // A count rather than a flag, since opens of one URL can overlap: with two running, the first
    // to finish leaves 1 and the second stays quiet. It is raised before the open because the
    // handler may run before that call returns.
    ++m_quietOpens[key];
    QPointer<VTDocumentController> self(this);
    openDocumentWithContentsOfURL(url, display, [self, key, handler](MarkdownDocument* document, bool alreadyOpen,
                                                                     const VTError& error) {
        // Lowered only when the open reports back; vt_handleUnavailableRecentDocumentURL looks at
        // the count before it calls its handler. The entry is removed at zero, as that lookup
        // tests only whether the key is there.
        if (self && --self->m_quietOpens[key] <= 0) self->m_quietOpens.remove(key);
        if (handler) handler(document, alreadyOpen, error);
    });
}

void VTDocumentController::vt_continueOpenDocumentWithContentsOfURL(const QUrl& url, bool display,
                                                                    CompletionHandler handler) {
    auto app = VTApplicationController::shared();
    // A real open ends the suppression of document restoration.
    if (app && app->shouldSuppressDocumentRestoration())
        app->setShouldSuppressDocumentRestoration(false);

    QWidget* window = nullptr;
    // The order of the tests matters. The null test of app protects those after it, and window is
    // assigned only in the last one, so whenever platformOpen is false there is a window to put
    // the tab in.
    const bool platformOpen = !app || app->vt_isPerformingBatchDocumentOpen() ||
                              m_tabOpenInProgress || !display || app->isOpeningDocumentAsTab() ||
                              vt_isBypassingDuplicateOpenForURL(url) || !app->shouldOpenInTabs() ||
                              !(window = app->foregroundMarkdownWindow());
    if (platformOpen) {
        platformOpenDocument(url, display, std::move(handler));
        return;
    }
    // As a tab of the window in front; the tab open hands back the document it made.
    m_tabOpenInProgress = true;
    // If openDocumentAsTab comes back into this controller for the same file, the flag set above
    // sends that inner open down the plain path instead of starting another tab open.
    app->openDocumentAsTab(url, window,
                           [handler](MarkdownDocument* document, bool, const VTError&) {
                               if (handler) handler(document, false, VTError());
                           });
    m_tabOpenInProgress = false;
}

void VTDocumentController::platformOpenDocument(const QUrl& url, bool display,
                                                CompletionHandler handler) {
    // The caller may have come here without the wider search, so an exact match is still handed
    // back instead of loading the file twice.
    if (MarkdownDocument* existing = documentForURL(url)) {
        if (display) showDocument(existing);
        platformOpenCompleted(url, display, existing, true, VTError(), handler);
        return;
    }
    auto* document = new MarkdownDocument();
    // The URL and any pending view identity are set before the file is read.
    document->setFileURL(url);
    VTDocumentViews::of(*document).vt_applyPendingAlternateViewIdentityIfNeeded();
    if (!document->readFromURL(url)) {
        // The document joins m_documents and the view coordinator only after a successful read, so
        // here it can be deleted at once with neither of them holding it.
        delete document;
        platformOpenCompleted(
            url, display, nullptr, false,
            VTError(QLatin1String(kCocoaErrorDomain), kFileReadNoSuchFileError,
                    QStringLiteral("The file “%1” couldn’t be opened because there is no such "
                                   "file.")
                        .arg(VTPath::lastPathComponent(pathOf(url)))),
            handler);
        return;
    }
    // The list holds plain pointers; an entry stays until closeDocument takes it out.
    m_documents.append(document);
    VTDocumentViewCoordinator::sharedCoordinator().registerDocument(document);
    noteNewRecentDocumentURL(url);
    if (display) showDocument(document);
    platformOpenCompleted(url, display, document, false, VTError(), handler);
}

void VTDocumentController::showDocument(MarkdownDocument* document) {
    if (!document) return;
    // A window is made only for a document that has none, so showing a document twice does not
    // give it a second one. Without a window factory nothing happens.
    if (!document->documentWindow() && m_windowFactory) m_windowFactory(document);
}

void VTDocumentController::platformOpenCompleted(const QUrl& url, bool display,
                                                 MarkdownDocument* document, bool alreadyOpen,
                                                 const VTError& error,
                                                 const CompletionHandler& handler) {
    auto app = VTApplicationController::shared();
    // Success: the open panel is closed even for an open without display, but only a displayed
    // document is brought to the front.
    if (document && !error) {
        if (app) app->closeAnyOpenPanel();
        if (display) {
            trace(QStringLiteral("[VTOpenTrace] VTDocumentController open completed %1 "
                                 "wasAlreadyOpen=%2")
                      .arg(pathOf(url))
                      .arg(alreadyOpen ? 1 : 0));
            if (app) app->vt_bringDocumentToFront(document);
        }
        if (handler) handler(document, alreadyOpen, error);
        return;
    }
    if (isNoSuchFileError(error)) {
        DDLogError(QStringLiteral("[VTDocumentController] openDocumentWithContentsOfURL: error "
                                  "opening document: %1")
                       .arg(error.message));
        // The null handler here is deliberate: the caller's own handler is called just below with
        // the original error, and passing it on would call it twice.
        vt_handleUnavailableRecentDocumentURL(url, isInTrash(url), nullptr);
        if (handler) handler(nullptr, alreadyOpen, error);
        return;
    }
    if (!fileExists(url)) vt_handleUnavailableRecentDocumentURL(url, isInTrash(url), nullptr);
    if (handler) handler(fileExists(url) ? document : nullptr, alreadyOpen, error);
}

void VTDocumentController::vt_handleUnavailableRecentDocumentURL(const QUrl& url, bool inTrash,
                                                                 CompletionHandler handler) {
    auto app = VTApplicationController::shared();
    // The quiet test comes first, so a script's open of a missing file neither changes the recent
    // list nor stops at an alert. The key must be normalised exactly as
    // openDocumentQuietlyWithContentsOfURL does it.
    if (m_quietOpens.contains(normalizedDocumentOpenURL(url))) {
        DDLogDebug(QStringLiteral("[VTDocumentController] A script's open of an unavailable URL: %1").arg(pathOf(url)));
    } else if (app && app->isRestoringFromCrash()) {
        DDLogDebug(QStringLiteral("[VTDocumentController] Skipping Recent removal for unavailable "
                                  "URL during crash restoration: %1")
                       .arg(pathOf(url)));
    } else {
        vt_removeRecentDocumentURL(url);
        vt_presentUnavailableRecentFileAlertForURL(url, inTrash);
    }
    // The handler gets the error in all three cases; only the alert and the change to the list
    // depend on the case.
    if (handler) handler(nullptr, false, unavailableFileError(inTrash, url));
}

void VTDocumentController::vt_presentUnavailableRecentFileAlertForURL(const QUrl& url,
                                                                      bool inTrash) {
    QString name = VTPath::lastPathComponent(pathOf(url));
    // A remote URL has no local path, so its own path is tried before the general word.
    if (name.isEmpty()) name = url.path();
    if (name.isEmpty()) name = QStringLiteral("File");
    VTAlertRequest alert;
    if (inTrash) {
        alert.messageText = QStringLiteral("File is in the Trash");
        alert.informativeText = QStringLiteral(
                                    "\"%1\" cannot be opened from Recent Files while it "
                                    "is in the Trash. It has been removed from the list.")
                                    .arg(name);
    } else if (const QString reason = unfollowableReason(url); !reason.isEmpty()) {
        alert.messageText = QStringLiteral("File cannot be opened");
        // Both values go in with one arg call, so a "%2" inside the file name is not taken for the
        // place of the reason.
        alert.informativeText = QStringLiteral("\"%1\" cannot be opened: %2. It has been removed from Recent Files.")
                                    .arg(name, reason);
    } else {
        alert.messageText = QStringLiteral("File not found");
        alert.informativeText = QStringLiteral(
                                    "\"%1\" could not be found. It may have been moved, "
                                    "renamed, or deleted. It has been removed from "
                                    "Recent Files.")
                                    .arg(name);
    }
    alert.buttons = {QStringLiteral("OK")};
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

void VTDocumentController::openAlternateViewForDocument(MarkdownDocument* document) {
    auto& coordinator = VTDocumentViewCoordinator::sharedCoordinator();
    if (!document || !coordinator.canOpenAlternateViewForDocument(document)) return;
    const QUrl url = document->fileURL();
    const quint64 ordinal = coordinator.nextViewOrdinalForFileURL(url);
    m_pendingAlternateViewOrdinal = ordinal;
    // With the bypass set, both searches for an open document answer null and the tab path is
    // skipped, so the open below makes a second document for the same file.
    m_bypassDuplicateOpenForURL = url;
    QPointer<VTDocumentController> self(this);
    openDocumentWithContentsOfURL(
        url, true, [self, ordinal](MarkdownDocument* opened, bool alreadyOpen, const VTError&) {
            if (!self) return;
            // Cleared on failure as well as success; left set, it would make each later open of
            // this URL produce another document.
            self->m_bypassDuplicateOpenForURL = QUrl();
            self->m_pendingAlternateViewOrdinal = 0;
            if (!opened || alreadyOpen) return;
            VTDocumentViews& views = VTDocumentViews::of(*opened);
            // The identity may already have been applied in platformOpenDocument, before the read;
            // it is filled in here only if that did not happen.
            if (!views.isAlternateView()) {
                views.setIsAlternateView(true);
                views.setViewOrdinal(ordinal);
                views.setViewInstanceID(vtdocument::vt_stableViewInstanceIDForOrdinal(ordinal));
            }
            // Registered once more now that the identity is settled, and the title is refreshed
            // after it for the same reason.
            VTDocumentViewCoordinator::sharedCoordinator().registerDocument(opened);
            opened->refreshWindowTitle();
            VTDocumentViewCoordinator::environment()->updateTessaryStatusIndicator(opened);
        });
}

// ---- Recent documents ----

QList<QUrl> VTDocumentController::platformRecentDocumentURLs() const {
    // The stored list without any check of the files; only entries that are not usable URLs are
    // dropped.
    QList<QUrl> urls;
    for (const QVariant& entry : defaults().arrayForKey(QLatin1String(kRecentDocumentsKey))) {
        const QUrl url(entry.toString());
        if (url.isValid() && !url.isEmpty()) urls.append(url);
    }
    return urls;
}

void VTDocumentController::platformNoteNewRecentDocumentURL(const QUrl& url) {
    if (url.isEmpty() || !url.isValid()) return;
    QList<QUrl> urls = platformRecentDocumentURLs();
    // Removing the URL before putting it in front keeps it single and moves it up: noting c in [a,
    // b, c] gives [c, a, b].
    urls.removeAll(url);
    urls.prepend(url);
    while (urls.size() > kMaximumRecentDocumentCount) urls.removeLast();
    QVariantList stored;
    for (const QUrl& u : urls) stored.append(u.toString());
    defaults().setObject(stored, QLatin1String(kRecentDocumentsKey));
}

void VTDocumentController::clearRecentDocuments() {
    defaults().removeObjectForKey(QLatin1String(kRecentDocumentsKey));
}

QList<QUrl> VTDocumentController::recentDocumentURLs() const {
    QList<QUrl> urls;
    // The filter applies only to what is returned. A file that cannot be read now, perhaps on a
    // volume that is not mounted, stays stored and shows again once it can be.
    for (const QUrl& url : platformRecentDocumentURLs())
        if (!isTransientOrPreferencesFile(url) && isOpenableRecentDocumentURL(url))
            urls.append(url);
    return urls;
}

void VTDocumentController::noteNewRecentDocumentURL(const QUrl& url) {
    // Nothing is stored for a file that recentDocumentURLs would hide at this moment.
    if (isTransientOrPreferencesFile(url) || isInTrash(url) || !isOpenableRecentDocumentURL(url))
        return;
    platformNoteNewRecentDocumentURL(url);
}

void VTDocumentController::vt_removeRecentDocumentURL(const QUrl& url) {
    // Starts from the unfiltered list, so removing one entry does not also lose others whose files
    // are merely out of reach.
    QList<QUrl> kept = platformRecentDocumentURLs();
    kept.removeAll(url);
    // The list must be emptied first, since noting only adds or moves entries and the removed URL
    // would otherwise remain at the end.
    clearRecentDocuments();
    // Each note puts its entry first, so noting from the last keeps the list's order.
    for (qsizetype i = kept.size() - 1; i >= 0; --i) platformNoteNewRecentDocumentURL(kept[i]);
}

// ---- Open panel ----

void VTDocumentController::vt_configureOpenPanel(VTOpenPanelRequest& request) const {
    // These values replace whatever the caller set in the same fields; the rest of the request is
    // kept.
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.message = QStringLiteral(
        "Open files or folders. Opening a folder watches for the most "
        "recently edited text file inside it.");
    request.shouldEnableURL = [](const QUrl&) { return true; };
}

void VTDocumentController::openDocument() {
    auto app = VTApplicationController::shared();
    if (app && app->shouldSuppressDocumentRestoration())
        app->setShouldSuppressDocumentRestoration(false);
    QPointer<VTDocumentController> self(this);
    beginOpenPanel({}, [self](const VTOpenPanelResult& result) {
        // A cancelled panel opens nothing. Each chosen URL goes through the full open path on its
        // own, so one that fails does not stop the others.
        if (!self || !result.chosen) return;
        for (const QUrl& url : result.urls) self->openDocumentWithContentsOfURL(url, true, nullptr);
    });
}

void VTDocumentController::beginOpenPanel(
    VTOpenPanelRequest request, const std::function<void(const VTOpenPanelResult&)>& handler) {
    vt_configureOpenPanel(request);
    auto app = VTApplicationController::shared();
    // The earlier value is put back rather than false, so a caller that had already suppressed the
    // dialog finds it still suppressed.
    const bool remembered = app ? app->suppressOpenDialog() : false;
    if (app) app->setSuppressOpenDialog(true);
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (app) app->setSuppressOpenDialog(remembered);
    // runOpenPanel returns the result directly, so the handler runs before this method returns,
    // and after the flag has been restored.
    if (handler) handler(result);
}

// Uses the same configuration as beginOpenPanel but leaves the suppress flag alone and gives the
// choice to the caller, who must open the files.
VTOpenPanelResult VTDocumentController::runModalOpenPanel(VTOpenPanelRequest request) {
    vt_configureOpenPanel(request);
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    DDLogDebug(QStringLiteral("[VTDocumentController] Open panel returned: %1")
                   .arg(result.chosen ? 1 : 0));
    return result;
}

// ---- Open documents ----

QList<MarkdownDocument*> VTDocumentController::documents() const {
    // Returned by value, so a caller can close documents while going through the list.
    return m_documents;
}

void VTDocumentController::closeDocument(MarkdownDocument* document) {
    // Only the pointer is compared, so a second call for a document already closed does nothing
    // and does not touch the object.
    if (!document || !m_documents.contains(document)) return;
    // Taken out before close(), so if closing leads back here the test above ends that inner call.
    m_documents.removeAll(document);
    document->close();
    // Deletion waits for the event loop, because code further up the call stack, perhaps the
    // document's own, may still be using it.
    document->deleteLater();
}
