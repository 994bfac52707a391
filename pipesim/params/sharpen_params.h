#pragma once
// Sharpen registers: sections SHARP (main page), SHARP_V2 and SHARP_V3 (second
// page) read once per input into 14 ISO positions (position k: ISO 50 x 2^k),
// blended every frame by the sharpen ISO rule and converted into the three
// groups of VxsharpenRegs. All three groups are written every frame; the
// module picks the one its PipeLine row names.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kSharpenPositions = 14;

struct SharpenV1Tuning {
  float lratio[kSharpenPositions];
  float hratio[kSharpenPositions];
  float mf_sharp_ratio[kSharpenPositions];
  float hf_sharp_ratio[kSharpenPositions];
  int16_t luma_point[8];
  float luma_sigma[kSharpenPositions][8];
  float pbf_gain[kSharpenPositions];
  float pbf_add[kSharpenPositions];
  float pbf_ratio[kSharpenPositions];
  int16_t mf_clip_pos[kSharpenPositions][8];
  float mf_clip_neg[kSharpenPositions][8];
  float mbf_gain[kSharpenPositions];
  float mbf_add[kSharpenPositions];
  int16_t hf_clip[kSharpenPositions][8];
  float hbf_ratio[kSharpenPositions];
  float hbf_gain[kSharpenPositions];
  float hbf_add[kSharpenPositions];
  int16_t local_sharp_strength[kSharpenPositions];
  int16_t yin_flt_en[kSharpenPositions];
  float sharp_kernel_3x3_0[kSharpenPositions][9];
  float sharp_kernel_3x3_1[kSharpenPositions][9];
  float sharp_kernel_5x5_0[kSharpenPositions][25];
  float sharp_kernel_13x17[kSharpenPositions][13 * 17];
  float sharp_kernel_5x5_1[kSharpenPositions][25];
  float sharp_kernel_3x3_2[kSharpenPositions][9];
};

struct SharpenV1IsoParams {
  float lratio, hratio, mf_sharp_ratio, hf_sharp_ratio;
  int16_t luma_point[8];
  float luma_sigma[8];
  float pbf_gain, pbf_add, pbf_ratio;
  int16_t mf_clip_pos[8];
  float mf_clip_neg[8];
  float mbf_gain, mbf_add;
  int16_t hf_clip[8];
  float hbf_ratio, hbf_gain, hbf_add;
  int16_t local_sharp_strength, yin_flt_en;
  float sharp_kernel_3x3_0[9];
  float sharp_kernel_3x3_1[9];
  float sharp_kernel_5x5_0[25];
  float sharp_kernel_13x17[13 * 17];
  float sharp_kernel_5x5_1[25];
  float sharp_kernel_3x3_2[9];
};

struct SharpenV2Tuning {
  int16_t luma_point[8];
  int16_t luma_sigma[kSharpenPositions][8];
  float pbf_gain[kSharpenPositions];
  float pbf_add[kSharpenPositions];
  float pbf_ratio[kSharpenPositions];
  float lratio[kSharpenPositions];
  float hratio[kSharpenPositions];
  float sharp_ratio[kSharpenPositions];
  int16_t hf_clip[kSharpenPositions][8];
  float hbf_gain[kSharpenPositions];
  float hbf_add[kSharpenPositions];
  float hbf_ratio[kSharpenPositions];
  int16_t local_sharp_strength[kSharpenPositions];
  int16_t sharp_kernel_3x3_0[kSharpenPositions][9];
  int16_t sharp_kernel_3x3_1[kSharpenPositions][9];
  int16_t sharp_kernel_5x5_0[kSharpenPositions][25];
  int16_t sharp_kernel_9x9[kSharpenPositions][81];
};

struct SharpenV2IsoParams {
  int16_t luma_point[8];
  int16_t luma_sigma[8];
  float pbf_gain, pbf_add, pbf_ratio, lratio, hratio, sharp_ratio;
  int16_t hf_clip[8];
  float hbf_gain, hbf_add, hbf_ratio;
  int16_t local_sharp_strength;
  int16_t sharp_kernel_3x3_0[9];
  int16_t sharp_kernel_3x3_1[9];
  int16_t sharp_kernel_5x5_0[25];
  int16_t sharp_kernel_9x9[81];
};

struct SharpenV3Tuning {
  int16_t luma_point[8];
  int16_t luma_sigma[kSharpenPositions][8];
  float pbf_gain[kSharpenPositions];
  float pbf_add[kSharpenPositions];
  float pbf_ratio[kSharpenPositions];
  float gaus_ratio[kSharpenPositions];
  float sharp_ratio[kSharpenPositions];
  int16_t hf_clip[kSharpenPositions][8];
  float bf_gain[kSharpenPositions];
  float bf_add[kSharpenPositions];
  float bf_ratio[kSharpenPositions];
  int16_t local_sharp_strength[kSharpenPositions][8];
  float sharp_strength[3][kSharpenPositions];
  int16_t clip_hf[kSharpenPositions][8];
  int16_t clip_mf[kSharpenPositions][8];
  int16_t clip_lf[kSharpenPositions][8];
  int16_t local_sharp[kSharpenPositions][8];
  int16_t sharp_kernel_3x3_0[kSharpenPositions][9];
  int16_t sharp_kernel_3x3_1[kSharpenPositions][9];
  int16_t sharp_kernel_3x3_2[kSharpenPositions][9];
  int16_t sharp_kernel_3x3_3[kSharpenPositions][9];
  int16_t sharp_kernel_5x5_0[kSharpenPositions][25];
  int16_t sharp_kernel_9x9[kSharpenPositions][81];
};

struct SharpenV3IsoParams {
  int16_t luma_point[8];
  int16_t luma_sigma[8];
  float pbf_gain, pbf_add, pbf_ratio, gaus_ratio, sharp_ratio;
  int16_t hf_clip[8];
  float bf_gain, bf_add, bf_ratio;
  int16_t local_sharp_strength[8];
  float sharp_strength[3];
  int16_t clip_hf[8];
  int16_t clip_mf[8];
  int16_t clip_lf[8];
  int16_t local_sharp[8];
  int16_t sharp_kernel_3x3_0[9];
  int16_t sharp_kernel_3x3_1[9];
  int16_t sharp_kernel_3x3_2[9];
  int16_t sharp_kernel_3x3_3[9];
  int16_t sharp_kernel_5x5_0[25];
  int16_t sharp_kernel_9x9[81];
};

// Made by the driver once per input and not cleared: parts no page fills keep
// what the allocation held.
struct SharpenTuning {
  SharpenV1Tuning v1;
  SharpenV2Tuning v2;
  SharpenV3Tuning v3;
};
struct SharpenIsoParams {
  SharpenV1IsoParams v1;
  SharpenV2IsoParams v2;
  SharpenV3IsoParams v3;
};

// V1 from the main page always; V2 and V3 only when there is a second page.
void read_sharpen_params(ParamDoc* mainDoc, ParamDoc* secondDoc, SharpenTuning* tuning);
void read_sharpen_v1_params(ParamDoc* doc, SharpenV1Tuning* tuning);
void read_sharpen_v2_params(ParamDoc* doc, SharpenV2Tuning* tuning);
void read_sharpen_v3_params(ParamDoc* doc, SharpenV3Tuning* tuning);

// All three versions, every frame.
void select_sharpen_params(const SharpenTuning& tuning, SharpenIsoParams* params, int iso);
void select_sharpen_v1_params(const SharpenV1Tuning& tuning, SharpenV1IsoParams* params, int iso);
void select_sharpen_v2_params(const SharpenV2Tuning& tuning, SharpenV2IsoParams* params, int iso);
void select_sharpen_v3_params(const SharpenV3Tuning& tuning, SharpenV3IsoParams* params, int iso);

void set_sharpen_regs(IspRegs* regs, const SharpenIsoParams& params);
void set_sharpen_v1_regs(IspRegs* regs, const SharpenV1IsoParams& params);
void set_sharpen_v2_regs(IspRegs* regs, const SharpenV2IsoParams& params);
void set_sharpen_v3_regs(IspRegs* regs, const SharpenV3IsoParams& params);

// Sharpen ISO rule: positions lo = k and hi = min(k + 1, 13) of the ladder step
// of the ISO, weight (ISO - 50 x 2^k) / (50 x 2^k), negative below ISO 50.
struct SharpenIsoBlend {
  int lo, hi;
  float w;
};
SharpenIsoBlend sharpen_iso_blend(int iso);

// Inverse-sigma group: s_i = sigma[i] x gain + add; with e the exponent of the
// smallest floor(s_i) (capped at 65536, 0 when below 1) the inverses are
// R(2^(e + base) / s_i). Returns the shift register, e + base - 5.
int32_t sharpen_sigma_group(const float sigma[8], float gain, float add, int base, int32_t inverse[8]);

}  // namespace pipesim
