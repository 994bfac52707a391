/*
 * Shades Bayer samples with integer gains, 4096 standing for 1.0, stepped between the nodes of a
 * 17 x 17 table per channel. The entry point picks the slots by format code, and each slot that
 * can be shaded rebuilds the 16-bit work tables before its kernel runs. The kernel goes through
 * the 16 sector rows, asks the shared walk for one row of gains and applies it at once. Slots
 * write their gains to one shared plane, which is handed on after the last slot.
 */
#include "pipesim/raw/lsc2.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pipesim/console.h"
#include "pipesim/frame_helpers.h"
#include "pipesim/gain_block.h"
#include "pipesim/raw/raw_common.h"
#include "pipesim/raw/lscwalk.h"

namespace pipesim {

namespace {

constexpr int kSectors = 16;

// Sectors 0 to 7 map to themselves and 8 to 15 run back down: 8 gives 7, 15 gives 0.
int mirrored(int sector) { return sector < kLsc2Sectors ? sector : kSectors - 1 - sector; }

// The shared walk's grid: the block's eight sizes and gradients per axis mirrored about the centre.
lsc_walk::SectorGrid sector_grid(const Lsc2Work& w) {
  lsc_walk::SectorGrid grid;
  for (int k = 0; k < kSectors; ++k) {
    grid.xSize[k] = w.colSize[mirrored(k)];
    grid.ySize[k] = w.rowSize[mirrored(k)];
    // The cast undoes the sign of the 16-bit store: a gradient of 32768 is held as -32768 and
    // comes back as 32768.
    grid.xGradient[k] = static_cast<uint16_t>(w.colGrad[mirrored(k)]);
    grid.yGradient[k] = static_cast<uint16_t>(w.rowGrad[mirrored(k)]);
  }
  return grid;
}

// A padded work table as the walk's 17 x 17 view (int16_t and uint16_t share their bits).
lsc_walk::TableView table_view(const Lsc2Work& w, int channel) {
  return {reinterpret_cast<const uint16_t*>(&w.table[channel][0][0]), kLsc2WorkColumns};
}

// (sample x gain + 2048) >> 12, clamped to max; the gain plane (when there is
// one) takes gain >> 2.
template <class Sample, class Product>
[[gnu::always_inline]] inline void apply_row(const Sample* src, Sample* dst, const uint16_t* gains, uint16_t* plane, int width, Product max) {
  if (plane) {
    for (int x = 0; x < width; ++x) {
      // Widened before the multiplication, as 32-bit samples could wrap otherwise. A sample of
      // 1000 at gain 6144 (1.5) gives (6144000 + 2048) >> 12 = 1500.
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

// The sector sizes must add up to width and height: rows are counted by the sectors, not by
// height, and gain_row fills as many gains as the x sizes sum to. Larger sums would run past the
// buffers.
template <class Sample, class Product, class Apply>
void shade(const Sample* in, Sample* out, int width, int height, int pattern, int bitDepth, const Lsc2Work& w,
           uint16_t* gainPlane, Apply apply) {
  const Product max = static_cast<Product>(sample_max(bitDepth));
  std::vector<uint16_t> gains(static_cast<size_t>(width) + 1);
  const lsc_walk::SectorGrid grid = sector_grid(w);
  int y = 0;
  for (int j = 0; j < kSectors; ++j) {
    const int h = grid.ySize[j];
    // l restarts in each sector because the walk measures from the sector's top, while y runs on
    // through the image for the Bayer phase and the row offset.
    for (int l = 0; l < h; ++l, ++y) {
      const RowChannels ch = row_channels(pattern, y);
      lsc_walk::gain_row(table_view(w, ch.even), table_view(w, ch.odd), grid, j, static_cast<uint32_t>(l),
                         gains.data());
      const size_t at = static_cast<size_t>(y) * width;
      apply(in + at, out + at, gains.data(), gainPlane ? gainPlane + at : nullptr, width, max);
    }
  }
}

}  // namespace

// Sizes above 0x7FFF are refused because the work tables hold them as int16_t. The eight sizes
// cover half an axis: a width of 1920 needs a sum of 960, and an odd width never matches.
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
  // Clearing first leaves zeros in the padding column and in nodes the loops below don't reach.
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
        // The source is packed at cols entries per row, while the work table has a fixed pitch;
        // the test below stops reads at the table's entry count.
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
    // 1024 is a gain of 1.0, which records that this frame was not shaded.
    if (plane) std::fill(plane, plane + pixels, uint16_t{1024});
    return;
  }
  // An unknown pattern is only reported; shading still goes on.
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
    // The header depth is 20 only during the wide pass; the hook and gain_collect below get the
    // frame's own depth again.
    const int32_t saved = m->hdr.bitDepth;
    m->hdr.bitDepth = 20;
    shade_slot(m, in->slotData[0], out->slotData[0], 20, true);
    m->hdr.bitDepth = saved;
  } else if (in->formatCode == 1) {
    // The cap keeps e within the slots. The passes write the same gains to the plane, since gains
    // depend on position and tables, not on samples.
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
