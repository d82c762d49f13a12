// The colour adjusters through whole compilations: the plain-CSS filter forms, the channel
// getters, the legacy adjusters, adjust/scale/change in any space, lighten()/darken(), mix() with
// and without a method, invert() in a space, and the deprecation warnings of the legacy colour
// functions as the warning sink receives them.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "compile_support.h"
#include "diag/warnings.h"
#include "driver/driver.h"

namespace lirra {
namespace {

using testing::compile_text;

// One row of a test table. Results and failures share a single text column, so a table can mix
// both kinds of outcome freely.
struct Case {
    const char* expr;
    const char* out;  // the declaration's value, or "error: <message>"
};

// Compiles the expression as the only declaration of a one-rule stylesheet and cuts the fixed
// wrapper off the output. For hue(blue) the CSS is "a {\n  b: 240deg;\n}", and dropping 9
// characters in front and 3 at the end leaves "240deg".
std::string value_of(std::string_view expr) {
    // The module is loaded without "as *", so rows reach its members through the color. prefix,
    // while unprefixed names go to the global functions. The two can behave differently for the
    // same arguments.
    std::string scss = "@use 'sass:color';\na { b: ";
    scss += expr;
    scss += " }";
    testing::Compiled c = compile_text(scss);
    // A failed compilation becomes ordinary text with a prefix, which lets error rows be compared
    // like any other. Only the bare message is used, so a row cannot check anything that appears
    // solely in the longer report.
    if (!c.ok) return "error: " + c.message;
    const std::string head = "a {\n  b: ";
    // Output of another shape, such as a rule that was left out or split, comes back whole behind
    // "css: ", so the mismatch shows what was really emitted. The head contains no semicolon, so
    // head and tail cannot overlap, and the length computed below cannot wrap around.
    if (!c.css.starts_with(head) || !c.css.ends_with(";\n}")) return "css: " + c.css;
    return c.css.substr(head.size(), c.css.size() - head.size() - 3);
}

// Takes a span so that tables of different lengths can be passed as plain arrays.
void run(std::span<const Case> cases) {
    // EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch, and the
    // streamed expression tells which row failed. The comparison is by content, because the left
    // side is a std::string.
    for (const Case& c : cases) EXPECT_EQ(value_of(c.expr), c.out) << c.expr;
}

// Several names are both a Sass function and a CSS filter, and the arguments decide which is
// meant. A number or var() goes through as CSS text, and a keyword such as $color: is dropped on
// the way out. A quoted '50%' is a string, not a number, so it is rejected as a colour. One
// argument to saturate() selects the filter form, so saturate(red) complains about the missing
// $amount. The module form of invert() still accepts a number but refuses var().
TEST(ColorAdjusters, PlainCssFilterForms) {
    const Case cases[] = {
        {"invert(50%)", "invert(50%)"},
        {"invert($color: 50%)", "invert(50%)"},
        {"invert(50%, 20%)", "error: Only one argument may be passed to the plain-CSS invert() function."},
        {"invert(50%, $weight: 20%)",
         "error: Only one argument may be passed to the plain-CSS invert() function."},
        {"grayscale(var(--x))", "grayscale(var(--x))"},
        {"grayscale(50%)", "grayscale(50%)"},
        {"opacity(0.5)", "opacity(0.5)"},
        {"saturate(50%)", "saturate(50%)"},
        {"saturate($amount: 50%)", "saturate(50%)"},
        {"saturate(red)", "error: Missing argument $amount."},
        {"invert('50%')", "error: $color: \"50%\" is not a color."},
        {"invert(red, 50%, hsl, 1)", "error: Only 3 arguments allowed, but 4 were passed."},
        {"color.invert(var(--x))", "error: $color: var(--x) is not a color."},
        {"color.invert(50%)", "invert(50%)"},
    };
    run(cases);
}

// Getters convert to the space that owns the channel and read a missing channel as zero, hence
// 0deg for a hue of none and an alpha byte of 00 for an alpha of none.
TEST(ColorAdjusters, ChannelGettersOpacityAndIeHexStr) {
    // Worked values: #369 has a lowest channel of 51 and a highest of 153 out of 255, giving 20%
    // whiteness and 100% - 60% = 40% blackness. hwb(0 20% 30%) spans 0.2 to 0.7, so its lightness
    // is 0.45 and its saturation 0.5 / 0.9 = 55.56%. In ie-hex-str() alpha comes first, and 0.5 *
    // 255 = 127.5 rounds up to 128, which is 80 in hex.
    const Case cases[] = {
        {"hue(#f0f)", "300deg"},
        {"hue(#808080)", "0deg"},
        {"saturation(#808080)", "0%"},
        {"lightness(red)", "50%"},
        {"hue(blue)", "240deg"},
        {"color.whiteness(#369)", "20%"},
        {"color.blackness(#369)", "40%"},
        {"hue(hsl(none 50% 50%))", "0deg"},
        {"saturation(hwb(0 20% 30%))", "55.5555555556%"},
        {"hue(lab(50% 10 10))",
         "error: color.hue() is only supported for legacy colors. Please use color.channel() "
         "instead with an explicit $space argument."},
        {"opacity(rgba(0, 0, 0, 0.25))", "0.25"},
        {"opacity(50%)", "opacity(50%)"},
        {"ie-hex-str(rgba(255, 0, 0, 0.5))", "#80FF0000"},
        {"ie-hex-str(#abc)", "#FFAABBCC"},
        {"ie-hex-str(rgb(1 2 3 / none))", "#00010203"},
        {"hue(red, blue)", "error: Only 1 argument allowed, but 2 were passed."},
    };
    run(cases);
    // The whole legacy-only message of whiteness() names hwb in its suggestion.
    testing::Compiled c =
        compile_text("@use 'sass:color'; a { b: color.whiteness(oklch(50% 0.1 120)) }");
    // Searches the full report, which value_of() does not return, and looks only for the suggested
    // call so that the surrounding layout is free to change.
    EXPECT_NE(c.report.find("color.channel($color, \"whiteness\", $space: hwb)"),
              std::string::npos)
        << c.report;
}

// Amounts outside their range are errors, whereas results that leave the channel's range are
// clamped: fading 0.5 by 0.8 gives alpha 0. The range message repeats the unit that was passed,
// except for the alpha functions, which check 50% as the plain number 50 against 0 and 1.
TEST(ColorAdjusters, LegacyAdjusters) {
    // The two fade-in(lab(...)) rows pin an order of checks: the legacy-only error wins even when
    // $amount is absent. complement() and invert() work in the given $space but return the colour
    // in its own space, so a lab colour complemented in oklch is still lab. invert(white, 50%)
    // gives channels of 127.5, written as 50% in the output but rounded to 128 by red().
    const Case cases[] = {
        {"saturate(red, 150%)", "error: $amount: Expected 150% to be within 0% and 100%."},
        {"saturate(red, -1%)", "error: $amount: Expected -1% to be within 0% and 100%."},
        {"saturate(hsl(0, 50%, 50%), 100)", "hsl(0, 100%, 50%)"},
        {"desaturate(red, 100%)", "rgb(50%, 50%, 50%)"},
        {"transparentize(red, 2)", "error: $amount: Expected 2 to be within 0 and 1."},
        {"transparentize(red, 50%)", "error: $amount: Expected 50% to be within 0 and 1."},
        {"opacify(rgba(0, 0, 0, 0.5), 0.2)", "rgba(0, 0, 0, 0.7)"},
        {"fade-out(rgba(0, 0, 0, 0.5), 0.8)", "rgba(0, 0, 0, 0)"},
        {"fade-in(lab(50% 10 10), 0.1)",
         "error: fade-in() is only supported for legacy colors. Please use color.adjust() "
         "instead with an explicit $space argument."},
        {"fade-in(lab(50% 10 10))",
         "error: fade-in() is only supported for legacy colors. Please use color.adjust() "
         "instead with an explicit $space argument."},
        {"adjust-hue(red, 1turn)", "red"},
        {"adjust-hue(red, 360)", "red"},
        {"adjust-hue(red, 0.5turn) == adjust-hue(red, 180deg)", "true"},
        {"adjust-hue(red)", "error: Missing argument $degrees."},
        {"adjust-hue(red, a)", "error: $degrees: a is not a number."},
        {"complement(red)", "aqua"},
        {"complement(lab(50% 10 10))",
         "error: $space: To use color.complement() with non-legacy color lab(50% 10 10), you "
         "must provide a $space."},
        {"complement(lab(50% 10 10), lab)", "error: $space: Color space lab doesn't have a hue channel."},
        {"color.space(complement(lab(50% 10 10), oklch))", "lab"},
        {"invert(red, 150%)", "error: $weight: Expected 150% to be within 0% and 100%."},
        {"invert(oklch(50% 0.1 120))",
         "error: $color: To use color.invert() with non-legacy color oklch(50% 0.1 120deg), you "
         "must provide a $space."},
        {"color.space(invert(oklch(50% 0.1 120), $space: oklch))", "oklch"},
        {"invert(white)", "black"},
        {"invert(white, 50%)", "rgb(50%, 50%, 50%)"},
        {"red(invert(white, 50%))", "128"},
        {"grayscale(red)", "rgb(50%, 50%, 50%)"},
        {"saturation(grayscale(red))", "0%"},
        {"color.channel(grayscale(oklch(60% 0.2 30)), 'chroma')", "0"},
        {"color.channel(grayscale(oklch(60% 0.2 30)), 'lightness')", "60%"},
    };
    run(cases);
}

// Without $space, a legacy colour's working space is inferred from the keywords. $red selects rgb
// whether it stands before or after $hue, $blackness selects hwb, and $hue alone selects hsl. A
// keyword foreign to the chosen space is then the one named in the error. Non-legacy colours are
// handled in their own space.
TEST(ColorAdjusters, AdjustScaleAndChangeColor) {
    // Scaling moves a channel by a share of the distance to its limit: red has lightness 50%, and
    // +50% of the remaining 50 gives 75%, or rgb(100%, 50%, 50%). An alpha of 0.8 scaled by -50%
    // gives 0.4. Changing hwb whiteness to 80% beside 50% blackness exceeds 100% in total, so it
    // is normalised to 80 / 130 = 61.54%. A missing channel may be replaced by change, but adjust
    // and scale refuse to modify it, and grey converted to hsl has a missing hue.
    const Case cases[] = {
        {"adjust-color(red, 10%)",
         "error: Only one positional argument is allowed. All other arguments must be passed by "
         "name."},
        {"adjust-color(10, 20)", "error: $color: 10 is not a color."},
        {"adjust-color($red: 10)", "error: Missing argument $color."},
        {"adjust-color(red, $hue: 10deg)", "rgb(100%, 16.6666666667%, 0%)"},
        {"adjust-color(red, $red: 5, $hue: 10deg)",
         "error: $hue: Color space rgb doesn't have a channel with this name."},
        {"adjust-color(red, $hue: 10deg, $red: 5)",
         "error: $hue: Color space rgb doesn't have a channel with this name."},
        {"change-color(red, $blackness: 10%, $saturation: 10%)",
         "error: $saturation: Color space hwb doesn't have a channel with this name."},
        {"change-color(red, $foo: 1)", "error: $foo: Color space rgb doesn't have a channel with this name."},
        {"change-color(red, $space: hsl, $lightness: 10%)", "#330000"},
        {"color.space(adjust-color(lab(50% 0 0), $lightness: 10%))", "lab"},
        {"color.channel(adjust-color(lab(50% 0 0), $lightness: 10%), 'lightness')", "60%"},
        {"color.change(red, $alpha: 1.5)", "error: $alpha: Expected 1.5 to be within 0 and 1."},
        {"color.change(red, $alpha: 150%)", "error: $alpha: Expected 150% to be within 0% and 100%."},
        {"color.change(red, $alpha: 2px)", "error: $alpha: Expected 2px to be within 0px and 1px."},
        {"color.change(red, $alpha: 50%)", "rgba(255, 0, 0, 0.5)"},
        {"color.change(red, $alpha: a)", "error: $alpha: a is not a number or unquoted \"none\"."},
        {"color.scale(red, $hue: 10deg)", "error: $hue: Channel isn't scalable."},
        {"color.scale(oklch(50% 0.1 10), $hue: 10%)", "error: $hue: Channel isn't scalable."},
        {"color.scale(red, $lightness: 50%)", "rgb(100%, 50%, 50%)"},
        {"color.scale(red, $lightness: 150%)",
         "error: $lightness: Expected 150% to be within -100% and 100%."},
        {"color.adjust(red, $red: a)", "error: $red: a is not a number."},
        {"color.change(red, $red: a)", "error: $red: a is not a number or unquoted \"none\"."},
        {"color.change(red, $red: 10px)", "error: $red: Expected 10px to have unit \"%\" or no units."},
        {"color.change(hwb(0 10% 10%), $whiteness: 10)", "error: $whiteness: Expected 10 to have unit \"%\"."},
        {"color.change(lch(50% 10 10), $hue: 10px)",
         "error: $hue: Expected 10px to have an angle unit (deg, grad, rad, turn)."},
        {"color.channel(color.change(oklch(50% 0.1 none), $hue: 30), 'hue')", "30deg"},
        {"color.adjust(oklch(50% 0.1 none), $hue: 10)",
         "error: $hue: Because the CSS working group is still deciding on the best behavior, Sass "
         "doesn't currently support modifying missing channels (color: oklch(50% 0.1 none))."},
        {"color.channel(color.change(hwb(0 50% 50%), $whiteness: 80%), 'whiteness')",
         "61.5384615385%"},
        {"color.channel(color.adjust(lch(50% 10 10), $chroma: -200), 'chroma')", "0"},
        {"color.is-missing(color.change(red, $red: none), 'red')", "true"},
        {"color.adjust(red, $red: none)", "red"},
        {"color.alpha(color.change(rgb(1 2 3 / none), $red: 10))", "0"},
        {"color.change(red, $space: hsl, $foo: 1)",
         "error: $foo: Color space hsl doesn't have a channel with this name."},
        {"color.adjust(#808080, $hue: 10deg, $space: hsl)",
         "error: $hue: Because the CSS working group is still deciding on the best behavior, Sass "
         "doesn't currently support modifying missing channels (color: hsl(none 0% "
         "50.1960784314%))."},
        {"color.channel(scale-color(hsl(none 50% 50%, 0.8), $alpha: -50%), 'alpha')", "0.4"},
        {"color.is-missing(scale-color(hsl(none 50% 50%), $alpha: -50%), 'hue')", "true"},
        {"scale-color(hsl(none 50% 50%), $alpha: 50)", "error: $alpha: Expected 50 to have unit \"%\"."},
        {"scale-color(hsl(none 50% 50%), $alpha: 150%)",
         "error: $alpha: Expected 150% to be within -100% and 100%."},
        {"scale-color(hsl(none 50% 50% / none), $alpha: 10%)",
         "error: $alpha: Because the CSS working group is still deciding on the best behavior, "
         "Sass doesn't currently support modifying missing channels (color: hsl(none 50% 50% / "
         "none))."},
        {"scale-color(hsl(none 50% 50%))", "hsl(none 50% 50%)"},
    };
    run(cases);
}

// lighten() and darken() clamp lightness, ignore the unit of the amount and keep the colour's own
// space. In mix() the weight is the share of the first colour, so 0% yields the second. Without
// $method both colours must be legacy, and alpha also shifts the balance: a fully transparent blue
// adds nothing to the red it is mixed with.
TEST(ColorAdjusters, LightenDarkenAndMix) {
    // Hues 10 and 350 are 20 degrees apart the short way, with midpoint 0, and 340 the long way,
    // with midpoint 180. For hues 10 and 100 at 25% the long way spans 270 degrees, and the result
    // lies 75% of the way from the first: 10 - 202.5 = -192.5, which wraps to 167.5. A missing
    // alpha takes the other colour's alpha, 0.4, and a grey's hue gives way to the other hue, 120
    // instead of the midpoint 60.
    const Case cases[] = {
        {"lightness(lighten(#333, 100%))", "100%"},
        {"lighten(#333, 100%)", "white"},
        {"darken(#333, 100%)", "black"},
        {"darken(red, 120%)", "error: $amount: Expected 120% to be within 0% and 100%."},
        {"darken(red, 10px)", "#cc0000"},
        {"lighten(red, 10%, 5%)", "error: Only 2 arguments allowed, but 3 were passed."},
        {"lighten(red)", "error: Missing argument $amount."},
        {"lighten(oklch(50% 0.1 10), 10%)",
         "error: lighten() is only supported for legacy colors. Please use color.adjust() "
         "instead with an explicit $space argument."},
        {"color.space(lighten(hsl(0, 50%, 50%), 10%))", "hsl"},
        {"color.space(lighten(hwb(0 10% 10%), 10%))", "hwb"},
        {"red(mix(#f00, #00f))", "128"},
        {"blue(mix(#f00, #00f))", "128"},
        {"mix(#f00, #00f, 0%)", "blue"},
        {"mix(#f00, #00f, 100%)", "red"},
        {"mix(rgba(255, 0, 0, 1), rgba(0, 0, 255, 0), 50%)", "rgba(255, 0, 0, 0.5)"},
        {"mix(red, blue, 101%)", "error: $weight: Expected 101% to be within 0% and 100%."},
        {"mix(red, blue, 50px)", "rgb(50%, 0%, 50%)"},
        {"mix(oklch(50% 0.1 30), red)",
         "error: $color1: To use color.mix() with non-legacy color oklch(50% 0.1 30deg), you must "
         "provide a $method."},
        {"mix(red, oklch(50% 0.1 30))",
         "error: $color2: To use color.mix() with non-legacy color oklch(50% 0.1 30deg), you must "
         "provide a $method."},
        {"mix(red, blue, 50%, $method: null)", "error: $method: null is not a string."},
        {"mix(red, blue, $method: ())", "error: $method: Expected a color space, was an empty list."},
        {"mix(red, blue, $method: srgb longer hue)",
         "error: $method: Hue interpolation method \"HueInterpolationMethod.longer hue\" may not be "
         "set for rectangular color space srgb."},
        {"color.space(mix(red, blue, $method: oklch longer hue))", "rgb"},
        {"mix(red, blue, $method: srgb)", "rgb(50%, 0%, 50%)"},
        {"color.channel(mix(hsl(0, 0%, 50%), hsl(120, 100%, 50%), $method: hsl), 'hue')",
         "120deg"},
        {"color.channel(mix(hsl(10 50% 50%), hsl(350 50% 50%), $method: hsl), 'hue')", "0deg"},
        {"color.channel(mix(hsl(10 50% 50%), hsl(350 50% 50%), $method: hsl longer hue), 'hue')",
         "180deg"},
        {"color.channel(mix(hsl(10 50% 50%), hsl(350 50% 50%), $method: hsl increasing hue), "
         "'hue')",
         "180deg"},
        {"color.channel(mix(hsl(10 50% 50%), hsl(350 50% 50%), $method: hsl decreasing hue), "
         "'hue')",
         "0deg"},
        {"color.channel(mix(hsl(10 50% 50%), hsl(100 50% 50%), 25%, $method: hsl longer hue), "
         "'hue')",
         "167.5deg"},
        {"color.alpha(mix(rgb(0 0 0 / none), rgb(0 0 0 / 0.4), $method: srgb))", "0.4"},
        {"color.channel(mix(rgb(255 0 0 / 1), rgb(0 0 255 / 0), $method: srgb), 'red', $space: srgb)",
         "1"},
    };
    run(cases);
}

// Hue turns by 180 degrees, lightness is mirrored (20% becomes 80%), and in hwb whiteness and
// blackness trade places. A partial weight blends the inverted colour with the original, so at 50%
// the hues 210 and 30 meet at 120. A missing hue is an error here, including the one grey receives
// when converted to hsl, while a missing saturation is simply carried through.
TEST(ColorAdjusters, InvertInASpace) {
    const Case cases[] = {
        {"color.channel(color.invert(hsl(30 50% 20%), $space: hsl), 'hue')", "210deg"},
        {"color.channel(color.invert(hsl(30 50% 20%), $space: hsl), 'lightness')", "80%"},
        {"color.channel(color.invert(hsl(30 50% 20%), 50%, $space: hsl), 'hue')", "120deg"},
        {"color.channel(color.invert(hwb(30 10% 20%), $space: hwb), 'whiteness')", "20%"},
        {"color.channel(color.invert(hwb(30 10% 20%), $space: hwb), 'hue')", "210deg"},
        {"color.invert(oklch(60% 0.1 none), $space: oklch)",
         "error: $hue: Because the CSS working group is still deciding on the best behavior, Sass "
         "doesn't currently support modifying missing channels (color: oklch(60% 0.1 none))."},
        {"color.invert(#808080, $space: hsl)",
         "error: $hue: Because the CSS working group is still deciding on the best behavior, Sass "
         "doesn't currently support modifying missing channels (color: hsl(none 0% "
         "50.1960784314%))."},
        {"color.is-missing(color.invert(hsl(30 none 20%), $space: hsl), 'saturation')", "true"},
    };
    run(cases);
}

// Records warnings in arrival order. The two vectors grow together, so the same index in both
// refers to the same warning, and of() depends on that.
struct Sink : diag::WarningSink {
    std::vector<std::string> ids, messages;
    void receive(const diag::WarningRecord& r) override {
        // Both fields are copied into owned strings, so the stored data does not depend on the
        // record outliving this call.
        ids.emplace_back(r.id);
        messages.emplace_back(r.message);
    }
    size_t count(std::string_view id) const {
        size_t n = 0;
        // The comparison binds tighter than +=, so each match adds one.
        for (const std::string& i : ids) n += i == id;
        return n;
    }
    std::vector<std::string> of(std::string_view id) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) out.push_back(messages[i]);
        return out;
    }
};

// Compiles with a fresh sink and returns it once compilation has ended. The options hold a pointer
// to the local sink, which therefore has to stay alive and in place until driver::compile()
// returns.
Sink compile_with_sink(const std::string& scss) {
    Sink sink;
    CompileOptions o;
    o.url = "/p/s.scss";
    o.base_directory = "/p";
    o.warning_sink = &sink;
    Result<std::string> r = driver::compile(scss, o);
    // ASSERT_TRUE would not compile in a function that returns a value. The message is read only
    // on failure, since the streamed part is not evaluated when the check passes.
    EXPECT_TRUE(r) << r.error().message;
    return sink;
}

// The suggested scale amount is the change divided by the room left in that direction.
// lighten(red, 10%) has 50 points of room, so 10 / 50 = 20%, and opacify() from 0.5 by 0.25 gives
// 50%. Black has no room to darken, and -100% is suggested. A zero amount and a hue change get
// only the adjust form. A lightness of none counts as 0, so 10 / 100 = 10%. Angles are rewritten
// in degrees, 1turn as 360deg.
TEST(ColorDeprecations, SuggestionTexts) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"lighten(red, 10%)",
         "lighten() is deprecated. Suggestions:\n\ncolor.scale($color, $lightness: 20%)\n"
         "color.adjust($color, $lightness: 10%)"},
        {"lighten(red, 0%)", "lighten() is deprecated. Suggestion:\n\ncolor.adjust($color, $lightness: 0%)"},
        {"adjust-hue(red, 1turn)", "adjust-hue() is deprecated. Suggestion:\n\ncolor.adjust($color, $hue: 360deg)"},
        {"darken(black, 10%)",
         "darken() is deprecated. Suggestions:\n\ncolor.scale($color, $lightness: -100%)\n"
         "color.adjust($color, $lightness: -10%)"},
        {"opacify(rgba(0, 0, 0, 0.5), 0.25)",
         "opacify() is deprecated. Suggestions:\n\ncolor.scale($color, $alpha: 50%)\n"
         "color.adjust($color, $alpha: 0.25)"},
        {"red(blue)", "red() is deprecated. Suggestion:\n\ncolor.channel($color, \"red\", $space: rgb)"},
        {"color.blackness(red)",
         "color.blackness() is deprecated. Suggestion:\n\ncolor.channel($color, \"blackness\", "
         "$space: hwb)"},
        {"hue(red)", "hue() is deprecated. Suggestion:\n\ncolor.channel($color, \"hue\", $space: hsl)"},
        {"lighten(hsl(0 50% none), 10%)",
         "lighten() is deprecated. Suggestions:\n\ncolor.scale($color, $lightness: 10%)\n"
         "color.adjust($color, $lightness: 10%)"},
    };
    for (const auto& c : cases) {
        Sink sink = compile_with_sink(std::string("@use 'sass:color';\na { b: ") + c.call + " }");
        // Filtering by id is needed because one global call can raise other deprecations too, such
        // as global-builtin.
        std::vector<std::string> got = sink.of("color-functions");
        // ASSERT_EQ guards the got[0] below, which would be out of range on an empty list. It also
        // ends the test, so later rows do not run after a wrong count.
        ASSERT_EQ(got.size(), 1u) << c.call;
        EXPECT_EQ(got[0], c.message);
    }
}

// Two limits are at work: a repeat of the same message at the same place is dropped, and no more
// than five warnings per id reach the sink.
TEST(ColorDeprecations, ReportedOncePerSiteAndFivePerId) {
    std::string scss = "a {\n";
    // Each call sits on its own line, so the seven count as separate sites although their messages
    // are identical.
    for (int i = 0; i < 7; ++i) scss += "  b" + std::to_string(i) + ": lighten(red, 10%);\n";
    scss += "}\n";
    Sink sink = compile_with_sink(scss);
    // The limit applies to each id separately. Two of the seven calls are held back for each of
    // the two ids, which makes the total of 4 in the closing summary.
    EXPECT_EQ(sink.count("color-functions"), 5u);
    EXPECT_EQ(sink.count("global-builtin"), 5u);
    // Those held back are still counted.
    EXPECT_EQ(sink.messages.back(), "4 repetitive deprecation warnings omitted.");

    // Three iterations run the same call with the same argument, so only the first is reported.
    Sink loop = compile_with_sink("@for $i from 1 through 3 { a { b: darken(red, 10%); } }");
    EXPECT_EQ(loop.count("color-functions"), 1u);
    // The site is again the same, but the amount changes the suggestion text (for 1%, an
    // adjustment of -1%), so each iteration counts as a new warning. Sites alone do not decide
    // what is a repeat.
    Sink varying = compile_with_sink("@for $i from 1 through 3 { a { b: darken(red, $i * 1%); } }");
    EXPECT_EQ(varying.count("color-functions"), 3u);
    // Merely passing a colour to a global function that is not one of the colour functions must
    // not raise this deprecation.
    Sink failed = compile_with_sink("a { b: inspect(red) }");
    EXPECT_EQ(failed.count("color-functions"), 0u);
}

// Passing a number to the module functions still compiles but is reported under an id of its own,
// separate from color-functions. The ASSERT_EQ checks protect the [0] accesses that follow them.
TEST(ColorDeprecations, ModuleCompatibilityForms) {
    Sink invert = compile_with_sink("@use 'sass:color'; a { b: color.invert(50%) }");
    ASSERT_EQ(invert.of("color-module-compat").size(), 1u);
    EXPECT_EQ(invert.of("color-module-compat")[0],
              "Passing a number (50%) to color.invert() is deprecated.");
    Sink opacity = compile_with_sink("@use 'sass:color'; a { b: color.opacity(0.5) }");
    ASSERT_EQ(opacity.of("color-module-compat").size(), 1u);
    EXPECT_EQ(opacity.of("color-module-compat")[0],
              "Passing a number (0.5 to color.opacity() is deprecated.");
    Sink filter = compile_with_sink("a { b: invert(50%) }");
    // Checks that the whole list is empty, not just one id, so a global-builtin warning would fail
    // here as well.
    EXPECT_EQ(filter.ids.size(), 0u);  // the CSS filter is no deprecated built-in call
}

}  // namespace
}  // namespace lirra
