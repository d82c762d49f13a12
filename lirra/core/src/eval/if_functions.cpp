// The two if() functions. The Sass if($condition, $if-true, $if-false) evaluates only the branch
// it returns. The CSS if(cond: value; ...; else: value) resolves the conditions Sass can decide
// (sass(...)) and writes the others back into a CSS if().
#include <variant>

#include "arena/arena.h"
#include "eval/evaluator.h"
#include "eval/literals.h"
#include "value/text_forms.h"

namespace lirra::eval::expr {
namespace {

using value::Value;

// A slash number such as 1/2 becomes an ordinary number, other values pass through. slot_value
// needs this for values out of a spread, which never go through evaluate_plain.
Value plain(Value v) {
    if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
    return v;
}

// An evaluated CSS if() condition: decided (known), or text the browser decides.
struct Resolved {
    // The kind says which field counts: known for Known, raw for Raw, members for the other four.
    // The remaining fields keep their defaults and must not be read.
    enum class Kind : uint8_t { Known, Raw, Not, And, Or, Parenthesized };
    Kind kind = Kind::Known;
    bool known = false;
    std::string raw;
    std::vector<Resolved> members;  // one for Not and Parenthesized

    static Resolved of(bool b) { return Resolved{Kind::Known, b, {}, {}}; }
    static Resolved wrap(Kind k, Resolved inner) {
        Resolved r{k, false, {}, {}};
        r.members.push_back(std::move(inner));
        return r;
    }
};

// Appends to out, so nested calls build one string from left to right. It adds no brackets for
// precedence: they appear only where the tree holds a Parenthesized node.
void write_condition(const Resolved& c, std::string& out) {
    switch (c.kind) {
        // evaluate_if_condition folds decided parts out of the composites it builds, and
        // evaluate_css_if_function handles a decided root itself, so a written tree normally holds
        // no Known node.
        case Resolved::Kind::Known:
            out += c.known ? "true" : "false";
            return;
        case Resolved::Kind::Raw:
            out += c.raw;
            return;
        case Resolved::Kind::Not:
            out += "not ";
            write_condition(c.members[0], out);
            return;
        case Resolved::Kind::And:
        case Resolved::Kind::Or:
            for (size_t i = 0; i < c.members.size(); ++i) {
                if (i) out += c.kind == Resolved::Kind::And ? " and " : " or ";
                write_condition(c.members[i], out);
            }
            return;
        case Resolved::Kind::Parenthesized:
            out += '(';
            write_condition(c.members[0], out);
            out += ')';
            return;
    }
}

bool is_css_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Runs of white space become one space; none at the ends or before ")"; "( " becomes "(".
std::string normalize_condition_text(std::string_view text) {
    // First pass: "  a  ( b )  " becomes "a ( b)". The space after "(" is still there, because
    // this pass looks only at what follows a run.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (!is_css_space(text[i])) {
            out += text[i++];
            continue;
        }
        size_t j = i;
        while (j < text.size() && is_css_space(text[j])) ++j;
        // An empty out means a leading run, and j at the end means a trailing one; both are
        // dropped, as is a run before ")".
        if (!out.empty() && j < text.size() && text[j] != ')') out += ' ';
        i = j;
    }
    std::string result;
    for (size_t i = 0; i < out.size(); ++i) {
        // Second pass: "a ( b)" becomes "a (b)". The first pass left at most one space here, so
        // skipping a single one is enough.
        if (out[i] == ' ' && i > 0 && out[i - 1] == '(') continue;
        result += out[i];
    }
    return result;
}

// Expects only undecided operands, the decided ones having been dropped by the caller. What
// remains settles the form: nothing, a lone condition, or a real and/or.
Resolved fold_condition_list(std::vector<Resolved> list, bool is_and) {
    // No operand left means each one was decided without settling the result: an "and" of all true
    // is true, an "or" of all false is false.
    if (list.empty()) return Resolved::of(is_and);
    if (list.size() == 1) {
        Resolved only = std::move(list.front());
        // A lone operand no longer needs the brackets that set it apart from its neighbours: "(a)
        // and sass(true)" comes out as "a".
        if (only.kind == Resolved::Kind::Parenthesized) return std::move(only.members[0]);
        return only;
    }
    Resolved r{is_and ? Resolved::Kind::And : Resolved::Kind::Or, false, {}, std::move(list)};
    return r;
}

// Works from the leaves up, folding each decided part as soon as it is known, so the result is
// either Known as a whole or a tree to be written as CSS text.
Result<Resolved> evaluate_if_condition(Evaluator& ev, const ast::IfCondition& c) {
    // The function calls itself once per nesting level, so deep nesting must end in an error here
    // before the native stack runs out.
    if (util::stack_limit_reached()) return diag::error_from_message(kStackOverflowMessage);
    switch (c.kind()) {
        case ast::IfConditionKind::Sass: {
            Result<Value> v = evaluate_expression_checked(ev, c.get<ast::IfCondition::Sass>().expression);
            if (!v) return std::move(v).error();
            // Sass truthiness decides, so the expression need not yield a boolean.
            return Resolved::of(truthy(v.value()));
        }
        case ast::IfConditionKind::Raw: {
            // Interpolation is resolved first, so white space that comes from an interpolated
            // value is normalized too.
            Result<std::string> text = interpolation_to_string(ev, c.get<ast::IfCondition::Raw>().text);
            if (!text) return std::move(text).error();
            Resolved r{Resolved::Kind::Raw, false, normalize_condition_text(text.value()), {}};
            return r;
        }
        case ast::IfConditionKind::Not: {
            Result<Resolved> inner = evaluate_if_condition(ev, c.get<ast::IfCondition::Not>().operand);
            if (!inner) return inner;
            // A decided operand is negated right away, so "not sass(false)" is Known true and lets
            // an enclosing and/or fold further.
            if (inner.value().kind == Resolved::Kind::Known) return Resolved::of(!inner.value().known);
            return Resolved::wrap(Resolved::Kind::Not, std::move(inner).value());
        }
        case ast::IfConditionKind::And:
        case ast::IfConditionKind::Or: {
            const bool is_and = c.kind() == ast::IfConditionKind::And;
            const auto& operands = is_and ? c.get<ast::IfCondition::And>().operands
                                          : c.get<ast::IfCondition::Or>().operands;
            // Holds only the operands Sass can't decide, in source order.
            std::vector<Resolved> symbolic;
            for (const ast::IfCondition& member : operands) {
                Result<Resolved> r = evaluate_if_condition(ev, member);
                if (!r) return r;
                if (r.value().kind == Resolved::Kind::Known) {
                    // One operand can settle the whole list: false for "and", true for "or". Later
                    // operands are then not evaluated, and undecided ones already collected are
                    // discarded: "a and sass(false)" is simply false.
                    if (r.value().known != is_and) return Resolved::of(!is_and);
                    continue;
                }
                symbolic.push_back(std::move(r).value());
            }
            return fold_condition_list(std::move(symbolic), is_and);
        }
        case ast::IfConditionKind::Parenthesized: {
            Result<Resolved> inner =
                evaluate_if_condition(ev, c.get<ast::IfCondition::Parenthesized>().inner);
            if (!inner) return inner;
            // Brackets around a decided condition are dropped, so the enclosing operator sees a
            // plain Known value and can fold it.
            if (inner.value().kind == Resolved::Kind::Known) return inner;
            return Resolved::wrap(Resolved::Kind::Parenthesized, std::move(inner).value());
        }
    }
    return Resolved::of(false);
}

// The CSS text of a branch value; maps, references and the empty list have none.
Result<std::string> evaluate_css_value_arg(Evaluator& ev, const ast::Expression& e) {
    Result<Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    const Value& value = v.value();
    using value::ValueKind;
    switch (value.kind()) {
        case ValueKind::Null:
            // Null gives empty text and no error, so its branch is written as the condition and ":
            // " with nothing after it.
            return std::string();
        case ValueKind::Map:
        case ValueKind::FunctionRef:
        case ValueKind::MixinRef:
        case ValueKind::ModuleRef:
            return diag::error_from_message(value::inspect_for_message(value) +
                                            " isn't a valid CSS value.");
        case ValueKind::List: {
            const auto& list = value.get<value::SassList>();
            // Only the unbracketed empty list is refused here; an empty "[]" goes on to the checks
            // below.
            if (list.size() == 0 && !list.bracketed)
                return diag::error_from_message("() isn't a valid CSS value.");
            // The message names the offending value that was found, not the list as a whole.
            if (const Value* bad = value::find_non_css_value(value))
                return diag::error_from_message(value::inspect_for_message(*bad) +
                                                " isn't a valid CSS value.");
            return value::to_css_string(value, false);
        }
        default:
            return value::to_css_string(value, false);
    }
}

// Both if() functions return their chosen branch through here, so a slash number does not leave as
// one.
Result<Value> evaluate_plain(Evaluator& ev, const ast::Expression& e) {
    // A literal branch (often a number) is already plain: copied from its node.
    if (const Value* literal = literal_in_node(e)) return *literal;
    Result<Value> v = evaluate_expression_checked(ev, e);
    // Converted in place, and only on success; an error is handed back untouched.
    if (v) make_plain_value(v.value());
    return v;
}

// A legacy if() slot: not given, an argument still to evaluate, or a value from a spread.
using Slot = std::variant<std::monostate, const ast::Expression*, Value>;

// An expression slot is evaluated only now, which keeps the branch not taken unevaluated. The slot
// must be filled: std::get throws on an empty one.
Result<Value> slot_value(Evaluator& ev, const Slot& slot) {
    if (const auto* e = std::get_if<const ast::Expression*>(&slot)) return evaluate_plain(ev, **e);
    return plain(std::get<Value>(slot));
}

}  // namespace

// Takes the branches in order. With $a false, "if(sass($a): 1; b: 2; else: 3)" drops the first
// branch, keeps the second as text and yields "if(b: 2; else: 3)".
Result<Value> evaluate_css_if_function(Evaluator& ev, std::span<const ast::IfBranch> branches) {
    // Stays unset until the first undecided branch. That decides the kind of result: a Sass value
    // while unset, the text of a CSS if() once set.
    std::optional<std::vector<std::string>> kept;
    for (const ast::IfBranch& b : branches) {
        // A branch without a condition is the else branch and counts as true.
        bool decided_true = !b.condition;
        if (b.condition) {
            Result<Resolved> c = evaluate_if_condition(ev, *b.condition);
            if (!c) return std::move(c).error();
            if (c.value().kind == Resolved::Kind::Known) {
                if (!c.value().known) continue;
                decided_true = true;
            } else {
                // The browser may pick this branch, so its value is needed now, and an error in it
                // is raised even if the condition never holds.
                Result<std::string> text = evaluate_css_value_arg(ev, b.value);
                if (!text) return std::move(text).error();
                std::string condition;
                write_condition(c.value(), condition);
                if (!kept) kept.emplace();
                kept->push_back(condition + ": " + text.value());
                continue;
            }
        }
        if (decided_true) {
            // With no undecided branch before it, the value is returned as it is: a number stays a
            // number and may be a map, which the text form below would refuse.
            if (!kept) return evaluate_plain(ev, b.value);
            Result<std::string> text = evaluate_css_value_arg(ev, b.value);
            if (!text) return std::move(text).error();
            kept->push_back("else: " + text.value());
        }
    }
    // Each branch was decided false and there was no else, so the result is null.
    if (!kept) return value::null_value();
    std::string out = "if(";
    for (size_t i = 0; i < kept->size(); ++i) {
        if (i) out += "; ";
        out += (*kept)[i];
    }
    out += ')';
    return value::make_string(std::move(out), false);
}

namespace {

// if() with named or spread arguments, or not three of them: rare, kept out of the quick path.
[[gnu::cold, gnu::noinline]] Result<Value> evaluate_legacy_if_general(
    Evaluator& ev, std::span<const ast::Argument> arguments, SourceSpan span) {
    // The order matters: the last line picks index 1 or 2 by the condition.
    Slot slots[3];  // condition, if-true, if-false
    // Held back until all arguments are read, because a name given later may claim a slot.
    std::vector<Slot> positional;
    auto slot_named = [&](std::string_view name) -> Slot* {
        if (name == "condition") return &slots[0];
        if (name == "if-true") return &slots[1];
        if (name == "if-false") return &slots[2];
        return nullptr;
    };
    auto unknown = [&](std::string_view name) {
        return diag::error_at("if() has no argument named $" + std::string(name) + ".", span);
    };
    for (const ast::Argument& a : arguments) {
        if (a.is_rest) {
            // A spread has to be evaluated to learn what it holds, so its values are computed
            // before the condition is tested; only arguments written out singly stay lazy.
            Result<Value> v = evaluate_expression_checked(ev, a.value);
            if (!v) return v;
            const Value& spread = v.value();
            if (const auto* map = spread.as<value::SassMap>()) {
                for (const value::ValuePair& pair : map->pairs()) {
                    const auto* key = pair.first.as<value::SassString>();
                    if (!key)
                        return diag::error_at(
                            "Variable keyword argument map must have string keys.\n" +
                                value::inspect_for_message(pair.first) + " is not a string.",
                            span);
                    Slot* slot = slot_named(key->text.view());
                    if (!slot) return unknown(key->text.view());
                    *slot = pair.second;
                }
            } else if (const auto* list = spread.as<value::SassList>()) {
                // An argument list can carry keywords as well as elements; the keywords fill slots
                // by name, the elements join the positional values.
                if (list->keywords)
                    for (const value::ValuePair& pair : *list->keywords)
                        if (const auto* key = pair.first.as<value::SassString>()) {
                            Slot* slot = slot_named(key->text.view());
                            if (!slot) return unknown(key->text.view());
                            *slot = pair.second;
                        }
                for (const Value& element : list->items()) positional.emplace_back(element);
            } else {
                // A spread of anything but a map or list counts as one positional value.
                positional.emplace_back(spread);
            }
            continue;
        }
        if (a.name) {
            Slot* slot = slot_named(*a.name);
            if (!slot) return unknown(*a.name);
            *slot = &a.value;
            continue;
        }
        positional.emplace_back(&a.value);
    }
    // Positional values fill the slots that names left open, in order: "if($if-true: a, b, c)"
    // makes b the condition and c the if-false value.
    size_t next = 0;
    for (Slot& slot : slots)
        if (std::holds_alternative<std::monostate>(slot) && next < positional.size())
            slot = std::move(positional[next++]);
    // This check must come before slot_value, which cannot read an empty slot.
    for (const Slot& slot : slots)
        if (std::holds_alternative<std::monostate>(slot))
            return diag::error_at("if() requires arguments $condition, $if-true, $if-false.", span);
    Result<Value> condition = slot_value(ev, slots[0]);
    if (!condition) return condition;
    // Only the chosen slot is read, so the other expression is never evaluated.
    return slot_value(ev, slots[truthy(condition.value()) ? 1 : 2]);
}

}  // namespace

Result<Value> evaluate_legacy_if(Evaluator& ev, std::span<const ast::Argument> arguments,
                                 SourceSpan span) {
    // Three positional arguments, nearly every call: tested without a loop.
    auto is_positional = [](const ast::Argument& a) { return !a.name && !a.is_rest; };
    // With exactly three plain arguments the positions are the slots, so neither a slot table nor
    // a vector is built.
    if (arguments.size() == 3 && is_positional(arguments[0]) && is_positional(arguments[1]) &&
        is_positional(arguments[2])) {
        const ast::Expression& c = arguments[0].value;
        // When the lookup yields no pointer, the variable is evaluated like any other expression
        // below.
        if (c.kind() == ast::ExpressionKind::Variable)  // tested where its scope keeps it
            if (const Value* v = variable_kept_value(ev, c.get<ast::Expression::Variable>()))
                return evaluate_plain(ev, arguments[truthy(*v) ? 1 : 2].value);
        Result<Value> condition = evaluate_plain(ev, c);
        if (!condition) return condition;
        return evaluate_plain(ev, arguments[truthy(condition.value()) ? 1 : 2].value);
    }
    return evaluate_legacy_if_general(ev, arguments, span);
}

}  // namespace lirra::eval::expr
