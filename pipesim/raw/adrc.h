#pragma once
// ADRC: brings a merged wide frame, or a 12-bit frame with a digital gain above
// unity, down to 12 bits with a per-pixel gain in the log2 domain: a pre-gain
// curve, a base layer from a coarse grid of block maxima filtered over time and
// interpolated bilaterally, a compression curve and detail terms. The grid and
// its motion travel between frames in ADRC's own state record.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

// First state word of the grid; the motion of the same cells follows it.
constexpr int kAdrcStateGridWord = 3;

struct vxisp_adrc {
  ImageHeaderCommon hdr;
  // buffers[0] is ADRC's state record, counter the frame index (earlier ADRC runs).
  ModuleHandover handover;
  int32_t usePreset;  // manual mode; the dispatcher keeps it 0
  HdrRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// Grid cells across and down for a picture (16 or 32 pixels a cell).
int adrc_grid_cols(int width, bool large);
int adrc_grid_rows(int height, bool large);
// Words of the state record for a W x H frame.
size_t adrc_state_words(int width, int height, bool large);

// One frame. in is pre-gained in place (slot 0 of the input); out gets the 12-bit
// samples and gainPlane the gains (15 fraction bits). state: read when
// frameIndex > 0, written always.
void adrc_kernel_wide(const HdrRegs& p, uint32_t* in, uint16_t* out, int width, int height, int frameIndex,
                      uint32_t* state, uint16_t* gainPlane);
void adrc_kernel_12bit(const HdrRegs& p, uint16_t* in, uint16_t* out, int width, int height, int frameIndex,
                       uint32_t* state, uint16_t* gainPlane);

}  // namespace pipesim
