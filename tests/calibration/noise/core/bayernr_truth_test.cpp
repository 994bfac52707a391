// Bayer NR calibrators of platforms 0 to 3 against the truth: synthetic captures of a known noise
// model give back, in the log level domain, the variance 2 T'(x)^2 sigma^2(x) of a frame
// difference, and the sigma rows follow it through the floors.
#include "calibration/noise/core/bayernrcalibrator.h"
#include "calibration/noise/core/levelstats.h"

#include "noisegen.h"
#include "noisetest_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

constexpr int kW = 512;
constexpr int kH = 256;

const noisetest::NoiseModel kModels[] = {{0.5, 0.0}, {0.5, 3.0}, {2.0, 6.0}};

// Level domain of platforms 0 to 3: L = 4096 (log2(x + 256) - 8).
double linearOf(double L) { return 256.0 * std::pow(2.0, L / 4096.0) - 256.0; }
double expectedVariance(const noisetest::NoiseModel &m, double L)
{
    const double x = linearOf(L);
    const double slope = 4096.0 / ((x + 256.0) * std::log(2.0));
    return 2.0 * slope * slope * m.variance(x);
}

template <typename Record>
void fillFrames(Record &r, const noisetest::NoiseModel &m, uint32_t seed)
{
    // Black level 64 on the 12-bit scale; the scene runs evenly from 60 to 3700 above it, falling
    // off over 150 beyond both ends. Evenly in the samples, not in their logarithm: a level of the
    // steep low end collects the samples of one 12-bit value, whose neighbours it does not see.
    const std::vector<double> scene = noisetest::rampLevels(kW, kH, 60, 3700, 150);
    noisetest::Gaussian g(seed);
    for (int k = 0; k < 4; ++k) {
        const std::vector<int32_t> f = noisetest::capture(scene, m, 64, 12, g);
        std::memcpy(r.frames[k], f.data(), f.size() * sizeof(int32_t));
    }
    r.frameCount = 4;
    for (int &b : r.blackLevel)
        b = 64;
}

NoiseFrameSettings oneIso()
{
    NoiseFrameSettings s;
    s.width = kW;
    s.height = kH;
    s.rawBits = 12;
    s.bayerOrder = 3;
    s.maxIso = 100;
    s.minIso = 100;
    s.maxIsoIndex = 1;
    s.ispGain = 1;
    return s;
}

template <typename Record>
void startIso(Record &r)
{
    r.currentIso = 100;
    r.currentIsoIndex = 1;
    r.isoLoaded[1] = 1;
}

// The fitted curve against the truth over the levels the ramp covers well, about 100 to 2660 above
// the black level (level L stands at x = L - offset on the fit's axis).
void expectCurve(const BayerNrCalibrator &c, const noisetest::NoiseModel &m, int offset)
{
    for (int L = 2000; L <= 14000; L += 1000) {
        const double fitted = double(evaluate_level_curve(c.coef[1], L - offset));
        EXPECT_NEAR(fitted / expectedVariance(m, L), 1.0, 0.10) << "level " << L;
    }
}

enum class Limit { None, Integer, Factor };

// A sigma row of the truth: the root of the variance at each luma point (which the table samples
// on the fit's axis, so the point stands for level point + offset) raised to the floor, then held
// to the platform's spread limit.
std::vector<double> truthRow(const BayerNrCalibrator &c, const noisetest::NoiseModel &m, int offset, double floor,
                             Limit limit)
{
    std::vector<double> row(kBayerNrPoints);
    for (int p = 0; p < kBayerNrPoints; ++p)
        row[p] = std::sqrt(std::max(expectedVariance(m, c.points[p] + offset), floor * floor));
    const int sum = sigma_row_running_sum(row.data());
    if (limit == Limit::Integer)
        squeeze_sigma_row(row.data(), sum / 16 / 8);
    else if (limit == Limit::Factor)
        squeeze_sigma_row(row.data(), int(float(sum) / 16.0f * 0.125f));
    return row;
}

void expectRow(const double *row, const std::vector<double> &truth, const BayerNrCalibrator &c, int offset,
               const char *table)
{
    for (int p = 0; p < kBayerNrPoints; ++p) {
        const int L = c.points[p] + offset;
        if (L >= 2000 && L <= 14000)
            EXPECT_NEAR(row[p] / truth[p], 1.0, 0.05) << table << " at point " << c.points[p];
    }
}

TEST(BayerNrTruth, PlatformZeroFitsTheLogDomainVariance)
{
    for (const auto &m : kModels) {
        noisetest::TempFolder dir;
        GicCalibFrames r;
        ASSERT_TRUE(setup_gic_calib_frames(r, oneIso()));
        BayerNrCalibrator c;
        c.folder = dir.path();
        bayernr_v2_init(c, r);
        fillFrames(r, m, 11);
        startIso(r);
        bayernr_v2_calibrate(c, r);
        expectCurve(c, m, 0);
        expectRow(c.sigma[1], truthRow(c, m, 0, 87, Limit::None), c, 0, "sigma");
        EXPECT_TRUE(c.fileError.empty()) << c.fileError;
        bayernr_v2_release(c, r);
        free_gic_calib_buffers(r);
    }
}

TEST(BayerNrTruth, PlatformOneFitsTheLogDomainVarianceAndItsHighSigmaFloor)
{
    for (const auto &m : kModels) {
        noisetest::TempFolder dir;
        BayernrCalibFrames r;
        ASSERT_TRUE(setup_bayernr_calib_frames(r, oneIso()));
        BayerNrCalibrator c;
        c.folder = dir.path();
        bayertnr_v2_init(c, r);
        fillFrames(r, m, 12);
        startIso(r);
        bayertnr_v2_calibrate(c, r);
        expectCurve(c, m, 0);
        expectRow(c.sigma[1], truthRow(c, m, 0, 87, Limit::Integer), c, 0, "sigma");
        expectRow(c.hi_sigma[1], truthRow(c, m, 0, 167, Limit::Integer), c, 0, "hi_sigma");
        for (int p = 0; p < kBayerNrPoints; ++p)
            EXPECT_DOUBLE_EQ(c.lo_sigma[1][p], c.hi_sigma[1][p] / 8);
        bayertnr_v2_release(c, r);
        free_bayernr_calib_buffers(r);
    }
}

TEST(BayerNrTruth, PlatformTwoFitsFromItsThreshold)
{
    for (const auto &m : kModels) {
        noisetest::TempFolder dir;
        BayertnrCalibFrames r;
        ASSERT_TRUE(setup_bayertnr_calib_frames(r, oneIso()));
        BayerNrCalibrator c;
        c.folder = dir.path();
        bayertnr_v23_init(c, r);
        EXPECT_EQ(c.threshold, 226);
        fillFrames(r, m, 13);
        startIso(r);
        bayertnr_v23_calibrate(c, r, false);
        // The fit's x axis starts at the threshold; the table samples it at the luma points as they are.
        expectCurve(c, m, 226);
        expectRow(c.sigma[1], truthRow(c, m, 226, 87, Limit::Factor), c, 226, "sigma");
        expectRow(c.hi_sigma[1], truthRow(c, m, 226, 167, Limit::Factor), c, 226, "hi_sigma");
        ASSERT_FALSE(c.xdata[1].empty());
        EXPECT_GE(c.xdata[1].front(), 1);
        bayertnr_v23_release(c, r);
        free_bayertnr_calib_buffers(r);
    }
}

} // namespace
