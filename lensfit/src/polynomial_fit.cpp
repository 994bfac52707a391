/*
 * Fits the polynomial coefficients and board depths for known poses, as a least-squares problem
 * that keeps the first two derivatives of f non-negative at whole radii. findPolynomial eliminates
 * the depths, shrinks the system to four rows and calls lsqlin. That accepts the plain
 * least-squares answer when the shortcut is on and the constraints hold, and otherwise goes
 * through solveConstrained to an interior-point QP in ALGLIB. Callers take a status of 0 or less
 * as failure. Counters, shortcut switch and cached constraint matrix are kept per thread, so
 * parallel trials do not share them.
 */
#include "polynomial_fit.h"

#include <Eigen/Dense>
#include <libalglib/optimization.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace lensfit {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// -DBL_MAX / +DBL_MAX are "no limit"; the QP solver would take them as finite bounds.
double openLimit(double v)
{
    if (v <= -DBL_MAX)
        return -kInf;
    if (v >= DBL_MAX)
        return kInf;
    return v;
}

// Infinite limits are legal and mean an open side. NaN is refused because it would make the later
// comparisons meaningless.
bool limitsValid(const Eigen::VectorXd &v)
{
    for (Eigen::Index i = 0; i < v.size(); ++i) {
        if (std::isnan(v[i]))
            return false;
    }
    return true;
}

// One constraint row per entry: lower <= row . x <= upper.
struct ConstraintRows {
    // An equality is stored as a row whose lower and upper limits are the same number.
    Eigen::MatrixXd A;
    Eigen::VectorXd lower;
    Eigen::VectorXd upper;
};

ConstraintRows stackRows(const Eigen::MatrixXd &Aineq, const Eigen::VectorXd &ineqLower,
                         const Eigen::VectorXd &ineqUpper, const Eigen::MatrixXd &Aeq,
                         const Eigen::VectorXd &beq)
{
    const Eigen::Index n = Aineq.rows() + Aeq.rows();
    ConstraintRows rows{Eigen::MatrixXd(n, Aineq.cols()), Eigen::VectorXd(n), Eigen::VectorXd(n)};
    // Inequalities come first and equalities after them; meetsConstraints tells the two apart by
    // row index alone.
    rows.A << Aineq, Aeq;
    for (Eigen::Index i = 0; i < Aineq.rows(); ++i) {
        rows.lower[i] = openLimit(ineqLower[i]);
        rows.upper[i] = openLimit(ineqUpper[i]);
    }
    for (Eigen::Index i = 0; i < Aeq.rows(); ++i) {
        rows.lower[Aineq.rows() + i] = beq[i];
        rows.upper[Aineq.rows() + i] = beq[i];
    }
    return rows;
}

bool meetsConstraints(const Eigen::VectorXd &x, const ConstraintRows &rows, Eigen::Index inequalityRows,
                      const Eigen::VectorXd &lb, const Eigen::VectorXd &ub)
{
    if (!x.allFinite())
        return false;
    for (Eigen::Index j = 0; j < x.size(); ++j) {
        // Bounds and inequalities are compared without a tolerance, so an answer that breaks one
        // by rounding alone goes on to the constrained solve. Writing the test negated makes a NaN
        // count as broken.
        if (!(x[j] >= openLimit(lb[j]) && x[j] <= openLimit(ub[j])))
            return false;
    }
    const Eigen::VectorXd ax = rows.A * x;
    for (Eigen::Index i = 0; i < ax.size(); ++i) {
        if (i < inequalityRows) {
            if (!(ax[i] >= rows.lower[i] && ax[i] <= rows.upper[i]))
                return false;
        } else {
            // An equality is hardly ever met to the last bit, so its allowance grows with the size
            // of the terms summed in the row: with terms adding up to 1000 in magnitude and a
            // right side of 1000, the allowance is 2e-9.
            const double scale = rows.A.row(i).cwiseAbs().dot(x.cwiseAbs()) + std::abs(rows.upper[i]);
            if (!(std::abs(ax[i] - rows.upper[i]) <= 1e-12 * scale))
                return false;
        }
    }
    return true;
}

alglib::real_1d_array toAlglib(const Eigen::VectorXd &v)
{
    alglib::real_1d_array a;
    a.setcontent(v.size(), v.data());
    return a;
}

alglib::real_2d_array toAlglib(const RowMatrix &m)
{
    alglib::real_2d_array a;
    a.setcontent(m.rows(), m.cols(), m.data());
    return a;
}

// Dense interior-point solve of min 1/2 z'Hz + g'z, lower <= A z <= upper, bl <= z <= bu.
int solveQp(const Eigen::MatrixXd &H, const Eigen::VectorXd &g, const ConstraintRows &rows,
            const Eigen::VectorXd &bl, const Eigen::VectorXd &bu, Eigen::VectorXd &z)
{
    // ALGLIB reports errors by throwing ap_error; turning it into a status here keeps failure
    // handling in the callers to one test on the sign.
    try {
        alglib::minqpstate state;
        alglib::minqpreport rep;
        alglib::minqpcreate(g.size(), state);
        // H is symmetric up to rounding; reading one triangle avoids the symmetry check.
        alglib::minqpsetquadraticterm(state, toAlglib(RowMatrix(H)), true);
        alglib::minqpsetlinearterm(state, toAlglib(g));
        alglib::minqpsetbc(state, toAlglib(bl), toAlglib(bu));
        if (rows.A.rows() > 0)
            alglib::minqpsetlc2dense(state, toAlglib(RowMatrix(rows.A)), toAlglib(rows.lower),
                                     toAlglib(rows.upper));
        alglib::minqpsetscaleautodiag(state);
        // An epsilon of 0 lets ALGLIB choose its own stopping tolerance.
        alglib::minqpsetalgodenseipm(state, 0.0);
        alglib::minqpoptimize(state);
        alglib::real_1d_array result;
        alglib::minqpresults(state, result, rep);
        // Zero or negative termination types mean that there is no usable solution, so z is not
        // assigned.
        if (rep.terminationtype <= 0)
            return static_cast<int>(rep.terminationtype);
        z = Eigen::Map<const Eigen::VectorXd>(result.getcontent(), g.size());
        if (!z.allFinite())
            return kLsqlinSolverError;
        return static_cast<int>(rep.terminationtype);
    } catch (const alglib::ap_error &) {
        return kLsqlinSolverError;
    }
}

ConstraintRows selectRows(const ConstraintRows &rows, const std::vector<Eigen::Index> &selection)
{
    const auto n = static_cast<Eigen::Index>(selection.size());
    ConstraintRows out{Eigen::MatrixXd(n, rows.A.cols()), Eigen::VectorXd(n), Eigen::VectorXd(n)};
    for (Eigen::Index i = 0; i < n; ++i) {
        out.A.row(i) = rows.A.row(selection[i]);
        out.lower[i] = rows.lower[selection[i]];
        out.upper[i] = rows.upper[selection[i]];
    }
    return out;
}

// Most of the many constraint rows are far from active. Solve with a sample of them,
// add the rows that the answer breaks (the worst of each run of broken rows, and the
// run's ends) and repeat: an answer that meets every row is the optimum of the full
// problem, since it is optimal on a larger feasible set.
int solveWithRowGeneration(const Eigen::MatrixXd &H, const Eigen::VectorXd &g, const ConstraintRows &rows,
                           const Eigen::VectorXd &bl, const Eigen::VectorXd &bu, Eigen::VectorXd &z)
{
    constexpr Eigen::Index kSampleRows = 32;
    constexpr int kMaxRounds = 30;
    const Eigen::Index m = rows.A.rows();
    // Small problems go straight to the solver, as a sample would save little. Up to 64 rows take
    // this path.
    if (m <= 2 * kSampleRows)
        return solveQp(H, g, rows, bl, bu, z);

    std::vector<char> inSet(static_cast<std::size_t>(m), 0);
    // Rounded up, so the sample has at most 32 rows before the last row is added. For m = 1000 the
    // stride is 32, which picks rows 0, 32, ..., 992, and row 999 joins them to make 33.
    const Eigen::Index stride = (m + kSampleRows - 1) / kSampleRows;
    for (Eigen::Index i = 0; i < m; i += stride)
        inSet[i] = 1;
    inSet[m - 1] = 1;

    for (int round = 0; round < kMaxRounds; ++round) {
        std::vector<Eigen::Index> selection;
        for (Eigen::Index i = 0; i < m; ++i) {
            if (inSet[i])
                selection.push_back(i);
        }
        Eigen::VectorXd solution;
        const int status = solveQp(H, g, selectRows(rows, selection), bl, bu, solution);
        // A failed round ends the whole solve. For an infeasible sample this is also the right
        // answer for the full problem, because more rows can only shrink the feasible set.
        if (status <= 0)
            return status;

        const Eigen::VectorXd values = rows.A * solution;
        bool added = false;
        Eigen::Index runStart = -1;
        Eigen::Index worst = -1;
        double worstExcess = 0.0;
        // Runs to i = m, one past the last row, where the excess is 0, so that a run reaching the
        // end is closed as well.
        for (Eigen::Index i = 0; i <= m; ++i) {
            const double excess =
                i < m && !inSet[i] ? std::max(rows.lower[i] - values[i], values[i] - rows.upper[i]) : 0.0;
            if (excess > 0.0) {
                if (runStart < 0) {
                    runStart = i;
                    // Resetting the maximum makes the first row of a run set worst, so the index
                    // never carries over from an earlier run.
                    worstExcess = 0.0;
                }
                if (excess > worstExcess) {
                    worstExcess = excess;
                    worst = i;
                }
            } else if (runStart >= 0) {
                // If rows 5 to 9 are broken by 0.1, 0.2, 0.4, 0.3 and 0.1, rows 5, 7 and 9 join
                // the set. Each unfinished round adds at least one new row.
                inSet[runStart] = inSet[worst] = inSet[i - 1] = 1;
                added = true;
                runStart = -1;
            }
        }
        if (!added) {
            z = solution;
            return status;
        }
    }
    // The rounds ran out with rows still broken, so the problem is solved once with the full set.
    return solveQp(H, g, rows, bl, bu, z);
}

// The QP on a well-conditioned form: unknowns scaled to unit columns, unknowns that
// meet no constraint eliminated (and back-substituted), the remaining least-squares
// term reduced to a triangular factor, every constraint row normalised.
int solveConstrained(const Eigen::MatrixXd &C, const Eigen::VectorXd &d, const ConstraintRows &rows,
                     const Eigen::VectorXd &lb, const Eigen::VectorXd &ub, Eigen::VectorXd &x)
{
    const Eigen::Index nv = C.cols();
    // The solver works on z = x / scale, so columns are multiplied by the scale and bounds divided
    // by it. A column of norm 1000 has scale 0.001, and x <= 2 becomes z <= 2000. A zero column
    // keeps scale 1 to avoid a division by zero.
    Eigen::VectorXd scale(nv);
    for (Eigen::Index j = 0; j < nv; ++j) {
        const double norm = C.col(j).norm();
        scale[j] = norm > 0.0 ? 1.0 / norm : 1.0;
    }
    const Eigen::MatrixXd Cs = C * scale.asDiagonal();

    std::vector<Eigen::Index> constrained;
    std::vector<Eigen::Index> free;
    for (Eigen::Index j = 0; j < nv; ++j) {
        // openLimit comes first, so a bound of DBL_MAX magnitude does not make an unknown count as
        // constrained.
        const bool bounded = openLimit(lb[j]) > -kInf || openLimit(ub[j]) < kInf;
        // The row count is tested first because maxCoeff needs at least one entry. In the fit made
        // by findPolynomial, a0 ends up free: it drops out of both derivatives.
        const bool inRows = rows.A.rows() > 0 && rows.A.col(j).cwiseAbs().maxCoeff() > 0.0;
        (bounded || inRows ? constrained : free).push_back(j);
    }
    const Eigen::Index k = static_cast<Eigen::Index>(constrained.size());

    Eigen::MatrixXd Ck(C.rows(), k);
    Eigen::MatrixXd Gk(rows.A.rows(), k);
    Eigen::VectorXd blk(k), buk(k);
    for (Eigen::Index i = 0; i < k; ++i) {
        const Eigen::Index j = constrained[i];
        Ck.col(i) = Cs.col(j);
        Gk.col(i) = rows.A.col(j) * scale[j];
        blk[i] = openLimit(lb[j]) / scale[j];
        buk[i] = openLimit(ub[j]) / scale[j];
    }
    Eigen::MatrixXd Cf(C.rows(), static_cast<Eigen::Index>(free.size()));
    for (std::size_t i = 0; i < free.size(); ++i)
        Cf.col(static_cast<Eigen::Index>(i)) = Cs.col(free[i]);

    // Project the free unknowns out: for fixed z the best free part is their
    // least-squares fit to the remaining residual.
    Eigen::ColPivHouseholderQR<Eigen::MatrixXd> freeQr;
    if (Cf.cols() > 0)
        freeQr.compute(Cf);
    Eigen::MatrixXd A = Ck;
    Eigen::VectorXd b = d;
    // Q1 spans the columns of Cf up to their numerical rank, so dependent free columns add no
    // false directions. Subtracting the projection leaves only the part of Ck and d that the free
    // unknowns cannot explain.
    if (Cf.cols() > 0 && freeQr.rank() > 0) {
        const Eigen::MatrixXd Q1 =
            freeQr.householderQ() * Eigen::MatrixXd::Identity(C.rows(), freeQr.rank());
        A -= Q1 * (Q1.transpose() * Ck);
        b -= Q1 * (Q1.transpose() * d);
    }

    Eigen::VectorXd z = Eigen::VectorXd::Zero(k);
    if (k > 0) {
        Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
        // With fewer equations than unknowns only kk rows of the triangle exist. The rest of R and
        // q stays zero, which sends the problem to the branch for a singular R.
        const Eigen::Index kk = std::min<Eigen::Index>(k, A.rows());
        Eigen::MatrixXd R = Eigen::MatrixXd::Zero(k, k);
        R.topRows(kk) = qr.matrixQR().topRows(kk).triangularView<Eigen::Upper>();
        Eigen::VectorXd q = Eigen::VectorXd::Zero(k);
        q.head(kk) = (qr.householderQ().transpose() * b).head(kk);

        const Eigen::VectorXd diag = R.diagonal().cwiseAbs();
        // The ratio of diagonal entries is a cheap test for whether R can be inverted with useful
        // accuracy. An all-zero diagonal fails it too, because the comparison is strict.
        const bool invertible = diag.size() > 0 && diag.minCoeff() > 1e-13 * diag.maxCoeff();

        ConstraintRows reduced;
        Eigen::MatrixXd H;
        Eigen::VectorXd g, bl, bu;
        if (invertible) {
            // Unknowns y = R z: identity Hessian; bounds on z become rows.
            const Eigen::MatrixXd Rinv =
                R.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(k, k));
            std::vector<Eigen::Index> boundRows;
            for (Eigen::Index i = 0; i < k; ++i) {
                if (blk[i] > -kInf || buk[i] < kInf)
                    boundRows.push_back(i);
            }
            const Eigen::Index nb = static_cast<Eigen::Index>(boundRows.size());
            reduced.A.resize(Gk.rows() + nb, k);
            reduced.lower.resize(Gk.rows() + nb);
            reduced.upper.resize(Gk.rows() + nb);
            // A row G z <= u reads G Rinv y <= u in the new unknowns, so the limits carry over
            // unchanged.
            reduced.A.topRows(Gk.rows()) = Gk * Rinv;
            reduced.lower.head(Gk.rows()) = rows.lower;
            reduced.upper.head(Gk.rows()) = rows.upper;
            for (Eigen::Index i = 0; i < nb; ++i) {
                // z_i is row i of Rinv times y, so a simple bound on z turns into a general row,
                // and y itself stays unbounded.
                reduced.A.row(Gk.rows() + i) = Rinv.row(boundRows[i]);
                reduced.lower[Gk.rows() + i] = blk[boundRows[i]];
                reduced.upper[Gk.rows() + i] = buk[boundRows[i]];
            }
            H = Eigen::MatrixXd::Identity(k, k);
            // Up to a constant, 1/2 |y - q|^2 is 1/2 y'y - q'y, hence the identity Hessian and
            // this gradient.
            g = -q;
            bl = Eigen::VectorXd::Constant(k, -kInf);
            bu = Eigen::VectorXd::Constant(k, kInf);
        } else {
            // Without an inverse the QP stays in z, where the bounds remain plain bounds. Forming
            // R'R squares the condition number, which the other branch avoids.
            reduced = {Gk, rows.lower, rows.upper};
            H = R.transpose() * R;
            g = -(R.transpose() * q);
            bl = blk;
            bu = buk;
        }

        // Normalise rows (a positive factor keeps the feasible set); a row without
        // coefficients only has to admit 0.
        std::vector<Eigen::Index> keep;
        for (Eigen::Index i = 0; i < reduced.A.rows(); ++i) {
            const double norm = reduced.A.row(i).norm();
            if (norm > 0.0) {
                // Both limits are divided by the same norm: 3 z1 + 4 z2 <= 10 becomes 0.6 z1 + 0.8
                // z2 <= 2. Infinite limits stay infinite. Equal lengths make the excesses compared
                // during row generation distances to the constraint.
                reduced.A.row(i) /= norm;
                reduced.lower[i] /= norm;
                reduced.upper[i] /= norm;
                keep.push_back(i);
            } else if (reduced.lower[i] > 0.0 || reduced.upper[i] < 0.0) {
                return kLsqlinInfeasible;
            }
        }
        ConstraintRows kept{Eigen::MatrixXd(keep.size(), k), Eigen::VectorXd(keep.size()),
                            Eigen::VectorXd(keep.size())};
        for (std::size_t i = 0; i < keep.size(); ++i) {
            const auto r = static_cast<Eigen::Index>(i);
            kept.A.row(r) = reduced.A.row(keep[i]);
            kept.lower[r] = reduced.lower[keep[i]];
            kept.upper[r] = reduced.upper[keep[i]];
        }

        // Counted once per fit that reaches the QP, however many rounds row generation takes.
        ++polynomialFitDiagnostics().qpFits;
        Eigen::VectorXd solution;
        const int status = solveWithRowGeneration(H, g, kept, bl, bu, solution);
        if (status <= 0)
            return status;
        // In the invertible case the solver returned y, so z comes from R z = y by
        // back-substitution.
        z = invertible ? Eigen::VectorXd(R.triangularView<Eigen::Upper>().solve(solution)) : solution;
    } else {
        // No unknown meets a constraint here, so the left side of a row is 0 whatever x is, and
        // the limits must admit that value.
        for (Eigen::Index i = 0; i < rows.A.rows(); ++i) {
            if (rows.lower[i] > 0.0 || rows.upper[i] < 0.0)
                return kLsqlinInfeasible;
        }
    }

    Eigen::VectorXd result(nv);
    for (Eigen::Index i = 0; i < k; ++i)
        result[constrained[i]] = z[i] * scale[constrained[i]];
    if (!free.empty()) {
        // The free unknowns are fitted to what the constrained ones leave over, with the original
        // Ck and d and not the projected copies. freeQr has been computed only when there are free
        // unknowns, hence the guard.
        const Eigen::VectorXd w = freeQr.solve(Eigen::VectorXd(d - Ck * z));
        for (std::size_t i = 0; i < free.size(); ++i)
            result[free[i]] = w[static_cast<Eigen::Index>(i)] * scale[free[i]];
    }
    if (!result.allFinite())
        return kLsqlinSolverError;
    // x is assigned only after the finite check, so a failed solve leaves the caller's vector
    // alone.
    x = result;
    return 1;
}

} // namespace

PolynomialFitDiagnostics &polynomialFitDiagnostics()
{
    // Each thread has its own counters and switch, so no lock is needed. In exchange, work handed
    // to other threads must copy the switch over and bring the counts back, as calibrateGrid does.
    thread_local PolynomialFitDiagnostics diagnostics;
    return diagnostics;
}

int lsqlin(const Eigen::MatrixXd &C, const Eigen::VectorXd &d, const Eigen::MatrixXd &Aineq,
           const Eigen::VectorXd &ineqLower, const Eigen::VectorXd &ineqUpper,
           const Eigen::MatrixXd &Aeq, const Eigen::VectorXd &beq, const Eigen::VectorXd &lb,
           const Eigen::VectorXd &ub, Eigen::VectorXd &x)
{
    const Eigen::Index nv = C.cols();
    // The column count is checked for matrices without rows too: an absent equality block still
    // has to be passed as 0 x nv.
    const bool sizesAgree = d.size() == C.rows() && Aineq.cols() == nv && ineqLower.size() == Aineq.rows()
        && ineqUpper.size() == Aineq.rows() && Aeq.cols() == nv && beq.size() == Aeq.rows()
        && lb.size() == nv && ub.size() == nv;
    if (!sizesAgree || nv == 0 || !C.allFinite() || !d.allFinite() || !Aineq.allFinite()
        || !Aeq.allFinite() || !beq.allFinite() || !limitsValid(ineqLower) || !limitsValid(ineqUpper)
        || !limitsValid(lb) || !limitsValid(ub))
        return kLsqlinInvalidProblem;

    PolynomialFitDiagnostics &diagnostics = polynomialFitDiagnostics();
    // Incremented after the checks, so refused problems are not counted.
    ++diagnostics.fits;
    const ConstraintRows rows = stackRows(Aineq, ineqLower, ineqUpper, Aeq, beq);

    if (diagnostics.leastSquaresShortcut) {
        const Eigen::VectorXd unconstrained = C.colPivHouseholderQr().solve(d);
        // A minimum over the whole space that also meets the constraints is the constrained
        // minimum as well, so the QP can be skipped.
        if (meetsConstraints(unconstrained, rows, Aineq.rows(), lb, ub)) {
            x = unconstrained;
            return kLsqlinLeastSquares;
        }
    }
    return solveConstrained(C, d, rows, lb, ub, x);
}

// Rows hold f'(r) for r = 1..n, followed by f''(r) for the same radii when the degree is at least
// 2; columns are a0, a2, a3, a4 and then zeros for the board depths. For r = 2 the first four
// entries are 0, 4, 12, 32 in the f' row and 0, 2, 12, 48 in the f'' row. The values are positive
// here, and findPolynomial flips the sign to get upper limits.
Eigen::MatrixXd derivativeConstraints(int n, int degree, int boards)
{
    static constexpr int kPowers[] = {0, 2, 3, 4};
    const int maxOrder = std::min(degree, 2);
    Eigen::MatrixXd D = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n) * maxOrder, 4 + boards);
    for (int order = 1; order <= maxOrder; ++order) {
        for (int r = 1; r <= n; ++r) {
            const Eigen::Index row = static_cast<Eigen::Index>(order - 1) * n + (r - 1);
            for (int col = 0; col < 4; ++col) {
                const int k = kPowers[col];
                // The derivative of this order removes the power, so the entry stays 0.
                if (k < order)
                    continue;
                long long fallingFactorial = 1;
                // Multiplies the order largest factors of k!, for example 4 * 3 = 12 for the
                // second derivative of r^4.
                for (int f = k; f > k - order; --f)
                    fallingFactorial *= f;
                D(row, col) = static_cast<double>(fallingFactorial) * std::pow(double(r), k - order);
            }
        }
    }
    return D;
}

std::optional<int> constraintRadiusLimit(const FisheyeModel &model)
{
    // p.x() is the row coordinate. Starting from 0 keeps the result non-negative, even with no
    // points or only negative rows.
    double largest = 0.0;
    for (const auto &board : model.observedPoints) {
        for (const ImagePoint &p : board) {
            if (!std::isfinite(p.x()))
                return std::nullopt;
            largest = std::max(largest, p.x());
        }
    }
    // Far beyond any sensor: refuse rather than build a constraint matrix of that size.
    if (largest > 1e6)
        return std::nullopt;
    // The fraction is cut off, so 1079.6 gives 1079. The limit above also keeps the value within
    // the range of int.
    return static_cast<int>(largest);
}

std::optional<Eigen::VectorXd> findPolynomial(const FisheyeModel &model)
{
    // The rows of board b say P_b p + t_b T3_b = r_b for the polynomial p = (a0, a2, a3, a4):
    // P_b holds MA, MC times (1, rho^2, rho^3, rho^4), t_b is -Yp, -Xp and r_b is MB, MD. Its
    // depth T3_b meets no constraint and no other board's rows, so for any p the best depth
    // is t_b . (r_b - P_b p) / |t_b|^2, and p alone is fitted to the rows with t_b projected
    // out of P_b and r_b. The constrained solve then has four unknowns.
    const int M = model.boardCount();
    const int N = model.pointCount();
    const Eigen::Index rowsPerBoard = 2 * static_cast<Eigen::Index>(N);
    // Columns: P, then r.
    Eigen::MatrixXd rows(rowsPerBoard * M, 5);
    // T3_b = depthBase[b] - depthSlope.row(b) . p
    Eigen::VectorXd depthBase(M);
    Eigen::MatrixXd depthSlope(M, 4);
    Eigen::VectorXd t(rowsPerBoard);
    for (int b = 0; b < M; ++b) {
        const Eigen::Matrix3d &E = model.extrinsics[b];
        // A view into rows, so writing to board fills the stacked matrix directly.
        auto board = rows.middleRows(rowsPerBoard * b, rowsPerBoard);
        for (int k = 0; k < N; ++k) {
            const ImagePoint &obs = model.observedPoints[b][k];
            const double Xp = obs.x() - model.cy;
            const double Yp = obs.y() - model.cx;
            const double X = model.boardX[k];
            const double Y = model.boardY[k];
            const double MA = E(1, 0) * X + E(1, 1) * Y + E(1, 2);
            const double MB = Yp * (E(2, 0) * X + E(2, 1) * Y);
            const double MC = E(0, 0) * X + E(0, 1) * Y + E(0, 2);
            const double MD = Xp * (E(2, 0) * X + E(2, 1) * Y);
            const double rho2 = Xp * Xp + Yp * Yp;
            const double rho = std::sqrt(rho2);
            const double powers[4] = {1.0, rho2, rho2 * rho, rho2 * rho2};
            for (int p = 0; p < 4; ++p) {
                board(k, p) = MA * powers[p];
                board(N + k, p) = MC * powers[p];
            }
            board(k, 4) = MB;
            board(N + k, 4) = MD;
            t[k] = -Yp;
            t[N + k] = -Xp;
        }
        const double tt = t.squaredNorm();
        if (tt > 0.0) {
            // Least-squares coefficients of the five columns on t. Subtracting t times them makes
            // each column orthogonal to t, and the same numbers later give the depth for the
            // fitted p.
            const Eigen::Matrix<double, 1, 5> along = (t.transpose() * board) / tt;
            board.noalias() -= t * along;
            depthSlope.row(b) = along.head<4>();
            depthBase[b] = along[4];
        } else {
            // With each observation of the board exactly at the centre, t is zero and the
            // equations say nothing about the depth, so it is set to 0.
            depthSlope.row(b).setZero();
            depthBase[b] = 0.0;
        }
    }

    const std::optional<int> n = constraintRadiusLimit(model);
    if (!n)
        return std::nullopt;
    // -f'(r) <= 0 and -f''(r) <= 0. The rows depend only on the observed rows, which stay
    // the same for every centre the search tries: built once per thread.
    thread_local struct {
        // -1 cannot match a real limit, which is never negative, so the first call on a thread
        // builds the matrix. The key is n and the degree, the only inputs of the rows; anything
        // else the rows come to depend on must join it.
        int n = -1;
        int degree = -1;
        Eigen::MatrixXd A;
        Eigen::VectorXd lower;
        Eigen::VectorXd upper;
    } constraints;
    if (constraints.n != *n || constraints.degree != model.degree) {
        constraints.A = -derivativeConstraints(*n, model.degree, 0);
        // openLimit turns this value into minus infinity, leaving these rows with an upper limit
        // only.
        constraints.lower = Eigen::VectorXd::Constant(constraints.A.rows(), -DBL_MAX);
        constraints.upper = Eigen::VectorXd::Zero(constraints.A.rows());
        constraints.n = *n;
        constraints.degree = model.degree;
    }

    // The same least-squares term from the triangle of a QR of [P r]: four rows, not 2NM.
    const Eigen::HouseholderQR<Eigen::Ref<Eigen::MatrixXd>> qr(rows);
    const Eigen::Index kept = std::min<Eigen::Index>(4, rows.rows());
    Eigen::MatrixXd R = Eigen::MatrixXd::Zero(4, 4);
    Eigen::VectorXd q = Eigen::VectorXd::Zero(4);
    R.topRows(kept) = qr.matrixQR().topLeftCorner(kept, 4).triangularView<Eigen::Upper>();
    // The fifth column of the triangle carries the transformed right side. Its fifth entry is left
    // out, as it is the residual no p can change and so does not move the minimum.
    q.head(kept) = qr.matrixQR().col(4).head(kept);

    Eigen::VectorXd p = Eigen::VectorXd::Zero(4);
    // There are no equalities and the bounds on p are open, so only the derivative rows restrict
    // the fit.
    const int status = lsqlin(R, q, constraints.A, constraints.lower, constraints.upper, Eigen::MatrixXd(0, 4),
                              Eigen::VectorXd(0), Eigen::VectorXd::Constant(4, -DBL_MAX),
                              Eigen::VectorXd::Constant(4, DBL_MAX), p);
    if (status <= 0)
        return std::nullopt;
    Eigen::VectorXd x(M + 4);
    x.head(4) = p;
    // Puts p back into the depth formula of each board, undoing the elimination above.
    x.tail(M) = depthBase - depthSlope * p;
    return x;
}

} // namespace lensfit
