#include "app/processing/BearWikiLinks.h"
#include "app/processing/Blockquotes.h"
#include "app/processing/TextScanning.h"

#include <gtest/gtest.h>

#include "tests/support/TimeBounds.h"

#include <QElapsedTimer>
#include <algorithm>
#include <random>

#include "platform/core/Regex.h"

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

// Follows the title directly, so a heading's "&header=" has to come after it in the expected
// links.
const QString kTail = "&backlink=yes";

// Builds the expected link. The query and createTitle must come in percent-encoded and the label
// with its brackets escaped. The create URL is encoded once more as a whole, because it is itself
// a value inside the outer query.
QString bearLink(const QString& label, const QString& query, const QString& createTitle) {
    return "[" + label + "](bear://x-callback-url/open-note?title=" + query +
           "&x-error=" + vt_bearURLComponent("bear://x-callback-url/create?title=" + createTitle) +
           ")";
}

}  // namespace

TEST(VTNSStringBlockquotes, JoinsLooseQuotedParagraphs) {
    // Exactly one blank line between two quoted lines becomes ">", while two or more keep the
    // quotes apart. In a run of blanks the first keeps its own characters and the later ones come
    // out empty, whether they held spaces or a carriage return.
    const QList<Case> cases = {
        {"one blank joins", "> a\n\n> b", "> a\n>\n> b"},
        {"two blanks separate", "> a\n\n\n> b", "> a\n\n\n> b"},
        {"blank with CR", "> a\r\n\r\n> b\r", "> a\r\n>\r\n> b\r"},
        {"blank of spaces", "> a\n  \t\n> b", "> a\n>\n> b"},
        {"callout is not merged", "> [!WARNING] Careful\n> text\n\n> other\n\n> third",
         "> [!WARNING] Careful\n> text\n\n> other\n>\n> third"},
        {"callout after a quote starts anew", "> a\n\n> [!NOTE]\n> b", "> a\n\n> [!NOTE]\n> b"},
        {"list continues the quote", "> a\n- item\n1. two", "> a\n> - item\n> 1. two"},
        {"list after a blank does not", "> a\n\n- item", "> a\n\n- item"},
        {"lazy line continues", "> a\nlazy\n\n> b", "> a\nlazy\n>\n> b"},
        {"heading ends the quote", "> a\n# H\n\n> b", "> a\n# H\n\n> b"},
        {"rule ends the quote", "> a\n***\n\n> b", "> a\n***\n\n> b"},
        {"indented code ends the quote", "> a\n    code\n\n> b", "> a\n    code\n\n> b"},
        {"plain paragraphs untouched", "a\n\nb\n\n\nc", "a\n\nb\n\n\nc"},
        {"fence passes unchanged", "> a\n```\n> x\n\n> y\n```\n\n> b",
         "> a\n```\n> x\n\n> y\n```\n\n> b"},
        {"trailing blanks kept", "> a\n\n\n", "> a\n\n\n"},
        // Runs of plain lines around the lines that matter.
        {"quote after plain lines", "a\nb\n\nc\n> x\n\n> y", "a\nb\n\nc\n> x\n>\n> y"},
        {"quote after blank lines", "a\n\n\n\n> b\n\n> c", "a\n\n\n\n> b\n>\n> c"},
        {"later blank of spaces emptied", "a\n\n  \nb\nc", "a\n\n\nb\nc"},
        {"later blank of CR emptied", "a\r\n\r\n\r\nb", "a\r\n\r\n\nb"},
        {"fence after plain lines", "a\nb\n```\n> x\n\n> y\n```\nc\n\n> d\n\n> e",
         "a\nb\n```\n> x\n\n> y\n```\nc\n\n> d\n>\n> e"},
        {"plain lines to the end", "> a\n\n> b\n\nc\nd\n", "> a\n>\n> b\n\nc\nd\n"},
        {"one line", "> a", "> a"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringByJoiningLooseBlockquoteParagraphs(c.input), c.expected) << c.name;
    }
}

TEST(VTNSStringBlockquotes, LineHelpers) {
    EXPECT_TRUE(vt_lineIsFence("   ~~~"));
    // Three columns of indentation still allow a fence; with a fourth space the line is no longer
    // one.
    EXPECT_FALSE(vt_lineIsFence("    ```"));
    EXPECT_TRUE(vt_lineIsCalloutStart("> > [!tip-2]"));
    // A callout's name may contain digits and hyphens, as in "tip-2", but may not begin with a
    // digit.
    EXPECT_FALSE(vt_lineIsCalloutStart("> [!2x]"));
    EXPECT_TRUE(vt_lineIsRule(" - - -\r"));
    EXPECT_TRUE(vt_lineIsHeading("###"));
    EXPECT_FALSE(vt_lineIsHeading("#tag"));
    EXPECT_TRUE(vt_lineIsList("10) x"));
    EXPECT_EQ(vt_quotePrefixedListLine("- x\r"), "> - x\r");
    // A list line that is already quoted must not get a second prefix.
    EXPECT_EQ(vt_quotePrefixedListLine("> - x"), "> - x");
    // The blank's spaces are dropped but its carriage return stays, so the joined line keeps the
    // ending of its neighbours.
    EXPECT_EQ(vt_quoteContinuationForBlank(" \r"), ">\r");
}

TEST(VTNSStringBearWikiLinks, LinksOpenTheNoteInBear) {
    // The first unescaped slash parts title from heading, yet the create URL keeps the whole
    // target, so "My Note/Chapter 2" is created under its full name. Embeds, code spans, blank
    // titles and targets across lines must come back unchanged.
    const QList<Case> cases = {
        {"note", "See [[My Note]].",
         "See " + bearLink("My Note", "My%20Note" + kTail, "My%20Note") + "."},
        {"heading", "[[My Note/Chapter 2]]",
         bearLink("My Note/Chapter 2", "My%20Note" + kTail + "&header=Chapter%202",
                  "My%20Note%2FChapter%202")},
        {"escaped slash", "[[a\\/b]]", bearLink("a/b", "a%2Fb" + kTail, "a%2Fb")},
        {"label", "[[Note|see [x]]", bearLink("see \\[x", "Note" + kTail, "Note")},
        {"escaped bar", "[[a\\|b]]", bearLink("a|b", "a%7Cb" + kTail, "a%7Cb")},
        {"embed", "![[image.png]]", "![[image.png]]"},
        {"in code", "`[[Note]]` and ``x [[B]] x``", "`[[Note]]` and ``x [[B]] x``"},
        {"empty title", "[[/Heading]]", "[[/Heading]]"},
        {"blank title", "[[ ]] stays", "[[ ]] stays"},
        // "[" may be part of a target, so an unclosed opener runs on to the next "]]".
        {"unclosed opener", "[[open [[Two]]",
         bearLink("open \\[\\[Two", vt_bearURLComponent("open [[Two") + kTail,
                  vt_bearURLComponent("open [[Two"))},
        {"across lines", "[[a\nb]]", "[[a\nb]]"},
        {"none", "plain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByConvertingBearWikiLinks(c.input), c.expected) << c.name;
}

TEST(VTNSStringBearWikiLinks, URLHelpers) {
    EXPECT_EQ(vt_bearURLComponent("a-b.c/d e\u00E9"), "a%2Db%2Ec%2Fd%20e%C3%A9");
    EXPECT_EQ(vt_bearURLComponent(QString("x") + QChar(0xD800)), "");  // not valid UTF-16
    // Only the escapes for the slash and the bar are undone; the backslash before "d" stays.
    EXPECT_EQ(vt_bearUnescapedWikiTarget("a\\/b\\|c\\d"), "a/b|c\\d");
    EXPECT_EQ(vt_bearURLForWikiTarget("  /x"), std::nullopt);
    // Title and heading are trimmed for opening, giving "A" and "B", while the create title keeps
    // the target as typed, trailing space included.
    EXPECT_EQ(vt_bearURLForWikiTarget("A / B "),
              "bear://x-callback-url/open-note?title=A&backlink=yes&header=B&x-error=" +
                  vt_bearURLComponent("bear://x-callback-url/create?title=A%20%2F%20B%20"));
}

TEST(VTNSStringBearWikiLinks, LongUnbalancedLinesStayLinear) {
    struct Hostile {
        QString text;
        QString suffix;  // a link after it, so that the code spans are looked at too
    };
    // The texts are around a million characters long. With 400000 openers in 1200000 characters,
    // searching to the end from each would take about 240 thousand million steps, far beyond the
    // time bound.
    const QList<Hostile> texts = {
        {QString("[[a").repeated(400000), ""},
        {QString("[[a|b").repeated(250000), ""},
        {"`" + QString("``a").repeated(300000), "[[x]]"},
        {QString("`a``a```a````a`````a").repeated(50000), "[[x]]"},
    };
    for (const Hostile& h : texts) {
        QElapsedTimer timer;
        timer.start();
        const QString out = stringByConvertingBearWikiLinks(h.text + h.suffix);
        EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis) << h.text.left(10).toStdString();
        EXPECT_EQ(out.left(h.text.size()), h.text);
        if (!h.suffix.isEmpty()) {
            // The link after the backticks must still be converted, which shows that no unmatched
            // run was taken for a code span reaching over it.
            EXPECT_TRUE(out.endsWith(")")) << h.text.left(10).toStdString();
        }
    }
}

// Only spaces, tabs and CRs, placed as the pattern allows them (its "$" also matches before a
// final line terminator, which is why two CRs pass; other terminators are not blank).
TEST(BlankLines, AnswerAsTheLinePatternDoes) {
    const platform::Regex pattern(QStringLiteral(R"(^[ \t]*\r?$)"));
    auto onlyBlanks = [](const QString& line) {
        return std::all_of(line.begin(), line.end(),
                           [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; });
    };
    const QStringList pieces = {" ", "\t", "\r", "x", QString(QChar(0x2028)), QString(QChar(0x85)), "\u00A0"};
    std::mt19937 random(7);
    // Both bounds are included, so lines have zero to five pieces. The standard fixes the
    // generator's numbers but not how a distribution uses them, so the lines may differ between
    // standard libraries.
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1), length(0, 5);
    int blank = 0;
    for (int round = 0; round < 5000; ++round) {
        QString line;
        for (int n = length(random); n > 0; --n) line += pieces[pick(random)];
        // Both halves are needed: the pattern alone is too generous about the terminator before
        // "$", and the character check alone would pass "\r ", where a space follows the carriage
        // return.
        const bool expected = onlyBlanks(line) && pattern.hasMatch(line);
        blank += expected;
        ASSERT_EQ(VTNSString::vt_lineIsBlank(line), expected) << line.toStdString();
    }
    EXPECT_GT(blank, 500);
    for (const char* line : {"", "  ", "\t\r", " \r\r"}) EXPECT_TRUE(VTNSString::vt_lineIsBlank(line)) << line;
    for (const char* line : {"\r ", "\r\r\r", " x"}) EXPECT_FALSE(VTNSString::vt_lineIsBlank(line)) << line;
}

namespace {

// The join as it was first written, line list in and out, as the reference for the one-pass
// join.
QString joinByLineList(const QString& text) {
    if (text.isEmpty()) return text;
    // Splits at line feeds alone, so a carriage return stays at the end of its line and comes back
    // unchanged in the final join.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2) return text;
    QStringList out;
    bool inFence = false, inQuote = false, inCallout = false;
    // Blank lines are held back, because the next line decides whether they become ">" or are
    // written as they were.
    qsizetype pendingBlanks = 0;
    QString firstPendingBlank;
    auto flush = [&] {
        if (pendingBlanks == 0) return;
        out.append(firstPendingBlank);
        for (qsizetype i = 1; i < pendingBlanks; ++i) out.append(QString());
        pendingBlanks = 0;
    };
    for (const QString& line : lines) {
        // Any fence line opens or closes, whichever character it uses. Held blanks must go out
        // first to keep the order, and a quote does not continue past the fence.
        if (vt_lineIsFence(line)) {
            flush();
            inFence = !inFence;
            out.append(line);
            inQuote = false;
            continue;
        }
        // Comes before the blank test, so blank lines inside a fence are copied as they are and
        // not held back.
        if (inFence) {
            out.append(line);
            continue;
        }
        if (vt_lineIsBlank(line)) {
            if (pendingBlanks == 0) firstPendingBlank = line;
            // The second blank ends the quote, so no later line can join it.
            if (++pendingBlanks == 2) inQuote = false;
            continue;
        }
        const bool isQuote = vt_lineIsBlockquote(line);
        const bool isList = vt_lineIsList(line);
        const bool isCalloutStart = isQuote && vt_lineIsCalloutStart(line);
        // The single blank is written as ">" here, so the count is cleared without flush, which
        // would write the blank a second time.
        if (inQuote && pendingBlanks == 1 && isQuote && !inCallout && !isCalloutStart) {
            out.append(vt_quoteContinuationForBlank(firstPendingBlank));
            out.append(line);
            pendingBlanks = 0;
            continue;
        }
        // Must be read before flush, which sets the count back to zero.
        const bool hadBlanks = pendingBlanks > 0;
        flush();
        if (isQuote) {
            // Decided only where a quoted block begins, so the lines under "> [!WARNING]" stay
            // part of the callout. A quote after a blank decides anew, which lets "> other" and ">
            // third" join even though the callout before them did not.
            if (hadBlanks || !inQuote) inCallout = isCalloutStart;
            out.append(line);
            inQuote = true;
            continue;
        }
        if (hadBlanks) inQuote = false;
        if (isList && inQuote) {
            out.append(vt_quotePrefixedListLine(line));
        } else {
            // A plain line directly under a quote leaves the quote open as a lazy continuation, so
            // a quote after one blank can still join. Indented code, headings and rules close it.
            if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t')) ||
                !inQuote || vt_lineIsHeading(line) || vt_lineIsRule(line))
                inQuote = false;
            out.append(line);
        }
    }
    // Blanks at the end of the text have no following line to write them out.
    flush();
    return out.join(QLatin1Char('\n'));
}

}  // namespace

// The fence, quotation and list tests answer as their patterns do, on lines built from what
// the patterns look at.
TEST(QuoteLineTests, AnswerAsTheirPatternsDo) {
    const platform::Regex fence(QStringLiteral(R"(^[ \t]{0,3}(?:`{3,}|~{3,}))"));
    const platform::Regex quote(QStringLiteral(R"(^[ \t]{0,3}>)"));
    const platform::Regex list(QStringLiteral(R"(^[ \t]{0,3}(?:[-+*]|\d+[.)])[ \t])"));
    const QStringList pieces = {" ", "  ", "\t", "`", "``", "~", "~~", ">", "-", "+", "*", "1", "42",
                                "\u0663", "\U0001D7D9", ".", ")", "x", "\r", "\u00A0", "#"};
    std::mt19937 random(1623);
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1), length(0, 6);
    int fences = 0, quotes = 0, lists = 0;
    for (int round = 0; round < 30000; ++round) {
        QString line;
        for (int n = length(random); n > 0; --n) line += pieces[pick(random)];
        const bool f = fence.hasMatch(line), q = quote.hasMatch(line);
        // A list marker starting with a digit outside the Basic Multilingual Plane was never
        // taken for one.
        const QChar first = VTNSString::scanning::firstAfterIndent(line, 3);
        const bool l = list.hasMatch(line) && !first.isSurrogate();
        ASSERT_EQ(vt_lineIsFence(line), f) << line.toStdString();
        ASSERT_EQ(vt_lineIsBlockquote(line), q) << line.toStdString();
        ASSERT_EQ(vt_lineIsList(line), l) << line.toStdString();
        fences += f;
        quotes += q;
        lists += l;
    }
    // Each kind has its own floor of one line in a hundred, so a rare kind cannot hide behind a
    // common one.
    EXPECT_GT(fences, 300);
    EXPECT_GT(quotes, 300);
    EXPECT_GT(lists, 300);
}

TEST(LooseBlockquotes, OnePassJoinGivesWhatTheLineListJoinGave) {
    const QStringList pieces = {"> ", ">", "> [!note]", "\n", "\n\n", "  \n", "\r\n", " \r", "- ",
                                "1. ", "    ", "\t", "# ", "***", "```", "~~~", "text", "  > ",
                                "> > ", "lazy", "\u2028", "---"};
    std::mt19937 random(1622);
    std::uniform_int_distribution<int> pick(0, int(pieces.size()) - 1), length(1, 24);
    int joined = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
        const QString expected = joinByLineList(text);
        ASSERT_EQ(stringByJoiningLooseBlockquoteParagraphs(text), expected) << text.toStdString();
        // Counts only texts the join alters, since on the others a function that returned its
        // input would agree too.
        joined += expected != text;
    }
    EXPECT_GT(joined, 2000);
}
