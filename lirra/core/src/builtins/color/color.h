// The colour toolkit of the built-in library: colour values from channel records, gamut tests,
// clipping and mapping, channel names and units, the lenient channel readers, the colour argument
// readers and messages, the channel arguments of the constructors, and the colour stage of the
// dispatcher (constructors, channel accessors and the colour-space queries).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/colorspace.h"
#include "builtins/dispatch.h"
#include "diag/error.h"
#include "util/result.h"
#include "value/value.h"

namespace lirra::builtins {

using ColorRecord = value::SpaceRecord;

// A copy of the colour, or "$name: X is not a color.".
Result<value::Color> color_argument(const value::Value& v, std::string_view name, SourceSpan span);
// 0 for NaN, else x limited to 0..upper.
double clamp_channel(double upper, double x);
// A number on the 0..255 scale (a percentage of 255), clamped; NaN stays NaN.
Result<double> rgb_channel_value(const value::Value& v, SourceSpan span);

}  // namespace lirra::builtins

namespace lirra::builtins::color {

using value::ColorSpace;
using Positional = std::span<const value::Value>;
using Named = std::span<const NamedValue>;

// --- records and values -------------------------------------------------------------------

bool is_legacy_space(ColorSpace space);
// The colour's record: its own one, or an rgb record of its inline channels and alpha.
ColorRecord own_record(const value::Color& color);
bool is_legacy_color(const value::Color& color);

value::Color make_color_value(const ColorRecord& record);
value::Color new_rgb_value(const ColorRecord& record);
ColorRecord normalize_polar_record(ColorRecord record);
ColorRecord normalize_zero_channels(ColorRecord record);
ColorRecord convert_filling_missing(const ColorRecord& record, ColorSpace target);

bool is_bounded(ColorSpace space);
bool record_in_gamut(const ColorRecord& record);
bool is_in_gamut_of(const ColorRecord& record, ColorSpace space);
ColorRecord clip_to_gamut(const ColorRecord& record);
bool is_channel_powerless(ColorSpace space, int index, const ColorRecord& record);
ColorRecord gamut_map_local_minde(const ColorRecord& record);

std::string_view channel_name(ColorSpace space, int index);
std::optional<int> channel_index_by_name(ColorSpace space, std::string_view name);
value::Number channel_number(ColorSpace space, int index, double value);
std::optional<ColorSpace> predefined_space_by_name(std::string_view name);
bool is_predefined_space_name(std::string_view name);

// Lenient channel readers; none is a missing channel.
std::optional<double> hue_channel_degrees(const value::Value& v);
std::optional<double> percent_channel_value(const value::Value& v, double reference);
std::optional<double> scaled_channel_value(ColorSpace space, int index, const value::Value& v);
std::optional<double> alpha_channel_value(const value::Value* v);
Result<double> scale_amount(std::string_view name, const value::Value& v, SourceSpan span);

// The keyword of an opaque colour with whole-number channels; none otherwise.
std::optional<std::string_view> named_color_for_channels(double red, double green, double blue,
                                                          double alpha);
value::Color legacy_rgb_color(double red, double green, double blue, double alpha);

// --- messages ------------------------------------------------------------------------------

CompileError no_channel_error(const value::Color& color, std::string_view name, SourceSpan span,
                              bool quoted);
CompileError missing_channel_modification_error(std::string_view parameter,
                                                const ColorRecord& record, ColorSpace space,
                                                bool normalise, SourceSpan span);

// --- $space and $method ------------------------------------------------------------------

Result<ColorSpace> parse_space_argument(const value::Value& v, SourceSpan span);
enum class HueMethod : uint8_t { Shorter = 0, Longer = 1, Increasing = 2, Decreasing = 3 };
struct InterpolationMethod {
    ColorSpace space = ColorSpace::Oklab;
    HueMethod hue = HueMethod::Shorter;
};
Result<InterpolationMethod> parse_interpolation_method(const value::Value& v, SourceSpan span);

// --- channel arguments of the constructors ------------------------------------------------

bool is_none_keyword(const value::Value& v);
// NaN, +infinity or -infinity for a calculation naming one of them.
std::optional<double> is_special_number_keyword(const value::Calculation& calc);
bool starts_with_var_call(const value::Value& v);

struct ChannelArguments {
    std::vector<value::Value> channels;
    std::optional<value::Value> alpha;
    std::optional<value::Value> written;
    bool alpha_from_list = false;
};

struct ChannelList {
    std::vector<value::Value> channels;
    std::optional<value::Value> alpha;
    bool alpha_from_slash = false;
};
ChannelList split_channel_list(const value::Value& v);
value::Value text_to_number_value(std::string_view text);
std::optional<value::Value> text_to_channel_value(std::string_view text);
std::optional<value::Value> text_to_slash_number(std::string_view text);

using ChannelNames = std::span<const std::string_view>;
Result<ChannelArguments> bind_channel_arguments(const std::string_view (&names)[4],
                                                Positional positional, Named named,
                                                SourceSpan span);
std::string channel_label(size_t position, ChannelNames names);
Result<double> parse_alpha(const value::Value& v, std::string_view parameter, SourceSpan span);
// Negative zero channels become zero; NaN and infinite ones are kept.
std::vector<value::Value> normalize_channel_values(std::span<const value::Value> values);
value::Value css_call_of_values(std::string_view name, std::span<const value::Value> values);
value::Value css_call_of_value(std::string_view name, const value::Value& v);
Status check_alpha_units(const std::optional<value::Value>& alpha, SourceSpan span);
std::string rgb_function_text(double red, double green, double blue, double alpha);

// The legacy filter form of alpha(): the argument texts, or none.
std::optional<std::vector<std::string>> ie_alpha_filter_arguments(Positional positional,
                                                                  Named named);

// --- bodies --------------------------------------------------------------------------------

// rgb(), rgba(), hsl(), hsla(); `called` is the name the stylesheet used.
Result<value::Value> rgb_function(std::string_view called, Positional positional, Named named,
                                  SourceSpan span);
Result<value::Value> hsl_function(std::string_view called, Positional positional, Named named,
                                  SourceSpan span);
// hwb($channels), globally and as color.hwb.
Result<value::Value> hwb_function(Positional positional, Named named, SourceSpan span);
// color.hwb(): up to four separate arguments, or what hwb() takes.
Result<value::Value> hwb_member(Positional positional, Named named, SourceSpan span);
// lab(), lch(), oklab(), oklch(), color().
Result<value::Value> css4_function(std::string_view called, Positional positional, Named named,
                                   SourceSpan span);
Result<value::Value> color_function(Positional positional, Named named, SourceSpan span);

// --- changes -------------------------------------------------------------------------------

enum class ChangeMode : uint8_t { Change = 0, Adjust = 1, Scale = 2 };
struct ChannelChange {
    std::string_view name;  // as written, without "$"
    const value::Value* value = nullptr;
};
// Sets, moves or scales the named channels of the colour in `working`, then converts back.
Result<value::Value> apply_channel_changes(const value::Color& color, ColorSpace working,
                                           std::span<const ChannelChange> changes,
                                           ChangeMode mode, bool space_given,
                                           bool legacy_fallback, SourceSpan span);
Result<value::Value> invert_in_space(const value::Color& color, ColorSpace working,
                                     bool space_given, double weight, SourceSpan span);
CompileError missing_alpha_error(const value::Color& color, SourceSpan span);
value::Color adjust_lightness(const value::Color& color, double sign, double amount);
Result<value::Value> lighten_or_darken(std::string_view name, double sign, Positional positional,
                                       Named named, SourceSpan span);
// The premultiplied mix of two colours in `space`; `weight` is the first colour's share in
// percent. The result is in the first colour's space.
value::Color interpolate_colors(const value::Color& c1, const value::Color& c2, ColorSpace space,
                                HueMethod method, double weight);
Result<value::Value> mix_function(Positional positional, Named named, SourceSpan span);

// The colour stage: none when the name is not one of its own.
std::optional<Result<value::Value>> call_global_color_function(std::string_view name,
                                                               std::string_view called,
                                                               Positional positional,
                                                               Named named, SourceSpan span);

}  // namespace lirra::builtins::color
