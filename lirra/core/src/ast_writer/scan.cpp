/*
 * Collects Finding records from a parsed stylesheet by a depth-first walk that reads the tree and
 * appends to one vector owned by the caller. walk_statements is the outer loop: it hands
 * selectors, names and preludes to walk_interpolation and values to walk_expression, and those two
 * call each other wherever #{...} nests. Findings are appended in just two places, walk_import and
 * the FunctionCall case of walk_expression; the other functions exist to reach them, so a node
 * that is not visited yields nothing. The vector is in visit order and is not sorted by position.
 */
#include "ast_writer/scan.h"

#include "arena/arena.h"
#include "ast_writer/write.h"

namespace lirra::ast_writer {
namespace {

using F = std::vector<Finding>;

// Decides from the text alone whether an import URL is kept out of the findings. The comparison is
// case-sensitive: theme.css matches by its ending and //host/a by its start, while theme and
// theme.scss match nothing and are reported by walk_import.
bool is_plain_css_url(std::string_view url) {
    return url.ends_with(".css") || url.starts_with("http://") || url.starts_with("https://") ||
           url.starts_with("//");
}

void walk_media_condition(const ast::MediaCondition& c, F& out);

// A plain feature such as (width: $w) has a name and a value, and a bare (color) has no value. A
// range such as ($min < width < $max) fills all three expressions, while (width > $min) leaves
// right empty.
void walk_media_feature(const ast::MediaFeature& f, F& out) {
    if (const auto* p = std::get_if<ast::media::FeaturePlain>(&f)) {
        walk_expression(p->name, out);
        if (p->value) walk_expression(*p->value, out);
    } else {
        const auto& r = std::get<ast::media::FeatureRange>(f);
        walk_expression(r.left, out);
        walk_expression(r.middle, out);
        if (r.right) walk_expression(*r.right, out);
    }
}

void walk_media_condition(const ast::MediaCondition& c, F& out) {
    // Not and Group recurse once per level of nesting, so the depth follows the input. At the
    // limit this branch ends and the findings already in out are kept.
    if (util::stack_limit_reached()) return;
    using M = ast::MediaCondition;
    switch (c.kind()) {
        case ast::MediaConditionKind::Interpolated:
            walk_expression(c.get<M::Interpolated>().expression, out);
            break;
        case ast::MediaConditionKind::Feature:
            walk_media_feature(c.get<M::Feature>().feature, out);
            break;
        case ast::MediaConditionKind::Not:
            walk_media_condition(c.get<M::Not>().operand, out);
            break;
        case ast::MediaConditionKind::Group:
            for (const M& x : c.get<M::Group>().conditions) walk_media_condition(x, out);
            break;
    }
}

void walk_media_queries(std::span<const ast::InterpolatedMediaQuery> queries, F& out) {
    for (const ast::InterpolatedMediaQuery& q : queries) {
        // A typed query, such as screen and (width: $w), can carry interpolation in its type and
        // modifier as well as conditions. The other alternative has conditions only.
        if (const auto* t = std::get_if<ast::media::TypedQuery>(&q)) {
            walk_interpolation(t->media_type, out);
            for (const ast::MediaCondition& c : t->conditions) walk_media_condition(c, out);
            // The modifier is visited last although it stands first in the source, so findings
            // from it follow those of the conditions.
            if (t->modifier) walk_interpolation(*t->modifier, out);
        } else {
            for (const ast::MediaCondition& c : std::get<ast::media::ConditionOnlyQuery>(q).conditions)
                walk_media_condition(c, out);
        }
    }
}

void walk_supports(const ast::SupportsCondition& c, F& out) {
    if (util::stack_limit_reached()) return;
    using S = ast::SupportsCondition;
    switch (c.kind()) {
        case ast::SupportsConditionKind::Declaration: {
            const auto& d = c.get<S::Declaration>();
            walk_expression(d.name, out);
            // The value is either a parsed expression or interpolated text. The else branch relies
            // on these being the only two alternatives, since std::get throws
            // std::bad_variant_access for another one.
            if (const auto* e = std::get_if<ast::Expression>(&d.value))
                walk_expression(*e, out);
            else
                walk_interpolation(std::get<ast::Interpolation>(d.value), out);
            break;
        }
        case ast::SupportsConditionKind::Not:
            walk_supports(c.get<S::Not>().operand, out);
            break;
        case ast::SupportsConditionKind::Operation:
            walk_supports(c.get<S::Operation>().left, out);
            walk_supports(c.get<S::Operation>().right, out);
            break;
        case ast::SupportsConditionKind::Interpolation:
            walk_expression(c.get<S::Interpolation>().expression, out);
            break;
        case ast::SupportsConditionKind::Function:
            walk_interpolation(c.get<S::Function>().name, out);
            walk_interpolation(c.get<S::Function>().arguments, out);
            break;
        case ast::SupportsConditionKind::Anything:
            walk_interpolation(c.get<S::Anything>().text, out);
            break;
    }
}

// Only a default value can hold an expression, so in ($a, $b: if($a, $x, $y)) just the default of
// $b is visited. Functions, mixins and the using list of an include share this helper.
void walk_parameters(const ast::ParameterList& list, F& out) {
    for (const ast::Parameter& p : list.parameters)
        if (p.default_value) walk_expression(*p.default_value, out);
}

// Shared by @use and @forward. Only the values given to configured variables are searched; the URL
// of the rule plays no part.
void walk_configuration(std::span<const ast::ConfiguredVariable> configuration, F& out) {
    for (const ast::ConfiguredVariable& v : configuration) walk_expression(v.value, out);
}

// A value takes one of three forms: raw text, an expression or a nested list. Nested items go
// through this function again in place, so their findings stay between those of the neighbouring
// descriptors.
void walk_descriptors(std::span<const ast::Descriptor> descriptors, F& out) {
    for (const ast::Descriptor& d : descriptors) {
        walk_interpolation(d.name, out);
        if (const auto* raw = std::get_if<ast::descriptor::Raw>(&d.value))
            walk_interpolation(raw->text, out);
        else if (const auto* e = std::get_if<ast::descriptor::Expr>(&d.value))
            walk_expression(e->expression, out);
        else
            walk_descriptors(std::get<ast::descriptor::Nested>(d.value).items, out);
    }
}

// One rule can list several targets and each is judged on its own: @import "a", "b.css" gives one
// Import finding, for a.
void walk_import(const ast::Statement::ImportRule& rule, F& out) {
    for (const ast::ImportTarget& t : rule.targets) {
        if (const auto* d = std::get_if<ast::import_target::Dynamic>(&t)) {
            // A Dynamic target still has to fail the plain CSS test to be reported. The span
            // length is the URL size plus 2, the width of the URL with a pair of quotes, so theme
            // gives 5 + 2 = 7.
            if (!is_plain_css_url(d->url))
                out.push_back({Finding::Kind::Import, {d->line, d->column, d->url.size() + 2}, {}});
            continue;
        }
        // A static target is not reported as an import, but its URL and modifiers can contain
        // expressions with a legacy if() call, so they are still searched.
        const auto& s = std::get<ast::import_target::Static>(t);
        walk_interpolation(s.url, out);
        for (const ast::ImportModifier& m : s.modifiers) {
            if (const auto* text = std::get_if<ast::import_modifier::Text>(&m))
                walk_interpolation(text->text, out);
            else if (const auto* sup = std::get_if<ast::import_modifier::Supports>(&m))
                walk_supports(sup->condition, out);
            else
                walk_media_queries(std::get<ast::import_modifier::Media>(m).queries, out);
        }
    }
}

}  // namespace

// For a text piece expression() is null and the piece is skipped, so the letters if( in plain text
// are not taken for a call. Nested interpolation comes back through walk_expression, whose stack
// check therefore covers this function too.
void walk_interpolation(const ast::Interpolation& text, F& out) {
    for (const ast::InterpolationPiece& p : text.pieces)
        if (const ast::Expression* e = p.expression()) walk_expression(*e, out);
}

// Only the value of an argument holds an expression; its name and the rest flag do not matter to
// the search.
void walk_arguments(std::span<const ast::Argument> arguments, F& out) {
    for (const ast::Argument& a : arguments) walk_expression(a.value, out);
}

// Searches the condition of a CssIf branch. Sass and Raw lead back to expressions, the other kinds
// to further conditions: not (sass(if($a, $b, $c))) passes through Not, Parenthesized and Sass
// before walk_expression reports the inner call.
void walk_condition(const ast::IfCondition& c, F& out) {
    if (util::stack_limit_reached()) return;
    using C = ast::IfCondition;
    switch (c.kind()) {
        case ast::IfConditionKind::Sass:
            walk_expression(c.get<C::Sass>().expression, out);
            break;
        case ast::IfConditionKind::Raw:
            walk_interpolation(c.get<C::Raw>().text, out);
            break;
        case ast::IfConditionKind::Not:
            walk_condition(c.get<C::Not>().operand, out);
            break;
        case ast::IfConditionKind::And:
            for (const C& x : c.get<C::And>().operands) walk_condition(x, out);
            break;
        case ast::IfConditionKind::Or:
            for (const C& x : c.get<C::Or>().operands) walk_condition(x, out);
            break;
        case ast::IfConditionKind::Parenthesized:
            walk_condition(c.get<C::Parenthesized>().inner, out);
            break;
    }
}

// Descends into the children of an expression and records legacy if() calls on the way. A kind
// that contains other expressions needs its own case here, or nothing inside it is searched.
void walk_expression(const ast::Expression& e, F& out) {
    // Lists, maps, arguments and interpolation all recurse through this function, so this one
    // check bounds them together. It returns without adding findings for the subtree.
    if (util::stack_limit_reached()) return;
    using E = ast::Expression;
    switch (e.kind()) {
        case ast::ExpressionKind::QuotedString:
            walk_interpolation(e.get<E::QuotedString>().text, out);
            break;
        case ast::ExpressionKind::UnquotedString:
            walk_interpolation(e.get<E::UnquotedString>().text, out);
            break;
        case ast::ExpressionKind::BinaryOperation:
            walk_expression(e.get<E::BinaryOperation>().left, out);
            walk_expression(e.get<E::BinaryOperation>().right, out);
            break;
        case ast::ExpressionKind::Division:
            walk_expression(e.get<E::Division>().left, out);
            walk_expression(e.get<E::Division>().right, out);
            break;
        case ast::ExpressionKind::Calc:
            walk_expression(e.get<E::Calc>().argument, out);
            break;
        case ast::ExpressionKind::UnaryOperation:
            walk_expression(e.get<E::UnaryOperation>().operand, out);
            break;
        case ast::ExpressionKind::FunctionCall: {
            const auto& c = e.get<E::FunctionCall>();
            // Arguments come first, so a nested call is recorded before the call around it: if($a,
            // if($b, $x, $y), $z) yields the inner finding and then the outer one.
            walk_arguments(c.arguments, out);
            // A call with a namespace is a different function, even if it is named if. The newer
            // branch syntax has its own kind, CssIf, and does not arrive in this case.
            if (!c.ns && c.name == "if") {
                // The kind follows from the result, so LegacyIfWithSuggestion is used exactly when
                // suggestion holds text. A nested legacy call appears in the outer suggestion in
                // its old form, because it has a finding and a suggestion of its own.
                std::optional<std::string> suggestion = if_suggestion(c.arguments);
                out.push_back({suggestion ? Finding::Kind::LegacyIfWithSuggestion
                                          : Finding::Kind::LegacyIf,
                               {c.line, c.column, c.length},
                               std::move(suggestion)});
            }
            break;
        }
        case ast::ExpressionKind::InterpolatedFunctionCall:
            // The name is interpolated text here and is not compared with if; only the expressions
            // inside it and the arguments are searched.
            walk_interpolation(e.get<E::InterpolatedFunctionCall>().name, out);
            walk_arguments(e.get<E::InterpolatedFunctionCall>().arguments, out);
            break;
        case ast::ExpressionKind::List:
            for (const E& x : e.get<E::List>().elements) walk_expression(x, out);
            break;
        case ast::ExpressionKind::Parenthesized:
            walk_expression(e.get<E::Parenthesized>().inner, out);
            break;
        case ast::ExpressionKind::Map:
            // Map keys are full expressions too, so a legacy call can sit on either side of the
            // colon.
            for (const auto& [key, value] : e.get<E::Map>().pairs) {
                walk_expression(key, out);
                walk_expression(value, out);
            }
            break;
        case ast::ExpressionKind::Interpolated:
            walk_expression(e.get<E::Interpolated>().inner, out);
            break;
        case ast::ExpressionKind::CssIf:
            // The expression itself is not reported, but its conditions and values can still
            // contain legacy calls. An else branch has no condition.
            for (const ast::IfBranch& b : e.get<E::CssIf>().branches) {
                if (b.condition) walk_condition(*b.condition, out);
                walk_expression(b.value, out);
            }
            break;
        // What remains, such as numbers, colors and variables, has no child expression. The
        // default also quiets the usual compiler warning about unhandled enumerators, so a new
        // kind with children has to be added by hand.
        default:
            break;
    }
}

// The search is static: it enters every clause of an @if, visits a loop body once, and visits a
// function or mixin body where it is declared. A call written once in a loop that runs 100 times
// therefore gives one finding. An empty span adds nothing.
void walk_statements(std::span<const ast::Statement> statements, F& out) {
    using K = ast::StatementKind;
    using S = ast::Statement;
    // Checked once per list and not per statement, because siblings do not deepen the stack; only
    // nested bodies do.
    if (util::stack_limit_reached()) return;
    for (const S& st : statements) {
        switch (st.kind()) {
            case K::VariableDeclaration:
                walk_expression(st.get<S::VariableDeclaration>().value, out);
                break;
            case K::StyleRule:
                walk_interpolation(st.get<S::StyleRule>().selector, out);
                walk_statements(st.get<S::StyleRule>().children, out);
                break;
            case K::Declaration:
                walk_interpolation(st.get<S::Declaration>().name, out);
                walk_expression(st.get<S::Declaration>().value, out);
                break;
            case K::NestedDeclaration: {
                const auto& d = st.get<S::NestedDeclaration>();
                walk_interpolation(d.name, out);
                // The shorthand value is optional: font: $f { ... } has one, font: { ... } has
                // only children.
                if (d.value) walk_expression(*d.value, out);
                walk_statements(d.children, out);
                break;
            }
            // The value is interpolated text and not an expression. In --x: if($a, $b, $c) nothing
            // is reported, while in --x: #{if($a, $b, $c)} the call is found.
            case K::CustomPropertyDeclaration:
                walk_interpolation(st.get<S::CustomPropertyDeclaration>().name, out);
                walk_interpolation(st.get<S::CustomPropertyDeclaration>().value, out);
                break;
            case K::ImportRule:
                walk_import(st.get<S::ImportRule>(), out);
                break;
            case K::UseRule:
                walk_configuration(st.get<S::UseRule>().configuration, out);
                break;
            case K::ForwardRule:
                walk_configuration(st.get<S::ForwardRule>().configuration, out);
                break;
            // A loud comment can contain #{...}, so its text is searched in the same way as a
            // selector.
            case K::LoudComment:
                walk_interpolation(st.get<S::LoudComment>().text, out);
                break;
            case K::IfRule:
                // Clauses are visited in source order, each condition before its body. The final
                // @else has no condition.
                for (const ast::IfClause& clause : st.get<S::IfRule>().clauses) {
                    if (clause.condition) walk_expression(*clause.condition, out);
                    walk_statements(clause.body, out);
                }
                break;
            case K::ForRule: {
                const auto& r = st.get<S::ForRule>();
                walk_expression(r.from, out);
                walk_expression(r.to, out);
                walk_statements(r.body, out);
                break;
            }
            case K::EachRule:
                walk_expression(st.get<S::EachRule>().list, out);
                walk_statements(st.get<S::EachRule>().body, out);
                break;
            case K::WhileRule:
                walk_expression(st.get<S::WhileRule>().condition, out);
                walk_statements(st.get<S::WhileRule>().body, out);
                break;
            case K::FunctionRule:
            case K::MixinRule: {
                // Both rules point to the same declaration type, so one path serves them. The
                // pointer is dereferenced without a test and must not be null.
                const ast::CallableDeclaration& d =
                    st.kind() == K::FunctionRule ? *st.get<S::FunctionRule>().declaration
                                                 : *st.get<S::MixinRule>().declaration;
                walk_parameters(d.parameters, out);
                walk_statements(d.body, out);
                break;
            }
            case K::ReturnRule:
                walk_expression(st.get<S::ReturnRule>().value, out);
                break;
            case K::IncludeRule: {
                const auto& r = st.get<S::IncludeRule>();
                walk_arguments(r.arguments, out);
                // An include can hold expressions in three places: its arguments, the defaults of
                // its using list and its content block. The last two are optional.
                if (r.using_) walk_parameters(r.using_->list, out);
                if (r.content) walk_statements(r.content->statements, out);
                break;
            }
            case K::ContentRule:
                walk_arguments(st.get<S::ContentRule>().arguments, out);
                break;
            case K::AtRule: {
                const auto& r = st.get<S::AtRule>();
                walk_interpolation(r.prelude, out);
                // An at-rule that ends in a semicolon has no children, which differs from one with
                // an empty block; both add nothing beyond the prelude.
                if (r.children) walk_statements(*r.children, out);
                break;
            }
            case K::InterpolatedAtRule: {
                const auto& r = st.get<S::InterpolatedAtRule>();
                walk_interpolation(r.name, out);
                walk_interpolation(r.prelude, out);
                if (r.children) walk_statements(*r.children, out);
                break;
            }
            case K::DescriptorAtRule:
                walk_interpolation(st.get<S::DescriptorAtRule>().prelude, out);
                // The body holds descriptors and not statements, so it goes to walk_descriptors
                // instead of back through this function.
                walk_descriptors(st.get<S::DescriptorAtRule>().descriptors, out);
                break;
            case K::MediaRule:
                walk_media_queries(st.get<S::MediaRule>().queries, out);
                walk_statements(st.get<S::MediaRule>().children, out);
                break;
            case K::SupportsRule:
                walk_supports(st.get<S::SupportsRule>().condition, out);
                walk_statements(st.get<S::SupportsRule>().children, out);
                break;
            case K::AtRootRule: {
                const auto& r = st.get<S::AtRootRule>();
                // The query is optional; a bare @at-root has only children.
                if (r.query) walk_interpolation(*r.query, out);
                walk_statements(r.children, out);
                break;
            }
            case K::KeyframesRule:
                walk_interpolation(st.get<S::KeyframesRule>().prelude, out);
                walk_statements(st.get<S::KeyframesRule>().children, out);
                break;
            case K::ExtendRule:
                walk_interpolation(st.get<S::ExtendRule>().selector, out);
                break;
            case K::WarnRule:
                walk_expression(st.get<S::WarnRule>().message, out);
                break;
            case K::DebugRule:
                walk_expression(st.get<S::DebugRule>().message, out);
                break;
            case K::ErrorRule:
                walk_expression(st.get<S::ErrorRule>().message, out);
                break;
        }
    }
}

}  // namespace lirra::ast_writer
