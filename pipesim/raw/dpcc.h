#pragma once
// DPCC: defect pixel correction. Every Bayer sample is judged on a 5 x 5 window
// streamed in raster order; defective ones are replaced by a rank-order value of
// their same-colour neighbours. The parameters come from built-in presets.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

constexpr int kDpccParamWords = 64;

struct vxisp_dpcc {
  ImageHeaderCommon hdr;
  int32_t DpccParams[kDpccParamWords];
  int32_t enable;
  int32_t fixed_mode;  // 0: the preset step runs for every frame
  DpcRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Writes the preset chosen by sw_dpcc_mode (2 -> 0x8002, 3 -> 0x8003, any other
// -> 0x8000) into the record; words a preset does not name keep their values.
void dpcc_apply_preset(int32_t params[kDpccParamWords], int32_t swDpccMode);

// The value to output for one sample from its 5 x 5 window (rows top to bottom).
// Methods 3 and 4, the fixed set (set-use bit 3) and the alternative
// neighbourhood (word 4) have no rule: no preset enables them, enable bits of
// methods 3 and 4 count as passed and the other two words are not read. Without
// flag bit 4 a defective sample keeps its value.
int dpcc_judge(const uint16_t window[5][5], bool green, const int32_t params[kDpccParamWords]);

// Streams one plane through the judgement. in and out must be different planes.
// Returns 0.
int dpcc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern,
                const int32_t params[kDpccParamWords]);

}  // namespace pipesim
