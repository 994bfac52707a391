// The chroma-plane conversions: the worked values, the precision that makes
// them exact, and the grid points' reference table.
#include "labcolour.h"
#include "luttypes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lut3d;

namespace {

// Checks the colour conversions in both directions, single values and arrays, against worked
// numbers and then against the two shared 9 x 9 x 9 tables. The parameterised suites read input
// and expected output from one case type, and the plain tests cover what a tolerance would hide:
// exact zeros, the value of pi, the hue wrap and the array bounds. L runs from 0 to 100, a and b
// are the chroma plane in the same scale, RGB, saturation and lightness run from 0 to 1, and hue
// is in degrees.
struct Triple
{
    float x, y, z;
};

struct ConversionCase
{
    const char *name;
    Triple in;
    Triple out;
    // Absolute, and applied to all three components. Zero demands exact equality, so a case with 0
    // also guards the rounding of the conversion.
    float tolerance;
};

// GoogleTest prints a failing parameter through this operator. It has to be in the same namespace
// as the type to be found.
std::ostream &operator<<(std::ostream &os, const ConversionCase &c) { return os << c.name; }

class RgbToLabCases : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(RgbToLabCases, GivesTheListedLab)
{
    const ConversionCase &c = GetParam();
    float L, a, b;
    rgbToLab(c.in.x, c.in.y, c.in.z, &L, &a, &b);
    EXPECT_NEAR(L, c.out.x, c.tolerance);
    EXPECT_NEAR(a, c.out.y, c.tolerance);
    EXPECT_NEAR(b, c.out.z, c.tolerance);
}

// Sky, worked through: the maximum is 1 and the minimum 0.25, so lightness is 0.625 and saturation
// 0.75 / (2 - 1.25) = 1. The hue is 240 - 20 = 220 degrees, hence a = 100 cos 220 = -76.6044 and b
// = 100 sin 220 = -64.2788.
INSTANTIATE_TEST_SUITE_P(Lut3dLab, RgbToLabCases,
                         ::testing::Values(ConversionCase{"red", {1, 0, 0}, {50, 100, 0}, 0},
                                           ConversionCase{"green", {0, 1, 0}, {50, -50, 86.6025f}, 5e-4f},
                                           ConversionCase{"blue", {0, 0, 1}, {50, -50, -86.6026f}, 5e-4f},
                                           ConversionCase{"grey", {0.5f, 0.5f, 0.5f}, {50, 0, 0}, 0},
                                           ConversionCase{"white", {1, 1, 1}, {100, 0, 0}, 0},
                                           ConversionCase{"black", {0, 0, 0}, {0, 0, 0}, 0},
                                           ConversionCase{"sky", {0.25f, 0.5f, 1}, {62.5f, -76.6044f, -64.2788f}, 5e-4f}));

class LabToRgbCases : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(LabToRgbCases, GivesTheListedRgb)
{
    const ConversionCase &c = GetParam();
    float r, g, b;
    labToRgb(c.in.x, c.in.y, c.in.z, &r, &g, &b);
    EXPECT_NEAR(r, c.out.x, c.tolerance);
    EXPECT_NEAR(g, c.out.y, c.tolerance);
    EXPECT_NEAR(b, c.out.z, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Lut3dLab, LabToRgbCases,
    ::testing::Values(ConversionCase{"grey", {50, 0, 0}, {0.5f, 0.5f, 0.5f}, 0},
                      // Exactly zero blue: the hue wrap is taken in double precision.
                      ConversionCase{"red", {50, 100, 0}, {1, 0, 0}, 0},
                      ConversionCase{"cyan", {50, -100, 0}, {0, 1, 1}, 1e-6f},
                      ConversionCase{"yellowish", {50, 0, 100}, {0.500004f, 1, 0}, 1e-6f},
                      ConversionCase{"dark red", {25, 50, 0}, {0.375f, 0.125f, 0.125f}, 1e-6f},
                      ConversionCase{"light", {75, 0, 50}, {0.750001f, 0.875f, 0.625f}, 1e-6f},
                      // A chroma beyond 100 is accepted and limited to 0..1.
                      ConversionCase{"beyond", {50, 150, 0}, {1, 0, 0}, 0}));

// At hue 0 the blue channel lies a third of a turn behind red and wraps to about 0.666667, the
// very edge where a channel reaches its lower level. A wrap rounded slightly low would leave a
// trace of blue, so no tolerance is given.
TEST(Lut3dLab, RedHasNoBlueAtAll)
{
    float r, g, b;
    labToRgb(50, 100, 0, &r, &g, &b);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(g, 0.0f);
}

TEST(Lut3dLab, HueOfTheAxes)
{
    float h, s, l;
    // The angle of (0, -100) is -90 degrees, which has to come back as 270.
    labToHsl(50, 0, -100, &h, &s, &l);
    EXPECT_NEAR(h, 270.0f, 1e-3f);
    EXPECT_NEAR(s, 1.0f, 1e-6f);
    labToHsl(50, -100, 0, &h, &s, &l);
    EXPECT_NEAR(h, 180.0f, 1e-3f);
    // A neutral colour has no angle. Hue and saturation must be plain zeros here.
    labToHsl(50, 0, 0, &h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(l, 0.5f);
}

// With pi as 3.141593, 90 degrees becomes 1.5707965 radians, about 1.73e-7 past the quarter turn,
// so a is 100 times that and negative. A more exact pi falls outside the tolerance, so replacing
// the constant fails here.
TEST(Lut3dLab, PiIsTakenAsSixDecimals)
{
    float L, a, b;
    hslToLab(90, 1, 0.5f, &L, &a, &b);
    EXPECT_LT(a, 0.0f);
    EXPECT_NEAR(a, -0.0000173f, 2e-6f);
    EXPECT_EQ(b, 100.0f);
}

TEST(Lut3dLab, ArrayFormsClearThenConvertEachValue)
{
    const float h[3] = {0, 120, 240}, s[3] = {1, 1, 1}, l[3] = {0.5f, 0.5f, 0.5f};
    // The 9 lies outside 0..1, so a value left unwritten shows up. The fourth element stands just
    // past the count given to the call.
    float r[4] = {9, 9, 9, 9}, g[4] = {9, 9, 9, 9}, b[4] = {9, 9, 9, 9};
    hslToRgb(h, s, l, r, g, b, 3);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(g[1], 1.0f);
    EXPECT_EQ(b[2], 1.0f);
    EXPECT_EQ(r[3], 9.0f); // past the count: untouched
    float hh[3], ss[3], ll[3];
    rgbToHsl(r, g, b, hh, ss, ll, 3);
    EXPECT_NEAR(hh[1], 120.0f, 1e-3f);
    EXPECT_NEAR(hh[2], 240.0f, 1e-3f);
}

// The arguments are the position on the hue circle as a fraction of a turn, then the lower and the
// upper level. The result rises over the first sixth, stays high to one half, falls until two
// thirds and stays low after that.
TEST(Lut3dLab, HueChannelRegions)
{
    EXPECT_FLOAT_EQ(hueToRgbChannel(0.1f, 0.0f, 1.0f), 0.6f);
    EXPECT_EQ(hueToRgbChannel(0.3f, 0.2f, 0.8f), 0.8f);
    // This gives about 0.400002, not 0.4. The comparison is tight enough to tell 0.666667 from a
    // true two thirds.
    EXPECT_FLOAT_EQ(hueToRgbChannel(0.6f, 0.0f, 1.0f), float(6.0 * (0.666667 - double(0.6f))));
    EXPECT_EQ(hueToRgbChannel(0.9f, 0.2f, 0.8f), 0.2f);
    // Below 1e-5 wraps up by one, above 1 down by one.
    EXPECT_EQ(hueToRgbChannel(-0.7f, 0.2f, 0.8f), 0.8f);
    EXPECT_EQ(hueToRgbChannel(1.3f, 0.2f, 0.8f), 0.8f);
}

TEST(Lut3dLab, ReferenceChromaTableMatchesRgbToLabAtEveryGridPoint)
{
    const ChromaTable &t = referenceChromaTable();
    for (int j = 0; j < kEntries; ++j) {
        // R runs fastest, then G, then B: entry 100 is r 1, g 2, b 1, since 1 + 2 * 9 + 81 = 100.
        const int r = j % 9, g = (j / 9) % 9, b = j / 81;
        float L, a, bb;
        rgbToLab(r / 8.0f, g / 8.0f, b / 8.0f, &L, &a, &bb);
        EXPECT_NEAR(t.L[j], L, 2e-4f) << j;
        EXPECT_NEAR(t.a[j], a, 2e-4f) << j;
        EXPECT_NEAR(t.b[j], bb, 2e-4f) << j;
    }
    // Entry 8 is r 8, g 0, b 0, pure red, and must be exact where the loop allows a small
    // difference.
    EXPECT_EQ(t.L[8], 50.0f);
    EXPECT_EQ(t.a[8], 100.0f);
    EXPECT_EQ(t.b[8], 0.0f);
}

// R and B hold 10-bit values and G 12-bit ones, each k / 8 of full scale rounded to nearest: 5 *
// 1023 / 8 = 639.375 gives 639, and 4 * 4095 / 8 = 2047.5 gives 2048. The fixed indices differ per
// channel to show that a channel follows its own axis alone.
TEST(Lut3dLab, IdentityLutValues)
{
    const Lut &id = identityLut();
    const int rb[9] = {0, 128, 256, 384, 512, 639, 767, 895, 1023};
    const int g[9] = {0, 512, 1024, 1536, 2048, 2559, 3071, 3583, 4095};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(id.r[entryIndex(k, 3, 5)], rb[k]);
        EXPECT_EQ(id.g[entryIndex(2, k, 7)], g[k]);
        EXPECT_EQ(id.b[entryIndex(1, 0, k)], rb[k]);
    }
}

} // namespace
