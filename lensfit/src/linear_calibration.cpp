/*
 * Finds the pose of each board and the radial polynomial for one fixed distortion centre by linear
 * least squares. calibrateAtCenter shifts the observations to the centre, gets pose candidates per
 * board with the depth T3 still open, and picks one by the sign of a small trial fit. Once the
 * boards have their poses, findPolynomial solves for coefficients and depths together, and both
 * are written into the model. One board without a pose fails the whole centre.
 */
#include "linear_calibration.h"

#include "polynomial_fit.h"

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lensfit {

namespace {

// Zero and NaN both give 0.
int sign(double v)
{
    return (v > 0.0) - (v < 0.0);
}

// The grid search reads a zero matrix as a failed centre and leaves that trial's score at
// infinity, so boards already solved are cleared too.
void failCenter(FisheyeModel &model)
{
    for (Eigen::Matrix3d &E : model.extrinsics)
        E.setZero();
}

// Pose candidates of one board with T3 = 0, already restricted to the translation
// signs of the candidate nearest to the first point; empty when there is none.
std::vector<Eigen::Matrix3d> boardCandidates(const Eigen::VectorXd &X, const Eigen::VectorXd &Y,
                                             const Eigen::VectorXd &Xp, const Eigen::VectorXd &Yp)
{
    const Eigen::Index N = X.size();
    // Each row says that the board point under the pose is parallel to (Xp, Yp), which cancels the
    // unknown polynomial. The pose entries are then the null direction h, known only up to scale
    // and sign.
    Eigen::MatrixXd A(N, 6);
    for (Eigen::Index k = 0; k < N; ++k)
        A.row(k) << X[k] * Yp[k], Y[k] * Yp[k], -X[k] * Xp[k], -Y[k] * Xp[k], Yp[k], -Xp[k];
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success || svd.matrixV().cols() < 6)
        return {};
    const Eigen::VectorXd h = svd.matrixV().col(5);
    const double R11 = h[0], R12 = h[1], R21 = h[2], R22 = h[3], T1 = h[4], T2 = h[5];

    const double AB = R11 * R12 + R21 * R22;
    const double BB = R11 * R11 + R21 * R21;
    const double CC = R12 * R12 + R22 * R22;

    std::vector<std::pair<double, double>> r31r32;
    // r1 and r2 must be orthogonal and equally long, so R31 * R32 = -AB, and t = R32^2 solves this
    // quadratic. With BB = CC = 1 and AB = 0.5, t is 0.5 and (R31, R32) is (-0.707, 0.707) or its
    // negative.
    for (double t : quadraticRoots(1.0, CC - BB, -AB * AB)) {
        if (!(t > 0.0))
            continue;
        for (double s : {1.0, -1.0}) {
            const double R32 = s * std::sqrt(t);
            r31r32.emplace_back(-AB / R32, R32);
        }
    }

    std::vector<Eigen::Matrix3d> candidates;
    for (const auto &[R31, R32] : r31r32) {
        // L makes r1 a unit vector; r2 has the same length by the choice of R31 and R32.
        const double L = 1.0 / std::sqrt(BB + R31 * R31);
        Eigen::Matrix3d base;
        base << R11, R12, T1, R21, R22, T2, R31, R32, 0.0;
        for (double s2 : {1.0, -1.0})
            candidates.push_back(s2 * L * base);
    }

    int reference = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double distance = std::hypot(candidates[i](0, 2) - Xp[0], candidates[i](1, 2) - Yp[0]);
        if (distance < bestDistance) {
            bestDistance = distance;
            reference = static_cast<int>(i);
        }
    }
    if (reference < 0)
        return {};

    // The sign of R32 does not touch T1 and T2, so this filter settles the overall sign s2 and
    // normally leaves two candidates for chooseExtrinsicCandidate to separate.
    const int s1 = sign(candidates[reference](0, 2));
    const int s2 = sign(candidates[reference](1, 2));
    std::vector<Eigen::Matrix3d> kept;
    for (const Eigen::Matrix3d &cand : candidates) {
        if (sign(cand(0, 2)) == s1 && sign(cand(1, 2)) == s2)
            kept.push_back(cand);
    }
    return kept;
}

} // namespace

std::vector<double> quadraticRoots(double a, double b, double c)
{
    const double D = b * b - 4.0 * a * c;
    // The negated test also sends a NaN discriminant to the empty result.
    if (!(D >= 0.0))
        return {};
    const double s = std::sqrt(D);
    return {(s - b) / (2.0 * a), (-b - s) / (2.0 * a)};
}

std::optional<int> chooseExtrinsicCandidate(const std::vector<Eigen::Matrix3d> &candidates,
                                            const Eigen::VectorXd &X, const Eigen::VectorXd &Y,
                                            const Eigen::VectorXd &Xp, const Eigen::VectorXd &Yp)
{
    using Rows4 = Eigen::Matrix<double, Eigen::Dynamic, 4>;
    const Eigen::Index N = X.size();
    std::optional<int> choice;
    // At least four rows: zero rows change no least-squares solution.
    const Eigen::Index rows = std::max<Eigen::Index>(2 * N, 4);
    Rows4 A = Rows4::Zero(rows, 4);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(rows);
    Eigen::ColPivHouseholderQR<Rows4> qr(rows, 4);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Eigen::Matrix3d &E = candidates[i];
        for (Eigen::Index k = 0; k < N; ++k) {
            // The unknowns are a0, a1, a2 and T3; each point gives the two cross-product equations
            // that contain the depth.
            const double MA = E(1, 0) * X[k] + E(1, 1) * Y[k] + E(1, 2);
            const double MB = Yp[k] * (E(2, 0) * X[k] + E(2, 1) * Y[k]);
            const double MC = E(0, 0) * X[k] + E(0, 1) * Y[k] + E(0, 2);
            const double MD = Xp[k] * (E(2, 0) * X[k] + E(2, 1) * Y[k]);
            const double rho = std::sqrt(Xp[k] * Xp[k] + Yp[k] * Yp[k]);
            A.row(k) << MA, MA * rho, MA * rho * rho, -Yp[k];
            A.row(N + k) << MC, MC * rho, MC * rho * rho, -Xp[k];
            rhs[k] = MB;
            rhs[N + k] = MD;
        }
        // Minimum-norm least-squares solution. With A = Q [R; 0] P' the singular values and
        // vectors of A are those of the 4x4 triangle R, turned by Q and P: the SVD runs on R.
        qr.compute(A);
        const Eigen::Vector4d qtb = (qr.householderQ().adjoint() * rhs).head<4>();
        const Eigen::Matrix4d R = qr.matrixR().topRows<4>().triangularView<Eigen::Upper>();
        const Eigen::JacobiSVD<Eigen::Matrix4d> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
        if (svd.info() != Eigen::Success)
            continue;
        const Eigen::Vector4d s = qr.colsPermutation() * svd.solve(qtb);
        // No break here: a later candidate that passes replaces an earlier one, and a NaN does not
        // pass.
        if (s[2] >= 0.0)
            choice = static_cast<int>(i);
    }
    return choice;
}

bool calibrateAtCenter(FisheyeModel &model)
{
    const int M = model.boardCount();
    const int N = model.pointCount();
    // Six pose unknowns per board need at least six points.
    if (M == 0 || N < 6) {
        failCenter(model);
        return false;
    }
    Eigen::VectorXd X = Eigen::Map<const Eigen::VectorXd>(model.boardX.data(), N);
    Eigen::VectorXd Y = Eigen::Map<const Eigen::VectorXd>(model.boardY.data(), N);
    Eigen::VectorXd Xp(N), Yp(N);
    for (int b = 0; b < M; ++b) {
        for (int k = 0; k < N; ++k) {
            Xp[k] = model.observedPoints[b][k].x() - model.cy;
            Yp[k] = model.observedPoints[b][k].y() - model.cx;
        }
        const std::vector<Eigen::Matrix3d> kept = boardCandidates(X, Y, Xp, Yp);
        const std::optional<int> chosen = kept.empty() ? std::nullopt
                                                       : chooseExtrinsicCandidate(kept, X, Y, Xp, Yp);
        if (!chosen) {
            failCenter(model);
            return false;
        }
        // findPolynomial reads the poses from the model, so they must be stored before it runs. It
        // does not use the (2, 2) entry, which is still 0.
        model.extrinsics[b] = kept[*chosen];
    }

    const std::optional<Eigen::VectorXd> x = findPolynomial(model);
    if (!x) {
        failCenter(model);
        return false;
    }
    // x holds a0, a2, a3, a4 and then one depth per board; a1 is not fitted and is set to 0.
    model.coefficients = {(*x)[0], 0.0, (*x)[1], (*x)[2], (*x)[3]};
    for (int b = 0; b < M; ++b)
        model.extrinsics[b](2, 2) = (*x)[4 + b];
    return true;
}

} // namespace lensfit
