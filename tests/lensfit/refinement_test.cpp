/*
 * Tests the refinement loop of refineParameters and the cost functors for a board pose and for the
 * intrinsics. Scripted steps that leave the model alone and return chosen errors check when the
 * loop stops and what it prints, without solving anything. Another test runs the default steps on
 * noisy synthetic data, starting from the linear estimate of calibrateAtCenter. The functors are
 * called directly with parameters whose residual is known. Printed text is captured from stdout,
 * and each capture has to be ended before the next one starts.
 */
#include "linear_calibration.h"
#include "refinement.h"
#include "synthetic_fisheye.h"
#include "synthetic_model.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <regex>
#include <utility>

using namespace lensfit;
using namespace lensfit_test;

namespace {

const std::string kStart = "Starting refinement of extrinsic parameters...\n";
const std::string kRule(41, '=');

// Steps that leave the model alone and report a scripted error sequence.
RefinementSteps scripted(std::vector<double> errors, int *calls)
{
    RefinementSteps steps;
    steps.poses = [](FisheyeModel &) {};
    steps.intrinsics = [](FisheyeModel &, AffineParameters &) {};
    // The errors are captured by value because the steps outlive this call; the counter is a
    // pointer and must outlive the steps. The sequence repeats, so {20, 30} gives 20, 30, 20 and
    // so on, and the counter ends as the number of error evaluations.
    steps.error = [errors, calls](const FisheyeModel &) { return errors[(*calls)++ % errors.size()]; };
    return steps;
}

struct ScriptedRun {
    double result;
    int calls;
    std::string out;
};

// refineParameters from error 50 over scripted steps, with its transcript.
ScriptedRun runScripted(std::vector<double> errors)
{
    // A model without boards is enough, since the scripted steps do not touch it.
    FisheyeModel model(640, 480, {}, {});
    ScriptedRun run{0.0, 0, {}};
    ::testing::internal::CaptureStdout();
    run.result = refineParameters(50.0, model, scripted(std::move(errors), &run.calls));
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

struct NoIterationCase {
    const char *name;
    double error0;
};

void PrintTo(const NoIterationCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitRefineWithoutIteration : public ::testing::TestWithParam<NoIterationCase> {};

TEST_P(LensfitRefineWithoutIteration, PrintsOnlyTheFirstLineAndKeepsTheError)
{
    FisheyeModel model(640, 480, {}, {});
    ::testing::internal::CaptureStdout();
    // No steps are passed, so the defaults apply. An error of 0.001 or less, or NaN, must end the
    // call before an iteration starts on this empty model.
    const double result = refineParameters(GetParam().error0, model);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), kStart);
    // NaN compares unequal to itself, so it needs its own check.
    if (std::isnan(GetParam().error0))
        EXPECT_TRUE(std::isnan(result));
    else
        EXPECT_EQ(result, GetParam().error0);
    EXPECT_EQ(model.c, 1.0);
    EXPECT_EQ(model.d, 0.0);
    EXPECT_EQ(model.e, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Errors, LensfitRefineWithoutIteration,
                         ::testing::Values(NoIterationCase{"Small", 0.0005}, NoIterationCase{"Limit", 0.001},
                                           NoIterationCase{"NotANumber", std::nan("")}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LensfitRefineParameters, StopsOnceTheErrorSettles)
{
    // The change from 50 to 10 keeps the loop going; the next one, 0.0005, ends it. The last error
    // is returned even though it is slightly larger than the one before.
    const auto [result, calls, out] = runScripted({10.0, 10.0005});
    EXPECT_EQ(result, 10.0005);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(count(out, "\nIteration "), 2);
    EXPECT_NE(out.find("\nIteration 2\n"), std::string::npos);
    // 10.0005 has no exact binary form, so just the leading decimals of the long printout are
    // compared.
    EXPECT_NE(out.find("MSE_new = 10.000500000000000"), std::string::npos);
}

TEST(LensfitRefineParameters, StopsAfterOneHundredIterations)
{
    // After the first step the error jumps by 10 each time and never settles, so the iteration cap
    // ends the loop. The 100th call reads index 99, which is odd, and returns 30.
    const auto [result, calls, out] = runScripted({20.0, 30.0});
    EXPECT_EQ(calls, 100);
    EXPECT_EQ(result, 30.0);
    EXPECT_EQ(count(out, "\nIteration "), 100);
    EXPECT_EQ(count(out, "\nafter lsqnonlin:\n"), 100);
}

TEST(LensfitRefineParameters, IterationBlockLayout)
{
    SyntheticSetup setup;
    setup.boards = 3;
    setup.sigma = 0.3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelAtTrueCentre(data, false);
    calibrateAtCenter(model);
    RefinementSteps steps;
    // These values are exact in binary, so the equality checks at the end need no tolerance.
    steps.intrinsics = [](FisheyeModel &, AffineParameters &affine) { affine = {1.5, 0.25, -0.125}; };
    steps.error = [](const FisheyeModel &) { return 50.0; }; // equal to the start: one iteration

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(refineParameters(50.0, model, steps), 50.0);
    const std::string out = ::testing::internal::GetCapturedStdout();

    const std::string d100 = "-?[0-9]+\\.[0-9]{100}\n";
    const std::string params = "cx = " + d100 + "cy = " + d100 + "c = " + d100 + "d = " + d100 + "e = " + d100
        + "a0 = " + d100 + "a2 = " + d100 + "a3 = " + d100 + "a4 = " + d100;
    const std::regex layout(kStart + "\nIteration 1\n0,1,2," + kRule + "\n\nbefore lsqnonlin:\n" + params + kRule
                            + "\n" + kRule + "\n\nafter lsqnonlin:\nMSE_new = 50\\.0{90}\n" + params + kRule + "\n");
    // regex_match has to cover the whole output, so any extra or missing line fails the test.
    EXPECT_TRUE(std::regex_match(out, layout)) << out;
    EXPECT_NE(out.find("\nbefore lsqnonlin:\ncx = " ), std::string::npos);
    EXPECT_NE(out.find("c = 1.0000000000"), std::string::npos);   // before: the start values
    EXPECT_NE(out.find("c = 1.5000000000"), std::string::npos);   // after: the solved ones
    EXPECT_EQ(model.c, 1.5);
    EXPECT_EQ(model.d, 0.25);
    EXPECT_EQ(model.e, -0.125);
}

TEST(LensfitRefineParameters, ImprovesTheLinearEstimate)
{
    SyntheticSetup setup;
    setup.boards = 3;
    setup.sigma = 0.3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelAtTrueCentre(data, false);
    calibrateAtCenter(model);
    const double linear = reprojectionError(model);

    ::testing::internal::CaptureStdout();
    const double refined = refineParameters(linear, model);
    ::testing::internal::GetCapturedStdout();
    EXPECT_LT(refined, linear);
    // The returned error has to belong to the model as the call leaves it, not to an earlier
    // iteration.
    EXPECT_DOUBLE_EQ(refined, reprojectionError(model));
    // Rotations come back orthonormal.
    for (const Eigen::Matrix3d &E : model.extrinsics) {
        EXPECT_NEAR(E.col(0).norm(), 1.0, 1e-12);
        EXPECT_NEAR(E.col(1).norm(), 1.0, 1e-12);
        EXPECT_NEAR(E.col(0).dot(E.col(1)), 0.0, 1e-12);
    }
}

TEST(LensfitReprojectionCost, ZeroAtTheTruePoseAndRejectsUndefinedPoints)
{
    SyntheticSetup setup;
    setup.boards = 3;
    const SyntheticData data = makeSyntheticData(setup);
    const FisheyeModel model = trueModel(data);
    const Eigen::AngleAxisd aa(data.poses[1].R);
    const Eigen::Vector3d w = aa.angle() * aa.axis();
    // The pose is a rotation vector, whose length is the angle and whose direction is the axis,
    // followed by the translation.
    const double pose[6] = {w.x(), w.y(), w.z(), data.poses[1].t.x(), data.poses[1].t.y(), data.poses[1].t.z()};
    const int k = 9;
    const ReprojectionError_COST cost(model.observedPoints[1][k].x(), model.observedPoints[1][k].y(), model.boardX[k],
                                      model.boardY[k], model);
    double residuals[2];
    ASSERT_TRUE(cost(pose, residuals));
    EXPECT_NEAR(residuals[0], 0.0, 1e-8);
    EXPECT_NEAR(residuals[1], 0.0, 1e-8);

    // The board origin on the optical axis has no defined image position.
    const ReprojectionError_COST origin(100.0, 100.0, 0.0, 0.0, model);
    // With no rotation the origin lands at (0, 0, -500). Its distance from the axis is zero, so it
    // has no direction in the image, and the functor returns false.
    const double onAxis[6] = {0.0, 0.0, 0.0, 0.0, 0.0, -500.0};
    EXPECT_FALSE(origin(onAxis, residuals));
}

TEST(LensfitIntrinsicsCost, SumsDistancesOfTheScaledModelOnItsOwnCopy)
{
    SyntheticSetup setup;
    setup.boards = 3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = trueModel(data);
    const Intinsics_COST cost(model);
    // The change comes after the functor was built; if it kept a reference to the model, the
    // residual below would not be zero.
    model.cy += 100.0; // the functor works on its copy

    // The neutral parameters are ones, with zeros at index 3 and 4.
    double identity[10] = {1, 1, 1, 0, 0, 1, 1, 1, 1, 1};
    // The start value of -1 shows that the functor really writes its result.
    double residual = -1.0;
    ASSERT_TRUE(cost(identity, &residual));
    EXPECT_NEAR(residual, 0.0, 1e-6);

    // Every point moves by 0.001 * cy along the row: the residual is a sum, not a sum of squares.
    double shifted[10] = {1.001, 1, 1, 0, 0, 1, 1, 1, 1, 1};
    ASSERT_TRUE(cost(shifted, &residual));
    const double points = data.boardCount() * data.pointsPerBoard();
    // With cy = 240, for example, each point would add 0.24; a sum of squares would add 0.0576
    // instead.
    EXPECT_NEAR(residual, points * 0.001 * data.camera.cy, 1e-6);
}

} // namespace
