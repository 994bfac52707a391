#include "pipesim/color/gamma.h"

#include <vector>

#include "pipesim/frame_helpers.h"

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

void gamma_interp(const uint16_t* src, uint16_t* dst, size_t count, const int32_t points[kGammaPoints]) {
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
    const size_t count = m->width > 0 && m->height > 0 ? 3 * static_cast<size_t>(m->width) * m->height : 0;
    gamma_interp(in->slotData[0], out->slotData[0], count, m->points);
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
