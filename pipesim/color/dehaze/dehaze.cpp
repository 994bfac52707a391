/*
 * Runs one frame through the dehaze version that the input's version text asks for, after
 * unpacking the engine's buffers and IIR states from the module's hand-over, and packs them back
 * once the run is over. A frame that neither version takes is logged and its samples are copied
 * through when they fit the input slot. The call returns 0 in both cases, so a caller cannot tell
 * them apart by the result.
 */
#include "pipesim/color/dehaze/dehaze.h"

#include <cstring>
#include <vector>

#include "pipesim/color/dehaze/dehaze_common.h"
#include "pipesim/color/dehaze/dehaze_v1.h"
#include "pipesim/color/dehaze/dehaze_v2.h"
#include "pipesim/color/dehaze/plane_pool.h"
#include "pipesim/frame_helpers.h"

namespace pipesim {

const uint16_t kDehazeIirWeights[11] = {256, 240, 199, 146, 94, 54, 27, 12, 5, 2, 0};

DehazeWork dehaze_work_from(const ModuleHandover& h) {
  DehazeWork w;
  w.air_grid = static_cast<uint16_t*>(h.buffers[0]);
  w.haze_grid = static_cast<uint16_t*>(h.buffers[1]);
  w.curve_r = static_cast<uint16_t*>(h.buffers[2]);
  w.curve_g = static_cast<uint16_t*>(h.buffers[3]);
  w.curve_b = static_cast<uint16_t*>(h.buffers[4]);
  // The states travel inside the pointer-sized slot itself: wt first, then air, then tmax, with a
  // fourth value stored as 0. The array of 8 bytes must be at least as large as a pointer.
  uint16_t states[4] = {};
  std::memcpy(states, &h.buffers[5], sizeof h.buffers[5]);
  w.wt_iir = states[0];
  w.air_iir = states[1];
  w.tmax_iir = states[2];
  return w;
}

void dehaze_work_store(const DehazeWork& w, ModuleHandover* h) {
  h->buffers[0] = w.air_grid;
  h->buffers[1] = w.haze_grid;
  h->buffers[2] = w.curve_r;
  h->buffers[3] = w.curve_g;
  h->buffers[4] = w.curve_b;
  const uint16_t states[4] = {w.wt_iir, w.air_iir, w.tmax_iir, 0};
  std::memcpy(&h->buffers[5], states, sizeof h->buffers[5]);
}

int dehaze_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<DehazeModule*>(object);
  DehazeWork work = dehaze_work_from(m->handover);
  // The shared object holds no header before module_enter: the version comes
  // from the input.
  const char* version = in->common.vxdehazeVersion;
  // Version 1 reads and fills these buffers without a check of its own, so a single null pointer
  // sends the frame to the pass-through branch.
  const bool ready = work.air_grid && work.haze_grid && work.curve_r && work.curve_g && work.curve_b;
  if (ready && std::strcmp(version, "V1") == 0) {
    dehaze_v1_run(&m->hdr, m->regs, work, m->handover.counter, in, out);
  } else if (ready && std::strcmp(version, "V2") == 0) {
    const DehazeV2Regs regs = dehaze_v2_pack(m->regs);
    dehaze_v2_run(&m->hdr, regs, work, m->handover.counter, in, out);
  } else {
    module_enter(m, in, out);
    const int w = m->hdr.width, h = m->hdr.height;
    if (w > 0 && h > 0 && 3 * static_cast<size_t>(w) * h <= in->slotSamples) {
      std::memcpy(out->slotData[0], in->slotData[0], 3 * static_cast<size_t>(w) * h * sizeof(uint16_t));
    }
    sim_log(TR_ERROR, "VXDEHAZE version \"%.*s\" is not V1 or V2, frame passed through", kVersionTextBytes,
            version);
    module_leave(m, out);
  }
  dehaze_work_store(work, &m->handover);
  return 0;
}

}  // namespace pipesim
