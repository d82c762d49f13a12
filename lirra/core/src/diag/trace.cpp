#include "diag/trace.h"

#include <algorithm>
#include <vector>

#include "diag/excerpt.h"

namespace lirra::eval {

std::string format_stack_trace(std::span<const CallFrame> frames, size_t indent) {
    std::vector<std::string> locations;
    size_t longest = 0;
    for (const CallFrame& f : frames) {
        locations.push_back(std::string(f.url_display.view()) + " " + std::to_string(f.line) + ":" +
                            std::to_string(f.column));
        longest = std::max(longest, locations.back().size());
    }
    std::string out;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i) out += '\n';
        out.append(indent, ' ');
        out += locations[i];
        out.append(longest - locations[i].size(), ' ');
        out += "  ";
        out += frames[i].name;
    }
    return out;
}

std::string format_error_with_trace(const CompileError& error, std::span<const CallFrame> frames,
                                    bool ascii) {
    std::string text = "Error: " + error.message + "\n";
    if (!frames.empty()) {
        const CallFrame& f = frames.front();
        SourceSpan span{f.line, f.column, f.length != 0 ? f.length : error.length};
        text += diag::render_excerpt(f.source, span, std::nullopt, ascii);
        text += '\n';
        text += format_stack_trace(frames, 2);
    }
    return text;
}

}  // namespace lirra::eval
