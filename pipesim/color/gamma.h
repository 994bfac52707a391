#pragma once
// VXGAMMA: the 45-point gamma curve over every sample of an RGB frame.

#include <cstddef>
#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr size_t kGammaTableSize = 65536;

struct GammaModule {
  ImageHeaderCommon hdr;
  int32_t knots[kGammaPoints];
  int32_t points[kGammaPoints];
  int32_t width, height, bitDepth;
  int32_t gamma_en;  // set to 1 before every run
  VxgammaRegs regs;
};

// The fixed x positions: 0..7, four to an octave from 8, 4096 last.
void gamma_knots(int32_t knots[kGammaPoints]);

// One sample through the curve of the 45 y values.
uint16_t gamma_map_sample(uint16_t c, const int32_t points[kGammaPoints]);

// gamma_map_sample for every 16-bit input.
void gamma_build_table(const int32_t points[kGammaPoints], uint16_t table[kGammaTableSize]);

// Maps count samples of src to dst (which may be src).
void gamma_interp(const uint16_t* src, uint16_t* dst, size_t count, const int32_t points[kGammaPoints]);

int gamma_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
