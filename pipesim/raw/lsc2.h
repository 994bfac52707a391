#pragma once
// LSC2: fixed-point lens shading over 16 x 16 sectors symmetric about the image
// centre, the gains inside a sector produced by integer steps from its corners.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kLsc2GridPoints = 17;
constexpr int kLsc2WorkColumns = 18;  // a zero pads every table row

// Sector sizes, gradients and the four padded tables, as 16-bit values.
struct Lsc2Work {
  int16_t colSize[kLsc2Sectors];
  int16_t rowSize[kLsc2Sectors];
  int16_t colGrad[kLsc2Sectors];
  int16_t rowGrad[kLsc2Sectors];
  int16_t table[4][kLsc2GridPoints][kLsc2WorkColumns];  // R, Gr, Gb, B
};

struct vxisp_lsc2 {
  ImageHeaderCommon hdr;
  int32_t enable;
  int16_t grid_rows;  // working copies of the block's grid counts
  int16_t grid_cols;
  Lsc2Work lsc2_work;
  Lsc2Regs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// True when the block's sector sizes tile a width x height image (twice their
// sums, none negative).
bool lsc2_sizes_match(const Lsc2Regs& regs, int width, int height);
// Work tables from the block (grid counts as the block's low 16 bits).
void lsc2_build_work(const Lsc2Regs& regs, Lsc2Work& work);

// Shades one plane with work tables whose sizes match the image. gainPlane
// (when not null) receives each pixel's gain in units of 1/1024. A pattern code
// outside 0..3 uses the R plane for every pixel.
void lsc2_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                 const Lsc2Work& work, uint16_t* gainPlane);
void lsc2_kernel32(const uint32_t* in, uint32_t* out, int width, int height, int pattern, int bitDepth,
                   const Lsc2Work& work, uint16_t* gainPlane);

}  // namespace pipesim
