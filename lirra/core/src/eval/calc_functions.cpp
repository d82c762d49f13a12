// The CSS functions whose arguments are calculations: calc-size(), clamp(), the CSS math
// functions (sin() ... rem()) and every math function name inside a @supports declaration. With
// plain numbers Sass computes the result with its built-in functions; with a symbolic argument
// (a var() call, a unit only the browser can convert) the call is written back as CSS.
#include "arena/arena.h"
#include "builtins/library.h"
#include "eval/evaluator.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

using value::CalcOperand;
using value::Value;

std::string written(const CalcOperand& operand, bool compressed) {
    std::string out;
    value::write_calculation_body(operand, out, compressed);
    return out;
}

// Every argument as an operand, in order; the first error stops.
Result<std::vector<CalcOperand>> operands_of(Evaluator& ev,
                                             std::span<const ast::Argument> arguments) {
    std::vector<CalcOperand> out;
    out.reserve(arguments.size());
    for (const ast::Argument& a : arguments) {
        Result<CalcOperand> o = evaluate_calculation(ev, a.value);
        if (!o) return std::move(o).error();
        out.push_back(std::move(o).value());
    }
    return out;
}

std::string joined(std::span<const CalcOperand> operands, bool compressed) {
    std::string out;
    for (size_t i = 0; i < operands.size(); ++i) {
        if (i) out += compressed ? "," : ", ";
        out += written(operands[i], compressed);
    }
    return out;
}

// A division by a unit-carrying operand, or a product of two: no CSS calculation holds it.
bool is_unit_product(const CalcOperand& o) {
    const auto* op = std::get_if<value::CalcOperation>(&o);
    if (!op) return false;
    if (op->op == value::CalcOp::Div) return calc_has_unit_product(op->right->operand);
    if (op->op == value::CalcOp::Mul)
        return calc_has_unit_product(op->left->operand) &&
               calc_has_unit_product(op->right->operand);
    return false;
}

}  // namespace

bool calc_has_non_number_leaf(const CalcOperand& o) {
    if (util::stack_limit_reached()) return true;
    if (std::holds_alternative<value::CalcNumber>(o)) return false;
    if (const auto* op = std::get_if<value::CalcOperation>(&o))
        return calc_has_non_number_leaf(op->left->operand) ||
               calc_has_non_number_leaf(op->right->operand);
    return true;
}

Result<Value> evaluate_calc_size_call(Evaluator& ev, std::span<const ast::Argument> arguments,
                                      SourceSpan span) {
    if (arguments.empty()) return diag::error_at("Missing argument.", span);
    if (arguments.size() > 2)
        return diag::error_at(
            "Only 2 arguments allowed, but " + std::to_string(arguments.size()) + " were passed.",
            span);
    Result<std::vector<CalcOperand>> operands = operands_of(ev, arguments);
    if (!operands) return std::move(operands).error();
    return value::make_string("calc-size(" + joined(operands.value(), ev.compressed) + ")", false);
}

Result<Value> evaluate_clamp_call(Evaluator& ev, std::span<const ast::Argument> arguments,
                                  SourceSpan span) {
    std::vector<CalcOperand> operands;
    operands.reserve(arguments.size());
    for (const ast::Argument& a : arguments) {
        Result<CalcOperand> o = evaluate_calculation(ev, a.value);
        if (!o) return std::move(o).error();
        if (is_unit_product(o.value()))
            return diag::error_at("Number calc(" + written(o.value(), false) +
                                      ") isn't compatible with CSS calculations.",
                                  span);
        operands.push_back(std::move(o).value());
    }
    bool all_numbers = true;
    for (const CalcOperand& o : operands)
        all_numbers = all_numbers && std::holds_alternative<value::CalcNumber>(o);
    if (all_numbers) {
        std::vector<Value> numbers;
        for (const CalcOperand& o : operands) {
            const auto& n = std::get<value::CalcNumber>(o);
            numbers.emplace_back(value::Number{n.units, n.value});
        }
        return builtins::call_builtin_by_name("clamp", numbers, {}, span);
    }
    return value::make_string("clamp(" + joined(operands, ev.compressed) + ")", false);
}

Result<Value> evaluate_special_function_as_text(Evaluator& ev, std::string_view name,
                                                std::span<const ast::Argument> arguments,
                                                SourceSpan span) {
    for (const ast::Argument& a : arguments)
        if (a.is_rest)
            return diag::error_at("Rest arguments can't be used with calculations.", span);
    std::string out(name);
    out += '(';
    for (size_t i = 0; i < arguments.size(); ++i) {
        Result<CalcOperand> o = evaluate_calculation(ev, arguments[i].value);
        if (!o) return std::move(o).error();
        if (i) out += ", ";
        if (arguments[i].name) out += "$" + *arguments[i].name + ": ";
        out += written(o.value(), ev.compressed);
    }
    out += ')';
    return value::make_string(out, false);
}

std::optional<Result<Value>> try_calc_math_function(Evaluator& ev, std::string_view name,
                                                    std::span<const ast::Argument> arguments) {
    // An argument that is no calculation operand (null, a quoted string, a list) is left to the
    // built-in function, which reads such arguments itself (log(8, null) is ln 8); an operation
    // that a calculation cannot hold (acos(7 % 3)) is an error.
    Result<std::vector<CalcOperand>> operands = operands_of(ev, arguments);
    if (!operands) {
        if (operands.error().message == kStackOverflowMessage ||
            operands.error().message == "This operation can't be used in a calculation.")
            return Result<Value>(std::move(operands).error());
        return std::nullopt;
    }
    bool symbolic = false;
    for (const CalcOperand& o : operands.value()) {
        if (std::holds_alternative<value::CalcNumber>(o)) continue;
        if (calc_has_non_number_leaf(o)) {
            symbolic = true;
            break;
        }
    }
    if (!symbolic) return std::nullopt;
    return Result<Value>(value::make_string(
        util::to_ascii_lowercase(name) + "(" + joined(operands.value(), ev.compressed) + ")",
        false));
}

}  // namespace lirra::eval
