#pragma once
// One page turned into the raw material of the conversion: positioned text runs, embedded
// images and renderings of drawing-only regions. Also the font-size statistics that tell body
// text from headings.
#include "PDFScribe/Models.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PDFScribe {

class PDFPage;

class PDFPageProcessor {
  public:
    PDFPageProcessor(PDFPage& page, std::int64_t pageIndex, double dpi,
                     std::optional<std::string> assetsPath, ProcessingOptions options,
                     std::shared_ptr<const std::string> pdfData = nullptr);

    struct EnhancedPageResult {
        std::int64_t pageIndex = 0;
        std::vector<PDFElement> pdfElements;  // text elements only
        std::string pdfText;                  // their texts joined with "\n"
        std::optional<std::string> visionText;  // none in fast mode or when recognition fails
        std::vector<ImageElement> imageElements;
    };

    // Text elements, then (only with an assets path) embedded images and vector regions.
    std::vector<PDFElement> extractElements();
    // Whole-page texts for the enhanced conversion: the PDF's own text and, unless in fast
    // mode, the text recognised on a rendering of the page. Never throws; runs on the worker
    // that calls it (the driver's pool makes it asynchronous).
    EnhancedPageResult process();

    static std::vector<TextElement> extractTextElements(PDFPage& page, std::int64_t pageIndex);
    static std::vector<ImageElement> detectVectorRegions(PDFPage& page, std::int64_t pageIndex,
                                                         double dpi);

  private:
    PDFPage& m_page;
    std::int64_t m_pageIndex;
    double m_dpi;
    std::optional<std::string> m_assetsPath;
    ProcessingOptions m_options;
    std::shared_ptr<const std::string> m_pdfData;
};

struct FontSizeStatistics {
    std::set<double> headingSizes;
    double bodySize = 12;
    std::map<double, int> sizeCounts;
};

FontSizeStatistics analyzeFontSizes(const std::vector<PDFElement>& elements);

// The 200-point grid cells of a media box that may hold a drawing, column by column; cells
// narrower or lower than 40 points are left out.
std::vector<Rect> vectorGridCells(const Rect& mediaBox);

}  // namespace PDFScribe
