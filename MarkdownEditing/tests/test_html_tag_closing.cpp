// Completing the closing tag after "<" and "/": the open-element scan with its comment, code
// span and fence shields, void and self-closed elements, quoted attribute values.
#include <gtest/gtest.h>

#include "MarkdownEditing/HTMLTagClosing.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

TEST(HTMLTagClosing, SlashAfterLessThan) {
    const std::pair<const char*, const char*> cases[] = {
        {"<div><p>x<‸", "<div><p>x</p>‸"},
        {"<div><p>x</p><‸", "<div><p>x</p></div>‸"},
        {"<DIV>a<‸", "<DIV>a</DIV>‸"},
        {"<DIV>a<p></div><‸", "∅"},  // a closing tag matches its opening tag in any case
        {"<div>text<‸>", "<div>text</div>‸"},
        {"<div>text<‸>more", "<div>text</div>‸more"},
        {"<br><img src=x.png><‸", "∅"},
        {"<div><input/><my-tag />x<‸", "<div><input/><my-tag />x</div>‸"},
        {"<div><span></div><‸", "∅"},
        {"<div>\n```\n<‸", "∅"},
        {"<div>\n```\n<p>\n```\n<‸", "</div>‸"},
        {"<div>\n```\n~~~\n<‸", "∅"},  // a tilde fence does not close a backtick fence
        {"<div>\n```\nx\n```html\n<‸", "<div>\n```\nx\n```html\n</div>‸"},
        {"<div>\n```<‸\nx\n```", "∅"},  // no fence line: a code span closed later
        {"<div>\n```<‸", "<div>\n```</div>‸"},  // ...and an unclosed run is no span
        {"`<div>` <‸", "∅"},
        {"<p>`<div>` <‸", "<p>`<div>` </p>‸"},
        {"<div>`a <‸ b`", "∅"},
        {"<!-- <div> --> <‸", "∅"},
        {"<div><!-- x <‸", "∅"},
        {"<div><!-- x --><‸", "<div><!-- x --></div>‸"},
        {"<div title=\"a > b\">x<‸", "<div title=\"a > b\">x</div>‸"},
        {"<div title='a > b' class=x>x<‸", "<div title='a > b' class=x>x</div>‸"},
        {"<div><a href=\"x<‸", "<div><a href=\"x</div>‸"},
        {"<!DOCTYPE html><html><‸", "<!DOCTYPE html><html></html>‸"},
        {"<?xml version=\"1.0\"?><svg><‸", "<?xml version=\"1.0\"?><svg></svg>‸"},
        {"x < y <‸", "∅"},
        {"<div>x < y <‸", "<div>x < y </div>‸"},
        {"<div><p\n class=a>x<‸", "<div><p\n class=a>x</p>‸"},
        {"<div><p class=a\n```\n<‸", "∅"},  // the fence ends the unfinished tag and shields
        {"<div></span><‸", "<div></span></div>‸"},  // a stray closing tag is ignored
        {"<ul><li>a<li>b</ul><‸", "∅"},
        {"<div>\r\n```\r\n<‸", "∅"},
        {"<div>\r```\r<p>\r```\r<‸", "<div>\r```\r<p>\r```\r</div>‸"},
        {"<div>a<‸</div>", "<div>a</div>‸</div>"},  // text after the caret is never read
        {"<‸", "∅"},
        {"‸", "∅"},
    };
    for (const auto& [marked, expected] : cases) {
        const EditingContext ctx = context(QString(marked));
        QString want(expected);
        // Cases written as "</div>‸" give only the completed tail after the text before "<".
        if (want.startsWith("</") && !QString(marked).startsWith("</")) {
            const qsizetype lt = ctx.selectedRange.location - 1;
            want = ctx.text.left(lt) + want + ctx.text.mid(ctx.selectedRange.location);
        }
        EXPECT_EQ(applied(ctx, HTMLTagClosing::edit("/", ctx)), want) << marked;
    }
}

TEST(HTMLTagClosing, OnlyASlashWithoutSelection) {
    const EditingContext caret = context("<div><‸");
    EXPECT_TRUE(HTMLTagClosing::edit("/", caret));
    for (const QString typed : {"//", "a", "", "\\"})
        EXPECT_FALSE(HTMLTagClosing::edit(typed, caret)) << typed.toStdString();
    EXPECT_FALSE(HTMLTagClosing::edit("/", context("<div>⟨<⟩")));
    EXPECT_FALSE(HTMLTagClosing::edit("/", context("<div>x‸")));
}

TEST(HTMLTagClosing, OpenElementsAndTokens) {
    using HTMLTagClosing::OpenElements;
    using HTMLTagClosing::TagToken;
    using Kind = TagToken::Kind;
    const QString text = "<a><b x='1'><br><c/>";
    EXPECT_EQ(HTMLTagClosing::openElements(text, text.size()), (OpenElements{{"a", "b"}, false}));
    EXPECT_EQ(HTMLTagClosing::openElements("<a><!-- x", 6), (OpenElements{{"a"}, true}));
    EXPECT_EQ(HTMLTagClosing::openElements("<a><!-- x", 3), (OpenElements{{"a"}, true}));
    EXPECT_EQ(HTMLTagClosing::innermostOpenElement("<a><b>", 99), "b");
    EXPECT_FALSE(HTMLTagClosing::innermostOpenElement("<a><b>", -5));

    EXPECT_EQ(HTMLTagClosing::scanTag(0, "<p>", 3), (TagToken{Kind::opening, "p", 3}));
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "<HR>", 4), (TagToken{Kind::empty, "HR", 4}));
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "</p >", 5), (TagToken{Kind::closing, "p", 5}));
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "</p >", 4).kind, Kind::noTag);  // stops at the limit
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "<p a=\"x", 7).kind, Kind::stop);
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "<p a=\"x\" b", 10), (TagToken{Kind::skip, {}, 8}));
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "<p a `x`>", 9), (TagToken{Kind::skip, {}, 5}));
    EXPECT_EQ(HTMLTagClosing::scanTag(0, "<1>", 3).kind, Kind::noTag);
    EXPECT_EQ(HTMLTagClosing::voidElements().size(), 14);
    EXPECT_TRUE(HTMLTagClosing::voidElements().contains("param"));
}
