// NV12 frames and the LUT-Info record.
#include "lutinfo.h"
#include "nv12.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace lut3d;

namespace {

// Builds a w by h NV12 frame of one colour. The whole buffer is filled with luma first, then
// everything from offset w * h on is overwritten with U, V pairs, one pair per 2 x 2 block. Both
// sides must be even, or the last pair would run past the end. 4 x 2 gives 12 bytes: 8 luma and
// two pairs.
std::vector<uint8_t> frame(int w, int h, uint8_t luma, uint8_t u, uint8_t v)
{
    std::vector<uint8_t> f(size_t(w) * h * 3 / 2, luma);
    for (size_t i = size_t(w) * h; i < f.size(); i += 2) {
        f[i] = u;
        f[i + 1] = v;
    }
    return f;
}

// Luma is limited range: 235 gives 255, 16 gives 0, and 5 lies below black and is held at 0. Grey
// 128 gives (128 - 16) * 255 / 219 = 130.4, so 130. The decoded pixels are stored B, G, R, then an
// alpha of 255.
TEST(Lut3dNv12, WhiteBlackAndAColour)
{
    struct Case
    {
        uint8_t y, u, v;
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {235, 128, 128, 255, 255, 255},
        {16, 128, 128, 0, 0, 0},
        {5, 128, 128, 0, 0, 0},
        // A red: the channels below 0 are limited to 0.
        {81, 90, 240, 0, 0, 254},
        {128, 128, 128, 130, 130, 130},
    };
    for (const Case &c : cases) {
        const auto f = frame(4, 2, c.y, c.u, c.v);
        std::vector<uint8_t> out(4 * 2 * 4, 0);
        decodeNv12ToRgb32(out.data(), 4, 2, f.data());
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(out[p * 4 + 0], c.b) << int(c.y);
            EXPECT_EQ(out[p * 4 + 1], c.g) << int(c.y);
            EXPECT_EQ(out[p * 4 + 2], c.r) << int(c.y);
            EXPECT_EQ(out[p * 4 + 3], 255);
        }
    }
}

TEST(Lut3dNv12, ChromaPairsBelongToTheirBlock)
{
    // 4 x 2: the left block grey, the right block blue-ish.
    std::vector<uint8_t> f = frame(4, 2, 128, 128, 128);
    // The chroma plane starts at 8 and a pair takes two bytes, so offset 10 is the U that columns
    // 2 and 3 share in both rows.
    f[8 + 2] = 240; // U of block 1
    std::vector<uint8_t> out(32);
    decodeNv12ToRgb32(out.data(), 4, 2, f.data());
    EXPECT_EQ(out[0], out[2]);     // pixel 0 grey
    EXPECT_GT(out[2 * 4], out[2 * 4 + 2]); // pixel 2: blue above red
    EXPECT_EQ(out[7 * 4], out[2 * 4]);     // pixel 7 (row 1, column 3) same block
}

TEST(Lut3dNv12, FrameChecks)
{
    EXPECT_TRUE(nv12FrameFits(4, 2, 12));
    EXPECT_TRUE(nv12FrameFits(4, 2, 100));
    EXPECT_FALSE(nv12FrameFits(4, 2, 11));  // short
    EXPECT_FALSE(nv12FrameFits(3, 2, 100)); // odd width
    EXPECT_FALSE(nv12FrameFits(4, 3, 100)); // odd height
    EXPECT_FALSE(nv12FrameFits(0, 2, 100));
    EXPECT_FALSE(nv12FrameFits(-4, 2, 100));
    EXPECT_TRUE(nv12FrameFits(8192, 8192, uint64_t(8192) * 8192 * 3 / 2));
    // The byte count is far more than enough here, so the refusal can come only from the
    // dimensions.
    EXPECT_FALSE(nv12FrameFits(8194, 8192, uint64_t(1) << 40)); // too large a picture
    // Sizes whose product overflows 32 bits.
    EXPECT_FALSE(nv12FrameFits(65536, 65536, uint64_t(1) << 40));
    // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits; the byte count has to be computed
    // in 64.
    EXPECT_EQ(nv12FrameBytes(65536, 65536), int64_t(65536) * 65536 * 3 / 2);
}

TEST(Lut3dLutInfo, LayoutAndRoundTrip)
{
    NodeGrid grid;
    grid.posX[nodeIndex(3, 4)] = 12.25;
    grid.posY[nodeIndex(3, 4)] = -7.5;
    const LutInfoRecord rec = lutInfoOf(grid);
    const std::vector<uint8_t> bytes = encodeLutInfo(rec);
    // 4 header bytes and two arrays of 33 * 33 floats: 4 + 2 * 4356 = 8716. The second array
    // therefore starts at 4360, and node (3, 4) sits at float 103 of each.
    ASSERT_EQ(bytes.size(), 8716u);
    EXPECT_EQ(bytes[0], 8);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 9);
    float a, b;
    std::memcpy(&a, bytes.data() + 4 + (3 * 33 + 4) * 4, 4);
    std::memcpy(&b, bytes.data() + 4360 + (3 * 33 + 4) * 4, 4);
    EXPECT_EQ(a, 12.25f);
    EXPECT_EQ(b, -7.5f);
    // Places outside the division are zero.
    std::memcpy(&a, bytes.data() + 4 + (8 * 33 + 1) * 4, 4);
    EXPECT_EQ(a, 0.0f);
    LutInfoRecord back;
    ASSERT_EQ(decodeLutInfo(bytes.data(), bytes.size(), &back), LutInfoStatus::Ok);
    // Comparing the encoded bytes covers the header and every place of both arrays at once.
    EXPECT_EQ(encodeLutInfo(back), bytes);
    // An unmoved outer node of spoke 0.
    EXPECT_EQ(back.a[nodeIndex(0, 8)], 100.0f);
}

TEST(Lut3dLutInfo, Refusals)
{
    std::vector<uint8_t> bytes = encodeLutInfo(lutInfoOf(NodeGrid()));
    LutInfoRecord r;
    EXPECT_EQ(decodeLutInfo(bytes.data(), 8715, &r), LutInfoStatus::WrongSize);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(decodeLutInfo(longer.data(), longer.size(), &r), LutInfoStatus::WrongSize);
    std::vector<uint8_t> div = bytes;
    div[0] = 16;
    EXPECT_EQ(decodeLutInfo(div.data(), div.size(), &r), LutInfoStatus::UnsupportedDivision);
    // The counts read from the header must reach the caller even when the division is refused.
    EXPECT_EQ(r.spokes, 16);
    EXPECT_EQ(r.positions, 9);
    std::vector<uint8_t> zero = bytes;
    zero[0] = zero[2] = 0;
    EXPECT_EQ(decodeLutInfo(zero.data(), zero.size(), &r), LutInfoStatus::UnsupportedDivision);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<uint8_t> nan = bytes;
        // Spoke 7, position 8 is the last place inside the 8 x 9 division, so the finite check has
        // to run right to its end.
        std::memcpy(nan.data() + 4360 + (7 * 33 + 8) * 4, &bad, 4);
        EXPECT_EQ(decodeLutInfo(nan.data(), nan.size(), &r), LutInfoStatus::NonFinite);
    }
    // Outside the division anything goes (it is ignored).
    std::vector<uint8_t> outside = bytes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(outside.data() + 4 + (20 * 33 + 20) * 4, &nan, 4);
    EXPECT_EQ(decodeLutInfo(outside.data(), outside.size(), &r), LutInfoStatus::Ok);
    // Far-off but finite coordinates are kept.
    std::vector<uint8_t> far = bytes;
    const float big = 1e30f;
    std::memcpy(far.data() + 4, &big, 4);
    ASSERT_EQ(decodeLutInfo(far.data(), far.size(), &r), LutInfoStatus::Ok);
    EXPECT_EQ(r.a[0], big);
}

} // namespace
