// Stylesheet hoisting and manual page breaks in processor output.
#include <gtest/gtest.h>

#include "app/processing/PageFragments.h"
#include "tests/support/QtPrinters.h"

using namespace MultiMarkdown;

TEST(StylesheetHoisting, StylesheetElementsMoveToTheHead) {
    // Links go ahead of styles in the head even when the text has them the other way round, and
    // each is followed by a newline. An icon link stays in the body. Empty paragraphs left at the
    // start are dropped, but a text with nothing to hoist keeps even its leading spaces. A link
    // inside a style element moves with it and is not hoisted a second time.
    const struct {
        const char* what;
        QString html;
        QString head;
        QString body;
    } cases[] = {
        {"empty", "", "", ""},
        {"nothing to hoist", "  <p>x</p>\n", "", "  <p>x</p>\n"},
        {"links before styles, empty paragraphs dropped",
         "<style>b{}</style>\n<p> </p><link rel='stylesheet' href='a.css'>\n<link rel=\"icon\" "
         "href=\"i.png\">\n<p>x</p>",
         "<link rel='stylesheet' href='a.css'>\n<style>b{}</style>\n",
         "<link rel=\"icon\" href=\"i.png\">\n<p>x</p>"},
        {"leading empty paragraphs", "<style>a{}</style><p></p>\n<p>\n</p><p>y</p>",
         "<style>a{}</style>\n", "<p>y</p>"},
        {"a link inside a style element", "<style><link rel=stylesheet href=x></style>z",
         "<style><link rel=stylesheet href=x></style>\n", "z"},
    };
    for (const auto& c : cases) {
        const VTHoistedStylesheets hoisted = hoistStylesheetTagsFromHTMLFragment(c.html);
        EXPECT_EQ(hoisted.head, c.head) << c.what;
        EXPECT_EQ(hoisted.body, c.body) << c.what;
    }
}

TEST(ManualPageBreaks, MarkersBecomeBreakElements) {
    // The newlines at both ends belong to the element, so text on either side of a marker ends up
    // on its own line.
    const QString element =
        "\n<div class=\"vtpagebreak manualbreak\" data-manual-page-break=\"1\" title=\"Page break "
        "created with user break syntax\" data-description=\"PAGE (Manual)\" "
        "style=\"page-break-after:always\"><span style=\"display:none\">&nbsp;</span></div>\n";
    EXPECT_EQ(convertManualPageBreakMarkersInHTML("a<!-- break -->b{::pagebreak /}c{pagebreak/}"),
              "a" + element + "b" + element + "c" + element);
    // Only the known markers are replaced; another comment passes through unchanged.
    EXPECT_EQ(convertManualPageBreakMarkersInHTML("<!-- more -->"), "<!-- more -->");
    EXPECT_EQ(convertManualPageBreakMarkersInHTML(""), "");
}
