#include "fisheye_model.h"

#include <Eigen/Eigenvalues>
#include <unsupported/Eigen/Polynomials>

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

// Roots of the polynomial by the steps of Eigen::PolynomialSolver (eigenvalues of the
// balanced companion matrix, then the real part kept where the imaginary part is noise),
// minus the eigenvectors that solver also computes: this runs once per projection.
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
// (lowest order first, leading coefficient non-zero).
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

} // namespace

double projectionRadius(const Coefficients &coefficients, double m)
{
    double poly[5] = {coefficients[0], -m, coefficients[2], coefficients[3], coefficients[4]};
    for (double v : poly) {
        if (!std::isfinite(v))
            return std::numeric_limits<double>::quiet_NaN();
    }
    // A vanishing leading coefficient lowers the degree; one so small that the monic
    // form overflows counts as vanishing too (the companion balancing needs finite input).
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
