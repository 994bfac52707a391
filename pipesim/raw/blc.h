#pragma once
// BLC: subtracts a black level per colour channel and exposure from Bayer samples.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct vxisp_blc {
  ImageHeaderCommon hdr;
  int32_t enable;
  int32_t keep_values;         // 0: current_values come from the block every pass
  uint16_t current_values[4];  // by channel 0 R, 1 Gr, 2 Gb, 3 B
  BlcRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// One plane: out = clamp(in - level[channel], 0, 2^bitDepth - 1). in and out
// may be the same plane.
void blc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                const uint16_t levels[4]);

}  // namespace pipesim
