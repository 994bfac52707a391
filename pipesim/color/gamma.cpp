#include "pipesim/color/gamma.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"
#include "pipesim/vector_lanes.h"

namespace pipesim {

void gamma_knots(int32_t knots[kGammaPoints]) {
  for (int i = 0; i < 8; ++i) knots[i] = i;
  for (int k = 3; k <= 11; ++k) {
    for (int m = 0; m < 4; ++m) knots[4 * k - 4 + m] = (1 << k) + m * (1 << (k - 2));
  }
  knots[44] = 4096;
}

uint16_t gamma_map_sample(uint16_t c, const int32_t points[kGammaPoints]) {
  if (c >= 4096) return static_cast<uint16_t>(points[44]);
  if (c <= 8) return static_cast<uint16_t>(points[c]);
  int p = 3;
  while ((c >> (p + 1)) != 0) ++p;
  const int s = p - 2;
  const int m = (c >> s) & 3;
  const int i = 4 * (p - 1) + m;
  const int32_t f = c & ((1 << s) - 1);
  const int32_t y = points[i] + (((points[i + 1] - points[i]) * f + (1 << (s - 1))) >> s);
  return static_cast<uint16_t>(y);
}

void gamma_build_table(const int32_t points[kGammaPoints], uint16_t table[kGammaTableSize]) {
  for (size_t c = 0; c < kGammaTableSize; ++c) table[c] = gamma_map_sample(static_cast<uint16_t>(c), points);
}

namespace {

// gamma_map_sample on sixteen samples. segments[i] holds the low 16 bits of
// point i and, above them, the rise to the next point, for rises of
// -32768..32767; entries 44..63 hold the last point with no rise. The float
// form of c is exact and holds the segment: its exponent is the highest set
// bit p and its next two bits are m, so bits 21 and up read
// 4 (p + 127) + m = i + 512 (for c 4..8 too; from 4096 on, i lands in 44..59;
// c below 4 is its own segment), and the nine bits after them are the
// fraction f scaled to 2^9: F = f 2^(9 - s). The rounded step
// (rise f + 2^(s-1)) >> s equals (rise F + 2^8) >> 9, both floors of the same
// quotient.
__attribute__((always_inline)) inline I32x16 gamma_lanes(I32x16 c, const I32x16 segments[4]) {
  const I32x16 bits = (I32x16)__builtin_convertvector(c, F32x16);
  const I32x16 i = c < 4 ? c : (bits >> 21) - 512;
  const I32x16 fraction = (bits >> 12) & 511;
  const I32x16 low = permute_lanes(segments[0], segments[1], i), high = permute_lanes(segments[2], segments[3], i);
  const I32x16 entry = i < 32 ? low : high;
  return entry + (((entry >> 16) * fraction + 256) >> 9);
}

PIPESIM_INT_ROW_LOOP
size_t gamma_map_lanes(const uint16_t* src, uint16_t* dst, size_t count, const int32_t* packed) {
  const I32x16 segments[4] = {load16(packed), load16(packed + 16), load16(packed + 32), load16(packed + 48)};
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    I32x16 c;
    for (int k = 0; k < 16; ++k) c[k] = src[i + k];
    const I32x16 r = gamma_lanes(c, segments);
    for (int k = 0; k < 16; ++k) dst[i + k] = static_cast<uint16_t>(r[k]);
  }
  return i;
}

// The lanes pay where their two-table permutes are single instructions (the
// AVX-512 copy); elsewhere the table lookup is faster.
bool lanes_pay() {
#if defined(PIPESIM_ROW_LOOP_CLONES)
  static const bool avx512 = __builtin_cpu_supports("x86-64-v4") != 0;
  return avx512;
#else
  return false;
#endif
}

}  // namespace

void gamma_interp(const uint16_t* src, uint16_t* dst, size_t count, const int32_t points[kGammaPoints]) {
  int32_t packed[64];
  bool packable = true;
  for (int i = 0; i < 64; ++i) {
    const int k = std::min(i, kGammaPoints - 1);
    const int64_t rise = k + 1 < kGammaPoints ? int64_t{points[k + 1]} - points[k] : 0;
    packable = packable && rise >= -32768 && rise <= 32767;
    packed[i] = static_cast<int32_t>(static_cast<uint32_t>(rise) << 16 | (static_cast<uint32_t>(points[k]) & 0xFFFF));
  }
  if (packable && lanes_pay()) {
    for (size_t i = gamma_map_lanes(src, dst, count, packed); i < count; ++i) dst[i] = gamma_map_sample(src[i], points);
    return;
  }
  std::vector<uint16_t> table(kGammaTableSize);
  gamma_build_table(points, table.data());
  const uint16_t* t = table.data();
  for (size_t i = 0; i < count; ++i) dst[i] = t[src[i]];
}

int gamma_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<GammaModule*>(object);
  module_enter(m, in, out);
  if (m->gamma_en != 0) {
    m->width = m->hdr.width;
    m->height = m->hdr.height;
    m->bitDepth = m->hdr.bitDepth;
    gamma_knots(m->knots);
    for (int i = 0; i < kGammaPoints; ++i) m->points[i] = m->regs.gamma_table[i];
    if (m->width > 0 && m->height > 0) {
      const size_t row = 3 * static_cast<size_t>(m->width);
      for_row_bands(m->height, m->width, 1, [&](int first, int end) {
        gamma_interp(in->slotData[0] + row * first, out->slotData[0] + row * first, row * (end - first), m->points);
      });
    }
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
