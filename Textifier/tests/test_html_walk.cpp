#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>

#include "html_tree.h"
#include "textifier/textifier.h"

namespace textifier {
namespace {

using detail::HtmlDocument;

// "name" at a start (with "=text" for text nodes and "[attrs]" for elements), "/name" at an end.
std::vector<std::string> events(std::string_view html) {
    auto doc = HtmlDocument::parse(html);
    std::vector<std::string> out;
    detail::walk(
        *doc,
        [&](const HtmlNode& node, size_t) {
            std::string e = node.name();
            const Attributes attrs = node.attributes();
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

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

size_t count(std::string_view hay, std::string_view needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

TEST(HtmlWalk, NestingCapKeepsOrdinaryPagesWhole) {
    // Elements whose end tags are implied, void elements, markup inside comments, quoted
    // attributes and raw text never pile up.
    const std::string pages[] = {
        repeat("<p>para", 5000),
        "<ul>" + repeat("<li>item", 5000) + "</ul>",
        "<dl>" + repeat("<dt>t<dd>d", 3000) + "</dl>",
        "<table>" + repeat("<tr><td>a<td>b", 3000) + "</table>",
        "<select>" + repeat("<option>o", 3000) + "</select>",
        repeat("<a href=x>link", 3000),
        repeat("<div>x</div>", 5000),
        repeat("<br><img src=x><hr>", 3000),
        "<svg>" + repeat("<path d=\"M0\"/>", 3000) + "</svg>",
        repeat("<!-- <div> --><div title='>'>x</div>", 3000),
        "<textarea>" + repeat("<div>", 3000) + "</textarea>",
        repeat("<h1>a<h2>b", 3000),
    };
    for (const auto& page : pages) {
        bool changed = true;
        EXPECT_EQ(detail::cap_nesting(page, detail::kMaxNesting, &changed), page);
        EXPECT_FALSE(changed) << page.substr(0, 40);
    }
}

TEST(HtmlWalk, NestingCapDropsStartTagsBeyondTheCap) {
    bool changed = false;
    const std::string capped = detail::cap_nesting(repeat("<div>", 600) + "x", 512, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(count(capped, "<div>"), 512u);
    EXPECT_EQ(capped.substr(capped.size() - 1), "x");
    // Raw text elements are never cut: their contents would turn into markup.
    const std::string with_script =
        detail::cap_nesting(repeat("<b>", 600) + "<script>a<b</script>", 512);
    EXPECT_EQ(count(with_script, "<b>"), 512u);
    EXPECT_NE(with_script.find("<script>a<b</script>"), std::string::npos);
}

// Runs f on a thread with a small stack: the walk must not recurse per nesting level.
template <typename F>
void on_small_stack(F f) {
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
            md = Textifier::convert_page(page, "");
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_NE(md.find("deep text"), std::string::npos) << level;
        EXPECT_LE(deepest, 4 * detail::kMaxNesting) << level;
        EXPECT_LT(seconds, 60.0) << level;  // only a hang or quadratic work reaches it
    }
}

TEST(HtmlWalk, ATreeBeyondTheMemoryBudgetIsNotBuilt) {
    // Distinct formatting elements left open are reopened in every later paragraph: the tree
    // grows with the square of the page.
    std::string hostile;
    for (int k = 0; k < 20000; ++k) hostile += "<p><b id=" + std::to_string(k) + ">x";
    EXPECT_EQ(HtmlDocument::parse(hostile)->root(), nullptr);
    EXPECT_EQ(Textifier::convert_page(hostile, ""), "\n");
    EXPECT_NE(HtmlDocument::parse(repeat("<p><b>x", 20000))->root(), nullptr);
}

}  // namespace
}  // namespace textifier
