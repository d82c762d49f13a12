/*
 * Lays out call frames as aligned trace lines, and puts a message and a source excerpt before them
 * for a full error text. One pass over the frames measures and a second writes, both by the same
 * location size, so the measuring and the writing must change together.
 */
#include "diag/trace.h"

#include <algorithm>

#include "diag/excerpt.h"

namespace lirra::eval {

namespace {

size_t decimal_digits(uint64_t n) {
    // Counts divisions by ten: 1234 goes through 123, 12 and 1 and gives 4, while 0 keeps the 1.
    size_t d = 1;
    for (; n >= 10; n /= 10) ++d;
    return d;
}

size_t location_size(const CallFrame& f) {
    return f.url_display.view().size() + 1 + decimal_digits(f.line) + 1 + decimal_digits(f.column);
}

}  // namespace

std::string format_stack_trace(std::span<const CallFrame> frames, size_t indent) {
    // Every warning with a trace writes one: the locations are measured first and written in
    // place, with no text of their own.
    size_t longest = 0;
    size_t names = 0;
    for (const CallFrame& f : frames) {
        longest = std::max(longest, location_size(f));
        names += f.name.size();
    }
    std::string out;
    // The 3 stands for the two spaces before the name and the line feed.
    out.reserve(frames.size() * (indent + longest + 3) + names);
    for (size_t i = 0; i < frames.size(); ++i) {
        const CallFrame& f = frames[i];
        if (i) out += '\n';
        out.append(indent, ' ');
        out += f.url_display.view();
        out += ' ';
        out += std::to_string(f.line);
        out += ':';
        out += std::to_string(f.column);
        out.append(longest - location_size(f), ' ');
        out += "  ";
        out += f.name;
    }
    return out;
}

std::string format_error_with_trace(const CompileError& error, std::span<const CallFrame> frames,
                                    bool ascii) {
    std::string text = "Error: " + error.message + "\n";
    if (!frames.empty()) {
        const CallFrame& f = frames.front();
        // A frame without a length of its own borrows the error's for the underline.
        SourceSpan span{f.line, f.column, f.length != 0 ? f.length : error.length};
        text += diag::render_excerpt(f.source, span, std::nullopt, ascii);
        text += '\n';
        text += format_stack_trace(frames, 2);
    }
    return text;
}

}  // namespace lirra::eval
