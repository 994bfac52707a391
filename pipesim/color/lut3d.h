#pragma once
// 3DLUT: every pixel through a 9 x 9 x 9 lookup table per output sample with
// trilinear interpolation.

#include <cstdint>

#include "pipesim/color/lut3d_kernel.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct Lut3dModule {
  ImageHeaderCommon hdr;
  Lut3dRegs regs;
};

int lut3d_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
