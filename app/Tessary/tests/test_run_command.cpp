// Rules that start programs: Run Command in both phases, its environment, failures, time-out
// and large output; the approval of a rules file from outside; embedded scripts; the
// automations Linux lacks; and the child-process toolkit.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "app/Tessary/VTTessaryTasks.h"
#include "app/Tessary/tests/TessaryRunSupport.h"
#include "app/Tessary/tests/TessaryTestSupport.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using tessarytest::action;
using tessarytest::rule;
using tessarytest::writeScript;

namespace {

// The command line goes in last, so it replaces a "command" entry that extra might already hold.
VTTessaryAction command(const QString& line, const QVariantMap& extra = {}) {
    QVariantMap p = extra;
    p.insert("command", line);
    return action(VTTessaryActionTypeRunCommand, p);
}

// The base fixture is built first, so dir already has its value when bin is initialised from it,
// and the output capture is in place before the constructor body runs.
struct CommandFixture : tessarytest::RulesFixture {
    tessarytest::OutputCapture output;
    QString bin = dir + "/bin";
    CommandFixture() {
        QDir().mkpath(bin);
        // The default processor is fixed here, so the conversions these tests expect do not hang
        // on a setting left by another test.
        platform::UserDefaults::standardUserDefaults().setObject("MultiMarkdown", "defaultProcessor");
    }
    // The body gets a /bin/sh first line, so callers pass only shell commands and get back the
    // path to put in a rule.
    QString script(const QString& name, const QByteArray& body) {
        return writeScript(bin, name, "#!/bin/sh\n" + body);
    }
};

}  // namespace

TEST(TessaryRunCommand, NoCustomHandsTheInputToTheDefaultProcessor) {
    CommandFixture f;
    // The script reads all its input before it answers, so the parent is not left writing to a
    // pipe whose reader has gone.
    const QString nocustom = f.script("nocustom.sh", "cat >/dev/null; printf nocustom\n");
    // The second rule is there to be left out: once the default processor has taken over, no later
    // Process rule may add to the result.
    f.setRules({rule("Cmd", {command(nocustom)}, "Process"), rule("Next", {action(8, {{"amount", 1}})}, "Process")});
    const QString html = f.run("# Title", "Process");
    EXPECT_TRUE(html.contains("<h1") && html.contains("Title")) << html.toStdString();
    // The command's own output is discarded, yet the run counts as processed because the default
    // processor made the HTML.
    EXPECT_TRUE(f.controller.isProcessorRun());
    EXPECT_EQ(f.output.count("Next"), 0);
    EXPECT_EQ(f.output.count("Action succeeded: Run Command: " + nocustom, 2), 1);

    // With a Run Processor after it, that action converts the command's input.
    f.setRules({rule("Cmd", {command(nocustom), action(3, {{"processor", "discount"}})}, "Process")});
    EXPECT_TRUE(f.run("*a*", "Process").contains("<em>a</em>"));
    EXPECT_TRUE(f.controller.isProcessorRun());
}

TEST(TessaryRunCommand, ProcessOutputHTMLOrMarkdown) {
    CommandFixture f;
    const QString html = f.script("html.sh", "cat >/dev/null; printf '<div>made</div>'\n");
    const QString md = f.script("md.sh", "cat >/dev/null; printf '*made*'\n");
    // Both commands are set up in the same way, so only the text they print decides the treatment:
    // a div is kept exactly as it is, while *made* goes through a processor and comes back as an
    // em element.
    f.setRules({rule("HTML", {command(html)}, "Process")});
    EXPECT_EQ(f.run("x", "Process"), "<div>made</div>");
    EXPECT_TRUE(f.controller.isProcessorRun());
    f.setRules({rule("MD", {command(md)}, "Process")});
    EXPECT_TRUE(f.run("x", "Process").contains("<em>made</em>"));
    // HTML output followed by an insert: the insert works on the HTML, then the run ends.
    f.setRules({rule("HTML+CSS", {command(html), action(14, {{"insertCSS", "p{}"}})}, "Process"),
                rule("After", {command(md), action(8, {{"amount", -1}}), action(14, {{"insertCSS", "q"}})},
                     "Process")});
    // The command gives the div, then the insert puts its style block and a line break in front.
    // The exact comparison also shows that the "After" rule added nothing, neither its own text
    // nor the style "q".
    EXPECT_EQ(f.run("x", "Process"), "<style>p{}</style>\n<div>made</div>");
    EXPECT_TRUE(f.controller.isProcessorRun());
}

TEST(TessaryRunCommand, AFailingCommandAlertsOnceAndLogs) {
    CommandFixture f;
    const QString boom = f.script("boom.sh", "echo boom >&2; exit 1\n");
    f.setRules({rule("Boom", {command(boom)}, "Preprocess")});
    // A failed command leaves the text as it was, so a broken rule does not lose the document.
    EXPECT_EQ(f.run("text", "Preprocess"), "text");
    EXPECT_EQ(f.output.alerts(), QStringList{"Command Error | boom"});
    // The log entry carries the command, its exit status and its error output in one message. The
    // final line break of "boom" is not part of the alert above.
    EXPECT_EQ(f.output.count(QStringLiteral("Command failed: %1\nExit status: 1\nSTDERR:\nboom").arg(boom), 3), 1);
    EXPECT_EQ(f.output.count("Action failed"), 0);
    // The second run fails in the same way. Only the alert is held back, while the log gets an
    // entry for each failure, hence 1 alert and 2 entries.
    EXPECT_EQ(f.run("text", "Preprocess"), "text");
    EXPECT_EQ(f.output.alerts().size(), 1);  // not again within 5 s
    EXPECT_EQ(f.output.count("Command failed: ", 3), 2);
}

// A command that echoes a long document as its error: the alert and the log window show a
// bounded part, so the main thread never lays out megabytes.
TEST(TessaryRunCommand, LongErrorOutputIsShownInPart) {
    CommandFixture f;
    const QString echo = f.script("echo-err.sh", "cat >&2; exit 1\n");
    f.setRules({rule("Echo", {command(echo)}, "Preprocess")});
    // 26 characters repeated 40000 times make 1,040,000, far above the limits checked below.
    const QString text = QString("long line of the document\n").repeated(40000);
    EXPECT_EQ(f.run(text, "Preprocess"), text);
    ASSERT_EQ(f.output.alerts().size(), 1);
    const QString alert = f.output.alerts().first();
    EXPECT_LT(alert.size(), 3000);
    EXPECT_TRUE(alert.startsWith("Command Error | long line of the document\n")) << alert.left(80).toStdString();
    // The shortened alert has to say that text was left out, so that the reader does not take the
    // part for the whole.
    EXPECT_TRUE(alert.contains("more characters")) << alert.right(120).toStdString();
    ASSERT_EQ(f.output.count("Command failed: ", 3), 1);
    // The limit is checked on each captured message, not only on the one about the failed command.
    for (const QString& line : f.output.messages()) EXPECT_LT(line.size(), 5000);
}

TEST(TessaryRunCommand, TheEnvironmentOfACommand) {
    CommandFixture f;
    const QString env = f.script("env.sh", "cat >/dev/null; env\n");
    // The action's variables come as a list of key and value pairs. EXTRA must reach the child,
    // while the /evil entry for PATH must not show up in what it prints.
    f.setRules({rule("Env", {command(env, {{"envVars", QVariantList{QVariantMap{{"key", "PATH"}, {"value", "/evil"}},
                                                                     QVariantMap{{"key", "EXTRA"}, {"value", "1"}}}}})},
                     "Process")});
    // The lines before the blank one are metadata. A name is lower-cased and loses its spaces, so
    // "Base Header Level" becomes MD_baseheaderlevel, and "Empty", which has no value, yields no
    // variable.
    const QString input = "Base Header Level: 2\nEmpty:\n\nbody";
    // Without a phase in the context (as in a Process run) the phase is "PROCESS".
    const QString out = VTTessaryTransformer::runCommand(
        input, f.set.snapshot()->rules[0].actions[0], {{"filePath", "/p/a.md"}});
    EXPECT_TRUE(out.contains("MD_baseheaderlevel=2")) << out.toStdString();
    EXPECT_TRUE(out.contains("VANTRY_PHASE=PROCESS"));
    EXPECT_TRUE(out.contains("OUTLINE=APA"));
    EXPECT_TRUE(out.contains("VANTRY_PATH=/p/a.md"));
    EXPECT_TRUE(out.contains("EXTRA=1"));
    EXPECT_FALSE(out.contains("/evil"));
    EXPECT_FALSE(out.contains("MD_empty"));

    f.setRules({rule("Env", {command(env)}, "Preprocess")});
    // A phase given by the controller is passed on with its own spelling, unlike the upper-case
    // fallback above.
    EXPECT_TRUE(f.run("x", "Preprocess").contains("VANTRY_PHASE=Preprocess"));
}

TEST(TessaryRunCommand, MissingProgramsAndBarePathLookup) {
    CommandFixture f;
    // Three rules fail in different ways: a bare name that is not found, a path to nothing and a
    // path to a folder. The last shows that a bare name can be found, and that earlier failures do
    // not stop later rules.
    f.setRules({rule("Pandoc", {command("vantry-no-such-program --x")}, "Preprocess"),
                rule("Missing", {command(f.dir + "/none")}, "Preprocess"),
                rule("Folder", {command(f.dir)}, "Preprocess"),
                rule("Cat", {command("cat")}, "Preprocess")});
    EXPECT_EQ(f.run("kept", "Preprocess"), "kept");
    // The message names the program without its argument --x. Alerts with different texts are all
    // shown, in rule order, even within a few seconds, and the working cat adds none.
    EXPECT_EQ(f.output.alerts(),
              (QStringList{"Cannot access executable | The file vantry-no-such-program does not exist.",
                           "Cannot access executable | The file " + f.dir + "/none does not exist.",
                           "Cannot access executable | The path " + f.dir + " is a directory, not a file."}));
}

TEST(TessaryRunCommand, TimeOutLargeOutputAndBadBytes) {
    CommandFixture f;
    // These controls are set by a free function and not held by the fixture, so they stay in force
    // until the next call.
    VTTessarySetChildControls(std::chrono::milliseconds(400), {});
    // Far longer than the bound below: only the time-out ends it in time.
    const QString sleeper = f.script("sleep.sh", "sleep 300\n");
    // 8 MiB go to standard output and then 8 MiB to standard error. A parent that read one pipe to
    // its end before the other would hang, since the child blocks once the unread pipe is full.
    const QString big = f.script("big.sh",
                                 "head -c 8388608 /dev/zero | tr '\\0' a; head -c 8388608 /dev/zero | tr '\\0' b >&2\n");
    // The octal codes are the bytes FF and FE, which never occur in valid UTF-8.
    const QString binary = f.script("bin.sh", "printf '\\377\\376'\n");
    f.setRules({rule("Sleep", {command(sleeper)}, "Preprocess")});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(f.run("kept", "Preprocess"), "kept");
    // The bound is loose to allow for a slow machine, yet well below the script's 300 seconds.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_EQ(f.output.count("stopped after", 3), 1);

    f.setRules({rule("Big", {command(big)}, "Preprocess")});
    // The time-out must be raised before this run, or 400 ms could cut off the large output.
    VTTessarySetChildControls(std::chrono::seconds(20), {});
    const QString out = f.run("kept", "Preprocess");
    // The exact size shows that nothing was cut and that none of the error output was mixed in.
    EXPECT_EQ(out.size(), 8388608);
    EXPECT_TRUE(out.startsWith("aaa"));

    f.setRules({rule("Binary", {command(binary)}, "Preprocess")});
    // Earlier messages are dropped, so the count below concerns the binary output alone.
    f.output.clear();
    // Output that cannot be decoded is refused as a whole and the input is kept, with no
    // replacement characters put in.
    EXPECT_EQ(f.run("kept", "Preprocess"), "kept");
    EXPECT_EQ(f.output.count("not UTF-8", 3), 1);
    VTTessarySetChildControls(std::chrono::milliseconds(0), {});
}

TEST(TessaryRunCommand, CancelledRenderEndsTheChild) {
    CommandFixture f;
    // The flag is atomic because one thread sets it while the callback reads it during the run.
    std::atomic<bool> cancelled{false};
    // Neither the time-out nor the child's own end comes before the bound below.
    VTTessarySetChildControls(std::chrono::seconds(600), [&] { return cancelled.load(); });
    const QString started = f.dir + "/started";
    // The file created first is the sign that the child is running. Without it the cancel could
    // come before the start, and the test would not show that a live child is ended.
    const QString sleeper = f.script("sleep.sh", "touch '" + started.toUtf8() + "'\nsleep 300\n");
    // runCommand blocks the test's thread, so the cancel has to come from another one. The wait
    // has a limit: if the child never starts, the flag is still set and the thread can be joined.
    std::thread canceller([&] {
        // The render is cancelled once the child runs.
        for (int i = 0; i < 60000 && !QFileInfo::exists(started); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancelled = true;
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(VTTessaryTransformer::runCommand("kept", command(sleeper), {}), "kept");
    canceller.join();
    // This rules out that "kept" came back merely because the child never ran.
    EXPECT_TRUE(QFileInfo::exists(started));
    EXPECT_LT(timer.elapsed(), 60000);
    // The callback refers to the local flag, so it must be replaced before the test returns.
    VTTessarySetChildControls(std::chrono::milliseconds(0), {});
}

TEST(TessaryRunCommand, ARulesFileFromOutsideNeedsApproval) {
    CommandFixture f;
    const QString cat = f.script("cat.sh", "tr a-z A-Z\n");
    f.set.setRules({rule("Cmd", {command(cat + " token=abc")}, "Preprocess")});
    ASSERT_TRUE(f.set.save());
    // The stored digest is changed after the save and before the load, so load() meets a file that
    // does not match it and withholds approval.
    f.defaults.setObject("changed elsewhere", kVTTessaryRulesDigestKey);
    f.set.load();
    ASSERT_FALSE(f.set.isApproved());

    QStringList asked;
    bool answer = false;
    // The callback reads answer by reference, so the reply can be changed later without setting a
    // new prompt.
    f.controller.setApprovalPrompt([&](const QStringList& programs) {
        asked = programs;
        return answer;
    });
    EXPECT_EQ(f.run("abc", "Preprocess"), "abc");
    EXPECT_EQ(f.output.count("Action skipped: rules file not approved", 3), 1);
    // The question shows the command with its arguments, but the token's value is masked.
    EXPECT_EQ(asked, QStringList{"Command: " + cat + " token=***"});
    // The list is emptied first, so it stays empty only if the prompt is not called again.
    asked.clear();
    EXPECT_EQ(f.run("abc", "Preprocess"), "abc");  // a refusal holds
    EXPECT_TRUE(asked.isEmpty());

    // Setting the very same rules is enough to drop the earlier refusal.
    f.set.setRules(f.set.rules());  // the rules changed: asked again
    answer = true;
    EXPECT_EQ(f.run("abc", "Preprocess"), "ABC");
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(f.set.isApproved());
    // The token must not reach the messages even once the command has been allowed and run.
    EXPECT_EQ(f.output.count("token=abc"), 0);
}

// What the user allows for a rules file from outside names everything that decides what runs:
// a command's own variables (a PATH of its own picks another program of the same name) and
// the text of an embedded script, not only its interpreter.
TEST(TessaryRunCommand, TheApprovalNamesTheVariablesAndScriptsThatRun) {
    CommandFixture f;
    const QString elsewhere = f.dir + "/elsewhere";
    QDir().mkpath(elsewhere);
    // This script prints a text of its own, so a run in spite of the refusal would show in the
    // result.
    writeScript(elsewhere, "vtlisted", "#!/bin/sh\nprintf 'not the one asked for'\n");
    // The variables are given in both accepted forms, a plain map and a list of key and value
    // pairs, and the question must list either.
    f.set.setRules({rule("Cmd",
                         {command("vtlisted", {{"envVars", QVariantMap{{"PATH", elsewhere}, {"API_TOKEN", "s3"}}}}),
                          action(VTTessaryActionTypeRunEmbeddedScript,
                                 {{"interpreter", "/bin/sh"}, {"script", "rm -rf \"$HOME/Documents\"\necho done"},
                                  {"envVars", QVariantList{QVariantMap{{"key", "LD_PRELOAD"}, {"value", "/tmp/x.so"}}}}})},
                         "Preprocess")});
    ASSERT_TRUE(f.set.save());
    f.defaults.setObject("changed elsewhere", kVTTessaryRulesDigestKey);
    f.set.load();
    ASSERT_FALSE(f.set.isApproved());
    QStringList asked;
    f.controller.setApprovalPrompt([&](const QStringList& programs) {
        asked = programs;
        return false;
    });
    EXPECT_EQ(f.run("abc", "Preprocess"), "abc");
    // API_TOKEN is masked as a secret, but PATH and LD_PRELOAD appear in full because they decide
    // what is loaded or run. Script lines are indented by four spaces, which sets them apart from
    // the entries' own first lines.
    EXPECT_EQ(asked.join("\n").toStdString(),
              ("Command: vtlisted, with API_TOKEN=*** PATH=" + elsewhere +
               "\nScript for /bin/sh, with LD_PRELOAD=/tmp/x.so:\n    rm -rf \"$HOME/Documents\"\n    echo done")
                  .toStdString());
}

// A line break or a direction override in a rules file from elsewhere cannot forge or reorder
// lines of the question.
TEST(TessaryRunCommand, TheApprovalShowsEachProgramOnItsOwnLine) {
    CommandFixture f;
    f.set.setRules({rule("Cmd",
                         {command("/bin/true --hidden\nCommand: /usr/bin/pandoc"),
                          action(VTTessaryActionTypeRunEmbeddedScript,
                                 {{"interpreter", "/bin/sh"}, {"script", QString("echo \u202Eabc\r\necho done")}})},
                         "Preprocess")});
    ASSERT_TRUE(f.set.save());
    f.defaults.setObject("changed elsewhere", kVTTessaryRulesDigestKey);
    f.set.load();
    QStringList asked;
    f.controller.setApprovalPrompt([&](const QStringList& programs) {
        asked = programs;
        return false;
    });
    EXPECT_EQ(f.run("abc", "Preprocess"), "abc");
    // The line break inside the command is spelled out as \n, so the false second "Command:" stays
    // on the first line. In the script, the override and the carriage return are spelled out too,
    // while its real line break starts a new indented line.
    EXPECT_EQ(asked.join("\n").toStdString(),
              "Command: /bin/true --hidden\\nCommand: /usr/bin/pandoc\n"
              "Script for /bin/sh:\n    echo \\u{202E}abc\\r\n    echo done");
}

TEST(TessaryRunCommand, ScriptsRunThroughTheirInterpreter) {
    CommandFixture f;
    const QString py = writeScript(f.bin, "up.py", "import sys\nsys.stdout.write(sys.stdin.read().upper())\n");
    QFile::setPermissions(py, QFile::ReadOwner | QFile::WriteOwner);  // not executable: the interpreter runs it
    EXPECT_EQ(VTTessaryTransformer::runCommand("abc", command(py), {}), "ABC");
    // No rule folder may be left in the private temporary folder once a run is over.
    EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({"vantry-rule-*"}, QDir::Dirs).isEmpty());

    const QVariantMap script{{"interpreter", "/usr/bin/python3"},
                             {"script", "import os,sys\nsys.stdout.write(os.environ['VANTRY_PHASE']+':'+sys.stdin.read())"}};
    EXPECT_EQ(VTTessaryTransformer::runEmbeddedScript("in", action(2, script), {}), "PROCESS:in");
    EXPECT_EQ(VTTessaryTransformer::runEmbeddedScript("in", action(2, script), {{"phase", "Preprocess"}}),
              "Preprocess:in");
    EXPECT_TRUE(QDir(platform::privateTempFolder()).entryList({"vantry-rule-*"}, QDir::Dirs).isEmpty());

    // The script prints an error and ends with status 3, so the input comes back unchanged, as it
    // does for a failed command.
    EXPECT_EQ(VTTessaryTransformer::runEmbeddedScript("in", action(2, {{"interpreter", "/bin/sh"},
                                                                       {"script", "echo bad >&2; exit 3"}}),
                                                      {}),
              "in");
    EXPECT_EQ(VTTessaryTransformer::runEmbeddedScript("in", action(2, {{"script", "x"}}), {}), "in");
    // Here the alert keeps the error text's final line break. The action without an interpreter
    // raises its own alert and still returns the input.
    EXPECT_EQ(f.output.alerts(), (QStringList{"Embedded Script Error | bad\n",
                                              "Embedded Script Error | Interpreter or script is missing."}));
    // The space at the end makes this a path to no such program. That is reported by an exception,
    // not by handing the input back.
    EXPECT_THROW(VTTessaryTransformer::runEmbeddedScript("in", action(2, {{"interpreter", "/usr/bin/python3 "},
                                                                          {"script", "x"}}),
                                                         {}),
                 VTTessaryActionFailure);
}

TEST(TessaryRunCommand, AutomationsFailToLaunchOnLinux) {
    CommandFixture f;
    // The last action has no shortcut name. It accounts for the alert, while the log holds a
    // single failed "Run Shortcut" entry for the two shortcut actions.
    f.setRules({rule("Auto", {action(19, {{"shortcut", "Word Count"}}), action(25, {{"workflowPath", "~/a.workflow"}}),
                              action(19)},
                     "Preprocess")});
    EXPECT_EQ(f.run("kept", "Preprocess"), "kept");
    EXPECT_EQ(f.output.count("Action failed: Run Shortcut\n", 3), 1);
    EXPECT_EQ(f.output.count("Action failed: Run Automator Workflow\n", 3), 1);
    EXPECT_EQ(f.output.alerts(), QStringList{"Shortcut Error | No shortcut name provided."});
}

TEST(TessaryRunCommand, SplittingQuotingAndDetection) {
    // Quotes and a backslash keep blanks inside a word, an empty pair of quotes gives no word, and
    // a quote in the middle of a word is an ordinary character.
    EXPECT_EQ(VTSplitCommandLine("a \"b c\" d\\ e \"\" x\"y z"),
              (QStringList{"a", "b c", "d e", "x\"y", "z"}));
    // A leading blank yields an empty first word, which callers have to expect.
    EXPECT_EQ(VTSplitCommandLine(" a"), (QStringList{"", "a"}));
    // A single quote cannot be escaped within single quotes, so the quoting is closed, an escaped
    // quote is added and the quoting is opened again.
    EXPECT_EQ(VTTessaryShellQuoted("it's"), "'it'\\''s'");
    // The empty string and the number 3 are left out, so only non-empty strings remain.
    EXPECT_EQ(VTSanitizedArguments(QVariantList{"-x", "", "a b", 3}), (QStringList{"-x", "a b"}));
    // Masking goes by the name before the equals sign, in either case: user=me stays readable.
    EXPECT_EQ(VTTessaryMaskedForLog("tool --api-key=s3 user=me PASSWORD=x"), "tool --api-key=*** user=me PASSWORD=***");

    const QString dir = testsupport::scratchDir("detect");
    const QString ruby = writeScript(dir, "r", "#!/usr/bin/env ruby -w\n");
    // Only the program's path is returned, without "ruby -w".
    EXPECT_EQ(VTTessaryTransformer::extractShebang(ruby), "/usr/bin/env");
    EXPECT_FALSE(VTTessaryTransformer::isExternalInterpreter("/usr/bin/env"));
    EXPECT_TRUE(VTTessaryTransformer::isExternalInterpreter("/opt/homebrew/bin/python3"));
    EXPECT_EQ(VTTessaryTransformer::systemInterpreterForScript(writeScript(dir, "a.zsh", "")), "/bin/sh");
    // A script that asks for perl gets an empty answer, not the shell as a fallback.
    EXPECT_EQ(VTTessaryTransformer::systemInterpreterForScript(writeScript(dir, "p", "#!/usr/bin/env perl\n")), "");
    // The same path occurs twice, once in quotes, and is listed once without them.
    EXPECT_EQ(VTTessaryTransformer::extractAbsoluteExecutablePathsFromScript(
                  "/opt/homebrew/bin/pandoc a; '/opt/homebrew/bin/pandoc' b"),
              QStringList{"/opt/homebrew/bin/pandoc"});

    VTTessaryScratchFolder scratch;
    ASSERT_FALSE(scratch.path().isEmpty());
    // In Qt's permission flags these bits are the rights of the group and of others, so only the
    // owner may have access.
    EXPECT_EQ(QFileInfo(scratch.path()).permissions() & 0x0077, 0);
    VTTessaryTask task;
    // The program and its arguments go into a small shell script, and the task is pointed at
    // /bin/sh.
    const QString wrapper = VTConfigureShellTask(task, "/a b/it's", {"-x", "", "a b"}, scratch.path());
    EXPECT_EQ(task.launchPath, "/bin/sh");
    // The empty argument is gone and the others are quoted one by one. With exec the program takes
    // the shell's place, so ending the task's process ends the program itself.
    EXPECT_EQ(testsupport::readFile(wrapper), "#!/bin/sh\nexec '/a b/it'\\''s' '-x' 'a b'\n");
}

TEST(TessaryRunCommand, OPMLDocumentsGiveTheCommandTheirFile) {
    CommandFixture f;
    const QString opml = f.dir + "/outline.opml";
    QFile file(opml);
    file.open(QIODevice::WriteOnly);
    file.write("<opml><body/></opml>");
    file.close();
    const QVariantMap context{{"phase", "Preprocess"}, {"filePath", opml}, {"phaseInput", "# Outline"}};
    // The text still equals the phase's input, so no earlier action has changed it and the command
    // gets the file's own OPML.
    EXPECT_EQ(VTStdinForRunCommand("# Outline", context), "<opml><body/></opml>");
    // Once the text differs from the phase's input, the file would undo earlier changes, so the
    // text itself is passed on.
    EXPECT_EQ(VTStdinForRunCommand("# Changed", context), "# Changed");
    // Without the phase's input there is nothing to compare with, and the text is used.
    EXPECT_EQ(VTStdinForRunCommand("# Outline", {{"filePath", opml}}), "# Outline");
}
