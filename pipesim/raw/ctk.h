#pragma once
// CTK: colour correction of the RGB frame, a 3 x 3 matrix correction added to
// each pixel with a strength that follows the pixel's luma.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct vxisp_ctk {
  ImageHeaderCommon hdr;
  int32_t enable;
  int32_t ctk_matrix[9];  // working copies from the block
  int32_t ctk_offset[3];
  int32_t ctk_luma_coef[3];
  int32_t curve_constants[3];  // weight bits 10, 10 and curve segments 2^4
  int32_t ctk_curve[34];       // 17 curve points, then 17 unused words
  CtkRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Correction strength (1/1024) of a luma at a bit depth; ramp bits clamped to
// 0..10.
int32_t ctk_strength(int64_t luma, int bitDepth, const CtkRegs& regs);

// RGB pixels (B, G, R samples) from in to out.
void ctk_kernel(const uint16_t* in, uint16_t* out, int width, int height, int bitDepth, const CtkRegs& regs);

}  // namespace pipesim
