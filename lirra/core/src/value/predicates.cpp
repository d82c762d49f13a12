/*
 * Answers small questions about values: which constant a name stands for, which element is a
 * keyword or a non-finite number, which rounding strategy leads an argument list. The functions
 * keep no state of their own. Those that return a pointer give the address of an element in the
 * caller's span, so it is good only as long as that storage is.
 */
#include "value/predicates.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "util/text.h"

namespace lirra::builtins {

// The name is compared without trimming, so " pi" finds nothing.
std::optional<double> lowercase_copy(std::string_view name) {
    if (name.empty()) return std::nullopt;
    std::string lower = util::to_ascii_lowercase(name);
    if (lower == "e") return std::numbers::e;
    if (lower == "pi") return std::numbers::pi;
    if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (lower == "infinity") return std::numeric_limits<double>::infinity();
    if (lower == "-infinity") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

bool is_special_number_keyword(const value::Value& v) {
    auto* s = v.as<value::SassString>();
    if (!s) return false;
    // Quotes make no difference here, so a quoted "NaN" counts as well. The names e and pi are
    // left out, being finite.
    std::string t = util::to_ascii_lowercase(util::trim_whitespace(s->text.view()));
    return t == "nan" || t == "infinity" || t == "-infinity";
}

}  // namespace lirra::builtins

namespace lirra::builtins::color {
const value::Value* find_none_keyword(std::span<const value::Value> channels) {
    for (const value::Value& v : channels) {
        auto* s = v.as<value::SassString>();
        // The length test comes first, so strings of other lengths are passed over without being
        // lower-cased.
        if (s && !s->quoted && s->text.size() == 4 &&
            util::to_ascii_lowercase(s->text.view()) == "none")
            return &v;
    }
    return nullptr;
}
}  // namespace lirra::builtins::color

namespace lirra::builtins::color_ext {
// Compares the exact spelling, without case folding; an empty span gives true.
bool only_alpha_names(std::span<const std::string> names) {
    for (const std::string& n : names)
        if (n != "alpha") return false;
    return true;
}
}  // namespace lirra::builtins::color_ext

namespace lirra::util {

value::Value eq_filter_next(const value::Value& v) {
    if (auto* s = v.as<value::SassString>(); s && !s->quoted)
        if (auto n = builtins::lowercase_copy(s->text.view()))
            return value::number_with_unit("", *n);
    return v;
}

value::SharedValues collect_shared_values(std::span<const value::Value> values, size_t position,
                                          const value::Value& replacement) {
    value::SharedValues out = value::alloc_shared_values(values.size());
    // A position at or past the end matches no index, so the result is then a plain copy.
    for (size_t i = 0; i < values.size(); ++i)
        out->values.push_back(i == position ? replacement : values[i]);
    return out;
}

}  // namespace lirra::util

namespace lirra::value {

const Value* has_non_finite_number(std::span<const Value> values) {
    for (const Value& v : values) {
        if (auto* n = v.as<Number>(); n && !std::isfinite(n->value)) return &v;
        if (auto* s = v.as<SlashNumber>(); s && !std::isfinite(s->value)) return &v;
        if (auto* c = v.as<Calculation>()) {
            // Only the outermost operand is examined: an operation or function with an infinity
            // somewhere inside it is not reported.
            if (auto* cn = std::get_if<CalcNumber>(&c->operand); cn && !std::isfinite(cn->value))
                return &v;
            if (auto* raw = std::get_if<CalcRaw>(&c->operand)) {
                // The raw text is wrapped as a string to reuse the keyword test, so the whole text
                // has to be the keyword: "infinity" counts, "1 + infinity" does not.
                if (builtins::is_special_number_keyword(make_string(raw->text, false))) return &v;
            }
        }
    }
    return nullptr;
}

}  // namespace lirra::value

namespace lirra::eval {

std::optional<std::string> scan_calc_arguments(std::span<const value::Value> arguments) {
    if (arguments.size() < 2) return std::nullopt;
    auto* s = arguments[0].as<value::SassString>();
    if (!s) return std::nullopt;
    // The lower-cased spelling is what is returned, so "UP" gives "up". Whether the string was
    // quoted is not looked at.
    std::string lower = util::to_ascii_lowercase(s->text.view());
    if (lower == "nearest" || lower == "up" || lower == "down" || lower == "to-zero") return lower;
    return std::nullopt;
}

}  // namespace lirra::eval
