/*
 * Parses pages, walks the resulting trees and checks that hostile nesting or tree growth stays
 * bounded. The walk calls one function when it enters a node and another when it leaves, and
 * events turns those calls into a flat list that can be compared. The deep page test runs parsing,
 * walking, conversion and freeing on a thread with a small stack, so recursion per level would
 * crash it. The last test covers a page whose tree is refused, where the document exists but has
 * no root.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>

#include "gumbo_support/NestingLimit.h"
#include "helpers.h"
#include "html_tree.h"
#include "textifier/textifier.h"

namespace textifier {
namespace {

using detail::HtmlDocument;
using testing::repeat;

// "name" at a start (with "=text" for text nodes and "[attrs]" for elements), "/name" at an end.
std::vector<std::string> events(std::string_view html) {
    // The document must stay alive for the whole walk, since the callbacks receive references to
    // its nodes.
    auto doc = HtmlDocument::parse(html);
    std::vector<std::string> out;
    detail::walk(
        *doc,
        [&](const HtmlNode& node, size_t) {
            std::string e = node.name();
            const Attributes attrs = node.attributes();
            // Only nodes with a "text" attribute show their content. Script and style content has
            // none and no other attributes either, so it appears as a bare "#data".
            if (const std::string* text = attrs.get("text")) {
                e += "=" + *text;
            } else if (!attrs.empty()) {
                e += "[";
                for (const auto& [k, v] : attrs) e += k + "=" + v + ";";
                e += "]";
            }
            out.push_back(e);
        },
        [&](const HtmlNode& node, size_t) { out.push_back("/" + node.name()); });
    return out;
}

using Events = std::vector<std::string>;

TEST(HtmlWalk, ReportsNodesDepthFirstWithTheirNames) {
    // Names are lower-cased, and of two class attributes the first wins. The parser supplies html,
    // head and body, decodes the reference in the text, and does not read "a<b" inside the script
    // as a tag.
    EXPECT_EQ(events("<P CLASS=a class=b>Hi &amp; <My-Tag>x</My-Tag></p> <!--c-->"
                     "<script>if (a<b) x();</script>"),
              (Events{"#document", "html", "head", "/head", "body", "p[class=a;]",
                      "#text=Hi & ", "/#text", "my-tag", "#text=x", "/#text", "/my-tag", "/p",
                      "#text= ", "/#text", "#comment", "/#comment", "script", "#data",
                      "/#data", "/script", "/body", "/html", "/#document"}));
    EXPECT_EQ(events(""), (Events{"#document", "html", "head", "/head", "body", "/body", "/html",
                                  "/#document"}));
    EXPECT_EQ(events("<style>p{}</style><svg><foreignObject>t</foreignObject></svg>"),
              (Events{"#document", "html", "head", "style", "#data", "/#data", "/style", "/head",
                      "body", "svg", "foreignobject", "#text=t", "/#text", "/foreignobject",
                      "/svg", "/body", "/html", "/#document"}));
}

// Runs f on a thread with a small stack: the walk must not recurse per nesting level.
template <typename F>
void on_small_stack(F f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack is 1 MiB. Spread over 100000 levels that is about 10 bytes a level, far too little
    // for a call frame each.
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    // pthread_create needs a plain function pointer, which only a lambda without captures converts
    // to, so f travels through the void pointer. Its address stays valid because this function
    // joins the thread before it returns.
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    // On failure ASSERT_EQ returns at once, so pthread_join never gets an unset thread handle.
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &f), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(HtmlWalk, DeepPagesAreParsedWalkedAndFreedWithoutRecursion) {
    for (std::string_view level : {"<div>", "<b>", "<table><tr><td>", "<ul><li>", "<blockquote>"}) {
        const std::string page = repeat(level, 100000) + "deep text";
        std::string md;
        size_t deepest = 0;
        const auto started = std::chrono::steady_clock::now();
        on_small_stack([&] {
            auto doc = HtmlDocument::parse(page);
            detail::walk(
                *doc, [&](const HtmlNode&, size_t depth) { deepest = std::max(deepest, depth); },
                [](const HtmlNode&, size_t) {});
            // The results are written by the other thread and read only after on_small_stack has
            // joined it, so they need no lock.
            md = Textifier::convert_page(page, "");
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_NE(md.find("deep text"), std::string::npos) << level;
        // The bound depends on the parser's nesting limit, not on the 100000 levels in the page.
        EXPECT_LE(deepest, 4 * gumbo_support::kMaxNestingDepth) << level;
        EXPECT_LT(seconds, 60.0) << level;  // only a hang or quadratic work reaches it
    }
}

TEST(HtmlWalk, ATreeBeyondTheMemoryBudgetIsNotBuilt) {
    // Distinct formatting elements left open are reopened in every later paragraph: the tree
    // grows with the square of the page.
    std::string hostile;
    // The distinct ids matter. Paragraph k reopens the k elements before it, so the total is about
    // 20000 * 20000 / 2, or 200 million elements.
    for (int k = 0; k < 20000; ++k) hostile += "<p><b id=" + std::to_string(k) + ">x";
    // A refused tree is reported by a null root on a valid document, so callers must test root()
    // before they use it.
    EXPECT_EQ(HtmlDocument::parse(hostile)->root(), nullptr);
    EXPECT_EQ(Textifier::convert_page(hostile, ""), "\n");
    // The same number of identical elements does fit, because HTML parsing keeps at most three
    // equal entries in its list of open formatting elements.
    EXPECT_NE(HtmlDocument::parse(repeat("<p><b>x", 20000))->root(), nullptr);
}

}  // namespace
}  // namespace textifier
