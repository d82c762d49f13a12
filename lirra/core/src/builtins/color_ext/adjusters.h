// The colour adjusters: the legacy channel getters, opacity(), ie-hex-str(), the legacy
// adjusters (saturate, opacify, adjust-hue, complement, invert, grayscale ...), the keyword
// editors adjust-color, scale-color and change-color, and the plain-CSS filter forms of
// invert(), grayscale(), opacity() and saturate().
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "builtins/dispatch.h"
#include "util/result.h"
#include "value/value.h"

namespace lirra::builtins::color_ext {

using Positional = std::span<const value::Value>;
using Named = std::span<const NamedValue>;

// The adjuster stage: none when the name is not one of its own.
std::optional<Result<value::Value>> call_adjuster_function(std::string_view name,
                                                           Positional positional, Named named,
                                                           SourceSpan span);
// hue, saturation, lightness, whiteness, blackness of a legacy colour.
Result<value::Value> legacy_channel(std::string_view name, Positional positional, Named named,
                                    SourceSpan span);

// The member form of the filter test for color.invert, color.grayscale and color.opacity.
enum class FilterKind : uint8_t { Number, Special, NotAFilter };
struct FilterMember {
    FilterKind kind = FilterKind::NotAFilter;
    const value::Value* argument = nullptr;
};
FilterMember css_filter_member_kind(std::string_view name, Positional positional, Named named);

}  // namespace lirra::builtins::color_ext

namespace lirra::builtins::color {
// Whether a call of invert, grayscale, opacity or saturate is the CSS filter function.
bool is_css_filter_call(std::string_view name, std::span<const value::Value> positional,
                        std::span<const NamedValue> named);
// "NAME(css text of the value)" as an unquoted string.
value::Value plain_css_call_value(std::string_view name, const value::Value& v);
}  // namespace lirra::builtins::color
