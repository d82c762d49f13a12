#include <gtest/gtest.h>

#include <string>

#include "compile_support.h"

using lirra::testing::compile_text;

namespace {

// A variable read or assigned again by the same syntax node finds what the scopes hold at that
// moment, whatever the node found before: a name shadowed after the first read, a global written
// with !global between two reads, a scope chain that differs from one run of the node to the next.
TEST(VariableLookup, EachReadSeesTheScopesAsTheyStand) {
    const struct {
        const char* scss;
        const char* css;
    } cases[] = {
        // The loop's one scope takes a local of the global's name after the first read.
        {"$x: g;\na { @for $i from 1 through 2 { b: $x; $x: l#{$i}; c: $x; } d: $x; }",
         "a {\n  b: g;\n  c: l1;\n  b: l1;\n  c: l2;\n  d: g;\n}"},
        {"$x: 1;\n@mixin m { a { b: $x; $x: 2 !global; c: $x; } }\n@include m;\n@include m;",
         "a {\n  b: 1;\n  c: 2;\n}\n\na {\n  b: 2;\n  c: 2;\n}"},
        // The mixin reads its own stylesheet's scope, not its caller's, at every inclusion.
        {"$v: g;\n@mixin show { c: $v; }\na { $v: l; @include show; d: $v; }\nb { @include show; }",
         "a {\n  c: g;\n  d: l;\n}\n\nb {\n  c: g;\n}"},
        // A loop in a mixin updates the mixin's own variable, never the global of that name.
        {"$n: 0;\n@mixin bump($n) { @each $i in 1 2 { $n: $n + 1; } a { b: $n; } }\n"
         "@include bump(10);\n@include bump(20);\nc { d: $n; }",
         "a {\n  b: 12;\n}\n\na {\n  b: 22;\n}\n\nc {\n  d: 0;\n}"},
        // Top-level flow control writes the global it finds.
        {"$x: 1;\n@each $i in 1 2 3 { $x: $x * 2; }\n@if true { $x: $x + 1; }\na { b: $x; }",
         "a {\n  b: 9;\n}"},
        // A function's locals come and go with each call; the same read finds each call's value.
        {"@function f($a) { $t: $a * 2; @if $a > 1 { $t: $t + f($a - 1); } @return $t; }\n"
         "a { b: f(1) f(3); }",
         "a {\n  b: 2 12;\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.css) << c.scss;
}

// A scope holding more names than its short array keeps the rest in a table of its own: those
// names are found while the scope lives, and a later scope given the same table finds none of
// them.
TEST(VariableLookup, NamesPastAScopesFirstSixteenAreItsOwn) {
    std::string locals;
    for (int i = 1; i <= 16; ++i) locals += "$l" + std::to_string(i) + ": " + std::to_string(i) + "; ";
    const struct {
        std::string scss;
        const char* css;
    } cases[] = {
        {"$t: g;\n@function many($k) { " + locals + "$t: $k; @return $l1 + $l16 + $t; }\n"
         "@mixin show { b: $t; b: variable-exists(l16); }\n"
         "a { c: many(1); @include show; d: many(2); @include show; }",
         "a {\n  c: 18;\n  b: g;\n  b: false;\n  d: 19;\n  b: g;\n  b: false;\n}"},
        // The loop's one scope spills, then takes a local of the global's name past the array.
        {"$t: g;\na { @for $i from 1 through 2 { b: $t; " + locals +
             "$t: l#{$i}; c: $t $l16; } d: $t; e: variable-exists(l16); }",
         "a {\n  b: g;\n  c: l1 16;\n  b: l1;\n  c: l2 16;\n  d: g;\n  e: false;\n}"},
        // A top-level loop's scope writes the globals it reads, also past its own array.
        {"$t: 0;\n@each $i in 1 2 { " + locals + "$t: $t + $l16 + $i; }\na { b: $t; }",
         "a {\n  b: 35;\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.css) << c.scss;
}

// A text that is one "#{...}" alone reads as what the value writes in an interpolation, whether
// the value is a string (whose text is taken as it is) or anything else.
TEST(VariableLookup, ALoneInterpolationIsItsValuesText) {
    const struct {
        const char* scss;
        const char* css;
    } cases[] = {
        {"$p: \"col\" + or;\na { #{$p}: red; b: \"#{$p}\"; c: #{$p}; }",
         "a {\n  color: red;\n  b: \"color\";\n  c: color;\n}"},
        {"$n: 1.50px;\n$l: \"a\" b, \"c d\";\na { b: #{$n}; c: #{$l}; d: \"#{null}\"; e: x#{null}; }",
         "a {\n  b: 1.5px;\n  c: a b, c d;\n  d: \"\";\n  e: x;\n}"},
        {"@function f() { @return \"w\" + idth; }\na { #{f()}: 1px; min-#{f()}: 2px; }",
         "a {\n  width: 1px;\n  min-width: 2px;\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.css) << c.scss;
    EXPECT_NE(compile_text("$m: (a: b);\na { b: #{$m}; }").summary().find("isn't a valid CSS value"),
              std::string::npos);
}


// An operation's variable operands give the values their scopes hold when each is read: a left
// one keeps its value when the right one's evaluation writes it, a global read inside a function
// is still followed by the function's remembered result, and a name no scope holds fails where
// it is written, on either side.
TEST(VariableLookup, OperandsAreReadWhenTheyAreReached) {
    const struct {
        const char* scss;
        const char* summary;
    } cases[] = {
        {"$x: 1;\n@function bump() { $x: 10 !global; @return 1; }\n"
         "a { b: $x + bump(); c: $x; d: bump() + $x; e: $x - $x; f: $x == bump(); }",
         "a {\n  b: 2;\n  c: 10;\n  d: 11;\n  e: 0;\n  f: false;\n}"},
        {"$g: 1;\n@function f($n) { @return $n + $g, $g * $n, $n < $g; }\na { b: f(1); }\n"
         "$g: 5;\na { c: f(1); }",
         "a {\n  b: 2, 1, false;\n}\n\na {\n  c: 6, 5, true;\n}"},
        {"@mixin m($a, $b) { c: $a + $b; d: $a * 2; e: 3 - $b; }\na { @include m(2px, 3); }",
         "a {\n  c: 5px;\n  d: 4px;\n  e: 0;\n}"},
        // A number on the right keeps the unit set its node made at the first evaluation.
        {"@function f($a) { @return $a + 1px, $a * 2, ($a + 1) * 3; }\n"
         "a { b: f(2px); c: f(3px); d: f(1) 5 - 2; }",
         "a {\n  b: 3px, 4px, 9px;\n  c: 4px, 6px, 12px;\n  d: 2px, 2, 6 3;\n}"},
        {"$a: 1px;\na {\n  b: $a + 1em;\n}", "error: 1px and 1em have incompatible units. @3:9"},
        {"a {\n  b: $nope + 1;\n}", "error: Undefined variable. @2:6"},
        {"a {\n  b: 1 + $nope;\n}", "error: Undefined variable. @2:10"},
        {"$x: 1;\na {\n  b: $x + $nope;\n}", "error: Undefined variable. @3:11"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.summary) << c.scss;
}

// A stylesheet with many top-level names searches them through an index made once the table is
// large: names added after it (a !global write from a mixin), reads from functions and loops, and
// locals shadowing them all see the table as it stands.
TEST(VariableLookup, ManyTopLevelNamesAreFoundAsTheyStand) {
    std::string globals;
    for (int i = 0; i < 100; ++i) globals += "$g" + std::to_string(i) + ": " + std::to_string(i) + ";\n";
    const struct {
        std::string scss;
        const char* css;
    } cases[] = {
        {globals + "@function f() { @return $g99 + $g3; }\na { b: f(); c: $g50; }",
         "a {\n  b: 102;\n  c: 50;\n}"},
        // A name added after the table was searched, written again, then read everywhere.
        {globals + "a { b: $g1; }\n@mixin m($v) { $late: $v !global; }\n@include m(1);\n"
                   "@include m(2);\nc { d: $late; e: global-variable-exists(late); }",
         "a {\n  b: 1;\n}\n\nc {\n  d: 2;\n  e: true;\n}"},
        // A local of a global's name shadows it while its scope lasts.
        {globals + "a { b: $g7; $g7: l; c: $g7; }\nd { e: $g7; }",
         "a {\n  b: 7;\n  c: l;\n}\n\nd {\n  e: 7;\n}"},
        // A numeric loop in a function reads a global and counts in its own variable.
        {globals + "@function count() { $i: 0; @while $i < $g5 { $i: $i + 1; } @return $i; }\n"
                   "a { b: count(); c: count(); }",
         "a {\n  b: 5;\n  c: 5;\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_text(c.scss).summary(), c.css) << c.scss;
}

}  // namespace
