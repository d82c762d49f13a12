/*
 * Converts colours between sixteen colour spaces, keeping track of channels that are missing
 * rather than zero. A conversion starts in convert_to_space, which reads missing channels as 0,
 * picks a route by source space and afterwards decides which result channels are missing. The
 * general route undoes the source's transfer curve, multiplies by one matrix between two linear
 * nodes, applies the target's curve and runs a finish step for scaled, polar or Lab-like forms.
 * Spaces that share a node need no matrix, and close relatives such as lab and lch take shorter
 * routes. The only shared state is the matrix table, built on first use and only read after that.
 */
#include "builtins/colorspace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirra::builtins::colorspace {
namespace {

using value::ColorSpace;
using Matrix = double[3][3];
using LMatrix = long double[3][3];

// What a channel stands for, so that a missing one can be carried to its counterpart in another
// space. The xyz spaces reuse Red, Green and Blue in kSpaces, so a missing red becomes a missing
// x.
enum class Category : uint8_t {
    Red,
    Green,
    Blue,
    Lightness,
    Colorfulness,
    Hue,
    OpponentA,
    OpponentB,
    Whiteness,
    Blackness,
};

// The node is a row and column index into NodeMatrices and names the linear space the matrices
// work in. The finish step turns values in that node, after encode, into the space's own channels.
struct SpaceInfo {
    Category categories[3];
    int node;
    FinishStep finish;
};

// info() indexes this table by the numeric value of ColorSpace, so the rows must stay in the order
// of that enum. Nodes 0 to 4 are linear RGB spaces, 5 is XYZ-D65, 6 is XYZ-D50 and 7 is the LMS
// space of oklab; the same numbers are hard-coded in NodeMatrices, convert_from_lab and
// convert_from_oklab.
constexpr SpaceInfo kSpaces[16] = {
    {{Category::Red, Category::Green, Category::Blue}, 0, FinishStep::Scale255},     // rgb
    {{Category::Hue, Category::Colorfulness, Category::Lightness}, 0, FinishStep::Hsl},  // hsl
    {{Category::Hue, Category::Whiteness, Category::Blackness}, 0, FinishStep::Hwb},     // hwb
    {{Category::Red, Category::Green, Category::Blue}, 0, FinishStep::None},  // srgb
    {{Category::Red, Category::Green, Category::Blue}, 0, FinishStep::None},  // srgb-linear
    {{Category::Red, Category::Green, Category::Blue}, 1, FinishStep::None},  // display-p3
    {{Category::Red, Category::Green, Category::Blue}, 1, FinishStep::None},  // display-p3-linear
    {{Category::Red, Category::Green, Category::Blue}, 2, FinishStep::None},  // a98-rgb
    {{Category::Red, Category::Green, Category::Blue}, 3, FinishStep::None},  // prophoto-rgb
    {{Category::Red, Category::Green, Category::Blue}, 4, FinishStep::None},  // rec2020
    {{Category::Red, Category::Green, Category::Blue}, 5, FinishStep::None},  // xyz
    {{Category::Red, Category::Green, Category::Blue}, 6, FinishStep::None},  // xyz-d50
    {{Category::Lightness, Category::OpponentA, Category::OpponentB}, 6, FinishStep::Lab},
    {{Category::Lightness, Category::Colorfulness, Category::Hue}, 6, FinishStep::Lch},
    {{Category::Lightness, Category::OpponentA, Category::OpponentB}, 7, FinishStep::Oklab},
    {{Category::Lightness, Category::Colorfulness, Category::Hue}, 7, FinishStep::Oklch},
};

// The mask keeps the index inside the sixteen rows whatever the enum holds.
const SpaceInfo& info(ColorSpace s) {
    return kSpaces[static_cast<size_t>(s) & 15];
}

// Linear light to and from CIE XYZ (D65 unless said), as CSS Color 4 gives them.
constexpr Matrix kSrgbToXyz = {
    {506752.0 / 1228815.0, 87881.0 / 245763.0, 12673.0 / 70218.0},
    {87098.0 / 409605.0, 175762.0 / 245763.0, 12673.0 / 175545.0},
    {7918.0 / 409605.0, 87881.0 / 737289.0, 1001167.0 / 1053270.0},
};
constexpr Matrix kXyzToSrgb = {
    {12831.0 / 3959.0, -329.0 / 214.0, -1974.0 / 3959.0},
    {-851781.0 / 878810.0, 1648619.0 / 878810.0, 36519.0 / 878810.0},
    {705.0 / 12673.0, -2585.0 / 12673.0, 705.0 / 667.0},
};
constexpr Matrix kP3ToXyz = {
    {608311.0 / 1250200.0, 189793.0 / 714400.0, 198249.0 / 1000160.0},
    {35783.0 / 156275.0, 247089.0 / 357200.0, 198249.0 / 2500400.0},
    {0.0, 32229.0 / 714400.0, 5220557.0 / 5000800.0},
};
constexpr Matrix kXyzToP3 = {
    {446124.0 / 178915.0, -333277.0 / 357830.0, -72051.0 / 178915.0},
    {-14852.0 / 17905.0, 63121.0 / 35810.0, 423.0 / 17905.0},
    {11844.0 / 330415.0, -50337.0 / 660830.0, 316169.0 / 330415.0},
};
constexpr Matrix kA98ToXyz = {
    {573536.0 / 994567.0, 263643.0 / 1420810.0, 187206.0 / 994567.0},
    {591459.0 / 1989134.0, 6239551.0 / 9945670.0, 374412.0 / 4972835.0},
    {53769.0 / 1989134.0, 351524.0 / 4972835.0, 4929758.0 / 4972835.0},
};
constexpr Matrix kXyzToA98 = {
    {1829569.0 / 896150.0, -506331.0 / 896150.0, -308931.0 / 896150.0},
    {-851781.0 / 878810.0, 1648619.0 / 878810.0, 36519.0 / 878810.0},
    {16779.0 / 1248040.0, -147721.0 / 1248040.0, 1266979.0 / 1248040.0},
};
constexpr Matrix kRec2020ToXyz = {
    {63426534.0 / 99577255.0, 20160776.0 / 139408157.0, 47086771.0 / 278816314.0},
    {26158966.0 / 99577255.0, 472592308.0 / 697040785.0, 8267143.0 / 139408157.0},
    {0.0, 19567812.0 / 697040785.0, 295819943.0 / 278816314.0},
};
constexpr Matrix kXyzToRec2020 = {
    {30757411.0 / 17917100.0, -6372589.0 / 17917100.0, -4539589.0 / 17917100.0},
    {-19765991.0 / 29648200.0, 47925759.0 / 29648200.0, 467509.0 / 29648200.0},
    {792561.0 / 44930125.0, -1921689.0 / 44930125.0, 42328811.0 / 44930125.0},
};
// ProPhoto is defined against D50.
constexpr Matrix kProphotoToXyzD50 = {
    {0.7977666449006423, 0.13518129740053308, 0.0313477341283922},
    {0.2880748288194013, 0.711835234241873, 0.00008993693872564},
    {0.0, 0.0, 0.8251046025104602},
};
constexpr Matrix kXyzD50ToProphoto = {
    {1.3457868816471583, -0.25557208737979464, -0.05110186497554526},
    {-0.5446307051249019, 1.5082477428451468, 0.02052744743642139},
    {0.0, 0.0, 1.2119675456389452},
};
// Bradford chromatic adaptation.
constexpr Matrix kD65ToD50 = {
    {1.0479297925449969, 0.022946870601609652, -0.05019226628920524},
    {0.02962780877005599, 0.9904344267538799, -0.017073799063418826},
    {-0.009243040646204504, 0.015055191490298152, 0.7518742814281371},
};
constexpr Matrix kD50ToD65 = {
    {0.955473421488075, -0.02309845494876471, 0.06325924320057072},
    {-0.0283697093338637, 1.0099953980813041, 0.021041441191917323},
    {0.012314014864481998, -0.020507649298898964, 1.330365926242124},
};
// OKLab's cone response space.
constexpr Matrix kXyzToLms = {
    {0.819022437996703, 0.3619062600528904, -0.1288737815209879},
    {0.0329836539323885, 0.9292868615863434, 0.0361446663506424},
    {0.0481771893596242, 0.2642395317527308, 0.6335478284694309},
};
constexpr Matrix kLmsToXyz = {
    {1.2268798758459243, -0.5578149944602171, 0.2813910456659647},
    {-0.0405757452148008, 1.112286803280317, -0.0717110580655164},
    {-0.0763729366746601, -0.4214933324022432, 1.5869240198367816},
};
// Applies to the cube roots of the LMS values, not to the values themselves; see lms_to_oklab.
constexpr Matrix kLmsToOklab = {
    {0.210454268309314, 0.7936177747023054, -0.0040720430116193},
    {1.9779985324311684, -2.42859224204858, 0.450593709617411},
    {0.0259040424655478, 0.7827717124575296, -0.8086757549230774},
};
// Yields the cube roots of LMS, so convert_from_oklab has to cube the product before using it as
// node 7.
constexpr Matrix kOklabToLms = {
    {1.0, 0.3963377773761749, 0.2158037573099136},
    {1.0, -0.1055613458156586, -0.0638541728258133},
    {1.0, -0.0894841775298119, -1.2914855480194092},
};

// The same matrices in extended precision, for building the node-to-node products.
// Linear light to and from CIE XYZ (D65 unless said), as CSS Color 4 gives them.
constexpr LMatrix kLSrgbToXyz = {
    {506752.0L / 1228815.0L, 87881.0L / 245763.0L, 12673.0L / 70218.0L},
    {87098.0L / 409605.0L, 175762.0L / 245763.0L, 12673.0L / 175545.0L},
    {7918.0L / 409605.0L, 87881.0L / 737289.0L, 1001167.0L / 1053270.0L},
};
constexpr LMatrix kLXyzToSrgb = {
    {12831.0L / 3959.0L, -329.0L / 214.0L, -1974.0L / 3959.0L},
    {-851781.0L / 878810.0L, 1648619.0L / 878810.0L, 36519.0L / 878810.0L},
    {705.0L / 12673.0L, -2585.0L / 12673.0L, 705.0L / 667.0L},
};
constexpr LMatrix kLP3ToXyz = {
    {608311.0L / 1250200.0L, 189793.0L / 714400.0L, 198249.0L / 1000160.0L},
    {35783.0L / 156275.0L, 247089.0L / 357200.0L, 198249.0L / 2500400.0L},
    {0.0L, 32229.0L / 714400.0L, 5220557.0L / 5000800.0L},
};
constexpr LMatrix kLXyzToP3 = {
    {446124.0L / 178915.0L, -333277.0L / 357830.0L, -72051.0L / 178915.0L},
    {-14852.0L / 17905.0L, 63121.0L / 35810.0L, 423.0L / 17905.0L},
    {11844.0L / 330415.0L, -50337.0L / 660830.0L, 316169.0L / 330415.0L},
};
constexpr LMatrix kLA98ToXyz = {
    {573536.0L / 994567.0L, 263643.0L / 1420810.0L, 187206.0L / 994567.0L},
    {591459.0L / 1989134.0L, 6239551.0L / 9945670.0L, 374412.0L / 4972835.0L},
    {53769.0L / 1989134.0L, 351524.0L / 4972835.0L, 4929758.0L / 4972835.0L},
};
constexpr LMatrix kLXyzToA98 = {
    {1829569.0L / 896150.0L, -506331.0L / 896150.0L, -308931.0L / 896150.0L},
    {-851781.0L / 878810.0L, 1648619.0L / 878810.0L, 36519.0L / 878810.0L},
    {16779.0L / 1248040.0L, -147721.0L / 1248040.0L, 1266979.0L / 1248040.0L},
};
constexpr LMatrix kLRec2020ToXyz = {
    {63426534.0L / 99577255.0L, 20160776.0L / 139408157.0L, 47086771.0L / 278816314.0L},
    {26158966.0L / 99577255.0L, 472592308.0L / 697040785.0L, 8267143.0L / 139408157.0L},
    {0.0L, 19567812.0L / 697040785.0L, 295819943.0L / 278816314.0L},
};
constexpr LMatrix kLXyzToRec2020 = {
    {30757411.0L / 17917100.0L, -6372589.0L / 17917100.0L, -4539589.0L / 17917100.0L},
    {-19765991.0L / 29648200.0L, 47925759.0L / 29648200.0L, 467509.0L / 29648200.0L},
    {792561.0L / 44930125.0L, -1921689.0L / 44930125.0L, 42328811.0L / 44930125.0L},
};
// ProPhoto is defined against D50.L
constexpr LMatrix kLProphotoToXyzD50 = {
    {0.7977666449006423L, 0.13518129740053308L, 0.0313477341283922L},
    {0.2880748288194013L, 0.711835234241873L, 0.00008993693872564L},
    {0.0L, 0.0L, 0.8251046025104602L},
};
constexpr LMatrix kLXyzD50ToProphoto = {
    {1.3457868816471583L, -0.25557208737979464L, -0.05110186497554526L},
    {-0.5446307051249019L, 1.5082477428451468L, 0.02052744743642139L},
    {0.0L, 0.0L, 1.2119675456389452L},
};
// Bradford chromatic adaptation.
constexpr LMatrix kLD65ToD50 = {
    {1.0479297925449969L, 0.022946870601609652L, -0.05019226628920524L},
    {0.02962780877005599L, 0.9904344267538799L, -0.017073799063418826L},
    {-0.009243040646204504L, 0.015055191490298152L, 0.7518742814281371L},
};
constexpr LMatrix kLD50ToD65 = {
    {0.955473421488075L, -0.02309845494876471L, 0.06325924320057072L},
    {-0.0283697093338637L, 1.0099953980813041L, 0.021041441191917323L},
    {0.012314014864481998L, -0.020507649298898964L, 1.330365926242124L},
};
// OKLab's cone response space.
constexpr LMatrix kLXyzToLms = {
    {0.819022437996703L, 0.3619062600528904L, -0.1288737815209879L},
    {0.0329836539323885L, 0.9292868615863434L, 0.0361446663506424L},
    {0.0481771893596242L, 0.2642395317527308L, 0.6335478284694309L},
};
constexpr LMatrix kLLmsToXyz = {
    {1.2268798758459243L, -0.5578149944602171L, 0.2813910456659647L},
    {-0.0405757452148008L, 1.112286803280317L, -0.0717110580655164L},
    {-0.0763729366746601L, -0.4214933324022432L, 1.5869240198367816L},
};
constexpr LMatrix kLLmsToOklab = {
    {0.210454268309314L, 0.7936177747023054L, -0.0040720430116193L},
    {1.9779985324311684L, -2.42859224204858L, 0.450593709617411L},
    {0.0259040424655478L, 0.7827717124575296L, -0.8086757549230774L},
};
constexpr LMatrix kLOklabToLms = {
    {1.0L, 0.3963377773761749L, 0.2158037573099136L},
    {1.0L, -0.1055613458156586L, -0.0638541728258133L},
    {1.0L, -0.0894841775298119L, -1.2914855480194092L},
};

// XYZ of the D50 white with Y at 1. Lab measures X, Y and Z relative to it, so this white must
// agree with the D50 matrices or neutral colours would pick up a tint.
constexpr double kD50White[3] = {0.9642956764295677, 1.0, 0.8251046025104602};
// Where the cube-root curve of Lab hands over to its straight part. The two meet there: kKappa *
// kEpsilon is 8, and (8 + 16) / 116 equals 6 / 29, the cube root of 216 / 24389.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

// Treats v as a column, so in a chain of products the rightmost matrix acts first.
Triple multiply(const Matrix& m, Triple v) {
    return {m[0][0] * v.a + m[0][1] * v.b + m[0][2] * v.c,
            m[1][0] * v.a + m[1][1] * v.b + m[1][2] * v.c,
            m[2][0] * v.a + m[2][1] * v.b + m[2][2] * v.c};
}

// The result applies right first and then left. out must be neither input, because its entries are
// written while the inputs are still being read.
void product(const LMatrix& left, const LMatrix& right, LMatrix& out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = left[i][0] * right[0][j] + left[i][1] * right[1][j] +
                        left[i][2] * right[2][j];
}

void copy(const LMatrix& from, LMatrix& to) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) to[i][j] = from[i][j];
}

// The one place where extended precision is given up; rounding earlier would let the error grow
// through the products.
void round_to_double(const LMatrix& from, Matrix& to) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) to[i][j] = static_cast<double>(from[i][j]);
}

constexpr LMatrix kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The 56 node-to-node matrices, each the product along from-node -> XYZ-D65 -> to-node, except
// between the two D50 nodes (ProPhoto and XYZ-D50), which never pass through D65. The products
// are formed in extended precision from the published matrices and rounded once, so that each
// entry is the double nearest to the exact product.
struct NodeMatrices {
    // Indexed as m[from][to].
    Matrix m[8][8];
    NodeMatrices() {
        LMatrix to65[8], from65[8];
        copy(kLSrgbToXyz, to65[0]);
        copy(kLXyzToSrgb, from65[0]);
        copy(kLP3ToXyz, to65[1]);
        copy(kLXyzToP3, from65[1]);
        copy(kLA98ToXyz, to65[2]);
        copy(kLXyzToA98, from65[2]);
        // ProPhoto reaches D65 in two steps: first to XYZ-D50, then the white point adaptation.
        // The way back on the next line runs them in the opposite order.
        product(kLD50ToD65, kLProphotoToXyzD50, to65[3]);
        product(kLXyzD50ToProphoto, kLD65ToD50, from65[3]);
        copy(kLRec2020ToXyz, to65[4]);
        copy(kLXyzToRec2020, from65[4]);
        // Node 5 is XYZ-D65 itself, the hub, so both directions are the identity.
        copy(kIdentity, to65[5]);
        copy(kIdentity, from65[5]);
        copy(kLD50ToD65, to65[6]);
        copy(kLD65ToD50, from65[6]);
        copy(kLLmsToXyz, to65[7]);
        copy(kLXyzToLms, from65[7]);
        for (int f = 0; f < 8; ++f)
            for (int t = 0; t < 8; ++t) {
                LMatrix out;
                if (f == t) {
                    // An exact identity; multiplying a matrix by its rounded inverse would leave
                    // small residues off the diagonal.
                    copy(kIdentity, out);
                } else if (f == 3 && t == 6) {
                    // Going through D65 would adapt the white point there and back and add
                    // rounding error for nothing.
                    copy(kLProphotoToXyzD50, out);
                } else if (f == 6 && t == 3) {
                    copy(kLXyzD50ToProphoto, out);
                } else if (f == 5) {
                    copy(from65[t], out);
                } else if (t == 5) {
                    copy(to65[f], out);
                } else {
                    product(from65[t], to65[f], out);
                }
                round_to_double(out, m[f][t]);
            }
    }
};

// A function-local static is built once, on the first call, and C++ makes that initialisation
// thread-safe.
const NodeMatrices& matrices() {
    static const NodeMatrices m;
    return m;
}

// fmod keeps the sign of its input, hence the second step: -30 becomes 330, while 725 becomes 5.
double wrap_hue(double h) {
    double r = std::fmod(h, 360.0);
    if (r < 0) r += 360.0;
    return r;
}

// Extends a power curve to negative input by mirroring it through zero. A plain pow of a negative
// base with a fractional exponent gives NaN, and out-of-gamut colours do have negative channels.
double signed_pow(double x, double e) {
    return std::copysign(std::pow(std::fabs(x), e), x);
}

// Undoes the transfer curve, giving linear light. The curves expect channels where 1 is full
// intensity, so rgb on its 255 scale, hsl and hwb must be turned into srgb values first, as
// convert_to_space does. Spaces that are already linear fall to the default and pass unchanged.
Triple decode(ColorSpace s, Triple v) {
    double (*f)(double) = nullptr;
    switch (s) {
        case ColorSpace::Rgb:
        case ColorSpace::Hsl:
        case ColorSpace::Hwb:
        case ColorSpace::Srgb:
        case ColorSpace::DisplayP3:
            f = srgb_to_linear;
            break;
        case ColorSpace::A98Rgb:
            f = a98_to_linear;
            break;
        case ColorSpace::ProphotoRgb:
            f = prophoto_to_linear;
            break;
        case ColorSpace::Rec2020:
            f = rec2020_to_linear;
            break;
        default:
            return v;
    }
    return {f(v.a), f(v.b), f(v.c)};
}

// The mirror of decode, run before the finish step: rgb, hsl and hwb are computed from encoded
// srgb values. Lab, lch, oklab and oklch pass through here unchanged because their nonlinear part
// sits in the finish step.
Triple encode(ColorSpace s, Triple v) {
    double (*f)(double) = nullptr;
    switch (s) {
        case ColorSpace::Rgb:
        case ColorSpace::Hsl:
        case ColorSpace::Hwb:
        case ColorSpace::Srgb:
        case ColorSpace::DisplayP3:
            f = srgb_from_linear;
            break;
        case ColorSpace::A98Rgb:
            f = a98_from_linear;
            break;
        case ColorSpace::ProphotoRgb:
            f = prophoto_from_linear;
            break;
        case ColorSpace::Rec2020:
            f = rec2020_from_linear;
            break;
        default:
            return v;
    }
    return {f(v.a), f(v.b), f(v.c)};
}

// atan2 answers between -180 and 180 degrees, so negative angles are moved up a turn: a = 0, b =
// -1 gives -90 and then 270. A grey with a = b = 0 gets hue 0 here; convert_to_space later marks
// that hue as missing.
Triple to_polar(Triple lab) {
    double hue = std::atan2(lab.c, lab.b) * 180.0 / std::numbers::pi;
    if (hue < 0) hue += 360.0;
    return {lab.a, std::sqrt(lab.b * lab.b + lab.c * lab.c), hue};
}

Triple to_rect(Triple lch) {
    double rad = lch.c * std::numbers::pi / 180.0;
    return {lch.a, lch.b * std::cos(rad), lch.b * std::sin(rad)};
}

// Scales by the D50 white, then bends each ratio with the cube root, or with the straight line at
// and below kEpsilon, where it also accepts negative values. For white all three ratios are 1,
// which gives L = 116 - 16 = 100 and a = b = 0.
Triple xyz_d50_to_lab(Triple xyz) {
    auto f = [](double t) {
        return t > kEpsilon ? std::pow(t, 1.0 / 3.0) : (kKappa * t + 16.0) / 116.0;
    };
    double fx = f(xyz.a / kD50White[0]);
    double fy = f(xyz.b / kD50White[1]);
    double fz = f(xyz.c / kD50White[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// Solves the Lab formulas backwards: L alone gives fy, and a and b then give fx and fz as offsets
// from it. For L = 50, fy is 66 / 116 = 0.569 and y is its cube, about 0.184.
Triple lab_to_xyz_d50(Triple lab) {
    double fy = (lab.a + 16.0) / 116.0;
    double fx = lab.b / 500.0 + fy;
    double fz = fy - lab.c / 200.0;
    // Cubes through the power function, as the CSS Color 4 code takes them (one rounding, where
    // two products round twice).
    double fx3 = std::pow(fx, 3.0), fz3 = std::pow(fz, 3.0);
    // x and z choose their branch by the cubed value, while y can test L directly, since the
    // threshold kKappa * kEpsilon is simply L = 8.
    double x = fx3 > kEpsilon ? fx3 : (116.0 * fx - 16.0) / kKappa;
    double y = lab.a > kKappa * kEpsilon ? std::pow(fy, 3.0) : lab.a / kKappa;
    double z = fz3 > kEpsilon ? fz3 : (116.0 * fz - 16.0) / kKappa;
    return {x * kD50White[0], y * kD50White[1], z * kD50White[2]};
}

// The root is signed because LMS values can be negative for colours outside the visible range, and
// those must survive the trip.
Triple lms_to_oklab(Triple lms) {
    auto root = [](double x) { return std::isnan(x) ? x : signed_pow(x, 1.0 / 3.0); };
    return multiply(kLmsToOklab, {root(lms.a), root(lms.b), root(lms.c)});
}

bool fuzzy_zero(double x) {
    return value::fuzzy_equals(x, 0);
}

// Matrix from node `n` to the target's node, the target's curve, then its finish step.
Triple from_node(int n, Triple v, ColorSpace target) {
    int m = info(target).node;
    // With a shared node the multiplication is skipped, so no rounding is added, for instance
    // between srgb and hsl.
    if (n != m) v = multiply(matrices().m[n][m], v);
    return to_polar_space(encode(target, v), info(target).finish);
}

}  // namespace

// Returns a reference into the static table, so it stays valid for the rest of the program. The
// masks wrap an index outside 0 to 7 back into the table.
const double (&node_matrix(int from, int to))[3][3] {
    return matrices().m[from & 7][to & 7];
}

double srgb_to_linear(double x) {
    double a = std::fabs(x);
    if (a <= 0.04045) return x / 12.92;
    return std::copysign(std::pow((a + 0.055) / 1.055, 2.4), x);
}
// Inverse of srgb_to_linear; its threshold is the same joint seen from the linear side, 0.04045 /
// 12.92 = 0.0031308.
double srgb_from_linear(double x) {
    double a = std::fabs(x);
    if (a <= 0.0031308) return 12.92 * x;
    return std::copysign(1.055 * std::pow(a, 1.0 / 2.4) - 0.055, x);
}
// A pure power with no straight part near zero, with the sign kept.
double a98_to_linear(double x) {
    return signed_pow(x, 563.0 / 256.0);
}
double a98_from_linear(double x) {
    return signed_pow(x, 256.0 / 563.0);
}
// The two branches meet exactly at 1/32: divided by 16 it is 1/512, and 1/32 to the power 1.8 is 2
// to the -9, also 1/512. The inverse below therefore switches at 1/512.
double prophoto_to_linear(double x) {
    double a = std::fabs(x);
    if (a <= 16.0 / 512.0) return x / 16.0;
    return signed_pow(x, 1.8);
}
double prophoto_from_linear(double x) {
    double a = std::fabs(x);
    if (a >= 1.0 / 512.0) return signed_pow(x, 1.0 / 1.8);
    return 16.0 * x;
}
double rec2020_to_linear(double x) {
    return signed_pow(x, 2.4);
}
double rec2020_from_linear(double x) {
    return signed_pow(x, 1.0 / 2.4);
}

Triple srgb_to_hsl(double r, double g, double b) {
    // Comparisons with NaN are false, so max and min would depend on argument order; a NaN in one
    // channel makes the whole result NaN instead.
    if (std::isnan(r) || std::isnan(g) || std::isnan(b)) {
        double n = std::nan("");
        return {n, n, n};
    }
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    double l = (max + min) / 2.0;
    double h = 0;
    double d = max - min;
    if (max != min) {
        // The added 360 keeps the hue positive when blue exceeds green; wrap_hue removes it again.
        if (max == r)
            h = 60.0 * (g - b) / d + 360.0;
        else if (max == g)
            h = 60.0 * (b - r) / d + 120.0;
        else
            h = 60.0 * (r - g) / d + 240.0;
    }
    // Black and white within rounding (white from lab, say) have no saturation.
    double s = value::fuzzy_equals(l, 0) || value::fuzzy_equals(l, 1)
                   ? 0.0
                   : 100.0 * (max - l) / std::min(l, 1.0 - l);
    // Out-of-range lightness makes the divisor negative. For (1.5, 1, 1), l is 1.25 and the
    // saturation 100 * 0.25 / -0.25 = -100; the same colour is expressed with saturation 100 and
    // the hue turned from 0 to 180.
    if (s < 0) {
        h += 180.0;
        s = std::fabs(s);
    }
    return {wrap_hue(h), s, 100.0 * l};
}

namespace {
// One channel as a function of hue, with t as a fraction of a turn: it climbs from m1 to m2 in the
// first sixth, holds m2 until one half, falls back by two thirds and then stays at m1. Only one
// turn is corrected, so t must lie between -1 and 2, which callers ensure by wrapping the hue
// before adding or subtracting a third.
double hue_channel(double m1, double m2, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6.0) return m1 + (m2 - m1) * 6.0 * t;
    if (t < 1.0 / 2.0) return m2;
    if (t < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - t) * 6.0;
    return m1;
}
}  // namespace

Triple hsl_to_srgb(double hue, double saturation, double lightness) {
    double h = hue / 360.0;
    // Drops whole turns and makes the rest positive: -90 degrees is -0.25 and becomes 0.75.
    h = h - std::trunc(h);
    if (h < 0) h += 1;
    double s = saturation / 100.0;
    double l = lightness / 100.0;
    // m2 is the highest channel and m1 the lowest when saturation is not negative, with lightness
    // halfway between. Hue 0, saturation 100 and lightness 25 give m2 = 0.5 and m1 = 0, hence the
    // srgb colour (0.5, 0, 0).
    double m2 = l <= 0.5 ? l * (s + 1.0) : l + s - l * s;
    double m1 = 2.0 * l - m2;
    return {hue_channel(m1, m2, h + 1.0 / 3.0), hue_channel(m1, m2, h),
            hue_channel(m1, m2, h - 1.0 / 3.0)};
}

Triple hwb_to_srgb(double hue, double whiteness, double blackness) {
    double h = wrap_hue(hue) / 360.0;
    double w = whiteness / 100.0;
    double b = blackness / 100.0;
    // Whiteness and blackness above 100 together leave no room for hue, so they are scaled to sum
    // to 1 and the colour is grey: 80 and 40 become 2/3 and 1/3, and all three channels come out
    // at about 2/3.
    if (w + b > 1.0) {
        double sum = w + b;
        w /= sum;
        b /= sum;
    }
    // The pure hue runs from 0 to 1 and is squeezed into the span between w and 1 - b.
    auto channel = [&](double t) { return hue_channel(0, 1, t) * (1.0 - w - b) + w; };
    return {channel(h + 1.0 / 3.0), channel(h), channel(h - 1.0 / 3.0)};
}

// What v must hold depends on the step: encoded srgb for Hsl, Hwb and Scale255, XYZ-D50 for Lab
// and Lch, and LMS before the cube root for Oklab and Oklch.
Triple to_polar_space(Triple v, FinishStep step) {
    switch (step) {
        case FinishStep::None:
            return v;
        case FinishStep::Hsl:
            return srgb_to_hsl(v.a, v.b, v.c);
        case FinishStep::Hwb: {
            if (std::isnan(v.a) || std::isnan(v.b) || std::isnan(v.c)) {
                double n = std::nan("");
                return {n, n, n};
            }
            // The hue as for hsl, without the negative-saturation turn.
            double max = std::max({v.a, v.b, v.c}), min = std::min({v.a, v.b, v.c});
            double d = max - min, h = 0;
            if (max != min) {
                if (max == v.a)
                    h = 60.0 * (v.b - v.c) / d + 360.0;
                else if (max == v.b)
                    h = 60.0 * (v.c - v.a) / d + 120.0;
                else
                    h = 60.0 * (v.a - v.b) / d + 240.0;
            }
            // Whiteness is the lowest channel and blackness the distance of the highest from 1:
            // (0.8, 0.4, 0.2) gives hue 20, whiteness 20 and blackness 20.
            return {wrap_hue(h), 100.0 * min, 100.0 - 100.0 * max};
        }
        case FinishStep::Scale255:
            return {v.a * 255.0, v.b * 255.0, v.c * 255.0};
        case FinishStep::Lab:
            return xyz_d50_to_lab(v);
        case FinishStep::Lch:
            return to_polar(xyz_d50_to_lab(v));
        case FinishStep::Oklab:
            return lms_to_oklab(v);
        case FinishStep::Oklch:
            return to_polar(lms_to_oklab(v));
    }
    return v;
}

// The source must become linear light through decode alone. Lab, lch, oklab and oklch do not, so
// convert_to_space sends them through their own functions.
Triple convert_via_matrix(Triple v, ColorSpace source, ColorSpace target) {
    if (source == ColorSpace::XyzD50 && (target == ColorSpace::Lab || target == ColorSpace::Lch))
        return to_polar_space(v, info(target).finish);
    return from_node(info(source).node, decode(source, v), target);
}

// Takes srgb with 1 as full. The targets built on srgb are answered directly, which avoids the
// rounding of decoding to linear light and encoding again.
Triple convert_from_srgb(Triple v, ColorSpace target) {
    switch (target) {
        case ColorSpace::Rgb:
            return {v.a * 255.0, v.b * 255.0, v.c * 255.0};
        case ColorSpace::Hsl:
            return to_polar_space(v, FinishStep::Hsl);
        case ColorSpace::Hwb:
            return to_polar_space(v, FinishStep::Hwb);
        case ColorSpace::Srgb:
            return v;
        case ColorSpace::SrgbLinear:
            return {srgb_to_linear(v.a), srgb_to_linear(v.b), srgb_to_linear(v.c)};
        default:
            return convert_via_matrix(v, ColorSpace::Srgb, target);
    }
}

// Lab is defined on XYZ-D50, so its route joins the matrices at node 6, and lch needs only the
// polar form.
Triple convert_from_lab(Triple v, ColorSpace target) {
    if (target == ColorSpace::Lab) return v;
    if (target == ColorSpace::Lch) return to_polar(v);
    Triple xyz = lab_to_xyz_d50(v);
    if (target == ColorSpace::XyzD50) return xyz;
    return from_node(6, xyz, target);
}

Triple convert_from_oklab(Triple v, ColorSpace target) {
    if (target == ColorSpace::Oklch) return to_polar(v);
    Triple lms = multiply(kOklabToLms, v);
    // Undoes the cube root. An exponent of exactly 3 keeps the sign of a negative base, so
    // signed_pow is not needed.
    lms = {std::pow(lms.a, 3.0), std::pow(lms.b, 3.0), std::pow(lms.c, 3.0)};
    // Reached when oklch is converted to oklab: the values go through LMS and back, so they can
    // differ from the plain rectangular form in the last digits.
    if (target == ColorSpace::Oklab) return lms_to_oklab(lms);
    return from_node(7, lms, target);
}

ColorRecord convert_to_space(const ColorRecord& record, ColorSpace target) {
    // An unchanged space keeps its channels exactly, missing ones included; the checks for a
    // powerless hue below do not run.
    if (record.space == target) return record;
    // Missing channels count as 0 in the arithmetic only; record.channels is consulted again below
    // to restore them.
    Triple v{record.channels[0].value_or(0), record.channels[1].value_or(0),
             record.channels[2].value_or(0)};
    Triple out;
    switch (record.space) {
        case ColorSpace::Rgb:
            out = convert_from_srgb({v.a / 255.0, v.b / 255.0, v.c / 255.0}, target);
            break;
        case ColorSpace::Hsl: {
            Triple s = hsl_to_srgb(v.a, v.b, v.c);
            out = convert_from_srgb(s, target);
            break;
        }
        case ColorSpace::Hwb: {
            Triple s = hwb_to_srgb(v.a, v.b, v.c);
            out = convert_from_srgb(s, target);
            break;
        }
        case ColorSpace::Srgb:
            out = convert_from_srgb(v, target);
            break;
        case ColorSpace::Lab:
            out = convert_from_lab(v, target);
            break;
        case ColorSpace::Lch: {
            Triple lab = to_rect(v);
            out = target == ColorSpace::Lab ? lab : convert_from_lab(lab, target);
            break;
        }
        case ColorSpace::Oklab:
            out = convert_from_oklab(v, target);
            break;
        case ColorSpace::Oklch:
            out = convert_from_oklab(to_rect(v), target);
            break;
        // Covers the spaces whose channels decode straight to linear light, such as display-p3,
        // prophoto-rgb and xyz.
        default:
            out = convert_via_matrix(v, record.space, target);
            break;
    }

    ColorRecord result;
    result.space = target;
    result.alpha = record.alpha;
    const double values[3] = {out.a, out.b, out.c};
    const SpaceInfo& from = info(record.space);
    const SpaceInfo& to = info(target);
    bool missing[3] = {false, false, false};
    // A missing channel carries over to the target channel of the same category, whatever its
    // position: a missing hue in lch, index 2, makes the hue of hsl, index 0, missing. Without a
    // counterpart in the target it stays the number computed from 0.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!record.channels[j] && from.categories[j] == to.categories[i]) missing[i] = true;
    // Beyond the carried channels, some results have no meaning of their own: a grey has no hue.
    // The tests are fuzzy because rounding rarely leaves an exact zero.
    switch (target) {
        case ColorSpace::Hsl:
            if (fuzzy_zero(values[1])) missing[0] = true;
            break;
        case ColorSpace::Hwb: {
            double sum = values[1] + values[2];
            // At 100 or more the colour is grey, as hwb_to_srgb treats it.
            if (sum >= 100 || value::fuzzy_equals(sum, 100)) missing[0] = true;
            break;
        }
        case ColorSpace::Lch:
        case ColorSpace::Oklch:
            if (fuzzy_zero(values[1])) missing[2] = true;
            break;
        case ColorSpace::Lab:
            // Only for lch to lab: at zero or missing lightness the colour is black, so a and b
            // are dropped.
            if (record.space == ColorSpace::Lch && (missing[0] || fuzzy_zero(values[0])))
                missing[1] = missing[2] = true;
            break;
        default:
            break;
    }
    // Only present channels are written, so the number computed for a missing one is discarded.
    for (int i = 0; i < 3; ++i)
        if (!missing[i]) result.channels[i] = values[i];
    return result;
}

}  // namespace lirra::builtins::colorspace
