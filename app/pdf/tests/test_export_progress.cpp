/*
 * Checks what a user sees while an export runs, without generating a PDF. The generator reports
 * bare (current, total) pairs; the tests fix how those become a label and a fraction, when the
 * waiting hint escalates, how quotes are loaded and dealt out, and how the small panel shows it
 * all. The panel test repeats a pair from the table, so both must agree on its value.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "app/pdf/VTAppleScriptPDFProgressPanel.h"
#include "app/pdf/VTPDFExportProgressStatus.h"
#include "app/analysis/VTRingProgressIndicator.h"

TEST(ExportProgressStatus, EveryPhaseOfTheProgressPair) {
    struct Row {
        qint64 current, total;
        const char* label;
        double progress;
        bool indeterminate;
    };
    // The total selects the phase: 0 is preparing, a small negative is an estimated page count,
    // -100000 minus n is n finishing steps, -300000 minus n is n pages to check, and a positive
    // total is real pages. The bar is shared out as layout up to 0.48, finishing to 0.88, checking
    // to 0.91 and pages to 1. Page 3 of 10 is 0.91 + 0.09 * 0.3 = 0.937. In 4250 the step is 4 and
    // 250 thousandths of it are done. Step 9 of 10 weighs 24 against 1 for the others, hence the
    // divisor 33.
    const Row rows[] = {
        {0, 0, "Preparing...", 0, true},
        {0, -12, "Laying out page 1 of ~12", 0.04, false},
        {11, -12, "Laying out page 12 of ~12", 0.48, false},
        {3, 10, "Page 3 of 10", 0.937, false},
        {0, 10, "Page 1 of 10", 0.919, false},
        {12, 10, "Page 10 of 10", 1.0, false},
        {9050, -100010, "Finishing layout step 9 of 10 (50%)", 0.48 + 0.4 * (8 + 0.5 * 24) / 33, false},
        {4250, -100005, "Finishing layout step 4 of 5 (25%)", 0.48 + 0.4 * (3 + 0.25) / 5, false},
        {1999, -100005, "Finishing layout step 1 of 5 (99%)", 0.48 + 0.4 * 0.999 / 5, false},
        {3, -100000, "Finishing layout step 1 of 1", 0.48, false},
        {5, -300010, "Checking page breaks... 5 of 10", 0.895, false},
        {0, -300000, "Checking page breaks... 1 of 1", 0.91, false},
    };
    for (const Row& r : rows) {
        const auto s = VTPDFExportProgressStatus::statusForCurrentPage(r.current, r.total);
        EXPECT_EQ(s.label.toStdString(), r.label) << r.current << "," << r.total;
        EXPECT_NEAR(s.progress, r.progress, 1e-9) << r.label;
        EXPECT_EQ(s.indeterminate, r.indeterminate) << r.label;
    }
}

TEST(ExportProgressHint, TiersFollowSizeTimeProjectionAndTheHeavyStep) {
    struct Step {
        qint64 page, estimate, step;
        double seconds;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        qint64 tier;
    };
    // A row replays its reports in order and compares the final tier. Ten of 100 pages in 10 s
    // project to 100 s in all, which gives tier 1 although neither the size nor the elapsed time
    // would.
    const Row rows[] = {
        {"30 pages early", {{1, 30, 0, 10}}, 0},
        {"30 pages after 20 s", {{1, 30, 0, 21}}, 1},
        {"150 pages from the first report", {{1, 150, 0, 1}}, 2},
        {"300 pages from the first report", {{1, 300, 0, 1}}, 3},
        {"still running at 150 s", {{1, 10, 0, 151}}, 3},
        {"after 270 s", {{1, 10, 0, 271}}, 4},
        {"projected 100 s", {{10, 100, 0, 10}}, 1},
        {"heavy finishing step", {{0, 200, 9, 80}}, 4},
        {"never goes back", {{1, 300, 0, 1}, {1, 10, 0, 2}}, 3},
    };
    for (const Row& r : rows) {
        // A new tracker for each row, since a tier once reached would carry over.
        VTExportProgressHintTracker t;
        for (const Step& s : r.steps) t.update(s.page, s.estimate, s.step, s.seconds);
        EXPECT_EQ(t.tier(), r.tier) << r.what;
    }
    VTExportProgressHintTracker t;
    t.update(1, 300, 0, 1);
    t.update(1, 10, 0, 2);
    EXPECT_EQ(t.estimate(), 300);  // a lower estimate later does not replace it

    EXPECT_EQ(VTExportProgressHintTracker::messageForTier(2),
              "This could take a few, maybe you should grab a beverage and check back");
    // Tiers outside the range still get a message, from below as from above.
    EXPECT_EQ(VTExportProgressHintTracker::messageForTier(-3), "Hang on, this could take a minute");
    EXPECT_TRUE(VTExportProgressHintTracker::messageForTier(9).startsWith("I don't know how long"));
}

TEST(ExportWaitQuotes, FileFormatFormattingAndShuffledCycles) {
    // Of five entries the empty quote and the bare string are dropped. The numeric author costs
    // only the author, not the quote.
    const auto quotes = VTExportWaitQuotes::quotesFromJSON(R"({"quotes": [
        {"quote": "One", "author": "A"}, {"quote": "Two"}, {"quote": ""}, "junk",
        {"quote": "Three", "author": 7}]})");
    ASSERT_EQ(quotes.size(), 3);
    EXPECT_EQ(*VTExportWaitQuotes::formattedQuoteForEntry(quotes[0]), QString::fromUtf8("“One”\n— A"));
    EXPECT_EQ(*VTExportWaitQuotes::formattedQuoteForEntry(quotes[1]), QString::fromUtf8("“Two”"));
    EXPECT_EQ(quotes[2].author, "");
    EXPECT_FALSE(VTExportWaitQuotes::formattedQuoteForEntry({}).has_value());
    // A root that is not an object holds no quotes.
    EXPECT_TRUE(VTExportWaitQuotes::quotesFromJSON("[1]").isEmpty());

    VTExportWaitQuoteSession session(quotes);
    QSet<QString> cycle;
    for (int i = 0; i < 3; ++i) cycle.insert(session.nextQuoteEntry()->quote);
    // Compared as a set because the order is shuffled: three draws must yield three different
    // quotes before one repeats.
    EXPECT_EQ(cycle, (QSet<QString>{"One", "Two", "Three"}));
    EXPECT_EQ(session.remainingQuoteCount(), 0);
    EXPECT_TRUE(session.nextQuoteEntry().has_value());  // a new cycle
    // The fourth draw refills the session with three and takes one.
    EXPECT_EQ(session.remainingQuoteCount(), 2);

    VTExportWaitQuoteSession none(QList<VTExportWaitQuote>{});
    EXPECT_FALSE(none.nextFormattedQuote().has_value());
    EXPECT_GT(VTExportWaitQuotes::allQuotes().size(), 3);  // the shipped file
}

TEST(ScriptedPDFProgressPanel, TitleStatusAndRing) {
    VTAppleScriptPDFProgressPanel panel;
    // An empty title falls back to the standard one.
    panel.showWithTitle(QString());
    ASSERT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.titleText(), "Exporting PDF");
    EXPECT_EQ(panel.statusText(), "Preparing...");
    EXPECT_EQ(panel.panel()->size(), QSize(280, 120));
    EXPECT_TRUE(panel.progressIndicator()->isIndeterminate());
    panel.updateWithCurrentPage(3, 10);
    EXPECT_EQ(panel.statusText(), "Page 3 of 10");
    EXPECT_FALSE(panel.progressIndicator()->isIndeterminate());
    EXPECT_NEAR(panel.progressIndicator()->progress(), 0.937, 1e-9);
    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());
}
