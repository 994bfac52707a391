#include "center_search.h"

#include "linear_calibration.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace lensfit {

namespace {

constexpr int kGridSteps = 5;       // six grid values per axis
constexpr int kMaxIterations = 20;
constexpr double kStopStep = 1.5;

bool calibrationFailed(const FisheyeModel &model)
{
    for (const Eigen::Matrix3d &E : model.extrinsics) {
        if (E.norm() < 0x1p-52)
            return true;
    }
    return false;
}

} // namespace

double findCenter(FisheyeModel &model)
{
    double rowStart = model.cy - model.height * 0.5 * 0.25;
    double rowStop = model.cy + model.height * 0.5 * 0.25;
    double colStart = model.cx - model.width * 0.5 * 0.25;
    double colStop = model.cx + model.width * 0.5 * 0.25;
    double rowStep = std::abs(rowStop - rowStart) / kGridSteps;
    double colStep = std::abs(colStop - colStart) / kGridSteps;
    int bi = 0;
    int bj = 0;

    for (int iteration = 0; iteration < kMaxIterations && (rowStep > kStopStep || colStep > kStopStep);
         ++iteration) {
        const double gr = (rowStop - rowStart) / kGridSteps;
        const double gc = (colStop - colStart) / kGridSteps;
        double best = DBL_MAX;
        for (int i = 0; i <= kGridSteps; ++i) {
            for (int j = 0; j <= kGridSteps; ++j) {
                model.cy = rowStart + i * gr;
                model.cx = colStart + j * gc;
                calibrateAtCenter(model);
                if (calibrationFailed(model))
                    continue;
                const double score = reprojectionError(model);
                if (score < best) {
                    best = score;
                    bi = i;
                    bj = j;
                }
            }
        }
        model.cy = rowStart + bi * gr;
        model.cx = colStart + bj * gc;

        std::printf("Iter %d \n", iteration);
        std::printf("\tsearch range: %f x %f, \n", rowStop - rowStart, colStop - colStart);
        std::printf("\tstep: %0.1f x %0.1f, \n", rowStep, colStep);
        std::printf("\tmin_MSEA: %f, \n", best);
        std::printf("\tbest center: %f x %f\n", model.cx, model.cy);

        rowStep = std::abs(gr);
        colStep = std::abs(gc);
        rowStart = model.cy - rowStep;
        rowStop = model.cy + rowStep;
        colStart = model.cx - colStep;
        colStop = model.cx + colStep;
    }

    calibrateAtCenter(model);
    return reprojectionError(model);
}

} // namespace lensfit
