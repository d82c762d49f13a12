// Cross-references to headings, and the ids written after headings.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

TEST(MmdCrossReferences, ResolveToHeadingIdsAlsoFurtherDown) {
    for (const Case& c : {
             Case{
                 "See [Later Part][], [the part][laterpart], [Later Part] and [*Later* Part][].\n\n"
                 "## Later Part",
                 "<p>See <a href=\"#laterpart\">Later Part</a>, <a href=\"#laterpart\">the "
                 "part</a>, <a href=\"#laterpart\">Later Part</a> and <a "
                 "href=\"#laterpart\"><em>Later</em> Part</a>.</p>\n"
                 "<h2 id=\"laterpart\">Later Part</h2>\n"},
             // A written id: the heading is found by it and by its text.
             Case{"# Title [custom]\n\n[Title][] and [custom][] and [x][custom]",
                  "<h1 id=\"custom\">Title</h1>\n<p><a href=\"#custom\">Title</a> and <a "
                  "href=\"#custom\">custom</a> and <a href=\"#custom\">x</a></p>\n"},
             Case{"Setext [under]\n======\n\n[under][]",
                  "<h1 id=\"under\">Setext</h1>\n<p><a href=\"#under\">under</a></p>\n"},
             // A heading with a link keeps the id of its text; a link definition wins.
             Case{"## With [a link](u) inside\n\n[With a link inside][] and [Top]\n\n# Top\n\n"
                  "[Top]: http://example.com",
                  "<h2 id=\"withalinkinside\">With <a href=\"u\">a link</a> inside</h2>\n<p><a "
                  "href=\"#withalinkinside\">With a link inside</a> and <a "
                  "href=\"http://example.com\">Top</a></p>\n<h1 id=\"top\">Top</h1>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

TEST(MmdCrossReferences, UnknownOrSelfReferencesStayText) {
    for (const Case& c : {
             Case{"[Nothing][] and [nothing] and [x][nothing]\n\n# Something",
                  "<p>[Nothing][] and [nothing] and [x][nothing]</p>\n"
                  "<h1 id=\"something\">Something</h1>\n"},
             Case{"# [only]", "<h1 id=\"only\">[only]</h1>\n"},
             Case{"[Top [a](b)]\n\n# Top",
                  "<p>[Top <a href=\"b\">a</a>]</p>\n<h1 id=\"top\">Top</h1>\n"},
             Case{"`[Top]`\n\n# Top", "<p><code>[Top]</code></p>\n<h1 id=\"top\">Top</h1>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
    // Without heading ids there is nothing to point to.
    EXPECT_EQ(html("[Top]\n\n# Top", kPreview | mmd::EXT_NO_LABELS),
              "<p>[Top]</p>\n<h1>Top</h1>\n");
}
