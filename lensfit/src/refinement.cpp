/*
 * Alternates two least-squares solves over a camera model: each board's pose with the intrinsics
 * held, then centre, affine terms and polynomial together with the poses held. Both solves project
 * through worldToImage and let Ceres differentiate numerically. The intrinsic solve works on
 * multipliers of the current centre and polynomial, which are folded back into the model after
 * each solve, so the next round starts from one again. The affine terms travel beside the model
 * between rounds and are stored in it after the loop.
 */
#include "refinement.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "thread_pool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

namespace lensfit {

namespace {

constexpr int kMaxIterations = 100;
constexpr double kStopChange = 0.001;
const char *const kRule = "=========================================\n";

// Both problems are small and dense, with 6 or 10 unknowns, so the normal matrix is cheap to
// factor. The intrinsic solve has a single residual, which makes that matrix rank one; the damping
// of Ceres' default Levenberg-Marquardt strategy is what lets Cholesky factor it.
ceres::Solver::Options solverOptions()
{
    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_NORMAL_CHOLESKY;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    return options;
}

// First two columns of the rotation of angle-axis w (Rodrigues).
void rotationColumns(const double *w, Eigen::Vector3d &r1, Eigen::Vector3d &r2)
{
    const double theta2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
    // Avoids dividing by a zero angle. The first-order form drops terms of about theta2 / 2, here
    // at most 2^-53, which is below double rounding next to 1.
    if (theta2 <= 0x1p-52) {
        r1 = {1.0, w[2], -w[1]};
        r2 = {-w[2], 1.0, w[0]};
        return;
    }
    const double theta = std::sqrt(theta2);
    const double k[3] = {w[0] / theta, w[1] / theta, w[2] / theta};
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const double oc = 1.0 - cs;
    // The third column is not needed because board points have no Z. For w = (0, 0, pi/2), k = (0,
    // 0, 1) and oc = 1, giving r1 = (0, 1, 0) and r2 = (-1, 0, 0) up to rounding.
    r1 = {cs + k[0] * k[0] * oc, k[2] * sn + k[1] * k[0] * oc, -k[1] * sn + k[2] * k[0] * oc};
    r2 = {-k[2] * sn + k[0] * k[1] * oc, cs + k[1] * k[1] * oc, k[0] * sn + k[2] * k[1] * oc};
}

void printParameters(const FisheyeModel &model, const AffineParameters &affine)
{
    std::printf("cx = %0.100f\n", model.cx);
    std::printf("cy = %0.100f\n", model.cy);
    std::printf("c = %0.100f\n", affine.c);
    std::printf("d = %0.100f\n", affine.d);
    std::printf("e = %0.100f\n", affine.e);
    std::printf("a0 = %0.100f\n", model.coefficients[0]);
    // Index 1 is skipped, as the polynomial fit has no unknown for a linear term.
    std::printf("a2 = %0.100f\n", model.coefficients[2]);
    std::printf("a3 = %0.100f\n", model.coefficients[3]);
    std::printf("a4 = %0.100f\n", model.coefficients[4]);
}

} // namespace

void projectAll(const Coefficients &coefficients, const std::vector<Eigen::Vector3d> &points,
                std::vector<Eigen::Vector2d> &projected, long projections)
{
    constexpr int kChunk = 64;
    const int total = static_cast<int>(points.size());
    projected.resize(points.size());
    // The chunk count rounds up: 130 points give 193 / 64 = 3 chunks, the last holding points 128
    // and 129, and no points give 0. Each index belongs to one chunk, so the writes need no lock,
    // but the resize has to come first.
    parallelFor(
        (total + kChunk - 1) / kChunk,
        [&](int chunk) {
            const int end = std::min(total, (chunk + 1) * kChunk);
            for (int i = chunk * kChunk; i < end; ++i)
                projected[i] = worldToImage(coefficients, points[i]);
        },
        projections);
}

ReprojectionError_COST::ReprojectionError_COST(double row, double column, double X, double Y,
                                               const FisheyeModel &model)
    : row_(row), column_(column), X_(X), Y_(Y), model_(model)
{
}

bool ReprojectionError_COST::operator()(const double *pose, double *residuals) const
{
    Eigen::Vector3d r1, r2;
    rotationColumns(pose, r1, r2);
    const Eigen::Vector3d P = X_ * r1 + Y_ * r2 + Eigen::Vector3d(pose[3], pose[4], pose[5]);
    const Eigen::Vector2d uv = worldToImage(model_.coefficients, P);
    // Row offsets are the x of worldToImage and pair with cy; column offsets are the y and pair
    // with cx.
    residuals[0] = row_ - model_.cy - uv.x();
    residuals[1] = column_ - model_.cx - uv.y();
    // Ceres treats a rejected evaluation like a non-finite one, without logging it.
    return std::isfinite(residuals[0]) && std::isfinite(residuals[1]);
}

Intinsics_COST::Intinsics_COST(const FisheyeModel &model) : model_(model)
{
    cameraPoints_.reserve(static_cast<std::size_t>(model_.boardCount()) * model_.pointCount());
    for (int b = 0; b < model_.boardCount(); ++b) {
        // Points are stored board after board, so point k of board b sits at b * pointCount() + k.
        // The evaluation indexes the projections the same way.
        for (int k = 0; k < model_.pointCount(); ++k)
            cameraPoints_.push_back(boardPointInCamera(model_.extrinsics[b], model_.boardX[k], model_.boardY[k]));
    }
    projected_.resize(cameraPoints_.size());
}

bool Intinsics_COST::operator()(const double *intrinsics, double *residual) const
{
    // The unknowns are factors on the starting coefficients, so terms of very different size are
    // all searched around 1. A coefficient that starts at zero stays zero.
    Coefficients scaled;
    for (int k = 0; k < 5; ++k)
        scaled[k] = intrinsics[5 + k] * model_.coefficients[k];
    // Steps in the centre and affine parameters leave the polynomial, and so every
    // projection, as it was: only a new polynomial projects the points again.
    if (!projectedValid_ || std::memcmp(scaled.data(), projectedWith_.data(), sizeof scaled) != 0) {
        projectAll(scaled, cameraPoints_, projected_, static_cast<long>(cameraPoints_.size()));
        projectedWith_ = scaled;
        projectedValid_ = true;
    }
    const double c = intrinsics[2];
    const double d = intrinsics[3];
    const double e = intrinsics[4];
    const double cy = intrinsics[0] * model_.cy;
    const double cx = intrinsics[1] * model_.cx;
    const int points = model_.pointCount();
    double sum = 0.0;
    for (int b = 0; b < model_.boardCount(); ++b) {
        for (int k = 0; k < points; ++k) {
            const Eigen::Vector2d &uv = projected_[static_cast<std::size_t>(b) * points + k];
            const ImagePoint &obs = model_.observedPoints[b][k];
            // With c = 1.001, d = 0, e = 0.002, centre (400, 600) and uv = (100, 50), the
            // predicted row is 100.1 + 400 = 500.1 and the column 0.2 + 50 + 600 = 650.2.
            const double dr = obs.x() - (c * uv.x() + d * uv.y() + cy);
            const double dc = obs.y() - (e * uv.x() + uv.y() + cx);
            sum += std::sqrt(dr * dr + dc * dc);
        }
    }
    // Ceres minimises half the square of this value. As the sum cannot be negative, that has the
    // same minimum as the sum of distances itself, so a far-off point weighs linearly, not by its
    // square.
    residual[0] = sum;
    return std::isfinite(sum);
}

namespace {

// Solves the pose of board b with the intrinsics fixed; returns the new [r1 r2 t].
Eigen::Matrix3d solvePose(const FisheyeModel &model, int b)
{
    const Eigen::Matrix3d &E = model.extrinsics[b];
    Eigen::Matrix3d R;
    R.col(0) = E.col(0);
    R.col(1) = E.col(1);
    // The pose stores [r1 r2 t]; the conversion needs a full rotation, so the third column is
    // rebuilt. This relies on r1 and r2 being orthonormal.
    R.col(2) = E.col(0).cross(E.col(1));
    double quaternion[4];
    ceres::RotationMatrixToQuaternion(ceres::ColumnMajorAdapter3x3(static_cast<const double *>(R.data())), quaternion);
    double pose[6];
    ceres::QuaternionToAngleAxis(quaternion, pose);
    pose[3] = E(0, 2);
    pose[4] = E(1, 2);
    pose[5] = E(2, 2);

    ceres::Problem problem;
    for (int k = 0; k < model.pointCount(); ++k) {
        const ImagePoint &obs = model.observedPoints[b][k];
        // The cost owns the functor and the problem owns the cost. The functor refers to the
        // caller's model, whose intrinsics must therefore stay unchanged until the solve ends.
        auto *cost = new ceres::NumericDiffCostFunction<ReprojectionError_COST, ceres::RIDDERS, 2, 6>(
            new ReprojectionError_COST(obs.x(), obs.y(), model.boardX[k], model.boardY[k], model),
            ceres::TAKE_OWNERSHIP, 2, ceres::NumericDiffOptions());
        problem.AddResidualBlock(cost, nullptr, pose);
    }
    ceres::Solver::Summary summary;
    ceres::Solve(solverOptions(), &problem, &summary);

    // Rebuilding the columns from the angle-axis keeps r1 and r2 orthonormal to rounding, as the
    // next round's cross product needs.
    ceres::AngleAxisToRotationMatrix(pose, R.data());
    Eigen::Matrix3d solved;
    solved.col(0) = R.col(0);
    solved.col(1) = R.col(1);
    solved.col(2) = Eigen::Vector3d(pose[3], pose[4], pose[5]);
    return solved;
}

} // namespace

void refinePoses(FisheyeModel &model)
{
    // The boards' solves read only the intrinsics and their own pose, so they run at
    // once; results, lines and a failure are then taken in board order.
    const ThreadScope threads;
    const int boards = model.boardCount();
    std::vector<Eigen::Matrix3d> solved(boards);
    std::vector<std::exception_ptr> errors(boards);
    parallelFor(boards, [&](int b) {
        try {
            solved[b] = solvePose(model, b);
        } catch (...) {
            // Held per board so that the error reported does not depend on which thread failed
            // first.
            errors[b] = std::current_exception();
        }
    });
    for (int b = 0; b < boards; ++b) {
        std::printf("%d,", b);
        // If board 2 is the first to fail, "0,1,2," has been printed, boards 0 and 1 have their
        // new poses, and board 2 onwards keep the old ones.
        if (errors[b])
            std::rethrow_exception(errors[b]);
        model.extrinsics[b] = solved[b];
    }
}

void refineIntrinsics(FisheyeModel &model, AffineParameters &affine)
{
    const ThreadScope threads;
    const Coefficients base = model.coefficients;
    // The affine terms enter as plain values, since d and e start at 0 and no factor could move
    // them from there.
    double intrinsics[10] = {1.0, 1.0, affine.c, affine.d, affine.e, 1.0, 1.0, 1.0, 1.0, 1.0};
    ceres::Problem problem;
    problem.AddResidualBlock(
        new ceres::NumericDiffCostFunction<Intinsics_COST, ceres::RIDDERS, 1, 10>(
            new Intinsics_COST(model), ceres::TAKE_OWNERSHIP, 1, ceres::NumericDiffOptions()),
        nullptr, intrinsics);
    ceres::Solver::Summary summary;
    ceres::Solve(solverOptions(), &problem, &summary);

    for (int k = 0; k < 5; ++k)
        model.coefficients[k] = intrinsics[5 + k] * base[k];
    model.cy = intrinsics[0] * model.cy;
    model.cx = intrinsics[1] * model.cx;
    affine = {intrinsics[2], intrinsics[3], intrinsics[4]};
}

double refineParameters(double error0, FisheyeModel &model, const RefinementSteps &steps)
{
    const ThreadScope threads;
    std::printf("Starting refinement of extrinsic parameters...\n");
    AffineParameters affine;
    double previous = 0.0;
    double current = error0;
    // Errors 0.9, 0.5, 0.4995 give changes of 0.9, 0.4 and 0.0005, so two iterations run. A
    // starting error of at most 0.001 or a NaN runs none. A rise above the limit also continues
    // the loop, so the value returned is the last, not the smallest.
    for (int iteration = 1; iteration <= kMaxIterations && std::abs(current - previous) > kStopChange;
         ++iteration) {
        std::printf("\nIteration %i\n", iteration);
        steps.poses(model);
        std::printf("%s", kRule);
        std::printf("\nbefore lsqnonlin:\n");
        printParameters(model, affine);
        std::printf("%s", kRule);

        steps.intrinsics(model, affine);
        const double newError = steps.error(model);

        std::printf("%s", kRule);
        std::printf("\nafter lsqnonlin:\n");
        std::printf("MSE_new = %0.90f\n", newError);
        printParameters(model, affine);
        std::printf("%s", kRule);

        previous = current;
        current = newError;
    }
    // A step that throws skips these writes, leaving c, d and e as they came in although poses and
    // polynomial may already have changed.
    model.c = affine.c;
    model.d = affine.d;
    model.e = affine.e;
    return current;
}

} // namespace lensfit
