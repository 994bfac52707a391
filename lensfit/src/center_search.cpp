#include "center_search.h"

#include "linear_calibration.h"
#include "polynomial_fit.h"
#include "thread_pool.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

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

// One grid point calibrated on its own copy of the model.
struct GridTrial {
    double score = std::numeric_limits<double>::infinity();
    bool calibrated = false; // the coefficients were replaced
    Coefficients coefficients{};
    std::vector<Eigen::Matrix3d> extrinsics;
    long fits = 0;
    long qpFits = 0;
};

// Calibrates all grid points at once; the trials are independent, each starting from
// the model as it stands.
std::vector<GridTrial> calibrateGrid(const FisheyeModel &model, double rowStart, double gr, double colStart,
                                     double gc)
{
    constexpr int kPoints = (kGridSteps + 1) * (kGridSteps + 1);
    std::vector<GridTrial> trials(kPoints);
    const bool shortcut = polynomialFitDiagnostics().leastSquaresShortcut;
    parallelFor(kPoints, [&](int t) {
        const int i = t / (kGridSteps + 1);
        const int j = t % (kGridSteps + 1);
        // Fit settings follow the caller; the fits made here are handed back to it.
        PolynomialFitDiagnostics &diagnostics = polynomialFitDiagnostics();
        const PolynomialFitDiagnostics saved = diagnostics;
        diagnostics.leastSquaresShortcut = shortcut;

        GridTrial &trial = trials[t];
        FisheyeModel local = model;
        local.cy = rowStart + i * gr;
        local.cx = colStart + j * gc;
        trial.calibrated = calibrateAtCenter(local);
        if (!calibrationFailed(local))
            trial.score = reprojectionError(local);
        trial.coefficients = local.coefficients;
        trial.extrinsics = std::move(local.extrinsics);
        trial.fits = diagnostics.fits - saved.fits;
        trial.qpFits = diagnostics.qpFits - saved.qpFits;
        diagnostics = saved;
    });
    return trials;
}

} // namespace

double findCenter(FisheyeModel &model)
{
    const ThreadScope threads;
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
        // Taken in grid order, as one model calibrated point after point would be:
        // the first of equal scores wins and a failed point keeps the coefficients
        // of the last point that set them.
        std::vector<GridTrial> trials = calibrateGrid(model, rowStart, gr, colStart, gc);
        PolynomialFitDiagnostics &diagnostics = polynomialFitDiagnostics();
        for (int t = 0; t < static_cast<int>(trials.size()); ++t) {
            const GridTrial &trial = trials[t];
            diagnostics.fits += trial.fits;
            diagnostics.qpFits += trial.qpFits;
            if (trial.calibrated)
                model.coefficients = trial.coefficients;
            if (trial.score < best) {
                best = trial.score;
                bi = t / (kGridSteps + 1);
                bj = t % (kGridSteps + 1);
            }
        }
        model.extrinsics = std::move(trials.back().extrinsics);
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
