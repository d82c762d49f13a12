// @use of the built-in modules ("sass:math" and the others): the namespace they are bound to, or
// the list of modules used without a namespace, and the lookups of members those modules offer.
#include <algorithm>

#include "builtins/dispatch.h"
#include "eval/modules.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

// Copy-on-write: when another holder shares the object, the pointer is first moved to a private
// copy, so the other holders keep the old contents. It must not be null, since it is dereferenced
// either way.
template <class T>
T& writable(std::shared_ptr<T>& shared) {
    if (shared.use_count() > 1) shared = std::make_shared<T>(*shared);
    return *shared;
}

}  // namespace

// A URL without the "sass:" prefix goes to evaluate_use_of_file. For "sass:math" the five prefix
// characters are cut off, and "math" is both the module name and the default namespace.
EvalOutcome evaluate_use_rule(Evaluator& ev, const ast::Statement::UseRule& rule,
                              std::span<const std::string> parents, OutputTarget& target) {
    const SourceSpan span{rule.line, rule.column, rule.length};
    if (!rule.url.starts_with("sass:"))
        return modules::evaluate_use_of_file(ev, rule, parents, target);
    std::string module = rule.url.substr(5);
    if (builtins::module_id_by_name(module) == builtins::kNoBuiltinModule)
        return diag::error_at("Can't find stylesheet to import.", span);
    if (!rule.configuration.empty())
        return diag::error_at("Built-in modules can't be configured.", span);
    // Returns before the namespace check, so a module used this way can't clash with a namespace.
    // The search keeps a repeated rule from listing it twice.
    if (rule.is_global) {
        std::vector<std::string>& globals = writable(ev.modules.global_builtin_modules);
        if (std::find(globals.begin(), globals.end(), module) == globals.end())
            globals.push_back(module);
        return ok_status();
    }
    std::string ns = rule.ns.value_or(module);
    // This has to come before the insert, as register_namespace itself binds nothing.
    if (Status st = modules::register_namespace(ev, ns, span); !st) return st;
    writable(ev.modules.builtin_namespaces).insert(std::move(ns), std::move(module));
    return ok_status();
}

}  // namespace lirra::eval

namespace lirra::eval::modules {

// Checks that ns is free and leaves the binding to the caller. Built-in modules and files share
// one set of names, so both tables are searched.
Status register_namespace(Evaluator& ev, const std::string& ns, SourceSpan span) {
    if (ev.modules.builtin_namespaces->contains(ns) || ev.modules.namespaces->contains(ns))
        return diag::error_at("There's already a module with namespace \"" + ns + "\".", span);
    return ok_status();
}

}  // namespace lirra::eval::modules

namespace lirra::eval::meta {

// Pairs each offering module with the hyphenated member name, directly used modules first. Kind 1
// looks for mixins; other kinds use module_has_member, with its extra flag set unless kind is 0.
std::vector<std::pair<std::string, std::string>> find_member_in_global_modules(
    const Evaluator& ev, std::string_view name, int kind) {
    std::vector<std::pair<std::string, std::string>> out;
    if (ev.modules.global_builtin_modules->empty() && ev.modules.global_modules->empty())
        return out;
    std::string member = util::underscores_to_hyphens(name);
    auto offers = [&](const std::string& module) {
        switch (kind) {
            case 0:
                return builtins::module_has_member(module, member);
            case 1:
                return builtins::module_has_mixin(module, member);
            default:
                return builtins::module_has_member(module, member, true);
        }
    };
    for (const std::string& module : *ev.modules.global_builtin_modules) {
        if (!offers(module)) continue;
        bool seen = false;
        for (const auto& [m, _] : out) seen = seen || m == module;
        if (!seen) out.emplace_back(module, member);
    }
    // Built-in modules that the modules used without a namespace forward.
    for (const ModuleHandle& handle : *ev.modules.global_modules)
        if (const Module* m = modules::as_module(handle))
            for (auto& match : modules::forwarded_builtin_members(*m, member, kind)) {
                bool seen = false;
                // A module already found above counts once, even if a forward reaches it again.
                for (const auto& [b, _] : out) seen = seen || b == match.first;
                if (!seen) out.push_back(std::move(match));
            }
    return out;
}

}  // namespace lirra::eval::meta
