// Hostile and broken pages: a result in time close to linear, on a small stack, never a crash.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <functional>

#include "TreeInternal.h"
#include "gleaner/html/Text.h"
#include "helpers.h"

namespace gleaner {
namespace {

using testing::repeat;
using testing::words;

// Runs the work on a thread with a 256 KB stack (a recursion per nesting level would overflow
// it at once) and returns the seconds it took.
double onSmallStack(const std::function<void()>& work) {
    struct Job {
        const std::function<void()>* work;
        double seconds = 0;
    } job{&work};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        const auto started = std::chrono::steady_clock::now();
        (*j->work)();
        j->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return nullptr;
    };
    EXPECT_EQ(pthread_create(&thread, &attr, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    return job.seconds;
}

struct Outcome {
    bool parsed = false;
    std::string content;
    std::string text;
    std::string title;
};

Outcome extract(const std::string& page) {
    Outcome out;
    Gleaner g(page);
    g.allSpecialHandling = true;
    out.parsed = g.parse();
    if (g.articleContent) out.content = g.articleContent->innerHTML();
    if (g.articleContent) out.text = g.innerText(g.articleContent);
    if (g.articleTitle) out.title = g.articleTitle->outerHTML();
    return out;
}

void expectInTime(const std::string& page, double seconds,
                  const std::function<void(const Outcome&)>& check) {
    Outcome out;
    const double took = onSmallStack([&] { out = extract(page); });
    EXPECT_LT(took, seconds * testing::kSlowdown) << "page of " << page.size() << " bytes";
    EXPECT_EQ(html::validUtf8(out.content), out.content);
    check(out);
}

TEST(BadInput, DeepNesting) {
    const std::string text = words(300);
    expectInTime(repeat("<div>", 100000) + "<p>" + text + "</p>" + repeat("</div>", 100000), 60,
                 [&](const Outcome& o) {
                     EXPECT_TRUE(o.parsed);
                     EXPECT_NE(o.content.find(text), std::string::npos);
                 });
    expectInTime(repeat("<div><p>para ", 100000), 60, [](const Outcome& o) {
        EXPECT_TRUE(o.parsed);
        EXPECT_NE(o.text.find("para para para"), std::string::npos);
    });
    expectInTime(repeat("<b><i><span>", 50000) + text, 60, [&](const Outcome& o) {
        EXPECT_TRUE(o.parsed);
        EXPECT_NE(o.content.find(text), std::string::npos);
    });
}

// Tables nested in table cells, each with some text: every cell, row and table is measured by
// the scoring and cleaning passes. The work (nodes walked) grows with the page, not with the
// page times its depth.
TEST(BadInput, NestedTablesAreMeasuredInWorkInLineWithThePage) {
    auto page = [](int tables) {
        std::string out;
        for (int i = 0; i < tables; ++i)
            out += "<table><tr><td>cell " + std::to_string(i) + ", with a few words in it ";
        return out + "<p>" + words(300) + "</p>";
    };
    auto work = [&](int tables) {
        html::nodesWalked = 0;
        const Outcome o = extract(page(tables));
        EXPECT_NE(o.text.find(words(300)), std::string::npos) << tables;
        EXPECT_NE(o.text.find("cell 1, with"), std::string::npos) << tables;
        return html::nodesWalked;
    };
    const uint64_t small = work(40);
    const uint64_t large = work(120);
    // Three times the page: work that grew with its square would be nine times as much.
    EXPECT_LT(large, small * 5) << small << " nodes walked for 40 tables, " << large << " for 120";
}

TEST(BadInput, DeepTreesBuiltByEditsAreWalkedWithoutRecursion) {
    onSmallStack([] {
        auto doc = html::Document::create();
        Element* root = doc->createElement("div");
        Element* e = root;
        for (int i = 0; i < 100000; ++i) {
            Element* child = doc->createElement(i % 2 ? "div" : "span");
            e->appendChild(child);
            e = child;
        }
        e->appendChild(doc->createText("leaf"));
        EXPECT_EQ(root->text(), "leaf");
        const std::string html = root->outerHTML();
        EXPECT_EQ(html.size(), 100000u * 12 + 11 + 4);
        Node* copy = root->clone();
        EXPECT_EQ(copy->outerHTML(), html);
        EXPECT_EQ(root->select("div span div").size(), 50000u);
        EXPECT_EQ(root->getElementsByTag("span").size(), 50000u);
        EXPECT_EQ(e->appendChild(root), nullptr);  // never its own ancestor
        Gleaner g("<p>x</p>");
        EXPECT_EQ(g.innerText(root), "leaf");
    });
}

TEST(BadInput, HugeAttributeValues) {
    const std::string text = words(300);
    expectInTime("<div title=\"" + std::string(10 << 20, 'x') + "\"><p>" + text + "</p></div>", 60,
                 [&](const Outcome& o) { EXPECT_NE(o.content.find(text), std::string::npos); });
    expectInTime("<div class=\"" + repeat("sidebar ", 1 << 20) + "\"><p>" + text + "</p></div>", 60,
                 [&](const Outcome& o) { EXPECT_EQ(o.text, text); });
}

// A hundred thousand siblings: paragraphs scored into the body, divisions that each turn into
// a paragraph, and list items of links.
TEST(BadInput, HundredThousandSiblingParagraphs) {
    expectInTime("<body>" + repeat("<p>" + words(25) + "</p>", 100000) + "</body>", 60,
                 [](const Outcome& o) { EXPECT_GT(o.text.size(), 2500000u); });
}

TEST(BadInput, HundredThousandSiblingDivisions) {
    expectInTime(repeat("<div>ab cd</div>", 100000) + "<p>" + words(300) + "</p>", 60,
                 [](const Outcome& o) { EXPECT_GT(o.text.size(), 500000u); });
}

TEST(BadInput, HundredThousandSiblingLinks) {
    const std::string text = words(300);
    expectInTime("<ul>" + repeat("<li><a href=/x>x</a></li>", 100000) + "</ul><p>" + text + "</p>",
                 60, [&](const Outcome& o) { EXPECT_NE(o.text.find(text), std::string::npos); });
}

TEST(BadInput, UnclosedAndMisnestedTags) {
    expectInTime(repeat("<br", 100000) + repeat("<font", 100000) + repeat("<span", 100000), 60,
                 [](const Outcome& o) { EXPECT_TRUE(o.parsed); });
    const std::pair<const char*, const char*> broken[] = {
        {"<div><p><b><i>text one</div></b> two</i><table><tr><div>fostered</div><td>cell",
         "text one two fostered cell"},
        {"<p>abc<a href=\"x", "abc"},
        {"<ul><li>one<li>two<ol><li>three</ul>four", "one two three four"},
        {"<title>unclosed title", ""},
        {"<p>kept<script>never closed <p>", "kept"},
        {"<p>kept<!-- never closed <p>text", "kept"},
        {"</p></div></body></html>", ""},
        {"<svg><p>out<math><mi><b>x", "outx"},
    };
    for (const auto& c : broken)
        expectInTime(c.first, 5, [&, page = c.first, text = c.second](const Outcome& o) {
            EXPECT_TRUE(o.parsed) << page;
            EXPECT_EQ(o.text, text) << page;
        });
}

TEST(BadInput, BrokenEncodings) {
    expectInTime("<title>t\xff</title><div><p>" + words(300) + "\xc3 \xed\xa0\x80 \x80</p></div>",
                 5, [](const Outcome& o) {
                     EXPECT_TRUE(o.parsed);
                     EXPECT_NE(o.content.find("\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD"),
                               std::string::npos);
                     EXPECT_EQ(o.title, "<h1>t\uFFFD</h1>");
                 });
    Gleaner g(std::string("<p>a\0b</p>", 10));
    EXPECT_EQ(html::validUtf8(g.html), g.html);
    EXPECT_TRUE(g.parse());
}

// A reference past the range of a 32-bit number is one U+FFFD: the text after it is neither cut
// off nor changed, and the content stays valid UTF-8.
TEST(BadInput, ReferencesPastAnIntStandForOneReplacement) {
    expectInTime("<title>t&#7777700000;</title><div><p>" + words(300) +
                     " a&#x80000000;b c&#x80000041;d e&#7777700000f</p></div>",
                 5, [](const Outcome& o) {
                     EXPECT_TRUE(o.parsed);
                     EXPECT_EQ(html::validUtf8(o.content), o.content);
                     EXPECT_NE(o.text.find("a\uFFFDb c\uFFFDd e\uFFFDf"), std::string::npos)
                         << o.text;
                     EXPECT_EQ(o.title, "<h1>t\uFFFD</h1>");
                 });
}

TEST(BadInput, PagesTooLargeForATreeAreRefused) {
    // Distinct formatting elements left open are reopened in every later paragraph: the tree
    // grows with the square of the page.
    std::string page = "<p>";
    for (int i = 0; i < 400; ++i) page += "<b id=b" + std::to_string(i) + ">";
    page += "</p>" + repeat("<p>x", 100000);
    Gleaner* made = nullptr;
    const double took = onSmallStack([&] {
        made = new Gleaner(page);
        EXPECT_FALSE(made->dom);
        EXPECT_FALSE(made->parse());
        EXPECT_FALSE(made->articleContent);
        // Every pass is safe to call without a tree.
        EXPECT_FALSE(made->findArticleContent());
        EXPECT_FALSE(made->buildTitleElement());
        EXPECT_FALSE(made->extractStackExchangeQuestion());
        EXPECT_FALSE(made->extractDeveloperForumThread());
        made->prepareDocument();
        made->flattenCodeTables();
        made->prepareArticle(nullptr);
        made->appendFootnotes(nullptr);
        made->stripScripts(nullptr);
        EXPECT_EQ(made->linkDensity(nullptr), 0.0f);
        EXPECT_EQ(made->classWeight(nullptr), 0);
    });
    delete made;
    EXPECT_LT(took, 60 * testing::kSlowdown);
}

}  // namespace
}  // namespace gleaner
