/*
 * Hands a frame and the module's three table references to lut3d_apply, which passes the samples
 * through when a reference is null.
 */
#include "pipesim/color/lut3d.h"

#include "pipesim/frame_helpers.h"

namespace pipesim {

int lut3d_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Lut3dModule*>(object);
  module_enter(m, in, out);
  lut3d_apply(in->slotData[0], out->slotData[0], m->hdr.width, m->hdr.height, m->hdr.bitDepth,
              m->regs.table_first, m->regs.table_second, m->regs.table_third);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
