/*
 * Demosaics, splits, smooths, scales and counts samples held in plain buffers. The colour
 * conversions wrap the caller's memory in cv::Mat headers and share one guarded helper, so the
 * result lands directly in the caller's buffer. Smoothing splits a 16-bit mosaic into four colour
 * planes, filters each and merges them back into the same samples. No state is kept between calls,
 * and the picture functions get no buffer lengths, so the buffers must match the sizes passed.
 */
#include "imageops.h"

#include "bayerplanes.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

// OpenCV names a Bayer pattern by the second row's second and third pixels.
int demosaicCode(int bayerOrder)
{
    switch (bayerOrder) {
    case 0: return cv::COLOR_BayerRG2RGB; // BGGR
    case 1: return cv::COLOR_BayerGR2RGB; // GBRG
    case 2: return cv::COLOR_BayerGB2RGB; // GRBG
    default: return cv::COLOR_BayerBG2RGB; // RGGB and anything else
    }
}

// cvtColor allocates new storage when dst lacks the size or type it wants. The result would then
// miss the caller's buffer, so a changed data pointer counts as failure.
int convertInto(const cv::Mat &src, cv::Mat &dst, int code)
{
    try {
        uint8_t *const target = dst.data;
        cv::cvtColor(src, dst, code);
        if (dst.data != target)
            return -1; // OpenCV chose another shape than the caller's buffer
        return 0;
    } catch (const cv::Exception &) {
        return -1;
    }
}

// The viewer takes an unknown order as RGGB.
int knownOrder(int bayerOrder) { return bayerOrder >= 0 && bayerOrder < 4 ? bayerOrder : 3; }

} // namespace

int bayerToRgb888(const uint8_t *mosaic, int width, int height, int bayerOrder, uint8_t *dst)
{
    if (!mosaic || !dst || width < 1 || height < 1)
        return -1;
    const cv::Mat src(height, width, CV_8UC1, const_cast<uint8_t *>(mosaic));
    cv::Mat out(height, width, CV_8UC3, dst);
    return convertInto(src, out, demosaicCode(bayerOrder));
}

namespace {

int convertNv12(const uint8_t *nv12, int width, int height, uint8_t *dst, int outType, int code)
{
    if (!nv12 || !dst || width < 2 || height < 2 || width % 2 || height % 2)
        return -1;
    // A 4 x 4 picture has 4 Y rows and 2 rows of interleaved UV, hence 6 rows of one channel; odd
    // sizes would leave a chroma pair without its full 2x2 block.
    const cv::Mat src(height * 3 / 2, width, CV_8UC1, const_cast<uint8_t *>(nv12));
    cv::Mat out(height, width, outType, dst);
    return convertInto(src, out, code);
}

} // namespace

int nv12ToRgb888(const uint8_t *nv12, int width, int height, uint8_t *dst)
{
    return convertNv12(nv12, width, height, dst, CV_8UC3, cv::COLOR_YUV2RGB_NV12);
}

int nv12ToGrey(const uint8_t *nv12, int width, int height, uint8_t *dst)
{
    return convertNv12(nv12, width, height, dst, CV_8UC1, cv::COLOR_YUV2GRAY_420);
}

BayerPlanes splitBayerPlanes(const uint16_t *samples, int width, int height, int bayerOrder)
{
    BayerPlanes p;
    // Halving drops an odd last column or row: a mosaic 5 wide gives planes 2 wide.
    p.width = width / 2;
    p.height = height / 2;
    for (auto &plane : p.plane)
        plane.resize(size_t(p.width) * p.height);
    uint16_t *const planes[4] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data(), p.plane[3].data()};
    const int64_t strides[4] = {p.width, p.width, p.width, p.width};
    splitBayerCells(samples, width, width, height, knownOrder(bayerOrder), planes, strides);
    return p;
}

void mergeBayerPlanes(const BayerPlanes &p, uint16_t *samples, int width, int height, int bayerOrder)
{
    (void)height;
    const uint16_t *const planes[4] = {p.plane[0].data(), p.plane[1].data(), p.plane[2].data(), p.plane[3].data()};
    const int64_t strides[4] = {p.width, p.width, p.width, p.width};
    mergeBayerCells(planes, strides, 2 * p.width, 2 * p.height, knownOrder(bayerOrder), samples, width);
}

bool smoothBayerPlanes(uint16_t *samples, int width, int height, int bayerOrder)
{
    BayerPlanes p = splitBayerPlanes(samples, width, height, bayerOrder);
    if (p.width < 1 || p.height < 1)
        return true; // no whole 2x2 cell: nothing to filter
    try {
        // The weights add up to 16, so the division keeps a flat area at its level.
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f;
        for (auto &plane : p.plane) {
            cv::Mat m(p.height, p.width, CV_16UC1, plane.data());
            cv::Mat filtered;
            cv::filter2D(m, filtered, CV_16U, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
            // m has the same size and type as the filter result, so the copy goes into the plane's
            // own storage.
            filtered.copyTo(m);
        }
    } catch (const cv::Exception &) {
        return false;
    }
    // Merging only after all four planes are filtered leaves the samples unchanged when OpenCV
    // throws.
    mergeBayerPlanes(p, samples, width, height, bayerOrder);
    return true;
}

void applyBlackLevelAndRatio(uint16_t *samples, int64_t count, int blackLevel, float ratio, int bitDepth)
{
    const float limit = float((1 << std::clamp(bitDepth, 1, 16)) - 1);
    for (int64_t i = 0; i < count; ++i) {
        // With black 64, ratio 2.5 and 10 bits, 100 becomes 36 x 2.5 = 90, and 1000 gives 2340,
        // limited to 1023.
        const float above = std::max(float(samples[i]) - float(blackLevel), 0.0f);
        const float v = std::min(above * ratio, limit);
        // The test also sends a negative or NaN product to 0, which could not be converted to
        // uint16_t.
        samples[i] = uint16_t(v > 0 ? v : 0);
    }
}

std::vector<double> binValues(const uint16_t *values, int64_t count, int range, int bins, int &peak)
{
    peak = 0;
    // More bins than range would make the bin width 0 and the division below fail.
    if (bins < 1 || bins > range)
        return {};
    const int binWidth = range / bins;
    std::vector<double> counts(size_t(bins), 0.0);
    for (int64_t i = 0; i < count; ++i)
        counts[size_t(std::min(values[i] / binWidth, bins - 1))] += 1.0;
    peak = int(*std::max_element(counts.begin(), counts.end()));
    return counts;
}
