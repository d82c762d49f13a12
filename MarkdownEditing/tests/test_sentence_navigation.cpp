// Moving between sentence starts found by ICU's sentence iterator (en_US).
#include <gtest/gtest.h>

#include <QLocale>

#include "MarkdownEditing/SentenceNavigation.h"
#include "MarkedText.h"
#include "Printers.h"

using namespace MarkdownEditing;
using MarkedText::applied;
using MarkedText::context;

namespace {

// Where sentences break depends on the locale, so every test starts by setting the same default
// whatever the machine uses. The default is process-wide and is not put back afterwards.
class SentenceNavigationTest : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
};

}  // namespace

TEST_F(SentenceNavigationTest, StartsSkipWhiteSpace) {
    // Each start is the offset of the sentence's first character that is not white space: "One. "
    // takes five units, so the second sentence starts at 5.
    EXPECT_EQ(SentenceNavigation::sentenceStarts("One. Two. Three."), (QList<qsizetype>{0, 5, 10}));
    EXPECT_EQ(SentenceNavigation::sentenceStarts("  One.\n\n   Two?  "), (QList<qsizetype>{2, 11}));
    // The emoji takes units 0 and 1, and the no-break space at 7 is skipped like any other white
    // space, which leaves 8 for the second sentence.
    EXPECT_EQ(SentenceNavigation::sentenceStarts("\U0001F600 Hi. \u00A0Yo."),
              (QList<qsizetype>{0, 8}));
    EXPECT_TRUE(SentenceNavigation::sentenceStarts("").isEmpty());
    EXPECT_TRUE(SentenceNavigation::sentenceStarts(" \n\t").isEmpty());
}

TEST_F(SentenceNavigationTest, NextAndPrevious) {
    const EditingContext inTwo = context("One. Tw‸o. Three.");
    EXPECT_EQ(applied(inTwo, SentenceNavigation::nextSentence(inTwo)), "One. Two. ‸Three.");
    auto previous = SentenceNavigation::previousSentence(inTwo);
    EXPECT_EQ(applied(inTwo, previous), "One. ‸Two. Three.");
    // The next search runs from where the first move left the caret, at 5. A start equal to the
    // caret does not count as previous, so it goes on to 0, and from 0 there is nothing left.
    EditingContext ctx = MarkedText::after(inTwo, *previous);
    previous = SentenceNavigation::previousSentence(ctx);
    EXPECT_EQ(applied(ctx, previous), "‸One. Two. Three.");
    ctx = MarkedText::after(ctx, *previous);
    EXPECT_FALSE(SentenceNavigation::previousSentence(ctx));

    // The flag picks the direction: true for next, false for previous. In the first case the
    // selection ends at 6, inside "Two.", so the next start is 10 and not 5. ∅ stands for no edit
    // at all.
    const std::tuple<const char*, bool, const char*> cases[] = {
        {"O⟨ne. T⟩wo. Three.", true, "One. Two. ‸Three."},  // next from the selection's end
        {"One. Two. T⟨hr⟩ee.", false, "One. Two. ‸Three."},  // previous from its start
        {"One. Two. Th‸ree.", true, "∅"},
        {"‸", true, "∅"},
        {"‸", false, "∅"},
        {"One.\n\n   Tw‸o.", false, "One.\n\n   ‸Two."},
        {"O‸ne.\n\n   Two.", true, "One.\n\n   ‸Two."},
    };
    for (const auto& [marked, next, expected] : cases) {
        const EditingContext c = context(QString(marked));
        const auto edit = next ? SentenceNavigation::nextSentence(c)
                               : SentenceNavigation::previousSentence(c);
        EXPECT_EQ(applied(c, edit), QString(expected)) << marked;
        if (edit) {
            // Navigation may move the caret but must leave the text untouched.
            EXPECT_TRUE(edit->isSelectionOnly());
        }
    }
}
