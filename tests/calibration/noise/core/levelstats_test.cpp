// Reduced-resolution planes and the variance clean-up of the Bayer noise statistics.
#include "calibration/noise/core/levelstats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The binning as written: per output cell the 8 x 8 same-phase samples, clamped per phase.
std::vector<int32_t> referenceBinning(const std::vector<int32_t> &src, int W, int H)
{
    const int columns = (W + 7) / 8;
    const int rows = ((H + 15) / 16) * 2;
    std::vector<int32_t> out(size_t(columns) * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            int64_t sum = 0;
            for (int j = 0; j < 8; ++j)
                for (int i = 0; i < 8; ++i) {
                    int y = 16 * (r / 2) + 2 * j + (r & 1);
                    int x = 16 * (c / 2) + 2 * i + (c & 1);
                    y = std::min(y, (r & 1) ? H - 1 : H - 2);
                    x = std::min(x, (c & 1) ? W - 1 : W - 2);
                    sum += src[size_t(y) * W + x];
                }
            out[size_t(r) * columns + c] = int32_t(sum / 8 / 8);
        }
    return out;
}

std::vector<int32_t> patterned(int W, int H)
{
    std::vector<int32_t> f(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            f[size_t(y) * W + x] = (x * 7 + y * 13 + (x * y) % 11) % 4096 + 1000 * ((y & 1) * 2 + (x & 1));
    return f;
}

TEST(BinBayerBlocks, MatchesTheSamePhaseMeansWithPerPhaseClamping)
{
    for (auto size : {std::pair<int, int>{32, 16}, {40, 22}, {18, 34}, {2, 2}}) {
        const int W = size.first, H = size.second;
        const std::vector<int32_t> src = patterned(W, H);
        std::vector<int32_t> dst(size_t(binned_columns(W, 8)) * binned_rows(H, 8));
        bin_bayer_blocks(src.data(), dst.data(), W, H, 8, 8);
        EXPECT_EQ(dst, referenceBinning(src, W, H)) << W << " x " << H;
    }
}

TEST(BinBayerBlocks, ClampsTheLastTileOfA1928WideFrameOnlyThere)
{
    // Samples hold their column: the mean of a cell is the mean of the columns it read.
    const int W = 1928, H = 16;
    std::vector<int32_t> src(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            src[size_t(y) * W + x] = x;
    const int columns = binned_columns(W, 8);
    ASSERT_EQ(columns, 241);
    ASSERT_EQ(binned_rows(H, 8), 2);
    std::vector<int32_t> dst(size_t(columns) * 2);
    bin_bayer_blocks(src.data(), dst.data(), W, H, 8, 8);
    EXPECT_EQ(dst[238], 1904 + 7);     // tile 119, phase 0: columns 1904 .. 1918, unclamped
    EXPECT_EQ(dst[239], 1904 + 8);     // phase 1
    EXPECT_EQ(dst[240], 15396 / 8);    // tile 120: 1920, 1922, 1924, then 1926 five times
    // A width that is a multiple of 16 never clamps a column.
    const int W2 = 32;
    std::vector<int32_t> src2(size_t(W2) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W2; ++x)
            src2[size_t(y) * W2 + x] = x;
    std::vector<int32_t> dst2(size_t(binned_columns(W2, 8)) * 2);
    bin_bayer_blocks(src2.data(), dst2.data(), W2, H, 8, 8);
    EXPECT_EQ(dst2, (std::vector<int32_t>{7, 8, 23, 24, 7, 8, 23, 24}));
}

TEST(MergeBinnedPhases, AveragesEachTwoByTwoBlockHoldingTheLastRowAndColumn)
{
    // 3 columns x 4 rows: cells 2 x 2; the second column of cells reads column 2 twice.
    std::vector<int32_t> plane{1, 2, 10, //
                               3, 5, 20, //
                               100, 101, 7, //
                               102, 104, 9};
    merge_binned_phases(plane.data(), 3, 4);
    EXPECT_EQ(plane[0], (1 + 2 + 3 + 5) / 4);
    EXPECT_EQ(plane[1], (10 + 10 + 20 + 20) / 4);
    EXPECT_EQ(plane[2], (100 + 101 + 102 + 104) / 4);
    EXPECT_EQ(plane[3], (7 + 7 + 9 + 9) / 4);
    // Odd rows: the last cell row reads the last row twice.
    std::vector<int32_t> odd{4, 8, 12, 16, 1, 3};
    merge_binned_phases(odd.data(), 2, 3);
    EXPECT_EQ(odd[0], (4 + 8 + 12 + 16) / 4);
    EXPECT_EQ(odd[1], (1 + 3 + 1 + 3) / 4);
}

struct SpikeCase
{
    const char *name;
    std::vector<int64_t> in;
    std::vector<int64_t> out;
};

void PrintTo(const SpikeCase &c, std::ostream *os) { *os << c.name; }

class VarianceSpikes : public ::testing::TestWithParam<SpikeCase>
{
};

TEST_P(VarianceSpikes, AreFlattenedToTheirNeighboursMean)
{
    std::vector<int64_t> v = GetParam().in;
    remove_variance_spikes(v.data(), int(v.size()));
    EXPECT_EQ(v, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    LevelStatistics, VarianceSpikes,
    ::testing::Values(
        SpikeCase{"empty", {0, 0, 0, 0}, {0, 0, 0, 0}},
        SpikeCase{"one level", {0, 900, 0}, {0, 900, 0}},
        SpikeCase{"two levels", {5, 0, 900, 0}, {5, 0, 900, 0}},
        SpikeCase{"interior spike", {10, 0, 100, 12, 14}, {10, 0, 11, 12, 14}},
        // 16 is not above 1.5 x 11 = 16.5: kept.
        SpikeCase{"at the limit", {10, 16, 12}, {10, 16, 12}},
        SpikeCase{"first level", {90, 10, 12, 14}, {11, 10, 12, 14}},
        // The last level against the two before it, however far below they lie.
        SpikeCase{"last level", {10, 12, 0, 0, 0, 0, 0, 40}, {10, 12, 0, 0, 0, 0, 0, 11}},
        // Replaced values count with their new value: 100 becomes 20, so 30 > 1.5 x (20 + 12) / 2.
        SpikeCase{"replaced values count", {10, 100, 30, 12}, {10, 20, 16, 12}},
        SpikeCase{"mean truncates", {3, 40, 4}, {3, 3, 4}}),
    [](const ::testing::TestParamInfo<SpikeCase> &info) {
        std::string n = info.param.name;
        for (char &c : n)
            if (c == ' ')
                c = '_';
        return n;
    });

} // namespace
