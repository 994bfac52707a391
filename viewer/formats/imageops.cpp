#include "imageops.h"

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

// Plane of each cell position (row parity, column parity) per Bayer order: 0 R, 1 Gr, 2 Gb, 3 B.
int planeAt(int bayerOrder, int dy, int dx)
{
    static const int cells[4][4] = {
        {3, 2, 1, 0}, // BGGR: B Gb / Gr R
        {2, 3, 0, 1}, // GBRG: Gb B / R Gr
        {1, 0, 3, 2}, // GRBG: Gr R / B Gb
        {0, 1, 2, 3}, // RGGB: R Gr / Gb B
    };
    const int order = bayerOrder >= 0 && bayerOrder < 4 ? bayerOrder : 3;
    return cells[order][dy * 2 + dx];
}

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
    p.width = width / 2;
    p.height = height / 2;
    for (auto &plane : p.plane)
        plane.resize(size_t(p.width) * p.height);
    for (int y = 0; y < 2 * p.height; ++y)
        for (int x = 0; x < 2 * p.width; ++x)
            p.plane[planeAt(bayerOrder, y % 2, x % 2)][size_t(y / 2) * p.width + x / 2] =
                samples[size_t(y) * width + x];
    return p;
}

void mergeBayerPlanes(const BayerPlanes &p, uint16_t *samples, int width, int height, int bayerOrder)
{
    (void)height;
    for (int y = 0; y < 2 * p.height; ++y)
        for (int x = 0; x < 2 * p.width; ++x)
            samples[size_t(y) * width + x] =
                p.plane[planeAt(bayerOrder, y % 2, x % 2)][size_t(y / 2) * p.width + x / 2];
}

bool smoothBayerPlanes(uint16_t *samples, int width, int height, int bayerOrder)
{
    BayerPlanes p = splitBayerPlanes(samples, width, height, bayerOrder);
    if (p.width < 1 || p.height < 1)
        return true; // no whole 2x2 cell: nothing to filter
    try {
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f;
        for (auto &plane : p.plane) {
            cv::Mat m(p.height, p.width, CV_16UC1, plane.data());
            cv::Mat filtered;
            cv::filter2D(m, filtered, CV_16U, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT_101);
            filtered.copyTo(m);
        }
    } catch (const cv::Exception &) {
        return false;
    }
    mergeBayerPlanes(p, samples, width, height, bayerOrder);
    return true;
}

void applyBlackLevelAndRatio(uint16_t *samples, int64_t count, int blackLevel, float ratio, int bitDepth)
{
    const float limit = float((1 << std::clamp(bitDepth, 1, 16)) - 1);
    for (int64_t i = 0; i < count; ++i) {
        const float above = std::max(float(samples[i]) - float(blackLevel), 0.0f);
        const float v = std::min(above * ratio, limit);
        samples[i] = uint16_t(v > 0 ? v : 0);
    }
}

std::vector<double> binValues(const uint16_t *values, int64_t count, int range, int bins, int &peak)
{
    peak = 0;
    if (bins < 1 || bins > range)
        return {};
    const int binWidth = range / bins;
    std::vector<double> counts(size_t(bins), 0.0);
    for (int64_t i = 0; i < count; ++i)
        counts[size_t(std::min(values[i] / binWidth, bins - 1))] += 1.0;
    peak = int(*std::max_element(counts.begin(), counts.end()));
    return counts;
}
