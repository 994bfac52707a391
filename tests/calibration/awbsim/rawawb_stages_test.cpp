// The integer helpers both raw AWB models run: log2, table lookups, the power-of-two curves,
// the UV crossing test, the 3D-YUV test, the limit YUV and the float-to-register conversion.
#include "calibration/awbsim/rawawb_common.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Pins the integer helpers to hand-computed values, so a change in rounding, clamping or shift
// width shows as an exact mismatch and not as a small drift. Each test builds its own curves,
// regions or slots and shares no state with the others, so they can run in any order. Where a
// helper needs prepared data, the test prepares it first: the region tests pack slopes from the
// vertices before they use them, and the 3D-YUV tests fill a slot and read the intermediate values
// back from a record.
TEST(RawAwbLog2, FirstVersionValues)
{
    struct Case
    {
        uint16_t v;
        uint16_t log2;
    } cases[] = {{0, 58527}, {1023, 40953}, {1, 0}, {2, 4096}, {3, 6492}, {512, 36864}};
    for (const Case &c : cases)
        EXPECT_EQ(rawawb_log2_fixed(c.v, 16), c.log2) << c.v;
}

TEST(RawAwbLog2, V32Values)
{
    // Results carry 12 fraction bits: 2048 gives 11 x 4096 = 45056 and log2(3) = 1.58496 gives
    // 6492. Zero has no logarithm, and here it gives 0, where the first version gives 58527.
    struct Case
    {
        uint16_t v;
        uint16_t log2;
    } cases[] = {{0, 0}, {1, 0}, {4095, 49150}, {2048, 45056}, {3, 6492}};
    for (const Case &c : cases)
        EXPECT_EQ(rawawb_v32_log2_fixed(c.v), c.log2) << c.v;
}

TEST(RawAwbInterpPow2, EndsStepsAndRounding)
{
    const uint8_t x[6] = {0, 32, 64, 96, 128, 160};
    const uint16_t y[6] = {100, 200, 300, 400, 500, 600};
    EXPECT_EQ(rawawb_interp_pow2(x, y, 6, 0), 100);
    // Past the last x the curve holds its last value: 200 lies beyond 160.
    EXPECT_EQ(rawawb_interp_pow2(x, y, 6, 200), 600);
    // (31 x 100 + 16) >> 5 = 97, plus 200.
    EXPECT_EQ(rawawb_interp_pow2(x, y, 6, 63), 297);
    // Steps of 1 are the smallest power of two, with a shift of 0.
    const uint8_t steps1[3] = {10, 11, 12};
    const uint16_t ys1[3] = {5000, 7000, 9000};
    // Results are held to 4095, also at the ends.
    EXPECT_EQ(rawawb_interp_pow2(steps1, ys1, 3, 10), 4095);
    EXPECT_EQ(rawawb_interp_pow2(steps1, ys1, 3, 11), 4095);
    // 24 lies halfway between the curve points 16 and 32, so the weight runs from w[1] = 63 to
    // w[2] = 40. The exact middle, 51.5, comes out as 52.
    const uint8_t w[9] = {63, 63, 40, 40, 40, 40, 40, 40, 40};
    const uint8_t curve[9] = {0, 16, 32, 64, 96, 128, 160, 192, 224};
    // Falling weights: (8 x -23 + 8) >> 4 = -11, 63 - 11 = 52.
    EXPECT_EQ(rawawb_weight_interp_pow2(curve, w, 9, 24), 52);
}

TEST(RawAwbLumaBin, Bins)
{
    const uint8_t curve[9] = {0, 16, 32, 64, 96, 128, 160, 192, 224};
    EXPECT_EQ(rawawb_luma_bin(curve, false, 200), 0);
    EXPECT_EQ(rawawb_luma_bin(curve, true, 0), 0);
    // A value equal to a curve point belongs to the bin that starts there.
    EXPECT_EQ(rawawb_luma_bin(curve, true, 16), 1);
    EXPECT_EQ(rawawb_luma_bin(curve, true, 128), 5);
    // Nine points bound eight bins, so the last point, curve[8] = 224, still counts in bin 7.
    EXPECT_EQ(rawawb_luma_bin(curve, true, 224), 7);
    EXPECT_EQ(rawawb_luma_bin(curve, true, 255), 7);
}

TEST(RawAwbUvRegion, CrossingTest)
{
    RawAwbUvRegion square = {};
    // The fifth vertex repeats the first, so that edge 3 closes the outline.
    const uint16_t u[5] = {200, 320, 320, 200, 200}, v[5] = {200, 200, 320, 320, 200};
    std::copy(u, u + 5, square.u);
    std::copy(v, v + 5, square.v);
    // The point test takes the slopes as an argument, so they must be packed from the vertices
    // first.
    rawawb_pack_uv_slopes(&square);
    EXPECT_EQ(square.islope[0], kRawAwbFlatEdgeSlope); // equal v
    // The slope is du over dv: an upright edge has du 0 and slope 0, while a flat edge has dv 0,
    // cannot be divided and carries the marker value.
    EXPECT_EQ(square.islope[1], 0);
    EXPECT_EQ(square.islope[2], kRawAwbFlatEdgeSlope);
    // Four points miss the square, one on each side; (319, 201) sits one unit inside the corner
    // (320, 200).
    struct Case
    {
        int pu, pv;
        bool inside;
    } cases[] = {{256, 256, true}, {100, 256, false}, {400, 256, false}, {256, 100, false}, {256, 400, false},
                 {319, 201, true}};
    for (const Case &c : cases)
        EXPECT_EQ(rawawb_point_in_uv_region(square.u, square.v, square.islope, c.pu, c.pv), c.inside)
            << c.pu << "," << c.pv;
}

TEST(RawAwbUvRegion, SlopesRoundAwayFromZero)
{
    RawAwbUvRegion r = {};
    // Edge 0: du 10, dv 3 -> 3.333 x 1024 + 0.5 -> 3413; edge 1: du -10, dv 3 -> -3413.
    const uint16_t u[5] = {0, 10, 0, 0, 0}, v[5] = {0, 3, 6, 6, 0};
    std::copy(u, u + 5, r.u);
    std::copy(v, v + 5, r.v);
    rawawb_pack_uv_slopes(&r);
    EXPECT_EQ(r.islope[0], 3413);
    // The half has to follow the sign: -3413.33 + 0.5 would truncate to -3412.
    EXPECT_EQ(r.islope[1], -3413);
    EXPECT_EQ(r.islope[2], kRawAwbFlatEdgeSlope);
    EXPECT_EQ(r.islope[3], 0);
}

TEST(RawAwb3dYuv, DistanceAgainstInterpolatedThreshold)
{
    RawAwbYuvSlot slot = {};
    const uint8_t rotu[6] = {0, 32, 64, 96, 128, 160};
    const uint16_t th[6] = {100, 200, 300, 400, 500, 600};
    std::copy(rotu, rotu + 6, slot.rotu);
    std::copy(th, th + 6, slot.th);
    // The direction vector stays zero, so the projected point is P1 itself, and the distance comes
    // from the third component alone: 200 is within the threshold 297, 400 is not.
    slot.coor_x1[0] = slot.coor_x1[1] = slot.coor_x1[2] = 1000;
    yuvDetectResult_t record = {};
    const uint16_t near[3] = {1000, 1000, 1200};
    EXPECT_EQ(rawawb_3dyuv_test(slot, near, &record), 1);
    EXPECT_EQ(record.U_Interp, 63); // (1000 + 8) >> 4
    EXPECT_EQ(record.Th_Interp, 297);
    EXPECT_EQ(record.Distance, 200);
    const uint16_t far[3] = {1000, 1000, 1400};
    EXPECT_EQ(rawawb_3dyuv_test(slot, far, &record), 0);
    EXPECT_EQ(record.Distance, 400);
}

TEST(RawAwb3dYuv, ProjectionOntoTheLine)
{
    // Line along U from P1 = (1000, 2000, 500) with D = (64, 0, 0): the point (1640, 2000, 700)
    // projects to t = ((64 x 640) >> 6 + 2) >> 2 = 160, Q = P1 + (D x t) >> 4 = (1640, 2000, 500).
    RawAwbYuvSlot slot = {};
    slot.coor_x1[0] = 1000;
    slot.coor_x1[1] = 2000;
    slot.coor_x1[2] = 500;
    slot.vec_x21[0] = 64;
    slot.dis_x1x2 = 4;
    // A flat threshold of 300 keeps the curve lookup from affecting the result.
    for (int j = 0; j < 6; ++j) {
        slot.rotu[j] = uint8_t(j * 32);
        slot.th[j] = 300;
    }
    yuvDetectResult_t record = {};
    const uint16_t p[3] = {1640, 2000, 700};
    EXPECT_EQ(rawawb_3dyuv_test(slot, p, &record), 1);
    EXPECT_EQ(record.U_Interp, (1640 + 8) >> 4);
    EXPECT_EQ(record.Distance, 200);
    // A shift far past the product's width gives what a wide shifter gives.
    slot.dis_x1x2 = 255;
    EXPECT_EQ(rawawb_3dyuv_test(slot, p, &record), 1);
    // U_Interp follows the projected point and not the sample: with the offset shifted away it
    // falls back to P1's 1000, though the sample still has 1640.
    EXPECT_EQ(record.U_Interp, (1000 + 8) >> 4);
}

TEST(RawAwbLimitYuv, GreyAndColour)
{
    uint16_t out[3];
    rawawb_limit_yuv_v21(512, 512, 512, out);
    EXPECT_EQ(out[0], 128);
    EXPECT_EQ(out[1], 128);
    EXPECT_EQ(out[2], 128);
    // R 1023, G 0, B 0: Y = (38874 + 64) >> 7 = 304, U = ((-22506 + 64) >> 7) + 512 = 336,
    // V = ((65472 + 64) >> 7) + 512 = 1024, clipped to 1023.
    rawawb_limit_yuv_v21(1023, 0, 0, out);
    EXPECT_EQ(out[0], (304 + 2) >> 2);
    EXPECT_EQ(out[1], (336 + 2) >> 2);
    // (1023 + 2) >> 2 is 256, one more than 8 bits hold, so the result is clipped again.
    EXPECT_EQ(out[2], 255);
    // This version works at 12 bits, so mid grey stays 2048 and the top is 4095.
    rawawb_limit_yuv_v32(2048, 2048, 2048, out);
    EXPECT_EQ(out[0], 2048);
    EXPECT_EQ(out[1], 2048);
    EXPECT_EQ(out[2], 2048);
    rawawb_limit_yuv_v32(4095, 0, 0, out);
    EXPECT_EQ(out[2], 4095);
}

TEST(RawAwbRegisterFrom, TruncatesAndKeepsLowBits)
{
    // -15.5 truncates to -15, and 65536 - 15 = 65521.
    EXPECT_EQ(rawawb_register_from<uint16_t>(-15.5), 65521);
    EXPECT_EQ(rawawb_register_from<uint16_t>(70000.9), 70000 - 65536);
    EXPECT_EQ(rawawb_register_from<uint32_t>(-12.1), 4294967284u);
    EXPECT_EQ(rawawb_register_from<int16_t>(40000.0), int16_t(40000 - 65536));
    // C++ leaves a direct cast of NaN or of an out-of-range double to an integer undefined, so the
    // helper has to supply a fixed result.
    EXPECT_EQ(rawawb_register_from<uint8_t>(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(rawawb_register_from<int32_t>(1e30), 0);
    EXPECT_EQ(rawawb_rounded_register(-0.5f / 512.0f, 512.0), -1); // half away from zero
    EXPECT_EQ(rawawb_rounded_register(1.5f, 16.0), 24);
}

TEST(RawAwbInRect, SignedAndEmpty)
{
    EXPECT_TRUE(rawawb_in_rect(5, 5, 0, 0, 6, 6));
    // The far edge is exclusive: 5 is in, 6 is out.
    EXPECT_FALSE(rawawb_in_rect(6, 5, 0, 0, 6, 6));
    EXPECT_FALSE(rawawb_in_rect(0, 0, 0, 0, 0, 6));
    // A zero or negative extent contains no point, not even the rectangle's own origin.
    EXPECT_FALSE(rawawb_in_rect(0, 0, 0, 0, -3, 6));
    EXPECT_TRUE(rawawb_in_rect(-2, -2, -4, -4, 3, 3));
}
