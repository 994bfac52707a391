#pragma once
// Bayer TNR luma-to-sigma tables of platform 4 (bayertnr_v30). One calibrator serves a calibration
// job: bayertnr_v30_init, one bayertnr_v30_calibrate per ISO in ascending order, the tables copied
// out after the maximum ISO, bayertnr_v30_release. Levels are the black-level corrected 12-bit
// samples, or their logarithm (v30_transform) when the record's logTransform is set. Every
// calibrate fits the level variances of its slot and appends the fit to curve.dat; the one for the
// maximum ISO builds the TNR sigma at 20 luma index points and the spatial-NR sigma (current and
// previous frame) at 16, and writes bayernr_params.dat and bayernr_polycoef.dat.
//
// Slots are the record's ladder indexes (currentIsoIndex, maxIsoIndex), as in the other variants,
// so an off-ladder maximum ISO keeps the slot the ISO-list check gave it.
// Ownership: the job owns calibrator and record on its worker thread; release frees the histograms
// and ends both result streams whatever ISO was reached.

#include "calibration/noise/core/leveltransforms.h"
#include "calibration/noise/core/resultfile.h"
#include "workrecords.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kV30Slots = 14;        // slots 0 .. 12 used
constexpr int kTnrIndexPoints = 20;  // luma index points of the TNR table
constexpr int kSpnrIndexPoints = 16; // and of the spatial-NR tables

struct BayerTnrV30Calibrator
{
    int bitDepth = 0;
    V30LevelTransform transform;
    int levels[kV30Slots] = {};
    std::vector<int64_t> count[kV30Slots];
    std::vector<int64_t> sumsq[kV30Slots];
    double coef[kV30Slots][7] = {}; // constant first
    double hi[kV30Slots][kTnrIndexPoints] = {};
    int threshold = 0; // fit threshold: the transform of the record's minimum luma
    NoiseResultFile params{"bayernr_params.dat"};
    NoiseResultFile polycoef{"bayernr_polycoef.dat"};
    int tnr_idx[kTnrIndexPoints] = {};
    int tnr_val[kV30Slots][kTnrIndexPoints] = {};
    int spnr_idx[kSpnrIndexPoints] = {};
    int spnr_cur[kV30Slots][kSpnrIndexPoints] = {};
    int spnr_pre[kV30Slots][kSpnrIndexPoints] = {};
    float cur_factor = 0;
    float pre_factor = 0;
    std::vector<int> xdata[13];
    std::vector<int64_t> ydata[13];

    std::string folder = "."; // where the result files go
    std::string fileError;    // the first write that failed: path and reason
    NoiseResultFile curve{"curve.dat"};
    LevelTable levelTable; // the transform over 0..4095, built by init
};

void bayertnr_v30_init(BayerTnrV30Calibrator &context, BayertnrV30CalibFrames &buffers);
int bayertnr_v30_calibrate(BayerTnrV30Calibrator &context, BayertnrV30CalibFrames &buffers);
void bayertnr_v30_release(BayerTnrV30Calibrator &context, BayertnrV30CalibFrames &buffers);

// The luma index points of init for a transform (its switch chooses the domain): 20 TNR points
// and 16 spatial-NR points.
void v30_index_points(const V30LevelTransform &transform, int *tnrIdx, int *spnrIdx);

// y at v on the polyline through (x[i], y[i]), i < 20, in integers: with i the first point above
// v, y[0] when that is the first, y[19] when there is none, else linear between i - 1 and i,
// truncating.
int interp_luma2sigma(const int *x, const int *y, int v);
