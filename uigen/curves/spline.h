#pragma once
// Cubic spline through a short list of strictly increasing knots. No Qt.
//
// The knot arrays belong to the caller and are read at construction and at every
// evaluation: they must outlive the spline unchanged. Construction allocates the
// second derivatives and its work arrays; evaluation allocates nothing.

namespace SplineSpace {

// What the two end values of a spline mean.
enum SplineEndCondition {
    EndSlopes = 1,     // first derivatives at the first and the last knot
    EndCurvatures = 2, // second derivatives there; both 0 is the natural spline
};

// Thrown by value; carries a fixed UTF-8 text.
struct SplineFailure
{
    const char *message;
};

class SplineInterface
{
public:
    virtual bool valueAt(const double &x, double &y) = 0;
    virtual bool valuesAt(const double *xs, const int &count, double *ys) = 0;
    virtual ~SplineInterface() = default;
};

class Spline : public SplineInterface
{
public:
    Spline(const double *x, const double *y, const int &count, int endCondition, const double &leftValue,
           const double &rightValue);
    ~Spline() override;
    Spline(const Spline &) = delete;
    Spline &operator=(const Spline &) = delete;

    // Throws SplineFailure outside [minX, maxX].
    bool valueAt(const double &x, double &y) override;
    // Calls valueAt for xs[0..count-1] in order; a failure leaves the earlier ys written.
    bool valuesAt(const double *xs, const int &count, double *ys) override;

    // The solved second derivative at knot i.
    double secondDerivative(int i) const { return secondDerivatives[i]; }

private:
    void interiorRows(double *mu, double *lambda, double *d) const;
    void solveSlopes();
    void solveCurvatures();

    const double *x;
    const double *y;
    int count;
    int endCondition;
    double leftValue;
    double rightValue;
    double *secondDerivatives = nullptr;
    double maxX = 0.0;
    double minX = 0.0;
};

extern const char *const kTooFewKnots;
extern const char *const kBadEndCondition;
extern const char *const kOutsideRange;

} // namespace SplineSpace
