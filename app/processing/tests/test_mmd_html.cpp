// The MultiMarkdown layer's HTML: what MultiMarkdown adds to cmark, with the flag values the
// built-in processor passes (0x24 base, 0x05 compatibility, 0x10 smart, 0x8000 random
// footnotes, 0x200 HTML processing).
#include "app/processing/mmd/MarkdownToString.h"

#include <QRegularExpression>
#include <QSet>

#include "tests/support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace mmd;

namespace {

// The default mode of html(): a fragment with footnotes. It shares the snippet bit with kCompat,
// so neither mode wraps its output in a whole document.
constexpr unsigned long kPreview = EXT_SNIPPET | EXT_NOTES;         // 0x24
constexpr unsigned long kCompat = EXT_COMPATIBILITY | EXT_SNIPPET;  // 0x05

// Text goes in and comes out as UTF-8, so the umlauts and typographic quotes in the cases below
// survive the round trip.
QString html(const QString& text, unsigned long ext = kPreview) {
    return QString::fromUtf8(markdown_to_string(text.toUtf8(), ext, HTML_FORMAT));
}

// Collects one group from each match in document order. Without a match the list is empty, so a
// comparison with expected values fails cleanly.
QStringList captures(const QString& text, const QString& pattern, int group = 1) {
    QStringList out;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) out << it.next().captured(group);
    return out;
}

}  // namespace

// Callers pass these as numbers, so renumbering a constant would still compile while switching on
// a different feature. The literals here turn that into a test failure.
TEST(MmdFlags, ValuesMatchTheOnesCallersPass) {
    EXPECT_EQ(EXT_SNIPPET | EXT_NOTES, 0x24UL);
    EXPECT_EQ(EXT_COMPATIBILITY | EXT_SNIPPET, 0x05UL);
    EXPECT_EQ(EXT_SMART, 0x10UL);
    EXPECT_EQ(EXT_RANDOM_FOOT, 0x8000UL);
    EXPECT_EQ(EXT_PROCESS_HTML, 0x200UL);
    EXPECT_EQ(HTML_FORMAT, 0);
    EXPECT_EQ(OPML_FORMAT, 5);
    EXPECT_EQ(RTF_FORMAT, 7);
}

// The same text is rendered twice. With the snippet flag the header is used but not shown; without
// it, the presence of metadata is enough to produce a whole document.
TEST(MmdMetadata, RemovedFromSnippetAndPutInTheHeadOfAWholeDocument) {
    const QString text =
        "Title: A & B\nAuthor: Ann\nCSS: style.css\nBase Header Level: 2\n\n# Top\n\nBody";
    const QString snippet = html(text);
    EXPECT_FALSE(snippet.contains("Title")) << snippet.toStdString();
    EXPECT_FALSE(snippet.contains("Ann"));
    // The base level is added to the written level less one, so a single # with base 2 gives 2 + 1
    // - 1 = 2, an h2.
    EXPECT_TRUE(snippet.contains("<h2 id=\"top\">Top</h2>"))
        << snippet.toStdString();  // base level 2
    EXPECT_FALSE(snippet.contains("<html"));

    const QString whole = html(text, EXT_NOTES);
    EXPECT_TRUE(whole.startsWith("<!DOCTYPE html>\n<html>\n<head>")) << whole.toStdString();
    EXPECT_TRUE(whole.contains("<title>A &amp; B</title>"));
    EXPECT_TRUE(whole.contains("<meta name=\"author\" content=\"Ann\"/>"));
    EXPECT_TRUE(whole.contains("<link type=\"text/css\" rel=\"stylesheet\" href=\"style.css\"/>"));
    // The base level steers the conversion and so must not turn up as a meta element, unlike the
    // author.
    EXPECT_FALSE(whole.contains("baseheaderlevel"));
    EXPECT_TRUE(whole.contains("<body>\n\n<h2 id=\"top\">Top</h2>\n<p>Body</p>"));
    EXPECT_TRUE(whole.endsWith("</body>\n</html>\n"));

    // Without metadata a fragment comes back unless a whole document is asked for.
    EXPECT_EQ(html("Body", EXT_NOTES), "<p>Body</p>\n");
    EXPECT_TRUE(html("Body", EXT_COMPLETE).startsWith("<!DOCTYPE html>"));
    // Not metadata: a first line that is no "key: value" line, or compatibility mode.
    EXPECT_EQ(html("http://example.com\nmore\n\nx"), "<p>http://example.com\nmore</p>\n<p>x</p>\n");
    // In compatibility mode the header is ordinary text, so it reaches the reader as a paragraph.
    EXPECT_EQ(html("Title: A\n\nBody", kCompat), "<p>Title: A</p>\n<p>Body</p>\n");
}

TEST(MmdFootnotes, MarkupNumberingAndBackLinks) {
    // Numbers follow the first reference and not the order of the definitions: b is met first and
    // gets 1, a gets 2, the second b reuses 1, and the undefined one gets 3. The unused definition
    // gets no number and no output.
    const QString out = html(
        "One[^b] two[^a] again[^b] missing[^none].\n\n[^a]: Note *A*.\n[^b]: Note B\n\n"
        "    second paragraph\n[^unused]: never referenced\n");
    EXPECT_TRUE(
        out.contains("One<a href=\"#fn:1\" id=\"fnref:1\" title=\"see footnote\" "
                     "class=\"footnote\">1</a> two<a href=\"#fn:2\" id=\"fnref:2\""))
        << out.toStdString();
    // Only the first reference carries the id the note links back to.
    EXPECT_TRUE(out.contains("again<a href=\"#fn:1\" title=\"see footnote\""));
    // A reference without a definition is an inline note of its own text.
    EXPECT_TRUE(out.contains("missing<a href=\"#fn:3\" id=\"fnref:3\""));
    // The link back to the text goes inside the last paragraph of a note, so a note of two
    // paragraphs has it after the second. The notes are listed by number, which puts b ahead of a.
    EXPECT_TRUE(
        out.contains("<div class=\"footnotes\">\n<hr />\n<ol>\n\n<li id=\"fn:1\">\n"
                     "<p>Note B</p>\n<p>second paragraph <a href=\"#fnref:1\" "
                     "title=\"return to body\" class=\"reversefootnote\">&#160;&#8617;&#xfe0e;"
                     "</a></p>\n</li>\n\n<li id=\"fn:2\">\n<p>Note <em>A</em>."));
    EXPECT_FALSE(out.contains("never referenced"));
    // The footnote-number formatting of the front end finds every reference.
    EXPECT_EQ(captures(out, R"re((<a href="#fn[:\-]\d+".*?>)(\d+)</a>)re", 2),
              QStringList({"1", "2", "1", "3"}));

    // Footnotes need EXT_NOTES; compatibility mode never has them.
    EXPECT_FALSE(html("a[^1]\n\n[^1]: n", EXT_SNIPPET).contains("footnote"));
    // Compatibility wins even when the notes flag is set beside it.
    EXPECT_FALSE(html("a[^1]\n\n[^1]: n", kCompat | EXT_NOTES).contains("footnote"));
}

TEST(MmdFootnotes, RandomIdsDifferBetweenRunsAndAgreeWithinOne) {
    const QString text = "a[^x] b[^y] c[^x]\n\n[^x]: X\n[^y]: Y\n";
    // Checks one rendering for agreement and returns its note ids, so two renderings can be
    // compared. The references run x, y, x, so the first and third ids must match and the second
    // must differ.
    auto ids = [&](const QString& out) {
        // The colon right after fn keeps the back links, which start with fnref, out of this list.
        const QStringList refs = captures(out, R"re(href="#fn:(\d+)")re");
        const QStringList notes = captures(out, R"re(<li id="fn:(\d+)">)re");
        const QStringList backs = captures(out, R"re(href="#fnref:(\d+)")re");
        EXPECT_EQ(refs.size(), 3);
        // value() gives an empty string past the end of the list, so a short list leads to failed
        // checks and not to an invalid access.
        EXPECT_EQ(refs.value(0), refs.value(2));
        EXPECT_NE(refs.value(0), refs.value(1));
        EXPECT_EQ(notes, QStringList({refs.value(0), refs.value(1)}));
        EXPECT_EQ(backs, notes);
        EXPECT_TRUE(out.contains("class=\"footnote\">1</a>"));  // the visible number stays
        return notes;
    };
    // Text and flags are identical in both runs, so a difference can come only from the random
    // ids. This keeps the notes of several fragments apart when they land on one page.
    const QStringList first = ids(html(text, kPreview | EXT_RANDOM_FOOT));
    const QStringList second = ids(html(text, kPreview | EXT_RANDOM_FOOT));
    EXPECT_NE(first, second);
    EXPECT_NE(first.value(0), "1");
}

TEST(MmdTables, AlignmentAndCaptions) {
    // The colons of the delimiter row choose the alignment: on the left, on the right, or on both
    // sides for centre. The caption is written below the table but comes out as its first child,
    // and the style moves it back below on screen.
    const QString out =
        html("| Item | Cost | Note |\n|:-----|-----:|:----:|\n| Tea | 2 | x |\n[Prices *now*]\n");
    EXPECT_TRUE(out.startsWith("<table>\n<caption style=\"caption-side: bottom;\">Prices "
                               "<em>now</em></caption>\n<colgroup>\n"
                       "<col style=\"text-align:left;\"/>\n"
                       "<col style=\"text-align:right;\"/>\n"
                       "<col style=\"text-align:center;\"/>\n</colgroup>\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("<thead>\n<tr>\n\t<th style=\"text-align:left;\">Item</th>\n"));
    EXPECT_TRUE(
        out.contains("<tbody>\n<tr>\n\t<td style=\"text-align:left;\">Tea</td>\n"
                     "\t<td style=\"text-align:right;\">2</td>\n"));
    EXPECT_TRUE(out.endsWith("</tbody>\n</table>\n"));

    const QString below = html("| a | b |\n|---|---|\n| 1 | 2 |\n[Below]\n");
    EXPECT_TRUE(below.contains("<caption style=\"caption-side: bottom;\">Below</caption>"))
        << below.toStdString();
    // One header row and one body row. A third would mean that the caption line was also read as a
    // row.
    EXPECT_EQ(below.count("<tr>"), 2);

    struct NotCaption {
        const char* text;
        const char* shows;
    };
    // A bracketed line is a caption only directly below the table. Set apart by a blank line,
    // placed above, or standing in a cell, it stays visible as text.
    for (const NotCaption& c :
         {NotCaption{"[Apart]\n\n| a |\n|---|\n| 1 |\n", "<p>[Apart]</p>"},
          NotCaption{"[Above]\n| a |\n|---|\n| 1 |\n", "<p>[Above]</p>"},
          NotCaption{"| a | b |\n|---|---|\n| 1 | 2 |\n| [x] | |\n", "<td>[x]</td>"}}) {
        const QString o = html(c.text);
        EXPECT_FALSE(o.contains("<caption")) << o.toStdString();
        EXPECT_TRUE(o.contains(c.shows)) << o.toStdString();
    }
    EXPECT_FALSE(html("| a |\n|---|\n| 1 |\n", kCompat).contains("<table"));
}

TEST(MmdSmartTypography, FollowsTheSmartFlagAndTheQuotesLanguage) {
    const QString text = "\"Quoted\" -- it's... 'single' --- done";
    // Without the flag the quotes are merely escaped and the dashes and dots stay as typed. With
    // it, two hyphens become an en dash, three an em dash and three dots an ellipsis.
    EXPECT_EQ(html(text), "<p>&quot;Quoted&quot; -- it's... 'single' --- done</p>\n");
    EXPECT_EQ(html(text, kPreview | EXT_SMART),
              QString::fromUtf8("<p>“Quoted” – it’s… ‘single’ — done</p>\n"));
    // Compatibility mode keeps the smart switch.
    EXPECT_EQ(html(text, kCompat | EXT_SMART), html(text, kPreview | EXT_SMART));

    struct Lang {
        const char* name;
        const char* expected;
    };
    // The language changes the quotation marks but not the apostrophe in it's, which is the same
    // in all three cases. So the apostrophe must be told apart from an opening or closing single
    // quote.
    for (const Lang& l : {Lang{"german", "<p>„Quoted“ it’s ‚single‘</p>\n"},
                          // French sets its quotes apart with no-break spaces.
                          Lang{"french", "<p>«\u00a0Quoted\u00a0» it’s ‹\u00a0single\u00a0›</p>\n"},
                          Lang{"english", "<p>“Quoted” it’s ‘single’</p>\n"}}) {
        // The language comes from a metadata line in the document itself, and that line must not
        // show in the result.
        const QString doc = QStringLiteral("Quotes Language: %1\n\n\"Quoted\" it's 'single'")
                                .arg(QString::fromLatin1(l.name));
        EXPECT_EQ(html(doc, kPreview | EXT_SMART), QString::fromUtf8(l.expected)) << l.name;
    }
}

TEST(MmdCompatibility, PlainMarkdownOnly) {
    // One document holds a header, a label, a footnote, a table and a lone image, so a single
    // rendering shows that none of these extensions gets through.
    const QString out = html(
        "Title: T\n\n# Head [id]\n\nA[^1] *b*\n\n[^1]: n\n\n| a |\n|---|\n| 1 |\n\n![c](i.png)\n",
        kCompat);
    EXPECT_TRUE(out.startsWith("<p>Title: T</p>\n<h1>Head [id]</h1>\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("footnote"));
    EXPECT_FALSE(out.contains("<table"));
    EXPECT_FALSE(out.contains("<figure"));
    // Ordinary emphasis must still work, which shows that the text was rendered and not just
    // passed along.
    EXPECT_TRUE(out.contains("<em>b</em>"));
}

TEST(MmdHeadingIds, MultiMarkdownLabels) {
    struct Case {
        const char* heading;
        const char* id;
    };
    // An id is lower-cased, loses its spaces, starts at the first letter, and keeps digits, dots,
    // underscores, hyphens and colons after that. So "What's *new*, 2.0?" gives whatsnew2.0, while
    // a heading without a letter falls back to "section". A label in brackets at the end replaces
    // the text as source and gets the same treatment.
    for (const Case& c : {
             Case{"# Hello World", "helloworld"},
             Case{"## What's *new*, 2.0?", "whatsnew2.0"},
             Case{"# 2024: Plans & Goals", "plansgoals"},  // starts at the first letter
             Case{"# snake_case-and:colon", "snake_case-and:colon"},
             Case{"# `code` span", "codespan"},
             Case{"# Über Straße", "überstraße"},  // other scripts keep their letters
             Case{"# Title [My Label]", "mylabel"},
             Case{"## Title {#x} [custom-id] ##", "custom-id"},
             Case{"Setext Heading\n===", "setextheading"},
             Case{"# 123", "section"},
         }) {
        const QString out = html(QString::fromUtf8(c.heading));
        const QStringList ids = captures(out, R"re(<h[1-6] id="([^"]*)">)re");
        // Comparing with a list of one also pins that the source gives exactly one heading with an
        // id.
        EXPECT_EQ(ids, QStringList(QString::fromUtf8(c.id)))
            << c.heading << " -> " << out.toStdString();
    }
    // The written id leaves the heading's text.
    EXPECT_EQ(html("# Title [label]"), "<h1 id=\"label\">Title</h1>\n");
    // When the brackets are the whole heading they serve as both id and text, since removing them
    // would leave it empty.
    EXPECT_EQ(html("# [only]"), "<h1 id=\"only\">[only]</h1>\n");
    // A heading line that cmark reads as raw HTML keeps its text as written.
    EXPECT_EQ(html("<div>\n# Title [id]\n</div>"), "<div>\n# Title [id]\n</div>\n");
    EXPECT_TRUE(QString::fromUtf8(markdown_to_string("<!--\n# T [x]\n-->", 0, OPML_FORMAT))
                    .contains("# T [x]"));
    // Repeats get suffixes, so every link target is unique; no ids when labels are off.
    EXPECT_EQ(captures(html("# A\n# A\n# A"), R"re(id="([^"]*)")re"),
              QStringList({"a", "a-1", "a-2"}));
    // Turning labels off drops the id attribute, yet the written label is still taken out of the
    // visible text.
    EXPECT_EQ(html("# A b [x]", kPreview | EXT_NO_LABELS), "<h1>A b</h1>\n");
}

TEST(MmdFigures, AnImageAloneInItsParagraphIsAFigure) {
    // The alt text is plain because an attribute cannot hold markup, while the caption keeps the
    // emphasis.
    EXPECT_EQ(html("![A *cat*](cat.png \"T\")"),
              "<figure>\n<img src=\"cat.png\" alt=\"A cat\" title=\"T\" />\n"
              "<figcaption>A <em>cat</em></figcaption>\n</figure>\n");
    // A bare destination cannot contain a space, so this stays text. Angle brackets allow it, and
    // the space is then written as %20.
    EXPECT_EQ(html("See ![x](a b.png)"), "<p>See ![x](a b.png)</p>\n");
    EXPECT_EQ(html("See ![x](<a b.png>)"), "<p>See <img src=\"a%20b.png\" alt=\"x\" /></p>\n");
    // With no alt text there is nothing to use as a caption, so the image stays in its paragraph
    // although it stands alone.
    EXPECT_EQ(html("![](bare.png)"), "<p><img src=\"bare.png\" alt=\"\" /></p>\n");
}

TEST(MmdHtmlBlocks, MarkdownInsideMarkedElementsOnlyWhenAsked) {
    // The callout body form: the element's contents follow on their own lines.
    const QString callout =
        "<div class=\"callout\"><div class=\"callout-title\">T</div>"
        "<div class=\"callout-content\" markdown=\"1\" style=\"\">\n*body* text\n\n- item\n"
        "</div></div>\n\nAfter";
    const QString on = html(callout, kPreview | EXT_PROCESS_HTML);
    EXPECT_TRUE(on.contains("<p><em>body</em> text</p>")) << on.toStdString();
    EXPECT_TRUE(on.contains("<li>item</li>"));
    // Both closing tags share a line in the source. They have to be split from the Markdown and
    // leave the HTML block closed, or the text after it would not become a paragraph.
    EXPECT_TRUE(on.contains("</div>\n</div>\n<p>After</p>")) << on.toStdString();
    const QString off = html(callout);
    EXPECT_TRUE(off.contains("*body* text")) << off.toStdString();

    struct Case {
        const char* text;
        const char* expected;
    };
    // A marked element keeps its tag and its attribute as written, with either kind of quote. The
    // value decides: 1 has the contents read as Markdown, 0 leaves them raw.
    for (const Case& c : {
             Case{"<div markdown=\"1\">*inline*</div>",
                  "<div markdown=\"1\">\n<p><em>inline</em></p>\n</div>\n"},
             // Unmarked elements nested inside stay raw HTML, as cmark reads HTML blocks.
             Case{"<section markdown='1'>\n<div>\n*raw*\n</div>\n\n**md**\n</section>\n",
                  "<section markdown='1'>\n<div>\n*raw*\n</div>\n<p><strong>md</strong></p>\n"
                  "</section>\n"},
             // A marked tag inside running text stays inline.
             Case{"Text <span markdown=\"1\">*x*</span>",
                  "<p>Text <span markdown=\"1\"><em>x</em></span></p>\n"},
             Case{"<div markdown=\"0\">\n*raw*\n</div>", "<div markdown=\"0\">\n*raw*\n</div>\n"},
             // Code is never rewritten.
             Case{"```\n<div markdown=\"1\">\n*x*\n```",
                  "<pre><code>&lt;div markdown=&quot;1&quot;&gt;\n*x*\n</code></pre>\n"},
             // Inside a list item the contents stay in the item.
             Case{"- item\n  <div markdown=\"1\">\n  **x**\n  </div>",
                  "<ul>\n<li>\n<p>item</p>\n<div markdown=\"1\">\n<p><strong>x</strong></p>\n"
                  "</div>\n</li>\n</ul>\n"},
         }) {
        EXPECT_EQ(html(c.text, kPreview | EXT_PROCESS_HTML), c.expected) << c.text;
    }
}

TEST(MmdCriticMarkup, AcceptRejectAndMarks) {
    const QString text =
        "a {--b--}{++x++} d {~~old~>new~~} {==key==}{>>check<<}\n\n`{++code span++}`\n\n"
        "```\n{++fenced++}\n```\n";
    struct Case {
        unsigned long flags;
        const char* first;
    };
    // Accept keeps insertions and new wording, reject keeps deletions and old wording, and both
    // drop the comment but keep the highlighted word. Accept and reject together cancel out and
    // give the same marks as the plain flag.
    for (const Case& c : {
             Case{0, "<p>a {–b–}{++x++} d {~~old~&gt;new~~} {==key==}{&gt;&gt;check&lt;&lt;}</p>"},
             Case{EXT_CRITIC_ACCEPT, "<p>a x d new key</p>"},
             Case{EXT_CRITIC_REJECT, "<p>a b d old key</p>"},
             Case{EXT_CRITIC,
                  "<p>a <del>b</del><ins>x</ins> d <del>old</del><ins>new</ins> "
                  "<mark>key</mark><span class=\"critic comment\">check</span></p>"},
             Case{EXT_CRITIC_ACCEPT | EXT_CRITIC_REJECT, "<p>a <del>b</del><ins>x</ins> d"},
         }) {
        // Smart typography is on in every case. It turns the hyphens of an unprocessed deletion
        // into dashes, as the first case shows, so the marks must be recognised before it runs.
        const QString out = html(text, kPreview | EXT_SMART | c.flags);
        EXPECT_TRUE(out.startsWith(QString::fromUtf8(c.first)))
            << c.flags << ": " << out.toStdString();
        // Code must keep its marks in every mode, accept and reject included.
        EXPECT_TRUE(out.contains("<pre><code>{++fenced++}\n</code></pre>")) << out.toStdString();
    }
    // Marks never span paragraphs; a lone paragraph break is a break mark.
    EXPECT_EQ(html("{++one\n\ntwo++}", kPreview | EXT_CRITIC),
              "<p><ins>one</ins></p>\n<p><ins>two</ins></p>\n");
    // The insertion holds nothing but the paragraph break, so there is no text to wrap and an
    // element of its own has to show the change.
    EXPECT_TRUE(
        html("a{++\n\n++}b", kPreview | EXT_CRITIC).contains("<ins class=\"critic break\">"));
    // Unclosed or malformed constructs stay as written.
    EXPECT_EQ(html("{++open {~~no arrow~~} {>>x", kPreview | EXT_CRITIC_ACCEPT),
              "<p>{++open {~~no arrow~~} {&gt;&gt;x</p>\n");
}

TEST(MmdHtml, HeadingTagsKeepTheFormTheFrontEndRewrites) {
    // The front end strips ids with "<(h[1-6]) id=\".*?\">" and fixes them with the same form.
    const QString out = html("# A\n\n## B c");
    // The id must directly follow the tag name for this pattern to match; an attribute placed
    // before it would hide the heading from the front end.
    EXPECT_EQ(captures(out, R"re(<(h[1-6]) id=".*?">)re"), QStringList({"h1", "h2"}));
    // Empty input gives an empty string, without a stray paragraph or newline.
    EXPECT_EQ(html(""), "");
}
