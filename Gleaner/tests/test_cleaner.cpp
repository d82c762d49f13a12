/*
 * Checks the safelist cleaner in three ways: cleaning a string of HTML, judging single link
 * targets, and cleaning a parsed tree in place. The string and tree tests share one small
 * safelist, built by articleCleaner, so their expected markup follows from the tags and attributes
 * listed there. The link test needs no safelist, as it calls isSafeLinkTarget directly.
 */
#include <gtest/gtest.h>

#include "gleaner/html/Cleaner.h"

namespace gleaner::html {
namespace {

// The "*" entry applies to tags without a list of their own: lang stays on a p, while class and
// onclick go.
Cleaner articleCleaner() {
    Safelist s;
    s.tags = {"p", "a", "img", "em"};
    s.attributes["a"] = {"href", "title"};
    s.attributes["img"] = {"src"};
    s.attributes["*"] = {"lang"};
    return Cleaner(s);
}

TEST(Cleaner, KeepsOnlyWhatTheSafelistAllows) {
    const Cleaner cleaner = articleCleaner();
    // Tags off the list are unwrapped and their text stays, but script, style and iframe go with
    // their contents. A refused link or image address costs only the attribute: the a or img
    // itself remains.
    const std::pair<const char*, const char*> cases[] = {
        {"<p lang=en class=x onclick=f()>a <em>b</em></p>", "<p lang=\"en\">a <em>b</em></p>"},
        {"<div><p>kept</p><span>text <b>bold</b></span></div>", "<p>kept</p>text bold"},
        {"<p>a<script>alert(1)</script><style>p{}</style><!-- c -->b</p>", "<p>ab</p>"},
        {"<a href='https://x.org/a' title=t target=_blank>x</a>",
         "<a href=\"https://x.org/a\" title=\"t\">x</a>"},
        {"<a href='javascript:alert(1)'>x</a>", "<a>x</a>"},
        {"<img src='data:image/png;base64,AAAA'><img src=/rel.png>", "<img><img src=\"/rel.png\">"},
        {"<iframe src=https://x.org>inner</iframe><p>after</p>", "<p>after</p>"},
    };
    for (auto [html, expected] : cases) EXPECT_EQ(cleaner.clean(html), expected) << html;
}

TEST(Cleaner, LinkTargets) {
    // Targets without a scheme pass, even the empty one. Letter case, a leading control character,
    // and tabs or newlines within the scheme must not change the verdict.
    const std::pair<const char*, bool> cases[] = {
        {"http://x.org", true},
        {"HTTPS://x.org/p?q#f", true},
        {"mailto:a@b.c", true},
        {"/path", true},
        {"page.html", true},
        {"../up", true},
        {"#fn1", true},
        {"//cdn.x.org/a", true},
        {"?q=1", true},
        {"", true},
        {"javascript:alert(1)", false},
        {" \tJaVa\nScRiPt:alert(1)", false},
        {"java\tscript:x", false},
        {"vbscript:x", false},
        {"data:text/html,x", false},
        {"file:///etc/passwd", false},
        {"ftp://x.org", false},
        {"\x01javascript:x", false},
    };
    for (auto [target, safe] : cases) EXPECT_EQ(isSafeLinkTarget(target), safe) << target;
}

TEST(Cleaner, CleansATreeInPlace) {
    auto doc =
        Document::parse("<div id=root><section><p>a<a href=vbscript:x>b</a></p></section></div>");
    ASSERT_TRUE(doc);
    Element* root = doc->selectFirst("#root");
    // The element passed in survives with its id although div is not on the list; only what is
    // below it is filtered, so the section is unwrapped.
    articleCleaner().clean(*root);
    EXPECT_EQ(root->outerHTML(), "<div id=\"root\"><p>a<a>b</a></p></div>");
}

}  // namespace
}  // namespace gleaner::html
