// The pre-evaluation scan for deprecated constructs: Sass @import rules (an import whose URL is
// not plain CSS) and calls of the legacy if() function, found anywhere in a statement list, its
// nested blocks and every expression in them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "diag/error.h"

namespace lirra::ast_writer {

struct Finding {
    enum class Kind : uint8_t { Import = 0, LegacyIf = 1, LegacyIfWithSuggestion = 2 };
    Kind kind = Kind::Import;
    SourceSpan span;
    std::optional<std::string> suggestion;  // with LegacyIfWithSuggestion
};

void walk_statements(std::span<const ast::Statement> statements, std::vector<Finding>& findings);
void walk_expression(const ast::Expression& e, std::vector<Finding>& findings);
void walk_arguments(std::span<const ast::Argument> arguments, std::vector<Finding>& findings);
void walk_interpolation(const ast::Interpolation& text, std::vector<Finding>& findings);
void walk_condition(const ast::IfCondition& c, std::vector<Finding>& findings);

}  // namespace lirra::ast_writer
