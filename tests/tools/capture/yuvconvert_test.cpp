// The YUV preview conversions: the Part's pixel examples through each converter, the chroma
// orders, and the refusals of the checked entry.
#include "yuvconvert.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;

// One 2 x 2 frame of a single colour in each layout, converted.
Rgb nv12(int y, int u, int v, int order = 0)
{
    // Four luma samples share one chroma pair. Order 0 stores U first and any other value V first,
    // so the same colour can be asked for in both layouts.
    std::vector<uint8_t> src = {uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(order ? v : u),
                                uint8_t(order ? u : v)};
    std::vector<uint8_t> dst(12, 0xEE);
    yuv420sp_to_rgb888(order, src.data(), dst.data(), 2, 2);
    // Every pixel must equal the first one, which also shows that none was left at the 0xEE fill.
    for (int i = 3; i < 12; ++i)
        EXPECT_EQ(dst[size_t(i)], dst[size_t(i % 3)]);
    return {dst[0], dst[1], dst[2]};
}

Rgb nv16(int y, int u, int v, int order = 2)
{
    // One row of two pixels is enough here, since in 4:2:2 each row has its own chroma. Order 2
    // stores U first, order 3 V first.
    std::vector<uint8_t> src = {uint8_t(y), uint8_t(y), uint8_t(order == 2 ? u : v), uint8_t(order == 2 ? v : u)};
    std::vector<uint8_t> dst(6, 0xEE);
    yuv422sp_to_rgb888(order, src.data(), dst.data(), 2, 1);
    return {dst[0], dst[1], dst[2]};
}

Rgb yuyv(int y, int u, int v)
{
    // Two pixels packed in four bytes, each with its own luma and both sharing U and V.
    std::vector<uint8_t> src = {uint8_t(y), uint8_t(u), uint8_t(y), uint8_t(v)};
    std::vector<uint8_t> dst(6, 0xEE);
    yuyv_to_rgb888(src.data(), dst.data(), 2, 1);
    EXPECT_EQ(dst[3], dst[0]);
    return {dst[0], dst[1], dst[2]};
}

TEST(YuvConvert, ThePixelExamplesOfEachConverter)
{
    EXPECT_EQ(nv12(16, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(nv16(16, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(yuyv(16, 128, 128), (Rgb{0, 0, 0}));
    EXPECT_EQ(nv12(255, 128, 128), (Rgb{255, 255, 255}));
    EXPECT_EQ(nv16(255, 128, 128), (Rgb{255, 255, 255}));
    EXPECT_EQ(yuyv(255, 128, 128), (Rgb{255, 255, 255}));
    EXPECT_EQ(nv12(128, 128, 128), (Rgb{130, 130, 130}));
    // Green is 131 here and 130 in the other two: the expected values are exact for each converter
    // and not interchangeable.
    EXPECT_EQ(nv16(128, 128, 128), (Rgb{130, 131, 130}));
    EXPECT_EQ(yuyv(128, 128, 128), (Rgb{130, 130, 130}));
    // Negative sums become 0, never a wrapped value.
    EXPECT_EQ(yuyv(16, 0, 0), (Rgb{0, 154, 0}));
}

TEST(YuvConvert, ChromaOrdersSwapUAndV)
{
    // V above 128 raises red and U below 128 lowers blue, so swapped chroma would turn the
    // comparison of red and blue around.
    const Rgb reddish = nv12(100, 90, 200);
    EXPECT_EQ(nv12(100, 90, 200, 1), reddish);
    EXPECT_GT(reddish[0], reddish[2]);
    EXPECT_EQ(nv16(100, 90, 200, 3), nv16(100, 90, 200));
    // Another order writes nothing.
    std::vector<uint8_t> src(6, 128), dst(12, 0xEE);
    // Order 2 is meant for the 4:2:2 converter; this one has to ignore it.
    yuv420sp_to_rgb888(2, src.data(), dst.data(), 2, 2);
    EXPECT_EQ(dst, std::vector<uint8_t>(12, 0xEE));
}

TEST(YuvConvert, CheckedEntryRefusesWhatTheConvertersCannotTake)
{
    std::vector<uint8_t> src(64, 128), dst(64 * 3, 0xEE);
    QString error;
    struct Row {
        const char *format;
        int64_t size;
        int width;
        int height;
        const char *reason;
    };
    // The NV12 row of 2 x 3 has more than the 9 bytes its planes would take, so the odd height is
    // the reason given and not the length. A 2 x 2 frame needs 4 + 2 = 6 bytes in NV12 and 8 in
    // YUYV.
    const Row rows[] = {
        {"NV21", 6, 2, 2, "Not support current format"},
        {"NV12", 5, 2, 2, "Frame holds 5 bytes, 2 x 2 NV12 needs 6"},
        {"NV12", 12, 2, 3, "Frame size 2 x 3 is odd"},
        {"NV16", 12, 3, 2, "Frame size 3 x 2 is odd"},
        {"YUYV", 7, 2, 2, "Frame holds 7 bytes, 2 x 2 YUYV needs 8"},
        {"YUYV", 8, 0, 2, "Frame size 0 x 2 is empty"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_FALSE(yuvFrameToRgb888(row.format, src.data(), row.size, row.width, row.height, dst.data(), &error));
        EXPECT_EQ(error.toStdString(), row.reason);
        // Nothing may be written before all the checks have passed.
        EXPECT_EQ(dst, std::vector<uint8_t>(64 * 3, 0xEE));
    }
    // An odd height is fine for the 4:2:2 layouts.
    EXPECT_TRUE(yuvFrameToRgb888("NV16", src.data(), 12, 2, 3, dst.data(), &error));
    // Chroma is shared only within a row, so rows need not pair up; 2 x 3 pixels at two bytes each
    // give the 12.
    EXPECT_TRUE(yuvFrameToRgb888("YUYV", src.data(), 12, 2, 3, dst.data(), &error));
    // The 2 x 2 size refused above with 5 bytes passes with 6.
    EXPECT_TRUE(yuvFrameToRgb888("NV12", src.data(), 6, 2, 2, dst.data(), &error));
}

} // namespace
