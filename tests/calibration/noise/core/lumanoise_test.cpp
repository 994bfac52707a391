// Luma noise fit of the YNR calibration against the truth, its histograms, fitted flag and log
// record; the ISO slot walk and the YNR record merge.
#include "calibration/noise/core/lumanoise.h"

#include "noisegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

NoiseFrameSettings lumaSettings(int w, int h)
{
    NoiseFrameSettings s;
    s.width = w;
    s.height = h;
    s.rawBits = 10;
    s.bayerOrder = 0;
    s.minIso = 100;
    s.maxIso = 100;
    s.maxIsoIndex = 1;
    return s;
}

struct LumaFrames
{
    GicCalibFrames r;
    LumaFrames(int w, int h)
    {
        EXPECT_TRUE(setup_gic_calib_frames(r, lumaSettings(w, h)));
        r.currentIso = 100;
        r.currentIsoIndex = 1;
        r.frameCount = 4;
    }
    ~LumaFrames() { free_gic_calib_buffers(r); }
    void fill(int k, const std::vector<int32_t> &values) { std::memcpy(r.frames[k], values.data(), values.size() * 4); }
    void fillAll(int32_t v)
    {
        for (int k = 0; k < 4; ++k)
            std::fill(r.frames[k], r.frames[k] + r.width * r.height, v);
    }
};

// 8-bit luma of a scene: one capture, or the rounded mean of `average` captures, whose noise is
// drawn at once (the captures' own rounding, 1/12 each, averaged too).
std::vector<int32_t> lumaCapture(const std::vector<double> &scene, const noisetest::NoiseModel &m, int average,
                                 noisetest::Gaussian &g)
{
    std::vector<int32_t> out(scene.size());
    for (size_t i = 0; i < scene.size(); ++i) {
        const double variance = average == 1 ? m.variance(scene[i]) : (m.variance(scene[i]) + 1.0 / 12) / average;
        const double v = std::round(scene[i] + std::sqrt(variance) * g.next());
        out[i] = int32_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return out;
}

TEST(LumaNoiseTruth, TheTwelveBitCurveFollowsTheNoiseOfTheSingleCapture)
{
    const noisetest::NoiseModel models[] = {{0.05, 0.0}, {0.1, 1.5}};
    for (const auto &m : models) {
        LumaFrames f(512, 256);
        const std::vector<double> scene = noisetest::rampLevels(512, 256, 12, 243, 6);
        noisetest::Gaussian g(5);
        for (int k = 0; k < 4; ++k)
            f.fill(k, lumaCapture(scene, m, (k & 1) ? 16 : 1, g));
        YnrFitResult result;
        fit_luma_noise_curve(result, f.r, nullptr);
        ASSERT_TRUE(result.fitted);
        EXPECT_TRUE(std::isfinite(result.lci) && result.lci > 0) << result.lci;
        EXPECT_TRUE(std::isfinite(result.hci) && result.hci > 0) << result.hci;
        for (int L8 = 30; L8 <= 220; L8 += 10) {
            // The measured spread of A per level of B: A's noise and rounding, and B's (a mean of 16).
            const double sigma8 = std::sqrt(m.variance(L8) * (1 + 1.0 / 16) + 2.0 / 12);
            const double L12 = 16.0 * L8;
            const double *c = result.curve;
            const double curve = (((c[0] * L12 + c[1]) * L12 + c[2]) * L12 + c[3]) * L12 + c[4];
            EXPECT_NEAR(curve / (16 * sigma8), 1.0, 0.05) << "level " << L8 << ", read noise " << m.read;
        }
    }
}

TEST(LumaNoise, ConstantImagesGiveNoFit)
{
    LumaFrames f(32, 16);
    f.fillAll(80);
    YnrFitResult result;
    result.curve[0] = 5; // a previous ISO's curve is not carried over
    result.lci = 7;
    std::string log;
    fit_luma_noise_curve(result, f.r, &log);
    EXPECT_FALSE(result.fitted);
    for (double v : result.curve)
        EXPECT_EQ(v, 0.0);
    EXPECT_EQ(result.lci, 0.0);
    EXPECT_EQ(result.hci, 0.0);
    EXPECT_EQ(log, "iso=100: \nx=[1280.00 ];\ny=[0.00 ];\npoly_coeffs=[0.00000000000000000000 0.00000000000000000000 "
                   "0.00000000000000000000 0.00000000000000000000 0.00000000000000000000]\nz=[0.00 ];\n"
                   "plot(x, y, 'r*', x, z, 'b'); hold on;\n");
}

TEST(LumaNoise, EdgesAreLeftOutAndTheRegionLimitsOnlyTheLevelHistogram)
{
    LumaFrames f(8, 8);
    f.fillAll(100);
    for (int k : {1, 3})
        f.r.frames[k][3 * 8 + 3] = 200; // an edge in B: itself and its eight neighbours drop out
    LumaNoiseHistograms h;
    collect_luma_noise_histograms(f.r, h);
    EXPECT_EQ(h.count[100], 2 * (64 - 9));
    EXPECT_EQ(h.count[200], 0);
    EXPECT_EQ(h.smoothedCount[225], 2 * (64 - 9)); // (900 + 2) >> 2
    // A region of columns 0..1 and rows 0..1 for pair 0, column 7 and rows 6..7 for pair 1.
    const int columns[4] = {0, 1, 7, 7}, rows[4] = {0, 1, 6, 7};
    std::memcpy(f.r.columnRanges[1], columns, sizeof columns);
    std::memcpy(f.r.rowRanges[1], rows, sizeof rows);
    collect_luma_noise_histograms(f.r, h);
    EXPECT_EQ(h.count[100], 4 + 2);
    EXPECT_EQ(h.sum[100], 600);
    EXPECT_EQ(h.smoothedCount[225], 2 * (64 - 9));
    // Two frames loaded: only the first pair.
    f.r.frameCount = 2;
    collect_luma_noise_histograms(f.r, h);
    EXPECT_EQ(h.count[100], 4);
}

// B holds the levels in bands of ten columns (ten rows); A adds +-sigma in a checkerboard, so
// each level measures exactly its sigma.
void fillBands(LumaFrames &f, const std::vector<int> &levels, const std::vector<int> &sigmas)
{
    const int w = 10 * int(levels.size());
    std::vector<int32_t> a(size_t(w) * 10), b(size_t(w) * 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t band = size_t(x / 10);
            b[size_t(y) * w + x] = levels[band];
            a[size_t(y) * w + x] = levels[band] + (((x + y) & 1) ? sigmas[band] : -sigmas[band]);
        }
    for (int k : {0, 2})
        f.fill(k, a);
    for (int k : {1, 3})
        f.fill(k, b);
}

TEST(LumaNoise, TheLogRecordPrintsTwelveBitLevels)
{
    // The levels 0 .. 3, every level's sigma 1.
    LumaFrames f(40, 10);
    fillBands(f, {0, 1, 2, 3}, {1, 1, 1, 1});
    std::string log = "earlier\n";
    YnrFitResult result;
    fit_luma_noise_curve(result, f.r, &log);
    EXPECT_EQ(log.substr(0, 58), "earlier\niso=100: \nx=[0.00 , 16.00 , 32.00 , 48.00 ];\ny=[16");
    EXPECT_FALSE(result.fitted); // a degree-4 fit needs five levels
    EXPECT_EQ(result.fault, LumaFitFault::TooFewLevels);
    EXPECT_EQ(result.distinctLevels, 2) << "four levels one apart at a noise of 1 tell two apart";
    f.r.frameCount = 0;
    log.clear();
    fit_luma_noise_curve(result, f.r, &log);
    EXPECT_EQ(log.substr(0, 25), "iso=100: \nx=[\ny=[\npoly_co");
}

TEST(LumaNoise, ACurveThroughTwoLevelGroupsThatLeavesTheMeasuredSigmaIsNoFit)
{
    // Five distinct levels (near 12 the noise is small enough to tell them apart; near 202 one
    // level), whose noise runs up in one group and down in the other: the quartic between them
    // rises far above anything measured.
    LumaFrames f(100, 10);
    fillBands(f, {10, 11, 12, 13, 14, 200, 201, 202, 203, 204}, {0, 0, 1, 2, 3, 3, 2, 1, 0, 0});
    YnrFitResult result;
    fit_luma_noise_curve(result, f.r, nullptr);
    EXPECT_FALSE(result.fitted);
    EXPECT_EQ(result.fault, LumaFitFault::LeavesRange);
    EXPECT_EQ(result.distinctLevels, 5);
    EXPECT_EQ(result.measuredLuma[0], 160);
    EXPECT_EQ(result.measuredLuma[1], 3264);
    EXPECT_EQ(result.measuredSigma[0], 0);
    EXPECT_EQ(result.measuredSigma[1], 48);
    EXPECT_GT(result.strayLuma, 160);
    EXPECT_LT(result.strayLuma, 3264);
    EXPECT_GT(result.straySigma, 1.5 * 48);
    for (double c : result.curve)
        EXPECT_EQ(c, 0.0);
    EXPECT_EQ(result.lci, 0.0);
}

TEST(LumaNoise, TwelveBitCurveOfATenBitFit)
{
    const double line[5] = {2, 0.01, 0, 0, 0};
    double curve[5];
    luma_curve_to_twelve_bit(line, curve);
    EXPECT_EQ(curve[0], 0.0);
    EXPECT_EQ(curve[1], 0.0);
    EXPECT_EQ(curve[2], 0.0);
    EXPECT_DOUBLE_EQ(curve[3], 0.01);
    EXPECT_DOUBLE_EQ(curve[4], 8.0);
    const double quartic[5] = {1, 2, 3, 4, 5};
    luma_curve_to_twelve_bit(quartic, curve);
    EXPECT_EQ(std::vector<double>(curve, curve + 5), (std::vector<double>{5.0 / 64, 4.0 / 16, 3.0 / 4, 2, 4}));
}

// ---------------------------------------------------------------- ISO slots

const int kLadder[13] = {50, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800};

struct WalkCase
{
    const char *name;
    std::vector<int> isos;
    int steps;
    std::vector<int> fill;
    std::vector<int> merge;
    std::vector<int> unplaced;
};

void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

class SlotWalk : public ::testing::TestWithParam<WalkCase>
{
};

TEST_P(SlotWalk, GivesEachSlotItsSource)
{
    const WalkCase &c = GetParam();
    const IsoSlotWalk w = walk_iso_slots(kLadder, c.isos, c.steps);
    EXPECT_EQ(std::vector<int>(w.fillSource, w.fillSource + 13), c.fill);
    EXPECT_EQ(w.mergeSlots, c.merge);
    EXPECT_EQ(w.unplaced, c.unplaced);
}

INSTANTIATE_TEST_SUITE_P(
    IsoSlots, SlotWalk,
    ::testing::Values(
        WalkCase{"two_isos", {100, 400}, 0, {1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 3}, {}},
        WalkCase{"extended", {100, 400}, 2, {1, 1, 3, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5}, {1, 3, 4, 5}, {}},
        // An ISO off the table costs its slot of the walk: that slot keeps what it holds.
        WalkCase{"off_table_iso", {100, 300, 400}, 0, {1, 1, -1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 3}, {300}},
        WalkCase{"extension_past_the_table",
                 {51200, 102400},
                 3,
                 {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 12},
                 {10, 11, 12},
                 {409600, 819200}},
        WalkCase{"repeated_iso", {200, 200}, 0, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {2}, {}},
        WalkCase{"none", {}, 3, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, {}, {}}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

YnrPageTables pageTables(std::vector<int> isos)
{
    YnrPageTables t;
    t.isoList = std::move(isos);
    std::memcpy(t.isoTable, kLadder, sizeof kLadder);
    for (int s = 0; s < 13; ++s) {
        for (int i = 0; i < 5; ++i)
            t.sigmaCurves[s][i] = 100 * s + i;
        t.ciRatios[s][0] = s + 0.25;
        t.ciRatios[s][1] = s + 0.5;
        t.fitted[s] = true;
    }
    return t;
}

TEST(YnrMerge, AFreshRecordTakesTheNearestCalibratedIsoAtOrAbove)
{
    YnrCalibData record = {};
    merge_ynr_results(record, pageTables({100, 400}));
    const int source[13] = {1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    for (int j = 0; j < 13; ++j) {
        EXPECT_EQ(record.iso[j], float(kLadder[j]));
        EXPECT_EQ(record.sigma_curve[j][4], float(100 * source[j] + 4)) << j;
        EXPECT_EQ(record.ci[0][j], float(source[j] + 0.25)) << j;
        EXPECT_EQ(record.ci[1][j], float(source[j] + 0.5)) << j;
    }
}

TEST(YnrMerge, ARecordWithATableGetsOnlyTheCalibratedPositionsAndTheExtension)
{
    YnrCalibData record = {};
    for (int j = 0; j < 13; ++j) {
        record.iso[j] = 7;
        record.ci[0][j] = -1;
    }
    YnrPageTables t = pageTables({100, 400});
    t.extendIso = true;
    t.extendSteps = 2;
    t.fitted[3] = false; // 400 could not be fitted: its position keeps the IQ file's values
    merge_ynr_results(record, t);
    EXPECT_EQ(record.iso[1], 100.0f);
    EXPECT_EQ(record.ci[0][1], 1.25f);
    EXPECT_EQ(record.iso[3], 7.0f);
    EXPECT_EQ(record.ci[0][3], -1.0f);
    EXPECT_EQ(record.iso[4], 800.0f);
    EXPECT_EQ(record.iso[5], 1600.0f);
    EXPECT_EQ(record.sigma_curve[5][0], 500.0f);
    EXPECT_EQ(record.iso[0], 7.0f);
    EXPECT_EQ(record.iso[6], 7.0f);
    // Without the extension flag the steps are ignored.
    YnrCalibData plain = record;
    t.extendIso = false;
    t.isoList = {200};
    const IsoSlotWalk w = merge_ynr_results(plain, t);
    EXPECT_EQ(w.isos, std::vector<int>{200});
    EXPECT_EQ(plain.iso[2], 200.0f);
}

TEST(YnrMerge, AnUnfittedSourceLeavesTheSlotAndNoIsosChangeNothing)
{
    YnrCalibData record = {};
    YnrPageTables t = pageTables({100, 400});
    t.fitted[1] = false;
    merge_ynr_results(record, t);
    EXPECT_EQ(record.iso[0], 50.0f);
    EXPECT_EQ(record.sigma_curve[0][4], 0.0f);
    EXPECT_EQ(record.sigma_curve[1][4], 0.0f);
    EXPECT_EQ(record.sigma_curve[2][4], 304.0f);
    YnrCalibData untouched = {};
    untouched.ci[1][4] = 3;
    const IsoSlotWalk w = merge_ynr_results(untouched, pageTables({}));
    EXPECT_TRUE(w.isos.empty());
    EXPECT_EQ(untouched.iso[0], 0.0f);
    EXPECT_EQ(untouched.ci[1][4], 3.0f);
    // An ISO off the table is reported back.
    const IsoSlotWalk off = merge_ynr_results(record, pageTables({100, 333}));
    EXPECT_EQ(off.unplaced, std::vector<int>{333});
}

} // namespace
