// What writers' documents need of the processor the user chooses: a change log's bracketed
// headings, hashtags beside code, and, in the MultiMarkdown layer, emphasis nesting, link
// addresses, inline notes over line ends, tables of contents, row spans, glossary terms and
// CriticMarkup inside CriticMarkup. CommonMark's own examples of emphasis and links render as
// bare cmark-gfm renders them.
#include <gtest/gtest.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "app/processing/BuiltinProcessors.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/Hashtags.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/CostGrowth.h"
#include "tests/support/QtPrinters.h"

using namespace MultiMarkdown;
using proctest::setSetting;

namespace writersdocs {

const char* const kMultiMarkdown = "MultiMarkdown";
const char* const kCommonMark = "CommonMark (GFM)";
const char* const kDiscount = "Discount";

// The text through the processor chosen in the settings, as a render converts it.
QString render(const char* processor, const QString& text, bool critic = false) {
    setSetting("defaultProcessor", QString::fromUtf8(processor));
    VTProcessingEnvironment environment;
    if (!critic) return processMultiMarkdown(text, false, false, environment, true, nullptr);
    // CriticMarkup is drawn by the renderer the application installs at start.
    environment["CRITIC"] = "TRUE";
    VTInstallProcessorServices();
    const QString html = processMultiMarkdown(text, false, false, environment, true, nullptr);
    processing::resetFrontEndServices();
    return html;
}

// Bare cmark-gfm: no extension, raw HTML kept, plus the options given.
QString bareCmark(const QByteArray& text, int options = 0, bool gfmExtensions = false) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_UNSAFE | options);
    if (gfmExtensions)
        for (const char* name : {"table", "autolink", "strikethrough"})
            cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    cmark_parser_feed(parser, text.constData(), size_t(text.size()));
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, CMARK_OPT_UNSAFE | options,
                                   cmark_parser_get_syntax_extensions(parser));
    const QString out = QString::fromUtf8(html);
    free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return out;
}

struct Row {
    const char* what;
    const char* processor;
    QString text;
    QString expected;  // a part of the HTML
    QString absent = QString();
    bool critic = false;  // CriticMarkup processing on, as the document's switch sets it
};

void expectRows(const QList<Row>& rows) {
    for (const Row& r : rows) {
        const QString html = render(r.processor, r.text, r.critic);
        EXPECT_TRUE(html.contains(r.expected))
            << r.what << " (" << r.processor << ")\nwanted: " << r.expected.toStdString()
            << "\ngot:    " << html.toStdString();
        if (!r.absent.isEmpty()) {
            EXPECT_FALSE(html.contains(r.absent)) << r.what << " (" << r.processor << ")\n"
                                                  << html.toStdString();
        }
    }
}

}  // namespace writersdocs

using namespace writersdocs;

TEST(WritersDocuments, ABracketedHeadingIsAnIdOnlyAfterTextAndNeverALink) {
    const QString changeLog =
        "# Changelog\n\n## [Unreleased]\n\n- Added\n\n## [1.0.0] - 2024-01-02\n\n"
        "[Unreleased]: https://x/compare\n[1.0.0]: https://x/tag\n";
    QList<Row> rows;
    for (const char* processor : {kCommonMark, kDiscount}) {
        rows += {"a change log's heading links its reference", processor, changeLog,
                 "<a href=\"https://x/compare\">Unreleased</a>"};
        rows += {"a dated release heading", processor, changeLog,
                 "<a href=\"https://x/tag\">1.0.0</a> - 2024-01-02"};
        rows += {"a heading that is only a bracket keeps it", processor, "## [Draft]\n",
                 "[Draft]"};
        rows += {"a trailing bracket after text that names a reference is a link", processor,
                 "## See [Docs]\n\n[docs]: https://x/docs\n", "<a href=\"https://x/docs\">Docs</a>"};
        rows += {"a trailing bracket after text is still an id", processor, "## Title [intro]\n",
                 "Title</h2>", "[intro]"};
    }
    rows += {"MultiMarkdown links the heading too", kMultiMarkdown, changeLog,
             "<a href=\"https://x/compare\">Unreleased</a>"};
    expectRows(rows);
    // The whole change log as bare cmark-gfm writes it.
    EXPECT_EQ(convertWithCommonMark(changeLog), bareCmark(changeLog.toUtf8()));

    // Kramdown's form is written only for an id after text.
    EXPECT_EQ(normalizeSyntax("## [Unreleased]\n\n[Unreleased]: https://x\n", "Kramdown"),
              "## [Unreleased]\n\n[Unreleased]: https://x\n");
    EXPECT_EQ(normalizeSyntax("## [Only]\n", "Kramdown"), "## [Only]\n");
    EXPECT_EQ(normalizeSyntax("## Title [intro]\n", "Kramdown"), "## Title {#intro}");
    EXPECT_EQ(bareCmark("## [Unreleased]\n\n[Unreleased]: https://x/compare\n"),
              "<h2><a href=\"https://x/compare\">Unreleased</a></h2>\n");
}

TEST(WritersDocuments, HashtagsStopAtCodeLinksAndHtml) {
    const QString span = "<span class=\"vthashtag\">";
    const struct {
        const char* what;
        QString text;
        QString expected;
    } cases[] = {
        {"a tag before a code span holding a hash",
         "#tag and #another-tag but not `#code`",
         span + "#tag</span> and " + span + "#another-tag</span> but not `#code`"},
        {"a closed multi-word tag still spans words", "#two words# `x`",
         span + "#two words#</span> `x`"},
        {"a longer code span", "#a ``b #c`` d#", span + "#a</span> ``b #c`` d#"},
        {"a single word ends where a code span starts", "#tag`x #y`",
         span + "#tag</span>`x #y`"},
        {"not into a link", "#see [the #part](#part) here#",
         span + "#see</span> [the #part](#part) here#"},
        {"not into HTML", "#a <span title=\"x\"> #b</span># c",
         span + "#a</span> <span title=\"x\"> " + span + "#b</span></span># c"},
        {"not into a comment", "#a <!-- #b --> c#", span + "#a</span> <!-- #b --> c#"},
        {"unclosed code is no code", "#a `b", span + "#a</span> `b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTNSString::convertHashTags(c.text, "vthashtag"), c.expected) << c.what;

    // Hostile lines of openers cost what their length does.
    for (const QString& unit : {QStringLiteral("#a [b]( "), QStringLiteral("#a ` "),
                               QStringLiteral("#a <b "), QStringLiteral("#a ``` ` ")}) {
        EXPECT_TRUE(testsupport::growsLinearly(
            [&](int n) { (void)VTNSString::convertHashTags(unit.repeated(n), "t"); }, 500))
            << unit.toStdString();
    }

    // Through the processors: the code span holds its text and no markup.
    const QString tagged = VTNSString::convertHashTags(cases[0].text, "vthashtag");
    for (const char* processor : {kMultiMarkdown, kCommonMark}) {
        const QString html = render(processor, tagged);
        EXPECT_TRUE(html.contains("<code>#code</code>")) << processor << html.toStdString();
        EXPECT_FALSE(html.contains("&lt;/span&gt;")) << processor << html.toStdString();
        EXPECT_EQ(html.count(span), 2) << processor << html.toStdString();
    }
}

TEST(WritersDocuments, MultiMarkdownWritesWhatCommonMarkDoesForNestingAndAddresses) {
    const QList<Row> rows = {
        {"emphasis around strong", kMultiMarkdown, "*__w__*", "<em><strong>w</strong></em>"},
        {"emphasis around strong, other marks", kMultiMarkdown, "_**x**_",
         "<em><strong>x</strong></em>"},
        {"one run of three stars is strong outside", kMultiMarkdown, "***y***",
         "<strong><em>y</em></strong>"},
        {"one run of three underscores is strong outside", kMultiMarkdown, "___z___",
         "<strong><em>z</em></strong>"},
        {"a backslash in an address", kMultiMarkdown, "[link](foo\\bar)",
         "href=\"foo%5Cbar\""},
        {"spaces in an angled address", kMultiMarkdown, "[link](</my uri>)",
         "href=\"/my%20uri\""},
        {"non-ASCII in an address", kMultiMarkdown, "[link](foo%20b\xC3\xA4)",
         "href=\"foo%20b%C3%A4\""},
        {"brackets in an address", kMultiMarkdown, "[a](<b)c>)\n\n[x]: /url[1]",
         "href=\"b)c\""},
        {"a picture's address", kMultiMarkdown, "![a](<sub/pic one.jpg>)",
         "src=\"sub/pic%20one.jpg\""},
        // Where MultiMarkdown's own syntax says nothing, CommonMark's rules decide.
        {"a run of three closes one", kMultiMarkdown, "foo*bar***", "<p>foo<em>bar</em>**</p>"},
        {"a backslash before a letter or at the end stays", kMultiMarkdown, "\\foo\\",
         "<p>\\foo\\</p>"},
        {"a bracketed link text with no target", kMultiMarkdown, "[[foo]][bar]",
         "<p>[[foo]][bar]</p>"},
        {"a locator for a citation never defined", kMultiMarkdown, "[p. 2][#k]",
         "<p>[p. 2][#k]</p>"},
    };
    expectRows(rows);
    for (const char* text : {"[link](foo\\bar)", "[link](</my uri>)", "[link](foo%20b\xC3\xA4)",
                             "[link](<foo\\>bar>)", "[x](\"a\")"}) {
        const QString mine = render(kMultiMarkdown, QString::fromUtf8(text));
        const QString bare = bareCmark(text);
        const qsizetype from = bare.indexOf("href=\"");
        ASSERT_GE(from, 0) << text;
        const QString href = bare.mid(from, bare.indexOf('"', from + 6) + 1 - from);
        EXPECT_TRUE(mine.contains(href)) << text << ": " << href.toStdString() << " in "
                                         << mine.toStdString();
    }
}

TEST(WritersDocuments, MultiMarkdownInlineNotesTablesOfContentsAndRowSpans) {
    const QList<Row> rows = {
        {"an inline footnote over a line end", kMultiMarkdown,
         "Text[^a note that\ncrosses a line] after.\n", "class=\"footnote\">1</a> after.",
         "[^"},
        {"its text is the note's", kMultiMarkdown, "Text[^a note that\ncrosses a line] after.\n",
         "a note that\ncrosses a line"},
        {"a row span", kMultiMarkdown,
         "| a | b |\n|---|---|\n| 1 | 2 |\n| ^^ | 3 |\n| ^^ | 4 |\n| 5 | 6 |\n",
         "<td rowspan=\"3\">1</td>", "^^"},
        {"the rows it spans keep their other cells", kMultiMarkdown,
         "| a | b |\n|---|---|\n| 1 | 2 |\n| ^^ | 3 |\n| ^^ | 4 |\n| 5 | 6 |\n",
         "<tr>\n\t<td>3</td>\n</tr>"},
        {"a spaced glossary term found hyphenated", kMultiMarkdown,
         "[?foo bar] and foo-bar.\n\n[?foo bar]: Def\n",
         "<a href=\"#gn:1\" title=\"see glossary\" class=\"glossary\">foo-bar</a>."},
        {"a hyphenated glossary term found spaced", kMultiMarkdown,
         "[?foo-bar] and foo bar.\n\n[?foo-bar]: Def\n",
         "<a href=\"#gn:1\" title=\"see glossary\" class=\"glossary\">foo bar</a>."},
        {"a glossary line that defines nothing stays text", kMultiMarkdown,
         "[?foo] stays.\n\n[?foo]:\n", "<p>[?foo] stays.</p>\n<p>[?foo]:</p>", "glossary"},
        {"a glossary line that names no term stays text", kMultiMarkdown, "[?]: Def\n",
         "<p>[?]: Def</p>"},
        {"an addition inside an addition", kMultiMarkdown, "{++a{++ b++}++} c\n",
         "<ins class=\"crit\">a<ins class=\"crit\"> b</ins></ins> c", "++}", true},
    };
    expectRows(rows);
    // The layer's own table of contents nests the same way.
    const QString toc = QString::fromUtf8(mmd::markdown_to_string(
        "## Intro\n\n# One\n\n## One.a\n\n# Two\n", 0, mmd::TOC_FORMAT));
    EXPECT_TRUE(toc.contains("<a href=\"#one\">One</a>\n<ul>\n<li><a href=\"#one.a\">One.a</a>"))
        << toc.toStdString();
}

// "{{TOC}}" in the page (the preview's and every export's): the headings of the document,
// nested by their level relative to each other, also when the first one is "##".
TEST(WritersDocuments, TheTableOfContentsListsTheHeadings) {
    const QString text = "{{TOC}}\n\n## Intro\n\n# One\n\n## One.a\n\n# Two\n";
    const QString expected =
        "<div class=\"vtrelocated-toc\"><ul>\n<li><a href=\"#intro\">Intro</a></li>\n"
        "<li><a href=\"#one\">One</a>\n<ul>\n<li><a href=\"#one.a\">One.a</a></li>\n</ul>\n</li>\n"
        "<li><a href=\"#two\">Two</a></li>\n</ul>\n</div>";
    const struct {
        const char* processor;
        QString expected;
    } cases[] = {
        {kMultiMarkdown, expected},
        {kDiscount, "<li><a href=\"#One\">One</a>\n<ul>\n<li><a href=\"#One.a\">One.a</a></li>"},
        {kCommonMark, "<li>One\n<ul>\n<li>One.a</li>"},  // no ids: the entries name them
    };
    for (const auto& c : cases) {
        setSetting("defaultProcessor", QString::fromUtf8(c.processor));
        VTProcessingEnvironment environment;
        const QStringList page = previewWithProcessedMultiMarkdown(
            text, false, false, false, QString(), QString(), "T", environment, nullptr);
        ASSERT_EQ(page.size(), 2);
        EXPECT_TRUE(page[0].contains(c.expected)) << c.processor << "\n" << page[0].toStdString();
    }
    // Levels asked for: "{{TOC:2-2}}" lists the level-two headings alone.
    setSetting("defaultProcessor", QString::fromUtf8(kMultiMarkdown));
    VTProcessingEnvironment environment;
    const QString ranged = previewWithProcessedMultiMarkdown(
        "{{TOC:2-2}}\n\n# One\n\n## A\n\n## B\n", false, false, false, QString(), QString(), "T",
        environment, nullptr)[0];
    EXPECT_TRUE(ranged.contains("<ul>\n<li><a href=\"#a\">A</a></li>\n<li><a href=\"#b\">B</a></li>\n</ul>"))
        << ranged.toStdString();
    EXPECT_FALSE(ranged.contains("href=\"#one\"")) << ranged.toStdString();
}

// Every example of CommonMark's sections on emphasis and links, rendered by the processor and
// by bare cmark-gfm. Where they differ, the processor's documented options are the cause: the
// same options given to cmark-gfm give the processor's HTML.
TEST(WritersDocuments, CommonMarksOwnExamplesOfEmphasisAndLinks) {
    QFile file(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR
                              "/../app/processing/tests/data/commonmark-emphasis-and-links.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object()["examples"].toArray();
    ASSERT_GT(examples.size(), 200);
    // The CommonMark processor's options: smart punctuation, "<pre lang>", footnotes and the
    // table, autolink and strikethrough extensions.
    const int gfmOptions = CMARK_OPT_SMART | CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_FOOTNOTES;
    QSet<int> byOption;
    for (const QJsonValue& v : examples) {
        const QJsonObject e = v.toObject();
        const QByteArray text = e["markdown"].toString().toUtf8();
        const int number = e["example"].toInt();
        const std::optional<QString> html = convertWithCommonMark(QString::fromUtf8(text));
        ASSERT_TRUE(html);
        if (*html == bareCmark(text)) continue;
        byOption.insert(number);
        EXPECT_EQ(*html, bareCmark(text, gfmOptions, true)) << "example " << number << "\n"
                                                            << text.toStdString();
    }
    // Smart punctuation curls the quotation marks of these; no other option changes any.
    EXPECT_EQ(byOption, (QSet<int>{352, 359, 363, 380, 385, 395, 508}));
}
// The MultiMarkdown layer on the same examples, with the preview's flags but no smart
// typography: it writes them as bare cmark-gfm does but where MultiMarkdown differs by choice.
TEST(WritersDocuments, MultiMarkdownOnCommonMarksExamplesOfEmphasisAndLinks) {
    QFile file(QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR
                              "/../app/processing/tests/data/commonmark-emphasis-and-links.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray examples = QJsonDocument::fromJson(file.readAll()).object()["examples"].toArray();
    // One run of three (or five) delimiters is strong emphasis outside, as MultiMarkdown writes
    // it: 416, 467, 468. A picture alone in a paragraph is a figure: 520.
    const QSet<int> byChoice = {416, 467, 468, 520};
    QSet<int> differing;
    for (const QJsonValue& v : examples) {
        const QJsonObject e = v.toObject();
        const QByteArray text = e["markdown"].toString().toUtf8();
        const QString mine = QString::fromUtf8(mmd::markdown_to_string(
            text, mmd::EXT_SNIPPET | mmd::EXT_NOTES, mmd::HTML_FORMAT));
        if (mine.trimmed() == bareCmark(text).trimmed()) continue;
        differing.insert(e["example"].toInt());
        EXPECT_TRUE(byChoice.contains(e["example"].toInt()))
            << "example " << e["example"].toInt() << "\n" << text.toStdString() << "\n"
            << mine.toStdString() << "\n" << bareCmark(text).toStdString();
    }
    EXPECT_EQ(differing, byChoice);
}
