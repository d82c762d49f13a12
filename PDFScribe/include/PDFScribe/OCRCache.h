#pragma once
// Text recognised on each page of a PDF, kept in small JSON files so that converting the same
// PDF again with the same settings skips rendering and recognition. Entries are keyed by the
// SHA-256 digest of the whole file and the page index:
//   <cache folder>/<64 hex digits>/page_%04d.json
// Every failure (missing folder, unreadable or malformed file, other settings) reads as "no
// entry"; nothing here throws.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace PDFScribe {

class OCRCache {
  public:
    struct CacheMetadata {
        std::string pdfHash;
        std::int64_t pageIndex = 0;
        std::time_t created = 0;  // UTC, whole seconds
        double dpi = 0;
        std::vector<std::string> languages;
    };
    struct CachedResult {
        CacheMetadata metadata;
        std::string text;
        std::int64_t resultCount = 0;
    };

    // Without a folder: $XDG_CACHE_HOME/pdfscribe/ocr, or ~/.cache/pdfscribe/ocr. Nothing is
    // created until the first store.
    explicit OCRCache(std::optional<std::string> cacheDirectory = std::nullopt);

    static std::string defaultCacheDirectory();
    static std::string sha256Hex(const std::string& bytes);

    const std::string& cacheDirectory() const { return m_cacheDirectory; }
    std::string cacheFileURL(const std::string& pdfHash, std::int64_t pageIndex) const;

    std::optional<std::string> lookup(const std::string& pdfData, std::int64_t pageIndex,
                                      double dpi, const std::vector<std::string>& languages) const;
    void store(const std::string& pdfData, std::int64_t pageIndex, double dpi,
               const std::vector<std::string>& languages,
               const std::vector<std::string>& lineTexts) const;

    // One entry file decoded; none when it is unreadable or lacks a field.
    static std::optional<CachedResult> readEntry(const std::string& path);
    static std::string encode(const CachedResult& result);
    static std::string isoDate(std::time_t t);
    static std::optional<std::time_t> parseIsoDate(const std::string& text);

  private:
    std::string m_cacheDirectory;
};

}  // namespace PDFScribe
