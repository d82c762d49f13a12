/*
 * Checks the Markdown clean-up and the reversal of rendered CriticMarkup by comparing whole output
 * strings. Two tables feed the two main functions, and direct calls cover code spans, the smaller
 * helpers and a large text. Comparisons are exact, so one blank line or newline too many fails a
 * row. The tests share no changeable state and can run in any order.
 */
#include "app/processing/TextCleaning.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {
struct Case {
    const char* name;
    QString text, expected;
};

// Adds a character by its code, outside the literal, because a hex escape swallows the hex digits
// after it: \x08b would be one escape, not 0x08 followed by b. It holds a single UTF-16 unit, so
// the emoji, which needs two, is built from UTF-8 instead.
QString ch(char16_t u) {
    return QString(QChar(u));
}
}  // namespace

TEST(MarkdownCleaning, NormalisesTheText) {
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 0x08 and 0x0E go while 0x0B and 0x0C between them stay, so removal cannot be one unbroken
    // range. A line directly after a list item counts as part of the list: the closing newline
    // comes behind "After", not behind "- b". Table cells are padded to the three characters of
    // the --- row.
    const QList<Case> cases = {
        {"line ends and heading spacing", "Text\r\n# Title\r\nMore", "Text\n# Title\n\nMore"},
        {"lone carriage returns", "a\rb", "a\nb"},
        {"empty heading emptied", "x\n##\ny", "x\n\ny"},
        {"seven hashes are no heading", "####### x\ny", "####### x\ny"},
        {"curly quotes made straight",
         QString::fromUtf8("\xE2\x80\x9Cquoted\xE2\x80\x9D it\xE2\x80\x99s"), "\"quoted\" it's"},
        {"no-break space becomes a blank", "a" + ch(0x00A0) + "b", "a b"},
        {"control characters removed",
         "a" + ch(0x01) + ch(0x08) + "b" + ch(0x0E) + ch(0x1F) + "c" + ch(0x7F) + ch(0x9F) + "d",
         "abcd"},
        {"tab, vertical tab, form feed and emoji kept",
         "a\tb" + ch(0x0B) + "c" + ch(0x0C) + "d" + emoji,
         "a\tb" + ch(0x0B) + "c" + ch(0x0C) + "d" + emoji},
        {"a list is set off and continued", "Intro\n- a\n- b\nAfter", "Intro\n\n- a\n- b\nAfter\n"},
        {"a list at the end", "Intro\n- a", "Intro\n\n- a\n"},
        {"a blank line ends the list", "1. a\n2. b\n\nNext", "\n1. a\n2. b\n\nNext"},
        {"empty links removed, empty images kept", "a [](x.html) b [][3] c ![](x.png)",
         "a  b  c ![](x.png)"},
        {"runs of blank lines", "a\n\n\n\n\nb", "a\n\nb"},
        {"a fenced block is set apart", "a\n```\ncode\n```\nb", "a\n\n```\ncode\n```\n\nb"},
        {"reference definitions set apart", "Text\n[1]: a.html\nMore",
         "Text\n\n[1]: a.html\n\nMore"},
        {"adjacent definitions stay together", "Text\n[1]: a\n[2]: b", "Text\n\n[1]: a\n[2]: b"},
        {"tables aligned", "|a|b|\n|---|---|\n|1|2|",
         "| a   | b   |\n| --- | --- |\n| 1   | 2   |"},
        {"syntax-error spans unwrapped",
         "x <span class=\"vtsyntaxerror vtmissingfile\" data-x=\"1\">bad</span> y", "x bad y"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stringByCleaningMarkdown(c.text), c.expected) << c.name;
    EXPECT_EQ(stringByCleaningMarkdown(QString()), "");
    // A null QString compares equal to "", so the line above cannot tell the two apart; this one
    // requires a result that is empty but not null.
    EXPECT_FALSE(stringByCleaningMarkdown(QString()).isNull());
}

TEST(MarkdownCleaning, CodeIsLeftAsItIs) {
    const QString curly = QString::fromUtf8("\xE2\x80\x9Cq\xE2\x80\x9D");
    const QString nbsp = ch(0x00A0);
    // The fence still gets its newline before and after, even at the edges of the text. Only the
    // lines inside are exempt.
    EXPECT_EQ(stringByCleaningMarkdown("```\n" + curly + nbsp + "\n# not a heading\n```"),
              "\n```\n" + curly + nbsp + "\n# not a heading\n```\n");
    // The same curly text stands inside and outside the span, and just the outer one becomes
    // straight.
    EXPECT_EQ(stringByCleaningMarkdown("say `" + curly + " [](x)` and " + curly),
              "say `" + curly + " [](x)` and \"q\"");
    // Text that happens to read like a placeholder keeps its place.
    EXPECT_EQ(stringByCleaningMarkdown("`a` __CODE_SPAN__ `b`"), "`a` __CODE_SPAN__ `b`");
}

TEST(MarkdownCleaning, HelpersOnTheirOwn) {
    // Three blanks of indent are allowed and a fourth is not. Something must also follow the
    // colon.
    EXPECT_TRUE(VTIsReferenceDefinitionLine("   [id]: http://x"));
    EXPECT_FALSE(VTIsReferenceDefinitionLine("    [id]: http://x"));
    EXPECT_FALSE(VTIsReferenceDefinitionLine("[id]:"));
    EXPECT_FALSE(VTIsReferenceDefinitionLine(""));
    // Only the link itself goes, so the blanks on both sides of [][12] remain and stand next to
    // each other.
    EXPECT_EQ(VTRemoveEmptyMarkdownLinks("[](a) ![](b) [][12] [x](c)"), " ![](b)  [x](c)");
    EXPECT_EQ(VTSeparateReferenceDefinitions("[1]: a"), "[1]: a");
    EXPECT_EQ(VTSeparateReferenceDefinitions(""), "");
}

TEST(MarkdownCleaning, RenderedCriticMarkupTurnsBack) {
    // A substitution needs the data-subout of the deletion to equal the id of the insertion. With
    // sub1 and sub2 neither element is converted, not even to the plain {--o--} and {++n++} forms.
    // Comment text comes from data-comment where present, and entities are decoded in one pass:
    // &amp;lt; gives &lt; and not <.
    const QList<Case> cases = {
        {"addition", "<ins class=\"crit\">new</ins>", "{++new++}"},
        {"deletion", "<del class=\"crit\">old</del>", "{--old--}"},
        {"substitution",
         "<del class=\"crit\" data-subout=\"sub1\">old</del><ins class=\"crit\" "
         "id=\"sub1\">new</ins>",
         "{~~old~>new~~}"},
        {"substitution pieces of different numbers stay",
         "<del class=\"crit\" data-subout=\"sub1\">o</del><ins class=\"crit\" id=\"sub2\">n</ins>",
         "<del class=\"crit\" data-subout=\"sub1\">o</del><ins class=\"crit\" id=\"sub2\">n</ins>"},
        {"highlight span", "<span class=\"critic critichighlight\">hi</span>", "{==hi==}"},
        {"highlight mark", "<mark class=\"crit\">hi</mark>", "{==hi==}"},
        {"comment span", "<span class=\"critic criticcomment\">a <b> note</span>",
         "{>>a <b> note<<}"},
        {"inline comment decoded",
         "<mark class=\"crit\">x</mark><span class=\"critic criticcomment inline\" "
         "data-comment=\"a &amp; &quot;b&quot; &lt;c&gt; &#39;d&#39;\">&dagger;</span>",
         "{==x==}{>>a & \"b\" <c> 'd'<<}"},
        {"decoded once only",
         "<span class=\"critic criticcomment inline\" data-comment=\"&amp;lt;\">&dagger;</span>",
         "{>>&lt;<<}"},
        {"block comment",
         "<div class=\"criticcomment-block\"><span class=\"critic criticcomment\" "
         "data-comment=\"Fix &quot;this&quot;\"></span></div>",
         "{>>Fix \"this\"<<}"},
        {"multi-line addition", "<ins class=\"crit\">a\n\nb</ins>", "{++a\n\nb++}"},
        {"plain HTML stays", "<ins>x</ins> <del>y</del>", "<ins>x</ins> <del>y</del>"},
        {"unclosed element stays", "<ins class=\"crit\">open", "<ins class=\"crit\">open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByReversingCriticMarkupRendering(c.text), c.expected) << c.name;
}

TEST(MarkdownCleaning, LargeInputStaysLinear) {
    QString text = "# Title\n";
    for (int i = 0; i < 20000; ++i) text += QString("- item %1 with `code` and [link](u)\n").arg(i);
    text += QString(1024 * 1024, u'w');
    const QString cleaned = stringByCleaningMarkdown(text);
    // The heading and the list both ask for a blank line here, and one serves both.
    EXPECT_TRUE(cleaned.startsWith("# Title\n\n- item 0 with `code` and [link](u)\n"));
    // The long run follows the last item directly, so it belongs to the list and receives the
    // list's closing newline.
    EXPECT_TRUE(cleaned.endsWith(QString(1000, u'w') + "\n"));
}
