// The expression source writer: parsed expressions written back as SCSS source text. Only the
// deprecation scan uses it, to spell out the CSS if() form of a legacy if() call.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "ast/ast.h"

namespace lirra::ast_writer {

void write_expression(std::string& out, const ast::Expression& e);
void write_arguments(std::string& out, std::span<const ast::Argument> arguments);
void write_condition(std::string& out, const ast::IfCondition& c);

// The CSS if() form of a legacy if() call with these arguments; none when the call has not
// exactly three positional arguments.
std::optional<std::string> if_suggestion(std::span<const ast::Argument> arguments);

}  // namespace lirra::ast_writer
