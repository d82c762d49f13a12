#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gumbo_support/NestingLimit.h"
#include "gumbo_support/TrackedParse.h"
#include "helpers.h"

namespace gumbo_support {
namespace {

using testing::repeat;

size_t depthOf(const GumboNode* root) {
    size_t deepest = 0;
    std::vector<std::pair<const GumboNode*, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [n, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        const GumboVector* kids = n->type == GUMBO_NODE_DOCUMENT ? &n->v.document.children
                                  : n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE
                                      ? &n->v.element.children
                                      : nullptr;
        for (unsigned i = 0; kids && i < kids->length; ++i)
            stack.push_back({static_cast<const GumboNode*>(kids->data[i]), d + 1});
    }
    return deepest;
}

// The modules' own tests parse and release such pages on a small stack.
TEST(TrackedParse, DeepPagesAreParsedCutToTheLimit) {
    TrackedParse parse(repeat("<div>", 100000) + "x");
    ASSERT_NE(parse.output(), nullptr);
    const size_t depth = depthOf(parse.output()->document);
    EXPECT_GT(depth, kMaxNestingDepth);      // the limit is reached...
    EXPECT_LE(depth, kMaxNestingDepth + 4);  // ...and kept (html, body and the text below it)
}

TEST(TrackedParse, ATreeBeyondTheMemoryBudgetIsNotBuilt) {
    // Distinct formatting elements left open are reopened in every later paragraph: the tree
    // grows with the square of the page.
    std::string hostile;
    for (int k = 0; k < 20000; ++k) hostile += "<p><b id=" + std::to_string(k) + ">x";
    EXPECT_EQ(TrackedParse(hostile).output(), nullptr);
    EXPECT_NE(TrackedParse(repeat("<p><b>x", 20000)).output(), nullptr);
}

TEST(TrackedParse, AFragmentIsParsedInItsContext) {
    TrackedParse row("<td>a<td>b", GUMBO_TAG_TR);
    ASSERT_NE(row.output(), nullptr);
    const GumboVector& cells = row.output()->root->v.element.children;
    ASSERT_EQ(cells.length, 2u);
    EXPECT_EQ(static_cast<const GumboNode*>(cells.data[0])->v.element.tag, GUMBO_TAG_TD);
}

// Only references past U+10FFFF change, to a reference of the same length that gumbo reads as
// U+FFFD; the ones in range, and text that merely looks like one, are kept.
TEST(TrackedParse, ReferencesPastUnicodeAreCappedInPlace) {
    const std::pair<std::string, std::string> cases[] = {
        {"&#x80000000;", "&#x00110000;"},
        {"a&#7777700000b", "a&#0001114112b"},
        {"&#XFFFFFFFFFFFFFFFFFFFF", "&#X00000000000000110000"},
        {"&#1114111;&#x10FFFF;&#00000065;", "&#1114111;&#x10FFFF;&#00000065;"},
        {"&#1114112&#x110000", "&#1114112&#x110000"},
        {"&# 9999999999 &#x &#", "&# 9999999999 &#x &#"},
    };
    for (const auto& [in, out] : cases) {
        std::string html = in;
        capCharacterReferences(html);
        EXPECT_EQ(html, out) << in;
    }
}

}  // namespace
}  // namespace gumbo_support
