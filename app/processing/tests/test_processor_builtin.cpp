// The built-in processors and the conversion around them.
#include <gtest/gtest.h>

#include "app/processing/BuiltinProcessors.h"
#include "app/processing/tests/FakeOstrel.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"

using namespace MultiMarkdown;
using proctest::setSetting;

namespace {

// Runs the full conversion with both flags off. Without an environment each call gets a fresh one,
// so a test that reads what the conversion wrote into the environment has to pass its own.
QString convert(const QString& text, VTProcessingEnvironment* environment = nullptr,
                proctest::FakeSender* sender = nullptr) {
    VTProcessingEnvironment local;
    return processMultiMarkdown(text, false, false, environment ? *environment : local, true,
                                sender);
}

}  // namespace

// The elements a page opens: each "<" before an ASCII letter, up to one past the bound.
TEST(PreviewBounds, OpenedElementsAreCountedUpToOnePastTheBound) {
    // Four elements open here: "<p", "<br", "<Z" and the final "<b". The closing tag, "<1", "<é"
    // and "< " do not count, and neither do the nine "<" in a row, each of which is followed by
    // another "<".
    const QString longText = QString(40, u'x') + "<p>a<br>b</p><1<é< a<Z" + QString(9, u'<') + "<b";
    // The expected count is the smaller of the real count and bound + 1. "<a<b<c<d" opens four but
    // gives 3 at bound 2, and longText gives 1 at bound 0. So a result above the bound says only
    // that the bound was passed, not by how much.
    const QList<std::tuple<QString, qsizetype, qsizetype>> cases = {
        {"", 10, 0},          {"<", 10, 0},           {"<a", 10, 1},      {"a<b<c", 10, 2},
        {"<1<b", 10, 1},      {"< a<>", 10, 0},       {"<A><z>", 10, 2},  {"<a<b<c<d", 2, 3},
        {longText, 100, 4},   {longText, 2, 3},       {longText, 0, 1},   {"x<", 10, 0},
    };
    for (const auto& [html, bound, count] : cases)
        EXPECT_EQ(MultiMarkdown::countOpenedElements(html, bound), count) << html.toStdString() << " " << bound;
}

// Each setting moves fixed bits of the default 0x34. SmartyPants off drops 0x10 and leaves 0x24.
// Compatibility drops 0x20 and adds 0x01, giving 0x15, or 0x05 with SmartyPants off as well.
// Random footnotes add 0x8000 and Markdown in HTML adds 0x200. The bit 0x04 is set in every row.
TEST(MultiMarkdownFlags, FollowTheSettings) {
    const struct {
        const char* what;
        bool compat, noSmarty, random, processHTML;
        unsigned long flags;
    } cases[] = {
        {"defaults: snippet, notes, smart", false, false, false, false, 0x34},
        {"no SmartyPants", false, true, false, false, 0x24},
        {"compatibility has no notes", true, false, false, false, 0x15},
        {"compatibility without SmartyPants", true, true, false, false, 0x05},
        {"random footnotes", false, false, true, false, 0x8034},
        {"Markdown in HTML", false, false, false, true, 0x234},
    };
    // Every row writes all four settings, so none inherits a value from the row before it and the
    // rows can be reordered.
    for (const auto& c : cases) {
        setSetting("compatMode", c.compat);
        setSetting("noSmartyPants", c.noSmarty);
        setSetting("randomFootnoteIDs", c.random);
        setSetting("processHTMLFiles", c.processHTML);
        EXPECT_EQ(multiMarkdownExtensions(), c.flags) << c.what;
    }
}

// Covers the inputs that do not go through as plain Markdown: empty text gives an empty string, a
// complete HTML page is cut down to its content, and terminal colour codes are removed before the
// text is converted.
TEST(MultiMarkdownProcessor, WholeDocumentsEmptyTextAndEscapes) {
    EXPECT_EQ(convertWithMultiMarkdown(""), "");
    const QString page =
        "<!DOCTYPE html>\n<html><head><title>T</title><style>p{color:red}</style></head>"
        "<body>\n<p>Body *not* Markdown</p>\n</body></html>";
    // The style from the head is kept ahead of the body's content, while the doctype, the title
    // and the wrapping elements go. The newlines just inside the body are trimmed, and the
    // asterisks are still asterisks.
    EXPECT_EQ(convertWithMultiMarkdown(page),
              "<style>p{color:red}</style>\n<p>Body *not* Markdown</p>");
    // Looking for the escape character alone would miss a leftover "[0m". Matching "Red <em>" with
    // a single space between them shows that the rest of that code went too.
    const QString html = convertWithMultiMarkdown("\x1b[31mRed\x1b[0m *text*");
    EXPECT_FALSE(html.contains(QChar(0x1b)));
    EXPECT_TRUE(html.contains("Red <em>text</em>")) << html.toStdString();
}

TEST(CommonMarkProcessor, OptionsAndExtensions) {
    // One document exercises all the options together. The blank lines matter, since they keep the
    // note, the table, the raw HTML and the fence separate blocks.
    const std::optional<QString> html = convertWithCommonMark(
        "# Title {#intro}\n\n\"Quoted\" ~~gone~~ www.example.com\n\nNote[^1]\n\n"
        "[^1]: The note.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n<div class=\"raw\">kept</div>\n\n"
        "```mermaid\nA-->B\n```\n");
    // The converter returns an optional, so the test has to stop here on failure, before the loop
    // dereferences it.
    ASSERT_TRUE(html);
    // The heading fragment has no attribute, so "{#intro}" must neither stay as text nor turn into
    // an id. The Mermaid fragment expects the bare class name, the arrow escaped to "--&gt;" and
    // no newline before the closing tag.
    const struct {
        const char* what;
        const char* fragment;
    } expected[] = {
        {"heading id syntax removed", "<h1>Title</h1>"},
        {"smart quotes", "“Quoted”"},
        {"strikethrough", "<del>gone</del>"},
        {"autolink", "<a href=\"http://www.example.com\">www.example.com</a>"},
        {"footnotes", "class=\"footnotes\""},
        {"tables", "<td>2</td>"},
        {"raw HTML passes", "<div class=\"raw\">kept</div>"},
        {"Mermaid as HTML", "<pre><code class=\"mermaid\">A--&gt;B</code></pre>"},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(html->contains(e.fragment)) << e.what << "\n" << html->toStdString();
}

// The heading, the bare address and the footnote share one document, and the fenced block is
// converted separately.
TEST(DiscountProcessor, HeadingIdsWithoutTagsFootnotesAndLinks) {
    const std::optional<QString> html =
        convertWithDiscount("# A <em>b</em> c\n\nSee http://example.com[^n]\n\n[^n]: Note.\n");
    ASSERT_TRUE(html);
    // The id is made from the heading's text without its tags: "A <em>b</em> c" becomes "A-b-c",
    // with spaces turned into hyphens and the case kept. The heading itself keeps its emphasis.
    EXPECT_TRUE(html->contains("<h1 id=\"A-b-c\">A <em>b</em> c</h1>")) << html->toStdString();
    EXPECT_TRUE(html->contains("<a href=\"http://example.com\">")) << html->toStdString();
    EXPECT_TRUE(html->contains("class=\"footnotes\"")) << html->toStdString();
    EXPECT_TRUE(convertWithDiscount("~~~~ {.ruby}\nputs 1   \n~~~~\n")->contains("puts 1"));
}

TEST(Conversion, ProcessorLineChoosesTheProcessor) {
    // The default is neither of the two processors named below, so the expected headings have to
    // come from the Processor line.
    setSetting("defaultProcessor", "MultiMarkdown");
    // Discount gives ids to headings, CommonMark does not.
    EXPECT_TRUE(convert("Processor: discount\n\n# Head\n").contains("<h1 id=\"Head\">"));
    // Matching the complete element, opening tag included, is what shows that there is no id.
    EXPECT_TRUE(convert("Processor: cm\n\n# Head\n").contains("<h1>Head</h1>"));
}

// A complete page keeps its doctype first and its asterisks as they are, but the break marker in
// it still becomes a page break element. That step therefore has to run for whole pages too, and
// not just after a Markdown processor.
TEST(Conversion, WholeHTMLDocumentsNeverReachAMarkdownProcessor) {
    setSetting("defaultProcessor", "CommonMark (GFM)");
    proctest::FakeSender sender;
    const QString page =
        "<!DOCTYPE html>\n<html><body>\n*not emphasis* <!-- BREAK -->\n</body></html>";
    const QString html = convert(page, nullptr, &sender);
    EXPECT_TRUE(html.startsWith("<!DOCTYPE html>")) << html.toStdString();
    EXPECT_TRUE(html.contains("*not emphasis*"));
    EXPECT_TRUE(html.contains("data-manual-page-break=\"1\""));
    EXPECT_EQ(sender.lastPassUsedCustom.load(), 0);
}

TEST(Conversion, ScreenplaysBypassEveryProcessor) {
    // Copies the current services and replaces one entry, so the others stay as they were when the
    // copy is installed.
    processing::FrontEndServices services = *processing::frontEndServices();
    services.stringWithProcessedFountain = [](const QString& text) {
        return "<screenplay>" + text + "</screenplay>";
    };
    processing::setFrontEndServices(services);
    VTProcessingEnvironment environment{{"FOUNTAIN", "TRUE"}};
    // Exact equality shows that the formatter received the whole text, Processor line included,
    // and that nothing was converted or added after it.
    EXPECT_EQ(convert("Processor: kramdown\nINT. HOUSE", &environment),
              "<screenplay>Processor: kramdown\nINT. HOUSE</screenplay>");
}

TEST(Conversion, HeldCodeComesBackAndPipelinePlaceholdersStay) {
    setSetting("defaultProcessor", "CommonMark (GFM)");
    VTProcessingEnvironment environment;
    // The text already contains a comment shaped like a numbered code placeholder. It has to come
    // out as it went in, without being taken for the place of the fenced block. That block comes
    // back with "<" escaped and its asterisks literal.
    const QString html = convert(
        "<!--VTCODEBLOCK-0-->\n\nText <!-- note -->\n\n```js\nif (a < b) *x*\n```\n", &environment);
    EXPECT_TRUE(html.contains("<!--VTCODEBLOCK-0-->")) << html.toStdString();
    EXPECT_TRUE(html.contains("<!-- note -->")) << html.toStdString();
    EXPECT_TRUE(html.contains("if (a &lt; b) *x*")) << html.toStdString();
    // The conversion also writes to the environment it is given, which is why this test passes its
    // own.
    EXPECT_EQ(environment.value("VANTRY_MERMAID_BLOCKS_RESTORED"), "YES");
}

TEST(Conversion, CleanUpAfterTheProcessor) {
    setSetting("defaultProcessor", "CommonMark (GFM)");
    // Both spellings of the space marker turn into one space, so "a", "b" and "c" end up as "a b
    // c". The markdown attribute goes from its div, and the empty hidden span goes as a whole.
    const QString html = convert(
        "a<!--VTSPACE-->b<!--vtspace-->c\n\n<div markdown=\"1\">x</div>\n\n"
        "<span style=\"display:none\"></span>end\n");
    EXPECT_TRUE(html.contains("a b c")) << html.toStdString();
    EXPECT_FALSE(html.contains("markdown=")) << html.toStdString();
    EXPECT_FALSE(html.contains("display:none")) << html.toStdString();
}

TEST(Conversion, NoLabelsRemovesGeneratedHeadingIds) {
    // Discount gives headings ids by itself, so there is a generated one to remove.
    setSetting("defaultProcessor", "Discount");
    setSetting("noLabels", true);
    const QString html = convert("# Head\n\n<h2 id=\"raw\">Raw</h2>\n");
    EXPECT_TRUE(html.contains("<h1>Head</h1>")) << html.toStdString();
    // The setting also takes the id from a heading written as raw HTML, so an id the writer chose
    // by hand is lost as well.
    EXPECT_TRUE(html.contains("<h2>Raw</h2>")) << html.toStdString();
}

TEST(Conversion, GithubNewlinesMakeHardBreaks) {
    setSetting("defaultProcessor", "CommonMark (GFM)");
    setSetting("githubNewlines", true);
    // A single newline would otherwise only continue the paragraph. The newline stays after the
    // break element.
    EXPECT_TRUE(convert("one\ntwo\n").contains("one<br />\ntwo"))
        << convert("one\ntwo\n").toStdString();
}

TEST(Conversion, UnrecognizedDefaultKeepsTheText) {
    // An unknown name in a document falls back to the default processor, but here the default
    // itself is unknown, so the text is returned unconverted and the problem is logged.
    setSetting("defaultProcessor", "pandoc");
    proctest::LogCapture log;
    EXPECT_EQ(convert("*text*"), "*text*");
    EXPECT_TRUE(log.contains("Unrecognized processor"));
}

// The switch comes from the environment, with no Processor line in the text. The bracketed label
// after the heading becomes its id and disappears from the visible title.
TEST(Conversion, KramdownSwitchOfTheEnvironment) {
    VTProcessingEnvironment environment{{"KRAMDOWN", "TRUE"}};
    const QString html = convert("# Title [intro]\n\n*text*\n", &environment);
    EXPECT_TRUE(html.contains("<h1 id=\"intro\">Title</h1>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<em>text</em>"));
}

class OstrelDispatch : public FakeOstrelTest {};

TEST_F(OstrelDispatch, OstrelGetsTheTextWithItsCodeAndMarksUntouched) {
    proctest::FakeSender sender;
    sender.choice = {{"processor", "ostrel"}};
    VTProcessingEnvironment environment{{"CRITIC", "TRUE"}};
    // Calls the conversion directly because the first flag has to be true here, and convert()
    // fixes it to false. CRITIC is on as well, yet the CriticMarkup marks and the code fence must
    // both come through as typed.
    const QString html = processMultiMarkdown("```js\nx\n```\n\n{++add++}\n", true, false,
                                              environment, true, &sender);
    EXPECT_EQ(htmlCalls(), 1);
    EXPECT_TRUE(html.contains("```js\nx\n```")) << html.toStdString();
    EXPECT_TRUE(html.contains("{++add++}")) << html.toStdString();
    EXPECT_EQ(sender.lastPassUsedCustom.load(), 0);
}

TEST(Conversion, OstrelWithoutItsFrameworkUsesTheDefault) {
    // The path leads nowhere, so the library cannot be loaded. The choice of Ostrel then gives way
    // to Discount, recognisable by the heading id, instead of failing the conversion.
    setSetting("ostrelLibraryPath", "/no/such/libostrel.so");
    setSetting("defaultProcessor", "Discount");
    proctest::FakeSender sender;
    sender.choice = {{"processor", "Ostrel (beta)"}};
    EXPECT_TRUE(convert("# Head\n", nullptr, &sender).contains("<h1 id=\"Head\">Head</h1>"));
}

TEST(ProcessPhaseRules, RulesReplaceTheTextAndChooseAStyle) {
    auto tessary = proctest::installFakeTessary();
    proctest::FakeSender sender;
    sender.document = "/docs/a.md";
    VTProcessingEnvironment environment;

    // No rules for the phase: nothing runs.
    EXPECT_EQ(runProcessPhaseRules("text", environment, &sender).text, "text");
    // An unchanged text alone would not prove this, since a rule may return the same text. The
    // empty call list shows that the rules were never asked.
    EXPECT_TRUE(tessary->calls.isEmpty());

    tessary->phases = {"Process"};
    tessary->answer = QStringLiteral("ruled");
    tessary->chosenStylesheet = QUrl::fromLocalFile("/styles/Night.css");
    VTProcessPhaseResult result = runProcessPhaseRules("text", environment, &sender);
    EXPECT_EQ(result.text, "ruled");
    EXPECT_FALSE(result.processorRun);
    // The fake records each call as document path, phase and text, joined by bars.
    EXPECT_EQ(tessary->calls, QStringList{"/docs/a.md|Process|text"});
    // The context is switched on and off again exactly once, so it does not stay on after the run.
    EXPECT_EQ(sender.events, (QStringList{"context on", "context off"}));
    EXPECT_EQ(sender.savedStyle, 7);
    EXPECT_TRUE(sender.overridden);
    // The style is named after the file without folder or extension: "/styles/Night.css" gives
    // "Night". The full path is handed over separately.
    EXPECT_EQ(sender.embeddedStyle, "Night");
    EXPECT_EQ(sender.stylesheetPath, "/styles/Night.css");
    // The chosen stylesheet is cleared once it is taken. Otherwise the next run would apply it
    // again even if no rule chose one.
    EXPECT_TRUE(tessary->cssURL().isEmpty());

    // The saved style is taken only the first time.
    sender.styleTag = 9;
    tessary->chosenStylesheet = QUrl::fromLocalFile("/styles/Day.css");
    runProcessPhaseRules("text", environment, &sender);
    // Saving again would store 9 here, and the style in use before the first rule would be lost.
    EXPECT_EQ(sender.savedStyle, 7);
    EXPECT_EQ(sender.embeddedStyle, "Day");

    // Without a document the rules do not run.
    EXPECT_EQ(runProcessPhaseRules("text", environment, nullptr).text, "text");
}

TEST(ProcessPhaseRules, ARuleThatRanAProcessorMakesHTML) {
    auto tessary = proctest::installFakeTessary();
    tessary->phases = {"Process"};
    tessary->answer = QStringLiteral("<p><input type=\"checkbox\"> done</p>");
    tessary->ranProcessor = true;
    setSetting("convertGithubCheckboxes", true);
    proctest::FakeSender sender;
    VTProcessingEnvironment environment;
    // The rule's answer is already HTML because a processor ran inside the rule. It skips no
    // finishing for that: the checkbox conversion switched on above still has to change it.
    const VTProcessPhaseResult result = runProcessPhaseRules("- [ ] done", environment, &sender);
    EXPECT_TRUE(result.processorRun);
    EXPECT_NE(result.text, tessary->answer.value());  // finished as task-list HTML
}
