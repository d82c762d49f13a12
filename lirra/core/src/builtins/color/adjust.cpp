// Colour changes: channel changes in a working space (color.change, color.adjust, color.scale),
// inversion in a space, lighten()/darken(), mix() with and without an interpolation method, and
// the premultiplied interpolation of two colours.
#include <algorithm>
#include <cmath>

#include "builtins/color/color.h"
#include "builtins/library.h"
#include "util/text.h"
#include "value/color.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::builtins::color {
namespace {

using value::Value;

// Groups of channels that correspond across colour spaces. working_record compares them to decide
// whether a missing channel may stay missing after a conversion.
enum class Category : uint8_t {
    Red,
    Green,
    Blue,
    Lightness,
    Colorfulness,
    Hue,
    OpponentA,
    OpponentB,
    Whiteness,
    Blackness,
};

// The saturation of Hsl and the chroma of Lch both count as Colorfulness. `index` must be 0 to 2;
// anything else would be taken for the last channel.
Category category(ColorSpace space, int index) {
    switch (space) {
        case ColorSpace::Hsl:
            return index == 0 ? Category::Hue : index == 1 ? Category::Colorfulness
                                                           : Category::Lightness;
        case ColorSpace::Hwb:
            return index == 0 ? Category::Hue : index == 1 ? Category::Whiteness
                                                           : Category::Blackness;
        case ColorSpace::Lab:
        case ColorSpace::Oklab:
            return index == 0 ? Category::Lightness : index == 1 ? Category::OpponentA
                                                                 : Category::OpponentB;
        case ColorSpace::Lch:
        case ColorSpace::Oklch:
            return index == 0 ? Category::Lightness : index == 1 ? Category::Colorfulness
                                                                 : Category::Hue;
        // The remaining spaces are classed purely by position as red, green and blue.
        default:
            return index == 0 ? Category::Red : index == 1 ? Category::Green : Category::Blue;
    }
}

// The -1 for spaces without a hue never equals a loop index, so callers can compare `i == h`
// without a separate test.
int hue_index(ColorSpace space) {
    if (space == ColorSpace::Hsl || space == ColorSpace::Hwb) return 0;
    if (space == ColorSpace::Lch || space == ColorSpace::Oklch) return 2;
    return -1;
}

bool is_lab_like(ColorSpace s) {
    return s == ColorSpace::Lab || s == ColorSpace::Lch || s == ColorSpace::Oklab ||
           s == ColorSpace::Oklch;
}

struct Bounds {
    double low, high;
};

// The end points that color.scale moves a channel towards. Hue indexes get a range here too, but
// apply_channel_changes refuses to scale a hue before it asks for the bounds.
Bounds scale_bounds(ColorSpace space, int index) {
    switch (space) {
        case ColorSpace::Rgb:
            return {0, 255};
        case ColorSpace::Hsl:
        case ColorSpace::Hwb:
            return {0, 100};
        case ColorSpace::Lab:
            return index == 0 ? Bounds{0, 100} : Bounds{-125, 125};
        case ColorSpace::Lch:
            return index == 0 ? Bounds{0, 100} : Bounds{0, 150};
        case ColorSpace::Oklab:
            return index == 0 ? Bounds{0, 1} : Bounds{-0.4, 0.4};
        case ColorSpace::Oklch:
            return index == 0 ? Bounds{0, 1} : Bounds{0, 0.4};
        default:
            return {0, 1};
    }
}

// True for a calculation that is a special number keyword or holds a non-finite number. A
// calculation holding an ordinary finite number is not accepted.
bool keyword_calc(const Value& v) {
    const auto* c = v.as<value::Calculation>();
    if (!c) return false;
    if (is_special_number_keyword(*c)) return true;
    const auto* n = std::get_if<value::CalcNumber>(&c->operand);
    return n && !std::isfinite(n->value);
}

// The number of a number, slash number or keyword calculation, with its units.
std::optional<value::Number> as_number(const Value& v) {
    if (const auto* n = v.as<value::Number>()) return *n;
    if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
    if (const auto* c = v.as<value::Calculation>()) {
        // A keyword has no units, so it passes unit checks that accept unitless numbers.
        if (auto k = is_special_number_keyword(*c)) return value::Number{value::UnitSet(), *k};
        if (const auto* n = std::get_if<value::CalcNumber>(&c->operand))
            return value::Number{n->units, n->value};
    }
    return std::nullopt;
}

bool exactly_percent(const value::UnitSet& u) {
    // is_single() must be tested first, since an empty unit set has no first numerator to read.
    return u.is_single() && u.numerators()[0].view() == "%";
}

bool is_angle(const value::UnitSet& u) {
    // A number without units counts as an angle, so a plain 90 is accepted for a hue.
    if (u.empty()) return true;
    if (!u.is_single()) return false;
    std::string_view n = u.numerators()[0].view();
    return n == "deg" || n == "grad" || n == "rad" || n == "turn";
}

// Hues into 0..360 and the shorter-arc adjustment of two hues, as mixing and inversion use it.
double wrap360(double h) {
    // fmod keeps the sign of its first operand, so -30 stays -30 and needs the added turn to
    // become 330, while 725 gives 5 directly.
    double r = std::fmod(h, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

// The record converted for a change in `working`: missing channels stay missing only where the
// source had a missing analogous channel; everything else that the conversion left missing is 0.
ColorRecord working_record(const ColorRecord& source, ColorSpace working) {
    ColorRecord w = colorspace::convert_to_space(source, working);
    // With no change of space, each missing channel stays missing, whatever its category.
    if (working == source.space) return w;
    for (int i = 0; i < 3; ++i) {
        if (w.channels[i]) continue;
        // Covers counterparts that sit at the same index, such as the lightness of Lab and Lch.
        bool keep = !source.channels[i] && category(source.space, i) == category(working, i);
        Category ci = category(working, i);
        // The next two tests cover counterparts at opposite ends of the record. Here the target
        // has at index 0 what the source has at index 2: Hsl lightness for a Lab-like target, or
        // Lch hue for Hsl and Hwb. Colorfulness sits at index 1 wherever it occurs, so it needs no
        // such case.
        if (i == 0 && !source.channels[2] &&
            ((source.space == ColorSpace::Hsl && ci == Category::Lightness) ||
             ((source.space == ColorSpace::Lch || source.space == ColorSpace::Oklch) &&
              ci == Category::Hue)))
            keep = true;
        // The mirror case, where source index 0 feeds target index 2. An Hsl colour with a missing
        // hue keeps a missing hue when changed in Oklch.
        if (i == 2 && !source.channels[0] &&
            (((source.space == ColorSpace::Hsl || source.space == ColorSpace::Hwb) &&
              ci == Category::Hue) ||
             (is_lab_like(source.space) && ci == Category::Lightness)))
            keep = true;
        // A real 0 lets adjust and scale work on the channel; left missing, it would be refused as
        // unmodifiable.
        if (!keep) w.channels[i] = 0.0;
    }
    return w;
}

// A record back in `target` from `working`: a missing alpha becomes 0 and legacy targets get every
// missing channel as 0 when the space changes.
ColorRecord back_to(const ColorRecord& record, ColorSpace target) {
    // The early return matters for more than speed: in the same space, missing channels and a
    // missing alpha survive, so an explicit `none` is kept.
    if (record.space == target) return record;
    ColorRecord c = colorspace::convert_to_space(record, target);
    if (!c.alpha) c.alpha = 0.0;
    if (is_legacy_space(target))
        for (auto& ch : c.channels)
            if (!ch) ch = 0.0;
    return c;
}

std::string css_of(const value::Number& n) {
    return value::number_to_string(n);
}

}  // namespace

CompileError missing_alpha_error(const value::Color& color, SourceSpan span) {
    return diag::error_at(
        "$alpha: Because the CSS working group is still deciding on the best behavior, Sass "
        "doesn't currently support modifying missing channels (color: " +
            value::color_to_string(color) + ").",
        span);
}

// Shared body of change, adjust and scale: the colour is converted to `working`, each change is
// applied to that record, and the result goes back to the source space. The first bad change ends
// the call with its error, and the input colour is not touched.
Result<Value> apply_channel_changes(const value::Color& color, ColorSpace working,
                                    std::span<const ChannelChange> changes, ChangeMode mode,
                                    bool space_given, bool legacy_fallback, SourceSpan span) {
    const ColorRecord source = own_record(color);
    ColorRecord w = working_record(source, working);
    // Powerless channels block a modification only when the caller named a space that differs from
    // the colour's own.
    const bool powerless_counts = space_given && working != source.space;
    bool alpha_given = false;
    // Changes act on `w` one after another, and the powerless test reads `w` as already changed,
    // so the order of `changes` can affect the outcome.
    for (const ChannelChange& ch : changes) {
        const std::string name(ch.name);
        const Value& v = *ch.value;
        if (ch.name == "alpha") {
            // Separates an alpha set to `none` on purpose from one the source lacked. Only the
            // latter is replaced by 0 after the loop.
            alpha_given = true;
            // Adjust and scale need a current value to start from. This return is also what makes
            // dereferencing `w.alpha` valid in their branches.
            if (mode != ChangeMode::Change && !w.alpha)
                return missing_channel_modification_error("alpha", w, working, powerless_counts,
                                                          span);
            if (mode == ChangeMode::Change) {
                if (is_none_keyword(v)) {
                    w.alpha.reset();
                    continue;
                }
                std::optional<value::Number> n;
                // as_number could also read a calculation, but the alpha of a change takes plain
                // and slash numbers only, so other kinds leave `n` empty and fail.
                if (v.kind() == value::ValueKind::Number || v.kind() == value::ValueKind::SlashNumber)
                    n = as_number(v);
                if (!n)
                    return diag::error_at("$alpha: " + value::inspect_for_message(v) +
                                              " is not a number or unquoted \"none\".",
                                          span);
                bool percent = exactly_percent(n->units);
                double x = n->value;
                double max = percent ? 100 : 1;
                // Written as a negation so that NaN, for which both comparisons are false, is
                // refused as well. The limit follows the unit: 50% is checked against 100 and 0.5
                // against 1, and both are stored as 0.5.
                if (!(x >= 0 && x <= max)) {
                    std::string unit = percent ? "%" : value::unit_string(n->units);
                    return diag::error_at("$alpha: Expected " + css_of(*n) + " to be within 0" +
                                              unit + " and " + (percent ? "100" : "1") + unit +
                                              ".",
                                          span);
                }
                w.alpha = percent ? x / 100 : x;
            } else if (mode == ChangeMode::Adjust) {
                if (v.kind() != value::ValueKind::Number &&
                    v.kind() != value::ValueKind::SlashNumber)
                    return argument_type_error("alpha", v, "number", span);
                // The sum is held within 0 to 1, so 0.8 plus 0.5 gives 1.
                w.alpha = std::clamp(*w.alpha + as_number(v)->value, 0.0, 1.0);
            } else {
                Result<double> f = scale_amount("alpha", v, span);
                if (!f) return std::move(f).error();
                double cur = *w.alpha, p = f.value();
                // Moves alpha by the fraction `p` of the distance left: from 0.5, a `p` of 0.5
                // gives 0.75 and -0.5 gives 0.25. The signs exclude each other, so one step at
                // most is applied.
                if (p > 0 && cur < 1) cur = cur + p * (1 - cur);
                if (p < 0 && cur > 0) cur = cur + p * cur;
                w.alpha = cur;
            }
            // Alpha is stored outside `channels`, so it must not reach the index lookup below.
            continue;
        }
        // Names are resolved against the working space, not the colour's own, so `hue` is valid
        // for an rgb colour changed in Hsl.
        std::optional<int> index = channel_index_by_name(working, ch.name);
        if (!index)
            return diag::error_at("$" + name + ": Color space " +
                                      std::string(value::color_space_name(working)) +
                                      " doesn't have a channel with this name.",
                                  span);
        const int i = *index;
        const bool none = is_none_keyword(v);
        // The type and unit checks are for change and adjust. Scale passes its value to
        // scale_amount further down.
        if (mode != ChangeMode::Scale) {
            bool numeric = none || keyword_calc(v) || v.kind() == value::ValueKind::Number ||
                           v.kind() == value::ValueKind::SlashNumber;
            if (!numeric)
                return diag::error_at("$" + name + ": " + value::inspect_for_message(v) +
                                          " is not a number" +
                                          (mode == ChangeMode::Change ? " or unquoted \"none\"" : "") +
                                          ".",
                                      span);
            // `none` has no units to check, so it skips this block.
            if (std::optional<value::Number> n = none ? std::nullopt : as_number(v)) {
                std::string_view cname = channel_name(working, i);
                const bool polar_hue = cname == "hue" &&
                                       (working == ColorSpace::Lch || working == ColorSpace::Oklch);
                // These channels get no unit check here, so a number with any unit goes on to
                // scaled_channel_value.
                const bool untested = working == ColorSpace::Hsl ||
                                      (working == ColorSpace::Hwb && cname == "hue");
                if (polar_hue) {
                    if (!is_angle(n->units))
                        return diag::error_at("$" + name + ": Expected " + css_of(*n) +
                                                  " to have an angle unit (deg, grad, rad, turn).",
                                              span);
                } else if (cname == "whiteness" || cname == "blackness") {
                    // Stricter than the case below: whiteness and blackness need the percent sign,
                    // so a plain 20 is refused.
                    if (!exactly_percent(n->units))
                        return diag::error_at(
                            "$" + name + ": Expected " + css_of(*n) + " to have unit \"%\".", span);
                } else if (!untested && !n->units.empty() && !exactly_percent(n->units)) {
                    return diag::error_at("$" + name + ": Expected " + css_of(*n) +
                                              " to have unit \"%\" or no units.",
                                          span);
                }
            }
        }
        // Adjust and scale cannot start from a missing channel, nor from a powerless one where
        // those count. Passing this test is what allows `w.channels[i]` to be dereferenced below.
        if (mode != ChangeMode::Change &&
            (!w.channels[i] || (powerless_counts && is_channel_powerless(working, i, w))))
            return missing_channel_modification_error(name, w, working, powerless_counts, span);
        if (mode == ChangeMode::Change) {
            // Change replaces the channel without reading the old value, so a missing channel can
            // be given one, and `none` makes it missing.
            w.channels[i] = none ? std::nullopt : scaled_channel_value(working, i, v);
            continue;
        }
        double cur = *w.channels[i];
        if (mode == ChangeMode::Adjust) {
            // In adjust mode `none` counts as an amount of 0 and leaves the channel's value as it
            // was, apart from the limits below.
            double amount = none ? 0 : scaled_channel_value(working, i, v).value_or(0);
            double x = cur + amount;
            std::string_view cname = channel_name(working, i);
            // Limits depend on the channel: an rgb 200 plus 100 stops at 255, and chroma and
            // saturation have only a lower limit of 0. Others, such as Hsl lightness or the Lab
            // opponent axes, are not limited here.
            if (working == ColorSpace::Rgb) x = std::clamp(x, 0.0, 255.0);
            if (working == ColorSpace::Hsl && cname == "saturation") x = std::max(x, 0.0);
            if ((working == ColorSpace::Lab || working == ColorSpace::Lch) && i == 0)
                x = std::clamp(x, 0.0, 100.0);
            if ((working == ColorSpace::Oklab || working == ColorSpace::Oklch) && i == 0)
                x = std::clamp(x, 0.0, 1.0);
            if ((working == ColorSpace::Lch || working == ColorSpace::Oklch) && i == 1)
                x = std::max(x, 0.0);
            w.channels[i] = x;
            continue;
        }
        // A hue is circular and has no end to move towards, so it is refused before the bounds are
        // looked up.
        if (channel_name(working, i) == "hue")
            return diag::error_at("$" + name + ": Channel isn't scalable.", span);
        Result<double> f = scale_amount(name, v, span);
        if (!f) return std::move(f).error();
        Bounds b = scale_bounds(working, i);
        double p = f.value();
        // Moves the channel by a fraction of the way to one end. Rgb 100 with 0.5 gives 100 + 0.5
        // * 155 = 177.5, and a Lab `a` of 25 with -0.2 gives 25 - 0.2 * 150 = -5. A value already
        // at or past that end stays put.
        if (p > 0 && cur < b.high) cur = cur + p * (b.high - cur);
        if (p < 0 && cur > b.low) cur = cur + p * (cur - b.low);
        w.channels[i] = cur;
    }
    if (mode == ChangeMode::Change) {
        // Runs after the loop because it needs the final whiteness and blackness. Above a total of
        // 100 both shrink in proportion: 80 and 40 become about 66.7 and 33.3.
        if (working == ColorSpace::Hwb && w.channels[1] && w.channels[2]) {
            // The sum is taken before either channel is overwritten, so both are divided by the
            // same total.
            double sum = *w.channels[1] + *w.channels[2];
            if (sum > 100) {
                w.channels[1] = *w.channels[1] * 100 / sum;
                w.channels[2] = *w.channels[2] * 100 / sum;
            }
        }
        if (!alpha_given && !w.alpha) w.alpha = 0.0;
    }
    // Normalizing comes first so that the gamut test and the conversion back work on the same
    // record.
    w = normalize_polar_record(w);
    ColorSpace final_space = source.space;
    // With the fallback on, a result outside the rgb gamut stays in the working space. back_to
    // then has nothing to convert and returns the record as it is.
    if (legacy_fallback && !is_in_gamut_of(w, ColorSpace::Rgb)) final_space = working;
    return Value(new_rgb_value(back_to(w, final_space)));
}

// `weight` is a fraction here, from 0 for the original colour to 1 for the full inverse, unlike
// the 0 to 100 that interpolate_colors takes.
Result<Value> invert_in_space(const value::Color& color, ColorSpace working, bool space_given,
                              double weight, SourceSpan span) {
    const ColorRecord source = own_record(color);
    // Plain conversion instead of working_record, so channels that are missing afterwards are seen
    // as missing by the check below.
    ColorRecord w = colorspace::convert_to_space(source, working);
    const bool powerless_counts = space_given && working != source.space;
    // Names the channels that must have a value for the inversion. Hsl saturation and the chroma
    // of Lch and Oklch are left unchanged, and Hwb whiteness and blackness are only swapped, so
    // those may be missing.
    auto required = [&](int i) {
        switch (working) {
            case ColorSpace::Hsl:
                return i == 0 || i == 2;
            case ColorSpace::Hwb:
                return i == 0;
            case ColorSpace::Lch:
            case ColorSpace::Oklch:
                return i == 0 || i == 2;
            default:
                return true;
        }
    };
    for (int i = 0; i < 3; ++i)
        if (required(i) &&
            (!w.channels[i] || (powerless_counts && is_channel_powerless(working, i, w))))
            return missing_channel_modification_error(channel_name(working, i), w, working,
                                                      powerless_counts, span);
    // Starting from a copy carries over alpha and the channels that the inversion does not touch.
    ColorRecord inv = w;
    // Reads from `w` and writes to `inv`, so no step sees the result of another. A missing channel
    // is skipped.
    auto set = [&](int i, auto f) {
        if (w.channels[i]) inv.channels[i] = f(*w.channels[i]);
    };
    switch (working) {
        case ColorSpace::Rgb:
            for (int i = 0; i < 3; ++i) set(i, [](double x) { return 255 - x; });
            break;
        case ColorSpace::Hsl:
            set(0, [](double x) { return x + 180; });
            set(2, [](double x) { return 100 - x; });
            break;
        case ColorSpace::Hwb:
            set(0, [](double x) { return x + 180; });
            // The optionals are swapped whole, so a missing whiteness turns into a missing
            // blackness. Reading from `w` makes a temporary unnecessary.
            inv.channels[1] = w.channels[2];
            inv.channels[2] = w.channels[1];
            break;
        case ColorSpace::Lab:
        case ColorSpace::Oklab: {
            double top = working == ColorSpace::Lab ? 100 : 1;
            set(0, [top](double x) { return top - x; });
            set(1, [](double x) { return -x; });
            set(2, [](double x) { return -x; });
            break;
        }
        case ColorSpace::Lch:
        case ColorSpace::Oklch: {
            double top = working == ColorSpace::Lch ? 100 : 1;
            set(0, [top](double x) { return top - x; });
            set(2, [](double x) { return x + 180; });
            break;
        }
        default:
            // The other spaces are inverted on a 0 to 1 scale, where 0.2 becomes 0.8.
            for (int i = 0; i < 3; ++i) set(i, [](double x) { return 1 - x; });
            break;
    }
    ColorRecord result = inv;
    // A weight within 1e-11 of 1 means full inversion, and `inv` is returned without blending.
    if (std::fabs(weight - 1) >= 1e-11) {
        const int h = hue_index(working);
        for (int i = 0; i < 3; ++i) {
            std::optional<double> u = w.channels[i], iv = inv.channels[i];
            if (u && iv) {
                double a = *u, b = *iv;
                // Hues are blended along the shorter arc. A hue of 350 inverts to 530, which wraps
                // to 170; the distance is exactly 180, so neither is shifted, and a weight of 0.25
                // gives 170 * 0.25 + 350 * 0.75 = 305.
                if (i == h) {
                    a = wrap360(a);
                    b = wrap360(b);
                    if (a - b > 180)
                        b += 360;
                    else if (a - b < -180)
                        a += 360;
                }
                result.channels[i] = b * weight + a * (1 - weight);
            } else {
                // With just one of the two values present it is used unblended; with neither, the
                // channel stays missing.
                result.channels[i] = u ? u : iv;
            }
        }
        result.alpha = w.alpha;
    }
    return Value(new_rgb_value(back_to(result, source.space)));
}

// `sign` gives the direction and `amount` is in lightness points on a 0 to 100 scale: lightness 40
// with sign -1 and amount 15 gives 25. The result returns to the colour's own space.
value::Color adjust_lightness(const value::Color& color, double sign, double amount) {
    const ColorRecord source = own_record(color);
    ColorRecord h = colorspace::convert_to_space(source, ColorSpace::Hsl);
    ColorRecord r;
    r.space = ColorSpace::Hsl;
    // Missing channels are read as 0, so the record built here has a value everywhere before it is
    // normalized and converted.
    r.channels[0] = h.channels[0].value_or(0);
    r.channels[1] = h.channels[1].value_or(0);
    // The clamp makes overshooting end at black or white instead of leaving the range.
    r.channels[2] = std::clamp(sign * amount + h.channels[2].value_or(0), 0.0, 100.0);
    r.alpha = h.alpha.value_or(0);
    r = normalize_polar_record(r);
    return new_rgb_value(colorspace::convert_to_space(r, source.space));
}

// Checks run in the order colour, legacy test, amount, so a non-legacy colour is reported even
// when the amount is missing too.
Result<Value> lighten_or_darken(std::string_view name, double sign, Positional positional,
                                Named named, SourceSpan span) {
    if (positional.size() > 2)
        return diag::error_at(arity_message(2, positional.size(), !named.empty()), span);
    const Value* c = positional.size() > 0 ? &positional[0] : nullptr;
    const Value* a = positional.size() > 1 ? &positional[1] : nullptr;
    // Names only fill what position left open, and the first match stays.
    for (const NamedValue& n : named) {
        if (!c && n.first == "color") c = &n.second;
        if (!a && positional.size() < 2 && n.first == "amount") a = &n.second;
    }
    if (!c) return diag::error_at("Missing argument $color.", span);
    Result<value::Color> color = color_argument(*c, "color", span);
    if (!color) return std::move(color).error();
    if (!is_legacy_color(color.value()))
        return diag::error_at(std::string(name) +
                                  "() is only supported for legacy colors. Please use "
                                  "color.adjust() instead with an explicit $space argument.",
                              span);
    if (!a) return diag::error_at("Missing argument $amount.", span);
    const auto* n = a->as<value::Number>();
    if (!n) return argument_type_error("amount", *a, "number", span);
    // The negated form also refuses NaN. The unit is not checked, only repeated in the message, so
    // 20 and 20% both count as 20 points.
    if (!(n->value >= 0 && n->value <= 100)) {
        std::string unit = value::unit_string(n->units);
        return diag::error_at("$amount: Expected " + value::number_to_string(*n) +
                                  " to be within 0" + unit + " and 100" + unit + ".",
                              span);
    }
    return Value(adjust_lightness(color.value(), sign, n->value));
}

// `weight` runs from 0 to 100 and is the share of `c1`. The mix is computed in `space`, and the
// result is given in the space of `c1`.
value::Color interpolate_colors(const value::Color& c1, const value::Color& c2, ColorSpace space,
                                HueMethod method, double weight) {
    // Drops the hue of a colour that has no colourfulness, because such a hue is arbitrary. When
    // it is still missing in `space`, the loop below takes the other colour's hue, so mixing a
    // grey into a blue does not pull the hue towards 0.
    auto powerless_missing = [](ColorRecord r) {
        switch (r.space) {
            case ColorSpace::Hsl:
                if (!r.channels[1] || *r.channels[1] == 0) r.channels[0].reset();
                break;
            case ColorSpace::Hwb:
                // At a total of 100 or more, whiteness and blackness leave a pure grey.
                if (r.channels[1].value_or(0) + r.channels[2].value_or(0) >= 100)
                    r.channels[0].reset();
                break;
            case ColorSpace::Lch:
            case ColorSpace::Oklch:
                if (!r.channels[1] || *r.channels[1] == 0) r.channels[2].reset();
                break;
            default:
                break;
        }
        return r;
    };
    const ColorRecord own1 = own_record(c1);
    // The powerless hue is removed in the colour's own space, before conversion, while its
    // saturation or chroma is still the original value.
    ColorRecord r1 = colorspace::convert_to_space(powerless_missing(own1), space);
    ColorRecord r2 = colorspace::convert_to_space(powerless_missing(own_record(c2)), space);
    const double p = weight / 100, q = 1 - p;
    // A missing alpha borrows the other colour's. With both missing, 1 is used for the arithmetic,
    // but `mixed.alpha` is left missing.
    double a1 = r1.alpha ? *r1.alpha : r2.alpha.value_or(1);
    double a2 = r2.alpha ? *r2.alpha : r1.alpha.value_or(1);
    double alpha = a2 * q + a1 * p;
    ColorRecord mixed;
    mixed.space = space;
    if (r1.alpha || r2.alpha) mixed.alpha = alpha;
    const int h = hue_index(space);
    const double m1 = r1.alpha.value_or(1), m2 = r2.alpha.value_or(1);
    for (int i = 0; i < 3; ++i) {
        std::optional<double> x1 = r1.channels[i], x2 = r2.channels[i];
        // A channel missing on both sides stays missing. One missing on a single side takes the
        // other's value, so it comes through the mix without being pulled towards 0.
        if (!x1 && !x2) continue;
        if (!x1) x1 = x2;
        if (!x2) x2 = x1;
        if (i == h) {
            // The arc rules below assume hues within one turn, so `d` lies between -360 and 360.
            double h1 = wrap360(*x1), h2 = wrap360(*x2);
            double d = h2 - h1;
            switch (method) {
                // Going from 350 to 10, `d` is -340 and the second hue becomes 370; the midpoint
                // is 360 and does not pass through 180.
                case HueMethod::Shorter:
                    if (d > 180)
                        h1 += 360;
                    else if (d < -180)
                        h2 += 360;
                    break;
                // From 10 to 50, the first hue becomes 370 and the midpoint is 210. Equal hues
                // fall in the second test and go a full turn.
                case HueMethod::Longer:
                    if (d > 0 && d < 180)
                        h1 += 360;
                    else if (d > -180 && d <= 0)
                        h2 += 360;
                    break;
                // Raising the second hue makes the path climb: 350 to 10 runs from 350 to 370.
                // Decreasing does the reverse by raising the first hue.
                case HueMethod::Increasing:
                    if (h2 < h1) h2 += 360;
                    break;
                case HueMethod::Decreasing:
                    if (h1 < h2) h1 += 360;
                    break;
            }
            // Hue is an angle and is not weighted by alpha, unlike the other channels.
            mixed.channels[i] = h1 * p + h2 * q;
        } else if (std::fabs(alpha) < 1e-12) {
            mixed.channels[i] = *x1 * p + *x2 * q;
        } else {
            // Channels are weighted by alpha and divided by the mixed alpha. At equal weight, 200
            // with alpha 1 and 100 with alpha 0.5 give (100 + 25) / 0.75, about 166.7, so the more
            // opaque colour counts for more.
            mixed.channels[i] = (*x1 * m1 * p + *x2 * m2 * q) / alpha;
        }
    }
    ColorSpace target = own1.space;
    ColorRecord out = mixed;
    // Filling in zeros happens only with a change of space. When `c1` is already in `space`,
    // missing channels and alpha are kept in the result.
    if (target != space) {
        out = colorspace::convert_to_space(mixed, target);
        if (!out.alpha) out.alpha = 0.0;
        if (is_legacy_space(target))
            for (auto& ch : out.channels)
                if (!ch) ch = 0.0;
    }
    return new_rgb_value(out);
}

// Arguments are read and checked one by one, so the first bad one in parameter order is reported.
// A method leads to interpolate_colors; without one, the older alpha-weighted rgb formula is used.
Result<Value> mix_function(Positional positional, Named named, SourceSpan span) {
    if (positional.size() > 4)
        return diag::error_at(arity_message(4, positional.size(), !named.empty()), span);
    // Counts from 0, and position has priority over name.
    auto arg = [&](size_t i, std::string_view name) -> const Value* {
        if (i < positional.size()) return &positional[i];
        for (const NamedValue& n : named)
            if (n.first == name) return &n.second;
        return nullptr;
    };
    const Value* v1 = arg(0, "color1");
    if (!v1) return diag::error_at("Missing argument $color1.", span);
    Result<value::Color> c1 = color_argument(*v1, "color1", span);
    if (!c1) return std::move(c1).error();
    const Value* v2 = arg(1, "color2");
    if (!v2) return diag::error_at("Missing argument $color2.", span);
    Result<value::Color> c2 = color_argument(*v2, "color2", span);
    if (!c2) return std::move(c2).error();
    // Without a $weight both colours take an equal share.
    double weight = 50;
    if (const Value* w = arg(2, "weight")) {
        const auto* n = w->as<value::Number>();
        if (!n) return argument_type_error("weight", *w, "number", span);
        if (!(n->value >= 0 && n->value <= 100)) {
            std::string unit = value::unit_string(n->units);
            return diag::error_at("$weight: Expected " + value::number_to_string(*n) +
                                      " to be within 0" + unit + " and 100" + unit + ".",
                                  span);
        }
        weight = n->value;
    }
    if (const Value* m = arg(3, "method")) {
        // With a method, the legacy test below is skipped, so colours of any space can be mixed.
        Result<InterpolationMethod> method = parse_interpolation_method(*m, span);
        if (!method) return std::move(method).error();
        return Value(interpolate_colors(c1.value(), c2.value(), method.value().space,
                                        method.value().hue, weight));
    }
    // The formula below reads red, green and blue directly, so both colours must be legacy ones.
    // `k + 1` turns the index into the parameter name, $color1 or $color2.
    for (int k = 0; k < 2; ++k) {
        const value::Color& c = k == 0 ? c1.value() : c2.value();
        if (!is_legacy_color(c))
            return diag::error_at("$color" + std::to_string(k + 1) +
                                      ": To use color.mix() with non-legacy color " +
                                      value::color_to_string(c) + ", you must provide a $method.",
                                  span);
    }
    // When the colour has a space record, alpha is taken from there, and a missing one counts as
    // 0.
    auto alpha_of = [](const value::Color& c) {
        return c.space ? c.space->alpha.value_or(0) : c.alpha;
    };
    const value::Color& a = c1.value();
    const value::Color& b = c2.value();
    double alpha1 = alpha_of(a), alpha2 = alpha_of(b);
    double p = weight / 100;
    // The weight is mapped to -1 to 1 so that it can be combined with the difference in alpha.
    // With equal alphas `d` is 0 and `weight1` is simply `p`; with alphas 1 and 0.5 at 50%, `c` is
    // 0.5 and `weight1` is 0.75.
    double w = 2 * p - 1;
    double d = alpha1 - alpha2;
    // The product is -1 when the colour with the full weight is fully transparent and the other
    // opaque. The fraction would then be 0 divided by 0, so `w` is used and that colour's channels
    // are taken whole.
    double c = w * d == -1 ? w : (w + d) / (1 + w * d);
    double weight1 = (c + 1) * 0.5, weight2 = 1 - weight1;
    // Channels use the alpha-corrected weights, but alpha itself is mixed with the plain `p`: 1
    // and 0.5 at 50% give 0.75.
    return Value(legacy_rgb_color(a.red * weight1 + b.red * weight2,
                                  a.green * weight1 + b.green * weight2,
                                  a.blue * weight1 + b.blue * weight2,
                                  alpha1 * p + alpha2 * (1 - p)));
}

}  // namespace lirra::builtins::color
