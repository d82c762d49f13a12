// The compile options the driver reads (built by the C interface, or by another front end).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deps/dependency_state.h"
#include "diag/warnings.h"
#include "host_fn/host_fn.h"
#include "importer/importer.h"

namespace lirra {

struct CompileOptions {
    std::optional<size_t> stack_limit;  // 786432 bytes when unset
    std::vector<host_fn::CustomFunction> custom_functions;
    std::shared_ptr<importer::Importer> importer;
    std::optional<std::string> url;
    std::optional<std::string> base_directory;
    std::shared_ptr<deps::DependencyState> shared_set;
    bool compressed = false;
    bool from_stdin = false;
    bool unicode = true;  // box-drawing glyphs in excerpts (false: ASCII)
    bool charset = true;  // mark non-ASCII output
    uint8_t syntax = 0;   // 0 SCSS, 1 indented, 2 plain CSS
    // Record where variables were declared and keep every loaded stylesheet's text (for source
    // maps; not set through the C interface).
    bool track_declarations = false;
    // Not set through the C interface: warnings then go to standard error and none is silenced.
    diag::WarningSink* warning_sink = nullptr;
    std::vector<std::string> silenced_deprecations;
};

}  // namespace lirra
