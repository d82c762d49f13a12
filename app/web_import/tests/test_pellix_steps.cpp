/*
 * Checks the separate steps that VTPellixService uses to turn web page HTML into Markdown, from
 * picking the content out of a page to repairing the Markdown text. Every step is called directly
 * with small literal inputs and compared with its exact output or with fragments of it, so no page
 * is fetched and no state passes between tests. Two steps form a pair: protectFootnoteLinks
 * replaces footnote links with @@VANTRY_FN markers, and restoreFootnoteLinks turns such markers
 * into superscript links, so their tests must agree on the marker format. Most tables of cases run
 * through EXPECT, which lets the remaining rows run after one fails.
 */
#include <gtest/gtest.h>

#include "app/web_import/VTPellixService.h"
#include "gleaner/html/Node.h"

namespace {
// Joins with a newline between lines but none after the last, so expected values must not count on
// a final line break.
QString lines(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* l : list) out << QString::fromUtf8(l);
    return out.join(u'\n');
}
// The modulo keeps every number to one digit, so each word adds the same six characters and the
// length depends on count alone: words(2) is "word0 word1 ".
QString words(int count) {
    QString s;
    for (int i = 0; i < count; ++i) s += QStringLiteral("word%1 ").arg(i % 10);
    return s;
}
}  // namespace

TEST(PellixSteps, TablesLeaveWithAHeaderASeparatorAndEvenRows) {
    // A separator is rewritten without its alignment colons, and a short row is padded with empty
    // cells to the header's width, so "| 3 |" becomes "| 3 ||". Rows with no separator get an
    // empty header above them, which keeps the first row as data. The row lacking its closing pipe
    // does not appear in the third result, and a block made only of separators is returned as it
    // came.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {lines({"| A | B |", "|---|:-:|", "| 1 | 2 |", "| 3 |"}),
         lines({"| A | B |", "| --- | --- |", "| 1 | 2 |", "| 3 ||"})},
        {lines({"| a | b |", "| c | d |"}), lines({"|||", "| --- | --- |", "| a | b |", "| c | d |"})},
        {lines({"| a | b |", "| c | d", "text"}), lines({"|||", "| --- | --- |", "| a | b |", "text"})},
        {lines({"|---|", "| --- |"}), lines({"|---|", "| --- |"})},
    };
    for (const auto& c : cases) EXPECT_EQ(VTPellixService::normalizeMarkdownTables(c.in), c.out) << c.in.toStdString();
    // The separator and the lone pipe disappear, while the empty row stays with spaces in its two
    // cells.
    EXPECT_EQ(VTPellixService::repairEncyclopediaTables(lines({"|||", "| --- |", "|", "x"})), lines({"|  |  |", "x"}));
}

TEST(PellixSteps, FootnoteMarkersAndLinksBecomeSuperscriptsWhateverTheCase) {
    // A label containing a colon leaves the marker untouched, since colons also divide the
    // marker's own fields. A back reference such as (#fnref2) is deleted, and so is a definition
    // that points into the page, though its line break stays. Addresses on another site keep their
    // form even when they end in #fn3, because only a bare fragment counts as a footnote.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"@@VANTRY_FN:1:#fn1@@", "<sup><a href=\"#fn1\">1</a></sup>"},
        {"@@VANTRY_FN:2:#FN2@@", "<sup><a href=\"#FN2\">2</a></sup>"},
        {"@@VANTRY_FN:a:b:#fn1@@", "@@VANTRY_FN:a:b:#fn1@@"},
        {"[2](#fn2)", "<sup><a href=\"#fn2\">2</a></sup>"},
        {"see (#fnref2)", "see "},
        {"[3]: #fn3\nkept", "\nkept"},
        {"[3]: https://other.test/p#fn3", "[3]: https://other.test/p#fn3"},
        {"[x](https://other.test/p#fn3)", "[x](https://other.test/p#fn3)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTPellixService::restoreFootnoteLinks(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(PellixSteps, DollarSignsAreEscapedOutsideCodeAndHtmlBlocksAndTags) {
    // Inline code is escaped like prose; a fenced block is not. Inside a line, attribute values
    // keep their dollar signs while the text between tags is escaped. A table closed on its own
    // line ends the exempt block, so $z after it is escaped, whereas a div opened and closed on
    // one line still covers the line that follows.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Price $5 and `$x`"), QStringLiteral("Price \\$5 and `\\$x`")},
        {QStringLiteral("\\$5"), QStringLiteral("\\$5")},
        {QStringLiteral("<span title=\"$1\">$2</span>"), QStringLiteral("<span title=\"$1\">\\$2</span>")},
        {lines({"```", "$x", "```", "$y"}), lines({"```", "$x", "```", "\\$y"})},
        {lines({"<table>", "<td>$y</td>", "</table>", "$z"}), lines({"<table>", "<td>$y</td>", "</table>", "\\$z"})},
        {lines({"<div>a $1</div>", "b $2"}), lines({"<div>a $1</div>", "b $2"})},
    };
    for (const auto& c : cases) EXPECT_EQ(VTPellixService::escapeDollarSigns(c.in), c.out) << c.in.toStdString();
}

TEST(PellixSteps, TitleHeadingsAreFoundOnlyAtLevelOne) {
    // The doubled space, the trailing space and the capitals make the matches below depend on
    // folding both whitespace and case.
    const QString title = QStringLiteral("The  Best Page ");
    // The heading may follow other text, be indented by three spaces and carry closing hash signs,
    // none of which belong to the compared title.
    EXPECT_TRUE(VTPellixService::markdownHasTitleHeading(QStringLiteral("intro\n   # the best page ##"), title));
    EXPECT_TRUE(VTPellixService::markdownHasTitleHeading(QStringLiteral("The Best Page\n====="), title));
    EXPECT_FALSE(VTPellixService::markdownHasTitleHeading(QStringLiteral("## The Best Page"), title));
    // Underlining with hyphens makes a level two heading in Markdown, so it fails where the equals
    // signs above pass.
    EXPECT_FALSE(VTPellixService::markdownHasTitleHeading(QStringLiteral("The Best Page\n-----"), title));
    // A blank title matches nothing, not even when the text does contain a level one heading.
    EXPECT_FALSE(VTPellixService::markdownHasTitleHeading(QStringLiteral("# x"), QStringLiteral("  ")));
    EXPECT_EQ(VTPellixService::escapeMarkdownTitle(QStringLiteral("C# [beta] *new* $5")),
              QStringLiteral("C\\# \\[beta\\] \\*new\\* \\$5"));
}

TEST(PellixSteps, AddressesAreMadeAbsoluteAndOnlyThisPagesFootnoteLinksInPage) {
    // A last segment without an extension is taken as a folder and gains a slash, because relative
    // addresses would otherwise resolve against its parent. The fragment is dropped, and page.html
    // stays as it is.
    const struct {
        const char* url;
        const char* base;
    } bases[] = {
        {"https://a.test/docs/guide#top", "https://a.test/docs/guide/"},
        {"https://a.test/docs/page.html", "https://a.test/docs/page.html"},
        {"", ""},
    };
    for (const auto& b : bases)
        EXPECT_EQ(VTPellixService::normalizedBaseURL(QString::fromUtf8(b.url)), QString::fromUtf8(b.base)) << b.url;
    // The href of the base element is itself relative here, so it is first resolved against the
    // page address; the path /x/y then plays no part.
    EXPECT_EQ(VTPellixService::effectiveBaseURL(QStringLiteral("<base href=\"/root/\">"), QStringLiteral("https://a.test/x/y")),
              QStringLiteral("https://a.test/root/"));
    // A port is left out only when it is the default of its scheme, as 443 is for https and 21 for
    // ftp. Text that cannot be read as a URL comes back unchanged.
    const struct {
        const char* url;
        const char* origin;
    } origins[] = {{"http://a.test:8080/x", "http://a.test:8080"},
                   {"https://a.test:443/x", "https://a.test"},
                   {"ftp://a.test:21/x", "ftp://a.test"},
                   {"not a url", "not a url"}};
    for (const auto& o : origins)
        EXPECT_EQ(VTPellixService::baseOrigin(QString::fromUtf8(o.url)), QString::fromUtf8(o.origin)) << o.url;

    // The second link names this very page, so it shrinks to "#fn4", the bare form that
    // protectFootnoteLinks recognises. The first has the same kind of fragment on another site and
    // must stay whole.
    const QString out = VTPellixService::absolutizeResourceURLs(
        QStringLiteral("<p><a href=\"https://other.test/p#fn3\">o</a><a href=\"https://a.test/docs/guide#fn4\">s</a>"
                       "<a href=\"#section2\">x</a><a href=\"/about\">a</a><img src=\"logo.png\"></p>"),
        QStringLiteral("https://a.test/docs/guide"));
    EXPECT_TRUE(out.contains(QStringLiteral("href=\"https://other.test/p#fn3\""))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("href=\"#fn4\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("href=\"#section2\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("href=\"https://a.test/about\"")));
    // Shows the folder rule at work: the logo lands under /docs/guide/, not under /docs/.
    EXPECT_TRUE(out.contains(QStringLiteral("src=\"https://a.test/docs/guide/logo.png\"")));
    // With no base there is nothing to resolve against, so the HTML is returned as given.
    EXPECT_EQ(VTPellixService::absolutizeResourceURLs(QStringLiteral("<a href=\"/x\">x</a>"), QString()),
              QStringLiteral("<a href=\"/x\">x</a>"));
}

TEST(PellixSteps, CodeBlocksFootnoteSectionsAndMarkersArePrepared) {
    EXPECT_EQ(VTPellixService::normalizeCodeBlocks(QStringLiteral("<pre class=\"code-sample\"><code class=\"x\">a<br>b</code></pre>")),
              QStringLiteral("<pre><code>a\nb</code></pre>"));
    // Each highlighted line sits in its own span, and the blank between two spans gives way to a
    // line break.
    EXPECT_EQ(VTPellixService::normalizeCodeBlocks(QStringLiteral(
                  "<pre><code><span class=\"hljs-ln-line\">x</span> <span class=\"hljs-ln-line\">y</span></code></pre>")),
              QStringLiteral("<pre><code>x\ny</code></pre>"));
    // A pre without a code element inside is not treated as a code block, so even its br stays.
    EXPECT_EQ(VTPellixService::normalizeCodeBlocks(QStringLiteral("<pre>a<br>b</pre>")), QStringLiteral("<pre>a<br>b</pre>"));

    // The div wins although the list comes first in the page, and the chosen section is also cut
    // out of the returned html.
    const auto both = VTPellixService::extractFootnotesSection(
        QStringLiteral("<p>t</p><ol class=\"footnotes\"><li>o</li></ol><div class=\"footnotes\"><p>d</p></div>"));
    ASSERT_TRUE(both.footnotes);
    EXPECT_TRUE(both.footnotes->startsWith(QStringLiteral("<div")));
    EXPECT_FALSE(both.html.contains(QStringLiteral("<div")));
    // With no footnotes class to go by, the id fn1 on an item is enough, and the list around it is
    // returned rather than the whole section.
    const auto items = VTPellixService::extractFootnotesSection(
        QStringLiteral("<p>t</p><section><ul><li id=\"fn1\">n</li></ul></section>"));
    ASSERT_TRUE(items.footnotes);
    EXPECT_TRUE(items.footnotes->startsWith(QStringLiteral("<ul>")));
    EXPECT_FALSE(VTPellixService::extractFootnotesSection(QStringLiteral("<p>t</p>")).footnotes);

    // A link becomes a marker only if its target starts with #fn and it has text to serve as the
    // label; an image alone gives none. Tag case and quote style do not matter, and a trailing
    // &nbsp; is trimmed from the label.
    const struct {
        const char* in;
        const char* out;
    } markers[] = {
        {"<a href=\"#fn1\">1</a>", "@@VANTRY_FN:1:#fn1@@"},
        {"<a href=\"#fn1\"><img src=\"x.png\"></a>", "<a href=\"#fn1\"><img src=\"x.png\"></a>"},
        {"<A HREF='#fn-note'>x&nbsp;</A>", "@@VANTRY_FN:x:#fn-note@@"},
        {"<a href=\"#note1\">x</a>", "<a href=\"#note1\">x</a>"},
    };
    for (const auto& m : markers)
        EXPECT_EQ(VTPellixService::protectFootnoteLinks(QString::fromUtf8(m.in)), QString::fromUtf8(m.out)) << m.in;
}

TEST(PellixSteps, ContainersAreJudgedByTheirClassAndIdTokensNotTheirProse) {
    const QString prose = words(60);  // 420 characters, no markers
    // Words such as "share" and "comment" in the text do not condemn a container, but "nav" or
    // "comments" as part of a class or id does. The menu nested inside the paywall div does not
    // count against it. The last row fails on length alone, with 149 characters.
    const struct {
        QString html;
        QString text;
        bool nonContent;
    } cases[] = {
        {QStringLiteral("<p>") + prose + QStringLiteral(" share this comment</p>"), prose + QStringLiteral(" share this comment"), false},
        {QStringLiteral("<div class=\"site-nav\"><p>") + prose + QStringLiteral("</p></div>"), prose, true},
        {QStringLiteral("<div id=\"comments_list\"><p>") + prose + QStringLiteral("</p></div>"), prose, true},
        {QStringLiteral("<div class=\"canvas-wrap\"><p>") + prose + QStringLiteral("</p></div>"), prose, false},
        {QStringLiteral("<div class='paywall'><div class=\"menu\"><p>") + prose + QStringLiteral("</p></div></div>"), prose, false},
        {QStringLiteral("<p>") + QString(149, u'a') + QStringLiteral("</p>"), QString(149, u'a'), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VTPellixService::isNonContentContainer(c.html, c.text), c.nonContent) << c.html.left(60).toStdString();
    // The hint in the third argument is enough to reject prose whose own HTML names no class.
    EXPECT_TRUE(VTPellixService::isNonContentContainer(QStringLiteral("<p>") + prose + QStringLiteral("</p>"), prose,
                                                       QStringLiteral("sidebar")));

    // 400 characters, 4 list items: 10 short links are too many (10 > 400 / 50), 8 are not.
    auto listWithLinks = [](int links) {
        QString html = QStringLiteral("<ul><li>a</li><li>b</li><li>c</li><li>d</li></ul>");
        for (int i = 0; i < links; ++i) html += QStringLiteral("<a href=\"/x\">k</a>");
        return html;
    };
    // The length is taken from this separate argument, not from the few letters in the generated
    // list, so both calls differ only in their number of links.
    const QString text400 = QString(400, u'a');
    EXPECT_TRUE(VTPellixService::isNonContentContainer(listWithLinks(10), text400));
    EXPECT_FALSE(VTPellixService::isNonContentContainer(listWithLinks(8), text400));

    // Two candidates share the score 60 to show that equal scores keep their order, a before c.
    std::vector<VTPellixService::Candidate> candidates = {{QStringLiteral("a"), 60, {}}, {QStringLiteral("b"), 90, {}},
                                                          {QStringLiteral("c"), 60, {}}};
    VTPellixService::sortCandidatesByScore(candidates);
    EXPECT_EQ(candidates[0].html + candidates[1].html + candidates[2].html, QStringLiteral("bac"));
}

TEST(PellixSteps, DirectExtractionPrefersTheFirstContainerWithEnoughText) {
    // The content div comes first in the page but holds just 150 characters, so the article is
    // chosen, and its script, nav and footer are gone from the result.
    const QString article = QString(3000, u'w');
    const QString page = QStringLiteral("<body><div id=\"content\">%1</div><article><script>x()</script><nav>n</nav>"
                                        "<p>%2</p><footer>f</footer></article></body>")
                             .arg(QString(150, u'c'), article);
    const auto direct = VTPellixService::extractContentDirectly(page, QStringLiteral("https://a.test/"));
    ASSERT_TRUE(direct);
    EXPECT_EQ(*direct, QStringLiteral("<p>") + article + QStringLiteral("</p>"));

    // The same div now has ample text, so the Wikipedia address alone makes direct extraction
    // decline.
    const QString wiki = QStringLiteral("<body><div id=\"content\">%1</div></body>").arg(article);
    EXPECT_FALSE(VTPellixService::extractContentDirectly(wiki, QStringLiteral("https://en.wikipedia.org/wiki/X")));

    const auto encyclopedia = VTPellixService::extractEncyclopediaContent(QStringLiteral(
        "<div class=\"mw-parser-output\"><span class=\"mw-editsection\">edit</span><div class=\"navbox\">nav</div>"
        "<table class=\"infobox\"><tbody><tr><th>Name</th></tr></tbody></table><p>Body</p></div>"));
    ASSERT_TRUE(encyclopedia);
    // The header cell of the infobox is expected as an ordinary cell.
    EXPECT_TRUE(encyclopedia->contains(QStringLiteral("<td>Name</td>"))) << encyclopedia->toStdString();
    EXPECT_FALSE(encyclopedia->contains(QStringLiteral("edit")));
    EXPECT_FALSE(encyclopedia->contains(QStringLiteral("navbox")));
}
