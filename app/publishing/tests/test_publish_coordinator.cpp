// One publish end to end through the coordinator, with a fake bundle and a fake service.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "FakeShareService.h"
#include "PublishingTestSupport.h"
#include "app/publishing/VTPublishCoordinator.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

using fakeshare::Request;
using fakeshare::Response;
using pubtest::Environment;

namespace {

// Writes a bundle of a given size in the private temp folder, as the document builder does.
class SizedBundle : public VTPublishBundleBuilding {
  public:
    explicit SizedBundle(qint64 size) : m_size(size) {}
    std::optional<QString> buildBundleForOptions(const VTPublishOptions&, VTShareError*) override {
        ++builds;
        // The name depends on this builder's own count, so the first build of any SizedBundle is
        // vantry-share-1.textpack. A test with two builders therefore checks that the first file
        // is gone before the second one builds.
        path = QDir(platform::privateTempFolder()).filePath(QStringLiteral("vantry-share-%1.textpack").arg(builds));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Sets the length without putting the content together in memory, which keeps the 60 MB
        // case cheap.
        f.resize(m_size);
        return path;
    }
    int builds = 0;
    QString path;

  private:
    qint64 m_size;
};

struct Result {
    bool done = false;
    std::optional<VTPublishRecord> record;
    VTShareError error;
};

// Runs one publish to its end and hands back what the completion got. An empty existing means a
// first publish; otherwise it is the private ID of the copy to update.
Result publish(VTPublishRegistry& registry, std::shared_ptr<VTPublishBundleBuilding> builder, qint64 limit,
               const QString& existing, const QString& documentPath) {
    auto& account = VTShareAccount::sharedAccount();
    auto coordinator = std::make_shared<VTPublishCoordinator>(VTShareHTTPAPIClient::create(account), registry, account,
                                                              builder, limit);
    // Shared with the completion, so an answer that comes after the wait below has given up still
    // writes into living memory.
    auto out = std::make_shared<Result>();
    coordinator->publish(VTPublishOptions::defaultOptionsWithTitle("Title", false), existing, documentPath,
                         [out](std::optional<VTPublishRecord> r, VTShareError e) {
                             out->record = r;
                             out->error = e;
                             out->done = true;
                         });
    // A timeout fails the test but does not stop it; the caller then gets a Result with done still
    // false and no record.
    EXPECT_TRUE(testsupport::waitUntil([&] { return out->done; }));
    return *out;
}

}  // namespace

TEST(PublishCoordinator, SizeLimitIsInclusive) {
    Environment env;
    fakeshare::Service service([](const Request&) { return Response{201, R"({"private_id":"new"})"}; });
    Environment::connect(service.baseURL());
    VTPublishRegistry registry(testsupport::scratchDir() + "/r.json");
    auto exact = std::make_shared<SizedBundle>(1000);
    // 1000 bytes against a limit of 1000 passes, and 1001 below is refused with code 7. In both
    // cases the bundle file must be gone afterwards.
    EXPECT_TRUE(publish(registry, exact, 1000, {}, "/d.md").record);
    EXPECT_FALSE(QFile::exists(exact->path));
    auto over = std::make_shared<SizedBundle>(1001);
    const Result refused = publish(registry, over, 1000, {}, "/d.md");
    EXPECT_EQ(refused.error.code, 7);
    EXPECT_FALSE(QFile::exists(over->path));
    // One request for two publishes: the size is checked before anything is sent.
    EXPECT_EQ(service.requests().size(), 1);

    // 60 × 1048576 is 62,914,560 bytes and reads as 60.0 MB, so the message counts a megabyte as
    // 1048576 bytes.
    auto big = std::make_shared<SizedBundle>(60LL * 1048576);
    EXPECT_EQ(publish(registry, big, VTPublishCoordinator::kDefaultMaximumBundleBytes, {}, "/d.md").error.message,
              QStringLiteral("This document bundles to 60.0 MB, over the 50 MB publish limit."));
}

TEST(PublishCoordinator, DisconnectedAccountBuildsNothing) {
    Environment env;
    // Environment may leave the account in either state, so the test disconnects it itself. The
    // refusal has to come before the builder is asked, which the build count of 0 shows.
    VTShareAccount::sharedAccount().disconnect();
    VTPublishRegistry registry(testsupport::scratchDir() + "/r.json");
    auto builder = std::make_shared<SizedBundle>(10);
    const Result r = publish(registry, builder, 1000, {}, {});
    EXPECT_EQ(r.error.code, 2);
    EXPECT_EQ(builder->builds, 0);
}

TEST(PublishCoordinator, VanishedCopyIsPublishedAnewWithTheDocumentPath) {
    Environment env;
    // An update is sent as PATCH and finds nothing; the request that follows creates the document
    // under a new ID.
    fakeshare::Service service([](const Request& r) {
        if (r.method == "PATCH") return Response{404, "{}"};
        return Response{201, R"({"private_id":"fresh","url":"https://share.example/d/fresh"})"};
    });
    Environment::connect(service.baseURL());
    VTPublishRegistry& registry = VTPublishRegistry::sharedRegistry();
    VTPublishRecord old;
    old.privateID = "gone";
    old.contentHash = "h1";
    old.documentPath = "/old/path.md";
    // The stored record supplies the content hash sent as If-Match. Its old document path must not
    // carry over to the new copy.
    registry.saveRecord(old);
    auto builder = std::make_shared<SizedBundle>(10);
    const Result r = publish(registry, builder, 1000, "gone", "/home/u/doc.md");
    ASSERT_TRUE(r.record) << r.error.message.toStdString();
    EXPECT_EQ(r.record->privateID, QStringLiteral("fresh"));
    EXPECT_EQ(r.record->title, QStringLiteral("Title"));  // the options' title for an untitled answer
    EXPECT_EQ(registry.recordForPrivateID("fresh")->documentPath, QStringLiteral("/home/u/doc.md"));
    // The old ID is dropped from the registry, or the document would have two records, one of them
    // for a copy the service no longer has.
    EXPECT_FALSE(registry.recordForPrivateID("gone"));
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests()[0].headers.value("if-match"), "h1");
    EXPECT_EQ(service.requests()[0].path(), "/api/v1/documents/gone");
    EXPECT_FALSE(QFile::exists(builder->path));
}

TEST(PublishCoordinator, RejectedCredentialsDisconnectAndConflictsLeaveThingsAlone) {
    Environment env;
    // Captured by reference, so the same service answers 409 first and 401 once the test changes
    // the number.
    int status = 409;
    fakeshare::Service service([&status](const Request&) {
        return Response{status, R"({"content_hash":"h9","updated_by_device_label":"Laptop"})"};
    });
    Environment::connect(service.baseURL());
    VTPublishRegistry& registry = VTPublishRegistry::sharedRegistry();
    VTPublishRecord mine;
    mine.privateID = "p";
    registry.saveRecord(mine);
    // A conflict comes back as code 4 with the other device's label in userInfo. Login and record
    // both stay, so the user can still decide what to do with the copy.
    const Result conflict = publish(registry, std::make_shared<SizedBundle>(10), 1000, "p", "/d.md");
    EXPECT_EQ(conflict.error.code, 4);
    EXPECT_EQ(conflict.error.userInfo.value("VTShareDeviceLabel").toString(), QStringLiteral("Laptop"));
    EXPECT_TRUE(VTShareAccount::sharedAccount().isConnected());
    EXPECT_TRUE(registry.recordForPrivateID("p"));

    // A 401 gives code 2, the same as publishing while disconnected, and here the account is
    // disconnected as well.
    status = 401;
    const Result rejected = publish(registry, std::make_shared<SizedBundle>(10), 1000, "p", "/d.md");
    EXPECT_EQ(rejected.error.code, 2);
    EXPECT_FALSE(VTShareAccount::sharedAccount().isConnected());
}
