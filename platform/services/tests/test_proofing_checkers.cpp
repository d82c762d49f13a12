// The proofing checkers on the real Hunspell dictionary, link-grammar and CLD2.
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "platform/services/GrammarChecker.h"
#include "platform/services/LanguageIdentifier.h"
#include "platform/services/SpellChecker.h"
#include "tests/support/TimeBounds.h"

using platform::SpellChecker;

namespace {
// Turns ranges into the words they cover, so a failure prints words and not offsets.
QStringList words(const QString& text, const QList<SpellChecker::Range>& ranges) {
    QStringList out;
    for (const auto& r : ranges) out << text.mid(r.location, r.length);
    return out;
}
}  // namespace

TEST(SpellChecker, FindsMisspelledWordsInOrderWithTheRegionsDictionaryFirst) {
    // One checker serves the whole process: what a test learns or ignores stays until it is
    // undone.
    SpellChecker& checker = SpellChecker::shared();
    ASSERT_TRUE(checker.hasDictionaryForLanguage("en_US"));
    // A language alone, or a region without its own dictionary, falls back to the language's.
    EXPECT_EQ(checker.dictionaryPathForLanguage("en"), checker.dictionaryPathForLanguage("en_US"));
    // A hyphen in the code works like an underscore.
    EXPECT_EQ(checker.dictionaryPathForLanguage("en-NZ"), checker.dictionaryPathForLanguage("en_US"));
    // Besides the two mistakes, the text has a number and a word with a curly apostrophe, neither
    // of which may be reported.
    const QString text = QStringLiteral("Ths is a tset, 42 times; don’t stop.");
    const auto ranges = checker.misspelledRanges(text, "en_US", 0);
    EXPECT_EQ(words(text, ranges), (QStringList{"Ths", "tset"}));
    // Starting at 4 passes over "Ths" at 0, so the answer is "tset", which begins at 9 and is 4
    // long.
    EXPECT_EQ(checker.checkSpelling(text, 4, "en_US", 0), (SpellChecker::Range{9, 4}));
    // Only the presence of "test" is checked, as its rank depends on the installed dictionary.
    EXPECT_TRUE(checker.guesses("tset", "en_US", 0).contains("test"));
}

TEST(SpellChecker, NoDictionaryMeansNothingIsMisspelled) {
    SpellChecker& checker = SpellChecker::shared();
    EXPECT_FALSE(checker.hasDictionaryForLanguage("xq"));
    EXPECT_TRUE(checker.misspelledRanges("Ths is a tset", "xq", 0).isEmpty());
    EXPECT_TRUE(checker.guesses("tset", "xq", 0).isEmpty());
}

TEST(SpellChecker, LearnedWordsPersistAndIgnoredWordsBelongToTheirDocument) {
    SpellChecker& checker = SpellChecker::shared();
    const QString text = QStringLiteral("Vantryx and Quenfieldo");
    checker.learnWord("Vantryx");
    // A learned word counts for every text: tag 0 here has no ignored words of its own.
    EXPECT_EQ(words(text, checker.misspelledRanges(text, "en_US", 0)), QStringList{"Quenfieldo"});
    QFile list(SpellChecker::personalWordListPath());
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The whole file is compared, so the list must hold no other word when this test starts.
    EXPECT_EQ(list.readAll(), QByteArray("Vantryx\n"));
    list.close();

    const qint64 a = checker.uniqueSpellDocumentTag(), b = checker.uniqueSpellDocumentTag();
    EXPECT_NE(a, b);
    checker.ignoreWord("Quenfieldo", a);
    EXPECT_TRUE(checker.misspelledRanges(text, "en_US", a).isEmpty());
    // The other document still reports the word, since ignoring is tied to the tag.
    EXPECT_EQ(checker.misspelledRanges(text, "en_US", b).size(), 1);
    EXPECT_EQ(checker.ignoredWords(a), QStringList{"Quenfieldo"});
    // Replaces the document's list instead of adding to it, so an empty list clears it and the
    // word is reported again.
    checker.setIgnoredWords({}, a);
    EXPECT_EQ(checker.misspelledRanges(text, "en_US", a).size(), 1);

    // Also cleans up: the list is a file shared with later tests, and both words count as
    // misspelled again.
    checker.unlearnWord("Vantryx");
    EXPECT_FALSE(checker.hasLearnedWord("Vantryx"));
    EXPECT_EQ(checker.misspelledRanges(text, "en_US", 0).size(), 2);
}

TEST(SpellChecker, HugeWordsAndTextsTakeBoundedTime) {
    SpellChecker& checker = SpellChecker::shared();
    const QString huge(10000, u'q');
    QElapsedTimer clock;
    clock.start();
    // A word without breaks is still checked as one word and reported once.
    EXPECT_EQ(checker.misspelledRanges(huge, "en_US", 0).size(), 1);
    EXPECT_TRUE(checker.guesses(huge, "en_US", 0).isEmpty());
    // 65 is one more than kMaxSuggestionWordLength, so this is the shortest word that must get no
    // guesses.
    EXPECT_TRUE(checker.guesses(QString(65, u'a'), "en_US", 0).isEmpty());
    // Grows past 5 * 1024 * 1024 UTF-16 units by whole sentences of 45, so no word is cut at the
    // end and none may be reported.
    QString big;
    while (big.size() < 5 * 1024 * 1024) big += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    EXPECT_TRUE(checker.misspelledRanges(big, "en_US", 0).isEmpty());
    // One clock covers the huge word and the long text together. The bound is there to catch a
    // runaway, not to measure speed.
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(LanguageIdentifier, NamesTheLanguageOrNothing) {
    using platform::LanguageIdentifier::languageOfText;
    EXPECT_EQ(languageOfText("The quick brown fox jumps over the lazy dog while the farmer "
                             "watches from the porch and drinks his morning coffee."),
              "en");
    EXPECT_EQ(languageOfText("Der schnelle braune Fuchs springt über den faulen Hund, während der "
                             "Bauer von der Veranda aus zusieht und seinen Kaffee trinkt."),
              "de");
    // Chinese is named with its script, unlike the bare codes of the other languages.
    EXPECT_EQ(languageOfText(QString::fromUtf8("我们今天去公园散步，天气非常好，孩子们在草地上玩耍，"
                                               "老人们在树下下棋聊天。")),
              "zh-Hans");
    EXPECT_EQ(languageOfText(""), "");
    // Digits and punctuation give no hint of a language, so the answer is empty and not a guess.
    EXPECT_EQ(languageOfText("1234 5678 !!!"), "");
}

TEST(GrammarChecker, ReportsTheFirstFlawedSentenceWithItsUnlinkedWords) {
    platform::GrammarChecker& checker = platform::GrammarChecker::shared();
    ASSERT_TRUE(checker.hasDictionaryForLanguage("en_US"));
    const QString text = QStringLiteral("The cat sat on the mat. The dog the ran quickly.");
    const auto result = checker.checkGrammar(text, 0, "en_US");
    ASSERT_TRUE(result.has_value());
    // The first sentence takes 23 characters and the space one more, so the second starts at 24.
    EXPECT_EQ(result->sentenceLocation, 24);
    EXPECT_EQ(text.mid(result->sentenceLocation, result->sentenceLength), "The dog the ran quickly.");
    // Without this an empty list would skip the loop below and pass.
    ASSERT_FALSE(result->details.isEmpty());
    for (const auto& detail : result->details) {
        EXPECT_GE(detail.location, 0);
        // Details are counted from the sentence's start, not the text's. The second "the" is at 8
        // in the 24-character sentence but at 32 in the text, which would break this limit.
        EXPECT_LE(detail.location + detail.length, result->sentenceLength);
        EXPECT_EQ(detail.description, platform::GrammarChecker::detailDescription());
    }
    EXPECT_FALSE(checker.checkGrammar("The cat sat on the mat. It was happy.", 0, "en").has_value());
    // The same flawed text gives nothing when the language has no dictionary, so no result does
    // not prove the text correct.
    EXPECT_FALSE(checker.checkGrammar(text, 0, "xq").has_value());
}

TEST(GrammarChecker, SkipsSentencesWithoutLettersOrTooLongAndStaysBounded) {
    platform::GrammarChecker& checker = platform::GrammarChecker::shared();
    EXPECT_FALSE(checker.checkGrammar("12 34 56. -- !! ??", 0, "en").has_value());
    QString longSentence;
    // 140 words with the same flaw as the sentence reported above; only the length keeps them from
    // being reported.
    for (int i = 0; i < 70; ++i) longSentence += QStringLiteral("dog the ");
    EXPECT_FALSE(checker.checkGrammar(longSentence + ".", 0, "en").has_value());
    QString hard;
    for (int i = 0; i < 59; ++i) hard += QStringLiteral("that ");
    QElapsedTimer clock;
    clock.start();
    // 60 words made almost wholly of "that" can be linked in very many ways. The result is left
    // open on purpose; what counts is that the call returns in time.
    checker.checkGrammar(hard + "was.", 0, "en");
    EXPECT_LT(clock.elapsed(), testsupport::kEndsWithinMillis);
}
