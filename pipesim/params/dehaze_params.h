#pragma once
// Dehaze registers: section VXDEHAZE read once per input in the layout of the
// VXDEHAZE row's version, its 46 per-ISO rows interpolated every frame along the
// section's own ISO row, then converted in the V1 or V2 layout named by the
// header's VXDEHAZE version.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kDehazeIsoColumns = 14;
constexpr int kDehazeIsoRows = 46;  // dehaze_en .. bi_para, in register order

struct DehazeTuning {
  float iso_idx[kDehazeIsoColumns];
  float perIso[kDehazeIsoRows][kDehazeIsoColumns];
  float dc_bf_h_5x5[25];  // column by column
  float air_bf_h_3x3[9];
  float gaus_h_3x3[9];
  float hist_conv[3][6];  // row by row
  int32_t enh_curve[17];
};

struct DehazeIsoParams {
  float perIso[kDehazeIsoRows];
  float dc_bf_h_5x5[25];
  float air_bf_h_3x3[9];
  float gaus_h_3x3[9];
  float hist_conv[3][6];
  int32_t enh_curve[17];
};

// Returns 1 in every case.
int read_dehaze_params(ParamDoc* mainDoc, DehazeTuning* tuning);
void select_dehaze_params(const DehazeTuning& tuning, DehazeIsoParams* params, int iso);
// Writes nothing unless the header's VXDEHAZE version is exactly "V1" or "V2".
void set_dehaze_regs(const ImageHeaderCommon& header, VxdehazeRegs* regs, const DehazeIsoParams& params);

}  // namespace pipesim
