#include "pipesim/color/lut3d.h"

#include <algorithm>
#include <cstring>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

inline int32_t lerp(int32_t p, int32_t q, int32_t f) { return (p * (128 - f) + q * f + 64) >> 7; }

// The pixels through tables widened to 32 bits (third, second, first, 729
// entries each): with those the compiler vectorises the loop across pixels,
// each lane doing the steps of one pixel. The tables are the caller's copy,
// which nothing else writes (__restrict: the output stores do not reach them).
PIPESIM_INT_ROW_LOOP
void lut3d_pixels(const uint16_t* in, uint16_t* out, size_t pixels, int s, const int32_t* __restrict tables) {
  const int32_t* __restrict third = tables;
  const int32_t* __restrict second = tables + kLut3dEntries;
  const int32_t* __restrict first = tables + 2 * kLut3dEntries;
  for (size_t p = 0; p < pixels; ++p) {
    // Samples above the depth would address cells past the grid.
    const int32_t x0 = std::min(in[3 * p] >> s, 1023);
    const int32_t x1 = std::min(in[3 * p + 1] >> s, 1023);
    const int32_t x2 = std::min(in[3 * p + 2] >> s, 1023);
    const int32_t f0 = x0 & 127, f1 = x1 & 127, f2 = x2 & 127;
    const int32_t base = 81 * (x0 >> 7) + 9 * (x1 >> 7) + (x2 >> 7);
    // Output 0 (T_third) and output 1 (T_second): along a1, then a2, then a0.
    auto a1_a2 = [&](const int32_t* t, int i) {
      const int32_t v0 = lerp(t[base + i], t[base + i + 9], f1);
      const int32_t v1 = lerp(t[base + i + 1], t[base + i + 10], f1);
      return lerp(v0, v1, f2);
    };
    const int32_t out0 = lerp(a1_a2(third, 0), a1_a2(third, 81), f0);
    const int32_t p1 = a1_a2(second, 0), q1 = a1_a2(second, 81);
    const int32_t out1 = (p1 * (128 - f0) + q1 * f0 + 256) >> 9;
    // Output 2 (T_first): along a2, then a1, then a0.
    auto a2_a1 = [&](const int32_t* t, int i) {
      const int32_t v0 = lerp(t[base + i], t[base + i + 1], f2);
      const int32_t v1 = lerp(t[base + i + 9], t[base + i + 10], f2);
      return lerp(v0, v1, f1);
    };
    const int32_t out2 = lerp(a2_a1(first, 0), a2_a1(first, 81), f0);
    out[3 * p] = static_cast<uint16_t>(std::min(out0, 1023) << s);
    out[3 * p + 1] = static_cast<uint16_t>(std::min(out1, 1023) << s);
    out[3 * p + 2] = static_cast<uint16_t>(std::min(out2, 1023) << s);
  }
}

}  // namespace

void lut3d_apply(const uint16_t* in, uint16_t* out, int width, int height, int bits, const uint16_t* tableFirst,
                 const uint16_t* tableSecond, const uint16_t* tableThird) {
  if (width <= 0 || height <= 0) return;
  const size_t pixels = static_cast<size_t>(width) * height;
  if (!tableFirst || !tableSecond || !tableThird || bits < 10 || bits > 16) {
    if (in != out) std::memmove(out, in, 3 * pixels * sizeof(uint16_t));
    return;
  }
  int32_t tables[3 * kLut3dEntries];
  std::copy(tableThird, tableThird + kLut3dEntries, tables);
  std::copy(tableSecond, tableSecond + kLut3dEntries, tables + kLut3dEntries);
  std::copy(tableFirst, tableFirst + kLut3dEntries, tables + 2 * kLut3dEntries);
  lut3d_pixels(in, out, pixels, bits - 10, tables);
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
