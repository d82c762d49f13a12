// Colour text and colour parsing: the CSS text of a colour in expanded, compressed and inspect
// flavours, colours from hexadecimal digits and keywords, and hue/saturation/lightness to RGB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "value/value.h"

namespace lirra::value {

void write_color(const Color& color, std::string& out, bool compressed, bool inspect);
std::string color_to_string(const Color& color);
void write_color_in_space(std::string& out, const SpaceRecord& record, bool compressed,
                          bool inspect);
void write_color_function(std::string& out, std::string_view name, std::string_view channels,
                          std::optional<double> alpha, bool compressed);
void write_legacy_hsl(std::string& out, bool opaque, bool compressed, double hue, double saturation,
                      double lightness, double alpha);
void write_hwb_color(const Color& color, std::string& out);

std::string channel_text(const SpaceRecord& record, int i, bool compressed);
std::string hue_channel_text(const SpaceRecord& record, int i, bool compressed);
std::string percent_channel_text(const SpaceRecord& record, int i, bool compressed);
std::string lightness_channel_text(std::optional<double> value, bool compressed, double reference);

struct RgbHsl {
    double red = 0, green = 0, blue = 0;  // 0-255
    double hue = 0, saturation = 0, lightness = 0;
};
RgbHsl hwb_to_rgb_and_hsl(const SpaceRecord& record);
// (hue, saturation, lightness) of an rgb, hsl or hwb record; (0, 0, 0) for other spaces.
RgbHsl color_to_hsl_channels(const SpaceRecord& record);

std::optional<Color> color_from_hex(std::string_view digits);
Color hsl_to_rgb(double hue, double saturation, double lightness, double alpha);
std::optional<std::string_view> named_color_for_rgb(double red, double green, double blue);
std::optional<std::string_view> color_name_for_rgb(uint8_t red, uint8_t green, uint8_t blue);
std::optional<Color> named_color_by_name(std::string_view name);

bool has_byte_channels(const Color& color);
ColorSpace color_space_from_name(std::string_view name);
std::string_view color_space_name(ColorSpace space);

}  // namespace lirra::value

namespace lirra::builtins::color {
// Arguments that legacy colour functions pass through as raw CSS text.
bool is_special_channel_value(const value::Value& v);
}  // namespace lirra::builtins::color
