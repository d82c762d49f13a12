// Whole compilations of small stylesheets: nested style rules, declarations and variables in,
// exact CSS (both styles) or the exact error with its position out.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "compile_support.h"
#include "driver/driver.h"

namespace lirra {
namespace {

using testing::compile_text;

// A row with two strings checks the expanded style alone; a third string adds a compressed check
// of the same source.
struct Case {
    const char* scss;
    // An empty string here is a real expectation: the compilation succeeds and writes nothing, as
    // for "a { b {} }". The text is compared whole, so an error row also fixes its "@line:column"
    // part, including the rows that expect "@0:0".
    const char* expanded;        // the CSS, or "error: <message> @line:column"
    // The null default marks "not checked" and differs from "", which would demand empty
    // compressed output.
    const char* compressed = nullptr;  // when it is worth checking
};

// CSS and errors go through the same comparison, because summary() gives either one as text. The
// expectations don't abort, so a failing row is reported with its source and the rows after it
// still run. The syntax number is handed to compile_text unchanged; the indented test passes 1.
void run(std::span<const Case> cases, int syntax = 0) {
    for (const Case& c : cases) {
        EXPECT_EQ(compile_text(c.scss, false, syntax).summary(), c.expanded) << c.scss;
        // This tests the pointer and not the text. The compressed style is compiled on its own
        // from the source, not derived from the expanded result.
        if (c.compressed) {
            EXPECT_EQ(compile_text(c.scss, true, syntax).summary(), c.compressed) << c.scss;
        }
    }
}

// The parent varies slowest in a combined list: ".a, .b" around "&:hover, &-x" gives .a:hover,
// .a-x, .b:hover, .b-x. With "& &" each "&" runs through the parents by itself, so two parents
// give four selectors. Inside a pseudo-class the whole parent list is put in once, which is why
// ":is(&)" stays one selector.
TEST(CompileStyleRules, NestingAndParentSelectors) {
    // Close variants stand side by side on purpose. "NTH-child( 2N + 1 )" only loses its outer
    // spaces, while "nth-child( 2N + 1 )" is written as 2n+1. A line break after a comma survives
    // in the expanded style, where "a { b,\n c" breaks before "a c", and goes in the compressed
    // one. In "a > { color: red; b ... }" the rule ending in a combinator loses its own
    // declaration but still serves as the parent of b.
    const Case cases[] = {
        {"a { b { c: d } }", "a b {\n  c: d;\n}", "a b{c:d}"},
        {"$w: 1px; a { &:hover { x: $w } }", "a:hover {\n  x: 1px;\n}", "a:hover{x:1px}"},
        {"a { x: 1 } b { y: 2 }", "a {\n  x: 1;\n}\n\nb {\n  y: 2;\n}", "a{x:1}b{y:2}"},
        {"a, b { & & { x: y } }", "a a, a b, b a, b b {\n  x: y;\n}", "a a,a b,b a,b b{x:y}"},
        {".a, .b { :is(&) { x: y } }", ":is(.a, .b) {\n  x: y;\n}", ":is(.a,.b){x:y}"},
        {"a   >b { x: y }", "a > b {\n  x: y;\n}", "a>b{x:y}"},
        {"a:not(.b, .c) { x: y }", "a:not(.b, .c) {\n  x: y;\n}", "a:not(.b,.c){x:y}"},
        {"a { & + & { x: y } }", "a + a {\n  x: y;\n}"},
        {".a, .b { .c & { x: y } }", ".c .a, .c .b {\n  x: y;\n}"},
        {".a { :not(&) { x: y } }", ":not(.a) {\n  x: y;\n}"},
        {".a, .b { .c, .d { x: y } }", ".a .c, .a .d, .b .c, .b .d {\n  x: y;\n}"},
        {".a, .b { &:hover, &-x { x: y } }", ".a:hover, .a-x, .b:hover, .b-x {\n  x: y;\n}"},
        {"a > { b { x: y } }", "a > b {\n  x: y;\n}"},
        {"& { x: y }", "& {\n  x: y;\n}"},
        {"a,\n b { x: y }", "a,\nb {\n  x: y;\n}", "a,b{x:y}"},
        {"a { b,\n c { x: y } }", "a b,\na c {\n  x: y;\n}"},
        {".a { &.b { c { x: y } } }", ".a.b c {\n  x: y;\n}"},
        {"a[ data-x = 'y' ] { x: y }", "a[data-x=y] {\n  x: y;\n}"},
        {"a:NTH-child( 2N + 1 ) { x: y }", "a:NTH-child(2N + 1) {\n  x: y;\n}"},
        {"a :nth-child( 2N + 1 ) { x: y }", "a :nth-child(2n+1) {\n  x: y;\n}"},
        // Rule placement: declarations before, between and after a nested rule.
        {"a { x: 1; b { y: 2 } z: 3 }", "a {\n  x: 1;\n}\na b {\n  y: 2;\n}\na {\n  z: 3;\n}",
         "a{x:1}a b{y:2}a{z:3}"},
        {"a { x: 1; y: 2 }", "a {\n  x: 1;\n  y: 2;\n}"},
        {"a {}\nb { x: y }", "b {\n  x: y;\n}"},
        {"a { b {} }", ""},
        // Comments stay among the declarations and between rules.
        {"a {\n  x: 1;\n  /* c */\n  y: 2;\n}", "a {\n  x: 1;\n  /* c */\n  y: 2;\n}"},
        {"a { x: y }\n/* c */\nb { x: y }", "a {\n  x: y;\n}\n\n/* c */\nb {\n  x: y;\n}"},
        {"/*# sourceMappingURL=x.map */\na { x: y }", "a {\n  x: y;\n}"},
        {"a {\n  /*# sourceURL=x */\n  x: y;\n}", "a {\n  x: y;\n}"},
        // Bogus combinators leave the selector out; one ending in a combinator is dropped.
        {"a > > b { x: y }", ""},
        {"a > { color: red; b { x: y } }", "a > b {\n  x: y;\n}"},
        {"a, b > > c { x: y }", "a {\n  x: y;\n}"},
    };
    run(cases);
}

// A rule's nodes are built in the list they end in, around what its parents and the blocks
// before it left there: their order, the blank lines between top-level rules and the empty
// rules that leave nothing.
TEST(CompileStyleRules, NestedRulesTakeTheirPlacesAmongTheOthers) {
    // In the first row the deepest rule comes out first, since neither a nor b has a declaration
    // before its nested block; y and z then each open a rule of their own after it. Rules that
    // come from one top-level rule follow each other without a blank line, except after the
    // @at-root rule, which has one behind it. A rule holding just a comment is written in the
    // expanded style and vanishes in the compressed one.
    const Case cases[] = {
        {"a { b { c { x: 1 } y: 2 } z: 3 }",
         "a b c {\n  x: 1;\n}\na b {\n  y: 2;\n}\na {\n  z: 3;\n}", "a b c{x:1}a b{y:2}a{z:3}"},
        {"@mixin m { c { y: 2 } }\na { x: 1; @include m; z: 3 }",
         "a {\n  x: 1;\n}\na c {\n  y: 2;\n}\na {\n  z: 3;\n}"},
        {"a { x: 1; @media print { y: 2 } z: 3 }",
         "a {\n  x: 1;\n}\n@media print {\n  a {\n    y: 2;\n  }\n}\na {\n  z: 3;\n}"},
        {"a { b { x: 1 } @at-root c { y: 2 } d { z: 3 } }",
         "a b {\n  x: 1;\n}\nc {\n  y: 2;\n}\n\na d {\n  z: 3;\n}"},
        {"a { b { @at-root c { y: 2 } } x: 1 }", "c {\n  y: 2;\n}\n\na {\n  x: 1;\n}"},
        {"a { x: 1 }\nb { c {} d {} }\ne { y: 2 }", "a {\n  x: 1;\n}\n\ne {\n  y: 2;\n}",
         "a{x:1}e{y:2}"},
        {"a { x: 1 }\nb { @at-root {} }\nc { y: 2 }", "a {\n  x: 1;\n}\n\nc {\n  y: 2;\n}"},
        {"a { x: 1 }\nb { @media print { c {} } }\nd { y: 2 }",
         "a {\n  x: 1;\n}\n\nd {\n  y: 2;\n}"},
        {"a { x: 1 } b { /* c */ } d { y: 2 }",
         "a {\n  x: 1;\n}\n\nb { /* c */ }\n\nd {\n  y: 2;\n}", "a{x:1}d{y:2}"},
        {"@supports (x: y) { a { b { x: 1 } c: 2 } d {} e { f: 3 } }",
         "@supports (x: y) {\n  a b {\n    x: 1;\n  }\n  a {\n    c: 2;\n  }\n"
         "  e {\n    f: 3;\n  }\n}"},
    };
    run(cases);
}

// A selector resolved once under its parents may be taken again from before: the same selector
// texts under other parents, other line breaks, within @at-root, below themselves or with bogus
// combinators, compiled in turn forwards and backwards, each give their own CSS.
TEST(CompileStyleRules, SameSelectorsUnderOtherParentsInAnyOrder) {
    // Neighbouring rows share the text ".b" but differ in what surrounds it, so a result kept
    // without its parents or line breaks would show up in the next row. Under "@at-root (without:
    // rule)" a plain .b loses the parent, while "&.b" still resolves to .a.b. The placeholder rows
    // write CSS only where an @extend gives the placeholder a real selector.
    const Case cases[] = {
        {".a { .b { x: y } }", ".a .b {\n  x: y;\n}"},
        {".c { .b { x: y } }", ".c .b {\n  x: y;\n}"},
        {".a, .c { .b { x: y } }", ".a .b, .c .b {\n  x: y;\n}"},
        {".a,\n.c { .b { x: y } }", ".a .b,\n.c .b {\n  x: y;\n}"},
        {".a { .b,\n.d { x: y } }", ".a .b,\n.a .d {\n  x: y;\n}"},
        {".a { &.b { x: y } }", ".a.b {\n  x: y;\n}"},
        {".a { @at-root (without: rule) { .b { x: y } } }", ".b {\n  x: y;\n}"},
        {".a { @at-root (without: rule) { &.b { x: y } } }", ".a.b {\n  x: y;\n}"},
        {".b { x: y }", ".b {\n  x: y;\n}"},
        {".a { .b { .b { x: y } } }", ".a .b .b {\n  x: y;\n}"},
        {".a { %b { x: y } } .q { @extend %b; }", ".a .q {\n  x: y;\n}"},
        {".a { .b%c { x: y } }", ""},
        {".a { > > .b { x: y } }", ""},
        {".a,\n.c { > > .b, .d { x: y } }", ".a .d,\n.c .d {\n  x: y;\n}"},
        {".a { + .b { x: y } }", ".a + .b {\n  x: y;\n}"},
    };
    // Nothing is cleared between rows or rounds, so each compilation runs after all the earlier
    // ones. Rounds 0 and 2 go forwards and round 1 backwards, which lets a row meet what either
    // neighbour left behind.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            // In round 1 the 15 rows are read from index 14 down to 0. The unsigned subtraction
            // can't wrap because i stays below the array's size.
            const Case& c = cases[round == 1 ? std::size(cases) - 1 - i : i];
            // The loop compares the expanded style only and doesn't read a row's compressed field.
            // The round number in the message tells a wrong first result from one that goes wrong
            // on reuse.
            EXPECT_EQ(compile_text(c.scss).summary(), c.expanded) << "round " << round << "\n"
                                                                  << c.scss;
        }
}

// Long selector lists keep the line break before each of their selectors through nesting, a
// nested @media, @extend and a second compilation (taken from before).
TEST(CompileStyleRules, LongListsKeepTheirLineBreaks) {
    std::string parents;
    // Builds the expected selector list: every parent .pN gives "N .c" and, through the @extend,
    // the same selector with .e in its place. The indent is what follows each line break, so the
    // same lambda serves the top level ("") and the inside of @media ("  ").
    auto list = [](const std::string& indent) {
        std::string out;
        for (int i = 0; i < 40; ++i) {
            const std::string p = ".p" + std::to_string(i);
            // True for 3, 6, 9 up to 39. This has to stay the same rule as in the loop that writes
            // the parents below, or the expected text no longer matches the source.
            const bool broken = i > 0 && i % 3 == 0;
            // The first parent gets no separator. For i = 1 the text added is ", .p1 .c, .p1 .e";
            // for i = 3 it is ",\n.p3 .c,\n.p3 .e".
            out += i == 0 ? "" : broken ? ",\n" + indent : ", ";
            // The extended selector takes over the line break of the one it was made from, so a
            // broken parent yields two breaks: one before its .c form and one before its .e form.
            out += p + " .c," + (broken ? "\n" + indent : " ") + p + " .e";
        }
        return out;
    };
    // Here a break stands only before the parent itself. The source has 40 selectors in this list
    // and the result has 80.
    for (int i = 0; i < 40; ++i)
        parents += (i == 0 ? "" : i % 3 == 0 ? ",\n" : ", ") + (".p" + std::to_string(i));
    // The .e rule contains nothing but the @extend, so it adds selectors to the others and leaves
    // no rule of its own in the expected text.
    const std::string scss =
        parents + " { .c { x: y; @media print { u: v } } }\n.e { @extend .c; }\n";
    // The two spaces before the first selector inside @media are written here, because list()
    // indents only after a line break.
    const std::string expected = list("") + " {\n  x: y;\n}\n@media print {\n  " + list("  ") +
                                 " {\n    u: v;\n  }\n}";
    // The second round repeats the same source in the same process and must give the identical
    // text, breaks included.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(compile_text(scss).summary(), expected) << "round " << round;
}

TEST(CompileStyleRules, SelectorErrors) {
    // An error replaces the whole output. In the @each row 'a' and 'a b' are valid, but 'a /'
    // fails and no CSS of the first two is left. The @for row is the counterpart: the same
    // selector passes three times and gives three separate rules.
    const Case cases[] = {
        {"&-x { x: y }",
         "error: A top-level selector may not contain a parent selector with a suffix. @0:0"},
        {"a&b { x: y }",
         "error: \"&\" may only used at the beginning of a compound selector. @0:0"},
        {"a:nth-child(ev) { x: y }", "error: Expected \"even\". @0:0"},
        {"a:nth-child(2n+) { x: y }", "error: Expected a number. @0:0"},
        {"a:is(.b, :not()) { x: y }", "error: expected selector. @0:0"},
        {"a > { &-x { x: y } }",
         "error: Selector \"a >\" can't be used as a parent in a compound selector. @0:0"},
        {"#{'a:hover)'} { x: y }", "error: Unexpected \")\". @0:0"},
        {"a / b { x: y }", "error: expected selector. @0:0"},
        {".1a { x: y }", "error: Expected identifier. @0:0"},
        {"1a { x: y }", "error: expected selector. @0:0"},
        {"a, 1b { x: y }", "error: expected selector. @0:0"},
        {"a:: { x: y }", "error: Expected identifier. @0:0"},
        {"a(b) { x: y }", "error: expected selector. @0:0"},
        {"#{'a[x=)]'} { x: y }", "error: expected \"]\". @0:0"},
        {"a[x~y] { x: y }", "error: expected \"=\". @0:0"},
        {"#{''} { x: y }", "error: expected selector. @0:0"},
        {"#{()} { x: y }", "error: () isn't a valid CSS value. @0:0"},
        // The plain-CSS check points into the source, also through interpolation.
        {"a $b { x: y }", "error: expected selector. @1:3"},
        // A namespace bar stands only after a compound's first name or "*": no combinator is
        // made up between "a|b" and "|c".
        {"a|b|c { x: y }", "error: expected selector. @1:4"},
        {"x, *|a|b { x: y }", "error: expected selector. @1:7"},
        {".a|b { x: y }", "error: expected selector. @1:3"},
        {":is(a|*|b) { x: y }", "error: expected \")\". @1:8"},
        {"ns|a, *|a, |a, *|*, a|*, a > |b, [|c], a[b|c=d], :is(x|y) { x: y }",
         "ns|a, *|a, |a, *|*, a|*, a > |b, [|c], a[b|c=d], :is(x|y) {\n  x: y;\n}"},
        // A text that passed nested is checked again at the top level, and a failed one every time.
        {"a { &-x { x: y } }\n&-x { x: y }",
         "error: A top-level selector may not contain a parent selector with a suffix. @0:0"},
        {"@mixin m($s) { #{$s} { x: y } }\na { @include m('&-x'); }\n@include m('&-x');",
         "error: A top-level selector may not contain a parent selector with a suffix. @0:0"},
        {"@each $s in 'a', 'a b', 'a /' { #{$s} { x: y } }", "error: expected selector. @0:0"},
        {"@for $i from 1 through 3 { a { x: y } }",
         "a {\n  x: y;\n}\n\na {\n  x: y;\n}\n\na {\n  x: y;\n}"},
    };
    run(cases);
}

// An omitted value and an empty one differ: null and the unquoted empty text of "#{''}" drop the
// declaration, and with it the emptied rule, while '' is written as \"\" and [] as []. An empty ()
// is an error. In a custom property only "#{...}" is evaluated, so "$v + 1" stays as text; its
// leading spaces shrink to one and the space before the semicolon stays. Strings are written in
// double quotes unless they contain one.
TEST(CompileDeclarations, ValuesAndNames) {
    const Case cases[] = {
        {"a { b: null; }", ""},
        {"a { b: (); }", "error: () isn't a valid CSS value. @1:5"},
        {"a { b: []; }", "a {\n  b: [];\n}"},
        {"a { b: (c: d); }", "error: (c: d) isn't a valid CSS value. @1:5"},
        {"a { b: 1 (c: d); }", "error: (c: d) isn't a valid CSS value. @1:5"},
        {"a { font: 12px { family: serif; } }", "a {\n  font: 12px;\n  font-family: serif;\n}"},
        {"a { font: { family: serif; size: 1px; } }",
         "a {\n  font-family: serif;\n  font-size: 1px;\n}", "a{font-family:serif;font-size:1px}"},
        {"a { font: { --x: 1; } }",
         "error: Declarations whose names begin with \"--\" may not be nested. @1:13"},
        {"a { font: { --x: { y: 1 } } }",
         "error: Declarations whose names begin with \"--\" may not be nested. @1:13"},
        {"$v: 2; a { --x: #{$v}px; }", "a {\n  --x: 2px;\n}", "a{--x: 2px}"},
        {"a { --x:  $v + 1 ; }", "a {\n  --x: $v + 1 ;\n}"},
        {"b: c;", "error: top-level declarations aren't allowed @1:1"},
        {"--b: c;", "error: top-level declarations aren't allowed @1:1"},
        {"a { b: ''; }", "a {\n  b: \"\";\n}"},
        {"a { b: #{''}; }", ""},
        {"a { #{b}-c: d !important; }", "a {\n  b-c: d !important;\n}", "a{b-c:d!important}"},
        {"a { b: 'x\"y'; c: \"it's\"; }", "a {\n  b: 'x\"y';\n  c: \"it's\";\n}"},
        {"a {\n  x: $nope;\n}", "error: Undefined variable. @2:6"},
    };
    run(cases);
}

// A name's white space at either end goes (ASCII or not), whatever character the name starts
// or ends with, and a nested property's prefix joins the trimmed name.
TEST(CompileDeclarations, NamesLoseTheWhiteSpaceAtTheirEnds) {
    // The doubled backslashes reach the stylesheet as single ones, so "\\9 b" is a tab followed by
    // b, the space merely ending the escape. "\\a" is a line feed and "\\a0" a no-break space, the
    // non-ASCII case. "\\7f" is a control character but not white space, so it stays in the name.
    // Output with a non-ASCII character starts with an @charset line.
    const Case cases[] = {
        {"a { b: c }", "a {\n  b: c;\n}"},
        {"a { #{\" b \"}: c }", "a {\n  b: c;\n}"},
        {"a { #{\"\\9 b\"}-x: c }", "a {\n  b-x: c;\n}"},
        {"a { x#{\"\\a \"}: c }", "a {\n  x: c;\n}"},
        {"a { #{\"\\a0 b\\a0\"}: c }", "a {\n  b: c;\n}"},
        {"a { \xC3\xA9: c }", "@charset \"UTF-8\";\na {\n  \xC3\xA9: c;\n}"},
        {"a { #{\"\xC3\xA9 \"}: c }", "@charset \"UTF-8\";\na {\n  \xC3\xA9: c;\n}"},
        {"a { #{\"\\7f\"}x: c }", "a {\n  \x7Fx: c;\n}"},
        {"a { font: { #{\" family\"}: serif } }", "a {\n  font-family: serif;\n}"},
    };
    run(cases);
}

// Interpolated texts whose pieces interpolate again (through a function), fail half-way, or
// grow long, and the texts written after them.
TEST(CompileInterpolation, NestedFailedAndLongTexts) {
    // In the first row f(1) returns "<1-1>" while the outer string is half built, and its quotes
    // go when it is interpolated. The failure inside f is placed at 1:28, the variable in the
    // function, not at the call. The loop appends two characters 8200 times, hence the length
    // 16400 and the last three characters "bab"; the short "23" after it shows that the long text
    // leaves nothing behind.
    const Case cases[] = {
        {"@function f($x) { @return \"<#{$x}-#{$x}>\"; }\n"
         "a { b: \"[#{f(1)}|#{f(\"two\")}]\"; #{c}-#{f(d)}: e; }",
         "a {\n  b: \"[<1-1>|<two-two>]\";\n  c-<d-d>: e;\n}"},
        {"@function f() { @return \"#{$nope}x\"; } a { b: \"y#{f()}\"; }",
         "error: Undefined variable. @1:28"},
        {"a { #{c}-#{$nope}: e; }", "error: Undefined variable. @1:12"},
        {"a { b: \"#{1px + 2px}\" #{1 2}#{3}; }", "a {\n  b: \"3px\" 1 23;\n}"},
        {"$s: \"\"; @for $i from 1 through 8200 { $s: \"#{$s}ab\"; }\n"
         "a { b: str-length($s) str-slice($s, -3); c: \"#{2}#{3}\"; }",
         "a {\n  b: 16400 \"bab\";\n  c: \"23\";\n}"},
    };
    run(cases);
}

// A plain assignment inside a rule changes a variable of an enclosing rule, so c is 2 after the
// nested block, but it doesn't touch a global: there $x stays 1 for the next rule unless !global
// is given. !default assigns when the variable is missing or null. Names with "_" and "-" are not
// contrasted here; $my_var is merely read back as written.
TEST(CompileVariables, ScopesAndFlags) {
    const Case cases[] = {
        {"$x: 1; $x: 2 !default; a { b: $x }", "a {\n  b: 1;\n}"},
        {"$x: null; $x: 2 !default; a { b: $x }", "a {\n  b: 2;\n}"},
        {"$x: 2 !default; a { b: $x }", "a {\n  b: 2;\n}"},
        {"a { $x: 1 !global; } b { c: $x }", "b {\n  c: 1;\n}"},
        {"a { $y: 1; } b { c: $y }", "error: Undefined variable. @1:21"},
        {"$x: 1; a { $x: 2; b: $x } c { d: $x }", "a {\n  b: 2;\n}\n\nc {\n  d: 1;\n}"},
        {"a { $x: 1; b { $x: 2; } c: $x }", "a {\n  c: 2;\n}"},
        {"$my_var: 1; a { b: $my_var }", "a {\n  b: 1;\n}"},
        {"a { x: ns.$y }", "error: There is no module with namespace \"ns\". @1:8"},
        {"ns.$x: 1;", "error: There is no module with the namespace \"ns\". @1:1"},
        {"ns.$_x: 1;", "error: Private members can't be accessed from outside their modules. @0:0"},
    };
    run(cases);
}

// Only null and false count as false, so "not 0" is false and "0 or $nope" gives 0. The undefined
// $nope causes no error in the rows with "and" and "or", which shows that the right side is not
// evaluated once the left one decides. A minus before a list is written in front of its text: -(1
// 2) gives "-1 2", with the 2 unchanged.
TEST(CompileExpressions, WhatEvaluatesNow) {
    const Case cases[] = {
        {"a { b: not null; c: not 0 }", "a {\n  b: true;\n  c: false;\n}"},
        {"$a: null; a { b: $a and $nope }", ""},
        {"a { b: 0 or $nope; c: false or 1 }", "a {\n  b: 0;\n  c: 1;\n}"},
        {"a { b: (1 2), [3, 4] }", "a {\n  b: 1 2, [3, 4];\n}", "a{b:1 2,[3,4]}"},
        {"a { b: foo#{1}bar; c: x#{y}(1, 2) }", "a {\n  b: foo1bar;\n  c: xy(1, 2);\n}"},
        {"a { b: -x; c: +'y'; d: -(1 2) }", "a {\n  b: -x;\n  c: +\"y\";\n  d: -1 2;\n}"},
        {"a { b: (a: 1, a: 2) }", "error: Duplicate key. @0:0"},
        {".a b, c { d: & }", ".a b, c {\n  d: .a b, c;\n}"},
        {"a { b: #{(c: d)} }", "error: (c: d) isn't a valid CSS value. @0:0"},
        {"a { b: url(x.png) #fff }", "a {\n  b: url(x.png) #fff;\n}", "a{b:url(x.png) #fff}"},
    };
    run(cases);
}

// The first two rows expect finished values. Red has a lightness of 50%, so 10% more makes 60%,
// where green and blue are 0.2 * 255 = 51, or 33 in hex. The remaining rows fix the messages and
// where they point: @import at its URL in column 9, @use at the rule itself in column 1.
TEST(CompileInterim, LaterConstructsSaySo) {
    const Case cases[] = {
        {"a { b: lighten(red, 10%) }", "a {\n  b: #ff3333;\n}"},
        {"@use 'sass:color'; a { b: color.whiteness(red) }", "a {\n  b: 0%;\n}"},
        {"@import 'x';", "error: Can't find stylesheet to import. @1:9"},
        {"a { @extend .b; }", "error: The target selector was not found. @1:5"},
        {"@use 'x';", "error: Can't find stylesheet to import. @1:1"},
        {"@return 1;", "error: @return is only allowed inside a function. @0:0"},
    };
    run(cases);
}

// Nesting comes from indentation alone, also for the properties under "font: 12px". The line
// "a:hover" below li could be read as a declaration; the empty result shows that it is taken as a
// selector whose rule has no content.
TEST(CompileIndented, RulesAndDeclarations) {
    const Case cases[] = {
        {"a\n  b\n    c: d\n", "a b {\n  c: d;\n}"},
        {"$w: 1px\na\n  &:hover\n    x: $w\n", "a:hover {\n  x: 1px;\n}"},
        {"li\n  a:hover\n", ""},
        {"a\n  font: 12px\n    family: x\n", "a {\n  font: 12px;\n  font-family: x;\n}"},
        {"b: c\n", "error: top-level declarations aren't allowed @1:1"},
    };
    // The 1 selects the indented syntax for every row of this test.
    run(cases, 1);
}

// Collects the warnings of one compilation in the order they arrive, each as a string of its own,
// so that they can be read after the compilation has ended.
struct RuleWarnings : diag::WarningSink {
    std::vector<std::string> texts;
    void receive(const diag::WarningRecord& r) override { texts.emplace_back(r.text); }
};

// The excerpt lines and the place of a report, from the line numbers on.
std::string excerpt_of(const std::string& report) {
    // Keeps a line if it has the vertical bar of the excerpt's margin (the three bytes E2 94 82)
    // or names t.scss, and drops the rest, such as the message. The stylesheet therefore has to be
    // compiled under the URL t.scss. A report with no such line, or an empty one, gives "".
    std::string out;
    size_t at = 0;
    while (at < report.size()) {
        size_t end = report.find('\n', at);
        // The last line may lack a line feed; it then ends at the report's end, and the step to
        // end + 1 finishes the loop.
        if (end == std::string::npos) end = report.size();
        std::string_view line(report.data() + at, end - at);
        // The view points into the report, which outlives the loop. Each kept line gets a line
        // feed, the last one too, so the expected texts all end in one.
        if (line.find("\xE2\x94\x82") != std::string_view::npos || line.find("t.scss") != std::string_view::npos)
            out.append(line).push_back('\n');
        at = end + 1;
    }
    return out;
}

// Interpolated selectors with characters of several bytes around and inside the values: a
// selector error and the bogus-combinator warnings point at the piece where it stands, the
// values taking the width of their source text, whether the selector was checked afresh or
// taken from before (each case runs twice).
TEST(CompileStyleRules, InterpolatedSelectorsAreReportedWhereTheirPiecesStand) {
    // Columns count characters of the source, not bytes and not the resolved text. In the first
    // row the bracket is the 6th character of the resolved selector, but in the source it follows
    // 5 characters of "#{$v}", 1, 7 of "#{'ab'}" and 1 more, so it is reported at 2:15. In the
    // mixin row the place is the selector in the mixin's body, and the trace adds a second line
    // for the @include.
    const std::pair<const char*, const char*> cases[] = {
        {"$v: '\xC3\xBC';\n#{$v}\xC3\xA9#{'ab'}\xC3\xA7[x=) { x: y }",
         "2 \xE2\x94\x82 #{$v}\xC3\xA9#{'ab'}\xC3\xA7[x=) { x: y }\n"
         "  \xE2\x94\x82               ^\n  t.scss 2:15  root stylesheet\n"},
        {"$v: '\xC3\xBC';\n\xC3\xA9#{$v}, x#{'\xC3\xAB'}\xC3\xA7 >> { x: y }",
         "2 \xE2\x94\x82 \xC3\xA9#{$v}, x#{'\xC3\xAB'}\xC3\xA7 >> { x: y }\n"
         "  \xE2\x94\x82         ^^^^^\n    t.scss 2:9  root stylesheet\n"},
        {"$v: '\xC3\xBC\xC3\xBC';\n\xC3\xA9#{$v}, #{'\xC3\xAB'}\xC3\xA7 ~ ~ y { x: y }",
         "2 \xE2\x94\x82 \xC3\xA9#{$v}, #{'\xC3\xAB'}\xC3\xA7 ~ ~ y { x: y }\n"
         "  \xE2\x94\x82         ^^^^^^\n    t.scss 2:9  root stylesheet\n"},
        // Values filling the room kept in place, then more than it holds.
        {"$v: '\xC3\xBC';\n#{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}, #{$v}\xC3\xA7 ~ ~ y { x: y }",
         "2 \xE2\x94\x82 #{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}, #{$v}\xC3\xA7 ~ ~ y { x: y }\n"
         "  \xE2\x94\x82                              ^^^^^^^\n    t.scss 2:30  root stylesheet\n"},
        {"$v: '\xC3\xBC';\n#{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}#{'ab'}\xC3\xA7[x=) { x: y }",
         "2 \xE2\x94\x82 #{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}#{'ab'}\xC3\xA7[x=) { x: y }\n"
         "  \xE2\x94\x82                                    ^\n  t.scss 2:36  root stylesheet\n"},
        {"$v: '\xC3\xBC';\n#{$v}#{$v}#{$v}#{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}#{$v}#{$v}, "
         "#{$v}\xC3\xA7 ~ ~ y { x: y }",
         "2 \xE2\x94\x82 #{$v}#{$v}#{$v}#{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}#{$v}#{$v}, "
         "#{$v}\xC3\xA7 ~ ~ y { x: y }\n"
         "  \xE2\x94\x82                                                       ^^^^^^^\n"
         "    t.scss 2:55  root stylesheet\n"},
        {"$v: '\xC3\xBC';\n#{$v}#{$v}#{$v}#{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}#{$v}#{'ab'}"
         "\xC3\xA7[x=) { x: y }",
         "2 \xE2\x94\x82 #{$v}#{$v}#{$v}#{$v}#{$v}\xC3\xA9#{$v}#{'\xC3\xAB'}#{$v}#{$v}#{'ab'}"
         "\xC3\xA7[x=) { x: y }\n"
         "  \xE2\x94\x82                                                        ^\n"
         "  t.scss 2:56  root stylesheet\n"},
        {"@mixin m($s) { \xC3\xA9#{$s} + + #{$s}\xC3\xBC { x: y } }\n@include m('\xC3\xAB');",
         "1 \xE2\x94\x82 @mixin m($s) { \xC3\xA9#{$s} + + #{$s}\xC3\xBC { x: y } }\n"
         "  \xE2\x94\x82                ^^^^^^^^\n    t.scss 1:16  m()\n"
         "    t.scss 2:1   root stylesheet\n"},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& [scss, expected] : cases) {
            // A new sink for each compilation, so that texts[0] is this row's first warning and
            // not one left from an earlier row.
            RuleWarnings sink;
            CompileOptions o;
            // This name appears in the trace lines, and excerpt_of looks for it.
            o.url = "t.scss";
            o.warning_sink = &sink;
            Result<std::string> r = driver::compile(scss, o);
            // A row with bogus combinators compiles and is judged by its first warning; a row with
            // a selector error is judged by the rendered error, or by the bare message if there is
            // none. A missing warning or a bare message leaves no excerpt, and the comparison
            // fails.
            const std::string report = r ? (sink.texts.empty() ? "" : sink.texts[0])
                                         : r.error().rendered.value_or(r.error().message);
            EXPECT_EQ(excerpt_of(report), expected) << "round " << round << "\n" << report;
        }
}

// Checks the separate fields of a result, which the other tests see only joined in summary().
TEST(CompileErrors, ReportsCarryExcerptAndTrace) {
    testing::Compiled c = compile_text("a {\n  x: $nope;\n}", false, 0, "style.scss");
    // Stops the test here on success, since the message, position and report below make sense only
    // for a failed compilation.
    ASSERT_FALSE(c.ok);
    EXPECT_EQ(c.message, "Undefined variable.");
    EXPECT_EQ(c.line, 2u);
    // Both numbers start at 1: two spaces, "x", ":" and a space come before the "$", which is
    // column 6.
    EXPECT_EQ(c.column, 6u);
    // The margin is followed by one space and then the source line with its own two-space
    // indentation, hence the three spaces before "x".
    EXPECT_NE(c.report.find("2 \xE2\x94\x82   x: $nope;"), std::string::npos) << c.report;
    // The trace is the last thing in the report, with no line feed after it.
    EXPECT_TRUE(c.report.ends_with("\n  style.scss 2:6  root stylesheet")) << c.report;
}

}  // namespace
}  // namespace lirra
