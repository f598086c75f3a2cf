// Colour strings and their conversion under a colour profile: the xterm
// 256-colour palette, HSLuv coordinates, and the nearest of the sixteen basic
// colours for a palette colour on a 16-colour terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "profile.h"

namespace lslink::style {

struct Colour {
    enum class Kind { None, Basic, Palette };
    Kind kind = Kind::None;
    int number = 0; // 0-15 for a basic colour, 16-255 for a palette colour
};

// Decimal palette indices 0-255; anything else, 24-bit "#rrggbb" strings
// included, gives no colour.
Colour convertColour(std::string_view colourString, Profile profile);

std::array<std::uint8_t, 3> paletteRgb(int index);

struct Hsluv {
    double h; // degrees, [0, 360)
    double s; // [0, 1]
    double l; // [0, 1]
};
Hsluv toHsluv(std::array<std::uint8_t, 3> rgb);
double hsluvDistance(const Hsluv& a, const Hsluv& b);

// For palette index 16-255; the lower number wins a tie.
int nearestBasicColour(int paletteIndex);

} // namespace lslink::style
