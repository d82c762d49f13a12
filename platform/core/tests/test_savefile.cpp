// Checked writes on a full disk: the old file stays byte for byte, the failure is reported, no
// temporary file is left behind; the settings say so once per failing streak.
#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/SaveFile.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

QByteArray savedBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList savedEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

struct FullDiskCase {
    const char* name;
    qint64 leaveFree;  // bytes left on the disk
    int newSize;       // bytes the new version has
};

class SaveFileOnFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Small writes stay in QSaveFile's buffer until commit(), large ones go straight to the disk:
// both fail, and the original survives either way.
TEST_P(SaveFileOnFullDisk, KeepsTheOldFileAndSaysWhy) {
    const FullDiskCase c = GetParam();
    const QString folder = testsupport::scratchDir("fulldisk");
    testsupport::SmallDisk disk(folder, 256 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    const QString path = folder + "/note.md";
    const QByteArray old(9424, 'o');
    ASSERT_TRUE(writeFileAtomically(path, old));
    ASSERT_TRUE(disk.fill(c.leaveFree));

    const QByteArray next(c.newSize, 'n');
    QString why;
    EXPECT_FALSE(writeFileAtomically(path, next, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(savedBytes(path), old);
    EXPECT_EQ(savedEntries(folder), QStringList({".filler", "note.md"}));

    // The same through the streaming use (several writes, results unchecked, then commit).
    SaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(next.left(next.size() / 2));
    file.write(next.mid(next.size() / 2));
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(file.errorString().isEmpty());
    EXPECT_EQ(savedBytes(path), old);
    EXPECT_EQ(savedEntries(folder), QStringList({".filler", "note.md"}));

    // Room again: the write goes through.
    QFile::remove(folder + "/.filler");
    EXPECT_TRUE(writeFileAtomically(path, next, &why)) << qPrintable(why);
    EXPECT_EQ(savedBytes(path), next);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SaveFileOnFullDisk,
                         ::testing::Values(FullDiskCase{"BufferedNoRoom", 0, 9424},
                                           FullDiskCase{"BufferedPartRoom", 4096, 9424},
                                           FullDiskCase{"DirectPartRoom", 4096, 200000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFile, PropertyListWriteOnFullDiskFailsAndKeepsTheFile) {
    const QString folder = testsupport::scratchDir("fullplist");
    testsupport::SmallDisk disk(folder, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    const QString path = folder + "/list.plist";
    ASSERT_FALSE(PropertyList::writeFile(path, QVariantMap{{"a", "b"}}));
    const QByteArray old = savedBytes(path);
    ASSERT_TRUE(disk.fill(0));
    // Under QSaveFile's 16 KB buffer: only the flush at commit() meets the full disk.
    const VTError e = PropertyList::writeFile(path, QVariantMap{{"a", QString(12000, 'x')}});
    EXPECT_EQ(e.code, PropertyList::WriteFailed);
    EXPECT_TRUE(e.message.contains(path));
    EXPECT_EQ(savedBytes(path), old);
}

TEST(SaveFile, DefaultsOnFullDiskKeepTheFileAndReportOncePerStreak) {
    const QString folder = testsupport::scratchDir("fulldefaults");
    testsupport::SmallDisk disk(folder, 128 * 1024);
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.failure());
    const QString path = folder + "/Vantry.plist";
    QStringList reports;
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kUserDefaultsSaveFailedNotification), [&](const Notification& n) {
            reports << n.userInfo.value("message").toString();
        });
    UserDefaults defaults(path);
    defaults.setObject(QString(1000, 'a'), "first");
    ASSERT_TRUE(defaults.synchronize());
    const QByteArray old = savedBytes(path);
    ASSERT_TRUE(disk.fill(4096));

    // Under QSaveFile's 16 KB buffer: only the flush at commit() meets the full disk.
    defaults.setObject(QString(12000, 'b'), "second");
    EXPECT_FALSE(defaults.synchronize());
    defaults.setObject(QString(12000, 'c'), "second");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(savedBytes(path), old);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().contains(path));

    // Room again: the pending change is written; a later failure is reported anew.
    QFile::remove(folder + "/.filler");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(PropertyList::readFile(path).value->toMap().value("second").toString(),
              QString(12000, 'c'));
    ASSERT_TRUE(disk.fill(0));
    defaults.setObject(QString(20000, 'd'), "second");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(reports.size(), 2);
    QFile::remove(folder + "/.filler");
}
