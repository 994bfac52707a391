#pragma once
// Bayer NR registers: section BAYERNR read once per input for the version of the
// BAYER_NR PipeLine row, selected every frame on the gain ladder and converted
// into the V1, 2-D and temporal blocks of BayerNrRegs.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kBayerNrIsoColumns = 14;
constexpr int kBayerNrSigmaPoints = 16;

// One ISO row of a table, with the table's own header ISOs (row 0).
struct BayerNrIsoRow {
  int32_t headerIso[kBayerNrIsoColumns];
  float value[kBayerNrIsoColumns];
};

struct BayerNrTuning {
  char version[kVersionTextBytes];
  // V1
  float filtpar[kBayerNrIsoColumns];
  float lulevel[8];
  float luratio[kBayerNrIsoColumns][8];
  float fixw[kBayerNrIsoColumns][4];
  int32_t lamda;
  int32_t gauss_en;
  int32_t rbgain_offs_and_filp[4];
  float edgesoftness;
  float gauss_weight0, gauss_weight1;
  // V2
  int32_t tnr_enable, dnr2d_enable;
  float filter_strength[kBayerNrIsoColumns];
  int32_t filter_sigma_luma[kBayerNrSigmaPoints];
  int32_t filter_sigma[kBayerNrIsoColumns][kBayerNrSigmaPoints];
  float filter_edgesofts[kBayerNrIsoColumns];
  float soft_threshold_ratio[kBayerNrIsoColumns];
  float out_wgt[kBayerNrIsoColumns];
  int32_t tnr_sigma_luma[kBayerNrSigmaPoints];
  int32_t tnr_sigma[kBayerNrIsoColumns][kBayerNrSigmaPoints];
  // V2 rows interpolated by their own header ISOs every frame.
  BayerNrIsoRow gauss_guide, tnr_fltstreng, tnr_softwgt;
};

struct BayerNrIsoParams {
  float filtpar;
  float luratio[8];
  float fixw[4];
  float filter_strength;
  int32_t filter_sigma[kBayerNrSigmaPoints];
  float filter_edgesofts;
  float soft_threshold_ratio;
  float out_wgt;
  int32_t tnr_sigma[kBayerNrSigmaPoints];
};

void read_bayernr_params(ParamDoc* mainDoc, BayerNrTuning* tuning);
void select_bayernr_params(const BayerNrTuning& tuning, BayerNrIsoParams* params, int iso);
void set_bayernr_regs(const ImageHeaderCommon& header, BayerNrRegs* regs, const BayerNrTuning& tuning,
                      const BayerNrIsoParams& params, int iso);

// The gain-ladder value of 14 entries at gain g = ISO / 50 (at least 1); a gain
// above 4096 holds entry 9.
float bayernr_ladder_value(const float entries[kBayerNrIsoColumns], int gain);
// The nine-step ladder of one HDR exposure's own gain (1..256, ends held).
float bayernr_exposure_value(const float entries[kBayerNrIsoColumns], int gain);
// Linear in ISO between the two header ISOs that enclose it; outside them the
// nearest end column.
float bayernr_interp_iso_row(const BayerNrIsoRow& row, int iso);
// 4096 x log2((a + 256) / 256), rounded; a is clamped to -255 .. 2^31 - 257.
int32_t bayernr_log2_fixed(int64_t a);

}  // namespace pipesim
