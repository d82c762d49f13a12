/*
 * Checks string passes that run around Markdown rendering: flagging broken image markup in the
 * source, then drawing fenced SVG, normalising task boxes, formatting footnote numbers and
 * building a table of contents in HTML. The tests feed a literal string to a pass and mostly
 * compare the whole result, so a changed space or attribute order counts as a failure. Some passes
 * also read shared state, namely the user defaults and the installed front-end services. Tests of
 * a setting check the unset behaviour first and only then write the key, so they rely on starting
 * with that key unset.
 */
#include "app/processing/FrontEndServices.h"
#include "app/processing/HTMLGuards.h"
#include "app/processing/HeldBlocks.h"
#include "platform/core/UserDefaults.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using VTFencedSVG::renderFencedSVGCodeBlocksInHTML;
using VTImageMarkupGuard::guardMalformedImageMarkup;

namespace {
// The cases below splice these markers into their expected text, so the wording, quotes and class
// name must match the guard's output character for character.
const QString kUnclosed = "<span class=\"vterrormsg\">Unclosed image</span>";
const QString kUnclosedLink = "<span class=\"vterrormsg\">Unclosed image link</span>";
const QString kDuplicate = "<span class=\"vterrormsg\">Duplicate image link</span>";

// The code goes in verbatim, so callers must pass it already escaped, with &lt; for an opening
// bracket, as a Markdown renderer would emit it.
QString svgBlock(const QString& escapedCode, const QString& cls = "language-svg") {
    return "<pre><code class=\"" + cls + "\">" + escapedCode + "</code></pre>";
}
}  // namespace

// A case whose expected text equals its input states that the guard must keep its hands off. The
// others show how much is replaced: with an unclosed alt text only the two characters "![" give
// way to the marker, while an unclosed address loses everything from "![" to the end of the line.
// The line end itself stays, including a CR LF pair.
TEST(ImageMarkupGuard, FlagsAndRepairsBrokenImages) {
    struct Case {
        const char* name;
        QString text, expected;
    };
    // For a linked image the guard first tries to add the missing parenthesis: "(site.comNext" is
    // closed before the capital N, and "(page.html" at the line end. In "(page.html more words"
    // neither applies, so the outer "[" is dropped and the link marker follows the inner image.
    // Code is exempt, but only real code: a fence of four backticks is not ended by three, a
    // closed fence no longer protects what follows, and a backtick cannot pair across a blank
    // line.
    const QList<Case> cases = {
        {"unclosed alt text", "![alt(pic.png)\nmore text\n",
         kUnclosed + "alt(pic.png)\nmore text\n"},
        {"address never closed", "a ![alt](pic.png rest\nnext line",
         "a " + kUnclosed + "\nnext line"},
        {"reference label never closed", "![a][ref\nok", kUnclosed + "\nok"},
        {"escaped image", "\\![x](y", "\\![x](y"},
        {"repair before an upper-case word", "[![img](a.png)](site.comNext",
         "[![img](a.png)](site.com)Next"},
        {"repair at the end of the line", "[![img](a.png)](page.html\nnext",
         "[![img](a.png)](page.html)\nnext"},
        {"unrepairable outer link", "[![img](a.png)](page.html more words",
         "![img](a.png)" + kUnclosedLink + "](page.html more words"},
        {"outer link without target", "[![img](a.png)] trailing", "[![img](a.png)] trailing"},
        {"outer link never closed", "[![img](a.png) text",
         "![img](a.png)" + kUnclosedLink + " text"},
        {"complete linked image", "[![i](a.png)](https://x.org) ok",
         "[![i](a.png)](https://x.org) ok"},
        {"doubled address", "![a](pic.png)(https://x.org/pic.png) end",
         "![a](pic.png)" + kDuplicate + " end"},
        {"doubled address with a second one",
         "![a](p.png)(https://x.org/p.png): https://y.org/q more",
         "![a](p.png)" + kDuplicate + " more"},
        {"space in the parentheses", "![a](p.png)(https://x.org/a b)",
         "![a](p.png)(https://x.org/a b)"},
        {"titles, brackets and nesting", "![a](pic.png \"t\") ![b](<my pic.png>) ![c](p(1).png)",
         "![a](pic.png \"t\") ![b](<my pic.png>) ![c](p(1).png)"},
        {"inside a fence", "```\n![a](b\n```\n", "```\n![a](b\n```\n"},
        {"three backticks do not close four", "````\n```\n![a](b\n````\n",
         "````\n```\n![a](b\n````\n"},
        {"after a closed fence", "~~~\nx\n~~~\n![a](b", "~~~\nx\n~~~\n" + kUnclosed},
        {"inside a code span", "`![a](b` text", "`![a](b` text"},
        {"code span across a blank line is none", "`x\n\n![a(b", "`x\n\n" + kUnclosed + "a(b"},
        {"inside YAML front matter", "---\nimage: ![a](b\n---\nText",
         "---\nimage: ![a](b\n---\nText"},
        {"CR LF line ends", "![a](b\r\nnext", kUnclosed + "\r\nnext"},
    };
    for (const Case& c : cases) EXPECT_EQ(guardMalformedImageMarkup(c.text), c.expected) << c.name;
}

// QString shares its buffer between copies, so equal data pointers prove that the text came back
// without a new allocation. A rewrite that rebuilds an identical string would pass a comparison of
// contents but fail here.
TEST(ImageMarkupGuard, UnchangedTextIsNotCopied) {
    const QString text = "# Fine\n![a](b.png) and text\n";
    const QString out = guardMalformedImageMarkup(text);
    EXPECT_EQ(out.constData(), text.constData());
    EXPECT_EQ(guardMalformedImageMarkup(QString()), "");
    EXPECT_TRUE(guardMalformedImageMarkup(QString()).isEmpty());
}

// Three shapes that punish rescanning: one image that never closes before 1,048,576 letters,
// 100,000 valid images on a single line of 1,200,000 characters, and 300,000 lone backticks. The
// backticks pair up into 150,000 code spans, which leaves the final image outside code, where it
// must still be flagged.
TEST(ImageMarkupGuard, MegabyteLines) {
    const QString filler(1 << 20, u'a');
    EXPECT_EQ(guardMalformedImageMarkup("![" + filler), kUnclosed + filler);
    const QString many = QString("![x](y.png) ").repeated(100000);
    EXPECT_EQ(guardMalformedImageMarkup(many), many);
    const QString ticks = QString("` ").repeated(300000) + "![a](b";
    EXPECT_TRUE(guardMalformedImageMarkup(ticks).endsWith(kUnclosed));
}

// The payloads take different routes to a script: an event attribute, a script element, HTML
// inside foreignObject, a link, and an animation that would set href later. The link address hides
// its scheme behind a leading space and a tab, which browsers drop when parsing a URL. Harmless
// content around them must survive, such as the circle without its onclick and the text inside the
// link.
TEST(FencedSVG, DrawsSanitisedSVG) {
    const QString html =
        "<p>x</p>" +
        svgBlock(
            "&lt;svg xmlns=&quot;http://www.w3.org/2000/svg&quot; onload=&quot;alert(1)&quot; "
            "viewBox=&quot;0 0 10 10&quot;&gt;&lt;script&gt;alert(2)&lt;/script&gt;"
            "&lt;circle r=&quot;5&quot; onclick=&quot;x()&quot; fill=&quot;red&quot;/&gt;"
            "&lt;foreignObject&gt;&lt;iframe "
            "src=&quot;https://e.vil&quot;/&gt;&lt;/foreignObject&gt;"
            "&lt;a href=&quot; java\tscript:alert(3)&quot;&gt;&lt;text&gt;T&lt;/text&gt;&lt;/a&gt;"
            "&lt;animate attributeName=&quot;href&quot; to=&quot;javascript:alert(4)&quot;/&gt;"
            "&lt;/svg&gt;") +
        "<p>y</p>";
    const QString out = renderFencedSVGCodeBlocksInHTML(html);
    EXPECT_TRUE(out.startsWith("<p>x</p><div class=\"vt-fenced-svg\"><svg")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("</svg></div><p>y</p>")) << out.toStdString();
    EXPECT_TRUE(out.contains("viewBox=\"0 0 10 10\""));
    EXPECT_TRUE(out.contains("<circle r=\"5\" fill=\"red\"/>")) << out.toStdString();
    EXPECT_TRUE(out.contains("<!-- vantry: script removed -->"));
    EXPECT_TRUE(out.contains("<text>T</text>"));
    // The bracket in "script>" matters, since the replacement comment itself contains the word
    // script. The other names may not appear even in a comment.
    for (const char* gone : {"alert", "script>", "onload", "onclick", "foreignObject", "iframe"})
        EXPECT_FALSE(out.contains(gone, Qt::CaseInsensitive)) << gone << "\n" << out.toStdString();
}

// The input is not well-formed XML: the attributes have no quotes and rect is still open when SVG
// ends. It must be drawn anyway, so a strict XML parse alone is not enough.
TEST(FencedSVG, HandWrittenSVGAndWhichBlocksQualify) {
    const QString loose =
        svgBlock("&lt;SVG&gt;&lt;rect width=10 height=10&gt;&lt;/SVG&gt;", "lang-svg");
    const QString out = renderFencedSVGCodeBlocksInHTML(loose);
    EXPECT_TRUE(out.startsWith("<div class=\"vt-fenced-svg\">")) << out.toStdString();
    EXPECT_TRUE(out.contains("rect", Qt::CaseInsensitive));

    // The class is matched as one word of a list, here a bare "svg" after "x", and the attribute
    // may use single quotes.
    const QString singleQuoted = "<pre><code class='x svg'>&lt;svg/&gt;</code></pre>";
    EXPECT_TRUE(
        renderFencedSVGCodeBlocksInHTML(singleQuoted).startsWith("<div class=\"vt-fenced-svg\">"));
    // A language-svg class does not suffice: plain text and a block containing &nbsp; come back
    // untouched. The last item needs its explicit QString because the braced list must have a
    // single element type.
    for (const QString& stays : {svgBlock("&lt;svg/&gt;", "language-xml"), svgBlock("just text"),
                                 svgBlock("&lt;svg&gt;&nbsp;&lt;/svg&gt;"), QString("<p>svg</p>")})
        EXPECT_EQ(renderFencedSVGCodeBlocksInHTML(stays), stays) << stays.toStdString();
}

TEST(FencedSVG, FollowsTheSetting) {
    const QString block = svgBlock("&lt;svg/&gt;");
    EXPECT_NE(renderFencedSVGCodeBlocksInHTML(block), block);  // on when never set
    // The value comes first and the key second. Tests that expect a drawing need this key unset or
    // true when they start.
    platform::UserDefaults::standardUserDefaults().setBool(false, "renderFencedSVG");
    EXPECT_EQ(renderFencedSVGCodeBlocksInHTML(block), block);
}

// The list filled by the hold step must go to the restore step together with the returned text, as
// the block's content is taken from there. Drawing happens during the restore, and the newline
// after the closing fence is kept.
TEST(FencedSVG, HeldCodeRestoreDrawsSVG) {
    QStringList held;
    const QString text =
        MultiMarkdown::holdFencedCodeBlocks("```svg\n<svg><rect/></svg>\n```\n", &held);
    const QString out = MultiMarkdown::replaceFencedCodeBlocks(text, held);
    EXPECT_EQ(out, QString("<div class=\"vt-fenced-svg\"><svg><rect/></svg></div>\n"));
}

TEST(TaskListBoxes, NormalisesCheckboxInputs) {
    struct Case {
        QString html, expected;
    };
    // The disabled attribute gives way to a class, aria-disabled and a tabindex of -1, while
    // checked stays. Existing classes are kept after the new ones, inside the quotes already used.
    // In a self-closed tag the new attributes land after the slash, which HTML parsers ignore
    // there. The third case is already normalised and shows that a second pass adds nothing.
    const QList<Case> cases = {
        {"<input type=\"checkbox\" disabled checked>",
         "<input type=\"checkbox\" checked class=\"vt-task-readonly task-list-item-checkbox\" "
         "aria-disabled=\"true\" tabindex=\"-1\">"},
        {"<li><input type='checkbox' class='x' disabled=\"disabled\"/> a</li>",
         "<li><input type='checkbox' class='vt-task-readonly task-list-item-checkbox x'/ "
         "aria-disabled=\"true\" tabindex=\"-1\"> a</li>"},
        {"<input class=\"task-list-item-checkbox vt-task-readonly\" type=\"checkbox\" "
         "aria-disabled=\"true\" tabindex=\"-1\">",
         "<input class=\"task-list-item-checkbox vt-task-readonly\" type=\"checkbox\" "
         "aria-disabled=\"true\" tabindex=\"-1\">"},
        {"<input type=\"text\" disabled>", "<input type=\"text\" disabled>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MultiMarkdown::finalizePreviewTaskListHTML(c.html), c.expected);
    EXPECT_EQ(MultiMarkdown::finalizePreviewTaskListHTML(""), "");
}

// The pass works both ways: with the key unset it strips brackets, with it set it adds them. The
// last link has neither a footnote class nor a sup around it, so the "#fn-" address alone must
// identify it.
TEST(FootnoteNumbers, BracketsFollowTheSetting) {
    const QString plain = "<sup><a href=\"#fn:1\" class=\"footnote\">1</a></sup>";
    const QString bracketed = "<sup><a href=\"#fn:1\" class=\"footnote\">[1]</a></sup>";
    EXPECT_EQ(MultiMarkdown::formatFootnotesInHTML(bracketed), plain);
    EXPECT_EQ(MultiMarkdown::formatFootnotesInHTML(plain), plain);
    platform::UserDefaults::standardUserDefaults().setBool(true, "footnoteBrackets");
    EXPECT_EQ(MultiMarkdown::formatFootnotesInHTML(plain), bracketed);
    EXPECT_EQ(MultiMarkdown::formatFootnotesInHTML("<a href=\"#fn-12\">12</a>"),
              "<a href=\"#fn-12\">[12]</a>");
}

// Each stub leaves its mark on the text, so the result spells out the route: "# A" becomes
// "normalized:# A" and is then wrapped in ul. The Ostrel route receives the raw text instead, and
// the processor name is recognised despite outer spaces and the "(beta)" suffix.
TEST(TableOfContents, ChoosesOstrelOrTheMultiMarkdownOutput) {
    processing::FrontEndServices services;
    services.normalizeSyntax = [](const QString& t) { return "normalized:" + t; };
    services.markdownToTableOfContents = [](const QString& t) { return "<ul>" + t + "</ul>"; };
    services.tableOfContentsHTMLWithOstrel = [](const QString& t) { return "ostrel:" + t; };
    processing::setFrontEndServices(services);
    EXPECT_EQ(MultiMarkdown::getTableOfContents("# A"), "<ul>normalized:# A</ul>");
    platform::UserDefaults::standardUserDefaults().setObject(QString(" Ostrel (beta) "),
                                                             "defaultProcessor");
    EXPECT_EQ(MultiMarkdown::getTableOfContents("# A"), "ostrel:# A");
    // The stubs are shared state and must not reach later tests. Without them the Ostrel choice is
    // still set, yet the result is an empty string.
    processing::resetFrontEndServices();
    EXPECT_EQ(MultiMarkdown::getTableOfContents("# A"), "");
}
