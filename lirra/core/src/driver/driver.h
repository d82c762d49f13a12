// The compile driver: one stylesheet's source and options in, CSS text or a compile error out.
#pragma once

#include <string>
#include <string_view>

#include "driver/options.h"
#include "util/result.h"

namespace lirra::driver {

Result<std::string> compile(std::string_view source, const CompileOptions& options);

// The entry stylesheet's display name: its URL relative to the base directory (or the working
// directory), "-" for standard input, or none.
std::optional<std::string> entry_display_name(const CompileOptions& options);

}  // namespace lirra::driver
