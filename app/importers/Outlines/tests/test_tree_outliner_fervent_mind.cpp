// Tree-outliner JSON and FerventMind maps: headings above the heading level, lists below, and
// the mind-map forms.
#include <gtest/gtest.h>

#include "app/importers/Outlines/VTFerventMindConverter.h"
#include "app/importers/Outlines/VTTreeOutlinerConverter.h"
#include "app/importers/Outlines/tests/OutlineTestSupport.h"

using namespace outlinetest;
using T = VTTreeOutlinerConverter;
using F = VTFerventMindConverter;

namespace {

// Only "Design" has a note, so the expected texts show the spacing of items both with and without
// one.
const QByteArray kPlanJSON = R"({"format":"treetab","documents":[{"title":"Plan","items":[
    {"text":"Design","note":"Sketch first"},{"text":"Build"}]}]})";

TEST(TreeOutliner, WritesHeadingsListsAndNotes) {
    // The document title takes heading level 1 and its items start at level 2. With the limit at 2
    // they are still headings; with 1 they become list items.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(kPlanJSON, false, 2),
              QStringLiteral("# Plan\n\n## Design\n\nSketch first\n\n## Build\n"));
    // The note is indented by two spaces, which in Markdown keeps it inside its list item; at the
    // margin it would end the list.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(kPlanJSON, false, 1),
              QStringLiteral("# Plan\n\n- Design\n\n  Sketch first\n\n- Build\n"));
    // Notes have no place in the mind map, so "Sketch first" is gone.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(kPlanJSON, true, 2),
              mindMap({QStringLiteral("  (Plan)"), QStringLiteral("    (Design)"), QStringLiteral("    (Build)")}));
    // Levels outside 1...6 count as 2.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(kPlanJSON, false, 0), T::markdownFromTreeOutlinerData(kPlanJSON, false, 2));
    EXPECT_EQ(T::markdownFromTreeOutlinerData(kPlanJSON, false, 7), T::markdownFromTreeOutlinerData(kPlanJSON, false, 2));
}

TEST(TreeOutliner, DeepItemsBecomeIndentedListItems) {
    const QByteArray json = R"({"format":"treetab","documents":[{"title":"","items":[{"text":"One","children":[
        {"text":"Two","children":[{"text":"Three","children":[{"text":"Four"}]},{"text":"Three b"}]}]}]}]})";
    // An empty title writes no heading, yet its level stays reserved: "One" is at level 2 and
    // "Two" at level 3, the limit. "Three" would be level 4 and so starts a list at the margin,
    // with "Four" indented below it.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(json, false, 3),
              QStringLiteral("## One\n\n### Two\n\n- Three\n\n  - Four\n\n- Three b\n"));
    // The mind map needs a node to hang the items on, so the empty title is replaced by "Outline"
    // here, though not in the Markdown.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(json, true, 3),
              mindMap({QStringLiteral("  (Outline)"), QStringLiteral("    (One)"), QStringLiteral("      (Two)"),
                       QStringLiteral("        (Three)"), QStringLiteral("          (Four)"),
                       QStringLiteral("        (Three b)")}));
}

TEST(TreeOutliner, NotesTextsAndTitlesAreTidied) {
    // The values have wrong types on purpose: the number 7 as text gives "(unnamed)", the number 5
    // as a note is ignored, and a bare string among the items is skipped without leaving an entry.
    const QByteArray json = R"({"format":"treetab","documents":[
        {"title":"  A  <b> ","items":[{"text":7,"note":"One\r\n\r\nTwo  words"},{"note":5},"skip me",
         {"text":"f(x) & $5 / 2 [a]"}]},
        {"title":"Second","items":[]}]})";
    // Only "<" is escaped in the Markdown, which is enough to stop a tag. The note's CRLF blank
    // line still separates two paragraphs, both indented under the item, and its double space
    // shrinks to one. Items without a note follow each other with no blank line.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(json, false, 1),
              QStringLiteral("# A &lt;b>\n\n- (unnamed)\n\n  One\n\n  Two words\n\n- (unnamed)\n- f(x) &amp; $5 / 2 [a]\n\n"
                             "# Second\n"));
    // Each document gets a mind map of its own, so the expected lines close the first block and
    // open a second one with the same configuration. Brackets and "$" become entities here, but
    // the label is not quoted.
    EXPECT_EQ(T::markdownFromTreeOutlinerData(json, true, 1),
              mindMap({QStringLiteral("  (A &lt;b&gt;)"), QStringLiteral("    (unnamed)"), QStringLiteral("    (unnamed)"),
                       QStringLiteral("    (f&#40;x&#41; &amp; &#36;5 / 2 &#91;a&#93;)"), QStringLiteral("```"),
                       QString(), QStringLiteral("```mermaid"), QStringLiteral("---"), QStringLiteral("config:"),
                       QStringLiteral("  layout: tidy-tree"), QStringLiteral("---"), QStringLiteral("mindmap"),
                       QStringLiteral("  (Second)")}));
}

TEST(TreeOutliner, WrongShapesGiveNothing) {
    // Covers a failure at each step: no JSON, a top level that is not an object, an unknown or
    // non-string format, and documents that are empty, not an array, or an array without a single
    // object.
    const char* const inputs[] = {
        "",
        "not json",
        "[1,2]",
        R"({"format":"other","documents":[{}]})",
        R"({"format":"treetab","documents":[]})",
        R"({"format":"treetab","documents":{"a":1}})",
        R"({"format":"treetab","documents":["x",3]})",
        R"({"format":["treetab"],"documents":[{}]})",
    };
    for (const char* input : inputs) {
        EXPECT_EQ(T::markdownFromTreeOutlinerData(QByteArray(input), false, 2), std::nullopt) << input;
        EXPECT_EQ(T::markdownFromTreeOutlinerData(QByteArray(input), true, 2), std::nullopt) << input;
    }
    // The text opens 100,000 nested arrays and objects and closes none. Reading it has to end in
    // nullopt; a reader recursing without a limit could exhaust the stack first.
    QByteArray deep = R"({"format":"treetab","documents":[{"items":)";
    for (int i = 0; i < 100000; ++i) deep += R"([{"children":)";
    EXPECT_EQ(T::markdownFromTreeOutlinerData(deep, false, 2), std::nullopt);
    EXPECT_EQ(T::markdownFromTreeOutlinerFile(QString(), false, 2), std::nullopt);
    EXPECT_EQ(T::markdownFromTreeOutlinerFile(QStringLiteral("/no/such.treeoutline"), false, 2), std::nullopt);
    // The file function must add nothing of its own: for the same bytes it gives the same result
    // as the data function.
    EXPECT_EQ(T::markdownFromTreeOutlinerFile(fixture(QStringLiteral("plan.treeoutline"), kPlanJSON), false, 2),
              T::markdownFromTreeOutlinerData(kPlanJSON, false, 2));
}

QByteArray ferventMap(const QByteArray& topics, const QByteArray& look = QByteArray()) {
    // Without a `look` argument the look element is still written, but empty, so topics fall back
    // to the default shape.
    return "<?xml version=\"1.0\"?><fervent-mind><look>" + look + "</look><topics>" + topics + "</topics></fervent-mind>";
}

// The note has spaces around it, and the expected outputs show it trimmed.
const QByteArray kPlanTopics =
    "<topic><text>Plan</text><topic><text>Design</text><note> Sketch first </note></topic>"
    "<topic><text>Build</text></topic></topic>";

TEST(FerventMind, WritesHeadingsNotesAndMindMaps) {
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(kPlanTopics), false, false, 2),
              QStringLiteral("# Plan\n\n## Design\n\nSketch first\n\n## Build\n"));
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(kPlanTopics), false, true, 2),
              mindMap({QStringLiteral("  (Plan)"), QStringLiteral("    (Design)"), QStringLiteral("    (Build)")}));
    // Unlike the tree outliner's notes, a note below a list item is written at the margin here.
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(kPlanTopics), false, false, 1),
              QStringLiteral("# Plan\n\n- Design\n\nSketch first\n\n- Build\n"));
}

TEST(FerventMind, TaskProgress) {
    struct Case {
        const char* progress;
        const char* markdown;
        const char* node;
    };
    // Only numbers count as progress: "rollup", "half" and an empty value leave a plain topic
    // without a checkbox. The percentage is shown for 50 but not for 0 or 100, where the box says
    // it already.
    const Case cases[] = {
        {"50", "# [ ] Task (50%)", "(☐ Task (50%))"},
        {"100", "# [x] Task", "(☑ Task)"},
        {"0", "# [ ] Task", "(☐ Task)"},
        {"rollup", "# Task", "(Task)"},
        {"half", "# Task", "(Task)"},
        {"", "# Task", "(Task)"},
    };
    for (const Case& c : cases) {
        const QByteArray topic = QByteArray("<topic><text>Task</text><task progress=\"") + c.progress + "\"/></topic>";
        EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(topic), false, false, 2), QString::fromUtf8(c.markdown) + "\n")
            << c.progress;
        const QString node = QString::fromUtf8(c.node);
        // The table holds the readable label, but the brackets around "50%" force entities and
        // quotes in the node. The replacement is written out for this one row, so another row with
        // a percentage needs its own expected node.
        const QString expected = node.contains(QLatin1Char('%'))
                                     ? QStringLiteral("  (\"☐ Task &#40;50%&#41;\")")
                                     : QStringLiteral("  ") + node;
        EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(topic), false, true, 2), mindMap({expected})) << c.progress;
    }
}

TEST(FerventMind, FoldedTopicsShapesAndAttachments) {
    // The second text holds only a line break and must not alter the title. The attachment with an
    // empty id is skipped, since its id is part of the asset path. The names hold a space and a
    // quote, characters that would break a link unless percent-encoded.
    const QByteArray topics =
        "<topic folded=\"TRUE\" image-width=\"320\"><text>f(x)</text><text>\n</text>"
        "<attachment id=\"a 1\" name=\"photo.png\"/><attachment id=\"\" name=\"x.png\"/>"
        "<topic shape=\"circle\"><text>Hidden</text><attachment id=\"b\" name=\"p&quot;q.png\"/></topic></topic>";
    // The first flag leaves out what is below a folded topic; the topic and its own image remain.
    // An image with a width is written as an img element, because Markdown's image form cannot
    // carry one.
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(topics), true, false, 2),
              QStringLiteral("# f(x)\n\n<img src=\"assets/a%201/photo.png\" width=\"320\" />\n"));
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(topics), false, false, 2),
              QStringLiteral("# f(x)\n\n<img src=\"assets/a%201/photo.png\" width=\"320\" />\n\n## Hidden\n\n"
                             "![](assets/b/p%22q.png)\n"));
    // Level 0 gives the top topic a circle, while the entry whose level is not a number has no
    // effect. "Hidden" gets its circle from its own shape attribute.
    const QByteArray look = "<level n=\"0\" shape=\"circle\"/><level n=\"x\" shape=\"circle\"/>";
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(topics, look), false, true, 2),
              mindMap({QStringLiteral("  ((\"f&#40;x&#41;\"))"), QStringLiteral("    ((Hidden))")}));
    // Folding works the same way in the mind map: the child disappears and the top node keeps its
    // shape.
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(topics, look), true, true, 2),
              mindMap({QStringLiteral("  ((\"f&#40;x&#41;\"))")}));
}

TEST(FerventMind, EmptyAndForeignMaps) {
    // A valid map without topics is a success with almost no text, unlike the foreign and broken
    // inputs below, which give nullopt.
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(""), false, false, 2), QStringLiteral("\n"));
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap(""), false, true, 2),
              QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n```\n"));
    // This is well-formed XML, so it is refused for its root element alone.
    EXPECT_EQ(F::markdownFromMapXMLData("<other-map/>", false, false, 2), std::nullopt);
    EXPECT_EQ(F::markdownFromMapXMLData("", false, false, 2), std::nullopt);
    EXPECT_EQ(F::markdownFromMapXMLData("<<<", false, true, 2), std::nullopt);
    // Parsing the XML turns the entities back into "<script>", so the writer has to escape the "<"
    // again; passed through as read, it would become a live tag in the Markdown.
    EXPECT_EQ(F::markdownFromMapXMLData(ferventMap("<topic><text>&lt;script&gt;</text></topic>"), false, false, 2),
              QStringLiteral("# &lt;script>\n"));
}

}  // namespace
