// Attributes written after a link definition's address and title, on links, images and
// figures, and the addresses and attributes that are never written.
#include <gtest/gtest.h>

#include "app/processing/mmd/tests/MmdTestSupport.h"

using namespace mmdtest;

TEST(MmdLinkAttributes, WrittenAfterTheLinkOrImageOwnAttributes) {
    for (const Case& c : {
             Case{"[site][s]\n\n[s]: http://example.com \"Site\" class=external "
                  "style=\"color: red\"",
                  "<p><a href=\"http://example.com\" title=\"Site\" class=\"external\" "
                  "style=\"color: red\">site</a></p>\n"},
             // Images take their id from the label; a figure holds the same image.
             Case{"See ![Pic][My Pic]\n\n[My Pic]: i.png width=40px height=400px",
                  "<p>See <img src=\"i.png\" alt=\"Pic\" id=\"mypic\" width=\"40\" "
                  "height=\"400\" /></p>\n"},
             Case{"![A *cat*][cat]\n\n[cat]: cat.png 'Cat' id=\"kitty\" class=photo",
                  "<figure>\n<img src=\"cat.png\" alt=\"A cat\" id=\"kitty\" title=\"Cat\" "
                  "class=\"photo\" />\n<figcaption>A <em>cat</em></figcaption>\n</figure>\n"},
             Case{"[a][x]\n\n[x]: /u \"T\"", "<p><a href=\"/u\" title=\"T\">a</a></p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
}

TEST(MmdLinkAttributes, ScriptsNeverWrittenAndValuesEscaped) {
    for (const Case& c : {
             Case{"[a][x]\n\n[x]: /u onclick=\"alert(1)\" ONLOAD=x data-v='<\"&>' "
                  "href=javascript:alert(2) formaction=\" JavaScript:alert(3)\"",
                  "<p><a href=\"/u\" data-v=\"&lt;&quot;&amp;&gt;\">a</a></p>\n"},
             Case{"[a](javascript:alert(1)) [b](JAVA\nSCRIPT:x) ![c](javascript:x)",
                  "<p><a href=\"\">a</a> [b](JAVA\nSCRIPT:x) <img src=\"\" alt=\"c\" /></p>\n"},
             Case{"[a][x]\n\n[x]: \tjavascript:alert(1) \"t\"",
                  "<p><a href=\"\" title=\"t\">a</a></p>\n"},
         }) {
        EXPECT_EQ(html(c.text), c.expected) << c.text;
    }
    // A line that is no definition with attributes is left to cmark.
    EXPECT_EQ(html("[a][x]\n\n[x]: /u \"T\" junk\"here"),
              "<p>[a][x]</p>\n<p>[x]: /u &quot;T&quot; junk&quot;here</p>\n");
}
