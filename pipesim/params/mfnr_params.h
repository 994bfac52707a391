#pragma once
// MFNR: section MFNR read once per input (14 ISO columns and a 4096-entry noise
// table per column), selected every frame for the ISO and the YUV bit depth, and
// converted into the MFNR block of the image header with the luma and chroma
// ratios of the colour correction.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kMfnrIsoColumns = 14;

struct MfnrTuning {
  int32_t back_ref_num;
  int32_t weight_limit_y[kMfnrIsoColumns][kMfnrLumaLevels];
  int32_t weight_limit_uv[kMfnrIsoColumns][kMfnrChromaLevels];
  double ratio_frq[kMfnrIsoColumns][4];
  double luma_w_in_chroma[kMfnrIsoColumns][kMfnrChromaLevels];
  double noise_curve[kMfnrIsoColumns][5];
  double noise_curve_x0[kMfnrIsoColumns];
  double y_noiseprofile[kMfnrIsoColumns][2][kMfnrLumaLevels];
  double y_bfscale[kMfnrIsoColumns][2][kMfnrLumaLevels];
  double y_lumanrpoint[kMfnrIsoColumns][2][6];
  double y_lumanrcurve[kMfnrIsoColumns][2][6];
  double y_denoisestrength[kMfnrIsoColumns][2];
  double y_gfdelta[kMfnrIsoColumns][2][kMfnrLumaLevels][kMfnrKernelCoefs];
  double uv_noiseprofile[kMfnrIsoColumns][2][kMfnrChromaLevels];
  double uv_bfscale[kMfnrIsoColumns][2][kMfnrChromaLevels];
  double uv_lumanrpoint[kMfnrIsoColumns][2][6];
  double uv_lumanrcurve[kMfnrIsoColumns][2][6];
  double uv_denoisestrength[kMfnrIsoColumns][2];
  double uv_gfdelta[kMfnrIsoColumns][2][kMfnrChromaLevels][kMfnrKernelCoefs];
  double gfsigma[kMfnrIsoColumns][kMfnrLumaLevels][kMfnrKernelCoefs];
  double noise_lut[kMfnrIsoColumns][kMfnrNoiseTable];
};

// The per-ISO part of the header block (back_ref_num .. noise_sigma_pos).
using MfnrIsoParams = MfnrRegBlock;

// A version other than "V1" reads its first keys from the second document
// (the main one when there is none); a missing version counts as "V1".
void read_mfnr_params(ParamDoc* mainDoc, ParamDoc* secondDoc, MfnrTuning* tuning);
void select_mfnr_params(const MfnrTuning& tuning, MfnrIsoParams* params, int iso, int bitDepth);
void set_mfnr_regs(ImageHeaderCommon* header, const IspRegs& regs, const MfnrIsoParams& params);
void set_mfnr_uv_ratio(ImageHeaderCommon* header);

// MFNR ISO rule: lower and upper column and the weight t.
struct MfnrIsoWeight {
  int lower, upper;
  double t;
};
MfnrIsoWeight mfnr_iso_weight(int iso);

enum class FixedMode { kNearest, kFloor };
// value x 2^f rounded by the mode, saturated into the 32-bit word; returns the
// stored word read as unsigned over 2^f.
double to_fixed(double value, int fractionBits, int32_t* word, FixedMode mode);
// value x 2^b truncated, limited to 1 - 2^(a+b) .. 2^(a+b) - 1, over 2^b.
double clamp_fixed(double value, int integerBits, int fractionBits);
// Position of (row, col) of a (2r+1)^2 symmetric kernel among its distinct
// coefficients, centre first; -1 when there is none.
int kernel_coef_index(int row, int col, int radius);

}  // namespace pipesim
