/*
 * Takes raw C arrays through a complete calibration to nine output numbers and a status code.
 * runCalibration checks the input, builds the model, has it fitted and then reads the outputs from
 * it. The model carries the state between the two fitting stages, so findCenter must come before
 * refineParameters. A failed fit ends with NaN in the outputs, while refused input leaves them
 * untouched.
 */
#include "calibration.h"

#include "center_search.h"
#include "lensfit/lensfit.h"
#include "thread_pool.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace lensfit {

namespace {

// The array is indexed by coefficient number, and 1 is passed over because the model reports no
// a1. The long fixed format keeps small values visible: 1e-12 would print as 0.000000 with the
// default six decimals.
void printParameterBlock(const FisheyeModel &model)
{
    std::printf("\ta0 = %0.100f\n", model.coefficients[0]);
    std::printf("\ta2 = %0.100f\n", model.coefficients[2]);
    std::printf("\ta3 = %0.100f\n", model.coefficients[3]);
    std::printf("\ta4 = %0.100f\n", model.coefficients[4]);
    std::printf("\tcx = %0.100f\n", model.cx);
    std::printf("\tcy = %0.100f\n", model.cy);
}

constexpr int kMinBoards = 3;
constexpr int kMinPoints = 6;

} // namespace

double FisheyeModel::calibrate()
{
    // The qualified name is needed: inside the class, plain calibrate would find this member,
    // which takes no arguments.
    return lensfit::calibrate(*this, RefinementSteps{});
}

double calibrate(FisheyeModel &model, const RefinementSteps &steps)
{
    // Named so that it lasts until the function returns and spans both stages; an unnamed
    // temporary would end at the semicolon.
    const ThreadScope threads;
    std::printf("\nfindCenter process:\n\n");
    const double centerError = findCenter(model);
    std::printf("\nfindCenter result:\n\n");
    std::printf("\tMSE = %0.100f\n", centerError);
    printParameterBlock(model);

    std::printf("\nrefineParameters process:\n\n");
    const double refinedError = refineParameters(centerError, model, steps);
    std::printf("\nrefineParameters result:\n\n");
    std::printf("\tMSE = %0.100f\n", refinedError);
    printParameterBlock(model);
    std::printf("\tc = %0.100f\n", model.c);
    std::printf("\td = %0.100f\n", model.d);
    std::printf("\te = %0.100f\n", model.e);
    return refinedError;
}

int validateCalibrationInput(int width, int height, double *const *imagePoints, double *const *boardPoints,
                             int boardCount, int pointsPerBoard)
{
    // Tested first, so two boards with null arrays give LENSFIT_TOO_FEW_BOARDS, not
    // LENSFIT_BAD_INPUT.
    if (boardCount < kMinBoards)
        return LENSFIT_TOO_FEW_BOARDS;
    if (width <= 0 || height <= 0 || pointsPerBoard < kMinPoints || !imagePoints || !boardPoints)
        return LENSFIT_BAD_INPUT;
    for (int b = 0; b < boardCount; ++b) {
        if (!imagePoints[b] || !boardPoints[b])
            return LENSFIT_BAD_INPUT;
        for (int i = 0; i < pointsPerBoard; ++i) {
            const double x = imagePoints[b][2 * i];
            // Both borders are allowed: with a width of 640, x = 640.0 passes and 640.5 is
            // refused.
            const double y = imagePoints[b][2 * i + 1];
            // Also false for NaN.
            if (!(x >= 0.0 && x <= width && y >= 0.0 && y <= height))
                return LENSFIT_BAD_INPUT;
        }
    }
    return LENSFIT_OK;
}

CalibrationOutputs modelOutputs(const FisheyeModel &model)
{
    // Values are placed by position, in the order of fisheyeCalib_c's output parameters.
    return {model.cx, model.cy, model.coefficients[0], model.coefficients[2], model.coefficients[3],
            model.coefficients[4], model.c, model.d, model.e};
}

int calibrationStatus(double finalError, const CalibrationOutputs &outputs)
{
    // The error and the outputs are tested separately, as a finite error alone does not show that
    // each parameter is finite.
    if (!std::isfinite(finalError))
        return LENSFIT_FAILED;
    for (double v : outputs) {
        if (!std::isfinite(v))
            return LENSFIT_FAILED;
    }
    return LENSFIT_OK;
}

// Expects validated input, since it reads the arrays unchecked. The board list keeps boardCount
// entries, but those after the first stay empty. Point 2 is read from image values 4 and 5 and
// from board values 6 to 8.
FisheyeModel buildModel(int width, int height, double *const *imagePoints, double *const *boardPoints,
                        int boardCount, int pointsPerBoard)
{
    std::vector<std::vector<Eigen::Vector2d>> images(boardCount);
    std::vector<std::vector<Eigen::Vector3d>> boards(boardCount);
    for (int b = 0; b < boardCount; ++b) {
        images[b].reserve(pointsPerBoard);
        for (int i = 0; i < pointsPerBoard; ++i)
            images[b].emplace_back(imagePoints[b][2 * i], imagePoints[b][2 * i + 1]);
    }
    // Only board 0's X and Y enter the model.
    boards[0].reserve(pointsPerBoard);
    for (int i = 0; i < pointsPerBoard; ++i)
        boards[0].emplace_back(boardPoints[0][3 * i], boardPoints[0][3 * i + 1], boardPoints[0][3 * i + 2]);
    return FisheyeModel(width, height, images, boards);
}

int runCalibration(int width, int height, double *const *imagePoints, double *const *boardPoints,
                   int boardCount, int pointsPerBoard, CalibrationOutputs &outputs, const RefinementSteps &steps)
{
    int status = LENSFIT_FAILED;
    // Exceptions, such as a failed allocation while the model is built, become a status here and
    // do not reach the caller.
    try {
        status = validateCalibrationInput(width, height, imagePoints, boardPoints, boardCount, pointsPerBoard);
        if (status == LENSFIT_TOO_FEW_BOARDS) {
            std::printf("\tThe number of images is not enough!\n");
        } else if (status == LENSFIT_BAD_INPUT) {
            std::printf("\tInvalid calibration input!\n");
        } else {
            FisheyeModel model = buildModel(width, height, imagePoints, boardPoints, boardCount, pointsPerBoard);
            const double error = calibrate(model, steps);
            // Copied before the status is known; if the check then fails, the fill below
            // overwrites all nine, so no partial result remains.
            outputs = modelOutputs(model);
            status = calibrationStatus(error, outputs);
        }
    } catch (...) {
        status = LENSFIT_FAILED;
    }
    if (status == LENSFIT_FAILED) {
        std::printf("\tCalibration failed!\n");
        outputs.fill(std::numeric_limits<double>::quiet_NaN());
    }
    // Output to a pipe or file is buffered, so the flush hands over the progress text before the
    // caller goes on.
    std::fflush(stdout);
    return status;
}

} // namespace lensfit
