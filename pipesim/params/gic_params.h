#pragma once
// GIC registers: section GIC read once per input into nine ISO columns
// (ISO 50 x 2^k, table column k + 1), then every frame the two columns around
// the ISO blended in sixteenths, scaled to the RAW processing depth and written
// to exposure slot 0 of the GIC block.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kGicColumns = 9;
constexpr int kGicIntFields = 17;
constexpr int kGicFloatFields = 6;

struct GicColumn {
  // min_busy_thre .. min_grad_thr_dark2, in register order.
  int32_t ints[kGicIntFields];
  int32_t sw_edge_en, gr_ration_en, sw_gr_ration, sw_noise_cut_en;
  int32_t sw_noise_coea, sw_noise_coeb, sw_diff_clip;
  int32_t noiseParam_0, noiseParam_1;
  // GValueLimitHi, GValueLimitLo, textureStrength, globalStrength, ScaleHi, ScaleLo.
  float floats[kGicFloatFields];
  float noiseCurve_0, noiseCurve_1;
  float noise_sigma[kGicNoisePoints];
  int16_t noise_luma[kGicNoisePoints];
};

struct GicTuning {
  GicColumn column[kGicColumns];
  int16_t bitDepth;
};

// Fills every field whose cell the page has; missing switches read 0, missing
// noiseCut and noiseParam cells keep the field's value.
void read_gic_params(ParamDoc* mainDoc, GicTuning* tuning);
// The values for the ISO (GIC rule) scaled to tuning.bitDepth.
GicColumn select_gic_params(const GicTuning& tuning, int iso);
void set_gic_regs(GicRegs* regs, const GicTuning& tuning, int iso, int slot);
void set_gic_sqrt_table(GicRegs* regs);

// GIC ISO rule: lower column and weight in sixteenths.
struct GicIsoWeight {
  int lower;
  int w;
};
GicIsoWeight gic_iso_weight(int iso);
// (w (hi - lo) + 16 lo + 8) >> 4 on the low 16 bits of lo and hi.
int32_t gic_blend_int(int32_t lo, int32_t hi, int w);

}  // namespace pipesim
