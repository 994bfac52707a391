#pragma once
// Edge filter registers: section EDGEFILTER read once per input into 14 ISO
// slots (slot k: ISO 50 x 2^k), blended every frame by the edge ISO rule and
// converted into VxedgefilterRegs, with the sharpen V1 luma points of the same
// frame.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kEdgeFilterSlots = 14;

// The five kernels, in register order: 3x3_0, direct filter, 5x5_0, 3x3_1, DoG.
struct EdgeFilterKernels {
  float edge_kernel_3x3_0[9];
  float direct_filter_coeff[25];
  float edge_kernel_5x5_0[25];
  float edge_kernel_3x3_1[9];
  float dog_kernel[25];
};

struct EdgeFilterTuning {
  int16_t avg_en[kEdgeFilterSlots];
  int16_t edge_thed[kEdgeFilterSlots];
  float fixed_weight[kEdgeFilterSlots];
  float src_wgt[kEdgeFilterSlots];
  int16_t alpha_adp_en[kEdgeFilterSlots];
  float local_alpha[kEdgeFilterSlots];
  float global_alpha[kEdgeFilterSlots];
  int16_t noise_clip[kEdgeFilterSlots][8];
  int16_t dog_clip_pos[kEdgeFilterSlots][8];
  int16_t dog_clip_neg[kEdgeFilterSlots][8];
  float dog_alpha[kEdgeFilterSlots][8];
  EdgeFilterKernels kernels[kEdgeFilterSlots];
};

struct EdgeFilterIsoParams {
  int16_t avg_en;
  int16_t edge_thed;
  float fixed_weight;
  float src_wgt;
  int16_t alpha_adp_en;
  float local_alpha;
  float global_alpha;
  int16_t noise_clip[8];
  int16_t dog_clip_pos[8];
  int16_t dog_clip_neg[8];
  float dog_alpha[8];
  EdgeFilterKernels kernels;
};

// Columns whose ISO header gives no slot in 0..13 store nothing (the two
// kernel tables keep slot c - 1); unfilled slots keep what the record held.
void read_edgefilter_params(ParamDoc* mainDoc, EdgeFilterTuning* tuning);
void select_edgefilter_params(const EdgeFilterTuning& tuning, EdgeFilterIsoParams* params, int iso);
// Writes every edge filter register; the luma points are copied from the
// sharpen V1 registers already in `regs`.
void set_edgefilter_regs(IspRegs* regs, const EdgeFilterIsoParams& params, int sharpenInPipeline);

// Slot of an ISO header value: log2(h / 50) truncated, or -1 when h is below 50
// or gives a slot above 13 (a missing header among them).
int sharpen_iso_slot(double header);
// Single-precision product v x s rounded half away from zero, low 16 bits signed.
int32_t q16(float value, float scale);
// The taps of a symmetric kernel of `size` elements, q16(tap, scale) in the
// order of `taps`; the first (the centre) is then corrected so that the
// fixed-point kernel keeps the float kernel's sum.
void write_kernel_taps(const float* kernel, int size, float scale, const int* taps, int count, int32_t* out);

}  // namespace pipesim
