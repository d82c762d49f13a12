/*
 * Checks the CSS selector engine against small parsed documents. A match list is reduced to a
 * string of element ids, so one comparison covers which elements matched, their order and their
 * number. The first test runs a table of selector forms over one shared page; the second covers
 * searches that start from an element or a list of elements, exclusion, and selector texts that
 * must be refused.
 */
#include <gtest/gtest.h>

#include "gleaner/html/Selector.h"

namespace gleaner::html {
namespace {

// The ids of the matches, in order, joined with spaces.
std::string ids(const std::vector<Element*>& found) {
    std::string out;
    // An element without an id shows as "?", so an unexpected match still changes the string.
    for (const Element* e : found) out += (out.empty() ? "" : " ") + e->attrOr("id", "?");
    return out;
}

TEST(Selector, TheFormsTheExtractorAndFetchServiceUse) {
    // The table is written without a tbody. The HTML parser adds one, which is why the case
    // "table.infobox > tbody > tr:first-child > th" can find h1.
    auto doc = Document::parse(
        "<head><link id=l1 rel=canonical href=/c><link id=l2 rel=stylesheet></head>"
        "<body><div id=d1 class='article-body main'>"
        "<p id=p1 class=a>one</p><p id=p2 class='a b'>two</p><span id=s1 data-x=''>3</span>"
        "<ol><li id=fn1>n</li><li id=fnref2>m</li><li id=xfn>o</li></ol></div>"
        "<div id=d2 class=Main><p id=p3 class=b>four</p></div>"
        "<table id=t1 class=infobox><tr id=r1><th id=h1>x</th></tr><tr id=r2><th id=h2>y</th>"
        "</tr></table></body>");
    ASSERT_TRUE(doc);
    const std::pair<const char*, const char*> cases[] = {
        {"p", "p1 p2 p3"},
        {"P", "p1 p2 p3"},
        {"#p2", "p2"},
        {".a", "p1 p2"},
        {"p.a.b", "p2"},
        {".main", "d1"},  // classes keep their case
        {"div.main p", "p1 p2"},
        {"[data-x]", "s1"},
        {"[DATA-X='']", "s1"},
        {"[id=p3]", "p3"},
        {"[class='a b']", "p2"},
        {"[class=\"a b\"]", "p2"},
        {"li[id^=fn]", "fn1 fnref2"},
        {"[class*='article-body']", "d1"},
        {"[class*=rticle]", "d1"},
        {"[id^='']", ""},  // an empty prefix matches nothing
        {"head > link[rel=canonical]", "l1"},
        {"body > p", ""},
        {"div > p:first-child", "p1 p3"},
        {"table.infobox > tbody > tr:first-child > th", "h1"},
        {"p, #d2, span", "p1 p2 s1 d2 p3"},  // document order, each once
        {"#d1 ol li", "fn1 fnref2 xfn"},
        {"body div > ol > li[id*=fn]", "fn1 fnref2 xfn"},
    };
    for (auto [selector, expected] : cases)
        EXPECT_EQ(ids(doc->select(selector)), expected) << selector;
}

TEST(Selector, ScopeListsExclusionAndInvalidText) {
    auto doc = Document::parse(
        "<div id=a class=answer><p id=x1 class=js-post-body>1</p></div>"
        "<div id=b class='answer accepted-answer'><p id=x2 class=js-post-body>2</p></div>"
        "<div id=c class=answer><p id=x3 class=js-post-body>3</p></div>");
    ASSERT_TRUE(doc);
    Element* b = doc->selectFirst("#b");
    // Inside an element the element itself counts; ancestors above it may satisfy combinators.
    EXPECT_EQ(ids(b->select("div")), "b");
    EXPECT_EQ(ids(b->select("body .js-post-body")), "x2");
    auto answers = doc->select(".answer");
    EXPECT_EQ(ids(answers), "a b c");
    EXPECT_EQ(ids(exclude(answers, ".accepted-answer")), "a c");
    EXPECT_EQ(ids(select(answers, ".js-post-body")), "x1 x2 x3");
    // The roots are taken in list order and a repeated root adds nothing: b, b, a gives x2 once
    // and then x1, although x1 comes first in the document.
    EXPECT_EQ(ids(select({b, b, doc->selectFirst("#a")}, "p")), "x2 x1");

    // Parsing a bad text must fail and leave a message, while the document calls that take the
    // text directly treat it as matching nothing.
    for (const char* bad : {"", "p,", "p >", "[a", "[a~=b]", "p:hover", "#", "a b)", "'x'"}) {
        std::string error;
        EXPECT_FALSE(Selector::parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
        EXPECT_TRUE(doc->select(bad).empty()) << bad;
        EXPECT_EQ(doc->selectFirst(bad), nullptr) << bad;
    }
}

}  // namespace
}  // namespace gleaner::html
