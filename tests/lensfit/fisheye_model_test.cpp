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

// Random quartics of four kinds, with rays across the field of view.
struct RandomRadiusCase {
    int kind;
    Coefficients coefficients;
    double m;
};

std::vector<RandomRadiusCase> randomRadiusCases(int count)
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const lensfit_test::SyntheticCamera camera;
    std::vector<RandomRadiusCase> cases;
    for (int n = 0; n < count; ++n) {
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
        default: // integer roots: repeated and clustered roots
            a = {std::floor(unit(engine) * 5.0), 0.0, std::floor(unit(engine) * 7.0) - 3.0,
                 std::floor(unit(engine) * 5.0) - 2.0, 1.0};
            break;
        }
        const double m = n % 4 == 3 ? std::floor(unit(engine) * 9.0) - 4.0 : (unit(engine) - 0.5) * 6.0;
        cases.push_back({n % 4, a, m});
    }
    return cases;
}

// The root polished in extended precision.
long double polishedRoot(const Coefficients &a, double m, double rho)
{
    long double x = rho;
    for (int i = 0; i < 4; ++i) {
        const long double g = (((a[4] * x + a[3]) * x + a[2]) * x - m) * x + a[0];
        const long double g1 = ((4.0L * a[4] * x + 3.0L * a[3]) * x + 2.0L * a[2]) * x - m;
        x -= g / g1;
    }
    return x;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

double ulp(double x)
{
    return std::nextafter(x, kInf) - x;
}

// Where Halley's root is accepted it is the smallest positive root to the last bits: a
// root after polishing in extended precision, and no root of the general solver lies
// below it (where that solver's value is a root at all: on badly scaled quartics it is
// not, and the two then differ).
TEST(LensfitProjectionRadius, CertifiedRootIsTheSmallestPositiveRoot)
{
    int accepted = 0;
    int failures = 0;
    for (const RandomRadiusCase &c : randomRadiusCases(8000)) {
        double rho = -1.0;
        if (!certifiedProjectionRadius(c.coefficients, c.m, rho))
            continue;
        ++accepted;
        EXPECT_EQ(projectionRadius(c.coefficients, c.m), rho);
        const double general = companionProjectionRadius(c.coefficients, c.m);
        const double polished = static_cast<double>(polishedRoot(c.coefficients, c.m, rho));
        const bool generalIsRoot = std::isfinite(general)
            && std::abs(static_cast<double>(polishedRoot(c.coefficients, c.m, general)) - general) <= 1e-9 * general;
        const bool near = std::abs(rho - polished) <= 8.0 * ulp(rho);
        const bool smallest = !generalIsRoot || general >= rho * (1.0 - 1e-9);
        if ((!near || !smallest) && failures++ < 5)
            ADD_FAILURE() << "a = " << c.coefficients[0] << ", " << c.coefficients[2] << ", " << c.coefficients[3]
                          << ", " << c.coefficients[4] << ", m = " << c.m << ": " << rho << ", polished " << polished
                          << ", general solver " << general;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(accepted, 3000);
}

// Polynomials like the fitted ones, over the whole field of view, never need the
// general solver: it costs many times the Halley steps.
TEST(LensfitProjectionRadius, FittedModelsNeedNoGeneralSolver)
{
    int declined = 0;
    for (const RandomRadiusCase &c : randomRadiusCases(8000)) {
        double rho;
        if (c.kind == 0 && !certifiedProjectionRadius(c.coefficients, c.m, rho))
            ++declined;
    }
    EXPECT_EQ(declined, 0);
}

struct DeclinedCase {
    const char *name;
    Coefficients coefficients;
    double m;
};

void PrintTo(const DeclinedCase &c, std::ostream *os)
{
    *os << c.name;
}

class LensfitUncertifiedRadius : public ::testing::TestWithParam<DeclinedCase> {};

// What the proof cannot settle goes to the general solver.
TEST_P(LensfitUncertifiedRadius, GoesToTheGeneralSolver)
{
    const DeclinedCase &c = GetParam();
    double rho = -7.0;
    EXPECT_FALSE(certifiedProjectionRadius(c.coefficients, c.m, rho));
    EXPECT_EQ(rho, -7.0);
    const double general = companionProjectionRadius(c.coefficients, c.m);
    const double radius = projectionRadius(c.coefficients, c.m);
    EXPECT_TRUE(sameBits(radius, general)) << radius << " instead of " << general;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LensfitUncertifiedRadius,
    ::testing::Values(
        // (rho - 2)^2 (rho^2 + 1): a double root
        DeclinedCase{"DoubleRoot", {4, 0, 5, -4, 1}, 4.0},
        // (rho - 1)(rho - 1.000001)(rho + 3)(rho + 4): two roots a millionth apart
        DeclinedCase{"ClusteredRoots", {12.000012, 0, -1.000006, 4.999999, 1}, 17.000005},
        DeclinedCase{"OnlyComplexRoots", {1, 0, 1, 0, 1}, 0.0},
        DeclinedCase{"OnlyNegativeRoots", {24, 0, 35, 10, 1}, -50.0},
        DeclinedCase{"RootAtZero", {0, 0, 0.001, 0, 1e-9}, 0.5},
        DeclinedCase{"NonFiniteCoefficient", {-200, 0, std::numeric_limits<double>::quiet_NaN(), 0, 1e-9}, 0.0}),
    [](const auto &info) { return std::string(info.param.name); });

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
