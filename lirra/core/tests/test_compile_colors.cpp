// Colour constructors, channel accessors and colour-space queries through whole compilations:
// each case is one expression, written as the value of a declaration (expanded style), or the
// error it raises.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "compile_support.h"

namespace lirra {
namespace {

using testing::compile_text;

// One row of a table: an expression and the exact text it must give. The tests build arrays of
// rows and hand them to run(), which sends each expr through value_of() and compares strings, so
// spacing, the number of digits and the form a colour prints in are all part of what is checked.
// The unnamed namespace keeps Case and run() local to this source file, so another test file can
// use the same names for different definitions.
struct Case {
    // Goes into the SCSS source unchanged, so quoting matters: 'hue' is a Sass string, while a
    // bare hue is an identifier and color.channel() refuses it.
    const char* expr;
    const char* out;  // the declaration's value, or "error: <message>"
};

// The value of `b: <expr>`, or "error: <message>".
std::string value_of(std::string_view expr) {
    // @use has to come before any style rule, so both modules are loaded up front even for rows
    // that need neither. Their default namespaces make color.channel() and math.percentage()
    // resolve; names without a namespace, such as red(), reach the global functions.
    std::string scss = "@use 'sass:color';\n@use 'sass:math';\na { b: ";
    scss += expr;
    scss += " }";
    testing::Compiled c = compile_text(scss);
    // Only the message takes part in the comparison. Line and column are checked in
    // ErrorsPointAtTheCall, and the complete report in ToGamut.
    if (!c.ok) return "error: " + c.message;
    const std::string head = "a {\n  b: ";
    // Output in any other frame comes back whole behind "css: ", so the failed comparison shows
    // what was really produced. The check also protects the subtraction below: the head ends in a
    // space and the tail starts with a semicolon, so the two cannot overlap and the CSS has at
    // least 9 + 3 characters.
    if (!c.css.starts_with(head) || !c.css.ends_with(";\n}")) return "css: " + c.css;
    // For rgb(255, 0, 0) the CSS has 26 characters, 9 of head, 14 of value and 3 of tail, so this
    // takes 14 characters from offset 9.
    return c.css.substr(head.size(), c.css.size() - head.size() - 3);
}

// The arrays convert to a span with their length, so a row can be added without touching a count.
void run(std::span<const Case> cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // expression tells which row failed. value_of() returns a std::string, so the comparison with
    // the C string is by characters, not by address.
    for (const Case& c : cases) EXPECT_EQ(value_of(c.expr), c.out) << c.expr;
}

// Channels clamp to 0 to 255 and percentages are taken of 255: in rgba(300, -20, 50%) the
// accessors read 255, 0 and 128, the last from 127.5. Alpha clamps to 0 to 1, so 2 prints as an
// opaque rgb() and -1 as alpha 0. Arguments such as var() or the from form leave the call as CSS
// text instead of a colour. Errors name the parameter at fault: $green in the comma form,
// $channels when one list carries all channels.
TEST(ColorConstructors, RgbAndRgba) {
    const Case cases[] = {
        {"rgb(255, 0, 0)", "rgb(255, 0, 0)"},
        {"rgb(255, 0, 0, 0.5)", "rgba(255, 0, 0, 0.5)"},
        {"rgba(255 0 128)", "rgb(255, 0, 128)"},
        // Clamped channels that are whole keep the function form.
        {"rgb(255.5, 0, 0)", "rgb(255, 0, 0)"},
        {"rgb(300, 0, 0)", "rgb(255, 0, 0)"},
        {"red(rgba(300, -20, 50%))", "255"},
        {"green(rgba(300, -20, 50%))", "0"},
        {"blue(rgba(300, -20, 50%))", "128"},
        {"red(rgb(100%, 0, 0))", "255"},
        {"rgb(red, 0.5)", "rgba(255, 0, 0, 0.5)"},
        {"rgb(red, var(--a))", "rgb(255, 0, 0, var(--a))"},
        {"rgb(12px, 0.5)", "error: $color: 12px is not a color."},
        {"rgb(var(--c), 0.5)", "rgb(var(--c), 0.5)"},
        {"rgb(from red r g b)", "rgb(from red r g b)"},
        {"rgb(var(--r), 0, 0)", "rgb(var(--r), 0, 0)"},
        {"rgba(var(--r) 0 0 / 50%)", "rgba(var(--r), 0, 0, 50%)"},
        {"rgb(var(--a) 1 / 0.5)", "rgb(var(--a) 1/0.5)"},
        {"rgb(calc(1px + 1%), 0, 0)", "rgb(calc(1px + 1%), 0, 0)"},
        {"rgb(1, 2, 3, 4, 5)", "error: Only 4 arguments allowed, but 5 were passed."},
        {"rgb(1, 2, 3, 4, 5, $alpha: 1)",
         "error: Only 4 positional arguments allowed, but 5 were passed."},
        {"rgb((1, 2, 3))", "error: $channels: Expected a space- or slash-separated list, was (1, 2, 3)"},
        {"rgb([1 2 3])", "error: $channels: Expected an unbracketed list, was [1 2 3]"},
        {"rgb([1, 2, 3])",
         "error: $channels: Expected an unbracketed, space- or slash-separated list, was [1, 2, 3]"},
        {"rgb(1, $blue: 3, $alpha: 1)", "error: Missing argument $green."},
        {"rgb(1, $blue: 3)", "error: $channels: The rgb color space has 3 channels but 1 has 1."},
        {"rgb()", "error: Missing argument $channels."},
        {"rgb(1 foo 3)", "error: $channels: Expected green channel to be a number, was foo."},
        {"rgb(1 2 3 foo)", "error: $channels: Expected channel 4 to be a number, was foo."},
        {"rgb(1, foo, 3)", "error: $green: foo is not a number."},
        {"rgb(1, 2, 3, 1px)", "error: $alpha: Expected 1px to have unit \"%\" or no units."},
        {"rgb(1 2)", "error: $channels: The rgb color space has 3 channels but (1 2) has 2."},
        {"rgb(1, 2, 3px)", "error: $blue: Expected 3px to have unit \"%\" or no units."},
        {"rgb(1, 2, 3, foo)", "error: $alpha: foo is not a number."},
        {"rgb(10 20 30/0.5)", "rgba(10, 20, 30, 0.5)"},
        {"rgb(1, 2, 3, 50%)", "rgba(1, 2, 3, 0.5)"},
        {"rgb(1, 2, 3, 2)", "rgb(1, 2, 3)"},
        {"rgb(1, 2, 3, -1)", "rgba(1, 2, 3, 0)"},
        {"red(rgb(calc(infinity), 0, 0))", "255"},
        {"rgb(none 20 30)", "rgb(none 20 30)"},
        {"color.is-missing(rgb(none 20 30), 'red')", "true"},
    };
    run(cases);
}

// Hues are converted to degrees and wrapped into one turn: -30deg reads 330deg and 200grad reads
// 180deg. Saturation is cut off only below zero, so 150% survives as a channel while red() still
// gives 255. In hwb(120 30% 30%) the largest component is 70% and the smallest 30%, hence
// lightness 50% and saturation 40% in the printed hsl(). Whiteness and blackness that add up to
// more than 100% are scaled: 70% and 50% make 120%, and 70 / 120 is 58.3333333333%.
TEST(ColorConstructors, HslHslaAndHwb) {
    const Case cases[] = {
        {"hsl(10, 50%)", "error: Missing argument $lightness."},
        {"hsl(10 50%)", "error: $channels: The hsl color space has 3 channels but (10 50%) has 2."},
        {"hsl(1, 2)", "error: Missing argument $lightness."},
        {"hsl(120, 100%, 50%)", "hsl(120, 100%, 50%)"},
        {"hsla(120deg 100% 50% / 0.5)", "hsla(120, 100%, 50%, 0.5)"},
        {"color.channel(hsl(-30deg, 100%, 50%), 'hue')", "330deg"},
        {"color.channel(hsl(1turn, 100%, 50%), 'hue')", "0deg"},
        {"color.channel(hsl(0.5turn, 100%, 50%), 'hue')", "180deg"},
        {"color.channel(hsl(200grad 50% 50%), 'hue')", "180deg"},
        {"color.channel(hsl(0, 150%, 50%), 'saturation')", "150%"},
        {"red(hsl(0, 150%, 50%))", "255"},
        {"color.channel(hsl(0, -10%, 50%), 'saturation')", "0%"},
        {"green(hsl(120, 100%, 25%))", "128"},
        {"color.is-missing(hsl(none 50% 50%), 'hue')", "true"},
        {"hsl(var(--h), 50%, 50%)", "hsl(var(--h), 50%, 50%)"},
        {"hsla(from red h s l)", "hsla(from red h s l)"},
        {"hwb(120 30% 30%)", "hsl(120, 40%, 50%)"},
        {"hwb(0 100% 0%)", "white"},
        {"color.space(hwb(120 30% 30%))", "hwb"},
        {"red(hwb(120 30% 30%))", "77"},
        {"color.channel(hwb(0 70% 50%), 'whiteness')", "58.3333333333%"},
        {"hwb(120 30 30)", "error: $whiteness: Expected 30 to have unit \"%\"."},
        {"hwb(120 30% 30% 40%)",
         "error: $channels: The hwb color space has 3 channels but (120 30% 30% 40%) has 4."},
        {"hwb(120 30%)", "error: $channels: The hwb color space has 3 channels but (120 30%) has 2."},
        {"hwb((120, 30%, 30%))",
         "error: $channels: Expected a space- or slash-separated list, was (120, 30%, 30%)"},
        {"hwb(from red h w b)", "hwb(from red h w b)"},
        {"hwb(var(--h) 30% 30%)", "hwb(var(--h) 30% 30%)"},
        {"color.is-missing(hwb(none 30% 30%), 'hue')", "true"},
        {"hwb(120, 30%, 30%)", "error: Only 1 argument allowed, but 3 were passed."},
        {"color.hwb(120, 30%, 30%)", "hsl(120, 40%, 50%)"},
        {"color.hwb(120, 30%, 30%, 0.5)", "hsla(120, 40%, 50%, 0.5)"},
        {"color.hwb(120 30% 30%)", "hsl(120, 40%, 50%)"},
        {"color.hwb(1, 2, 3, 4, 5)", "error: Only 4 arguments allowed, but 5 were passed."},
    };
    run(cases);
}

// A percentage is measured against the reference range of its channel, which differs by space: 40%
// of a is 50 in lab but 0.16 in oklab. Lightness clamps, so 150 reads 100%, and a negative chroma
// becomes 0. The constructors named after a space take a single $channels list and reject commas,
// and color() reports list errors under $description. Space names match in any case, but lab is
// not accepted inside color().
TEST(ColorConstructors, LabFamilyAndColor) {
    const Case cases[] = {
        {"lab(50% 0 0)", "lab(50% 0 0)"},
        {"color.channel(lab(50% 40% 0), 'a')", "50"},
        {"color.channel(oklab(50% 40% 0), 'a')", "0.16"},
        {"color.channel(oklab(50% 0 0), 'lightness')", "50%"},
        {"color.channel(lab(150 0 0), 'lightness')", "100%"},
        {"color.channel(oklch(0.5 -0.1 30), 'chroma')", "0"},
        {"color.channel(lch(50 20 1turn), 'hue')", "0deg"},
        {"lch(50 20 10px)", "error: $hue: Expected 10px to have an angle unit (deg, grad, rad, turn)."},
        {"lab(50 20 10deg)", "error: $b: Expected 10deg to have unit \"%\" or no units."},
        {"lab(50px 0 0)", "error: $lightness: Expected 50px to have unit \"%\" or no units."},
        {"color.is-missing(lch(50% 20 none), 'hue')", "true"},
        {"color.is-missing(lab(50 0 0 / none), 'alpha')", "true"},
        {"lab(var(--l) 0 0)", "lab(var(--l) 0 0)"},
        {"lab(from red l a b)", "lab(from red l a b)"},
        {"oklab(50 0 0 / var(--a))", "oklab(50 0 0/var(--a))"},
        {"lab(50 0 0 / 0.5 / 1)",
         "error: $channels: Only 2 slash-separated elements allowed, but 3 were passed."},
        {"lab((1, 2, 3))", "error: $channels: Expected a space- or slash-separated list, was (1, 2, 3)"},
        {"lab(1, 2, 3)", "error: Only 1 argument allowed, but 3 were passed."},
        {"lab(50 0 0, 1)", "error: Only 1 argument allowed, but 2 were passed."},
        {"lab()", "error: Missing argument $channels."},
        {"lab(())", "error: $channels: Color component list may not be empty."},
        {"lab(50 foo 0)", "error: $channels: Expected a channel to be a number, was foo."},
        {"lch(1 2)", "error: $channels: The lch color space has 3 channels but (1 2) has 2."},
        {"color(SRGB 1 0 0)", "color(srgb 1 0 0)"},
        {"color(lab 50 0 0)", "error: $description: Unknown color space \"lab\"."},
        {"color(xyz 1)", "error: $description: The xyz color space has 3 channels but (xyz 1) has 1."},
        {"color(srgb 0.5 var(--g) 0)", "color(srgb 0.5 var(--g) 0)"},
        {"color.channel(color(display-p3 100% 0 0), 'red')", "1"},
        {"color(1 2 3)", "error: $description: 1 is not a string."},
        {"color('srgb' 1 2 3)", "error: $description: Expected \"srgb\" to be an unquoted string."},
        {"color(srgb 1 foo 3)", "error: $description: Expected green channel to be a number, was foo."},
        {"color(xyz 1 2px 3)", "error: $y: Expected 2px to have unit \"%\" or no units."},
        {"color((srgb, 1, 2, 3))",
         "error: $description: Expected a space- or slash-separated list, was (srgb, 1, 2, 3)"},
        {"color(srgb 1 0 0 / 0.25)", "color(srgb 1 0 0 / 0.25)"},
    };
    run(cases);
}

// red() rounds what it returns, 10.5 to 11, whereas color.channel() elsewhere in these tests keeps
// the fraction. A missing alpha reads as 0 here. Unquoted opacity=50 arguments pass through as a
// CSS alpha() call; the quoted string is an ordinary value and fails as a non-colour.
TEST(ColorAccessors, ChannelsAlphaAndPercentage) {
    const Case cases[] = {
        {"red(rgb(10.5, 0, 0))", "11"},
        {"blue(#00f)", "255"},
        {"red(lab(50 0 0))",
         "error: color.red() is only supported for legacy colors. Please use color.channel() "
         "instead with an explicit $space argument."},
        {"color.green(lab(50 0 0))",
         "error: color.green() is only supported for legacy colors. Please use color.channel() "
         "instead with an explicit $space argument."},
        {"red(12px)", "error: $color: 12px is not a color."},
        {"alpha(rgba(0, 0, 0, 0.25))", "0.25"},
        {"alpha(rgb(0 0 0 / none))", "0"},
        {"alpha(opacity=50)", "alpha(opacity=50)"},
        {"alpha(opacity=50, filter=1)", "alpha(opacity=50, filter=1)"},
        {"alpha($color: opacity=50)", "alpha(opacity=50)"},
        {"alpha('opacity=50')", "error: $color: \"opacity=50\" is not a color."},
        {"alpha(lab(50 0 0))",
         "error: color.alpha() is only supported for legacy colors. Please use color.channel() "
         "instead."},
        {"alpha(red, blue)", "error: Only 1 argument allowed, but 2 were passed."},
        {"percentage(0.25)", "25%"},
        {"math.percentage(0.5)", "50%"},
        {"percentage(1px)", "error: $number: Expected 1px to have no units."},
        {"percentage(red)", "error: $number: red is not a number."},
    };
    run(cases);
}

// The missing-channel rows rely on the fill happening in the colour's own space: xyz with x set to
// 0 is a different colour from srgb-linear with red set to 0, so that pair is unequal. Alpha goes
// the other way, as a missing one equals the opaque red and differs from alpha 0. In the hsl row,
// 50% saturation at 50% lightness puts the components at 75% and 25%, that is 191.25 and 63.75 of
// 255. Channel scales follow the space asked for: red's red channel is 1 in srgb.
TEST(ColorQueries, SameSpaceChannelAndTests) {
    const Case cases[] = {
        {"color.same(red, #f00)", "true"},
        {"color.same(red, rgb(255 0 0 / none))", "true"},
        {"color.same(red, color(srgb 1 0 0))", "true"},
        {"color.same(red, #f01)", "false"},
        // A missing channel counts as 0 on both sides, in every space, before the comparison.
        {"color.same(rgb(none 0 0), rgb(0 0 0))", "true"},
        {"color.same(rgb(0 0 0 / none), rgb(0 0 0 / 0))", "false"},
        {"color.same(hsl(none 50% 50%), rgb(191.25 63.75 63.75))", "true"},
        {"color.same(lch(50% 10 none), lab(50% 10 0))", "true"},
        {"color.same(color(srgb-linear none 0.5 0.5), color(srgb-linear 0 0.5 0.5))", "true"},
        {"color.same(color(display-p3 none 0.5 0.5), color(display-p3 0 0.5 0.5))", "true"},
        {"color.same(color(xyz none 0.5 0.5), color(srgb-linear 0 0.5 0.5))", "false"},
        {"color.same(color(xyz none none none), black)", "true"},
        {"color.same(12px, red)", "error: $color1: 12px is not a color."},
        {"color.space(red)", "rgb"},
        {"color.space(hsl(0 50% 50%))", "hsl"},
        {"color.space(oklch(0.5 0.1 10))", "oklch"},
        {"color.channel(hsl(120deg 50% 50%), \"hue\")", "120deg"},
        {"color.channel(red, \"lightness\", $space: hsl)", "50%"},
        {"color.channel(red, \"alpha\")", "1"},
        {"color.channel(red, hue)", "error: $channel: Expected hue to be a quoted string."},
        {"color.channel(red, 1)", "error: $channel: 1 is not a string."},
        {"color.channel(red, \"hue\")", "error: $channel: Color red has no channel named hue."},
        {"color.channel(red, \"red\", $space: foo)", "error: $space: Unknown color space \"foo\"."},
        {"color.channel(red, \"red\", $space: 'srgb')",
         "error: $space: Expected \"srgb\" to be an unquoted string."},
        {"color.channel(red, \"red\", $space: SRGB)", "1"},
        {"color.channel(oklch(0.5 0.1 10), 'lightness')", "50%"},
        {"color.channel(rgb(255, 0, 0), 'x', $space: xyz)", "0.4123907993"},
        {"color.is-missing(red, \"hue\")",
         "error: $channel: Color red doesn't have a channel named \"hue\"."},
        {"color.is-missing(red, \"alpha\")", "false"},
        {"color.to-space(red, rgb)", "red"},
        {"color.space(color.to-space(red, lab))", "lab"},
        {"color.to-space(lab(50 0 0), rgb)", "rgb(46.6326609284%, 46.6326609284%, 46.6326609284%)"},
        {"color.to-space(red)", "error: Missing argument $space."},
        {"color.is-legacy(hwb(0 0% 0%))", "true"},
        {"color.is-legacy(lab(50 0 0))", "false"},
        {"color.is-in-gamut(color(display-p3 1 0 0), $space: srgb)", "false"},
        {"color.is-in-gamut(color(display-p3 1 0 0))", "true"},
        {"color.is-in-gamut(lab(50 200 0))", "true"},
        {"color.is-powerless(hsl(120deg 0% 50%), \"hue\")", "true"},
        {"color.is-powerless(red, \"alpha\")", "false"},
        {"color.is-powerless(#808080, \"hue\", $space: hsl)", "true"},
        {"color.is-powerless(red, \"foo\")",
         "error: $channel: Color red doesn't have a channel named \"foo\"."},
        {"color.channel(hsl(-30deg 100% 50%), \"hue\")", "330deg"},
        {"color.same(1, 2, 3)", "error: Only 2 arguments allowed, but 3 were passed."},
    };
    run(cases);
}

// Without $space the colour is mapped within its own space, so display-p3 red stays as it is, and
// lab(50 200 0) does too because lab has no bounds on that channel. With $space: srgb the clip
// takes place in srgb, and the outer color.to-space() makes the result readable as (1, 0, 0).
// Method names match in any case but must be unquoted.
TEST(ColorQueries, ToGamut) {
    const Case cases[] = {
        {"color.to-gamut(color(display-p3 1 0 0))",
         "error: $method: color.to-gamut() requires a $method argument for forwards-compatibility "
         "with changes in the CSS spec. Suggestion:"},
        {"color.to-gamut(color(display-p3 1 0 0), $method: clip)", "color(display-p3 1 0 0)"},
        {"color.to-gamut(color(display-p3 1 0 0), $method: foo)",
         "error: $method: foo must be either clip or local-minde."},
        {"color.to-gamut(red, $method: 'clip')",
         "error: $method: Expected \"clip\" to be an unquoted string."},
        {"color.to-gamut(red, $method: 1)", "error: $method: 1 must be either clip or local-minde."},
        {"color.to-gamut(red, $space: foo)", "error: $space: Unknown color space \"foo\"."},
        {"color.to-gamut(lab(50 200 0), $method: clip)", "lab(50% 200 0)"},
        {"color.to-space(color.to-gamut(color(display-p3 1 0 0), $space: srgb, $method: clip), "
         "srgb)",
         "color(srgb 1 0 0)"},
        {"color.to-gamut(rgb(300 0 0), $method: LOCAL-MINDE)", "red"},
        {"color.to-gamut(hsl(0 50% 150%), $method: clip)", "hsl(0, 50%, 100%)"},
    };
    // The first row expects a message that stops at "Suggestion:", so the lines after it need the
    // separate check below.
    run(cases);
    // The 144-character message: two line breaks, then the suggested argument.
    testing::Compiled c =
        compile_text("@use 'sass:color'; a { b: color.to-gamut(red) }");
    // A compilation that succeeds has no report to search, so the test stops here instead of
    // adding a misleading second failure.
    ASSERT_FALSE(c.ok);
    const std::string expected =
        "$method: color.to-gamut() requires a $method argument for forwards-compatibility with "
        "changes in the CSS spec. Suggestion:\n\n$method: local-minde";
    // Counts the literal itself, 122 characters up to the colon, 2 line breaks and 20 for the
    // suggested argument, so an edit to the expected text shows up even if the search is changed
    // along with it.
    EXPECT_EQ(expected.size(), 144u);
    EXPECT_NE(c.report.find(expected), std::string::npos) << c.report;
}

// Compares numbers within a tolerance instead of printed text, because the mapped channels come
// out of an approximation rather than a closed formula.
TEST(ColorQueries, LocalMindeKeepsHueInsteadOfClipping) {
    // display-p3 red in sRGB is about (1.0931, -0.2267, -0.1501); mapping keeps some of its
    // lightness and hue where the plain clip gives (1, 0, 0).
    const std::string mapped =
        "color.to-space(color.to-gamut(color(display-p3 1 0 0), $space: srgb, "
        "$method: local-minde), srgb)";
    const std::string channels[3] = {"red", "green", "blue"};
    const double expected[3] = {1, 0.0446, 0.0459};
    for (int i = 0; i < 3; ++i) {
        // The name is put in single quotes because color.channel() takes only quoted strings. The
        // srgb channels print without a unit, so the entire text is the number. Should the
        // compilation fail, the text starts with "error:", std::stod throws and the test fails at
        // that point.
        std::string v = value_of("color.channel(" + mapped + ", '" + channels[i] + "')");
        EXPECT_NEAR(std::stod(v), expected[i], 5e-4) << channels[i] << " " << v;
    }
    // The mapping is done in srgb but the result goes back to the space it came from, which is why
    // the channels above are read through color.to-space().
    EXPECT_EQ(value_of("color.space(color.to-gamut(color(display-p3 1 0 0), $space: srgb, "
                       "$method: local-minde))"),
              "display-p3");
}

TEST(ColorConstructors, ErrorsPointAtTheCall) {
    testing::Compiled c = compile_text("a {\n  b: lab(50 0 0 / 0.5 / 1);\n}");
    ASSERT_FALSE(c.ok);
    EXPECT_EQ(c.line, 2u);
    EXPECT_EQ(c.column, 6u);
}

}  // namespace
}  // namespace lirra
