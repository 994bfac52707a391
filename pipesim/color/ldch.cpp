#include "pipesim/color/ldch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

// Source pixel and weight of every output pixel of a row from the row's
// interpolated map m: u = (m[c0] (16 - t) + m[c0 + 1] t) >> 4, x0 = u >> F,
// f = its low F bits. A position at or past the last pixel reads the last
// pixel, which is pixel last - 1 with the whole weight on its right
// neighbour: every output pixel then reads two neighbours, index[x] and
// index[x] + 1 (last >= 1).
PIPESIM_INT_ROW_LOOP
void ldch_positions(const int32_t* m, int width, int F, int32_t* index, int32_t* weight) {
  const int32_t one = 1 << F, mask = one - 1, last = width - 1;
  auto place = [=](int32_t u, int32_t* i, int32_t* w) {
    const int32_t x0 = u >> F;
    const bool beyond = x0 >= last;
    *i = beyond ? last - 1 : x0;
    *w = beyond ? one : u & mask;
  };
  // Blocks of 16 columns between two map entries.
  const int blocks = width / 16;
  for (int c0 = 0; c0 < blocks; ++c0) {
    const int32_t m0 = m[c0], m1 = m[c0 + 1];
    for (int t = 0; t < 16; ++t) place((m0 * (16 - t) + m1 * t) >> 4, index + 16 * c0 + t, weight + 16 * c0 + t);
  }
  for (int x = 16 * blocks; x < width; ++x) {
    const int32_t t = x & 15;
    place((m[blocks] * (16 - t) + m[blocks + 1] * t) >> 4, index + x, weight + x);
  }
}

// Each sample ((P0 << F) + (P1 - P0) f) >> F, which is (P1 f + P0 (2^F - f))
// >> F with one product fewer (the sum is never negative). The six samples
// of the two neighbours come in three 32-bit loads of sample pairs; with
// those the compiler vectorises the loop across pixels.
PIPESIM_INT_ROW_LOOP
void ldch_row(const uint16_t* __restrict src, uint16_t* __restrict dst, int width, int F,
              const int32_t* __restrict index, const int32_t* __restrict weight) {
  for (int x = 0; x < width; ++x) {
    const int32_t b = 3 * index[x], f = weight[x];
    uint32_t w0, w1, w2;
    std::memcpy(&w0, src + b, sizeof w0);      // P0[0], P0[1]
    std::memcpy(&w1, src + b + 2, sizeof w1);  // P0[2], P1[0]
    std::memcpy(&w2, src + b + 4, sizeof w2);  // P1[1], P1[2]
    const int32_t a0 = static_cast<int32_t>(w0 & 0xFFFFu), a1 = static_cast<int32_t>(w0 >> 16);
    const int32_t a2 = static_cast<int32_t>(w1 & 0xFFFFu), b0 = static_cast<int32_t>(w1 >> 16);
    const int32_t b1 = static_cast<int32_t>(w2 & 0xFFFFu), b2 = static_cast<int32_t>(w2 >> 16);
    dst[3 * x] = static_cast<uint16_t>(((a0 << F) + (b0 - a0) * f) >> F);
    dst[3 * x + 1] = static_cast<uint16_t>(((a1 << F) + (b1 - a1) * f) >> F);
    dst[3 * x + 2] = static_cast<uint16_t>(((a2 << F) + (b2 - a2) * f) >> F);
  }
}

}  // namespace

void ldch_remap(const uint16_t* in, uint16_t* out, int width, int height, const uint16_t* map) {
  if (width <= 0 || height <= 0) return;
  const size_t samples = 3 * static_cast<size_t>(width) * height;
  if (!map || width == 1) {
    // Without a map, or with one pixel a row (every position reads it).
    std::memcpy(out, in, samples * sizeof(uint16_t));
    return;
  }
  const int D = ldch_map_columns(width);
  const int F = ldch_fraction_bits(width);
  std::vector<int32_t> m(static_cast<size_t>(D));
  std::vector<int32_t> index(static_cast<size_t>(width)), weight(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    const int r0 = y >> 3, l = y - 8 * r0;
    const uint16_t* row0 = map + static_cast<size_t>(r0) * D;
    const uint16_t* row1 = row0 + D;
    for (int c = 0; c < D; ++c) m[c] = (row0[c] * (8 - l) + row1[c] * l) >> 3;
    ldch_positions(m.data(), width, F, index.data(), weight.data());
    ldch_row(in + 3 * static_cast<size_t>(y) * width, out + 3 * static_cast<size_t>(y) * width, width, F, index.data(),
             weight.data());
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
