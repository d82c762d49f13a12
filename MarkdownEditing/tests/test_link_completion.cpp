// Completion of reference, footnote and wiki-link labels.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLocale>
#include <random>

#include "MarkdownEditing/ReferenceLinkCompletion.h"
#include "Printers.h"
#include "platform/core/Regex.h"
#include "tests/support/TimeBounds.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::ReferenceLinkCompletion;
using Kind = LinkCompletionKind;

namespace {

// The context at the "@" of a text.
LinkCompletionContext contextAt(QString marked) {
    // The index is read before the removal and stays right after it, because the caret belongs
    // exactly where the "@" stood: "see [[Pa@" gives caret 8 in a text of 8 characters. The text
    // must hold an "@", and only the first one is taken out.
    const qsizetype caret = marked.indexOf(u'@');
    marked.remove(caret, 1);
    return context(marked, caret);
}

// Gives PrintTo below a readable word for a kind. The switch has no default, so a compiler that
// checks enum switches can point out a kind added later and not listed here.
const char* name(Kind kind) {
    switch (kind) {
        case Kind::none: return "none";
        case Kind::usage: return "usage";
        case Kind::definition: return "definition";
        case Kind::wiki: return "wiki";
        case Kind::footnoteUsage: return "footnoteUsage";
        case Kind::footnoteDefinition: return "footnoteDefinition";
    }
    // Reached when the value matches none of the cases above, so a failure message still gets a
    // valid string.
    return "?";
}

}  // namespace

namespace MarkdownEditing {
// GoogleTest finds PrintTo through the namespace of the argument's type, which is why this one
// stands in MarkdownEditing and not in the unnamed namespace above. It shapes what a failed
// EXPECT_EQ on two contexts prints.
void PrintTo(const LinkCompletionContext& c, std::ostream* os) {
    *os << name(c.kind) << " (" << c.range.location << ", " << c.range.length << ")";
}
}  // namespace MarkdownEditing

// The expected range runs from just after the opening bracket to the caret, so it is empty right
// after the bracket. In "[[a]] [[b@" the closed link is passed over and the label starts at 8.
// When "[[" does not open a wiki link, the second "[" counts as part of a definition label:
// "[[a|b@" gives (1, 4). Inside a fence there is no completion, and after the closing fence it
// works again.
TEST(LinkCompletion, ContextOfTheLabelBeingTyped) {
    struct Case {
        QString text;  // "@" is the location
        Kind kind;
        TextRange range;
    };
    const Case cases[] = {
        {"see [[@", Kind::wiki, {6, 0}},
        {"see [[Pa@", Kind::wiki, {6, 2}},
        {"[[ x@", Kind::definition, {1, 3}},  // white space after "[[": no wiki link
        {"[[Page#sec@", Kind::definition, {1, 9}},
        {"[[a|b@", Kind::definition, {1, 4}},
        {"[[a]] [[b@", Kind::wiki, {8, 1}},
        {"   [^no@", Kind::footnoteDefinition, {5, 2}},
        {"    [^no@", Kind::footnoteUsage, {6, 2}},  // four spaces: no line start
        {"text [^no@", Kind::footnoteUsage, {7, 2}},
        {"[^a] and [^b@", Kind::footnoteUsage, {11, 1}},
        {"[text][lab@", Kind::usage, {7, 3}},
        {"![alt][@", Kind::usage, {7, 0}},
        {"x [a] [b][c@", Kind::usage, {10, 1}},
        {"[lab@", Kind::definition, {1, 3}},
        {"  [@", Kind::definition, {3, 0}},
        {"see [lab@", Kind::none, {}},
        {"[a]@", Kind::none, {}},
        {"first\r\n[lab@", Kind::definition, {8, 3}},
        {"```\n[lab@\n```", Kind::none, {}},
        {"```\n```\n[lab@", Kind::definition, {9, 3}},
    };
    for (const Case& c : cases) {
        // Rows with Kind::none leave their range default-built, so the expected value comes from
        // none() instead of from the row.
        const LinkCompletionContext expected =
            c.kind == Kind::none ? LinkCompletionContext::none() : LinkCompletionContext{c.kind, c.range};
        EXPECT_EQ(contextAt(c.text), expected) << c.text.toStdString();
    }
    // A caret may stand from 0 to the size of the text. For "abc" that is 0 to 3, so -1 and 4 both
    // lie outside and give no context instead of an out-of-range read.
    EXPECT_EQ(context("abc", -1), LinkCompletionContext::none());
    EXPECT_EQ(context("abc", 4), LinkCompletionContext::none());
    EXPECT_EQ(LinkCompletionContext::none().range.location, TextRange::NotFound);
}

// The four line-prefix patterns are decided by hand; on random prefixes of the characters that
// matter they must give the same kind and range as the patterns tried in order.
TEST(LinkCompletion, PrefixScanAgreesWithThePatterns) {
    // The order matters, since one prefix can match several patterns. "[^a" matches the first, the
    // second and the last, and has to come out as a footnote definition; "[a][^b" matches the
    // second and the third, and the footnote use wins.
    const platform::Regex patterns[] = {
        platform::Regex(QStringLiteral("^[ ]{0,3}\\[\\^([^\\]\\n]*)$")),
        platform::Regex(QStringLiteral("\\[\\^([^\\]\\n]*)$")),
        platform::Regex(QStringLiteral("!?\\[[^\\]\\n]*\\]\\[([^\\]\\n]*)$")),
        platform::Regex(QStringLiteral("^[ ]{0,3}\\[([^\\]\\n]*)$")),
    };
    // Runs parallel to the patterns: one index picks the pattern and its kind, so both arrays must
    // be reordered together.
    const Kind kinds[] = {Kind::footnoteDefinition, Kind::footnoteUsage, Kind::usage,
                          Kind::definition};
    // "][" and "[^" are pieces of their own so that the openings under test turn up often in short
    // prefixes. There is no line break among the pieces, because a prefix is part of a single
    // line.
    const QStringList pieces = {"[", "]", "^", "!", " ", "a", "][", "[^", "|", "#"};
    // The seed is fixed and the generator's sequence is set by the C++ standard. Drawing with %
    // instead of a library distribution keeps the prefixes the same with every standard library.
    std::mt19937 random(211);
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        QString prefix;
        const int length = int(random() % 10);
        for (int i = 0; i < length; ++i) prefix += pieces[int(random() % pieces.size())];
        // Tested on the finished prefix, because "[[" can also arise between two pieces, such as
        // "[" followed by "[^".
        if (prefix.contains("[[")) continue;  // wiki links are tested before the patterns
        LinkCompletionContext expected = LinkCompletionContext::none();
        for (int p = 0; p < 4; ++p) {
            // Group 1 is the label in all four patterns. For "  [^a" the first pattern matches and
            // gives a footnote definition with the range (4, 1).
            if (const auto m = patterns[p].firstMatch(prefix)) {
                expected = {kinds[p], TextRange(m->start(1), m->length(1))};
                // The first match decides. Without the break, "[^a" would end as a plain
                // definition with the label "^a".
                break;
            }
        }
        matched += expected.kind != Kind::none;
        // The caret is at the end, so the whole text is the prefix to be scanned. The assertion
        // stops at the first disagreement and prints the prefix that caused it.
        ASSERT_EQ(context(prefix, prefix.size()), expected) << prefix.toStdString();
    }
    // Guards against an empty success: if nearly all prefixes had no context, the two sides would
    // agree without the patterns being put to use.
    EXPECT_GT(matched, 2000);
}

// Which labels are offered depends on the kind. A usage offers defined labels, a definition offers
// labels used but not yet defined, and host labels join both, with "a" listed once although the
// text and the host both have it. Footnotes take nothing from the host, and wiki links draw on the
// separate list of names.
TEST(LinkCompletion, Candidates) {
    const QString references = "[a]: /u\n[b][a]\n[c]\n[Later][]\n";
    const QString notes = "[^n1]: note\n[^n2] and [^n1]\n";
    const QStringList host = {"Host", "a", "C"};
    // Fixes the host labels and the wiki names for the calls below. The -1 is a caret that lies in
    // no reference, so no label is held back as the one being typed.
    auto list = [&](Kind kind, const QString& text, const QString& prefix = QString()) {
        return candidates(kind, text, prefix, host, {"Zeta", "alpha"}, -1, false);
    };
    EXPECT_EQ(list(Kind::usage, references), (QStringList{"a", "C", "Host"}));
    // Used but not defined, host labels too; "c" and "C" compare equal and keep their order.
    EXPECT_EQ(list(Kind::definition, references), (QStringList{"c", "C", "Host", "Later"}));
    // The typed "l" finds "Later", so case plays no part in the match.
    EXPECT_EQ(list(Kind::definition, references, "l"), (QStringList{"Later"}));
    EXPECT_EQ(list(Kind::footnoteUsage, notes), (QStringList{"n1"}));
    EXPECT_EQ(list(Kind::footnoteDefinition, notes), (QStringList{"n2"}));
    EXPECT_EQ(list(Kind::wiki, references), (QStringList{"alpha", "Zeta"}));
    EXPECT_TRUE(list(Kind::none, references).isEmpty());

    // The reference being typed does not offer itself.
    const QString typing = "[x][typed]\n[other]";
    // Caret 5 lies inside "typed", which spans 4 to 9, so that label is left out. With true as the
    // last argument the next call offers it all the same.
    EXPECT_EQ(candidates(Kind::definition, typing, "", {}, {}, 5, false), (QStringList{"other"}));
    EXPECT_EQ(candidates(Kind::definition, typing, "", {}, {}, 5, true),
              (QStringList{"other", "typed"}));
}

TEST(LinkCompletion, FilterAndOrder) {
    // The expected order of letters such as "é" should not depend on the settings of the machine,
    // so the locale is set before the first comparison.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The typed text may stand anywhere in a label: "oo" keeps "boot" and "zoo" and drops "bar".
    EXPECT_EQ(filter({"Foo", "bar", "zoo", "boot"}, "oo"), (QStringList{"boot", "Foo", "zoo"}));
    // An empty filter keeps everything. "A" and "a" count as equal and stay in input order, while
    // "é" is sorted after "e" although it came first.
    EXPECT_EQ(filter({"b", "A", "a", "C", "é", "e"}, ""), (QStringList{"A", "a", "b", "C", "e", "é"}));
    EXPECT_EQ(filter({"Second", "second", "SECOND"}, "sec"),
              (QStringList{"Second", "second", "SECOND"}));  // equal ones keep their order
    // Digits are compared as characters and not as numbers, so "x10" comes before "x2".
    EXPECT_EQ(filter({"x1", "x10", "x2"}, "X"), (QStringList{"x1", "x10", "x2"}));
}

// A label normally gets its closing bracket, and a footnote definition also the colon and space
// its note needs. With true as the last argument the label stays bare.
TEST(LinkCompletion, ClosingText) {
    EXPECT_EQ(closingSuffix("lab", Kind::usage, false), "lab]");
    EXPECT_EQ(closingSuffix("lab", Kind::definition, false), "lab]");
    EXPECT_EQ(closingSuffix("lab", Kind::footnoteUsage, false), "lab]");
    EXPECT_EQ(closingSuffix("lab", Kind::footnoteDefinition, false), "lab]: ");
    EXPECT_EQ(closingSuffix("lab", Kind::footnoteDefinition, true), "lab");

    // Three wiki links closed by two, one and no brackets. The text after the range decides how
    // many are added: two found add none, one found adds one, none found adds two.
    const QString text = "[[Pa]] [[Pb] [[Pc";
    EXPECT_EQ(insertionText("Page", text, TextRange(2, 2)), "Page");
    EXPECT_EQ(insertionText("Page", text, TextRange(9, 2)), "Page]");
    EXPECT_EQ(insertionText("Page", text, TextRange(15, 2)), "Page]]");
}

// Whatever part of "]: " is already there is reused and not doubled, and the caret ends behind it.
// "[^note|]:x" changes nothing in the text: the caret moves behind the colon and no space is
// forced in. A definition that is complete with the caret in place gives no edit.
TEST(LinkCompletion, CompletingAFootnoteDefinition) {
    struct Case {
        QString text;  // "|" is the caret after the accepted label
        QString result;  // "|" the caret after the edit; "<none>" for no edit
    };
    const Case cases[] = {
        {"[^note|", "[^note]: |"},
        {"[^note|]", "[^note]: |"},
        {"[^note]|", "[^note]: |"},
        {"[^note|]:", "[^note]: |"},
        {"[^note|]:\nx", "[^note]: |\nx"},
        {"[^note|]: x", "[^note]: |x"},
        {"[^note|]:x", "[^note]:|x"},
        {"[^note]: |", "<none>"},
        {"text [^note|", "<none>"},   // a footnote use, not a definition
        {"[^|", "<none>"},            // nothing typed
        {"[note|", "<none>"},
    };
    for (const Case& c : cases) {
        QString text = c.text;
        const qsizetype caret = text.indexOf(u'|');
        text.remove(caret, 1);
        const auto edit = acceptEdit(text, caret);
        QString result = "<none>";
        if (edit) {
            // The edit is applied before the caret mark goes in, because selectedRange counts in
            // the text after the edit.
            result = text;
            result.replace(edit->range.location, edit->range.length, edit->replacement);
            result.insert(edit->selectedRange.location, u'|');
        }
        EXPECT_EQ(result, c.result) << c.text.toStdString();
    }
    // "x" has the caret places 0 and 1. Both -1 and 2 lie outside and have to be refused.
    EXPECT_FALSE(acceptEdit("x", -1));
    EXPECT_FALSE(acceptEdit("x", 2));
}

// Completion starts right after "[[" anywhere, or after a single "[" that opens a line behind at
// most three spaces. A letter after the bracket, as in "[a", is too late to trigger, and a
// location beyond the text never triggers.
TEST(LinkCompletion, TriggerTest) {
    EXPECT_TRUE(shouldTrigger("see [[", 6));
    EXPECT_TRUE(shouldTrigger("[", 1));
    EXPECT_TRUE(shouldTrigger("x\n   [", 6));
    EXPECT_FALSE(shouldTrigger("    [", 5));
    EXPECT_FALSE(shouldTrigger("see [", 5));
    EXPECT_FALSE(shouldTrigger("[a", 2));
    EXPECT_FALSE(shouldTrigger("[", 2));
}

TEST(LinkCompletion, LongLinesStayLinear) {
    // Many openings and then one "]" far from the end: at the end of the line no label is open,
    // yet a scan that tried every "[^" anew would walk the long tail again and again.
    const QString brackets = QString("[^").repeated(100000) + "]" + QString("x").repeated(100000);
    // A long row of closed brackets before the real reference, then a long label, so neither part
    // may be scanned once per bracket.
    const QString full = QString("[a]").repeated(100000) + "[b][" + QString("x").repeated(100000);
    QElapsedTimer timer;
    timer.start();
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(context(brackets, brackets.size()).kind, Kind::none);
        EXPECT_EQ(context(full, full.size()).kind, Kind::usage);
        // The text has 300001 characters, so half is 150000 and the caret stands behind a complete
        // "[^". The first pair opens the line, and the others belong to its label.
        EXPECT_EQ(context(brackets, brackets.size() / 2).kind, Kind::footnoteDefinition);
    }
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}
