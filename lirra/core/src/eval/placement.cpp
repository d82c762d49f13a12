// Statements that stand where the language forbids them, found on the syntax tree before anything
// is evaluated (so a branch that never runs is checked too), and three smaller walks over the
// same tree: whether a mixin body uses @content, the first @import inside a nested-property
// block, and the variables a stylesheet assigns with !global.
#include <algorithm>

#include "arena/arena.h"
#include "eval/evaluator.h"
#include "util/text.h"

namespace lirra::eval {
namespace {

using ast::Statement;
using K = ast::StatementKind;

constexpr std::string_view kNotAllowed = "This at-rule is not allowed here.";

// Passed by value down the walk: each helper returns an altered copy, so what one statement sets
// for its children never reaches its siblings. Once set, the two flags stay set for everything
// below, while `enclosing` is replaced when a callable is declared.
struct Context {
    bool in_style_rule = false;
    bool in_content_or_at_root = false;
    // The numbers are ordered on purpose: `control()` takes the larger value, so a callable must
    // rank above a control directive.
    uint8_t enclosing = 0;  // 0 none, 1 control directive, 2 @function, 3 @mixin

    // Unpacks one byte per field, lowest first: style rule, then content or at-root, then
    // `enclosing`. For example 0x020001 gives in_style_rule true, in_content_or_at_root false and
    // enclosing 2, so the walk starts as if inside a style rule within a function.
    static Context from_word(PlacementContext w) {
        return {(w & 0xFF) != 0, ((w >> 8) & 0xFF) != 0, static_cast<uint8_t>((w >> 16) & 0xFF)};
    }
    Context style_rule() const { return {true, in_content_or_at_root, enclosing}; }
    Context content() const { return {in_style_rule, true, enclosing}; }
    // Raises 0 to 1 but leaves 2 and 3 alone. An @if inside a mixin therefore still counts as
    // mixin body, so @content stays legal there, and an @if inside a function keeps the function's
    // stricter rules.
    Context control() const {
        return {in_style_rule, in_content_or_at_root, std::max<uint8_t>(enclosing, 1)};
    }
    // Overwrites `enclosing` instead of taking the larger value, since the body answers to its own
    // declaration. The two flags carry over from the place of the declaration.
    Context declaring(uint8_t kind) const { return {in_style_rule, in_content_or_at_root, kind}; }
};

CompileError plain(std::string_view message) {
    return diag::error_from_message(message);
}

SourceSpan import_span(const Statement::ImportRule& r) {
    return SourceSpan{r.line, r.column, r.length};
}

// True only for a selector made of one piece that is plain text and reads "()" once trimmed. A
// selector of several pieces fails, whatever it would evaluate to.
bool is_empty_parentheses_selector(const Statement::StyleRule& rule) {
    if (rule.selector.pieces.size() != 1) return false;
    const util::SharedString* text = rule.selector.pieces[0].text();
    return text && util::trim_ascii_whitespace(text->view()) == "()";
}

// One dynamic target is enough to make the whole rule count, even when other targets stand beside
// it.
bool has_sass_import(const Statement::ImportRule& r) {
    for (const ast::ImportTarget& t : r.targets)
        if (std::holds_alternative<ast::import_target::Dynamic>(t)) return true;
    return false;
}

// Declared ahead because `check` and `check_one` call each other: one goes through a list, the
// other picks the child list and the context it is checked in.
std::optional<CompileError> check(std::span<const Statement> statements, Context c);

std::optional<CompileError> check_one(const Statement& st, Context c) {
    // Inside a function a statement passes two stages. This switch is a list of what is allowed,
    // and a kind that breaks out of it still faces the general rules below. A nested @function
    // gets through here, for instance, and is refused there by `declaration_placement_error`. A
    // kind not listed is refused by the default, so a new statement kind is forbidden in functions
    // until it is added.
    if (c.enclosing == 2) {
        switch (st.kind()) {
            case K::VariableDeclaration:
            case K::LoudComment:
            case K::IfRule:
            case K::ForRule:
            case K::EachRule:
            case K::WhileRule:
            case K::FunctionRule:
            case K::ReturnRule:
            case K::MixinRule:
            case K::WarnRule:
            case K::DebugRule:
            case K::ErrorRule:
                break;
            case K::StyleRule:
                // The "()" selector is let through, and its children are then checked below with
                // `enclosing` still 2.
                if (!is_empty_parentheses_selector(st.get<Statement::StyleRule>()))
                    return plain("@function rules may not contain style rules.");
                break;
            case K::Declaration:
            case K::NestedDeclaration:
            case K::CustomPropertyDeclaration:
                return plain("@function rules may not contain declarations.");
            // Within a function every @import is refused, whatever its targets; the general rule
            // below looks only for dynamic ones.
            case K::ImportRule:
                return diag::error_at(kNotAllowed, import_span(st.get<Statement::ImportRule>()));
            default:
                return plain(kNotAllowed);
        }
    }
    switch (st.kind()) {
        case K::StyleRule:
            return check(st.get<Statement::StyleRule>().children, c.style_rule());
        case K::NestedDeclaration: {
            const auto& d = st.get<Statement::NestedDeclaration>();
            // The block is searched for imports before its children are checked, so an @import is
            // reported ahead of another misplaced statement that comes earlier in the block. An
            // import of any sort counts here, not just a dynamic one.
            if (std::optional<SourceSpan> at = find_nested_statement_span(d.children))
                return diag::error_at(kNotAllowed, *at);
            // Children are treated as if under a control directive: with `enclosing` 0 outside, a
            // mixin declared in the block is refused with the control directive message.
            return check(d.children, c.control());
        }
        case K::ImportRule: {
            const auto& r = st.get<Statement::ImportRule>();
            // At the top level or directly in a style rule `enclosing` is 0 and any import passes.
            // Under a control directive or in a mixin, only imports without a dynamic target do.
            if (c.enclosing != 0 && has_sass_import(r))
                return diag::error_at(kNotAllowed, import_span(r));
            return std::nullopt;
        }
        case K::IfRule:
            for (const ast::IfClause& clause : st.get<Statement::IfRule>().clauses)
                if (auto e = check(clause.body, c.control())) return e;
            return std::nullopt;
        case K::ForRule:
            return check(st.get<Statement::ForRule>().body, c.control());
        case K::EachRule:
            return check(st.get<Statement::EachRule>().body, c.control());
        case K::WhileRule:
            return check(st.get<Statement::WhileRule>().body, c.control());
        case K::FunctionRule:
            // The declaration's own place is judged before its body, so a misplaced function is
            // reported even when its body holds errors too.
            if (auto m = declaration_placement_error(c.enclosing, "function")) return plain(*m);
            return check(st.get<Statement::FunctionRule>().declaration->body, c.declaring(2));
        case K::MixinRule:
            if (auto m = declaration_placement_error(c.enclosing, "mixin")) return plain(*m);
            return check(st.get<Statement::MixinRule>().declaration->body, c.declaring(3));
        case K::IncludeRule: {
            const auto& r = st.get<Statement::IncludeRule>();
            // Only the block passed along with the @include is checked here. `enclosing` stays as
            // it was, so @content inside such a block is accepted within a mixin body and refused
            // at the top level.
            if (r.content) return check(r.content->statements, c.content());
            return std::nullopt;
        }
        case K::ContentRule:
            if (c.enclosing != 3) return plain("@content is only allowed within mixin declarations.");
            return std::nullopt;
        case K::AtRule: {
            const auto& r = st.get<Statement::AtRule>();
            // At-rules with children hand on the context unchanged: an @extend in a top-level
            // @media is still outside any style rule and is refused.
            if (r.children) return check(*r.children, c);
            return std::nullopt;
        }
        case K::InterpolatedAtRule: {
            const auto& r = st.get<Statement::InterpolatedAtRule>();
            if (r.children) return check(*r.children, c);
            return std::nullopt;
        }
        case K::MediaRule:
            return check(st.get<Statement::MediaRule>().children, c);
        case K::SupportsRule:
            return check(st.get<Statement::SupportsRule>().children, c);
        case K::KeyframesRule:
            return check(st.get<Statement::KeyframesRule>().children, c);
        case K::AtRootRule:
            // Shares the flag used for @include blocks, whose one effect is to let @extend
            // through.
            return check(st.get<Statement::AtRootRule>().children, c.content());
        case K::ExtendRule:
            // Any one of the three is enough. A top-level @if gives enclosing 1 with both flags
            // false, so an @extend directly in it is refused.
            if (c.enclosing != 3 && !c.in_style_rule && !c.in_content_or_at_root)
                return plain("@extend may only be used within style rules.");
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

std::optional<CompileError> check(std::span<const Statement> statements, Context c) {
    // Each nesting level passes through here, so this one guard bounds the recursion. It returns
    // an error and not null, because null would mean that the unvisited statements had passed.
    if (util::stack_limit_reached()) return plain(kStackOverflowMessage);
    for (const Statement& st : statements)
        if (auto e = check_one(st, c)) return e;
    return std::nullopt;
}

}  // namespace

// The context word lets a caller check statements that already sit inside something else; a zero
// word stands for the top level.
std::optional<CompileError> check_statement_placement(std::span<const Statement> statements,
                                                      PlacementContext context) {
    return check(statements, Context::from_word(context));
}

// `enclosing` uses the numbering of `Context`, and null means the declaration may stand there.
// `word` goes into the mixin message as given: 3 with "function" yields "Mixins may not contain
// function declarations."
std::optional<std::string> declaration_placement_error(uint8_t enclosing, std::string_view word) {
    switch (enclosing) {
        case 1:
            return std::string(word == "function" ? "Functions" : "Mixins") +
                   " may not be declared in control directives.";
        case 2:
            return std::string(kNotAllowed);
        case 3:
            return "Mixins may not contain " + std::string(word) + " declarations.";
        default:
            return std::nullopt;
    }
}

namespace {

// `cut` is set when the depth guard stopped the walk: a "no" is then not final.
bool contains_content_rule(std::span<const Statement> statements, bool& cut) {
    if (util::stack_limit_reached()) {
        // The flag is never cleared during a walk, so one cut branch marks the whole result even
        // though the remaining siblings are still searched.
        cut = true;
        return false;
    }
    for (const Statement& st : statements) {
        switch (st.kind()) {
            case K::ContentRule:
                return true;
            case K::StyleRule:
                if (contains_content_rule(st.get<Statement::StyleRule>().children, cut))
                    return true;
                break;
            case K::IfRule:
                for (const ast::IfClause& clause : st.get<Statement::IfRule>().clauses)
                    if (contains_content_rule(clause.body, cut)) return true;
                break;
            case K::ForRule:
                if (contains_content_rule(st.get<Statement::ForRule>().body, cut)) return true;
                break;
            case K::EachRule:
                if (contains_content_rule(st.get<Statement::EachRule>().body, cut)) return true;
                break;
            case K::WhileRule:
                if (contains_content_rule(st.get<Statement::WhileRule>().body, cut)) return true;
                break;
            case K::IncludeRule: {
                // Looks into the block passed to the @include, not into the body of the included
                // mixin.
                const auto& r = st.get<Statement::IncludeRule>();
                if (r.content && contains_content_rule(r.content->statements, cut)) return true;
                break;
            }
            case K::AtRule: {
                const auto& r = st.get<Statement::AtRule>();
                if (r.children && contains_content_rule(*r.children, cut)) return true;
                break;
            }
            case K::MediaRule:
                if (contains_content_rule(st.get<Statement::MediaRule>().children, cut))
                    return true;
                break;
            case K::SupportsRule:
                if (contains_content_rule(st.get<Statement::SupportsRule>().children, cut))
                    return true;
                break;
            case K::AtRootRule:
                if (contains_content_rule(st.get<Statement::AtRootRule>().children, cut))
                    return true;
                break;
            case K::KeyframesRule:
                if (contains_content_rule(st.get<Statement::KeyframesRule>().children, cut))
                    return true;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

bool mixin_has_content_rule(const ast::CallableDeclaration& declaration) {
    using Known = ast::CallableDeclaration::ContentRule;
    // The answer is remembered on the declaration itself, written through a const reference. It is
    // one of the lazily filled parts of a tree, with no locking here, so a tree must not be in use
    // by two threads at once.
    if (declaration.content_rule != Known::Unknown) return declaration.content_rule == Known::Yes;
    bool cut = false;
    const bool found = contains_content_rule(declaration.body, cut);
    // A "yes" is final even if some branch was cut. A "no" is stored only after a full walk;
    // otherwise the state stays Unknown and a later call, perhaps from a shallower stack, searches
    // again.
    if (found || !cut) declaration.content_rule = found ? Known::Yes : Known::No;
    return found;
}

// Walks depth first in source order, so the span returned is that of the earliest @import it
// meets. It goes down through nested-property blocks and control directives only.
std::optional<SourceSpan> find_nested_statement_span(std::span<const Statement> statements) {
    if (util::stack_limit_reached()) return std::nullopt;
    for (const Statement& st : statements) {
        std::optional<SourceSpan> found;
        switch (st.kind()) {
            case K::ImportRule:
                return import_span(st.get<Statement::ImportRule>());
            case K::NestedDeclaration:
                found = find_nested_statement_span(st.get<Statement::NestedDeclaration>().children);
                break;
            case K::IfRule:
                // The inner break leaves just the loop over clauses; the test after the switch
                // then returns the span, so later clauses cannot overwrite it.
                for (const ast::IfClause& clause : st.get<Statement::IfRule>().clauses)
                    if ((found = find_nested_statement_span(clause.body))) break;
                break;
            case K::ForRule:
                found = find_nested_statement_span(st.get<Statement::ForRule>().body);
                break;
            case K::EachRule:
                found = find_nested_statement_span(st.get<Statement::EachRule>().body);
                break;
            case K::WhileRule:
                found = find_nested_statement_span(st.get<Statement::WhileRule>().body);
                break;
            default:
                break;
        }
        if (found) return found;
    }
    return std::nullopt;
}

// Appends to `out` without clearing it. Names come in source order, and a variable assigned twice
// is listed twice.
void collect_global_variable_names(std::span<const Statement> statements,
                                   std::vector<std::string>& out) {
    if (util::stack_limit_reached()) return;
    for (const Statement& st : statements) {
        switch (st.kind()) {
            case K::VariableDeclaration: {
                const auto& d = st.get<Statement::VariableDeclaration>();
                // Both conditions must hold: a declaration with `ns` set is left out even if it is
                // marked global.
                if (d.is_global && !d.ns) out.push_back(d.name);
                break;
            }
            case K::StyleRule:
                collect_global_variable_names(st.get<Statement::StyleRule>().children, out);
                break;
            case K::IfRule:
                // No condition is evaluated, so names from all clauses are gathered, including
                // those of branches that will not run.
                for (const ast::IfClause& clause : st.get<Statement::IfRule>().clauses)
                    collect_global_variable_names(clause.body, out);
                break;
            case K::ForRule:
                collect_global_variable_names(st.get<Statement::ForRule>().body, out);
                break;
            case K::EachRule:
                collect_global_variable_names(st.get<Statement::EachRule>().body, out);
                break;
            case K::WhileRule:
                collect_global_variable_names(st.get<Statement::WhileRule>().body, out);
                break;
            case K::AtRule: {
                const auto& r = st.get<Statement::AtRule>();
                if (r.children) collect_global_variable_names(*r.children, out);
                break;
            }
            case K::MediaRule:
                collect_global_variable_names(st.get<Statement::MediaRule>().children, out);
                break;
            case K::SupportsRule:
                collect_global_variable_names(st.get<Statement::SupportsRule>().children, out);
                break;
            case K::AtRootRule:
                collect_global_variable_names(st.get<Statement::AtRootRule>().children, out);
                break;
            case K::KeyframesRule:
                collect_global_variable_names(st.get<Statement::KeyframesRule>().children, out);
                break;
            default:
                break;
        }
    }
}

}  // namespace lirra::eval
