/*
 * Runs the enhanced conversion from PDF to Markdown and judges it by the file written and the
 * lines logged. The tests cover the choice between PDF text and recognised text, the cache, page
 * limits, dry runs, cost estimates and the AI stage with its failures. A page corrector can stand
 * in for the provider chain; without one the chain runs and, when it fails, leaves the page texts
 * as they were.
 */
#include "Fixtures.h"
#include "PDFScribe/Log.h"
#include "PDFScribe/OCRCache.h"
#include "PDFScribe/PDFMarkdownConverter.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace PDFScribe;
namespace fs = std::filesystem;

namespace {

// Gathers log output for the checks below; create it before the conversion whose lines are wanted.
// The lock covers lines logged from other threads.
struct CapturedLog {
    std::mutex lock;
    std::string text;
    CapturedLog() {
        setErrorSink([this](std::string_view s) {
            std::lock_guard<std::mutex> g(lock);
            text += s;
        });
    }
    // Must run before the object goes away, because the sink refers to its members.
    ~CapturedLog() { setErrorSink(nullptr); }
    bool has(const std::string& s) {
        std::lock_guard<std::mutex> g(lock);
        return text.find(s) != std::string::npos;
    }
};

// Each page holds one line with its number counted from 1, so a test can tell from the output
// which pages were converted.
fs::path textPDF(const fs::path& dir, int pages) {
    const fs::path pdf = dir / "doc.pdf";
    fixtures::writePDF(pdf, pages, [](cairo_t* cr, int p) {
        const std::string line = "Page body number " + std::to_string(p + 1);
        fixtures::text(cr, "Liberation Serif", false, false, 12, 72, 100, line.c_str());
    });
    return pdf;
}

// Skips recognition and the cache, so a test sees only the PDF's own text. Progress stays on
// because the tests look for its log lines.
ProcessingOptions fastOptions() {
    ProcessingOptions o;
    o.fastMode = true;
    o.showProgress = true;
    o.disableCache = true;
    return o;
}

}  // namespace

// Recognised text wins when it is longer than the PDF text times the threshold, or when it has
// over 100 characters and the PDF text under 50.
TEST(EnhancedConversion, RecognisedTextWinsByTheThresholdOrTheHundredFiftyRule) {
    struct Case { std::size_t pdf, vision; double threshold; bool prefers; };
    // For 100 PDF characters and a threshold of 1.5 the bar is 150, so 140 loses and 151 wins.
    // With a threshold of 3, 49 characters set the bar at 147; 101 misses it but wins by the
    // second rule, and fails that too once the PDF side has 50 or the recognised side only 100.
    const Case cases[] = {{40, 120, 1.5, true},  {60, 120, 1.5, true},  {100, 140, 1.5, false},
                          {100, 151, 1.5, true}, {0, 0, 1.5, false},    {10, 0, 1.5, false},
                          // A high threshold leaves only the 100/50 rule.
                          {49, 101, 3, true},    {50, 101, 3, false},   {49, 100, 3, false}};
    for (const auto& c : cases)
        EXPECT_EQ(PDFMarkdownConverter::prefersVisionText(c.pdf, c.vision, c.threshold), c.prefers)
            << c.pdf << " vs " << c.vision;
}

// The first page is a picture of text plus the typed word "stamp"; the second has typed text only.
// Both are recognised, but just the first should use the result. The cache folder is moved into
// the temporary folder beforehand, so the test starts without entries and can inspect the ones it
// makes.
TEST(EnhancedConversion, ScannedPageUsesRecognisedTextAndTheCache) {
    const fs::path dir = fixtures::tempFolder("enhanced-scan");
    ::setenv("XDG_CACHE_HOME", (dir / "xdg").c_str(), 1);
    const fs::path pdf = dir / "scan.pdf";
    fixtures::writePDF(pdf, 2, [](cairo_t* cr, int p) {
        if (p == 0) {
            fixtures::scannedPage(cr, {"HELLO WORLD", "Scanned pages carry no text layer"});
            // Five typed characters give the page some PDF text of its own, so the recognised text
            // has to win by length and not merely because the page is empty.
            fixtures::text(cr, "Liberation Serif", false, false, 12, 72, 700, "stamp");
        } else {
            fixtures::text(cr, "Liberation Serif", false, false, 12, 72, 100,
                           "A typed page whose own text is kept");
        }
    });
    const fs::path out = dir / "out.md";
    ProcessingOptions options;
    options.showProgress = true;
    CapturedLog log;
    PDFMarkdownConverter converter(pdf, out.string(), std::nullopt, options);
    converter.convertEnhanced();
    const std::string md = fixtures::readFile(out);
    // Page 1's few PDF characters lose to the recognised ones; page 2 keeps its PDF text.
    EXPECT_EQ(md.rfind("HELLO WORLD\n", 0), 0u) << md;
    EXPECT_NE(md.find("\n\n---\n\nA typed page whose own text is kept"), std::string::npos) << md;
    // The first and last separator are the same one, so there are exactly two pages in the output.
    EXPECT_EQ(md.find("---"), md.rfind("---"));
    EXPECT_TRUE(log.has("[pdfscribe] Mode: standard (PDF + OCR)\n"));
    // The count is of pages that went through recognition, including the second page, whose
    // recognised text was not used.
    EXPECT_TRUE(log.has("[pdfscribe] Extraction complete: 2 pages (2 with OCR)\n")) << log.text;
    EXPECT_TRUE(log.has("[pdfscribe] Saved " + out.string() + "\n"));
    ASSERT_TRUE(converter.progress());
    EXPECT_EQ(converter.progress()->total(), 2);

    // The second run takes page 1 from the cache: change the entry and see it come back.
    OCRCache cache;
    const std::string bytes = fixtures::readFile(pdf);
    ASSERT_EQ(cache.cacheDirectory(), (dir / "xdg" / "pdfscribe" / "ocr").string());
    // The entry is found by file content, page index, resolution and languages; a differing value
    // here would miss what the conversion stored.
    ASSERT_TRUE(cache.lookup(bytes, 0, 144, {"en"}));
    // The replacement must still beat the PDF text to be used: 47 characters against the five of
    // "stamp" do so easily.
    cache.store(bytes, 0, 144, {"en"}, {"Cached words stand in for the scan on this page"});
    PDFMarkdownConverter(pdf, out.string(), std::nullopt, options).convertEnhanced();
    const std::string again = fixtures::readFile(out);
    EXPECT_NE(again.find("Cached words stand in"), std::string::npos) << again;
    // The scan still shows these words, so their absence means the page was not recognised again.
    EXPECT_EQ(again.find("HELLO WORLD"), std::string::npos);
}

// Zero and negative limits select no pages. A limit equal to the page count gives the same line as
// no limit, without the "of 3".
TEST(EnhancedConversion, PageLimit) {
    const fs::path dir = fixtures::tempFolder("enhanced-limit");
    const fs::path pdf = textPDF(dir, 3);
    const fs::path out = dir / "out.md";
    struct Case { std::optional<std::int64_t> maxPages; const char* line; const char* last; };
    const Case cases[] = {
        {0, "Processing 0 of 3 page(s) from doc.pdf", nullptr},
        {-5, "Processing 0 of 3 page(s) from doc.pdf", nullptr},
        {2, "Processing 2 of 3 page(s) from doc.pdf", "number 2"},
        {3, "Processing 3 page(s) from doc.pdf", "number 3"},
        {std::nullopt, "Processing 3 page(s) from doc.pdf", "number 3"}};
    for (const auto& c : cases) {
        // A fresh capture per case, so a line from an earlier run cannot satisfy a later check.
        CapturedLog log;
        auto options = fastOptions();
        options.maxPages = c.maxPages;
        PDFMarkdownConverter(pdf, out.string(), std::nullopt, options).convertEnhanced();
        EXPECT_TRUE(log.has("[pdfscribe] " + std::string(c.line) + "\n")) << log.text;
        EXPECT_TRUE(log.has("[pdfscribe] Mode: fast (PDF only)\n"));
        const std::string md = fixtures::readFile(out);
        if (!c.last) {
            EXPECT_EQ(md, "");
        } else {
            EXPECT_NE(md.find(c.last), std::string::npos) << md;
            // Looks for the page just after the limit: with a limit of 2, "number 3" must be
            // absent.
            EXPECT_EQ(md.find(c.last == std::string("number 2") ? "number 3" : "number 4"),
                      std::string::npos);
        }
    }
}

// A dry run still extracts and saves pictures, but it neither calls the corrector nor writes the
// Markdown.
TEST(EnhancedConversion, DryRunReportsWritesPicturesButNoMarkdown) {
    const fs::path dir = fixtures::tempFolder("enhanced-dry");
    const fs::path pdf = dir / "pictures.pdf";
    fixtures::writePDF(pdf, 1, [](cairo_t* cr, int) {
        fixtures::text(cr, "Liberation Serif", false, false, 12, 72, 100, "Caption text");
        fixtures::image(cr, 120, 80, fixtures::Fill::rgb, 72, 300);
    });
    const fs::path out = dir / "out.md", assets = dir / "assets";
    auto options = fastOptions();
    // The preview is expected even with progress lines turned off.
    options.showProgress = false;
    options.dryRun = true;
    options.enableAI = true;
    options.apiConfig = APIConfiguration{"gpt-4o", "sk-secret", "https://api.example.com/v1"};
    bool corrected = false;
    CapturedLog log;
    PDFMarkdownConverter converter(pdf, out.string(), assets.string(), options);
    // Only records that it was called; the flag must stay false although AI is enabled.
    converter.setPageCorrector([&](const std::vector<PageTextContent>&, const std::function<void(int)>&) {
        corrected = true;
        return std::vector<std::string>{};
    });
    converter.convertEnhanced();
    EXPECT_FALSE(corrected);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::is_empty(assets));
    std::string rule;
    // The preview's rule is 47 heavy line characters. Each takes three bytes in UTF-8, so it is
    // built by repetition and not by a character count.
    for (int i = 0; i < 47; ++i) rule += "\u2501";
    // The match stops before the number of images, and the next check stops before the output
    // size, so neither value is fixed by this test.
    EXPECT_TRUE(log.has("\n[pdfscribe] DRY RUN PREVIEW\n" + rule + "\nInput:  pictures.pdf\nPages:  1 (0 with OCR)\nImages: "))
        << log.text;
    EXPECT_TRUE(log.has(" extracted\nOutput: ~"));
    // One page is estimated at 1000 tokens, and 1000 tokens at $0.03 per thousand cost $0.03.
    EXPECT_TRUE(log.has("[pdfscribe] AI Cost Estimate: $0.0300 (1000 tokens @ $0.03/1K)\n"));
    EXPECT_TRUE(log.has("[pdfscribe] Would write to: " + out.string() + "\n"));
    EXPECT_TRUE(log.has("[pdfscribe] Run without dryRun to execute\n"));
    EXPECT_FALSE(log.has("sk-secret"));
}

TEST(EnhancedConversion, CostEstimateByModel) {
    struct Case { std::optional<std::string> model; int pages; const char* text; };
    const Case cases[] = {
        {std::nullopt, 2, "On-device model (free, ~2000 tokens)"},
        {"gpt-4-turbo", 3, "$0.0900 (3000 tokens @ $0.03/1K)"},
        {"gpt-3.5-turbo", 10, "$0.0200 (10000 tokens @ $0.002/1K)"},
        {"gpt-3.5-and-gpt-4", 1, "$0.0300 (1000 tokens @ $0.03/1K)"},
        {"llama3", 4, "~4000 tokens (pricing varies by model)"}};
    for (const auto& c : cases) {
        ProcessingOptions options;
        if (c.model) options.apiConfig = APIConfiguration{*c.model, "k", "https://x"};
        // The test creates no x.pdf: the estimate needs only the options and the page count passed
        // in.
        PDFMarkdownConverter converter("x.pdf", std::nullopt, std::nullopt, options);
        EXPECT_EQ(converter.estimateCost(c.pages), c.text);
    }
}

// The corrector's texts replace the page texts in order, so it must return one for each page it
// was given.
TEST(EnhancedConversion, AIStageNamesProvidersAndUsesTheCorrectedTexts) {
    const fs::path dir = fixtures::tempFolder("enhanced-ai");
    const fs::path pdf = textPDF(dir, 2);
    const fs::path out = dir / "out.md";
    auto options = fastOptions();
    options.enableAI = true;
    // Each empty entry stands for the on-device model and is logged as "system", hence the name
    // twice.
    options.apiConfigs = {std::nullopt, std::nullopt};
    CapturedLog log;
    PDFMarkdownConverter converter(pdf, out.string(), std::nullopt, options);
    std::vector<std::int64_t> seen;
    converter.setPageCorrector([&](const std::vector<PageTextContent>& pages,
                                   const std::function<void(int)>& progress) {
        std::vector<std::string> texts;
        for (const auto& p : pages) {
            seen.push_back(p.pageIndex);
            texts.push_back("corrected " + p.selectedText());
            // Reports how many pages are done so far: 1, then 2.
            progress(static_cast<int>(texts.size()));
        }
        return texts;
    });
    converter.convertEnhanced();
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(log.has("[pdfscribe] AI correction using system, system...\n")) << log.text;
    EXPECT_TRUE(log.has("[pdfscribe] AI correction complete\n"));
    EXPECT_EQ(fixtures::readFile(out),
              "corrected Page body number 1\n\n---\n\ncorrected Page body number 2");
    EXPECT_EQ(converter.progress()->currentPhase(), ProgressTracker::Phase::generation);

    // A corrector that fails keeps the pages' own texts.
    converter.setPageCorrector([](const std::vector<PageTextContent>&, const std::function<void(int)>&)
                                   -> std::vector<std::string> { throw std::runtime_error("down"); });
    // The same converter runs again and replaces the earlier output, so the "corrected" prefix
    // must be gone.
    converter.convertEnhanced();
    EXPECT_EQ(fixtures::readFile(out), "Page body number 1\n\n---\n\nPage body number 2");
}

// A file that is not a PDF ends the run with a typed error, before any output is written.
TEST(EnhancedConversion, OpenErrorsEndTheRun) {
    const fs::path dir = fixtures::tempFolder("enhanced-bad");
    fixtures::writeFile(dir / "bad.pdf", "not a pdf");
    PDFMarkdownConverter converter((dir / "bad.pdf").string(), (dir / "out.md").string(),
                                   std::nullopt, fastOptions());
    try {
        converter.convertEnhanced();
        FAIL();
    } catch (const PDFConversionError& e) {
        EXPECT_EQ(e.kind(), PDFConversionError::Kind::invalidPDF);
    }
    EXPECT_FALSE(fs::exists(dir / "out.md"));
}

// Leaves out setPageCorrector, so the conversion builds the provider chain from the options. Both
// runs fail to correct anything, in different ways, and both must still write the original texts.
TEST(EnhancedConversion, WithoutACorrectorTheProviderChainRuns) {
    const fs::path dir = fixtures::tempFolder("enhanced-chain");
    const fs::path pdf = textPDF(dir, 2);
    const fs::path out = dir / "out.md";
    auto options = fastOptions();
    options.enableAI = true;
    options.verbose = true;
    options.apiConfigs = {std::nullopt};  // the on-device model, which this system lacks
    CapturedLog log;
    PDFMarkdownConverter(pdf, out.string(), std::nullopt, options).convertEnhanced();
    // The second page is still attempted after the first has failed; verbose mode makes these
    // lines appear.
    EXPECT_TRUE(log.has("[V3] Processing page 2 ("));
    EXPECT_TRUE(log.has("[V3] Provider on-device model failed: "));
    EXPECT_EQ(fixtures::readFile(out), "Page body number 1\n\n---\n\nPage body number 2");

    // A provider that may not be reached keeps the texts, and the run still writes.
    options.apiConfigs.clear();
    // Here the configuration itself is rejected for using plain http, so the whole stage is
    // reported as unavailable instead of failing provider by provider.
    options.apiConfig = APIConfiguration{"m", "sk-secret", "http://example.com/v1"};
    // Removes the first run's file, whose content is identical, so the read below proves that the
    // second run wrote its own.
    fs::remove(out);
    PDFMarkdownConverter(pdf, out.string(), std::nullopt, options).convertEnhanced();
    EXPECT_TRUE(log.has("[pdfscribe] AI correction unavailable: Invalid API configuration format: Plain http"))
        << log.text;
    EXPECT_EQ(fixtures::readFile(out), "Page body number 1\n\n---\n\nPage body number 2");
    EXPECT_FALSE(log.has("sk-secret"));
}
