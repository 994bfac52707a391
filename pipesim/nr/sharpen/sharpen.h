#pragma once
// VXSHARPEN: luma sharpening of a YUV frame in three versions. V1 and V2 work
// on the luma at 8-bit precision (a pre-filter, then detail bands gained by the
// local detail activity), V3 at 10-bit precision (pre-filter, low-pass/detail
// split, guided detail filter, weighted detail). Chroma passes through.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

// The frame a version works on: the luma plane of the input slot and of the
// output slot (width x height samples with `bits` significant bits).
struct SharpenFrame {
  const uint16_t* in;
  uint16_t* out;
  int width, height;
  int bits;     // sample depth
  int yuvBits;  // YUV bit depth, for the processing depth of V1 and V2
};

// Processing depth of V1 and V2: min(YUV bit depth, 8) as unsigned numbers.
int sharpen_depth(int yuvBits);

// Each writes the output luma; V1 and V2 return false (nothing written) for
// frames of fewer than 8 bits.
bool sharpen_v1(const SharpenV1Regs& regs, const SharpenFrame& frame);
bool sharpen_v2(const SharpenV2Regs& regs, const SharpenFrame& frame);
void sharpen_v3(const SharpenV3Regs& regs, const SharpenFrame& frame);

// Expanded sparse windows: V1's 13 x 17 mid-frequency kernel and mask, V2's
// 9 x 9 high-frequency kernel and mask.
void sharpen_v1_mbf_kernel(const int32_t fields[12], int16_t kernel[13 * 17], int16_t mask[13 * 17]);
void sharpen_v2_hbf_kernel(const int32_t fields[9], int16_t kernel[81], int16_t mask[81]);

struct VxsharpenModule {
  ImageHeaderCommon hdr;
  int32_t enable;  // set before every run
  VxsharpenRegs regs;
};

int sharpen_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
