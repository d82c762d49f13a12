#include <QString>
#include <gtest/gtest.h>

#include "platform/ui/PageLinks.h"
#include "tests/support/CostGrowth.h"

namespace {

// A large rendered page costs one parse: hostile markup (links never closed, nesting deeper
// than the parse keeps, quotes and comments never ended) grows no faster than its size.
TEST(PageLinks, TheLinksOfALargeOrHostilePageAreFoundInLinearTime) {
    struct Case {
        const char* what;
        const char* unit;  // repeated n times
        const char* tail;
    };
    const Case cases[] = {
        {"ordinary links", "<p>Text <a href=\"https://example.com/a?x=1&amp;y=2\">a link</a> and more.</p>\n", ""},
        {"links never closed", "<a href=#x><b><i>", ""},
        {"nesting deeper than kept", "<div><span><a href=/x>", ""},
        {"an attribute value never ended", "<span title=\" href=http://h/ ", ""},
        {"a comment never ended", "<!-- <a href=http://h/> ", ""},
        {"tables in links", "<table><tr><td><a href=/t>", "</table>"},
        {"frames of their own pages", "<iframe srcdoc=\"<a href=&quot;/f&quot;>f</a><iframe srcdoc='<a href=/g>'></iframe>\"></iframe>", ""},
        {"a srcdoc never ended", "<iframe srcdoc=\"<a href=/f> ", ""},
    };
    for (const Case& c : cases) {
        const auto work = [&c](int n) {
            QString page;
            page.reserve(n * int(qstrlen(c.unit)) + 16);
            for (int i = 0; i < n; ++i) page += QLatin1String(c.unit);
            page += QLatin1String(c.tail);
            volatile qsizetype found = platform::pageLinkTargets(page).size();
            (void)found;
        };
        EXPECT_TRUE(testsupport::growsLinearly(work, 500, 16)) << c.what;
    }
    // What an ordinary page holds, in order.
    EXPECT_EQ(platform::pageLinkTargets("<p><a href=\"https://example.com/a?x=1&amp;y=2\">a</a>"
                                        "<map><area href=b.html></map><a name=n>no link</a></p>"),
              QStringList({"https://example.com/a?x=1&y=2", "b.html"}));
}

// The page of a frame's srcdoc is the document's page too: what it links to is found where the
// frame stands, with the attribute's entities decoded and then the inner page's own, frames in
// frames included; a srcdoc the page's tree does not hold, or one nested too deep, adds nothing.
TEST(PageLinks, TheLinksOfAFramesOwnPageAreTheDocuments) {
    // `page` as a srcdoc attribute's value, `depth` times over.
    const auto framed = [](QString page, int depth) {
        for (int i = 0; i < depth; ++i)
            page = "<iframe srcdoc=\"" + page.replace("&", "&amp;").replace("\"", "&quot;") + "\"></iframe>";
        return page;
    };
    const QString link = "<a href=\"https://example.com/in?a=1&amp;b=2\">in</a>";
    const struct {
        const char* what;
        QString page;
        QStringList links;
        QStringList references;
    } cases[] = {
        {"a frame's link", framed(link, 1), {"https://example.com/in?a=1&b=2"}, {"https://example.com/in?a=1&b=2"}},
        {"in page order", "<a href=/one>1</a>" + framed("<a href=/two>2</a><img src=p.png>", 1) + "<a href=/three>3</a>",
         {"/one", "/two", "/three"}, {"/one", "/two", "p.png", "/three"}},
        {"four frames deep", framed(link, 4), {"https://example.com/in?a=1&b=2"}, {"https://example.com/in?a=1&b=2"}},
        {"five frames deep", framed(link, 5), {}, {}},
        {"an SVG link in a frame", framed("<svg><a xlink:href=\"https://example.com/s\"><text>s</text></a></svg>", 2),
         {"https://example.com/s"}, {"https://example.com/s"}},
        {"a legacy frame", "<frameset><frame srcdoc=\"<a href=/legacy>l</a>\"></frameset>", {"/legacy"}, {"/legacy"}},
        {"a frame inside a template", "<template>" + framed(link, 1) + "</template>", {}, {}},
        {"a frame inside noscript", "<p>x</p><noscript>" + framed(link, 1) + "</noscript>", {}, {}},
        {"a srcdoc's text only names one", framed("<p title='href=https://example.com/t'>&lt;a href=/x&gt;</p><!-- <a href=/c> -->", 1), {}, {}},
        {"srcdoc on another element", "<div srcdoc=\"<a href=/d>d</a>\"></div>", {}, {}},
    };
    for (const auto& c : cases) {
        const platform::PageTargets targets = platform::pageTargets(c.page);
        EXPECT_EQ(targets.links, c.links) << c.what;
        EXPECT_EQ(targets.references, c.references) << c.what;
    }
}

}  // namespace
