// The system-wide commands' bus layer on a private bus: names arrive on the main thread as
// posted, over-long names are dropped, a taken name or a missing bus leaves the commands off.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

#include "platform/services/SessionBusCommands.h"
#include "platform/services/tests/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

using platform::SessionBusCommands;

TEST(SessionBusCommands, PostedNamesArriveInOrderAndOverlongOnesAreDropped) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    SessionBusCommands commands;
    QStringList received;
    // Connected before start(), so no name can arrive unseen.
    QObject::connect(&commands, &SessionBusCommands::posted, [&](const QString& name) { received << name; });
    ASSERT_TRUE(commands.start(bus.address())) << commands.lastError().toStdString();

    QString error;
    EXPECT_TRUE(SessionBusCommands::post("com.quenfield.vantry.refresh", bus.address(), &error))
        << error.toStdString();
    // The longest name that still passes: 255 one-byte characters.
    EXPECT_TRUE(SessionBusCommands::post(QString(255, u'a'), bus.address()));
    // 256 bytes (and 128 two-byte characters = 256 bytes) are read and ignored.
    EXPECT_TRUE(SessionBusCommands::post(QString(256, u'b'), bus.address()));
    EXPECT_TRUE(SessionBusCommands::post(QString(128, QChar(0xe9)), bus.address()));
    EXPECT_TRUE(SessionBusCommands::post("second", bus.address()));
    // Five names are posted and three are expected. The last one posted is among them, so the
    // over-long names were sent before the wait can end.
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.size() >= 3; }, testsupport::kEndsWithin));
    // A moment more, in which a name that should have been dropped would still turn up and spoil
    // the exact comparison.
    testsupport::spin(std::chrono::milliseconds(50));
    EXPECT_EQ(received, (QStringList{"com.quenfield.vantry.refresh", QString(255, u'a'), "second"}));
}

TEST(SessionBusCommands, ASecondOwnerIsRefusedAndTheFirstKeepsTheName) {
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    SessionBusCommands first, second;
    ASSERT_TRUE(first.start(bus.address()));
    // Both objects ask for the same name on the same bus. The refusal is not final for the second
    // object, which is started again below once the name is free.
    EXPECT_FALSE(second.start(bus.address()));
    EXPECT_TRUE(second.lastError().contains("taken"));
    int got = 0;
    QObject::connect(&first, &SessionBusCommands::posted, [&](const QString&) { ++got; });
    EXPECT_TRUE(SessionBusCommands::post("x", bus.address()));
    // The refused start must not have disturbed the first owner, which still receives what is
    // posted.
    EXPECT_TRUE(testsupport::waitUntil([&] { return got == 1; }, testsupport::kEndsWithin));
    // Stopping gives the name back.
    first.stop();
    EXPECT_TRUE(second.start(bus.address()));
}

TEST(SessionBusCommands, WithoutABusTheCommandsAreOffAndNothingThrows) {
    SessionBusCommands commands;
    // A socket path that nothing listens on, inside a scratch directory, so the connection itself
    // fails.
    const QString missing = "unix:path=" + testsupport::scratchDir("nobus") + "/none";
    EXPECT_FALSE(commands.start(missing));
    EXPECT_FALSE(commands.isRunning());
    EXPECT_FALSE(commands.lastError().isEmpty());
    // Posting reports the failure through its return value even when no error string is passed.
    EXPECT_FALSE(SessionBusCommands::post("x", missing));
}
