/*
 * Runs text recognition on generated PDFs and checks what comes back through VisionTextExtractor
 * and PDFPageProcessor. A page is rendered to an image, recognised into lines with boxes and
 * confidences, put into reading order and joined into text; with a cache, a stored text replaces
 * the recognition. Two tests need neither a page nor an engine: they check the language mapping
 * and the sorting. The page tests depend on the Tesseract English data and compare exact words, so
 * changes to the scan fixture can affect them.
 */
#include "Fixtures.h"
#include "PDFScribe/OCRCache.h"
#include "PDFScribe/PDFDocument.h"
#include "PDFScribe/PDFPageProcessor.h"
#include "PDFScribe/VisionTextExtractor.h"

#include <gtest/gtest.h>

using namespace PDFScribe;
namespace fs = std::filesystem;

namespace {

// The lines are drawn as a scan and yield no PDF text: in the mixed-page test below, pdfText holds
// the typed footer alone. The name selects the temporary folder, so callers should use different
// ones.
fs::path scannedPDF(const std::string& name, const std::vector<std::string>& lines) {
    const fs::path pdf = fixtures::tempFolder(name) / "scan.pdf";
    fixtures::writePDF(pdf, 1, [&](cairo_t* cr, int) { fixtures::scannedPage(cr, lines); });
    return pdf;
}

VisionTextExtractor::Configuration configuration() {
    VisionTextExtractor::Configuration c;
    // The cache test looks up and stores its entries with the same {"en"}, so a change here must
    // be made there as well.
    c.languages = {"en"};
    c.dpi = 144;
    return c;
}

}  // namespace

TEST(VisionTextExtractor, LanguageCodesMapToTesseract) {
    const std::pair<const char*, const char*> cases[] = {
        {"en", "eng"}, {"de", "deu"}, {"EN-us", "eng"}, {"de_DE", "deu"},
        {"zh-Hant", "chi_tra"}, {"fra", "fra"}};
    // The cases cover upper case, a region after either "-" or "_", a script that selects its own
    // language data, and a three-letter code that passes through unchanged.
    for (const auto& [code, tess] : cases) EXPECT_EQ(VisionTextExtractor::tesseractLanguage(code), tess);
    EXPECT_EQ(VisionTextExtractor::tesseractLanguages({"en", "de"}), "eng+deu");
    // Nothing that could reach a path: odd codes are dropped, and no code at all is English.
    EXPECT_EQ(VisionTextExtractor::tesseractLanguages({"../x", "de"}), "deu");
    EXPECT_EQ(VisionTextExtractor::tesseractLanguages({}), "eng");
}

TEST(VisionTextExtractor, ReadingOrderGroupsTopsWithinTenPixels) {
    auto line = [](const char* t, double x, double y) { return VisionTextResult{t, 1, {x, y, 10, 10}}; };
    // The tops are 5 pixels apart, so both belong to one row and x decides: 10 comes before 300,
    // although "right" has the smaller y.
    std::vector<VisionTextResult> close{line("right", 300, 100), line("left", 10, 105)};
    VisionTextExtractor::sortIntoReadingOrder(close);
    EXPECT_EQ(close[0].text, "left");
    // The tops are exactly 10 apart, which already makes two rows. Here y decides, even though the
    // upper line lies further right.
    std::vector<VisionTextResult> apart{line("lower", 10, 110), line("upper", 300, 100)};
    VisionTextExtractor::sortIntoReadingOrder(apart);
    EXPECT_EQ(apart[0].text, "upper");
}

TEST(VisionTextExtractor, RecognisesAScannedPage) {
    const fs::path pdf = scannedPDF("ocr-hello", {"HELLO WORLD", "Second line of the scan"});
    auto doc = PDFDocument::open(pdf);
    ASSERT_TRUE(doc);
    auto page = doc->page(0);
    ASSERT_TRUE(page);

    VisionTextExtractor extractor(configuration());
    const std::string text = extractor.extractPageText(*page, "\n", 144);
    EXPECT_NE(text.find("HELLO WORLD"), std::string::npos) << text;
    EXPECT_NE(text.find("Second line"), std::string::npos) << text;
    EXPECT_LT(text.find("HELLO WORLD"), text.find("Second line"));

    auto image = VisionTextExtractor::renderPageImage(*page, 144);
    ASSERT_TRUE(image);
    // A 612 by 792 point page doubles at 144 dpi, to 1224 by 1584 pixels.
    EXPECT_EQ(image->width, 1224);
    EXPECT_EQ(image->height, 1584);
    const auto lines = extractor.extractText(*image);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "HELLO WORLD");
    EXPECT_GT(lines[0].confidence, 0.5f);
    EXPECT_LE(lines[0].confidence, 1.0f);
    // The text starts 72 pt (144 px) from the left, its baseline 100 pt (200 px) from the top.
    EXPECT_NEAR(lines[0].boundingBox.x, 144, 12);
    // The box is measured downwards from the top of the image, so its top edge must lie above the
    // baseline at 200 and its bottom edge, maxY(), close to it.
    EXPECT_LT(lines[0].boundingBox.y, 200);
    EXPECT_GT(lines[0].boundingBox.maxY(), 190);

    // Start-up settings: no word lists, custom words, a high confidence floor.
    auto strict = configuration();
    strict.usesLanguageCorrection = false;
    strict.customWords = {"Vantry"};
    EXPECT_NE(VisionTextExtractor(strict).extractPageText(*page, " ", 144).find("HELLO WORLD"),
              std::string::npos);
    // Confidences end at 1.0, so a floor of 1.01 drops even a perfectly recognised line. An empty
    // result shows that the floor is applied.
    strict.minimumConfidence = 1.01f;
    EXPECT_TRUE(VisionTextExtractor(strict).extractText(*image).empty());
}

TEST(VisionTextExtractor, UnrenderablePagesFail) {
    const fs::path dir = fixtures::tempFolder("ocr-unrenderable");
    // One page has no width; the other would need 20000 by 20000 pixels, or 400 million, at the 72
    // dpi used below. Both must fail at rendering, before recognition starts.
    const std::pair<const char*, const char*> cases[] = {
        {"zero-width", "[0 0 0 792]"}, {"huge", "[0 0 20000 20000]"}};
    for (const auto& [name, box] : cases) {
        const fs::path pdf = dir / (std::string(name) + ".pdf");
        // The strings become objects 1, 2 and 3 in list order, and the references 2 0 R and 3 0 R
        // rely on that order.
        fixtures::writeFile(pdf, fixtures::buildPDF({"<< /Type /Catalog /Pages 2 0 R >>",
                                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                     std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") +
                                                         box + " >>"}));
        auto doc = PDFDocument::open(pdf);
        ASSERT_TRUE(doc) << name;
        auto page = doc->page(0);
        ASSERT_TRUE(page) << name;
        VisionTextExtractor extractor(configuration());
        try {
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test through GoogleTest.
            extractor.extractPageText(*page, "\n", 72);
            ADD_FAILURE() << name;
        } catch (const VisionExtractionError& e) {
            EXPECT_EQ(e.kind(), VisionExtractionError::Kind::imageRenderingFailed) << name;
            EXPECT_STREQ(e.what(), "Failed to render PDF page to image");
        }
        // The page processor turns the failure into an absent recognised text.
        ProcessingOptions options;
        options.disableCache = true;
        PDFPageProcessor processor(*page, 0, 72, std::nullopt, options);
        EXPECT_FALSE(processor.process().visionText) << name;
    }
}

TEST(VisionTextExtractor, CacheHitSkipsRecognitionAndFreshResultsAreStored) {
    const fs::path pdf = scannedPDF("ocr-cached", {"HELLO WORLD"});
    const std::string bytes = fixtures::readFile(pdf);
    auto cache = std::make_shared<OCRCache>((pdf.parent_path() / "cache").string());
    auto doc = PDFDocument::open(pdf);
    auto page = doc->page(0);
    // The extractor shares this cache object with the test, so the test can read what the
    // extractor stored and replace it.
    VisionTextExtractor extractor(configuration(), cache);

    const auto fresh = extractor.extractPageResults(*page, bytes, 0, 144);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fresh[0].text, "HELLO WORLD");
    // A lookup needs the same file bytes, page index, dpi and languages as the store. The first
    // call has to have written the entry, since the test itself has stored nothing yet.
    EXPECT_EQ(cache->lookup(bytes, 0, 144, {"en"}).value_or("-"), "HELLO WORLD");

    // This text appears nowhere on the page. Getting it back under the same key proves that the
    // cache answered and not a new recognition.
    cache->store(bytes, 0, 144, {"en"}, {"from the cache", "two"});
    const auto hit = extractor.extractPageResults(*page, bytes, 0, 144);
    // A hit returns the stored lines joined by a line feed as a single result. Their boxes and
    // confidences do not come back: the confidence is 1 and the box is empty. Code that needs line
    // positions cannot take them from a hit.
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].text, "from the cache\ntwo");
    EXPECT_EQ(hit[0].confidence, 1.0f);
    EXPECT_EQ(hit[0].boundingBox, Rect{});
}

TEST(PDFPageProcessor, ProcessGivesPdfTextAndRecognisedText) {
    const fs::path dir = fixtures::tempFolder("process-page");
    const fs::path pdf = dir / "mixed.pdf";
    fixtures::writePDF(pdf, 1, [](cairo_t* cr, int) {
        fixtures::scannedPage(cr, {"HELLO WORLD"});
        fixtures::text(cr, "Liberation Serif", false, false, 12, 72, 700, "Typed footer");
    });
    auto doc = PDFDocument::open(pdf);
    auto page = doc->page(0);
    ProcessingOptions options;
    // With the cache disabled, the recognised text has to come from this run.
    options.disableCache = true;
    const auto result = PDFPageProcessor(*page, 0, 144, std::nullopt, options).process();
    EXPECT_EQ(result.pageIndex, 0);
    // The two sources stay apart: the typed footer arrives as PDF text, while the scanned words
    // are found in visionText.
    EXPECT_EQ(result.pdfText, "Typed footer");
    ASSERT_EQ(result.pdfElements.size(), 1u);
    ASSERT_TRUE(result.visionText);
    EXPECT_NE(result.visionText->find("HELLO WORLD"), std::string::npos);
    EXPECT_TRUE(result.imageElements.empty());  // no assets folder

    options.fastMode = true;
    // Fast mode skips recognition but still extracts pictures. The assets path is passed this time
    // because imageElements would stay empty without it.
    const auto fast = PDFPageProcessor(*page, 0, 144, (dir / "assets").string(), options).process();
    EXPECT_FALSE(fast.visionText);
    EXPECT_FALSE(fast.imageElements.empty());  // the scan itself
}

TEST(VisionTextExtractor, BlankPageGivesNoLinesAndAnEmptyText) {
    const fs::path pdf = fixtures::tempFolder("ocr-blank") / "blank.pdf";
    fixtures::writePDF(pdf, 1, [](cairo_t*, int) {});
    auto doc = PDFDocument::open(pdf);
    auto page = doc->page(0);
    ProcessingOptions options;
    options.disableCache = true;
    const auto result = PDFPageProcessor(*page, 0, 144, std::nullopt, options).process();
    // A blank page was recognised successfully and found empty, so the optional holds "". An
    // absent value means that recognition failed or was skipped, and callers can tell the two
    // apart.
    ASSERT_TRUE(result.visionText);
    EXPECT_EQ(*result.visionText, "");
    EXPECT_EQ(result.pdfText, "");
}
