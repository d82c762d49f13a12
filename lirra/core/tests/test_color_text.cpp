/*
 * Checks how a colour value is written as CSS text and how hex digits, HSL numbers and names are
 * turned back into colours. Small builders make either a plain red, green and blue colour or one
 * that carries a space record, and each goes through write_color in expanded and compressed style.
 * The expected strings show which notation wins, since a colour can be written as hex, a keyword
 * or a function. The parsing tests call the readers directly and share no state with the writing
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "value/color.h"
#include "value/value.h"

using namespace lirra::value;

namespace {

// Sets neither source text nor a space record, so the writer has to choose the notation from the
// numbers.
Color rgb(double r, double g, double b, double a = 1) {
    Color c;
    c.red = r, c.green = g, c.blue = b, c.alpha = a;
    return c;
}

// Only the space record is filled in. The red, green and blue fields keep their defaults, so the
// expected text has to come from the record.
Color in_space(ColorSpace s, std::optional<double> c0, std::optional<double> c1,
               std::optional<double> c2, std::optional<double> alpha) {
    Color c;
    SpaceRecord r;
    r.space = s;
    r.channels[0] = c0, r.channels[1] = c1, r.channels[2] = c2;
    r.alpha = alpha;
    c.space = lirra::util::Box<SpaceRecord>(r);
    return c;
}

std::string text(const Color& c, bool compressed) {
    std::string s;
    write_color(c, s, compressed, false);
    return s;
}

struct ColorCase {
    const char* name;
    Color color;
    const char* expanded;
    const char* compressed;
};

TEST(ColorText, Forms) {
    // In compressed style the shorter form wins and a tie goes to the keyword: darkred and #8b0000
    // both have seven characters. Fractional channels turn into percentages of 255, so 10.5 gives
    // 4.1176470588%.
    const ColorCase cases[] = {
        {"hex as written", *color_from_hex("FFF"), "#FFF", "#fff"},
        {"4 digits opaque", *color_from_hex("FFFF"), "#ffffff", "#fff"},
        {"8 digits translucent", *color_from_hex("ffff0080"), "rgba(255, 255, 0, 0.5019607843)",
         "rgba(255,255,0,.5019607843)"},
        {"keyword as written", *named_color_by_name("Red"), "Red", "red"},
        {"transparent", *named_color_by_name("transparent"), "transparent", "rgba(0,0,0,0)"},
        {"blue keyword beats #00f", rgb(0, 0, 255), "#0000ff", "blue"},
        {"yellow", rgb(255, 255, 0), "#ffff00", "#ff0"},
        {"black", rgb(0, 0, 0), "#000000", "#000"},
        {"darkred ties and wins", rgb(139, 0, 0), "#8b0000", "darkred"},
        {"no keyword", rgb(250, 250, 210), "#fafad2", "#fafad2"},
        {"fractional channels", rgb(10.5, 20, 30),
         "rgb(4.1176470588%, 7.8431372549%, 11.7647058824%)",
         "rgb(4.1176470588%,7.8431372549%,11.7647058824%)"},
        {"legacy out of range", rgb(300, 0, 0), "rgb(300, 0, 0)", "rgb(300,0,0)"},
        {"missing rgb channel", in_space(ColorSpace::Rgb, std::nullopt, 0, 0, 1), "rgb(none 0 0)",
         "rgb(none 0 0)"},
        {"display-p3 missing alpha", in_space(ColorSpace::DisplayP3, 0.1, 0.2, 0.3, std::nullopt),
         "color(display-p3 0.1 0.2 0.3 / none)", "color(display-p3 .1 .2 .3/none)"},
        {"hsl hue with missing channel", in_space(ColorSpace::Hsl, 120, std::nullopt, 50, 1),
         "hsl(120deg none 50%)", "hsl(120 none 50%)"},
        {"complete hsl", in_space(ColorSpace::Hsl, 120, 100, 50, 1), "hsl(120, 100%, 50%)", "lime"},
        {"lab in range", in_space(ColorSpace::Lab, 50, 10, -20, 1), "lab(50% 10 -20)",
         "lab(50 10 -20)"},
        {"oklch", in_space(ColorSpace::Oklch, 0.5, 0.1, 30, 0.5), "oklch(50% 0.1 30deg / 0.5)",
         "oklch(.5 .1 30/.5)"},
    };
    for (const ColorCase& c : cases) {
        EXPECT_EQ(text(c.color, false), c.expanded) << c.name;
        EXPECT_EQ(text(c.color, true), c.compressed) << c.name;
    }
}

TEST(ColorText, OutOfRangeRgbRecordUsesHslComma) {
    // The same numbers without a space record are written as rgb(300, 0, 0). The record alone
    // switches the output to hsl.
    std::string s = text(in_space(ColorSpace::Rgb, 300, 0, 0, 1), false);
    EXPECT_TRUE(s.starts_with("hsl(")) << s;
}

TEST(ColorText, LabOutsideLightnessUsesMixingForm) {
    // Lightness 120 lies above 100, so the colour is written through xyz inside color-mix. A
    // missing alpha becomes 0 there, and the second colour is black in expanded style but red in
    // compressed.
    std::string e = text(in_space(ColorSpace::Lab, 120, 0, 0, std::nullopt), false);
    EXPECT_TRUE(e.starts_with("color-mix(in lab, color(xyz ")) << e;
    EXPECT_TRUE(e.ends_with(" / 0) 100%, black)")) << e;
    std::string c = text(in_space(ColorSpace::Lab, 120, 0, 0, 1), true);
    EXPECT_TRUE(c.starts_with("color-mix(in lab,color(xyz ")) << c;
    EXPECT_TRUE(c.ends_with(")100%,red)")) << c;
}

TEST(ColorParsing, HexDigits) {
    EXPECT_FALSE(color_from_hex("12345"));
    EXPECT_FALSE(color_from_hex("1234567"));
    EXPECT_FALSE(color_from_hex("ggg"));
    Color c = *color_from_hex("1a2b3c");
    EXPECT_EQ(c.red, 0x1a);
    EXPECT_EQ(c.blue, 0x3c);
    EXPECT_EQ(c.alpha, 1);
}

TEST(ColorParsing, HslToRgb) {
    // Saturation and lightness are fractions here, so 0.5 means the 50 of an Hsl space record.
    Color red = hsl_to_rgb(0, 1, 0.5, 1);
    EXPECT_EQ(red.red, 255);
    EXPECT_EQ(red.green, 0);
    EXPECT_EQ(red.blue, 0);
    Color a = hsl_to_rgb(-120, 1, 0.5, 1);
    Color b = hsl_to_rgb(240, 1, 0.5, 1);
    EXPECT_EQ(a.blue, b.blue);
    EXPECT_EQ(a.red, b.red);
    // A NaN saturation must give a grey, with three equal channels.
    Color grey = hsl_to_rgb(90, std::nan(""), 0.5, 1);
    EXPECT_EQ(grey.red, grey.green);
    EXPECT_EQ(grey.green, grey.blue);
}

TEST(ColorParsing, KeywordTables) {
    EXPECT_EQ(named_color_for_rgb(0, 255, 255), "aqua");
    EXPECT_EQ(named_color_for_rgb(128, 128, 128), "gray");
    EXPECT_EQ(named_color_for_rgb(255, 255, 255), "white");
    EXPECT_FALSE(named_color_for_rgb(1, 2, 3));
    // White is left out of this lookup although named_color_for_rgb finds it, so the two are not
    // interchangeable.
    EXPECT_FALSE(color_name_for_rgb(255, 255, 255));
    EXPECT_EQ(color_name_for_rgb(0, 0, 255), "blue");
    Color rp = *named_color_by_name("rebeccapurple");
    EXPECT_EQ(rp.red, 102);
    EXPECT_EQ(rp.green, 51);
    EXPECT_EQ(rp.blue, 153);
    EXPECT_FALSE(named_color_by_name("currentcolor"));
    EXPECT_EQ(color_space_from_name("XYZ-D65"), ColorSpace::Xyz);
    // An unknown name gives the Unknown enumerator, not an empty result, so callers have to
    // compare against it.
    EXPECT_EQ(color_space_from_name("nope"), ColorSpace::Unknown);
}

}  // namespace
