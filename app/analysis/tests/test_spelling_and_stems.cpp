// Language detection, markup removal, marks, digests, the Porter stemmer, repetition stems and
// repeated words, on the real CLD2 and Hunspell.
#include <gtest/gtest.h>

#include <QLocale>

#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/PorterStemmer.h"
#include "app/analysis/VTRepeatedWords.h"
#include "platform/core/UserDefaults.h"

namespace {

namespace S = NSString_VTSpell;

// The text is 172 characters long, so it has to be repeated to reach 200. Its trailing space keeps
// the words apart where two copies meet.
const QString kEnglish = QStringLiteral(
    "The committee met on Tuesday to discuss the budget for the coming year, and after a long "
    "debate the members agreed that the library would receive more money for new books. ");

// Appends whole copies until the length is reached and then cuts off the surplus: for 200
// characters two copies give 344, of which 200 stay. The piece must not be empty, or the loop
// would not end.
QString repeatTo(const QString& piece, qsizetype length) {
    QString out;
    while (out.size() < length) out += piece;
    return out.left(length);
}

TEST(LanguageDetection, ShortSamplesGiveTheFallbackAndEnglishKeepsABritishFallback) {
    // The sample is cleaned first: markup does not count towards the 200 characters.
    const QString sample199 = repeatTo(kEnglish, 199), sample200 = repeatTo(kEnglish, 200);
    // The cuts at 199 and 200 fall after "Tuesda" and "Tuesday" in the second copy. Neither sample
    // ends in a space, so trimming can't change which side of the limit it is on.
    EXPECT_EQ(S::detectedLanguage(sample199, "xx_FALLBACK"), "xx_FALLBACK");
    // With the four asterisks the raw text has 203 characters, but 199 are left after cleaning, so
    // it still counts as too short.
    EXPECT_EQ(S::detectedLanguage("**" + sample199 + "**", "xx_FALLBACK"), "xx_FALLBACK");
    EXPECT_EQ(S::detectedLanguage(sample200, "xx_FALLBACK"), "en");
    // Detection itself says "en" here. A fallback of "en_GB" is kept as the finer answer, while
    // "en_US" is not and gives plain "en".
    EXPECT_EQ(S::detectedLanguage(sample200, "en_GB"), "en_GB");
    EXPECT_EQ(S::detectedLanguage(sample200, "en_US"), "en");
    EXPECT_EQ(S::detectedLanguage("", "de_DE"), "de_DE");
}

TEST(LanguageDetection, LongTextsAreTaggedOnceByDigestAndLength) {
    const QString exactly = repeatTo(kEnglish + "Mary ", S::kDetectionCacheThreshold);
    // The counter is not reset between tests, so only its growth from this value is compared.
    const quint64 before = S::languageTaggingCount();
    S::detectedLanguage(exactly, "de");
    S::detectedLanguage(exactly, "de");
    EXPECT_EQ(S::languageTaggingCount(), before + 2);  // 8192 characters: never cached
    // At 8193 characters the text is just over the threshold, so the first call tags it and the
    // second finds the remembered tag: three taggings in all, two of them from the uncached text.
    const QString longer = exactly + "x";
    EXPECT_EQ(S::detectedLanguage(longer, "de"), "en");
    EXPECT_EQ(S::detectedLanguage(longer, "de"), "en");
    EXPECT_EQ(S::languageTaggingCount(), before + 3);
}

TEST(LanguageDetection, ALongTextIsRememberedByItsSampleWhateverTheFallback) {
    // Only the first 8192 code units decide: an edit past them finds the remembered tag, and
    // the fallback of each call still decides between "en" and "en_GB".
    const QString text = repeatTo("Remembered by its sample. " + kEnglish, S::kDetectionCacheThreshold + 600);
    const quint64 before = S::languageTaggingCount();
    EXPECT_EQ(S::detectedLanguage(text, "en_GB"), "en_GB");
    EXPECT_EQ(S::detectedLanguage(text, "de"), "en");
    EXPECT_EQ(S::detectedLanguage(text + " More words at the end.", "de"), "en");
    // Cut to 8193 characters the text is still over the threshold and has the same first 8192, so
    // this fourth call is answered from the cache too.
    EXPECT_EQ(S::detectedLanguage(text.left(S::kDetectionCacheThreshold + 1), "en_GB"), "en_GB");
    EXPECT_EQ(S::languageTaggingCount(), before + 1);
    QString edited = text;
    // Position 40 is the "m" of "met" and lies inside the sample, so the edit changes the digest
    // and costs one more tagging, although the language stays the same.
    edited[40] = u'X';
    EXPECT_EQ(S::detectedLanguage(edited, "de"), "en");
    EXPECT_EQ(S::languageTaggingCount(), before + 2);
}

TEST(MarkupRemoval, KeepsTextAndDropsMarks) {
    // A link keeps its text, but an image goes together with its alt text, which is why two spaces
    // are left before "here". Of two or more blank lines one remains. The arrow and the sun are
    // dropped as symbols, and the spaces around them stay.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a *strong* word, `code`, [link](http://x.org) and ![pic](p.png) here",
         "a strong word, code, link and  here"},
        {"# Title\n## Sub ##\nText", "Title\n## Sub\nText"},
        {"<!-- note -->Hello <em>big</em> world&nbsp;&amp;", "Hello big world "},
        {"Body text[^1]: The note", "Body text\nThe note"},
        {"See this[^init]", "See this\n__vtinit"},
        {"> quoted\n- item\n1. first", "quoted\nitem\nfirst"},
        {"a\n\n\n\nb", "a\n\nb"},
        {"arrows \u2192 and \u2600\ufe0f sun", "arrows  and  sun"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S::removeMarkup(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

// Working from the end keeps the offsets valid. The opening and closing tags add 22 and 7
// characters, so marking "Ths" first would move "tset" from 9 to 38 while its range still said 9.
TEST(SpellingMarks, MarksRangesFromTheEndInEitherOrder) {
    const QString text = QStringLiteral("Ths is a tset");
    const QString expected = QStringLiteral(
        "<mark class=\"vtsperr\">Ths</mark> is a <mark class=\"vtsperr\">tset</mark>");
    EXPECT_EQ(S::markSpellingErrorsFromArray(text, {"{0, 3}", "{9, 4}"}), expected);
    EXPECT_EQ(S::markSpellingErrorsFromArray(text, {"{9, 4}", "{0, 3}"}), expected);
    // The range {9, 40} would end at 49 in a text of 13 characters, and "junk" is no range at all.
    // Both are skipped and the text comes back unchanged.
    EXPECT_EQ(S::markSpellingErrorsFromArray(text, {"{9, 40}", "junk"}), text);
}

TEST(SpellingErrors, RecordsInOrderWithSuggestions) {
    const qint64 tag = 0;
    const QVariantList plain = S::spellingErrorsForTag("Ths is a tset.", &tag, "en_US");
    ASSERT_EQ(plain.size(), 2);
    // Comparing the whole map also fixes that a plain record has no further keys. The length 4
    // leaves out the full stop at position 13.
    EXPECT_EQ(plain[1].toMap(), (QVariantMap{{"word", "tset"}, {"location", 9}, {"length", 4}}));
    const QVariantList suggested = S::spellingErrorsWithSuggestions("Ths is a tset.", &tag, "en_US");
    ASSERT_EQ(suggested.size(), 2);
    // The end is the location plus the length, here 0 + 3, so it points just past the word.
    EXPECT_EQ(suggested[0].toMap().value("end").toInt(), 3);
    // Which suggestions come, and in what order, depends on the dictionary, so only the presence
    // of "test" is checked.
    EXPECT_TRUE(suggested[1].toMap().value("suggestions").toStringList().contains("test"));
    EXPECT_TRUE(S::spellingErrorsForTag("All is well here.", &tag, "en_US").isEmpty());
}

// A QString carries its length and can hold a NUL. Hashing it as a C string would stop there and
// give both texts in the last check the digest of "a".
TEST(Digest, CoversEveryByte) {
    EXPECT_EQ(S::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(S::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Texts that differ only after a NUL differ.
    EXPECT_NE(S::md5(QString("a") + QChar(0) + "b"), S::md5(QString("a") + QChar(0) + "c"));
}

TEST(PorterStemmer, StemsByTheAlgorithmAndItsDepartures) {
    // Endings come off in several steps. "relational" becomes "relate" and then "relat";
    // "generalization" becomes "generalize", "general" and then "gener". Words of two letters such
    // as "as" and "is" stay whole.
    struct Case {
        const char* word;
        const char* stem;
    } cases[] = {
        {"caresses", "caress"}, {"ponies", "poni"},   {"relational", "relat"}, {"hopping", "hop"},
        {"possibly", "possibl"}, {"as", "as"},        {"is", "is"},           {"repeated", "repeat"},
        {"repeating", "repeat"}, {"repeat", "repeat"}, {"archaeology", "archaeolog"},
        {"generalization", "gener"}, {"agreed", "agre"}, {"sky", "sky"},       {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PorterStemmer::stemFromString(c.word).value_or("<none>"), QString(c.stem)) << c.word;
    // A cut inside a two-byte character is not text.
    EXPECT_FALSE(PorterStemmer::stemFromString(QString(254, u'a') + QChar(0xE9)).has_value());
    // The limit of 255 counts UTF-8 bytes. Here 300 one-byte letters are cut to 255 and still form
    // a word, whereas 254 letters and a two-byte character make 256, and the cut would split that
    // character.
    EXPECT_EQ(PorterStemmer::stemFromString(QString(300, u'b'))->size(), 255);
}

TEST(RepetitionStem, DropsElisionsAndApostrophes) {
    struct Case {
        const char* word;
        const char* stem;
    } cases[] = {
        {"L'amour", "amour"}, {"o'clock", "clock"}, {"Don't", "dont"}, {"let's", "let"},
        {"'tis", "ti"},       {"  Cats ", "cat"},   {"l\u2019amour", "amour"},
    };
    // The word is trimmed and lowercased before it is stemmed. "L'" and "o'" go as elisions, but
    // "Don't" loses only the apostrophe. "'tis" becomes "tis", and stemming takes the final s. The
    // typographic apostrophe counts like the plain one.
    for (const Case& c : cases)
        EXPECT_EQ(VTReadingMetrics::vt_repetitionStem(QString::fromUtf8(c.word)).value_or("<none>"),
                  QString(c.stem))
            << c.word;
    // Blank input gives no value, not an empty stem, so callers have to check before they use the
    // result.
    EXPECT_FALSE(VTReadingMetrics::vt_repetitionStem("   ").has_value());
}

TEST(Paragraphs, SplitAtRunsOfLineFeeds) {
    EXPECT_EQ(VTReadingMetrics::arrayOfParagraphs("a\n\nb\n\n\nc"), (QStringList{"a", "b", "c"}));
    // A single line feed stays inside its paragraph; it takes at least two to split.
    EXPECT_EQ(VTReadingMetrics::arrayOfParagraphs("a\nb"), QStringList{"a\nb"});
    // A run at the very start still separates, so an empty first paragraph comes out.
    EXPECT_EQ(VTReadingMetrics::arrayOfParagraphs("\n\na"), (QStringList{"", "a"}));
    EXPECT_FALSE(VTReadingMetrics::arrayOfParagraphs("").has_value());
}

// The user defaults are shared by the whole process, so SetUp puts both keys back to a known state
// before each test. Otherwise the minimum or the ignore list of one test would leak into the next.
class RepeatedWords : public ::testing::Test {
  protected:
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    void SetUp() override {
        d.setInteger(3, "minimumRepeats");
        d.removeObjectForKey("repetitionIgnoreWords");
    }
    // Takes a copy and sorts that, so the tests don't depend on the order in which repeated words
    // are returned.
    QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }
};

TEST_F(RepeatedWords, CountsStemsAgainstTheMinimum) {
    const QString text = "Repeat the repeated line. Repeating helps. A dog, a dog.";
    // "Repeat", "repeated" and "Repeating" share the stem "repeat" and reach the minimum of 3
    // exactly, so the minimum is inclusive. "dog" occurs twice and stays out.
    EXPECT_EQ(sorted(VTReadingMetrics::arrayOfRepeatedWords(text)), QStringList{"repeat"});
    d.setInteger(1, "minimumRepeats");
    // Even with a minimum of 1, words that occur once, such as "line", are not reported, and
    // neither is "a", which occurs twice.
    EXPECT_EQ(sorted(VTReadingMetrics::arrayOfRepeatedWords(text)), (QStringList{"dog", "repeat"}));
    // The ignore list is one string with a word on each line.
    d.setObject("dog\nrepeat", "repetitionIgnoreWords");
    EXPECT_TRUE(VTReadingMetrics::arrayOfRepeatedWords(text).isEmpty());
    EXPECT_TRUE(VTReadingMetrics::arrayOfRepeatedWords("").isEmpty());
}

TEST_F(RepeatedWords, EnglishStopWordsFollowThePrimarySubtag) {
    // "would" is a stop word: English text never reports it, whatever the region.
    QString text = kEnglish + "She would go, he would stay, they would wait, and it would rain.";
    QLocale::setDefault(QLocale("en_GB"));
    // The text has over 200 characters, so its language is detected. "would" occurs five times,
    // well above the minimum of 3, so only the stop list can keep it out.
    EXPECT_FALSE(VTReadingMetrics::arrayOfRepeatedWords(text).contains("would"));
    EXPECT_TRUE(VTReadingMetrics::isEnglishLanguageCode("en_GB"));
    EXPECT_TRUE(VTReadingMetrics::isEnglishLanguageCode("en-US"));
    // The part before "_" or "-" must be exactly "en"; a code that merely begins with these
    // letters doesn't count.
    EXPECT_FALSE(VTReadingMetrics::isEnglishLanguageCode("eng"));
    // A text too short to detect falls back to a German locale: no English stop words.
    QLocale::setDefault(QLocale("de_DE"));
    // At 17 characters the text is far below the 200 needed for detection, so the default locale
    // decides. Three occurrences meet the minimum of 3.
    EXPECT_TRUE(VTReadingMetrics::arrayOfRepeatedWords("would would would").contains("would"));
    QLocale::setDefault(QLocale::c());
}

}  // namespace
