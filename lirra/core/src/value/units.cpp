#include "value/units.h"

#include <cmath>
#include <numbers>

#include "util/text.h"
#include "value/text_forms.h"

namespace lirra::value {
namespace {

struct UnitInfo {
    std::string_view name;
    UnitKind kind;
    double factor;
};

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

double factor_between(std::string_view a, std::string_view b) {
    if (a == b) return 1.0;
    return find_unit(a)->factor / find_unit(b)->factor;
}

void cancel_against(std::vector<SharedString>& numerators, std::vector<SharedString>& denominators,
                    std::vector<SharedString>& kept, double& value) {
    for (SharedString& u : numerators) {
        bool cancelled = false;
        for (size_t i = 0; i < denominators.size(); ++i) {
            if (convertible(u.view(), denominators[i].view())) {
                value *= factor_between(u.view(), denominators[i].view());
                denominators.erase(denominators.begin() + static_cast<std::ptrdiff_t>(i));
                cancelled = true;
                break;
            }
        }
        if (!cancelled) kept.push_back(std::move(u));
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
    if (unit.size() > 5) return std::nullopt;
    std::string lower = util::to_ascii_lowercase(unit);
    for (std::string_view r : kRelative)
        if (lower == r) return UnitKind::Length;
    for (const UnitInfo& u : kUnits)
        if (util::to_ascii_lowercase(u.name) == lower) return u.kind;
    return std::nullopt;
}

Result<int64_t> number_as_int(const Number& number) {
    const double v = number.value;
    const double r = std::round(v);
    if (std::isfinite(v) && std::fabs(v - r) < 1e-11) {
        if (r >= 9223372036854775808.0) return INT64_MAX;
        if (r < -9223372036854775808.0) return INT64_MIN;
        return static_cast<int64_t>(r);
    }
    return diag::error_from_message(to_css_string(Value(number), false) + " is not an int.");
}

Number cancel_units(std::vector<SharedString> numerators1, std::vector<SharedString> denominators1,
                    std::vector<SharedString> numerators2, std::vector<SharedString> denominators2,
                    double value) {
    std::vector<SharedString> numerators;
    cancel_against(numerators1, denominators2, numerators, value);
    cancel_against(numerators2, denominators1, numerators, value);
    std::vector<SharedString> denominators = std::move(denominators1);
    for (SharedString& d : denominators2) denominators.push_back(std::move(d));
    return number_from_unit_lists(std::move(numerators), std::move(denominators), value);
}

std::optional<double> unit_lists_equal_unordered(std::span<const SharedString> left,
                                                 std::span<const SharedString> right) {
    if (left.size() != right.size()) return std::nullopt;
    std::vector<std::string_view> remaining;
    remaining.reserve(right.size());
    for (const SharedString& r : right) remaining.push_back(r.view());
    double factor = 1.0;
    for (const SharedString& l : left) {
        bool matched = false;
        for (size_t i = 0; i < remaining.size(); ++i) {
            if (!convertible(l.view(), remaining[i])) continue;
            if (l.view() != remaining[i]) factor *= factor_between(l.view(), remaining[i]);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            matched = true;
            break;
        }
        if (!matched) return std::nullopt;
    }
    return factor;
}

}  // namespace lirra::value

namespace lirra::builtins {

bool units_incompatible(std::string_view a, std::string_view b) {
    auto ka = value::unit_kind_ignore_case(a);
    auto kb = value::unit_kind_ignore_case(b);
    return ka && kb && *ka != *kb;
}

bool have_same_units(const value::UnitSet& a, const value::UnitSet& b) {
    return value::unit_lists_equal_unordered(a.numerators(), b.numerators()) &&
           value::unit_lists_equal_unordered(a.denominators(), b.denominators());
}

}  // namespace lirra::builtins
