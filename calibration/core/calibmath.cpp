// Built with -ffp-contract=off: the fits and evaluations give the same bits on every machine.
#include "calibmath.h"

#include "bayerplanes.h"

#include <cmath>
#include <cstdint>
#include <vector>

// Only the parity of row and column counts, as the pattern repeats every two pixels both ways.
int bayer_channel_of(int order, int row, int column)
{
    if (order < 0 || order > 3)
        return ChannelR;
    return bayerCellPlane(order, row & 1, column & 1);
}

namespace {

// Solves the normal equations: s[j] sums x^j and t[j] sums y x^j. Points (0,1), (1,3), (2,5) at
// degree 1 give s = 3, 3, 5 and t = 9, 13, hence coefficients 1 and 2.
int fitPolynomial(const double *x, const double *y, unsigned n, unsigned degree, double *coef, unsigned limit)
{
    if (degree >= n || degree > limit || !x || !y || !coef)
        return -1;
    const unsigned d = degree;
    const unsigned size = d + 1;
    std::vector<double> t(size, 0.0);
    std::vector<double> s(2 * d + 1, 0.0);
    for (unsigned i = 0; i < n; ++i) {
        double power = 1.0;
        for (unsigned j = 0; j <= 2 * d; ++j) {
            s[j] += power;
            if (j <= d)
                t[j] += y[i] * power;
            power *= x[i];
        }
    }
    // [sums | identity], reduced to [identity | inverse] without row exchanges.
    const unsigned columns = 2 * size;
    std::vector<double> m(size * columns, 0.0);
    for (unsigned r = 0; r < size; ++r) {
        for (unsigned c = 0; c < size; ++c)
            m[r * columns + c] = s[r + c];
        m[r * columns + size + r] = 1.0;
    }
    for (unsigned i = 0; i < size; ++i) {
        const double pivot = m[i * columns + i];
        // Too few distinct x values end here: two points at x = 2 with degree 1 leave 8 - 4 x 2 =
        // 0. The test is exact, so a pivot that rounding keeps just off zero passes.
        if (pivot == 0.0)
            return -1;
        for (unsigned c = 0; c < columns; ++c)
            m[i * columns + c] /= pivot;
        for (unsigned r = 0; r < size; ++r) {
            if (r == i)
                continue;
            // Copied first, because the loop below overwrites this very element.
            const double factor = m[r * columns + i];
            for (unsigned c = 0; c < columns; ++c)
                m[r * columns + c] -= factor * m[i * columns + c];
        }
    }
    for (unsigned i = 0; i < size; ++i) {
        double sum = 0.0;
        for (unsigned p = 0; p < size; ++p)
            sum += m[i * columns + size + p] * t[p];
        coef[i] = sum;
    }
    return 0;
}

} // namespace

int fit_polynomial5(const double *x, const double *y, unsigned n, unsigned degree, double *coef)
{
    return fitPolynomial(x, y, n, degree, coef, 5);
}

int fit_polynomial7(const double *x, const double *y, unsigned n, unsigned degree, double *coef)
{
    return fitPolynomial(x, y, n, degree, coef, 7);
}

// Reads its coefficients in the opposite order to the fits, whose output must be reversed before
// it comes here.
double eval_poly4(double x, const double *c) { return c[4] + x * (c[3] + x * (c[2] + x * (c[1] + x * c[0]))); }

// Takes the fits' order directly but reads seven entries, so a fit below degree 6 needs the rest
// set to zero.
double eval_poly6(double x, const double *c)
{
    double sum = c[6] * std::pow(x, 6);
    for (int k = 5; k >= 1; --k)
        sum += c[k] * std::pow(x, k);
    return sum + c[0];
}

int highest_set_bit(int value)
{
    const uint32_t v = uint32_t(value);
    // Bit 0 needs no test, as 1 and 0 both answer 0; 20 answers 4 and a negative value 31.
    for (int bit = 31; bit > 0; --bit)
        if (v & (uint32_t(1) << bit))
            return bit;
    return 0;
}
