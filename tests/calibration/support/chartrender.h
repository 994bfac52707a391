#pragma once
// A rendered 24-patch chart capture for the CCM and AWB tests: known linear patch colours seen
// through the inverse of a known camera matrix, a white-balance cast, a radial shading falloff, a
// black level and seeded noise, as a Bayer mosaic at the top of 16 bits (what read_raw_file
// delivers). Patches are squares on the chart finder's default mesh, larger than its measuring
// rectangle; the background is a mid grey.

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>

namespace chartrender {

struct ChartSpec
{
    int width = 480;
    int height = 320;
    int bits = 12;
    int bayer = 3;                    // 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB
    cv::Matx33d cameraToTarget = cv::Matx33d::eye(); // M0: target = M0 x camera (rows sum to 1)
    std::array<double, 3> cast = {1.0, 1.0, 1.0};     // R, G, B multipliers of the camera response
    double falloff = 0.0;             // 1 - falloff x r^2, r over the half diagonal
    int black = 0;                    // native units, added to every sample
    double noise = 0.0;               // sigma, native units
    uint64_t seed = 1;
    int patchHalf = 16;               // half side of a rendered patch square
};

// The linear target colour of patch p on the 0..255 scale (R, G, B).
cv::Vec3d target_linear(int p);
// The camera's linear response to patch p (before cast, falloff and black level), 0..255 scale.
cv::Vec3d camera_linear(const ChartSpec &spec, int p);
// The mosaic, height x width CV_16UC1, samples at the top of 16 bits.
cv::Mat render_chart(const ChartSpec &spec);

} // namespace chartrender
