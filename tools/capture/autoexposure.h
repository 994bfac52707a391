#pragma once
// The exposure searches of the auto and YNR captures and the ROI statistics they measure with.
// A step reads the try frame the job just received, measures it and either accepts the current
// exposure (true) or writes the next one to try (false); a refusal writes time 0 and gain 9999
// (no usable exposure) or gain 0 (no readable frame), which the next exposure record refuses.

#include "capturerun.h"
#include "capturesettings.h"

#include <QVector>

#include <opencv2/core.hpp>

// An ROI mapped from the label to a frame: rows firstRow to endRow - 1, columns likewise.
struct RoiSpan
{
    int firstColumn = 0;
    int endColumn = 0;
    int firstRow = 0;
    int endRow = 0;
    bool empty() const { return endColumn <= firstColumn || endRow <= firstRow; }
};
RoiSpan mapRoiToFrame(const CaptureRoi &roi, int labelWidth, int labelHeight, int frameWidth, int frameHeight);

// Mean (and, when both are asked, minimum and maximum) of a 16-bit frame's samples inside the
// ROI. False when the ROI maps to no sample (outputs untouched).
bool roiLumaStats(const cv::Mat &frame, const CaptureRoi &roi, int labelWidth, int labelHeight, double *mean,
                  double *minimum = nullptr, double *maximum = nullptr);

// The 8-bit mean of the four black levels: (R + Gr + Gb + B) x 16 / 1024.
float blackLevelMean8(const CaptureSettings &settings);

// Candidate exposure times of the auto search in milliseconds: the anti-flicker grid, or every
// whole millisecond of the exposure range.
QVector<double> exposureTimeCandidates(const CaptureSettings &settings);
// Candidate gains: GAIN_RANGE_BEGIN in steps of 0.1 up to GAIN_RANGE_END.
QVector<double> gainCandidates(const CaptureSettings &settings);

// The try frame as a 16-bit matrix, shifted to the top of 16 bits and with the black levels of
// the auto tab taken off per Bayer channel; false when the file cannot be read or holds less
// than one frame.
bool readTryFrame(const QString &path, int width, int height, int bits, const CaptureSettings &settings, cv::Mat *frame);

// The auto-mode step on the newest received file (target on the 8-bit scale, tolerance in
// percent, gain and time in seconds in and out).
bool autoExposureStep(const CaptureSettings &settings, const CaptureJobState &state, CaptureSink &sink, double target,
                      double tolerancePercent, double &gain, double &time);
// The YNR-mode step: the dark and bright ROIs against the black and white targets.
bool ynrExposureStep(const CaptureSettings &settings, const CaptureJobState &state, CaptureSink &sink,
                     double blackTarget, double whiteTarget, double &gain, double &time);
