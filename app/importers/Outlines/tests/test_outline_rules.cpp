// Label cleaning, Mermaid escaping and the node texts every outline reader shares.
#include <gtest/gtest.h>

#include <functional>

#include "app/importers/Outlines/OutlineRules.h"
#include "app/importers/Outlines/VTiThoughtsConverter.h"
#include "tests/support/CostGrowth.h"

namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(OutlineRules, CleansLabels) {
    // A closing bracket at the end is dropped only when nothing opens it: "Phase (1))" loses one,
    // "(kept)" loses none. The check repeats after each removal, so "end ) )" loses both brackets
    // and the spaces between them. Runs of spaces shrink to one, but a line break inside the label
    // stays.
    const Case cases[] = {
        {"Phase (1))", "Phase (1)"},
        {"x]]", "x"},
        {"a  b", "a b"},
        {"Read `notes`", "Read notes"},
        {" \t plan \t", "plan"},
        {"   ", ""},
        {"f(x) }", "f(x)"},
        {"end ) )", "end"},
        {"(kept)", "(kept)"},
        {"line\nbreak", "line\nbreak"},
        {"a     b", "a b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTCleanOutlineLabel(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

// A title of closing brackets only, of spaces between brackets, or of long runs of spaces is
// cleaned in time linear in its length.
TEST(OutlineRules, CleaningALabelIsLinear) {
    // Each shape targets a different rescan: counting brackets anew for each one removed, trimming
    // again after each " ]", and collapsing a long run of spaces before a stray bracket.
    const std::function<QString(int)> titles[] = {
        [](int n) { return QString(n, QLatin1Char(')')); },
        [](int n) { return QStringLiteral("x") + QStringLiteral(" ]").repeated(n); },
        [](int n) { return QStringLiteral("a") + QString(n, QLatin1Char(' ')) + QStringLiteral("b }"); },
    };
    for (const auto& title : titles) {
        // The title is built inside the timed call; that is linear as well, so it does not hide
        // quadratic cleaning.
        EXPECT_TRUE(testsupport::growsLinearly([&](int n) { (void)VTCleanOutlineLabel(title(n)); }, 4000));
    }
    // A null QString equals an empty one in Qt, so either is accepted here.
    EXPECT_EQ(VTCleanOutlineLabel(QString(100000, QLatin1Char(')'))), QString());
    EXPECT_EQ(VTCleanOutlineLabel(QStringLiteral("x") + QStringLiteral(" ]").repeated(1000)), QStringLiteral("x"));
}

TEST(OutlineRules, NodeTextsEscapeQuoteAndWrap) {
    struct NodeCase {
        const char* title;
        const char* rounded;
        const char* omni;
    };
    // The two columns differ in two ways: the general form writes "/" as &#47; while the
    // OmniOutliner form keeps it, and only the OmniOutliner form quotes "v1.2". Brackets bring
    // quotes as well as entities, whereas "&" and "$" become entities without quotes. A blank
    // title turns into "(unnamed)", whose own brackets are then escaped and quoted.
    const NodeCase cases[] = {
        {"Plan", "(Plan)", "(Plan)"},
        {"[draft] plan", "(\"&#91;draft&#93; plan\")", "(\"&#91;draft&#93; plan\")"},
        {"a & b", "(a &amp; b)", "(a &amp; b)"},
        // Every dollar sign is an entity: Mermaid must not read "$5" as a back-reference.
        {"Costs $5 / month", "(Costs &#36;5 &#47; month)", "(Costs &#36;5 / month)"},
        {"$12 and $1", "(&#36;12 and &#36;1)", "(&#36;12 and &#36;1)"},
        {"v1.2", "(v1.2)", "(\"v1.2\")"},
        {"   ", "(\"&#40;unnamed&#41;\")", "(\"&#40;unnamed&#41;\")"},
        {"<b>#1; \"q\" \\ {x} |y|", "(\"&lt;b&gt;&#35;1&#59; &quot;q&quot; &#92; &#123;x&#125; &#124;y&#124;\")",
         "(\"&lt;b&gt;&#35;1&#59; &quot;q&quot; &#92; &#123;x&#125; &#124;y&#124;\")"},
    };
    for (const NodeCase& c : cases) {
        EXPECT_EQ(VTiThoughtsConverter::mermaidRoundedNodeLabelFromText(QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.rounded))
            << c.title;
        EXPECT_EQ(VTiThoughtsConverter::mermaidRoundedNodeLabelFromOmniOutlinerText(QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.omni))
            << c.title;
    }
}

TEST(OutlineRules, StandardNodeTextTakesTheShapesDelimiters) {
    EXPECT_EQ(outlines::standardNodeText(QStringLiteral("Hub"), QStringLiteral("(("), QStringLiteral("))")),
              QStringLiteral("((Hub))"));
    // The quotes go inside the shape's delimiters, and the title's own brackets become entities so
    // that they cannot be taken for part of the shape.
    EXPECT_EQ(outlines::standardNodeText(QStringLiteral("f(x)"), QStringLiteral("{{"), QStringLiteral("}}")),
              QStringLiteral("{{\"f&#40;x&#41;\"}}"));
    // With empty delimiters the text stands alone, without a default shape.
    EXPECT_EQ(outlines::standardNodeText(QStringLiteral("bare"), QString(), QString()), QStringLiteral("bare"));
}

TEST(OutlineRules, TrimsHorizontalSpaceOnly) {
    // The no-break space counts as horizontal space and is trimmed along with tabs.
    EXPECT_EQ(string_trimmed_of_whitespace(QStringLiteral("\t x \u00A0")), QStringLiteral("x"));
    // Trimming stops at the line breaks on both ends, so the spaces behind them stay too.
    EXPECT_EQ(string_trimmed_of_whitespace(QStringLiteral("\n x \n")), QStringLiteral("\n x \n"));
}

}  // namespace
