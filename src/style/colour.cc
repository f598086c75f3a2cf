/*
 * Turns a decimal colour string into a colour that the profile can show. Under a 16-colour
 * profile, an index from 16 up is expanded to RGB, converted through linear light, XYZ and CIELUV
 * to HSLuv, and compared with the sixteen basic colours. Saturation is the chroma relative to the
 * largest one the gamut allows at that lightness and hue. The functions share only constant
 * tables.
 */
#include "colour.h"

#include <cmath>
#include <limits>

namespace lslink::style {

namespace {

constexpr std::array<std::array<std::uint8_t, 3>, 16> kBasicColours = {{
    {0x00, 0x00, 0x00},
    {0x80, 0x00, 0x00},
    {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80},
    {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80},
    {0xc0, 0xc0, 0xc0},
    {0x80, 0x80, 0x80},
    {0xff, 0x00, 0x00},
    {0x00, 0xff, 0x00},
    {0xff, 0xff, 0x00},
    {0x00, 0x00, 0xff},
    {0xff, 0x00, 0xff},
    {0x00, 0xff, 0xff},
    {0xff, 0xff, 0xff},
}};
constexpr std::array<std::uint8_t, 6> kCubeLevels = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};

// D65 white point.
constexpr double kWhiteX = 0.95045592705167;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.089057750759878;

// Linear sRGB to XYZ, the inverse of the matrix below, as HSLuv defines them.
constexpr double kToXyz[3][3] = {
    {0.41239079926595, 0.35758433938387, 0.18048078840183},
    {0.21263900587151, 0.71516867876775, 0.072192315360733},
    {0.019330818715591, 0.11919477979462, 0.95053215224966},
};
// XYZ to linear sRGB, whose rows bound the gamut in HSLuv.
constexpr double kToRgb[3][3] = {
    {3.2409699419045214, -1.5373831775700935, -0.49861076029300328},
    {-0.96924363628087983, 1.8759675015077207, 0.041555057407175613},
    {0.055630079696993609, -0.20397695888897657, 1.0569715142428786},
};
// Slope and limit of the linear part of CIE lightness near black. The two parts meet at lightness
// 8, which is kEpsilon times kKappa.
constexpr double kKappa = 903.2962962962963;
constexpr double kEpsilon = 0.0088564516790356308;

double linearChannel(std::uint8_t byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void chromaticity(double x, double y, double z, double& u, double& v) {
    const double denominator = x + 15.0 * y + 3.0 * z;
    if (denominator == 0.0) {
        u = v = 0.0;
        return;
    }
    u = 4.0 * x / denominator;
    v = 9.0 * y / denominator;
}

// The largest chroma inside the sRGB gamut at lightness l (0-100) and hue h.
double maxChroma(double l, double h) {
    // Undoes the lightness formula to get relative luminance; 1560896 is 116 cubed. At l = 50 this
    // is 66 cubed over 1560896, about 0.184.
    const double sub1 = std::pow(l + 16.0, 3.0) / 1560896.0;
    const double sub2 = sub1 > kEpsilon ? sub1 : l / kKappa;
    const double theta = h / 360.0 * 2.0 * M_PI;
    double shortest = std::numeric_limits<double>::max();
    // A channel at 0 or at 1 is a straight line in the u, v plane, so three rows and two bounds
    // give the six lines that enclose the gamut.
    for (const auto& row : kToRgb) {
        for (int bound = 0; bound < 2; ++bound) {
            const double top1 = (284517.0 * row[0] - 94839.0 * row[2]) * sub2;
            const double top2 =
                (838422.0 * row[2] + 769860.0 * row[1] + 731718.0 * row[0]) * l * sub2 -
                769860.0 * bound * l;
            const double bottom = (632260.0 * row[2] - 126452.0 * row[1]) * sub2 + 126452.0 * bound;
            const double slope = top1 / bottom;
            const double intercept = top2 / bottom;
            // Distance to the line along the hue's ray. A negative one lies behind the origin, and
            // a parallel line gives an infinity or NaN; neither passes the test below.
            const double length = intercept / (std::sin(theta) - slope * std::cos(theta));
            if (length > 0.0 && length < shortest)
                shortest = length;
        }
    }
    return shortest;
}

double clamp01(double value) {
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

} // namespace

// The index must be 0-255, as nothing is checked here. Index 63 is 47 in the cube, 1, 1, 5 in base
// 6, so 0x5f, 0x5f, 0xff; the greys run from 8 at 232 to 238 at 255.
std::array<std::uint8_t, 3> paletteRgb(int index) {
    if (index < 16)
        return kBasicColours[static_cast<std::size_t>(index)];
    if (index < 232) {
        const int cube = index - 16;
        return {kCubeLevels[static_cast<std::size_t>(cube / 36)],
                kCubeLevels[static_cast<std::size_t>(cube / 6 % 6)],
                kCubeLevels[static_cast<std::size_t>(cube % 6)]};
    }
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

Hsluv toHsluv(std::array<std::uint8_t, 3> rgb) {
    const double r = linearChannel(rgb[0]);
    const double g = linearChannel(rgb[1]);
    const double b = linearChannel(rgb[2]);
    const double x = kToXyz[0][0] * r + kToXyz[0][1] * g + kToXyz[0][2] * b;
    const double y = kToXyz[1][0] * r + kToXyz[1][1] * g + kToXyz[1][2] * b;
    const double z = kToXyz[2][0] * r + kToXyz[2][1] * g + kToXyz[2][2] * b;

    // CIELUV on the scale where lightness runs from 0 to 1.
    const double relativeY = y / kWhiteY;
    const double lightness =
        relativeY <= kEpsilon ? relativeY * kKappa / 100.0 : 1.16 * std::cbrt(relativeY) - 0.16;
    double uPrime, vPrime, uWhite, vWhite;
    chromaticity(x, y, z, uPrime, vPrime);
    chromaticity(kWhiteX, kWhiteY, kWhiteZ, uWhite, vWhite);
    const double u = 13.0 * lightness * (uPrime - uWhite);
    const double v = 13.0 * lightness * (vPrime - vWhite);

    const double chroma = std::sqrt(u * u + v * v);
    double hue = 0.0;
    // Greys have u and v near zero, where the angle would be noise, and keep hue 0. Adding 360
    // before fmod moves negative angles into range: -90 becomes 270.
    if (std::fabs(v - u) > 1e-4 && std::fabs(u) > 1e-4)
        hue = std::fmod(std::atan2(v, u) * 180.0 / M_PI + 360.0, 360.0);

    const double l = lightness * 100.0;
    double s = 0.0;
    // At black and white the gamut shrinks to a point, leaving no chroma to divide by, so
    // saturation stays 0. The first factor of 100 brings chroma to the 0-100 lightness scale that
    // maxChroma uses.
    if (l <= 99.9999999 && l >= 0.00000001)
        s = chroma * 100.0 / maxChroma(l, hue) * 100.0;
    return {hue, clamp01(s / 100.0), clamp01(l / 100.0)};
}

// Hue can weigh most: a difference near 360 degrees counts almost 3.6, while saturation and
// lightness count at most 1 each.
double hsluvDistance(const Hsluv& a, const Hsluv& b) {
    // The hue difference is not wrapped at 360 degrees.
    const double dh = (a.h - b.h) / 100.0;
    const double ds = a.s - b.s;
    const double dl = a.l - b.l;
    return std::sqrt(dh * dh + ds * ds + dl * dl);
}

int nearestBasicColour(int paletteIndex) {
    const Hsluv target = toHsluv(paletteRgb(paletteIndex));
    double best = std::numeric_limits<double>::max();
    int nearest = 0;
    for (int basic = 0; basic < 16; ++basic) {
        const double distance =
            hsluvDistance(target, toHsluv(kBasicColours[static_cast<std::size_t>(basic)]));
        if (distance < best) {
            best = distance;
            nearest = basic;
        }
    }
    return nearest;
}

Colour convertColour(std::string_view colourString, Profile profile) {
    if (colourString.empty() || profile == Profile::NoColour)
        return {};
    int value = 0;
    for (char c : colourString) {
        if (c < '0' || c > '9')
            return {};
        // The limit is tested after each digit, so a long string cannot overflow the int. Leading
        // zeros are accepted: "007" is 7.
        value = value * 10 + (c - '0');
        if (value > 255)
            return {};
    }
    if (value < 16)
        return {Colour::Kind::Basic, value};
    if (profile == Profile::Colour16)
        return {Colour::Kind::Basic, nearestBasicColour(value)};
    return {Colour::Kind::Palette, value};
}

} // namespace lslink::style
