/*
 * Runs findCenter on small sets of boards and checks both things it leaves behind: the progress
 * text on standard output and the model it changes in place. Capture starts just before the call
 * and is read straight after it, so the text belongs to that search alone. Direct calls of
 * calibrateAtCenter and reprojectionError supply reference values that tie the returned error to
 * the model's final state.
 */
#include "center_search.h"
#include "linear_calibration.h"
#include "synthetic_fisheye.h"
#include "synthetic_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cfloat>
#include <cmath>
#include <regex>
#include <sstream>

using namespace lensfit;
using namespace lensfit_test;
using ::testing::MatchesRegex;

namespace {

// A final newline adds no empty entry, so the size equals the number of printed lines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST(LensfitFindCenter, FullHdTranscriptAndResult)
{
    SyntheticSetup setup = fullHdSetup();
    setup.boards = 3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelOf(data, false);
    ::testing::internal::CaptureStdout();
    const double error = findCenter(model);
    const std::vector<std::string> out = lines(::testing::internal::GetCapturedStdout());

    // Six iterations of five lines each. The test has to stop here on a mismatch, since the
    // indexing below would run past a shorter transcript.
    ASSERT_EQ(out.size(), 6u * 5u);
    const std::string number = "[0-9]+\\.[0-9]{6}";
    for (int it = 0; it < 6; ++it) {
        const std::string tag = "iteration " + std::to_string(it);
        EXPECT_EQ(out[5 * it], "Iter " + std::to_string(it) + " ") << tag;
        EXPECT_THAT(out[5 * it + 1], MatchesRegex("\tsearch range: " + number + " x " + number + ", ")) << tag;
        EXPECT_THAT(out[5 * it + 2], MatchesRegex("\tstep: [0-9]+\\.[0-9] x [0-9]+\\.[0-9], ")) << tag;
        EXPECT_THAT(out[5 * it + 3], MatchesRegex("\tmin_MSEA: " + number + ", ")) << tag;
        EXPECT_THAT(out[5 * it + 4], MatchesRegex("\tbest center: " + number + " x " + number)) << tag;
    }
    // The first step is a fifth of the range, 270 / 5 = 54, and the next range is two steps, 108.
    // The printed step lags: iteration 1 still shows 54.0, and 108 / 5 = 21.6 appears in iteration
    // 2.
    EXPECT_EQ(out[1], "\tsearch range: 270.000000 x 480.000000, ");
    EXPECT_EQ(out[2], "\tstep: 54.0 x 96.0, ");
    EXPECT_EQ(out[7], "\tstep: 54.0 x 96.0, ");
    EXPECT_EQ(out[6], "\tsearch range: 108.000000 x 192.000000, ");
    EXPECT_EQ(out[12], "\tstep: 21.6 x 38.4, ");

    // The model is left calibrated at the printed centre, with the returned error.
    char expectedCentre[64];
    std::snprintf(expectedCentre, sizeof expectedCentre, "\tbest center: %f x %f", model.cx, model.cy);
    EXPECT_EQ(out.back(), expectedCentre);
    EXPECT_TRUE(std::isfinite(error));
    EXPECT_DOUBLE_EQ(error, reprojectionError(model));
    EXPECT_NEAR(model.cx, data.camera.cx, 3.0);
    EXPECT_NEAR(model.cy, data.camera.cy, 3.0);
}

TEST(LensfitFindCenter, TinyImageRunsNoIteration)
{
    SyntheticSetup setup;
    setup.boards = 3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelOf(data, false);
    model.width = 30;
    model.height = 30;
    model.cx = 15.0;
    model.cy = 15.0;
    // Copied once size and centre are set, so both models start alike.
    FisheyeModel once = model;
    calibrateAtCenter(once);

    ::testing::internal::CaptureStdout();
    const double error = findCenter(model);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(model.cx, 15.0);
    EXPECT_EQ(model.cy, 15.0);
    EXPECT_EQ(model.coefficients, once.coefficients);
    // NaN compares unequal even to itself, so that outcome needs its own check.
    const double onceError = reprojectionError(once);
    if (std::isnan(onceError))
        EXPECT_TRUE(std::isnan(error));
    else
        EXPECT_EQ(error, onceError);
}

TEST(LensfitFindCenter, IterationWithoutAnyCalibrationKeepsTheFirstGridPoint)
{
    // Five points per board: every linear calibration fails.
    const std::vector<std::vector<Eigen::Vector3d>> board = {
        {{0, 0, 0}, {30, 0, 0}, {60, 0, 0}, {0, 30, 0}, {30, 30, 0}}};
    const std::vector<std::vector<Eigen::Vector2d>> images(
        3, {{300, 200}, {330, 200}, {360, 205}, {300, 230}, {331, 232}});
    // The single board layout serves all three images. The centre starts at half the size, 320 x
    // 240.
    FisheyeModel model(640, 480, images, board);

    ::testing::internal::CaptureStdout();
    const double error = findCenter(model);
    const std::vector<std::string> out = lines(::testing::internal::GetCapturedStdout());
    ASSERT_GE(out.size(), 5u);
    // DBL_MAX prints 309 digits before the point, which a short buffer would cut off.
    char expectedMax[512];
    std::snprintf(expectedMax, sizeof expectedMax, "\tmin_MSEA: %f, ", DBL_MAX);
    EXPECT_EQ(out[3], expectedMax);
    // First iteration: grid indices (0, 0), the window's lower corner.
    EXPECT_EQ(out[4], "\tbest center: 240.000000 x 180.000000");
    EXPECT_TRUE(std::isnan(error));
    for (const Eigen::Matrix3d &E : model.extrinsics)
        EXPECT_TRUE(E.isZero(0.0));
}

} // namespace
