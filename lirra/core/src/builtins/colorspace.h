// Conversions between the sixteen colour spaces. Each space decodes to one of eight linear-light
// nodes; the 56 node-to-node matrices are computed once, so every conversion is a few transfer
// curves, at most one 3x3 product and a finishing step, on the stack, without allocating.
// Missing channels take part as 0 and are carried to analogous channels of the target.
#pragma once

#include <cstdint>

#include "value/value.h"

namespace lirra::builtins::colorspace {

using ColorRecord = value::SpaceRecord;

struct Triple {
    double a = 0, b = 0, c = 0;
};

// What turns the target node's encoded values into the target space.
enum class FinishStep : uint8_t {
    None = 0,
    Hsl = 1,
    Hwb = 2,
    Scale255 = 3,
    Lab = 4,
    Lch = 5,
    Oklab = 6,
    Oklch = 7,
};

// (red, green, blue on 0-1) -> (hue in degrees 0 up to 360, saturation and lightness in
// percent); a negative saturation is made positive with the hue turned half a turn. Any NaN
// input gives NaN in all three.
Triple srgb_to_hsl(double red, double green, double blue);
// (hue in degrees, saturation and lightness in percent, not clamped) -> sRGB on 0-1.
Triple hsl_to_srgb(double hue, double saturation, double lightness);
// (hue in degrees, whiteness and blackness in percent) -> sRGB on 0-1; whiteness + blackness
// above 100% are scaled down to sum to 100%.
Triple hwb_to_srgb(double hue, double whiteness, double blackness);

// Transfer curves, applied to the magnitude with the sign put back.
double srgb_to_linear(double x);
double srgb_from_linear(double x);
double a98_to_linear(double x);
double a98_from_linear(double x);
double prophoto_to_linear(double x);
double prophoto_from_linear(double x);
double rec2020_to_linear(double x);
double rec2020_from_linear(double x);

// Route functions over channel values (missing ones already read as 0).
Triple convert_from_srgb(Triple values, value::ColorSpace target);
Triple convert_via_matrix(Triple values, value::ColorSpace source, value::ColorSpace target);
Triple convert_from_lab(Triple values, value::ColorSpace target);
Triple convert_from_oklab(Triple values, value::ColorSpace target);
Triple to_polar_space(Triple values, FinishStep step);

// The record in `target`, with the missing channels decided by the analogous-channel and
// powerless rules and the source's alpha; a record already in `target` comes back unchanged.
ColorRecord convert_to_space(const ColorRecord& record, value::ColorSpace target);

// The stored matrix from linear node `from` to node `to` (0-7, distinct), row-major.
const double (&node_matrix(int from, int to))[3][3];

}  // namespace lirra::builtins::colorspace
