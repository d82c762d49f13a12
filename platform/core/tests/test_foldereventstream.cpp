// Recursive folder events: coalescing within the latency, new folders, file roots, limits.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include "platform/core/FolderEventStream.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Keeps each eventsArrived signal as one list, so tests can count batches as well as look for
// paths. The connection holds this, so the object has to stay where it is while the stream
// reports.
struct Batches {
    explicit Batches(FolderEventStream& s) {
        QObject::connect(&s, &FolderEventStream::eventsArrived, [this](const QStringList& paths) {
            list.append(paths);
            // Set by the first batch and left alone by later ones; -1 means that none has arrived
            // yet.
            firstAfterMs = firstAfterMs < 0 ? sinceStart.elapsed() : firstAfterMs;
        });
        sinceStart.start();
    }
    // Joins the batches in order of arrival. A path reported in two batches appears twice, so
    // checks for "once per batch" have to look at list instead.
    QStringList all() const {
        QStringList out;
        for (const QStringList& b : list) out += b;
        return out;
    }
    bool waitForPath(const QString& p) const {
        return testsupport::waitUntil([&] { return all().contains(p); }, 60s);
    }
    QList<QStringList> list;
    QElapsedTimer sinceStart;
    qint64 firstAfterMs = -1;
};

}  // namespace

TEST(FolderEventStream, CoalescesChangesInNestedFoldersIntoOneBatchPerWindow) {
    QString root = testsupport::scratchDir();
    testsupport::writeFile(root + "/a/b/deep.md", "x");
    FolderEventStream stream;
    Batches batches(stream);
    ASSERT_TRUE(stream.start({root}, 0.3));
    // The root, a and a/b; folders are counted, not files.
    EXPECT_EQ(stream.watchedFolderCount(), 3);

    // Leaves the time start() took out of the measurement, so that it begins just before the first
    // change.
    batches.sinceStart.restart();
    testsupport::writeFile(root + "/top.md", "1");
    testsupport::writeFile(root + "/a/b/deep.md", "2");
    testsupport::writeFile(root + "/top.md", "3");
    ASSERT_TRUE(testsupport::waitUntil([&] { return !batches.list.isEmpty(); }, 60s));
    // Gives a second batch the chance to appear, since all three writes must fit into one.
    testsupport::spin(100ms);
    ASSERT_EQ(batches.list.size(), 1);
    // The window is 300 ms; the lower bound allows for some timer slack, the upper one for a slow
    // machine.
    EXPECT_GE(batches.firstAfterMs, 250);
    EXPECT_LT(batches.firstAfterMs, 1500);
    const QStringList& paths = batches.list.first();
    EXPECT_EQ(paths.count(root + "/top.md"), 1);  // each path once per batch
    EXPECT_TRUE(paths.contains(root + "/a/b/deep.md"));
}

TEST(FolderEventStream, WatchesFoldersThatAppearLater) {
    QString root = testsupport::scratchDir();
    FolderEventStream stream;
    Batches batches(stream);
    ASSERT_TRUE(stream.start({root}, 0.05));
    QDir(root).mkpath("new/inner");
    // A file written before the new folder is watched raises no event of its own, so the stream
    // has to look through a folder when it starts watching it.
    testsupport::writeFile(root + "/new/inner/early.md", "x");  // may precede its watch
    ASSERT_TRUE(batches.waitForPath(root + "/new/inner/early.md"));
    // The root, new and new/inner.
    ASSERT_TRUE(testsupport::waitUntil([&] { return stream.watchedFolderCount() == 3; }, 60s));

    testsupport::writeFile(root + "/new/inner/later.md", "y");
    EXPECT_TRUE(batches.waitForPath(root + "/new/inner/later.md"));

    // A folder moved in from outside is watched too; one moved out no longer reports.
    QString outside = testsupport::scratchDir("outside");
    testsupport::writeFile(outside + "/moved/in.md", "z");
    ASSERT_TRUE(QDir().rename(outside + "/moved", root + "/moved"));
    // A move raises an event for the folder, not for the files in it, so the folder's path is what
    // can be waited for. The write after it shows that the inside is watched.
    ASSERT_TRUE(batches.waitForPath(root + "/moved"));
    testsupport::writeFile(root + "/moved/in.md", "zz");
    EXPECT_TRUE(batches.waitForPath(root + "/moved/in.md"));

    // inotify watches stay with a folder wherever it is moved. Unless they are taken off, gone.md
    // would still be reported, under a path below root that no longer exists.
    ASSERT_TRUE(QDir().rename(root + "/new", outside + "/new"));
    ASSERT_TRUE(batches.waitForPath(root + "/new"));
    // Lets what is left of the move arrive before the list is cleared, so that it is not taken for
    // a report about gone.md.
    testsupport::spin(100ms);
    batches.list.clear();
    testsupport::writeFile(outside + "/new/inner/gone.md", "x");
    testsupport::spin(200ms);
    EXPECT_TRUE(batches.list.isEmpty()) << batches.all().join(",").toStdString();
}

TEST(FolderEventStream, AFileRootReportsOnlyThatFileIncludingReplacement) {
    QString dir = testsupport::scratchDir();
    QString file = testsupport::writeFile(dir + "/import.rtf", "{\\rtf1}");
    QString sibling = testsupport::writeFile(dir + "/other.txt", "x");
    FolderEventStream stream;
    Batches batches(stream);
    ASSERT_TRUE(stream.start({file}, 0.05));

    testsupport::writeFile(sibling, "changed");
    // Four times the 50 ms window, long enough for a wrongly reported sibling to show.
    testsupport::spin(200ms);
    EXPECT_TRUE(batches.list.isEmpty());

    QString temp = testsupport::writeFile(dir + "/.import.tmp", "{\\rtf1 new}");
    // The watched file is gone for a moment and another takes its name. The root therefore has to
    // be followed by its path, not by the file that was there at the start.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::rename(temp, file));
    ASSERT_TRUE(batches.waitForPath(file));
    EXPECT_EQ(batches.all().filter("other.txt").size(), 0);
}

TEST(FolderEventStream, StopsCleanlyAndRefusesMissingRoots) {
    FolderEventStream stream;
    EXPECT_FALSE(stream.start({testsupport::scratchDir() + "/missing"}, 1.0));
    EXPECT_FALSE(stream.isRunning());

    QString root = testsupport::scratchDir();
    Batches batches(stream);
    // One existing root is enough to start; the missing one is left out of paths().
    ASSERT_TRUE(stream.start({root, root + "/missing"}, 0.05));
    EXPECT_EQ(stream.paths(), QStringList{root});
    testsupport::writeFile(root + "/pending.md", "x");
    // Long enough for the change to reach the stream, but shorter than the 50 ms window, so the
    // path is still held back when stop() is called.
    testsupport::spin(10ms);
    stream.stop();  // drops what was not yet reported
    testsupport::writeFile(root + "/after.md", "x");
    // Outlasts the window, so a timer left running by stop() would deliver its batch in this time.
    testsupport::spin(200ms);
    EXPECT_TRUE(batches.list.isEmpty());
    EXPECT_EQ(stream.watchedFolderCount(), 0);
}

TEST(FolderEventStream, FolderCountIsBounded) {
    QString root = testsupport::scratchDir();
    for (const char* sub : {"a", "b", "c", "d", "e"}) QDir(root).mkpath(sub);
    FolderEventStream stream;
    stream.setFolderLimit(3);
    Batches batches(stream);
    ASSERT_TRUE(stream.start({root}, 0.05));
    // The root and five subfolders make six, of which three are watched. Reaching the limit does
    // not make start() fail; it just leaves the rest unwatched.
    EXPECT_EQ(stream.watchedFolderCount(), 3);
    testsupport::writeFile(root + "/top.md", "x");  // the root itself is always watched
    EXPECT_TRUE(batches.waitForPath(root + "/top.md"));
}
