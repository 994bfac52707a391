#pragma once
// CCM selection: the section CCM read once per input, the illuminant nearest to
// the frame's white-balance gains, and the CTK registers blended from that
// illuminant's two matrices by an ISO-dependent saturation.

#include <cstdint>

#include "param_reader.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kCcmMaxLights = 8;
constexpr int kCcmMaxMatrices = 2 * kCcmMaxLights;
constexpr int kCcmValues = 12;  // regCoeff0..8, regOffsetR/G/B
constexpr int kCcmAlphaSteps = 9;

struct CcmTuning {
  int32_t lightCount;
  int32_t gains[4][kCcmMaxLights];  // R, Gr, Gb, B per illuminant
  char names[kCcmMaxMatrices][kCcmNameBytes];
  float saturation[kCcmMaxMatrices];
  int32_t matrix[kCcmMaxMatrices][kCcmValues];
  float isoGain[kCcmMaxLights][4];  // ISO / 50
  float isoSat[kCcmMaxLights][4];
  int32_t rgb2yuv[3];
  int32_t lowBoundBit;
  int32_t highBoundBit;
  int32_t alphaCurve[kGainCurvePoints];
  float alphaScale[kCcmAlphaSteps];
  int32_t dampEnabled;
  int32_t debugLog;  // set every frame from the AWB debug switch
};

// The digits after a name's last '_' ("D65_100" 100, "A_90.5" 905); none prints
// "can't find saturation in %s\n" and gives 100.
float ccm_saturation_from_name(const char* name);

void read_ccm_params(ParamDoc* doc, CcmTuning* tuning);
// Gains 1024 = 1.0 in the order R, B, Gr, Gb; ties keep the lower index.
void find_nearest_ccm_illuminant(int32_t* out, const CcmTuning* tuning, int32_t r, int32_t b, int32_t gr,
                                 int32_t gb);
void set_ccm_regs(IspRegs* regs, const CcmTuning* tuning, int iso, int index, float damping);

}  // namespace pipesim
