/*
 * Pins the text passes that repair Markdown whose lines arrive double spaced, and the setting that
 * decides how Scrivener line breaks are read. The passes are plain functions from string to
 * string, so their tests are pairs of input and output, and many pairs expect no change. The
 * preference test instead works through the shared user defaults, where each step builds on the
 * values stored before it.
 */
#include "app/web_import/VTMarkdownTableSpacing.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"
#include "app/web_import/tests/StreamQString.h"
#include "platform/core/UserDefaults.h"

namespace {
struct Case {
    const char* in;
    const char* out;
};
}  // namespace

TEST(VTMarkdownTableSpacing, DoubleSpacedBlocks) {
    const Case cases[] = {
        {"a\n\n| x | y |\n\n| --- | --- |\n\n| 1 | 2 |\n\nb", "a\n\n\n| x | y |\n| --- | --- |\n| 1 | 2 |\n\nb"},
        {"~~~\na\n\nb\n\nc\n~~~", "~~~\na\nb\nc\n~~~"},
        {"~~~\na\n\n\nb\n~~~", "~~~\na\n\nb\n~~~"},
        {"~~~\na\nb\n\nc\n~~~", "~~~\na\nb\n\nc\n~~~"},
        {"```\na\n\nb\n~~~", "```\na\n\nb\n~~~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTMarkdownTableSpacing::normalizeDoubleSpacedMarkdownBlocks(QString::fromUtf8(c.in)),
                  QString::fromUtf8(c.out))
            << c.in;
}

// One or two blank lines between prose paragraphs shrink to a single line break, while three blank
// lines stay. A heading, list item, HTML block or code on the second side also keeps the gap.
TEST(VTMarkdownTableSpacing, JoinsProseParagraphs) {
    const Case cases[] = {
        {"One.\n\nTwo.", "One.\nTwo."},
        {"One.\n\n\nTwo.", "One.\nTwo."},
        {"One.\n\n\n\nTwo.", "One.\n\n\n\nTwo."},
        {"# Title\n\nText", "# Title\n\nText"},
        {"Text\n\n- item", "Text\n\n- item"},
        {"Text\n\n1. item", "Text\n\n1. item"},
        {"Text\n\n<div>", "Text\n\n<div>"},
        // An indented first line is code: the gap stays.
        {"Text\n\n    code", "Text\n\n    code"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTMarkdownTableSpacing::joinAdjacentProseParagraphsAsLineBreaks(QString::fromUtf8(c.in)),
                  QString::fromUtf8(c.out))
            << c.in;
}

TEST(VTMarkdownTableSpacing, TableNeedsASeparatorRow) {
    // Two prose lines with bars are not a table and are not pulled together.
    const QString prose = QStringLiteral("a | b\n\nc | d");
    EXPECT_EQ(VTMarkdownTableSpacing::collapseDoubleSpacedTablesInMarkdown(prose), prose);
}

TEST(VTMarkdownTableSpacing, TabsBeforeListMarkers) {
    EXPECT_EQ(VTMarkdownTableSpacing::expandLeadingTabsBeforeListMarkers(QStringLiteral("\t\t- item")),
              QStringLiteral("        - item"));
    // The tab before a numbered marker stays, whereas the two tabs before the dash above became
    // four spaces each.
    EXPECT_EQ(VTMarkdownTableSpacing::expandLeadingTabsBeforeListMarkers(QStringLiteral("\t1. item")),
              QStringLiteral("\t1. item"));
}

TEST(VTMarkdownTableSpacing, EffectiveLineBreakPreference) {
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setInteger(1, QStringLiteral("scrivenerLineBreaks"));
    EXPECT_EQ(VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference(), 1);
    d.setInteger(0, QStringLiteral("scrivenerLineBreaks"));
    EXPECT_EQ(VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference(), 0);
    d.setInteger(2, QStringLiteral("scrivenerLineBreaks"));
    EXPECT_EQ(VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference(), 0);
    // The stored 2 gave 0 just above and gives 1 after this line, so this flag alone turns the
    // answer for 2.
    d.setBool(false, QStringLiteral("scrivenerAssumeMarkdown"));
    EXPECT_EQ(VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference(), 1);
    d.setInteger(-1, QStringLiteral("scrivenerLineBreaks"));
    EXPECT_EQ(VTMarkdownTableSpacing::effectiveScrivenerLineBreakPreference(), 1);
    EXPECT_FALSE(VTMarkdownTableSpacing::scrivenerShouldJoinProseParagraphsAsLineBreaks());
}
