// Mixins: @include (finding the mixin, its call frame and depth check), the run of a mixin body
// with the content block of its @include, meta.apply, and @content, which runs that block in
// the scopes of the @include that passed it.
#include <algorithm>

#include "arena/arena.h"
#include "builtins/dispatch.h"
#include "eval/modules.h"
#include "value/text_forms.h"

namespace lirra::eval {
namespace {

using value::Value;

constexpr std::string_view kUndefinedMixin = "Undefined mixin.";

// Pushes the content entry of a running mixin body and the mixin kind, and pops them when it goes.
class MixinBodyScope {
  public:
    MixinBodyScope(Evaluator& ev, ContentEntry&& entry) : ev_(ev) {
        ev.content_stack.push_back(std::move(entry));
        ev.callable_kinds.push_back(1);
    }
    ~MixinBodyScope() {
        if (!ev_.callable_kinds.empty()) ev_.callable_kinds.pop_back();
        if (!ev_.content_stack.empty()) ev_.content_stack.pop_back();
    }
    MixinBodyScope(const MixinBodyScope&) = delete;
    MixinBodyScope& operator=(const MixinBodyScope&) = delete;

  private:
    Evaluator& ev_;
};

// The block with the caller's stacks, modules and stylesheet that `saved` holds while the mixin
// runs: what the block sees is what stood at the @include, with no copy of it.
ContentEntry content_entry(const UserCallable& mixin, control_flow::SavedCallerState& saved,
                           const util::Rc<ast::ContentBlock>& content,
                           const util::Rc<ast::SharedParameterList>& using_parameters) {
    ContentEntry entry;
    if (!content) return entry;
    entry.block = content;
    entry.using_parameters = using_parameters;
    entry.scopes = saved.borrowed ? saved.borrowed_stacks : &*saved.stacks;
    if (saved.modules) entry.modules = &*saved.modules;
    // Unswitched, the caller's stylesheet is the one the mixin was declared in.
    entry.stylesheet = saved.stylesheet ? &*saved.stylesheet : &mixin.environment().stylesheet;
    return entry;
}

DeclarationSite site_of(const UserCallable& mixin) {
    return DeclarationSite{mixin.head_span(), &mixin.environment().stylesheet};
}

// The mixin body with its arguments bound, in the mixin's environment, and the content block of
// its @include over the caller's state.
EvalOutcome run_mixin(Evaluator& ev, const UserCallable& mixin, CallArguments&& arguments,
                      const util::Rc<ast::ContentBlock>& content,
                      const util::Rc<ast::SharedParameterList>& using_parameters,
                      std::span<const std::string> parent_selectors, OutputTarget& target) {
    // What the call saved of the caller stays in place while it runs, for the content entry.
    control_flow::CallableScope scope(ev, mixin);
    const DeclarationSite site = site_of(mixin);
    Status bound =
        control_flow::bind_arguments(ev, mixin.declaration().parameters, std::move(arguments),
                                     &site);
    if (!bound) return finish_error(ev, std::move(bound).error());
    EvalOutcome done = ok_status();
    {
        MixinBodyScope body(ev, content_entry(mixin, scope.saved(), content, using_parameters));
        done = evaluate_statements(ev, mixin.declaration().body, parent_selectors, target);
    }
    if (!done) return finish_error(ev, std::move(done).error());
    return ok_status();
}

const UserCallable* as_user_callable(const std::shared_ptr<const value::CallableBase>& c) {
    return dynamic_cast<const UserCallable*>(c.get());
}

}  // namespace

EvalOutcome evaluate_include(Evaluator& ev, const ast::Statement::IncludeRule& rule,
                             std::span<const std::string> parent_selectors, OutputTarget& target) {
    const SourceSpan span{rule.line, rule.column, rule.header_length};
    if (util::stack_limit_reached())
        return finish_error(ev, diag::error_at(kStackOverflowMessage, span));
    if (!spend_work(ev)) return finish_error(ev, diag::error_at(kWorkLimitMessage, span));
    CallFrameScope frame(ev, span, rule.trace_label.view(), false);
    auto builtin_mixin = [&](std::string_view module, std::string_view name) -> EvalOutcome {
        std::string n = scope::normalize_name(name);
        if (module == "meta" && n == "apply")
            return include_meta_apply(ev, rule.arguments, rule.content, rule.using_, span,
                                      parent_selectors, target);
        if (module == "meta" && n == "load-css") {
            Result<CallArguments> args = control_flow::evaluate_call_arguments(ev, rule.arguments);
            if (!args) return std::move(args).error();
            for (Value& v : args.value().positional) v = expr::plain_value(std::move(v));
            for (auto& [k, v] : args.value().named) v = expr::plain_value(std::move(v));
            return modules::load_css(ev, std::move(args.value().positional),
                                     std::move(args.value().named), static_cast<bool>(rule.content),
                                     span, parent_selectors, target);
        }
        return diag::error_at(kUndefinedMixin, span);
    };

    std::shared_ptr<const value::CallableBase> found;
    if (rule.ns) {
        const std::string* builtin = ev.modules.builtin_namespaces->find(*rule.ns);
        if (builtin && *builtin == "meta") {
            std::string n = scope::normalize_name(rule.name);
            if (n == "apply" || n == "load-css") return builtin_mixin("meta", n);
        }
        const Module* module = modules::user_module_by_namespace(ev, *rule.ns);
        if (!module) {
            if (builtin) return diag::error_at(kUndefinedMixin, span);
            return diag::error_at("There is no module with namespace \"" + *rule.ns + "\".", span);
        }
        if (rule.name.starts_with('-') || rule.name.starts_with('_'))
            return diag::error_at("Private members can't be accessed from outside their modules.",
                                  span);
        found = modules::module_mixin(*module, rule.name);
        if (!found) {
            auto forwarded = modules::forwarded_builtin_members(*module, rule.name, 1);
            if (!forwarded.empty()) return builtin_mixin(forwarded[0].first, forwarded[0].second);
            return diag::error_at(kUndefinedMixin, span);
        }
        const UserCallable* mixin = as_user_callable(found);
        if (!mixin) return diag::error_at(kUndefinedMixin, span);
        return control_flow::evaluate_include_rule(ev, *mixin, rule.arguments, rule.content,
                                                   rule.using_, span, parent_selectors, target);
    }
    // With only the outermost table holding mixins, the node keeps what its name found there
    // while the table's stamp stays. The mixin stays alive through the @include: the table
    // holds it, and a table's top level, where alone it changes, runs no mixin meanwhile. Only
    // a user mixin is kept (its type checked once); anything else takes the search below.
    if (expr::keeps_local_callables())
        if (const CallableTable* outer = scope::sole_callable_table(ev.mixin_scopes)) {
            if (rule.kept_stamp != outer->stamp) {
                std::string scratch;
                const auto* m = outer->entries.find(scope::normalize_name_view(rule.name, scratch));
                rule.kept_stamp = outer->stamp;
                rule.kept_mixin = m ? dynamic_cast<const UserCallable*>(m->get()) : nullptr;
            }
            if (rule.kept_mixin)
                return control_flow::evaluate_include_rule(
                    ev, *static_cast<const UserCallable*>(rule.kept_mixin), rule.arguments,
                    rule.content, rule.using_, span, parent_selectors, target);
        }
    if (!found) {
        const std::string normalized = scope::normalize_name(rule.name);
        for (auto it = ev.mixin_scopes.rbegin(); it != ev.mixin_scopes.rend() && !found; ++it)
            if (*it)
                if (const auto* m = (*it)->entries.find(normalized)) found = *m;
    }
    if (!found) {
        if (rule.name.starts_with('-') || rule.name.starts_with('_') ||
            !ev.modules.has_global_modules())
            return diag::error_at(kUndefinedMixin, span);
        std::vector<std::pair<std::string, std::string>> matches =
            meta::find_member_in_global_modules(ev, rule.name, 1);
        std::vector<SharedModule> user = modules::find_in_global_user_modules(ev, rule.name, 1);
        if (matches.size() + user.size() > 1)
            return diag::error_at("This mixin is available from multiple global modules.", span);
        if (matches.size() == 1) return builtin_mixin(matches[0].first, matches[0].second);
        if (user.empty()) return diag::error_at(kUndefinedMixin, span);
        found = modules::module_mixin(*user[0], rule.name);
    }
    const UserCallable* mixin = as_user_callable(found);
    if (!mixin) return diag::error_at(kUndefinedMixin, span);
    return control_flow::evaluate_include_rule(ev, *mixin, rule.arguments, rule.content,
                                               rule.using_, span, parent_selectors, target);
}

EvalOutcome include_meta_apply(Evaluator& ev, std::span<const ast::Argument> arguments,
                               const util::Rc<ast::ContentBlock>& content,
                               const util::Rc<ast::SharedParameterList>& using_parameters,
                               SourceSpan span, std::span<const std::string> parent_selectors,
                               OutputTarget& target) {
    Result<CallArguments> args = control_flow::evaluate_call_arguments(ev, arguments);
    if (!args) return std::move(args).error();
    auto plain = [](Value& v) {
        if (const auto* s = v.as<value::SlashNumber>()) v = value::slash_as_number(*s);
    };
    for (Value& v : args.value().positional) plain(v);
    for (auto& [name, v] : args.value().named) plain(v);
    return control_flow::invoke_mixin(ev, std::move(args.value().positional),
                                      std::move(args.value().named), content, using_parameters,
                                      span, parent_selectors, target);
}

}  // namespace lirra::eval

namespace lirra::eval::control_flow {

// Every @include of a user mixin: its run, with the small helpers of both, is written in line;
// the arguments' evaluation, the binding, the scopes' switch and the body are calls.
[[LIRRA_FLATTEN]] EvalOutcome evaluate_include_rule(
    Evaluator& ev, const UserCallable& mixin, std::span<const ast::Argument> arguments,
    const util::Rc<ast::ContentBlock>& content,
    const util::Rc<ast::SharedParameterList>& using_parameters, SourceSpan span,
    std::span<const std::string> parent_selectors, OutputTarget& target) {
    if (content && !mixin_has_content_rule(mixin.declaration())) {
        const DeclarationSite site = site_of(mixin);
        return content_block_error(ev, span, &site);
    }
    CallArguments args;
    if (Status st = control_flow::evaluate_argument_invocation_into(ev, arguments, true, args);
        !st)
        return std::move(st).error();
    return run_mixin(ev, mixin, std::move(args), content, using_parameters, parent_selectors,
                     target);
}

EvalOutcome invoke_mixin(Evaluator& ev, std::vector<Value> positional,
                         std::vector<std::pair<std::string, Value>> named,
                         const util::Rc<ast::ContentBlock>& content,
                         const util::Rc<ast::SharedParameterList>& using_parameters,
                         SourceSpan span, std::span<const std::string> parent_selectors,
                         OutputTarget& target) {
    Value reference;
    if (!positional.empty()) {
        reference = std::move(positional.front());
        positional.erase(positional.begin());
    } else {
        auto it = std::find_if(named.begin(), named.end(),
                               [](const auto& n) { return n.first == "mixin"; });
        if (it == named.end()) return diag::error_from_message("Missing argument $mixin.");
        reference = std::move(it->second);
        named.erase(it);
    }
    std::erase_if(named, [](const auto& n) { return n.first == "mixin"; });
    const auto* ref = reference.as<value::MixinRef>();
    if (!ref || !ref->record)
        return diag::error_from_message("$mixin: " + value::inspect_for_message(reference) +
                                        " is not a mixin reference.");
    if (!ref->record->callable) {
        std::string name = scope::normalize_name(ref->record->name);
        if (name == "apply")
            return invoke_mixin(ev, std::move(positional), std::move(named), content,
                                using_parameters, span, parent_selectors, target);
        if (name == "load-css")
            return modules::load_css(ev, std::move(positional), std::move(named),
                                     static_cast<bool>(content), span, parent_selectors, target);
        return diag::error_from_message(content ? "Mixin doesn't accept a content block."
                                                : "Undefined mixin.");
    }
    const auto* mixin = dynamic_cast<const UserCallable*>(ref->record->callable.get());
    if (!mixin) return diag::error_from_message("Undefined mixin.");
    // Keeps the mixin alive while it runs, whatever happens to the reference's holders.
    std::shared_ptr<const value::CallableBase> hold = ref->record->callable;
    if (content && !mixin_has_content_rule(mixin->declaration())) {
        const DeclarationSite site = site_of(*mixin);
        return content_block_error(ev, span, &site);
    }
    // No frame of its own: the frame of the @include that called apply shows the mixin's name.
    const std::string_view saved_name = std::exchange(ev.frame_name, mixin->display_name());
    CallArguments args;
    args.positional = std::move(positional);
    args.named = std::move(named);
    EvalOutcome done = run_mixin(ev, *mixin, std::move(args), content, using_parameters,
                                 parent_selectors, target);
    ev.frame_name = saved_name;
    return done;
}

EvalOutcome evaluate_content_rule(Evaluator& ev, const ast::Statement::ContentRule& rule,
                                  std::span<const std::string> parent_selectors,
                                  OutputTarget& target) {
    if (ev.content_stack.empty() || !ev.content_stack.back().block) return ok_status();
    std::optional<CallArguments> args;
    if (ev.content_stack.back().using_parameters) {
        Result<CallArguments> evaluated = evaluate_argument_invocation(ev, rule.arguments, true);
        if (!evaluated) return std::move(evaluated).error();
        args = std::move(evaluated).value();
    } else if (!rule.arguments.empty()) {
        return diag::error_from_message(builtins::arity_message(0, rule.arguments.size(), false));
    }

    CallFrameScope frame(ev, {rule.line, rule.column, 8}, "@content", true);
    // While the block runs, a @content inside it belongs to the mixin that encloses the
    // @include which passed the block.
    ContentEntry held = std::move(ev.content_stack.back());
    ev.content_stack.pop_back();
    std::optional<StylesheetContext> saved_stylesheet =
        switch_stylesheet_context(ev, held.stylesheet);
    // The block runs in the stacks and modules of its @include, swapped in from where the
    // mixin's call keeps them; every push the block makes is popped before they are swapped
    // back. Copies are made only when the kept stacks are off.
    ScopeStacks* stacks = held.scopes;
    ScopeStacks copied;
    if (!kept_call_stacks_in_use()) {
        // Tables in the empty slots first, as a snapshot of the @include would have them, so
        // that the copy and the @include's stacks share what the block defines there.
        for (SharedCallableTable& t : stacks->function_scopes)
            if (!t) t = take_callable_table(ev);
        for (SharedCallableTable& t : stacks->mixin_scopes)
            if (!t) t = take_callable_table(ev);
        copied = take_pooled_stacks(ev);
        copy_scope_stacks(copied, *stacks);
        stacks = &copied;
    }
    auto switch_to_block = [&] {
        swap_scope_stacks(ev, *stacks);
        if (held.modules) std::swap(ev.modules, *held.modules);
    };
    switch_to_block();
    push_scope(ev, false);

    EvalOutcome done = ok_status();
    if (args) done = bind_arguments(ev, held.using_parameters->list, std::move(*args), nullptr);
    if (done) done = evaluate_statements(ev, held.block->statements, parent_selectors, target);
    if (!done) done = finish_error(ev, std::move(done).error());

    pop_scope(ev);
    switch_to_block();  // the swap back
    ev.content_stack.push_back(std::move(held));
    if (stacks == &copied) return_pooled_stacks(ev, std::move(copied));
    restore_stylesheet_context(ev, std::move(saved_stylesheet));
    return done;
}

}  // namespace lirra::eval::control_flow
