// The watch list: the primary source, the stylesheet with its Sass siblings, the included
// files and the local images of the page, subscribed with the file watcher and rebuilt as
// renders find new includes and images.
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "app/document/DocumentStateManager.h"
#include "app/document/DocumentNames.h"
#include "app/document/DocumentWatchPaths.h"
#include "app/document/LiveDocuments.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTFileAccess.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPageImageUpdates.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/TextPresence.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTDocumentPaths.h"
#include "platform/core/Dispatch.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/FolderEventStream.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::FileEvent;

// Images are not followed for attribute or link-count changes.
constexpr uint32_t kImageWatchEvents = platform::FileEventDelete | platform::FileEventWrite |
                                       platform::FileEventExtend | platform::FileEventRename |
                                       platform::FileEventRevoke;

// One callback per kind, in this order.
// How long after a rename of the primary file an editor's new file may take to come back at
// its path (its save by backup writes it at once).
constexpr int kPrimaryRenameSettleMs = 400;
constexpr FileEvent kEventOrder[] = {platform::FileEventRename, platform::FileEventWrite,
                                     platform::FileEventDelete, platform::FileEventAttrib,
                                     platform::FileEventExtend, platform::FileEventLink,
                                     platform::FileEventRevoke};

// A page may report many resources; more than this is not a document's own.
constexpr qsizetype kMaxMonitoredFromPage = 1000;

bool usesSass(const QString& path) {
    const QString ext = VTPath::pathExtension(path).toLower();
    return ext == QLatin1String("scss") || ext == QLatin1String("sass");
}

QStringList sample(const QStringList& list, qsizetype n) {
    return list.mid(0, n);
}

// "scheme://..." (a web or other address, never a file of ours).
bool looksLikeAddress(const QString& piece) {
    static const platform::Regex scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.hasMatch(piece);
}

}  // namespace

QString vtdocument::watchEventName(uint32_t kind) {
    switch (kind) {
        case platform::FileEventRename:
            return QStringLiteral("VTFileWatcherRenameNotification");
        case platform::FileEventWrite:
            return QStringLiteral("VTFileWatcherWriteNotification");
        case platform::FileEventDelete:
            return QStringLiteral("VTFileWatcherDeleteNotification");
        case platform::FileEventAttrib:
            return QStringLiteral("VTFileWatcherAttributeChangeNotification");
        case platform::FileEventExtend:
            return QStringLiteral("VTFileWatcherSizeIncreaseNotification");
        case platform::FileEventLink:
            return QStringLiteral("VTFileWatcherLinkCountChangeNotification");
        case platform::FileEventRevoke:
            return QStringLiteral("VTFileWatcherAccessRevocationNotification");
        default:
            return QString();
    }
}

void VTDocumentWatch::initFileWatcher() {
    m_kqueue = new platform::FileWatcher(&m_doc);
    connect(m_kqueue, &platform::FileWatcher::fileChanged, this,
            &VTDocumentWatch::fileWatcherEvent);
    DDLogInfo(QStringLiteral("[WatchSetup] File watcher runs in delegate mode (no notifications)"));
    // Should the watcher ever post instead, only its own notifications reach this document.
    QPointer<MarkdownDocument> self(&m_doc);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const uint32_t kind :
         {uint32_t(platform::FileEventWrite), uint32_t(platform::FileEventRename),
          uint32_t(platform::FileEventDelete)}) {
        m_doc.m_state->m_notificationTokens
            << center.addObserver(vtdocument::watchEventName(kind), m_kqueue,
                                  [self](const platform::Notification& n) {
                                      if (self) self->watch().fwHandler(n);
                                  });
    }
}

void VTDocumentWatch::fileWatcherEvent(const QString& path, uint32_t events,
                                        const QString& previousPath) {
    QString reported = path;
    if ((events & platform::FileEventRename) && !previousPath.isEmpty()) {
        // A followed move. Of the primary file it moves the document; of any other file it is
        // reported under the path it was watched under.
        const QString primary = VTPath::standardizingPath(VTPath::pathOfURL(m_doc.baseURL()));
        if (!primary.isEmpty() && VTPath::standardizingPath(previousPath) == primary) {
            primaryFileRenamed(primary, path);
            events &= ~uint32_t(platform::FileEventRename);
        } else {
            reported = previousPath;
        }
    }
    // An editor or a sync tool that deletes a file or renames it aside may write the new one a
    // moment later: a watched file other than the document, gone from its path, is waited for
    // there, and its return comes as a write (nothing else would watch the path meanwhile).
    // Waited for before the handling below, whose renewal of the watches keeps the wait.
    if ((events & (platform::FileEventDelete | platform::FileEventRename)) &&
        !m_kqueue->isWatching(reported) && !isPrimaryPath(reported) && !QFileInfo::exists(reported))
        m_kqueue->watchForReturn(reported, watchEventsFor(reported));
    for (const FileEvent kind : kEventOrder)
        if (events & kind) watcherDelegateCallback(kind, reported);
}

// The document's own file, under any of the paths it is known by.
bool VTDocumentWatch::isPrimaryPath(const QString& path) const {
    const QString p = VTPath::standardizingPath(path);
    for (const QString& primary : {VTPath::pathOfURL(m_doc.baseURL()), m_doc.originalFileLocation(),
                                   primaryWatchPath()})
        if (!primary.isEmpty() && VTPath::standardizingPath(primary) == p) return true;
    return false;
}

// An editor's save by backup renames the file away and writes a new one at its path (Emacs
// keeps "doc.md~", vim without a backup copy removes it afterwards): the document stays on its
// path when a regular file is back there a moment later, and takes the new text as after an
// atomic save. Only a move with no file coming back moves the document.
void VTDocumentWatch::primaryFileRenamed(const QString& primary, const QString& movedTo) {
    const quint64 serial = ++m_primaryRenameSerial;
    m_pendingPrimaryMoveFrom = primary;
    m_pendingPrimaryMoveTo = movedTo;
    QPointer<MarkdownDocument> self(&m_doc);
    const auto decide = [self, primary, movedTo, serial](bool last) {
        if (!self || self->flags().m_isDeallocating || VTApplicationIsTerminating()) return true;
        VTDocumentWatch& watch = self->watch();
        if (watch.m_primaryRenameSerial != serial) return true;
        const QFileInfo back(primary);
        const bool decided = (back.exists() && back.isFile()) || last;
        if (decided) {
            watch.m_pendingPrimaryMoveFrom.clear();
            watch.m_pendingPrimaryMoveTo.clear();
        }
        if (back.exists() && back.isFile()) {
            DDLogInfo(QStringLiteral("[WatchEvent] %1 was renamed to %2 and written anew: the document stays")
                          .arg(primary, movedTo));
            // The renamed file is the editor's backup, not the document.
            if (VTPath::standardizingPath(movedTo) != primary) watch.m_kqueue->unwatchPath(movedTo);
            watch.watcherDelegateCallback(platform::FileEventDelete, primary);
            return true;
        }
        if (!last) return false;
        watch.presentedItemDidMoveToURL(QUrl::fromLocalFile(movedTo));
        return true;
    };
    if (decide(false)) return;
    QTimer::singleShot(kPrimaryRenameSettleMs, &m_doc, [decide] { decide(true); });
}

void VTDocumentWatch::watcherDelegateCallback(uint32_t kind, const QString& path) {
    if (m_doc.flags().m_isDeallocating || VTApplicationIsTerminating() ||
        !m_doc.flags().m_shouldReload)
        return;
    if (kind == platform::FileEventAttrib) {
        const QString canonical = canonicalWatchPath(path);
        if (vtdocument::pathIsWatchableImage(canonical) && !fileIsChanged(canonical)) return;
    }
    platform::Notification notification;
    notification.name = vtdocument::watchEventName(kind);
    notification.sender = this;
    notification.userInfo.insert(QStringLiteral("path"), path.isNull() ? QString("") : path);
    fwHandler(notification);
}

bool vtdocument::pathIsWatchableImage(const QString& path) {
    static const QSet<QString> extensions = {"jpg", "jpeg", "png",  "gif", "bmp",
                                             "svg", "pdf",  "webp", "avif"};
    return !path.isEmpty() && extensions.contains(VTPath::pathExtension(path).toLower());
}

bool vtdocument::isAdmissibleWatchPath(const QString& path) {
    if (path.isEmpty() || path.size() > 1024) return false;
    for (const char* bad : {"://", "$", "[[", "]]", " Syntax:", ": "})
        if (path.contains(QLatin1String(bad))) return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

uint32_t VTDocumentWatch::watchEventsFor(const QString& path) {
    return vtdocument::pathIsWatchableImage(path) ? kImageWatchEvents
                                                  : uint32_t(platform::FileEventAll);
}

void VTDocumentWatch::vt_addPathToFileWatcher(const QString& path) {
    const QString standardized = VTPath::standardizingPath(path);
    if (standardized.isEmpty()) return;
    // A path already watched keeps its watch (the watcher starts over only for a file that
    // replaced the one it followed).
    const bool had = m_kqueue->isWatching(standardized);
    m_kqueue->watchPath(standardized, watchEventsFor(standardized));
    if (!had) DDLogDebug(QStringLiteral("[WatchSetup] added watch path %1").arg(standardized));
}

QString VTDocumentWatch::primaryWatchPath() const {
    if (m_doc.m_state->m_kind.isPDFImportDocument) return m_doc.services()->pdfImportSourcePath(m_doc);
    if (m_doc.m_state->m_kind.isTextPack || m_doc.isScrivenerDocument()) return m_doc.origDoc();
    return VTPath::pathOfURL(m_doc.baseURL());
}

// A render is about to read the primary file: it is watched from before the read, so that a
// save or a rename landing before the page is ready (and the whole list is rebuilt) is seen.
// A file already watched keeps its watch; one that replaced it is followed anew.
void VTDocumentWatch::watchPrimaryFileBeforeRead() {
    if (!m_kqueue || m_doc.baseURL().isEmpty()) return;
    const QString primary = primaryWatchPath();
    if (primary.isEmpty() || !QFileInfo::exists(primary)) return;
    m_kqueue->watchPath(primary, platform::FileEventAll);
}

void VTDocumentWatch::startMonitoringFile() {
    if (m_doc.baseURL().isEmpty()) {
        m_doc.setBaseURL(m_doc.fileURL());
        return;
    }
    auto neighbours = m_doc.services();
    auto& d = platform::UserDefaults::standardUserDefaults();
    if (!m_doc.renderTexts().html().isEmpty()) syncImageWatchListFromHTML();

    if (VTPreviewStyleState::of(m_doc).cssPath().isNull()) {
        DDLogWarn(
            QStringLiteral("[PreviewStyle] startMonitoringFile cssPath nil -> restoring style"));
        if (!neighbours->restoreSavedPreviewStyleIfNeeded(m_doc)) {
            const std::optional<QVariantMap> state =
                DocumentStateManager::sharedManager().syncPerDocumentUIStateForDocumentURL(
                    m_doc.fileURL());
            const bool persisted =
                state && (!state->value("previewStyleIdentifier").toString().isEmpty() ||
                          state->contains("previewStyleTag"));
            if (persisted)
                DDLogWarn(
                    QStringLiteral("[PreviewStyle] startMonitoringFile: persisted style "
                                   "present but cssPath still nil; deferring default"));
            else
                neighbours->applyDefaultPreviewStyle(m_doc);
        }
    }

    const QString primary = primaryWatchPath();
    // Only what changed is renewed: the paths still listed keep their watches, the ones no
    // longer listed are unwatched below, new ones are added.
    QSet<QString> kept;
    if (!primary.isEmpty() && m_kqueue->watchPath(primary, platform::FileEventAll))
        kept.insert(VTPath::standardizingPath(primary));
    // The primary file was renamed and the move is not yet decided (a save by backup brings a
    // file back at its path): the watch that followed it stays, and its absence from its path
    // is no change to render.
    const bool movePending = !m_pendingPrimaryMoveTo.isEmpty() && !primary.isEmpty() &&
                             VTPath::standardizingPath(primary) == m_pendingPrimaryMoveFrom;
    if (movePending) kept.insert(m_pendingPrimaryMoveTo);

    QStringList list;
    QSet<QString> listed;
    auto append = [&](const QString& entry) {
        if (listed.contains(entry)) return;
        listed.insert(entry);
        list.append(entry);
    };
    const QString css = VTPreviewStyleState::of(m_doc).cssPath();
    if (d.boolForKey(QStringLiteral("trackCustomCSS")) && !css.isEmpty() &&
        VTFileAccess::isAccessible(css)) {
        append(css);
        QStringList siblings;
        vt_addSiblingSassWatchesForStylePath(css, siblings);
        for (const QString& sibling : siblings) append(sibling);
    }

    const QStringList included = m_doc.includedFiles();
    if (!included.isEmpty()) {
        QStringList normalized;
        QSet<QString> seen;
        for (const QString& entry : included) {
            const QString path = VTPath::pathOfEntry(entry);
            if (path.isEmpty()) continue;
            const QString resolved = VTPath::resolvedOrStandardizedPath(path);
            if (seen.contains(resolved)) continue;
            seen.insert(resolved);
            normalized.append(resolved);
        }
        m_doc.setIncludedFiles(normalized);
        for (const QString& entry : normalized) append(entry);
        DDLogInfo(QStringLiteral("[WatchSetup] normalized includedFiles count=%1 sample=%2")
                      .arg(normalized.size())
                      .arg(sample(normalized, 5).join(QStringLiteral(", "))));
    }

    const QString basePath = VTPath::standardizingPath(VTPath::pathOfURL(m_doc.baseURL()));
    const QString baseFolder = VTPath::deletingLastPathComponent(VTPath::pathOfURL(m_doc.baseURL()));
    const bool pageReady = VTPageReadiness::of(m_doc).previewContentLoaded();
    QStringList changedWhileRenewed;
    for (QString entry : std::as_const(list)) {
        if (m_doc.isScrivenerDocument() && entry.contains(QLatin1String("scrivener_extracted_images"))) {
            DDLogDebug(QStringLiteral("Skipping extracted Scrivener embed"));
            continue;
        }
        entry = VTPath::pathOfEntry(entry);
        if (entry.startsWith(QLatin1String(".."))) entry = baseFolder + QLatin1Char('/') + entry;
        entry = VTPath::standardizingPath(entry);
        if (!vtdocument::isAdmissibleWatchPath(entry)) {
            DDLogDebug(QStringLiteral("[WatchSetup] skipping missing path %1").arg(entry));
            // A listed file that went away is still waited for at its path.
            if (m_kqueue->isAwaitingReturn(entry)) kept.insert(entry);
            continue;
        }
        if (!basePath.isEmpty() && basePath != entry &&
            (vtdocument::pathIsWatchableImage(entry) || pageReady)) {
            // A save of a stamped file that landed while its watch was being renewed left no
            // event: stamping it anew would hide it for good. It is handed on as a write.
            const std::optional<StampCheck> check = vt_checkStamp(entry);
            if (check && check->changed) {
                const WatchStamp& now = check->now;
                const auto handed = m_handedOnWhileRenewed.constFind(entry);
                if (handed == m_handedOnWhileRenewed.constEnd() || handed->time != now.time ||
                    handed->hash != now.hash) {
                    m_handedOnWhileRenewed.insert(entry, now);
                    changedWhileRenewed.append(entry);
                }
            } else if (check) {
                // As stamped: the stamp just taken is the fresh one, read and hashed once.
                updateTimestampForPath(entry, check->now.time, check->now.hash);
            } else {
                updateTimestampForPath(entry);
            }
        }
        vt_addPathToFileWatcher(entry);
        kept.insert(VTPath::standardizingPath(entry));
    }
    for (const QString& path : m_kqueue->watchedPaths() + m_kqueue->pathsAwaitingReturn())
        if (!kept.contains(path) && !kept.contains(VTPath::standardizingPath(path))) {
            m_kqueue->unwatchPath(path);
            DDLogDebug(QStringLiteral("[WatchSetup] removed watch path %1").arg(path));
        }
    const QStringList watched = m_kqueue->watchedPaths();
    DDLogInfo(QStringLiteral("[WatchSetup] active watched paths count=%1 sample=%2")
                  .arg(watched.size())
                  .arg(sample(watched, 8).join(QStringLiteral(", "))));

    if (!movePending) vt_primaryChangedWhileUnwatched(primary);
    // Later, as the watcher's own events come: the handling may renew the watches again.
    QPointer<MarkdownDocument> self(&m_doc);
    for (const QString& entry : std::as_const(changedWhileRenewed))
        QMetaObject::invokeMethod(
            &m_doc,
            [self, entry] {
                if (self) self->watch().watcherDelegateCallback(platform::FileEventWrite, entry);
            },
            Qt::QueuedConnection);
}

// A save or delete that landed while the primary file was not watched (between an atomic save
// and the rebuild that watches the new file) would otherwise go unseen until the next one: the
// rebuild compares the file with the stamp of the last render.
void VTDocumentWatch::vt_primaryChangedWhileUnwatched(const QString& primary) {
    if (primary.isEmpty() || primary != VTPath::pathOfURL(m_doc.baseURL()) ||
        m_doc.flags().m_showingError)
        return;
    if (!timestamps().contains(canonicalWatchPath(primary))) return;
    if (QFileInfo::exists(primary)) {
        if (vt_watchModificationDateUnchanged(primary)) return;
        // The render finishing now read the file as it is: its stamp is committed once the page
        // has it, after this rebuild.
        if (vt_finishingRenderReadFileAsItIs(primary)) return;
        DDLogInfo(QStringLiteral("[WatchSetup] %1 changed since it was rendered; reloading")
                      .arg(primary));
    } else {
        DDLogInfo(QStringLiteral("[WatchSetup] %1 went away since it was rendered; reloading")
                      .arg(primary));
        m_primaryAtomicSavePending = true;
    }
    scheduleCoalescedPrimaryFileReload();
}

bool VTDocumentWatch::vt_finishingRenderReadFileAsItIs(const QString& primary) const {
    const QString cp = canonicalWatchPath(primary);
    QDateTime read;
    {
        std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
        if (!m_renderReadStamp || m_renderReadStamp->path != cp ||
            m_renderReadStamp->generation !=
                m_doc.m_state->m_watchReloadGenerationForPendingFinish ||
            m_doc.m_state->m_watchReloadGenerationForPendingFinish !=
                m_doc.m_state->m_watchReloadGeneration)
            return false;
        read = m_renderReadStamp->stamp.time;
    }
    const QDateTime current = getFileModificationDate(cp);
    return read.isValid() && current.isValid() && current == read;
}

void VTDocumentWatch::stopMonitoringFile() {
    if (m_kqueue) m_kqueue->unwatchAll();
    if (m_stream) {
        m_lastFSEvent = 0;  // inotify keeps no history to resume from
        m_stream->stop();
        m_stream->deleteLater();
        m_stream = nullptr;
        m_watching = false;
    }
}

void VTDocumentWatch::vt_addSiblingSassWatchesForStylePath(const QString& stylePath,
                                                            QStringList& list) {
    if (!usesSass(stylePath)) return;
    const QString folder = VTPath::standardizingPath(VTPath::deletingLastPathComponent(stylePath));
    if (folder.isEmpty()) return;
    if (VASandboxFileAccess::foundBookmarkForPath(folder)) {
        const QUrl grant = VASandboxFileAccess::getSecurityBookmarkForPath(folder);
        VASandboxFileAccess::startAccessingSecurityScopedResource(
            grant.isEmpty() ? QUrl::fromLocalFile(folder) : grant);
        VTIncludeState::of(m_doc).addOpenSecurityBookmark(folder);
    }
    QStringList kept;
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QString& name : names)
        if (usesSass(name)) kept.append(folder + QLatin1Char('/') + name);
    if (kept.isEmpty() || kept.size() > 100) return;
    for (const QString& path : std::as_const(kept))
        if (!list.contains(path)) list.append(path);
}

void VTDocumentWatch::syncImageWatchListFromHTML() {
    const QString page = m_doc.renderTexts().html();
    const QString base = VTDocumentPaths::of(m_doc).htmlBasePathForPreviewResources();
    if (page.isEmpty() || base.isEmpty()) return;
    QStringList images;
    collectImagePathsFromContent(page, base, &images);
    for (const QString& image : m_doc.addIncludedFiles(images))
        DDLogInfo(QStringLiteral("[WatchSetup] Added image from rendered HTML: %1")
                      .arg(VTPath::lastPathComponent(image)));
}

namespace {

// What makes a text worth the patterns below: "<img", "![" and "srcset" in any case (bit k for
// the k-th). The longest is six characters long.
constexpr qsizetype kLongestImageTrigger = 6;

unsigned imageTriggersIn(QStringView text) {
    return processing::holdsEachIgnoringCase(
        text, {QLatin1StringView("<img"), QLatin1StringView("!["), QLatin1StringView("srcset")});
}

// The image references of a text, in the order the scans meet them: the sources of "<img"
// tags, the targets of Markdown images that are no web or data address, then each piece of
// every "srcset". Each pattern runs only over texts that hold its trigger (`triggers`).
QStringList imageReferencesIn(const QString& text, unsigned triggers) {
    static const platform::Regex imgSource(
        QStringLiteral("<img[^>]+src\\s*=\\s*([\"'])([^\"']+?)\\1"),
        platform::RegexCaseInsensitive | platform::RegexDotAll);
    static const platform::Regex markdownImage(
        QStringLiteral("!\\[[^\\]]*\\]\\((?!https?://|data:)([^)]+?)\\)"),
        platform::RegexCaseInsensitive);
    static const platform::Regex sourceSet(QStringLiteral("srcset\\s*=\\s*([\"'])([^\"']+?)\\1"),
                                           platform::RegexCaseInsensitive | platform::RegexDotAll);
    QStringList references;
    if (triggers & 1u)
        imgSource.enumerate(text, [&](const platform::RegexMatch& m) {
            references.append(m.captured(text, 2));
            return true;
        });
    if (triggers & 2u)
        markdownImage.enumerate(text, [&](const platform::RegexMatch& m) {
            references.append(m.captured(text, 1));
            return true;
        });
    if (triggers & 4u)
        sourceSet.enumerate(text, [&](const platform::RegexMatch& m) {
            references.append(m.captured(text, 2).split(QLatin1Char(',')));
            return true;
        });
    return references;
}

// How many characters two texts share at their start, and then at their end (never
// overlapping the first count in the shorter text). Compared a block at a time: a render's new
// page is mostly the last one.
std::pair<qsizetype, qsizetype> sharedEnds(QStringView a, QStringView b) {
    const qsizetype shorter = std::min(a.size(), b.size());
    constexpr qsizetype kBlock = 4096;
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    qsizetype prefix = 0;
    while (prefix + kBlock <= shorter &&
           std::memcmp(pa + prefix, pb + prefix, kBlock * sizeof(char16_t)) == 0)
        prefix += kBlock;
    while (prefix < shorter && pa[prefix] == pb[prefix]) ++prefix;
    const qsizetype room = shorter - prefix;
    const char16_t* ea = pa + a.size();
    const char16_t* eb = pb + b.size();
    qsizetype suffix = 0;
    while (suffix + kBlock <= room &&
           std::memcmp(ea - suffix - kBlock, eb - suffix - kBlock, kBlock * sizeof(char16_t)) == 0)
        suffix += kBlock;
    while (suffix < room && ea[-suffix - 1] == eb[-suffix - 1]) ++suffix;
    return {prefix, suffix};
}

// A render's page is scanned when its watch list is set up and again when the window shows
// it: the second scan of the same text takes the first one's references. Only the scan is
// kept; what the references name is looked up anew each time.
thread_local QString t_lastScannedPage;
thread_local QStringList t_lastPageReferences;
thread_local unsigned t_lastPageTriggers = 0;

QStringList cachedImageReferencesIn(const QString& text) {
    QString& lastText = t_lastScannedPage;
    QStringList& lastReferences = t_lastPageReferences;
    const bool same = text.size() == lastText.size() &&
                      (text.constData() == lastText.constData() || text == lastText);
    if (!same || lastText.isNull()) {
        unsigned triggers = 0;
        if (!lastText.isNull() && t_lastPageTriggers == 0) {
            // The last text held no trigger, so one in this text overlaps what differs from
            // it: only that part, widened by a trigger's length less one, is looked at. The
            // next page of an edit without images costs a comparison, not a scan.
            const auto [prefix, suffix] = sharedEnds(lastText, text);
            const qsizetype from = std::max<qsizetype>(0, prefix - (kLongestImageTrigger - 1));
            const qsizetype to =
                std::min(text.size(), text.size() - suffix + (kLongestImageTrigger - 1));
            if (from < to) triggers = imageTriggersIn(QStringView(text).sliced(from, to - from));
        } else {
            triggers = imageTriggersIn(text);
        }
        lastReferences = triggers ? imageReferencesIn(text, triggers) : QStringList();
        t_lastPageTriggers = triggers;
        // Kept shared when the text owns its characters (their address then names them for as
        // long as it is kept); a text over someone else's characters is copied.
        lastText = text.data_ptr().isMutable() ? text : QString(text.constData(), text.size());
    }
    return lastReferences;
}

}  // namespace

void vtdocument::forgetCachedPageScans() {
    t_lastScannedPage = QString();
    t_lastPageReferences = QStringList();
    t_lastPageTriggers = 0;
}

void VTDocumentWatch::collectImagePathsFromContent(const QString& text, const QString& basePath,
                                                    QStringList* filesToInclude) {
    if (text.isEmpty() || basePath.isEmpty()) return;
    const VTDocumentPaths& paths = VTDocumentPaths::of(m_doc);
    QString linkBase = paths.documentBaseDirectoryForLinks();
    if (linkBase.isEmpty()) linkBase = paths.imageReferenceFallbackBase();
    const QStringList included = m_doc.includedFiles();
    QSet<QString> seen;
    QSet<QString> listed;
    if (filesToInclude)
        for (const QString& entry : std::as_const(*filesToInclude)) listed.insert(entry);
    for (const QString& reference : cachedImageReferencesIn(text)) {
        std::optional<QString> resolved =
            paths.resolvedFilesystemPathForImageReference(reference, linkBase, included);
        if (!resolved || resolved->isEmpty())
            resolved = paths.normalizedFilesystemPathForImageReference(reference, basePath);
        if (!resolved || resolved->isEmpty() || seen.contains(*resolved)) continue;
        const QString& path = *resolved;
        if (QFileInfo::exists(path)) {
            seen.insert(path);
            if (filesToInclude && !listed.contains(path)) {
                listed.insert(path);
                filesToInclude->append(path);
            }
            DDLogDebug(QStringLiteral("Watching %1 (image)").arg(path));
        } else {
            DDLogDebug(QStringLiteral("Image not found or not visible, skipping access check: %1")
                           .arg(path));
        }
    }
}

void VTDocumentWatch::monitorAdditionalFiles(const QString& reported) {
    QStringList pieces = reported.split(QLatin1Char(','));
    DDLogInfo(
        QStringLiteral("[IncludeMonitor] monitorAdditionalFiles raw count=%1").arg(pieces.size()));
    if (pieces.size() > kMaxMonitoredFromPage) {
        DDLogWarn(QStringLiteral("[IncludeMonitor] The page reported %1 paths; watching the first "
                                 "%2")
                      .arg(pieces.size())
                      .arg(kMaxMonitoredFromPage));
        pieces = pieces.mid(0, kMaxMonitoredFromPage);
    }
    const QString baseFolder = VTPath::deletingLastPathComponent(VTPath::pathOfURL(m_doc.baseURL()));
    QStringList paths;
    for (const QString& piece : std::as_const(pieces)) {
        if (piece.isEmpty() || looksLikeAddress(piece)) continue;
        QString path;
        if (piece.startsWith(QLatin1Char('/')) || piece.startsWith(QLatin1Char('~')))
            path = VTNSString::absolutePath(piece);
        else
            path = baseFolder + QLatin1Char('/') + piece;
        paths.append(VTPath::resolvedOrStandardizedPath(path));
    }
    for (const QString& path : m_doc.addIncludedFiles(paths))
        DDLogDebug(QStringLiteral("[IncludeMonitor] added include path %1").arg(path));
    DDLogInfo(QStringLiteral("[IncludeMonitor] final includedFiles count=%1")
                  .arg(m_doc.includedFiles().size()));
    QPointer<MarkdownDocument> self(&m_doc);
    platform::dispatchMainAsync([self] {
        if (self && !self->flags().isDeallocating()) self->watch().startMonitoringFile();
    });
}

QUrl VTDocumentWatch::presentedItemURL() const {
    return m_doc.fileURL();
}

void VTDocumentWatch::presentedItemDidMoveToURL(const QUrl& newURL) {
    const QString path = VTPath::pathOfURL(newURL);
    const QString transient = vtdocument::VTTransientDocumentSourceName(path);
    const QString title = transient.isNull() ? vtdocument::pathForWindowTitleFromPath(path) : transient;
    QPointer<MarkdownDocument> self(&m_doc);
    platform::dispatchMain([self, title] {
        if (self && self->documentWindow()) self->documentWindow()->setDocumentTitle(title);
    });
    auto& coordinator = VTDocumentViewCoordinator::sharedCoordinator();
    coordinator.unregisterDocument(&m_doc);
    m_doc.setBaseURL(newURL);
    m_doc.setFileURL(newURL);
    m_doc.setOrigDoc(path);
    m_doc.setOriginalFileLocation(path);
    coordinator.registerDocument(&m_doc);
    DDLogWarn(QStringLiteral("File moved: %1").arg(path));
    platform::dispatchMainAsync([self] {
        if (self && !self->flags().isDeallocating()) self->loadFromBaseURL();
    });
}

// ---- An image the user edits in another application ----

void VTDocumentWatch::trackPendingExternalImageEditForPath(const QString& path) {
    const QString canonical = canonicalWatchPath(path);
    if (canonical.isEmpty() || !vtdocument::pathIsWatchableImage(canonical)) return;
    m_pendingExternalImageEditPath = canonical;
    updateTimestampForPath(canonical);
    DDLogInfo(QStringLiteral("[WatchSetup] Tracking external image edit: %1")
                  .arg(VTPath::lastPathComponent(canonical)));
}

void VTDocumentWatch::checkPendingExternalImageEdit() {
    if (m_pendingExternalImageEditPath.isEmpty() || m_doc.flags().m_isDeallocating ||
        !VTPageReadiness::of(m_doc).previewContentLoaded())
        return;
    if (!QFileInfo::exists(m_pendingExternalImageEditPath)) {
        m_pendingExternalImageEditPath.clear();
        return;
    }
    if (fileIsChanged(m_pendingExternalImageEditPath)) {
        DDLogInfo(QStringLiteral("[WatchEvent] External image edit detected: %1")
                      .arg(VTPath::lastPathComponent(m_pendingExternalImageEditPath)));
        VTPageImageUpdates::of(m_doc).updateWebView(m_doc.webView(),
                                                    m_pendingExternalImageEditPath);
    }
}

void VTDocumentWatch::applicationDidBecomeActiveForImageEdit() {
    checkPendingExternalImageEdit();
}

// Plain reads and writes of the document's fields.
platform::FileWatcher* VTDocumentWatch::fileWatcher() const {
    return m_kqueue;
}
QString VTDocumentWatch::pendingExternalImageEditPath() const {
    return m_pendingExternalImageEditPath;
}
QStringList VTDocumentWatch::adjustedImages() const {
    return m_adjustedImages;
}
