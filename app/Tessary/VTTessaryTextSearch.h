#pragma once
// Fast searches over whole documents for the text criterion: simple case folding that keeps
// the length (ASCII on its own path), and substring search over the UTF-16 units.
#include <QString>
#include <cstdint>
#include <vector>

// Each character (code point) replaced by its simple case folding.
QString VTTessaryFoldCase(const QString& text);
// Whether needle occurs in haystack, unit for unit ("" occurs everywhere).
bool VTTessaryContains(const QString& haystack, const QString& needle);

// A summary of one text for answering many substring questions about it: for each block of
// 4096 units, which pairs of adjacent units (hashed) start in it. A question scans only the
// blocks where every pair of the needle may occur. Building it is one pass over the text.
class VTTessaryTextIndex {
  public:
    explicit VTTessaryTextIndex(const QString& text);
    bool contains(const QString& needle) const;

  private:
    static constexpr int kBlockShift = 12;            // 4096 units a block
    static constexpr uint32_t kWordsPerBlock = 64;    // 4096 bits of pairs a block
    QString m_text;
    qsizetype m_blocks = 0;
    std::vector<uint64_t> m_bits;
};
