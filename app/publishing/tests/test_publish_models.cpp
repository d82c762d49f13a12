// Folder paths, options, collections and reading styles, records and the registry file.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "app/publishing/VTPublishOptions.h"
#include "app/publishing/VTPublishRegistry.h"
#include "app/publishing/VTShareHTTPAPIClient.h"
#include "app/publishing/VTShareLibraryPath.h"
#include "tests/support/TestSupport.h"

namespace {

// Builds a one-segment path with an exact UTF-8 size: 1024 gives 512 characters, 1025 gives the
// same 512 plus one ASCII letter. Both are far below 1024 characters, so a check that counted
// characters would accept both and fail the second row of ValidityRules.
QString pathOfBytes(int bytes) {
    // "é" is two bytes: the length counts bytes, not characters.
    QString s(bytes / 2, QChar(0xE9));
    if (bytes % 2) s += u'a';
    return s;
}

// Joins short numbered names, so segments(3) is "s0/s1/s2". Sixteen of them take only 53 bytes,
// which means a rejection can come from the segment count and not from the byte limit.
QString segments(int n) {
    QStringList parts;
    for (int i = 0; i < n; ++i) parts << QStringLiteral("s%1").arg(i);
    return parts.join(u'/');
}

}  // namespace

// Both limits are inclusive: 1024 bytes and 15 segments pass, one more of either fails. The value
// is a QVariant because input may not be text, and the number 42 must be refused, not converted to
// "42".
TEST(ShareLibraryPath, ValidityRules) {
    struct Case {
        QVariant value;
        bool valid;
    } cases[] = {
        {pathOfBytes(1024), true}, {pathOfBytes(1025), false}, {segments(15), true}, {segments(16), false},
        {QStringLiteral("Work/Client A"), true}, {QStringLiteral("a//b"), false}, {QStringLiteral("a/./b"), false},
        {QStringLiteral("a/.."), false}, {QStringLiteral("/a"), false}, {QStringLiteral("a/"), false},
        {QStringLiteral("a\\b"), false}, {QString(), false}, {QVariant(42), false},
    };
    // Only the first 40 characters are printed to keep a failure readable; the two long rows share
    // that prefix and differ in their expected result.
    for (const Case& c : cases) EXPECT_EQ(VTShareLibraryPath::isValidFolderPath(c.value), c.valid) << c.value.toString().left(40).toStdString();
}

// "b" is both listed and the parent of "b/c", yet it must yield a single node, so four paths give
// four nodes.
TEST(ShareLibraryPath, MenuNodesSortCaseInsensitivelyParentsFirst) {
    const auto nodes = VTShareLibraryPath::menuNodesFromPaths(
        QStringList{QStringLiteral("b/c"), QStringLiteral("a"), QStringLiteral("B2"), QStringLiteral("b")});
    ASSERT_EQ(nodes.size(), 4);
    const QStringList names = {nodes[0].name, nodes[1].name, nodes[2].name, nodes[3].name};
    // A case-sensitive sort would put "B2" first, as capitals precede small letters. The child "c"
    // stays directly under "b", ahead of "B2".
    EXPECT_EQ(names, (QStringList{"a", "b", "c", "B2"}));
    // Depth counts from zero at the top level; the name is the last segment, while the path keeps
    // the whole route.
    EXPECT_EQ(nodes[2].depth, 1u);
    EXPECT_EQ(nodes[2].path, QStringLiteral("b/c"));
    EXPECT_EQ(nodes[3].depth, 0u);
    // A leading slash adds nothing; "//" inside keeps what comes before it.
    const auto odd = VTShareLibraryPath::menuNodesFromPaths(QStringList{"/x", "p//q"});
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].path, QStringLiteral("p"));
}

TEST(ShareLibraryPath, KnownFoldersLeavesAndServiceLists) {
    // A folder is known when it is listed or is an ancestor of a listed one. The match goes by
    // whole segments, so "Wor" is not found through "Work", and the empty path is known even with
    // no list.
    EXPECT_TRUE(VTShareLibraryPath::folderPathIsKnownInPaths(QStringLiteral("Work"), QStringList{"Work/Client"}));
    EXPECT_FALSE(VTShareLibraryPath::folderPathIsKnownInPaths(QStringLiteral("Wor"), QStringList{"Work"}));
    EXPECT_TRUE(VTShareLibraryPath::folderPathIsKnownInPaths(QString(), QStringList{}));
    EXPECT_EQ(VTShareLibraryPath::folderPathByStrippingLeaf(QStringLiteral("a/b/doc")), QStringLiteral("a/b"));
    EXPECT_EQ(VTShareLibraryPath::folderPathByStrippingLeaf(QStringLiteral("doc")), QString());
    // Entries may be plain strings or objects with a "path". The number, the object without a path
    // and the empty string are dropped one by one without losing the rest.
    EXPECT_EQ(VTShareLibraryPath::pathsFromResponseData(R"([{"path":"a"},"b",3,{"name":"c"},""])"),
              (QStringList{"a", "b"}));
    EXPECT_TRUE(VTShareLibraryPath::pathsFromResponseData("{broken").isEmpty());
}

TEST(PublishOptions, ReadingStylesVisibilityAndLibraryPathRule) {
    // Selection 5 and the empty style value map to each other, while the selections 7 and -1 fall
    // back to "editorial".
    EXPECT_EQ(VTShareReadingStyle::styleValueForSelection(5), QString());
    EXPECT_EQ(VTShareReadingStyle::styleValueForSelection(7), QStringLiteral("editorial"));
    EXPECT_EQ(VTShareReadingStyle::styleValueForSelection(-1), QStringLiteral("editorial"));
    EXPECT_EQ(VTShareReadingStyle::selectionForStyleValue(QString()), 5);
    EXPECT_EQ(VTShareReadingStyle::selectionForStyleValue(QStringLiteral("typewriter")), 4);
    EXPECT_EQ(VTShareReadingStyle::defaultSelectionForPreviewStyleIdentifier(QStringLiteral("GROUCH")), 3);
    EXPECT_EQ(VTPublishOptions::defaultTitleFromDisplayName(QStringLiteral("Notes.md")), QStringLiteral("Notes"));
    // Removing everything from the dot would leave nothing here, so a name that starts with its
    // only dot is kept whole.
    EXPECT_EQ(VTPublishOptions::defaultTitleFromDisplayName(QStringLiteral(".profile")), QStringLiteral(".profile"));
    EXPECT_EQ(VTPublishOptions::defaultTitleFromDisplayName(QString()), QStringLiteral("Untitled"));
    VTPublishOptions o;
    o.visibility = 3;
    EXPECT_EQ(o.visibilityParameterValue(), QStringLiteral("unlisted"));
    o.folderControlAvailable = true;
    o.libraryPath = QString();
    // The target is the top level and "doc" already lies there, so nothing is sent. "Work/doc"
    // lies elsewhere, so the empty path has to be sent to move it. A false first argument
    // suppresses the parameter even then.
    EXPECT_FALSE(o.sendsLibraryPathParameterForUpdate(true, QStringLiteral("doc")));
    EXPECT_TRUE(o.sendsLibraryPathParameterForUpdate(true, QStringLiteral("Work/doc")));
    EXPECT_FALSE(o.sendsLibraryPathParameterForUpdate(false, QStringLiteral("Work/doc")));
}

TEST(ShareCollection, ReadsServiceObjectsAndRoundTrips) {
    // Text that is not a JSON object becomes an empty object here, so a typo in a literal shows up
    // as a missing collection, not as a parse error.
    auto parse = [](const char* json) {
        return VTShareCollection::collectionWithDictionary(QJsonDocument::fromJson(json).object());
    };
    auto fromText = parse(R"({"id":"42"})");
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->collectionID, 42);
    // Without a slug or title, both fall back to the id as text.
    EXPECT_EQ(fromText->slug, QStringLiteral("42"));
    EXPECT_EQ(fromText->title, QStringLiteral("42"));
    // Zero is a valid id, so a failed conversion such as "abc" must give no collection instead of
    // id 0.
    EXPECT_EQ(parse(R"({"id":"0"})")->collectionID, 0);
    EXPECT_FALSE(parse(R"({"id":"abc"})"));
    EXPECT_FALSE(parse(R"({"title":"x"})"));
    // Empty strings count as missing: the display title uses the id 7 and adds the blog suffix.
    auto blog = parse(R"({"id":7,"title":"","display_mode":"blog","slug":""})");
    EXPECT_EQ(blog->displayTitle(), QStringLiteral("7 (Blog)"));
    auto full = parse(R"({"id":9,"slug":"s","title":"T","visibility":"public","feed_enabled":1,
                          "url":"https://x.example/c","documents_count":3,"updated_at":"2025-01-02T03:04:05Z"})");
    auto back = VTShareCollection::collectionWithDictionary(full->dictionaryRepresentation());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, QStringLiteral("T"));
    EXPECT_TRUE(back->feedEnabled);
    EXPECT_EQ(back->documentsCount, 3u);
    EXPECT_EQ(back->updatedAt, full->updatedAt);
}

TEST(PublishRegistry, LoadSkipsBadEntriesAndLaterIdWins) {
    const QString path = testsupport::scratchDir() + "/share-publishes.json";
    testsupport::writeFile(path, R"([
        {"private_id":"","title":"skip"},
        {"private_id":"p1","title":"old"},
        {"private_id":"p1","title":"new","last_published_at":"2024","microblog_published_at":"2024-05-06T07:08:09.250Z"},
        7])");
    VTPublishRegistry registry(path);
    // Of four entries, the empty id and the bare 7 are skipped and the two "p1" entries collapse
    // into one.
    ASSERT_EQ(registry.allRecords().size(), 1);
    const auto r = registry.recordForPrivateID("p1");
    EXPECT_EQ(r->title, QStringLiteral("new"));
    // A bare year does not parse as a timestamp; the date stays unset but the record is kept.
    EXPECT_FALSE(r->lastPublishedAt);
    EXPECT_TRUE(r->microblogPublishedAt);

    // The root must be an array, so a lone object loads as an empty registry.
    testsupport::writeFile(path, R"({"private_id":"x"})");
    VTPublishRegistry objectFile(path);
    EXPECT_TRUE(objectFile.allRecords().isEmpty());
}

TEST(PublishRegistry, SavesFindsByStandardisedPathAndMergesRemote) {
    const QString path = testsupport::scratchDir() + "/share-publishes.json";
    VTPublishRegistry registry(path);
    VTPublishRecord r;
    r.privateID = "p1";
    r.title = "Mine";
    r.documentPath = "/home/u/doc.md";
    r.collectionIDs = QJsonArray();
    r.libraryPath = QString();
    ASSERT_TRUE(registry.saveRecord(r));
    // Reading the file directly shows that saveRecord has written to disk by the time it returns.
    // Empty collections and an empty library path are left out, whereas allow_remix is written
    // although the test never sets it.
    const QJsonObject written = QJsonDocument::fromJson(testsupport::readFile(path)).array().at(0).toObject();
    EXPECT_FALSE(written.contains("collection_ids"));
    EXPECT_FALSE(written.contains("library_path"));
    EXPECT_TRUE(written.contains("allow_remix"));
    EXPECT_TRUE(registry.recordForDocumentURL(QUrl::fromLocalFile("/home/u/./doc.md")));
    EXPECT_FALSE(registry.removeRecordWithPrivateID("nope"));

    VTPublishRecord remote;
    remote.privateID = "p1";  // no title: the local title is cleared
    VTPublishRecord other;
    other.privateID = "p2";
    other.documentPath = "/elsewhere.md";
    // For a known id the remote title wins even when empty, but the local document path survives.
    // An unknown id is added without its document path. The merge is also saved, since the fresh
    // registry below finds both records.
    registry.applyRemoteMetadataFromRecords({remote, other});
    EXPECT_EQ(registry.recordForPrivateID("p1")->title, QString());
    EXPECT_EQ(registry.recordForPrivateID("p1")->documentPath, QStringLiteral("/home/u/doc.md"));
    EXPECT_FALSE(registry.recordForPrivateID("p2")->documentPath);
    // A fresh registry reads back what was written.
    VTPublishRegistry again(path);
    EXPECT_EQ(again.allRecords().size(), 2);
}

// A title must not be able to steer the import out of its folder or hide the file, so separators
// and leading dots go: "../../etc/passwd" becomes "etcpasswd". The 200-character cut applies
// before the suffix, giving 209 characters at most for the long row.
TEST(PublishedLibraryOpener, ImportNamesAndLocalFiles) {
    struct Case {
        QString title;
        QString name;
    } cases[] = {{"Notes.md", "Notes.textpack"},
                 {"", "Untitled.textpack"},
                 {"../../etc/passwd", "etcpasswd.textpack"},
                 {"..hidden", "hidden.textpack"},
                 {QString(300, u'x'), QString(200, u'x') + ".textpack"}};
    for (const Case& c : cases) {
        VTPublishRecord r;
        r.title = c.title;
        EXPECT_EQ(VTPublishedLibraryOpener::defaultImportFilenameForRecord(r), c.name) << c.title.toStdString();
    }
    VTPublishRecord folder;
    // The path names a directory, which must not be taken for a local document file.
    folder.documentPath = testsupport::scratchDir();
    EXPECT_FALSE(VTPublishedLibraryOpener::existingLocalFileForRecord(folder));
}

TEST(ShareHTTPAPIClient, PrivateIdsMustBeOneSegment) {
    // Empty, dot-only, separator and control-character ids are refused; the accepted id below
    // shows that hyphens and spaces are allowed.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\x01"}) EXPECT_FALSE(VTShareHTTPAPIClient::isAcceptablePrivateID(bad)) << bad;
    EXPECT_TRUE(VTShareHTTPAPIClient::isAcceptablePrivateID("abc-123 x"));
}
