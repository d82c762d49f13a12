#include <gtest/gtest.h>

#include "helpers.h"

namespace textifier {
namespace {

using testing::gdoc_conversion;

TEST(GoogleDocumentStyles, EmphasisFromComputedStyles) {
    const std::pair<const char*, const char*> cases[] = {
        {"<p><span style=\"font-weight:bold\">b</span></p>", "__BR__\n**b** \n"},
        // A bold parent already gives the emphasis.
        {"<p><span style=\"font-weight:bold\">a<span style=\"font-weight:bold\">b</span></span></p>",
         "__BR__\n**ab** \n"},
        {"<p><span style=\"font-style:italic;font-weight:bold\">x</span></p>",
         "__BR__\n_**x**_ \n"},
        // Leading blanks after an opening mark are dropped, a blanks-only text keeps dropping.
        {"<p><span style=\"font-weight:bold\"> <span>  x</span></span></p>",
         "__BR__\n**x** \n"},
        // Emphasis over no text keeps its opening mark and writes no closing one.
        {"<p><span style=\"font-weight:bold\"></span>x</p>", "__BR__\n** x\n"},
        {"<h1><span style=\"font-weight:bold\">T</span></h1>", "\n\n# T\n"},
        // Fixed-width text is a code span and is not escaped; inside pre it gets no marks.
        {"<p><span style=\"font-family:Courier New\">1. x</span></p>", "__BR__\n`1. x`\n"},
        {"<p>1. x</p>", "__BR__\n1\\. x\n"},
        {"<pre><span style=\"font-family:Consolas\">x</span></pre>", "\n    \n    \n    x\n"},
        {"<p>a<span style=\"text-decoration:line-through\">gone</span>b</p>", "__BR__\nab\n"},
    };
    for (auto [html, md] : cases) EXPECT_EQ(gdoc_conversion(html), md) << html;

    Textifier shown;
    EXPECT_EQ(shown.convert_page_with_options(
                  "", "<p>a<span style=\"text-decoration:line-through\">kept</span>b</p>", false,
                  false, false, true, false, false, 0, 36, false, false),
              "__BR__\nakeptb\n");
}

TEST(GoogleDocumentStyles, ListsAndParagraphs) {
    static const std::string deepest = "\n" + std::string(4 * 31, ' ') + "- a\n";
    const std::pair<const char*, const char*> cases[] = {
        // Without a bullet list style a list is numbered; the margin gives the nesting.
        {"<ul><li style=\"margin-left:36pt\">a</li><li style=\"margin-left:108pt\">b</li>"
         "<li>c</li></ul>",
         "\n1. a\n        2. b\n3. c\n"},
        {"<ul style=\"list-style-type:disc\"><li>a</li></ul>", "\n- a\n"},
        {"<ol style=\"list-style-type:none\"><li>a</li></ol>", "\n- a\n"},
        // A hostile margin cannot blow up the indentation.
        {"<ul style=\"list-style-type:disc\"><li style=\"margin-left:9999999999999pt\">a</li></ul>",
         deepest.c_str()},
        // A block with a height starts a paragraph; every block ends with a soft break.
        {"<div style=\"height:1px\">a</div>b", "\n\na__BR__\nb\n"},
        {"<p>a</p><p>b</p>", "__BR__\na__BR__\nb\n"},
    };
    for (auto [html, md] : cases) EXPECT_EQ(gdoc_conversion(html), md) << html;
}

}  // namespace
}  // namespace textifier
