#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gumbo_support/NestingLimit.h"
#include "helpers.h"

namespace gumbo_support {
namespace {

using testing::repeat;

size_t count(std::string_view hay, std::string_view needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

// Sloppy markup that the tree-building rules keep shallow is never cut, even with a low limit:
// implied end tags, void elements, markup inside comments, quoted attributes and raw text.
TEST(NestingLimit, ShallowSloppyPagesPassUnchanged) {
    const std::string pages[] = {
        repeat("<p>unclosed paragraph", 5000),
        "<ul>" + repeat("<li>item", 5000) + "</ul>",
        "<dl>" + repeat("<dt>term<dd>definition", 3000) + "</dl>",
        "<table>" + repeat("<tr><td>a<td>b", 3000) + "</table>",
        "<select>" + repeat("<option>o", 3000) + "</select>",
        "<select>" + repeat("<option>o<optgroup>", 200) + "</select>",
        repeat("<a href=x>link", 3000),
        repeat("<b>bold</b><i>it</i><br><img src=x><hr><input>", 200),
        repeat("<br><img src=x><hr>", 3000),
        repeat("<h1>a<h2>b", 3000),
        repeat("<h2>heading<h3>sub", 200),
        repeat("<div>block</div>", 5000),
        repeat("<span>a<b>b</span>c</b>", 200),
        "<form>" + repeat("<form><p>f", 200),
        "<script>" + repeat("<div>", 200) + "</script>" + repeat("<textarea><b></textarea>", 200),
        "<textarea>" + repeat("<div>", 3000) + "</textarea>",
        repeat("<!-- <div> -->", 200) + repeat("<svg><path/><circle/></svg>", 200),
        "<svg>" + repeat("<path d=\"M0\"/>", 3000) + "</svg>",
        repeat("<!-- <div> --><div title='>'>x</div>", 3000),
        repeat("<p>x<table><tr><td>y</table>", 200),
    };
    for (const std::string& page : pages) {
        bool changed = true;
        EXPECT_EQ(limitNesting(page, 8, &changed), page) << page.substr(0, 60);
        EXPECT_FALSE(changed) << page.substr(0, 60);
    }
}

// Start tags beyond the limit go, and the end tags that would close them, so the kept elements
// close where they did. A cut block leaves a space, so the words around it stay apart.
TEST(NestingLimit, DeepElementsAreCutWithTheirEndTags) {
    const struct {
        std::string page, limited;
    } cases[] = {
        {repeat("<div>", 12) + "x" + repeat("</div>", 12) + "y",
         repeat("<div>", 8) + "    x" + repeat("</div>", 8) + "y"},
        {repeat("<div>w", 12), repeat("<div>w", 8) + repeat(" w", 4)},
        {repeat("<b>w", 12), repeat("<b>w", 8) + "wwww"},
    };
    for (const auto& c : cases) {
        bool changed = false;
        EXPECT_EQ(limitNesting(c.page, 8, &changed), c.limited);
        EXPECT_TRUE(changed) << c.page;
    }

    const std::string cut = limitNesting(repeat("<div>", 600) + "x", kMaxNestingDepth);
    EXPECT_EQ(count(cut, "<div>"), kMaxNestingDepth);
    EXPECT_EQ(cut.back(), 'x');
}

// Raw text elements are never cut: their contents would turn into markup.
TEST(NestingLimit, RawTextIsNeverCut) {
    const std::string cut = limitNesting(repeat("<b>", 600) + "<script>a<b</script>", 512);
    EXPECT_EQ(count(cut, "<b>"), 512u);
    EXPECT_NE(cut.find("<script>a<b</script>"), std::string::npos);
}

}  // namespace
}  // namespace gumbo_support
