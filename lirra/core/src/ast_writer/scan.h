// The pre-evaluation scan for deprecated constructs: Sass @import rules (an import whose URL is
// not plain CSS), found anywhere in a statement list.
#pragma once

#include <span>
#include <vector>

#include "ast/ast.h"
#include "diag/error.h"

namespace lirra::ast_writer {

struct Finding {
    enum class Kind : uint8_t { Import = 0 };
    Kind kind = Kind::Import;
    SourceSpan span;
};

void walk_statements(std::span<const ast::Statement> statements, std::vector<Finding>& findings);

}  // namespace lirra::ast_writer
