// Colour values from channel records, gamut tests, clipping and mapping, channel names and units,
// the lenient channel readers, the keyword lookup, and the $space and $method readers.
#include <algorithm>
#include <cmath>
#include <limits>

#include "builtins/color/color.h"
#include "builtins/library.h"
#include "util/text.h"
#include "value/color.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::builtins {

using value::Value;

// Accepts a colour or reports a type error that names the parameter. The result is made with
// clone_color, so the caller holds a Color value of its own rather than a pointer into v.
Result<value::Color> color_argument(const Value& v, std::string_view name, SourceSpan span) {
    if (const auto* c = v.as<value::Color>()) return value::clone_color(*c);
    return argument_type_error(name, v, "color", span);
}

// Limits x to 0..upper, with the upper end passed first: clamp_channel(255, 300) gives 255 and
// clamp_channel(1, -0.2) gives 0. NaN becomes 0 here, unlike in rgb_channel_value and
// make_color_value, which let it through.
double clamp_channel(double upper, double x) {
    if (std::isnan(x)) return 0;
    return std::min(std::max(0.0, x), upper);
}

// A strict reader: a value that is neither a Number nor a SlashNumber is an error, not 0 as in
// percent_channel_value. The result is not rounded, so 50% becomes 50 * 255 / 100 = 127.5. A unit
// other than a single % is ignored.
Result<double> rgb_channel_value(const Value& v, SourceSpan span) {
    const value::UnitSet* units = nullptr;
    double x = 0;
    if (const auto* n = v.as<value::Number>()) {
        units = &n->units;
        x = n->value;
    } else if (const auto* s = v.as<value::SlashNumber>()) {
        units = &s->units;
        x = s->value;
    } else {
        return diag::error_at(value::inspect_for_message(v) + " is not a number.", span);
    }
    if (units->is_single() && units->numerators()[0].view() == "%") x = x * 255 / 100;
    // NaN has to leave before the clamp: std::max(0.0, NaN) returns its first argument, so the
    // next line would turn it into 0.
    if (std::isnan(x)) return x;
    return std::min(std::max(0.0, x), 255.0);
}

}  // namespace lirra::builtins

namespace lirra::builtins::color {
namespace {

using value::Value;

// Since -0.0 == 0, both zeros come out as 0.0 and no minus sign is left on a zero channel. Other
// values, NaN included, pass unchanged.
double positive_zero(double v) {
    return v == 0 ? 0.0 : v;
}

bool fuzzy_zero(double x) {
    return value::fuzzy_equals(x, 0);
}

// The upper end of each checked channel of a bounded space; 0: not checked.
double gamut_max(ColorSpace space, int index) {
    // The hue of hsl and hwb gets 0 because an angle has no upper end. The default gives 0 for
    // spaces such as lab, oklch and xyz, whose channels record_in_gamut and clip_to_gamut then
    // skip.
    switch (space) {
        case ColorSpace::Rgb:
            return 255;
        case ColorSpace::Hsl:
        case ColorSpace::Hwb:
            return index == 0 ? 0 : 100;
        case ColorSpace::Srgb:
        case ColorSpace::SrgbLinear:
        case ColorSpace::DisplayP3:
        case ColorSpace::DisplayP3Linear:
        case ColorSpace::A98Rgb:
        case ColorSpace::ProphotoRgb:
        case ColorSpace::Rec2020:
            return 1;
        default:
            return 0;
    }
}

// The value of a number-like argument: a number, a slash number, a calculation of a bare number
// or a keyword calculation; with its units when it has any.
struct NumberLike {
    double value = 0;
    // Points into the Value that was read, so a NumberLike must not outlive that value. It is null
    // for a keyword calculation.
    const value::UnitSet* units = nullptr;
};

// A Calculation counts when its operand is a lone CalcNumber or when it is a special number
// keyword. What fits none of these forms gives nullopt, which the channel readers below turn into
// 0.
std::optional<NumberLike> number_like(const Value& v) {
    if (const auto* n = v.as<value::Number>()) return NumberLike{n->value, &n->units};
    if (const auto* s = v.as<value::SlashNumber>()) return NumberLike{s->value, &s->units};
    if (const auto* c = v.as<value::Calculation>()) {
        if (const auto* cn = std::get_if<value::CalcNumber>(&c->operand))
            return NumberLike{cn->value, &cn->units};
        if (auto k = is_special_number_keyword(*c)) return NumberLike{*k, nullptr};
    }
    return std::nullopt;
}

// A null unit set gives an empty view, so callers can compare with "%" or "turn" without a null
// test.
std::string_view unit_of(const NumberLike& n) {
    if (!n.units) return {};
    return value::first_unit(*n.units);
}

// The straight-line distance between two colours in Oklab, a number to hold against a threshold
// and not a yes or no. Missing channels count as 0, and alpha plays no part.
double distance_ok(const ColorRecord& a, const ColorRecord& b) {
    ColorRecord x = colorspace::convert_to_space(a, ColorSpace::Oklab);
    ColorRecord y = colorspace::convert_to_space(b, ColorSpace::Oklab);
    double d0 = x.channels[0].value_or(0) - y.channels[0].value_or(0);
    double d1 = x.channels[1].value_or(0) - y.channels[1].value_or(0);
    double d2 = x.channels[2].value_or(0) - y.channels[2].value_or(0);
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Channels are on the 0..255 scale and are not clamped. Alpha is optional so that a missing alpha
// stays missing.
ColorRecord rgb_record(double r, double g, double b, std::optional<double> alpha) {
    ColorRecord out;
    out.space = ColorSpace::Rgb;
    out.channels[0] = r;
    out.channels[1] = g;
    out.channels[2] = b;
    out.alpha = alpha;
    return out;
}

}  // namespace

bool is_legacy_space(ColorSpace space) {
    return space == ColorSpace::Rgb || space == ColorSpace::Hsl || space == ColorSpace::Hwb;
}

// A colour without a space record is plain rgb, and its record is rebuilt from the four fields. If
// there is a record it wins, because the fields may hold clamped values and cannot show that a
// channel is missing.
ColorRecord own_record(const value::Color& color) {
    if (color.space) return *color.space;
    return rgb_record(color.red, color.green, color.blue, color.alpha);
}

bool is_legacy_color(const value::Color& color) {
    return !color.space || is_legacy_space(color.space->space);
}

// Builds a colour that carries its full record. The record keeps the channels in their own space,
// missing ones included, while red, green, blue and alpha are a derived rgb view: clamped to
// 0..255, a missing channel read as 0 and a missing alpha as 1. Code that must tell a missing
// alpha from an opaque one has to look at the record.
value::Color make_color_value(const ColorRecord& record) {
    ColorRecord n = normalize_polar_record(record);
    ColorRecord c = colorspace::convert_to_space(n, ColorSpace::Rgb);
    auto legacy = [](std::optional<double> x) {
        double v = x.value_or(0);
        // As in rgb_channel_value, NaN has to skip the clamp to stay NaN.
        if (std::isnan(v)) return v;
        return positive_zero(std::min(std::max(0.0, v), 255.0));
    };
    value::Color out;
    out.red = legacy(c.channels[0]);
    out.green = legacy(c.channels[1]);
    out.blue = legacy(c.channels[2]);
    out.alpha = positive_zero(n.alpha.value_or(1));
    out.space = util::Box<ColorRecord>(n);
    return out;
}

// Stores a colour with as little as it needs. A complete rgb record in range keeps just the four
// fields, plus a keyword as text if the channels match a named colour. A complete one out of range
// also keeps its record, and the fields stay unclamped: 300, 0, 0 has red 300. Another space, or a
// missing channel or alpha, goes to make_color_value.
value::Color new_rgb_value(const ColorRecord& record) {
    ColorRecord r = normalize_zero_channels(record);
    if (r.space != ColorSpace::Rgb || !r.channels[0] || !r.channels[1] || !r.channels[2] ||
        !r.alpha)
        return make_color_value(r);
    value::Color out;
    out.red = positive_zero(*r.channels[0]);
    out.green = positive_zero(*r.channels[1]);
    out.blue = positive_zero(*r.channels[2]);
    out.alpha = positive_zero(*r.alpha);
    // The ends are fuzzy so that a channel which a conversion left a hair below 0 or above 255
    // still counts as inside and needs no record.
    auto in_range = [](double x) {
        return (x >= 0 || fuzzy_zero(x)) && (x <= 255 || value::fuzzy_equals(x, 255));
    };
    if (in_range(out.red) && in_range(out.green) && in_range(out.blue)) {
        if (auto k = named_color_for_channels(out.red, out.green, out.blue, out.alpha))
            out.text = util::SharedString(*k);
    } else {
        out.space = util::Box<ColorRecord>(r);
    }
    return out;
}

// Rewrites -0.0 as 0.0 and a NaN alpha as 0. Missing channels and a missing alpha stay missing.
ColorRecord normalize_zero_channels(ColorRecord record) {
    // A NaN or infinite channel stays as it is, to be written as calc(NaN) and the like.
    for (auto& c : record.channels)
        if (c && *c == 0) c = 0.0;
    if (record.alpha && (*record.alpha == 0 || std::isnan(*record.alpha))) record.alpha = 0.0;
    return record;
}

// Gives polar records one canonical form, with saturation or chroma not negative and a finite hue
// within 0..360. A negative chroma points the opposite way, so its sign is moved into a half turn
// of the hue: hue 200 with saturation -30 becomes (200 + 360 + 180) mod 360 = 20 with saturation
// 30. Records of other spaces just pass through normalize_zero_channels.
ColorRecord normalize_polar_record(ColorRecord record) {
    ColorSpace s = record.space;
    double turn = 0;
    if ((s == ColorSpace::Hsl || s == ColorSpace::Lch || s == ColorSpace::Oklch) &&
        record.channels[1]) {
        double c = *record.channels[1];
        // Rounding noise just under zero must not flip the hue, so it gets no half turn, though
        // fabs still drops its sign.
        if (c < 0 && !fuzzy_zero(c)) turn = 180;
        record.channels[1] = std::fabs(c);
    }
    int hue = -1;
    if (s == ColorSpace::Hsl || s == ColorSpace::Hwb) hue = 0;
    if (s == ColorSpace::Lch || s == ColorSpace::Oklch) hue = 2;
    if (hue >= 0 && record.channels[hue]) {
        // fmod keeps the sign of its first argument, so 360 is added between the two calls below:
        // -30 becomes 330 and not -30.
        double h = *record.channels[hue];
        // A zero hue turns like every other hue when the saturation or chroma was negative. An
        // infinite lch or oklch hue has no angle left after the turn and becomes NaN; the legacy
        // spaces keep it as written.
        if (std::isfinite(h))
            record.channels[hue] = std::fmod(std::fmod(h, 360.0) + 360.0 + turn, 360.0);
        else if (hue == 2 && std::isinf(h))
            record.channels[hue] = std::numeric_limits<double>::quiet_NaN();
    }
    return normalize_zero_channels(record);
}

// Converts a record and fills the gaps left afterwards: a missing alpha becomes 0 and, for a
// legacy target, missing channels become 0 too. If the space does not change, nothing is filled
// in, so a missing channel can still reach the caller.
ColorRecord convert_filling_missing(const ColorRecord& record, ColorSpace target) {
    ColorRecord c = colorspace::convert_to_space(record, target);
    if (record.space == target) return c;
    if (!c.alpha) c.alpha = 0.0;
    if (is_legacy_space(target))
        for (auto& ch : c.channels)
            if (!ch) ch = 0.0;
    return c;
}

// Asks for index 1 because index 0 is the unchecked hue in hsl and hwb, which would make both look
// unbounded.
bool is_bounded(ColorSpace space) {
    return gamut_max(space, 1) != 0;
}

// Missing channels count as 0 and so lie inside. Both ends allow for 1e-11 of rounding error, so
// an rgb channel of 255 + 1e-12 still passes. NaN fails both comparisons and puts the record out
// of gamut. An unbounded space has no channel to check and gives true.
bool record_in_gamut(const ColorRecord& record) {
    for (int i = 0; i < 3; ++i) {
        double max = gamut_max(record.space, i);
        if (max == 0) continue;
        double x = record.channels[i].value_or(0);
        bool upper = x < max || std::fabs(x - max) < 1e-11;
        bool lower = x > 0 || std::fabs(x) < 1e-11;
        if (!(upper && lower)) return false;
    }
    return true;
}

bool is_in_gamut_of(const ColorRecord& record, ColorSpace space) {
    if (record.space == space) return record_in_gamut(record);
    return record_in_gamut(colorspace::convert_to_space(record, space));
}

// Clamps the checked channels one by one. Missing channels stay missing, NaN becomes 0 through
// clamp_channel, and hues and unbounded spaces are left alone. Nothing makes up for a clamped
// channel, so the look of the colour can shift; gamut_map_local_minde keeps that shift small.
ColorRecord clip_to_gamut(const ColorRecord& record) {
    ColorRecord out = record;
    for (int i = 0; i < 3; ++i) {
        double max = gamut_max(record.space, i);
        if (max == 0 || !out.channels[i]) continue;
        out.channels[i] = clamp_channel(max, *out.channels[i]);
    }
    return out;
}

// A powerless channel has no effect on the colour: the hue once saturation or chroma is about 0,
// or once whiteness and blackness add up to 100, as 60 and 40 do. A missing saturation or chroma
// counts as 0.
bool is_channel_powerless(ColorSpace space, int index, const ColorRecord& record) {
    switch (space) {
        case ColorSpace::Hsl:
            return index == 0 &&
                   (!record.channels[1] || std::fabs(*record.channels[1]) < 1e-11);
        case ColorSpace::Hwb:
            // The limit sits 1e-11 below 100, so a sum that rounding left just short still counts.
            return index == 0 && record.channels[1].value_or(0) + record.channels[2].value_or(0) >=
                                     99.99999999999;
        case ColorSpace::Lch:
        case ColorSpace::Oklch:
            return index == 2 &&
                   (!record.channels[1] || std::fabs(*record.channels[1]) < 1e-11);
        default:
            return false;
    }
}

// Brings a colour into the gamut of its own space by lowering its Oklch chroma at a fixed
// lightness and hue, then clipping the small rest. A bisection seeks the highest chroma at which
// clipping moves the colour by less than kJnd in Oklab. The lightness tests come first, so a
// colour at or beyond either end becomes white or black at once; after them, a record already in
// gamut returns unchanged.
ColorRecord gamut_map_local_minde(const ColorRecord& record) {
    constexpr double kJnd = 0.02;
    constexpr double kEpsilon = 0.0001;
    const ColorSpace space = record.space;
    ColorRecord o = colorspace::convert_to_space(record, ColorSpace::Oklch);
    double lightness = o.channels[0].value_or(0);
    double chroma = o.channels[1].value_or(0);
    auto from_rgb = [&](double v) {
        // Outside the legacy spaces v goes straight into the three channels, where 1 is the upper
        // end that gamut_max gives the bounded ones. Legacy spaces start from rgb, where v = 1
        // means 255, and are converted from there.
        if (!is_legacy_space(space)) {
            ColorRecord w;
            w.space = space;
            w.channels[0] = w.channels[1] = w.channels[2] = v;
            w.alpha = record.alpha;
            return w;
        }
        return colorspace::convert_to_space(rgb_record(v * 255, v * 255, v * 255, record.alpha),
                                            space);
    };
    if (lightness > 1 || std::fabs(lightness - 1) < 1e-11) return from_rgb(1);
    if (lightness < 0 || std::fabs(lightness) < 1e-11) {
        return colorspace::convert_to_space(rgb_record(0, 0, 0, record.alpha), space);
    }
    if (record_in_gamut(record)) return record;
    ColorRecord clipped = clip_to_gamut(record);
    // If plain clipping moves the colour by less than kJnd, the search is not needed. The next
    // test stops when the chroma is too small to be lowered further.
    if (distance_ok(clipped, record) < kJnd) return clipped;
    if (chroma <= kEpsilon) return clipped;
    // min is a chroma known to be acceptable and max one that is too high, starting with the
    // original. Each round halves the gap between them: from chroma 0.4 it takes at most 12
    // rounds, since 0.4 / 4096 is just under 0.0001.
    double min = 0, max = chroma;
    bool min_in_gamut = true;
    while (max - min > kEpsilon) {
        double c = (min + max) / 2;
        ColorRecord candidate;
        candidate.space = ColorSpace::Oklch;
        candidate.channels[0] = o.channels[0];
        candidate.channels[1] = c;
        candidate.channels[2] = o.channels[2];
        candidate.alpha = record.alpha;
        ColorRecord current = colorspace::convert_to_space(candidate, space);
        // As long as min stands for a colour that fits unclipped, a fitting candidate just raises
        // min. clipped is not touched here, so the value returned after the loop comes from the
        // last candidate that had to be clipped, or from the input itself. Once a clipped
        // candidate has become min, later ones are judged by distance alone.
        if (min_in_gamut && record_in_gamut(current)) {
            min = c;
            continue;
        }
        clipped = clip_to_gamut(current);
        double e = distance_ok(clipped, current);
        if (e < kJnd) {
            // A distance just under the limit ends the search: e = 0.01995 leaves 0.00005, less
            // than kEpsilon. A smaller distance means there is room for more chroma, so the search
            // moves up; at kJnd or above it moves down.
            if (kJnd - e < kEpsilon) return clipped;
            min_in_gamut = false;
            min = c;
        } else {
            max = c;
        }
    }
    return clipped;
}

// Names follow the order of the channels in a ColorRecord. An index outside 0..2 gives an empty
// view, and a space without a case of its own gets red, green and blue.
std::string_view channel_name(ColorSpace space, int index) {
    static constexpr std::string_view kRgb[3] = {"red", "green", "blue"};
    static constexpr std::string_view kXyz[3] = {"x", "y", "z"};
    static constexpr std::string_view kHsl[3] = {"hue", "saturation", "lightness"};
    static constexpr std::string_view kHwb[3] = {"hue", "whiteness", "blackness"};
    static constexpr std::string_view kLab[3] = {"lightness", "a", "b"};
    static constexpr std::string_view kLch[3] = {"lightness", "chroma", "hue"};
    if (index < 0 || index > 2) return {};
    switch (space) {
        case ColorSpace::Hsl:
            return kHsl[index];
        case ColorSpace::Hwb:
            return kHwb[index];
        case ColorSpace::Xyz:
        case ColorSpace::XyzD50:
            return kXyz[index];
        case ColorSpace::Lab:
        case ColorSpace::Oklab:
            return kLab[index];
        case ColorSpace::Lch:
        case ColorSpace::Oklch:
            return kLch[index];
        default:
            return kRgb[index];
    }
}

// The match is exact and case-sensitive. nullopt tells the caller that the space has no such
// channel.
std::optional<int> channel_index_by_name(ColorSpace space, std::string_view name) {
    for (int i = 0; i < 3; ++i)
        if (channel_name(space, i) == name) return i;
    return std::nullopt;
}

// Gives a stored channel the unit it is shown with. Lightness in oklab and oklch is stored as
// 0..1, so 0.5 becomes 50%, while lab and lch store 0..100 and 50 stays 50%. Channels such as red,
// a or chroma get no unit.
value::Number channel_number(ColorSpace space, int index, double v) {
    std::string_view name = channel_name(space, index);
    if (name == "hue") return value::number_with_unit("deg", v);
    bool percent = (space == ColorSpace::Hsl && index > 0) ||
                   (space == ColorSpace::Hwb && index > 0) ||
                   ((space == ColorSpace::Lab || space == ColorSpace::Lch) && index == 0);
    if (percent) return value::number_with_unit("%", v);
    if ((space == ColorSpace::Oklab || space == ColorSpace::Oklch) && index == 0)
        return value::number_with_unit("%", v * 100);
    return value::Number{value::UnitSet(), v};
}

// "xyz" and "xyz-d65" are two names for one space. The comparison is case-sensitive, so the caller
// has to settle the case beforehand.
std::optional<ColorSpace> predefined_space_by_name(std::string_view name) {
    static constexpr std::pair<std::string_view, ColorSpace> kTable[] = {
        {"srgb", ColorSpace::Srgb},
        {"srgb-linear", ColorSpace::SrgbLinear},
        {"display-p3", ColorSpace::DisplayP3},
        {"display-p3-linear", ColorSpace::DisplayP3Linear},
        {"a98-rgb", ColorSpace::A98Rgb},
        {"prophoto-rgb", ColorSpace::ProphotoRgb},
        {"rec2020", ColorSpace::Rec2020},
        {"xyz", ColorSpace::Xyz},
        {"xyz-d65", ColorSpace::Xyz},
        {"xyz-d50", ColorSpace::XyzD50},
    };
    for (const auto& [n, s] : kTable)
        if (n == name) return s;
    return std::nullopt;
}

bool is_predefined_space_name(std::string_view name) {
    return predefined_space_by_name(name).has_value();
}

// nullopt stands for the none keyword, that is, a missing channel, while a value that is not
// number-like reads as 0 without an error. 0.25turn and 100grad both give 90. Without one of the
// three units below, the number is taken as degrees, and it is not wrapped here.
std::optional<double> hue_channel_degrees(const Value& v) {
    if (is_none_keyword(v)) return std::nullopt;
    std::optional<NumberLike> n = number_like(v);
    if (!n) return 0.0;
    std::string_view unit = unit_of(*n);
    if (unit == "grad") return n->value * 360 / 400;
    if (unit == "turn") return n->value * 360;
    if (unit == "rad") return n->value * 57.29577951308232;
    return n->value;
}

// reference is what 100% stands for: with 125, 40% gives 50, while a plain 40 stays 40. The result
// is not clamped.
std::optional<double> percent_channel_value(const Value& v, double reference) {
    if (is_none_keyword(v)) return std::nullopt;
    std::optional<NumberLike> n = number_like(v);
    if (!n) return 0.0;
    if (unit_of(*n) == "%") return reference * n->value / 100;
    return n->value;
}

// Picks the reference for a percentage by space and channel: 50% is 62.5 for a in lab and 0.2 for
// chroma in oklch. Hue is recognised by name because its index is 0 in hsl and hwb but 2 in lch
// and oklch.
std::optional<double> scaled_channel_value(ColorSpace space, int index, const Value& v) {
    if (channel_name(space, index) == "hue") return hue_channel_degrees(v);
    double reference = 1;
    switch (space) {
        case ColorSpace::Rgb:
            reference = 255;
            break;
        case ColorSpace::Hsl:
        case ColorSpace::Hwb:
            reference = 100;
            break;
        case ColorSpace::Lab:
            reference = index == 0 ? 100 : 125;
            break;
        case ColorSpace::Lch:
            reference = index == 0 ? 100 : 150;
            break;
        case ColorSpace::Oklab:
        case ColorSpace::Oklch:
            reference = index == 0 ? 1 : 0.4;
            break;
        default:
            break;
    }
    return percent_channel_value(v, reference);
}

// A null pointer means that no alpha was given, which is opaque, while none gives a missing alpha.
// A Number is clamped to 0..1 after a percentage is divided, so 40% gives 0.4, 3 gives 1 and NaN
// gives 0.
std::optional<double> alpha_channel_value(const Value* v) {
    if (!v) return 1.0;
    if (is_none_keyword(*v)) return std::nullopt;
    auto clamp01 = [](double x) { return std::isnan(x) ? 0.0 : std::min(std::max(0.0, x), 1.0); };
    if (const auto* n = v->as<value::Number>()) {
        double x = n->value;
        if (value::first_unit(n->units) == "%" && std::isfinite(x)) x /= 100;
        return positive_zero(clamp01(x));
    }
    if (const auto* s = v->as<value::SlashNumber>()) return positive_zero(clamp01(s->value));
    if (const auto* c = v->as<value::Calculation>()) {
        if (auto k = is_special_number_keyword(*c)) return clamp01(*k);
        if (const auto* cn = std::get_if<value::CalcNumber>(&c->operand);
            cn && !std::isfinite(cn->value))
            return clamp01(cn->value);
    }
    return 1.0;
}

// Returns a fraction from -1 to 1, so 40% gives 0.4. The range is tested inside the unit test, so
// a bare 200 is reported for its unit and not for its size. NaN needs a test of its own because
// NaN > 100 is false.
Result<double> scale_amount(std::string_view name, const Value& v, SourceSpan span) {
    const auto* n = v.as<value::Number>();
    if (!n) return argument_type_error(name, v, "number", span);
    std::string text = value::number_to_string(*n);
    if (n->units.is_single() && n->units.numerators()[0].view() == "%") {
        if (std::isnan(n->value) || std::fabs(n->value) > 100)
            return diag::error_at("$" + std::string(name) + ": Expected " + text +
                                      " to be within -100% and 100%.",
                                  span);
        return n->value / 100;
    }
    return diag::error_at("$" + std::string(name) + ": Expected " + text + " to have unit \"%\".",
                          span);
}

// A keyword can stand just for an opaque colour whose channels are whole numbers within fuzzy
// equality. The rounded channels are looked up, so one that is a hair off 255 finds the same name
// as 255. The negated range test also turns NaN away.
std::optional<std::string_view> named_color_for_channels(double red, double green, double blue,
                                                          double alpha) {
    if (!value::fuzzy_equals(alpha, 1)) return std::nullopt;
    for (double c : {red, green, blue}) {
        double w = std::round(c);
        if (!value::fuzzy_equals(c, w) || !(w >= 0 && w <= 255)) return std::nullopt;
    }
    return value::named_color_for_rgb(std::round(red), std::round(green), std::round(blue));
}

// Makes the same choice as new_rgb_value, but from four plain numbers, so no channel can be
// missing. A NaN channel fails inline_ok, and the colour then keeps a record.
value::Color legacy_rgb_color(double red, double green, double blue, double alpha) {
    red = positive_zero(red);
    green = positive_zero(green);
    blue = positive_zero(blue);
    alpha = positive_zero(alpha);
    value::Color out;
    out.red = red, out.green = green, out.blue = blue, out.alpha = alpha;
    auto inline_ok = [](double x) { return x >= -1e-9 && x <= 255.000000001; };
    if (inline_ok(red) && inline_ok(green) && inline_ok(blue)) {
        if (auto k = named_color_for_channels(red, green, blue, alpha))
            out.text = util::SharedString(*k);
    } else {
        out.space = util::Box<ColorRecord>(rgb_record(red, green, blue, alpha));
    }
    return out;
}

CompileError no_channel_error(const value::Color& color, std::string_view name, SourceSpan span,
                              bool quoted) {
    std::string text;
    value::write_hwb_color(color, text);
    if (quoted)
        return diag::error_at("$channel: Color " + text + " doesn't have a channel named \"" +
                                  std::string(name) + "\".",
                              span);
    return diag::error_at(
        "$channel: Color " + text + " has no channel named " + std::string(name) + ".", span);
}

// With normalise set, channels that are powerless in space are blanked first, so the message shows
// them as missing. This works on a copy. Blanking a hue does not disturb the later tests, which
// read the other channels.
CompileError missing_channel_modification_error(std::string_view parameter,
                                                const ColorRecord& record, ColorSpace space,
                                                bool normalise, SourceSpan span) {
    ColorRecord r = record;
    if (normalise)
        for (int i = 0; i < 3; ++i)
            if (is_channel_powerless(space, i, r)) r.channels[i].reset();
    value::Color c = make_color_value(r);
    return diag::error_at("$" + std::string(parameter) +
                              ": Because the CSS working group is still deciding on the best "
                              "behavior, Sass doesn't currently support modifying missing "
                              "channels (color: " +
                              value::to_css_string(Value(std::move(c)), false) + ").",
                          span);
}

// Type, quotes and name are checked in that order, so a known name is still refused when it is
// quoted.
Result<ColorSpace> parse_space_argument(const Value& v, SourceSpan span) {
    const auto* s = v.as<value::SassString>();
    if (!s) return argument_type_error("space", v, "string", span);
    if (s->quoted)
        return diag::error_at(
            "$space: Expected \"" + std::string(s->text.view()) + "\" to be an unquoted string.",
            span);
    ColorSpace space = value::color_space_from_name(s->text.view());
    if (space == ColorSpace::Unknown)
        return diag::error_at(
            "$space: Unknown color space \"" + std::string(s->text.view()) + "\".", span);
    return space;
}

// Accepts a lone space name or a space-separated phrase such as hsl longer hue, in either case of
// letters. A non-empty list with another separator stays whole as a single element and then fails
// the string test.
Result<InterpolationMethod> parse_interpolation_method(const Value& v, SourceSpan span) {
    std::vector<Value> elements;
    const auto* list = v.as<value::SassList>();
    if (list && (list->separator == value::ListSeparator::Space || list->size() == 0)) {
        auto items = list->items();
        elements.assign(items.begin(), items.end());
    } else {
        elements.push_back(v);
    }
    // An empty list names no space at all.
    if (elements.empty())
        return diag::error_at("$method: Expected a color space, was an empty list.", span);
    const auto* first = elements[0].as<value::SassString>();
    if (!first) return argument_type_error("method", elements[0], "string", span);
    if (first->quoted)
        return diag::error_at("$method: Expected \"" + std::string(first->text.view()) +
                                  "\" to be an unquoted string.",
                              span);
    std::string name = util::to_ascii_lowercase(first->text.view());
    static constexpr std::string_view kPolar[] = {"hsl", "hwb", "lch", "oklch"};
    static constexpr std::string_view kRect[] = {
        "rgb", "srgb", "srgb-linear", "display-p3", "a98-rgb", "prophoto-rgb", "rec2020",
        "xyz", "xyz-d50", "xyz-d65", "lab", "oklab"};
    bool polar = std::find(std::begin(kPolar), std::end(kPolar), name) != std::end(kPolar);
    bool rect = std::find(std::begin(kRect), std::end(kRect), name) != std::end(kRect);
    if (!polar && !rect)
        return diag::error_at("$method: Unknown color space \"" + name + "\".", span);
    InterpolationMethod out;
    out.space = value::color_space_from_name(name);
    // A lone name leaves out.hue at its default.
    if (elements.size() == 1) return out;
    const auto* word = elements[1].as<value::SassString>();
    if (!word || word->quoted) return argument_type_error("method", elements[1], "string", span);
    std::string lower = util::to_ascii_lowercase(word->text.view());
    if (lower == "shorter")
        out.hue = HueMethod::Shorter;
    else if (lower == "longer")
        out.hue = HueMethod::Longer;
    else if (lower == "increasing")
        out.hue = HueMethod::Increasing;
    else if (lower == "decreasing")
        out.hue = HueMethod::Decreasing;
    else
        return diag::error_at("$method: Unknown hue interpolation method " + lower + ".", span);
    const auto* last = elements.back().as<value::SassString>();
    // For hsl shorter the last element is the method word itself, so this is false and the message
    // for two elements is used.
    bool ends_with_hue = last && !last->quoted && util::to_ascii_lowercase(last->text.view()) == "hue";
    if (!ends_with_hue) {
        std::string whole = value::to_css_string(v, false);
        if (elements.size() == 2)
            return diag::error_at("$method: Expected unquoted string \"hue\" after (" + whole + ").",
                                  span);
        return diag::error_at("$method: Expected unquoted string \"hue\" at the end of (" + whole +
                                  "), was " + value::to_css_string(elements.back(), false) + ".",
                              span);
    }
    // Tested last, so a malformed phrase is reported first: rgb foo fails on the unknown method
    // and not on the space.
    if (rect)
        return diag::error_at("$method: Hue interpolation method \"HueInterpolationMethod." +
                                  std::string(word->text.view()) +
                                  " hue\" may not be set for rectangular color space " + name +
                                  ".",
                              span);
    return out;
}

}  // namespace lirra::builtins::color
