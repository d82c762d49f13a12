// Conversions under a time and memory limit: past one they stop with the reason, and the thread
// converts the next document as if nothing had been left half done.
#include <gtest/gtest.h>

#include <thread>

#include "app/processing/mmd/ConversionBudget.h"
#include "app/processing/mmd/SegmentCache.h"
#include "app/processing/mmd/tests/MmdTestSupport.h"
#include "tests/support/CostGrowth.h"

using namespace mmdtest;
using namespace std::chrono_literals;

namespace {

QByteArray repeated(const QByteArray& piece, qsizetype size) {
    QByteArray out;
    out.reserve(size + piece.size());
    while (out.size() < size) out += piece;
    return out;
}

// Notes, citations, glossary, abbreviations and references: every parse the layer makes.
const QString kOrdinary = QStringLiteral(
    "# Head\n\nA note[^a], a citation [#c], a [?term], an HTML link [x][r] and [Head].\n\n"
    "[^a]: The *note*.\n[#c]: The citation.\n[?term]: The definition.\n"
    "*[HTML]: Hyper Text\n[r]: http://example.org \"T\"\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");

}  // namespace

TEST(MmdConversionBudget, PastALimitTheConversionStopsAndTheNextIsUnharmed) {
    const QString expected = html(kOrdinary, kPreview | mmd::EXT_SMART);
    ASSERT_TRUE(expected.contains("class=\"footnote\""));
    struct Row {
        const char* name;
        QByteArray text;
        mmd::ConversionLimits limits;
        mmd::ConversionBudgetExceeded::Reason reason;
        bool smallFits = true;  // whether a small document converts under the same limits
    };
    const Row rows[] = {
        {"brackets", QByteArray(1 << 20, '[') + QByteArray(1 << 20, ']'), {0ms, 16 << 20, 0},
         mmd::ConversionBudgetExceeded::Memory},
        {"text copies alone too large", "plain", {0ms, 1 << 20, 2 << 20},
         mmd::ConversionBudgetExceeded::Memory, false},
        {"emphasis and links", repeated("*a* [b](http://c) _d_ **e** [f](g) ", 1 << 20),
         {50ms, 0, 0}, mmd::ConversionBudgetExceeded::Time},
        // The limit passed inside a note's own parse.
        {"a long note", "x[^n]\n\n[^n]: " + repeated("*a* [b](c) ", 1 << 20), {50ms, 0, 0},
         mmd::ConversionBudgetExceeded::Time},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            const mmd::ConversionLimitsScope scope(row.limits);
            try {
                mmd::markdown_to_string(row.text, kPreview | mmd::EXT_SMART, mmd::HTML_FORMAT);
                ADD_FAILURE() << "the conversion did not stop";
            } catch (const mmd::ConversionBudgetExceeded& e) {
                EXPECT_EQ(e.reason(), row.reason);
            }
            if (row.smallFits) {
                EXPECT_EQ(html(kOrdinary, kPreview | mmd::EXT_SMART), expected);
            }
        }
        EXPECT_EQ(html(kOrdinary, kPreview | mmd::EXT_SMART), expected);
    }
}

TEST(MmdConversionBudget, TheArenaHoldsNothingOnceAConversionIsDone) {
    const mmd::ConversionLimitsScope scope({10s, size_t(1) << 30, 0});
    mmd::ConversionArena arena;
    const QByteArray text = repeated(kOrdinary.toUtf8() + "\n", 200 << 10);
    const QString once = QString::fromUtf8(
        mmd::markdown_to_string(text, kPreview | mmd::EXT_SMART, mmd::HTML_FORMAT));
    EXPECT_GT(arena.peakBytes(), size_t(text.size()));
    EXPECT_EQ(arena.heldBytes(), 0u);
    EXPECT_TRUE(once.contains("<table>"));
}

// Brackets on one long line: the line's text is measured once, not once per bracket. (Both
// sizes are past the processor caches, so a loaded machine slows them alike.)
TEST(MmdConversionBudget, ManyBracketsOnOneLineCostLinearly) {
    for (const char* piece : {"[a](", "**a [b *c]("}) {
        SCOPED_TRACE(piece);
        const QString unit = QString::fromLatin1(piece);
        EXPECT_TRUE(testsupport::growsLinearly([&](int n) { (void)html(unit.repeated(n)); }, 6000));
    }
}

// A large text's conversion keeps some of its pool chunks for the next one: a conversion on
// reused chunks writes the same HTML, what is kept is bounded (at most 64 MB, less than the
// conversion held), and it is given back when the thread that converted leaves and when the
// caches of closed texts are dropped.
TEST(MmdConversionBudget, KeptChunksChangeNoOutputAndAreGivenBack) {
    const QByteArray text = repeated(kOrdinary.toUtf8() + "\n", 2 << 20);
    const unsigned long flags = kPreview | mmd::EXT_SMART;
    mmd::detail::clearSegmentCache();
    ASSERT_EQ(mmd::ConversionArena::keptChunkBytes(), 0u);
    const QByteArray fresh = mmd::markdown_to_string(text, flags, mmd::HTML_FORMAT);
    ASSERT_TRUE(fresh.contains("class=\"footnote\""));
    ASSERT_GT(mmd::ConversionArena::keptChunkBytes(), 0u);

    QByteArray reused;
    size_t peak = 0, kept = 0;
    std::thread worker([&] {
        {
            mmd::ConversionArena arena;
            reused = mmd::markdown_to_string(text, flags, mmd::HTML_FORMAT);
            peak = arena.peakBytes();
        }
        kept = mmd::ConversionArena::keptChunkBytes();
    });
    worker.join();
    EXPECT_EQ(reused, fresh);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, size_t(64) << 20);
    EXPECT_LT(kept, peak);
    EXPECT_EQ(mmd::ConversionArena::keptChunkBytes(), 0u) << "the thread left";

    (void)mmd::markdown_to_string(text, flags, mmd::HTML_FORMAT);
    EXPECT_GT(mmd::ConversionArena::keptChunkBytes(), 0u);
    mmd::detail::clearSegmentCache();
    EXPECT_EQ(mmd::ConversionArena::keptChunkBytes(), 0u) << "the caches were dropped";
}
