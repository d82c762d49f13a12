// Units of numbers: the known absolute units with their kinds and conversion factors, unit
// cancellation for multiplication and division, and unit-list comparison.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "value/value.h"

namespace lirra::value {

enum class UnitKind : uint8_t { Length, Angle, Time, Frequency, Resolution };

// Exact, case-sensitive bytes: "q" only in lower case, "Hz" and "kHz" only with a capital H.
std::optional<UnitKind> unit_kind(std::string_view unit);
std::optional<double> unit_factor(std::string_view unit);
// ASCII letters lowered first; the relative length units (em, rem, vw, ...) count as lengths.
std::optional<UnitKind> unit_kind_ignore_case(std::string_view unit);

// Each unit of numerators1 cancels the first identical or convertible unit of denominators2, each
// unit of numerators2 the first such unit of denominators1; the value is multiplied by the
// factors between cancelled pairs. None when the units left would pass `kUnitLimit` (counted
// before they are gathered).
std::optional<Number> cancel_units(std::span<const SharedString> numerators1,
                                   std::span<const SharedString> denominators1,
                                   std::span<const SharedString> numerators2,
                                   std::span<const SharedString> denominators2, double value);

// Conversion factor between two unit lists paired in any order (identical texts, or the same known
// kind with both factors known), or none when they do not pair up. With `capitals_exact`, a unit
// holding an ASCII capital pairs only with the identical text (the equality operator's rule).
std::optional<double> unit_lists_equal_unordered(std::span<const SharedString> left,
                                                 std::span<const SharedString> right,
                                                 bool capitals_exact = false);

// The integer a number stands for (within 1e-11, halves away from zero), saturating at the 64-bit
// limits; "{} is not an int." otherwise.
Result<int64_t> number_as_int(const Number& number);

}  // namespace lirra::value

namespace lirra::builtins {
// Both units have a kind (ignoring case) and the kinds differ; an unknown unit never is.
bool units_incompatible(std::string_view a, std::string_view b);
// The numerators pair up and so do the denominators (identical or convertible units).
bool have_same_units(const value::UnitSet& a, const value::UnitSet& b);
}  // namespace lirra::builtins
