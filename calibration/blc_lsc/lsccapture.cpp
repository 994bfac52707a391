#include "lsccapture.h"

#include "bayerimage.h"
#include "lscapply.h"

#include <opencv2/core.hpp>

LscCaptureResult lsc_tables_of_capture(const cv::Mat &raw, const LscCaptureSettings &s, LscCalibrator &calibrator,
                                       LscGainTables &tables, cv::Mat &work)
{
    if (raw.type() != CV_16UC1 || raw.rows != s.height || raw.cols != s.width)
        return LscCaptureResult::DoesNotFit;
    cv::Mat image = raw.clone();
    if (!subtract_black_level_rescaled(image, image, s.black, s.width, s.height, s.bayer))
        return LscCaptureResult::DoesNotFit;
    if (s.otpTables) {
        int xs[16];
        int ys[16];
        lsc_uniform_sector_sizes(s.width, s.height, xs, ys);
        if (!apply_lsc_tables_to_raw(image, image, *s.otpTables, xs, ys, s.width, s.height, s.bayer, s.bits))
            return LscCaptureResult::DoesNotFit;
    }
    cv::Mat planes[4];
    if (!split_bayer_planes(image, planes, s.width, s.height, s.bayer))
        return LscCaptureResult::DoesNotFit;
    const bool median = s.filter == 1;
    if (!filter_bayer_planes(planes, planes, median ? 1 : 0) || (median && !filter_bayer_planes(planes, planes, 1)))
        return LscCaptureResult::DoesNotFit;
    if (!calibrator.computeTables(planes))
        return LscCaptureResult::DoesNotFit;
    for (int c = 0; c < 4; ++c)
        tables[c] = calibrator.tables[c].clone();
    work = image;
    return LscCaptureResult::Done;
}

LscCaptureResult lsc_preview_of_capture(const cv::Mat &work, const LscCaptureSettings &s, const LscGainTables &tables,
                                        const int xSizes[16], const int ySizes[16], cv::Mat &gains, cv::Mat &preview)
{
    cv::Mat corrected;
    if (!apply_lsc_tables_to_raw(work, corrected, tables, xSizes, ySizes, s.width, s.height, s.bayer, s.bits))
        return LscCaptureResult::DoesNotFit;
    cv::Mat colour;
    if (!demosaic_to_rgb(corrected, colour, s.bayer))
        return LscCaptureResult::DoesNotFit;
    gains = center_wb_gains(colour);
    // White balance in single precision, rounded and held to 16 bits, then divided by 256 (rounded
    // half to even, as convertTo does) into 8 bits; one pass instead of the float image.
    const float gr = gains.at<float>(0, 0);
    const float gb = gains.at<float>(0, 1);
    preview.create(colour.rows, colour.cols, CV_8UC3);
    for (int y = 0; y < colour.rows; ++y) {
        const uint16_t *in = colour.ptr<uint16_t>(y);
        uint8_t *out = preview.ptr<uint8_t>(y);
        for (int x = 0; x < colour.cols; ++x, in += 3, out += 3) {
            const uint16_t b = cv::saturate_cast<uint16_t>(float(in[0]) * gb);
            const uint16_t r = cv::saturate_cast<uint16_t>(float(in[2]) * gr);
            out[0] = cv::saturate_cast<uint8_t>(float(b) * (1.0f / 256.0f));
            out[1] = cv::saturate_cast<uint8_t>(float(in[1]) * (1.0f / 256.0f));
            out[2] = cv::saturate_cast<uint8_t>(float(r) * (1.0f / 256.0f));
        }
    }
    return LscCaptureResult::Done;
}
