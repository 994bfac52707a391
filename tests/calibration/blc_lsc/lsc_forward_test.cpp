// The shading forward model: a flat field times a known radial falloff per channel, plus black level
// and seeded noise, through black-level subtraction, plane split, filtering and the calibrator. The
// tables must invert the falloff at the nodes.
#include "calibgen.h"
#include "lscapply.h"
#include "lsccalibrator.h"

#include "bayerimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using calibgen::FlatField;

// Black level in 16-bit units, as the page takes it from the IQ file (12-bit level x 16).
void black16(const FlatField &f, int out[4])
{
    for (int c = 0; c < 4; ++c)
        out[c] = f.black[size_t(c)] << (16 - f.bits);
}

// Black-level subtraction, split, median filter twice, computeTables. `corrected` receives the
// black-corrected mosaic.
bool calibrate(const FlatField &f, LscCalibrator &calibrator, cv::Mat *corrected = nullptr)
{
    cv::Mat mosaic = calibgen::aligned_mosaic(calibgen::flat_field(f), f.width, f.height, f.bits);
    int black[4];
    black16(f, black);
    if (!subtract_black_level_rescaled(mosaic, mosaic, black, f.width, f.height, f.bayer))
        return false;
    if (corrected)
        *corrected = mosaic.clone();
    cv::Mat planes[4];
    if (!split_bayer_planes(mosaic, planes, f.width, f.height, f.bayer))
        return false;
    if (!filter_bayer_planes(planes, planes, 1) || !filter_bayer_planes(planes, planes, 1))
        return false;
    return calibrator.computeTables(planes);
}

// The cell (row, column parity) of a channel.
cv::Point cell_of(int bayer, int channel)
{
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            if (calibgen::channel_at(bayer, y, x) == channel)
                return {x, y};
    return {0, 0};
}

// 1024 x max(f) / f at node (i, j) of channel c, over the nodes' mosaic pixels.
double expected_gain(const FlatField &f, const LscCalibrator &cal, int c, int i, int j)
{
    const cv::Point cell = cell_of(f.bayer, c);
    auto at = [&](int a, int b) {
        return calibgen::falloff_at(f, c, 2 * cal.xPositions[b] + cell.x, 2 * cal.yPositions[a] + cell.y);
    };
    double brightest = 0;
    for (int a = 0; a < 17; ++a)
        for (int b = 0; b < 17; ++b)
            brightest = std::max(brightest, at(a, b));
    return 1024.0 * brightest / at(i, j);
}

// The tables applied to the black-corrected capture make every channel flat: 8 x 8 block means of
// each plane within 1.5 % of the plane's mean (3 % along the border).
void expect_flat(const FlatField &f, const LscCalibrator &cal, const cv::Mat &corrected)
{
    cv::Mat shaded;
    ASSERT_TRUE(apply_lsc_tables_to_raw(corrected, shaded, cal.tables, cal.xSizes, cal.ySizes, f.width, f.height,
                                        f.bayer, f.bits));
    cv::Mat planes[4];
    ASSERT_TRUE(split_bayer_planes(shaded, planes, f.width, f.height, f.bayer));
    for (int c = 0; c < 4; ++c) {
        const double mean = cv::mean(planes[c])[0];
        for (int y = 0; y + 8 <= planes[c].rows; y += 8)
            for (int x = 0; x + 8 <= planes[c].cols; x += 8) {
                const double block = cv::mean(planes[c](cv::Rect(x, y, 8, 8)))[0];
                // The outer ring of blocks carries the border nodes' filter bias: 3 %.
                const bool outer = x == 0 || y == 0 || x + 16 > planes[c].cols || y + 16 > planes[c].rows;
                ASSERT_NEAR(block, mean, mean * (outer ? 0.03 : 0.015))
                    << "channel " << c << " block at " << x << "," << y;
            }
    }
}

struct ForwardCase
{
    int bayer;
    int bits;
    bool nonlinear;
    int knot;
};

class LscForwardModel : public testing::TestWithParam<ForwardCase>
{
};

TEST_P(LscForwardModel, NodesInvertTheFalloff)
{
    const ForwardCase p = GetParam();
    FlatField f;
    f.width = 320;
    f.height = 240;
    f.bits = p.bits;
    f.bayer = p.bayer;
    f.level = p.bits == 10 ? 700.0 : 2800.0;
    f.black = {64 << (p.bits - 10), 60 << (p.bits - 10), 66 << (p.bits - 10), 62 << (p.bits - 10)};
    f.noise = p.bits == 10 ? 1.5 : 6.0;
    f.seed = uint32_t(100 + p.bayer * 7 + p.bits + p.knot);
    LscCalibrator cal(8191, f.width, f.height, 100, p.knot, p.nonlinear);
    cv::Mat corrected;
    ASSERT_TRUE(calibrate(f, cal, &corrected));
    // The 5 x 5 filters reflect at the image border, which pulls the outer ring of nodes towards
    // the brighter inside: those are held to 3 %, the inner nodes to 1 %.
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 17; ++i) {
            for (int j = 0; j < 17; ++j) {
                const double want = expected_gain(f, cal, c, i, j);
                const double got = cal.tables[c].at<uint16_t>(i, j);
                const bool border = i == 0 || j == 0 || i == 16 || j == 16;
                ASSERT_NEAR(got, want, want * (border ? 0.03 : 0.01))
                    << "channel " << c << " node " << i << "," << j;
            }
        }
    }
    expect_flat(f, cal, corrected);
}

std::vector<ForwardCase> forwardCases()
{
    std::vector<ForwardCase> cases;
    for (int bayer = 0; bayer < 4; ++bayer)
        for (int bits : {10, 12})
            for (int knot : {0, 50, 150})
                cases.push_back({bayer, bits, knot != 0, knot == 0 ? 100 : knot});
    return cases;
}

std::string caseName(const testing::TestParamInfo<ForwardCase> &info)
{
    static const char *const orders[] = {"BGGR", "GBRG", "GRBG", "RGGB"};
    const ForwardCase &p = info.param;
    return std::string(orders[p.bayer]) + "_" + std::to_string(p.bits) + "bit_" +
           (p.nonlinear ? "knot" + std::to_string(p.knot) : std::string("uniform"));
}

INSTANTIATE_TEST_SUITE_P(OrdersBitsGrids, LscForwardModel, testing::ValuesIn(forwardCases()), caseName);

TEST(LscForwardModelVignetting, FiftyPercentKeepsHalfTheGainAboveUnityAtTheCorners)
{
    FlatField f;
    f.width = 160;
    f.height = 160;
    f.noise = 1.0;
    LscCalibrator plain(8191, f.width, f.height, 100, 100, false);
    LscCalibrator half(8191, f.width, f.height, 50, 100, false);
    ASSERT_TRUE(calibrate(f, plain));
    ASSERT_TRUE(calibrate(f, half));
    const double full = plain.tables.Gb.at<uint16_t>(0, 0);
    EXPECT_NEAR(half.tables.Gb.at<uint16_t>(0, 0), (full - 1024) * 0.5 + 1024, 2.0);
    EXPECT_NEAR(half.tables.Gb.at<uint16_t>(8, 8), plain.tables.Gb.at<uint16_t>(8, 8), 1.0);
    // The other channels follow Gb's change node by node.
    const double ratio = double(half.tables.Gb.at<uint16_t>(0, 16)) / plain.tables.Gb.at<uint16_t>(0, 16);
    for (int c : {0, 1, 3})
        EXPECT_NEAR(half.tables[c].at<uint16_t>(0, 16), plain.tables[c].at<uint16_t>(0, 16) * ratio, 2.0) << c;
}

TEST(LscForwardModelClip, StrongFalloffClipsAtTheMaxGain)
{
    FlatField f;
    f.width = 96;
    f.height = 64;
    f.falloff = {0.98, 0.98, 0.98, 0.98}; // corners at 2 % of the centre
    for (int maxGain : {4095, 8191}) {
        LscCalibrator cal(maxGain, f.width, f.height, 100, 100, false);
        ASSERT_TRUE(calibrate(f, cal));
        for (int c = 0; c < 4; ++c) {
            double largest = 0;
            cv::minMaxLoc(cal.tables[c], nullptr, &largest);
            EXPECT_EQ(largest, maxGain) << c;
            EXPECT_GE(cv::countNonZero(cal.tables[c] == maxGain), 2) << c;
        }
    }
}

} // namespace
