/*
 * Fits the colour correction of one light and packs what the page shows or saves. fit_ccm_light
 * lays out the patch means, runs fit and then solve on the calibrator, and copies the calibrator's
 * results into a CcmLightResult; when either step fails it returns early with one log line.
 * Results are cloned because the caller uses the same calibrator for the next light.
 */
#include "ccmjob.h"

#include <cstdio>

namespace {

std::string f2(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(v));
    return text;
}

} // namespace

cv::Mat ccm_preview8(const cv::Mat &corrected16)
{
    cv::Mat out;
    // The largest input, 65535, gives 255.996, which rounds to 256 and is then clamped to 255.
    corrected16.convertTo(out, CV_8U, 1.0 / 256.0);
    return out;
}

CcmLightResult fit_ccm_light(CcmCalibrator &calibrator, const CcmJobSettings &settings, const std::string &tag,
                             const ColorInfo &info, const cv::Mat &reference, const cv::Mat &bgr16)
{
    CcmLightResult result;
    // Stored by channel: patch p has R at p, G at 24 + p and B at 48 + p, so patch 5 uses 5, 29
    // and 53.
    float values[72];
    for (int p = 0; p < 24; ++p) {
        values[p] = info.R[p];
        values[24 + p] = info.G[p];
        values[48 + p] = info.B[p];
    }
    const cv::Mat ref = reference.empty() ? settings.targetReference : reference;
    float gains[3] = {settings.wbGains[0], settings.wbGains[1], settings.wbGains[2]};
    // solve works on what fit prepared, so it is skipped when fit fails.
    if (!calibrator.fit(values, ref.clone(), settings.patchWeights.clone(), settings.wbMode, gains,
                        settings.saturation) ||
        !calibrator.solve()) {
        result.log.push_back("->ERROR(CCM): " + tag + " neutral patches or gain unusable.");
        return result;
    }
    result.fitted = true;
    result.matrix = calibrator.ccmMatrix.clone();
    result.wbGain = calibrator.wbGains.row(0).clone();
    result.digitalGain = calibrator.digitalGain;
    result.log.push_back("->INFO(CCM):" + tag + "\n C*ab uncorr: mean =" + f2(calibrator.chromaErrorMean) +
                         "; max = " + f2(calibrator.chromaErrorMax) + "\n E*ab: mean = " +
                         f2(calibrator.deltaEMean) + "; max = " + f2(calibrator.deltaEMax) +
                         "\n saturation = " + f2(calibrator.saturation) + "%");
    if (!bgr16.empty())
        result.preview = ccm_preview8(calibrator.applyWbAndCcm(bgr16, result.matrix));
    result.errorPlot = calibrator.errorPlot.clone();
    if (settings.autoGain)
        result.log.push_back("->INFO(CCM): Auto Gain: " + f2(calibrator.digitalGain));
    // Keep this line last: the job holds back the final log line until the light has been added to
    // the result list.
    result.log.push_back("->INFO(CCM): " + tag + " light source calibration completed.");
    return result;
}
