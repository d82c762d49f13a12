// User-defined functions and mixins compiled whole: calls, argument binding and its messages,
// closures, @content with `using`, meta.apply, host functions, runaway recursion, and the state
// the evaluator is left in after a failing call.
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "compile_support.h"
#include "diag/warnings.h"
#include "driver/driver.h"
#include "emit/emit.h"
#include "eval/evaluator.h"
#include "host_fn/host_fn.h"
#include "parser/parser.h"

namespace lirra {
namespace {

using testing::compile_text;

struct Case {
    const char* scss;
    const char* expanded;  // the CSS, or "error: <message> @line:column"
};

void run(std::span<const Case> cases, int syntax = 0) {
    for (const Case& c : cases) EXPECT_EQ(compile_text(c.scss, false, syntax).summary(), c.expanded) << c.scss;
}

constexpr const char* kF = "@function f($a, $b: $a) { @return $a + $b } ";

TEST(CompileFunctions, CallsAndReturns) {
    const std::string f = kF;
    const std::string cases[][2] = {
        {f + "a { x: f(3) }", "a {\n  x: 6;\n}"},
        {f + "a { x: f(1, $b: 10) }", "a {\n  x: 11;\n}"},
        {f + "a { x: f() }", "error: Missing argument $a. @1:52"},
        {f + "a { x: f(1, 2, 3) }", "error: Only 2 arguments allowed, but 3 were passed. @1:52"},
        {f + "a { x: f(1, $x: 2) }", "error: No parameter named $x. @1:52"},
        {"@function f() { $a: 1; } a { x: f() }",
         "error: Function f() did not @return a value. @0:0"},
        // A slash-separated result is the number; the declaration keeps a written slash.
        {"@function f() { @return 6/2; } a { x: f(); y: 6/2 }", "a {\n  x: 3;\n  y: 6/2;\n}"},
        // Closures see the values their levels hold when they run, and each other.
        {"@function g() { @return $x; } $x: 7; a { b: g() }", "a {\n  b: 7;\n}"},
        {"@function a($n) { @if $n > 0 { @return b($n - 1); } @return done; }\n"
         "@function b($n) { @return a($n); } x { y: a(3) }",
         "x {\n  y: done;\n}"},
        {"a { @function f() { @return 1 } b: f() } c { d: f() }",
         "a {\n  b: 1;\n}\n\nc {\n  d: f();\n}"},
        // Functions defined at one level see that level's variables; the next level's its own.
        {"a { $x: 1; @function g() { @return $x; } @function h() { @return g() + 1; } b: g() h(); }"
         " e { $x: 5; @function g() { @return $x * 2; } b: g() h(); }"
         " @function g() { @return top; } c { d: g(); }",
         "a {\n  b: 1 2;\n}\n\ne {\n  b: 10 h();\n}\n\nc {\n  d: top;\n}"},
        // User functions come before the calculation forms; the Sass if() before users.
        {"@function sin($x) { @return $x * 2; } a { b: sin(2) }", "a {\n  b: 4;\n}"},
        {"@function calc($x) { @return $x * 2; } a { b: calc(3) }", "a {\n  b: 6;\n}"},
        {"@function if($a...) { @return bad; } a { b: if(true, a, b) }", "a {\n  b: a;\n}"},
        // The walk of a function body.
        {"@function f() { /* c */ @each $x in 1 2 { @if $x == 2 { @return $x; } } } a { b: f() }",
         "a {\n  b: 2;\n}"},
        {"@function f() { @while true {} @return 1; } a { b: f() }",
         "error: @while exceeded 100000 iterations @1:24"},
        {"@function f() { () { } @return 1; } a { b: f() }",
         "error: only variable assignments, control flow and @return are allowed in a "
         "function. @0:0"},
    };
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss).summary(), expected) << scss;
}

// A function called again with the same arguments answers what a fresh run would: after the
// top-level variables, functions or modules it reads have changed, when it writes globals, draws
// random numbers or ids, reads the parent selector or the scope, runs inside an @supports
// declaration, and with arguments that differ only in quotes, units or written colour text.
TEST(CompileFunctions, RepeatedCallsSeeWhatChanged) {
    const std::string cases[][2] = {
        {"$x: 1; @function f() { @return $x; } a { b: f(); $x: 2 !global; c: f(); }",
         "a {\n  b: 1;\n  c: 2;\n}"},
        {"$x: 1; @function f($k) { @return $x * $k; } a { b: f(2); } $x: 3; a { c: f(2); }",
         "a {\n  b: 2;\n}\n\na {\n  c: 6;\n}"},
        // Maps passed whole: one changed after its call, the same contents in another map, and
        // more maps than are kept at once, then the first again.
        {"@use \"sass:map\"; @function f($m) { @return map.get($m, k) + map.get($m, j); }\n"
         "$m: (k: 1, j: 1); a { b: f($m); $m: map.set($m, k, 5) !global; c: f($m);\n"
         "$m: map.merge($m, (j: 7)) !global; d: f($m); e: f((k: 1, j: 1));\n"
         "g: f((k: 2, j: 0)) f((k: 3, j: 0)) f((k: 4, j: 0)) f((k: 5, j: 0)) f((k: 6, j: 0))\n"
         "f($m); }",
         "a {\n  b: 2;\n  c: 6;\n  d: 12;\n  e: 2;\n  g: 2 3 4 5 6 12;\n}"},
        {"$n: 0; @function inc() { $n: $n + 1 !global; @return $n; } a { b: inc() inc() inc(); }",
         "a {\n  b: 1 2 3;\n}"},
        {"@function f() { @return 1; } @function g() { @return f(); } a { b: g(); }\n"
         "@function f() { @return 2; } a { c: g(); }",
         "a {\n  b: 1;\n}\n\na {\n  c: 2;\n}"},
        {"@function g() { @return h(); } a { b: g(); } @function h() { @return 5; } a { c: g(); }",
         "a {\n  b: h();\n}\n\na {\n  c: 5;\n}"},
        {"@function u() { @return unique-id(); } a { b: u() != u(); }", "a {\n  b: true;\n}"},
        {"@function p() { @return &; } a { b: p(); } c { d: p(); }",
         "a {\n  b: a;\n}\n\nc {\n  d: c;\n}"},
        {"@function e() { @return global-variable-exists(y); } a { b: e(); } $y: 1; a { c: e(); }",
         "a {\n  b: false;\n}\n\na {\n  c: true;\n}"},
        {"@function e() { @return variable-exists(y); } a { b: e(); } $y: 1; a { c: e(); }",
         "a {\n  b: false;\n}\n\na {\n  c: true;\n}"},
        {"@function e() { @return function-exists(h); } a { b: e(); }\n"
         "@function h() { @return 1; } a { c: e(); }",
         "a {\n  b: false;\n}\n\na {\n  c: true;\n}"},
        {"@function f($v) { @return $v; } a { b: f(\"x\") f(x) f(1px) f(1) f(1.0) f(red) f(#f00); }",
         "a {\n  b: \"x\" x 1px 1 1 red #f00;\n}"},
        {"@use \"sass:math\"; @function f($v) { @return inspect($v); }\n"
         "a { b: f(1px) f(math.div(1, 1px)) f(1px * 1px) f(1pxx) f(1px) f(\"\") f(\"1\") f(1); }",
         "a {\n  b: 1px calc(1 / 1px) calc(1px * 1px) 1pxx 1px \"\" \"1\" 1;\n}"},
        {"@function f($l) { @return $l; } a { b: f((1, 2)) f((1 2)) f([1 2]); }",
         "a {\n  b: 1, 2 1 2 [1 2];\n}"},
        {"@function f() { @return calc(1px + 2px); } a { b: f(); }\n"
         "@supports (width: f()) { a { c: d } } e { f: f() }",
         "a {\n  b: 3px;\n}\n\n@supports (width: calc(1px + 2px)) {\n  a {\n    c: d;\n  }\n}"
         "\n\ne {\n  f: 3px;\n}"},
        {"$m: (k: 1); @function f() { @return map-get($m, k); }\n"
         "a { b: f(); $m: (k: 2) !global; c: f(); }",
         "a {\n  b: 1;\n  c: 2;\n}"},
    };
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss).summary(), expected) << scss;
}

// A repeated call answers with the result of the same arguments however long they are: arguments
// that differ only far into their text, past any buffer a key is gathered in, keep their own
// results, and repeats of each keep theirs.
TEST(CompileFunctions, RepeatedCallsWithLongArgumentsKeepTheirOwnResults) {
    const std::string text(300, 'a');
    std::string numbers;
    for (int i = 1; i <= 60; ++i) numbers += std::to_string(i) + "px ";
    const std::string f = "@function tail($v) { @return str-slice(inspect($v), -4); }\n";
    const std::string cases[][2] = {
        {f + "a { b: tail(\"" + text + "b\") tail(\"" + text + "c\") tail(\"" + text + "b\"); }",
         "a {\n  b: aab\" aac\" aab\";\n}"},
        {f + "a { b: tail((" + numbers + "61px)) tail((" + numbers + "62px)) tail((" + numbers +
             "61px)); }",
         "a {\n  b: 61px 62px 61px;\n}"},
        {f + "a { b: tail((k: \"" + text + "x\")) tail((k: \"" + text + "y\")) tail((k: \"" +
             text + "x\")); }",
         "a {\n  b: ax\") ay\") ax\");\n}"},
        {"@function u($n) { @return $n; }\na { b: u(1" + text + ") u(1" + text + "b) u(1" + text +
             "); }",
         "a {\n  b: 1" + text + " 1" + text + "b 1" + text + ";\n}"},
    };
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss).summary(), expected) << scss.substr(0, 80);
}

// Many calls of one function keep their own answers while its memo grows, also when the calls
// nest (a run's entry waits while the runs inside it add theirs), and a result that went stale
// gives way to one that read more top-level variables, whose changes it then follows; so do the
// results that read top-level variables while many more are written after them.
TEST(CompileFunctions, RepeatedCallsKeepEachKeyApartAsTheMemoGrows) {
    std::string squares, twice, early, late;
    for (int i = 0; i < 300; ++i) squares += " sq(" + std::to_string(i % 150) + ")";
    for (int i = 0; i < 150; ++i) twice += " " + std::to_string(i * i);
    for (int i = 0; i < 300; ++i) early += "$v" + std::to_string(i) + ": " + std::to_string(i) + ";";
    for (int i = 0; i < 600; ++i) late += "$w" + std::to_string(i) + ": " + std::to_string(i) + ";";
    const std::string cases[][2] = {
        {"@function sq($n) { @return $n * $n; } a { b:" + squares + "; }",
         "a {\n  b:" + twice + twice + ";\n}"},
        {"@function fib($n) { @if $n < 2 { @return $n; } @return fib($n - 1) + fib($n - 2); }\n"
         "a { b: fib(24) fib(10) fib(24); }",
         "a {\n  b: 46368 55 46368;\n}"},
        {"$x: 1; $y: 10; $z: 100; $wide: false;\n"
         "@function f($k) { @if $wide { @return $x + $y + $z + $k; } @return $x + $k; }\n"
         "a { b: f(1); $wide: true !global; c: f(1); $y: 20 !global; d: f(1); "
         "$wide: false !global; e: f(1); $x: 5 !global; g: f(1); }",
         "a {\n  b: 2;\n  c: 112;\n  d: 122;\n  e: 2;\n  g: 6;\n}"},
        {early + "@function f() { @return $v5 + $v299; } a { b: f(); }" + late +
             "a { c: f(); } $v5: 100; a { d: f(); }",
         "a {\n  b: 304;\n}\n\na {\n  c: 304;\n}\n\na {\n  d: 399;\n}"},
    };
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss).summary(), expected) << scss.substr(0, 80);
}

// A function's file compiled again starts its memo with the room the last compilation's took:
// later compilations that call it more, fewer or again as often get the same answers as fresh.
TEST(CompileFunctions, RepeatedCallsAnswerAlikeWhenTheirFileIsCompiledAgain) {
    char pattern[] = "/tmp/lirra-memo-XXXXXX";
    const std::string root = mkdtemp(pattern);
    std::ofstream(root + "/_sq.scss") << "$k: 1; @function sq($n) { @return $n * $n + $k; }";
    auto entry = [&](int calls) {
        std::string scss = "@use 'sq'; a { b:", css = "a {\n  b:";
        for (int i = 0; i < calls; ++i) {
            scss += " sq.sq(" + std::to_string(i % 97) + ")";
            css += " " + std::to_string((i % 97) * (i % 97) + 1);
        }
        return std::pair(scss + "; }", css + ";\n}");
    };
    const std::string url = root + "/entry.scss";
    for (int calls : {3, 300, 20, 300, 3}) {
        const auto [scss, css] = entry(calls);
        EXPECT_EQ(compile_text(scss, false, 0, url.c_str()).summary(), css) << calls;
    }
    std::filesystem::remove_all(root);
}

// Compilations that fail while functions' memos are full, from inside a function's run or
// after it, alternate with ones that succeed, among them one whose callables go one after
// another while it runs: each starts afresh and answers as the first did, with every record of
// the failed ones released (the sanitizer build checks the memory).
TEST(CompileFunctions, FailingCompilationsReleaseTheirMemosForTheNext) {
    std::string calls, css;
    for (int i = 0; i < 1500; ++i) {
        calls += " sq(" + std::to_string(i) + ")";
        css += " " + std::to_string(i * i + 1);
    }
    const std::string functions =
        "$k: 1; @function sq($n) { @return $n * $n + $k; }\n"
        "@function boom($n) { @if $n > 2 { @return $n + sq($n) + red; } @return boom($n + 1); }\n"
        "$held: meta.get-function(sq);\n";
    const std::string good = "@use 'sass:meta';\n" + functions + "a { b:" + calls + "; }";
    const std::string in_run = "@use 'sass:meta';\n" + functions + "a { b:" + calls +
                               "; c: meta.call($held, 2) boom(0); }";
    const std::string after_run =
        "@use 'sass:meta';\n" + functions + "a { b:" + calls + "; c: sq(1) + (1px + 1s); }";
    // Callables that go while the compilation runs (each rule's own), with their memos.
    std::string local_rules, local_css;
    for (int i = 0; i < 400; ++i) {
        const std::string n = std::to_string(i);
        local_rules += ".r" + n + " { @function g($x) { @return $x * " + n + "; } b: g(2) g(3); }\n";
        local_css += std::string(i ? "\n" : "") + ".r" + n + " {\n  b: " + std::to_string(2 * i) +
                     " " + std::to_string(3 * i) + ";\n}\n";
    }
    local_css.pop_back();
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(compile_text(local_rules).summary(), local_css) << round;
        EXPECT_EQ(compile_text(good).summary(), "a {\n  b:" + css + ";\n}") << round;
        const testing::Compiled failed_in_run = compile_text(in_run);
        EXPECT_FALSE(failed_in_run.ok);
        EXPECT_NE(failed_in_run.message.find("red"), std::string::npos) << failed_in_run.message;
        const testing::Compiled failed_after = compile_text(after_run);
        EXPECT_FALSE(failed_after.ok);
        EXPECT_NE(failed_after.message.find("1px"), std::string::npos) << failed_after.message;
    }
}

// Trees come from the parse cache to each compilation in turn, and so do the records of the
// variables their nodes name: a function's memo sees every write of the global it read also
// when the compilation before numbered the globals otherwise.
TEST(CompileFunctions, RepeatedCallsSeeWritesInEachCompilationOfTheirTrees) {
    char pattern[] = "/tmp/lirra-memo-XXXXXX";
    const std::string root = mkdtemp(pattern);
    std::ofstream(root + "/_lib.scss")
        << "$g: 1; @function f() { @return $g; } @mixin set($v) { $g: $v !global; }";
    const std::string url = root + "/entry.scss";
    const std::string cases[][2] = {
        {"@import 'lib'; a { b: f(); c: f(); }", "a {\n  b: 1;\n  c: 1;\n}"},
        {"@import 'lib'; a { b: f(); $g: 2 !global; c: f(); @include set(3); d: f(); }",
         "a {\n  b: 1;\n  c: 2;\n  d: 3;\n}"},
        {"$p: 0; $q: 0; $r: 0; $s: 0; @import 'lib';\n"
         "a { b: f(); $g: 4 !global; c: f(); @include set(5); d: f(); }",
         "a {\n  b: 1;\n  c: 4;\n  d: 5;\n}"},
        {"$x: 0; @import 'lib'; a { b: f(); @include set(6); c: f(); $g: 7 !global; d: f(); }",
         "a {\n  b: 1;\n  c: 6;\n  d: 7;\n}"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& [scss, expected] : cases)
            EXPECT_EQ(compile_text(scss, false, 0, url.c_str()).summary(), expected)
                << round << ": " << scss;
    std::filesystem::remove_all(root);
}

// A top-level variable a function read, written since and set again, gives the function's
// result from what it holds now: the stored result only when it holds again exactly what the
// run read, not merely an equal value.
TEST(CompileFunctions, RepeatedCallsFollowAGlobalSetAwayAndBack) {
    const struct {
        const char* old_value;
        const char* new_value;
        const char* result;  // of the function, read from $g
        const char* old_result;
        const char* new_result;
    } cases[] = {
        {"1px", "2px", "$g", "1px", "2px"},
        {"1px", "0.5px * 2", "$g", "1px", "1px"},
        {"a", "\"a\"", "$g", "a", "\"a\""},
        {"(a b)", "(a, b)", "$g", "a b", "a, b"},
        {"[a]", "a", "$g", "[a]", "a"},
        {"(a: 1, b: 2)", "(b: 2, a: 1)", "map.keys($g)", "a, b", "b, a"},
        {"#fff", "white", "$g", "#fff", "white"},
        {"1", "1.0000000001", "($g - 1) * 1e12", "0", "100.000008274"},
        {"1px", "math.div(1px * 1em, 1em)", "math.unit($g)", "\"px\"", "\"px\""},
        {"1", "1px", "math.unit($g)", "\"\"", "\"px\""},
        {"true", "1", "if($g == true, y, n)", "y", "n"},
        {"null", "false", "meta.inspect($g)", "null", "false"},
        {"1px / 2px", "1px / 3px", "$g * 6", "3", "2"},
    };
    for (const auto& c : cases) {
        const std::string scss =
            std::string("@use 'sass:map'; @use 'sass:math'; @use 'sass:meta';\n$g: ") +
            c.old_value + ";\n@function f($k) { @return " + c.result +
            "; }\n@mixin at($v) { $saved: $g; $g: $v !global; @content; $g: $saved !global; }\n"
            "a { b: f(1); @include at(" + c.new_value + ") { c: f(1); } d: f(1); @include at(" +
            c.new_value + ") { e: f(1); } $g: " + c.old_value + " !global; f: f(1); }";
        const std::string css = std::string("a {\n  b: ") + c.old_result + ";\n  c: " +
                                c.new_result + ";\n  d: " + c.old_result + ";\n  e: " +
                                c.new_result + ";\n  f: " + c.old_result + ";\n}";
        EXPECT_EQ(compile_text(scss).summary(), css) << c.old_value << " / " << c.new_value;
    }
}

// The same through more than one variable, nested calls and modules: a read is answered from
// what it held only where it was read from the function's own top-level table.
TEST(CompileFunctions, RepeatedCallsFollowTheVariablesTheyRead) {
    char pattern[] = "/tmp/lirra-memo-XXXXXX";
    const std::string root = mkdtemp(pattern);
    std::ofstream(root + "/_m.scss") << "$g: 5; @function h() { @return $g; }";
    const std::string url = root + "/entry.scss";
    const std::string cases[][2] = {
        // Two read, one set back.
        {"$x: 1; $y: 10; @function f() { @return $x + $y; }\n"
         "a { b: f(); $x: 2 !global; $y: 20 !global; c: f(); $x: 1 !global; d: f(); "
         "$y: 10 !global; e: f(); }",
         "a {\n  b: 11;\n  c: 22;\n  d: 21;\n  e: 11;\n}"},
        // Read through a nested call, answered from its own memo the second time.
        {"$g: 1; @function g() { @return $g; } @function f($k) { @return g() + $k; }\n"
         "a { b: f(1) g(); $g: 2 !global; c: f(1) g(); $g: 1 !global; d: f(1) f(2) g(); }",
         "a {\n  b: 2 1;\n  c: 3 2;\n  d: 2 3 1;\n}"},
        // A module's variable set through its namespace and back.
        {"@use 'm'; a { b: m.h(); m.$g: 6; c: m.h(); m.$g: 5; d: m.h(); }",
         "a {\n  b: 5;\n  c: 6;\n  d: 5;\n}"},
        // A module's variable of the name the function's own table also has: only the
        // module's was read.
        {"@use 'm'; $g: 1; @function f() { @return m.$g; } @function k() { @return m.h(); }\n"
         "a { b: f() k(); m.$g: 6; c: f() k(); $g: 1; d: f() k(); }",
         "a {\n  b: 5 5;\n  c: 6 6;\n  d: 6 6;\n}"},
        {"@use 'm' as *; @function f() { @return $g; }\n"
         "a { b: f(); $g: 6 !global; c: f(); }",
         "a {\n  b: 5;\n  c: 6;\n}"},
    };
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss, false, 0, url.c_str()).summary(), expected)
            << scss.substr(0, 80);
    std::filesystem::remove_all(root);
    // More values than a key keeps results for, twice over.
    std::string css = "a {";
    for (int round = 0; round < 2; ++round)
        for (int i = 1; i <= 12; ++i) css += "\n  b: " + std::to_string(i * 2) + ";";
    EXPECT_EQ(compile_text("$g: 0; @function f() { @return $g * 2; }\n"
                           "@mixin at($v) { $saved: $g; $g: $v !global; @content; "
                           "$g: $saved !global; }\n"
                           "a { @for $r from 1 through 2 { @for $i from 1 through 12 { "
                           "@include at($i) { b: f(); } } } }")
                  .summary(),
              css + "\n}");
}

// A global set for a mixin's body and set back leaves the results its function stored before
// in force, once a result of the function went stale through a write: from then on the body
// runs once for each value it is called with, also when the value comes back after others.
TEST(CompileFunctions, RepeatedCallsAnswerAGlobalSetBackFromTheMemo) {
    int runs = 0;
    CompileOptions options;
    host_fn::Signature signature;
    signature.parameters.push_back({"n", std::nullopt});
    options.custom_functions.push_back(host_fn::CustomFunction{
        "count", signature, [&runs](std::string_view) -> host_fn::Outcome<std::string> {
            ++runs;
            std::string buffer;
            (void)host_fn::encode_value(buffer, value::Value());
            return buffer;
        }});
    Result<std::string> css = driver::compile(
        "$g: 1; @function f($k) { $n: count($k); @return $g + $k; }\n"
        "@mixin at($v) { $saved: $g; $g: $v !global; @content; $g: $saved !global; }\n"
        "a { b: f(1); @include at(2) { c: f(2); } d: f(1); @include at(2) { e: f(2); } "
        "g: f(1); @include at(2) { h: f(2); } @include at(3) { i: f(2); } j: f(1) f(2); "
        "@include at(2) { k: f(2); } @include at(3) { l: f(2) f(1); } m: f(2); }",
        options);
    ASSERT_TRUE(css) << css.error().message;
    EXPECT_EQ(css.value(),
              "a {\n  b: 2;\n  c: 4;\n  d: 2;\n  e: 4;\n  g: 2;\n  h: 4;\n  i: 5;\n"
              "  j: 2 3;\n  k: 4;\n  l: 5 4;\n  m: 3;\n}");
    // f(1) and f(2), again as their first results went stale, f(2) at 3 and at 1, f(1) at 3.
    EXPECT_EQ(runs, 7);
}

// Warnings given inside a function are given at every call that would give them.
TEST(CompileFunctions, RepeatedCallsRepeatTheirWarnings) {
    struct Sink : diag::WarningSink {
        int count = 0;
        void receive(const diag::WarningRecord&) override { ++count; }
    } sink;
    CompileOptions options;
    options.url = "in.scss";
    options.warning_sink = &sink;
    auto css = driver::compile(
        "@function w($x) { @warn \"x\"; @debug \"y\"; @return $x; } a { b: w(1) w(1) w(1); }",
        options);
    ASSERT_TRUE(css) << css.error().message;
    EXPECT_EQ(sink.count, 6);
}

// Deprecations past their repetition limit are counted at every call that would give them.
TEST(CompileFunctions, RepeatedCallsCountTheirOmittedDeprecations) {
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    };
    const std::string five_written =
        "@use \"sass:meta\";\n@function g($x) { @return $x; }\n"
        "$a: meta.call(\"g\", 1);\n$b: meta.call(\"g\", 1);\n$c: meta.call(\"g\", 1);\n"
        "$d: meta.call(\"g\", 1);\n$e: meta.call(\"g\", 1);\n";
    const struct {
        const char* calls;
        const char* summary;
    } cases[] = {
        // One place in f, past the limit: counted once, whether the memo answers or not.
        {"@function f($x) { @return meta.call(\"g\", $x); }\na { b: f(1) f(1) f(1) f(2) f(2); }",
         "WARNING: 1 repetitive deprecation warnings omitted."},
        {"@function f($x) { @return meta.call(\"g\", $x); }\n@function h($x) { @return f($x) f($x); }\n"
         "a { b: h(1) h(1) h(1); c: f(1); }",
         "WARNING: 1 repetitive deprecation warnings omitted."},
        {"@function f($x) { @return meta.call(\"g\", $x) meta.call(\"g\", $x); }\n"
         "a { b: f(1) f(1) f(2); c: f(1); }",
         "WARNING: 2 repetitive deprecation warnings omitted."},
    };
    for (const auto& c : cases) {
        Sink sink;
        CompileOptions options;
        options.url = "in.scss";
        options.warning_sink = &sink;
        auto css = driver::compile(five_written + c.calls, options);
        ASSERT_TRUE(css) << css.error().message;
        ASSERT_EQ(sink.texts.size(), 6u) << c.calls;
        EXPECT_TRUE(sink.texts.back().starts_with(c.summary)) << c.calls << "\n" << sink.texts.back();
    }
}

// A function whose deprecation was written is run again at every call, never answered from its
// memo: the same warning with the same call stack is written once, one under another stack is
// written while its id is under the repetition limit and counted as omitted after it, once for
// each call.
TEST(CompileFunctions, RepeatedCallsOfAWarningFunctionWriteOrCountEachWarning) {
    struct Sink : diag::WarningSink {
        std::vector<std::string> texts;
        void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
    };
    const std::string head =
        "@use \"sass:meta\";\n@function g($x) { @return $x; }\n"
        "@function f($x) { @return meta.call(\"g\", $x); }\n";
    const struct {
        const char* calls;
        size_t written;
        const char* summary;  // the last text
    } cases[] = {
        {"@each $i in 1 2 3 { a { b: f(1); } }\n", 1, "DEPRECATION WARNING [call-string]"},
        // The warning stands at one place in f, whatever calls it: written once, not counted
        // again.
        {"@each $i in 1 2 3 { a { b: f(1); } }\na { c: f(1); }\na { c: f(1); }\n"
         "a { c: f(1); }\n@each $i in 1 2 { a { b: f(1); } }\na { c: f(1); }\na { c: f(1); }\n"
         "@each $i in 1 2 3 { a { d: f(1); } }\n",
         1, "DEPRECATION WARNING [call-string]"},
        {"a { b: f(1) f(1) f(2); c: f(1); d: f(1); e: f(1); g: f(1); }\n", 1,
         "DEPRECATION WARNING [call-string]"},
        // Six places: five written, one omitted.
        {"a { b: meta.call(\"g\", 1); c: meta.call(\"g\", 1); d: meta.call(\"g\", 1); "
         "e: meta.call(\"g\", 1); g: meta.call(\"g\", 1); h: meta.call(\"g\", 1); "
         "h: meta.call(\"g\", 1); }\n",
         5, "WARNING: 2 repetitive deprecation warnings omitted."},
    };
    for (const auto& c : cases) {
        Sink sink;
        CompileOptions options;
        options.url = "in.scss";
        options.warning_sink = &sink;
        auto css = driver::compile(head + c.calls, options);
        ASSERT_TRUE(css) << css.error().message;
        const size_t summary = std::string_view(c.summary).starts_with("WARNING") ? 1 : 0;
        ASSERT_EQ(sink.texts.size(), c.written + summary) << c.calls;
        EXPECT_TRUE(sink.texts.back().starts_with(c.summary)) << c.calls << "\n" << sink.texts.back();
    }
}

// A call site keeps what its name and arguments led to (the function found, the built-in
// member, the known deprecation site): reached again after the thing changed, or with other
// arguments, it must answer as a first call would, errors and their traces included.
TEST(CompileFunctions, CallSitesAnswerAsAFreshLookupWhenReachedAgain) {
    const struct {
        const char* scss;
        const char* summary;
        const char* trace;  // the end of the error report; empty for a success
    } cases[] = {
        // A built-in name, then a function of that name defined after the site first ran.
        {"@mixin m { x: unit(1px); }\na { @include m; }\n@function unit($n) { @return mine; }\n"
         "b { @include m; }",
         "a {\n  x: \"px\";\n}\n\nb {\n  x: mine;\n}", ""},
        // A function redefined between two runs of the same site.
        {"@function f() { @return 1; }\n@mixin m { x: f(); }\na { @include m; }\n"
         "@function f() { @return 2; }\nb { @include m; }",
         "a {\n  x: 1;\n}\n\nb {\n  x: 2;\n}", ""},
        // One site with one argument, two, a keyword after positional-only calls, only keywords.
        {"@function g($a, $b: 0) { @return $a + $b; }\n@mixin m($args...) { x: g($args...); }\n"
         "a { @include m(1); @include m(1, 2); @include m(1, $b: 5); @include m($a: 3); "
         "@include m(4); }",
         "a {\n  x: 1;\n  x: 3;\n  x: 6;\n  x: 3;\n  x: 4;\n}", ""},
        {"@function g($a, $b: 0) { @return $a + $b; }\n@mixin m($args...) { x: g($args...); }\n"
         "a { @include m(1); @include m(1, $c: 2); }",
         "error: No parameter named $c. @2:25",
         "  in.scss 2:25  g()\n  in.scss 2:25  m()\n  in.scss 3:20  root stylesheet"},
        // The same for a global built-in and a module member.
        {"@mixin m($args...) { x: nth($args...); }\n"
         "a { @include m(1 2 3, 2); @include m(1 2 3, $n: 3); @include m($list: 4 5, $n: 1); "
         "@include m(1 2 3, -1); }",
         "a {\n  x: 2;\n  x: 3;\n  x: 4;\n  x: 3;\n}", ""},
        {"@mixin m($args...) { x: nth($args...); }\na { @include m(1 2 3, 2); @include m(1 2 3); }",
         "error: Missing argument $n. @1:25", "  in.scss 1:25  m()\n  in.scss 2:27  root stylesheet"},
        {"@use \"sass:math\";\n@mixin m($args...) { x: math.abs($args...); }\n"
         "a { @include m(-1); @include m($number: -2); @include m(-3); }",
         "a {\n  x: 1;\n  x: 2;\n  x: 3;\n}", ""},
        {"@use \"sass:math\";\n@mixin m($args...) { x: math.abs($args...); }\n"
         "a { @include m(-1); @include m(-1, 2); }",
         "error: Only 1 argument allowed, but 2 were passed. @2:25",
         "  in.scss 2:25  m()\n  in.scss 3:21  root stylesheet"},
        // An error in a nested call after the same calls ran well.
        {"@function inner($x) { @if $x > 1 { @error \"bad #{$x}\"; } @return $x; }\n"
         "@function outer($x) { @return inner($x); }\na { b: outer(1); c: outer(1); d: outer(2); }",
         "error: \"bad 2\" @2:31", "  in.scss 2:31  outer()\n  in.scss 3:34  root stylesheet"},
    };
    for (const auto& c : cases) {
        const testing::Compiled out = compile_text(c.scss, false, 0, "in.scss");
        EXPECT_EQ(out.summary(), c.summary) << c.scss;
        EXPECT_TRUE(out.report.ends_with(c.trace)) << c.scss << "\n" << out.report;
    }
}

// A trace names each frame after the call that was running when the frame was entered: the
// names of calls that returned before, of a redefined function, of a mixin run through
// meta.apply and of content blocks stay where their calls put them.
TEST(CompileFunctions, TracesNameTheCallsRunningAtEachFrame) {
    const struct {
        const char* scss;
        const char* summary;
        const char* trace;  // the end of the error report
    } cases[] = {
        {"@function f() { @return 1; }\n@mixin m { x: f(); y: f(); z: $nope; }\n"
         "a { @include m; }",
         "error: Undefined variable. @2:31",
         "  in.scss 2:31  m()\n  in.scss 3:5   root stylesheet"},
        {"@function f() { @return 1; }\na { b: f(); }\n@function f() { @return $nope; }\n"
         "@mixin m { x: f(); }\nc { @include m; }",
         "error: Undefined variable. @3:25",
         "  in.scss 3:25  f()\n  in.scss 4:15  m()\n  in.scss 5:5   root stylesheet"},
        {"@use \"sass:meta\";\n@function g() { @return 1; }\n@mixin m { x: g(); y: $nope; }\n"
         "a { @include meta.apply(meta.get-mixin(\"m\")); }",
         "error: Undefined variable. @3:23",
         "  in.scss 3:23  m()\n  in.scss 4:5   root stylesheet"},
        {"@mixin m { @content; }\n@mixin n { @include m { x: $nope; } }\na { @include n; }",
         "error: Undefined variable. @2:28",
         "  in.scss 2:28  @content\n  in.scss 1:12  m()\n  in.scss 2:12  n()\n"
         "  in.scss 3:5   root stylesheet"},
        {"@mixin m { @content; }\n@mixin n { @include m { @error \"e\"; } }\na { @include n; }",
         "error: \"e\" @2:12",
         "  in.scss 2:12  n()\n  in.scss 3:5   root stylesheet"},
        {"@function f($a) { @return $a; }\n@mixin m { x: f(); }\na { @include m; }",
         "error: Missing argument $a. @2:15",
         "  in.scss 2:15  f()\n  in.scss 2:15  m()\n  in.scss 3:5   root stylesheet"},
        {"@function f($a) { @return g(); }\n@function g() { @return $nope; }\n"
         "@mixin m { x: f(1); }\na { @include m; }",
         "error: Undefined variable. @2:25",
         "  in.scss 2:25  g()\n  in.scss 1:27  f()\n  in.scss 3:15  m()\n"
         "  in.scss 4:5   root stylesheet"},
    };
    for (const auto& c : cases) {
        const testing::Compiled out = compile_text(c.scss, false, 0, "in.scss");
        EXPECT_EQ(out.summary(), c.summary) << c.scss;
        EXPECT_TRUE(out.report.ends_with(c.trace)) << c.scss << "\n" << out.report;
    }
}

TEST(CompileFunctions, ArgumentBinding) {
    const Case cases[] = {
        {"@function f($a) { @return $a; } x { y: f(1, $a: 2) }",
         "error: Argument $a was passed both by position and by name. @1:40"},
        {"@function f($a) { @return $a; } x { y: f(1, 2) }",
         "error: Only 1 argument allowed, but 2 were passed. @1:40"},
        {"@function f($a) { @return $a; } x { y: f(1, 2, $z: 3) }",
         "error: Only 1 positional argument allowed, but 2 were passed. @1:40"},
        {"@function f() { @return 1; } x { y: f($x: 1, $y: 2) }",
         "error: No parameters named $x or $y. @1:37"},
        {"@function f($a) { @return $a; } x { y: f($a: 1, $a: 2) }",
         "error: Duplicate argument. @0:0"},
        {"@function f($a-b) { @return 1; } x { y: f($a_b: 1, $a-b: 2) }",
         "error: Duplicate argument. @0:0"},
        {"@function f($a, $b) { @return $a; } x { y: f($a: 1, 2) }",
         "error: Positional arguments must come before keyword arguments. @0:0"},
        {"@function f($b, $a) { @return $a $b; } $l: 2; x { y: f($a: 1, $l...) }",
         "x {\n  y: 1 2;\n}"},
        // Spreads: a map by name, a list by position (its separator goes to a rest parameter).
        {"@function f($a, $b-c) { @return $a $b-c; } $m: (a: 1, b_c: 2); x { y: f($m...) }",
         "x {\n  y: 1 2;\n}"},
        {"@function f($a) { @return $a; } x { y: f((1: 2)...) }",
         "error: 1 is not a string in $args. @0:0"},
        {"@function f($a: d) { @return $a; } x { y: f(null...); z: f(5...) }",
         "x {\n  y: d;\n  z: 5;\n}"},
        {"@function f($xs...) { @return $xs; } a { b: f(1, 2); c: f((1 2 3)...) }",
         "a {\n  b: 1, 2;\n  c: 1 2 3;\n}"},
        // An argument list holding a one-element list written with its trailing comma keeps
        // that list's parentheses when inspected, inside the function or outside it.
        {"@function f($a...) { @return inspect($a); } a { b: f((1,)); c: f((1,), 2); d: f() }",
         "a {\n  b: ((1,),);\n  c: (1,), 2;\n  d: ();\n}"},
        {"@use \"sass:meta\"; @function g($a...) { @return $a; }\n"
         "a { b: meta.inspect(g((1,))); c: meta.inspect(g([1,])); d: meta.inspect(g((1,))...) }",
         "a {\n  b: ((1,),);\n  c: ([1,],);\n  d: (1,);\n}"},
    };
    run(cases);
}

// Literal arguments and defaults are copied from their nodes: a callable that changes its
// parameter changes its own copy, never what the next call gets; a default written with
// "#{...}" is evaluated for each call.
TEST(CompileFunctions, LiteralArgumentsAndDefaultsAreFreshForEachCall) {
    const Case cases[] = {
        {"@function f($a: 1px, $b: \"q\", $c: u, $d: #fff, $e: true, $f: null) {\n"
         "$a: $a + 1; $b: $b + z; @return $a $b $c $d $e inspect($f); }\n"
         "x { y: f(); z: f(); w: f(2px, \"r\"); v: f(); }",
         "x {\n  y: 2px \"qz\" u #fff true null;\n  z: 2px \"qz\" u #fff true null;\n"
         "  w: 3px \"rz\" u #fff true null;\n  v: 2px \"qz\" u #fff true null;\n}"},
        {"@mixin m($a: 1, $b...) { $a: $a * 3; b: $a $b; } x { @include m; @include m(2, 5);"
         " @include m; @include m($a: 4); }",
         "x {\n  b: 3;\n  b: 6 5;\n  b: 3;\n  b: 12;\n}"},
        {"@function g($a, $b: 0) { @return $a + $b; } x { y: g(1, 2); z: g(1, 2); w: g(1, \"s\");"
         " v: g(1, $b: 2); u: g(1); t: g(1, 2); }",
         "x {\n  y: 3;\n  z: 3;\n  w: \"1s\";\n  v: 3;\n  u: 1;\n  t: 3;\n}"},
        {"$v: 1; @function h($a: \"#{$v}\", $b: #{$v}) { @return $a $b; } x { y: h();"
         " $v: 2 !global; z: h(); }",
         "x {\n  y: \"1\" 1;\n  z: \"2\" 2;\n}"},
    };
    run(cases);
}

// Calls with a few named arguments and with many bind alike: each name reaches its parameter,
// the unused ones reach a rest parameter in the order written, and unknown names are named.
TEST(CompileFunctions, ManyNamedArgumentsBindLikeFew) {
    const std::string g =
        "@function g($a, $b: 0, $c: 0, $d: 0, $e: 0, $f: 0) { @return $a $b $c $d $e $f; } ";
    const std::string k = "@function k($a, $r...) { @return $a inspect(keywords($r)); } ";
    // Names longer than a short string, given in another normal form than the parameter's.
    const std::string h =
        "@function h($first-long-parameter, $second-long-parameter: 0, $r...) "
        "{ @return $first-long-parameter $second-long-parameter inspect(keywords($r)); } ";
    const std::string cases[][2] = {
        {h + "x { y: h($second_long_parameter: 2, $first_long_parameter: 1) }",
         "x {\n  y: 1 2 ();\n}"},
        {h + "x { y: h($an_unknown_long_name: 3, $b: 4, $c: 5, $d: 6, $first_long_parameter: 1) }",
         "x {\n  y: 1 0 (an-unknown-long-name: 3, b: 4, c: 5, d: 6);\n}"},
        {g + "x { y: g($b: 2, $a: 1) }", "x {\n  y: 1 2 0 0 0 0;\n}"},
        {g + "x { y: g($f: 6, $e: 5, $d: 4, $c: 3, $b: 2, $a: 1) }", "x {\n  y: 1 2 3 4 5 6;\n}"},
        {g + "x { y: g(1, $f: 6, $d_: 4) }", "error: No parameter named $d-. @1:90"},
        {k + "x { y: k($q: 1, $a: 0, $p: 2) }", "x {\n  y: 0 (q: 1, p: 2);\n}"},
        {k + "x { y: k($q: 1, $a: 0, $p: 2, $o: 3, $n_m: 4) }",
         "x {\n  y: 0 (q: 1, p: 2, o: 3, n-m: 4);\n}"},
        {g + "x { y: g($a: 1, $z: 1, $y: 2, $x: 3, $w: 4) }",
         "error: No parameters named $z, $y, $x or $w. @1:90"},
    };
    for (const auto& [scss, css] : cases)
        EXPECT_EQ(compile_text(scss, false).summary(), css) << scss;
}

TEST(CompileMixins, IncludeAndContent) {
    const Case cases[] = {
        {"@mixin m { a { @content; } } @include m { b: c; }", "a {\n  b: c;\n}"},
        {"@mixin m { a { @content(1); } } @include m { b: c; }",
         "error: Only 0 arguments allowed, but 1 was passed. @0:0"},
        {"@mixin m { @content(1, 2); } x { @include m { c: d } }",
         "error: Only 0 arguments allowed, but 2 were passed. @0:0"},
        {"@include nope;", "error: Undefined mixin. @1:1"},
        {"@mixin m($a, $b: 2) { x { y: $a $b } } @include m(1);", "x {\n  y: 1 2;\n}"},
        {"@mixin m { a { @content(1px, 2px); } } @include m using ($x, $y) { b: $x $y; }",
         "a {\n  b: 1px 2px;\n}"},
        // The block is refused before the arguments are evaluated.
        {"@mixin m { a: b } x { @include m($nope) { c: d } }",
         "error: Mixin doesn't accept a content block. @1:23"},
        {"@mixin m { x { @content; @content(1); } } @include m;", ""},
        // The block sees the scopes of its @include, not the mixin's parameters.
        {"$x: 1; @mixin m { $x: 5; a { @content; } } b { $y: 2; @include m { c: $x $y; $y: 3; } "
         "d: $y }",
         "b a {\n  c: 1 2;\n}\nb {\n  d: 3;\n}"},
        {"@mixin m($p) { @content; } x { @include m(1) { c: $p } }",
         "error: Undefined variable. @1:51"},
        // A @content inside a block runs the block of the enclosing mixin's own @include.
        {"@mixin inner { i { @content; } } @mixin outer { @include inner { @content; } } "
         "x { @include outer { c: d } }",
         "x i {\n  c: d;\n}"},
        {"@mixin m { x { @content; } } @include m { @include m { y: z } }", "x x {\n  y: z;\n}"},
        {"@mixin m { a: outer } x { @mixin m { a: inner } @include m; }", "x {\n  a: inner;\n}"},
        {"@mixin -m { a: b } x { @include -m; }", "x {\n  a: b;\n}"},
        {"x { @include -m; }", "error: Undefined mixin. @1:5"},
    };
    run(cases);
}

// The function and mixin tables of ended scopes are used again for later ones: a later scope
// sees none of the definitions of an earlier one.
TEST(CompileMixins, ScopesOneAfterAnotherKeepTheirOwnDefinitions) {
    const Case cases[] = {
        {"@mixin wrap { @content; } a { @include wrap { x: y } @function f() { @return 1 } "
         "v: f(); } b { @include wrap { x: y } w: f(); }",
         "a {\n  x: y;\n  v: 1;\n}\n\nb {\n  x: y;\n  w: f();\n}"},
        {"@mixin wrap { @content; } a { @include wrap { x: y } @mixin m { v: 1 } @include m; } "
         "b { @include wrap { x: y } @include m; }",
         "error: Undefined mixin. @1:113"},
    };
    run(cases);
}

TEST(CompileMixins, ModulesAndApply) {
    const Case cases[] = {
        {"@use 'sass:meta'; @include meta.apply('m');",
         "error: $mixin: \"m\" is not a mixin reference. @0:0"},
        {"@use 'sass:meta'; @include meta.apply();", "error: Missing argument $mixin. @0:0"},
        {"@use 'sass:meta' as *; @include apply(1px);",
         "error: $mixin: 1px is not a mixin reference. @0:0"},
        {"@use 'sass:math'; @include math.foo;", "error: Undefined mixin. @1:19"},
        {"@include nope.m;", "error: There is no module with namespace \"nope\". @1:1"},
    };
    run(cases);
}

TEST(CompileMixins, TracesNameTheCallables) {
    testing::Compiled c = compile_text(
        "@mixin m($a) {\n  x { @content; }\n}\n@include m(1) {\n  y: $nope;\n}", false, 0,
        "s.scss");
    EXPECT_EQ(c.message, "Undefined variable.");
    EXPECT_TRUE(c.report.ends_with("  s.scss 5:6  @content\n  s.scss 2:7  m()\n"
                                   "  s.scss 4:1  root stylesheet"))
        << c.report;
    // Frames with long names, called in turn and nested, are each named after their callable.
    testing::Compiled n = compile_text(
        "@function a-rather-long-function-name($x) { @return $x; }\n"
        "@function another-long-function-name($x) { @error bad; }\n"
        "@function the-outer-long-function-name($x) {\n"
        "  @return a-rather-long-function-name($x) "
        "another-long-function-name(a-rather-long-function-name($x));\n"
        "}\n"
        "@mixin a-long-mixin-name-too {\n"
        "  b: a-rather-long-function-name(1) the-outer-long-function-name(2);\n"
        "}\n"
        "x { @include a-long-mixin-name-too; }",
        false, 0, "s.scss");
    EXPECT_EQ(n.message, "bad");
    EXPECT_TRUE(n.report.ends_with("  s.scss 4:43  the-outer-long-function-name()\n"
                                   "  s.scss 7:37  a-long-mixin-name-too()\n"
                                   "  s.scss 9:5   root stylesheet"))
        << n.report;
    // Binding errors show the invocation and the declaration.
    testing::Compiled b =
        compile_text(std::string(kF) + "\na { x: f(); }", false, 0, "s.scss");
    EXPECT_EQ(b.message, "Missing argument $a.");
    EXPECT_EQ(b.line, 2u);
    EXPECT_NE(b.report.find(" declaration\n"), std::string::npos) << b.report;
    EXPECT_NE(b.report.find(" invocation\n"), std::string::npos) << b.report;
    // An @error inside a mixin points at the @include.
    testing::Compiled e =
        compile_text("@mixin m {\n  @error 'bad';\n}\na { @include m; }", false, 0, "s.scss");
    EXPECT_EQ(e.message, "\"bad\"");
    EXPECT_EQ(e.line, 4u);
    EXPECT_EQ(e.column, 5u);
}

// Runs `body` on a thread whose stack is 4 MiB.
void on_small_stack(std::function<void()> body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 4u << 20);
    pthread_t thread;
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(CompileCallables, EndlessRecursionIsAStackOverflow) {
    on_small_stack([] {
        const char* sources[] = {
            "@function f($n) { @return f($n + 1); } a { b: f(1); }",
            "@mixin m { @include m; } a { @include m; }",
            "@mixin m { x { @include m { @content; } } } a { @include m { b: c } }",
            "@function f() { @return calc(f()); } a { b: f(); }",
            // Arguments that are only leaves (variables, numbers, null).
            "@function f($n) { @return f($n); } a { b: f(1); }",
            "@function f($a, $b: $a) { @return f($b, null); } a { b: f(1); }",
            "@mixin m($a) { @include m($a); } a { @include m(1); }",
            "@mixin m($a) { x { @include m(true); } } a { @include m(#fff); }",
        };
        for (const char* source : sources)
            for (const char* url : {static_cast<const char*>(nullptr), "s.scss"}) {
                testing::Compiled c = compile_text(source, false, 0, url);
                EXPECT_EQ(c.message, "Stack Overflow") << source;
            }
    });
}

// Evaluates the parsed text into `out`.
eval::EvalOutcome evaluate_text(eval::Evaluator& ev, std::string_view text, std::vector<CssNode>& out,
                          std::vector<ast::Stylesheet>& keep) {
    Result<ast::Stylesheet> parsed = parser::parse_stylesheet(text, false, false);
    if (!parsed) return std::move(parsed).error();
    keep.push_back(std::move(parsed).value());
    eval::OutputTarget root = eval::OutputTarget::root(out);
    return eval::evaluate_statements(ev, keep.back().statements, {}, root);
}

// A call swaps in the stacks its callable keeps, or copies the environment's when a call of the
// same callable is running, and @content swaps in the stacks its block was passed in: the same
// CSS and the same errors as copying them every time.
TEST(EvalCallables, KeptCallStacksMatchCopiedStacks) {
    const std::string cases[][2] = {
        {"@function fib($n) { @if $n < 2 { @return $n; } @return fib($n - 1) + fib($n - 2); }\n"
         "a { b: fib(10); }",
         "a {\n  b: 55;\n}"},
        // A call while the same function binds its arguments, and one inside its argument.
        {"@function f($a, $b: f(1, 2)) { @return $a + $b; } a { b: f(3) f(f(1, 1), 1); }",
         "a {\n  b: 6 3;\n}"},
        {"@function f($n) { $local: $n * 2; @if $n > 0 { @return g($n - 1) + $local; }\n"
         "@return $local; } @function g($n) { @return f($n); }\n"
         "a { b: f(3); c: variable-exists(local); }",
         "a {\n  b: 12;\n  c: false;\n}"},
        {"$c: 0; @function inc() { $c: $c + 1 !global; @return $c; }\n"
         "@mixin m { a { b: inc(); } } @include m; @include m; x { y: $c; }",
         "a {\n  b: 1;\n}\n\na {\n  b: 2;\n}\n\nx {\n  y: 2;\n}"},
        {"@function f() { @return variable-exists(x); } a { $x: 1; b: f(); }",
         "a {\n  b: false;\n}"},
        {"@mixin m { @content; } @function f($v) { @return $v + 1; }\n"
         "a { $l: 5; @include m { b: f($l); } }",
         "a {\n  b: 6;\n}"},
        {"@mixin r($n) { @if $n > 0 { x#{$n} { w: $n; @include r($n - 1); } } } @include r(3);",
         "x3 {\n  w: 3;\n}\nx3 x2 {\n  w: 2;\n}\nx3 x2 x1 {\n  w: 1;\n}"},
        {"@mixin m($a) { @include n($a + 1) { c: $a; } } @mixin n($b) { d { e: $b; @content; } }\n"
         "a { @include m(1); @include m(2); }",
         "a d {\n  e: 2;\n  c: 1;\n}\na d {\n  e: 3;\n  c: 2;\n}"},
        // Recursion past the depths that keep their own stacks, each call with its own locals,
        // then again on the kept ones; and a mixin whose block includes it again, twice.
        {"@function d($n) { $own: $n; @if $n > 0 { $below: d($n - 1); @return $own + $below; }\n"
         "@return $own; } a { b: d(20) d(3) d(20); }",
         "a {\n  b: 210 6 210;\n}"},
        {"@mixin m($n) { x#{$n} { @content; } }\n"
         "@mixin r { @include m(1) { @include m(2) { i: 1; } } } a { @include r; @include r; }",
         "a x1 x2 {\n  i: 1;\n}\na x1 x2 {\n  i: 1;\n}"},
        {"@function f($x) { @return if($x > 0, f($x - 1) + 1, 0); } a { b: f(5); c: $nope; }",
         "error: Undefined variable. @1:75"},
        {"@function f($x) { @if $x > 2 { @error \"deep #{$x}\"; } @return f($x + 1); }\n"
         "a { b: f(0); }",
         "error: \"deep 3\" @0:0"},
        // A block run twice: its own locals go with its scope, the @include's are written.
        {"@mixin m { @content; @content; } a { @include m { b: variable-exists(x); $x: 1; c: $x; } }",
         "a {\n  b: false;\n  c: 1;\n  b: false;\n  c: 1;\n}"},
        {"@mixin twice { @content; @content; } a { $v: 1; @include twice { $v: $v + 1; } b: $v; }",
         "a {\n  b: 3;\n}"},
        {"@mixin m($n) { @content($n); @content($n * 2); } a { @include m(2) using ($v) { w: $v; } }",
         "a {\n  w: 2;\n  w: 4;\n}"},
        {"@mixin outer { x { @content; } } @mixin inner($k) { @include outer { y: $k; @content; } }\n"
         "a { $l: 3; @include inner(1) { z: $l; @include inner(2) { w: $l * 2; } } }",
         "a x {\n  y: 1;\n  z: 3;\n}\na x x {\n  y: 2;\n  w: 6;\n}"},
        {"@mixin m { @content; @content; } a { @include m { b: 1; c: $nope; } }",
         "error: Undefined variable. @1:60"},
    };
    for (const auto& [scss, expected] : cases) {
        eval::control_flow::use_kept_call_stacks_for_testing(false);
        const std::string copied = compile_text(scss).summary();
        eval::control_flow::use_kept_call_stacks_for_testing(true);
        const std::string kept = compile_text(scss).summary();
        EXPECT_EQ(copied, expected) << scss;
        EXPECT_EQ(kept, copied) << scss;
    }
}

// A content block sees the scopes of its @include as they are when it runs, whatever the mixin
// did between its runs: the same with the kept stacks as with copies made at each @content.
TEST(EvalCallables, ContentSeesTheScopesOfItsInclude) {
    const std::string cases[][2] = {
        // A global the mixin writes between two runs.
        {"$g: 1; @mixin m { @content; $g: 2 !global; @content; } a { @include m { b: $g; } }",
         "a {\n  b: 1;\n  b: 2;\n}"},
        // Globals the block writes, seen by the mixin and after the @include.
        {"$g: 1; @mixin m { @content; g: $g; }\n"
         "a { @include m { $g: 5 !global; $h: 6 !global; } h: $h; }",
         "a {\n  g: 5;\n  h: 6;\n}"},
        // In the mixin's @each: the include site's local is written run after run, the loop's
        // variable stays the mixin's.
        {"@mixin m($l) { @each $i in $l { x#{$i} { @content; } } }\n"
         "a { $k: 0; @include m(1 2) { $k: $k + 1; k: $k; i: variable-exists(i); } }",
         "a x1 {\n  k: 1;\n  i: false;\n}\na x2 {\n  k: 2;\n  i: false;\n}"},
        {"@mixin m { $v: inner; $secret: 1; @content(2); @content; }\n"
         "a { $v: outer; @include m using ($n: 5) { n: $n $v; s: variable-exists(secret); } }",
         "a {\n  n: 2 outer;\n  s: false;\n  n: 5 outer;\n  s: false;\n}"},
        // The same mixin inside its own block, three deep, and through another mixin's block.
        {"@mixin m($d) { x#{$d} { @content; } }\n"
         "a { $q: 4; @include m(1) { v: $q; @include m(2) { @include m(3) { y: $q * 3; } } } }",
         "a x1 {\n  v: 4;\n}\na x1 x2 x3 {\n  y: 12;\n}"},
        {"@mixin outer { @content; @content; } @mixin mid($n) { @include outer { m: $n; @content; } }\n"
         "a { $z: 0; @include mid(1) { $z: $z + 1; z: $z; } }",
         "a {\n  m: 1;\n  z: 1;\n  m: 1;\n  z: 2;\n}"},
        {"@mixin bp($n) { @media (min-width: #{$n}px) { @content; } }\n"
         "a { $w: 1; @include bp(10) { @include bp(20) { c: $w + 1; } } }",
         "@media (min-width: 10px) and (min-width: 20px) {\n  a {\n    c: 2;\n  }\n}"},
        // Members the block defines are its own.
        {"@mixin m { @content; }\n"
         "a { @include m { @mixin inner($x) { i: $x; } @function f() { @return 7; }\n"
         "@include inner(f()); } b: mixin-exists(inner); }",
         "a {\n  i: 7;\n  b: false;\n}"},
        {"@use \"sass:meta\"; @mixin m($a) { x { a: $a; @content; } }\n"
         "a { $v: 3; @include meta.apply(meta.get-mixin(m), 1) { v: $v; } }",
         "a x {\n  a: 1;\n  v: 3;\n}"},
        {"@mixin m($l) { @each $i in $l { @content; } } a { @include m(1 2) { b: 1; c: $nope; } }",
         "error: Undefined variable. @1:78"},
    };
    for (const auto& [scss, expected] : cases) {
        eval::control_flow::use_kept_call_stacks_for_testing(false);
        const std::string copied = compile_text(scss).summary();
        eval::control_flow::use_kept_call_stacks_for_testing(true);
        const std::string kept = compile_text(scss).summary();
        EXPECT_EQ(copied, expected) << scss;
        EXPECT_EQ(kept, copied) << scss;
    }
}

TEST(EvalCallables, CallerStateIsRestoredAfterErrors) {
    for (const char* failing : {
             "$x: f();",                     // binding
             "$x: f(1);",                    // body
             "$x: f(2);",                    // an operation in the body
             "a { @include m(2) { b: c } }",  // mixin body
             "a { @include m(1) { b: $nope } }",
         }) {
        eval::Evaluator ev;
        std::vector<CssNode> out;
        std::vector<ast::Stylesheet> keep;
        ASSERT_TRUE(evaluate_text(
            ev,
            "@function f($a, $b: 1) { @if $a == 2 { @return $a + 'x' * 2; } @return $nope; }\n"
            "@mixin m($a) { @if $a == 2 { x { y: $nope } } @content; }\n$keep: 1;",
            out, keep));
        const size_t levels = ev.var_scopes.size();
        EXPECT_FALSE(evaluate_text(ev, failing, out, keep)) << failing;
        EXPECT_EQ(ev.var_scopes.size(), levels) << failing;
        EXPECT_EQ(ev.function_scopes.size(), levels) << failing;
        EXPECT_TRUE(ev.call_frames.empty()) << failing;
        EXPECT_TRUE(ev.callable_kinds.empty()) << failing;
        EXPECT_TRUE(ev.content_stack.empty()) << failing;
        EXPECT_EQ(ev.current_frame_name, "root stylesheet") << failing;
        EXPECT_EQ(ev.running_frame_name(), "root stylesheet") << failing;
        EXPECT_NE(ev.var_scopes[0]->entries.find("keep"), nullptr) << failing;
    }
}

TEST(EvalCallables, ApplyRunsAMixinReference) {
    eval::Evaluator ev;
    std::vector<CssNode> out;
    std::vector<ast::Stylesheet> keep;
    ASSERT_TRUE(evaluate_text(ev, "@mixin m($a) { x { y: $a; @content; } }", out, keep));
    const auto* mixin = ev.mixin_scopes[0]->entries.find("m");
    ASSERT_NE(mixin, nullptr);
    value::MixinRef ref;
    ref.record = util::Box<value::MixinRecord>(value::MixinRecord{"m", *mixin});
    ev.var_scopes[0]->entries.set("ref", value::Value(std::move(ref)));
    eval::EvalOutcome done = evaluate_text(
        ev, "@use 'sass:meta'; @include meta.apply($ref, 12px/30px) { z: w }", out, keep);
    ASSERT_TRUE(done) << done.error().message;
    std::string css;
    CssSpan previous{};
    for (const CssNode& n : out) emit::write_expanded(css, n, 0, previous);
    EXPECT_EQ(css, "x {\n  y: 0.4;\n  z: w;\n}\n");
}

// A built-in reached by each route (a global call, a module member, meta.call with a function
// looked up by name) is run by the stage of its own family, also for the names that family shares
// with a later one (map or list functions, colour functions and adjusters).
TEST(CompileBuiltins, EachRouteReachesTheOwnStage) {
    const std::string cases[][2] = {
        {"a { b: length((k: 1, j: 2)) length(1 2 3) nth((k: 1), 1) nth(a b, 2); }",
         "a {\n  b: 2 3 k 1 b;\n}"},
        {"a { b: unquote(\"x\") type-of(1) selector-append(\".a\", \".b\") red(#102030) "
         "darken(#fff, 20%) complement(#f00) max(1, 3); }",
         "a {\n  b: x number .a.b 16 #cccccc aqua 3;\n}"},
        {"@use \"sass:list\"; @use \"sass:math\"; @use \"sass:map\";\n"
         "a { b: list.nth(a b c, -1) math.abs(-2px) math.max(1, 2) map.get((k: v), k); }",
         "a {\n  b: c 2px 2 v;\n}"},
        {"@use \"sass:meta\"; a { b: meta.call(meta.get-function(\"max\"), 1, 3) "
         "meta.call(meta.get-function(\"nth\"), (x y), 2) "
         "meta.call(meta.get-function(\"length\"), (k: 1)); }",
         "a {\n  b: 3 y 1;\n}"},
    };
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss).summary(), expected) << scss;
}

// A host function named as a global built-in takes its calls, also on a tree whose calls went
// to the built-in in the compilation before, and gives them back when it is gone.
TEST(CompileHostFunctions, TakeOverABuiltInNameOnTheSameTree) {
    CompileOptions host;
    host_fn::Signature signature;
    signature.parameters.push_back({"n", std::nullopt});
    host.custom_functions.push_back(host_fn::CustomFunction{
        "percentage", signature, [](std::string_view) -> host_fn::Outcome<std::string> {
            std::string buffer;
            (void)host_fn::encode_value(buffer, value::number_with_unit("px", 7));
            return buffer;
        }});
    const std::string scss =
        "@function f($v) { @return percentage($v); } a { b: percentage(0.5) f(1); }";
    const std::pair<const CompileOptions*, std::string> runs[] = {
        {nullptr, "a {\n  b: 50% 100%;\n}"},
        {&host, "a {\n  b: 7px 7px;\n}"},
        {nullptr, "a {\n  b: 50% 100%;\n}"},
    };
    for (const auto& [options, expected] : runs) {
        Result<std::string> r = driver::compile(scss, options ? *options : CompileOptions{});
        ASSERT_TRUE(r) << r.error().message;
        EXPECT_EQ(r.value(), expected) << (options ? "with the host function" : "without");
    }
}

TEST(CompileHostFunctions, ReachedThroughTheOptions) {
    CompileOptions o;
    host_fn::Signature signature;
    signature.parameters.push_back({"n", std::nullopt});
    o.custom_functions.push_back(host_fn::CustomFunction{
        "host-size", signature, [](std::string_view) -> host_fn::Outcome<std::string> {
            std::string buffer;
            (void)host_fn::encode_value(buffer, value::number_with_unit("px", 42));
            return buffer;
        }});
    Result<std::string> r = driver::compile("a { b: host_size(1) }", o);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), "a {\n  b: 42px;\n}");
    Result<std::string> wrong = driver::compile("a { b: host-size() }", o);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "Missing argument $n.");
}

// A positional argument written after a rest argument binds before the rest's values, and the
// call is reported as deprecated once for each such argument.
TEST(CompileFunctions, PositionalArgumentsAfterARestArgumentBindFirst) {
    struct Sink : diag::WarningSink {
        std::vector<std::string> ids;
        void receive(const diag::WarningRecord& r) override { ids.emplace_back(r.id); }
    };
    const struct {
        const char* scss;
        const char* css;
        size_t warnings;
    } cases[] = {
        {"@function f($a, $b, $c: 0) { @return $a $b $c; }\na { b: f((1, 2)..., 3); }",
         "a {\n  b: 3 1 2;\n}", 1},
        {"@function f($a, $b, $c) { @return $a $b $c; }\na { b: f(1, (2,)..., 3); }",
         "a {\n  b: 1 3 2;\n}", 1},
        {"@function f($a, $b...) { @return $a $b; }\na { b: f((1, 2)..., 3, 4); }",
         "a {\n  b: 3 4, 1, 2;\n}", 2},
        {"@mixin m($a, $b) { x: $a $b; }\na { @include m((1,)..., 2); }", "a {\n  x: 2 1;\n}", 1},
        // A rest argument in its place warns of nothing.
        {"@function f($a, $b) { @return $a $b; }\na { b: f(1, (2,)...); }", "a {\n  b: 1 2;\n}", 0},
    };
    for (const auto& c : cases) {
        Sink sink;
        CompileOptions options;
        options.url = "in.scss";
        options.warning_sink = &sink;
        auto css = driver::compile(c.scss, options);
        ASSERT_TRUE(css) << css.error().message;
        EXPECT_EQ(css.value(), c.css) << c.scss;
        EXPECT_EQ(sink.ids, std::vector<std::string>(c.warnings, "misplaced-rest")) << c.scss;
    }
}

}  // namespace
}  // namespace lirra
