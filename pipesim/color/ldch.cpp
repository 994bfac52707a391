#include "pipesim/color/ldch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"

namespace pipesim {

int ldch_map_columns(int width) { return (width + 15) / 16 + 1; }
int ldch_map_rows(int height) { return (height + 7) / 8 + 1; }
int ldch_fraction_bits(int width) { return width > 4096 ? 3 : 4; }

void ldch_remap(const uint16_t* in, uint16_t* out, int width, int height, const uint16_t* map) {
  if (width <= 0 || height <= 0) return;
  const size_t samples = 3 * static_cast<size_t>(width) * height;
  if (!map) {
    std::memcpy(out, in, samples * sizeof(uint16_t));
    return;
  }
  const int D = ldch_map_columns(width);
  const int F = ldch_fraction_bits(width);
  const int32_t one = 1 << F;
  const int32_t mask = one - 1;
  const int last = width - 1;
  std::vector<int32_t> m(static_cast<size_t>(D));
  for (int y = 0; y < height; ++y) {
    const int r0 = y >> 3, l = y - 8 * r0;
    const uint16_t* row0 = map + static_cast<size_t>(r0) * D;
    const uint16_t* row1 = row0 + D;
    for (int c = 0; c < D; ++c) m[c] = (row0[c] * (8 - l) + row1[c] * l) >> 3;
    const uint16_t* src = in + 3 * static_cast<size_t>(y) * width;
    uint16_t* dst = out + 3 * static_cast<size_t>(y) * width;
    // Across a block of 16 columns m0 (16 - t) + m1 t grows by m1 - m0 a
    // column; it is never negative, so its fraction is its low F bits.
    for (int c0 = 0, x = 0; x < width; ++c0) {
      const int32_t step = m[c0 + 1] - m[c0];
      int32_t weighted = 16 * m[c0];
      for (const int end = std::min(x + 16, width); x < end; ++x, weighted += step) {
        const int32_t u = weighted >> 4;
        const int32_t x0 = u >> F, f = u & mask;
        const uint16_t* p0 = src + 3 * std::min(x0, last);
        const uint16_t* p1 = src + 3 * std::min(x0 + 1, last);
        uint16_t* d = dst + 3 * x;
        d[0] = static_cast<uint16_t>((p1[0] * f + p0[0] * (one - f)) >> F);
        d[1] = static_cast<uint16_t>((p1[1] * f + p0[1] * (one - f)) >> F);
        d[2] = static_cast<uint16_t>((p1[2] * f + p0[2] * (one - f)) >> F);
      }
    }
  }
}

int ldch_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<LdchModule*>(object);
  module_enter(m, in, out);
  m->xStepBits = 4;
  m->yStepBits = 3;
  m->fractionBits = ldch_fraction_bits(m->hdr.width);
  ldch_remap(in->slotData[0], out->slotData[0], m->hdr.width, m->hdr.height, m->regs.mesh);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
