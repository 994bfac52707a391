#include "fisheye_model.h"

#include <Eigen/Eigenvalues>
#include <unsupported/Eigen/Polynomials>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace lensfit {

FisheyeModel::FisheyeModel(int width_, int height_,
                           const std::vector<std::vector<Eigen::Vector2d>> &imagePoints,
                           const std::vector<std::vector<Eigen::Vector3d>> &boardPoints)
    : cy(height_ * 0.5), cx(width_ * 0.5), width(width_), height(height_)
{
    const std::size_t boards = imagePoints.size();
    extrinsics.assign(boards, Eigen::Matrix3d::Zero());
    observedPoints.resize(boards);
    for (std::size_t b = 0; b < boards; ++b) {
        observedPoints[b].reserve(imagePoints[b].size());
        for (const Eigen::Vector2d &xy : imagePoints[b])
            observedPoints[b].emplace_back(xy.y(), xy.x());
    }
    if (!boardPoints.empty()) {
        for (const Eigen::Vector3d &p : boardPoints.front()) {
            boardX.push_back(p.x());
            boardY.push_back(p.y());
        }
    }
}

namespace {

constexpr double kImagTolerance = 0x1p-52;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Roots of the polynomial by the steps of Eigen::PolynomialSolver (eigenvalues of the
// balanced companion matrix, then the real part kept where the imaginary part is noise),
// minus the eigenvectors that solver also computes.
template <int Degree>
Eigen::Matrix<std::complex<double>, Degree, 1> polynomialRoots(const Eigen::Matrix<double, Degree + 1, 1> &p)
{
    Eigen::Matrix<std::complex<double>, Degree, 1> roots;
    if constexpr (Degree == 1) {
        roots[0] = -p[0] / p[1];
    } else {
        Eigen::internal::companion<double, Degree> companion(p);
        companion.balance();
        const Eigen::EigenSolver<Eigen::Matrix<double, Degree, Degree>> eigen(companion.denseMatrix(), false);
        roots = eigen.eigenvalues();
        const double coarse = std::pow(4.0, Degree + 2) * Eigen::NumTraits<double>::epsilon();
        for (int k = 0; k < Degree; ++k) {
            // An exactly real root stays what it is: both evaluations below would be equal.
            if (roots[k].imag() == 0.0)
                continue;
            if (Eigen::internal::isMuchSmallerThan(std::abs(roots[k].imag()), std::abs(roots[k].real()), coarse)) {
                const std::complex<double> real(roots[k].real());
                if (std::abs(Eigen::poly_eval(p, real)) <= std::abs(Eigen::poly_eval(p, roots[k])))
                    roots[k] = real;
            }
        }
    }
    return roots;
}

// Smallest positive real root of the polynomial with the given coefficients
// (lowest order first, leading coefficient non-zero), through all its complex roots.
template <int Degree>
double smallestPositiveRoot(const double *poly)
{
    Eigen::Matrix<double, Degree + 1, 1> p;
    for (int k = 0; k <= Degree; ++k)
        p[k] = poly[k];
    const Eigen::Matrix<std::complex<double>, Degree, 1> roots = polynomialRoots<Degree>(p);
    double best = kInf;
    for (int k = 0; k < Degree; ++k) {
        const std::complex<double> &root = roots[k];
        if (root.imag() > -kImagTolerance && root.imag() < kImagTolerance && root.real() > 0.0
            && root.real() < best)
            best = root.real();
    }
    return best;
}

using RootFinder = double (*)(const double *);
constexpr RootFinder kRootFinders[] = {nullptr, smallestPositiveRoot<1>, smallestPositiveRoot<2>,
                                       smallestPositiveRoot<3>, smallestPositiveRoot<4>};

// The general solver: the degree lowered while the leading coefficient vanishes, or is so
// small that the monic form overflows (the companion balancing needs finite input).
double smallestPositiveRootOfAnyDegree(const double *poly)
{
    int degree = 4;
    while (degree > 0) {
        const double lead = poly[degree];
        bool usable = lead != 0.0;
        for (int k = 0; usable && k < degree; ++k)
            usable = std::isfinite(poly[k] / lead);
        if (usable)
            break;
        --degree;
    }
    if (degree == 0)
        return kInf;
    return kRootFinders[degree](poly);
}

constexpr int kMaxHalleySteps = 12;
// A Halley step this small (relative) leaves an error far below the last bit.
constexpr double kConvergedStep = 1e-7;
// The root is accepted only when the smallest positive root provably lies this close.
constexpr double kRootDistance = 0x1p-32;

// Smallest positive root of c0 + c1 x + ... + c4 x^4 by Halley's method from the root of
// the quadratic part, with the proof that no root lies between 0 and it: dividing by
// (x - r) gives g(x) = (x - r) q(x) + R, and a lower bound of the cubic q over [0, r],
// taken term by term and less its rounding, that is positive leaves room for a root only
// within |R| / bound of r. False when the iteration or the proof fails (no positive root,
// a multiple or clustered root, a start too far away): the general solver decides then.
bool certifiedSmallestRoot(const double *poly, double &root)
{
    if (poly[0] == 0.0)
        return false;
    // Signs as if g(0) < 0: the roots stay the same.
    const double sign = poly[0] < 0.0 ? 1.0 : -1.0;
    const double c0 = sign * poly[0];
    const double c1 = sign * poly[1];
    const double c2 = sign * poly[2];
    const double c3 = sign * poly[3];
    const double c4 = sign * poly[4];

    double x;
    if (c2 > 0.0) {
        const double s = std::sqrt(c1 * c1 - 4.0 * c2 * c0);
        x = c1 > 0.0 ? -2.0 * c0 / (c1 + s) : (s - c1) / (2.0 * c2);
    } else if (c1 > 0.0) {
        x = -c0 / c1;
    } else {
        return false;
    }

    bool converged = false;
    for (int i = 0; i < kMaxHalleySteps && !converged; ++i) {
        const double g = (((c4 * x + c3) * x + c2) * x + c1) * x + c0;
        const double g1 = ((4.0 * c4 * x + 3.0 * c3) * x + 2.0 * c2) * x + c1;
        const double g2 = (12.0 * c4 * x + 6.0 * c3) * x + 2.0 * c2;
        const double denominator = g1 * g1 - 0.5 * g * g2;
        if (!(denominator > 0.0))
            return false;
        const double step = g * g1 / denominator;
        const double next = x - step;
        if (!(next > 0.0 && next < kInf))
            return false;
        converged = std::abs(step) <= kConvergedStep * next;
        x = next;
    }
    if (!converged)
        return false;

    const double q3 = c4;
    const double q2 = c3 + x * q3;
    const double q1 = c2 + x * q2;
    const double q0 = c1 + x * q1;
    const double remainder = c0 + x * q0;
    const double x2 = x * x;
    const double x3 = x2 * x;
    const double lower = q0 + std::min(q1, 0.0) * x + std::min(q2, 0.0) * x2 + std::min(q3, 0.0) * x3;
    const double qScale = std::abs(q0) + std::abs(q1) * x + std::abs(q2) * x2 + std::abs(q3) * x3;
    const double gScale =
        std::abs(c0) + (std::abs(c1) + (std::abs(c2) + (std::abs(c3) + std::abs(c4) * x) * x) * x) * x;
    const double bound = lower - 64.0 * kEps * (qScale + gScale / x);
    if (!(bound > 0.0))
        return false;
    if (!((std::abs(remainder) + 64.0 * kEps * gScale) <= kRootDistance * x * bound))
        return false;
    root = x;
    return true;
}

bool allFinite(const double *poly)
{
    for (int k = 0; k < 5; ++k) {
        if (!std::isfinite(poly[k]))
            return false;
    }
    return true;
}

} // namespace

bool certifiedProjectionRadius(const Coefficients &coefficients, double m, double &rho)
{
    const double poly[5] = {coefficients[0], -m, coefficients[2], coefficients[3], coefficients[4]};
    return allFinite(poly) && certifiedSmallestRoot(poly, rho);
}

double companionProjectionRadius(const Coefficients &coefficients, double m)
{
    const double poly[5] = {coefficients[0], -m, coefficients[2], coefficients[3], coefficients[4]};
    if (!allFinite(poly))
        return std::numeric_limits<double>::quiet_NaN();
    return smallestPositiveRootOfAnyDegree(poly);
}

double projectionRadius(const Coefficients &coefficients, double m)
{
    const double poly[5] = {coefficients[0], -m, coefficients[2], coefficients[3], coefficients[4]};
    if (!allFinite(poly))
        return std::numeric_limits<double>::quiet_NaN();
    double rho;
    if (certifiedSmallestRoot(poly, rho))
        return rho;
    return smallestPositiveRootOfAnyDegree(poly);
}

Eigen::Vector2d worldToImage(const Coefficients &coefficients, const Eigen::Vector3d &P)
{
    const double r = std::sqrt(P.x() * P.x() + P.y() * P.y());
    const double rho = projectionRadius(coefficients, P.z() / r);
    return {P.x() / r * rho, P.y() / r * rho};
}

double reprojectionError(const FisheyeModel &model)
{
    double sum = 0.0;
    const int points = model.pointCount();
    for (int b = 0; b < model.boardCount(); ++b) {
        const Eigen::Matrix3d &pose = model.extrinsics[b];
        for (int k = 0; k < points; ++k) {
            const Eigen::Vector2d uv =
                worldToImage(model.coefficients, boardPointInCamera(pose, model.boardX[k], model.boardY[k]));
            const ImagePoint &obs = model.observedPoints[b][k];
            const double dr = obs.x() - model.cy - uv.x();
            const double dc = obs.y() - model.cx - uv.y();
            sum += dr * dr + dc * dc;
        }
    }
    return sum;
}

} // namespace lensfit
