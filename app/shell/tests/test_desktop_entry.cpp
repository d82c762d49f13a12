// The desktop entry: valid, and installed with the built executable so that Vantry handles its
// URL schemes.
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

// The exit code starts at -1, so a result that was not filled in cannot pass for success.
struct Ran {
    int exitCode = -1;
    QString out;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // the test's XDG folders
    p.start(program, arguments);
    // A program that cannot be started or runs longer than a minute comes back as the default
    // result, with exit code -1 and no output.
    if (!p.waitForFinished(60000)) return {};
    // Both streams are joined, standard output first, so a failed check prints the program's error
    // text as well.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

}  // namespace

TEST(DesktopEntry, IsValid) {
    for (const char* name : {"vantry.desktop", "vantry-share.desktop"}) {
        const Ran r = run("desktop-file-validate", {QStringLiteral(VANTRY_SOURCE_DIR "/resources/") + name});
        EXPECT_EQ(r.exitCode, 0) << name << r.out.toStdString();
        // The validator can print hints and still exit with 0, so the output has to be empty too.
        EXPECT_TRUE(r.out.trimmed().isEmpty()) << name << r.out.toStdString();  // not even a hint
    }
}

TEST(DesktopEntry, InstallAddsTheHiddenShareEntryBesideVantry) {
    // The script is given the path of the main executable alone, yet the share entry has to name
    // the share executable.
    const Ran install = run(QStringLiteral(VANTRY_SOURCE_DIR "/scripts/install-desktop"),
                            {QStringLiteral(VANTRY_EXECUTABLE)});
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString();
    const QString text = QString::fromUtf8(testsupport::readFile(
        qEnvironmentVariable("XDG_DATA_HOME") + "/applications/vantry-share.desktop"));
    // The quotes keep a path with spaces in one piece, and %U lets the entry receive several URLs
    // in one start.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"" VANTRY_SHARE_EXECUTABLE "\" %U"))) << text.toStdString();
    EXPECT_TRUE(text.contains("NoDisplay=true"));
    EXPECT_TRUE(text.contains("text/markdown;"));
}

TEST(DesktopEntry, InstallMakesVantryTheHandlerOfItsSchemes) {
    const Ran install = run(QStringLiteral(VANTRY_SOURCE_DIR "/scripts/install-desktop"),
                            {QStringLiteral(VANTRY_EXECUTABLE)});
    ASSERT_EQ(install.exitCode, 0) << install.out.toStdString();
    const QString entry = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/vantry.desktop";
    const QString text = QString::fromUtf8(testsupport::readFile(entry));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"" VANTRY_EXECUTABLE "\" %U"))) << text.toStdString();
    for (const char* scheme : {"x-vantry-3", "x-vantry", "vantry"}) {
        // The question goes to xdg-mime, so this checks what the desktop would resolve and not
        // merely what the entry file says.
        const Ran query =
            run("xdg-mime", {"query", "default", QString("x-scheme-handler/") + scheme});
        EXPECT_EQ(query.out.trimmed(), "vantry.desktop") << scheme;
    }
}

TEST(DesktopEntry, TheFileTypeIsTheUsersAndASecondInstallRewritesNothing) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const Ran first = run(QStringLiteral(VANTRY_SOURCE_DIR "/scripts/install-desktop"),
                          {QStringLiteral(VANTRY_EXECUTABLE)});
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
    // The preferences type goes into this user's type database, also when run as root.
    const QStringList written = {data + "/applications/vantry.desktop",
                                 data + "/applications/mimeinfo.cache",
                                 data + "/mime/packages/vantry-preferences.xml",
                                 data + "/mime/mime.cache"};
    // The times are kept in the order of the paths, because the comparison after the second
    // install pairs them by index.
    QList<QDateTime> stamps;
    for (const QString& path : written) {
        const QFileInfo info(path);
        ASSERT_TRUE(info.exists()) << path.toStdString();
        stamps << info.lastModified();
    }
    // The same script with the same argument, so there is nothing new to install.
    const Ran second = run(QStringLiteral(VANTRY_SOURCE_DIR "/scripts/install-desktop"),
                           {QStringLiteral(VANTRY_EXECUTABLE)});
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString();
    // An unchanged modification time shows that the file was left alone; comparing contents would
    // miss a rewrite with equal bytes.
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_EQ(QFileInfo(written[i]).lastModified(), stamps[i]) << written[i].toStdString();
    // The second run must also leave the scheme's handler registered, not just the files
    // untouched.
    const Ran query = run("xdg-mime", {"query", "default", "x-scheme-handler/vantry"});
    EXPECT_EQ(query.out.trimmed(), "vantry.desktop");
}
