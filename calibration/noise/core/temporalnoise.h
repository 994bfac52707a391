#pragma once
// Temporal noise of the green-imbalance calibration: for one ISO at a time, how two frames of a
// static scene differ as a function of the 12-bit level L, fitted as sigma(L) = a + b sqrt(L); at
// the maximum ISO the 13 (slope, intercept) pairs of the ISO ladder, extended upwards by the ISP
// gain's doublings (x sqrt 2 each).
//
// Calling order of a job: a zeroed state; the work record set up (GicCalibFrames);
// alloc_temporal_noise_state; per ISO in ascending order: black levels, current ISO and ladder
// index set, frames loaded, estimate_temporal_noise (which rewrites the frames); coef copied out;
// free_temporal_noise_state. The job owns both on its worker thread.

#include "workrecords.h"

#include <cstdint>
#include <vector>

struct TemporalNoiseState
{
    double coef[kNoiseIsoSlots][2] = {}; // (slope b, intercept a) by ladder position: the result
    int bitDepth = 0;                    // 12
    int levels[kNoiseIsoSlots] = {};     // 65536 once allocated
    std::vector<int64_t> count[kNoiseIsoSlots];
    std::vector<int64_t> sum[kNoiseIsoSlots]; // sums of squared differences, then mean squares
    double fit[kNoiseIsoSlots][2] = {};       // (intercept a, slope b) of each position's fit
};

// The histograms of positions 0 .. the record's maximum-ISO position (at most 12).
void alloc_temporal_noise_state(TemporalNoiseState &state, const GicCalibFrames &buffers);
// Frees every histogram the state holds.
void free_temporal_noise_state(TemporalNoiseState &state, const GicCalibFrames &buffers);
// The current ISO of the record: normalises its frames in place (12 bits, black level, at least 0),
// collects the pairs (N-2, N-1), (N-4, N-3), ... per level of the later frame, fits the root mean
// squares against the root levels with a line into fit[current position] (kept when fewer than two
// levels differ), and at the maximum ISO fills coef.
void estimate_temporal_noise(TemporalNoiseState &state, GicCalibFrames &buffers);
