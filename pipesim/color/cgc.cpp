#include "pipesim/color/cgc.h"

#include <algorithm>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

size_t cgc_chroma_count(int width, int height, uint32_t yuvFormatWord) {
  const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  return yuvFormatWord == 0x1000c221u ? n / 2 : n;
}

namespace {

// One plane of clamp(((v k + add) >> bits) + shift, lo, hi). With k at most
// 2^bits the value rises by at most 1 per input step, so the clamp is the same
// as clamping the input to the range that lands inside lo..hi: the loop then
// needs 16-bit compares only and the compiler vectorises it.
template <bool ClampLow>
__attribute__((always_inline)) inline void scale_samples(const uint16_t* in, uint16_t* out, size_t count, uint16_t k,
                                                          uint32_t add, int bits, uint32_t shift, uint16_t vlo,
                                                          uint16_t vhi) {
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = std::min(ClampLow ? std::max(in[i], vlo) : in[i], vhi);
    out[i] = static_cast<uint16_t>(((static_cast<uint32_t>(v) * k + add) >> bits) + shift);
  }
}

// Each copy of the loop gets its own instruction set.
PIPESIM_INT_ROW_LOOP
void scale_samples_any(const uint16_t* in, uint16_t* out, size_t count, uint16_t k, uint32_t add, int bits,
                       uint32_t shift, uint16_t vlo, uint16_t vhi) {
  if (vlo == 0) {
    scale_samples<false>(in, out, count, k, add, bits, shift, vlo, vhi);
  } else {
    scale_samples<true>(in, out, count, k, add, bits, shift, vlo, vhi);
  }
}

void scale_plane(const uint16_t* in, uint16_t* out, size_t count, uint16_t k, uint32_t add, int bits, int64_t shift,
                 int64_t lo, int64_t hi) {
  auto value = [&](int64_t v) { return ((v * k + add) >> bits) + shift; };
  uint16_t vlo = 0, vhi = 65535;
  while (vlo < 65535 && value(vlo) < lo) ++vlo;
  while (vhi > 0 && value(vhi) > hi) --vhi;
  scale_samples_any(in, out, count, k, add, bits, static_cast<uint32_t>(shift), vlo, vhi);
}

}  // namespace

void cgc_convert(const uint16_t* in, uint16_t* out, int width, int height, int bits, uint32_t yuvFormatWord,
                 int ratioEn) {
  const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  if (n == 0) return;
  if (bits < 8 || bits > 16) {
    // No scale is defined for these depths: the samples pass unchanged.
    std::copy(in, in + n + cgc_chroma_count(width, height, yuvFormatWord), out);
    return;
  }
  const uint32_t ry = ratioEn == 1 ? 219 : 256;
  const uint32_t rc = ratioEn == 1 ? 224 : 256;
  const uint32_t s = 1u << (bits - 8);
  const uint32_t h = 1u << (bits - 1);
  const size_t chromaCount = cgc_chroma_count(width, height, yuvFormatWord);
  if (bits <= 12) {
    // Products stay within 32 bits. Luma: ((v ry s + h) >> bits) + 16 s with
    // the offset folded in before the shift. Chroma: ((v - h) rc s + h) >> bits
    // is ((v rc s + h + rc s h) >> bits) - rc s, the added multiple of 2^bits
    // keeping the sum unsigned.
    scale_plane(in, out, n, static_cast<uint16_t>(ry * s), h + ((16 * s) << bits), bits, 0, 16 * s, (ry + 16) * s);
    scale_plane(in + n, out + n, chromaCount, static_cast<uint16_t>(rc * s), h + rc * s * h, bits, int64_t{h} - rc * s, 16 * s,
                (rc + 16) * s);
    return;
  }
  // Every 16-bit input through the per-sample formulas, once a frame.
  std::vector<uint16_t> luma(65536), chroma(65536);
  for (int64_t v = 0; v < 65536; ++v) {
    const int64_t y = ((v * ry * s + h) >> bits) + 16 * s;
    luma[v] = static_cast<uint16_t>(std::clamp<int64_t>(y, 16 * s, (ry + 16) * s));
    const int64_t c = (((v - h) * rc * s + h) >> bits) + h;
    chroma[v] = static_cast<uint16_t>(std::clamp<int64_t>(c, 16 * s, (rc + 16) * s));
  }
  const uint16_t* lt = luma.data();
  const uint16_t* ct = chroma.data();
  for (size_t i = 0; i < n; ++i) out[i] = lt[in[i]];
  for (size_t i = n; i < n + chromaCount; ++i) out[i] = ct[in[i]];
}

int cgc_processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<CgcModule*>(object);
  module_enter(m, in, out);
  const int ratioEn = m->regs.cgc_ratio_en;
  m->offset = 16;
  m->lumaRatio = ratioEn == 1 ? 219 : 256;
  m->chromaRatio = ratioEn == 1 ? 224 : 256;
  m->width = static_cast<uint16_t>(m->hdr.width);
  m->height = static_cast<uint16_t>(m->hdr.height);
  m->bitDepth = m->hdr.bitDepth;
  m->yuvFormatWord = m->hdr.outFormatWord;
  m->hdr.yuvLimitedRange = 1;
  cgc_convert(in->slotData[0], out->slotData[0], m->width, m->height, m->bitDepth, m->yuvFormatWord, ratioEn);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
