#pragma once
// 3DLUT: every pixel through a 9 x 9 x 9 lookup table per output sample with
// trilinear interpolation.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kLut3dEntries = 729;

struct Lut3dModule {
  ImageHeaderCommon hdr;
  Lut3dRegs regs;
};

// Maps width x height pixels (three samples of `bits`, 10 or more) from in to
// out (which may be in). Without all three tables, or below 10 bits, the
// samples pass through unchanged.
void lut3d_apply(const uint16_t* in, uint16_t* out, int width, int height, int bits, const uint16_t* tableFirst,
                 const uint16_t* tableSecond, const uint16_t* tableThird);

int lut3d_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
