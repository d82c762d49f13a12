// A literal's value where its node keeps it, for callers outside the expression switch that use
// a value at once (a declaration's value, a control-flow operand): no evaluation, no copy.
#pragma once

#include "eval/evaluator.h"

namespace lirra::eval::expr {

[[gnu::noinline]] const value::Value* kept_literal_value(const ast::Expression& e);

// Null for an expression that is not a number, a colour, a boolean, null or a text without
// "#{...}": the caller evaluates it as usual. The kind test is inline, so that other
// expressions cost a comparison.
inline const value::Value* literal_in_node(const ast::Expression& e) {
    if (e.kind() > ast::ExpressionKind::Null) return nullptr;
    return kept_literal_value(e);
}

// The same, for the commonest literal of call arguments and defaults: a number its node keeps
// already is read inline, with no call.
inline const value::Value* literal_in_node_or_kept_number(const ast::Expression& e) {
    if (e.kind() == ast::ExpressionKind::Number) {
        const value::Value& kept = e.get<ast::Expression::Number>().kept;
        if (kept.kind() == value::ValueKind::Number) return &kept;
    }
    return literal_in_node(e);
}

// A variable's value where its scope keeps it (the read noted as evaluating it would); null when
// it must be evaluated, and then nothing was noted.
const value::Value* variable_kept_value(Evaluator& ev, const ast::Expression::Variable& var);

}  // namespace lirra::eval::expr
