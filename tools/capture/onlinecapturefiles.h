#pragma once
// The online capture's rules without widgets: the ISP gain's snapping to powers of two, the
// items of the black-level ISO list, and the multi-frame averaging that runs as the online
// job's file step on the job's thread, before the files are loaded in the GUI thread.

#include "capturerun.h"

#include <QString>

#include <atomic>
#include <memory>

// The ISP gain a typed value moves to from the previous gain: up (value above previous) to the
// first of 1, 2, 4, ..., 128 that is not below the value, down to the first of 128, 64, ..., 1
// that is not above it. False when nothing changes (value equal to previous, or no such power).
bool snapOnlineIspGain(double value, int previous, double *snapped);

// The item of one ISO of the black-level list: ISO / 50 rounded (halves away from zero) + "x".
QString blcIsoItemText(float iso);

// The averaged frame's name: the kept frame's file name with every "single" turned into
// "multiple" (the folder stays as it is).
QString multiFrameName(const QString &keptName);

// The averaging of an online multi-frame capture (ONLINE_MULTI_FRAME_ON_OFF set and VXRawV2 off
// in the job's snapshot; nothing for no names). Every file must be a plain frame of
// rawWidth x rawHeight 16-bit samples; otherwise one line and the files stay as captured. The
// average (sums divided by the count in single precision, halves to even) is written whole under
// multiFrameName of the middle file (index count / 2) through the atomic writer; only then are
// the other frames deleted, and the post's names become the middle file and the average. On a
// failure (a line each) or a stop, every frame stays and the names are unchanged.
void averageOnlineFrames(CapturePost &post, const CaptureSettings &settings, CaptureSink &sink,
                         const std::atomic<bool> *stop = nullptr);

// The online job's file step: averageOnlineFrames, stopping between two files once *stop is set.
CaptureFileStep onlineCaptureFileStep(std::shared_ptr<const std::atomic<bool>> stop);
