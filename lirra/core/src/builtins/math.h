// The math library: number arguments and constants, the two unit-conversion rules (the module
// functions' and the calculations'), symbolic calculation values, and the bodies of the math
// stage and of the module-only math.clamp, math.round, math.min and math.max. A result that is
// infinite or NaN is returned as a calculation holding the number, so it is written calc(...).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "builtins/library.h"

namespace lirra::builtins::math {

// The number's value in the target units by the module rule; none when they do not convert.
std::optional<double> convert_value(const value::Number& number, const value::UnitSet& target);
// `a` in the units of `b` by the calculation rule; none when only CSS can decide.
Result<std::optional<double>> convert_for_calc(const value::Number& a, const value::Number& b,
                                               SourceSpan span);

// Parameter `index` of the table: positional, else named; then `number_or_constant`.
Result<value::Number> number_arg(ParameterNames parameters, size_t index, Positional positional,
                                 Named named, SourceSpan span);
// A number, or an unquoted string naming a constant; `name` empty: no "$name: " in the message.
Result<value::Number> number_or_constant(const value::Value& v, std::string_view name,
                                         SourceSpan span);
std::optional<double> calc_constant(std::string_view text);
Status check_unitless(const value::Number& n, std::string_view name, SourceSpan span);
Status check_simple_units(std::span<const value::Number> numbers, SourceSpan span);
CompileError incompatible_error(const value::Number& a, const value::Number& b, SourceSpan span);
// A number, none for a value only CSS can evaluate, or an error for a value no calculation takes.
Result<std::optional<value::Number>> calc_operand(const value::Value& v, SourceSpan span);
value::Value make_calculation(std::string_view name, std::span<const value::Value> values);
value::Value calc_operand_to_value(const value::CalcOperand& operand);
// A finite number as itself, anything else as a calculation holding it.
value::Value number_result(value::Number n);
value::Value degrees_number(double degrees);
std::vector<value::Value> collect_arguments(Positional positional, Named named);

// The module-only members.
Result<value::Value> clamp(Positional positional, Named named, SourceSpan span);
Result<value::Value> round(Positional positional, Named named, SourceSpan span);
Result<value::Value> min_max(Positional positional, bool least, SourceSpan span);

// The math stage: `name` already lower-cased; none when the stage does not own the name.
std::optional<Result<value::Value>> math_body(std::string_view name, Positional positional,
                                              Named named, SourceSpan span);

}  // namespace lirra::builtins::math
