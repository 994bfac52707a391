// LSC grid geometry and the gain-table steps: node positions and sector sizes of the uniform and
// non-uniform grids, normalisation, vignetting, the gain clamp.
#include "lsccalibrator.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Knot 0 selects the uniform grid and any other value, negative ones included, the non-uniform
// one, so knot 0 of the non-uniform function cannot be reached from here.
std::vector<int> positions(int size, int knot = 0)
{
    int p[17];
    if (knot == 0)
        lsc_uniform_grid_positions(size, p);
    else
        lsc_nonuniform_grid_positions(size, knot, p);
    return std::vector<int>(p, p + 17);
}

cv::Mat filled(uint16_t v) { return cv::Mat(17, 17, CV_16UC1, cv::Scalar(v)); }

struct GridCase
{
    int size;
    int knot; // 0: uniform
    std::vector<int> expected;
};

TEST(LscGrid, NodePositionsTable)
{
    // Uniform node k, from 1 on, lies at k * size / 16 - 1 rounded down: for 540, node 1 is 33.75
    // - 1, thus 32. Knots 50 and 100 give steps that widen towards the centre (50: 28, 32, 38 up
    // to 120), while 101 and 150 give steps that narrow (150: 119, 89, 70 down to 28).
    const GridCase cases[] = {
        {960, 0, {0, 59, 119, 179, 239, 299, 359, 419, 479, 539, 599, 659, 719, 779, 839, 899, 959}},
        {540, 0, {0, 32, 66, 100, 134, 167, 201, 235, 269, 302, 336, 370, 404, 437, 471, 505, 539}},
        {960, 50, {0, 28, 60, 98, 144, 200, 269, 359, 479, 599, 689, 758, 814, 860, 898, 930, 959}},
        {960, 150, {0, 119, 208, 278, 334, 380, 419, 451, 479, 507, 539, 578, 624, 680, 750, 839, 959}},
        {960, 100, {0, 38, 80, 127, 180, 240, 308, 387, 479, 571, 650, 718, 778, 831, 878, 920, 959}},
        {960, 101, {0, 92, 171, 239, 299, 352, 399, 441, 479, 517, 559, 606, 659, 719, 787, 866, 959}},
    };
    for (const GridCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " knot " << c.knot);
        EXPECT_EQ(positions(c.size, c.knot), c.expected);
    }
}

TEST(LscGrid, UniformSectorSizesOf1920x1080)
{
    int x[16];
    int y[16];
    lsc_uniform_sector_sizes(1920, 1080, x, y);
    // 1080 / 16 is 67.5, so rows alternate between 67 and 68 and still add up to the full height;
    // 1920 / 16 is exactly 120.
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(x[k], 120) << k;
        EXPECT_EQ(y[k], k % 2 ? 68 : 67) << k;
    }
    EXPECT_EQ(std::accumulate(y, y + 16, 0), 1080);
    int16_t xs[16];
    int16_t ys[16];
    lsc_uniform_sector_sizes_s16(1920, 1080, xs, ys);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(xs[k], x[k]);
        EXPECT_EQ(ys[k], y[k]);
    }
}

TEST(LscGrid, NonUniformSectorSizesMirrorAndSum)
{
    struct Case
    {
        int knot;
        std::vector<int> firstHalf;
    };
    // Each listed half adds up to 960, so together with its mirror image it covers the 1920
    // columns.
    const Case cases[] = {{50, {56, 65, 76, 92, 112, 139, 180, 240}}, {150, {239, 179, 140, 112, 92, 77, 65, 56}}};
    for (const Case &c : cases) {
        int x[16];
        int y[16];
        lsc_nonuniform_sector_sizes(1920, 1080, c.knot, x, y);
        EXPECT_EQ(std::vector<int>(x, x + 8), c.firstHalf) << c.knot;
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(x[15 - k], c.firstHalf[size_t(k)]) << "mirror of " << k;
        EXPECT_EQ(std::accumulate(x, x + 16, 0), 1920);
        EXPECT_EQ(std::accumulate(y, y + 16, 0), 1080);
    }
}

TEST(LscGrid, EveryKnotGivesPositionsInsideTheAxisAscendingOnEvenAxes)
{
    // Odd axes round the middle node from both sides, so it may fall one before its neighbour:
    // sector sizes come from even image sides only (Calibrate refuses odd ones).
    for (int size : {32, 33, 540, 1080, 1081, 4000}) {
        for (int knot = 1; knot <= 200; knot += 7) {
            const std::vector<int> p = positions(size, knot);
            EXPECT_EQ(p.front(), 0);
            EXPECT_EQ(p.back(), size - 1);
            for (int k = 1; k < 17; ++k) {
                EXPECT_GE(p[size_t(k)], 0);
                EXPECT_LT(p[size_t(k)], size);
                if (size % 2 == 0)
                    EXPECT_LE(p[size_t(k - 1)], p[size_t(k)]) << size << " knot " << knot << " node " << k;
            }
        }
    }
}

TEST(LscGrid, TinyAxesAndOddKnotsStayDefined)
{
    // The overlay asks for the grid of whatever size the RAW options hold, also 0.
    EXPECT_EQ(positions(0, 50), positions(0));
    // A 3-pixel axis ignores the knot and falls back to the uniform positions, as size 0 does.
    EXPECT_EQ(positions(3, 150), positions(3));
    // Knots are limited to 1 to 200: 1000 acts as 200 and -5 as 1.
    EXPECT_EQ(positions(960, 0 + 1000), positions(960, 200));
    EXPECT_EQ(positions(960, -5), positions(960, 1));
}

TEST(LscTables, FlatPlanesGive1024AndTheBrightestNodeIsExact)
{
    LscCalibrator flat(8191, 64, 48, 100, 100, false);
    cv::Mat planes[4];
    for (cv::Mat &p : planes)
        p = cv::Mat(24, 32, CV_16UC1, cv::Scalar(30000));
    ASSERT_TRUE(flat.computeTables(planes));
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(flat.tables[c].type(), CV_16UC1);
        EXPECT_EQ(cv::countNonZero(flat.tables[c] != 1024), 0) << c;
    }

    // A darker corner: its gain is the brightest over it; a black node gets 0 and keeps it.
    planes[1] = cv::Mat(24, 32, CV_16UC1, cv::Scalar(20000));
    // Node (0, 0) samples this pixel: 20000 / 10000 * 1024 = 2048. The brightest value is taken
    // per plane, since the 20000 at node (3, 3) still gives 1024 while the other planes hold
    // 30000.
    planes[1].at<uint16_t>(0, 0) = 10000;
    // Node 8 lies at row 8 * 24 / 16 - 1 = 11 and column 15. A zero sample would be the divisor of
    // the gain, so it needs its own result.
    planes[1].at<uint16_t>(flat.yPositions[8], flat.xPositions[8]) = 0;
    ASSERT_TRUE(flat.computeTables(planes));
    EXPECT_EQ(flat.tables.Gr.at<uint16_t>(0, 0), 2048);
    EXPECT_EQ(flat.tables.Gr.at<uint16_t>(8, 8), 0);
    EXPECT_EQ(flat.tables.Gr.at<uint16_t>(3, 3), 1024);
}

TEST(LscTables, ClampIsTheMaxGainNeverOneAbove)
{
    for (int maxGain : {4095, 8191}) {
        LscCalibrator c(maxGain, 64, 48, 100, 100, false);
        cv::Mat planes[4];
        for (cv::Mat &p : planes)
            p = cv::Mat(24, 32, CV_16UC1, cv::Scalar(40000));
        // 40000 / 1000 * 1024 = 40960 is over both limits and must come out as maxGain itself.
        planes[3].at<uint16_t>(c.yPositions[16], c.xPositions[16]) = 1000; // gain 40 x
        planes[3].at<uint16_t>(c.yPositions[0], c.xPositions[16]) = 10000; // 4 x: 4096
        ASSERT_TRUE(c.computeTables(planes));
        EXPECT_EQ(c.tables.B.at<uint16_t>(16, 16), maxGain);
        EXPECT_EQ(c.tables.B.at<uint16_t>(0, 16), maxGain == 4095 ? 4095 : 4096);
    }
}

TEST(LscTables, PlanesTooSmallForTheGridAreRefused)
{
    LscCalibrator c(8191, 64, 48, 100, 100, false);
    cv::Mat planes[4];
    for (cv::Mat &p : planes)
        p = cv::Mat(24, 32, CV_16UC1, cv::Scalar(1));
    c.tables.R = filled(7);
    planes[2] = cv::Mat(23, 32, CV_16UC1, cv::Scalar(1));
    EXPECT_FALSE(c.computeTables(planes));
    planes[2] = cv::Mat(24, 32, CV_8UC1, cv::Scalar(1));
    EXPECT_FALSE(c.computeTables(planes));
    EXPECT_EQ(c.tables.R.at<uint16_t>(0, 0), 7) << "tables untouched";

    // These planes fit the image size, but 8 / 16 rounds down to 0, so node 1 falls outside the
    // plane and reading it would go out of range.
    LscCalibrator tiny(8191, 16, 16, 100, 100, false); // plane 8 x 8: node 1 at -1
    for (cv::Mat &p : planes)
        p = cv::Mat(8, 8, CV_16UC1, cv::Scalar(1));
    EXPECT_FALSE(tiny.computeTables(planes));
}

TEST(LscVignetting, FiftyPercentOnASquareImage)
{
    cv::Mat table = filled(2048);
    cv::Mat ratio;
    // The call changes the table and also fills ratio with new gain over old: at a corner 1536 /
    // 2048 = 0.75, where 1536 is halfway between 1024 and 2048. The centre keeps 1.
    lsc_apply_vignetting(table, ratio, 50.0f, 1000, 1000);
    EXPECT_EQ(table.at<uint16_t>(8, 8), 2048);
    for (auto corner : {cv::Point(0, 0), cv::Point(16, 0), cv::Point(0, 16), cv::Point(16, 16)})
        EXPECT_EQ(table.at<uint16_t>(corner), 1536) << corner;
    // Between centre and corner the kept share grows towards the centre.
    EXPECT_GT(table.at<uint16_t>(4, 4), 1536);
    EXPECT_LT(table.at<uint16_t>(4, 4), 2048);

    cv::Mat other = filled(1024);
    other.at<uint16_t>(0, 0) = 3000;
    // The ratio taken from the first table is reused here, so it must be filled beforehand: 3000 *
    // 0.75 = 2250.
    lsc_multiply_tables(other, ratio);
    EXPECT_EQ(other.at<uint16_t>(0, 0), 2250);
    EXPECT_EQ(other.at<uint16_t>(8, 8), 1024);
}

TEST(LscVignetting, RatioThatIsNotFiniteGivesZero)
{
    cv::Mat gb = filled(2048);
    gb.at<uint16_t>(0, 0) = 0; // reference gain 0
    cv::Mat ratio;
    lsc_apply_vignetting(gb, ratio, 70.0f, 64, 48);
    EXPECT_FALSE(std::isfinite(ratio.at<float>(0, 0)));
    cv::Mat r = filled(3000);
    // The reference gain of 0 leaves a ratio that is not finite at this node. Converting such a
    // product to an integer has no defined result, so it must become 0, while the neighbour at (0,
    // 1) stays positive.
    lsc_multiply_tables(r, ratio);
    EXPECT_EQ(r.at<uint16_t>(0, 0), 0);
    EXPECT_GT(r.at<uint16_t>(0, 1), 0);
}

TEST(LscVignetting, HundredPercentLeavesTheTablesAsNormalised)
{
    cv::Mat planes[4];
    for (int c = 0; c < 4; ++c) {
        // The slope keeps the gains small: the largest, in plane 0, is 23007 / 19057, about 1.21,
        // so the clamp at 8191 plays no part in the comparison.
        planes[c] = cv::Mat(24, 32, CV_16UC1);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                planes[c].at<uint16_t>(y, x) = uint16_t(20000 + 300 * c + 97 * x - 41 * y);
    }
    LscCalibrator plain(8191, 64, 48, 100, 100, false);
    ASSERT_TRUE(plain.computeTables(planes));
    for (int c = 0; c < 4; ++c) {
        cv::Mat sampled(17, 17, CV_32FC1);
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                sampled.at<float>(i, j) = planes[c].at<uint16_t>(plain.yPositions[i], plain.xPositions[j]);
        // normalizeTable works in place and must turn the float samples into a 16-bit table, since
        // the comparison after it needs both sides to have one type.
        LscCalibrator::normalizeTable(sampled);
        EXPECT_EQ(cv::countNonZero(sampled != plain.tables[c]), 0) << c;
    }
}

} // namespace
