/*
 * Writes colours as CSS text and builds them from hex digits or hue, saturation and lightness.
 * write_color is the main way in: a colour with a space record goes to write_color_in_space, one
 * with stored text is copied when not compressed, and the rest go to write_legacy. Complete rgb,
 * hsl and hwb records end in the comma-separated or hex forms, while other records use the
 * space-separated forms, where a missing channel is written as none. The writers append to the
 * caller's string, so text already there is kept.
 */
#include "value/color.h"

#include <cmath>

#include "builtins/colorspace.h"
#include "util/text.h"
#include "value/number_text.h"

namespace lirra::value {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

const char* comma(bool compressed) {
    return compressed ? "," : ", ";
}
const char* alpha_separator(bool compressed) {
    return compressed ? "/" : " / ";
}

// Alpha within the fuzzy tolerance of 1 counts as opaque, and the writers then leave it out.
bool is_opaque(double alpha) {
    return alpha == 1 || fuzzy_equals(alpha, 1);
}

bool fuzzy_whole(double v) {
    return std::isfinite(v) && fuzzy_equals(v, std::round(v));
}

// Both bounds are inclusive and widened by the fuzzy tolerance, so rounding left by a conversion
// does not put a colour out of range. NaN is in no range.
bool within(double v, double lo, double hi) {
    if (std::isnan(v)) return false;
    return (v >= lo || fuzzy_equals(v, lo)) && (v <= hi || fuzzy_equals(v, hi));
}

// Tells whether a channel can be written as two hex digits. A value just under 256 is close to a
// whole number too, but would round to 256, so it is excluded.
bool is_byte_channel(double c) {
    return fuzzy_whole(c) && (c >= 0 || fuzzy_equals(c, 0)) && c < 256 && !fuzzy_equals(c, 256);
}

uint8_t to_byte(double c) {
    double r = std::round(c);
    // The clamp comes before the cast because converting an out-of-range double to uint8_t is
    // undefined. NaN would pass through it; write_legacy tests with is_byte_channel first, which
    // rejects NaN.
    if (r < 0) r = 0;
    if (r > 255) r = 255;
    return static_cast<uint8_t>(r);
}

double no_negative_zero(double v) {
    // Negative zero compares equal to 0, so it is replaced by plain zero and its sign does not
    // reach the output.
    return v == 0 ? 0.0 : v;
}

void write_hex_byte(std::string& out, uint8_t b) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
}

std::string number(double v, bool compressed) {
    return number_text(compressed, v);
}

// Hue, saturation (percent) and lightness (percent) from sRGB channels on 0-1.
RgbHsl hsl_from_srgb01(double r, double g, double b) {
    builtins::colorspace::Triple hsl = builtins::colorspace::srgb_to_hsl(r, g, b);
    RgbHsl out;
    // The sRGB channels are kept on the 0-255 scale without rounding, so callers can still test
    // them with is_byte_channel.
    out.red = r * 255, out.green = g * 255, out.blue = b * 255;
    // An achromatic colour is written with hue 0, whatever rounding left in the hue.
    out.hue = std::fabs(hsl.b) < 1e-11 ? 0 : hsl.a;
    out.saturation = hsl.b, out.lightness = hsl.c;
    return out;
}

// Picks among hex, a colour name, rgb() and, when compressed, hsl(). Hex and names cannot carry
// alpha or fractions, so they need an opaque colour whose three channels are all byte values.
void write_legacy(std::string& out, double r, double g, double b, double alpha, bool compressed,
                  bool inspect) {
    bool opaque = is_opaque(alpha);
    if (opaque && is_byte_channel(r) && is_byte_channel(g) && is_byte_channel(b)) {
        uint8_t br = to_byte(r), bg = to_byte(g), bb = to_byte(b);
        if (!compressed) {
            out += '#';
            write_hex_byte(out, br);
            write_hex_byte(out, bg);
            write_hex_byte(out, bb);
            return;
        }
        // A byte whose two hex digits are equal can be written with one: ff, 00, 00 shortens to
        // #f00.
        auto doubled = [](uint8_t x) { return (x >> 4) == (x & 0xF); };
        auto keyword = color_name_for_rgb(br, bg, bb);
        if (doubled(br) && doubled(bg) && doubled(bb)) {
            // The short hex form takes four characters, so a name of up to four is no longer and
            // is used instead.
            if (keyword && keyword->size() < 5) {
                out += *keyword;
            } else {
                out += '#';
                out += kHexDigits[br & 0xF];
                out += kHexDigits[bg & 0xF];
                out += kHexDigits[bb & 0xF];
            }
        } else if (keyword) {
            out += *keyword;
        } else {
            out += '#';
            write_hex_byte(out, br);
            write_hex_byte(out, bg);
            write_hex_byte(out, bb);
        }
        return;
    }

    // Remembers where this colour begins, so that the hsl() form below can replace it without
    // touching earlier output.
    size_t start = out.size();
    out += opaque ? "rgb(" : "rgba(";
    double channels[3] = {r, g, b};
    // The three channels share one notation: a single fractional channel turns every finite one
    // into a percentage. For example 127.5 is written as 50%, and a 255 beside it as 100%. With
    // inspect, a channel that is whole within the tolerance still counts as whole.
    bool whole = true;
    for (double c : channels) {
        bool ok = inspect ? fuzzy_whole(c) : (std::isfinite(c) && c == std::round(c));
        whole = whole && ok;
    }
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out += comma(compressed);
        double c = channels[i];
        if (whole) {
            format_number(out, compressed, c);
        } else if (std::isfinite(c)) {
            format_number(out, compressed, c * 100 / 255);
            out += '%';
        } else {
            // Infinity and NaN have no plain decimal form, so they go through write_number with
            // the percent unit attached.
            write_number(number_with_unit("%", c), out, compressed);
        }
    }
    if (!opaque) {
        out += comma(compressed);
        format_number(out, compressed, alpha);
    }
    out += ')';

    // The hsl() alternative is tried just for colours inside the sRGB range; a NaN or infinite
    // channel also fails this test.
    if (compressed && within(r, 0, 255) && within(g, 0, 255) && within(b, 0, 255)) {
        builtins::colorspace::Triple hsl =
            builtins::colorspace::srgb_to_hsl(r / 255, g / 255, b / 255);
        // Without saturation the hue has no effect, so it is written as 0, which is also the
        // shortest.
        double hue = (hsl.b == 0 || fuzzy_equals(hsl.b, 0)) ? 0 : hsl.a;
        std::string alt = opaque ? "hsl(" : "hsla(";
        alt += number(hue, true);
        alt += ',';
        alt += number(hsl.b, true);
        alt += "%,";
        alt += number(hsl.c, true);
        alt += '%';
        if (!opaque) {
            alt += ',';
            alt += number(alpha, true);
        }
        alt += ')';
        // hsl() has to save at least three bytes to win: against an rgb() form of 20 bytes, one of
        // 17 replaces it and one of 18 does not.
        if (out.size() - start > alt.size() + 2) {
            out.resize(start);
            out += alt;
        }
    }
}

// The range is inclusive with an absolute tolerance of 1e-11 at each end. The reference is the
// lightness of white in the space, 100 or 1, and NaN is out of range.
bool lightness_in_range(double l, double reference) {
    if (std::isnan(l)) return false;
    bool lower = l > 0 || std::fabs(l) < 1e-11;
    bool upper = l < reference || std::fabs(l - reference) < 1e-11;
    return lower && upper;
}

// Writes a colour as color-mix() in its own space, with 100% of the same colour given in xyz. The
// second colour gets the remaining 0%, so it adds nothing and can be whichever name is convenient.
void write_mixing_form(std::string& out, const SpaceRecord& record, bool compressed) {
    SpaceRecord xyz = builtins::colorspace::convert_to_space(record, ColorSpace::Xyz);
    double alpha = record.alpha.value_or(0);
    std::string inner = "color(xyz ";
    inner += channel_text(xyz, 0, compressed);
    inner += ' ';
    inner += channel_text(xyz, 1, compressed);
    inner += ' ';
    inner += channel_text(xyz, 2, compressed);
    if (!is_opaque(alpha)) {
        // A slash separates alpha from the channels in this syntax; compressed output drops the
        // spaces around it.
        inner += compressed ? "/" : " / ";
        inner += number(alpha, compressed);
    }
    inner += ')';
    std::string_view space = color_space_name(record.space);
    if (compressed) {
        out += "color-mix(in ";
        out += space;
        out += ',';
        out += inner;
        out += "100%,red)";
    } else {
        out += "color-mix(in ";
        out += space;
        out += ", ";
        out += inner;
        out += " 100%, black)";
    }
}

}  // namespace

// Looks at the plain red, green and blue members, not at a space record or alpha.
bool has_byte_channels(const Color& color) {
    return is_byte_channel(color.red) && is_byte_channel(color.green) &&
           is_byte_channel(color.blue);
}

// The index must be 0 to 2. A missing channel becomes none, which is different from a channel
// holding 0, and a non-finite one goes through write_number without a unit.
std::string channel_text(const SpaceRecord& record, int i, bool compressed) {
    const auto& c = record.channels[i];
    if (!c) return "none";
    if (std::isfinite(*c)) return number(*c, compressed);
    std::string s;
    write_number(Number{UnitSet(), *c}, s, compressed);
    return s;
}

std::string hue_channel_text(const SpaceRecord& record, int i, bool compressed) {
    const auto& c = record.channels[i];
    if (!c) return "none";
    std::string s;
    if (std::isfinite(*c)) {
        format_number(s, compressed, *c);
        // A bare number is read as degrees in a hue position, so compressed output can drop the
        // unit. The non-finite branch below keeps it in both modes.
        if (!compressed) s += "deg";
    } else {
        write_number(number_with_unit("deg", *c), s, compressed);
    }
    return s;
}

std::string percent_channel_text(const SpaceRecord& record, int i, bool compressed) {
    const auto& c = record.channels[i];
    if (!c) return "none";
    return number(*c, compressed) + "%";
}

std::string lightness_channel_text(std::optional<double> value, bool compressed, double reference) {
    if (!value) return "none";
    std::string s;
    if (!std::isfinite(*value)) {
        write_number(number_with_unit("%", *value), s, compressed);
    } else if (compressed) {
        // Compressed output writes the value on the space's own scale, without a percent sign.
        // Expanded output scales by the reference: 0.5 with reference 1 becomes 50%, as does 50
        // with reference 100.
        format_number(s, true, *value);
    } else {
        format_number(s, false, *value / reference * 100);
        s += '%';
    }
    return s;
}

void write_color_function(std::string& out, std::string_view name, std::string_view channels,
                          std::optional<double> alpha, bool compressed) {
    out += name;
    out += '(';
    out += channels;
    // There are three cases: an opaque alpha is left out, another value is written after the
    // separator, and a missing alpha is written as none, since leaving it out would mean opaque.
    if (!(alpha && is_opaque(*alpha))) {
        out += alpha_separator(compressed);
        if (alpha)
            format_number(out, compressed, *alpha);
        else
            out += "none";
    }
    out += ')';
}

void write_legacy_hsl(std::string& out, bool opaque, bool compressed, double hue, double saturation,
                      double lightness, double alpha) {
    // A negative saturation is the same colour as a positive one with the hue turned half way
    // round: hue 300 with -20 becomes fmod(480, 360) = 120 with 20. fmod keeps the sign of its
    // argument, so a negative remainder is brought back into 0-360. NaN fails the comparison and
    // goes on unchanged.
    if (saturation < 0) {
        hue = std::fmod(hue + 180, 360);
        if (hue < 0) hue += 360;
        saturation = -saturation;
    }
    // A NaN channel is kept and written calc(NaN) (with "* 1%" for a percentage), as an
    // infinite one is.
    out += opaque ? "hsl(" : "hsla(";
    if (std::isfinite(hue))
        format_number(out, compressed, hue);
    else
        write_number(Number{UnitSet(), hue}, out, compressed);
    out += comma(compressed);
    out += format_percent(compressed, saturation);
    out += comma(compressed);
    out += format_percent(compressed, lightness);
    if (!opaque) {
        out += comma(compressed);
        format_number(out, compressed, alpha);
    }
    out += ')';
}

// Expects an hwb record. Missing channels count as 0, and both the rgb and the hsl members of the
// result are filled.
RgbHsl hwb_to_rgb_and_hsl(const SpaceRecord& record) {
    builtins::colorspace::Triple rgb = builtins::colorspace::hwb_to_srgb(
        record.channels[0].value_or(0), record.channels[1].value_or(0),
        record.channels[2].value_or(0));
    return hsl_from_srgb01(rgb.a, rgb.b, rgb.c);
}

RgbHsl color_to_hsl_channels(const SpaceRecord& record) {
    switch (record.space) {
        case ColorSpace::Hsl: {
            // Just the hsl members are set here, so a caller must not rely on red, green and blue
            // for every space.
            RgbHsl out;
            out.hue = record.channels[0].value_or(0);
            out.saturation = record.channels[1].value_or(0);
            out.lightness = record.channels[2].value_or(0);
            return out;
        }
        case ColorSpace::Hwb:
            return hwb_to_rgb_and_hsl(record);
        case ColorSpace::Rgb:
            return hsl_from_srgb01(record.channels[0].value_or(0) / 255,
                                   record.channels[1].value_or(0) / 255,
                                   record.channels[2].value_or(0) / 255);
        default:
            // Spaces other than the three legacy ones get a default result without conversion;
            // write_color_in_space calls this for legacy records alone.
            return RgbHsl{};
    }
}

void write_color_in_space(std::string& out, const SpaceRecord& record, bool compressed,
                          bool inspect) {
    ColorSpace space = record.space;
    bool legacy_space =
        space == ColorSpace::Rgb || space == ColorSpace::Hsl || space == ColorSpace::Hwb;
    // The comma-separated syntax has no way to write none, so one missing channel or alpha sends a
    // legacy record to the space-separated forms further down.
    bool complete = record.channels[0] && record.channels[1] && record.channels[2] && record.alpha;
    if (legacy_space && complete) {
        double c0 = *record.channels[0], c1 = *record.channels[1], c2 = *record.channels[2];
        double alpha = no_negative_zero(*record.alpha);
        bool opaque = is_opaque(alpha);
        if (!inspect) {
            // Hue is left out of the hsl and hwb test because an angle has no bounds. An rgb
            // record with red 300 fails and is written as hsl() instead. With inspect the test is
            // skipped and the channels are shown as they are.
            bool in_range = space == ColorSpace::Rgb
                                ? within(c0, 0, 255) && within(c1, 0, 255) && within(c2, 0, 255)
                                : within(c1, 0, 100) && within(c2, 0, 100);
            if (!in_range) {
                RgbHsl hsl = color_to_hsl_channels(record);
                write_legacy_hsl(out, opaque, compressed, no_negative_zero(hsl.hue),
                                 no_negative_zero(hsl.saturation), no_negative_zero(hsl.lightness),
                                 alpha);
                return;
            }
        }
        if (space == ColorSpace::Rgb) {
            write_legacy(out, c0, c1, c2, alpha, compressed, inspect);
            return;
        }
        if (space == ColorSpace::Hsl) {
            if (compressed) {
                // Compressed hsl goes through write_legacy, which can then choose hex, a name or
                // rgb() when shorter.
                builtins::colorspace::Triple rgb = builtins::colorspace::hsl_to_srgb(c0, c1, c2);
                write_legacy(out, no_negative_zero(rgb.a * 255), no_negative_zero(rgb.b * 255),
                             no_negative_zero(rgb.c * 255), alpha, true, false);
            } else {
                write_legacy_hsl(out, opaque, false, c0, c1, c2, alpha);
            }
            return;
        }
        RgbHsl conv = hwb_to_rgb_and_hsl(record);
        double r = no_negative_zero(conv.red), g = no_negative_zero(conv.green),
               b = no_negative_zero(conv.blue);
        if (compressed) {
            write_legacy(out, r, g, b, alpha, true, false);
            return;
        }
        // Expanded hwb that falls on exact bytes is written as a name if there is one, else as
        // hex, because write_legacy takes its hex path for these values. Other hwb colours fall
        // through to hsl().
        if (opaque && is_byte_channel(r) && is_byte_channel(g) && is_byte_channel(b)) {
            if (auto keyword = named_color_for_rgb(r, g, b)) {
                out += *keyword;
            } else {
                write_legacy(out, r, g, b, alpha, false, false);
            }
            return;
        }
        write_legacy_hsl(out, opaque, false, no_negative_zero(conv.hue),
                         no_negative_zero(conv.saturation), no_negative_zero(conv.lightness),
                         alpha);
        return;
    }

    std::string channels;
    switch (space) {
        // Complete legacy records have returned by now, so here and in the hsl and hwb case at
        // least one channel or the alpha is missing.
        case ColorSpace::Rgb:
            channels = channel_text(record, 0, compressed) + " " +
                       channel_text(record, 1, compressed) + " " +
                       channel_text(record, 2, compressed);
            write_color_function(out, "rgb", channels, record.alpha, compressed);
            return;
        case ColorSpace::Hsl:
        case ColorSpace::Hwb:
            channels = hue_channel_text(record, 0, compressed) + " " +
                       percent_channel_text(record, 1, compressed) + " " +
                       percent_channel_text(record, 2, compressed);
            write_color_function(out, space == ColorSpace::Hsl ? "hsl" : "hwb", channels,
                                 record.alpha, compressed);
            return;
        case ColorSpace::Lab:
        case ColorSpace::Lch:
        case ColorSpace::Oklab:
        case ColorSpace::Oklch: {
            // Lightness runs from 0 to 100 in lab and lch, but from 0 to 1 in oklab and oklch.
            double reference = (space == ColorSpace::Lab || space == ColorSpace::Lch) ? 100 : 1;
            // With all three channels present, a lightness outside the range is written in the
            // color-mix() form. A record with a missing channel keeps its own function, where none
            // can be written.
            if (record.channels[0] && record.channels[1] && record.channels[2] &&
                !lightness_in_range(*record.channels[0], reference)) {
                write_mixing_form(out, record, compressed);
                return;
            }
            // The third channel of lch and oklch is a hue and may take deg; in lab and oklab it is
            // a plain number.
            bool polar = space == ColorSpace::Lch || space == ColorSpace::Oklch;
            channels = lightness_channel_text(record.channels[0], compressed, reference) + " " +
                       channel_text(record, 1, compressed) + " " +
                       (polar ? hue_channel_text(record, 2, compressed)
                              : channel_text(record, 2, compressed));
            write_color_function(out, color_space_name(space), channels, record.alpha, compressed);
            return;
        }
        // The remaining spaces share color(), with the space name inside the parentheses before
        // the channels. The alpha rules are the same as in write_color_function.
        default: {
            out += "color(";
            out += color_space_name(space);
            for (int i = 0; i < 3; ++i) {
                out += ' ';
                out += channel_text(record, i, compressed);
            }
            if (!(record.alpha && is_opaque(*record.alpha))) {
                out += alpha_separator(compressed);
                if (record.alpha)
                    format_number(out, compressed, *record.alpha);
                else
                    out += "none";
            }
            out += ')';
            return;
        }
    }
}

// The order of the tests sets the precedence: a space record wins over stored text, and stored
// text over the channels. Compressed output ignores the text, since a shorter form may exist,
// while inspect does not affect whether it is used.
void write_color(const Color& color, std::string& out, bool compressed, bool inspect) {
    if (color.space) {
        write_color_in_space(out, *color.space, compressed, inspect);
        return;
    }
    if (!compressed && color.text) {
        out += color.text->view();
        return;
    }
    write_legacy(out, color.red, color.green, color.blue, color.alpha, compressed, inspect);
}

std::string color_to_string(const Color& color) {
    std::string s;
    write_color(color, s, false, false);
    return s;
}

void write_hwb_color(const Color& color, std::string& out) {
    const SpaceRecord* r = color.space.get();
    // All three channels and alpha must be present, as they are dereferenced below. Other colours,
    // including incomplete hwb ones, go through write_color with inspect on.
    if (r && r->space == ColorSpace::Hwb && r->channels[0] && r->channels[1] && r->channels[2] &&
        r->alpha) {
        out += "hwb(";
        format_number(out, false, *r->channels[0]);
        out += ' ';
        format_number(out, false, *r->channels[1]);
        out += "% ";
        format_number(out, false, *r->channels[2]);
        out += '%';
        if (!is_opaque(*r->alpha)) {
            out += " / ";
            format_number(out, false, *r->alpha);
        }
        out += ')';
        return;
    }
    write_color(color, out, false, true);
}

// Takes the digits without the leading #. Another length or a character that is not a hex digit
// gives none.
std::optional<Color> color_from_hex(std::string_view digits) {
    size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int v[8];
    for (size_t i = 0; i < n; ++i) {
        v[i] = hex(digits[i]);
        if (v[i] < 0) return std::nullopt;
    }
    // Alpha starts at 255, so the forms with 3 or 6 digits come out opaque.
    int bytes[4] = {0, 0, 0, 255};
    bool short_form = n <= 4;
    size_t count = short_form ? n : n / 2;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = short_form ? v[i] * 17 : v[2 * i] * 16 + v[2 * i + 1];
    Color c;
    c.red = bytes[0], c.green = bytes[1], c.blue = bytes[2];
    c.alpha = bytes[3] / 255.0;
    // Without alpha digits the text is kept as written, letter case and short form included, and
    // write_color repeats it in expanded output.
    if (n == 3 || n == 6) {
        std::string text = "#";
        text += digits;
        c.text = SharedString(std::move(text));
    } else if (std::fabs(c.alpha - 1) <= 0x1p-52) {
        std::string text = "#";
        for (int i = 0; i < 3; ++i) write_hex_byte(text, static_cast<uint8_t>(bytes[i]));
        c.text = SharedString(std::move(text));
    }
    return c;
}

// Hue is in degrees, while saturation and lightness are on 0-1; the resulting channels are on
// 0-255. For 120, 1 and 0.5, chroma is 1, x and m are 0, and the third sector gives 0, 255, 0.
Color hsl_to_rgb(double hue, double saturation, double lightness, double alpha) {
    // fmod of an infinite or NaN hue is NaN, which would fail each sector test and land in the
    // last branch, so such a hue becomes 0 first. The same line clears negative zero.
    if (!std::isfinite(hue) || hue == 0) hue = 0;
    hue = std::fmod(hue, 360);
    if (hue < 0) hue += 360;
    if (std::isnan(saturation)) saturation = 0;
    if (std::isnan(lightness)) lightness = 0;
    double chroma = (1 - std::fabs(2 * lightness - 1)) * saturation;
    double x = chroma * (1 - std::fabs(std::fmod(hue / 60, 2) - 1));
    // m is the amount added to all three channels so that the middle of their range lands on the
    // requested lightness.
    double m = lightness - chroma / 2;
    double r, g, b;
    if (hue < 60)
        r = chroma, g = x, b = 0;
    else if (hue < 120)
        r = x, g = chroma, b = 0;
    else if (hue < 180)
        r = 0, g = chroma, b = x;
    else if (hue < 240)
        r = 0, g = x, b = chroma;
    else if (hue < 300)
        r = x, g = 0, b = chroma;
    else
        r = chroma, g = 0, b = x;
    Color c;
    c.red = no_negative_zero((r + m) * 255);
    c.green = no_negative_zero((g + m) * 255);
    c.blue = no_negative_zero((b + m) * 255);
    c.alpha = no_negative_zero(alpha);
    return c;
}

namespace {
// The order must match the enumerators of ColorSpace, because both functions below convert between
// a position in this table and the enum by a cast. A new space has to go in at the same place in
// both.
constexpr std::string_view kSpaceNames[] = {
    "rgb",     "hsl",          "hwb",     "srgb", "srgb-linear", "display-p3", "display-p3-linear",
    "a98-rgb", "prophoto-rgb", "rec2020", "xyz",  "xyz-d50",     "lab",        "lch",
    "oklab",   "oklch",
};
}  // namespace

ColorSpace color_space_from_name(std::string_view name) {
    std::string lower = util::to_ascii_lowercase(name);
    // An alias without a table entry of its own, so a colour read as xyz-d65 is written back as
    // xyz.
    if (lower == "xyz-d65") return ColorSpace::Xyz;
    for (size_t i = 0; i < std::size(kSpaceNames); ++i)
        if (kSpaceNames[i] == lower) return static_cast<ColorSpace>(i);
    return ColorSpace::Unknown;
}

std::string_view color_space_name(ColorSpace space) {
    auto i = static_cast<size_t>(space);
    // A value past the end of the table gives an empty view instead of reading outside it.
    return i < std::size(kSpaceNames) ? kSpaceNames[i] : std::string_view{};
}

}  // namespace lirra::value

namespace lirra::builtins::color {

bool is_special_channel_value(const value::Value& v) {
    if (auto* s = v.as<value::SassString>())
        return !s->quoted && s->text.view().find('(') != std::string_view::npos;
    if (auto* c = v.as<value::Calculation>()) {
        // A calculation that is just a number counts as special when finite; NaN and the
        // infinities do not.
        if (auto* n = std::get_if<value::CalcNumber>(&c->operand)) return std::isfinite(n->value);
        if (auto* raw = std::get_if<value::CalcRaw>(&c->operand)) {
            // Raw text gets the same treatment by its spelling, regardless of case and outer white
            // space: " NaN " is not special, while "1 + 2" is.
            std::string t = util::to_ascii_lowercase(util::trim_whitespace(raw->text));
            return !(t == "nan" || t == "infinity" || t == "-infinity");
        }
        // Any other kind of operand counts as special without a closer look.
        return true;
    }
    return false;
}

}  // namespace lirra::builtins::color
