#include "pipesim/color/lut3d_kernel.h"

#include <algorithm>
#include <cstring>

#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

inline int32_t lerp(int32_t p, int32_t q, int32_t f) { return (p * (128 - f) + q * f + 64) >> 7; }

// The corners of a cell as four pairs of neighbours along a2 (indices i and
// i + 1 for i = base, base + 9, base + 81, base + 90), each pair from one
// 32-bit load.
struct CellPairs {
  int32_t lo[4], hi[4];  // entries i and i + 1 of each pair
};

inline CellPairs cell_pairs(const uint32_t w[4]) {
  CellPairs c;
  for (int k = 0; k < 4; ++k) {
    c.lo[k] = static_cast<int32_t>(w[k] & 0xFFFFu);
    c.hi[k] = static_cast<int32_t>(w[k] >> 16);
  }
  return c;
}

// With the corners in 32-bit loads the compiler vectorises the loop across
// pixels, each lane doing the steps of one pixel. The tables are read only
// (__restrict: the output stores do not reach them).
PIPESIM_INT_ROW_LOOP
void lut3d_pixels(const uint16_t* in, uint16_t* out, size_t pixels, int s, const uint16_t* __restrict first,
                  const uint16_t* __restrict second, const uint16_t* __restrict third) {
  for (size_t p = 0; p < pixels; ++p) {
    // Samples above the depth would address cells past the grid.
    const int32_t x0 = std::min(in[3 * p] >> s, 1023);
    const int32_t x1 = std::min(in[3 * p + 1] >> s, 1023);
    const int32_t x2 = std::min(in[3 * p + 2] >> s, 1023);
    const int32_t f0 = x0 & 127, f1 = x1 & 127, f2 = x2 & 127;
    const int32_t base = 81 * (x0 >> 7) + 9 * (x1 >> 7) + (x2 >> 7);
    // Output 0 (T_third) and output 1 (T_second): along a1, then a2, then a0.
    // Pair k of the cell: k = 0, 1 at a0 = c0 (a1 = c1, c1 + 1), k = 2, 3 at c0 + 1.
    auto a1_a2 = [&](const CellPairs& c, int k) {
      const int32_t v0 = lerp(c.lo[k], c.lo[k + 1], f1);
      const int32_t v1 = lerp(c.hi[k], c.hi[k + 1], f1);
      return lerp(v0, v1, f2);
    };
    // The loads written out here, on the __restrict parameters themselves.
    uint32_t w1[4], w2[4], w3[4];
    const int32_t at[4] = {base, base + 9, base + 81, base + 90};
    for (int k = 0; k < 4; ++k) {
      std::memcpy(&w1[k], first + at[k], sizeof(uint32_t));
      std::memcpy(&w2[k], second + at[k], sizeof(uint32_t));
      std::memcpy(&w3[k], third + at[k], sizeof(uint32_t));
    }
    const CellPairs t3 = cell_pairs(w3);
    const int32_t out0 = lerp(a1_a2(t3, 0), a1_a2(t3, 2), f0);
    const CellPairs t2 = cell_pairs(w2);
    const int32_t p1 = a1_a2(t2, 0), q1 = a1_a2(t2, 2);
    const int32_t out1 = (p1 * (128 - f0) + q1 * f0 + 256) >> 9;
    // Output 2 (T_first): along a2, then a1, then a0.
    auto a2_a1 = [&](const CellPairs& c, int k) {
      const int32_t v0 = lerp(c.lo[k], c.hi[k], f2);
      const int32_t v1 = lerp(c.lo[k + 1], c.hi[k + 1], f2);
      return lerp(v0, v1, f1);
    };
    const CellPairs t1 = cell_pairs(w1);
    const int32_t out2 = lerp(a2_a1(t1, 0), a2_a1(t1, 2), f0);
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
  lut3d_pixels(in, out, pixels, bits - 10, tableFirst, tableSecond, tableThird);
}

}  // namespace pipesim
