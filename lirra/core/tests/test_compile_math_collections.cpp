// The list, map and math libraries and the calculation functions, compiled whole; unit tables for
// the conversion rules and the index reader.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>

#include "builtins/collections.h"
#include "builtins/math.h"
#include "compile_support.h"
#include "eval/evaluator.h"
#include "eval/parse_cache.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra {
namespace {

using testing::compile_text;

// One row of a table: value is spliced unchanged into a declaration, so it can be any Sass
// expression, and expected is the exact text value_of returns for it. Both point at string
// literals, so a row owns nothing.
struct ValueCase {
    const char* value;
    const char*
        expected;  // the declaration's CSS value, "null" for none, or "error: <message> @l:c"
};

// "a { b: <value> }" after the @use lines: the declaration's value, "null" when the rule comes
// out empty, or the error with its position.
std::string value_of(const std::string& value, bool compressed = false) {
    const std::string uses =
        "@use 'sass:math'; @use 'sass:map'; @use 'sass:list'; @use 'sass:meta';\n";
    testing::Compiled c = compile_text(uses + "a { b: " + value + " }", compressed);
    if (!c.ok) return c.summary();
    // A declaration whose value is null is not written, and a rule left with no declarations is
    // not written either, so index(a b c, d) compiles to empty CSS. Empty output of a successful
    // compile is therefore read as null.
    if (c.css.empty()) return "null";
    const std::string prefix = compressed ? "a{b:" : "a {\n  b: ";
    // Output of another shape is handed back whole, so a failed comparison prints the real CSS
    // rather than a slice cut at the wrong place.
    if (!c.css.starts_with(prefix)) return c.css;
    // What follows the value is ";\n}" in expanded form, three characters, and "}" in compressed
    // form, one character. For "a {\n  b: 3;\n}" the prefix is 9 of 13 characters, so 13 - 9 - 3 =
    // 1 character is left, "3".
    return c.css.substr(prefix.size(), c.css.size() - prefix.size() - (compressed ? 1 : 3));
}

// Compiles each row as a stylesheet of its own, so an error in one row cannot affect the next.
// EXPECT_EQ lets the table run on after a mismatch, and the row's value is printed to tell which
// one failed.
void run(std::span<const ValueCase> cases, bool compressed = false) {
    for (const ValueCase& c : cases)
        EXPECT_EQ(value_of(c.value, compressed), c.expected) << c.value;
}

// A map is read here as a comma-separated list of key and value pairs, so nth((a: 1, b: 2), -1) is
// the pair "b 2", and a lone value as a list of one element. Negative indexes count from the end,
// units on an index are ignored, and zip stops at its shortest list: three letters and two numbers
// give two pairs.
TEST(BuiltinLists, Bodies) {
    // inspect() wraps results that may be an empty list or hold one, because "()" cannot be
    // written as a CSS value and would turn the row into an error. The two rows with 1.5 and
    // 1.0000000001 show how near to a whole number an index must be: a difference of 1e-10 is
    // already refused.
    const ValueCase cases[] = {
        {"length(a b c)", "3"},
        {"length(a)", "1"},
        {"length(())", "0"},
        {"length((a: 1, b: 2))", "2"},
        {"length($list: (a: 1, b: 2))", "2"},
        {"nth(a b c, 2)", "b"},
        {"nth(a b c, -1)", "c"},
        {"nth(a, 1)", "a"},
        {"nth(a b c, 2px)", "b"},
        {"nth((a: 1, b: 2), -1)", "b 2"},
        {"set-nth(a b c, -1, d)", "a b d"},
        {"set-nth([a, b], 1, c)", "[c, b]"},
        // A lone value read as a one-element list, wherever it is passed.
        {"set-nth(a, 1, b)", "b"},
        {"index(1px, 1px)", "1"},
        {"zip(a, 1 2, x)", "a 1 x"},
        {"join(a, $list2: b)", "a b"},
        {"index(a b c, c)", "3"},
        {"index(a b c, d)", "null"},
        {"index(1px 2px, 1px)", "1"},
        {"append(a b, c)", "a b c"},
        {"append((a, b), c)", "a, b, c"},
        {"append(a, b, comma)", "a, b"},
        {"append([a], b)", "[a b]"},
        {"inspect(append((), a))", "a"},
        {"inspect(append((a: 1), b))", "a 1, b"},
        {"join(a b, c d)", "a b c d"},
        {"join([a], b)", "[a b]"},
        {"join(a, b, $bracketed: true)", "[a b]"},
        {"join(a, b, $bracketed: \"auto\")", "[a b]"},
        {"join(a, b, $bracketed: null)", "a b"},
        {"join(a, (b, c))", "a, b, c"},
        {"join((a, b), (c d))", "a, b, c, d"},
        {"join(a, b, slash)", "a / b"},
        {"zip(a b c, 1 2)", "a 1, b 2"},
        {"inspect(zip())", "()"},
        {"is-bracketed([a])", "true"},
        {"is-bracketed(a)", "false"},
        {"list-separator(a)", "space"},
        {"list-separator((a, b))", "comma"},
        {"list-separator((a: 1))", "comma"},
        {"list-separator(())", "space"},
        {"list.separator(list.slash(a, b))", "slash"},
        {"list.nth((a, b), 1)", "a"},
        // Errors, in their order.
        {"nth((a b c), 0)", "error: $n: List index may not be 0. @2:8"},
        {"nth((a b c), 4)", "error: $n: Invalid index 4 for a list with 3 elements. @2:8"},
        {"nth(a, 2)", "error: $n: Invalid index 2 for a list with 1 element. @2:8"},
        {"nth((), 1)", "error: $n: Invalid index 1 for a list with 0 elements. @2:8"},
        {"nth((a b c), 1.5)", "error: $n: 1.5 is not an int. @2:8"},
        {"nth((a b c), 1.0000000001)", "error: $n: 1.0000000001 is not an int. @2:8"},
        {"nth((a b c), x)", "error: $n: x is not a number. @2:8"},
        {"nth(a b)", "error: Missing argument $n. @2:8"},
        {"length(a, b)", "error: Only 1 argument allowed, but 2 were passed. @2:8"},
        {"nth(a b, 1, 2)", "error: Only 2 arguments allowed, but 3 were passed. @2:8"},
        {"join(a, b, comma, false, x)", "error: Only 4 arguments allowed, but 5 were passed. @2:8"},
        {"set-nth(a b, 5, c)", "error: $n: Invalid index 5 for a list with 2 elements. @2:8"},
        {"join(a, b, $separator: \"Comma\")",
         "error: $separator: Must be \"space\", \"comma\", \"slash\", or \"auto\". @2:8"},
        {"append(a, $separator: comma)", "error: Missing argument $val. @2:8"},
        {"nth((a: 1), 2)", "error: $n: Invalid index 2 for a list with 1 element. @2:8"},
        {"nth((a: 1), 0)", "error: $n: List index may not be 0. @2:8"},
        {"nth((a: 1), 1.5)", "error: $n: 1.5 is not an int. @2:8"},
        {"nth((a: 1), x)", "error: $n: x is not a number. @2:8"},
    };
    run(cases);
}

// Keys between the maps of map.merge, and those before the value of map.set, form a path. Missing
// steps on it are created, and a value that is not a map is replaced by one: merging (c: 2) into
// (a: 5) at a gives (a: (c: 2)). map.deep-remove goes the other way and leaves the map as it was
// when the path leads nowhere. A key that is already present keeps its place when its value
// changes.
TEST(BuiltinMaps, Bodies) {
    // The wording for a wrong type depends on the function: map-get and map-keys name themselves
    // in the message, while merge, set and remove do not. These texts are compared whole, so the
    // difference is part of what is tested.
    const ValueCase cases[] = {
        {"inspect(map.merge((a: 1, b: 2), (b: 3, c: 4)))", "(a: 1, b: 3, c: 4)"},
        {"inspect(map-merge((), (a: 1)))", "(a: 1)"},
        {"inspect(map.merge((a: 1), ()))", "(a: 1)"},
        {"inspect(map.merge((a: (b: 1)), a, (c: 2)))", "(a: (b: 1, c: 2))"},
        {"inspect(map.merge((a: 5), a, (c: 2)))", "(a: (c: 2))"},
        {"inspect(map.merge((x: 1), a, b, (c: 2)))", "(x: 1, a: (b: (c: 2)))"},
        {"inspect(map.merge($map1: (a: 1), $map2: (b: 2)))", "(a: 1, b: 2)"},
        {"inspect(map.deep-merge((a: (b: 1, c: 2)), (a: (c: 3))))", "(a: (b: 1, c: 3))"},
        {"inspect(map.deep-merge((a: 1), (a: (b: 2))))", "(a: (b: 2))"},
        {"inspect(map.deep-merge((a: (b: 1)), (a: 2)))", "(a: 2)"},
        {"inspect(map.set((a: 1), b, c, 2))", "(a: 1, b: (c: 2))"},
        {"inspect(map.set((a: 1, b: 2), a, 3))", "(a: 3, b: 2)"},
        {"inspect(map.set((a: 1), a, b, 2))", "(a: (b: 2))"},
        {"inspect(map.set((a: 1), $key: b, $value: 2))", "(a: 1, b: 2)"},
        {"inspect(map.deep-remove((a: (b: 1, c: 2)), a, b))", "(a: (c: 2))"},
        {"inspect(map.deep-remove((a: (b: 1)), x, b))", "(a: (b: 1))"},
        {"inspect(map.deep-remove((a: 1), a, b))", "(a: 1)"},
        {"inspect(map.deep-remove((a: 1), $key: a))", "()"},
        {"map.get((a: (b: 1)), a, b)", "1"},
        {"map.get((a: 1), a, b)", "null"},
        {"map.get((), a)", "null"},
        {"map-get((a: 1), b)", "null"},
        {"map-get((a: 1), $key: a)", "1"},
        {"map-has-key((a: 1), a)", "true"},
        {"map.has-key((a: (b: 1)), a, c)", "false"},
        {"map-keys((a: 1, b: 2))", "a, b"},
        {"map-values((a: 1, b: 2))", "1, 2"},
        {"inspect(map-values(()))", "()"},
        {"list-separator(map-values(()))", "comma"},
        {"inspect(map-remove((a: 1, b: 2, c: 3), a, c))", "(b: 2)"},
        {"inspect(map-remove((a: 1), $key: a))", "()"},
        {"inspect(map-remove((), a))", "()"},
        {"inspect(map.remove((a: 1, b: 2)))", "(a: 1, b: 2)"},
        {"map-get(1px, a)", "error: $map: 1px is not a map for `map-get`. @2:8"},
        {"map-keys(1px)", "error: $map: 1px is not a map for `map-keys`. @2:8"},
        {"map.merge(1, (a: 2))", "error: $map1: 1 is not a map. @2:8"},
        {"map.merge((a: 1), 2)", "error: $map2: 2 is not a map. @2:8"},
        {"map.merge((a: 1))", "error: Missing argument $map2. @2:8"},
        {"map-remove(1, a)", "error: $map: 1 is not a map. @2:8"},
        {"map.set((a: 1), b)", "error: Expected $args to contain a key. @2:8"},
        {"map.deep-remove((a: 1))", "error: Missing argument $key. @2:8"},
        {"map.set(1, a, b)", "error: $map: 1 is not a map. @2:8"},
    };
    run(cases);
}

// Iterating checks that a merged map yields its entries in order, the first map's before the new
// ones of the second. It needs a stylesheet of its own, since value_of reads back a single
// declaration.
TEST(BuiltinMaps, EachOverAMergedMap) {
    testing::Compiled c = compile_text(
        "@use 'sass:map';\n$m: map.merge((a: 1px), (b: 2px));\n"
        "@each $k, $v in $m { .#{$k} { w: $v; } }");
    EXPECT_EQ(c.summary(), ".a {\n  w: 1px;\n}\n\n.b {\n  w: 2px;\n}");
}

// Maps nested past the stack budget: the recursive map operations give up, and the compile fails
// rather than going on with a half-built map.
TEST(BuiltinMaps, NestingPastTheStackBudgetFails) {
    // The nesting is built by a loop that wraps $m in one more map each round, not written as a
    // literal, so the stylesheet text itself is not deeply nested. With a depth of 2, $m would be
    // (k: (k: 1)).
    const int depth = 20000;
    std::string keys;
    // The functions that take a path need one key per level to get down to the bottom, so the
    // argument text repeats "k, " once for each. map.deep-merge needs no path because it descends
    // wherever both maps hold a map under the same key.
    for (int i = 0; i < depth; ++i) keys += "k, ";
    const std::string deep = "@use 'sass:map';\n$m: 1;\n@for $i from 1 through " +
                             std::to_string(depth) + " { $m: (k: $m); }\n";
    const std::string uses[] = {
        "$r: map.deep-merge($m, $m);", "$r: map-merge($m, " + keys + "(x: 1));",
        "$r: map.set($m, " + keys + "2);", "$r: map.deep-remove($m, " + keys + "k);"};
    // The control case: building the deep map and looking three levels into it must work. Without
    // it, the failures below could come from the loop that makes the map and not from the
    // operation under test.
    EXPECT_EQ(compile_text(deep + "a { b: map.has-key($m, k, k, k) }").summary(),
              "a {\n  b: true;\n}");
    for (const std::string& use : uses) {
        testing::Compiled c = compile_text(deep + use + "\na { b: c }");
        // ASSERT stops the test here, since a compile that succeeded has no error message worth
        // comparing. The rule after the operation is plain CSS, so the operation is the part that
        // can fail.
        ASSERT_FALSE(c.ok) << use;
        EXPECT_EQ(c.message, "Stack Overflow") << use;
    }
}

// round, clamp, abs and sign act as Sass functions when the arguments are numbers they can
// resolve, and are written back as CSS when they are not, as with var() or a percentage in
// sign(10%). Halves round away from zero, so -2.5 gives -3. With a step the result is the nearest
// multiple: 7px / 5px is 1.4, which rounds to 1 and gives 5px.
TEST(BuiltinMath, DispatcherBodies) {
    // clamp converts units to compare but returns the chosen argument in its own unit: 15mm lies
    // between 1cm and 2cm and stays "15mm". Bounds in the wrong order are no error: clamp(3, 5, 1)
    // gives 1 and math.clamp(5px, 2px, 3px) gives 5px. Going through meta.call reaches the
    // function body directly, so an argument that would be kept as CSS in a written call has to be
    // valid there.
    const ValueCase cases[] = {
        {"abs(-3px)", "3px"},
        {"floor(-0.5)", "-1"},
        {"ceil(-0.5)", "0"},
        {"floor(pi)", "3"},
        {"floor(infinity)", "calc(infinity)"},
        {"ceil(-infinity)", "calc(-infinity)"},
        {"sign(-4px)", "-1px"},
        {"sign(0)", "0"},
        {"sign(10%)", "sign(10%)"},
        {"sign(NaN)", "calc(NaN)"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-3"},
        {"round(-0.4)", "0"},
        {"round($number: 1.4)", "1"},
        {"ROUND(1.5)", "2"},
        // A written strategy with numbers is rounded; the body is also reached by name.
        {"round(up, 1.1px, 1px)", "2px"},
        {"round(up, var(--x), 1px)", "round(up, var(--x), 1px)"},
        {"meta.call(meta.get-function(round), up, 1.1px, 1px)", "2px"},
        {"meta.call(meta.get-function(round), down, -1.1, 1)", "-2"},
        {"meta.call(meta.get-function(round), to-zero, -1.9, 1)", "-1"},
        {"meta.call(meta.get-function(round), up, 5, infinity)", "calc(infinity)"},
        {"meta.call(meta.get-function(round), nearest, 5px, 0px)", "calc(NaN * 1px)"},
        {"round(7px, 5px)", "5px"},
        {"round(up, var(--x))", "round(up, var(--x))"},
        {"round(foo, 1px, 2px)", "round(foo, 1px, 2px)"},
        {"clamp(1px, 5px, 3px)", "3px"},
        {"clamp(1px, 0px, 3px)", "1px"},
        {"clamp(1cm, 15mm, 2cm)", "15mm"},
        {"clamp(3, 5, 1)", "1"},
        {"clamp(10px, 50%, 100px)", "clamp(10px, 50%, 100px)"},
        {"math.clamp(1px, 2px, 3px)", "2px"},
        {"math.clamp(5px, 2px, 3px)", "5px"},
        {"math.clamp(1cm, 1in, 2in)", "1in"},
        {"math.round(2.5)", "3"},
        {"math.round(-2.5)", "-3"},
        {"math.round(-0.4)", "0"},
        {"math.abs(-2)", "2"},
        {"math.min(1px, 3px)", "1px"},
        {"math.max(1px, 1in)", "1in"},
        {"random(1)", "1"},
        {"random(1.0000000000001)", "1"},
        // Errors.
        {"abs(var(--x))", "abs(var(--x))"},
        {"abs(a)", "error: $number: a is not a number. @2:8"},
        {"sign(var(--x))", "sign(var(--x))"},
        {"sign(\"x\")", "error: $number: \"x\" is not a number. @2:8"},
        {"round()", "error: Missing argument. @2:8"},
        {"meta.call(meta.get-function(round), nearest, 5px)",
         "error: If strategy is not null, step is required. @2:8"},
        {"round(\"a\", 2)", "error: Only 1 argument allowed, but 2 were passed. @2:8"},
        {"round(5, 1px, 2px)", "error: 5 must be either nearest, up, down or to-zero. @2:8"},
        {"round(1, 2, 3, 4)", "error: Only 3 arguments allowed, but 4 were passed. @2:8"},
        {"clamp(1px, 2s, 3px)", "error: 1px and 2s are incompatible. @2:8"},
        {"clamp(1px, 2px)", "error: 3 arguments required, but 2 were passed. @2:8"},
        {"math.clamp(1px, 0, 3px)",
         "error: $number: 0 and $min: 1px have incompatible units (one has units and the other "
         "doesn't). @2:8"},
        {"math.clamp(1px, 1s, 3px)", "error: 1px and 1s are incompatible. @2:8"},
        {"math.clamp(a, 1, 2)", "error: $min: a is not a number. @2:8"},
        {"math.min(1px, 1em)", "error: 1px and 1em are incompatible. @2:8"},
        {"math.min()", "error: At least one argument must be passed. @2:8"},
        {"math.max(1, a)", "error: a is not a number. @2:8"},
        {"random(0)", "error: $limit: Must be greater than 0, was 0. @2:8"},
        {"random(1.5)", "error: $limit: 1.5 is not an int. @2:8"},
        {"random(a)", "error: $limit: a is not a number. @2:8"},
        {"random(1, 2)", "error: Only 1 argument allowed, but 2 were passed. @2:8"},
    };
    run(cases);
}

// The results are random, so this checks properties that hold for any draw, over 50 rounds, rather
// than fixed text.
TEST(BuiltinMath, RandomByProperty) {
    for (int i = 0; i < 50; ++i) {
        // Odd rounds pass no limit and even rounds pass null, which must mean the same: a
        // fraction, not a whole number.
        std::string text = value_of(i % 2 ? "random()" : "random(null)");
        // This has to come before the conversion, because std::stod throws on text that does not
        // start with a number, and an error would then end the test without showing its message.
        ASSERT_FALSE(text.starts_with("error")) << text;
        const double r = std::stod(text);
        EXPECT_GE(r, 0.0);
        // The bound includes 1 because the text is rounded when written: a draw just under 1, such
        // as 0.999999999999, comes out as "1".
        EXPECT_LE(r, 1.0);
        const size_t dot = text.find('.');
        // A fraction that rounds to 0 or 1 is written without a point and has no digits to count.
        if (dot != std::string::npos) {
            EXPECT_LE(text.size() - dot - 1, 10u) << text;
        }
        const double n = std::stod(value_of("random(6)"));
        // With a limit the result is a whole number from 1 up to and including that limit, so 6 is
        // allowed and 0 is not.
        EXPECT_TRUE(n >= 1 && n <= 6 && n == std::floor(n)) << n;
    }
}

// Trigonometric functions read a number without a unit as radians, and their inverses answer in
// degrees. hypot answers in the unit of its first argument: 1in and 96px are equal lengths, giving
// the square root of 2 in inches. mod takes the sign of the divisor and rem that of the dividend,
// so for -5 and 3 they give 1 and -2.
TEST(BuiltinMath, Functions) {
    // Negative zero is written as "0" but keeps its sign inside the evaluator: dividing 1 by
    // math.sin(-0) gives negative infinity, and math.atan2(-0, -1) gives -180deg rather than
    // 180deg. Normalising it any earlier than the writing step would break those two rows.
    const ValueCase cases[] = {
        {"sin(90deg)", "1"},
        {"sin(100grad)", "1"},
        {"sin(0.25turn)", "1"},
        {"cos(0)", "1"},
        {"tan(0rad)", "0"},
        {"sin(pi)", "0"},
        {"asin(2)", "calc(NaN * 1deg)"},
        {"atan(1)", "45deg"},
        {"math.acos(1)", "0deg"},
        {"exp(0)", "1"},
        {"sqrt(16)", "4"},
        {"sqrt(-1)", "calc(NaN)"},
        {"log(e)", "1"},
        {"log(8, 2)", "3"},
        {"log(8, null)", "2.0794415417"},
        {"pow(2, 10)", "1024"},
        {"pow(e, 2)", "7.3890560989"},
        {"pow(E, 2)", "7.3890560989"},
        {"pow(0, -1)", "calc(infinity)"},
        {"atan2(1, 1)", "45deg"},
        {"atan2(1%, 1%)", "atan2(1%, 1%)"},
        // Negative zero is written as zero, with a unit or without.
        {"math.atan2(-0, 1)", "0deg"},
        {"atan2(-0, 1)", "0deg"},
        {"math.asin(-0)", "0deg"},
        {"math.atan(-0)", "0deg"},
        {"calc(asin(-0))", "0deg"},
        {"math.atan2(-0, -1)", "-180deg"},
        {"-0", "0"},
        {"math.sin(-0)", "0"},
        {"math.sqrt(-0)", "0"},
        {"math.tan(-0)", "0"},
        {"math.pow(-0, 3)", "0"},
        {"math.pow(-infinity, -3)", "0"},
        {"math.log(2, 0)", "0"},
        {"-0px", "0px"},
        {"math.div(1, math.sin(-0))", "calc(-infinity)"},
        {"hypot(3, 4)", "5"},
        {"hypot(3px, 4px)", "5px"},
        {"hypot(1in, 96px)", "1.4142135624in"},
        {"hypot(1px, 1em)", "hypot(1px, 1em)"},
        {"mod(-5, 3)", "1"},
        {"rem(-5, 3)", "-2"},
        {"mod(5, 0)", "calc(NaN)"},
        {"mod(5px, 2em)", "mod(5px, 2em)"},
        {"mod(7px, 1in)", "7px"},
        {"min(1px, 2px)", "1px"},
        {"min(1in, 90px)", "90px"},
        {"max(1px, 1px)", "1px"},
        {"min(1px, 2)", "1px"},
        {"max(1px, 2em)", "max(1px, 2em)"},
        {"min(1px, var(--x))", "min(1px, var(--x))"},
        {"max(pi, 3)", "3.1415926536"},
        // Errors.
        {"asin(1px)", "error: $number: Expected 1px to have no units. @2:8"},
        {"sin(1PX)",
         "error: $number: Expected 1PX to have an angle unit (deg, grad, rad, turn). @2:8"},
        {"math.pow(\"e\", 2)", "error: $base: \"e\" is not a number. @2:8"},
        {"log(8, 2px)", "error: $base: Expected 2px to have no units. @2:8"},
        {"pow(2px, 2)", "error: $base: Expected 2px to have no units. @2:8"},
        {"pow(2, 3, 4)", "error: Only 2 arguments allowed, but 3 were passed. @2:8"},
        {"atan2(1px, 1s)", "error: 1px and 1s are incompatible. @2:8"},
        {"hypot()", "error: At least one argument must be passed. @2:8"},
        {"math.hypot(1px, a)", "error: a is not a number. @2:8"},
        {"mod(1px, 2)", "error: 1px and 2 are incompatible. @2:8"},
        {"min(1px, 1s)", "error: 1px and 1s are incompatible. @2:8"},
        {"min(1px, foo)", "min(1px, foo)"},
        {"meta.call(meta.get-function(min), 1px, foo)", "error: foo is not a number. @2:8"},
        {"max()", "error: Missing argument. @2:8"},
        {"math.sin(1px * 1px)",
         "error: $number: Expected calc(1px * 1px) to have an angle unit "
         "(deg, grad, rad, turn). @2:8"},
    };
    run(cases);
}

// A call made up of known numbers is reduced to its result, while one holding var() is kept as a
// CSS function with its name in lower case. The last row's error is at column 16 and not 8,
// because the fault lies in the addition inside the argument and the position is that of its "+".
TEST(CalculationFunctions, Routes) {
    const ValueCase cases[] = {
        {"calc-size(auto, size + 10px)", "calc-size(auto, size + 10px)"},
        {"clamp(1px, 2px, 3px)", "2px"},
        {"clamp(1px, var(--x), 3px)", "clamp(1px, var(--x), 3px)"},
        {"clamp(var(--x))", "clamp(var(--x))"},
        {"SIN(var(--a))", "sin(var(--a))"},
        {"pow(var(--a), 2)", "pow(var(--a), 2)"},
        {"pow(2, 3)", "8"},
        {"calc-size()", "error: Missing argument. @2:8"},
        {"calc-size(a, b, c)", "error: Only 2 arguments allowed, but 3 were passed. @2:8"},
        {"clamp(var(--x) / 1px, 2px, 3px)",
         "error: Number calc(var(--x) / 1px) isn't compatible with CSS calculations. @2:8"},
        {"clamp(1px, 2s, 3px)", "error: 1px and 2s are incompatible. @2:8"},
        {"pow(2px + 1em, 2)", "error: 2px and 1em have incompatible units. @2:16"},
    };
    run(cases);
    // Compressed output drops the space after each comma but keeps those around "+", since CSS
    // requires white space on both sides of "+" and "-" in a calculation.
    const ValueCase compressed[] = {
        {"calc-size(auto, size + 10px)", "calc-size(auto,size + 10px)"},
        {"clamp(1px, var(--x), 3px)", "clamp(1px,var(--x),3px)"},
    };
    run(compressed, true);
    // A user function of a math name wins over the calculation form.
    EXPECT_EQ(compile_text("@function sin($x) { @return x; } a { b: sin(var(--a)) }").summary(),
              "a {\n  b: x;\n}");
}

TEST(CalculationFunctions, InsideSupportsDeclarations) {
    // Inside a @supports declaration the call is kept as written: 1px + 2px is not added up, and
    // the named argument stays in the text instead of being rejected.
    EXPECT_EQ(compile_text("@supports (width: min(1px + 2px, $x: 3px)) { a { b: c } }").summary(),
              "@supports (width: min(1px + 2px, $x: 3px)) {\n  a {\n    b: c;\n  }\n}");
    EXPECT_EQ(compile_text("$a: 1px 2px; @supports (width: min($a...)) { a { b: c } }").summary(),
              "error: Rest arguments can't be used with calculations. @1:32");
}

// Two rules for converting units are checked side by side. The one used by the math module lets a
// number without a unit pass as any unit, unchanged; the one used by calculations refuses that,
// and also tells units that can never match from units whose relation is known only to the
// browser.
TEST(MathUnits, ConversionRules) {
    using value::Number;
    auto n = [](double v, const char* unit) { return value::number_with_unit(unit, v); };
    // The target gives just its units, so its value of 0 plays no part. In the compound row 1px is
    // 1/96in, and one per second is 1/1000 per millisecond, so px/s to in/ms multiplies by 1/96
    // and by 1/1000.
    const struct {
        Number number;
        Number target;
        std::optional<double> expected;
    } module_rule[] = {
        {n(1, "in"), n(0, "px"), 96},
        {n(2, ""), n(0, "px"), 2},
        {n(2, "px"), n(0, ""), 2},
        {n(1, "PX"), n(0, "px"), 1},
        {n(1, "px"), n(0, "s"), std::nullopt},
        {n(1, "px"), n(0, "em"), std::nullopt},
        {value::number_from_unit_lists({util::SharedString("px")}, {util::SharedString("s")}, 1),
         value::number_from_unit_lists({util::SharedString("in")}, {util::SharedString("ms")}, 0),
         1.0 / 96 / 1000},
    };
    for (const auto& c : module_rule) {
        std::optional<double> got = builtins::math::convert_value(c.number, c.target.units);
        // Both sides must agree on whether there is a value before the expected one is
        // dereferenced below; for a row expecting none, that would be undefined behaviour.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << value::number_to_string(c.number);
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << value::number_to_string(c.number);
        }
    }
    // px and em are undecidable, as the size of an em depends on the font, whereas px and deg
    // measure different things and are an error. The message names the second number first, so
    // converting 2 to the unit of 1px reports "1px and 2"; the targets' values therefore matter in
    // those rows.
    const struct {
        Number a;
        Number b;
        const char* expected;  // the value, "undecidable", or the error message
    } calc_rule[] = {
        {n(1, "in"), n(0, "px"), "96"},
        {n(2, "PX"), n(0, "px"), "2"},
        {n(2, ""), n(1, "px"), "1px and 2 are incompatible."},
        {n(1, "em"), n(1, "px"), "undecidable"},
        {n(1, "deg"), n(1, "px"), "1px and 1deg are incompatible."},
        {value::number_from_unit_lists({util::SharedString("px"), util::SharedString("px")}, {}, 1),
         n(1, "px"), "Number calc(1px * 1px) isn't compatible with CSS calculations."},
    };
    for (const auto& c : calc_rule) {
        Result<std::optional<double>> got = builtins::math::convert_for_calc(c.a, c.b, {});
        // The three outcomes are folded into one text so that they fit one column. The error has
        // to be tested first, because the inner optional exists only when the call succeeded.
        std::string text = !got           ? got.error().message
                           : !got.value() ? "undecidable"
                                          : value::number_text(false, *got.value());
        EXPECT_EQ(text, c.expected) << value::number_to_string(c.a);
    }
    // Constant names are matched without regard to case and may carry a minus sign. An unknown or
    // empty name gives no value, not zero.
    EXPECT_EQ(builtins::math::calc_constant("-Infinity"), -INFINITY);
    EXPECT_FALSE(builtins::math::calc_constant(""));
    EXPECT_FALSE(builtins::math::calc_constant("tau"));
}

// The reader turns a Sass index, counted from 1 or backwards from -1, into a position counted from
// 0. For a length of 3, index 1 is position 0, -1 is 2 and -3 is 0, while -4 falls before the
// start. 1e30 is far beyond what size_t can hold and must still be reported as out of range, with
// all its digits.
TEST(ListArguments, IndexReader) {
    const struct {
        value::Value n;
        size_t length;
        const char* expected;  // the position, or the error message
    } cases[] = {
        {value::number_with_unit("", 1), 3, "0"},
        {value::number_with_unit("", -1), 3, "2"},
        {value::number_with_unit("px", 2), 3, "1"},
        {value::number_with_unit("", -3), 3, "0"},
        {value::number_with_unit("", -4), 3, "$n: Invalid index -4 for a list with 3 elements."},
        {value::number_with_unit("", 1e30), 3,
         "$n: Invalid index 1000000000000000000000000000000 for a list with 3 elements."},
        {value::number_with_unit("", NAN), 3, "$n: NaN is not an int."},
        {value::make_string("1", true), 3, "$n: \"1\" is not a number."},
    };
    for (const auto& c : cases) {
        const value::Value positional[] = {value::make_string("l", false), c.n};
        Result<size_t> got = builtins::list::index_arg(positional, {}, c.length, {});
        EXPECT_EQ(got ? std::to_string(got.value()) : got.error().message, c.expected);
    }
}

// Lists and maps written with literals only are evaluated once and kept with their nodes: every
// case compiles to what evaluating them each time gives, on the first compilation (which fills
// the nodes) and on the next (which uses them).
TEST(CollectionLiterals, KeptValuesMatchEvaluatingEachTime) {
    // The loop case guards against a kept value being changed in place: if append altered the
    // stored 1 2, the second round would print 1 2 1 2 and not 1 2 2. The rows with $x check that
    // a collection holding a variable still gets the variable's value. Keys are compared as
    // values, so 'a' and a, or 1 and 1.0, are duplicates.
    const std::string cases[][2] = {
        {"@function f() { @return 1 1 0; } a { b: f() f(); c: length(f()); }",
         "a {\n  b: 1 1 0 1 1 0;\n  c: 3;\n}"},
        {"@function u($k) { $m: ('px': 1px, 'rem': 1rem, em: 1em, '%': 1%); "
         "@return map-get($m, $k); } a { b: u('px') u(em) u('%') u(x); }",
         "a {\n  b: 1px 1em 1%;\n}"},
        {"@for $i from 1 through 3 { a { b: inspect(map-merge((k: 0), (j: $i))); "
         "c: append(1 2, $i); d: set-nth(a b c, 2, $i); } }",
         "a {\n  b: (k: 0, j: 1);\n  c: 1 2 1;\n  d: a 1 c;\n}\n\n"
         "a {\n  b: (k: 0, j: 2);\n  c: 1 2 2;\n  d: a 2 c;\n}\n\n"
         "a {\n  b: (k: 0, j: 3);\n  c: 1 2 3;\n  d: a 3 c;\n}"},
        {"a { b: inspect((1 2, 3 4)) inspect([a b]) inspect(()) inspect((a: (b: (c: d)))); }",
         "a {\n  b: 1 2, 3 4 [a b] () (a: (b: (c: d)));\n}"},
        {"a { b: inspect(('a': 1, b: null, c: true, \"d\": 2.5px)); }",
         "a {\n  b: (\"a\": 1, b: null, c: true, \"d\": 2.5px);\n}"},
        {"a { b: inspect(('a': 1, a: 2)); }", "error: Duplicate key. @0:0"},
        {"a { b: inspect((1: a, 1.0: b)); }", "error: Duplicate key. @0:0"},
        {"$x: 1; a { b: inspect((k: $x, j: 2)) inspect(($x, 2)) inspect((k: #{$x})); }",
         "a {\n  b: (k: 1, j: 2) 1, 2 (k: 1);\n}"},
        {"@each $k, $v in (a: 1, b: 2) { .#{$k} { w: $v * 2; } }",
         ".a {\n  w: 2;\n}\n\n.b {\n  w: 4;\n}"},
        {"a { b: (1 2 3) == (1 2 3); c: nth((x, y, z), 2); d: inspect((((1 2))) (3)); }",
         "a {\n  b: true;\n  c: y;\n  d: (1 2) 3;\n}"},
    };
    for (const auto& [scss, expected] : cases) {
        // Emptying the cache makes the next compile parse anew, so no value kept with the nodes of
        // an earlier run can be picked up. It is needed again before the switch is turned on, or
        // the filling run would start from nodes parsed for the run before it.
        eval::parse_cache::clear_for_testing();
        eval::expr::keep_literal_collections_for_testing(false);
        const std::string each_time = compile_text(scss).summary();
        eval::parse_cache::clear_for_testing();
        eval::expr::keep_literal_collections_for_testing(true);
        const std::string filling = compile_text(scss).summary();
        // The cache is deliberately not cleared between these two compiles: the second has to find
        // the nodes that the first one filled.
        const std::string kept = compile_text(scss).summary();
        // Only the run without keeping is compared with the expected text; the other two are
        // compared with that run. A failure here alone points at evaluation itself, and a failure
        // below at the keeping of values.
        EXPECT_EQ(each_time, expected) << scss;
        EXPECT_EQ(filling, each_time) << scss;
        EXPECT_EQ(kept, each_time) << scss;
    }
}

}  // namespace
}  // namespace lirra
