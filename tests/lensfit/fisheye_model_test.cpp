#include "fisheye_model.h"
#include "synthetic_fisheye.h"
#include "synthetic_model.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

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
