#pragma once
// LSC: lens shading from a coarse grid of gains per colour channel, interpolated
// bilinearly in single precision; records each pixel's gain.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct vxisp_lsc {
  ImageHeaderCommon hdr;
  int16_t grid_cols;  // working copies of the block's grid counts
  int16_t grid_rows;
  LscRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Shades one plane (16-bit samples, or 32-bit with the 32 form) with the grid
// tables (four planes of gridRows x gridCols gains) and writes every pixel's
// gain into gainPlane. Needs gridCols, gridRows >= 2 and cells at least one
// pixel wide and high (lsc_grid_fits).
bool lsc_grid_fits(int width, int height, int gridCols, int gridRows);
void lsc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                int gridCols, int gridRows, const int32_t* tables, uint16_t* gainPlane);
void lsc_kernel32(const uint32_t* in, uint32_t* out, int width, int height, int pattern, int bitDepth,
                  int gridCols, int gridRows, const int32_t* tables, uint16_t* gainPlane);

}  // namespace pipesim
