// The sass:meta functions that read the evaluator's state: function references and their
// invocation (get-function, call), argument-list keywords, content-exists and the listings of
// modules.
#include <algorithm>

#include "util/purity.h"
#include "builtins/library.h"
#include "eval/modules.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::eval::meta {
namespace {

using value::Value;

// A reference's module_id is an index into this table: module_id_by_name gives the id when the
// reference is made, and invoke_function_ref turns it back into a name here. The order must
// therefore match those ids: 3 is "math", 4 is "meta". An id past the end selects lookup by plain
// name.
constexpr std::string_view kModuleById[] = {"color", "list",     "map",   "math",
                                            "meta",  "selector", "string"};

// The positional list is tried first and the named list after it, so with two positional arguments
// arg(a, 2, "module") can be met by name alone. A null pointer means the argument was not passed;
// a passed Sass null comes back as a pointer to a null value, which callers test separately. The
// pointer is borrowed from `a`.
const Value* arg(const CallArguments& a, size_t index, std::string_view name) {
    if (a.positional.size() > index) return &a.positional[index];
    for (const auto& [n, v] : a.named)
        if (n == name) return &v;
    return nullptr;
}

CompileError missing(std::string_view name, SourceSpan span) {
    return diag::error_at("Missing argument $" + std::string(name) + ".", span);
}

// Null and false are the falsy values; 0, an empty string and an empty list all count as true.
bool truthy(const Value& v) {
    if (v.is_null()) return false;
    if (const auto* b = v.as<value::Boolean>()) return b->value;
    return true;
}

// These functions word their own arity message: always "were".
std::optional<CompileError> own_arity(size_t allowed, const CallArguments& a, SourceSpan span) {
    // Positional arguments alone are counted. With allowed 1 and two passed, the text is "Only 1
    // argument allowed, but 2 were passed."; if a named argument came along as well, it reads
    // "Only 1 positional argument allowed, but 2 were passed."
    if (a.positional.size() <= allowed) return std::nullopt;
    return diag::error_at("Only " + std::to_string(allowed) + " " +
                              (a.named.empty() ? "" : "positional ") +
                              (allowed == 1 ? "argument" : "arguments") + " allowed, but " +
                              std::to_string(a.positional.size()) + " were passed.",
                          span);
}

// A module named by a meta function's $module: a user module, or a built-in module's name.
struct ResolvedModule {
    // Set for a user module and null for a built-in one, in which case `builtin` holds the name.
    // Callers test this field first to choose between the two.
    SharedModule user;
    std::string builtin;
};

// A string names a namespace; a module reference names its module.
Result<ResolvedModule> resolve_module_argument(const Evaluator& ev, const Value& v,
                                               SourceSpan span) {
    // User modules are looked up before built-in ones. A handle that as_module does not accept is
    // passed over, and the search goes on to the built-in namespaces, so the static cast below is
    // reached with a real Module. The cast pointer shares ownership and keeps the module alive for
    // as long as the result is held.
    if (const auto* s = v.as<value::SassString>()) {
        std::string ns(s->text.view());
        if (const ModuleHandle* h = ev.modules.namespaces->find(ns))
            if (modules::as_module(*h))
                return ResolvedModule{std::static_pointer_cast<const Module>(*h), {}};
        if (const std::string* builtin = ev.modules.builtin_namespaces->find(ns))
            return ResolvedModule{nullptr, *builtin};
        return diag::error_at("There is no module with namespace \"" + ns + "\".", span);
    }
    if (const auto* m = v.as<value::ModuleRef>()) {
        // A reference made by get_module carries either `user` or `builtin_name`, and is read back
        // in that order. A reference with no record drops through to the type error below.
        if (m->module && m->module->user && modules::as_module(m->module->user))
            return ResolvedModule{std::static_pointer_cast<const Module>(m->module->user), {}};
        if (m->module) return ResolvedModule{nullptr, m->module->builtin_name};
    }
    return diag::error_at("$module: " + value::inspect_for_message(v) +
                              " is neither a string nor a module reference.",
                          span);
}

// A null callable marks a function that has no user body. invoke_function_ref then goes by the
// other fields: plain_css writes a CSS call, a known module_id picks the module, and otherwise the
// name is looked up.
Value function_ref(std::string name, std::shared_ptr<const value::CallableBase> callable,
                   bool plain_css, uint8_t module_id) {
    return Value(value::FunctionRef{std::move(name), std::move(callable), plain_css, module_id});
}

// Lookup by plain name accepts these names even when find_global_function has no entry for them.
// The caller passes the hyphenated form, so get_function matches as "get-function".
bool special_name(std::string_view n) {
    static constexpr std::string_view kSpecial[] = {
        "call",           "keywords",        "get-function",    "mixin-exists",
        "content-exists", "function-exists", "variable-exists", "global-variable-exists"};
    for (std::string_view s : kSpecial)
        if (s == n) return true;
    return false;
}

// A function by plain name: the scopes, then the modules used without a namespace, then the
// global built-ins. Empty when nothing has the name.
Result<std::optional<Value>> lookup_function_by_name(const Evaluator& ev, std::string_view name,
                                                     SourceSpan span) {
    // There are three outcomes to tell apart: an error for an ambiguous name, an empty optional
    // for an unknown one, and a reference. The hyphenated form serves the built-in lookups, while
    // the scopes and the user modules are given the name as written.
    std::string normalized = util::underscores_to_hyphens(name);
    if (auto local = scope::find_local_function(ev, name))
        return std::optional<Value>(function_ref(std::string(name), local, false, value::kNoModule));
    // A name with a leading "-" or "_" is private to its module, so modules used without a
    // namespace are not searched for it. The scopes above and the global built-ins below still
    // are.
    if (!name.starts_with('-') && !name.starts_with('_')) {
        auto matches = find_member_in_global_modules(ev, normalized, 0);
        auto user = modules::find_in_global_user_modules(ev, name, 0);
        if (matches.size() + user.size() > 1)
            return diag::error_at("This function is available from multiple global modules.",
                                  span);
        // Past the check above at most one of the two lists has an entry, so one user match and
        // one built-in match have already been refused as ambiguous.
        if (user.size() == 1)
            return std::optional<Value>(function_ref(
                std::string(name), modules::module_function(*user[0], name), false,
                value::kNoModule));
        // A match pairs the module's name with the member's name there. The reference takes that
        // member name, which can differ from the one asked for, and the module's id, so that a
        // later call reaches the same module.
        if (matches.size() == 1)
            return std::optional<Value>(function_ref(matches[0].second, nullptr, false,
                                                     builtins::module_id_by_name(matches[0].first)));
    }
    // No module id is stored here, so the call will try call_meta_function and then the built-ins
    // by name.
    if (builtins::find_global_function(normalized) || special_name(normalized))
        return std::optional<Value>(function_ref(normalized, nullptr, false, value::kNoModule));
    return std::optional<Value>();
}

CompileError not_found(std::string_view kind, std::string_view name, SourceSpan span) {
    return diag::error_at(std::string(kind) + " not found: " + value::quoted_string_text(name),
                          span);
}

Result<Value> get_function(const Evaluator& ev, const CallArguments& a, SourceSpan span) {
    if (auto e = own_arity(3, a, span)) return std::move(*e);
    const Value* name = arg(a, 0, "name");
    if (!name) return missing("name", span);
    const auto* s = name->as<value::SassString>();
    if (!s) return builtins::argument_type_error("name", *name, "string", span);
    std::string text(s->text.view());
    // $module is third because $css stands between it and $name; function_exists, which has no
    // $css, reads it at index 1. An explicit null counts as not given.
    const Value* module = arg(a, 2, "module");
    if (module && !module->is_null()) {
        Result<ResolvedModule> m = resolve_module_argument(ev, *module, span);
        if (!m) return std::move(m).error();
        std::string normalized = util::underscores_to_hyphens(text);
        if (const SharedModule& user = m.value().user) {
            // A private member is reported as not found, in the same words as a missing one, even
            // though the module may define it.
            if (text.starts_with('-') || text.starts_with('_'))
                return not_found("Function", text, span);
            if (auto f = modules::module_function(*user, text))
                return function_ref(text, f, false, value::kNoModule);
            // The module may also forward members of built-in modules. Kind 0 asks for functions
            // here, as 1 does for mixins and 2 for variables in the other lookups. The first match
            // gives the module in `first` and the member's own name in `second`.
            auto forwarded = modules::forwarded_builtin_members(*user, text, 0);
            if (forwarded.empty()) return not_found("Function", text, span);
            return function_ref(forwarded[0].second, nullptr, false,
                                builtins::module_id_by_name(forwarded[0].first));
        }
        if (!builtins::module_has_member(m.value().builtin, normalized))
            return not_found("Function", text, span);
        return function_ref(normalized, nullptr, false,
                            builtins::module_id_by_name(m.value().builtin));
    }
    const Value* css = arg(a, 1, "css");
    // With a true $css nothing is looked up: any name yields a reference, and calling it writes a
    // plain CSS function call, even where a Sass function has the same name.
    if (css && truthy(*css)) return function_ref(text, nullptr, true, value::kNoModule);
    Result<std::optional<Value>> found = lookup_function_by_name(ev, text, span);
    if (!found) return std::move(found).error();
    if (!found.value()) return not_found("Function", text, span);
    return std::move(*found.value());
}

Result<Value> function_exists(const Evaluator& ev, const CallArguments& a, SourceSpan span) {
    if (auto e = own_arity(2, a, span)) return std::move(*e);
    const Value* name = arg(a, 0, "name");
    if (!name) return missing("name", span);
    const auto* s = name->as<value::SassString>();
    if (!s) return builtins::argument_type_error("name", *name, "string", span);
    std::string text(s->text.view());
    const Value* module = arg(a, 1, "module");
    if (module && !module->is_null()) {
        Result<ResolvedModule> m = resolve_module_argument(ev, *module, span);
        if (!m) return std::move(m).error();
        if (const SharedModule& user = m.value().user)
            return value::make_bool(modules::module_function(*user, text) ||
                                    !modules::forwarded_builtin_members(*user, text, 0).empty());
        return value::make_bool(builtins::module_has_member(m.value().builtin, text));
    }
    // A name found in several global modules is an error here too, not a true result.
    Result<std::optional<Value>> found = lookup_function_by_name(ev, text, span);
    if (!found) return std::move(found).error();
    return value::make_bool(found.value().has_value());
}

// `kind` selects the listing: 0 for functions, 1 for mixins, anything else for variables. The
// result is a map from name to function reference, mixin reference or variable value.
Result<Value> module_members(const Evaluator& ev, const CallArguments& a, int kind,
                             SourceSpan span) {
    if (auto e = own_arity(1, a, span)) return std::move(*e);
    const Value* module = arg(a, 0, "module");
    if (!module) return missing("module", span);
    Result<ResolvedModule> m = resolve_module_argument(ev, *module, span);
    if (!m) return std::move(m).error();
    // Borrowed from `m`, which lives to the end of the function. It is empty for a user module,
    // whose branch returns before the name is needed.
    const std::string& name = m.value().builtin;
    std::vector<value::ValuePair> entries;
    if (const SharedModule& user = m.value().user) {
        // Public names only, sorted by bytes, keyed with "-" for "_".
        std::vector<std::string> names;
        if (kind == 0)
            for (const auto& [n, _] : user->functions->entries) names.push_back(n);
        else if (kind == 1)
            for (const auto& [n, _] : user->mixins->entries) names.push_back(n);
        else
            user->variables->entries.for_each(
                [&](std::string_view n, const Value&) { names.emplace_back(n); });
        std::erase_if(names, [](const std::string& n) {
            return n.starts_with('-') || n.starts_with('_');
        });
        // The tables' own iteration order would otherwise show in the map. Sorting comes before
        // the names are turned into keys, because each name as stored is still needed to look its
        // member up in the module.
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            Value key = value::make_string(util::underscores_to_hyphens(n), true);
            if (kind == 0) {
                entries.emplace_back(key, function_ref(n, modules::module_function(*user, n), false,
                                                       value::kNoModule));
            } else if (kind == 1) {
                entries.emplace_back(key, Value(value::MixinRef{util::Box<value::MixinRecord>(
                                              value::MixinRecord{n, modules::module_mixin(*user, n)})}));
            } else {
                // A name without a slot is listed with a null value rather than left out, so the
                // keys still cover all the public names collected above.
                const Value* v = modules::module_variable_slot(*user, n);
                entries.emplace_back(key, v ? *v : value::null_value());
            }
        }
        return value::make_map(std::move(entries));
    }
    // Stored in each function reference below, so that calling an entry of the map goes to this
    // module and not to a global function of the same name.
    const uint8_t id = builtins::module_id_by_name(name);
    if (kind == 0) {
        if (auto index = builtins::is_builtin_module_name(name))
            for (const builtins::BuiltinEntry& e : builtins::module_members(*index)) {
                // get-module is kept out of the listing, though call_meta_function still answers
                // to it.
                if (name == "meta" && e.name == "get-module") continue;
                entries.emplace_back(value::make_string(e.name, true),
                                     function_ref(std::string(e.name), nullptr, false, id));
            }
    } else if (kind == 1) {
        // Of the built-in modules, meta alone lists mixins here; any other gives an empty map. The
        // null callable marks them as built in, and the name in the record tells which one is
        // meant.
        if (name == "meta")
            for (std::string_view mixin : {"load-css", "apply"})
                entries.emplace_back(
                    value::make_string(mixin, true),
                    Value(value::MixinRef{util::Box<value::MixinRecord>(
                        value::MixinRecord{std::string(mixin), nullptr})}));
    } else {
        for (const builtins::ModuleVariable& v : builtins::module_variables(name))
            entries.emplace_back(value::make_string(v.name, true),
                                 Value(value::Number{{}, v.value}));
    }
    return value::make_map(std::move(entries));
}

Result<Value> keywords(const CallArguments& a, SourceSpan span) {
    const Value* args = arg(a, 0, "args");
    if (!args) return missing("args", span);
    const auto* list = args->as<value::SassList>();
    // An ordinary list has no keywords and is refused like a value of any other type. An argument
    // list that received no named arguments can still pass, giving an empty map.
    if (!list || !list->keywords)
        return diag::error_at("$args: " + value::inspect(*args) +
                                  " is not an argument list.",
                              span);
    // The pairs are copied because the argument list is borrowed and stays in use by its holder.
    return value::make_map(std::vector<value::ValuePair>(*list->keywords));
}

Result<Value> content_exists(const Evaluator& ev, const CallArguments& a, SourceSpan span) {
    if (auto e = own_arity(0, a, span)) return std::move(*e);
    // The last entry is the innermost running callable, and 1 stands for a mixin. A function
    // called from within a mixin is thus refused, since its own kind is then on top.
    if (ev.callable_kinds.empty() || ev.callable_kinds.back() != 1)
        return diag::error_at("content-exists() may only be called within a mixin.", span);
    // The entry on top may have a null block, so the presence of an entry alone does not answer
    // the question.
    return value::make_bool(!ev.content_stack.empty() && ev.content_stack.back().block);
}

// $name (a string) and, where accepted, a resolved built-in $module.
struct NameAndModule {
    // Kept as the stylesheet wrote it; callers turn underscores into hyphens where their lookup
    // needs that.
    std::string name;
    // Empty when $module is absent or null. Otherwise it holds a user or a built-in module,
    // already resolved.
    std::optional<ResolvedModule> module;
};
Result<NameAndModule> parse_name_and_module(const Evaluator& ev, const CallArguments& a,
                                            bool module_accepted, SourceSpan span) {
    // A function that takes no $module allows one argument, so variable-exists(a, b) fails with
    // "Only 1 argument allowed, but 2 were passed."
    if (auto e = own_arity(module_accepted ? 2 : 1, a, span)) return std::move(*e);
    const Value* name = arg(a, 0, "name");
    if (!name) return missing("name", span);
    const auto* s = name->as<value::SassString>();
    if (!s) return builtins::argument_type_error("name", *name, "string", span);
    NameAndModule out{std::string(s->text.view()), std::nullopt};
    if (module_accepted)
        if (const Value* module = arg(a, 1, "module"); module && !module->is_null()) {
            Result<ResolvedModule> m = resolve_module_argument(ev, *module, span);
            if (!m) return std::move(m).error();
            out.module = std::move(m).value();
        }
    return out;
}

Result<Value> variable_exists(const Evaluator& ev, const CallArguments& a, bool global_only,
                              SourceSpan span) {
    Result<NameAndModule> p = parse_name_and_module(ev, a, global_only, span);
    if (!p) return std::move(p).error();
    const std::string name = util::underscores_to_hyphens(p.value().name);
    // The read is noted before the search and whatever its outcome, so a memoized result also
    // depends on a variable that does not exist yet. With a $module the scopes are not consulted;
    // call_meta_function keeps such calls out of the memo instead.
    if (!p.value().module) note_global_read(ev, name);
    if (const auto& m = p.value().module) {
        if (m->user)
            return value::make_bool(modules::module_variable_slot(*m->user, name) ||
                                    !modules::forwarded_builtin_members(*m->user, name, 2).empty());
        return value::make_bool(builtins::module_variable(m->builtin, name).has_value());
    }
    if (global_only) {
        // The first scope is the top level; the others are nested in it and do not count for
        // global-variable-exists.
        if (!ev.var_scopes.empty() && ev.var_scopes.front()->entries.find(name))
            return value::make_bool(true);
    } else {
        for (const auto& table : ev.var_scopes)
            if (table->entries.find(name)) return value::make_bool(true);
    }
    // One test covers both private spellings, because the name is hyphenated already: "_x" has
    // become "-x". The scopes were searched first, so a private variable of the running stylesheet
    // is still found.
    if (name.starts_with('-')) return value::make_bool(false);
    auto found = find_member_in_global_modules(ev, name, 2);
    auto user = modules::find_in_global_user_modules(ev, name, 2);
    if (found.size() + user.size() > 1)
        return diag::error_at("This variable is available from multiple global modules.", span);
    // More than one match was refused above, so the sum is 0 or 1 here.
    return value::make_bool(found.size() + user.size() == 1);
}

// A null callable stands for a built-in mixin, known by its name alone; accepts_content relies on
// this.
Value mixin_ref(std::string name, std::shared_ptr<const value::CallableBase> callable) {
    return Value(value::MixinRef{
        util::Box<value::MixinRecord>(value::MixinRecord{std::move(name), std::move(callable)})});
}

// A mixin by name: the scopes, then the modules used without a namespace. Empty when none.
Result<std::optional<Value>> lookup_mixin(const Evaluator& ev, const std::string& name,
                                          SourceSpan span) {
    // The scopes are searched by the hyphenated name, while the reference keeps the name as
    // written. A mixin in scope hides those of the global modules, so no ambiguity is reported for
    // it.
    const std::string normalized = util::underscores_to_hyphens(name);
    if (auto local = scope::find_mixin_by_name(ev.mixin_scopes, normalized))
        return std::optional<Value>(mixin_ref(name, local));
    if (name.starts_with('-') || name.starts_with('_')) return std::optional<Value>();
    auto found = find_member_in_global_modules(ev, normalized, 1);
    auto user = modules::find_in_global_user_modules(ev, name, 1);
    if (found.size() + user.size() > 1)
        return diag::error_at("This mixin is available from multiple global modules.", span);
    if (user.size() == 1)
        return std::optional<Value>(mixin_ref(name, modules::module_mixin(*user[0], name)));
    // A built-in mixin takes the name its module gives it, not the one asked for.
    if (found.size() == 1) return std::optional<Value>(mixin_ref(found[0].second, nullptr));
    return std::optional<Value>();
}

Result<Value> mixin_exists(const Evaluator& ev, const CallArguments& a, SourceSpan span) {
    Result<NameAndModule> p = parse_name_and_module(ev, a, true, span);
    if (!p) return std::move(p).error();
    if (const auto& m = p.value().module) {
        if (m->user)
            return value::make_bool(
                modules::module_mixin(*m->user, p.value().name) ||
                !modules::forwarded_builtin_members(*m->user, p.value().name, 1).empty());
        return value::make_bool(builtins::module_has_mixin(m->builtin, p.value().name));
    }
    Result<std::optional<Value>> found = lookup_mixin(ev, p.value().name, span);
    if (!found) return std::move(found).error();
    return value::make_bool(found.value().has_value());
}

Result<Value> get_mixin(const Evaluator& ev, const CallArguments& a, SourceSpan span) {
    Result<NameAndModule> p = parse_name_and_module(ev, a, true, span);
    if (!p) return std::move(p).error();
    const std::string& name = p.value().name;
    if (const auto& m = p.value().module) {
        const std::string normalized = util::underscores_to_hyphens(name);
        if (m->user) {
            // Private mixins count as not found, as private functions do in get_function.
            if (name.starts_with('-') || name.starts_with('_')) return not_found("Mixin", name, span);
            if (auto mx = modules::module_mixin(*m->user, name)) return mixin_ref(name, mx);
            auto forwarded = modules::forwarded_builtin_members(*m->user, name, 1);
            if (forwarded.empty()) return not_found("Mixin", name, span);
            return mixin_ref(forwarded[0].second, nullptr);
        }
        if (!builtins::module_has_mixin(m->builtin, normalized))
            return not_found("Mixin", name, span);
        return mixin_ref(normalized, nullptr);
    }
    Result<std::optional<Value>> found = lookup_mixin(ev, name, span);
    if (!found) return std::move(found).error();
    if (!found.value()) return not_found("Mixin", name, span);
    return std::move(*found.value());
}

// A user mixin accepts a content block when its body has @content anywhere; of the built-in
// mixins only meta.apply passes one on.
Result<Value> accepts_content(const CallArguments& a, SourceSpan span) {
    const Value* mixin = arg(a, 0, "mixin");
    if (!mixin) return missing("mixin", span);
    const auto* ref = mixin->as<value::MixinRef>();
    if (!ref)
        return diag::error_at("$mixin: " + value::inspect(*mixin) + " is not a mixin reference.",
                              span);
    if (ref->record->callable) {
        // A callable that is not a UserCallable gives a null pointer here, and the answer is then
        // false rather than an error.
        const auto* user = dynamic_cast<const UserCallable*>(ref->record->callable.get());
        return value::make_bool(user && mixin_has_content_rule(user->declaration()));
    }
    return value::make_bool(ref->record->name == "apply");
}

Result<Value> get_module(const Evaluator& ev, const CallArguments& a, SourceSpan span) {
    const Value* module = arg(a, 0, "module");
    if (!module) return missing("module", span);
    // A module reference is returned unchanged, so applying the function twice gives the same
    // reference and no second record.
    if (module->kind() == value::ValueKind::ModuleRef) return *module;
    Result<ResolvedModule> m = resolve_module_argument(ev, *module, span);
    if (!m) return std::move(m).error();
    // One of `user` and `builtin_name` is filled in, and resolve_module_argument later reads the
    // module back from them. Holding `user` in the record keeps that module alive with the
    // reference.
    auto record = std::make_shared<value::ModuleRecord>();
    if (m.value().user) {
        record->user = m.value().user;
        record->name = m.value().user->default_namespace;
    } else {
        record->builtin_name = m.value().builtin;
        record->name = m.value().builtin;
    }
    return Value(value::ModuleRef{std::move(record)});
}

}  // namespace

// The target is chosen in a fixed order: the user's callable, a plain CSS call, the module given
// by the id, then the global names. A reference with a callable never reaches the later steps,
// whatever its other fields say.
Result<Value> invoke_function_ref(Evaluator& ev, const value::FunctionRef& ref,
                                  CallArguments args, SourceSpan span) {
    if (ref.callable) {
        const auto* callable = dynamic_cast<const UserCallable*>(ref.callable.get());
        if (!callable) return diag::error_at("Undefined function.", span);
        return control_flow::call_user_function(ev, *callable, std::move(args), span);
    }
    // Done after the branch for user functions, which therefore receive their arguments
    // unconverted; the plain CSS and built-in calls below get the converted values.
    for (Value& v : args.positional) v = expr::plain_value(std::move(v));
    for (auto& [n, v] : args.named) v = expr::plain_value(std::move(v));
    if (ref.plain_css) return builtins::plain_css_call(ref.name, args.positional, args.named, span);
    if (ref.module_id < std::size(kModuleById)) {
        std::string_view module = kModuleById[ref.module_id];
        // Meta functions that need the evaluator are tried first. An empty result means the name
        // was not handled, and the call goes on with the same `args`, so call_meta_function must
        // leave them intact in that case.
        if (module == "meta")
            if (auto out = call_meta_function(ev, ref.name, args, span)) return std::move(*out);
        return builtins::call_module_function(module, ref.name, args.positional, args.named, span);
    }
    if (auto out = call_meta_function(ev, ref.name, args, span)) return std::move(*out);
    return builtins::call_builtin_by_name(ref.name, args.positional, args.named, span);
}

// An empty optional tells the caller to look elsewhere; a Result inside it, even an error, is
// final. `a` is taken by reference and read without being changed, since the caller uses it again
// after an empty return.
std::optional<Result<Value>> call_meta_function(Evaluator& ev, std::string_view name,
                                                CallArguments& a, SourceSpan span) {
    using R = std::optional<Result<Value>>;
    if (!builtins::needs_evaluator(name)) return std::nullopt;
    // What these find depends on more than their arguments: no memo takes the call's result.
    // Whether a variable or function exists outside a module is known from what a function's
    // memo already watches: the top-level variables it read (the name is noted as read) and the
    // definitions and module runs.
    const bool module_given = (name == "global-variable-exists" || name == "function-exists") &&
                              arg(a, 1, "module") && !arg(a, 1, "module")->is_null();
    // function-exists("f") is watched, but function-exists("f", "m") is not: with a module given,
    // the answer depends on that module's members, and the call is noted as context dependent
    // below.
    const bool watched = !module_given && (name == "variable-exists" ||
                                           name == "global-variable-exists" ||
                                           name == "function-exists");
    // keywords and accepts-content work from their arguments alone. call adds no note of its own:
    // if its target is a meta function, invoke_function_ref comes back through here and that
    // function's own rule applies.
    if (name != "keywords" && name != "accepts-content" && name != "call" && !watched)
        util::note_context_dependent_result();
    if (name == "variable-exists") return R(variable_exists(ev, a, false, span));
    if (name == "global-variable-exists") return R(variable_exists(ev, a, true, span));
    if (name == "mixin-exists") return R(mixin_exists(ev, a, span));
    if (name == "get-mixin") return R(get_mixin(ev, a, span));
    if (name == "get-function") return R(get_function(ev, a, span));
    if (name == "function-exists") return R(function_exists(ev, a, span));
    if (name == "content-exists") return R(content_exists(ev, a, span));
    if (name == "module-functions") return R(module_members(ev, a, 0, span));
    if (name == "module-mixins") return R(module_members(ev, a, 1, span));
    if (name == "module-variables") return R(module_members(ev, a, 2, span));
    const builtins::BuiltinEntry* entry = nullptr;
    if (auto info = builtins::lookup_module_member(6, name)) entry = info->entry;
    // The functions dispatched above check their own arguments. Those below are checked against
    // their declared parameters first, so this must stay between the two groups.
    if (entry)
        if (Status st = builtins::bind_builtin_arguments(*entry, a.positional.size(), a.named, span);
            !st)
            return R(std::move(st).error());
    if (name == "keywords") return R(keywords(a, span));
    if (name == "accepts-content") return R(accepts_content(a, span));
    if (name == "get-module") return R(get_module(ev, a, span));
    if (name == "call") {
        const Value* fn = !a.positional.empty() ? &a.positional[0] : arg(a, 0, "function");
        if (!fn) return R(missing("function", span));
        // A copy, so that the callable or string read from it below stays alive until the nested
        // call returns.
        const Value target = *fn;
        CallArguments rest;
        // The function itself is not passed on. call(f, 1, 2) starts at 1 and leaves 1 and 2;
        // call($function: f, $x: 1) has no positional arguments, and the loop below keeps just $x.
        for (size_t i = a.positional.empty() ? 0 : 1; i < a.positional.size(); ++i)
            rest.positional.push_back(a.positional[i]);
        for (const auto& [n, v] : a.named)
            if (n != "function") rest.named.emplace_back(n, v);
        if (const auto* ref = target.as<value::FunctionRef>())
            return R(invoke_function_ref(ev, *ref, std::move(rest), span));
        if (const auto* s = target.as<value::SassString>()) {
            const std::string text(s->text.view());
            // The warning comes before the lookup, so it is given even when the name turns out to
            // be ambiguous or unknown.
            warn_deprecation(ev, diag::call_string_deprecation(text), span);
            Result<std::optional<Value>> found = lookup_function_by_name(ev, text, span);
            if (!found) return R(std::move(found).error());
            if (found.value()) {
                const Value ref = std::move(*found.value());
                return R(invoke_function_ref(ev, *ref.as<value::FunctionRef>(), std::move(rest),
                                             span));
            }
            // An unknown name is not an error yet. With no callable and no module id, the call
            // ends at call_builtin_by_name, which decides what becomes of the name.
            return R(invoke_function_ref(ev, value::FunctionRef{text, nullptr, false,
                                                                value::kNoModule},
                                         std::move(rest), span));
        }
        return R(diag::error_at("$function: " + value::inspect_for_message(target) +
                                    " is not a function reference.",
                                span));
    }
    return std::nullopt;
}

}  // namespace lirra::eval::meta
