#pragma once
// Y_NR registers: section YNR read once per input into nine ISO sets (ISO 50 x
// 2^i), blended every frame by the Y_NR ISO rule and converted into the V1/V2
// or the V3 fields of YnrRegs. V2 runs the V1 conversion on its own selection,
// since the V2 module reads the same fields.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kYnrSets = 9;

// One parameter set. The floats come first so that a blend can walk them.
struct YnrIsoParams {
  float ci_band[4][3];
  float sigma[kYnrCurvePoints];
  float ci_low[4];
  float lo_denoise_weight[4];
  float lo_bf_scale[4];
  float lo_curve_luma[6];
  float lo_curve_ratio[6];
  float lo_merge[2];
  float lo_direction_strength;
  float hi_denoise_weight[4];
  float hi_bf_scale[4];
  float hi_bf_site_sigma[4];
  float hi_curve_luma[6];
  float hi_curve_ratio[6];
  float hi_denoise_strength;
  float hi_soft_threshold_scale[4];
  float aux_gain[7];
  float lsc_gain_ratio_adjust[4];
  float detail_luma_point[6];
  float detail_ratio[3][6];
  float detail_min_adj_dn_w;
  float detail_luma_point4[6];
  float detail_ratio4[6];
  int16_t luma_point[kYnrCurvePoints];
  int16_t aux_offset[7];
  int16_t aux_shift[4];
  int32_t level4_max_gain;
  // V3.
  float v3_ci_low;
  float v3_ci_lh;
  float v3_sigma[kYnrCurvePoints];
  int16_t v3_luma_point[kYnrCurvePoints];
  int32_t rnr_const;
  float rnr_strength[kYnrCurvePoints];
  int32_t module_bypass[5];
  float low_bf[2];
  float low_thred_adj;
  float low_peak_supress;
  float low_edge_adj_thresh;
  float low_center_weight;
  float low_dist_adj;
  float low_weight;
  float low_filt_strength[2];
  float low_bi_weight;
  float base_filter_weight[3];
  float high_thred_adj;
  float high_weight;
  float high_direction_weight[8];
  float hi_min_adj;
  float hi_edge_thed;
  char version[kVersionTextBytes];
};

struct YnrTuning {
  YnrIsoParams set[kYnrSets];
  char version[kVersionTextBytes];  // empty: no enabled Y_NR row
};

// The Y_NR row must be enabled; "V1", "V2" and "V3" are read, any other text
// prints "Undefined YNR Version!".
void read_ynr_params(ParamDoc* mainDoc, YnrTuning* tuning, int processingBits);
void select_ynr_params(const YnrTuning& tuning, YnrIsoParams* params, int iso);
// V3 registers follow the header's image size.
void set_ynr_regs(const ImageHeaderCommon& header, YnrRegs* regs, const YnrIsoParams& params);

// V3 parts, called by the three above for "V3".
void read_ynr_v3_params(ParamDoc* mainDoc, YnrTuning* tuning, int processingBits);
void select_ynr_v3_params(const YnrTuning& tuning, YnrIsoParams* params, int iso);
void set_ynr_v3_regs(const ImageHeaderCommon& header, YnrRegs* regs, const YnrIsoParams& params);

// The set whose ISO is nearest (the lower on a tie; set 8 from 12800 up).
int ynr_nearest_set(int iso);
// Radial normaliser of a width x height image: mantissa x 32 + exponent of 16 / (w^2 + h^2).
int32_t ynr_rnr_norm(int32_t width, int32_t height);
// 3x3 Gaussian of a standard deviation, x256: corner, edge, centre.
void ynr_gauss_kernel(float strength, int32_t out[3]);

// Y_NR ISO rule: lower set (the upper is lower + 1) and weight r.
struct YnrIsoWeight {
  int lower;
  float r;
};
YnrIsoWeight ynr_iso_weight(int iso);

}  // namespace pipesim
