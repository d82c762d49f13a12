// @if, @each, @for and @while; @debug, @warn and @error with the texts the warning sink gets;
// the placement checks of the parse stage; @use of the built-in modules.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "compile_support.h"
#include "driver/driver.h"
#include "eval/evaluator.h"
#include "parser/parser.h"

namespace lirra {
namespace {

using testing::compile_text;

// One row of a table: a whole stylesheet and the summary it must compile to. Unlike a bare
// message, the summary carries the position, so a change that moves an error to another node fails
// the row even when its wording stays the same.
struct Case {
    const char* scss;
    // Rows that expect @0:0 are those whose error arrives without a line and column, as for the
    // placement checks and for @error compiled without a url.
    const char* expected;  // the CSS, or "error: <message> @line:column"
};

// The syntax argument goes on to compile_text(): 0 is for the braces syntax and 1 for the indented
// one. Each row is a compilation of its own, and a mismatch does not keep the later rows from
// running.
void run(std::span<const Case> cases, int syntax = 0) {
    for (const Case& c : cases)
        EXPECT_EQ(compile_text(c.scss, false, syntax).summary(), c.expected) << c.scss;
}

// Only null and false count as false, so @if 0 emits its rule. Clauses are tried in order and
// evaluation stops at the first match, which is why the undefined $nope in an @else if does no
// harm. Assignment differs by level: inside a rule the @if body updates the rule's own $x, giving
// 2, but a global $x is left at 1, since without !global the body makes a local variable.
TEST(CompileControlFlow, Conditions) {
    const Case cases[] = {
        {"@if 0 { a { b: c } }", "a {\n  b: c;\n}"},
        {"@if null { a { b: c } } @if false { a { b: c } }", ""},
        {"@if true { a { b: c } } @else if $nope { }", "a {\n  b: c;\n}"},
        {"$x: 1; @if $x == 2 { a { b: 2 } } @else if $x == 1 { a { b: 1 } } @else { a { b: 0 } }",
         "a {\n  b: 1;\n}"},
        // Each clause body has its own level, which sees and assigns the enclosing ones.
        {"a { $x: 1; @if true { $x: 2; $y: 3; } b: $x }", "a {\n  b: 2;\n}"},
        {"$x: 1; a { @if true { $x: 2; } b: $x }", "a {\n  b: 1;\n}"},
        {"a { @if true { $y: 3; } b: $y }", "error: Undefined variable. @1:28"},
    };
    run(cases);
}

// "to" leaves the end out and "through" includes it, counting downwards when the start is larger;
// equal bounds with "to" run nothing. The end is converted to the start's unit, so 1px through 1in
// makes 96 rounds, and the variable carries the unit of the start. Range errors point at column
// 14, where the start expression begins, even when the end is at fault. Near the integer limit,
// 9223372036854774784 is 2^63 - 1024, so counting through 2^63 - 1 takes exactly 1024 rounds.
// Names in @each beyond the element's length become null, and their declarations vanish.
TEST(CompileControlFlow, Loops) {
    const Case cases[] = {
        {"@for $i from 1 through 3 { .a-#{$i} { w: $i } }",
         ".a-1 {\n  w: 1;\n}\n\n.a-2 {\n  w: 2;\n}\n\n.a-3 {\n  w: 3;\n}"},
        {"a { @for $i from 1 to 3 { w: $i; } @for $i from 3 through 1 { x: $i; } }",
         "a {\n  w: 1;\n  w: 2;\n  x: 3;\n  x: 2;\n  x: 1;\n}"},
        {"a { @for $i from 3 to 1 { x: $i; } @for $i from 5 to 5 { y: $i; } }",
         "a {\n  x: 3;\n  x: 2;\n}"},
        {"a { @for $i from 1px through 3px { w: $i; } @for $i from 1foo through 2foo { x: $i; } }",
         "a {\n  w: 1px;\n  w: 2px;\n  w: 3px;\n  x: 1foo;\n  x: 2foo;\n}"},
        {"a { @for $i from 1 through 2px { w: $i; } }", "a {\n  w: 1;\n  w: 2;\n}"},
        {"$n: 0; @for $i from 1px through 1in { $n: $n + 1; } a { n: $n }", "a {\n  n: 96;\n}"},
        {"@for $i from 1px through 3s {}", "error: Expected 3s to have unit px. @1:14"},
        {"@for $i from 1.5 through 3 {}", "error: 1.5 is not an int. @1:14"},
        {"@for $i from 1px through 2.1px {}", "error: 2.1px is not an int. @1:14"},
        {"@for $i from a through 3 {}", "error: a is not a number. @1:14"},
        {"@for $i from 1 through 1e300 { @if $i == 3 { @error \"stop\"; } }",
         "error: \"stop\" @0:0"},
        // The end saturates at the largest integer; counting up to it never wraps.
        {"$n: 0; @for $i from 9223372036854774784 through 1e300 { $n: $n + 1; } a { n: $n }",
         "a {\n  n: 1024;\n}"},
        {"@each $k, $v in (a: 1, b: 2) { .#{$k} { v: $v } }",
         ".a {\n  v: 1;\n}\n\n.b {\n  v: 2;\n}"},
        {"a { @each $e in (a: 1) { e: $e; } @each $x in 5 { x: $x; } }",
         "a {\n  e: a 1;\n  x: 5;\n}"},
        {"@each $a, $b, $c in (1 2, 3) { y { a: $a; b: $b; c: $c } }",
         "y {\n  a: 1;\n  b: 2;\n}\n\ny {\n  a: 3;\n}"},
        // One level for the whole loop: what one iteration assigns, the next sees.
        {"a { @each $x in 1 2 3 { @if $x > 1 { b: $prev; } $prev: $x; } }",
         "a {\n  b: 1;\n  b: 2;\n}"},
        {"$i: 0; @while $i < 3 { a#{$i} { b: $i } $i: $i + 1; }",
         "a0 {\n  b: 0;\n}\n\na1 {\n  b: 1;\n}\n\na2 {\n  b: 2;\n}"},
        {"@while true {}", "error: @while exceeded 100000 iterations @1:8"},
    };
    run(cases);
    const Case indented[] = {
        {"@each $c in red, blue\n  .#{$c}\n    color: $c\n",
         ".red {\n  color: red;\n}\n\n.blue {\n  color: blue;\n}"},
        {"=m($a)\n  x: $a\na\n  +m(1)\n", "a {\n  x: 1;\n}"},
    };
    // The indented syntax has no braces, so these rows need the other parser mode; "=m" and "+m"
    // are its short forms of @mixin and @include.
    run(indented, 1);
}

// A number loop keeps its results by its inputs: the same number without units, with units, and
// with other units are three inputs, in any order.
TEST(CompileControlFlow, NumberLoopResultsTellUnitsApart) {
    // Repeats come after calls with other units, so a result stored under the bare number would
    // show up as a wrong unit. f(3) doubles to 6 and 12, and its px, em and px/em variants must
    // keep their own units. In the second row f(1px, 2) and f(1, 2px) both end in 5px although
    // their inputs differ, while f(1, 2) must still give 5.
    const Case cases[] = {
        {"@function f($x) { @while $x < 10 { $x: $x * 2; } @return $x; } "
         "a { b: f(3) f(3px) f(3) f(3em) f(3px) f(3 * 1px / 1em) f(3); }",
         "a {\n  b: 12 12px 12 12em 12px calc(12px / 1em) 12;\n}"},
        {"@function f($x, $y) { $n: 0; @while $n < 2 { $n: $n + 1; $x: $x + $y; } @return $x; } "
         "a { b: f(1, 2) f(1px, 2) f(1, 2px) f(1, 2) f(1px, 2px); }",
         "a {\n  b: 5 5px 5px 5 5px;\n}"},
    };
    run(cases);
}

// @while loops of functions that only compute with numbers and booleans run over unboxed numbers;
// whatever that run cannot reproduce goes through the ordinary walk. Both give the same values,
// units, errors and positions.
TEST(CompileControlFlow, NumberLoopsInFunctions) {
    // Groups the rows by what the unboxed run has to preserve. Dividing 1 by the result makes the
    // sign of zero visible: -(1 - 1) is -0, hence -infinity. Ten additions of 0.1 fall just short
    // of 1, so the loop ends only because != compares with a tolerance. 3/2 has to lose its slash
    // form and count as 1.5, doubling to 3, 6 and 12. In the $prev row the sum is 0 + 2 + 4, which
    // requires $prev to outlive each round, whereas $t set inside @if must be undefined
    // afterwards.
    const Case cases[] = {
        // The divisions of a long-division loop, units kept.
        {"@function d($a, $b) { $r: $a; $q: 0; @while $r >= $b { $r: $r - $b; $q: $q + 1; } "
         "@return $q $r; } a { b: d(100px, 7px); c: d(1, 3); }",
         "a {\n  b: 14 2px;\n  c: 0 1;\n}"},
        {"@function f() { $x: 17px; @while $x > 5px { $x: $x % 5; } @return $x; } a { b: f(); }",
         "a {\n  b: 2px;\n}"},
        {"@function f() { $x: 1; @while $x > 0 { $x: -($x - 1); } @return $x; } "
         "a { b: 1/f() }",
         "a {\n  b: calc(-infinity);\n}"},
        {"@function f() { $x: 0; @while $x != 1 { $x: $x + 0.1; } @return $x; } "
         "a { b: f(); c: f() == 1; }",
         "a {\n  b: 1;\n  c: true;\n}"},
        {"@function f() { $a: 2px * 3px; $i: 0; @while $i < 2 { $a: $a * 2; $i: $i + 1; } @return "
         "$a; } "
         "a { b: inspect(f()); }",
         "a {\n  b: calc(24px * 1px);\n}"},
        {"@function f($x) { @while $x < 10 { $x: $x * 2; } @return $x; } a { b: f(3/2); c: "
         "f(1.5px); }",
         "a {\n  b: 12;\n  c: 12px;\n}"},
        {"@function f() { $n: 0; @while $n < 3 { $n: $n + 1; } @while $n > 0 { $n: $n - 2; } "
         "@return $n; } "
         "a { b: f(); }",
         "a {\n  b: -1;\n}"},
        // Booleans, and/or giving an operand, equality across units.
        {"@function f() { $i: 0; $found: false; @while not $found and $i < 10 { $i: $i + 1; "
         "$found: $i % 4 == 0; } @return $i $found; } a { b: f(); }",
         "a {\n  b: 4 true;\n}"},
        {"@function f() { $i: 0; $x: 0; @while $i < 2 { $x: $i or 5; $y: false or $i; $i: $i + 1; "
         "} "
         "@return $x; } a { b: f(); }",
         "a {\n  b: 1;\n}"},
        {"@function f() { $x: true; $n: 0; @while $x { $n: $n + 1; $x: $n < 3 and $x; } @return "
         "$n $x; } "
         "a { b: f(); }",
         "a {\n  b: 3 false;\n}"},
        {"@function f() { $x: 1; @while $x == 1 { $x: 1px; } @return $x; } a { b: f(); }",
         "a {\n  b: 1px;\n}"},
        {"@function f() { $x: 1px; @while $x == 1px { $x: 2px - 1 + 1; } @return $x; } a { b: "
         "f(); }",
         "a {\n  b: 2px;\n}"},
        // A variable set in the loop lives through its iterations, one set in @if only there.
        {"@function f() { $i: 0; $s: 0; @while $i < 4 { @if $i > 0 { $s: $s + $prev; } "
         "$prev: $i * 2; $i: $i + 1; } @return $s; } a { b: f(); }",
         "a {\n  b: 6;\n}"},
        {"@function f() { $i: 0; @while $i < 3 { @if $i == 1 { $t: 5; } $i: $i + 1; } @return $t; "
         "} "
         "a { b: f(); }",
         "error: Undefined variable. @1:85"},
        {"@function f() { $i: 0; @while $i < 3 { @if $i == 1 { $t: 5; } $i: $i + $t; } @return "
         "$i; } "
         "a { b: f(); }",
         "error: Undefined variable. @1:72"},
        // Left to the ordinary walk: conversions, globals, other values, @return, the limit.
        {"@function f() { $x: 0px; @while $x < 2in { $x: $x + 1in; } @return $x; } a { b: f(); }",
         "a {\n  b: 192px;\n}"},
        {"@function f() { $x: 1px; @while $x < 2s { $x: $x + 1; } @return $x; } a { b: f(); }",
         "error: 1px and 2s have incompatible units. @1:37"},
        {"@function f() { $x: 1; @while $x < 5 { $x: $x * 2px; } @return $x; } a { b: f(); }",
         "a {\n  b: calc(8px * 1px * 1px);\n}"},
        {"$step: 2; @function f() { $i: 0; @while $i < 10 { $i: $i + $step; } @return $i; } "
         "a { b: f(); }",
         "a {\n  b: 10;\n}"},
        {"@function f() { $i: 0; @while $i < 3 { $i: $i + 1; $g: $i !global; } @return $i; } "
         "a { b: f(); c: $g; }",
         "a {\n  b: 3;\n  c: 3;\n}"},
        {"@function f() { $s: \"\"; @while str-length($s) < 3 { $s: $s + \"a\"; } @return $s; } "
         "a { b: f(); }",
         "a {\n  b: \"aaa\";\n}"},
        {"@function f() { $x: 3; @while $x { $x: if($x > 0, $x - 1, null); } @return inspect($x); "
         "} "
         "a { b: f(); }",
         "a {\n  b: null;\n}"},
        {"@function f() { $x: 1; @while $x < 3 { $x: $x + true; } @return $x; } a { b: f(); }",
         "error: Undefined operation \"1true < 3\". @1:35"},
        {"@function f($x) { $n: 0; @while $n < 3 { $n: $n + 1; $x: +$x; } @return $x; } a { b: "
         "f(1 2); }",
         "a {\n  b: +++1 2;\n}"},
        {"@function f() { $x: 17px; @while $x > 5px { @return $x; } @return 0; } a { b: f(); }",
         "a {\n  b: 17px;\n}"},
        {"@function f() { $i: 0; @while $i >= 0 { $i: $i + 1; } @return $i; } a { b: f(); }",
         "error: @while exceeded 100000 iterations @1:31"},

    };
    // Error rows fix the position as well: the iteration limit is reported at column 31, where the
    // condition starts, just as for a loop outside a function.
    run(cases);
}

// A loop that starts from the same numbers (kinds and units included) as a finished run before
// it, in the same compilation or the next one, leaves the same values; inputs that differ only in
// their units or kinds, and runs left to the ordinary walk, are not taken for it.
TEST(CompileControlFlow, NumberLoopsStartedAgainFromTheSameValues) {
    // The tag arguments differ from call to call while the loop starts from the same numbers, so
    // what repeats is the loop's input and not the whole call. In g(0, 4) the number 0 is truthy,
    // "not $found" is false and the result is 0; mistaking it for g(false, 1) would give 3.
    // Likewise h(1.5px, 2) must yield 12px after h(3/2, 1) gave 12, and 1in doubles four times to
    // 16in.
    const std::string scss =
        "@function d($a, $b, $tag) { $r: $a; $q: 0; @while $r >= $b { $r: $r - $b; $q: $q + 1; } "
        "@return $q $r $tag; }\n"
        "@function g($found, $t) { $i: 0; @while not $found and $i < 3 { $i: $i + 1; } "
        "@return $i; }\n"
        "@function h($x, $t) { @while $x < 10 { $x: $x * 2; } @return $x; }\n"
        "a { b: d(100px, 7px, x); c: d(100px, 7px, y); e: d(100em, 7em, z); f: d(100, 7, w); }\n"
        "b { b: g(false, 1); c: g(true, 2); d: g(false, 3); e: g(0, 4); }\n"
        "c { b: h(3/2, 1); c: h(1.5px, 2); d: h(1.5px, 3); e: h(1in, 4); f: h(1in, 5); }\n";
    const std::string expected =
        "a {\n  b: 14 2px x;\n  c: 14 2px y;\n  e: 14 2em z;\n  f: 14 2 w;\n}\n\n"
        "b {\n  b: 3;\n  c: 0;\n  d: 3;\n  e: 0;\n}\n\n"
        "c {\n  b: 12;\n  c: 12px;\n  d: 12px;\n  e: 16in;\n  f: 16in;\n}";
    EXPECT_EQ(compile_text(scss).summary(), expected);
    // The identical second compilation covers results that are carried over from the first one;
    // both must produce the same CSS.
    EXPECT_EQ(compile_text(scss).summary(), expected);
}

// Collects the text of each warning and debug message in arrival order. The options hold only a
// pointer to the sink, so the sink has to live until driver::compile() returns. It is never
// emptied by itself: a test that compiles twice with one sink must clear it in between.
struct Sink : diag::WarningSink {
    std::vector<std::string> texts;
    // Stores a std::string of its own, so the texts can be examined after the compilation that
    // sent them has ended.
    void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
};

// Covers the same messages without and with a url. Without one, the texts carry neither a location
// nor a stack. With a url and a base directory, the path is shortened to style.scss, @debug gets a
// line prefix and @warn a stack that lists the innermost frame first.
TEST(CompileMessages, DebugWarnAndError) {
    Sink sink;
    CompileOptions o;
    o.warning_sink = &sink;
    ASSERT_TRUE(driver::compile("@debug \"a b\";\n@debug (1, 2);\n@warn \"x\";", o));
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"DEBUG: a b", "DEBUG: 1, 2", "WARNING: x"}));

    // The sink is reused through the pointer still held in o, so the three earlier texts would
    // otherwise be counted again.
    sink.texts.clear();
    o.url = "/p/style.scss";
    o.base_directory = "/p";
    ASSERT_TRUE(driver::compile(
        "@debug \"a b\";\n@mixin m {\n  @warn 'x';\n}\na { @include m; }", o));
    ASSERT_EQ(sink.texts.size(), 2u);
    EXPECT_EQ(sink.texts[0], "style.scss:1 DEBUG: a b");
    EXPECT_EQ(sink.texts[1],
              "WARNING: x\n    style.scss 3:3  m()\n    style.scss 5:5  root stylesheet\n");

    // @error prints its value in inspected form, so a string keeps its quotes and a list its
    // parentheses, unlike @debug above, which drops the quotes. If evaluating the value itself
    // fails, that error wins and has the position of the expression.
    const Case errors[] = {
        {"@error (a b);", "error: (a b) @0:0"},
        {"@error \"oops\";", "error: \"oops\" @0:0"},
        {"@error $nope;", "error: Undefined variable. @1:8"},
    };
    run(errors);
    // Given a url, the @error is expected at its own position, 2:3. The report ends in the stack
    // without a final line break, whereas the stack in a warning ends with one.
    testing::Compiled e = compile_text("a {\n  @error 'no';\n}", false, 0, "s.scss");
    EXPECT_EQ(e.summary(), "error: \"no\" @2:3");
    EXPECT_TRUE(e.report.ends_with("  s.scss 2:3  root stylesheet")) << e.report;
}

// A stack kept by an @extend in @media shares the names of the frames it copies: the frames
// still give their callers their names back, and a later stack and the report read them whole.
TEST(CompileMessages, NamesOfAKeptStackStayWithTheirFrames) {
    // .btn stands outside the @media block, so the @extend inside it cannot be satisfied and the
    // compilation fails. That surfaces only after both @warn rules have run, so the error must
    // rely on the stack kept from the first include at 5:3. The second include at 7:3 and the
    // warnings at 6:3 and 8:3 build further stacks in the meantime, and none of them may disturb
    // the names in the kept one.
    const std::string scss =
        "@mixin a-rather-long-inner-mixin-name {\n"
        "  @media print { .y { @extend .btn; } }\n"
        "}\n"
        "@mixin a-rather-long-outer-mixin-name {\n"
        "  @include a-rather-long-inner-mixin-name;\n"
        "  @warn 'after';\n"
        "  @include a-rather-long-inner-mixin-name;\n"
        "  @warn 'again';\n"
        "}\n"
        ".btn { c: d }\n"
        "@include a-rather-long-outer-mixin-name;\n";
    Sink sink;
    CompileOptions o;
    o.warning_sink = &sink;
    o.url = "/p/s.scss";
    o.base_directory = "/p";
    Result<std::string> r = driver::compile(scss, o);
    ASSERT_FALSE(r);
    // Both warnings come after the inner mixin has returned, so its name must be gone from the
    // stack. Locations are padded to the width of the longest one, which is why 6:3 is followed by
    // three spaces and 11:1 by two.
    EXPECT_EQ(sink.texts, (std::vector<std::string>{
                              "WARNING: after\n"
                              "    s.scss 6:3   a-rather-long-outer-mixin-name()\n"
                              "    s.scss 11:1  root stylesheet\n",
                              "WARNING: again\n"
                              "    s.scss 8:3   a-rather-long-outer-mixin-name()\n"
                              "    s.scss 11:1  root stylesheet\n"}));
    EXPECT_TRUE(r.error().rendered->ends_with("  s.scss 2:23  a-rather-long-inner-mixin-name()\n"
                                              "  s.scss 5:3   a-rather-long-outer-mixin-name()\n"
                                              "  s.scss 11:1  root stylesheet"))
        << *r.error().rendered;
}

// A deprecation reported from inside calls gives the stack of where the call was made, for a
// global built-in and for a colour function alike.
TEST(CompileMessages, DeprecationsOfCallsGiveTheStackOfTheCall) {
    // Each frame pairs a position with the callable that contains it: map-get() is called at 3:11
    // inside f(), f() at 6:6 inside m(), and m is included at 9:5 from the root. The colour call
    // sits directly in the mixin, so its stack is one frame shorter.
    const std::string scss =
        "@use 'sass:color';\n"
        "@function f($m) {\n"
        "  @return map-get($m, a);\n"
        "}\n"
        "@mixin m {\n"
        "  b: f((a: 1));\n"
        "  c: color.red(#102030);\n"
        "}\n"
        "a { @include m; }\n";
    Sink sink;
    CompileOptions o;
    o.warning_sink = &sink;
    o.url = "/p/s.scss";
    o.base_directory = "/p";
    ASSERT_TRUE(driver::compile(scss, o));
    ASSERT_EQ(sink.texts.size(), 2u);
    // Only the tail is compared, which leaves the wording of the deprecation itself out of this
    // test.
    EXPECT_TRUE(sink.texts[0].ends_with("    s.scss 3:11  f()\n"
                                        "    s.scss 6:6   m()\n"
                                        "    s.scss 9:5   root stylesheet\n"))
        << sink.texts[0];
    EXPECT_TRUE(sink.texts[1].ends_with("    s.scss 7:6  m()\n"
                                        "    s.scss 9:5  root stylesheet\n"))
        << sink.texts[1];
}

// Each legacy if() is reported before evaluation, with the CSS if() form written back from
// the parsed arguments when it has exactly three positional ones (parentheses of the source are
// nodes of their own: "(a,)" is a parenthesised one-element list).
TEST(CompileMessages, LegacyIfIsDeprecatedWithASuggestion) {
    // This is also the complete expected text, up to the closing "More info" part, for calls that
    // get no suggestion.
    const std::string head =
        "DEPRECATION WARNING [if-function]: The Sass if() syntax is deprecated in favor of the "
        "modern CSS syntax.";
    // The suggestion depends on which branch is null: a null second value drops the else part, and
    // a null first value negates the condition so that only the other value remains. Named or
    // spread arguments give no suggestion. The remaining rows check that operators, lists, maps,
    // quotes and interpolation are written back; a number is printed from its value, 1.50px as
    // 1.5px, while #FFF keeps its spelling.
    const struct {
        const char* call;
        const char* suggestion;  // "" for none
    } cases[] = {
        {"if($a, 1px, 2px)", "if(sass($a): 1px; else: 2px)"},
        {"if($a, 1px, null)", "if(sass($a): 1px)"},
        {"if($a, null, 2px)", "if(not sass($a): 2px)"},
        {"if($condition: $a, $if-true: 1, $if-false: 2)", ""},
        {"if($l...)", ""},
        {"if(- -$n, (a, b), [a b])", "if(sass(-(-$n)): (a, b); else: [a b])"},
        {"if(not $a and $n == 2, (a,), ())", "if(sass(not $a and $n == 2): ((a,)); else: ())"},
        {"if($a, \"it's\", 'say \"hi\"')", "if(sass($a): \"it's\"; else: 'say \"hi\"')"},
        {"if($a, \"a#{$n}'\", a#{$n}b)", "if(sass($a): \"a#{$n}'\"; else: a#{$n}b)"},
        {"if($a, (k: 1.50px, j: #FFF), math.div(1, $n))",
         "if(sass($a): (k: 1.5px, j: #FFF); else: math.div(1, $n))"},
        {"if($a, 1 + 3 * 4 % 5, f($x: 1, $l...) / 2)",
         "if(sass($a): 1 + 3 * 4 % 5; else: f($x: 1, $l...) / 2)"},
        {"if($a or $b != 1 <= 2, if(sass($a): 1; else: 2), 3)",
         "if(sass($a or $b != 1 <= 2): if(sass($a): 1; else: 2); else: 3)"},
    };
    for (const auto& c : cases) {
        // A fresh sink for each row makes the count of exactly one message below apply to that row
        // alone. The nested if(sass($a): ...) in the last row adds no message, since it is already
        // in the CSS form.
        Sink sink;
        CompileOptions o;
        o.url = "/t/s.scss";
        o.warning_sink = &sink;
        // Declares whatever the rows refer to, because the calls are evaluated after being
        // reported and an undefined name would fail the compilation.
        const std::string scss = std::string("@use \"sass:math\";\n@function f($x...) { @return 1; }\n"
                                             "$a: true; $b: 1; $n: 1; $l: (true, 1, 2);\n$v: ") +
                                 c.call + ";";
        Result<std::string> r = driver::compile(scss, o);
        ASSERT_TRUE(r) << c.call << ": " << r.error().message;
        ASSERT_EQ(sink.texts.size(), 1u) << c.call;
        const std::string expected =
            *c.suggestion ? head + "\n\nSuggestion: " + c.suggestion : head;
        // Cuts the text before its closing part. If that part is absent, find() returns npos and
        // substr() keeps everything, so the comparison still works on the whole text.
        EXPECT_EQ(sink.texts[0].substr(0, sink.texts[0].find("\n\nMore info")), expected) << c.call;
    }
    // Nested calls are found inner first, in every kind of place; five at most, then a summary.
    Sink sink;
    CompileOptions o;
    o.url = "/t/s.scss";
    o.warning_sink = &sink;
    // Holds seven legacy calls: a parameter default, a nested pair, a media query, an @each list,
    // an @if condition and an interpolation. The first five are listed and the other two are only
    // counted in the summary. The default of g() is reported although g() is never called.
    ASSERT_TRUE(driver::compile(
        "@function g($x: if(true, 1, 2)) { @return $x; }\n"
        "a { b: if(true, if(false, 1, 2), 3); @media (min-width: if(true, 1px, 2px)) { c: d } }\n"
        "@each $i in if(true, (1,), (2,)) { e { f: $i } }\n"
        "@if if(true, 1, 2) == 1 { g { h: #{if(true, i, j)} } }",
        o));
    std::vector<std::string> suggestions;
    for (const std::string& t : sink.texts) {
        const size_t at = t.find("Suggestion: ");
        // Skips the 12 characters of "Suggestion: " and reads to the end of that line. Texts
        // without a suggestion, such as the closing summary, are passed over.
        if (at != std::string::npos) suggestions.push_back(t.substr(at + 12, t.find('\n', at) - at - 12));
    }
    // The third entry still shows the inner call in its old form, as each suggestion rewrites only
    // the call it belongs to.
    EXPECT_EQ(suggestions, (std::vector<std::string>{"if(sass(true): 1; else: 2)",
                                                     "if(sass(false): 1; else: 2)",
                                                     "if(sass(true): if(false, 1, 2); else: 3)",
                                                     "if(sass(true): 1px; else: 2px)",
                                                     "if(sass(true): ((1,)); else: ((2,)))"}));
    // Calling back() on an empty vector is undefined behaviour, so the test has to stop here if
    // nothing was received.
    ASSERT_FALSE(sink.texts.empty());
    EXPECT_NE(sink.texts.back().find("2 repetitive deprecation warnings omitted."), std::string::npos)
        << sink.texts.back();
}

// The checks look at structure alone, so undefined names do not matter: @include m inside a
// function is rejected for its place, not because m is unknown. Placement also carries through
// control rules, both ways: @content inside an @if is accepted within a mixin, and a function
// declared in an @if inside a mixin is refused with the mixin's message. The @import row is the
// one here that expects a real position, column 12.
TEST(CompilePlacement, MisplacedStatementsFailBeforeEvaluation) {
    const Case cases[] = {
        {"@function f() { a { b: c } }", "error: @function rules may not contain style rules. @0:0"},
        {"@function f() { b: c; }", "error: @function rules may not contain declarations. @0:0"},
        {"@function f() { @include m; }", "error: This at-rule is not allowed here. @0:0"},
        {"@if true { @mixin m {} }", "error: Mixins may not be declared in control directives. @0:0"},
        {"a { @if true { @function f() { @return 1; } } }",
         "error: Functions may not be declared in control directives. @0:0"},
        {"@mixin m { @mixin n {} }", "error: Mixins may not contain mixin declarations. @0:0"},
        {"@mixin m { @if true { @function f() { @return 1; } } }",
         "error: Mixins may not contain function declarations. @0:0"},
        {"@function f() { @function g() { @return 1; } @return 1; }",
         "error: This at-rule is not allowed here. @0:0"},
        {"@content;", "error: @content is only allowed within mixin declarations. @0:0"},
        {"a { @content; }", "error: @content is only allowed within mixin declarations. @0:0"},
        {"@mixin m { @if true { @content; } } a { @include m { b: c } }", "a {\n  b: c;\n}"},
        {"@extend .a;", "error: @extend may only be used within style rules. @0:0"},
        {"@if true { @import 'x'; }", "error: This at-rule is not allowed here. @1:12"},
        // Also in a branch that never runs, and in the indented syntax.
        {"@if false { @content; }", "error: @content is only allowed within mixin declarations. @0:0"},
    };
    run(cases);
    EXPECT_EQ(compile_text("@function f()\n  a\n    b: c\n", false, 1).summary(),
              "error: @function rules may not contain style rules. @0:0");
}

TEST(EvalPlacement, ContentSearchAndGlobalNames) {
    // Returns the tree by value so the caller owns it. EXPECT_TRUE is used because the fatal
    // ASSERT macros work only in functions returning void, and this lambda returns a stylesheet.
    auto parse = [](std::string_view text) {
        Result<ast::Stylesheet> s = parser::parse_stylesheet(text, false, false);
        EXPECT_TRUE(s) << text;
        return std::move(s).value();
    };
    // The explicit return type hands back a reference into the stylesheet, where plain deduction
    // would copy the declaration. The stylesheet must therefore outlive the result, and its first
    // statement has to be a mixin rule.
    auto mixin = [](const ast::Stylesheet& s) -> const ast::CallableDeclaration& {
        return *s.statements.at(0).get<ast::Statement::MixinRule>().declaration;
    };
    ast::Stylesheet with = parse("@mixin m { @if true { a { @media print { @content; } } } }");
    // Neither @content here counts: one lies in an at-rule whose name is interpolated, the other
    // in a nested declaration block. In the tree above, the search does pass through @if, a style
    // rule and @media.
    ast::Stylesheet hidden = parse("@mixin m { @#{'x'} { @content; } a { b: { @content; } } }");
    // The second question is answered from what the first one found.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(eval::mixin_has_content_rule(mixin(with))) << round;
        EXPECT_FALSE(eval::mixin_has_content_rule(mixin(hidden))) << round;
    }

    // $d is left out because the search does not enter mixin bodies, whereas @if and style rule
    // bodies are entered. The names come without the dollar sign, in source order, and duplicates
    // stay, so $a appears twice.
    ast::Stylesheet globals =
        parse("$a: 1 !global; @if true { $b: 1 !global; } a { $c: 1 !global; }\n"
              "@mixin m { $d: 1 !global; } $a: 2 !global;");
    std::vector<std::string> names;
    eval::collect_global_variable_names(globals.statements, names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "a"}));
}

// The namespace clash is reported at column 19, where the second @use begins. Loading the same
// module twice "as *" is accepted, since no namespace is taken, and renaming with "as m" makes
// m.div() the way to reach it.
TEST(CompileUse, BuiltinModules) {
    const Case cases[] = {
        {"@use \"sass:nope\";", "error: Can't find stylesheet to import. @1:1"},
        {"@use \"sass:math\" with ($a: 1);", "error: Built-in modules can't be configured. @1:1"},
        {"@use \"sass:math\"; @use \"sass:math\";",
         "error: There's already a module with namespace \"math\". @1:19"},
        {"@use \"sass:math\" as m; a { b: m.div(1, 2) }", "a {\n  b: 0.5;\n}"},
        {"@use \"sass:math\" as *; @use \"sass:math\" as *; a { b: c }", "a {\n  b: c;\n}"},
    };
    run(cases);
}

}  // namespace
}  // namespace lirra
