/*
 * Fits a cubic spline through given knots and evaluates it. The constructor solves a tridiagonal
 * system for the second derivative at each knot, with either the end slopes or the end curvatures
 * given; evaluation then finds the enclosing interval and combines its knot values with those
 * derivatives. The knots must rise strictly in x, which is not checked, and their arrays must
 * outlive the object because they are read again on evaluation. Failures are thrown as
 * SplineFailure.
 */
#include "spline.h"

#include <memory>

namespace SplineSpace {

const char *const kTooFewKnots = "构造失败,已知点数过少";
const char *const kBadEndCondition = "边界条件参数错误";
const char *const kOutsideRange = "不支持外插值";

Spline::Spline(const double *x, const double *y, const int &count, int endCondition, const double &leftValue,
               const double &rightValue)
    : x(x), y(y), count(count), endCondition(endCondition), leftValue(leftValue), rightValue(rightValue)
{
    if (!x || !y || count < 3)
        throw SplineFailure{kTooFewKnots};
    secondDerivatives = new double[count];
    maxX = x[0];
    minX = x[0];
    for (int i = 1; i < count; ++i) {
        if (x[i] > maxX)
            maxX = x[i];
        if (x[i] < minX)
            minX = x[i];
    }
    if (endCondition == EndSlopes) {
        solveSlopes();
    } else if (endCondition == EndCurvatures) {
        solveCurvatures();
    } else {
        // A destructor does not run for an object whose constructor throws, so the array is freed
        // here.
        delete[] secondDerivatives;
        secondDerivatives = nullptr;
        throw SplineFailure{kBadEndCondition};
    }
}

Spline::~Spline()
{
    delete[] secondDerivatives;
}

// The inner knots' rows, shared by both end conditions.
void Spline::interiorRows(double *mu, double *lambda, double *d) const
{
    // Knots x = 0, 1, 2 with y = 0, 1, 4 give slopes 1 and 3, mu = lambda = 0.5 and d = 6. Equal
    // neighbouring x values would divide by zero.
    for (int i = 1; i <= count - 2; ++i) {
        const double hPrev = x[i] - x[i - 1];
        const double h = x[i + 1] - x[i];
        const double sPrev = (y[i] - y[i - 1]) / hPrev;
        const double s = (y[i + 1] - y[i]) / h;
        mu[i] = hPrev / (hPrev + h);
        lambda[i] = h / (hPrev + h);
        d[i] = 6.0 * (s - sPrev) / (hPrev + h);
    }
}

// Tridiagonal rows: mu M[i-1] + 2 M[i] + lambda M[i+1] = d, without pivoting.
void Spline::solveSlopes()
{
    const int n = count;
    std::unique_ptr<double[]> mu(new double[n]);
    std::unique_ptr<double[]> lambda(new double[n]);
    std::unique_ptr<double[]> d(new double[n]);
    interiorRows(mu.get(), lambda.get(), d.get());
    const double h0 = x[1] - x[0];
    const double hLast = x[n - 1] - x[n - 2];
    lambda[0] = 1.0;
    d[0] = 6.0 * ((y[1] - y[0]) / h0 - leftValue) / h0;
    mu[n - 1] = 1.0;
    d[n - 1] = 6.0 * (rightValue - (y[n - 1] - y[n - 2]) / hLast) / hLast;

    double *c = lambda.get(); // eliminated super-diagonal, in place
    c[0] = lambda[0] / 2.0;
    d[0] = d[0] / 2.0;
    for (int i = 1; i <= n - 1; ++i) {
        const double pivot = 2.0 - mu[i] * c[i - 1];
        if (i <= n - 2)
            c[i] = lambda[i] / pivot;
        d[i] = (d[i] - mu[i] * d[i - 1]) / pivot;
    }
    secondDerivatives[n - 1] = d[n - 1];
    for (int i = n - 2; i >= 0; --i)
        secondDerivatives[i] = d[i] - c[i] * secondDerivatives[i + 1];
}

void Spline::solveCurvatures()
{
    const int n = count;
    std::unique_ptr<double[]> mu(new double[n]);
    std::unique_ptr<double[]> lambda(new double[n]);
    std::unique_ptr<double[]> d(new double[n]);
    interiorRows(mu.get(), lambda.get(), d.get());
    // The end curvatures are known, so their terms move to the right-hand side and only the inner
    // rows are solved. With three knots, both lines change the same row.
    d[1] -= mu[1] * leftValue;
    d[n - 2] -= lambda[n - 2] * rightValue;

    double *c = lambda.get();
    c[1] = lambda[1] / 2.0;
    d[1] = d[1] / 2.0;
    for (int i = 2; i <= n - 2; ++i) {
        const double pivot = 2.0 - mu[i] * c[i - 1];
        if (i <= n - 3)
            c[i] = lambda[i] / pivot;
        d[i] = (d[i] - mu[i] * d[i - 1]) / pivot;
    }
    secondDerivatives[n - 2] = d[n - 2];
    for (int i = n - 3; i >= 1; --i)
        secondDerivatives[i] = d[i] - c[i] * secondDerivatives[i + 1];
    secondDerivatives[0] = leftValue;
    secondDerivatives[n - 1] = rightValue;
}

bool Spline::valueAt(const double &at, double &out)
{
    if (minX > at || at > maxX)
        throw SplineFailure{kOutsideRange};
    int lo = 0;
    int hi = count - 1;
    // Bisection ends with x[lo] <= at < x[hi], except that the largest x stays in the last
    // interval. For knots 0, 10, 20, 30 and at = 20 it picks 20 to 30, where a = 1 and b = 0
    // return the knot's own y.
    while (hi - lo > 1) {
        const int mid = (hi + lo) / 2;
        if (x[mid] > at)
            hi = mid;
        else
            lo = mid;
    }
    const double h = x[hi] - x[lo];
    const double a = (x[hi] - at) / h;
    const double b = (at - x[lo]) / h;
    out = a * y[lo] + b * y[hi]
          + ((a * a * a - a) * secondDerivatives[lo] + (b * b * b - b) * secondDerivatives[hi]) * h * h / 6.0;
    return true;
}

bool Spline::valuesAt(const double *xs, const int &n, double *ys)
{
    // An input outside the knots throws midway, leaving the earlier results already written to ys.
    for (int i = 0; i < n; ++i)
        valueAt(xs[i], ys[i]);
    return true;
}

} // namespace SplineSpace
