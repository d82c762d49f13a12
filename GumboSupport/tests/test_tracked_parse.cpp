#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "gumbo_support/NestingLimit.h"
#include "gumbo_support/TrackedParse.h"

namespace gumbo_support {
namespace {

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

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

// Runs f on a thread with a small stack: neither the parse nor its release may recurse per level.
template <typename F>
void onSmallStack(F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(TrackedParse, DeepPagesAreParsedCutAndReleasedWithoutRecursion) {
    size_t depth = 0;
    bool parsed = false;
    onSmallStack([&] {
        TrackedParse parse(repeat("<div>", 100000) + "x");
        parsed = parse.output() != nullptr;
        if (parsed) depth = depthOf(parse.output()->document);
    });
    ASSERT_TRUE(parsed);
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

}  // namespace
}  // namespace gumbo_support
