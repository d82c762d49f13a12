/*
 * Runs a DocumentStateManager over real files and checks both what its calls answer and what lands
 * on disk. A state file is named by a hash of the document's path and modification time, so the
 * fixture pins that time and the tests shift it to make a document look edited. The
 * bookmarks.plist index ties those hashes back to paths, and a fake bookmark resolver decides
 * where each bookmark leads. Small helpers turn the callback-based calls into blocking ones by
 * polling a flag. Tests that need existing states or an existing index write them before building
 * the store, because it loads, upgrades and prunes the index at start-up.
 */
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <utime.h>

#include "app/document/DocumentStateManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/PropertyList.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// Fixed to a whole second because the date enters the state file's name as text; tests add offsets
// to it to get other names.
constexpr qint64 kMarch2025 = 1740838925;  // 2025-03-01 14:22:05 UTC

// Sets the access and modification times together, in whole seconds. The ASSERT needs a void
// function and leaves only this helper when it fails, so the calling test carries on.
void setModified(const QString& path, qint64 seconds) {
    struct utimbuf times {};
    times.actime = times.modtime = time_t(seconds);
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

// Lower-case hex digest of the UTF-8 bytes, computed here independently so that the store's file
// names are checked against something other than its own code.
QString sha256(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Has to match the folder the store derives from the path given in makeStore(), since tests seed
// and inspect files here directly.
QString statesFolder() {
    return platform::supportFolder() + "/DocumentStates";
}

// An unreadable file and a root that is not a dictionary both give an empty map. Comparing with a
// non-empty map therefore also proves that the file could be read, and a poll on size() simply
// keeps waiting until it can.
QVariantMap readPlist(const QString& path) {
    const auto r = platform::PropertyList::readFile(path);
    return r.value ? r.value->toMap() : QVariantMap();
}

// Bookmarks whose resolutions the test decides: "bm:<path>" resolves to that path unless a
// redirect (a moved file) or a failure is set for it.
class FakeBookmarks : public DocumentStateBookmarks {
  public:
    // Both maps are keyed by the whole token, "bm:" included. They have no lock, so a test fills
    // them before it creates the store, whose resolutions read them.
    std::map<QByteArray, QString> redirects;
    std::map<QByteArray, VTError> failures;

    // The token is built from the path alone, so a test can write out the exact bytes it expects
    // in the index. A file that does not exist gets an error instead of a token.
    VTResult<QByteArray> createBookmark(const QUrl& url) override {
        if (!QFileInfo::exists(url.toLocalFile()))
            return VTResult<QByteArray>::fail(VTError("NSPOSIXErrorDomain", 2, "no such file"));
        return VTResult<QByteArray>::ok("bm:" + url.toLocalFile().toUtf8());
    }
    // A failure is looked up first, so it wins over a redirect for the same token.
    Resolution resolveBookmark(const QByteArray& data) override {
        Resolution r;
        if (auto f = failures.find(data); f != failures.end()) {
            r.error = f->second;
            return r;
        }
        if (auto m = redirects.find(data); m != redirects.end())
            r.url = QUrl::fromLocalFile(m->second);
        else
            r.url = QUrl::fromLocalFile(QString::fromUtf8(data.mid(3)));
        // Without a redirect the three bytes of "bm:" are cut off: "bm:/x/a.md" resolves to
        // /x/a.md.
        return r;
    }
    // The queue belongs to the fake, which the fixture and the store hold through a shared
    // pointer.
    platform::SerialQueue& resolutionQueue() override { return queue; }
    platform::SerialQueue queue{"test.bookmarkResolution"};
};

// The defaults describe a completion that never ran, so a timed-out wait cannot pass for a success
// or for a call on the main thread.
struct SaveResult {
    bool done = false;
    bool success = false;
    VTError error;
    bool onMainThread = false;
};

// The returned callback holds a reference, so the result must stay alive until the completion has
// run.
DocumentStateManager::SaveCompletion recordInto(SaveResult& result) {
    return [&result](bool success, const VTError& error) {
        result.onMainThread = platform::isMainThread();
        result.success = success;
        result.error = error;
        // Set last, so that a wait which sees it true finds the other fields filled in.
        result.done = true;
    };
}

// Uses EXPECT because ASSERT does not compile in a function that returns a value. After a timeout
// the caller gets the defaults, with success false.
SaveResult saveAndWait(DocumentStateManager& m, const QVariantMap& state, const QUrl& url,
                       const QString& view = QString(), bool alternate = false) {
    SaveResult r;
    m.saveState(state, url, view, alternate, recordInto(r));
    EXPECT_TRUE(waitUntil([&] { return r.done; }, 60s));
    return r;
}

// Works on the default view's state only: the view identity is empty and the alternate flag is
// false.
SaveResult updateAndWait(DocumentStateManager& m, const QVariantMap& updates, const QUrl& url,
                         const QVariantMap& options = {}) {
    SaveResult r;
    m.updateState(updates, url, QString(), false, options, recordInto(r));
    EXPECT_TRUE(waitUntil([&] { return r.done; }, 60s));
    return r;
}

struct LoadResult {
    bool done = false;
    // Empty when no state was found, which differs from a state that was found and holds no keys.
    std::optional<QVariantMap> state;
    VTError error;
    bool onMainThread = false;
};

// Waits the same way as the save helpers. A missing state still has to be answered through the
// callback, or the wait times out.
LoadResult loadAndWait(DocumentStateManager& m, const QUrl& url, const QString& view = QString(),
                       bool alternate = false) {
    LoadResult r;
    m.loadStateForDocument(url, view, alternate,
                           [&r](const std::optional<QVariantMap>& state, const VTError& error) {
                               r.onMainThread = platform::isMainThread();
                               r.state = state;
                               r.error = error;
                               r.done = true;
                           });
    EXPECT_TRUE(waitUntil([&] { return r.done; }, 60s));
    return r;
}

class DocumentStateStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        docPath = writeFile(scratchDir("docs") + "/notes/a.md", "# A\n");
        docURL = QUrl::fromLocalFile(docPath);
        // Comes after the write, which would otherwise leave the current time on the file and make
        // its hash differ from run to run.
        setModified(docPath, kMarch2025);
        QDir().mkpath(statesFolder());  // for states seeded before the store starts
    }
    // Call this after seeding files, since start-up already reads the index and may remove entries
    // and state files. The fake is shared with the store, so redirects and failures set on it
    // reach the store's resolutions.
    std::unique_ptr<DocumentStateManager> makeStore() {
        return std::make_unique<DocumentStateManager>(platform::supportFolder(), bookmarks);
    }
    std::shared_ptr<FakeBookmarks> bookmarks = std::make_shared<FakeBookmarks>();
    QString docPath;
    QUrl docURL;
};

// The hashed text is the path, an underscore and the modification time in UTC. A file that does
// not exist has no time and gets "(null)" in its place, so it still has a stable name.
TEST_F(DocumentStateStoreTest, FileNamesFollowPathAndModificationDate) {
    const QString hash = sha256(docPath + "_2025-03-01 14:22:05 +0000");
    EXPECT_EQ(DocumentStateManager::hashForURL(docURL), hash);
    const QString missing = scratchDir() + "/gone.md";
    EXPECT_EQ(DocumentStateManager::hashForURL(QUrl::fromLocalFile(missing)),
              sha256(missing + "_(null)"));

    // The view suffix needs both a non-empty identity and the alternate flag; with either one
    // missing the key falls back to the bare hash.
    struct Case {
        QString view;
        bool alternate;
        QString key;
    } cases[] = {
        {"", false, hash},
        {"view-2", true, hash + "_view-2"},
        {"", true, hash},         // an alternate view without identity: the default file
        {"view-2", false, hash},  // the identity counts only for alternate views
    };
    auto store = makeStore();
    for (const Case& c : cases) {
        // The key and the full path are checked side by side so that the static function and the
        // store's own file naming cannot drift apart.
        EXPECT_EQ(DocumentStateManager::storageKeyForDocumentURL(docURL, c.view, c.alternate),
                  c.key);
        EXPECT_EQ(store->stateFileURLForDocumentURL(docURL, c.view, c.alternate),
                  statesFolder() + "/" + c.key + ".plist");
    }
    EXPECT_EQ(store->bookmarksFile(), statesFolder() + "/bookmarks.plist");
    EXPECT_TRUE(QFileInfo(statesFolder()).isDir());
}

// Without deepMerge an update replaces the value under its key. With it, dictionaries are joined
// and lists are combined by the strategy: stored [1, 2] and update [3] give [1, 2, 3] when
// appending and [3, 1, 2] when prepending. The number 1 switches deepMerge on, the string "true"
// does not.
TEST_F(DocumentStateStoreTest, MergeOptions) {
    const QVariantMap stored{
        {"list", QVariantList{1, 2}}, {"dict", QVariantMap{{"y", 2}}}, {"keep", "kept"}};
    const QVariantMap updates{{"list", QVariantList{3}}, {"dict", QVariantMap{{"x", 1}}}};
    struct Case {
        const char* name;
        QVariantMap options;
        QVariantList list;
        QVariantMap dict;
    } cases[] = {
        {"none", {}, {3}, {{"x", 1}}},
        {"deep, default append", {{"deepMerge", true}}, {1, 2, 3}, {{"x", 1}, {"y", 2}}},
        {"deep as number", {{"deepMerge", 1}}, {1, 2, 3}, {{"x", 1}, {"y", 2}}},
        {"deep as string is off", {{"deepMerge", "true"}}, {3}, {{"x", 1}}},
        {"prepend",
         {{"deepMerge", true}, {"arrayMergeStrategy", "prepend"}},
         {3, 1, 2},
         {{"x", 1}, {"y", 2}}},
        {"replace",
         {{"deepMerge", true}, {"arrayMergeStrategy", "replace"}},
         {3},
         {{"x", 1}, {"y", 2}}},
        {"unknown strategy appends",
         {{"deepMerge", true}, {"arrayMergeStrategy", 7}},
         {1, 2, 3},
         {{"x", 1}, {"y", 2}}},
        {"strategy without deep", {{"arrayMergeStrategy", "prepend"}}, {3}, {{"x", 1}}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, because mergeState() changes its target in place.
        QVariantMap target = stored;
        DocumentStateManager::mergeState(updates, target, c.options);
        EXPECT_EQ(target.value("list").toList(), c.list) << c.name;
        EXPECT_EQ(target.value("dict").toMap(), c.dict) << c.name;
        // This key is in no update, so it must survive under every set of options, including a
        // plain replace.
        EXPECT_EQ(target.value("keep").toString(), "kept") << c.name;
    }
    // Nested dictionaries merge all the way down; differing types take the update.
    QVariantMap target{{"a", QVariantMap{{"b", QVariantMap{{"c", 1}}}, {"t", QVariantList{1}}}}};
    DocumentStateManager::mergeState(
        {{"a", QVariantMap{{"b", QVariantMap{{"d", 2}}}, {"t", "text"}}}}, target,
        {{"deepMerge", true}});
    // The update to "b" adds d beside c two levels down, while the list under "t" gives way to a
    // string because the two types cannot be combined.
    EXPECT_EQ(target.value("a").toMap().value("b").toMap(), (QVariantMap{{"c", 1}, {"d", 2}}));
    EXPECT_EQ(target.value("a").toMap().value("t").toString(), "text");
}

TEST_F(DocumentStateStoreTest, SavesLoadsAndUpdatesPerView) {
    auto store = makeStore();
    const SaveResult saved = saveAndWait(*store, {{"previewStyleTag", 3}}, docURL);
    EXPECT_TRUE(saved.success);
    EXPECT_TRUE(saved.onMainThread);
    const QString hash = DocumentStateManager::hashForURL(docURL);
    const QString file = statesFolder() + "/" + hash + ".plist";
    // The state is stored as XML, not as a binary property list.
    EXPECT_TRUE(readFile(file).startsWith("<?xml"));
    EXPECT_EQ(readPlist(file), (QVariantMap{{"previewStyleTag", 3}}));
    // The index entry is not part of what the save's completion promises, so it is waited for
    // separately.
    ASSERT_TRUE(waitUntil([&] { return store->bookmarks().contains(hash); }, 60s));
    EXPECT_EQ(store->bookmarks().value(hash).toMap(),
              (QVariantMap{{"bookmark", QByteArray("bm:" + docPath.toUtf8())}, {"path", docPath}}));
    EXPECT_EQ(readPlist(store->bookmarksFile()).keys(), QStringList{hash});

    // A save replaces the whole state; an update merges into it.
    EXPECT_TRUE(saveAndWait(*store, {{"outlineStyleTag", 1}}, docURL).success);
    // The first save's previewStyleTag is gone by now, replaced by outlineStyleTag; this update
    // then adds deckActive beside it, which gives the two keys expected below.
    EXPECT_TRUE(updateAndWait(*store, {{"deckActive", true}}, docURL).success);
    const LoadResult loaded = loadAndWait(*store, docURL);
    EXPECT_TRUE(loaded.onMainThread);
    EXPECT_EQ(loaded.state, (QVariantMap{{"outlineStyleTag", 1}, {"deckActive", true}}));

    // An alternate view keeps a state of its own and never borrows the default view's.
    EXPECT_FALSE(loadAndWait(*store, docURL, "view-1", true).state);
    EXPECT_FALSE(store->syncPerDocumentUIStateForDocumentURL(docURL, "view-1", true));
    EXPECT_TRUE(
        saveAndWait(*store, {{"pinnedTessaryRuleID", "r1"}}, docURL, "view-1", true).success);
    EXPECT_EQ(readPlist(statesFolder() + "/" + hash + "_view-1.plist"),
              (QVariantMap{{"pinnedTessaryRuleID", "r1"}}));
    // The save under view-1 went to a file of its own, so the default state still holds its
    // earlier value.
    EXPECT_EQ(store->syncPerDocumentUIStateForDocumentURL(docURL)->value("outlineStyleTag"), 1);
    EXPECT_EQ(store->bookmarks().keys(), QStringList{hash});  // no view-suffixed entry

    // Synchronous writes: replace key by key without options, merge with them.
    EXPECT_TRUE(store->saveStateUpdatesSynchronously(
        {{"readingMode", QVariantMap{{"highlights", QVariantList{1}}}}}, docURL));
    // The first write stored highlights [1]. This one merges deeply with the default append, so
    // [1, 2] is expected; without the option the list would be [2].
    EXPECT_TRUE(store->saveStateUpdatesSynchronously(
        {{"readingMode", QVariantMap{{"highlights", QVariantList{2}}}}}, docURL, QString(), false,
        {{"deepMerge", true}}));
    EXPECT_EQ(store->syncPerDocumentUIStateForDocumentURL(docURL)
                  ->value("readingMode")
                  .toMap()
                  .value("highlights")
                  .toList(),
              (QVariantList{1, 2}));
    // Set by an update well before the synchronous writes: even the one without options replaces
    // only the keys it names, not the whole state.
    EXPECT_EQ(store->syncPerDocumentUIStateForDocumentURL(docURL)->value("deckActive"), true);
}

// An empty set of updates and an invalid QVariant, which a property list cannot hold, are both
// refused before a file is created. Only the asynchronous call can say why, through its error; the
// synchronous one just returns false.
TEST_F(DocumentStateStoreTest, RefusedWritesTouchNothing) {
    auto store = makeStore();
    const QString file = store->stateFileURLForDocumentURL(docURL, QString(), false);
    EXPECT_FALSE(store->saveStateUpdatesSynchronously({}, docURL));
    EXPECT_FALSE(store->saveStateUpdatesSynchronously({{"bad", QVariant()}}, docURL));
    const SaveResult r = saveAndWait(*store, {{"bad", QVariant()}}, docURL);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error.domain, platform::PropertyList::kErrorDomain);
    EXPECT_FALSE(QFileInfo::exists(file));

    // Without a state folder every write fails at once without an error and reads find
    // nothing.
    DocumentStateManager none{QString()};
    bool called = false;
    none.saveState({{"a", 1}}, docURL, [&](bool success, const VTError& error) {
        called = true;
        EXPECT_FALSE(success);
        EXPECT_TRUE(error.isNull());
    });
    // Checked without a wait, so the completion has to run before saveState() returns. The lambda
    // relies on this too, as it refers to a local.
    EXPECT_TRUE(called);
    EXPECT_FALSE(none.saveStateUpdatesSynchronously({{"a", 1}}, docURL));
    EXPECT_FALSE(none.syncPerDocumentUIStateForDocumentURL(docURL));
    EXPECT_FALSE(loadAndWait(none, docURL).state);
}

TEST_F(DocumentStateStoreTest, ModifiedFileFindsItsStateThroughTheIndex) {
    auto store = makeStore();
    ASSERT_TRUE(saveAndWait(*store, {{"a", 1}}, docURL).success);
    const QString first = DocumentStateManager::hashForURL(docURL);
    ASSERT_TRUE(waitUntil([&] { return store->bookmarks().contains(first); }, 60s));

    // One minute later means another date text and so another hash. No state file exists under the
    // new name, and the reads below can succeed only by finding the document's path in the index.
    setModified(docPath, kMarch2025 + 60);
    const QString second = DocumentStateManager::hashForURL(docURL);
    ASSERT_NE(first, second);
    EXPECT_EQ(store->syncPerDocumentUIStateForDocumentURL(docURL), (QVariantMap{{"a", 1}}));
    EXPECT_EQ(loadAndWait(*store, docURL).state, (QVariantMap{{"a", 1}}));

    // The next update carries the state forward under the new name.
    ASSERT_TRUE(updateAndWait(*store, {{"b", 2}}, docURL).success);
    EXPECT_EQ(readPlist(statesFolder() + "/" + second + ".plist"),
              (QVariantMap{{"a", 1}, {"b", 2}}));
    // The entry for the earlier name stays, so one document now has two entries with the same
    // path.
    ASSERT_TRUE(waitUntil([&] { return store->bookmarks().size() == 2; }, 60s));
    for (const QVariant& entry : store->bookmarks())
        EXPECT_EQ(entry.toMap().value("path").toString(), docPath);
}

// Several index entries can share one path; the state file modified last is then the one to use.
TEST_F(DocumentStateStoreTest, NewestOfSeveralIndexEntriesWins) {
    // Three earlier saves of the document under three names, then one more modification.
    QStringList hashes;
    QVariantMap index;
    // Writes states for the times +0, +60 and +120 seconds, each holding its own number, so that a
    // loaded state tells which file it came from.
    for (int i = 0; i < 3; ++i) {
        setModified(docPath, kMarch2025 + i * 60);
        const QString hash = DocumentStateManager::hashForURL(docURL);
        hashes << hash;
        index.insert(hash, QVariantMap{{"bookmark", QByteArray("bm:" + docPath.toUtf8())},
                                       {"path", docPath}});
        ASSERT_TRUE(platform::PropertyList::writeFile(statesFolder() + "/" + hash + ".plist",
                                                      QVariantMap{{"save", i}})
                        .isNull());
    }
    ASSERT_TRUE(
        platform::PropertyList::writeFile(statesFolder() + "/bookmarks.plist", index).isNull());
    // A fourth time, for which there is no state file, forces the lookup through the index.
    setModified(docPath, kMarch2025 + 600);
    auto store = makeStore();
    // Each file takes its turn as the newest. With newest = 1 the offsets are 100, 500 and 102
    // seconds, so a choice by index order or by hash order would fail in at least one round.
    for (int newest = 0; newest < 3; ++newest) {
        for (int i = 0; i < 3; ++i)
            setModified(statesFolder() + "/" + hashes[i] + ".plist",
                        kMarch2025 + (i == newest ? 500 : 100 + i));
        EXPECT_EQ(store->syncPerDocumentUIStateForDocumentURL(docURL),
                  (QVariantMap{{"save", newest}}));
        EXPECT_EQ(loadAndWait(*store, docURL).state, (QVariantMap{{"save", newest}}));
    }
}

TEST_F(DocumentStateStoreTest, MovedFileFoundThroughUpgradedOlderEntry) {
    // An older entry holds bookmark data alone. The file has moved since; its bookmark
    // follows it, so the upgrade records the present path and the state is found there.
    const QString oldHash = DocumentStateManager::hashForURL(docURL);
    // A rename keeps the modification time but changes the path, so the hash of the new location
    // no longer leads to the old state file.
    const QString movedPath = scratchDir("moved") + "/renamed.md";
    ASSERT_TRUE(QFile::rename(docPath, movedPath));
    const QUrl movedURL = QUrl::fromLocalFile(movedPath);
    // These two tokens stand for the two outcomes of an upgrade: one resolves to the new location,
    // the other fails and its entry is dropped from the index.
    bookmarks->redirects["bm:old"] = movedPath;
    bookmarks->failures["bm:lost"] = VTError("NSCocoaErrorDomain", 4, "file is gone");

    ASSERT_TRUE(platform::PropertyList::writeFile(statesFolder() + "/" + oldHash + ".plist",
                                                  QVariantMap{{"windowFrame", "kept"}})
                    .isNull());
    ASSERT_TRUE(
        platform::PropertyList::writeFile(statesFolder() + "/lost.plist", QVariantMap{{"x", 1}})
            .isNull());
    ASSERT_TRUE(platform::PropertyList::writeFile(
                    statesFolder() + "/bookmarks.plist",
                    QVariantMap{{oldHash, QByteArray("bm:old")}, {"lost", QByteArray("bm:lost")}})
                    .isNull());

    auto store = makeStore();
    // Upgrading goes through bookmark resolution and may end after the constructor returns. It is
    // done when "lost" has left the index and the remaining entry has changed from plain bytes to
    // a dictionary.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QVariantMap index = store->bookmarks();
            return index.size() == 1 && index.value(oldHash).typeId() == QMetaType::QVariantMap;
        },
        testsupport::kEndsWithin));
    // The upgrade keeps the bookmark bytes as they were and adds the resolved path beside them.
    EXPECT_EQ(store->bookmarks().value(oldHash).toMap(),
              (QVariantMap{{"bookmark", QByteArray("bm:old")}, {"path", movedPath}}));
    // The index in memory and its file are polled separately, since one may change before the
    // other.
    ASSERT_TRUE(waitUntil([&] { return readPlist(store->bookmarksFile()).size() == 1; }, 60s));
    EXPECT_TRUE(QFileInfo::exists(statesFolder() + "/lost.plist"));  // the state file stays

    // Found because the upgraded entry now carries exactly this path.
    EXPECT_EQ(loadAndWait(*store, movedURL).state, (QVariantMap{{"windowFrame", "kept"}}));
}

// An entry without a state file goes in any case. When the document is missing, its folder
// decides: if the folder holds other files, the document counts as deleted and entry and state
// both go. If the folder is absent or empty, the drive may be away, and both stay unless the state
// is too old.
TEST_F(DocumentStateStoreTest, StartUpPruningKeepsStatesOfAbsentDrives) {
    const QString root = scratchDir("prune");
    const QString present = writeFile(root + "/here/doc.md", "x");
    writeFile(root + "/deleted/other.md", "x");  // the folder is there; doc.md is gone
    QDir().mkpath(root + "/mountpoint");         // an empty mount point: the drive is away
    // The last two fields are the expected outcome: whether the index entry and the state file are
    // still there after start-up.
    struct Case {
        const char* hash;
        QString documentPath;
        bool withState;
        bool oldState;
        bool keepEntry;
        bool keepState;
    } cases[] = {
        {"present", present, true, false, true, true},
        {"presentNoState", present, false, false, false, false},
        {"deleted", root + "/deleted/doc.md", true, false, false, false},
        {"unmounted", root + "/volume/notes/doc.md", true, false, true, true},
        {"unmountedOld", root + "/volume/notes/old.md", true, true, false, false},
        {"emptyMountPoint", root + "/mountpoint/doc.md", true, false, true, true},
        {"unmountedNoState", root + "/volume/notes/none.md", false, false, false, false},
    };
    QVariantMap index;
    for (const Case& c : cases) {
        index.insert(c.hash,
                     QVariantMap{{"bookmark", QByteArray("bm:x")}, {"path", c.documentPath}});
        // Leaves an index entry that points to no state file.
        if (!c.withState) continue;
        const QString file = statesFolder() + "/" + c.hash + ".plist";
        ASSERT_TRUE(platform::PropertyList::writeFile(file, QVariantMap{{"k", 1}}).isNull());
        // States are written just now and so count as recent, except this one, set back 31 days to
        // lie past the age limit for absent drives.
        if (c.oldState) setModified(file, QDateTime::currentSecsSinceEpoch() - 31 * 24 * 3600);
    }
    // A view's state file is never pruned, even beside a pruned default state.
    const QString viewFile = statesFolder() + "/deleted_view-1.plist";
    ASSERT_TRUE(platform::PropertyList::writeFile(viewFile, QVariantMap{{"k", 1}}).isNull());
    ASSERT_TRUE(
        platform::PropertyList::writeFile(statesFolder() + "/bookmarks.plist", index).isNull());

    auto store = makeStore();
    const QVariantMap pruned = store->bookmarks();  // runs after the pruning pass
    for (const Case& c : cases) {
        EXPECT_EQ(pruned.contains(c.hash), c.keepEntry) << c.hash;
        EXPECT_EQ(QFileInfo::exists(statesFolder() + "/" + c.hash + ".plist"), c.keepState)
            << c.hash;
    }
    EXPECT_TRUE(QFileInfo::exists(viewFile));
    // The pruned index has to reach the disk as well. QVariantMap keeps its keys sorted, so the
    // two lists can be compared directly.
    EXPECT_EQ(readPlist(store->bookmarksFile()).keys(), pruned.keys());
}

// The root here is an array. The store must not fail on it, and the next save has to put a usable
// index in its place.
TEST_F(DocumentStateStoreTest, IndexThatIsNotADictionaryStartsEmpty) {
    writeFile(statesFolder() + "/bookmarks.plist", "<plist><array/></plist>");
    auto store = makeStore();
    EXPECT_TRUE(store->bookmarks().isEmpty());
    ASSERT_TRUE(saveAndWait(*store, {{"a", 1}}, docURL).success);
    // The array reads as an empty map through readPlist(), so a size of 1 shows that the file was
    // really replaced.
    ASSERT_TRUE(waitUntil([&] { return readPlist(store->bookmarksFile()).size() == 1; }, 60s));
}

// Each update reads the state, merges into it and writes it back, so two that overlapped without
// being serialized would drop one another's keys.
TEST_F(DocumentStateStoreTest, OverlappingUpdatesNeverLoseChanges) {
    auto store = makeStore();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    // Atomic because the completions need not run on the thread that reads the counters.
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const QString key = QStringLiteral("t%1_%2").arg(t).arg(i);
                // Each update brings a key of its own and appends one item to a shared list, so a
                // lost update shows up both as a missing key and as a short list.
                store->updateState({{key, i}, {"log", QVariantList{key}}}, docURL,
                                   {{"deepMerge", true}}, [&](bool ok, const VTError&) {
                                       // Counted before answered, so that failed is final once
                                       // answered reaches its target.
                                       if (!ok) ++failed;
                                       ++answered;
                                   });
            }
        });
    // Synchronous writes from the main thread interleave with the updates.
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(store->saveStateUpdatesSynchronously(
            {{QStringLiteral("main%1").arg(i), true}, {"log", QVariantList{"main"}}}, docURL,
            QString(), false, {{"deepMerge", true}}));
    for (auto& thread : threads) thread.join();
    // Joining the threads shows only that the updates were handed in. Their completions refer to
    // locals of this test, so they must all have run before it ends.
    ASSERT_TRUE(waitUntil([&] { return answered == kThreads * kPerThread; }, 60s));
    EXPECT_EQ(failed, 0);

    const auto state = store->syncPerDocumentUIStateForDocumentURL(docURL);
    ASSERT_TRUE(state);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_TRUE(state->contains(QStringLiteral("t%1_%2").arg(t).arg(i)));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(state->contains(QStringLiteral("main%1").arg(i)));
    // 4 threads with 25 updates each plus 10 synchronous writes make 110 items. The order depends
    // on timing, so only the number is checked.
    EXPECT_EQ(state->value("log").toList().size(), kThreads * kPerThread + 10);
}

// Reads and updates leave an unreadable state file alone and report failure, while the writes that
// can start without the old content move it aside first.
TEST_F(DocumentStateStoreTest, DamagedStateFileIsMovedAsideBeforeAWrite) {
    auto store = makeStore();
    ASSERT_TRUE(store->saveStateUpdatesSynchronously(
        {{"windowFrame", QVariantMap{{"x", 1.5}, {"y", 2.0}}}, {"outlineStyleTag", 2}}, docURL));
    const QString file = store->stateFileURLForDocumentURL(docURL, QString(), false);
    const QByteArray whole = readFile(file);
    const QByteArray truncated = whole.left(whole.size() / 2);  // cut off mid-write
    writeFile(file, truncated);
    // Lists the folder anew on each call, so the same lambda serves before and after the writes.
    auto asideFiles = [&] {
        return QDir(statesFolder())
            .entryList({QFileInfo(file).fileName() + ".damaged-*"}, QDir::Files);
    };

    // The synchronous read has no way to return an error, so damage looks like a missing state;
    // the asynchronous load below tells the two apart.
    EXPECT_FALSE(store->syncPerDocumentUIStateForDocumentURL(docURL));
    const LoadResult loaded = loadAndWait(*store, docURL);
    EXPECT_FALSE(loaded.state);
    EXPECT_EQ(loaded.error.domain, platform::PropertyList::kErrorDomain);
    // An update cannot merge into what it cannot read: it fails and leaves the file.
    const SaveResult updated = updateAndWait(*store, {{"a", 1}}, docURL);
    EXPECT_FALSE(updated.success);
    EXPECT_EQ(updated.error.domain, platform::PropertyList::kErrorDomain);
    EXPECT_EQ(readFile(file), truncated);
    EXPECT_TRUE(asideFiles().isEmpty());

    // A write starts afresh, keeping the damaged file beside it.
    EXPECT_TRUE(store->saveStateUpdatesSynchronously({{"a", 1}}, docURL));
    // Only the new key is there: nothing from the damaged file is merged in.
    EXPECT_EQ(readPlist(file), (QVariantMap{{"a", 1}}));
    ASSERT_EQ(asideFiles().size(), 1);
    EXPECT_EQ(readFile(statesFolder() + "/" + asideFiles().first()), truncated);

    writeFile(file, "not a property list");
    EXPECT_TRUE(saveAndWait(*store, {{"b", 2}}, docURL).success);
    EXPECT_EQ(readPlist(file), (QVariantMap{{"b", 2}}));
    // The second damaged file needs a name of its own, or it would overwrite the first one kept.
    EXPECT_EQ(asideFiles().size(), 2);
    // Moved-aside files are not states.
    EXPECT_EQ(store->getStorageStats().value("fileCount").toLongLong(), 2);  // state + index
}

TEST_F(DocumentStateStoreTest, SingleKeyOperationsAndNavigationHistory) {
    auto store = makeStore();
    int answered = 0;
    // Shared by all the calls below, which wait on the running total; it is set back to 0 once,
    // before the history part.
    auto count = [&](bool ok, const VTError&) {
        EXPECT_TRUE(ok);
        ++answered;
    };
    // Each call stores one key. Empty values are stored as they are, neither refused nor taken as
    // a removal, and a null string reads back as an empty one.
    store->updateScrollPosition(QVariantMap{{"x", 0}, {"y", 120}}, docURL, count);
    store->updateSearchKeywords(QString(), docURL, count);
    store->updateBookmarks({}, docURL, count);
    store->updateUIState({}, docURL, count);
    ASSERT_TRUE(waitUntil([&] { return answered == 4; }, 60s));
    // Compares the whole state, which shows that the four calls merged into one another instead of
    // replacing the state.
    EXPECT_EQ(*store->syncPerDocumentUIStateForDocumentURL(docURL),
              (QVariantMap{{"scrollPosition", QVariantMap{{"x", 0}, {"y", 120}}},
                           {"searchKeywords", ""},
                           {"bookmarks", QVariantList()},
                           {"uiState", QVariantMap()}}));
    // A key that was never stored gives no value, not an empty string.
    EXPECT_FALSE(store->syncPanelTempKeywordsForDocumentURL(docURL));
    ASSERT_TRUE(
        store->saveStateUpdatesSynchronously({{"panelTempKeywords", "alpha beta"}}, docURL));
    EXPECT_EQ(store->syncPanelTempKeywordsForDocumentURL(docURL), "alpha beta");

    // The list is optional because "no history stored" and "history stored but empty" are
    // different answers.
    struct History {
        bool done = false;
        std::optional<QList<QUrl>> urls;
        qint64 index = 0;
    };
    auto loadHistory = [&] {
        History h;
        store->loadNavigationHistoryForDocument(
            docURL, [&h](const std::optional<QList<QUrl>>& urls, qint64 index, const VTError&) {
                h = {true, urls, index};
            });
        EXPECT_TRUE(waitUntil([&] { return h.done; }, 60s));
        return h;
    };
    EXPECT_FALSE(loadHistory().urls);  // no "navigationHistory" yet
    const QList<QUrl> history{QUrl::fromLocalFile("/tmp/a b.md"), QUrl::fromLocalFile("/tmp/c.md")};
    answered = 0;
    // The URLs are stored as percent-encoded strings, so the space in "a b.md" becomes %20 and has
    // to be decoded again on loading.
    store->saveNavigationHistory(history, 1, docURL, count);
    ASSERT_TRUE(waitUntil([&] { return answered == 1; }, 60s));
    EXPECT_EQ(store->syncPerDocumentUIStateForDocumentURL(docURL),
              (QVariantMap{
                  {"navigationHistory", QVariantList{"file:///tmp/a%20b.md", "file:///tmp/c.md"}},
                  {"currentHistoryIndex", 1}}));  // a save replaces the whole state
    History h = loadHistory();
    EXPECT_EQ(h.urls, history);
    EXPECT_EQ(h.index, 1);
    store->clearNavigationHistoryForDocument(docURL, count);
    // The counter still stands at 1 from the save, so 2 means that the clear has answered.
    ASSERT_TRUE(waitUntil([&] { return answered == 2; }, 60s));
    h = loadHistory();
    // After clearing, the list is there but empty and the index is -1, as no position in it is
    // valid.
    EXPECT_EQ(h.urls, QList<QUrl>());
    EXPECT_EQ(h.index, -1);
}

TEST_F(DocumentStateStoreTest, DeleteAndStaleCleanup) {
    auto store = makeStore();
    ASSERT_TRUE(saveAndWait(*store, {{"a", 1}}, docURL).success);
    const QString hash = DocumentStateManager::hashForURL(docURL);
    // Waiting for the entry first makes its absence after the delete meaningful; otherwise it
    // might just not have been added yet.
    ASSERT_TRUE(waitUntil([&] { return store->bookmarks().contains(hash); }, 60s));

    SaveResult deleted;
    store->deleteStateForDocument(docURL, recordInto(deleted));
    ASSERT_TRUE(waitUntil([&] { return deleted.done; }, 60s));
    EXPECT_TRUE(deleted.success);
    EXPECT_FALSE(QFileInfo::exists(statesFolder() + "/" + hash + ".plist"));
    ASSERT_TRUE(waitUntil([&] { return !store->bookmarks().contains(hash); }, 60s));
    SaveResult again;
    store->deleteStateForDocument(docURL, recordInto(again));
    ASSERT_TRUE(waitUntil([&] { return again.done; }, 60s));
    // The state file is already gone, so deleting it again is reported as a failure with an error.
    EXPECT_FALSE(again.success);
    EXPECT_FALSE(again.error.isNull());

    // One day either side of 30 days, so the limit is tested from both directions without
    // depending on the exact second.
    const qint64 old = QDateTime::currentSecsSinceEpoch() - 31 * 24 * 3600;
    const qint64 recent = QDateTime::currentSecsSinceEpoch() - 29 * 24 * 3600;
    // The hidden file and the index are as old as old.plist, so it is their names and not their
    // age that keep them.
    for (const char* name : {"old.plist", "recent.plist", ".hidden.plist", "bookmarks.plist"}) {
        const QString path = writeFile(statesFolder() + "/" + name,
                                       "<plist><dict><key>k</key><true/></dict></plist>");
        setModified(path, QString(name) == "recent.plist" ? recent : old);
    }
    // These are old.plist, recent.plist and the index, which counts as a stored file here and in
    // the statistics; the document's own state was deleted above.
    EXPECT_EQ(store->allStoredStates().size(), 3);  // hidden files are skipped
    EXPECT_EQ(store->getStorageStats().value("fileCount").toLongLong(), 3);
    // Takes no completion, so its effect is seen by polling for the file that has to disappear.
    store->cleanupStaleData();
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(statesFolder() + "/old.plist"); }, 60s));
    EXPECT_TRUE(QFileInfo::exists(statesFolder() + "/recent.plist"));
    EXPECT_TRUE(QFileInfo::exists(statesFolder() + "/bookmarks.plist"));
    EXPECT_TRUE(QFileInfo::exists(statesFolder() + "/.hidden.plist"));
}

}  // namespace
