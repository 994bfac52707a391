/*
 * Builds chessboard views through a fisheye camera whose parameters are all known, so that results
 * can be compared with exact values. makeSyntheticData searches a pose for each board that keeps
 * all its corners in the image, projects them, adds noise and flattens the points into plain
 * arrays. Pixels are (row, column) throughout and are swapped to x, y only in that last step. The
 * seeded noise is the only random part, so equal setups give equal data.
 */
#include "synthetic_fisheye.h"

#include <Eigen/Geometry>

#include <cmath>
#include <stdexcept>

namespace lensfit_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kMargin = 5.0;

// Negative while rho is below the radius where a ray of slope m = z / r meets the polynomial, zero
// at that radius. a[1] is not read, so the model has no linear term.
double polynomialMinusRay(const std::array<double, 5> &a, double m, double rho)
{
    return a[0] - m * rho + rho * rho * (a[2] + rho * (a[3] + rho * a[4]));
}

// x() is the row, hence the test against the height: with 480 rows it must lie in 5..475.
bool insideImage(const SyntheticCamera &camera, const Eigen::Vector2d &pixel)
{
    return pixel.x() >= kMargin && pixel.x() <= camera.height - kMargin && pixel.y() >= kMargin
        && pixel.y() <= camera.width - kMargin;
}

// Board pose looking at direction (theta off the axis, azimuth phi) from `distance`,
// turned by gamma in its plane and tilted by tau about an in-plane axis at psi.
BoardPose makePose(double theta, double phi, double gamma, double tau, double psi, double distance,
                   const Eigen::Vector3d &boardCentre)
{
    // The camera looks along negative z, so theta = 0 gives (0, 0, -1).
    const Eigen::Vector3d sight(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), -std::cos(theta));
    // The cross product needs a sight line that is not parallel to Y; theta is at most 50 degrees
    // here. r1, r2 and sight form a right-handed basis, so the matrix is a rotation.
    Eigen::Vector3d r1 = Eigen::Vector3d::UnitY().cross(sight).normalized();
    Eigen::Vector3d r2 = sight.cross(r1);
    Eigen::Matrix3d facing;
    facing << r1, r2, sight;
    const Eigen::Matrix3d spin = Eigen::AngleAxisd(gamma, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    const Eigen::Matrix3d tilt =
        Eigen::AngleAxisd(tau, Eigen::Vector3d(std::cos(psi), std::sin(psi), 0.0)).toRotationMatrix();
    BoardPose pose;
    pose.R = facing * spin * tilt;
    // Solves R * boardCentre + t = distance * sight: the board's centre, not its first corner,
    // stays on the sight line however the board is turned.
    pose.t = distance * sight - pose.R * boardCentre;
    return pose;
}

} // namespace

GaussianNoise::GaussianNoise(std::uint32_t seed) : engine_(seed) {}

double GaussianNoise::next()
{
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // The added 1 keeps u1 above 0, where the logarithm would be infinite.
    const double u1 = (static_cast<double>(engine_()) + 1.0) / 4294967297.0;
    const double u2 = static_cast<double>(engine_()) / 4294967296.0;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    spare_ = radius * std::sin(2.0 * kPi * u2);
    hasSpare_ = true;
    return radius * std::cos(2.0 * kPi * u2);
}

Eigen::Vector2d projectToPixel(const SyntheticCamera &camera, const Eigen::Vector3d &P)
{
    const double r = std::hypot(P.x(), P.y());
    const double m = P.z() / r;
    double lo = 0.0;
    double hi = 1.0;
    // With a0 < 0 and m < 0 the value grows without bound, so the doubling ends. For the default
    // camera and m = -1 it is still negative at 128 and positive at 256, so hi becomes 256.
    while (polynomialMinusRay(camera.coefficients, m, hi) < 0.0)
        hi *= 2.0;
    for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (polynomialMinusRay(camera.coefficients, m, mid) < 0.0 ? lo : hi) = mid;
    }
    const double rho = 0.5 * (lo + hi);
    return {camera.cy + P.x() / r * rho, camera.cx + P.y() / r * rho};
}

void SyntheticData::refreshPointers()
{
    imagePointers.clear();
    boardPointers.clear();
    for (auto &a : imageArrays)
        imagePointers.push_back(a.data());
    for (auto &a : boardArrays)
        boardPointers.push_back(a.data());
}

SyntheticData makeSyntheticData(const SyntheticSetup &setup)
{
    SyntheticData data;
    data.camera = setup.camera;
    for (int i = 0; i < setup.cornersI; ++i) {
        for (int j = 0; j < setup.cornersJ; ++j)
            data.boardPoints.emplace_back(i * setup.square, j * setup.square, 0.0);
    }
    // For 8 x 6 corners 30 apart this is (105, 75, 0).
    const Eigen::Vector3d boardCentre(0.5 * (setup.cornersI - 1) * setup.square,
                                      0.5 * (setup.cornersJ - 1) * setup.square, 0.0);

    for (int b = 0; b < setup.boards; ++b) {
        // One board per sector; off-axis angle alternating between two bands.
        const double phi = 2.0 * kPi * (b + 0.3) / setup.boards;
        // Boards 0 to 3 start at 25, 46, 31 and 42 degrees.
        double theta = (b % 2 == 0 ? 25.0 + 3.0 * (b % 3) : 42.0 + 4.0 * (b % 3)) * kDeg;
        const double gamma = (20.0 + 47.0 * b) * kDeg;
        const double tau = (15.0 + 9.0 * (b % 4)) * kDeg;
        const double psi = (30.0 + 11.0 * (b % 3)) * kDeg;
        double distance = setup.distance;
        BoardPose pose;
        std::vector<Eigen::Vector2d> pixels;
        for (int attempt = 0;; ++attempt) {
            if (attempt > 200)
                throw std::runtime_error("synthetic board does not fit the image");
            pose = makePose(theta, phi, gamma, tau, psi, distance, boardCentre);
            pixels.clear();
            // Rejects poses whose board Y axis has almost no depth component, even if every corner
            // is in the image.
            bool fits = std::abs(pose.R(2, 1)) > 0.05;
            for (const Eigen::Vector3d &p : data.boardPoints) {
                const Eigen::Vector3d P = pose.R * p + pose.t;
                fits = fits && P.z() < 0.0;
                pixels.push_back(projectToPixel(setup.camera, P));
                fits = fits && insideImage(setup.camera, pixels.back());
            }
            if (fits)
                break;
            // Bring the board closer to the axis, then move it away.
            if (theta > 12.0 * kDeg)
                theta -= 2.0 * kDeg;
            else
                distance *= 1.1;
        }
        data.poses.push_back(pose);
        data.exactPixels.push_back(pixels);
    }

    GaussianNoise noise(setup.seed);
    for (const auto &board : data.exactPixels) {
        std::vector<Eigen::Vector2d> noisy;
        for (const Eigen::Vector2d &p : board) {
            // Separate statements fix the order of the two draws; as arguments of one call their
            // order would be unspecified.
            const double dr = setup.sigma * noise.next();
            const double dc = setup.sigma * noise.next();
            noisy.emplace_back(p.x() + dr, p.y() + dc);
        }
        data.noisyPixels.push_back(noisy);
    }

    for (int b = 0; b < setup.boards; ++b) {
        std::vector<double> image;
        std::vector<double> board;
        for (std::size_t i = 0; i < data.boardPoints.size(); ++i) {
            image.push_back(data.noisyPixels[b][i].y()); // x = column
            image.push_back(data.noisyPixels[b][i].x()); // y = row
            board.push_back(data.boardPoints[i].x());
            board.push_back(data.boardPoints[i].y());
            board.push_back(data.boardPoints[i].z());
        }
        data.imageArrays.push_back(image);
        data.boardArrays.push_back(board);
    }
    data.refreshPointers();
    return data;
}

SyntheticSetup fullHdSetup()
{
    SyntheticSetup setup;
    // Scaling a0 by s and dividing a2, a3, a4 by s, s^2, s^3 gives a radius of s * rho the same
    // ray angle as rho had before. Here s = 2.25, so a0 becomes -405.
    const double s = 1080.0 / 480.0;
    setup.camera.width = 1920;
    setup.camera.height = 1080;
    setup.camera.cx = 957.0;
    setup.camera.cy = 543.5;
    setup.camera.coefficients = {-180.0 * s, 0.0, 1.2e-3 / s, 5e-7 / (s * s), 1e-9 / (s * s * s)};
    return setup;
}

} // namespace lensfit_test
