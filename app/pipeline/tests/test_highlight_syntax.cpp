/*
 * Checks how highlight, deletion and underline markers in Markdown become HTML tags or
 * CriticMarkup, and which ranges the searches behind them report. Tables of input and expected
 * text go through the string conversions, while the range tests give offsets and lengths that can
 * be counted by hand in short texts. Highlights and deletions take their form from a user default
 * shared by the whole process, so a test that turns it on turns it off again before it ends. Large
 * or awkward inputs run against a time limit or a growth check.
 */
#include "app/pipeline/MarkdownHighlightDetection.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "app/processing/CodeSpanTest.h"
#include "tests/support/TimeBounds.h"

#include "tests/support/QtPrinters.h"
#include "platform/core/UserDefaults.h"

using namespace MarkdownHighlightDetection;

namespace {

struct Case {
    QString input, expected;
};

// A test that leaves this on makes later tests that expect HTML tags fail. The checks between the
// two calls are EXPECT, which carry on after a failure, so the closing reset is still reached.
void setCriticMode(bool on) {
    platform::UserDefaults::standardUserDefaults().setBool(on, "treatAdditionalSyntaxAsCritic");
}

// Half of a UTF-16 pair, which is no character by itself. A detour through UTF-8 would replace it,
// so its case fails unless the text between the markers is copied as it stands.
const QString kSurrogate = QString(QChar(0xD800));

}  // namespace

TEST(HighlightSyntax, HTMLMode) {
    // A deletion directly behind a word is converted in "word~~gone~~", where the word opens the
    // text, but not when a space, "=" or "{" stands before the word. Where two ranges cross, as in
    // "==a ~~b== c~~", the deletion is converted and the equals signs stay as text.
    const QList<Case> cases = {
        {"a ==b== c", "a <mark>b</mark> c"},
        {"a ~~b~~ c", "a <del>b</del> c"},
        {"word~~gone~~", "word<del>gone</del>"},
        {" word~~gone~~", " word~~gone~~"},
        {"=word~~gone~~", "=word~~gone~~"},
        {"{word~~gone~~", "{word~~gone~~"},
        {"{~~old~>new~~}", "{~~old~>new~~}"},
        {"x {~~a~>b~~} ==y== {~~c~>d~~}", "x {~~a~>b~~} <mark>y</mark> {~~c~>d~~}"},
        {"==x {~~a~>b~~} y==", "<mark>x {~~a~>b~~} y</mark>"},
        // Code spans, and everything after an odd backtick.
        {"` ==x== ` and ==y==", "` ==x== ` and <mark>y</mark>"},
        {"a ` b ==x== ~~y~~", "a ` b ==x== ~~y~~"},
        // Fences protect only their own lines, also with Windows line ends.
        {"```text\n==a==\n```\n==b==", "```text\n==a==\n```\n<mark>b</mark>"},
        {"```\r\n==a==\r\n```\r\n==b==\r\n", "```\r\n==a==\r\n```\r\n<mark>b</mark>\r\n"},
        {"~~~~\n==a==\n~~~~\nx ~~b~~", "~~~~\n==a==\n~~~~\nx <del>b</del>"},
        // Heading underlines and highlights of nothing stay.
        {"Title\n====", "Title\n===="},
        {"====", "===="},
        {"\n====\n", "\n====\n"},
        {"a ===b=== c", "a ===b=== c"},
        // Indented code, and list continuations.
        {"    ==x==", "    ==x=="},
        {"- item\n    ==x==", "- item\n    <mark>x</mark>"},
        {"- item\n        ==x==", "- item\n        ==x=="},
        {"1. item\n\t\t==x==\ntext ==y==", "1. item\n\t\t==x==\ntext <mark>y</mark>"},
        // Nested and crossing ranges keep every character.
        {"==a ~~b~~ c==", "<mark>a <del>b</del> c</mark>"},
        {"==a ~~b== c~~", "==a <del>b== c</del>"},
        // Unbalanced markers.
        {"==a", "==a"},
        {"a ~~ b", "a ~~ b"},
        {"==a\nb==", "==a\nb=="},
        {"==" + kSurrogate + "==", "<mark>" + kSurrogate + "</mark>"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByReplacingHighlightsWithHTML(c.input), c.expected)
            << c.input.toStdString();
}

TEST(HighlightSyntax, CriticMarkupMode) {
    setCriticMode(true);
    // Besides the tags, two results differ from HTML mode: a highlight between backticks is
    // converted, though a deletion there is not, and a highlight may run over a line end.
    const QList<Case> cases = {
        {"a ==b== c", "a {==b==} c"},
        {"a ~~b~~ c", "a {--b--} c"},
        {"{~~old~>new~~}", "{~~old~>new~~}"},
        {"` ==x== `", "` {==x==} `"},
        {"`a ~~x~~`", "`a ~~x~~`"},
        {"{==kept==} and {--kept--}", "{==kept==} and {--kept--}"},
        {"==a\nb==", "{==a\nb==}"},
        {"==a===", "==a==="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByReplacingHighlightsWithHTML(c.input), c.expected)
            << c.input.toStdString();
    setCriticMode(false);
    // HTML comes back within the same process, so the setting must not be cached after its first
    // use.
    EXPECT_EQ(stringByReplacingHighlightsWithHTML("a ==b== c"), QString("a <mark>b</mark> c"));
}

TEST(HighlightSyntax, Underlines) {
    // A link's destination is skipped up to its matching bracket: in "[t](a(b)~c~) ~d~" the inner
    // pair does not end it, nor does a ")" inside a quoted title. A line break does, so "~a~" on
    // the line after "[t](u" is converted.
    const QList<Case> cases = {
        {"~a~", "<u>a</u>"},
        {"x ~a b~ y", "x <u>a b</u> y"},
        {"~~a~~", "~~a~~"},
        {"[t](a~b~c)", "[t](a~b~c)"},
        {"[t](a(b)~c~) ~d~", "[t](a(b)~c~) <u>d</u>"},
        {"[t](u \"~a~) (\") ~b~", "[t](u \"~a~) (\") <u>b</u>"},
        {"[t](u\n~a~)", "[t](u\n<u>a</u>)"},
        {"<span title=\"~a~\">x</span> ~b~", "<span title=\"~a~\">x</span> <u>b</u>"},
        {"[ref]: /p~a~", "[ref]: /p~a~"},
        {"see http://x.com/~a~b and mailto:me~x~", "see http://x.com/~a~b and mailto:me~x~"},
        {"```\n~a~\n```", "```\n~a~\n```"},
        {"~a\nb~", "~a\nb~"},
        {"a ~ b", "a ~ b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByReplacingUnderlinesWithHTML(c.input), c.expected)
            << c.input.toStdString();
}

TEST(HighlightSyntax, HugeLinesStayLinear) {
    QString highlights;
    for (int i = 0; i < 100000; ++i) highlights += QStringLiteral("==x== ");
    // Each of the roughly 105,000 repeats opens two round brackets, and no ")" ever follows.
    // Looking for one to the end of the text from every opening would take quadratic time.
    QString unbalancedLinks;
    while (unbalancedLinks.size() < (1 << 20)) unbalancedLinks += QStringLiteral("[a](b (\"c ");
    unbalancedLinks += QStringLiteral("~u~");

    testsupport::ThreadCpuTimer timer;
    // One budget covers the three conversions; building the two long inputs above is not counted.
    timer.start();
    const QString marked = stringByReplacingHighlightsWithHTML(highlights);
    EXPECT_EQ(marked.count(QLatin1String("<mark>x</mark>")), 100000);
    const QString underlined = stringByReplacingUnderlinesWithHTML(unbalancedLinks);
    EXPECT_TRUE(underlined.endsWith(QLatin1String("<u>u</u>")));
    EXPECT_EQ(stringByReplacingHighlightsWithHTML(QString(1 << 20, u'=')), QString(1 << 20, u'='));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(HighlightSyntax, RangeQueries) {
    const QString text = QStringLiteral("a ==b==\n    ==c==\n==d==");
    // The lines start at 0, 8 and 18. The highlight at 12 is left out because four leading spaces
    // make its line code.
    EXPECT_EQ(rangesOfMarkdownHighlights(text), (QList<VTRange>{{2, 5}, {18, 5}}));
    EXPECT_EQ(rangesForPattern(text, QStringLiteral("^..")),
              (QList<VTRange>{{0, 2}, {18, 2}}));  // each line is its own text
    EXPECT_TRUE(rangesForPattern(text, QStringLiteral("(unclosed")).isEmpty());

    // The range covers offsets 2 to 4, so the closing marker at 5 lies outside it.
    EXPECT_EQ(rangesForPattern(text, QStringLiteral("=="), {2, 3}), (QList<VTRange>{{2, 2}}));
    EXPECT_EQ(rangesForPattern(text, QStringLiteral("\\A.")), (QList<VTRange>{{0, 1}, {18, 1}}));
    EXPECT_TRUE(rangesForPattern(text, QStringLiteral("=="), {kNotFound, 0}).isEmpty());
    // The text has 23 characters. A range from 20 to 30 is not cut to fit: it yields nothing,
    // although a marker stands at 21.
    EXPECT_TRUE(rangesForPattern(text, QStringLiteral("=="), {20, 10}).isEmpty());

    // The backticks stand at 2, 4 and 8. One comes before offset 3, two before 5 and three before
    // 9: an odd number means inside, so an unclosed backtick reaches on to the end.
    const QList<std::pair<qsizetype, bool>> spans = {
        {0, false}, {2, false}, {3, true}, {5, false}, {9, true}};
    const QString code = QStringLiteral("a `b` c `d");
    for (const auto& [at, inside] : spans)
        EXPECT_EQ(VTNSString::VTRangeInCodeSpan(code, at, 1), inside) << at;

    EXPECT_EQ(rangesOfMarkdownDeletions(QStringLiteral("`~~a~~` ~~b~~")), (QList<VTRange>{{8, 5}}));
    EXPECT_EQ(rangesOfMarkdownUnderlines(QStringLiteral("~a~ [x](~b~)")), (QList<VTRange>{{0, 3}}));
}

TEST(HighlightSyntax, WrappingAndIndentation) {
    // Empty input gives a line break, not an empty element. A line of blanks parts two paragraphs
    // and loses its blanks, while those around "b" stay inside its tag.
    const QList<Case> wraps = {
        {"", "\n"},
        {"a", "<u>a</u>"},
        {"a\n\nb", "<u>a</u>\n\n<u>b</u>"},
        {"a\n \t\n b ", "<u>a</u>\n\n<u> b </u>"},
        {"\na", "\n\n<u>a</u>"},
    };
    for (const Case& c : wraps)
        EXPECT_EQ(wrapTextWithHTML(c.input, QStringLiteral("u")), c.expected)
            << c.input.toStdString();

    // One line with four leading spaces is enough, even after a line with none. Three spaces or a
    // single tab do not count here.
    EXPECT_TRUE(isParagraphIndented(QStringLiteral("text\n    code")));
    EXPECT_FALSE(isParagraphIndented(QStringLiteral("   three\n\tTab")));
    EXPECT_FALSE(isParagraphIndented(QString()));
}

// A substitution still being typed ("{~~a~>" without its "~~}") is neither protected nor
// converted, and costs one pass over the text.
TEST(HighlightSyntax, UnclosedSubstitutionStaysLinear) {
    // The ending is one tilde short, so a search for "~~}" fails only after passing all n letters.
    const auto unclosed = [](int n) {
        return QStringLiteral("{~~a~>") + QString(n, u'x') + QStringLiteral("~}");
    };
    for (const bool critic : {false, true}) {
        setCriticMode(critic);
        EXPECT_EQ(stringByReplacingHighlightsWithHTML(unclosed(50000)), unclosed(50000));
        EXPECT_TRUE(testsupport::growsLinearly(
            [&](int n) { (void)stringByReplacingHighlightsWithHTML(unclosed(n)); }, 5000))
            << (critic ? "critic" : "html");
        // The "~}" does not close the substitution, but the later "~~}" does. Everything before
        // the blank is therefore kept in both modes, and only "==c==" changes.
        EXPECT_EQ(stringByReplacingHighlightsWithHTML("{~~a~>b~}~~} ==c=="),
                  critic ? QString("{~~a~>b~}~~} {==c==}") : QString("{~~a~>b~}~~} <mark>c</mark>"));
    }
    setCriticMode(false);
}

// A pattern that backtracks without end on one line gives up there by its time limit; the
// lines after it are still searched.
TEST(HighlightSyntax, RunawayPatternEndsAndTheSearchGoesOn) {
    // Forty letters can be divided among the rounds of the group in 2^39 ways, and with no "c"
    // behind them none succeeds. The last line starts at 3 + 40 + 1 = 44, the second range
    // expected below.
    const QString text = QStringLiteral("ac\n") + QString(40, u'a') + QStringLiteral("\nbbac");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(rangesForPattern(text, QStringLiteral("(?:a+|b)+c")),
              (QList<VTRange>{{0, 2}, {44, 4}}));
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
