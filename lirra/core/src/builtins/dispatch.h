// The built-in function library as call resolution sees it: the name groups and families of the
// global built-in names, the members and mixins of the built-in modules by name, the module ids
// of "sass:" URLs, and the dispatcher that runs a built-in once its arguments are evaluated, with
// the plain CSS function call for every name no stage owns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "diag/error.h"
#include "util/result.h"
#include "value/value.h"

namespace lirra::builtins {

// Where the dispatch of a built-in starts; 8 and above: no built-in body (plain CSS).
enum class FunctionFamily : uint8_t {
    Color = 0,
    ColorAdjust = 1,
    Math = 2,
    String = 3,
    Map = 4,
    List = 5,
    Meta = 6,
    Selector = 7,
    None = 8,
};

// The name groups of the global built-in names (exact, already hyphen-normalised names).
bool is_global_color_function(std::string_view name);
bool is_global_color_adjust_function(std::string_view name);
bool is_global_string_function(std::string_view name);
bool is_global_map_function(std::string_view name);
bool is_global_list_function(std::string_view name);
bool is_global_meta_function(std::string_view name);
bool is_global_selector_function(std::string_view name);
// The 23 math names, ASCII letter case ignored.
bool is_global_math_name(std::string_view name);

// The family of a hyphen-normalised name: the first group that holds it.
FunctionFamily function_family(std::string_view name);
// "_" read as "-": one of the 110 global built-in names.
bool find_global_function(std::string_view name);

// `BuiltinModuleId`: 0 color, 1 list, 2 map, 3 math, 4 meta, 5 selector, 6 string, 255 none.
inline constexpr uint8_t kNoBuiltinModule = 255;
uint8_t module_id_by_name(std::string_view name);

// Whether a built-in module has a function (or, with `variable`, a variable) of that name;
// "_" in the member name reads as "-". An unknown module has none.
bool module_has_member(std::string_view module, std::string_view name, bool variable = false);
// The built-in mixins: meta.load-css and meta.apply.
bool module_has_mixin(std::string_view module, std::string_view name);

// "Only {N} {positional }argument{s} allowed, but {n} {was|were} passed."
std::string arity_message(size_t allowed, size_t passed, bool has_named);

using NamedValue = std::pair<std::string, value::Value>;

// Runs the built-in that owns `name` from the stage of `family` on, or writes the call back as
// plain CSS when no stage owns it. `family` is the name's own (`function_family(name)`); `written`
// is the name as the stylesheet spelled it.
Result<value::Value> dispatch_builtin(FunctionFamily family, std::string_view name,
                                      std::string_view written,
                                      std::span<const value::Value> positional,
                                      std::span<const NamedValue> named, SourceSpan span);

// "NAME(ARGS)" as an unquoted string; keyword arguments and values without a CSS form fail.
Result<value::Value> plain_css_call(std::string_view written,
                                    std::span<const value::Value> positional,
                                    std::span<const NamedValue> named, SourceSpan span);

// The error of a built-in whose body this build does not have yet.
CompileError body_not_built(std::string_view shown_name, SourceSpan span);

}  // namespace lirra::builtins
