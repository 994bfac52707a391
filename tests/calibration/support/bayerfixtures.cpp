/*
 * Builds synthetic 16-bit Bayer mosaics and writes them as headerless files. bayer_mosaic calls
 * the colour function once per pixel and keeps the one component that bayer_fixture_channel
 * selects for that position; bayer_flat takes the same path with a constant colour.
 */
#include "bayerfixtures.h"

#include <cstdio>
#include <vector>

int bayer_fixture_channel(int order, int row, int column)
{
    // Quad of each order, row-major: which channel sits at (0,0), (0,1), (1,0), (1,1).
    static const int kQuads[4][4] = {
        {3, 2, 1, 0}, // BGGR
        {2, 3, 0, 1}, // GBRG
        {1, 0, 3, 2}, // GRBG
        {0, 1, 2, 3}, // RGGB
    };
    // Only the low bits count, so the quad repeats every two rows and columns: order 3 at row 5,
    // column 2 gives index 2, channel 2.
    return kQuads[order & 3][(row & 1) * 2 + (column & 1)];
}

cv::Mat bayer_mosaic(int width, int height, int order, const std::function<BayerColour(int x, int y)> &colour)
{
    cv::Mat mosaic(height, width, CV_16UC1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const BayerColour c = colour(x, y);
            const int channel = bayer_fixture_channel(order, y, x);
            const int value = channel == 0 ? c.r : channel == 3 ? c.b : c.g;
            // The cast keeps the low 16 bits, so 65536 would be stored as 0.
            mosaic.at<uint16_t>(y, x) = uint16_t(value);
        }
    return mosaic;
}

cv::Mat bayer_flat(int width, int height, int order, BayerColour colour)
{
    return bayer_mosaic(width, height, order, [colour](int, int) { return colour; });
}

bool write_plain_raw16(const std::string &path, const cv::Mat &mosaic)
{
    std::vector<unsigned char> bytes;
    bytes.reserve(mosaic.total() * 2);
    for (int y = 0; y < mosaic.rows; ++y)
        for (int x = 0; x < mosaic.cols; ++x) {
            const uint16_t v = mosaic.at<uint16_t>(y, x);
            bytes.push_back(uint8_t(v & 0xFF));
            bytes.push_back(uint8_t(v >> 8));
        }
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and a failed final
    // flush also gives false.
    return std::fclose(file) == 0 && ok;
}
