// Whole compilations of the at-rules that reach the CSS (@media, @supports, @at-root, unknown,
// descriptor and keyframes rules, @extend registration) and of plain-CSS stylesheets, both
// styles, exact CSS or the exact error with its position; unit tables for the query merge, the
// re-read of interpolated queries and keyframe selectors.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "compile_support.h"
#include "eval/at_rules.h"

namespace lirra {
namespace {

using testing::compile_text;

// One table row: a source text and what compiling it must give. Success and failure share one
// string, so no flag is needed to say which is meant. Lines and columns count from 1: in `a {
// @extend .b .c; }` the @extend starts at the fifth character and the error ends in @1:5.
struct Case {
    const char* source;
    const char* expanded;              // the CSS, or "error: <message> @line:column"
    // A null pointer skips the compressed check; an empty string would not, it would compile and
    // expect empty output.
    const char* compressed = nullptr;  // when it is worth checking
};

// Compiles each row on its own and compares whole strings, whitespace included. The checks are
// EXPECT, so a failing row does not hide the rows after it, and the source is printed to tell
// which row failed. The syntax number goes to compile_text unchanged: 0 reads the Sass tables, and
// the plain CSS table passes 2.
void run(std::span<const Case> cases, int syntax = 0) {
    for (const Case& c : cases) {
        EXPECT_EQ(compile_text(c.source, false, syntax).summary(), c.expanded) << c.source;
        if (c.compressed) {
            EXPECT_EQ(compile_text(c.source, true, syntax).summary(), c.compressed) << c.source;
        }
    }
}

// A @media inside a style rule moves out and takes a copy of that rule with it, so `color: blue`
// is written in an `a` within the @media. A @media directly inside another is merged with it, and
// the outer block is closed before the merged rule and opened again after it: the row with a, b
// and c writes `@media screen` twice, which keeps x, y and z in source order.
TEST(CompileMedia, BubblingMergingAndFlattening) {
    // Queries that cannot both hold, such as screen and print, leave nothing to write, and a
    // @media without content is dropped too. Inside a keyframe block the @media neither moves nor
    // takes a selector; its declarations stay directly in it. The blank lines are part of what is
    // checked: in this table the pieces split from one source rule follow on the next line, while
    // separate top-level rules have a blank line between them.
    const Case cases[] = {
        {"a { color: red; @media screen { color: blue } }",
         "a {\n  color: red;\n}\n@media screen {\n  a {\n    color: blue;\n  }\n}",
         "a{color:red}@media screen{a{color:blue}}"},
        {"@media screen { color: red }", "error: expected \"{\". @1:1"},
        {"@foo { @media screen { x: y } }", "@foo {\n  @media screen {\n    x: y;\n  }\n}"},
        {"@media screen { @media print { a { x: y } } }", ""},
        {"@media screen { @media not screen { a { x: y } } }", ""},
        {"@media not screen { @media print { a { x: y } } }",
         "@media print {\n  a {\n    x: y;\n  }\n}"},
        {"@media screen { a { x: 1 } @media (min-width: 1px) { b { y: 2 } } c { z: 3 } }",
         "@media screen {\n  a {\n    x: 1;\n  }\n}\n@media screen and (min-width: 1px) {\n  b {\n"
         "    y: 2;\n  }\n}\n@media screen {\n  c {\n    z: 3;\n  }\n}",
         "@media screen{a{x:1}}@media screen and (min-width: 1px){b{y:2}}@media screen{c{z:3}}"},
        // An enclosing "or" query cannot be merged: the inner rule stays inside.
        {"@media (a) or (b) { @media screen { x { y: z } } }",
         "@media (a) or (b) {\n  @media screen {\n    x {\n      y: z;\n    }\n  }\n}"},
        {"@media screen { @media (min-width: 1px) { } }", ""},
        {"@media screen { }", ""},
        {"a { @media screen { x: y } b { @media print { c: d } } }",
         "@media screen {\n  a {\n    x: y;\n  }\n}\n@media print {\n  a b {\n    c: d;\n  }\n}"},
        // Another at-rule between two @media rules keeps the merged inner rule inside itself.
        {"@media screen { @supports (a: b) { @media (min-width: 1px) { a { x: y } } } }",
         "@media screen {\n  @supports (a: b) {\n    @media screen and (min-width: 1px) {\n"
         "      a {\n        x: y;\n      }\n    }\n  }\n}"},
        {"@media a { x { y: z } } @media b { x { y: z } } c { d: e }",
         "@media a {\n  x {\n    y: z;\n  }\n}\n\n@media b {\n  x {\n    y: z;\n  }\n}\n\nc {\n"
         "  d: e;\n}",
         "@media a{x{y:z}}@media b{x{y:z}}c{d:e}"},
        {"@keyframes k { from { @media print { x: y } } }",
         "@keyframes k {\n  from {\n    @media print {\n      x: y;\n    }\n  }\n}"},
    };
    run(cases);
}

// The text of a query built with #{} exists only after evaluation and is read then, so its errors
// point at the start of the @media rule, @1:1, not at a place inside the string. Reading also
// normalises: `AND` comes out as `and`, and `(not (color))` loses its outer parentheses, while a
// group like `(a, b)` passes through as written.
TEST(CompileMedia, QueryTexts) {
    // Compressed output drops the space after a closing parenthesis but keeps the one before an
    // opening parenthesis, hence `not (color)and (x)`: `and(` would read as a function, and `(a)
    // and(b)` is itself refused here. In the `(a) or #{1}` row the inner interpolation gives the
    // text `(a) or 1`, and 1 is no condition in parentheses. A map has no CSS text, so `#{(a: b)}`
    // fails with the value error, not with a query error.
    const Case cases[] = {
        {"@media #{\"screen, print\"} { a { x: y } }",
         "@media screen, print {\n  a {\n    x: y;\n  }\n}", "@media screen,print{a{x:y}}"},
        {"@media #{\"(a) and (b) or (c)\"} { a { x: y } }", "error: expected no more input. @1:1"},
        {"@media #{\"(a) and(b)\"} { a { x: y } }", "error: Expected whitespace. @1:1"},
        {"@media #{\"screen and color\"} { a { x: y } }", "error: expected \")\". @1:1"},
        {"@media #{\"screen or (color)\"} { a { x: y } }", "error: expected \"and\". @1:1"},
        {"@media #{\"(a) or #{1}\"} { a { x: y } }",
         "error: expected media condition in parentheses. @1:1"},
        // The interpolated and the literal query give the same CSS.
        {"@media #{\"not (color) and (x)\"} { a { x: y } }",
         "@media not (color) and (x) {\n  a {\n    x: y;\n  }\n}", "@media not (color)and (x){a{x:y}}"},
        {"@media not (color) and (x) { a { x: y } }",
         "@media not (color) and (x) {\n  a {\n    x: y;\n  }\n}", "@media not (color)and (x){a{x:y}}"},
        {"@media #{\"only screen\"} and (color) { a { x: y } }",
         "@media only screen and (color) {\n  a {\n    x: y;\n  }\n}"},
        {"@media #{\"(a) AND (b)\"} { a { x: y } }", "@media (a) and (b) {\n  a {\n    x: y;\n  }\n}"},
        {"@media #{\"(not (color))\"} { a { x: y } }", "@media not (color) {\n  a {\n    x: y;\n  }\n}"},
        {"@media #{\"(a, b)\"} { a { x: y } }", "@media (a, b) {\n  a {\n    x: y;\n  }\n}"},
        {"$w: 100px; @media screen and (min-width: $w) { a { x: y } }",
         "@media screen and (min-width: 100px) {\n  a {\n    x: y;\n  }\n}"},
        {"@media (100px < width <= 200px) { a { x: y } }",
         "@media (100px < width <= 200px) {\n  a {\n    x: y;\n  }\n}"},
        {"@media (#{\"a\"}: #{\"b\"}) { a { x: y } }", "@media (a: b) {\n  a {\n    x: y;\n  }\n}"},
        {"@media #{(a: b)} { a { x: y } }", "error: (a: b) isn't a valid CSS value. @1:1"},
    };
    run(cases);
}

// An interpolated query list is read again by its evaluated text, and the reading is kept for the
// next list of the same text: a breakpoint mixin given texts that differ only by a space, a case
// or a comma reaches each one as its own, and a text that does not read fails again on the next
// compilation.
TEST(CompileMedia, QueryTextsReadAgainKeepTheirOwnReading) {
    const Case cases[] = {
        {"@mixin m($q) { @media #{$q} { a { x: y } } }\n"
         "@include m(\"screen, print\"); @include m(\"screen,print\");\n"
         "@include m(\"screen print\");\n"
         "@include m(\"(a) AND (b)\"); @include m(\"(a) and (b), (c)\"); @include m(\"(a)\");",
         "@media screen, print {\n  a {\n    x: y;\n  }\n}\n\n"
         "@media screen, print {\n  a {\n    x: y;\n  }\n}\n\n"
         "@media screen print {\n  a {\n    x: y;\n  }\n}\n\n"
         "@media (a) and (b) {\n  a {\n    x: y;\n  }\n}\n\n"
         "@media (a) and (b), (c) {\n  a {\n    x: y;\n  }\n}\n\n"
         "@media (a) {\n  a {\n    x: y;\n  }\n}",
         "@media screen,print{a{x:y}}@media screen,print{a{x:y}}@media screen print{a{x:y}}"
         "@media(a)and (b){a{x:y}}@media(a)and (b),(c){a{x:y}}@media(a){a{x:y}}"},
        {"@mixin m($q) { @media #{$q} { a { x: y } } }\n"
         "@include m(\"print\"); @include m(\"screen or (color)\");",
         "error: expected \"and\". @1:16"},
        {"$q: \"only screen\"; @media #{$q} and (color) { @media #{$q} { a { x: y } } }",
         "@media only screen and (color) {\n  a {\n    x: y;\n  }\n}"},
    };
    // Both rounds run in one process, so the second one meets what the first left behind and must
    // still give the same CSS and the same error.
    for (int round = 0; round < 2; ++round) run(cases);
}

// Like @media, a @supports moves out of a style rule with a copy of that rule inside it, and is
// dropped when it has no content.
TEST(CompileSupports, ConditionTexts) {
    // Grouping must survive: CSS does not let `and` and `or` mix at one level, so the parentheses
    // around `(c: d) or (e: f)` have to stay, while the plain chain of three `and` conditions must
    // not gain any. The line break and spaces inside the --x value shrink to one space.
    const Case cases[] = {
        {"@supports (display: grid) { a { b: c } }",
         "@supports (display: grid) {\n  a {\n    b: c;\n  }\n}"},
        {"a { x: 1; @supports (d: e) { y: 2 } }",
         "a {\n  x: 1;\n}\n@supports (d: e) {\n  a {\n    y: 2;\n  }\n}"},
        {"@supports (--x: a\n   b) { a { x: y } }", "@supports (--x: a b) {\n  a {\n    x: y;\n  }\n}"},
        {"@supports (a: b) and ((c: d) or (e: f)) { a { x: y } }",
         "@supports (a: b) and ((c: d) or (e: f)) {\n  a {\n    x: y;\n  }\n}"},
        {"@supports not ((a: b) and (c: d)) { a { x: y } }",
         "@supports not ((a: b) and (c: d)) {\n  a {\n    x: y;\n  }\n}"},
        {"@supports (a: b) and (c: d) and (e: f) { a { x: y } }",
         "@supports (a: b) and (c: d) and (e: f) {\n  a {\n    x: y;\n  }\n}"},
        {"@supports selector(a > b) { a { x: y } }",
         "@supports selector(a > b) {\n  a {\n    x: y;\n  }\n}"},
        {"@supports (a: b) {}", ""},
    };
    run(cases);
}

// Without a query, @at-root leaves the style rules only. `with` lists the kinds to keep and
// `without` the kinds to leave, so `(with: media)` also drops an enclosing @supports or style
// rule, while `(without: media)` keeps the enclosing `a` and writes it again around `color: red`.
// The keyword itself may be in capitals, as `WITH` shows.
TEST(CompileAtRoot, QueriesAndPlacement) {
    // Once the style rule is left, a bare declaration has nothing to belong to, so `(without:
    // rule) { color: red }` is an error and not empty output. `(without: supports rule)` names two
    // kinds: of @media, @supports and .x only the @media remains. When declarations follow an
    // @at-root, the parent rule is written a second time, so that z still comes after c.
    const Case cases[] = {
        {"a { @at-root b { x: 1 } }", "b {\n  x: 1;\n}", "b{x:1}"},
        {"a { @at-root (without: rule) { color: red } }",
         "error: Declarations may only be used within style rules. @0:0"},
        {"@media screen { a { @at-root (without: media) { color: red } } }",
         "a {\n  color: red;\n}"},
        {"@media screen { @supports (x: y) { @at-root (with: media) { b { x: 1 } } } }",
         "@media screen {\n  b {\n    x: 1;\n  }\n}"},
        {"@media screen { a { @at-root (WITH: media) { b { x: 1 } } } }",
         "@media screen {\n  b {\n    x: 1;\n  }\n}"},
        // Names compare case-sensitively: "MEDIA" lists nothing, so everything is left.
        {"@media screen { a { @at-root (with: MEDIA) { b { x: 1 } } } }", "b {\n  x: 1;\n}"},
        // Excluding nothing evaluates in place, in the current scope.
        {"@at-root (with: rule) { $v: 1 !default; } a { b: $v }", "a {\n  b: 1;\n}"},
        {"a { @at-root { } }", ""},
        // Through an unknown at-rule, which keeps no context: the nodes still leave the @media.
        {"@media screen { @foo { @at-root (without: media) { b { c: d } } } }",
         "@media screen {\n  @foo {}\n}\nb {\n  c: d;\n}"},
        {"a { x: 1; @at-root c { y: 2 } z: 3 }",
         "a {\n  x: 1;\n}\nc {\n  y: 2;\n}\n\na {\n  z: 3;\n}"},
        // Rules lifted out of @media keep one blank line between them at the top level, and
        // none inside the block of an at-rule that stays.
        {"@media screen { @at-root (without: media) { .b { c: d } .c { e: f } } }",
         ".b {\n  c: d;\n}\n\n.c {\n  e: f;\n}", ".b{c:d}.c{e:f}"},
        {"@media screen { @at-root (without: media) { .b { c: d } @media print { .p { q: r } } } }",
         ".b {\n  c: d;\n}\n\n@media print {\n  .p {\n    q: r;\n  }\n}"},
        {"@supports (a: b) { @media print { @at-root (without: media) { .b { c: d } .c { e: f } } } }",
         "@supports (a: b) {\n  .b {\n    c: d;\n  }\n  .c {\n    e: f;\n  }\n}"},
        {"@media print { @supports (a: b) { .x { @at-root (without: supports rule) { .b { c: d } "
         ".c { e: f } } } } }",
         "@media print {\n  .b {\n    c: d;\n  }\n  .c {\n    e: f;\n  }\n}"},
    };
    run(cases);
}

// The kinds of at-rule treat an enclosing style rule differently: @page moves out with a copy of
// `a` inside it, @font-face moves out with its declarations alone, and the blockless `@foo bar;`
// stays where it is. A @charset is dropped at the top level but kept inside a rule.
TEST(CompileAtRules, UnknownKeyframesAndDescriptors) {
    // Whether a rule holds keyframes depends on its evaluated name: `#{"-moz-keyframes"}` accepts
    // 10% as a block selector, while `#{"frames"}` holds ordinary style rules. In `@function
    // --f()` a property with an interpolated name is evaluated, so 1px + 2px gives 3px and a
    // nested block gives font-a and font-b, but `result` keeps its text, even the space after its
    // colon in compressed output. The undefined $q is reported at column 21, where the variable
    // starts inside its #{}.
    const Case cases[] = {
        {"a { @page { margin: 0 } }", "@page {\n  a {\n    margin: 0;\n  }\n}"},
        {"a { @font-face { font-family: x } }", "@font-face {\n  font-family: x;\n}"},
        {"@font-face { font: { family: x; weight: 1 } src: url(a) }",
         "@font-face {\n  font-family: x;\n  font-weight: 1;\n  src: url(a);\n}",
         "@font-face{font-family:x;font-weight:1;src:url(a)}"},
        {"@charset \"UTF-8\";", ""},
        {"a { @charset \"x\"; }", "a {\n  @charset \"x\";\n}"},
        {"@foo bar; a { @foo bar; }", "@foo bar;\n\na {\n  @foo bar;\n}", "@foo bar;a{@foo bar}"},
        {"@keyframes k { from { a { x: 1 } } }",
         "error: Style rules may not be used within keyframe blocks. @1:23"},
        {"@keyframes k { from, 50% { x: 1 } to { y: 2 } }",
         "@keyframes k {\n  from, 50% {\n    x: 1;\n  }\n  to {\n    y: 2;\n  }\n}",
         "@keyframes k{from,50%{x:1}to{y:2}}"},
        {"@keyframes k {}", "@keyframes k {}", "@keyframes k{}"},
        {"@-webkit-keyframes spin { from { x: 1 } }",
         "@-webkit-keyframes spin {\n  from {\n    x: 1;\n  }\n}"},
        {"@#{\"-moz-keyframes\"} spin { 10% { x: 1 } }",
         "@-moz-keyframes spin {\n  10% {\n    x: 1;\n  }\n}"},
        {"@#{\"frames\"} x { a { b: c } }", "@frames x {\n  a {\n    b: c;\n  }\n}"},
        {"@keyframes k { -50% { x: 1 } }", "error: Expected number. @0:0"},
        {"@keyframes k { 50 { x: 1 } }", "error: expected \"%\". @0:0"},
        {"$p: margin; @function --f() { #{$p}: 1px + 2px; }", "@function --f() {\n  margin: 3px;\n}",
         "@function --f(){margin:3px}"},
        {"$p: font; @function --f() { #{$p}: { a: 1; b: 2 } }",
         "@function --f() {\n  font-a: 1;\n  font-b: 2;\n}"},
        {"@function --f(--x) { result: calc(var(--x) * 2); }",
         "@function --f(--x) {\n  result: calc(var(--x) * 2);\n}",
         "@function --f(--x){result: calc(var(--x) * 2)}"},
        {"@function --f() { #{$q}: 1; }", "error: Undefined variable. @1:21"},
    };
    run(cases);
}

// A target is one simple selector, or several separated by commas. `.b .c` and `> .b` are refused
// as complex, `.b.c` as compound, and an empty place in the list as a missing selector. An
// @at-root that leaves the style rule also takes away the rule that would do the extending, so the
// @extend inside it fails at column 32, where it stands.
TEST(CompileExtend, ChecksAndRegistration) {
    const Case cases[] = {
        {"a { @extend .b .c; }", "error: complex selectors may not be extended. @1:5"},
        {"a { @extend > .b; }", "error: complex selectors may not be extended. @1:5"},
        {"a { @extend ,.b; }", "error: expected selector. @1:5"},
        {"a { @extend ; }", "error: expected selector. @1:5"},
        {"a { @extend .b.c; }", "error: compound selectors may no longer be extended. @1:5"},
        {"@extend .b;", "error: @extend may only be used within style rules. @0:0"},
        {"a { @at-root (without: rule) { @extend .b; } }",
         "error: @extend may only be used within style rules. @1:32"},
        // Optional targets found nowhere: the rule (without declarations) writes nothing.
        {"a { @extend .b, .c !optional; }", ""},
    };
    run(cases);
    testing::Compiled c = compile_text("a { @extend .b.c; }");
    EXPECT_NE(c.report.find("Consider `@extend a, :hover` instead."), std::string::npos) << c.report;
}

// Plain CSS keeps nested rules nested, and `&` is written as it stands, not replaced by the parent
// selector. The depth matters for @media: in a top-level rule it moves out with a copy of the
// rule, but in `a { b { @media print` it stays in place.
TEST(CompilePlainCss, StylesheetsAndRules) {
    // A placeholder fails at the start of a compound selector, alone or after `>`, yet passes in
    // `a%p` and `:is(%p)`. A leading combinator fails at the top level but not inside @media.
    // Empty @media and @supports rules vanish, while an empty @foo or @keyframes is still written.
    // @charset is dropped at the top level, as @CHARSET too, and kept inside @media. Compressed
    // output turns `url(b.css)` in an @import into a quoted string.
    const Case cases[] = {
        {"> a { x: y }", "error: Top-level leading combinators aren't allowed in plain CSS. @0:0"},
        {"@media x { > a { b: c } }", "@media x {\n  > a {\n    b: c;\n  }\n}"},
        {"a + { x: y }", "error: expected selector. @0:0"},
        {"%p { x: y }", "error: Placeholder selectors aren't allowed in plain CSS. @0:0"},
        {"a > %p { x: y }", "error: Placeholder selectors aren't allowed in plain CSS. @0:0"},
        {"a%p { x: y } :is(%p) { x: y }", "a%p {\n  x: y;\n}\n\n:is(%p) {\n  x: y;\n}"},
        {"&-x { x: y }", "error: Parent selectors can't have suffixes in plain CSS. @0:0"},
        {"&x { x: y }", "error: Parent selectors can't have suffixes in plain CSS. @0:0"},
        {"& x { y: z } &:hover { a: b }", "& x {\n  y: z;\n}\n\n&:hover {\n  a: b;\n}"},
        {"a, , b { x: y }", "a, b {\n  x: y;\n}"},
        {"a { color: red; @media print { b: c } }",
         "a {\n  color: red;\n}\n@media print {\n  a {\n    b: c;\n  }\n}",
         "a{color:red}@media print{a{b:c}}"},
        {"a { @media print { b: c } }", "@media print {\n  a {\n    b: c;\n  }\n}"},
        {"a { @foo {} } b { @media print {} } c { @supports (x: y) {} }", "@foo {}"},
        {"a { @keyframes k { from { b: c } } }", "@keyframes k {\n  from {\n    b: c;\n  }\n}"},
        {"a { b { c: d } } x { y {} }", "a {\n  b {\n    c: d;\n  }\n}"},
        {"a { b { @media print { c: d } } }",
         "a {\n  b {\n    @media print {\n      c: d;\n    }\n  }\n}"},
        {"a { --x: { a: b }; y: z !important }", "a {\n  --x: { a: b };\n  y: z !important;\n}"},
        {"@import \"foo\";", "@import \"foo\";", "@import\"foo\""},
        {"@import url(b.css) screen, print and (color); a { x: y }",
         "@import url(b.css) screen, print  and (color);\na {\n  x: y;\n}",
         "@import\"b.css\"screen, print  and (color);a{x:y}"},
        {"@import \"a.css\" supports(display: grid);", "@import \"a.css\" supports(display: grid);"},
        {"@import url() layer(x);", "@import url() layer(x);", "@import\"\"layer(x)"},
        {"a { @import \"x.css\"; }", "a {\n  @import \"x.css\";\n}"},
        {"@charset \"UTF-8\"; @CHARSET \"x\"; @media print { @charset \"y\"; }",
         "@media print {\n  @charset \"y\";\n}"},
        {"@media print {} @supports (display: grid) {} @foo x {} @keyframes k {}",
         "@foo x {}\n\n@keyframes k {}"},
        {"@foo bar;", "@foo bar;"},
        // A top-level declaration in plain CSS has no rule to belong to, so it produces nothing.
        {"color: red;", ""},
        {"@keyframes k { from { a { b: c } } }",
         "error: Style rules may not be used within keyframe blocks. @1:23"},
        {"@font-feature-values F { @swash { a: b } }",
         "@font-feature-values F {\n  @swash {\n    a: b;\n  }\n}"},
        {"/* c */ a { x: y }", "/* c */\na {\n  x: y;\n}"},
    };
    run(cases, 2);
}

// Nesting beyond what the stack allows must come back as an ordinary error instead of ending the
// process. Three kinds of at-rule run in both syntaxes, six compilations in all.
TEST(CompileLimits, DeeplyNestedAtRulesOverflowTheStack) {
    for (int syntax : {0, 2}) {
        for (const char* open : {"@media a {", "@foo {", "@supports (x: y) {"}) {
            std::string s;
            // The text has 1500 openers, one small rule and exactly 1500 closing braces. It is
            // therefore balanced, and a missing brace cannot be the cause of the failure.
            for (int i = 0; i < 1500; ++i) s += open;
            s += "x { y: z }";
            s.append(1500, '}');
            // Only the message is compared, so the position reported for an overflow is left open.
            // A failure prints the at-rule but not the syntax number.
            EXPECT_EQ(compile_text(s, false, syntax).message, "Stack Overflow") << open;
        }
    }
}

// ---- Units ----------------------------------------------------------------------------------

eval::MediaQuery query(const char* text) {
    // The text has to be a readable query. If it is not, the failure is recorded with the text and
    // a default query is returned, so value() is not called on an error and the caller's own
    // comparison still runs.
    Result<eval::MediaQuery> q = eval::read_media_query_text(text);
    EXPECT_TRUE(q) << text;
    return q ? q.value() : eval::MediaQuery{};
}

// Turns the three outcomes of a merge into one string that a table can hold. No list means that
// the pair cannot be written as one query, an empty list means that the two can never match
// together, and otherwise the merged text comes back in expanded form. The first two must stay
// apart: in the @media tests above, one leaves the inner rule nested and the other removes it.
std::string merged(const char* outer, const char* inner) {
    std::vector<eval::MediaQuery> a{query(outer)}, b{query(inner)};
    std::optional<std::vector<eval::MediaQuery>> m = eval::merge_media_queries(a, b);
    if (!m) return "unrepresentable";
    if (m->empty()) return "empty";
    return eval::join_media_queries(*m, false);
}

TEST(MediaQueryMerge, Pairs) {
    struct M {
        const char* outer;
        const char* inner;
        const char* result;
    };
    // `not screen` with `print` gives `print`, because print already excludes screens. `not
    // screen` with `screen` is empty, but once the negated side has `(color)` a screen without
    // colour could match both, and the merge reports that as unrepresentable. `all` gives way to
    // the other side and leaves `(color)` alone. Types compare without regard to case and the
    // outer spelling is kept, as `SCREEN and (x)` shows.
    const M cases[] = {
        {"screen", "(min-width: 10px)", "screen and (min-width: 10px)"},
        {"screen", "print", "empty"},
        {"not screen", "print", "print"},
        {"not screen", "screen", "empty"},
        {"not screen and (color)", "screen", "unrepresentable"},
        {"not screen", "not print", "unrepresentable"},
        {"not screen and (color)", "not screen", "not screen and (color)"},
        {"all", "(color)", "(color)"},
        {"all and (color)", "screen", "screen and (color)"},
        {"(a) or (b)", "screen", "unrepresentable"},
        {"SCREEN", "screen and (x)", "SCREEN and (x)"},
        {"only screen", "screen", "only screen"},
        {"(a)", "(b)", "(a) and (b)"},
        {"not all", "screen", "unrepresentable"},
    };
    // The order of the arguments matters, since the outer query comes first in the result: `(a)`
    // with `(b)` gives `(a) and (b)`.
    for (const M& c : cases) EXPECT_EQ(merged(c.outer, c.inner), c.result) << c.outer << " / " << c.inner;
}

TEST(MediaQueryText, ReReadPieces) {
    struct R {
        const char* text;
        const char* result;  // the query written back, or "error: <message>"
    };
    // Each text is read and written back, which shows what reading changes. `(not (color))` loses
    // its outer parentheses, while `((color))` and `(NOT (color))` come back untouched, capitals
    // included. One level may use `and` or `or` but not both, so in `(a) and (b) or (c)` reading
    // stops after `(b)` and the rest counts as leftover input. A lone `not` comes back unchanged
    // instead of failing.
    const R cases[] = {
        {"only screen and (color)", "only screen and (color)"},
        {"(a) AND (b)", "(a) and (b)"},
        {"(a) or (b) or (c)", "(a) or (b) or (c)"},
        {"(a) and (b) or (c)", "error: expected no more input."},
        {"(a) xor (b)", "error: expected no more input."},
        {"(a) and(b)", "error: Expected whitespace."},
        {"(a) and x", "error: expected media condition in parentheses."},
        {"screen and color", "error: expected \")\"."},
        {"screen or (color)", "error: expected \"and\"."},
        {"not (color) and (x)", "not (color) and (x)"},
        {"(not (color))", "not (color)"},
        {"((color))", "((color))"},
        {"(NOT (color))", "(NOT (color))"},
        {"not", "not"},
        {"(a (b)", "error: expected \")\"."},
    };
    for (const R& c : cases) {
        Result<eval::MediaQuery> q = eval::read_media_query_text(c.text);
        // The writer takes a list, so the one query is viewed in place as a span of length 1; q
        // stays alive until the text has been built.
        std::string got = q ? eval::join_media_queries(std::span(&q.value(), 1), false)
                            : "error: " + q.error().message;
        EXPECT_EQ(got, c.result) << c.text;
    }
    std::u32string text = U"(a (b) c) d";
    size_t pos = 0;
    std::span<const char32_t> chars(text.data(), text.size());
    // The group ends at the matching parenthesis, not at the first closing one. In `(a (b) c) d`
    // the parenthesis at index 5 closes the inner group and the one at index 8 closes the outer,
    // so pos ends at 9, on the space before d.
    Result<std::string> group = eval::read_parenthesized_group(chars, chars.size(), pos);
    ASSERT_TRUE(group);
    EXPECT_EQ(group.value(), "(a (b) c)");
    EXPECT_EQ(pos, 9u);
    // This writer puts `and` between the conditions even though the query was read with `or`, so
    // its text is not a faithful copy of the query; join_media_queries gives that.
    EXPECT_EQ(eval::media_queries_conjunction_text(std::vector{query("(a) or (b)")}, false),
              "(a) and (b)");
}

// Runs each list through both writers. Their results differ just where a query was read with `or`,
// so the rows without one expect the same text twice.
TEST(MediaQueryText, ListsWrittenIntoOneText) {
    struct L {
        std::vector<const char*> queries;
        bool compressed;
        const char* joined;
        const char* conjunction;  // every query's conditions read as joined by "and"
    };
    // Compression shortens the separator between queries to a bare comma and drops the space after
    // `(a)`, but keeps the space before `(b)`. An empty list gives an empty text with no stray
    // separator.
    const L cases[] = {
        {{"(a) or (b)", "screen and (c)"}, false, "(a) or (b), screen and (c)",
         "(a) and (b), screen and (c)"},
        {{"(a) or (b)", "screen and (c)"}, true, "(a)or (b),screen and (c)",
         "(a)and (b),screen and (c)"},
        {{"print", "not screen and (x)", "(y)"}, false, "print, not screen and (x), (y)",
         "print, not screen and (x), (y)"},
        {{"(min-width: 1px)"}, false, "(min-width: 1px)", "(min-width: 1px)"},
        {{}, false, "", ""},
    };
    for (const L& c : cases) {
        std::vector<eval::MediaQuery> list;
        for (const char* q : c.queries) list.push_back(query(q));
        EXPECT_EQ(eval::join_media_queries(list, c.compressed), c.joined) << c.joined;
        EXPECT_EQ(eval::media_queries_conjunction_text(list, c.compressed), c.conjunction)
            << c.joined;
    }
    // Appended after a text that ends in ")", a query still opens with its own words.
    std::string out = "(x)";
    // The function adds no separator of its own, so a caller that wants a space or comma before
    // the query has to write it first. The space left out before `or` follows the query's own
    // `(a)`.
    eval::append_text_parts(out, query("(a) or (b)"), true);
    EXPECT_EQ(out, "(x)(a)or (b)");
}

TEST(KeyframeSelectors, Texts) {
    struct K {
        const char* text;
        const char* result;  // joined by "|", or "error: <message>"
    };
    // Keywords come back in lower case and escapes are resolved first: `\66` is the letter f, so
    // `\66rom` reads as from. Numbers keep their spelling, as `+50%` and `1.5e2%` show, but a
    // minus sign is refused and the percent sign is required. A trailing comma promises another
    // selector, so `10%,` fails as a missing number.
    const K cases[] = {
        {"from, 50%, TO", "from|50%|to"},
        {"+50%", "+50%"},
        {"1.5e2%", "1.5e2%"},
        {"\\66rom", "from"},
        {"-50%", "error: Expected number."},
        {"50", "error: expected \"%\"."},
        {"1e%", "error: Expected digit."},
        {"10% 20%", "error: expected no more input."},
        {"10%,", "error: Expected number."},
        {"tomorrow", "error: Expected \"to\" or \"from\""},
        {"middle", "error: Expected \"to\" or \"from\"."},
    };
    for (const K& c : cases) {
        Result<std::vector<std::string>> r = eval::parse_keyframe_selector(c.text);
        std::string got;
        if (!r) {
            got = "error: " + r.error().message;
        } else {
            // The bar is not the comma of the source, so the result shows where the text was
            // really split: `from, 50%, TO` must give three pieces.
            for (size_t i = 0; i < r.value().size(); ++i) got += (i ? "|" : "") + r.value()[i];
        }
        EXPECT_EQ(got, c.result) << c.text;
    }
    // A vendor prefix and the letter case do not matter, but what remains must be the whole word:
    // `keyframe` is one letter short and `xkeyframes` has a letter in front without being a
    // prefix.
    EXPECT_TRUE(eval::is_keyframes_name("-webkit-keyframes"));
    EXPECT_TRUE(eval::is_keyframes_name("KEYFRAMES"));
    EXPECT_FALSE(eval::is_keyframes_name("keyframe"));
    EXPECT_FALSE(eval::is_keyframes_name("xkeyframes"));
}

}  // namespace
}  // namespace lirra
