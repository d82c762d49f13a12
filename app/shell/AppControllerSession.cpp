// Crash recovery and window restoration of the application delegate. The saved windows are our
// own file, session.plist in the support folder: the open documents with their frames and
// where each was scrolled to, and the tab groups they formed.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/PropertyList.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

// Written by saveSessionState and compared by restoreSessionState. Raising it makes files from
// earlier builds fail that comparison, so they are moved aside instead of being restored.
constexpr int kSessionVersion = 1;
// Upper limit on how long m_isRestoringFromCrash may stay set when no completion call arrives.
constexpr int kCrashRestorationTimeoutMs = 3000;
constexpr int kOpenDialogDelayMs = 100;

QVariantMap frameValue(const QRect& r) {
    return {{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
}

// A missing key or a value that is no map reads as 0, so an absent frame comes back with zero
// width and height. The code that places a lone window takes such a frame as "leave the window
// where it is".
QRect frameFrom(const QVariant& value) {
    const QVariantMap m = value.toMap();
    return QRect(m.value("x").toInt(), m.value("y").toInt(), m.value("width").toInt(),
                 m.value("height").toInt());
}

}  // namespace

// An unset preference counts as yes. The validity test is what tells a missing value from a stored
// false, so a user who never touched the setting gets the windows back.
bool AppController::restoreWindowsOnLaunchPreference() const {
    const QVariant value = defaults().objectForKey(QStringLiteral("restoreWindowsOnLaunch"));
    return !value.isValid() || defaults().boolForKey(QStringLiteral("restoreWindowsOnLaunch"));
}

void AppController::syncQuitKeepsWindowsWithPreference() {
    const bool keep = restoreWindowsOnLaunchPreference();
    defaults().setBool(keep, QStringLiteral("NSQuitAlwaysKeepsWindows"));
    DDLogDebug(QStringLiteral("[AppController] Synced NSQuitAlwaysKeepsWindows=%1 from "
                              "restoreWindowsOnLaunch")
                   .arg(int(keep)));
}

// Undoes an earlier override of NSQuitAlwaysKeepsWindows from what was noted about the user's own
// value: either it had been unset, and the key is removed, or its old value was stored and is put
// back. The notes are deleted in the same pass, so a second call changes nothing.
void AppController::restoreUserQuitWindowPreferenceIfNeeded() {
    auto& d = defaults();
    if (d.boolForKey(QStringLiteral("VantryUserKeepsWindowsPrefWasUnset"))) {
        d.removeObjectForKey(QStringLiteral("NSQuitAlwaysKeepsWindows"));
        d.removeObjectForKey(QStringLiteral("VantryUserKeepsWindowsPrefWasUnset"));
        d.removeObjectForKey(QStringLiteral("VantryUserKeepsWindowsPref"));
    } else if (d.persistentDomain().contains(QStringLiteral("VantryUserKeepsWindowsPref"))) {
        d.setObject(d.objectForKey(QStringLiteral("VantryUserKeepsWindowsPref")),
                    QStringLiteral("NSQuitAlwaysKeepsWindows"));
        d.removeObjectForKey(QStringLiteral("VantryUserKeepsWindowsPref"));
    }
}

// The order matters: the sync writes NSQuitAlwaysKeepsWindows unconditionally, so the app's own
// preference has the last word. Run the other way round, the old value could replace it.
void AppController::ensureWindowRestorationEnabledAfterCleanLaunch() {
    restoreUserQuitWindowPreferenceIfNeeded();
    syncQuitKeepsWindowsWithPreference();
}

// The saved windows only; drafts and the recent documents are never touched.
void AppController::discardRestorableSessionState() {
    QFile::remove(sessionFilePath());
}

void AppController::showCrashRecoveryDialog() {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Vantry Crashed Last Time");
    alert.informativeText = QStringLiteral(
        "Vantry crashed during the last session. Would you like to restore the documents that "
        "were open, or start fresh?");
    alert.buttons = {QStringLiteral("Restore Previous Session"), QStringLiteral("Start Fresh")};
    alert.style = VTAlertRequest::Style::Warning;
    // Set before the alert goes up, because crashRecoveryAnswered ignores an answer while no
    // question is pending.
    m_crashQuestionPending = true;
    QPointer<AppController> self(this);
    VTSharedAccessPrompter()->showAlert(alert, nullptr, [self](int answer) {
        if (self) self->crashRecoveryAnswered(answer);
    });
}

// Takes one answer per question; a repeated callback finds the flag cleared and returns. Both
// choices first settle the restoration flags, then the scope guard resumes the launch work that
// was held back for the answer.
void AppController::crashRecoveryAnswered(int answer) {
    if (!m_crashQuestionPending) return;
    m_crashQuestionPending = false;
    // Runs on either way out of this function, after the chosen branch has finished. The resumed
    // work therefore sees the final m_shouldSuppressDocumentRestoration and, after Start Fresh, an
    // emptied pending list and a discarded session file.
    const auto resume = qScopeGuard([this] {
        if (m_terminated) return;
        // std::exchange clears the waiting flag before the work starts, so a nested or later call
        // cannot start it twice. Restoration goes ahead of the files waiting to be opened.
        if (std::exchange(m_restorationAwaitsCrashAnswer, false)) runLaunchRestoration();
        if (std::exchange(m_launchFilesAwaitCrashAnswer, false)) {
            openPendingFilesAtLaunch();
            m_launchIncludesUserSelectedFiles = false;
        }
        QPointer<AppController> self(this);
        // Put off to a later turn of the main loop, so the check for an empty screen comes after
        // the restoration and file opening begun above.
        platform::dispatchMainAsync([self] {
            if (self) self->openUntitledIfNothingShown();
        });
    });
    // The first button is "Restore Previous Session", so the order of alert.buttons decides the
    // meaning here. Any other answer falls through to Start Fresh.
    if (answer == kAlertFirstButtonReturn) {
        m_shouldSuppressDocumentRestoration = false;
        m_isRestoringFromCrash = true;
        restoreUserQuitWindowPreferenceIfNeeded();
        syncQuitKeepsWindowsWithPreference();
        // An earlier timer would otherwise fire in the middle of this restoration and clear the
        // flag too soon.
        if (m_crashRestorationTimeoutTimer) platform::cancelPerform(m_crashRestorationTimeoutTimer);
        QPointer<AppController> self(this);
        m_crashRestorationTimeoutTimer =
            platform::performAfterDelay(kCrashRestorationTimeoutMs, [self] {
                if (self) self->clearCrashRestorationFlagIfNeeded();
            });
        DDLogDebug(QStringLiteral("[AppController] User chose to restore previous session"));
        DDLogDebug(QStringLiteral("[AppController] Document restoration re-enabled - system will "
                                  "handle restoration, isRestoringFromCrash set to YES"));
        return;
    }
    DDLogDebug(QStringLiteral("[AppController] User chose to start fresh"));
    m_isRestoringFromCrash = false;
    if (m_crashRestorationTimeoutTimer) platform::cancelPerform(m_crashRestorationTimeoutTimer);
    m_crashRestorationTimeoutTimer = 0;
    suppressDocumentRestorationAndCleanup();
    syncQuitKeepsWindowsWithPreference();
    platform::performAfterDelay(this, QStringLiteral("showFileOpenDialog"), kOpenDialogDelayMs,
                                [this] { showFileOpenDialog(); });
}

// Works on two levels: the flag holds for the running process, while removing the file leaves a
// later restoreSessionState nothing to read. Files queued for opening are dropped as well.
void AppController::suppressDocumentRestorationAndCleanup() {
    m_shouldSuppressDocumentRestoration = true;
    m_pendingFilesToOpen.clear();
    DDLogDebug(QStringLiteral("[AppController] shouldSuppressDocumentRestoration set to YES"));
    discardRestorableSessionState();
    DDLogDebug(QStringLiteral("[AppController] Start Fresh cleanup completed (saved session only; "
                              "drafts and Open Recent preserved)"));
}

void AppController::handleWindowRestorationComplete() {
    DDLogDebug(
        QStringLiteral("[AppController] handleWindowRestorationComplete: Window restoration completed"));
    const qsizetype count = m_documents->documents().size();
    if (count > 0)
        DDLogDebug(QStringLiteral(
                       "[AppController] Documents were restored (%1), clearing crash restoration flag")
                       .arg(count));
    else
        DDLogDebug(QStringLiteral("[AppController] No documents were restored, but clearing crash "
                                  "restoration flag anyway"));
    clearCrashRestorationFlag();
}

// Fallback for a restoration that never reports its end. Whichever comes first, this or
// handleWindowRestorationComplete, clears the flag; the later one finds it down and does nothing
// more.
void AppController::clearCrashRestorationFlagIfNeeded() {
    DDLogDebug(QStringLiteral("[AppController] clearCrashRestorationFlagIfNeeded: Timeout fired"));
    const qsizetype count = m_documents->documents().size();
    if (count > 0)
        DDLogDebug(QStringLiteral(
                       "[AppController] Documents found (%1), clearing crash restoration flag")
                       .arg(count));
    else
        DDLogDebug(QStringLiteral(
            "[AppController] No documents found, but clearing crash restoration flag anyway"));
    // This timer has just fired, so its handle is spent. Zeroing it first keeps
    // clearCrashRestorationFlag from cancelling it.
    m_crashRestorationTimeoutTimer = 0;
    clearCrashRestorationFlag();
}

void AppController::clearCrashRestorationFlag() {
    if (!m_isRestoringFromCrash) return;
    DDLogDebug(QStringLiteral("[AppController] Clearing isRestoringFromCrash flag"));
    m_isRestoringFromCrash = false;
    if (m_crashRestorationTimeoutTimer) platform::cancelPerform(m_crashRestorationTimeoutTimer);
    m_crashRestorationTimeoutTimer = 0;
    const qsizetype count = m_documents->documents().size();
    if (count > 0)
        DDLogDebug(QStringLiteral("[AppController] Documents were restored (%1)").arg(count));
}

// ---------------------------------------------------------------------------------------------
// The session file

bool AppController::saveSessionState() {
    QVariantList documents;
    QVariantList groups;
    QList<platform::WindowTabGroup*> seenGroups;
    QHash<const QWidget*, int> indexOfWindow;
    for (QObject* document : m_documents->documents()) {
        const QUrl url = m_documents->fileURL(document);
        // Documents without a local file, such as untitled ones, have no path to reopen and are
        // left out.
        if (!url.isLocalFile()) continue;
        const QList<QWidget*> windows = m_documents->windows(document);
        QWidget* window = windows.isEmpty() ? nullptr : windows.first();
        if (!window || !platform::isWindowVisible(window)) continue;
        auto* group = platform::WindowTabGroup::tabGroupForWindow(window);
        // A tab has no frame of its own on screen, so the group's host window supplies it. Members
        // of one group thus save the same frame.
        const QWidget* frameWindow = group ? group->hostWindow() : window;
        // Taken before the entry is appended, so the size is the index the entry will get. With a
        // saved file, an untitled document and another saved file, the two files get 0 and 1;
        // skipped documents leave no gap.
        indexOfWindow.insert(window, int(documents.size()));
        QVariantMap entry = m_documents->windowRestorationState(document);
        // Inserted after the document's own state, so these two keys win over any of the same name
        // in it.
        entry.insert("path", url.toLocalFile());
        entry.insert("frame", frameValue(frameWindow->geometry()));
        documents << entry;
        if (group && !seenGroups.contains(group)) seenGroups << group;
    }
    for (platform::WindowTabGroup* group : seenGroups) {
        QVariantList members;
        for (QWidget* window : group->windows())
            if (indexOfWindow.contains(window)) members << indexOfWindow.value(window);
        // A group needs two saved members to be worth rebuilding. One saved file tabbed with an
        // untitled document leaves one member, and that file comes back as a separate window.
        if (members.size() < 2) continue;
        // Selected is an index into the documents list, not a position within the group. It is -1
        // when the front tab was not saved, which makes the restore skip the selection.
        groups << QVariantMap{{"windows", members},
                              {"selected", indexOfWindow.value(group->selectedWindow(), -1)}};
    }
    QVariantMap state{{"version", kSessionVersion}, {"documents", documents}, {"tabGroups", groups}};
    VASandboxFileAccess::willEncodeRestorableState(state);
    const VTError error = platform::PropertyList::writeFile(sessionFilePath(), state);
    if (error) {
        DDLogError(QStringLiteral("[AppController] Could not save the session: %1").arg(error.message));
        return false;
    }
    m_sessionDirty = false;
    return true;
}

// Collects bursts of changes: a new call replaces the waiting save. Calls at 0, 400 and 900 ms
// lead to one save at about 1900 ms. Nothing is scheduled before launch has finished, when a save
// could overwrite the previous session with a half-restored set of windows.
void AppController::scheduleSessionSave() {
    // Kept current during the run, so that a crash can still offer the windows it had.
    if (!m_isFinishedLaunching || m_terminated) return;
    platform::cancelPrevious(this, QStringLiteral("saveSession"));
    platform::performAfterDelay(this, QStringLiteral("saveSession"), 1000, [this] {
        // Asked again when the delay ends, since the app may have begun to quit or the answer may
        // have changed in the meantime.
        if (!m_terminated && applicationShouldSaveApplicationState()) saveSessionState();
    });
}

// Opens the saved documents asynchronously and rebuilds the tab groups once the last one has
// reported back. The done callback, if given, also runs when there is no usable file or nothing to
// open, so a caller can wait on it.
void AppController::restoreSessionState(std::function<void()> done) {
    const QString path = sessionFilePath();
    const VTResult<QVariant> read = platform::PropertyList::readFile(path);
    const QVariantMap state = read ? read.value->toMap() : QVariantMap();
    // A file without a version reads as 0 and is refused like one with a different version.
    if (!read || state.value("version").toInt() != kSessionVersion) {
        // Having no file is the normal case on a first run or after Start Fresh, and passes
        // without a warning.
        if (read.error.code != platform::PropertyList::FileNotFound) {
            // Damaged: kept aside for a look, never read again.
            const QString aside =
                path + ".damaged-" +
                QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            QFile::rename(path, aside);
            DDLogWarn(QStringLiteral("[AppController] The saved session could not be read; moved "
                                     "it to %1")
                          .arg(aside));
        }
        if (done) done();
        return;
    }
    if (!m_shouldSuppressDocumentRestoration) VASandboxFileAccess::didDecodeRestorableState(state);

    const QVariantList entries = state.value("documents").toList();
    const QVariantList groups = state.value("tabGroups").toList();
    // Shared by the open callbacks, which may finish in any order after this function has
    // returned. QPointer turns a window closed in the meantime into null, and the later steps skip
    // it.
    struct Restore {
        QList<QPointer<QWidget>> windows;
        int remaining = 0;
        std::function<void()> done;
    };
    auto restore = std::make_shared<Restore>();
    // One slot per saved entry, so slot numbers match the indexes stored in tabGroups. A document
    // that fails to open leaves its slot null and shifts no other.
    restore->windows.resize(entries.size());
    // Set to the full count before any open starts, so an early callback or a missing file cannot
    // bring it to zero while entries are still waiting. With three entries, one of them missing,
    // the third report runs finish.
    restore->remaining = int(entries.size());
    restore->done = std::move(done);
    QPointer<AppController> self(this);
    auto finish = [self, restore, groups, entries] {
        if (self) {
            // Windows that were on their own stay so, whatever the tabbing mode did on opening.
            QSet<int> grouped;
            for (const QVariant& g : groups)
                for (const QVariant& i : g.toMap().value("windows").toList()) grouped << i.toInt();
            for (int i = 0; i < restore->windows.size(); ++i) {
                QWidget* window = restore->windows[i];
                if (!window || grouped.contains(i) ||
                    !platform::WindowTabGroup::tabGroupForWindow(window))
                    continue;
                // The open callback leaves a tabbed window's frame alone, so the saved one is
                // applied here, once the window stands by itself.
                platform::WindowTabGroup::removeFromGroup(window);
                const QRect frame = frameFrom(entries.at(i).toMap().value("frame"));
                if (frame.width() > 0 && frame.height() > 0) window->setGeometry(frame);
                window->show();
            }
            for (const QVariant& g : groups) {
                const QVariantMap group = g.toMap();
                QList<QWidget*> members;
                for (const QVariant& i : group.value("windows").toList()) {
                    const int index = i.toInt();
                    if (index >= 0 && index < restore->windows.size() && restore->windows[index])
                        members << restore->windows[index].data();
                }
                // Chains each window to the one before it, which keeps the saved tab order. If
                // windows 0, 2 and 3 were saved and 2 did not open, 3 is attached to 0.
                for (int i = 1; i < members.size(); ++i)
                    platform::WindowTabGroup::addTabbedWindow(members.at(i - 1), members.at(i));
                const int selected = group.value("selected").toInt();
                if (members.size() > 1 && selected >= 0 && selected < restore->windows.size() &&
                    restore->windows[selected]) {
                    auto* tabGroup = platform::WindowTabGroup::tabGroupForWindow(members.first());
                    if (tabGroup) {
                        // Goes to the host window, matching how the frame was taken when saving.
                        tabGroup->hostWindow()->setGeometry(
                            frameFrom(entries.at(selected).toMap().value("frame")));
                        tabGroup->setSelectedWindow(restore->windows[selected]);
                    }
                }
            }
        }
        if (restore->done) restore->done();
    };
    // Without entries no callback would ever count down to zero, so finish is called directly.
    if (entries.isEmpty()) {
        finish();
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries.at(i).toMap();
        const QString file = entry.value("path").toString();
        const QRect frame = frameFrom(entry.value("frame"));
        if (file.isEmpty() || !QFileInfo::exists(file)) {
            if (--restore->remaining == 0) finish();
            continue;
        }
        // The same normalized URL is used to store the pending state, to open the document and to
        // clear the state, so all three refer to one key.
        const QUrl url = m_documents->normalizedDocumentOpenURL(QUrl::fromLocalFile(file));
        // What the window kept besides its frame (where it was scrolled to) reaches it before
        // its first page.
        QVariantMap kept = entry;
        kept.remove("path");
        kept.remove("frame");
        m_documents->setPendingWindowRestorationState(url, kept);
        m_documents->openDocument(
            url, true,
            [self, restore, i, frame, finish, url](const VTShellDocuments::OpenResult& result) {
                // Cleared whether or not the open succeeded, so that a later opening of the same
                // file does not pick up this session's state.
                if (self) self->m_documents->setPendingWindowRestorationState(url, {});
                if (self && result.document && !result.error) {
                    QWidget* window = self->vt_windowForDocument(result.document);
                    if (window && frame.width() > 0 && frame.height() > 0 &&
                        !platform::WindowTabGroup::tabGroupForWindow(window))
                        window->setGeometry(frame);
                    restore->windows[i] = window;
                }
                if (--restore->remaining == 0) finish();
            });
    }
}
