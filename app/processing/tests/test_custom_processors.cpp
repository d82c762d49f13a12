// The custom processor as a real child process, its hand-backs, and the whole-document helpers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <thread>

#include "app/processing/CustomProcessors.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TimeBounds.h"

using namespace MultiMarkdown;
using proctest::setSetting;
using proctest::writeScript;

namespace {

// Runs small shell scripts as the configured processor. The sender plays the document: it supplies
// the processor choice and the cancel flag, and records the status messages and whether the last
// pass used the custom program.
class CustomProcessor : public ::testing::Test {
  protected:
    void SetUp() override {
        prompter = proctest::installFakePrompter(1);  // "Don't Allow" unless a test says so
        // Refused, timed-out and handed-back texts end at this processor, so the tests can
        // recognise it by its plain "<h1>Head</h1>".
        setSetting("defaultProcessor", "CommonMark (GFM)");
        sender.document = "/docs/folder/a.md";
    }
    // All three settings are written each time, so a call without arguments also clears those of
    // an earlier call.
    void useProcessor(const QString& path, const QString& arguments = QString()) {
        setSetting("useCustomMarkdownProcessor", true);
        setSetting("customMarkdownProcessor", path);
        setSetting("customProcessorArguments", arguments);
    }
    // With customSwitch false, a custom program can run only because sender.choice names it, which
    // is how the tests on document-named programs use it.
    QString convert(const QString& text, bool customSwitch = true) {
        return processMultiMarkdown(text, customSwitch, false, environment, true, &sender);
    }
    // A script that counts its runs in a file beside it before doing `body`.
    QString countingScript(const QString& name, const QString& body) {
        // The count is written before the body, so a run counts even if the body fails. The
        // counter member moves to the newest script, and runs() then speaks of that one alone.
        counter = testsupport::scratchDir("counts") + u'/' + name;
        return writeScript(name, "echo x >> '" + counter + "'\n" + body);
    }
    int runs() const { return int(testsupport::readFile(counter).count('x')); }

    std::shared_ptr<proctest::FakePrompter> prompter;
    proctest::FakeSender sender;
    QString counter;
    // PATH holds the document's folder, "." and an empty last entry on purpose; none of them may
    // reach the child.
    VTProcessingEnvironment environment{{"PATH", "/usr/bin:/bin:/docs/folder:.:"},
                                        {"HOME", "/home/reader"},
                                        {"VANTRY_ORIGIN", "/docs/folder"},
                                        {"VANTRY_PATH", "/docs/folder/a.md"},
                                        {"VANTRY_PHASE", "PROCESS"}};
};

}  // namespace

TEST_F(CustomProcessor, OutputIsTheResult) {
    useProcessor(writeScript("wrap.sh", "printf '<div class=\"mine\">'; cat; printf '</div>'\n"));
    // The asterisks come back unconverted, which shows that the script got the raw text on its
    // input and that no built-in processor touched its output.
    EXPECT_EQ(convert("*text*"), "<div class=\"mine\">*text*</div>");
    EXPECT_EQ(sender.lastPassUsedCustom.load(), 1);
}

TEST_F(CustomProcessor, EnvironmentIsTheProcessingEnvironment) {
    // Set in the test's own process: the child must get the given environment and not inherit this
    // one.
    qputenv("VT_SHOULD_NOT_LEAK", "1");
    useProcessor(writeScript("env.sh", "cat >/dev/null; env | sort\n"));
    const QString output = convert("x");
    // The line feed belongs to the check. It pins the end of PATH, so an entry left over after
    // /bin would fail it.
    EXPECT_TRUE(output.contains("PATH=/usr/bin:/bin\n")) << output.toStdString();
    EXPECT_TRUE(output.contains("VANTRY_PATH=/docs/folder/a.md\n"));
    EXPECT_TRUE(output.contains("HOME=/home/reader\n"));
    EXPECT_TRUE(output.contains("VANTRY_PHASE=PROCESS\n"));
    EXPECT_FALSE(output.contains("VT_SHOULD_NOT_LEAK"));
}

TEST_F(CustomProcessor, NonZeroStatusKeepsOutputAndWarns) {
    useProcessor(writeScript("fail.sh",
                             "cat >/dev/null; echo '<p>partial</p>'; echo oops >&2; "
                             "exit 3\n"));
    proctest::LogCapture log;
    // A failing status does not discard the output here. The log also gets what the script wrote
    // to its error stream, while the status message carries the number only. plainCustomRun treats
    // the same situation differently and returns its input.
    EXPECT_EQ(convert("x"), "<p>partial</p>\n");
    EXPECT_TRUE(log.contains("Custom processor error (status 3): oops"));
    EXPECT_EQ(sender.statusMessages, QStringList{"Custom processor exited with status 3"});
}

TEST_F(CustomProcessor, HandBacksGoToABuiltInProcessorOnce) {
    // The heading shows who did the work: Discount writes an id, CommonMark does not. The "cmark"
    // case also shows that white space around a processor name is ignored.
    const struct {
        const char* what;
        QString output;
        QString defaultProcessor;
        QString expected;
    } cases[] = {
        {"NOCUSTOM goes to the default", "NOCUSTOM", "Discount", "<h1 id=\"Head\">Head</h1>"},
        {"a processor name", "  cmark \n", "Discount", "<h1>Head</h1>"},
        {"empty output", "", "Discount", "<h1 id=\"Head\">Head</h1>"},
        {"Custom as default falls to CommonMark", "NOCUSTOM", "Custom", "<h1>Head</h1>"},
    };
    for (const auto& c : cases) {
        setSetting("defaultProcessor", c.defaultProcessor);
        // The name comes from a hash because an output may be empty or hold spaces and a line
        // feed, which make poor file names.
        const QString script = countingScript(QStringLiteral("hand-%1.sh").arg(qHash(c.output)),
                                              "cat >/dev/null; printf '%s' '" + c.output + "'\n");
        useProcessor(script);
        // Passes record 0 or 1, so starting from -1 proves that the 0 checked below was written by
        // this pass.
        sender.lastPassUsedCustom = -1;
        const QString html = convert("# Head\n");
        EXPECT_TRUE(html.contains(c.expected)) << c.what << ": " << html.toStdString();
        // The hand-back must not start the script again, even in the case where the default
        // processor is itself "Custom".
        EXPECT_EQ(runs(), 1) << c.what;
        EXPECT_EQ(sender.lastPassUsedCustom.load(), 0) << c.what;
    }
}

TEST_F(CustomProcessor, ProcessorLinesDecideWhetherItRuns) {
    useProcessor(countingScript("bypass.sh", "cat >/dev/null; echo NOCUSTOM\n"));
    sender.choice = {{"processor", "MultiMarkdown"}};
    convert("# Title [intro]\n");
    EXPECT_EQ(runs(), 0) << "MultiMarkdown turns the custom processor off";

    // Here the script runs, answers NOCUSTOM, and the text goes to the document's choice instead
    // of the default. Only Kramdown turns "[intro]" into the heading's id; CommonMark would leave
    // it as text.
    sender.choice = {{"processor", "Kramdown"}};
    const QString html = convert("# Title [intro]\n");
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(html.contains("<h1 id=\"intro\">Title</h1>")) << html.toStdString();
}

TEST_F(CustomProcessor, ArgumentsFromTheSettings) {
    useProcessor(
        writeScript("args.sh", "cat >/dev/null; for a in \"$@\"; do echo \"[$a]\"; done\n"),
        "-o My\\ File.html --flag $VANTRY_PATH");
    // A backslash keeps the space inside one argument, and the variable is filled in from the
    // processing environment.
    EXPECT_EQ(convert("x"), "[-o]\n[My File.html]\n[--flag]\n[/docs/folder/a.md]\n");

    // A document that names the configured program picks it with its configured arguments.
    const QString path =
        platform::UserDefaults::standardUserDefaults().stringForKey("customMarkdownProcessor");
    // The choice carries only the program's path. Because it equals the configured one, the
    // configured arguments apply and no question is asked.
    sender.choice = {{"processor", "Custom"}, {"processorArguments", QStringList{path}}};
    EXPECT_EQ(convert("x", false), "[-o]\n[My File.html]\n[--flag]\n[/docs/folder/a.md]\n");
    EXPECT_EQ(sender.lastPassUsedCustom.load(), 1);
    EXPECT_TRUE(prompter->alerts.isEmpty());

    // Not while "Use a custom processor" is off: then it is a program the document names.
    setSetting("useCustomMarkdownProcessor", false);
    // The same path now counts as the document's own wish. The prompter refuses it, and the
    // default processor renders the text.
    EXPECT_EQ(convert("x", false), "<p>x</p>\n");
    EXPECT_EQ(prompter->alerts.size(), 1);
}

TEST_F(CustomProcessor, MultiMarkdownProgramsGetSnippetArguments) {
    const QString folder = testsupport::scratchDir("mmd");
    // The file must be called "mmd", since the program's name decides whether the snippet
    // arguments apply.
    const QString mmd = folder + "/mmd";
    testsupport::writeFile(mmd, "#!/bin/sh\ncat >/dev/null\necho \"$@\"\n");
    QFile::setPermissions(mmd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    useProcessor(mmd, "--full --other");
    // "--full" is replaced at its place; the other argument keeps its position.
    EXPECT_EQ(convert("x"), "--snippet --other\n");
    useProcessor(mmd);
    EXPECT_EQ(convert("x"), "--snippet\n");

    // "-F" is swapped for "--snippet", while "-s" already asks for a snippet and nothing is added.
    // Another program, or an empty path, leaves the arguments alone.
    const struct {
        QString path;
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {"/bin/MultiMarkdown", {"-F"}, {"--snippet"}},
        {"/bin/mmd", {"-s", "x"}, {"-s", "x"}},
        {"/bin/pandoc", {"--full"}, {"--full"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        QStringList arguments = c.arguments;
        ensureMMDSnippetArguments(&arguments, c.path);
        EXPECT_EQ(arguments, c.expected) << c.path.toStdString();
    }
}

TEST_F(CustomProcessor, ASlowProcessorTimesOut) {
    // The value is in seconds, as the messages checked below show.
    setSetting(kCustomProcessorTimeoutKey, 1);
    // Far longer than the bound below: only the time-out ends it in time.
    useProcessor(writeScript("slow.sh", "sleep 300\n"));
    proctest::LogCapture log;
    QElapsedTimer timer;
    timer.start();
    const QString html = convert("# Head\n");
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    // After the time-out the text is still rendered, by the default processor, and the user is
    // told in the status message.
    EXPECT_TRUE(html.contains("<h1>Head</h1>")) << html.toStdString();
    EXPECT_TRUE(log.contains("Custom processor timed out after 1 s"));
    EXPECT_EQ(sender.statusMessages, QStringList{"Custom processor timed out after 1 s"});
}

TEST_F(CustomProcessor, ACancelledRenderEndsTheChild) {
    // The script creates this file first, so its presence proves that the child is running.
    // Cancelling earlier might end the render before there was a child to stop.
    const QString started = testsupport::scratchDir("slow") + "/started";
    useProcessor(writeScript("slow.sh", "touch '" + started + "'\nsleep 300\n"));
    std::thread canceller([this, started] {
        // The render is cancelled once the child runs.
        for (int i = 0; i < 60000 && !QFileInfo::exists(started); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sender.cancelled = true;
    });
    QElapsedTimer timer;
    timer.start();
    convert("x");
    // The join has to come before the test ends: the thread uses the fixture, and destroying a
    // std::thread that is still joinable terminates the program.
    canceller.join();
    EXPECT_TRUE(QFileInfo::exists(started));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    // Unlike a time-out, a cancel is no error and gives the user no message.
    EXPECT_TRUE(sender.statusMessages.isEmpty());
}

TEST_F(CustomProcessor, AProcessorThatNeverReadsItsInput) {
    useProcessor(writeScript("deaf.sh", "echo '<p>ok</p>'\n"));
    // Two megabytes are more than a pipe normally holds, so writing them to a child that never
    // reads either blocks or fails once the child exits. Neither may hang the pass or lose the
    // output.
    const QString big(2 * 1024 * 1024, u'a');
    EXPECT_EQ(convert(big), "<p>ok</p>\n");
}

TEST_F(CustomProcessor, WholePageOutputBecomesItsBody) {
    useProcessor(writeScript("page.sh",
                             "cat >/dev/null; printf '<!DOCTYPE html><html><head><link "
                             "rel=\"stylesheet\" href=\"s.css\"><title>t</title></head>"
                             "<body>\\n<p>Body</p>\\n</body></html>'\n"));
    // The stylesheet link from the head is kept in front of the body; the title, the page's own
    // tags and the outer line feeds go.
    EXPECT_EQ(convert("x"), "<link rel=\"stylesheet\" href=\"s.css\">\n<p>Body</p>");
}

TEST_F(CustomProcessor, DocumentNamedProcessorNeedsApproval) {
    const QString named = countingScript("named.sh", "cat >/dev/null; echo '<p>named</p>'\n");
    const QString text = "Processor: " + named + "\n\n# Head\n";
    sender.choice = processorExtraction(text);
    // A path on the Processor line is turned into the choice "Custom", with the program in the
    // arguments.
    ASSERT_EQ(sender.choice.value("processor").toString(), "Custom");

    // The fixture's prompter answers no, so the script must not run and a built-in processor takes
    // the text.
    const QString refused = convert(text, false);
    EXPECT_TRUE(refused.contains("<h1>Head</h1>")) << refused.toStdString();
    EXPECT_EQ(runs(), 0);
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains(named));

    // Once allowed it runs, and the answer is kept. (The refusal above lasts for the run, so a
    // second program stands for the next one.)
    proctest::FakeSender other;
    // A new prompter starts with an empty list, so the single alert counted below belongs to the
    // second program, and its second run asked nothing.
    prompter = proctest::installFakePrompter(0);
    const QString second = countingScript("named2.sh", "cat >/dev/null; echo '<p>named</p>'\n");
    other.choice = processorExtraction("Processor: " + second);
    EXPECT_EQ(processMultiMarkdown("x", false, false, environment, true, &other), "<p>named</p>\n");
    EXPECT_TRUE(VTProcessorApproval::isApproved(second, {}, other.document));
    processMultiMarkdown("x", false, false, environment, true, &other);
    EXPECT_EQ(prompter->alerts.size(), 1);
    // Both runs are those of named2.sh, because the second countingScript call moved the counter
    // to it.
    EXPECT_EQ(runs(), 2);
}

TEST_F(CustomProcessor, PlainRunUsesTheSettingsAndKeepsTextOnFailure) {
    useProcessor(writeScript("plain.sh", "cat >/dev/null; echo \"$@\"\n"), "--a b");
    EXPECT_EQ(plainCustomRun("x", {}, false, true, &sender), "--a b\n");
    // With the fourth argument false the program is not used and the text comes back as it was.
    EXPECT_EQ(plainCustomRun("x", {}, false, false, &sender), "x");
    useProcessor(writeScript("plainfail.sh", "cat >/dev/null; echo out; exit 1\n"));
    // The script did write "out", but a failing status makes this function drop the output and
    // return its input.
    EXPECT_EQ(plainCustomRun("x", {}, false, true, &sender), "x");
}

TEST(ProcessorArguments, VariablesAreSubstitutedLongestFirst) {
    // One name is the beginning of another. Replacing the shorter first would turn
    // "$VANTRY_INCLUDES_PREPROCESSED" into "\"a.md\"_PREPROCESSED" instead of "YES".
    const VTProcessingEnvironment environment{{"VANTRY_INCLUDES", "\"a.md\""},
                                              {"VANTRY_INCLUDES_PREPROCESSED", "YES"},
                                              {"HOME", "/home/$PATH"},
                                              {"PATH", "/bin"}};
    // Values are not searched again: HOME holds "$PATH", and that text stays as it is. Unknown
    // names and a lone dollar sign are left alone.
    const struct {
        QString argument;
        QString expected;
    } cases[] = {
        {"$VANTRY_INCLUDES_PREPROCESSED", "YES"},
        {"--in=$VANTRY_INCLUDES", "--in=\"a.md\""},
        {"$HOME/x", "/home/$PATH/x"},
        {"$UNKNOWN $", "$UNKNOWN $"},
        {"cost: 5$", "cost: 5$"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(substituteEnvironmentVariables(c.argument, environment), c.expected)
            << c.argument.toStdString();
}

// A shell processor whose command string names the document's path: a hostile file name
// reaches the shell as data, whatever quotes stand around the variable.
TEST_F(CustomProcessor, DocumentPathNeverBecomesShellCode) {
    const QString marks = testsupport::scratchDir("injected");
    // The backslashes before the spaces make everything after -c one argument, the shell's command
    // string. In the unquoted case noglob keeps the shell from reading the name as a file pattern,
    // and the name has no space at which it could be split.
    const struct {
        const char* what;
        QString arguments;
        QString name;  // the document's file name; MARK is a file that must not appear
    } cases[] = {
        {"double quotes", R"(-c cat\ >/dev/null;\ printf\ %s\ "$VANTRY_PATH")", "$(touch MARK).md"},
        {"double quote in the name", R"(-c cat\ >/dev/null;\ printf\ %s\ "$VANTRY_PATH")",
         "a\"; touch MARK; \".md"},
        {"single quotes", R"(-c cat\ >/dev/null;\ printf\ %s\ '$VANTRY_PATH')", "it'; touch MARK; '.md"},
        {"unquoted, options before -c", R"(-e -o noglob -c cat\ >/dev/null;\ printf\ %s\ $VANTRY_PATH)",
         "a;touch${IFS}MARK;b.md"},
        {"backquotes", R"(-ec cat\ >/dev/null;\ printf\ %s\ "$VANTRY_PATH")", "`touch MARK`.md"},
    };
    int index = 0;
    for (const auto& c : cases) {
        // Each case has its own mark file, so one left by an earlier case cannot be counted
        // against a later one.
        const QString mark = marks + QStringLiteral("/mark%1").arg(++index);
        // The path is only a string in the environment; no document with this name is created.
        const QString document = marks + u'/' + QString(c.name).replace("MARK", mark);
        environment.insert("VANTRY_PATH", document);
        useProcessor("/bin/sh", c.arguments);
        // Getting the exact path back shows that the shell printed every character of the name as
        // plain text.
        EXPECT_EQ(convert("text"), document) << c.what;
        EXPECT_FALSE(QFileInfo::exists(mark)) << c.what << ": the file name ran as a command";
    }
}

TEST(ProcessorArguments, OnlyAShellsCommandStringGetsShellReferences) {
    const VTProcessingEnvironment environment{{"VANTRY_PATH", "/d/a b.md"}, {"OUTLINE", "NONE"}};
    const QString script = proctest::writeScript("conv.sh", "cat\n");
    // Only the command string after -c, also when written as "-ec", gets "${NAME}", which the
    // shell expands itself without parsing the value. Other arguments get the value. Inside single
    // quotes nothing would expand, so the quotes are closed, the reference is put in double
    // quotes, and they are opened again. A dollar sign after a backslash stays literal.
    const struct {
        QString program;
        QStringList arguments;
        QStringList expected;
    } cases[] = {
        {"/bin/sh", {"-c", "x $VANTRY_PATH", "$OUTLINE"}, {"-c", "x ${VANTRY_PATH}", "NONE"}},
        {"/bin/bash", {"--norc", "-o", "pipefail", "-ec", "'$OUTLINE'"}, {"--norc", "-o", "pipefail", "-ec", "''\"${OUTLINE}\"''"}},
        {"/bin/sh", {"-c", "--", "\\$OUTLINE \"$OUTLINE\""}, {"-c", "--", "\\$OUTLINE \"${OUTLINE}\""}},
        {"/bin/sh", {"/home/u/conv.sh", "$VANTRY_PATH"}, {"/home/u/conv.sh", "/d/a b.md"}},
        {"/bin/sh", {"-e", "$VANTRY_PATH"}, {"-e", "/d/a b.md"}},
        {script, {"-c", "$OUTLINE"}, {"-c", "NONE"}},
        {"/usr/bin/pandoc", {"-c", "$VANTRY_PATH"}, {"-c", "/d/a b.md"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(substituteEnvironmentVariables(c.program, c.arguments, environment), c.expected)
            << c.program.toStdString() << " " << c.arguments.join(' ').toStdString();
}

TEST(ProcessorArguments, ChildPathNeverHoldsTheDocumentFolder) {
    // The folder is found from VANTRY_ORIGIN, from the path's directory or from a file URL in
    // BASE, and a slash at the end makes no difference. Relative and empty entries go too. In the
    // third case nothing is left, so the default PATH is used.
    const struct {
        VTProcessingEnvironment environment;
        QString path;
    } cases[] = {
        {{{"PATH", "/usr/bin:/docs:/bin"}, {"VANTRY_ORIGIN", "/docs/"}}, "/usr/bin:/bin"},
        {{{"PATH", "/usr/bin:/docs/sub/"}, {"VANTRY_PATH", "/docs/sub/a.md"}}, "/usr/bin"},
        {{{"PATH", "/w:.::rel/bin"}, {"BASE", "file:///w"}}, VTProcessingEnvironmentDefaultPATH()},
        {{}, VTProcessingEnvironmentDefaultPATH()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(childProcessEnvironment(c.environment).value("PATH"), c.path);
}

TEST(WholeHTMLDocuments, RecognisedAndReduced) {
    const QString bom = QString(QChar(0xFEFF));
    // The shell test is the looser one: "<htmlx>" begins like a page but is no html tag, so it is
    // not a full document. A byte order mark and white space in front are skipped by both.
    const struct {
        QString text;
        bool full;
        bool shell;
    } cases[] = {
        {"<!doctype html><p>x", true, true},
        {bom + "  <!DOCTYPE html>", true, true},
        {"\n<!DOCTYPE x>\n<html lang=en>", true, true},
        {"  <HTML>", true, true},
        {"<htmlx>", false, true},
        {"<p>html</p>", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isFullHTMLDocument(c.text), c.full) << c.text.toStdString();
        EXPECT_EQ(outputBeginsWithHTMLDocumentShell(c.text), c.shell) << c.text.toStdString();
    }
    // The page has no body tag, so what remains after the head is the body. The style element goes
    // with the head.
    EXPECT_EQ(htmlSnippetFromFullHTMLDocument(
                  "<!DOCTYPE html>\n<html>\n<head><style>a{}</style></head>\n<p>x</p>\n"),
              "<p>x</p>");
    // Output that is no whole page passes through untouched, including its byte order mark.
    EXPECT_EQ(normalizeCustomProcessorOutput(bom + "<p>x</p>", true), bom + "<p>x</p>");
    EXPECT_EQ(normalizeCustomProcessorOutput("<html><body></body></html>", true), "");
    // With the second argument false even a whole page is left as it is.
    EXPECT_EQ(normalizeCustomProcessorOutput("<html><body>x</body></html>", false),
              "<html><body>x</body></html>");
    EXPECT_EQ(stringByStrippingUTF8BOMFromString(bom + "a"), "a");
}

TEST(Kramdown, ConvertsThroughRuby) {
    const std::optional<QString> html =
        convertWithKramdown("# Title [intro]\n\nCafé *text*[^1]\n\n[^1]: Note.\n");
    ASSERT_TRUE(html);
    EXPECT_TRUE(html->contains("<h1 id=\"intro\">Title</h1>")) << html->toStdString();
    EXPECT_TRUE(html->contains("Café <em>text</em>"));
    EXPECT_TRUE(html->contains("class=\"footnotes\""));
    // Null and empty input differ: null gives no result, while an empty text is converted and
    // gives a value.
    EXPECT_FALSE(convertWithKramdown(QString()));
    EXPECT_TRUE(convertWithKramdown(""));
}

TEST(RubyScripts, AMissingScriptLeavesTheInput) {
    // A missing script is no error for the caller, who simply gets the input back.
    EXPECT_EQ(runRubyScript("no-such-script.rb", nullptr, "input"), "input");
}
