// The two appliers and the picture rearrangements.
#include "lutapply.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lut3d;

namespace {

// Tests the 10-bit integer applier and the 8-bit float applier on small pictures, then the flips
// and quarter turns. Expected values come from the identity LUT, whose rounding is part of the
// contract, or from tables that vary along one axis, where the result can be worked out by hand.
// The helper here runs the 10-bit applier over the identity and expects a return of 0 in all its
// modes. It treats the samples as one row of pixels, so it must be given whole triples. The 10-bit
// samples are ordered B, G, R.
std::vector<uint16_t> applyIdentity10(std::vector<uint16_t> px, bool bypass = false, bool enable = true)
{
    const Lut &id = identityLut();
    std::vector<uint16_t> out(px.size(), 0);
    EXPECT_EQ(apply_lut3d(px.data(), out.data(), int(px.size() / 3), 1, id.r.data(), id.g.data(), id.b.data(),
                          bypass, enable, 10),
              0);
    return out;
}

// The last cell starts at 896 and holds 895 to 1023 for B and R, so 1023 gives 895 + 127 = 1022. G
// gives 3583 + 508 = 4091, and a quarter of that, 1022.75, rounds to 1023. Mid grey 512 falls on a
// grid point and is exact.
TEST(Lut3dApply, TenBitIdentity)
{
    // B, G, R per pixel.
    EXPECT_EQ(applyIdentity10({0, 0, 0, 512, 512, 512}), (std::vector<uint16_t>{0, 0, 0, 512, 512, 512}));
    // 1023 loses one step on the 10-bit tables; G keeps it on its 12-bit table.
    EXPECT_EQ(applyIdentity10({1023, 1023, 1023}), (std::vector<uint16_t>{1022, 1023, 1022}));
    // A loaded 8-bit white.
    EXPECT_EQ(applyIdentity10({1020, 1020, 1020}), (std::vector<uint16_t>{1019, 1020, 1019}));
}

// Bypass on and enable off each have to copy the samples. The 1000 and the 1023 would both lose a
// step in the identity LUT, so an unchanged result shows that it was skipped.
TEST(Lut3dApply, BypassAndDisableCopy)
{
    const std::vector<uint16_t> px = {7, 300, 1000, 1023, 1, 77};
    EXPECT_EQ(applyIdentity10(px, true, true), px);
    EXPECT_EQ(applyIdentity10(px, false, false), px);
}

TEST(Lut3dApply, SourceMayBeTheDestination)
{
    Lut lut = identityLut();
    for (int j = 0; j < kEntries; ++j)
        lut.r[j] = uint16_t(1023 - lut.r[j]); // R inverted
    std::vector<uint16_t> a = {100, 200, 300, 900, 10, 1000};
    std::vector<uint16_t> b(a.size());
    // The call with a separate destination comes first, because the second one overwrites its own
    // input.
    apply_lut3d(a.data(), b.data(), 2, 1, lut.r.data(), lut.g.data(), lut.b.data(), false, true, 10);
    apply_lut3d(a.data(), a.data(), 2, 1, lut.r.data(), lut.g.data(), lut.b.data(), false, true, 10);
    EXPECT_EQ(a, b);
    // The third sample is R, the inverted channel: 300 lies 44 steps into the cell from 767 down
    // to 639, giving 723.
    EXPECT_EQ(b[2], 1023 - 300);
}

TEST(Lut3dApply, TableLinearAlongOneAxisFollowsThatSampleOnly)
{
    // Every output depends on b alone: out = b scaled, on all three channels.
    Lut lut;
    // The entry index is split as j / 81 to get the B position, 0 to 8. G gets steps of 512
    // because its table has 12 bits, so all three outputs end on the same 10-bit scale.
    for (int j = 0; j < kEntries; ++j) {
        const int b = j / 81;
        lut.r[j] = uint16_t(b * 128);
        lut.g[j] = uint16_t(b * 512);
        lut.b[j] = uint16_t(b * 128);
    }
    // 300, for example, lies 44 steps past grid point 2: 256 + 44 = 300. The other two samples
    // move in opposite directions, so their place within the cell changes and must not affect the
    // result.
    for (int bsample : {0, 64, 128, 300, 640, 896}) {
        for (int other : {0, 333, 1000}) {
            const std::vector<uint16_t> px = {uint16_t(bsample), uint16_t(other), uint16_t(1023 - other)};
            std::vector<uint16_t> out(3);
            apply_lut3d(px.data(), out.data(), 1, 1, lut.r.data(), lut.g.data(), lut.b.data(), false, true, 10);
            EXPECT_EQ(out[0], bsample) << bsample << " " << other;
            EXPECT_EQ(out[1], bsample) << bsample << " " << other;
            EXPECT_EQ(out[2], bsample) << bsample << " " << other;
        }
    }
}

// A sample x comes out as x * 255 / 256 with the fraction dropped: 1 gives 0.996 and so 0, 128
// gives 127.5 and so 127, and 255 gives 254.004 and so 254.
TEST(Lut3dApply, EightBitIdentityRoundsDown)
{
    const std::vector<float> planes = floatPlanes(identityLut());
    const std::vector<uint8_t> px = {0, 0, 0, 1, 1, 1, 128, 128, 128, 255, 255, 255};
    std::vector<uint8_t> out(px.size());
    apply_lut3d_rgb8(px.data(), out.data(), 4, 1, 9, 9, 9, planes.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 127, 127, 127, 254, 254, 254}));
}

TEST(Lut3dApply, EightBitTableLinearAlongOneAxis)
{
    // Outputs from G alone (0..1 along the g axis).
    std::vector<float> planes(3 * kEntries);
    for (int j = 0; j < kEntries; ++j) {
        const float g = float((j / 9) % 9) / 8.0f;
        // The planes lie one after another, kEntries values each, and all three get the same
        // table.
        planes[j] = planes[kEntries + j] = planes[2 * kEntries + j] = g;
    }
    for (int g : {0, 32, 100, 224, 250}) {
        // G is the middle sample. The outer two are fixed at unrelated values that must not show
        // in the output.
        const std::vector<uint8_t> px = {200, uint8_t(g), 17};
        std::vector<uint8_t> out(3);
        apply_lut3d_rgb8(px.data(), out.data(), 1, 1, 9, 9, 9, planes.data());
        // The cells are 32 wide: x/256*255 rounded down, within one step.
        const int expected = g * 255 / 256;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(out[ch], expected, 1) << g << " " << ch;
        // Equal tables must give equal outputs, even where the value itself may be one step off.
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(out[1], out[2]);
    }
}

TEST(Lut3dApply, EightBitInPlace)
{
    const std::vector<float> planes = floatPlanes(identityLut());
    std::vector<uint8_t> a = {10, 200, 90, 255, 0, 3};
    std::vector<uint8_t> b(a.size());
    apply_lut3d_rgb8(a.data(), b.data(), 2, 1, 9, 9, 9, planes.data());
    apply_lut3d_rgb8(a.data(), a.data(), 2, 1, 9, 9, 9, planes.data());
    EXPECT_EQ(a, b);
}

// A 3 x 2 picture of one-sample pixels 0..5, row by row:
//   0 1 2
//   3 4 5
struct TurnCase
{
    const char *name;
    Turn turn;
    int width, height;
    // First sample of the output pixels, row by row in the turned size.
    std::vector<uint8_t> expected;
};

std::ostream &operator<<(std::ostream &os, const TurnCase &c) { return os << c.name; }

class Turns : public ::testing::TestWithParam<TurnCase>
{
};

// Checks the reported size and the pixel order separately, since a quarter turn swaps width and
// height.
TEST_P(Turns, RearrangeAThreeByTwoPicture)
{
    const TurnCase &c = GetParam();
    // Two channels a pixel, to show the order inside a pixel is kept.
    std::vector<uint8_t> px;
    for (uint8_t v = 0; v < 6; ++v) {
        px.push_back(v);
        px.push_back(uint8_t(100 + v));
    }
    int w, h;
    turnedSize(3, 2, c.turn, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    const std::vector<uint8_t> out = rearranged(px.data(), 3, 2, 2, c.turn);
    std::vector<uint8_t> first, second;
    // Splits the two channels again. The second must still be the first plus 100, which fails if a
    // turn moves single samples instead of whole pixels.
    for (size_t i = 0; i < out.size(); i += 2) {
        first.push_back(out[i]);
        second.push_back(out[i + 1]);
    }
    EXPECT_EQ(first, c.expected);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(second[i], 100 + first[i]);
}

// In the right turn the first row is the old left column read from bottom to top, so it begins 3,
// 0.
INSTANTIATE_TEST_SUITE_P(Lut3dApply, Turns,
                         ::testing::Values(TurnCase{"flip_horizontal", Turn::FlipHorizontal, 3, 2, {2, 1, 0, 5, 4, 3}},
                                           TurnCase{"flip_vertical", Turn::FlipVertical, 3, 2, {3, 4, 5, 0, 1, 2}},
                                           // Left: the first row is the old rightmost column, top to bottom.
                                           TurnCase{"rotate_left", Turn::RotateLeft, 2, 3, {2, 5, 1, 4, 0, 3}},
                                           TurnCase{"rotate_right", Turn::RotateRight, 2, 3, {3, 0, 4, 1, 5, 2}}));

// Turning a one-pixel-wide column left makes it a row in the same order, so the buffer stays the
// same though the size changes. The vertical flip swaps the two triples and keeps the order inside
// them.
TEST(Lut3dApply, SixteenBitTurnsToo)
{
    const std::vector<uint16_t> px = {1, 2, 3, 4, 5, 6}; // 1 x 2, three samples
    EXPECT_EQ(rearranged(px.data(), 1, 2, 3, Turn::RotateLeft), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rearranged(px.data(), 1, 2, 3, Turn::FlipVertical), (std::vector<uint16_t>{4, 5, 6, 1, 2, 3}));
}

} // namespace
