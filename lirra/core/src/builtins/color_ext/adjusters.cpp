/*
 * Carries out Sass colour functions that adjust, invert, grey out or read a colour, given a
 * function name and its arguments. call_adjuster_function picks the handler; the handler checks
 * the argument count, reads arguments by position or name, and returns errors as Result values.
 * Calls that are really CSS filters, such as invert(50%), are recognised before a colour is
 * demanded and are written back as text. Simple changes edit a record with its gaps filled and end
 * in new_rgb_value, while the channel editors collect ChannelChange entries for
 * apply_channel_changes. Legacy and non-legacy colours part ways early, and several functions
 * refuse the latter or ask for a $space.
 */
#include "builtins/color_ext/adjusters.h"

#include <algorithm>
#include <cmath>

#include "builtins/color/color.h"
#include "builtins/library.h"
#include "util/text.h"
#include "value/color.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::builtins::color {

// Tells a CSS filter function from the Sass function of the same name by its deciding argument: a
// number, a slash number, a calculation, or an unquoted string with a parenthesis such as var(--x)
// makes it a filter. saturate counts just when it has exactly one argument, since the Sass form
// takes a colour and an amount.
bool is_css_filter_call(std::string_view name, std::span<const value::Value> positional,
                        std::span<const NamedValue> named) {
    const value::Value* v = nullptr;
    if (name == "invert" || name == "grayscale" || name == "opacity") {
        if (!positional.empty()) {
            v = &positional[0];
        } else {
            for (const NamedValue& n : named)
                if (n.first == "color") {
                    v = &n.second;
                    break;
                }
        }
    } else if (name == "saturate") {
        // This also guards named[0] below: with one argument in total and none by position, named
        // cannot be empty.
        if (positional.size() + named.size() != 1) return false;
        if (!positional.empty())
            v = &positional[0];
        else if (named[0].first == "amount")
            v = &named[0].second;
    }
    if (!v) return false;
    switch (v->kind()) {
        case value::ValueKind::Number:
        case value::ValueKind::SlashNumber:
        case value::ValueKind::Calculation:
            return true;
        case value::ValueKind::String: {
            const auto& s = v->get<value::SassString>();
            return !s.quoted && s.text.view().find('(') != std::string_view::npos;
        }
        default:
            return false;
    }
}

// The result is an unquoted string, so 50% given to invert comes out as invert(50%).
value::Value plain_css_call_value(std::string_view name, const value::Value& v) {
    return value::make_string(std::string(name) + "(" + value::to_css_string(v, false) + ")",
                              false);
}

}  // namespace lirra::builtins::color

namespace lirra::builtins::color_ext {
namespace {

using value::ColorSpace;
using value::Value;
namespace color = builtins::color;

// Position wins over name. A null result means that the argument was not given, and the caller
// decides whether that is an error. The pointer leads into the caller's spans and is valid as long
// as they are.
const Value* arg(Positional positional, Named named, size_t index, std::string_view name) {
    if (index < positional.size()) return &positional[index];
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return nullptr;
}

CompileError missing(std::string_view name, SourceSpan span) {
    return diag::error_at("Missing argument $" + std::string(name) + ".", span);
}

// Counts positional arguments alone; named ones just affect the wording of the message. nullopt
// means that the count is fine.
std::optional<CompileError> too_many(Positional positional, Named named, size_t max,
                                     SourceSpan span) {
    if (positional.size() <= max) return std::nullopt;
    return diag::error_at(arity_message(max, positional.size(), !named.empty()), span);
}

CompileError legacy_only(std::string_view name, SourceSpan span) {
    return diag::error_at(std::string(name) +
                              "() is only supported for legacy colors. Please use color.adjust() "
                              "instead with an explicit $space argument.",
                          span);
}

std::string written(const value::Color& c) {
    std::string out;
    value::write_color(c, out, false, false);
    return out;
}

std::string max_text(double max) {
    return value::number_text(false, max);
}

// Checks the range 0..max but not the unit, so 30% and 30 both yield 30. The scale therefore comes
// from max, which is 100 for saturation and 1 for alpha. show_units changes nothing but the error
// text.
Result<double> amount_argument(const Value& v, bool show_units, double max, SourceSpan span) {
    const auto* n = v.as<value::Number>();
    if (!n) return argument_type_error("amount", v, "number", span);
    // Written as a negation so that NaN is refused too; value < 0 would let it through.
    if (!(n->value >= 0) || n->value > max) {
        std::string unit = show_units ? value::unit_string(n->units) : std::string();
        std::string text;
        value::write_number(*n, text, false);
        return diag::error_at("$amount: Expected " + text + " to be within 0" + unit + " and " +
                                  max_text(max) + unit + ".",
                              span);
    }
    return n->value;
}

// Converts the angle to degrees, so 0.5turn gives 180. A number without one of the three units
// below counts as degrees, and the result is not wrapped.
Result<double> degrees_argument(const Value& v, SourceSpan span) {
    const auto* n = v.as<value::Number>();
    if (!n) return argument_type_error("degrees", v, "number", span);
    std::string_view unit = value::first_unit(n->units);
    if (unit == "rad") return n->value * 57.29577951308232;
    if (unit == "grad") return n->value * 360 / 400;
    if (unit == "turn") return n->value * 360;
    return n->value;
}

// A colour's record in hsl with every channel present (missing as 0).
ColorRecord hsl_record(const value::Color& c) {
    ColorRecord h = colorspace::convert_to_space(color::own_record(c), ColorSpace::Hsl);
    ColorRecord r;
    r.space = ColorSpace::Hsl;
    // With the gaps filled here, rotate_hue and saturate can dereference the channels without a
    // test.
    for (int i = 0; i < 3; ++i) r.channels[i] = h.channels[i].value_or(0);
    r.alpha = h.alpha.value_or(0);
    return r;
}

// The way back from hsl_record. The record is normalised first, so the hue is wrapped before it is
// converted into the space that c had; an hwb colour stays hwb. c supplies nothing but that space,
// the channels and alpha come from r.
Value from_hsl(const value::Color& c, ColorRecord r) {
    r = color::normalize_polar_record(r);
    return Value(color::new_rgb_value(
        colorspace::convert_to_space(r, color::own_record(c).space)));
}

// The sum may leave 0..360, and from_hsl wraps it: 350 + 30 = 380 ends up as 20.
Value rotate_hue(const value::Color& c, double degrees) {
    ColorRecord r = hsl_record(c);
    r.channels[0] = *r.channels[0] + degrees;
    return from_hsl(c, r);
}

Result<value::Color> read_color(Positional positional, Named named, SourceSpan span) {
    const Value* v = arg(positional, named, 0, "color");
    if (!v) return missing("color", span);
    return color_argument(*v, "color", span);
}

// The filter test has to come before color_argument, which would refuse a number such as 0.5 that
// CSS accepts.
Result<Value> opacity(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    const Value* v = arg(positional, named, 0, "color");
    if (!v) return missing("color", span);
    if (color::is_css_filter_call("opacity", positional, named))
        return color::plain_css_call_value("opacity", *v);
    Result<value::Color> c = color_argument(*v, "color", span);
    if (!c) return std::move(c).error();
    const value::Color& col = c.value();
    // The record is asked first because make_color_value writes a missing alpha into the field as
    // 1, while here it has to read as 0.
    double a = col.space ? col.space->alpha.value_or(0) : col.alpha;
    return Value(value::Number{value::UnitSet(), a});
}

// Writes eight hex digits with alpha in front. Alpha 0.5 on pure red gives #80FF0000, since 0.5 *
// 255 = 127.5 rounds to 128, which is 80 in hex. The colour digits come from the red, green and
// blue fields, whatever space the record is in.
Result<Value> ie_hex_str(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, span);
    if (!c) return std::move(c).error();
    const value::Color& col = c.value();
    double a = col.space ? col.space->alpha.value_or(0) : col.alpha;
    auto byte = [](double x) {
        double r = std::round(x);
        // The negated test sends NaN to 0 as well. The value must lie in 0..255 before the cast,
        // because converting a double that does not fit an unsigned is undefined, and kHex is
        // indexed with the result.
        if (!(r > 0)) r = 0;
        if (r > 255) r = 255;
        return static_cast<unsigned>(r);
    };
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "#";
    for (double x : {a * 255, col.red, col.green, col.blue}) {
        unsigned b = byte(x);
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return value::make_string(out, false);
}

// Serves saturate with sign 1 and desaturate with sign -1. The amount is added on the 0..100 scale
// and clamped: a saturation of 40 lowered by 50 gives -10 and ends at 0. The filter test is
// limited to saturate because CSS has no desaturate filter.
Result<Value> saturate(std::string_view name, double sign, Positional positional, Named named,
                       SourceSpan span) {
    // This has to run before the colour is read, since saturate(50%) has none. When the test is
    // true there is exactly one argument, so named[0] exists if positional is empty.
    if (name == "saturate" && color::is_css_filter_call(name, positional, named))
        return color::plain_css_call_value(name, positional.empty() ? named[0].second
                                                                    : positional[0]);
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, span);
    if (!c) return std::move(c).error();
    if (!color::is_legacy_color(c.value())) return legacy_only(name, span);
    const Value* a = arg(positional, named, 1, "amount");
    if (!a) return missing("amount", span);
    Result<double> amount = amount_argument(*a, true, 100, span);
    if (!amount) return std::move(amount).error();
    ColorRecord r = hsl_record(c.value());
    r.channels[1] = std::clamp(*r.channels[1] + sign * amount.value(), 0.0, 100.0);
    return from_hsl(c.value(), r);
}

// Serves opacify and fade-in with sign 1, transparentize and fade-out with sign -1. Alpha 0.7 with
// amount 0.5 gives 1.2, clamped to 1, or 0.2 with sign -1. The colour stays in its own space, so
// its channels go through no conversion.
Result<Value> opacify(std::string_view name, double sign, Positional positional, Named named,
                      SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, span);
    if (!c) return std::move(c).error();
    if (!color::is_legacy_color(c.value())) return legacy_only(name, span);
    const Value* a = arg(positional, named, 1, "amount");
    if (!a) return missing("amount", span);
    Result<double> amount = amount_argument(*a, false, 1, span);
    if (!amount) return std::move(amount).error();
    ColorRecord r = color::own_record(c.value());
    // Missing channels become 0, so in an rgb record new_rgb_value finds the three channels
    // present and can use its short form.
    for (auto& ch : r.channels) ch = ch.value_or(0);
    r.alpha = std::clamp(r.alpha.value_or(0) + sign * amount.value(), 0.0, 1.0);
    return Value(color::new_rgb_value(r));
}

// The angle may be negative or beyond a full turn, since rotate_hue ends in a wrap. The legacy
// test comes before $degrees is read, so a non-legacy colour is reported first.
Result<Value> adjust_hue(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, span);
    if (!c) return std::move(c).error();
    if (!color::is_legacy_color(c.value())) return legacy_only("adjust-hue", span);
    Result<const Value*> d = second_argument("degrees", positional, named, span);
    if (!d) return std::move(d).error();
    Result<double> degrees = degrees_argument(*d.value(), span);
    if (!degrees) return std::move(degrees).error();
    return rotate_hue(c.value(), degrees.value());
}

// A complement is a half turn of the hue, expressed as an Adjust change of 180deg in the working
// space. Without $space a legacy colour turns in hsl, while a non-legacy colour is refused, as its
// own space may have no hue.
Result<Value> complement(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, span);
    if (!c) return std::move(c).error();
    ColorSpace working = ColorSpace::Hsl;
    bool explicit_space = false;
    if (const Value* s = arg(positional, named, 1, "space")) {
        Result<ColorSpace> space = color::parse_space_argument(*s, span);
        if (!space) return std::move(space).error();
        working = space.value();
        // The turn needs a hue channel, and these four spaces are the ones channel_name gives one.
        if (working != ColorSpace::Hsl && working != ColorSpace::Hwb &&
            working != ColorSpace::Lch && working != ColorSpace::Oklch)
            return diag::error_at("$space: Color space " +
                                      std::string(value::color_space_name(working)) +
                                      " doesn't have a hue channel.",
                                  span);
        explicit_space = true;
    } else if (!color::is_legacy_color(c.value())) {
        return diag::error_at("$space: To use color.complement() with non-legacy color " +
                                  written(c.value()) + ", you must provide a $space.",
                              span);
    }
    // change keeps a pointer to this value, so it has to live until apply_channel_changes returns.
    Value turn(value::number_with_unit("deg", 180));
    color::ChannelChange change{"hue", &turn};
    return color::apply_channel_changes(c.value(), working, std::span(&change, 1),
                                        color::ChangeMode::Adjust, explicit_space, false, span);
}

// First settles whether the call is a CSS filter, which may have no second argument, then reads
// the colour, $weight and $space. With $space the colour may be of either kind; without it, it
// must be legacy and is inverted in rgb. The arithmetic is left to invert_in_space.
Result<Value> invert(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 3, span)) return std::move(*e);
    const Value* v = arg(positional, named, 0, "color");
    if (!v) return missing("color", span);
    if (color::is_css_filter_call("invert", positional, named)) {
        if (positional.size() + named.size() <= 1) return color::plain_css_call_value("invert", *v);
        return diag::error_at("Only one argument may be passed to the plain-CSS invert() function.",
                              span);
    }
    Result<value::Color> c = color_argument(*v, "color", span);
    if (!c) return std::move(c).error();
    double weight = 1;
    if (const Value* w = arg(positional, named, 1, "weight")) {
        const auto* n = w->as<value::Number>();
        if (!n) return argument_type_error("weight", *w, "number", span);
        // The negated range test refuses NaN as well. The unit is not checked, so 25 and 25% both
        // give a weight of 0.25.
        if (!(n->value >= 0 && n->value <= 100)) {
            std::string unit = value::unit_string(n->units);
            return diag::error_at("$weight: Expected " + value::to_css_string(*w, false) +
                                      " to be within 0" + unit + " and 100" + unit + ".",
                                  span);
        }
        weight = std::clamp(n->value / 100, 0.0, 1.0);
    }
    if (const Value* s = arg(positional, named, 2, "space")) {
        Result<ColorSpace> space = color::parse_space_argument(*s, span);
        if (!space) return std::move(space).error();
        return color::invert_in_space(c.value(), space.value(), true, weight, span);
    }
    if (!color::is_legacy_color(c.value()))
        return diag::error_at("$color: To use color.invert() with non-legacy color " +
                                  written(c.value()) + ", you must provide a $space.",
                              span);
    return color::invert_in_space(c.value(), ColorSpace::Rgb, false, weight, span);
}

// The two kinds of colour become grey in different ways. A legacy colour has its hsl saturation
// set to 0% and so keeps its hsl lightness; another has its Oklch chroma set to 0, keeps its Oklch
// lightness and returns to its own space.
Result<Value> grayscale(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    const Value* v = arg(positional, named, 0, "color");
    if (!v) return missing("color", span);
    if (color::is_css_filter_call("grayscale", positional, named))
        return color::plain_css_call_value("grayscale", *v);
    Result<value::Color> c = color_argument(*v, "color", span);
    if (!c) return std::move(c).error();
    if (!color::is_legacy_color(c.value())) {
        ColorRecord own = color::own_record(c.value());
        ColorRecord o = colorspace::convert_to_space(own, ColorSpace::Oklch);
        o.channels[1] = 0.0;
        ColorRecord back = colorspace::convert_to_space(o, own.space);
        // The conversion can hand back a missing alpha; it is set to 0 here, as
        // convert_filling_missing does.
        if (!back.alpha) back.alpha = 0.0;
        return Value(color::new_rgb_value(back));
    }
    Value zero(value::number_with_unit("%", 0));
    color::ChannelChange change{"saturation", &zero};
    return color::apply_channel_changes(c.value(), ColorSpace::Hsl, std::span(&change, 1),
                                        color::ChangeMode::Change, false, false, span);
}

// The legacy space a channel name belongs to: rgb, hsl or hwb; "hue" for both hsl and hwb;
// "any" for alpha; none for anything else.
std::optional<std::string_view> legacy_space_of_channel(std::string_view name) {
    if (name == "red" || name == "green" || name == "blue") return "rgb";
    if (name == "saturation" || name == "lightness") return "hsl";
    if (name == "whiteness" || name == "blackness") return "hwb";
    if (name == "hue") return "hue";
    if (name == "alpha") return "any";
    return std::nullopt;
}

// Scales alpha without touching the colour channels, so missing ones stay missing. c.space must be
// set, since it is dereferenced at once, and the edits must concern alpha alone, since their names
// are not looked at; edit_color checks both. Several edits would build on one another.
Result<Value> scale_alpha_only(const value::Color& c, std::span<const color::ChannelChange> edits,
                               SourceSpan span) {
    ColorRecord r = *c.space;
    // With nothing to change, a missing alpha is no error, so this has to come before the alpha
    // test.
    if (edits.empty()) return Value(color::new_rgb_value(r));
    if (!r.alpha) return color::missing_alpha_error(c, span);
    double a = *r.alpha;
    for (const color::ChannelChange& e : edits) {
        const auto* n = e.value->as<value::Number>();
        if (!n) return argument_type_error("alpha", *e.value, "number", span);
        std::string text = value::number_to_string(*n);
        if (!(n->units.is_single() && n->units.numerators()[0].view() == "%"))
            return diag::error_at("$alpha: Expected " + text + " to have unit \"%\".", span);
        if (std::isnan(n->value) || std::fabs(n->value) > 100)
            return diag::error_at("$alpha: Expected " + text + " to be within -100% and 100%.",
                                  span);
        double p = n->value / 100;
        // A positive p moves alpha that share of the way to 1, a negative one that share of the
        // way to 0. From 0.4, 50% gives 0.4 + 0.6 * 0.5 = 0.7 and -50% gives 0.4 - 0.2 = 0.2, so
        // an alpha within 0..1 stays there.
        a = p > 0 ? a + (1 - a) * p : a + a * p;
    }
    r.alpha = a;
    return Value(color::new_rgb_value(r));
}

// The common body of scale-color, adjust-color and change-color, told apart by mode. A colour with
// $space given, or a non-legacy one, goes straight to apply_channel_changes; a legacy colour
// without $space first has its working space worked out from the channel names. The edits hold
// pointers into named, which must outlive the call.
Result<Value> edit_color(color::ChangeMode mode, Positional positional, Named named,
                         SourceSpan span) {
    const Value* v = arg(positional, named, 0, "color");
    if (!v) return missing("color", span);
    Result<value::Color> c = color_argument(*v, "color", span);
    if (!c) return std::move(c).error();
    if (positional.size() > 1)
        return diag::error_at(
            "Only one positional argument is allowed. All other arguments must be passed by name.",
            span);
    const value::Color& col = c.value();
    const Value* space_arg = nullptr;
    for (const NamedValue& n : named)
        if (n.first == "space") {
            space_arg = &n.second;
            break;
        }
    if (space_arg || !color::is_legacy_color(col)) {
        // Without $space a non-legacy colour is edited in its own space. Whether the names fit the
        // space is left to apply_channel_changes on this path.
        ColorSpace working = color::own_record(col).space;
        if (space_arg) {
            Result<ColorSpace> s = color::parse_space_argument(*space_arg, span);
            if (!s) return std::move(s).error();
            working = s.value();
        }
        std::vector<color::ChannelChange> edits;
        for (const NamedValue& n : named)
            if (n.first != "space" && n.first != "color") edits.push_back({n.first, &n.second});
        return color::apply_channel_changes(col, working, edits, mode, space_arg != nullptr, false,
                                            span);
    }
    std::vector<color::ChannelChange> edits;
    for (const NamedValue& n : named)
        if (n.first != "color") edits.push_back({n.first, &n.second});
    ColorSpace own = col.space ? col.space->space : ColorSpace::Rgb;
    std::optional<ColorSpace> working;
    bool any_hue = false;
    // The first edit whose channel belongs to a single space decides. Hue fits both hsl and hwb,
    // so it is just noted: hue with whiteness picks hwb, hue alone picks hsl, and alpha alone
    // leaves the colour in its own space. An unknown name is passed over here and refused below.
    for (const color::ChannelChange& e : edits) {
        auto s = legacy_space_of_channel(e.name);
        if (s && *s == "hue") any_hue = true;
        if (!s || *s == "hue" || *s == "any") continue;
        working = value::color_space_from_name(*s);
        break;
    }
    if (!working) working = any_hue ? ColorSpace::Hsl : own;
    // The edits must fit the chosen space together. Red with hue picks rgb, where hue has no
    // place, so the error names $hue. Alpha is let through because it goes with each of the
    // spaces.
    for (const color::ChannelChange& e : edits) {
        if (e.name == "alpha") continue;
        auto s = legacy_space_of_channel(e.name);
        bool ok = false;
        if (*working == ColorSpace::Rgb)
            ok = s && *s == "rgb";
        else
            ok = s && (*s == "hue" || *s == value::color_space_name(*working));
        if (!ok)
            return diag::error_at("$" + std::string(e.name) + ": Color space " +
                                      std::string(value::color_space_name(*working)) +
                                      " doesn't have a channel with this name.",
                                  span);
    }
    // A legacy colour with a missing channel can still have its alpha scaled, since that does not
    // need the missing value. No edits at all also count as alpha alone, and scale_alpha_only then
    // returns the colour as it is.
    if (mode == color::ChangeMode::Scale && col.space &&
        (!col.space->channels[0] || !col.space->channels[1] || !col.space->channels[2])) {
        bool only_alpha = true;
        for (const color::ChannelChange& e : edits) only_alpha = only_alpha && e.name == "alpha";
        if (only_alpha) return scale_alpha_only(col, edits, span);
    }
    return color::apply_channel_changes(col, *working, edits, mode, false, true, span);
}

}  // namespace

// Reads hue, saturation, lightness, whiteness or blackness from a legacy colour. If the record is
// already in hsl or hwb and has that channel, the stored number is returned; otherwise the value
// is worked out from red, green and blue. A name other than the first four tested below falls
// through to lightness, so callers must pass one of the five.
Result<Value> legacy_channel(std::string_view name, Positional positional, Named named,
                             SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, span);
    if (!c) return std::move(c).error();
    const value::Color& col = c.value();
    const bool hwb_channel = name == "whiteness" || name == "blackness";
    if (!color::is_legacy_color(col))
        return diag::error_at(
            "color." + std::string(name) +
                "() is only supported for legacy colors. Please use color.channel() instead with "
                "an explicit $space argument.\n\ncolor.channel($color, \"" +
                std::string(name) + "\", $space: " + (hwb_channel ? "hwb" : "hsl") + ")",
            span);
    // Reading the record avoids a round trip through rgb, in which the hue of a grey or a value
    // clamped in the fields would be lost. A missing channel reads as 0.
    if (col.space && (col.space->space == ColorSpace::Hsl || col.space->space == ColorSpace::Hwb)) {
        const bool hsl = col.space->space == ColorSpace::Hsl;
        int index = -1;
        if (name == "hue") index = 0;
        if (hsl && name == "saturation") index = 1;
        if (hsl && name == "lightness") index = 2;
        if (!hsl && name == "whiteness") index = 1;
        if (!hsl && name == "blackness") index = 2;
        // The index stays -1 when the channel belongs to the other space, such as whiteness for an
        // hsl record, and the rgb calculation below takes over.
        if (index >= 0)
            return Value(value::number_with_unit(index == 0 ? "deg" : "%",
                                                 col.space->channels[index].value_or(0)));
    }
    const double R = col.red, G = col.green, B = col.blue;
    // std::fmax and std::fmin pass over a NaN when the other argument is a number, so one NaN
    // channel does not spoil the result.
    auto fmax = [](double a, double b) { return std::fmax(a, b); };
    auto fmin = [](double a, double b) { return std::fmin(a, b); };
    if (name == "whiteness")
        return Value(value::number_with_unit("%", fmin(fmin(R, G), B) / 255 * 100));
    if (name == "blackness")
        return Value(value::number_with_unit("%", (1 - fmax(fmax(R, G), B) / 255) * 100));
    double r = R / 255, g = G / 255, b = B / 255;
    double max = fmax(fmax(r, g), b), min = fmin(fmin(r, g), b);
    // Lightness is the middle between the largest and the smallest channel, and d is the spread
    // between them. For 255, 0, 127.5 the channels become 1, 0 and 0.5, so l is 0.5 and d is 1.
    double l = (max + min) * 0.5, d = max - min;
    double s = 0, h = 0;
    // A grey has no spread; skipping it leaves hue and saturation at 0 and avoids dividing by
    // zero. For the example above, s = 1 / (1 - 0) = 1, which is 100%.
    if (d != 0) {
        s = d / (1 - std::fabs(2 * l - 1));
        double h6;
        // h6 counts sixths of the colour circle, starting from the largest channel: red at 0,
        // green at 2, blue at 4. Below red the quotient is negative and a whole circle is added:
        // 1, 0, 0.5 gives -0.5, then 5.5, which is 330 degrees.
        if (max == r) {
            h6 = std::fmod((g - b) / d, 6.0);
            if (h6 < 0) h6 += 6;
        } else if (max == g) {
            h6 = (b - r) / d + 2;
        } else {
            h6 = (r - g) / d + 4;
        }
        h = 60 * h6;
    }
    if (name == "hue") {
        // A tiny negative h6 can round up to exactly 6 when 6 is added, which makes h 360; fmod
        // brings that back to 0.
        double x = std::fmod(h, 360.0);
        if (x < 0) x += 360;
        return Value(value::number_with_unit("deg", x));
    }
    if (name == "saturation") return Value(value::number_with_unit("%", s * 100));
    return Value(value::number_with_unit("%", l * 100));
}

// Sorts the first argument of invert, grayscale or opacity much as is_css_filter_call does, but
// keeps a plain number apart from the other filter values and leaves out saturate. argument is set
// as soon as one is found, even if kind stays at its default for a colour, and it points into the
// caller's arguments.
FilterMember css_filter_member_kind(std::string_view name, Positional positional, Named named) {
    FilterMember out;
    if (name != "invert" && name != "grayscale" && name != "opacity") return out;
    const Value* v = arg(positional, named, 0, "color");
    if (!v) return out;
    out.argument = v;
    if (v->kind() == value::ValueKind::Number) {
        out.kind = FilterKind::Number;
    } else if (v->kind() == value::ValueKind::SlashNumber ||
               v->kind() == value::ValueKind::Calculation) {
        out.kind = FilterKind::Special;
    } else if (const auto* s = v->as<value::SassString>();
               s && !s->quoted && s->text.view().find('(') != std::string_view::npos) {
        out.kind = FilterKind::Special;
    }
    return out;
}

// Routes a function name to its handler. nullopt means that the name is not handled here, which
// differs from a Result holding an error, where the function was found and failed. The switch on
// length saves string comparisons, so a new name must go under the case that equals its length:
// fade-in under 7, transparentize under 14.
std::optional<Result<Value>> call_adjuster_function(std::string_view name, Positional positional,
                                                    Named named, SourceSpan span) {
    switch (name.size()) {
        case 3:
            if (name == "hue") return legacy_channel(name, positional, named, span);
            break;
        case 6:
            if (name == "invert") return invert(positional, named, span);
            break;
        case 7:
            if (name == "opacity") return opacity(positional, named, span);
            if (name == "opacify" || name == "fade-in")
                return opacify(name, 1, positional, named, span);
            break;
        case 8:
            if (name == "saturate") return saturate(name, 1, positional, named, span);
            if (name == "fade-out") return opacify(name, -1, positional, named, span);
            break;
        case 9:
            if (name == "lightness") return legacy_channel(name, positional, named, span);
            if (name == "grayscale") return grayscale(positional, named, span);
            break;
        case 10:
            if (name == "saturation") return legacy_channel(name, positional, named, span);
            if (name == "desaturate") return saturate(name, -1, positional, named, span);
            if (name == "ie-hex-str") return ie_hex_str(positional, named, span);
            if (name == "complement") return complement(positional, named, span);
            if (name == "adjust-hue") return adjust_hue(positional, named, span);
            break;
        case 11:
            if (name == "scale-color")
                return edit_color(color::ChangeMode::Scale, positional, named, span);
            break;
        case 12:
            if (name == "adjust-color")
                return edit_color(color::ChangeMode::Adjust, positional, named, span);
            if (name == "change-color")
                return edit_color(color::ChangeMode::Change, positional, named, span);
            break;
        case 14:
            if (name == "transparentize") return opacify(name, -1, positional, named, span);
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace lirra::builtins::color_ext
