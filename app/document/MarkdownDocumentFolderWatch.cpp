// Sources the file watcher cannot follow alone: a watched folder (the preview shows its most
// recently edited text file, or the file the user navigated to), Scrivener projects, RTF and
// PDF imports, MarsEdit posts and Duver projects ride on a folder event stream; a streaming
// preview polls its named pasteboard.
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/document/DocumentNames.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTOtherAppSources.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTSiblingFileList.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/FolderEventStream.h"
#include "platform/core/Log.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PackageFiles.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"

namespace {

// Given to the stream as its latency when it starts, so a burst of writes can arrive as one batch
// instead of one event per file.
constexpr double kStreamLatencySeconds = 1.0;
// Bounds the work in a folder full of files that can't be opened: findMostRecentFile gives up
// after this many attempts, even if older files remain.
constexpr int kMaxFolderCandidatesTried = 22;
// In milliseconds, so the pasteboard is looked at twice a second.
constexpr int kPasteboardPollMs = 500;

QString nilText(const QString& s) {
    return s.isEmpty() ? QStringLiteral("(nil)") : s;
}

// True for anything that exists and isn't a folder. QFileInfo follows symbolic links, so a link to
// a folder, or one whose target is gone, gives false.
bool existsAsFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

struct Candidate {
    QString path;
    QDateTime lastModDate;
};

// Every file below the root, newest first once sorted. Hidden files and the insides of hidden
// folders are skipped, and folders reached through symbolic links are not entered, so a link
// loop ends the descent.
QList<Candidate> candidatesBelow(const QString& root, bool previewFilesOnly) {
    QList<Candidate> candidates;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) continue;
        // A link in the watched folder is shown only when it stays inside it.
        if (info.isSymLink() && !platform::staysInsidePackage(path, root)) continue;
        // The two callers differ here. findMostRecentFile passes false and lets the attempt to
        // open a file decide, while folderWatchMostRecentPreviewFilePath passes true and looks at
        // known text types alone.
        if (previewFilesOnly && !VTFolderWatchDisplay::folderWatchIsWatchablePreviewFile(path))
            continue;
        // A file that vanished meanwhile has no date: it sorts last.
        QDateTime date = info.lastModified();
        // A valid date far in the past, some 4000 years before 1970, is older than any real file
        // time, so the sort needs no special case.
        if (!date.isValid()) date = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC).addYears(-4000);
        candidates.append({path, date});
    }
    return candidates;
}

// The HTML-files-only filter: the configured extensions, never the excluded ones.
QList<Candidate> filteredCandidates(const QList<Candidate>& candidates) {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // With the setting off, the list goes through untouched, images and other binary files
    // included.
    if (!defaults.boolForKey(QStringLiteral("previewHTMLFilesOnly"))) return candidates;
    static const QSet<QString> excluded = {"png",  "gif",  "jpg",        "jpeg", "sgv",  "css",
                                           "less", "sass", "scss",       "rtf",  "doc",  "pdf",
                                           "rtfd", "odt",  "webarchive", "otf",  "pages"};
    // Lower-cased on both sides, so "MD" in the settings matches "notes.md". If the list of
    // extensions is empty, nothing is kept, and findMostRecentFile ends on its error page.
    QSet<QString> allowed;
    for (const QVariant& v : defaults.arrayForKey(QStringLiteral("folderPreviewExtensionsArray")))
        allowed.insert(v.toString().toLower());
    QList<Candidate> kept;
    for (const Candidate& c : candidates) {
        const QString ext = VTPath::pathExtension(c.path).toLower();
        // The exclusion wins over the user's list: with "md" and "css" configured, "a.md" is kept
        // and "a.css" is dropped.
        if (allowed.contains(ext) && !excluded.contains(ext)) kept.append(c);
    }
    return kept;
}

void sortNewestFirst(QList<Candidate>& candidates) {
    // Files with equal dates keep the order in which the folder listing produced them, so sorting
    // the same list again doesn't swap them.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.lastModDate > b.lastModDate; });
}

// Tells whether the base URL must be replaced before loading. HTML always says yes, even for an
// unchanged path. Otherwise the standardized paths decide: base "/w/a.md" with file "/w/b.md"
// gives true, the same file gives false. The test for an empty url has to come before the one for
// an empty base, since two empty URLs should give false.
bool VTFolderWatchURLNeedsReload(const QUrl& url, const QUrl& base, bool isHTML) {
    if (isHTML) return true;
    if (url.isEmpty()) return false;
    if (base.isEmpty()) return true;
    return VTPath::standardizingPath(VTPath::pathOfURL(url)) != VTPath::standardizingPath(VTPath::pathOfURL(base));
}

}  // namespace

// ---- The event stream ----

void VTDocumentWatch::setupStream() {
    // The old stream is stopped first so that it sends nothing more. deleteLater leaves its
    // destruction to a later turn of the event loop, which matters if this runs while one of its
    // signals is being handled.
    if (m_stream) {
        m_stream->stop();
        m_lastFSEvent = 0;
        m_stream->deleteLater();
        m_stream = nullptr;
    }
    QStringList paths = {m_doc.originalFileLocation()};
    if (m_doc.isScrivenerDocument())
        paths << VTPath::appendingPathComponent(m_doc.originalFileLocation(), QStringLiteral("Files"));
    // Drops empty entries, so a document without a file location doesn't ask the stream to watch
    // an empty path.
    paths.removeAll(QString());
    m_stream = new platform::FolderEventStream(&m_doc);
    // The stream is built here but not started. The paths travel with it as a property, and
    // vt_ensureFolderStreamRunning reads them back when it starts the stream.
    m_stream->setProperty("vtPaths", paths);
    connect(m_stream, &platform::FolderEventStream::eventsArrived, this,
            &VTDocumentWatch::fileChangedCB);
}

void VTDocumentWatch::vt_ensureFolderStreamRunning() {
    // Makes the call repeatable: once m_watching is set, the running stream is neither replaced
    // nor started twice.
    if (m_watching) return;
    setupStream();
    if (m_stream) {
        const QStringList paths = m_stream->property("vtPaths").toStringList();
        if (!m_stream->start(paths, kStreamLatencySeconds))
            DDLogError(QStringLiteral("Could not watch %1 for changes").arg(paths.join(", ")));
    }
    m_watching = true;
}

// Sends a batch of events to the one reaction that suits the document's kind. The kinds are tested
// in order and each branch returns, so a document that is both a special kind and a folder gets
// the special treatment. What matches nothing is a single file and gets the coalesced reload at
// the end.
void VTDocumentWatch::fileChangedCB(const QStringList& eventPaths) {
    auto neighbours = m_doc.services();
    QPointer<MarkdownDocument> self(&m_doc);
    if (m_doc.isScrivenerDocument()) {
        static const platform::Regex rtf(QStringLiteral("(rtf)$"));
        static const platform::Regex scrivx(QStringLiteral("(scrivx)$"));
        static const platform::Regex comments(QStringLiteral("(comments)$"));
        // One fitting path in the batch is enough. The patterns look at the end of the extension,
        // so "12.rtf" and "Book.scrivx" count, while a "settings.xml" in the same project causes
        // no reload.
        const bool relevant =
            std::any_of(eventPaths.begin(), eventPaths.end(), [](const QString& p) {
                const QString ext = VTPath::pathExtension(p);
                return rtf.hasMatch(ext) || scrivx.hasMatch(ext) || comments.hasMatch(ext);
            });
        if (relevant) {
            DDLogInfo(QStringLiteral("Scrivener document change (scheduling coalesced reload)"));
            // Deferred to a later turn of the main queue. The QPointer covers a document destroyed
            // in the meantime.
            platform::dispatchMainAsync([self, neighbours] {
                if (self) neighbours->scheduleWatchReloadForExternalDocument(*self);
            });
        }
        return;
    }
    if (m_doc.m_state->m_kind.isRTFDocument) {
        DDLogInfo(QStringLiteral("RTF file change (scheduling coalesced reload)"));
        platform::dispatchMainAsync([self, neighbours] {
            if (self) neighbours->scheduleWatchReloadForExternalDocument(*self);
        });
        return;
    }
    if (m_doc.m_state->m_kind.isPDFImportDocument) {
        platform::dispatchMainAsync([self, neighbours] {
            // Tested again inside the block, because the document may be closing, or may have
            // become another kind, between the event and this turn.
            if (!self || self->flags().m_isDeallocating || !self->kind().isPDFImportDocument)
                return;
            const QString source = neighbours->pdfImportSourcePath(*self);
            // The stream also reports events that leave the source file as it was. Asking whether
            // the source itself changed keeps those from starting another import; an empty source
            // path is treated the same way.
            if (!source.isEmpty() && self->watch().fileIsChanged(source)) {
                DDLogInfo(QStringLiteral("PDF file change (scheduling coalesced reload)"));
                neighbours->scheduleWatchReloadForExternalDocument(*self);
            } else {
                DDLogDebug(QStringLiteral("PDF FSEvent ignored (unchanged): %1").arg(source));
            }
        });
        return;
    }
    if (m_doc.kind().isMEDocument) {
        // The post has to be fetched first, because the refresh works on what this call brings in.
        VTOtherAppSources::getMarsEditPost(m_doc);
        neighbours->refreshPreview(m_doc);
        return;
    }
    if (m_doc.m_state->m_kind.isDuverDocument) {
        scheduleCoalescedPrimaryFileReload();
        return;
    }
    if (m_doc.isFolder() || m_doc.m_state->m_origDocIsFolder) {
        DDLogDebug(QStringLiteral("[LinkNav] fileChangedCB: folder change -> findMostRecentFile "
                                  "(baseURL=%1 pin=%2)")
                       .arg(nilText(VTPath::pathOfURL(m_doc.baseURL())), nilText(VTFolderWatchDisplay::of(m_doc).folderWatchPinnedPreviewPath())));
        DDLogInfo(QStringLiteral("Folder change"));
        const QStringList paths = eventPaths;
        // The paths are passed on because the folder code needs them to tell an edit of the pinned
        // file from an edit of another one.
        platform::dispatchMainAsync([self, paths] {
            if (self && !self->flags().m_isDeallocating)
                VTFolderWatchDisplay::of(*self).findMostRecentFileForFSEventPaths(paths);
        });
        return;
    }
    DDLogDebug(QStringLiteral("[LinkNav] fileChangedCB: single-file FSEvent -> coalesced reload "
                              "(baseURL=%1)")
                   .arg(nilText(VTPath::pathOfURL(m_doc.baseURL()))));
    scheduleCoalescedPrimaryFileReload();
}

// ---- Folder watch ----

VTFolderWatchDisplay::VTFolderWatchDisplay(MarkdownDocument& document) : m_document(document) {}

VTFolderWatchDisplay::~VTFolderWatchDisplay() = default;

VTFolderWatchDisplay& VTFolderWatchDisplay::of(const MarkdownDocument& document) {
    return obtainComponent<VTFolderWatchDisplay>(document);
}

// The folder being watched: origDoc, or the original location if that is empty. A file is replaced
// by its folder, so "/w/a.md" gives "/w". A path that doesn't exist is left as it is, and with no
// path at all the result is empty, which callers treat as no root.
QString VTFolderWatchDisplay::folderWatchRootPath() const {
    QString root = m_document.origDoc();
    if (root.isEmpty()) root = m_document.originalFileLocation();
    if (root.isEmpty()) return QString();
    if (existsAsFile(root)) root = VTPath::deletingLastPathComponent(root);
    return VTPath::standardizingPath(root);
}

bool VTFolderWatchDisplay::folderWatchIsWatchablePreviewFile(const QString& path) {
    static const QSet<QString> extensions = {"wiki", "md",  "mdown", "mmdown",   "mmd",
                                             "mkdn", "txt", "text",  "markdown", "multimarkdown",
                                             "html", "htm"};
    return !path.isEmpty() && extensions.contains(VTPath::pathExtension(path).toLower());
}

// Whether the path is the root or lies below it. Both are resolved first, so a folder reached
// through a symbolic link compares equal to its real location.
bool VTFolderWatchDisplay::folderWatchPath(const QString& path, const QString& root) {
    if (path.isEmpty() || root.isEmpty()) return false;
    const QString p = VTPath::resolvedOrStandardizedPath(path);
    QString r = VTPath::resolvedOrStandardizedPath(root);
    if (p == r) return true;
    // The slash keeps similar names apart: with root "/w/notes", the file "/w/notes2/a.md" would
    // otherwise count as inside. A root of "/" already ends in one and must not get a second.
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    return p.startsWith(r);
}

// The pin is the file the user navigated to, and it holds the preview until another file is
// edited. With "/w/a.md" pinned, an event on "/w/b.md" returns true; one on "/w/a.md", on a folder
// or on "/w/b.png" returns false. The pin itself is not cleared here, that is left to the caller.
bool VTFolderWatchDisplay::folderWatchShouldClearPinForFSEventPaths(const QStringList& paths) {
    const QString root = folderWatchRootPath();
    // In review mode events never release the pin. Without a pin, event paths or a root there is
    // nothing to decide.
    if (MarkdownDocument::services()->isReviewModeActive(m_document) || m_folderWatchPinnedPreviewPath.isEmpty() ||
        paths.isEmpty() || root.isEmpty())
        return false;
    const QString pin = VTPath::standardizingPath(m_folderWatchPinnedPreviewPath);
    for (const QString& entry : paths) {
        if (entry.isEmpty()) continue;
        const QString path = VTPath::resolvedOrStandardizedPath(entry);
        if (existsAsFile(path) && folderWatchPath(path, root) && path != pin &&
            folderWatchIsWatchablePreviewFile(path)) {
            DDLogDebug(
                QStringLiteral("[LinkNav] folderWatch: clearing pin (event on %1, pinned %2)")
                    .arg(path, pin));
            return true;
        }
    }
    return false;
}

QString VTFolderWatchDisplay::folderWatchMostRecentPreviewFilePath() const {
    const QString root = folderWatchRootPath();
    if (root.isEmpty()) return QString();
    QList<Candidate> candidates =
        filteredCandidates(candidatesBelow(VTPath::resolvedOrStandardizedPath(root), true));
    sortNewestFirst(candidates);
    // Standardized like the pin, so the caller can compare the two as plain strings.
    return candidates.isEmpty() ? QString() : VTPath::standardizingPath(candidates.first().path);
}

// True means the pinned file has been dealt with and the caller must stop, even if nothing was
// reloaded. False means the caller should scan the folder, which replaces the pinned page with the
// newest file.
bool VTFolderWatchDisplay::reloadFolderWatchPinnedFileIfAppropriate() {
    if (!(m_document.isFolder() || m_document.m_state->m_origDocIsFolder) ||
        m_folderWatchPinnedPreviewPath.isEmpty())
        return false;
    auto neighbours = MarkdownDocument::services();
    const QString pin = VTPath::standardizingPath(m_folderWatchPinnedPreviewPath);
    // The pinned file was deleted or moved. Dropping the pin lets the scan choose another file.
    if (!existsAsFile(pin)) {
        m_folderWatchPinnedPreviewPath.clear();
        return false;
    }
    const QString current = VTPath::standardizingPath(VTPath::pathOfURL(m_document.baseURL()));
    // The preview has moved on to another page, so the pin no longer describes what is on screen.
    if (current != pin) {
        DDLogDebug(QStringLiteral("[LinkNav] folderWatchPinned: clearing stale pin (current=%1 "
                                  "pinned=%2)")
                       .arg(current, pin));
        m_folderWatchPinnedPreviewPath.clear();
        return false;
    }
    const bool active = m_document.isProcessorOperationActive();
    // A render is still running. Returning true keeps the folder scan from replacing the page that
    // is just being built.
    if (m_document.flags().m_isUpdating || active) {
        DDLogDebug(QStringLiteral("[LinkNav] folderWatchPinned: skip reload (processor active) "
                                  "path=%1 isUpdating=%2 processorActive=%3 gen=%4")
                       .arg(pin)
                       .arg(m_document.flags().m_isUpdating ? 1 : 0)
                       .arg(active ? 1 : 0)
                       .arg(m_document.watchReloadGeneration()));
        m_document.stopSpinner();
        return true;
    }
    if (!neighbours->isReviewModeActive(m_document)) {
        const QString newest = folderWatchMostRecentPreviewFilePath();
        // A newer file that has changed takes over from the pin. Without the change test, a file
        // that was merely newer than the pinned one would pull the user away from the chosen page
        // at any event.
        if (!newest.isEmpty() && newest != pin && m_document.watch().fileIsChanged(newest)) {
            DDLogDebug(QStringLiteral("[LinkNav] folderWatchPinned: deferring to most-recent scan "
                                      "(changed file %1, pinned %2)")
                           .arg(newest, pin));
            return false;
        }
    }
    const bool changed = m_document.watch().fileIsChanged(pin);
    if (!changed) {
        DDLogDebug(QStringLiteral("[LinkNav] folderWatchPinned: skip reload (unchanged) path=%1")
                       .arg(pin));
        m_document.stopSpinner();
        return true;
    }
    DDLogDebug(QStringLiteral("[LinkNav] folderWatchPinned: reloading pinned file %1 (changed=%2)")
                   .arg(pin)
                   .arg(changed ? 1 : 0));
    const QUrl pinURL = QUrl::fromLocalFile(pin);
    // Tested right before opening, since the pin may be a symbolic link whose target now lies
    // outside the watched folder. Such a pin is dropped and the scan takes over.
    if (!platform::staysInsidePackage(pin, VTPath::resolvedOrStandardizedPath(m_document.origDoc()))) {
        m_folderWatchPinnedPreviewPath.clear();
        return false;
    }
    const std::optional<QString> text = neighbours->tryOpenFileAtURL(m_document, pinURL);
    // The pin is given up when the file can't be opened; keeping it would repeat the failed
    // attempt at the next event.
    if (!text) {
        m_folderWatchPinnedPreviewPath.clear();
        return false;
    }
    m_document.renderTexts().m_oldText = QStringLiteral("");
    m_document.setText(*text);
    // Works on the document's text, so it has to follow setText, and the load further down has to
    // follow it.
    neighbours->preprocessTextAndMetadata(m_document);
    // The base path was found equal to the pin above, so for a text file this is false unless
    // preprocessing moved the base; HTML takes the first branch regardless.
    if (VTFolderWatchURLNeedsReload(pinURL, m_document.baseURL(), m_document.isHTML())) {
        m_document.watch().m_isChangedFileInFolder = true;
        {
            std::lock_guard<QRecursiveMutex> guard(m_document.m_lock);
            // The previous base must be saved before setBaseURL overwrites it. The lock covers
            // this copy and is released before the setters run.
            m_document.m_state->m_oldBaseURL = m_document.m_state->m_baseURL;
        }
        m_document.setBaseURL(pinURL);
        m_document.setFileURL(pinURL);
    } else {
        m_document.watch().m_isChangedFileInFolder = false;
    }
    m_document.setFakeBaseURL(pin);
    const QString folder = VTPath::deletingLastPathComponent(pin);
    // A review package shows the name of its folder, since the folder is the unit the user knows;
    // other files show their own name. "/w/Plan.md" gives the title "Plan".
    m_document.m_state->m_noteTitle =
        VTSiblingFileList::isReviewPackageURL(QUrl::fromLocalFile(folder))
            ? VTPath::lastPathComponentWithoutExtension(folder)
            : VTPath::lastPathComponentWithoutExtension(pin);
    m_document.refreshWindowTitle();
    m_document.loadFromBaseURL();
    m_document.stopSpinner();
    return true;
}

// Starts a folder preview from nothing: clears what the last one left, shows a first file and then
// starts the stream. Must run on the main thread, because the forced scan below relies on
// findMostRecentFile doing its work before it returns.
void VTFolderWatchDisplay::beginFolderWatchPreview() {
    if (VTTextBundle::of(m_document).vt_isPackageTextBundle()) return;
    // The steps below can lead back here, and a second start in the middle would reset the state
    // the first is still filling.
    if (m_folderWatchInitialOpenInProgress) {
        DDLogDebug(QStringLiteral("[LinkNav] beginFolderWatchPreview: already in progress"));
        return;
    }
    auto neighbours = MarkdownDocument::services();
    m_folderWatchInitialOpenInProgress = true;
    // Running work is cancelled before the state is reset, so that it doesn't go on with the text
    // and base URL that are about to be replaced.
    m_document.m_state->m_processingOperations->cancelAllOperations();
    m_document.m_state->m_miniMapOperations->cancelAllOperations();
    m_document.incrementWatchReloadGeneration();
    m_folderWatchPinnedPreviewPath.clear();
    m_folderWatchFSEventPaths.clear();
    m_document.setFakeBaseURL(QString());
    // The base is the folder itself. Whichever file is found first then has a different path, so
    // VTFolderWatchURLNeedsReload returns true and the base is moved to that file.
    m_document.setBaseURL(QUrl::fromLocalFile(m_document.origDoc()));
    m_document.setFileURL(QUrl());
    m_document.setText(QString());
    m_document.renderTexts().setHtml(QString());
    m_document.renderTexts().m_oldText = QStringLiteral("");
    m_document.flags().m_shouldReload = true;
    m_document.watch().m_fileWatchForcedReload = true;
    m_document.flags().m_hardRefresh = true;
    m_document.setVeryFirstLoad(true);
    if (!m_document.origDoc().isEmpty())
        VTDocumentController::shared().noteNewRecentDocumentURL(QUrl::fromLocalFile(m_document.origDoc()));
    DDLogDebug(QStringLiteral("[LinkNav] beginFolderWatchPreview: scanning %1 (pin cleared)")
                   .arg(nilText(m_document.origDoc())));
    // In review mode the first review file is tried before anything else. If there is none, or the
    // mode is off, the ordinary scan picks the newest file.
    if (!(neighbours->isReviewModeActive(m_document) && neighbours->openFirstReviewFile(m_document))) {
        // Set around this one call. It makes the scan skip the pin logic and drop leftover event
        // paths; left on, it would clear the user's pin at every event.
        m_folderWatchForceMostRecentScan = true;
        findMostRecentFile();
        m_folderWatchForceMostRecentScan = false;
        if (neighbours->isReviewModeActive(m_document)) neighbours->reviewQueueDidChange(m_document);
    }
    // Started after the first file is chosen, so events don't compete with the initial scan. A
    // stream that is already running is left alone.
    m_document.watch().vt_ensureFolderStreamRunning();
    m_document.flags().m_isUpdating = false;
    m_document.stopSpinner();
    m_folderWatchInitialOpenInProgress = false;
}

void VTFolderWatchDisplay::findMostRecentFileForFSEventPaths(const QStringList& paths) {
    // Handed over through the member because findMostRecentFile takes no arguments; it clears the
    // list on its way, so paths from one batch don't count for the next.
    m_folderWatchFSEventPaths = paths;
    findMostRecentFile();
    QPointer<MarkdownDocument> self(&m_document);
    platform::dispatchMainAsync([self] {
        if (self && !self->flags().m_isDeallocating &&
            MarkdownDocument::services()->isReviewModeActive(*self))
            MarkdownDocument::services()->reviewQueueDidChange(*self);
    });
}

void VTFolderWatchDisplay::reloadFolder() {
    // Without a pin the scan goes straight to the newest file, so an explicit reload leaves the
    // page the user had navigated to.
    setFolderWatchPinnedPreviewPath(QString());
    findMostRecentFile();
}

// Chooses the file a watched folder shows. A valid pin is served first; otherwise the folder is
// scanned and the newest files are tried until one opens. It changes the document's text, URLs and
// flags, which is why calls from other threads are sent to the main thread first.
void VTFolderWatchDisplay::findMostRecentFile() {
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(&m_document);
        platform::dispatchMainAsync([self] {
            if (self) VTFolderWatchDisplay::of(*self).findMostRecentFile();
        });
        return;
    }
    auto neighbours = MarkdownDocument::services();
    DDLogDebug(QStringLiteral("[LinkNav] findMostRecentFile: origDoc=%1 baseURL=%2 pin=%3 "
                              "isUpdating=%4 isFolder=%5 origDocIsFolder=%6")
                   .arg(nilText(m_document.origDoc()),
                        nilText(VTPath::pathOfURL(m_document.baseURL())),
                        nilText(m_folderWatchPinnedPreviewPath))
                   .arg(m_document.flags().m_isUpdating ? 1 : 0)
                   .arg(m_document.isFolder() ? 1 : 0)
                   .arg(m_document.m_state->m_origDocIsFolder ? 1 : 0));
    if (!m_document.isFolder() && !m_document.m_state->m_origDocIsFolder) {
        DDLogDebug(
            QStringLiteral("[LinkNav] findMostRecentFile: skip (single-file document, not "
                           "folder-watch mode)"));
        return;
    }
    if (m_folderWatchForceMostRecentScan) {
        m_folderWatchPinnedPreviewPath.clear();
        m_folderWatchFSEventPaths.clear();
        DDLogDebug(
            QStringLiteral("[LinkNav] findMostRecentFile: forced initial scan (pin cleared)"));
    } else if (!m_folderWatchPinnedPreviewPath.isEmpty()) {
        // The page the user navigated to is still loading. The pin stays, and the events are
        // dropped rather than kept for later.
        if (m_document.flags().m_isUpdating || m_document.isProcessorOperationActive()) {
            DDLogDebug(QStringLiteral("[LinkNav] findMostRecentFile: skip (pinned navigation in "
                                      "progress) pin=%1")
                           .arg(m_folderWatchPinnedPreviewPath));
            m_folderWatchFSEventPaths.clear();
            return;
        }
        // The order matters: if an event names another file, the pinned one must not be reloaded
        // first. When either part fails, the pin is cleared below and the scan decides.
        if (!folderWatchShouldClearPinForFSEventPaths(m_folderWatchFSEventPaths) &&
            reloadFolderWatchPinnedFileIfAppropriate()) {
            DDLogDebug(
                QStringLiteral("[LinkNav] findMostRecentFile: handled by pinned-path logic"));
            m_folderWatchFSEventPaths.clear();
            return;
        }
        m_folderWatchPinnedPreviewPath.clear();
    }
    m_folderWatchFSEventPaths.clear();

    // These kinds get their content from their own source rather than from the newest file in a
    // folder, so they are loaded as they are.
    if (m_document.kind().isVPDocument || m_document.kind().isMEDocument ||
        m_document.kind().isSkimDocument || m_document.kind().isiThoughtsDocument ||
        m_document.kind().isDOCXDocument || m_document.kind().isEPUBDocument ||
        m_document.kind().isRTFDocument ||
        m_document.kind().isPDFImportDocument || m_document.isScrivenerDocument()) {
        m_document.loadFromBaseURL();
        return;
    }

    const QString rootPath = VTPath::resolvedOrStandardizedPath(m_document.origDoc());
    const QString parent = VASandboxFileAccess::getParentPath({QVariant(rootPath)});
    // Access is requested for the parent folder, unless it is already open. The result isn't used:
    // the scan goes ahead and works with what can be read.
    if (!parent.isEmpty() &&
        !VTIncludeState::of(m_document).openSecurityBookmarks().contains(parent))
        m_document.openAccessFor(parent);

    QList<Candidate> candidates = filteredCandidates(candidatesBelow(rootPath, false));
    sortNewestFirst(candidates);
    // No candidates at all, either because the folder is empty or because the extension filter
    // removed everything. The later error page is for files that exist but could not be opened.
    if (candidates.isEmpty()) {
        VTDocumentCommands::showErrorNib(m_document,
            QStringLiteral("Failed to open file"), QStringLiteral("No Readable File Found"),
            QStringLiteral("I tried, but I couldn't locate a readable file in this folder."),
            QString(),
            QStringLiteral("Vantry attempted to locate a Markdown, HTML or text file in the "
                           "watched folder but was unable to find a readable one. Make "
                           "sure that the folder you opened in Vantry contains at least "
                           "one plain text file."),
            QString());
        return;
    }
    bool found = false;
    // Newest first, stopping at the first file that opens. If the newest is a photo and the second
    // a text file, i reaches 1. With 30 unreadable files, the loop ends after 22.
    for (qsizetype i = 0; i < candidates.size() && i < kMaxFolderCandidatesTried; ++i) {
        if (tryFolderCandidate(candidates[i].path)) {
            found = true;
            break;
        }
    }
    if (!found) {
        VTDocumentCommands::showErrorNib(m_document,
            QStringLiteral("Failed to open file"), QStringLiteral("No Readable Files"),
            QStringLiteral("I tried, but I couldn't locate a readable file in this folder."),
            QString(),
            QStringLiteral("Vantry attempted to locate a Markdown, HTML or text file in the "
                           "watched folder but was unable to find a readable one. Make "
                           "sure that the folder you opened in Vantry contains at least "
                           "one plain text file."),
            QString());
        return;
    }
    // The file on screen was picked by date, not by the user, so it must not hold the preview
    // against the next edit.
    m_folderWatchPinnedPreviewPath.clear();
    m_document.watch().m_fileWatchForcedReload = true;
    m_document.flags().m_shouldReload = true;
    m_document.loadFromBaseURL();
    m_document.stopSpinner();
}

// Tries to make one file the document's content. False sends the caller to the next candidate; on
// success the text, base URL, title and language are set, and the caller starts the load.
bool VTFolderWatchDisplay::tryFolderCandidate(const QString& path) {
    static const QSet<QString> html = {"html", "htm", "php", "php4", "php5"};
    const bool candidateIsHTML = html.contains(VTPath::pathExtension(path).toLower());
    // Set before the file is opened and overwritten by the next attempt, so after a failure it
    // still describes the file that was refused.
    m_document.kind().isHTML = candidateIsHTML;
    m_document.flags().m_firstLoad = true;
    const QUrl url = QUrl::fromLocalFile(path);
    // Checked again as it is opened: the link may have been swapped since the scan.
    if (!platform::staysInsidePackage(path, VTPath::resolvedOrStandardizedPath(m_document.origDoc()))) return false;
    const std::optional<QString> text = MarkdownDocument::services()->tryOpenFileAtURL(m_document, url);
    if (!text) return false;
    m_document.renderTexts().m_oldText = QStringLiteral("");
    m_document.setText(*text);
    MarkdownDocument::services()->preprocessTextAndMetadata(m_document);
    if (VTFolderWatchURLNeedsReload(url, m_document.baseURL(), m_document.isHTML())) {
        DDLogInfo(QStringLiteral("File URL changed"));
        m_document.watch().m_isChangedFileInFolder = true;
        {
            std::lock_guard<QRecursiveMutex> guard(m_document.m_lock);
            m_document.m_state->m_oldBaseURL = m_document.m_state->m_baseURL;
        }
        m_document.setBaseURL(url);
        m_document.setFileURL(url);
    } else {
        m_document.watch().m_isChangedFileInFolder = false;
    }
    // Comes after setBaseURL, because the part of the title behind the colon is made from the new
    // base. Documents without a folder title or a window skip it.
    if (m_document.isFolder() && !m_document.kind().isMindNodeDocument &&
        !m_document.m_state->m_watchFolderTitle.isEmpty() && m_document.documentWindow())
        m_document.documentWindow()->setDocumentTitle(QStringLiteral("%1: %2").arg(
            m_document.m_state->m_watchFolderTitle,
            vtdocument::pathForWindowTitleFromPath(VTPath::pathOfURL(m_document.baseURL()))));
    VTDocumentSettings& settings = VTDocumentSettings::of(m_document);
    // When no language is detected the string is empty, which also makes m_nonLatin false.
    settings.m_primaryLanguage = MarkdownDocument::services()->detectedLanguage(*text).value_or(QString());
    // Covers Simplified and Traditional Chinese and Japanese; text in other scripts, Korean or
    // Cyrillic for instance, leaves it false.
    settings.m_nonLatin = settings.m_primaryLanguage == QLatin1String("zh-Hans") ||
                 settings.m_primaryLanguage == QLatin1String("zh-Hant") ||
                 settings.m_primaryLanguage == QLatin1String("ja");
    m_document.setFakeBaseURL(path);
    return true;
}

// ---- Streaming preview ----

VTStreamingPasteboard::VTStreamingPasteboard(MarkdownDocument& document) : m_document(document) {}

VTStreamingPasteboard::~VTStreamingPasteboard() = default;

VTStreamingPasteboard& VTStreamingPasteboard::of(const MarkdownDocument& document) {
    return obtainComponent<VTStreamingPasteboard>(document);
}

// Stops an earlier timer first, so that two never poll side by side, and forgets the last text, so
// what is on the pasteboard now counts as new.
void VTStreamingPasteboard::startCheckingPasteboard() {
    stopCheckingPasteboard();
    m_lastStreamingPreviewPlainText.clear();
    m_document.renderTexts().m_lastProcessedSourceTextForDiff.clear();
    m_streamingHelpStyleHandedOff = false;
    m_pasteboardCheckTimer = new QTimer(&m_document);
    m_pasteboardCheckTimer->setInterval(kPasteboardPollMs);
    MarkdownDocument* document = &m_document;
    // The document is the connection's context object, so Qt cuts the connection when the document
    // is destroyed and the raw pointer in the lambda is not used afterwards.
    QObject::connect(
        m_pasteboardCheckTimer, &QTimer::timeout, document,
        [document] { MarkdownDocument::services()->checkPasteboard(*document, true); });
    m_pasteboardCheckTimer->start();
    m_isWatchingClipboard = true;
}

void VTStreamingPasteboard::stopCheckingPasteboard() {
    if (!m_pasteboardCheckTimer) return;
    // It may be the timer whose tick is being handled: let it go on a later turn.
    m_pasteboardCheckTimer->stop();
    // Taken from its parent, so that the pending deleteLater alone is responsible for it. The
    // member is set to null right after, which makes a second stop do nothing.
    m_pasteboardCheckTimer->setParent(nullptr);
    m_pasteboardCheckTimer->deleteLater();
    m_pasteboardCheckTimer = nullptr;
}

bool VTStreamingPasteboard::isCheckingPasteboard() const {
    // The pointer is tested first, because it is null before the first start and after each stop.
    return m_pasteboardCheckTimer && m_pasteboardCheckTimer->isActive();
}

// Plain reads and writes of the document's fields.
platform::FolderEventStream* VTDocumentWatch::stream() const {
    return m_stream;
}
bool VTDocumentWatch::watching() const {
    return m_watching;
}
// Set whenever a folder file is opened: true if the base URL was moved to it, false if the file
// was already the base.
bool VTDocumentWatch::isChangedFileInFolder() const {
    return m_isChangedFileInFolder;
}
