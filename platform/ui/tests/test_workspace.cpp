/*
 * Runs the Workspace functions against a small desktop setup of its own: a desktop entry and a
 * list of defaults under the XDG folders, whose program is a shell script that writes down its
 * arguments. Each test builds a Recorder first, since the lookups depend on those files, then
 * calls Workspace and compares the answer or the recorded arguments. Launched programs run as
 * separate processes, so the record is polled with waitUntil and not read once.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "platform/ui/Workspace.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

// A desktop entry in this test's XDG_DATA_HOME whose program records its arguments, made the
// default for plain text in XDG_CONFIG_HOME.
struct Recorder {
    QString record;
    // Both XDG variables must be set before this runs: an unset one reads as empty, and the path
    // would then begin at "/applications" or "/mimeapps.list".
    Recorder() {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        record = scratchDir() + "/arguments.txt";
        // Each argument becomes one line, and the quotes around $a keep a name with spaces on a
        // single line. Because ">>" appends, later launches add to the same record.
        const QString script = writeFile(scratchDir() + "/record.sh",
                                         QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" "
                                                        ">> '%1'; done\n")
                                             .arg(record)
                                             .toUtf8());
        // The Exec line names the script itself, not a shell, so it needs the owner's execute bit.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // arg() replaces only the numbered %1. %F stays in the entry, where the launcher puts the
        // list of files.
        writeFile(data + "/applications/vantry-test-recorder.desktop",
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%1 %F\n"
                                 "MimeType=text/plain;inode/directory;\nNoDisplay=true\n")
                      .arg(script)
                      .toUtf8());
        writeFile(config + "/mimeapps.list",
                  "[Default Applications]\ntext/plain=vantry-test-recorder.desktop\n"
                  "inode/directory=vantry-test-recorder.desktop\n");
    }
    // Trimming drops the newline echo adds, so a record of one argument equals the bare path.
    QString recorded() const { return QString::fromUtf8(testsupport::readFile(record)).trimmed(); }
};

}  // namespace

TEST(Workspace, DefaultApplicationAndApplicationsForAType) {
    Recorder recorder;
    const QString file = writeFile(scratchDir() + "/notes.txt", "hello\n");
    EXPECT_EQ(platform::Workspace::contentTypeForFile(file), "text/plain");
    const auto app = platform::Workspace::defaultApplicationForFile(file);
    EXPECT_EQ(app.id, "vantry-test-recorder.desktop");
    EXPECT_EQ(platform::Workspace::defaultApplicationNameForFile(file), "Recorder");
    const auto all = platform::Workspace::applicationsForContentType("text/plain");
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.first().id, "vantry-test-recorder.desktop");
    // A file that does not exist gives an application with an empty id, not the default for its
    // suffix.
    EXPECT_TRUE(platform::Workspace::defaultApplicationForFile(scratchDir() + "/missing.txt").id.isEmpty());
}

TEST(Workspace, OpensFilesWithTheirApplication) {
    Recorder recorder;
    // The space in the name shows that the path arrives as one argument; split in two, the record
    // would have two lines and differ from the path.
    const QString file = writeFile(scratchDir() + "/open me.txt", "hello\n");
    ASSERT_TRUE(platform::Workspace::openFile(file));
    EXPECT_TRUE(waitUntil([&] { return recorder.recorded() == file; }, 60s)) << recorder.recorded().toStdString();
    EXPECT_FALSE(platform::Workspace::openFile(scratchDir() + "/missing.txt"));

    const QString second = writeFile(scratchDir() + "/second.txt", "x\n");
    ASSERT_TRUE(platform::Workspace::openWithApplication({QUrl::fromLocalFile(second)},
                                                         "vantry-test-recorder.desktop"));
    // The record still holds the line from the first launch, so only its end is compared.
    EXPECT_TRUE(waitUntil([&] { return recorder.recorded().endsWith(second); }, 60s));
    EXPECT_FALSE(platform::Workspace::openWithApplication({QUrl::fromLocalFile(second)},
                                                          "no-such-app.desktop"));
}

TEST(Workspace, RevealWithoutAFileManagerOpensTheFolder) {
    Recorder recorder;
    // No file manager answers on this test's bus: the folder opens instead.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantry-test-bus");
    const QString folder = scratchDir("reveal");
    const QString file = writeFile(folder + "/shown.txt", "x\n");
    ASSERT_TRUE(platform::Workspace::revealFile(file));
    // The program must get the folder, not the file in it. That is why the recorder is also
    // registered for inode/directory.
    EXPECT_TRUE(waitUntil([&] { return recorder.recorded() == QDir(folder).absolutePath(); }, 60s))
        << recorder.recorded().toStdString();
    EXPECT_FALSE(platform::Workspace::revealFile(folder + "/missing.txt"));
}

