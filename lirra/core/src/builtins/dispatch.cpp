/*
 * Routes a call to a built-in Sass function to the code that evaluates it, and answers whether a
 * global name, module member or module mixin exists. function_family picks a starting stage by
 * looking the name up in the group tables; dispatch_builtin then walks the stages upward from
 * there, and each may return a result, raise an error or let the call go on. A call that no stage
 * settles is written out as a plain CSS function. The tables hold hyphenated names, so
 * function_family and the is_global_ checks need hyphens already in place, while
 * find_global_function and the module lookups replace underscores themselves.
 */
#include "builtins/dispatch.h"

#include <algorithm>
#include <optional>

#include "builtins/collections.h"
#include "builtins/color/color.h"
#include "builtins/color_ext/adjusters.h"
#include "builtins/library.h"
#include "builtins/math.h"
#include "selector/functions.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::builtins {
namespace {

using value::Value;

// Exact, case-sensitive linear search. N is deduced from the array, so a table can grow without a
// count to keep in step.
template <size_t N>
bool one_of(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Serves twice: function_family uses it to pick the starting stage, and stage_owns uses it to
// confirm ownership. The color adjust and selector groups work the same way, whereas the string,
// map, list and meta groups have a separate stage table beside them.
constexpr std::string_view kColorGroup[] = {
    "rgb",           "rgba",           "hsl",           "hsla",
    "hwb",           "lab",            "lch",           "oklab",
    "oklch",         "color",          "mix",           "lighten",
    "darken",        "percentage",     "red",           "green",
    "blue",          "alpha",          "color-space",   "color-channel",
    "color-to-space", "color-is-legacy", "color-is-missing", "color-is-in-gamut",
    "color-is-powerless", "color-to-gamut", "color-same"};
constexpr std::string_view kColorAdjustGroup[] = {
    "adjust-hue", "complement", "invert",     "grayscale",      "saturate", "desaturate",
    "opacify",    "fade-in",    "transparentize", "fade-out",   "hue",      "saturation",
    "lightness",  "opacity",    "ie-hex-str", "scale-color",    "adjust-color", "change-color"};
// Entries must be in lower case and at most six characters long, because is_global_math_name
// lowers the name it is given and turns away anything longer before searching here.
constexpr std::string_view kMathNames[] = {
    "abs", "ceil", "floor", "round", "min", "max",  "clamp", "sign",  "pow",   "sqrt", "exp",   "log",
    "hypot", "sin", "cos",  "tan",   "asin", "acos", "atan", "atan2", "rem",   "mod",  "random"};
constexpr std::string_view kStringGroup[] = {"quote",       "unquote",    "to-upper-case",
                                             "to-lower-case", "str-length", "str-index",
                                             "str-slice",   "str-insert", "unique-id"};
// "length" and "nth" stand here and in kListGroup. Their calls start at the map stage, which looks
// at the argument and leaves anything but a map to the list stage.
constexpr std::string_view kMapGroup[] = {"map-get",     "map-keys",  "map-values", "map-has-key",
                                          "map-merge",   "map-remove", "length",    "nth"};
constexpr std::string_view kListGroup[] = {"length", "nth",           "set-nth",
                                           "join",   "append",        "index",
                                           "list-separator", "is-bracketed", "zip"};
constexpr std::string_view kMetaGroup[] = {"get-function", "type-of",        "unit",
                                           "unitless",     "comparable",     "inspect",
                                           "feature-exists", "function-exists", "calc-name",
                                           "calc-args"};
constexpr std::string_view kSelectorGroup[] = {"selector-nest",    "selector-append",
                                               "selector-extend",  "selector-replace",
                                               "selector-unify",   "is-superselector",
                                               "simple-selectors", "selector-parse"};

// Function members of each built-in module, as `module.member` names them.
constexpr std::string_view kColorMembers[] = {
    "red",        "green",       "blue",       "mix",       "invert",      "hue",
    "saturation", "lightness",   "adjust-hue", "lighten",   "darken",      "saturate",
    "desaturate", "grayscale",   "hwb",        "whiteness", "blackness",   "opacify",
    "fade-in",    "transparentize", "fade-out", "alpha",    "opacity",     "space",
    "to-space",   "is-legacy",   "is-missing", "is-in-gamut", "to-gamut",  "channel",
    "same",       "is-powerless", "complement", "adjust",   "scale",       "change",
    "ie-hex-str"};
constexpr std::string_view kListMembers[] = {"length", "nth",   "set-nth",      "join",
                                             "append", "zip",   "index",        "is-bracketed",
                                             "separator", "slash"};
// Members are named without the prefix of the global functions: "get" here is "map-get" in
// kMapGroup. Some members, such as "deep-merge", have no counterpart there, so neither table can
// be derived from the other.
constexpr std::string_view kMapMembers[] = {"get",    "set",     "merge",      "remove",     "keys",
                                            "values", "has-key", "deep-merge", "deep-remove"};
constexpr std::string_view kMathMembers[] = {
    "abs",        "acos",  "asin", "atan",  "atan2", "ceil",   "clamp",  "cos",
    "compatible", "floor", "hypot", "is-unitless", "log", "max", "min",  "percentage",
    "pow",        "random", "round", "sin", "sqrt",  "tan",    "unit",   "div"};
constexpr std::string_view kMetaMembers[] = {
    "feature-exists",  "inspect",         "type-of",        "keywords",
    "calc-name",       "calc-args",       "accepts-content", "global-variable-exists",
    "variable-exists", "function-exists", "mixin-exists",   "content-exists",
    "module-variables", "module-functions", "module-mixins", "get-function",
    "get-mixin",       "get-module",      "call"};
constexpr std::string_view kSelectorMembers[] = {"is-superselector", "simple-selectors", "parse",
                                                 "nest",             "append",           "extend",
                                                 "replace",          "unify"};
constexpr std::string_view kStringMembers[] = {"unquote", "quote", "to-upper-case", "to-lower-case",
                                               "length",  "insert", "index",        "slice",
                                               "unique-id", "split"};
// Held without a leading dollar sign, so names must be passed to module_has_member in that form.
constexpr std::string_view kMathVariables[] = {"e",          "pi",         "epsilon",
                                               "max-safe-integer", "min-safe-integer",
                                               "max-number", "min-number"};

// The names each stage of the dispatcher owns, with the largest positional count the string and
// meta stages accept (checked before their bodies run).
struct StageName {
    std::string_view name;
    int max_positional;  // -1: the body checks its own arguments
};
// Must hold the same names as kStringGroup. The group sends a call to the string stage, but that
// stage asks this table again; a name missing here would pass the stage by and could end as plain
// CSS text.
constexpr StageName kStringStage[] = {
    {"quote", 1},         {"unquote", 1},   {"str-length", 1}, {"to-upper-case", 1},
    {"to-lower-case", 1}, {"str-index", 2}, {"str-insert", 3}, {"str-slice", 3},
    {"unique-id", 0}};
// Must match kMetaGroup for the same reason as the string tables, since the meta stage also looks
// the name up again to get its limit.
constexpr StageName kMetaStage[] = {{"type-of", 1},        {"inspect", 1},
                                    {"unit", 1},           {"unitless", 1},
                                    {"feature-exists", 1}, {"calc-name", 1},
                                    {"calc-args", 1},      {"comparable", 2},
                                    {"function-exists", 2}, {"get-function", 3}};
// "nth" and "length" are left out on purpose: map_stage_takes decides those by the argument, not
// by the name.
constexpr std::string_view kMapStage[] = {"map-keys", "map-values", "map-remove",
                                          "map-get",  "map-has-key", "map-merge"};
// Consulted only when a call reaches the list stage from an earlier one, as "nth" does from the
// map stage. A call whose family is already List is taken without this lookup.
constexpr std::string_view kListStage[] = {"length",  "is-bracketed", "list-separator",
                                           "nth",     "index",        "append",
                                           "set-nth", "join",         "zip"};

// The result points into the table passed in, so it lives as long as that table; nullptr means the
// name isn't there.
const StageName* find_stage_name(std::span<const StageName> names, std::string_view name) {
    for (const StageName& n : names)
        if (n.name == name) return &n;
    return nullptr;
}

bool holds_map(const Value& v) {
    return v.kind() == value::ValueKind::Map;
}

// `nth` and `length` belong to the map stage only for a map argument.
bool map_stage_takes(std::string_view name, std::span<const Value> positional,
                     std::span<const NamedValue> named) {
    // The first positional argument decides alone when there is one; the named arguments are
    // looked at only when there is none. So nth((a: 1), 1) is taken here, nth(1 2 3, 2) is not,
    // and nth($list: (a: 1), $n: 1) is taken through its named map.
    if (name == "nth" || name == "length") {
        if (!positional.empty()) return holds_map(positional[0]);
        for (const NamedValue& n : named)
            if ((n.first == "list" || n.first == "map") && holds_map(n.second)) return true;
        return false;
    }
    return one_of(name, kMapStage);
}

// Whether the stage owns the name; an arity error of the string and meta stages comes back in
// `arity`.
bool stage_owns(FunctionFamily stage, std::string_view name, std::span<const Value> positional,
                std::span<const NamedValue> named, std::optional<std::string>& arity) {
    // A true result doesn't promise that the stage can evaluate the call, only that its body
    // should be tried.
    switch (stage) {
        case FunctionFamily::Color:
            return one_of(name, kColorGroup);
        case FunctionFamily::ColorAdjust:
            return one_of(name, kColorAdjustGroup);
        case FunctionFamily::Math:
            // The one stage that ignores letter case: "ROUND" is owned here just as "round" is.
            return is_global_math_name(name);
        case FunctionFamily::String:
        case FunctionFamily::Meta: {
            const StageName* n = stage == FunctionFamily::String
                                     ? find_stage_name(kStringStage, name)
                                     : find_stage_name(kMetaStage, name);
            if (!n) return false;
            // A limit of -1 converts to the largest size_t, so the comparison can't hold and no
            // arity error arises. Only positional arguments are counted; named ones merely change
            // the wording. The name still counts as owned when there are too many, so that the
            // dispatcher reports the error instead of trying later stages.
            if (positional.size() > static_cast<size_t>(n->max_positional))
                arity = arity_message(static_cast<size_t>(n->max_positional), positional.size(),
                                      !named.empty());
            return true;
        }
        case FunctionFamily::Map:
            return map_stage_takes(name, positional, named);
        case FunctionFamily::List:
            return one_of(name, kListStage);
        case FunctionFamily::Selector:
            return one_of(name, kSelectorGroup);
        case FunctionFamily::None:
            break;
    }
    return false;
}

// Gives the error text for an argument that can't be written into a plain CSS call, or nullopt
// when it can. For a list, the message names the first offending value found inside it, not the
// whole list.
std::optional<std::string> non_css_argument(const Value& v) {
    using value::ValueKind;
    switch (v.kind()) {
        case ValueKind::Map:
        case ValueKind::FunctionRef:
        case ValueKind::MixinRef:
        case ValueKind::ModuleRef:
            return value::inspect_for_message(v) + " isn't a valid CSS value.";
        case ValueKind::List: {
            const auto& list = v.get<value::SassList>();
            // Only the unbracketed empty list is refused; an empty bracketed list gets past this
            // check and has no elements to fail the loop below.
            if (list.size() == 0 && !list.bracketed) return "() isn't a valid CSS value.";
            for (const Value& element : list.items())
                if (const Value* bad = value::find_non_css_value(element))
                    return value::inspect_for_message(*bad) + " isn't a valid CSS value.";
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

// Like the other group checks below, this compares the name as given: "color_same" isn't found
// until its underscore has become a hyphen.
bool is_global_color_function(std::string_view name) {
    return one_of(name, kColorGroup);
}
bool is_global_color_adjust_function(std::string_view name) {
    return one_of(name, kColorAdjustGroup);
}
bool is_global_string_function(std::string_view name) {
    return one_of(name, kStringGroup);
}
bool is_global_map_function(std::string_view name) {
    return one_of(name, kMapGroup);
}
bool is_global_list_function(std::string_view name) {
    return one_of(name, kListGroup);
}
bool is_global_meta_function(std::string_view name) {
    return one_of(name, kMetaGroup);
}
bool is_global_selector_function(std::string_view name) {
    return one_of(name, kSelectorGroup);
}

bool is_global_math_name(std::string_view name) {
    // Must come before the copy below, since it is what keeps the loop inside the six-character
    // buffer.
    if (name.size() > 6) return false;
    char lower[6];
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // Lowers ASCII letters only, without regard to locale: 'R' is 82, and 82 + 32 = 114 is
        // 'r'. Other characters are compared as they are.
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return one_of(std::string_view(lower, name.size()), kMathNames);
}

// The order of the tests matters for a name held by two groups. "length" must come out as Map, not
// List, because the dispatcher only moves forward and would never return to the map stage to look
// at the argument.
FunctionFamily function_family(std::string_view name) {
    if (is_global_color_function(name)) return FunctionFamily::Color;
    if (is_global_color_adjust_function(name)) return FunctionFamily::ColorAdjust;
    if (is_global_math_name(name)) return FunctionFamily::Math;
    if (is_global_string_function(name)) return FunctionFamily::String;
    if (is_global_map_function(name)) return FunctionFamily::Map;
    if (is_global_list_function(name)) return FunctionFamily::List;
    if (is_global_meta_function(name)) return FunctionFamily::Meta;
    if (is_global_selector_function(name)) return FunctionFamily::Selector;
    return FunctionFamily::None;
}

// Takes the name as a stylesheet may write it: "map_get" is found as "map-get".
bool find_global_function(std::string_view name) {
    std::string normalized = util::underscores_to_hyphens(name);
    return function_family(normalized) != FunctionFamily::None;
}

// The numbers returned here are the case labels in module_has_member, so both must change
// together. Switching on the length first leaves at most three comparisons. The value for an
// unknown module must stay outside 0 to 6, or that switch would take it for a real module.
uint8_t module_id_by_name(std::string_view name) {
    switch (name.size()) {
        case 3:
            if (name == "map") return 2;
            break;
        case 4:
            if (name == "list") return 1;
            if (name == "math") return 3;
            if (name == "meta") return 4;
            break;
        case 5:
            if (name == "color") return 0;
            break;
        case 6:
            if (name == "string") return 6;
            break;
        case 8:
            if (name == "selector") return 5;
            break;
        default:
            break;
    }
    return kNoBuiltinModule;
}

// Underscores are replaced in the member name but not in the module name, which has to match
// exactly. Variables and functions are looked up apart: "pi" in "math" is found only with
// `variable` true, "div" only with it false.
bool module_has_member(std::string_view module, std::string_view name, bool variable) {
    std::string n = util::underscores_to_hyphens(name);
    if (variable) return module == "math" && one_of(n, kMathVariables);
    switch (module_id_by_name(module)) {
        case 0:
            return one_of(n, kColorMembers);
        case 1:
            return one_of(n, kListMembers);
        case 2:
            return one_of(n, kMapMembers);
        case 3:
            return one_of(n, kMathMembers);
        case 4:
            return one_of(n, kMetaMembers);
        case 5:
            return one_of(n, kSelectorMembers);
        case 6:
            return one_of(n, kStringMembers);
        default:
            return false;
    }
}

// "meta" is the only module with mixins here; for any other module name the answer is false.
bool module_has_mixin(std::string_view module, std::string_view name) {
    std::string n = util::underscores_to_hyphens(name);
    return module == "meta" && (n == "load-css" || n == "apply");
}

// Picks singular or plural separately for each count: (1, 2, true) gives "Only 1 positional
// argument allowed, but 2 were passed.", and (0, 1, false) gives "Only 0 arguments allowed, but 1
// was passed."
std::string arity_message(size_t allowed, size_t passed, bool has_named) {
    return "Only " + std::to_string(allowed) + " " + (has_named ? "positional " : "") +
           (allowed == 1 ? "argument" : "arguments") + " allowed, but " + std::to_string(passed) +
           " " + (passed == 1 ? "was" : "were") + " passed.";
}

// Ends a call whose stage owns the name but returned nothing from its body. The color, color
// adjust and meta stages don't come here; they let such a call go on to later stages.
CompileError body_not_built(std::string_view shown_name, SourceSpan span) {
    return diag::error_at("lirra: this build cannot evaluate " + std::string(shown_name) +
                              "() yet",
                          span);
}

// `name` is used for lookups and must be hyphenated already; `written` is the spelling kept for
// the plain CSS output and the not-built error. A body that returns an empty optional has declined
// the call, while a filled one ends the dispatch, even if it holds an error. With family None the
// loop doesn't run and the call goes straight to plain CSS.
Result<Value> dispatch_builtin(FunctionFamily family, std::string_view name,
                               std::string_view written, std::span<const Value> positional,
                               std::span<const NamedValue> named, SourceSpan span) {
    for (uint8_t stage = static_cast<uint8_t>(family);
         stage < static_cast<uint8_t>(FunctionFamily::None); ++stage) {
        // Declared inside the loop so that each stage starts without an arity error.
        std::optional<std::string> arity;
        // The family's own group holds the name: its stage owns it without asking again, but
        // for the stages whose answer also reads the arguments or gives the arity.
        const bool owned = stage == static_cast<uint8_t>(family) &&
                           family != FunctionFamily::String && family != FunctionFamily::Meta &&
                           family != FunctionFamily::Map;
        // For nth(1 2 3, 2) the family is Map, but the argument isn't a map, so the call moves on
        // until the list stage finds the name in kListStage.
        if (!owned &&
            !stage_owns(static_cast<FunctionFamily>(stage), name, positional, named, arity))
            continue;
        // Reported before the body runs, so the string and meta bodies never see more positional
        // arguments than their table allows.
        if (arity) return diag::error_at(*arity, span);
        if (stage == static_cast<uint8_t>(FunctionFamily::Color)) {
            if (auto out = color::call_global_color_function(name, written, positional, named,
                                                             span))
                return std::move(*out);
            continue;  // the adjusters' names go on
        }
        if (stage == static_cast<uint8_t>(FunctionFamily::ColorAdjust)) {
            if (auto out = color_ext::call_adjuster_function(name, positional, named, span))
                return std::move(*out);
            // A declined adjuster call goes on as well; if no later stage owns the name, it is
            // written out as plain CSS.
            continue;
        }
        if (stage == static_cast<uint8_t>(FunctionFamily::Math)) {
            // Math names are matched in lower case; most are written so (nothing copied).
            std::string lower_room;
            // `lower` is only a view, so the string it may point to is declared outside the `if`
            // and outlives the math_body call. Viewing the result of util::to_ascii_lowercase
            // directly, without storing it, could leave the view dangling.
            std::string_view lower = name;
            if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
                lower = lower_room = util::to_ascii_lowercase(name);
            if (auto out = math::math_body(lower, positional, named, span)) return std::move(*out);
        }
        if (stage == static_cast<uint8_t>(FunctionFamily::String))
            if (auto out = string_body(name, positional, named, span)) return std::move(*out);
        if (stage == static_cast<uint8_t>(FunctionFamily::Map))
            if (auto out = map::map_body(name, positional, named, span)) return std::move(*out);
        if (stage == static_cast<uint8_t>(FunctionFamily::List))
            if (auto out = list::list_body(name, positional, named, span)) return std::move(*out);
        if (stage == static_cast<uint8_t>(FunctionFamily::Meta)) {
            if (auto out = meta_body(name, positional, named, span)) return std::move(*out);
            continue;  // get-function with a string name goes on
        }
        if (stage == static_cast<uint8_t>(FunctionFamily::Selector))
            if (auto out = selector::builtin_selector_function(name, positional, named, span))
                return std::move(*out);
        // A stage owns the name but has no body for these arguments.
        return body_not_built(written, span);
    }
    // Reached when each stage from the family on either didn't own the name or declined the call
    // and let it go on.
    return plain_css_call(written, positional, named, span);
}

// Builds the call as text with the function name exactly as written, so its case and underscores
// survive: foo_Bar with the arguments 1px and 2px becomes foo_Bar(1px, 2px). Without arguments the
// parentheses stay empty.
Result<Value> plain_css_call(std::string_view written, std::span<const Value> positional,
                             std::span<const NamedValue> named, SourceSpan span) {
    if (!named.empty())
        return diag::error_at("Plain CSS functions don't support keyword arguments.", span);
    std::string out(written);
    out += '(';
    for (size_t i = 0; i < positional.size(); ++i) {
        // Each argument is checked just before it is written, so the error is about the first bad
        // one from the left, and the text built so far is dropped.
        if (std::optional<std::string> bad = non_css_argument(positional[i]))
            return diag::error_at(*bad, span);
        if (i) out += ", ";
        value::write_value(positional[i], out, false);
    }
    out += ')';
    return value::make_string(out, false);
}

}  // namespace lirra::builtins
