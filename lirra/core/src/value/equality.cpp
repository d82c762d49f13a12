// The language's equality operator (also the key comparison of maps) and the exact structural
// equality used where values serve as memo keys.
#include <cmath>

#include "arena/arena.h"
#include "value/units.h"
#include "value/value.h"

namespace lirra::value {
namespace {

// Pairs the units of `from` with those of `to` in any order and returns the factor that converts a
// value in `from` units into `to` units. Identical texts always pair; different texts pair only
// when neither holds an ASCII capital and both are of the same known kind.
std::optional<double> conversion_factor(std::span<const SharedString> from,
                                        std::span<const SharedString> to) {
    // An empty result means that the lists cannot be paired, which numbers_equal reads as unequal.
    return unit_lists_equal_unordered(from, to, true);
}

// A missing channel equals only another missing channel. It is not treated as 0, so an absent
// value and a stored 0 differ.
bool optional_fuzzy_equal(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || fuzzy_equals(*a, *b);
}

bool optional_exact_equal(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

// Colours in these three spaces can be compared with each other through their red, green and blue
// members; colors_equal refuses other mixed pairs.
bool is_legacy_space(ColorSpace s) {
    return s == ColorSpace::Rgb || s == ColorSpace::Hsl || s == ColorSpace::Hwb;
}

// If either side has a callable, the callables alone decide, so two functions that merely share a
// name are not equal. Name, CSS flag and module id count only when neither side has one.
bool function_refs_equal(const FunctionRef& a, const FunctionRef& b) {
    if (a.callable || b.callable) return a.callable == b.callable;
    return a.name == b.name && a.plain_css == b.plain_css && a.module_id == b.module_id;
}

// Two references without a record are equal, and one without never equals one with a record. After
// that a callable on either side decides, and the name is the last resort.
bool mixin_refs_equal(const MixinRef& a, const MixinRef& b) {
    const MixinRecord* ra = a.record.get();
    const MixinRecord* rb = b.record.get();
    if (!ra || !rb) return ra == rb;
    if (ra->callable || rb->callable) return ra->callable == rb->callable;
    return ra->name == rb->name;
}

bool module_refs_equal(const ModuleRef& a, const ModuleRef& b) {
    // An absent module equals only another absent module. User modules are compared by the user
    // member itself, and the built-in name counts only when neither side has one.
    if (!a.module || !b.module) return a.module == b.module;
    if (a.module->user || b.module->user) return a.module->user == b.module->user;
    return a.module->builtin_name == b.module->builtin_name;
}

bool keyword_lists_equal(const Box<KeywordList>& a, const Box<KeywordList>& b) {
    if (!a || !b) return !a && !b;
    return named_value_lists_equal(*a, *b);
}

}  // namespace

// Finite values are equal when they round to the same multiple of 1e-11: 0.5 equals 0.5 + 4e-12,
// but not 0.5 + 6e-12. The first test also covers equal infinities, whose difference would be NaN.
bool fuzzy_equals(double a, double b) {
    if (a == b) return true;
    // Written as a negated <= so that a NaN difference also returns false. It also separates huge
    // values such as 1e300 and 2e300, which would both overflow to infinity in the scaling below
    // and then look equal.
    if (!(std::fabs(a - b) <= 1e-11)) return false;
    return std::round(a * 1e11) == std::round(b * 1e11);
}

// Compares the unit texts position by position, without conversion or reordering. A false result
// therefore does not mean that the units are incompatible; numbers_equal goes on to try
// conversion_factor.
bool units_equal(const UnitSet& a, const UnitSet& b) {
    auto eq = [](std::span<const SharedString> x, std::span<const SharedString> y) {
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].view() != y[i].view()) return false;
        return true;
    };
    return eq(a.numerators(), b.numerators()) && eq(a.denominators(), b.denominators());
}

// Whole unit lists take part: 1px/1s is not 1px. The right value is converted into the left units.
bool numbers_equal(const Number& a, const Number& b) {
    // The same units in the same order convert with a factor of exactly 1 (the common case,
    // which needs no matching).
    if (units_equal(a.units, b.units)) return fuzzy_equals(a.value, b.value);
    // With a = 96px and b = 1in this factor is 96, and 1 * 96 matches the left value.
    auto numerator_factor = conversion_factor(b.units.numerators(), a.units.numerators());
    if (!numerator_factor) return false;
    // Denominators are converted in the opposite direction, because a larger unit below the line
    // makes the value smaller. With a = 1px/ms and b = 1000px/s the factor from ms to s is 0.001,
    // and 1000 * 0.001 gives 1.
    auto denominator_factor = conversion_factor(a.units.denominators(), b.units.denominators());
    if (!denominator_factor) return false;
    if (*numerator_factor == 1.0 && *denominator_factor == 1.0)
        return fuzzy_equals(a.value, b.value);
    return fuzzy_equals(a.value, b.value * *numerator_factor * *denominator_factor);
}

// A colour without a space record counts as rgb. Different spaces are comparable only if both are
// legacy ones; within one space the comparison goes channel by channel. The source text plays no
// part.
bool colors_equal(const Color& a, const Color& b) {
    ColorSpace sa = a.space ? a.space->space : ColorSpace::Rgb;
    ColorSpace sb = b.space ? b.space->space : ColorSpace::Rgb;
    if (sa != sb) {
        if (!is_legacy_space(sa) || !is_legacy_space(sb)) return false;
        return fuzzy_equals(a.red, b.red) && fuzzy_equals(a.green, b.green) &&
               fuzzy_equals(a.blue, b.blue) && fuzzy_equals(a.alpha, b.alpha);
    }
    auto channels = [](const Color& c) {
        std::optional<double> ch[4];
        if (c.space) {
            // Missing channels stay empty in the copy, so optional_fuzzy_equal can still tell them
            // from 0.
            for (int i = 0; i < 3; ++i) ch[i] = c.space->channels[i];
            ch[3] = c.space->alpha;
        } else {
            ch[0] = c.red, ch[1] = c.green, ch[2] = c.blue, ch[3] = c.alpha;
        }
        // A function cannot return a built-in array, so the four slots are copied into a
        // std::array.
        return std::to_array(ch);
    };
    auto ca = channels(a);
    auto cb = channels(b);
    for (int i = 0; i < 4; ++i)
        if (!optional_fuzzy_equal(ca[i], cb[i])) return false;
    return true;
}

// The first entry with an equal key settles the answer, and later entries are not examined. Keys
// follow the language's equality, so a key of 1in is found by 96px.
bool map_has_equal_entry(const SassMap& map, const Value& key, const Value& value) {
    for (const ValuePair& e : map.pairs())
        if (equals(e.first, key)) return equals(e.second, value);
    return false;
}

bool map_entries_equal(const SassMap& right, const ValuePair& left_entry) {
    return map_has_equal_entry(right, left_entry.first, left_entry.second);
}

// Compares expression trees by shape, without evaluating or simplifying them: 1px + 2px differs
// from 2px + 1px. The index test guarantees that both sides hold the same alternative, which the
// std::get calls on b rely on.
bool calculation_args_equal(const CalcOperand& a, const CalcOperand& b) {
    if (a.index() != b.index()) return false;
    if (auto* na = std::get_if<CalcNumber>(&a)) {
        const auto& nb = std::get<CalcNumber>(b);
        // Units must match in text and order here, so 1in and 96px differ inside a calculation
        // although equals accepts them as plain numbers.
        return units_equal(na->units, nb.units) && fuzzy_equals(na->value, nb.value);
    }
    if (auto* ra = std::get_if<CalcRaw>(&a)) return ra->text == std::get<CalcRaw>(b).text;
    // Numbers and raw text have been answered by now, so only the recursive alternatives depend on
    // the remaining stack. At the limit the result is false.
    if (util::stack_limit_reached()) return false;
    if (auto* oa = std::get_if<CalcOperation>(&a)) {
        const auto& ob = std::get<CalcOperation>(b);
        return oa->op == ob.op && calculation_args_equal(oa->left->operand, ob.left->operand) &&
               calculation_args_equal(oa->right->operand, ob.right->operand);
    }
    const auto& fa = std::get<CalcFunction>(a);
    const auto& fb = std::get<CalcFunction>(b);
    if (fa.name != fb.name) return false;
    // Shared argument storage means equal arguments, which saves walking the subtree.
    if (fa.arguments.same(fb.arguments)) return true;
    const auto& xa = fa.arguments->operands;
    const auto& xb = fb.arguments->operands;
    if (xa.size() != xb.size()) return false;
    for (size_t i = 0; i < xa.size(); ++i)
        if (!calculation_args_equal(xa[i], xb[i])) return false;
    return true;
}

bool equals(const Value& a, const Value& b) {
    util::scanned::add(16);
    // Slash numbers become plain numbers before the kinds are compared, so one can equal an
    // ordinary Number. The recursion ends quickly, as each step replaces one slash number with a
    // Number.
    if (auto* s = a.as<SlashNumber>()) {
        Number n = slash_as_number(*s);
        return equals(Value(std::move(n)), b);
    }
    if (auto* s = b.as<SlashNumber>()) {
        Number n = slash_as_number(*s);
        return equals(a, Value(std::move(n)));
    }
    if (a.kind() != b.kind()) {
        auto empty_list = [](const Value& v) {
            auto* l = v.as<SassList>();
            return l && l->size() == 0;
        };
        auto empty_map = [](const Value& v) {
            auto* m = v.as<SassMap>();
            return m && m->size() == 0;
        };
        // An empty list and an empty map are equal in either order. All other pairs of different
        // kinds are unequal.
        return (empty_list(a) && empty_map(b)) || (empty_map(a) && empty_list(b));
    }
    switch (a.kind()) {
        case ValueKind::Number:
            return numbers_equal(a.get<Number>(), b.get<Number>());
        case ValueKind::Color:
            return colors_equal(a.get<Color>(), b.get<Color>());
        case ValueKind::String: {
            const std::string_view x = a.get<SassString>().text.view();
            const std::string_view y = b.get<SassString>().text.view();
            // The length is added to the count only when sizes match and the storage differs, as
            // otherwise the size or the shared pointer already settles the result.
            if (x.size() == y.size() && x.data() != y.data()) util::scanned::add(x.size());
            // Quoting is ignored, so "a" equals a. structurally_equal does compare the quoted
            // flag.
            return x == y;
        }
        case ValueKind::List: {
            const auto& la = a.get<SassList>();
            const auto& lb = b.get<SassList>();
            // Brackets and separator count even for lists without elements. Keywords attached to a
            // list are not compared here, unlike in structurally_equal.
            if (la.bracketed != lb.bracketed || la.separator != lb.separator ||
                la.size() != lb.size())
                return false;
            // This test stands before the stack check, so lists that share storage are still found
            // equal at the limit.
            if (la.elements.same(lb.elements)) return true;
            if (util::stack_limit_reached()) return false;
            auto xa = la.items();
            auto xb = lb.items();
            for (size_t i = 0; i < xa.size(); ++i)
                if (!equals(xa[i], xb[i])) return false;
            return true;
        }
        case ValueKind::Map: {
            const auto& ma = a.get<SassMap>();
            const auto& mb = b.get<SassMap>();
            // Equal sizes let a one-way search be enough, given that keys within a map are
            // distinct. Order does not matter: (a: 1, b: 2) equals (b: 2, a: 1). Each left entry
            // may scan the whole right map, so the cost grows with the square of the size.
            if (ma.size() != mb.size()) return false;
            if (ma.entries.same(mb.entries)) return true;
            if (util::stack_limit_reached()) return false;
            for (const ValuePair& e : ma.pairs())
                if (!map_entries_equal(mb, e)) return false;
            return true;
        }
        case ValueKind::Boolean:
            return a.get<Boolean>().value == b.get<Boolean>().value;
        case ValueKind::Null:
            return true;
        case ValueKind::Calculation:
            return calculation_args_equal(a.get<Calculation>().operand,
                                          b.get<Calculation>().operand);
        case ValueKind::FunctionRef:
            return function_refs_equal(a.get<FunctionRef>(), b.get<FunctionRef>());
        case ValueKind::MixinRef:
            return mixin_refs_equal(a.get<MixinRef>(), b.get<MixinRef>());
        case ValueKind::ModuleRef:
            return module_refs_equal(a.get<ModuleRef>(), b.get<ModuleRef>());
        // Not reached, because both operands were converted at the top of the function.
        case ValueKind::SlashNumber:
            break;
    }
    return false;
}

// Order matters: the same names and values in another sequence are unequal. String names are
// compared by text alone, whether quoted or not, while values and other keys need structural
// equality.
bool named_value_lists_equal(std::span<const ValuePair> a, std::span<const ValuePair> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto* ka = a[i].first.as<SassString>();
        auto* kb = b[i].first.as<SassString>();
        bool names_equal = ka && kb ? ka->text.view() == kb->text.view()
                                    : structurally_equal(a[i].first, b[i].first);
        if (!names_equal || !structurally_equal(a[i].second, b[i].second)) return false;
    }
    return true;
}

// Stricter than equals: numbers need the same double and the same units, so 96px and 1in differ,
// and a slash number never matches a plain one. Two values that equals accepts can thus be
// different memo keys.
bool structurally_equal(const Value& a, const Value& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case ValueKind::Number: {
            const auto& na = a.get<Number>();
            const auto& nb = b.get<Number>();
            return na.value == nb.value && units_equal(na.units, nb.units);
        }
        case ValueKind::Color: {
            const auto& ca = a.get<Color>();
            const auto& cb = b.get<Color>();
            if (ca.red != cb.red || ca.green != cb.green || ca.blue != cb.blue ||
                ca.alpha != cb.alpha)
                return false;
            // The text is part of the identity, so "red" and "RED" differ here despite equal
            // channels.
            if (ca.text.has_value() != cb.text.has_value()) return false;
            if (ca.text && ca.text->view() != cb.text->view()) return false;
            // A colour with a space record never matches one without, even when the red, green and
            // blue members agree.
            if (!ca.space || !cb.space) return !ca.space && !cb.space;
            if (ca.space->space != cb.space->space) return false;
            for (int i = 0; i < 3; ++i)
                if (!optional_exact_equal(ca.space->channels[i], cb.space->channels[i]))
                    return false;
            return optional_exact_equal(ca.space->alpha, cb.space->alpha);
        }
        case ValueKind::String: {
            const auto& sa = a.get<SassString>();
            const auto& sb = b.get<SassString>();
            return sa.quoted == sb.quoted && sa.text.view() == sb.text.view();
        }
        case ValueKind::List: {
            const auto& la = a.get<SassList>();
            const auto& lb = b.get<SassList>();
            if (la.separator != lb.separator || la.bracketed != lb.bracketed) return false;
            if (!la.elements.same(lb.elements)) {
                if (util::stack_limit_reached()) return false;
                auto xa = la.items();
                auto xb = lb.items();
                if (xa.size() != xb.size()) return false;
                for (size_t i = 0; i < xa.size(); ++i)
                    if (!structurally_equal(xa[i], xb[i])) return false;
            }
            // Reached also when the elements share storage, since two lists can have the same
            // elements and different keywords.
            return keyword_lists_equal(la.keywords, lb.keywords);
        }
        case ValueKind::Map: {
            const auto& ma = a.get<SassMap>();
            const auto& mb = b.get<SassMap>();
            if (ma.entries.same(mb.entries)) return true;
            if (util::stack_limit_reached()) return false;
            auto pa = ma.pairs();
            auto pb = mb.pairs();
            if (pa.size() != pb.size()) return false;
            // Pairs are matched by position, so (a: 1, b: 2) and (b: 2, a: 1) differ here although
            // equals treats them as the same map.
            for (size_t i = 0; i < pa.size(); ++i)
                if (!structurally_equal(pa[i].first, pb[i].first) ||
                    !structurally_equal(pa[i].second, pb[i].second))
                    return false;
            return true;
        }
        case ValueKind::Boolean:
            return a.get<Boolean>().value == b.get<Boolean>().value;
        case ValueKind::Null:
            return true;
        case ValueKind::SlashNumber: {
            const auto& sa = a.get<SlashNumber>();
            const auto& sb = b.get<SlashNumber>();
            // The text counts too, so two slash numbers with the same value and units but
            // different spelling are kept apart.
            return sa.value == sb.value && units_equal(sa.units, sb.units) && sa.text == sb.text;
        }
        case ValueKind::Calculation:
            return calculation_args_equal(a.get<Calculation>().operand,
                                          b.get<Calculation>().operand);
        case ValueKind::FunctionRef:
            return function_refs_equal(a.get<FunctionRef>(), b.get<FunctionRef>());
        case ValueKind::MixinRef:
            return mixin_refs_equal(a.get<MixinRef>(), b.get<MixinRef>());
        case ValueKind::ModuleRef:
            return module_refs_equal(a.get<ModuleRef>(), b.get<ModuleRef>());
    }
    return false;
}

}  // namespace lirra::value
