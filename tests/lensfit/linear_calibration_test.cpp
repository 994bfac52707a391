/*
 * Checks the calibration at a fixed centre and the step that picks one extrinsic candidate for a
 * board. Synthetic boards are projected through a known camera, the model is built at the true
 * centre, and calibrateAtCenter has to give back the poses and polynomial that made the data. The
 * failure tests expect a failed centre to zero the extrinsics and leave the coefficients as they
 * were, so two of them preset the coefficients first. The candidate tests share a fixture that
 * holds the centred exact pixels of board 0, its true pose and the mirror image of that pose.
 */
#include "linear_calibration.h"
#include "synthetic_fisheye.h"
#include "synthetic_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

using namespace lensfit;
using namespace lensfit_test;

namespace {

struct RootsCase {
    const char *name;
    double a, b, c;
    std::vector<double> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name when a test
// fails.
void PrintTo(const RootsCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitQuadraticRoots : public ::testing::TestWithParam<RootsCase> {};

TEST_P(LensfitQuadraticRoots, PlusRootFirst)
{
    const RootsCase &rc = GetParam();
    // Vector equality is exact, so order and count both matter. For x^2 - 3x + 2 the plus sign
    // gives (3 + 1) / 2 = 2 first and then 1; a double root is listed twice, and no real root
    // gives an empty vector.
    EXPECT_EQ(quadraticRoots(rc.a, rc.b, rc.c), rc.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LensfitQuadraticRoots,
                         ::testing::Values(RootsCase{"TwoRoots", 1, -3, 2, {2, 1}},
                                           RootsCase{"DoubleRoot", 1, 2, 1, {-1, -1}},
                                           RootsCase{"NoRealRoot", 1, 0, 1, {}},
                                           RootsCase{"ScaledLeading", 2, 0, -8, {2, -2}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ExactCase {
    const char *name;
    Coefficients coefficients;
};

void PrintTo(const ExactCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitCalibrateAtCenter : public ::testing::TestWithParam<ExactCase> {};

TEST_P(LensfitCalibrateAtCenter, RecoversPosesAndPolynomialFromExactData)
{
    SyntheticSetup setup;
    setup.boards = 4;
    // The coefficients have to be set before the data is made, because the pixels are projected
    // through them.
    setup.camera.coefficients = GetParam().coefficients;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelAtTrueCentre(data, false);
    calibrateAtCenter(model);

    auto near = [](double actual, double expected, double scale) {
        return std::abs(actual - expected) <= 1e-9 * scale;
    };
    for (int b = 0; b < setup.boards; ++b) {
        const Eigen::Matrix3d &E = model.extrinsics[b];
        const BoardPose &truth = data.poses[b];
        for (int r = 0; r < 3; ++r) {
            // The columns of E are r1, r2 and t; the third rotation column is not stored. Rotation
            // entries are compared absolutely, the translation relative to its length.
            EXPECT_PRED3(near, E(r, 0), truth.R(r, 0), 1.0) << "board " << b;
            EXPECT_PRED3(near, E(r, 1), truth.R(r, 1), 1.0) << "board " << b;
            EXPECT_PRED3(near, E(r, 2), truth.t[r], truth.t.norm()) << "board " << b;
        }
    }
    const Coefficients &a = setup.camera.coefficients;
    EXPECT_PRED3(near, model.coefficients[0], a[0], std::abs(a[0]));
    EXPECT_EQ(model.coefficients[1], 0.0);
    // The higher terms relative to their weight at the image edge.
    const double edge = 0.5 * setup.camera.height;
    // Multiplying by edge^k puts every term in the units of a0. With a0 = -180 the allowed
    // difference is 1.8e-7 for each term, which also works for the zero terms of EvenQuadratic,
    // where a tolerance relative to a[k] would be zero.
    for (int k = 2; k <= 4; ++k)
        EXPECT_PRED3(near, model.coefficients[k] * std::pow(edge, k), a[k] * std::pow(edge, k), std::abs(a[0]))
            << "a" << k;
}

INSTANTIATE_TEST_SUITE_P(Polynomials, LensfitCalibrateAtCenter,
                         ::testing::Values(ExactCase{"Quartic", {-180.0, 0.0, 1.2e-3, 5e-7, 1e-9}},
                                           ExactCase{"EvenQuadratic", {-180.0, 0.0, 1.5e-3, 0.0, 0.0}}),
                         [](const auto &info) { return std::string(info.param.name); });

void expectFailedCentre(const FisheyeModel &model, const Coefficients &kept)
{
    // The tolerance of 0 asks for entries that are exactly zero, not merely small.
    for (const Eigen::Matrix3d &E : model.extrinsics)
        EXPECT_TRUE(E.isZero(0.0));
    EXPECT_EQ(model.coefficients, kept);
}

TEST(LensfitCalibrateAtCenter, BoardCollapsedOnTheCentreFailsTheCentre)
{
    SyntheticSetup setup;
    setup.boards = 3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelAtTrueCentre(data, false);
    // Image points hold the row in x, so it is cy that goes first. Each centred coordinate of
    // board 1 becomes zero.
    for (ImagePoint &p : model.observedPoints[1])
        p = ImagePoint(model.cy, model.cx);
    const Coefficients kept{-1, 0, 2, 3, 4};
    model.coefficients = kept;
    // A nonzero start on board 0 shows that the failure of board 1 clears the other boards as
    // well.
    model.extrinsics[0].setIdentity();
    calibrateAtCenter(model);
    expectFailedCentre(model, kept);
}

TEST(LensfitCalibrateAtCenter, FitThatCannotBeSetUpFailsTheCentre)
{
    SyntheticSetup setup;
    setup.boards = 3;
    const SyntheticData data = makeSyntheticData(setup);
    FisheyeModel model = modelAtTrueCentre(data, false);
    // A row far beyond any sensor: the derivative constraints are refused.
    model.observedPoints[2][0].x() = 5e6;
    const Coefficients kept{-7, 0, 1, 1, 1};
    model.coefficients = kept;
    calibrateAtCenter(model);
    expectFailedCentre(model, kept);
}

TEST(LensfitCalibrateAtCenter, TooFewPointsFailTheCentre)
{
    FisheyeModel model(640, 480, {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}},
                       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}});
    model.extrinsics[0].setIdentity();
    calibrateAtCenter(model);
    expectFailedCentre(model, Coefficients{});
}

class LensfitChooseExtrinsicCandidate : public ::testing::Test {
protected:
    void SetUp() override
    {
        SyntheticSetup setup;
        setup.boards = 3;
        const SyntheticData data = makeSyntheticData(setup);
        const int n = data.pointsPerBoard();
        X.resize(n);
        Y.resize(n);
        Xp.resize(n);
        Yp.resize(n);
        for (int k = 0; k < n; ++k) {
            X[k] = data.boardPoints[k].x();
            Y[k] = data.boardPoints[k].y();
            // The row pairs with cy and the column with cx.
            Xp[k] = data.exactPixels[0][k].x() - data.camera.cy;
            Yp[k] = data.exactPixels[0][k].y() - data.camera.cx;
        }
        // The depth entry is 0, so a candidate carries r1, r2 and the x and y translation but no
        // depth.
        good << data.poses[0].R.leftCols(2), Eigen::Vector3d(data.poses[0].t.x(), data.poses[0].t.y(), 0.0);
        // Mirroring the board through the image plane turns the polynomial over.
        mirrored = good;
        mirrored.row(2) *= -1.0;
    }

    Eigen::VectorXd X, Y, Xp, Yp;
    Eigen::Matrix3d good, mirrored;
};

TEST_F(LensfitChooseExtrinsicCandidate, LastPassingCandidateWins)
{
    EXPECT_EQ(chooseExtrinsicCandidate({good, mirrored}, X, Y, Xp, Yp), 0);
    EXPECT_EQ(chooseExtrinsicCandidate({mirrored, good}, X, Y, Xp, Yp), 1);
    // Candidates 0 and 2 both pass here, and the result is the higher index, not the first match.
    EXPECT_EQ(chooseExtrinsicCandidate({good, mirrored, good}, X, Y, Xp, Yp), 2);
}

// Points all at one radius below a pixel make the three polynomial columns one: the
// minimum-norm solution shares the fitted value out in proportion to 1, rho and rho^2, so
// s2 takes its sign and exactly one of a board and its mirror image passes (a basic
// solution would put it all on the largest column, 1, and pass both with s2 = 0).
TEST_F(LensfitChooseExtrinsicCandidate, PointsOnOneCircleTakeTheMinimumNormSolution)
{
    const double radius = 0.5;
    for (Eigen::Index k = 0; k < Xp.size(); ++k) {
        const double angle = 0.37 * static_cast<double>(k);
        // The pixels are replaced while X and Y keep the board. With rho = 0.5 the shares are 1,
        // 0.5 and 0.25, so s2 is a quarter of the constant term and has the same sign.
        Xp[k] = radius * std::cos(angle);
        Yp[k] = radius * std::sin(angle);
    }
    const bool goodPasses = chooseExtrinsicCandidate({good}, X, Y, Xp, Yp).has_value();
    const bool mirroredPasses = chooseExtrinsicCandidate({mirrored}, X, Y, Xp, Yp).has_value();
    EXPECT_NE(goodPasses, mirroredPasses);
}

TEST_F(LensfitChooseExtrinsicCandidate, NonePassing)
{
    EXPECT_FALSE(chooseExtrinsicCandidate({mirrored}, X, Y, Xp, Yp).has_value());
    // An empty candidate list gives no value, just like a list in which none passes.
    EXPECT_FALSE(chooseExtrinsicCandidate({}, X, Y, Xp, Yp).has_value());
}

} // namespace
