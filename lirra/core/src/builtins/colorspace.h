// Colour-space conversions that the colour texts need: sRGB to and from hue/saturation/lightness,
// hue/whiteness/blackness to sRGB, and the Lab-family spaces to XYZ.
#pragma once

#include "value/value.h"

namespace lirra::builtins::colorspace {

struct Triple {
    double a = 0, b = 0, c = 0;
};

// (red, green, blue on 0-1) -> (hue in degrees, 0 up to 360; saturation in percent, made
// non-negative with the hue turned half a turn when it was negative; lightness in percent).
Triple srgb_to_hsl(double red, double green, double blue);
// (hue in degrees, saturation and lightness in percent) -> sRGB on 0-1, hue taken modulo 360.
Triple hsl_to_srgb(double hue, double saturation, double lightness);
// (hue in degrees, whiteness and blackness in percent) -> sRGB on 0-1; whiteness + blackness
// above 100% are scaled down to sum to 100%.
Triple hwb_to_srgb(double hue, double whiteness, double blackness);
// A space record converted into `target`; missing channels count as 0, the alpha is carried over.
// Supports the Lab family (lab, lch, oklab, oklch) into xyz; any record already in the target space
// comes back unchanged.
value::SpaceRecord convert_to_space(const value::SpaceRecord& record, value::ColorSpace target);

}  // namespace lirra::builtins::colorspace
