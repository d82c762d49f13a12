// calc() and the arguments of the other CSS math functions: the expression becomes an operand
// tree, numbers whose units allow it are folded, and everything else stays symbolic and is
// written back as CSS. Inside a @supports declaration nothing is folded.
#include <algorithm>
#include <cmath>

#include "arena/arena.h"
#include "eval/evaluator.h"
#include "util/text.h"
#include "value/number_text.h"
#include "value/predicates.h"
#include "value/text_forms.h"
#include "value/units.h"

namespace lirra::eval {
namespace {

using value::CalcOp;
using value::CalcOperand;
using value::Value;

bool is_css_whitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The result views the caller's characters, so it must not outlive `text`.
std::string_view trim_css_whitespace(std::string_view t) {
    while (!t.empty() && is_css_whitespace(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_css_whitespace(t.back())) t.remove_suffix(1);
    return t;
}

// Only `text` is lower-cased, so `prefix` has to be given in lower case already, as "var(" and
// "env(" are below.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return util::to_ascii_lowercase(text.substr(0, prefix.size())) == prefix;
}

// Error messages and juxtaposed text use the uncompressed form; only a calc() kept as text for
// @supports passes the evaluator's setting.
std::string written(const CalcOperand& operand, bool compressed = false) {
    std::string out;
    value::write_calculation_body(operand, out, compressed);
    return out;
}

CalcOperand number_operand(const value::Number& n) {
    return value::CalcNumber{n.units, n.value};
}

value::Number as_number(const value::CalcNumber& n) {
    return value::Number{n.units, n.value};
}

CompileError not_in_calculation(const std::string& text) {
    return diag::error_from_message("Value " + text + " can't be used in a calculation.");
}

// Turns the value of an ordinary expression into an operand. Numbers, calculations and unquoted
// strings have an operand form; every other kind ends in an error that quotes the value.
Result<CalcOperand> from_value(const Value& v) {
    using value::ValueKind;
    switch (v.kind()) {
        case ValueKind::Number:
            return number_operand(v.get<value::Number>());
        case ValueKind::SlashNumber:
            return number_operand(value::slash_as_number(v.get<value::SlashNumber>()));
        case ValueKind::Calculation:
            // The stored operand is taken without a calc() wrapper, so a calculation held in a
            // variable joins the surrounding tree as a plain subtree.
            return v.get<value::Calculation>().operand;
        case ValueKind::String: {
            const auto& s = v.get<value::SassString>();
            if (s.quoted) return not_in_calculation(value::to_css_string(v, false));
            if (std::optional<double> constant = builtins::lowercase_copy(s.text.view()))
                return CalcOperand(value::CalcNumber{{}, *constant});
            // Other unquoted text stays raw. `evaluate_juxtaposition` and the parenthesis rules
            // look for this alternative to know that an operand is opaque text.
            return CalcOperand(value::CalcRaw{std::string(s.text.view())});
        }
        case ValueKind::List:
            return not_in_calculation("(" + value::to_css_string(v, false) + ")");
        case ValueKind::Null:
            return not_in_calculation("null");
        default:
            return not_in_calculation(value::to_css_string(v, false));
    }
}

// An operation whose units CSS cannot add: a division by a unit-carrying operand, or a product
// of two of them.
bool has_incompatible_product(const CalcOperand& o) {
    const auto* op = std::get_if<value::CalcOperation>(&o);
    if (!op) return false;
    // Only the divisor counts: `1px / var(--x)` passes, while `var(--x) / 1px` is rejected,
    // because its right side is a number with a unit.
    if (op->op == CalcOp::Div) return calc_has_unit_product(op->right->operand);
    // Both factors must carry a unit. `2px * var(--x)` passes, since raw text reports none.
    if (op->op == CalcOp::Mul)
        return calc_has_unit_product(op->left->operand) &&
               calc_has_unit_product(op->right->operand);
    return false;
}

std::string number_text(const value::CalcNumber& n) {
    return value::number_to_string(as_number(n));
}

// Handles operands written side by side with no operator, as in `1px var(--x)`. That is accepted
// only where substituted text could supply the operator, and the result is one raw text of the
// written operands joined by spaces.
Result<CalcOperand> evaluate_juxtaposition(Evaluator& ev, const ast::Expression::List& list) {
    bool outright = false;
    bool has_variable = false;
    for (const ast::Expression& e : list.elements) {
        // A var(), env() or interpolation allows the juxtaposition whatever the elements evaluate
        // to; a variable only does so provisionally, until values are known.
        if (is_var_or_env_call(e)) outright = true;
        if (e.kind() == ast::ExpressionKind::Variable ||
            e.kind() == ast::ExpressionKind::NamespacedVariable)
            has_variable = true;
    }
    // Fails before any element is evaluated, so `1px 2px` reports the missing operator and not
    // some error from inside an element.
    if (!outright && !has_variable) return diag::error_from_message("Missing math operator.");
    std::string text;
    bool any_text = false;
    for (size_t i = 0; i < list.elements.size(); ++i) {
        Result<CalcOperand> o = evaluate_calculation(ev, list.elements[i]);
        if (!o) return o;
        if (std::holds_alternative<value::CalcRaw>(o.value())) any_text = true;
        if (i) text += ' ';
        text += written(o.value());
    }
    // With only variables to justify it, at least one element must have come out as raw text. If
    // `$a` holds 1px, `$a 2px` is two plain numbers and fails here.
    if (!outright && !any_text) return diag::error_from_message("Missing math operator.");
    return CalcOperand(value::CalcRaw{std::move(text)});
}

Result<CalcOperand> evaluate_operation(Evaluator& ev, CalcOp op, const ast::Expression& left,
                                       const ast::Expression& right, SourceSpan span) {
    // The left side is evaluated first, so its error is the one reported when both sides fail.
    Result<CalcOperand> a = evaluate_calculation(ev, left);
    if (!a) return a;
    Result<CalcOperand> b = evaluate_calculation(ev, right);
    if (!b) return b;
    // Builds the node as it stands, which also skips the unit checks that
    // `simplify_calc_operation` makes.
    if (ev.in_supports_declaration)
        return value::calc_operation(op, std::move(a).value(), std::move(b).value());
    return simplify_calc_operation(op, std::move(a).value(), std::move(b).value(), span);
}

}  // namespace

// Recursive entry point: operators, nested calc(), lists and parentheses are handled structurally,
// and any other expression is evaluated normally and converted by `from_value`.
Result<CalcOperand> evaluate_calculation(Evaluator& ev, const ast::Expression& e) {
    if (util::stack_limit_reached()) return diag::error_from_message(kStackOverflowMessage);
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::BinaryOperation: {
            const auto& b = e.get<ast::Expression::BinaryOperation>();
            const SourceSpan span{b.line, b.column, 0};
            // The cast below reuses the operator's number as a `CalcOp`, so the enumerators up to
            // `Times` must keep matching values in both enums. Division has its own node kind and
            // does not pass here.
            if (static_cast<uint8_t>(b.op) > static_cast<uint8_t>(ast::BinaryOperator::Times))
                return diag::error_at("This operation can't be used in a calculation.", span);
            return evaluate_operation(ev, static_cast<CalcOp>(b.op), b.left, b.right, span);
        }
        case K::Division: {
            const auto& d = e.get<ast::Expression::Division>();
            return evaluate_operation(ev, CalcOp::Div, d.left, d.right, {d.line, d.column, 0});
        }
        case K::Calc: {
            const ast::Expression& inner = e.get<ast::Expression::Calc>().argument;
            Result<CalcOperand> o = evaluate_calculation(ev, inner);
            if (!o) return o;
            // The inner expression is kept with its calc() as literal text, so a surrounding
            // operation sees raw text and cannot merge with it.
            if (ev.in_supports_declaration)
                return CalcOperand(value::CalcRaw{"calc(" + written(o.value(), ev.compressed) + ")"});
            // Dropping the calc() would let raw text regroup with its neighbours, so
            // `calc(var(--a)) * 2` keeps `(var(--a))` as its left operand.
            if (const auto* raw = std::get_if<value::CalcRaw>(&o.value()))
                if (calc_text_needs_parentheses(raw->text))
                    return CalcOperand(value::CalcRaw{"(" + raw->text + ")"});
            return o;
        }
        case K::UnaryOperation: {
            const auto& u = e.get<ast::Expression::UnaryOperation>();
            // Other unary operators leave the switch and are evaluated as ordinary expressions.
            if (u.op != ast::UnaryOperator::Minus) break;
            Result<CalcOperand> o = evaluate_calculation(ev, u.operand);
            if (!o) return o;
            // A number is negated in place and keeps its units; anything else becomes a product,
            // so `-var(--x)` is held as -1 times `var(--x)`.
            if (auto* n = std::get_if<value::CalcNumber>(&o.value())) {
                n->value = -n->value;
                return o;
            }
            return value::calc_operation(CalcOp::Mul, value::CalcNumber{{}, -1},
                                         std::move(o).value());
        }
        case K::List: {
            const auto& l = e.get<ast::Expression::List>();
            // Bracketed lists and those with another separator go on to ordinary evaluation, and
            // `from_value` refuses a list value.
            if (l.bracketed || (l.separator != value::ListSeparator::Space &&
                                l.separator != value::ListSeparator::Undecided))
                break;
            return evaluate_juxtaposition(ev, l);
        }
        case K::Parenthesized: {
            Result<CalcOperand> o =
                evaluate_calculation(ev, e.get<ast::Expression::Parenthesized>().inner);
            if (!o) return o;
            // Parentheses are kept only around raw text. For other operands the shape of the tree
            // already holds the grouping.
            if (const auto* raw = std::get_if<value::CalcRaw>(&o.value()))
                return CalcOperand(value::CalcRaw{"(" + raw->text + ")"});
            return o;
        }
        default:
            break;
    }
    // Variables, function calls, strings and the cases that left the switch arrive here.
    Result<Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    return from_value(v.value());
}

// Folds two numbers when their units allow it, returns a symbolic operation when that cannot be
// decided, and reports an error at `span` when the units can never combine.
Result<CalcOperand> simplify_calc_operation(CalcOp op, CalcOperand a, CalcOperand b,
                                            SourceSpan span) {
    // These point into `a` and `b`, so they must not be used once either operand has been moved
    // from.
    auto* na = std::get_if<value::CalcNumber>(&a);
    auto* nb = std::get_if<value::CalcNumber>(&b);
    const bool additive = op == CalcOp::Add || op == CalcOp::Sub;
    if (!na || !nb) {
        // Products and quotients with odd units may stand on their own; they are refused only as a
        // term of a sum or difference.
        if (additive) {
            for (const CalcOperand* side : {&a, &b})
                if (has_incompatible_product(*side))
                    return diag::error_at(
                        "Number calc(" + written(*side) + ") isn't compatible with CSS calculations.",
                        span);
        }
        return value::calc_operation(op, std::move(a), std::move(b));
    }
    // The result may have compound units, as 1px * 1px does. That is no error until such a number
    // is added or subtracted, below.
    if (op == CalcOp::Mul || op == CalcOp::Div) {
        std::optional<value::Number> n =
            op == CalcOp::Mul ? value::multiply_numbers(as_number(*na), as_number(*nb))
                              : value::divide_numbers(as_number(*na), as_number(*nb));
        if (!n) return diag::error_at(kUnitLimitMessage, span);
        return number_operand(*n);
    }
    // Subtraction is addition with the right value negated. The result takes the left operand's
    // units, so callers of `result` pass the right value already converted to them.
    const double s = op == CalcOp::Add ? 1 : -1;
    auto result = [&](double right) {
        return CalcOperand(value::CalcNumber{na->units, na->value + s * right});
    };
    // Compound units combine only when numerators and denominators both match in some order. The
    // two factors then convert the right value: `num` multiplies and `den` divides.
    if (na->units.is_compound() || nb->units.is_compound()) {
        auto num = value::unit_lists_equal_unordered(nb->units.numerators(), na->units.numerators());
        auto den =
            value::unit_lists_equal_unordered(nb->units.denominators(), na->units.denominators());
        if (num && den) return result(*num / *den * nb->value);
        // Names the compound operand, the left one if both are: for 1px * 1px + 2px the message
        // shows the product.
        const value::CalcNumber& complex = na->units.is_compound() ? *na : *nb;
        return diag::error_at("Number " + number_text(complex) +
                                  " isn't compatible with CSS calculations.",
                              span);
    }
    std::string_view ua = value::first_unit(na->units);
    std::string_view ub = value::first_unit(nb->units);
    // Also covers two unitless numbers, whose unit views are both empty.
    if (ua == ub) return result(nb->value);
    auto incompatible = [&] {
        return diag::error_at(number_text(*na) + " and " + number_text(*nb) + " are incompatible.",
                              span);
    };
    // Exactly one side is unitless here, as in `1 + 1px`, which no conversion can repair.
    if (na->units.empty() || nb->units.empty()) return incompatible();
    auto ka = value::unit_kind(ua);
    auto kb = value::unit_kind(ub);
    auto fa = value::unit_factor(ua);
    auto fb = value::unit_factor(ub);
    // Scales the right value by the ratio of the factors. With factors for in and px in the ratio
    // 96 to 1, 1in + 48px gives 1 + 48 / 96 = 1.5in.
    if (ka && kb && *ka == *kb && fa && fb) return result(*fb / *fa * nb->value);
    auto ia = value::unit_kind_ignore_case(ua);
    auto ib = value::unit_kind_ignore_case(ub);
    // Two known but different kinds, such as a length and an angle, can never be added. When a
    // kind is unknown the browser may still resolve the sum, so it stays symbolic.
    if (ia && ib && *ia != *ib) return incompatible();
    return value::calc_operation(op, std::move(a), std::move(b));
}

// Tells whether a number with a unit is reached through products and quotients alone. A sum or
// difference answers false without its terms being looked at, and so does raw text.
bool calc_has_unit_product(const CalcOperand& o) {
    // A tree too deep to walk counts as having no units, so the caller raises no incompatibility
    // error for it.
    if (util::stack_limit_reached()) return false;
    if (const auto* n = std::get_if<value::CalcNumber>(&o)) return !n->units.empty();
    if (const auto* op = std::get_if<value::CalcOperation>(&o))
        if (op->op == CalcOp::Mul || op->op == CalcOp::Div)
            return calc_has_unit_product(op->left->operand) ||
                   calc_has_unit_product(op->right->operand);
    return false;
}

// True only if the whole text, apart from outer whitespace, is a single call of a listed function,
// with the name matched in any case.
bool is_special_function_text(std::string_view text) {
    std::string_view t = trim_css_whitespace(text);
    size_t paren = t.find('(');
    if (t.empty() || paren == std::string_view::npos || t.back() != ')') return false;
    std::string name = util::to_ascii_lowercase(trim_css_whitespace(t.substr(0, paren)));
    static constexpr std::string_view kNames[] = {
        "min",  "max",  "mod",  "rem",   "sin",   "cos",   "tan",   "pow",
        "exp",  "log",  "abs",  "calc",  "asin",  "acos",  "atan",  "sqrt",
        "sign", "clamp", "round", "atan2", "hypot", "calc-size"};
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
    int depth = 0;
    // The first parenthesis must close at the very end. In `min(1px) + max(2px)` the depth returns
    // to 0 after `min(1px)`, so the answer is false although the text starts and ends like a call.
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '(') ++depth;
        if (t[i] == ')' && --depth == 0) return i + 1 == t.size();
    }
    return false;
}

bool calc_text_needs_parentheses(std::string_view text) {
    // Tested first, because a call such as `min(1px, 2px)` contains a space yet is already
    // delimited by its own parentheses.
    if (is_special_function_text(text)) return false;
    std::string_view t = text;
    while (!t.empty() && is_css_whitespace(t.front())) t.remove_prefix(1);
    // var() has none of the characters sought below, but it may be replaced by a whole expression
    // such as `1px + 2px`, which would regroup without parentheses.
    if (starts_with_ignoring_case(t, "var(")) return true;
    for (char c : text)
        if (is_css_whitespace(c) || c == '*' || c == '/' || c == '\\') return true;
    return false;
}

// Judges the syntax alone and evaluates nothing, so `evaluate_juxtaposition` can call it before
// any operand is computed.
bool is_var_or_env_call(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::Interpolated:
            return true;
        case K::FunctionCall: {
            const auto& c = e.get<ast::Expression::FunctionCall>();
            // Both names have three letters, so other lengths are dismissed without making a
            // lower-case copy.
            if (c.name.size() != 3) return false;
            std::string lower = util::to_ascii_lowercase(c.name);
            return lower == "var" || lower == "env";
        }
        case K::UnquotedString: {
            for (const ast::InterpolationPiece& p : e.get<ast::Expression::UnquotedString>().text.pieces) {
                // Any interpolated piece may produce arbitrary text, so it counts at once.
                if (!p.is_text()) return true;
                std::string_view t = p.text()->view();
                while (!t.empty() && is_css_whitespace(t.front())) t.remove_prefix(1);
                // Only the start of each literal piece is tested: `a var(--b)` in one piece does
                // not count.
                if (starts_with_ignoring_case(t, "var(") || starts_with_ignoring_case(t, "env("))
                    return true;
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace lirra::eval
