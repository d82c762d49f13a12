// Syntax normalisation, fenced code and Mermaid transforms, Hookmark links, and the custom
// preprocessor run as a real child process.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "app/processing/Preprocessing.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/UserDefaults.h"

using namespace MultiMarkdown;
using proctest::setSetting;
using proctest::writeScript;

// Each processor has its own way to write a heading id: MultiMarkdown gets [intro], Kramdown gets
// {#intro}, and for Discount and CommonMark the id is removed. Brackets count as an id only at the
// end of the heading, so "[the docs](url)" stays a link. The comment put after a task box parts it
// from a following bracket, because "[X] [a]" has the shape of a reference link.
TEST(SyntaxNormalization, HeadingIdsAndTaskBoxesPerProcessor) {
    const struct {
        QString text;
        QString processor;
        QString expected;
    } cases[] = {
        {"# Title {#intro}", "MultiMarkdown", "# Title [intro]"},
        {"# Title {#intro}", "Discount", "# Title"},
        {"# Title {#intro}", "CommonMark (GFM)", "# Title"},
        {"# Title {#intro}", "Kramdown", "# Title {#intro}"},
        {"# Title [intro]", "Kramdown", "# Title {#intro}"},
        {"## Title [ intro ]\ntext", "CommonMark (GFM)", "## Title\ntext"},
        {"# Read [the docs](url)", "Discount", "# Read [the docs](url)"},
        {"- [ ] [link](url)", "MultiMarkdown", "- [ ]<!--VTSPACE--> [link](url)"},
        {"- [X] [a]", "MultiMarkdown", "- [X]<!--VTSPACE--> [a]"},
        {"{{TOC}}\n\x1b[1mbold\x1b[0m", "Custom", "<!--TOC-->\nbold"},
        {"{{TOC}}\n\x1b[1mbold", "ostrel", "{{TOC}}\n\x1b[1mbold"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeSyntax(c.text, c.processor), c.expected)
            << c.text.toStdString() << " / " << c.processor.toStdString();
    EXPECT_EQ(normalizeSyntax(QString(), "Ostrel (beta)"), "");
    // Without a processor name the one from the settings is used, here Kramdown, so [b] becomes
    // {#b}.
    setSetting("defaultProcessor", "Kramdown");
    EXPECT_EQ(normalizeSyntax("# A [b]"), "# A {#b}");
}

// The common form is three backticks with the language directly after them. An attribute on the
// line after the closing fence moves up to the opening one, and trailing spaces at the end of the
// code go. A block whose closing fence differs from its opening one is left as it is, and so are
// runs of only two marks.
TEST(FencedCodeBlocks, CanonicalForm) {
    const struct {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"tilde fence with attribute", "~~~~ {.ruby}\nputs 1   \n~~~~\n", "```ruby\nputs 1\n```\n"},
        {"attribute after the closing fence", "```\ncode\n```\n{.python}\nafter",
         "```python\ncode\n```\nafter"},
        {"colon form", "``` :swift\nlet x = 1\n```", "```swift\nlet x = 1\n```"},
        {"indented, the next line stays on its own line", "  ```js\n  x\n  ```\nnext",
         "  ```js\n  x\n  ```\nnext"},
        {"closing fence must repeat the opening", "```\ncode\n~~~\n", "```\ncode\n~~~\n"},
        {"no fence", "plain *text*", "plain *text*"},
        {"backticks and tildes mixed", "`~`\ncode\n`~`\n", "```\ncode\n```\n"},
        {"two marks only", "``\ncode\n``\n~~ x ~~", "``\ncode\n``\n~~ x ~~"},
    };
    for (const auto& c : cases) EXPECT_EQ(convertFencedCodeBlocks(c.text), c.expected) << c.what;
}

TEST(MermaidBlocks, BecomePreformattedHTML) {
    // The arrow's ">" is escaped, so the diagram text cannot be read as a tag.
    EXPECT_EQ(preconvertMermaidBlocksToHTML("```mermaid\nA-->B   \n```\nafter"),
              "<pre><code class=\"mermaid\">A--&gt;B</code></pre>\nafter");
    // The language name matches in any case. "<" is escaped but a lone "&" is kept, and a line
    // break follows the block even where the text ends.
    EXPECT_EQ(preconvertMermaidBlocksToHTML("text\n```Mermaid\nx<y & z\n```"),
              "text\n<pre><code class=\"mermaid\">x&lt;y & z</code></pre>\n");
    EXPECT_EQ(preconvertMermaidBlocksToHTML("```js\nA-->B\n```"), "```js\nA-->B\n```");
    EXPECT_EQ(preconvertMermaidBlocksToHTML(""), "");
}

TEST(PathsAndInterpreters, CleanUpAndShellTest) {
    // The tilde becomes the home folder and the escaped space a plain one.
    EXPECT_EQ(cleanUpPath("~/My\\ Tools/run"), QDir::homePath() + "/My Tools/run");
    EXPECT_EQ(cleanUpPath("/usr/bin/env"), "/usr/bin/env");
    // White space around the path is ignored and a bare name is enough, but case counts: "Python3"
    // is not accepted.
    const struct {
        QString path;
        bool shell;
    } cases[] = {
        {"/usr/bin/python3 ", true}, {"/usr/bin/Python3", false},
        {"\t/bin/sh", true},         {"ruby", true},
        {"/usr/bin/node", false},    {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isDefaultShell(c.path), c.shell) << c.path.toStdString();
}

TEST(HookmarkLinks, ResolvedWhereAnAddressEndsALinkOrLine) {
    // Starts from a copy of the current services, so only the address lookup is replaced.
    processing::FrontEndServices services = *processing::frontEndServices();
    // Gives the three possible outcomes: a path, an empty path, and no value with an error text.
    // Only the last one is logged, but both failures must leave the link as it was written.
    services.resolveHookAddress = [](const QString& address, QString* error) {
        if (address == "hook://file/ok") return std::optional<QString>("/tmp/a (1).md");
        if (address == "hook://file/none") return std::optional<QString>("");
        *error = "no such bookmark";
        return std::optional<QString>();
    };
    processing::setFrontEndServices(services);
    proctest::LogCapture log;
    const QString text =
        "[x](hook://file/ok)\n[r]: hook://file/ok\n[s]: hook://file/ok trailing\n"
        "[e](hook://file/none) [f](hook://file/bad)";
    // The space and the parentheses of the path are percent-encoded, since a plain ")" would end
    // the Markdown link too early. The definition of [s] has more text after the address, so it is
    // not resolved.
    EXPECT_EQ(resolveHookBookmarks(text),
              "[x](file:///tmp/a%20%281%29.md)\n[r]: file:///tmp/a%20%281%29.md\n"
              "[s]: hook://file/ok trailing\n[e](hook://file/none) [f](hook://file/bad)");
    EXPECT_TRUE(log.contains("Error resolving Hook bookmark: no such bookmark"));
}

// Runs preprocess with fakes for the rules, the approval question and the sender, while the
// scripts are real programs. A fresh fixture is made for each test, so changes to the sender or
// the environment do not reach the next one.
class CustomPreprocessor : public ::testing::Test {
  protected:
    void SetUp() override {
        tessary = proctest::installFakeTessary();
        prompter = proctest::installFakePrompter(1);  // "Don't Allow" unless a test says so
        sender.customPreprocessor = true;
        sender.document = "/docs/doc.md";
    }
    // Writes both settings each time, so leaving out the arguments also clears those of an earlier
    // call.
    void configure(const QString& script, const QString& arguments = QString()) {
        setSetting("customPreprocessor", script);
        setSetting("customPreprocessorArguments", arguments);
    }
    // The sender is passed by address. What a run reports, such as status messages, events and the
    // stylesheet, is read from it afterwards.
    QString run(const QString& text) { return preprocess(text, environment, &sender); }

    std::shared_ptr<proctest::FakeTessary> tessary;
    std::shared_ptr<proctest::FakePrompter> prompter;
    proctest::FakeSender sender;
    // The quotes around the included path are part of the value.
    VTProcessingEnvironment environment{{"VANTRY_PATH", "/docs/doc.md"},
                                        {"VANTRY_INCLUDES", "\"/docs/inc.md\""},
                                        {"VANTRY_INCLUDES_PREPROCESSED", "YES"}};
};

TEST_F(CustomPreprocessor, OutputReplacesTheText) {
    // The script gets the text on standard input, and what it prints becomes the new text.
    configure(writeScript("upper.sh", "tr a-z A-Z\n"));
    proctest::LogCapture log;
    EXPECT_EQ(run("hello"), "HELLO");
    EXPECT_TRUE(log.contains("Custom Preprocessor Finished"));
}

TEST_F(CustomPreprocessor, HandBackAndEmptyOutputKeepTheRuledText) {
    // The fake rules answer "ruled" in this phase. They run before the program, so a program that
    // hands the text back must leave "ruled" and not "original".
    tessary->phases = {"Preprocess"};
    tessary->answer = QStringLiteral("ruled");
    // The script reads all its input before it answers, so the text is not written to a closed
    // pipe. NOCUSTOM counts even with white space and empty lines around it.
    configure(writeScript("bypass.sh", "cat >/dev/null; printf '\\n\\n  NOCUSTOM \\n\\n'\n"));
    EXPECT_EQ(run("original"), "ruled");
    EXPECT_EQ(tessary->calls, QStringList{"/docs/doc.md|Preprocess|original"});
    // The context is turned on and off again once, in that order.
    EXPECT_EQ(sender.events, (QStringList{"context on", "context off"}));

    // A program that prints nothing also keeps the ruled text, but this case is logged.
    configure(writeScript("silent.sh", "cat >/dev/null\n"));
    proctest::LogCapture log;
    EXPECT_EQ(run("original"), "ruled");
    EXPECT_TRUE(log.contains("Custom Preprocessor output is empty"));
}

TEST_F(CustomPreprocessor, DocumentPathNeverBecomesShellCode) {
    const QString mark = testsupport::scratchDir("injected") + "/mark";
    // The file name holds a command substitution that would create the mark file if a shell ever
    // evaluated the name.
    const QString document = testsupport::scratchDir("injected") + "/$(touch " + mark + ").md";
    environment.insert("VANTRY_PATH", document);
    // The preprocessor's argument line keeps "\ " as written, so the command has no spaces.
    configure("/bin/sh", R"(-c cat>/dev/null;printf${IFS}%s${IFS}"$VANTRY_PATH")");
    // The output equals the path letter for letter, so the $(touch ...) part came through as plain
    // text.
    EXPECT_EQ(run("text"), document);
    EXPECT_FALSE(QFileInfo::exists(mark)) << "the file name ran as a command";
}

TEST_F(CustomPreprocessor, FailingStatusKeepsOutputAndIsReported) {
    configure(writeScript("status.sh",
                          "cat >/dev/null; echo '<p>made</p>'; echo careful >&2; "
                          "exit 2\n"));
    proctest::LogCapture log;
    // A status other than 0 does not discard the output. The error text goes to the log, and the
    // status is reported to the sender.
    EXPECT_EQ(run("text"), "<p>made</p>\n");
    EXPECT_TRUE(log.contains("Custom preprocessor error (status 2): careful"));
    EXPECT_EQ(sender.statusMessages, QStringList{"Custom preprocessor exited with status 2"});
}

TEST_F(CustomPreprocessor, ProcessorLinesAndSwitchChooseTheProgram) {
    const QString marker = testsupport::scratchDir("marks") + "/ran";
    // The script passes its input on unchanged, so the returned text is the same whether it ran or
    // not. Only the marker file tells.
    const QString script = writeScript("mark.sh", "touch '" + marker + "'; cat\n");
    configure(script);

    // The document's "false" wins over the sender's switch, which is still on from SetUp.
    sender.choice = {{"preprocessor", "false"}};
    EXPECT_EQ(run("x"), "x");
    EXPECT_FALSE(QFileInfo::exists(marker)) << "a false line turns the preprocessor off";

    sender.choice = {{"preprocessor", "true"}};
    // Now the switch is off, and the document's "true" wins over it.
    sender.customPreprocessor = false;
    EXPECT_EQ(run("x"), "x");
    EXPECT_TRUE(QFileInfo::exists(marker)) << "a true line uses the configured one";
    // The marker must go, or the last check would find the one left by the run above.
    QFile::remove(marker);

    // A program that does not exist leaves the text alone, whether the document or the switch
    // asked for it.
    configure("/no/such/program");
    EXPECT_EQ(run("x"), "x");
    sender.choice = {};
    sender.customPreprocessor = true;
    EXPECT_EQ(run("x"), "x");
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(CustomPreprocessor, ArgumentLineAndVariables) {
    configure(writeScript("args.sh", "cat >/dev/null; for a in \"$@\"; do echo \"[$a]\"; done\n"),
              "-o out\\ file $VANTRY_PATH $VANTRY_INCLUDES_PREPROCESSED");
    EXPECT_EQ(run("x"), "[-o]\n[out\\ file]\n[/docs/doc.md]\n[YES]\n");
}

TEST_F(CustomPreprocessor, DocumentArgumentsNeedApproval) {
    const QString script = writeScript("args.sh", "cat >/dev/null; echo \"$@\"\n");
    configure(script, "--configured");
    sender.choice = {{"preprocessor", "true"}, {"preProcessorArguments", QStringList{"--doc"}}};

    // The prompter answers 1, a refusal, so the configured arguments are used in place of the
    // document's.
    EXPECT_EQ(run("x"), "--configured\n");
    // Ends the test if no question was asked, since the next line reads the first alert.
    ASSERT_EQ(prompter->alerts.size(), 1);
    EXPECT_TRUE(prompter->alerts[0].informativeText.contains("--doc"));
    run("x");
    EXPECT_EQ(prompter->alerts.size(), 1) << "a refusal is not asked again in the same run";
}

// The question shows a document's words as they are: a line break or a direction override
// in an argument cannot add lines to it or reorder what it says.
TEST_F(CustomPreprocessor, TheQuestionShowsArgumentsWithoutTheirLayout) {
    configure(writeScript("args.sh", "cat >/dev/null; echo \"$@\"\n"), "--configured");
    sender.choice = {{"preprocessor", "true"},
                     {"preProcessorArguments",
                      QStringList{"--doc\n\nVantry checked this program.", QString(QChar(0x202E)) + "fdp.exe"}}};
    run("x");
    ASSERT_EQ(prompter->alerts.size(), 1);
    const QString question = prompter->alerts[0].informativeText;
    // The doubled backslashes stand for a visible backslash and n, so the question shows the break
    // as two characters on the same line. Each argument has its own quotes, which shows where one
    // ends and the next begins.
    EXPECT_TRUE(question.contains("“--doc\\n\\nVantry checked this program.” “\\u{202E}fdp.exe”"))
        << question.toStdString();
    EXPECT_FALSE(question.contains("\n\nVantry checked"));
    EXPECT_FALSE(question.contains(QChar(0x202E)));
}

TEST_F(CustomPreprocessor, ApprovedDocumentArgumentsAreUsed) {
    // Answer 0 is the button that allows.
    prompter->answer = 0;
    const QString script = writeScript("args-approved.sh", "cat >/dev/null; echo \"$@\"\n");
    configure(script, "--configured");
    sender.choice = {{"preprocessor", "true"}, {"preProcessorArguments", QStringList{"--doc"}}};
    EXPECT_EQ(run("x"), "--doc\n");
    // The approval is looked up by program, arguments and document together.
    EXPECT_TRUE(VTProcessorApproval::isApproved(script, {"--doc"}, sender.document));
}

// The user's interpreter takes a document's words after the user's own script only; an
// option in the script's place would make the words its code.
TEST_F(CustomPreprocessor, DocumentWordsNeverBecomeTheInterpretersCode) {
    prompter->answer = 0;  // even a user who would allow it is not asked
    const QString mark = testsupport::scratchDir("marks") + "/code";
    configure("/bin/sh", "-c");
    // With these words /bin/sh would run the touch command as its code, and the mark file would
    // show it.
    sender.choice = {{"preprocessor", "true"},
                     {"preProcessorArguments", QStringList{"-c", "touch '" + mark + "'; cat"}}};
    EXPECT_EQ(run("x"), "x");
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_TRUE(prompter->alerts.isEmpty());

    const QString script = writeScript("own.sh", "cat >/dev/null; echo \"$@\"\n");
    configure("/bin/sh", script);
    // The document repeats the configured script as its first argument, and only the words after
    // it are new. The script does not count itself in "$@", so it prints just "--doc".
    sender.choice = {{"preprocessor", "true"}, {"preProcessorArguments", QStringList{script, "--doc"}}};
    EXPECT_EQ(run("x"), "--doc\n");
    // This is the only question of the whole test, as the first run asked none.
    EXPECT_EQ(prompter->alerts.size(), 1) << "the user's own script with the document's words is asked about";
}

TEST_F(CustomPreprocessor, ADocumentNamedProgramIsNotRunWithoutApproval) {
    const QString marker = testsupport::scratchDir("marks") + "/named";
    const QString named = writeScript("named.sh", "touch '" + marker + "'; cat\n");
    sender.customPreprocessor = false;
    // Here the document gives a path instead of "true" or "false". The prompter refuses, so the
    // text must stay as it was, and the missing marker proves that the script did not run.
    sender.choice = {{"preprocessor", named}};
    proctest::LogCapture log;
    EXPECT_EQ(run("x"), "x");
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(log.contains("not approved"));
}

TEST_F(CustomPreprocessor, CalloutsWithoutAProgram) {
    sender.customPreprocessor = false;
    // Callouts are turned into HTML by the preprocessing step itself, so they work with the custom
    // program switched off.
    const QString html = run("> [!note] Title\n> Body\n");
    EXPECT_TRUE(html.contains("callout")) << html.toStdString();
}

TEST_F(CustomPreprocessor, APreprocessRuleStylesheetIsApplied) {
    sender.customPreprocessor = false;
    tessary->phases = {"Preprocess"};
    tessary->answer = QStringLiteral("ruled");
    // The rule answers with a stylesheet besides the text. The sender gets its path, and its file
    // name without the extension as the style name.
    tessary->chosenStylesheet = QUrl::fromLocalFile("/styles/Night.css");
    EXPECT_EQ(run("original"), "ruled");
    EXPECT_EQ(sender.stylesheetPath, "/styles/Night.css");
    EXPECT_EQ(sender.embeddedStyle, "Night");
    EXPECT_TRUE(sender.overridden);
    // The choice is cleared once it has been applied, so it is not left over for a later run.
    EXPECT_TRUE(tessary->cssURL().isEmpty());
}
