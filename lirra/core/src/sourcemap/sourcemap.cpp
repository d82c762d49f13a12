/*
 * Appends marks to the list in SourceMarks while output grows, and keeps a running count of its
 * newlines to tell on which output line a mark falls. record_position adds a mark for one node;
 * mark_line_starts goes over text already written and repeats the latest position after each
 * newline.
 */
#include "sourcemap/sourcemap.h"

#include <algorithm>

namespace lirra::sourcemap {
namespace {

void count_lines(SourceMarks& m, const std::string& output, size_t output_length) {
    if (m.skip_line_count) return;
    size_t end = std::min(output_length, output.size());
    // Resumes where the last scan ended, so growing output is not counted again from the start.
    if (end > m.scanned_to) {
        m.line_count += static_cast<int32_t>(
            std::count(output.begin() + static_cast<std::ptrdiff_t>(m.scanned_to),
                       output.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    }
    m.scanned_to = end;
}

}  // namespace

void record_position(SourceMarks* marks, const std::string& output, size_t output_length,
                     uint32_t source, uint32_t line, uint32_t column) {
    if (!marks || !marks->marks) return;
    SourceMarks& m = *marks;
    count_lines(m, output, output_length);
    uint32_t output_line = m.skip_line_count ? 0 : static_cast<uint32_t>(m.line_count);
    // The column is not compared: columns 4 and 9 of one source line on one output line leave just
    // the mark for 4.
    if (m.last_valid && m.last_line == line && m.last_output_line == output_line) return;
    m.last_valid = 1;
    m.last_line = line;
    m.last_output_line = output_line;
    m.marks->push_back({static_cast<uint32_t>(output_length), source, line, column});
}

void mark_line_starts(const std::string& output, size_t output_length, size_t start_offset,
                      bool start_recorded, SourceMarks* marks) {
    if (!start_recorded || !marks || !marks->marks || marks->marks->empty()) return;
    size_t end = std::min(output_length, output.size());
    if (end <= start_offset) return;
    SourceMarks& m = *marks;
    // A copy, since push_back may reallocate the list.
    SourceMark last = m.marks->back();
    bool found = false;
    for (size_t i = start_offset; i < end; ++i) {
        if (output[i] != '\n') continue;
        m.marks->push_back({static_cast<uint32_t>(i + 1), last.source, last.line, last.column});
        found = true;
    }
    if (found) {
        count_lines(m, output, end);
        m.last_valid = 1;
        m.last_line = last.line;
        m.last_output_line = static_cast<uint32_t>(m.line_count);
    }
}

}  // namespace lirra::sourcemap
