// The registry of the built-in library: the members of the seven built-in modules with their
// parameter lists, the global names they are also callable under, and the variables of
// sass:math. Built once per process on first use and read without locks afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "builtins/dispatch.h"

namespace lirra::builtins {

// A member's parameter names, held in place (no member has more than a few).
struct EntryParameters {
    static constexpr size_t kMax = 8;
    std::string_view names[kMax];
    size_t count = 0;

    size_t size() const { return count; }
    std::string_view operator[](size_t i) const { return names[i]; }
    std::span<const std::string_view> span() const { return {names, count}; }
};

struct BuiltinEntry {
    std::string_view name;
    std::string_view global;  // empty: callable only through its module
    // Comma-separated, the rest parameter last with "..."; `has_list` false: the body binds
    // its own arguments.
    std::string_view parameter_text;
    bool has_list = true;
    uint8_t required = 0;
    bool has_rest = false;
    bool rest_keywords = false;
    // Parameters other than the rest parameter, counted when the table is made: every call of
    // the member binds against it.
    uint8_t non_rest = 0;

    EntryParameters parameters() const;
    size_t non_rest_count() const { return non_rest; }
};

struct MemberInfo {
    const BuiltinEntry* entry = nullptr;
    FunctionFamily family = FunctionFamily::None;
};

// Registry module index: 0 math, 1 color, 2 list, 3 map, 4 selector, 5 string, 6 meta.
std::optional<uint8_t> is_builtin_module_name(std::string_view module);
std::span<const BuiltinEntry> module_members(uint8_t registry_index);
// Exact names; the caller has already turned "_" into "-".
const BuiltinEntry* lookup_global_builtin(std::string_view name);
std::optional<MemberInfo> lookup_module_member(uint8_t registry_index, std::string_view member);
// The 110 names that count as global built-in functions, in their fixed order.
std::span<const std::string_view> global_function_names();
size_t global_entry_count();

// The sass:meta members that read the evaluator's scopes (variables, functions, mixins, modules,
// content) rather than only their arguments.
bool needs_evaluator(std::string_view meta_member);

// The module function that replaces a global built-in name ("_" read as "-"), or none.
std::optional<std::string_view> module_suggestion_for_global(std::string_view name);

// The variables of a built-in module in their order (only sass:math has any).
struct ModuleVariable {
    std::string_view name;
    double value;
};
std::span<const ModuleVariable> module_variables(std::string_view module);
std::optional<double> module_variable(std::string_view module, std::string_view name);

}  // namespace lirra::builtins
