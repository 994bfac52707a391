// The colour forward model: a chart rendered under a known camera matrix (and a cast) goes through
// black-level removal, demosaicing, patch measurement and one light of the job; the fit must give
// the matrix back, undo the cast and leave a small colour error.
#include "bayerimage.h"
#include "ccmjob.h"
#include "ccmtest.h"
#include "chartmesh.h"
#include "chartrender.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cstdio>

namespace {

// Each row sums to 1 (1.45 - 0.30 - 0.15), so a neutral colour stays neutral under the matrix and
// white balance alone has to undo a cast.
const cv::Matx33d kM0(1.45, -0.30, -0.15, -0.20, 1.35, -0.15, -0.05, -0.40, 1.45);

// The table below fills these fields by position, so a new field must go at the end or all rows
// need changing.
struct ForwardRow
{
    int bayer;
    int gammaPoints;
    uint64_t seed;      // RNG of the search
    bool cast;
    double noise;       // native sigma of the capture
    int black;
};

// googletest wants unique test names without dots or blanks, which is why the noise is printed as
// an integer: 2.0 gives "noise2". The cast of the seed matches %llu on platforms where uint64_t is
// another type.
std::string row_name(const testing::TestParamInfo<ForwardRow> &info)
{
    char name[96];
    std::snprintf(name, sizeof name, "bayer%d_gamma%d_seed%llu_%s_noise%d_black%d", info.param.bayer,
                  info.param.gammaPoints, static_cast<unsigned long long>(info.param.seed),
                  info.param.cast ? "cast" : "neutral", int(info.param.noise), info.param.black);
    return name;
}

struct Prepared
{
    ColorInfo info;
    cv::Mat bgr16;
};

// Takes the rendered raw image through the steps in capture order. EXPECT is used because ASSERT
// can't return from a function with a result, so a failed step is reported and the rest still
// runs.
Prepared prepare(const chartrender::ChartSpec &spec)
{
    const cv::Mat raw = chartrender::render_chart(spec);
    cv::Mat corrected;
    // The black level is given in native codes, but the subtraction works on the 16-bit scale.
    // With 10 bits, 64 becomes 64 << 6 = 4096.
    const int black16 = spec.black << (16 - spec.bits);
    const int black[4] = {black16, black16, black16, black16};
    EXPECT_TRUE(subtract_black_level_rescaled(raw, corrected, black, spec.width, spec.height, spec.bayer));
    Prepared out;
    EXPECT_TRUE(demosaic_to_rgb(corrected, out.bgr16, spec.bayer)); // channels B, G, R
    const chartmesh::Measurement m =
        chartmesh::measure_patches(out.bgr16, chartmesh::default_mesh(spec.width, spec.height), 20, 20, 2, 1);
    EXPECT_TRUE(m.measured);
    out.info = m.info;
    return out;
}

// Besides building the settings this initialises `encoder`, the calibrator that the callers then
// pass to the fit.
CcmJobSettings settings_for(int gammaPoints, CcmCalibrator &encoder)
{
    CcmJobSettings s;
    const std::vector<float> curve = ccmtest::srgb_like_curve(gammaPoints);
    std::copy(curve.begin(), curve.end(), s.gammaPoints);
    s.gammaPointCount = gammaPoints;
    s.patchWeights = cv::Mat::ones(24, 1, CV_32F);
    // Must run before `encode`, which reads the table built here.
    encoder.init(s.gammaPoints, gammaPoints, true, 1.0f);
    // the reference: the target's linear colours through the same curve
    s.targetReference.create(24, 3, CV_32F);
    for (int p = 0; p < 24; ++p) {
        // Encoding the reference with the curve under test leaves the camera matrix and the cast
        // as the differences to be fitted.
        const cv::Vec3d lin = chartrender::target_linear(p);
        for (int c = 0; c < 3; ++c)
            s.targetReference.at<float>(p, c) =
                float(encoder.encode(lin[c], CcmCalibrator::Encoding::Evaluate));
    }
    return s;
}

class CcmForward : public testing::TestWithParam<ForwardRow>
{
};

TEST_P(CcmForward, FitRecoversTheCameraMatrix)
{
    const ForwardRow row = GetParam();
    chartrender::ChartSpec spec;
    spec.bayer = row.bayer;
    spec.cameraToTarget = kM0;
    if (row.cast)
        spec.cast = {0.55, 1.0, 0.75};
    spec.noise = row.noise;
    spec.black = row.black;
    spec.seed = row.seed;
    // The inverse of the camera matrix can push a channel to zero or below. Such a patch would be
    // clipped in the raw image and no longer follow the matrix, so the row stops here instead of
    // failing later on a tolerance.
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            ASSERT_GT(chartrender::camera_linear(spec, p)[c], 1.0) << "patch " << p << " would clip";
    const Prepared in = prepare(spec);

    CcmCalibrator calibrator;
    const CcmJobSettings settings = settings_for(row.gammaPoints, calibrator);
    // Set right before the fit, so that the search draws the same numbers whatever used the
    // generator earlier.
    cv::theRNG().state = row.seed;
    const CcmLightResult result = fit_ccm_light(calibrator, settings, "D65", in.info, cv::Mat(), in.bgr16);
    ASSERT_TRUE(result.fitted);
    // Noise in the patch means moves the fitted entries, so the noisy row gets twice the
    // tolerance.
    const double tolerance = row.noise > 0 ? 0.04 : 0.02;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(result.matrix.at<float>(r, c), kM0(r, c), tolerance) << r << "," << c;
    // the cast undone: white balance gains over green are the inverse cast
    const cv::Vec3f g = result.wbGain.at<cv::Vec3f>(0);
    const double castR = row.cast ? 0.55 : 1.0, castB = row.cast ? 0.75 : 1.0;
    EXPECT_NEAR(g[0] / g[1], 1.0 / castR, 0.02);
    EXPECT_NEAR(g[2] / g[1], 1.0 / castB, 0.02);
    EXPECT_LT(calibrator.deltaEMean, 1.0f);
    EXPECT_EQ(result.preview.size(), in.bgr16.size());
    // ASSERT, because the lines below index the log.
    ASSERT_EQ(result.log.size(), 3u);
    // rfind with position 0 tests for a prefix; the measured numbers behind it differ from row to
    // row.
    EXPECT_EQ(result.log[0].rfind("->INFO(CCM):D65\n C*ab uncorr: mean =", 0), 0u);
    EXPECT_EQ(result.log[1].rfind("->INFO(CCM): Auto Gain: ", 0), 0u);
    EXPECT_EQ(result.log[2], "->INFO(CCM): D65 light source calibration completed.");
}

// The rows cover the four Bayer codes and the three point counts; the last adds noise on top of a
// black level.
INSTANTIATE_TEST_SUITE_P(Table, CcmForward,
                         testing::Values(ForwardRow{0, 49, 1, true, 0.0, 0}, ForwardRow{1, 45, 2, false, 0.0, 0},
                                         ForwardRow{2, 33, 3, true, 0.0, 0}, ForwardRow{3, 49, 4, true, 0.0, 64},
                                         ForwardRow{3, 45, 5, true, 2.0, 64}),
                         row_name);

TEST(CcmForwardRuns, SameInputSameMatrixAndTheSequenceContinues)
{
    chartrender::ChartSpec spec;
    spec.cameraToTarget = kM0;
    const Prepared in = prepare(spec);
    cv::Mat first[2], second[2];
    for (int run = 0; run < 2; ++run) {
        // A new calibrator for each run, so nothing but the generator's state can link the two
        // fits within a run to an earlier run.
        CcmCalibrator calibrator;
        const CcmJobSettings settings = settings_for(49, calibrator);
        cv::theRNG().state = 0xffffffff; // OpenCV's default state, as the job sets it
        first[run] = fit_ccm_light(calibrator, settings, "A", in.info, cv::Mat(), in.bgr16).matrix;
        second[run] = fit_ccm_light(calibrator, settings, "D65", in.info, cv::Mat(), in.bgr16).matrix;
    }
    // Exactly 0, not a tolerance: the same state and input must repeat the matrix bit for bit.
    EXPECT_EQ(cv::norm(first[0], first[1], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(second[0], second[1], cv::NORM_INF), 0.0);
    // the second light drew other numbers than the first
    EXPECT_GT(cv::norm(first[0], second[0], cv::NORM_INF), 0.0);
}

TEST(CcmForwardRuns, RefusedLightLogsOneError)
{
    chartrender::ChartSpec spec;
    Prepared in = prepare(spec);
    // Patch 20 is one of the neutral patches, 18 to 23.
    in.info.G[20] = 0.0f; // automatic white balance divides by it
    CcmCalibrator calibrator;
    const CcmJobSettings settings = settings_for(49, calibrator);
    const CcmLightResult result = fit_ccm_light(calibrator, settings, "TL84", in.info, cv::Mat(), in.bgr16);
    EXPECT_FALSE(result.fitted);
    // A refused light leaves matrix and preview empty, so callers must look at `fitted` before
    // using either.
    EXPECT_TRUE(result.matrix.empty());
    EXPECT_TRUE(result.preview.empty());
    ASSERT_EQ(result.log.size(), 1u);
    EXPECT_EQ(result.log[0], "->ERROR(CCM): TL84 neutral patches or gain unusable.");
}

} // namespace
