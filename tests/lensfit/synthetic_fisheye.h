// Synthetic chessboard views from a known fisheye model, for the lensfit tests and benchmark.
#pragma once

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace lensfit_test {

struct SyntheticCamera {
    int width = 640;
    int height = 480;
    double cy = 243.0; // row of the distortion centre
    double cx = 316.5; // column of the distortion centre
    std::array<double, 5> coefficients{-180.0, 0.0, 1.2e-3, 5e-7, 1e-9};
};

struct SyntheticSetup {
    SyntheticCamera camera;
    int boards = 4;
    int cornersI = 8;   // points along board X
    int cornersJ = 6;   // points along board Y (the inner index)
    double square = 30.0;
    double distance = 400.0; // camera to board centre
    double sigma = 0.0;      // pixel noise per coordinate
    std::uint32_t seed = 1;
};

struct BoardPose {
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
};

// A model-independent projection: the camera-frame point P to (row, column) pixel,
// by bisection on the polynomial (needs a0 < 0, a2..a4 >= 0 and P.z < 0).
Eigen::Vector2d projectToPixel(const SyntheticCamera &camera, const Eigen::Vector3d &P);

struct SyntheticData {
    SyntheticCamera camera;
    std::vector<BoardPose> poses;
    std::vector<Eigen::Vector3d> boardPoints;                // (X, Y, 0), index i * cornersJ + j
    std::vector<std::vector<Eigen::Vector2d>> exactPixels;   // (row, column)
    std::vector<std::vector<Eigen::Vector2d>> noisyPixels;   // (row, column)

    // The caller's arrays of the entry point: {x, y} per point and {X, Y, Z} per point.
    std::vector<std::vector<double>> imageArrays;
    std::vector<std::vector<double>> boardArrays;
    std::vector<double *> imagePointers;
    std::vector<double *> boardPointers;

    int pointsPerBoard() const { return static_cast<int>(boardPoints.size()); }
    int boardCount() const { return static_cast<int>(poses.size()); }
    // Rebuilds the pointer tables after the arrays were edited or the data copied.
    void refreshPointers();
};

SyntheticData makeSyntheticData(const SyntheticSetup &setup);

// The default camera stretched to a 1920x1080 sensor, centre a few pixels off the middle.
SyntheticSetup fullHdSetup();

// Gaussian samples from our own Box-Muller over mt19937 (identical on every platform).
class GaussianNoise {
public:
    explicit GaussianNoise(std::uint32_t seed);
    double next();

private:
    std::mt19937 engine_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

} // namespace lensfit_test
