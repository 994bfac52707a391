#pragma once
// GIC: green imbalance correction. At every Gr sample the local Gr/Gb difference
// is measured in a 5x5 window and the Gr sample and its four diagonal Gb
// neighbours move toward each other, unless the window is an edge, a busy
// texture or a difference too large for imbalance. V1 sizes the correction from
// a noise and texture analysis and lists its outliers in ./case.txt; V2 scales
// the half-difference and caps it by the noise.

#include <cstdint>
#include <cstdio>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kGicSqrtPoints = 7;

// Working fields the register step derives from the block (exposure 0).
struct GicWork {
  int16_t busyFloor;
  int16_t regMinGradThr1, regMinGradThr2, regMinGradThrDark1, regMinGradThrDark2;
  int16_t kGrad1, regKGrad2, kGrad1Dark, regKGrad2Dark;
  int16_t gbShift;
  int16_t maxCor1, maxCor2;
  int16_t regDarkThre, regDarkTthreHi, transitionShift;
  int16_t clampLimit;  // per pixel: the last pixel's big limit
  int32_t noiseCurve[kGicNoisePoints];
  int32_t gValueLimit1, gValueLimit2, textureStrength, globalShift, scale1, scale2;
  int16_t defaultStrength;
  int16_t stepShiftLow, stepShiftHigh;
  int32_t grRatioFlag, grRatio, noiseCutEnable, noiseCut[3], edgeEnable;
  int32_t edgeRatioOffset, noiseScale;  // V2
  int16_t sqrtTable[kGicSqrtPoints];
};

struct vxisp_gic {
  ImageHeaderCommon hdr;
  int16_t fixed_regs;  // 0: the register step runs on every call
  int16_t enable;
  GicWork work;
  GicRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Register steps: the working fields from the block, the four order checks with
// their messages and exchanges. V2 takes the second minimum-gradient column and
// its own fields.
void gic_register_step_v1(const GicRegs& regs, GicWork& work);
void gic_register_step_v2(const GicRegs& regs, GicWork& work);

// Cores over one plane of 16-bit samples (handled as signed). caseText, when
// open, receives V1's outlier lines. work.clampLimit is written per pixel (V1).
void gic_v1_kernel(GicWork& work, const int16_t* in, int16_t* out, int width, int height, int pattern,
                   std::FILE* caseText);
void gic_v2_kernel(const GicWork& work, const int16_t* in, int16_t* out, int width, int height, int pattern);

}  // namespace pipesim
