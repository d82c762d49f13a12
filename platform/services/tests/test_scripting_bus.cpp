// Scripting objects below the root path on a private bus: values cross as script values
// (bounded in depth and length), replies may come later, a caller that has gone leaves nothing
// behind, and the bus layer's own Post and introspection keep working beside them.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include "platform/services/ScriptingBus.h"
#include "platform/services/SessionBusCommands.h"
#include "platform/services/tests/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

using platform::ScriptCallPtr;
using platform::SessionBusCommands;

namespace {

// "Echo" answers the converted first argument (or the error as -50); "Hold" keeps the call.
class EchoObjects : public platform::ScriptingObjects {
  public:
    // Shared ownership is what keeps a held call unanswered: emptying this vector drops the
    // references the handler took, and the tests use that to release calls on purpose.
    std::vector<ScriptCallPtr> held;
    // Weak, so that watching the call does not keep it alive; once it has expired, no one else
    // holds the call either.
    std::weak_ptr<platform::ScriptCall> lastHeld;
    void handleCall(const QString&, const QString&, const QString& member, const QList<QVariant>& arguments,
                    const ScriptCallPtr& call) override {
        if (member == u"Hold") {
            lastHeld = call;
            held.push_back(call);
            return;
        }
        QVariant value;
        QString error;
        // value(0) gives an invalid QVariant when the call has no arguments, so the converter is
        // handed something in that case too. The number -50 is what the caller later sees as the
        // BadParameter error name.
        if (!platform::scriptValueFromBus(arguments.value(0), &value, &error)) return call->fail(-50, error);
        if (!value.isValid()) return call->reply(QVariant());
        call->reply(value);
    }
    // The fragment is merged into the XML that the bus layer answers to Introspect; other paths
    // add nothing.
    QString introspectInterfaces(const QString& path) const override {
        return path == u"/com/quenfield/vantry" ? QStringLiteral("  <interface name=\"test.Echo\"/>\n") : QString();
    }
    QStringList childNodes(const QString& path) const override {
        return path == u"/com/quenfield/vantry" ? QStringList{"window"} : QStringList{};
    }
};

// Each test has a bus of its own, the commands serving the echo objects on it, and a client
// connection in the same process that plays the outside caller.
class ScriptingBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.isRunning());
        // The objects are set before start() so that they are in place when the first call can
        // arrive.
        commands.setScriptingObjects(&objects);
        ASSERT_TRUE(commands.start(bus.address()));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "echo-client"));
    }
    void TearDown() override {
        client.reset();
        // Qt keeps connections by name: without this, the next test's connectToBus("echo-client")
        // would be given the old connection, to the former test's bus.
        QDBusConnection::disconnectFromBus("echo-client");
        commands.stop();
    }
    QDBusMessage call(const QString& member, const QList<QVariant>& arguments, const QString& path = "/com/quenfield/vantry") {
        QDBusMessage m = QDBusMessage::createMethodCall("com.quenfield.vantry", path, "test.Echo", member);
        m.setArguments(arguments);
        // Caller and callee share this process, so the call is asynchronous and the test waits by
        // polling; a blocking call could keep the objects from answering. The wait of 12 s is
        // longer than the call's own 10 s, so a lost reply ends as an error message and not as an
        // unfinished watcher.
        QDBusPendingCallWatcher watcher(client->asyncCall(m, 10000));
        EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.isFinished(); }, std::chrono::seconds(12)));
        return watcher.reply();
    }
    // The value is converted twice: by the handler on its way in, and here because the reply
    // carries bus types again. A reply without arguments stands for an invalid value.
    QVariant echoed(const QVariant& argument) {
        const QDBusMessage reply = call("Echo", {argument});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        if (reply.arguments().isEmpty()) return QVariant();
        QVariant value;
        platform::scriptValueFromBus(reply.arguments().first(), &value, nullptr);
        return value;
    }

    testsupport::PrivateSessionBus bus;
    // Declared before the commands, which are given a pointer to it: members are destroyed in
    // reverse order, so the objects outlive the commands.
    EchoObjects objects;
    SessionBusCommands commands;
    std::unique_ptr<QDBusConnection> client;
};

QVariant variant(const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); }

TEST_F(ScriptingBusTest, ValuesCrossAsScriptValues) {
    struct Case {
        const char* what;
        QVariant sent;
        QVariant expected;
    };
    // Covers a record within a record and a list within a record, with each value wrapped in a
    // variant; the expected value further down has none of those wrappers left.
    const QVariantMap nested{{"a", variant(QVariantMap{{"b", variant(2.5)}})}, {"n", variant(QStringList{"x", "y"})}};
    // The sent and expected types differ on purpose in several rows: a short of -3 is expected as
    // the int -3, and a 64-bit 5 as the string "5".
    const Case cases[] = {
        {"text", QString("é x"), QString("é x")},
        {"boolean", true, true},
        {"double", 2.75, 2.75},
        {"int32", 7, 7},
        {"int16", QVariant::fromValue(short(-3)), -3},
        {"int64 as its text", QVariant::fromValue(qlonglong(5)), QString("5")},
        {"object path", QVariant::fromValue(QDBusObjectPath("/com/quenfield/vantry/window/2")),
         QString("/com/quenfield/vantry/window/2")},
        {"bytes as text", QByteArray("abc"), QString("abc")},
        {"variant", variant(QString("in")), QString("in")},
        {"record", QVariant(nested), QVariantMap{{"a", QVariantMap{{"b", 2.5}}}, {"n", QVariantList{"x", "y"}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(echoed(c.sent), c.expected) << c.what;
}

TEST_F(ScriptingBusTest, DeepRecordsAndHugeStringsAreRefused) {
    // The bus itself bounds nesting near 64 containers; values handed over in process are
    // bounded here too.
    QVariant deep = QString("leaf");
    // Forty records are refused and the 32 built further down are accepted, so together they place
    // the bound on depth between the two.
    for (int i = 0; i < 40; ++i) deep = QVariantMap{{"k", deep}};
    QVariant out;
    QString error;
    EXPECT_FALSE(platform::scriptValueFromBus(deep, &out, &error));
    EXPECT_TRUE(error.contains("deeper"));
    QVariant shallow = QString("leaf");
    for (int i = 0; i < 32; ++i) shallow = QVariantMap{{"k", shallow}};
    EXPECT_TRUE(platform::scriptValueFromBus(shallow, &out, &error));

    QVariant overBus = QString("leaf");
    // On the bus each level takes at least an array, a dict entry and a variant. Twelve levels are
    // thus 36 containers or more, while 40 levels would be 120 and would run into the bus's own
    // bound first.
    for (int i = 0; i < 12; ++i) overBus = QVariantMap{{"k", variant(overBus)}};
    QVariant expected = QString("leaf");
    for (int i = 0; i < 12; ++i) expected = QVariantMap{{"k", expected}};
    EXPECT_EQ(echoed(overBus), expected);

    // One character past 16 Mi, that is 16777217. An x is a single byte in UTF-8, so the string
    // has the same length in characters and in bytes.
    const QString huge(16 * 1024 * 1024 + 1, u'x');
    const QDBusMessage reply = call("Echo", {huge});
    EXPECT_EQ(reply.errorName(), "com.quenfield.vantry.Error.BadParameter");
    EXPECT_TRUE(reply.errorMessage().contains("longer"));
}

TEST_F(ScriptingBusTest, DelayedRepliesAndCallersThatLeave) {
    // A reply that comes later reaches a caller still waiting.
    QDBusMessage m = QDBusMessage::createMethodCall("com.quenfield.vantry", "/com/quenfield/vantry", "test.Echo", "Hold");
    QDBusPendingCallWatcher watcher(client->asyncCall(m, 10000));
    // The call has to be in the handler's hands first; only then does an unfinished watcher show a
    // reply that is pending and not a call still on its way.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !objects.held.empty(); }));
    EXPECT_FALSE(watcher.isFinished());
    objects.held.back()->reply(QString("later"));
    // The second answer must change nothing: the caller is checked below for the value of the
    // first.
    objects.held.back()->fail(1, "ignored: answered once");
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.isFinished(); }));
    EXPECT_EQ(watcher.reply().arguments().value(0).value<QDBusVariant>().variant(), QVariant("later"));
    // Emptied so that the next wait for a held call cannot be satisfied by this one.
    objects.held.clear();

    // A caller that disconnects before its reply: answering goes nowhere and frees the call.
    {
        // The handle lives only in this block, because Qt closes a connection once it has been
        // disconnected by name and the last QDBusConnection referring to it is gone.
        QDBusConnection gone = QDBusConnection::connectToBus(bus.address(), "gone-client");
        gone.asyncCall(m, 10000);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !objects.held.empty(); }));
    }
    QDBusConnection::disconnectFromBus("gone-client");
    // Leaves time for the disconnection to be noticed before the call is answered.
    testsupport::spin(std::chrono::milliseconds(100));
    objects.held.back()->reply(QString("nobody listens"));
    objects.held.clear();
    // With the vector empty, an expired pointer proves that the bus layer keeps no reference to an
    // answered call whose caller has left.
    EXPECT_TRUE(objects.lastHeld.expired());

    // A call dropped unanswered answers "No answer" rather than leaving the caller waiting.
    QDBusPendingCallWatcher dropped(client->asyncCall(m, 10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !objects.held.empty(); }));
    // Drops the handler's reference without reply() or fail(), so the answer checked below comes
    // from the call being released.
    objects.held.clear();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dropped.isFinished(); }));
    EXPECT_EQ(dropped.reply().errorMessage(), "No answer");
}

TEST_F(ScriptingBusTest, PostAndIntrospectionLiveBesideTheObjects) {
    QStringList posted;
    QObject::connect(&commands, &SessionBusCommands::posted, [&](const QString& name) { posted << name; });
    EXPECT_TRUE(SessionBusCommands::post("com.quenfield.vantry.refresh", bus.address()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !posted.isEmpty(); }));

    QDBusMessage m = QDBusMessage::createMethodCall("com.quenfield.vantry", "/com/quenfield/vantry",
                                                    "org.freedesktop.DBus.Introspectable", "Introspect");
    QDBusPendingCallWatcher watcher(client->asyncCall(m, 10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return watcher.isFinished(); }));
    // A single document has to describe both sides: the layer's own Notifications interface, and
    // the interface and child node that EchoObjects supplies.
    const QString xml = watcher.reply().arguments().value(0).toString();
    EXPECT_TRUE(xml.contains("com.quenfield.vantry.Notifications"));
    EXPECT_TRUE(xml.contains("test.Echo"));
    EXPECT_TRUE(xml.contains("<node name=\"window\"/>"));
}

TEST(ScriptErrorNames, ByNumber) {
    // Numbers without a name of their own fall back to Failed, as 42 does here. Each name follows
    // a common prefix, so -1717 gives com.quenfield.vantry.Error.NotFound.
    const std::pair<int, const char*> names[] = {{-1715, "MissingParameter"}, {-1717, "NotFound"}, {-10000, "Failed"},
                                                 {-50, "BadParameter"},       {1, "CommandFailed"},  {42, "Failed"}};
    for (const auto& [number, name] : names)
        EXPECT_EQ(platform::scriptErrorName(number), QString("com.quenfield.vantry.Error.") + name) << number;
}

}  // namespace
