#pragma once
// Pictures of a PDF as files next to the Markdown: decodes a page's image XObjects, writes any
// page picture into the assets folder under a numbered name ("<base>-<page>-<n>.png|jpg") and
// returns the path the Markdown links to.
#include "PDFScribe/Models.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace PDFScribe {

class PDFPage;

class AssetExtractor {
  public:
    // Creates the assets folder (with its parents) when the path is given; a failure only shows
    // as failed writes later.
    AssetExtractor(std::optional<std::string> assetsPath, std::string pdfBasename);

    static std::vector<ImageElement> extractImages(PDFPage& page, std::int64_t pageIndex);
    // The link path, or none without an assets path or when the write fails.
    std::optional<std::string> saveImage(const Bitmap& image, std::int64_t pageIndex);

    // Page texts joined by rules, each followed by links to its page's pictures.
    static std::string assembleMarkdown(const std::vector<std::string>& pageTexts,
                                        const std::vector<ImageElement>& images,
                                        const std::optional<std::string>& assetsPath,
                                        const std::string& pdfBasename);

    // JPEG for opaque pictures of at least 300 × 300 with more than 8 bits per pixel.
    static bool prefersJPEG(const Bitmap& image);

  private:
    std::optional<std::string> m_assetsPath;
    std::string m_pdfBasename;
    std::map<std::int64_t, int> m_pageImageCounts;
};

// Decoders behind extractImages, reachable for tests of damaged data.
namespace ImageCodecs {
std::optional<Bitmap> decodeJPEG(const std::string& bytes);
std::optional<Bitmap> decodeJPEG2000(const std::string& bytes);
bool writePNG(const Bitmap& image, const std::string& path);
bool writeJPEG(const Bitmap& image, const std::string& path, int quality);
}  // namespace ImageCodecs

}  // namespace PDFScribe
