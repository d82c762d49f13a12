// The HTTP client against a fake service on 127.0.0.1: requests, multipart bodies, pagination,
// status mapping, stalls, broken JSON, and TLS with a certificate only the test trusts.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include "FakeShareService.h"
#include "PublishingTestSupport.h"
#include "app/publishing/VTPublishCoordinator.h"
#include "app/publishing/VTPublishMenuController.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

using fakeshare::Request;
using fakeshare::Response;
using pubtest::Environment;

namespace {

// Holds what a callback delivered, so a test can look at it after the wait. A false `done` means
// no callback came, which an empty `value` alone could not tell from a reported failure.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    VTShareError error;
};

// Writes the same scratch path on each call, replacing the earlier bundle. Sizes up to 16 take
// that many bytes from the literal, which is exactly 16 long, so the default of 5 gives the four
// signature bytes and one "z". A larger size only sets the file's length.
QString bundleFile(qint64 size = 5) {
    const QString path = testsupport::scratchDir() + "/b.textpack";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    if (size <= 16) f.write(QByteArray("PK\x03\x04zzzzzzzzzzzz", int(size)));
    else f.resize(size);
    return path;
}

// Lists the request bodies that the client has on disk. An upload is built in a file first, so a
// name still listed after the callback means that the client did not clean up.
QStringList bodyFilesInTemp() {
    return QDir(platform::privateTempFolder()).entryList({"vantry-share-*.body"}, QDir::Files);
}

std::shared_ptr<VTShareHTTPAPIClient> client() {
    return VTShareHTTPAPIClient::create(VTShareAccount::sharedAccount());
}

// Turns the asynchronous call into a blocking one. The local `c` keeps a reference to the client
// until the wait is over, and the callback holds its own reference to `out`, so a callback that
// comes after the wait has given up still writes to live memory.
Outcome<VTPublishRecord> createDocument(const VTPublishOptions& options, const QString& bundle) {
    auto c = client();
    auto out = std::make_shared<Outcome<VTPublishRecord>>();
    c->createDocument(bundle, options, [out](std::optional<VTPublishRecord> r, VTShareError e) {
        out->value = r;
        out->error = e;
        out->done = true;
    });
    // A wait that runs out is recorded as a failure but does not stop the function. The caller
    // then gets an outcome with `done` false and no value.
    EXPECT_TRUE(testsupport::waitUntil([&] { return out->done; }));
    return *out;
}

Outcome<QList<VTPublishRecord>> list(const QString& query = QString()) {
    auto c = client();
    auto out = std::make_shared<Outcome<QList<VTPublishRecord>>>();
    c->listDocumentsWithQuery(query, [out](std::optional<QList<VTPublishRecord>> r, VTShareError e) {
        out->value = r;
        out->error = e;
        out->done = true;
    });
    // The longer limit is for listings that need many round trips, such as the 200 pages served
    // one after another below, or one very large answer.
    EXPECT_TRUE(testsupport::waitUntil([&] { return out->done; }, std::chrono::seconds(60)));
    return *out;
}

}  // namespace

TEST(ShareHTTPAPIClient, CreateSendsTheMultipartFormFromAFileThenRemovesIt) {
    Environment env;
    fakeshare::Service service([](const Request&) {
        return Response{201, R"({"private_id":"p-1","id":"pub","url":"https://share.example/d/pub","title":"Hi"})"};
    });
    Environment::connect(service.baseURL());
    VTPublishOptions options = VTPublishOptions::defaultOptionsWithTitle("Hi", false);
    options.collectionID = 12;
    // Both the collection's ID and its slug are set. The expected body below has a
    // `document[collection_id]` field and none for the slug, so the ID wins.
    options.collectionSlug = "ignored";
    // Given in UTC, so the form must carry exactly 2025-03-04T05:06:07Z whatever time zone the
    // test runs in.
    options.publishedAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const auto out = createDocument(options, bundleFile());
    ASSERT_TRUE(out.value) << out.error.message.toStdString();
    EXPECT_EQ(out.value->privateID, QStringLiteral("p-1"));
    // The reply holds no time at all, so the client has to fill in this one itself.
    EXPECT_TRUE(out.value->lastPublishedAt);
    ASSERT_EQ(service.requests().size(), 1);
    const Request& r = service.requests().first();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path(), "/api/v1/documents");
    EXPECT_EQ(r.headers.value("authorization"), "Bearer tok-SECRET-1");
    EXPECT_EQ(r.headers.value("x-device-key"), "dev-SECRET-2");
    const QByteArray type = r.headers.value("content-type");
    // The boundary is a fixed prefix and 36 characters of upper-case hex digits and hyphens. That
    // part is not known ahead, so it is captured here and used to build the expected body.
    const QRegularExpression boundaryPattern("^multipart/form-data; boundary=(VantryShare-[0-9A-F-]{36})$");
    const auto m = boundaryPattern.match(QString::fromLatin1(type));
    ASSERT_TRUE(m.hasMatch()) << type.toStdString();
    const QByteArray b = "--" + m.captured(1).toLatin1();
    // The body is compared byte for byte, which fixes the order of the fields, the CRLF line ends,
    // the file as the last part and the two hyphens that close the form. Adding a field or moving
    // one in the client means changing this text too.
    const QByteArray expected =
        b + "\r\nContent-Disposition: form-data; name=\"document[visibility]\"\r\n\r\nunlisted\r\n" +
        b + "\r\nContent-Disposition: form-data; name=\"document[title]\"\r\n\r\nHi\r\n" +
        b + "\r\nContent-Disposition: form-data; name=\"document[allow_remix]\"\r\n\r\nfalse\r\n" +
        b + "\r\nContent-Disposition: form-data; name=\"document[reading_style]\"\r\n\r\neditorial\r\n" +
        b + "\r\nContent-Disposition: form-data; name=\"document[collection_id]\"\r\n\r\n12\r\n" +
        b + "\r\nContent-Disposition: form-data; name=\"document[published_at]\"\r\n\r\n2025-03-04T05:06:07Z\r\n" +
        b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"b.textpack\"\r\nContent-Type: application/zip\r\n\r\n"
            "PK\x03\x04z\r\n" +
        b + "--\r\n";
    EXPECT_EQ(r.body, expected);
    // By the time the callback has run, the body file must be gone, not merely due for removal.
    EXPECT_TRUE(bodyFilesInTemp().isEmpty());
}

TEST(ShareHTTPAPIClient, StatusMappingAndBrokenBodies) {
    Environment env;
    // One reply and the error it must become. The code and the message are checked apart because
    // they do not vary together: both 400 replies give the same sentence, but only
    // `device_key_required` gives code 3. For 422 the service's own reason is added when the body
    // can be parsed, and left out when it is "nonsense". A 201 that cannot be read, or that lacks
    // `private_id`, is reported as an unexpected response with status 0.
    struct Case {
        int status;
        QByteArray body;
        int code;
        QString message;
    } cases[] = {
        {400, R"({"error":"device_key_required"})", 3, "Vantry's connection to Vantry Share is incomplete. Reconnect the account."},
        {400, R"({"error":"other"})", 1, "Vantry's connection to Vantry Share is incomplete. Reconnect the account."},
        {401, "", 2, "Vantry Share rejected this computer's credentials. Reconnect the account."},
        {403, "", 1, "Vantry Share returned an unexpected response (403)."},
        {302, "", 1, "Vantry Share returned an unexpected response (302)."},
        {422, R"({"error":"too big"})", 5, "Vantry Share could not accept this document: too big"},
        {422, "nonsense", 5, "Vantry Share could not accept this document."},
        {500, "", 6, "Vantry Share is not responding correctly. Try again later."},
        {503, "", 6, "Vantry Share is not responding correctly. Try again later."},
        {201, "{broken", 1, "Vantry Share returned an unexpected response (0)."},
        {201, R"({"id":"no private id"})", 1, "Vantry Share returned an unexpected response (0)."},
    };
    for (const Case& c : cases) {
        // Each case gets its own service, so the account has to be connected again to the new base
        // address before the client is made. Capturing `c` by reference is fine because the
        // service ends with the same pass of the loop.
        fakeshare::Service service([&c](const Request&) { return Response{c.status, c.body}; });
        Environment::connect(service.baseURL());
        const auto out = createDocument(VTPublishOptions::defaultOptionsWithTitle("x", false), bundleFile());
        EXPECT_FALSE(out.value);
        // Even a success status with an unusable body belongs to this domain. `VTShareNetwork` is
        // kept for exchanges that did not give a complete answer, as the tests below show.
        EXPECT_EQ(out.error.domain, QStringLiteral("VTShareAPI")) << c.status;
        EXPECT_EQ(out.error.code, c.code) << c.status;
        EXPECT_EQ(out.error.message, c.message) << c.status;
    }
    // The conflict mapping is called directly, without a request. The hash is a string and is
    // passed on in `userInfo`, while the device label is the number 7, so it is left out instead
    // of being turned into text.
    const VTShareError conflict = VTShareAPIErrors::errorForStatusCode(
        409, R"({"content_hash":"h2","updated_by_device_label":7})");
    EXPECT_EQ(conflict.code, 4);
    EXPECT_EQ(conflict.userInfo.value("VTShareContentHash").toString(), QStringLiteral("h2"));
    EXPECT_FALSE(conflict.userInfo.contains("VTShareDeviceLabel"));
    // Checked once after the loop: failed uploads must remove their body files just as the
    // successful one does.
    EXPECT_TRUE(bodyFilesInTemp().isEmpty());
}

TEST(ShareHTTPAPIClient, AStalledReplyTimesOutAsANetworkError) {
    Environment env;
    // Half a second keeps the test short. The setting is in place before the client is created and
    // the request starts.
    Environment::defaults().setDouble(0.5, "VTShareRequestTimeout");
    // The last field makes the fake service hold back its answer, so the client's own time-out is
    // what has to end the request.
    fakeshare::Service service([](const Request&) { return Response{200, {}, {}, true}; });
    Environment::connect(service.baseURL());
    const auto out = createDocument(VTPublishOptions::defaultOptionsWithTitle("x", false), bundleFile());
    EXPECT_FALSE(out.value);
    EXPECT_EQ(out.error.domain, QStringLiteral("VTShareNetwork"));
    EXPECT_TRUE(bodyFilesInTemp().isEmpty());
}

// The time-out counts the time without any progress, not the whole transfer: an answer that
// keeps coming, slowly, over longer than the time-out is read whole.
TEST(ShareHTTPAPIClient, ASlowAnswerThatKeepsComingIsNotCutOff) {
    Environment env;
    // One second is the limit that the slow answer has to outlast. A timer over the whole transfer
    // would fail this test, and one that starts again whenever data arrives passes it.
    Environment::defaults().setDouble(1.0, "VTShareRequestTimeout");
    const QByteArray page = R"([{"private_id":"slow-1","title":"Slow"},{"private_id":"slow-2","title":"Steady"}])";
    fakeshare::Service service([&](const Request&) { return Response::trickled(200, page, 16, 200); });
    Environment::connect(service.baseURL());
    const auto out = list();
    ASSERT_TRUE(out.value) << out.error.message.toStdString();
    // Both entries must be there, so an answer that was cut short and read as an empty or partial
    // list would be noticed.
    EXPECT_EQ(out.value->size(), 2);
}

// An answer past the bound (a broken or hostile service) is cut off as a network error, with
// and without its length given ahead.
TEST(ShareHTTPAPIClient, AnAnswerPastTheBoundIsAnError) {
    Environment env;
    // Blanks between brackets are a valid empty JSON array. The size is therefore the only reason
    // to refuse this answer: without the bound it would read as a successful listing with no
    // entries.
    const QByteArray huge = "[" + QByteArray(int(VTShareHTTPAPIClient::kMaxResponseBytes) + 1024, ' ') + "]";
    fakeshare::Service service([&](const Request&) { return Response{200, huge}; });
    Environment::connect(service.baseURL());
    const auto out = list();
    // Makes sure that the client reported the failure itself, since a wait that ran out would
    // leave the value empty as well.
    EXPECT_TRUE(out.done);
    EXPECT_FALSE(out.value);
    EXPECT_EQ(out.error.domain, QStringLiteral("VTShareNetwork"));
    EXPECT_TRUE(out.error.message.contains("larger than 16 MB")) << out.error.message.toStdString();
}

TEST(ShareHTTPAPIClient, ListingFollowsLinksUpTo200Pages) {
    Environment env;
    // Counts the requests that reach the service. It is declared before the service because the
    // handler writes to it by reference.
    int served = 0;
    fakeshare::Service service([&served](const Request& r) {
        ++served;
        // Each page differs from the others: the first holds p1 with the time 1700000001 and links
        // to page 2, the second holds p2 and links to page 3. Since there is always a next link,
        // only the client's own limit can end the listing.
        const QByteArray entry = "[{\"private_id\":\"p" + QByteArray::number(served) + "\",\"updated_at\":" +
                                 QByteArray::number(1700000000 + served) + "}]";
        // Every page points at the next: relative, unquoted, after a "last" part.
        return Response{200, entry, {{"Link", "<" + r.path() + "?page=" + QByteArray::number(served + 1) + ">; rel=next, <x>; rel=\"last\""}}};
    });
    Environment::connect(service.baseURL());
    const auto out = list();
    // Going over the limit fails the whole listing. The entries of the 200 pages already read are
    // not handed over as a partial result.
    EXPECT_FALSE(out.value);
    EXPECT_EQ(out.error.message, QStringLiteral("Vantry Share pagination exceeded 200 pages."));
    // The count shows that the limit is applied before the next request: page 201 is linked to but
    // never asked for.
    EXPECT_EQ(served, 200);

    // A next page elsewhere ends the listing.
    service.setHandler([](const Request&) {
        return Response{200, "[]", {{"Link", "<https://evil.test/documents?page=2>; rel=\"next\""}}};
    });
    // A next link has to stay with the service the account is connected to. Following it to
    // another host would send the account's credentials there, so the listing fails instead.
    EXPECT_EQ(list().error.message, QStringLiteral("Vantry Share returned an invalid pagination URL."));

    // Two pages, then the end: newest first over the whole list; broken JSON reads as no entries.
    int page = 0;
    // The handler goes by the count of requests and not by the page number in the query, so the
    // three answers come in a fixed order.
    service.setHandler([&page, &service](const Request&) {
        ++page;
        // The second entry has an `id` but no `private_id`. It is dropped without failing the
        // page, which is why two entries are expected in the end and not three.
        if (page == 1)
            return Response{200, R"([{"private_id":"old","updated_at":"2020-01-01T00:00:00Z"},{"id":"dropped"}])",
                            {{"Link", QStringLiteral("<%1/documents?page=2>; rel=\"next\"").arg(service.baseURL()).toUtf8()}}};
        // This page tries two odd but valid forms: a time with a fraction of a second and a field
        // that is null. Neither may cost the entry.
        if (page == 2) return Response{200, R"([{"private_id":"new","updated_at":"2024-01-01T00:00:00.5Z","snippet":null}])",
                                       {{"Link", QStringLiteral("<%1/documents?page=3>; rel=\"next\"").arg(service.baseURL()).toUtf8()}}};
        // The third answer has no Link header, so it ends the listing. Its broken body counts as
        // an empty page here, whereas a broken reply to a create is an error.
        return Response{200, "{not json"};
    });
    const auto two = list();
    ASSERT_TRUE(two.value) << two.error.message.toStdString();
    ASSERT_EQ(two.value->size(), 2);
    // "new" arrived on the second page but is dated 2024 against 2020 for "old", so the sorting
    // must happen after all the pages are joined.
    EXPECT_EQ(two.value->at(0).privateID, QStringLiteral("new"));
}

TEST(ShareHTTPAPIClient, SearchTrimsAndOtherEndpoints) {
    Environment env;
    // The order of the checks matters for `/folders`: the GET is answered first, so that what
    // reaches the next line is the request that creates a folder.
    fakeshare::Service service([](const Request& r) {
        if (r.path().endsWith("/collections")) return Response{200, R"([{"id":1,"title":"Blog"},{"id":"x"},5])"};
        if (r.path().endsWith("/folders") && r.method == "GET") return Response{200, R"([{"path":"Work"},"Home"])"};
        if (r.path().endsWith("/folders")) return Response{201, "{}"};
        if (r.path().endsWith("/microblog")) return Response{200, R"({"microblog_url":"https://micro.example/p/1"})"};
        return Response{200, "[]"};
    });
    Environment::connect(service.baseURL());
    // The blanks and the line end around the words are trimmed before encoding, which gives
    // `q=hello%20world`. The second query is nothing but blanks, so it becomes a plain listing
    // with no query at all.
    list("  hello world\n");
    list("   ");
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests()[0].query(), "q=hello%20world&limit=50&page=1");
    EXPECT_EQ(service.requests()[1].query(), "");

    auto c = client();
    // The flag is shared by the calls below and must be set back to false before each one, or the
    // wait would end at once on the previous answer.
    bool done = false;
    QList<VTShareCollection> collections;
    c->listCollections([&](auto list, VTShareError) { collections = list.value_or(QList<VTShareCollection>()); done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    // Of the three items, one has a text where the number of the collection belongs and one is not
    // an object. Both are skipped, and the good one is kept.
    EXPECT_EQ(collections.size(), 1);

    done = false;
    QStringList folders;
    c->listFolders([&](auto list, VTShareError) { folders = list.value_or(QStringList()); done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    // A folder may come as an object with a `path` or as a bare string. Both forms are read, and
    // the service's order is kept.
    EXPECT_EQ(folders, (QStringList{"Work", "Home"}));

    done = false;
    std::optional<QString> created;
    c->createFolder("Work/Client A", [&](auto path, VTShareError) { created = path; done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    // The service answered with an empty object, so the path handed back is the one that was asked
    // for.
    EXPECT_EQ(created, QStringLiteral("Work/Client A"));
    EXPECT_EQ(QJsonDocument::fromJson(service.requests().last().body).object().value("folder").toObject().value("path").toString(),
              QStringLiteral("Work/Client A"));
    const qsizetype before = service.requests().size();
    VTShareError invalid;
    // The slash at the end leaves the last folder name empty. There is no wait before the checks,
    // so the callback has to run before `createFolder` returns, and the unchanged request count
    // shows that nothing was sent.
    c->createFolder("Work/", [&](auto, VTShareError e) { invalid = e; });
    EXPECT_EQ(invalid.code, 5);
    EXPECT_EQ(service.requests().size(), before);

    done = false;
    QUrl post;
    c->postToMicroblog("id with/slash", "full", [&](QUrl u, VTShareError e) { post = u; invalid = e; done = true; });
    EXPECT_TRUE(done);  // refused before anything is sent
    EXPECT_EQ(invalid.message, QStringLiteral("Missing document identifier."));
    done = false;
    c->postToMicroblog("p 1", "", [&](QUrl u, VTShareError) { post = u; done = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return done; }));
    EXPECT_EQ(post, QUrl("https://micro.example/p/1"));
    // A blank in the identifier is allowed and is percent-encoded, so "p 1" stays one segment of
    // the path. An identifier with a slash would add a segment, and is refused above.
    EXPECT_EQ(service.requests().last().path(), "/api/v1/documents/p%201/microblog");
    // The empty second argument adds no field, so the body is an empty JSON object.
    EXPECT_EQ(service.requests().last().body, "{}");
}

TEST(ShareHTTPAPIClient, PlainHTTPOnlyWhenTheTestOptionAllowsIt) {
    Environment env;
    fakeshare::Service service([](const Request&) { return Response{200, "[]"}; });
    Environment::connect(service.baseURL());
    // Empty options take away the allowance for plain HTTP under which the other tests reach the
    // fake service. This has to come after the environment is set up.
    VTShareHTTPAPIClient::setDefaultTransportOptions({});
    const auto out = list();
    EXPECT_FALSE(out.value);
    // The refusal happens in the client: no request reaches the service, so no credentials travel
    // unencrypted.
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST(ShareHTTPAPIClient, LoginAndPublishOverTLSWithTheTestCertificate) {
    Environment env;
    const auto [key, certificate] = fakeshare::makeCertificate(testsupport::scratchDir());
    // An empty key means that the certificate could not be made. Going on would start the service
    // without TLS material and fail later for a less clear reason.
    ASSERT_FALSE(key.isEmpty());
    fakeshare::Service service([](const Request&) { return Response{201, R"({"private_id":"tls-1"})"}; }, key, certificate);
    // Trust only the test's own certificate, over HTTPS alone.
    VTShareHTTPAPIClient::TransportOptions options;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // This replaces the list of authorities and does not add to it, so the system's own roots play
    // no part in the first half of the test.
    tls.setCaCertificates({QSslCertificate(certificate, QSsl::Pem)});
    options.sslConfiguration = tls;
    VTShareHTTPAPIClient::setDefaultTransportOptions(options);
    // The login link is accepted only if the host of its `api_base` is on this list, so the fake
    // service's address has to be put there first.
    Environment::defaults().setObject(QVariantList{"127.0.0.1"}, "VTShareAllowedAPIHosts");

    const QString base = service.baseURL("https");
    // The order matters: the reset drops state left by earlier tests, the connect command records
    // that a login was asked for, and the answer is queued before the link brings up the question.
    // A link without the connect command before it is refused.
    VTPublishMenuController::resetForTesting();
    VTPublishMenuController::connectVantryShare();
    env.prompter->answer(1000);
    VTShareLoginURLHandler::handleLoginURL("x-vantry-3://login?api_token=tok&device_key=dev&label=TLS&api_base=" +
                                           QString::fromLatin1(QUrl::toPercentEncoding(base)));
    ASSERT_TRUE(VTShareAccount::sharedAccount().isConnected()) << env.prompter->messages().join("|").toStdString();
    const auto out = createDocument(VTPublishOptions::defaultOptionsWithTitle("x", false), bundleFile());
    ASSERT_TRUE(out.value) << out.error.message.toStdString();
    EXPECT_EQ(out.value->privateID, QStringLiteral("tls-1"));

    // Without trusting it, the same server is refused before any request is read.
    VTShareHTTPAPIClient::setDefaultTransportOptions({});
    // The count is taken after the successful upload, so the last check sees only the second
    // attempt. The handshake fails before any HTTP is sent, hence a network error and not a
    // status.
    const qsizetype before = service.requests().size();
    const auto refused = createDocument(VTPublishOptions::defaultOptionsWithTitle("x", false), bundleFile());
    EXPECT_FALSE(refused.value);
    EXPECT_EQ(refused.error.domain, QStringLiteral("VTShareNetwork"));
    EXPECT_EQ(service.requests().size(), before);
}
