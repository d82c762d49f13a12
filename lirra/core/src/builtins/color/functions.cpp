// The colour stage of the dispatcher: the constructors by name, the channel accessors red(),
// green(), blue(), alpha(), percentage(), and the colour-space queries of sass:color (same,
// space, channel, to-space, to-gamut, is-legacy, is-missing, is-in-gamut, is-powerless).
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

// A positional value at the index wins over a named one, and the named arguments are searched only
// when there are too few positional values. The pointer refers into the caller's argument storage,
// so it must not outlive the call; null means the argument was given neither way.
const Value* arg(Positional positional, Named named, size_t index, std::string_view name) {
    if (index < positional.size()) return &positional[index];
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return nullptr;
}

// An optional argument; null counts as not given.
const Value* optional_arg(Positional positional, Named named, size_t index,
                          std::string_view name) {
    const Value* v = arg(positional, named, index, name);
    return v && !v->is_null() ? v : nullptr;
}

// Returns the bare error, which converts to whatever Result type the calling reader or builtin
// returns.
CompileError missing(std::string_view name, SourceSpan span) {
    return diag::error_at("Missing argument $" + std::string(name) + ".", span);
}

// An empty result means the count is acceptable. Only positional values are counted against max;
// named ones merely change the wording through the flag. With max 2, three positional values give
// the error and two positional plus one named do not.
std::optional<CompileError> too_many(Positional positional, Named named, size_t max,
                                     SourceSpan span) {
    if (positional.size() <= max) return std::nullopt;
    return diag::error_at(arity_message(max, positional.size(), !named.empty()), span);
}

// Absence is reported before the type is looked at, so a call without the argument gets the
// "Missing argument" text rather than a type error. The name serves both the named lookup and the
// messages.
Result<value::Color> read_color(Positional positional, Named named, size_t index,
                                std::string_view name, SourceSpan span) {
    const Value* v = arg(positional, named, index, name);
    if (!v) return missing(name, span);
    return color_argument(*v, name, span);
}

// Only a quoted string passes: a non-string gets a type error, and an unquoted word such as red
// gets its own message. The text is returned with its case unchanged, and the callers compare it
// with "alpha" in exactly that form.
Result<std::string> channel_name_argument(const Value& v, SourceSpan span) {
    const auto* s = v.as<value::SassString>();
    if (!s) return argument_type_error("channel", v, "string", span);
    if (!s->quoted)
        return diag::error_at(
            "$channel: Expected " + std::string(s->text.view()) + " to be a quoted string.", span);
    return std::string(s->text.view());
}

// An absent $channel is an error here, unlike $space in read_space, because there is no default
// channel to fall back on.
Result<std::string> read_channel(Positional positional, Named named, size_t index,
                                 SourceSpan span) {
    const Value* v = arg(positional, named, index, "channel");
    if (!v) return missing("channel", span);
    return channel_name_argument(*v, span);
}

// The target space: $space when given, else the colour's own.
Result<ColorSpace> read_space(Positional positional, Named named, size_t index, ColorSpace own,
                              SourceSpan span) {
    const Value* v = optional_arg(positional, named, index, "space");
    if (!v) return own;
    return parse_space_argument(*v, span);
}

Value unitless(double x) {
    return Value(value::Number{value::UnitSet(), x});
}

// The index picks the field: 0 is red, 1 is green and anything else is blue. The stored channel
// may be fractional, so it is rounded to a whole number, halves away from zero: 127.4 reads as 127
// and 127.5 as 128.
Result<Value> channel_accessor(std::string_view name, int index, Positional positional,
                               Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    // The red, green and blue fields are what this accessor reports, so a colour in a non-legacy
    // space is sent to color.channel(), which converts explicitly.
    if (!is_legacy_color(c.value()))
        return diag::error_at("color." + std::string(name) +
                                  "() is only supported for legacy colors. Please use "
                                  "color.channel() instead with an explicit $space argument.",
                              span);
    double v = index == 0 ? c.value().red : index == 1 ? c.value().green : c.value().blue;
    return unitless(std::round(v));
}

Result<Value> alpha_accessor(Positional positional, Named named, SourceSpan span) {
    // The filter form is tried before the argument count and the colour check, since it may carry
    // several arguments and none of them is a colour. Its texts are joined back into an unquoted
    // alpha(...) string.
    if (auto texts = ie_alpha_filter_arguments(positional, named)) {
        std::string text = "alpha(";
        for (size_t i = 0; i < texts->size(); ++i) {
            if (i) text += ", ";
            text += (*texts)[i];
        }
        return value::make_string(text + ")", false);
    }
    if (positional.size() > 1)
        return diag::error_at(
            "Only 1 argument allowed, but " + std::to_string(positional.size()) + " were passed.",
            span);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    if (!is_legacy_color(c.value()))
        return diag::error_at(
            "color.alpha() is only supported for legacy colors. Please use color.channel() "
            "instead.",
            span);
    // A colour that carries its own space record answers from that record, where a missing alpha
    // reads as 0. Other colours use the plain alpha field.
    if (c.value().space) return unitless(c.value().space->alpha.value_or(0));
    return unitless(c.value().alpha);
}

// Multiplies a unitless number by 100 and attaches the percent unit, so 0.25 becomes 25%.
Result<Value> percentage(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    const Value* v = arg(positional, named, 0, "number");
    if (!v) return missing("number", span);
    const auto* n = v->as<value::Number>();
    if (!n) return argument_type_error("number", *v, "number", span);
    // A number that already has a unit is refused, because scaling it by 100 and relabelling it as
    // a percentage would change its meaning.
    if (!n->units.empty())
        return diag::error_at(
            "$number: Expected " + value::number_to_string(*n) + " to have no units.", span);
    return Value(value::number_with_unit("%", n->value * 100));
}

// Two colours written in different spaces can be the same, so both are brought to XYZ and compared
// there with a tolerance instead of comparing the stored channels.
Result<Value> same(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> a = read_color(positional, named, 0, "color1", span);
    if (!a) return std::move(a).error();
    Result<value::Color> b = read_color(positional, named, 1, "color2", span);
    if (!b) return std::move(b).error();
    // A missing channel takes part as 0 before the conversion: carried over as missing, it
    // would stand for 0 in XYZ instead of for the value 0 gives (srgb-linear's red is not x).
    const auto filled_xyz = [](ColorRecord r) {
        for (auto& ch : r.channels)
            if (!ch) ch = 0.0;
        return colorspace::convert_to_space(r, ColorSpace::Xyz);
    };
    ColorRecord x = filled_xyz(own_record(a.value()));
    ColorRecord y = filled_xyz(own_record(b.value()));
    bool equal = true;
    // The tolerance absorbs the rounding that conversion leaves behind. A NaN difference fails the
    // test, so a colour whose XYZ channels come out as NaN is not even the same as itself.
    for (int i = 0; i < 3; ++i)
        equal = equal && std::fabs(x.channels[i].value_or(0) - y.channels[i].value_or(0)) < 1e-7;
    equal = equal && std::fabs(x.alpha.value_or(1) - y.alpha.value_or(1)) < 1e-7;
    return value::make_bool(equal);
}

Result<Value> space_of(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    return value::make_string(value::color_space_name(own_record(c.value()).space), false);
}

// Reads one channel of the colour as seen in the target space. The name is looked up among the
// channels of that space, not of the colour's own, so an rgb colour can be asked for its hue when
// $space is hsl.
Result<Value> channel(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 3, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    Result<std::string> name = read_channel(positional, named, 1, span);
    if (!name) return std::move(name).error();
    ColorRecord record = own_record(c.value());
    Result<ColorSpace> space = read_space(positional, named, 2, record.space, span);
    if (!space) return std::move(space).error();
    // Alpha is not one of the three converted channels, so it is answered from the colour's own
    // record. $space has been parsed by then, so an invalid space is still an error for alpha.
    if (name.value() == "alpha") return unitless(record.alpha.value_or(0));
    ColorRecord converted = colorspace::convert_to_space(record, space.value());
    std::optional<int> index = channel_index_by_name(space.value(), name.value());
    // The index must be tested before it is used below; an unknown name would otherwise
    // dereference an empty optional.
    if (!index) return no_channel_error(c.value(), name.value(), span, false);
    return Value(channel_number(space.value(), *index,
                                converted.channels[*index].value_or(0)));
}

// Here $space is required, so this reads it directly instead of through read_space, which would
// quietly fall back to the colour's own space.
Result<Value> to_space(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    const Value* s = arg(positional, named, 1, "space");
    if (!s) return missing("space", span);
    Result<ColorSpace> space = parse_space_argument(*s, span);
    if (!space) return std::move(space).error();
    ColorRecord record = own_record(c.value());
    // A colour already in the requested space is handed back untouched, which keeps its missing
    // channels and anything else it carries. Going through the conversion below would build a new
    // colour value.
    if (record.space == space.value()) return Value(std::move(c).value());
    return Value(new_rgb_value(convert_filling_missing(record, space.value())));
}

// The target space only decides which gamut to fit into. The result is converted back, so it stays
// in the colour's own space: an oklch colour fitted to rgb is still an oklch colour.
Result<Value> to_gamut(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 3, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    ColorRecord record = own_record(c.value());
    Result<ColorSpace> space = read_space(positional, named, 1, record.space, span);
    if (!space) return std::move(space).error();
    // A null $method counts as not given and gets the same error, so there is no default mapping
    // method.
    const Value* method = optional_arg(positional, named, 2, "method");
    if (!method)
        return diag::error_at(
            "$method: color.to-gamut() requires a $method argument for forwards-compatibility "
            "with changes in the CSS spec. Suggestion:\n\n$method: local-minde",
            span);
    const auto* m = method->as<value::SassString>();
    if (m && m->quoted)
        return diag::error_at(
            "$method: Expected \"" + std::string(m->text.view()) + "\" to be an unquoted string.",
            span);
    // A value that is not a string leaves the word empty, which matches neither method and so
    // reaches the error below. Lowercasing means Clip and LOCAL-MINDE are accepted too.
    std::string word = m ? util::to_ascii_lowercase(m->text.view()) : std::string();
    if (word != "clip" && word != "local-minde")
        return diag::error_at("$method: " + value::to_css_string(*method, false) +
                                  " must be either clip or local-minde.",
                              span);
    // An unbounded space has no gamut to fit into, so the colour comes back unchanged. This test
    // follows the checks on $method, so a bad method is an error even when it would not have been
    // used.
    if (!is_bounded(space.value())) return Value(std::move(c).value());
    ColorRecord converted = colorspace::convert_to_space(record, space.value());
    // Only a colour outside the gamut is altered by the mapping; one that is inside still takes
    // the conversion there and back.
    if (!record_in_gamut(converted))
        converted = word == "clip" ? clip_to_gamut(converted) : gamut_map_local_minde(converted);
    return Value(new_rgb_value(convert_filling_missing(converted, record.space)));
}

Result<Value> is_legacy(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 1, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    return value::make_bool(is_legacy_color(c.value()));
}

// Looks at the colour's own record without converting, because a conversion computes new channels
// and could lose the fact that one was written as none. This is why the function has no $space
// argument.
Result<Value> is_missing(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    Result<std::string> name = read_channel(positional, named, 1, span);
    if (!name) return std::move(name).error();
    ColorRecord record = own_record(c.value());
    // Alpha is held apart from the three channels and has no index, so it is answered before the
    // name lookup.
    if (name.value() == "alpha") return value::make_bool(!record.alpha);
    std::optional<int> index = channel_index_by_name(record.space, name.value());
    if (!index) return no_channel_error(c.value(), name.value(), span, true);
    return value::make_bool(!record.channels[*index]);
}

Result<Value> is_in_gamut(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 2, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    ColorRecord record = own_record(c.value());
    Result<ColorSpace> space = read_space(positional, named, 1, record.space, span);
    if (!space) return std::move(space).error();
    return value::make_bool(is_in_gamut_of(record, space.value()));
}

// Whether a channel is powerless depends on the other channels in the same space, so the test runs
// on the converted record. In CSS the hue of a grey is powerless in hsl, though the same grey in
// rgb has no hue channel at all.
Result<Value> is_powerless(Positional positional, Named named, SourceSpan span) {
    if (auto e = too_many(positional, named, 3, span)) return std::move(*e);
    Result<value::Color> c = read_color(positional, named, 0, "color", span);
    if (!c) return std::move(c).error();
    Result<std::string> name = read_channel(positional, named, 1, span);
    if (!name) return std::move(name).error();
    ColorRecord record = own_record(c.value());
    Result<ColorSpace> space = read_space(positional, named, 2, record.space, span);
    if (!space) return std::move(space).error();
    ColorRecord converted = colorspace::convert_to_space(record, space.value());
    // Alpha is not powerless in any space, so the answer does not depend on the converted
    // channels.
    if (name.value() == "alpha") return value::make_bool(false);
    std::optional<int> index = channel_index_by_name(space.value(), name.value());
    if (!index) return no_channel_error(c.value(), name.value(), span, true);
    return value::make_bool(is_channel_powerless(space.value(), *index, converted));
}

}  // namespace

// An empty optional means the name is not a colour function and the caller may look elsewhere. A
// function that was found but failed returns a filled optional holding the error, so the two cases
// must be kept apart.
std::optional<Result<Value>> call_global_color_function(std::string_view name,
                                                        std::string_view called,
                                                        Positional positional, Named named,
                                                        SourceSpan span) {
    // Switching on the length limits the string comparisons to a few candidates. A new name has to
    // go under the case for its exact length, or after the switch; under another length it can
    // never match.
    switch (name.size()) {
        case 3:
            // The spelling used in the call is passed on beside the arguments, since a call kept
            // as plain CSS is written out under that name.
            if (name == "rgb") return rgb_function(called, positional, named, span);
            if (name == "hsl") return hsl_function(called, positional, named, span);
            if (name == "hwb") return hwb_function(positional, named, span);
            if (name == "lab" || name == "lch") return css4_function(name, positional, named, span);
            if (name == "red") return channel_accessor(name, 0, positional, named, span);
            break;
        case 4:
            if (name == "rgba") return rgb_function(called, positional, named, span);
            if (name == "hsla") return hsl_function(called, positional, named, span);
            if (name == "blue") return channel_accessor(name, 2, positional, named, span);
            break;
        case 5:
            if (name == "oklab" || name == "oklch")
                return css4_function(name, positional, named, span);
            if (name == "color") return color_function(positional, named, span);
            if (name == "green") return channel_accessor(name, 1, positional, named, span);
            if (name == "alpha") return alpha_accessor(positional, named, span);
            break;
        case 10:
            if (name == "percentage") return percentage(positional, named, span);
            if (name == "color-same") return same(positional, named, span);
            break;
        case 11:
            if (name == "color-space") return space_of(positional, named, span);
            break;
        case 13:
            if (name == "color-channel") return channel(positional, named, span);
            break;
        case 14:
            if (name == "color-to-space") return to_space(positional, named, span);
            if (name == "color-to-gamut") return to_gamut(positional, named, span);
            break;
        case 15:
            if (name == "color-is-legacy") return is_legacy(positional, named, span);
            break;
        case 16:
            if (name == "color-is-missing") return is_missing(positional, named, span);
            break;
        case 17:
            if (name == "color-is-in-gamut") return is_in_gamut(positional, named, span);
            break;
        case 18:
            if (name == "color-is-powerless") return is_powerless(positional, named, span);
            break;
        default:
            break;
    }
    // These names are compared for lengths that broke out of the switch as well: mix has three
    // letters, enters the first case, matches nothing there and arrives here.
    if (name == "mix") return mix_function(positional, named, span);
    // The sign gives the direction, so both functions share one implementation: 1 lightens and -1
    // darkens.
    if (name == "lighten") return lighten_or_darken(name, 1, positional, named, span);
    if (name == "darken") return lighten_or_darken(name, -1, positional, named, span);
    return std::nullopt;
}

}  // namespace lirra::builtins::color
