// The CSS named colours (CSS Color Module Level 4) plus "transparent".
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "value/color.h"
#include "util/text.h"

namespace lirra::value {
namespace {

// Maps CSS colour keywords to 24-bit RGB values and back, using one constant table. A lookup by
// name scans the table for the lower-cased text and splits the value into channels. Both lookups
// by channel pack the bytes into one number and go through the same reverse search, which skips
// alias spellings so that a value has one fixed name. One of them then narrows the answer to a
// list of short keywords, while the other takes doubles and first checks that each is a whole
// byte. The names returned by the reverse lookups are views of string literals, so they stay valid
// for the whole run.
struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};

// Values are packed as 0xRRGGBB with no room for alpha, which is why "transparent" is not a row
// here and named_color_by_name handles it separately. Several values appear twice, such as
// 0x00ffff for "aqua" and "cyan". A new row that repeats a value needs a matching rule in
// is_reverse_alias, or the earlier row wins the reverse lookup.
constexpr NamedColor kNamedColors[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// Where two names share a value the reverse table answers with one fixed name.
bool is_reverse_alias(std::string_view name) {
    // The search for "grey" matches anywhere in the name, so "darkslategrey" is skipped as well as
    // "grey". Each such row has a "gray" twin with the same value, and that twin is the one found:
    // 0x808080 gives "gray".
    return name == "cyan" || name == "magenta" || name.find("grey") != std::string_view::npos;
}

// No entry is longer than seven characters, the length of "#rrggbb". "black", "white", "yellow"
// and "fuchsia" are left out although they are short, as their values also have a three-digit hex
// form. Entries must use the spelling reverse_lookup returns, so "dimgray" works here but
// "dimgrey" would never match.
constexpr std::string_view kShortKeywords[] = {
    "aqua",    "azure",   "beige",  "bisque", "blue",    "brown",  "coral",   "crimson", "darkred",
    "dimgray", "gold",    "gray",   "green",  "hotpink", "indigo", "ivory",   "khaki",   "lime",
    "linen",   "maroon",  "navy",   "olive",  "oldlace", "orange", "orchid",  "peru",    "pink",
    "plum",    "purple",  "red",    "salmon", "sienna",  "silver", "skyblue", "snow",    "tan",
    "teal",    "thistle", "tomato", "violet", "wheat",
};

std::optional<std::string_view> reverse_lookup(uint32_t rgb) {
    for (const NamedColor& c : kNamedColors)
        if (c.rgb == rgb && !is_reverse_alias(c.name)) return c.name;
    return std::nullopt;
}

}  // namespace

// Succeeds only if the value has a name and that name is in kShortKeywords. For example 255, 127,
// 80 packs to 0xff7f50 and gives "coral", while 0, 0, 0 finds "black" and still returns nothing.
// named_color_for_rgb has no such filter and does answer "black".
std::optional<std::string_view> color_name_for_rgb(uint8_t red, uint8_t green, uint8_t blue) {
    auto name = reverse_lookup((uint32_t{red} << 16) | (uint32_t{green} << 8) | blue);
    if (!name) return std::nullopt;
    for (std::string_view k : kShortKeywords)
        if (k == *name) return name;
    return std::nullopt;
}

std::optional<std::string_view> named_color_for_rgb(double red, double green, double blue) {
    auto to_byte = [](double c) -> std::optional<uint32_t> {
        // Accepts a channel that is whole within the tolerance of fuzzy_equals: 254.999999999999
        // becomes 255, but 127.5 has no byte value and the whole lookup fails.
        if (!std::isfinite(c) || !fuzzy_equals(c, std::round(c))) return std::nullopt;
        double r = std::round(c);
        // The range test must come before the cast, since converting a negative or too large
        // double to an unsigned integer is undefined behaviour.
        if (r < 0 || r > 255) return std::nullopt;
        return static_cast<uint32_t>(r);
    };
    auto r = to_byte(red), g = to_byte(green), b = to_byte(blue);
    if (!r || !g || !b) return std::nullopt;
    return reverse_lookup((*r << 16) | (*g << 8) | *b);
}

std::optional<Color> named_color_by_name(std::string_view name) {
    // The shortest names, such as "red", have 3 characters and the longest,
    // "lightgoldenrodyellow", has 20. Anything else is rejected before the lower-cased copy is
    // made. A longer or shorter new name needs these limits changed too.
    if (name.size() < 3 || name.size() > 20) return std::nullopt;
    std::string lower = util::to_ascii_lowercase(name);
    Color c;
    if (lower == "transparent") {
        // Only alpha and the text are set here; the other members keep the defaults of Color.
        c.alpha = 0;
        c.text = SharedString(name);
        return c;
    }
    for (const NamedColor& n : kNamedColors) {
        if (n.name != lower) continue;
        c.red = (n.rgb >> 16) & 0xFF;
        c.green = (n.rgb >> 8) & 0xFF;
        c.blue = n.rgb & 0xFF;
        c.alpha = 1;
        // Matching ignores ASCII case, but the text keeps the caller's spelling: "RED" gives the
        // channels 255, 0, 0 and the text "RED". structurally_equal tells such colours apart by
        // that text, while colors_equal ignores it.
        c.text = SharedString(name);
        return c;
    }
    return std::nullopt;
}

}  // namespace lirra::value
