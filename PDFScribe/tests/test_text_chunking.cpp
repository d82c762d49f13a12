#include "PDFScribe/TextChunking.h"

#include <gtest/gtest.h>

using namespace PDFScribe;

namespace {
std::string chars(std::size_t n, char c = 'x') { return std::string(n, c); }

std::string sentences(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "Sentence " + std::to_string(i) + ". ";
    return s;
}
}  // namespace

TEST(TokenEstimator, EstimateAndChunkCount) {
    EXPECT_EQ(TokenEstimator::estimate(""), 0);
    EXPECT_EQ(TokenEstimator::estimate(chars(10)), 3);
    EXPECT_EQ(TokenEstimator::estimate(chars(11)), 4);
    EXPECT_EQ(TokenEstimator::estimate("äöüßé"), 2);  // characters, not bytes
    // 5000-token text (16667 chars), 100-token prompt (334 chars), limit 3000: room 2880.
    const std::string prompt = chars(334);
    ASSERT_EQ(TokenEstimator::estimate(prompt), 101);
    const std::string prompt100 = chars(333);
    ASSERT_EQ(TokenEstimator::estimate(prompt100), 100);
    EXPECT_EQ(TokenEstimator::chunkCount(chars(16667), prompt100, 3000), 2);
    EXPECT_EQ(TokenEstimator::chunkCount(chars(30000), prompt100, 3000), 4);
    EXPECT_EQ(TokenEstimator::chunkCount(chars(100), prompt100, 3000), 1);
    // No room left for text: 2, never a division by zero or a negative count.
    EXPECT_EQ(TokenEstimator::chunkCount(chars(1000), prompt100, 120), 2);
    EXPECT_EQ(TokenEstimator::chunkCount(chars(1000), prompt100, 50), 2);
    EXPECT_EQ(TokenEstimator::estimateRequest(chars(10), chars(10), 7), 13);
    EXPECT_TRUE(TokenEstimator::fits(chars(100), "", ContextLimits::onDevice()));
    EXPECT_FALSE(TokenEstimator::fits(chars(11000), "", ContextLimits::onDevice()));
}

TEST(TokenBudget, PresetsAndArithmetic) {
    const TokenBudget b = TokenBudget::onDevice();
    EXPECT_EQ(b.totalInputTokens(), 2500);
    EXPECT_EQ(b.totalTokens(), 3500);
    EXPECT_EQ(b.inputChunkChars(), 4000);
    EXPECT_TRUE(b.fits(4000, 4000));
    EXPECT_FALSE(b.fits(4001, 0));
    const TokenBudget h = TokenBudget::remote().halved();
    EXPECT_EQ(h.instructionTokens, 1000);
    EXPECT_EQ(h.inputChunkTokens, 2000);
    EXPECT_TRUE(ContextLimits::onDevice().canFit(3096, 1000));
    EXPECT_FALSE(ContextLimits::onDevice().canFit(3097, 1000));
    EXPECT_EQ(ContextLimits::fittedOutputTokens(1000, 2000), 1000);
    EXPECT_EQ(ContextLimits::fittedOutputTokens(1000, 600), 500);
    EXPECT_EQ(ContextLimits::fittedOutputTokens(4000, 3000), 1500);
}

TEST(ParagraphChunker, CutsAtParagraphsSentencesAndWords) {
    const ParagraphChunker c{4000, 100};
    EXPECT_TRUE(c.chunk(" \n ").empty());
    const auto one = c.chunk(chars(3999));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].isLast);

    const auto two = c.chunk(chars(2000, 'a') + "\n\n" + chars(2000, 'b'));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].text, chars(2000, 'a'));
    EXPECT_FALSE(two[0].isLast);
    EXPECT_EQ(two[1].index, 1);
    EXPECT_TRUE(two[1].isLast);
    EXPECT_EQ(ParagraphChunker::reassemble({two[1], two[0]}), chars(2000, 'a') + "\n\n" + chars(2000, 'b'));

    const ParagraphChunker small{20, 0};
    EXPECT_EQ(small.splitLongParagraph("One two. Three four five six seven! Pi is 3.14"),
              (std::vector<std::string>{"One two.", "Three four five six", "seven! Pi is 3. 14"}));
    EXPECT_EQ(small.splitByWords("alpha beta gamma delta " + chars(25)),
              (std::vector<std::string>{"alpha beta gamma", "delta", chars(25)}));
}

TEST(TextChunker, SentencesOverlapsAndMerge) {
    EXPECT_EQ(TextChunker::splitIntoSentences("Pi is 3.14 today. Next one!Tail"),
              (std::vector<std::string>{"Pi is 3.14 today.", "Next one!Tail"}));
    EXPECT_EQ(TextChunker::splitIntoSentences("end."), std::vector<std::string>{"end."});
    EXPECT_EQ(TextChunker(-1).overlapPercentage(), 0);
    EXPECT_EQ(TextChunker(0.8).overlapPercentage(), 0.5);

    const auto chunks = TextChunker(0.15).chunk(sentences(10), 2);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].text.rfind("Sentence 0.", 0), 0u);
    EXPECT_NE(chunks[0].text.find("Sentence 4."), std::string::npos);
    EXPECT_EQ(chunks[1].text.rfind("Sentence 4.", 0), 0u);
    EXPECT_EQ(chunks[2].text, "Sentence 8. Sentence 9.");
    EXPECT_FALSE(chunks[0].overlapStart);
    EXPECT_EQ(chunks[0].overlapEnd, 1);
    EXPECT_EQ(chunks[1].overlapStart, 1);
    EXPECT_EQ(chunks[2].overlapStart, 1);
    EXPECT_FALSE(chunks[2].overlapEnd);
    for (const auto& c : chunks) EXPECT_EQ(c.totalChunks, 2);

    // One sentence per chunk with an overlap of one still moves forward.
    const auto tight = TextChunker(0.15).chunk(sentences(3), 3);
    ASSERT_EQ(tight.size(), 3u);
    EXPECT_EQ(tight[2].text, "Sentence 2.");
    EXPECT_EQ(TextChunker().chunk("no terminator", 1).size(), 1u);

    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "w" + std::to_string(i) + " ";
    TextChunk first{"", 0, 3, std::nullopt, 1}, later{"", 1, 3, 1, 1};
    const std::string merged = TextChunker::merge({{first, "A"}, {later, forty}, {later, forty}});
    EXPECT_EQ(merged.rfind("A\n\nw3 w4", 0), 0u) << merged;
    EXPECT_EQ(merged.find("w0 "), std::string::npos);
    EXPECT_EQ(TextChunker::merge({}), "");
}

TEST(PageGrouper, GroupsUnderTheBudget) {
    const PageGrouper g{TokenBudget::onDevice()};
    const auto groups = g.group({{1, chars(1500)}, {2, chars(1500)}, {3, chars(1500)}});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].pageNumbers(), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(groups[0].totalChars, 3000);
    EXPECT_EQ(groups[1].firstPage(), 3);
    const auto big = g.group({{1, chars(100)}, {2, chars(5000)}, {3, chars(100)}});
    ASSERT_EQ(big.size(), 3u);
    EXPECT_EQ(big[1].pageNumbers(), std::vector<std::int64_t>{2});
    const auto halves = groups[0].split();
    ASSERT_EQ(halves.size(), 2u);
    EXPECT_EQ(halves[1].lastPage(), 2);
    EXPECT_EQ(groups[1].split().size(), 1u);
    EXPECT_FALSE(PageGroup({}).firstPage());
}
