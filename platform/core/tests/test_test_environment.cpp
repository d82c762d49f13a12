// The test harness itself: every case runs with private, empty XDG folders and headless Qt.
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

TEST(TestEnvironment, XdgFoldersArePrivateAndEmpty) {
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        QString dir = qEnvironmentVariable(var);
        ASSERT_FALSE(dir.isEmpty()) << var;
        EXPECT_TRUE(dir.contains("vantry-test-")) << var << " " << dir.toStdString();
        EXPECT_TRUE(QDir(dir).isEmpty()) << var;
    }
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
}

TEST(TestEnvironment, RunsHeadless) {
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
}
