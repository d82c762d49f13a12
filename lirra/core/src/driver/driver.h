// The compile driver: one stylesheet's source and options in, CSS text or a compile error out.
#pragma once

#include <string>
#include <string_view>

#include "driver/options.h"
#include "util/result.h"

namespace lirra::driver {

Result<std::string> compile(std::string_view source, const CompileOptions& options);

// The CSS as written, `text.substr(start)`: the bytes before `start` are room that was kept for a
// charset mark the output did not need. A caller that hands the text on as it is spares the move
// the mark's insertion (or the room's removal) would cost.
struct CompiledCss {
    std::string text;
    size_t start = 0;
};
Result<CompiledCss> compile_in_place(std::string_view source, const CompileOptions& options);

// The entry stylesheet's display name: its URL relative to the base directory (or the working
// directory), "-" for standard input, or none.
std::optional<std::string> entry_display_name(const CompileOptions& options);

}  // namespace lirra::driver
