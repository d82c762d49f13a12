/*
 * Evaluates the numeric built-ins of a stylesheet language, from rounding and clamping to
 * trigonometry and random numbers. math_body picks a handler by name; the handlers read arguments
 * through number_arg, number_or_constant or calc_operand, bring units together with convert_value
 * or convert_for_calc, and wrap the answer with number_result. Where the outcome depends on
 * something that must be left to CSS, such as text that is no number yet or units without a known
 * ratio, make_calculation writes the call out symbolically. Failures travel as a CompileError
 * inside Result, so a handler tests for one before it reads the value. The functions clamp, round
 * and min_max have no such symbolic fallback. The state kept between calls is the per-thread state
 * of the random generator.
 */
#include "util/purity.h"
#include "builtins/math.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "util/text.h"
#include "value/number_text.h"
#include "value/predicates.h"
#include "value/text_forms.h"
#include "value/units.h"

namespace lirra::builtins::math {
namespace {

using value::Number;
using value::UnitSet;
using value::Value;

// 180 divided by pi; turns the radians returned by the standard library into the degrees that
// degrees_number expects.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parameter names in positional order. The index handed to number_arg or argument_by_index refers
// to these lists, and number_arg also takes the name for its error message from them, so
// reordering an entry changes which argument is read.
constexpr std::string_view kNumber[] = {"number"};
constexpr std::string_view kNumberBase[] = {"number", "base"};
constexpr std::string_view kBaseExponent[] = {"base", "exponent"};
constexpr std::string_view kYX[] = {"y", "x"};
constexpr std::string_view kDividendModulus[] = {"dividend", "modulus"};
constexpr std::string_view kMinNumberMax[] = {"min", "number", "max"};

Number unitless(double v) {
    return Number{{}, v};
}

Number with_units(const UnitSet& units, double v) {
    return Number{units, v};
}

std::string css_number(const Number& n) {
    std::string s;
    value::write_number(n, s, false);
    return s;
}

CompileError fail(std::string message, SourceSpan span) {
    return diag::error_at(message, span);
}

// Returns the arity error, or nullopt when the count is acceptable. The comparison covers
// positional arguments; the presence of named ones merely alters the wording through
// arity_message.
std::optional<CompileError> too_many(Positional positional, Named named, size_t allowed,
                                     SourceSpan span) {
    if (positional.size() <= allowed) return std::nullopt;
    return fail(arity_message(allowed, positional.size(), !named.empty()), span);
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && util::to_ascii_lowercase(a) == util::to_ascii_lowercase(b);
}

// The unit that decides for a single-unit reading: the only unit, or the first numerator.
std::string_view leading_unit(const UnitSet& units) {
    return value::first_unit(units);
}

bool has_percent(const Number& n) {
    return leading_unit(n.units) == "%";
}

// Halves away from zero, never -0.
double round_half_away(double x) {
    // The constant is the largest double below one half. Adding exactly 0.5 to 0.49999999999999994
    // would round up to 1.0 and give 1, whereas this sum stays below 1 and truncates to 0. A true
    // half still moves outwards: 2.5 plus the constant rounds to 3.0 in double arithmetic, and
    // copysign mirrors this for -2.5.
    double r = std::trunc(x + std::copysign(0.49999999999999994, x));
    return r == 0 ? 0.0 : r;
}

// Negative zero compares equal to zero, so the test catches it as well. It keeps results such as
// ceil(-0.5), which is -0 in floating point, from carrying a sign into the output.
double positive_zero(double x) {
    return x == 0 ? 0.0 : x;
}

// Matching numerator and denominator lists, as compound units convert.
std::optional<double> convert_lists(const Number& number, const UnitSet& target) {
    // Each call yields a conversion factor for one side of the fraction, or nothing when the two
    // lists can't be paired up.
    std::optional<double> up =
        value::unit_lists_equal_unordered(number.units.numerators(), target.numerators());
    if (!up) return std::nullopt;
    std::optional<double> down =
        value::unit_lists_equal_unordered(number.units.denominators(), target.denominators());
    if (!down) return std::nullopt;
    // Numerator factors multiply and denominator factors divide. Going from in/s to px/ms, the
    // factors are 96 and 1000, so 2in/s becomes 2 * 96 / 1000 = 0.192px/ms.
    return number.value * *up / *down;
}

const Number* as_number(const Value& v) {
    return v.as<Number>();
}

Result<Value> rounded(Number n) {
    n.value = round_half_away(n.value);
    return number_result(std::move(n));
}

enum class Strategy { Nearest, Up, Down, ToZero };

// Recognises a strategy keyword in unquoted text, ignoring case. Nullopt covers quoted strings,
// other words and values that aren't strings, so callers must work out for themselves which of
// these they have.
std::optional<Strategy> strategy_of(const Value& v) {
    const auto* s = v.as<value::SassString>();
    if (!s || s->quoted || s->text.view().empty()) return std::nullopt;
    std::string lower = util::to_ascii_lowercase(s->text.view());
    if (lower == "nearest") return Strategy::Nearest;
    if (lower == "up") return Strategy::Up;
    if (lower == "down") return Strategy::Down;
    if (lower == "to-zero") return Strategy::ToZero;
    return std::nullopt;
}

// Rounds number to a multiple of step. written_strategy is the strategy argument as the caller
// wrote it, or null when none was given; it serves just to reproduce the call when the units can't
// be reconciled.
Result<Value> round_to_step(Strategy strategy, const Value* written_strategy, const Number& number,
                            const Number& step, SourceSpan span) {
    // The step is brought into the number's unit, not the other way round, because the result is
    // expressed in the number's unit. For 100px and a step of 1in the step becomes 96, the
    // quotient is about 1.04, and the nearest multiple is 96px.
    Result<std::optional<double>> converted = convert_for_calc(step, number, span);
    if (!converted) return std::move(converted).error();
    if (!converted.value()) {
        std::vector<Value> operands;
        if (written_strategy) operands.push_back(*written_strategy);
        operands.push_back(number);
        operands.push_back(step);
        return make_calculation("round", operands);
    }
    const double v = number.value;
    const double s = *converted.value();
    UnitSet units;
    if (std::string_view u = leading_unit(number.units); !u.empty())
        units = UnitSet(util::SharedString(u));
    double out;
    // Infinite input must be settled before the division below, since infinity divided by infinity
    // has no value. An infinite number stays as it is for a finite, nonzero step and is NaN
    // otherwise.
    if (std::isinf(v)) {
        out = s == 0 || !std::isfinite(s) ? kNaN : v;
    } else if (s == 0 || std::isnan(s) || std::isnan(v)) {
        out = kNaN;
    } else if (std::isfinite(s)) {
        const double q = v / s;
        double r = 0;
        switch (strategy) {
            case Strategy::Nearest:
                // The same half-away rounding as in round_half_away, applied to the quotient. With
                // 7 and a step of 2 the quotient 3.5 becomes 4 and the result 8; with -7 it is -8.
                r = std::trunc(q + std::copysign(0.49999999999999994, q));
                break;
            case Strategy::Up:
                // A negative step flips the direction of the quotient, so ceil and floor swap. For
                // 7 and a step of -5 the quotient is -1.4; floor gives -2, and -2 * -5 = 10, which
                // is the multiple above 7.
                r = s >= 0 ? std::ceil(q) : std::floor(q);
                break;
            case Strategy::Down:
                r = s >= 0 ? std::floor(q) : std::ceil(q);
                break;
            case Strategy::ToZero:
                r = v < 0 ? std::ceil(q) : std::floor(q);
                break;
        }
        // Small negative numbers can produce -0 here: rounding -1 up to a step of 5 takes
        // ceil(-0.2), which is -0, and the product keeps that sign until positive_zero removes it.
        out = positive_zero(s * r);
    } else if (v == 0) {
        // The step is infinite from here on. Zero is a multiple of it already, and returning v
        // itself keeps the sign of that zero.
        out = v;
    } else {
        // With an infinite step the candidates are zero and the two infinities. Up sends a
        // positive number to infinity, Down sends a negative one to minus infinity, and the
        // remaining cases collapse to a zero that carries a sign. Infinite results are wrapped by
        // number_result afterwards.
        switch (strategy) {
            case Strategy::Up:
                out = v > 0 ? std::numeric_limits<double>::infinity() : -0.0;
                break;
            case Strategy::Down:
                out = v < 0 ? -std::numeric_limits<double>::infinity() : 0.0;
                break;
            default:
                out = v > 0 ? 0.0 : -0.0;
                break;
        }
    }
    return number_result(Number{std::move(units), out});
}

// The global round(): the number, a step, or a strategy and a step; symbolic when CSS decides.
Result<Value> global_round(Positional positional, Named named, SourceSpan span) {
    // A lone $number argument takes a separate route through number_or_constant, so a wrong value
    // is reported against the parameter name and is not turned into a symbolic round().
    if (positional.empty() && named.size() == 1 && named[0].first == "number") {
        Result<Number> n = number_or_constant(named[0].second, "number", span);
        if (!n) return std::move(n).error();
        return rounded(std::move(n).value());
    }
    // The positional arguments are read in place; only named ones are gathered after them.
    std::vector<Value> collected;
    // args is a view, either of the caller's positional arguments or of collected. collected is
    // therefore declared in the function's outer scope: it has to outlive the view and the
    // symbolic lambda, which captures args by reference.
    std::span<const Value> args = positional;
    if (!named.empty()) {
        collected = collect_arguments(positional, named);
        args = collected;
    }
    if (args.empty()) return fail("Missing argument.", span);
    if (args.size() > 3)
        return fail(
            "Only 3 arguments allowed, but " + std::to_string(args.size()) + " were passed.", span);
    auto symbolic = [&] { return Result<Value>(make_calculation("round", args)); };
    if (args.size() == 1) {
        Result<std::optional<Number>> o = calc_operand(args[0], span);
        if (!o) return std::move(o).error();
        if (!o.value()) return symbolic();
        return rounded(std::move(*o.value()));
    }
    if (args.size() == 2) {
        // A strategy followed by one value lacks either the number or the step. If that value is
        // already a number, this is an error; if it is still symbolic, such as a var() that may
        // expand to both, the call is written out for CSS to judge.
        if (strategy_of(args[0])) {
            Result<std::optional<Number>> step = calc_operand(args[1], span);
            if (!step) return std::move(step).error();
            if (step.value()) return fail("If strategy is not null, step is required.", span);
            return symbolic();
        }
        // Quoted strings are caught before calc_operand sees them, so that they produce the arity
        // message and not the one about values in a calculation.
        for (const Value& a : args)
            if (const auto* s = a.as<value::SassString>(); s && s->quoted)
                return fail("Only 1 argument allowed, but 2 were passed.", span);
        // Both operands are read before the test for symbolic ones, so an unusable second argument
        // is reported even when the first can't be resolved yet.
        Result<std::optional<Number>> a = calc_operand(args[0], span);
        if (!a) return std::move(a).error();
        Result<std::optional<Number>> b = calc_operand(args[1], span);
        if (!b) return std::move(b).error();
        if (!a.value() || !b.value()) return symbolic();
        return round_to_step(Strategy::Nearest, nullptr, *a.value(), *b.value(), span);
    }
    const auto* first = args[0].as<value::SassString>();
    if (!first)
        return fail(
            value::to_css_string(args[0], false) + " must be either nearest, up, down or to-zero.",
            span);
    if (first->quoted)
        return fail(
            "Value \"" + std::string(first->text.view()) + "\" can't be used in a calculation.",
            span);
    std::optional<Strategy> strategy = strategy_of(args[0]);
    // Unquoted text that isn't a known keyword may be a var() standing for one. The call is then
    // kept whole, and the two remaining arguments are not examined.
    if (!strategy) return symbolic();
    Result<std::optional<Number>> a = calc_operand(args[1], span);
    if (!a) return std::move(a).error();
    Result<std::optional<Number>> b = calc_operand(args[2], span);
    if (!b) return std::move(b).error();
    if (!a.value() || !b.value()) return symbolic();
    return round_to_step(*strategy, &args[0], *a.value(), *b.value(), span);
}

// The global clamp() in the CSS order min, value, max.
Result<Value> global_clamp(Positional positional, Named named, SourceSpan span) {
    std::vector<Value> args = collect_arguments(positional, named);
    for (Value& a : args) a = util::eq_filter_next(a);
    // A single argument that isn't a number may expand to all three bounds in CSS, so it is kept
    // symbolic. A single number can't, and falls through to the count error.
    if (args.size() == 1 && !as_number(args[0])) return make_calculation("clamp", args);
    if (args.size() != 3)
        return fail("3 arguments required, but " + std::to_string(args.size()) + " were passed.",
                    span);
    std::vector<Number> numbers;
    for (const Value& a : args)
        if (const Number* n = as_number(a)) numbers.push_back(*n);
    // At least one argument isn't a number, so no comparison is possible. The numbers that are
    // present are still checked, because compound units have no place in a CSS calculation.
    if (numbers.size() != 3) {
        if (Status st = check_simple_units(numbers, span); !st) return std::move(st).error();
        return make_calculation("clamp", args);
    }
    const Number& min = numbers[0];
    const Number& val = numbers[1];
    const Number& max = numbers[2];
    std::optional<double> v, x;
    // Compound units can be compared as long as both unit lists match those of min. If they don't,
    // check_simple_units finds the compound number and reports it.
    if (min.units.is_compound() || val.units.is_compound() || max.units.is_compound()) {
        v = convert_lists(val, min.units);
        x = convert_lists(max, min.units);
        if (!v || !x) {
            if (Status st = check_simple_units(numbers, span); !st) return std::move(st).error();
            return make_calculation("clamp", args);
        }
    } else {
        // Units known to conflict are an error here. A conversion that merely can't be worked out
        // leaves v or x empty further down, and the call stays symbolic.
        if (units_incompatible(value::first_unit(min.units), value::first_unit(val.units)))
            return incompatible_error(min, val, span);
        if (units_incompatible(value::first_unit(min.units), value::first_unit(max.units)))
            return incompatible_error(min, max, span);
        v = convert_value(val, min.units);
        x = convert_value(max, min.units);
        if (!v || !x) return make_calculation("clamp", args);
    }
    // The comparison runs in min's unit, yet the argument is returned as written. For clamp(1in,
    // 50px, 200px), 50px is about 0.52in, below the minimum, so the result is 1in.
    if (min.value > *v) return number_result(min);
    if (*v > *x) return number_result(max);
    return number_result(val);
}

// Hands out a reference so that draw can advance the state in place. Each thread has its own state
// and needs no lock; zero marks a state that hasn't been seeded.
uint64_t& random_state() {
    thread_local uint64_t state = 0;
    return state;
}

// Returns a number from 0 up to but not including 1, using a xorshift generator with a multiplied
// output. The call to note_context_dependent_result comes first, so every draw is recorded as one
// whose result can't be repeated from its arguments.
double draw() {
    util::note_context_dependent_result();
    uint64_t& state = random_state();
    if (state == 0) {
        using namespace std::chrono;
        const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
        // Setting the lowest bit guarantees a nonzero seed. Shifts and xors would turn a zero
        // state into zero again, and zero is also the marker for an unseeded thread. From a
        // nonzero state the steps below can't reach zero, so seeding happens once per thread.
        state = ns >= 0 ? static_cast<uint64_t>(ns) | 1 : 0x9E3779B97F4A7C15ULL;
    }
    uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    // The shift by 11 keeps the upper 53 of 64 bits, which is what a double holds exactly.
    // Multiplying by 2 to the power of -53 scales them into the range below 1.
    return static_cast<double>((x * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
}

Result<Value> random(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    // The draw precedes the inspection of $limit, so the generator advances and the result is
    // noted as context dependent even if the limit turns out to be invalid.
    const double r = draw();
    const Value* limit = positional.empty() ? nullptr : &positional[0];
    if (!limit)
        for (const NamedValue& n : named)
            if (n.first == "limit") {
                limit = &n.second;
                break;
            }
    // Without a limit, or with a null one, the result is a fraction rounded to ten decimal places.
    if (!limit || limit->is_null())
        return number_result(unitless(round_half_away(r * 1e10) / 1e10));
    Result<Number> n = number_or_constant(*limit, "limit", span);
    if (!n) return std::move(n).error();
    const double l = n.value().value;
    const double whole = std::trunc(l + std::copysign(0.49999999999999994, l));
    // Tolerates the small errors of earlier arithmetic: 2.999999999999 is 1e-12 away from 3 and
    // passes as 3, while 2.9 is rejected.
    if (std::fabs(l - whole) >= 1e-11)
        return fail("$limit: " + css_number(n.value()) + " is not an int.", span);
    if (whole < 1)
        return fail(
            "$limit: Must be greater than 0, was " + value::number_to_string(n.value()) + ".",
            span);
    // Maps the fraction to the integers from 1 to the limit. With a limit of 3, a draw of 0.5
    // gives floor(1.5) + 1 = 2. The next line caps the pick at the limit and leaves a NaN limit to
    // come out as NaN.
    const double pick = std::floor(r * whole) + 1;
    return number_result(unitless(std::isnan(whole) ? pick : std::min(pick, whole)));
}

// The four functions share their argument handling, and the result keeps the units of the input.
// Names other than abs, ceil and floor are treated as sign, so math_body must not route anything
// else here.
Result<Value> abs_ceil_floor_sign(std::string_view name, Positional positional, Named named,
                                  SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<Number> got = number_arg(kNumber, 0, positional, named, span);
    if (!got) return std::move(got).error();
    Number n = std::move(got).value();
    if (name == "abs") {
        n.value = std::fabs(n.value);
    } else if (name == "ceil") {
        n.value = positive_zero(std::ceil(n.value));
    } else if (name == "floor") {
        n.value = positive_zero(std::floor(n.value));
    } else {
        // The sign of a percentage depends on the length it is resolved against, which isn't known
        // here, so sign() is left to CSS.
        for (const util::SharedString& u : n.units.numerators())
            if (u.view() == "%")
                return make_calculation("sign", collect_arguments(positional, named));
        // Zero, negative zero and NaN match neither branch and pass through unchanged; sign(-5px)
        // gives -1px.
        if (n.value < 0)
            n.value = -1;
        else if (n.value > 0)
            n.value = 1;
    }
    return number_result(std::move(n));
}

// Takes a plain number and answers in degrees: asin(0.5) is about 0.5236 radians, hence 30deg.
// Input outside the range of asin or acos, such as 2, yields NaN, which degrees_number passes on
// to number_result for wrapping.
Result<Value> inverse_trig(std::string_view name, Positional positional, Named named,
                           SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<Number> n = number_arg(kNumber, 0, positional, named, span);
    if (!n) return std::move(n).error();
    if (Status st = check_unitless(n.value(), "number", span); !st) return std::move(st).error();
    const double x = n.value().value;
    const double r = name == "asin" ? std::asin(x) : name == "acos" ? std::acos(x) : std::atan(x);
    return degrees_number(r * kDegreesPerRadian);
}

Result<Value> unitless_fn(std::string_view name, Positional positional, Named named,
                          SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<Number> n = number_arg(kNumber, 0, positional, named, span);
    if (!n) return std::move(n).error();
    if (Status st = check_unitless(n.value(), "number", span); !st) return std::move(st).error();
    const double x = n.value().value;
    return number_result(unitless(name == "exp" ? std::exp(x) : std::sqrt(x)));
}

Result<Value> log(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<Number> n = number_arg(kNumberBase, 0, positional, named, span);
    if (!n) return std::move(n).error();
    if (Status st = check_unitless(n.value(), "number", span); !st) return std::move(st).error();
    const Value* base = argument_by_index(kNumberBase, positional, named, 1);
    // A missing base and an explicit null both mean the natural logarithm.
    if (!base || base->is_null()) return number_result(unitless(std::log(n.value().value)));
    Result<Number> b = number_or_constant(*base, "base", span);
    if (!b) return std::move(b).error();
    if (Status st = check_unitless(b.value(), "base", span); !st) return std::move(st).error();
    // Change of base: log(8, 2) is 2.079 / 0.693, or about 3. Division by zero for a base of 1
    // gives a value that isn't finite, and number_result wraps it.
    return number_result(unitless(std::log(n.value().value) / std::log(b.value().value)));
}

// Both arguments are read before either unit is checked, so a missing exponent is reported ahead
// of a base that has units.
Result<Value> pow(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<Number> base = number_arg(kBaseExponent, 0, positional, named, span);
    if (!base) return std::move(base).error();
    Result<Number> exponent = number_arg(kBaseExponent, 1, positional, named, span);
    if (!exponent) return std::move(exponent).error();
    if (Status st = check_unitless(base.value(), "base", span); !st) return std::move(st).error();
    if (Status st = check_unitless(exponent.value(), "exponent", span); !st)
        return std::move(st).error();
    return number_result(unitless(std::pow(base.value().value, exponent.value().value)));
}

Result<Value> trig(std::string_view name, Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<Number> got = number_arg(kNumber, 0, positional, named, span);
    if (!got) return std::move(got).error();
    const Number& n = got.value();
    // A number without units is taken as radians; the angle units below are converted to radians
    // by way of degrees. For example, 200grad is 200 * 9 / 10 = 180 degrees, or pi, and 0.5turn
    // comes to the same angle.
    double radians = n.value;
    if (!n.units.numerators().empty()) {
        std::string unit = util::to_ascii_lowercase(n.units.numerators().front().view());
        if (unit == "deg")
            radians = n.value * kPi / 180;
        else if (unit == "grad")
            radians = (n.value * 9 / 10) * kPi / 180;
        else if (unit == "rad")
            radians = n.value;
        else if (unit == "turn")
            radians = (n.value * 360) * kPi / 180;
        else
            return fail("$number: Expected " + css_number(n) +
                            " to have an angle unit (deg, grad, rad, turn).",
                        span);
    }
    const double r = name == "sin"   ? std::sin(radians)
                     : name == "cos" ? std::cos(radians)
                                     : std::tan(radians);
    return number_result(unitless(r));
}

Result<Value> atan2(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<Number> y = number_arg(kYX, 0, positional, named, span);
    if (!y) return std::move(y).error();
    Result<Number> x = number_arg(kYX, 1, positional, named, span);
    if (!x) return std::move(x).error();
    const Number both[] = {y.value(), x.value()};
    if (Status st = check_simple_units(both, span); !st) return std::move(st).error();
    const Value operands[] = {y.value(), x.value()};
    // A percentage may resolve to a negative length, which would move the point into another
    // quadrant, so the angle can't be fixed here.
    if (has_percent(y.value()) || has_percent(x.value()))
        return make_calculation("atan2", operands);
    // The angle depends on the ratio and the signs of the two values, so any shared unit will do;
    // x is converted to that of y. For atan2(1in, 96px), x becomes 1 and the result is 45deg.
    Result<std::optional<double>> cx = convert_for_calc(x.value(), y.value(), span);
    if (!cx) return std::move(cx).error();
    if (!cx.value()) return make_calculation("atan2", operands);
    return degrees_number(std::atan2(y.value().value, *cx.value()) * kDegreesPerRadian);
}

// Accepts any positive number of positional arguments, which is why no parameter list or named
// arguments are involved. The empty name passed to number_or_constant leaves the "$name: " prefix
// off its message.
Result<Value> hypot(Positional positional, SourceSpan span) {
    if (positional.empty()) return fail("At least one argument must be passed.", span);
    std::vector<Number> numbers;
    for (const Value& v : positional) {
        Result<Number> n = number_or_constant(v, "", span);
        if (!n) return std::move(n).error();
        numbers.push_back(std::move(n).value());
    }
    if (Status st = check_simple_units(numbers, span); !st) return std::move(st).error();
    // The operands are built from the numbers already read, ready for either of the two symbolic
    // exits below.
    std::vector<Value> operands(numbers.begin(), numbers.end());
    for (const Number& n : numbers)
        if (has_percent(n)) return make_calculation("hypot", operands);
    double sum = 0;
    for (const Number& n : numbers) {
        // Squares are summed in the unit of the first argument, which is also the unit of the
        // result. In hypot(3in, 384px) the second value becomes 4in, the sum is 25 and the result
        // 5in.
        Result<std::optional<double>> c = convert_for_calc(n, numbers[0], span);
        if (!c) return std::move(c).error();
        if (!c.value()) return make_calculation("hypot", operands);
        sum += *c.value() * *c.value();
    }
    return number_result(with_units(numbers[0].units, std::sqrt(sum)));
}

// Converts the modulus to the unit of the dividend, whose units the result keeps. For nonzero
// finite operands the two functions differ in the sign: rem follows the dividend and mod the
// modulus. With -7 and 3, rem gives -1, while mod gives -7 - floor(-2.33) * 3 = 2.
Result<Value> mod_rem(std::string_view name, Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<Number> d = number_arg(kDividendModulus, 0, positional, named, span);
    if (!d) return std::move(d).error();
    Result<Number> m = number_arg(kDividendModulus, 1, positional, named, span);
    if (!m) return std::move(m).error();
    Result<std::optional<double>> cm = convert_for_calc(m.value(), d.value(), span);
    if (!cm) return std::move(cm).error();
    if (!cm.value()) {
        const Value operands[] = {d.value(), m.value()};
        return make_calculation(name, operands);
    }
    const double dv = d.value().value;
    const double mv = *cm.value();
    double out;
    // Tested ahead of the arithmetic so that a zero modulus has one defined outcome for both
    // functions, NaN, which number_result then wraps.
    if (mv == 0)
        out = kNaN;
    else if (name == "rem")
        out = std::fmod(dv, mv);
    else
        out = dv - std::floor(dv / mv) * mv;
    return number_result(with_units(d.value().units, out));
}

// Found means that the index paired with it is the answer. With Undecidable the index is a
// placeholder and must not be used.
enum class Selection { Found, Undecidable };

// The least (or greatest) of the values: its index, undecidable, or an incompatibility.
Result<std::pair<Selection, size_t>> select_min_max(std::span<const Value> values, bool least,
                                                    SourceSpan span) {
    // The first pass converts each number to the unit of the best one so far and stops at a value
    // that isn't a number or can't be converted. An empty list would come out as Found with index
    // 0, so callers reject empty input beforehand.
    bool all_converted = true;
    size_t best = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        const Number* n = as_number(values[i]);
        if (!n) {
            all_converted = false;
            break;
        }
        if (i == 0) continue;
        const Number& b = values[best].get<Number>();
        std::optional<double> c = convert_value(*n, b.units);
        if (!c) {
            all_converted = false;
            break;
        }
        // The strict comparison keeps the earlier of two equal values, so min(1in, 96px) returns
        // 1in.
        if (least ? b.value > *c : *c > b.value) best = i;
    }
    if (all_converted) return std::pair{Selection::Found, best};
    std::vector<const Number*> numbers;
    for (const Value& v : values)
        if (const Number* n = as_number(v)) numbers.push_back(n);
    // Since no winner could be chosen, look for a pair that can't work in CSS either. This is
    // stricter than the first pass about numbers without units: min(1, 2px) is decided above, but
    // min(1, 2px, var(--x)) is an error here because 1 and 2px don't mix in a calculation. Pairs
    // with a compound unit are skipped and left to the caller.
    for (size_t i = 0; i < numbers.size(); ++i) {
        for (size_t j = i + 1; j < numbers.size(); ++j) {
            const Number& a = *numbers[i];
            const Number& b = *numbers[j];
            if (a.units.is_compound() || b.units.is_compound()) continue;
            if (a.units.empty() != b.units.empty() ||
                units_incompatible(value::first_unit(a.units), value::first_unit(b.units)))
                return incompatible_error(a, b, span);
        }
    }
    return std::pair{Selection::Undecidable, size_t{0}};
}

// Tells whether a string looks like something CSS will evaluate to a number, ignoring leading
// whitespace and case.
bool starts_calculation_text(const value::SassString& s) {
    std::string_view t = s.text.view();
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' ||
                          t.front() == '\r' || t.front() == '\f'))
        t.remove_prefix(1);
    // Six characters suffice because the longest prefix in the list, "clamp(", has six.
    std::string lower = util::to_ascii_lowercase(t.substr(0, 6));
    for (std::string_view p : {"var(", "calc(", "env(", "min(", "max(", "clamp("})
        if (lower.starts_with(p)) return true;
    return false;
}

Result<Value> calc_min_max(std::string_view name, Positional positional, Named named,
                           SourceSpan span) {
    std::vector<Value> values = collect_arguments(positional, named);
    for (Value& v : values) v = util::eq_filter_next(v);
    if (values.empty()) return fail("Missing argument.", span);
    // This runs before the check for unusable values below, so a clash between two numbers is
    // reported first.
    Result<std::pair<Selection, size_t>> s = select_min_max(values, name == "min", span);
    if (!s) return std::move(s).error();
    if (s.value().first == Selection::Found)
        return number_result(values[s.value().second].get<Number>());
    std::vector<Number> numbers;
    for (const Value& v : values)
        if (const Number* n = as_number(v)) numbers.push_back(*n);
    if (Status st = check_simple_units(numbers, span); !st) return std::move(st).error();
    // Before the call is written out symbolically, every value must be a number, a calculation or
    // a string that begins like a CSS function; otherwise the result would be CSS that can't be
    // evaluated.
    for (const Value& v : values) {
        if (as_number(v) || v.kind() == value::ValueKind::Calculation) continue;
        if (const auto* str = v.as<value::SassString>(); str && starts_calculation_text(*str))
            continue;
        return fail(value::inspect_for_message(v) + " is not a number.", span);
    }
    return make_calculation(name, values);
}

// Compares one argument of clamp with its minimum. The test for mixing numbers with and without
// units has to be explicit, as convert_value accepts such a pair. Success also means that
// convert_value yields a value for these two, which clamp relies on.
Status check_clamp_units(const Number& examined, std::string_view name, const Number& min,
                         SourceSpan span) {
    if (examined.units.empty() != min.units.empty())
        return fail("$" + std::string(name) + ": " + css_number(examined) +
                        " and $min: " + css_number(min) +
                        " have incompatible units (one has units and the other doesn't).",
                    span);
    if (!convert_value(examined, min.units)) return incompatible_error(min, examined, span);
    return ok_status();
}

}  // namespace

// Expresses number in the target unit, or returns nullopt if no conversion is known. A number
// without units matches any simple unit and keeps its value, so callers that must reject such a
// mix have to test for it themselves.
std::optional<double> convert_value(const Number& number, const UnitSet& target) {
    if (number.units.is_compound() || target.is_compound()) return convert_lists(number, target);
    std::string_view from = value::first_unit(number.units);
    std::string_view to = value::first_unit(target);
    if (from.empty() || to.empty() || iequals(from, to)) return number.value;
    auto kf = value::unit_kind(from);
    auto kt = value::unit_kind(to);
    if (from != to && !(kf && kt && *kf == *kt)) return std::nullopt;
    auto ff = value::unit_factor(from);
    auto ft = value::unit_factor(to);
    if (!ff || !ft) return std::nullopt;
    // Both factors refer to a common base unit of their kind, so their quotient is the ratio
    // between the units. From in to px it is 96, and 2in becomes 192.
    return *ff / *ft * number.value;
}

// Converts a to the unit of b with three outcomes: a value, an error for units that can't be
// combined, and an empty optional when the ratio is unknown and CSS has to decide. Callers must
// check both layers. Unlike convert_value, it rejects a number without units next to one with a
// simple unit.
Result<std::optional<double>> convert_for_calc(const Number& a, const Number& b, SourceSpan span) {
    if (a.units.is_compound() || b.units.is_compound()) {
        if (std::optional<double> c = convert_lists(a, b.units)) return std::optional<double>(*c);
        const Number& complex = b.units.is_compound() ? b : a;
        return fail("Number " + css_number(complex) + " isn't compatible with CSS calculations.",
                    span);
    }
    std::string_view ua = value::first_unit(a.units);
    std::string_view ub = value::first_unit(b.units);
    if (iequals(ua, ub)) return std::optional<double>(a.value);
    // The reference operand b is named first in the message. Callers pass the argument to be
    // converted as a, so for mod the error lists the dividend before the modulus.
    if (ua.empty() || ub.empty()) return incompatible_error(b, a, span);
    auto ka = value::unit_kind(ua);
    auto kb = value::unit_kind(ub);
    auto fa = value::unit_factor(ua);
    auto fb = value::unit_factor(ub);
    if ((ua == ub || (ka && kb && *ka == *kb)) && fa && fb)
        return std::optional<double>(*fa / *fb * a.value);
    // No factor was found, but units whose kinds are known and differ, such as a length and a
    // time, can't be combined by CSS either. The kinds are looked up without regard to case here,
    // so that an odd spelling doesn't hide the conflict.
    auto ia = value::unit_kind_ignore_case(ua);
    auto ib = value::unit_kind_ignore_case(ub);
    if (ia && ib && *ia != *ib) return incompatible_error(b, a, span);
    return std::optional<double>();
}

Result<Number> number_arg(ParameterNames parameters, size_t index, Positional positional,
                          Named named, SourceSpan span) {
    Result<const Value*> v = required_argument(parameters, positional, named, index, span);
    if (!v) return std::move(v).error();
    return number_or_constant(*v.value(), parameters[index], span);
}

// Accepts a number, a slash number read as its quotient, or unquoted text that calc_constant
// resolves. Everything else is an error, including symbolic values; use calc_operand where those
// are allowed.
Result<Number> number_or_constant(const Value& v, std::string_view name, SourceSpan span) {
    if (const Number* n = as_number(v)) return *n;
    if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
    if (const auto* s = v.as<value::SassString>(); s && !s->quoted)
        if (std::optional<double> c = calc_constant(s->text.view())) return unitless(*c);
    std::string prefix = name.empty() ? std::string() : "$" + std::string(name) + ": ";
    return fail(prefix + value::inspect_for_message(v) + " is not a number.", span);
}

std::optional<double> calc_constant(std::string_view text) {
    return lowercase_copy(text);
}

Status check_unitless(const Number& n, std::string_view name, SourceSpan span) {
    if (n.units.empty()) return ok_status();
    return fail("$" + std::string(name) + ": Expected " + css_number(n) + " to have no units.",
                span);
}

Status check_simple_units(std::span<const Number> numbers, SourceSpan span) {
    for (const Number& n : numbers)
        if (n.units.is_compound())
            return fail("Number " + css_number(n) + " isn't compatible with CSS calculations.",
                        span);
    return ok_status();
}

CompileError incompatible_error(const Number& a, const Number& b, SourceSpan span) {
    return fail(css_number(a) + " and " + css_number(b) + " are incompatible.", span);
}

// Reads an argument that may stay symbolic. The result is a number, an empty optional for unquoted
// text or a calculation that can't be reduced yet, or an error for values with no place in a
// calculation. Callers answer the empty case with make_calculation.
Result<std::optional<Number>> calc_operand(const Value& v, SourceSpan span) {
    using value::ValueKind;
    switch (v.kind()) {
        case ValueKind::Number:
            return std::optional<Number>(v.get<Number>());
        case ValueKind::SlashNumber:
            return std::optional<Number>(value::slash_as_number(v.get<value::SlashNumber>()));
        case ValueKind::String: {
            const auto& s = v.get<value::SassString>();
            if (s.quoted)
                return fail(
                    "Value \"" + std::string(s.text.view()) + "\" can't be used in a calculation.",
                    span);
            if (std::optional<double> c = calc_constant(s.text.view()))
                return std::optional<Number>(unitless(*c));
            return std::optional<Number>();
        }
        case ValueKind::Calculation: {
            const auto& c = v.get<value::Calculation>();
            // A calculation that consists of a single number is unwrapped. number_result stores
            // infinities and NaN in this form, so such a result can be fed into another function
            // and still be computed with.
            if (const auto* n = std::get_if<value::CalcNumber>(&c.operand))
                return std::optional<Number>(Number{n->units, n->value});
            return std::optional<Number>();
        }
        default:
            return fail(
                "Value " + value::to_css_string(v, false) + " can't be used in a calculation.",
                span);
    }
}

// Builds the symbolic form of a call to name from its arguments. Nothing is validated at this
// point, so unit checks belong before the call.
Value make_calculation(std::string_view name, std::span<const Value> values) {
    std::vector<value::CalcOperand> operands;
    operands.reserve(values.size());
    for (const Value& v : values) {
        if (const Number* n = as_number(v)) {
            operands.emplace_back(value::CalcNumber{n->units, n->value});
        } else if (const auto* s = v.as<value::SlashNumber>()) {
            Number n = value::slash_as_number(*s);
            operands.emplace_back(value::CalcNumber{std::move(n.units), n.value});
        } else if (const auto* c = v.as<value::Calculation>()) {
            // A nested calculation contributes its operand directly, which avoids a calculation
            // inside a calculation.
            operands.push_back(c->operand);
        } else {
            operands.emplace_back(value::CalcRaw{value::to_css_string(v, false)});
        }
    }
    return Value(value::Calculation{value::calc_function(std::string(name), std::move(operands))});
}

// Turns a single operand of a calculation back into a value. Raw text and operations become
// strings, the latter by writing out their body; what remains, such as a nested function, is
// wrapped as a calculation of its own.
Value calc_operand_to_value(const value::CalcOperand& operand) {
    if (const auto* n = std::get_if<value::CalcNumber>(&operand)) return Number{n->units, n->value};
    if (const auto* r = std::get_if<value::CalcRaw>(&operand))
        return value::make_string(r->text, false);
    if (std::holds_alternative<value::CalcOperation>(operand)) {
        std::string text;
        value::write_calculation_body(operand, text, false);
        return value::make_string(text, false);
    }
    return Value(value::Calculation{operand});
}

// Infinity and NaN can't be written as plain numbers in CSS, so they are wrapped in a calculation
// with their units kept. Results that may not be finite, such as sqrt(-1) or a modulus of zero,
// should leave through here.
Value number_result(Number n) {
    if (std::isfinite(n.value)) return Value(std::move(n));
    return Value(value::Calculation{value::CalcNumber{std::move(n.units), n.value}});
}

Value degrees_number(double degrees) {
    // An angle of negative zero (asin(-0), atan2(-0, 1)) is written as the language does: 0deg.
    if (degrees == 0) degrees = 0;
    return number_result(value::number_with_unit("deg", degrees));
}

// Named values follow the positional ones in the order they were written, and their names are
// dropped. For the functions that use this, the place in the call therefore decides which
// parameter a value fills.
std::vector<Value> collect_arguments(Positional positional, Named named) {
    std::vector<Value> out(positional.begin(), positional.end());
    for (const NamedValue& n : named) out.push_back(n.second);
    return out;
}

// The strict form of clamp: all three arguments must be numbers with compatible units, and there
// is no symbolic result.
Result<Value> clamp(Positional positional, Named named, SourceSpan span) {
    Result<Number> min = number_argument(kMinNumberMax, positional, named, 0, "min", span);
    if (!min) return std::move(min).error();
    Result<Number> number = number_argument(kMinNumberMax, positional, named, 1, "number", span);
    if (!number) return std::move(number).error();
    Result<Number> max = number_argument(kMinNumberMax, positional, named, 2, "max", span);
    if (!max) return std::move(max).error();
    if (Status st = check_clamp_units(number.value(), "number", min.value(), span); !st)
        return std::move(st).error();
    if (Status st = check_clamp_units(max.value(), "max", min.value(), span); !st)
        return std::move(st).error();
    const double m = min.value().value;
    // Both optionals hold a value because check_clamp_units has already made the same conversions.
    // Removing those checks would make these dereferences undefined.
    const double n = *convert_value(number.value(), min.value().units);
    const double x = *convert_value(max.value(), min.value().units);
    // The minimum takes precedence over a smaller maximum: for 10px, 20px and 5px the result is
    // 10px. Ties go to the bounds, and the chosen argument keeps its own unit, so clamp(1in, 96px,
    // 2in) returns 1in.
    if (n <= m || x <= m) return number_result(std::move(min).value());
    if (n >= x) return number_result(std::move(max).value());
    return number_result(std::move(number).value());
}

// The plain form that rounds to a whole number and keeps the units; steps and strategies are
// handled by global_round.
Result<Value> round(Positional positional, Named named, SourceSpan span) {
    Result<Number> n = number_arg(kNumber, 0, positional, named, span);
    if (!n) return std::move(n).error();
    return rounded(std::move(n).value());
}

// The strict counterpart of calc_min_max. Values must be numbers already, so slash numbers and
// constants written as text are refused, and undecidable units end in an error, not in a symbolic
// call.
Result<Value> min_max(Positional positional, bool least, SourceSpan span) {
    if (positional.empty()) return fail("At least one argument must be passed.", span);
    for (const Value& v : positional)
        if (!as_number(v)) return fail(value::inspect_for_message(v) + " is not a number.", span);
    Result<std::pair<Selection, size_t>> s = select_min_max(positional, least, span);
    if (!s) return std::move(s).error();
    if (s.value().first == Selection::Found)
        return number_result(positional[s.value().second].get<Number>());
    // All values are numbers here, so select_min_max gave up because of a pair it couldn't
    // convert. This search finds the first such pair in argument order and names both numbers in
    // the message.
    for (size_t i = 0; i < positional.size(); ++i)
        for (size_t j = i + 1; j < positional.size(); ++j)
            if (!convert_value(positional[j].get<Number>(), positional[i].get<Number>().units))
                return incompatible_error(positional[i].get<Number>(), positional[j].get<Number>(),
                                          span);
    return number_result(positional[0].get<Number>());
}

// Maps a function name to its handler; the comparison is case-sensitive. An empty result means the
// name isn't one of these functions, which differs from a Result that holds an error. Here round,
// clamp, min and max lead to the variants that can stay symbolic.
std::optional<Result<Value>> math_body(std::string_view name, Positional positional, Named named,
                                       SourceSpan span) {
    if (name == "abs" || name == "ceil" || name == "floor" || name == "sign")
        return abs_ceil_floor_sign(name, positional, named, span);
    if (name == "round") return global_round(positional, named, span);
    if (name == "clamp") return global_clamp(positional, named, span);
    if (name == "random") return random(positional, named, span);
    if (name == "min" || name == "max") return calc_min_max(name, positional, named, span);
    if (name == "asin" || name == "acos" || name == "atan")
        return inverse_trig(name, positional, named, span);
    if (name == "exp" || name == "sqrt") return unitless_fn(name, positional, named, span);
    if (name == "sin" || name == "cos" || name == "tan") return trig(name, positional, named, span);
    if (name == "log") return log(positional, named, span);
    if (name == "pow") return pow(positional, named, span);
    if (name == "atan2") return atan2(positional, named, span);
    if (name == "hypot") return hypot(positional, span);
    if (name == "mod" || name == "rem") return mod_rem(name, positional, named, span);
    return std::nullopt;
}

}  // namespace lirra::builtins::math
