/*
 * Checks how user CSS is confined to the document, how asset references in Markdown move to
 * another folder, and how list styles for a table of contents are built. The scoping tests go from
 * whole style sheets to single selectors and then to the body class that the scoped selectors rely
 * on. Expected strings are built from one shared prefix. A last test bounds the time for large and
 * unclosed input.
 */
#include "app/processing/CSSScoping.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {
struct Case {
    const char* name;
    QString css, expected;
};

// Covers the whole text; the last two arguments are a start and an end, not a length.
QString scoped(const QString& css) {
    return VTScopeCSSRulesToPreviewWrapper(css, 0, css.size());
}

// The #wrapper part is left out because body classes, html and :root are scoped without it.
const QString P = "body.vt-has-additional-css";
}  // namespace

// Three forms of prefix appear. Ordinary selectors become descendants of #wrapper. Classes that
// sit on the body, such as .critic and .poetry, are joined to the prefix without a blank, because
// a blank would look for them below the body. A leading body is replaced by the prefix, so
// body:hover keeps its :hover, while html and :root follow after a blank.
TEST(AdditionalCSSScoping, RulesAreScopedToTheDocument) {
    // Braces and commas count only outside strings, comments and parentheses. Media, supports and
    // layer blocks are entered, while font-face and keyframes are copied, since "from" inside
    // keyframes is no selector. For broken input, a rule left open is closed, an open at-rule
    // block is copied as it stands, and a closing brace without an opening one drops the rest.
    const QList<Case> cases = {
        {"selector list", "p, li { color: red }",
         P + " #wrapper p, " + P + " #wrapper li{ color: red }"},
        {"media block walked", "@media print { .poetry p { x: y } }",
         "@media print {" + P + ".poetry p{ x: y }}"},
        {"supports and layer", "@supports (x: y) { a{b} } @LAYER base { c{d} }",
         "@supports (x: y) {" + P + " #wrapper a{b}}@LAYER base {" + P + " #wrapper c{d}}"},
        {"ordinary class", ".note { }", P + " #wrapper .note{ }"},
        {"style class on the body", ".vtstyle--dark a{}", P + ".vtstyle--dark a{}"},
        {"body class", ".critic ins:hover{}", P + ".critic ins:hover{}"},
        {"wrapper itself", "#wrapper table{}", P + " #wrapper table{}"},
        {"html and root", "html{} :root{}", P + " html{}" + P + " :root{}"},
        {"body", "body{} body:hover{} body.x{}", P + "{}" + P + ":hover{}" + P + ".x{}"},
        {"element named like body", "bodyx{}", P + " #wrapper bodyx{}"},
        {"font face copied", "@font-face { font-family: X; }", "@font-face { font-family: X; }"},
        {"keyframes copied", "@keyframes k { from {a:b} }", "@keyframes k { from {a:b} }"},
        {"stray brace ends the output", "a{x} } b{y}", P + " #wrapper a{x}"},
        {"comments kept, white space dropped", "/* c */\n a{x}\n\n/* d */ b{y}",
         "/* c */" + P + " #wrapper a{x}/* d */" + P + " #wrapper b{y}"},
        {"statement at-rule does not swallow the next rule", "@import url(a.css);\nb { c }",
         "@import url(a.css);" + P + " #wrapper b{ c }"},
        {"braces in strings", "a[title='{']{content:'}'}",
         P + " #wrapper a[title='{']{content:'}'}"},
        {"comma inside a function", ":is(h1, h2) a, p{}",
         P + " #wrapper :is(h1, h2) a, " + P + " #wrapper p{}"},
        {"comment with a brace inside a rule", "a{x:1 /* } */;y:2}",
         P + " #wrapper a{x:1 /* } */;y:2}"},
        {"empty selector pieces dropped", "a,,b{}", P + " #wrapper a, " + P + " #wrapper b{}"},
        {"unclosed rule", "a{x", P + " #wrapper a{x}"},
        {"unclosed at-rule block", "@media x { a{", "@media x { a{"},
        {"selector without block", "a, b", "a, b"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(scoped(c.css), c.expected) << c.name;
    // The range 2 to 6 excludes its end: a{b} fills places 2 to 5. Read as a length, 6 would take
    // in the trailing YY.
    EXPECT_EQ(VTScopeCSSRulesToPreviewWrapper("XXa{b}YY", 2, 6), P + " #wrapper a{b}");
}

TEST(AdditionalCSSScoping, Selectors) {
    EXPECT_EQ(VTScopeCSSSelectorToPreviewWrapper("  h1  "), P + " #wrapper h1");
    EXPECT_EQ(VTScopeCSSSelectorToPreviewWrapper("@page"), "@page");
    // A dot without a name matches no body class and is scoped like an ordinary selector.
    EXPECT_EQ(VTScopeCSSSelectorToPreviewWrapper("."), P + " #wrapper .");
    EXPECT_EQ(VTScopeCSSSelectorToPreviewWrapper(""), "");
    EXPECT_TRUE(VTSelectorStartsWithElement("body", "body"));
    EXPECT_TRUE(VTSelectorStartsWithElement("body[x]", "body"));
    EXPECT_TRUE(VTSelectorStartsWithElement("body p", "body"));
    // The name must end where the element name ends, or bodyx would be treated as body. A bracket
    // or a blank ends it.
    EXPECT_FALSE(VTSelectorStartsWithElement("bodyx", "body"));
    EXPECT_FALSE(VTSelectorStartsWithElement("bod", "body"));
    // Adding or removing a class in this list means changing this number as well.
    EXPECT_EQ(VTScopableBodyClasses().size(), 19);
}

TEST(AdditionalCSSScoping, BodyClassMarker) {
    EXPECT_EQ(VTBodyClassesAddingAdditionalCSSMarker("export", true),
              "export vt-has-additional-css");
    EXPECT_EQ(VTBodyClassesAddingAdditionalCSSMarker("export", false), "export");
    EXPECT_EQ(VTBodyClassesAddingAdditionalCSSMarker(QString(), true), "vt-has-additional-css");
    EXPECT_EQ(VTBodyClassesAddingAdditionalCSSMarker(QString(), false), "");
    // The marker is not added twice, so marking the same classes again is harmless.
    EXPECT_EQ(VTBodyClassesAddingAdditionalCSSMarker("a vt-has-additional-css", true),
              "a vt-has-additional-css");
}

TEST(AssetPaths, ReferencesMoveToTheNewFolder) {
    const QString md =
        "![a](old/pic 1.png) ![b](old/pic%201.png) ![c](old/.hidden) ![d](other/pic 1.png)";
    // A listed name matches both its plain and its %20 spelling, and both are written encoded, as
    // is the folder. The hidden file and the empty name are skipped although listed. The old
    // folder may end in a slash or not.
    EXPECT_EQ(VTRewriteAssetPathsInMarkdown(md, "old/", {"pic 1.png", ".hidden", ""}, "new dir"),
              "![a](new%20dir/pic%201.png) ![b](new%20dir/pic%201.png) ![c](old/.hidden) "
              "![d](other/pic 1.png)");
    // Left bare, the question mark would start a query and cut the file name short.
    EXPECT_EQ(VTRewriteAssetPathsInMarkdown("![q](old/a?b.png)", "old", {"a?b.png"}, "n"),
              "![q](n/a%3Fb.png)");
    EXPECT_EQ(VTRewriteAssetPathsInMarkdown(QString::fromUtf8("![u](o/é.png)"), "o",
                                            {QString::fromUtf8("é.png")}, "n"),
              "![u](n/%C3%A9.png)");
    // Without an old folder or without names there is nothing to match, and the text comes back
    // unchanged.
    EXPECT_EQ(VTRewriteAssetPathsInMarkdown(md, "", {"pic 1.png"}, "n"), md);
    EXPECT_EQ(VTRewriteAssetPathsInMarkdown(md, "old", {}, "n"), md);
    EXPECT_EQ(VTRewriteAssetPathsInMarkdown(QString(), "old", {"x"}, "n"), "");
}

TEST(TOCListStyles, LevelsGetTheirMarkers) {
    EXPECT_EQ(VTTOCListStyleName(0), "upper-roman");
    EXPECT_EQ(VTTOCListStyleName(10), "none");
    // Numbers outside the table, above or below, fall back to decimal.
    EXPECT_EQ(VTTOCListStyleName(11), "decimal");
    EXPECT_EQ(VTTOCListStyleName(-1), "decimal");

    const QString a = "#wrapper #generated-toc-clone";
    const QString b = "#wrapper #vtreplaced-toc";
    // The suffix is repeated for both containers because a CSS comma separates complete selectors;
    // added once, it would apply to the second container alone.
    auto rule = [&](const QString& suffix, const QString& body) {
        return a + suffix + "," + b + suffix + "{" + body + "}";
    };
    const QString expected =
        QStringList{
            "/* base list */",
            rule("",
                 "list-style-type: upper-roman;list-style-position: outside;padding-left: 1.6em "
                 "!important;padding-inline-start: 1.6em !important;margin-left: 0;"),
            "/* nested lists */",
            rule(" ul",
                 "list-style-position: outside;padding-left: 1.6em "
                 "!important;padding-inline-start: 1.6em !important;margin-left: 0;display: "
                 "block;margin-top: 0.2em;"),
            rule(" li > ul", "display: block;clear: both;"),
            "/* level-specific markers */",
            rule(" ul", "list-style-type: lower-alpha;"),
            rule(" ul ul", "list-style-type: decimal;"),
            rule(" ul ul ul", "list-style-type: decimal;"),
            rule(" ul ul ul ul", "list-style-type: decimal;"),
            rule(" ul ul ul ul ul", "list-style-type: decimal;"),
            "/* hide markers for explicitly missing items */",
            rule(" li.missing", "list-style-type: none !important;"),
            rule(" li > a", "display: inline;margin-bottom: 0.1em;"),
            rule("", ""),
        }
            .join("\n");
    // Entry 0 makes the top level upper-roman and entry 5 makes the second level lower-alpha. The
    // four levels without an entry get decimal, and the empty rule at the end belongs to the Roman
    // top level.
    EXPECT_EQ(VTTOCListStyleCSS({0, 5}), expected);

    // Roman levels further down get their own empty rule per nesting depth.
    const QString deep = VTTOCListStyleCSS({2, 1, 2, 0, 2, 2, 0});
    // Entries 1 and 0 at levels two and four produce these two rules. The seventh entry is also 0
    // but adds nothing after them.
    EXPECT_TRUE(deep.endsWith(rule(">li>ul", "") + "\n" + rule(">li>ul>li>ul>li>ul", "")));
    // Three nested ul steps below the container mean level four, whose entry is 0.
    EXPECT_TRUE(deep.contains(rule(" ul ul ul", "list-style-type: upper-roman;")));
}

TEST(AdditionalCSSScoping, LargeStyleSheetsStayLinear) {
    QElapsedTimer timer;
    timer.start();
    const QString css =
        QString(".a, p > b { color: red; } @media print { h1 { x: y } } ").repeated(20000);
    const QString out = scoped(css);
    EXPECT_EQ(out.count(P + " #wrapper .a"), 20000);
    EXPECT_EQ(out.count("@media print {" + P + " #wrapper h1{ x: y }}"), 20000);
    // One long unclosed string.
    const QString unclosed = "a[title='" + QString(1024 * 1024, u'x') + "{}";
    EXPECT_EQ(scoped(unclosed), unclosed);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
