#pragma once
// The capture jobs' chains of board steps, one per worker. Each runs on the job's thread with
// the job's run: it connects, drives the board step by step, stops at the first failure (the
// runner then closes the connection and clears the busy handle) and hands a finished capture
// over with CaptureRun::postResult.

#include "capturerun.h"

// One device-status request ("Device is ready!", "Device is busy!" or the unknown code).
void deviceStatusProc(CaptureRun &run);
// RAW captures over the manual plan's gains and times into savePath + "/" + MODULE_NAME_LIST.
void manualCaptureProc(CaptureRun &run);
// Try frames until ROI 1 meets the luma target, then the final RAW capture.
void autoCaptureProc(CaptureRun &run);
// Try frames until ROI 1 and ROI 2 meet the black or white target, then the final capture.
void ynrCaptureProc(CaptureRun &run);
// Online RAW frames with the board's own exposure into savePath.
void onlineRawCaptureProc(CaptureRun &run);
// YUV frames into savePath + "/yuv".
void yuvCaptureProc(CaptureRun &run);
// The files the board recorded itself into savePath + "/DumpRaw/" + time + "/".
void dumpRawWorker(CaptureRun &run);

// The job's members from the snapshot at a RAW capture's start: rawWidth and rawHeight from
// RES_W_TXT and RES_H_TXT, the conversion-gain and light modes, not an online capture.
void prepareRawCapture(CaptureRun &run);
// The online capture's settings: black levels, Bayer order, ISP gain use and gain.
void prepareOnlineCapture(CaptureRun &run);
