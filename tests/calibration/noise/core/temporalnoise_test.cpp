// Temporal noise of the green-imbalance calibration: the fitted line against the one the same fit
// gives on the exact curve, the pairs taken, the normalisation, the table at the maximum ISO and
// its extension.
#include "calibration/noise/core/temporalnoise.h"

#include "calibmath.h"
#include "noisegen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 512;
constexpr int kH = 256;

NoiseFrameSettings settings(int rawBits, int maxIso, int maxIndex, int ispGain = 1, int w = kW, int h = kH)
{
    NoiseFrameSettings s;
    s.width = w;
    s.height = h;
    s.rawBits = rawBits;
    s.bayerOrder = 2;
    s.minIso = 50;
    s.maxIso = maxIso;
    s.maxIsoIndex = maxIndex;
    s.ispGain = ispGain;
    return s;
}

void setIso(GicCalibFrames &r, int iso, int index)
{
    r.currentIso = iso;
    r.currentIsoIndex = index;
}

void fillNoise(GicCalibFrames &r, const noisetest::NoiseModel &m, int frames, uint32_t seed)
{
    // 12-bit levels 40 .. 3700 above a black level of 64, soft ends.
    const std::vector<double> scene = noisetest::rampLevels(r.width, r.height, 40, 3700, 150);
    noisetest::Gaussian g(seed);
    for (int k = 0; k < frames; ++k) {
        const std::vector<int32_t> f = noisetest::capture(scene, m, 64, 12, g);
        std::memcpy(r.frames[k], f.data(), f.size() * sizeof(int32_t));
    }
    r.frameCount = frames;
    for (int &b : r.blackLevel)
        b = 64;
}

TEST(TemporalNoise, FitsTheLineOfTheExactCurveOverTheSameLevels)
{
    // Every level with samples is a point of the fit, however few it has; the levels just past the
    // scene's ends see only outliers, so the noise stays small against the range.
    const noisetest::NoiseModel models[] = {{0.1, 0.0}, {0.1, 3.0}, {0.15, 2.0}};
    for (const auto &m : models) {
        GicCalibFrames r;
        ASSERT_TRUE(setup_gic_calib_frames(r, settings(12, 50, 0)));
        TemporalNoiseState s;
        alloc_temporal_noise_state(s, r);
        fillNoise(r, m, 4, 7);
        setIso(r, 50, 0);
        estimate_temporal_noise(s, r);
        // The exact curve sqrt(2) sigma(L) at the levels that carried points, fitted the same way.
        std::vector<double> x, y;
        for (int L = 0; L < 65536; ++L)
            if (s.sum[0][L] != 0) {
                x.push_back(std::sqrt(double(L)));
                y.push_back(std::sqrt(2 * m.variance(L)));
            }
        ASSERT_GT(x.size(), 1000u);
        double exact[2];
        ASSERT_EQ(fit_polynomial5(x.data(), y.data(), unsigned(x.size()), 1, exact), 0);
        EXPECT_NEAR(s.coef[0][0] / exact[1], 1.0, 0.03) << "slope, read noise " << m.read;
        // The intercept within 3 % of itself, or of the line's value at the mid level when it is
        // near zero (no read noise).
        const double scale = std::max(std::fabs(exact[0]), exact[1] * std::sqrt(1850.0));
        EXPECT_NEAR(s.coef[0][1], exact[0], 0.03 * scale) << "intercept, read noise " << m.read;
        EXPECT_EQ(s.fit[0][0], s.coef[0][1]);
        free_temporal_noise_state(s, r);
        free_gic_calib_buffers(r);
    }
}

// Two 4 x 2 frames of constant level a and b (12-bit, no black level).
void constantPair(GicCalibFrames &r, int first, int second, int32_t a, int32_t b)
{
    for (int i = 0; i < r.width * r.height; ++i) {
        r.frames[first][i] = a;
        r.frames[second][i] = b;
    }
}

TEST(TemporalNoise, TakesWholePairsFromTheLastFrameDown)
{
    struct Case
    {
        int frames;
        std::vector<int> levels; // levels that get samples
    } cases[] = {{4, {100, 300}}, {3, {200}}, {2, {100}}, {1, {}}, {0, {}}};
    for (const Case &c : cases) {
        GicCalibFrames r;
        ASSERT_TRUE(setup_gic_calib_frames(r, settings(12, 50, 0, 1, 4, 2)));
        TemporalNoiseState s;
        alloc_temporal_noise_state(s, r);
        // Frames 0 .. 3 hold 90, 100, 200, 300: a pair's level is its later frame's value.
        const int32_t values[4] = {90, 100, 200, 300};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 8; ++i)
                r.frames[k][i] = values[k];
        r.frameCount = c.frames;
        setIso(r, 100, 0); // not the maximum: only the fit
        estimate_temporal_noise(s, r);
        std::vector<int> seen;
        for (int L = 0; L < 65536; ++L)
            if (s.count[0][L])
                seen.push_back(L);
        EXPECT_EQ(seen, c.levels) << c.frames << " frames";
        free_temporal_noise_state(s, r);
        free_gic_calib_buffers(r);
    }
}

TEST(TemporalNoise, NormalisesToTwelveBitsBeforeTheBlackLevel)
{
    struct Case
    {
        int bits;
        int32_t sample, level;
    } cases[] = {{10, 1023, 4092 - 64}, {16, 65535, 4095 - 64}, {12, 30, 0}, {14, 70000, 17500 - 64}};
    for (const Case &c : cases) {
        GicCalibFrames r;
        ASSERT_TRUE(setup_gic_calib_frames(r, settings(c.bits, 50, 0, 1, 2, 2)));
        TemporalNoiseState s;
        alloc_temporal_noise_state(s, r);
        for (int &b : r.blackLevel)
            b = 64;
        constantPair(r, 0, 1, c.sample, c.sample);
        r.frameCount = 2;
        setIso(r, 100, 0);
        estimate_temporal_noise(s, r);
        EXPECT_EQ(r.frames[1][3], c.level) << c.bits;
        EXPECT_EQ(s.count[0][c.level], 4) << c.bits;
        free_temporal_noise_state(s, r);
        free_gic_calib_buffers(r);
    }
}

// Rows of frames whose pair differences are d at level L, for a handful of (L, d).
void steppedPair(GicCalibFrames &r, const std::vector<std::pair<int, int>> &levels)
{
    for (int i = 0; i < r.width * r.height; ++i) {
        const auto &ld = levels[size_t(i) % levels.size()];
        r.frames[0][i] = ld.first + ld.second;
        r.frames[1][i] = ld.first;
    }
    r.frameCount = 2;
}

TEST(TemporalNoise, TheMaximumIsoFillsTheTableAndExtendsIt)
{
    GicCalibFrames r;
    ASSERT_TRUE(setup_gic_calib_frames(r, settings(12, 51200, 10, 8, 8, 4)));
    TemporalNoiseState s;
    alloc_temporal_noise_state(s, r);
    // Position 9: sqrt(m) = 2 + 0.5 sqrt(L) exactly at L = 16, 64, 144.
    steppedPair(r, {{16, 4}, {64, 6}, {144, 8}});
    setIso(r, 25600, 9);
    estimate_temporal_noise(s, r);
    EXPECT_NEAR(s.fit[9][0], 2.0, 1e-9);
    EXPECT_NEAR(s.fit[9][1], 0.5, 1e-9);
    EXPECT_EQ(s.coef[9][0], 0.0); // not the maximum ISO yet
    // Position 10, the maximum: identical frames give no points, so its pair keeps what it held.
    s.fit[10][0] = 1.0;
    s.fit[10][1] = 3.0;
    constantPair(r, 0, 1, 500, 500);
    setIso(r, 51200, 10);
    estimate_temporal_noise(s, r);
    EXPECT_NEAR(s.coef[9][0], 0.5, 1e-9);
    EXPECT_NEAR(s.coef[9][1], 2.0, 1e-9);
    EXPECT_EQ(s.coef[10][0], 3.0);
    EXPECT_EQ(s.coef[10][1], 1.0);
    EXPECT_EQ(s.coef[0][0], 0.0); // positions without data carry their zero pairs
    // Extension factor 8: three doublings wanted, two fit below position 13.
    EXPECT_DOUBLE_EQ(s.coef[11][0], 3.0 * std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(s.coef[12][0], 3.0 * std::sqrt(2.0) * std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(s.coef[12][1], std::sqrt(2.0) * std::sqrt(2.0));
    free_temporal_noise_state(s, r);
    free_gic_calib_buffers(r);
}

TEST(TemporalNoise, AnIsoAfterTheMaximumReachesOnlyItsFit)
{
    GicCalibFrames r;
    ASSERT_TRUE(setup_gic_calib_frames(r, settings(12, 200, 2, 1, 8, 4)));
    TemporalNoiseState s;
    alloc_temporal_noise_state(s, r);
    steppedPair(r, {{16, 4}, {64, 6}, {144, 8}});
    setIso(r, 200, 2);
    estimate_temporal_noise(s, r);
    EXPECT_NEAR(s.coef[2][0], 0.5, 1e-9);
    steppedPair(r, {{16, 6}, {64, 8}, {144, 10}});
    setIso(r, 100, 1);
    estimate_temporal_noise(s, r);
    EXPECT_NEAR(s.fit[1][1], 0.5, 1e-9);
    EXPECT_NEAR(s.fit[1][0], 4.0, 1e-9);
    EXPECT_EQ(s.coef[1][1], 0.0);
    free_temporal_noise_state(s, r);
    EXPECT_TRUE(s.count[2].empty());
    free_gic_calib_buffers(r);
}

} // namespace
