#include "pipesim/raw/blc.h"

#include <algorithm>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

void blc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                const uint16_t levels[4]) {
  const int64_t max = sample_max(bitDepth);
  for (int y = 0; y < height; ++y) {
    const RowChannels ch = row_channels(pattern, y);
    const int32_t level[2] = {levels[ch.even], levels[ch.odd]};
    const uint16_t* src = in + static_cast<size_t>(y) * width;
    uint16_t* dst = out + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const int64_t d = int64_t{src[x]} - level[x & 1];
      dst[x] = static_cast<uint16_t>(std::clamp<int64_t>(d, 0, max));
    }
  }
}

int vxisp_blc::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_blc*>(object);
  module_enter(m, in, out);
  if (m->enable == 0) {
    module_leave(m, out);
    return 0;
  }
  const ImageHeaderCommon& h = m->hdr;
  // frameCount is 1..3; the block holds three exposures.
  const int passes = std::min(h.frameCount, kSlotCount);
  for (int e = 0; e < passes; ++e) {
    int slot;
    if (in->formatCode == 1) {
      slot = e;
    } else if (in->formatCode == 3) {
      slot = 0;
    } else {
      console_printf("hdrraw fmt is not enable now\n");
      pipesim_fatal(1);
    }
    if (m->keep_values == 0) {
      for (int c = 0; c < 4; ++c) m->current_values[c] = static_cast<uint16_t>(m->regs.level[e][c]);
    }
    blc_kernel(in->slotData[slot], out->slotData[slot], h.width, h.height, h.bayerPattern, h.bitDepth,
               m->current_values);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
