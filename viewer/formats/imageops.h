#pragma once
// Picture helpers of the image objects: demosaic, Bayer planes, post-processing and counting.
// OpenCV calls are wrapped: an OpenCV exception becomes -1 (or false).

#include <cstdint>
#include <vector>

// Demosaics an 8-bit mosaic into width x height x 3 bytes (R, G, B, rows without padding).
// Answers 0, or -1 when OpenCV refuses the picture.
int bayerToRgb888(const uint8_t *mosaic, int width, int height, int bayerOrder, uint8_t *dst);

// NV12 picture (width x height Y, then interleaved UV at half resolution) to RGB888 or 8-bit grey.
int nv12ToRgb888(const uint8_t *nv12, int width, int height, uint8_t *dst);
int nv12ToGrey(const uint8_t *nv12, int width, int height, uint8_t *dst);

// Four half-size planes R, Gr, Gb, B of a mosaic; pixels of an odd last row or column belong to none.
struct BayerPlanes {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> plane[4];
};
BayerPlanes splitBayerPlanes(const uint16_t *samples, int width, int height, int bayerOrder);
void mergeBayerPlanes(const BayerPlanes &planes, uint16_t *samples, int width, int height, int bayerOrder);

// 3x3 [1 2 1; 2 4 2; 1 2 1] / 16 on each colour plane. False when OpenCV refuses.
bool smoothBayerPlanes(uint16_t *samples, int width, int height, int bayerOrder);

// v = max(v - black, 0) x ratio, limited to 2^bitDepth - 1 and truncated toward zero.
void applyBlackLevelAndRatio(uint16_t *samples, int64_t count, int blackLevel, float ratio, int bitDepth);

// Grey value of an RGB pixel as the viewer counts it.
inline int greyOf(int r, int g, int b) { return (59 * g + 30 * r + 11 * b) / 100; }

// Counts values into `bins` bins of width range / bins (the last bin takes the remainder). Empty for
// bins < 1 or bins > range; the largest count goes to peak.
std::vector<double> binValues(const uint16_t *values, int64_t count, int range, int bins, int &peak);
