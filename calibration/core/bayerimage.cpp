// Built with -ffp-contract=off: the black-level rescale stays the same single-precision
// expression on every machine.
#include "bayerimage.h"

#include "bayerplanes.h"

#include <opencv2/imgproc.hpp>

#include <exception>

namespace {

// Row stride (in samples) under which m holds width x height samples, or -1.
int64_t sampleRowStride(const cv::Mat &m, int width, int height)
{
    // The type test guards the callers' casts of the data to uint16_t; a default-constructed
    // cv::Mat is 8-bit and is refused even for a zero size.
    if (m.type() != CV_16UC1 || width < 0 || height < 0)
        return -1;
    // A zero size needs no storage, so a 16-bit matrix of any shape passes. join_bayer_planes
    // relies on this when width or height is 1 and its planes are empty.
    if (width == 0 || height == 0)
        return width;
    // Packed reading ignores the matrix's own shape: a continuous 1 x 48 matrix serves as 8 x 6
    // samples with stride 8. The product is taken in 64 bits so that large sizes cannot overflow
    // int.
    if (m.isContinuous() && int64_t(m.total()) >= int64_t(width) * height)
        return width;
    // step1 counts the samples from one row to the next, padding included, so a region cut out of
    // a wider matrix is walked correctly.
    if (m.rows >= height && m.cols >= width)
        return int64_t(m.step1());
    return -1;
}

bool orderKnown(int order) { return order >= 0 && order <= 3; }

// The channels of a row's even and odd columns.
struct RowPhase
{
    int even;
    int odd;
};

// Order 3 (RGGB) gives R, Gr on row 0 and Gb, B on row 1. An unknown order gives R for both, so
// perChannel then applies black[0] to every sample instead of failing.
RowPhase phaseOf(int order, int row) { return {bayer_channel_of(order, row, 0), bayer_channel_of(order, row, 1)}; }

// With b = 256, p = 1000 gives 744 x 65535 / 65279 + 0.5 = 747.4, hence 747, and p = 256 gives
// 0.5, hence 0; the added half turns truncation into rounding.
uint16_t rescaled(uint16_t p, float b)
{
    const float v = (float(p) - b) * 65535.0f / (65535.0f - b) + 0.5f;
    // With b = 65535 the divisor is zero: smaller samples give minus infinity and p = 65535 gives
    // 0 / 0. Testing v <= 0 instead would let the NaN through to the cast.
    if (!(v > 0.0f)) // also NaN, from a black level of 65535
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return uint16_t(v);
}

uint16_t subtracted(uint16_t p, int b)
{
    // Widened first because a large negative black level would overflow an int subtraction.
    const int64_t v = int64_t(p) - b;
    return uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
}

// Runs op over the width x height samples of src into dst, the channel fixed per row phase.
template <typename Level, typename Op>
bool perChannel(const cv::Mat &src, cv::Mat &dst, const int black[4], int width, int height, int order, Op op)
{
    if (!black || width < 1 || height < 1)
        return false;
    const int64_t srcStride = sampleRowStride(src, width, height);
    if (srcStride < 0)
        return false;
    Level levels[4];
    for (int c = 0; c < 4; ++c)
        levels[c] = Level(black[c]);
    // Working in place is possible because each result depends only on its own sample. The matrix
    // then keeps its shape and any padding between rows.
    try {
        // In place when dst is src itself (the rows keep their stride); otherwise a new mosaic.
        const bool inPlace = dst.data == src.data && dst.type() == CV_16UC1;
        cv::Mat out = inPlace ? dst : cv::Mat(height, width, CV_16UC1);
        uint16_t *outData = inPlace ? reinterpret_cast<uint16_t *>(dst.data) : out.ptr<uint16_t>();
        const int64_t outStride = inPlace ? srcStride : width;
        const uint16_t *in = reinterpret_cast<const uint16_t *>(src.data);
        for (int y = 0; y < height; ++y) {
            const RowPhase phase = phaseOf(order, y);
            const Level even = levels[phase.even];
            const Level odd = levels[phase.odd];
            const uint16_t *s = in + y * srcStride;
            uint16_t *d = outData + y * outStride;
            int x = 0;
            for (; x + 1 < width; x += 2) {
                d[x] = op(s[x], even);
                d[x + 1] = op(s[x + 1], odd);
            }
            // An odd width leaves one last column, whose index is even: width 5 handles columns 0
            // to 3 in pairs and column 4 here.
            if (x < width)
                d[x] = op(s[x], even);
        }
        if (!inPlace)
            dst = out;
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

bool demosaicWith(const cv::Mat &mosaic, cv::Mat &out, int order, const int codes[4])
{
    try {
        // The zero image is set before anything can fail, so an unknown order or an OpenCV error
        // still leaves out black and of the mosaic's size. It also means that out must not be the
        // same cv::Mat object as mosaic.
        out = cv::Mat::zeros(mosaic.size(), CV_16UC3);
        if (!orderKnown(order))
            return false;
        cv::Mat result;
        cv::demosaicing(mosaic, result, codes[order]);
        out = result;
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

} // namespace

bool split_bayer_planes(const cv::Mat &mosaic, cv::Mat planes[4], int width, int height, int order)
{
    if (!planes || !orderKnown(order) || width < 1 || height < 1)
        return false;
    const int64_t stride = sampleRowStride(mosaic, width, height);
    if (stride < 0)
        return false;
    try {
        // Built in locals and handed over only at the end, so an exception leaves the caller's
        // planes as they were. A 7 x 5 mosaic gives planes 3 wide and 2 high; column 6 and row 4
        // are dropped.
        cv::Mat made[4];
        uint16_t *data[4];
        int64_t strides[4];
        for (int c = 0; c < 4; ++c) {
            made[c] = cv::Mat(height / 2, width / 2, CV_16UC1); // every sample is written
            data[c] = made[c].ptr<uint16_t>();
            strides[c] = width / 2;
        }
        splitBayerCells(reinterpret_cast<const uint16_t *>(mosaic.data), stride, width, height, order, data,
                        strides);
        for (int c = 0; c < 4; ++c)
            planes[c] = made[c];
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

bool join_bayer_planes(const cv::Mat planes[4], cv::Mat &mosaic, int width, int height, int order)
{
    if (!planes || !orderKnown(order) || width < 1 || height < 1)
        return false;
    const uint16_t *data[4];
    int64_t strides[4];
    for (int c = 0; c < 4; ++c) {
        // Each plane gets its own stride, since one may be packed and another a region of a larger
        // matrix.
        strides[c] = sampleRowStride(planes[c], width / 2, height / 2);
        if (strides[c] < 0)
            return false;
        data[c] = reinterpret_cast<const uint16_t *>(planes[c].data);
    }
    try {
        // The zero fill matters for odd sizes: no plane holds samples for the last row or column,
        // which therefore stay 0.
        cv::Mat made = cv::Mat::zeros(height, width, CV_16UC1);
        mergeBayerCells(data, strides, width, height, order, made.ptr<uint16_t>(), width);
        mosaic = made;
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

bool filter_bayer_planes(const cv::Mat src[4], cv::Mat dst[4], int method)
{
    if (!src || !dst || method < 0 || method > 2)
        return false;
    try {
        // All four results are held back until every filter has succeeded, so passing one array
        // twice is fine and a failure cannot leave dst half filtered.
        cv::Mat filtered[4];
        for (int c = 0; c < 4; ++c) {
            switch (method) {
            case 0:
                cv::GaussianBlur(src[c], filtered[c], cv::Size(5, 5), 0, 0, cv::BORDER_REFLECT_101);
                break;
            case 1:
                // An aperture of 5 is the largest that OpenCV's median accepts for 16-bit data.
                cv::medianBlur(src[c], filtered[c], 5);
                break;
            default:
                cv::blur(src[c], filtered[c], cv::Size(5, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
                break;
            }
        }
        for (int c = 0; c < 4; ++c)
            dst[c] = filtered[c];
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

bool subtract_black_level_rescaled(const cv::Mat &src, cv::Mat &dst, const int black[4], int width, int height,
                                   int order)
{
    return perChannel<float>(src, dst, black, width, height, order,
                             [](uint16_t p, float b) { return rescaled(p, b); });
}

bool subtract_black_level(const cv::Mat &src, cv::Mat &dst, const int black[4], int width, int height, int order)
{
    return perChannel<int>(src, dst, black, width, height, order,
                           [](uint16_t p, int b) { return subtracted(p, b); });
}

// The table is indexed by order. For order 0 (BGGR) the second row reads G R G R, its second and
// third pixels are R G, hence BayerRG.
bool demosaic_to_rgb(const cv::Mat &mosaic, cv::Mat &out, int order)
{
    // OpenCV's Bayer-to-BGR codes: it names a layout by the second row's second and third pixels.
    static const int codes[4] = {cv::COLOR_BayerRG2BGR, cv::COLOR_BayerGR2BGR, cv::COLOR_BayerGB2BGR,
                                 cv::COLOR_BayerBG2BGR};
    return demosaicWith(mosaic, out, order, codes);
}

bool demosaic_to_bgr(const cv::Mat &mosaic, cv::Mat &out, int order)
{
    // Same layouts in the same order as demosaic_to_rgb; only the output's first and third
    // channels change places.
    static const int codes[4] = {cv::COLOR_BayerRG2RGB, cv::COLOR_BayerGR2RGB, cv::COLOR_BayerGB2RGB,
                                 cv::COLOR_BayerBG2RGB};
    return demosaicWith(mosaic, out, order, codes);
}

cv::Mat wb_gains_of_sums(const cv::Scalar &sums)
{
    // Both gains start at 1, so a skipped division leaves a neutral gain. Sums of 200, 400, 250
    // give 400 / 250 = 1.6 first, then 400 / 200 = 2.
    cv::Mat gains(1, 2, CV_32FC1, cv::Scalar(1.0f));
    const float s0 = float(sums[0]);
    const float s1 = float(sums[1]);
    const float s2 = float(sums[2]);
    if (s2 != 0.0f)
        gains.at<float>(0, 0) = s1 / s2;
    if (s0 != 0.0f)
        gains.at<float>(0, 1) = s1 / s0;
    return gains;
}

cv::Mat center_wb_gains(const cv::Mat &image)
{
    cv::Mat gains(1, 2, CV_32FC1, cv::Scalar(1.0f));
    const int columns = image.cols;
    const int rows = image.rows;
    // Integer division keeps the window even-sized and inside the image: 4000 x 3000 gives 800 x
    // 600 at (1600, 1200). A side below 10 pixels gives 0 and so gains of 1.
    const int w = 2 * (columns / 10);
    const int h = 2 * (rows / 10);
    if (image.empty() || image.channels() < 3 || w < 1 || h < 1)
        return gains;
    try {
        const cv::Rect window(columns / 2 - columns / 10, rows / 2 - rows / 10, w, h);
        gains = wb_gains_of_sums(cv::sum(image(window)));
    } catch (const std::exception &) {
        // gains stay 1
    }
    return gains;
}
