// Reading text line by line: line ranges and contents, indentation, list items, code fences,
// fenced code, blockquote prefixes, the indentation unit and the next ordered number.
#include <gtest/gtest.h>

#include <limits>
#include <string_view>

#include "MarkdownEditing/LineHelpers.h"
#include "Printers.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::LineHelpers;

namespace {

// Stops at the first NUL, so it suits only literals without one. The line-info table has a NUL
// inside a text and uses views that carry their length instead.
QString u16(const char16_t* s) {
    return QString::fromUtf16(s);
}

}  // namespace

// The range takes in the line break and the content does not: "a\r\nb" at 0 gives range {0, 3} and
// content "a". U+2028 and U+0085 also end a line, but stay in the content and do not count as a
// trailing newline. A location outside the text moves to the nearest end, so -4 finds the first
// line and 99 the last.
TEST(LineHelpers, LineInfoAcrossTerminators) {
    using namespace std::literals;
    struct Case {
        std::u16string_view text;
        qsizetype location;
        TextRange range;
        std::u16string_view content;
        bool trailingNewline;
    };
    const Case cases[] = {
        {u"a\r\nb"sv, 0, {0, 3}, u"a"sv, true},
        {u"a\r\nb"sv, 2, {0, 3}, u"a"sv, true},  // on the LF of the pair
        {u"a\r\nb"sv, 3, {3, 1}, u"b"sv, false},
        {u"a\r\nb"sv, -4, {0, 3}, u"a"sv, true},
        {u"a\r\nb"sv, 99, {3, 1}, u"b"sv, false},
        {u"ab\n"sv, 3, {3, 0}, u""sv, false},  // the empty line after a final break
        {u"ab\n"sv, 1, {0, 3}, u"ab"sv, true},
        {u"one\rtwo\rthree"sv, 5, {4, 4}, u"two"sv, true},  // CR-only text
        {u"a\u2028b"sv, 0, {0, 2}, u"a\u2028"sv, false},    // kept in the content
        {u"a\u2029b\u0085c"sv, 2, {2, 2}, u"b\u0085"sv, false},
        {u""sv, 0, {0, 0}, u""sv, false},
        {u"x\0y\nz"sv, 1, {0, 4}, u"x\0y"sv, true},  // NUL is an ordinary character
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text.data(), c.text.size());
        const QString content = QString::fromUtf16(c.content.data(), c.content.size());
        const LineInfo info = lineInfo(text, c.location);
        EXPECT_EQ(info.range, c.range) << text.toStdString() << " @" << c.location;
        EXPECT_EQ(info.content, content) << text.toStdString() << " @" << c.location;
        EXPECT_EQ(info.hasTrailingNewline, c.trailingNewline) << text.toStdString();
        EXPECT_EQ(info.contentRange(), TextRange(c.range.location, content.size()));
        // Holds lineRange to the same ranges as lineInfo, so the two cannot drift apart.
        EXPECT_EQ(lineRange(text, c.location), c.range);
    }
    EXPECT_EQ(lineInfo("  \tx\n", 0).indent, "  \t");
}

// A final line break adds no line here: "a\n" is visited once, whereas lineInfo at the end of such
// a text reports an empty line. An empty text still gets one visit.
TEST(LineHelpers, ForEachLineVisitsEveryLineOnce) {
    struct Case {
        QString text;
        QStringList contents;
    };
    const Case cases[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\nb\rc", {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        QStringList seen;
        forEachLine(c.text, [&](const LineInfo& line) { seen.append(line.content); });
        EXPECT_EQ(seen, c.contents) << c.text.toStdString();
    }
}

// These helpers work on characters as a reader sees them, not on UTF-16 units: a base with its
// combining mark is one character, and so is a CR LF pair.
TEST(LineHelpers, WhitespaceBlankAndWidth) {
    EXPECT_EQ(leadingWhitespace(" \t x"), " \t ");
    EXPECT_EQ(leadingWhitespace(u16(u"\u00A0 x")), "");  // a no-break space ends it
    EXPECT_EQ(leadingWhitespace(u16(u"  \u0301x")), " ");  // a space with an accent is a letter
    EXPECT_EQ(contentAfterIndent("\t - a"), "- a");
    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t"));
    EXPECT_TRUE(isBlank("\r"));
    EXPECT_FALSE(isBlank(u16(u"\u00A0")));
    EXPECT_FALSE(isBlank("\r\n"));  // one character, and not one of the three
    EXPECT_EQ(indentWidth("\t  ", 4), 6);
    EXPECT_EQ(indentWidth("\t\t", 2), 4);
    // A tab adds its full width instead of advancing to a tab stop: the accented letter counts 1
    // and the tab 4, which gives 5, where a stop at column 4 would give 4.
    EXPECT_EQ(indentWidth(u16(u"e\u0301\t"), 4), 5);
}

// The last field is the marker's length in UTF-16 units without the indentation, so "  - [X] Done"
// gives 6. The marker takes at most one blank and leaves further ones in the text. A number marker
// may end the line or be followed by a space, but not by a tab; a bullet accepts a tab and cannot
// stand alone. A number too large to hold, or one in other digits than 0 to 9, is read as 1.
TEST(LineHelpers, ListMatchTable) {
    using LK = ListKind;
    struct Case {
        const char16_t* line;
        std::optional<ListMatch> expected;
    };
    const Case cases[] = {
        {u"  - [X] Done", ListMatch{LK::task(true, "-"), "- [X] ", "Done", 6}},
        {u"- [ ]x", ListMatch{LK::task(false, "-"), "- [ ]", "x", 5}},
        {u"* [x]  two", ListMatch{LK::task(true, "*"), "* [x] ", " two", 6}},
        {u"-\titem", ListMatch{LK::unordered("-"), "-\t", "item", 2}},
        {u"*  two", ListMatch{LK::unordered("*"), "* ", " two", 2}},
        {u"+ ", ListMatch{LK::unordered("+"), "+ ", "", 2}},
        {u"10) ten", ListMatch{LK::ordered(10, ")"), "10) ", "ten", 4}},
        {u"7.", ListMatch{LK::ordered(7, "."), "7.", "", 2}},
        {u"7. ", ListMatch{LK::ordered(7, "."), "7. ", "", 3}},
        {u"3.  spaced", ListMatch{LK::ordered(3, "."), "3. ", " spaced", 3}},
        {u"9999999999999999999999999. x", ListMatch{LK::ordered(1, "."),
                                                   "9999999999999999999999999. ", "x", 27}},
        {u"\u0663. x", ListMatch{LK::ordered(1, "."), u16(u"\u0663. "), "x", 3}},  // Arabic digit
        {u"0. zero", ListMatch{LK::ordered(0, "."), "0. ", "zero", 3}},
        {u"1.5 kg", std::nullopt},
        {u"2.x", std::nullopt},
        {u"3.\tx", std::nullopt},
        {u"3.\u00A0x", std::nullopt},
        {u"-x", std::nullopt},
        {u"-", std::nullopt},
        {u"*emphasis*", std::nullopt},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"> - quoted", std::nullopt},
    };
    for (const Case& c : cases) {
        const QString line = u16(c.line);
        EXPECT_EQ(listMatch(line), c.expected) << line.toStdString();
    }
}

// A fence needs at least three equal marks, and the run is kept at its full length. The rest is
// trimmed and may be empty or one word of letters and digits: "python3" passes, while "c++" or a
// second word makes the line no fence at all.
TEST(LineHelpers, CodeFenceTable) {
    struct Case {
        const char16_t* line;
        std::optional<CodeFence> expected;
    };
    const Case cases[] = {
        {u"```js", CodeFence{"```", "js"}},
        {u"~~~", CodeFence{"~~~", ""}},
        {u"      ````  ", CodeFence{"````", ""}},
        {u"\t``` python3 ", CodeFence{"```", "python3"}},
        {u"~~~ js x", std::nullopt},
        {u"```c++", std::nullopt},
        {u"```objective-c", std::nullopt},
        {u"``", std::nullopt},
        {u"```js``", std::nullopt},
        {u"~~~`", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codeFence(u16(c.line)), c.expected) << QString::fromUtf16(c.line).toStdString();
}

// The fence lines themselves count as outside, so only positions between them give true.
TEST(LineHelpers, InsideFencedCode) {
    // Lines: 0 "```" (0-3), 1 "code" (4-8), 2 "~~~" (9-12), 3 "```" (13-16), 4 "after" (17-21)
    const QString text = "```\ncode\n~~~\n```\nafter";
    struct Case {
        qsizetype location;
        bool inside;
    };
    const Case cases[] = {
        {0, false}, {3, false},   // the opening fence line
        {4, true},  {8, true},    // inside
        {10, true},               // a tilde fence inside a backtick block is content
        {13, false}, {16, false}, // the closing fence
        {17, false}, {22, false}, {-3, false}, {500, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isInsideFencedCode(text, c.location), c.inside) << c.location;

    // Position 12 lies in "still", so an open block reaches past its first line.
    EXPECT_TRUE(isInsideFencedCode("````\nopen\nstill", 12));  // never closed
    EXPECT_FALSE(isInsideFencedCode("```\n", 4));  // the end belongs to the fence line
    EXPECT_FALSE(isInsideFencedCode("", 0));
    // Position 11 is the "y" in both texts. The kind of mark decides whether a fence closes the
    // block, not the length of its run.
    EXPECT_TRUE(isInsideFencedCode("~~~~\nx\n```\ny\n~~~\nz", 11));  // ``` is content here
    EXPECT_FALSE(isInsideFencedCode("````\nx\n```\ny", 11));  // three close four
}

// In each match, prefix and content together give back the whole line. The prefix holds the
// indentation, the marks of all levels and the blank after the last one, if present.
TEST(LineHelpers, BlockquotePrefixTable) {
    struct Case {
        const char16_t* line;
        std::optional<BlockquotePrefix> expected;
    };
    const Case cases[] = {
        {u"> quote", BlockquotePrefix{"> ", "quote"}},
        {u"  > > nested", BlockquotePrefix{"  > > ", "nested"}},
        {u">", BlockquotePrefix{">", ""}},
        {u">quote", BlockquotePrefix{">", "quote"}},
        {u">>text", BlockquotePrefix{">>", "text"}},
        {u"> ", BlockquotePrefix{"> ", ""}},
        {u"a > b", std::nullopt},
        {u"", std::nullopt},
        {u">\u0338 not", std::nullopt},  // ">" with a combining stroke is another character
    };
    for (const Case& c : cases)
        EXPECT_EQ(blockquotePrefix(u16(c.line)), c.expected)
            << QString::fromUtf16(c.line).toStdString();
}

// Indented list items vote for a unit by their width, and without votes the result is a tab. A tie
// goes to the wider choice: "  - b" and "    - c" have one vote each and give four spaces, and a
// tab wins over four spaces.
TEST(LineHelpers, DetectIndentUnit) {
    struct Case {
        const char* what;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {"no indented items", "- a\n- b\n    plain\n", "\t"},
        {"two by two, one by four", "- a\n  - b\n  - c\n    - d\n", "  "},
        {"tie of two and four", "- a\n  - b\n    - c\n", "    "},
        {"tie of tab and four", "- a\n\t- b\n    - c\n", "\t"},
        {"six counts for two", "- a\n      - b\n", "  "},
        {"five counts for four", "- a\n     - b\n", "    "},
        {"one and three count for nothing", "- a\n - b\n   - c\n", "\t"},
        {"indented non-items do not count", "- a\n  x\n  y\n  z\n    - b\n", "    "},
        {"CR line breaks", "- a\r  - b\r  - c\r", "  "},
        {"empty", "", "\t"},
    };
    for (const Case& c : cases) EXPECT_EQ(detectIndentUnit(c.text, 0), c.expected) << c.what;

    // Only the window from 500 units before the location, 1000 units long, is read.
    const QString far = "- a\n  - b\n" + QString(2000, u'x') + "\n- c\n    - d\n    - e\n";
    // The whole text holds one item at two spaces and two at four, so reading all of it would give
    // four spaces here. The 2000 characters keep the lists out of each other's window: the text is
    // 2031 units long, and a window from 1531 sees only the second list. A negative location acts
    // like 0.
    EXPECT_EQ(detectIndentUnit(far, 0), "  ");
    EXPECT_EQ(detectIndentUnit(far, far.size()), "    ");
    EXPECT_EQ(detectIndentUnit(far, -50), "  ");
}

// The search walks up from the line above the location and returns one more than the first ordered
// item at the given indentation. Blank lines, wider lines and plain text at the same width are
// passed over; a bullet at that width or a narrower line with text ends the walk with 1.
TEST(LineHelpers, NextOrderedNumber) {
    const QString text =
        "1. one\n"      // 0
        "2. two\n"      // 7
        "   - inner\n"  // 14
        "\n"            // 25
        "5) five\n"     // 26
        "   3. deep\n"  // 34
        "text\n";       // 45
    struct Case {
        qsizetype location;
        QString indent;
        qint64 expected;
    };
    // Location 45 shows the role of the indentation: the line above is "   3. deep", which gives 4
    // for three blanks, but for six blanks it is narrower and the result is 1.
    const Case cases[] = {
        {0, "", 1},         // nothing above
        {-3, "", 1},
        {7, "", 2},         // after "1."
        {14, "", 3},        // after "2."
        {25, "", 3},        // the wider item is passed over
        {34, "", 6},        // the blank line is passed over; ")" items count too
        {45, "   ", 4},     // the "3." at the same indentation
        {45, "      ", 1},  // a narrower line above ends the walk
        {26, "   ", 1},     // "- inner" at that width is a bullet
        {999, "", 6},       // clamped to the end: "text" is no item, "   3." is wider
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextOrderedNumber(text, c.location, c.indent, 4), c.expected) << c.location;
    // Indentations are compared by width, not by their characters; the last argument is the width
    // of a tab.
    EXPECT_EQ(nextOrderedNumber("\t1. a\n", 6, "    ", 4), 2);  // a tab is as wide as 4
    EXPECT_EQ(nextOrderedNumber("0. a\n", 5, "", 4), 1);
    // The largest value is returned unchanged, because adding one would overflow a signed 64-bit
    // number.
    EXPECT_EQ(nextOrderedNumber("9223372036854775807. max\n", 25, "", 4),
              std::numeric_limits<qint64>::max());
}
