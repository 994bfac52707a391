#pragma once
// Y_NR registers: section YNR read once per input into nine ISO sets (ISO 50 x
// 2^i), blended every frame by the Y_NR ISO rule and converted into the V1/V2
// fields of YnrRegs. V2 runs the V1 conversion on its own selection, since the
// V2 module reads the same fields.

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
  char version[kVersionTextBytes];
};

struct YnrTuning {
  YnrIsoParams set[kYnrSets];
  char version[kVersionTextBytes];  // empty: no enabled Y_NR row
};

// The Y_NR row must be enabled; "V1" and "V2" are read, any other text but
// "V3" prints "Undefined YNR Version!".
void read_ynr_params(ParamDoc* mainDoc, YnrTuning* tuning, int processingBits);
void select_ynr_params(const YnrTuning& tuning, YnrIsoParams* params, int iso);
void set_ynr_regs(YnrRegs* regs, const YnrIsoParams& params);

// Y_NR ISO rule: lower set (the upper is lower + 1) and weight r.
struct YnrIsoWeight {
  int lower;
  float r;
};
YnrIsoWeight ynr_iso_weight(int iso);

}  // namespace pipesim
