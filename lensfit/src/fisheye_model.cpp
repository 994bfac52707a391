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

Eigen::Matrix<std::complex<double>, 4, 1> companionEigenvalues(const Eigen::Matrix4d &A);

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
        if constexpr (Degree == 4) {
            roots = companionEigenvalues(companion.denseMatrix());
        } else {
            const Eigen::EigenSolver<Eigen::Matrix<double, Degree, Degree>> eigen(companion.denseMatrix(), false);
            roots = eigen.eigenvalues();
        }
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

// Eigen's MatrixBase::makeHouseholder for a real vector (c0, tail): the same operations,
// inline on scalars.
inline void makeHouseholder(double c0, const double *tail, int n, double *essential, double &tau, double &beta)
{
    double tailSqNorm = tail[0] * tail[0];
    if (n == 2)
        tailSqNorm = tailSqNorm + tail[1] * tail[1];
    if (tailSqNorm <= (std::numeric_limits<double>::min)()) {
        tau = 0.0;
        beta = c0;
        for (int i = 0; i < n; ++i)
            essential[i] = 0.0;
        return;
    }
    beta = std::sqrt(c0 * c0 + tailSqNorm);
    if (c0 >= 0.0)
        beta = -beta;
    const double denominator = c0 - beta;
    for (int i = 0; i < n; ++i)
        essential[i] = tail[i] / denominator;
    tau = (beta - c0) / beta;
}

// Eigenvalues of the 4x4 companion matrix A, computed with the operations of
// Eigen::EigenSolver (real Schur form by Francis double-shift QR, then the 1x1 and 2x2
// blocks) in the same order, so the results are the same bits. A companion matrix is
// already upper Hessenberg, which makes Eigen's Hessenberg reduction the identity; the
// Householder updates run on plain scalars instead of generic dynamic blocks.
// Eigen's outcome on failure is kept too: no convergence leaves all four values 0, a
// non-finite eigenvalue ends the list there.
Eigen::Matrix<std::complex<double>, 4, 1> companionEigenvalues(const Eigen::Matrix4d &A)
{
    using std::abs;
    using Eigen::numext::maxi;
    constexpr int size = 4;
    constexpr int maxIterations = 40 * size;
    constexpr double eps = Eigen::NumTraits<double>::epsilon();
    const double tiny = (std::numeric_limits<double>::min)();

    Eigen::Matrix<std::complex<double>, 4, 1> values;
    values.setZero();

    const double scale = A.cwiseAbs().maxCoeff();
    Eigen::Matrix4d T;
    // Element access on the column-major storage: Eigen's checked accessor is not inlined
    // in sanitizer builds, and this loop runs for every projection.
    double *const t = T.data();
    auto at = [t](int row, int col) -> double & { return t[row + size * col]; };
    if (scale < tiny) {
        T.setZero();
    } else {
        T = A / scale;
        int iu = size - 1;
        int iter = 0;
        int totalIter = 0;
        double exshift = 0.0;
        double norm = 0.0;
        for (int j = 0; j < size; ++j)
            norm += T.col(j).segment(0, (std::min)(size, j + 2)).cwiseAbs().sum();
        const double considerAsZero = maxi<double>(norm * Eigen::numext::abs2(eps), tiny);

        auto smallSubdiagonal = [&](int iu) {
            int res = iu;
            while (res > 0) {
                double s = abs(at(res - 1, res - 1)) + abs(at(res, res));
                s = maxi<double>(s * eps, considerAsZero);
                if (abs(at(res, res - 1)) <= s)
                    break;
                --res;
            }
            return res;
        };
        auto splitOffTwoRows = [&](int iu) {
            const double p = 0.5 * (at(iu - 1, iu - 1) - at(iu, iu));
            const double q = p * p + at(iu, iu - 1) * at(iu - 1, iu);
            at(iu, iu) += exshift;
            at(iu - 1, iu - 1) += exshift;
            if (q >= 0.0) {
                const double z = std::sqrt(abs(q));
                Eigen::JacobiRotation<double> rot;
                if (p >= 0.0)
                    rot.makeGivens(p + z, at(iu, iu - 1));
                else
                    rot.makeGivens(p - z, at(iu, iu - 1));
                T.rightCols(size - iu + 1).applyOnTheLeft(iu - 1, iu, rot.adjoint());
                T.topRows(iu + 1).applyOnTheRight(iu - 1, iu, rot);
                at(iu, iu - 1) = 0.0;
            }
            if (iu > 1)
                at(iu - 1, iu - 2) = 0.0;
        };
        // Householder reflector I - tau [1 e]' [1 e] on rows r..r+n of columns c0..size-1,
        // then on columns r..r+n of rows 0..rowEnd.
        auto reflect = [&](int r, int n, const double *ess, double tau, int c0, int rowEnd) {
            for (int j = c0; j < size; ++j) {
                double tmp = ess[0] * at(r + 1, j);
                if (n == 2)
                    tmp = tmp + ess[1] * at(r + 2, j);
                tmp += at(r, j);
                at(r, j) -= tau * tmp;
                for (int i = 0; i < n; ++i)
                    at(r + 1 + i, j) -= tmp * (tau * ess[i]);
            }
            for (int i = 0; i <= rowEnd; ++i) {
                double tmp = at(i, r + 1) * ess[0];
                if (n == 2)
                    tmp = tmp + at(i, r + 2) * ess[1];
                tmp += at(i, r);
                const double scaled = tau * tmp;
                at(i, r) -= scaled;
                for (int j = 0; j < n; ++j)
                    at(i, r + 1 + j) -= ess[j] * scaled;
            }
        };

        if (norm != 0.0) {
            while (iu >= 0) {
                const int il = smallSubdiagonal(iu);
                if (il == iu) {
                    at(iu, iu) = at(iu, iu) + exshift;
                    if (iu > 0)
                        at(iu, iu - 1) = 0.0;
                    --iu;
                    iter = 0;
                    continue;
                }
                if (il == iu - 1) {
                    splitOffTwoRows(iu);
                    iu -= 2;
                    iter = 0;
                    continue;
                }
                // Shift.
                Eigen::Vector3d shiftInfo(at(iu, iu), at(iu - 1, iu - 1), at(iu, iu - 1) * at(iu - 1, iu));
                if (iter == 10) {
                    exshift += shiftInfo[0];
                    for (int i = 0; i <= iu; ++i)
                        at(i, i) -= shiftInfo[0];
                    const double s = abs(at(iu, iu - 1)) + abs(at(iu - 1, iu - 2));
                    shiftInfo[0] = 0.75 * s;
                    shiftInfo[1] = 0.75 * s;
                    shiftInfo[2] = -0.4375 * s * s;
                }
                if (iter == 30) {
                    double s = (shiftInfo[1] - shiftInfo[0]) / 2.0;
                    s = s * s + shiftInfo[2];
                    if (s > 0.0) {
                        s = std::sqrt(s);
                        if (shiftInfo[1] < shiftInfo[0])
                            s = -s;
                        s = s + (shiftInfo[1] - shiftInfo[0]) / 2.0;
                        s = shiftInfo[0] - shiftInfo[2] / s;
                        exshift += s;
                        for (int i = 0; i <= iu; ++i)
                            at(i, i) -= s;
                        shiftInfo.setConstant(0.964);
                    }
                }
                ++iter;
                ++totalIter;
                if (totalIter > maxIterations)
                    break;

                // First Householder vector of the Francis step.
                Eigen::Vector3d first = Eigen::Vector3d::Zero();
                int im = iu - 2;
                for (; im >= il; --im) {
                    const double Tmm = at(im, im);
                    const double r = shiftInfo[0] - Tmm;
                    const double s = shiftInfo[1] - Tmm;
                    first[0] = (r * s - shiftInfo[2]) / at(im + 1, im) + at(im, im + 1);
                    first[1] = at(im + 1, im + 1) - Tmm - r - s;
                    first[2] = at(im + 2, im + 1);
                    if (im == il)
                        break;
                    const double lhs = at(im, im - 1) * (abs(first[1]) + abs(first[2]));
                    const double rhs = first[0] * (abs(at(im - 1, im - 1)) + abs(Tmm) + abs(at(im + 1, im + 1)));
                    if (abs(lhs) < eps * rhs)
                        break;
                }

                // Francis QR step on rows il..iu, columns im..iu.
                for (int k = im; k <= iu - 2; ++k) {
                    const bool firstIteration = k == im;
                    const Eigen::Vector3d v = firstIteration ? first : Eigen::Vector3d(T.block<3, 1>(k, k - 1));
                    double tau, beta;
                    double ess[2];
                    makeHouseholder(v[0], &v[1], 2, ess, tau, beta);
                    if (beta != 0.0) {
                        if (firstIteration && k > il)
                            at(k, k - 1) = -at(k, k - 1);
                        else if (!firstIteration)
                            at(k, k - 1) = beta;
                        if (tau != 0.0)
                            reflect(k, 2, ess, tau, k, (std::min)(iu, k + 3));
                    }
                }
                double tau, beta;
                double ess[1];
                const double tail = at(iu, iu - 2);
                makeHouseholder(at(iu - 1, iu - 2), &tail, 1, ess, tau, beta);
                if (beta != 0.0) {
                    at(iu - 1, iu - 2) = beta;
                    if (tau != 0.0)
                        reflect(iu - 1, 1, ess, tau, iu - 1, iu);
                }
                for (int i = im + 2; i <= iu; ++i) {
                    at(i, i - 2) = 0.0;
                    if (i > im + 2)
                        at(i, i - 3) = 0.0;
                }
            }
        }
        if (totalIter > maxIterations)
            return values;
        T *= scale;
    }

    int i = 0;
    while (i < size) {
        if (i == size - 1 || at(i + 1, i) == 0.0) {
            values[i] = at(i, i);
            if (!(Eigen::numext::isfinite)(values[i]))
                return values;
            ++i;
        } else {
            const double p = 0.5 * (at(i, i) - at(i + 1, i + 1));
            double t0 = at(i + 1, i);
            double t1 = at(i, i + 1);
            const double maxval = maxi<double>(abs(p), maxi<double>(abs(t0), abs(t1)));
            t0 /= maxval;
            t1 /= maxval;
            const double p0 = p / maxval;
            const double z = maxval * std::sqrt(abs(p0 * p0 + t0 * t1));
            values[i] = std::complex<double>(at(i + 1, i + 1) + p, z);
            values[i + 1] = std::complex<double>(at(i + 1, i + 1) + p, -z);
            if (!((Eigen::numext::isfinite)(values[i]) && (Eigen::numext::isfinite)(values[i + 1])))
                return values;
            i += 2;
        }
    }
    return values;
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
