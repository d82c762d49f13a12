// The CSS Color 4 constructors lab(), lch(), oklab(), oklch() and color(): one space-separated
// channel list with an optional slash alpha, or the call back as plain CSS text.
#include <cmath>

#include "builtins/color/color.h"
#include "builtins/library.h"
#include "util/text.h"
#include "value/color.h"
#include "value/text_forms.h"

namespace lirra::builtins::color {
namespace {

using value::Value;

// The word counts in any letter case but only unquoted, so a quoted "from" stays an ordinary
// string. Both constructors test just the first element with it, where it opens CSS relative
// colour syntax.
bool is_from(const Value& v) {
    const auto* s = v.as<value::SassString>();
    return s && !s->quoted && util::to_ascii_lowercase(s->text.view()) == "from";
}

// True for a calculation that names NaN or an infinity, which has a known numeric value and so can
// still fill a channel.
bool keyword_calc(const Value& v) {
    const auto* c = v.as<value::Calculation>();
    return c && is_special_number_keyword(*c).has_value();
}

// Looks only at a calculation whose whole operand is one number. A finite number held this way
// answers false, which makes special_modern send the call out as text.
bool nonfinite_calc(const Value& v) {
    const auto* c = v.as<value::Calculation>();
    if (!c) return false;
    const auto* n = std::get_if<value::CalcNumber>(&c->operand);
    return n && !std::isfinite(n->value);
}

// Only CSS can evaluate it: a calculation other than a non-finite number or a keyword, or an
// unquoted string holding a call.
bool special_modern(const Value& v) {
    // The two exceptions are also accepted by numeric_or_none, so once this test has said no, a
    // calculation can no longer be rejected as a non-number.
    if (v.kind() == value::ValueKind::Calculation) return !keyword_calc(v) && !nonfinite_calc(v);
    const auto* s = v.as<value::SassString>();
    // An opening parenthesis anywhere in the text is enough: var(--x) and any other unquoted call
    // are treated alike, while the same text in quotes is not.
    return s && !s->quoted && s->text.view().find('(') != std::string_view::npos;
}

// Meant to run after special_modern has turned every channel down. What still fails is, for
// example, a plain word other than none, or a quoted string.
bool numeric_or_none(const Value& v) {
    return v.kind() == value::ValueKind::Number || v.kind() == value::ValueKind::SlashNumber ||
           nonfinite_calc(v) || keyword_calc(v) || is_none_keyword(v);
}

// The units of a number-like channel; none for a keyword calculation and for other values.
const value::UnitSet* units_of(const Value& v) {
    // The pointer refers into the value passed in, so it must not outlive it.
    if (const auto* n = v.as<value::Number>()) return &n->units;
    if (const auto* s = v.as<value::SlashNumber>()) return &s->units;
    if (const auto* c = v.as<value::Calculation>())
        if (const auto* cn = std::get_if<value::CalcNumber>(&c->operand)) return &cn->units;
    // Both unit checks below read null as "nothing to object to", which is how none passes them.
    return nullptr;
}

// No units or a plain percentage pass; 10px fails.
bool percent_or_none(const value::UnitSet* u) {
    return !u || u->empty() || (u->is_single() && u->numerators()[0].view() == "%");
}

// Percentages fail here, so 50% is an error as a hue although it is fine for the other channels.
// The is_single test has to come before the first numerator is read.
bool angle_or_none(const value::UnitSet* u) {
    if (!u || u->empty()) return true;
    if (!u->is_single()) return false;
    std::string_view unit = u->numerators()[0].view();
    return unit == "deg" || unit == "grad" || unit == "rad" || unit == "turn";
}

// The prefix carries its own colon and space. Callers come here only for a bracketed or comma
// list, so an unbracketed list reaching the last branch is known to be comma-separated.
CompileError shape_error(std::string_view prefix, const value::SassList& list, const Value& v,
                         SourceSpan span) {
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

// Slashes nested in parentheses or square brackets belong to an inner value and are skipped:
// "b/x/y" gives 2, "calc(1/2)/3" gives 1.
size_t top_level_slashes(std::string_view text) {
    int depth = 0;
    size_t count = 0;
    for (char c : text) {
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == '/' && depth == 0) ++count;
    }
    return count;
}

// A positional argument wins over a named one. The result points into the caller's spans and is
// null when neither form supplies the argument.
const Value* single_argument(Positional positional, Named named, std::string_view name) {
    if (!positional.empty()) return &positional[0];
    for (const NamedValue& n : named)
        if (n.first == name) return &n.second;
    return nullptr;
}

// The name is that of the channel, not of the argument, so a bad hue is reported as "$hue: ...".
// The angle flag picks both the units accepted and the wording of the error.
Status unit_check(std::string_view name, const Value& v, bool angle, SourceSpan span) {
    const value::UnitSet* u = units_of(v);
    if (angle ? angle_or_none(u) : percent_or_none(u)) return ok_status();
    std::string text = value::to_css_string(v, false);
    if (angle)
        return diag::error_at("$" + std::string(name) + ": Expected " + text +
                                  " to have an angle unit (deg, grad, rad, turn).",
                              span);
    return diag::error_at(
        "$" + std::string(name) + ": Expected " + text + " to have unit \"%\" or no units.", span);
}

}  // namespace

Result<Value> css4_function(std::string_view called, Positional positional, Named named,
                            SourceSpan span) {
    // Comma-separated channels arrive as several positional arguments, so lab(1, 2, 3) stops here
    // with the arity message and never reaches the list checks.
    if (positional.size() > 1)
        return diag::error_at(arity_message(1, positional.size(), !named.empty()), span);
    const Value* arg = single_argument(positional, named, "channels");
    if (!arg) return diag::error_at("Missing argument $channels.", span);
    if (const auto* list = arg->as<value::SassList>()) {
        // Tested before emptiness, so an empty bracketed list gets the shape message.
        if (list->bracketed || list->separator == value::ListSeparator::Comma)
            return shape_error("$channels: ", *list, *arg, span);
        if (list->size() == 0)
            return diag::error_at("$channels: Color component list may not be empty.", span);
        // Zero stands for "not written as a slash list"; it cannot mean an empty one, since empty
        // lists have already returned.
        size_t slash_elements = list->separator == value::ListSeparator::Slash ? list->size() : 0;
        // "l a b / x / y" reaches here as a space list whose last element is the division
        // "b/x/y": count its top-level slashes as the elements of the slash list it was written as.
        if (list->separator != value::ListSeparator::Slash && list->size() > 0)
            if (const auto* s = list->items().back().as<value::SlashNumber>()) {
                size_t slashes = top_level_slashes(s->text);
                // A single slash leaves the count at 0, as "b/x" is simply the last channel with
                // its alpha. "b/x/y" has 2 slashes, hence 3 elements, and fails below.
                if (slashes >= 2) slash_elements = slashes + 1;
            }
        if (slash_elements != 0 && slash_elements != 2)
            return diag::error_at("$channels: Only 2 slash-separated elements allowed, but " +
                                      std::to_string(slash_elements) + " were passed.",
                                  span);
    }
    ChannelList split = split_channel_list(*arg);
    bool plain = !split.channels.empty() && is_from(split.channels[0]);
    for (const Value& c : split.channels) plain = plain || special_modern(c);
    if (split.alpha && is_special_channel_value(*split.alpha)) plain = true;
    // Has to precede the number, unit and count checks: one var() may stand for several channels,
    // so lab(var(--all)) must go out as text rather than fail for having one channel.
    if (plain) return css_call_of_value(called, *arg);

    // These comparisons need the lower-case function name; any other spelling would select the lab
    // names and ranges.
    const bool polar = called == "lch" || called == "oklch";
    const bool ok = called == "oklab" || called == "oklch";
    const ColorSpace space = value::color_space_from_name(called);
    static constexpr std::string_view kLab[3] = {"lightness", "a", "b"};
    static constexpr std::string_view kLch[3] = {"lightness", "chroma", "hue"};
    const ChannelNames names(polar ? kLch : kLab, 3);

    std::vector<Value> channels = normalize_channel_values(split.channels);
    for (size_t i = 0; i < channels.size(); ++i)
        if (!numeric_or_none(channels[i]))
            return diag::error_at("$channels: Expected " + channel_label(i, names) +
                                      " to be a number, was " +
                                      value::inspect_for_message(channels[i]) + ".",
                                  span);
    // The order of the checks decides which message a call with several mistakes gets: channel
    // types, alpha units, channel count, channel units, then the alpha value.
    if (Status st = check_alpha_units(split.alpha, span); !st) return std::move(st).error();
    // Everything below indexes three channels and three names, so it relies on this test. The loop
    // above may see more, which is why it asks channel_label for the name instead of indexing.
    if (channels.size() != 3)
        return diag::error_at("$channels: The " + std::string(called) +
                                  " color space has 3 channels but " +
                                  value::inspect_for_message(*arg) + " has " +
                                  std::to_string(channels.size()) + ".",
                              span);
    for (int i = 0; i < 3; ++i)
        if (Status st = unit_check(names[i], channels[i], polar && i == 2, span); !st)
            return std::move(st).error();
    // Called for its error only; the number is discarded and alpha is read again when the record
    // is filled.
    if (split.alpha && !is_none_keyword(*split.alpha))
        if (Result<double> a = parse_alpha(*split.alpha, "channels", span); !a)
            return std::move(a).error();

    // Serves both as the value of 100% and as the upper limit: 50% is 50 in lab and lch, but 0.5
    // in oklab and oklch.
    const double lightness_ref = ok ? 1 : 100;
    ColorRecord record;
    record.space = space;
    record.channels[0] = percent_channel_value(channels[0], lightness_ref);
    // A missing lightness stays missing. Otherwise, in lab, 120 becomes 100, and -5 or NaN becomes
    // 0.
    if (record.channels[0]) record.channels[0] = clamp_channel(lightness_ref, *record.channels[0]);
    if (polar) {
        record.channels[1] = percent_channel_value(channels[1], ok ? 0.4 : 150);
        // Chroma has a floor but no ceiling: in lch, 200% gives 300 and is kept, while a negative
        // or NaN chroma becomes 0. A missing one is left alone.
        if (record.channels[1] && (std::isnan(*record.channels[1]) || *record.channels[1] < 0))
            record.channels[1] = 0.0;
        record.channels[2] = hue_channel_degrees(channels[2]);
    } else {
        // These two axes are signed and not limited here: -40% in lab gives -50, and 50% in oklab
        // gives 0.2.
        record.channels[1] = percent_channel_value(channels[1], ok ? 0.4 : 125);
        record.channels[2] = percent_channel_value(channels[2], ok ? 0.4 : 125);
    }
    record.alpha = alpha_channel_value(split.alpha ? &*split.alpha : nullptr);
    return Value(make_color_value(record));
}

// Follows the same steps as css4_function, except that the first list element names the colour
// space and only the rest are channels.
Result<Value> color_function(Positional positional, Named named, SourceSpan span) {
    if (positional.size() > 1)
        return diag::error_at(arity_message(1, positional.size(), !named.empty()), span);
    const Value* arg = single_argument(positional, named, "description");
    if (!arg) return diag::error_at("Missing argument $description.", span);
    if (const auto* list = arg->as<value::SassList>())
        if (list->bracketed || list->separator == value::ListSeparator::Comma)
            return shape_error("$description: ", *list, *arg, span);
    ChannelList split = split_channel_list(*arg);
    if (split.channels.empty())
        return diag::error_at("$description: Color component list may not be empty.", span);
    const auto* name = split.channels[0].as<value::SassString>();
    if (!name) return argument_type_error("description", split.channels[0], "string", span);
    if (name->quoted)
        return diag::error_at("$description: Expected \"" + std::string(name->text.view()) +
                                  "\" to be an unquoted string.",
                              span);
    // The lowered name drives the lookups, while the unknown-space message quotes the name as it
    // was written.
    const std::string lowered = util::to_ascii_lowercase(name->text.view());
    // Without this case, color(from red srgb r g b) would be rejected for an unknown space called
    // "from".
    bool plain = lowered == "from";
    for (size_t i = 1; i < split.channels.size(); ++i)
        plain = plain || special_modern(split.channels[i]);
    if (split.alpha && is_special_channel_value(*split.alpha)) plain = true;
    // Returning before the space lookup means a call with a var() channel goes out as text even
    // when its space name is unknown here.
    if (plain) return css_call_of_value("color", *arg);
    if (!is_predefined_space_name(lowered))
        return diag::error_at(
            "$description: Unknown color space \"" + std::string(name->text.view()) + "\".",
            span);

    static constexpr std::string_view kXyz[3] = {"x", "y", "z"};
    static constexpr std::string_view kRgb[3] = {"red", "green", "blue"};
    const bool xyz = lowered == "xyz" || lowered == "xyz-d50" || lowered == "xyz-d65";
    const ChannelNames names(xyz ? kXyz : kRgb, 3);
    // Dropping the space name shifts the indexes, so channel 0 now lines up with "red" or "x" in
    // the messages.
    std::vector<Value> channels(split.channels.begin() + 1, split.channels.end());
    for (size_t i = 0; i < channels.size(); ++i)
        if (!numeric_or_none(channels[i]))
            return diag::error_at("$description: Expected " + channel_label(i, names) +
                                      " to be a number, was " +
                                      value::inspect_for_message(channels[i]) + ".",
                                  span);
    if (Status st = check_alpha_units(split.alpha, span); !st) return std::move(st).error();
    if (channels.size() != 3)
        return diag::error_at("$description: The " + lowered + " color space has 3 channels but " +
                                  value::inspect_for_message(*arg) + " has " +
                                  std::to_string(channels.size()) + ".",
                              span);
    // No channel is checked as an angle, because none of the names used here is a hue.
    for (int i = 0; i < 3; ++i)
        if (Status st = unit_check(names[i], channels[i], false, span); !st)
            return std::move(st).error();
    channels = normalize_channel_values(channels);
    if (split.alpha && !is_none_keyword(*split.alpha))
        if (Result<double> a = parse_alpha(*split.alpha, "description", span); !a)
            return std::move(a).error();
    ColorRecord record;
    // The dereference depends on the is_predefined_space_name test above having accepted the same
    // lowered name.
    record.space = *predefined_space_by_name(lowered);
    // 100% is 1 for every channel, so 50% gives 0.5. No limit is applied here, so 1.2 is stored as
    // it is.
    for (int i = 0; i < 3; ++i) record.channels[i] = percent_channel_value(channels[i], 1);
    record.alpha = alpha_channel_value(split.alpha ? &*split.alpha : nullptr);
    return Value(make_color_value(record));
}

}  // namespace lirra::builtins::color
