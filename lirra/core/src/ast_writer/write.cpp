/*
 * Turns expression nodes back into stylesheet text, appended to a string owned by the caller.
 * write_expression is the centre: it uses write_arguments, write_condition and the local helpers
 * for the parts of a node, and they call it back for nested expressions. if_suggestion uses the
 * same functions to rephrase a legacy if() call. Nothing is evaluated, so a variable comes out as
 * its name. Grouping is not derived from operator precedence: parentheses come from Parenthesized
 * nodes, apart from those added for some lists and for nested unary operators.
 */
#include "ast_writer/write.h"

#include "arena/arena.h"
#include "value/color.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::ast_writer {
namespace {

using E = ast::Expression;

// Text pieces are copied without escaping and expressions go back inside #{...}. A piece is one or
// the other, so a null text() means that expression() can be dereferenced.
void write_interpolation(std::string& out, const ast::Interpolation& text) {
    for (const ast::InterpolationPiece& p : text.pieces) {
        if (const auto* t = p.text()) {
            out += t->view();
        } else {
            out += "#{";
            write_expression(out, *p.expression());
            out += '}';
        }
    }
}

// The opening quote has to be known before anything is written, so a first pass gathers the
// literal text and notes whether an expression occurs.
void write_quoted(std::string& out, const ast::Interpolation& text) {
    std::string plain;
    bool interpolated = false;
    for (const ast::InterpolationPiece& p : text.pieces) {
        if (const auto* t = p.text())
            plain += t->view();
        else
            interpolated = true;
    }
    if (!interpolated) {
        value::write_quoted_string(out, plain, false);
        return;
    }
    // One quote is chosen from all text pieces together and used for both ends and for escaping
    // each piece. Choosing per piece could escape for a different quote than the one that closes
    // the string.
    const char quote = value::choose_quote(plain);
    out += quote;
    for (const ast::InterpolationPiece& p : text.pieces) {
        if (const auto* t = p.text()) {
            value::write_string_body(out, t->view(), quote, false);
        } else {
            out += "#{";
            // The expression is not escaped for the outer quote, because #{...} starts a context
            // of its own in which a nested string picks its own quote.
            write_expression(out, *p.expression());
            out += '}';
        }
    }
    out += quote;
}

// Returns the bare operator. The caller puts a space on each side, without which $a and $b would
// run together as $aand$b.
std::string_view operator_text(ast::BinaryOperator op) {
    using O = ast::BinaryOperator;
    switch (op) {
        case O::Plus: return "+";
        case O::Minus: return "-";
        case O::Times: return "*";
        case O::Modulo: return "%";
        case O::Equals: return "==";
        case O::NotEquals: return "!=";
        case O::LessThan: return "<";
        case O::GreaterThan: return ">";
        case O::LessThanOrEquals: return "<=";
        case O::GreaterThanOrEquals: return ">=";
        case O::And: return "and";
        case O::Or: return "or";
        case O::SingleEquals: return "=";
    }
    return "";
}

// Adds parentheses only where an unbracketed list could not be read back without them: an empty
// list becomes () and a comma list of one becomes ($a,). Two elements come out as $a, $b, and any
// parentheses around them belong to a Parenthesized node.
void write_list(std::string& out, const E::List& list) {
    const bool comma = list.separator == ast::ListSeparator::Comma;
    const bool parens = !list.bracketed && (list.elements.empty() ||
                                            (list.elements.size() == 1 && comma));
    if (list.bracketed) out += '[';
    if (parens) out += '(';
    std::string_view separator = list.separator == ast::ListSeparator::Slash ? " / "
                                 : comma                                ? ", "
                                                                        : " ";
    for (size_t i = 0; i < list.elements.size(); ++i) {
        if (i) out += separator;
        write_expression(out, list.elements[i]);
    }
    // The trailing comma makes ($a,) a list, where ($a) would be just a value in parentheses. The
    // size test keeps the empty list as ().
    if (parens && list.elements.size() == 1) out += ',';
    if (list.bracketed) out += ']';
    if (parens) out += ')';
}

}  // namespace

void write_expression(std::string& out, const E& e) {
    // Returns before touching out, so this call appends nothing once the stack limit is reached.
    if (util::stack_limit_reached()) return;
    switch (e.kind()) {
        case ast::ExpressionKind::Number: {
            const auto& n = e.get<E::Number>();
            value::format_number(out, false, n.value);
            // The unit must follow the digits directly, as in 10px; a space would make two values
            // of it.
            out += n.unit.view();
            break;
        }
        case ast::ExpressionKind::Color:
            value::write_color(e.get<E::Color>().color, out, false, false);
            break;
        case ast::ExpressionKind::QuotedString:
            write_quoted(out, e.get<E::QuotedString>().text);
            break;
        case ast::ExpressionKind::UnquotedString:
            write_interpolation(out, e.get<E::UnquotedString>().text);
            break;
        case ast::ExpressionKind::Boolean:
            out += e.get<E::Boolean>().value ? "true" : "false";
            break;
        case ast::ExpressionKind::Null:
            out += "null";
            break;
        case ast::ExpressionKind::Variable:
            out += '$';
            out += e.get<E::Variable>().name;
            break;
        case ast::ExpressionKind::NamespacedVariable: {
            const auto& v = e.get<E::NamespacedVariable>();
            out += v.ns;
            out += ".$";
            out += v.name;
            break;
        }
        case ast::ExpressionKind::ParentSelector:
            out += '&';
            break;
        case ast::ExpressionKind::BinaryOperation: {
            // No parentheses are added for precedence. $a * ($b + $c) keeps its grouping because
            // the right operand is a Parenthesized node.
            const auto& b = e.get<E::BinaryOperation>();
            write_expression(out, b.left);
            out += ' ';
            out += operator_text(b.op);
            out += ' ';
            write_expression(out, b.right);
            break;
        }
        case ast::ExpressionKind::Division: {
            const auto& d = e.get<E::Division>();
            write_expression(out, d.left);
            out += " / ";
            write_expression(out, d.right);
            break;
        }
        case ast::ExpressionKind::Calc:
            out += "calc(";
            write_expression(out, e.get<E::Calc>().argument);
            out += ')';
            break;
        case ast::ExpressionKind::UnaryOperation: {
            const auto& u = e.get<E::UnaryOperation>();
            out += u.op == ast::UnaryOperator::Minus  ? "-"
                   : u.op == ast::UnaryOperator::Plus ? "+"
                                                      : "not ";
            // Keeps two unary operators apart: minus applied to -$x gives -(-$x), not --$x. An
            // operand that is already a Parenthesized node has a different kind and does not get a
            // second pair.
            const bool nested = u.operand.kind() == ast::ExpressionKind::UnaryOperation;
            if (nested) out += '(';
            write_expression(out, u.operand);
            if (nested) out += ')';
            break;
        }
        case ast::ExpressionKind::FunctionCall: {
            const auto& c = e.get<E::FunctionCall>();
            if (c.ns) {
                out += *c.ns;
                out += '.';
            }
            out += c.name;
            write_arguments(out, c.arguments);
            break;
        }
        case ast::ExpressionKind::InterpolatedFunctionCall: {
            const auto& c = e.get<E::InterpolatedFunctionCall>();
            write_interpolation(out, c.name);
            write_arguments(out, c.arguments);
            break;
        }
        case ast::ExpressionKind::List:
            write_list(out, e.get<E::List>());
            break;
        case ast::ExpressionKind::Parenthesized:
            out += '(';
            write_expression(out, e.get<E::Parenthesized>().inner);
            out += ')';
            break;
        // Pairs come out in stored order as ($k: $v, $m: $n). An empty map gives (), the same text
        // as an empty list.
        case ast::ExpressionKind::Map: {
            out += '(';
            bool first = true;
            for (const auto& [key, value] : e.get<E::Map>().pairs) {
                if (!first) out += ", ";
                first = false;
                write_expression(out, key);
                out += ": ";
                write_expression(out, value);
            }
            out += ')';
            break;
        }
        case ast::ExpressionKind::Interpolated:
            out += "#{";
            write_expression(out, e.get<E::Interpolated>().inner);
            out += '}';
            break;
        // Branches are joined by semicolons, and one without a condition gets the word else:
        // if(sass($a): $b; else: $c).
        case ast::ExpressionKind::CssIf: {
            out += "if(";
            bool first = true;
            for (const ast::IfBranch& b : e.get<E::CssIf>().branches) {
                if (!first) out += "; ";
                first = false;
                if (b.condition)
                    write_condition(out, *b.condition);
                else
                    out += "else";
                out += ": ";
                write_expression(out, b.value);
            }
            out += ')';
            break;
        }
    }
}

// The parentheses are written even for an empty span, giving (). A named argument gets its $name:
// prefix and a rest argument its dots after the value, as in ($a, $b: $c, $d...).
void write_arguments(std::string& out, std::span<const ast::Argument> arguments) {
    out += '(';
    for (size_t i = 0; i < arguments.size(); ++i) {
        const ast::Argument& a = arguments[i];
        if (i) out += ", ";
        if (a.name) {
            out += '$';
            out += *a.name;
            out += ": ";
        }
        write_expression(out, a.value);
        if (a.is_rest) out += "...";
    }
    out += ')';
}

// As with expressions, grouping is left to Parenthesized nodes; an Or inside an And is written
// without added parentheses.
void write_condition(std::string& out, const ast::IfCondition& c) {
    if (util::stack_limit_reached()) return;
    using C = ast::IfCondition;
    switch (c.kind()) {
        case ast::IfConditionKind::Sass:
            out += "sass(";
            write_expression(out, c.get<C::Sass>().expression);
            out += ')';
            break;
        case ast::IfConditionKind::Raw:
            write_interpolation(out, c.get<C::Raw>().text);
            break;
        case ast::IfConditionKind::Not:
            out += "not ";
            write_condition(out, c.get<C::Not>().operand);
            break;
        case ast::IfConditionKind::And:
        case ast::IfConditionKind::Or: {
            // Both kinds are written the same way except for the joining word, which goes before
            // each operand but the first.
            const bool is_and = c.kind() == ast::IfConditionKind::And;
            const auto& operands =
                is_and ? c.get<C::And>().operands : c.get<C::Or>().operands;
            for (size_t i = 0; i < operands.size(); ++i) {
                if (i) out += is_and ? " and " : " or ";
                write_condition(out, operands[i]);
            }
            break;
        }
        case ast::IfConditionKind::Parenthesized:
            out += '(';
            write_condition(out, c.get<C::Parenthesized>().inner);
            out += ')';
            break;
    }
}

// Rewrites if($a, $b, $c) as if(sass($a): $b; else: $c), or returns nullopt when the arguments
// cannot be matched to condition and branches by position.
std::optional<std::string> if_suggestion(std::span<const ast::Argument> arguments) {
    if (arguments.size() != 3) return std::nullopt;
    // Named arguments may come in any order and a rest argument stands for an unknown number of
    // values, so indexes 0, 1 and 2 would no longer tell the roles apart.
    for (const ast::Argument& a : arguments)
        if (a.name || a.is_rest) return std::nullopt;
    std::string condition, if_true, if_false;
    write_expression(condition, arguments[0].value);
    write_expression(if_true, arguments[1].value);
    write_expression(if_false, arguments[2].value);
    // A null branch can be left out, so if($a, $b, null) becomes if(sass($a): $b). The test is on
    // the node kind: only a literal null counts, not a variable that holds null.
    if (arguments[2].value.kind() == ast::ExpressionKind::Null)
        return "if(sass(" + condition + "): " + if_true + ")";
    // With a null in the true branch the condition is negated: if($a, null, $c) becomes if(not
    // sass($a): $c). As this test comes second, two nulls take the form above and give
    // if(sass($a): null).
    if (arguments[1].value.kind() == ast::ExpressionKind::Null)
        return "if(not sass(" + condition + "): " + if_false + ")";
    return "if(sass(" + condition + "): " + if_true + "; else: " + if_false + ")";
}

}  // namespace lirra::ast_writer
