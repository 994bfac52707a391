#pragma once
// The rules behind the capture tool's settings panel, without widgets: the multi-frame count a
// frame-count box snaps to, the process-wide memory of the last snapped counts, and the number
// of captures of the manual exposure plan with the field values that count moves.

// What the snapping rules set last; one object for the process, shared by every capture tool
// window (a window opened later goes on from what an earlier one left).
struct CaptureSnapMemory
{
    int manualFrames = 1; // FRAME_NUM_MANUAL
    int autoFrames = 1;   // FRAME_NUM_AUTO
    int ynrFrames = 1;    // FRAME_NUM_YNR
    int ispGain = 1;      // ONLINE_ISP_GAIN

    static CaptureSnapMemory &instance();
    // Back to the start values (tests).
    static void reset();
};

// A multi-frame capture takes 2, 4, 8, 16 or 32 frames. Moving up from `previous` (value above
// it) gives the smallest of them at least value (32 above 32); otherwise the largest at most
// value (2 below 2).
int snapMultiFrameCount(int value, int previous);

// The manual plan's fields as the count reads them.
struct ManualPlanFields
{
    bool step = false; // MANUAL_STEP
    bool twoN = false; // MANUAL_2N
    double gainBegin = 1;
    double gainEnd = 1;
    double gainStep = 1;
    double expBegin = 0.01;
    double expEnd = 0.01;
    double expStep = 0.01;
};

// The count and the values it puts into GAIN_BEGIN, GAIN_END and EXP_BEGIN: with 2^n the gains
// move down to powers of two; a begin above its end comes down to the end. Times are counted in
// whole milliseconds (halves away from zero); a step that rounds to 0 counts the begin once.
struct ManualPlanCount
{
    int gains = 1;
    int times = 1;
    double gainBegin = 1;
    double gainEnd = 1;
    double expBegin = 0.01;
    long long total() const { return static_cast<long long>(gains) * times; }
};
ManualPlanCount countManualPlan(const ManualPlanFields &fields);
