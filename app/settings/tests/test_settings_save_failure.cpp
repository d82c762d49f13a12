// A setting changed while the settings folder's disk is full: the settings file keeps its old
// bytes (it is never cut or emptied), and the user is told once, not at every retry.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Runs what the main thread has queued so far (the alert is shown from the queue).
void drainMainQueue() {
    bool reached = false;
    platform::dispatchMainAsync([&] { reached = true; });
    testsupport::waitUntil([&] { return reached; }, testsupport::kEndsWithin);
}

}  // namespace

TEST(SettingsSaveFailure, OnAFullDiskTheFileKeepsItsBytesAndTheUserIsToldOnce) {
    auto prompter = installRecordingPrompter();
    const QString file = platform::UserDefaults::standardFilePath();
    testsupport::SmallDisk disk(QFileInfo(file).absolutePath(), 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    settingsSetObject(QString(1000, 'a'), QStringLiteral("vtFullDiskFirst"));
    ASSERT_TRUE(settingsDefaults().synchronize());
    const QByteArray old = bytesOf(file);
    ASSERT_GT(old.size(), 1000);
    ASSERT_TRUE(disk.fill(4096));

    // As a settings control stores a value: the save follows after its short delay. The file
    // stays under QSaveFile's 16 KB buffer, so only the flush at the end meets the full disk.
    settingsSetObject(QString(12000, 'b'), QStringLiteral("vtFullDiskSecond"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !prompter->alerts.isEmpty(); },
                                       testsupport::kEndsWithin));
    EXPECT_EQ(prompter->titles(), QStringList({"Your settings could not be saved."}));
    EXPECT_TRUE(prompter->alerts.first().request.informativeText.contains(file));
    EXPECT_EQ(bytesOf(file), old);

    settingsSetObject(QString(12000, 'c'), QStringLiteral("vtFullDiskSecond"));
    EXPECT_FALSE(settingsDefaults().synchronize());
    drainMainQueue();
    EXPECT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(bytesOf(file), old);

    // Room again: what changed is written whole.
    ASSERT_TRUE(QFile::remove(QFileInfo(file).absolutePath() + "/.filler"));
    EXPECT_TRUE(settingsDefaults().synchronize());
    EXPECT_TRUE(bytesOf(file).contains(QByteArray(12000, 'c')));
}
