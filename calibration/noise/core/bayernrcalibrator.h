#pragma once
// Bayer NR sigma tables of platforms 0 to 3. One calibrator serves a calibration job: init, one
// calibrate per ISO in ascending order, the results copied out after the maximum ISO, release.
//   platform 0  bayernr_v2_*   over GicCalibFrames       sigma
//   platform 1  bayertnr_v2_*  over BayernrCalibFrames   sigma, lo_sigma, hi_sigma
//   platform 2/3 bayertnr_v23_* over BayertnrCalibFrames sigma, lo_sigma, hi_sigma
// Every calibrate measures the level variances of the current ISO's frame pairs, fits them with a
// degree-6 curve into its slot and appends the fit to curve.dat (and curveds.dat); the one for the
// maximum ISO also samples every slot's curve at the 16 luma points and writes
// bayernr_params.dat (and bayernr_polycoef.dat). The frames are rewritten in place.
//
// Ownership: the calibration job owns the calibrator and the record, on its worker thread. init
// allocates the histograms; release frees them, whatever ISO was reached. Result files go into
// `folder`; a failed write leaves `fileError` set (the first one: path and reason).

#include "calibration/noise/core/leveltransforms.h"
#include "calibration/noise/core/resultfile.h"
#include "workrecords.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int kBayerNrSlots = 13;  // one per ISO ladder step 50 x 2^s
constexpr int kBayerNrPoints = 16; // luma points of a table row
constexpr int kLevelCurveCoefficients = 7;

struct BayerNrCalibrator
{
    int points[kBayerNrPoints] = {}; // 512, 1024, 1536, 2048 .. 14336 (step 1024)
    double sigma[kBayerNrSlots][kBayerNrPoints] = {};
    double lo_sigma[kBayerNrSlots][kBayerNrPoints] = {}; // platforms 1 to 3
    double hi_sigma[kBayerNrSlots][kBayerNrPoints] = {}; // platforms 1 to 3
    double coef[kBayerNrSlots][kLevelCurveCoefficients] = {}; // constant first
    std::vector<int> xdata[kBayerNrSlots];     // fitted levels of each slot (the check-script xdata)
    std::vector<int64_t> ydata[kBayerNrSlots]; // and their variances
    int bitDepth = 0;
    LevelTransform transform; // the log2 table; on platforms 2 and 3 also the trans settings
    int samplePoints[kBayerNrPoints] = {};
    int levels[kBayerNrSlots] = {};
    std::vector<int64_t> count[kBayerNrSlots];
    std::vector<int64_t> sumsq[kBayerNrSlots];
    NoiseResultFile params{"bayernr_params.dat"};
    int levelsReduced[kBayerNrSlots] = {};
    std::vector<int64_t> countReduced[kBayerNrSlots];
    std::vector<int64_t> sumsqReduced[kBayerNrSlots];
    double coef_ds[kBayerNrSlots][kLevelCurveCoefficients] = {};
    int threshold = 0;        // fit threshold of the full-resolution statistics
    int thresholdReduced = 0; // and of the reduced ones
    NoiseResultFile polycoef{"bayernr_polycoef.dat"};

    std::string folder = ".";   // where the result files go
    std::string fileError;      // the first write that failed: path and reason
    NoiseResultFile curve{"curve.dat"};
    NoiseResultFile curveds{"curveds.dat"};
    NoiseResultFile transData{"trans_data.dat"};
    LevelTable levelTable; // the variant's transform over 0..4095, built by init
};

void bayernr_v2_init(BayerNrCalibrator &context, GicCalibFrames &buffers);
int bayernr_v2_calibrate(BayerNrCalibrator &context, GicCalibFrames &buffers);
void bayernr_v2_release(BayerNrCalibrator &context, GicCalibFrames &buffers);

void bayertnr_v2_init(BayerNrCalibrator &context, BayernrCalibFrames &buffers);
int bayertnr_v2_calibrate(BayerNrCalibrator &context, BayernrCalibFrames &buffers);
void bayertnr_v2_release(BayerNrCalibrator &context, BayernrCalibFrames &buffers);

void bayertnr_v23_init(BayerNrCalibrator &context, BayertnrCalibFrames &buffers);
// multiFrame: the odd frame of every pair was averaged through the multi-frame loader's level
// table (trans_table_value) and is only scaled to 14 bits.
int bayertnr_v23_calibrate(BayerNrCalibrator &context, BayertnrCalibFrames &buffers, bool multiFrame);
void bayertnr_v23_release(BayerNrCalibrator &context, BayertnrCalibFrames &buffers);

// The spread limit of a table row, exposed for its tests: the truncated running sum of the 16
// values, and the squeeze of a row whose spread (of the truncated values) exceeds the limit:
// h = (spread - limit) / 2, every value mapped linearly from [min, max] onto [min + h, max - h]
// and rounded half away from zero. True when the row changed.
int sigma_row_running_sum(const double *row);
bool squeeze_sigma_row(double *row, int limit);
