// Access checks for paths, referenced images and processor programs, and approvals of programs
// a document names.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/processing/ProcessorAccess.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "app/processing/tests/QtPrinters.h"

using namespace MultiMarkdown;
using proctest::setSetting;
using proctest::writeScript;

namespace {

// Paths are readable when listed; grant requests are recorded and may make a path readable.
struct FakeAccess {
    QSet<QString> readable;
    QSet<QString> grantable;
    QStringList grants;
    int reads = 0;

    void install() {
        VTProcessorAccessHooks hooks;
        hooks.isReadable = [this](const QString& path) {
            ++reads;
            return readable.contains(path);
        };
        hooks.requestGrant = [this](const QString& path, bool hidden) {
            grants.append(path + (hidden ? " (hidden)" : ""));
            if (grantable.contains(path)) readable.insert(path);
        };
        VTProcessorAccessHooks::install(hooks);
    }
};

void setScripting(bool scripting) {
    VTAccessShellHooks hooks;
    hooks.isHandlingScriptCommand = [scripting] { return scripting; };
    VTSetAccessShell(hooks);
}

}  // namespace

TEST(OpenAccess, RemembersOpenedPathsPerDocument) {
    FakeAccess access;
    access.readable = {"/a/readable"};
    access.grantable = {"/a/grantable"};
    access.install();
    proctest::FakeSender sender;

    EXPECT_FALSE(openAccessFor("", &sender));
    EXPECT_TRUE(openAccessFor("/a/readable", &sender));
    const int reads = access.reads;
    EXPECT_TRUE(openAccessFor("/a/readable", &sender));
    EXPECT_EQ(access.reads, reads) << "a second call answers without checking the file";

    EXPECT_TRUE(openAccessFor("/a/grantable", &sender));
    EXPECT_FALSE(openAccessFor("/a/refused", &sender));
    EXPECT_EQ(access.grants, (QStringList{"/a/grantable", "/a/refused"}));
    EXPECT_EQ(sender.openSecurityBookmarks().paths(), (QStringList{"/a/readable", "/a/grantable"}));
}

TEST(OpenAccess, HiddenPromptRefusalsAreNotAskedAgain) {
    FakeAccess access;
    access.install();
    EXPECT_FALSE(openAccessFor("/folder", nullptr, true));
    EXPECT_FALSE(openAccessFor("/folder/", nullptr, true));
    EXPECT_EQ(access.grants, QStringList{"/folder (hidden)"});

    // Without the hidden mode, and during a scripting command, the user is asked again and a
    // refusal is not recorded.
    EXPECT_FALSE(openAccessFor("/folder", nullptr, false));
    setScripting(true);
    EXPECT_FALSE(openAccessFor("/other", nullptr, true));
    setScripting(false);
    EXPECT_FALSE(openAccessFor("/other", nullptr, true));
    EXPECT_EQ(access.grants,
              (QStringList{"/folder (hidden)", "/folder", "/other", "/other (hidden)"}));
}

TEST(ImageAccess, OneRequestForTheCommonParentOfUnreadableImages) {
    FakeAccess access;
    access.install();
    proctest::LogCapture log;
    const QString html =
        "<img src='pics/a.png'> ![b](/origin/b.png) <img src=\"http://x/y.png\"> "
        "<img src=\"data:image/png;base64,AAA\"> <img src=\"file:///origin/pics/c%20d.png\">";
    finalPermissionsCheck(html, "/origin", nullptr);
    EXPECT_EQ(access.grants, QStringList{"/origin (hidden)"});
    EXPECT_TRUE(log.contains("Requesting access to parent directory /origin for 3 inaccessible"));

    access.grants.clear();
    finalPermissionsCheck("<p>no images</p>", "/origin", nullptr);
    EXPECT_TRUE(access.grants.isEmpty());
}

TEST(ExecutableCheck, ExistingRunnableProgramsOnly) {
    EXPECT_FALSE(executableAvailable("/no/such/program"));
    EXPECT_FALSE(executableAvailable(""));
    EXPECT_FALSE(executableAvailable(testsupport::scratchDir("folder")));
    const QString spaced = writeScript("my tool.sh", "cat\n");
    EXPECT_TRUE(executableAvailable(QString(spaced).replace(" ", "\\ ")));
}

TEST(ExecutableCheck, AsksBeforeMakingAProgramExecutable) {
    auto prompter = proctest::installFakePrompter(0);
    const QString path = writeScript("plain.sh", "cat\n", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(executableAvailable(path));
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(prompter->alerts[0].messageText, "Make executable?");
    EXPECT_TRUE(QFileInfo(path).isExecutable());
}

TEST(ExecutableCheck, ARefusalLeavesTheFileAndIsNotAskedAgain) {
    auto prompter = proctest::installFakePrompter(1);
    const QString path = writeScript("plain.sh", "cat\n", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(executableAvailable(path));
    EXPECT_FALSE(executableAvailable(path));
    EXPECT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
}

TEST(ProcessorApproval, ConfiguredApprovedAndAskedPrograms) {
    auto prompter = proctest::installFakePrompter(0);
    const QString configured = writeScript("configured.sh", "cat\n");
    const QString named = writeScript("named.sh", "cat\n");
    const QString link = QFileInfo(named).absolutePath() + "/link.sh";
    QFile::link(named, link);
    setSetting("customMarkdownProcessor", configured);

    EXPECT_TRUE(VTProcessorApproval::requestApproval(configured, "processor", {}, nullptr));
    EXPECT_TRUE(prompter->alerts.isEmpty()) << "the user's own program needs no question";

    EXPECT_TRUE(VTProcessorApproval::requestApproval(link, "processor", {}, nullptr));
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().arrayForKey(
                  VTProcessorApproval::kApprovedProcessorsKey),
              QVariantList{named});
    EXPECT_TRUE(VTProcessorApproval::requestApproval(named, "processor", {"--x"}, nullptr));
    EXPECT_EQ(prompter->alerts.size(), 1) << "approved once, for its link and its arguments too";

    // Arguments a document adds to the configured program are asked about.
    EXPECT_TRUE(VTProcessorApproval::requestApproval(configured, "processor", {"--doc"}, nullptr));
    EXPECT_EQ(prompter->alerts.size(), 2);
}

TEST(ProcessorApproval, NoQuestionDuringScripting) {
    auto prompter = proctest::installFakePrompter(0);
    const QString named = writeScript("named.sh", "cat\n");
    setScripting(true);
    EXPECT_FALSE(VTProcessorApproval::requestApproval(named, "preprocessor", {}, nullptr));
    EXPECT_TRUE(prompter->alerts.isEmpty());
    setScripting(false);
    EXPECT_TRUE(VTProcessorApproval::requestApproval(named, "preprocessor", {}, nullptr))
        << "not recorded as refused";
}
