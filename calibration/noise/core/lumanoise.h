#pragma once
// Luma noise of the YNR calibration: from two pairs of 8-bit luma images of one ISO (frame 2k a
// single capture A, frame 2k + 1 the mean of several, B), the noise sigma of A per level of B is
// fitted with a degree-4 polynomial in 10-bit units, converted to 12-bit units (the YNR sigma
// curve) and split into a low- and a high-frequency ratio (lci, hci) against the fit. A fit the
// captures cannot support (too few distinct levels, or a curve that leaves the sigma measured
// over the luma measured) gives no curve and names its fault.
//
// fit_luma_noise_curve runs on the calibration job's thread over its own work record; it keeps
// nothing between calls. merge_ynr_results is the YNR record's update from the page's tables.

#include "iqmodel/calib/calibrecords.h"
#include "workrecords.h"

#include <cstdint>
#include <string>
#include <vector>

// Why a fit gives no curve.
enum class LumaFitFault
{
    None,
    TooFewLevels, // fewer distinct luma levels than the fit has coefficients
    NoFit,        // the least-squares fit of the points failed
    NoRatio,      // no smoothed level gave the noise ratios
    LeavesRange,  // over the luma the captures measured, the curve leaves the sigma they measured
};

// A degree-4 fit needs this many distinct luma levels.
constexpr int kLumaFitLevels = 5;

struct YnrFitResult
{
    double curve[5] = {}; // 12-bit sigma curve, coefficient of L^4 first, constant last
    double lci = 0;       // low-frequency ratio
    double hci = 0;       // high-frequency ratio
    // False when the fit has a fault: curve and ratios are then zero, and the merge leaves the
    // ISO's slot alone.
    bool fitted = false;
    LumaFitFault fault = LumaFitFault::TooFewLevels;
    // What the captures measured, for the fault's message. Distinct levels: levels with enough
    // samples, those closer than 1.5 times the noise measured at the lower one counted once (a
    // flat capture spreads over as many levels by its noise alone).
    int distinctLevels = 0;
    double measuredLuma[2] = {};  // lowest and highest level of the points, 12-bit
    double measuredSigma[2] = {}; // lowest and highest sigma of the points, 12-bit
    // LeavesRange: where the converted curve is farthest outside the measured sigma widened by
    // half its highest value on both sides, and its value there (12-bit).
    double strayLuma = 0;
    double straySigma = 0;
};

// Histograms of one ISO's pairs, both pairs accumulated: per level of B (edge-free pixels inside
// the ISO's region of interest) the count, sum and sum of squares of A; per smoothed level of B
// (edge-free pixels anywhere) the count and the sums and sums of squares of the smoothed A and of
// its residual.
struct LumaNoiseHistograms
{
    static constexpr int kLevels = 256;
    static constexpr int kSmoothedLevels = 1024;
    int64_t count[kLevels] = {};
    int64_t sum[kLevels] = {};
    int64_t sumsq[kLevels] = {};
    int64_t smoothedCount[kSmoothedLevels] = {};
    int64_t smoothedSum[kSmoothedLevels] = {};
    int64_t smoothedSumsq[kSmoothedLevels] = {};
    int64_t residualSum[kSmoothedLevels] = {};
    int64_t residualSumsq[kSmoothedLevels] = {};
};

// The histograms of the record's frames (pairs whose two frames are loaded) for its current ladder
// position's regions. Edge map |8 B - sum of its 8 neighbours| < 16 selects the pixels; smoothing
// is (3 x 3 sum + 2) >> 2; neighbours past the border take the nearest edge pixel.
void collect_luma_noise_histograms(const GicCalibFrames &frames, LumaNoiseHistograms &h);

// The fit of one ISO into result; with a log, its record (iso, points, coefficients, fitted
// values, plot line) is appended to it.
void fit_luma_noise_curve(YnrFitResult &result, const GicCalibFrames &frames, std::string *log);

// The 12-bit curve of the 10-bit fit p(x) = c[0] + c[1] x + ... + c[4] x^4:
// (c4 / 64, c3 / 16, c2 / 4, c1, 4 c0), highest power first.
void luma_curve_to_twelve_bit(const double *c, double *curve);

// ---------------------------------------------------------------- ISO slots

// Where each ISO's results go in a 13-entry per-ISO record. The calibrated ISOs are extended by
// `extendSteps` doublings of the last one. Merging (a record that already holds a table)
// overwrites `mergeSlots`; filling a fresh record gives slot j the results of slot
// fillSource[j] (-1: the slot keeps what it holds), walking the ISOs with a cursor so that every
// slot takes the nearest calibrated ISO at or above it and slots above the highest take the
// highest one's. `unplaced` lists the ISOs with no slot in the table, once each.
struct IsoSlotWalk
{
    std::vector<int> isos; // the extended list
    int fillSource[kCalibIsoCount] = {};
    std::vector<int> mergeSlots;
    std::vector<int> unplaced;
};

std::vector<int> extend_iso_list(const std::vector<int> &isos, int extendSteps);
IsoSlotWalk walk_iso_slots(const int *isoTable, const std::vector<int> &isos, int extendSteps);

// The YNR page's tables that the merge reads (by ladder position).
struct YnrPageTables
{
    std::vector<int> isoList; // the loaded ISOs, in the page's order
    bool extendIso = false;
    int extendSteps = 0;
    int isoTable[kCalibIsoCount] = {};
    double sigmaCurves[kCalibIsoCount][5] = {};
    double ciRatios[kCalibIsoCount][2] = {}; // lci, hci
    bool fitted[kCalibIsoCount] = {};        // false: the position's results are not used
};

// Updates the record's iso, sigma curve and lci/hci entries from the tables: merged into the
// positions of the calibrated ISOs when the record already holds a table (iso[0] not 0), else all
// 13 positions filled along the walk. Values are stored as floats; nothing happens without ISOs.
// Returns the walk (its unplaced ISOs are the caller's log lines).
IsoSlotWalk merge_ynr_results(YnrCalibData &record, const YnrPageTables &tables);
