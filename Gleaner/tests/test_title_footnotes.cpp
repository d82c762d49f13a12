// The article title element and the numbered references for the article's links.
#include <gtest/gtest.h>

#include "helpers.h"

namespace gleaner {
namespace {

using testing::words;

TEST(BuildTitleElement, FromTheTitleOrTheHeadings) {
    // The title wins over a heading, and a title of white space counts as missing. Among three h1
    // elements the second is taken; a single one is used as it is. Curly quotes become straight
    // ones, and both the en dash and the em dash become "--".
    const std::pair<const char*, const char*> cases[] = {
        {"<title>It\u2019s \u201cx\u201d \u2014 y</title>", "It's \"x\" -- y"},
        {"<title>\u2018a\u2019 \u2013 b</title><h1>h</h1>", "'a' -- b"},
        {"<title>  \n </title><h1>only</h1>", "only"},
        {"<h1>one</h1><h1> two </h1><h1>three</h1>", "two"},
        {"<h1>single</h1>", "single"},
        {"<title>a &amp; b</title>", "a &amp; b"},
    };
    for (auto [page, title] : cases) {
        Gleaner g(page);
        Element* h1 = g.buildTitleElement();
        ASSERT_TRUE(h1) << page;
        EXPECT_EQ(h1->tagName(), "h1");
        // innerHTML escapes the text again, so the title "a & b" is expected in its escaped form.
        EXPECT_EQ(h1->innerHTML(), title) << page;
        // The returned heading is the same node that the Gleaner keeps as its title, not a copy.
        EXPECT_EQ(g.articleTitle, h1);
    }
    Gleaner none("<p>no title</p>");
    // With neither a title nor a heading nothing is created, and the field stays null as well.
    EXPECT_EQ(none.buildTitleElement(), nullptr);
    EXPECT_EQ(none.articleTitle, nullptr);

    // After the run the title is a fresh heading holding text only.
    Gleaner run("<title>x</title><h1>one</h1><h1>second</h1><h1>third</h1><div><p>" + words(300) +
                "</p></div>");
    ASSERT_TRUE(run.parse());
    EXPECT_EQ(run.articleTitle->outerHTML(), "<h1>x</h1>");
    Gleaner untitled("<h1>one</h1><h1>second</h1><h1>third</h1><div><p>" + words(300) +
                     "</p></div>");
    ASSERT_TRUE(untitled.parse());
    EXPECT_EQ(untitled.articleTitle->outerHTML(), "<h1>second</h1>");
}

TEST(AppendFootnotes, NumbersTheLinks) {
    // One link for each case: an absolute address, a link marked to be left out, a relative
    // address with a title, and an address that cannot be read.
    Gleaner g(
        "<div id=c><p>See <a href=\"https://example.org/a\">one</a>, <a class=\"x "
        "gleaner-DoNotFootnote\" href=/skip>skipped</a>, <a href=/rel title=\"Titled "
        "&lt;b&gt;\">two</a> and <a href=\"not an address\">three</a></p></div>",
        "https://site.example/page");
    // appendFootnotes is called directly on the element, without parse(), so the expected markup
    // shows its changes alone.
    Element* content = g.dom->selectFirst("#c");
    g.appendFootnotes(content);
    // A marked link takes no number, so "two" becomes 2. The two anchors of a number point at each
    // other: gleanerLink-2 in the text and gleanerFootnoteLink-2 in the list. The entry's text is
    // the link's title when it has one, else the link text. A relative address shows the page's
    // host, and an unreadable one shows none. The inserted markers carry the DoNotFootnote class
    // themselves.
    EXPECT_EQ(content->innerHTML(),
              "<p>See <a href=\"https://example.org/a\" style=\"color: inherit; text-decoration: "
              "none;\" name=\"gleanerLink-1\">one</a><a href=\"#gleanerFootnoteLink-1\" "
              "class=\"gleaner-DoNotFootnote\" style=\"color: inherit;\"><small><sup>[1]</sup>"
              "</small></a>, <a class=\"x gleaner-DoNotFootnote\" href=\"/skip\">skipped</a>, <a "
              "href=\"/rel\" title=\"Titled &lt;b&gt;\" style=\"color: inherit; text-decoration: "
              "none;\" name=\"gleanerLink-2\">two</a><a href=\"#gleanerFootnoteLink-2\" "
              "class=\"gleaner-DoNotFootnote\" style=\"color: inherit;\"><small><sup>[2]</sup>"
              "</small></a> and <a href=\"not an address\" style=\"color: inherit; "
              "text-decoration: none;\" name=\"gleanerLink-3\">three</a><a "
              "href=\"#gleanerFootnoteLink-3\" class=\"gleaner-DoNotFootnote\" style=\"color: "
              "inherit;\"><small><sup>[3]</sup></small></a></p>"
              "<div id=\"gleaner-footnotes\"><h3>References</h3><ol id=\"gleaner-footnotes-list\">"
              "<li><small><sup><a href=\"#gleanerLink-1\" title=\"Jump to Link in Article\">^</a>"
              "</sup></small><a href=\"https://example.org/a\" name=\"gleanerFootnoteLink-1\">one"
              "</a><small>(example.org)</small></li>"
              "<li><small><sup><a href=\"#gleanerLink-2\" title=\"Jump to Link in Article\">^</a>"
              "</sup></small><a href=\"/rel\" title=\"Titled &lt;b&gt;\" "
              "name=\"gleanerFootnoteLink-2\">Titled &lt;b&gt;</a><small>(site.example)</small>"
              "</li>"
              "<li><small><sup><a href=\"#gleanerLink-3\" title=\"Jump to Link in Article\">^</a>"
              "</sup></small><a href=\"not an address\" name=\"gleanerFootnoteLink-3\">three</a>"
              "</li></ol></div>");
}

TEST(AppendFootnotes, OnlyWhenAskedAndWhenThereAreLinks) {
    const std::string page = "<div><p>" + words(300) + " <a href=/x>link</a></p></div>";
    Gleaner off(page, "https://site.example/");
    ASSERT_TRUE(off.parse());
    // Footnotes are off unless asked for, even when the article has a link.
    EXPECT_FALSE(off.articleContent->selectFirst("#gleaner-footnotes"));

    Gleaner on(page);  // no page address: relative links show no host
    on.convertLinksToFootnotes = true;
    ASSERT_TRUE(on.parse());
    Element* block = on.articleContent->selectFirst("#gleaner-footnotes");
    ASSERT_TRUE(block);
    // The back link "^" and the entry have no space between them, and no host follows because the
    // relative address has no page to belong to.
    EXPECT_EQ(on.innerText(block), "References ^link");

    // For a Wikipedia address the request is overruled: same page, same setting, but no block.
    Gleaner encyclopedia(page, "https://en.wikipedia.org/wiki/X");
    encyclopedia.convertLinksToFootnotes = true;
    ASSERT_TRUE(encyclopedia.parse());
    EXPECT_FALSE(encyclopedia.articleContent->selectFirst("#gleaner-footnotes"));

    Gleaner noLinks("<div><p>" + words(300) + "</p></div>");
    noLinks.convertLinksToFootnotes = true;
    ASSERT_TRUE(noLinks.parse());
    // An article without links gets no block at all, rather than a heading over an empty list.
    EXPECT_FALSE(noLinks.articleContent->selectFirst("#gleaner-footnotes"));
}

}  // namespace
}  // namespace gleaner
