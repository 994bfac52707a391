/*
 * Applies white balance to Bayer frames in fixed point. For each exposure pass the run handler
 * loads four channel gains from the register block, or keeps the stored ones, and picks the 16-bit
 * or 32-bit kernel by the input's format code. Both kernels share one template that spreads the
 * gains over two column tables, one per row parity, so the inner loop only multiplies, rounds and
 * clamps.
 */
#include "pipesim/raw/awbg.h"

#include <algorithm>
#include <vector>

#include "pipesim/frame_helpers.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/row_bands.h"

namespace pipesim {

namespace {

// One row: (gain x sample + 512) >> 10, clamped to max.
template <class Sample, class Product>
void gain_row(const Sample* src, Sample* dst, const Product* gain, int width, Product max) {
  for (int x = 0; x < width; ++x) {
    // Adding 512 rounds halves up: gain 1536 on sample 1001 gives 1538048 >> 10 = 1502, for an
    // exact 1501.5.
    const Product p = (gain[x] * src[x] + 512) >> 10;
    dst[x] = static_cast<Sample>(std::min(p, max));
  }
}

// 16-bit samples times 16-bit gains fit 32 bits.
PIPESIM_ROW_LOOP
void gain_row16(const uint16_t* src, uint16_t* dst, const uint32_t* gain, int width, uint32_t max) {
  gain_row(src, dst, gain, width, max);
}

// 32-bit samples need 64-bit products.
void gain_row32(const uint32_t* src, uint32_t* dst, const uint64_t* gain, int width, uint64_t max) {
  gain_row(src, dst, gain, width, max);
}

template <class Sample, class Product, class Row>
void apply_gains(const Sample* in, Sample* out, int width, int height, int pattern, int bitDepth,
                 const uint16_t gains[4], Row row) {
  // Must come before the resize below, where a negative width would turn into a huge size_t.
  if (width <= 0) return;
  // Capping at the sample type's own maximum keeps the narrowing cast in gain_row from wrapping
  // when bitDepth exceeds the storage. The outer Sample cast is needed because ~ promotes a 16-bit
  // value to int and yields -1.
  const Product max = static_cast<Product>(std::min<int64_t>(sample_max(bitDepth),
                                                             static_cast<int64_t>(Sample(~Sample{0}))));
  std::vector<Product> rowGains[2];
  for (int parity = 0; parity < 2; ++parity) {
    const RowChannels ch = row_channels(pattern, parity);
    rowGains[parity].resize(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) rowGains[parity][x] = gains[(x & 1) ? ch.odd : ch.even];
  }
  // A row writes only its own span and just reads the gain tables, so rows do not depend on their
  // order.
  for_each_row(height, width, [&](int y) {
    const size_t at = static_cast<size_t>(y) * width;
    row(in + at, out + at, rowGains[y & 1].data(), width, max);
  });
}

}  // namespace

void awbg_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                 const uint16_t gains[4]) {
  apply_gains<uint16_t, uint32_t>(in, out, width, height, pattern, bitDepth, gains, gain_row16);
}

void awbg_kernel32(const uint32_t* in, uint32_t* out, int width, int height, int pattern, int bitDepth,
                   const uint16_t gains[4]) {
  apply_gains<uint32_t, uint64_t>(in, out, width, height, pattern, bitDepth, gains, gain_row32);
}

int vxisp_awbg::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_awbg*>(object);
  module_enter(m, in, out);
  const ImageHeaderCommon& h = m->hdr;
  if (m->enable == 0 || h.frameCount <= 0) {
    module_leave(m, out);
    return 0;
  }
  // The pass number indexes the register gains and, for format 1, the slots, so it must stay below
  // kSlotCount.
  const int passes = std::min(h.frameCount, kSlotCount);
  for (int e = 0; e < passes; ++e) {
    const int slot = in->formatCode == 1 ? e : 0;
    if (m->keep_values == 0) {
      // The mask drops the two lowest bits, so gains move in steps of 4: 1027 becomes 1024.
      for (int c = 0; c < 4; ++c) m->current_values[c] = static_cast<uint16_t>(m->regs.gain[e][c] & 0xFFFC);
    }
    if (in->formatCode == 2) {
      // Merged frames hold 32-bit samples.
      awbg_kernel32(reinterpret_cast<const uint32_t*>(in->slotData[0]),
                    reinterpret_cast<uint32_t*>(out->slotData[0]), h.width, h.height, h.bayerPattern,
                    h.bitDepth, m->current_values);
    } else {
      awbg_kernel(in->slotData[slot], out->slotData[slot], h.width, h.height, h.bayerPattern, h.bitDepth,
                  m->current_values);
    }
  }
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
