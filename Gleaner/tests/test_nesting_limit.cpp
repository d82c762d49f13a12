/*
 * Checks that limitNesting() leaves shallow markup untouched and flattens markup nested deeper
 * than its limit without losing text. It works on page text and returns page text, so the tests
 * parse the result and measure the tree with depthOf(). The last test goes through
 * Document::parse() alone and expects a bounded depth from it too.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "NestingLimit.h"
#include "gleaner/html/Node.h"
#include "helpers.h"

namespace gleaner::html {
namespace {

using gleaner::testing::repeat;

// Counts the root as 0, so a child of a child gives 2. The walk uses its own stack instead of
// recursion, so a deep tree cannot exhaust the call stack; visiting order does not matter for a
// maximum.
size_t depthOf(const Node* root) {
    size_t deepest = 0;
    std::vector<std::pair<const Node*, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        for (const Node* c = n->firstChild(); c; c = c->nextSibling()) stack.push_back({c, d + 1});
    }
    return deepest;
}

// Sloppy markup that the tree-building rules keep shallow is never cut, even with a low limit.
TEST(NestingLimit, ShallowSloppyPagesPassUnchanged) {
    const std::string pages[] = {
        repeat("<p>unclosed paragraph", 200),
        "<ul>" + repeat("<li>item", 200) + "</ul>",
        "<dl>" + repeat("<dt>term<dd>definition", 200) + "</dl>",
        "<table>" + repeat("<tr><td>a<td>b", 200) + "</table>",
        "<select>" + repeat("<option>o<optgroup>", 200) + "</select>",
        repeat("<a href=x>link", 200),
        repeat("<b>bold</b><i>it</i><br><img src=x><hr><input>", 200),
        repeat("<h2>heading<h3>sub", 200),
        repeat("<div>block</div>", 200),
        repeat("<span>a<b>b</span>c</b>", 200),
        "<form>" + repeat("<form><p>f", 200),
        "<script>" + repeat("<div>", 200) + "</script>" + repeat("<textarea><b></textarea>", 200),
        repeat("<!-- <div> -->", 200) + repeat("<svg><path/><circle/></svg>", 200),
        repeat("<p>x<table><tr><td>y</table>", 200),
    };
    for (const std::string& page : pages) {
        // Starts as true so that the check below proves the function writes false itself.
        bool changed = true;
        // With a limit of 8 and 200 repeats, counting every unclosed tag as still open would cut
        // these pages.
        EXPECT_EQ(limitNesting(page, 8, &changed), page) << page.substr(0, 60);
        EXPECT_FALSE(changed) << page.substr(0, 60);
    }
}

TEST(NestingLimit, DeepPagesAreFlattenedAndKeepTheirText) {
    const std::string nested = repeat("<div>", 20) + "deep" + repeat("</div>", 20) + "after";
    bool changed = false;
    const std::string limited = limitNesting(nested, 8, &changed);
    EXPECT_TRUE(changed);
    auto doc = Document::parse(limited);
    ASSERT_TRUE(doc);
    // The kept divisions close where they did: "after" stays outside all of them.
    EXPECT_EQ(doc->body()->lastChild()->data(), "after");
    EXPECT_EQ(doc->body()->text(), "deep after");
    // The body counts as 0, so eight nested elements with a text node below them measure 9.
    EXPECT_LE(depthOf(doc->body()), 9u);

    const std::string unclosed = repeat("<div><p>para ", 30);
    auto d2 = Document::parse(limitNesting(unclosed, 8));
    ASSERT_TRUE(d2);
    // Thirty repeats give thirty words: the first "para" and 29 more, each after a single space.
    EXPECT_EQ(d2->body()->text(), "para" + repeat(" para", 29));
}

TEST(NestingLimit, ParsingAHundredThousandLevelsIsQuick) {
    // Each of the 50000 repeats opens two elements, which makes 100000 levels.
    const std::string page = repeat("<div><span>", 50000) + "x" + repeat("</span></div>", 50000);
    const auto started = std::chrono::steady_clock::now();
    auto doc = Document::parse(page);
    ASSERT_TRUE(doc);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              60.0 * gleaner::testing::kSlowdown);  // only a hang or quadratic work reaches it
    EXPECT_EQ(doc->body()->text(), "x");
    // This depth is measured from the document, so html, body and the text node at the bottom are
    // counted as well.
    EXPECT_LE(depthOf(doc.get()), kMaxNestingDepth + 4);
}

}  // namespace
}  // namespace gleaner::html
