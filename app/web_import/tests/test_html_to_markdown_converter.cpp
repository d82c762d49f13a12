#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/processing/mmd/MarkdownToString.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "app/web_import/tests/StreamQString.h"
#include "tests/support/TimeBounds.h"

namespace {

QString convert(const QString& html, bool lineBreaksAsParagraphs = false) {
    HTMLToMarkdownConverter converter;
    converter.setTreatLineBreaksAsParagraphs(lineBreaksAsParagraphs);
    return converter.markdownFromHTML(html);
}

struct Case {
    const char* html;
    const char* markdown;
};

}  // namespace

TEST(HTMLToMarkdownConverter, ElementTable) {
    const Case cases[] = {
        {"", ""},
        {"<h2>Title</h2>", "\n## Title\n"},
        {"<h2>A <em>b</em></h2>", "\n## A b\n"},
        {"<hr>", "\n\n* * *\n\n"},
        {"a<br>b", "a  \nb"},
        {"<ul><li>a</li><li>b</li></ul>", "\n\n\n- a\n- b\n"},
        {"<a href=\"u\">x  y</a>", "[x y](u)"},
        {"<blockquote>x</blockquote>", "\n> x\n"},
        {"<div class=\"page-break\"></div>", "\n\n<!--BREAK-->\n\n"},
        {"<p><strong>bold</strong> and <em>it</em></p>", "\n\n**bold** and *it*\n"},
        {"<img src=\"a/IMG_1.JPG\" alt=\"IMG_1.JPG\">", "![](a/IMG_1.JPG)"},
        // A break in a heading keeps the heading one line; a term and its definition stay apart.
        {"<h2>Title<br>second line</h2>", "\n## Title second line\n"},
        {"<dl><dt>Term</dt><dd>Definition</dd><dt>Other</dt><dd>Its <em>own</em></dd></dl>",
         "\n\nTerm\n\nDefinition\n\nOther\n\nIts *own*"},
        {"<ul><li>Item<dl><dt>Term</dt><dd>Definition</dd></dl></li></ul>", "\n\n\n- Item\n    Term\n    Definition\n"},
        // MathML is its TeX annotation when it has one (as EPUBs made from TeX carry it), else its text.
        {"<p>Energy <math><semantics><mrow><mi>E</mi><mo>=</mo><mi>m</mi><msup><mi>c</mi><mn>2</mn></msup></mrow>"
         "<annotation encoding=\"application/x-tex\">E = mc^2</annotation></semantics></math> inline</p>",
         "\n\nEnergy $E = mc^2$ inline\n"},
        {"<p><m:math display=\"block\"><m:semantics><m:mi>x</m:mi><m:annotation encoding=\"application/x-tex\">"
         "\\int_0^1 x\\,dx</m:annotation></m:semantics></m:math></p>",
         "\n\n$$\\int_0^1 x\\,dx$$\n"},
        {"<p><math><mi>x</mi><mo>+</mo><mn>1</mn></math></p>", "\n\nx+1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(QString::fromUtf8(c.html)), QString::fromUtf8(c.markdown)) << c.html;
}

TEST(HTMLToMarkdownConverter, QuotationsQuoteEveryLineAndThePageTitleStaysOut) {
    const Case cases[] = {
        {"<blockquote><p>x</p></blockquote>", "\n> x\n"},
        {"<blockquote><p>a</p><p>b <em>c</em></p></blockquote><p>after</p>",
         "\n> a\n>\n>\n> b *c*\n\n\nafter\n"},
        {"<blockquote>a<blockquote><p>b</p></blockquote></blockquote>", "\n> a\n> > b\n"},
        {"<blockquote><ul><li>one</li><li>two</li></ul></blockquote>", "\n> - one\n> - two\n"},
        {"<blockquote><pre>x\n```</pre></blockquote>", "\n> ````\n> x\n> ```\n> ````\n"},
        {"<html><head><title>Page</title></head><body><p>text</p></body></html>", "\n\ntext\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(QString::fromUtf8(c.html)), QString::fromUtf8(c.markdown)) << c.html;
    // Quotations nested past 32 levels join the 32nd: the text's lines carry 32 marks at most.
    const QString deep = QStringLiteral("<blockquote>").repeated(400) + QStringLiteral("x<br>y") +
                         QStringLiteral("</blockquote>").repeated(400);
    const QString md = convert(deep);
    EXPECT_TRUE(md.contains(QStringLiteral("> ").repeated(32) + QStringLiteral("x"))) << md.left(200);
    EXPECT_FALSE(md.contains(QStringLiteral("> ").repeated(33)));
}

TEST(HTMLToMarkdownConverter, NestedOrderedListsShareOneCounter) {
    const QString md = convert(QStringLiteral("<ol><li>a<ol><li>x</li><li>y</li></ol></li><li>b</li></ol>"));
    EXPECT_TRUE(md.contains(QLatin1String("1. a"))) << md;
    EXPECT_TRUE(md.contains(QLatin1String("    1. x"))) << md;
    EXPECT_TRUE(md.contains(QLatin1String("    2. y"))) << md;
    EXPECT_TRUE(md.contains(QLatin1String("3. b"))) << md;
}

TEST(HTMLToMarkdownConverter, EntitiesAndMalformedInputConvertToTheEnd) {
    EXPECT_TRUE(convert(QStringLiteral("a&nbsp;b<p>c")).contains(QLatin1Char('c')));
    EXPECT_TRUE(convert(QStringLiteral("&copy; 2024")).contains(QChar(0xA9)));
    // Unclosed and misnested elements, stray "<" and "&": everything after still converts.
    const QString md = convert(QStringLiteral("<p>one <b>two <i>three</b> 1 < 2 & 3</p><p>four"));
    EXPECT_TRUE(md.contains(QLatin1String("four"))) << md;
    EXPECT_TRUE(md.contains(QLatin1String("&lt; 2 & 3"))) << md;
}

TEST(HTMLToMarkdownConverter, PageTextNeverBecomesMarkupOrScript) {
    const QString md = convert(QStringLiteral(
        "<p>&lt;script&gt;x&lt;/script&gt; &amp;amp;</p><a href=\" JavaScript:alert(1)\">go</a>"));
    EXPECT_FALSE(md.contains(QLatin1String("<script"))) << md;
    EXPECT_TRUE(md.contains(QLatin1String("&amp;amp;"))) << md;
    EXPECT_FALSE(md.contains(QLatin1String("alert"), Qt::CaseInsensitive)) << md;
    // In code the text stays as written.
    EXPECT_TRUE(convert(QStringLiteral("<code>&lt;b&gt;</code>")).contains(QLatin1String("`<b>`")));
    // A comment in the page's text stays text too.
    EXPECT_TRUE(convert(QStringLiteral("<p>&lt;!--BREAK--&gt;</p>")).contains(QLatin1String("&lt;!--BREAK-->")));
}

// Words an XHTML page or an e-book chapter carries in a CDATA section are its words, taken as
// written; a reading over its words (ruby) stays apart from them.
TEST(HTMLToMarkdownConverter, CDATATextAndRubyReadingsKeepTheirWords) {
    const Case cases[] = {
        {"<p>one <![CDATA[two & <three>]]> four</p>", "one two & &lt;three> four"},
        {"<p><![CDATA[&amp; stays]]></p>", "&amp;amp; stays"},
        {"<h2><![CDATA[Heading]]></h2>", "## Heading"},
        {"<script><![CDATA[var hidden = 1;]]></script><p>shown</p>", "shown"},
        {"<p>open <![CDATA[never closed</p>", "open &lt;![CDATA[never closed"},
        {"<p><ruby>漢<rt>kan</rt>字<rt>ji</rt></ruby>です</p>", "漢(kan)字(ji)です"},
        {"<p><ruby>漢字<rp>(</rp><rt>kanji</rt><rp>)</rp></ruby></p>", "漢字(kanji)"},
        {"<h3><ruby>東<rt>とう</rt></ruby></h3>", "### 東(とう)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(QString::fromUtf8(c.html)).trimmed(), QString::fromUtf8(c.markdown)) << c.html;
}

TEST(HTMLToMarkdownConverter, LineBreaksAsParagraphs) {
    EXPECT_EQ(convert(QStringLiteral("a<br>b"), true), QStringLiteral("a\n\nb"));
    EXPECT_EQ(convert(QStringLiteral("<pre><code>a<br>b</code></pre>"), true).count(QLatin1String("  \n")), 1);
}

TEST(HTMLToMarkdownConverter, Tables) {
    const QString header = convert(QStringLiteral(
        "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td></td></tr><tr><td>3</td></tr></table>"));
    EXPECT_TRUE(header.contains(QLatin1String("| A | B |\n| --- | --- |\n| 1 ||\n| 3 ||"))) << header;
    const QString rowHeaders = convert(QStringLiteral(
        "<table><tr><td>1</td><td>2</td></tr><tr><th>h</th><td>3</td></tr></table>"));
    EXPECT_TRUE(rowHeaders.contains(QLatin1String("|||\n| --- | --- |\n| 1 | 2 |"))) << rowHeaders;
    EXPECT_EQ(convert(QStringLiteral("<table><tr><td>only</td></tr></table>")).trimmed(),
              QStringLiteral("> only"));
    // An empty cell keeps its column.
    const QString gap = convert(QStringLiteral(
        "<table><tr><th>A</th><th>B</th><th>C</th></tr><tr><td></td><td>x</td><td>y</td></tr></table>"));
    EXPECT_TRUE(gap.contains(QLatin1String("|| x | y |"))) << gap;
    // A cell's marks and line breaks stay in the cell (before the table they stood on a line of
    // their own, read as a rule, and the cell's words ran together).
    const QString marked = convert(QStringLiteral(
        "<table><tr><th><b>Name</b></th><th><i>Note</i></th></tr><tr><td>eta<br>theta</td><td>x</td></tr></table>"));
    EXPECT_EQ(marked.trimmed(), QStringLiteral("| **Name** | *Note* |\n| --- | --- |\n| eta<br>theta | x |")) << marked;
}

// Blocks that are not paragraphs (a div, a section, a figure and its caption, a summary) keep
// their words apart from the next block's, as the page shows them: "block oneblock two" was one
// word. Paragraphs of a cell share its line, apart.
TEST(HTMLToMarkdownConverter, BlocksKeepTheirWordsApart) {
    const Case cases[] = {
        {"<div>block one</div><div>block two</div>", "block one\n\nblock two"},
        {"<div><div>nested</div>after</div>", "nested\n\nafter"},
        {"<figure><img src=\"https://e.org/p.png\" alt=\"a map\"><figcaption>The caption</figcaption></figure>",
         "![a map](https://e.org/p.png)\n\nThe caption"},
        {"<details><summary>Summary</summary><p>Hidden text</p></details>", "Summary\n\n\n\nHidden text"},
        {"<section>one</section><article>two</article><header>three</header>", "one\n\ntwo\n\nthree"},
        {"<span>in</span><span>line</span>", "inline"},
        {"<h2><div>Head</div><div>line</div></h2>", "## Head line"},
        {"<ul><li><div>first</div><div>second</div></li></ul>", "- first second"},
        {"<a href=\"u\"><div>link</div><div>text</div></a>", "[link text](u)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(QString::fromUtf8(c.html)).trimmed(), QString::fromUtf8(c.markdown)) << c.html;
    const QString cell = convert(QStringLiteral(
        "<table><tr><th>A</th><th>B</th></tr><tr><td><p>p one</p><p>p two</p></td><td><div>d1</div><div>d2</div></td></tr></table>"));
    EXPECT_TRUE(cell.contains(QLatin1String("| p one p two | d1 d2 |"))) << cell;
}

TEST(HTMLToMarkdownConverter, CodeFencesWithLanguage) {
    const QString md = convert(QStringLiteral("<pre class=\"language-css\"><code>a {}</code></pre>"));
    EXPECT_EQ(md, QStringLiteral("\n\n```css\na {}\n```\n"));
    EXPECT_TRUE(convert(QStringLiteral("<pre><code class=\"lang-js\">x</code></pre>")).contains(QLatin1String("```js")));
}

TEST(HTMLToMarkdownConverter, ReuseGivesTheSameResultAsAFreshConverter) {
    HTMLToMarkdownConverter converter;
    converter.markdownFromHTML(QStringLiteral("<ul><li><a href=\"x\">open"));
    const QString second = QStringLiteral("<ol><li>a</li></ol><p>b</p>");
    EXPECT_EQ(converter.markdownFromHTML(second), convert(second));
}

TEST(HTMLToMarkdownConverter, HeadingMapFromStyleBlock) {
    const auto map = HTMLToMarkdownConverter::headingLevelMapFromCocoaStyleContent(QStringLiteral(
        "p.p1 {font: 12.0px Helvetica} p.p2 {font: 24.0px Helvetica} p.p3 {font: 12.0px Helvetica} "
        "p.p4 {font: 13.0px Helvetica}"));
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->value(QStringLiteral("p2")), 3);
    EXPECT_FALSE(map->contains(QStringLiteral("p4")));
    const QString md = convert(QStringLiteral(
        "<style>p.p1 {font: 12.0px Helvetica} p.p2 {font: 24.0px Helvetica} p.p3 {font: 12.0px X}</style>"
        "<p class=\"p2\">Big</p><p class=\"p1\">body</p><p class=\"p3\">more</p>"));
    EXPECT_TRUE(md.contains(QLatin1String("### Big"))) << md;
    // A style of its own for each size (a rich-text file's): the body is the size most
    // paragraphs have, not the smallest (the code's).
    const QString styled = convert(QStringLiteral(
        "<style>p.p1 {font: 24.0px Sans} p.p2 {font: 12.0px Serif} p.p3 {font: 18.0px Serif} p.p4 {font: 10.0px Mono}</style>"
        "<p class=\"p1\">Title</p><p class=\"p2\">First words.</p><p class=\"p3\">Part</p><p class=\"p2\">More words.</p>"
        "<p class=\"p4\">code</p><p class=\"p2\">Last words.</p>"));
    EXPECT_TRUE(styled.contains(QLatin1String("### Title")) && styled.contains(QLatin1String("#### Part"))) << styled;
    EXPECT_FALSE(styled.contains(QLatin1String("# First")) || styled.contains(QLatin1String("# Last"))) << styled;
}

TEST(HTMLToMarkdownConverter, CleanUpPasses) {
    EXPECT_EQ(HTMLToMarkdownConverter::stripEmphasisMarkersFromMarkdownHeadingLines(
                  QStringLiteral("## **Bold** and _x_")),
              QStringLiteral("## Bold and x"));
    // Only paired markers go, and fenced code is left alone.
    EXPECT_EQ(HTMLToMarkdownConverter::stripEmphasisMarkersFromMarkdownHeadingLines(
                  QStringLiteral("# snake_case")),
              QStringLiteral("# snake_case"));
    EXPECT_EQ(HTMLToMarkdownConverter::stripEmphasisMarkersFromMarkdownHeadingLines(
                  QStringLiteral("```\n# a_b_\n```")),
              QStringLiteral("```\n# a_b_\n```"));
    EXPECT_EQ(HTMLToMarkdownConverter::stripEmptyEmphasisFromMarkdown(QStringLiteral("a ** ** b\n* * *")),
              QStringLiteral("a  b\n* * *"));
    EXPECT_EQ(HTMLToMarkdownConverter::collapseExtraBlankLinesOutsideFences(
                  QStringLiteral("a\n\n\n\nb\n```\n\n\n```")),
              QStringLiteral("a\n\nb\n```\n\n\n```"));
}

TEST(HTMLToMarkdownConverter, HostileInputIsLinear) {
    QString deep;
    for (int i = 0; i < 100000; ++i) deep += QLatin1String("<div><b>");
    deep += QLatin1String("end");
    QString junk;
    for (int i = 0; i < 50000; ++i) junk += QLatin1String("<a b=\"&<\" c='x' c=y <<&#xFFFFFFF; &#0;");
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(convert(deep).contains(QLatin1String("end")));
    convert(junk);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

namespace {

// What a reader sees of the page the MultiMarkdown processor makes of literal Markdown: its
// text with tags left out, character references read and white space collapsed.
QString shownText(const QString& markdown) {
    const QString page = QString::fromUtf8(
        mmd::markdown_to_string(markdown.toUtf8(), mmd::EXT_SNIPPET | mmd::EXT_NOTES, mmd::HTML_FORMAT));
    QString text;
    for (qsizetype i = 0; i < page.size(); ++i) {
        if (page.at(i) == u'<') {
            const qsizetype end = page.indexOf(u'>', i);
            if (end < 0) break;
            i = end;
            text += u' ';
            continue;
        }
        text += page.at(i);
    }
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text.simplified();
}

}  // namespace

TEST(HTMLToMarkdownConverter, LiteralTextShowsAsWritten) {
    const struct {
        const char* html;
        const char* shown;
    } cases[] = {
        // Superscript, subscript and math marks.
        {"<p>x^2 and H~2~O and $x$ or $5 to $6 and a ~ b</p>", "x^2 and H~2~O and $x$ or $5 to $6 and a ~ b"},
        {"<p><span>^</span><span>up</span></p>", "^up"},
        // A tilde fence in a quotation.
        {"<blockquote><p>~~~ not code</p></blockquote>", "~~~ not code"},
        // Asterisks and underscores are the words, not emphasis the clean-ups strip.
        {"<h2>rated * * and _a_ or **b**</h2>", "rated * * and _a_ or **b**"},
        {"<p>rated * * and _ _ or <span>* </span><span> *</span></p>", "rated * * and _ _ or * *"},
        // A backslash at the end of a line does not break it, nor at the end of a link's text
        // end the link; after one, parentheses are no math.
        {"<p>C:\\\nnext</p>", "C:\\ next"},
        {"<p><a href=\"https://example.org/\">C:\\ </a> next</p>", "C:\\ next"},
        {"<p>a \\\\(x\\\\) b</p>", "a \\\\(x\\\\) b"},
        // A line of dashes and colons under a line with a pipe is no table; a heading's last
        // run of hashes is its words.
        {"<p>a | b\n:-</p>", "a | b :-"},
        {"<h2>Issue ##</h2>", "Issue ##"},
        {"<h2>#######</h2>", "#######"},
    };
    for (const auto& c : cases) {
        HTMLToMarkdownConverter converter;
        converter.setTextIsLiteral(true);
        const QString markdown = converter.markdownFromHTML(QString::fromUtf8(c.html));
        EXPECT_EQ(shownText(markdown), QString::fromUtf8(c.shown)) << c.html << "\n" << markdown;
    }
}

// A formula's TeX stays the page's math in literal mode: it is Markdown, not the writer's words.
TEST(HTMLToMarkdownConverter, LiteralTextKeepsAFormulasTeX) {
    HTMLToMarkdownConverter converter;
    converter.setTextIsLiteral(true);
    const QString markdown = converter.markdownFromHTML(QStringLiteral(
        "<p>so <math><semantics><mi>a</mi><annotation encoding=\"application/x-tex\">a|b_{[1]}</annotation>"
        "</semantics></math> holds</p>"));
    const QString page = QString::fromUtf8(mmd::markdown_to_string(markdown.toUtf8(), mmd::EXT_SNIPPET, mmd::HTML_FORMAT));
    EXPECT_TRUE(page.contains(QLatin1String("<span class=\"math\">\\(a|b_{[1]}\\)</span>"))) << markdown << "\n" << page;
}

TEST(HTMLToMarkdownConverter, LineBreakInACellStaysInTheCell) {
    for (const bool literal : {false, true}) {
        HTMLToMarkdownConverter converter;
        converter.setTextIsLiteral(literal);
        const QString markdown = converter.markdownFromHTML(QStringLiteral(
            "<table><tr><th>h</th><th>i</th></tr><tr><td>one\n: two\n3) three</td><td>b</td></tr></table>"));
        const QString page = QString::fromUtf8(
            mmd::markdown_to_string(markdown.toUtf8(), mmd::EXT_SNIPPET, mmd::HTML_FORMAT));
        EXPECT_TRUE(page.contains(QLatin1String("<td>one : two 3) three</td>"))) << literal << "\n" << markdown << page;
        EXPECT_FALSE(page.contains(u'|')) << literal << "\n" << page;
    }
}
