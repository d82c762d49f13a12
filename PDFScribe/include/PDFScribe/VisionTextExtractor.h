#pragma once
// Text recognised on a rendering of a PDF page, through Tesseract 5: the recognised lines with
// their confidence (0 to 1) and their box in pixels of the rendered page (origin top-left),
// or the page's text as one string. An optional OCR cache lets a page recognised before with
// the same settings skip rendering and recognition.
//
// Starting a Tesseract engine is slow, so each thread keeps its engines (one per set of
// settings) for its lifetime; an extractor itself is cheap and made per page.
#include "PDFScribe/Models.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace PDFScribe {

class OCRCache;
class PDFPage;

struct VisionTextResult {
    std::string text;
    float confidence = 0;
    Rect boundingBox;  // pixels, origin top-left, y downwards
};

enum class VisionExtractionErrorKind { textRecognitionFailed, imageRenderingFailed, noTextFound, invalidImage };

class VisionExtractionError : public DescribedError<VisionExtractionErrorKind> {
  public:
    VisionExtractionError(Kind kind, std::string underlying = {});
};

class VisionTextExtractor {
  public:
    struct Configuration {
        std::vector<std::string> languages{"en"};
        // Debian ships one model per language, so the fast level is the accurate one.
        bool useFastRecognition = false;
        // Off: Tesseract starts without its word lists.
        bool usesLanguageCorrection = true;
        float minimumConfidence = 0;
        // Extra vocabulary, handed to Tesseract as a user-words file when not empty.
        std::vector<std::string> customWords;
        bool useCache = false;
        double dpi = 144;
    };

    explicit VisionTextExtractor(Configuration configuration,
                                 std::shared_ptr<const OCRCache> cache = nullptr);

    // Lines in Tesseract's order. Throws VisionExtractionError (textRecognitionFailed).
    std::vector<VisionTextResult> extractText(const Bitmap& image) const;

    // The page at dpi as 8-bit gray on white; none when its size is 0 or beyond the picture
    // limit, or when poppler cannot render it.
    static std::optional<Bitmap> renderPageImage(PDFPage& page, double dpi);

    // The recognised lines in reading order joined with the separator.
    std::string extractPageText(PDFPage& page, const std::string& separator, double dpi) const;
    // Lines in Tesseract's order, from the cache when it holds a valid entry (one line,
    // confidence 1, zero box); fresh results are stored.
    std::vector<VisionTextResult> extractPageResults(PDFPage& page, const std::string& pdfData,
                                                     std::int64_t pageIndex, double dpi) const;

    // Stable sort: tops less than 10 pixels apart go by x, others by y.
    static void sortIntoReadingOrder(std::vector<VisionTextResult>& results);
    // "en" -> "eng", "de-DE" -> "deu"; several languages joined with "+".
    static std::string tesseractLanguage(const std::string& code);
    static std::string tesseractLanguages(const std::vector<std::string>& codes);

    const Configuration& configuration() const { return m_configuration; }
    const std::shared_ptr<const OCRCache>& cache() const { return m_cache; }

  private:
    Configuration m_configuration;
    std::shared_ptr<const OCRCache> m_cache;
};

}  // namespace PDFScribe
