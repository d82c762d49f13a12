#include <gtest/gtest.h>

#include <chrono>

#include "gleaner/html/Node.h"
#include "gumbo_support/NestingLimit.h"
#include "helpers.h"

namespace gleaner::html {
namespace {

using gumbo_support::kMaxNestingDepth;
using gumbo_support::limitNesting;

using gleaner::testing::repeat;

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
    EXPECT_LE(depthOf(doc->body()), 9u);

    const std::string unclosed = repeat("<div><p>para ", 30);
    auto d2 = Document::parse(limitNesting(unclosed, 8));
    ASSERT_TRUE(d2);
    EXPECT_EQ(d2->body()->text(), "para" + repeat(" para", 29));
}

TEST(NestingLimit, ParsingAHundredThousandLevelsIsQuick) {
    const std::string page = repeat("<div><span>", 50000) + "x" + repeat("</span></div>", 50000);
    const auto started = std::chrono::steady_clock::now();
    auto doc = Document::parse(page);
    ASSERT_TRUE(doc);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
              60.0 * gleaner::testing::kSlowdown);  // only a hang or quadratic work reaches it
    EXPECT_EQ(doc->body()->text(), "x");
    EXPECT_LE(depthOf(doc.get()), kMaxNestingDepth + 4);
}

}  // namespace
}  // namespace gleaner::html
