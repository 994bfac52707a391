// The cubic spline alone: closed forms, end conditions, failures, and a seeded
// property check over random knots.
#include "spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace SplineSpace;

namespace {

// Only SplineFailure is caught. Any other exception escapes to the test framework and fails the
// test, so the fixed text at the end means that the body returned normally.
std::string failureOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const SplineFailure &failure) {
        return failure.message;
    }
    return "(no failure)";
}

// The three functions belong together: slope and curvature are the exact first and second
// derivatives of cubic. At x = 1 they give 0.5, 0.5 and -1. Changing one coefficient means
// changing all three.
double cubic(double x) { return 0.5 * x * x * x - 2.0 * x * x + 3.0 * x - 1.0; }
double cubicSlope(double x) { return 1.5 * x * x - 4.0 * x + 3.0; }
double cubicCurvature(double x) { return 3.0 * x - 4.0; }

} // namespace

// With three knots only the middle second derivative is unknown, so the tridiagonal system shrinks
// to mu * L + 2 * M1 + lambda * R = d. Here mu = 1/3, lambda = 2/3 and d = 6 * (-1 - 3) / 3 = -8,
// which gives M1 = (-8 - 0.2333 + 0.8667) / 2 = -3.6833.
TEST(Spline, ThreeKnotsCurvatureSystemMatchesClosedForm)
{
    const double x[] = {0.0, 1.0, 3.0};
    const double y[] = {1.0, 4.0, 2.0};
    const double L = 0.7, R = -1.3;
    Spline spline(x, y, 3, EndCurvatures, L, R);
    const double h0 = 1.0, h1 = 2.0;
    const double mu = h0 / (h0 + h1), lambda = h1 / (h0 + h1);
    const double d = 6.0 * ((y[2] - y[1]) / h1 - (y[1] - y[0]) / h0) / (h0 + h1);
    // The end values are compared exactly because they are inputs, not results of the solve. The
    // middle one gets 1e-15, about two units in the last place at this size.
    EXPECT_EQ(spline.secondDerivative(0), L);
    EXPECT_EQ(spline.secondDerivative(2), R);
    EXPECT_NEAR(spline.secondDerivative(1), (d - mu * L - lambda * R) / 2.0, 1e-15);
}

TEST(Spline, NaturalSplineThroughCollinearKnotsIsTheLine)
{
    const double x[] = {-2.0, 0.5, 1.0, 4.0, 10.0};
    double y[5];
    for (int i = 0; i < 5; ++i)
        y[i] = 3.0 * x[i] - 7.0;
    // Collinear knots make each right-hand side zero up to rounding, and with zero end curvatures
    // the whole solution is zero. The uneven spacing checks that this doesn't depend on equal
    // steps.
    Spline spline(x, y, 5, EndCurvatures, 0.0, 0.0);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(spline.secondDerivative(i), 0.0, 1e-12) << i;
    // The loop condition keeps the samples inside the knots, as valueAt throws beyond them. The
    // last sample is about 9.84.
    for (double at = -2.0; at <= 10.0; at += 0.37) {
        double value = 0;
        spline.valueAt(at, value);
        EXPECT_NEAR(value, 3.0 * at - 7.0, 1e-12) << at;
    }
}

TEST(Spline, KnotsAndRangeEndsAreExact)
{
    const double x[] = {0.0, 0.1, 0.35, 0.7, 1.0};
    const double y[] = {0.3, -1.7, 2.25, 8.125, 5.5};
    Spline spline(x, y, 5, EndCurvatures, 0.0, 0.0);
    for (int i = 0; i < 5; ++i) {
        // The odd start value makes a call that returns true without writing the result fail the
        // comparison below.
        double value = -99;
        EXPECT_TRUE(spline.valueAt(x[i], value));
        // Equality is exact on purpose. At a knot, the first and last included, the stored y must
        // come back without rounding, even for spacings such as 0.1 and 0.35 that binary cannot
        // hold exactly.
        EXPECT_EQ(value, y[i]) << i;
    }
}

// A cubic is itself a spline, and the end conditions make the interpolant unique, so the true end
// slopes or the true end curvatures must both give the cubic back. The rows pass slopes 8.5 and
// 15.375, or curvatures -7 and 9.5, for x = -1 and x = 4.5.
TEST(Spline, EndConditionsReproduceACubic)
{
    const std::vector<double> x = {-1.0, 0.25, 1.0, 2.5, 3.0, 4.5};
    std::vector<double> y;
    for (double v : x)
        y.push_back(cubic(v));
    const int n = int(x.size());
    struct Row
    {
        const char *name;
        int condition;
        double left, right;
    } rows[] = {
        {"slopes", EndSlopes, cubicSlope(x.front()), cubicSlope(x.back())},
        {"curvatures", EndCurvatures, cubicCurvature(x.front()), cubicCurvature(x.back())},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Spline spline(x.data(), y.data(), n, row.condition, row.left, row.right);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(spline.secondDerivative(i), cubicCurvature(x[i]), 1e-9) << i;
        for (double at = -1.0; at <= 4.5; at += 0.05) {
            double value = 0;
            spline.valueAt(at, value);
            EXPECT_NEAR(value, cubic(at), 1e-9) << at;
        }
    }
}

// Each body builds its own spline, so constructor failures and evaluation failures go through the
// same check. The texts are spelled out here instead of taken from the header, which pins their
// wording as well.
TEST(Spline, FailuresCarryTheirTexts)
{
    const double x[] = {0.0, 1.0, 2.0};
    const double y[] = {0.0, 1.0, 0.0};
    const std::string tooFew = "构造失败,已知点数过少";
    const std::string badEnd = "边界条件参数错误";
    const std::string outside = "不支持外插值";
    struct Row
    {
        const char *name;
        std::function<void()> body;
        std::string message;
    } rows[] = {
        {"two knots", [&] { Spline s(x, y, 2, EndCurvatures, 0, 0); }, tooFew},
        {"null x", [&] { Spline s(nullptr, y, 3, EndCurvatures, 0, 0); }, tooFew},
        {"null y", [&] { Spline s(x, nullptr, 3, EndCurvatures, 0, 0); }, tooFew},
        {"end condition 0", [&] { Spline s(x, y, 3, 0, 0, 0); }, badEnd},
        {"end condition 3", [&] { Spline s(x, y, 3, 3, 0, 0); }, badEnd},
        {"a hair below", [&] {
             Spline s(x, y, 3, EndCurvatures, 0, 0);
             double v;
             // nextafter gives the closest double outside the range, so a check with even the
             // smallest tolerance would fail this row and the one for the upper end.
             s.valueAt(std::nextafter(0.0, -1.0), v);
         }, outside},
        {"a hair above", [&] {
             Spline s(x, y, 3, EndCurvatures, 0, 0);
             double v;
             s.valueAt(std::nextafter(2.0, 3.0), v);
         }, outside},
        {"NaN", [&] {
             Spline s(x, y, 3, EndCurvatures, 0, 0);
             double v;
             // NaN compares false with both ends of the range, and the expected result is a normal
             // return, not the extrapolation failure.
             s.valueAt(std::numeric_limits<double>::quiet_NaN(), v);
         }, "(no failure)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf(row.body), row.message);
    }
    EXPECT_STREQ(kTooFewKnots, tooFew.c_str());
}

TEST(Spline, ValuesAtWritesInOrderUntilAFailure)
{
    const double x[] = {0.0, 1.0, 2.0};
    const double y[] = {0.0, 1.0, 0.0};
    Spline spline(x, y, 3, EndCurvatures, 0, 0);
    double ys[3] = {-5, -5, -5};
    // A count of zero succeeds and writes nothing, which the untouched -5 shows.
    EXPECT_TRUE(spline.valuesAt(x, 0, ys));
    EXPECT_EQ(ys[0], -5);
    const double xs[] = {0.0, 2.0, 2.5};
    // The points 0.0 and 2.0 are knots with value 0, and 2.5 lies past the end. The first two
    // results are therefore already stored when the third point throws, and ys[2] keeps its -5.
    EXPECT_EQ(failureOf([&] { spline.valuesAt(xs, 3, ys); }), "不支持外插值");
    EXPECT_EQ(ys[0], 0.0);
    EXPECT_EQ(ys[1], 0.0);
    EXPECT_EQ(ys[2], -5);
}

TEST(Spline, RandomKnotsInterpolateSmoothlyWithNaturalEnds)
{
    std::mt19937 random(20261217);
    // The smallest step of 0.05 keeps the knots strictly increasing and wide enough apart for the
    // offsets of 1e-6 and 2e-4 used below to stay within a neighbouring segment.
    std::uniform_real_distribution<double> step(0.05, 3.0);
    std::uniform_real_distribution<double> level(-100.0, 100.0);
    std::uniform_int_distribution<int> counts(3, 60);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int n = counts(random);
        std::vector<double> x(n), y(n);
        x[0] = level(random);
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                x[i] = x[i - 1] + step(random);
            y[i] = level(random);
        }
        Spline spline(x.data(), y.data(), n, EndCurvatures, 0.0, 0.0);
        for (int i = 0; i < n; ++i) {
            double value = 0;
            spline.valueAt(x[i], value);
            ASSERT_NEAR(value, y[i], 1e-9 * (1 + std::fabs(y[i])));
        }
        EXPECT_EQ(spline.secondDerivative(0), 0.0);
        EXPECT_EQ(spline.secondDerivative(n - 1), 0.0);
        // Slopes from the left and the right of every inner knot agree (one-sided
        // differences, each off by about e * M / 2).
        const double e = 1e-6;
        for (int i = 1; i < n - 1; ++i) {
            double atKnot = 0, before = 0, after = 0;
            spline.valueAt(x[i], atKnot);
            spline.valueAt(x[i] - e, before);
            spline.valueAt(x[i] + e, after);
            const double slopeLeft = (atKnot - before) / e;
            const double slopeRight = (after - atKnot) / e;
            // The two one-sided errors have opposite signs, so they add up to e * M. For M = 1000
            // and a slope of 50 the limit is 0.00101 + 0.00051 = 0.00152, where the second part
            // absorbs the rounding that the division by e enlarges.
            ASSERT_NEAR(slopeLeft, slopeRight,
                        e * std::fabs(spline.secondDerivative(i)) * 1.01 + 1e-5 * (1 + std::fabs(slopeLeft)))
                << "knot " << i;
        }
        // Second differences at both ends vanish as the step shrinks.
        const double h = 1e-4;
        // Each row is an end knot and the direction that leads inwards, so that the sample points
        // stay inside the range.
        const double ends[2][2] = {{x[0], 1.0}, {x[n - 1], -1.0}};
        for (const auto &end : ends) {
            double y0 = 0, y1 = 0, y2 = 0;
            spline.valueAt(end[0], y0);
            spline.valueAt(end[0] + end[1] * h, y1);
            spline.valueAt(end[0] + end[1] * 2 * h, y2);
            const double curvature = (y2 - 2 * y1 + y0) / (h * h);
            const double inner = std::fabs(spline.secondDerivative(end[1] > 0 ? 1 : n - 2));
            // On a cubic piece the second difference equals the second derivative at its middle
            // point, here M1 * h / h0 because the end value is zero. With h0 at least 0.05 that is
            // at most 0.002 * M1. The limit allows twice that, plus 1e-2 for rounding divided by h
            // squared.
            EXPECT_LT(std::fabs(curvature), 2 * h / 0.05 * inner + 1e-2);
        }
    }
}
