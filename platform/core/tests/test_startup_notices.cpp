// The home folder chosen at the start and the notices the user is told of once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/StandardFolders.h"
#include "platform/core/StartupNotices.h"
#include "tests/support/TestSupport.h"

using platform::HomeChoice;

TEST(StartupNotices, AHomeThatCannotBeUsedGivesWayToTheAccountsHomeOrAPrivateFolder) {
    const QString root = testsupport::scratchDir("homes");
    const QByteArray good = QFile::encodeName(root + "/good");
    const QByteArray account = QFile::encodeName(root + "/account");
    const QByteArray fallback = QFile::encodeName(root + "/fallback");
    const QByteArray aFile = QFile::encodeName(testsupport::writeFile(root + "/file", "x"));
    QDir().mkpath(QString::fromUtf8(good));
    QDir().mkpath(QString::fromUtf8(account));
    const struct {
        const char* what;
        QByteArray home, account;
        HomeChoice::Kind kind;
        QByteArray chosen;
        const char* why;
    } cases[] = {
        {"a usable HOME", good, account, HomeChoice::Kind::Given, good, ""},
        {"no HOME", "", account, HomeChoice::Kind::Account, account, "HOME is not set"},
        {"a relative HOME", "rel/x", account, HomeChoice::Kind::Account, account,
         "HOME (rel/x) is not a folder Vantry can write in"},
        {"HOME is a file", aFile, account, HomeChoice::Kind::Account, account, ""},
        {"HOME is missing", good + "/gone", account, HomeChoice::Kind::Account, account, ""},
        {"no account home either", "", "/nonexistent-home", HomeChoice::Kind::Fallback, fallback, "HOME is not set"},
        {"the account home is the same file", aFile, aFile, HomeChoice::Kind::Fallback, fallback, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HomeChoice choice = platform::chooseHome(c.home, c.account, fallback);
        EXPECT_EQ(int(choice.kind), int(c.kind));
        EXPECT_EQ(choice.home, c.chosen);
        if (*c.why) {
            EXPECT_EQ(choice.why, QString::fromUtf8(c.why));
        }
        EXPECT_EQ(choice.why.isEmpty(), c.kind == HomeChoice::Kind::Given);
    }
    // The private folder is made for this user alone, and one another user made is refused.
    struct stat st {};
    ASSERT_EQ(::stat(fallback.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::chmod(fallback.constData(), 0777), 0);
    EXPECT_EQ(int(platform::chooseHome("", "", fallback).kind), int(HomeChoice::Kind::None));
}

// As the program's start does it: with HOME unset the account's home is used, and the user is
// told once, with the folder the settings are kept in.
TEST(StartupNotices, AStartWithoutHomeSaysWhereTheSettingsAre) {
    const QByteArray before = qgetenv("HOME");
    const auto restore = qScopeGuard([&] { ::setenv("HOME", before.constData(), 1); });
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_TRUE(pw && pw->pw_dir);
    const QByteArray account = pw->pw_dir;
    ::unsetenv("HOME");
    platform::takeStartupNotices();
    platform::ensureUsableHome();
    EXPECT_EQ(qgetenv("HOME"), account);
    const QList<platform::StartupNotice> notices = platform::takeStartupNotices();
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0].title, "No Usable Home Folder");
    EXPECT_EQ(notices[0].text, QStringLiteral("HOME is not set, so Vantry uses your account's home folder %1. Its "
                                              "settings are kept in %2.")
                                   .arg(QString::fromLocal8Bit(account), platform::configFolder()));
    EXPECT_TRUE(platform::takeStartupNotices().isEmpty());
    // A usable HOME is left alone and says nothing.
    platform::ensureUsableHome();
    EXPECT_TRUE(platform::takeStartupNotices().isEmpty());
}
