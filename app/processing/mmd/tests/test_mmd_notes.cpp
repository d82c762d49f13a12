// Citations with their bibliography, glossary entries, abbreviations, inline footnotes and
// metadata variables.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

namespace {

// Only the first use carries the id the bibliography links back to.
QString citation(int number, int use, const char* text) {
    // The id attribute has its own %1 filled in before it is inserted. A marker left open in it
    // would be the lowest one and would swallow the text meant for %3. For example, citation(2, 1,
    // "(2)") gives href "#cn:2" with id "cnref:2", and citation(2, 2, "(2)") gives the same link
    // without an id, because a repeated id would be invalid HTML.
    return QStringLiteral("<a href=\"#cn:%1\"%2 title=\"see citation\" class=\"citation\">%3</a>")
        .arg(number)
        .arg(use > 1 ? QString() : QStringLiteral(" id=\"cnref:%1\"").arg(number))
        .arg(QString::fromUtf8(text));
}

}  // namespace

// Numbers follow the order of use, not of definition: #Doe is defined first but gets 2, because
// #roe is cited before it. Labels match without regard to case.
TEST(MmdCitations, NumberedByFirstUseWithABibliography) {
    const QString out = html(
        "A [#roe], [p. 23][#Doe] and [#doe][] again, [#doe][#roe] in a row, [#none].\n\n"
        "[#Doe]: John *Doe*. 2006.\n[#roe]: Jane Roe.\n    Second line.\n\n[#unused]: Never.\n");
    // The five-argument arg() fills the markers in one pass, so inserted text is not searched for
    // markers again. The locator goes before the number, as in "(p. 23, 2)". The empty brackets
    // after the third citation stay as text, and [#doe][#roe] counts as two citations, not as a
    // locator with its key.
    const QString body =
        QStringLiteral("<p>A %1, %2 and %3[] again, %4%5 in a row, [#none].</p>\n")
            .arg(citation(1, 1, "(1)"), citation(2, 1, "(p. 23, 2)"), citation(2, 2, "(2)"),
                 citation(2, 3, "(2)"), citation(1, 2, "(1)"));
    // Each entry links back to the cnref id that citation() writes for use 1 only. The indented
    // "Second line." belongs to the entry above it.
    const QString list =
        "\n<div class=\"citations\">\n<hr />\n<ol>\n\n"
        "<li id=\"cn:1\">\n<p>Jane Roe.\nSecond line. <a href=\"#cnref:1\" title=\"return to "
        "body\" "
        "class=\"reversecitation\">&#160;&#8617;&#xfe0e;</a></p>\n</li>\n\n"
        "<li id=\"cn:2\">\n<p>John <em>Doe</em>. 2006. <a href=\"#cnref:2\" title=\"return to "
        "body\" "
        "class=\"reversecitation\">&#160;&#8617;&#xfe0e;</a></p>\n</li>\n\n</ol>\n</div>\n";
    // Comparing the whole output also proves that #unused gets no entry.
    EXPECT_EQ(out, body + list);
}

// In the second row #a is defined, but code and an escaped bracket are no uses, so no bibliography
// may follow the paragraph.
TEST(MmdCitations, UndefinedOrInCodeStaysAsWritten) {
    for (const Case& c : {
             Case{"[#key] and [p. 1][#key]", "<p>[#key] and [p. 1][#key]</p>\n"},
             Case{"`[#a]` and \\[#a]\n\n[#a]: A.", "<p><code>[#a]</code> and [#a]</p>\n"},
             Case{"[#open and [#", "<p>[#open and [#</p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

// The link text keeps the spelling of each use, Term or TERM, while the list shows the label as
// defined, "term:". Unlike with citations, the empty brackets after a term are consumed.
TEST(MmdGlossary, EntriesLinkToTheGlossaryList) {
    EXPECT_EQ(html("A [?Term], [?TERM][] and [?none].\n\n[?term]: A *word*.\n"),
              "<p>A <a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" "
              "class=\"glossary\">Term</a>, <a href=\"#gn:1\" "
              "title=\"see glossary\" class=\"glossary\">TERM</a> and [?none].</p>\n"
              "\n<div class=\"glossary\">\n<hr />\n<ol>\n\n<li id=\"gn:1\">\n"
              "term:\n<p>A <em>word</em>. <a href=\"#gnref:1\" "
              "title=\"return to body\" class=\"reverseglossary\">&#160;&#8617;&#xfe0e;</a></p>\n"
              "</li>\n\n</ol>\n</div>\n");
}

// The first use is written out with the short form in brackets, and later ones get only the abbr
// element. Both ways of defining, *[HTML]: and [>W3C]:, are covered.
TEST(MmdAbbreviations, MarkedWhereTheyStandAsWords) {
    for (const Case& c : {
             // The expansion lands in running text and in a title attribute, so its angle brackets
             // and quotes must be escaped in both places.
             Case{"An HTML page, [>HTML] too, HTMLS and xHTML not.\n\n*[HTML]: Hyper <Text> "
                  "\"Markup\"",
                  "<p>An Hyper &lt;Text&gt; &quot;Markup&quot; (<abbr title=\"Hyper &lt;Text&gt; "
                  "&quot;Markup&quot;\">HTML</abbr>) page, "
                  "<abbr title=\"Hyper &lt;Text&gt; &quot;Markup&quot;\">HTML</abbr> too, HTMLS "
                  "and xHTML not.</p>\n"},
             Case{
                 "[>W3C] and W3C, `W3C` in code.\n\n[>W3C]: World Wide Web Consortium",
                 "<p>World Wide Web Consortium (<abbr title=\"World Wide Web "
                 "Consortium\">W3C</abbr>) "
                 "and <abbr "
                 "title=\"World Wide Web Consortium\">W3C</abbr>, <code>W3C</code> in code.</p>\n"},
             Case{"[>none] stays.", "<p>[&gt;none] stays.</p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

// Inline notes share one counter with defined ones: [^x] is 1, and the two inline notes are 2 and
// 3. [^nospace] has no definition, so its own text becomes the note.
TEST(MmdInlineFootnotes, NumberedWithTheOtherFootnotes) {
    const QString out = html("A[^x] b[^an *inline* note with $y$] c[^nospace].\n\n[^x]: X note.\n");
    // Only the start is compared here, as the list of notes follows the paragraph.
    EXPECT_TRUE(out.startsWith(
        "<p>A<a href=\"#fn:1\" id=\"fnref:1\" title=\"see footnote\" class=\"footnote\">1</a> "
        "b<a href=\"#fn:2\" id=\"fnref:2\" title=\"see footnote\" class=\"footnote\">2</a> "
        "c<a href=\"#fn:3\" id=\"fnref:3\" title=\"see footnote\" class=\"footnote\">3</a>.</p>\n"))
        << out.toStdString();
    // The text of an inline note is converted as Markdown, including emphasis and math. The match
    // stops inside the back link's tag, so the arrow is not checked here.
    EXPECT_TRUE(out.contains(
        "<li id=\"fn:2\">\n<p>an <em>inline</em> note with <span class=\"math\">\\(y\\)</span> "
        "<a href=\"#fnref:2\" title=\"return to body\" class=\"reversefootnote\">"))
        << out.toStdString();
    // Without footnotes switched on the text stays.
    EXPECT_EQ(html("b[^an inline note]", mmd::EXT_SNIPPET), "<p>b[^an inline note]</p>\n");
}

// Keys are found without regard to case and may contain spaces. An unknown key, or a text with no
// metadata, leaves the brackets as written.
TEST(MmdMetadataVariables, ReplacedByTheValue) {
    for (const Case& c : {
             // Values are put in before the heading's id is made: "A & B at 2" becomes "abat2",
             // without spaces and ampersand. Base level 2 turns the single # into an h2.
             Case{"Title: A & B\nBase Header Level: 2\n\n# [%title] at [%Base Header Level]\n\n"
                  "[%title] and [%none].",
                  "<h2 id=\"abat2\">A &amp; B at 2</h2>\n<p>A &amp; B and [%none].</p>\n"},
             Case{"Plain text [%title].", "<p>Plain text [%title].</p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}
