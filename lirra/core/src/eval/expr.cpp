// The expression evaluator: one parsed expression to one value, operands left to right. Errors
// of sub-expressions are completed (excerpt and trace) where they arise.
#include <cmath>
#include <unordered_set>

#include "util/purity.h"
#include "arena/arena.h"
#include "builtins/registry.h"
#include "eval/literals.h"
#include "eval/modules.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::ast {
struct LiteralSlot {
    bool literal = false;
    value::Value value;  // when `literal`
};
}  // namespace lirra::ast

namespace lirra::eval::expr {
namespace {

constexpr size_t kExpressionStackMargin = 65536;
constexpr int kLiteralDepth = 4;
bool g_literal_collections = true;
constexpr size_t kHashedKeyThreshold = 32;

using value::Value;

Value plain(Value v) {
    if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
    return v;
}

Result<Value> sub(Evaluator& ev, const ast::Expression& e) {
    return evaluate_expression_checked(ev, e);
}

Result<Value> sub_plain(Evaluator& ev, const ast::Expression& e) {
    Result<Value> v = sub(ev, e);
    if (v) make_plain_value(v.value());
    return v;
}

// The compound texts of one complex selector text, split at white space outside quotes and
// brackets.
Value compound_list(std::string_view text) {
    std::vector<Value> tokens;
    std::vector<char32_t> t = util::collect_chars(text);
    std::string current;
    int depth = 0;
    auto flush = [&] {
        if (!current.empty()) tokens.push_back(value::make_string(current, false));
        current.clear();
    };
    auto is_ws = [](char32_t c) {
        return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
    };
    auto is_hex = [](char32_t c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c == '"' || c == '\'') {
            util::push_char(current, c);
            for (++i; i < t.size(); ++i) {
                util::push_char(current, t[i]);
                if (t[i] == '\\' && i + 1 < t.size()) {
                    util::push_char(current, t[++i]);
                    continue;
                }
                if (t[i] == c) break;
            }
            continue;
        }
        if (c == '\\') {
            util::push_char(current, c);
            if (i + 1 < t.size() && is_hex(t[i + 1])) {
                size_t n = 0;
                while (i + 1 < t.size() && n < 6 && is_hex(t[i + 1])) {
                    util::push_char(current, t[++i]);
                    ++n;
                }
                if (i + 1 < t.size() && is_ws(t[i + 1])) util::push_char(current, t[++i]);
            } else if (i + 1 < t.size()) {
                util::push_char(current, t[++i]);
            }
            continue;
        }
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (depth == 0 && is_ws(c)) {
            flush();
            continue;
        }
        util::push_char(current, c);
    }
    flush();
    return value::make_list(std::move(tokens), value::ListSeparator::Space);
}

Value parent_selector_value(const Evaluator& ev) {
    util::note_context_dependent_result();
    if (!ev.current_rule_selector || ev.current_rule_selector->empty()) return value::null_value();
    std::vector<Value> complex;
    for (const std::string& text : *ev.current_rule_selector) complex.push_back(compound_list(text));
    return value::make_list(std::move(complex), value::ListSeparator::Comma);
}

Result<Value> evaluate_unary(Evaluator& ev, const ast::Expression::UnaryOperation& u) {
    Result<Value> operand = sub_plain(ev, u.operand);
    if (!operand) return operand;
    const Value& v = operand.value();
    if (u.op == ast::UnaryOperator::Not) return value::make_bool(!truthy(v));
    const char sign = u.op == ast::UnaryOperator::Plus ? '+' : '-';
    if (const auto* n = v.as<value::Number>()) {
        if (sign == '+') return v;
        value::Number negated = *n;
        negated.value = -negated.value;  // flips the sign bit: -(0) is -0
        return Value(std::move(negated));
    }
    if (v.kind() == value::ValueKind::Calculation)
        return diag::error_from_message(std::string("Undefined operation \"") + sign +
                                        value::to_css_string(v, false) + "\".");
    if (v.kind() == value::ValueKind::ModuleRef) {
        std::string text = value::to_css_string(v, false);
        return diag::error_from_message(sign == '+'
                                            ? "Undefined operation \"+" + text + "\"."
                                            : "Undefined operation \"-(" + text + ")\".");
    }
    if (std::optional<std::string> bad = check_css_value(v)) return diag::error_from_message(*bad);
    return value::make_string(std::string(1, sign) + value::to_css_string(v, false), false);
}

Result<Value> evaluate_interpolated_call(Evaluator& ev,
                                         const ast::Expression::InterpolatedFunctionCall& c) {
    Result<std::string> name = interpolation_to_string(ev, c.name);
    if (!name) return std::move(name).error();
    const SourceSpan start{c.line, c.column, 0};
    for (const ast::Argument& a : c.arguments)
        if (a.name)
            return diag::error_at("Plain CSS functions don't support keyword arguments.", start);
    std::string out = std::move(name).value();
    out += '(';
    for (size_t i = 0; i < c.arguments.size(); ++i) {
        Result<Value> v = sub(ev, c.arguments[i].value);
        if (!v) return v;
        if (std::optional<std::string> bad = check_css_value(v.value()))
            return diag::error_at(*bad, start);
        if (i) out += ", ";
        out += value::to_css_string(v.value(), false);
    }
    out += ')';
    return value::make_string(std::move(out), false);
}

// Numbers, booleans, null and texts without interpolation, and lists and maps of them (a few
// levels deep): what evaluates to the same value wherever and whenever it runs.
bool written_with_literals_only(const ast::Expression& e, int depth) {
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::Number:
        case K::Boolean:
        case K::Null:
            return true;
        case K::QuotedString:
        case K::UnquotedString: {
            const ast::Interpolation& text = e.kind() == K::QuotedString
                                                 ? e.get<ast::Expression::QuotedString>().text
                                                 : e.get<ast::Expression::UnquotedString>().text;
            return text.pieces.empty() || (text.pieces.size() == 1 && text.pieces[0].is_text());
        }
        case K::Parenthesized:
            return depth < kLiteralDepth &&
                   written_with_literals_only(e.get<ast::Expression::Parenthesized>().inner,
                                              depth + 1);
        case K::List:
            if (depth >= kLiteralDepth) return false;
            for (const ast::Expression& el : e.get<ast::Expression::List>().elements)
                if (!written_with_literals_only(el, depth + 1)) return false;
            return true;
        case K::Map:
            if (depth >= kLiteralDepth) return false;
            for (const auto& [key, value] : e.get<ast::Expression::Map>().pairs)
                if (!written_with_literals_only(key, depth + 1) ||
                    !written_with_literals_only(value, depth + 1))
                    return false;
            return true;
        default:
            return false;
    }
}

// A list or map of literals is evaluated once; its node keeps the value for later evaluations
// (in this compilation and the next ones that keep the tree).
template <class Node, class Evaluate>
Result<Value> evaluate_literal_collection(const ast::Expression& e, const Node& node,
                                          Evaluate evaluate) {
    if (!g_literal_collections) return evaluate();
    if (node.literal) {
        if (node.literal->literal) return node.literal->value;
        return evaluate();
    }
    Result<Value> v = evaluate();
    if (!v) return v;
    auto slot = std::make_shared<ast::LiteralSlot>();
    slot->literal = written_with_literals_only(e, 0);
    if (slot->literal) slot->value = v.value();
    node.literal = std::move(slot);
    return v;
}

Result<Value> evaluate_map(Evaluator& ev, const ast::Expression::Map& m) {
    std::vector<value::ValuePair> entries;
    entries.reserve(m.pairs.size());
    std::unordered_set<std::string> string_keys;
    const bool hashed = m.pairs.size() >= kHashedKeyThreshold;
    for (const auto& [key_expr, value_expr] : m.pairs) {
        Result<Value> key = sub_plain(ev, key_expr);
        if (!key) return key;
        Result<Value> v = sub(ev, value_expr);
        if (!v) return v;
        const auto* s = key.value().as<value::SassString>();
        bool duplicate = false;
        if (s && hashed) {
            duplicate = !string_keys.insert(std::string(s->text.view())).second;
        } else {
            for (const value::ValuePair& e : entries)
                if (value::equals(e.first, key.value())) {
                    duplicate = true;
                    break;
                }
        }
        if (duplicate) return diag::error_from_message("Duplicate key.");
        entries.emplace_back(std::move(key).value(), std::move(v).value());
    }
    return Value(value::map_from_entries(std::move(entries)));
}

// A variable of a built-in module (math.$pi); unknown names are undefined.
Result<Value> builtin_module_variable(std::string_view module, std::string_view name,
                                      SourceSpan span) {
    std::optional<double> v = builtins::module_variable(module, name);
    if (!v) return diag::error_at("Undefined variable.", span);
    return Value(value::Number{{}, *v});
}

// calc(): a user-defined calc() wins; otherwise the calculation, a plain number when it folds
// to one.
Result<Value> evaluate_calc(Evaluator& ev, const ast::Expression::Calc& c) {
    if (!ev.in_plain_css)
        if (auto local = scope::find_local_function(ev, "calc"))
            if (const auto* callable = dynamic_cast<const UserCallable*>(local.get())) {
                Result<Value> argument = sub_plain(ev, c.argument);
                if (!argument) return argument;
                CallArguments args;
                args.positional.push_back(std::move(argument).value());
                Result<Value> out = control_flow::call_user_function(ev, *callable, std::move(args), {});
                if (!out) return out;
                return plain(std::move(out).value());
            }
    Result<value::CalcOperand> o = evaluate_calculation(ev, c.argument);
    if (!o) return std::move(o).error();
    if (!ev.in_supports_declaration) {
        if (const auto* n = std::get_if<value::CalcNumber>(&o.value()))
            return Value(value::Number{n->units, n->value});
        if (const auto* raw = std::get_if<value::CalcRaw>(&o.value()))
            if (is_special_function_text(raw->text)) return value::make_string(raw->text, false);
    }
    return Value(value::Calculation{std::move(o).value()});
}

// A variable no scope holds: a member of a module used without a namespace, or undefined. Out
// of line (as the namespaced case below), so that the evaluator's frame stays that of its
// common cases.
[[gnu::noinline]] Result<Value> variable_outside_scopes(Evaluator& ev,
                                                        const ast::Expression::Variable& var) {
    note_global_read(ev, util::HashedName{var.name, var.name_hash});  // made by the search
    const SourceSpan span{var.line, var.column, var.name.size() + 1};
    if (!var.name.starts_with('-') && !var.name.starts_with('_') &&
        ev.modules.has_global_modules()) {
        auto found = meta::find_member_in_global_modules(ev, var.name, 2);
        auto user = modules::find_in_global_user_modules(ev, var.name, 2);
        if (found.size() + user.size() > 1)
            return diag::error_at("This variable is available from multiple global modules.",
                                  span);
        if (user.size() == 1) {
            std::string held_as;
            const Value* v = modules::module_variable_slot(*user[0], var.name, &held_as);
            if (held_as != var.name) note_global_read(ev, held_as);
            return plain(*v);
        }
        if (found.size() == 1) return builtin_module_variable(found[0].first, found[0].second, span);
    }
    return diag::error_at("Undefined variable.", span);
}

[[gnu::noinline]] Result<Value> namespaced_variable(
    Evaluator& ev, const ast::Expression::NamespacedVariable& var) {
    note_global_read(ev, var.name);
    const SourceSpan span{var.line, var.column, var.length};
    if (const std::string* module = ev.modules.builtin_namespaces->find(var.ns))
        return builtin_module_variable(*module, var.name, span);
    if (const Module* m = modules::user_module_by_namespace(ev, var.ns)) {
        if (var.name.starts_with('-') || var.name.starts_with('_'))
            return diag::error_at("Private members can't be accessed from outside their modules.",
                                  span);
        std::string held_as;
        if (const Value* v = modules::module_variable_slot(*m, var.name, &held_as)) {
            // A write in the holding module goes by its own name there.
            if (held_as != var.name) note_global_read(ev, held_as);
            return plain(*v);
        }
        auto forwarded = modules::forwarded_builtin_members(*m, var.name, 2);
        if (!forwarded.empty())
            return builtin_module_variable(forwarded[0].first, forwarded[0].second, span);
        return diag::error_at("Undefined variable.", span);
    }
    return diag::error_at("There is no module with namespace \"" + var.ns + "\".", span);
}

// Clears the flag for the duration of a string literal or an interpolated value.
class SupportsDeclarationOff {
  public:
    explicit SupportsDeclarationOff(Evaluator& ev) : ev_(ev), saved_(ev.in_supports_declaration) {
        ev.in_supports_declaration = false;
    }
    ~SupportsDeclarationOff() { ev_.in_supports_declaration = saved_; }

  private:
    Evaluator& ev_;
    bool saved_;
};

}  // namespace

namespace {

// The nearest scope's value of a variable, with whether that scope is the outermost one.
struct ScopedValue {
    const Value* value = nullptr;
    bool global = false;
};

[[gnu::always_inline]] inline ScopedValue find_in_scopes(const Evaluator& ev, const ast::Expression::Variable& var) {
    const uint64_t bit =
        util::ScopeTable<Value>::kept_name_bit(var.name, var.name_bit, var.name_hash);
    for (auto it = ev.var_scopes.rbegin(); it != ev.var_scopes.rend(); ++it)
        if (const Value* v =
                (*it)->entries.find_hinted(var.name, bit, var.slot_hint, var.name_hash))
            return {v, it + 1 == ev.var_scopes.rend()};
    return {};
}

// A read of a top-level variable while a call is recorded for its memo, out of line: the reads'
// own frames stay small.
[[gnu::noinline]] void note_recorded_read(const Evaluator& ev,
                                          const ast::Expression::Variable& var) {
    note_global_read(ev, util::HashedName{var.name, var.name_hash});
}

// What a read of the variable gives, where its scope keeps it, for an operand used at once: no
// copy is made. Null when a read needs more (a slash-separated number made plain, a name no scope
// holds, an error): the caller then reads it as usual, and nothing was noted.
[[gnu::noinline]] const Value* variable_in_place(Evaluator& ev,
                                                 const ast::Expression::Variable& var) {
    const ScopedValue found = find_in_scopes(ev, var);
    if (!found.value || found.value->kind() == value::ValueKind::SlashNumber) return nullptr;
    if (found.global && ev.global_read_log) note_recorded_read(ev, var);
    return found.value;
}

// A number's value, made at its first evaluation (the unit set from the unit's text) and kept in
// the node.
[[gnu::noinline]] void keep_number(const ast::Expression::Number& n) {
    if (!n.unit.empty() && n.units.empty()) n.units = value::UnitSet(n.unit);
    n.kept = Value(value::Number{n.units, n.value});
}

[[gnu::always_inline]] inline const Value& number_kept(const ast::Expression::Number& n) {
    if (n.kept.kind() != value::ValueKind::Number) [[unlikely]]
        keep_number(n);
    return n.kept;
}

// The value of a text without "#{...}", kept in its node from the first evaluation on (the text
// shares the node's block, as evaluating it does); null when the text has an interpolation.
template <class Node>
inline const Value* text_kept(const Node& s, bool quoted) {
    if (!s.kept.is_null()) return &s.kept;
    const std::vector<ast::InterpolationPiece>& pieces = s.text.pieces;
    if (pieces.empty()) {
        s.kept = Value(value::SassString{util::SharedString(), quoted});
        return &s.kept;
    }
    if (pieces.size() == 1)
        if (const util::SharedString* text = pieces[0].text()) {
            s.kept = Value(value::SassString{*text, quoted});
            return &s.kept;
        }
    return nullptr;
}

[[gnu::noinline]] void keep_color(const ast::Expression::Color& c) {
    c.kept = Value(value::clone_color(c.color));
}

[[gnu::always_inline]] inline const Value& color_kept(const ast::Expression::Color& c) {
    if (c.kept.is_null()) [[unlikely]]
        keep_color(c);
    return c.kept;
}

const Value kTrueValue{value::Boolean{true}};
const Value kFalseValue{value::Boolean{false}};
const Value kNullValue;

// The value of a literal (a number, a colour, a boolean, null or a text without "#{...}") where
// its node keeps it, for an operand used at once: nothing is evaluated or copied. Null for any
// other expression.
inline const Value* literal_in_place(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::Number:
            return &number_kept(e.get<ast::Expression::Number>());
        case K::QuotedString:
            return text_kept(e.get<ast::Expression::QuotedString>(), true);
        case K::UnquotedString:
            return text_kept(e.get<ast::Expression::UnquotedString>(), false);
        case K::Boolean:
            return e.get<ast::Expression::Boolean>().value ? &kTrueValue : &kFalseValue;
        case K::Null:
            return &kNullValue;
        case K::Color:
            return &color_kept(e.get<ast::Expression::Color>());
        default:
            return nullptr;
    }
}

}  // namespace

const Value* kept_literal_value(const ast::Expression& e) {
    return literal_in_place(e);
}

const Value* variable_kept_value(Evaluator& ev, const ast::Expression::Variable& var) {
    return variable_in_place(ev, var);
}

// Apart from the expression switch, so that the search through the scopes keeps its state in
// registers without the switch saving them for every expression.
[[gnu::noinline]] Result<Value> variable_value(Evaluator& ev,
                                               const ast::Expression::Variable& var) {
    const ScopedValue found = find_in_scopes(ev, var);
    if (!found.value) return variable_outside_scopes(ev, var);
    if (found.global && ev.global_read_log) note_recorded_read(ev, var);
    if (found.value->kind() == value::ValueKind::SlashNumber) return plain(*found.value);
    return *found.value;
}

void keep_literal_collections_for_testing(bool on) {
    g_literal_collections = on;
}

bool is_css_math_function_name(std::string_view name) {
    std::string lower = util::to_ascii_lowercase(name);
    static constexpr std::string_view kNames[] = {
        "min",  "max",  "mod",  "rem",  "abs",  "sin",   "cos",   "tan",   "exp",   "pow",
        "log",  "sign", "asin", "acos", "atan", "sqrt",  "clamp", "round", "atan2", "hypot",
        "calc-size"};
    for (std::string_view n : kNames)
        if (lower == n) return true;
    return false;
}

namespace {
Result<Value> evaluate_any_expression(Evaluator& ev, const ast::Expression& e) {
    using K = ast::ExpressionKind;
    const K kind = e.kind();
    // A leaf evaluates nothing below it, so the check of whatever holds it guards it too.
    constexpr uint32_t kLeaves =
        1u << static_cast<unsigned>(K::Number) | 1u << static_cast<unsigned>(K::Variable) |
        1u << static_cast<unsigned>(K::Boolean) | 1u << static_cast<unsigned>(K::Null) |
        1u << static_cast<unsigned>(K::Color);
    const bool leaf = ((kLeaves >> static_cast<unsigned>(kind)) & 1u) != 0;
    if (!leaf && util::stack_limit_reached(kExpressionStackMargin))
        return diag::error_from_message(kStackOverflowMessage);
    const ast::Expression* operation = &e;  // the binary operation, or the one `e` encloses
    switch (kind) {
        case K::Number:
            return number_kept(e.get<ast::Expression::Number>());
        case K::Color:
            return color_kept(e.get<ast::Expression::Color>());
        case K::QuotedString:
        case K::UnquotedString: {
            const bool quoted = e.kind() == K::QuotedString;
            const Value* kept = quoted ? text_kept(e.get<ast::Expression::QuotedString>(), true)
                                       : text_kept(e.get<ast::Expression::UnquotedString>(), false);
            if (kept) return *kept;
            const ast::Interpolation& text = quoted ? e.get<ast::Expression::QuotedString>().text
                                                    : e.get<ast::Expression::UnquotedString>().text;
            SupportsDeclarationOff off(ev);
            Result<util::SharedString> s = evaluate_interpolation_to_str(ev, text);
            if (!s) return std::move(s).error();
            return Value(value::SassString{std::move(s).value(), quoted});
        }
        case K::Boolean:
            return value::make_bool(e.get<ast::Expression::Boolean>().value);
        case K::Null:
            return value::null_value();
        case K::Variable:
            return variable_value(ev, e.get<ast::Expression::Variable>());
        case K::NamespacedVariable:
            return namespaced_variable(ev, e.get<ast::Expression::NamespacedVariable>());
        case K::ParentSelector:
            return parent_selector_value(ev);
        binary_operation:
        case K::BinaryOperation: {
            const auto& b = operation->get<ast::Expression::BinaryOperation>();
            const SourceSpan span{b.line, b.column, 0};
            const bool logic = b.op == ast::BinaryOperator::And || b.op == ast::BinaryOperator::Or;
            // Operands that are variables are used where their scopes keep them, and literals
            // where their nodes do; a variable on the left only when the right one is a literal
            // or a variable, which write nothing.
            const Value* right_literal = logic ? nullptr : literal_in_place(b.right);
            if (!logic && b.left.kind() == K::Variable &&
                (right_literal || b.right.kind() == K::Variable))
                if (const Value* l = variable_in_place(ev, b.left.get<ast::Expression::Variable>())) {
                    if (right_literal) return apply_binary_operator(b.op, *l, *right_literal, span);
                    if (const Value* r =
                            variable_in_place(ev, b.right.get<ast::Expression::Variable>()))
                        return apply_binary_operator(b.op, *l, *r, span);
                    Result<Value> right = sub(ev, b.right);
                    if (!right) return right;
                    make_plain_value(right.value());
                    return apply_binary_operator(b.op, *l, right.value(), span);
                }
            Result<Value> left = sub(ev, b.left);
            if (!left) return left;
            if (b.op == ast::BinaryOperator::And) {
                if (!truthy(left.value())) return left;
                return sub(ev, b.right);
            }
            if (b.op == ast::BinaryOperator::Or) {
                if (truthy(left.value())) return left;
                return sub(ev, b.right);
            }
            make_plain_value(left.value());
            if (right_literal)
                return apply_binary_operator(b.op, left.value(), *right_literal, span);
            if (b.right.kind() == K::Variable)
                if (const Value* r = variable_in_place(ev, b.right.get<ast::Expression::Variable>()))
                    return apply_binary_operator(b.op, left.value(), *r, span);
            Result<Value> right = sub(ev, b.right);
            if (!right) return right;
            make_plain_value(right.value());
            return apply_binary_operator(b.op, left.value(), right.value(), span);
        }
        case K::Division: {
            const auto& d = e.get<ast::Expression::Division>();
            Result<Value> left = sub(ev, d.left);
            if (!left) return left;
            Result<Value> right = sub(ev, d.right);
            if (!right) return right;
            return divide_values(left.value(), right.value(), d.slash_separated,
                                 {d.line, d.column, 0});
        }
        case K::Calc:
            return evaluate_calc(ev, e.get<ast::Expression::Calc>());
        case K::UnaryOperation:
            return evaluate_unary(ev, e.get<ast::Expression::UnaryOperation>());
        case K::FunctionCall:
            return evaluate_function_call(ev, e.get<ast::Expression::FunctionCall>());
        case K::InterpolatedFunctionCall:
            return evaluate_interpolated_call(ev, e.get<ast::Expression::InterpolatedFunctionCall>());
        case K::List: {
            const auto& l = e.get<ast::Expression::List>();
            return evaluate_literal_collection(e, l, [&]() -> Result<Value> {
                std::vector<Value> elements;
                elements.reserve(l.elements.size());
                for (const ast::Expression& el : l.elements) {
                    if (const Value* literal = literal_in_place(el)) {  // copied from its node
                        elements.push_back(*literal);
                        continue;
                    }
                    Result<Value> v = sub(ev, el);
                    if (!v) return v;
                    elements.push_back(std::move(v).value());
                }
                return value::make_list(std::move(elements), l.separator, l.bracketed);
            });
        }
        case K::Parenthesized: {
            const ast::Expression& inner = e.get<ast::Expression::Parenthesized>().inner;
            // An operation other than "and" and "or" gives no slash-separated number to make
            // plain: it runs here, without a frame of its own. Its error is completed by this
            // expression's caller, in the same state.
            if (inner.kind() == K::BinaryOperation) {
                const ast::BinaryOperator op = inner.get<ast::Expression::BinaryOperation>().op;
                if (op != ast::BinaryOperator::And && op != ast::BinaryOperator::Or) {
                    operation = &inner;
                    goto binary_operation;
                }
            }
            return sub_plain(ev, inner);
        }
        case K::Map: {
            const auto& m = e.get<ast::Expression::Map>();
            return evaluate_literal_collection(e, m, [&] { return evaluate_map(ev, m); });
        }
        case K::Interpolated: {
            SupportsDeclarationOff off(ev);
            Result<Value> v = sub(ev, e.get<ast::Expression::Interpolated>().inner);
            if (!v) return v;
            Result<std::string> text = value_css_text(v.value());
            if (!text) return std::move(text).error();
            return value::make_string(std::move(text).value(), false);
        }
        case K::CssIf:
            return evaluate_css_if_function(ev, e.get<ast::Expression::CssIf>().branches);
    }
    return not_yet("this expression");
}

}  // namespace

SourceSpan expression_position(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    using E = ast::Expression;
    const auto at = [](const auto& node) { return SourceSpan{node.line, node.column, 0}; };
    switch (e.kind()) {
        case K::Variable: return at(e.get<E::Variable>());
        case K::BinaryOperation: return at(e.get<E::BinaryOperation>());
        case K::Division: return at(e.get<E::Division>());
        case K::FunctionCall: return at(e.get<E::FunctionCall>());
        case K::InterpolatedFunctionCall: return at(e.get<E::InterpolatedFunctionCall>());
        case K::Parenthesized: return expression_position(e.get<E::Parenthesized>().inner);
        default: return {};
    }
}

namespace {

// Whether the expression's own step makes its value (a variable, a literal or a parenthesized
// expression evaluated apart gives one made before).
bool builds_value(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    switch (e.kind()) {
        case K::BinaryOperation:
        case K::Division:
        case K::Calc:
        case K::UnaryOperation:
        case K::FunctionCall:
        case K::InterpolatedFunctionCall:
        case K::Interpolated:
        case K::QuotedString:
        case K::UnquotedString:
            return true;
        // A list or map of literals kept with its node was charged when it was made.
        case K::List: {
            const auto& slot = e.get<ast::Expression::List>().literal;
            return !slot || !slot->literal;
        }
        case K::Map: {
            const auto& slot = e.get<ast::Expression::Map>().literal;
            return !slot || !slot->literal;
        }
        case K::Parenthesized:
            return e.get<ast::Expression::Parenthesized>().inner.kind() == K::BinaryOperation;
        default:
            return false;
    }
}
// Where a value an expression built is reported: a list or map written out, a string or an
// interpolation has no position of its own, so the first of its parts that has one stands for it.
SourceSpan built_value_position(const ast::Expression& e) {
    using K = ast::ExpressionKind;
    using E = ast::Expression;
    std::vector<const ast::Expression*> pending{&e};
    while (!pending.empty()) {
        const ast::Expression* at = pending.back();
        pending.pop_back();
        if (SourceSpan s = expression_position(*at); s.line != 0) return s;
        if (at->kind() == K::List) {
            const auto& elements = at->get<E::List>().elements;
            for (auto it = elements.rbegin(); it != elements.rend(); ++it) pending.push_back(&*it);
        } else if (at->kind() == K::Map) {
            const auto& pairs = at->get<E::Map>().pairs;
            for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
                pending.push_back(&it->second);
                pending.push_back(&it->first);
            }
        } else if (at->kind() == K::Parenthesized) {
            pending.push_back(&at->get<E::Parenthesized>().inner);
        } else if (at->kind() == K::Interpolated) {
            pending.push_back(&at->get<E::Interpolated>().inner);
        } else if (at->kind() == K::Calc) {
            pending.push_back(&at->get<E::Calc>().argument);
        } else if (at->kind() == K::UnaryOperation) {
            pending.push_back(&at->get<E::UnaryOperation>().operand);
        } else if (at->kind() == K::QuotedString || at->kind() == K::UnquotedString) {
            const auto& pieces = at->kind() == K::QuotedString
                                     ? at->get<E::QuotedString>().text.pieces
                                     : at->get<E::UnquotedString>().text.pieces;
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
                if (const ast::Expression* inner = it->expression()) pending.push_back(inner);
        }
    }
    return {};
}
}  // namespace

// Every value an expression makes stays within the bound of one value, so that no chain of
// operations doubles a string or list until memory runs out, and all of them within the bound of
// what a compilation builds, so that no loop grows one by copying without end.
Result<Value> evaluate_expression(Evaluator& ev, const ast::Expression& e) {
    Result<Value> r = evaluate_any_expression(ev, e);
    if (r && builds_value(e)) [[likely]]
        if (std::string_view bad = spend_built_value(ev, r.value()); !bad.empty()) [[unlikely]] {
            const SourceSpan at = built_value_position(e);
            // A text written out whole has no position, and is no longer than its source: what
            // is held is reported at the next value built where one is known.
            if (bad != kHeldLimitMessage || at.line != 0) r = diag::error_at(bad, at);
        }
    return r;
}

}  // namespace lirra::eval::expr

namespace lirra::eval {
uint64_t nested_element_count(const value::Value& v, uint64_t limit) {
    // Without recursion: a list may hold lists as deep as the stylesheet nested them.
    uint64_t count = 0;
    std::vector<const value::Value*> pending;
    auto visit = [&](const value::Value& at) {
        auto later = [&](const value::Value& e) {
            if (e.kind() == value::ValueKind::List || e.kind() == value::ValueKind::Map)
                pending.push_back(&e);
        };
        if (const auto* l = at.as<value::SassList>()) {
            count += l->size();
            if (count > limit) return;
            for (const value::Value& e : l->items()) later(e);
        } else if (const auto* m = at.as<value::SassMap>()) {
            count += m->size();
            if (count > limit) return;
            for (const value::ValuePair& p : m->pairs()) {
                later(p.first);
                later(p.second);
            }
        }
    };
    visit(v);
    while (!pending.empty() && count <= limit) {
        const value::Value* at = pending.back();
        pending.pop_back();
        visit(*at);
    }
    return count;
}

void finish_expression_error(Evaluator& ev, Result<value::Value>& r) {
    r = finish_error(ev, std::move(r).error());
}
}  // namespace lirra::eval
