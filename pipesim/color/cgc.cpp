#include "pipesim/color/cgc.h"

#include <algorithm>
#include <vector>

#include "pipesim/frame_helpers.h"

namespace pipesim {

size_t cgc_chroma_count(int width, int height, uint32_t yuvFormatWord) {
  const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  return yuvFormatWord == 0x1000c221u ? n / 2 : n;
}

void cgc_convert(const uint16_t* in, uint16_t* out, int width, int height, int bits, uint32_t yuvFormatWord,
                 int ratioEn) {
  const size_t n = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
  if (n == 0) return;
  if (bits < 8 || bits > 16) {
    // No scale is defined for these depths: the samples pass unchanged.
    std::copy(in, in + n + cgc_chroma_count(width, height, yuvFormatWord), out);
    return;
  }
  const int32_t ry = ratioEn == 1 ? 219 : 256;
  const int32_t rc = ratioEn == 1 ? 224 : 256;
  const int32_t s = 1 << (bits - 8);
  const int32_t h = 1 << (bits - 1);
  const size_t chromaCount = cgc_chroma_count(width, height, yuvFormatWord);
  if (bits <= 12) {
    // Products stay within 32 bits: the formulas run as written.
    const int32_t ky = ry * s, kc = rc * s, lo = 16 * s, hiY = (ry + 16) * s, hiC = (rc + 16) * s, offY = 16 * s;
    for (size_t i = 0; i < n; ++i) {
      const int32_t y = ((in[i] * ky + h) >> bits) + offY;
      out[i] = static_cast<uint16_t>(std::min(std::max(y, lo), hiY));
    }
    for (size_t i = n; i < n + chromaCount; ++i) {
      const int32_t c = (((in[i] - h) * kc + h) >> bits) + h;
      out[i] = static_cast<uint16_t>(std::min(std::max(c, lo), hiC));
    }
    return;
  }
  // Every 16-bit input through the per-sample formulas, once a frame.
  std::vector<uint16_t> luma(65536), chroma(65536);
  for (int32_t v = 0; v < 65536; ++v) {
    const int64_t y = ((static_cast<int64_t>(v) * ry * s + h) >> bits) + 16 * s;
    luma[v] = static_cast<uint16_t>(std::clamp<int64_t>(y, 16 * s, (ry + 16) * s));
    const int64_t c = (((static_cast<int64_t>(v) - h) * rc * s + h) >> bits) + h;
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
