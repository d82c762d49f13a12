// Source excerpts for errors and warnings: a gutter of line numbers, the source lines with tabs
// expanded and an underline of the span, drawn with box-drawing or ASCII glyphs. Pure text
// functions: they never print.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/error.h"

namespace lirra::diag {

struct LineSlice {
    std::string_view text;  // without its terminator
    size_t start = 0;       // byte offset in the source
    size_t terminator = 0;  // 0 at the end, 1 for LF or a lone CR, 2 for CR LF
};

// Lines end at LF, CR, or CR LF; the piece after the last terminator is always a line.
std::vector<LineSlice> split_lines(std::string_view text);

// A point position in trailing white space moves back just behind the last written character.
SourceSpan locate_span(std::string_view source, SourceSpan span);

// The single trace line that follows a parse-error excerpt.
struct Trailer {
    std::string url;
    std::string description;
    uint64_t line = 0;
    uint64_t column = 0;
};
std::string format_indented_line(const Trailer& trailer);

std::string render_excerpt(std::string_view source, SourceSpan span,
                           const std::optional<Trailer>& trailer, bool ascii);

// The lines of one source, split off only as far as an excerpt looked and kept for the next one:
// the warnings of a compile show many places of the same few stylesheets, often deep in them.
class LineIndex {
  public:
    explicit LineIndex(std::string_view source) : source_(source) {}
    std::string_view source() const { return source_; }
    // Whether line i (from 0) exists; splits up to it.
    bool has(size_t i);
    // Line i, which `has` told exists.
    LineSlice line(size_t i) {
        has(i);
        return lines_[i];
    }
    // The lines split so far (all of them once `has` answered false).
    size_t found() const { return lines_.size(); }

  private:
    size_t find_byte(char c, size_t from) const;

    std::string_view source_;
    size_t next_ = 0;
    size_t next_cr_ = 0;  // the first carriage return at or after where it was looked for
    bool cr_known_ = false;
    bool done_ = false;
    std::vector<LineSlice> lines_;
};
// The same excerpt, reading the lines through an index kept across excerpts of its source.
std::string render_excerpt(LineIndex& index, SourceSpan span,
                           const std::optional<Trailer>& trailer, bool ascii);

struct LabelledSpan {
    std::string url;
    std::string_view source;
    SourceSpan span;
    std::string label;
};
std::string render_multi_span(const LabelledSpan& primary, std::span<const LabelledSpan> secondary,
                              bool ascii);

// Errors found while re-parsing text that came from an interpolation.
struct InterpolationEntry {
    uint32_t line = 0;
    uint32_t start_column = 0;
    uint32_t end_column = 0;
};
struct InterpolationMap {
    std::vector<InterpolationEntry> entries;
    uint32_t start_line = 0;
    uint32_t start_column = 0;
};
struct ExpressionRange {
    size_t start = 0;
    size_t length = 0;
};
struct ReportContext {
    bool rendering = false;
    bool ascii = false;
    std::string_view source;  // the stylesheet the interpolation is in
    std::string url_display;  // of the innermost frame
    std::string trace;        // trace lines, already indented by two spaces
};
CompileError render_error_report(const ReportContext& ctx, const InterpolationMap& map,
                                 std::string_view generated,
                                 std::span<const ExpressionRange> ranges, size_t error_offset,
                                 std::string_view message);

}  // namespace lirra::diag
