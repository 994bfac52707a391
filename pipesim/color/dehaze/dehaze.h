#pragma once
// VXDEHAZE: the module object and its processing, which picks version 1 or 2
// from the input header and carries the engine's work block in and out.

#include <cstdint>

#include "pipesim/isp_image.h"
#include "pipesim/isp_regs.h"
#include "pipesim/modules.h"

namespace pipesim {

struct DehazeModule {
  ImageHeaderCommon hdr;
  VxdehazeRegs regs;        // loaded before every run
  ModuleHandover handover;  // DehazeWork and the run counter
};

int dehaze_processing(void* object, IspImage* in, IspImage* out);

}  // namespace pipesim
