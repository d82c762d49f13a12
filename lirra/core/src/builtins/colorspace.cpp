#include "builtins/colorspace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirra::builtins::colorspace {
namespace {

double wrap_hue(double h) {
    double r = std::fmod(h, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

using Matrix = double[3][3];

Triple multiply(const Matrix& m, Triple v) {
    return {m[0][0] * v.a + m[0][1] * v.b + m[0][2] * v.c,
            m[1][0] * v.a + m[1][1] * v.b + m[1][2] * v.c,
            m[2][0] * v.a + m[2][1] * v.b + m[2][2] * v.c};
}

constexpr Matrix kD50ToD65 = {
    {0.955473421488075, -0.02309845494876471, 0.06325924320057072},
    {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
    {0.012314014864481998, -0.020507649298898964, 1.330365926242124},
};

constexpr Matrix kOklabToLms = {
    {1.0, 0.3963377773761749, 0.2158037573099136},
    {1.0, -0.1055613458156586, -0.0638541728258133},
    {1.0, -0.0894841775298119, -1.2914855480194092},
};

constexpr Matrix kLmsToXyz = {
    {1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
    {-0.0405757452148008, 1.1122868032803170, -0.0717110580655164},
    {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816},
};

Triple lab_to_xyz_d65(double l, double a, double b) {
    constexpr double kappa = 24389.0 / 27.0;
    constexpr double epsilon = 216.0 / 24389.0;
    double f1 = (l + 16.0) / 116.0;
    double f0 = a / 500.0 + f1;
    double f2 = f1 - b / 200.0;
    double x = f0 * f0 * f0 > epsilon ? f0 * f0 * f0 : (116.0 * f0 - 16.0) / kappa;
    double y = l > kappa * epsilon ? f1 * f1 * f1 : l / kappa;
    double z = f2 * f2 * f2 > epsilon ? f2 * f2 * f2 : (116.0 * f2 - 16.0) / kappa;
    Triple d50{x * (0.3457 / 0.3585), y, z * ((1.0 - 0.3457 - 0.3585) / 0.3585)};
    return multiply(kD50ToD65, d50);
}

Triple oklab_to_xyz(double l, double a, double b) {
    Triple lms = multiply(kOklabToLms, {l, a, b});
    lms = {lms.a * lms.a * lms.a, lms.b * lms.b * lms.b, lms.c * lms.c * lms.c};
    return multiply(kLmsToXyz, lms);
}

Triple polar_to_rect(double l, double chroma, double hue) {
    double rad = hue * std::numbers::pi / 180.0;
    return {l, chroma * std::cos(rad), chroma * std::sin(rad)};
}

}  // namespace

Triple srgb_to_hsl(double r, double g, double b) {
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    double l = (max + min) / 2.0;
    double s = 0;
    if (l != 0 && l != 1) s = (max - l) / std::min(l, 1.0 - l);
    double h = 0;
    double delta = max - min;
    if (delta != 0) {
        if (max == r)
            h = 60.0 * (g - b) / delta + 360.0;
        else if (max == g)
            h = 60.0 * (b - r) / delta + 120.0;
        else
            h = 60.0 * (r - g) / delta + 240.0;
    }
    h = wrap_hue(h);
    if (s < 0) {
        h = wrap_hue(h + 180.0);
        s = -s;
    }
    if (std::fabs(s) < 1e-11) h = 0;
    return {h, s * 100.0, l * 100.0};
}

Triple hsl_to_srgb(double hue, double saturation, double lightness) {
    double h = wrap_hue(hue);
    double s = saturation / 100.0;
    double l = lightness / 100.0;
    auto f = [&](double n) {
        double k = std::fmod(n + h / 30.0, 12.0);
        double a = s * std::min(l, 1.0 - l);
        return l - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return {f(0), f(8), f(4)};
}

Triple hwb_to_srgb(double hue, double whiteness, double blackness) {
    double w = whiteness / 100.0;
    double b = blackness / 100.0;
    if (w + b > 1.0) {
        double sum = w + b;
        w /= sum;
        b /= sum;
    }
    Triple rgb = hsl_to_srgb(hue, 100.0, 50.0);
    auto mix = [&](double c) { return c * (1.0 - w - b) + w; };
    return {mix(rgb.a), mix(rgb.b), mix(rgb.c)};
}

value::SpaceRecord convert_to_space(const value::SpaceRecord& record, value::ColorSpace target) {
    using value::ColorSpace;
    if (record.space == target) return record;
    double c0 = record.channels[0].value_or(0);
    double c1 = record.channels[1].value_or(0);
    double c2 = record.channels[2].value_or(0);
    Triple xyz;
    bool converted = true;
    switch (record.space) {
        case ColorSpace::Lab:
            xyz = lab_to_xyz_d65(c0, c1, c2);
            break;
        case ColorSpace::Lch: {
            Triple lab = polar_to_rect(c0, c1, c2);
            xyz = lab_to_xyz_d65(lab.a, lab.b, lab.c);
            break;
        }
        case ColorSpace::Oklab:
            xyz = oklab_to_xyz(c0, c1, c2);
            break;
        case ColorSpace::Oklch: {
            Triple lab = polar_to_rect(c0, c1, c2);
            xyz = oklab_to_xyz(lab.a, lab.b, lab.c);
            break;
        }
        default:
            converted = false;
            break;
    }
    if (!converted || target != ColorSpace::Xyz) return record;
    value::SpaceRecord out;
    out.space = ColorSpace::Xyz;
    out.channels[0] = xyz.a;
    out.channels[1] = xyz.b;
    out.channels[2] = xyz.c;
    out.alpha = record.alpha;
    return out;
}

}  // namespace lirra::builtins::colorspace
