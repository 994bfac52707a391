#pragma once
// HDR_TMO: brings a merged wide frame (32-bit samples) or a 12-bit frame down to
// 12 bits with a per-pixel gain built in the log2 domain from the frame's
// statistics, a bilateral-grid base layer and a photographic curve. Statistics,
// scales and grid travel between frames in the state record.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

// State record words: the ten statistics, lgscl, lgscl_inv, the exposure product
// (float bits), two unused words, then the grid from this word on.
constexpr int kTmoStateGridWord = 15;

// Words of the state record for a W x H frame (its grid of 64-pixel cells).
size_t hdr_tmo_state_words(int width, int height);

struct vxisp_hdr_tmo {
  ImageHeaderCommon hdr;
  // buffers[0] is drc_state, counter the frame index (earlier HDR_TMO runs).
  ModuleHandover handover;
  int32_t usePreset;  // manual mode; the dispatcher keeps it 0
  HdrRegs regs;

  static int processing(void* object, IspImage* in, IspImage* out);
};

// One frame. state: the record of the run (read when frameIndex > 0, written
// always). exposureProduct: time x gain of the longest exposure. out gets the
// 12-bit samples, gainPlane the smoothed gains (12 fraction bits). Returns the
// mean of the output, truncated.
int hdr_tmo_kernel_wide(const HdrRegs& p, const uint32_t* in, uint16_t* out, int width, int height,
                        int bitDepth, int frameIndex, uint32_t* state, float exposureProduct,
                        uint16_t* gainPlane);
int hdr_tmo_kernel_12bit(const HdrRegs& p, const uint16_t* in, uint16_t* out, int width, int height,
                         int bitDepth, int frameIndex, uint32_t* state, float exposureProduct,
                         uint16_t* gainPlane);

}  // namespace pipesim
