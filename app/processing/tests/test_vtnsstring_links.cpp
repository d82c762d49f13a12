/*
 * Exercises the rewriting of Markdown links between the inline form and the numbered reference
 * form, in both directions. It also covers the helpers that build one inline link and that swap
 * code for placeholders and back, so that links inside code stay untouched. A user setting decides
 * whether the conversion to inline links is applied to generated text. The final test runs a large
 * text through both directions and expects it back unchanged.
 */
#include "app/processing/LinkRewriting.h"
#include "platform/core/UserDefaults.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {
struct Case {
    const char* name;
    QString text, expected;
};
}  // namespace

TEST(LinkConversions, InlineLinksBecomeNumberedReferences) {
    // Numbers start at 1 and follow the first appearance of each address; a repeated address
    // reuses its number. The definitions are added at the end, one per line, and carry the title,
    // so the text keeps just the number. A leading "@" is dropped from the address unless nothing
    // would remain.
    const QList<Case> cases = {
        {"same url shares a number", "[a](a.html) and [b](a.html)",
         "[a][1] and [b][1]\n[1]: a.html"},
        {"numbers by first appearance", "[b](b.html) [a](a.html) [c](b.html)",
         "[b][1] [a][2] [c][1]\n[1]: b.html\n[2]: a.html"},
        {"image", "![pic](p.png)", "![pic][1]\n[1]: p.png"},
        {"handle loses its at sign", "[me](@handle)", "[me][1]\n[1]: handle"},
        {"a lone at sign stays", "[at](@)", "[at][1]\n[1]: @"},
        {"title stays in the definition", "[t](a.html \"T\")", "[t][1]\n[1]: a.html \"T\""},
        {"span in the link text", "[`x` y](u)", "[`x` y][1]\n[1]: u"},
        {"code span left alone", "`[a](u)` and [b](v)", "`[a](u)` and [b][1]\n[1]: v"},
        {"fenced block left alone", "```\n[a](u)\n```\n[b](v)", "```\n[a](u)\n```\n[b][1]\n[1]: v"},
        {"url holding code stays", "[a](`u`)", "[a](`u`)"},
        {"unbalanced brackets", "[a](b and [x] a](b", "[a](b and [x] a](b"},
        {"nothing to convert", "plain", "plain"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByConvertingInlineMarkdownLinksToReferenceLinks(c.text), c.expected)
            << c.name;
}

TEST(LinkConversions, ReferencesBecomeInlineLinks) {
    // A reference can stand before its definition and the later of two definitions wins, so all
    // definitions must be known before the first link is written. A definition leaves together
    // with one line end: "[t][1]\n\n[1]: ..." keeps one of its two. Ids beginning with "^" are
    // footnotes and stay, as do definitions inside code.
    const QList<Case> cases = {
        {"definition dropped, blank line kept", "[t][1]\n\n[1]: <a.html> \"T\"",
         "[t](a.html \"T\")\n"},
        {"id matched ignoring case", "[T][ID]\n[id]: u", "[T](u)"},
        {"empty id uses the text", "[x][]\n[x]: u", "[x](u)"},
        {"image", "![p][a]\n[a]: p.png", "![p](p.png)"},
        {"unknown reference stays", "[x][nope]", "[x][nope]"},
        {"unknown empty reference stays", "[x][]", "[x][]"},
        {"later definition wins", "[t][a]\n[a]: u1\n[a]: u2", "[t](u2)"},
        {"indented definition", "[t][a]\n   [a]:   u  ", "[t](u)"},
        {"title with blank url part", "[t][a]\n[a]: u   \"Ti tle\"  ", "[t](u \"Ti tle\")"},
        {"carriage returns", "[t][a]\r\n[a]: u\r\n", "[t](u)\n"},
        {"footnote definitions stay", "Text[^1] and [l][a]\n\n[^1]: A note.\n[a]: u",
         "Text[^1] and [l](u)\n\n[^1]: A note."},
        {"definition in a fence stays", "```\n[a]: u\n```\n[t][a]", "```\n[a]: u\n```\n[t][a]"},
        {"reference in a code span stays", "`[t][a]` [s][a]\n[a]: u", "`[t][a]` [s](u)"},
        {"definition holding code stays", "[t][a]\n[a]: `u`", "[t][a]\n[a]: `u`"},
        {"unbalanced brackets", "[a][b\n[c]]: x ]", "[a][b\n[c]]: x ]"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByConvertingReferenceMarkdownLinksToInlineLinks(c.text), c.expected)
            << c.name;
}

TEST(LinkConversions, InlineLinkForOneReference) {
    // Each entry holds id, address and title. The key is written "Home" but asked for as "home",
    // so the lookup must ignore case. An empty title leaves out the quotes, and an empty id falls
    // back to the link text. An unknown id gives the reference back as it was written.
    VTReferenceDefinitions defs;
    defs.insert("Home", {"Home", "h.html", "Start"});
    defs.insert("plain", {"plain", "p.html", ""});
    EXPECT_EQ(VTInlineLinkForReference("!", "x", "home", defs), "![x](h.html \"Start\")");
    EXPECT_EQ(VTInlineLinkForReference("", "plain", "", defs), "[plain](p.html)");
    EXPECT_EQ(VTInlineLinkForReference("", "x", "none", defs), "[x][none]");
    EXPECT_EQ(VTInlineLinkForReference("", "x", "", defs), "[x][]");
}

TEST(LinkConversions, HeldCodeComesBackInPlace) {
    // "held" is the text with its placeholders; the two lists hold what was taken out, with the
    // last occurrence first.
    struct HoldCase {
        const char* name;
        QString text, held;
        QStringList blocks, spans;
    };
    // Blocks are taken out before spans, so a held span may contain a block placeholder, as in "`a
    // __CODE_BLOCK__ c`". Placeholder text that was already there is held as itself; otherwise the
    // lists would be one short and later code would land in the wrong place. In the unclosed fence
    // the third backtick pairs with the fourth, leaving two in the text.
    const QList<HoldCase> cases = {
        {"blocks last first, then spans",
         "```A```x~~~B~~~ `s` `t`",
         "__CODE_BLOCK__x__CODE_BLOCK__ __CODE_SPAN__ __CODE_SPAN__",
         {"~~~B~~~", "```A```"},
         {"`t`", "`s`"}},
        {"a block inside a span",
         "`a ```b``` c`",
         "__CODE_SPAN__",
         {"```b```"},
         {"`a __CODE_BLOCK__ c`"}},
        {"placeholder text already there",
         "say __CODE_SPAN__ and `x`",
         "say __CODE_SPAN__ and __CODE_SPAN__",
         {},
         {"`x`", "__CODE_SPAN__"}},
        {"placeholder text inside a block",
         "```\n__CODE_BLOCK__\n``` __CODE_BLOCK__",
         "__CODE_BLOCK__ __CODE_BLOCK__",
         {"__CODE_BLOCK__", "```\n__CODE_BLOCK__\n```"},
         {}},
        {"unclosed fence", "``` open and ` tick", "``__CODE_SPAN__ tick", {}, {"` open and `"}},
    };
    for (const HoldCase& c : cases) {
        QStringList blocks, spans;
        const QString held = VTHoldCodeBlocksAndSpans(c.text, &blocks, &spans);
        EXPECT_EQ(held, c.held) << c.name;
        EXPECT_EQ(blocks, c.blocks) << c.name;
        EXPECT_EQ(spans, c.spans) << c.name;
        // Restoring has to put spans back before blocks, because a block's placeholder may come
        // back inside a span. The lists are used from their end, as the first placeholder belongs
        // to the last entry.
        EXPECT_EQ(VTRestoreHeldCodeBlocksAndSpans(held, blocks, spans), c.text) << c.name;
    }
    // Placeholders without held text stay; held text without a placeholder is dropped.
    EXPECT_EQ(VTRestoreHeldCodeBlocksAndSpans("__CODE_SPAN__ __CODE_SPAN__", {}, {"`a`"}),
              "`a` __CODE_SPAN__");
    EXPECT_EQ(VTRestoreHeldCodeBlocksAndSpans("none", {"```x```"}, {}), "none");
}

TEST(LinkConversions, QuorlinOutputFollowsTheSetting) {
    const QString markdown = "[t][1]\n[1]: u";
    EXPECT_EQ(stringByApplyingQuorlinLinkPreferences(QString()), "");
    // The comparison above would also accept a null string, so this check is what demands an empty
    // one that is not null.
    EXPECT_FALSE(stringByApplyingQuorlinLinkPreferences(QString()).isNull());
    EXPECT_EQ(stringByApplyingQuorlinLinkPreferences(markdown), markdown);
    // The check above relies on the setting being off, so it has to run before this line.
    platform::UserDefaults::standardUserDefaults().setBool(true, "quorlinInlineLinks");
    EXPECT_EQ(stringByApplyingQuorlinLinkPreferences(markdown), "[t](u)");
}

TEST(LinkConversions, LongLinesAndManyLinks) {
    QString text;
    // The remainder limits 20000 links to 100 addresses, so the link l100 shares number 1 with l0
    // and the last definition is "[100]: u99.html". The run of "x" then adds about a million
    // characters to the same line.
    for (int i = 0; i < 20000; ++i) text += QString("[l%1](u%2.html) ").arg(i).arg(i % 100);
    text += QString(1024 * 1024, u'x');
    const QString refs = stringByConvertingInlineMarkdownLinksToReferenceLinks(text);
    EXPECT_TRUE(refs.endsWith("\n[100]: u99.html"));
    EXPECT_TRUE(refs.startsWith("[l0][1] [l1][2] "));
    // The exact text can come back because these links have no title or leading "@", and the
    // definitions disappear together with the line ends that were added for them.
    const QString back = stringByConvertingReferenceMarkdownLinksToInlineLinks(refs);
    EXPECT_EQ(back, text);
}
