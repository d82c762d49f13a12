// The running instance's socket: the wire format, the replies, and requests that are too large,
// garbled or too slow, after which the server keeps serving.
#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

#include "platform/core/InstanceChannel.h"
#include "platform/core/StandardFolders.h"
#include "tests/support/TestSupport.h"

using namespace platform::instance;
using namespace std::chrono_literals;

namespace {

// Sets the permissions explicitly, so the result does not depend on the umask or on how the
// scratch folder was made.
QString privateDir(const char* name, QFile::Permissions permissions) {
    const QString dir = testsupport::scratchDir(name);
    QFile::setPermissions(dir, permissions);
    return dir;
}

// Together these are mode 0700. The execute bit is what lets the owner enter a folder.
const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Forwards on a worker thread while the main loop serves.
ForwardResult forward(const QString& socket, const QStringList& arguments) {
    // The forwarding call blocks until a reply comes, and the server answers from this thread's
    // event loop, so calling it here directly would leave nobody to serve it. The call gives up
    // after 5 seconds, before the 10 second wait ends, which keeps the join from hanging.
    ForwardResult result;
    bool done = false;
    std::thread worker([&] {
        result = forwardToRunningInstance(socket, arguments, 5000);
        done = true;
    });
    testsupport::waitUntil([&] { return done; }, 10s);
    worker.join();
    return result;
}

// Writes raw bytes and reads the reply code (-1 when none came).
int rawRequest(const QString& socket, const QByteArray& bytes) {
    // Here the client shares the thread with the server, so it waits through waitUntil instead of
    // the socket's own blocking calls.
    QLocalSocket client;
    client.connectToServer(socket);
    if (!testsupport::waitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }, testsupport::kEndsWithin))
        return -1;
    client.write(bytes);
    client.flush();
    if (!testsupport::waitUntil([&] { return client.bytesAvailable() > 0; }, testsupport::kEndsWithin)) return -1;
    // The byte is read as unsigned, so a code above 127 cannot be mistaken for the -1 that means
    // no reply.
    return quint8(client.read(1).at(0));
}

}  // namespace

TEST(InstanceChannel, FolderIsPrivateOrFallsBack) {
    const QString runtime = privateDir("rt", kOwnerOnly);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    const QString folder = instanceFolder();
    EXPECT_EQ(folder, runtime + "/vantry");
    struct stat st {};
    // A successful stat shows that asking for the folder also created it.
    ASSERT_EQ(stat(folder.toLocal8Bit().constData(), &st), 0);
    // The mask strips the file type bits and leaves the permissions, which must be exactly 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others can enter is not used.
    const QString open = privateDir("rt-open", kOwnerOnly | QFile::ReadOther | QFile::ExeOther);
    qputenv("XDG_RUNTIME_DIR", open.toLocal8Bit());
    EXPECT_EQ(instanceFolder(), platform::privateTempFolder());
    // Without the variable the same fallback is used. Unsetting it also keeps the scratch path
    // from leaking into later tests.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(instanceFolder(), platform::privateTempFolder());
}

TEST(InstanceChannel, RequestReachesTheHandlerAndTheReplyCarriesItsReason) {
    const QString socket = socketPathIn(privateDir("rt", kOwnerOnly));
    EXPECT_EQ(forwardToRunningInstance(socket, {"/a.md"}).status, ForwardStatus::NoInstance);
    // A socket file left by a killed run is replaced.
    QFile(socket).open(QIODevice::WriteOnly);
    // The plain file just created at the socket path would make an ordinary bind fail, so listen
    // has to clear it away first.
    InstanceServer server;
    ASSERT_TRUE(server.listen(socket));
    QStringList received;
    // The handler runs inside the wait in forward, on this thread, so received can be filled by
    // reference and read once forward returns.
    server.setHandler([&](const QStringList& arguments, InstanceServer::Respond respond) {
        received = arguments;
        respond(arguments.value(0) == "/cancel" ? Reply::Cancel : Reply::Success,
                arguments.value(0) == "/cancel" ? QString::fromUtf8("not now — later") : QString());
        // A second answer to the same request must not reach the client: the replies checked below
        // are still Success and Cancel, not Failure.
        respond(Reply::Failure, "ignored: answered once");
    });
    // Umlauts and spaces in the path show that arguments cross the socket unchanged.
    const QString unicode = QString::fromUtf8("/home/me/Notizen für Jörg.md");
    ForwardResult r = forward(socket, {unicode, "x-vantry://refresh"});
    EXPECT_EQ(r.status, ForwardStatus::Replied);
    EXPECT_EQ(r.reply, Reply::Success);
    EXPECT_EQ(received, (QStringList{unicode, "x-vantry://refresh"}));
    r = forward(socket, {"/cancel"});
    EXPECT_EQ(r.reply, Reply::Cancel);
    EXPECT_EQ(r.reason, QString::fromUtf8("not now — later"));
    EXPECT_TRUE(isInstanceListening(socket));
}

TEST(InstanceChannel, TheRequestTextTravelsBesideTheArguments) {
    const QString socket = socketPathIn(privateDir("rt", kOwnerOnly));
    InstanceServer server;
    ASSERT_TRUE(server.listen(socket));
    // Requests are collected in order, so the one with text and the one without can be compared
    // afterwards.
    std::vector<DecodedRequest> received;
    server.setRequestHandler([&](const DecodedRequest& request, InstanceServer::Respond respond) {
        received.push_back(request);
        respond(Reply::Success, QString());
    });
    // A line break, quotes, a control character and a non-ASCII letter are what a careless
    // encoding would damage.
    const QString text = QString::fromUtf8("hello\n\"quoted\" \u0001 wörld");
    ForwardResult r;
    bool done = false;
    // The forward helper takes no text, so its pattern of worker and waiting main thread is
    // repeated here.
    std::thread worker([&] {
        r = forwardRequestToRunningInstance(socket, {"x-vantry-3://paste"}, text, 5000);
        done = true;
    });
    testsupport::waitUntil([&] { return done; }, 10s);
    worker.join();
    EXPECT_EQ(r.reply, Reply::Success);
    EXPECT_EQ(forward(socket, {"/a.md"}).reply, Reply::Success);
    // This has to be an assertion that stops the test, because the lines below index both entries.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[0].hasText);
    EXPECT_EQ(received[0].text, text);
    EXPECT_EQ(received[0].arguments, QStringList{"x-vantry-3://paste"});
    // hasText tells a request without text from one whose text is empty; the text alone would look
    // the same in both.
    EXPECT_FALSE(received[1].hasText);
    EXPECT_TRUE(received[1].text.isEmpty());
}

TEST(InstanceChannel, BadRequestsAreRefusedAndTheServerKeepsServing) {
    const QString socket = socketPathIn(privateDir("rt", kOwnerOnly));
    InstanceServer server;
    // A short limit lets the slow client further down be dropped within the test's waiting time.
    server.setConnectionTimeoutMs(300);
    ASSERT_TRUE(server.listen(socket));
    int handled = 0;
    server.setHandler([&](const QStringList&, InstanceServer::Respond respond) {
        ++handled;
        respond(Reply::Success, QString());
    });
    int refusals = 0;
    QObject::connect(&server, &InstanceServer::requestRefused, [&] { ++refusals; });

    // Puts the length in front of the body as four bytes, highest first. For "[1,2]", which has 5
    // bytes, the prefix is 00 00 00 05.
    auto framed = [](const QByteArray& body) {
        QByteArray out;
        const quint32 n = quint32(body.size());
        out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
        return out + body;
    };
    // The first row is a bare length of 16777217 with no body behind it, so it has to be refused
    // on the length alone. The others are framed correctly and fail later, at the JSON, its shape,
    // the version or the type of a field.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"oversized", QByteArray::fromHex("01000001")},  // 16 MiB + 1
        {"garbled", framed("{not json")},
        {"not an object", framed("[1,2]")},
        {"wrong version", framed(R"({"version":2,"arguments":[]})")},
        {"argument not text", framed(R"({"version":1,"arguments":[3]})")},
        {"text not text", framed(R"({"version":1,"arguments":[],"text":[1]})")},
    };
    for (const auto& c : cases) EXPECT_EQ(rawRequest(socket, c.bytes), 2) << c.name;

    // A slow client is dropped after its time; a good request meanwhile is served.
    QLocalSocket slow;
    slow.connectToServer(socket);
    ASSERT_TRUE(testsupport::waitUntil([&] { return slow.state() == QLocalSocket::ConnectedState; }));
    // These are two of the four length bytes, so the server cannot yet know how much to expect.
    slow.write(QByteArray::fromHex("0000"));  // half a length, then nothing
    EXPECT_EQ(forward(socket, {"/ok.md"}).reply, Reply::Success);
    // Seven is the six rows above plus the slow client, whose refusal arrives when its 300 ms are
    // over.
    EXPECT_TRUE(testsupport::waitUntil([&] { return refusals == 7; }, testsupport::kEndsWithin));
    // The handler has seen /ok.md and nothing else, so no refused request got through to it.
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(forward(socket, {"/again.md"}).reply, Reply::Success);
    // Refused, timed out and served connections have all been released by now.
    EXPECT_EQ(server.openConnectionCount(), 0);
}
