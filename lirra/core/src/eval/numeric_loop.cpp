// @while loops of function bodies that only compute with numbers and booleans (assignments,
// @if and nested @while over local variables, arithmetic, comparisons and logic) run over unboxed
// numbers. The loop is read once into a small program kept with its syntax node; the variables it
// names are read from the scopes when it starts, and those it changed that outlive it are written
// back when it ends. Whatever the program could not reproduce exactly (another kind of value,
// units it would have to convert or combine, a variable read before it is set, a global, the
// iteration limit, the end of the compilation's loop runs) makes it give up before anything was
// changed, and the loop then runs through the ordinary walk, which gives the same values, errors
// and messages as always.
#include "eval/numeric_loop.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "arena/arena.h"

#include "value/units.h"

namespace lirra::ast {

struct NumericLoop {
    enum class Op : uint8_t {
        Number,
        Boolean,
        Load,
        Add,
        Sub,
        Mul,
        Mod,
        Lt,
        Gt,
        Le,
        Ge,
        Eq,
        Ne,
        And,
        Or,
        Neg,
        Pos,
        Not,
    };
    struct Node {
        Op op = Op::Number;
        uint16_t index = 0;  // Load: the slot; Number: the literal unit (0: none)
        int32_t left = -1;
        int32_t right = -1;
        double number = 0;
    };
    enum class Kind : uint8_t { Assign, If, While };
    struct Step {
        Kind kind = Kind::Assign;
        uint16_t slot = 0;
        int32_t expression = -1;    // Assign: the value; While: the condition
        std::vector<int32_t> body;  // While
        std::vector<std::pair<int32_t, std::vector<int32_t>>> clauses;  // If: condition or -1
    };

    bool usable = false;
    uint32_t gave_up = 0;  // runs that fell back to the ordinary walk
    std::vector<Node> nodes;
    std::vector<Step> steps;
    int32_t root = -1;                          // the loop's own step
    std::vector<std::string> names;             // by slot
    // Each name's scope bit and hash, made at the first run, and the array slot where the scopes
    // last held it.
    struct NameKey {
        uint64_t bit = 0;
        uint64_t hash = 0;
        uint32_t hint = 0;
    };
    std::vector<NameKey> name_keys;
    std::vector<value::UnitSet> literal_units;  // [0] is unitless

    // What the runs left in the variables that outlive the loop, by the values they started
    // from: a style compiled again runs its loops again with the same numbers, and a run depends
    // on nothing else. Only runs that finished are kept.
    struct Written {
        uint16_t slot = 0;
        bool boolean = false;
        double number = 0;
        value::UnitSet units;
    };
    struct Kept {
        std::vector<Written> written;
        uint64_t work = 0;  // the body runs it took, charged again whenever it is reused
    };
    std::unordered_map<std::string, Kept> results;
};

}  // namespace lirra::ast

namespace lirra::eval::numeric {
namespace {

using Loop = ast::NumericLoop;
using Op = Loop::Op;
using value::Value;

constexpr size_t kMaxSlots = 48;
constexpr size_t kMaxUnits = 16;
constexpr size_t kWhileLimit = 100000;
// A loop that keeps needing the ordinary walk is no longer tried.
constexpr uint32_t kGiveUpLimit = 8;
// The finished runs a loop keeps; past that it starts over.
constexpr size_t kKeptResults = 1024;
// Stack the ordinary walk of the loop could need; with less left, the walk runs it and reports
// what it finds.
constexpr size_t kStackReserve = 16384;

// ---- Reading the loop into a program ------------------------------------------------------

class Builder {
  public:
    explicit Builder(Loop& loop) : loop_(loop) { loop_.literal_units.emplace_back(); }

    int32_t expression(const ast::Expression& e) {
        using K = ast::ExpressionKind;
        switch (e.kind()) {
            case K::Number: {
                const auto& n = e.get<ast::Expression::Number>();
                Loop::Node node{Op::Number, literal_unit(n.unit), -1, -1, n.value};
                if (node.index == kNone) return -1;
                return add(node);
            }
            case K::Boolean:
                return add(
                    {Op::Boolean, 0, -1, -1, e.get<ast::Expression::Boolean>().value ? 1.0 : 0.0});
            case K::Variable: {
                const uint16_t s = slot(e.get<ast::Expression::Variable>().name);
                if (s == kNone) return -1;
                return add({Op::Load, s, -1, -1, 0});
            }
            case K::Parenthesized:
                return expression(e.get<ast::Expression::Parenthesized>().inner);
            case K::UnaryOperation: {
                const auto& u = e.get<ast::Expression::UnaryOperation>();
                const int32_t operand = expression(u.operand);
                if (operand < 0) return -1;
                const Op op = u.op == ast::UnaryOperator::Minus  ? Op::Neg
                              : u.op == ast::UnaryOperator::Plus ? Op::Pos
                                                                 : Op::Not;
                return add({op, 0, operand, -1, 0});
            }
            case K::BinaryOperation: {
                const auto& b = e.get<ast::Expression::BinaryOperation>();
                std::optional<Op> op = binary(b.op);
                if (!op) return -1;
                const int32_t left = expression(b.left);
                if (left < 0) return -1;
                const int32_t right = expression(b.right);
                if (right < 0) return -1;
                return add({*op, 0, left, right, 0});
            }
            default:
                return -1;
        }
    }

    // The steps of a body; false when a statement is not one the program can run.
    bool body(std::span<const ast::Statement> statements, std::vector<int32_t>& out) {
        using K = ast::StatementKind;
        for (const ast::Statement& st : statements) {
            switch (st.kind()) {
                case K::LoudComment:
                    break;
                case K::VariableDeclaration: {
                    const auto& d = st.get<ast::Statement::VariableDeclaration>();
                    if (d.ns || d.is_default || d.is_global) return false;
                    Loop::Step step;
                    step.kind = Loop::Kind::Assign;
                    step.slot = slot(d.name);
                    step.expression = expression(d.value);
                    if (step.slot == kNone || step.expression < 0) return false;
                    out.push_back(add_step(std::move(step)));
                    break;
                }
                case K::IfRule: {
                    Loop::Step step;
                    step.kind = Loop::Kind::If;
                    for (const ast::IfClause& clause : st.get<ast::Statement::IfRule>().clauses) {
                        int32_t condition = -1;
                        if (clause.condition) {
                            condition = expression(*clause.condition);
                            if (condition < 0) return false;
                        }
                        std::vector<int32_t> steps;
                        if (!body(clause.body, steps)) return false;
                        step.clauses.emplace_back(condition, std::move(steps));
                    }
                    out.push_back(add_step(std::move(step)));
                    break;
                }
                case K::WhileRule: {
                    const int32_t w = loop(st.get<ast::Statement::WhileRule>());
                    if (w < 0) return false;
                    out.push_back(w);
                    break;
                }
                default:
                    return false;
            }
        }
        return true;
    }

    int32_t loop(const ast::Statement::WhileRule& rule) {
        Loop::Step step;
        step.kind = Loop::Kind::While;
        step.expression = expression(rule.condition);
        if (step.expression < 0 || !body(rule.body, step.body)) return -1;
        return add_step(std::move(step));
    }

  private:
    static constexpr uint16_t kNone = 0xFFFF;

    static std::optional<Op> binary(ast::BinaryOperator op) {
        using B = ast::BinaryOperator;
        switch (op) {
            case B::Plus:
                return Op::Add;
            case B::Minus:
                return Op::Sub;
            case B::Times:
                return Op::Mul;
            case B::Modulo:
                return Op::Mod;
            case B::LessThan:
                return Op::Lt;
            case B::GreaterThan:
                return Op::Gt;
            case B::LessThanOrEquals:
                return Op::Le;
            case B::GreaterThanOrEquals:
                return Op::Ge;
            case B::Equals:
                return Op::Eq;
            case B::NotEquals:
                return Op::Ne;
            case B::And:
                return Op::And;
            case B::Or:
                return Op::Or;
            case B::SingleEquals:
                return std::nullopt;
        }
        return std::nullopt;
    }

    int32_t add(Loop::Node node) {
        loop_.nodes.push_back(node);
        return static_cast<int32_t>(loop_.nodes.size() - 1);
    }
    int32_t add_step(Loop::Step step) {
        loop_.steps.push_back(std::move(step));
        return static_cast<int32_t>(loop_.steps.size() - 1);
    }
    uint16_t slot(const std::string& name) {
        for (size_t i = 0; i < loop_.names.size(); ++i)
            if (loop_.names[i] == name) return static_cast<uint16_t>(i);
        if (loop_.names.size() >= kMaxSlots) return kNone;
        loop_.names.push_back(name);
        return static_cast<uint16_t>(loop_.names.size() - 1);
    }
    uint16_t literal_unit(const util::SharedString& unit) {
        if (unit.empty()) return 0;
        for (size_t i = 1; i < loop_.literal_units.size(); ++i)
            if (loop_.literal_units[i].numerators()[0].view() == unit.view())
                return static_cast<uint16_t>(i);
        if (loop_.literal_units.size() >= kMaxUnits) return kNone;
        loop_.literal_units.emplace_back(unit);
        return static_cast<uint16_t>(loop_.literal_units.size() - 1);
    }

    Loop& loop_;
};

// ---- Running the program ------------------------------------------------------------------

struct Scalar {
    double number = 0;
    uint16_t unit = 0;     // into the run's unit table; 0: none
    bool boolean = false;  // a Boolean (number 0 or 1) rather than a Number
};

constexpr int16_t kOutside = -1;    // a variable of the scopes around the loop
constexpr int16_t kUndefined = -2;  // not defined (yet, or any more)

struct Slot {
    Scalar value;
    int16_t level = kUndefined;
    bool written = false;
    Value* origin = nullptr;
};

struct GiveUp {};

class Runner {
  public:
    // `work_room`: the body runs the compilation has left; past them the ordinary walk runs
    // the loop and reports it.
    Runner(const Loop& loop, Slot* slots, uint64_t work_room)
        : loop_(loop), slots_(slots), work_room_(work_room) {}
    uint64_t work_spent() const { return work_spent_; }

    // The unit table's index of `units`, added when new; false when the table is full.
    bool intern(const value::UnitSet& units, uint16_t& out) {
        if (units.empty()) {
            out = 0;
            return true;
        }
        for (size_t i = 1; i < unit_count_; ++i)
            if (value::units_equal(*units_[i], units)) {
                out = static_cast<uint16_t>(i);
                return true;
            }
        if (unit_count_ >= kMaxUnits) return false;
        units_[unit_count_] = &units;
        out = static_cast<uint16_t>(unit_count_++);
        return true;
    }
    bool prepare_literals() {
        literal_map_[0] = 0;
        for (size_t i = 1; i < loop_.literal_units.size(); ++i)
            if (!intern(loop_.literal_units[i], literal_map_[i])) return false;
        return true;
    }
    const value::UnitSet& units(uint16_t index) const {
        static const value::UnitSet kNoUnits;
        return index == 0 ? kNoUnits : *units_[index];
    }

    void run(int32_t step_index) {
        const Loop::Step& step = steps_[step_index];
        switch (step.kind) {
            case Loop::Kind::Assign: {
                Scalar v = evaluate(step.expression);
                Slot& s = slots_[step.slot];
                if (s.level == kUndefined) s.level = depth_;
                s.value = v;
                s.written = true;
                return;
            }
            case Loop::Kind::If:
                for (const auto& [condition, body] : step.clauses) {
                    if (condition >= 0 && !truthy(evaluate(condition))) continue;
                    enter();
                    for (int32_t b : body) run(b);
                    leave();
                    return;
                }
                return;
            case Loop::Kind::While: {
                enter();
                for (size_t runs = 0;;) {
                    if (!truthy(evaluate(step.expression))) break;
                    if (work_spent_ == work_room_) throw GiveUp{};
                    ++work_spent_;
                    for (int32_t b : step.body) run(b);
                    if (++runs == kWhileLimit) throw GiveUp{};
                }
                leave();
                return;
            }
        }
    }

  private:
    static bool truthy(const Scalar& v) { return !v.boolean || v.number != 0; }
    static Scalar boolean(bool b) { return Scalar{b ? 1.0 : 0.0, 0, true}; }

    void enter() { ++depth_; }
    void leave() {
        for (size_t i = 0; i < loop_.names.size(); ++i)
            if (slots_[i].level == depth_) slots_[i].level = kUndefined;
        --depth_;
    }

    // The unit of a sum, difference, remainder or comparison: the other operand's when one has
    // none; the same single unit on both sides. Anything else would need a conversion.
    uint16_t common_unit(const Scalar& a, const Scalar& b) const {
        if (b.unit == 0) return a.unit;
        if (a.unit == 0) return b.unit;
        if (a.unit == b.unit && units(a.unit).is_single()) return a.unit;
        throw GiveUp{};
    }

    static void numbers(const Scalar& a, const Scalar& b) {
        if (a.boolean || b.boolean) throw GiveUp{};
    }

    static double modulo(double a, double b) {
        if (std::isinf(a)) return std::nan("");
        if (std::isinf(b)) return std::signbit(a) == std::signbit(b) ? a : std::nan("");
        if (b == 0) return std::nan("");
        return a - std::floor(a / b) * b;
    }

    bool equal(const Scalar& a, const Scalar& b) const {
        if (a.boolean != b.boolean) return false;
        if (a.boolean) return a.number == b.number;
        if (a.unit == b.unit) return value::fuzzy_equals(a.number, b.number);
        // A number without units never equals one with units.
        if (a.unit == 0 || b.unit == 0) return false;
        throw GiveUp{};
    }

    // An operand: literals and variables, the most common ones, are read without a descent.
    Scalar operand(int32_t index) {
        const Loop::Node& n = nodes_[index];
        if (n.op == Op::Load) {
            const Slot& s = slots_[n.index];
            if (s.level == kUndefined) throw GiveUp{};
            return s.value;
        }
        if (n.op == Op::Number) return Scalar{n.number, literal_map_[n.index], false};
        return evaluate(index);
    }

    // One dispatch per node: the operands of the binary operators are read in place (literals
    // and variables without a descent), left before right as the ordinary walk reads them.
    Scalar evaluate(int32_t index) {
        const Loop::Node& n = nodes_[index];
        switch (n.op) {
            case Op::Number:
                return Scalar{n.number, literal_map_[n.index], false};
            case Op::Boolean:
                return boolean(n.number != 0);
            case Op::Load: {
                const Slot& s = slots_[n.index];
                if (s.level == kUndefined) throw GiveUp{};
                return s.value;
            }
            case Op::And: {
                Scalar left = evaluate(n.left);
                if (!truthy(left)) return left;
                return evaluate(n.right);
            }
            case Op::Or: {
                Scalar left = evaluate(n.left);
                if (truthy(left)) return left;
                return evaluate(n.right);
            }
            case Op::Neg: {
                Scalar v = evaluate(n.left);
                if (v.boolean) throw GiveUp{};
                v.number = -v.number;
                return v;
            }
            case Op::Pos: {
                Scalar v = evaluate(n.left);
                if (v.boolean) throw GiveUp{};
                return v;
            }
            case Op::Not:
                return boolean(!truthy(evaluate(n.left)));
            case Op::Eq: {
                const Scalar a = operand(n.left);
                return boolean(equal(a, operand(n.right)));
            }
            case Op::Ne: {
                const Scalar a = operand(n.left);
                return boolean(!equal(a, operand(n.right)));
            }
            case Op::Mul: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                if (b.unit == 0) return Scalar{a.number * b.number, a.unit, false};
                if (a.unit == 0) return Scalar{a.number * b.number, b.unit, false};
                throw GiveUp{};
            }
            case Op::Add: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                return Scalar{a.number + b.number, common_unit(a, b), false};
            }
            case Op::Sub: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                return Scalar{a.number - b.number, common_unit(a, b), false};
            }
            case Op::Mod: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                const uint16_t unit = common_unit(a, b);
                return Scalar{modulo(a.number, b.number), unit, false};
            }
            case Op::Lt: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                common_unit(a, b);
                return boolean(a.number < b.number);
            }
            case Op::Gt: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                common_unit(a, b);
                return boolean(a.number > b.number);
            }
            case Op::Le: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                common_unit(a, b);
                return boolean(a.number <= b.number);
            }
            case Op::Ge: {
                const Scalar a = operand(n.left);
                const Scalar b = operand(n.right);
                numbers(a, b);
                common_unit(a, b);
                return boolean(a.number >= b.number);
            }
        }
        throw GiveUp{};
    }

    const Loop& loop_;
    const Loop::Node* nodes_ = loop_.nodes.data();
    const Loop::Step* steps_ = loop_.steps.data();
    Slot* slots_;
    uint64_t work_room_ = 0;
    uint64_t work_spent_ = 0;
    int16_t depth_ = 0;
    const value::UnitSet* units_[kMaxUnits] = {};
    size_t unit_count_ = 1;
    uint16_t literal_map_[kMaxUnits] = {};
};

Loop& program_of(const ast::Statement::WhileRule& rule) {
    if (!rule.numeric) {
        auto loop = std::make_shared<Loop>();
        Builder builder(*loop);
        loop->root = builder.loop(rule);
        loop->usable = loop->root >= 0;
        rule.numeric = std::move(loop);
    }
    return *rule.numeric;
}

}  // namespace

bool run_numeric_while(Evaluator& ev, const ast::Statement::WhileRule& rule) {
    if (ev.track_declarations || ev.var_scopes.size() < 2) return false;
    Loop& loop = program_of(rule);
    if (!loop.usable || loop.gave_up >= kGiveUpLimit) return false;
    if (!util::stack_has_room(kStackReserve)) return false;
    // Slots are made only for the loop's own variables: most loops name a few of the 48.
    alignas(Slot) std::byte slot_room[sizeof(Slot) * kMaxSlots];
    Slot* slots = reinterpret_cast<Slot*>(slot_room);
    std::uninitialized_default_construct_n(slots, loop.names.size());
    const uint64_t work_room = ev.work_done < kWorkLimit ? kWorkLimit - ev.work_done : 0;
    Runner runner(loop, slots, work_room);
    if (!runner.prepare_literals()) return false;
    // The variables as the loop finds them; the outermost scope is left to the ordinary walk,
    // which records what functions read and write there.
    if (loop.name_keys.size() != loop.names.size()) {
        loop.name_keys.clear();
        for (const std::string& name : loop.names)
            loop.name_keys.push_back(
                {util::ScopeTable<Value>::name_bit(name), util::name_hash(name), 0});
    }
    for (size_t i = 0; i < loop.names.size(); ++i) {
        Loop::NameKey& k = loop.name_keys[i];
        for (size_t level = ev.var_scopes.size(); level-- > 0;) {
            Value* v =
                ev.var_scopes[level]->entries.find_hinted(loop.names[i], k.bit, k.hint, k.hash);
            if (!v) continue;
            if (level == 0) return false;
            Slot& s = slots[i];
            s.level = kOutside;
            s.origin = v;
            if (const auto* n = v->as<value::Number>()) {
                s.value.number = n->value;
                if (!runner.intern(n->units, s.value.unit)) return false;
            } else if (const auto* sn = v->as<value::SlashNumber>()) {
                s.value.number = sn->value;
                if (!runner.intern(sn->units, s.value.unit)) return false;
            } else if (const auto* b = v->as<value::Boolean>()) {
                s.value = Scalar{b->value ? 1.0 : 0.0, 0, true};
            } else {
                return false;
            }
            break;
        }
    }
    // The run's inputs: each variable's presence, kind, exact number and exact units. Built in
    // the evaluator's room, copied out only to be kept.
    std::string& key = ev.loop_key_room;
    key.clear();
    auto append_count = [&key](size_t n) {
        if (n < 10)
            key += static_cast<char>('0' + n);  // what std::to_string gives
        else
            key += std::to_string(n);
    };
    for (size_t i = 0; i < loop.names.size(); ++i) {
        const Slot& s = slots[i];
        if (s.level == kUndefined) {
            key += 'u';
            continue;
        }
        key += s.value.boolean ? 'b' : 'n';
        char bits[sizeof(double)];
        std::memcpy(bits, &s.value.number, sizeof bits);
        key.append(bits, sizeof bits);
        // Most loop variables are unitless: no units written as the lists below write them.
        if (s.value.unit == 0) {
            key += "0;0;";
            continue;
        }
        const value::UnitSet& units = runner.units(s.value.unit);
        for (auto list : {units.numerators(), units.denominators()}) {
            append_count(list.size());
            key += ';';
            for (const util::SharedString& u : list) {
                append_count(u.view().size());
                key += ':';
                key += u.view();
            }
        }
    }
    auto write_back = [&](const std::vector<Loop::Written>& written) {
        for (const Loop::Written& w : written) {
            if (w.boolean)
                *slots[w.slot].origin = value::make_bool(w.number != 0);
            else
                *slots[w.slot].origin = Value(value::Number{w.units, w.number});
        }
    };
    if (auto kept = loop.results.find(key); kept != loop.results.end()) {
        if (kept->second.work > work_room) return false;
        ev.work_done += kept->second.work;
        write_back(kept->second.written);
        return true;
    }
    try {
        runner.run(loop.root);
    } catch (const GiveUp&) {
        ++loop.gave_up;
        return false;
    }
    std::vector<Loop::Written> written;
    for (size_t i = 0; i < loop.names.size(); ++i) {
        const Slot& s = slots[i];
        if (!s.written || s.level != kOutside) continue;
        written.push_back(Loop::Written{static_cast<uint16_t>(i), s.value.boolean, s.value.number,
                                        s.value.boolean ? value::UnitSet{}
                                                        : runner.units(s.value.unit)});
    }
    write_back(written);
    ev.work_done += runner.work_spent();
    if (loop.results.size() >= kKeptResults) loop.results.clear();
    loop.results.emplace(key, Loop::Kept{std::move(written), runner.work_spent()});
    return true;
}

}  // namespace lirra::eval::numeric
