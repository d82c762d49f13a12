// The rules controller: which rules run in a phase, the log lines of a run, the end of a
// Process run once HTML exists, Set Style, and the Run Rule action with its guards.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/Tessary/tests/TessaryRunSupport.h"
#include "platform/core/UserDefaults.h"

using tessarytest::action;
using tessarytest::rule;

namespace {

// Type 4 sets metadata. On a text without any it puts "<!-- title: New -->" and a blank line in
// front, which serves the tests as a visible mark that a rule ran.
const VTTessaryAction setTitle = action(4, {{"key", "title"}, {"value", "New"}});

// Works on its own copy and replaces the generated identifier with a readable one that other rules
// can refer to.
VTTessaryRule withID(VTTessaryRule r, const QString& id) {
    r.ruleID = id;
    return r;
}

}  // namespace

TEST(TessaryController, APreprocessRunLogsItsStepsAndRewritesTheText) {
    tessarytest::OutputCapture output;
    tessarytest::RulesFixture f;
    f.setRules({rule("Meta", {setTitle}, "Preprocess"), rule("Later", {setTitle}, "Process")});
    // The title appears although "Later" is skipped, since that rule belongs to the other phase;
    // the exact count of four log lines below confirms that it left no trace.
    EXPECT_EQ(f.run("Hello", "Preprocess"), "<!-- title: New -->\n\nHello");
    const QList<tessarytest::LogLine> lines = output.lines();
    ASSERT_EQ(lines.size(), 4);
    // The time differs on each run, so a pattern checks the form: date, time, then exactly 30
    // hyphens, enclosed in line breaks.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    "^\\n⚙️ \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d -{30}\\n$"))
                    .match(lines[0].message)
                    .hasMatch())
        << lines[0].message.toStdString();
    // The numbers checked here separate the kinds of line: 0 for the divider, 1 for the start of
    // the phase, 2 for an action that succeeded.
    EXPECT_EQ(lines[0].type, 0u);
    EXPECT_EQ(lines[1].message, "🟡 Preprocessing file: /p/a.md\n");
    EXPECT_EQ(lines[1].type, 1u);
    EXPECT_EQ(lines[2].message, "Preprocessor: Meta");
    EXPECT_EQ(lines[2].icon, "🟨");
    EXPECT_EQ(lines[3].message, "Action succeeded: Set Metadata: title = New");
    EXPECT_EQ(lines[3].type, 2u);
    EXPECT_FALSE(f.controller.isProcessorRun());
    EXPECT_TRUE(f.controller.cssURL().isEmpty());
    // A null text gives no result at all, which callers can tell apart from an empty result.
    EXPECT_FALSE(f.controller.processFileAtPath("/p/a.md", QString(), "Preprocess").has_value());
}

TEST(TessaryController, PhasesDisabledRulesAndConditions) {
    tessarytest::RulesFixture f;
    VTTessaryRule off = rule("Off", {setTitle});
    off.enabled = false;
    VTTessaryRule never = rule("Never", {setTitle}, "Process");
    // A constant false condition keeps an enabled rule of the right phase from running.
    never.userPredicate = VTPredicate::constant(false);
    f.setRules({off, never, rule("Process only", {setTitle}, "Process")});
    EXPECT_EQ(f.run("Hello", "Preprocess"), "Hello");
    // "Processor" is accepted as another name for "Process", while an empty name is not: it
    // answers no although enabled Process rules exist.
    EXPECT_TRUE(f.controller.hasEnabledRulesForPhase("Processor"));
    EXPECT_FALSE(f.controller.hasEnabledRulesForPhase(""));
    EXPECT_EQ(f.run("Hello", "Process"), "<!-- title: New -->\n\nHello");
    // The phase alone does not make it a processor run; no action here produced HTML.
    EXPECT_FALSE(f.controller.isProcessorRun());
}

TEST(TessaryController, AProcessRunEndsWithTheFirstHTML) {
    tessarytest::OutputCapture output;
    tessarytest::RulesFixture f;
    // The first rule turns the text into HTML, and that ends the run. The second would otherwise
    // run in the same phase, and its name must not even reach the log.
    f.setRules({rule("First", {action(3, {{"processor", "CMARK"}})}, "Process"),
                rule("Second", {setTitle}, "Process")});
    const QString html = f.run("# Hi", "Process");
    EXPECT_TRUE(html.contains("<h1>Hi</h1>")) << html.toStdString();
    EXPECT_TRUE(f.controller.isProcessorRun());
    EXPECT_EQ(output.count("Second"), 0);
    EXPECT_EQ(output.count("Action succeeded: Run Processor: CMARK", 2), 1);
}

TEST(TessaryController, PinnedRulesOnlyInTheProcessPhase) {
    tessarytest::RulesFixture f;
    // Type 8 with an amount of -1 makes headings one level deeper, so "# A" becomes "## A". That
    // keeps its effect distinct from the title set by the other rule.
    VTTessaryRule pinned = withID(rule("Pinned", {action(8, {{"amount", -1}})}), "PIN");
    f.setRules({rule("Other", {setTitle}), pinned});
    f.controller.setProcessingContext(QVariantMap{{"pinnedTessaryRuleID", "PIN"}});
    // In Process the pin leaves out the other rule, so no title appears. In Preprocess the pin has
    // no effect and both rules run in list order.
    EXPECT_EQ(f.run("# A", "Process"), "## A");
    EXPECT_EQ(f.run("# A", "Preprocess"), "<!-- title: New -->\n\n## A");
    pinned.enabled = false;
    // The list holds copies, so the changed rule has to be set again before the change counts.
    f.setRules({rule("Other", {setTitle}), pinned});
    // A disabled pinned rule does not hand over to the others: nothing runs and the text comes
    // back unchanged.
    EXPECT_EQ(f.run("# A", "Process"), "# A");
}

TEST(TessaryController, SetStyleChoosesAndClearsTheStylesheet) {
    tessarytest::RulesFixture f;
    f.setRules({rule("Style", {action(0, {{"style", "/styles/Night.css"}})})});
    f.run("x", "Process");
    // An absolute path is taken as a local file and turned into a file URL.
    EXPECT_EQ(f.controller.cssURL(), QUrl::fromLocalFile("/styles/Night.css"));
    // Actions run in order, so the empty style comes second and clears the stylesheet chosen just
    // before it.
    f.setRules({rule("Style", {action(0, {{"style", "/a.css"}}), action(0, {{"style", ""}})})});
    f.run("x", "Process");
    EXPECT_TRUE(f.controller.cssURL().isEmpty());
}

TEST(TessaryController, RunRuleGuards) {
    tessarytest::OutputCapture output;
    tessarytest::RulesFixture f;
    // B names its target by rule name and A by identifier, so both ways of finding a rule are
    // used.
    VTTessaryRule b = withID(rule("B", {action(26, {{"ruleID", "A"}})}, "Preprocess"), "ID-B");
    VTTessaryRule a = withID(rule("A", {action(26, {{"ruleID", "ID-B"}}), setTitle}, "Preprocess"), "ID-A");
    VTTessaryRule off = withID(rule("Off", {setTitle}), "ID-OFF");
    off.enabled = false;
    VTTessaryRule process = withID(rule("P", {setTitle}, "Process"), "ID-P");
    // Each of the four actions meets another guard: a disabled target, an unknown one, none
    // chosen, and one from the other phase. A refused action does not end the rule, so all four
    // messages appear in a single run.
    VTTessaryRule caller = rule("Caller", {action(26, {{"ruleID", "ID-OFF"}}), action(26, {{"ruleID", "nobody"}}),
                                           action(26, {}), action(26, {{"ruleID", "P"}})},
                                "Preprocess");
    f.setRules({b, a, caller, off, process});
    // B invokes A, and A invokes B: inside an invoked rule, its own Run Rule actions are
    // skipped without a word, so neither loops nor nests: A's title is set twice, once when B
    // invokes it and once as a rule of its own.
    EXPECT_EQ(f.run("Hello", "Preprocess").count("title: New"), 2);
    EXPECT_EQ(output.count("cycle detected"), 0);
    EXPECT_EQ(output.count("nested Run Rule"), 0);
    EXPECT_EQ(output.count("Run Rule: B", 0), 1);  // invoked once, by A at the top level
    EXPECT_EQ(output.count("Run Rule skipped: rule \"Off\" is disabled.", 3), 1);
    EXPECT_EQ(output.count("Run Rule skipped: no rule matches \"nobody\".", 3), 1);
    EXPECT_EQ(output.count("Run Rule skipped: no target rule selected.", 3), 1);
    EXPECT_EQ(output.count("Run Rule skipped: \"P\" is a Process rule but the current phase is Preprocess.", 3),
              1);
    EXPECT_EQ(output.count("Action succeeded: Run Rule: A", 2), 1);  // once per run
}

TEST(TessaryController, AnInvokedRuleRunsWhateverItsCondition) {
    tessarytest::RulesFixture f;
    VTTessaryRule target = withID(rule("Target", {action(8, {{"amount", -1}})}), "T");
    // The condition keeps the target from running as a rule of its own, so the one added heading
    // level comes from the invocation. Had it run both ways, the result would be "### A".
    target.userPredicate = VTPredicate::constant(false);
    f.setRules({rule("Self", {action(26, {{"ruleID", "Target"}})}), target});
    EXPECT_EQ(f.run("# A", "Preprocess"), "## A");
}
