#pragma once

// Plain calibration records moved between the IQ document and the
// calibration pages. Callers own them and clear them (memset) before a read;
// a reader leaves every member it does not reach as it was. Texts are
// NUL-terminated UTF-8 in fixed arrays.
#include <cstdint>
#include <cstring>
#include <type_traits>

// Entries of a per-ISO table; a normalised list runs 50 x 2^i.
constexpr int kCalibIsoCount = 13;

// ---------------------------------------------------------------- black level

struct BlcBlock
{
    uint8_t enable;
    float iso[kCalibIsoCount];
    float r[kCalibIsoCount];
    float gr[kCalibIsoCount];
    float gb[kCalibIsoCount];
    float b[kCalibIsoCount];
};

struct BlcObBlock
{
    uint8_t enable;
    float iso[kCalibIsoCount];
    float isp_ob_Offset[kCalibIsoCount];
    float isp_ob_preDgain[kCalibIsoCount];
};

// Platforms 1 to 4; callers add the blocks whose enable is set.
struct BlcCalibData
{
    BlcBlock Blc0;
    BlcBlock Blc1;
    BlcObBlock Ob;
};

// Platform 0: the four channel tables of the first generation.
struct BlcCalibDataV21
{
    float r[kCalibIsoCount];
    float gr[kCalibIsoCount];
    float gb[kCalibIsoCount];
    float b[kCalibIsoCount];
};

// ---------------------------------------------------------------- lens shading

constexpr int kLscGridValues = 17 * 17;
constexpr int kLscSectors = 16;

// One table set, also used for one resolution entry (name = resolution name).
struct LscTableEntry
{
    char name[25];
    char resolution[15];
    char illumination[20];
    float vignetting;
    // 16, 10, 15, 15 once sizes are filled; [2] and [3] are the x and y gradient shifts.
    uint16_t layout[4];
    uint16_t LscXGradTbl[kLscSectors];
    uint16_t LscYGradTbl[kLscSectors];
    uint16_t LscXSizeTbl[kLscSectors];
    uint16_t LscYSizeTbl[kLscSectors];
    uint16_t red[kLscGridValues];
    uint16_t greenR[kLscGridValues];
    uint16_t greenB[kLscGridValues];
    uint16_t blue[kLscGridValues];
};

struct LscIlluminantEntry
{
    char name[25];
    float wbGain[2];
    int32_t tableUsedCount;
    char tableUsed[5][25];
    float gains[4];
    float vig[4];
};

constexpr int kLscUseCases = 4;
constexpr int kLscIlluminantsPerCase = 14;
constexpr int kLscMaxTables = 280;

// The whole lens-shading tree. About 0.7 MB: keep it on the heap.
struct LscCalibData
{
    uint8_t valid;  // set to 1 by the reader
    uint8_t enable; // set to 1 by the reader
    uint32_t resolutionCount;
    char resolutionName[4][15];
    int32_t illuminantCount[kLscUseCases];
    LscIlluminantEntry illuminants[kLscUseCases][kLscIlluminantsPerCase];
    int32_t tableCount;
    LscTableEntry tables[kLscMaxTables];
};

// ---------------------------------------------------------------- colour matrix

struct CcmMatrixEntry
{
    char name[25]; // first: readers of the record take the text at its start
    char illumination[20];
    float saturation;
    float ccMatrix[9];
    float ccOffsets[3];
};

struct CcmIlluminantEntry
{
    char name[25]; // first, as in CcmMatrixEntry
    float awbGain[2];
    int32_t matrixUsedCount;
    char matrixUsed[5][25];
    float gains[4];
    float sat[4];
};

constexpr int kCcmMaxIlluminants = 14;
constexpr int kCcmMaxMatrices = 70; // 14 light sources x 5 saturation levels

struct CcmCalibData
{
    int32_t valid;
    uint8_t enable;
    uint8_t damp_enable;
    uint32_t illuminantCount;
    CcmIlluminantEntry illuminants[kCcmMaxIlluminants];
    float rgb2y_para[3];
    float low_bound_pos_bit;
    float y_alpha_curve[17];
    int32_t alphaScaleCount; // -1 when the scale read failed
    float gain[9];
    float scale[9];
    uint32_t matrixCount;
    CcmMatrixEntry matrices[kCcmMaxMatrices];
};

// ---------------------------------------------------------------- debayer, gamma

struct DebayerCalibData
{
    uint8_t enable;
    int8_t filter1[5];
    int8_t filter2[5];
    uint8_t gain_offset;
    uint32_t iso[kCalibIsoCount];
    uint8_t sharp_strength[kCalibIsoCount];
    uint16_t hf_offset[kCalibIsoCount];
    uint8_t offset;
    uint8_t clip_en;
    uint8_t filter_g_en;
    uint8_t filter_c_en;
    uint8_t thed0;
    uint8_t thed1;
    uint8_t dist_scale;
    uint8_t cnr_strength;
    uint8_t shift_num;
};

constexpr int kGammaMaxPoints = 49;

struct GammaCurveData
{
    float reserved; // not set by the reader
    int32_t pointCount;
    float points[kGammaMaxPoints];
};

// ---------------------------------------------------------------- GIC

// One value per ISO column of the GicData arrays, named after their keys.
struct GicCalibData
{
    float ISO[kCalibIsoCount];
    float min_busy_thre[kCalibIsoCount];
    float min_grad_thr1[kCalibIsoCount];
    float min_grad_thr2[kCalibIsoCount];
    float k_grad1[kCalibIsoCount];
    float k_grad2[kCalibIsoCount];
    float gb_thre[kCalibIsoCount];
    float maxCorV[kCalibIsoCount];
    float maxCorVboth[kCalibIsoCount];
    float dark_thre[kCalibIsoCount];
    float dark_threHi[kCalibIsoCount];
    float k_grad1_dark[kCalibIsoCount];
    float k_grad2_dark[kCalibIsoCount];
    float min_grad_thr_dark1[kCalibIsoCount];
    float min_grad_thr_dark2[kCalibIsoCount];
    float noiseCurve_0[kCalibIsoCount];
    float noiseCurve_1[kCalibIsoCount];
    float NoiseScale[kCalibIsoCount];
    float NoiseBase[kCalibIsoCount];
    float globalStrength[kCalibIsoCount];
    float diff_clip[kCalibIsoCount];
};

struct GicTuningParams
{
    uint8_t enable;
    uint8_t gr_ration;
    GicCalibData calib;
};

// ---------------------------------------------------------------- LDCH

struct LdchCalibData
{
    uint8_t enable; // not written
    char meshfile[256];
    int32_t correct_level;
    int32_t correct_level_max;
    double light_center[2];
    double coefficient[4];
};

// ---------------------------------------------------------------- noise

constexpr int kNoiseLumaPoints = 16;

struct BayernrCalibData
{
    float iso[kCalibIsoCount];
    int32_t lumapoint[kNoiseLumaPoints]; // one set for every ISO entry
    int32_t sigma[kCalibIsoCount][kNoiseLumaPoints];
};

struct BlcRefEntry
{
    float iso;
    float r;
    float gr;
    float gb;
    float b;
};

struct BayertnrCalibData
{
    float iso[kCalibIsoCount];
    int32_t lumapoint[kNoiseLumaPoints]; // serves lumapoint and lumapoint2
    int32_t sigma[kCalibIsoCount][kNoiseLumaPoints];
    int32_t lo_sigma[kCalibIsoCount][kNoiseLumaPoints];
    int32_t hi_sigma[kCalibIsoCount][kNoiseLumaPoints];
    BlcRefEntry blc_ref[kCalibIsoCount];
};

struct BayertnrV30IsoEntry
{
    float iso;
    int32_t tnr_luma2sigma_idx[20];
    int32_t tnr_luma2sigma_val[20];
    int32_t spnr_luma2sigma_idx[16];
    int32_t spnr_curluma2sigma_val[16];
    int32_t spnr_preluma2sigma_val[16];
};

struct BayertnrV30CalibData
{
    BayertnrV30IsoEntry entries[kCalibIsoCount];
};

struct YnrCalibData
{
    float iso[kCalibIsoCount];
    float ci[2][kCalibIsoCount]; // row 0 low, row 1 high
    float sigma_curve[kCalibIsoCount][5]; // fourth power first, constant last
};

// ---------------------------------------------------------------- simulator pipeline

// One row of the simulator's pipeline table; a table is kPipelineRows rows,
// cleared to zero before it is filled (an unfilled row stays all zero).
constexpr int kPipelineRows = 26;

struct PipelineRow
{
    char module[16];  // NUL-terminated, at most 15 characters
    uint8_t enable;
    char version[16]; // NUL-terminated, at most 15 characters
    uint8_t dbgpng;
    uint8_t dbgyuv;
};

// Fills row `index` of a kPipelineRows table; texts longer than 15 characters
// are cut, an index outside the table changes nothing.
inline void fill_pipeline_row(PipelineRow *rows, int index, const char *module, uint8_t enable,
                              const char *version, uint8_t dbgpng, uint8_t dbgyuv)
{
    if (!rows || index < 0 || index >= kPipelineRows)
        return;
    PipelineRow &row = rows[index];
    std::memset(&row, 0, sizeof row);
    if (module)
        std::strncpy(row.module, module, sizeof row.module - 1);
    if (version)
        std::strncpy(row.version, version, sizeof row.version - 1);
    row.enable = enable;
    row.dbgpng = dbgpng;
    row.dbgyuv = dbgyuv;
}

#include "calib/awbrecords.h"

// Callers clear and copy the records as bytes.
#define IQ_CALIB_PLAIN_RECORD(T)                                                                         \
    static_assert(std::is_standard_layout<T>::value && std::is_trivially_copyable<T>::value, #T " is plain")
IQ_CALIB_PLAIN_RECORD(BlcCalibData);
IQ_CALIB_PLAIN_RECORD(BlcCalibDataV21);
IQ_CALIB_PLAIN_RECORD(LscTableEntry);
IQ_CALIB_PLAIN_RECORD(LscIlluminantEntry);
IQ_CALIB_PLAIN_RECORD(LscCalibData);
IQ_CALIB_PLAIN_RECORD(CcmMatrixEntry);
IQ_CALIB_PLAIN_RECORD(CcmIlluminantEntry);
IQ_CALIB_PLAIN_RECORD(CcmCalibData);
IQ_CALIB_PLAIN_RECORD(DebayerCalibData);
IQ_CALIB_PLAIN_RECORD(GammaCurveData);
IQ_CALIB_PLAIN_RECORD(GicTuningParams);
IQ_CALIB_PLAIN_RECORD(LdchCalibData);
IQ_CALIB_PLAIN_RECORD(BayernrCalibData);
IQ_CALIB_PLAIN_RECORD(BayertnrCalibData);
IQ_CALIB_PLAIN_RECORD(BayertnrV30CalibData);
IQ_CALIB_PLAIN_RECORD(YnrCalibData);
IQ_CALIB_PLAIN_RECORD(PipelineRow);
IQ_CALIB_PLAIN_RECORD(AwbCalibDataV21);
IQ_CALIB_PLAIN_RECORD(AwbCalibDataV32);
#undef IQ_CALIB_PLAIN_RECORD
