#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRandomGenerator>

#include "app/pipeline/FencedCodeScan.h"
#include "app/processing/TextSearch.h"
#include "tests/support/TimeBounds.h"

namespace {

QList<platform::RegexMatch> patternMatches(const QString& text) {
    return vtscan::fencedCodeBlockPattern().allMatchesAt(
        text, [&text](qsizetype from) { return processing::nextFenceOpening(text, from); });
}

std::string describe(const QList<platform::RegexMatch>& matches) {
    std::string out;
    for (const platform::RegexMatch& m : matches) {
        out += "[";
        for (int g = 0; g < m.groups.size(); ++g)
            out += std::to_string(m.start(g)) + "+" + std::to_string(m.length(g)) + " ";
        out += "]";
    }
    return out;
}

std::string printable(const QString& text) {
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F) out += char(u);
        else out += "\\u" + QString::number(u, 16).rightJustified(4, u'0').toStdString();
    }
    return out;
}

// Every group of every match, the scan against the pattern, on texts built from the pieces
// that matter to fences: runs of either character, indentation, info strings in their several
// forms, line ends of each kind, other white space, and fences left open.
TEST(FencedCodeScan, FindsWhatThePatternFinds) {
    const QStringList pieces = {
        "```", "~~~", "````", "~~~~~", "``", "`~`", "`", "~", " ", "   ", "\t", "\n", "\n", "\r\n",
        "\r", "python", "c++ x", "language-", "LANGUAGE-js", "{", "{.", "{:", ".", ":", "}", "{.ruby}",
        "{ .a b }", " lang=x", "lang=", "{lang=c-d}", "\nLANG=Py", "code", "x y", "\u00A0", "\u2028",
        "\u0085", "\f", "\v", "\u3000", "\u200B", "\u00E9", "\U0001F600", "/", "-", "\n```\n",
        "\n~~~\n", "\r\n```", "\n  ```", "\n\t~~~"};
    QRandomGenerator rng(2026);
    int found = 0, withLanguage = 0, withAttribute = 0;
    for (int sample = 0; sample < 40000; ++sample) {
        QString text;
        const int parts = 1 + int(rng.bounded(16));
        for (int i = 0; i < parts; ++i) text += pieces.at(int(rng.bounded(pieces.size())));
        const QList<platform::RegexMatch> expected = patternMatches(text);
        const QList<platform::RegexMatch> scanned = vtscan::fencedCodeBlocks(text);
        ASSERT_EQ(describe(scanned), describe(expected))
            << "sample " << sample << ": " << printable(text);
        found += !expected.isEmpty();
        for (const platform::RegexMatch& m : expected) {
            withLanguage += m.hasGroup(4);
            withAttribute += m.hasGroup(6);
        }
    }
    // The samples reach every kind of match.
    EXPECT_GT(found, 2500);
    EXPECT_GT(withLanguage, 1000);
    EXPECT_GT(withAttribute, 50);
}

TEST(FencedCodeScan, CasesOfNote) {
    const QStringList cases = {
        "```python\ncode\n```\n",
        "  ~~~ {.ruby}\n  x\n  ~~~\n  next",
        "````\ncode\n```\n",              // the fence gives a character back
        "```\r\n```",                     // the code is empty after a bare CR
        "```\tpy\nx\n```\n",              // a tab on the opening line: no block
        "```\nx\n```lang=c\n",            // an attribute after the closing
        "```\nunclosed\n",
        "text ```\nnot at a line start\n```\n",
    };
    for (const QString& text : cases)
        EXPECT_EQ(describe(vtscan::fencedCodeBlocks(text)), describe(patternMatches(text)))
            << printable(text);
}

// Openings that give a fence character back search on for the longer fence first: many of
// them are still found as the pattern finds them (each such search is made once).
TEST(FencedCodeScan, ManyBlocksThatGiveACharacterBack) {
    QString text;
    for (int i = 0; i < 300; ++i) text += QStringLiteral("````python\ncode %1\n```\n\npara\n\n").arg(i);
    const QList<platform::RegexMatch> found = vtscan::fencedCodeBlocks(text);
    EXPECT_GE(found.size(), 299);
    EXPECT_EQ(describe(found), describe(patternMatches(text)));
}

// A text of tens of thousands of distinct openings that never close (each search would run to
// the end of the text) is given up on within a bound, not scanned for minutes; the pattern,
// tried at each opening, stalled on such texts too.
TEST(FencedCodeScan, OpeningsThatNeverCloseAreGivenUpOnInBoundedTime) {
    QString text;
    for (int i = 0; i < 65536; ++i) {
        for (int b = 0; b < 16; ++b) text += ((i >> b) & 1) ? u'\t' : u' ';
        text += QStringLiteral("```\n");
    }
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(vtscan::fencedCodeBlocks(text).isEmpty());
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
}

}  // namespace
