// The colour-space engine and the colour toolkit below the built-ins: conversions against
// reference values and round trips (within 1e-11), the missing and powerless channel rules,
// gamut tests, clipping and local-minde mapping, record normalisation, channel readers and the
// $space / $method readers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "builtins/color/color.h"
#include "builtins/colorspace.h"

namespace lirra {
namespace {

using builtins::ColorRecord;
using builtins::colorspace::convert_to_space;
using value::ColorSpace;
namespace color = builtins::color;

// Bound for values that come out of floating-point arithmetic. Checks that pass 0 instead demand
// the exact number, and references quoted to a few digits pass a wider bound.
constexpr double kTolerance = 1e-11;

// std::nullopt marks a missing channel, which is not the same as 0. Values are stored unchecked in
// the space's own order and scale, such as 0 to 255 for Rgb, 0 to 1 for Srgb and hue first for
// Hsl, so tests can build out-of-range records on purpose.
ColorRecord rec(ColorSpace s, std::optional<double> a, std::optional<double> b,
                std::optional<double> c, std::optional<double> alpha = 1.0) {
    ColorRecord r;
    r.space = s;
    r.channels[0] = a;
    r.channels[1] = b;
    r.channels[2] = c;
    r.alpha = alpha;
    return r;
}

// A missing channel ends this helper before the dereferences below, but the calling test carries
// on. With a tol of 0 the values must be equal, and a NaN channel fails at any tolerance.
void expect_channels(const ColorRecord& r, double a, double b, double c, double tol,
                     const std::string& what) {
    ASSERT_TRUE(r.channels[0] && r.channels[1] && r.channels[2]) << what;
    EXPECT_NEAR(*r.channels[0], a, tol) << what;
    EXPECT_NEAR(*r.channels[1], b, tol) << what;
    EXPECT_NEAR(*r.channels[2], c, tol) << what;
}

value::Value num(double v, std::string_view unit = {}) {
    if (unit.empty()) return value::Value(value::Number{value::UnitSet(), v});
    return value::Value(value::number_with_unit(unit, v));
}

// Unquoted by default, because the $space and $method readers reject quoted names.
value::Value word(std::string_view w, bool quoted = false) {
    return value::make_string(w, quoted);
}

TEST(ColorSpaces, ReferenceValues) {
    // Full red is (1, 0, 0) in linear light, so the result is the first column of the linear sRGB
    // to XYZ matrix and shows an error there directly.
    expect_channels(convert_to_space(rec(ColorSpace::Rgb, 255, 0, 0), ColorSpace::Xyz),
                    0.4123907992659595, 0.21263900587151036, 0.01933081871559185, kTolerance,
                    "red in xyz");
    // White has no colour in Lab and OKLab: the D50 white, the Bradford pair and the OKLab
    // matrices agree with each other.
    expect_channels(convert_to_space(rec(ColorSpace::Rgb, 255, 255, 255), ColorSpace::Lab), 100,
                    0, 0, kTolerance, "white in lab");
    // Lightness runs to 1 in Oklab but to 100 in Lab, hence the different first value for the same
    // white.
    expect_channels(convert_to_space(rec(ColorSpace::Srgb, 1, 1, 1), ColorSpace::Oklab), 1, 0, 0,
                    kTolerance, "white in oklab");
    // From here the references carry only a few digits, so the tolerance follows their precision
    // and not that of the conversion.
    expect_channels(convert_to_space(rec(ColorSpace::Rgb, 255, 0, 0), ColorSpace::Lab), 54.2905,
                    80.8049, 69.891, 1e-3, "red in lab");
    expect_channels(convert_to_space(rec(ColorSpace::Rgb, 255, 0, 0), ColorSpace::Oklab),
                    0.627955, 0.224863, 0.125846, 1e-5, "red in oklab");
    expect_channels(convert_to_space(rec(ColorSpace::Srgb, 1, 0, 0), ColorSpace::DisplayP3),
                    0.9175, 0.2003, 0.1386, 1e-4, "srgb red in p3");
    // Values outside 0 to 1 must pass through the transfer curve unclamped: 1.2 grows to about
    // 1.517, and -0.1 keeps its sign and becomes about -0.01.
    expect_channels(convert_to_space(rec(ColorSpace::Srgb, 1.2, 0.5, -0.1), ColorSpace::SrgbLinear),
                    1.51684, 0.214041, -0.0100022, 1e-4, "out of range to linear");

    // The arguments are source node, then target node. This first row adds up to 1 (0.8225 +
    // 0.1775 + 0), so white keeps its first component at 1.
    const auto& m01 = builtins::colorspace::node_matrix(0, 1);
    EXPECT_NEAR(m01[0][0], 0.8224619687143623, 1e-15);
    EXPECT_NEAR(m01[0][1], 0.17753803128563775, 1e-15);
    EXPECT_NEAR(m01[0][2], 0, 1e-15);
    const auto& m50 = builtins::colorspace::node_matrix(5, 0);
    // Doubles near 3.24 are about 4.4e-16 apart, so 1e-15 allows the entry to be off by two steps
    // at most.
    EXPECT_NEAR(m50[0][0], 3.2409699419045213, 1e-15);
    EXPECT_NEAR(m50[0][1], -1.5373831775700935, 1e-15);
    EXPECT_NEAR(m50[0][2], -0.4986107602930033, 1e-15);
}

TEST(ColorSpaces, EveryRouteRoundTrips) {
    // None of the samples is grey: a grey would lose its hue in a polar space, and this test needs
    // complete channels. The third is dark enough that 0.02 and 0.01 fall on the straight part of
    // the sRGB curve, while 0.05 lies just above it.
    const ColorRecord samples[] = {
        rec(ColorSpace::Srgb, 0.2, 0.55, 0.8),
        rec(ColorSpace::Srgb, 0.9, 0.1, 0.35),
        rec(ColorSpace::Srgb, 0.05, 0.02, 0.01),
    };
    // Each sample goes Srgb to a, a to b, and b back to Srgb, which makes 3 * 16 * 16 = 768
    // chains, including those where a equals b.
    for (const ColorRecord& s : samples)
        for (int a = 0; a < 16; ++a) {
            // The casts need the enumerators 0 to 15 to be convertible spaces. A space numbered 16
            // or above is not covered until both loop bounds grow.
            ColorRecord in = convert_to_space(s, static_cast<ColorSpace>(a));
            for (int b = 0; b < 16; ++b) {
                ColorRecord there = convert_to_space(in, static_cast<ColorSpace>(b));
                ColorRecord back = convert_to_space(there, ColorSpace::Srgb);
                std::string what = std::to_string(a) + " -> " + std::to_string(b);
                expect_channels(back, *s.channels[0], *s.channels[1], *s.channels[2], kTolerance,
                                what);
                // Alpha takes no part in the arithmetic, so it must come back exactly equal.
                EXPECT_EQ(back.alpha, s.alpha) << what;
            }
        }
}

TEST(ColorSpaces, MissingAndPowerlessChannels) {
    // Equal red, green and blue leave no hue, so that channel is missing, while saturation stays
    // present as 0. Lightness is 128 / 255 * 100 = 50.196.
    ColorRecord hsl_grey = convert_to_space(rec(ColorSpace::Rgb, 128, 128, 128), ColorSpace::Hsl);
    EXPECT_FALSE(hsl_grey.channels[0]);
    EXPECT_NEAR(*hsl_grey.channels[1], 0, kTolerance);
    EXPECT_NEAR(*hsl_grey.channels[2], 50.19607843137255, kTolerance);
    // The hue is channel 2 in Lch, not channel 0 as in Hsl. Chroma may be a tiny rounding
    // remainder here instead of 0, and the hue must be missing all the same.
    EXPECT_FALSE(convert_to_space(rec(ColorSpace::Rgb, 128, 128, 128), ColorSpace::Lch).channels[2]);

    ColorRecord own = rec(ColorSpace::Hsl, std::nullopt, 0, 50);
    EXPECT_EQ(convert_to_space(own, ColorSpace::Hsl), own);  // untouched in its own space

    // A missing hue is carried over by meaning, from index 0 to index 2. Saturation 50 gives the
    // colour real chroma, so the gap cannot come from the powerless-hue rule.
    EXPECT_FALSE(convert_to_space(rec(ColorSpace::Hsl, std::nullopt, 50, 50), ColorSpace::Lch)
                     .channels[2]);
    // Missing lightness moves from index 2 to index 0 in the same way. Without the carry it would
    // turn up as a present 0.
    for (ColorSpace t : {ColorSpace::Lch, ColorSpace::Oklch, ColorSpace::Lab})
        EXPECT_FALSE(convert_to_space(rec(ColorSpace::Hsl, 10, 50, std::nullopt), t).channels[0]);
    // Whiteness has no counterpart in the other spaces, so its gap must not spread to them. Hwb
    // itself is skipped because a conversion to the same space keeps the gap.
    for (int t = 0; t < 16; ++t) {
        if (t == static_cast<int>(ColorSpace::Hwb)) continue;
        ColorRecord r = convert_to_space(rec(ColorSpace::Hwb, 10, std::nullopt, 20),
                                         static_cast<ColorSpace>(t));
        // Only Hsl may lack a channel, and only its hue, so a missing hue in Lch or Oklch would
        // fail here.
        EXPECT_TRUE((r.channels[0] && r.channels[1] && r.channels[2]) ||
                    (t == static_cast<int>(ColorSpace::Hsl) && !r.channels[0]))
            << t;
    }
    // At lightness 0 the a and b channels come out missing although chroma is 20. The same chroma
    // and hue at lightness 50 keep both, which ties the gap to the lightness.
    ColorRecord dark = convert_to_space(rec(ColorSpace::Lch, 0, 20, 30), ColorSpace::Lab);
    EXPECT_TRUE(dark.channels[0]);
    EXPECT_FALSE(dark.channels[1]);
    EXPECT_FALSE(dark.channels[2]);
    ColorRecord mid = convert_to_space(rec(ColorSpace::Lch, 50, 20, 30), ColorSpace::Lab);
    EXPECT_TRUE(mid.channels[1] && mid.channels[2]);

    // a and b are chroma times the cosine and sine of the hue, so chroma 0 gives two present
    // zeros, not missing channels.
    ColorRecord grey_ok = convert_to_space(rec(ColorSpace::Oklch, 0.5, 0, 120), ColorSpace::Oklab);
    EXPECT_NEAR(*grey_ok.channels[1], 0, 1e-15);
    EXPECT_NEAR(*grey_ok.channels[2], 0, 1e-15);
    // In the other direction chroma is exactly 0 and the hue is missing.
    ColorRecord polar = convert_to_space(rec(ColorSpace::Oklab, 0.5, 0, 0), ColorSpace::Oklch);
    EXPECT_EQ(polar.channels[1], 0.0);
    EXPECT_FALSE(polar.channels[2]);

    // Whiteness and blackness add up to 120, above 100, so they are scaled to their shares: 60 /
    // 120 = 0.5, and 0.5 * 255 = 127.5 in each channel. The hue has no effect.
    expect_channels(convert_to_space(rec(ColorSpace::Hwb, 0, 60, 60), ColorSpace::Rgb), 127.5,
                    127.5, 127.5, kTolerance, "hwb grey");
    ColorRecord nan = convert_to_space(
        rec(ColorSpace::Srgb, std::numeric_limits<double>::quiet_NaN(), 0, 0), ColorSpace::Hsl);
    for (const auto& c : nan.channels) EXPECT_TRUE(!c || std::isnan(*c));
    // Hue may be either missing or NaN, but saturation and lightness must be present and carry the
    // NaN on.
    EXPECT_TRUE(std::isnan(*nan.channels[1]) && std::isnan(*nan.channels[2]));

    // A missing alpha stays missing and is not replaced by 1 or 0.
    ColorRecord no_alpha = rec(ColorSpace::Rgb, 1, 2, 3, std::nullopt);
    EXPECT_FALSE(convert_to_space(no_alpha, ColorSpace::Lab).alpha);
}

TEST(ColorRecords, GamutTestsClippingAndPowerless) {
    // The two calls bracket the gamut tolerance: an excess of 5e-12 still counts as inside, 2e-11
    // does not.
    EXPECT_TRUE(color::is_in_gamut_of(rec(ColorSpace::Srgb, 1.000000000005, 0, 0),
                                      ColorSpace::Srgb));
    EXPECT_FALSE(color::is_in_gamut_of(rec(ColorSpace::Srgb, 1.00000000002, 0, 0),
                                       ColorSpace::Srgb));
    // A hue of 400 is no gamut error, and neither are a and b far from 0 in Lab, since these
    // channels have no bounds to leave.
    EXPECT_TRUE(color::record_in_gamut(rec(ColorSpace::Hsl, 400, 50, 50)));
    EXPECT_TRUE(color::record_in_gamut(rec(ColorSpace::Lab, 50, 400, -400)));
    // NaN must count as out of gamut, even though it is neither below the minimum nor above the
    // maximum.
    EXPECT_FALSE(color::record_in_gamut(
        rec(ColorSpace::Rgb, std::numeric_limits<double>::quiet_NaN(), 0, 0)));

    // Three rules in one record: the hue is left at 400, saturation 120 is cut to 100, and a NaN
    // lightness becomes 0.
    ColorRecord clipped = color::clip_to_gamut(
        rec(ColorSpace::Hsl, 400, 120, std::numeric_limits<double>::quiet_NaN()));
    expect_channels(clipped, 400, 100, 0, 0, "hsl clip keeps the hue");
    // Clipping must not fill a missing channel with 0, while its neighbours are cut as usual, 2 to
    // 1 and -1 to 0.
    ColorRecord missing = color::clip_to_gamut(rec(ColorSpace::Srgb, std::nullopt, 2, -1));
    EXPECT_FALSE(missing.channels[0]);
    EXPECT_EQ(missing.channels[1], 1.0);
    EXPECT_EQ(missing.channels[2], 0.0);

    // The hue loses its power once whiteness and blackness reach 100 together: 60 + 40 does, 60 +
    // 39.9999 does not.
    EXPECT_TRUE(color::is_channel_powerless(ColorSpace::Hwb, 0, rec(ColorSpace::Hwb, 0, 60, 40)));
    EXPECT_FALSE(
        color::is_channel_powerless(ColorSpace::Hwb, 0, rec(ColorSpace::Hwb, 0, 60, 39.9999)));
    // A missing saturation counts as 0 here, so the hue is powerless.
    EXPECT_TRUE(
        color::is_channel_powerless(ColorSpace::Hsl, 0, rec(ColorSpace::Hsl, 10, std::nullopt, 5)));
    // Chroma 1e-12 is treated as zero, so rounding noise does not give the hue a meaning.
    EXPECT_TRUE(color::is_channel_powerless(ColorSpace::Oklch, 2,
                                            rec(ColorSpace::Oklch, 0.5, 1e-12, 10)));
    // Lightness 0 does not make a powerless in this test, although a conversion from Lch at
    // lightness 0 does leave it missing in Lab.
    EXPECT_FALSE(color::is_channel_powerless(ColorSpace::Lab, 1, rec(ColorSpace::Lab, 0, 0, 0)));
}

TEST(ColorRecords, LocalMindeMapping) {
    // The red has to be converted first: in DisplayP3 its channels are 1, 0, 0 and lie within
    // range, so there would be nothing to map.
    ColorRecord p3_red = convert_to_space(rec(ColorSpace::DisplayP3, 1, 0, 0), ColorSpace::Srgb);
    expect_channels(p3_red, 1.0931, -0.2267, -0.1501, 1e-4, "p3 red in srgb");
    // Plain clipping would give 1, 0, 0. The small green and blue values show that the mapping
    // gives up chroma and does not just cut the channels.
    expect_channels(color::gamut_map_local_minde(p3_red), 1, 0.0446, 0.0459, 2e-4, "mapped");

    // White computed through OKLab lies a rounding error above lightness 1.
    ColorRecord white = convert_to_space(rec(ColorSpace::Oklab, 1.0000000000000002, 0, 0),
                                         ColorSpace::Srgb);
    // The extra 1e-7 is well above the gamut tolerance, so the record cannot be returned as
    // already inside. The answer must be exact white.
    white.channels[0] = 1.0000001;
    expect_channels(color::gamut_map_local_minde(white), 1, 1, 1, 0, "white srgb");
    // White must come back in the scale of the record's own space, so 255 here where Srgb has 1.
    ColorRecord white_rgb = convert_to_space(rec(ColorSpace::Oklab, 1.2, 0, 0), ColorSpace::Rgb);
    expect_channels(color::gamut_map_local_minde(white_rgb), 255, 255, 255, 1e-9, "white rgb");
    // Lightness below 0 ends as black, the counterpart of white for lightness above 1.
    ColorRecord black = convert_to_space(rec(ColorSpace::Oklab, -0.1, 0, 0), ColorSpace::Srgb);
    expect_channels(color::gamut_map_local_minde(black), 0, 0, 0, 1e-12, "black");

    ColorRecord greyish = convert_to_space(rec(ColorSpace::Oklch, 0.5, 0.00005, 30), ColorSpace::Srgb);
    greyish.channels[0] = *greyish.channels[0] + 0.5;  // out of gamut, chroma still tiny
    ColorRecord mapped = color::gamut_map_local_minde(greyish);
    EXPECT_EQ(mapped, color::clip_to_gamut(greyish));

    // A record inside its gamut comes back unchanged, with the missing hue and the missing alpha
    // still missing.
    ColorRecord inside = rec(ColorSpace::Hsl, std::nullopt, 50, 50, std::nullopt);
    EXPECT_EQ(color::gamut_map_local_minde(inside), inside);
}

TEST(ColorRecords, NormalisationAndValues) {
    // A negative saturation is made positive and the hue turns by half a circle: -120 + 180 = 60.
    ColorRecord turned = color::normalize_polar_record(rec(ColorSpace::Hsl, -120, -50, 50));
    expect_channels(turned, 60, 50, 50, kTolerance, "turned");
    // A zero hue turns with a negative saturation or chroma, like every other hue.
    expect_channels(color::normalize_polar_record(rec(ColorSpace::Hsl, 0, -50, 50)), 180, 50, 50,
                    0, "zero hue turned");
    expect_channels(color::normalize_polar_record(rec(ColorSpace::Lch, 50, -10, 0)), 50, 10, 180,
                    0, "zero lch hue turned");
    // Only the sign is dropped here. Turning for rounding noise would make the hue jump from 0 to
    // 180.
    expect_channels(color::normalize_polar_record(rec(ColorSpace::Hsl, 0, -1e-12, 50)), 0, 1e-12,
                    50, 0, "fuzzy-zero saturation does not turn");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN and infinite channels are kept, to be written calc(NaN) and the like; an infinite lch
    // hue has no angle and is NaN, an infinite hsl hue stays.
    ColorRecord kept = color::normalize_polar_record(rec(ColorSpace::Hsl, nan, -10, nan));
    ASSERT_TRUE(kept.channels[0] && kept.channels[1] && kept.channels[2]);
    EXPECT_TRUE(std::isnan(*kept.channels[0]));
    // The sign of the saturation is still fixed when the hue is NaN, and NaN plus half a turn is
    // still NaN.
    EXPECT_EQ(*kept.channels[1], 10);
    EXPECT_TRUE(std::isnan(*kept.channels[2]));
    const double inf = std::numeric_limits<double>::infinity();
    kept = color::normalize_polar_record(rec(ColorSpace::Lch, 50, 10, -inf));
    ASSERT_TRUE(kept.channels[2]);
    EXPECT_TRUE(std::isnan(*kept.channels[2]));
    kept = color::normalize_polar_record(rec(ColorSpace::Hsl, -inf, 10, 50));
    ASSERT_TRUE(kept.channels[0]);
    EXPECT_EQ(*kept.channels[0], -inf);

    // A whole, opaque, in-range colour needs no space record and takes its keyword as text. At
    // alpha 0.5 the text is absent, and 300 brings in a space record while the red field keeps the
    // unclamped number.
    value::Color red = color::new_rgb_value(rec(ColorSpace::Rgb, 255, 0, 0));
    EXPECT_FALSE(red.space);
    ASSERT_TRUE(red.text);
    EXPECT_EQ(red.text->view(), "red");
    EXPECT_FALSE(color::new_rgb_value(rec(ColorSpace::Rgb, 255, 0, 0, 0.5)).text);
    value::Color bright = color::new_rgb_value(rec(ColorSpace::Rgb, 300, 0, 0));
    ASSERT_TRUE(bright.space);
    EXPECT_EQ(bright.red, 300);

    // The legacy fields hold a clipped approximation: in sRGB this colour is about 1.093, -0.227,
    // -0.150, which becomes 255, 0, 0. Local-minde mapping would leave green and blue above 0. The
    // exact colour survives in the space record.
    value::Color p3 = color::make_color_value(rec(ColorSpace::DisplayP3, 1, 0, 0));
    EXPECT_EQ(p3.red, 255);
    EXPECT_EQ(p3.green, 0);
    EXPECT_EQ(p3.blue, 0);
    ASSERT_TRUE(p3.space);
    EXPECT_EQ(p3.space->space, ColorSpace::DisplayP3);
    EXPECT_EQ(p3.space->channels[0], 1.0);

    // Missing a and missing alpha are both taken as 0, so the result is complete and fully
    // transparent, not opaque.
    ColorRecord filled =
        color::convert_filling_missing(rec(ColorSpace::Lab, 50, std::nullopt, 0, std::nullopt),
                                       ColorSpace::Rgb);
    EXPECT_TRUE(filled.channels[0] && filled.channels[1] && filled.channels[2]);
    EXPECT_EQ(filled.alpha, 0.0);
}

TEST(ColorRecords, KeywordsAndLegacyRgb) {
    struct Named {
        double r, g, b, a;
        const char* keyword;  // nullptr: none
    };
    // Some CSS colours have two names, such as aqua and cyan or gray and grey, and the lookup must
    // settle on the one listed. The later rows probe rounding: alpha short of 1 by 1e-14 and red
    // short of 255 by 1e-12 still match, while 254.5 does not.
    const Named cases[] = {
        {0, 255, 255, 1, "aqua"},         {255, 0, 255, 1, "fuchsia"},
        {128, 128, 128, 1, "gray"},       {169, 169, 169, 1, "darkgray"},
        {102, 51, 153, 1, "rebeccapurple"}, {255, 0, 0, 1, "red"},
        {255, 0, 0, 0.5, nullptr},        {255, 0, 0, 0.99999999999999, "red"},
        {254.999999999999, 0, 0, 1, "red"}, {254.5, 0, 0, 1, nullptr},
        {1, 2, 3, 1, nullptr},
    };
    for (const Named& c : cases) {
        auto k = color::named_color_for_channels(c.r, c.g, c.b, c.a);
        if (c.keyword) {
            ASSERT_TRUE(k) << c.keyword;
            EXPECT_EQ(*k, c.keyword);
        } else {
            EXPECT_FALSE(k) << c.r;
        }
    }
    value::Color over = color::legacy_rgb_color(256, 0, 0, 1);
    EXPECT_TRUE(over.space);
    EXPECT_FALSE(over.text);
    // The range check is looser than the keyword match. An excess of 5e-10 needs no space record,
    // yet it is too far from 255 to be called red.
    value::Color near = color::legacy_rgb_color(255.0000000005, 0, 0, 1);
    EXPECT_FALSE(near.space);
    EXPECT_FALSE(near.text);
    value::Color black = color::legacy_rgb_color(-0.0, 0, 0, 1);
    // Since -0.0 compares equal to 0, only the sign bit shows that the negative zero was removed.
    EXPECT_FALSE(std::signbit(black.red));
    ASSERT_TRUE(black.text);
    EXPECT_EQ(black.text->view(), "black");
}

TEST(ColorReaders, ChannelValuesUnitsAndNames) {
    // The upper bound comes first and the value second. NaN ends at 0, so it cannot travel on into
    // a channel.
    EXPECT_EQ(builtins::clamp_channel(100, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(builtins::clamp_channel(100, -5), 0);
    EXPECT_EQ(builtins::clamp_channel(100, 120), 100);
    // Percentages are taken of 255 without rounding, so 50% is 127.5. Plain numbers are clamped to
    // 255, and a px unit is ignored.
    EXPECT_EQ(builtins::rgb_channel_value(num(50, "%"), {}).value(), 127.5);
    EXPECT_EQ(builtins::rgb_channel_value(num(300), {}).value(), 255);
    EXPECT_EQ(builtins::rgb_channel_value(num(50, "px"), {}).value(), 50);
    EXPECT_EQ(builtins::rgb_channel_value(word("a", true), {}).error().message,
              "\"a\" is not a number.");

    // A null pointer means no alpha was given and yields opaque. The word none, in any letter
    // case, yields an empty result, the mark of a missing channel.
    EXPECT_EQ(color::alpha_channel_value(nullptr), 1.0);
    value::Value half = num(50, "%"), big = num(150, "%"), neg = num(-1), none = word("NONE");
    EXPECT_EQ(color::alpha_channel_value(&half), 0.5);
    EXPECT_EQ(color::alpha_channel_value(&big), 1.0);
    EXPECT_EQ(color::alpha_channel_value(&neg), 0.0);
    EXPECT_FALSE(color::alpha_channel_value(&none));
    // All units end in degrees: 200 grad * 0.9 = 180. The radian value is a shortened pi, hence
    // the tolerance.
    EXPECT_EQ(color::hue_channel_degrees(num(1, "turn")), 360.0);
    EXPECT_EQ(color::hue_channel_degrees(num(200, "grad")), 180.0);
    EXPECT_NEAR(*color::hue_channel_degrees(num(3.14159, "rad")), 180, 1e-3);
    // The second argument is what 100% stands for: 40% of 125 is 50. For Oklch chroma, 100% is
    // 0.4, so 50% gives 0.2.
    EXPECT_EQ(color::percent_channel_value(num(40, "%"), 125), 50.0);
    EXPECT_EQ(color::scaled_channel_value(ColorSpace::Oklch, 1, num(50, "%")), 0.2);

    // Percentages become factors from -1 to 1. Both ends are allowed, but an excess of 1e-7 is
    // already an error.
    EXPECT_EQ(color::scale_amount("x", num(100, "%"), {}).value(), 1);
    EXPECT_EQ(color::scale_amount("x", num(-100, "%"), {}).value(), -1);
    EXPECT_EQ(color::scale_amount("lightness", num(100.0000001, "%"), {}).error().message,
              "$lightness: Expected 100.0000001% to be within -100% and 100%.");
    EXPECT_EQ(color::scale_amount("lightness", num(50), {}).error().message,
              "$lightness: Expected 50 to have unit \"%\".");
    EXPECT_EQ(color::scale_amount("lightness", word("red"), {}).error().message,
              "$lightness: red is not a number.");
    EXPECT_EQ(color::scale_amount("a", num(std::nan(""), "%"), {}).error().message,
              "$a: Expected calc(NaN * 1%) to be within -100% and 100%.");

    // Oklch stores lightness from 0 to 1 but shows it as a percentage, so 0.5 reads as 50%. Lab
    // lightness also gets the % unit, and Rgb channels have none.
    value::Number l = color::channel_number(ColorSpace::Oklch, 0, 0.5);
    EXPECT_EQ(l.value, 50);
    EXPECT_EQ(value::first_unit(l.units), "%");
    EXPECT_EQ(value::first_unit(color::channel_number(ColorSpace::Lab, 0, 50).units), "%");
    EXPECT_TRUE(color::channel_number(ColorSpace::Rgb, 0, 10).units.empty());
    // xyz-d65 is an alias of xyz. The lookup is case-sensitive, and hsl is refused because it is a
    // space but not a predefined one.
    EXPECT_EQ(color::predefined_space_by_name("xyz-d65"), ColorSpace::Xyz);
    EXPECT_FALSE(color::predefined_space_by_name("XYZ"));
    EXPECT_FALSE(color::predefined_space_by_name("hsl"));
}

TEST(ColorReaders, SpaceAndMethodArguments) {
    // Unlike predefined_space_by_name, this reader ignores letter case.
    EXPECT_EQ(color::parse_space_argument(word("SRGB"), {}).value(), ColorSpace::Srgb);
    EXPECT_EQ(color::parse_space_argument(word("srgb", true), {}).error().message,
              "$space: Expected \"srgb\" to be an unquoted string.");
    EXPECT_EQ(color::parse_space_argument(word("foo"), {}).error().message,
              "$space: Unknown color space \"foo\".");

    auto list = [](std::initializer_list<value::Value> items) {
        return value::make_list(std::vector<value::Value>(items), value::ListSeparator::Space);
    };
    // Rows with an error leave space and hue at their defaults, which are then not compared.
    // Accepted rows that name no hue method expect Shorter.
    struct MethodCase {
        value::Value method;
        const char* error;  // nullptr: accepted
        ColorSpace space = ColorSpace::Oklab;
        color::HueMethod hue = color::HueMethod::Shorter;
    };
    // In a list the first item is the space, the second the hue method, and the last must be the
    // word hue. That is why a stray item between them is accepted, while huey at the end is not.
    const MethodCase cases[] = {
        {word("OKLCH"), nullptr, ColorSpace::Oklch},
        {list({word("oklch"), word("LONGER"), word("hue")}), nullptr, ColorSpace::Oklch,
         color::HueMethod::Longer},
        {list({word("hsl"), word("longer"), word("extra"), word("hue")}), nullptr,
         ColorSpace::Hsl, color::HueMethod::Longer},
        {list({word("hsl"), word("longer")}),
         "$method: Expected unquoted string \"hue\" after (hsl longer)."},
        {list({word("hsl"), word("longer"), word("huey")}),
         "$method: Expected unquoted string \"hue\" at the end of (hsl longer huey), was huey."},
        {list({word("srgb"), word("Longer"), word("hue")}),
         "$method: Hue interpolation method \"HueInterpolationMethod.Longer hue\" may not be set "
         "for rectangular color space srgb."},
        {list({word("hsl"), word("specified"), word("hue")}),
         "$method: Unknown hue interpolation method specified."},
        {word("display-p3-linear"), "$method: Unknown color space \"display-p3-linear\"."},
        {list({word("hsl"), word("longer", true), word("hue")}),
         "$method: \"longer\" is not a string."},
        {num(1), "$method: 1 is not a string."},
        {word("lab", true), "$method: Expected \"lab\" to be an unquoted string."},
        // An empty list names no space: a compile error, never a stop.
        {list({}), "$method: Expected a color space, was an empty list."},
    };
    for (const MethodCase& c : cases) {
        auto out = color::parse_interpolation_method(c.method, {});
        if (c.error) {
            ASSERT_FALSE(out) << c.error;
            EXPECT_EQ(out.error().message, c.error);
        } else {
            ASSERT_TRUE(out) << out.error().message;
            EXPECT_EQ(out.value().space, c.space);
            EXPECT_EQ(out.value().hue, c.hue);
        }
    }
    // This test knows display-p3-linear although parse_interpolation_method refuses it, so a
    // predefined name is not always usable for interpolation.
    EXPECT_TRUE(color::is_predefined_space_name("display-p3-linear"));
    EXPECT_FALSE(color::is_predefined_space_name("SRGB"));
}

TEST(ColorReaders, ChannelListsAndTextNumbers) {
    // The text keeps the operands and the number holds only their quotient, as with 30/0.5 and 60.
    // The splitter therefore has to read channel and alpha from the text.
    auto slash = [](std::string text, double v) {
        return value::Value(value::SlashNumber{std::move(text), value::UnitSet(), v});
    };
    auto space_list = [](std::vector<value::Value> items) {
        return value::make_list(std::move(items), value::ListSeparator::Space);
    };
    color::ChannelList a = color::split_channel_list(space_list({num(10), num(20), slash("30/0.5", 60)}));
    ASSERT_EQ(a.channels.size(), 3u);
    EXPECT_EQ(a.channels[2].get<value::Number>().value, 30);
    EXPECT_EQ(a.alpha->get<value::Number>().value, 0.5);
    EXPECT_TRUE(a.alpha_from_slash);

    // With two slashes the last one separates the alpha. The rest stays a slash number with its
    // value worked out again: 30/2 is 15, no longer 30.
    color::ChannelList b = color::split_channel_list(space_list({num(10), slash("30/2/0.5", 30)}));
    ASSERT_TRUE(b.alpha);
    const auto* s = b.channels[1].as<value::SlashNumber>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->value, 15);
    EXPECT_EQ(s->text, "30/2");

    // Unquoted text is split at the slash too. The left part stays a string and the right part
    // becomes a number.
    color::ChannelList c = color::split_channel_list(space_list({num(1), word("var(--x)/0.5")}));
    EXPECT_EQ(c.channels[1].get<value::SassString>().text.view(), "var(--x)");
    EXPECT_EQ(c.alpha->get<value::Number>().value, 0.5);
    // With nothing before the slash there is no channel to split off, so no alpha is taken.
    color::ChannelList d = color::split_channel_list(space_list({num(1), word("/0.5")}));
    EXPECT_FALSE(d.alpha);

    EXPECT_EQ(color::text_to_number_value("12px").get<value::Number>().value, 12);
    EXPECT_EQ(color::text_to_number_value("0.5").kind(), value::ValueKind::Number);
    // A leading zero, a missing whole part or an exponent leaves the text a string.
    for (const char* t : {"012px", ".5", "1e3"})
        EXPECT_EQ(color::text_to_number_value(t).kind(), value::ValueKind::String) << t;
    EXPECT_EQ(color::text_to_number_value("calc(NaN)").kind(), value::ValueKind::Calculation);
    // This reader resolves the calc text to an infinite number with its unit, whereas
    // text_to_number_value keeps calc(NaN) as a calculation.
    auto inf = color::text_to_channel_value("calc(infinity*1px)");
    ASSERT_TRUE(inf);
    EXPECT_TRUE(std::isinf(inf->get<value::Number>().value));
    EXPECT_EQ(value::first_unit(inf->get<value::Number>().units), "px");
}

}  // namespace
}  // namespace lirra
