#pragma once
// What the block rewrites of the pre-pass share: the source lines, the body being written with
// the number of every line it gets, and the prepared source that takes their records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mmd::detail {

struct PreparedSource;

// The prepared body, written line by line. Every written line remembers the source line it
// came from, so that outputs that show the Markdown (OPML notes) can show it as written.
class BodyWriter {
  public:
    std::string text;

    // One line and its line end, made from source line `source` (0-based).
    void line(std::string_view s, size_t source) {
        text += s;
        text += '\n';
        origins_.push_back(uint32_t(source + 1));
        counted_ = text.size();
    }
    // Counts the lines appended to `text` directly since the last count.
    void commit(size_t source) {
        for (size_t i = text.find('\n', counted_); i != std::string::npos;
             i = text.find('\n', i + 1))
            origins_.push_back(uint32_t(source + 1));
        counted_ = text.size();
    }
    // True before the first line and after a blank one.
    bool lastLineBlank() const {
        const size_t n = text.size();
        if (n == 0) return true;
        size_t start = n - 1;  // the last line's "\n"
        while (start > 0 && text[start - 1] != '\n') --start;
        for (size_t k = start; k + 1 < n; ++k)
            if (text[k] != ' ' && text[k] != '\t') return false;
        return true;
    }
    // cmark's number (1-based) of the next line to be written.
    int nextLine() const { return int(origins_.size()) + 1; }
    std::vector<uint32_t> takeOrigins() { return std::move(origins_); }

  private:
    std::vector<uint32_t> origins_;
    size_t counted_ = 0;
};

// The lines as the block rewrites read them: inside a block quote without its quote markers,
// which every written line gets back. Lines of one block share their quote depth.
struct BlockContext {
    const std::vector<std::string_view>& lines;   // without quote markers
    const std::vector<std::string_view>& quotes;  // the markers ("> > "), "" outside quotes
    const std::vector<uint8_t>& depths;           // the number of markers
    BodyWriter& out;
    PreparedSource& prepared;

    // The quote vectors are empty when no line stands in a block quote.
    void line(std::string_view text, size_t source) {
        if (!quotes.empty()) out.text += quotes[source];
        out.line(text, source);
    }
    uint8_t depth(size_t i) const { return depths.empty() ? 0 : depths[i]; }
    size_t quoteLength(size_t i) const { return quotes.empty() ? 0 : quotes[i].size(); }
    bool sameQuote(size_t a, size_t b) const { return depth(a) == depth(b); }
};

}  // namespace mmd::detail
