#include "pipesim/color/lut3d.h"

#include <algorithm>
#include <cstring>

#include "pipesim/frame_helpers.h"

namespace pipesim {

namespace {

inline int32_t lerp(int32_t p, int32_t q, int32_t f) { return (p * (128 - f) + q * f + 64) >> 7; }

}  // namespace

void lut3d_apply(const uint16_t* in, uint16_t* out, int width, int height, int bits, const uint16_t* tableFirst,
                 const uint16_t* tableSecond, const uint16_t* tableThird) {
  if (width <= 0 || height <= 0) return;
  const size_t pixels = static_cast<size_t>(width) * height;
  if (!tableFirst || !tableSecond || !tableThird || bits < 10 || bits > 16) {
    if (in != out) std::memmove(out, in, 3 * pixels * sizeof(uint16_t));
    return;
  }
  const int s = bits - 10;
  for (size_t p = 0; p < pixels; ++p) {
    int32_t x[3], c[3], f[3];
    for (int k = 0; k < 3; ++k) {
      // Samples above the depth would address cells past the grid.
      x[k] = std::min(in[3 * p + k] >> s, 1023);
      c[k] = x[k] >> 7;
      f[k] = x[k] & 127;
    }
    const int base = 81 * c[0] + 9 * c[1] + c[2];
    // Output 0 (T_third) and output 1 (T_second): along a1, then a2, then a0.
    auto a1_a2 = [&](const uint16_t* t, int i) {
      const int32_t v0 = lerp(t[base + i], t[base + i + 9], f[1]);
      const int32_t v1 = lerp(t[base + i + 1], t[base + i + 10], f[1]);
      return lerp(v0, v1, f[2]);
    };
    const int32_t out0 = lerp(a1_a2(tableThird, 0), a1_a2(tableThird, 81), f[0]);
    const int32_t p1 = a1_a2(tableSecond, 0), q1 = a1_a2(tableSecond, 81);
    const int32_t out1 = (p1 * (128 - f[0]) + q1 * f[0] + 256) >> 9;
    // Output 2 (T_first): along a2, then a1, then a0.
    auto a2_a1 = [&](const uint16_t* t, int i) {
      const int32_t v0 = lerp(t[base + i], t[base + i + 1], f[2]);
      const int32_t v1 = lerp(t[base + i + 9], t[base + i + 10], f[2]);
      return lerp(v0, v1, f[1]);
    };
    const int32_t out2 = lerp(a2_a1(tableFirst, 0), a2_a1(tableFirst, 81), f[0]);
    out[3 * p] = static_cast<uint16_t>(std::min(out0, 1023) << s);
    out[3 * p + 1] = static_cast<uint16_t>(std::min(out1, 1023) << s);
    out[3 * p + 2] = static_cast<uint16_t>(std::min(out2, 1023) << s);
  }
}

int lut3d_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<Lut3dModule*>(object);
  module_enter(m, in, out);
  lut3d_apply(in->slotData[0], out->slotData[0], m->hdr.width, m->hdr.height, m->hdr.bitDepth,
              m->regs.table_first, m->regs.table_second, m->regs.table_third);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
