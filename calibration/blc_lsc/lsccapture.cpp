#include "lsccapture.h"

#include "bayerimage.h"
#include "bayerplanes.h"
#include "lscapply.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <vector>

// Each step runs over bands of rows on OpenCV's pool. A band starts on an even row, so it keeps
// the image's Bayer phase; the neighbourhood filters (median, demosaic) read a margin of rows
// around their band and keep only the band's rows, which are then those of the whole image.
namespace {

// Calls fn(first, end) for bands of `height` rows, each starting on an even row.
void for_each_band(int height, int bands, const std::function<void(int, int)> &fn)
{
    int rows = (height + bands - 1) / bands;
    rows = std::max(2, rows + (rows & 1));
    const int count = (height + rows - 1) / rows;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range &range) {
        for (int k = range.start; k < range.end; ++k)
            fn(k * rows, std::min(height, (k + 1) * rows));
    });
}

// Rows first..end-1 of two 5 x 5 median passes over the plane (edges replicated): the first pass
// over the band and 4 rows each side, the second over the band and the 2 of those that hold.
void median_twice_rows(const cv::Mat &plane, cv::Mat &out, int first, int end)
{
    const int a = std::max(0, first - 4);
    const int b = std::min(plane.rows, end + 4);
    cv::Mat once;
    cv::medianBlur(plane.rowRange(a, b), once, 5);
    const int a2 = std::max(0, first - 2);
    const int b2 = std::min(plane.rows, end + 2);
    cv::Mat twice;
    cv::medianBlur(once.rowRange(a2 - a, b2 - a), twice, 5);
    twice.rowRange(first - a2, end - a2).copyTo(out.rowRange(first, end));
}

// Rows first..end-1 (first even) of the bilinear demosaic (B, G, R) of the mosaic: the band and
// 2 rows each side, whose own edge rows are dropped.
bool demosaic_rows(const cv::Mat &mosaic, int first, int end, int order, cv::Mat &colour, int &offset)
{
    const int a = std::max(0, first - 2);
    const int b = std::min(mosaic.rows, end + 2);
    offset = first - a;
    return demosaic_to_rgb(mosaic.rowRange(a, b), colour, order);
}

} // namespace

void lsc_median_twice(const cv::Mat planes[4], cv::Mat out[4], const std::vector<int> *rows)
{
    cv::Mat made[4];
    for (int c = 0; c < 4; ++c)
        made[c] = cv::Mat(planes[c].size(), planes[c].type());
    if (rows) {
        // Each row from the 9 plane rows around it; a row listed twice is filtered once.
        std::vector<int> list(*rows);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        const int count = int(list.size());
        cv::parallel_for_(cv::Range(0, 4 * count), [&](const cv::Range &range) {
            for (int k = range.start; k < range.end; ++k) {
                const int c = k / count;
                const int row = list[size_t(k % count)];
                if (row >= 0 && row < planes[c].rows)
                    median_twice_rows(planes[c], made[c], row, row + 1);
            }
        });
    } else {
        // Four planes times bands of each.
        int height = 0;
        for (int c = 0; c < 4; ++c)
            height = std::max(height, planes[c].rows);
        int band = (height + 15) / 16;
        band = std::max(2, band + (band & 1));
        const int count = (height + band - 1) / band;
        cv::parallel_for_(cv::Range(0, 4 * count), [&](const cv::Range &range) {
            for (int k = range.start; k < range.end; ++k) {
                const int c = k / count;
                const int first = (k % count) * band;
                if (first < planes[c].rows)
                    median_twice_rows(planes[c], made[c], first, std::min(planes[c].rows, first + band));
            }
        });
    }
    for (int c = 0; c < 4; ++c)
        out[c] = made[c];
}

LscCaptureResult lsc_tables_of_capture(const cv::Mat &raw, const LscCaptureSettings &s, LscCalibrator &calibrator,
                                       LscGainTables &tables, cv::Mat &work)
{
    if (raw.type() != CV_16UC1 || raw.rows != s.height || raw.cols != s.width || s.width < 1 || s.height < 1 ||
        s.bayer < 0 || s.bayer > 3)
        return LscCaptureResult::DoesNotFit;
    const int width = s.width;
    const int height = s.height;
    cv::Mat planes[4];
    try {
        // The black-corrected copy, band by band.
        cv::Mat image(height, width, CV_16UC1);
        std::atomic<bool> failed{false};
        for_each_band(height, 32, [&](int first, int end) {
            cv::Mat band = image.rowRange(first, end);
            raw.rowRange(first, end).copyTo(band);
            if (!subtract_black_level_rescaled(band, band, s.black, width, end - first, s.bayer))
                failed = true;
        });
        if (failed)
            return LscCaptureResult::DoesNotFit;
        if (s.otpTables) {
            int xs[16];
            int ys[16];
            lsc_uniform_sector_sizes(width, height, xs, ys);
            if (!apply_lsc_tables_to_raw(image, image, *s.otpTables, xs, ys, width, height, s.bayer, s.bits))
                return LscCaptureResult::DoesNotFit;
        }

        // The calibrator reads the filtered planes at its node rows only. Median filtering takes
        // each of them from the 9 plane rows around it, so only those rows are split and filtered;
        // the Gaussian filter runs over whole planes.
        const int planeWidth = width / 2;
        const int planeHeight = height / 2;
        const bool median = s.filter == 1;
        std::vector<int> nodeRows;
        std::vector<char> needed(size_t(planeHeight), median ? 0 : 1);
        if (median) {
            for (int i = 0; i < kLscGridNodes; ++i) {
                const int row = calibrator.yPositions[i];
                if (row < 0 || row >= planeHeight)
                    continue; // the calibrator refuses the grid
                nodeRows.push_back(row);
                for (int p = std::max(0, row - 4); p <= std::min(planeHeight - 1, row + 4); ++p)
                    needed[size_t(p)] = 1;
            }
        }
        for (int c = 0; c < 4; ++c)
            planes[c] = cv::Mat(planeHeight, planeWidth, CV_16UC1);
        for_each_band(planeHeight, 32, [&](int first, int end) {
            for (int p = first; p < end; ++p) {
                if (!needed[size_t(p)])
                    continue;
                uint16_t *data[4];
                int64_t strides[4];
                for (int c = 0; c < 4; ++c) {
                    data[c] = planes[c].ptr<uint16_t>(p);
                    strides[c] = planeWidth;
                }
                splitBayerCells(image.ptr<uint16_t>(2 * p), width, width, 2, s.bayer, data, strides);
            }
        });

        if (median) {
            cv::Mat filtered[4];
            lsc_median_twice(planes, filtered, &nodeRows);
            for (int c = 0; c < 4; ++c)
                planes[c] = filtered[c];
        } else if (!filter_bayer_planes(planes, planes, 0)) {
            return LscCaptureResult::DoesNotFit;
        }
        if (!calibrator.computeTables(planes))
            return LscCaptureResult::DoesNotFit;
        for (int c = 0; c < 4; ++c)
            tables[c] = calibrator.tables[c].clone();
        work = image;
    } catch (const std::exception &) {
        return LscCaptureResult::DoesNotFit;
    }
    return LscCaptureResult::Done;
}

LscCaptureResult lsc_preview_of_capture(const cv::Mat &work, const LscCaptureSettings &s, const LscGainTables &tables,
                                        const int xSizes[16], const int ySizes[16], cv::Mat &gains, cv::Mat &preview)
{
    cv::Mat corrected;
    if (!apply_lsc_tables_to_raw(work, corrected, tables, xSizes, ySizes, s.width, s.height, s.bayer, s.bits) ||
        s.bayer < 0 || s.bayer > 3)
        return LscCaptureResult::DoesNotFit;
    const int rows = corrected.rows;
    const int columns = corrected.cols;
    try {
        // Centre gains from the central fifth (as center_wb_gains over the whole demosaic): only
        // those rows are demosaiced.
        cv::Mat made(1, 2, CV_32FC1, cv::Scalar(1.0f));
        const int w = 2 * (columns / 10);
        const int h = 2 * (rows / 10);
        if (w >= 1 && h >= 1) {
            const int top = rows / 2 - rows / 10;
            cv::Mat centre;
            int offset = 0;
            if (!demosaic_rows(corrected, top & ~1, top + h, s.bayer, centre, offset))
                return LscCaptureResult::DoesNotFit;
            offset += top & 1;
            made = wb_gains_of_sums(cv::sum(centre(cv::Rect(columns / 2 - columns / 10, offset, w, h))));
        }
        // White balance in single precision, rounded and held to 16 bits, then divided by 256
        // (rounded half to even, as convertTo does) into 8 bits: a function of each channel's own
        // 16-bit value, so looked up per channel, in one pass per band of the demosaic instead of
        // the whole 16-bit and float images.
        const float gr = made.at<float>(0, 0);
        const float gb = made.at<float>(0, 1);
        std::vector<uint8_t> lookup(3 * 65536);
        uint8_t *toB = lookup.data();
        uint8_t *toG = toB + 65536;
        uint8_t *toR = toG + 65536;
        for (int v = 0; v < 65536; ++v) {
            const uint16_t b = cv::saturate_cast<uint16_t>(float(v) * gb);
            const uint16_t r = cv::saturate_cast<uint16_t>(float(v) * gr);
            toB[v] = cv::saturate_cast<uint8_t>(float(b) * (1.0f / 256.0f));
            toG[v] = cv::saturate_cast<uint8_t>(float(v) * (1.0f / 256.0f));
            toR[v] = cv::saturate_cast<uint8_t>(float(r) * (1.0f / 256.0f));
        }
        cv::Mat out(rows, columns, CV_8UC3);
        std::atomic<bool> failed{false};
        for_each_band(rows, 32, [&](int first, int end) {
            cv::Mat colour;
            int offset = 0;
            if (!demosaic_rows(corrected, first, end, s.bayer, colour, offset)) {
                failed = true;
                return;
            }
            for (int y = first; y < end; ++y) {
                const uint16_t *in = colour.ptr<uint16_t>(y - first + offset);
                uint8_t *o = out.ptr<uint8_t>(y);
                for (int x = 0; x < columns; ++x, in += 3, o += 3) {
                    o[0] = toB[in[0]];
                    o[1] = toG[in[1]];
                    o[2] = toR[in[2]];
                }
            }
        });
        if (failed)
            return LscCaptureResult::DoesNotFit;
        gains = made;
        preview = out;
    } catch (const std::exception &) {
        return LscCaptureResult::DoesNotFit;
    }
    return LscCaptureResult::Done;
}
