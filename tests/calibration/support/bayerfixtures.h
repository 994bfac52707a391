#pragma once
// Synthetic Bayer mosaics for the calibration tests: a colour per pixel from a function, laid out
// in one of the four Bayer orders (0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB) as 16-bit samples.

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>

struct BayerColour
{
    int r, g, b;
};

// Channel of (row, column) for an order: 0 R, 1 Gr, 2 Gb, 3 B (Gr shares a row with R).
int bayer_fixture_channel(int order, int row, int column);

// height x width samples; each pixel takes the component of its channel from colour(x, y).
cv::Mat bayer_mosaic(int width, int height, int order, const std::function<BayerColour(int x, int y)> &colour);

// One colour everywhere.
cv::Mat bayer_flat(int width, int height, int order, BayerColour colour);

// Writes the samples as a plain little-endian 16-bit RAW file; false when it cannot be written.
bool write_plain_raw16(const std::string &path, const cv::Mat &mosaic);
