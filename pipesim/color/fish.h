#pragma once
// FISH: fisheye correction of an 8-bit YUV 4:2:0 semi-planar frame through a
// mesh of source positions every 16 columns and 8 rows (7 fraction bits).
// Luma is resampled with a 4 x 4 cubic kernel, chroma bilinearly, in blocks
// of 32 x 32 (or quarters of 16 x 16 when the block's source spreads over 64 or
// more samples).

#include <cstddef>
#include <cstdint>

#include "pipesim/color/geometry_tables.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct FishModule {
  ImageHeaderCommon hdr;
  FishRegs regs;
};

// Cubic weights w(-1), w(0), w(1), w(2) of a fraction 0..127 (in 1/128).
void fish_cubic_weights(int fraction, float weights[4]);

// Remaps the luma plane (width x height) and the chroma plane (width x
// height / 2) of in to out (not the same buffer), low 8 bits of each sample.
// Without a mesh the samples pass through unchanged.
void fish_remap(const uint16_t* in, uint16_t* out, int width, int height, const uint8_t* mesh);

int fish_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
