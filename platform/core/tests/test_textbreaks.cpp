// Text segmentation: user-perceived characters, words and sentences as UTF-16 offsets.
#include "platform/core/TextBreaks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::TextBreaks;
using Unit = platform::TextBreaks::Unit;

namespace {

// Reads up to the terminating zero and keeps the units as they are, so a lone surrogate reaches
// the code under test.
QString u16(const char16_t* s) {
    return QString::fromUtf16(s);
}

}  // namespace

TEST(TextBreaks, CharacterBoundariesKeepClustersWhole) {
    struct Case {
        const char16_t* text;
        QList<qsizetype> boundaries;
        qsizetype count;
    };
    // Boundaries are UTF-16 offsets that include 0 and the text's length, so the count is one less
    // than their number; empty text has just 0. The flag is two code points of two units each,
    // hence 4. The joined emoji takes 2 + 1 + 2 units, hence 5, and the x after it ends at 6.
    const Case cases[] = {
        {u"", {0}, 0},
        {u"abc", {0, 1, 2, 3}, 3},
        {u"e\u0301x", {0, 2, 3}, 2},                    // combining accent
        {u"a\r\nb", {0, 1, 3, 4}, 3},                   // CR LF is one character
        {u"\r\r\n", {0, 1, 3}, 2},                      // a lone CR, then CR LF
        {u"\U0001F1E9\U0001F1EA!", {0, 4, 5}, 2},       // a flag: two regional indicators
        {u"\U0001F469\u200D\U0001F467x", {0, 5, 6}, 2},  // an emoji sequence joined by ZWJ
        {u"\U0001F44D\U0001F3FD", {0, 4}, 1},           // emoji with a skin-tone modifier
        {u"\u65E5\u672C", {0, 1, 2}, 2},                // wide characters count one each
        {u"\xD800x", {0, 1, 2}, 2},                     // a lone surrogate stands alone
    };
    for (const Case& c : cases) {
        const QString text = u16(c.text);
        EXPECT_EQ(TextBreaks::boundaries(text, Unit::Character), c.boundaries)
            << text.toStdString();
        EXPECT_EQ(TextBreaks::characterCount(text), c.count) << text.toStdString();
    }
}

TEST(TextBreaks, WordsAreMarkedWordLikeOrNot) {
    const QString text = QStringLiteral("Hello, world 42!");
    QStringList words;
    QStringList others;
    // Segments cover the text without gaps, so spaces and punctuation come as segments of their
    // own, and the number 42 counts as word-like.
    for (const TextBreaks::Segment& s : TextBreaks::segments(text, Unit::Word, "en_US")) {
        (s.isWordLike() ? words : others).append(text.mid(s.start, s.length));
    }
    EXPECT_EQ(words, (QStringList{"Hello", "world", "42"}));
    EXPECT_EQ(others, (QStringList{",", " ", " ", "!"}));
}

TEST(TextBreaks, SentencesEndAfterTheirTerminatorAndSpace) {
    const QString text = QStringLiteral("One. Two? Three\nFour");
    QStringList sentences;
    // The space after a terminator belongs to the sentence before it, and a line break ends a
    // sentence even without a terminator.
    for (const TextBreaks::Segment& s : TextBreaks::segments(text, Unit::Sentence, "en_US"))
        sentences.append(text.mid(s.start, s.length));
    EXPECT_EQ(sentences, (QStringList{"One. ", "Two? ", "Three\n", "Four"}));
}

TEST(TextBreaks, BoundaryQueriesAnswerAroundAnIndex) {
    // The units are a at 0, e at 1, the accent at 2 and b at 3, so the character boundaries are 0,
    // 1, 3 and 4.
    const QString text = u16(u"ae\u0301b");  // a, e + accent, b
    EXPECT_TRUE(TextBreaks::isBoundary(text, 1, Unit::Character));
    EXPECT_FALSE(TextBreaks::isBoundary(text, 2, Unit::Character));  // inside the cluster
    EXPECT_TRUE(TextBreaks::isBoundary(text, 4, Unit::Character));
    // An index outside the text is answered with false and not moved to the nearest end.
    EXPECT_FALSE(TextBreaks::isBoundary(text, 5, Unit::Character));
    EXPECT_FALSE(TextBreaks::isBoundary(text, -1, Unit::Character));
    // The search is strict: from boundary 1 the answer is 3, not 1 itself. An index inside a
    // cluster works too, and -1 means that no boundary is left in that direction.
    EXPECT_EQ(TextBreaks::following(text, 1, Unit::Character), 3);
    EXPECT_EQ(TextBreaks::following(text, 2, Unit::Character), 3);
    EXPECT_EQ(TextBreaks::following(text, 4, Unit::Character), -1);
    EXPECT_EQ(TextBreaks::preceding(text, 3, Unit::Character), 1);
    EXPECT_EQ(TextBreaks::preceding(text, 0, Unit::Character), -1);
}

TEST(TextBreaks, NestedUseOnOneThreadKeepsTheOuterText) {
    const QString outer = QStringLiteral("ab cd ef");
    QList<qsizetype> inner;
    int words = 0;
    // If both walks shared one iterator for the word unit, the inner call would replace the outer
    // text and the count of three words would come out wrong.
    TextBreaks::enumerate(outer, Unit::Word, [&](const TextBreaks::Segment& s) {
        if (s.isWordLike()) {
            ++words;
            // A nested segmentation with the same unit must not disturb the outer walk.
            inner = TextBreaks::boundaries(QStringLiteral("x y"), Unit::Word);
        }
        return true;
    });
    EXPECT_EQ(words, 3);
    EXPECT_EQ(inner, (QList<qsizetype>{0, 1, 2, 3}));
}

TEST(TextBreaks, ThreadsSegmentIndependently) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // run; the shared counter is atomic. Each thread has a different text, word0 to word3.
        threads.emplace_back([&failures, t] {
            const QString text = QString(QStringLiteral("word%1 ").arg(t)).repeated(200);
            for (int i = 0; i < 50; ++i) {
                qsizetype n = 0;
                TextBreaks::enumerate(text, Unit::Word, [&](const TextBreaks::Segment& s) {
                    n += s.isWordLike() ? 1 : 0;
                    return true;
                });
                // The text repeats one word and a space 200 times, so 200 word-like segments are
                // due and the spaces are not counted.
                if (n != 200) ++failures;
            }
        });
    }
    // All threads must be joined before the counter is read, and before it goes out of scope,
    // since they hold a reference to it.
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(TextBreaks, LargeTextIsSegmentedInOnePass) {
    // Each accent joins the e before it, so 1,000,000 UTF-16 units make 500,000 characters.
    const QString text = QString(QStringLiteral("e\u0301")).repeated(500000);  // 1 MB
    EXPECT_EQ(TextBreaks::characterCount(text), 500000);
}

TEST(TextBreaks, ExtendingCodePoints) {
    // The argument is a whole code point, not a UTF-16 unit: the skin-tone modifier below lies
    // above 0xFFFF.
    EXPECT_TRUE(TextBreaks::extendsCharacter(0x0301));    // combining acute accent
    EXPECT_TRUE(TextBreaks::extendsCharacter(0x200D));    // zero-width joiner
    EXPECT_TRUE(TextBreaks::extendsCharacter(0xFE0F));    // variation selector
    EXPECT_TRUE(TextBreaks::extendsCharacter(0x1F3FD));   // skin-tone modifier
    EXPECT_TRUE(TextBreaks::extendsCharacter(0x0903));    // Devanagari spacing mark
    EXPECT_FALSE(TextBreaks::extendsCharacter(U'a'));
    EXPECT_FALSE(TextBreaks::extendsCharacter(U' '));
    EXPECT_FALSE(TextBreaks::extendsCharacter(U'\n'));
}
