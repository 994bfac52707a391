/*
 * Defines the plain structs that the section writers are given, sized by the setting, sensor mode
 * and ISO counts at the top. GicConfigData takes values from the document, while
 * SimulatorTuningRecords is created zeroed and shared through a pointer to const. Setting s and
 * sensor mode m select modes[s][m]; inside it BAYERNR and VXUVNR keep one array per value with ISO
 * as the last index, while YNR, MFNR, SHARP and EDGEFILTER keep one struct per ISO in entries.
 */
#pragma once

// The records config.dat is printed from, beside the calibration records of
// the IQ document: the GIC record with its first-generation block, and the
// module tuning records that the writer clears and fills from nothing (every
// value they give is 0). The per-mode records hold one slice per setting and
// sensor mode. Plain structs, cleared as bytes; the large ones live on the heap.
// Qt-free.
#include "calib/calibrecords.h"

#include <cstdint>
#include <type_traits>

// These two counts are also the limits simulator_request_problem tests against, so changing one
// resizes the records and the accepted indices together. 5 settings by 6 sensor modes make 30
// slices per module.
constexpr int kTuningSettings = 5;
constexpr int kTuningSensorModes = 6;
constexpr int kSimIsoColumns = kCalibIsoCount; // 13 ISO entries of a tuning slice
// The request's isoIndex runs to 12, so it must not index an array of this length directly.
constexpr int kSimShortIsoColumns = 9;         // VXDM, CCM alpha scale, GIC, VXDEHAZE

// ---------------------------------------------------------------- GIC

// The GIC block of the first generation, which no reader fills.
struct GicFirstGenerationBlock
{
    float GValueLimitLo[kCalibIsoCount];
    float GValueLimitHi[kCalibIsoCount];
    float textureStrength[kCalibIsoCount];
    float ScaleLo[kCalibIsoCount];
    float ScaleHi[kCalibIsoCount];
    float noise_coea[kCalibIsoCount];
    float noise_coeb[kCalibIsoCount];
    uint8_t edge_en;
    uint8_t noise_cut_en;
};

struct GicConfigData
{
    GicTuningParams v21; // filled by IQGroupFilter::ReadGicFromJsonIQ
    // Stays zero: gathering passes only v21 to the reader, and SimulatorConfigInputs
    // value-initialises the struct.
    GicFirstGenerationBlock firstGeneration;
};

// ---------------------------------------------------------------- BAYERNR

struct BayernrSlice
{
    float iso[kSimIsoColumns];
    float filtPar[kSimIsoColumns];
    float lulevel[8];
    // Row first, ISO last: luRatio[2][12] is the third row at the highest ISO index. The 8 rows
    // match the length of lulevel.
    float luRatio[8][kSimIsoColumns];
    float lamda;
    uint8_t gauss_en;
    float fixw[4][kSimIsoColumns];
    float rgain_offs;
    float rgain_filp;
    float bgain_offs;
    float bgain_filp;
    float edgesoftness;
    float gauss_weight0;
    float gauss_weight1;
    float bil_edge_filter;
    float bil_filtstreng[kSimIsoColumns];
    float bil_edgesofts;
    float bil_softhld_ratio;
    float bil_reg_wgt;
};

struct BayernrTuningRecord
{
    // The setting comes first, then the sensor mode. Swapped, setting 0 with mode 5 would read
    // modes[5][0], one past the last setting.
    BayernrSlice modes[kTuningSettings][kTuningSensorModes];
};

// ---------------------------------------------------------------- VXUVNR

struct VxuvnrSlice
{
    float iso[kSimIsoColumns]; // heads every per-ISO table
    float ratio[kSimIsoColumns];
    float offset[kSimIsoColumns];
    float nonMed1[4];
    float nonBf1[4];
    // Suffixes 1, 2 and 3 mark three groups of tables. The third has no wStep, hStep, mean size or
    // median arrays, so a loop over the groups cannot treat them alike.
    float wStep1[kSimIsoColumns];
    float hStep1[kSimIsoColumns];
    float meansize1[kSimIsoColumns];
    float medRatio1[kSimIsoColumns];
    float medSize1[kSimIsoColumns];
    float isMedIIR1[kSimIsoColumns];
    float sigmaR1[kSimIsoColumns];
    float uvgain1[kSimIsoColumns];
    float bfRatio1[kSimIsoColumns];
    float bfSize1[kSimIsoColumns];
    float sigmaD1[kSimIsoColumns];
    float isRowIIR1[kSimIsoColumns];
    float isYcopy1[kSimIsoColumns];
    float block2_ext[4];
    float nonMed2[4];
    float nonBf2[4];
    float wStep2[kSimIsoColumns];
    float hStep2[kSimIsoColumns];
    float meanSize2[kSimIsoColumns];
    float medRatio2[kSimIsoColumns];
    float medSize2[kSimIsoColumns];
    float isMedIIR2[kSimIsoColumns];
    float sigmaR2[kSimIsoColumns];
    float uvgain2[kSimIsoColumns];
    float bfSize2[kSimIsoColumns];
    float sigmaD2[kSimIsoColumns];
    float bfRatio2[kSimIsoColumns];
    float isRowIIR2[kSimIsoColumns];
    float isYcopy2[kSimIsoColumns];
    float nonBf3[4];
    float sigmaR3[kSimIsoColumns];
    float uvgain3[kSimIsoColumns];
    float bfRatio3[kSimIsoColumns];
    float bfSize3[kSimIsoColumns];
    float sigmaD3[kSimIsoColumns];
    float isRowIIR3[kSimIsoColumns];
    float isYcopy3[kSimIsoColumns];
    // From here on no array has an ISO index: the kernels and luma tables hold one set for the
    // whole slice.
    float kernel_3x3[3];
    float kernel_5x5[5];
    float kernel_9x9[9];
    float kernel_9x9_num;
    float sigma_luma[9];
    float sigma_ratio[9];
    float threshold_luma[9];
    float threshold_thre[9];
};

struct VxuvnrTuningRecord
{
    VxuvnrSlice modes[kTuningSettings][kTuningSensorModes];
};

// ---------------------------------------------------------------- YNR

struct YnrIsoEntry
{
    float iso;
    double sigma_curve[5];
    // Level 1 is index 0, so level 3 is lci[2].
    float lci[4]; // per level 1 to 4
    float lhci[4];
    float hlci[4];
    float hhci[4];
    float lo_lumaPoint[6];
    float lo_ratio[6];
    float lo_directionStrength;
    float lo_bfScale[4];
    float lmerge_ratio;
    float lmerge_bound;
    float lo_denoiseWeight[4];
    float hi_luma[6];
    float hi_ratio[6];
    float hi_bfScale[4];
    float hwith_d[4];
    float hi_denoiseStrength;
    float hi_detailMinAdjDnW;
    float hi_denoiseWeight[4];
    float hi_softThresholdScale[4];
    float hgrad_luma_point[6];
    float hgrad_y[4][6];
};

struct YnrSlice
{
    YnrIsoEntry entries[kSimIsoColumns];
};

struct YnrTuningRecord
{
    YnrSlice modes[kTuningSettings][kTuningSensorModes];
};

// ---------------------------------------------------------------- MFNR

// One ISO entry: the data rows of the 38 tables of the section.
struct MfnrIsoEntry
{
    float iso;
    float weight_limit_y[4];
    float weight_limit_uv[3];
    float ratio_frq[4];
    float luma_w_in_chroma[3];
    double noise_curve[5];
    // A single value kept as an array of 1, like the two denoisestrength fields, so each of the 38
    // tables is a row with a length.
    double noise_curve_x0[1];
    float y_lo_noiseprofile[4];
    float y_hi_noiseprofile[4];
    float y_lo_bfscale[4];
    float y_hi_bfscale[4];
    float y_lumanrpoint[6];
    float y_lumanrcurve[6];
    float y_denoisestrength[1];
    // Level 0 has 6 values and levels 1 to 3 have 3; reading 6 from a level 1 row would run into
    // the next array.
    float y_lo_lvl0_gfdelta[6];
    float y_hi_lvl0_gfdelta[6];
    float y_lo_lvl1_gfdelta[3];
    float y_hi_lvl1_gfdelta[3];
    float y_lo_lvl2_gfdelta[3];
    float y_hi_lvl2_gfdelta[3];
    float y_lo_lvl3_gfdelta[3];
    float y_hi_lvl3_gfdelta[3];
    // The uv profile and scale tables have 3 elements where the y ones have 4, and the uv gfdelta
    // rows stop at level 2 where y goes on to level 3.
    float uv_lo_noiseprofile[3];
    float uv_hi_noiseprofile[3];
    float uv_lo_bfscale[3];
    float uv_hi_bfscale[3];
    float uv_lumanrpoint[6];
    float uv_lumanrcurve[6];
    float uv_denoisestrength[1];
    float uv_lo_lvl0_gfdelta[6];
    float uv_hi_lvl0_gfdelta[6];
    float uv_lo_lvl1_gfdelta[3];
    float uv_hi_lvl1_gfdelta[3];
    float uv_lo_lvl2_gfdelta[3];
    float uv_hi_lvl2_gfdelta[3];
    float lvl0_gfsigma[6];
    float lvl1_gfsigma[3];
    float lvl2_gfsigma[3];
    float lvl3_gfsigma[3];
};

struct MfnrSlice
{
    int32_t max_lvl;
    int32_t max_lvl_uv;
    int32_t back_ref_num;
    MfnrIsoEntry entries[kSimIsoColumns];
};

struct MfnrTuningRecord
{
    // With 4-byte float and 8-byte aligned double, an entry takes 608 bytes, a slice 16 + 13 * 608
    // = 7920, and the 30 slices 237600. Sharing the records by pointer spares that copy for each
    // copy of the inputs.
    MfnrSlice modes[kTuningSettings][kTuningSensorModes];
};

// ---------------------------------------------------------------- SHARP

struct SharpIsoEntry
{
    float iso;
    float lratio;
    float hratio;
    float mf_sharp_ratio;
    float hf_sharp_ratio;
    float luma_sigma[8];
    float pbf_gain;
    float pbf_ratio;
    float pbf_add;
    float mf_clip_pos[8];
    float mf_clip_neg[8];
    float hf_clip[8];
    float mbf_gain;
    float hbf_gain;
    float hbf_ratio;
    float mbf_add;
    float hbf_add;
    float local_sharp_strength;
};

struct SharpSlice
{
    SharpIsoEntry entries[kSimIsoColumns];
};

struct SharpTuningRecord
{
    // Because this lies outside modes, write_sharp_section is given the whole record with s and m,
    // not a single slice.
    float luma_point[8]; // common to every setting
    SharpSlice modes[kTuningSettings][kTuningSensorModes];
};

// ---------------------------------------------------------------- EDGEFILTER

struct EdgefilterIsoEntry
{
    float iso;
    float edge_thed;
    float src_wgt;
    uint8_t alpha_adp_en;
    float local_alpha;
    float global_alpha;
    float noise_clip[8];
    float dog_clip_pos[8];
    float dog_clip_neg[8];
    float dog_alpha[8];
    float direct_filter_coeff[5];
    float dog_kernel[5][5];
};

struct EdgefilterSlice
{
    EdgefilterIsoEntry entries[kSimIsoColumns];
};

struct EdgefilterTuningRecord
{
    float luma_point[8]; // common to every setting
    EdgefilterSlice modes[kTuningSettings][kTuningSensorModes];
};

// ---------------------------------------------------------------- HDR, dehaze

struct HdrModeRecord
{
    // A cleared record holds 0, which is none of these four values.
    int32_t mode; // 17 or 18, 33 or 34 choose the merge mode register
};

// The one HDR tuning record of MERGE and HDRTMO.
struct HdrTuningRecord
{
    float ms_dif;       // MERGE: ms difference
    float lm_dif;       // MERGE: lm difference
    float curve_slope;  // MERGE: slope of the exposure curve e
    float curve_offset; // MERGE: offset of the exposure curve e
    float palpha_0p18;  // HDRTMO
    float palpha_lw0p5;
    float lw_scale;
    float weight_key;
};

struct DehazeTuningRecord
{
    // This record has no modes array: every setting and sensor mode shares it, and
    // write_vxdehaze_section takes neither index.
    float iso[kSimShortIsoColumns];
    // A single value, although it stands between per-ISO arrays.
    float enable;
    uint8_t hist_channel[kSimShortIsoColumns];
    uint8_t hist_para_en[kSimShortIsoColumns];
    // Per ISO column.
    float dc_min_th[kSimShortIsoColumns];
    float dc_max_th[kSimShortIsoColumns];
    float yhist_th[kSimShortIsoColumns];
    float yblk_th[kSimShortIsoColumns];
    float dark_th[kSimShortIsoColumns];
    float bright_min[kSimShortIsoColumns];
    float bright_max[kSimShortIsoColumns];
    float wt_max[kSimShortIsoColumns];
    float air_min[kSimShortIsoColumns];
    float air_max[kSimShortIsoColumns];
    float tmax_base[kSimShortIsoColumns];
    float tmax_off[kSimShortIsoColumns];
    float tmax_max[kSimShortIsoColumns];
    float hist_gratio[kSimShortIsoColumns];
    float hist_th_off[kSimShortIsoColumns];
    float hist_k[kSimShortIsoColumns];
    float hist_min[kSimShortIsoColumns];
    float enhance_value[kSimShortIsoColumns];
    float hist_scale[kSimShortIsoColumns];
    float cfg_wt[kSimShortIsoColumns];
    float cfg_air[kSimShortIsoColumns];
    float cfg_tmax[kSimShortIsoColumns];
    float cfg_gratio[kSimShortIsoColumns];
    float dc_thed[kSimShortIsoColumns];
    float dc_weitcur[kSimShortIsoColumns];
    float air_thed[kSimShortIsoColumns];
    float air_weitcur[kSimShortIsoColumns];
    // One value for every column.
    float enhance_en;
    float stab_fnum;
    float sigma;
    float wt_sigma;
    float air_sigma;
    float tmax_sigma;
    float cfg_alpha;
};

// ---------------------------------------------------------------- all of them

// The nine tuning records of one file, cleared.
struct SimulatorTuningRecords
{
    // Value-initialisation in gather_simulator_inputs zeroes all nine. Give these structs no
    // default member initialisers: one would replace the zero and still pass the assertions below.
    BayernrTuningRecord bayernr;
    HdrModeRecord hdrMode;
    HdrTuningRecord hdr;
    VxuvnrTuningRecord uvnr;
    YnrTuningRecord ynr;
    MfnrTuningRecord mfnr;
    SharpTuningRecord sharp;
    EdgefilterTuningRecord edgefilter;
    DehazeTuningRecord dehaze;
};

// Stops the build when a record gains a member such as std::string or a virtual function. #T puts
// the type into the message, as in "HdrModeRecord is plain".
#define SIM_PLAIN_RECORD(T)                                                                              \
    static_assert(std::is_standard_layout<T>::value && std::is_trivially_copyable<T>::value, #T " is plain")
SIM_PLAIN_RECORD(GicConfigData);
SIM_PLAIN_RECORD(BayernrTuningRecord);
SIM_PLAIN_RECORD(VxuvnrTuningRecord);
SIM_PLAIN_RECORD(YnrTuningRecord);
SIM_PLAIN_RECORD(MfnrTuningRecord);
SIM_PLAIN_RECORD(SharpTuningRecord);
SIM_PLAIN_RECORD(EdgefilterTuningRecord);
SIM_PLAIN_RECORD(HdrModeRecord);
SIM_PLAIN_RECORD(HdrTuningRecord);
SIM_PLAIN_RECORD(DehazeTuningRecord);
// Covers the nine records again as its members, and their slices with them; GicConfigData is not
// among them and needs its own line.
SIM_PLAIN_RECORD(SimulatorTuningRecords);
#undef SIM_PLAIN_RECORD
