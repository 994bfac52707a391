#pragma once
// The colour-correction fit of one light source: white-balance gains, a digital gain, a 3 x 3 matrix
// found by random search and the ISP's gamma curve, scored against a 24-patch chart reference, then
// evaluated in CIE L*a*b*, held in a saturation window, scaled by the user's saturation and drawn
// into an a*b* error plot.
//
// Calling order: init once, then fit + solve per light source, release last. One thread at a time;
// the search draws from the calling thread's cv::theRNG(), so the sequence continues across lights.

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

class CcmCalibrator
{
public:
    CcmCalibrator() = default;
    ~CcmCalibrator();
    CcmCalibrator(const CcmCalibrator &) = delete;
    CcmCalibrator &operator=(const CcmCalibrator &) = delete;

    // count 33, 45 or 49 (any count but 45 and 49 takes the 33-point positions); at most 49 values read.
    void init(const float *gammaPoints, int count, bool autoGain, float digitalGain);
    // colorInfo: 72 floats (24 R, 24 G, 24 B) in 16-bit RAW units; reference 24 x 3 float (R, G, B,
    // 0..255); weights 24 floats. false (nothing usable loaded) when a white-balance gain is not a
    // finite number above 0.
    bool fit(const float *colorInfo, const cv::Mat &reference, const cv::Mat &weights, int wbMode,
             const float *wbGainsRGB, int saturationPercent);
    // false when the digital gain is not a finite number above 0 (no matrix is searched).
    bool solve();
    // A corrected copy of a 16-bit B, G, R image: row 0 of wbGains, the ccm and the gamma curve.
    cv::Mat applyWbAndCcm(const cv::Mat &image, const cv::Mat &ccm) const;
    void release();

    cv::Mat ccmMatrix;
    cv::Mat wbGains;
    cv::Mat errorPlot;
    float digitalGain = 1.0f;
    float saturation = 0.0f;
    float chromaErrorMean = 0.0f;
    float chromaErrorMax = 0.0f;
    float deltaEMean = 0.0f;
    float deltaEMax = 0.0f;
    float normChromaErrorMean = 0.0f;
    float normChromaErrorMax = 0.0f;
    float saturationUpper = 110.0f;
    float saturationLower = 95.0f;
    cv::Mat cameraPatches;
    cv::Mat patchWeights;
    cv::Mat referencePatches;
    cv::Mat markerColors;
    cv::Mat refL, refA, refB;
    cv::Mat camL, camA, camB;
    int userSaturation = 100;
    int gammaPointCount = 0;
    int gammaX[49] = {};
    int gammaY[49] = {};
    uint16_t *gammaLut = nullptr;
    bool autoGain = false;

    // Iterations of the last search (115,129 for the fixed step schedule).
    long long searchIterations = 0;
    // The gammaY line init writes to the debug log ("v, v, ..., ").
    std::string gammaLogLine;

    // The pieces, exposed for tests and the benchmark.
    enum class Encoding { Search, Evaluate, Gain };
    double encode(double v, Encoding kind) const;
    cv::Mat randomSearch(const cv::Mat &P, const cv::Mat &R);
    void evaluate(const cv::Mat &M);
    static cv::Mat scaleSaturation(const cv::Mat &M, float s);
    float automaticDigitalGain(const cv::Mat &P) const;
    // Grid index of the plot: trunc(v) - lo inside [lo, hi - 1], else -1.
    static int plotIndex(float v, int lo, int hi);
    static std::string saturationLegend(float saturation);

private:
    void buildPlotBackground();
    void drawReport();

    cv::Mat P_;              // white-balanced, gained camera patches of the last solve (24 x 3 float)
    cv::Mat plotBackground_; // built once per calibrator
};

// The x positions of a gamma curve of count points (49, 45, any other: 33 positions).
void ccm_gamma_positions(int count, int x[49]);
// gammaLut[x] for x = 0..4095 from the curve points.
void ccm_fill_gamma_lut(const int *gammaX, const int *gammaY, int count, uint16_t lut[4096]);
