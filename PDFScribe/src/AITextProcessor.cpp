/*
 * Corrects page texts with language models and keeps the earlier text wherever a model fails or
 * its answer strays too far. correctPages hands each page to MultiPassProcessor, which runs the
 * passes one after another, cuts the text into chunks for each pass and validates the joined
 * result before the next pass sees it. Each chunk's prompt goes through processWithFallback, which
 * tries the providers in order until one answers. The on-device provider calls a process-wide
 * model function that setSystemModel must install first; a mutex guards that function, and it is
 * copied out before use.
 */
#include "PDFScribe/AITextProcessor.h"

#include <cstdio>
#include <mutex>

#include "PDFScribe/AIProcessingError.h"
#include "PDFScribe/Log.h"
#include "PDFScribe/ProgressTracker.h"
#include "TextTrim.h"

namespace PDFScribe {

namespace {

// The stage's diagnostic lines ("[V3]", "[MultiPass]") go where the module's other lines go.
void say(bool verbose, const std::string& line) {
    if (verbose) writeToErrorSink(line + "\n");
}

// The module's own error types carry a fuller sentence than what() may give, so they are tried
// first; other exceptions fall through to what().
std::string describe(const std::exception& e) {
    if (const auto* ai = dynamic_cast<const AIProcessingError*>(&e)) return ai->errorDescription();
    if (const auto* client = dynamic_cast<const OpenAIClientError*>(&e)) return client->description();
    return e.what();
}

std::mutex& systemModelMutex() {
    static std::mutex m;
    return m;
}

// Returns the shared slot itself, so a caller must hold systemModelMutex() while touching it.
// Being a function-local static, it is constructed on first use, whatever the start-up order of
// other globals.
AppleIntelligenceProcessor::SystemModel& installedSystemModel() {
    static AppleIntelligenceProcessor::SystemModel model;
    return model;
}

// Hands out a copy made under the lock. The model then runs without the mutex held, so a slow
// answer does not block other threads, and replacing the model leaves a running call undisturbed.
AppleIntelligenceProcessor::SystemModel systemModel() {
    std::lock_guard<std::mutex> lock(systemModelMutex());
    return installedSystemModel();
}

}  // namespace

// ---- on-device model ----

void AppleIntelligenceProcessor::setSystemModel(SystemModel model) {
    std::lock_guard<std::mutex> lock(systemModelMutex());
    installedSystemModel() = std::move(model);
}

// An empty function counts as no model. The answer is only a snapshot, since another thread may
// change the model right after; respond therefore checks its own copy again.
bool AppleIntelligenceProcessor::isAvailable() {
    return static_cast<bool>(systemModel());
}

std::string AppleIntelligenceProcessor::availabilityDescription() {
    return isAvailable() ? "available" : "unavailable: no on-device language model on this system";
}

std::string AppleIntelligenceProcessor::respond(const std::string& prompt,
                                                const std::optional<std::string>& label) const {
    const SystemModel model = systemModel();
    if (!model) throw AIProcessingError::onDeviceModelUnavailable();
    std::string text;
    try {
        text = trimmedUnicode(model(systemPrompt, prompt, kTemperature, kMaxResponseTokens));
    } catch (const AIProcessingError&) {
        // This handler has to come before the general one, which would otherwise turn a specific
        // kind, such as a guardrail violation, into processingFailed.
        throw;
    } catch (const std::exception& e) {
        throw AIProcessingError::processingFailed(std::string("On-device model error: ") + e.what());
    }
    if (verbose && label) AILogger::log(AILogger::formatResponse(text), true);
    return text;
}

std::string AppleIntelligenceProcessor::process(const std::string& text) const {
    if (!isAvailable()) throw AIProcessingError::onDeviceModelUnavailable();
    const std::string wrapped = "<OCR_TEXT>\n" + text + "\n</OCR_TEXT>";
    // The tags around the text are measured too, because they are sent along with it.
    const std::int64_t tokens = TokenEstimator::estimate(systemPrompt) + TokenEstimator::estimate(wrapped);
    // Input and answer share one context window, so room for the answer is reserved before the
    // text may go out in a single request.
    if (tokens + kAnswerReserveTokens <= kContextWindowTokens) return respond(wrapped);
    const std::int64_t chunks = TokenEstimator::chunkCount(text, systemPrompt, kChunkLimitTokens);
    // The count is capped at 1048576 before it is narrowed, so a huge estimate cannot overflow
    // int.
    return processInChunks(text, static_cast<int>(std::min<std::int64_t>(chunks, 1 << 20)));
}

// Sends the text as it stands, without the OCR tags and without measuring it, so the caller
// answers for its length.
std::string AppleIntelligenceProcessor::processDirect(const std::string& text) const {
    if (!isAvailable()) throw AIProcessingError::onDeviceModelUnavailable();
    return respond(text);
}

// Neighbouring chunks share some text so that a sentence at a cut keeps its context; merge gets
// each chunk with its answer in order to join them. Indexes start at zero but labels at one: index
// 0 of 3 is announced as "Part 1 of 3".
std::string AppleIntelligenceProcessor::processInChunks(const std::string& text, int targetChunks) const {
    const std::vector<TextChunk> chunks = TextChunker(kChunkOverlap).chunk(text, targetChunks);
    std::vector<std::pair<TextChunk, std::string>> answers;
    answers.reserve(chunks.size());
    for (const TextChunk& chunk : chunks) {
        const std::string part = std::to_string(chunk.chunkIndex + 1);
        const std::string total = std::to_string(chunk.totalChunks);
        const std::string prompt = "<OCR_TEXT>\n[Part " + part + " of " + total + "]\n" + chunk.text + "\n</OCR_TEXT>";
        const std::string label = "Chunk " + part + "/" + total;
        if (verbose) AILogger::log(AILogger::formatRequest(prompt, std::nullopt, label), true);
        // The first failing chunk ends the call: nothing partial comes back.
        answers.emplace_back(chunk, respond(prompt, label));
    }
    return TextChunker::merge(answers);
}

// ---- multi-pass correction ----

MultiPassProcessor::MultiPassProcessor(std::size_t maxChunkSize, double similarityThreshold, bool verbose_)
    : verbose(verbose_) {
    chunker.maxChunkSize = maxChunkSize;
    chunker.minChunkSize = 200;
    validator.similarityThreshold = similarityThreshold;
    validator.maxContentLoss = 0.15;
    validator.lengthRatioRange = {0.7, 1.3};
}

// Replaces each chunk by the model's reply and joins them again. An error or an empty reply costs
// only that chunk, which keeps its text while the others are still corrected.
std::string MultiPassProcessor::runPass(const std::string& text, std::size_t passIndex, const Model& model) const {
    std::vector<ParagraphChunker::Chunk> chunks = chunker.chunk(text);
    say(verbose, "[MultiPass] Processing " + std::to_string(chunks.size()) + " chunk(s)");
    for (ParagraphChunker::Chunk& chunk : chunks) {
        const std::optional<std::string> prompt = PassPrompts::prompt(passIndex, chunk.text);
        // No prompt exists for a pass index beyond the table; the chunk then stays unchanged.
        if (!prompt) continue;
        try {
            std::string reply = trimmedUnicode(model(*prompt));
            if (reply.empty())
                say(verbose, "[MultiPass] Empty response for chunk " + std::to_string(chunk.index) + ", using original");
            else
                chunk.text = std::move(reply);
        } catch (const std::exception& e) {
            say(verbose, "[MultiPass] Error processing chunk " + std::to_string(chunk.index) + ": " + describe(e) +
                             ". Using original.");
        }
    }
    return ParagraphChunker::reassemble(std::move(chunks));
}

// Chains the passes: a validated output becomes the input of the next pass, a rejected one is
// dropped. If the second pass is rejected, the third works on the output of the first, and
// successfulPasses ends at 2 when the other two hold.
MultiPassProcessor::ProcessingResult MultiPassProcessor::process(const std::string& text, const Model& model) const {
    ProcessingResult result;
    result.originalText = text;
    std::string current = text;
    for (std::size_t index = 0; index < PassPrompts::passCount; ++index) {
        // The optional is dereferenced unchecked, which relies on passCount not exceeding the
        // number of entries in the pass table.
        const std::string name = PassPrompts::pass(index)->name;
        say(verbose, "[MultiPass] Starting pass " + std::to_string(index + 1) + "/3: " + name);
        std::string output = runPass(current, index, model);
        // The comparison is with this pass's input, not with the original text, so the allowed
        // deviation applies to each pass anew.
        const TextValidator::ValidationResult check = validator.validate(current, output);
        PassResult pass;
        pass.passIndex = static_cast<int>(index);
        pass.passName = name;
        pass.input = current;
        pass.output = output;
        pass.wasValidated = check.isValid;
        if (check.isValid) {
            char similarity[32];
            std::snprintf(similarity, sizeof similarity, "%.2f", check.similarity);
            say(verbose, "[MultiPass] Pass " + name + " validated (similarity: " + similarity + ")");
            ++result.successfulPasses;
            // The pass record has already copied the output; moving it any earlier would leave
            // that record empty.
            current = std::move(output);
        } else {
            say(verbose, "[MultiPass] WARNING: Pass " + name + " REJECTED - " + check.reason.value_or("unknown") +
                             ". Using input text.");
            pass.validationReason = check.reason;
        }
        result.passResults.push_back(std::move(pass));
    }
    result.finalText = std::move(current);
    // Has to agree with PassPrompts::passCount, since correctPages takes fewer successes than this
    // as a sign that a pass fell back.
    result.totalPasses = 3;
    return result;
}

MultiPassProcessor::ProcessingResult MultiPassProcessor::process(const std::string& text,
                                                                 const AITextProcessor& processor,
                                                                 const ProviderCallback& onProviderAttempt) const {
    // The lambda holds references to the processor and the callback, which is sound because it is
    // used only during this call.
    return process(text, [&](const std::string& prompt) {
        return processor.processWithFallback(prompt, onProviderAttempt);
    });
}

// ---- the provider chain ----

namespace {

// One on-device entry anywhere in the chain decides the budget, because fallback may send any
// chunk to it. Chunks are then cut at 4000 characters instead of the 16000 of the remote budget.
bool hasOnDeviceModel(const std::vector<AITextProcessor::Provider>& providers) {
    for (const auto& p : providers)
        if (std::holds_alternative<AITextProcessor::OnDeviceModel>(p)) return true;
    return false;
}

}  // namespace

AITextProcessor::AITextProcessor(std::shared_ptr<const OpenAIClient> client, PromptTemplate promptTemplate,
                                 bool verbose)
    : m_promptTemplate(std::move(promptTemplate)), m_verbose(verbose) {
    // A null client selects the on-device model, so the stored client pointers can be dereferenced
    // without a check later.
    if (client) m_providers.emplace_back(std::move(client));
    else m_providers.emplace_back(OnDeviceModel{});
    m_tokenBudget = hasOnDeviceModel(m_providers) ? TokenBudget::onDevice() : TokenBudget::remote();
}

AITextProcessor::AITextProcessor(const std::vector<std::optional<APIConfiguration>>& configurations,
                                 const std::optional<PromptTemplate>& promptTemplate, bool verbose)
    : m_promptTemplate(promptTemplate ? *promptTemplate : PromptTemplate::defaultTemplate()), m_verbose(verbose) {
    // The order of the configurations is the order in which providers are tried; an entry without
    // a value stands for the on-device model.
    for (const auto& configuration : configurations) {
        if (!configuration) {
            m_providers.emplace_back(OnDeviceModel{});
            continue;
        }
        try {
            m_providers.emplace_back(std::make_shared<const OpenAIClient>(
                configuration->baseURL, configuration->apiKey, configuration->model));
        } catch (const APIConfigurationError& e) {
            // A provider that cannot be reached is left out of the chain, never sent the key.
            writeToErrorSink("[pdfscribe] Warning: provider " + configuration->model + " left out: " +
                             e.description() + "\n");
        }
    }
    // Computed after the loop so that it reflects the providers actually kept. The list may be
    // empty here; processWithFallback then throws at once.
    m_tokenBudget = hasOnDeviceModel(m_providers) ? TokenBudget::onDevice() : TokenBudget::remote();
}

std::string AITextProcessor::providerName(const Provider& provider) {
    if (const auto* client = std::get_if<std::shared_ptr<const OpenAIClient>>(&provider)) return (*client)->model();
    return "on-device model";
}

// Returns the first answer that arrives without an exception, even an empty one, which runPass
// then discards in favour of the chunk's own text. The callback hears a provider's name before the
// attempt, so it also learns of those that fail.
std::string AITextProcessor::processWithFallback(const std::string& prompt,
                                                 const ProviderCallback& onProviderAttempt) const {
    for (const Provider& provider : m_providers) {
        const std::string name = providerName(provider);
        if (onProviderAttempt) onProviderAttempt(name);
        try {
            // The system message stays empty because the pass instructions already stand at the
            // head of the user prompt.
            if (const auto* client = std::get_if<std::shared_ptr<const OpenAIClient>>(&provider))
                return (*client)->chatCompletion({ChatMessage{"system", ""}, ChatMessage{"user", prompt}});
            if (!AppleIntelligenceProcessor::isAvailable()) throw AIProcessingError::onDeviceModelUnavailable();
            AppleIntelligenceProcessor onDevice{std::string(), m_verbose, TokenBudget::onDevice()};
            return onDevice.respond(prompt);
        } catch (const std::exception& e) {
            say(m_verbose, "[V3] Provider " + name + " failed: " + describe(e));
        }
    }
    throw AIProcessingError::processingFailed("All providers failed");
}

// Gives one text per page in the order received, so callers can match results to pages by
// position. A page that fails falls back to its selected text and the loop goes on.
std::vector<std::string> AITextProcessor::correctPages(const std::vector<PageTextContent>& pages,
                                                       const ProgressCallback& progress,
                                                       const ProviderCallback& onProviderAttempt) const {
    std::vector<std::string> results(pages.size());
    if (pages.empty()) return results;
    const MultiPassProcessor passes(static_cast<std::size_t>(m_tokenBudget.inputChunkChars()), 0.85, m_verbose);
    const int total = static_cast<int>(pages.size());
    for (int i = 0; i < total; ++i) {
        const PageTextContent& page = pages[static_cast<std::size_t>(i)];
        const std::string& text = page.selectedText();
        const std::string number = std::to_string(page.pageIndex + 1);
        // Reported before the page is worked on, so the last call, with total of total, does not
        // mean the work is done. It sits outside the try block: an exception thrown by the
        // callback ends the whole run instead of one page.
        if (progress) progress(i + 1, total);
        say(m_verbose, "[V3] Processing page " + number + " (" + std::to_string(characterCount(text)) + " chars)");
        try {
            const MultiPassProcessor::ProcessingResult run = passes.process(text, *this, onProviderAttempt);
            results[static_cast<std::size_t>(i)] = run.finalText;
            // The text is already stored; this part only gathers the names of rejected passes for
            // the log.
            if (run.successfulPasses < run.totalPasses) {
                std::string names;
                for (const auto& pass : run.passResults) {
                    if (pass.wasValidated) continue;
                    if (!names.empty()) names += ", ";
                    names += pass.passName;
                }
                say(m_verbose, "[V3] Page " + number + ": fallback used for passes: " + names);
            }
        } catch (const std::exception& e) {
            say(m_verbose, "[V3] Page " + number + " failed: " + describe(e) + ". Using original text.");
            results[static_cast<std::size_t>(i)] = text;
        }
    }
    return results;
}

}  // namespace PDFScribe
