#pragma once
// One flat-field capture through the LSC calibration: black-level subtraction, the OTP correction,
// plane split and filters, the calibrator's tables; then the capture corrected with its own tables,
// its centre white balance and the 8-bit preview. The LSC page runs it per light, the trial and the
// benchmark call it alone. No widgets; GUI thread or any other.

#include "lsccalibrator.h"

#include <opencv2/core.hpp>

#include <vector>

struct LscCaptureSettings
{
    int width = 0;
    int height = 0;
    int bits = 0;
    int bayer = 0;
    int black[4] = {0, 0, 0, 0}; // R, Gr, Gb, B in 16-bit units
    int filter = 1;              // 1: median twice; otherwise Gaussian once
    // Applied first when set, on the uniform sectors of the image.
    const LscGainTables *otpTables = nullptr;
};

enum class LscCaptureResult
{
    Done,
    DoesNotFit, // the capture is not of the settings' size, or tables do not fit it
};

// The light's tables (their own data) from one capture of the settings' size (16-bit, samples at the
// top of 16 bits). work receives the black-corrected (and OTP-corrected) mosaic.
LscCaptureResult lsc_tables_of_capture(const cv::Mat &raw, const LscCaptureSettings &settings,
                                       LscCalibrator &calibrator, LscGainTables &tables, cv::Mat &work);

// The work mosaic corrected with the tables on the given sectors, demosaiced (B, G, R), its centre
// gains (1 x 2 float: G/R, G/B) and the white-balanced 8-bit preview (B, G, R).
LscCaptureResult lsc_preview_of_capture(const cv::Mat &work, const LscCaptureSettings &settings,
                                        const LscGainTables &tables, const int xSizes[16], const int ySizes[16],
                                        cv::Mat &gains, cv::Mat &preview);

// Two 5 x 5 median passes (edges replicated) over each of the four planes, as filter_bayer_planes
// method 1 twice, by bands of rows on OpenCV's pool; out gets new planes. With `rows`, only those
// rows of each plane are computed (each from the 9 input rows around it) and the others of out are
// left unset.
void lsc_median_twice(const cv::Mat planes[4], cv::Mat out[4], const std::vector<int> *rows = nullptr);
