// The channel arguments of the colour constructors (binding, channel lists with a slash alpha,
// the plain-CSS pass-through and the channel checks) and the legacy constructors rgb(), rgba(),
// hsl(), hsla() and hwb().
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "builtins/color/color.h"
#include "builtins/library.h"
#include "diag/warnings.h"
#include "util/text.h"
#include "value/color.h"
#include "value/number_text.h"
#include "value/text_forms.h"

namespace lirra::builtins::color {
namespace {

using value::Value;

// The four-name arrays serve twice: binding uses all of them as argument names, while the channel
// checks take a view of the first three so that alpha is not labelled as a channel.
constexpr std::string_view kRgbNames[4] = {"red", "green", "blue", "alpha"};
constexpr std::string_view kHslNames[4] = {"hue", "saturation", "lightness", "alpha"};
// Only three names are needed because hwb_function takes a single channel list; hwb_member brings
// its own four names for binding separate arguments.
constexpr std::string_view kHwbNames[3] = {"hue", "whiteness", "blackness"};

// Negative zero compares equal to 0 and is replaced by plain 0.0. Other values, NaN included, pass
// through unchanged.
double positive_zero(double v) {
    return v == 0 ? 0.0 : v;
}

// An opening parenthesis anywhere in an unquoted string marks it as holding a CSS call, such as
// var(--x) or env(a). Quoted strings do not count, whatever they contain.
bool unquoted_with_paren(const Value& v) {
    const auto* s = v.as<value::SassString>();
    return s && !s->quoted && s->text.view().find('(') != std::string_view::npos;
}

// True for a calculation kept as raw text that spells nan, infinity or -infinity. Such a value has
// a known number and need not be left to CSS.
bool is_keyword_calc(const Value& v) {
    const auto* c = v.as<value::Calculation>();
    return c && is_special_number_keyword(*c).has_value();
}

// Covers the other way a non-finite number is held: as a CalcNumber operand with its units. A
// finite CalcNumber gives false, and so does a keyword kept as raw text, which is_keyword_calc
// handles.
bool is_nonfinite_calc(const Value& v) {
    const auto* c = v.as<value::Calculation>();
    if (!c) return false;
    const auto* n = std::get_if<value::CalcNumber>(&c->operand);
    return n && !std::isfinite(n->value);
}

// A calculation that only CSS can evaluate, or an unquoted string holding a call.
bool special_legacy(const Value& v) {
    if (v.kind() == value::ValueKind::Calculation) return !is_keyword_calc(v);
    return unquoted_with_paren(v);
}

// Differs from special_legacy in one case: a calculation holding a non-finite CalcNumber is
// treated as a number here, whereas the rgb() and hsl() path leaves it to CSS. hwb_function uses
// this version.
bool special_modern(const Value& v) {
    if (v.kind() == value::ValueKind::Calculation)
        return !is_keyword_calc(v) && !is_nonfinite_calc(v);
    return unquoted_with_paren(v);
}

// A leading from marks CSS relative colour syntax. The constructors test the first channel for it
// and then write the whole call out as CSS instead of checking the channels.
bool is_from_keyword(const Value& v) {
    const auto* s = v.as<value::SassString>();
    return s && !s->quoted && util::to_ascii_lowercase(s->text.view()) == "from";
}

// A number, a slash number, a calculation of a non-finite number or a keyword calculation.
bool numeric_channel(const Value& v) {
    return v.kind() == value::ValueKind::Number || v.kind() == value::ValueKind::SlashNumber ||
           is_nonfinite_calc(v) || is_keyword_calc(v);
}

// The units pointer borrows from the Value it was read from, so it is valid only while that Value
// lives and is not reassigned. A null pointer and a pointer to an empty set both mean unitless,
// and has_units treats them alike.
struct NumberParts {
    double value = 0;
    const value::UnitSet* units = nullptr;  // none for a keyword calculation
};

// Gives one view of the forms a number can take: plain, slash, calculation operand or keyword. A
// CalcNumber is read whether or not it is finite. An empty result means the value is not numeric,
// as with none or a colour.
std::optional<NumberParts> number_parts(const Value& v) {
    if (const auto* n = v.as<value::Number>()) return NumberParts{n->value, &n->units};
    if (const auto* s = v.as<value::SlashNumber>()) return NumberParts{s->value, &s->units};
    if (const auto* c = v.as<value::Calculation>()) {
        if (const auto* cn = std::get_if<value::CalcNumber>(&c->operand))
            return NumberParts{cn->value, &cn->units};
        if (auto k = is_special_number_keyword(*c)) return NumberParts{*k, nullptr};
    }
    return std::nullopt;
}

// is_single() is tested before the first numerator is read, so a unitless or compound unit set is
// rejected without indexing into it.
bool exactly_percent(const value::UnitSet* units) {
    return units && units->is_single() && units->numerators()[0].view() == "%";
}
bool has_units(const value::UnitSet* units) {
    return units && !units->empty();
}

std::string css_text(const Value& v) {
    return value::to_css_string(v, false);
}

// Copies the units into the new number, so the result does not depend on the Value they were
// borrowed from. A null pointer leaves the number unitless.
Value number_value(double x, const value::UnitSet* units) {
    value::Number n;
    n.value = x;
    if (units) n.units = *units;
    return Value(std::move(n));
}

// The last "/" outside parentheses and brackets.
std::optional<size_t> last_top_level_slash(std::string_view text) {
    // The depth count hides slashes inside calls: in "a/(b/c)" the result is index 1, while
    // "1/2/3" gives 3, the later of two top-level slashes.
    int depth = 0;
    std::optional<size_t> found;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == '/' && depth == 0) found = i;
    }
    return found;
}

std::string_view trim(std::string_view t) {
    return util::trim_whitespace(t);
}

// Expects text that the caller has already trimmed and lowercased, and matches the whole of it.
// The result is an optional because NaN is itself a valid answer, so callers test for presence and
// not for a number.
std::optional<double> keyword_number(std::string_view lowered) {
    if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (lowered == "infinity") return std::numeric_limits<double>::infinity();
    if (lowered == "-infinity") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

// May be called only with a list, that is after bad_list_shape has returned true. A bracketed
// comma list is told about both problems at once; other lists hear only of the one that applies.
CompileError list_shape_error(std::string_view prefix, const Value& v, SourceSpan span) {
    const auto& list = v.get<value::SassList>();
    std::string what;
    if (list.bracketed)
        what = list.separator == value::ListSeparator::Comma
                   ? "an unbracketed, space- or slash-separated list"
                   : "an unbracketed list";
    else
        what = "a space- or slash-separated list";
    return diag::error_at(std::string(prefix) + "Expected " + what + ", was " +
                              value::inspect_for_message(v),
                          span);
}

// A single value that is not a list has no shape to reject and passes; split_channel_list then
// treats it as one channel.
bool bad_list_shape(const Value& v) {
    const auto* list = v.as<value::SassList>();
    return list && (list->bracketed || list->separator == value::ListSeparator::Comma);
}

const Value* named_argument(Named named, std::string_view name) {
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return nullptr;
}

// --- checks ---------------------------------------------------------------------------------

Status check_list_channels_numeric(const ChannelArguments& args, ChannelNames names,
                                   std::string_view prefix, SourceSpan span) {
    if (!args.written) return ok_status();
    for (size_t i = 0; i < args.channels.size(); ++i) {
        const Value& c = args.channels[i];
        if (numeric_channel(c) || is_none_keyword(c)) continue;
        return diag::error_at(std::string(prefix) + "Expected " + channel_label(i, names) +
                                  " to be a number, was " + value::inspect_for_message(c) + ".",
                              span);
    }
    return ok_status();
}

// The counterpart for separate arguments, which blames the argument by name instead of by its
// place in $channels. Only color_with_missing_channels allows none here.
Status check_channels_numeric(const ChannelArguments& args, ChannelNames names, bool allow_none,
                              SourceSpan span) {
    if (args.written) return ok_status();
    for (size_t i = 0; i < args.channels.size(); ++i) {
        const Value& c = args.channels[i];
        if (numeric_channel(c) || (allow_none && is_none_keyword(c))) continue;
        // Capping the index at 2 keeps the lookup inside the three channel names.
        return argument_type_error(names[std::min<size_t>(i, 2)], c, "number", span);
    }
    return ok_status();
}

// Accepts a percentage or no unit, so 50% and 128 pass while 10px is an error. Values that are not
// numbers are skipped, which lets none through.
Status check_rgb_channel_units(const ChannelArguments& args, SourceSpan span) {
    for (size_t i = 0; i < args.channels.size(); ++i) {
        std::optional<NumberParts> n = number_parts(args.channels[i]);
        if (!n || !has_units(n->units) || exactly_percent(n->units)) continue;
        return diag::error_at("$" + std::string(kRgbNames[std::min<size_t>(i, 2)]) +
                                  ": Expected " + css_text(args.channels[i]) +
                                  " to have unit \"%\" or no units.",
                              span);
    }
    return ok_status();
}

// Separate arguments number exactly three once bound, so only the list form can have a wrong
// count. This must succeed before a caller reads the channels at 0 to 2.
Status check_channel_count(const ChannelArguments& args, std::string_view space, SourceSpan span) {
    if (!args.written || args.channels.size() == 3) return ok_status();
    return diag::error_at("$channels: The " + std::string(space) + " color space has 3 channels but " +
                              value::inspect_for_message(*args.written) + " has " +
                              std::to_string(args.channels.size()) + ".",
                          span);
}

// --- plain CSS ------------------------------------------------------------------------------

Value channels_as_css_call(const ChannelArguments& args, std::string_view called) {
    // A list whose alpha, if it has one, came from the list itself is written back as it stood,
    // slash included. With a separate alpha the channels and alpha are joined by commas instead.
    if (args.written && (!args.alpha || args.alpha_from_list))
        return css_call_of_value(called, *args.written);
    std::vector<Value> values = args.channels;
    if (args.alpha) values.push_back(*args.alpha);
    return css_call_of_values(called, values);
}

// Returns the call as CSS text when a channel or the alpha can only be evaluated by CSS, and
// nothing otherwise. It has to run before the numeric checks, which would reject such values.
std::optional<Value> special_channels_css(const ChannelArguments& args, std::string_view called) {
    bool special = args.alpha && special_legacy(*args.alpha);
    for (const Value& c : args.channels) special = special || special_legacy(c);
    if (!special) return std::nullopt;
    // With all three channels known, the call is rewritten with commas: rgb(1 2 var(--b) / 0.5)
    // becomes rgb(1, 2, var(--b), 0.5). With fewer, one var() may stand for several channels, so
    // the written form is kept.
    if (args.channels.size() == 3) {
        std::vector<Value> values = args.channels;
        if (args.alpha) values.push_back(*args.alpha);
        return css_call_of_values(called, values);
    }
    return channels_as_css_call(args, called);
}

// --- readers --------------------------------------------------------------------------------

Result<double> legacy_rgb_channel(const Value& v, SourceSpan span) {
    std::optional<NumberParts> n = number_parts(v);
    bool calc = v.kind() == value::ValueKind::Calculation;
    if (n && (!std::isfinite(n->value) || calc)) return clamp_channel(255, n->value);
    return rgb_channel_value(v, span);
}

Result<double> legacy_hue_degrees(const Value& v, SourceSpan span) {
    const value::UnitSet* units = nullptr;
    double x = 0;
    if (const auto* n = v.as<value::Number>()) {
        units = &n->units, x = n->value;
    } else if (const auto* s = v.as<value::SlashNumber>()) {
        units = &s->units, x = s->value;
    } else {
        return diag::error_at(value::inspect_for_message(v) + " is not a number.", span);
    }
    std::string_view unit = value::first_unit(*units);
    if (unit == "grad") return x * 360 / 400;
    if (unit == "turn") return x * 360;
    if (unit == "rad") return x * 57.29577951308232;
    return x;
}

// Ignores the unit, so 50% and 50 both read as 50. A calculation is accepted only when its operand
// is a CalcNumber.
Result<double> number_argument_value(const Value& v, std::string_view name, SourceSpan span) {
    if (const auto* n = v.as<value::Number>()) return n->value;
    if (const auto* s = v.as<value::SlashNumber>()) return s->value;
    if (const auto* c = v.as<value::Calculation>())
        if (const auto* cn = std::get_if<value::CalcNumber>(&c->operand)) return cn->value;
    return argument_type_error(name, v, "number", span);
}

// No alpha means fully opaque. A type error is blamed on $channels when the alpha came after a
// slash in the list, since the user then wrote no $alpha.
Result<double> alpha_of(const ChannelArguments& args, SourceSpan span) {
    if (!args.alpha) return 1.0;
    return parse_alpha(*args.alpha, args.alpha_from_list ? "channels" : "alpha", span);
}

// rgb() and hsl() calls holding the keyword none: a colour whose none channels are missing.
std::optional<Result<Value>> color_with_missing_channels(const ChannelArguments& args, bool hsl,
                                                         SourceSpan span) {
    // Any other channel count is left to the ordinary path, which ends in the count error or in
    // CSS text.
    if (args.channels.size() != 3) return std::nullopt;
    bool none = args.alpha && is_none_keyword(*args.alpha);
    for (const Value& c : args.channels) {
        // A value that CSS must evaluate outweighs none: for rgb(none var(--g) 0) this returns
        // nothing, and the caller writes the call out as CSS.
        if (special_legacy(c)) return std::nullopt;
        none = none || is_none_keyword(c);
    }
    if (args.alpha && special_legacy(*args.alpha)) return std::nullopt;
    // Without a none the caller goes on with its normal steps, which build the colour without
    // missing channels.
    if (!none) return std::nullopt;
    ChannelNames names = hsl ? ChannelNames(kHslNames, 3) : ChannelNames(kRgbNames, 3);
    // The checks are repeated here because a result from this function ends the constructor before
    // it reaches its own. Here none is allowed for separate arguments too.
    if (Status st = check_list_channels_numeric(args, names, "$channels: ", span); !st)
        return Result<Value>(std::move(st).error());
    if (Status st = check_channels_numeric(args, names, true, span); !st)
        return Result<Value>(std::move(st).error());
    if (Status st = check_alpha_units(args.alpha, span); !st)
        return Result<Value>(std::move(st).error());
    if (!hsl)
        if (Status st = check_rgb_channel_units(args, span); !st)
            return Result<Value>(std::move(st).error());
    ColorRecord record;
    record.space = hsl ? ColorSpace::Hsl : ColorSpace::Rgb;
    for (int i = 0; i < 3; ++i) {
        const Value& c = args.channels[i];
        // In hsl the first channel is an angle and needs unit conversion; the other channels scale
        // percentages against 100, or against 255 for rgb.
        if (hsl && i == 0)
            record.channels[i] = hue_channel_degrees(c);
        else
            record.channels[i] = percent_channel_value(c, hsl ? 100 : 255);
    }
    // An alpha of none must stay missing, which is different from an absent alpha: the latter
    // becomes 1 in alpha_of.
    if (args.alpha && is_none_keyword(*args.alpha)) {
        record.alpha.reset();
    } else {
        Result<double> a = alpha_of(args, span);
        if (!a) return Result<Value>(std::move(a).error());
        record.alpha = a.value();
    }
    return Result<Value>(Value(make_color_value(record)));
}

// Takes hue in degrees and whiteness and blackness in percent. It finds the pure hue, then shrinks
// it to leave room for white and black. For 90, 20, 20 the pure colour is (0.5, 1, 0) and f is
// 0.6, giving red 127.5, green 204 and blue 51.
value::Color hwb_to_legacy_color(double h, double w, double b, double a) {
    if (h == 0) h = 0;
    double e = std::fmod(h, 360.0);
    if (e < 0) e += 360.0;
    // x is the strength of the second channel, rising and falling between 0 and 1 once in every
    // 120 degrees. At 90 it is 1 - |1.5 - 0 - 1| = 0.5, and at 60 it is 1.
    double x = 1 - std::fabs((e / 60) - 2 * std::trunc(e / 120) - 1);
    double pure[3];
    if (!std::isfinite(h))
        // A hue that is not a number of degrees adds no colour: whiteness over black.
        pure[0] = 0, pure[1] = 0, pure[2] = 0;
    else if (e < 60)
        pure[0] = 1, pure[1] = x, pure[2] = 0;
    else if (e < 120)
        pure[0] = x, pure[1] = 1, pure[2] = 0;
    else if (e < 180)
        pure[0] = 0, pure[1] = 1, pure[2] = x;
    else if (e < 240)
        pure[0] = 0, pure[1] = x, pure[2] = 1;
    else if (e < 300)
        pure[0] = x, pure[1] = 0, pure[2] = 1;
    else
        pure[0] = 1, pure[1] = 0, pure[2] = x;
    double W = w / 100, B = b / 100;
    double s = W + B;
    // Keeps f from going negative when white and black together exceed the whole: 0.8 and 0.8
    // become 0.5 and 0.5, a plain grey. hwb_function has scaled such a pair already, so little
    // remains to be done for it here.
    if (s > 1) {
        W /= s;
        B /= s;
    }
    double f = 1 - W - B;
    value::Color out;
    out.red = positive_zero((W + f * pure[0]) * 255);
    out.green = positive_zero((W + f * pure[1]) * 255);
    out.blue = positive_zero((W + f * pure[2]) * 255);
    out.alpha = positive_zero(a);
    return out;
}

// Brings an angle into 0 up to but not including 360: -30 becomes 330 and 720 becomes 0. For -360
// the remainder is negative zero, which the sign test misses and positive_zero then turns into 0.
// Callers that want to keep a non-finite hue must test for it first.
double wrapped_hue(double h) {
    if (!std::isfinite(h)) return 0;
    double r = std::fmod(h, 360.0);
    if (r < 0) r += 360.0;
    return positive_zero(r);
}

}  // namespace

// --- predicates and texts -----------------------------------------------------------------

bool is_none_keyword(const Value& v) {
    const auto* s = v.as<value::SassString>();
    return s && !s->quoted && s->text.size() == 4 &&
           util::to_ascii_lowercase(s->text.view()) == "none";
}

// Returns the number the keyword stands for, not a yes or no. Callers have to test whether the
// optional holds a value, since that value may be NaN.
std::optional<double> is_special_number_keyword(const value::Calculation& calc) {
    const auto* raw = std::get_if<value::CalcRaw>(&calc.operand);
    if (!raw) return std::nullopt;
    return keyword_number(util::to_ascii_lowercase(trim(raw->text)));
}

// The length test protects the four-character comparison. Only the start is examined, so the text
// may continue after the call.
bool starts_with_var_call(const Value& v) {
    const auto* s = v.as<value::SassString>();
    return s && !s->quoted && s->text.size() >= 4 &&
           util::to_ascii_lowercase(s->text.view().substr(0, 4)) == "var(";
}

// The position counts from 0 and the label from 1. With the hsl names, position 1 gives
// "saturation channel" and position 3, which has no name, gives "channel 4".
std::string channel_label(size_t position, ChannelNames names) {
    if (position < 3 && position < names.size()) return std::string(names[position]) + " channel";
    return "channel " + std::to_string(position + 1);
}

// Joins the values with commas inside the call and returns an unquoted string, so the stylesheet
// output shows it as an ordinary CSS function.
Value css_call_of_values(std::string_view name, std::span<const Value> values) {
    std::string out(name);
    out += '(';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += css_text(values[i]);
    }
    out += ')';
    return value::make_string(out, false);
}

// Views the one value as a span of length 1, so a whole channel list is printed in its own
// notation without being copied.
Value css_call_of_value(std::string_view name, const Value& v) {
    return css_call_of_values(name, std::span(&v, 1));
}

// Writes the alpha only when the colour is not opaque: 255, 0, 0 with alpha 0.5 gives rgba(255, 0,
// 0, 0.5), and with alpha 1 gives rgb(255, 0, 0). The function name is chosen by the alpha and not
// by how the user called it.
std::string rgb_function_text(double red, double green, double blue, double alpha) {
    // An alpha that misses 1 by no more than 1e-11 through rounding still counts as opaque,
    // provided it also rounds to 1 at eleven decimals.
    bool opaque = alpha == 1 || (std::fabs(alpha - 1) <= 1e-11 && std::round(alpha * 1e11) == 1e11);
    std::string out = opaque ? "rgb(" : "rgba(";
    value::format_number(out, false, red);
    out += ", ";
    value::format_number(out, false, green);
    out += ", ";
    value::format_number(out, false, blue);
    if (!opaque) {
        out += ", ";
        value::format_number(out, false, alpha);
    }
    out += ')';
    return out;
}

// Looks at the unit only. An absent alpha, none and other non-numbers pass, and parse_alpha
// reports a wrong type later. Running it early puts the unit error ahead of the channel count
// error.
Status check_alpha_units(const std::optional<Value>& alpha, SourceSpan span) {
    if (!alpha) return ok_status();
    std::optional<NumberParts> n = number_parts(*alpha);
    if (!n || !has_units(n->units) || exactly_percent(n->units)) return ok_status();
    return diag::error_at("$alpha: Expected " + css_text(*alpha) + " to have unit \"%\" or no units.",
                          span);
}

// Produces a finite alpha from 0 to 1: 50% gives 0.5, 150% gives 1 and -1 gives 0. A calculation
// is read only when it is non-finite or a keyword; others are a type error. The parameter name is
// used in that type error.
Result<double> parse_alpha(const Value& v, std::string_view parameter, SourceSpan span) {
    double x = 0;
    const value::UnitSet* units = nullptr;
    if (const auto* n = v.as<value::Number>()) {
        x = n->value, units = &n->units;
    } else if (const auto* s = v.as<value::SlashNumber>()) {
        x = s->value, units = &s->units;
    } else if (is_nonfinite_calc(v)) {
        const auto& cn = std::get<value::CalcNumber>(v.get<value::Calculation>().operand);
        x = cn.value, units = &cn.units;
    } else if (const auto* c = v.as<value::Calculation>(); c && is_special_number_keyword(*c)) {
        x = *is_special_number_keyword(*c);
    } else {
        return argument_type_error(parameter, v, "number", span);
    }
    if (has_units(units)) {
        if (!exactly_percent(units))
            return diag::error_at(
                "$alpha: Expected " + css_text(v) + " to have unit \"%\" or no units.", span);
        x /= 100;
    }
    // NaN is settled before the clamp, so the result does not depend on how min and max happen to
    // order it.
    if (std::isnan(x)) return 0.0;
    return positive_zero(std::min(std::max(0.0, x), 1.0));
}

// Replaces only negative zeros, keeping their units, so -0% becomes 0%. The replacement is a plain
// number even if the zero came from a slash number or calculation; other values are copied
// unchanged.
std::vector<Value> normalize_channel_values(std::span<const Value> values) {
    std::vector<Value> out;
    out.reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        std::optional<NumberParts> n = number_parts(values[i]);
        // NaN and infinite channels are kept: they are written as calc(NaN) and the like.
        bool replace = n && n->value == 0 && std::signbit(n->value);
        out.push_back(replace ? number_value(0.0, n->units) : values[i]);
    }
    return out;
}

// --- channel lists --------------------------------------------------------------------------

Value text_to_number_value(std::string_view text) {
    std::string_view t = trim(text);
    size_t run = 0;
    while (run < t.size()) {
        char c = t[run];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e')
            ++run;
        else
            break;
    }
    if (run > 0) {
        std::string digits(t.substr(0, run));
        // Not strtod: it reads the host locale's decimal comma.
        double x = 0;
        const std::from_chars_result r =
            std::from_chars(digits.data(), digits.data() + digits.size(), x, std::chars_format::general);
        // The parser must consume the entire run. In "1-2" it stops at the minus sign, so the text
        // stays a string instead of being read as 1.
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size()) {
            std::string_view unit = t.substr(run);
            std::string written = value::number_text(false, x);
            written += unit;
            // The number is accepted only if printing it gives back exactly the original text, so
            // a spelling that would change stays a string. The comparison uses the untrimmed text,
            // so surrounding spaces defeat it as well; split_channel_list trims beforehand.
            if (written == text)
                return Value(unit.empty() ? value::Number{value::UnitSet(), x}
                                          : value::number_with_unit(unit, x));
        }
    }
    std::string lower = util::to_ascii_lowercase(t);
    // Six characters is the length of an empty calc(), so the subtraction below cannot wrap
    // around. For "calc(NaN)" the inside is the three characters "NaN", kept in their original
    // case.
    if (lower.size() >= 6 && lower.starts_with("calc(") && lower.ends_with(")")) {
        std::string_view inside = trim(t.substr(5, t.size() - 6));
        if (keyword_number(util::to_ascii_lowercase(inside)))
            return Value(value::Calculation{value::CalcRaw{std::string(inside)}});
    }
    return value::make_string(text, false);
}

// Adds one form to text_to_number_value, a keyword times a unit, and returns nothing instead of a
// string when the text is no number. Callers can therefore tell whether a slash really separates
// two numbers.
std::optional<Value> text_to_channel_value(std::string_view text) {
    Value v = text_to_number_value(text);
    if (v.kind() == value::ValueKind::Number || v.kind() == value::ValueKind::Calculation) return v;
    std::string_view t = trim(text);
    std::string lower = util::to_ascii_lowercase(t);
    if (lower.size() >= 6 && lower.starts_with("calc(") && lower.ends_with(")")) {
        std::string_view inside = trim(t.substr(5, t.size() - 6));
        size_t star = inside.find('*');
        // For "calc(infinity * 1%)" the left side gives infinity and the right side is "1%",
        // leaving "%" as the unit. The result is a plain number with an infinite value, not a
        // calculation.
        if (star != std::string_view::npos) {
            auto k = keyword_number(util::to_ascii_lowercase(trim(inside.substr(0, star))));
            std::string_view right = trim(inside.substr(star + 1));
            if (k && right.starts_with('1')) {
                std::string_view unit = right.substr(1);
                if (unit.empty()) return Value(value::Number{value::UnitSet(), *k});
                return Value(value::number_with_unit(unit, *k));
            }
        }
    }
    return std::nullopt;
}

// Splits at the last top-level slash and recurses on the left part, so division groups from the
// left: "1/2/4" is 0.5 divided by 4, or 0.125. Each recursive call gets a shorter text, so it ends
// once no slash remains.
std::optional<Value> text_to_slash_number(std::string_view text) {
    if (text.empty()) return text_to_channel_value(text);
    std::optional<size_t> slash = last_top_level_slash(text);
    if (!slash) return text_to_channel_value(text);
    std::optional<Value> left = text_to_slash_number(text.substr(0, *slash));
    std::optional<Value> right = text_to_channel_value(text.substr(*slash + 1));
    if (!left || !right) return std::nullopt;
    // Brings every form the two readers can return to a plain number, so that the division has
    // only one type to handle.
    auto as_number = [](const Value& v) -> std::optional<value::Number> {
        if (const auto* n = v.as<value::Number>()) return *n;
        if (const auto* s = v.as<value::SlashNumber>()) return value::slash_as_number(*s);
        if (const auto* c = v.as<value::Calculation>()) {
            if (auto k = is_special_number_keyword(*c)) return value::Number{value::UnitSet(), *k};
            if (const auto* cn = std::get_if<value::CalcNumber>(&c->operand))
                return value::Number{cn->units, cn->value};
        }
        return std::nullopt;
    };
    std::optional<value::Number> a = as_number(*left), b = as_number(*right);
    if (!a || !b) return std::nullopt;
    // A quotient whose units would pass their bound is no channel.
    std::optional<value::Number> q = value::divide_numbers(*a, *b);
    if (!q) return std::nullopt;
    // The whole text is kept beside the quotient, because split_channel_list later finds an alpha
    // by searching that text for a slash.
    return Value(value::SlashNumber{std::string(text), q->units, q->value});
}

// Separates the channels from an alpha written after a slash. The slash can appear in three ways:
// as a list separator, inside a slash number, or inside an unquoted string. It checks neither
// types nor the number of channels, which is left to the constructors.
ChannelList split_channel_list(const Value& v) {
    ChannelList out;
    const auto* list = v.as<value::SassList>();
    if (!list) {
        // A lone value is a single channel. This is how rgb(var(--c)) arrives, and it is not an
        // error yet.
        out.channels.push_back(v);
        return out;
    }
    auto items = list->items();
    if (list->separator == value::ListSeparator::Slash) {
        if (items.size() == 2) {
            const auto* first = items[0].as<value::SassList>();
            // In (1 2 3) / 0.5 the first item is itself a space list and is spread into three
            // channels. Anything else before the slash stands as one channel.
            if (first && !first->bracketed && first->separator == value::ListSeparator::Space) {
                auto inner = first->items();
                out.channels.assign(inner.begin(), inner.end());
            } else {
                out.channels.push_back(items[0]);
            }
            out.alpha = items[1];
            out.alpha_from_slash = true;
            return out;
        }
        // A slash list that does not have exactly two items has no clear alpha, so each item is
        // treated as a channel.
        out.channels.assign(items.begin(), items.end());
        return out;
    }
    out.channels.assign(items.begin(), items.end());
    // An empty list must return here, before the last element is read.
    if (list->separator == value::ListSeparator::Comma || out.channels.empty()) return out;
    const Value& last = out.channels.back();
    // In "1 2 3/0.5" the parser has joined the last two numbers into one slash number. Its text
    // "3/0.5" is split again into channel 3 and alpha 0.5, and "1/2/0.5" gives channel 1/2 with
    // the same alpha.
    if (const auto* s = last.as<value::SlashNumber>()) {
        std::string_view text = s->text;
        if (std::optional<size_t> slash = last_top_level_slash(text)) {
            std::optional<Value> channel = text_to_slash_number(trim(text.substr(0, *slash)));
            std::optional<Value> alpha = text_to_channel_value(trim(text.substr(*slash + 1)));
            // Both parts are complete values by now. That matters because text is a view into the
            // last channel, and the assignment below overwrites that channel. If either part is no
            // number, the slash number stays a channel.
            if (channel && alpha) {
                out.channels.back() = std::move(*channel);
                out.alpha = std::move(*alpha);
                out.alpha_from_slash = true;
            }
        }
    } else if (const auto* str = last.as<value::SassString>(); str && !str->quoted) {
        std::string_view text = str->text.view();
        // Handles text such as "none/0.5" or "var(--b)/0.5", where the slash did not produce a
        // number. A slash inside the parentheses of a call is not at top level and does not split
        // it.
        if (std::optional<size_t> slash = last_top_level_slash(text)) {
            std::string_view before = trim(text.substr(0, *slash));
            std::string_view after = trim(text.substr(*slash + 1));
            // Both sides need some text; "/0.5" alone is left as a single channel. The lenient
            // reader is used below because one side may well be a var() call that has to stay a
            // string.
            if (!before.empty() && !after.empty()) {
                Value channel = text_to_number_value(before);
                Value alpha = text_to_number_value(after);
                out.channels.back() = std::move(channel);
                out.alpha = std::move(alpha);
                out.alpha_from_slash = true;
            }
        }
    }
    return out;
}

// Accepts either separate channels, when there are more than two arguments in total, or one
// channel list with an optional alpha. Separate channels always yield exactly three or an error; a
// list may yield any number, which check_channel_count examines later.
Result<ChannelArguments> bind_channel_arguments(const std::string_view (&names)[4],
                                                Positional positional, Named named,
                                                SourceSpan span) {
    const size_t p = positional.size(), n = named.size();
    ChannelArguments out;
    if (p + n > 2) {
        for (size_t i = 0; i < 3; ++i) {
            // The first three positions are filled in order and the remaining ones by name, so two
            // positional values can be completed by a named third.
            const Value* v = i < p ? &positional[i] : named_argument(named, names[i]);
            if (!v)
                return diag::error_at("Missing argument $" + std::string(names[i]) + ".", span);
            out.channels.push_back(*v);
        }
        // A fourth positional value is the alpha; only without one is the name alpha looked up.
        if (p > 3)
            out.alpha = positional[3];
        else if (const Value* a = named_argument(named, "alpha"))
            out.alpha = *a;
        return out;
    }
    if (p + n == 0) return diag::error_at("Missing argument $channels.", span);
    const Value* channels = p >= 1 ? &positional[0] : named_argument(named, names[0]);
    if (!channels) channels = named_argument(named, "channels");
    if (!channels) return diag::error_at("Missing argument $channels.", span);
    if (bad_list_shape(*channels)) return list_shape_error("$channels: ", *channels, span);
    // A second positional value is the alpha, as in color.hwb(120 0% 0%, 0.5). With a single
    // positional value the alpha may follow by name.
    const Value* separate = p >= 2 ? &positional[1] : (p == 1 ? named_argument(named, "alpha")
                                                              : nullptr);
    ChannelList split = split_channel_list(*channels);
    out.channels = std::move(split.channels);
    // A separate alpha takes precedence over one written after a slash in the list, and the flag
    // then stays false so that messages name $alpha.
    if (separate) {
        out.alpha = *separate;
    } else {
        out.alpha = std::move(split.alpha);
        out.alpha_from_list = split.alpha_from_slash;
    }
    // Set only on the list path. The checks and the CSS output use its presence to tell a list
    // from separate arguments.
    out.written = *channels;
    return out;
}

std::optional<std::vector<std::string>> ie_alpha_filter_arguments(Positional positional,
                                                                  Named named) {
    return is_ie_alpha_filter_call(positional, named);
}

// --- constructors ---------------------------------------------------------------------------

Result<Value> rgb_function(std::string_view called, Positional positional, Named named,
                           SourceSpan span) {
    const size_t p = positional.size();
    if (p > 4) return diag::error_at(arity_message(4, p, !named.empty()), span);

    // Two arguments are first tried as a colour and an alpha; the names are checked so that other
    // pairs fall through to the channel binding.
    if (p + named.size() == 2) {
        const Value* color = p >= 1 ? &positional[0] : named_argument(named, "color");
        const Value* alpha = p >= 2 ? &positional[1] : named_argument(named, "alpha");
        bool names_ok = true;
        for (const NamedValue& nv : named)
            names_ok = names_ok && (nv.first == "color" || nv.first == "alpha");
        if (p == 1 && !named_argument(named, "alpha")) names_ok = false;
        if (color && alpha && names_ok) {
            if (const auto* c = color->as<value::Color>()) {
                bool special = (alpha->kind() == value::ValueKind::Calculation &&
                                !is_keyword_calc(*alpha)) ||
                               unquoted_with_paren(*alpha);
                // An alpha that CSS must evaluate cannot be stored in a colour, so the call is
                // written out with the colour's rounded channels: rgb(red, var(--a)) becomes
                // rgb(255, 0, 0, var(--a)).
                if (special) {
                    std::string out(called);
                    out += '(';
                    for (double ch : {c->red, c->green, c->blue}) {
                        value::format_number(out, false, std::round(ch));
                        out += ", ";
                    }
                    out += css_text(*alpha);
                    out += ')';
                    return value::make_string(out, false);
                }
                Result<double> a = parse_alpha(*alpha, "alpha", span);
                if (!a) return std::move(a).error();
                // The new alpha replaces the colour's own and is not multiplied with it.
                return Value(legacy_rgb_color(c->red, c->green, c->blue, a.value()));
            }
            // A var() may expand to anything, so such a pair goes on to the binding and ends as
            // CSS text: rgb(var(--c), 0.5) is written out as rgb(var(--c), 0.5). Without one, the
            // first argument had to be a colour.
            if (!starts_with_var_call(*color) && !starts_with_var_call(*alpha))
                return argument_type_error("color", *color, "color", span);
        }
    }

    Result<ChannelArguments> bound = bind_channel_arguments(kRgbNames, positional, named, span);
    if (!bound) return std::move(bound).error();
    const ChannelArguments& args = bound.value();
    if (!args.channels.empty() && is_from_keyword(args.channels[0]))
        return channels_as_css_call(args, called);
    if (auto out = color_with_missing_channels(args, false, span)) return std::move(*out);
    if (auto css = special_channels_css(args, called)) return std::move(*css);
    ChannelNames names(kRgbNames, 3);
    if (Status st = check_list_channels_numeric(args, names, "$channels: ", span); !st)
        return std::move(st).error();
    if (Status st = check_channels_numeric(args, names, false, span); !st)
        return std::move(st).error();
    if (Status st = check_alpha_units(args.alpha, span); !st) return std::move(st).error();
    // Has to pass before the loop below, which reads exactly three channels.
    if (Status st = check_channel_count(args, "rgb", span); !st) return std::move(st).error();
    if (Status st = check_rgb_channel_units(args, span); !st) return std::move(st).error();
    double ch[3];
    // The written form is kept when the channels, once clamped, are whole numbers (so 300
    // becomes "rgb(255, ...)" while 255.5 is written as a hex colour).
    bool whole = true;
    for (int i = 0; i < 3; ++i) {
        Result<double> v = legacy_rgb_channel(args.channels[i], span);
        if (!v) return std::move(v).error();
        ch[i] = positive_zero(v.value());
        // NaN fails the range comparison, so a colour with such a channel gets no written text.
        // The small tolerance lets a percentage that lands within 1e-11 of a whole number keep the
        // rgb() form.
        whole = whole && ch[i] >= 0 && ch[i] < 256 && std::fabs(ch[i] - std::round(ch[i])) < 1e-11;
    }
    Result<double> a = alpha_of(args, span);
    if (!a) return std::move(a).error();
    value::Color out;
    out.red = ch[0], out.green = ch[1], out.blue = ch[2];
    out.alpha = positive_zero(a.value());
    if (whole) out.text = util::SharedString(rgb_function_text(ch[0], ch[1], ch[2], out.alpha));
    return Value(std::move(out));
}

// Follows the order of rgb_function without the colour and alpha form, and also stores the hsl
// channels in the result beside the converted red, green and blue.
Result<Value> hsl_function(std::string_view called, Positional positional, Named named,
                           SourceSpan span) {
    if (positional.size() > 4)
        return diag::error_at(arity_message(4, positional.size(), !named.empty()), span);
    Result<ChannelArguments> bound = bind_channel_arguments(kHslNames, positional, named, span);
    if (!bound) return std::move(bound).error();
    ChannelArguments& args = bound.value();
    if (!args.channels.empty() && is_from_keyword(args.channels[0]))
        return channels_as_css_call(args, called);
    if (auto out = color_with_missing_channels(args, true, span)) return std::move(*out);
    if (auto css = special_channels_css(args, called)) return std::move(*css);
    // Reported only after the CSS branch, so hsl(var(--a), 50%) is still written out, while
    // hsl(10, 20%) is told that the lightness is missing.
    if (positional.size() == 2 && named.empty())
        return diag::error_at("Missing argument $lightness.", span);
    // Done after the branches that write CSS text, so those keep the channels as the user wrote
    // them.
    args.channels = normalize_channel_values(args.channels);
    // An infinite saturation or lightness builds through the same steps below: the hue is
    // already finite, and the clamps keep the converted channels in range.
    ChannelNames names(kHslNames, 3);
    if (Status st = check_list_channels_numeric(args, names, "$channels: ", span); !st)
        return std::move(st).error();
    if (Status st = check_channels_numeric(args, names, false, span); !st)
        return std::move(st).error();
    if (Status st = check_alpha_units(args.alpha, span); !st) return std::move(st).error();
    if (Status st = check_channel_count(args, "hsl", span); !st) return std::move(st).error();
    Result<double> hue = legacy_hue_degrees(args.channels[0], span);
    if (!hue) return std::move(hue).error();
    Result<double> sat = number_argument_value(args.channels[1], "saturation", span);
    if (!sat) return std::move(sat).error();
    Result<double> light = number_argument_value(args.channels[2], "lightness", span);
    if (!light) return std::move(light).error();
    Result<double> a = alpha_of(args, span);
    if (!a) return std::move(a).error();
    double s = sat.value(), l = light.value();
    // A NaN saturation or lightness is kept (written calc(NaN * 1%)); a saturation below zero
    // is none.
    if (s < 0) s = 0;
    s = positive_zero(s);
    l = positive_zero(l);
    // The clamps apply only to the rgb conversion. The record below keeps the unclamped numbers: a
    // saturation of 150% converts as 1.0 but is stored as 150.
    value::Color out = value::hsl_to_rgb(hue.value(), std::min(s / 100, 1.0),
                                         std::min(std::max(l / 100, 0.0), 1.0), a.value());
    ColorRecord record;
    record.space = ColorSpace::Hsl;
    // A finite hue is stored within one turn, so -30 is kept as 330. A non-finite one is stored as
    // it is, since wrapped_hue would turn it into 0.
    record.channels[0] = std::isfinite(hue.value()) ? wrapped_hue(hue.value()) : hue.value();
    record.channels[1] = s;
    record.channels[2] = l;
    record.alpha = out.alpha;
    // Attaching the record makes the colour keep its hsl form, so later queries need not derive
    // hue and saturation back from rgb.
    out.space = util::Box<ColorRecord>(record);
    return Value(std::move(out));
}

// Takes one channel list only; hwb_member builds such a list for the form with separate arguments.
// Relative colours and values for CSS are written out first, then the list is checked, and then a
// colour with or without missing channels is built.
Result<Value> hwb_function(Positional positional, Named named, SourceSpan span) {
    if (positional.size() > 1)
        return diag::error_at(arity_message(1, positional.size(), !named.empty()), span);
    const Value* arg = positional.empty() ? named_argument(named, "channels") : &positional[0];
    if (!arg) return diag::error_at("Missing argument $channels.", span);
    if (bad_list_shape(*arg)) return list_shape_error("$channels: ", *arg, span);
    ChannelList split = split_channel_list(*arg);
    bool plain = !split.channels.empty() && is_from_keyword(split.channels[0]);
    for (const Value& c : split.channels) plain = plain || special_modern(c);
    if (split.alpha && special_modern(*split.alpha)) plain = true;
    // The argument is printed whole, so its spaces and slash survive instead of becoming commas.
    if (plain) return css_call_of_value("hwb", *arg);
    std::vector<Value> channels;
    for (const Value& c : split.channels) {
        std::optional<NumberParts> n = number_parts(c);
        // Slash numbers and numeric calculations are turned into plain numbers here, so the code
        // below has only numbers and none to deal with. Other values are kept for the type error
        // that follows.
        channels.push_back(n ? number_value(n->value, n->units) : c);
    }
    ChannelNames names(kHwbNames, 3);
    for (size_t i = 0; i < channels.size(); ++i) {
        const Value& c = channels[i];
        if (c.kind() == value::ValueKind::Number || is_none_keyword(c)) continue;
        return diag::error_at("$channels: Expected " + channel_label(i, names) +
                                  " to be a number, was " + value::inspect_for_message(c) + ".",
                              span);
    }
    if (Status st = check_alpha_units(split.alpha, span); !st) return std::move(st).error();
    if (channels.size() != 3)
        return diag::error_at("$channels: The hwb color space has 3 channels but " +
                                  value::inspect_for_message(*arg) + " has " +
                                  std::to_string(channels.size()) + ".",
                              span);
    // Starts at 1 because the hue is an angle and needs no percent sign. A channel written as none
    // is not a number and is skipped.
    for (int i = 1; i < 3; ++i) {
        const auto* n = channels[i].as<value::Number>();
        if (n && !exactly_percent(&n->units))
            return diag::error_at("$" + std::string(kHwbNames[i]) + ": Expected " +
                                      css_text(channels[i]) + " to have unit \"%\".",
                                  span);
    }
    bool none = split.alpha && is_none_keyword(*split.alpha);
    for (const Value& c : channels) none = none || is_none_keyword(c);
    std::string_view alpha_word = split.alpha_from_slash ? "channels" : "alpha";
    if (none) {
        ColorRecord record;
        record.space = ColorSpace::Hwb;
        record.channels[0] = hue_channel_degrees(channels[0]);
        // A none channel is simply not assigned, so it stays missing in the record.
        for (int i = 1; i < 3; ++i)
            if (!is_none_keyword(channels[i]))
                record.channels[i] = channels[i].get<value::Number>().value;
        // Scaling needs both numbers, so a lone whiteness or blackness is kept as written. With
        // 80% and 120% the sum is 200 and the pair becomes 40 and 60.
        if (record.channels[1] && record.channels[2]) {
            double sum = *record.channels[1] + *record.channels[2];
            if (sum > 100) {
                record.channels[1] = *record.channels[1] * 100 / sum;
                record.channels[2] = *record.channels[2] * 100 / sum;
            }
        }
        if (split.alpha && is_none_keyword(*split.alpha)) {
            record.alpha.reset();
        } else if (split.alpha) {
            Result<double> a = parse_alpha(*split.alpha, alpha_word, span);
            if (!a) return std::move(a).error();
            record.alpha = a.value();
        } else {
            record.alpha = 1.0;
        }
        return Value(make_color_value(record));
    }
    Result<double> hue = legacy_hue_degrees(channels[0], span);
    if (!hue) return std::move(hue).error();
    // Past the none branch each channel is known to be a plain number, which is what makes these
    // direct reads valid.
    double w = channels[1].get<value::Number>().value;
    double b = channels[2].get<value::Number>().value;
    double alpha = 1;
    if (split.alpha) {
        Result<double> a = parse_alpha(*split.alpha, alpha_word, span);
        if (!a) return std::move(a).error();
        alpha = a.value();
    }
    // The pair is scaled before the record is filled, so the stored whiteness and blackness add up
    // to 100 and agree with the converted rgb channels. A NaN sum fails the comparison and is left
    // alone.
    if (w + b > 100) {
        double sum = w + b;
        w = w * 100 / sum;
        b = b * 100 / sum;
    }
    // NaN and infinite whiteness or blackness are kept: the colour they make has no number in
    // any channel, as the language writes it.
    if (w == 0) w = 0;
    if (b == 0) b = 0;
    value::Color out = hwb_to_legacy_color(hue.value(), w, b, alpha);
    ColorRecord record;
    record.space = ColorSpace::Hwb;
    // The conversion above wraps the hue on its own copy, so the record has to wrap it separately;
    // a non-finite hue is kept.
    record.channels[0] = std::isfinite(hue.value()) ? wrapped_hue(hue.value()) : hue.value();
    record.channels[1] = w;
    record.channels[2] = b;
    record.alpha = out.alpha;
    out.space = util::Box<ColorRecord>(record);
    return Value(std::move(out));
}

// color.hwb(): four separate arguments become the one channel list of hwb().
Result<Value> hwb_member(Positional positional, Named named, SourceSpan span) {
    if (positional.size() > 4)
        return diag::error_at(arity_message(4, positional.size(), !named.empty()), span);
    // No argument or a single one is already the form hwb_function expects, and it also reports
    // the missing argument.
    if (positional.size() + named.size() <= 1) return hwb_function(positional, named, span);
    static constexpr std::string_view kNames[4] = {"hue", "whiteness", "blackness", "alpha"};
    Result<ChannelArguments> bound = bind_channel_arguments(kNames, positional, named, span);
    if (!bound) return std::move(bound).error();
    Value list = value::make_list(bound.value().channels, value::ListSeparator::Space);
    // The nested form, a space list before a slash, is the one split_channel_list takes apart:
    // 120, 0%, 0%, 0.5 becomes (120 0% 0%) / 0.5 and yields three channels and the alpha again.
    if (bound.value().alpha)
        list = value::make_list({list, *bound.value().alpha}, value::ListSeparator::Slash);
    // The span points at the local list, which lives until the call has returned its own value.
    return hwb_function(std::span(&list, 1), {}, span);
}

}  // namespace lirra::builtins::color
