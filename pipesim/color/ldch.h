#pragma once
// LDCH: lens distortion correction along the rows through a map table with one
// entry every 16 columns and 8 rows.

#include <cstddef>
#include <cstdint>

#include "pipesim/color/geometry_tables.h"
#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"

namespace pipesim {

struct LdchModule {
  ImageHeaderCommon hdr;
  int32_t xStepBits;     // 4
  int32_t yStepBits;     // 3
  int32_t fractionBits;  // 4, or 3 above 4096 columns
  LdchRegs regs;
};

// Remaps width x height pixels of three samples from in to out (not the same
// buffer). Without a map the samples pass through unchanged.
void ldch_remap(const uint16_t* in, uint16_t* out, int width, int height, const uint16_t* map);

int ldch_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
