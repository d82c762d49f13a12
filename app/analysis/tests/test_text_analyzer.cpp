// The analyzer's cleaning and counts, readability formulas, Gulpease sentences, syllables,
// the string statistics and the localized texts.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "app/analysis/LexicalTagger.h"
#include "app/analysis/VTLanguage.h"
#include "app/analysis/VTReadingMetrics.h"
#include "app/analysis/VTStatisticsStrings.h"
#include "app/analysis/VTSyllables.h"
#include "app/analysis/VTTextAnalyzer.h"
#include "platform/core/UserDefaults.h"

namespace {

// Both texts are UTF-8 and go through QString::fromUtf8, so a case may hold characters outside
// ASCII.
struct CleanCase {
    const char* in;
    const char* out;
};

TEST(TextAnalyzer, CleansText) {
    // A run of end marks shrinks to one full stop ("?!" gives "."), a single line feed becomes a
    // space, and a blank line stays. The clean text ends in a full stop even when the input is
    // only spaces, which is why "   " gives ".".
    const CleanCase cases[] = {
        {"Hello world", "Hello world."},
        {"Wait... what?!", "Wait. what."},
        {"well-known (very)", "wellknown very."},
        {"   ", "."},
        {"a\nb", "a b."},
        {"a  \nb", "a b."},
        {"a\n\nb", "a\n\nb."},
        {"one<br/>two <b>bold</b>", "one two bold."},
        {"x;  y:  z", "x y z."},
    };
    for (const auto& c : cases) {
        VTTextAnalyzer a(QString::fromUtf8(c.in));
        EXPECT_EQ(a.kCleanString(), QString::fromUtf8(c.out)) << c.in;
    }
    // A text without characters gets no closing full stop, unlike the three spaces above.
    // QString() compares equal to an empty string, so this check does not tell null from empty.
    VTTextAnalyzer empty{QString()};
    EXPECT_EQ(empty.kCleanString(), QString());
}

// The one-pass cleaning gives what the ten expressions give.
TEST(TextAnalyzer, CleaningMatchesTheExpressions) {
    // No expected texts are listed, because the two functions are only compared with each other. A
    // change of a cleaning rule has to go into both, and CleansText holds the wanted results.
    const char* cases[] = {
        "Hello world", "Wait... what?!", "a\nb\nc\nd", "x  \ny", "x   \n  \ny", "a \n b",
        "<br>one<br/>  two<br />three", "<b>bold</b> <a href='x'>link</a> <> a<b <c>d",
        "a<b", "tag < not closed, (list); x-y: z", "...!?  .. . .", "  \t lead and trail \t ",
        "para one.\n\npara two\nline\n\n\nthree", "\n\n", "a\r\nb", "End. ", "a\u2028b c",
        "caf\u00e9 \u2014 ok!!", "tabs\tinside\t\tx", "x\n\ny  \n\nz"};
    for (const char* c : cases) {
        const QString in = QString::fromUtf8(c);
        EXPECT_EQ(VTTextAnalyzer::cleanTextOnce(in), VTTextAnalyzer::cleanTextByExpressions(in)) << c;
    }
    QString mixed;
    // Since 3 divides 9, the separators repeat every nine words: i = 1 gives "\n<", i = 2 gives
    // "<>.", i = 5 gives ",!-" and i = 8 two spaces. Tags therefore open in one word and close in
    // a later one.
    for (int i = 0; i < 2000; ++i) mixed += QStringLiteral("w%1%2").arg(i).arg(QString(" \n<>.,!-  ").mid(i % 9, 1 + i % 3));
    EXPECT_EQ(VTTextAnalyzer::cleanTextOnce(mixed), VTTextAnalyzer::cleanTextByExpressions(mixed));
}

// Normalising (runs of line feeds, blank lines, outer spaces) before tokens are made.
TEST(TextAnalyzer, TokensOfNormalisedText) {
    using A = VTTextAnalyzer;
    // getTokens normalises before it splits, so the line holding only spaces yields no empty
    // paragraph and the spaces after "c" are gone.
    EXPECT_EQ(A::getTokens(A::kUnitParagraph, "a\n\n\nb\n   \nc  "), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(A::getTokens(A::kUnitParagraph, "one\n \t \n\ntwo"), (QStringList{"one", "two"}));
    // A dash standing alone is dropped from the words, though it still counts as a character in
    // CountsBasicStats.
    EXPECT_EQ(A::getTokens(A::kUnitWord, "  x \u2014 y  "), (QStringList{"x", "y"}));
    EXPECT_EQ(A::getTokens(A::kUnitSentence, "First one. Second!"), (QStringList{"First one.", "Second!"}));
    EXPECT_TRUE(A::getTokens(A::kUnitWord, " \n \n ").isEmpty());
    // Counting without making the tokens agrees with the tokens.
    const QString text = QStringLiteral("One \u2014 two, three.\nFour five!\n\u2014\nSix");
    // tokensOfNormalised and countKeptTokens get the text as it is, so it has to be in normalised
    // form already. The dash on a line of its own tests that both leave out the same tokens.
    for (auto unit : {A::kUnitWord, A::kUnitSentence, A::kUnitParagraph}) {
        const QStringList tokens = A::tokensOfNormalised(unit, text);
        qsizetype length = 0;
        EXPECT_EQ(A::countKeptTokens(unit, text, &length), tokens.size()) << unit;
        // Joining with an empty string adds nothing between tokens, so the length is the sum of
        // the token sizes without the separators.
        EXPECT_EQ(length, tokens.join(QString()).size()) << unit;
    }
}

struct CountCase {
    const char* in;
    // Characters are counted on the clean text, with its added full stop and its spaces: "Hello
    // world" gives 11 + 1 = 12. Letters leave out spaces and punctuation but include digits, so
    // "It was 2024, then more." has 13 + 4 = 17.
    int words, characters, letters, sentences, paragraphs;
};

TEST(TextAnalyzer, CountsBasicStats) {
    // In the third case the blank line counts as one character: 15 for the first paragraph, 1 for
    // the break and 5 for "Four." make 21. The last case has two letters outside the basic plane,
    // each a surrogate pair counted once, so "ok", a space and the full stop bring it to 6.
    const CountCase cases[] = {
        {"Hello world", 2, 12, 10, 1, 1},
        {"   ", 0, 1, 0, 0, 0},
        {"One. Two three.\n\nFour.", 4, 21, 15, 3, 2},
        {"Hello \xE2\x80\x94 world", 2, 14, 10, 1, 1},
        {"It was 2024, then more.", 5, 22, 17, 1, 1},
        // Emoji (a family joined by U+200D, a flag, a heart with U+FE0F) are no words, and each
        // is one character; so is a letter with a combining accent.
        {"Family \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 trip "
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA \xE2\x9D\xA4\xEF\xB8\x8F done.", 3, 23, 14, 1, 1},
        {"\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D", 0, 3, 0, 0, 0},
        {"Cafe\xCC\x81 au lait", 3, 13, 10, 1, 1},
        {"\xF0\x90\x8C\xB0\xF0\x90\x8C\xB1 ok", 2, 6, 4, 1, 1},
    };
    for (const auto& c : cases) {
        VTTextAnalyzer a(QString::fromUtf8(c.in));
        const auto stats = a.getBasicStats();
        // ASSERT ends the test here, because the lines below dereference the optional.
        ASSERT_TRUE(stats.has_value()) << c.in;
        EXPECT_EQ(stats->value("words").toInt(), c.words) << c.in;
        EXPECT_EQ(stats->value("characters").toInt(), c.characters) << c.in;
        EXPECT_EQ(stats->value("letters").toInt(), c.letters) << c.in;
        EXPECT_EQ(stats->value("sentences").toInt(), c.sentences) << c.in;
        EXPECT_EQ(stats->value("paragraphs").toInt(), c.paragraphs) << c.in;
    }
    // An empty text and a default-constructed analyzer have no statistics at all, whereas a text
    // of spaces has statistics with zero words.
    VTTextAnalyzer none{QString("")};
    EXPECT_FALSE(none.getBasicStats().has_value());
    VTTextAnalyzer placeholder;
    EXPECT_FALSE(placeholder.getBasicStats().has_value());
}

// The counts agree with the tokens of the clean text, whether or not normalising it once was
// enough (blank lines of white space make a second normalising change the text).
TEST(TextAnalyzer, CountsAgreeWithTokensAfterBlankLines) {
    using A = VTTextAnalyzer;
    const char* cases[] = {"a\n \t\nb", "x\n\n\ny z", "one\ntwo\n   \n\nthree four.", "p.\n\t\n\n q r.\n \n"};
    for (const char* c : cases) {
        A a(QString::fromUtf8(c));
        const auto stats = a.getBasicStats();
        ASSERT_TRUE(stats.has_value()) << c;
        // The reference is getTokens run on the clean text, so the stored counts must match a
        // fresh split of that same text.
        EXPECT_EQ(stats->value("words").toInt(), A::getTokens(A::kUnitWord, a.kCleanString()).size()) << c;
        EXPECT_EQ(stats->value("sentences").toInt(), A::getTokens(A::kUnitSentence, a.kCleanString()).size()) << c;
        EXPECT_EQ(stats->value("paragraphs").toInt(), A::getTokens(A::kUnitParagraph, a.kCleanString()).size()) << c;
    }
}

TEST(TextAnalyzer, StoredCountsAreReusedAndCancelStops) {
    VTTextAnalyzer a(QStringLiteral("Hello world"));
    ASSERT_TRUE(a.getBasicStats().has_value());
    a.setKWordCountThreadSafe(99);  // a stored count is never recomputed
    // The 99 comes back although the text has two words, so the second call took the stored
    // number.
    EXPECT_EQ(a.getBasicStats()->value("words").toInt(), 99);

    VTTextAnalyzer c(QStringLiteral("Hello world"));
    // Cancelled before any work, the analyzer returns no value, keeps its counts at 0 and does not
    // stay marked as updating.
    c.setCancelled(true);
    EXPECT_FALSE(c.getBasicStats().has_value());
    EXPECT_FALSE(c.getReadability().has_value());
    EXPECT_EQ(c.KWordCountThreadSafe(), 0);
    EXPECT_EQ(c.KSyllablesThreadSafe(), 0);
    EXPECT_FALSE(c.updating());

    bool stop = false;
    VTTextAnalyzer s(QStringLiteral("A long sentence here. And another one."));
    // The lambda refers to stop, so the change made after it was installed is seen once counting
    // starts. stop is declared before s and therefore outlives it.
    s.setCancellationSource([&] { return stop; });
    stop = true;
    s.syllableTotal();
    s.wordsWithThreeSyllablesWithProperNouns(true);
    EXPECT_EQ(s.KSyllablesThreadSafe(), 0);
    EXPECT_EQ(s.KComplexWordsThreadSafe(), 0);
}

TEST(TextAnalyzer, ReportsProgressOfEachStage) {
    VTTextAnalyzer a(QStringLiteral("Hello world. Again here."));
    QList<std::pair<QString, float>> seen;
    // The handler stays installed for both stages and appends to the same list, hence the clear()
    // before the syllables are counted.
    a.setProgressHandler([&](const QString& t, float p) { seen.append({t, p}); });
    ASSERT_TRUE(a.getBasicStats().has_value());
    QList<float> basic;
    for (const auto& [t, p] : seen) {
        EXPECT_EQ(t, QStringLiteral("Calculating basic stats"));
        basic.append(p);
    }
    // The whole sequence is pinned, order included, so an added or dropped step of the basic
    // statistics fails here.
    EXPECT_EQ(basic, (QList<float>{0, 10, 30, 50, 100}));
    seen.clear();
    a.syllableTotal();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().first, QStringLiteral("Counting syllables"));
    // For syllables only the first and last reports are fixed; the steps between them may vary
    // with the text.
    EXPECT_EQ(seen.first().second, 0);
    EXPECT_EQ(seen.last().second, 100);
}

TEST(Readability, FormulasOnCounts) {
    // The counts are words, sentences, syllables, complex words and letters. That makes 100 / 5 =
    // 20 words a sentence and 150 / 100 = 1.5 syllables a word, so the reading ease is 206.835 -
    // 1.015 * 20 - 84.6 * 1.5 = 59.635.
    auto r = VTTextAnalyzer::readabilityForCounts({100, 5, 150, 10, 450}, "en", "Text.", 200);
    EXPECT_NEAR(r.value("readingEase").toFloat(), 59.635, 1e-3);
    EXPECT_NEAR(r.value("gradeLevel").toFloat(), 9.91, 1e-3);
    EXPECT_NEAR(r.value("fogIndex").toFloat(), 12.0, 1e-3);
    EXPECT_NEAR(r.value("avgWords").toFloat(), 20.0, 1e-3);
    EXPECT_NEAR(r.value("avgSyllables").toFloat(), 1.5, 1e-3);
    // This is a share, 10 of 100 words, not the count itself.
    EXPECT_NEAR(r.value("complexWords").toFloat(), 0.1, 1e-6);
    EXPECT_NEAR(r.value("readingTime").toFloat(), 0.5, 1e-6);
    // Gulpease takes its sentences from the text argument, where "Text." has one, and not from the
    // 5 in the counts. The index is then 89 + (300 * 1 - 10 * 450) / 100 = 47.
    EXPECT_EQ(r.value("gulpeaseSentences").toInt(), 1);
    EXPECT_NEAR(r.value("gulpease").toFloat(), 89 + (300 - 4500) / 100.0, 1e-3);
    // A key added to or removed from the result has to be reflected here.
    EXPECT_EQ(r.size(), 11);

    struct LangCase {
        const char* lang;
        double ease;
    };
    // The language part of the code picks the formula, with or without a region. Italian and an
    // empty code use the English one. Results are not cut at 100: Portuguese gives 101.635 here.
    const LangCase langs[] = {{"fr_FR", 207 - 1.015 * 20 - 73.6 * 1.5},
                              {"de", 180 - 20 - 58.5 * 1.5},
                              {"es_ES", 206.84 - 1.02 * 20 - 60 * 1.5},
                              {"pt_BR", 248.835 - 1.015 * 20 - 84.6 * 1.5},
                              {"it_IT", 59.635},
                              {"", 59.635}};
    for (const auto& l : langs) {
        r = VTTextAnalyzer::readabilityForCounts({100, 5, 150, 10, 450}, l.lang, "x", 200);
        EXPECT_NEAR(r.value("readingEase").toFloat(), l.ease, 1e-3) << l.lang;
    }
    // 400 words at 200 a minute; a speed of 0 counts as 200.
    r = VTTextAnalyzer::readabilityForCounts({400, 20, 600, 0, 1600}, "en", "x", 0);
    EXPECT_NEAR(r.value("readingTime").toFloat(), 2.0, 1e-6);
    // No words, no sentences: zeros, never inf or NaN.
    r = VTTextAnalyzer::readabilityForCounts({0, 0, 0, 0, 0}, "en", "", 200);
    for (const QString& key : r.keys()) {
        const float v = r.value(key).toFloat();
        EXPECT_TRUE(std::isfinite(v)) << key.toStdString();
    }
    EXPECT_EQ(r.value("gulpease").toFloat(), 0.0f);
    EXPECT_EQ(r.value("gulpeaseSentences").toInt(), 0);
    // With both averages taken as 0, only the constant of the English formula is left.
    EXPECT_NEAR(r.value("readingEase").toFloat(), 206.835, 1e-3);
}

TEST(Readability, DefaultReadingSpeedAndWholeText) {
    // The defaults are shared by the whole process, so the key is removed first to make the
    // fallback of 200 visible.
    platform::UserDefaults::standardUserDefaults().removeObjectForKey("readingSpeed");
    EXPECT_EQ(VTTextAnalyzer::readingSpeed(), 200);
    // A negative stored speed is treated like a missing one.
    platform::UserDefaults::standardUserDefaults().setInteger(-5, "readingSpeed");
    EXPECT_EQ(VTTextAnalyzer::readingSpeed(), 200);
    VTTextAnalyzer a(QStringLiteral("The cat sat on the mat. It was happy."));
    const auto r = a.getReadability();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->value("gulpeaseWords").toInt(), 9);
    EXPECT_EQ(r->value("gulpeaseSentences").toInt(), 2);
    // Nine words have at least one syllable each and "happy" has two, so the total must exceed 9;
    // the exact number is left open.
    EXPECT_GT(a.KSyllablesThreadSafe(), 9);
    EXPECT_FALSE(a.updating());
}

TEST(Readability, GulpeaseSentences) {
    // "?!" counts twice here, so "Really?! Yes." has 3, while the three dots of "Wait..." count
    // once. The stops after "prof", inside 3.50 and after the single letter in "Vitamin C." end no
    // sentence.
    const std::pair<const char*, int> cases[] = {
        {"Il prof. arriva. Poi parte!", 2},
        {"Costa 3.50 euro.", 1},
        {"Vitamin C. Then more.", 1},
        {"No end at all", 0},
        {"Really?! Yes.", 3},
        {"Wait... then", 1},
        {"Lui disse \"basta.\" Poi usc\xC3\xAC.", 2},
        {"", 0},
        {"  \n\t ", 0},
    };
    for (const auto& [text, n] : cases)
        EXPECT_EQ(VTTextAnalyzer::gulpeaseSentenceCountForString(QString::fromUtf8(text)), n) << text;
    // At least one sentence once there are words.
    const auto r = VTTextAnalyzer::readabilityForCounts({3, 1, 3, 0, 10}, "it", "No end at", 200);
    // The text has no end mark and its raw count is 0, but the result is raised to 1. With no
    // words it stays 0, as FormulasOnCounts checks.
    EXPECT_EQ(r.value("gulpeaseSentences").toInt(), 1);
}

TEST(Syllables, RuleCounter) {
    // Capitals make no difference, a text without letters has 0 syllables, and "hmm" still gets 1
    // without a vowel.
    const std::pair<const char*, int> cases[] = {
        {"you", 1},      {"shoreline", 2},     {"unhappy", 3},       {"Unhappy", 3},
        {"battling", 3}, {"2024", 0},          {"--", 0},            {"hmm", 1},
        {"forever", 3},  {"Understanding", 4}, {"understanding", 4}, {"You", 1},
        {"", 0},         {"cat's", 1},
    };
    for (const auto& [word, n] : cases)
        EXPECT_EQ(VTTextAnalyzer::syllableCountFor(QString::fromUtf8(word)), n) << word;
    // These checks need the loop above to have run: "battling" was cached by it, while "2024" and
    // "you" were counted without leaving an entry.
    EXPECT_FALSE(VTSyllables::cacheContains(VTSyllables::analyzerCache(), "2024"));
    EXPECT_FALSE(VTSyllables::cacheContains(VTSyllables::analyzerCache(), "you"));
    EXPECT_TRUE(VTSyllables::cacheContains(VTSyllables::analyzerCache(), "battling"));
    EXPECT_EQ(VTReadingMetrics::syllableCount("battling"), 3);
}

TEST(Syllables, ComplexWordsFollowTheCapitalFlag) {
    VTTextAnalyzer withFlag(QStringLiteral("Understanding understanding cat."));
    withFlag.wordsWithThreeSyllablesWithProperNouns(true);
    // With true the capitalised word counts too; with false, below, only the lower-case one does.
    // "cat" is too short either way.
    EXPECT_EQ(withFlag.KComplexWordsThreadSafe(), 2);
    VTTextAnalyzer without(QStringLiteral("Understanding understanding cat."));
    without.wordsWithThreeSyllablesWithProperNouns(false);
    EXPECT_EQ(without.KComplexWordsThreadSafe(), 1);
    // With no sentences the average must come out as 0 and not as a division by zero.
    without.setKSentenceCountThreadSafe(0);
    without.averageWordsPerSentence();
    EXPECT_EQ(without.KAverageWordsPerSentenceThreadSafe(), 0.0f);
}

TEST(Syllables, SuffixTableCounter) {
    // This counter gives an empty word 1 syllable, where syllableCountFor gives 0, so the two are
    // not interchangeable.
    const std::pair<const char*, int> cases[] = {{"cake", 1}, {"hello", 2}, {"", 1}, {"age", 1}};
    for (const auto& [word, n] : cases)
        EXPECT_EQ(SyllableCounter::SyllableCountForWord(word), n) << word;
    EXPECT_EQ(SyllableCounter::SyllableCountForWords("cake hello"), 3);
}

TEST(ReadingMetrics, StringCounts) {
    using namespace VTReadingMetrics;
    // The space is counted here, so the result is 11, whereas the analyzer's "letters" for the
    // same text is 10.
    EXPECT_EQ(letterCount("Hello world"), 11);
    EXPECT_EQ(cleanText("Hello world"), "Hello world.");
    // Unlike kCleanString(), this cleaning turns a blank line into a space and, as the next check
    // shows, drops numbers.
    EXPECT_EQ(cleanText("a\n\nb"), "a b.");
    EXPECT_EQ(cleanText("Count 3 items."), "Count items.");
    // An apostrophe splits a word ("don", "t", "stop") but a hyphen does not ("a-b", "c").
    EXPECT_EQ(vt_readabilityWordCount("don't stop"), 3);
    EXPECT_EQ(vt_readabilityWordCount("a-b c"), 2);
    EXPECT_EQ(oldSentenceCount("No end"), 1);
    EXPECT_EQ(oldSentenceCount("One. Two!"), 2);
    EXPECT_EQ(wordCount("Hello big world"), 3);
    EXPECT_EQ(sentenceCount("One here. Two there."), 2);
    EXPECT_EQ(paragraphCount("a\nb\n\nc"), 2);
    EXPECT_EQ(wordCount(""), 0);
    EXPECT_TRUE(analyzeText("").isEmpty());
    EXPECT_EQ(vt_primaryLanguageCode("text"), "en");
    // The detector is set by a static call and outlives the statement, so it is cleared again
    // below. Only the part before "_" or "-" is kept, and a one-letter answer falls back to "en".
    VTTextLanguage::setDetector([](const QString&, const QString&) { return QStringLiteral("pt_BR"); });
    EXPECT_EQ(vt_primaryLanguageCode("text"), "pt");
    VTTextLanguage::setDetector([](const QString&, const QString&) { return QStringLiteral("zh-Hant"); });
    EXPECT_EQ(vt_primaryLanguageCode("text"), "zh");
    VTTextLanguage::setDetector([](const QString&, const QString&) { return QStringLiteral("x"); });
    EXPECT_EQ(vt_primaryLanguageCode("text"), "en");
    VTTextLanguage::setDetector({});
    // No words give 0 here, while readabilityForCounts returns the formula's constant for empty
    // counts.
    EXPECT_EQ(vt_languageAwareReadingEase("t", 0, 5, 10), 0.0f);
    EXPECT_NEAR(vt_languageAwareReadingEase("t", 100, 5, 150), 59.635, 1e-3);
    const QVariantMap r = analyzeReadability("The cat sat.", {{"words", 3}, {"sentences", 0}});
    EXPECT_EQ(r.size(), 7);
    EXPECT_EQ(r.value("avgWords").toFloat(), 0.0f);
}

TEST(LexicalTagger, WordsClassesAndSentences) {
    QList<LexicalTagger::Token> tokens;
    const QString text = QStringLiteral("I saw 3 cats. Oh and the dog!");
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& t) {
        tokens.append(t);
        return true;
    });
    // The loop below indexes eight tokens, so a wrong size has to end the test first. Punctuation
    // yields no tokens.
    ASSERT_EQ(tokens.size(), 8);
    using T = LexicalTagger::Tag;
    const T expected[] = {T::Pronoun, T::OtherWord, T::Number, T::OtherWord,
                          T::Interjection, T::Conjunction, T::Determiner, T::OtherWord};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tokens[i].tag, expected[i]) << i;
    EXPECT_EQ(tokens[0].sentenceStart, 0);
    EXPECT_EQ(tokens[3].sentenceStart, 0);
    EXPECT_EQ(tokens[4].sentenceStart, 14);
    EXPECT_EQ(LexicalTagger::tagName(T::OtherWord), "OtherWord");
}

TEST(StatisticsStrings, TableFallbackAndFormats) {
    EXPECT_EQ(VTStatisticsLocalizedString("stats.word.plural"), "words");
    // An unknown key comes back as its own text.
    EXPECT_EQ(VTStatisticsLocalizedString("stats.no.such.key"), "stats.no.such.key");
    EXPECT_EQ(VTStatisticsFormat(VTStatisticsLocalizedString("stats.targetProgress"), {60.0, 1000.0}),
              "60.0% of 1000 word target");
    EXPECT_EQ(VTStatisticsFormat("%@ %@", {"1,234", "words"}), "1,234 words");
    // Directives that are not supported stay as written and use up no argument, so "a" reaches the
    // "%@".
    EXPECT_EQ(VTStatisticsFormat("%s %d %@", {"a"}), "%s %d a");
    // Positions and "%ld" are the document intelligence's directives; a width goes with "%f" only.
    EXPECT_EQ(VTStatisticsFormat("%1$@ %ld %5@ %4.1f", {2.5}), "%1$@ %ld %5@  2.5");
}

TEST(TextAnalyzer, BadInputGivesCountsOrNone) {
    // The length is passed because without it fromUtf16 would stop at the null character after
    // "a".
    QString nasty = QString::fromUtf16(u"a\0b ", 4);
    nasty.append(QChar(0xD800));  // lone high surrogate
    nasty.append(QStringLiteral(" word "));
    nasty.append(QChar(0xDC00));  // lone low surrogate
    VTTextAnalyzer a(nasty);
    const auto stats = a.getBasicStats();
    ASSERT_TRUE(stats.has_value());
    // Only a lower bound is checked, since how the broken characters split the words is left open.
    EXPECT_GE(stats->value("words").toInt(), 1);
    EXPECT_TRUE(a.getReadability().has_value());

    // A 10 MB single line.
    QString line;
    line.reserve(10 * 1024 * 1024);
    while (line.size() < 10 * 1024 * 1024) line.append(QStringLiteral("lorem ipsum dolor sit amet "));
    QElapsedTimer t;
    // The clock starts after the text is built, so the limit covers the analyzer's construction
    // and its statistics.
    t.start();
    VTTextAnalyzer big(line);
    const auto bigStats = big.getBasicStats();
    ASSERT_TRUE(bigStats.has_value());
    // The phrase has 27 characters and 5 words; about 388,000 repeats give some 1.9 million words.
    // Without end marks, the closing full stop makes them one sentence.
    EXPECT_GT(bigStats->value("words").toInt(), 1000000);
    EXPECT_EQ(bigStats->value("sentences").toInt(), 1);
    EXPECT_LT(t.elapsed(), 60000);
}

}  // namespace
