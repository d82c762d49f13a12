/*
 * Exercises text correction at three levels: the passes on their own, the provider chain with its
 * fallbacks, and the on-device processor. Remote replies come from a local fake chat server and
 * on-device replies from a hook, so each test scripts what a model says and then checks both the
 * resulting text and the requests sent. The hook and the error sink are set through free or static
 * functions, so the helper objects that install them must be destroyed before another test relies
 * on the defaults.
 */
#include "PDFScribe/AITextProcessor.h"

#include <gtest/gtest.h>

#include <mutex>

#include "FakeChatServer.h"
#include "PDFScribe/AIProcessingError.h"
#include "PDFScribe/Log.h"

using namespace PDFScribe;
using fixtures::CannedReply;
using fixtures::FakeChatServer;

namespace {

// Collects everything written to the error sink while it lives. Its sink and has() take the same
// lock, so lines may arrive from another thread during a check. The destructor clears the sink
// instead of restoring an earlier one, so two captures must not overlap.
struct CapturedLines {
    std::mutex lock;
    std::string text;
    CapturedLines() {
        setErrorSink([this](std::string_view s) {
            std::lock_guard<std::mutex> g(lock);
            text += s;
        });
    }
    // The sink holds this object's address; left installed, the next log line would write into a
    // destroyed string.
    ~CapturedLines() { setErrorSink(nullptr); }
    bool has(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        return text.find(s) != std::string::npos;
    }
};

// Installs a fake on-device model for one test.
struct FakeSystemModel {
    std::vector<std::string> prompts;
    // Echoes the prompt by default. It is looked up on each call, so a test can swap the answer
    // without installing the model again.
    std::function<std::string(const std::string&)> answer = [](const std::string& p) { return p; };
    FakeSystemModel() {
        AppleIntelligenceProcessor::setSystemModel(
            [this](const std::string&, const std::string& prompt, double temperature, int maxTokens) {
                // Checked on every request, so any test that uses the fake also pins the sampling
                // settings.
                EXPECT_DOUBLE_EQ(temperature, 0.3);
                EXPECT_EQ(maxTokens, 1000);
                // Recorded before the answer runs, so a request whose answer throws still counts;
                // the failing-chunk check at the end of this file needs that.
                prompts.push_back(prompt);
                return answer(prompt);
            });
    }
    // Removing the model makes isAvailable() false again, which the fallback test expects.
    ~FakeSystemModel() { AppleIntelligenceProcessor::setSystemModel(nullptr); }
};

// The content is pasted into the JSON unescaped, so it must hold no quotes, backslashes or line
// breaks.
std::string chatReply(const std::string& content) {
    return R"({"choices":[{"index":0,"message":{"role":"assistant","content":")" + content +
           R"("},"finish_reason":"stop"}]})";
}

// The index counts from 0 while log lines count from 1: index 4 is logged as page 5.
PageTextContent page(std::int64_t index, std::string text) {
    PageTextContent p;
    p.pageIndex = index;
    p.pdfText = std::move(text);
    return p;
}

// 70 characters: short enough for one chunk per pass, and long enough that a seven-character
// addition stays near the original length (77 / 70 = 1.10).
const std::string kText = "The quick brown fox jumps over the lazy dog near the river bank today.";

}  // namespace

// Runs the three passes with scripted replies: accepted, rejected for length, not sent at all, and
// failing.
TEST(MultiPass, PassesValidateRejectAndHandOnTheirTexts) {
    const MultiPassProcessor passes(4000, 0.85, false);
    int calls = 0;
    // Echo: every pass validates, one request per pass for a short text.
    auto echo = passes.process(kText, [&](const std::string& prompt) {
        ++calls;
        EXPECT_NE(prompt.find("\n\nTEXT:\n" + kText), std::string::npos);
        return "  " + kText + "\n";
    });
    // The reply carries extra spaces and a newline, yet the final text equals kText, so replies
    // are trimmed.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(echo.successfulPasses, 3);
    EXPECT_EQ(echo.finalText, kText);
    EXPECT_FALSE(echo.hadRejections());
    EXPECT_EQ(echo.passResults[1].passName, "ocrCorrection");

    // Half the length every time: each pass is rejected and keeps its input.
    const std::string thousand(1000, 'a');
    // A rejected pass must hand on its input, not its output. If the 500 characters went forward,
    // the second pass would compare 500 with 500 and report 1.00 instead of 0.50.
    auto half = passes.process(thousand, [](const std::string&) { return std::string(500, 'a'); });
    EXPECT_EQ(half.finalText, thousand);
    EXPECT_EQ(half.successfulPasses, 0);
    for (const auto& r : half.passResults) {
        EXPECT_EQ(r.validationReason, "Length ratio 0.50 outside allowed range");
        // The rejected reply stays in the result for inspection, although finalText ignores it.
        EXPECT_EQ(r.output, std::string(500, 'a'));
        EXPECT_TRUE(r.usedFallback());
    }

    // Nothing to send: no requests, three empty validated passes.
    calls = 0;
    // The comma expression counts the call before answering, so a single request would show up in
    // calls.
    auto empty = passes.process(" \n ", [&](const std::string&) { return ++calls, std::string("x"); });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(empty.finalText, "");
    EXPECT_EQ(empty.successfulPasses, 3);

    // Failing and empty replies keep the chunk; a validated pass hands its output on.
    CapturedLines lines;
    const MultiPassProcessor loud(4000, 0.85, true);
    // With one chunk per pass, n is also the number of the pass: the first throws, the second gets
    // a blank reply, the third succeeds.
    int n = 0;
    auto mixed = loud.process(kText, [&](const std::string& prompt) -> std::string {
        ++n;
        if (n == 1) throw AIProcessingError::processingFailed("down");
        if (n == 2) return " ";
        // The third prompt still holds kText, which shows that neither failed pass lost the text
        // on the way.
        EXPECT_NE(prompt.find(kText), std::string::npos);
        return kText + " Extra.";
    });
    EXPECT_EQ(mixed.finalText, kText + " Extra.");
    EXPECT_TRUE(lines.has("[MultiPass] Starting pass 1/3: dehyphenation\n[MultiPass] Processing 1 chunk(s)\n"
                          "[MultiPass] Error processing chunk 0: AI processing failed: down. Using original.\n"));
    EXPECT_TRUE(lines.has("[MultiPass] Empty response for chunk 0, using original\n"));
    EXPECT_TRUE(lines.has("[MultiPass] Pass cleanup validated (similarity: "));
}

// Follows requests through an empty provider list and then through a list whose entries both fail.
TEST(AITextProcessor, ChainsFallBackAndBudgetsFollowTheProviders) {
    EXPECT_FALSE(AppleIntelligenceProcessor::isAvailable());
    EXPECT_EQ(AppleIntelligenceProcessor::availabilityDescription(),
              "unavailable: no on-device language model on this system");

    // An empty list: every request fails at once, the page comes back trimmed.
    const AITextProcessor none(std::vector<std::optional<APIConfiguration>>{}, std::nullopt, false);
    EXPECT_TRUE(none.providers().empty());
    // With no on-device entry the larger budget applies; the chain below, which has one, drops to
    // 1000.
    EXPECT_EQ(none.tokenBudget().inputChunkTokens, 4000);
    EXPECT_EQ(none.promptTemplate().systemPrompt, PromptTemplate::defaultTemplate().systemPrompt);
    try {
        (void)none.processWithFallback("x");
        ADD_FAILURE();
    } catch (const AIProcessingError& e) {
        EXPECT_EQ(e.errorDescription(), "AI processing failed: All providers failed");
    }
    std::vector<std::pair<int, int>> progress;
    // A failure of all providers is thrown by processWithFallback but absorbed here: the pages
    // keep their own text, and progress still advances to 2 of 2.
    const auto texts = none.correctPages({page(0, "  " + kText + "\n"), page(1, "Second page text here.")},
                                         [&](int c, int t) { progress.emplace_back(c, t); });
    EXPECT_EQ(texts, (std::vector<std::string>{kText, "Second page text here."}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    progress.clear();
    // With no pages the callback is not called, not even with 0 of 0.
    EXPECT_TRUE(none.correctPages({}, [&](int c, int t) { progress.emplace_back(c, t); }).empty());
    EXPECT_TRUE(progress.empty());

    // A remote provider that refuses, then the on-device model this system lacks.
    FakeChatServer server({{400, R"({"error":{"message":"bad"}})"}});
    const AITextProcessor chain({APIConfiguration{"remote-model", "sk-test", server.baseURL()}, std::nullopt},
                                std::nullopt, true);
    // One budget serves the whole chain, so a single on-device entry makes the chunks small for
    // the remote provider too.
    EXPECT_EQ(chain.tokenBudget().inputChunkTokens, 1000);  // the on-device budget for all
    CapturedLines lines;
    std::vector<std::string> attempts;
    // The callback receives each provider's name in the order tried; the empty entry appears as
    // the on-device model.
    EXPECT_THROW((void)chain.processWithFallback("prompt", [&](const std::string& n) { attempts.push_back(n); }),
                 AIProcessingError);
    EXPECT_EQ(attempts, (std::vector<std::string>{"remote-model", "on-device model"}));
    EXPECT_TRUE(lines.has("[V3] Provider remote-model failed: "));
    EXPECT_TRUE(lines.has("[V3] Provider on-device model failed: The on-device model is not available"));
    // One request means that the 400 reply was not retried before moving to the next provider.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(lines.has("sk-test"));
}

// One page makes three requests, so the server holds three replies, one per pass. Only the last
// differs from the input, so the added word must come from the final pass.
TEST(AITextProcessor, RemoteProviderCorrectsEachPassWithTwoMessages) {
    FakeChatServer server({{200, chatReply(kText)}, {200, chatReply(kText)}, {200, chatReply(kText + " Fixed.")}});
    const AITextProcessor processor(std::make_shared<const OpenAIClient>(server.baseURL(), "sk-test", "m1"),
                                    PromptTemplate::defaultTemplate(), true);
    CapturedLines lines;
    const auto texts = processor.correctPages({page(4, kText)});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], kText + " Fixed.");
    EXPECT_TRUE(lines.has("[V3] Processing page 5 (" + std::to_string(kText.size()) + " chars)\n"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The system message is sent even when its content is empty. The match is on raw JSON, so it
    // depends on key order and spacing.
    EXPECT_NE(requests[0].find(R"({"role":"system","content":""})"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("Join words split by hyphens"), std::string::npos);
    EXPECT_NE(requests[2].find("Clean formatting"), std::string::npos);
}

// Covers the installed model: direct prompts, wrapped text, chunking and errors.
TEST(AITextProcessor, OnDeviceModelWhenOneIsInstalled) {
    FakeSystemModel model;
    EXPECT_TRUE(AppleIntelligenceProcessor::isAvailable());
    // With no remote client, requests go to the installed model, and the prompt arrives unchanged.
    const AITextProcessor processor(nullptr, PromptTemplate::defaultTemplate(), false);
    EXPECT_EQ(processor.processWithFallback("plain prompt"), "plain prompt");
    EXPECT_EQ(model.prompts, (std::vector<std::string>{"plain prompt"}));

    AppleIntelligenceProcessor onDevice{"", false, TokenBudget::onDevice()};
    model.prompts.clear();
    // process() wraps the text in tags, unlike processWithFallback above; the echo makes the
    // wrapping visible.
    EXPECT_EQ(onDevice.process("short"), "<OCR_TEXT>\nshort\n</OCR_TEXT>");
    model.answer = [](const std::string&) { return std::string(" \n "); };
    EXPECT_EQ(onDevice.processDirect("x"), "");

    // Too long for one request: overlapping chunks, parts counted from 1.
    model.prompts.clear();
    model.answer = [](const std::string& p) { return p; };
    std::string longText;
    // About 26,000 characters in all, enough to need at least two requests under the on-device
    // budget.
    for (int i = 0; i < 900; ++i) longText += "Sentence number " + std::to_string(i) + " is here. ";
    (void)onDevice.process(longText);
    ASSERT_GE(model.prompts.size(), 2u);
    // rfind with position 0 matches only at the start, so the part label must come directly after
    // the opening tag.
    EXPECT_EQ(model.prompts[0].rfind("<OCR_TEXT>\n[Part 1 of ", 0), 0u);
    EXPECT_EQ(model.prompts[1].rfind("<OCR_TEXT>\n[Part 2 of ", 0), 0u);

    // A failing chunk ends the call.
    model.prompts.clear();
    model.answer = [](const std::string&) -> std::string { throw std::runtime_error("busy"); };
    try {
        (void)onDevice.processInChunks(longText, 3);
        ADD_FAILURE();
    } catch (const AIProcessingError& e) {
        EXPECT_EQ(e.errorDescription(), "AI processing failed: On-device model error: busy");
    }
    // The long text has several chunks, but only the first was sent: the error is rethrown as an
    // AIProcessingError instead of falling back to the chunk's own text.
    EXPECT_EQ(model.prompts.size(), 1u);
}
