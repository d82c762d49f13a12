// The built-in call frame (argument binding, global, by-name and module member calls), the
// shared argument readers and the bodies of the string and meta stages.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "builtins/dispatch.h"
#include "builtins/registry.h"

namespace lirra::builtins {

using Positional = std::span<const value::Value>;
using Named = std::span<const NamedValue>;
using ParameterNames = std::span<const std::string_view>;

// Binding checks only: arity, parameters given twice, missing and unknown keywords.
Status bind_builtin_arguments(const BuiltinEntry& entry, size_t positional_count, Named named,
                              SourceSpan span);
// The late unknown-keyword check of members with a rest parameter.
Result<value::Value> finish_builtin_call(const BuiltinEntry& entry, Named named, SourceSpan span,
                                         Result<value::Value> outcome);
Status unknown_parameters_error(std::span<const std::string> names, SourceSpan span);
// Index of the first named argument from `from` on that names no non-rest parameter, or none.
std::optional<size_t> next_unknown_parameter(const BuiltinEntry& entry, Named named,
                                             size_t from = 0);

// A global built-in's call, bound against `entry` when it has one; `family` is the name's own
// (see `dispatch_builtin`).
Result<value::Value> call_global_builtin(std::string_view name, std::string_view written,
                                         const BuiltinEntry* entry, FunctionFamily family,
                                         Positional positional, Named named, SourceSpan span);
Result<value::Value> call_builtin_by_name(std::string_view name, Positional positional,
                                          Named named, SourceSpan span);
Result<value::Value> call_module_function(std::string_view module, std::string_view member,
                                          Positional positional, Named named, SourceSpan span);
// The registry's entry of a built-in module's member ("-" for "_"); none when it has none.
std::optional<MemberInfo> find_module_member(std::string_view module, std::string_view member);
// `call_module_function` with the member's name made ("-" for "_") and its entry looked up.
Result<value::Value> call_module_member(std::string_view module, std::string_view member,
                                        const std::optional<MemberInfo>& info,
                                        Positional positional, Named named, SourceSpan span);
// A bound member of a built-in module; `member` already has "-" for "_".
Result<value::Value> dispatch_module_member(std::string_view module, std::string_view member,
                                            Positional positional, Named named, SourceSpan span);

// Shared readers: positional i, else the named argument of parameter i; none when missing.
// Most arguments are given by position: that answer is written in line at every reader.
const value::Value* named_argument_by_index(ParameterNames parameters, Named named, size_t index);
inline const value::Value* argument_by_index(ParameterNames parameters, Positional positional,
                                             Named named, size_t index) {
    if (positional.size() > index) return &positional[index];
    return named_argument_by_index(parameters, named, index);
}
Result<const value::Value*> named_required_argument(ParameterNames parameters, Named named,
                                                    size_t index, SourceSpan span);
inline Result<const value::Value*> required_argument(ParameterNames parameters,
                                                     Positional positional, Named named,
                                                     size_t index, SourceSpan span) {
    if (positional.size() > index) return &positional[index];
    return named_required_argument(parameters, named, index, span);
}
Result<value::Number> number_argument(ParameterNames parameters, Positional positional,
                                      Named named, size_t index, std::string_view name,
                                      SourceSpan span);
Result<const value::SassString*> string_argument(ParameterNames parameters, Positional positional,
                                                 Named named, size_t index, SourceSpan span);
Result<int64_t> integer_argument(ParameterNames parameters, Positional positional, Named named,
                                 size_t index, bool name_in_message, SourceSpan span);
Result<const value::Value*> second_argument(std::string_view name, Positional positional,
                                            Named named, SourceSpan span);
CompileError argument_type_error(std::string_view name, const value::Value& v,
                                 std::string_view kind, SourceSpan span);

namespace math {
// The number's value in the target's units, or none when they do not convert.
std::optional<double> convert_by_unit_lists(const value::Number& target,
                                            const value::Number& number);
CompileError incompatible_units_error(const value::Number& a, const value::Number& b,
                                      SourceSpan span);
}  // namespace math

// Stage bodies; none: the stage does not handle the call.
std::optional<Result<value::Value>> string_body(std::string_view name, Positional positional,
                                                Named named, SourceSpan span);
std::optional<Result<value::Value>> meta_body(std::string_view name, Positional positional,
                                              Named named, SourceSpan span);
Result<value::Value> string_split(Positional positional, Named named, SourceSpan span);

namespace string {
// "u" and six base-36 digits from the thread's generator.
std::string unique_id();
}  // namespace string

}  // namespace lirra::builtins
