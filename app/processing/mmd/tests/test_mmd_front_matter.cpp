// YAML front matter read as the metadata header, by the layer and through the processor
// front end with its registered defaults.
#include <gtest/gtest.h>

#include "app/processing/ProcessorChoice.h"
#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

namespace {

// The opening of the CommonMark specification's text: YAML closed by "...".
const char* const kSpecLike =
    "---\ntitle: CommonMark Spec\nauthor: John MacFarlane\nversion: '0.31.2'\n"
    "date: '2024-01-28'\nlicense: '[CC-BY-SA "
    "4.0](https://creativecommons.org/licenses/by-sa/4.0/)'\n"
    "...\n\n# Introduction\n\nVersion [%version].\n";

}  // namespace

TEST(MmdFrontMatter, ReadAsTheMetadataHeader) {
    // The header closes at "..." here, and [%version] gives the value without its YAML quotes.
    EXPECT_EQ(html(kSpecLike),
              "<h1 id=\"introduction\">Introduction</h1>\n<p>Version 0.31.2.</p>\n");
    // Without EXT_SNIPPET the result is a whole document, so the metadata shows up in its head:
    // title as the title element, other keys as meta tags.
    const QString whole = html(kSpecLike, mmd::EXT_NOTES);
    EXPECT_TRUE(
        whole.contains("<title>CommonMark Spec</title>\n"
                       "\t<meta name=\"author\" content=\"John MacFarlane\"/>\n"
                       "\t<meta name=\"version\" content=\"0.31.2\"/>"))
        << whole.toStdString();
    // A second "---" closes the header as well as "..." does.
    EXPECT_EQ(html("---\ntitle: T\n---\nBody"), "<p>Body</p>\n");
}

TEST(MmdFrontMatter, WhatIsNoFrontMatterStaysInTheText) {
    // In turn: no key in the block, no closing line, and a block that is not at the start. Read as
    // plain Markdown, an opening "---" is a rule, and a text line with "---" right below it is a
    // level 2 heading, whose id keeps the colon.
    for (const Case& c : {
             Case{"---\nJust a paragraph\n---\n",
                  "<hr />\n<h2 id=\"justaparagraph\">Just a paragraph</h2>\n"},
             Case{"---\ntitle: never closed\n\nBody",
                  "<hr />\n<p>title: never closed</p>\n<p>Body</p>\n"},
             Case{"Text\n\n---\ntitle: late\n---\n",
                  "<p>Text</p>\n<hr />\n<h2 id=\"title:late\">title: late</h2>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
    // The same block as the header that vanished above; with metadata off it becomes a rule and a
    // heading.
    EXPECT_EQ(html("---\ntitle: T\n---\n", mmd::EXT_SNIPPET | mmd::EXT_NO_METADATA),
              "<hr />\n<h2 id=\"title:t\">title: T</h2>\n");
}

TEST(MmdFrontMatter, PreviewThroughTheFrontEndHidesTheHeader) {
    // removeYAMLHeaders and convertYAMLToMMD are off, as registered.
    VTProcessingEnvironment environment;
    const QString page = MultiMarkdown::processMultiMarkdown(QString::fromUtf8(kSpecLike), false,
                                                             false, environment, true, nullptr);
    EXPECT_TRUE(page.startsWith("<h1 id=\"introduction\">Introduction</h1>")) << page.toStdString();
    // A rule here would mean the opening "---" was read as Markdown, and the author's name would
    // mean header lines reached the body.
    EXPECT_FALSE(page.contains("<hr")) << page.toStdString();
    EXPECT_FALSE(page.contains("MacFarlane")) << page.toStdString();
}
