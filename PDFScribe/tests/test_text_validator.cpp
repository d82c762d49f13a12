/*
 * Checks TextValidator by passing it input and output pairs and comparing the verdict, the reason
 * text and the two scores. The pairs are built so that a chosen step decides: empty output, length
 * ratio, similarity or top words. The static word helpers are also called directly, because
 * validate() shows their effect only through its scores. The tests share no state.
 */
#include "PDFScribe/TextValidator.h"

#include <gtest/gtest.h>

using namespace PDFScribe;

namespace {

// Repeats the unit until the text is long enough, then cuts it to exactly length characters,
// possibly inside a word. The unit must not be empty, because the loop ends only through growth.
std::string repeated(const std::string& unit, std::size_t length) {
    std::string s;
    while (s.size() < length) s += unit;
    return s.substr(0, length);
}

}  // namespace

TEST(TextValidator, EmptyTextsAndLengthRatios) {
    const TextValidator v;
    const auto both = v.validate("  \n", " ");
    EXPECT_TRUE(both.isValid);
    EXPECT_EQ(both.similarity, 1.0);
    EXPECT_EQ(both.lengthRatio, 1.0);
    EXPECT_FALSE(both.reason);

    const auto empty = v.validate("Real words here", " \n\t");
    EXPECT_FALSE(empty.isValid);
    EXPECT_EQ(empty.reason.value_or(""), "Empty output");
    EXPECT_EQ(empty.similarity, 0);
    EXPECT_EQ(empty.lengthRatio, 0);

    // At 1000 characters a cut to n characters has the ratio n / 1000, so 650 gives the 0.65
    // quoted in the reason.
    const std::string input = repeated("alpha beta gamma delta. ", 1000);
    const auto short650 = v.validate(input, input.substr(0, 650));
    EXPECT_FALSE(short650.isValid);
    EXPECT_EQ(short650.reason.value_or(""), "Length ratio 0.65 outside allowed range");
    EXPECT_DOUBLE_EQ(short650.lengthRatio, 0.65);
    EXPECT_EQ(short650.similarity, 0);
    const auto at700 = v.validate(input, input.substr(0, 700));
    // rfind with position 0 is a prefix test: it returns 0 only when the reason starts with these
    // words. A missing reason becomes "" and passes too.
    EXPECT_NE(at700.reason.value_or("").rfind("Length ratio", 0), 0u);
    // The ratio is 1301 / 1000 = 1.301. Just the rejection is checked here, not its reason.
    EXPECT_FALSE(v.validate(input, input + input.substr(0, 301)).isValid);
    // A one-character input divides by 1.
    EXPECT_DOUBLE_EQ(v.validate("x", "x").lengthRatio, 1.0);
}

TEST(TextValidator, SimilarityAndTopWords) {
    const TextValidator v;
    const std::string input = "the scanned page shows the quick brown fox near the river bank";
    const auto same = v.validate(input, input);
    EXPECT_TRUE(same.isValid);
    EXPECT_NEAR(same.similarity, 1.0, 1e-12);

    // The lengths are close (60 against 62 characters), so the length step passes and the lack of
    // shared words decides.
    const auto other = v.validate(input, "completely different words about something else entirely now");
    EXPECT_FALSE(other.isValid);
    EXPECT_EQ(other.reason.value_or("").rfind("Similarity 0.00 below threshold 0.85", 0), 0u)
        << other.reason.value_or("");

    // Same length and mostly the same words, but the input's top words are gone.
    const std::string in = "aa aa aa aa bb bb bb bb cc cc cc cc dd dd dd ee ee ee ff gg hh ii jj kk ll mm nn oo";
    const std::string out = "xa xa xa xa xb xb xb xb xc xc xc xc dd dd dd xe xe xe ff gg hh ii jj kk ll mm nn oo";
    TextValidator lenient;
    // The shared words give a cosine of 19 / 76 = 0.25, which the default threshold of 0.85 would
    // reject first. A threshold of 0 lets the pair reach the top-words step, where dd is the only
    // frequent word in common.
    lenient.similarityThreshold = 0.0;
    EXPECT_EQ(lenient.validate(in, out).reason.value_or(""), "Top words mismatch");
    // One or two distinct input words never fail that step.
    EXPECT_TRUE(lenient.validate("aa aa bb", "cc cc dd").isValid);

    // No run of two word characters: empty maps.
    EXPECT_EQ(TextValidator::cosineSimilarity(TextValidator::wordFrequencies("a b ."),
                                              TextValidator::wordFrequencies("- c")), 1.0);
    EXPECT_EQ(TextValidator::cosineSimilarity(TextValidator::wordFrequencies("real words"),
                                              TextValidator::wordFrequencies("a b")), 0.0);
}

TEST(TextValidator, WordsAreLowerCasedUnicodeRuns) {
    // The lone x is too short to count, and the hyphen splits a1-B2 into two words.
    const auto f = TextValidator::wordFrequencies("Über ÜBER straße, x 42 a1-B2; naïve");
    const std::map<std::string, int> expected{{"über", 2}, {"straße", 1}, {"42", 1}, {"a1", 1}, {"b2", 1},
                                              {"naïve", 1}};
    EXPECT_EQ(f, expected);
    EXPECT_EQ(TextValidator::topWords(f, 1), std::vector<std::string>{"über"});
    // Asking for more words than the map holds returns all six.
    EXPECT_EQ(TextValidator::topWords(f, 10).size(), 6u);
}
