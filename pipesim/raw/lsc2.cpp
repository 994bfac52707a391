#include "pipesim/raw/lsc2.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/raw_common.h"

namespace pipesim {

namespace {

constexpr int kSectors = 16;

int mirrored(int sector) { return sector < kLsc2Sectors ? sector : kSectors - 1 - sector; }

uint32_t abs_diff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Accumulator of a sector's first pixel and its step per pixel for one line of
// one channel. Every step wraps in 32 bits, as the sector walk does; m steps at
// once wrap the same way, so pixel m's accumulator is acc0 + m x step.
struct SectorWalk {
  uint32_t acc0;
  uint32_t step;
};

SectorWalk sector_walk(const Lsc2Work& w, int channel, int sectorRow, int sector, uint32_t line) {
  const auto& t = w.table[channel];
  const uint32_t gy = static_cast<uint16_t>(w.rowGrad[mirrored(sectorRow)]);
  const uint32_t gx = static_cast<uint16_t>(w.colGrad[mirrored(sector)]);
  const uint32_t p00 = static_cast<uint16_t>(t[sectorRow][sector]);
  const uint32_t p10 = static_cast<uint16_t>(t[sectorRow + 1][sector]);
  const uint32_t p01 = static_cast<uint16_t>(t[sectorRow][sector + 1]);
  const uint32_t p11 = static_cast<uint16_t>(t[sectorRow + 1][sector + 1]);
  const uint32_t dl = ((((abs_diff(p00, p10) * gy + 4) >> 3) * line + 512) >> 10) & 0x7FFF;
  const uint32_t el = p00 > p10 ? 4 * p00 - dl : 4 * p00 + dl;
  const uint32_t dr = ((((abs_diff(p01, p11) * gy + 4) >> 3) * line + 512) >> 10) & 0x7FFF;
  const uint32_t er = p01 > p11 ? 4 * p01 - dr : 4 * p01 + dr;
  const uint32_t step = (abs_diff(er, el) * gx + 16) >> 5;
  return {el * 1024 + 512, el > er ? 0u - step : step};
}

// Gains of one sector of a row; even columns walk one channel, odd ones the other.
PIPESIM_INT_ROW_LOOP
void fill_sector(uint16_t* g, int width, int firstColumn, SectorWalk even, SectorWalk odd) {
  for (int m = 0; m < width; ++m) {
    const bool isOdd = ((firstColumn + m) & 1) != 0;
    const uint32_t acc0 = isOdd ? odd.acc0 : even.acc0;
    const uint32_t step = isOdd ? odd.step : even.step;
    g[m] = static_cast<uint16_t>(std::min<uint32_t>((acc0 + static_cast<uint32_t>(m) * step) >> 10, 0x7FFF));
  }
}

// One row of gains, sector by sector.
void gain_row(const Lsc2Work& w, RowChannels ch, int sectorRow, uint32_t line, uint16_t* gains) {
  int colbase = 0;
  for (int k = 0; k < kSectors; ++k) {
    const int width = w.colSize[mirrored(k)];
    fill_sector(gains + colbase, width, colbase, sector_walk(w, ch.even, sectorRow, k, line),
                sector_walk(w, ch.odd, sectorRow, k, line));
    colbase += width;
  }
}

// (sample x gain + 2048) >> 12, clamped to max; the gain plane (when there is
// one) takes gain >> 2.
template <class Sample, class Product>
[[gnu::always_inline]] inline void apply_row(const Sample* src, Sample* dst, const uint16_t* gains, uint16_t* plane, int width, Product max) {
  if (plane) {
    for (int x = 0; x < width; ++x) {
      const Product v = (Product{src[x]} * gains[x] + 2048) >> 12;
      dst[x] = static_cast<Sample>(std::min(v, max));
      plane[x] = static_cast<uint16_t>(gains[x] >> 2);
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    const Product v = (Product{src[x]} * gains[x] + 2048) >> 12;
    dst[x] = static_cast<Sample>(std::min(v, max));
  }
}

// 16-bit samples times gains below 2^15 fit 32 bits; 32-bit samples need 64.
PIPESIM_INT_ROW_LOOP
void apply_row16(const uint16_t* src, uint16_t* dst, const uint16_t* gains, uint16_t* plane, int width,
                 uint32_t max) {
  apply_row(src, dst, gains, plane, width, max);
}

void apply_row32(const uint32_t* src, uint32_t* dst, const uint16_t* gains, uint16_t* plane, int width,
                 uint64_t max) {
  apply_row(src, dst, gains, plane, width, max);
}

template <class Sample, class Product, class Apply>
void shade(const Sample* in, Sample* out, int width, int height, int pattern, int bitDepth, const Lsc2Work& w,
           uint16_t* gainPlane, Apply apply) {
  const Product max = static_cast<Product>(sample_max(bitDepth));
  std::vector<uint16_t> gains(static_cast<size_t>(width) + 1);
  int y = 0;
  for (int j = 0; j < kSectors; ++j) {
    const int h = w.rowSize[mirrored(j)];
    for (int l = 0; l < h; ++l, ++y) {
      gain_row(w, row_channels(pattern, y), j, static_cast<uint32_t>(l), gains.data());
      const size_t at = static_cast<size_t>(y) * width;
      apply(in + at, out + at, gains.data(), gainPlane ? gainPlane + at : nullptr, width, max);
    }
  }
}

}  // namespace

bool lsc2_sizes_match(const Lsc2Regs& regs, int width, int height) {
  int64_t sx = 0, sy = 0;
  for (int i = 0; i < kLsc2Sectors; ++i) {
    if (regs.sectorWidth[i] < 0 || regs.sectorWidth[i] > 0x7FFF) return false;
    if (regs.sectorHeight[i] < 0 || regs.sectorHeight[i] > 0x7FFF) return false;
    sx += regs.sectorWidth[i];
    sy += regs.sectorHeight[i];
  }
  return 2 * sx == width && 2 * sy == height;
}

void lsc2_build_work(const Lsc2Regs& regs, Lsc2Work& work) {
  std::memset(&work, 0, sizeof work);
  for (int i = 0; i < kLsc2Sectors; ++i) {
    work.colSize[i] = static_cast<int16_t>(regs.sectorWidth[i]);
    work.rowSize[i] = static_cast<int16_t>(regs.sectorHeight[i]);
    work.colGrad[i] = static_cast<int16_t>(regs.gradX[i]);
    work.rowGrad[i] = static_cast<int16_t>(regs.gradY[i]);
  }
  const int rows = static_cast<int16_t>(regs.gridRows);
  const int cols = static_cast<int16_t>(regs.gridCols);
  for (int c = 0; c < 4; ++c) {
    for (int j = 0; j < std::min(rows, kLsc2GridPoints); ++j) {
      for (int k = 0; k <= std::min(cols, kLsc2GridPoints - 1); ++k) {
        const int index = j * cols + k;
        if (index < kLsc2TableEntries) work.table[c][j][k] = static_cast<int16_t>(regs.gain[c][index]);
      }
    }
  }
}

void lsc2_kernel(const uint16_t* in, uint16_t* out, int width, int height, int pattern, int bitDepth,
                 const Lsc2Work& work, uint16_t* gainPlane) {
  shade<uint16_t, uint32_t>(in, out, width, height, pattern, bitDepth, work, gainPlane, apply_row16);
}

void lsc2_kernel32(const uint32_t* in, uint32_t* out, int width, int height, int pattern, int bitDepth,
                   const Lsc2Work& work, uint16_t* gainPlane) {
  shade<uint32_t, uint64_t>(in, out, width, height, pattern, bitDepth, work, gainPlane, apply_row32);
}

namespace {

// One slot: shade, or copy it unchanged when the block cannot shade this image.
void shade_slot(vxisp_lsc2* m, const void* in, void* out, int bits, bool wide) {
  const ImageHeaderCommon& h = m->hdr;
  m->grid_rows = static_cast<int16_t>(m->regs.gridRows);
  m->grid_cols = static_cast<int16_t>(m->regs.gridCols);
  const size_t pixels = static_cast<size_t>(std::max(h.width, 0)) * static_cast<size_t>(std::max(h.height, 0));
  const size_t bytes = pixels * (wide ? 4 : 2);
  uint16_t* plane = h.lsc2GainPlane;
  if (m->grid_rows <= 0 || m->grid_cols <= 0) {
    // No calibration loaded: the frame stays as it is.
    std::memmove(out, in, bytes);
    return;
  }
  if (!lsc2_sizes_match(m->regs, h.width, h.height)) {
    console_printf("Resolution does not match LSC sampling size, LSC2 module not executing!\n");
    console_printf("LSC2 only copy picture!\n");
    std::memmove(out, in, bytes);
    if (plane) std::fill(plane, plane + pixels, uint16_t{1024});
    return;
  }
  if (h.bayerPattern < 0 || h.bayerPattern > 3) console_printf("Error! bayer_pat = %d\n", h.bayerPattern);
  lsc2_build_work(m->regs, m->lsc2_work);
  if (wide) {
    lsc2_kernel32(static_cast<const uint32_t*>(in), static_cast<uint32_t*>(out), h.width, h.height, h.bayerPattern,
                  bits, m->lsc2_work, plane);
  } else {
    lsc2_kernel(static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), h.width, h.height, h.bayerPattern,
                bits, m->lsc2_work, plane);
  }
}

}  // namespace

int vxisp_lsc2::processing(void* object, IspImage* in, IspImage* out) {
  auto* m = static_cast<vxisp_lsc2*>(object);
  module_enter(m, in, out);
  if (m->enable == 0) {
    module_leave(m, out);
    return 0;
  }
  if (in->formatCode == 2) {
    const int32_t saved = m->hdr.bitDepth;
    m->hdr.bitDepth = 20;
    shade_slot(m, in->slotData[0], out->slotData[0], 20, true);
    m->hdr.bitDepth = saved;
  } else if (in->formatCode == 1) {
    const int passes = std::min(m->hdr.frameCount, kSlotCount);
    for (int e = 0; e < passes; ++e) shade_slot(m, in->slotData[e], out->slotData[e], m->hdr.bitDepth, false);
  } else if (in->formatCode == 3) {
    shade_slot(m, in->slotData[0], out->slotData[0], m->hdr.bitDepth, false);
  }
  lsc2_gain_hook(m, m->hdr.lsc2GainPlane);
  gain_collect(m->hdr, m->hdr.lsc2GainPlane, "lsc", 10);
  module_leave(m, out);
  return 0;
}

}  // namespace pipesim
