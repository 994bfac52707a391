#pragma once
// HDR_MERGE: blends two or three RAW exposures (slots 0..2, 16-bit) into one
// merged frame of 32-bit samples with 8 more bits of depth. Exposure-level and
// motion weights of the pairs 0/1 and 1/2 decide each pixel's blend; the blend
// weights are left in the header's merge buffer for the GAIN block.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct vxisp_hdr_merge {
  ImageHeaderCommon hdr;
  int32_t usePreset;  // manual mode; the dispatcher keeps it 0
  HdrRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// The exposure-check lines (warnings, the two "||||" lines) for exposures
// 0..mode (mode limited to 0..2).
void hdr_merge_check_exposures(const HdrRegs& p, const float time[3], const float gain[3]);

// Merges three 16-bit planes with the merge words of the block (bitDepth significant bits) into out. weights
// receives three width x height planes W0, W1, W2 (each at most 1023).
// Returns the mean of the merged samples, truncated.
int hdr_merge_kernel(const HdrRegs& p, const uint16_t* const slots[3], uint32_t* out, int width,
                     int height, int bitDepth, uint16_t* weights);

}  // namespace pipesim
