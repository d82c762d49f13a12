// The value operators once both operands are evaluated: arithmetic with units, comparison,
// equality, string concatenation, "=", and "/" with the slash-separated numbers CSS keeps as
// written (12px/30px). Errors carry the operation's position; the caller completes them.
#include <cmath>

#include "eval/evaluator.h"
#include "util/fault.h"
#include "value/number_text.h"
#include "value/text_forms.h"
#include "value/units.h"

namespace lirra::eval::expr {
namespace {

using value::Value;
using value::ValueKind;

std::string css_text(const Value& v) {
    return value::to_css_string(v, false);
}

// Module references are left out on purpose: `check_reference_operands` tests for them separately,
// because most operators report them with a different error.
bool is_reference(const Value& v) {
    return v.kind() == ValueKind::FunctionRef || v.kind() == ValueKind::MixinRef;
}

// Function and mixin references are written by their inspect functions. The fallback to `css_text`
// is needed because a module reference on the right of "+" is also sent here, and it is neither of
// the two.
std::string reference_text(const Value& v) {
    std::string out;
    if (const auto* f = v.as<value::FunctionRef>())
        meta::inspect_function_value(out, *f);
    else if (const auto* m = v.as<value::MixinRef>())
        meta::inspect_mixin_value(out, *m);
    else
        out = css_text(v);
    return out;
}

CompileError not_css(const std::string& text, SourceSpan span) {
    return diag::error_at(text + " isn't a valid CSS value.", span);
}

// An empty result means the value may be written as CSS. Otherwise the text from `check_css_value`
// becomes an error at the operation's position, which callers return before they build any string.
std::optional<CompileError> check_css(const Value& v, SourceSpan span) {
    if (std::optional<std::string> bad = check_css_value(v)) return diag::error_at(*bad, span);
    return std::nullopt;
}

// The units are taken by value, so a caller can move in the units of a coerced pair or pass a
// reference to an operand's units and have them copied.
Value number(double value, value::UnitSet units) {
    value::Number n;
    n.value = value;
    n.units = std::move(units);
    return Value(std::move(n));
}

// Floored modulo: the result takes the sign of the divisor, unlike `std::fmod`. For -7 and 3 the
// floor is -3, giving -7 + 9 = 2; for 7 and -3 it is also -3, giving 7 - 9 = -2.
double modulo(double a, double b) {
    if (std::isinf(a)) return std::nan("");
    // The formula would multiply infinity here, so this case is answered directly: a dividend with
    // the divisor's sign is its own remainder (5 and infinity give 5), and one with the opposite
    // sign gives NaN. An infinite dividend has already left with NaN.
    if (std::isinf(b)) return std::signbit(a) == std::signbit(b) ? a : std::nan("");
    if (b == 0) return std::nan("");
    return a - std::floor(a / b) * b;
}

// True for two colors or for a color and a number in either order. "+" and "-" refuse such pairs
// before they fall through to joining texts.
bool is_color_pair(const Value& a, const Value& b) {
    if (a.kind() == ValueKind::Color)
        return b.kind() == ValueKind::Number || b.kind() == ValueKind::Color;
    return b.kind() == ValueKind::Color && a.kind() == ValueKind::Number;
}

// The text of a division operand: a slash-separated number as written.
std::string division_text(const Value& v) {
    if (const auto* s = v.as<value::SlashNumber>()) return s->text;
    return css_text(v);
}

// Reduces a slash-separated number to an ordinary number so that it can be calculated with. The
// written form is lost, so whoever still needs it must call `division_text` on the original
// operand.
Value plain(const Value& v) {
    if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
    return v;
}

// The units of two numbers one of which has none, as `coerce_number_units` gives them with the
// values unchanged; null when both have units.
const value::UnitSet* shared_units(const value::Number& a, const value::Number& b) {
    // Two numbers without units also end here and share the empty set. The pointer refers into an
    // operand, so it is valid only as long as that operand is.
    if (b.units.empty()) return &a.units;
    if (a.units.empty()) return &b.units;
    return nullptr;
}

// The units need not be compatible, since multiplying combines them instead of converting. An
// empty result from `multiply_numbers` is reported as the unit limit.
Result<Value> product(const value::Number& a, const value::Number& b, SourceSpan span) {
    std::optional<value::Number> n = value::multiply_numbers(a, b);
    if (!n) [[unlikely]]
        return diag::error_at(kUnitLimitMessage, span);
    return Value(std::move(*n));
}

Result<Value> quotient(const value::Number& a, const value::Number& b, SourceSpan span) {
    std::optional<value::Number> n = value::divide_numbers(a, b);
    if (!n) [[unlikely]]
        return diag::error_at(kUnitLimitMessage, span);
    return Value(std::move(*n));
}

}  // namespace

// Only null and false count as false; 0 and an empty string are true.
bool truthy(const Value& v) {
    if (v.is_null()) return false;
    if (const auto* b = v.as<value::Boolean>()) return b->value;
    return true;
}

// Brings both numbers to one unit set, the left one's unless only the right one has units. The
// left value is never changed; the right one is converted where both have units that differ.
Result<CoercedNumbers> coerce_number_units(const value::Number& a, const value::Number& b,
                                           SourceSpan span) {
    if (b.units.empty()) return CoercedNumbers{a.value, b.value, a.units};
    if (a.units.empty()) return CoercedNumbers{a.value, b.value, b.units};
    if (a.units.is_single() && b.units.is_single()) {
        std::string_view ua = a.units.numerators()[0].view();
        std::string_view ub = b.units.numerators()[0].view();
        if (ua == ub) return CoercedNumbers{a.value, b.value, a.units};
        auto ka = value::unit_kind(ua);
        auto kb = value::unit_kind(ub);
        auto fa = value::unit_factor(ua);
        auto fb = value::unit_factor(ub);
        // Both units need a known kind and factor, and the kinds must match. With a factor for
        // `in` 96 times that for `px`, 1in and 96px become 1 and 96 * 1 / 96 = 1, both in `in`.
        // Single units that fail this go straight to the error below.
        if (ka && kb && *ka == *kb && fa && fb)
            return CoercedNumbers{a.value, b.value * *fb / *fa, a.units};
    } else {
        // For compound units the lists are matched without regard to order, each match giving a
        // conversion factor. The denominators' factor divides, because a larger unit below the
        // line makes the value smaller.
        auto num = value::unit_lists_equal_unordered(b.units.numerators(), a.units.numerators());
        auto den =
            value::unit_lists_equal_unordered(b.units.denominators(), a.units.denominators());
        if (num && den) return CoercedNumbers{a.value, b.value * *num / *den, a.units};
    }
    return diag::error_at(value::number_to_string(a) + " and " + value::number_to_string(b) +
                              " have incompatible units.",
                          span);
}

// Takes a string's bare text, so that concatenation can decide about quotes for the whole result;
// other values are written as CSS.
std::string operand_text(const Value& v) {
    if (const auto* s = v.as<value::SassString>()) return std::string(s->text.view());
    return css_text(v);
}

CompileError undefined_operation_error(const Value& left, std::string_view op, const Value& right,
                                       SourceSpan span) {
    return diag::error_at("Undefined operation \"" + css_text(left) + " " + std::string(op) + " " +
                              css_text(right) + "\".",
                          span);
}

// Used by "+", "-" and "/" before they look at other kinds. An empty result lets the operation go
// on. The order of the tests decides which error is given when both operands are at fault.
std::optional<CompileError> check_reference_operands(const Value& left, std::string_view op,
                                                     const Value& right, SourceSpan span) {
    if (const auto* s = left.as<value::SassString>()) {
        if (right.kind() == ValueKind::ModuleRef) {
            // An unquoted empty string on the left is left out of the message, which then names
            // just the operator and the module.
            if (op == "/" && !s->quoted && s->text.empty())
                return diag::error_at("Undefined operation \"/" + css_text(right) + "\".", span);
            if (op == "+") return not_css(reference_text(right), span);
            return undefined_operation_error(left, op, right, span);
        }
        if (is_reference(right)) return not_css(reference_text(right), span);
        return std::nullopt;
    }
    // Modules on either side are tested before function and mixin references, so a function plus a
    // module is an undefined operation and not an invalid CSS value.
    if (left.kind() == ValueKind::ModuleRef) return undefined_operation_error(left, op, right, span);
    if (right.kind() == ValueKind::ModuleRef)
        return undefined_operation_error(left, op, right, span);
    if (is_reference(left)) return not_css(reference_text(left), span);
    if (is_reference(right)) return not_css(reference_text(right), span);
    return std::nullopt;
}

namespace {

// Every operator on any operands; `apply_binary_operator` takes the common cases first.
[[gnu::noinline]] Result<Value> apply_any_binary_operator(ast::BinaryOperator op, const Value& left,
                                                          const Value& right, SourceSpan span) {
    using O = ast::BinaryOperator;
    const auto* a = left.as<value::Number>();
    const auto* b = right.as<value::Number>();
    // Dereferences both pointers, so it may be called only after both operands are known to be
    // numbers.
    auto coerced = [&]() { return coerce_number_units(*a, *b, span); };
    switch (op) {
        case O::Equals:
        case O::NotEquals: {
            bool eq = value::equals(left, right);
            return value::make_bool(op == O::Equals ? eq : !eq);
        }
        case O::SingleEquals:
            return value::make_string(css_text(left) + "=" + css_text(right), false);
        case O::Times:
            if (a && b) return product(*a, *b, span);
            return undefined_operation_error(left, "*", right, span);
        case O::Modulo: {
            if (!a || !b) return undefined_operation_error(left, "%", right, span);
            // Modulo has no case in the fast path, so numbers with shared units come here too: 5px
            // and 3 are coerced to 5 and 3 in px and give 2px.
            Result<CoercedNumbers> c = coerced();
            if (!c) return std::move(c).error();
            return number(modulo(c.value().left, c.value().right), std::move(c.value().units));
        }
        case O::LessThan:
        case O::GreaterThan:
        case O::LessThanOrEquals:
        case O::GreaterThanOrEquals: {
            std::string_view text = op == O::LessThan             ? "<"
                                    : op == O::GreaterThan        ? ">"
                                    : op == O::LessThanOrEquals ? "<="
                                                                  : ">=";
            if (!a || !b) return undefined_operation_error(left, text, right, span);
            double x = a->value, y = b->value;
            // Values are compared as they stand when one side has no units, so 1 is less than 2px;
            // otherwise the right one is converted first. Every one of these comparisons is false
            // if a value is NaN.
            if (!shared_units(*a, *b)) {
                Result<CoercedNumbers> c = coerced();
                if (!c) return std::move(c).error();
                x = c.value().left;
                y = c.value().right;
            }
            bool result = op == O::LessThan      ? x < y
                          : op == O::GreaterThan ? x > y
                          : op == O::LessThanOrEquals ? x <= y
                                                      : x >= y;
            return value::make_bool(result);
        }
        case O::Plus: {
            if (a && b) {
                if (const value::UnitSet* units = shared_units(*a, *b))
                    return number(a->value + b->value, *units);
                Result<CoercedNumbers> c = coerced();
                if (!c) return std::move(c).error();
                return number(c.value().left + c.value().right, std::move(c.value().units));
            }
            if (is_color_pair(left, right)) return undefined_operation_error(left, "+", right, span);
            if (auto e = check_reference_operands(left, "+", right, span)) return std::move(*e);
            const auto* ls = left.as<value::SassString>();
            const auto* rs = right.as<value::SassString>();
            // A calculation can be concatenated only with a string; beside anything else "+" is
            // undefined.
            if ((left.kind() == ValueKind::Calculation && !rs) ||
                (right.kind() == ValueKind::Calculation && !ls))
                return undefined_operation_error(left, "+", right, span);
            if (auto e = check_css(left, span)) return std::move(*e);
            if (auto e = check_css(right, span)) return std::move(*e);
            // A left string decides the quoting, and the right one counts only when the left is no
            // string: "a" + b is quoted, a + "b" is not, and 1 + "b" is.
            bool quoted = ls ? ls->quoted : (rs && rs->quoted);
            if (ls && rs) {
                // Refused before it is built: doubling a string would pass the bound by as much.
                if (ls->text.size() + rs->text.size() > kTextLimit)
                    return diag::error_at(kTextLimitMessage, span);
                std::string text;
                text.reserve(ls->text.size() + rs->text.size());
                text += ls->text.view();
                text += rs->text.view();
                return value::make_string(std::move(text), quoted);
            }
            return value::make_string(operand_text(left) + operand_text(right), quoted);
        }
        case O::Minus: {
            if (a && b) {
                if (const value::UnitSet* units = shared_units(*a, *b))
                    return number(a->value - b->value, *units);
                Result<CoercedNumbers> c = coerced();
                if (!c) return std::move(c).error();
                return number(c.value().left - c.value().right, std::move(c.value().units));
            }
            if (is_color_pair(left, right)) return undefined_operation_error(left, "-", right, span);
            if (auto e = check_reference_operands(left, "-", right, span)) return std::move(*e);
            // Stricter than "+": a calculation is refused even beside a string.
            if (left.kind() == ValueKind::Calculation || right.kind() == ValueKind::Calculation)
                return undefined_operation_error(left, "-", right, span);
            if (auto e = check_css(left, span)) return std::move(*e);
            if (auto e = check_css(right, span)) return std::move(*e);
            // The result is unquoted whatever the operands were, and strings go through `css_text`
            // here, not `operand_text`.
            return value::make_string(css_text(left) + "-" + css_text(right), false);
        }
        case O::And:
        case O::Or:
            break;
    }
    // `And` and `Or` must be settled by the caller, since whether the right operand is evaluated
    // depends on the left, and here both already are.
    internal_fault("a short-circuit operator reached the operator table");
}

}  // namespace

// Equality, and arithmetic and comparison of numbers of which one has no unit or both the same
// one, the operations nearly every evaluation is, in a frame without the texts the others need.
Result<Value> apply_binary_operator(ast::BinaryOperator op, const Value& left, const Value& right,
                                    SourceSpan span) {
    using O = ast::BinaryOperator;
    // Comparing the two booleans negates for `NotEquals`: unequal values give false == false,
    // which is true.
    if (op == O::Equals || op == O::NotEquals)
        return value::make_bool(value::equals(left, right) == (op == O::Equals));
    const auto* a = left.as<value::Number>();
    const auto* b = right.as<value::Number>();
    if (a && b) {
        // Comes before the test for shared units, because a product needs no common unit.
        if (op == O::Times) return product(*a, *b, span);
        if (const value::UnitSet* units = shared_units(*a, *b)) {
            const double x = a->value, y = b->value;
            switch (op) {
                case O::Plus:
                    return number(x + y, *units);
                case O::Minus:
                    return number(x - y, *units);
                case O::LessThan:
                    return value::make_bool(x < y);
                case O::GreaterThan:
                    return value::make_bool(x > y);
                case O::LessThanOrEquals:
                    return value::make_bool(x <= y);
                case O::GreaterThanOrEquals:
                    return value::make_bool(x >= y);
                // Modulo leaves here for the full table, as do number pairs that both have units.
                default:
                    break;
            }
        }
    }
    return apply_any_binary_operator(op, left, right, span);
}

// With `slash_separated` set, two numbers keep their written form next to the quotient; without it
// they are simply divided. Operands that are not both numbers are joined by "/" as text, unless a
// check refuses them.
Result<Value> divide_values(const Value& left, const Value& right, bool slash_separated,
                            SourceSpan span) {
    if (auto e = check_reference_operands(left, "/", right, span)) return std::move(*e);
    const auto* a = left.as<value::Number>();
    const auto* b = right.as<value::Number>();
    // The usual division, taken before `plain` copies the operands.
    if (!slash_separated && a && b) return quotient(*a, *b, span);
    Value pa = plain(left);
    Value pb = plain(right);
    const auto* na = pa.as<value::Number>();
    const auto* nb = pb.as<value::Number>();
    if (slash_separated && na && nb) {
        std::optional<value::Number> q = value::divide_numbers(*na, *nb);
        if (!q) return diag::error_at(kUnitLimitMessage, span);
        // The text comes from the original operands and the value from the reduced ones. Dividing
        // a slash number 1/2 by 3 gives the text "1/2/3" and the value 0.5 / 3, so a longer chain
        // keeps every part as written.
        return Value(value::SlashNumber{division_text(left) + "/" + division_text(right),
                                        std::move(q->units), q->value});
    }
    // Reached when at least one operand was a slash-separated number but this division is not to
    // be kept as written.
    if (na && nb) return quotient(*na, *nb, span);
    // Only a color on the left is refused; a number over a color goes on to be joined as text.
    if (pa.kind() == ValueKind::Color &&
        (pb.kind() == ValueKind::Number || pb.kind() == ValueKind::Color))
        return undefined_operation_error(pa, "/", pb, span);
    if (auto e = check_css(pa, span)) return std::move(*e);
    if (auto e = check_css(pb, span)) return std::move(*e);
    // Refused before it is built, as concatenation is: dividing a string by itself doubles it.
    const auto* ls = pa.as<value::SassString>();
    const auto* rs = pb.as<value::SassString>();
    if (ls && rs) {
        // The slash adds one byte, so texts that together just reach the limit are already too
        // long; concatenation, which adds nothing, still accepts them.
        if (ls->text.size() + rs->text.size() >= kTextLimit)
            return diag::error_at(kTextLimitMessage, span);
        // Written in place, without a copy of either text between.
        std::string text;
        text.reserve(ls->text.size() + 1 + rs->text.size());
        value::write_value(pa, text, false);
        text += '/';
        value::write_value(pb, text, false);
        return value::make_string(std::move(text), false);
    }
    // At least one operand is not a string here. `division_text` gets the originals, so a
    // slash-separated number beside a non-number still appears as written and not as its quotient.
    return value::make_string(division_text(left) + "/" + division_text(right), false);
}

}  // namespace lirra::eval::expr
