#pragma once
// Work records of the noise calibrations (green imbalance, Bayer NR, Bayer TNR, Bayer TNR v30):
// the RAW size and depths, the ISO range, up to four full-size frames of 32-bit samples and the
// per-ISO regions. Plain C++ (no Qt, no OpenCV) so the noise numerics can use them alone.
//
// Ownership: the caller owns the record (usually on its stack). A set-up allocates the frame
// buffers with malloc; they belong to the record until its release frees them. Every release
// frees what is set and nulls it, so a record may be released twice or before any set-up.
// One thread at a time: the calibration that owns the record.

#include <cstdint>

constexpr int kNoiseFrames = 4;        // frames per set-up: captures of one ISO
constexpr int kNoiseIsoSlots = 13;     // one per step of the ISO ladder
constexpr int kNoiseRegionValues = 64; // up to 32 (first, last) pairs of columns or rows
constexpr int kNoiseV30Regions = 20;

// Per ISO slot: first region's first and last, second region's first and last.
using NoiseRangeTable = int[kNoiseIsoSlots][4];

// Green imbalance; the YNR page uses one for its 8-bit luma frames.
struct GicCalibFrames
{
    int width = 0;
    int height = 0;
    int rawBits = 0;
    int bayerOrder = 0;
    int outputBits = 0; // 8; the YNR loader reads one byte per sample by it
    int maxIso = 0;
    int minIso = 0;
    int currentIso = 0;
    int ispGain = 0;
    int blackLevel[4] = {}; // R, Gr, Gb, B
    int frameCount = 0;
    int32_t *frames[kNoiseFrames] = {};
    int isoLoaded[kNoiseIsoSlots] = {};
    NoiseRangeTable columnRanges = {};
    NoiseRangeTable rowRanges = {};
    int maxIsoIndex = 0;
    int currentIsoIndex = 0;
};

// Bayer NR v2.
struct BayernrCalibFrames
{
    int width = 0;
    int height = 0;
    int currentIso = 0;
    int ispGain = 0;
    int rawBits = 0;
    int sampleBits = 0; // 8
    int targetBits = 0; // 12
    int bayerOrder = 0;
    int maxIso = 0;
    int minIso = 0;
    int frameCount = 0;
    int blackLevel[4] = {};
    int regionColumns[kNoiseRegionValues] = {};
    int regionRows[kNoiseRegionValues] = {};
    int isoLoaded[kNoiseIsoSlots] = {};
    int32_t *frames[kNoiseFrames] = {};
    int32_t *binnedPlanes[kNoiseFrames] = {};
    // Set-up constants; the calibrator reads the floors and the limit, the others are kept as set.
    int sigmaFloor = 0;         // 87
    int spareParam1 = 0;        // 24
    int hiSigmaFloor = 0;       // 167
    int spareParam3 = 0;        // 38
    int loSigmaSpreadLimit = 0; // 18
    int spareParam5 = 0;        // 48
    NoiseRangeTable columnRanges = {};
    NoiseRangeTable rowRanges = {};
    int minLuma = 0;        // fit threshold of the full-resolution statistics, before the transform
    int minLumaReduced = 0; // and of the reduced ones
    int maxIsoIndex = 0;
    int currentIsoIndex = 0; // set per ISO by the calibration
};

// Bayer TNR v2 and v23.
struct BayertnrCalibFrames
{
    int width = 0;
    int height = 0;
    int currentIso = 0;
    int rawBits = 0;
    int sampleBits = 0; // 8
    int targetBits = 0; // 12
    int bayerOrder = 0;
    // The logarithmic level transform of the v23 statistics.
    int transMaskFlag = 0;    // 0; set: the low four bits of a level are cleared
    int transSpare = 0;       // 0
    int transOffset = 0;      // 256
    int transCap = 0;         // 0xFFFFF
    int transSubtraction = 0; // 0x8000
    int spareLoParam0 = 0;      // 68
    int loSigmaSpreadLimit = 0; // 28
    int spareLoParam2 = 0;      // 68
    int sigmaFloor = 0;         // 87
    int spareParam1 = 0;        // 24
    int hiSigmaFloor = 0;       // 167
    float sigmaSpreadFactor = 0;   // 0.125
    float spareSpreadFactor = 0;   // 0.125
    float hiSigmaSpreadFactor = 0; // 0.125
    int maxIso = 0;
    int minIso = 0;
    int frameCount = 0;
    int blackLevel[4] = {};
    int regionColumns[kNoiseRegionValues] = {};
    int regionRows[kNoiseRegionValues] = {};
    int isoLoaded[kNoiseIsoSlots] = {};
    int32_t *frames[kNoiseFrames] = {};
    int32_t *binnedPlanes[kNoiseFrames] = {};
    NoiseRangeTable columnRanges = {};
    NoiseRangeTable rowRanges = {};
    int minLuma = 0;        // 10
    int minLumaReduced = 0; // 10
    int maxIsoIndex = 0;
    int ispGain = 0;
    int currentIsoIndex = 0; // set per ISO by the calibration
};

// Bayer TNR v30.
struct BayertnrV30CalibFrames
{
    int width = 0;
    int height = 0;
    int currentIso = 0;
    int rawBits = 0;
    int sampleBits = 0; // 8
    int targetBits = 0; // 12
    int calibratorValue = 0;
    int bayerOrder = 0;
    int minLuma = 0;       // 0: fit threshold before the transform
    int spareMinLuma = 0;  // 0
    int logTransform = 0;  // the levels are logarithmic when set
    int transformValues[2] = {};     // 0, 0
    int transOffset = 0;             // 256
    int transSubtraction = 0;        // 2048
    int transCap = 0;                // 0xFFFFF
    int spareParams[2] = {};         // 87, 24
    int defaultSigmaFloor = 0;       // 24: the TNR sigma floor when the data give none
    int secondParams[3] = {};        // 68, 28, 68
    int maxIso = 0;
    int minIso = 0;
    int regionCount = 0;
    int regionColumns[kNoiseRegionValues] = {};
    int regionRows[kNoiseRegionValues] = {};
    int frameCount = 0;
    int32_t *frames[kNoiseFrames] = {};
    int32_t *binnedPlanes[kNoiseFrames] = {};
    int isoLoaded[kNoiseIsoSlots] = {};
    NoiseRangeTable columnRanges = {};
    NoiseRangeTable rowRanges = {};
    int blackLevel[4] = {}; // R, Gr, Gb, B on the 12-bit scale; set per ISO by the calibration
    // Ladder indexes, as in the other records: an off-ladder maximum ISO keeps the slot the
    // ISO-list check gave it instead of its lower neighbour's.
    int maxIsoIndex = 0;
    int currentIsoIndex = 0; // set per ISO by the calibration
};

// What a set-up takes from the RAW options and the page's noise settings.
struct NoiseFrameSettings
{
    int width = 0;
    int height = 0;
    int rawBits = 0;
    int bayerOrder = 0;
    int maxIso = 0;
    int minIso = 0;
    int maxIsoIndex = 0;
    int ispGain = 1; // the page's ISP gain when enabled, else 1
    bool logTransform = false;
};

// Set-ups: release what the record holds, fill the fields the calibrators do not own and allocate
// the frames (and, except for GicCalibFrames, the binned planes) without clearing them. False when
// a size is below 1 or an allocation fails; then the record holds no buffer. Fields only the
// calibrators use are left alone.
bool setup_gic_calib_frames(GicCalibFrames &record, const NoiseFrameSettings &settings);
bool setup_bayernr_calib_frames(BayernrCalibFrames &record, const NoiseFrameSettings &settings);
bool setup_bayertnr_calib_frames(BayertnrCalibFrames &record, const NoiseFrameSettings &settings);
bool setup_bayertnr_v30_calib_frames(BayertnrV30CalibFrames &record, const NoiseFrameSettings &settings);

// Releases: free every buffer that is set and null its pointer.
void free_gic_calib_buffers(GicCalibFrames &record);
void free_bayernr_calib_buffers(BayernrCalibFrames &record);
void free_bayertnr_calib_buffers(BayertnrCalibFrames &record);
void free_bayertnr_v30_calib_buffers(BayertnrV30CalibFrames &record);

// Samples of one frame (width x height) and of one binned plane (((w + 15) / 4) x ((h + 15) / 4));
// 0 when a size is below 1 or the count does not fit in memory.
int64_t noise_frame_samples(int width, int height);
int64_t noise_binned_samples(int width, int height);
