#pragma once
// AWB statistics block and its white-balance decision (STAT_3A_AWB,
// STAT_3A_AWB2). One object per name lives for the process; it carries the
// register-and-state record, the decision's histories and the statistics of the
// last run.
//
// Pieces, each callable alone: the set-up and between-run update (setup.cpp),
// the block measurement (measure.cpp), the decision (decide.cpp, adapt.cpp), the
// text and raw dumps (files.cpp) and the stage flow (flow.cpp).

#include <cstdint>
#include <cstdio>

#include "pipesim/isp_image.h"

namespace pipesim {

constexpr int kAwbLights = 8;
constexpr int kAwbSlots3d = 4;
constexpr int kAwbGridCells = 225;
constexpr int kAwbLumaBins = 32;
constexpr int kAwbNoLight = 7;  // 3-D YUV slot / flagged-light index naming no light

enum AwbXyClass { kXyNormal = 0, kXyBig = 1, kXySmall = 2 };

struct AwbUvPolygon {
  uint16_t u[8];  // sw_rawawb_vertex<k>_u_<j>, 2U units
  uint16_t v[8];  // sw_rawawb_vertex<k>_v_<j>
  uint8_t num;    // vertices, the last equal to the first
  int32_t islope[7];  // sw_rawawb_islope<k>_<j>: du/dv of edge k, 10 fraction bits
};

struct AwbYuvSlot {
  int32_t b_uv, slope_vtcuv, inv_dslope, slope_ydis, b_ydis;
  uint8_t ref_u, ref_v;
  uint16_t dis[6];
  uint8_t th[6];
};

struct AwbXyRange {
  int32_t x0, x1, y0, y1;  // x from x0 to x1, y from y1 up to y0, inclusive
};

struct AwbWindow {
  uint16_t h_offs, v_offs, h_size, v_size;
};

struct AwbExcRange {
  int32_t domain;  // 1 UV, 2 XY
  uint8_t excen, meascen;
  int32_t xu_0, xu_1, yv_0, yv_1;
};

struct AwbLightEntry {
  char name[kAwbLightNameBytes];
  int32_t doorType;
  uint8_t staWeigthSet[16];
  int32_t spatialGain_LV_THSet[2];  // low, high
  float standardGainValue[4];
  uint8_t xyType2Enable;
};

struct LightDecisionEntry {
  float gain[4];
  float prob_total, prob_dis, prob_LV;
  float spatialGain[4];
  float prob_WPNO, staticGainWeight, type2Weight;
};

struct LvNode {
  uint32_t lv;
  LvNode* next;
};

struct GainNode {
  float gain[4];
  GainNode* next;
};

struct RawAwbPara {
  // Statistics block registers.
  int32_t rawBayerPattern;  // 0 rggb, 1 grbg, 2 gbrg, 3 bggr
  int32_t sw_rawawb_blk_measure_mode;
  uint16_t sw_rawawb_r_max, sw_rawawb_r_min, sw_rawawb_g_max, sw_rawawb_g_min, sw_rawawb_b_max,
      sw_rawawb_b_min, sw_rawawb_y_max, sw_rawawb_y_min;
  int16_t rotationYuvMat[3][4];  // no step reads it
  AwbUvPolygon uv[kAwbLights];
  AwbYuvSlot yuv3d[kAwbSlots3d];  // slot 0's ref_u is sw_rawawb_ref_u
  uint16_t sw_rawawb_wt0, sw_rawawb_wt1, sw_rawawb_wt2;
  int16_t mat[9];  // sw_rawawb_mat0_x, mat1_x, mat2_x, mat0_y, mat1_y, mat2_y, three unused
  AwbXyRange nor[kAwbLights], big[kAwbLights], sma[kAwbLights];
  uint8_t sw_rawawb_multiwindow_en;
  AwbWindow multiwindow[kAwbWindows];
  AwbExcRange exc[kAwbExcludeRanges];
  uint8_t sw_rawawb_uv_en, sw_rawawb_xy_en;
  uint16_t sw_rawawb_store_wp_flag_ls_idx[3];
  uint16_t sw_rawawb_3dyuv_ls_idx[kAwbSlots3d];
  uint8_t sw_rawawb_wp_diff_wei_en;
  uint16_t sw_rawawb_wp_diff_weicurve_y[9];
  uint8_t sw_rawawb_wp_diff_weicurve_w[9];
  uint8_t sw_rawawb_wp_hist_xytype;
  uint16_t sw_rawawb_h_offs, sw_rawawb_v_offs, sw_rawawb_h_size, sw_rawawb_v_size;
  uint16_t sw_rawawb_blk_h_size, sw_rawawb_blk_v_size;
  uint8_t sw_rawawb_light_num;

  // Decision parameters.
  uint32_t LVMatrix[16];
  uint32_t LV_TH[4];
  uint32_t WP_TH[2];  // lower, upper
  float proDis_TH[2];
  uint32_t proLV_TH[4];
  AwbLightEntry light[kAwbLights];
  int32_t multiwindowMode;
  float dampStep, dampMin, dampMax;
  int32_t dampHistory;
  float dampVarianceTh;
  float spatialGain_H[4], spatialGain_L[4];
  float temporalDefaultGain[4];
  uint8_t temporalCalGainSetSize;
  uint8_t temporalGainSetWeight[4];
  uint8_t tempWeigth[16];
  uint8_t ca_Enable;
  float ca_TargetGain[4];
  float ca_LACalcFactor;
  int32_t ccmLightCount;
  int32_t ccmGain[kAwbMaxLights][4];
  int32_t ccmCoeff[kAwbMaxLights][2][12];

  // Decision state.
  int32_t WPmode;
  int32_t wpNumValid;
  int32_t WPType;
  int32_t LVType;
  uint32_t LVValue;
  int32_t LVLevel;
  uint8_t effXyType;
  uint8_t effUvType;
  uint8_t holdFlag;
  LightDecisionEntry LightDecision[kAwbLights];
  float df;
  float wbGain[4];
  float prevGain[4];
  float tempGain[4];
  float tempGainWeight;
  uint8_t spaGainEqu2Tem, sgcGainEqu2Tem, clip;
  float wbGainType3[4], wbGainType1[4];
  float wbWeightType3;
  float wbGainTepType1[4];
  float wbGainSgc[4];
  float wbWeightSgc;
  float wbGainSpa[4];
  float wbWeightSpa;
  float caGain[4];
  float caStrength;
  int32_t sgcLightIdx, sgcColorCode;
  int32_t sgcVotes[3];
  int32_t sgcDone;
  LvNode* LvHistory;      // oldest first
  GainNode* GainHistory;  // head node; entries follow it, newest first
};

struct WpSums {
  int64_t wpnum;
  int64_t sum_r, sum_g, sum_b;
  float sum_x, sum_y;
  float sum_gr, sum_gb;
  uint8_t wp_flag[3];
  int32_t wp_hist[kAwbLumaBins];
  int32_t wpnum2;
};

using LightWpStats = WpSums[3];

struct AwbStats {
  LightWpStats light_stats[kAwbLights];
  int32_t wp_total_nor, wp_total_big, wp_total_sma;
  WpSums blk_result[256];
  LightWpStats mw_light_stats[kAwbLights];
  uint8_t* mw_flags;
  WpSums exc_result[kAwbExcludeRanges];
  int32_t wp_weight_hist[kAwbLumaBins];
  int32_t mw_wp_weight_hist[kAwbLumaBins];
};

// Work copies the update reads after the set-up.
struct AwbWork {
  float smallUv[kAwbLights][10];
  uint8_t perfectBin[kAwbLumaBins];
  uint8_t uvRangeSmallEnable;
  uint8_t threeDyuvIllu[kAwbLights];
  AwbYuvSlot lightYuv[kAwbLights];  // each light's 3-D YUV values
  float wpDiffWeiRatioTh[3];
  float wpDiffWeiLvTh[2];
  float weightHighLv[9][3];  // x 255
  float weightLowLv[9][3];
  float enableCountTh;
  int32_t enableLvTh;
  int32_t ds_rate;
};

struct vxisp_stat_3A_awb {
  ImageHeaderCommon hdr;
  RawAwbPara para;
  int32_t pass_count;
  int32_t update_count;
  int32_t chosen_frame;
  int32_t frame_gain_x1024;
  uint32_t frame_exposure_us;  // whole microseconds (1000 when 0)
  AwbWork work;
  AwbStats stats;

  static int processing(void* object, IspImage* in, IspImage* out);
  static void stat3a_FreeLists(RawAwbPara* para);
  static int stat3a_CreateList_stat3a(vxisp_stat_3A_awb* m);
};

// ---------------------------------------------------------------------------
// Set-up and update.

// UV polygon of five vertices from five u then five v values (8-bit units).
void stat3a_build_uv_polygon(const float values[10], AwbUvPolygon* poly);
// Perfect-bin flags of the 32 luma bins.
void stat3a_perfect_bins(const uint8_t knots[9], const uint8_t conf[8], uint8_t flags[kAwbLumaBins]);
// Between-run update from the previous run's statistics and decision.
void stat3a_update(vxisp_stat_3A_awb* m, RawAwbPara* p);
// Converter messages go to sim_log at TR_ERROR while this lives.
struct Stat3aConverterLog {
  Stat3aConverterLog();
  ~Stat3aConverterLog();
  Stat3aConverterLog(const Stat3aConverterLog&) = delete;
  Stat3aConverterLog& operator=(const Stat3aConverterLog&) = delete;
};

// ---------------------------------------------------------------------------
// Measurement.

// Fixed-point log2 of a 4.12 format; bitDepth bounds the highest bit searched.
uint16_t stat3a_lg(uint32_t a, int bitDepth);
// 16 x sqrt(a) from the 53-knot table; 2896 above 32767.
uint16_t stat3a_sqrt_lookup(uint32_t a);
// Piecewise curve of n points with power-of-two spacing; low 8 bits.
uint8_t stat3a_curve(int32_t a, const uint16_t* xs, const uint8_t* ys, int n);

// The UV polygon crossing test of a point (2U, 2V).
bool stat3a_uv_test(const AwbUvPolygon& poly, int32_t U2, int32_t V2);
// The 3-D YUV test of an 8-bit block colour against one slot.
bool stat3a_yuv3d_test(const AwbYuvSlot& slot, int32_t Y8, int32_t U8, int32_t V8);

// Block images of one measurement, in one allocation.
struct AwbBlockImages {
  int bw = 0, bh = 0;
  void* arena = nullptr;
  uint16_t* rgb = nullptr;  // B, G, R per block
  float* ratio_gr = nullptr;
  float* ratio_gb = nullptr;
  uint16_t* yuv = nullptr;  // Y, U, V per block (8-bit values)
  int32_t* xy = nullptr;    // x, y per block
  uint8_t* flags = nullptr; // multi-window flag per block
  ~AwbBlockImages();
  void release();
};

// Files the measurement writes and the names it needs.
struct AwbMeasureFiles {
  int verify = 0;        // VERIFY_MODE
  int saveRgb = 0;       // SAVE_RGB_FLAG
  int saveYuv = 0;       // SAVE_YUV_FLAG
  int saveWhitePoints = 0;  // SAVE_WHITEPOINT_DETECT_FLAG
  int passCount = 0;
  const char* outputFolder = "";
  const char* inputFileName = "";
};

// Measures one plane: 0, or 1 when the window cannot be measured or a block dump
// cannot be created (the statistics are then partial). The plane is only read.
int stat3a_measure(const uint16_t* plane, int width, int height, int bitDepth, int dsRate, const RawAwbPara& p,
                   AwbStats* stats, const AwbMeasureFiles& files, AwbBlockImages* blocks);

// ---------------------------------------------------------------------------
// Decision.

void stat3a_reset_decision(RawAwbPara* p);
void stat3a_calLV(vxisp_stat_3A_awb* m, const uint16_t* yuv, int bw, int bh, RawAwbPara* p);
void stat3a_updateDampFactor(RawAwbPara* p);
void stat3a_calProb_WPNO(const AwbStats& s, RawAwbPara* p, int type);
void stat3a_calProb_Dis(RawAwbPara* p);
void stat3a_calProb_LV(RawAwbPara* p);
void stat3a_calProb_Total(RawAwbPara* p);
void stat3a_normGain(float g[4]);
void stat3a_calGain_Temporal(RawAwbPara* p);
void stat3a_calGain_Sgc(const AwbStats& s, int bitDepth, RawAwbPara* p);
void stat3a_calGain_Spatial(RawAwbPara* p);
void stat3a_calGain_Type1(const AwbStats& s, int bitDepth, RawAwbPara* p);
void stat3a_calGain_Ill(const AwbStats& s, RawAwbPara* p, int type);
void stat3a_calGain_Type3(const AwbStats& s, int updateCount, RawAwbPara* p);
void stat3a_CalWbMode(const AwbStats& s, int bitDepth, int updateCount, RawAwbPara* p);
void stat3a_Decide(vxisp_stat_3A_awb* m, const AwbBlockImages& blocks, int bitDepth);

// Gain history helpers (newest first behind the head).
int stat3a_gain_history_size(const RawAwbPara& p);

// Colour conversions of the single-colour vote and the adaptation.
void rgb_to_xyz(const float rgb[3], float xyz[3]);
void xyz_to_rgb(const float xyz[3], float rgb[3]);
void xyz_to_lab(const float xyz[3], float lab[3]);
void lab_to_lch(const float lab[3], float* c, float* h);

// Chromatic adaptation.
int stat3a_nearestCcmLight(const RawAwbPara& p, const float gains[4]);
void stat3a_getCcm(const RawAwbPara& p, const float gains[4], float M[9], float o[3]);
// False when |det| <= 0.00001.
bool mat3_inverse(const float M[9], float inv[9]);
void cat02_adapt(const float xyz[3], const float src[3], const float dst[3], float La, float out[3],
                 float* oneMinusD);
void stat3a_chromaticAdapt(RawAwbPara* p);

// ---------------------------------------------------------------------------
// Files. Each takes its path; a path that cannot be opened writes nothing.

void stat3a_write_measure_result(const char* path, const vxisp_stat_3A_awb& m);
bool stat3a_write_wp_distribution(const char* path, const AwbStats& s);
void stat3a_writeStrategyResult(const char* path, const vxisp_stat_3A_awb& m);
void stat3a_write_config_c(const char* path, const vxisp_stat_3A_awb& m);
void stat3a_write_out_conf2(const char* path, const vxisp_stat_3A_awb& m);
// Both register dumps of a pass; may raise ds_rate to 8 for a wide window.
void stat3a_dumpConfigC(vxisp_stat_3A_awb* m);
// "<fmt>" into buf; false when the text does not fit.
bool stat3a_path(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ---------------------------------------------------------------------------
// Flow.

// One run on the measured plane; copies it into the output plane.
int stat3a_run(vxisp_stat_3A_awb* m, const uint16_t* plane, uint16_t* outPlane);

}  // namespace pipesim
