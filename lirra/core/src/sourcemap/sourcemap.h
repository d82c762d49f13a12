// Source-map marks recorded while the CSS writers produce output: pairs of an output byte offset
// and the source position of the node whose text starts there. An absent mark list makes every
// operation return at once; the compile driver always passes it absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lirra::sourcemap {

struct SourceMark {
    uint32_t output_offset = 0;
    uint32_t source = 0;
    uint32_t line = 0;    // zero-based
    uint32_t column = 0;  // zero-based

    friend bool operator==(const SourceMark&, const SourceMark&) = default;
};

struct SourceMarks {
    std::optional<std::vector<SourceMark>> marks;  // absent: inert
    size_t scanned_to = 0;
    uint32_t last_valid = 0;
    uint32_t last_line = 0;
    uint32_t last_output_line = 0;
    int32_t line_count = 0;
    uint8_t skip_line_count = 0;

    static SourceMarks present() {
        SourceMarks m;
        m.marks.emplace();
        return m;
    }
};

void record_position(SourceMarks* marks, const std::string& output, size_t output_length,
                     uint32_t source, uint32_t line, uint32_t column);
void mark_line_starts(const std::string& output, size_t output_length, size_t start_offset,
                      bool start_recorded, SourceMarks* marks);

}  // namespace lirra::sourcemap
