#include "fisheye_model.h"
#include "synthetic_fisheye.h"
#include "synthetic_model.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <unsupported/Eigen/Polynomials>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>

using namespace lensfit;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct RadiusCase {
    const char *name;
    Coefficients coefficients;
    double m;
    double expected; // +inf for "no root"; NaN for "undefined"
};

void PrintTo(const RadiusCase &c, std::ostream *os)
{
    *os << c.name;
}

// Positive root of a2 t^2 + a1 t + a0 with t = rho^2, for the quartic without odd terms.
double evenQuarticRoot(double a0, double a2, double a4)
{
    const double t = (-a2 + std::sqrt(a2 * a2 - 4.0 * a4 * a0)) / (2.0 * a4);
    return std::sqrt(t);
}

double quadraticRoot(double a0, double b, double a2)
{
    return (-b + std::sqrt(b * b - 4.0 * a2 * a0)) / (2.0 * a2);
}

const RadiusCase kRadiusCases[] = {
    {"RealAndImaginaryRoots", {-200, 0, 0.001, 0, 1e-9}, 0.0, evenQuarticRoot(-200, 0.001, 1e-9)},
    {"OnlyComplexRoots", {1, 0, 1, 0, 1}, 0.0, kInf},
    // (rho + 1)(rho + 2)(rho + 3)(rho + 4)
    {"OnlyNegativeRoots", {24, 0, 35, 10, 1}, -50.0, kInf},
    // (rho - 1)(rho - 3)(rho^2 + 1): the smaller positive root
    {"TwoPositiveRoots", {3, 0, 4, -4, 1}, 4.0, 1.0},
    {"VanishingQuarticTerm", {-200, 0, 0.001, 0, 0}, -0.5, quadraticRoot(-200, 0.5, 0.001)},
    {"SubnormalQuarticTerm", {-200, 0, 0.001, 0, 4.9e-324}, -0.5, quadraticRoot(-200, 0.5, 0.001)},
    {"LinearOnly", {-200, 0, 0, 0, 0}, -0.5, 400.0},
    {"AllZero", {0, 0, 0, 0, 0}, 0.0, kInf},
    {"AllZeroButRay", {0, 0, 0, 0, 0}, -1.0, kInf},
    {"NonFiniteRay", {-200, 0, 0.001, 0, 1e-9}, kInf, std::numeric_limits<double>::quiet_NaN()},
};

class LensfitProjectionRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(LensfitProjectionRadius, SmallestPositiveRealRoot)
{
    const RadiusCase &c = GetParam();
    const double rho = projectionRadius(c.coefficients, c.m);
    if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(rho)) << rho;
    else if (std::isinf(c.expected))
        EXPECT_EQ(rho, kInf);
    else
        EXPECT_NEAR(rho, c.expected, 1e-9 * c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LensfitProjectionRadius, ::testing::ValuesIn(kRadiusCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LensfitProjectionRadius, MatchesTheDocumentedRoot)
{
    EXPECT_NEAR(projectionRadius({-200, 0, 0.001, 0, 1e-9}, 0.0), 413.304, 1e-3);
}

// The radius through Eigen's own polynomial solver steps: eigenvalues of the balanced
// companion matrix with Eigen::EigenSolver, real parts snapped where the imaginary part
// is noise, smallest positive real root.
double eigenSolverRadius(const Coefficients &a, double m)
{
    Eigen::Matrix<double, 5, 1> p;
    p << a[0], -m, a[2], a[3], a[4];
    Eigen::internal::companion<double, 4> companion(p);
    companion.balance();
    const Eigen::EigenSolver<Eigen::Matrix4d> eigen(companion.denseMatrix(), false);
    Eigen::Matrix<std::complex<double>, 4, 1> roots = eigen.eigenvalues();
    const double coarse = std::pow(4.0, 6) * Eigen::NumTraits<double>::epsilon();
    double best = kInf;
    for (int k = 0; k < 4; ++k) {
        if (Eigen::internal::isMuchSmallerThan(std::abs(roots[k].imag()), std::abs(roots[k].real()), coarse)) {
            const std::complex<double> real(roots[k].real());
            if (std::abs(Eigen::poly_eval(p, real)) <= std::abs(Eigen::poly_eval(p, roots[k])))
                roots[k] = real;
        }
        if (roots[k].imag() > -0x1p-52 && roots[k].imag() < 0x1p-52 && roots[k].real() > 0.0 && roots[k].real() < best)
            best = roots[k].real();
    }
    return best;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The quartic's own root solve must give Eigen's result to the last bit: calibration
// results are compared bit for bit across versions and thread counts.
TEST(LensfitProjectionRadius, SameBitsAsEigenSolver)
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const lensfit_test::SyntheticCamera camera;
    int mismatches = 0;
    for (int n = 0; n < 8000; ++n) {
        Coefficients a = camera.coefficients;
        switch (n % 4) {
        case 0: // near the fitted models, rays across the field of view
            for (double &v : a)
                v *= 0.5 + unit(engine);
            break;
        case 1: // signs and scales anywhere: complex roots, no positive root, two positive roots
            for (double &v : a)
                v = (unit(engine) - 0.5) * std::pow(10.0, 6.0 * unit(engine) - 3.0) * (v == 0.0 ? 0.0 : 1.0);
            a[0] = (unit(engine) - 0.5) * 400.0;
            a[4] = (unit(engine) - 0.5) * std::pow(10.0, -6.0 * unit(engine) - 6.0);
            break;
        case 2: // even quartic, a double root at 0 for m = 0
            a = {0.0, 0.0, unit(engine), 0.0, unit(engine) * 1e-6};
            break;
        default: // integer roots: repeated and clustered eigenvalues
            a = {std::floor(unit(engine) * 5.0), 0.0, std::floor(unit(engine) * 7.0) - 3.0,
                 std::floor(unit(engine) * 5.0) - 2.0, 1.0};
            break;
        }
        const double m = n % 4 == 3 ? std::floor(unit(engine) * 9.0) - 4.0 : (unit(engine) - 0.5) * 6.0;
        const double expected = eigenSolverRadius(a, m);
        const double rho = projectionRadius(a, m);
        if (!sameBits(rho, expected) && mismatches++ < 5)
            ADD_FAILURE() << "a = " << a[0] << ", " << a[2] << ", " << a[3] << ", " << a[4] << ", m = " << m
                          << ": " << rho << " instead of " << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(LensfitWorldToImage, SplitsTheRadiusAlongRowAndColumn)
{
    // f(100) = -200 + 0.001 * 100^2 = -190, so a ray with z / r = -1.9 lands at rho = 100.
    const Eigen::Vector2d uv = worldToImage({-200, 0, 0.001, 0, 0}, Eigen::Vector3d(3.0, 4.0, -9.5));
    EXPECT_NEAR(uv.x(), 60.0, 1e-9);
    EXPECT_NEAR(uv.y(), 80.0, 1e-9);
}

TEST(LensfitWorldToImage, PointOnTheAxisIsUndefined)
{
    const Eigen::Vector2d uv = worldToImage({-200, 0, 0.001, 0, 0}, Eigen::Vector3d(0.0, 0.0, -5.0));
    EXPECT_TRUE(std::isnan(uv.x()));
    EXPECT_TRUE(std::isnan(uv.y()));
}

TEST(LensfitReprojectionError, ZeroForTheGeneratingModelAndNineForAThreePixelRowShift)
{
    lensfit_test::SyntheticSetup setup;
    setup.boards = 3;
    const lensfit_test::SyntheticData data = lensfit_test::makeSyntheticData(setup);
    FisheyeModel model = trueModel(data);
    EXPECT_NEAR(reprojectionError(model), 0.0, 1e-12);

    model.observedPoints[1][7].x() += 3.0;
    EXPECT_NEAR(reprojectionError(model), 9.0, 1e-9);
}

TEST(LensfitReprojectionError, ZeroWithoutBoards)
{
    FisheyeModel model(640, 480, {}, {});
    EXPECT_EQ(reprojectionError(model), 0.0);
}

TEST(LensfitModelConstruction, ConstructionSwapsToRowColumnAndKeepsBoardZeroLayout)
{
    const std::vector<std::vector<Eigen::Vector2d>> images = {{{100.0, 50.0}}, {{7.0, 8.0}}};
    const std::vector<std::vector<Eigen::Vector3d>> boards = {{{1.0, 2.0, 99.0}}, {{5.0, 6.0, 0.0}}};
    const FisheyeModel model(641, 479, images, boards);
    EXPECT_EQ(model.observedPoints[0][0], Eigen::Vector2d(50.0, 100.0));
    EXPECT_EQ(model.observedPoints[1][0], Eigen::Vector2d(8.0, 7.0));
    EXPECT_EQ(model.boardX, std::vector<double>{1.0});
    EXPECT_EQ(model.boardY, std::vector<double>{2.0});
    EXPECT_EQ(model.cx, 320.5);
    EXPECT_EQ(model.cy, 239.5);
    EXPECT_EQ(model.degree, 4);
    ASSERT_EQ(model.extrinsics.size(), 2u);
    EXPECT_TRUE(model.extrinsics[1].isZero(0.0));
    EXPECT_EQ(model.coefficients, (Coefficients{0, 0, 0, 0, 0}));
    EXPECT_EQ(model.c, 0.0);
}

} // namespace
