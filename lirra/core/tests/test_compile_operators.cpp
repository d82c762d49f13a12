// Operators, division and slash-separated numbers, calc(), the two if() functions and the way
// calls are resolved (built-in stages, plain CSS functions), compiled whole.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "compile_support.h"
#include "eval/parse_cache.h"

namespace lirra {
namespace {

using testing::compile_text;

struct Case {
    const char* value;     // the value of one declaration
    const char* expected;  // its CSS text, or "error: <message> @line:column"
};

// Compiles "a { b: <value> }" and gives the declaration's text, "" when none is written.
std::string declared(const char* value) {
    testing::Compiled c = compile_text(std::string("a { b: ") + value + " }");
    if (!c.ok) return c.summary();
    const std::string prefix = "a {\n  b: ";
    if (c.css.empty()) return "";
    if (!c.css.starts_with(prefix)) return c.css;
    return c.css.substr(prefix.size(), c.css.size() - prefix.size() - 3);
}

void run(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(declared(c.value), c.expected) << c.value;
}

TEST(CompileOperators, ArithmeticWithUnits) {
    const Case cases[] = {
        {"1px + 2", "3px"},
        {"2 + 1px", "3px"},
        {"1in + 96px", "2in"},
        {"1px + 1s", "error: 1px and 1s have incompatible units. @1:12"},
        {"3px - 1", "2px"},
        // A unitless side takes the other's units, however many.
        {"1 - 3px", "-2px"},
        {"(2px * 3px) + 1", "calc(7px * 1px)"},
        {"1 - (1/2px)", "calc(0.5 / 1px)"},
        {"2 > 1px", "true"},
        {"1px <= 1", "true"},
        {"2px * 3px", "calc(6px * 1px)"},
        {"(2in * 3) / 1px", "576"},
        {"-5 % 3", "1"},
        {"5 % -3", "-1"},
        {"5 % 0", "calc(NaN)"},
        {"5 % (1/0)", "5"},
        {"-5 % (1/0)", "calc(NaN)"},
        {"1px < 2px", "true"},
        // One operand without a unit takes the other's, both ways round.
        {"(2 - 1px) (1 <= 1px) (2px > 1) (2px >= 2) (1 < 1) (1s * 2 - 1)",
         "1px true true true false 1s"},
        {"1in >= 96px", "true"},
        {"1px < 2em", "error: 1px and 2em have incompatible units. @1:13"},
        {"1 == 1px", "false"},
        {"1in == 96px", "true"},
        {"(1px*1em) == (1px*1s)", "false"},
        {"1 == (1/1px)", "false"},
        {"0.1 + 0.2 == 0.3", "true"},
        // Units in the same order, in another order, and the same units as one more numerator.
        {"(1px*1s/1em) == (1s*1px/1em) (2px*1s) == (2px*1s) 1px == 1px 1px == 1.0000000000001px",
         "true true true true"},
        {"(1px*1px) == 1px (1px/1s) == 1px 1px == 1.1px", "false false false"},
        {"a != b", "true"},
        {"#fff + 1", "error: Undefined operation \"#fff + 1\". @1:13"},
        {"1 * a", "error: Undefined operation \"1 * a\". @1:10"},
        {"a < 1", "error: Undefined operation \"a < 1\". @1:11"},
    };
    run(cases);
}

TEST(CompileOperators, StringsAndSlashes) {
    const Case cases[] = {
        {"\"a\" + b", "\"ab\""},
        {"a + \"b\"", "ab"},
        {"1 + \"px\"", "\"1px\""},
        {"\"a\" - b", "\"a\"-b"},
        {"a - 1", "a-1"},
        {"12px/30px", "12px/30px"},
        {"(12px/30px)", "0.4"},
        {"12px/30px * 2", "0.8"},
        {"1/2/3", "1/2/3"},
        {"a/1", "a/1"},
        {"\"a\"/1", "\"a\"/1"},
        {"#fff/2", "error: Undefined operation \"#fff / 2\". @1:12"},
        {"(a: 1) + b", "error: (a: 1) isn't a valid CSS value. @1:15"},
        // An operation in parentheses: "and" and "or" may give a slash-separated number.
        {"(true and 12px/30px) (false or 1/2)", "0.4 0.5"},
        {"((1px + 2px)) (12px/30px == 0.4) (1 < 2)", "3px true true"},
        {"2 * (1px + 1s)", "error: 1px and 1s have incompatible units. @1:17"},
    };
    run(cases);
}

TEST(CompileCalculations, FoldOrStay) {
    const Case cases[] = {
        {"calc(1px + 2px)", "3px"},
        {"calc(1in + 96px)", "2in"},
        {"calc(1px + 1em)", "calc(1px + 1em)"},
        {"calc(calc(1px + 1em))", "calc(1px + 1em)"},
        {"calc(2px * 3)", "6px"},
        {"calc(2px * 3px)", "calc(6px * 1px)"},
        {"calc(6px / 3)", "2px"},
        {"calc(var(--a) * 2)", "calc(var(--a) * 2)"},
        {"calc(1px var(--x))", "calc(1px var(--x))"},
        {"calc(var(--x))", "calc(var(--x))"},
        {"calc(pi)", "3.1415926536"},
        {"calc(E)", "2.7182818285"},
        {"calc(1px + 1s)", "error: 1px and 1s are incompatible. @1:17"},
        {"calc(1 + 1px)", "error: 1 and 1px are incompatible. @1:15"},
        {"calc(1px 2px)", "error: Missing math operator. @0:0"},
        {"calc('a')", "error: Value \"a\" can't be used in a calculation. @0:0"},
        {"calc(1px + 1em) + 1", "error: Undefined operation \"calc(1px + 1em) + 1\". @1:24"},
        {"calc(1px * 2px + 1px)",
         "error: Number calc(2px * 1px) isn't compatible with CSS calculations. @1:23"},
        {"calc(var(--x) / 1px + 1px)",
         "error: Number calc(var(--x) / 1px) isn't compatible with CSS calculations. @1:28"},
        {"min(1px, var(--x))", "min(1px, var(--x))"},
        {"round(to-zero, 1.5, 1)", "1"},
        {"round(to-zero, 1.5, var(--x))", "round(to-zero, 1.5, var(--x))"},
        {"round($a % 2, 1)", "error: Only 1 argument allowed, but 2 were passed. @1:8"},
        {"abs(var(--x))", "abs(var(--x))"},
        {"CALC()", "error: Missing argument. @1:8"},
        {"pow(1...)", "error: Rest arguments can't be used with calculations. @1:8"},
    };
    run(cases);
    EXPECT_EQ(compile_text("$x: 1px; a { b: calc(2 * $x + 1em) }", true).summary(),
              "a{b:calc(2px + 1em)}");
}

TEST(CompileIfFunctions, LegacyAndCss) {
    const Case cases[] = {
        {"if(true, 1px, $undefined)", "1px"},
        {"if(null, a, b)", "b"},
        {"if('', a, b)", "a"},
        {"if(true, a, b, $never)", "a"},
        {"if($if-false: b, $if-true: a, $condition: false)", "b"},
        {"if(true, a)",
         "error: if() requires arguments $condition, $if-true, $if-false. @1:8"},
        {"if($condition: true, $then: a, $if-false: b)",
         "error: if() has no argument named $then. @1:8"},
        {"if((condition: true, if-true: a, if-false: b)...)", "a"},
        {"if((1: true)...)", "error: Variable keyword argument map must have string keys. @1:8"},
        {"if(sass(true): a; else: b)", "a"},
        {"if(sass(false): a)", ""},
        {"if(media(width > 1px): a; sass(true): b; else: c)",
         "if(media(width > 1px): a; else: b; else: c)"},
        {"if(media(  width >  1px ): a)", "if(media(width > 1px): a)"},
        {"if(media(x) and sass(true): a)", "if(media(x): a)"},
        {"if(not sass(false): a)", "a"},
        {"if(media(x): (c: d))", "error: (c: d) isn't a valid CSS value. @0:0"},
    };
    run(cases);
    EXPECT_EQ(compile_text("$n: null; a { b: if($n..., a, c) }").summary(), "a {\n  b: c;\n}");
    EXPECT_NE(compile_text("a { b: if((1: true)...) }").report.find("keys.\n1 is not a string."),
              std::string::npos);
}

TEST(CompileCalls, BuiltinStagesAndPlainCss) {
    const Case cases[] = {
        {"foo(1px, \"a\", (b c))", "foo(1px, \"a\", b c)"},
        {"foo([])", "foo([])"},
        {"foo(12px/30px)", "foo(12px/30px)"},
        {"var(--x, 1px)", "var(--x, 1px)"},
        {"foo($x: 1)", "error: Plain CSS functions don't support keyword arguments. @1:8"},
        {"foo(())", "error: () isn't a valid CSS value. @1:8"},
        {"foo((a: b))", "error: (a: b) isn't a valid CSS value. @1:8"},
        {"foo(1 (a: b))", "error: (a: b) isn't a valid CSS value. @1:8"},
        {"alpha(opacity=50)", "alpha(opacity=50)"},
        // Names the built-in library owns: the string and meta stages check their counts.
        {"str-slice(\"abc\", 1, 2, 3)", "error: Only 3 arguments allowed, but 4 were passed. @1:8"},
        {"unique-id(1)", "error: Only 0 arguments allowed, but 1 was passed. @1:8"},
        {"Round(1.5)", "2"},
        {"map_get((a: b), a)", "b"},
        {"Map-Get(a, b)", "Map-Get(a, b)"},
        {"get-function(f)", "error: Function not found: \"f\" @1:8"},
    };
    run(cases);
    EXPECT_EQ(compile_text("@use 'sass:math' as *; a { b: div(4, 2); }").summary(),
              "a {\n  b: 2;\n}");
    EXPECT_EQ(compile_text("@use 'sass:math' as *; a { b: $pi; c: $tau }").summary(),
              "error: Undefined variable. @1:39");
    EXPECT_EQ(compile_text("@use 'sass:math'; a { b: math.$tau }").summary(),
              "error: Undefined variable. @1:26");
    EXPECT_EQ(compile_text("a { b: x.f(); }").summary(),
              "error: There is no module with namespace \"x\". @1:8");
}

// Literals (numbers, colours, booleans, null and texts without "#{...}") keep their values in
// their nodes from the first evaluation on, also as operands: the stylesheet compiled afresh, and
// again on its kept tree, in both styles, gives the written forms and the values of evaluating
// them each time.
TEST(CompileLiterals, KeptValuesKeepWrittenFormsAndFollowTheirOperands) {
    const struct {
        const char* scss;
        const char* expanded;
        const char* compressed;
    } cases[] = {
        {"a { b: #FFF #fff == white; c: 1.0 0.50px; d: inspect('') \"\" + x; }",
         "a {\n  b: #FFF true;\n  c: 1 0.5px;\n  d: \"\" \"x\";\n}",
         "a{b:#fff true;c:1 .5px;d:\"\" \"x\"}"},
        {"@for $i from 1 through 2 { .l#{$i} { a: \"x#{$i}\" x#{$i} == x1 $i == 1 $i + 1px; } }",
         ".l1 {\n  a: \"x1\" true true 2px;\n}\n\n.l2 {\n  a: \"x2\" false false 3px;\n}",
         ".l1{a:\"x1\" true true 2px}.l2{a:\"x2\" false false 3px}"},
        {"@function f($k) { @return if($k == 'a', 1px, $k == b) ($k != null) (g() + $k); }\n"
         "a { b: f('a'); c: f(b); d: f(null); }",
         "a {\n  b: 1px true g()a;\n  c: true true g()b;\n  d: false false g();\n}",
         "a{b:1px true g()a;c:true true g()b;d:false false g()}"},
    };
    for (const auto& c : cases)
        for (const bool compressed : {false, true}) {
            const char* expected = compressed ? c.compressed : c.expanded;
            eval::parse_cache::clear_for_testing();
            EXPECT_EQ(compile_text(c.scss, compressed).summary(), expected) << c.scss;
            EXPECT_EQ(compile_text(c.scss, compressed).summary(), expected) << c.scss;
        }
}

// A declaration's value, a legacy if()'s branch, a @for bound and a list's element that are
// literals are read from their nodes, and a declaration's value, an if() condition or a @for bound
// that is a variable from its scope (a memoised function still sees the global change): the same
// output and errors as evaluating them, the first time and on the kept tree.
TEST(CompileLiterals, DeclarationValuesBranchesAndBoundsReadFromTheirNodes) {
    const struct {
        const char* scss;
        const char* expanded;
    } cases[] = {
        {"a { b: 1.50em; c: #ABC; d: ''; e: null; f: none; g: true; }",
         "a {\n  b: 1.5em;\n  c: #ABC;\n  d: \"\";\n  f: none;\n  g: true;\n}"},
        {"@function f($k) { @return if($k, 2px, 'x'); }\na { b: f(1) f(null) if(false, 1, null); }",
         "a {\n  b: 2px \"x\";\n}"},
        {"@function f() { @return if($g, a, b); }\n"
         "$g: 1px;\na { b: f(); }\n$g: null;\nc { d: f(); }",
         "a {\n  b: a;\n}\n\nc {\n  d: b;\n}"},
        {"$s: 6px/3; $l: 1 null 2; a { b: $s; c: $l; $n: null; d: $n; }",
         "a {\n  b: 2px;\n  c: 1 2;\n}"},
        {"a { b: $nope; }", "error: Undefined variable. @1:8"},
        {"@for $i from 1px through 2 { a { b: $i; } }", "a {\n  b: 1px;\n}\n\na {\n  b: 2px;\n}"},
        {"@for $i from 'a' to 2 { a { b: $i; } }", "error: \"a\" is not a number. @1:14"},
        {"$n: 2; @for $i from 1 through $n { a { b: $i; } }", "a {\n  b: 1;\n}\n\na {\n  b: 2;\n}"},
        {"$s: a; @for $i from $s to 2 { a { b: $i; } }", "error: a is not a number. @1:21"},
        {"@each $i in 1, 2 { a { b: $i 1.0px 'x' #FFF null true, [$i 2em]; } }",
         "a {\n  b: 1 1px \"x\" #FFF true, [1 2em];\n}\n\n"
         "a {\n  b: 2 1px \"x\" #FFF true, [2 2em];\n}"},
    };
    for (const auto& c : cases) {
        eval::parse_cache::clear_for_testing();
        EXPECT_EQ(compile_text(c.scss, false).summary(), c.expanded) << c.scss;
        EXPECT_EQ(compile_text(c.scss, false).summary(), c.expanded) << c.scss;
    }
}

}  // namespace
}  // namespace lirra
