#include "pipesim/raw/blc.h"

#include <algorithm>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

// max(s, l) - l is the difference clamped at 0; everything stays in 16 bits.
PIPESIM_ROW_LOOP
void subtract_row(const uint16_t* src, uint16_t* dst, const uint16_t* level, int width, uint16_t max) {
  for (int x = 0; x < width; ++x) {
    const uint16_t d = static_cast<uint16_t>(std::max(src[x], level[x]) - level[x]);
    dst[x] = std::min(d, max);
  }
}

}  // namespace

void blc_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                const uint16_t levels[4]) {
  if (width <= 0) return;
  // Samples are 16-bit, so a maximum of 65535 or more clamps nothing.
  const auto max = static_cast<uint16_t>(std::min<int64_t>(sample_max(bitDepth), 65535));
  // The levels of a row, column by column, for each row parity.
  std::vector<uint16_t> rowLevels[2];
  for (int parity = 0; parity < 2; ++parity) {
    const RowChannels ch = row_channels(pattern, parity);
    rowLevels[parity].resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) rowLevels[parity][x] = levels[(x & 1) ? ch.odd : ch.even];
  }
  for_each_row(height, width, [&](int y) {
    const size_t at = static_cast<size_t>(y) * width;
    subtract_row(in + at, out + at, rowLevels[y & 1].data(), width, max);
  });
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
      return kModuleFailed;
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
