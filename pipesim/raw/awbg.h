#pragma once
// AWBG: multiplies Bayer samples by a white-balance gain per colour channel and
// exposure (1024 = 1.0).

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct vxisp_awbg {
  ImageHeaderCommon hdr;
  int32_t enable;
  int32_t keep_values;         // 0: current_values come from the block every pass
  uint16_t current_values[4];  // gains by channel 0 R, 1 Gr, 2 Gb, 3 B
  AwbgRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// One plane: out = min((gain[channel] x in + 512) >> 10, 2^bitDepth - 1), the
// product in 64 bits. The 32-bit form serves merged frames (format 2).
void awbg_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                 const uint16_t gains[4]);
void awbg_kernel32(const uint32_t* in, uint32_t* out, int width, int height, int pattern, int bitDepth,
                   const uint16_t gains[4]);

}  // namespace pipesim
