// Omnidirectional fisheye camera model: record, projection and error measure.
#pragma once

#include <Eigen/Core>

#include <array>
#include <vector>

namespace lensfit {

// Polynomial f(rho) = a0 + a1*rho + ... + a4*rho^4; a1 stays 0.
using Coefficients = std::array<double, 5>;

// Image positions are (row, column) throughout the library.
using ImagePoint = Eigen::Vector2d;

// The model under calibration. Plain value type: the intrinsic refinement keeps a
// copy of it inside its cost functor. Owned by whoever runs one calibration.
class FisheyeModel {
public:
    FisheyeModel() = default;
    // imagePoints[b][i] = (x, y) = (column, row); boardPoints[b][i] = (X, Y, Z).
    // Only X and Y of board 0 are kept, for every board.
    FisheyeModel(int width, int height,
                 const std::vector<std::vector<Eigen::Vector2d>> &imagePoints,
                 const std::vector<std::vector<Eigen::Vector3d>> &boardPoints);

    // Centre search followed by the non-linear refinement, with the console transcript.
    // Returns the final reprojection error.
    double calibrate();

    int boardCount() const { return static_cast<int>(observedPoints.size()); }
    int pointCount() const { return static_cast<int>(boardX.size()); }

    Coefficients coefficients{};
    int degree = 4;
    // Per board: columns r1, r2, t (board frame to camera frame).
    std::vector<Eigen::Matrix3d> extrinsics;
    double cy = 0.0;
    double cx = 0.0;
    double c = 0.0;
    double d = 0.0;
    double e = 0.0;
    std::vector<double> boardX;
    std::vector<double> boardY;
    std::vector<std::vector<ImagePoint>> observedPoints;
    int width = 0;
    int height = 0;
};

// Smallest positive real root rho of a0 - m*rho + a2*rho^2 + a3*rho^3 + a4*rho^4,
// or +inf when there is none; NaN when m or a coefficient is not finite. The value of
// certifiedProjectionRadius where that succeeds, else companionProjectionRadius's.
double projectionRadius(const Coefficients &coefficients, double m);

// The root by Halley's method, accepted only with a proof that no positive root lies
// below it: false (rho untouched) for no positive root, a multiple or clustered root or
// input the iteration does not start on.
bool certifiedProjectionRadius(const Coefficients &coefficients, double m, double &rho);

// The root through all four complex roots (eigenvalues of the balanced companion
// matrix, as Eigen's polynomial solver finds them); a real root is one whose imaginary
// part is below 2^-52 in magnitude.
double companionProjectionRadius(const Coefficients &coefficients, double m);

// Ideal (row, column) offset from the centre of the camera-frame point P.
Eigen::Vector2d worldToImage(const Coefficients &coefficients, const Eigen::Vector3d &P);

// Camera-frame position of board point (X, Y) under the pose matrix [r1 r2 t].
inline Eigen::Vector3d boardPointInCamera(const Eigen::Matrix3d &pose, double X, double Y)
{
    return X * pose.col(0) + Y * pose.col(1) + pose.col(2);
}

// Sum over all points of the squared pixel distance between observation and
// projection (centre applied, affine part not).
double reprojectionError(const FisheyeModel &model);

} // namespace lensfit
