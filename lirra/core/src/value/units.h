// Units of numbers: the known absolute units with their kinds and conversion factors, unit
// cancellation for multiplication and division, and unit-list comparison.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace lirra::value {

enum class UnitKind : uint8_t { Length, Angle, Time, Frequency, Resolution };

// Exact, case-sensitive bytes: "q" only in lower case, "Hz" and "kHz" only with a capital H.
std::optional<UnitKind> unit_kind(std::string_view unit);
std::optional<double> unit_factor(std::string_view unit);

// Each unit of numerators1 cancels the first identical or convertible unit of denominators2, each
// unit of numerators2 the first such unit of denominators1; the value is multiplied by the
// factors between cancelled pairs.
Number cancel_units(std::vector<SharedString> numerators1, std::vector<SharedString> denominators1,
                    std::vector<SharedString> numerators2, std::vector<SharedString> denominators2,
                    double value);

// Conversion factor between two unit lists paired in any order (identical texts, or the same known
// kind with both factors known), or none when they do not pair up.
std::optional<double> unit_lists_equal_unordered(std::span<const SharedString> left,
                                                 std::span<const SharedString> right);

}  // namespace lirra::value
