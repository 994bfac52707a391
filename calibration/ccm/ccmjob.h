#pragma once
// One light source of the CCM calibration job, without Qt: the fit with the page's settings, the
// matrix and gains, the corrected preview, the error plot and the log lines. The job (a worker of
// the calibration window) runs it per tag on copies of the page's inputs.

#include "ccmcalibrator.h"
#include "colorinfo.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

struct CcmJobSettings
{
    cv::Mat targetReference;    // 24 x 3 float, R, G, B, 0..255
    cv::Mat patchWeights;       // 24 floats
    float gammaPoints[49] = {};
    int gammaPointCount = 49;
    int wbMode = 0;             // 1 manual gains, else automatic
    float wbGains[3] = {1.0f, 1.0f, 1.0f};
    int saturation = 100;
    bool autoGain = true;
    float digitalGain = 1.0f;
};

struct CcmLightResult
{
    bool fitted = false;        // false: neutral patches or gain unusable, nothing else set
    cv::Mat matrix;             // 3 x 3 float
    cv::Mat wbGain;             // 1 x 3 float, R, G, B
    cv::Mat preview;            // 8-bit B, G, R (empty without an image)
    cv::Mat errorPlot;          // 8-bit B, G, R
    float digitalGain = 1.0f;
    std::vector<std::string> log; // lines for the calibration log, in order
};

// The calibrator must be init'ed with the settings' curve and gains. bgr16: the demosaiced chart
// image (16-bit B, G, R) or empty; reference: the tag's own or empty for the target reference.
CcmLightResult fit_ccm_light(CcmCalibrator &calibrator, const CcmJobSettings &settings, const std::string &tag,
                             const ColorInfo &info, const cv::Mat &reference, const cv::Mat &bgr16);

// The 8-bit preview of a corrected 16-bit image (divided by 256, rounded to even, saturated).
cv::Mat ccm_preview8(const cv::Mat &corrected16);
