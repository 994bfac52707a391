// Joint fit of the projection polynomial and every board's depth, with the
// polynomial held increasing and convex over the image rows.
#pragma once

#include "fisheye_model.h"

#include <Eigen/Core>

#include <optional>

namespace lensfit {

// lsqlin status: > 0 success, <= 0 failure (x is then left untouched).
constexpr int kLsqlinLeastSquares = 1;      // the unconstrained optimum already met every row
constexpr int kLsqlinInvalidProblem = 0;    // sizes disagree or a value is not finite
constexpr int kLsqlinInfeasible = -3;       // a constraint row without coefficients excludes 0
constexpr int kLsqlinSolverError = -100;    // the QP solver raised an error
// Any other value is the QP solver's own termination code.

// Minimises |C x - d|^2 subject to ineqLower <= Aineq x <= ineqUpper, Aeq x = beq and
// lb <= x <= ub. A limit of -DBL_MAX / +DBL_MAX (or an infinity) means no limit.
int lsqlin(const Eigen::MatrixXd &C, const Eigen::VectorXd &d, const Eigen::MatrixXd &Aineq,
           const Eigen::VectorXd &ineqLower, const Eigen::VectorXd &ineqUpper,
           const Eigen::MatrixXd &Aeq, const Eigen::VectorXd &beq, const Eigen::VectorXd &lb,
           const Eigen::VectorXd &ub, Eigen::VectorXd &x);

// Counters of the current thread's fits, and the switch of the least-squares shortcut
// (on by default; the benchmark turns it off to measure the worst case).
struct PolynomialFitDiagnostics {
    long fits = 0;
    long qpFits = 0;
    bool leastSquaresShortcut = true;
};
PolynomialFitDiagnostics &polynomialFitDiagnostics();

// Rows f'(r) for r = 1..n, then f''(r) for r = 1..n, over the unknowns
// (a0, a2, a3, a4, T3 of each of `boards` boards).
Eigen::MatrixXd derivativeConstraints(int n, int degree, int boards);

// Largest observed row, truncated toward zero; 0 when there is none or it is below 1.
// Empty when the row is not finite or too large to size the constraints.
std::optional<int> constraintRadiusLimit(const FisheyeModel &model);

// (a0, a2, a3, a4, T3 of board 0 .. M-1) for the model's centre and board poses,
// or nothing when the fit failed.
std::optional<Eigen::VectorXd> findPolynomial(const FisheyeModel &model);

} // namespace lensfit
