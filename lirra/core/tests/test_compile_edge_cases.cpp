// Edge cases of the language compiled whole, one table per behaviour: round() with a strategy or
// a step, clamped rgb() channels, calculation operators in the CSS math functions, assignments to
// built-in module variables, property declarations and @extend at the top of an @import'ed file,
// brackets left open in an at-rule's prelude, a second colon after a declaration's value, a
// string that the input ends inside, a custom property of white space in @supports and the digits
// of colour-space conversions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compile_support.h"

namespace lirra {
namespace {

using testing::compile_text;

void expect_all(std::initializer_list<std::pair<const char*, const char*>> cases,
                const char* url = nullptr) {
    for (const auto& [scss, expected] : cases)
        EXPECT_EQ(compile_text(scss, false, 0, url).summary(), expected) << scss;
}

TEST(CompileEdgeCases, RoundWithAStrategyOrAStep) {
    expect_all({
        {"a {b: round(up, 101px, 25px)}", "a {\n  b: 125px;\n}"},
        {"a {b: round(nearest, 101px, 25px)}", "a {\n  b: 100px;\n}"},
        {"a {b: round(down, 124px, 25px)}", "a {\n  b: 100px;\n}"},
        {"a {b: round(to-zero, -101px, 25px)}", "a {\n  b: -100px;\n}"},
        {"a {b: round(UP, -101px, 25px)}", "a {\n  b: -100px;\n}"},
        {"a {b: round(101px, 25px)}", "a {\n  b: 100px;\n}"},
        // Compatible units: the step is taken in the number's unit.
        {"a {b: round(up, 1in, 48px)}", "a {\n  b: 1in;\n}"},
        {"a {b: round(down, 100px, 1in)}", "a {\n  b: 96px;\n}"},
        // A step of zero is NaN in the number's unit.
        {"a {b: round(up, 10px, 0px)}", "a {\n  b: calc(NaN * 1px);\n}"},
        // Operands that are not numbers keep the calculation.
        {"a {b: round(up, var(--x), 2px)}", "a {\n  b: round(up, var(--x), 2px);\n}"},
        {"a {b: round(foo, 1px, 2px)}", "a {\n  b: round(foo, 1px, 2px);\n}"},
        {"a {b: round(up, 1px, 1s)}", "error: 1px and 1s are incompatible. @1:7"},
        {"a {b: round(nearest, 5px)}", "error: If strategy is not null, step is required. @1:7"},
        {"a {b: round(5, 1px, 2px)}",
         "error: 5 must be either nearest, up, down or to-zero. @1:7"},
    });
}

TEST(CompileEdgeCases, CalculationsKeepTheSpacesAroundAMinus) {
    const char* const kSource =
        "@use \"sass:meta\";\n"
        "a {b: calc(1px - var(--x)); c: meta.inspect(calc(1px - var(--x))); d: calc(a - b);"
        " e: meta.inspect(calc(a - b)); f: \"#{calc(a - b)}\"; g: calc(1% - (2px - var(--y)));"
        " h: min(1px - var(--x), 2px)}";
    const char* const kExpanded =
        "a {\n  b: calc(1px - var(--x));\n  c: calc(1px - var(--x));\n  d: calc(a - b);\n"
        "  e: calc(a - b);\n  f: \"calc(a - b)\";\n  g: calc(1% - (2px - var(--y)));\n"
        "  h: min(1px - var(--x), 2px);\n}";
    const char* const kCompressed =
        "a{b:calc(1px - var(--x));c:calc(1px - var(--x));d:calc(a - b);e:calc(a - b);"
        "f:\"calc(a - b)\";g:calc(1% - (2px - var(--y)));h:min(1px - var(--x),2px)}";
    EXPECT_EQ(compile_text(kSource).summary(), kExpanded);
    EXPECT_EQ(compile_text(kSource, true).summary(), kCompressed);
}

TEST(CompileEdgeCases, ClampedRgbChannelsKeepTheFunctionForm) {
    expect_all({
        {"a {b: rgb(256, 0, 0)}", "a {\n  b: rgb(255, 0, 0);\n}"},
        {"a {b: rgb(-1, 300, 0)}", "a {\n  b: rgb(0, 255, 0);\n}"},
        {"a {b: rgba(256, 0, 0, 0.5)}", "a {\n  b: rgba(255, 0, 0, 0.5);\n}"},
        {"a {b: rgb(200%, 0, 0)}", "a {\n  b: rgb(255, 0, 0);\n}"},
    });
}

TEST(CompileEdgeCases, MathFunctionsRefuseOperatorsCalculationsCannotHold) {
    expect_all({
        {"a {b: acos(7 % 3)}", "error: This operation can't be used in a calculation. @1:14"},
        {"$x: 7; a {b: sin($x == 1)}",
         "error: This operation can't be used in a calculation. @1:23"},
        {"a {b: acos(0.5)}", "a {\n  b: 60deg;\n}"},
        {"a {b: log(8, null)}", "a {\n  b: 2.0794415417;\n}"},
    });
}

TEST(CompileEdgeCases, BuiltInModuleVariablesCannotBeAssigned) {
    expect_all({
        {"@use \"sass:math\" as m; m.$pi: 3;", "error: Cannot modify built-in variable. @1:24"},
        {"@use \"sass:math\"; math.$e: 3;", "error: Cannot modify built-in variable. @1:19"},
        {"@use \"sass:math\" as m; m.$nope: 3;", "error: Undefined variable. @1:24"},
        // A !default assignment of a defined built-in variable does nothing.
        {"@use \"sass:math\" as m; m.$pi: 3 !default; a {b: m.$pi}",
         "a {\n  b: 3.1415926536;\n}"},
        {"m.$pi: 3;", "error: There is no module with the namespace \"m\". @1:1"},
    });
}

TEST(CompileEdgeCases, ImportedFilesHoldNoTopLevelDeclarationOrExtend) {
    char pattern[] = "/tmp/lirra-import-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    const std::pair<const char*, const char*> files[] = {
        {"_top.scss", "@extend .a;\n"},
        {"_flow.scss", "@if true { @extend .a; }\n"},
        {"_decl.scss", "b: c;\n"},
        {"_nested.scss", ".x { @extend .a; }\n.a { c: d; }\n"},
        {"_later.scss", ".a { c: d; }\n  @extend .a !optional;\n"},
    };
    for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
    const std::string url = (dir / "in.scss").string();
    expect_all(
        {
            // The error points at the statement in the imported file.
            {"@import \"top\";", "error: expected \"{\". @1:1"},
            {"@import \"flow\";", "error: expected \"{\". @1:12"},
            {"x { @import \"top\"; }", "error: expected \"{\". @1:1"},
            {"@import \"decl\";", "error: expected \"{\". @1:1"},
            {"@import \"later\";", "error: expected \"{\". @2:3"},
            {"@import \"nested\";", ".a, .x {\n  c: d;\n}"},
        },
        url.c_str());
    std::filesystem::remove_all(dir);
}

TEST(CompileEdgeCases, UnclosedBracketsInAnAtRulePreludeFailWhereTheyOpen) {
    expect_all({
        {"@foo (bar; a { b: c }", "error: expected \")\" @1:6"},
        {"@foo [bar; a { b: c }", "error: expected \"]\" @1:6"},
        {"@foo (a) [b;\nc { d: e }", "error: expected \"]\" @1:10"},
        {"@foo (a); b {c: d}", "@foo (a);\n\nb {\n  c: d;\n}"},
        // A closer that nothing opened is text and ends nothing.
        {"@foo a) b { c: d } e { f: g }", "@foo a) b {\n  c: d;\n}\n\ne {\n  f: g;\n}"},
        {"@foo [a]x( (c, d), e]F", "error: expected \")\" @1:10"},
        // An unknown at-rule's name keeps the escapes it needs.
        {"@g\\\\h z; @x\\:y z; @-webkit-x y;", "@g\\\\h z;\n\n@x\\:y z;\n\n@-webkit-x y;"},
        // A comment the input ends in is closed before the prelude's ";".
        {"@foo a /* b", "@foo a /* b*/;"},
    });
}

TEST(CompileEdgeCases, ADeclarationEndsAtItsValue) {
    expect_all({
        {".a { b: c: d; }", "error: expected \";\". @1:10"},
        {".a { b: c) d; }", "error: expected \";\". @1:10"},
        {".a { b: c; d: e }", ".a {\n  b: c;\n  d: e;\n}"},
        {".a { b: c }", ".a {\n  b: c;\n}"},
    });
}

TEST(CompileEdgeCases, AStringTheInputEndsInsideIsAnError) {
    expect_all({
        {"a { b: \"abc", "error: unterminated string @1:12"},
        {"@foo \"abc", "error: Expected \". @1:10"},
        {"a { --x: 'abc", "error: Expected '. @1:14"},
        {"@foo \"abc\";", "@foo \"abc\";"},
    });
}

TEST(CompileEdgeCases, SupportsTestsACustomPropertyOfWhiteSpace) {
    expect_all({
        {"@supports (--custom: ) { a { b: c } }",
         "@supports (--custom: ) {\n  a {\n    b: c;\n  }\n}"},
        {"@supports (--custom: value) { a { b: c } }",
         "@supports (--custom: value) {\n  a {\n    b: c;\n  }\n}"},
        {"@supports (--custom:) { a { b: c } }", "error: Expected token. @1:21"},
    });
}

// The node-to-node matrices are the exact products of the published ones, rounded once: white
// stays achromatic in every RGB space, and far out of gamut the digits hold.
TEST(CompileEdgeCases, ColourSpaceConversionsKeepTheirDigits) {
    expect_all({
        {"@use \"sass:color\"; a { b: color.to-space(color(a98-rgb 1 1 1), hsl); "
         "c: color.to-space(color(display-p3 1 1 1), hsl); "
         "d: color.to-space(color(rec2020 1 1 1), hsl); "
         "e: color.to-space(color(prophoto-rgb 1 1 1), hwb); }",
         "a {\n  b: hsl(0, 0%, 100%);\n  c: hsl(0, 0%, 100%);\n  d: hsl(0, 0%, 100%);\n"
         "  e: white;\n}"},
        {"@use \"sass:color\"; a { b: color.channel(color.to-space(color(a98-rgb -999999 0 0), "
         "hsl), \"lightness\"); c: color.channel(color.to-space(color(a98-rgb -999999 0 0), "
         "display-p3), \"red\"); }",
         "a {\n  b: -19096022.06943802%;\n  c: -352050.1162090242;\n}"},
    });
}

// White (and black) reached through another space within rounding are achromatic in hsl: no
// hue, no saturation, also as the ends of a mix.
TEST(CompileEdgeCases, WhiteFromOtherSpacesIsAchromaticInHsl) {
    expect_all({
        {"@use \"sass:color\"; a { b: color.to-space(lab(100% 0 0), hsl); "
         "c: color.to-space(lch(100% 0 0deg), hsl); d: color.to-space(oklab(100% 0 0), hsl); "
         "e: color.to-space(oklch(100% 0 0deg), hsl); "
         "f: color.to-space(color(prophoto-rgb 1 1 1), hsl); }",
         "a {\n  b: hsl(0, 0%, 100%);\n  c: hsl(0, 0%, 100%);\n  d: hsl(0, 0%, 100%);\n"
         "  e: hsl(0, 0%, 100%);\n  f: hsl(0, 0%, 100%);\n}"},
        {"@use \"sass:color\"; a { b: color.mix(hsl(10 50% 50%), lch(100% 0 0deg), 25%, hsl "
         "longer hue); }",
         "a {\n  b: hsl(280, 12.5%, 87.5%);\n}"},
    });
}

// A module's rules extended only by modules that load it take the extenders in the order they
// were written; within one stylesheet a later @extend's extender comes first.
TEST(CompileEdgeCases, ExtendAcrossModulesKeepsTheExtendersInOrder) {
    char pattern[] = "/tmp/lirra-extend-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir(pattern);
    const std::pair<const char*, const char*> files[] = {
        {"_extends.scss", "%overlay { position: absolute; }\n.base { color: red; }\n"},
        {"_modal.scss",
         "@use \"extends\";\n.modal { @extend %overlay; }\n"
         ".modal-background { @extend %overlay; }\n"},
        {"_two.scss",
         "@use \"extends\";\n.a { @extend %overlay; @extend .base; }\n"
         ".b { @extend %overlay; }\n.c { @extend .base; }\n"},
    };
    for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
    const std::string url = (dir / "in.scss").string();
    expect_all(
        {
            {"@use \"modal\";", ".modal, .modal-background {\n  position: absolute;\n}\n\n"
                                ".base {\n  color: red;\n}"},
            {"@use \"two\"; .d { @extend .base; }",
             ".a, .b {\n  position: absolute;\n}\n\n.base, .a, .c, .d {\n  color: red;\n}"},
            {"%overlay { position: absolute; }\n.modal { @extend %overlay; }\n"
             ".modal-background { @extend %overlay; }",
             ".modal-background, .modal {\n  position: absolute;\n}"},
        },
        url.c_str());
    std::filesystem::remove_all(dir);
}

// @at-root inside a media rule nested in another (the two merged into one query) still moves
// its body out of the contexts it leaves.
TEST(CompileEdgeCases, AtRootLeavesMergedMediaRules) {
    expect_all({
        {"@media screen { a { @media (min-width: 1px) { @at-root (without: media) { b {c: d} } "
         "} } }",
         "a b {\n  c: d;\n}"},
        {"@media screen { a { @media (min-width: 1px) { x: y; @at-root (without: media) { b "
         "{c: d} } } } }",
         "@media screen and (min-width: 1px) {\n  a {\n    x: y;\n  }\n}\na b {\n  c: d;\n}"},
        {"@media screen { a { @media (color) { @at-root (without: all) { b {c: d} } } } }",
         "b {\n  c: d;\n}"},
        {"@media screen { @supports (a: b) { a { @media (min-width: 1px) { @at-root (with: "
         "supports) { b {c: d} } } } } }",
         "@supports (a: b) {\n  b {\n    c: d;\n  }\n}"},
        {"@media screen { a { @media (min-width: 1px) { @at-root (without: rule) { b {c: d} } "
         "} } }",
         "@media screen and (min-width: 1px) {\n  b {\n    c: d;\n  }\n}"},
    });
}

// "!important" after a value that writes nothing (null, an empty unquoted string) is the whole
// declaration value, as when it is written alone.
TEST(CompileEdgeCases, ImportantAfterAValueThatWritesNothing) {
    expect_all({
        {"a {b: !important}", "a {\n  b: !important;\n}"},
        {"$x: null; a {b: $x !important}", "a {\n  b: !important;\n}"},
        {"a {b: #{\"\"} !important}", "a {\n  b: !important;\n}"},
        {"a {b: null}", ""},
        {"a {b: \"\" !important}", "a {\n  b: \"\" !important;\n}"},
    });
    EXPECT_EQ(compile_text("$x: null; a {b: $x !important}", true).summary(), "a{b:!important}");
}

TEST(CompileEdgeCases, KeyframeSelectorsWriteTheExponentInLowerCase) {
    expect_all({
        {"@keyframes k { 13E+1% {a: b} }", "@keyframes k {\n  13e+1% {\n    a: b;\n  }\n}"},
        {"@keyframes k { 1.5E-1%, 2e1% {a: b} }",
         "@keyframes k {\n  1.5e-1%, 2e1% {\n    a: b;\n  }\n}"},
    });
}

// A plain-CSS @import in compressed output: url(x) becomes a quoted string, a quoted url()
// argument keeps its quotes, and a name in capitals is kept as written, with the space it needs.
TEST(CompileEdgeCases, CompressedPlainCssImportUrls) {
    const std::pair<const char*, const char*> cases[] = {
        {"@import url(a.css);", "@import\"a.css\""},
        {"@import url('a.css');", "@import'a.css'"},
        {"@import url(\"a.css\") screen;", "@import\"a.css\"screen"},
        {"@import URL(a.css);", "@import URL(a.css)"},
        {"@import URL('a.css') print;", "@import URL('a.css')print"},
        {"@import url();", "@import\"\""},
        {"@import \"a.css\" screen;", "@import\"a.css\"screen"},
    };
    for (const auto& [source, expected] : cases) {
        EXPECT_EQ(compile_text(source, true).summary(), expected) << source;
        EXPECT_EQ(compile_text(source, true, 2).summary(), expected) << source << " (plain CSS)";
    }
    EXPECT_EQ(compile_text("@import url('a.css'); @import URL(b.css);").summary(),
              "@import url('a.css');\n@import URL(b.css);");
}

// NaN and infinite channels are kept and written in their calc() form; a hue that is no number
// of degrees adds no colour to an hwb colour, which stays a grey of its whiteness; a whiteness or
// blackness that is no number makes every channel NaN, and an infinite lch or oklch hue is NaN.
TEST(CompileEdgeCases, NonFiniteColourChannelsAreKept) {
    expect_all({
        {"a {b: color(srgb calc(NaN) 0 0)}", "a {\n  b: color(srgb calc(NaN) 0 0);\n}"},
        {"a {b: color(display-p3 0 calc(NaN) 0 / 0.5)}",
         "a {\n  b: color(display-p3 0 calc(NaN) 0 / 0.5);\n}"},
        {"a {b: hsl(calc(NaN), 100%, 50%)}", "a {\n  b: hsl(calc(NaN), 100%, 50%);\n}"},
        {"a {b: hsl(calc(NaN) 100% 50% / 0.5)}", "a {\n  b: hsla(calc(NaN), 100%, 50%, 0.5);\n}"},
        {"a {b: hsl(calc(-infinity), 100%, 50%)}", "a {\n  b: hsl(calc(-infinity), 100%, 50%);\n}"},
        {"a {b: lch(1% 2 calc(NaN * 1deg))}", "a {\n  b: lch(1% 2 calc(NaN * 1deg));\n}"},
        // An infinite lch or oklch hue has no angle: it is NaN.
        {"a {b: lch(50% 10 calc(-infinity))}", "a {\n  b: lch(50% 10 calc(NaN * 1deg));\n}"},
        {"a {b: lch(50% 30 calc(infinity))}", "a {\n  b: lch(50% 30 calc(NaN * 1deg));\n}"},
        {"a {b: oklch(50% 0.1 calc(infinity * 1deg) / 0.5)}",
         "a {\n  b: oklch(50% 0.1 calc(NaN * 1deg) / 0.5);\n}"},
        {"a {b: oklch(50% 0.1 calc(-infinity))}", "a {\n  b: oklch(50% 0.1 calc(NaN * 1deg));\n}"},
        {"@use \"sass:color\"; a {b: color.change(lch(50% 30 10), $hue: calc(infinity))}",
         "a {\n  b: lch(50% 30 calc(NaN * 1deg));\n}"},
        {"a {b: oklch(50% 0.1 calc(NaN))}", "a {\n  b: oklch(50% 0.1 calc(NaN * 1deg));\n}"},
        {"a {b: oklab(50% calc(NaN) 0)}", "a {\n  b: oklab(50% calc(NaN) 0);\n}"},
        {"a {b: lab(50% 0 calc(-infinity))}", "a {\n  b: lab(50% 0 calc(-infinity));\n}"},
        {"a {b: hwb(calc(NaN) 30% 40% / 0.5)}", "a {\n  b: hsla(0, 0%, 30%, 0.5);\n}"},
        {"a {b: hwb(calc(infinity) 10% 20%)}", "a {\n  b: hsl(0, 0%, 10%);\n}"},
        {"@use \"sass:color\"; a {b: color.hwb(calc(NaN), 30%, 40%)}",
         "a {\n  b: hsl(0, 0%, 30%);\n}"},
        // A whiteness or blackness that is no number leaves no number in any channel.
        {"a {b: hwb(0 calc(NaN * 1%) 30% / 0.5)}",
         "a {\n  b: hsla(calc(NaN), calc(NaN * 1%), calc(NaN * 1%), 0.5);\n}"},
        {"a {b: hwb(0 30% calc(NaN * 1%))}",
         "a {\n  b: hsl(calc(NaN), calc(NaN * 1%), calc(NaN * 1%));\n}"},
        {"a {b: hwb(0 calc(infinity * 1%) 30%)}",
         "a {\n  b: hsl(calc(NaN), calc(NaN * 1%), calc(NaN * 1%));\n}"},
        {"a {b: hwb(0 30% calc(-infinity * 1%))}",
         "a {\n  b: hsl(calc(NaN), calc(NaN * 1%), calc(NaN * 1%));\n}"},
        {"a {b: hsl(0 100% calc(NaN * 1%) / 0.5)}", "a {\n  b: hsla(0, 100%, calc(NaN * 1%), 0.5);\n}"},
        {"a {b: hsl(0 calc(NaN * 1%) 50%)}", "a {\n  b: hsl(0, calc(NaN * 1%), 50%);\n}"},
        {"a {b: hsl(30deg, calc(NaN * 1%), 50%, 0.5)}",
         "a {\n  b: hsla(30, calc(NaN * 1%), 50%, 0.5);\n}"},
        // Legacy rgb() clamps: NaN is 0.
        {"a {b: rgb(calc(NaN), 0, 0)}", "a {\n  b: rgb(0, 0, 0);\n}"},
    });
    EXPECT_EQ(
        compile_text("a {b: color(srgb calc(NaN) 0 0); c: hwb(calc(NaN) 30% 40% / 0.5)}", true)
            .summary(),
        "a{b:color(srgb calc(NaN) 0 0);c:hsla(0,0%,30%,.5)}");
}

// After "/" a number is enclosed only when it is written with an operator of its own: complex
// units, or a constant with a unit; a bare constant is not.
TEST(CompileEdgeCases, CalculationsEncloseANumberAfterADivisionOnlyWhenItNeedsIt) {
    expect_all({
        {"a {b: calc(var(--x) / -infinity)}", "a {\n  b: calc(var(--x) / -infinity);\n}"},
        {"a {b: calc(var(--x) / NaN)}", "a {\n  b: calc(var(--x) / NaN);\n}"},
        {"a {b: calc(var(--x) / (NaN * 1px))}", "a {\n  b: calc(var(--x) / (NaN * 1px));\n}"},
        {"a {b: calc(var(--x) / (1px * 1px))}", "a {\n  b: calc(var(--x) / (1px * 1px));\n}"},
        {"a {b: calc(var(--x) / 2 * pi)}", "a {\n  b: calc(var(--x) / 2 * 3.1415926536);\n}"},
        {"a {b: calc(var(--x) - infinity)}", "a {\n  b: calc(var(--x) - infinity);\n}"},
    });
}

// A rest argument seen in a map: a list of one element (or none) is written inside parentheses
// of its own, as a comma list of more, whatever commas the call ended with.
TEST(CompileEdgeCases, ArgumentListsInAMapWithATrailingComma) {
    const std::string head =
        "@use \"sass:meta\";\n@function a($args...) {@return meta.inspect((positional: $args, "
        "named: meta.keywords($args)))}\n";
    const std::pair<const char*, const char*> cases[] = {
        {"a(1, )", "(positional: ((1,)), named: ())"},
        {"a(1, $b: 2, )", "(positional: ((1,)), named: (b: 2))"},
        {"a((b: 2)..., )", "(positional: (()), named: (b: 2))"},
        {"a((1,)..., )", "(positional: ((1,)), named: ())"},
        {"a($b: 2, (c: 3)..., )", "(positional: (()), named: (b: 2, c: 3))"},
        {"a((1, 2)..., )", "(positional: (1, 2), named: ())"},
        {"a(1)", "(positional: ((1,)), named: ())"},
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(compile_text(head + "x {y: " + call + "}").summary(),
                  std::string("x {\n  y: ") + expected + ";\n}")
            << call;
    EXPECT_EQ(compile_text("@use \"sass:meta\"; x {y: meta.inspect((a: (1,), b: [1,], c: (1 2)))}")
                  .summary(),
              "x {\n  y: (a: ((1,)), b: [1,], c: 1 2);\n}");
}

}  // namespace
}  // namespace lirra
