#include "PDFScribe/Log.h"
#include "PDFScribe/Models.h"
#include "PDFScribe/ProgressTracker.h"

#include <gtest/gtest.h>

using namespace PDFScribe;

TEST(Formatting, ByteCounts) {
    const std::pair<long long, const char*> cases[] = {
        {0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1.0 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
    for (const auto& [n, text] : cases) EXPECT_EQ(formatByteCount(n), text) << n;
}

TEST(ProgressTracker, TimingLinesAndRemainingTime) {
    double now = 1000;
    ProgressTracker tracker(20, [&] { return now; });
    EXPECT_EQ(tracker.statusLine(), "[pdfscribe] Extracting page 0/20 ");
    tracker.setCompleted(10);
    now += 30;
    EXPECT_EQ(tracker.statusLine(), "[pdfscribe] Extracting page 10/20 ETA: 30s");
    now = 1000 + 75.3;
    EXPECT_EQ(tracker.finishLine(), "\r\x1b[K[pdfscribe] Complete (20 pages in 1m 15s)\n");
    now = 1000 + 12.34;
    EXPECT_EQ(tracker.finishLine(), "\r\x1b[K[pdfscribe] Complete (20 pages in 12.3s)\n");
    tracker.setPhase(ProgressTracker::Phase::generation);
    EXPECT_EQ(tracker.completed(), 0);
    for (int i = 0; i < 30; ++i) tracker.increment();
    EXPECT_EQ(tracker.completed(), 20);

    ProgressTracker zero(0);
    EXPECT_EQ(zero.total(), 1);
    zero.setCompleted(1);
    EXPECT_EQ(zero.progressBarLine().substr(0, 26), "\r[pdfscribe] Extracting: [");
    EXPECT_NE(zero.progressBarLine().find("] 100% (1/1) "), std::string::npos);
}

TEST(ProgressTracker, PrintsOnlyWhenEnabled) {
    std::string captured;
    setErrorSink([&](std::string_view s) { captured += s; });
    ProgressTracker tracker(2);
    tracker.isEnabled = false;
    tracker.printStatusLine();
    tracker.finish();
    EXPECT_EQ(captured, "");
    tracker.isEnabled = true;
    tracker.printStatusLine();
    EXPECT_EQ(captured, "[pdfscribe] Extracting page 0/2 \n");
    setErrorSink(nullptr);
    EXPECT_EQ(ProgressTracker::phaseFromText("AI processing"), ProgressTracker::Phase::aiProcessing);
    EXPECT_EQ(ProgressTracker::phaseFromText("other"), std::nullopt);
}

TEST(PageFormatter, TagsTruncationAndParsing) {
    EXPECT_EQ(PageFormatter::formatPage(3, "x"), "<page num=\"3\">\nx\n</page>");
    EXPECT_EQ(PageFormatter::formatPages({{1, "a"}, {2, "b"}}),
              "<page num=\"1\">\na\n</page>\n\n<page num=\"2\">\nb\n</page>");
    EXPECT_EQ(PageFormatter::truncate("ab\ncd\nef", 7), "ab\ncd");
    EXPECT_EQ(PageFormatter::truncate("ab\ncd\nef", 2), "ab");
    EXPECT_EQ(PageFormatter::truncate("ab", 9), "ab");

    using Pages = std::vector<std::pair<long long, std::string>>;
    EXPECT_EQ(PageFormatter::parsePages("<page num=\"2\">two</page><page num=\"1\"> one </page>"),
              (Pages{{1, "one"}, {2, "two"}}));
    EXPECT_EQ(PageFormatter::parsePages("<page num=\"1\">a</page><page num=\"2\">b"), (Pages{{1, "a"}}));
    EXPECT_EQ(PageFormatter::parsePages("<page num=\"1\">a\n<page num=\"2\">b</page"), (Pages{{1, "a"}, {2, "b</page"}}));
    EXPECT_EQ(PageFormatter::parsePages("<page num=\"99999999999999999999\">x\n<page num=\"2\">y</page>"),
              (Pages{{2, "y"}}));
    EXPECT_EQ(PageFormatter::parsePages("  plain reply ", {7, 8}), (Pages{{7, "plain reply"}}));
}

TEST(AILogger, ShortenedLines) {
    const std::string prompt = std::string(300, 'a') + "b" + std::string(300, 'c');
    EXPECT_EQ(AILogger::formatRequest(prompt), "[AI\u2192] " + std::string(300, 'a') + "..." + std::string(300, 'c') + " (601)");
    EXPECT_EQ(AILogger::formatRequest("p", std::string("sys"), std::string("gpt")), "[System] sys (3)\n[gpt] [AI\u2192] p (1)");
    EXPECT_EQ(AILogger::formatResponse("ok"), "[\u2190AI] ok (2)");
    EXPECT_EQ(AILogger::truncate("abcdef", 4), "ab...ef");
}

TEST(Version, FullVersionFromBuildData) {
    EXPECT_FALSE(Version::version().empty());
    EXPECT_FALSE(Version::buildDate().empty());
    if (Version::gitCommit() == "unknown")
        EXPECT_EQ(Version::fullVersion(), Version::version());
    else
        EXPECT_EQ(Version::fullVersion(), Version::version() + " (" + Version::gitCommit().substr(0, 7) + ")");
}

TEST(Models, APIConfigurationParsing) {
    const auto c = APIConfiguration::parse("gpt-4o:sk-a:b@c@https://api.example.com/v1");
    EXPECT_EQ(c.model, "gpt-4o");
    EXPECT_EQ(c.apiKey, "sk-a:b@c");
    EXPECT_EQ(c.baseURL, "https://api.example.com/v1");
    const std::pair<const char*, const char*> failures[] = {
        {"model:key", "Invalid API configuration format: Missing '@' separator for base URL"},
        {"modelkey@https://x", "Invalid API configuration format: Missing ':' separator for API key"},
        {":key@https://x", "Invalid API configuration format: Model name cannot be empty"},
        {"m:k@not a url", "Invalid API configuration format: Invalid base URL: not a url"},
    };
    for (const auto& [entry, text] : failures) {
        try {
            APIConfiguration::parse(entry);
            ADD_FAILURE() << entry;
        } catch (const APIConfigurationError& e) {
            EXPECT_EQ(e.description(), text);
        }
    }
    const auto list = APIConfiguration::parseList(" System ;m:k@https://x;;");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0]);
    EXPECT_EQ(list[1]->model, "m");
    EXPECT_TRUE(APIConfiguration::parseList(";;;").empty());
    EXPECT_THROW(APIConfiguration::parseList("  "), APIConfigurationError);
    EXPECT_THROW(APIConfiguration::parseList("systemx"), APIConfigurationError);
}

TEST(Models, OptionPresetsAndErrorTexts) {
    ProcessingOptions fast = ProcessingOptions::fast();
    EXPECT_TRUE(fast.fastMode);
    fast.fastMode = false;
    const ProcessingOptions standard = ProcessingOptions::standard();
    EXPECT_EQ(fast.dpi, standard.dpi);
    EXPECT_EQ(standard.languages, std::vector<std::string>{"en"});
    EXPECT_EQ(standard.visionPreferenceThreshold, 1.5);
    EXPECT_STREQ(PDFConversionError(PDFConversionError::Kind::passwordRequired).what(),
                 "PDF is encrypted. Use --password to provide the password");
    EXPECT_EQ(PDFConversionError::conversionFailed("x").description(), "Conversion failed: x");
    PageTextContent content;
    content.pdfText = "pdf";
    content.visionText = "vision";
    content.selectedSource = TextExtractionSource::aiCorrected;
    EXPECT_EQ(content.selectedText(), "vision");
    content.selectedSource = TextExtractionSource::combined;
    EXPECT_EQ(content.selectedText(), "pdf");
}
