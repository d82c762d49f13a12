// Small decisions over values that built-in functions and calculations share.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "value/value.h"

namespace lirra::builtins {
// The number of a calculation constant named (after ASCII lower-casing) e, pi, nan, infinity or
// -infinity; none for any other name.
std::optional<double> lowercase_copy(std::string_view name);
// A string reading nan, infinity or -infinity (trimmed, any letter case).
bool is_special_number_keyword(const value::Value& v);
}  // namespace lirra::builtins

namespace lirra::builtins::color {
// The first element that is an unquoted string of four bytes reading "none" in any letter case.
const value::Value* find_none_keyword(std::span<const value::Value> channels);
}  // namespace lirra::builtins::color

namespace lirra::builtins::color_ext {
bool only_alpha_names(std::span<const std::string> names);
}  // namespace lirra::builtins::color_ext

namespace lirra::util {
// An unquoted string naming a calculation constant becomes that number; every other value passes.
value::Value eq_filter_next(const value::Value& v);
// A copy of the values with the element at `position` replaced by a copy of `replacement`.
value::SharedValues collect_shared_values(std::span<const value::Value> values, size_t position,
                                          const value::Value& replacement);
}  // namespace lirra::util

namespace lirra::value {
// The first number (or slash number) that is infinite or NaN, or calculation that is one or reads a
// special keyword.
const Value* has_non_finite_number(std::span<const Value> values);
}  // namespace lirra::value

namespace lirra::eval {
// The rounding strategy of a round() call with at least two arguments whose first is a string
// reading nearest, up, down or to-zero (any letter case).
std::optional<std::string> scan_calc_arguments(std::span<const value::Value> arguments);
}  // namespace lirra::eval
