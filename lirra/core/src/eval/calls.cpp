// Function calls: what a written call means and who computes it. The candidates, in a fixed
// order: plain CSS text (in plain-CSS stylesheets), user-defined functions, the Sass if(), the
// calculation forms of the CSS math functions, the meta functions, members of built-in modules
// used without a namespace, host functions and the global built-ins; a name nobody claims is
// written back as a plain CSS function call. The classification of the name is made once per
// call node and kept in the node.
#include "arena/arena.h"
#include "builtins/color_ext/adjusters.h"
#include "builtins/library.h"
#include "diag/warnings.h"
#include "eval/modules.h"
#include "util/fault.h"
#include "util/text.h"
#include "value/predicates.h"
#include "value/text_forms.h"

namespace lirra::eval::modules {
// A member of a built-in module, called with arguments still to evaluate; `info`, when given,
// is the registry's entry of the member (`member` has "-" for "_").
Result<value::Value> call_builtin_member(Evaluator& ev, std::string_view builtin,
                                         std::string_view member,
                                         const std::optional<builtins::MemberInfo>* info,
                                         std::span<const ast::Argument> arguments,
                                         SourceSpan span);
}  // namespace lirra::eval::modules

namespace lirra::eval::expr {

// What a called name is, worked out on the first evaluation of its node. The flags every call
// reads come first, next to the slot's kept function, so that a call touches one line of them.
struct FunctionNameInfo {
    builtins::FunctionFamily family = builtins::FunctionFamily::None;
    bool starts_with_dashes = false;
    bool is_private = false;
    bool is_if = false;
    bool is_calc = false;
    bool is_calc_size = false;
    bool rest_checked = false;  // log, pow, clamp, hypot, atan2
    bool css_math = false;      // sin ... rem: calculation forms first
    bool is_clamp = false;
    bool is_abs = false;
    bool is_round = false;
    bool is_min_or_max = false;
    bool is_alpha = false;
    bool global_builtin = false;
    bool meta_special = false;
    bool is_feature_exists = false;
    // Global built-ins whose calls can raise a colour-function deprecation, or be a CSS filter.
    bool color_deprecation_name = false;
    bool css_filter_name = false;
    // The registry's entry of a global built-in name, looked up once: the registry lives as
    // long as the process and never changes once built.
    const builtins::BuiltinEntry* builtin_entry = nullptr;
    std::string local_key;                  // the name's normal form (escapes read too)
    std::optional<std::string> normalized;  // with "-" for "_"; none when the name has no "_"
};

}  // namespace lirra::eval::expr

namespace lirra::ast {
struct CallSlot {
    // What the name found among the function scopes when all but the outermost were empty: the
    // function (none: a built-in or CSS name) and the stamp of the outermost table then.
    struct LocalFunction {
        uint64_t stamp = 0;  // no table has 0
        const eval::UserCallable* found = nullptr;
    };
    LocalFunction local_function;
    eval::expr::FunctionNameInfo info;
    // The global built-in call site a compilation's warnings last found known: asked again in
    // the same compilation, from the same stylesheet and module, the check ends at once.
    struct KnownSite {
        uint64_t warnings = 0;  // the warnings' serial; 0 for none
        uintptr_t source = 0;
        // The running stylesheet's URL text: the same block again is the same URL, with no
        // comparison of the texts.
        util::SharedString url;
        std::optional<std::string> ns;
    };
    KnownSite known_site;
    // A namespaced call's built-in member as worked out for the module its namespace named
    // last: the member's name with "-" for "_" and its registry entry (the registry never
    // changes once built).
    struct ModuleMember {
        std::string module;
        std::string member;
        std::optional<builtins::MemberInfo> info;
    };
    std::optional<ModuleMember> module_member;
    // Read from the node's arguments, which never change: whether they are all positional, and
    // whether the call, when it reaches the global built-in of its name, takes none of the
    // special forms on the way (calculations, if(), the alpha filter, the meta functions, the
    // CSS filters).
    bool positional_only = false;
    bool plain_builtin = false;
};
}  // namespace lirra::ast

namespace lirra::eval::expr {

value::Value plain_value(value::Value v) {
    if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
    return v;
}

void make_plain_value(value::Value& v) {
    if (const auto* s = v.as<value::SlashNumber>()) v = value::Value(value::slash_as_number(*s));
}

namespace {

using value::Value;

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && util::to_ascii_lowercase(a) == b;
}

template <size_t N>
bool in(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

FunctionNameInfo classify(std::string_view name) {
    FunctionNameInfo info;
    if (name.find('_') != std::string_view::npos) info.normalized = util::underscores_to_hyphens(name);
    std::string_view n = info.normalized ? std::string_view(*info.normalized) : name;
    info.family = builtins::function_family(n);
    info.local_key = scope::normalize_name(name);
    info.starts_with_dashes = name.starts_with("--");
    info.is_private = name.starts_with('-') || name.starts_with('_');
    info.is_if = name == "if";
    info.is_calc = iequals(name, "calc");
    info.is_calc_size = iequals(name, "calc-size");
    static constexpr std::string_view kRestChecked[] = {"log", "pow", "clamp", "hypot", "atan2"};
    info.rest_checked = in(name, kRestChecked);
    static constexpr std::string_view kCssMath[] = {"sin",  "cos",  "tan",  "asin",  "acos",
                                                    "atan", "atan2", "exp", "log",   "pow",
                                                    "hypot", "sqrt", "sign", "mod",  "rem"};
    std::string lower = util::to_ascii_lowercase(name);
    info.css_math = in(lower, kCssMath);
    info.is_clamp = lower == "clamp";
    info.is_abs = lower == "abs";
    info.is_round = lower == "round";
    info.is_min_or_max = lower == "min" || lower == "max";
    info.is_alpha = n == "alpha";
    info.global_builtin = info.family != builtins::FunctionFamily::None;
    if (info.global_builtin) info.builtin_entry = builtins::lookup_global_builtin(n);
    static constexpr std::string_view kMetaSpecial[] = {
        "call",           "keywords",        "get-function",    "mixin-exists",
        "content-exists", "function-exists", "variable-exists", "global-variable-exists"};
    info.meta_special = in(n, kMetaSpecial);
    info.is_feature_exists = n == "feature-exists";
    info.color_deprecation_name = info.global_builtin && (builtins::color::space_of_channel_function(n) ||
                                                          builtins::color::legacy_adjuster_channel(n));
    info.css_filter_name = n == "invert" || n == "grayscale" || n == "opacity" || n == "saturate";
    return info;
}

bool only_positional(std::span<const ast::Argument> arguments) {
    for (const ast::Argument& a : arguments)
        if (a.name || a.is_rest) return false;
    return true;
}

Value plain(Value v) {
    return plain_value(std::move(v));
}

void make_plain(CallArguments& args) {
    for (Value& v : args.positional) make_plain_value(v);
    for (auto& [name, v] : args.named) make_plain_value(v);
}

// Every argument as a calculation operand; none when one of them fails (the failure is left
// for the ordinary call to report).
std::optional<std::vector<value::CalcOperand>> calculation_operands(
    Evaluator& ev, std::span<const ast::Argument> arguments) {
    std::vector<value::CalcOperand> out;
    out.reserve(arguments.size());
    for (const ast::Argument& a : arguments) {
        Result<value::CalcOperand> o = evaluate_calculation(ev, a.value);
        if (!o) return std::nullopt;
        out.push_back(std::move(o).value());
    }
    return out;
}

bool is_rounding_strategy(const value::CalcOperand& o) {
    const auto* raw = std::get_if<value::CalcRaw>(&o);
    if (!raw) return false;
    std::string lower = util::to_ascii_lowercase(raw->text);
    return lower == "nearest" || lower == "up" || lower == "down" || lower == "to-zero";
}

Result<Value> plain_css_text_call(Evaluator& ev, const ast::Expression::FunctionCall& c) {
    std::string out = c.name + "(";
    for (size_t i = 0; i < c.arguments.size(); ++i) {
        Result<Value> v = evaluate_expression_checked(ev, c.arguments[i].value);
        if (!v) return v;
        if (i) out += ", ";
        value::write_value(v.value(), out, false);
    }
    out += ')';
    return value::make_string(out, false);
}

Result<Value> call_host_function(const host_fn::CustomFunction& fn, CallArguments args,
                                 SourceSpan span) {
    make_plain(args);
    host_fn::Outcome<Value> out =
        host_fn::call_custom_function(fn, std::move(args.positional), std::move(args.named));
    if (auto* e = std::get_if<host_fn::HostError>(&out)) return diag::error_at(e->message, span);
    return plain(std::move(std::get<Value>(out)));
}

const host_fn::CustomFunction* find_named_host_function(const Evaluator& ev,
                                                       std::string_view name) {
    std::string wanted = util::underscores_to_hyphens(name);
    for (const host_fn::CustomFunction& fn : *ev.custom_functions)
        if (util::underscores_to_hyphens(fn.name) == wanted) return &fn;
    return nullptr;
}

// Most compilations have no host functions: the check of that is made inline.
inline const host_fn::CustomFunction* find_host_function(const Evaluator& ev,
                                                         std::string_view name) {
    if (!ev.custom_functions || ev.custom_functions->empty()) return nullptr;
    return find_named_host_function(ev, name);
}

void report_new_global_builtin(Evaluator& ev, ast::CallSlot& slot, std::string_view name,
                               std::optional<std::string_view> module, SourceSpan span);

// Most calls come from a site known already: that check stays small and inline.
inline void report_global_builtin(Evaluator& ev, ast::CallSlot& slot, std::string_view name,
                                  std::optional<std::string_view> module, SourceSpan span) {
    if (!ev.warnings || !ev.report_positions) return;
    // A call site reported before ends the check at once.
    const ast::CallSlot::KnownSite& known = slot.known_site;
    if (known.warnings == ev.warnings->serial() &&
        known.source == reinterpret_cast<uintptr_t>(ev.current_source.view().data()) &&
        (known.url.same_block(ev.current_url) || known.url.view() == ev.current_url.view()) &&
        known.ns == module)
        return;
    report_new_global_builtin(ev, slot, name, module, span);
}

[[gnu::noinline]] void report_new_global_builtin(Evaluator& ev, ast::CallSlot& slot,
                                                 std::string_view name,
                                                 std::optional<std::string_view> module,
                                                 SourceSpan span) {
    const auto source = reinterpret_cast<uintptr_t>(ev.current_source.view().data());
    auto settle = [&] {
        slot.known_site = {ev.warnings->serial(), source, ev.current_url,
                           module ? std::optional<std::string>(*module) : std::nullopt};
    };
    // A site the slot's mark missed is nearly always new to the compilation: the check enters
    // it and tells a known one at the same probe, so it is not looked up first.
    // The capture holds two references: small enough for the function object to keep in place,
    // where a copy of the span would take an allocation per call site.
    diag::WarningSite site{true,
                           ev.in_dependency,
                           ev.current_source.view(),
                           ev.current_url.view(),
                           ev.ascii_excerpts,
                           {},
                           [&ev, &span] { return capture_call_stack(ev, span.line, span.column); }};
    if (builtins::call_global_function(*ev.warnings, site, name, module, span,
                                       &builtins::module_suggestion_for_global))
        settle();
}

}  // namespace

// The colour-function deprecations of a call that returned successfully: the compatibility
// forms of color.alpha/invert/opacity/grayscale and the deprecated channel functions and legacy
// adjusters, each call site and argument set once.
[[gnu::noinline]] void report_color_function(Evaluator& ev, std::string_view name,
                           const std::optional<std::string>& ns, const CallArguments& args,
                           SourceSpan span) {
    if (ns && *ns != "color") return;
    if (!ev.warnings || !ev.report_positions || ev.in_dependency) return;
    std::vector<value::ValuePair> named;
    // A reported call is remembered, so the same call again reports nothing.
    auto seen = [&](uint8_t kind) {
        if (named.size() != args.named.size()) {
            named.reserve(args.named.size());
            for (const auto& [n, v] : args.named) named.emplace_back(value::make_string(n, false), v);
        }
        if (seen_deprecated_call(ev, kind, name, ns, span.line, span.column, args.positional,
                                 named))
            return true;
        ev.warnings->note_unrepeatable();
        return false;
    };
    if (ns && (name == "alpha" || name == "invert" || name == "opacity" || name == "grayscale")) {
        if (auto d = builtins::color::color_compat_deprecation(name, args.positional, args.named))
            if (!seen(1)) warn_deprecation(ev, *d, span);
    }
    if (!builtins::color::space_of_channel_function(name) &&
        !builtins::color::legacy_adjuster_channel(name))
        return;
    if (!ns && !builtins::find_global_function(name)) return;
    if (!builtins::color::has_color_function_deprecation(name, args.positional, args.named) ||
        seen(2))
        return;
    // Most of these are past the repetition limit: their text is built only when it may be written.
    diag::WarningSite site{true, ev.in_dependency, ev.current_source.view(), ev.current_url.view(),
                           ev.ascii_excerpts, {},
                           [&ev, &span] { return capture_call_stack(ev, span.line, span.column); }};
    ev.warnings->warn_built_deprecation(
        site, diag::deprecation_id::kColorFunctions,
        [&] {
            return *builtins::color::color_function_deprecation(name, ns.has_value(),
                                                                args.positional, args.named);
        },
        span);
}

bool contains_operation_kind(const ast::Expression& e) {
    if (util::stack_limit_reached()) return false;
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::BinaryOperation: {
            const auto& b = e.get<ast::Expression::BinaryOperation>();
            if (b.op != ast::BinaryOperator::Plus && b.op != ast::BinaryOperator::Minus &&
                b.op != ast::BinaryOperator::Times)
                return true;
            return contains_operation_kind(b.left) || contains_operation_kind(b.right);
        }
        case K::Division: {
            const auto& d = e.get<ast::Expression::Division>();
            return contains_operation_kind(d.left) || contains_operation_kind(d.right);
        }
        case K::UnaryOperation:
            return contains_operation_kind(e.get<ast::Expression::UnaryOperation>().operand);
        case K::Parenthesized:
            return contains_operation_kind(e.get<ast::Expression::Parenthesized>().inner);
        case K::List:
            for (const ast::Expression& el : e.get<ast::Expression::List>().elements)
                if (contains_operation_kind(el)) return true;
            return false;
        default:
            return false;
    }
}

bool contains_var_or_env(const ast::Expression& e) {
    if (util::stack_limit_reached()) return false;
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::FunctionCall: {
            const auto& c = e.get<ast::Expression::FunctionCall>();
            if (!c.ns && (iequals(c.name, "var") || iequals(c.name, "env"))) return true;
            for (const ast::Argument& a : c.arguments)
                if (contains_var_or_env(a.value)) return true;
            return false;
        }
        case K::BinaryOperation: {
            const auto& b = e.get<ast::Expression::BinaryOperation>();
            return contains_var_or_env(b.left) || contains_var_or_env(b.right);
        }
        case K::Division: {
            const auto& d = e.get<ast::Expression::Division>();
            return contains_var_or_env(d.left) || contains_var_or_env(d.right);
        }
        case K::Calc:
            return contains_var_or_env(e.get<ast::Expression::Calc>().argument);
        case K::UnaryOperation:
            return contains_var_or_env(e.get<ast::Expression::UnaryOperation>().operand);
        case K::Parenthesized:
            return contains_var_or_env(e.get<ast::Expression::Parenthesized>().inner);
        case K::List:
            for (const ast::Expression& el : e.get<ast::Expression::List>().elements)
                if (contains_var_or_env(el)) return true;
            return false;
        default:
            return false;
    }
}

namespace {

bool g_keep_module_members = true;
bool g_keep_local_functions = true;

// The global built-in of the name, with its arguments and result made plain and a colour
// function's deprecation reported: the end of both the short and the full path.
[[gnu::always_inline]] inline Result<Value> run_global_builtin(
    Evaluator& ev, const ast::Expression::FunctionCall& c, const FunctionNameInfo& info,
    const std::string& name, CallArguments& args, SourceSpan span) {
    make_plain(args);
    Result<Value> out = builtins::call_global_builtin(name, c.name, info.builtin_entry, info.family,
                                                      args.positional, args.named, span);
    if (!out) return out;
    if (info.color_deprecation_name) report_color_function(ev, name, std::nullopt, args, span);
    make_plain_value(out.value());
    return out;
}

// A global built-in's call that takes none of the special forms (see `CallSlot::plain_builtin`),
// which neither plain CSS nor @supports took, with no global module or host function to look at.
// Most built-in calls come this way: its small helpers are folded in, the reports of a new call
// site or a colour function's deprecation stay out of line.
[[LIRRA_FLATTEN]] Result<Value> call_plain_global_builtin(Evaluator& ev,
                                                         const ast::Expression::FunctionCall& c,
                                                         ast::CallSlot& slot,
                                                         const std::string& name,
                                                         SourceSpan span) {
    const FunctionNameInfo& info = slot.info;
    CallArguments args;
    if (Status st = control_flow::evaluate_argument_invocation_into(ev, c.arguments, false, args); !st)
        return std::move(st).error();
    const control_flow::PositionalBufferReturn buffer_return(ev, args.positional);
    report_global_builtin(ev, slot, name, std::nullopt, span);
    return run_global_builtin(ev, c, info, name, args, span);
}

ast::CallSlot& call_slot(const ast::Expression::FunctionCall& c) {
    if (!c.evaluation) {
        c.evaluation = std::make_shared<ast::CallSlot>(ast::CallSlot{{}, classify(c.name), {}, {}});
        ast::CallSlot& slot = *c.evaluation;
        const FunctionNameInfo& info = slot.info;
        slot.positional_only = only_positional(c.arguments);
        const bool calculation_form =
            slot.positional_only && (info.css_math || info.is_calc_size || info.is_clamp ||
                                     info.is_abs || info.is_round || info.is_min_or_max);
        slot.plain_builtin = info.global_builtin && !info.is_if && !info.is_calc &&
                             !info.rest_checked && !calculation_form && !info.is_alpha &&
                             !info.meta_special && !info.css_filter_name;
    }
    return *c.evaluation;
}

// A member of the built-in module `builtin` that the call's namespace names; the member's name
// and entry come from the node after the first call.
Result<Value> call_builtin_module_member(Evaluator& ev, const ast::Expression::FunctionCall& c,
                                         const std::string& builtin, SourceSpan span) {
    std::optional<ast::CallSlot::ModuleMember>& known = call_slot(c).module_member;
    if (!known || known->module != builtin) {
        std::string member = util::underscores_to_hyphens(c.name);
        std::optional<builtins::MemberInfo> info = builtins::find_module_member(builtin, member);
        known = ast::CallSlot::ModuleMember{builtin, std::move(member), info};
    }
    // Copied out: the arguments and a meta function may run this node again. A member the
    // registry knows is named by its entry, which lives as long as the process.
    const std::optional<builtins::MemberInfo> info = known->info;
    if (info) return modules::call_builtin_member(ev, builtin, info->entry->name, &info, c.arguments, span);
    const std::string member = known->member;
    return modules::call_builtin_member(ev, builtin, member, &info, c.arguments, span);
}

const UserCallable* as_user_function(const value::CallableBase* found) {
    if (!found) return nullptr;
    const auto* callable = dynamic_cast<const UserCallable*>(found);
    if (!callable) internal_fault("a function table holds something else than a function");
    return callable;
}

// The user function a call's name finds in the function scopes. With every scope but the
// outermost empty, the answer is the outermost table's alone, so the node keeps it under that
// table's stamp and asks again only when the table changed or another table is in place. The
// function stays alive through the call: the table holds it, and nothing an expression or a
// function body runs defines a function.
const UserCallable* find_local_user_function(const Evaluator& ev, ast::CallSlot& slot,
                                             std::string_view key) {
    if (g_keep_local_functions)
        if (const CallableTable* outer = scope::sole_callable_table(ev.function_scopes)) {
            ast::CallSlot::LocalFunction& kept = slot.local_function;
            if (kept.stamp != outer->stamp) {
                const auto* f = outer->entries.find(key);
                kept = {outer->stamp, as_user_function(f ? f->get() : nullptr)};
            }
            return kept.found;
        }
    // The tables' own handles are read in place: the table holds the function (see above).
    for (auto it = ev.function_scopes.rbegin(); it != ev.function_scopes.rend(); ++it)
        if (*it)
            if (const auto* f = (*it)->entries.find(key)) return as_user_function(f->get());
    return nullptr;
}

}  // namespace

void keep_module_members_for_testing(bool on) {
    g_keep_module_members = on;
}

void keep_local_functions_for_testing(bool on) {
    g_keep_local_functions = on;
}

bool keeps_local_callables() {
    return g_keep_local_functions;
}

namespace {

// A call no user function takes, by the full path: global modules, calculations, host
// functions, the meta functions and the built-ins with their special forms; out of line, so
// that the commoner calls keep a small frame.
[[gnu::noinline]] Result<Value> evaluate_unclaimed_call(Evaluator& ev,
                                                        const ast::Expression::FunctionCall& c,
                                                        ast::CallSlot& slot,
                                                        const std::string& name, SourceSpan span) {
    const FunctionNameInfo& info = slot.info;
    const bool positional_only = slot.positional_only;
    const size_t count = c.arguments.size();
    std::vector<std::pair<std::string, std::string>> module_matches;
    std::vector<SharedModule> user_matches;
    if (!info.is_private && ev.modules.has_global_modules()) {
        module_matches = meta::find_member_in_global_modules(ev, name, 0);
        user_matches = modules::find_in_global_user_modules(ev, name, 0);
    }
    if (module_matches.size() + user_matches.size() > 1)
        return diag::error_at("This function is available from multiple global modules.", span);
    if (user_matches.size() == 1) {
        const auto* callable = dynamic_cast<const UserCallable*>(
            modules::module_function(*user_matches[0], name).get());
        if (!callable) internal_fault("a module's function table holds something else");
        return control_flow::invoke_user_function(ev, *callable, c.arguments, span);
    }

    if (info.is_calc && count == 0) return diag::error_at("Missing argument.", span);
    if (info.rest_checked)
        for (const ast::Argument& a : c.arguments)
            if (a.is_rest)
                return diag::error_at("Rest arguments can't be used with calculations.", span);
    if (positional_only) {
        if (info.css_math)
            if (auto out = try_calc_math_function(ev, c.name, c.arguments)) return std::move(*out);
        if (info.is_calc_size) return evaluate_calc_size_call(ev, c.arguments, span);
        if (info.is_clamp && count == 3) return evaluate_clamp_call(ev, c.arguments, span);
        if (info.is_abs && count == 1 && contains_var_or_env(c.arguments[0].value)) {
            Result<value::CalcOperand> o = evaluate_calculation(ev, c.arguments[0].value);
            if (!o) return std::move(o).error();
            return value::make_string(
                "abs(" +
                    value::calculation_to_string(value::Calculation{std::move(o).value()},
                                                 ev.compressed) +
                    ")",
                false);
        }
        if (info.is_round && count >= 1 && count <= 3) {
            bool has_operation = false;
            for (const ast::Argument& a : c.arguments)
                has_operation = has_operation || contains_operation_kind(a.value);
            if (has_operation && count > 1)
                return diag::error_at("Only 1 argument allowed, but " + std::to_string(count) +
                                          " were passed.",
                                      span);
            // A calculation when an operand, other than a leading strategy, is not a number;
            // numbers alone are rounded by the built-in round().
            if (!has_operation)
                if (auto operands = calculation_operands(ev, c.arguments)) {
                    const size_t first =
                        operands->size() >= 2 && is_rounding_strategy(operands->front()) ? 1 : 0;
                    bool all_numbers = true;
                    for (size_t i = first; i < operands->size(); ++i)
                        all_numbers =
                            all_numbers && std::holds_alternative<value::CalcNumber>((*operands)[i]);
                    if (!all_numbers)
                        return Value(value::Calculation{
                            value::calc_function("round", std::move(*operands))});
                }
        }
        if (info.is_min_or_max && count >= 1) {
            bool has_operation = false;
            for (const ast::Argument& a : c.arguments)
                has_operation = has_operation || contains_operation_kind(a.value);
            if (!has_operation)
                if (auto operands = calculation_operands(ev, c.arguments)) {
                    bool all_numbers = true;
                    for (const value::CalcOperand& o : *operands)
                        all_numbers = all_numbers && std::holds_alternative<value::CalcNumber>(o);
                    if (!all_numbers)
                        return Value(value::Calculation{value::calc_function(
                            util::to_ascii_lowercase(c.name), std::move(*operands))});
                }
        }
    }

    // The record is filled in place: a call's arguments are not moved through a result.
    CallArguments args;
    if (Status st = control_flow::evaluate_argument_invocation_into(ev, c.arguments, false, args); !st)
        return std::move(st).error();
    const control_flow::PositionalBufferReturn buffer_return(ev, args.positional);

    std::optional<std::vector<std::string>> alpha_filter;
    if (info.is_alpha) alpha_filter = builtins::color::is_ie_alpha_filter_call(args.positional, args.named);
    if (module_matches.size() == 1)
        report_global_builtin(ev, slot, name, module_matches[0].first, span);
    else if (info.global_builtin && !alpha_filter &&
             !(info.css_filter_name &&
               builtins::color::is_css_filter_call(name, args.positional, args.named) &&
               !find_host_function(ev, name)))
        report_global_builtin(ev, slot, name, std::nullopt, span);

    if (info.meta_special)
        if (auto out = meta::call_meta_function(ev, name, args, span)) return std::move(*out);
    if (alpha_filter) {
        std::string text = "alpha(";
        for (size_t i = 0; i < alpha_filter->size(); ++i) {
            if (i) text += ", ";
            text += (*alpha_filter)[i];
        }
        return value::make_string(text + ")", false);
    }
    if (module_matches.size() == 1) {
        make_plain(args);
        Result<Value> out = builtins::call_module_function(
            module_matches[0].first, module_matches[0].second, args.positional, args.named, span);
        if (!out) return out;
        if (module_matches[0].first == "color")
            report_color_function(ev, name, std::nullopt, args, span);
        make_plain_value(out.value());
        return out;
    }
    if (const host_fn::CustomFunction* fn = find_host_function(ev, name))
        return call_host_function(*fn, std::move(args), span);
    if (!info.global_builtin) {
        Result<Value> out = builtins::dispatch_builtin(builtins::FunctionFamily::None, name,
                                                       c.name, args.positional, args.named, span);
        if (out) make_plain_value(out.value());
        return out;
    }
    return run_global_builtin(ev, c, info, name, args, span);
}

}  // namespace

Result<Value> evaluate_function_call(Evaluator& ev, const ast::Expression::FunctionCall& c) {
    const SourceSpan span{c.line, c.column, c.length};
    if (c.ns) {
        if (g_keep_module_members)
            if (const std::string* builtin = ev.modules.builtin_namespaces->find(*c.ns))
                return call_builtin_module_member(ev, c, *builtin, span);
        return modules::call_namespaced_function(ev, *c.ns, c.name, c.arguments, span);
    }
    ast::CallSlot& slot = call_slot(c);
    const FunctionNameInfo& info = slot.info;
    const std::string& name = info.normalized ? *info.normalized : c.name;

    if (ev.in_plain_css && !info.is_calc && !is_css_math_function_name(c.name) &&
        slot.positional_only)
        return plain_css_text_call(ev, c);

    const UserCallable* local =
        info.starts_with_dashes ? nullptr : find_local_user_function(ev, slot, info.local_key);
    if (ev.in_supports_declaration && !local && is_css_math_function_name(c.name))
        return evaluate_special_function_as_text(ev, c.name, c.arguments, span);
    if (info.is_if) return evaluate_legacy_if(ev, c.arguments, span);
    if (local) return control_flow::invoke_user_function(ev, *local, c.arguments, span);
    // Most built-in calls meet no global module, host function or special form: they go
    // straight to the built-in, as the full path would take them.
    if (slot.plain_builtin && (info.is_private || !ev.modules.has_global_modules()) &&
        (!ev.custom_functions || ev.custom_functions->empty()))
        return call_plain_global_builtin(ev, c, slot, name, span);
    return evaluate_unclaimed_call(ev, c, slot, name, span);
}

}  // namespace lirra::eval::expr

namespace lirra::eval::modules {

using value::Value;

Result<value::Value> call_builtin_member(Evaluator& ev, std::string_view builtin,
                                         std::string_view member,
                                         const std::optional<builtins::MemberInfo>* info,
                                         std::span<const ast::Argument> arguments,
                                         SourceSpan span) {
    CallArguments args;
    if (Status st = control_flow::evaluate_argument_invocation_into(ev, arguments, false, args); !st)
        return std::move(st).error();
    const control_flow::PositionalBufferReturn buffer_return(ev, args.positional);
    if (builtin == "meta")
        if (auto out = meta::call_meta_function(ev, member, args, span)) return std::move(*out);
    for (Value& v : args.positional) expr::make_plain_value(v);
    for (auto& [n, v] : args.named) expr::make_plain_value(v);
    Result<Value> out =
        info ? builtins::call_module_member(builtin, member, *info, args.positional, args.named,
                                            span)
             : builtins::call_module_function(builtin, member, args.positional, args.named, span);
    if (!out) return out;
    if (builtin == "color") {
        static const std::optional<std::string> kColor = std::string("color");
        expr::report_color_function(ev, member, kColor, args, span);
    }
    expr::make_plain_value(out.value());
    return out;
}

Result<value::Value> call_namespaced_function(Evaluator& ev, std::string_view ns,
                                              std::string_view name,
                                              std::span<const ast::Argument> arguments,
                                              SourceSpan span) {
    if (const std::string* builtin = ev.modules.builtin_namespaces->find(ns))
        return call_builtin_member(ev, *builtin, util::underscores_to_hyphens(name), nullptr,
                                   arguments, span);
    if (const Module* m = user_module_by_namespace(ev, ns)) {
        if (name.starts_with('-') || name.starts_with('_'))
            return diag::error_at("Private members can't be accessed from outside their modules.",
                                  span);
        if (auto f = module_function(*m, name)) {
            const auto* callable = dynamic_cast<const UserCallable*>(f.get());
            if (!callable) internal_fault("a module's function table holds something else");
            return control_flow::invoke_user_function(ev, *callable, arguments, span);
        }
        auto forwarded = forwarded_builtin_members(*m, name, 0);
        if (forwarded.empty()) return diag::error_at("Undefined function.", span);
        Result<CallArguments> args = control_flow::evaluate_call_arguments(ev, arguments);
        if (!args) return std::move(args).error();
        if (forwarded[0].first == "meta")
            if (auto out = meta::call_meta_function(ev, forwarded[0].second, args.value(), span))
                return std::move(*out);
        for (Value& v : args.value().positional) v = expr::plain_value(std::move(v));
        for (auto& [n, v] : args.value().named) v = expr::plain_value(std::move(v));
        Result<Value> out = builtins::call_module_function(
            forwarded[0].first, forwarded[0].second, args.value().positional, args.value().named,
            span);
        if (!out) return out;
        return expr::plain_value(std::move(out).value());
    }
    return diag::error_at("There is no module with namespace \"" + std::string(ns) + "\".", span);
}

}  // namespace lirra::eval::modules
