// Per-file change events on inotify: kinds, moves followed, atomic saves, shared inodes.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/FileWatcher.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// One fileChanged signal as it arrived. events is a bit mask, and previousPath is filled when a
// watched file was followed to a new path.
struct Change {
    QString path;
    uint32_t events;
    QString previousPath;
};

// Keeps the signals of one watcher in order of arrival. The connected lambda holds this, so a
// recorder must not be copied or moved while signals can still come in.
struct Recorder {
    explicit Recorder(FileWatcher& w) {
        QObject::connect(&w, &FileWatcher::fileChanged,
                         [this](const QString& p, uint32_t e, const QString& prev) {
                             changes.push_back({p, e, prev});
                         });
    }
    // One action may be reported in several signals, so their bits are joined: a Write followed by
    // an Extend gives both. A path that was not reported gives 0.
    uint32_t eventsFor(const QString& path) const {
        uint32_t all = 0;
        for (const Change& c : changes)
            if (c.path == path) all |= c.events;
        return all;
    }
    // Waits until all the asked bits have been seen for the path, together or one by one. Further
    // bits do not matter, so a test that forbids some has to check for them itself.
    bool waitFor(const QString& path, uint32_t events) const {
        return testsupport::waitUntil([&] { return (eventsFor(path) & events) == events; }, 60s);
    }
    // Tests clear this between steps; otherwise bits from an earlier step would satisfy the next
    // waitFor() at once.
    std::vector<Change> changes;
};

// The file is closed on return, which flushes the bytes, so the write has reached the system by
// then. The ASSERT needs a void function and leaves just this helper, not the calling test.
void appendTo(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

// System calls take the encoded bytes of a name. The returned array is a temporary, so its
// constData() may be used within the same call expression but not stored.
QByteArray native(const QString& p) {
    return QFile::encodeName(p);
}

}  // namespace

TEST(FileWatcher, ReportsEachKindOfChangeUnderTheWatchedPath) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> act;
        // expected must arrive in full, while no bit of absent may be seen; bits in neither mask
        // are left open.
        uint32_t expected;
        uint32_t absent;
    };
    // inotify uses one attribute event both for a changed mode and for a changed link count. The
    // chmod and hard link rows check that the watcher tells the two apart.
    const Case cases[] = {
        {"append", [](const QString& f) { appendTo(f, "more"); }, FileEventWrite | FileEventExtend,
         FileEventDelete},
        {"overwrite same size",
         [](const QString& f) {
             QFile file(f);
             // ReadWrite keeps the old content, where WriteOnly alone would truncate the file
             // first. "HELLO" has the five bytes of "hello", so the size does not change and no
             // Extend may be reported.
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.write("HELLO");
         },
         FileEventWrite, FileEventExtend},
        {"chmod", [](const QString& f) { ::chmod(native(f).constData(), 0600); }, FileEventAttrib,
         FileEventWrite | FileEventLink},
        {"hard link added",
         [](const QString& f) { ::link(native(f).constData(), native(f + ".lnk").constData()); },
         FileEventLink, FileEventDelete},
        {"unlink", [](const QString& f) { ::unlink(native(f).constData()); }, FileEventDelete,
         FileEventRename},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString file = testsupport::writeFile(testsupport::scratchDir() + "/a.md", "hello");
        // A new watcher for each row, set up after the file is written, so neither the creation
        // nor an earlier row leaks into the recorded events.
        FileWatcher watcher;
        Recorder rec(watcher);
        ASSERT_TRUE(watcher.watchPath(file));
        c.act(file);
        ASSERT_TRUE(rec.waitFor(file, c.expected)) << std::hex << rec.eventsFor(file);
        // An unwanted event could trail the expected one, so it gets a little time to arrive
        // before the absent bits are checked.
        testsupport::spin(50ms);
        EXPECT_EQ(rec.eventsFor(file) & c.absent, 0u) << std::hex << rec.eventsFor(file);
        for (const Change& ch : rec.changes) EXPECT_TRUE(ch.previousPath.isEmpty());
    }
}

TEST(FileWatcher, DeleteEndsTheWatchAndTheFileCanBeWatchedAgain) {
    QString dir = testsupport::scratchDir();
    QString file = testsupport::writeFile(dir + "/a.md", "x");
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file));
    QFile::remove(file);
    ASSERT_TRUE(rec.waitFor(file, FileEventDelete));
    // The watch ends by itself, without unwatchPath(); a caller interested in a later file of that
    // name has to ask again.
    EXPECT_FALSE(watcher.isWatching(file));
    EXPECT_TRUE(watcher.watchedPaths().isEmpty());
    EXPECT_FALSE(watcher.watchPath(file));  // nothing there yet

    testsupport::writeFile(file, "back");
    ASSERT_TRUE(watcher.watchPath(file));
    // Drops the recorded Delete, so what follows comes from the new watch alone.
    rec.changes.clear();
    appendTo(file, "!");
    EXPECT_TRUE(rec.waitFor(file, FileEventWrite));
}

TEST(FileWatcher, AtomicSaveReportsDeleteOfTheReplacedFile) {
    QString dir = testsupport::scratchDir();
    QString file = testsupport::writeFile(dir + "/doc.md", "v1");
    FileWatcher watcher;
    Recorder rec(watcher);
    // The usual pattern: re-watch the path when the watched file went away.
    QObject::connect(&watcher, &FileWatcher::fileChanged,
                     [&](const QString& p, uint32_t e, const QString&) {
                         // Runs inside the watcher's own signal, so watchPath() has to work while
                         // a change is being delivered. The exists() check tells a replaced file
                         // from one that is really gone.
                         if ((e & FileEventDelete) && QFile::exists(p)) watcher.watchPath(p);
                     });
    ASSERT_TRUE(watcher.watchPath(file));

    QString temp = testsupport::writeFile(dir + "/.doc.md.tmp", "v2 longer");
    // rename() puts the new file at the path in one step and unlinks the old one. The watch
    // belongs to the old file, which is why a save is seen as a Delete although the path is at no
    // time empty.
    ASSERT_EQ(::rename(native(temp).constData(), native(file).constData()), 0);
    ASSERT_TRUE(rec.waitFor(file, FileEventDelete));
    EXPECT_EQ(rec.eventsFor(dir + "/.doc.md.tmp"), 0u);  // the temporary file is not watched
    ASSERT_TRUE(watcher.isWatching(file));               // re-watched: now the new file

    rec.changes.clear();
    // Tells which file is watched now: a watch still tied to the replaced file would see nothing
    // of this append.
    appendTo(file, "!");
    EXPECT_TRUE(rec.waitFor(file, FileEventWrite | FileEventExtend));
}

TEST(FileWatcher, FollowsAMovedFileInsideWatchedFolders) {
    QString dir = testsupport::scratchDir();
    QString other = testsupport::scratchDir("other");
    QString file = testsupport::writeFile(dir + "/a.md", "x");
    QString anchor = testsupport::writeFile(other + "/anchor.md", "y");  // makes `other` watched
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file));
    // inotify reports a move in two halves, one to the folder left and one to the folder entered.
    // The move to `other` below can be matched up because both folders are under watch.
    ASSERT_TRUE(watcher.watchPath(anchor));

    QString renamed = dir + "/b.md";
    ASSERT_TRUE(QFile::rename(file, renamed));
    ASSERT_TRUE(rec.waitFor(renamed, FileEventRename));
    EXPECT_EQ(rec.changes.back().previousPath, file);
    // The list keeps its order through a rename: the new name stands in the first slot, before
    // anchor, instead of going to the end.
    EXPECT_EQ(watcher.watchedPaths(), QStringList({renamed, anchor}));  // keeps its place

    QString moved = other + "/c.md";
    ASSERT_TRUE(QFile::rename(renamed, moved));
    ASSERT_TRUE(rec.waitFor(moved, FileEventRename));
    EXPECT_EQ(rec.changes.back().previousPath, renamed);

    // The append that follows checks that the watch itself moved along, not just the name in the
    // list.
    rec.changes.clear();
    appendTo(moved, "more");
    ASSERT_TRUE(rec.waitFor(moved, FileEventWrite | FileEventExtend));
    EXPECT_TRUE(watcher.isWatching(moved));
    EXPECT_FALSE(watcher.isWatching(file));

    // Moved over another watched file: that one is deleted, the moved one takes its path.
    rec.changes.clear();
    // Two watched files now meet at one path: the old anchor is deleted and the moved file arrives
    // there. Both kinds are therefore expected under anchor, and the list shrinks from two paths
    // to one.
    ASSERT_TRUE(::rename(native(moved).constData(), native(anchor).constData()) == 0);
    ASSERT_TRUE(rec.waitFor(anchor, FileEventRename | FileEventDelete));
    EXPECT_EQ(watcher.watchedPaths(), QStringList{anchor});
    rec.changes.clear();
    // The entry that is left has to belong to the moved file; a watch kept for the overwritten one
    // would stay silent.
    appendTo(anchor, "x");
    EXPECT_TRUE(rec.waitFor(anchor, FileEventWrite));
}

TEST(FileWatcher, MoveOutOfSightReportsRenameUnderTheOldPathAndEndsTheWatch) {
    QString file = testsupport::writeFile(testsupport::scratchDir() + "/a.md", "x");
    // This folder holds nothing that is watched, so the watcher sees the file leave but not where
    // it went. It has no new path to give: the Rename comes under the old one, with previousPath
    // empty.
    QString elsewhere = testsupport::scratchDir("elsewhere") + "/a.md";
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file));
    ASSERT_TRUE(QFile::rename(file, elsewhere));
    ASSERT_TRUE(rec.waitFor(file, FileEventRename));
    EXPECT_TRUE(rec.changes.back().previousPath.isEmpty());
    EXPECT_FALSE(watcher.isWatching(file));
}

TEST(FileWatcher, SeveralPathsOfOneFile) {
    QString dir = testsupport::scratchDir();
    QString file = testsupport::writeFile(dir + "/a.md", "x");
    QString hard = dir + "/hard.md";
    QString soft = dir + "/soft.md";
    // Both links are made before the watches, so the higher link count is not itself reported as a
    // change.
    ASSERT_EQ(::link(native(file).constData(), native(hard).constData()), 0);
    ASSERT_TRUE(QFile::link(file, soft));
    FileWatcher watcher;
    Recorder rec(watcher);
    // inotify hands out one watch descriptor per file, not per name, so the three paths share one.
    // The watcher has to keep them apart and pass each event on to all of them.
    for (const QString& p : {file, hard, soft}) ASSERT_TRUE(watcher.watchPath(p));
    EXPECT_TRUE(watcher.watchPath(file));  // already watched: no change
    EXPECT_EQ(watcher.watchedPaths().size(), 3);

    // Written through one name, reported under all three.
    appendTo(hard, "more");
    for (const QString& p : {file, hard, soft})
        EXPECT_TRUE(rec.waitFor(p, FileEventWrite)) << p.toStdString();
    for (const Change& c : rec.changes) EXPECT_EQ(c.events & FileEventDelete, 0u);

    // Removing one name changes the link count of the others and deletes only that path.
    rec.changes.clear();
    // The link count falls from 2 to 1, so the file lives on. Just the removed name gets a Delete,
    // the remaining one gets a Link, and the symbolic link still leads to the file.
    ASSERT_TRUE(QFile::remove(hard));
    ASSERT_TRUE(rec.waitFor(hard, FileEventDelete));
    EXPECT_TRUE(rec.waitFor(file, FileEventLink));
    EXPECT_EQ(rec.eventsFor(file) & FileEventDelete, 0u);
    EXPECT_TRUE(watcher.isWatching(file));
    EXPECT_TRUE(watcher.isWatching(soft));

    // A second watcher on the same file is independent of the first.
    FileWatcher second;
    Recorder rec2(second);
    ASSERT_TRUE(second.watchPath(file));
    // Ends the watches of the first object alone; the append after it must still reach the second.
    watcher.unwatchAll();
    appendTo(file, "again");
    EXPECT_TRUE(rec2.waitFor(file, FileEventWrite));
}

TEST(FileWatcher, EventMaskFiltersWhatIsReported) {
    QString file = testsupport::writeFile(testsupport::scratchDir() + "/a.png", "x");
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file, FileEventDelete | FileEventRename));
    appendTo(file, "more");
    ::chmod(native(file).constData(), 0600);
    // Silence cannot be waited for, so the test gives the unwanted Write and Attrib events time to
    // arrive. The Delete that follows shows that the watch was alive all along.
    testsupport::spin(100ms);
    EXPECT_TRUE(rec.changes.empty());
    QFile::remove(file);
    EXPECT_TRUE(rec.waitFor(file, FileEventDelete));
}

TEST(FileWatcher, WatchedFolderReportsEntryChangesAsWrites) {
    QString dir = testsupport::scratchDir();
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(dir));
    // The new entry changes the folder's own content, so the report carries the path of the folder
    // and not that of new.md.
    testsupport::writeFile(dir + "/new.md", "x");
    EXPECT_TRUE(rec.waitFor(dir, FileEventWrite));
    // A subfolder's ".." entry counts as a link to its parent on traditional Unix file systems,
    // which is why mkdir is reported as Link where a plain file gives a Write.
    QDir(dir).mkdir("sub");
    EXPECT_TRUE(rec.waitFor(dir, FileEventLink));
}

TEST(FileWatcher, RefusesMissingPathsAndUnwatchesCleanly) {
    FileWatcher watcher;
    // A refused path leaves no trace: the list of watched paths is still empty after both
    // attempts.
    EXPECT_FALSE(watcher.watchPath(QString()));
    EXPECT_FALSE(watcher.watchPath(testsupport::scratchDir() + "/missing.md"));
    EXPECT_TRUE(watcher.watchedPaths().isEmpty());

    QString file = testsupport::writeFile(testsupport::scratchDir() + "/a.md", "x");
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file));
    watcher.unwatchPath(file);
    EXPECT_FALSE(watcher.isWatching(file));
    appendTo(file, "more");
    testsupport::spin(100ms);
    EXPECT_TRUE(rec.changes.empty());
}

TEST(FileWatcher, UnmountReportsRevoke) {
    // Needs a private mount namespace and the right to mount; skipped elsewhere.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        GTEST_SKIP() << "no private mount namespace";
    // The mounts were made private above, so the tmpfs mounted here does not spread to the rest of
    // the system.
    QString mnt = testsupport::scratchDir("mnt");
    if (::mount("tmpfs", native(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount tmpfs";
    QString file = testsupport::writeFile(mnt + "/a.md", "x");
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file));
    // umount() fails with EBUSY while a file on the mount is open, so this also checks that the
    // watcher holds no descriptor on the file itself.
    ASSERT_EQ(::umount(native(mnt).constData()), 0);  // the watch itself does not keep it busy
    ASSERT_TRUE(rec.waitFor(file, FileEventRevoke));
    // The file was not removed by name, it went away with its file system; a caller can tell the
    // two cases apart by the event.
    EXPECT_EQ(rec.eventsFor(file) & FileEventDelete, 0u);
    EXPECT_FALSE(watcher.isWatching(file));
}

// A file deleted or renamed aside and written anew a moment later (as some editors and sync
// tools save) is waited for at its path: its return is reported as a write, and it is watched
// again from then on.
TEST(FileWatcher, WaitsForAFileToComeBackAtItsPath) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> leave, comeBack;
        // For the row where the file is already there when watchForReturn() is called, so no later
        // event would announce it.
        bool backBeforeTheWait = false;
    };
    const Case cases[] = {
        {"deleted, then written anew", [](const QString& f) { ASSERT_TRUE(QFile::remove(f)); },
         [](const QString& f) { testsupport::writeFile(f, "back"); }},
        {"renamed aside, then written anew",
         [](const QString& f) { ASSERT_TRUE(QFile::rename(f, f + "~")); },
         [](const QString& f) { testsupport::writeFile(f, "back"); }},
        {"deleted, then a file moved in under its name",
         [](const QString& f) { ASSERT_TRUE(QFile::remove(f)); },
         [](const QString& f) {
             // The content is written under another name, so the file arrives at its path by a
             // move and not by being created there.
             const QString temp = testsupport::writeFile(f + ".part", "back");
             ASSERT_EQ(::rename(native(temp).constData(), native(f).constData()), 0);
         }},
        {"back before the wait began", [](const QString& f) { ASSERT_TRUE(QFile::remove(f)); },
         [](const QString&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = testsupport::writeFile(testsupport::scratchDir() + "/a.md", "x");
        FileWatcher watcher;
        Recorder rec(watcher);
        ASSERT_TRUE(watcher.watchPath(file));
        c.leave(file);
        // Waits until the watcher has handled the departure. A delete ends the watch and a rename
        // carries it over to "a.md~"; either way the old path is free for the wait that follows.
        ASSERT_TRUE(testsupport::waitUntil([&] { return !watcher.isWatching(file); }, 60s));
        if (c.backBeforeTheWait) testsupport::writeFile(file, "back");
        // Removes the Delete or Rename of the departure, so the Write awaited below stems from the
        // return.
        rec.changes.clear();
        ASSERT_TRUE(watcher.watchForReturn(file));
        // If the file was back beforehand, the wait may already be over at this point, so either
        // answer is accepted for that row.
        EXPECT_TRUE(watcher.isAwaitingReturn(file) || c.backBeforeTheWait);
        c.comeBack(file);
        ASSERT_TRUE(rec.waitFor(file, FileEventWrite)) << std::hex << rec.eventsFor(file);
        EXPECT_TRUE(watcher.isWatching(file));
        EXPECT_FALSE(watcher.isAwaitingReturn(file));
        rec.changes.clear();
        // The reported return alone would not show that the new file is watched; this append does.
        appendTo(file, " and written again");
        EXPECT_TRUE(rec.waitFor(file, FileEventWrite | FileEventExtend)) << std::hex << rec.eventsFor(file);
    }
}

TEST(FileWatcher, AWaitForAReturnEndsWithUnwatch) {
    const QString dir = testsupport::scratchDir();
    const QString file = dir + "/a.md";
    FileWatcher watcher;
    Recorder rec(watcher);
    // The file does not have to exist, or ever to have been watched: the folder is enough. The
    // path is listed as awaited and not as watched.
    ASSERT_TRUE(watcher.watchForReturn(file));
    EXPECT_EQ(watcher.pathsAwaitingReturn(), QStringList{file});
    EXPECT_TRUE(watcher.watchedPaths().isEmpty());
    watcher.unwatchPath(file);
    EXPECT_FALSE(watcher.isAwaitingReturn(file));
    // Comes back after the wait was given up, so nothing may be reported. The second half repeats
    // this for unwatchAll() with another name.
    testsupport::writeFile(file, "back");
    ASSERT_TRUE(watcher.watchForReturn(dir + "/b.md"));
    watcher.unwatchAll();
    testsupport::writeFile(dir + "/b.md", "back");
    testsupport::spin(100ms);
    EXPECT_TRUE(rec.changes.empty());
    // Without the folder there is nothing to place a watch on, so the wait is refused.
    EXPECT_FALSE(watcher.watchForReturn(testsupport::scratchDir() + "/no-such-folder/a.md"));
}

// inotify says that a folder moved, not where to: the watcher reads the folder's new path from
// the system and follows the files in it, their later renames included.
TEST(FileWatcher, FollowsFilesWhoseFolderIsRenamed) {
    const QString parent = testsupport::scratchDir();
    const QString folder = parent + "/notes";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = testsupport::writeFile(folder + "/a.md", "x");
    FileWatcher watcher;
    Recorder rec(watcher);
    ASSERT_TRUE(watcher.watchPath(file));
    const QString renamed = parent + "/notes-2027";
    // Moves the folder alone: the file keeps its name and its place inside, yet its full path
    // changes.
    ASSERT_EQ(::rename(native(folder).constData(), native(renamed).constData()), 0);
    const QString moved = renamed + "/a.md";
    // The folder's move is passed on as a Rename of the watched file, with old and new full path,
    // just as if the file itself had been moved.
    ASSERT_TRUE(rec.waitFor(moved, FileEventRename)) << std::hex << rec.eventsFor(file);
    EXPECT_EQ(rec.changes.back().previousPath, file);
    EXPECT_EQ(watcher.watchedPaths(), QStringList{moved});

    rec.changes.clear();
    appendTo(moved, "more");
    EXPECT_TRUE(rec.waitFor(moved, FileEventWrite | FileEventExtend));
    const QString again = renamed + "/b.md";
    // A rename inside the moved folder has to be reported with the folder's new name on both
    // sides; a stale folder path would show up in previousPath.
    ASSERT_TRUE(QFile::rename(moved, again));
    ASSERT_TRUE(rec.waitFor(again, FileEventRename));
    EXPECT_EQ(rec.changes.back().previousPath, moved);
}
