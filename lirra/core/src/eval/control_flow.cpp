// @if, @each, @for and @while: a body run zero or more times in one semi-global scope level of
// its own. Statement bodies and function bodies share this walk; only the body runner differs.
// @for counts lazily from bound to bound, so a huge range costs nothing before its body runs.
#include "arena/arena.h"
#include "eval/evaluator.h"
#include "eval/literals.h"
#include "value/text_forms.h"
#include "util/fault.h"
#include "value/units.h"

namespace lirra::eval {
namespace {

// The number is written out again in run_while's error message, so the two have to change
// together.
constexpr size_t kWhileLimit = 100000;

using value::Value;

// Gives errors without a position the statement's, so that they point somewhere.
CompileError at_statement(Evaluator& ev, CompileError e, uint64_t line, uint64_t column) {
    if (e.line == 0 && !e.rendered && line != 0) {
        e.line = line;
        e.column = column;
    }
    return finish_error(ev, std::move(e));
}

// The compilation ran out of loop runs and calls: the error points at the loop.
CompileError over_budget(Evaluator& ev, uint64_t line, uint64_t column) {
    return at_statement(ev, diag::error_from_message(kWorkLimitMessage), line, column);
}

// A map counts its pairs and a list its items; any other value acts as a list of one, so @each
// over 5 runs once. bind_each_variables has to read indexes the same way, since it does no bounds
// check on the collection.
size_t iteration_count(const Value& collection) {
    if (const auto* m = collection.as<value::SassMap>()) return m->size();
    if (const auto* l = collection.as<value::SassList>()) return l->size();
    return 1;
}

}  // namespace

// Tries two shortcuts before the full evaluation. The errors made here carry only a message;
// run_for passes them through at_statement to give them the bound's position.
Result<value::Number> evaluate_number_expr(Evaluator& ev, const ast::Expression& e) {
    // A literal bound is read from its node, a variable where its scope keeps it (any other
    // value is read again below, for its error).
    if (const Value* literal = expr::literal_in_node(e))
        if (const auto* n = literal->as<value::Number>()) return *n;
    if (e.kind() == ast::ExpressionKind::Variable)
        if (const Value* kept = expr::variable_kept_value(ev, e.get<ast::Expression::Variable>()))
            if (const auto* n = kept->as<value::Number>()) return *n;
    Result<Value> v = evaluate_expression_checked(ev, e);
    if (!v) return std::move(v).error();
    if (const auto* n = v.value().as<value::Number>()) return *n;
    return diag::error_from_message(value::inspect_for_message(v.value()) + " is not a number.");
}

// Evaluates `from` first, then `to`, and expresses both in the unit of `from`. With 1in and 192px
// the end becomes 192 * (1/96) = 2, so the pair is 1, 2 and "in".
Result<NumberPair> evaluate_number_pair(Evaluator& ev, const ast::Expression& from_expr,
                                        const ast::Expression& to_expr) {
    Result<value::Number> from = evaluate_number_expr(ev, from_expr);
    if (!from) return std::move(from).error();
    Result<value::Number> to = evaluate_number_expr(ev, to_expr);
    if (!to) return std::move(to).error();
    const value::Number& f = from.value();
    const value::Number& t = to.value();
    std::string_view u = value::first_unit(f.units);
    double end = t.value;
    // If either bound has no unit, nothing is converted: 1px to 5 counts in px, while 1 to 5px
    // counts plain numbers.
    if (!f.units.empty() && !t.units.empty()) {
        std::string_view v = value::first_unit(t.units);
        if (u != v) {
            auto mismatch = [&] {
                return diag::error_from_message("Expected " + value::to_css_string(Value(t), false) +
                                                " to have unit " + std::string(u) + ".");
            };
            auto ku = value::unit_kind(u);
            auto kv = value::unit_kind(v);
            // Different units must both be known and of the same kind, so 1px to 3s fails here.
            // Equal names skip this test, which lets a unit without a known kind work when both
            // bounds use it.
            if (!ku || !kv || *ku != *kv) return mismatch();
            auto fu = value::unit_factor(u);
            auto fv = value::unit_factor(v);
            if (!fu || !fv) return mismatch();
            end = t.value * (*fv / *fu);
        }
    }
    // The whole-number test on the end has to follow the conversion: from 0in, an end of 48px is
    // 0.5in and is rejected, although 48 itself is whole.
    Result<int64_t> from_int = value::number_as_int(f);
    if (!from_int) return std::move(from_int).error();
    value::Number end_number = value::number_with_unit(f.units.empty() ? "" : u, end);
    Result<int64_t> to_int = value::number_as_int(end_number);
    if (!to_int) return std::move(to_int).error();
    return NumberPair{from_int.value(), to_int.value(), std::string(f.units.empty() ? "" : u)};
}

}  // namespace lirra::eval

namespace lirra::eval::control_flow {
namespace {

using value::Value;

// Takes the first clause that has no condition or a truthy one; conditions after it are not
// evaluated. With no match the result is empty, as after a body that ran to its end.
Result<std::optional<Value>> run_if(Evaluator& ev, const ast::Statement::IfRule& rule,
                                    BodyRunner run) {
    for (const ast::IfClause& clause : rule.clauses) {
        if (clause.condition) {
            Result<Value> c = evaluate_expression_checked(ev, *clause.condition);
            if (!c) return std::move(c).error();
            if (!expr::truthy(c.value())) continue;
        }
        // Opened only for the chosen clause, so the conditions are evaluated in the enclosing
        // scope.
        ScopeGuard scope(ev, true);
        return run(ev, clause.body);
    }
    return std::optional<Value>();
}

// The bounds are evaluated once, before the loop's scope opens, so nothing the body does can
// change how often it runs.
Result<std::optional<Value>> run_for(Evaluator& ev, const ast::Statement::ForRule& rule,
                                     BodyRunner run) {
    Result<NumberPair> bounds = evaluate_number_pair(ev, rule.from, rule.to);
    if (!bounds) return at_statement(ev, std::move(bounds).error(), rule.from_line, rule.from_column);
    ScopeGuard scope(ev, true);
    DeclarationPosition position =
        scope::variable_declaration_span(ev, rule.from, rule.from_line, rule.from_column);
    const int64_t from = bounds.value().from;
    const int64_t to = bounds.value().to;
    // The last value, when there is one: `to` itself with "through", one short of it with "to".
    int64_t last = to;
    if (from <= to) {
        if (!rule.inclusive) {
            // Equal bounds are the one case with no values: 3 to 3 runs nothing, 3 through 3 runs
            // once. Past this point there is at least one value, which the loop below relies on.
            if (from == to) return std::optional<Value>();
            last = to - 1;
        }
    } else if (!rule.inclusive) {
        // Counting down, the excluded end lies above `to`: 5 to 1 gives last = 2 and visits 5, 4,
        // 3, 2.
        last = to + 1;
    }
    const int64_t step = from <= to ? 1 : -1;
    // One unit record for every number of the loop: copies share it.
    const value::UnitSet units = bounds.value().unit.empty()
                                     ? value::UnitSet()
                                     : value::UnitSet(util::SharedString(bounds.value().unit));
    // The end test comes after the body and before the step, so `i` never moves past `last`. A
    // test of the form i <= last would overflow when `last` is the largest int64_t.
    for (int64_t i = from;; i += step) {
        if (!spend_work(ev)) return over_budget(ev, rule.from_line, rule.from_column);
        value::Number n;
        n.value = static_cast<double>(i);
        n.units = units;
        // The variable is set afresh from `i` for each run, so a body that assigns to it does not
        // disturb the count.
        scope::set_local_variable(ev, rule.variable, Value(std::move(n)), position);
        Result<std::optional<Value>> done = run(ev, rule.body);
        // An error or a value from the body ends the loop at once and is handed on unchanged.
        if (!done || done.value()) return done;
        if (i == last) break;
    }
    return std::optional<Value>();
}

// The list expression is evaluated once, outside the loop's scope; an empty list or map gives a
// count of 0 and the body never runs.
Result<std::optional<Value>> run_each(Evaluator& ev, const ast::Statement::EachRule& rule,
                                      BodyRunner run) {
    Result<Value> collection = evaluate_expression_checked(ev, rule.list);
    if (!collection) return std::move(collection).error();
    DeclarationPosition position =
        scope::variable_declaration_span(ev, rule.list, rule.list_line, rule.list_column);
    ScopeGuard scope(ev, true);
    const size_t count = iteration_count(collection.value());
    for (size_t i = 0; i < count; ++i) {
        if (!spend_work(ev)) return over_budget(ev, rule.list_line, rule.list_column);
        bind_each_variables(ev, rule.variables, collection.value(), i, position);
        Result<std::optional<Value>> done = run(ev, rule.body);
        if (!done || done.value()) return done;
    }
    return std::optional<Value>();
}

Result<std::optional<Value>> run_while(Evaluator& ev, const ast::Statement::WhileRule& rule,
                                       BodyRunner run) {
    // Unlike in run_if, the scope opens before the condition is evaluated, and it lasts for all
    // runs, so the condition can see variables the body set in it.
    ScopeGuard scope(ev, true);
    for (size_t runs = 0;;) {
        Result<Value> c = evaluate_expression_checked(ev, rule.condition);
        if (!c) return std::move(c).error();
        if (!expr::truthy(c.value())) break;
        // Spent only after a truthy condition, so the final check that ends the loop costs no
        // work.
        if (!spend_work(ev)) return over_budget(ev, rule.condition_line, rule.condition_column);
        Result<std::optional<Value>> done = run(ev, rule.body);
        if (!done || done.value()) return done;
        if (++runs == kWhileLimit)
            return at_statement(ev, diag::error_from_message("@while exceeded 100000 iterations"),
                                rule.condition_line, rule.condition_column);
    }
    return std::optional<Value>();
}

}  // namespace

// An empty optional means the body ran through and the caller goes on with the next statement; a
// filled one is a value that stops the enclosing loops as well.
Result<std::optional<Value>> run_control_flow(Evaluator& ev, const ast::Statement& statement,
                                              BodyRunner run) {
    using K = ast::StatementKind;
    switch (statement.kind()) {
        case K::IfRule:
            return run_if(ev, statement.get<ast::Statement::IfRule>(), run);
        case K::ForRule:
            return run_for(ev, statement.get<ast::Statement::ForRule>(), run);
        case K::EachRule:
            return run_each(ev, statement.get<ast::Statement::EachRule>(), run);
        case K::WhileRule:
            return run_while(ev, statement.get<ast::Statement::WhileRule>(), run);
        default:
            break;
    }
    // Callers must pass one of the four kinds above; any other is an internal error, not one of
    // the stylesheet.
    internal_fault("control flow asked to run another statement");
}

EvalOutcome evaluate_control_flow(Evaluator& ev, const ast::Statement& statement,
                                  std::span<const std::string> parent_selectors,
                                  OutputTarget& target) {
    // Writes its output to `target` and always returns an empty optional, so here only an error
    // can cut a loop short. It captures by reference and must not outlive this call.
    auto body = [&](Evaluator& e,
                    std::span<const ast::Statement> statements) -> Result<std::optional<Value>> {
        EvalOutcome done = evaluate_statements(e, statements, parent_selectors, target);
        if (!done) return std::move(done).error();
        return std::optional<Value>();
    };
    Result<std::optional<Value>> done = run_control_flow(ev, statement, BodyRunner(body));
    if (!done) return std::move(done).error();
    return ok_status();
}

// Needs at least one name and an index below iteration_count. Names left without a value are set
// to null, and surplus values are dropped.
void bind_each_variables(Evaluator& ev, std::span<const std::string> names,
                         const Value& collection, size_t index, DeclarationPosition position) {
    auto set = [&](size_t i, Value v) {
        scope::set_local_variable(ev, names[i], std::move(v), position);
    };
    if (const auto* map = collection.as<value::SassMap>()) {
        const value::ValuePair& entry = map->pairs()[index];
        if (names.size() == 1) {
            set(0, value::share_value_pair(entry));
            return;
        }
        set(0, entry.first);
        set(1, entry.second);
        for (size_t i = 2; i < names.size(); ++i) set(i, value::null_value());
        return;
    }
    const auto* list = collection.as<value::SassList>();
    // A value that is neither map nor list is its own single element.
    const Value& element = list ? list->items()[index] : collection;
    if (names.size() == 1) {
        set(0, element);
        return;
    }
    // With two names over ((1 2 3), 4), the first run binds 1 and 2 and drops 3; the second has no
    // inner list and binds 4 and null.
    if (const auto* inner = element.as<value::SassList>()) {
        auto items = inner->items();
        for (size_t i = 0; i < names.size(); ++i)
            set(i, i < items.size() ? items[i] : value::null_value());
        return;
    }
    // A map inside a list is spread by pairs, not into key and value: for the element (x: 1, y:
    // 2), two names receive the pair x 1 and the pair y 2.
    if (const auto* inner = element.as<value::SassMap>()) {
        auto pairs = inner->pairs();
        for (size_t i = 0; i < names.size(); ++i)
            set(i, i < pairs.size() ? value::share_value_pair(pairs[i]) : value::null_value());
        return;
    }
    set(0, element);
    for (size_t i = 1; i < names.size(); ++i) set(i, value::null_value());
}

}  // namespace lirra::eval::control_flow
