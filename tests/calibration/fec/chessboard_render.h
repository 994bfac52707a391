#pragma once
// Chessboard photographs rendered through a known camera model, with their exact corners.
// Per pixel a ray by the model's polynomial (the inverse of lensfit's projection), the board
// plane and the colour of the square hit, supersampled; then optional blur, noise and a JPEG
// round trip. The corners come from the same model by lensfit_synthetic's projection.

#include "synthetic_fisheye.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace fectest {

enum class Lens
{
    Pinhole,
    Fisheye,       // lensfit_synthetic's default camera, scaled to the picture
    StrongFisheye, // about 85 degrees off the axis at the picture's short edge
};

struct RenderOptions
{
    int width = 640;
    int height = 480;
    Lens lens = Lens::Fisheye;
    int boards = 1;      // 1, or 4 (one per quadrant)
    int horizontal = 11; // interior corners per row
    int vertical = 8;    // interior corners per column
    double square = 30.0;
    double tiltDegrees = 20.0; // board tilt out of the facing plane
    double spinDegrees = 8.0;  // board turn in its plane
    double fill = 0.8;         // share of its region the board may span
    double blur = 0.0;         // Gaussian sigma in pixels, 0 none
    double noise = 0.0;        // Gaussian sigma in grey levels, 0 none
    int jpegQuality = 0;       // 0: no JPEG round trip
    std::uint32_t seed = 1;
    int supersample = 4;
};

struct Rendering
{
    cv::Mat image; // 8-bit BGR (grey in all three channels)
    lensfit_test::SyntheticCamera camera;
    // Per board, in pattern order (row j of H points, left to right, rows top to bottom),
    // x = column, y = row.
    std::vector<std::vector<cv::Point2d>> corners;
};

lensfit_test::SyntheticCamera cameraFor(Lens lens, int width, int height);

// Throws std::runtime_error when a board cannot be placed.
Rendering renderChessboards(const RenderOptions &options);

// The board's corners in the detector's buffer layout (column by column, x then y).
std::vector<double> bufferLayout(const std::vector<cv::Point2d> &corners, int horizontal, int vertical);

} // namespace fectest
