/*
 * Tests the constrained polynomial fit from the bottom up: the derivative rows, the radius up to
 * which they apply, the lsqlin solver, and findPolynomial on top. Most problems are built from a
 * known solution and solved through callLsqlin; worstDerivative then judges feasibility and
 * objective judges optimality. A fit ends either in plain least squares or in the quadratic
 * program, and the qpFits counter tells which one ran. That counter and the shortcut switch
 * outlive a single test, so the tests compare the counter with an earlier reading and set the
 * switch through ShortcutGuard.
 */
#include "polynomial_fit.h"
#include "synthetic_fisheye.h"
#include "synthetic_model.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <ostream>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

using namespace lensfit;

namespace {

// Keeps the shortcut switch as the test found it.
class ShortcutGuard {
public:
    // The initialiser reads the old value before the body overwrites it.
    explicit ShortcutGuard(bool on) : saved_(polynomialFitDiagnostics().leastSquaresShortcut)
    {
        polynomialFitDiagnostics().leastSquaresShortcut = on;
    }
    // An ASSERT macro returns early from the test body; the destructor restores the switch on that
    // path too.
    ~ShortcutGuard() { polynomialFitDiagnostics().leastSquaresShortcut = saved_; }

private:
    bool saved_;
};

// A least-squares problem of the fit's shape: columns a0, a2, a3, a4 scaled by
// per-row factors, plus one depth column per board.
struct FitProblem {
    Eigen::MatrixXd C;
    Eigen::VectorXd d;
    // The solution from which d was computed before noise, in column order: a0, a2, a3, a4, then
    // one depth per board. wholeProblem leaves it empty.
    Eigen::VectorXd truth;
};

// Builds a repeatable problem with rowsPerBoard consecutive rows for each board. The right-hand
// side comes from the chosen solution, so with zero noise that solution has no residual beyond
// rounding.
FitProblem makeProblem(const Eigen::Vector4d &polynomial, int boards, int rowsPerBoard, double rhoMax,
                       double noise, std::uint32_t seed)
{
    lensfit_test::GaussianNoise gauss(seed);
    std::mt19937 engine(seed);
    const int rows = boards * rowsPerBoard;
    FitProblem p{Eigen::MatrixXd::Zero(rows, 4 + boards), Eigen::VectorXd(rows), Eigen::VectorXd(4 + boards)};
    p.truth.head(4) = polynomial;
    for (int b = 0; b < boards; ++b)
        p.truth[4 + b] = -300.0 - 40.0 * b;
    for (int b = 0; b < boards; ++b) {
        for (int k = 0; k < rowsPerBoard; ++k) {
            const int row = b * rowsPerBoard + k;
            // Radii sit at the middle of equal steps: with rhoMax = 400 and 40 rows they run from
            // 5 to 395, and never reach 0.
            const double rho = rhoMax * (k + 0.5) / rowsPerBoard;
            // Dividing the 32-bit draw by 2^32 gives a value in [0, 1), so the factor lies in [50,
            // 250). The sequence is the same on every standard library, which
            // std::uniform_real_distribution does not promise.
            const double factor = 50.0 + 200.0 * (engine() / 4294967296.0);
            p.C.row(row).head(4) << factor, factor * rho * rho, factor * rho * rho * rho,
                factor * rho * rho * rho * rho;
            // Only the board's own depth column is filled; the others stay zero, so boards are
            // coupled through the polynomial alone.
            p.C(row, 4 + b) = -(20.0 + 100.0 * (engine() / 4294967296.0));
        }
    }
    p.d = p.C * p.truth;
    // The noise is relative to the size of each entry, so 1e-3 means a standard error of about 0.1
    // percent if gauss has unit deviation.
    for (int i = 0; i < rows; ++i)
        p.d[i] += noise * std::abs(p.d[i]) * gauss.next();
    return p;
}

int callLsqlin(const FitProblem &p, int n, Eigen::VectorXd &x)
{
    // The fit requires D x >= 0. Passing -D with the range -DBL_MAX to 0 states the same thing as
    // an upper bound, and DBL_MAX stands for no limit on that side. With n = 0 there are no rows
    // and the problem is unconstrained.
    const Eigen::MatrixXd D = derivativeConstraints(n, 4, static_cast<int>(p.C.cols()) - 4);
    const Eigen::Index nv = p.C.cols();
    return lsqlin(p.C, p.d, -D, Eigen::VectorXd::Constant(D.rows(), -DBL_MAX), Eigen::VectorXd::Zero(D.rows()),
                  Eigen::MatrixXd(0, nv), Eigen::VectorXd(0), Eigen::VectorXd::Constant(nv, -DBL_MAX),
                  Eigen::VectorXd::Constant(nv, DBL_MAX), x);
}

// Smallest row-normalised value of f'(r) and f''(r) over r = 1..n.
double worstDerivative(const Eigen::VectorXd &x, int n)
{
    const Eigen::MatrixXd D = derivativeConstraints(n, 4, static_cast<int>(x.size()) - 4);
    double worst = std::numeric_limits<double>::infinity();
    // Without the division by the norm the rows could not share one tolerance: at r = 300 the a4
    // entry of f' is 4 r^3 = 1.08e8, while the a2 entry of f'' is 2.
    for (Eigen::Index i = 0; i < D.rows(); ++i)
        worst = std::min(worst, D.row(i).dot(x) / D.row(i).norm());
    return worst;
}

double objective(const FitProblem &p, const Eigen::VectorXd &x)
{
    return (p.C * x - p.d).squaredNorm();
}

TEST(LensfitDerivativeConstraints, FirstThenSecondDerivativeRows)
{
    // For f = a0 + a2 r^2 + a3 r^3 + a4 r^4, the row of f' is 2r, 3r^2, 4r^3 and the row of f'' is
    // 2, 6r, 12r^2. At r = 2 that is 4, 12, 32 and 2, 12, 48. The a0 column and the two depth
    // columns stay zero.
    const Eigen::MatrixXd D = derivativeConstraints(3, 4, 2);
    ASSERT_EQ(D.rows(), 6);
    ASSERT_EQ(D.cols(), 6);
    Eigen::MatrixXd expected(6, 6);
    expected << 0, 2, 3, 4, 0, 0,      //
        0, 4, 12, 32, 0, 0,            //
        0, 6, 27, 108, 0, 0,           //
        0, 2, 6, 12, 0, 0,             //
        0, 2, 12, 48, 0, 0,            //
        0, 2, 18, 108, 0, 0;
    EXPECT_EQ(D, expected);
    EXPECT_EQ(derivativeConstraints(0, 4, 3).rows(), 0);
    // The 4 + 3 columns remain even without rows, so the empty matrix still fits the solver's
    // dimensions.
    EXPECT_EQ(derivativeConstraints(0, 4, 3).cols(), 7);
}

TEST(LensfitConstraintRadiusLimit, TruncatesTheLargestRow)
{
    // The second number of each pair is the row. The largest, 1079.6, is cut to 1079 and not
    // rounded up to 1080, which gives 2 * 1079 = 2158 constraint rows.
    FisheyeModel model(1920, 1080, {{{10.0, 1079.6}, {5.0, 3.0}}, {{7.0, 500.2}}}, {{{0, 0, 0}, {1, 0, 0}}});
    ASSERT_EQ(constraintRadiusLimit(model), 1079);
    EXPECT_EQ(derivativeConstraints(1079, model.degree, model.boardCount()).rows(), 2158);

    // A limit of 0 is a valid answer that yields no constraint rows, unlike the missing value for
    // a NaN row below.
    FisheyeModel low(640, 480, {{{10.0, 0.7}}}, {{{0, 0, 0}}});
    EXPECT_EQ(constraintRadiusLimit(low), 0);

    FisheyeModel broken(640, 480, {{{10.0, std::nan("")}}}, {{{0, 0, 0}}});
    EXPECT_FALSE(constraintRadiusLimit(broken).has_value());
}

TEST(LensfitLsqlin, InactiveConstraintsGiveTheExactLeastSquaresSolution)
{
    // With positive a2, a3 and a4 both derivatives are positive at every r >= 1, so the
    // unconstrained optimum is feasible and the constraints do not move it.
    const FitProblem p = makeProblem({-200.0, 1e-3, 2e-6, 1e-9}, 3, 40, 400.0, 0.0, 3);
    Eigen::VectorXd x;
    EXPECT_EQ(callLsqlin(p, 400, x), kLsqlinLeastSquares);
    for (Eigen::Index i = 0; i < x.size(); ++i)
        EXPECT_NEAR(x[i], p.truth[i], 1e-9 * std::abs(p.truth[i])) << i;
}

struct ActiveCase {
    const char *name;
    bool shortcut;
};

void PrintTo(const ActiveCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitLsqlinActive : public ::testing::TestWithParam<ActiveCase> {};

TEST_P(LensfitLsqlinActive, MeetsTheConstraintsAndBeatsTheFeasibleTruth)
{
    const ShortcutGuard guard(GetParam().shortcut);
    // A truth on the edge of the feasible set (f'' = 0 at r = 0); noise pushes the
    // unconstrained fit outside it.
    const int n = 300;
    const FitProblem p = makeProblem({-150.0, 0.0, 0.0, 2e-9}, 3, 50, 300.0, 1e-3, 11);
    // Checks the premise: if the unconstrained fit were feasible, the constraints would have
    // nothing to do and the test would prove little.
    ASSERT_LT(worstDerivative(p.C.colPivHouseholderQr().solve(p.d), n), -1e-6);

    const long qpBefore = polynomialFitDiagnostics().qpFits;
    Eigen::VectorXd x;
    const int status = callLsqlin(p, n, x);
    ASSERT_GT(status, 0);
    EXPECT_EQ(polynomialFitDiagnostics().qpFits, qpBefore + 1);
    EXPECT_GE(worstDerivative(x, n), -1e-9);
    // The truth is feasible, so the constrained optimum cannot have a larger residual. This tests
    // optimality without knowing the solution.
    EXPECT_LE(objective(p, x), objective(p, p.truth));
}

INSTANTIATE_TEST_SUITE_P(Shortcut, LensfitLsqlinActive,
                         ::testing::Values(ActiveCase{"On", true}, ActiveCase{"Off", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LensfitLsqlin, WithoutConstraintRowsIsPlainLeastSquares)
{
    const ShortcutGuard guard(false);
    // The negative a2 gives the truth f'(1) of about -0.002, so derivative rows that were still
    // applied would pull the result away from the plain solution.
    const FitProblem p = makeProblem({-150.0, -1e-3, 0.0, 2e-9}, 2, 30, 300.0, 1e-3, 5);
    Eigen::VectorXd x;
    ASSERT_GT(callLsqlin(p, 0, x), 0);
    const Eigen::VectorXd plain = p.C.colPivHouseholderQr().solve(p.d);
    EXPECT_LE((x - plain).norm(), 1e-9 * plain.norm());
}

TEST(LensfitLsqlin, BoundsAndEqualityRowsAreHonoured)
{
    // min |x - (3, -2)|^2 with x0 <= 1 and x0 + x1 = 0: the answer is (1, -1).
    const Eigen::MatrixXd C = Eigen::MatrixXd::Identity(2, 2);
    // On the line x1 = -x0 the cost is (x0 - 3)^2 + (2 - x0)^2, which is least at x0 = 2.5. The
    // upper bound of 1 is therefore active.
    const Eigen::VectorXd d = Eigen::Vector2d(3.0, -2.0);
    Eigen::MatrixXd Aeq(1, 2);
    Aeq << 1.0, 1.0;
    Eigen::VectorXd x;
    const int status = lsqlin(C, d, Eigen::MatrixXd(0, 2), Eigen::VectorXd(0), Eigen::VectorXd(0), Aeq,
                              Eigen::VectorXd::Zero(1), Eigen::Vector2d(-DBL_MAX, -DBL_MAX), Eigen::Vector2d(1.0, DBL_MAX),
                              x);
    ASSERT_GT(status, 0);
    EXPECT_NEAR(x[0], 1.0, 1e-6);
    EXPECT_NEAR(x[1], -1.0, 1e-6);
}

TEST(LensfitLsqlin, RankDeficientProblemStillMeetsItsBound)
{
    // Two equal columns: only x0 + x1 is determined; x0 <= -1 is required.
    Eigen::MatrixXd C(4, 2);
    C << 1, 1, 2, 2, 3, 3, 4, 4;
    const Eigen::Vector4d d(2.0, 4.1, 5.9, 8.0);
    Eigen::VectorXd x;
    const int status = lsqlin(C, d, Eigen::MatrixXd(0, 2), Eigen::VectorXd(0), Eigen::VectorXd(0), Eigen::MatrixXd(0, 2),
                              Eigen::VectorXd(0), Eigen::Vector2d(-DBL_MAX, -DBL_MAX), Eigen::Vector2d(-1.0, DBL_MAX), x);
    ASSERT_GT(status, 0);
    EXPECT_LE(x[0], -1.0 + 1e-9);
    // Projection of d onto the single column direction.
    const Eigen::Vector4d column = C.col(0);
    // The bound costs nothing, because x1 can make up for x0. Here column.dot(d) = 59.9 and the
    // squared norm is 30, so x0 + x1 is about 1.997 at the optimum. The split is not unique, so
    // the test compares residuals and not x.
    const double best = d.squaredNorm() - std::pow(column.dot(d), 2) / column.squaredNorm();
    EXPECT_NEAR((C * x - d).squaredNorm(), best, 1e-9);
}

TEST(LensfitLsqlin, NonFiniteProblemFailsWithoutThrowing)
{
    FitProblem p = makeProblem({-200.0, 1e-3, 2e-6, 1e-9}, 2, 20, 300.0, 0.0, 2);
    // Set after d was computed, so the matrix holds the only NaN.
    p.C(5, 1) = std::nan("");
    // The value 42 marks x, so a failed solve that writes to it is noticed.
    Eigen::VectorXd x = Eigen::VectorXd::Constant(6, 42.0);
    int status = 1;
    EXPECT_NO_THROW(status = callLsqlin(p, 300, x));
    EXPECT_LE(status, 0);
    EXPECT_EQ(x, Eigen::VectorXd::Constant(6, 42.0));
}

TEST(LensfitLsqlin, ContradictoryEmptyRowFails)
{
    Eigen::VectorXd x;
    // The zero row asks for 1 <= 0 <= 2, which no x can meet, although the least-squares part
    // alone has the simple answer (1, 1).
    const int status = lsqlin(Eigen::MatrixXd::Identity(2, 2), Eigen::Vector2d(1.0, 1.0), Eigen::MatrixXd::Zero(1, 2),
                              Eigen::VectorXd::Constant(1, 1.0), Eigen::VectorXd::Constant(1, 2.0),
                              Eigen::MatrixXd(0, 2), Eigen::VectorXd(0), Eigen::Vector2d(-DBL_MAX, -DBL_MAX),
                              Eigen::Vector2d(DBL_MAX, DBL_MAX), x);
    EXPECT_LE(status, 0);
}

// The fit's least-squares problem in all unknowns at once: polynomial and every depth.
FitProblem wholeProblem(const FisheyeModel &model)
{
    const int M = model.boardCount();
    const int N = model.pointCount();
    FitProblem p{Eigen::MatrixXd::Zero(2 * N * M, 4 + M), Eigen::VectorXd::Zero(2 * N * M), {}};
    for (int b = 0; b < M; ++b) {
        const Eigen::Matrix3d &E = model.extrinsics[b];
        for (int k = 0; k < N; ++k) {
            const double Xp = model.observedPoints[b][k].x() - model.cy;
            const double Yp = model.observedPoints[b][k].y() - model.cx;
            const double X = model.boardX[k];
            const double Y = model.boardY[k];
            const double rho = std::hypot(Xp, Yp);
            // Each point gives two equations, MA f(rho) = Yp (depthTerm + t3) and MC f(rho) = Xp
            // (depthTerm + t3). The unknown depth t3 moves to the left, which gives the -Yp and
            // -Xp entries, and the known depthTerm stays on the right.
            const double depthTerm = E(2, 0) * X + E(2, 1) * Y;
            const double MA = E(1, 0) * X + E(1, 1) * Y + E(1, 2);
            const double MC = E(0, 0) * X + E(0, 1) * Y + E(0, 2);
            // Each board has a block of 2N rows, first the N rows of MA and then the N rows of MC.
            // With N = 10, board 1 uses rows 20 to 29 and 30 to 39.
            const int rowA = 2 * N * b + k;
            const int rowC = rowA + N;
            p.C.row(rowA).head(4) << MA, MA * rho * rho, MA * std::pow(rho, 3), MA * std::pow(rho, 4);
            p.C.row(rowC).head(4) << MC, MC * rho * rho, MC * std::pow(rho, 3), MC * std::pow(rho, 4);
            p.C(rowA, 4 + b) = -Yp;
            p.C(rowC, 4 + b) = -Xp;
            p.d[rowA] = Yp * depthTerm;
            p.d[rowC] = Xp * depthTerm;
        }
    }
    return p;
}

struct WholeProblemCase {
    const char *name;
    double centreShift; // pixels along the row and the column from the true centre
    bool constrained;   // whether the unconstrained optimum breaks a derivative row
};

void PrintTo(const WholeProblemCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitFindPolynomialWhole : public ::testing::TestWithParam<WholeProblemCase> {};

// The depths are solved for board by board; the polynomial and depths must still be the
// optimum of the whole problem, with or without active constraints.
TEST_P(LensfitFindPolynomialWhole, SameOptimumAsTheWholeProblem)
{
    const WholeProblemCase &c = GetParam();
    lensfit_test::SyntheticSetup setup = lensfit_test::fullHdSetup();
    setup.boards = 5;
    setup.sigma = 0.3;
    const lensfit_test::SyntheticData data = lensfit_test::makeSyntheticData(setup);
    FisheyeModel model = lensfit_test::modelAtTrueCentre(data, false);
    // The centre moves after the pixels were made, so the radii no longer match the camera and the
    // far case pushes the fit against the derivative rows.
    model.cy += c.centreShift;
    model.cx += c.centreShift;
    for (int b = 0; b < setup.boards; ++b)
        model.extrinsics[b] << data.poses[b].R.leftCols(2), data.poses[b].t;

    const long qpBefore = polynomialFitDiagnostics().qpFits;
    const std::optional<Eigen::VectorXd> x = findPolynomial(model);
    ASSERT_TRUE(x.has_value());
    // This has to come before the reference solve below, which can raise the counter too.
    EXPECT_EQ(polynomialFitDiagnostics().qpFits > qpBefore, c.constrained);

    const FitProblem whole = wholeProblem(model);
    const int n = *constraintRadiusLimit(model);
    Eigen::VectorXd reference;
    ASSERT_GT(callLsqlin(whole, n, reference), 0);
    const double tolerance = 1e-9;
    for (Eigen::Index i = 0; i < x->size(); ++i)
        EXPECT_NEAR((*x)[i], reference[i], tolerance * std::abs(reference[i])) << i;
    // The factor leaves room for rounding, since either of the two solutions may come out slightly
    // lower.
    EXPECT_LE(objective(whole, *x), objective(whole, reference) * (1.0 + tolerance));
    EXPECT_GE(worstDerivative(*x, n), -1e-9);
}

INSTANTIATE_TEST_SUITE_P(Centres, LensfitFindPolynomialWhole,
                         ::testing::Values(WholeProblemCase{"TrueCentre", 0.0, false},
                                           WholeProblemCase{"FarFromTheCentre", 60.0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LensfitFindPolynomial, RecoversPolynomialAndDepthsFromExactPoses)
{
    lensfit_test::SyntheticSetup setup;
    setup.boards = 3;
    const lensfit_test::SyntheticData data = lensfit_test::makeSyntheticData(setup);
    FisheyeModel model = lensfit_test::modelAtTrueCentre(data, true);
    for (int b = 0; b < 3; ++b) {
        model.extrinsics[b].leftCols(2) = data.poses[b].R.leftCols(2);
        model.extrinsics[b].col(2) << data.poses[b].t.x(), data.poses[b].t.y(), 12345.0; // T3 is not read
    }
    const std::optional<Eigen::VectorXd> x = findPolynomial(model);
    ASSERT_TRUE(x.has_value());
    const Coefficients &a = data.camera.coefficients;
    // The result skips a1 and ends with the board depths, which must be the true t.z and not the
    // 12345 placed in the model.
    const double expected[] = {a[0], a[2], a[3], a[4], data.poses[0].t.z(), data.poses[1].t.z(), data.poses[2].t.z()};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR((*x)[i], expected[i], 1e-8 * std::abs(expected[i])) << i;
}

} // namespace
