#pragma once
// The AI correction stage: each page text goes through three narrow correction passes
// (MultiPassProcessor), and every model request of a pass goes through an ordered chain of
// providers with fallback: remote chat-completions services and the on-device model. The
// stage never fails a conversion: a page whose correction fails keeps its text. Requests run
// one after the other on the caller's thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "PDFScribe/Models.h"
#include "PDFScribe/OpenAIClient.h"
#include "PDFScribe/PromptTemplates.h"
#include "PDFScribe/TextChunking.h"
#include "PDFScribe/TextValidator.h"

namespace PDFScribe {

// The system's on-device language model. This system has none unless one is installed
// through `setSystemModel` (tests install a fake one): until then every request fails with
// `onDeviceModelUnavailable` without any work.
class AppleIntelligenceProcessor {
  public:
    // One model request: instructions, prompt, temperature, response token limit; the reply
    // text. May throw AIProcessingError (contextWindowExceeded and others).
    using SystemModel = std::function<std::string(const std::string& instructions, const std::string& prompt,
                                                  double temperature, int maxResponseTokens)>;
    static void setSystemModel(SystemModel model);

    static constexpr int kContextWindowTokens = 4096;
    static constexpr int kAnswerReserveTokens = 1000;
    static constexpr int kChunkLimitTokens = 3000;
    static constexpr double kChunkOverlap = 0.15;
    static constexpr double kTemperature = 0.3;
    static constexpr int kMaxResponseTokens = 1000;

    std::string systemPrompt;
    bool verbose = false;
    TokenBudget tokenBudget = TokenBudget::onDevice();

    static bool isAvailable();
    static std::string availabilityDescription();

    // Whole-text correction: one request when it fits the window, else overlapping chunks.
    std::string process(const std::string& text) const;
    std::string processDirect(const std::string& text) const;
    // One request; the label only names the response log line. Callers test availability first.
    std::string respond(const std::string& prompt, const std::optional<std::string>& label = std::nullopt) const;
    std::string processInChunks(const std::string& text, int targetChunks) const;
};

class AITextProcessor;

// One page text corrected in three passes (dehyphenation, OCR errors, clean-up); a pass whose
// output the validator rejects hands its input on unchanged.
struct MultiPassProcessor {
    struct PassResult {
        int passIndex = 0;
        std::string passName;
        std::string input;
        std::string output;
        bool wasValidated = false;
        std::optional<std::string> validationReason;
        bool usedFallback() const { return !wasValidated; }
    };
    struct ProcessingResult {
        std::string originalText;
        std::string finalText;
        std::vector<PassResult> passResults;
        int totalPasses = 3;
        int successfulPasses = 0;
        bool hadRejections() const { return successfulPasses < totalPasses; }
    };
    // Prompt in, reply out; may throw.
    using Model = std::function<std::string(const std::string& prompt)>;
    using ProviderCallback = std::function<void(const std::string& providerName)>;

    ParagraphChunker chunker;
    TextValidator validator;
    bool verbose = false;

    MultiPassProcessor(std::size_t maxChunkSize, double similarityThreshold, bool verbose);

    ProcessingResult process(const std::string& text, const Model& model) const;
    ProcessingResult process(const std::string& text, const AITextProcessor& processor,
                             const ProviderCallback& onProviderAttempt = {}) const;
    std::string runPass(const std::string& text, std::size_t passIndex, const Model& model) const;
};

class AITextProcessor {
  public:
    struct OnDeviceModel {};
    using Provider = std::variant<std::shared_ptr<const OpenAIClient>, OnDeviceModel>;
    using ProgressCallback = std::function<void(int current, int total)>;
    using ProviderCallback = MultiPassProcessor::ProviderCallback;

    // One provider: a client, or none for the on-device model.
    AITextProcessor(std::shared_ptr<const OpenAIClient> client, PromptTemplate promptTemplate, bool verbose);
    // The chain in list order; an empty entry is the on-device model. A template left out is
    // the built-in one.
    AITextProcessor(const std::vector<std::optional<APIConfiguration>>& configurations,
                    const std::optional<PromptTemplate>& promptTemplate, bool verbose);

    static std::string providerName(const Provider& provider);

    const std::vector<Provider>& providers() const { return m_providers; }
    const PromptTemplate& promptTemplate() const { return m_promptTemplate; }
    const PromptTemplateV2& promptTemplateV2() const { return PromptTemplateV2::defaultTemplate(); }
    int maxRetries() const { return 1; }
    int retryDelaySeconds() const { return 10; }
    bool verbose() const { return m_verbose; }
    const TokenBudget& tokenBudget() const { return m_tokenBudget; }

    // One text per page, in page order; never throws for a page's failure.
    std::vector<std::string> correctPages(const std::vector<PageTextContent>& pages,
                                          const ProgressCallback& progress = {},
                                          const ProviderCallback& onProviderAttempt = {}) const;
    // The reply of the first provider that answers; throws AIProcessingError (processingFailed)
    // when none does.
    std::string processWithFallback(const std::string& prompt, const ProviderCallback& onProviderAttempt = {}) const;

  private:
    std::vector<Provider> m_providers;
    PromptTemplate m_promptTemplate;
    bool m_verbose = false;
    TokenBudget m_tokenBudget = TokenBudget::remote();
};

}  // namespace PDFScribe
