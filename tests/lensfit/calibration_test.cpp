/*
 * Tests the fisheye calibration from its single steps up to the complete run. Synthetic boards
 * with known exact pixels measure how close a fit gets to the truth, while small hand-made tables
 * cover the input checks and the building of the model. The full run is then driven with replaced
 * refinement steps to force a failure. Two outcomes must stay distinct: refused input leaves the
 * caller's outputs as they were, and a failed calibration fills them with NaN. The calibration
 * prints to stdout, so the tests capture that text, either to compare it or to keep the test log
 * short.
 */
#include "calibration.h"
#include "fisheye_model.h"
#include "lensfit/lensfit.h"
#include "synthetic_fisheye.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <stdexcept>
#include <limits>

using namespace lensfit;
using namespace lensfit_test;

namespace {

// Passes the same row-pointer tables that runCalibration receives, so the accuracy tests start
// from the model a real run would build.
FisheyeModel modelFor(const SyntheticData &data)
{
    return buildModel(data.camera.width, data.camera.height, data.imagePointers.data(), data.boardPointers.data(),
                      data.boardCount(), data.pointsPerBoard());
}

// RMS distance between the fitted model's projections and the noise-free points.
double rmsToTruth(const FisheyeModel &model, const SyntheticData &data)
{
    // Needs a model built from the same data, because both are walked with the model's board and
    // point counts.
    double sum = 0.0;
    int count = 0;
    for (int b = 0; b < model.boardCount(); ++b) {
        for (int k = 0; k < model.pointCount(); ++k) {
            const Eigen::Vector2d uv = worldToImage(
                model.coefficients, boardPointInCamera(model.extrinsics[b], model.boardX[k], model.boardY[k]));
            // Points are (row, column), so the first coordinate is offset by cy and the second by
            // cx. Swapping the two would compare rows with columns.
            const Eigen::Vector2d fitted(model.cy + uv.x(), model.cx + uv.y());
            sum += (fitted - data.exactPixels[b][k]).squaredNorm();
            ++count;
        }
    }
    // The mean is taken per point and not per coordinate, so noise of sigma in each coordinate
    // counts as sigma * sqrt(2) here.
    return std::sqrt(sum / count);
}

struct AccuracyCase {
    int boards;
    double sigma;
};

// gtest finds this overload through the argument's namespace and uses it in failure messages
// instead of dumping the raw bytes.
void PrintTo(const AccuracyCase &c, std::ostream *os)
{
    *os << c.boards << " boards, sigma " << c.sigma;
}

class LensfitCalibrationAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(LensfitCalibrationAccuracy, FitsBetterThanTheDataAndReportsSuccess)
{
    const AccuracyCase param = GetParam();
    SyntheticSetup setup;
    setup.boards = param.boards;
    setup.sigma = param.sigma;
    // Depends on the board count but not on sigma, so the four noise levels of one board count
    // share a seed, for example 10 for three boards.
    setup.seed = 7 + param.boards;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelFor(data);

    ::testing::internal::CaptureStdout();
    // Refines the model in place and returns the error summed over all points, which is why it is
    // divided by the point count below. The empty steps argument leaves the refinement steps at
    // their defaults.
    const double error = calibrate(model, {});
    ::testing::internal::GetCapturedStdout();

    const int points = data.boardCount() * data.pointsPerBoard();
    const double rms = rmsToTruth(model, data);
    // Noise floor: the error per point cannot usefully drop below 2 sigma^2.
    if (param.sigma > 0.0) {
        // At sigma 0.5 the limit is 1.4 * 2 * 0.25 = 0.7 squared pixels per point. Without noise
        // it would be 0, which a numerical fit cannot be held to, so that case is skipped.
        EXPECT_LE(error / points, 1.4 * 2.0 * param.sigma * param.sigma);
    }
    // Closer to the truth than the noisy points (which lie sigma * sqrt(2) away).
    const double rmsLimit = param.sigma > 0.0 ? 1.2 * param.sigma + 0.02 : 0.03;
    // At sigma 0.5 the limit is 0.62, against 0.71 for the noisy points themselves. The fit has to
    // average noise out and not just follow the points.
    EXPECT_LE(rms, rmsLimit);

    const CalibrationOutputs outputs = modelOutputs(model);
    EXPECT_EQ(calibrationStatus(error, outputs), LENSFIT_OK);
    EXPECT_GT(model.cx, 0.0);
    EXPECT_LT(model.cx, setup.camera.width);
    EXPECT_GT(model.cy, 0.0);
    EXPECT_LT(model.cy, setup.camera.height);
}

INSTANTIATE_TEST_SUITE_P(BoardsAndNoise, LensfitCalibrationAccuracy,
                         ::testing::Values(AccuracyCase{3, 0.0}, AccuracyCase{3, 0.1}, AccuracyCase{3, 0.3},
                                           AccuracyCase{3, 0.5}, AccuracyCase{4, 0.0}, AccuracyCase{4, 0.1},
                                           AccuracyCase{4, 0.3}, AccuracyCase{4, 0.5}, AccuracyCase{6, 0.0},
                                           AccuracyCase{6, 0.1}, AccuracyCase{6, 0.3}, AccuracyCase{6, 0.5}),
                         [](const auto &info) {
                             // A gtest name cannot contain a decimal point, so sigma is given in
                             // tenths. Adding 0.5 before the cast rounds to nearest; a product of
                             // 2.9999 would otherwise be cut to 2.
                             return std::to_string(info.param.boards) + "BoardsSigma"
                                 + std::to_string(static_cast<int>(info.param.sigma * 10.0 + 0.5)) + "Tenths";
                         });

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each row changes at most one thing in an otherwise finite result, so a wrong status points to a
// single value.
struct StatusCase {
    const char *name;
    double error;
    int badOutput; // index of the output made non-finite, or -1
    double badValue;
    int expected;
};

void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitCalibrationStatusRule : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LensfitCalibrationStatusRule, SucceedsOnlyWhenEverythingIsFinite)
{
    const StatusCase &c = GetParam();
    // Nine finite values. The table puts bad values at the first index, in the middle and at the
    // last one, so a check that stops early would be noticed. An error of 0 is a valid result.
    CalibrationOutputs outputs{320.1, 240.2, -180.0, 1e-3, 1e-6, 1e-9, 1.0, 0.0, 0.0};
    if (c.badOutput >= 0)
        outputs[c.badOutput] = c.badValue;
    EXPECT_EQ(calibrationStatus(c.error, outputs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LensfitCalibrationStatusRule,
    ::testing::Values(StatusCase{"AllFinite", 12.5, -1, 0.0, LENSFIT_OK},
                      StatusCase{"ZeroError", 0.0, -1, 0.0, LENSFIT_OK},
                      StatusCase{"NaNError", kNaN, -1, 0.0, LENSFIT_FAILED},
                      StatusCase{"InfiniteError", kInf, -1, 0.0, LENSFIT_FAILED},
                      StatusCase{"NaNCentre", 1.0, 0, kNaN, LENSFIT_FAILED},
                      StatusCase{"InfiniteCoefficient", 1.0, 5, -kInf, LENSFIT_FAILED},
                      StatusCase{"NaNAffine", 1.0, 8, kNaN, LENSFIT_FAILED}),
    [](const auto &info) { return std::string(info.param.name); });

// Input tables of the entry point, edited per case.
struct RawInput {
    int width = 640;
    int height = 480;
    std::vector<std::vector<double>> images;
    std::vector<std::vector<double>> boards;
    // These point into the rows above, so an edit of a value in images or boards is seen through
    // them. An edit must not resize a row, and a copied RawInput would still point at the rows of
    // the original.
    std::vector<double *> imagePointers;
    std::vector<double *> boardPointers;
    // Kept apart from the table sizes, so a case can claim fewer boards than the tables hold.
    int boardCount = 3;
    int pointsPerBoard = 6;

    RawInput()
    {
        for (int b = 0; b < 3; ++b) {
            images.emplace_back();
            boards.emplace_back();
            for (int i = 0; i < pointsPerBoard; ++i) {
                // Column first, then row. The largest values are 152 and 75, well inside the 640 x
                // 480 image, so the unedited input is valid.
                images.back().insert(images.back().end(), {100.0 + 10 * i + b, 50.0 + 5 * i});
                // X, Y and Z of a grid with 2 by 3 points, 30 apart; point 4, for example, is at
                // (30, 30, 0).
                boards.back().insert(boards.back().end(), {30.0 * (i / 3), 30.0 * (i % 3), 0.0});
            }
        }
        // Collected after the rows are filled, because growing a row can move its values and would
        // leave an earlier pointer dangling.
        for (auto &v : images)
            imagePointers.push_back(v.data());
        for (auto &v : boards)
            boardPointers.push_back(v.data());
    }
    int validate() const
    {
        // A cleared table is passed as null explicitly, since data() of an empty vector need not
        // be null.
        return validateCalibrationInput(width, height, imagePointers.empty() ? nullptr : imagePointers.data(),
                                        boardPointers.empty() ? nullptr : boardPointers.data(), boardCount,
                                        pointsPerBoard);
    }
};

struct InputCase {
    const char *name;
    // A plain function pointer is enough because the edits capture nothing.
    void (*edit)(RawInput &);
    int expected;
};

void PrintTo(const InputCase &c, std::ostream *os)
{
    *os << c.name;
}

// In an image row the even indexes are columns and the odd ones rows, so images[1][2] is the
// column of the second point. The table pins the limits: three boards and six points are the least
// accepted, and 640 on a 640-wide image is still inside while 640.5 is not. Too few boards is
// reported ahead of null tables when both apply.
const InputCase kInputCases[] = {
    {"Valid", [](RawInput &) {}, LENSFIT_OK},
    {"CornersOnTheImageBorder", [](RawInput &in) { in.images[1][0] = 640.0; in.images[1][1] = 0.0; }, LENSFIT_OK},
    {"TwoBoards", [](RawInput &in) { in.boardCount = 2; }, LENSFIT_TOO_FEW_BOARDS},
    {"TwoBoardsAndNullTables", [](RawInput &in) { in.boardCount = 2; in.imagePointers.clear(); }, LENSFIT_TOO_FEW_BOARDS},
    {"NegativeBoardCount", [](RawInput &in) { in.boardCount = -1; }, LENSFIT_TOO_FEW_BOARDS},
    {"FivePointsPerBoard", [](RawInput &in) { in.pointsPerBoard = 5; }, LENSFIT_BAD_INPUT},
    {"NullImageTable", [](RawInput &in) { in.imagePointers.clear(); }, LENSFIT_BAD_INPUT},
    {"NullBoardTable", [](RawInput &in) { in.boardPointers.clear(); }, LENSFIT_BAD_INPUT},
    {"NullImageRow", [](RawInput &in) { in.imagePointers[2] = nullptr; }, LENSFIT_BAD_INPUT},
    {"NullBoardRowOfALaterBoard", [](RawInput &in) { in.boardPointers[1] = nullptr; }, LENSFIT_BAD_INPUT},
    {"ZeroWidth", [](RawInput &in) { in.width = 0; }, LENSFIT_BAD_INPUT},
    {"NegativeHeight", [](RawInput &in) { in.height = -480; }, LENSFIT_BAD_INPUT},
    {"NaNColumn", [](RawInput &in) { in.images[0][4] = kNaN; }, LENSFIT_BAD_INPUT},
    {"InfiniteRow", [](RawInput &in) { in.images[2][11] = kInf; }, LENSFIT_BAD_INPUT},
    {"ColumnRightOfTheImage", [](RawInput &in) { in.images[1][2] = 640.5; }, LENSFIT_BAD_INPUT},
    {"RowBelowTheImage", [](RawInput &in) { in.images[1][3] = 480.01; }, LENSFIT_BAD_INPUT},
    {"NegativeColumn", [](RawInput &in) { in.images[0][0] = -0.1; }, LENSFIT_BAD_INPUT},
};

std::vector<InputCase> refusedCases()
{
    // Leaves out the valid rows, for which runCalibration would go on to a real fit and print its
    // transcript.
    std::vector<InputCase> refused;
    for (const InputCase &c : kInputCases) {
        if (c.expected != LENSFIT_OK)
            refused.push_back(c);
    }
    return refused;
}

// Split in two because validation is checked for the accepted rows as well, while the output test
// makes sense just for the refused ones.
class LensfitCalibrationInput : public ::testing::TestWithParam<InputCase> {};
class LensfitRefusedInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(LensfitCalibrationInput, Validation)
{
    RawInput in;
    GetParam().edit(in);
    EXPECT_EQ(in.validate(), GetParam().expected);
}

TEST_P(LensfitRefusedInput, PrintsOneLineAndWritesNothing)
{
    RawInput in;
    GetParam().edit(in);
    CalibrationOutputs outputs;
    // A marker that must still be there afterwards: refused input leaves the outputs alone, in
    // contrast to a failed fit.
    outputs.fill(-7.0);
    ::testing::internal::CaptureStdout();
    const int status = runCalibration(in.width, in.height, in.imagePointers.empty() ? nullptr : in.imagePointers.data(),
                                      in.boardPointers.empty() ? nullptr : in.boardPointers.data(), in.boardCount,
                                      in.pointsPerBoard, outputs);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, GetParam().expected);
    // The full text is compared, so no transcript line may appear before or after the message. Too
    // few boards has its own message and the other refusals share one.
    EXPECT_EQ(out, status == LENSFIT_TOO_FEW_BOARDS ? "\tThe number of images is not enough!\n"
                                                    : "\tInvalid calibration input!\n");
    for (double v : outputs)
        EXPECT_EQ(v, -7.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LensfitCalibrationInput, ::testing::ValuesIn(kInputCases),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, LensfitRefusedInput, ::testing::ValuesIn(refusedCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LensfitBuildModel, SwapsToRowColumnAndUsesBoardZeroOnly)
{
    RawInput in;
    in.images[0][0] = 100.0;
    in.images[0][1] = 50.0;
    in.boards[0][2] = 999.0;  // Z is never read
    in.boards[1][0] = -555.0; // nor the layout of later boards
    // An odd width, so that the centre 641 / 2 = 320.5 shows a floating-point division; an integer
    // one would give 320.
    in.width = 641;
    const FisheyeModel model =
        buildModel(in.width, in.height, in.imagePointers.data(), in.boardPointers.data(), 3, in.pointsPerBoard);
    // Given as column 100 and row 50, stored as row 50 and column 100.
    EXPECT_EQ(model.observedPoints[0][0], ImagePoint(50.0, 100.0));
    EXPECT_EQ(model.boardX, (std::vector<double>{0, 0, 0, 30, 30, 30}));
    EXPECT_EQ(model.boardY, (std::vector<double>{0, 30, 60, 0, 30, 60}));
    EXPECT_EQ(model.cx, 320.5);
    EXPECT_EQ(model.cy, 240.0);
    EXPECT_EQ(model.boardCount(), 3);
}

SyntheticData noisyThreeBoards()
{
    SyntheticSetup setup;
    setup.boards = 3;
    // Moderate noise, one of the levels at which the accuracy tests expect three boards to
    // succeed, so the failures below come from the replaced steps.
    setup.sigma = 0.3;
    return makeSyntheticData(setup);
}

// Runs the whole entry point with replaced steps, and hands back the printed text through out so
// that the caller can check status, outputs and text together.
int runScripted(const SyntheticData &data, const RefinementSteps &steps, CalibrationOutputs &outputs,
                std::string &out)
{
    ::testing::internal::CaptureStdout();
    const int status = runCalibration(data.camera.width, data.camera.height, data.imagePointers.data(),
                                      data.boardPointers.data(), data.boardCount(), data.pointsPerBoard(), outputs,
                                      steps);
    out = ::testing::internal::GetCapturedStdout();
    return status;
}

void expectFailure(int status, const CalibrationOutputs &outputs, const std::string &out)
{
    EXPECT_EQ(status, LENSFIT_FAILED);
    // Every output has to be NaN, so a caller who ignores the status cannot take partly fitted
    // numbers for a result.
    for (double v : outputs)
        EXPECT_TRUE(std::isnan(v));
    const std::string tail = "\tCalibration failed!\n";
    // Stops here when the text is too short, because the unsigned subtraction in the next check
    // would wrap around and substr would throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(LensfitRunCalibration, NonFiniteResultIsReportedWithNaNOutputs)
{
    RefinementSteps steps;
    // The steps do nothing and the error step returns NaN. The failure therefore comes from the
    // status rule at the end and not from an exception.
    steps.poses = [](FisheyeModel &) {};
    steps.intrinsics = [](FisheyeModel &, AffineParameters &) {};
    steps.error = [](const FisheyeModel &) { return kNaN; };
    CalibrationOutputs outputs;
    // Filled with a finite marker, so the NaN values checked later must have been written by the
    // run.
    outputs.fill(-7.0);
    std::string out;
    const int status = runScripted(noisyThreeBoards(), steps, outputs, out);
    expectFailure(status, outputs, out);
    // The whole transcript comes first.
    EXPECT_EQ(out.find("\nfindCenter process:\n\n"), 0u);
    // The error line is still printed even though its value is NaN, so the failure message follows
    // the normal text instead of replacing it.
    EXPECT_NE(out.find("\n\te = "), std::string::npos);
}

TEST(LensfitRunCalibration, ExceptionBecomesFailure)
{
    RefinementSteps steps;
    // The exception must be turned into LENSFIT_FAILED inside runCalibration and not reach the
    // caller.
    steps.poses = [](FisheyeModel &) { throw std::runtime_error("boom"); };
    CalibrationOutputs outputs{};
    std::string out;
    // Starts as success, so an exception that escaped before the assignment would also fail the
    // status check below.
    int status = LENSFIT_OK;
    EXPECT_NO_THROW(status = runScripted(noisyThreeBoards(), steps, outputs, out));
    expectFailure(status, outputs, out);
}

} // namespace
