/*
 * Works out how much text one model request may carry, and holds the types that cut longer text
 * and join the answers again. Two measures stand side by side: TokenBudget counts four characters
 * as one token, while TokenEstimator adds a fifth on top, so 1000 characters are 250 tokens in one
 * and about 300 in the other. AppleIntelligenceProcessor asks the estimator whether to cut and
 * hands the resulting count to TextChunker; MultiPassProcessor cuts with ParagraphChunker at a
 * size taken from the budget. The answers go back through merge or reassemble together with their
 * chunk records.
 */
#pragma once
// Measuring and cutting text so every model request stays inside the model's limits: the token
// estimate, budgets and context limits, the paragraph chunker of the correction passes, the
// sentence chunker with overlap of the on-device model, and page grouping under a budget.
// Lengths are in characters (code points), not bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PDFScribe {

struct TokenBudget {
    std::int64_t instructionTokens = 0, previousContextTokens = 0, inputChunkTokens = 0, outputTokens = 0;
    static TokenBudget onDevice() { return {500, 1000, 1000, 1000}; }
    static TokenBudget remote() { return {1000, 4000, 4000, 4000}; }
    static TokenBudget extended() { return {2000, 8000, 8000, 8000}; }
    std::int64_t previousContextChars() const { return previousContextTokens * 4; }
    std::int64_t inputChunkChars() const { return inputChunkTokens * 4; }
    std::int64_t totalInputTokens() const { return instructionTokens + previousContextTokens + inputChunkTokens; }
    std::int64_t totalTokens() const { return totalInputTokens() + outputTokens; }
    // Both lengths are rounded up to whole tokens, so a started token counts in full: with
    // remote(), 16000 input characters are exactly 4000 tokens and fit, while 16001 become 4001
    // and do not. Input and context are checked separately; room left in one does not help the
    // other.
    bool fits(std::int64_t inputChars, std::int64_t contextChars) const {
        return inputChunkTokens >= (inputChars + 3) / 4 && previousContextTokens >= (contextChars + 3) / 4;
    }
    // The instruction share stays whole because the instructions do not shrink with the text;
    // remote() becomes 1000, 2000, 2000, 2000.
    TokenBudget halved() const {
        return {instructionTokens, previousContextTokens / 2, inputChunkTokens / 2, outputTokens / 2};
    }
};

struct ContextLimits {
    std::int64_t maxInputTokens = 0, maxOutputTokens = 0, totalContextWindow = 0;
    static ContextLimits onDevice() { return {3000, 1000, 4096}; }
    static ContextLimits largeModel() { return {120000, 8000, 128000}; }
    static ContextLimits mediumModel() { return {14000, 2000, 16384}; }
    static ContextLimits defaultLimits() { return {14000, 2000, 16384}; }
    // Compares only the sum with the window; the separate input and output maxima play no part
    // here.
    bool canFit(std::int64_t input, std::int64_t output) const { return input + output <= totalContextWindow; }
    // When the request does not fit, half of what is available is taken, with a floor of 500: 4000
    // requested with 3000 available gives 1500, and with 600 available gives 500.
    static std::int64_t fittedOutputTokens(std::int64_t requested, std::int64_t available) {
        return available >= requested ? requested : std::max<std::int64_t>(500, available / 2);
    }
};

namespace TokenEstimator {
// Characters × 0.25 × 1.2, rounded up.
std::int64_t estimate(const std::string& text);
std::int64_t estimateRequest(const std::string& text, const std::string& systemPrompt, std::int64_t overhead);
bool fits(const std::string& text, const std::string& systemPrompt, const ContextLimits& limits);
// 1 when everything fits; else at least 2 (also when the prompt leaves no room at all).
std::int64_t chunkCount(const std::string& text, const std::string& systemPrompt, std::int64_t tokenLimit);
}  // namespace TokenEstimator

struct ParagraphChunker {
    struct Chunk {
        std::string text;
        int index = 0;
        bool isLast = false;
    };
    std::size_t maxChunkSize = 4000;
    std::size_t minChunkSize = 0;  // carried, does not influence the cutting

    std::vector<Chunk> chunk(const std::string& text) const;
    static std::string reassemble(std::vector<Chunk> chunks);
    std::vector<std::string> splitLongParagraph(const std::string& paragraph) const;
    std::vector<std::string> splitByWords(const std::string& sentence) const;
};

struct TextChunk {
    std::string text;
    // Counted from zero; the part labels sent to the model add one.
    int chunkIndex = 0;
    int totalChunks = 1;
    std::optional<int> overlapStart;
    std::optional<int> overlapEnd;
};

class TextChunker {
  public:
    explicit TextChunker(double overlapPercentage = 0.15);
    double overlapPercentage() const { return m_overlap; }
    std::vector<TextChunk> chunk(const std::string& text, int targetChunks) const;
    static std::vector<std::string> splitIntoSentences(const std::string& text);
    static std::string merge(const std::vector<std::pair<TextChunk, std::string>>& answers);

  private:
    double m_overlap;
};

struct PageGroup {
    std::vector<std::pair<std::int64_t, std::string>> pages;
    std::int64_t totalChars = 0;

    explicit PageGroup(std::vector<std::pair<std::int64_t, std::string>> pages);
    std::vector<std::int64_t> pageNumbers() const;
    std::optional<std::int64_t> firstPage() const;
    std::optional<std::int64_t> lastPage() const;
    std::vector<PageGroup> split() const;
};

struct PageGrouper {
    TokenBudget budget = TokenBudget::remote();
    std::vector<PageGroup> group(const std::vector<std::pair<std::int64_t, std::string>>& pages) const;
};

}  // namespace PDFScribe
