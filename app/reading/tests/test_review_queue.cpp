/*
 * Checks the review queue and its record store against real files in scratch folders. The queue is
 * built from a list of URLs and two maps keyed by file name, stored digests and current ones, so
 * its cases are plain literals. The store is judged from outside: by its getters, by the plist
 * files it leaves and by the notifications it posts. A second store opened on the same records
 * folder plays the part of a later launch, since it can know just what reached the disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include "app/reading/VTReviewQueue.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

using testsupport::scratchDir;
using testsupport::writeFile;

namespace {

QUrl fileIn(const QString& dir, const QString& name) {
    return QUrl::fromLocalFile(QDir(dir).filePath(name));
}

// Names count from 1 while the list counts from 0, so items[0] is f1.md and items[4] is f5.md.
QList<QUrl> makeItems(const QString& dir, int n) {
    QList<QUrl> out;
    for (int i = 1; i <= n; ++i) {
        const QString name = QStringLiteral("f%1.md").arg(i);
        writeFile(QDir(dir).filePath(name), QStringLiteral("text %1").arg(i).toUtf8());
        out << fileIn(dir, name);
    }
    return out;
}

// Counts change notifications from construction to destruction and keeps the folder of the latest
// one. The observer holds a pointer to this object, so it must stay at one address and unregister
// before it goes.
struct Posts {
    int count = 0;
    QString folder;
    platform::NotificationCenter::Token token;
    Posts() {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(VTReviewQueueStore::kDidChangeNotification), [this](const platform::Notification& n) {
                ++count;
                folder = n.userInfo.value("folderPath").toString();
            });
    }
    ~Posts() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

}  // namespace

TEST(ReviewQueue, StatesProgressFiltersAndTheWrappingSearch) {
    const QString dir = scratchDir("q");
    const QList<QUrl> items = makeItems(dir, 5);
    // f1 reviewed and unchanged, f2 changed since, f3 reviewed without a current digest,
    // f4 an empty stored digest, f5 never reviewed.
    const QHash<QString, QString> stored{{"f1.md", "a"}, {"f2.md", "b"}, {"f3.md", "c"}, {"f4.md", ""}};
    const QHash<QString, QString> current{{"f1.md", "a"}, {"f2.md", "x"}, {"f4.md", "d"}, {"f5.md", "e"}};
    const VTReviewQueue q(items, stored, current);
    // Traced: f2 has "b" stored against "x" now, so it is changed. f3 has nothing to compare with,
    // so its review stands. The empty digest stored for f4 counts as no review at all, the same as
    // the absent one for f5.
    const VTReviewFileState expected[] = {VTReviewFileStateReviewed, VTReviewFileStateChanged, VTReviewFileStateReviewed,
                                          VTReviewFileStateUnreviewed, VTReviewFileStateUnreviewed};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(q.stateForFileURL(items[i]), expected[i]) << i;
    // f1 and f3 count; the changed f2 does not, so a file edited after its review lowers the
    // progress.
    EXPECT_EQ(q.reviewedCount(), 2);
    EXPECT_EQ(q.progressString(), "2 / 5");
    EXPECT_FALSE(q.isComplete());
    EXPECT_EQ(q.fileURLsMatchingFilter(VTReviewQueueFilterUnreviewed), (QList<QUrl>{items[1], items[3], items[4]}));
    EXPECT_EQ(q.fileURLsMatchingFilter(VTReviewQueueFilterReviewed), (QList<QUrl>{items[0], items[2]}));
    // The filter is a plain number, and one such as 7 falls through to the Reviewed list instead
    // of giving an empty one.
    EXPECT_EQ(q.fileURLsMatchingFilter(7), q.fileURLsMatchingFilter(VTReviewQueueFilterReviewed));
    EXPECT_EQ(q.firstUnreviewedURL(), items[1]);  // a changed item is offered again
    // From f5 the search runs off the end, passes the reviewed f1 and stops at f2.
    EXPECT_EQ(q.nextUnreviewedURLAfterURL(items[4]), items[1]);  // wraps
    EXPECT_EQ(q.nextUnreviewedURLAfterURL(items[1]), items[3]);
    // The same name in another folder is not an item of this queue.
    const QString other = scratchDir("other");
    writeFile(other + "/f1.md", "x");
    EXPECT_FALSE(q.containsFileURL(fileIn(other, "f1.md")));
    // An item the queue doesn't hold gives no starting place, so the answer is the same as for the
    // first unreviewed item.
    EXPECT_EQ(q.nextUnreviewedURLAfterURL(fileIn(other, "f1.md")), items[1]);

    // Only the given item left unreviewed: none; a single item: none.
    const VTReviewQueue last(items, {{"f1.md", "a"}, {"f2.md", "b"}, {"f3.md", "c"}, {"f4.md", "d"}}, {});
    EXPECT_TRUE(last.nextUnreviewedURLAfterURL(items[4]).isEmpty());
    const VTReviewQueue one({items[0]}, {}, {});
    EXPECT_TRUE(one.nextUnreviewedURLAfterURL(items[0]).isEmpty());
    EXPECT_EQ(VTReviewQueue(items.mid(0, 3), {}, {}).progressString(), "0 / 3");
}

TEST(ReviewQueueStore, RecordFileIsTheDigestOfTheCanonicalPathAndSurvivesALink) {
    const QString dir = scratchDir("folder");
    const QString link = scratchDir() + "/link";
    ASSERT_TRUE(QFile::link(dir, link));
    // The link, the ".." step and the trailing slash have to collapse into one path: the record's
    // file name is a digest of it, and two spellings would mean two records for one folder.
    EXPECT_EQ(review_canonical_path(QUrl::fromLocalFile(link + "/../link/")), QFileInfo(dir).canonicalFilePath());

    VTReviewQueueStore& store = VTReviewQueueStore::sharedStore();
    EXPECT_EQ(store.directoryPath(), platform::supportFolder() + "/ReviewQueues");
    const QString plist = store.plistPathForFolderPath(review_canonical_path(QUrl::fromLocalFile(dir)));
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}\\.plist$").match(QFileInfo(plist).fileName()).hasMatch());
    EXPECT_EQ(QFileInfo(plist).completeBaseName(), VTReviewSHA256Hex(QFileInfo(dir).canonicalFilePath().toUtf8()));

    // The mode is set through the link, while the plist path above was worked out from the real
    // folder. Finding the file there shows that both lead to one record.
    store.setReviewModeEnabled(true, QUrl::fromLocalFile(link));
    ASSERT_TRUE(QFileInfo::exists(plist));
    const QVariantMap record = platform::PropertyList::readFile(plist).value->toMap();
    EXPECT_EQ(record.value("folderPath").toString(), QFileInfo(dir).canonicalFilePath());
    EXPECT_TRUE(record.value("reviewModeEnabled").toBool());
    // The volume and the file number are stored beside the path because they outlast a rename,
    // when the path no longer matches.
    EXPECT_FALSE(record.value("folderVolumeUUID").toString().isEmpty());
    EXPECT_EQ(record.value("folderFileNumber").toLongLong(), VTReviewQueueStore::fileNumberForPath(dir));
    // A fresh store reads it back from disk.
    VTReviewQueueStore fresh(store.directoryPath());
    EXPECT_TRUE(fresh.isReviewModeEnabledForFolderURL(QUrl::fromLocalFile(dir)));
}

TEST(ReviewQueueStore, MarkingPostsUnmarkingNothingPostsNothing) {
    const QString dir = scratchDir("m");
    const QList<QUrl> items = makeItems(dir, 3);
    VTReviewQueueStore store(scratchDir("records"));
    Posts posts;
    // Nothing was marked yet, so there is no change to tell observers about.
    store.unmarkFileURL(items[0]);
    EXPECT_EQ(posts.count, 0);
    store.markFileURLReviewed(items[0], "h0");
    EXPECT_EQ(posts.count, 1);
    EXPECT_EQ(posts.folder, QFileInfo(dir).canonicalFilePath());
    // A batch posts once, not once per file. f1 is not in the map and keeps "h0", f2 takes "h2",
    // and the empty digest for f3 records nothing.
    store.markFileURLsReviewed(items, {{"f2.md", "h2"}, {"f3.md", ""}});
    EXPECT_EQ(posts.count, 2);
    EXPECT_EQ(store.reviewedHashesForFolderURL(QUrl::fromLocalFile(dir)),
              (QHash<QString, QString>{{"f1.md", "h0"}, {"f2.md", "h2"}}));
    store.markFileURLsReviewed(items, {});  // nothing to set: no save
    EXPECT_EQ(posts.count, 2);
    store.unmarkFileURLs(items);
    EXPECT_EQ(posts.count, 3);
    EXPECT_TRUE(store.reviewedHashesForFolderURL(QUrl::fromLocalFile(dir)).isEmpty());
}

TEST(ReviewQueueStore, ARenamedFolderFindsItsRecordACopyGetsItsOwn) {
    const QString root = scratchDir("moves");
    const QString before = root + "/Drafts";
    QDir().mkpath(before);
    writeFile(before + "/a.md", "alpha");
    const QString records = scratchDir("records");
    {
        // This store ends with the block, before the folder is renamed, so the store made later
        // has to find the record on disk.
        VTReviewQueueStore store(records);
        store.setReviewModeEnabled(true, QUrl::fromLocalFile(before));
        store.markFileURLReviewed(QUrl::fromLocalFile(before + "/a.md"), "ha");
    }
    const QString oldRecord = VTReviewQueueStore(records).plistPathForFolderPath(QFileInfo(before).canonicalFilePath());
    ASSERT_TRUE(QFileInfo::exists(oldRecord));
    const QString after = root + "/Final";
    // A rename on one volume keeps the inode but changes the path, and so the digest that names
    // the plist.
    ASSERT_TRUE(QDir().rename(before, after));
    // A copy elsewhere: same contents, another inode.
    const QString copy = root + "/Copy";
    QDir().mkpath(copy);
    writeFile(copy + "/a.md", "alpha");

    VTReviewQueueStore store(records);
    // The copy is asked about first on purpose of order: had it claimed the record, the renamed
    // folder below would find nothing.
    EXPECT_FALSE(store.isReviewModeEnabledForFolderURL(QUrl::fromLocalFile(copy)));
    EXPECT_TRUE(store.isReviewModeEnabledForFolderURL(QUrl::fromLocalFile(after)));
    EXPECT_EQ(store.reviewedHashesForFolderURL(QUrl::fromLocalFile(after)).value("a.md"), "ha");
    // Looking up the renamed folder moved its record to the name made from the new path; leaving
    // the old file would keep two records for one folder.
    EXPECT_FALSE(QFileInfo::exists(oldRecord));
    EXPECT_TRUE(QFileInfo::exists(store.plistPathForFolderPath(QFileInfo(after).canonicalFilePath())));
}

TEST(ReviewQueueStore, ARecordWhoseFolderStillExistsIsNotTakenOver) {
    // The same volume and inode under another path whose folder exists (a reused inode
    // number): the record stays where it is.
    const QString dir = scratchDir("live");
    const QString records = scratchDir("records");
    // If volume and inode alone decided, dir would inherit the enabled mode from this record.
    QVariantMap foreign{{"folderPath", scratchDir("elsewhere")},
                        {"folderVolumeUUID", VTReviewQueueStore::volumeUUIDForPath(dir)},
                        {"folderFileNumber", VTReviewQueueStore::fileNumberForPath(dir)},
                        {"reviewModeEnabled", true}};
    ASSERT_TRUE(platform::PropertyList::writeFile(records + "/foreign.plist", foreign).isNull());
    VTReviewQueueStore store(records);
    EXPECT_FALSE(store.isReviewModeEnabledForFolderURL(QUrl::fromLocalFile(dir)));
    EXPECT_TRUE(QFileInfo::exists(records + "/foreign.plist"));
}

TEST(ReviewQueueStore, ADamagedRecordIsMovedAsideAndAFailedWriteIsReported) {
    const QString dir = scratchDir("d");
    const QString records = scratchDir("records");
    VTReviewQueueStore probe(records);
    const QString plist = probe.plistPathForFolderPath(QFileInfo(dir).canonicalFilePath());
    writeFile(plist, "<plist><dict><key>broken");
    {
        VTReviewQueueStore store(records);
        store.setReviewModeEnabled(true, QUrl::fromLocalFile(dir));
    }
    // The unreadable bytes are kept whole under another name, which frees the plist's own name for
    // the new record read back below.
    EXPECT_EQ(testsupport::readFile(plist + ".damaged"), QByteArray("<plist><dict><key>broken"));
    EXPECT_TRUE(VTReviewQueueStore(records).isReviewModeEnabledForFolderURL(QUrl::fromLocalFile(dir)));

    // A record folder that cannot be made: kept in memory, reported, still posted.
    const QString blocker = writeFile(scratchDir() + "/file-in-the-way", "x");
    VTReviewQueueStore stuck(blocker + "/ReviewQueues");
    QString reported;
    stuck.setWriteFailureHandler([&](const QString&, const QString& message) { reported = message; });
    Posts posts;
    stuck.setReviewModeEnabled(true, QUrl::fromLocalFile(dir));
    EXPECT_TRUE(reported.startsWith("[ReviewQueue] could not create store directory")) << reported.toStdString();
    EXPECT_EQ(posts.count, 1);
    EXPECT_TRUE(stuck.isReviewModeEnabledForFolderURL(QUrl::fromLocalFile(dir)));
}

TEST(ReviewQueueStore, ContentDigestFollowsTheFileAndNeverReadsAFifo) {
    const QString dir = scratchDir("h");
    const QString file = writeFile(dir + "/a.md", "one");
    const QString first = VTReviewQueueStore::contentHashForFileURL(QUrl::fromLocalFile(file));
    EXPECT_EQ(first, VTReviewSHA256Hex("one"));
    writeFile(file, "two!");
    EXPECT_EQ(VTReviewQueueStore::contentHashForFileURL(QUrl::fromLocalFile(file)), VTReviewSHA256Hex("two!"));
    // A package: its first "text." member.
    const QString bundle = dir + "/B.textbundle";
    QDir().mkpath(bundle);
    // A package without a text member has no digest, and that is an empty string, not the digest
    // of empty data.
    EXPECT_TRUE(VTReviewQueueStore::contentHashForFileURL(QUrl::fromLocalFile(bundle)).isEmpty());
    writeFile(bundle + "/text.md", "inside");
    EXPECT_EQ(VTReviewQueueStore::contentHashForFileURL(QUrl::fromLocalFile(bundle)), VTReviewSHA256Hex("inside"));
    const QString fifo = dir + "/pipe.md";
    // Opening a FIFO for reading blocks until somebody opens it for writing, so the kind of file
    // must be checked before it is opened. A digest that skipped this would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(VTReviewQueueStore::contentHashForFileURL(QUrl::fromLocalFile(fifo)).isEmpty());
}
