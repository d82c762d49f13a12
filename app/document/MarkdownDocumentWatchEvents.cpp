// What a watched file's change means for the preview: the program's own writes are absorbed,
// an atomic save of the primary file is merged into one reload, a stylesheet or an image is
// updated inside the page, an included file renders, a folder looks for its newest file.
#include <QFileInfo>
#include <QSet>

#include "app/document/DocumentFileTypes.h"
#include "app/document/DocumentWatchPaths.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTPageImageUpdates.h"
#include "app/document/VTPageReadiness.h"
#include "app/document/VTPageStylesheetUpdate.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/Dispatch.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"

namespace {

// Doubles as the quiet time before a reload and as the polling step while one is deferred. Each
// new event restarts the timer, so primary file events at 0, 100 and 200 ms give one reload at
// about 450 ms.
constexpr int kPrimaryReloadDelayMs = 250;
constexpr int kIncludedOutlineReloadDelayMs = 500;
constexpr int kVanishRetryDelayMs = 1000;
// Counts the delays, not the looks at the disk: attempts 0, 1 and 2 each set a timer and attempt 3
// decides, so the verdict on a vanished file comes about three seconds after the first look.
constexpr int kVanishRetries = 3;

// Names of the pending timers. Scheduling and cancelling must use the same key or a burst would no
// longer collapse into one reload; the two keys differ so that an outline reload does not cancel a
// primary one.
const QString kPrimaryReloadKey = QStringLiteral("performCoalescedPrimaryFileReload");
const QString kOutlineReloadKey = QStringLiteral("performCoalescedIncludedMindMapReload");

QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

bool isKind(const QString& name, uint32_t kind) {
    return name == vtdocument::watchEventName(kind);
}

// Images swapped inside the page (as written; "webp" and "avif" render instead).
bool isInPageImageExtension(const QString& ext) {
    static const QSet<QString> set = {"jpg", "jpeg", "png", "gif", "bmp", "svg", "pdf"};
    return set.contains(ext);
}

// Extensions whose change refreshes the backlinks data in handleChangedFile, provided
// convertWikiLinks is on.
bool isBacklinkSourceExtension(const QString& ext) {
    static const QSet<QString> set = {"md",   "markdown", "mdown", "mmdown", "mmd",
                                      "mkdn", "txt",      "text",  "wiki",   "taskpaper"};
    return set.contains(ext);
}

// The extension is lowered first, so "Theme.CSS" counts as a stylesheet too.
bool isStylesheetPath(const QString& path) {
    const QString ext = VTPath::pathExtension(path).toLower();
    return ext == QLatin1String("css") || ext == QLatin1String("scss") ||
           ext == QLatin1String("sass");
}

}  // namespace

namespace {

// One event's path judged against the document. The flags are not exclusive: a primary file can be
// included as well. The four strings must stay first and in this order, because fwHandler rebuilds
// the struct from just those four to reset every flag to false.
struct WatchFacts {
    QString Ps, R, base, orig;
    bool isPrimary = false, isOriginal = false, isIncluded = false, isStylesheet = false,
         isScript = false;
    bool primaryOrOriginal() const { return isPrimary || isOriginal; }
    // When this is false, fwHandler drops the event without touching the page.
    bool any() const { return isIncluded || isPrimary || isOriginal || isStylesheet || isScript; }
};

// Works from the document's paths at the moment of the call. handleChangedFile calls it again
// instead of taking fwHandler's result, since the vanished-file wait can put seconds between the
// two.
WatchFacts factsFor(const MarkdownDocument& document, const QString& P) {
    WatchFacts f;
    f.Ps = VTPath::standardizingPath(P);
    const QString resolved = VTPath::resolvingSymlinksInPath(f.Ps);
    // A path that cannot be resolved keeps its standardized form, so the comparisons with R below
    // do not run against an empty string.
    f.R = resolved.isEmpty() ? f.Ps : resolved;
    f.base = VTPath::standardizingPath(VTPath::pathOfURL(document.baseURL()));
    f.orig = VTPath::standardizingPath(document.originalFileLocation());
    // The emptiness test keeps two missing paths from counting as a match. The same holds for the
    // original location below.
    f.isPrimary = !f.base.isEmpty() && f.Ps == f.base;
    f.isOriginal = !f.orig.isEmpty() && f.Ps == f.orig;
    for (const QString& entry : document.includedFiles()) {
        const QString included = VTPath::resolvedOrStandardizedPath(VTPath::pathOfEntry(entry));
        // Compared with both forms of the event's path, so an entry that resolves to a link's
        // target matches whether the event names the link or the target.
        if (!included.isEmpty() && (included == f.Ps || included == f.R)) {
            f.isIncluded = true;
            break;
        }
    }
    f.isStylesheet = isStylesheetPath(P);
    f.isScript = VTPath::pathExtension(P) == QLatin1String("js");
    return f;
}

}  // namespace

// Decides whether an event is dropped, put off or passed to handleChangedFile. The first test that
// matches ends the call, so their order is part of the behaviour: the program's own writes come
// first, then unrelated paths, the primary file's atomic save, folders, a running render, and last
// the checks for files that are gone or unreadable.
void VTDocumentWatch::fwHandler(const platform::Notification& notification) {
    if (m_doc.flags().m_isDeallocating || VTApplicationIsTerminating() ||
        !m_doc.flags().m_shouldReload)
        return;
    const QString kind = notification.name;
    const QString P = notification.userInfo.value(QStringLiteral("path")).toString();
    DDLogDebug(QStringLiteral("[WatchEvent] %1 for %2").arg(kind, P));
    if (m_doc.baseURL().isEmpty()) {
        DDLogDebug(QStringLiteral("[WatchEvent] baseURL is nil, ignoring event"));
        return;
    }
    auto neighbours = m_doc.services();
    const QString Ps = VTPath::standardizingPath(P);

    // The suppression is looked up under the path as delivered and under its standardized form, as
    // the two spellings can differ.
    if (neighbours->taskCheckboxWatchIsSuppressedForPath(m_doc, P) ||
        neighbours->taskCheckboxWatchIsSuppressedForPath(m_doc, Ps)) {
        // Between the two halves of an atomic save the path may hold nothing, so the timestamp is
        // recorded only if the file is there.
        if (QFileInfo::exists(Ps)) updateTimestampForPath(Ps);
        // A kqueue watch follows the file and not its name. After a delete or rename the watch has
        // to be set up again to see what now stands at the path.
        if (isKind(kind, platform::FileEventDelete) || isKind(kind, platform::FileEventRename))
            startMonitoringFile();
        return;
    }
    const bool attrib = isKind(kind, platform::FileEventAttrib);
    // Attribute events for images are frequent noise unless the image itself changed, so they end
    // here before the paths are classified.
    if (attrib && vtdocument::pathIsWatchableImage(Ps) && !fileIsChanged(P)) return;

    WatchFacts f = factsFor(m_doc, P);
    DDLogDebug(QStringLiteral("[WatchEvent] comparing event %1 to base=%2 original=%3 included=%4")
                   .arg(f.Ps, f.base, f.orig, m_doc.includedFiles().join(QStringLiteral(", "))));
    DDLogInfo(QStringLiteral("[WatchEvent] classification: note=%1 affected=%2 included=%3 "
                             "primary=%4 original=%5 stylesheet=%6 js=%7")
                  .arg(kind, f.Ps, yesNo(f.isIncluded), yesNo(f.isPrimary), yesNo(f.isOriginal),
                       yesNo(f.isStylesheet), yesNo(f.isScript)));

    // Files directly inside a Scrivener document's watcher folder lose their flags and are then
    // dropped by the any() test below. With the folder /tmp/x, /tmp/x/a.png is dropped, while
    // /tmp/x/style.css keeps its flags, and so does /tmp/x/sub/a.png, whose parent is another
    // folder.
    if (m_doc.isScrivenerDocument() && !m_doc.m_state->m_watcherFolder.isEmpty() &&
        VTPath::deletingLastPathComponent(f.Ps) ==
            VTPath::standardizingPath(m_doc.m_state->m_watcherFolder) &&
        VTPath::pathExtension(P) != QLatin1String("css"))
        f = WatchFacts{f.Ps, f.R, f.base, f.orig};

    if (!f.any()) {
        const QStringList watched = m_kqueue->watchedPaths();
        DDLogDebug(QStringLiteral("[WatchEvent] Skipping %1 (not primary/included/css/js)").arg(P));
        DDLogDebug(QStringLiteral("[WatchEvent] skip details: watchedCount=%1 firstPaths=%2")
                       .arg(watched.size())
                       .arg(watched.mid(0, 8).join(QStringLiteral(", "))));
        return;
    }

    // Stands before the folder and render tests so that an atomic save is merged even while a
    // render runs. A delete of the primary file also returns here, and so does not start the
    // vanished-file wait further down.
    if (f.primaryOrOriginal()) {
        if (isKind(kind, platform::FileEventDelete)) {
            DDLogDebug(
                QStringLiteral("[WatchEvent] Primary file delete detected, coalescing "
                               "reload for atomic save"));
            m_doc.flags().m_shouldReload = true;
            // Stays set until performCoalescedPrimaryFileReload loads, skips or absorbs the
            // change. Until then each further primary event only restarts the timer: a delete at 0
            // ms and a write at 100 ms give one reload at about 350 ms.
            m_primaryAtomicSavePending = true;
            scheduleCoalescedPrimaryFileReload();
            return;
        }
        if (m_primaryAtomicSavePending) {
            DDLogDebug(
                QStringLiteral("[WatchEvent] Coalescing primary file event during atomic save"));
            scheduleCoalescedPrimaryFileReload();
            return;
        }
    }

    if (m_doc.isFolder()) {
        DDLogDebug(QStringLiteral("[WatchEvent] Ignoring %1 because isFolder=YES").arg(P));
        return;
    }

    // A second render is not started on top of a running one. Primary changes go to the timer,
    // which keeps waiting while the render is active; tracked stylesheets and included files leave
    // a flag for later; other events are dropped.
    if (m_doc.isProcessorOperationActive()) {
        if (f.primaryOrOriginal()) {
            DDLogDebug(
                QStringLiteral("[WatchEvent] Coalescing primary file change during processing"));
            scheduleCoalescedPrimaryFileReload();
            return;
        }
        if (f.isStylesheet &&
            platform::UserDefaults::standardUserDefaults().boolForKey("trackCustomCSS") &&
            !VTPreviewStyleState::of(m_doc).cssPath().isEmpty() &&
            VTPageStylesheetUpdate::of(m_doc).vt_stylesheetChangeShouldRefreshPreview(P)) {
            VTPageStylesheetUpdate::of(m_doc).setPendingCSSWatchUpdate(true);
            DDLogDebug(QStringLiteral("[WatchEvent] Queuing CSS reload after processing finishes"));
            return;
        }
        if (f.isIncluded) {
            // The running render may already have read the old text: render once more after it.
            m_pendingIncludeReload = true;
            // Several included files may change during one render. Once one of them was an outline
            // this must stay true, even if a plain text file changes after it;
            // takePendingIncludeReload resets it.
            m_pendingIncludeReloadIsOutline =
                m_pendingIncludeReloadIsOutline ||
                vtdocument::isOutlineExtension(VTPath::pathExtension(P));
            DDLogDebug(QStringLiteral("[WatchEvent] Queuing a render of included %1 after "
                                      "processing finishes")
                           .arg(P));
            return;
        }
        DDLogDebug(
            QStringLiteral("[WatchEvent] Ignoring %1 while processor operation is active").arg(P));
        return;
    }

    // The target of a link decides here: the image test uses the resolved path, so a link to a
    // picture is let through even if its own name has no image extension.
    if (f.isIncluded && !f.isPrimary && !f.isOriginal && m_doc.flags().m_isInitializing &&
        !vtdocument::pathIsWatchableImage(f.R)) {
        DDLogDebug(QStringLiteral("[WatchEvent] Ignoring included file %1 during initial preview "
                                  "load")
                       .arg(P));
        return;
    }

    // A permission change, for instance, raises an attribute event but leaves the modification
    // date alone, and needs no render.
    if (attrib && vt_watchModificationDateUnchanged(P)) return;

    DDLogInfo(QStringLiteral("------------ File update (%1): %2").arg(kind, P));

    if (isKind(kind, platform::FileEventDelete) || isKind(kind, platform::FileEventRename)) {
        // The wait starts only if neither the changed file nor the document's file can be read. A
        // deleted include beside a readable document goes straight on to handleChangedFile.
        if (!VTFileAccess::isAccessible(P) && !VTFileAccess::isAccessible(m_doc.filePath())) {
            fwHandlerAfterVanishCheck(kind, P, 0);
            return;
        }
    } else if (isKind(kind, platform::FileEventRevoke)) {
        if (!VTFileAccess::isAccessible(P)) {
            // A file that exists but cannot be read has lost its permission, which gets its own
            // page and a request for access; one that does not exist is reported as gone.
            if (QFileInfo::exists(P)) {
                showAccessRevokedPage(P);
                // No render follows to end the update, and a coalesced primary reload defers
                // itself for as long as this flag is true.
                m_doc.flags().m_isUpdating = false;
                m_doc.openAccessFor(P);
            } else {
                showGonePage(P);
            }
            return;
        }
    }
    handleChangedFile(kind, P);
}

// The vanished-file wait: up to three checks one second apart, on timers, so the main thread
// goes on meanwhile.
void VTDocumentWatch::fwHandlerAfterVanishCheck(const QString& kind,
                                                      const QString& P, int attempt) {
    // Ending the wait early takes both files, so a half-finished save is given more time.
    const bool bothReadable =
        VTFileAccess::isAccessible(P) && VTFileAccess::isAccessible(m_doc.filePath());
    if (!bothReadable && attempt < kVanishRetries) {
        // The path is part of the key, so two vanished files wait independently, while a new event
        // for the same path replaces its pending check.
        const QString key = QStringLiteral("fwHandlerVanishRetry:") + P;
        platform::cancelPrevious(&m_doc, key);
        // The document may be destroyed during the delay. The timer holds only a guarded pointer,
        // repeats the handler's first tests and reaches the watch through the document.
        QPointer<MarkdownDocument> self(&m_doc);
        platform::performAfterDelay(&m_doc, key, kVanishRetryDelayMs, [self, kind, P, attempt] {
            if (!self || self->flags().m_isDeallocating || VTApplicationIsTerminating() ||
                !self->flags().m_shouldReload)
                return;
            self->watch().fwHandlerAfterVanishCheck(kind, P, attempt + 1);
        });
        return;
    }
    // After the last attempt the test is looser than the one above: one readable file is enough to
    // go on as an ordinary change, and only when both are unreadable is the file declared gone.
    if (!VTFileAccess::isAccessible(P) && !VTFileAccess::isAccessible(m_doc.filePath())) {
        showGonePage(P);
        return;
    }
    handleChangedFile(kind, P);
}

// Chooses the cheapest update that shows the change. Each branch returns once it has dealt with
// the event, so the special cases must stay above the general reload at the end.
void VTDocumentWatch::handleChangedFile(const QString& kind, const QString& P) {
    auto neighbours = m_doc.services();
    auto& d = platform::UserDefaults::standardUserDefaults();
    const bool attrib = isKind(kind, platform::FileEventAttrib);
    if (!fileIsChanged(P)) {
        DDLogDebug(QStringLiteral("[WatchEvent] %1 reported, but fileIsChanged returned NO. "
                                  "(Possibly an in-place save with unchanged timestamp)")
                       .arg(P));
        // An unchanged timestamp can still mean that the file was replaced by another one, so the
        // watches are renewed. Attribute events replace nothing, and images are left out.
        if (!attrib && !vtdocument::pathIsWatchableImage(canonicalWatchPath(P))) startMonitoringFile();
        return;
    }
    const WatchFacts f = factsFor(m_doc, P);
    const QString ext = VTPath::pathExtension(P);
    const bool outline = vtdocument::isOutlineExtension(ext);

    // An included outline needs a full rebuild: the last diff HTML is cleared so that the next
    // render is not compared with it. Any other file switches the hard refresh off, even if an
    // outline reload is waiting; that reload sets it again when it fires.
    if (f.isIncluded && outline) {
        m_doc.flags().m_hardRefresh = true;
        m_fileWatchForcedReload = true;
        m_doc.renderTexts().m_lastDiffHTML.clear();
    } else {
        m_doc.flags().m_hardRefresh = false;
    }
    // Keeps the "as shown" shortcut in performCoalescedPrimaryFileReload from skipping a load: the
    // primary file's bytes may be the same while something it includes is not.
    if (!f.primaryOrOriginal() || f.isIncluded) m_includedFileChanged = true;
    if (d.boolForKey(QStringLiteral("convertWikiLinks")) && isBacklinkSourceExtension(ext))
        neighbours->updateBacklinksData(m_doc);

    if (f.isStylesheet && d.boolForKey(QStringLiteral("trackCustomCSS")) &&
        VTPageStylesheetUpdate::of(m_doc).vt_stylesheetChangeShouldRefreshPreview(P)) {
        // During the first load, before the page has its content, the change is passed over.
        // m_firstLoad is cleared either way, so the next stylesheet event is applied.
        if (!m_doc.flags().m_firstLoad || VTPageReadiness::of(m_doc).previewContentLoaded()) {
            neighbours->reloadPrimaryCSSInPreviewFromDisk(m_doc);
            DDLogInfo(QStringLiteral("Updating CSS dynamically: %1").arg(P));
            neighbours->handleWindowVisibilityOnFileUpdate(m_doc);
        } else {
            DDLogInfo(QStringLiteral("CSS modification during initial load (ignored): %1").arg(P));
        }
        m_doc.flags().m_firstLoad = false;
        return;
    }
    if (m_doc.isScrivenerDocument() && f.isIncluded &&
        neighbours->scrivenerCoalescedReloadRefreshing(m_doc)) {
        DDLogDebug(
            QStringLiteral("[WatchEvent] Skipping included asset update during Scrivener "
                           "compile reload"));
        return;
    }
    if (m_doc.m_state->m_kind.isPDFImportDocument) {
        if (neighbours->pdfImportConversionInProgress(m_doc)) {
            DDLogDebug(QStringLiteral("[WatchEvent] Ignoring event during PDF import conversion"));
            return;
        }
        // Files in the import cache do not count as changes to the source; reacting to them would
        // make a conversion set off further reloads.
        if (neighbours->isPDFImportCachePath(m_doc, f.Ps)) {
            DDLogDebug(QStringLiteral("[WatchEvent] Ignoring PDF import cache path %1").arg(f.Ps));
            return;
        }
    }
    // The PDF of a PDF import is the document's source, not a picture in its page: a rewrite in
    // place converts it again (its change test has just passed above).
    if (m_doc.m_state->m_kind.isPDFImportDocument) {
        const QString source = VTPath::standardizingPath(neighbours->pdfImportSourcePath(m_doc));
        if (!source.isEmpty() && (source == f.Ps || source == f.R)) {
            DDLogInfo(QStringLiteral("PDF file change (scheduling coalesced reload)"));
            neighbours->scheduleWatchReloadForExternalDocument(m_doc);
            return;
        }
    }
    // Pictures of a text bundle are not swapped in the page and go on to the branches below.
    if (isInPageImageExtension(ext) && !m_doc.m_state->m_kind.isTextBundle) {
        if (attrib) {
            DDLogDebug(QStringLiteral("[WatchEvent] Ignoring attribute-only notification for "
                                      "image: %1")
                           .arg(f.R));
            return;
        }
        if (!VTPageReadiness::of(m_doc).previewContentLoaded()) {
            // Marks this version of the image as seen, although nothing in the page is updated
            // yet.
            updateTimestampForPath(canonicalWatchPath(f.R));
            DDLogDebug(QStringLiteral("[WatchEvent] Ignoring image event before preview DOM "
                                      "ready: %1")
                           .arg(f.R));
            return;
        }
        DDLogInfo(QStringLiteral("Updating image dynamically: %1").arg(P));
        VTPageImageUpdates::of(m_doc).updateWebView(m_doc.webView(), f.R);
        neighbours->handleWindowVisibilityOnFileUpdate(m_doc);
        return;
    }
    // fwHandler has already turned events away while isFolder() holds, so from there it is chiefly
    // m_origDocIsFolder, a document opened as a folder but now showing a file, that leads here.
    if ((m_doc.isFolder() || m_doc.m_state->m_origDocIsFolder) && !m_doc.isScrivenerDocument() &&
        !m_doc.m_state->m_kind.isDuverDocument &&
        !VTTextBundle::of(m_doc).vt_isPackageTextBundle()) {
        DDLogInfo(QStringLiteral("Folder change"));
        VTFolderWatchDisplay::of(m_doc).findMostRecentFileForFSEventPaths(
            P.isEmpty() ? QStringList() : QStringList{P});
        return;
    }
    if (m_doc.isScrivenerDocument() && f.isOriginal) {
        neighbours->scheduleWatchReloadForExternalDocument(m_doc);
        return;
    }
    DDLogInfo(QStringLiteral("Loading from baseURL"));
    // Primary files and included outlines go through their timers. Any other file loads at once,
    // without waiting for further events.
    if (f.primaryOrOriginal())
        scheduleCoalescedPrimaryFileReload();
    else if (f.isIncluded && outline)
        scheduleCoalescedIncludedMindMapReload();
    else
        m_doc.loadFromBaseURL();
}

// The texts are shown as HTML, hence the escaped file name and the "&gt;" in the last one. A file
// called "a<b>.md" would otherwise break the markup.
void VTDocumentWatch::showGonePage(const QString& P) {
    VTDocumentCommands::showErrorNib(
        m_doc, QStringLiteral("Gone?"), QStringLiteral("I swear it was just here."),
        QStringLiteral("%1 appears to have been deleted")
            .arg(VTPath::lastPathComponent(P).toHtmlEscaped()),
        QString(),
        QStringLiteral("Vantry received a filesystem notification that a file it was "
                       "watching had been deleted, and was unable to prove the "
                       "filesystem wrong."),
        QStringLiteral("If this isn't true, press Ctrl+R (View &gt; Reload Preview) to check again."));
}

void VTDocumentWatch::showAccessRevokedPage(const QString& P) {
    VTDocumentCommands::showErrorNib(
        m_doc, QStringLiteral("Access revoked"), QStringLiteral("I wasn't done with that…"),
        QStringLiteral("%1 appears to have become inaccessible").arg(P.toHtmlEscaped()), QString(),
        QStringLiteral("Vantry received a filesystem notification that its permission to "
                       "access %1 has been revoked.")
            .arg(VTPath::lastPathComponent(P).toHtmlEscaped()),
        QStringLiteral("Please close and re-open to grant new permissions. From all of us "
                       "here at Vantry, we apologize for the inconvenience. Please fly "
                       "again soon."));
}

// ---- Coalesced reloads ----

void VTDocumentWatch::scheduleCoalescedPrimaryFileReload() {
    // Called from another thread, it posts itself to the main thread and changes nothing before
    // that; the flags and the timer are touched only there. The guarded pointer covers a document
    // destroyed in between.
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(&m_doc);
        platform::dispatchMainAsync([self] {
            if (self) self->watch().scheduleCoalescedPrimaryFileReload();
        });
        return;
    }
    m_doc.flags().m_shouldReload = true;
    m_fileWatchForcedReload = true;
    // Dropping the earlier timer is what merges a burst: only the last call's timer fires.
    platform::cancelPrevious(&m_doc, kPrimaryReloadKey);
    platform::performAfterDelay(&m_doc, kPrimaryReloadKey, kPrimaryReloadDelayMs,
                                [this] { performCoalescedPrimaryFileReload(); });
}

// Ends in one of five ways: dropped for a closing or empty document, absorbed as the program's own
// write, deferred, skipped because the page already shows these bytes, or loaded. The skip is not
// taken while an error page is up, since unchanged bytes must still replace that page.
void VTDocumentWatch::performCoalescedPrimaryFileReload() {
    if (m_doc.flags().m_isDeallocating || m_doc.baseURL().isEmpty()) return;
    const QString base = VTPath::pathOfURL(m_doc.baseURL());
    // Asked again here because the suppression may have begun after the event was scheduled.
    if (m_doc.services()->taskCheckboxWatchIsSuppressedForPath(m_doc, base)) {
        updateTimestampForPath(base);
        m_primaryAtomicSavePending = false;
        m_fileWatchForcedReload = false;
        return;
    }
    const bool active = m_doc.isProcessorOperationActive();
    // While a rename of the primary file is being decided, its old path holds nothing to read:
    // the reload waits for the decision (it moves the document, or the file is back).
    const bool movePending = !m_pendingPrimaryMoveTo.isEmpty();
    if (m_doc.flags().m_isUpdating || active || movePending) {
        DDLogDebug(
            QStringLiteral("[LinkNav] performCoalescedPrimaryFileReload: deferred (processor "
                           "active) path=%1 isUpdating=%2 processorActive=%3 gen=%4")
                .arg(base)
                .arg(m_doc.flags().m_isUpdating ? 1 : 0)
                .arg(active ? 1 : 0)
                .arg(m_doc.watchReloadGeneration()));
        // Polls every 250 ms until nothing stands in the way. The atomic-save flag is left set
        // meanwhile, so later primary events keep merging into this same reload.
        platform::cancelPrevious(&m_doc, kPrimaryReloadKey);
        platform::performAfterDelay(&m_doc, kPrimaryReloadKey, kPrimaryReloadDelayMs,
                                    [this] { performCoalescedPrimaryFileReload(); });
        return;
    }
    // The render that shows the page read these very bytes (an explicit render of the same
    // save, say): rendering them again would only hold the page back.
    if (!m_includedFileChanged && !m_doc.flags().m_showingError && primaryFileIsAsShown()) {
        DDLogDebug(QStringLiteral("[LinkNav] performCoalescedPrimaryFileReload: %1 is as shown, "
                                  "skipped")
                       .arg(base));
        // No load follows, so both flags are taken back here; left set, they would make later
        // events look like part of this save.
        m_primaryAtomicSavePending = false;
        m_fileWatchForcedReload = false;
        return;
    }
    DDLogDebug(
        QStringLiteral("[LinkNav] performCoalescedPrimaryFileReload: firing for %1").arg(base));
    // Cleared before the load, so that a change arriving during it is judged as a new event.
    m_primaryAtomicSavePending = false;
    m_fileWatchForcedReload = true;
    m_doc.loadFromBaseURL();
}

// Same pattern as the primary reload, with a longer quiet time of 500 ms and with the document put
// back into its first-load state.
void VTDocumentWatch::scheduleCoalescedIncludedMindMapReload() {
    if (!platform::isMainThread()) {
        QPointer<MarkdownDocument> self(&m_doc);
        platform::dispatchMainAsync([self] {
            if (self) self->watch().scheduleCoalescedIncludedMindMapReload();
        });
        return;
    }
    m_doc.flags().m_shouldReload = true;
    m_doc.flags().m_hardRefresh = true;
    m_fileWatchForcedReload = true;
    m_doc.setVeryFirstLoad(true);
    platform::cancelPrevious(&m_doc, kOutlineReloadKey);
    platform::performAfterDelay(&m_doc, kOutlineReloadKey, kIncludedOutlineReloadDelayMs,
                                [this] { performCoalescedIncludedMindMapReload(); });
}

void VTDocumentWatch::performCoalescedIncludedMindMapReload() {
    if (m_doc.flags().m_isDeallocating || m_doc.baseURL().isEmpty()) return;
    DDLogDebug(QStringLiteral("[WatchEvent] Coalesced included mind map reload firing"));
    m_fileWatchForcedReload = true;
    // Set again because another file's event during the 500 ms may have gone through
    // handleChangedFile, which turns the hard refresh off for anything but an included outline.
    m_doc.flags().m_hardRefresh = true;
    m_doc.setVeryFirstLoad(true);
    m_doc.loadFromBaseURL();
}

// Hands over the queued include render and clears both flags, so it is taken once. The result says
// only whether an outline was among the files: false also means that nothing was queued, so
// pendingIncludeReload() has to be asked first.
bool VTDocumentWatch::takePendingIncludeReload() {
    const bool outline = m_pendingIncludeReloadIsOutline;
    m_pendingIncludeReload = false;
    m_pendingIncludeReloadIsOutline = false;
    return outline;
}

// Plain reads and writes of the document's fields.
bool VTDocumentWatch::primaryAtomicSavePending() const {
    return m_primaryAtomicSavePending;
}
void VTDocumentWatch::setPrimaryAtomicSavePending(bool v) {
    m_primaryAtomicSavePending = v;
}
bool VTDocumentWatch::fileWatchForcedReload() const {
    return m_fileWatchForcedReload;
}
// Scheduling raises this flag, and an absorbed or skipped reload lowers it. After a reload that
// really loads it is still true, until a caller resets it here.
void VTDocumentWatch::setFileWatchForcedReload(bool v) {
    m_fileWatchForcedReload = v;
}
// The event code above only ever raises this flag; passing false here is what lets unchanged
// primary files be skipped again.
void VTDocumentWatch::setIncludedFileChanged(bool v) {
    m_includedFileChanged = v;
}
bool VTDocumentWatch::pendingIncludeReload() const {
    return m_pendingIncludeReload;
}
