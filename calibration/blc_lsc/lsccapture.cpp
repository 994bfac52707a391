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
    cv::Mat f;
    colour.convertTo(f, CV_32FC3);
    const float gr = gains.at<float>(0, 0);
    const float gb = gains.at<float>(0, 1);
    f.forEach<cv::Vec3f>([gr, gb](cv::Vec3f &p, const int *) {
        p[0] *= gb;
        p[2] *= gr;
    });
    cv::Mat balanced;
    f.convertTo(balanced, CV_16UC3);
    balanced.convertTo(preview, CV_8UC3, 1.0 / 256.0);
    return LscCaptureResult::Done;
}
