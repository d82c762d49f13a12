// The frame around every built-in call: argument binding against the registry's parameter
// lists, the global, by-name and module member calls, and the members that exist only in a
// module.
#include <cmath>

#include "builtins/collections.h"
#include "builtins/color/color.h"
#include "builtins/color_ext/adjusters.h"
#include "builtins/library.h"
#include "builtins/math.h"
#include "eval/evaluator.h"
#include "util/text.h"
#include "value/number_text.h"
#include "value/units.h"
#include "value/text_forms.h"

namespace lirra::builtins {
namespace {

using value::Value;

// The documentation page of the colour functions, named by the legacy-adjuster message.
constexpr std::string_view kColorDocs = "https://sass-lang.com/documentation/modules/color";

// `count` is the number of leading parameters that may be passed by name, so a trailing rest
// parameter is left out. Only `name` is normalized: `$start_at` finds `start-at` because the list
// itself is compared as stored, with hyphens.
bool names_parameter(std::span<const std::string_view> parameters, size_t count,
                     std::string_view name) {
    // The view `n` may point into `scratch`, so the string has to live as long as the loop that
    // reads it.
    std::string scratch;
    const std::string_view n = util::underscores_to_hyphens_view(name, scratch);
    for (size_t i = 0; i < count && i < parameters.size(); ++i)
        if (parameters[i] == n) return true;
    return false;
}

// Names are collected in call order and exactly as written, underscores included, because the
// error message repeats them to the user. The test is the one next_unknown_parameter uses, so both
// agree on what counts as unknown.
std::vector<std::string> unknown_names(const BuiltinEntry& entry, Named named) {
    const EntryParameters parameters = entry.parameters();
    const size_t k = entry.non_rest_count();
    std::vector<std::string> out;
    for (const NamedValue& n : named)
        if (!names_parameter(parameters.span(), k, n.first)) out.push_back(n.first);
    return out;
}

// Positional i (1-based as the member bodies count), else the named argument `name`.
const Value* member_argument(Positional positional, Named named, size_t i, std::string_view name) {
    // `i` must be at least 1, since `i - 1` is an unsigned index. The position wins over the name,
    // and the result is a pointer into the caller's argument storage, with nothing copied.
    if (positional.size() >= i) return &positional[i - 1];
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return nullptr;
}

// Returns the bare error, not a Result, so the same helper can end functions that return a Status,
// a Result<Value> or a Result of another type.
CompileError missing(std::string_view name, SourceSpan span) {
    return diag::error_at("Missing argument $" + std::string(name) + ".", span);
}

// Reads the first argument of the map members. An empty list passes as well as a map, because `()`
// is written the same way for both. It is handed on as it came, still a list, so the functions
// that take the value must cope with that form.
Result<Value> map_argument(Positional positional, Named named, SourceSpan span) {
    const Value* map = member_argument(positional, named, 1, "map");
    if (!map) return missing("map", span);
    if (map->kind() != value::ValueKind::Map &&
        !(map->kind() == value::ValueKind::List && map->get<value::SassList>().size() == 0))
        return argument_type_error("map", *map, "map", span);
    return *map;
}

// One row per function that has no body in the color module and is refused with a ready-made
// replacement. `channel` is the color.adjust() argument to suggest, and `sign` is text put
// straight before the amount, so `darken` with 10% reads `$lightness: -10%`.
struct LegacyAdjuster {
    std::string_view member, channel, sign;
};
constexpr LegacyAdjuster kLegacyAdjusters[] = {
    {"adjust-hue", "hue", ""},          {"darken", "lightness", "-"},
    {"desaturate", "saturation", "-"},  {"fade-in", "alpha", ""},
    {"fade-out", "alpha", "-"},         {"lighten", "lightness", ""},
    {"opacify", "alpha", ""},           {"saturate", "saturation", ""},
    {"transparentize", "alpha", "-"},
};

// Answers the color members that need special treatment before the registry is asked. `handled`
// tells the caller whether the returned Value or error is the real outcome; it starts true so that
// every early return counts as an answer.
Result<Value> color_member(std::string_view member, Positional positional, Named named,
                           SourceSpan span, bool& handled) {
    handled = true;
    for (const LegacyAdjuster& a : kLegacyAdjusters) {
        if (a.member != member) continue;
        // Both arguments are needed even though the call fails anyway, as the recommendation
        // quotes them. A call without them gets the missing-argument error first.
        const Value* color = member_argument(positional, named, 1, "color");
        if (!color) return missing("color", span);
        const Value* amount = member_argument(positional, named, 2, "amount");
        if (!amount) return missing("amount", span);
        // For `lighten` on red by 20% the recommendation reads `color.adjust(red, $lightness:
        // 20%)`, followed by the documentation page with the member name as its fragment.
        return diag::error_at("The function " + std::string(member) +
                                  "() isn't in the sass:color module.\n\nRecommendation: "
                                  "color.adjust(" + value::inspect(*color) + ", $" +
                                  std::string(a.channel) + ": " + std::string(a.sign) +
                                  value::inspect(*amount) + ")\n\nMore info: " +
                                  std::string(kColorDocs) + "#" + std::string(member),
                              span);
    }
    if (member == "hwb") return color::hwb_member(positional, named, span);
    if (member == "whiteness" || member == "blackness")
        return color_ext::legacy_channel(member, positional, named, span);
    // A value only CSS can read where color.invert(), color.grayscale() or color.opacity()
    // expect their colour: these members have no plain-CSS form.
    color_ext::FilterMember filter = color_ext::css_filter_member_kind(member, positional, named);
    // `filter.argument` is dereferenced only for the Special kind; other kinds fall through to the
    // registry lookup.
    if (filter.kind == color_ext::FilterKind::Special)
        return argument_type_error("color", *filter.argument, "color", span);
    // Nothing matched. The Value returned next is only a filler that the caller drops once it sees
    // `handled` is false.
    handled = false;
    return Value();
}

}  // namespace

// An empty list is success, so callers can pass the result of unknown_names without testing it.
// Three names a, b and c give `No parameters named $a, $b or $c.`
Status unknown_parameters_error(std::span<const std::string> names, SourceSpan span) {
    if (names.empty()) return ok_status();
    if (names.size() == 1) return diag::error_at("No parameter named $" + names[0] + ".", span);
    std::string list;
    // Stops one short of the end because the last name is joined with "or" below. Writing `i + 1 <
    // size` avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        if (i) list += ", ";
        list += "$" + names[i];
    }
    return diag::error_at("No parameters named " + list + " or $" + names.back() + ".", span);
}

// Returns the index in `named` of the first unknown name at or after `from`, so a caller can walk
// through all of them by passing the last result plus one.
std::optional<size_t> next_unknown_parameter(const BuiltinEntry& entry, Named named, size_t from) {
    const EntryParameters parameters = entry.parameters();
    const size_t k = entry.non_rest_count();
    for (size_t i = from; i < named.size(); ++i)
        if (!names_parameter(parameters.span(), k, named[i].first)) return i;
    return std::nullopt;
}

// Checks a call against its parameter list and moves no values; the bodies still look up their
// arguments themselves. `p` is the count of positional arguments. The order of the checks decides
// which error a call with several mistakes reports: passed twice, then missing, then too many,
// then unknown names.
Status bind_builtin_arguments(const BuiltinEntry& entry, size_t p, Named named, SourceSpan span) {
    // An entry without a parameter list accepts any arguments at this point, so its body has to
    // judge them.
    if (!entry.has_list) return ok_status();
    const size_t k = entry.non_rest_count();
    const size_t r = entry.required;
    // Positional arguments fill the list from the left, so the first one missing is parameter `p`
    // itself. With two required parameters and one argument, that is the parameter at index 1.
    if (named.empty()) {
        if (p < r && p < k) return missing(entry.parameters()[p], span);
        if (entry.has_rest || p <= k) return ok_status();
        return diag::error_at(arity_message(k, p, false), span);
    }
    const EntryParameters parameters = entry.parameters();
    // Here the written name is normalized and the parameter is not, matching names_parameter, so
    // `$start_at` and `$start-at` clash with the same position.
    auto named_has = [&](std::string_view parameter) {
        std::string scratch;  // filled only for a name written with "_"
        for (const NamedValue& n : named)
            if (util::underscores_to_hyphens_view(n.first, scratch) == parameter) return true;
        return false;
    };
    // With a rest parameter `p` can be larger than `k`; the minimum keeps the index within the
    // named part of the list.
    for (size_t i = 0; i < std::min(p, k); ++i)
        if (named_has(parameters[i]))
            return diag::error_at("Argument $" + std::string(parameters[i]) +
                                      " was passed both by position and by name.",
                                  span);
    // Starts at `p` because earlier parameters are already filled by position. With p = 1 and r =
    // 3, only indexes 1 and 2 must appear by name; with p at or past r the loop does nothing.
    for (size_t i = p; i < std::min(r, k); ++i)
        if (!named_has(parameters[i])) return missing(parameters[i], span);
    // Unknown names are not refused here for entries with a rest parameter. finish_builtin_call
    // reports them after the body has run.
    if (entry.has_rest) return ok_status();
    if (p > k) return diag::error_at(arity_message(k, p, true), span);
    return unknown_parameters_error(unknown_names(entry, named), span);
}

// Second half of the name check for entries with a rest parameter. An error from the body wins
// over an unknown name, and entries that collect keywords (`rest_keywords`) accept any name, so
// both return the outcome untouched.
Result<Value> finish_builtin_call(const BuiltinEntry& entry, Named named, SourceSpan span,
                                  Result<Value> outcome) {
    if (!entry.has_rest || named.empty() || entry.rest_keywords || !outcome) return outcome;
    std::vector<std::string> unknown = unknown_names(entry, named);
    if (unknown.empty()) return outcome;
    // `unknown` is not empty here, so the status is certain to hold an error and reading it is
    // valid.
    return std::move(unknown_parameters_error(unknown, span)).error();
}

namespace {

// Whether positional arguments alone bind without an error (`bind_builtin_arguments` without
// named arguments), checked inline: most calls pass a count their entry takes.
bool positional_count_binds(const BuiltinEntry& entry, size_t p) {
    if (!entry.has_list) return true;
    const size_t k = entry.non_rest_count();
    // These are the same conditions as the branch without named arguments in
    // bind_builtin_arguments, and the two must change together. If this returned true for a count
    // that branch refuses, callers would skip the binding and the arity error would be lost.
    return !(p < entry.required && p < k) && (entry.has_rest || p <= k);
}

}  // namespace

// `name` is the normalized form used for dispatch, while `written` is the spelling from the
// source. A call runs in three steps: bind, dispatch, then the late name check.
Result<Value> call_global_builtin(std::string_view name, std::string_view written,
                                  const BuiltinEntry* entry, FunctionFamily family,
                                  Positional positional, Named named, SourceSpan span) {
    // Without a registry entry there is no parameter list to check, so the call goes straight to
    // dispatch.
    if (!entry) return dispatch_builtin(family, name, written, positional, named, span);
    // Binding is skipped only when there are no names and the count fits, the case in which it
    // could report nothing.
    if (!named.empty() || !positional_count_binds(*entry, positional.size()))
        if (Status st = bind_builtin_arguments(*entry, positional.size(), named, span); !st)
            return std::move(st).error();
    // Without a rest parameter, binding has already refused unknown names, so no check is left for
    // after the body.
    if (!entry->has_rest) return dispatch_builtin(family, name, written, positional, named, span);
    return finish_builtin_call(*entry, named, span,
                               dispatch_builtin(family, name, written, positional, named, span));
}

// `map_get` is looked up as `map-get`, but the spelling given by the caller is still passed on as
// the written name.
Result<Value> call_builtin_by_name(std::string_view name, Positional positional, Named named,
                                   SourceSpan span) {
    std::string normalized = util::underscores_to_hyphens(name);
    const BuiltinEntry* entry = lookup_global_builtin(normalized);
    return call_global_builtin(normalized, name, entry, function_family(normalized), positional,
                               named, span);
}

namespace {
// Declared ahead because its callers come before the body. `known` has three states: a null
// pointer means nobody has looked the member up, a pointer to an empty optional means the registry
// has no such member, and a pointer to a filled one saves a second lookup.
Result<Value> dispatch_member_as_known(std::string_view module, std::string_view member,
                                       const std::optional<MemberInfo>* known,
                                       Positional positional, Named named, SourceSpan span);
}  // namespace

// is_builtin_module_name yields the module's index, not a flag. Index 0 is a valid answer, so the
// test has to be on the optional and not on the number.
std::optional<MemberInfo> find_module_member(std::string_view module, std::string_view member) {
    std::optional<uint8_t> index = is_builtin_module_name(module);
    if (!index) return std::nullopt;
    return lookup_module_member(*index, member);
}

// The entry point for a member name as written. It normalizes once, so the lookup and the
// comparisons in the dispatcher both see hyphens.
Result<Value> call_module_function(std::string_view module, std::string_view member,
                                   Positional positional, Named named, SourceSpan span) {
    std::string f = util::underscores_to_hyphens(member);
    return call_module_member(module, f, find_module_member(module, f), positional, named, span);
}

// `member` must already be normalized. This is the module counterpart of call_global_builtin, with
// the same three steps.
Result<Value> call_module_member(std::string_view module, std::string_view member,
                                 const std::optional<MemberInfo>& info, Positional positional,
                                 Named named, SourceSpan span) {
    // Without an entry there is nothing to bind against. The dispatcher may still know the member
    // by name, and otherwise it reports an undefined function.
    if (!info) return dispatch_member_as_known(module, member, &info, positional, named, span);
    if (!named.empty() || !positional_count_binds(*info->entry, positional.size()))
        if (Status st = bind_builtin_arguments(*info->entry, positional.size(), named, span); !st)
            return std::move(st).error();
    if (!info->entry->has_rest)
        return dispatch_member_as_known(module, member, &info, positional, named, span);
    return finish_builtin_call(
        *info->entry, named, span,
        dispatch_member_as_known(module, member, &info, positional, named, span));
}

// Skips argument binding altogether. The null pointer defers the registry lookup until no
// module-specific branch has answered.
Result<Value> dispatch_module_member(std::string_view module, std::string_view member,
                                     Positional positional, Named named, SourceSpan span) {
    return dispatch_member_as_known(module, member, nullptr, positional, named, span);
}

namespace {

// `known`: the registry's answer for the member, when the caller has it.
Result<Value> dispatch_member_as_known(std::string_view module, std::string_view member,
                                       const std::optional<MemberInfo>* known,
                                       Positional positional, Named named, SourceSpan span) {
    if (module == "map") {
        if (member == "set") {
            Result<Value> map = map_argument(positional, named, span);
            if (!map) return map;
            const Value* key = nullptr;
            const Value* value = nullptr;
            // The first argument with each name is kept; the null tests make later duplicates have
            // no effect.
            for (const NamedValue& n : named) {
                if (n.first == "key" && !key) key = &n.second;
                if (n.first == "value" && !value) value = &n.second;
            }
            // A named key and value together form a path of one key and take priority over
            // positional ones.
            if (key && value) return map::set(map.value(), std::span(key, 1), *value, span);
            // Map, key and value are the least that works by position. The check must come before
            // `size() - 2`, which would wrap around for fewer than two arguments.
            if (positional.size() < 3)
                return diag::error_at("Expected $args to contain a key.", span);
            // Everything between the map and the last argument is the key path. For `map.set($m,
            // a, b, 1)` the path is a, b and the new value is 1.
            return map::set(map.value(), positional.subspan(1, positional.size() - 2),
                            positional.back(), span);
        }
        if (member == "deep-remove") {
            Result<Value> map = map_argument(positional, named, span);
            if (!map) return map;
            // The last argument is the key to remove and those between form the path to it. With
            // just a map and a key the path is empty, so the key is removed from the outer map.
            if (positional.size() >= 2)
                return map::remove_at_path(map.value(),
                                           positional.subspan(1, positional.size() - 2),
                                           positional.back(), span);
            // The empty positional list forces a lookup by name. With the real list, position 1
            // would return the map as the key.
            const Value* key = member_argument({}, named, 1, "key");
            if (!key) return missing("key", span);
            return map::remove_at_path(map.value(), {}, *key, span);
        }
        if (member == "deep-merge") return map::merge(positional, named, true, span);
    } else if (module == "math") {
        if (member == "div") {
            const Value* a = member_argument(positional, named, 1, "number1");
            if (!a) return missing("number1", span);
            const Value* b = positional.size() == 2 ? &positional[1] : nullptr;
            if (!b)
                for (const NamedValue& n : named)
                    if (n.first == "number2") {
                        b = &n.second;
                        break;
                    }
            if (!b) return missing("number2", span);
            return eval::expr::divide_values(*a, *b, false, span);
        }
        if (member == "min" || member == "max")
            return math::min_max(positional, member == "min", span);
        if (member == "clamp") return math::clamp(positional, named, span);
        if (member == "round") return math::round(positional, named, span);
    } else if (module == "list") {
        if (member == "slash") {
            // The elements are then copied into a new list, which does not depend on the argument
            // storage.
            if (positional.size() < 2)
                return diag::error_at("At least two elements are required.", span);
            return value::make_list(std::vector<Value>(positional.begin(), positional.end()),
                                    value::ListSeparator::Slash);
        }
    } else if (module == "string") {
        if (member == "split") return string_split(positional, named, span);
    } else if (module == "color") {
        bool handled = false;
        Result<Value> out = color_member(member, positional, named, span, handled);
        if (handled) return out;
    }
    // Reached by members without a branch above and by color members left unhandled. An entry with
    // an empty `global` has no global function to run, so it ends in the same error as an unknown
    // member. For the rest, the global name serves as both the dispatch name and the written name.
    const std::optional<MemberInfo> info = known ? *known : find_module_member(module, member);
    if (!info || info->entry->global.empty())
        return diag::error_at("Undefined function.", span);
    return dispatch_builtin(info->family, info->entry->global, info->entry->global, positional,
                            named, span);
}

}  // namespace

// Gives null both for an index past the list and for a name that was not passed.
const Value* named_argument_by_index(ParameterNames parameters, Named named, size_t index) {
    if (index >= parameters.size()) return nullptr;
    for (const NamedValue& n : named)
        if (n.first == parameters[index]) return &n.second;
    return nullptr;
}

Result<const Value*> named_required_argument(ParameterNames parameters, Named named,
                                             size_t index, SourceSpan span) {
    const Value* v = named_argument_by_index(parameters, named, index);
    // The index is tested again because it may be the reason for the null; reading the parameter
    // list with it would go out of range.
    if (!v) return missing(index < parameters.size() ? parameters[index] : "", span);
    return v;
}

// `name` is used in the type error only. The number is returned as a copy, so it may outlive the
// argument.
Result<value::Number> number_argument(ParameterNames parameters, Positional positional,
                                      Named named, size_t index, std::string_view name,
                                      SourceSpan span) {
    Result<const Value*> v = required_argument(parameters, positional, named, index, span);
    if (!v) return std::move(v).error();
    const auto* n = v.value()->as<value::Number>();
    if (!n) return argument_type_error(name, *v.value(), "number", span);
    return *n;
}

// The string is returned by pointer and not copied, so the result must not be kept longer than the
// argument it came from.
Result<const value::SassString*> string_argument(ParameterNames parameters, Positional positional,
                                                 Named named, size_t index, SourceSpan span) {
    Result<const Value*> v = required_argument(parameters, positional, named, index, span);
    if (!v) return std::move(v).error();
    const auto* s = v.value()->as<value::SassString>();
    if (!s) return argument_type_error(parameters[index], *v.value(), "string", span);
    return s;
}

// Accepts a unitless number that lies within 1e-11 of an integer: 2.000000000001 becomes 2, while
// 2.5 is an error. `name_in_message` affects only that last error; the type and unit errors name
// the parameter regardless.
Result<int64_t> integer_argument(ParameterNames parameters, Positional positional, Named named,
                                 size_t index, bool name_in_message, SourceSpan span) {
    Result<const Value*> v = required_argument(parameters, positional, named, index, span);
    if (!v) return std::move(v).error();
    const std::string name(parameters[index]);
    const auto* n = v.value()->as<value::Number>();
    if (!n) return argument_type_error(name, *v.value(), "number", span);
    if (!n->units.empty())
        return diag::error_at("$" + name + ": Expected " + value::inspect_for_message(*v.value()) +
                                  " to have no units.",
                              span);
    const double x = n->value;
    const double r = std::round(x);
    // NaN passes this test because comparisons with NaN are false. Infinity passes too, since
    // infinity minus infinity is NaN. The lines after it depend on that to give both a defined
    // result.
    if (std::fabs(x - r) > 1e-11)
        return diag::error_at((name_in_message ? "$" + name + ": " : std::string()) +
                                  value::number_text(false, x) + " is not an int.",
                              span);
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so these cases
    // must be settled before the cast.
    if (std::isnan(r)) return int64_t{0};
    // The limit is 2^63, as INT64_MAX has no exact double. The lower limit, -2^63, is exact and
    // can go through the cast, hence `>=` above and `<` below.
    if (r >= 9223372036854775808.0) return INT64_MAX;
    if (r < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// Finds an argument that must be the second by position or carry `name`; a missing one is an
// error, so a successful result is never null.
Result<const Value*> second_argument(std::string_view name, Positional positional, Named named,
                                     SourceSpan span) {
    if (positional.size() >= 2) return &positional[1];
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return missing(name, span);
}

// Builds messages such as `$amount: red is not a number.` The article is fixed, so `kind` has to
// be a word that reads well after "a".
CompileError argument_type_error(std::string_view name, const Value& v, std::string_view kind,
                                 SourceSpan span) {
    return diag::error_at("$" + std::string(name) + ": " + value::inspect_for_message(v) +
                              " is not a " + std::string(kind) + ".",
                          span);
}

namespace math {

// Gives `number` expressed in the units of `target`, or nothing when either the numerators or the
// denominators cannot be matched. Numerator factors multiply and denominator factors divide: a
// value of 5 with factors 1 and 1000 becomes 0.005.
std::optional<double> convert_by_unit_lists(const value::Number& target,
                                            const value::Number& number) {
    std::optional<double> up =
        value::unit_lists_equal_unordered(number.units.numerators(), target.units.numerators());
    if (!up) return std::nullopt;
    std::optional<double> down = value::unit_lists_equal_unordered(number.units.denominators(),
                                                                   target.units.denominators());
    if (!down) return std::nullopt;
    return number.value * *up / *down;
}

// Both numbers are written with their units into one text, giving for example `1px and 1s have
// incompatible units.`
CompileError incompatible_units_error(const value::Number& a, const value::Number& b,
                                      SourceSpan span) {
    std::string text;
    value::write_number(a, text, false);
    text += " and ";
    value::write_number(b, text, false);
    return diag::error_at(text + " have incompatible units.", span);
}

}  // namespace math
}  // namespace lirra::builtins
