/*
 * Covers the helpers that derive a short title from a document, wrap Markdown at a width and tidy
 * small strings. Guessing a title combines the steps tested separately here: it picks a line,
 * reduces its Markdown to plain text and shortens the result to the given length. Expected values
 * are exact strings, so blanks and line feeds count. Lengths are in UTF-16 units, which is why the
 * cutting tests use emoji to catch a split surrogate pair.
 */
#include "app/processing/TextHelpers.h"
#include "app/processing/Titles.h"
#include "app/processing/Wrapping.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetricsF>

#include "tests/support/QtPrinters.h"
#include "tests/support/TimeBounds.h"

using namespace VTNSString;

namespace {

struct TitleCase {
    const char* name;
    QString text;
    // nullopt means that no title was found, which is a different answer from an empty title.
    std::optional<QString> expected;
};

}  // namespace

// Front matter or a metadata block that holds a title wins over any heading. Without one, a level
// one heading wins even over earlier text, and otherwise an earlier candidate such as a level two
// heading or a plain line is used. A metadata block counts only if a blank line or the end of the
// text follows it, so "Title: My Doc" directly above ordinary text is itself a plain first line.
TEST(VTNSStringTitles, GuessFromMetadataHeadingsAndParagraphs) {
    const QList<TitleCase> cases = {
        {"quoted front matter title", "---\ntitle: \"Hello World\"\nauthor: x\n---\n# Other",
         "Hello World"},
        {"single quotes", "---\nTitle: 'A b'\n---\n", "A b"},
        {"unclosed front matter is text", "---\nfoo: bar\n\n# Heading", "Heading"},
        {"empty front matter", "---\n---\nFirst line", "First line"},
        {"front matter without title", "---\nauthor: x\n...\nPara", "Para"},
        {"metadata block", "Title: My Doc\nAuthor: Me\n\nBody", "My Doc"},
        {"metadata with continuation", "Title: A\n    continued\nAuthor: b\n\nX", "A"},
        {"metadata at the end of the text", "Author: b\ntitle: Last", "Last"},
        {"no metadata block: first line", "Title: My Doc\nJust text\n\nMore", "Title: My Doc"},
        {"metadata without title", "Author: Me\nDate: x\n\n# H", "H"},
        {"level two is a candidate", "## Sub\n\ntext", "Sub"},
        {"a later level one wins", "Intro para\n\n## Two\n\n# Real", "Real"},
        {"underlined heading", "My Title\n=====\n\ntext", "My Title"},
        {"underlined list item is no heading", "- item\n===\n", "item"},
        {"fenced headings ignored", "```\n# Not\n```\n# Yes", "Yes"},
        {"four backticks not closed by three", "````\n# A\n```\n# B\n````\n# C", "C"},
        {"html heading", "<h1 class=\"x\">Html <em>T</em></h1>", "Html T"},
        {"comments removed", "<!-- # Hidden -->\n# Shown", "Shown"},
        {"rules and separators skipped", "***\n|---|---|\nreal", "real"},
        {"line endings", "Title: A\r\n\r\nb", "A"},
        {"nothing", " \n\t\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"only the first 20,000 characters", QString(20000, ' ') + "# Late", std::nullopt},
    };
    // In the last case 20,000 blanks fill the whole searched stretch, so the heading behind them
    // is not seen and the result is nullopt.
    for (const TitleCase& c : cases) {
        EXPECT_EQ(stringByGuessingTitleWithMaxLength(c.text, 60), c.expected) << c.name;
    }
}

TEST(VTNSStringTitles, PlainTextOfAMarkdownLine) {
    // Links keep their label, but an image goes together with its alternative text. The two blanks
    // left around the removed image become one, and the escaped hash loses just its backslash.
    EXPECT_EQ(vt_plainTitleFromMarkdownLine(
                  "**Bold** and [link](u) ![img](x.png) [[Wiki|Label]] [ref][1] <b>t</b> `code` "
                  "\\# ~~s~~ _u_"),
              "Bold and link Label ref t code # s u");
    // Line prefixes can be nested, so quote mark, list mark, check box and heading marks must be
    // stripped one after another.
    EXPECT_EQ(vt_plainTitleFromMarkdownLine("> - [x] ## Task  \t"), "Task");
    EXPECT_EQ(vt_plainTitleFromMarkdownLine("snake_case stays"), "snake_case stays");
    EXPECT_EQ(vt_plainTitleFromMarkdownLine(""), "");
}

TEST(VTNSStringTitles, Shortening) {
    const QString words = QString("word ").repeated(20);
    // Twelve times "word " fills the 60 characters exactly, so the cut falls on a word boundary
    // and just the final blank is dropped.
    EXPECT_EQ(vt_truncatedTitle(words, 60), QString("word ").repeated(12).trimmed());
    // The last space before index 30 is too early: the cut goes through the word.
    const QString early = "short " + QString(80, 'x');
    // A blank is used as the cut only in the second half of the allowed length. Here the one blank
    // is at index 5, so the text is cut at 60: six characters and 54 of the x.
    EXPECT_EQ(vt_truncatedTitle(early, 60), "short " + QString(54, 'x'));
    EXPECT_EQ(vt_truncatedTitle("Hello, world: this is a test - ", 60),
              "Hello, world: this is a test");
    // The first 12 characters end in a comma and a blank. Both are stripped after the cut, so a
    // title does not end in punctuation left over from a list.
    EXPECT_EQ(vt_truncatedTitle("alpha beta, gamma", 12), "alpha beta");
    EXPECT_EQ(vt_truncatedTitle(" -;: ", 60), std::nullopt);
    // A cut never leaves half a surrogate pair.
    const QString emoji = QString::fromUcs4(U"\U0001F600").repeated(10);
    // Each emoji takes two units, so a limit of 5 would split the third one; the cut moves back to
    // 4.
    EXPECT_EQ(vt_truncatedTitle(emoji, 5), emoji.left(4));
    EXPECT_EQ(stringByGuessingTitleWithMaxLength("# " + words, 60),
              QString("word ").repeated(12).trimmed());
}

// Fences and table rows pass whole, and a link may run past the width because the break waits for
// the blank after it. A code span has no usable blanks, so it is cut hard at 20 characters and its
// blank opens the next line. Each input line is written with its own line feed, including the
// empty one after a final line feed, so an empty text gives one line feed.
TEST(VTNSStringWrapping, WrapsAtBlanksAndKeepsCodeTablesAndLinks) {
    struct Case {
        const char* name;
        QString input;
        QString expected;
    };
    const QList<Case> cases = {
        {"words", "one two three four five six seven", "one two three four\nfive six seven\n"},
        {"long word", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst\nuvwxyz\n"},
        {"link stays whole", "see [a very long link text](http://example.com/x) end",
         "see [a very long link text](http://example.com/x)\nend\n"},
        {"reference link stays whole", "go [a long reference text][some-ref] end",
         "go [a long reference text][some-ref]\nend\n"},
        {"code span blanks are no breaks", "`aaa bbb ccc ddd eee fff`",
         "`aaa bbb ccc ddd eee\n fff`\n"},
        {"fence passes", "```\nthis code line is far longer than twenty\n```",
         "```\nthis code line is far longer than twenty\n```\n"},
        {"table rows pass", "| a long cell | another long cell |\n|:---|---:|",
         "| a long cell | another long cell |\n|:---|---:|\n"},
        {"short lines", "short\n\nlines", "short\n\nlines\n"},
        {"final line feed doubles", "a\n", "a\n\n"},
        {"carriage returns", "a\r\nb\rc", "a\nb\nc\n"},
        {"empty", "", "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(markdownStringByWrappingAtWidth(c.input, 20), c.expected) << c.name;
    }

    // A 1 MB line of unbalanced brackets is walked once.
    const QString brackets = QString("[a ").repeated(350000);
    QElapsedTimer timer;
    timer.start();
    const QString wrapped = markdownStringByWrappingAtWidth(brackets, 20);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
    // Wrapping may replace blanks by line feeds but must not lose or reorder anything else, so
    // both are removed before comparing.
    EXPECT_EQ(QString(wrapped).remove('\n').remove(' '), QString(brackets).remove(' '));
}

TEST(VTNSStringWrapping, TruncateWithEllipsisFitsTheWidth) {
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const QFontMetricsF metrics(font);
    const QString ellipsis(QChar(0x2026));
    const QString text = "A rather long document title that will not fit";
    // The extra 1 absorbs the rounding from double to float, which could otherwise make the text
    // seem too wide for its own width.
    EXPECT_EQ(truncateWithEllipsis(text, float(metrics.horizontalAdvance(text)) + 1, font), text);

    for (const QString& sample : {text, QString::fromUcs4(U"\U0001F600").repeated(30)}) {
        const float width = float(metrics.horizontalAdvance(sample) / 2);
        const QString cut = truncateWithEllipsis(sample, width, font);
        ASSERT_TRUE(cut.endsWith(ellipsis));
        EXPECT_LE(metrics.horizontalAdvance(cut), width);
        // The ellipsis is a single unit, so chopping one leaves exactly the kept part of the
        // sample.
        const QString kept = cut.chopped(1);
        EXPECT_TRUE(sample.startsWith(kept));
        EXPECT_FALSE(!kept.isEmpty() && kept.back().isHighSurrogate());
    }
    // Not even the ellipsis fits into this width, yet it is returned, so a caller can get text
    // wider than asked for.
    EXPECT_EQ(truncateWithEllipsis(text, 1, font), ellipsis);
}

TEST(VTNSStringTextHelpers, SmallHelpers) {
    // A run of other characters becomes one blank and none is left at the end. Digits and
    // underscores count as word characters, while an apostrophe splits the word.
    EXPECT_EQ(wordsOnly("Hello, world!\n  It's 2_nd."), "Hello world It s 2_nd");
    EXPECT_EQ(trim(" \t x y \u00A0"), "x y");
    EXPECT_EQ(trim("\nx\n"), "\nx\n");  // line breaks are not trimmed
    EXPECT_EQ(straightenQuotes("\u201Ca\u201D \u2018b\u2019 "), "\"a\" 'b'");

    using L = QStringList;
    // A carriage return with its line feed is one separator, not two. The braced list needs its
    // own parentheses, or the macro would split it at the commas.
    EXPECT_EQ(componentsSeparatedByLineSeparators("a\r\nb\nc\rd\u2028e\u2029f\u0085g"),
              (L{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_EQ(componentsSeparatedByLineSeparators("x\r\ny\r\n"),
              componentsSeparatedByLineSeparators("x\ny\n"));
    // A final separator yields a last empty component, but an empty text yields an empty list
    // rather than one empty string.
    EXPECT_EQ(componentsSeparatedByLineSeparators("a\n"), (L{"a", ""}));
    EXPECT_EQ(componentsSeparatedByLineSeparators(""), L{});

    EXPECT_TRUE(isMetadataLine("Title: x"));
    // One matching line anywhere in the text is enough. The colon must be followed by a blank,
    // which is why "Title:x" does not count.
    EXPECT_TRUE(isMetadataLine("text\nAuthor Name: y"));
    EXPECT_FALSE(isMetadataLine("Title:x"));
    EXPECT_FALSE(isMetadataLine("no colon here"));
}
