#include <gtest/gtest.h>

#include <QList>

#include "app/document/HTMLEntityEscaping.h"

namespace {

TEST(HTMLEntities, UnescapingDecodesOnceAndKeepsWhatNamesNothing) {
    struct Case {
        QString in, out;
    };
    const QList<Case> cases{
        {"&amp; &lt; &gt; &quot; &apos;", "& < > \" '"},
        {"a&nbsp;b", QStringLiteral("a\u00A0b")},
        {"&#65;&#x42;&#X43;&#x1F600;", QStringLiteral("ABC\U0001F600")},
        {"&eacute;&euro;", QStringLiteral("\u00E9\u20AC")},
        // One pass: an escaped ampersand does not start a second entity.
        {"&amp;lt; &amp;#65;", "&lt; &#65;"},
        // Nothing usable to decode: left as written.
        {"&#0; &#xD800; &#x110000; &#; &#1a; &bogus; & ;",
         "&#0; &#xD800; &#x110000; &#; &#1a; "
         "&bogus; & ;"},
        {"R&D", "R&D"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTHTMLEntities::stringByUnescapingFromHTML(c.in), c.out) << c.in.toStdString();
}

// The ";" of an entity is looked for only as far as an entity's name reaches: a hostile text of
// ampersands and no semicolon is read once, not once for each ampersand.
TEST(HTMLEntities, ATextOfAmpersandsWithoutSemicolonsIsReadOnce) {
    const QString ampersands(2'000'000, u'&');
    EXPECT_EQ(VTHTMLEntities::stringByUnescapingFromHTML(ampersands + "x&lt;"), ampersands + "x<");
    EXPECT_EQ(VTHTMLEntities::stringByUnescapingFromHTML(ampersands), ampersands);
}

TEST(HTMLEntities, AttributeEscapingCoversOnlyWhatEndsAnAttribute) {
    EXPECT_EQ(VTHTMLEntities::stringByEscapingForAttribute("a&b \"c\" <d> 'e'"),
              "a&amp;b &quot;c&quot; &lt;d&gt; 'e'");
    EXPECT_EQ(VTHTMLEntities::stringByEscapingForAttribute("&amp;"), "&amp;amp;");
    EXPECT_EQ(VTHTMLEntities::stringByEscapingForAttribute(""), "");
}

}  // namespace
