/*
 * Looks units up in a fixed table and uses the kinds and factors found there to convert, cancel
 * and compare units. pair_units does the matching for both cancel_units, which folds the factor of
 * each cancelled pair into a value, and unit_lists_equal_unordered, which returns the product of
 * the factors alone. Lookups go by exact bytes, except in unit_kind_ignore_case, on which
 * units_incompatible rests. No state is kept between calls.
 */
#include "value/units.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "util/limits.h"
#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::value {
namespace {

struct UnitInfo {
    std::string_view name;
    UnitKind kind;
    double factor;
};

// Each factor says how many of its kind's base unit (the entry with 1.0) make one of this unit, so
// a ratio of two factors has a meaning only within one kind.
constexpr UnitInfo kUnits[] = {
    {"px", UnitKind::Length, 1.0},
    {"in", UnitKind::Length, 96.0},
    {"cm", UnitKind::Length, 96.0 / 2.54},
    {"mm", UnitKind::Length, 96.0 / 25.4},
    {"q", UnitKind::Length, 96.0 / 101.6},
    {"pt", UnitKind::Length, 96.0 / 72.0},
    {"pc", UnitKind::Length, 16.0},
    {"deg", UnitKind::Angle, 1.0},
    {"rad", UnitKind::Angle, 180.0 / std::numbers::pi},
    {"grad", UnitKind::Angle, 0.9},
    {"turn", UnitKind::Angle, 360.0},
    {"s", UnitKind::Time, 1.0},
    {"ms", UnitKind::Time, 0.001},
    {"Hz", UnitKind::Frequency, 1.0},
    {"kHz", UnitKind::Frequency, 1000.0},
    {"dpi", UnitKind::Resolution, 1.0},
    {"dpcm", UnitKind::Resolution, 2.54},
    {"dppx", UnitKind::Resolution, 96.0},
};

const UnitInfo* find_unit(std::string_view unit) {
    // The longest names in the table have four bytes. A longer entry would never be found unless
    // this bound grew with it.
    if (unit.empty() || unit.size() > 4) return nullptr;
    for (const UnitInfo& u : kUnits)
        if (u.name == unit) return &u;
    return nullptr;
}

// Units that convert into each other: identical, or of one known kind with both factors.
bool convertible(std::string_view a, std::string_view b) {
    if (a == b) return true;
    const UnitInfo* ua = find_unit(a);
    const UnitInfo* ub = find_unit(b);
    return ua && ub && ua->kind == ub->kind;
}

// Multiplying an amount in `a` by the result expresses it in `b`: from in to pt, 96 / (96 / 72) =
// 72. Callers must have paired the units first, because the lookups are dereferenced unchecked.
double factor_between(std::string_view a, std::string_view b) {
    // Identical units may be missing from the table, such as em, so they must return before the
    // lookups.
    if (a == b) return 1.0;
    return find_unit(a)->factor / find_unit(b)->factor;
}

bool has_ascii_capital(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// The class within which units pair: a known unit's kind (0 for none), and the text itself for
// a unit of none. Pairing is "identical, or of one known kind", so units pair exactly when their
// classes are equal.
struct UnitClass {
    uint8_t kind;  // 1 + the known kind, or 0
    std::string_view text;
    auto operator<=>(const UnitClass&) const = default;
};

UnitClass class_of(std::string_view unit, bool capitals_exact) {
    const UnitInfo* u = find_unit(unit);
    // With `capitals_exact`, Hz and kHz are classed by their text and so no longer meet as
    // frequencies.
    if (!u || (capitals_exact && has_ascii_capital(unit))) return {0, unit};
    // The text stays empty so that all units of one kind compare equal. Adding 1 keeps Length,
    // whose enum value is 0, apart from the unknown units.
    return {static_cast<uint8_t>(1 + static_cast<uint8_t>(u->kind)), {}};
}

// Pairs each unit of `from`, in order, with the first unpaired unit of `to` of its class:
// `paired[i]` is the index in `to` it took, or npos. Short lists are searched in turn; longer
// ones through `to` sorted by class, so that a product of two long unit lists costs n log n,
// not the square of their lengths.
constexpr size_t kUnpaired = static_cast<size_t>(-1);

// For `from` {px, em} and `to` {em, in}, `paired` becomes {1, 0}. Each index of `to` is taken at
// most once, and both search paths must give the same pairs.
void pair_units(std::span<const SharedString> from, std::span<const SharedString> to,
                bool capitals_exact, std::vector<size_t>& paired) {
    paired.assign(from.size(), kUnpaired);
    if (from.empty() || to.empty()) return;
    // As `from` is not empty, a product of at most 64 also keeps `to` within 64 units, so each
    // index fits a bit of `taken`.
    if (from.size() * to.size() <= 64) {
        uint64_t taken = 0;
        for (size_t i = 0; i < from.size(); ++i) {
            const std::string_view f = from[i].view();
            for (size_t j = 0; j < to.size(); ++j) {
                if (taken >> j & 1) continue;
                const std::string_view t = to[j].view();
                // Identical texts pair whatever their capitals; only a conversion is refused for a
                // capital on either side.
                if (f != t && (!convertible(f, t) ||
                               (capitals_exact && (has_ascii_capital(f) || has_ascii_capital(t)))))
                    continue;
                taken |= uint64_t{1} << j;
                paired[i] = j;
                break;
            }
        }
        return;
    }
    struct Entry {
        UnitClass cls;
        size_t index;
    };
    std::vector<Entry> sorted;
    sorted.reserve(to.size());
    for (size_t j = 0; j < to.size(); ++j)
        sorted.push_back({class_of(to[j].view(), capitals_exact), j});
    // Ordering by index within a class makes the sorted search take the same unit as the short
    // search, the first one still free.
    std::sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
        return a.cls != b.cls ? a.cls < b.cls : a.index < b.index;
    });
    // The next unpaired entry of each class, kept at the class's first entry: a class's units
    // are taken in their order in `to`.
    std::vector<size_t> next(sorted.size());
    for (size_t k = 0; k < sorted.size(); ++k) next[k] = k;
    for (size_t i = 0; i < from.size(); ++i) {
        const UnitClass c = class_of(from[i].view(), capitals_exact);
        auto first = std::lower_bound(sorted.begin(), sorted.end(), c,
                                      [](const Entry& e, const UnitClass& k) { return e.cls < k; });
        if (first == sorted.end() || first->cls != c) continue;
        const size_t head = static_cast<size_t>(first - sorted.begin());
        const size_t at = next[head];
        // The cursor has run past the last entry of its class, so the class is used up and this
        // unit stays unpaired.
        if (at == sorted.size() || sorted[at].cls != c) continue;
        paired[i] = sorted[at].index;
        next[head] = at + 1;
    }
}

}  // namespace

std::optional<UnitKind> unit_kind(std::string_view unit) {
    const UnitInfo* u = find_unit(unit);
    if (!u) return std::nullopt;
    return u->kind;
}

std::optional<double> unit_factor(std::string_view unit) {
    const UnitInfo* u = find_unit(unit);
    if (!u) return std::nullopt;
    return u->factor;
}

std::optional<UnitKind> unit_kind_ignore_case(std::string_view unit) {
    if (unit.empty()) return std::nullopt;
    static constexpr std::string_view kRelative[] = {
        "em",    "ex",    "ch",    "ic",    "lh",    "vw",    "vh",    "vi",    "vb",
        "rem",   "rex",   "cap",   "rch",   "ric",   "rlh",   "svw",   "lvw",   "dvw",
        "svh",   "lvh",   "dvh",   "svi",   "lvi",   "dvi",   "svb",   "lvb",   "dvb",
        "cqw",   "cqh",   "cqi",   "cqb",   "rcap",  "vmin",  "vmax",  "svmin", "lvmin",
        "dvmin", "svmax", "lvmax", "dvmax", "cqmin", "cqmax"};
    // No relative or absolute name has more than five bytes, so longer text is turned away before
    // a lowered copy is made.
    if (unit.size() > 5) return std::nullopt;
    std::string lower = util::to_ascii_lowercase(unit);
    for (std::string_view r : kRelative)
        if (lower == r) return UnitKind::Length;
    // The table's names are lowered too, since Hz and kHz hold capitals. Here "Q" and "HZ" are
    // found, unlike in the exact lookup.
    for (const UnitInfo& u : kUnits)
        if (util::to_ascii_lowercase(u.name) == lower) return u.kind;
    return std::nullopt;
}

// 2.999999999999 is within 1e-11 of 3 and gives 3, while 2.5 rounds to 3 but lies 0.5 away and
// gives the error. Infinities and NaN give the error as well.
Result<int64_t> number_as_int(const Number& number) {
    const double v = number.value;
    const double r = std::round(v);
    if (std::isfinite(v) && std::fabs(v - r) < 1e-11) {
        // Casting a double outside the 64-bit range is undefined, so the limits are tested first.
        // 2^63 itself does not fit, hence >=, while -2^63 does, hence the strict < below.
        if (r >= 9223372036854775808.0) return INT64_MAX;
        if (r < -9223372036854775808.0) return INT64_MIN;
        return static_cast<int64_t>(r);
    }
    return diag::error_from_message(to_css_string(Value(number), false) + " is not an int.");
}

// `value` arrives already multiplied or divided; only conversion factors are applied here. For 2in
// times 3 per px it is 6, in cancels px, and the result is 6 * 96 = 576 without units. A numerator
// is not matched against the denominators of its own operand.
std::optional<Number> cancel_units(std::span<const SharedString> numerators1,
                                   std::span<const SharedString> denominators1,
                                   std::span<const SharedString> numerators2,
                                   std::span<const SharedString> denominators2, double value) {
    std::vector<size_t> paired1, paired2;
    pair_units(numerators1, denominators2, false, paired1);
    pair_units(numerators2, denominators1, false, paired2);
    std::vector<bool> cancelled1(denominators1.size()), cancelled2(denominators2.size());
    // Counts the units of all four lists; each cancelled pair then removes one numerator and one
    // denominator.
    size_t left = numerators1.size() + numerators2.size() + denominators1.size() +
                  denominators2.size();
    // The factors multiply in the order of the numerators, as the units are met.
    for (size_t i = 0; i < paired1.size(); ++i) {
        if (paired1[i] == kUnpaired) continue;
        value *= factor_between(numerators1[i].view(), denominators2[paired1[i]].view());
        cancelled2[paired1[i]] = true;
        left -= 2;
    }
    for (size_t i = 0; i < paired2.size(); ++i) {
        if (paired2[i] == kUnpaired) continue;
        value *= factor_between(numerators2[i].view(), denominators1[paired2[i]].view());
        cancelled1[paired2[i]] = true;
        left -= 2;
    }
    if (left > kUnitLimit) return std::nullopt;
    std::vector<SharedString> numerators, denominators;
    // What is left keeps its order, the first operand's units before the second's.
    for (size_t i = 0; i < paired1.size(); ++i)
        if (paired1[i] == kUnpaired) numerators.push_back(numerators1[i]);
    for (size_t i = 0; i < paired2.size(); ++i)
        if (paired2[i] == kUnpaired) numerators.push_back(numerators2[i]);
    for (size_t j = 0; j < denominators1.size(); ++j)
        if (!cancelled1[j]) denominators.push_back(denominators1[j]);
    for (size_t j = 0; j < denominators2.size(); ++j)
        if (!cancelled2[j]) denominators.push_back(denominators2[j]);
    return number_from_unit_lists(std::move(numerators), std::move(denominators), value);
}

// Equal lengths with every left unit paired mean that no right unit is left over. For {in, s}
// against {ms, px} the factor is 96 * 1000 = 96000, and two empty lists give 1.
std::optional<double> unit_lists_equal_unordered(std::span<const SharedString> left,
                                                 std::span<const SharedString> right,
                                                 bool capitals_exact) {
    if (left.size() != right.size()) return std::nullopt;
    std::vector<size_t> paired;
    pair_units(left, right, capitals_exact, paired);
    double factor = 1.0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (paired[i] == kUnpaired) return std::nullopt;
        const std::string_view l = left[i].view(), r = right[paired[i]].view();
        if (l != r) factor *= factor_between(l, r);
    }
    return factor;
}

}  // namespace lirra::value

namespace lirra::builtins {

// px and s are incompatible; px and em are not, both being lengths.
bool units_incompatible(std::string_view a, std::string_view b) {
    auto ka = value::unit_kind_ignore_case(a);
    auto kb = value::unit_kind_ignore_case(b);
    return ka && kb && *ka != *kb;
}

// Only the presence of a factor counts, not its size, so px and in are the same here.
bool have_same_units(const value::UnitSet& a, const value::UnitSet& b) {
    return value::unit_lists_equal_unordered(a.numerators(), b.numerators()) &&
           value::unit_lists_equal_unordered(a.denominators(), b.denominators());
}

}  // namespace lirra::builtins
