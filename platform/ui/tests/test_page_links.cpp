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

}  // namespace
