// Trace lines of error reports and warnings.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diag/error.h"
#include "util/shared.h"

namespace lirra::eval {

struct CallFrame {
    util::SharedString url_display;  // display text of the stylesheet's URL
    std::string_view source;  // the stylesheet's text (outlives the frame's use)
    uint64_t line = 0;
    uint64_t column = 0;
    uint64_t length = 0;
    std::string name;  // "root stylesheet" at the top level
    bool is_content = false;  // pushed for a @content block
};

// One line per frame, innermost first: indent, the location padded to the longest one, two
// spaces and the frame's name; joined by line feeds, none after the last.
std::string format_stack_trace(std::span<const CallFrame> frames, size_t indent);

// "Error: ", the message, a line feed, the excerpt at the innermost frame, a line feed and the
// trace indented by two spaces.
std::string format_error_with_trace(const CompileError& error, std::span<const CallFrame> frames,
                                    bool ascii);

}  // namespace lirra::eval
