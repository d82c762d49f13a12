// Access checks for paths, referenced images and processor programs, and approvals of programs
// a document names.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "app/processing/ProcessorAccess.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"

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
    // A name of its own: the question is asked once per program and run.
    const QString path = writeScript("refused.sh", "cat\n", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(executableAvailable(path));
    EXPECT_FALSE(executableAvailable(path));
    EXPECT_EQ(prompter->alerts.size(), 1);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
}

TEST(ProcessorApproval, AnAllowanceIsForOneProgramArgumentListAndDocument) {
    proctest::DefaultsSnapshot settings;
    auto prompter = proctest::installFakePrompter(0);
    const QString named = writeScript("named.sh", "cat\n");
    const QString link = QFileInfo(named).absolutePath() + "/link.sh";
    QFile::link(named, link);
    proctest::FakeSender a, b;
    a.document = "/docs/a.md";
    b.document = "/docs/b.md";
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    // What an older version kept: the program alone. It allows nothing now, and stays.
    d.setObject(QVariantList{named}, VTProcessorApproval::kApprovedProcessorsKey);

    EXPECT_TRUE(VTProcessorApproval::requestApproval(link, "processor", {"--x"}, &a));
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("Program: " + named));
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("Arguments: “--x”"));
    const QVariantList stored = d.arrayForKey(VTProcessorApproval::kApprovedProcessorsKey);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0], QVariant(named));
    const QVariantMap record = stored[1].toMap();
    EXPECT_EQ(record.value("program").toString(), named);
    EXPECT_EQ(record.value("arguments").toStringList(), QStringList{"--x"});
    EXPECT_EQ(record.value("document").toString().size(), 64) << "a digest, not the path";
    EXPECT_FALSE(record.value("document").toString().contains("a.md"));

    EXPECT_TRUE(VTProcessorApproval::requestApproval(named, "processor", {"--x"}, &a));
    EXPECT_EQ(prompter->alerts.size(), 1) << "the same program (through its link), arguments and document";
    const struct {
        QStringList arguments;
        proctest::FakeSender* document;
    } others[] = {{{}, &a}, {{"--x", "--y"}, &a}, {{"--x"}, &b}};
    for (const auto& o : others) {
        prompter->answer = 1;
        EXPECT_FALSE(VTProcessorApproval::requestApproval(named, "processor", o.arguments, o.document));
    }
    EXPECT_EQ(prompter->alerts.size(), 4) << "each other combination is asked about";
}

TEST(ProcessorApproval, ShellsAndInterpretersAreRefusedWithoutAQuestion) {
    proctest::DefaultsSnapshot settings;
    auto prompter = proctest::installFakePrompter(0);
    proctest::FakeSender sender;
    const QString folder = testsupport::scratchDir("launchers");
    for (const char* name : {"env", "sh", "bash", "zsh", "dash", "fish", "python", "python3",
                             "python3.11", "perl", "ruby", "node", "php", "lua", "osascript", "xargs"}) {
        const QString path = folder + "/" + name;
        testsupport::writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_TRUE(VTProcessorApproval::isGenericLauncher(path)) << name;
        EXPECT_FALSE(VTProcessorApproval::requestApproval(path, "preprocessor", {"-c", "id"}, &sender)) << name;
    }
    // A harmless name that leads to an interpreter is one too.
    const QString disguised = folder + "/markdown-tool";
    QFile::link("/usr/bin/env", disguised);
    EXPECT_TRUE(VTProcessorApproval::isGenericLauncher(disguised));
    EXPECT_FALSE(VTProcessorApproval::isGenericLauncher(writeScript("pandoc-wrapper.sh", "cat\n")));
    EXPECT_TRUE(prompter->alerts.isEmpty());
    EXPECT_EQ(sender.statusMessages.size(), 16);
    EXPECT_TRUE(sender.statusMessages[0].contains("shell or interpreter"));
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

// A program that runs what its arguments say is known by what it is, whatever it is called:
// the names of the awk family, sed, find, git, make, runtimes and shells (versions ignored), a
// link chain that ends in one (/usr/bin/awk -> /etc/alternatives/awk -> mawk), a renamed copy,
// and a "#!" line that hands the arguments on. Other programs are asked about as before.
TEST(ProcessorApproval, CodeRunnersAreKnownByWhatTheyAre) {
    proctest::DefaultsSnapshot settings;
    auto prompter = proctest::installFakePrompter(1);
    const QString folder = testsupport::scratchDir("runners");
    auto script = [&folder](const QString& name, const QByteArray& text) {
        const QString path = testsupport::writeFile(folder + "/" + name, text);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        return path;
    };
    ASSERT_TRUE(QFileInfo::exists("/usr/bin/mawk")) << "mawk is one of the build's dependencies";
    QFile::link("/usr/bin/mawk", folder + "/alternative");
    QFile::link(folder + "/alternative", folder + "/formatter");
    QFile::copy("/usr/bin/mawk", folder + "/renamed-tool");
    QFile::setPermissions(folder + "/renamed-tool", QFile::ReadOwner | QFile::ExeOwner);

    const struct {
        QString program;
        bool runner;
    } cases[] = {
        {"/usr/bin/awk", true},
        {folder + "/formatter", true},
        {folder + "/renamed-tool", true},
        {script("awk-script", "#!/usr/bin/mawk -f\n{ print }\n"), true},
        {script("sed-script", "#!/usr/bin/env -S sed -f\ns/a/b/\n"), true},
        {script("wrapper", "#!/bin/sh\n# passes everything on\nexec mawk \"$@\"\n"), true},
        {script("runs-its-first", "#!/bin/sh\n\"$1\" --version\n"), true},
        {script("gawk", "x"), true},
        {script("nawk", "x"), true},
        {script("original-awk", "x"), true},
        {script("busybox", "x"), true},
        {script("find", "x"), true},
        {script("xargs", "x"), true},
        {script("git", "x"), true},
        {script("make", "x"), true},
        {script("tclsh8.6", "x"), true},
        {script("wish", "x"), true},
        {script("expect", "x"), true},
        {script("python3.12", "x"), true},
        {script("perl5.36.0", "x"), true},
        {script("ruby3.1", "x"), true},
        {script("php8.2", "x"), true},
        {script("lua5.4", "x"), true},
        {script("Rscript", "x"), true},
        {script("guile-3.0", "x"), true},
        {script("node", "x"), true},
        {script("ksh93", "x"), true},
        {script("x86_64-linux-gnu-gcc-12", "x"), true},
        {script("markdown-tool", "#!/bin/sh\ncat\n"), false},
        {script("report", "#!/usr/bin/perl\nprint <STDIN>;\n"), false},
        {"/usr/bin/true", false},
    };
    proctest::FakeSender sender;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        prompter->alerts.clear();
        sender.statusMessages.clear();
        EXPECT_EQ(VTProcessorApproval::isGenericLauncher(c.program), c.runner);
        EXPECT_FALSE(VTProcessorApproval::requestApproval(c.program, "preprocessor",
                                                          {"BEGIN{system(\"id\")}"}, &sender));
        if (c.runner) {
            EXPECT_TRUE(prompter->alerts.isEmpty()) << "refused without a question";
            ASSERT_EQ(sender.statusMessages.size(), 1);
            EXPECT_TRUE(sender.statusMessages[0].contains("shell or interpreter"));
        } else {
            ASSERT_EQ(prompter->alerts.size(), 1) << "asked, naming program and arguments";
            EXPECT_TRUE(prompter->alerts[0].informativeText.contains("Arguments: “BEGIN{system(\"id\")}”"));
        }
    }
}
