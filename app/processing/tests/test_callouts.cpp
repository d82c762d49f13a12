/*
 * Compares the text returned by the callout converters, the icon lookup, the text helpers, the
 * playground page converter and the markup stripper with what is expected, mostly character for
 * character. Where a function has many small cases, a table of inputs runs through one loop, and
 * EXPECT lets the rest run after a failure. The expected callout HTML is built by titleBlock,
 * which takes its icon from svgIconForCalloutType, so a wrong icon would appear on both sides of
 * those comparisons. The icons are therefore also checked by their class names.
 */
#include "app/processing/Callouts.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using namespace MultiMarkdown;

namespace {

// The title goes in as it is, so callers pass it already escaped and formatted, such as "a&lt;b".
// The fold arrow belongs only to callouts with a "+" or "-" sign.
QString titleBlock(const QString& type, const QString& title, bool foldIcon) {
    QString s = "<div class=\"callout-title\" dir=\"auto\"><div class=\"callout-icon\">" +
                svgIconForCalloutType(type) + "</div><div class=\"callout-title-inner\">" + title +
                "</div>";
    if (foldIcon) {
        s += "<div class=\"callout-fold\"><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" "
             "height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" "
             "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
             "class=\"svg-icon lucide-chevron-down\"><path d=\"m6 9 6 6 6-6\"></path></svg></div>";
    }
    return s + "</div>";
}

}  // namespace

TEST(ObsidianCallouts, FoldedCalloutWithTitleAndBody) {
    const QString expected =
        "<div data-callout-metadata=\"\" data-callout-fold=\"-\" data-callout=\"tip\" "
        "class=\"callout is-collapsible is-collapsed\">" +
        titleBlock("tip", "Remember", true) +
        "<div class=\"callout-content\" markdown=\"1\" style=\"\">\nBody\n</div></div>\n";
    EXPECT_EQ(convertObsidianCallouts("> [!tip]- Remember\n> Body"), expected);
    // The expected text uses the same icon lookup as the converter, so this names the icon of
    // "tip" independently.
    EXPECT_TRUE(expected.contains("lucide-flame"));
}

TEST(ObsidianCallouts, Table) {
    // Shared by the cases without a title: the type is lowered to "note" and its capitalised form
    // "Note" serves as the title. Without a body there is no content element at all.
    const QString note =
        "<div data-callout-metadata=\"\" data-callout-fold=\"\" data-callout=\"note\" "
        "class=\"callout\">" +
        titleBlock("note", "Note", false) + "</div>\n";
    struct Case {
        const char* name;
        QString text, expected;
    };
    // In the two-space case the marker and one space are removed, so ">  x" leaves " x"; "after"
    // has no marker and stays outside. Backtick fences and a four-space indent protect a callout
    // from conversion, while tilde fences do not.
    const QList<Case> cases = {
        {"no title, upper-case type, end of text", "> [!NOTE]", note},
        {"open fold sign", "> [!info]+ T",
         "<div data-callout-metadata=\"\" data-callout-fold=\"+\" data-callout=\"info\" "
         "class=\"callout is-collapsible\">" +
             titleBlock("info", "T", true) + "</div>\n"},
        {"fewer markers end the body; two spaces keep one", "> [!note]\n>  x\nafter",
         "<div data-callout-metadata=\"\" data-callout-fold=\"\" data-callout=\"note\" "
         "class=\"callout\">" +
             titleBlock("note", "Note", false) +
             "<div class=\"callout-content\" markdown=\"1\" style=\"\">\n x\n</div></div>\nafter"},
        {"inside a fence", "```\n> [!note]\n```", "```\n> [!note]\n```"},
        {"indented four spaces", "    > [!note]", "    > [!note]"},
        {"tilde fences do not count", "~~~\n> [!NOTE]\n~~~", "~~~\n" + note + "~~~"},
        {"title formatting and escaping", "> [!warning] Use `a<b` and **bold** *now*",
         "<div data-callout-metadata=\"\" data-callout-fold=\"\" data-callout=\"warning\" "
         "class=\"callout\">" +
             titleBlock("warning", "Use <code>a&lt;b</code> and <strong>bold</strong> <em>now</em>",
                        false) +
             "</div>\n"},
        {"not a callout", "> quote\ntext", "> quote\ntext"},
    };
    for (const Case& c : cases) EXPECT_EQ(convertObsidianCallouts(c.text), c.expected) << c.name;
    EXPECT_EQ(convertObsidianCallouts(""), "");
}

TEST(ObsidianCallouts, NestedCalloutGoesInsideTheOuterContent) {
    const QString html =
        convertObsidianCallouts("> [!note] Outer\n> text\n>> [!bug] Inner\n>> deep\nend");
    // Positions in the output stand in for nesting: the inner callout must start after the outer
    // content element has opened.
    const qsizetype outerContent = html.indexOf("callout-content");
    const qsizetype inner = html.indexOf("data-callout=\"bug\"");
    // Stops here if the outer content is missing, as -1 would let the next comparison pass for any
    // inner callout found.
    ASSERT_GE(outerContent, 0);
    EXPECT_GT(inner, outerContent);
    EXPECT_TRUE(
        html.contains("<div class=\"callout-content\" markdown=\"1\" style=\"\">\ndeep\n</div>"));
    // "end" has no marker and closes both levels: the first pair of closing tags ends the inner
    // callout, the second the outer one.
    EXPECT_TRUE(html.endsWith("</div></div>\n\n</div></div>\nend")) << html.toStdString();
}

// Guards against runaway recursion and slow or truncated handling of big input. The exact output
// is not compared, only that a callout comes out and the long title survives.
TEST(ObsidianCallouts, DeepNestingAndLongLinesStayBounded) {
    QString deep;
    // Line n has n markers, so each line opens a callout one level deeper, down to 300.
    for (int depth = 1; depth <= 300; ++depth) deep += QString(depth, u'>') + " [!note] L\n";
    const QString html = convertObsidianCallouts(deep);
    EXPECT_TRUE(html.startsWith("<div data-callout-metadata"));
    // 1 << 20 is 1,048,576 characters, all of them in the title.
    const QString line = "> [!note] " + QString(1 << 20, u'x');
    EXPECT_TRUE(convertObsidianCallouts(line).contains(QString(1 << 20, u'x')));
}

TEST(PlaygroundCallouts, KeywordsTitlesAndBodies) {
    // Type and icon are separate because some keywords borrow the icon of another type:
    // "experiment" shows that of "tip", and "see also" that of "note". There is no fold sign in
    // this syntax, so that attribute stays empty.
    auto callout = [](const QString& type, const QString& icon, const QString& title,
                      const QString& body) {
        QString s = "<div data-callout-metadata=\"\" data-callout-fold=\"\" data-callout=\"" +
                    type + "\" class=\"callout\">" + titleBlock(icon, title, false);
        if (!body.isEmpty())
            s += "<div class=\"callout-content\" markdown=\"1\" style=\"\">\n" + body + "\n</div>";
        return s + "</div>\n";
    };
    struct Case {
        const char* name;
        QString text, expected;
    };
    // A body runs to a blank line or the next callout. After "line two" the blank line ends it,
    // and one newline remains in front of "after". A keyword that is not known leaves the line
    // untouched.
    const QList<Case> cases = {
        {"note", "- Note: Check this", callout("note", "note", "Check this", "")},
        {"see also without title", "- See Also:", callout("see also", "note", "See Also", "")},
        {"body up to a blank line", "- Experiment: Try <it>\nline two\n\nafter",
         callout("experiment", "tip", "Try &lt;it&gt;", "line two") + "\nafter"},
        {"next callout ends the body", "- Warning: a\n- Bug: b",
         callout("warning", "warning", "a", "") + callout("bug", "bug", "b", "")},
        {"unknown keyword", "- Parameter x: y", "- Parameter x: y"},
        {"inside a fence", "```\n- Note: x\n```", "```\n- Note: x\n```"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertXcodePlaygroundCallouts(c.text), c.expected) << c.name;
}

TEST(CalloutIcons, TypesAndFallback) {
    struct Case {
        QString type;
        const char* className;
    };
    // "cite" and "quote" share a class name, and a null type gets the same fallback as an unknown
    // one.
    const QList<Case> cases = {
        {"bug", "lucide-bug"},
        {"cite", "lucide-quote"},
        {"quote", "lucide-quote"},
        {"danger", "lucide-alert-octagon"},
        {"error", "lucide-x-circle"},
        {"failure", "lucide-x"},
        {"success", "lucide-check-circle"},
        {"todo", "lucide-list-checks"},
        {"question", "lucide-help-circle"},
        {"unknown", "lucide-file-text"},
        {QString(), "lucide-file-text"},
    };
    for (const Case& c : cases) {
        const QString svg = svgIconForCalloutType(c.type);
        EXPECT_TRUE(svg.contains(QString("class=\"svg-icon %1\"").arg(c.className))) << c.className;
        // Requires some drawing inside the element, so an icon with the right class but no shape
        // fails.
        EXPECT_TRUE(svg.contains("<path") || svg.contains("<circle")) << c.className;
        EXPECT_TRUE(svg.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\""));
    }
    // The class name cannot tell these two apart, so their whole markup is compared.
    EXPECT_NE(svgIconForCalloutType("cite"), svgIconForCalloutType("quote"));
}

TEST(CalloutText, EscapeAndOutdent) {
    // The ampersands of the new entities must not be escaped again: "<" becomes "&lt;", not
    // "&amp;lt;".
    EXPECT_EQ(escapeHTML("a<b & \"c\" 'd'"), "a&lt;b &amp; &quot;c&quot; &#39;d&#39;");
    EXPECT_EQ(escapeHTML(QString()), "");
    // The smallest indent, here 2, is taken from each line, so four spaces become two.
    EXPECT_EQ(outdentMarkdownBlock({"  a", "    b"}), QStringList({"a", "  b"}));
    // A tab goes as a whole, the blank line does not lower the common indent to 0, and the fenced
    // lines keep their spaces, fence marks included.
    EXPECT_EQ(outdentMarkdownBlock({"  a", "\tb", "", "  ```", "    code", "  ```"}),
              QStringList({"a", "b", "", "  ```", "    code", "  ```"}));
    // One line without indent makes the common indent 0, and nothing is removed.
    EXPECT_EQ(outdentMarkdownBlock({"a", "  b"}), QStringList({"a", "  b"}));
    EXPECT_EQ(outdentMarkdownBlock({}), QStringList());
}

TEST(PlaygroundPages, ToMarkdown) {
    // Covers a whole page: the import before the first markup vanishes, code between markup
    // becomes a swift fence, and the block comment loses its common indent of 3. Its closing line
    // leaves a single space behind.
    const QString source =
        "import Cocoa\n\n//: # Title\nlet a = 1\n\nprint(a)\n/*:\n   Some *text*\n     indented\n "
        "*/\n"
        "var b = 2\n//: ![a](pic.png) and ![b](Resources/b.png) and ![c](https://x.org/c.png)\n";
    // With a resources folder given, the bare "pic.png" gains the "Resources/" prefix; a path that
    // has it already and a web address stay as they are.
    EXPECT_EQ(
        playgroundToMarkdown(source, "/p/Page.xcplaygroundpage/Resources"),
        QString("# Title\n```swift\nlet a = 1\n\nprint(a)\n```\n\n\nSome *text*\n  indented\n \n"
                "```swift\nvar b = 2\n```\n\n"
                "![a](Resources/pic.png) and ![b](Resources/b.png) and ![c](https://x.org/c.png)"));
    // Without the folder argument the image path is left alone.
    EXPECT_EQ(playgroundToMarkdown("//: ![a](pic.png)"), QString("![a](pic.png)"));
    // A remainder of plain comments opens no code block, and in the next check a comment after the
    // last code is dropped as well.
    EXPECT_EQ(playgroundToMarkdown("//: Text\n// only a comment"), QString("Text"));
    EXPECT_EQ(playgroundToMarkdown("let x = 1\n// last"), QString("```swift\nlet x = 1\n```"));
    EXPECT_EQ(playgroundToMarkdown("/*: one line */\ncode()"),
              QString("one line \n```swift\ncode()\n```"));
}

TEST(CalloutStrip, TitleAndContentRemain) {
    // The input comes from the real converter, so a change to its markup that the stripper does
    // not follow fails here. The paragraph added behind it shows that HTML outside a callout is
    // kept.
    const QString html = convertObsidianCallouts("> [!tip] Remember\n> Body") + "<p>after</p>";
    EXPECT_EQ(stripCalloutMarkup(html), "Remember\n\nBody\n\n<p>after</p>");
    EXPECT_EQ(stripCalloutMarkup("<p>plain</p>"), "<p>plain</p>");
    EXPECT_EQ(stripCalloutMarkup(""), "");
}
