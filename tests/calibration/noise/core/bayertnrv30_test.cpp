// Bayer TNR v30 (platform 4): the fit against the truth in both level domains, the index points,
// the sigma floor, the interpolation, the result files with injected curves, the slot of an
// off-ladder maximum ISO and the release of a job stopped early.
#include "calibration/noise/core/bayertnrv30calibrator.h"
#include "calibration/noise/core/levelstats.h"

#include "noisegen.h"
#include "noisetest_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using noisetest::readFile;
using noisetest::TempFolder;

// The truth tests use this full size to have enough samples per level for a stable fit. Tests with
// injected curves pass 16 x 8 instead, as they need no statistics.
constexpr int kW = 512;
constexpr int kH = 256;

// maxIndex must be the slot that belongs to maxIso, because the calibrator sizes its work by it.
// The log flag selects the level domain and, with it, the index points.
NoiseFrameSettings settings(int minIso, int maxIso, int maxIndex, bool log, int width = kW, int height = kH)
{
    NoiseFrameSettings s;
    s.width = width;
    s.height = height;
    s.rawBits = 12;
    s.bayerOrder = 1;
    s.minIso = minIso;
    s.maxIso = maxIso;
    s.maxIsoIndex = maxIndex;
    s.logTransform = log;
    return s;
}

// Four 12-bit captures above a black level of 64 whose levels run evenly over the range the
// statistics bin in: 300 .. 3500 without the transform, 100 .. 1000 with it.
void fillFrames(BayertnrV30CalibFrames &r, const noisetest::NoiseModel &m, uint32_t seed)
{
    const std::vector<double> scene = r.logTransform
                                          ? noisetest::logRampScene(r.width, r.height, 100, 1000, 60, 256)
                                          : noisetest::rampLevels(r.width, r.height, 300, 3500, 250);
    // One generator runs through all four captures, so their noise is independent while the scene
    // stays the same, and the fixed seed makes every run repeat exactly.
    noisetest::Gaussian g(seed);
    for (int k = 0; k < 4; ++k) {
        const std::vector<int32_t> f = noisetest::capture(scene, m, 64, 12, g);
        std::memcpy(r.frames[k], f.data(), f.size() * sizeof(int32_t));
    }
    r.frameCount = 4;
    // This must be the same 64 that capture was given, otherwise all levels would be shifted
    // against the truth.
    for (int &b : r.blackLevel)
        b = 64;
}

double twelveBitVariance(const noisetest::NoiseModel &m, double x) { return m.variance(x); }

// The caller sets c.folder first, because init opens result files in it. Slot 0 is ISO 50, the
// only ISO of these jobs, so one call both fits the curve and finishes the tables.
void calibrateOne(BayerTnrV30Calibrator &c, BayertnrV30CalibFrames &r, const noisetest::NoiseModel &m)
{
    bayertnr_v30_init(c, r);
    fillFrames(r, m, 21);
    r.currentIso = 50;
    r.currentIsoIndex = 0;
    r.isoLoaded[0] = 1;
    bayertnr_v30_calibrate(c, r);
}

const noisetest::NoiseModel kModels[] = {{0.5, 0.0}, {0.5, 3.0}};

TEST(BayerTnrV30Truth, WithoutTheTransformTheCurveIsTwiceTheVariance)
{
    for (const auto &m : kModels) {
        TempFolder dir;
        BayertnrV30CalibFrames r;
        ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(50, 50, 0, false)));
        BayerTnrV30Calibrator c;
        c.folder = dir.path();
        calibrateOne(c, r, m);
        // The levels checked stay 200 inside both ends of the ramp, where the scene thins out and
        // the fit has less to hold on to.
        for (int x = 500; x <= 3300; x += 200) {
            const double want = 2 * twelveBitVariance(m, x);
            EXPECT_NEAR(double(evaluate_level_curve(c.coef[0], x)) / want, 1.0, 0.05) << "level " << x;
        }
        // The sigma floor: the root of the mean curve at the index points measured (up to 3750).
        double sum = 0;
        int n = 0;
        // Of the index points only 4095 lies beyond the measured range; it is left out so that the
        // mean rests on measured levels.
        for (int x : c.tnr_idx)
            if (x <= 3700) {
                sum += 2 * twelveBitVariance(m, x);
                ++n;
            }
        // The mean is taken over variances and the root comes last, so the floor is not the mean
        // of the sigmas.
        const double d = std::sqrt(sum / n);
        for (int i = 0; i < kTnrIndexPoints; ++i) {
            const int x = c.tnr_idx[i];
            if (x < 500 || x > 3300)
                continue;
            // Index points whose own variance is below the mean are raised to the floor, so the
            // low levels all share the value d.
            const double want = std::sqrt(std::max(2 * twelveBitVariance(m, x), d * d));
            EXPECT_NEAR(c.tnr_val[0][i] / want, 1.0, 0.05) << "index " << x;
        }
        // The current and previous rows match because the same curve feeds both and cur_factor is
        // 1.
        for (int i = 0; i < kSpnrIndexPoints; ++i)
            EXPECT_EQ(c.spnr_cur[0][i], c.spnr_pre[0][i]);
        bayertnr_v30_release(c, r);
        free_bayertnr_v30_calib_buffers(r);
    }
}

TEST(BayerTnrV30Truth, WithTheTransformTheCurveFollowsTheLogSlope)
{
    for (const auto &m : kModels) {
        TempFolder dir;
        BayertnrV30CalibFrames r;
        ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(50, 50, 0, true)));
        BayerTnrV30Calibrator c;
        c.folder = dir.path();
        calibrateOne(c, r, m);
        // L = 256 (log2(x + 256) - 8); the difference of two frames has variance 2 L'(x)^2 sigma^2.
        for (int L = 150; L <= 950; L += 50) {
            // This inverts the transform to get back the linear level: L = 256 gives x = 256,
            // where the slope is 256 / (512 x ln 2) = 0.72.
            const double x = 256.0 * std::pow(2.0, L / 256.0) - 256.0;
            const double slope = 256.0 / ((x + 256.0) * std::log(2.0));
            const double want = 2 * slope * slope * twelveBitVariance(m, x);
            // The tolerance is 10 percent here against 5 without the transform.
            EXPECT_NEAR(double(evaluate_level_curve(c.coef[0], L)) / want, 1.0, 0.10) << "level " << L;
        }
        bayertnr_v30_release(c, r);
        free_bayertnr_v30_calib_buffers(r);
    }
}

TEST(BayerTnrV30, IndexPointsOfBothDomains)
{
    TempFolder dir;
    // Both passes use the same folder; only the points that init sets are looked at, so the tiny
    // frames never get filled.
    for (bool log : {false, true}) {
        BayertnrV30CalibFrames r;
        ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(50, 50, 0, log, 16, 8)));
        BayerTnrV30Calibrator c;
        c.folder = dir.path();
        bayertnr_v30_init(c, r);
        const std::vector<int> tnr(c.tnr_idx, c.tnr_idx + 20), spnr(c.spnr_idx, c.spnr_idx + 16);
        if (log) {
            // With the transform the steps are 128 up to 2048 and then 256 up to 3072.
            EXPECT_EQ(tnr, (std::vector<int>{128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1280, 1408, 1536, 1664, 1792,
                                             1920, 2048, 2304, 2560, 2816, 3072}));
            // The shorter list changes to steps of 256 earlier, after 1024, and so reaches the
            // same end with 16 points.
            EXPECT_EQ(spnr, (std::vector<int>{128, 256, 384, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048, 2304,
                                              2560, 2816, 3072}));
        } else {
            // Without the transform the steps of 128 end at 1280 and those of 256 at 3584; the
            // last point is 4095, the top 12-bit level.
            EXPECT_EQ(tnr, (std::vector<int>{128, 256, 384, 512, 640, 768, 896, 1024, 1152, 1280, 1536, 1792, 2048, 2304,
                                             2560, 2816, 3072, 3328, 3584, 4095}));
            // These are plain multiples of 256, except that the last is 4095 where the next
            // multiple would be 4096.
            EXPECT_EQ(spnr, (std::vector<int>{256, 512, 768, 1024, 1280, 1536, 1792, 2048, 2304, 2560, 2816, 3072, 3328,
                                              3584, 3840, 4095}));
        }
        EXPECT_EQ(c.threshold, 0);
        EXPECT_EQ(c.cur_factor, 1.0f);
        bayertnr_v30_release(c, r);
        free_bayertnr_v30_calib_buffers(r);
    }
}

TEST(BayerTnrV30, InterpolationBetweenIndexPoints)
{
    int x[20], y[20];
    for (int i = 0; i < 20; ++i) {
        x[i] = 100 * (i + 1);
        // The bump makes y[3] 37, so the segments on either side of it have different slopes, 17
        // and 3, and picking the wrong one would show.
        y[i] = 10 * i + (i == 3 ? 7 : 0);
    }
    EXPECT_EQ(interp_luma2sigma(x, y, 50), y[0]);      // below the first point
    EXPECT_EQ(interp_luma2sigma(x, y, 100), y[0]);     // at the first point: on the line from it
    EXPECT_EQ(interp_luma2sigma(x, y, 2000), y[19]);   // at the last: none lies above
    EXPECT_EQ(interp_luma2sigma(x, y, 5000), y[19]);
    // 50 x 17 / 100 is 8.5, cut to 8, so the result is 28. The product is formed before the
    // division; dividing first would give 0.
    EXPECT_EQ(interp_luma2sigma(x, y, 350), 20 + 50 * 17 / 100); // truncating
    EXPECT_EQ(interp_luma2sigma(x, y, 450), 37 + 50 * (40 - 37) / 100);
    EXPECT_EQ(interp_luma2sigma(x, y, 460), 37 + 60 * 3 / 100);
    int down[20];
    for (int i = 0; i < 20; ++i)
        down[i] = 100 - i;
    // On a falling line -50 / 100 is cut to 0, not down to -1, so the value stays at 100.
    EXPECT_EQ(interp_luma2sigma(x, down, 150), 100 + 50 * -1 / 100); // truncation toward zero: 100
}

// No line break follows the last value, so the next label in the file stands on the same line, as
// in "4095, iso50".
std::string values(const int *v, int n)
{
    std::string s;
    char b[24];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%d, ", v[i]);
        s += b;
    }
    return s;
}

// This is a bayernr_polycoef.dat block. The powers run from 6 down to 0, the order polyval takes,
// and the 64 bytes hold one number at a time.
std::string coeffBlock(int iso, const double *c)
{
    char b[64];
    std::snprintf(b, sizeof b, "iso%d\ncoeff=[", iso);
    std::string s = b;
    for (int f = 6; f >= 0; --f) {
        std::snprintf(b, sizeof b, "%.20f ", c[f]);
        s += b;
    }
    return s + "];\nz=polyval(coeff,xdata)\nplot(xdata,ydata,'r*',xdata,z,'b');\n\n";
}

// The curve.dat block of a fit without points.
std::string emptyBlock(const double *c)
{
    std::string s = "xdata = [ ];\nydata = [ ];\nscatter(xdata,ydata);\ncoeff=[";
    char b[64];
    for (int f = 6; f >= 0; --f) {
        std::snprintf(b, sizeof b, "%.20f ", c[f]);
        s += b;
    }
    return s + "];\nz=polyval(coeff,xdata)\nplot(xdata,ydata,'r*',xdata,z,'b');hold on;\n\n";
}

// Identical frames (no points): the injected curves stay.
void flatIso(BayertnrV30CalibFrames &r, int iso, int slot, bool loaded)
{
    // Slot and ISO are set separately, which lets a test put an ISO off the ladder into a slot of
    // its own. A count of 0 frames stands for an ISO that could not be loaded.
    r.currentIso = iso;
    r.currentIsoIndex = slot;
    r.isoLoaded[slot] = loaded ? 1 : 0;
    r.frameCount = loaded ? 4 : 0;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < r.width * r.height; ++i)
            r.frames[k][i] = 300;
}

TEST(BayerTnrV30, ResultFilesWithInjectedCurves)
{
    TempFolder dir;
    BayertnrV30CalibFrames r;
    ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(100, 200, 2, false, 16, 8)));
    BayerTnrV30Calibrator c;
    c.folder = dir.path();
    bayertnr_v30_init(c, r);
    EXPECT_EQ(readFile(dir.file("bayernr_params.dat")), "");
    EXPECT_EQ(readFile(dir.file("bayernr_polycoef.dat")), "");
    c.coef[1][0] = 900; // sigma 30 everywhere, above the floor 24
    // 576 is 24 squared, and 400 + x / 2 reaches it at 352. The index points 128 and 256 are
    // therefore raised to the floor and those from 384 on are not.
    c.coef[2][0] = 400; // 400 + x / 2: below the floor's 576 up to x = 352
    c.coef[2][1] = 0.5;
    flatIso(r, 100, 1, true);
    bayertnr_v30_calibrate(c, r);
    // The first of two ISOs must leave the file empty; the tables are written with the maximum
    // ISO.
    EXPECT_EQ(readFile(dir.file("bayernr_params.dat")), "");
    flatIso(r, 200, 2, true);
    bayertnr_v30_calibrate(c, r);
    // Slot 0 was never measured: its curve is zero, so the floor is the default 24.
    int row0[20], row1[20], row2[20];
    for (int i = 0; i < 20; ++i) {
        row0[i] = 24;
        row1[i] = 30;
        // The integer division loses a half only at 4095, the one odd index point. There the root
        // is 49.47 either way, so the truncated value is still 49.
        row2[i] = int(std::sqrt(std::max(400.0 + c.tnr_idx[i] / 2, 576.0)));
    }
    EXPECT_EQ(c.tnr_val[2][0], 24);
    EXPECT_EQ(c.tnr_val[2][19], int(std::sqrt(400 + 4095 / 2.0)));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(c.tnr_val[0][i], row0[i]);
        EXPECT_EQ(c.tnr_val[1][i], row1[i]);
        EXPECT_EQ(c.tnr_val[2][i], row2[i]);
    }
    int sp[3][16];
    for (int i = 0; i < 16; ++i) {
        sp[0][i] = 24;
        sp[1][i] = 30;
        // The shorter rows are interpolated from the already truncated integers of the longer
        // ones. Only 3840 falls between two index points: from 46 at 3584 and 49 at 4095 it gets
        // 46 + 256 x 3 / 511 = 47.
        sp[2][i] = interp_luma2sigma(c.tnr_idx, row2, c.spnr_idx[i]);
    }
    EXPECT_EQ(sp[2][15], row2[19]); // 4095 is the last index point
    // The shorter rows occur twice in the file: once inside each ISO block and again in a section
    // of their own after their index list.
    std::string want = "bayer2dnr_v23\n\nbayertnr_luma2sigma_idx:\n" + values(c.tnr_idx, 20);
    const int *rows[3] = {row0, row1, row2};
    for (int j = 0; j < 3; ++j)
        want += "iso" + std::to_string(50 << j) + "\nbayertnr_luma2sigma_val:\n" + values(rows[j], 20) +
                "bayertnr_spnr_luma2sigma_val_cur:\n" + values(sp[j], 16) + "bayertnr_spnr_luma2sigma_val_pre:\n" +
                values(sp[j], 16) + "\n";
    want += "\n\nbayertnr_spnr_luma2sigma_idx:\n" + values(c.spnr_idx, 16);
    for (int j = 0; j < 3; ++j)
        want += "iso" + std::to_string(50 << j) + "\nbayertnr_spnr_luma2sigma_val_cur:\n" + values(sp[j], 16) +
                "bayertnr_spnr_luma2sigma_val_pre:\n" + values(sp[j], 16) + "\n";
    want += "\n\n\n";
    EXPECT_EQ(readFile(dir.file("bayernr_params.dat")), want);
    // Slot 0 has rows in the tables but no coefficient block, since it was never loaded.
    EXPECT_EQ(readFile(dir.file("bayernr_polycoef.dat")), coeffBlock(100, c.coef[1]) + coeffBlock(200, c.coef[2]));
    EXPECT_EQ(readFile(dir.file("curve.dat")), emptyBlock(c.coef[1]) + emptyBlock(c.coef[2]));
    bayertnr_v30_release(c, r);
    free_bayertnr_v30_calib_buffers(r);
}

TEST(BayerTnrV30, AnOffLadderMaximumIsoKeepsItsOwnSlot)
{
    // ISOs 800 and 1000: the list check put 1000 on slot 5; it must not overwrite 800's slot 4.
    TempFolder dir;
    BayertnrV30CalibFrames r;
    ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(800, 1000, 5, false, 16, 8)));
    BayerTnrV30Calibrator c;
    c.folder = dir.path();
    bayertnr_v30_init(c, r);
    // Slot 5 must have its own bins, one per 16-bit value, or ISO 1000 would have nowhere to
    // count.
    EXPECT_EQ(c.count[5].size(), 65536u);
    c.coef[4][0] = 2500;
    c.coef[5][0] = 3600;
    flatIso(r, 800, 4, true);
    bayertnr_v30_calibrate(c, r);
    flatIso(r, 1000, 5, true);
    bayertnr_v30_calibrate(c, r);
    // 50 and 60 are the roots of 2500 and 3600. Had the second ISO landed in slot 4, this value
    // would no longer be 50.
    EXPECT_EQ(c.tnr_val[4][3], 50);
    EXPECT_EQ(c.tnr_val[5][3], 60);
    const std::string params = readFile(dir.file("bayernr_params.dat"));
    // The label follows the slot, 50 x 32 = 1600, not the real ISO of 1000. The row below it still
    // belongs to ISO 1000.
    EXPECT_NE(params.find("iso1600\nbayertnr_luma2sigma_val:\n60, "), std::string::npos);
    bayertnr_v30_release(c, r);
    free_bayertnr_v30_calib_buffers(r);
}

TEST(BayerTnrV30, ReleaseAfterAMiddleIsoFreesAndEndsTheStreams)
{
    TempFolder dir;
    BayertnrV30CalibFrames r;
    ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(100, 400, 3, true, 16, 8)));
    BayerTnrV30Calibrator c;
    c.folder = dir.path();
    bayertnr_v30_init(c, r);
    flatIso(r, 100, 1, true);
    bayertnr_v30_calibrate(c, r);
    bayertnr_v30_release(c, r);
    // Only slot 1 was calibrated, yet init prepares bins ahead of the calls, so every slot has to
    // be checked.
    for (int s = 0; s < kV30Slots; ++s)
        EXPECT_TRUE(c.count[s].empty()) << s;
    EXPECT_FALSE(c.params.open);
    EXPECT_FALSE(c.polycoef.open);
    free_bayertnr_v30_calib_buffers(r);
}

TEST(BayerTnrV30, AnUnopenableResultFileIsReportedAndKept)
{
    TempFolder dir;
    BayertnrV30CalibFrames r;
    ASSERT_TRUE(setup_bayertnr_v30_calib_frames(r, settings(100, 100, 1, false, 16, 8)));
    BayerTnrV30Calibrator c;
    // This folder is never created, so both files that init opens must fail.
    c.folder = dir.file("absent");
    ::testing::internal::CaptureStdout();
    // Standard output is captured around init alone, so the exact comparison below sees just the
    // two messages, in the order the files are opened.
    bayertnr_v30_init(c, r);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.folder + "/bayernr_params.dat out failed!\n" + c.folder + "/bayernr_polycoef.dat out failed!\n");
    EXPECT_NE(c.fileError.find("absent/bayernr_params.dat"), std::string::npos) << c.fileError;
    // The job goes on without files: the root of 900 is 30, above the floor of 24, and it must
    // reach both the table and the text kept in memory.
    c.coef[1][0] = 900;
    flatIso(r, 100, 1, true);
    bayertnr_v30_calibrate(c, r);
    EXPECT_EQ(c.tnr_val[1][0], 30);
    EXPECT_NE(c.params.text.find("bayertnr_luma2sigma_val:\n30, "), std::string::npos);
    bayertnr_v30_release(c, r);
    free_bayertnr_v30_calib_buffers(r);
}

} // namespace
