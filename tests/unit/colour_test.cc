#include "style/colour.h"

#include <gtest/gtest.h>

using namespace lslink::style;

namespace {

void expectHsluv(int index, double h, double s, double l) {
    const Hsluv got = toHsluv(paletteRgb(index));
    EXPECT_NEAR(got.h, h, 0.005) << "palette " << index;
    EXPECT_NEAR(got.s, s, 0.0005) << "palette " << index;
    EXPECT_NEAR(got.l, l, 0.0005) << "palette " << index;
}

TEST(Palette, ReferenceValues) {
    using Rgb = std::array<std::uint8_t, 3>;
    EXPECT_EQ(paletteRgb(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(paletteRgb(7), (Rgb{0xc0, 0xc0, 0xc0}));
    EXPECT_EQ(paletteRgb(8), (Rgb{0x80, 0x80, 0x80}));
    EXPECT_EQ(paletteRgb(12), (Rgb{0, 0, 0xff}));
    EXPECT_EQ(paletteRgb(16), (Rgb{0, 0, 0}));
    EXPECT_EQ(paletteRgb(63), (Rgb{0x5f, 0x5f, 0xff}));
    EXPECT_EQ(paletteRgb(203), (Rgb{0xff, 0x5f, 0x5f}));
    EXPECT_EQ(paletteRgb(42), (Rgb{0x00, 0xd7, 0x87}));
    EXPECT_EQ(paletteRgb(231), (Rgb{0xff, 0xff, 0xff}));
    EXPECT_EQ(paletteRgb(232), (Rgb{8, 8, 8}));
    EXPECT_EQ(paletteRgb(255), (Rgb{0xee, 0xee, 0xee}));
}

// Reference values of the HSLuv colour space as published at hsluv.org (sRGB
// with the D65 white point; the definition that colour.cc follows), rounded
// to 0.01 of a degree for h and 0.001 for s and l.
TEST(Hsluv, ReportColoursAndBasicColours) {
    expectHsluv(63, 265.87, 1, 0.493);
    expectHsluv(203, 12.18, 1, 0.619);
    expectHsluv(42, 144.31, 1, 0.763);
    expectHsluv(196, 12.18, 1, 0.532);
    expectHsluv(33, 253.86, 1, 0.566);
    expectHsluv(9, 12.18, 1, 0.532);
    expectHsluv(10, 127.72, 1, 0.877);
    expectHsluv(12, 265.87, 1, 0.323);
    expectHsluv(4, 265.87, 1, 0.130);
    expectHsluv(1, 12.18, 1, 0.255);
}

TEST(Hsluv, GreysHaveNoHue) {
    for (int index : {0, 8, 15, 232, 244, 255})
        EXPECT_EQ(toHsluv(paletteRgb(index)).h, 0.0) << index;
    EXPECT_EQ(toHsluv(paletteRgb(0)).l, 0.0);
    EXPECT_NEAR(toHsluv(paletteRgb(15)).l, 1.0, 1e-9);
}

TEST(Hsluv, DistanceDoesNotWrapHue) {
    EXPECT_NEAR(hsluvDistance({359, 0.5, 0.5}, {1, 0.5, 0.5}), 3.58, 1e-12);
    const auto distance = [](int a, int b) {
        return hsluvDistance(toHsluv(paletteRgb(a)), toHsluv(paletteRgb(b)));
    };
    EXPECT_NEAR(distance(63, 12), 0.170, 0.0005);
    EXPECT_NEAR(distance(63, 4), 0.363, 0.0005);
    EXPECT_NEAR(distance(203, 9), 0.087, 0.0005);
    EXPECT_NEAR(distance(203, 1), 0.364, 0.0005);
    EXPECT_NEAR(distance(42, 10), 0.202, 0.0005);
    EXPECT_NEAR(distance(42, 2), 0.343, 0.0005);
    EXPECT_NEAR(distance(196, 9), 0.0, 1e-9);
    EXPECT_NEAR(distance(196, 1), 0.277, 0.0005);
    EXPECT_NEAR(distance(33, 12), 0.271, 0.0005);
    EXPECT_NEAR(distance(33, 4), 0.453, 0.0005);
}

TEST(NearestBasicColour, ReportColours) {
    EXPECT_EQ(nearestBasicColour(63), 12);
    EXPECT_EQ(nearestBasicColour(203), 9);
    EXPECT_EQ(nearestBasicColour(42), 10);
    EXPECT_EQ(nearestBasicColour(196), 9);
    EXPECT_EQ(nearestBasicColour(33), 12);
    // Exact copies of basic colours inside the cube and the ramp.
    EXPECT_EQ(nearestBasicColour(16), 0);
    EXPECT_EQ(nearestBasicColour(231), 15);
    EXPECT_EQ(nearestBasicColour(21), 12);
    for (int index = 16; index < 256; ++index) {
        const int nearest = nearestBasicColour(index);
        EXPECT_GE(nearest, 0);
        EXPECT_LT(nearest, 16);
    }
}

struct ConversionCase {
    const char* colour;
    Profile profile;
    Colour::Kind kind;
    int number;
};

TEST(ConvertColour, UnderEachProfile) {
    using K = Colour::Kind;
    using enum Profile;
    const ConversionCase cases[] = {
        {"63", TrueColour, K::Palette, 63},
        {"63", Colour256, K::Palette, 63},
        {"63", Colour16, K::Basic, 12},
        {"63", NoColour, K::None, 0},
        {"196", Colour16, K::Basic, 9},
        {"42", Colour16, K::Basic, 10},
        {"5", Colour16, K::Basic, 5},
        {"5", Colour256, K::Basic, 5},
        {"15", TrueColour, K::Basic, 15},
        {"0", Colour256, K::Basic, 0},
        {"255", Colour256, K::Palette, 255},
        // 16 is the first palette colour, not a basic one.
        {"16", Colour256, K::Palette, 16},
        {"16", Colour16, K::Basic, 0},
        {"", Colour256, K::None, 0},
        {"red", Colour256, K::None, 0},
        {"12a", Colour256, K::None, 0},
        {"-1", Colour256, K::None, 0},
        {"256", Colour256, K::None, 0},
        {"99999999999999999999", Colour256, K::None, 0},
        {"#ff0000", TrueColour, K::None, 0},
    };
    for (const ConversionCase& c : cases) {
        const Colour got = convertColour(c.colour, c.profile);
        EXPECT_EQ(got.kind, c.kind) << c.colour << " profile " << static_cast<int>(c.profile);
        if (c.kind != K::None) {
            EXPECT_EQ(got.number, c.number) << c.colour;
        }
    }
}

} // namespace
