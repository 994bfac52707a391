// Non-linear refinement: alternating per-board pose solves and one intrinsic solve.
#pragma once

#include "fisheye_model.h"

#include <functional>
#include <vector>

namespace lensfit {

// Affine parameters while the refinement runs; written into the model at its end.
struct AffineParameters {
    double c = 1.0;
    double d = 0.0;
    double e = 0.0;
};

// Residual of one board point for the pose solve. Reads the centre and polynomial
// of the live model at every evaluation; the model must outlive the functor.
class ReprojectionError_COST {
public:
    ReprojectionError_COST(double row, double column, double X, double Y, const FisheyeModel &model);
    // pose = (angle-axis, T1, T2, T3); two residuals (row, column).
    bool operator()(const double *pose, double *residuals) const;

private:
    double row_;
    double column_;
    double X_;
    double Y_;
    const FisheyeModel &model_;
};

// Single residual of the intrinsic solve: the sum of pixel distances over all points,
// on a copy of the model taken at construction.
class Intinsics_COST {
public:
    explicit Intinsics_COST(const FisheyeModel &model);
    // intrinsics = (row-centre scale, column-centre scale, c, d, e, s0 .. s4).
    bool operator()(const double *intrinsics, double *residual) const;

private:
    FisheyeModel model_;
    // Camera-frame board points; the poses are fixed for the functor's lifetime.
    std::vector<Eigen::Vector3d> cameraPoints_;
    // Ideal offsets of cameraPoints_ under the polynomial projectedWith_. Ceres calls
    // the functor from one thread at a time.
    mutable std::vector<Eigen::Vector2d> projected_;
    mutable Coefficients projectedWith_{};
    mutable bool projectedValid_ = false;
};

// projected[i] = worldToImage(coefficients, points[i]) for every point, in chunks that
// parallelFor shares; it is told `projections` as the batch's work: points.size() lets a
// small batch run on the caller, -1 shares it whatever its size, 0 never.
void projectAll(const Coefficients &coefficients, const std::vector<Eigen::Vector3d> &points,
                std::vector<Eigen::Vector2d> &projected, long projections);

// Pose solve of every board with the intrinsics fixed; prints "b," per board.
void refinePoses(FisheyeModel &model);
// Intrinsic solve with the poses fixed; updates centre, coefficients and `affine`.
void refineIntrinsics(FisheyeModel &model, AffineParameters &affine);

// The three steps of one iteration; replaceable so that callers can observe or script them.
struct RefinementSteps {
    std::function<void(FisheyeModel &)> poses = refinePoses;
    std::function<void(FisheyeModel &, AffineParameters &)> intrinsics = refineIntrinsics;
    std::function<double(const FisheyeModel &)> error = reprojectionError;
};

// Iterates until the error changes by at most 0.001 (at most 100 iterations), writes
// c, d, e into the model and returns the last error.
double refineParameters(double error0, FisheyeModel &model, const RefinementSteps &steps = {});

} // namespace lensfit
