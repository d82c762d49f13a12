// Unit kinds ignoring case, unit compatibility, the integer test of numbers, map entry equality,
// and the name tables of the built-in library that call resolution consults.
#include <gtest/gtest.h>

#include "builtins/dispatch.h"
#include "value/units.h"

namespace lirra {
namespace {

using value::UnitKind;

// Takes the number first and the unit second, the reverse of `number_with_unit`.
value::Number unit(double v, std::string_view u) {
    return value::number_with_unit(u, v);
}

// A unit's kind has an exact lookup and one that ignores case: `Q` is known only to the second,
// while an empty name and `%` have no kind in it.
TEST(Units, KindsAndCompatibility) {
    EXPECT_FALSE(value::unit_kind("Q"));
    EXPECT_EQ(value::unit_kind_ignore_case("Q"), UnitKind::Length);
    EXPECT_EQ(value::unit_kind_ignore_case("EM"), UnitKind::Length);
    EXPECT_EQ(value::unit_kind_ignore_case("KHZ"), UnitKind::Frequency);
    EXPECT_EQ(value::unit_kind_ignore_case("cqmax"), UnitKind::Length);
    EXPECT_FALSE(value::unit_kind_ignore_case(""));
    EXPECT_FALSE(value::unit_kind_ignore_case("%"));
    // `px` and `em` are both lengths, so they don't count as incompatible although no fixed factor
    // converts them. An unknown unit such as `foo` isn't reported either.
    EXPECT_FALSE(builtins::units_incompatible("px", "em"));
    EXPECT_TRUE(builtins::units_incompatible("px", "s"));
    EXPECT_FALSE(builtins::units_incompatible("px", "foo"));
    value::Number px_s = value::multiply_numbers(unit(1, "px"), unit(1, "s")).value();
    value::Number ms_in = value::multiply_numbers(unit(1, "ms"), unit(1, "in")).value();
    // Unit sets match whatever their order and scale: `px` pairs with `in` and `s` with `ms`. `px`
    // and `em` have no such conversion, so the next check fails to match.
    EXPECT_TRUE(builtins::have_same_units(px_s.units, ms_in.units));
    EXPECT_FALSE(builtins::have_same_units(unit(1, "px").units, unit(1, "em").units));
}

TEST(Units, IntegerTest) {
    EXPECT_EQ(value::number_as_int(unit(3.00000000000001, "")).value(), 3);
    EXPECT_EQ(value::number_as_int(unit(-2, "px")).value(), -2);
    // Finite values beyond the 64-bit range are clamped to its ends, since a plain cast of 1e300
    // to an integer is undefined in C++. Infinity is refused instead, as the last check shows.
    EXPECT_EQ(value::number_as_int(unit(1e300, "")).value(), INT64_MAX);
    EXPECT_EQ(value::number_as_int(unit(-1e300, "")).value(), INT64_MIN);
    EXPECT_EQ(value::number_as_int(unit(2.5, "")).error().message, "2.5 is not an int.");
    EXPECT_EQ(value::number_as_int(unit(-0.5, "px")).error().message, "-0.5px is not an int.");
    EXPECT_EQ(value::number_as_int(unit(1.0 / 0.0, "")).error().message,
              "calc(infinity) is not an int.");
}

TEST(Values, MapEntryEquality) {
    auto s = [](const char* t) { return value::make_string(t, false); };
    value::SassMap m = value::map_from_entries({{s("a"), s("1")}, {s("b"), s("2")}});
    // Key and value must both match: a wrong value under a present key fails just like an absent
    // key.
    EXPECT_TRUE(value::map_has_equal_entry(m, s("b"), s("2")));
    EXPECT_FALSE(value::map_has_equal_entry(m, s("b"), s("3")));
    EXPECT_FALSE(value::map_has_equal_entry(m, s("c"), s("2")));
    value::Value reordered = value::make_map({{s("b"), s("2")}, {s("a"), s("1")}});
    EXPECT_TRUE(value::equals(value::Value(m), reordered));
}

TEST(BuiltinNames, GroupsFamiliesAndModules) {
    // An underscore stands for a hyphen in a name. Ignoring case applies only to some names: `ABS`
    // and `Round` are found, `Unit` and `MAP-GET` are not.
    EXPECT_TRUE(builtins::find_global_function("map_get"));
    EXPECT_TRUE(builtins::find_global_function("ABS"));
    EXPECT_TRUE(builtins::find_global_function("Round"));
    EXPECT_FALSE(builtins::find_global_function("Unit"));
    EXPECT_FALSE(builtins::find_global_function("MAP-GET"));
    EXPECT_FALSE(builtins::find_global_function("call"));
    using F = builtins::FunctionFamily;
    EXPECT_EQ(builtins::function_family("percentage"), F::Color);
    EXPECT_EQ(builtins::function_family("invert"), F::ColorAdjust);
    EXPECT_EQ(builtins::function_family("length"), F::Map);
    EXPECT_EQ(builtins::function_family("join"), F::List);
    EXPECT_EQ(builtins::function_family("unit"), F::Meta);
    EXPECT_EQ(builtins::function_family("foo"), F::None);

    // Ids are compared as plain numbers, so a reordering of the modules that shifts them fails
    // here.
    EXPECT_EQ(builtins::module_id_by_name("math"), 3);
    EXPECT_EQ(builtins::module_id_by_name("selector"), 5);
    for (const char* name : {"Math", "maths", "colour", ""})
        EXPECT_EQ(builtins::module_id_by_name(name), builtins::kNoBuiltinModule) << name;
    EXPECT_TRUE(builtins::module_has_member("math", "div"));
    EXPECT_TRUE(builtins::module_has_member("map", "deep_merge"));
    EXPECT_FALSE(builtins::module_has_member("colour", "red"));
    // Module members match case exactly, unlike the global `Round` above.
    EXPECT_FALSE(builtins::module_has_member("math", "ROUND"));
    EXPECT_TRUE(builtins::module_has_member("math", "pi", true));
    EXPECT_FALSE(builtins::module_has_member("math", "tau", true));
    EXPECT_TRUE(builtins::module_has_mixin("meta", "load_css"));
    EXPECT_EQ(builtins::arity_message(2, 3, true),
              "Only 2 positional arguments allowed, but 3 were passed.");
}

}  // namespace
}  // namespace lirra
